// The shell's side of the soak: the extension registered from the shipped
// folder, a folder window's list view to hover over (the tests' own), tip
// requests through COM as the shell's folder view makes them.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "harness.h"

namespace soak {

// DllRegisterServer of the given peektip.dll on construction, and
// DllUnregisterServer on destruction; the library is not left loaded.
class Registration {
 public:
  explicit Registration(const std::string& dll) : dll_(dll) { ok_ = Call("DllRegisterServer"); }
  ~Registration() { Call("DllUnregisterServer"); }
  bool ok() const { return ok_; }

 private:
  bool Call(const char* name) {
    HMODULE m = LoadLibraryA(dll_.c_str());
    if (m == nullptr) return false;
    typedef HRESULT(STDAPICALLTYPE * Fn)(void);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    const bool ok = fn != nullptr && SUCCEEDED(fn());
    FreeLibrary(m);
    return ok;
  }
  std::string dll_;
  bool ok_ = false;
};

// The list view of a folder window, on the thread that makes it.
class TipHost {
 public:
  TipHost() : view_(LVS_REPORT) { GrowDcCache(); }
  // Rests the real pointer on item i.
  void HoverItem(int i) {
    const POINT pt = view_.ItemPoint(i);
    SetCursorPos(pt.x, pt.y);
    pt::Pump(10);
  }
  // Moves the pointer well away from the list view's items and the popup.
  void Leave() {
    SetCursorPos(900, 700);
    pt::Pump(10);
  }
  HWND list() const { return view_.list(); }

 private:
  // The window manager keeps a process-wide cache of window DCs (3 GDI
  // objects an entry under Wine). A released entry stays bound to its window, so the cache grows with the
  // windows that painted lately until it holds 64 entries, and only then are
  // entries handed from window to window; it never shrinks. Popups and
  // folder windows of two threads reach that bound at random moments. Filling
  // the cache now, before anything is counted, keeps its growth out of what
  // the tips are judged by.
  void GrowDcCache() {
    const int kEntries = 64;
    HDC dcs[kEntries];
    for (HDC& dc : dcs) dc = GetDC(view_.list());
    for (HDC dc : dcs)
      if (dc != nullptr) ReleaseDC(view_.list(), dc);
  }

  pt::ListViewWindow view_;
};

// Load(path) then GetInfoTip on a tip object made by CoCreateInstance.
inline bool RequestTip(const wchar_t* path) {
  IPersistFile* file = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ThumbnailTip, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                              reinterpret_cast<void**>(&file))))
    return false;
  file->Load(path, STGM_READ);
  IQueryInfo* info = nullptr;
  HRESULT hr = file->QueryInterface(pt::kIID_IQueryInfo, reinterpret_cast<void**>(&info));
  if (SUCCEEDED(hr)) {
    LPWSTR tip = nullptr;
    hr = info->GetInfoTip(0, &tip);
    info->Release();
  }
  file->Release();
  return SUCCEEDED(hr);
}

// A visible popup of the calling thread.
inline bool PopupShownOnThisThread() {
  for (HWND w = FindWindowExA(nullptr, nullptr, "ZoDibWndClass", nullptr); w != nullptr;
       w = FindWindowExA(nullptr, w, "ZoDibWndClass", nullptr))
    if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId() && IsWindowVisible(w)) return true;
  return false;
}

// Serves this thread's windows (another thread may be asking the list view
// for hit tests) until the handle is signalled.
inline void PumpWhileWaiting(HANDLE h) {
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT);
    if (r != WAIT_OBJECT_0 + 1) return;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

}  // namespace soak
