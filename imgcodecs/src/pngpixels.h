// PNG pixels as decoded rows: n pixels of an unfiltered row (raw) to
// info.Channels() bytes a pixel. 16-bit samples keep their high byte, grey
// below 8 bits is scaled to 0..255, palettes are expanded, and a tRNS colour
// key (compared with the sample as stored; for 8-bit RGB, with the key's low
// bytes, as libspng compares them) gives alpha 0, others 255.
#pragma once
#include <stdint.h>

#include "pnginfo.h"

namespace imgcodecs {

void ConvertPngPixels(const PngInfo& info, const uint8_t* raw, uint32_t n, uint8_t* dst);

}  // namespace imgcodecs
