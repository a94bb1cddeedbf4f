// SGI: 1 to 4 channels (grey, grey+alpha, RGB, RGBA; further channels are
// ignored), 8 or 16 bits per channel (16 reduced to its high byte), verbatim
// or run-length encoded with per-row offset tables. Rows are stored bottom-up.
#include <vector>

#include "bytereader.h"
#include "common.h"
#include "imgrows.h"

namespace imgcodecs {
namespace {

// One RLE row of 1- or 2-byte elements from src into row (high bytes only).
// Runs that overrun the row are cut; a short row leaves zeros.
void DecodeRleRow(const uint8_t* src, size_t n, int bpc, uint8_t* row, unsigned width) {
  size_t i = 0;
  unsigned x = 0;
  auto element = [&](size_t at) { return src[at]; };  // high byte of a big-endian element
  while (x < width && i + bpc <= n) {
    const unsigned c = bpc == 2 ? src[i + 1] : src[i];
    i += bpc;
    unsigned count = c & 0x7f;
    if (count == 0) break;
    if (count > width - x) count = width - x;
    if (c & 0x80) {
      for (unsigned k = 0; k < count && i + bpc <= n; ++k, i += bpc) row[x++] = element(i);
    } else {
      if (i + bpc > n) break;
      const uint8_t v = element(i);
      i += bpc;
      for (unsigned k = 0; k < count; ++k) row[x++] = v;
    }
  }
}

struct SgiLayout {
  unsigned width = 0, height = 0, depth = 0, used = 0;
  int bpc = 1, storage = 0, channels = 0;
  const uint8_t* starts = nullptr;   // RLE offset and length tables
  const uint8_t* lengths = nullptr;
};

CodecStatus ParseSgi(ByteReader& r, SgiLayout& t) {
  const uint8_t* h = r.take(512);
  if (!h) return CodecStatus::Truncated;
  if (LoadU16be(h) != 474) return CodecStatus::Malformed;
  const int storage = h[2], bpc = h[3];
  const unsigned dimension = LoadU16be(h + 4);
  unsigned width = LoadU16be(h + 6), height = LoadU16be(h + 8), depth = LoadU16be(h + 10);
  const uint32_t colormap = LoadU32be(h + 104);
  if (storage > 1 || (bpc != 1 && bpc != 2) || dimension < 1 || dimension > 3) return CodecStatus::Malformed;
  if (colormap != 0) return CodecStatus::Unsupported;  // dithered, screen and colour-map files
  if (dimension < 2) height = 1;
  if (dimension < 3) depth = 1;
  if (width == 0 || height == 0 || depth == 0) return CodecStatus::Malformed;

  const unsigned used = depth > 4 ? 4 : depth;
  const uint64_t rowBytes = uint64_t(width) * bpc;
  const uint64_t tableEntries = uint64_t(height) * depth;
  if (storage == 0) {
    if (r.remaining() < rowBytes * tableEntries) return CodecStatus::Truncated;
  } else if (r.remaining() < tableEntries * 8) {
    return CodecStatus::Truncated;
  }
  if (uint64_t(width) * height > kMaxPixels) return CodecStatus::TooLarge;
  t.width = width;
  t.height = height;
  t.depth = depth;
  t.used = used;
  t.bpc = bpc;
  t.storage = storage;
  t.channels = used == 1 ? 1 : (used == 3 ? 3 : 4);
  t.starts = storage ? r.at(512, tableEntries * 4) : nullptr;
  t.lengths = storage ? r.at(512 + tableEntries * 4, tableEntries * 4) : nullptr;
  return CodecStatus::Ok;
}

// Row y (file order, bottom-up) of channel z into row, high bytes only.
bool SgiRow(const ByteReader& r, const SgiLayout& t, unsigned z, unsigned y, uint8_t* row) {
  const uint64_t entry = uint64_t(z) * t.height + y;
  const unsigned width = t.width;
  if (t.storage == 0) {
    const uint64_t rowBytes = uint64_t(width) * t.bpc;
    const uint8_t* src = r.at(512 + entry * rowBytes, rowBytes);
    if (!src) return false;
    for (unsigned x = 0; x < width; ++x) row[x] = src[uint64_t(x) * t.bpc];
    return true;
  }
  const uint32_t start = LoadU32be(t.starts + entry * 4), length = LoadU32be(t.lengths + entry * 4);
  const uint8_t* src = r.at(start, length);
  if (!src) return false;
  for (unsigned x = 0; x < width; ++x) row[x] = 0;
  DecodeRleRow(src, length, t.bpc, row, width);
  return true;
}

// One channel's row into the picture row d.
void SgiInterleave(const SgiLayout& t, unsigned z, const uint8_t* row, uint8_t* d) {
  const int channels = t.channels;
  for (unsigned x = 0; x < t.width; ++x, d += channels) {
    if (t.used == 2) {
      // Grey with alpha becomes RGBA.
      if (z == 0) d[0] = d[1] = d[2] = row[x];
      else d[3] = row[x];
    } else {
      d[z] = row[x];
    }
  }
}

CodecStatus Decode(const uint8_t* data, size_t size, Image& out) {
  ByteReader r(data, size);
  SgiLayout t;
  CodecStatus st = ParseSgi(r, t);
  if (st != CodecStatus::Ok) return st;
  const unsigned width = t.width, height = t.height, used = t.used;
  const int channels = t.channels;
  st = AllocateImage(out, width, height, channels);
  if (st != CodecStatus::Ok) return st;
  out.fileBitCount = static_cast<int>(t.depth * t.bpc * 8);

  std::vector<uint8_t> row(width);
  for (unsigned z = 0; z < used; ++z) {
    for (unsigned y = 0; y < height; ++y) {
      if (!SgiRow(r, t, z, y, row.data())) return CodecStatus::Truncated;
      SgiInterleave(t, z, row.data(), out.pixels.data() + uint64_t(height - 1 - y) * width * channels);
    }
  }
  return CodecStatus::Ok;
}

// Every row is found through its offset (or its offset table entry), so
// only the rows asked are read. The tables are checked whole at opening, as
// the whole-picture decoder checks each row.
class SgiRows : public RowDecoder {
 public:
  SgiRows(const uint8_t* data, size_t size) : r_(data, size) {}

  CodecStatus Open() {
    CodecStatus st = ParseSgi(r_, t_);
    if (st != CodecStatus::Ok) return st;
    if (t_.storage)
      for (uint64_t e = 0; e < uint64_t(t_.height) * t_.used; ++e)
        if (!r_.at(LoadU32be(t_.starts + e * 4), LoadU32be(t_.lengths + e * 4))) return CodecStatus::Truncated;
    width = int(t_.width);
    height = int(t_.height);
    channels = t_.channels;
    fileBitCount = static_cast<int>(t_.depth * t_.bpc * 8);
    bottomUp = true;
    row_.resize(t_.width);
    return CodecStatus::Ok;
  }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (y >= t_.height || y >= last_) return CodecStatus::Malformed;
    last_ = y;
    for (unsigned z = 0; z < t_.used; ++z) {
      if (!SgiRow(r_, t_, z, t_.height - 1 - y, row_.data())) return CodecStatus::Truncated;
      SgiInterleave(t_, z, row_.data(), dst);
    }
    return CodecStatus::Ok;
  }

 private:
  ByteReader r_;
  SgiLayout t_;
  std::vector<uint8_t> row_;
  uint32_t last_ = UINT32_MAX;
};

}  // namespace

CodecStatus OpenSgiRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out) {
  return RunOpen(out, [&] {
    auto d = std::make_unique<SgiRows>(data, size);
    const CodecStatus st = d->Open();
    if (st == CodecStatus::Ok) out = std::move(d);
    return st;
  });
}

CodecStatus DecodeSgi(const uint8_t* data, size_t size, Image& out, const DecodeHint*) {
  return RunDecoder(out, [&] { return Decode(data, size, out); });
}

}  // namespace imgcodecs
