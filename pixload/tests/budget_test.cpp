// One size budget on every road: small files declaring pictures over the
// pixel cap, or within it but beyond what a decoder may allocate, give a
// failed load before anything is decoded; an animation reads the frames
// that fit its budget; the inflater running ahead of the PNG decoder has
// stopped when its Finish answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comscope.h"
#include "gif.h"
#include "inflateahead.h"
#include "testutil.h"
#include "wic.h"

using namespace pltest;

namespace {

// The files of make_hostile.py.
std::string Hostile(const char* name) { return Sample(std::string("budget/") + name); }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  bytes.resize(GetFileSize(f, nullptr));
  DWORD got = 0;
  if (!ReadFile(f, bytes.data(), DWORD(bytes.size()), &got, nullptr) || got != bytes.size()) bytes.clear();
  CloseHandle(f);
  return bytes;
}

TEST(PixloadBudget, PicturesBeyondTheBudgetAreRefusedBeforeDecoding) {
  const char* const kRefused[] = {
      "huge-deflate.tif",       // 25000 x 25000, Deflate: through WIC's scaler
      "huge-rotated.tif",       // 12000 x 12000, rotated: through WIC
      "huge-progressive.jpg",   // 64250 x 64250 progressive: whole-picture coefficients
      "huge-baseline.jpg",      // 20000 x 20000: within the cap only at 1/8
      "deep-progressive.jpg",   // 8000 x 8000, four components: 512 MB of coefficients
      "huge.emf", "huge.wmf",   // 20000 x 20000
  };
  for (const char* name : kRefused) {
    const DibLoadRequest box = Box(300, 300);
    DibImageInfo info = {};
    info.dwWidth = 1;
    const MemHandle h = LoadDibFromFile(Hostile(name).c_str(), &box, &info);
    EXPECT_EQ(h, 0u) << name;
    EXPECT_EQ(info.dwWidth, 0u) << name;
    if (h) ZoMemFree(h);
  }
  // The same roads still load what is within the budget; a 64-bit Deflate TIFF
  // of 8000 x 8000 (512 MB whole) is read row by row by our own decoder.
  struct Loaded {
    const char* name;
    uint32_t width, height;
  };
  for (const Loaded& c : {Loaded{"small-deflate.tif", 300, 200}, Loaded{"deep-deflate.tif", 8000, 8000},
                         Loaded{"small-progressive.jpg", 640, 480},
                         Loaded{"small-baseline.jpg", 640, 480}, Loaded{"small.emf", 600, 400},
                         Loaded{"small.wmf", 600, 400}}) {
    const DibLoadRequest box = Box(300, 300);
    DibImageInfo info = {};
    const MemHandle h = LoadDibFromFile(Hostile(c.name).c_str(), &box, &info);
    ASSERT_NE(h, 0u) << c.name;
    EXPECT_EQ(info.dwWidth, c.width) << c.name;
    EXPECT_EQ(info.dwHeight, c.height) << c.name;
    EXPECT_EQ(ZoMemFree(h), 1);
  }
}

TEST(PixloadBudget, WicFrameBudget) {
  struct Case {
    uint64_t w, h;
    int bits;
    bool scaled, fits;
  };
  const Case kCases[] = {
      {8192, 8192, 24, true, true},     // at the pixel cap
      {8192, 8193, 24, true, false},    // one row over it
      {25000, 25000, 8, true, false},   // a small scaled output hides nothing
      {8192, 8192, 32, true, true},     // 256 MB decoded
      {8192, 8192, 1, false, true},     // 8 MB decoded, 256 MB copied
      {8192, 8192, 32, false, false},   // both
      {8000, 8000, 64, true, false},    // 512 MB decoded
      {8000, 8000, 0, true, false},     // unknown format: taken at 64 bits
      {4000, 3000, 0, true, true},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(pixload::WicFrameWithinBudget(c.w, c.h, c.bits, c.scaled), c.fits)
        << c.w << "x" << c.h << " " << c.bits << " bits" << (c.scaled ? " scaled" : "");
}

// Frames read by ReadGif with a budget.
int GifFramesRead(const std::vector<uint8_t>& bytes, uint64_t budget, bool* ok) {
  pixload::ComScope com;
  pixload::GifFile file;
  int frames = 0;
  *ok = pixload::ReadGif(bytes, 4096, file, [&](const pixload::GifFrameInfo&, const pixload::Pixels&) {
    ++frames;
    return true;
  }, budget);
  return frames;
}

TEST(PixloadBudget, AnimationReadsTheFramesThatFitItsBudget) {
  // 40 frames of 4096 x 4096 in 460 KB; each costs 16 Mpixels.
  const std::vector<uint8_t> huge = FileBytes(Hostile("huge-anim.gif"));
  ASSERT_GT(huge.size(), 1000u);
  const uint64_t frame = 4096ull * 4096;
  struct Case {
    uint64_t budget;
    bool ok;
    int frames;
  };
  for (const Case& c : {Case{pixload::kMaxAnimationPixels, true, int(pixload::kMaxAnimationPixels / frame)},
                        Case{3 * frame + frame / 2, true, 3}, Case{frame, true, 1},
                        Case{frame - 1, false, 0}}) {
    bool ok = false;
    EXPECT_EQ(GifFramesRead(huge, c.budget, &ok), c.frames) << c.budget;
    EXPECT_EQ(ok, c.ok) << c.budget;
  }
  // What fits is read whole, and the walk of the blocks agrees.
  const std::vector<uint8_t> small = FileBytes(Hostile("small-anim.gif"));
  bool ok = false;
  EXPECT_EQ(GifFramesRead(small, pixload::kMaxAnimationPixels, &ok), 3);
  EXPECT_TRUE(ok);
  size_t cut = 0;
  EXPECT_TRUE(pixload::GifFramesWithinBudget(small.data(), small.size(), pixload::kMaxAnimationPixels, &cut));
  EXPECT_EQ(cut, small.size());
  EXPECT_TRUE(pixload::GifFramesWithinBudget(huge.data(), huge.size(), 2 * frame, &cut));
  ASSERT_LT(cut, huge.size());
  EXPECT_EQ(huge[cut], 0x21);  // the next frame's control extension
}

// Inflated bytes made slowly: each read sleeps, and tells while it is inside.
class SlowInner : public imgcodecs::InflatedBytes {
 public:
  volatile LONG inside = 0;
  volatile LONG reads = 0;
  imgcodecs::CodecStatus Read(uint8_t* dst, size_t n) override {
    InterlockedExchange(&inside, 1);
    InterlockedIncrement(&reads);
    Sleep(20);
    memset(dst, 7, n);
    InterlockedExchange(&inside, 0);
    return imgcodecs::CodecStatus::Ok;
  }
  imgcodecs::CodecStatus Finish() override { return imgcodecs::CodecStatus::Ok; }
};

TEST(PixloadBudget, InflaterAheadHasStoppedWhenItsFinishAnswers) {
  constexpr uint64_t kTotal = 4u << 20;  // blocks of 256 KB
  for (const size_t readBytes : {size_t(0), size_t(1000), size_t(kTotal / 2), size_t(kTotal)}) {
    SlowInner inner;
    pixload::InflateOnWorker ahead;
    std::unique_ptr<imgcodecs::InflatedBytes> r = ahead.Wrap(inner, kTotal);
    ASSERT_TRUE(r);
    std::vector<uint8_t> buf(readBytes);
    if (readBytes) {
      ASSERT_EQ(r->Read(buf.data(), buf.size()), imgcodecs::CodecStatus::Ok);
    }
    const imgcodecs::CodecStatus st = r->Finish();
    EXPECT_EQ(st, readBytes == kTotal ? imgcodecs::CodecStatus::Ok : imgcodecs::CodecStatus::Malformed) << readBytes;
    // Nothing touches the stream any more.
    const LONG reads = inner.reads;
    EXPECT_EQ(inner.inside, 0) << readBytes;
    Sleep(60);
    EXPECT_EQ(inner.reads, reads) << readBytes;
    // Later answers stay the same.
    EXPECT_EQ(r->Finish(), st) << readBytes;
  }
}

}  // namespace
