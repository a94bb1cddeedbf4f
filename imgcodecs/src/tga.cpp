// TGA: colour-mapped (1, 9), true-colour (2, 10) and grey (3, 11) images,
// raw or run-length encoded, 8/15/16/24/32 bits, any origin corner.
#include <array>
#include <vector>

#include "bytereader.h"
#include "common.h"
#include "imgrows.h"

namespace imgcodecs {
namespace {

using Rgba = std::array<uint8_t, 4>;

// One stored pixel or colour-map entry (little-endian BGR order) as RGBA.
Rgba ColourFrom(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 2: {
      unsigned v = p[0] | (p[1] << 8);
      return {Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), 255};
    }
    case 3: return {p[2], p[1], p[0], 255};
    default: return {p[2], p[1], p[0], p[3]};
  }
}

// Bytes of a 15/16/24/32-bit entry, 0 for other sizes.
int EntryBytes(int bits) {
  switch (bits) {
    case 15: case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}

// What the header and colour map say, and where the pixels start.
struct TgaLayout {
  bool rle = false;
  int kind = 0;  // 1 colour-mapped, 2 true-colour, 3 grey
  unsigned width = 0, height = 0, mapFirst = 0;
  int depth = 0, pixelBytes = 0, channels = 3;
  bool topDown = false, rightToLeft = false;
  std::vector<Rgba> palette;
  size_t pixelsAt = 0;  // offset of the pixel data

  // One stored pixel into d (channels bytes).
  void Store(const uint8_t* p, uint8_t* d) const {
    if (kind == 3) {
      d[0] = p[0];
      if (channels == 4) { d[1] = d[2] = p[0]; d[3] = p[1]; }
      return;
    }
    Rgba c;
    if (kind == 1) {
      const unsigned entry = pixelBytes == 2 ? unsigned(p[0] | (p[1] << 8)) : p[0];
      // Entries outside the map show as black rather than failing the picture.
      c = (entry >= mapFirst && entry - mapFirst < palette.size()) ? palette[entry - mapFirst] : Rgba{0, 0, 0, 255};
    } else {
      c = ColourFrom(p, pixelBytes);
    }
    for (int i = 0; i < channels; ++i) d[i] = c[i];
  }
};

CodecStatus ParseTga(ByteReader& r, TgaLayout& t) {
  uint8_t idLength, mapType, type, mapBits, depth, descriptor;
  uint16_t mapFirst, mapLength, xOrigin, yOrigin, width, height;
  if (!(r.u8(idLength) && r.u8(mapType) && r.u8(type) && r.u16le(mapFirst) && r.u16le(mapLength) &&
        r.u8(mapBits) && r.u16le(xOrigin) && r.u16le(yOrigin) && r.u16le(width) && r.u16le(height) &&
        r.u8(depth) && r.u8(descriptor)))
    return CodecStatus::Truncated;

  const bool rle = type & 8;
  const int kind = type & ~8;  // 1 colour-mapped, 2 true-colour, 3 grey
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
    return type == 0 ? CodecStatus::Malformed : CodecStatus::Unsupported;
  if (mapType > 1 || (kind == 1 && mapType != 1)) return CodecStatus::Malformed;
  if (width == 0 || height == 0) return CodecStatus::Malformed;
  const int alphaBits = descriptor & 15;

  int pixelBytes = 0;
  int channels = 3;
  if (kind == 1) {
    if (depth != 8 && depth != 16) return CodecStatus::Unsupported;
    pixelBytes = depth / 8;
  } else if (kind == 2) {
    pixelBytes = EntryBytes(depth);
    if (!pixelBytes) return CodecStatus::Unsupported;
    if (depth == 32 && alphaBits > 0) channels = 4;
  } else {
    if (depth != 8 && depth != 16) return CodecStatus::Unsupported;
    pixelBytes = depth / 8;
    channels = depth == 16 ? 4 : 1;  // 16-bit grey carries alpha in its second byte
  }

  if (!r.skip(idLength)) return CodecStatus::Truncated;
  if (mapType == 1) {
    const int entryBytes = EntryBytes(mapBits);
    if (!entryBytes) return CodecStatus::Malformed;
    const uint8_t* map = r.take(uint64_t(mapLength) * entryBytes);
    if (!map) return CodecStatus::Truncated;
    if (kind == 1) {
      t.palette.resize(mapLength);
      for (unsigned i = 0; i < mapLength; ++i) t.palette[i] = ColourFrom(map + i * entryBytes, entryBytes);
      if (mapBits == 32 && alphaBits > 0) channels = 4;
    }
  }
  t.rle = rle;
  t.kind = kind;
  t.width = width;
  t.height = height;
  t.mapFirst = mapFirst;
  t.depth = depth;
  t.pixelBytes = pixelBytes;
  t.channels = channels;
  t.topDown = descriptor & 0x20;
  t.rightToLeft = descriptor & 0x10;
  t.pixelsAt = r.pos();

  const uint64_t pixelCount = uint64_t(width) * height;
  // Cheap plausibility before allocating: raw data must be all there, and a
  // run packet of 1 + pixelBytes bytes yields at most 128 pixels.
  if (!rle && r.remaining() < pixelCount * pixelBytes) return CodecStatus::Truncated;
  if (rle && uint64_t(r.remaining()) * 128 < pixelCount) return CodecStatus::Truncated;
  if (pixelCount > kMaxPixels) return CodecStatus::TooLarge;
  return CodecStatus::Ok;
}

CodecStatus Decode(const uint8_t* data, size_t size, Image& out) {
  ByteReader r(data, size);
  TgaLayout t;
  CodecStatus st = ParseTga(r, t);
  if (st != CodecStatus::Ok) return st;
  const unsigned width = t.width, height = t.height;
  const int channels = t.channels, pixelBytes = t.pixelBytes;
  const bool rle = t.rle;
  const uint64_t pixelCount = uint64_t(width) * height;
  st = AllocateImage(out, width, height, channels);
  if (st != CodecStatus::Ok) return st;
  out.fileBitCount = t.depth;

  const bool topDown = t.topDown;
  const bool rightToLeft = t.rightToLeft;
  uint8_t* pixels = out.pixels.data();

  auto store = [&](uint64_t index, const uint8_t* p) {
    const unsigned row = static_cast<unsigned>(index / width);
    const unsigned col = static_cast<unsigned>(index % width);
    const unsigned y = topDown ? row : height - 1 - row;
    const unsigned x = rightToLeft ? width - 1 - col : col;
    t.Store(p, pixels + (uint64_t(y) * width + x) * channels);
  };

  if (!rle) {
    const uint8_t* src = r.take(pixelCount * pixelBytes);
    for (uint64_t i = 0; i < pixelCount; ++i) store(i, src + i * pixelBytes);
    return CodecStatus::Ok;
  }
  // Packets may run across scanlines; a packet that overruns the picture is cut.
  uint64_t i = 0;
  while (i < pixelCount) {
    uint8_t header;
    if (!r.u8(header)) return CodecStatus::Truncated;
    uint64_t count = (header & 0x7f) + 1u;
    if (count > pixelCount - i) count = pixelCount - i;
    if (header & 0x80) {
      const uint8_t* p = r.take(pixelBytes);
      if (!p) return CodecStatus::Truncated;
      for (uint64_t k = 0; k < count; ++k) store(i++, p);
    } else {
      const uint8_t* p = r.take(count * pixelBytes);
      if (!p) return CodecStatus::Truncated;
      for (uint64_t k = 0; k < count; ++k) store(i++, p + k * pixelBytes);
    }
  }
  return CodecStatus::Ok;
}

// Rows in file order: raw rows are found by offset, run-length packets are
// decoded (and dropped for rows not asked) up to the row asked.
class TgaRows : public RowDecoder {
 public:
  TgaRows(const uint8_t* data, size_t size) : r_(data, size) {}

  CodecStatus Open() {
    CodecStatus st = ParseTga(r_, t_);
    if (st != CodecStatus::Ok) return st;
    width = int(t_.width);
    height = int(t_.height);
    channels = t_.channels;
    fileBitCount = t_.depth;
    bottomUp = !t_.topDown;
    return CodecStatus::Ok;
  }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (y >= t_.height) return CodecStatus::Malformed;
    const uint64_t row = t_.topDown ? y : t_.height - 1 - y;  // in file order
    if (row < next_) return CodecStatus::Malformed;
    const unsigned w = t_.width;
    const int pb = t_.pixelBytes, ch = t_.channels;
    auto put = [&](unsigned col, const uint8_t* p) {
      const unsigned x = t_.rightToLeft ? w - 1 - col : col;
      t_.Store(p, dst + uint64_t(x) * ch);
    };
    if (!t_.rle) {
      const uint8_t* src = r_.at(t_.pixelsAt + row * w * pb, uint64_t(w) * pb);
      if (!src) return CodecStatus::Truncated;
      for (unsigned col = 0; col < w; ++col) put(col, src + uint64_t(col) * pb);
      next_ = row + 1;
      return CodecStatus::Ok;
    }
    CodecStatus st = Skip((row - next_) * w);
    if (st != CodecStatus::Ok) return st;
    for (unsigned col = 0; col < w;) {
      if (left_ == 0 && (st = Packet()) != CodecStatus::Ok) return st;
      const uint64_t n = left_ < w - col ? left_ : w - col;
      for (uint64_t k = 0; k < n; ++k, ++col) {
        put(col, packet_);
        if (!run_) packet_ += pb;
      }
      left_ -= n;
    }
    next_ = row + 1;
    return CodecStatus::Ok;
  }

  CodecStatus Finish() override {
    if (!t_.rle || next_ >= t_.height) return CodecStatus::Ok;
    const CodecStatus st = Skip((t_.height - next_) * uint64_t(t_.width));
    next_ = t_.height;
    return st;
  }

 private:
  // The next packet's header and bytes; a packet that overruns the picture
  // is cut.
  CodecStatus Packet() {
    uint8_t header;
    if (!r_.u8(header)) return CodecStatus::Truncated;
    left_ = (header & 0x7f) + 1u;
    run_ = header & 0x80;
    const uint64_t remaining = uint64_t(t_.width) * t_.height - done_;
    if (left_ > remaining) left_ = remaining;
    packet_ = r_.take(run_ ? t_.pixelBytes : left_ * t_.pixelBytes);
    if (!packet_) return CodecStatus::Truncated;
    done_ += left_;
    return CodecStatus::Ok;
  }

  CodecStatus Skip(uint64_t pixels) {
    while (pixels > 0) {
      if (left_ == 0) {
        const CodecStatus st = Packet();
        if (st != CodecStatus::Ok) return st;
      }
      const uint64_t n = left_ < pixels ? left_ : pixels;
      if (!run_) packet_ += n * t_.pixelBytes;
      left_ -= n;
      pixels -= n;
    }
    return CodecStatus::Ok;
  }

  ByteReader r_;
  TgaLayout t_;
  uint64_t next_ = 0;        // the next row in file order
  uint64_t left_ = 0;        // pixels left in the current packet
  uint64_t done_ = 0;        // pixels of the picture in packets read so far
  bool run_ = false;
  const uint8_t* packet_ = nullptr;  // the run's pixel, or the next literal pixel
};

}  // namespace

CodecStatus OpenTgaRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out) {
  return RunOpen(out, [&] {
    auto d = std::make_unique<TgaRows>(data, size);
    const CodecStatus st = d->Open();
    if (st == CodecStatus::Ok) out = std::move(d);
    return st;
  });
}

CodecStatus DecodeTga(const uint8_t* data, size_t size, Image& out, const DecodeHint*) {
  return RunDecoder(out, [&] { return Decode(data, size, out); });
}

}  // namespace imgcodecs
