// The progressive DC road against libjpeg-turbo's 1/8 decode: wherever both
// decode an input, the pictures must be the same byte for byte.
#include <stdint.h>
#include <stdlib.h>

#include "jpegdc.h"
#include "jpegref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imgcodecs::JpegDcPicture dc;
  // A small cap keeps libjpeg's whole-picture decode of the same input quick.
  if (imgcodecs::DecodeJpegDc(data, size, dc, uint64_t(1) << 22) != nullptr) return 0;
  if (dc.pixels.size() != size_t(dc.width) * dc.height * dc.channels) abort();
  jpegref::Eighth ref;
  if (!jpegref::DecodeEighth(data, size, ref)) return 0;
  if (ref.width != dc.width || ref.height != dc.height || ref.channels != dc.channels || ref.pixels != dc.pixels)
    abort();
  return 0;
}
