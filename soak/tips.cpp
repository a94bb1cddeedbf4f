// Tips as a shell serves them for hours: two threads taking turns (the
// main one with the folder's list view, and a second folder thread), each
// asking through COM for the tip of the next sample while the real pointer
// rests on an item of the list view, the pointer then leaving so that the
// popup hides; every 1,000 tips the second thread ends (its folder window
// closed) and COM is let unload the idle library. Every 500 tips
// the process's counters are sampled; the run fails when any keeps growing
// after the first sample.
//   soak_tips FOLDER SAMPLES... [--tips N]
// FOLDER holds the shipped libraries (peektip.dll is registered from there);
// each SAMPLE is a picture file or a folder of them.
#include <windows.h>
#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "counters.h"
#include "peektip_clsid.h"
#include "soakhost.h"

namespace {

const int kSampleEvery = 500;
const int kBlock = 1000;  // tips between two unloads

std::vector<std::wstring> g_samples;

void AddSamples(const std::string& arg) {
  const DWORD attributes = GetFileAttributesA(arg.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    g_samples.push_back(std::wstring(arg.begin(), arg.end()));
    return;
  }
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((arg + "\\*.*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string path = arg + "\\" + fd.cFileName;
    g_samples.push_back(std::wstring(path.begin(), path.end()));
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  std::sort(g_samples.begin(), g_samples.end());
}

// One folder-window thread: its own apartment and message loop; it takes
// a tip when told to.
struct FolderThread {
  HANDLE go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = nullptr;
  const wchar_t* path = nullptr;  // the next tip's file; null ends the thread
  bool ok = false;
  double ms = 0;

  static DWORD WINAPI Run(LPVOID p) {
    FolderThread& f = *static_cast<FolderThread*>(p);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (;;) {
      soak::PumpWhileWaiting(f.go);
      if (f.path == nullptr) break;
      LARGE_INTEGER t0, t1, hz;
      QueryPerformanceCounter(&t0);
      f.ok = soak::RequestTip(f.path);
      QueryPerformanceCounter(&t1);
      QueryPerformanceFrequency(&hz);
      f.ms = 1000.0 * (t1.QuadPart - t0.QuadPart) / hz.QuadPart;
      SetEvent(f.done);
    }
    CoUninitialize();
    return 0;
  }
  void Start() { thread = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
  void Tip(const wchar_t* p) {
    path = p;
    SetEvent(go);
    soak::PumpWhileWaiting(done);
  }
  void End() {
    path = nullptr;
    SetEvent(go);
    soak::PumpWhileWaiting(thread);
    CloseHandle(thread);
    thread = nullptr;
  }
};

struct Row {
  int tips;
  soak::Counters c;
  double medianMs, maxMs;
  int visible;  // popups still up after the pointer left, in this stretch (the
                // second thread's, in the background, see no leave)
};

// What may move between the first and the last sample.
int64_t Allowance(int c) {
  switch (c) {
    case soak::kHeapBytes: return 256 * 1024;
    case soak::kHeapBlocks: return 256;
    case soak::kCommit: return 4 * 1024 * 1024;
    case soak::kPopups: return 0;
    default: return 2;
  }
}

bool AnyPopupVisible() {
  for (HWND w = FindWindowExA(nullptr, nullptr, "ZoDibWndClass", nullptr); w != nullptr;
       w = FindWindowExA(nullptr, w, "ZoDibWndClass", nullptr))
    if (IsWindowVisible(w)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: soak_tips FOLDER SAMPLES... [--tips N]\n");
    return 2;
  }
  const std::string folder = argv[1];
  int tips = 10000;
  for (int i = 2; i < argc; ++i) {
    if (!strcmp(argv[i], "--tips") && i + 1 < argc)
      tips = atoi(argv[++i]);
    else
      AddSamples(argv[i]);
  }
  if (tips <= 0 || g_samples.empty()) {
    fprintf(stderr, "soak_tips: no tips or no samples\n");
    return 2;
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  soak::Registration registration(folder + "\\peektip.dll");
  if (!registration.ok()) {
    printf("registration failed\n");
    return 1;
  }
  soak::TipHost host;
  const soak::Counters start = soak::Sample();

  std::vector<Row> rows;
  std::vector<double> stretch;
  int failures = 0, visible = 0, stuckUnloads = 0;
  FolderThread worker;
  IUnknown* anchor = nullptr;
  for (int n = 0; n < tips; ++n) {
    if (n % kBlock == 0) {
      // This thread's own use keeps the library in its apartment's list, so
      // that it can unload it once the folders are gone.
      CoCreateInstance(CLSID_ThumbnailTip, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                       reinterpret_cast<void**>(&anchor));
      worker.Start();
    }
    host.HoverItem(n % 3);
    const wchar_t* path = g_samples[n % g_samples.size()].c_str();
    if (n % 2 == 0) {
      // The last tip of a block is the second thread's, whose turn closes
      // this thread's popup: nothing keeps the library then.
      LARGE_INTEGER t0, t1, hz;
      QueryPerformanceCounter(&t0);
      failures += !soak::RequestTip(path);
      QueryPerformanceCounter(&t1);
      QueryPerformanceFrequency(&hz);
      stretch.push_back(1000.0 * (t1.QuadPart - t0.QuadPart) / hz.QuadPart);
    } else {
      worker.Tip(path);
      failures += !worker.ok;
      stretch.push_back(worker.ms);
    }
    host.Leave();
    visible += AnyPopupVisible();
    if ((n + 1) % kBlock == 0 || n + 1 == tips) {
      worker.End();
      if (anchor) anchor->Release();
      anchor = nullptr;
      CoFreeUnusedLibrariesEx(0, 0);
      if (GetModuleHandleA("peektip.dll") != nullptr) ++stuckUnloads;
    }
    if ((n + 1) % kSampleEvery == 0 || n + 1 == tips) {
      std::sort(stretch.begin(), stretch.end());
      rows.push_back(Row{n + 1, soak::Sample(), stretch[stretch.size() / 2], stretch.back(), visible});
      stretch.clear();
      visible = 0;
    }
  }

  printf("%d tips over %zu samples, %d failed requests, %d unloads refused\n", tips, g_samples.size(), failures,
         stuckUnloads);
  printf("%6s", "tips");
  for (int c = 0; c < soak::kCounterCount; ++c) printf(" %12s", soak::CounterName(c));
  printf(" %8s %8s %6s\n", "med_ms", "max_ms", "up");
  printf("%6s", "start");
  for (int c = 0; c < soak::kCounterCount; ++c) printf(" %12lld", static_cast<long long>(soak::CounterValue(start, c)));
  printf("\n");
  for (const Row& r : rows) {
    printf("%6d", r.tips);
    for (int c = 0; c < soak::kCounterCount; ++c) printf(" %12lld", static_cast<long long>(soak::CounterValue(r.c, c)));
    printf(" %8.2f %8.2f %6d\n", r.medianMs, r.maxMs, r.visible);
  }

  // Growth after warm-up: from the first sample to the last, of those taken
  // at the ends of blocks (the second thread gone, the library unloaded)
  // when there are two or more; of all samples otherwise.
  bool ok = failures == 0 && stuckUnloads == 0;
  std::vector<Row> judged;
  for (const Row& r : rows)
    if (r.tips % kBlock == 0) judged.push_back(r);
  if (judged.size() < 2) judged = rows;
  const Row& first = judged.front();
  const Row& last = judged.back();
  for (int c = 0; c < soak::kCounterCount; ++c) {
    int64_t grown = soak::CounterValue(last.c, c) - soak::CounterValue(first.c, c);
    if (c == soak::kFreeTls) grown = -grown;
    if (grown > Allowance(c)) {
      printf("%s keeps growing: %+lld\n", soak::CounterName(c), static_cast<long long>(grown));
      ok = false;
    }
  }
  if (last.c.popups != 0) {
    printf("popups alive after the folders ended: %lld\n", static_cast<long long>(last.c.popups));
    ok = false;
  }
  if (rows.size() > 1 && last.medianMs > 3 * first.medianMs && last.medianMs > 20)
    printf("note: the median tip took %.2f ms at first and %.2f ms at the end\n", first.medianMs, last.medianMs);
  printf(ok ? "tips: nothing left behind\n" : "tips: FAILED\n");
  fflush(stdout);
  ExitProcess(ok ? 0 : 1);
}
