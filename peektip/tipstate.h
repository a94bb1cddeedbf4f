// The process-wide state that every tip object, tip request and the popup
// share. Zero when the library is loaded; changed only by the writers named
// beside each field, and only while holding the tip-state lock (below).
#pragma once
#include <windows.h>

#include "dibrecords.h"
#include "handlebank.h"
#include "tiplogic.h"

// What a load reports, with the room the image library may write into.
union DibInfoRecord {
  DibImageInfo info;
  unsigned char storage[DIB_IMAGE_INFO_STORAGE];
};

struct TipState {
  char szCurFile[peektip::kPathSize];   // path of the last Load (Load)
  char szLastFile[peektip::kPathSize];  // copy taken as each load starts (GetInfoTip)
  MemHandle hThumbDib;                  // the current thumbnail, or 0
  union {
    DibImageInfo dibInfo;  // as the last load reported it
    unsigned char dibInfoStorage[DIB_IMAGE_INFO_STORAGE];
  };
  RECT rcItem;        // screen bounds of the item the popup was last placed over
  RECT rcPopup;       // screen rectangle the popup was last placed at
  HWND hwndPopup;     // the popup, or NULL
  HWND hwndListView;  // where forwarded mouse messages go
  LONG fButtonDown;   // the left button went down on the popup
  LONG fSkipShow;     // the next placement leaves the popup hidden
  LONG fClassRegistered;
  LONG fAnimated;     // the last load has frames: the image library plays it
  // Two folder windows may ask at once, each on its own thread.
  DWORD nRequests;      // loads started; a request whose number is no longer
                        // the last one has been overtaken and shows nothing
  DWORD dwOwnerThread;  // the thread whose request hThumbDib, dibInfo and
                        // fAnimated belong to: only its popup paints them
};

extern TipState g_tipState;

// The lock over g_tipState. Held only for short steps that neither load a
// file, nor call the image library, nor send a message to another thread's
// window, so that no request waits on another one. It is recursive: the
// popup's own messages, sent while the lock is held, take it again.
void InitTipStateLock();
void DeleteTipStateLock();

class TipStateLock {
 public:
  TipStateLock();
  ~TipStateLock();
  TipStateLock(const TipStateLock&) = delete;
  TipStateLock& operator=(const TipStateLock&) = delete;
};
