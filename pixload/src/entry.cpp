// The library's exports. Every file is decoded in a helper process
// (workers.h), under a time and memory budget; this process only receives
// the fitted result and copies it into a block of its own. No exception
// leaves them.
#include <windows.h>

#include <string.h>

#include "channel.h"
#include "dibcheck.h"
#include "pixload.h"
#include "player.h"
#include "unload.h"
#include "workers.h"

using namespace pixload;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  // At FreeLibrary (not at process exit) the playback ends, since its timer
  // would otherwise call into the unloaded module. The helpers end with the
  // library in both cases, so that their temporary folders go too (were
  // this skipped, their job, which closes with this process, and their own
  // watch on it would still end them).
  if (reason == DLL_PROCESS_DETACH) {
    if (!reserved) ReleasePlayback();
    EndWorkers(reserved != nullptr);
    if (!reserved) ReleaseRuntimeAtUnload();
  }
  return TRUE;
}

namespace {

// The box an answer must lie within (0 x 0: the request fitted nothing).
void AnswerBox(const DibLoadRequest* request, int* maxWidth, int* maxHeight) {
  const bool box = request && request->nMaxWidth > 0 && request->nMaxHeight > 0;
  *maxWidth = box ? request->nMaxWidth : 0;
  *maxHeight = box ? request->nMaxHeight : 0;
}

// The answer's bitmap (bytes of it, already checked) copied into a new block;
// 0 when no block can be had or the copy no longer checks.
MemHandle CopyAnswer(const uint8_t* data, size_t bytes, int maxWidth, int maxHeight) {
  const MemHandle h = MemAlloc_R(ZO_MEM_FLAGS, uintptr_t(bytes));
  if (!h) return 0;
  auto* block = static_cast<uint8_t*>(ZoMemLock(h));
  if (!block) {
    ZoMemFree(h);
    return 0;
  }
  memcpy(block, data, bytes);
  // Checked again as copied: the helper could have changed the section since.
  const bool same = CheckedDibBytes(block, bytes, maxWidth, maxHeight) == bytes;
  ZoMemUnlock(h);
  if (!same) {
    ZoMemFree(h);
    return 0;
  }
  return h;
}

}  // namespace

extern "C" MemHandle ZO_API LoadDibFromFile(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  // A failed load leaves the information zero, frame count included.
  if (info) memset(info, 0, sizeof *info);
  if (!path || !*path) return 0;
  channel::Request r = {};
  const size_t length = strlen(path);
  if (length >= sizeof r.path) return 0;
  r.kind = channel::kStill;
  memcpy(r.path, path, length + 1);
  if (request) {
    r.hasLoad = 1;
    r.load = *request;
  }
  WorkerCall call;
  if (!call.Begin(r) || call.WaitForAnswer() != WorkerCall::State::Ready) return 0;
  const channel::Reply& reply = call.reply();
  if (reply.status != channel::kOk) {
    call.Finish();
    return 0;
  }
  const size_t available = reply.dataBytes < channel::kDataBytes ? reply.dataBytes : channel::kDataBytes;
  int maxWidth, maxHeight;
  AnswerBox(request, &maxWidth, &maxHeight);
  const size_t bytes = CheckedDibBytes(call.data(), available, maxWidth, maxHeight);
  if (bytes == 0) {
    call.Discard();  // a malformed answer: that helper is not trusted again
    return 0;
  }
  const MemHandle h = CopyAnswer(call.data(), bytes, maxWidth, maxHeight);
  call.Finish();
  if (!h) return 0;
  if (info) *info = reply.info;
  return h;
}

extern "C" uint32_t ZO_API StartAnimation(void* hwnd, const char* path, const PlaybackRequest* request) {
  return StartPlayback(static_cast<HWND>(hwnd), path, request);
}

extern "C" void ZO_API StopAnimation(void) { StopPlayback(); }
