// A PNG's chunk sequence: the signature and header, the chunks before the
// picture data (palette and transparency kept, the others skipped), the
// IDAT chunks handed to the inflater one by one with their CRCs checked, and
// the chunks after them.
//
// Refused: a critical chunk with a bad CRC, an unknown critical chunk,
// picture data split by other chunks, a damaged or cut IDAT chunk. Let be,
// as other PNG readers let them be: an ancillary chunk with a bad CRC or a
// transparency chunk that does not fit the picture (both ignored), and a
// file that ends after the picture data without an IEND chunk.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "bytereader.h"
#include "imgcodecs.h"
#include "inflate.h"
#include "pnginfo.h"

namespace imgcodecs {

class PngChunks : public InflateInput {
 public:
  PngChunks(const uint8_t* data, size_t size) : r_(data, size) {}

  // Signature, IHDR and the chunks up to the first IDAT chunk.
  CodecStatus ReadHeader(PngInfo& info);

  // The data of the next IDAT chunk (empty ones skipped); false after the
  // last one, or when a chunk is damaged or cut short.
  bool Next(const uint8_t** data, size_t* size) override;
  CodecStatus failed() const override { return damage_ != CodecStatus::Ok ? damage_ : CodecStatus::Truncated; }

  // After the inflater is done with the picture data: the IDAT chunks it
  // left unread, then the chunks up to IEND or the end of the file.
  CodecStatus Finish();

 private:
  ByteReader r_;
  bool picturesEnd_ = false;  // the walk has passed the last IDAT chunk
  CodecStatus damage_ = CodecStatus::Ok;
};

}  // namespace imgcodecs
