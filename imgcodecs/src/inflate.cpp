// Placeholder over zlib until the inflater of our own lands.
#include "inflate.h"

#include <string.h>
#include <zlib.h>

namespace imgcodecs {

struct Inflater::State {
  InflateInput& in;
  z_stream z;
  bool ended = false;
  CodecStatus error = CodecStatus::Ok;
  explicit State(InflateInput& i) : in(i) {
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) error = CodecStatus::TooLarge;
  }
  ~State() { inflateEnd(&z); }
};

Inflater::Inflater(InflateInput& input) : s_(new State(input)) {}
Inflater::~Inflater() = default;

CodecStatus Inflater::Read(uint8_t* dst, size_t n) {
  State& s = *s_;
  if (s.error != CodecStatus::Ok) return s.error;
  while (n > 0) {
    if (s.ended) return s.error = CodecStatus::Truncated;
    if (s.z.avail_in == 0) {
      const uint8_t* p;
      size_t k;
      if (!s.in.Next(&p, &k)) return s.error = s.in.failed();
      s.z.next_in = const_cast<Bytef*>(p);
      s.z.avail_in = uInt(k);
    }
    s.z.next_out = dst;
    s.z.avail_out = uInt(n);
    const int r = inflate(&s.z, Z_NO_FLUSH);
    const size_t got = n - s.z.avail_out;
    dst += got;
    n -= got;
    if (r == Z_STREAM_END) s.ended = true;
    else if (r != Z_OK && r != Z_BUF_ERROR) return s.error = CodecStatus::Malformed;
  }
  return CodecStatus::Ok;
}

CodecStatus Inflater::Finish() {
  State& s = *s_;
  if (s.error != CodecStatus::Ok) return s.error;
  uint8_t extra;
  while (!s.ended) {
    const CodecStatus r = Read(&extra, 1);
    if (r == CodecStatus::Ok) return CodecStatus::Malformed;
    if (s.ended && r == CodecStatus::Truncated) return CodecStatus::Ok;
    return r;
  }
  return CodecStatus::Ok;
}

}  // namespace imgcodecs
