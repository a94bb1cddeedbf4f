// Load and unload cycles of each shipped library, as a long-lived shell does
// them, in a host that already runs other threads and COM: every cycle must
// leave the process as it found it. Prints the counters before and after and
// fails when any of them moved beyond a small allowance.
//   soak_cycles FOLDER PICTURE.fpx [--cycles N] [--tip-cycles N] [--step S] [--also PICTURE] [mode ...]
// FOLDER holds the shipped libraries; modes: handlebank flashread pixload
// peektip com com-tip (all by default). The modes whose cycles start a
// process or a thread, pixload (each load of a new library starts its helper
// process) and com-tip (a thread per cycle with a popup on it), run
// --tip-cycles cycles (default: --cycles). The pixload mode loads each --also
// picture too.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "counters.h"
#include "dibrecords.h"
#include "peektip_clsid.h"
#include "soakhost.h"

using soak::Counters;

namespace {

std::string g_folder;
std::string g_picture;
std::vector<std::string> g_also;

const char* const kShipped[] = {"peektip.dll", "pixload.dll", "flashread.rll", "handlebank.dll"};

// What each mode may leave after its cycles: handles, TLS indexes,
// windows, GDI objects, popups and temporary files not one; the heap a
// little (Wine's own loader keeps some bookkeeping per module name).
int64_t Allowance(int c) {
  switch (c) {
    case soak::kHeapBytes: return 64 * 1024;
    case soak::kHeapBlocks: return 64;
    case soak::kCommit: return 2 * 1024 * 1024;
    default: return 0;
  }
}

void* Proc(HMODULE m, const char* name) {
  return m != nullptr ? reinterpret_cast<void*>(GetProcAddress(m, name)) : nullptr;
}

HMODULE LoadShipped(const char* name) { return LoadLibraryA((g_folder + "\\" + name).c_str()); }

bool CycleHandlebank() {
  HMODULE m = LoadShipped("handlebank.dll");
  typedef MemHandle(WINAPI * AllocFn)(uint32_t, uintptr_t);
  typedef int(WINAPI * FreeFn)(MemHandle);
  auto alloc = reinterpret_cast<AllocFn>(Proc(m, "MemAlloc_R"));
  auto free = reinterpret_cast<FreeFn>(Proc(m, "ZoMemFree"));
  bool ok = alloc && free;
  if (ok) ok = free(alloc(66, 4096)) != 0;
  if (m) FreeLibrary(m);
  return ok;
}

bool CycleFlashread() {
  HMODULE m = LoadShipped("flashread.rll");
  typedef int32_t(WINAPI * InfoFn)(const char*, void*);
  auto info = reinterpret_cast<InfoFn>(Proc(m, "ZoRWPGetDibInfo"));
  unsigned char record[64] = {};
  const bool ok = info && info(g_picture.c_str(), record) > 0;
  if (m) FreeLibrary(m);
  return ok;
}

bool CyclePixload() {
  HMODULE m = LoadShipped("pixload.dll");
  HMODULE bank = LoadShipped("handlebank.dll");
  typedef MemHandle(WINAPI * LoadFn)(const char*, const DibLoadRequest*, DibImageInfo*);
  typedef int(WINAPI * FreeFn)(MemHandle);
  auto load = reinterpret_cast<LoadFn>(Proc(m, "LoadDibFromFile"));
  auto free = reinterpret_cast<FreeFn>(Proc(bank, "ZoMemFree"));
  bool ok = load && free;
  if (ok) {
    DibLoadRequest request = {};
    request.cbSize = DIB_LOAD_REQUEST_SIZE;
    request.nMaxWidth = request.nMaxHeight = 300;
    std::vector<std::string> pictures(1, g_picture);
    pictures.insert(pictures.end(), g_also.begin(), g_also.end());
    for (const std::string& picture : pictures) {
      DibImageInfo info = {};
      const MemHandle h = load(picture.c_str(), &request, &info);
      ok = ok && h != 0 && free(h) != 0;
    }
  }
  if (m) FreeLibrary(m);
  if (bank) FreeLibrary(bank);
  return ok;
}

bool CyclePeektip() {
  HMODULE m = LoadShipped("peektip.dll");
  typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObjectFn>(Proc(m, "DllGetClassObject"));
  bool ok = false;
  IClassFactory* factory = nullptr;
  if (get && SUCCEEDED(get(CLSID_ThumbnailTip, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    IPersistFile* tip = nullptr;
    ok = SUCCEEDED(factory->CreateInstance(nullptr, IID_IPersistFile, reinterpret_cast<void**>(&tip)));
    if (tip) tip->Release();
    factory->Release();
  }
  if (m) FreeLibrary(m);
  return ok;
}

bool CycleCom() {
  IPersistFile* tip = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_ThumbnailTip, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                                      reinterpret_cast<void**>(&tip));
  if (tip) tip->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  return SUCCEEDED(hr);
}

// A folder window's thread as the shell runs one: its own apartment, a tip
// shown over the list view of this (the main) thread, then the end of the
// thread; the main thread then lets COM unload the idle library.
soak::TipHost* g_host = nullptr;

DWORD WINAPI TipThread(LPVOID result) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::wstring path(g_picture.begin(), g_picture.end());
  *static_cast<bool*>(result) = soak::RequestTip(path.c_str()) && soak::PopupShownOnThisThread();
  CoUninitialize();
  return 0;
}

bool CycleComTip() {
  // The main thread's own use keeps the library in this apartment's list,
  // so that CoFreeUnusedLibraries here unloads it once the popup is gone.
  IPersistFile* mine = nullptr;
  CoCreateInstance(CLSID_ThumbnailTip, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                   reinterpret_cast<void**>(&mine));
  bool shown = false;
  POINT at;
  if (!GetCursorPos(&at) || WindowFromPoint(at) != g_host->list()) g_host->HoverItem(0);
  HANDLE t = CreateThread(nullptr, 0, TipThread, &shown, 0, nullptr);
  soak::PumpWhileWaiting(t);
  CloseHandle(t);
  if (mine) mine->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  return shown;
}

struct Mode {
  const char* name;
  bool (*cycle)();
};

const Mode kModes[] = {{"handlebank", CycleHandlebank}, {"flashread", CycleFlashread}, {"pixload", CyclePixload},
                       {"peektip", CyclePeektip},       {"com", CycleCom},             {"com-tip", CycleComTip}};

bool RunMode(const Mode& mode, int cycles, int step) {
  const int warm = 20;
  int failures = 0;
  for (int i = 0; i < warm; ++i) failures += !mode.cycle();
  const Counters before = soak::Sample();
  Counters after = before;
  int done = 0;
  const DWORD t0 = GetTickCount();
  while (done < cycles) {
    for (int i = 0; i < step && done < cycles; ++i, ++done) failures += !mode.cycle();
    after = soak::Sample();
    // Stop before the process runs out of TLS indexes and aborts.
    if (after.freeTls < 32) break;
  }
  const DWORD ms = GetTickCount() - t0;
  bool ok = failures == 0 && done == cycles;
  printf("%-10s %5d cycles, %5lu ms, %d failed calls\n", mode.name, done, static_cast<unsigned long>(ms), failures);
  for (int c = 0; c < soak::kCounterCount; ++c) {
    const int64_t a = soak::CounterValue(before, c), b = soak::CounterValue(after, c);
    int64_t grown = b - a;
    if (c == soak::kFreeTls) grown = a - b;  // fewer free indexes is growth
    const bool bad = grown > Allowance(c);
    ok = ok && !bad;
    printf("  %-12s %12lld -> %12lld  %s\n", soak::CounterName(c), static_cast<long long>(a),
           static_cast<long long>(b), bad ? "GROWS" : "");
  }
  for (const char* name : kShipped) {
    const int refs = soak::ReleaseAllReferences(name);
    if (refs != 0) {
      printf("  %-12s still loaded, %d references\n", name, refs);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: soak_cycles FOLDER PICTURE.fpx [--cycles N] [--tip-cycles N] [--step S] [--also PICTURE] [mode ...]\n");
    return 2;
  }
  g_folder = argv[1];
  g_picture = argv[2];
  int cycles = 1000, tipCycles = -1, step = 100;
  std::vector<std::string> wanted;
  for (int i = 3; i < argc; ++i) {
    if (!strcmp(argv[i], "--cycles") && i + 1 < argc)
      cycles = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--tip-cycles") && i + 1 < argc)
      tipCycles = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--step") && i + 1 < argc)
      step = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--also") && i + 1 < argc)
      g_also.push_back(argv[++i]);
    else
      wanted.push_back(argv[i]);
  }
  if (tipCycles < 0) tipCycles = cycles;
  if (cycles <= 0 || tipCycles <= 0 || step <= 0) return 2;

  // The host is what a shell is: COM on the main thread, and threads of its
  // own that have used the C++ runtime's locks.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait(hold, [&] { return stop; });
  });

  soak::Registration registration(g_folder + "\\peektip.dll");
  soak::TipHost host;
  g_host = &host;

  bool ok = registration.ok();
  if (!ok) printf("registration failed\n");
  for (const Mode& mode : kModes) {
    bool run = wanted.empty();
    for (const std::string& w : wanted) run = run || w == mode.name;
    const int n = mode.cycle == CycleComTip || mode.cycle == CyclePixload ? tipCycles : cycles;
    if (run && !RunMode(mode, n, step)) ok = false;
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    stop = true;
  }
  wake.notify_one();
  worker.join();
  printf(ok ? "cycles: nothing left behind\n" : "cycles: FAILED\n");
  fflush(stdout);
  // Quick exit: taking the activated host window down waits under Wine.
  ExitProcess(ok ? 0 : 1);
}
