// TIFF, the first image: strips or tiles, uncompressed, PackBits, LZW (the
// old writers' bit order too) or Deflate, with or without horizontal
// differencing of 8- or 16-bit samples; grey (black is zero) and paletted of
// 1 to 8 bits, grey and RGB(A) of 8 or 16 bits (the high byte kept) and
// 8-bit CMYK, samples interleaved or in separate planes. Uncompressed rows
// are found by offset; a compressed strip is decoded from its start up to
// the row asked, rows not asked dropped, and strips holding no row asked are
// never read; compressed tiles are decoded a tile row at a time, down to the
// last row asked of it. A file cut short is refused at open (every strip and
// tile must lie inside it); damaged codes after the last row asked of a
// strip, or in a strip holding none, go unseen: strips are independent, and
// reading them all would cost what sampling saves. JPEG strips and tiles
// (RGB, YCbCr, grey or CMYK) go through libjpeg (tiffjpeg.cpp). Other kinds
// (old-style JPEG, YCbCr otherwise compressed, associated alpha,
// bit-reversed fill order, BigTIFF) are Unsupported. The Orientation tag is
// given as it is; rows are read as stored.
#include <string.h>

#include <array>
#include <memory>
#include <vector>

#include "bytereader.h"
#include "common.h"
#include "imgrows.h"
#include "inflate.h"
#include "lzw.h"
#include "tiffchunk.h"

namespace imgcodecs {
namespace {

class Tiff {
 public:
  Tiff(const uint8_t* data, size_t size) : r_(data, size) {}
  bool big = false;  // byte order: big-endian ("MM")
  ByteReader r_;

  uint16_t U16(const uint8_t* p) const { return big ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8)); }
  uint32_t U32(const uint8_t* p) const {
    return big ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
               : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
};

// A directory entry's values: SHORT or LONG, inline or at an offset.
struct Field {
  uint16_t type = 0;
  uint32_t count = 0;
  const uint8_t* values = nullptr;  // checked to hold count values
  uint32_t Get(const Tiff& t, uint32_t i) const { return type == 3 ? t.U16(values + 2 * i) : t.U32(values + 4 * i); }
};

// TIFF's LZW codes: most significant bit first, from one strip or tile;
// each code taken from the 8 bytes at its first bit.
class TiffBits {
 public:
  TiffBits(const uint8_t* p, size_t n) : src_(p), n_(n) {}
  IMGCODECS_ALWAYS_INLINE bool Code(int width, int& code) {
    const uint64_t at = bit_ >> 3;
    if (at + 8 <= n_) {
      code = int((LoadU64be(src_ + at) << (bit_ & 7)) >> (64 - width));
    } else {
      if (bit_ + unsigned(width) > uint64_t(n_) * 8) return false;
      uint32_t v = 0;  // the last bytes, zeros past the end
      for (uint64_t i = at; i < at + 3; ++i) v = (v << 8) | (i < n_ ? src_[i] : 0u);
      code = int(((v << (bit_ & 7)) & 0xFFFFFFu) >> (24 - width));
    }
    bit_ += unsigned(width);
    return true;
  }

 private:
  const uint8_t* src_;
  size_t n_;
  uint64_t bit_ = 0;
};

// The LZW codes of old writers: least significant bit first.
class TiffBitsLsb {
 public:
  TiffBitsLsb(const uint8_t* p, size_t n) : src_(p), n_(n) {}
  IMGCODECS_ALWAYS_INLINE bool Code(int width, int& code) {
    const uint64_t at = bit_ >> 3;
    uint64_t v = 0;
    if (at + 8 <= n_) {
      memcpy(&v, src_ + at, 8);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      v = __builtin_bswap64(v);
#endif
    } else {
      if (bit_ + unsigned(width) > uint64_t(n_) * 8) return false;
      for (uint64_t i = at; i < at + 3; ++i) v |= uint64_t(i < n_ ? src_[i] : 0u) << (8 * (i - at));
    }
    code = int((v >> (bit_ & 7)) & ((1u << width) - 1));
    bit_ += unsigned(width);
    return true;
  }

 private:
  const uint8_t* src_;
  size_t n_;
  uint64_t bit_ = 0;
};

class LzwStream : public ChunkStream {
 public:
  void Start(const uint8_t* p, size_t n) override {
    // Old writers put the codes least significant bit first and widen them
    // at the table's size, not one code before: their first code, a clear
    // code, then begins with a zero byte and an odd one.
    compat_ = n >= 2 && p[0] == 0 && (p[1] & 1);
    msb_ = TiffBits(p, n);
    lsb_ = TiffBitsLsb(p, n);
    lzw_.Restart(compat_ ? 0 : 1);
  }
  CodecStatus Fill(uint8_t* out, size_t n) override {
    const bool ok = compat_ ? lzw_.Emit<true>(lsb_, out, n) : lzw_.Emit<true>(msb_, out, n);
    return ok ? CodecStatus::Ok : CodecStatus::Truncated;
  }
  CodecStatus Skip(size_t n) override {
    const bool ok = compat_ ? lzw_.Emit<false>(lsb_, nullptr, n) : lzw_.Emit<false>(msb_, nullptr, n);
    return ok ? CodecStatus::Ok : CodecStatus::Truncated;
  }

 private:
  bool compat_ = false;
  TiffBits msb_{nullptr, 0};
  TiffBitsLsb lsb_{nullptr, 0};
  LzwDecoder lzw_{8, 1};
};

// PackBits, resumable across rows.
class PackBits : public ChunkStream {
 public:
  void Start(const uint8_t* p, size_t n) override {
    src_ = p;
    n_ = n;
    pos_ = 0;
    left_ = 0;
  }
  CodecStatus Fill(uint8_t* out, size_t n) override {
    return Emit<true>(out, n) ? CodecStatus::Ok : CodecStatus::Truncated;
  }
  CodecStatus Skip(size_t n) override { return Emit<false>(nullptr, n) ? CodecStatus::Ok : CodecStatus::Truncated; }

 private:
  template <bool kStore>
  bool Emit(uint8_t* out, size_t n) {
    size_t o = 0;
    while (o < n) {
      if (left_ > 0) {
        size_t k = left_ < n - o ? left_ : n - o;
        if (run_) {
          if (kStore) memset(out + o, value_, k);
        } else {
          if (k > n_ - pos_) return false;
          if (kStore) memcpy(out + o, src_ + pos_, k);
          pos_ += k;
        }
        o += k;
        left_ -= k;
        continue;
      }
      if (pos_ >= n_) return false;
      const int c = static_cast<int8_t>(src_[pos_++]);
      if (c >= 0) {
        run_ = false;
        left_ = size_t(c) + 1;
      } else if (c != -128) {
        if (pos_ >= n_) return false;
        run_ = true;
        value_ = src_[pos_++];
        left_ = size_t(1 - c);
      }
    }
    return true;
  }

  const uint8_t* src_ = nullptr;
  size_t n_ = 0, pos_ = 0, left_ = 0;
  bool run_ = false;
  uint8_t value_ = 0;
};

// Deflate: each strip or tile a zlib stream of its own, through one
// inflater whose buffers serve strip after strip.
class DeflateStream : public ChunkStream {
 public:
  void Start(const uint8_t* p, size_t n) override {
    in_.p = p;
    in_.n = n;
    if (started_) inflater_.Restart();
    started_ = true;
  }
  CodecStatus Fill(uint8_t* out, size_t n) override { return inflater_.Read(out, n); }
  CodecStatus Skip(size_t n) override {
    uint8_t scratch[4096];
    while (n > 0) {
      const size_t k = n < sizeof scratch ? n : sizeof scratch;
      const CodecStatus st = inflater_.Read(scratch, k);
      if (st != CodecStatus::Ok) return st;
      n -= k;
    }
    return CodecStatus::Ok;
  }

 private:
  struct Input : InflateInput {
    const uint8_t* p = nullptr;
    size_t n = 0;
    bool Next(const uint8_t** data, size_t* size) override {
      if (n == 0) return false;
      *data = p;
      *size = n;
      n = 0;
      return true;
    }
  };
  Input in_;
  Inflater inflater_{in_};
  bool started_ = false;
};

class TiffRows : public RowDecoder {
 public:
  TiffRows(const uint8_t* data, size_t size) : t_(data, size) {}
  ~TiffRows() override {
    if (sideRunning_) side_->Wait();
  }

  CodecStatus Open() {
    ByteReader& r = t_.r_;
    const uint8_t* h = r.take(8);
    if (!h) return CodecStatus::Truncated;
    if (h[0] == 'M' && h[1] == 'M') t_.big = true;
    else if (!(h[0] == 'I' && h[1] == 'I')) return CodecStatus::Malformed;
    const unsigned magic = t_.U16(h + 2);
    if (magic == 43) return CodecStatus::Unsupported;  // BigTIFF
    if (magic != 42) return CodecStatus::Malformed;
    const uint32_t ifd = t_.U32(h + 4);
    const uint8_t* n = r.at(ifd, 2);
    if (!n) return CodecStatus::Truncated;
    const unsigned entries = t_.U16(n);
    const uint8_t* e = r.at(uint64_t(ifd) + 2, uint64_t(entries) * 12);
    if (!e) return CodecStatus::Truncated;
    Field f[16];
    static const uint16_t kTags[16] = {256, 257, 258, 259, 262, 266, 273, 274,
                                       277, 278, 279, 284, 317, 320, 322, 323};
    Field tileOffsets, tileCounts, extra, inkSet;
    const uint8_t* jpegTables = nullptr;
    uint32_t jpegTablesSize = 0;
    for (unsigned i = 0; i < entries; ++i, e += 12) {
      const uint16_t tag = t_.U16(e), type = t_.U16(e + 2);
      const uint32_t count = t_.U32(e + 4);
      if (tag == 347 && (type == 7 || type == 1)) {
        // JPEGTables: the bytes of a JPEG stream of tables only.
        jpegTables = count <= 4 ? e + 8 : r.at(t_.U32(e + 8), count);
        if (!jpegTables) return CodecStatus::Truncated;
        jpegTablesSize = count;
        continue;
      }
      if (type != 3 && type != 4) continue;
      const uint64_t bytes = uint64_t(count) * (type == 3 ? 2 : 4);
      Field v;
      v.type = type;
      v.count = count;
      v.values = bytes <= 4 ? e + 8 : r.at(t_.U32(e + 8), bytes);
      if (!v.values) return CodecStatus::Truncated;
      for (int k = 0; k < 16; ++k)
        if (kTags[k] == tag) f[k] = v;
      if (tag == 324) tileOffsets = v;
      if (tag == 325) tileCounts = v;
      if (tag == 332) inkSet = v;
      if (tag == 338) extra = v;
    }
    auto one = [&](int k, uint32_t dflt) { return f[k].count ? f[k].Get(t_, 0) : dflt; };
    const uint32_t w = one(0, 0), hgt = one(1, 0);
    if (w == 0 || hgt == 0) return CodecStatus::Malformed;
    compression_ = one(3, 1);
    const uint32_t photometric = one(4, 99), fill = one(5, 1), orientation = one(7, 1);
    spp_ = one(8, 1);
    const uint32_t planar = one(11, 1), predictor = one(12, 1);
    bps_ = one(2, 1);
    for (uint32_t i = 1; i < f[2].count && i < spp_; ++i)
      if (f[2].Get(t_, i) != bps_) return CodecStatus::Unsupported;
    const bool lzw = compression_ == 5, deflate = compression_ == 8 || compression_ == 32946, jpeg = compression_ == 7;
    if (compression_ != 1 && compression_ != 32773 && !lzw && !deflate && !jpeg) return CodecStatus::Unsupported;
    if (jpeg && bps_ != 8) return CodecStatus::Unsupported;
    if (fill != 1) return CodecStatus::Unsupported;
    // Rows are read as stored; the caller turns the picture.
    this->orientation = orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
    if (planar != 1 && planar != 2) return CodecStatus::Malformed;
    // Horizontal differencing of whole bytes or 16-bit words, after LZW or
    // Deflate (other compressions ignore the tag, as libtiff does).
    if (predictor != 1 && (lzw || deflate)) {
      if (predictor != 2 || (bps_ != 8 && bps_ != 16)) return CodecStatus::Unsupported;
      predictor_ = true;
    }
    if (uint64_t(w) * hgt > kMaxPixels) return CodecStatus::TooLarge;
    bool ycbcr = false;
    // What the samples are.
    if (photometric == 1 && spp_ == 1 && (bps_ == 1 || bps_ == 2 || bps_ == 4 || bps_ == 8 || bps_ == 16)) {
      channels = 1;
      fileBitCount = int(bps_);
    } else if (photometric == 3 && spp_ == 1 && bps_ >= 1 && bps_ <= 8 && (bps_ & (bps_ - 1)) == 0) {
      channels = 3;
      fileBitCount = int(bps_);
      const uint32_t entriesPer = 1u << bps_;
      if (f[13].count < 3 * entriesPer) return CodecStatus::Malformed;
      palette_.assign(256, {0, 0, 0});
      for (uint32_t i = 0; i < entriesPer; ++i)
        for (int c = 0; c < 3; ++c) palette_[i][size_t(c)] = uint8_t(f[13].Get(t_, c * entriesPer + i) >> 8);
    } else if (photometric == 2 && (bps_ == 8 || bps_ == 16) &&
               (spp_ == 3 || (spp_ == 4 && extra.count == 1 && extra.Get(t_, 0) == 2))) {
      channels = int(spp_);
      fileBitCount = int(spp_ * bps_);
    } else if (photometric == 6 && jpeg && spp_ == 3 && planar == 1) {
      // YCbCr, which libjpeg turns into RGB (other compressions of it are
      // left to WIC).
      ycbcr = true;
      channels = 3;
      fileBitCount = 24;
    } else if (photometric == 5 && spp_ == 4 && bps_ == 8 && !extra.count &&
               (!inkSet.count || inkSet.Get(t_, 0) == 1)) {
      // Cyan, magenta, yellow and black inks, shown as RGB.
      cmyk_ = true;
      channels = 3;
      fileBitCount = 32;
    } else {
      return CodecStatus::Unsupported;
    }
    width = int(w);
    height = int(hgt);
    // Separate planes only matter with more than one sample a pixel.
    planes_ = planar == 2 ? spp_ : 1;
    const uint32_t chunkSpp = planes_ > 1 ? 1 : spp_;
    Field offsets, counts;
    if (tileOffsets.count) {
      chunkW_ = one(14, 0);
      chunkH_ = one(15, 0);
      if (chunkW_ == 0 || chunkH_ == 0 || chunkW_ % 16 || chunkH_ % 16) return CodecStatus::Malformed;
      if (chunkW_ > 65536 || chunkH_ > 65536) return CodecStatus::Unsupported;
      across_ = (w + chunkW_ - 1) / chunkW_;
      offsets = tileOffsets;
      counts = tileCounts;
    } else {
      if (!f[6].count || !f[10].count) return CodecStatus::Malformed;
      chunkH_ = one(9, hgt);
      if (chunkH_ == 0 || chunkH_ > hgt) chunkH_ = hgt;
      chunkW_ = w;
      across_ = 1;
      offsets = f[6];
      counts = f[10];
    }
    down_ = (hgt + chunkH_ - 1) / chunkH_;
    if (offsets.count < uint64_t(across_) * down_ * planes_ || counts.count < uint64_t(across_) * down_ * planes_)
      return CodecStatus::Malformed;
    offsets_ = offsets;
    counts_ = counts;
    // Every strip or tile lies inside the file.
    for (uint32_t i = 0; i < offsets_.count && i < counts_.count; ++i)
      if (!r.at(offsets_.Get(t_, i), counts_.Get(t_, i))) return CodecStatus::Truncated;
    band_ = tileOffsets.count && compression_ != 1;
    jpeg_ = jpeg;
    const CodecStatus layout = Layout();
    if (layout != CodecStatus::Ok) return layout;
    if (compression_ != 1) {
      streams_.resize(band_ ? 1 : planes_);
      for (auto& st : streams_) {
        if (jpeg) {
          st.stream = MakeJpegStream(jpegTables, jpegTablesSize, ycbcr, int(chunkSpp), chunkW_, chunkH_);
          if (!st.stream) return CodecStatus::Malformed;  // the tables
        } else {
          st.stream = NewStream();
        }
      }
    }
    return CodecStatus::Ok;
  }

  // JPEG strips and tiles can be decoded at m/8 of their size (libjpeg's
  // DCT scaling): the smallest m that still covers minW x minH, when every
  // strip but the last holds whole 8-row blocks, so that the reduced strips
  // meet without a seam.
  bool Reduce(int minW, int minH) override {
    if (!jpeg_ || started_ || planned_ || minW <= 0 || minH <= 0) return false;
    if (down_ > 1 && chunkH_ % 8) return false;
    const uint64_t w = uint64_t(width), h = uint64_t(height);
    // A tile's blocks at the picture's right and bottom edges hold the
    // tile's padding too: tiled pictures are reduced only where their edges
    // fall between blocks.
    const bool tiles = band_;
    int m = 1;
    while (m < 8 && ((w * m + 7) / 8 < uint64_t(minW) || (h * m + 7) / 8 < uint64_t(minH) ||
                     (tiles && ((w * m) % 8 || (h * m) % 8))))
      ++m;
    if (m == 8) return false;
    for (auto& st : streams_) st.stream->Scale(m);
    width = int((w * m + 7) / 8);
    height = int((h * m + 7) / 8);
    // Tiles (of 16-pixel multiples) and strips of 8-row multiples reduce to
    // whole pixels; a single strip is the picture.
    chunkW_ = tiles ? chunkW_ * m / 8 : uint32_t(width);
    chunkH_ = down_ > 1 ? chunkH_ * m / 8 : uint32_t(height);
    // The sizes only shrink; should the row plan not fit, every row fails.
    try {
      broken_ = Layout() != CodecStatus::Ok;
    } catch (...) {
      broken_ = true;
    }
    return true;
  }

  void UseSideThread(SideThread* side) override {
    if (!started_ && !planned_) side_ = side;
  }

  void Plan(const std::vector<bool>& wanted) override {
    planned_ = true;
    if (wanted.size() != size_t(height)) return;
    if (side_ && !band_ && !jpeg_ && compression_ != 1 && down_ > 1) {
      try {
        SetUpSide(wanted);
      } catch (...) {
        useSide_ = false;
      }
    }
    if (!band_) return;
    // The last row asked of each tile row; a tile row with none keeps its
    // first, never decoded.
    for (uint32_t cr = 0; cr < down_; ++cr) {
      lastWanted_[cr] = 0;
      for (uint32_t i = 0; i < chunkH_ && uint64_t(cr) * chunkH_ + i < uint64_t(height); ++i)
        if (wanted[size_t(cr) * chunkH_ + i]) lastWanted_[cr] = i;
    }
  }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (y >= uint32_t(height) || (started_ && y <= last_)) return CodecStatus::Malformed;
    started_ = true;
    last_ = y;
    if (broken_) return CodecStatus::TooLarge;
    try {
      if (!allocated_) Allocate();
      const uint32_t cr = y / chunkH_, inChunk = y % chunkH_;
      const uint8_t* plane[4] = {};
      for (uint32_t p = 0; p < planes_; ++p) {
        const CodecStatus st = PlaneRow(p, cr, inChunk, plane[p]);
        if (st != CodecStatus::Ok) return st;
      }
      const uint8_t* row = plane[0];
      if (planes_ > 1) {
        Interleave(plane, raw_.data());
        row = raw_.data();
      }
      Convert(row, dst);
      return CodecStatus::Ok;
    } catch (...) {
      return CodecStatus::TooLarge;
    }
  }

 private:
  // Each decoded row of all tiles of a tile row is held for at most this.
  static constexpr uint64_t kMaxBandBytes = 64ull << 20;

  // The row sizes for width x height in chunks of chunkW_ x chunkH_.
  CodecStatus Layout() {
    const uint32_t chunkSpp = planes_ > 1 ? 1 : spp_;
    rowBytes_ = (uint64_t(width) * spp_ * bps_ + 7) / 8;
    // Bytes of one row of a strip or tile, and of one plane's row across
    // every tile of a tile row.
    chunkRowBytes_ = (uint64_t(chunkW_) * chunkSpp * bps_ + 7) / 8;
    planeStride_ = uint64_t(across_) * chunkRowBytes_;
    // Compressed tiles are decoded a tile row at a time, each tile from its
    // start to the last row asked; the rows are held for the rows that
    // follow. Beyond kMaxBandBytes of them (tiles very tall) WIC is left
    // the file.
    if (band_) {
      const uint64_t bandBytes = uint64_t(planes_) * chunkH_ * planeStride_;
      if (bandBytes > kMaxBandBytes) return CodecStatus::Unsupported;
      bandBytes_ = bandBytes;
      lastWanted_.assign(down_, chunkH_ - 1);
      lastWanted_[down_ - 1] = (uint32_t(height) - 1) % chunkH_;
    }
    return CodecStatus::Ok;
  }

  // The row buffers, at the first row (after any Reduce).
  void Allocate() {
    bandRows_.resize(size_t(bandBytes_));
    planeRows_.resize(size_t(planes_ * planeStride_));
    if (planes_ > 1) raw_.resize(size_t(rowBytes_));
    allocated_ = true;
  }

  struct Stream {
    std::unique_ptr<ChunkStream> stream;
    bool open = false;
    uint32_t index = 0, next = 0;  // the chunk being read and its next row
  };

  uint32_t ChunkIndex(uint32_t plane, uint32_t cr, uint32_t tx) const {
    return (plane * down_ + cr) * across_ + tx;
  }

  // Row inChunk of plane p across the chunks of chunk row cr: out points at
  // planeStride_ bytes (the first width samples being the row's).
  CodecStatus PlaneRow(uint32_t p, uint32_t cr, uint32_t inChunk, const uint8_t*& out) {
    uint8_t* buf = planeRows_.data() + p * planeStride_;
    if (compression_ == 1) {
      for (uint32_t tx = 0; tx < across_; ++tx) {
        const uint32_t index = ChunkIndex(p, cr, tx);
        const uint8_t* chunk = t_.r_.at(offsets_.Get(t_, index), counts_.Get(t_, index));
        if (!chunk) return CodecStatus::Truncated;
        if (uint64_t(inChunk + 1) * chunkRowBytes_ > counts_.Get(t_, index)) return CodecStatus::Truncated;
        const uint8_t* src = chunk + uint64_t(inChunk) * chunkRowBytes_;
        if (across_ == 1) {
          out = src;  // a strip's row is read where it lies
          return CodecStatus::Ok;
        }
        memcpy(buf + tx * chunkRowBytes_, src, size_t(chunkRowBytes_));
      }
      out = buf;
      return CodecStatus::Ok;
    }
    if (band_) {
      if (!bandValid_ || bandRow_ != cr) {
        bandValid_ = false;
        const CodecStatus st = DecodeBand(cr);
        if (st != CodecStatus::Ok) return st;
        bandValid_ = true;
        bandRow_ = cr;
      }
      if (inChunk > lastWanted_[cr]) return CodecStatus::Malformed;  // a row not planned
      out = bandRows_.data() + (uint64_t(p) * chunkH_ + inChunk) * planeStride_;
      return CodecStatus::Ok;
    }
    if (useSide_) {
      if (!inStrip_ || cr != strip_) EnterStrip(cr);
      if (fromSide_ && wanted_[size_t(cr) * chunkH_ + inChunk]) {
        if (sideStatus_ != CodecStatus::Ok) return sideStatus_;
        out = sideRows_.data() + (p * sideMost_ + sideSlot_) * chunkRowBytes_;
        if (p + 1 == planes_) ++sideSlot_;
        return CodecStatus::Ok;
      }
    }
    // A strip of plane p, decoded from its start or on from its last row.
    Stream& s = streams_[p];
    const uint32_t index = ChunkIndex(p, cr, 0);
    if (!s.open || s.index != index) {
      s.open = true;
      s.index = index;
      s.next = 0;
      s.stream->Start(t_.r_.at(offsets_.Get(t_, index), counts_.Get(t_, index)), counts_.Get(t_, index));
    }
    if (inChunk < s.next) return CodecStatus::Malformed;
    CodecStatus st = s.stream->Skip(size_t(inChunk - s.next) * size_t(chunkRowBytes_));
    if (st == CodecStatus::Ok) st = s.stream->Fill(buf, size_t(chunkRowBytes_));
    if (st != CodecStatus::Ok) {
      s.open = false;
      return st;
    }
    s.next = inChunk + 1;
    if (predictor_) Undifference(buf, size_t(chunkRowBytes_));
    out = buf;
    return CodecStatus::Ok;
  }

  std::unique_ptr<ChunkStream> NewStream() const {
    if (compression_ == 5) return std::make_unique<LzwStream>();
    if (compression_ == 8 || compression_ == 32946) return std::make_unique<DeflateStream>();
    return std::make_unique<PackBits>();
  }

  // Compressed strips whose every row must be decoded up to the rows asked
  // are shared with the side thread: while this one decodes a strip, the
  // side thread decodes the next strip holding a row asked into sideRows_
  // (its rows asked, in order, plane after plane). Only where the strips
  // are big enough for the hand-over to pay.
  static constexpr uint64_t kMaxSideBytes = 16ull << 20;  // the rows held of one strip

  void SetUpSide(const std::vector<bool>& wanted) {
    uint64_t bytes = 0, strips = 0, most = 0;
    for (uint32_t s = 0; s < down_; ++s) {
      uint64_t count = 0, last = 0;
      for (uint64_t i = 0; i < chunkH_ && uint64_t(s) * chunkH_ + i < uint64_t(height); ++i)
        if (wanted[size_t(s * uint64_t(chunkH_) + i)]) {
          ++count;
          last = i;
        }
      if (!count) continue;
      ++strips;
      bytes += (last + 1) * chunkRowBytes_ * planes_;
      if (count > most) most = count;
    }
    if (strips < 2 || bytes / strips < side_->MinJobBytes() || planes_ * most * chunkRowBytes_ > kMaxSideBytes) return;
    wanted_ = wanted;
    sideMost_ = most;
    sideRows_.resize(size_t(planes_ * most * chunkRowBytes_));
    sideStream_ = NewStream();
    useSide_ = true;
  }

  // The first row asked of strip cr: read from the side thread's rows when
  // it decoded this strip; otherwise decoded here, while the side thread
  // takes the next strip holding a row asked.
  void EnterStrip(uint32_t cr) {
    inStrip_ = true;
    strip_ = cr;
    sideSlot_ = 0;
    fromSide_ = false;
    if (sideRunning_) {
      side_->Wait();
      sideRunning_ = false;
      if (sideStrip_ == cr) {
        fromSide_ = true;
        return;
      }
    }
    for (uint64_t y = (uint64_t(cr) + 1) * chunkH_; y < uint64_t(height); ++y)
      if (wanted_[size_t(y)]) {
        sideStrip_ = uint32_t(y / chunkH_);
        sideRunning_ = side_->Run(&SideJob, this);
        break;
      }
  }

  static void SideJob(void* self) { static_cast<TiffRows*>(self)->DecodeSide(); }

  // On the side thread: touches only sideStream_, sideRows_ and
  // sideStatus_, and reads what does not change while it runs.
  void DecodeSide() {
    const uint32_t s = sideStrip_;
    CodecStatus st = CodecStatus::Ok;
    for (uint32_t p = 0; p < planes_ && st == CodecStatus::Ok; ++p) {
      const uint32_t index = ChunkIndex(p, s, 0);
      sideStream_->Start(t_.r_.at(offsets_.Get(t_, index), counts_.Get(t_, index)), counts_.Get(t_, index));
      uint64_t next = 0, slot = 0;
      for (uint64_t i = 0; i < chunkH_ && uint64_t(s) * chunkH_ + i < uint64_t(height) && st == CodecStatus::Ok; ++i) {
        if (!wanted_[size_t(s * uint64_t(chunkH_) + i)]) continue;
        uint8_t* row = sideRows_.data() + (p * sideMost_ + slot++) * chunkRowBytes_;
        st = sideStream_->Skip(size_t((i - next) * chunkRowBytes_));
        if (st == CodecStatus::Ok) st = sideStream_->Fill(row, size_t(chunkRowBytes_));
        if (st == CodecStatus::Ok && predictor_) Undifference(row, size_t(chunkRowBytes_));
        next = i + 1;
      }
    }
    sideStatus_ = st;
  }

  // Every tile of tile row cr, each plane, from its first row to the last
  // one asked, into bandRows_.
  CodecStatus DecodeBand(uint32_t cr) {
    ChunkStream& s = *streams_[0].stream;
    const uint32_t rows = lastWanted_[cr] + 1;
    for (uint32_t p = 0; p < planes_; ++p) {
      for (uint32_t tx = 0; tx < across_; ++tx) {
        const uint32_t index = ChunkIndex(p, cr, tx);
        s.Start(t_.r_.at(offsets_.Get(t_, index), counts_.Get(t_, index)), counts_.Get(t_, index));
        for (uint32_t i = 0; i < rows; ++i) {
          uint8_t* row = bandRows_.data() + (uint64_t(p) * chunkH_ + i) * planeStride_ + tx * chunkRowBytes_;
          const CodecStatus st = s.Fill(row, size_t(chunkRowBytes_));
          if (st != CodecStatus::Ok) return st;
          if (predictor_) Undifference(row, size_t(chunkRowBytes_));
        }
      }
    }
    return CodecStatus::Ok;
  }

  // Horizontal differencing undone: each sample plus the same sample of the
  // pixel before it (three running sums for 8-bit RGB); 16-bit samples in
  // the file's byte order.
  void Undifference(uint8_t* p, size_t n) const {
    const size_t stride = planes_ > 1 ? 1 : spp_;
    if (bps_ == 16) {
      const size_t count = n / 2;
      const int hi = t_.big ? 0 : 1;
      for (size_t i = stride; i < count; ++i) {
        uint8_t* s = p + 2 * i;
        const uint8_t* b = s - 2 * stride;
        const unsigned v = ((s[hi] << 8) | s[1 - hi]) + ((b[hi] << 8) | b[1 - hi]);
        s[hi] = uint8_t(v >> 8);
        s[1 - hi] = uint8_t(v);
      }
      return;
    }
    size_t i = stride;
    if (stride == 3 && n >= 3) {
      uint8_t a = p[0], b = p[1], c = p[2];
      for (; i + 3 <= n; i += 3) {
        a = uint8_t(a + p[i]);
        b = uint8_t(b + p[i + 1]);
        c = uint8_t(c + p[i + 2]);
        p[i] = a;
        p[i + 1] = b;
        p[i + 2] = c;
      }
    }
    for (; i < n; ++i) p[i] = uint8_t(p[i] + p[i - stride]);
  }

  // Separate planes' rows into one row of interleaved samples.
  void Interleave(const uint8_t* const* plane, uint8_t* d) const {
    const size_t w = size_t(width), spp = planes_;
    if (bps_ == 16) {
      for (size_t x = 0; x < w; ++x)
        for (size_t c = 0; c < spp; ++c) memcpy(d + 2 * (x * spp + c), plane[c] + 2 * x, 2);
      return;
    }
    if (spp == 3) {
      const uint8_t *r = plane[0], *g = plane[1], *b = plane[2];
      for (size_t x = 0; x < w; ++x, d += 3) {
        d[0] = r[x];
        d[1] = g[x];
        d[2] = b[x];
      }
      return;
    }
    for (size_t x = 0; x < w; ++x)
      for (size_t c = 0; c < spp; ++c) d[x * spp + c] = plane[c][x];
  }

  void Convert(const uint8_t* s, uint8_t* d) const {
    const unsigned w = unsigned(width);
    if (cmyk_) {
      // Inks taken away from white, black from all three.
      for (unsigned x = 0; x < w; ++x, s += 4, d += 3) {
        const unsigned k = 255u - s[3];
        d[0] = uint8_t((255u - s[0]) * k / 255);
        d[1] = uint8_t((255u - s[1]) * k / 255);
        d[2] = uint8_t((255u - s[2]) * k / 255);
      }
      return;
    }
    if (bps_ == 16) {
      const int hi = t_.big ? 0 : 1;
      for (unsigned i = 0; i < w * spp_; ++i) d[i] = s[2 * i + hi];
      return;
    }
    if (bps_ == 8 && palette_.empty()) {
      memcpy(d, s, size_t(w) * spp_);
      return;
    }
    // 1 to 8 bits a sample, one sample a pixel: grey scaled to 8 bits, or
    // palette entries.
    const unsigned mask = (1u << bps_) - 1, perByte = 8 / bps_;
    for (unsigned x = 0; x < w; ++x) {
      const unsigned v = (s[x / perByte] >> (8 - bps_ * (x % perByte + 1))) & mask;
      if (channels == 1) {
        d[x] = uint8_t(v * 255 / mask);
      } else {
        d[3 * x] = palette_[v][0];
        d[3 * x + 1] = palette_[v][1];
        d[3 * x + 2] = palette_[v][2];
      }
    }
  }

  Tiff t_;
  uint32_t compression_ = 1, spp_ = 1, bps_ = 1, planes_ = 1;
  // Strips are chunks chunkW_ = width wide, across_ = 1.
  uint32_t chunkW_ = 0, chunkH_ = 0, across_ = 1, down_ = 0;
  bool predictor_ = false, cmyk_ = false, band_ = false, jpeg_ = false, planned_ = false, broken_ = false;
  uint64_t rowBytes_ = 0, chunkRowBytes_ = 0, planeStride_ = 0, bandBytes_ = 0;
  bool allocated_ = false;
  // The side thread and what it shares with this one.
  SideThread* side_ = nullptr;
  bool useSide_ = false, sideRunning_ = false, inStrip_ = false, fromSide_ = false;
  std::vector<bool> wanted_;
  std::unique_ptr<ChunkStream> sideStream_;
  std::vector<uint8_t> sideRows_;
  uint32_t strip_ = 0, sideStrip_ = 0;
  uint64_t sideSlot_ = 0, sideMost_ = 0;  // the row of each plane next read; rows held per plane
  CodecStatus sideStatus_ = CodecStatus::Ok;
  Field offsets_, counts_;
  std::vector<std::array<uint8_t, 3>> palette_;
  std::vector<uint8_t> raw_, planeRows_, bandRows_;
  std::vector<Stream> streams_;
  std::vector<uint32_t> lastWanted_;
  bool bandValid_ = false;
  uint32_t bandRow_ = 0;
  bool started_ = false;
  uint32_t last_ = 0;
};

}  // namespace

CodecStatus OpenTiffRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out) {
  return RunOpen(out, [&] {
    auto d = std::make_unique<TiffRows>(data, size);
    const CodecStatus st = d->Open();
    if (st == CodecStatus::Ok) out = std::move(d);
    return st;
  });
}

}  // namespace imgcodecs
