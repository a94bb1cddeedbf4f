/*
 * Turns one unfiltered PNG row into the decoded layout, choosing a helper by colour type. Each
 * helper reads n samples from raw and writes info.Channels() bytes a pixel to dst, so dst needs n
 * times that many bytes. Several 8-bit layouts are copied straight. Palette, depth and tRNS key
 * come from the PngInfo.
 */
#include "pngpixels.h"

#include <string.h>

#include "bytereader.h"

namespace imgcodecs {
namespace {

// Sample i of a row packed at depth bits (1, 2, 4 or 8), most significant first.
inline unsigned Packed(const uint8_t* raw, uint32_t i, unsigned depth) {
  if (depth == 8) return raw[i];
  const uint32_t bit = i * depth;
  // Example: depth 2, i = 5 gives bit 10, so byte 1 shifted right by 8 - 2 - 2 = 4 and masked with
  // 3.
  return (raw[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

void Grey(const PngInfo& f, const uint8_t* raw, uint32_t n, uint8_t* dst) {
  const unsigned d = f.depth;
  if (d == 8 && !f.hasTrns) {
    memcpy(dst, raw, n);
    return;
  }
  // Stretches the largest sample to 255: depth 1 gives 255, 2 gives 85 (3 * 85 = 255), 4 gives 17.
  const unsigned scale = d == 16 ? 1 : 255 / ((1u << d) - 1);
  for (uint32_t i = 0; i < n; ++i) {
    unsigned s;
    uint8_t v;
    if (d == 16) {
      s = LoadU16be(raw + 2 * i);
      // v keeps the high byte for output, while s keeps the whole 16-bit value for the key
      // comparison.
      v = raw[2 * i];
    } else {
      s = Packed(raw, i, d);
      v = uint8_t(s * scale);
    }
    if (!f.hasTrns) {
      dst[i] = v;
      continue;
    }
    uint8_t* o = dst + 4 * size_t(i);
    o[0] = o[1] = o[2] = v;
    // The key is compared with the unscaled sample s.
    o[3] = s == f.key[0] ? 0 : 255;
  }
}

void Rgb(const PngInfo& f, const uint8_t* raw, uint32_t n, uint8_t* dst) {
  if (f.depth == 8 && !f.hasTrns) {
    memcpy(dst, raw, size_t(n) * 3);
    return;
  }
  // step is the bytes of one input pixel; wide moves to each sample's high byte.
  const unsigned step = f.depth == 16 ? 6 : 3, wide = f.depth == 16 ? 2 : 1;
  const unsigned outStep = f.hasTrns ? 4 : 3;
  for (uint32_t i = 0; i < n; ++i, raw += step, dst += outStep) {
    dst[0] = raw[0];
    dst[1] = raw[wide];
    dst[2] = raw[2 * wide];
    if (!f.hasTrns) continue;
    bool keyed;
    if (wide == 2)
      keyed = LoadU16be(raw) == f.key[0] && LoadU16be(raw + 2) == f.key[1] && LoadU16be(raw + 4) == f.key[2];
    else  // an 8-bit key keeps only its low byte (grey keys stay whole)
      keyed = raw[0] == uint8_t(f.key[0]) && raw[1] == uint8_t(f.key[1]) && raw[2] == uint8_t(f.key[2]);
    dst[3] = keyed ? 0 : 255;
  }
}

void Palette(const PngInfo& f, const uint8_t* raw, uint32_t n, uint8_t* dst) {
  if (f.hasTrns) {
    // An 8-bit index reaches at most 255, inside the 256-entry palette.
    for (uint32_t i = 0; i < n; ++i) memcpy(dst + 4 * size_t(i), f.palette[Packed(raw, i, f.depth)].data(), 4);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) memcpy(dst + 3 * size_t(i), f.palette[Packed(raw, i, f.depth)].data(), 3);
}

// Grey with alpha and RGBA: the high byte of each 16-bit sample.
void WithAlpha(const PngInfo& f, const uint8_t* raw, uint32_t n, uint8_t* dst) {
  const bool grey = f.colourType == 4;
  if (!grey && f.depth == 8) {
    memcpy(dst, raw, size_t(n) * 4);
    return;
  }
  const unsigned wide = f.depth == 16 ? 2 : 1;
  for (uint32_t i = 0; i < n; ++i, dst += 4) {
    if (grey) {
      dst[0] = dst[1] = dst[2] = raw[0];
      // raw[wide] is the alpha's high byte.
      dst[3] = raw[wide];
      raw += 2 * wide;
    } else {
      dst[0] = raw[0];
      // Only 16-bit RGBA gets here, so 2, 4 and 6 are the high bytes of G, B and A.
      dst[1] = raw[2];
      dst[2] = raw[4];
      dst[3] = raw[6];
      raw += 8;
    }
  }
}

}  // namespace

void ConvertPngPixels(const PngInfo& info, const uint8_t* raw, uint32_t n, uint8_t* dst) {
  switch (info.colourType) {
    case 0: Grey(info, raw, n, dst); break;
    case 2: Rgb(info, raw, n, dst); break;
    case 3: Palette(info, raw, n, dst); break;
    default: WithAlpha(info, raw, n, dst); break;
  }
}

}  // namespace imgcodecs
