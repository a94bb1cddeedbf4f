// TIFF, the first image: strips or tiles, uncompressed, PackBits or LZW (with
// or without horizontal differencing of 8-bit samples); grey (black is zero)
// and paletted of 1 to 8 bits, grey and RGB(A) of 8 or 16 bits (the high
// byte kept), chunky samples. Uncompressed rows are found by offset; a
// compressed strip is decoded from its start up to the row asked, rows not
// asked dropped, and strips holding no row asked are never read. A file cut
// short is refused at open (every strip and tile must lie inside it); damaged
// codes after the last row asked of a strip, or in a strip holding none, go
// unseen: strips are independent, and reading them all would cost what
// sampling saves. Other kinds
// (Deflate, JPEG, CMYK, YCbCr, planar samples, associated alpha, bit-reversed
// fill order, BigTIFF) are Unsupported.
#include <string.h>

#include <array>
#include <vector>

#include "bytereader.h"
#include "common.h"
#include "imgrows.h"
#include "lzw.h"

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

class TiffLzw {
 public:
  void Start(const uint8_t* p, size_t n) {
    bits_ = TiffBits(p, n);
    lzw_.Restart();
  }
  IMGCODECS_NOINLINE bool Fill(uint8_t* out, size_t n) { return lzw_.Emit<true>(bits_, out, n); }
  IMGCODECS_NOINLINE bool Skip(size_t n) { return lzw_.Emit<false>(bits_, nullptr, n); }

 private:
  TiffBits bits_{nullptr, 0};
  LzwDecoder lzw_{8, 1};
};

// PackBits, resumable across rows.
class PackBits {
 public:
  void Start(const uint8_t* p, size_t n) {
    src_ = p;
    n_ = n;
    pos_ = 0;
    left_ = 0;
  }
  bool Fill(uint8_t* out, size_t n) { return Emit<true>(out, n); }
  bool Skip(size_t n) { return Emit<false>(nullptr, n); }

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

class TiffRows : public RowDecoder {
 public:
  TiffRows(const uint8_t* data, size_t size) : t_(data, size) {}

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
    Field tileOffsets, tileCounts, extra;
    for (unsigned i = 0; i < entries; ++i, e += 12) {
      const uint16_t tag = t_.U16(e), type = t_.U16(e + 2);
      const uint32_t count = t_.U32(e + 4);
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
    if (compression_ != 1 && compression_ != 5 && compression_ != 32773) return CodecStatus::Unsupported;
    if (fill != 1 || (planar != 1 && spp_ > 1)) return CodecStatus::Unsupported;
    // Rows are read as stored; the caller turns the picture.
    this->orientation = orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
    if (predictor != 1 && !(predictor == 2 && bps_ == 8)) return CodecStatus::Unsupported;
    predictor_ = predictor == 2;
    if (uint64_t(w) * hgt > kMaxPixels) return CodecStatus::TooLarge;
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
    } else {
      return CodecStatus::Unsupported;
    }
    width = int(w);
    height = int(hgt);
    // Bytes of one row of a strip or tile of the given width.
    rowBytes_ = (uint64_t(w) * spp_ * bps_ + 7) / 8;
    if (tileOffsets.count) {
      tileW_ = one(14, 0);
      tileH_ = one(15, 0);
      if (tileW_ == 0 || tileH_ == 0 || tileW_ % 16 || tileH_ % 16) return CodecStatus::Malformed;
      if (tileW_ > 65536 || tileH_ > 65536) return CodecStatus::Unsupported;
      across_ = (w + tileW_ - 1) / tileW_;
      // Each tile of a tile row keeps a decoder of its own.
      if (across_ > 1024) return CodecStatus::Unsupported;
      const uint64_t down = (uint64_t(hgt) + tileH_ - 1) / tileH_;
      if (tileOffsets.count < across_ * down || tileCounts.count < across_ * down) return CodecStatus::Malformed;
      offsets_ = tileOffsets;
      counts_ = tileCounts;
      tileRowBytes_ = (uint64_t(tileW_) * spp_ * bps_ + 7) / 8;
      chunkRows_ = tileH_;
    } else {
      if (!f[6].count || !f[10].count) return CodecStatus::Malformed;
      rps_ = one(9, hgt);
      if (rps_ == 0 || rps_ > hgt) rps_ = hgt;
      const uint64_t strips = (uint64_t(hgt) + rps_ - 1) / rps_;
      if (f[6].count < strips || f[10].count < strips) return CodecStatus::Malformed;
      offsets_ = f[6];
      counts_ = f[10];
      chunkRows_ = rps_;
    }
    // Every strip or tile lies inside the file.
    for (uint32_t i = 0; i < offsets_.count && i < counts_.count; ++i)
      if (!r.at(offsets_.Get(t_, i), counts_.Get(t_, i))) return CodecStatus::Truncated;
    raw_.resize(tileW_ ? tileRowBytes_ : rowBytes_);
    state_.resize(tileW_ ? across_ : 1);
    if (tileW_) tileRow_.resize(size_t(rowBytes_ > across_ * tileRowBytes_ ? rowBytes_ : across_ * tileRowBytes_));
    return CodecStatus::Ok;
  }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (y >= uint32_t(height) || (started_ && y <= last_)) return CodecStatus::Malformed;
    started_ = true;
    last_ = y;
    const uint8_t* row;
    if (tileW_) {
      // The row across every tile of its tile row, one after the other.
      const uint32_t tr = y / tileH_, inTile = y % tileH_;
      for (uint32_t tx = 0; tx < across_; ++tx) {
        const uint32_t index = tr * across_ + tx;
        const CodecStatus st = ChunkRow(index, tx, inTile, tileRowBytes_, tileRow_.data() + tx * tileRowBytes_);
        if (st != CodecStatus::Ok) return st;
      }
      row = tileRow_.data();
    } else {
      const CodecStatus st = ChunkRow(y / rps_, 0, y % rps_, rowBytes_, raw_.data());
      if (st != CodecStatus::Ok) return st;
      row = raw_.data();
    }
    Convert(row, dst);
    return CodecStatus::Ok;
  }

 private:
  // Row `inChunk` of strip or tile `index` (n bytes) into out. Compressed
  // chunks are decoded from their start, or on from the row last decoded.
  // Tiles of one tile row are decoded side by side: each keeps its own state
  // in state_[tx].
  CodecStatus ChunkRow(uint32_t index, uint32_t tx, uint32_t inChunk, uint64_t n, uint8_t* out) {
    const uint32_t off = offsets_.Get(t_, index), len = counts_.Get(t_, index);
    const uint8_t* chunk = t_.r_.at(off, len);
    if (!chunk) return CodecStatus::Truncated;
    if (compression_ == 1) {
      if (uint64_t(inChunk + 1) * n > len) return CodecStatus::Truncated;
      memcpy(out, chunk + uint64_t(inChunk) * n, size_t(n));
      return CodecStatus::Ok;
    }
    State& s = state_[tx];
    if (!s.open || s.index != index) {
      s.open = true;
      s.index = index;
      s.next = 0;
      if (compression_ == 5) s.lzw.Start(chunk, len);
      else s.packbits.Start(chunk, len);
    }
    if (inChunk < s.next) return CodecStatus::Malformed;
    const size_t skip = size_t(inChunk - s.next) * size_t(n);
    const bool ok = compression_ == 5 ? (s.lzw.Skip(skip) && s.lzw.Fill(out, size_t(n)))
                                      : (s.packbits.Skip(skip) && s.packbits.Fill(out, size_t(n)));
    if (!ok) return CodecStatus::Truncated;
    s.next = inChunk + 1;
    if (predictor_) Undifference(out, size_t(n));
    return CodecStatus::Ok;
  }

  // Horizontal differencing undone: each sample plus the same sample of the
  // pixel before it (three running sums for RGB).
  void Undifference(uint8_t* p, size_t n) const {
    size_t i = spp_;
    if (spp_ == 3 && n >= 3) {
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
    for (; i < n; ++i) p[i] = uint8_t(p[i] + p[i - spp_]);
  }

  void Convert(const uint8_t* s, uint8_t* d) const {
    const unsigned w = unsigned(width);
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

  struct State {
    bool open = false;
    uint32_t index = 0, next = 0;
    TiffLzw lzw;
    PackBits packbits;
  };

  Tiff t_;
  uint32_t compression_ = 1, spp_ = 1, bps_ = 1, rps_ = 0, tileW_ = 0, tileH_ = 0, across_ = 0, chunkRows_ = 0;
  bool predictor_ = false;
  uint64_t rowBytes_ = 0, tileRowBytes_ = 0;
  Field offsets_, counts_;
  std::vector<std::array<uint8_t, 3>> palette_;
  std::vector<uint8_t> raw_, tileRow_;
  std::vector<State> state_;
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
