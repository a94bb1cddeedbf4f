// What the driver expects of each sample file, and the checks on what it saw.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Any: a file of the user's own folder, whose tip is shown and recorded but
// not judged.
enum class Expect { Still, Animated, Nothing, Any };

struct Sample {
  std::string name;
  Expect expect = Expect::Still;
  std::string caption;  // the caption the popup must show, e.g. "640x480x24"
  bool quadrants = false;  // drawn red | green over blue | white
};

// Lines "name<TAB>still|animated|none|any<TAB>caption<TAB>quad|-".
std::vector<Sample> ReadManifest(const std::string& path);

// A rectangle in screen coordinates, right and bottom outside.
struct Box {
  long left = 0, top = 0, right = 0, bottom = 0;
};

struct Item : Box {
  std::string name;
};
// Lines "name<TAB>left top right bottom", as tipview --layout writes them.
std::vector<Item> ReadLayout(const std::string& path);

// A captured picture: top-down rows of 0x00RRGGBB.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// True when the bitmap area (below the 16-pixel strip) shows the quadrant
// layout: red top-left, green top-right, blue bottom-left, white bottom-right,
// sampled at the quadrants' centres with a tolerance for lossy formats.
bool ShowsQuadrants(const Picture& popup);

// Share of pixels that differ between two pictures of the same size.
double ChangedShare(const Picture& a, const Picture& b);

// Share of the strip's pixels equal to the reference rendering.
double StripMatch(const Picture& popup, const Picture& reference);

// Where a tip's popup belongs: its rectangle holds the pointer and overlaps
// the rectangle of the item the pointer rests on.
bool PopupInPlace(const Box& popup, long cursorX, long cursorY, const Box& item);

// Share of the popup picture's caption strip (its first 16 rows) found
// unchanged at (x, y) of a larger shot; 0 when it does not fit there.
double StripFoundAt(const Picture& shot, int x, int y, const Picture& popup);
