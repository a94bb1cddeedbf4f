// A progressive JPEG's picture at 1/8 of its size, as libjpeg-turbo's 1/8
// decode gives it, without holding the coefficients of the whole picture:
// a component that libjpeg shows one pixel a block (its mean) is read from
// its DC scans alone, the bytes of its AC scans stepped over; a component
// subsampled by two both ways (the chroma of 4:2:0), which libjpeg builds
// with a 2 x 2 inverse DCT, keeps per block the 25 coefficients that uses.
//
// Taken: progressive Huffman files of 8-bit precision, grey or YCbCr, with
// restart intervals. Refused, with a reason (the caller then decodes through
// libjpeg): baseline and arithmetic-coded files, components subsampled by
// four both ways, CMYK and RGB, files whose low AC coefficients stay coarse
// or missing (libjpeg smooths those blocks), restart markers out of order,
// damaged or truncated data.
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
