// What a PNG's chunks before the picture data say about its pixels.
#pragma once
#include <stdint.h>

#include <array>

namespace imgcodecs {

struct PngInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  unsigned depth = 0;       // bits a sample: 1, 2, 4, 8 or 16
  unsigned colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  bool interlaced = false;  // Adam7
  // A usable tRNS chunk: the colour key (grey in key[0]) or, for a palette,
  // the alphas folded into palette.
  bool hasTrns = false;
  uint16_t key[3] = {0, 0, 0};
  unsigned paletteSize = 0;
  std::array<std::array<uint8_t, 4>, 256> palette{};  // RGBA; black and opaque past paletteSize

  // Samples a pixel in the file.
  unsigned Samples() const {
    switch (colourType) {
      case 2: return 3;
      case 4: return 2;
      case 6: return 4;
      default: return 1;
    }
  }
  // Channels of a decoded row: grey without tRNS stays grey; alpha (own or
  // from tRNS) gives RGBA; everything else, palettes included, RGB.
  int Channels() const {
    if (colourType == 0 && !hasTrns) return 1;
    if (hasTrns || colourType == 4 || colourType == 6) return 4;
    return 3;
  }
  // Bytes of a filtered row of n pixels (the filter type byte not counted).
  uint64_t RowBytes(uint64_t n) const { return (n * Samples() * depth + 7) / 8; }
  // Bytes a complete pixel, the filters' unit (1 below 8 bits a pixel).
  unsigned FilterUnit() const {
    const unsigned bits = Samples() * depth;
    return bits < 8 ? 1 : bits / 8;
  }
};

}  // namespace imgcodecs
