// A stand-in for the items view of today's folder windows: a "DirectUIHWND"
// window inside a "SHELLDLL_DefView" parent that draws its items itself (no
// list-view messages) and serves them through accessibility on WM_GETOBJECT,
// as list items with a location under a list object. tipview shows a folder
// in it, and the tip tests hover over it.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PaneEntry {
  std::string text;
  RECT rc;              // in the view's content coordinates (before scrolling)
  bool header = false;  // a group header, not an item
};

struct PaneOptions {
  bool accessible = true;    // answers WM_GETOBJECT; otherwise the system's default object serves the window
  bool fullObjects = false;  // items are objects of their own, not simple child ids of the view's object
  bool textChild = false;    // with fullObjects: an item's label is a text object of its own
  const char* parentClass = "SHELLDLL_DefView";  // the class of the view's parent window
};

struct PaneModel;

class ItemsPane {
 public:
  ItemsPane() = default;
  ItemsPane(const ItemsPane&) = delete;
  ItemsPane& operator=(const ItemsPane&) = delete;
  // The windows stay (their thread or the process takes them down); the view
  // forgets this object and serves nothing more.
  ~ItemsPane();

  // Creates the parent window at rc in host's client area and the view
  // filling it, both visible, on the calling thread.
  bool Create(HWND host, const RECT& rc, const PaneOptions& options);

  void SetEntries(const std::vector<PaneEntry>& entries);
  // Rows of `height` pixels, one per name, under a group header, as a folder
  // window's details view lays them out.
  static std::vector<PaneEntry> Rows(const std::vector<std::string>& names, const char* header, int width,
                                     int height);

  HWND view() const { return view_; }
  HWND parent() const { return parent_; }

  // The entry at a point of the view's client area, or -1.
  int EntryAt(POINT client) const;
  // Entry i's screen rectangle, as its accessibility object reports it.
  RECT EntryScreenRect(int i) const;
  // The label part of entry i (its text child), screen coordinates.
  RECT LabelScreenRect(int i) const;
  // Scrolls so that entry i is in view.
  void EnsureVisible(int i);

  // Moves the parent to rc in the host's client area, the view with it.
  void Move(const RECT& rc);

  // Called for every mouse message the view receives (WM_MOUSEHOVER,
  // WM_MOUSELEAVE and WM_CAPTURECHANGED among them); returning true keeps it
  // from the view's own handling (selection).
  std::function<bool(UINT msg, WPARAM wParam, LPARAM lParam)> onMouse;

  // How often the view was asked for its object, and how many of the
  // accessibility objects it served are alive.
  long ObjectRequests() const;
  long LiveObjects() const;
  DWORD ProviderThread() const;  // the thread of the last request, 0 before any

 private:
  static LRESULT CALLBACK ViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void Paint();

  std::shared_ptr<PaneModel> model_;
  HWND parent_ = nullptr;
  HWND view_ = nullptr;
};
