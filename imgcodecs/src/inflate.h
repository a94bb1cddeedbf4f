// Streaming inflation of a zlib-wrapped deflate stream whose compressed bytes
// arrive in pieces (a PNG's IDAT chunks): the caller reads the inflated bytes
// in whatever amounts it needs and never holds the whole output. The stream's
// Adler-32 is not checked (the container's own checksums cover the bytes).
// Every code, length and distance is checked; bad data is Malformed, input
// that ends early Truncated; nothing throws.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "imgcodecs.h"

namespace imgcodecs {

// Hands out the compressed stream piece by piece, in order.
class InflateInput {
 public:
  virtual ~InflateInput() = default;
  // The next piece (size > 0) into *data / *size; it stays valid until the
  // next call. False when there is no more input or the input failed; the
  // inflater then reports Truncated, or whatever failed() tells.
  virtual bool Next(const uint8_t** data, size_t* size) = 0;
  // A failure of the input itself (a damaged chunk, say), reported in place
  // of Truncated when Next answered false.
  virtual CodecStatus failed() const { return CodecStatus::Truncated; }
};

class Inflater {
 public:
  explicit Inflater(InflateInput& input);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Exactly n inflated bytes into dst. Truncated when the stream (or its
  // input) ends before n bytes; Malformed for bad data. After a failure every
  // later call fails the same way.
  CodecStatus Read(uint8_t* dst, size_t n);
  // After the last byte wanted: Ok when the deflate stream ends exactly there
  // (its final block complete; the Adler-32 trailer is neither checked nor
  // required), Malformed when more output follows, Truncated when the input
  // ends before the final block does.
  CodecStatus Finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace imgcodecs
