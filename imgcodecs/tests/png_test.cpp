// The PNG row decoder against libspng: every colour type, bit depth and
// filter, interlaced or not, rows read all or sparsely, columns planned,
// picture data inflated ahead on a thread; and the files it must refuse.
#include <gtest/gtest.h>

#include <string.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "imgrows.h"
#include "pngref.h"
#include "testutil.h"

using imgcodecs::CodecStatus;
using imgcodecs::RowDecoder;

namespace {

// Inflates ahead on a thread of its own: all `total` bytes into a buffer;
// the decoder's reads wait for the bytes. With failFinish, its Finish fails
// although every byte came through.
class ThreadAhead : public imgcodecs::InflateAhead {
 public:
  int wraps = 0;
  bool failFinish = false;
  std::unique_ptr<imgcodecs::InflatedBytes> Wrap(imgcodecs::InflatedBytes& inner, uint64_t total) override {
    ++wraps;
    return std::make_unique<Reader>(inner, total, failFinish);
  }

 private:
  class Reader : public imgcodecs::InflatedBytes {
   public:
    Reader(imgcodecs::InflatedBytes& inner, uint64_t total, bool failFinish)
        : buf_(size_t(total)), failFinish_(failFinish) {
      worker_ = std::thread([this, &inner] {
        CodecStatus st = CodecStatus::Ok;
        for (size_t at = 0; at < buf_.size() && st == CodecStatus::Ok;) {
          const size_t n = std::min<size_t>(1000, buf_.size() - at);
          st = inner.Read(buf_.data() + at, n);
          std::lock_guard<std::mutex> lock(m_);
          if (st == CodecStatus::Ok) ready_ = at += n;
          else error_ = st;
          cv_.notify_all();
        }
        std::lock_guard<std::mutex> lock(m_);
        done_ = true;
        cv_.notify_all();
      });
    }
    ~Reader() override { worker_.join(); }
    CodecStatus Read(uint8_t* dst, size_t n) override {
      std::unique_lock<std::mutex> lock(m_);
      if (n > buf_.size() - read_) return CodecStatus::Malformed;  // more than the picture
      cv_.wait(lock, [&] { return ready_ >= read_ + n || error_ != CodecStatus::Ok; });
      if (ready_ < read_ + n) return error_;
      memcpy(dst, buf_.data() + read_, n);
      read_ += n;
      return CodecStatus::Ok;
    }
    CodecStatus Finish() override {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [&] { return done_; });
      if (error_ != CodecStatus::Ok) return error_;
      if (read_ != buf_.size()) return CodecStatus::Malformed;
      return failFinish_ ? CodecStatus::Truncated : CodecStatus::Ok;
    }

   private:
    std::vector<uint8_t> buf_;
    std::mutex m_;
    std::condition_variable cv_;
    size_t ready_ = 0, read_ = 0;
    CodecStatus error_ = CodecStatus::Ok;
    const bool failFinish_;
    bool done_ = false;
    std::thread worker_;
  };
};

struct Plan {
  int rowStep = 1;
  int colStep = 0;  // 0: no column plan
  bool ahead = false;
  bool aheadFails = false;  // the inflater ahead fails at its Finish
};

// The decoder's picture with the planned rows read (others zero), or the
// first failure.
CodecStatus ReadPng(const std::vector<uint8_t>& file, const Plan& plan, pngref::Picture& out,
                    int* bits = nullptr) {
  ThreadAhead ahead;
  ahead.failFinish = plan.aheadFails;
  std::unique_ptr<RowDecoder> rows;
  CodecStatus st = imgcodecs::OpenPngRows(file.data(), file.size(), rows, plan.ahead ? &ahead : nullptr);
  if (st != CodecStatus::Ok) {
    EXPECT_FALSE(rows);
    return st;
  }
  if (plan.ahead) EXPECT_EQ(ahead.wraps, 1);
  if (bits) *bits = rows->fileBitCount;
  out.width = uint32_t(rows->width);
  out.height = uint32_t(rows->height);
  out.channels = rows->channels;
  const size_t stride = size_t(out.width) * size_t(out.channels);
  out.pixels.assign(stride * out.height, 0);
  std::vector<bool> wanted(out.height, false);
  for (uint32_t y = 0; y < out.height; y += uint32_t(plan.rowStep)) wanted[y] = true;
  rows->Plan(wanted);
  if (plan.colStep) {
    std::vector<bool> cols(out.width, false);
    for (uint32_t x = 0; x < out.width; x += uint32_t(plan.colStep)) cols[x] = true;
    rows->PlanColumns(cols);
  }
  for (uint32_t y = 0; y < out.height; ++y)
    if (wanted[y] && (st = rows->ReadRow(y, out.pixels.data() + stride * y)) != CodecStatus::Ok) return st;
  return rows->Finish();
}

// Every planned row (and column) of got as in ref.
void ExpectSame(const pngref::Picture& ref, const pngref::Picture& got, const Plan& plan, const std::string& what) {
  ASSERT_EQ(got.width, ref.width) << what;
  ASSERT_EQ(got.height, ref.height) << what;
  ASSERT_EQ(got.channels, ref.channels) << what;
  const size_t ch = size_t(ref.channels), stride = ref.width * ch;
  const uint32_t colStep = plan.colStep ? uint32_t(plan.colStep) : 1;
  for (uint32_t y = 0; y < ref.height; y += uint32_t(plan.rowStep))
    for (uint32_t x = 0; x < ref.width; x += colStep)
      ASSERT_EQ(memcmp(got.pixels.data() + y * stride + x * ch, ref.pixels.data() + y * stride + x * ch, ch), 0)
          << what << " at " << x << "," << y;
}

void CheckAgainstLibspng(const std::vector<uint8_t>& file, const std::string& what, int bits = 0) {
  pngref::Picture ref;
  ASSERT_TRUE(pngref::Decode(file.data(), file.size(), ref)) << what;
  for (const Plan& plan : {Plan{1, 0, false}, Plan{3, 0, false}, Plan{2, 3, false}, Plan{1, 0, true}, Plan{5, 2, true}}) {
    pngref::Picture got;
    int gotBits = 0;
    ASSERT_EQ(ReadPng(file, plan, got, &gotBits), CodecStatus::Ok) << what << " step " << plan.rowStep;
    ExpectSame(ref, got, plan, what + " step " + std::to_string(plan.rowStep) + "/" + std::to_string(plan.colStep));
    if (bits) EXPECT_EQ(gotBits, bits) << what;
  }
}

std::vector<uint8_t> Be16(std::initializer_list<unsigned> v) {
  std::vector<uint8_t> out;
  for (unsigned x : v) out.insert(out.end(), {uint8_t(x >> 8), uint8_t(x)});
  return out;
}

TEST(Png, EveryKindAsLibspngDecodesIt) {
  struct Kind {
    unsigned type, depth, palette;
    std::vector<uint8_t> trns;
    int bits;  // as the image library reports them
  };
  const std::vector<Kind> kinds = {
      {0, 1, 0, {}, 1}, {0, 2, 0, {}, 2}, {0, 4, 0, {}, 4}, {0, 8, 0, {}, 8}, {0, 16, 0, {}, 16},
      {0, 1, 0, Be16({1}), 32}, {0, 2, 0, Be16({2}), 32}, {0, 4, 0, Be16({9}), 32}, {0, 8, 0, Be16({77}), 32},
      {0, 16, 0, Be16({40000}), 64}, {0, 8, 0, Be16({300}), 32},  // a key no sample can match
      {2, 8, 0, {}, 24}, {2, 16, 0, {}, 48}, {2, 8, 0, Be16({1, 2, 3}), 32}, {2, 8, 0, Be16({0x4001, 2, 0x1003}), 32}, {2, 16, 0, Be16({513, 2, 65535}), 64},
      {3, 1, 2, {}, 1}, {3, 2, 3, {}, 2}, {3, 4, 16, {}, 4}, {3, 8, 200, {}, 8}, {3, 8, 256, {}, 8},
      {3, 1, 2, {0}, 1}, {3, 4, 11, {0, 128, 255}, 4}, {3, 8, 200, std::vector<uint8_t>(200, 7), 8},
      {4, 8, 0, {}, 32}, {4, 16, 0, {}, 64}, {6, 8, 0, {}, 32}, {6, 16, 0, {}, 64},
  };
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 5}, {33, 17}, {9, 2}};
  for (const Kind& k : kinds)
    for (bool interlaced : {false, true})
      for (const auto& size : sizes) {
        pngref::Recipe s;
        s.width = size.first;
        s.height = size.second;
        s.colourType = k.type;
        s.depth = k.depth;
        s.paletteSize = k.palette;
        s.trns = k.trns;
        s.interlaced = interlaced;
        s.seed = k.type * 100 + k.depth + size.first;
        const std::string what = "type " + std::to_string(k.type) + " depth " + std::to_string(k.depth) +
                                 (k.trns.empty() ? "" : " tRNS") + (interlaced ? " interlaced " : " ") +
                                 std::to_string(s.width) + "x" + std::to_string(s.height);
        CheckAgainstLibspng(pngref::Write(s), what, k.bits);
      }
}

// Consecutive Paeth rows are unfiltered in pairs: pictures made of them,
// broken by other filters at odd places, one pixel wide or high, and in
// the passes of interlaced pictures.
TEST(Png, PaethRowPairs) {
  struct Kind {
    unsigned type, depth;
  };
  const Kind kinds[] = {{2, 8}, {6, 8}, {4, 8}, {2, 16}, {6, 16}, {0, 8}, {3, 4}};
  const std::vector<std::vector<int>> patterns = {{4}, {4, 4, 1}, {4, 4, 4, 0}, {2, 4}};
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {1, 4}, {2, 2}, {5, 1}, {33, 17}, {19, 40}};
  for (const Kind& k : kinds)
    for (const auto& pattern : patterns)
      for (const auto& size : sizes)
        for (bool interlaced : {false, true}) {
          pngref::Recipe s;
          s.width = size.first;
          s.height = size.second;
          s.colourType = k.type;
          s.depth = k.depth;
          s.interlaced = interlaced;
          s.paletteSize = k.type == 3 ? 16 : 0;
          s.filters = pattern;
          s.seed = k.type * 31 + size.first * 7 + uint32_t(pattern.size());
          const std::string what = "type " + std::to_string(k.type) + " depth " + std::to_string(k.depth) + " " +
                                   std::to_string(s.width) + "x" + std::to_string(s.height) + " pattern of " +
                                   std::to_string(pattern.size()) + (interlaced ? " interlaced" : "");
          CheckAgainstLibspng(pngref::Write(s), what);
        }
}

TEST(Png, ImageMagickFilesAsLibspngDecodesThem) {
  REQUIRE_CONVERT();
  const char* variants[] = {
      "-depth 8", "-depth 16", "-type Grayscale -depth 8", "-type Grayscale -depth 16",
      "-type Grayscale -depth 8 -define png:bit-depth=4", "-type Grayscale -depth 8 -define png:bit-depth=1",
      "-depth 8 -alpha set -channel A -fx i/w +channel", "-depth 16 -alpha set -channel A -fx j/h +channel",
      "-depth 8 -type GrayscaleAlpha -alpha set -channel A -fx i/w +channel", "+dither -colors 200 PNG8:",
      "+dither -colors 16", "+dither -colors 4", "-depth 8 -transparent '#0018' -define png:color-type=2",
      "-depth 8 -interlace PNG", "-depth 16 -interlace PNG", "+dither -colors 16 -interlace PNG",
      "-resize 1x1! -depth 8", "-resize 3x5! -depth 8 -interlace PNG", "-resize 33x17! -type Grayscale -depth 8 -interlace PNG",
  };
  const std::string src = testutil::PatternPpm();
  for (const char* args : variants) {
    std::string a = args, prefix = "PNG:";
    if (a.size() > 5 && a.compare(a.size() - 5, 5, "PNG8:") == 0) {
      prefix = "PNG8:";
      a.resize(a.size() - 5);
    }
    const std::string path = testutil::TempPath("rows.png");
    ASSERT_TRUE(testutil::Convert(src + " " + a + " " + prefix + path)) << args;
    CheckAgainstLibspng(testutil::ReadFile(path), args);
  }
}

// What other PNG readers let be is decoded as libspng decodes it.
TEST(Png, TolerancesAsLibspng) {
  pngref::Recipe s;
  s.width = 13;
  s.height = 9;
  s.colourType = 3;
  s.depth = 8;
  s.paletteSize = 5;
  s.trns = {10, 20};
  const std::vector<uint8_t> base = pngref::Write(s);
  auto find = [](const std::vector<uint8_t>& f, const char* type) {
    for (const auto& c : pngref::Chunks(f))
      if (c.type == type) return c;
    return pngref::ChunkAt{0, "", 0};
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  {  // an ancillary chunk with a bad CRC is ignored: tRNS dropped
    auto f = base;
    const auto t = find(f, "tRNS");
    f[t.offset + 8 + t.length] ^= 1;
    cases.push_back({"tRNS with a bad CRC", f});
  }
  {  // so is one after the picture data
    auto f = base;
    const auto t = find(f, "tIME");
    f[t.offset + 8] ^= 1;
    cases.push_back({"tIME with a bad CRC", f});
  }
  {  // a palette index past the palette: black
    auto f = base;
    const auto p = find(f, "PLTE");
    f[p.offset + 3] = 3 * 2;  // two entries left
    f.erase(f.begin() + long(p.offset + 8 + 6), f.begin() + long(p.offset + 8 + 15));
    pngref::FixCrc(f, p.offset);
    cases.push_back({"index past the palette", f});
  }
  {  // more tRNS entries than palette entries: tRNS ignored
    auto f = base;
    const auto t = find(f, "tRNS");
    f.insert(f.begin() + long(t.offset + 8), {1, 2, 3, 4, 5, 6});
    f[t.offset + 3] = 8;
    pngref::FixCrc(f, t.offset);
    cases.push_back({"tRNS longer than the palette", f});
  }
  {  // the file ends after the picture data
    auto f = base;
    f.resize(find(f, "tIME").offset + 5);
    cases.push_back({"cut after the picture data", f});
  }
  {  // a tRNS chunk before the palette is ignored, a later one counts
    auto f = base;
    const auto p = find(f, "PLTE");
    const std::vector<uint8_t> early = {0, 0, 0, 1, 't', 'R', 'N', 'S', 99, 0, 0, 0, 0};
    f.insert(f.begin() + long(p.offset), early.begin(), early.end());
    pngref::FixCrc(f, p.offset);
    cases.push_back({"tRNS before the palette", f});
  }
  {  // more inflated bytes than the picture holds: the rest is not looked at
    pngref::Recipe t = s;
    t.extraBytes = 100;
    cases.push_back({"extra inflated bytes", pngref::Write(t)});
  }
  for (const Case& c : cases) CheckAgainstLibspng(c.file, c.what);
}

// The inflater ahead answers at the decoder's Finish: its failure is the
// decoder's, interlaced or not, all rows read or some.
TEST(Png, FailureOfTheInflaterAheadIsTheDecodersAnswer) {
  pngref::Recipe s;
  s.width = 40;
  s.height = 30;
  s.colourType = 2;
  s.depth = 8;
  for (bool interlaced : {false, true}) {
    s.interlaced = interlaced;
    const std::vector<uint8_t> file = pngref::Write(s);
    for (int step : {1, 7}) {
      pngref::Picture got;
      EXPECT_EQ(ReadPng(file, Plan{step, 0, true, false}, got), CodecStatus::Ok) << interlaced << " " << step;
      EXPECT_EQ(ReadPng(file, Plan{step, 0, true, true}, got), CodecStatus::Truncated) << interlaced << " " << step;
    }
  }
}

// Damaged files: refused (and with the picture data inflated ahead too).
TEST(Png, Refusals) {
  pngref::Recipe s;
  s.width = 40;
  s.height = 30;
  s.colourType = 2;
  s.idatSize = 500;
  const std::vector<uint8_t> base = pngref::Write(s);
  const auto chunks = pngref::Chunks(base);
  std::vector<pngref::ChunkAt> idats;
  pngref::ChunkAt ihdr{}, iend{};
  for (const auto& c : chunks) {
    if (c.type == "IDAT") idats.push_back(c);
    if (c.type == "IHDR") ihdr = c;
    if (c.type == "IEND") iend = c;
  }
  ASSERT_GE(idats.size(), 3u);
  auto flipCrc = [&](const pngref::ChunkAt& c) {
    auto f = base;
    f[c.offset + 8 + c.length] ^= 0x40;
    return f;
  };
  auto header = [&](int at, uint8_t v) {  // IHDR data byte at, CRC mended
    auto f = base;
    f[ihdr.offset + 8 + size_t(at)] = v;
    pngref::FixCrc(f, ihdr.offset);
    return f;
  };
  auto replaceFirstIdat = [&](const char* type) {
    auto f = base;
    memcpy(&f[idats[0].offset + 4], type, 4);
    pngref::FixCrc(f, idats[0].offset);
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    CodecStatus want;
    // libspng lets a file cut inside the last IDAT chunk's CRC be: the
    // picture decodes, but its data is unchecked, so it is refused here.
    bool libspngRefuses = true;
  };
  std::vector<Case> cases = {
      {"signature", [&] { auto f = base; f[1] = 'Q'; return f; }(), CodecStatus::Malformed},
      {"IHDR CRC", flipCrc(ihdr), CodecStatus::Malformed},
      {"first IDAT CRC", flipCrc(idats[0]), CodecStatus::Malformed},
      {"middle IDAT CRC", flipCrc(idats[1]), CodecStatus::Malformed},
      {"last IDAT CRC", flipCrc(idats.back()), CodecStatus::Malformed},
      {"IEND CRC", flipCrc(iend), CodecStatus::Malformed},
      {"depth 3", header(8, 3), CodecStatus::Malformed},
      {"RGB depth 4", header(8, 4), CodecStatus::Malformed},
      {"colour type 5", header(9, 5), CodecStatus::Malformed},
      {"compression 1", header(10, 1), CodecStatus::Malformed},
      {"filter method 1", header(11, 1), CodecStatus::Malformed},
      {"interlace 2", header(12, 2), CodecStatus::Malformed},
      {"width 0", header(3, 0), CodecStatus::Malformed},
      {"palette without PLTE", header(9, 3), CodecStatus::Malformed},
      {"9000 x 9000", [&] { auto f = header(2, 0x23); f[ihdr.offset + 8 + 3] = 0x28; f[ihdr.offset + 8 + 6] = 0x23;
                             f[ihdr.offset + 8 + 7] = 0x28; pngref::FixCrc(f, ihdr.offset); return f; }(),
       CodecStatus::TooLarge},
      {"unknown critical chunk", replaceFirstIdat("QUUX"), CodecStatus::Malformed},
      {"picture split by a chunk", replaceFirstIdat("tEXt"), CodecStatus::Malformed},
      {"PLTE of 4 bytes", [&] {
         auto f = base;
         const std::vector<uint8_t> plte = {0, 0, 0, 4, 'P', 'L', 'T', 'E', 1, 2, 3, 4, 0, 0, 0, 0};
         f.insert(f.begin() + long(idats[0].offset), plte.begin(), plte.end());
         pngref::FixCrc(f, idats[0].offset);
         return f;
       }(), CodecStatus::Malformed},
      {"no IDAT", [&] { auto f = base; f.erase(f.begin() + long(idats[0].offset), f.begin() + long(idats.back().offset + 12 + idats.back().length)); return f; }(),
       CodecStatus::Malformed},
  };
  // Truncated in the picture data, and inside the last IDAT chunk's CRC.
  for (size_t cut : {size_t(7), ihdr.offset + 20, idats[0].offset + 4, idats[0].offset + 100, idats[1].offset + 3,
                     idats.back().offset + 12 + idats.back().length - 2})
    cases.push_back({"truncated", std::vector<uint8_t>(base.begin(), base.begin() + long(cut)), CodecStatus::Truncated,
                     cut < idats.back().offset + 8 + idats.back().length});
  // Bad filter type, and inflated data shorter than the picture: pictures
  // made from streams edited before compression.
  {
    pngref::Recipe t = s;
    t.height = 31;  // one row more in the header than in the data
    auto f = pngref::Write(s);
    auto h = pngref::Write(t);
    memcpy(&f[ihdr.offset], &h[ihdr.offset], 25);
    cases.push_back({"data shorter than the picture", f, CodecStatus::Truncated});
    for (int row : {0, 13, 29}) {
      t = s;
      t.badFilterRow = row;
      cases.push_back({"filter type 5", pngref::Write(t), CodecStatus::Malformed});
    }
    for (int row : {1, 2, 29}) {  // the second of a Paeth pair, and the row after one
      t = s;
      t.filters = {4};
      t.badFilterRow = row;
      cases.push_back({"filter type 5 after Paeth", pngref::Write(t), CodecStatus::Malformed});
    }
    t = s;
    t.interlaced = true;
    t.badFilterRow = 40;
    cases.push_back({"interlaced, filter type 5", pngref::Write(t), CodecStatus::Malformed});
  }
  for (const Case& c : cases) {
    for (bool ahead : {false, true}) {
      pngref::Picture got;
      const CodecStatus st = ReadPng(c.file, Plan{4, 0, ahead}, got);
      EXPECT_EQ(st, c.want) << c.what << (ahead ? " (ahead)" : "");
    }
    pngref::Picture ref;
    EXPECT_EQ(!pngref::Decode(c.file.data(), c.file.size(), ref), c.libspngRefuses) << c.what;
  }
}

}  // namespace
