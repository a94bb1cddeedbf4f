// libjpeg-turbo as the reference of the DC road: its 1/8 decode, and lossless
// transcodes of a file's coefficients to other scan layouts.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace jpegref {

struct Eighth {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;  // blue, green, red or grey rows, packed
};

// libjpeg's decode at scale 1/8 (as the JPEG loader asks for it); false when
// libjpeg fails or runs out of data.
bool DecodeEighth(const uint8_t* data, size_t size, Eighth& out);

enum class Layout {
  Baseline,         // one sequential scan, as jpegtran writes without -progressive
  Progressive,      // libjpeg's standard progression, as jpegtran -progressive
  SeparateDcScans,  // progressive; a DC scan per component, three bits refined one by one
  Arithmetic,       // progressive, arithmetic-coded
  DcOnly,           // progressive, the DC scan alone (no AC coefficients)
};
// The same coefficients in another layout, with a restart marker every
// restartInterval MCUs (none for 0); empty on failure.
std::vector<uint8_t> Transcode(const std::vector<uint8_t>& file, Layout layout, int restartInterval = 0);

}  // namespace jpegref
