// pixload.dll without its helper process beside it (a damaged install, a
// policy that forbids starting it): every load fails at once with 0, and
// playback does not start; nothing is decoded in this process instead.
#include <gtest/gtest.h>

#include "testutil.h"

using namespace pltest;

namespace {

TEST(PixloadWithoutHelper, LoadsAndPlaybackFailCleanly) {
  ASSERT_EQ(GetFileAttributesA("pixworker.exe"), INVALID_FILE_ATTRIBUTES);
  const DibLoadRequest box = Box(300, 300);
  for (int i = 0; i < 3; ++i) {
    DibImageInfo info = {1, 1, 1, 1};
    EXPECT_EQ(LoadDibFromFile(Sample("quad.png").c_str(), &box, &info), 0u);
    EXPECT_EQ(info.wFrameCount, 0);
    EXPECT_EQ(LoadDibFromFile("Z:\\no\\such\\picture.tpx", &box, &info), 0u);
  }
  HWND w = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 316, nullptr, nullptr, nullptr, nullptr);
  const PlaybackRequest request = {1, 0, 16, 300, 300};
  EXPECT_EQ(StartAnimation(w, Sample("anim.gif").c_str(), &request), 0u);
  StopAnimation();
  DestroyWindow(w);
}

}  // namespace
