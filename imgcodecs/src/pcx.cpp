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

// Where a stretch of 8 stream bytes holds run counts: per pattern of bytes
// with both top bits set (bit j for byte j) and whether the first byte is
// the value of a run counted before, the counts' bytes (0x3F in each), the
// literal bytes, and whether the last byte is a count whose value follows.
struct PcxChunk {
  uint64_t counts = 0;
  uint8_t literals = 0;
  uint8_t carry = 0;
};

constexpr std::array<PcxChunk, 512> MakePcxChunks() {
  std::array<PcxChunk, 512> table{};
  for (unsigned c = 0; c < 2; ++c)
    for (unsigned h = 0; h < 256; ++h) {
      PcxChunk e;
      bool start = c == 0;
      for (unsigned j = 0; j < 8; ++j) {
        if (!start) {
          start = true;  // a value byte: a token starts after it
        } else if (h >> j & 1) {
          e.counts |= uint64_t(0x3F) << (8 * j);
          start = false;
        } else {
          ++e.literals;
        }
      }
      e.carry = start ? 0 : 1;
      table[c * 256 + h] = e;
    }
  return table;
}
constexpr std::array<PcxChunk, 512> kPcxChunks = MakePcxChunks();

inline unsigned LowestByte(uint64_t v) {
#if defined(__GNUC__)
  return unsigned(__builtin_ctzll(v)) / 8;
#else
  unsigned k = 0;
  while (!(v & 0xFF)) v >>= 8, ++k;
  return k;
#endif
}

// Decodes the byte stream; runs may continue across scanlines and planes.
// Lines asked are decoded 8 bytes or one run at a time; lines dropped are
// only counted, 8 stream bytes a step.
class PcxStream {
 public:
  // Fill may store this many bytes past the n asked.
  static constexpr size_t kSlack = 64;

  PcxStream(ByteReader& r, bool rle) : r_(&r), rle_(rle) {}

  // n bytes into dst, which has room for kSlack bytes more.
  bool Fill(uint8_t* dst, size_t n) {
    if (!rle_) {
      const uint8_t* p = r_->take(n);
      if (!p) return false;
      memcpy(dst, p, n);
      return true;
    }
    size_t i = TakeRun(dst, n);
    const uint8_t* p = r_->here();
    const uint8_t* const end = p + r_->remaining();
    // While 9 bytes remain, a count met among 8 has its value beside it.
    while (i < n && end - p >= 9) {
      uint64_t x;
      memcpy(&x, p, 8);
      const uint64_t counts = x & (x << 1) & 0x8080808080808080ull;
      memcpy(dst + i, p, 8);
      const size_t lead = counts ? LowestByte(counts) : 8;  // literals before a count
      if (lead >= n - i) {
        p += n - i;
        i = n;
        break;
      }
      i += lead;
      p += lead;
      if (lead == 8) continue;
      const size_t k = p[0] & 0x3F;
      const uint8_t v = p[1];
      p += 2;
      memset(dst + i, v, 64);
      if (k > n - i) {
        runLeft_ = k - (n - i);
        runValue_ = v;
        i = n;
      } else {
        i += k;
      }
    }
    r_->skip(uint64_t(p - r_->here()));
    return i == n || Decode<true>(dst + i, n - i);
  }

  // Decodes n bytes and drops them.
  bool Skip(uint64_t n) {
    if (!rle_) return r_->skip(n);
    uint64_t i = TakeRun(nullptr, n);
    const uint8_t* p = r_->here();
    const uint8_t* const end = p + r_->remaining();
    unsigned carry = 0;  // the byte at p is the value of a run counted already
    while (end - p >= 9) {
      uint64_t x;
      memcpy(&x, p, 8);
      const uint64_t counts = x & (x << 1) & 0x8080808080808080ull;
      const PcxChunk& e = kPcxChunks[carry * 256 + unsigned((counts >> 7) * 0x0102040810204080ull >> 56)];
      // At most four counts of 63: their sum stays in the top byte.
      const uint64_t made = e.literals + ((x & e.counts) * 0x0101010101010101ull >> 56);
      if (made > n - i) break;
      i += made;
      p += 8;
      carry = e.carry;
    }
    if (carry) ++p;
    r_->skip(uint64_t(p - r_->here()));
    return i == n || Decode<false>(nullptr, n - i);
  }

 private:
  // What is left of a run, up to n bytes; returns the bytes given.
  size_t TakeRun(uint8_t* dst, uint64_t n) {
    const size_t k = runLeft_ < n ? runLeft_ : size_t(n);
    if (dst) memset(dst, runValue_, k);
    runLeft_ -= k;
    return k;
  }

  // One token at a time, to the end of the file.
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
    const uint8_t *r = line, *g = line + bytesPerLine, *b = line + 2 * bytesPerLine;
    if (channels == 3) {
      for (unsigned x = 0; x < width; ++x, d += 3) {
        d[0] = r[x];
        d[1] = g[x];
        d[2] = b[x];
      }
    } else {
      const uint8_t* a = line + 3 * bytesPerLine;
      for (unsigned x = 0; x < width; ++x, d += 4) {
        d[0] = r[x];
        d[1] = g[x];
        d[2] = b[x];
        d[3] = a[x];
      }
    }
  } else if (bits == 8 && t.grey) {
    memcpy(d, line, width);
  } else if (bits == 8) {
    for (unsigned x = 0; x < width; ++x, d += 3) {
      const auto& c = t.palette[line[x]];
      d[0] = c[0];
      d[1] = c[1];
      d[2] = c[2];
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

  std::vector<uint8_t> line(static_cast<size_t>(t.lineBytes()) + PcxStream::kSlack);
  PcxStream stream(r, t.rle);
  for (unsigned y = 0; y < t.height; ++y) {
    if (!stream.Fill(line.data(), size_t(t.lineBytes()))) return CodecStatus::Truncated;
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
    line_.resize(t_.lineBytes() + PcxStream::kSlack);
    return CodecStatus::Ok;
  }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (y >= t_.height || y < next_) return CodecStatus::Malformed;
    if (!stream_.Skip((y - next_) * t_.lineBytes())) return CodecStatus::Truncated;
    if (!stream_.Fill(line_.data(), size_t(t_.lineBytes()))) return CodecStatus::Truncated;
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
