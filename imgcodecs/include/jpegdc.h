// A progressive JPEG's picture at 1/8 of its size, made from the DC scans
// alone: each 8 x 8 block becomes one pixel (its mean), as libjpeg-turbo's
// 1/8 decode gives it, without holding the coefficients of the AC scans,
// whose bytes are stepped over.
//
// Taken: progressive Huffman files of 8-bit precision, grey or YCbCr, whose
// chroma libjpeg scales by replication at 1/8 (4:4:4, 4:2:2, 4:4:0, 4:1:1 and
// the like). Refused, with a reason (the caller then decodes through
// libjpeg): baseline and arithmetic-coded files, 4:2:0 (there libjpeg builds
// the chroma from a 2 x 2 inverse DCT, which needs AC coefficients), CMYK and
// RGB, restart markers out of order, damaged or truncated data.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace imgcodecs {

struct JpegDcPicture {
  int width = 0;     // ceil(image width / 8)
  int height = 0;    // ceil(image height / 8)
  int channels = 0;  // 1 (grey) or 3 (blue, green, red)
  int imageWidth = 0, imageHeight = 0;
  std::vector<uint8_t> pixels;  // rows of width * channels bytes, top first
};

// nullptr on success, else why the file is refused (out is then undefined).
// maxPixels caps the full-size picture (image width x height).
const char* DecodeJpegDc(const uint8_t* data, size_t size, JpegDcPicture& out, uint64_t maxPixels);

}  // namespace imgcodecs
