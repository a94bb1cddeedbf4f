// bench_hostile: what one file made to hurt costs the caller of the image
// library: the time LoadDibFromFile (still) or StartAnimation (anim) holds
// the calling thread, the peak private memory this process commits above
// its idle figure, and the peak committed memory of the library's helper
// processes, sampled by a watcher thread. A library that decodes in the
// caller's process may take all the machine has: past 3 GiB or 90 s the
// watcher gives up and says so.
//   bench_hostile.exe still|anim FILE
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "pixload.h"
#include "processmemory.h"

namespace {

constexpr uint64_t kGiveUpBytes = 3ull << 30;
constexpr DWORD kGiveUpMs = 90000;

struct Watch {
  uint64_t idle = 0, peak = 0, helperPeak = 0;
  DWORD start = 0;
  const char* label = "";
};
Watch g_watch;

double Mib(uint64_t b) { return double(b) / (1024.0 * 1024.0); }

DWORD WINAPI Watcher(void*) {
  for (int i = 0;; ++i) {
    g_watch.peak = std::max(g_watch.peak, CommittedPrivateBytes());
    if (i % 8 == 0) g_watch.helperPeak = std::max(g_watch.helperPeak, ChildrenCommittedBytes());
    const DWORD ms = GetTickCount() - g_watch.start;
    if (g_watch.peak - g_watch.idle > kGiveUpBytes || ms > kGiveUpMs) {
      printf("%-44s GAVE UP after %lu ms: caller %.0f MiB, helper %.0f MiB\n", g_watch.label,
             static_cast<unsigned long>(ms), Mib(g_watch.peak - g_watch.idle), Mib(g_watch.helperPeak));
      fflush(stdout);
      TerminateProcess(GetCurrentProcess(), 0);
    }
    Sleep(2);
  }
}

void Pump(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  while (int(end - GetTickCount()) > 0) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "still") && strcmp(argv[1], "anim"))) {
    fprintf(stderr, "usage: bench_hostile still|anim FILE\n");
    return 2;
  }
  const bool anim = strcmp(argv[1], "anim") == 0;
  const char* name = strrchr(argv[2], '\\') ? strrchr(argv[2], '\\') + 1 : argv[2];
  static char label[64];
  snprintf(label, sizeof label, "%s (%s)", name, argv[1]);
  HWND w = nullptr;
  if (anim) w = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 316, nullptr, nullptr, nullptr, nullptr);
  g_watch.label = label;
  g_watch.idle = g_watch.peak = CommittedPrivateBytes();
  g_watch.start = GetTickCount();
  CreateThread(nullptr, 0, Watcher, nullptr, 0, nullptr);
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  uint32_t result;
  if (anim) {
    const PlaybackRequest request = {1, 0, 16, 300, 300};
    result = StartAnimation(w, argv[2], &request);
  } else {
    DibLoadRequest box = {};
    box.cbSize = DIB_LOAD_REQUEST_SIZE;
    box.nMaxWidth = box.nMaxHeight = 300;
    DibImageInfo info = {};
    const MemHandle h = LoadDibFromFile(argv[2], &box, &info);
    result = h;
    if (h) ZoMemFree(h);
  }
  QueryPerformanceCounter(&b);
  const double ms = double(b.QuadPart - a.QuadPart) * 1000.0 / double(f.QuadPart);
  if (anim) Pump(2500);  // the frames the helper decodes meanwhile
  printf("%-44s %-8s %9.1f ms  caller %7.1f MiB  helper %7.1f MiB\n", label,
         anim ? (result ? "playing" : "refused") : (result ? "shown" : "refused"), ms, Mib(g_watch.peak - g_watch.idle),
         Mib(g_watch.helperPeak));
  fflush(stdout);
  StopAnimation();
  ExitProcess(0);
}
