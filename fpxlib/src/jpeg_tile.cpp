#include "jpeg_tile.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include "interleave.h"
#include "levels.h"
#include "memory.h"

namespace fpx {

std::atomic<bool> g_jpeg_fancy_upsampling{false};

struct JpegState {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  jmp_buf jb;
  int64_t loaded = -1;  // table set currently in the decompressor
  bool charged = false;
  int64_t open_tile = -1;  // tile whose rows were being written when decoding stopped
};

namespace {

void on_error(j_common_ptr c) {
  JpegState* st = static_cast<JpegState*>(c->client_data);
  longjmp(st->jb, 1);
}
void on_message(j_common_ptr, int) {}
void on_output(j_common_ptr) {}

// True when the stream's header (up to its first scan) defines quantisation
// or Huffman tables, which then replace the loaded set.
bool defines_tables(ByteView s) {
  size_t p = 2;
  uint8_t a, m;
  uint16_t lenbe;
  while (s.u8(p, &a) && a == 0xFF && s.u8(p + 1, &m)) {
    if (m == 0xFF) {
      p++;
      continue;
    }
    if (m == 0xDB || m == 0xC4) return true;
    if (m == 0xDA || m == 0xD9) return false;
    if (!s.u16(p + 2, &lenbe)) return true;
    size_t len = size_t((lenbe >> 8) | ((lenbe & 0xFF) << 8));
    p += 2 + len;
  }
  return true;
}

// Whether the frame lets run_decode take libjpeg's planes and interleave
// them itself: three channels kept as stored, the first at the frame's
// sampling (1 or 2 each way), the others at 1 x 1, in whole MCUs.
bool raw_sampling(const jpeg_decompress_struct* d, uint32_t tw, uint32_t th) {
  const uint32_t mh = uint32_t(d->max_h_samp_factor), mv = uint32_t(d->max_v_samp_factor);
  if (d->num_components != 3 || mh > 2 || mv > 2) return false;
  const jpeg_component_info* c = d->comp_info;
  if (uint32_t(c[0].h_samp_factor) != mh || uint32_t(c[0].v_samp_factor) != mv) return false;
  for (int k = 1; k < 3; k++)
    if (c[k].h_samp_factor != 1 || c[k].v_samp_factor != 1) return false;
  return tw % (8 * mh) == 0 && th % (8 * mv) == 0;
}

// Everything that can longjmp lives here; it holds no objects with destructors.
// The stream holds ntiles tiles stacked (one tile when ntiles is 1); the
// rows of tile i go to out.begin_tile(i). planes: room for libjpeg's
// component planes (see JpegDecoder::planes), or null.
int run_decode(JpegState* st, ByteView tile, ByteView tables, bool load_tables, bool convert,
               bool bgr, uint32_t tw, uint32_t th, uint32_t nch, uint32_t ntiles, uint8_t* planes,
               TileOutput& out) {
  jpeg_decompress_struct* d = &st->d;
  st->open_tile = -1;
  if (setjmp(st->jb)) {
    jpeg_abort_decompress(d);
    st->loaded = -1;
    return 1;
  }
  if (load_tables) {
    st->loaded = -1;
    jpeg_mem_src(d, tables.data(), (unsigned long)tables.size());
    if (jpeg_read_header(d, FALSE) != JPEG_HEADER_TABLES_ONLY) {
      jpeg_abort_decompress(d);
      return 1;
    }
  }
  const uint32_t height = th * ntiles;
  jpeg_mem_src(d, tile.data(), (unsigned long)tile.size());
  if (jpeg_read_header(d, TRUE) != JPEG_HEADER_OK) {
    jpeg_abort_decompress(d);
    return 1;
  }
  if (d->image_width != tw || d->image_height != height || d->num_components != int(nch)) {
    jpeg_abort_decompress(d);
    return 1;
  }
  switch (nch) {
    case 1: d->jpeg_color_space = d->out_color_space = JCS_GRAYSCALE; break;
    case 3:
      d->jpeg_color_space = convert ? JCS_YCbCr : JCS_RGB;
      d->out_color_space = bgr ? JCS_EXT_BGR : JCS_RGB;
      break;
    case 4:
      // Four channels with conversion are stored as YCCK: libjpeg turns them
      // back into inverted colour channels with the fourth passed through,
      // which is what the files' writer put in.
      d->jpeg_color_space = convert ? JCS_YCCK : JCS_CMYK;
      d->out_color_space = JCS_CMYK;
      break;
    default: d->jpeg_color_space = d->out_color_space = JCS_UNKNOWN; break;
  }
  d->do_fancy_upsampling = g_jpeg_fancy_upsampling ? TRUE : FALSE;
  d->dct_method = JDCT_ISLOW;
  // Replicated chroma, and channels kept as stored or YCbCr with chroma at
  // half width: libjpeg's planes, interleaved or converted here, give the
  // same bytes as its own upsampling and conversion.
  const bool raw = planes && nch == 3 && !g_jpeg_fancy_upsampling && raw_sampling(d, tw, th) &&
                   (!convert || (d->max_h_samp_factor == 2 && tw % 16 == 0 && ycbcr_row_available()));
  d->raw_data_out = raw ? TRUE : FALSE;
  jpeg_start_decompress(d);
  if (d->output_components != int(nch) || d->output_width != tw || d->output_height != height) {
    jpeg_abort_decompress(d);
    return 1;
  }
  if (raw) {
    const uint32_t mh = uint32_t(d->max_h_samp_factor), mv = uint32_t(d->max_v_samp_factor);
    const uint32_t rows = 8 * mv, cw = tw / mh;
    const uint32_t ord[3] = {bgr ? 2u : 0u, 1u, bgr ? 0u : 2u};
    JSAMPROW r0[16], r1[8], r2[8];
    for (uint32_t r = 0; r < rows; r++) r0[r] = planes + size_t(r) * tw;
    for (uint32_t r = 0; r < 8; r++) {
      r1[r] = planes + size_t(16) * tw + size_t(r) * cw;
      r2[r] = planes + size_t(24) * tw + size_t(r) * cw;
    }
    JSAMPARRAY comps[3] = {r0, r1, r2};
    for (uint32_t i = 0; i < ntiles; i++) {
      uint8_t* px = out.begin_tile(i);
      if (!px) {
        jpeg_abort_decompress(d);
        return 2;
      }
      st->open_tile = int64_t(i);
      for (uint32_t y = 0; y < th; y += rows) {
        if (jpeg_read_raw_data(d, comps, rows) != rows) {
          jpeg_abort_decompress(d);
          return 1;
        }
        uint8_t* row = px + size_t(y) * tw * 3;
        const size_t line = size_t(tw) * 3;
        if (convert) {
          // Rows in pairs where two share their chroma.
          for (uint32_t r = 0; r < rows; r += mv, row += mv * line)
            ycbcr_rows(r0[r], mv == 2 ? r0[r + 1] : nullptr, r1[r / mv], r2[r / mv], tw, bgr, row, row + line);
        } else {
          for (uint32_t r = 0; r < rows; r++, row += line)
            interleave3(r0[r], r1[r / mv], r2[r / mv], mh, tw, ord, row);
        }
      }
      st->open_tile = -1;
      out.end_tile(i, true);
    }
    jpeg_finish_decompress(d);
    return 0;
  }
  JSAMPROW rows[kMaxTileSide];
  if (th > kMaxTileSide) {
    jpeg_abort_decompress(d);
    return 1;
  }
  for (uint32_t i = 0; i < ntiles; i++) {
    uint8_t* px = out.begin_tile(i);
    if (!px) {
      jpeg_abort_decompress(d);
      return 2;
    }
    st->open_tile = int64_t(i);
    for (uint32_t r = 0; r < th; r++) rows[r] = px + size_t(r) * tw * nch;
    const uint32_t start = i * th, end = start + th;
    while (d->output_scanline < end) {
      const uint32_t at = d->output_scanline - start;
      if (jpeg_read_scanlines(d, rows + at, th - at) == 0) {
        jpeg_abort_decompress(d);
        return 1;
      }
    }
    st->open_tile = -1;
    out.end_tile(i, true);
  }
  jpeg_finish_decompress(d);
  return 0;
}

// Writes every row to one buffer.
class OneTile : public TileOutput {
 public:
  explicit OneTile(uint8_t* px) : px_(px) {}
  uint8_t* begin_tile(uint32_t) override { return px_; }
  void end_tile(uint32_t, bool) override {}

 private:
  uint8_t* px_;
};

// A marker segment of a tile stream: marker byte and its bytes from 0xFF on.
struct Segment {
  uint8_t marker = 0;
  ByteView bytes;
};

// The parts of a tile stream that stacking needs: its frame and scan headers
// and its entropy-coded data, or false when the stream is anything but one
// baseline scan with no tables, restart markers or other segments of note.
bool plain_tile(ByteView s, Segment* sof, Segment* sos, ByteView* data) {
  uint8_t a, m;
  if (!s.u8(0, &a) || !s.u8(1, &m) || a != 0xFF || m != 0xD8) return false;
  size_t p = 2;
  bool have_sof = false;
  while (true) {
    uint16_t lenle;
    if (!s.u8(p, &a) || !s.u8(p + 1, &m) || a != 0xFF || !s.u16(p + 2, &lenle)) return false;
    size_t len = size_t((lenle >> 8) | ((lenle & 0xFF) << 8));
    ByteView seg;
    if (len < 2 || !s.sub(p, 2 + len, &seg)) return false;
    if (m == 0xC0 || m == 0xC1) {
      if (have_sof) return false;
      have_sof = true;
      *sof = Segment{m, seg};
    } else if (m == 0xDA) {
      if (!have_sof) return false;
      *sos = Segment{m, seg};
      p += 2 + len;
      break;
    } else if (!((m >= 0xE0 && m <= 0xEF) || m == 0xFE)) {
      return false;  // tables, restart interval or anything unusual
    }
    p += 2 + len;
  }
  // The entropy-coded data runs to the closing EOI; stuffed zero bytes are
  // data, any other marker makes the stream unfit.
  const uint8_t* b = s.data();
  const size_t n = s.size();
  size_t q = p;
  while (true) {
    const void* ff = q < n ? memchr(b + q, 0xFF, n - q) : nullptr;
    if (!ff) return false;
    q = size_t(static_cast<const uint8_t*>(ff) - b);
    if (q + 1 >= n) return false;
    if (b[q + 1] == 0x00) {
      q += 2;
      continue;
    }
    if (b[q + 1] != 0xD9) return false;
    break;
  }
  *data = ByteView(b + p, q - p);
  return true;
}

bool same(const Segment& a, const Segment& b) {
  return a.marker == b.marker && a.bytes.size() == b.bytes.size() &&
         memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size()) == 0;
}

void put(Buf<uint8_t>* out, const uint8_t* p, size_t n) {
  size_t at = out->size();
  out->resize_uninit(at + n);  // reserved by the caller
  memcpy(out->data() + at, p, n);
}

}  // namespace

uint32_t stack_tiles(const ByteView* tiles, uint32_t n, uint32_t tw, uint32_t th, uint32_t nch,
                     Buf<uint8_t>* out) {
  out->resize_uninit(0);
  if (n < 2 || th == 0 || tw == 0) return 0;
  Segment sof, sos;
  ByteView data;
  if (!plain_tile(tiles[0], &sof, &sos, &data)) return 0;
  // Frame: P, height, width, Nf, then Nf x (id, HV, Tq).
  const uint8_t* f = sof.bytes.data();
  if (sof.bytes.size() != 10 + 3 * size_t(nch) || f[4] != 8 || f[9] != nch) return 0;
  if (((f[5] << 8) | f[6]) != int(th) || ((f[7] << 8) | f[8]) != int(tw)) return 0;
  uint32_t hmax = 1, vmax = 1;
  for (uint32_t c = 0; c < nch; c++) {
    uint32_t h = f[11 + 3 * c] >> 4, v = f[11 + 3 * c] & 15;
    if (h == 0 || v == 0) return 0;
    hmax = h > hmax ? h : hmax;
    vmax = v > vmax ? v : vmax;
  }
  // Scan: Ns must name every channel, so one scan carries the whole tile.
  if (sos.bytes.size() < 5 || sos.bytes.data()[4] != nch) return 0;
  if (nch == 1) hmax = vmax = 1;  // one channel: one block per MCU
  const uint32_t mw = 8 * hmax, mh = 8 * vmax;
  if (tw % mw != 0 || th % mh != 0) return 0;
  const uint32_t mcus = (tw / mw) * (th / mh);
  if (mcus > 0xFFFF) return 0;
  ByteView datas[kMaxStack];
  datas[0] = data;
  uint32_t k = 1;
  size_t bytes = data.size();
  const uint32_t most = 0xFFFFu / th < kMaxStack ? 0xFFFFu / th : kMaxStack;
  while (k < n && k < most) {
    Segment s2, q2;
    if (!plain_tile(tiles[k], &s2, &q2, &datas[k]) || !same(s2, sof) || !same(q2, sos)) break;
    bytes += datas[k].size() + 2;
    k++;
  }
  if (k < 2) return 0;
  const size_t need = 2 + sof.bytes.size() + 6 + sos.bytes.size() + bytes + 2;
  if (need > out->capacity() && !out->reserve(need + need / 2) && !out->reserve(need)) return 0;
  static const uint8_t soi[2] = {0xFF, 0xD8}, eoi[2] = {0xFF, 0xD9};
  put(out, soi, 2);
  const size_t at = out->size();
  put(out, sof.bytes.data(), sof.bytes.size());
  const uint32_t height = th * k;
  out->data()[at + 5] = uint8_t(height >> 8);
  out->data()[at + 6] = uint8_t(height);
  const uint8_t dri[6] = {0xFF, 0xDD, 0, 4, uint8_t(mcus >> 8), uint8_t(mcus)};
  put(out, dri, 6);
  put(out, sos.bytes.data(), sos.bytes.size());
  for (uint32_t i = 0; i < k; i++) {
    if (i > 0) {
      const uint8_t rst[2] = {0xFF, uint8_t(0xD0 + (i - 1) % 8)};
      put(out, rst, 2);
    }
    put(out, datas[i].data(), datas[i].size());
  }
  put(out, eoi, 2);
  return k;
}

JpegDecoder::~JpegDecoder() { destroy(); }

void JpegDecoder::destroy() {
  if (!st_) return;
  jpeg_destroy_decompress(&st_->d);
  if (st_->charged) mem_release(kJpegWorkBytes);
  free(st_);
  st_ = nullptr;
}

FPXStatus JpegDecoder::prepare() { return ensure(); }

uint8_t* JpegDecoder::planes(uint32_t tw, uint32_t nch) {
  // Room for 16 rows of the first plane and 8 of each other one.
  if (nch != 3 || tw > kMaxTileSide) return nullptr;
  return planes_.size() >= size_t(32) * tw || planes_.resize_uninit(size_t(32) * tw) ? planes_.data() : nullptr;
}

FPXStatus JpegDecoder::ensure() {
  if (st_) return FPX_OK;
  if (!mem_acquire(kJpegWorkBytes + sizeof(JpegState))) return FPX_MEMORY_ALLOCATION_FAILED;
  st_ = static_cast<JpegState*>(calloc(1, sizeof(JpegState)));
  if (!st_) {
    mem_release(kJpegWorkBytes + sizeof(JpegState));
    return FPX_MEMORY_ALLOCATION_FAILED;
  }
  mem_release(sizeof(JpegState));
  st_->charged = true;
  st_->loaded = -1;
  st_->d.err = jpeg_std_error(&st_->err);
  st_->err.error_exit = on_error;
  st_->err.emit_message = on_message;
  st_->err.output_message = on_output;
  st_->d.client_data = st_;
  if (setjmp(st_->jb)) {
    free(st_);
    st_ = nullptr;
    mem_release(kJpegWorkBytes);
    return FPX_MEMORY_ALLOCATION_FAILED;
  }
  jpeg_create_decompress(&st_->d);
  return FPX_OK;
}

FPXStatus JpegDecoder::decode(ByteView tile, ByteView tables, uint32_t table_index, bool convert,
                              bool bgr, uint32_t tw, uint32_t th, uint32_t nch, uint8_t* out) {
  FPX_TRY(ensure());
  if (tile.size() < 4) return FPX_TILE_DECODE_ERROR;
  bool load = table_index != 0 && st_->loaded != int64_t(table_index);
  if (table_index != 0 && load && tables.size() < 4) return FPX_TILE_DECODE_ERROR;
  bool own = table_index == 0 || defines_tables(tile);
  OneTile one(out);
  if (run_decode(st_, tile, tables, load, convert, bgr, tw, th, nch, 1, planes(tw, nch), one) != 0) {
    // run_decode has aborted the decompression, which leaves the object
    // ready for the next stream; its tables are reloaded then.
    st_->loaded = -1;
    return FPX_TILE_DECODE_ERROR;
  }
  st_->loaded = own ? -1 : int64_t(table_index);
  return FPX_OK;
}

FPXStatus JpegDecoder::decode_stacked(ByteView stream, uint32_t ntiles, ByteView tables,
                                      uint32_t table_index, bool convert, bool bgr, uint32_t tw,
                                      uint32_t th, uint32_t nch, TileOutput& out) {
  FPX_TRY(ensure());
  if (table_index == 0 || ntiles == 0) return FPX_INVALID_PARAMETER;
  bool load = st_->loaded != int64_t(table_index);
  if (load && tables.size() < 4) return FPX_TILE_DECODE_ERROR;
  int r = run_decode(st_, stream, tables, load, convert, bgr, tw, th, nch, ntiles, planes(tw, nch), out);
  if (r != 0) {
    if (st_->open_tile >= 0) out.end_tile(uint32_t(st_->open_tile), false);
    st_->open_tile = -1;
    st_->loaded = -1;
    return r == 2 ? FPX_MEMORY_ALLOCATION_FAILED : FPX_TILE_DECODE_ERROR;
  }
  st_->loaded = int64_t(table_index);
  return FPX_OK;
}

}  // namespace fpx
