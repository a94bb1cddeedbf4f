// PCX: 1-bit mono, 2/4-bit and 4-plane 16-colour pictures with the header
// palette, 8-bit with the 256-colour palette at the end of the file (grey when
// it is missing), and 24/32-bit pictures stored as 3 or 4 planes per line.
#include <string.h>

#include <array>
#include <vector>

#include "bytereader.h"
#include "common.h"
#include "imgrows.h"

namespace imgcodecs {
namespace {

// Decodes the byte stream; runs may continue across scanlines and planes.
class PcxStream {
 public:
  PcxStream(ByteReader& r, bool rle) : r_(&r), rle_(rle) {}

  bool Fill(uint8_t* dst, size_t n) {
    if (!rle_) {
      const uint8_t* p = r_->take(n);
      if (!p) return false;
      for (size_t i = 0; i < n; ++i) dst[i] = p[i];
      return true;
    }
    return Decode<true>(dst, n);
  }
  // Decodes n bytes and drops them.
  bool Skip(uint64_t n) { return rle_ ? Decode<false>(nullptr, n) : r_->skip(n); }

 private:
  template <bool kStore>
  bool Decode(uint8_t* dst, uint64_t n) {
    const uint8_t* p = r_->here();
    const uint8_t* const end = p + r_->remaining();
    uint64_t i = 0;
    bool ok = true;
    while (i < n) {
      if (runLeft_ > 0) {
        const uint64_t k = runLeft_ < n - i ? runLeft_ : n - i;
        if (kStore) memset(dst + i, runValue_, size_t(k));
        i += k;
        runLeft_ -= k;
        continue;
      }
      // Eight literal bytes at once: none has both top bits set.
      while (n - i >= 8 && end - p >= 8) {
        uint64_t x;
        memcpy(&x, p, 8);
        if (x & (x << 1) & 0x8080808080808080ull) break;
        if (kStore) memcpy(dst + i, p, 8);
        p += 8;
        i += 8;
      }
      if (i == n) break;
      if (p == end) {
        ok = false;
        break;
      }
      const uint8_t c = *p++;
      if ((c & 0xC0) == 0xC0) {
        if (p == end) {
          ok = false;
          break;
        }
        runValue_ = *p++;
        runLeft_ = c & 0x3F;  // a zero count yields nothing
      } else {
        if (kStore) dst[i] = c;
        ++i;
      }
    }
    r_->skip(uint64_t(p - r_->here()));
    return ok;
  }

  ByteReader* r_;
  bool rle_;
  size_t runLeft_ = 0;
  uint8_t runValue_ = 0;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct PcxLayout {
  bool rle = false, grey = false, trueColour = false;
  int bits = 0, planes = 0, channels = 0;
  unsigned bytesPerLine = 0, width = 0, height = 0;
  std::vector<std::array<uint8_t, 3>> palette;
  uint64_t lineBytes() const { return uint64_t(bytesPerLine) * planes; }
};

CodecStatus ParsePcx(ByteReader& r, size_t size, PcxLayout& t) {
  const uint8_t* h = r.take(128);
  if (!h) return CodecStatus::Truncated;
  if (h[0] != 0x0A || h[2] > 1) return CodecStatus::Malformed;
  const bool rle = h[2] == 1;
  const int bits = h[3];
  const int xMin = Le16(h + 4), yMin = Le16(h + 6), xMax = Le16(h + 8), yMax = Le16(h + 10);
  const int planes = h[65];
  const unsigned bytesPerLine = Le16(h + 66);
  if (xMax < xMin || yMax < yMin) return CodecStatus::Malformed;
  const unsigned width = xMax - xMin + 1u, height = yMax - yMin + 1u;
  if (planes < 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8)) return CodecStatus::Unsupported;
  if (uint64_t(bytesPerLine) * 8 < uint64_t(width) * bits) return CodecStatus::Malformed;

  const bool paletted = planes == 1 || (bits * planes <= 4);
  const bool trueColour = bits == 8 && (planes == 3 || planes == 4);
  if (!paletted && !trueColour) return CodecStatus::Unsupported;

  // The colour table: 16 entries in the header, or 256 after a 0x0C marker
  // at the end for 8-bit pictures.
  auto& palette = t.palette;
  bool grey = false;
  if (paletted) {
    if (bits == 8) {
      const uint8_t* tail = size >= 128 + 769 ? r.at(size - 769, 769) : nullptr;
      if (tail && tail[0] == 0x0C) {
        palette.resize(256);
        for (int i = 0; i < 256; ++i) palette[i] = {tail[1 + 3 * i], tail[2 + 3 * i], tail[3 + 3 * i]};
      } else {
        grey = true;
      }
    } else {
      palette.resize(16);
      for (int i = 0; i < 16; ++i) palette[i] = {h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]};
      // Mono pictures often leave the header palette blank: black and white.
      if (bits * planes == 1 && palette[0] == palette[1]) {
        palette[0] = {0, 0, 0};
        palette[1] = {255, 255, 255};
      }
    }
  }

  const uint64_t lineBytes = uint64_t(bytesPerLine) * planes;
  const uint64_t total = lineBytes * height;
  // A 2-byte run yields at most 63 bytes; refuse early what cannot be there.
  if (!rle && r.remaining() < total) return CodecStatus::Truncated;
  if (rle && uint64_t(r.remaining()) * 32 < total) return CodecStatus::Truncated;
  const int channels = grey ? 1 : (trueColour && planes == 4 ? 4 : 3);
  if (uint64_t(width) * height > kMaxPixels) return CodecStatus::TooLarge;
  t.rle = rle;
  t.grey = grey;
  t.trueColour = trueColour;
  t.bits = bits;
  t.planes = planes;
  t.bytesPerLine = bytesPerLine;
  t.width = width;
  t.height = height;
  t.channels = channels;
  return CodecStatus::Ok;
}

// One decoded line (all planes) to a picture row.
void PcxConvert(const PcxLayout& t, const uint8_t* line, uint8_t* d) {
  const unsigned width = t.width, bytesPerLine = t.bytesPerLine, bits = t.bits;
  const int channels = t.channels, planes = t.planes;
  const unsigned mask = (1u << bits) - 1;
  if (t.trueColour) {
    for (unsigned x = 0; x < width; ++x, d += channels)
      for (int c = 0; c < channels; ++c) d[c] = line[c * bytesPerLine + x];
  } else if (bits == 8) {
    for (unsigned x = 0; x < width; ++x) {
      if (t.grey) {
        d[x] = line[x];
      } else {
        const auto& c = t.palette[line[x]];
        d[3 * x] = c[0]; d[3 * x + 1] = c[1]; d[3 * x + 2] = c[2];
      }
    }
  } else {
    for (unsigned x = 0; x < width; ++x, d += 3) {
      const unsigned bit = x * bits;
      const unsigned shift = 8 - bits - (bit & 7);
      unsigned index = 0;
      for (int p = 0; p < planes; ++p)
        index |= ((line[p * bytesPerLine + bit / 8] >> shift) & mask) << (p * bits);
      const auto& c = t.palette[index & 15];
      d[0] = c[0]; d[1] = c[1]; d[2] = c[2];
    }
  }
}


CodecStatus Decode(const uint8_t* data, size_t size, Image& out) {
  ByteReader r(data, size);
  PcxLayout t;
  CodecStatus st = ParsePcx(r, size, t);
  if (st != CodecStatus::Ok) return st;
  st = AllocateImage(out, t.width, t.height, t.channels);
  if (st != CodecStatus::Ok) return st;
  out.fileBitCount = t.bits * t.planes;

  std::vector<uint8_t> line(static_cast<size_t>(t.lineBytes()));
  PcxStream stream(r, t.rle);
  for (unsigned y = 0; y < t.height; ++y) {
    if (!stream.Fill(line.data(), line.size())) return CodecStatus::Truncated;
    PcxConvert(t, line.data(), out.pixels.data() + uint64_t(y) * t.width * t.channels);
  }
  return CodecStatus::Ok;
}

// Run-length lines are decoded one after the other (runs may cross lines),
// the lines not asked dropped; raw lines are found by offset.
class PcxRows : public RowDecoder {
 public:
  PcxRows(const uint8_t* data, size_t size) : r_(data, size), size_(size), stream_(r_, false) {}

  CodecStatus Open() {
    CodecStatus st = ParsePcx(r_, size_, t_);
    if (st != CodecStatus::Ok) return st;
    stream_ = PcxStream(r_, t_.rle);
    width = int(t_.width);
    height = int(t_.height);
    channels = t_.channels;
    fileBitCount = t_.bits * t_.planes;
    line_.resize(t_.lineBytes());
    return CodecStatus::Ok;
  }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (y >= t_.height || y < next_) return CodecStatus::Malformed;
    if (!stream_.Skip((y - next_) * t_.lineBytes())) return CodecStatus::Truncated;
    if (!stream_.Fill(line_.data(), line_.size())) return CodecStatus::Truncated;
    next_ = y + 1;
    PcxConvert(t_, line_.data(), dst);
    return CodecStatus::Ok;
  }

  CodecStatus Finish() override {
    if (!t_.rle || next_ >= t_.height) return CodecStatus::Ok;
    const uint64_t rest = (t_.height - next_) * t_.lineBytes();
    next_ = t_.height;
    return stream_.Skip(rest) ? CodecStatus::Ok : CodecStatus::Truncated;
  }

 private:
  ByteReader r_;
  size_t size_;
  PcxLayout t_;
  PcxStream stream_;
  std::vector<uint8_t> line_;
  uint32_t next_ = 0;
};

}  // namespace

CodecStatus OpenPcxRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out) {
  return RunOpen(out, [&] {
    auto d = std::make_unique<PcxRows>(data, size);
    const CodecStatus st = d->Open();
    if (st == CodecStatus::Ok) out = std::move(d);
    return st;
  });
}

CodecStatus DecodePcx(const uint8_t* data, size_t size, Image& out, const DecodeHint*) {
  return RunDecoder(out, [&] { return Decode(data, size, out); });
}

}  // namespace imgcodecs
