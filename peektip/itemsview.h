// The item under the cursor in the items view of today's folder windows
// ("DirectUIHWND"), which draws its items itself and serves them through
// accessibility instead of list-view messages.
#pragma once
#include <windows.h>

// `window` is the window under the cursor at screen point `pt`, of class
// `className`. When it is an items view of this thread and the object under
// the cursor is one of its items, fills `item` with the item's screen
// rectangle and `target` with the window that receives forwarded mouse input
// (the view), and returns true. Otherwise returns false and asks nothing of
// any other window. Every accessibility object is released before returning.
bool ItemsViewItemAt(POINT pt, HWND window, const char* className, RECT* item, HWND* target);
