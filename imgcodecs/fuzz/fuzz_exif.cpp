// libFuzzer target for the orientation readers: the input as a
// TIFF-structured block, as a JPEG's marker run, and as the payload of an
// APP1 segment. Each must stay inside the input and give 1 to 8.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace imgcodecs;
  // Exact-size copies, so that a read past the end is caught.
  std::vector<uint8_t> block(data, data + size);
  const int a = TiffBlockOrientation(block.data(), block.size());
  const int b = JpegExifOrientation(block.data(), block.size());
  if (a < 1 || a > 8 || b < 1 || b > 8) abort();
  if (size <= 0xFFFF - 8) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t((size + 8) >> 8), uint8_t(size + 8),
                                 'E', 'x', 'i', 'f', 0, 0};
    jpeg.insert(jpeg.end(), data, data + size);
    const int c = JpegExifOrientation(jpeg.data(), jpeg.size());
    if (c != a) abort();
  }
  return 0;
}
