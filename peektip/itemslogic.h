// Pure rules of the items-view road: which window may be asked through
// accessibility, how far the walk from the object under the cursor goes, and
// the item rectangle it reports. No window and no accessibility object is
// touched here.
#pragma once
#include <windows.h>

namespace peektip {

// Accessibility roles the walk looks at (oleacc's ROLE_SYSTEM_* values).
const long kRoleWindow = 9;
const long kRoleClient = 10;
const long kRolePane = 16;
const long kRoleList = 33;
const long kRoleListItem = 34;

// Whether the window under the cursor is an items view the popup may ask
// about: of class "DirectUIHWND" inside a "SHELLDLL_DefView", owned by this
// process and run by the calling thread. Its accessibility provider then
// answers on this thread without marshalling or waiting; any other window is
// never asked.
bool IsOwnItemsView(const char* className, bool insideFolderView, DWORD ownerProcessId, DWORD thisProcessId,
                    DWORD ownerThreadId, DWORD thisThreadId);

// The walk from the object under the cursor up through its parents goes at
// most this many steps.
const int kItemsWalkLevels = 4;

enum class ItemsWalk { kFound, kUp, kStop };

// One step of the walk at `level` (0 for the object under the cursor): a list
// item is found; the view's own object (a list, or the client area, pane or
// window around it) ends the walk with no item; anything else (a label, an
// icon, an unknown role) goes on to its parent while levels remain.
ItemsWalk ItemsWalkStep(bool roleKnown, long role, int level);

// The item's screen rectangle from accLocation's left, top, width and height;
// empty when the size is not positive or the far edges would overflow.
RECT ItemRectFromLocation(long left, long top, long width, long height);

}  // namespace peektip
