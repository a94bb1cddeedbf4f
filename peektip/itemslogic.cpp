/*
 * Decides the items-view rules from plain values alone: a class and ownership test, one step of
 * the parent walk, and overflow-checked rectangle arithmetic.
 */
#include "itemslogic.h"

namespace peektip {

bool IsOwnItemsView(const char* className, bool insideFolderView, DWORD ownerProcessId, DWORD thisProcessId,
                    DWORD ownerThreadId, DWORD thisThreadId) {
  return className != nullptr && lstrcmpiA(className, "DirectUIHWND") == 0 && insideFolderView &&
         ownerProcessId != 0 && ownerProcessId == thisProcessId && ownerThreadId != 0 &&
         ownerThreadId == thisThreadId;
}

ItemsWalk ItemsWalkStep(bool roleKnown, long role, int level) {
  if (roleKnown) {
    if (role == kRoleListItem) return ItemsWalk::kFound;
    if (role == kRoleList || role == kRoleClient || role == kRolePane || role == kRoleWindow) return ItemsWalk::kStop;
  }
  // An unknown or other role climbs while levels remain: at level 3, 3 + 1 < 4 fails, so levels 0
  // to 3 are looked at.
  return level + 1 < kItemsWalkLevels ? ItemsWalk::kUp : ItemsWalk::kStop;
}

RECT ItemRectFromLocation(long left, long top, long width, long height) {
  const long long right = static_cast<long long>(left) + width, bottom = static_cast<long long>(top) + height;
  // Sums are taken in 64 bits: left 0x7FFFFFF0 plus width 0x20 exceeds the limit and gives an
  // empty rectangle, not a wrapped LONG.
  if (width <= 0 || height <= 0 || right > 0x7FFFFFFF || bottom > 0x7FFFFFFF) return RECT{0, 0, 0, 0};
  return RECT{left, top, static_cast<LONG>(right), static_cast<LONG>(bottom)};
}

}  // namespace peektip
