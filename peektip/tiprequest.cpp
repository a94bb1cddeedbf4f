#include "tiprequest.h"

#include <windows.h>
#include <string.h>

#include "pixload.h"
#include "popup.h"
#include "tiplogic.h"
#include "tipstate.h"

// Two folder windows, each on its own thread, may ask at the same moment.
// The state is read and changed only under its lock, in short steps; the
// load itself runs without it, into this request's own variables. Each
// request that loads takes a number: it takes the old thumbnail out of the
// state (so that one request alone frees it), and after its load it keeps
// its result only if no later request has started meanwhile; otherwise it
// frees the result and shows nothing, as the later request shows its own.
void HandleTipRequest() {
  TipState& s = g_tipState;
  // A held Shift or Control key suppresses the thumbnail.
  if (GetKeyState(VK_SHIFT) < 0) return;
  if (GetKeyState(VK_CONTROL) < 0) return;
  HWND popup;
  RECT item, placed;
  {
    TipStateLock lock;
    // The left button is held on the popup over the same file.
    if (s.fButtonDown) {
      if (lstrcmpiA(s.szCurFile, s.szLastFile) == 0) return;
      s.fButtonDown = 0;
    }
    popup = s.hwndPopup;
    item = s.rcItem;
    placed = s.rcPopup;
  }
  // A window of this thread (the popup among them) holds the capture.
  HWND capture = GetCapture();
  if (capture != nullptr) {
    // The popup keeps it only because the pointer left while this thread was
    // in the background (the move to another program's window never reached
    // the popup): give it back, as that move would have, and go on.
    POINT pt;
    const bool buttonHeld = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
    if (capture != popup || buttonHeld || !GetCursorPos(&pt) || peektip::CursorKeepsPopup(pt, item, placed))
      return;
    ReleaseCapture();
  }

  char path[peektip::kPathSize];
  MemHandle old;
  DWORD request;
  DibInfoRecord info;
  {
    TipStateLock lock;
    if (lstrlenA(s.szCurFile) <= 0) return;
    lstrcpyA(s.szLastFile, s.szCurFile);
    lstrcpyA(path, s.szCurFile);
    old = s.hThumbDib;
    s.hThumbDib = 0;
    request = ++s.nRequests;
    // A failed load may leave the record as the last load wrote it.
    memcpy(info.storage, s.dibInfoStorage, sizeof info.storage);
  }
  if (old != 0) ZoMemFree(old);

  DibLoadRequest load;
  memset(&load, 0, sizeof load);
  load.cbSize = DIB_LOAD_REQUEST_SIZE;
  load.nMaxWidth = peektip::kThumbBox;
  load.nMaxHeight = peektip::kThumbBox;
  const MemHandle thumb = LoadDibFromFile(path, &load, &info.info);

  // Decided after every load, whatever it returned.
  const bool animated = info.info.wFrameCount != 0;
  bool current;
  {
    TipStateLock lock;
    current = request == s.nRequests;
    if (current) {
      s.hThumbDib = thumb;
      memcpy(s.dibInfoStorage, info.storage, sizeof info.storage);
      s.fAnimated = animated ? 1 : 0;
      s.dwOwnerThread = GetCurrentThreadId();
    }
  }
  if (!current) {
    if (thumb != 0) ZoMemFree(thumb);
    return;
  }
  if (animated) StopAnimation();
  ShowDibWnd(request, path);
}
