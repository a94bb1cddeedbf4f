// Row-by-row decoding, for callers that fit a picture without holding it
// whole: open parses the headers and checks what it can up front; rows are
// then decoded one at a time in the file's own order. A decoder whose layout
// lets it seek reads only the rows asked for; a streaming one decodes the
// rows between and drops them. Like the whole-picture decoders, the row
// decoders check every length and offset and never throw.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "imgcodecs.h"
#include "inflate.h"

namespace imgcodecs {

// Another thread a decoder may hand work to that it can do ahead (a TIFF's
// next strip while it decodes this one): Run starts job(arg) there, or
// answers false (the decoder then does the work itself); Wait returns once
// the job started last has ended. One job at a time.
class SideThread {
 public:
  virtual ~SideThread() = default;
  virtual bool Run(void (*job)(void*), void* arg) = 0;
  virtual void Wait() = 0;
  // Jobs smaller than this (bytes decoded, on average) cost more to hand
  // over than they save.
  virtual uint64_t MinJobBytes() const { return 128 * 1024; }
};

class RowDecoder {
 public:
  virtual ~RowDecoder() = default;
  int width = 0;
  int height = 0;
  int channels = 0;       // 1 grey, 3 RGB, 4 RGBA
  int fileBitCount = 0;   // as Image::fileBitCount
  bool bottomUp = false;  // rows must be asked from the bottom row upwards
  // How the rows are to be turned when shown: 1 (as stored) to 8, as the
  // TIFF Orientation tag counts them. Rows are read as stored whatever it is.
  int orientation = 1;
  // Offers to decode a smaller picture that still covers minW x minH, before
  // Plan and the first ReadRow: a decoder that can (JPEG's DCT scaling)
  // sets width and height to the reduced size, whose rows it then gives,
  // and answers true; the others answer false and keep the file's size.
  virtual bool Reduce(int /*minW*/, int /*minH*/) { return false; }
  // Offers a side thread, before Plan; it must outlive the decoder. A
  // decoder that uses it still gives the same rows.
  virtual void UseSideThread(SideThread* /*side*/) {}
  // The rows that will be asked (wanted[y], y counted from the top), given
  // before the first ReadRow; decoders that must decode out of order keep
  // just these.
  virtual void Plan(const std::vector<bool>& /*wanted*/) {}
  // The columns that will be read (wanted[x]), given with Plan before the
  // first ReadRow. A decoder may then leave the other columns of the rows it
  // writes undefined (an interlaced one keeps only planned rows x columns).
  // Not called: every column is read.
  virtual void PlanColumns(const std::vector<bool>& /*wanted*/) {}
  // Row y (counted from the top) into dst: width * channels bytes, the same
  // as that row of the whole-picture decoder's image. y must increase from
  // call to call (decrease when bottomUp); anything else is Malformed.
  virtual CodecStatus ReadRow(uint32_t y, uint8_t* dst) = 0;
  // After the last row asked: decodes what remains of a stream so that a
  // truncated file is refused as the whole-picture decoder refuses it.
  virtual CodecStatus Finish() { return CodecStatus::Ok; }
};

using OpenRowsFn = CodecStatus (*)(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out);

// data must outlive the decoder. On failure out is left empty.
CodecStatus OpenTgaRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out);
CodecStatus OpenPcxRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out);
CodecStatus OpenSgiRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out);
CodecStatus OpenPsdRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out);
// BMP: uncompressed 1/4/8-bit paletted, 16/24/32-bit (bit fields included);
// run-length and embedded JPEG/PNG pictures are Unsupported.
CodecStatus OpenBmpRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out);
// TIFF: the first image; strips or tiles, uncompressed, PackBits or LZW;
// other kinds are Unsupported.
CodecStatus OpenTiffRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out);
// GIF: the first image on the logical screen (RGBA, alpha 0 where it is
// transparent or the image does not cover the screen). frameCount receives
// the number of images in the file when not null.
CodecStatus OpenGifRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out,
                        int* frameCount = nullptr);

// PNG: every colour type and bit depth, interlaced or not, as 8-bit grey
// (grey without tRNS), RGBA (alpha or tRNS) or RGB; 16-bit samples keep
// their high byte. With ahead given, the picture data is read through the
// reader ahead->Wrap returns (when not null). Not among the extensions
// below: callers route PNG themselves.
CodecStatus OpenPngRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out,
                        InflateAhead* ahead = nullptr);

// The row decoder for a file extension (as DecoderForExtension), or nullptr.
OpenRowsFn RowDecoderForExtension(const char* ext);

// Runs a row decoder's open: catches everything, leaves out empty unless Ok.
template <typename Body>
CodecStatus RunOpen(std::unique_ptr<RowDecoder>& out, Body body) {
  out.reset();
  CodecStatus status;
  try {
    status = body();
  } catch (...) {
    status = CodecStatus::TooLarge;
  }
  if (status != CodecStatus::Ok) out.reset();
  return status;
}

}  // namespace imgcodecs
