// The in-process server: the module handle, the count of live objects and
// the threads inside the library's code that, with the popups (popup.h),
// keep the library loaded.
#pragma once
#include <windows.h>

extern HINSTANCE g_hDllInstance;

// Factories and tip objects in existence.
void ServerObjectCreated();
void ServerObjectDestroyed();

// Marks the calling thread as running the library's code for its lifetime:
// entry points through which a thread may be the last one out (the popup's
// window procedure, the objects' Release) hold one. While any thread is
// marked, DllCanUnloadNow answers S_FALSE. The guard's own end, and the
// return after it, still run here: an unload while the process goes on
// waits until every thread that has been marked is out of the module's
// image (see WaitForThreadsToLeave).
class InsideLibrary {
 public:
  InsideLibrary();
  ~InsideLibrary();
  InsideLibrary(const InsideLibrary&) = delete;
  InsideLibrary& operator=(const InsideLibrary&) = delete;

 private:
  volatile LONG* depth_;
};

// Some thread holds an InsideLibrary guard at this moment.
bool ThreadsInsideLibrary();
