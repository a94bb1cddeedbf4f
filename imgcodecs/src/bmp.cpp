// BMP: 1/4/8-bit paletted, 16/24/32-bit direct colour with the default or
// bit-field masks, bottom-up or top-down, and 4/8-bit run-length pictures.
// Uncompressed rows are found by offset, so only the rows asked are read;
// run-length rows are decoded one after the other from the bottom, the rows
// not asked dropped. Pixels a run-length picture skips show palette entry 0.
// 32-bit pictures carry alpha only when a header of 56 bytes or more gives an
// alpha mask.
#include <algorithm>
#include <array>
#include <vector>

#include "bytereader.h"
#include "common.h"
#include "imgrows.h"

namespace imgcodecs {
namespace {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A bit-field channel: mask position and width, scaled to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  void Set(uint32_t m) {
    mask = m;
    shift = bits = 0;
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  uint8_t Get(uint32_t v) const {
    if (!bits) return 0;
    const uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return uint8_t(x >> (bits - 8));
    // Repeat the bits to fill 8 (31 -> 255).
    uint32_t out = 0;
    for (int have = 0; have < 8; have += bits) out = (out << bits) | x;
    return uint8_t(out >> ((8 + bits - 1) / bits * bits - 8));
  }
};

class BmpRows : public RowDecoder {
 public:
  BmpRows(const uint8_t* data, size_t size) : r_(data, size) {}

  CodecStatus Open() {
    const uint8_t* f = r_.take(14);
    if (!f) return CodecStatus::Truncated;
    if (f[0] != 'B' || f[1] != 'M') return CodecStatus::Malformed;
    const uint32_t offBits = Le32(f + 10);
    const uint8_t* hs = r_.take(4);
    if (!hs) return CodecStatus::Truncated;
    const uint32_t headerSize = Le32(hs);
    if (headerSize != 12 && headerSize < 16) return CodecStatus::Malformed;
    const uint8_t* h = r_.at(14, headerSize);
    if (!h) return CodecStatus::Truncated;
    int64_t w, hgt;
    unsigned planes, bits;
    uint32_t compression = 0, clrUsed = 0;
    if (headerSize == 12) {  // OS/2 core header
      w = Le16(h + 4);
      hgt = Le16(h + 6);
      planes = Le16(h + 8);
      bits = Le16(h + 10);
    } else {
      if (headerSize < 40 && headerSize != 16 && headerSize != 64) return CodecStatus::Malformed;
      w = int32_t(Le32(h + 4));
      hgt = int32_t(Le32(h + 8));
      planes = Le16(h + 12);
      bits = Le16(h + 14);
      if (headerSize >= 20) compression = Le32(h + 16);
      if (headerSize >= 36) clrUsed = Le32(h + 32);
      if (headerSize == 64 && compression != 0) return CodecStatus::Unsupported;  // OS/2 2.x codes
    }
    if (planes != 1) return CodecStatus::Malformed;
    if (w <= 0 || hgt == 0 || hgt == INT32_MIN) return CodecStatus::Malformed;
    bottomUp = hgt > 0;
    const uint64_t ah = uint64_t(hgt > 0 ? hgt : -hgt);
    if (uint64_t(w) > kMaxPixels || ah > kMaxPixels || uint64_t(w) * ah > kMaxPixels) return CodecStatus::TooLarge;
    width = int(w);
    height = int(ah);
    bits_ = bits;
    fileBitCount = int(bits);
    channels = 3;

    uint64_t masksAt = 14 + uint64_t(headerSize);
    if (compression == 3 || compression == 6) {  // bit fields
      if (bits != 16 && bits != 32) return CodecStatus::Malformed;
      uint32_t m[4] = {0, 0, 0, 0};
      const int n = compression == 6 ? 4 : 3;
      if (headerSize >= 52) {
        for (int i = 0; i < 3; ++i) m[i] = Le32(h + 40 + 4 * i);
        if (headerSize >= 56) m[3] = Le32(h + 52);
      } else {
        const uint8_t* p = r_.at(masksAt, uint64_t(n) * 4);
        if (!p) return CodecStatus::Truncated;
        for (int i = 0; i < n; ++i) m[i] = Le32(p + 4 * i);
        masksAt += uint64_t(n) * 4;
      }
      red_.Set(m[0]);
      green_.Set(m[1]);
      blue_.Set(m[2]);
      alpha_.Set(m[3]);
      fields_ = true;
    } else if (compression == 1 || compression == 2) {
      if (bits != (compression == 1 ? 8u : 4u) || hgt < 0) return CodecStatus::Malformed;
      rle_ = true;
    } else if (compression != 0) {
      return CodecStatus::Unsupported;  // JPEG, PNG, OS/2 Huffman
    } else if (bits == 16) {
      red_.Set(0x7C00);
      green_.Set(0x03E0);
      blue_.Set(0x001F);
      fields_ = true;
    } else if (bits == 32) {
      red_.Set(0xFF0000);
      green_.Set(0xFF00);
      blue_.Set(0xFF);
      fields_ = true;
    } else if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
      return CodecStatus::Malformed;
    }
    if (fields_ && alpha_.mask && headerSize >= 56) channels = 4;

    // Where the headers' own sizes put the pixels: after the masks and the
    // colour table. Some writers give a bfOffBits short of that, inside the
    // table; when every row fits there, the pixels are taken from there.
    const unsigned entries = headerSize == 12 ? 3 : 4;
    const uint64_t tableEntries = clrUsed ? clrUsed : bits <= 8 ? (1u << bits) : 0;
    uint64_t pixelsAt = offBits;
    if (tableEntries <= 256) {
      const uint64_t expected = masksAt + tableEntries * entries;
      const uint64_t rows = compression == 1 || compression == 2
                                ? (headerSize >= 24 ? Le32(h + 20) : 0)
                                : (uint64_t(width) * bits + 31) / 32 * 4 * ah;
      if (offBits < expected && rows > 0 && r_.at(expected, rows)) pixelsAt = expected;
    }

    if (bits <= 8) {
      uint64_t count = tableEntries;
      if (count > 256) count = 256;
      // The table lies between the headers and the pixels.
      const uint64_t room = pixelsAt > masksAt ? (pixelsAt - masksAt) / entries : 0;
      if (count > room) count = room;
      const uint8_t* p = r_.at(masksAt, count * entries);
      if (!p) return CodecStatus::Truncated;
      palette_.assign(256, {0, 0, 0});
      for (uint64_t i = 0; i < count; ++i)
        palette_[i] = {p[i * entries + 2], p[i * entries + 1], p[i * entries]};
    }
    stride_ = (uint64_t(width) * bits + 31) / 32 * 4;
    pixelsAt_ = pixelsAt;
    if (rle_) {
      if (!r_.seek(pixelsAt_)) return CodecStatus::Truncated;
      indexes_.assign(size_t(width), 0);
      return CodecStatus::Ok;
    }
    // Every row must be there; the last row needs only its pixels.
    const uint64_t lastRow = (uint64_t(width) * bits + 7) / 8;
    if (!r_.at(pixelsAt_, stride_ * (ah - 1) + lastRow)) return CodecStatus::Truncated;
    return CodecStatus::Ok;
  }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (y >= uint32_t(height)) return CodecStatus::Malformed;
    if (started_ && (bottomUp ? y >= last_ : y <= last_)) return CodecStatus::Malformed;
    started_ = true;
    last_ = y;
    const uint64_t fileRow = bottomUp ? uint64_t(height) - 1 - y : y;
    if (rle_) {
      for (; rleRow_ <= fileRow; ++rleRow_) {
        const CodecStatus st = RleRow();
        if (st != CodecStatus::Ok) return st;
      }
      for (int x = 0; x < width; ++x, dst += 3) {
        const auto& c = palette_[indexes_[size_t(x)]];
        dst[0] = c[0];
        dst[1] = c[1];
        dst[2] = c[2];
      }
      return CodecStatus::Ok;
    }
    const uint8_t* s = r_.at(pixelsAt_ + fileRow * stride_, (uint64_t(width) * bits_ + 7) / 8);
    if (!s) return CodecStatus::Truncated;
    const unsigned w = unsigned(width);
    if (bits_ <= 8) {
      const unsigned perByte = 8 / bits_, mask = (1u << bits_) - 1;
      for (unsigned x = 0; x < w; ++x, dst += 3) {
        const unsigned shift = 8 - bits_ * (x % perByte + 1);
        const auto& c = palette_[(s[x / perByte] >> shift) & mask];
        dst[0] = c[0];
        dst[1] = c[1];
        dst[2] = c[2];
      }
    } else if (bits_ == 24) {
      for (unsigned x = 0; x < w; ++x, s += 3, dst += 3) {
        dst[0] = s[2];
        dst[1] = s[1];
        dst[2] = s[0];
      }
    } else {
      const unsigned bytes = bits_ / 8;
      for (unsigned x = 0; x < w; ++x, s += bytes, dst += channels) {
        const uint32_t v = bytes == 2 ? Le16(s) : Le32(s);
        dst[0] = red_.Get(v);
        dst[1] = green_.Get(v);
        dst[2] = blue_.Get(v);
        if (channels == 4) dst[3] = alpha_.Get(v);
      }
    }
    return CodecStatus::Ok;
  }

  CodecStatus Finish() override {
    for (; rle_ && rleRow_ < uint64_t(height); ++rleRow_) {
      const CodecStatus st = RleRow();
      if (st != CodecStatus::Ok) return st;
    }
    return CodecStatus::Ok;
  }

 private:
  // Decodes the next stored row's palette indexes into indexes_. A delta
  // reaching into later rows leaves them to be skipped there; the end of the
  // picture leaves every later row at index 0.
  CodecStatus RleRow() {
    std::fill(indexes_.begin(), indexes_.end(), uint8_t(0));
    if (skipRows_ > 0) {
      --skipRows_;
      if (skipRows_ > 0 || ended_) return CodecStatus::Ok;
    } else {
      skipX_ = 0;
    }
    if (ended_) return CodecStatus::Ok;
    const unsigned w = unsigned(width);
    unsigned x = skipX_;
    skipX_ = 0;
    const bool four = bits_ == 4;
    auto put = [&](uint8_t v, unsigned k) {
      if (x < w) indexes_[x] = four ? uint8_t(k & 1 ? v & 15 : v >> 4) : v;
      ++x;
    };
    for (;;) {
      uint8_t a, b;
      if (!r_.u8(a) || !r_.u8(b)) return CodecStatus::Truncated;
      if (a > 0) {
        for (unsigned k = 0; k < a; ++k) put(b, k);
        continue;
      }
      if (b == 0) return CodecStatus::Ok;  // end of line
      if (b == 1) {                        // end of picture
        ended_ = true;
        return CodecStatus::Ok;
      }
      if (b == 2) {  // delta: right dx, up dy rows
        uint8_t dx, dy;
        if (!r_.u8(dx) || !r_.u8(dy)) return CodecStatus::Truncated;
        if (dy > 0) {
          skipRows_ = dy;
          skipX_ = x + dx;
          return CodecStatus::Ok;
        }
        x += dx;
        continue;
      }
      // Literal run of b pixels, padded to an even number of bytes.
      const unsigned bytes = four ? (b + 1u) / 2 : b;
      const uint8_t* p = r_.take(bytes + (bytes & 1));
      if (!p) return CodecStatus::Truncated;
      for (unsigned k = 0; k < b; ++k) put(four ? p[k / 2] : p[k], k);
    }
  }

  ByteReader r_;
  bool rle_ = false, ended_ = false;
  unsigned skipRows_ = 0, skipX_ = 0;
  uint64_t rleRow_ = 0;
  std::vector<uint8_t> indexes_;
  unsigned bits_ = 0;
  bool fields_ = false;
  Field red_, green_, blue_, alpha_;
  std::vector<std::array<uint8_t, 3>> palette_;
  uint64_t stride_ = 0, pixelsAt_ = 0;
  bool started_ = false;
  uint32_t last_ = 0;
};

}  // namespace

CodecStatus OpenBmpRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out) {
  return RunOpen(out, [&] {
    auto d = std::make_unique<BmpRows>(data, size);
    const CodecStatus st = d->Open();
    if (st == CodecStatus::Ok) out = std::move(d);
    return st;
  });
}

}  // namespace imgcodecs
