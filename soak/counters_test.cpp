// Each counter of the soak moves when a deliberate leak of its kind is
// added: a counter that cannot move would prove nothing.
#include <gtest/gtest.h>

#include <functional>

#include "counters.h"

namespace {

// One deliberate leak: the counter it should move, the least move expected, and a lambda that adds
// it.
struct Leak {
  int counter;
  // A negative value means the counter must fall by at least that much: five TlsAlloc calls lower
  // freeTls by 5 or more, checked with EXPECT_LE.
  int64_t atLeast;  // the least the counter must move by
  std::function<void()> add;
};

// Registers the class the popups counter looks for, so that CreateWindowExA can make a window of
// it.
void RegisterPopupClass() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ZoDibWndClass";
  RegisterClassA(&wc);
}

TEST(SoakCounters, EachMovesWithALeakOfItsKind) {
  char tempFile[MAX_PATH] = "";
  PROCESS_INFORMATION child = {};
  // tempFile and child are captured by reference so the cleanup after the loop can reach what
  // those leaks made.
  const Leak leaks[] = {
      {soak::kGdi, 100, [] { for (int i = 0; i < 100; ++i) CreateSolidBrush(RGB(i, 0, 0)); }},
      {soak::kWindows, 10,
       [] {
         // WS_POPUP with no parent makes each one a top-level window of this process, which
         // EnumWindows finds.
         for (int i = 0; i < 10; ++i) CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
       }},
      {soak::kHandles, 50, [] { for (int i = 0; i < 50; ++i) CreateEventA(nullptr, TRUE, FALSE, nullptr); }},
      {soak::kHeapBytes, 1000 * 100, [] { for (int i = 0; i < 1000; ++i) HeapAlloc(GetProcessHeap(), 0, 100); }},
      {soak::kHeapBlocks, 1000, [] { for (int i = 0; i < 1000; ++i) HeapAlloc(GetProcessHeap(), 0, 24); }},
      {soak::kCommit, 1 << 20, [] { VirtualAlloc(nullptr, 1 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }},
      {soak::kFreeTls, -5, [] { for (int i = 0; i < 5; ++i) TlsAlloc(); }},
      {soak::kTempFiles, 1,
       [&tempFile] {
         char dir[MAX_PATH];
         GetTempPathA(MAX_PATH, dir);
         // A unique value of 0 makes GetTempFileNameA create the file, whose name then matches
         // fpx*.tmp.
         GetTempFileNameA(dir, "fpx", 0, tempFile);
       }},
      {soak::kPopups, 1,
       [] {
         RegisterPopupClass();
         CreateWindowExA(0, "ZoDibWndClass", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
       }},
      {soak::kChildren, 1,
       [&child] {
         char exe[MAX_PATH];
         GetModuleFileNameA(nullptr, exe, MAX_PATH);
         STARTUPINFOA si = {};
         si.cb = sizeof si;
         // Starts this test's own executable suspended, so it never runs, yet it counts as a child
         // process.
         CreateProcessA(exe, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &child);
       }},
  };
  for (const Leak& leak : leaks) {
    // Each leak is sampled before and after on its own, so only its counter is judged even if
    // others move as well.
    const soak::Counters before = soak::Sample();
    leak.add();
    const soak::Counters after = soak::Sample();
    const int64_t moved = soak::CounterValue(after, leak.counter) - soak::CounterValue(before, leak.counter);
    if (leak.atLeast < 0)
      EXPECT_LE(moved, leak.atLeast) << soak::CounterName(leak.counter);
    else
      EXPECT_GE(moved, leak.atLeast) << soak::CounterName(leak.counter);
  }
  // The temporary file and the child process are not left behind.
  EXPECT_TRUE(DeleteFileA(tempFile));
  // The ASSERT stops the test here if no child was made, before its handles are used.
  ASSERT_NE(child.hProcess, nullptr);
  TerminateProcess(child.hProcess, 0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

}  // namespace
