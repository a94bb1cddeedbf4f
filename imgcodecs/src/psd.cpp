// PSD (version 1): the merged composite of the image data section, raw or
// PackBits, 1/8/16 bits per channel. Bitmap, grey, duotone and multichannel
// show as grey (grey keeps a second channel as alpha), indexed through its
// colour table, RGB with optional alpha, CMYK converted to RGB. The colour
// mode data, resources and layer sections are skipped by their lengths.
#include <algorithm>
#include <vector>

#include "bytereader.h"
#include "common.h"
#include "imgrows.h"

namespace imgcodecs {
namespace {

enum Mode { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMultichannel = 7, kDuotone = 8 };

// PackBits into dst[0..n); overruns are cut, short rows leave zeros.
void UnpackBits(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t n) {
  size_t i = 0, o = 0;
  while (o < n && i < srcLen) {
    const int c = static_cast<int8_t>(src[i++]);
    if (c >= 0) {
      size_t count = size_t(c) + 1;
      if (count > srcLen - i) count = srcLen - i;
      if (count > n - o) count = n - o;
      for (size_t k = 0; k < count; ++k) dst[o++] = src[i++];
    } else if (c != -128) {
      if (i >= srcLen) break;
      const uint8_t v = src[i++];
      size_t count = size_t(1 - c);
      if (count > n - o) count = n - o;
      for (size_t k = 0; k < count; ++k) dst[o++] = v;
    }
  }
}

bool SkipSection(ByteReader& r) {
  uint32_t length;
  return r.u32be(length) && r.skip(length);
}

struct PsdLayout {
  uint32_t width = 0, height = 0;
  unsigned depth = 0, mode = 0, use = 0, compression = 0;
  int channels = 0, fileBitCount = 0;
  uint64_t rowBytes = 0;
  const uint8_t* modeData = nullptr;
  const uint8_t* counts = nullptr;  // PackBits row lengths, all channels
  uint64_t pixelsAt = 0;            // the first channel's first row
};

CodecStatus ParsePsd(ByteReader& r, PsdLayout& t) {
  const uint8_t* h = r.take(26);
  if (!h) return CodecStatus::Truncated;
  if (h[0] != '8' || h[1] != 'B' || h[2] != 'P' || h[3] != 'S') return CodecStatus::Malformed;
  const unsigned version = LoadU16be(h + 4);
  if (version == 2) return CodecStatus::Unsupported;  // large-document variant
  if (version != 1) return CodecStatus::Malformed;
  const unsigned channelCount = LoadU16be(h + 12);
  const uint32_t height = LoadU32be(h + 14), width = LoadU32be(h + 18);
  const unsigned depth = LoadU16be(h + 22), mode = LoadU16be(h + 24);
  // Any count the 16-bit field holds: files with more channels than the 56
  // documented exist. Only the used channels are read; the row length table
  // of all of them must be in the file.
  if (channelCount < 1 || width == 0 || height == 0) return CodecStatus::Malformed;
  if (depth != 1 && depth != 8 && depth != 16) return CodecStatus::Unsupported;
  if (depth == 1 && mode != kBitmap) return CodecStatus::Malformed;

  // Channels used from the composite and the output layout.
  unsigned use;
  int channels;
  switch (mode) {
    case kBitmap: case kMultichannel: case kDuotone: use = 1; channels = 1; break;
    case kGrey: use = channelCount >= 2 ? 2 : 1; channels = use == 2 ? 4 : 1; break;
    case kIndexed: use = 1; channels = 3; break;
    case kRgb:
      if (channelCount < 3) return CodecStatus::Malformed;
      use = channelCount >= 4 ? 4 : 3; channels = use; break;
    case kCmyk:
      if (channelCount < 4) return CodecStatus::Malformed;
      use = 4; channels = 3; break;
    default: return CodecStatus::Unsupported;
  }
  if (mode == kBitmap && depth != 1) return CodecStatus::Malformed;

  // Colour mode data: the 768-byte table (256 R, then G, then B) for indexed.
  uint32_t modeLength;
  if (!r.u32be(modeLength)) return CodecStatus::Truncated;
  const uint8_t* modeData = r.take(modeLength);
  if (!modeData) return CodecStatus::Truncated;
  if (mode == kIndexed && modeLength < 768) return CodecStatus::Malformed;
  if (!SkipSection(r) || !SkipSection(r)) return CodecStatus::Truncated;  // resources, layers

  uint16_t compression;
  if (!r.u16be(compression)) return CodecStatus::Truncated;
  if (compression > 1) return CodecStatus::Unsupported;  // zip
  const uint64_t rowBytes = depth == 1 ? (uint64_t(width) + 7) / 8 : uint64_t(width) * (depth / 8);
  const uint64_t rows = uint64_t(height) * channelCount;
  if (uint64_t(width) * height > kMaxPixels) return CodecStatus::TooLarge;
  // Only the used channels' rows need to be present.
  const uint64_t usedRows = uint64_t(height) * use;
  const uint8_t* counts = nullptr;
  if (compression == 0) {
    if (r.remaining() < rowBytes * usedRows) return CodecStatus::Truncated;
  } else {
    counts = r.take(rows * 2);
    if (!counts) return CodecStatus::Truncated;
    // A 2-byte packet yields at most 128 bytes.
    if (uint64_t(r.remaining()) * 64 < rowBytes * usedRows) return CodecStatus::Truncated;
  }
  t.width = width;
  t.height = height;
  t.depth = depth;
  t.mode = mode;
  t.use = use;
  t.channels = channels;
  t.compression = compression;
  t.rowBytes = rowBytes;
  t.modeData = modeData;
  t.counts = counts;
  t.pixelsAt = r.pos();
  t.fileBitCount = mode == kBitmap ? 1 : mode == kIndexed ? 8 : static_cast<int>(use * depth);
  return CodecStatus::Ok;
}

// A stored row (raw, or unpacked into row) to 8 bits a sample in d.
void PsdSamples(const PsdLayout& t, const uint8_t* src, uint8_t* d) {
  const uint32_t width = t.width;
  if (t.depth == 1) {
    for (uint32_t x = 0; x < width; ++x) d[x] = (src[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
  } else if (t.depth == 16) {
    for (uint32_t x = 0; x < width; ++x) d[x] = src[2 * uint64_t(x)];
  } else {
    for (uint32_t x = 0; x < width; ++x) d[x] = src[x];
  }
}

// n pixels of the used planes' samples (plane c at p[c * stride + i]) to the
// output layout.
void PsdCompose(const PsdLayout& t, const uint8_t* p0, uint64_t stride, uint64_t n, uint8_t* d) {
  const int channels = t.channels;
  const uint8_t* modeData = t.modeData;
  for (uint64_t i = 0; i < n; ++i) {
    switch (t.mode) {
      case kIndexed: {
        const uint8_t v = p0[i];
        d[0] = modeData[v]; d[1] = modeData[256 + v]; d[2] = modeData[512 + v];
        break;
      }
      case kGrey:
        if (channels == 4) { d[0] = d[1] = d[2] = p0[i]; d[3] = p0[stride + i]; }
        else d[0] = p0[i];
        break;
      case kRgb:
        for (unsigned c = 0; c < t.use; ++c) d[c] = p0[c * stride + i];
        break;
      case kCmyk: {
        // Stored inverted: 255 is no ink. Simple multiplicative conversion.
        const unsigned k = p0[3 * stride + i];
        for (unsigned c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((p0[c * stride + i] * k + 127) / 255);
        break;
      }
      default: d[0] = p0[i]; break;
    }
    d += channels;
  }
}


CodecStatus Decode(const uint8_t* data, size_t size, Image& out) {
  ByteReader r(data, size);
  PsdLayout t;
  CodecStatus st = ParsePsd(r, t);
  if (st != CodecStatus::Ok) return st;
  const uint32_t width = t.width, height = t.height;
  const unsigned use = t.use, compression = t.compression;
  const uint64_t rowBytes = t.rowBytes;
  const uint8_t* counts = t.counts;
  st = AllocateImage(out, width, height, t.channels);
  if (st != CodecStatus::Ok) return st;
  out.fileBitCount = t.fileBitCount;

  // The used planes at 8 bits, one after the other.
  const uint64_t planeSize = uint64_t(width) * height;
  std::vector<uint8_t> planes(static_cast<size_t>(planeSize * use));
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  uint64_t offset = r.pos();
  for (unsigned c = 0; c < use; ++c) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint64_t index = uint64_t(c) * height + y;
      const uint8_t* src;
      if (compression == 0) {
        src = r.at(offset, rowBytes);
        offset += rowBytes;
      } else {
        const uint16_t length = LoadU16be(counts + index * 2);
        const uint8_t* packed = r.at(offset, length);
        if (!packed) return CodecStatus::Truncated;
        offset += length;
        std::fill(row.begin(), row.end(), 0);
        UnpackBits(packed, length, row.data(), row.size());
        src = row.data();
      }
      if (!src) return CodecStatus::Truncated;
      PsdSamples(t, src, planes.data() + c * planeSize + uint64_t(y) * width);
    }
  }

  PsdCompose(t, planes.data(), planeSize, planeSize, out.pixels.data());
  return CodecStatus::Ok;
}

// Raw rows are found by offset. PackBits rows through the row length table:
// each used channel keeps a cursor (its next row and that row's offset) that
// moves down the table without unpacking the rows it passes.
class PsdRows : public RowDecoder {
 public:
  PsdRows(const uint8_t* data, size_t size) : r_(data, size) {}

  CodecStatus Open() {
    CodecStatus st = ParsePsd(r_, t_);
    if (st != CodecStatus::Ok) return st;
    uint64_t at = t_.pixelsAt;
    for (unsigned c = 0; c < t_.use; ++c) {
      cursor_[c] = {0, at};
      if (t_.compression == 0) {
        at += t_.rowBytes * t_.height;
      } else {
        for (uint32_t y = 0; y < t_.height; ++y) at += LoadU16be(t_.counts + (uint64_t(c) * t_.height + y) * 2);
      }
    }
    // The used channels' rows all lie inside the file, as the whole-picture
    // decoder finds them row by row.
    if (at > r_.size()) return CodecStatus::Truncated;
    width = int(t_.width);
    height = int(t_.height);
    channels = t_.channels;
    fileBitCount = t_.fileBitCount;
    row_.resize(t_.rowBytes);
    samples_.resize(uint64_t(t_.width) * t_.use);
    return CodecStatus::Ok;
  }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (y >= t_.height || (started_ && y <= last_)) return CodecStatus::Malformed;
    started_ = true;
    last_ = y;
    for (unsigned c = 0; c < t_.use; ++c) {
      Cursor& k = cursor_[c];
      const uint8_t* src;
      if (t_.compression == 0) {
        src = r_.at(k.offset + uint64_t(y) * t_.rowBytes, t_.rowBytes);
      } else {
        for (; k.row < y; ++k.row) k.offset += LoadU16be(t_.counts + (uint64_t(c) * t_.height + k.row) * 2);
        const uint16_t length = LoadU16be(t_.counts + (uint64_t(c) * t_.height + y) * 2);
        const uint8_t* packed = r_.at(k.offset, length);
        if (!packed) return CodecStatus::Truncated;
        std::fill(row_.begin(), row_.end(), 0);
        UnpackBits(packed, length, row_.data(), row_.size());
        src = row_.data();
      }
      if (!src) return CodecStatus::Truncated;
      PsdSamples(t_, src, samples_.data() + uint64_t(c) * t_.width);
    }
    PsdCompose(t_, samples_.data(), t_.width, t_.width, dst);
    return CodecStatus::Ok;
  }

 private:
  struct Cursor {
    uint32_t row;
    uint64_t offset;
  };
  ByteReader r_;
  PsdLayout t_;
  Cursor cursor_[4] = {};
  std::vector<uint8_t> row_, samples_;
  bool started_ = false;
  uint32_t last_ = 0;
};

}  // namespace

CodecStatus OpenPsdRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out) {
  return RunOpen(out, [&] {
    auto d = std::make_unique<PsdRows>(data, size);
    const CodecStatus st = d->Open();
    if (st == CodecStatus::Ok) out = std::move(d);
    return st;
  });
}

CodecStatus DecodePsd(const uint8_t* data, size_t size, Image& out, const DecodeHint*) {
  return RunDecoder(out, [&] { return Decode(data, size, out); });
}

}  // namespace imgcodecs
