// The public calls: system state, opening, closing and rectangle reads with
// conversion to the colours the descriptor asks for.
#include <string.h>

#include <atomic>
#include <new>

#include "cache.h"
#include "colour.h"
#include "cpu.h"
#include "fpxinfo.h"
#include "fpxlib.h"
#include "levels.h"
#include "tiles.h"


namespace fpx {
namespace {

// The system is started while any FPX_InitSystem has not yet been matched
// by its FPX_ClearSystem: a thread that clears does not stop another
// thread's reads. Changed under GlobalLock.
std::atomic<int> g_users{0};
std::atomic<int> g_resample{FPX_LINEAR_INTERPOLATION};
bool initialised() { return g_users.load(std::memory_order_acquire) > 0; }

const uint64_t kDefaultLimit = uint64_t(256) << 20;

enum OpKind { OP_CHAN, OP_YCC_RGB, OP_LUMA_RGB, OP_LUMA_YCC, OP_YCC_GREY, OP_OPAQUE };

struct Op {
  OpKind kind;
  uint32_t chan;     // OP_CHAN, OP_YCC_GREY: source channel; OP_YCC_RGB: 0 R, 1 G, 2 B
  uint8_t* base;     // the component's byte of the rectangle's top-left pixel
  int64_t col, line; // strides
};

struct Plan {
  uint32_t n;
  Op ops[FPX_MAX_COMPONENTS];
  bool need_ycc;      // some op uses the PhotoYCC-to-RGB conversion
  bool fast3;         // three channels to three components, all 3 bytes apart
  bool whole;         // every channel to its own component, interleaved exactly as cached
  int ycc_rgb[3];     // three components R, G, B, all from PhotoYCC and with one column
                      // stride: the component of each; else ycc_rgb[0] is -1
  uint32_t rgb[3];    // source channels of R, G, B (OP_LUMA_RGB)
  uint32_t ycc[3];    // source channels of Y, C1, C2
};

}  // namespace
}  // namespace fpx

struct FPXImage {
  // First, so that it outlives the members charged to it.
  fpx::Account account;
  fpx::ImageFile file;
  fpx::TileCache cache;
  fpx::JpegDecoder jpeg;
  fpx::Buf<uint8_t> scratch;
  fpx::Buf<uint8_t> stacked;  // stream of a stacked run of JPEG tiles
  // The decoded tiles of the tile row read last (null: not looked up yet),
  // good while the cache's generation is row_gen. Row-by-row reads find
  // their tiles here instead of in the cache.
  fpx::Buf<const uint8_t*> row;
  uint32_t row_level = UINT32_MAX, row_ty = 0;
  uint64_t row_gen = 0;
  uint32_t row_done_a = 1, row_done_b = 0;  // tiles a..b of it all found
  // The plan of the last read and what it was made for: the level, and per
  // component its colour, strides and place relative to the first one.
  fpx::Plan plan;
  uint32_t plan_level = UINT32_MAX;
  int64_t plan_key[FPX_MAX_COMPONENTS][4];
  // Rows band_y0..band_y1 of tiles band_txa..band_txb of a level whose tile
  // rows are too wide for the cache, decoded tile by tile into one buffer
  // (see band_ready); band_bad marks the tiles that failed to decode.
  fpx::Buf<uint8_t> band, band_tile, band_bad;
  uint32_t band_level = UINT32_MAX, band_txa = 0, band_txb = 0, band_y0 = 0, band_y1 = 0;
  uint64_t band_decodes = 0;
  uint32_t last_y0 = UINT32_MAX;  // first row of the last read, for its direction
};

namespace fpx {
namespace {

// The channel of decoded (cached) tiles holding each colour, or -1.
struct ColourMap {
  int chan[8];
  explicit ColourMap(const Level& lv) {
    for (int& c : chan) c = -1;
    for (uint32_t i = lv.channels; i-- > 0;) {
      int32_t c = lv.cached_colour(i);
      if (c >= 0 && c < 8) chan[c] = int(i);
    }
  }
  int operator()(int32_t c) const { return c >= 0 && c < 8 ? chan[c] : -1; }
};

FPXStatus make_plan(const Level& lv, const FPXImageDesc* d, Plan* p) {
  const ColourMap find_colour(lv);
  p->n = d->numberOfComponents;
  p->need_ycc = false;
  int rgb[3], ycc[3];
  for (int k = 0; k < 3; k++) {
    rgb[k] = find_colour(NIFRGB_R + k);
    ycc[k] = find_colour(PHOTO_YCC_Y + k);
  }
  bool has_rgb = rgb[0] >= 0 && rgb[1] >= 0 && rgb[2] >= 0;
  bool has_ycc = ycc[0] >= 0 && ycc[1] >= 0 && ycc[2] >= 0;
  int mono = find_colour(MONOCHROME);
  // A PhotoYCC luminance without its chroma is a grey picture.
  int lone_y = has_ycc ? -1 : ycc[0];
  for (int k = 0; k < 3; k++) {
    p->rgb[k] = has_rgb ? uint32_t(rgb[k]) : 0;
    p->ycc[k] = has_ycc ? uint32_t(ycc[k]) : 0;
  }
  for (uint32_t k = 0; k < p->n; k++) {
    const FPXImageComponentDesc& c = d->components[k];
    Op& op = p->ops[k];
    op.base = c.theData;
    op.col = c.columnStride;
    op.line = c.lineStride;
    int direct = find_colour(c.myColor);
    if (direct >= 0) {
      op.kind = OP_CHAN;
      op.chan = uint32_t(direct);
      continue;
    }
    switch (c.myColor) {
      case NIFRGB_R:
      case NIFRGB_G:
      case NIFRGB_B:
        if (mono >= 0) {
          op.kind = OP_CHAN;
          op.chan = uint32_t(mono);
        } else if (lone_y >= 0) {
          op.kind = OP_YCC_GREY;
          op.chan = uint32_t(lone_y);
        } else if (has_ycc) {
          op.kind = OP_YCC_RGB;
          op.chan = uint32_t(c.myColor - NIFRGB_R);
          p->need_ycc = true;
        } else {
          return FPX_UNSUPPORTED;
        }
        break;
      case MONOCHROME:
        if (has_rgb) {
          op.kind = OP_LUMA_RGB;
        } else if (has_ycc) {
          op.kind = OP_LUMA_YCC;
          p->need_ycc = true;
        } else if (lone_y >= 0) {
          op.kind = OP_YCC_GREY;
          op.chan = uint32_t(lone_y);
        } else {
          return FPX_UNSUPPORTED;
        }
        break;
      case ALPHA:
        op.kind = OP_OPAQUE;
        break;
      default:
        return FPX_UNSUPPORTED;
    }
  }
  p->ycc_rgb[0] = p->ycc_rgb[1] = p->ycc_rgb[2] = -1;
  if (p->n == 3) {
    for (uint32_t k = 0; k < 3; k++)
      if (p->ops[k].kind == OP_YCC_RGB && p->ops[k].col == p->ops[0].col) p->ycc_rgb[p->ops[k].chan] = int(k);
    if (p->ycc_rgb[0] < 0 || p->ycc_rgb[1] < 0 || p->ycc_rgb[2] < 0) p->ycc_rgb[0] = -1;
  }
  p->fast3 = lv.channels == 3 && p->n == 3;
  for (uint32_t k = 0; k < p->n; k++)
    if (p->ops[k].kind != OP_CHAN || p->ops[k].col != 3) p->fast3 = false;
  p->whole = p->n == lv.channels;
  const uintptr_t start0 = uintptr_t(p->ops[0].base) - p->ops[0].chan;
  for (uint32_t k = 0; k < p->n && p->whole; k++) {
    const Op& o = p->ops[k];
    p->whole = o.kind == OP_CHAN && o.col == int64_t(lv.channels) && o.line == p->ops[0].line &&
               uintptr_t(o.base) - o.chan == start0;
  }
  return FPX_OK;
}

// Three channels copied to three components that are 3 bytes apart: the
// plug-in's RGB-to-BGR row.
void emit3(const uint8_t* src, uint32_t n, uint8_t* d0, uint8_t* d1, uint8_t* d2, uint32_t c0,
           uint32_t c1, uint32_t c2) {
  for (uint32_t i = 0; i < n; i++, src += 3) {
    d0[3 * i] = src[c0];
    d1[3 * i] = src[c1];
    d2[3 * i] = src[c2];
  }
}

// Writes n pixels of a decoded tile row to the descriptor's buffers at
// rectangle position (x, y), when the row does not copy out whole.
void emit_run(const Plan& p, const uint8_t* src, uint32_t nch, uint32_t n, uint32_t x,
              uint32_t y) {
  if (p.fast3) {
    const Op* o = p.ops;
    emit3(src, n, o[0].base + int64_t(y) * o[0].line + int64_t(x) * 3,
          o[1].base + int64_t(y) * o[1].line + int64_t(x) * 3,
          o[2].base + int64_t(y) * o[2].line + int64_t(x) * 3, o[0].chan, o[1].chan, o[2].chan);
    return;
  }
  if (p.ycc_rgb[0] >= 0) {
    // PhotoYCC straight into the R, G, B components.
    const Op* o = p.ops;
    const int* k = p.ycc_rgb;
    photoycc_to_rgb(src, nch, p.ycc, n, o[k[0]].base + int64_t(y) * o[k[0]].line + int64_t(x) * o[k[0]].col,
                    o[k[1]].base + int64_t(y) * o[k[1]].line + int64_t(x) * o[k[1]].col,
                    o[k[2]].base + int64_t(y) * o[k[2]].line + int64_t(x) * o[k[2]].col, o[0].col);
    return;
  }
  uint8_t rgb[3 * 1024];
  if (p.need_ycc) photoycc_to_rgb(src, nch, p.ycc, n, rgb, rgb + 1, rgb + 2, 3);
  for (uint32_t k = 0; k < p.n; k++) {
    const Op& op = p.ops[k];
    uint8_t* d = op.base + int64_t(y) * op.line + int64_t(x) * op.col;
    const int64_t cs = op.col;
    switch (op.kind) {
      case OP_CHAN: {
        const uint8_t* s = src + op.chan;
        if (cs == 1 && nch == 1) {
          memcpy(d, s, n);
        } else {
          for (uint32_t i = 0; i < n; i++) d[i * cs] = s[size_t(i) * nch];
        }
        break;
      }
      case OP_YCC_RGB:
        for (uint32_t i = 0; i < n; i++) d[i * cs] = rgb[3 * i + op.chan];
        break;
      case OP_LUMA_RGB:
        for (uint32_t i = 0; i < n; i++) {
          const uint8_t* s = src + size_t(i) * nch;
          d[i * cs] = luma(s[p.rgb[0]], s[p.rgb[1]], s[p.rgb[2]]);
        }
        break;
      case OP_LUMA_YCC:
        for (uint32_t i = 0; i < n; i++) d[i * cs] = luma(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        break;
      case OP_YCC_GREY:
        for (uint32_t i = 0; i < n; i++) d[i * cs] = photoycc_grey(src[size_t(i) * nch + op.chan]);
        break;
      case OP_OPAQUE:
        for (uint32_t i = 0; i < n; i++) d[i * cs] = 255;
        break;
    }
  }
}

// Puts decoded tiles of a stacked run into the cache as they complete.
class CacheOutput : public TileOutput {
 public:
  CacheOutput(TileCache& c, uint32_t level, uint32_t first, size_t bytes)
      : c_(c), level_(level), first_(first), bytes_(bytes) {}
  uint8_t* begin_tile(uint32_t i) override {
    uint8_t* p;
    return c_.insert(level_, first_ + i, bytes_, &p) == FPX_OK ? p : nullptr;
  }
  void end_tile(uint32_t, bool ok) override {
    if (ok) c_.commit(); else c_.drop();
  }

 private:
  TileCache& c_;
  uint32_t level_, first_;
  size_t bytes_;
};

// Tile t of the level, decoded or from the cache. run: how many tiles from t
// on (in one tile row) the read will need; those not yet held are decoded
// together with t when they can be.
FPXStatus get_tile(FPXImage* im, uint32_t level, uint32_t t, uint32_t run, const uint8_t** px) {
  uint8_t* p = im->cache.find(level, t);
  if (p) {
    *px = p;
    return FPX_OK;
  }
  const Level& lv = im->file.levels[level];
  const size_t bytes = size_t(lv.tile_w) * lv.tile_h * lv.channels;
  if (run > 1 && lv.tiles[t].compression == COMP_JPEG) {
    // No more than the cache holds at once, so the run never pushes out its
    // own first tiles.
    uint64_t room = im->cache.room(bytes);
    uint32_t n = 1;
    while (n < run && n + 1 < room && !im->cache.has(level, t + n)) n++;
    if (n > 1) {
      CacheOutput out(im->cache, level, t, bytes);
      // On failure the tiles not decoded are decoded one by one below or
      // when the read reaches them, which reports their own errors.
      (void)decode_tile_run(im->file, lv, t, n, im->jpeg, im->scratch, im->stacked, out);
      p = im->cache.find(level, t);
      if (p) {
        *px = p;
        return FPX_OK;
      }
    }
  }
  FPX_TRY(im->cache.insert(level, t, bytes, &p));
  FPXStatus s = decode_tile(im->file, lv, t, im->jpeg, im->scratch, p);
  if (s != FPX_OK) {
    im->cache.drop();
    return s;
  }
  im->cache.commit();
  *px = p;
  return FPX_OK;
}

// The remembered tile pointers of tile row ty, or null when rows this wide
// are not remembered.
const uint8_t** row_memo(FPXImage* im, uint32_t level, uint32_t ty) {
  const uint32_t n = im->file.levels[level].tiles_x;
  if (n > 4096) return nullptr;
  if (im->row_level != level || im->row_ty != ty || im->row.size() != n ||
      im->row_gen != im->cache.generation()) {
    if (!im->row.resize_uninit(n)) {
      im->row_level = UINT32_MAX;
      return nullptr;
    }
    memset(im->row.data(), 0, n * sizeof(const uint8_t*));
    im->row_done_a = 1;
    im->row_done_b = 0;
    im->row_level = level;
    im->row_ty = ty;
    im->row_gen = im->cache.generation();
  }
  return im->row.data();
}

// The middle tiles' parts of a row when tiles are 64 pixels of three
// channels, by far the most common: copies of known size the compiler lays
// out inline, 32 bytes at a time where the processor has AVX.
uint8_t* copy_192(uint8_t* d, const uint8_t* const* t, const uint8_t* const* end, size_t off) {
  for (; t < end; t++, d += 192) {
    memcpy(d, *t + off, 96);
    memcpy(d + 96, *t + off + 96, 96);
  }
  return d;
}
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx"))) uint8_t* copy_192_avx(uint8_t* d, const uint8_t* const* t,
                                                     const uint8_t* const* end, size_t off) {
  for (; t < end; t++, d += 192) memcpy(d, *t + off, 192);
  return d;
}
uint8_t* copy_middle_192(uint8_t* d, const uint8_t* const* t, const uint8_t* const* end, size_t off) {
  return cpu().avx ? copy_192_avx(d, t, end, off) : copy_192(d, t, end, off);
}
#else
uint8_t* copy_middle_192(uint8_t* d, const uint8_t* const* t, const uint8_t* const* end, size_t off) {
  return copy_192(d, t, end, off);
}
#endif

// Makes memo (see row_memo) hold tiles txa..txb of tile row ty. False when
// a tile fails to decode, or when the cache cannot hold them all at once.
bool row_ready(FPXImage* im, uint32_t level, uint32_t ty, uint32_t txa, uint32_t txb,
               const uint8_t** memo) {
  if (txa >= im->row_done_a && txb <= im->row_done_b) return true;
  const Level& lv = im->file.levels[level];
  const uint64_t gen = im->row_gen;
  for (uint32_t tx = txa; tx <= txb; tx++) {
    if (memo[tx]) continue;
    const uint8_t* px;
    if (get_tile(im, level, ty * lv.tiles_x + tx, txb - tx + 1, &px) != FPX_OK) return false;
    if (im->cache.generation() != gen) {
      // A tile was let go: the remembered pointers may be stale.
      memset(memo, 0, lv.tiles_x * sizeof *memo);
      im->row_gen = im->cache.generation();
      im->row_done_a = 1;
      im->row_done_b = 0;
      memo[tx] = px;
      return false;
    }
    memo[tx] = px;
  }
  im->row_done_a = txa;
  im->row_done_b = txb;
  return true;
}

void band_drop(FPXImage* im) {
  im->band.reset();
  im->band_tile.reset();
  im->band_bad.reset();
  im->band_level = UINT32_MAX;
}

// When a tile row is too wide for the cache to hold its tiles at once,
// reading it row by row through the cache would decode every tile again for
// each row. Instead a band of whole rows is decoded, each tile once, into a
// buffer of its own, as high as the limit allows (up to a tile), reaching
// from the rows asked for in the direction the reads go: for row-by-row
// reads each tile is decoded once per band, once when a band holds a
// whole tile row. False (and the caller reads tile by tile) when the rows
// asked for do not fit in a band; otherwise *bad is the status of the first
// tile of txa..txb that failed, or FPX_OK.
bool band_ready(FPXImage* im, uint32_t level, uint32_t ty, uint32_t txa, uint32_t txb, uint32_t ry0,
                uint32_t ry1, bool up, FPXStatus* bad) {
  const Level& lv = im->file.levels[level];
  *bad = FPX_OK;
  if (im->band_level != level || txa < im->band_txa || txb > im->band_txb || ry0 < im->band_y0 ||
      ry1 > im->band_y1) {
    const size_t nch = lv.channels, tile_bytes = size_t(lv.tile_w) * lv.tile_h * nch;
    const uint64_t row_bytes = uint64_t(txb - txa + 1) * lv.tile_w * nch;
    // The band takes the cache's place: the cache is emptied, and the band
    // may use three quarters of what the limit leaves beside the image's
    // other charges and room for the compressed tile buffers to grow.
    im->cache.clear();
    band_drop(im);
    if (!im->band_tile.resize_uninit(tile_bytes) || !im->band_bad.resize(txb - txa + 1)) return false;
    const Account& a = im->account;
    const uint64_t headroom = 256 * 1024;
    if (a.used + headroom >= a.limit) return false;
    uint64_t rows = (a.limit - a.used - headroom) / 4 * 3 / row_bytes;
    const uint32_t t0 = ty * lv.tile_h;
    const uint32_t t1 = (t0 + lv.tile_h < lv.height ? t0 + lv.tile_h : lv.height) - 1;
    if (rows > t1 - t0 + 1) rows = t1 - t0 + 1;
    if (rows < uint64_t(ry1 - ry0 + 1)) return false;
    uint32_t b0, b1;
    if (up) {
      b0 = ry1 + 1 - t0 >= rows ? uint32_t(ry1 + 1 - rows) : t0;
      b1 = uint32_t(b0 + rows - 1);
    } else {
      b1 = t1 + 1 - ry0 >= rows ? uint32_t(ry0 + rows - 1) : t1;
      b0 = uint32_t(b1 + 1 - rows);
    }
    if (!im->band.resize_uninit(size_t(rows * row_bytes))) return false;
    const size_t span = size_t(lv.tile_w) * nch;
    for (uint32_t tx = txa; tx <= txb; tx++) {
      const uint8_t* px = im->band_tile.data();
      FPXStatus s = decode_tile(im->file, lv, ty * lv.tiles_x + tx, im->jpeg, im->scratch, im->band_tile.data());
      im->band_decodes++;
      im->band_bad[tx - txa] = uint8_t(s);
      uint8_t* d = im->band.data() + size_t(tx - txa) * span;
      for (uint32_t y = b0; y <= b1; y++, d += row_bytes) {
        if (s == FPX_OK)
          memcpy(d, px + size_t(y - t0) * span, span);
        else
          memset(d, 0, span);
      }
    }
    im->band_level = level;
    im->band_txa = txa;
    im->band_txb = txb;
    im->band_y0 = b0;
    im->band_y1 = b1;
  }
  for (uint32_t tx = txa; tx <= txb && *bad == FPX_OK; tx++) *bad = FPXStatus(im->band_bad[tx - im->band_txa]);
  return true;
}

FPXStatus read_rect(FPXImage* im, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                    uint32_t resolution, FPXImageDesc* desc) {
  if (!initialised()) return FPX_NOT_INITIALIZED;
  if (!im || !desc) return FPX_INVALID_PARAMETER;
  AccountScope scope(&im->account);
  const uint32_t nlev = uint32_t(im->file.levels.size());
  uint32_t level = resolution == 0xFFFFFFFFu ? nlev - 1 : resolution;
  if (level >= nlev) return FPX_BAD_RESOLUTION;
  const Level& lv = im->file.levels[level];
  if (x0 > x1 || y0 > y1 || x1 >= lv.width || y1 >= lv.height) return FPX_BAD_RECTANGLE;
  uint32_t n = desc->numberOfComponents;
  if (n < 1 || n > FPX_MAX_COMPONENTS) return FPX_INVALID_PARAMETER;
  for (uint32_t k = 0; k < n; k++) {
    const FPXImageComponentDesc& c = desc->components[k];
    if (c.myDataType != DATA_TYPE_UNSIGNED_BYTE || c.horzSubSampFactor != 1 ||
        c.vertSubSampFactor != 1 || !c.theData || c.myColor < PHOTO_YCC_Y || c.myColor > MONOCHROME)
      return FPX_INVALID_PARAMETER;
  }
  // Reads one after another usually ask the same: the plan made for the
  // last read serves again with the new buffer addresses.
  Plan plan;
  bool same = im->plan_level == level && im->plan.n == n;
  int64_t key[FPX_MAX_COMPONENTS][4];
  for (uint32_t k = 0; k < n; k++) {
    const FPXImageComponentDesc& c = desc->components[k];
    key[k][0] = c.myColor;
    key[k][1] = c.columnStride;
    key[k][2] = c.lineStride;
    key[k][3] = int64_t(uintptr_t(c.theData) - uintptr_t(desc->components[0].theData));
    same = same && memcmp(key[k], im->plan_key[k], sizeof key[k]) == 0;
  }
  if (same) {
    plan = im->plan;
    for (uint32_t k = 0; k < n; k++) plan.ops[k].base = desc->components[k].theData;
  } else {
    FPX_TRY(make_plan(lv, desc, &plan));
    im->plan = plan;
    im->plan_level = level;
    memcpy(im->plan_key, key, sizeof key[0] * n);
  }
  const uint32_t tw = lv.tile_w, th = lv.tile_h;
  // Whether the read's tile rows are too wide for the cache (counting the
  // band's memory as free), and which way the reads go.
  const uint32_t ntx = x1 / tw - x0 / tw + 1;
  const size_t tile_bytes = size_t(tw) * th * lv.channels;
  const bool wide = uint64_t(ntx) + 1 >= im->cache.room(tile_bytes, im->band.capacity() + im->band_tile.capacity());
  if (!wide && im->band_level != UINT32_MAX) band_drop(im);
  const bool up = im->last_y0 == UINT32_MAX || y1 < im->last_y0;
  im->last_y0 = y0;
  for (uint32_t ty = y0 / th; ty <= y1 / th; ty++) {
    uint32_t ty0 = ty * th;
    uint32_t ry0 = y0 > ty0 ? y0 : ty0;
    uint32_t ry1 = y1 < ty0 + th - 1 ? y1 : ty0 + th - 1;
    FPXStatus bad;
    if (wide && band_ready(im, level, ty, x0 / tw, x1 / tw, ry0, ry1, up, &bad)) {
      const size_t nch = lv.channels;
      const size_t stride = size_t(im->band_txb - im->band_txa + 1) * tw * nch;
      const uint8_t* src = im->band.data() + size_t(ry0 - im->band_y0) * stride + size_t(x0 - im->band_txa * tw) * nch;
      for (uint32_t y = ry0; y <= ry1; y++, src += stride) {
        if (plan.whole) {
          const Op& o = plan.ops[0];
          memcpy(reinterpret_cast<uint8_t*>(uintptr_t(o.base) - o.chan) + int64_t(y - y0) * o.line, src,
                 size_t(x1 - x0 + 1) * nch);
          continue;
        }
        for (uint32_t x = x0; x <= x1; x += tw) {
          const uint32_t n = x1 - x + 1 < tw ? x1 - x + 1 : tw;
          emit_run(plan, src + size_t(x - x0) * nch, lv.channels, n, x - x0, y - y0);
        }
      }
      FPX_TRY(bad);
      continue;
    }
    const uint8_t** memo = row_memo(im, level, ty);
    if (plan.whole && memo && row_ready(im, level, ty, x0 / tw, x1 / tw, memo)) {
      // The common case: every tile the rows cross is at hand and rows copy
      // out whole, tile by tile.
      const Op& o = plan.ops[0];
      const size_t nch = lv.channels, span = size_t(tw) * nch;
      const uint32_t txa = x0 / tw, txb = x1 / tw;
      const size_t first = size_t(x0 - txa * tw) * nch;
      uint8_t* row = reinterpret_cast<uint8_t*>(uintptr_t(o.base) - o.chan) + int64_t(ry0 - y0) * o.line;
      for (uint32_t y = ry0; y <= ry1; y++, row += o.line) {
        const size_t off = size_t(y - ty0) * span;
        if (txa == txb) {
          memcpy(row, memo[txa] + off + first, size_t(x1 - x0 + 1) * nch);
          continue;
        }
        memcpy(row, memo[txa] + off + first, span - first);
        uint8_t* d = row + span - first;
        if (span == 64 * 3)
          d = copy_middle_192(d, memo + txa + 1, memo + txb, off);
        else
          for (uint32_t tx = txa + 1; tx < txb; tx++, d += span) memcpy(d, memo[tx] + off, span);
        memcpy(d, memo[txb] + off, size_t(x1 - txb * tw + 1) * nch);
      }
      continue;
    }
    for (uint32_t tx = x0 / tw; tx <= x1 / tw; tx++) {
      uint32_t tx0 = tx * tw;
      uint32_t rx0 = x0 > tx0 ? x0 : tx0;
      uint32_t rx1 = x1 < tx0 + tw - 1 ? x1 : tx0 + tw - 1;
      const uint8_t* px = memo ? memo[tx] : nullptr;
      if (!px) {
        FPX_TRY(get_tile(im, level, ty * lv.tiles_x + tx, x1 / tw - tx + 1, &px));
        if (memo) {
          if (im->cache.generation() != im->row_gen) {
            memset(memo, 0, lv.tiles_x * sizeof *memo);
            im->row_gen = im->cache.generation();
            im->row_done_a = 1;
            im->row_done_b = 0;
          }
          memo[tx] = px;
        }
      }
      const size_t nch = lv.channels, n = rx1 - rx0 + 1;
      const uint8_t* src = px + (size_t(ry0 - ty0) * tw + (rx0 - tx0)) * nch;
      if (plan.whole) {
        const Op& o = plan.ops[0];
        uint8_t* d = reinterpret_cast<uint8_t*>(uintptr_t(o.base) - o.chan) +
                     int64_t(ry0 - y0) * o.line + int64_t(rx0 - x0) * int64_t(nch);
        for (uint32_t y = ry0; y <= ry1; y++, src += size_t(tw) * nch, d += o.line)
          memcpy(d, src, n * nch);
        continue;
      }
      for (uint32_t y = ry0; y <= ry1; y++, src += size_t(tw) * nch)
        emit_run(plan, src, lv.channels, uint32_t(n), rx0 - x0, y - y0);
    }
  }
  return FPX_OK;
}

FPXStatus open_image(const char* path, const char* storage, uint32_t* width, uint32_t* height,
                     uint32_t* tw, uint32_t* th, FPXColorspace* cs, FPXImage** out) {
  if (!initialised()) return FPX_NOT_INITIALIZED;
  if (!path || !out) return FPX_INVALID_PARAMETER;
  *out = nullptr;
  if (storage) return FPX_UNSUPPORTED;
  FPXImage* im = new (std::nothrow) FPXImage();
  if (!im) return FPX_MEMORY_ALLOCATION_FAILED;
  im->account.limit = mem_snapshot().limit;
  AccountScope scope(&im->account);
  if (!mem_acquire(sizeof(FPXImage))) {
    delete im;
    return FPX_MEMORY_ALLOCATION_FAILED;
  }
  FPXStatus s = im->file.open(path);
  uint32_t counts[kMaxLevels];
  if (s == FPX_OK) {
    for (size_t l = 0; l < im->file.levels.size(); l++)
      counts[l] = uint32_t(im->file.levels[l].tiles.size());
    s = im->cache.init(uint32_t(im->file.levels.size()), counts, &im->account);
  }
  bool any_jpeg = false;
  for (size_t l = 0; s == FPX_OK && l < im->file.levels.size(); l++) {
    const Level& lv = im->file.levels[l];
    for (size_t t = 0; t < lv.tiles.size() && !any_jpeg; t++) any_jpeg = lv.tiles[t].compression == COMP_JPEG;
  }
  if (s == FPX_OK && any_jpeg) s = im->jpeg.prepare();
  // Row-by-row reads need one row of tiles at a time; a cache of a few rows
  // (at least 4 MB) serves them and other nearby reads without touching
  // more fresh memory than that.
  uint64_t cap = 4u << 20;
  for (size_t l = 0; s == FPX_OK && l < im->file.levels.size(); l++) {
    const Level& lv = im->file.levels[l];
    uint64_t row = uint64_t(lv.tiles_x) * lv.tile_w * lv.tile_h * lv.channels;
    if (4 * row > cap) cap = 4 * row;
  }
  im->cache.set_cap(cap);
  if (s != FPX_OK) {
    mem_release(sizeof(FPXImage));
    delete im;
    return s;
  }
  const Level& top = im->file.levels[im->file.levels.size() - 1];
  if (width) *width = im->file.width;
  if (height) *height = im->file.height;
  if (tw) *tw = top.tile_w;
  if (th) *th = top.tile_h;
  if (cs) {
    memset(cs, 0, sizeof *cs);
    cs->isUncalibrated = top.uncalibrated ? 1 : 0;
    cs->numberOfComponents = int16_t(top.channels);
    for (uint32_t c = 0; c < top.channels; c++) {
      cs->theComponents[c].myColor = top.colours[c];
      cs->theComponents[c].myDataType = DATA_TYPE_UNSIGNED_BYTE;
    }
  }
  *out = im;
  return FPX_OK;
}

}  // namespace
}  // namespace fpx

using namespace fpx;

// Every entry point catches whatever the standard library might throw, so no
// exception leaves the reader.
#define FPX_GUARD(body)                          \
  try {                                          \
    body                                         \
  } catch (const std::bad_alloc&) {              \
    return FPX_MEMORY_ALLOCATION_FAILED;         \
  } catch (...) {                                \
    return FPX_INVALID_PARAMETER;                \
  }

extern "C" {

// The first start sets the defaults; a start while others are running
// leaves their limit alone. Every start begins the peak again.
FPXStatus FPX_InitSystem(void) {
  bool first;
  {
    GlobalLock g;
    first = g_users.fetch_add(1, std::memory_order_acq_rel) == 0;
  }
  if (first) {
    g_resample.store(FPX_LINEAR_INTERPOLATION);
    mem_set_limit(kDefaultLimit);
  }
  mem_reset_peak();
  return FPX_OK;
}

FPXStatus FPX_ClearSystem(void) {
  GlobalLock g;
  if (g_users.load(std::memory_order_acquire) > 0) g_users.fetch_sub(1, std::memory_order_acq_rel);
  return FPX_OK;
}

FPXStatus FPX_SetToolkitMemoryLimit(uint32_t* limit) {
  if (!initialised()) return FPX_NOT_INITIALIZED;
  if (!limit || *limit == 0) return FPX_INVALID_PARAMETER;
  mem_set_limit(*limit);
  return FPX_OK;
}

FPXStatus FPX_SetResampleMethod(FPXResampleMethod method) {
  if (!initialised()) return FPX_NOT_INITIALIZED;
  if (method != FPX_NEAREST_NEIGHBOR && method != FPX_LINEAR_INTERPOLATION)
    return FPX_INVALID_PARAMETER;
  // Reads are at the stored levels' own sizes, so both methods give the same pixels.
  g_resample.store(method);
  return FPX_OK;
}

FPXStatus FPX_OpenImageByFilename(const char* fileName, const char* storagePath, uint32_t* width,
                                  uint32_t* height, uint32_t* tileWidth, uint32_t* tileHeight,
                                  FPXColorspace* colorspace, FPXImage** image) {
  FPX_GUARD(return open_image(fileName, storagePath, width, height, tileWidth, tileHeight,
                              colorspace, image););
}

FPXStatus FPX_CloseImage(FPXImage* image) {
  if (!image) return FPX_INVALID_PARAMETER;
  AccountScope scope(&image->account);
  mem_release(sizeof(FPXImage));
  delete image;
  return FPX_OK;
}

FPXStatus FPX_ReadImageRectangle(FPXImage* image, uint32_t x0, uint32_t y0, uint32_t x1,
                                 uint32_t y1, uint32_t resolution, FPXImageDesc* desc) {
  FPX_GUARD(return read_rect(image, x0, y0, x1, y1, resolution, desc););
}

FPXStatus FPX_GetLevelCount(FPXImage* image, uint32_t* levels) {
  if (!image || !levels) return FPX_INVALID_PARAMETER;
  *levels = uint32_t(image->file.levels.size());
  return FPX_OK;
}

FPXStatus FPX_GetLevelInfo(FPXImage* image, uint32_t level, FPXLevelInfo* info) {
  if (!image || !info) return FPX_INVALID_PARAMETER;
  if (level >= image->file.levels.size()) return FPX_BAD_RESOLUTION;
  const Level& lv = image->file.levels[level];
  memset(info, 0, sizeof *info);
  info->width = lv.width;
  info->height = lv.height;
  info->tileWidth = lv.tile_w;
  info->tileHeight = lv.tile_h;
  info->numberOfComponents = lv.channels;
  info->colourSpace = lv.colour_space;
  info->isUncalibrated = lv.uncalibrated ? 1 : 0;
  for (uint32_t c = 0; c < lv.channels; c++) info->colours[c] = lv.colours[c];
  for (size_t t = 0; t < lv.tiles.size(); t++) {
    switch (lv.tiles[t].compression) {
      case COMP_NONE: info->tilesUncompressed++; break;
      case COMP_SINGLE: info->tilesSingleColour++; break;
      case COMP_JPEG:
        if (info->tilesJpeg++ == 0) info->firstJpegSubtype = lv.tiles[t].subtype;
        break;
      default: info->tilesOther++; break;
    }
  }
  return FPX_OK;
}

FPXStatus FPX_GetTileDecodeCount(FPXImage* image, uint64_t* count) {
  if (!image || !count) return FPX_INVALID_PARAMETER;
  *count = image->cache.decodes() + image->band_decodes;
  return FPX_OK;
}

FPXStatus FPX_GetMemoryUse(uint64_t* current, uint64_t* peak) {
  const MemStats m = mem_snapshot();
  if (current) *current = m.used;
  if (peak) *peak = m.peak;
  return FPX_OK;
}

FPXStatus FPX_SetJpegFancyUpsampling(int on) {
  g_jpeg_fancy_upsampling.store(on != 0);
  return FPX_OK;
}

}  // extern "C"
