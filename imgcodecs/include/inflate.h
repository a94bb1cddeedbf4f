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

// Inflated bytes as a decoder reads them: exactly n at a time.
class InflatedBytes {
 public:
  virtual ~InflatedBytes() = default;
  // Exactly n inflated bytes into dst. Truncated when the stream (or its
  // input) ends before n bytes; Malformed for bad data. After a failure every
  // later call fails the same way.
  virtual CodecStatus Read(uint8_t* dst, size_t n) = 0;
  // After the last byte wanted: Ok when the deflate stream ends exactly there
  // (its final block complete; the Adler-32 trailer is neither checked nor
  // required), Malformed when more output follows, Truncated when the input
  // ends before the final block does.
  virtual CodecStatus Finish() = 0;
};

// Lets a caller inflate ahead of the decoder elsewhere (on a thread of its
// own): Wrap returns a reader of the same bytes that reads at most `total`
// bytes from inner, or nullptr to have the decoder read inner itself. The
// wrapper's Finish ends its reading of inner before it returns: Ok when the
// decoder has read all `total` bytes, the first failure otherwise. The
// stream's own end (inner's Finish) is left to the decoder. The wrapper is
// destroyed before inner, and must not touch inner after its Finish or its
// destructor returns.
class InflateAhead {
 public:
  virtual ~InflateAhead() = default;
  virtual std::unique_ptr<InflatedBytes> Wrap(InflatedBytes& inner, uint64_t total) = 0;
};

class Inflater : public InflatedBytes {
 public:
  explicit Inflater(InflateInput& input);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  CodecStatus Read(uint8_t* dst, size_t n) override;
  CodecStatus Finish() override;
  // Starts over on a new stream from the same input (which the caller has
  // pointed at the new bytes), keeping the window and tables allocated:
  // for many short streams, such as a TIFF's strips.
  void Restart();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace imgcodecs
