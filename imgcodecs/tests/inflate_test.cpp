// The streaming inflater against zlib's compressor: every block kind, input
// in pieces of any size, reads of any size, long streams; and bad or cut
// streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "inflate.h"

using imgcodecs::CodecStatus;
using imgcodecs::Inflater;
using Bytes = std::vector<uint8_t>;

namespace {

// Hands out a buffer in pieces whose sizes cycle through `sizes` (0: the
// rest at once).
class PieceInput : public imgcodecs::InflateInput {
 public:
  PieceInput(const Bytes& data, std::vector<size_t> sizes) : data_(data), sizes_(std::move(sizes)) {}
  bool Next(const uint8_t** p, size_t* n) override {
    if (pos_ >= data_.size()) return false;
    size_t k = sizes_.empty() ? 0 : sizes_[turn_++ % sizes_.size()];
    if (k == 0 || k > data_.size() - pos_) k = data_.size() - pos_;
    *p = data_.data() + pos_;
    *n = k;
    pos_ += k;
    return true;
  }

 private:
  const Bytes& data_;
  std::vector<size_t> sizes_;
  size_t pos_ = 0, turn_ = 0;
};

Bytes Compress(const Bytes& raw, int level, int strategy, int memLevel = 8) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, memLevel, strategy), Z_OK);
  Bytes out(deflateBound(&z, uLong(raw.size())) + 64);
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = uInt(raw.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Picture-like data: smooth rows with noise and repeats near and far, so
// that every kind of match and literal turns up.
Bytes Sample(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    const unsigned r = rng() % 100;
    if (i > 40000 && r < 3) {
      const size_t back = 1 + rng() % 40000, len = std::min<size_t>(n - i, rng() % 300);
      for (size_t k = 0; k < len; ++k, ++i) b[i] = b[i - back];
      if (i >= n) break;
    }
    b[i] = r < 60 ? uint8_t((i / 7) & 0xff) : r < 80 ? uint8_t(i > 3 ? b[i - 3] : 0) : uint8_t(rng());
  }
  return b;
}

// Inflates `stream` wanting `want` bytes, read in pieces cycling through
// readSizes; the status of the first failing call, or Finish's.
CodecStatus Inflate(const Bytes& stream, std::vector<size_t> pieces, size_t want, Bytes& out,
                    std::vector<size_t> readSizes = {0}) {
  PieceInput in(stream, std::move(pieces));
  Inflater inf(in);
  out.assign(want, 0);
  size_t pos = 0;
  for (size_t turn = 0; pos < want; ++turn) {
    size_t k = readSizes[turn % readSizes.size()];
    if (k == 0 || k > want - pos) k = want - pos;
    const CodecStatus s = inf.Read(out.data() + pos, k);
    if (s != CodecStatus::Ok) {
      out.resize(pos);
      EXPECT_EQ(inf.Read(out.data(), 0), s) << "failures stay";
      return s;
    }
    pos += k;
  }
  return inf.Finish();
}

TEST(Inflate, RoundTripsEveryBlockKindInAnyPieces) {
  const Bytes raw = Sample(300000, 1);
  struct Mode {
    const char* name;
    int level, strategy;
  } modes[] = {{"stored", 0, Z_DEFAULT_STRATEGY}, {"fixed", 6, Z_FIXED},        {"huffman", 6, Z_HUFFMAN_ONLY},
               {"rle", 6, Z_RLE},                 {"fast", 1, Z_DEFAULT_STRATEGY}, {"best", 9, Z_DEFAULT_STRATEGY}};
  const std::vector<std::vector<size_t>> pieces = {{1}, {7}, {0}, {3, 1000, 1, 65536, 17, 200000}};
  const std::vector<std::vector<size_t>> reads = {{1}, {3}, {4097}, {12001, 1, 300000}};
  for (const Mode& m : modes) {
    const Bytes z = Compress(raw, m.level, m.strategy);
    for (size_t i = 0; i < pieces.size(); ++i) {
      Bytes out;
      EXPECT_EQ(Inflate(z, pieces[i], raw.size(), out, reads[i]), CodecStatus::Ok) << m.name << " pieces " << i;
      EXPECT_TRUE(out == raw) << m.name << " pieces " << i;
    }
  }
}

TEST(Inflate, LongStreamsAndEdgeSizes) {
  // Several MiB with far matches (small memLevel makes many small blocks);
  // then empty and tiny inputs, and runs that make the longest matches.
  const Bytes big = Sample(5 << 20, 2);
  std::vector<Bytes> raws = {big, {}, {42}, Bytes(1 << 20, 0), Bytes(70000, 7)};
  for (size_t i = 0; i < 1000; ++i) raws[4][i * 70] = uint8_t(i);
  for (const Bytes& raw : raws) {
    for (int memLevel : {1, 9}) {
      Bytes out;
      EXPECT_EQ(Inflate(Compress(raw, 9, Z_DEFAULT_STRATEGY, memLevel), {65536}, raw.size(), out), CodecStatus::Ok)
          << raw.size();
      EXPECT_TRUE(out == raw) << raw.size();
    }
  }
}

// A stream of bits written lowest first, for hand-made streams.
struct BitWriter {
  Bytes bytes = {0x78, 0x01};
  unsigned used = 0;
  void Put(uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (used % 8 == 0) bytes.push_back(0);
      bytes.back() |= uint8_t(((v >> i) & 1) << (used % 8));
      ++used;
    }
  }
  // A fixed-code symbol (codes go in first bit first).
  void Code(uint32_t code, unsigned n) {
    for (unsigned i = n; i-- > 0;) Put((code >> i) & 1, 1);
  }
};

TEST(Inflate, BadStreams) {
  const Bytes good = Compress(Sample(100000, 3), 6, Z_DEFAULT_STRATEGY);
  auto edited = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  auto fixed = [](auto body) {
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    body(w);
    return w.bytes;
  };
  struct Case {
    const char* name;
    Bytes stream;
    size_t want;
    CodecStatus status;
  } cases[] = {
      {"header check", edited(1, 0x02), 1, CodecStatus::Malformed},
      {"method 7", {0x77, 0x09}, 1, CodecStatus::Malformed},
      {"window 64 KiB", {0x88, 0x1c}, 1, CodecStatus::Malformed},
      {"preset dictionary", {0x78, 0xbb, 0, 0, 0, 1}, 1, CodecStatus::Malformed},
      {"block type 3", {0x78, 0x01, 0x07}, 1, CodecStatus::Malformed},
      {"stored LEN/NLEN", {0x78, 0x01, 0x01, 0x01, 0x00, 0xfe, 0xfe, 0x41}, 1, CodecStatus::Malformed},
      {"stored short", {0x78, 0x01, 0x01, 0x05, 0x00, 0xfa, 0xff, 0x41}, 5, CodecStatus::Truncated},
      // Literal 'A', then length 3 (code 257) at distance 2 (code 1).
      {"distance too far", fixed([](BitWriter& w) { w.Code(0x30 + 'A', 8), w.Code(1, 7), w.Code(1, 5), w.Code(0, 7); }),
       4, CodecStatus::Malformed},
      {"length code 286", fixed([](BitWriter& w) { w.Code(0xc6, 8); }), 1, CodecStatus::Malformed},
      {"distance code 30",
       fixed([](BitWriter& w) { w.Code(0x30 + 'A', 8), w.Code(1, 7), w.Code(30, 5), w.Code(0, 7); }), 4,
       CodecStatus::Malformed},
      // Dynamic: 19 code-length codes of length 1 (over-subscribed).
      {"over-subscribed lengths", [] {
         BitWriter w;
         w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(0, 5), w.Put(15, 4);
         for (int i = 0; i < 19; ++i) w.Put(1, 3);
         return w.bytes;
       }(), 1, CodecStatus::Malformed},
      {"extra output", good, 99999, CodecStatus::Malformed},
      {"missing output", good, 100001, CodecStatus::Truncated},
      {"empty input", {}, 1, CodecStatus::Truncated},
      // A length (code 281 and its 5 extra bits) ending on the last byte:
      // the missing distance, read as zeros, would be too far back.
      {"cut before a distance", fixed([](BitWriter& w) { w.Code(0xc1, 8), w.Put(0, 5); }), 1, CodecStatus::Truncated},
  };
  for (const Case& c : cases) {
    for (std::vector<size_t> pieces : {std::vector<size_t>{0}, std::vector<size_t>{1}}) {
      Bytes out;
      EXPECT_EQ(Inflate(c.stream, pieces, c.want, out), c.status) << c.name;
    }
  }
}

TEST(Inflate, CutAnywhereIsTruncated) {
  // Cut before the final block ends: truncated, never malformed, and every
  // byte handed out is right. The Adler-32 trailer is not needed.
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    const Bytes raw = Sample(20000, 4);
    const Bytes z = Compress(raw, strategy == Z_FIXED ? 6 : 0, strategy);
    const Bytes z9 = Compress(raw, 9, strategy);
    for (const Bytes* full : {&z, &z9}) {
      for (size_t cut = 0; cut + 4 < full->size(); cut += 1 + cut / 50) {
        const Bytes part(full->begin(), full->begin() + long(cut));
        Bytes out;
        EXPECT_EQ(Inflate(part, {0}, raw.size(), out, {1000}), CodecStatus::Truncated) << cut;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin())) << cut;
      }
      const Bytes noTrailer(full->begin(), full->end() - 4);
      Bytes out;
      EXPECT_EQ(Inflate(noTrailer, {5}, raw.size(), out), CodecStatus::Ok);
    }
  }
}

// A failing input (a damaged chunk, say) is reported in place of Truncated.
TEST(Inflate, InputFailureIsReported) {
  struct Failing : PieceInput {
    using PieceInput::PieceInput;
    CodecStatus failed() const override { return CodecStatus::Malformed; }
  };
  const Bytes raw = Sample(1000, 5);
  const Bytes z = Compress(raw, 6, Z_DEFAULT_STRATEGY);
  const Bytes part(z.begin(), z.begin() + 100);
  Failing in(part, {0});
  Inflater inf(in);
  Bytes out(raw.size());
  EXPECT_EQ(inf.Read(out.data(), out.size()), CodecStatus::Malformed);
  EXPECT_EQ(inf.Finish(), CodecStatus::Malformed);
}

}  // namespace
