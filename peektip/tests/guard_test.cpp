// The popup leaves alone what it must not use: a list view of another
// process under the cursor, and a cursor position the system cannot give.
#include "popup_fixture.h"

#include <string>

#include "importpatch.h"

using namespace pt;

namespace {

class GuardTest : public OverListView {
 protected:
  // The popup window exists from the first request on (empty until placed).
  bool Shown() const {
    HWND p = Popup();
    if (p == nullptr || !IsWindowVisible(p)) return false;
    const RECT rc = WindowRect(p);
    return rc.right > rc.left && rc.bottom > rc.top;
  }
};

// The list view of a second process (foreign_listview.exe beside this test)
// at a place of its own, with its window's handles.
class ForeignListView {
 public:
  explicit ForeignListView(int x, int y) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path(exe);
    path.resize(path.find_last_of("\\/") + 1);
    std::string command = "\"" + path + "foreign_listview.exe\" " + std::to_string(x) + " " + std::to_string(y);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process_))
      return;
    PumpUntil([&] {
      frame_ = FindWindowA("PtForeignHost", "PtForeignListView");
      list_ = frame_ ? FindWindowExA(frame_, nullptr, WC_LISTVIEWA, nullptr) : nullptr;
      return list_ != nullptr && IsWindowVisible(frame_);
    }, 10000);
  }
  ~ForeignListView() {
    if (frame_ != nullptr) PostMessageA(frame_, WM_CLOSE, 0, 0);
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }

  HWND list() const { return list_; }
  bool Alive() const {
    DWORD_PTR answer = 0;
    return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT &&
           SendMessageTimeoutA(list_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer) != 0;
  }
  // List-view queries and mouse messages the list view received.
  LRESULT Queries() const { return Ask(WM_APP + 1); }
  LRESULT MouseMessages() const { return Ask(WM_APP + 2); }
  POINT ItemPoint() const {
    const LRESULT packed = Ask(WM_APP + 3);
    return POINT{static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
  }

 private:
  LRESULT Ask(UINT msg) const {
    DWORD_PTR answer = static_cast<DWORD_PTR>(-1);
    SendMessageTimeoutA(list_, msg, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer);
    return static_cast<LRESULT>(answer);
  }

  PROCESS_INFORMATION process_ = {};
  HWND frame_ = nullptr;
  HWND list_ = nullptr;
};

// Nothing of this process is asked or shown over another program's list
// view: list-view queries would carry pointers into this process's memory,
// which the other program would read and write in its own.
TEST_F(GuardTest, ListViewOfAnotherProcessIsLeftAlone) {
  Open(LVS_REPORT, 600, 100);  // ours, elsewhere: the request works over it
  HoverAndRequest(1);
  ASSERT_TRUE(PumpUntil([&] { return Up(); })) << "shown over this process's list view";
  MoveTo(5, 5);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(Popup()); }));

  ForeignListView other(100, 100);
  ASSERT_NE(other.list(), nullptr) << "the second process shows its list view";
  const POINT pt = other.ItemPoint();
  MoveTo(pt.x, pt.y);
  ASSERT_EQ(WindowFromPoint(pt), other.list()) << "the other process's list view is under the cursor";
  ASSERT_EQ(RequestTip(lib, L"C:\\pics\\second.png"), S_OK);
  Pump(300);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(other.Queries(), 0) << "list-view queries sent to the other process";
  SendButton(MOUSEEVENTF_LEFTDOWN);
  SendButton(MOUSEEVENTF_LEFTUP);
  Pump(100);
  EXPECT_TRUE(other.Alive());
  EXPECT_EQ(other.Queries(), 0);
}

// GetCursorPos as it fails: FALSE, and a point that is no answer (here one
// over item 1, where a popup would otherwise appear).
POINT g_stalePoint = {};
BOOL WINAPI FailingGetCursorPos(LPPOINT pt) {
  if (pt != nullptr) *pt = g_stalePoint;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// Without the cursor's position nothing is shown; a popup already up lets
// go at its next mouse message and forwards nothing.
TEST_F(GuardTest, NoCursorPositionShowsNothing) {
  Open(LVS_REPORT);
  g_stalePoint = lv->ItemPoint(1);
  MoveTo(g_stalePoint.x, g_stalePoint.y);
  {
    ImportPatch patch(lib.dll, "user32.dll", "GetCursorPos", reinterpret_cast<void*>(&FailingGetCursorPos));
    ASSERT_TRUE(patch.applied());
    ASSERT_EQ(RequestTip(lib, L"C:\\pics\\second.png"), S_OK);
    Pump(150);
    EXPECT_FALSE(Shown());
    EXPECT_EQ(GetCapture(), nullptr);
  }
  HoverAndRequest(1);
  ASSERT_TRUE(PumpUntil([&] { return Up(); })) << "shown once the position is known again";
  lv->received.clear();
  {
    ImportPatch patch(lib.dll, "user32.dll", "GetCursorPos", reinterpret_cast<void*>(&FailingGetCursorPos));
    SendButton(MOUSEEVENTF_LEFTDOWN);
    Pump(30);
    MoveTo(g_stalePoint.x + 3, g_stalePoint.y);
    SendButton(MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(Popup()) && GetCapture() == nullptr; }));
  }
  for (const Received& r : lv->received)
    EXPECT_NE(r.msg, static_cast<UINT>(WM_LBUTTONDOWN)) << "a press forwarded without a position";
}

}  // namespace
