// Entry point and class-object exports of the in-process server.
#include <windows.h>

#include "factory.h"
#include "peektip_clsid.h"
#include "pixload.h"
#include "popup.h"
#include "server.h"
#include "tipstate.h"
#include "unload.h"

HINSTANCE g_hDllInstance;

namespace {

// Changed from several apartment threads: interlocked.
LONG g_cLiveObjects;

// The threads that have been inside the library (InsideLibrary), one slot
// each, with how deep each is inside at this moment. A thread claims a free
// slot on its first entry and gives it back when it ends (thread detach).
// A thread that finds every slot taken (more threads than any shell runs
// with popups) is counted in g_cOverflowDepth only, and its way out is not
// watched at unload.
struct ThreadSlot {
  volatile LONG threadId;  // 0: free
  volatile LONG depth;
};
const int kThreadSlots = 128;
ThreadSlot g_threadSlots[kThreadSlots];
volatile LONG g_cOverflowDepth;

ThreadSlot* SlotOfThisThread(bool claim) {
  const LONG id = static_cast<LONG>(GetCurrentThreadId());
  for (ThreadSlot& slot : g_threadSlots)
    if (slot.threadId == id) return &slot;
  if (!claim) return nullptr;
  for (ThreadSlot& slot : g_threadSlots)
    if (slot.threadId == 0 && InterlockedCompareExchange(&slot.threadId, id, 0) == 0) return &slot;
  return nullptr;
}

// The instruction pointer of a suspended moment of the thread lies inside
// the module's image.
bool RunsInImage(HANDLE thread, ULONG_PTR base, ULONG_PTR size) {
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  bool inside = false;
  if (GetThreadContext(thread, &context)) {
#ifdef _WIN64
    const ULONG_PTR ip = context.Rip;
#else
    const ULONG_PTR ip = context.Eip;
#endif
    inside = ip - base < size;
  }
  ResumeThread(thread);
  return inside;
}

// Unloaded while the process goes on: the code is unmapped when DllMain
// returns. A thread that has just left its last InsideLibrary guard may
// still be running the few instructions after it (the guard's end, the
// return), and one that is still inside is on its way out. Wait, in steps
// of a millisecond and for two seconds at most, until every recorded thread
// other than this one is neither marked inside nor running in the image.
// The loader lock is held here; a thread on its way out takes no lock.
void WaitForThreadsToLeave() {
  const auto base = reinterpret_cast<ULONG_PTR>(g_hDllInstance);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const ULONG_PTR size = nt->OptionalHeader.SizeOfImage;
  const DWORD self = GetCurrentThreadId();
  const DWORD start = GetTickCount();
  const DWORD kLimitMs = 2000;
  for (ThreadSlot& slot : g_threadSlots) {
    const DWORD id = static_cast<DWORD>(slot.threadId);
    if (id == 0 || id == self) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | SYNCHRONIZE, FALSE, id);
    if (thread == nullptr) continue;  // it has ended
    while (GetTickCount() - start < kLimitMs && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT &&
           (slot.depth != 0 || RunsInImage(thread, base, size)))
      Sleep(1);
    CloseHandle(thread);
  }
  while (GetTickCount() - start < kLimitMs && g_cOverflowDepth != 0) Sleep(1);
}

}  // namespace

void ServerObjectCreated() { InterlockedIncrement(&g_cLiveObjects); }
void ServerObjectDestroyed() { InterlockedDecrement(&g_cLiveObjects); }

InsideLibrary::InsideLibrary() {
  ThreadSlot* slot = SlotOfThisThread(true);
  depth_ = slot != nullptr ? &slot->depth : &g_cOverflowDepth;
  InterlockedIncrement(depth_);
}

InsideLibrary::~InsideLibrary() { InterlockedDecrement(depth_); }

bool ThreadsInsideLibrary() {
  if (g_cOverflowDepth != 0) return true;
  for (const ThreadSlot& slot : g_threadSlots)
    if (slot.depth != 0) return true;
  return false;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved) {
  switch (fdwReason) {
    case DLL_PROCESS_ATTACH:
      g_hDllInstance = hinstDLL;
      InitTipStateLock();
      break;
    case DLL_THREAD_DETACH:
      // The thread ends: its slot, if it has one, is free again.
      if (ThreadSlot* slot = SlotOfThisThread(false)) {
        if (slot->depth == 0) InterlockedExchange(&slot->threadId, 0);
      }
      break;
    case DLL_PROCESS_DETACH:
      // Unloaded while the process goes on: no popup may keep a window
      // procedure that is about to disappear, and no thread may still run
      // this code. At process exit the windows go with the process, the
      // other threads are gone and the window manager is left alone.
      if (lpvReserved == nullptr) {
        RetirePopupsForUnload();
        WaitForThreadsToLeave();
      }
      if (g_tipState.hThumbDib != 0) {
        ZoMemFree(g_tipState.hThumbDib);
        g_tipState.hThumbDib = 0;
      }
      StopAnimation();
      if (lpvReserved == nullptr) {
        DeleteTipStateLock();
        ReleaseRuntimeAtUnload();
      }
      break;
    default:
      break;
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_ThumbnailTip)) return CLASS_E_CLASSNOTAVAILABLE;
  return ThumbnailTipFactory::Create(riid, ppv);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow(void) {
  // Popups are looked for, not counted: a window that goes with its thread
  // is destroyed without any message to its window procedure. A thread
  // inside the library keeps it too; one on its last instructions after
  // that is waited for at the unload itself.
  const bool busy = InterlockedCompareExchange(&g_cLiveObjects, 0, 0) != 0 || PopupsAlive();
  return busy ? S_FALSE : S_OK;
}
