// Threads reading at once, each starting the reader, reading a file row by
// row and clearing it again as the plug-in does within one call: every read
// gives the pixels of a lone read, whatever the other thread starts or
// clears meanwhile; and each open image keeps a memory limit of its own.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fpxinfo.h"
#include "testutil.h"

using namespace fpxtest;

namespace {

struct Job {
  std::string file;
  std::vector<int32_t> colours;
  std::vector<uint8_t> want;
};

const std::vector<int32_t> kRgb = {NIFRGB_R, NIFRGB_G, NIFRGB_B};
const std::vector<int32_t> kGrey = {MONOCHROME};

TEST(Threads, TwoThreadsStartReadAndClearAtOnce) {
  // Raw files against the genuine decodings, JPEG ones against a lone read
  // (which the conformance and digest tests hold to theirs).
  std::vector<Job> jobs = {{"rgb_1000x335_none.fpx", kRgb, {}},
                           {"mono_1000x334_none.fpx", kGrey, {}},
                           {"rgb_2048x1536_jpeg90.fpx", kRgb, {}},
                           {"ycc_640x480_jpeg90_fromrgb.fpx", kRgb, {}}};
  for (Job& j : jobs) {
    const std::string stem = j.file.substr(0, j.file.size() - 4);
    Pnm ref;
    if (j.file.find("_none") != std::string::npos) {
      ASSERT_TRUE(read_pnm(fixture(stem + (j.colours.size() == 1 ? ".pgm" : ".ppm")), &ref)) << j.file;
      j.want = ref.px;
      continue;
    }
    Opened o;
    open_like_plugin(fixture(j.file), &o);
    ASSERT_EQ(o.status, FPX_OK) << j.file;
    ASSERT_EQ(decode_rows(o.image, o.width, o.height, j.colours, 0xFFFFFFFFu, &j.want), FPX_OK);
  }

  const int kLoads = 16;
  std::atomic<int> bad{0};
  std::vector<std::string> faults[2];
  auto run = [&](int t) {
    for (int i = 0; i < kLoads; i++) {
      const Job& j = jobs[size_t(i + 2 * t) % jobs.size()];
      Opened o;
      open_like_plugin(fixture(j.file), &o);
      std::vector<uint8_t> px;
      FPXStatus s = o.status == FPX_OK
                        ? decode_rows(o.image, o.width, o.height, j.colours, 0xFFFFFFFFu, &px)
                        : o.status;
      if (s != FPX_OK || px != j.want) {
        bad++;
        faults[t].push_back(j.file + ": status " + std::to_string(s) + (px == j.want ? "" : ", other pixels"));
      }
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(bad.load(), 0);
  for (int t = 0; t < 2; t++)
    for (size_t k = 0; k < faults[t].size() && k < 4; k++) ADD_FAILURE() << "thread " << t << ": " << faults[t][k];
}

TEST(Threads, StartsAreCountedAndEachImageHasItsOwnLimit) {
  // Two starts need two clears.
  FPX_InitSystem();
  FPX_InitSystem();
  FPX_ClearSystem();
  uint32_t w, h, tw, th, limit = 600000;
  FPXColorspace cs;
  FPXImage* a = nullptr;
  FPXImage* b = nullptr;
  const std::string f = fixture("rgb_640x480_jpeg90.fpx");
  ASSERT_EQ(FPX_OpenImageByFilename(f.c_str(), nullptr, &w, &h, &tw, &th, &cs, &a), FPX_OK);
  FPX_CloseImage(a);
  FPX_ClearSystem();
  EXPECT_EQ(FPX_OpenImageByFilename(f.c_str(), nullptr, &w, &h, &tw, &th, &cs, &a), FPX_NOT_INITIALIZED);

  // Two images open at once under a tight limit: the first one's full
  // cache leaves the second its whole limit.
  std::vector<uint8_t> ref;
  {
    Opened o;
    open_like_plugin(f, &o);
    ASSERT_EQ(decode_rows(o.image, w, h, kRgb, 0xFFFFFFFFu, &ref), FPX_OK);
  }
  FPX_InitSystem();
  ASSERT_EQ(FPX_SetToolkitMemoryLimit(&limit), FPX_OK);
  ASSERT_EQ(FPX_OpenImageByFilename(f.c_str(), nullptr, &w, &h, &tw, &th, &cs, &a), FPX_OK);
  std::vector<uint8_t> pa, pb;
  EXPECT_EQ(decode_rows(a, w, h, kRgb, 0xFFFFFFFFu, &pa), FPX_OK);
  ASSERT_EQ(FPX_OpenImageByFilename(f.c_str(), nullptr, &w, &h, &tw, &th, &cs, &b), FPX_OK);
  EXPECT_EQ(decode_rows(b, w, h, kRgb, 0xFFFFFFFFu, &pb), FPX_OK);
  EXPECT_EQ(pa, ref);
  EXPECT_EQ(pb, ref);
  uint64_t used, peak;
  FPX_GetMemoryUse(&used, &peak);
  EXPECT_GT(peak, limit);      // both together
  EXPECT_LE(peak, 2 * limit);  // each within its own
  FPX_CloseImage(a);
  FPX_CloseImage(b);
  FPX_GetMemoryUse(&used, nullptr);
  EXPECT_EQ(used, 0u);
  FPX_ClearSystem();
}

}  // namespace
