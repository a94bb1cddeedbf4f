// A TIFF strip or tile decoded as a stream of rows, for the TIFF row decoder
// and the compressions that live in files of their own.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "imgcodecs.h"

namespace imgcodecs {

// Start points it at one strip or tile; Fill then gives the next n bytes
// (one row) and Skip drops n bytes (whole rows). A failure at Start is
// reported by the Fill or Skip that follows.
class ChunkStream {
 public:
  virtual ~ChunkStream() = default;
  virtual void Start(const uint8_t* p, size_t n) = 0;
  virtual CodecStatus Fill(uint8_t* out, size_t n) = 0;
  virtual CodecStatus Skip(size_t n) = 0;
  // Decodes the chunks that follow at eighths/8 of their size (rounded up),
  // where the compression can.
  virtual void Scale(int /*eighths*/) {}
};

// JPEG strips or tiles (compression 7) through libjpeg: each an image of
// width x (at most) rows pixels of `components` samples, the tables of the
// JPEGTables field (tables, may be null) loaded first. ycbcr: the samples
// are converted to RGB (photometric YCbCr), else given as stored. Null when
// libjpeg cannot be set up.
std::unique_ptr<ChunkStream> MakeJpegStream(const uint8_t* tables, size_t tablesSize, bool ycbcr, int components,
                                            uint32_t width, uint32_t rows);

}  // namespace imgcodecs
