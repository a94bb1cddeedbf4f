// The thumbnail popup: a topmost, frameless window at the cursor over the
// hovered item of a list view or of an items view, with the caption strip
// and the bitmap.
#pragma once
#include <windows.h>

// Sizes, places, shows and captures the popup for the current thumbnail,
// which tip request number `request` has just stored; does nothing once a
// later request has started. `path` is that request's file, played from
// there when it is animated.
void ShowDibWnd(DWORD request, const char* path);

LRESULT CALLBACK DibWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A popup of this library exists, or a thread is inside the library (its
// window procedure among others): the library's code is still needed.
bool PopupsAlive();

// The library is being unloaded while the process goes on: destroy the
// popups of the calling thread, detach the others from this code, and
// unregister the class.
void RetirePopupsForUnload();
