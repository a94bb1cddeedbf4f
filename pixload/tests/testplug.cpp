// A stand-in plug-in for the host tests: claims ".tpx" names and loads every
// one as a 4 x 2 picture of one colour, fitted to the request's box. It
// answers ZoRWPIsPlugin only when the host's descriptor is large and zeroed.
// Some names misbehave as a hostile file could make a decoder misbehave:
// crash.tpx faults, spin.tpx never returns, hog.tpx takes memory without
// end, and temp.tpx leaves a temporary file and never returns.
#include <windows.h>

#include <string.h>

#include "fitrule.h"
#include "pixload.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

uint32_t WINAPI ZoRWPIsPlugin(unsigned char* descriptor) {
  for (int i = 0; i < 512; ++i)
    if (descriptor[i] != 0) return 0;
  descriptor[0] = 3;
  return 1;
}

uint32_t WINAPI ZoRWPFileIsSupport(const char* path) {
  const char* dot = strrchr(path, '.');
  return dot && _stricmp(dot, ".tpx") == 0 ? 1 : 0;
}

namespace {

bool Named(const char* path, const char* name) {
  const char* slash = strrchr(path, '\\');
  return _stricmp(slash ? slash + 1 : path, name) == 0;
}

void Misbehave(const char* path) {
  if (Named(path, "crash.tpx")) *static_cast<volatile int*>(nullptr) = 1;
  if (Named(path, "temp.tpx")) {
    char folder[MAX_PATH], file[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) && GetTempFileNameA(folder, "tpx", 0, file)) {
      const HANDLE f = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
  }
  if (Named(path, "spin.tpx") || Named(path, "temp.tpx"))
    for (volatile unsigned n = 0;; n = n + 1) {
    }
  if (Named(path, "hog.tpx"))
    for (;;) {
      auto* p = static_cast<volatile char*>(VirtualAlloc(nullptr, 64u << 20, MEM_COMMIT, PAGE_READWRITE));
      if (!p) Sleep(1);
      for (size_t i = 0; p && i < (64u << 20); i += 4096) p[i] = 1;
    }
}

}  // namespace

MemHandle WINAPI ZoRWPLoadDib(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  Misbehave(path);
  FitSize s = {4, 2};
  if (request) s = FitIntoBox(4, 2, request->nMaxWidth, request->nMaxHeight);
  const int64_t stride = DibRowStride(s.width, 24);
  const MemHandle h = MemAlloc_R(ZO_MEM_FLAGS, uintptr_t(40 + stride * s.height));
  auto* p = h ? static_cast<unsigned char*>(ZoMemLock(h)) : nullptr;
  if (!p) {
    if (h) ZoMemFree(h);
    return 0;
  }
  DibHeader hdr = {40, int32_t(s.width), int32_t(s.height), 1, 24, 0, uint32_t(stride * s.height), 72, 72, 0, 0};
  memcpy(p, &hdr, sizeof hdr);
  for (int64_t y = 0; y < s.height; ++y)
    for (int64_t x = 0; x < s.width; ++x) {
      unsigned char* px = p + 40 + y * stride + x * 3;
      px[0] = 10, px[1] = 20, px[2] = 30;
    }
  ZoMemUnlock(h);
  if (info) *info = DibImageInfo{4, 2, 24, 0};
  return h;
}

}  // extern "C"
