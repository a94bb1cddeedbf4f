#include "itemsview.h"

#include <oleacc.h>

#include "itemslogic.h"

namespace {

// A "SHELLDLL_DefView" among the window's parents. Class names are read
// without any message, so a parent of another process costs nothing.
bool InsideFolderView(HWND window) {
  const HWND desktop = GetDesktopWindow();
  for (HWND w = GetAncestor(window, GA_PARENT); w != nullptr && w != desktop; w = GetAncestor(w, GA_PARENT)) {
    char name[32];
    if (GetClassNameA(w, name, sizeof name) > 0 && lstrcmpiA(name, "SHELLDLL_DefView") == 0) return true;
  }
  return false;
}

VARIANT SelfId() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = CHILDID_SELF;
  return v;
}

// The role of `child` of `acc`, when the object reports it as a number.
bool RoleOf(IAccessible* acc, VARIANT child, long* role) {
  VARIANT v;
  VariantInit(&v);
  const HRESULT hr = acc->get_accRole(child, &v);
  const bool known = SUCCEEDED(hr) && v.vt == VT_I4;
  if (known) *role = v.lVal;
  VariantClear(&v);
  return known;
}

// The parent object of `acc`, or NULL; `acc` is released either way.
IAccessible* ParentOf(IAccessible* acc) {
  IDispatch* parent = nullptr;
  const HRESULT hr = acc->get_accParent(&parent);
  acc->Release();
  IAccessible* up = nullptr;
  if (hr == S_OK && parent != nullptr)
    parent->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&up));
  if (parent != nullptr) parent->Release();
  return up;
}

}  // namespace

bool ItemsViewItemAt(POINT pt, HWND window, const char* className, RECT* item, HWND* target) {
  DWORD ownerProcess = 0;
  const DWORD ownerThread = GetWindowThreadProcessId(window, &ownerProcess);
  if (!peektip::IsOwnItemsView(className, InsideFolderView(window), ownerProcess, GetCurrentProcessId(), ownerThread,
                               GetCurrentThreadId()))
    return false;

  // The view's provider runs on this thread, nested in these calls.
  IAccessible* acc = nullptr;
  VARIANT child;
  VariantInit(&child);
  if (AccessibleObjectFromPoint(pt, &acc, &child) != S_OK || acc == nullptr) {
    VariantClear(&child);
    return false;
  }
  if (child.vt != VT_I4) {
    VariantClear(&child);
    child = SelfId();
  }

  bool found = false;
  for (int level = 0; acc != nullptr; ++level) {
    long role = 0;
    const bool known = RoleOf(acc, child, &role);  // before `role` is read
    const peektip::ItemsWalk step = peektip::ItemsWalkStep(known, role, level);
    if (step == peektip::ItemsWalk::kFound) {
      long left = 0, top = 0, width = 0, height = 0;
      if (acc->accLocation(&left, &top, &width, &height, child) == S_OK) {
        *item = peektip::ItemRectFromLocation(left, top, width, height);
        found = !IsRectEmpty(item);
      }
      break;
    }
    if (step == peektip::ItemsWalk::kStop) break;
    if (child.lVal != CHILDID_SELF) {
      child = SelfId();  // a simple element's parent is the object that serves it
    } else {
      acc = ParentOf(acc);
    }
  }
  if (acc != nullptr) acc->Release();
  if (found) *target = window;
  return found;
}
