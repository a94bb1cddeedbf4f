// Two folder windows of the shell, each on its own apartment thread, asking
// for tips at the same moment; and the library unloaded while another
// thread is inside the popup's window procedure.
#include <atomic>
#include <thread>

#include "popup_fixture.h"

using namespace pt;

namespace {

// Rewrites every import address table entry of `module` that holds `target`
// (imports by ordinal included) to `replacement`; puts them back when it goes.
class ImportRedirect {
 public:
  ImportRedirect(HMODULE module, void* target, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         dir.VirtualAddress != 0 && imp->Name != 0; ++imp)
      for (auto* slot = reinterpret_cast<ULONG_PTR*>(base + imp->FirstThunk); *slot != 0; ++slot)
        if (*slot == reinterpret_cast<ULONG_PTR>(target) && count_ < 4) {
          slots_[count_++] = slot;
          Write(slot, reinterpret_cast<ULONG_PTR>(replacement));
        }
    original_ = reinterpret_cast<ULONG_PTR>(target);
  }
  ~ImportRedirect() {
    for (int i = 0; i < count_; ++i) Write(slots_[i], original_);
  }
  bool applied() const { return count_ > 0; }
  // The module has been unloaded: there is nothing left to put back.
  void Forget() { count_ = 0; }

 private:
  static void Write(ULONG_PTR* slot, ULONG_PTR value) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
  }
  ULONG_PTR* slots_[4] = {};
  int count_ = 0;
  ULONG_PTR original_ = 0;
};

// The library's frees pass through here: a block that is no longer
// allocated is counted, not freed a second time, so that the fault shows as
// a count instead of a corrupted heap.
typedef int(ZO_API* FreeFn)(MemHandle);
FreeFn g_realFree;
CRITICAL_SECTION g_freeLock;
LONG g_doubleFrees;

int ZO_API CountingFree(MemHandle h) {
  EnterCriticalSection(&g_freeLock);
  int r = 0;
  if (h != 0 && !PxdBlockAlive(h))
    ++g_doubleFrees;
  else
    r = g_realFree(h);
  LeaveCriticalSection(&g_freeLock);
  return r;
}

// A fault on any thread ends the test program with a failure code: under
// Wine a thread's crash may otherwise end the process with code 0.
LONG WINAPI FailOnFault(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_CONTINUE_SEARCH;
}

class Threads : public OverListView {
 protected:
  void SetUp() override {
    SetUnhandledExceptionFilter(FailOnFault);
    OverListView::SetUp();
    InitializeCriticalSection(&g_freeLock);
    g_doubleFrees = 0;
    void* realFree = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("handlebank.dll"), "ZoMemFree"));
    g_realFree = reinterpret_cast<FreeFn>(realFree);
    frees.reset(new ImportRedirect(lib.dll, realFree, reinterpret_cast<void*>(&CountingFree)));
    ASSERT_TRUE(frees->applied());
  }
  void TearDown() override {
    PxdSetSlowPath("", 0, nullptr);
    OverListView::TearDown();
  }
  std::unique_ptr<ImportRedirect> frees;
};

// A worker as a folder window's thread: COM initialised, asks for one tip
// when told, then keeps reading its messages (its popup lives as long as it
// does) until told to end. Cleared, `pump` keeps it from reading them;
// with `dismiss`, the worker then gives back the capture first, as when
// the pointer leaves its popup.
struct Folder {
  bool dismiss = false;
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE pump = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE end = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> answered{false};
  HRESULT hr = E_FAIL;
  DWORD thread = 0;
  std::thread worker;

  void Start(const Library& lib, const wchar_t* path) {
    worker = std::thread([this, &lib, path] {
      CoInitialize(nullptr);
      thread = GetCurrentThreadId();
      WaitForSingleObject(go, INFINITE);
      hr = RequestTip(lib, path);
      answered = true;
      WaitForSingleObject(pump, INFINITE);
      if (dismiss) ReleaseCapture();
      while (MsgWaitForMultipleObjects(1, &end, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) Pump(0);
      CoUninitialize();
    });
  }
  void Finish() {
    SetEvent(pump);
    SetEvent(end);
    if (worker.joinable()) worker.join();
  }
  ~Folder() { Finish(); }
};

// Thread A asks for a slow file; 150 ms later thread B asks for a small one
// and is answered while A still loads. A's late result must neither free
// the thumbnail B took over nor replace B's popup: each block is freed once,
// none is left at the unload, and the popup that stays is B's, showing B's
// picture.
TEST_F(Threads, SlowRequestOvertakenByAFastOneOnAnotherThread) {
  Open(LVS_REPORT);
  // A thumbnail is current before the two requests (the pointer is off the
  // list view, so no popup is shown): both requests find it.
  MoveTo(5, 5);
  ASSERT_EQ(RequestTip(lib, L"C:\\pics\\before.bmp"), S_OK);
  ASSERT_TRUE(PxdBlockAlive(Calls(PXD_LOAD).back().result));

  PxdImage slowImage = StillImage(200, 150, 8, {2000, 1500, 8, 0});
  PxdSetSlowPath("slow", 1000, &slowImage);
  SetImage(StillImage(300, 225, 24, {640, 480, 24, 0}));
  const POINT pt = lv->ItemPoint(1);
  MoveTo(pt.x, pt.y);

  Folder a, b;
  a.Start(lib, L"C:\\pics\\slow.bmp");
  b.Start(lib, L"C:\\pics\\fast.png");
  SetEvent(a.go);
  Pump(150);  // this thread answers the list view's hit tests meanwhile
  SetEvent(b.go);
  ASSERT_TRUE(PumpUntil([&] { return b.answered.load(); }, 5000));
  EXPECT_FALSE(a.answered) << "B was answered only after A's load";
  ASSERT_TRUE(PumpUntil([&] { return a.answered.load(); }, 5000));
  Pump(200);  // abandoned popups are closed by their threads

  EXPECT_EQ(a.hr, S_OK);
  EXPECT_EQ(b.hr, S_OK);
  EXPECT_EQ(g_doubleFrees, 0) << "a block was freed twice";

  auto loads = Calls(PXD_LOAD);
  ASSERT_EQ(loads.size(), 3u);
  const PxdCall& slow = loads[1].callThread == a.thread ? loads[1] : loads[2];
  const PxdCall& fast = loads[1].callThread == b.thread ? loads[1] : loads[2];
  ASSERT_EQ(slow.callThread, a.thread);
  ASSERT_EQ(fast.callThread, b.thread);
  EXPECT_FALSE(PxdBlockAlive(slow.result)) << "A's late result is dropped";
  EXPECT_TRUE(PxdBlockAlive(fast.result)) << "B's thumbnail stays current";

  HWND popup = Popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(FindWindowExA(nullptr, popup, "ZoDibWndClass", nullptr), nullptr) << "one popup only";
  EXPECT_EQ(GetWindowThreadProcessId(popup, nullptr), b.thread);
  EXPECT_TRUE(IsWindowVisible(popup));
  const RECT rc = WindowRect(popup);
  EXPECT_EQ(rc.right - rc.left, 300);
  EXPECT_EQ(rc.bottom - rc.top, 241);
  EXPECT_EQ(PixelAt(10, 16 + 10), kPxdQuadrant[0]);
  EXPECT_EQ(PixelAt(290, 16 + 215), kPxdQuadrant[3]);

  a.Finish();
  b.Finish();
  ASSERT_TRUE(FreeLibrary(lib.dll));
  frees->Forget();
  for (const PxdCall& c : Calls(PXD_LOAD)) EXPECT_FALSE(PxdBlockAlive(c.result)) << c.path << " leaked";
  EXPECT_EQ(g_doubleFrees, 0);
}

// Thread A's popup is up when thread B shows an animated file: B abandons
// A's popup and plays in its own. When A's popup then loses the capture
// (the pointer left it) and closes, the playback that B started goes on.
TEST_F(Threads, AbandonedPopupLeavesTheNewerPlaybackAlone) {
  Open(LVS_REPORT);
  const POINT pt = lv->ItemPoint(0);
  MoveTo(pt.x, pt.y);
  // A's popup is tiny, so that the pointer can rest on another item beside
  // it, on which B asks.
  SetImage(StillImage(2, 1, 24, {2, 1, 24, 0}));
  Folder a, b;
  ResetEvent(a.pump);  // A reads no message until B has shown its file
  a.dismiss = true;
  a.Start(lib, L"C:\\pics\\still.bmp");
  b.Start(lib, L"C:\\pics\\moving.gif");
  SetEvent(a.go);
  ASSERT_TRUE(PumpUntil([&] { return a.answered.load(); }, 5000));
  HWND first = Popup();
  ASSERT_NE(first, nullptr);

  ASSERT_TRUE(IsWindowVisible(first));
  PxdImage moving = StillImage(300, 240, 8, {100, 80, 8, 12});
  SetImage(moving);
  const POINT other = lv->ItemPoint(2);
  MoveTo(other.x, other.y);
  SetEvent(b.go);
  ASSERT_TRUE(PumpUntil([&] { return b.answered.load(); }, 5000));
  SetEvent(a.pump);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(first); }, 3000)) << "A closed its abandoned popup";
  Pump(100);

  auto calls = Calls();
  size_t start = calls.size();
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].kind == PXD_START) start = i;
  ASSERT_LT(start, calls.size());
  EXPECT_EQ(calls[start].callThread, b.thread);
  for (size_t i = start + 1; i < calls.size(); ++i)
    EXPECT_NE(calls[i].kind, PXD_STOP) << "thread " << calls[i].callThread << " stopped B's playback";
  a.Finish();
  b.Finish();
}

// The popup's calls of DefWindowProcA pass through here; its last message,
// WM_NCDESTROY, holds the calling thread inside the window procedure until
// g_release is set.
HANDLE g_parked;
HANDLE g_release;
HWND g_parkIn;
WNDPROC g_realDefWindowProc;

LRESULT CALLBACK ParkingDefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCDESTROY && hwnd == g_parkIn) {
    SetEvent(g_parked);
    WaitForSingleObject(g_release, INFINITE);
  }
  return g_realDefWindowProc(hwnd, msg, wParam, lParam);
}

// The library is unloaded on one thread while another thread is inside the
// popup's window procedure for the popup's last message, the window already
// gone from the window list: the unload waits until that thread has left
// the library's code, and the thread goes on afterwards.
TEST_F(Threads, UnloadWaitsForAThreadInsideTheWindowProcedure) {
  Open(LVS_REPORT);
  const POINT pt = lv->ItemPoint(0);
  MoveTo(pt.x, pt.y);
  Folder t;
  t.Start(lib, L"C:\\pics\\first.bmp");
  SetEvent(t.go);
  ASSERT_TRUE(PumpUntil([&] { return t.answered.load(); }, 5000));
  HWND popup = Popup();
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(GetWindowThreadProcessId(popup, nullptr), t.thread);

  g_parked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_parkIn = popup;
  void* real = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "DefWindowProcA"));
  g_realDefWindowProc = reinterpret_cast<WNDPROC>(real);
  ImportRedirect park(lib.dll, real, reinterpret_cast<void*>(&ParkingDefWindowProc));
  ASSERT_TRUE(park.applied());
  PostMessageA(popup, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(g_parked, 5000), WAIT_OBJECT_0) << "the thread is inside the procedure";
  EXPECT_EQ(lib.canUnloadNow(), S_FALSE) << "a thread is inside the library";

  // Released 300 ms into the unload by a thread that is already running (a
  // thread starting now would wait for the loader lock the unload holds).
  std::atomic<bool> running(false), released(false);
  std::thread releaser([&] {
    running = true;
    Sleep(300);
    released = true;
    SetEvent(g_release);
  });
  while (!running) Sleep(1);
  frees->Forget();  // the unload below takes the library's import tables with it
  ASSERT_TRUE(FreeLibrary(lib.dll));
  park.Forget();
  EXPECT_TRUE(released) << "the unload returned while a thread was still inside the procedure";
  releaser.join();
  ASSERT_EQ(GetModuleHandleA("peektip.dll"), nullptr);

  // The thread came back from the procedure and reads its messages.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(popup); }, 3000));
  t.Finish();
}

}  // namespace
