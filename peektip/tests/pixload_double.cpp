/*
 * Serves the image library's load and animation exports to tests and adds Pxd calls that steer and
 * inspect them. Each export takes g_lock and appends a PxdCall to a fixed log. Loads build a
 * four-quadrant DIB from the current PxdImage settings. Tests set the image and slow-path rule
 * before a load, then read the log through PxdCallCount and PxdGetCall. Handles returned by loads
 * are kept, so each later load can count how many are still allocated. DllMain must have run
 * before any export, since it initialises g_lock.
 */
#define PIXLOAD_BUILD
#define PXD_BUILD
#include "pixload_double.h"

#include <windows.h>
#include <string.h>

namespace {

// Capacity of both the call log and the list of handed-out handles.
const int kMaxCalls = 256;
CRITICAL_SECTION g_lock;
// Result of loads until PxdSetImage replaces it: a 300 x 225, 24-bit bitmap.
PxdImage g_image = {300, 225, 24, 0, {640, 480, 24, 0}, 0, 0};
PxdCall g_calls[kMaxCalls];
int g_callCount;
MemHandle g_handed[kMaxCalls];  // every block handed out
int g_handedCount;
// Loads of a path containing g_slowPart wait g_slowMs first (outside the
// lock, so that other threads' loads go on meanwhile) and return g_slowImage.
char g_slowPart[64];
DWORD g_slowMs;
PxdImage g_slowImage;

PxdCall* NewCall(int kind, const char* path) {
  // Once the log is full, every further call overwrites the last slot, so g_callCount stops at
  // kMaxCalls.
  PxdCall* call = g_callCount < kMaxCalls ? &g_calls[g_callCount++] : &g_calls[kMaxCalls - 1];
  memset(call, 0, sizeof *call);
  call->kind = kind;
  call->callThread = GetCurrentThreadId();
  if (path != nullptr) lstrcpynA(call->path, path, sizeof call->path);
  return call;
}

// Bottom half adds 2 and right half adds 1; for example, x=200, y=150 in a 300 x 225 image gives
// index 3.
uint32_t ColourAt(int x, int y, int w, int h) {  // y from the top
  return kPxdQuadrant[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
}

MemHandle MakeDib(const PxdImage& im) {
  // An 8-bit image gets at least 4 palette entries, so the indices 0 to 3 written per pixel below
  // always exist.
  const uint32_t clrUsed = im.bitCount == 8 ? (im.clrUsed < 4 ? 4 : im.clrUsed) : im.clrUsed;
  const int64_t stride = DibRowStride(im.width, im.bitCount);
  // Header, then 4 bytes per palette entry, then one stride per row.
  const int64_t size = DIB_HEADER_SIZE + 4 * int64_t(clrUsed) + stride * im.height;
  MemHandle h = MemAlloc_R(ZO_MEM_FLAGS, static_cast<uintptr_t>(size));
  if (h == 0) return 0;
  unsigned char* p = static_cast<unsigned char*>(ZoMemLock(h));
  DibHeader* hdr = reinterpret_cast<DibHeader*>(p);
  hdr->biSize = 40;
  hdr->biWidth = im.width;
  hdr->biHeight = im.height;
  hdr->biPlanes = 1;
  hdr->biBitCount = im.bitCount;
  hdr->biSizeImage = static_cast<uint32_t>(stride * im.height);
  hdr->biClrUsed = clrUsed;
  hdr->biClrImportant = clrUsed;
  unsigned char* palette = p + DIB_HEADER_SIZE;
  // Only the first four entries get colours, in quadrant order.
  for (int i = 0; i < 4 && uint32_t(i) < clrUsed; ++i) {
    palette[4 * i + 0] = (kPxdQuadrant[i] >> 16) & 0xFF;  // blue
    palette[4 * i + 1] = (kPxdQuadrant[i] >> 8) & 0xFF;
    palette[4 * i + 2] = kPxdQuadrant[i] & 0xFF;
  }
  unsigned char* rows = palette + 4 * clrUsed;
  for (int r = 0; r < im.height; ++r) {
    // DIB rows are stored bottom-up, so stored row r holds image line height-1-r, and the top-left
    // quadrant appears first on screen.
    const int y = im.height - 1 - r;  // bottom-up
    unsigned char* row = rows + r * stride;
    for (int x = 0; x < im.width; ++x) {
      const uint32_t c = ColourAt(x, y, im.width, im.height);
      if (im.bitCount == 8) {
        // The palette index equals the quadrant index, matching the palette filled above.
        row[x] = static_cast<unsigned char>((y >= im.height / 2 ? 2 : 0) + (x >= im.width / 2 ? 1 : 0));
      } else {
        // Serves both 24 and 32 bits; at 32 bits the fourth byte of each pixel is not written.
        const int bpp = im.bitCount / 8;
        row[x * bpp + 0] = (c >> 16) & 0xFF;
        row[x * bpp + 1] = (c >> 8) & 0xFF;
        row[x * bpp + 2] = c & 0xFF;
      }
    }
  }
  ZoMemUnlock(h);
  return h;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_lock);
  return TRUE;
}

extern "C" MemHandle ZO_API LoadDibFromFile(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  EnterCriticalSection(&g_lock);
  PxdCall* call = NewCall(PXD_LOAD, path);
  if (request != nullptr) call->request = *request;
  // Counts earlier load results that are still allocated, so a test can see whether the caller
  // freed them.
  for (int i = 0; i < g_handedCount; ++i) call->liveBlocks += PxdBlockAlive(g_handed[i]);
  const bool slow = g_slowPart[0] != 0 && path != nullptr && strstr(path, g_slowPart) != nullptr;
  // Copied under the lock, so setter calls made during the sleep do not change this load.
  const PxdImage image = slow ? g_slowImage : g_image;
  if (slow) {
    const DWORD ms = g_slowMs;
    // The lock is released for the sleep, so other threads' calls proceed meanwhile.
    LeaveCriticalSection(&g_lock);
    Sleep(ms);
    EnterCriticalSection(&g_lock);
  }
  MemHandle h = 0;
  if (!image.fail) h = MakeDib(image);
  // With both fail and writeInfoOnFail set, info is written even though 0 is returned.
  if ((!image.fail || image.writeInfoOnFail) && info != nullptr) *info = image.info;
  call->result = h;
  // Only nonzero handles are tracked, and at most kMaxCalls of them.
  if (h != 0 && g_handedCount < kMaxCalls) g_handed[g_handedCount++] = h;
  LeaveCriticalSection(&g_lock);
  return h;
}

extern "C" uint32_t ZO_API StartAnimation(void* hwnd, const char* path, const PlaybackRequest* request) {
  EnterCriticalSection(&g_lock);
  PxdCall* call = NewCall(PXD_START, path);
  if (request != nullptr) memcpy(call->playback, request, sizeof call->playback);
  call->hwnd = reinterpret_cast<uintptr_t>(hwnd);
  // Records the thread that owns hwnd, so a test can check which thread made the window.
  call->hwndThread = GetWindowThreadProcessId(static_cast<HWND>(hwnd), nullptr);
  LeaveCriticalSection(&g_lock);
  return 1;
}

extern "C" void ZO_API StopAnimation(void) {
  EnterCriticalSection(&g_lock);
  NewCall(PXD_STOP, nullptr);
  LeaveCriticalSection(&g_lock);
}

extern "C" void ZO_API PxdSetImage(const PxdImage* image) {
  EnterCriticalSection(&g_lock);
  g_image = *image;
  LeaveCriticalSection(&g_lock);
}

extern "C" void ZO_API PxdSetSlowPath(const char* part, uint32_t ms, const PxdImage* image) {
  EnterCriticalSection(&g_lock);
  // A null part becomes empty, which turns the slow rule off because loads first test its first
  // character.
  lstrcpynA(g_slowPart, part != nullptr ? part : "", sizeof g_slowPart);
  g_slowMs = ms;
  if (image != nullptr) g_slowImage = *image;
  LeaveCriticalSection(&g_lock);
}

extern "C" int ZO_API PxdCallCount(void) { return g_callCount; }

extern "C" int ZO_API PxdGetCall(int index, PxdCall* out) {
  if (index < 0 || index >= g_callCount) return 0;
  EnterCriticalSection(&g_lock);
  *out = g_calls[index];
  LeaveCriticalSection(&g_lock);
  return 1;
}

// Handlebank runs in global mode here: a freed handle has no size.
extern "C" int ZO_API PxdBlockAlive(MemHandle h) {
  return h != 0 && GlobalSize(reinterpret_cast<HGLOBAL>(h)) != 0 ? 1 : 0;
}

extern "C" int ZO_API PxdDiscard(MemHandle h) {
  return GlobalReAlloc(reinterpret_cast<HGLOBAL>(h), 0, GMEM_MOVEABLE) != nullptr ? 1 : 0;
}
