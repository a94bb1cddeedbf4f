/*
 * Reads the driver's tab-separated manifest and layout files into samples and item rectangles, and
 * scores captured popup pictures against what was expected. Lines gives a file's non-empty lines
 * with line endings stripped, Split cuts each at tabs, and both readers skip lines with too few
 * fields. The picture checks look at the 16-row caption strip, the quadrant colours below it, the
 * share of pixels changed between frames and where the popup stands.
 */
#include "expectations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Empty fields are kept: "a\t\tb" gives three parts, the middle one empty, and a line without the
// separator gives one part.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = line.find(sep, start);
    parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return lines;
  char buf[1024];
  while (fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  fclose(f);
  return lines;
}

// Each of the three 8-bit channels is compared on its own, and any channel off by more than 48
// fails; 0xD00000 against 0xFF0000 differs by 47 in red and passes.
bool Near(uint32_t pixel, uint32_t want) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = (pixel >> shift) & 0xFF, b = (want >> shift) & 0xFF;
    if (abs(a - b) > 48) return false;
  }
  return true;
}

}  // namespace

std::vector<Sample> ReadManifest(const std::string& path) {
  std::vector<Sample> samples;
  for (const std::string& line : Lines(path)) {
    const auto f = Split(line, '\t');
    if (f.size() < 4) continue;
    Sample s;
    s.name = f[0];
    // Any word other than animated, none or any counts as Still.
    s.expect = f[1] == "animated" ? Expect::Animated
               : f[1] == "none"   ? Expect::Nothing
               : f[1] == "any"    ? Expect::Any
                                  : Expect::Still;
    s.caption = f[2];
    // Anything but "quad", such as "-", turns the quadrant check off.
    s.quadrants = f[3] == "quad";
    samples.push_back(s);
  }
  return samples;
}

std::vector<Item> ReadLayout(const std::string& path) {
  std::vector<Item> items;
  for (const std::string& line : Lines(path)) {
    const auto f = Split(line, '\t');
    if (f.size() < 2) continue;
    Item it;
    it.name = f[0];
    // A line whose rectangle does not parse as four numbers is dropped.
    if (sscanf(f[1].c_str(), "%ld %ld %ld %ld", &it.left, &it.top, &it.right, &it.bottom) == 4) items.push_back(it);
  }
  return items;
}

bool ShowsQuadrants(const Picture& p) {
  // The 16-pixel caption strip is skipped; with width 100 and height 116, h is 100 and the samples
  // fall at x 25 or 75 and y 41 or 91.
  const int h = p.height - 16;
  if (p.width < 4 || h < 4) return false;
  const auto at = [&](int qx, int qy) { return p.at(p.width * (2 * qx + 1) / 4, 16 + h * (2 * qy + 1) / 4); };
  return Near(at(0, 0), 0xFF0000) && Near(at(1, 0), 0x00FF00) && Near(at(0, 1), 0x0000FF) &&
         Near(at(1, 1), 0xFFFFFF);
}

double ChangedShare(const Picture& a, const Picture& b) {
  // A size mismatch or an empty picture counts as entirely changed.
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
  size_t changed = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) changed += a.pixels[i] != b.pixels[i];
  return static_cast<double>(changed) / static_cast<double>(a.pixels.size());
}

double StripMatch(const Picture& popup, const Picture& reference) {
  // The reference must be exactly the 16-row strip at the popup's width, or the match is 0.
  if (popup.width != reference.width || popup.height < 16 || reference.height != 16) return 0.0;
  size_t same = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < popup.width; ++x) same += popup.at(x, y) == reference.at(x, y);
  return static_cast<double>(same) / (16.0 * popup.width);
}

bool PopupInPlace(const Box& popup, long cursorX, long cursorY, const Box& item) {
  // Right and bottom are outside, as for every Box.
  const bool holdsPointer =
      cursorX >= popup.left && cursorX < popup.right && cursorY >= popup.top && cursorY < popup.bottom;
  // Strict comparisons, so rectangles that only touch along an edge do not overlap.
  const bool overlaps = popup.left < item.right && item.left < popup.right && popup.top < item.bottom &&
                        item.top < popup.bottom;
  return holdsPointer && overlaps;
}

double StripFoundAt(const Picture& shot, int x, int y, const Picture& popup) {
  if (popup.height < 16 || popup.width < 1 || x < 0 || y < 0 || x + popup.width > shot.width ||
      y + 16 > shot.height)
    return 0.0;
  size_t same = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < popup.width; ++c) same += shot.at(x + c, y + r) == popup.at(c, r);
  return static_cast<double>(same) / (16.0 * popup.width);
}
