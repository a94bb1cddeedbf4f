// The thumbnail popup: a topmost, frameless window at the cursor over the
// hovered item of a list view or of an items view, with the caption strip
// and the bitmap.
#pragma once
#include <windows.h>

// Sizes, places, shows and captures the popup for the current thumbnail.
void ShowDibWnd();

LRESULT CALLBACK DibWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A popup of this library exists, or a thread is inside its window
// procedure: the library's code is still needed.
bool PopupsAlive();

// The library is being unloaded while the process goes on: destroy the
// popups of the calling thread, detach the others from this code, and
// unregister the class.
void RetirePopupsForUnload();
