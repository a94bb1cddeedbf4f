// Differential libFuzzer target for the inflater. The first two bytes choose
// how the input is cut into pieces and how the output is read, and whether
// the rest is itself the zlib stream (raw fuzzed streams) or data that zlib
// compresses first (valid streams of every block kind). The inflater's bytes
// and verdict must be zlib's on the same stream, read as raw deflate after
// zlib's own check of the two header bytes. The one difference the interface
// allows: zlib also wants the Adler-32 trailer; the inflater stops at the end
// of the final block, so the trailer is left out of the comparison.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "inflate.h"

namespace {

using imgcodecs::CodecStatus;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxOut = 1 << 20;  // beyond this only the bytes are compared
uint8_t refOut[kMaxOut];

class PieceInput : public imgcodecs::InflateInput {
 public:
  PieceInput(const Bytes& data, unsigned mode) : data_(data), mode_(mode) {}
  bool Next(const uint8_t** p, size_t* n) override {
    if (pos_ >= data_.size()) return false;
    size_t k = data_.size() - pos_;
    switch (mode_ & 3) {
      case 1: k = 1; break;
      case 2: k = 1 + (mode_ >> 2) % 61; break;
      case 3: k = 1 + (turn_ * 2654435761u + mode_) % 9000; break;
    }
    ++turn_;
    k = std::min(k, data_.size() - pos_);
    *p = data_.data() + pos_;
    *n = k;
    pos_ += k;
    return true;
  }

 private:
  const Bytes& data_;
  unsigned mode_;
  size_t pos_ = 0, turn_ = 0;
};

// zlib's verdict: the bytes it inflates into refOut (at most kMaxOut) and
// Ok, Truncated or Malformed; capped when it would give more.
CodecStatus Reference(const Bytes& stream, size_t& outSize, bool& capped) {
  capped = false;
  outSize = 0;
  if (stream.size() < 2) return CodecStatus::Truncated;
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = 2;
  uint8_t none;
  z.next_out = &none;
  z.avail_out = 0;
  const int header = inflate(&z, Z_NO_FLUSH);
  inflateEnd(&z);
  // zlib asks for the dictionary's id only once more input comes.
  if (header != Z_OK || (stream[1] & 0x20)) return CodecStatus::Malformed;

  z = z_stream{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(stream.data() + 2);
  z.avail_in = uInt(stream.size() - 2);
  z.next_out = refOut;
  z.avail_out = uInt(kMaxOut);
  const int r = inflate(&z, Z_FINISH);
  outSize = z.total_out;
  inflateEnd(&z);
  if (r == Z_STREAM_END) return CodecStatus::Ok;
  if (r == Z_DATA_ERROR) return CodecStatus::Malformed;
  if (z.total_out == kMaxOut) capped = true;
  return CodecStatus::Truncated;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned pieces = data[0], reads = data[1];
  Bytes stream(data + 2, data + size);
  if (pieces & 0x80) {
    // Valid streams: the rest compressed with a level, strategy and memory
    // level picked by the second byte.
    static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    z_stream z{};
    if (deflateInit2(&z, reads % 10, Z_DEFLATED, 15, 1 + (reads >> 4) % 9, strategies[(reads / 10) % 5]) != Z_OK)
      abort();
    Bytes out(deflateBound(&z, uLong(stream.size())) + 16);
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    stream.swap(out);
  }

  size_t wantSize;
  bool capped;
  const CodecStatus ref = Reference(stream, wantSize, capped);

  PieceInput in(stream, pieces & 0x7f);
  imgcodecs::Inflater inf(in);
  const size_t readSize = (reads & 0x80) ? 1 + reads % 7 : 1 + size_t(reads) * 997;
  Bytes got(readSize);
  for (size_t pos = 0; pos < wantSize;) {
    const size_t k = std::min(readSize, wantSize - pos);
    if (inf.Read(got.data(), k) != CodecStatus::Ok) abort();  // zlib gave these bytes
    if (memcmp(got.data(), refOut + pos, k) != 0) abort();
    pos += k;
  }
  if (capped) return 0;
  if (inf.Finish() != ref) abort();
  return 0;
}
