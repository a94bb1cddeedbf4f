// The plain logic of the thumbnail tip, without any window.
#include <gtest/gtest.h>

#include <string.h>

#include "peektip_clsid.h"
#include "itemslogic.h"
#include "tiplogic.h"

using namespace peektip;

namespace {

// A still image keeps the bitmap's width and adds a 16-pixel caption strip to its height (225 + 16
// = 241). An animated one gets a box instead; with this 300-pixel-wide header that box is 300 by
// 300.
TEST(PopupSize, StillIsBitmapPlusStripAnimatedIsTheBox) {
  DibHeader h = {};
  h.biWidth = 300;
  h.biHeight = 225;
  const SIZE still = PopupSize(false, h);
  EXPECT_EQ(still.cx, 300);
  EXPECT_EQ(still.cy, 241);
  const SIZE animated = PopupSize(true, h);
  EXPECT_EQ(animated.cx, 300);
  EXPECT_EQ(animated.cy, 300);
}

// The popup's corner goes to the cursor, then is pulled back so that it ends on the monitor's
// right and bottom edges. For example, cursor x 974 with width 200 on a monitor ending at 1024
// gives 1024 - 200 = 824. Nothing clamps it to the left or top edge, so a popup wider than the
// screen gets 1024 - 1100 = -76.
TEST(PlacePopup, Table) {
  const RECT primary = {0, 0, 1024, 768};
  // A monitor with negative coordinates and one far from the origin show that only the given
  // monitor's own edges are used, never 0 or the primary's size. On the left one, cursor (-100,
  // 700) with a 300 by 300 box gives 0 - 300 and 824 - 300 = 524.
  const RECT left = {-1280, -200, 0, 824};          // a second monitor left of and above the primary
  const RECT distant = {30000, 20000, 31920, 21080};    // one at large coordinates
  struct Case {
    const char* what;
    RECT monitor;
    POINT cursor;
    SIZE size;
    POINT expected;
  } cases[] = {
      {"fits", primary, {100, 100}, {300, 241}, {100, 100}},
      {"right edge: 50 px left with 200 wide", primary, {974, 10}, {200, 100}, {824, 10}},
      {"exactly touching the right edge stays", primary, {824, 10}, {200, 100}, {824, 10}},
      {"bottom edge", primary, {10, 700}, {200, 100}, {10, 668}},
      {"both edges", primary, {1000, 760}, {300, 316}, {724, 452}},
      {"larger than the screen: negative", primary, {10, 10}, {1100, 800}, {-76, -32}},
      {"left monitor: fits", left, {-1000, 0}, {300, 300}, {-1000, 0}},
      {"left monitor: pulled back at its right edge (0)", left, {-100, 700}, {300, 300}, {-300, 524}},
      {"left monitor: negative top kept", left, {-600, -150}, {300, 241}, {-600, -150}},
      {"far monitor: fits", distant, {30100, 20100}, {300, 241}, {30100, 20100}},
      {"far monitor: both edges", distant, {31900, 21070}, {300, 300}, {31620, 20780}},
  };
  // Each case names itself in the failure message, so one broken edge rule points at its row.
  for (const Case& c : cases) {
    const POINT at = PlacePopup(c.cursor, c.size, c.monitor);
    EXPECT_EQ(at.x, c.expected.x) << c.what;
    EXPECT_EQ(at.y, c.expected.y) << c.what;
  }
}

// The caption is width, height and bits per pixel joined by "x", with the frame count appended
// only for an animated image. Every field is printed as an unsigned number.
TEST(Caption, StillAndAnimatedTexts) {
  struct Case {
    DibImageInfo info;
    bool animated;
    const char* expected;
  } cases[] = {
      {{640, 480, 24, 0}, false, "640x480x24"},
      {{100, 80, 8, 12}, true, "100x80x8x12"},
      {{4294967295u, 1, 32, 0}, false, "4294967295x1x32"},  // unsigned 32-bit
      {{1, 2, 65535, 65535}, true, "1x2x65535x65535"},       // 16-bit fields widened unsigned
      {{7, 7, 1, 3}, false, "7x7x1"},                        // frames shown only when animated
  };
  for (const Case& c : cases) {
    char buf[kCaptionBufferSize];
    // Filling the buffer with 'z' first makes an unterminated result show up as extra characters
    // in the string comparison.
    memset(buf, 'z', sizeof buf);
    const int n = FormatCaption(buf, c.info, c.animated);
    EXPECT_STREQ(buf, c.expected);
    // The returned count is the text's length without the terminator.
    EXPECT_EQ(n, static_cast<int>(strlen(c.expected)));
  }
}

// Left and top edges count as inside while right and bottom ones do not: (29, 39) is inside {10,
// 20, 30, 40}, (30, 25) and (15, 40) are not.
TEST(Rects, PointInRectEdgesAndKeepRule) {
  const RECT rc = {10, 20, 30, 40};
  struct Case {
    POINT pt;
    bool inside;
  } cases[] = {{{10, 20}, true}, {{29, 39}, true}, {{30, 25}, false}, {{15, 40}, false},
               {{9, 25}, false}, {{15, 19}, false}};
  for (const Case& c : cases) EXPECT_EQ(PointInRect(rc, c.pt), c.inside) << c.pt.x << "," << c.pt.y;

  // The popup stays while the cursor is in the item or in the popup, each judged by that same edge
  // rule, so x 350 on the popup's right edge lets it go.
  const RECT item = {0, 0, 100, 20};
  const RECT popup = {50, 10, 350, 251};
  EXPECT_TRUE(CursorKeepsPopup({5, 5}, item, popup));      // over the item only
  EXPECT_TRUE(CursorKeepsPopup({300, 200}, item, popup));  // over the popup only
  EXPECT_FALSE(CursorKeepsPopup({5, 30}, item, popup));    // below the item, left of the popup
  EXPECT_FALSE(CursorKeepsPopup({350, 100}, item, popup)); // the popup's right edge is outside
}

// For styles 1 and 3 the tracked item ends at its left edge plus the column width (4 + 150 = 154).
// Styles 0 and 2 keep the item's own right edge of 400. WS_CHILD is set as well, and the answers
// do not change with it.
TEST(Rects, ItemEndsAtColumnZeroInReportAndListViews) {
  const RECT bounds = {4, 30, 400, 48};
  struct Case {
    LONG style;
    LONG right;
  } cases[] = {{0 /*icon*/, 400}, {1 /*report*/, 154}, {2 /*small icon*/, 400}, {3 /*list*/, 154}};
  for (const Case& c : cases) {
    const RECT rc = TrackedItemRect(bounds, c.style | WS_CHILD, 150);
    EXPECT_EQ(rc.left, 4);
    EXPECT_EQ(rc.top, 30);
    EXPECT_EQ(rc.bottom, 48);
    EXPECT_EQ(rc.right, c.right) << "style " << c.style;
  }
}

// x goes into the low 16 bits and y into the next 16, each cut to 16 bits without sign: -1 becomes
// 0xFFFF, -2 becomes 0xFFFE, and 0x12345 keeps only 0x2345.
TEST(PackPoint, CutsEachCoordinateTo16Bits) {
  EXPECT_EQ(PackPoint({12, 34}), static_cast<LPARAM>(0x0022000C));
  EXPECT_EQ(PackPoint({-1, -2}), static_cast<LPARAM>(0xFFFEFFFFu));  // no sign extension on 64 bits
  EXPECT_EQ(PackPoint({0x12345, 0x10002}), static_cast<LPARAM>(0x00022345));
}

// There are three class-key values (the name, the server path and the threading model), then one
// handler value per extension for the sixteen extensions: 3 + 16 = 19.
TEST(Registration, NineteenValuesInOrder) {
  RegistrationText text;
  RegValue v[kMaxRegValues];
  const int n = PlanRegistration(CLSID_THUMBNAILTIP_TEXT, "C:\\x\\peektip.dll", "ZoTest", "Apartment", text, v);
  ASSERT_EQ(n, 19);
  const std::string classKey = std::string("CLSID\\") + CLSID_THUMBNAILTIP_TEXT;
  EXPECT_EQ(classKey, v[0].keyPath);
  EXPECT_EQ(v[0].subkey, nullptr);
  EXPECT_EQ(v[0].valueName, nullptr);
  EXPECT_STREQ(v[0].data, "ZoTest");
  EXPECT_EQ(classKey, v[1].keyPath);
  EXPECT_STREQ(v[1].subkey, "InprocServer32");
  EXPECT_EQ(v[1].valueName, nullptr);
  EXPECT_STREQ(v[1].data, "C:\\x\\peektip.dll");
  EXPECT_STREQ(v[2].subkey, "InprocServer32");
  EXPECT_STREQ(v[2].valueName, "ThreadingModel");
  EXPECT_STREQ(v[2].data, "Apartment");
  const char* exts[] = {".bmp", ".emf", ".gif", ".jpg", ".jpeg", ".jpe", ".pcd", ".pcx",
                        ".png", ".psd", ".sgi", ".tga", ".tif", ".tiff", ".wmf", ".fpx"};
  for (int i = 0; i < 16; ++i) {
    const RegValue& e = v[3 + i];
    EXPECT_EQ(std::string(exts[i]) + "\\ShellEx", e.keyPath);
    EXPECT_STREQ(e.subkey, "{00021500-0000-0000-C000-000000000046}");
    EXPECT_EQ(e.valueName, nullptr);
    EXPECT_STREQ(e.data, CLSID_THUMBNAILTIP_TEXT);
  }
  // Without a threading model its value is left out.
  EXPECT_EQ(PlanRegistration(CLSID_THUMBNAILTIP_TEXT, "p", "ZoTest", nullptr, text, v), 18);
}

TEST(Registration, NoClassIdTextMeansNothingToWriteOrDelete) {
  RegistrationText text;
  RegValue v[kMaxRegValues];
  const char* trees[kMaxRegValues];
  for (const char* bad : {static_cast<const char*>(nullptr), "", "{7D46C558}"}) {
    EXPECT_EQ(PlanRegistration(bad, "p", "ZoTest", "Apartment", text, v), 0);
    EXPECT_EQ(PlanUnregistration(bad, text, trees), 0);
  }
}

// The 17 trees are the class key and, for each of the 16 extensions, only the handler subkey under
// ShellEx. The extension and ShellEx keys themselves stay.
TEST(Registration, UnregistrationDeletesClassKeyAndHandlerKeysOnly) {
  RegistrationText text;
  const char* trees[kMaxRegValues];
  ASSERT_EQ(PlanUnregistration(CLSID_THUMBNAILTIP_TEXT, text, trees), 17);
  EXPECT_EQ(std::string("CLSID\\") + CLSID_THUMBNAILTIP_TEXT, trees[0]);
  EXPECT_STREQ(trees[1], ".bmp\\ShellEx\\{00021500-0000-0000-C000-000000000046}");
  EXPECT_STREQ(trees[16], ".fpx\\ShellEx\\{00021500-0000-0000-C000-000000000046}");
}

// A list view is used only when its class is SysListView32 in any case and its owning process is
// known and is this one. guard_test shows why another process's list view is never asked.
TEST(OwnListView, ClassAndOwningProcess) {
  const struct {
    const char* className;
    DWORD owner, self;
    bool use;
  } cases[] = {
      {"SysListView32", 40, 40, true},   {"syslistview32", 40, 40, true},  // class names ignore case
      {"SysListView32", 41, 40, false},  // another process's list view
      {"SysListView32", 0, 40, false},   // no owner found
      {"SysTreeView32", 40, 40, false},  {"", 40, 40, false},
      {nullptr, 40, 40, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsOwnListView(c.className, c.owner, c.self), c.use)
        << (c.className ? c.className : "(null)") << " " << c.owner << " " << c.self;
}

// The items view is asked only when it is a "DirectUIHWND" inside a folder
// view, of this process, run by the calling thread.
TEST(OwnItemsView, ClassFolderViewProcessAndThread) {
  // The arguments are the class name, whether a SHELLDLL_DefView ancestor exists, the owner's
  // process and this process (40), then the owner's thread and this thread (7).
  const struct {
    const char* what;
    const char* className;
    bool inside;
    DWORD pid, tid;
    bool use;
  } cases[] = {
      {"own view", "DirectUIHWND", true, 40, 7, true},
      {"class names ignore case", "directuihwnd", true, 40, 7, true},
      {"no SHELLDLL_DefView ancestor", "DirectUIHWND", false, 40, 7, false},
      {"another process", "DirectUIHWND", true, 41, 7, false},
      {"another thread of this process", "DirectUIHWND", true, 40, 8, false},
      {"no owner found", "DirectUIHWND", true, 0, 0, false},
      {"a list view is not this road", "SysListView32", true, 40, 7, false},
      {"another class", "SHELLDLL_DefView", true, 40, 7, false},
      {"no class", nullptr, true, 40, 7, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOwnItemsView(c.className, c.inside, c.pid, 40, c.tid, 7), c.use) << c.what;
}

// A list item is found at any level still allowed. Other roles, or a role given as text, go one
// level up until the last level. The list, client, pane and window roles stop the walk.
TEST(ItemsWalk, FindsTheListItemStopsAtTheView) {
  const struct {
    const char* what;
    bool known;
    long role;
    int level;
    ItemsWalk step;
  } cases[] = {
      {"a list item", true, kRoleListItem, 0, ItemsWalk::kFound},
      {"a list item found higher up", true, kRoleListItem, kItemsWalkLevels - 1, ItemsWalk::kFound},
      {"a label goes up", true, 41, 0, ItemsWalk::kUp},
      {"a group header goes up", true, 20, 1, ItemsWalk::kUp},
      {"a role given as text goes up", false, 0, 0, ItemsWalk::kUp},
      {"the view's own list", true, kRoleList, 0, ItemsWalk::kStop},
      {"its client area", true, kRoleClient, 1, ItemsWalk::kStop},
      {"a pane", true, kRolePane, 1, ItemsWalk::kStop},
      {"a window", true, kRoleWindow, 2, ItemsWalk::kStop},
      {"no levels left", true, 41, kItemsWalkLevels - 1, ItemsWalk::kStop},
      {"an unknown role, no levels left", false, 0, kItemsWalkLevels - 1, ItemsWalk::kStop},
  };
  for (const auto& c : cases) EXPECT_EQ(ItemsWalkStep(c.known, c.role, c.level), c.step) << c.what;
}

// The rect runs from (x, y) to (x + cx, y + cy). A non-positive width or height, or a right or
// bottom edge past the LONG range (0x7FFFFFF0 + 100), gives an empty rect.
TEST(ItemsWalk, ItemRectFromLocation) {
  const struct {
    long x, y, cx, cy;
    RECT want;
  } cases[] = {
      {100, 50, 476, 24, {100, 50, 576, 74}},
      {-1300, -20, 80, 90, {-1300, -20, -1220, 70}},     // a monitor left of and above the primary
      {10, 10, 0, 24, {0, 0, 0, 0}},                     // no width
      {10, 10, 24, -5, {0, 0, 0, 0}},                    // negative height
      {0x7FFFFFF0, 0, 100, 10, {0, 0, 0, 0}},            // the right edge would overflow
  };
  for (const auto& c : cases) {
    const RECT rc = ItemRectFromLocation(c.x, c.y, c.cx, c.cy);
    EXPECT_TRUE(EqualRect(&rc, &c.want)) << c.x << "," << c.y << " " << c.cx << "x" << c.cy;
  }
}

}  // namespace
