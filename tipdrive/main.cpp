// tipdrive: rests the real pointer on each item of a tipview window in turn,
// as a person would, and records what the tip popup showed: whether it came
// up, its size, its caption strip (compared with the expected caption drawn
// the same way), its picture, animation, that it stands where it belongs
// (over the item, holding the pointer) and that it hides when the pointer
// leaves. Used by `make demo` and by the whole-road tests.
//
//   tipdrive.exe TIPVIEW FOLDER VIEW MANIFEST OUTDIR
//
// Writes, for every file walked, OUTDIR\<file>.bmp (the popup close up, when
// one was shown) and OUTDIR\<file>.window.bmp (tipview's window with the
// popup and the pointer drawn in), and OUTDIR\results.tsv; prints a progress
// line per file on stderr and a table on stdout, and exits 0 when every file
// behaved as the manifest expects.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

#include "expectations.h"
#include "screen.h"

namespace {

const char kPopupClass[] = "ZoDibWndClass";
const char kTipViewClass[] = "TipViewWindow";
const UINT kShowItemMessage = WM_APP + 1;  // tipview: scroll item wParam into view, rewrite the layout

struct PopupSearch {
  HWND found = nullptr;
};

BOOL CALLBACK FindVisiblePopup(HWND hwnd, LPARAM lParam) {
  char name[64];
  if (IsWindowVisible(hwnd) && GetClassNameA(hwnd, name, sizeof name) && !lstrcmpA(name, kPopupClass)) {
    reinterpret_cast<PopupSearch*>(lParam)->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND VisiblePopup() {
  PopupSearch s;
  EnumWindows(FindVisiblePopup, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Waits until the popup is visible (or hidden), polling; true if it happened.
bool WaitPopup(bool visible, DWORD ms, HWND* popup) {
  const DWORD start = GetTickCount();
  do {
    HWND h = VisiblePopup();
    if ((h != nullptr) == visible) {
      if (popup) *popup = h;
      return true;
    }
    Sleep(20);
  } while (GetTickCount() - start < ms);
  return false;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::map<std::string, std::string> TipLatencies(const std::string& log) {
  std::map<std::string, std::string> ms;
  FILE* f = fopen(log.c_str(), "r");
  if (!f) return ms;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    char name[512], hr[32], t[32];
    if (sscanf(line, "%511[^\t]\t%31[^\t]\t%31[^\t\n]", name, hr, t) == 3) ms[name] = t;  // the last request wins
  }
  fclose(f);
  return ms;
}

struct Outcome {
  bool shown = false, hides = false, captionOk = false, pictureOk = true, plays = false, placed = false;
  long cx = 0, cy = 0;
  bool ok = false;
};

Box ToBox(const RECT& rc) {
  Box b;
  b.left = rc.left;
  b.top = rc.top;
  b.right = rc.right;
  b.bottom = rc.bottom;
  return b;
}

// tipview's window (its client area: with no window manager on the display,
// nobody draws the frame) and, when given, the popup, within the screen.
RECT ContextRect(HWND tipview, const RECT* popup) {
  RECT rc = {0, 0, 0, 0};
  if (tipview) {
    GetClientRect(tipview, &rc);
    MapWindowPoints(tipview, HWND_DESKTOP, reinterpret_cast<POINT*>(&rc), 2);
  }
  if (popup) UnionRect(&rc, &rc, popup);
  const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  IntersectRect(&rc, &rc, &screen);
  return rc;
}

// Saves the shot of tipview's window with the pointer drawn where it rests;
// what lies outside the window and the popup (the bare display) is greyed.
void SaveContext(Picture shot, const RECT& at, HWND tipview, const RECT* popup, const std::string& path) {
  RECT client = {0, 0, 0, 0};
  if (tipview) {
    GetClientRect(tipview, &client);
    MapWindowPoints(tipview, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
  }
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const POINT p = {at.left + x, at.top + y};
      if (!PtInRect(&client, p) && !(popup && PtInRect(popup, p)))
        shot.pixels[static_cast<size_t>(y) * shot.width + x] = 0xDDDDDD;
    }
  POINT cursor;
  GetCursorPos(&cursor);
  SaveBmp(WithPointer(shot, POINT{cursor.x - at.left, cursor.y - at.top}), path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: tipdrive TIPVIEW FOLDER VIEW MANIFEST OUTDIR\n");
    return 2;
  }
  const std::string tipview = argv[1], folder = argv[2], view = argv[3], out = argv[5];
  const std::vector<Sample> samples = ReadManifest(argv[4]);
  const std::string layout = out + "\\layout.txt", log = out + "\\tips.log";
  CreateDirectoryA(out.c_str(), nullptr);
  DeleteFileA(layout.c_str());
  DeleteFileA(log.c_str());

  std::string cmd = "\"" + tipview + "\" \"" + folder + "\" " + view + " --layout \"" + layout + "\" --log \"" + log + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    fprintf(stderr, "tipdrive: cannot start %s\n", tipview.c_str());
    return 1;
  }
  for (int i = 0; i < 300 && !FileExists(layout); ++i) Sleep(50);
  Sleep(300);
  const std::vector<Item> items = ReadLayout(layout);
  if (items.empty()) {
    fprintf(stderr, "tipdrive: tipview showed no items\n");
    TerminateProcess(pi.hProcess, 1);
    return 1;
  }
  // A resting place for the pointer away from every item and every popup:
  // the screen's far corner, outside tipview's window.
  const long parkX = GetSystemMetrics(SM_CXSCREEN) - 4, parkY = GetSystemMetrics(SM_CYSCREEN) - 4;

  HWND window = FindWindowA(kTipViewClass, nullptr);
  int total = 0, walked = 0;
  for (const Item& item : items)
    for (const Sample& s : samples) total += s.name == item.name;

  std::map<std::string, Outcome> outcomes;
  for (size_t index = 0; index < items.size(); ++index) {
    const Sample* sample = nullptr;
    for (const Sample& s : samples)
      if (s.name == items[index].name) sample = &s;
    if (!sample) continue;
    fprintf(stderr, "tipdrive: file %d of %d: %s\n", ++walked, total, sample->name.c_str());
    fflush(stderr);
    Outcome& o = outcomes[sample->name];
    SetCursorPos(parkX, parkY);
    WaitPopup(false, 2000, nullptr);
    // Folders longer than the window: have the item scrolled into view and
    // read where it is now.
    Item item = items[index];
    DWORD_PTR shown = 0;
    if (window && SendMessageTimeoutA(window, kShowItemMessage, index, 0, SMTO_ABORTIFHUNG, 5000, &shown) && shown) {
      for (const Item& now : ReadLayout(layout))
        if (now.name == item.name) item = now;
    }
    Sleep(150);
    const long x = item.left + ((item.right - item.left) > 24 ? 12 : (item.right - item.left) / 2);
    const long y = (item.top + item.bottom) / 2;
    SetCursorPos(x - 2, y);
    Sleep(40);
    SetCursorPos(x, y);  // and rest there

    HWND popup = nullptr;
    const std::string shotPath = out + "\\" + item.name;
    o.shown = WaitPopup(true, sample->expect == Expect::Nothing ? 2500 : 5000, &popup);
    if (o.shown) {
      Sleep(250);  // let it paint (and an animation draw its first frame)
      RECT rc;
      GetWindowRect(popup, &rc);
      o.cx = rc.right - rc.left;
      o.cy = rc.bottom - rc.top;
      const Picture shot = CaptureScreen(rc);
      // The popup in context, taken at once so that an animation shows the
      // same frame: found at its rectangle in the window's shot, over the item
      // and holding the pointer.
      const RECT at = ContextRect(window, &rc);
      const Picture context = CaptureScreen(at);
      POINT cursor;
      GetCursorPos(&cursor);
      o.placed = PopupInPlace(ToBox(rc), cursor.x, cursor.y, item) &&
                 StripFoundAt(context, rc.left - at.left, rc.top - at.top, shot) >= 0.98;
      SaveBmp(shot, shotPath + ".bmp");
      SaveContext(context, at, window, &rc, shotPath + ".window.bmp");
      const bool checkCaption = sample->expect != Expect::Any;
      o.captionOk = !checkCaption || StripMatch(shot, RenderStrip(sample->caption, o.cx)) >= 0.98;
      if (sample->quadrants) o.pictureOk = ShowsQuadrants(shot);
      if (sample->expect == Expect::Animated) {
        // Frames must follow each other: look a few times over about a second.
        for (int i = 0; i < 8 && !o.plays; ++i) {
          Sleep(150);
          o.plays = ChangedShare(shot, CaptureScreen(rc)) > 0.05;
        }
      }
      SetCursorPos(parkX, parkY);
      o.hides = WaitPopup(false, 2000, nullptr);
    } else {
      const RECT at = ContextRect(window, nullptr);
      SaveContext(CaptureScreen(at), at, window, nullptr, shotPath + ".window.bmp");
    }
    switch (sample->expect) {
      case Expect::Still: o.ok = o.shown && o.captionOk && o.pictureOk && o.placed && o.hides; break;
      case Expect::Animated: o.ok = o.shown && o.captionOk && o.plays && o.placed && o.hides; break;
      case Expect::Nothing: o.ok = !o.shown; break;
      case Expect::Any: o.ok = !o.shown || (o.placed && o.hides); break;
    }
  }
  SetCursorPos(parkX, parkY);
  Sleep(200);

  DWORD code = 0;
  const bool alive = GetExitCodeProcess(pi.hProcess, &code) && code == STILL_ACTIVE;
  const auto latency = TipLatencies(log);
  FILE* tsv = fopen((out + "\\results.tsv").c_str(), "w");
  printf("%-30s %-6s %-9s %-22s %-8s %s\n", "file", "shown", "size", "caption", "tip ms", "result");
  bool all = alive;
  for (const Sample& s : samples) {
    const auto it = outcomes.find(s.name);
    if (it == outcomes.end()) {
      printf("%-30s not listed by tipview\n", s.name.c_str());
      all = false;
      continue;
    }
    const Outcome& o = it->second;
    char size[32] = "-";
    if (o.shown) snprintf(size, sizeof size, "%ldx%ld", o.cx, o.cy);
    std::string caption = !o.shown                   ? "-"
                          : s.expect == Expect::Any ? "unchecked"
                          : o.captionOk             ? s.caption
                                                    : "(not " + s.caption + ")";
    std::string notes;
    if (o.shown && s.quadrants && !o.pictureOk) notes += " picture-wrong";
    if (s.expect == Expect::Animated && o.shown) notes += o.plays ? " plays" : " still";
    if (o.shown && !o.placed) notes += " misplaced";
    if (o.shown && !o.hides) notes += " stays-up";
    const auto ms = latency.find(s.name);
    const std::string tipMs = ms == latency.end() ? "-" : ms->second;
    printf("%-30s %-6s %-9s %-22s %-8s %s%s\n", s.name.c_str(), o.shown ? "yes" : "no", size, caption.c_str(),
           tipMs.c_str(), o.ok ? "ok" : "FAIL", notes.c_str());
    if (tsv)
      fprintf(tsv, "%s\t%s\t%s\t%s\t%s\t%s%s\n", s.name.c_str(), o.shown ? "yes" : "no", size, caption.c_str(),
              tipMs.c_str(), o.ok ? "ok" : "FAIL", notes.c_str());
    all = all && o.ok;
  }
  if (tsv) fclose(tsv);
  if (!alive) printf("tipview is no longer running\n");

  HWND main = FindWindowA(kTipViewClass, nullptr);
  if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return all ? 0 : 1;
}
