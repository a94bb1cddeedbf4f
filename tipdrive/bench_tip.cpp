// bench_tip: the latency of one tip as the shell sees it — from the call of
// GetInfoTip to its return, by which time the popup has been placed — for
// each file named, with the pointer resting on a list-view item, and the
// peak private memory the process commits during a tip, above its idle
// figure. The first file is measured once more with the pointer on an item of
// the stand-in for the items view of today's folder windows, where the popup
// finds the item through accessibility instead of list-view messages. The
// files' handler is found in the registry, as the folder view finds it.
//
//   bench_tip.exe RUNS FILE...
//
// Private memory is the committed private regions of the address space
// (VirtualQuery), since Wine answers 0 for PrivateUsage; a watcher thread
// samples it during one further tip of each file, outside the timed runs,
// together with the committed memory (PagefileUsage) of the image library's
// helper processes, where the decoding happens. The first tip of the run
// starts the helper: it is shown apart.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "infotip.h"
#include "processmemory.h"
#include "itemspane.h"

namespace {

void Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(5);
  } while (GetTickCount() - start < ms);
}

HWND VisiblePopup() {
  HWND h = FindWindowA("ZoDibWndClass", nullptr);
  return h && IsWindowVisible(h) ? h : nullptr;
}

struct Watch {
  volatile LONG stop = 0;
  uint64_t peak = 0;
  uint64_t helperPeak = 0;
};

DWORD WINAPI WatchThread(void* arg) {
  Watch* w = static_cast<Watch*>(arg);
  for (int i = 0;; ++i) {
    const bool last = w->stop != 0;
    w->peak = std::max(w->peak, CommittedPrivateBytes());
    if (i % 4 == 0 || last) w->helperPeak = std::max(w->helperPeak, ChildrenCommittedBytes());
    if (last) break;
    Sleep(1);
  }
  return 0;
}

double Mib(uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench_tip RUNS FILE...\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc = {};
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_LISTVIEW_CLASSES;
  InitCommonControlsEx(&icc);
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "bench", WS_POPUP | WS_VISIBLE | LVS_REPORT, 100, 100, 400, 300,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  LVCOLUMNA col = {};
  col.mask = LVCF_WIDTH | LVCF_TEXT;
  col.cx = 300;
  col.pszText = const_cast<char*>("Name");
  SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
  LVITEMA item = {};
  item.mask = LVIF_TEXT;
  item.pszText = const_cast<char*>("the file");
  SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  Pump(300);
  RECT rc = {};
  rc.left = LVIR_BOUNDS;
  SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc));
  POINT onList = {rc.left + 10, (rc.top + rc.bottom) / 2};
  ClientToScreen(list, &onList);

  // The items view beside the list view, with one item under a group header.
  HWND host = CreateWindowExA(0, "STATIC", "bench items", WS_POPUP | WS_VISIBLE, 550, 100, 400, 300, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  ItemsPane items;
  items.Create(host, RECT{0, 0, 400, 300}, PaneOptions());
  items.SetEntries(ItemsPane::Rows({"the file"}, "Files", 400, 22));
  Pump(300);
  const RECT itemRect = items.EntryScreenRect(1);
  const POINT onItems = {itemRect.left + 30, (itemRect.top + itemRect.bottom) / 2};

  // Every file over the list view, then the first over the items view.
  struct Run {
    const char* path;
    POINT on;
    bool itemsView;
  };
  std::vector<Run> plan;
  for (int f = 2; f < argc; ++f) plan.push_back(Run{argv[f], onList, false});
  plan.push_back(Run{argv[2], onItems, true});

  int status = 0;
  double jpegMedian = 0;
  printf("%-34s %5s %9s %9s %9s %9s %7s %10s %11s  %s\n", "file", "runs", "first ms", "min ms", "median", "max ms",
         "x jpeg", "peak MiB", "helper MiB", "popup");
  for (const Run& run : plan) {
    const char* base = strrchr(run.path, '\\') ? strrchr(run.path, '\\') + 1 : run.path;
    const std::string label = std::string(base) + (run.itemsView ? " (items view)" : "");
    const char* name = label.c_str();
    const POINT on = run.on;
    std::vector<double> ms;
    bool shown = true;
    auto tipOnce = [&]() {
      SetCursorPos(600, 600);
      Pump(100);
      SetCursorPos(on.x, on.y);
      Pump(50);
      const TipResult tip = RequestInfoTip(run.path);
      shown = shown && VisiblePopup() != nullptr;
      SetCursorPos(600, 600);
      Pump(150);
      return tip.milliseconds;
    };
    const double first = tipOnce();  // the run's first tip starts the helper
    for (int r = 0; r < runs; ++r) ms.push_back(tipOnce());
    // One more tip with the watcher running: the peak above the idle figure.
    Watch watch;
    const uint64_t idle = CommittedPrivateBytes();
    watch.peak = idle;
    HANDLE t = CreateThread(nullptr, 0, WatchThread, &watch, 0, nullptr);
    if (t) {
      tipOnce();
      InterlockedExchange(&watch.stop, 1);
      WaitForSingleObject(t, INFINITE);
      CloseHandle(t);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    if (strstr(name, ".jpg") && jpegMedian == 0) jpegMedian = median;
    printf("%-34s %5d %9.1f %9.1f %9.1f %9.1f %7.2f %10.1f %11.1f  %s\n", name, runs, first, ms.front(), median,
           ms.back(), jpegMedian > 0 ? median / jpegMedian : 0.0, t ? Mib(watch.peak - idle) : -1.0,
           t ? Mib(watch.helperPeak) : -1.0, shown ? "placed" : "NOT SHOWN");
    fflush(stdout);
    if (!shown) status = 1;
  }
  DestroyWindow(list);
  DestroyWindow(host);
  CoUninitialize();
  return status;
}
