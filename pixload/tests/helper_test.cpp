// Decoding happens in the helper process: whatever a file makes a decoder do
// there (fault, hang, take memory without end, leave a temporary file), the
// load fails within the budget, this process is untouched, and the next load
// works. Two threads asking at once are both served.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "processmemory.h"
#include "testutil.h"

using namespace pltest;

namespace {

// The budget is 2 s; a load abandoned by it comes back well within this.
constexpr DWORD kWithinBudgetMs = 6000;

// Folders that helpers of this process made in the temporary folder.
int HelperTempFolders() {
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string pattern = std::string(tmp) + "pixload-" + std::to_string(GetCurrentProcessId()) + "-*";
  WIN32_FIND_DATAA fd;
  const HANDLE find = FindFirstFileA(pattern.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do ++n;
  while (FindNextFileA(find, &fd));
  FindClose(find);
  return n;
}

MemHandle LoadTimed(const char* path, DWORD* ms) {
  const DibLoadRequest box = Box(300, 300);
  DibImageInfo info = {};
  const DWORD start = GetTickCount();
  const MemHandle h = LoadDibFromFile(path, &box, &info);
  *ms = GetTickCount() - start;
  return h;
}

TEST(PixloadHelper, AMisbehavingDecoderFailsTheLoadWithinTheBudget) {
  DWORD ms = 0;
  MemHandle h = LoadTimed("Z:\\no\\such\\ok.tpx", &ms);  // starts the first helper
  ASSERT_NE(h, 0u);
  ZoMemFree(h);
  const uint64_t before = CommittedPrivateBytes();
  for (const char* name : {"crash.tpx", "spin.tpx", "hog.tpx", "temp.tpx"}) {
    const std::string path = std::string("Z:\\no\\such\\") + name;
    EXPECT_EQ(LoadTimed(path.c_str(), &ms), 0u) << name;
    EXPECT_LT(ms, kWithinBudgetMs) << name;
    // The ended helper is replaced by a new one for the next load.
    h = LoadTimed("Z:\\no\\such\\ok.tpx", &ms);
    EXPECT_NE(h, 0u) << "after " << name;
    if (h) ZoMemFree(h);
    EXPECT_EQ(ChildProcessesNamed("pixworker.exe"), 1) << "after " << name;
  }
  // Nothing of it reached this process: its memory did not grow with the
  // helper's, and the killed helpers' temporary files are gone.
  EXPECT_LT(CommittedPrivateBytes(), before + (16u << 20));
  EXPECT_EQ(HelperTempFolders(), 1);
}

struct Load {
  const char* path;
  MemHandle result = 0;
  DWORD doneAt = 0;
};

DWORD WINAPI LoadOnThread(void* arg) {
  auto* load = static_cast<Load*>(arg);
  const DibLoadRequest box = Box(300, 300);
  DibImageInfo info = {};
  load->result = LoadDibFromFile(load->path, &box, &info);
  load->doneAt = GetTickCount();
  return 0;
}

TEST(PixloadHelper, TwoThreadsAskingAtOnceAreBothServed) {
  const std::string photo = Sample("quad.png");
  Load slow{"Z:\\no\\such\\spin.tpx"}, fast{photo.c_str()};
  const HANDLE a = CreateThread(nullptr, 0, LoadOnThread, &slow, 0, nullptr);
  Sleep(150);
  const HANDLE b = CreateThread(nullptr, 0, LoadOnThread, &fast, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(b, kWithinBudgetMs), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(a, kWithinBudgetMs), WAIT_OBJECT_0);
  CloseHandle(a);
  CloseHandle(b);
  EXPECT_EQ(slow.result, 0u);
  ASSERT_NE(fast.result, 0u);
  // The small file did not wait for the hung one.
  EXPECT_LT(int32_t(fast.doneAt - slow.doneAt), 0);
  EXPECT_EQ(Read(fast.result).h.biWidth, 300);
  ZoMemFree(fast.result);
}

}  // namespace
