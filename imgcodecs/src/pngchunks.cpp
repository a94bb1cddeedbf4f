#include "pngchunks.h"

#include <string.h>

#include "crc32.h"

namespace imgcodecs {
namespace {

constexpr uint32_t Tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}
constexpr uint32_t kIHDR = Tag("IHDR"), kPLTE = Tag("PLTE"), kIDAT = Tag("IDAT"), kIEND = Tag("IEND"),
                   kTRNS = Tag("tRNS");

// Chunk lengths are 31-bit.
constexpr uint32_t kMaxLength = 0x7FFFFFFFu;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline bool Critical(uint32_t type) { return (type & 0x20000000u) == 0; }

struct Chunk {
  uint32_t type = 0;
  uint32_t length = 0;
  const uint8_t* data = nullptr;
  // Over the type and the data. Ancillary chunks other than tRNS are not
  // checked: one with a bad CRC is ignored, as they all are.
  bool CrcOk() const { return Crc32(0, data - 4, size_t(length) + 4) == LoadU32be(data + length); }
};

// The chunk at the cursor. Truncated when fewer than its 12 + length bytes
// remain (the cursor is then left where it was), Malformed for a length
// beyond 31 bits.
CodecStatus ReadChunk(ByteReader& r, Chunk& c) {
  const uint8_t* h = r.at(r.pos(), 8);
  if (!h) return CodecStatus::Truncated;
  c.length = LoadU32be(h);
  c.type = LoadU32be(h + 4);
  if (c.length > kMaxLength) return CodecStatus::Malformed;
  const uint8_t* all = r.at(r.pos(), uint64_t(c.length) + 12);
  if (!all) return CodecStatus::Truncated;
  c.data = all + 8;
  r.skip(uint64_t(c.length) + 12);
  return CodecStatus::Ok;
}

// Text, Exif and suggested-palette chunks over 64 MiB: refused, as libspng
// under the limits the loader set refused them (it keeps those chunks).
// Others of any size are skipped unread.
bool TooLong(const Chunk& c) {
  constexpr uint32_t kMaxKept = 64u << 20;
  return c.length > kMaxKept &&
         (c.type == Tag("tEXt") || c.type == Tag("iTXt") || c.type == Tag("eXIf") || c.type == Tag("sPLT"));
}

bool ValidHeader(const uint8_t* d, PngInfo& info) {
  info.width = LoadU32be(d);
  info.height = LoadU32be(d + 4);
  info.depth = d[8];
  info.colourType = d[9];
  const unsigned d8 = info.depth;
  bool depthOk = false;
  switch (info.colourType) {
    case 0: depthOk = d8 == 1 || d8 == 2 || d8 == 4 || d8 == 8 || d8 == 16; break;
    case 3: depthOk = d8 == 1 || d8 == 2 || d8 == 4 || d8 == 8; break;
    case 2: case 4: case 6: depthOk = d8 == 8 || d8 == 16; break;
    default: return false;
  }
  if (!depthOk || d[10] != 0 || d[11] != 0 || d[12] > 1) return false;
  info.interlaced = d[12] == 1;
  return info.width > 0 && info.height > 0 && info.width <= kMaxLength && info.height <= kMaxLength;
}

// A transparency chunk that fits the picture; others are ignored.
void ReadTransparency(const Chunk& c, PngInfo& info) {
  switch (info.colourType) {
    case 0:
      if (c.length != 2) return;
      info.key[0] = LoadU16be(c.data);
      break;
    case 2:
      if (c.length != 6) return;
      for (int i = 0; i < 3; ++i) info.key[i] = LoadU16be(c.data + 2 * i);
      break;
    case 3:
      if (c.length == 0 || c.length > info.paletteSize) return;
      for (uint32_t i = 0; i < c.length; ++i) info.palette[i][3] = c.data[i];
      break;
    default:
      return;
  }
  info.hasTrns = true;
}

}  // namespace

CodecStatus PngChunks::ReadHeader(PngInfo& info) {
  const uint8_t* sig = r_.take(8);
  if (!sig) return CodecStatus::Truncated;
  if (memcmp(sig, kSignature, 8) != 0) return CodecStatus::Malformed;
  Chunk c;
  CodecStatus st = ReadChunk(r_, c);
  if (st != CodecStatus::Ok) return st;
  if (c.type != kIHDR || c.length != 13 || !c.CrcOk() || !ValidHeader(c.data, info)) return CodecStatus::Malformed;
  if (uint64_t(info.width) * info.height > kMaxPixels) return CodecStatus::TooLarge;
  for (auto& e : info.palette) e = {0, 0, 0, 255};
  for (;;) {
    const size_t at = r_.pos();
    st = ReadChunk(r_, c);
    if (st != CodecStatus::Ok) return st;
    if (c.type == kIDAT) {
      r_.seek(at);  // handed out by Next
      break;
    }
    if (Critical(c.type)) {
      if (!c.CrcOk()) return CodecStatus::Malformed;
      if (c.type != kPLTE) return CodecStatus::Malformed;  // IHDR again, IEND before the picture, unknown
      // A palette is the picture's own for colour type 3, a suggestion for
      // RGB; grey pictures ignore it. A later palette replaces an earlier.
      if (info.colourType == 0 || info.colourType == 4) continue;
      const uint32_t n = c.length / 3;
      if (c.length % 3 != 0 || n == 0 || n > 256) return CodecStatus::Malformed;
      if (info.colourType != 3) continue;
      if (n > (1u << info.depth)) return CodecStatus::Malformed;
      info.paletteSize = n;
      for (uint32_t i = 0; i < 256; ++i)
        info.palette[i] = i < n ? std::array<uint8_t, 4>{c.data[3 * i], c.data[3 * i + 1], c.data[3 * i + 2], 255}
                                : std::array<uint8_t, 4>{0, 0, 0, 255};
      continue;
    }
    if (TooLong(c)) return CodecStatus::Malformed;
    // The first transparency chunk that fits counts (one before the palette
    // does not).
    if (c.type != kTRNS || info.hasTrns || !c.CrcOk()) continue;
    ReadTransparency(c, info);
  }
  if (info.colourType == 3 && info.paletteSize == 0) return CodecStatus::Malformed;
  return CodecStatus::Ok;
}

bool PngChunks::Next(const uint8_t** data, size_t* size) {
  while (!picturesEnd_ && damage_ == CodecStatus::Ok) {
    const size_t at = r_.pos();
    Chunk c;
    const uint8_t* h = r_.at(at, 8);
    if (!h || LoadU32be(h + 4) != kIDAT) {
      picturesEnd_ = true;  // the file ends, or the next chunk is no IDAT
      break;
    }
    const CodecStatus st = ReadChunk(r_, c);
    if (st != CodecStatus::Ok) {
      damage_ = st;
      break;
    }
    if (!c.CrcOk()) {
      damage_ = CodecStatus::Malformed;
      break;
    }
    if (c.length == 0) continue;
    *data = c.data;
    *size = c.length;
    return true;
  }
  return false;
}

CodecStatus PngChunks::Finish() {
  const uint8_t* p;
  size_t n;
  while (Next(&p, &n)) {
  }
  if (damage_ != CodecStatus::Ok) return damage_;
  for (;;) {
    if (r_.remaining() == 0) return CodecStatus::Ok;
    Chunk c;
    const CodecStatus st = ReadChunk(r_, c);
    // A file cut short after the picture data is let be, as one that
    // simply ends there.
    if (st == CodecStatus::Truncated) return CodecStatus::Ok;
    if (st != CodecStatus::Ok) return st;
    if (Critical(c.type)) {
      if (!c.CrcOk()) return CodecStatus::Malformed;
      if (c.type == kIEND) return c.length == 0 ? CodecStatus::Ok : CodecStatus::Malformed;
      if (c.type != kPLTE) return CodecStatus::Malformed;  // IDAT after other chunks, IHDR, unknown
      continue;
    }
    if (TooLong(c)) return CodecStatus::Malformed;
  }
}

}  // namespace imgcodecs
