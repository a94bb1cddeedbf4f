#include "popup.h"

#include <commctrl.h>

#include "itemsview.h"
#include "pixload.h"
#include "server.h"
#include "tiplogic.h"
#include "tipstate.h"

using peektip::kCaptionHeight;
using peektip::kThumbBox;

namespace {

const char kPopupClass[] = "ZoDibWndClass";

// A window of this process whose class is our popup class of this module.
bool IsOurPopup(HWND w) {
  if (w == nullptr || !IsWindow(w)) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != GetCurrentProcessId()) return false;
  if (reinterpret_cast<HINSTANCE>(GetClassLongPtrA(w, GCLP_HMODULE)) != g_hDllInstance) return false;
  char name[sizeof kPopupClass + 1];
  return GetClassNameA(w, name, sizeof name) > 0 && lstrcmpA(name, kPopupClass) == 0;
}

// The next popup of ours after `after` in the window list, or NULL.
HWND NextPopup(HWND after) {
  for (HWND w = FindWindowExA(nullptr, after, kPopupClass, nullptr); w != nullptr;
       w = FindWindowExA(nullptr, w, kPopupClass, nullptr))
    if (IsOurPopup(w)) return w;
  return nullptr;
}

void RegisterPopupClass() {
  WNDCLASSA wc = {};
  wc.style = CS_DBLCLKS;  // a quick second press arrives as WM_LBUTTONDBLCLK
  wc.lpfnWndProc = DibWndProc;
  wc.hInstance = g_hDllInstance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kPopupClass;  // no background brush: nothing is erased
  RegisterClassA(&wc);
}

// The bounds of the monitor under pt; the primary screen if there is none.
RECT MonitorBoundsAt(POINT pt) {
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  HMONITOR monitor = MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST);
  if (monitor != nullptr && GetMonitorInfoA(monitor, &mi)) return mi.rcMonitor;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Posts msg (and then second, if any) to the list view at the cursor's
// position mapped into its client area.
void ForwardToListView(HWND listView, POINT screen, WPARAM wParam, UINT msg, UINT second) {
  POINT pt = screen;
  MapWindowPoints(HWND_DESKTOP, listView, &pt, 1);
  const LPARAM lParam = peektip::PackPoint(pt);
  PostMessageA(listView, msg, wParam, lParam);
  if (second != 0) PostMessageA(listView, second, wParam, lParam);
}

// The caption strip and the still bitmap, from the state; called under the
// tip-state lock, so that no other thread frees or replaces the thumbnail
// meanwhile.
void PaintContent(HWND hwnd, HDC dc) {
  const TipState& s = g_tipState;
  char text[peektip::kCaptionBufferSize] = "";
  RECT strip = {0, 0, kThumbBox, kCaptionHeight};
  int length;
  if (s.fAnimated) {
    length = peektip::FormatCaption(text, s.dibInfo, true);
  } else {
    const BYTE* block = s.hThumbDib != 0 ? static_cast<const BYTE*>(ZoMemLock(s.hThumbDib)) : nullptr;
    if (block != nullptr) {
      const DibHeader* header = reinterpret_cast<const DibHeader*>(block);
      const BYTE* rows = block + DIB_HEADER_SIZE + 4 * static_cast<size_t>(header->biClrUsed);
      SetDIBitsToDevice(dc, 0, kCaptionHeight, header->biWidth, header->biHeight, 0, 0, 0, header->biHeight, rows,
                        reinterpret_cast<const BITMAPINFO*>(block), DIB_RGB_COLORS);
      strip.right = header->biWidth;
      ZoMemUnlock(s.hThumbDib);
    } else {
      // The thumbnail cannot be locked: the caption strip alone, as wide as
      // the popup.
      RECT client;
      GetClientRect(hwnd, &client);
      strip.right = client.right;
    }
    length = peektip::FormatCaption(text, s.dibInfo, false);
  }
  FillRect(dc, &strip, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BACKGROUND + 1)));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColor = SetTextColor(dc, RGB(255, 255, 255));
  DrawTextA(dc, text, length, &strip, DT_CENTER | DT_VCENTER);
  SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
}

// Only the popup of the thread whose request the thumbnail and its record
// belong to paints them: a popup that another thread's request has just
// abandoned (and asked to close) paints nothing rather than that request's
// picture.
void PaintPopup(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  {
    TipStateLock lock;
    if (g_tipState.dwOwnerThread == GetCurrentThreadId()) PaintContent(hwnd, dc);
  }
  EndPaint(hwnd, &ps);
}

// What the mouse handling reads, taken under the lock in one step.
struct MouseState {
  LONG buttonDown;
  RECT item;
  RECT popup;
  HWND listView;
};

MouseState ReadMouseState() {
  TipStateLock lock;
  const TipState& s = g_tipState;
  return MouseState{s.fButtonDown, s.rcItem, s.rcPopup, s.hwndListView};
}

void SetButtonDown(LONG down) {
  TipStateLock lock;
  g_tipState.fButtonDown = down;
}

// The cursor's position for a mouse message; without one the popup lets go
// of the capture (and hides), forgets a press and forwards nothing.
bool CursorOrLetGo(POINT* pt) {
  if (GetCursorPos(pt)) return true;
  SetButtonDown(0);
  ReleaseCapture();
  return false;
}

}  // namespace

// Works on the state in short locked steps around the calls that may wait
// on another thread (the list view's messages) or on the image library;
// each step first checks that no later request has started meanwhile.
void ShowDibWnd(DWORD request, const char* path) {
  TipState& s = g_tipState;
  SIZE size;
  bool animated;
  MemHandle spent = 0;
  HWND abandoned = nullptr;
  HWND popup;
  {
    TipStateLock lock;
    if (request != s.nRequests || s.hThumbDib == 0) return;
    animated = s.fAnimated != 0;
    if (animated) {
      // The image library plays the file from its path; the thumbnail has
      // served its purpose.
      size = peektip::PopupSize(true, DibHeader{});
      spent = s.hThumbDib;
      s.hThumbDib = 0;
    } else {
      const DibHeader* header = static_cast<const DibHeader*>(ZoMemLock(s.hThumbDib));
      if (header == nullptr) return;
      size = peektip::PopupSize(false, *header);
      ZoMemUnlock(s.hThumbDib);
    }

    if (!s.fClassRegistered) {
      RegisterPopupClass();
      s.fClassRegistered = 1;  // tried once only
    }
    // A handle whose window went with its thread (no WM_DESTROY then) may
    // since name some other window.
    if (s.hwndPopup != nullptr && !IsOurPopup(s.hwndPopup)) s.hwndPopup = nullptr;
    // A popup of another thread cannot be placed, captured or destroyed from
    // here: its own thread closes it when it next reads its messages.
    if (s.hwndPopup != nullptr && GetWindowThreadProcessId(s.hwndPopup, nullptr) != GetCurrentThreadId()) {
      s.fSkipShow = 0;
      abandoned = s.hwndPopup;
      s.hwndPopup = nullptr;
    }
    popup = s.hwndPopup;
  }
  if (spent != 0) ZoMemFree(spent);
  if (abandoned != nullptr) PostMessageA(abandoned, WM_CLOSE, 0, 0);
  if (popup == nullptr) {
    popup = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPopupClass, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0,
                            0, GetDesktopWindow(), nullptr, g_hDllInstance, nullptr);
    if (popup == nullptr) return;
    bool kept;
    {
      TipStateLock lock;
      kept = request == s.nRequests && s.hwndPopup == nullptr;
      if (kept) s.hwndPopup = popup;
    }
    // Overtaken while creating: the later request shows its own popup.
    if (!kept) {
      DestroyWindow(popup);
      return;
    }
  }

  POINT pt;
  if (!GetCursorPos(&pt)) return;
  HWND listView = WindowFromPoint(pt);
  char className[260];
  if (listView == nullptr || GetClassNameA(listView, className, sizeof className) <= 0) return;
  DWORD owner = 0;
  GetWindowThreadProcessId(listView, &owner);
  RECT item;
  if (peektip::IsOwnListView(className, owner, GetCurrentProcessId())) {
    LVHITTESTINFO hit = {};
    hit.pt = pt;
    MapWindowPoints(HWND_DESKTOP, listView, &hit.pt, 1);
    hit.flags = LVHT_ONITEMICON | LVHT_ONITEMLABEL;
    hit.iItem = -1;
    SendMessageA(listView, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.iItem == -1) return;

    RECT bounds = {};
    bounds.left = LVIR_BOUNDS;
    SendMessageA(listView, LVM_GETITEMRECT, static_cast<WPARAM>(hit.iItem), reinterpret_cast<LPARAM>(&bounds));
    const LONG style = GetWindowLongA(listView, GWL_STYLE);
    const int column0 = (style & 1) ? static_cast<int>(SendMessageA(listView, LVM_GETCOLUMNWIDTH, 0, 0)) : 0;
    item = peektip::TrackedItemRect(bounds, style, column0);
    if (IsRectEmpty(&item)) return;
    MapWindowPoints(listView, HWND_DESKTOP, reinterpret_cast<POINT*>(&item), 2);
  } else if (!ItemsViewItemAt(pt, listView, className, &item, &listView)) {
    // Not an items view of this thread either, or nothing there is an item.
    return;
  }

  const POINT at = peektip::PlacePopup(pt, size, MonitorBoundsAt(pt));
  bool skipShow;
  {
    TipStateLock lock;
    if (request != s.nRequests || s.hwndPopup != popup) return;
    s.hwndListView = listView;
    s.rcItem = item;
    s.rcPopup = RECT{at.x, at.y, at.x + size.cx, at.y + size.cy};
    skipShow = s.fSkipShow != 0;
    s.fSkipShow = 0;
  }
  SetWindowPos(popup, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE);
  if (!skipShow) ShowWindow(popup, SW_SHOW);
  if (animated) {
    PlaybackRequest playback = {1, 0, static_cast<uint16_t>(kCaptionHeight), static_cast<uint16_t>(kThumbBox),
                                static_cast<uint16_t>(kThumbBox)};
    StartAnimation(popup, path, &playback);
  } else {
    InvalidateRect(popup, nullptr, FALSE);
  }
  SetCapture(popup);
}

namespace {

LRESULT PopupProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TipState& s = g_tipState;
  POINT pt;
  MouseState m;
  switch (msg) {
    case WM_DESTROY: {
      // Only this window's own handle is forgotten: an abandoned popup that
      // its thread closes late must not take the current one's handle.
      TipStateLock lock;
      if (s.hwndPopup == hwnd) s.hwndPopup = nullptr;
      return 0;
    }
    case WM_PAINT:
      PaintPopup(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      if (!CursorOrLetGo(&pt)) return 0;
      m = ReadMouseState();
      if (m.buttonDown)
        ForwardToListView(m.listView, pt, wParam, WM_LBUTTONDOWN, WM_MOUSEMOVE);
      else if (!peektip::CursorKeepsPopup(pt, m.item, m.popup))
        ReleaseCapture();
      return 0;
    case WM_LBUTTONDOWN:
      SetButtonDown(1);
      return 0;
    case WM_LBUTTONUP: {
      bool wasDown;
      {
        TipStateLock lock;
        wasDown = s.fButtonDown != 0;
        s.fButtonDown = 0;
      }
      if (wasDown) {
        if (!CursorOrLetGo(&pt)) return 0;
        HWND listView;
        {
          TipStateLock lock;
          if (peektip::PointInRect(s.rcItem, pt)) s.fSkipShow = 1;
          listView = s.hwndListView;
        }
        ForwardToListView(listView, pt, wParam, WM_LBUTTONDOWN, WM_LBUTTONUP);
      } else {
        ReleaseCapture();
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      SetButtonDown(1);
      if (!CursorOrLetGo(&pt)) return 0;
      ForwardToListView(ReadMouseState().listView, pt, wParam, WM_LBUTTONDBLCLK, 0);
      return 0;
    case WM_RBUTTONDOWN:
      if (!CursorOrLetGo(&pt)) return 0;
      ReleaseCapture();
      ForwardToListView(ReadMouseState().listView, pt, wParam, WM_RBUTTONDOWN, 0);
      return 0;
    case WM_CAPTURECHANGED: {
      // Only the thread whose request is playing stops the playback: an
      // abandoned popup of another thread losing its capture must not stop
      // the animation that the newer request has started.
      bool playing;
      {
        TipStateLock lock;
        playing = s.fAnimated && s.dwOwnerThread == GetCurrentThreadId();
      }
      if (playing) StopAnimation();
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

LRESULT CALLBACK DibWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Counts this thread as inside the library until the guard goes; the few
  // instructions after that are waited out at unload (server.h).
  const InsideLibrary inside;
  return PopupProcedure(hwnd, msg, wParam, lParam);
}

bool PopupsAlive() { return ThreadsInsideLibrary() || NextPopup(nullptr) != nullptr; }

void RetirePopupsForUnload() {
  // Destroying a window takes it off the list, so the walk goes on from the
  // window before it; a window left in place moves the walk past it.
  HWND after = nullptr;
  for (HWND w = NextPopup(after); w != nullptr; w = NextPopup(after)) {
    if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId() && DestroyWindow(w)) continue;
    // Another thread's window cannot be destroyed from here: take it off
    // this code and let its own thread close it.
    SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
    PostMessageA(w, WM_CLOSE, 0, 0);
    after = w;
  }
  if (g_tipState.fClassRegistered) {
    UnregisterClassA(kPopupClass, g_hDllInstance);
    g_tipState.fClassRegistered = 0;
  }
  g_tipState.hwndPopup = nullptr;
}
