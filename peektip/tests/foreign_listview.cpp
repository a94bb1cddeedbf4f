// A second process with a SysListView32, for the popup tests: a topmost
// window at the position given on the command line ("x y"), a list view
// filling it with three items. The list view counts the list-view queries
// and mouse messages it receives and answers, across processes:
//   WM_APP + 1: the number of LVM_HITTEST, LVM_GETITEMRECT and
//               LVM_GETCOLUMNWIDTH messages received
//   WM_APP + 2: the number of mouse messages received
//   WM_APP + 3: item 1's label centre in screen coordinates, MAKELONG(x, y)
// The window's title is "PtForeignListView"; the process ends when it closes.
#include <windows.h>
#include <commctrl.h>

#include <stdlib.h>

namespace {

WNDPROC g_original = nullptr;
LONG g_queries = 0;
LONG g_mouse = 0;

LRESULT CALLBACK Counting(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case LVM_HITTEST:
    case LVM_GETITEMRECT:
    case LVM_GETCOLUMNWIDTH:
      ++g_queries;
      break;
    case WM_APP + 1:
      return g_queries;
    case WM_APP + 2:
      return g_mouse;
    case WM_APP + 3: {
      RECT rc = {};
      rc.left = LVIR_LABEL;
      CallWindowProcA(g_original, hwnd, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rc));
      POINT pt = {rc.left + 6, (rc.top + rc.bottom) / 2};
      ClientToScreen(hwnd, &pt);
      return MAKELONG(pt.x, pt.y);
    }
    default:
      if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
        ++g_mouse;
        return 0;
      }
  }
  return CallWindowProcA(g_original, hwnd, msg, wp, lp);
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
  const int x = argc > 2 ? atoi(argv[1]) : 100;
  const int y = argc > 2 ? atoi(argv[2]) : 100;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "PtForeignHost";
  RegisterClassA(&wc);
  HWND frame = CreateWindowExA(WS_EX_TOPMOST, "PtForeignHost", "PtForeignListView", WS_POPUP, x, y, 400, 300,
                               nullptr, nullptr, wc.hInstance, nullptr);
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 400, 300, frame,
                              nullptr, wc.hInstance, nullptr);
  if (frame == nullptr || list == nullptr) return 1;
  LVCOLUMNA col = {};
  col.mask = LVCF_WIDTH | LVCF_TEXT;
  col.cx = 200;
  col.pszText = const_cast<char*>("Name");
  SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
  const char* names[] = {"first.bmp", "second.png", "third.gif"};
  for (int i = 0; i < 3; ++i) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<char*>(names[i]);
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  g_original = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Counting)));
  ShowWindow(frame, SW_SHOW);
  SetForegroundWindow(frame);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
