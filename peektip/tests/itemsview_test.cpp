// The popup over a stand-in for the items view of today's folder windows: a
// "DirectUIHWND" inside a "SHELLDLL_DefView" that serves its items through
// accessibility. Placement over the item, keeping and hiding, forwarding to
// the view, and the windows that are never asked.
#include "popup_fixture.h"

#include <atomic>
#include <thread>

#include "itemspane.h"

using namespace pt;

namespace {

const char* const kNames[] = {"first.bmp", "second.png", "third.gif"};

// A top-level window at a fixed place holding the stand-in view, activated
// as a folder window is. Entry 0 is the group header, entries 1 to 3 the
// items. Mouse messages that reach the view are recorded and kept from it.
class ItemsViewWindow {
 public:
  explicit ItemsViewWindow(const PaneOptions& options, bool activate = true) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "PtItemsHost";
    RegisterClassA(&wc);
    frame_ = CreateWindowExA(WS_EX_TOPMOST, "PtItemsHost", "host", WS_POPUP, 100, 100, 500, 400, nullptr, nullptr,
                             wc.hInstance, nullptr);
    pane.Create(frame_, RECT{0, 0, 500, 400}, options);
    pane.SetEntries(ItemsPane::Rows(std::vector<std::string>(kNames, kNames + 3), "Pictures", 500, 24));
    pane.onMouse = [this](UINT msg, WPARAM wp, LPARAM lp) {
      received.push_back(Received{msg, wp, lp});
      return true;
    };
    ShowWindow(frame_, SW_SHOW);
    if (activate) SetForegroundWindow(frame_);
    Pump(100);
  }
  // Left to the end of the process, as the list view's window is (under Wine
  // without a window manager, hiding or moving it waits two seconds); the
  // next case's window, topmost and newer, lies above it.

  RECT ItemRect(int item) const { return pane.EntryScreenRect(item + 1); }
  // A point on item i's label, off its left edge.
  POINT ItemPoint(int item) const {
    const RECT label = pane.LabelScreenRect(item + 1);
    return POINT{label.left + 20, (label.top + label.bottom) / 2};
  }

  ItemsPane pane;
  std::vector<Received> received;

 private:
  HWND frame_ = nullptr;
};

class ItemsViewTest : public OverListView {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    OverListView::SetUp();
  }
  void TearDown() override {
    OverListView::TearDown();
    view.reset();
    CoUninitialize();
  }
  void OpenItems(const PaneOptions& options) {
    view.reset();
    view.reset(new ItemsViewWindow(options));
  }
  void RequestAt(POINT pt, const wchar_t* path = L"C:\\pics\\first.bmp") {
    MoveTo(pt.x, pt.y);
    cursor = pt;
    ASSERT_EQ(RequestTip(lib, path), S_OK);
    Pump(80);
  }
  // No popup in sight (the window may exist, visible at no size) and no
  // capture taken.
  bool Hidden() const {
    HWND p = Popup();
    const RECT rc = WindowRect(p);
    return GetCapture() == nullptr && (p == nullptr || !IsWindowVisible(p) || IsRectEmpty(&rc));
  }

  std::unique_ptr<ItemsViewWindow> view;
};

PaneOptions Options(bool fullObjects, bool textChild = false) {
  PaneOptions o;
  o.fullObjects = fullObjects;
  o.textChild = textChild;
  return o;
}

// Over an item's label, whichever way the view serves its items, the popup
// stands at the cursor and tracks the whole item: kept to the item's far
// right edge and above the popup, gone just below the item. Every object
// the view handed out is released, and it was asked on this thread only.
TEST_F(ItemsViewTest, PlacedOverTheItemAndKeptWhileThePointerStaysInIt) {
  struct Case {
    const char* name;
    PaneOptions options;
  } cases[] = {{"simple child ids", Options(false)},
               {"full objects", Options(true)},
               {"full objects, the label a text child", Options(true, true)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenItems(c.options);
    RequestAt(view->ItemPoint(1));
    ASSERT_TRUE(PumpUntil([&] { return Up(); })) << "popup shown with the capture";
    const RECT rc = WindowRect(Popup());
    EXPECT_EQ(rc.left, cursor.x);
    EXPECT_EQ(rc.top, cursor.y);
    EXPECT_EQ(rc.right - rc.left, 300);
    EXPECT_EQ(rc.bottom - rc.top, 241);
    EXPECT_GT(view->pane.ObjectRequests(), 0);
    EXPECT_EQ(view->pane.ProviderThread(), GetCurrentThreadId());
    EXPECT_EQ(view->pane.LiveObjects(), 0) << "every accessibility object released";

    const RECT item = view->ItemRect(1);
    MoveTo(item.left + 1, item.top + 1);  // the item, left of and above the popup
    EXPECT_TRUE(Up());
    MoveTo(item.right - 2, item.top + 1);  // its far end, beyond the label and the popup
    EXPECT_TRUE(Up());
    MoveTo(cursor.x + 150, cursor.y + 200);  // the popup
    EXPECT_TRUE(Up());
    MoveTo(item.left + 1, item.bottom + 1);  // the next item, outside both
    EXPECT_TRUE(PumpUntil([&] { return Hidden(); }));
  }
}

// Clicks on the popup reach the view at the cursor's point in the view's
// client area, as they reach a list view.
TEST_F(ItemsViewTest, ClicksReachTheViewAtItsClientPoint) {
  OpenItems(Options(true, true));
  RequestAt(view->ItemPoint(0));
  ASSERT_TRUE(Up());
  view->received.clear();
  SendButton(MOUSEEVENTF_LEFTDOWN);
  Pump(30);
  SendButton(MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(PumpUntil([&] { return view->received.size() >= 2; }));
  POINT client = cursor;
  ScreenToClient(view->pane.view(), &client);
  const LPARAM at = MAKELPARAM(client.x, client.y);
  ASSERT_EQ(view->received.size(), 2u);
  EXPECT_EQ(view->received[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(view->received[1].msg, static_cast<UINT>(WM_LBUTTONUP));
  for (const Received& r : view->received) EXPECT_EQ(r.lParam, at);
  EXPECT_TRUE(Up()) << "the popup keeps the capture";

  view->received.clear();
  SendButton(MOUSEEVENTF_RIGHTDOWN);
  ASSERT_TRUE(PumpUntil([&] { return !view->received.empty(); }));
  EXPECT_TRUE(Hidden());
  EXPECT_EQ(view->received[0].msg, static_cast<UINT>(WM_RBUTTONDOWN));
  EXPECT_EQ(view->received[0].lParam, at);
}

// No item under the pointer, or a view that may not be asked: nothing is
// shown and no capture is taken.
TEST_F(ItemsViewTest, NothingShownWhereNoItemIsServed) {
  PaneOptions plain = Options(true);
  plain.accessible = false;
  PaneOptions loose = Options(true);
  loose.parentClass = "PtPlainParent";
  struct Case {
    const char* name;
    PaneOptions options;
    int entry;      // the entry the pointer rests on, or -1: below them all
    bool asked;     // the view's object is asked for
  } cases[] = {
      {"empty space, simple ids", Options(false), -1, true},
      {"empty space, full objects", Options(true), -1, true},
      {"group header, simple ids", Options(false), 0, true},
      {"group header, full objects", Options(true, true), 0, true},
      {"a view that serves no accessibility", plain, 2, true},
      {"no SHELLDLL_DefView around the view", loose, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenItems(c.options);
    const RECT last = view->pane.EntryScreenRect(3);
    const RECT entry = view->pane.EntryScreenRect(c.entry < 0 ? 3 : c.entry);
    const POINT pt = c.entry < 0 ? POINT{last.left + 30, last.bottom + 60} : POINT{entry.left + 40, entry.top + 5};
    RequestAt(pt);
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(view->pane.ObjectRequests() > 0, c.asked);
    EXPECT_EQ(view->pane.LiveObjects(), 0);
  }
}

// A view run by another thread is never asked: its provider would have to
// answer on that thread, and this one would wait for it.
TEST_F(ItemsViewTest, ViewOfAnotherThreadIsNotAsked) {
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<ItemsViewWindow*> other(nullptr);
  std::thread thread([&] {
    CoInitialize(nullptr);
    ItemsViewWindow w(Options(true), false);
    other = &w;
    while (MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) Pump(0);
    CoUninitialize();
  });
  while (other == nullptr) Pump(10);
  RequestAt(other.load()->ItemPoint(0));
  EXPECT_TRUE(Hidden());
  EXPECT_EQ(other.load()->pane.ObjectRequests(), 0);
  SetEvent(stop);
  thread.join();
}

// The list view beside: still served by its own road.
TEST_F(ItemsViewTest, ListViewStillServed) {
  Open(LVS_REPORT, 620, 100);
  OpenItems(Options(true));
  HoverAndRequest(0);
  EXPECT_TRUE(Up());
  MoveTo(5, 5);
  ASSERT_TRUE(PumpUntil([&] { return Hidden(); }));
  RequestAt(view->ItemPoint(2));
  EXPECT_TRUE(Up());
}

}  // namespace
