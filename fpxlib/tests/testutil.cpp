/*
 * Provides the shared test helpers: fixture paths under FPX_FIXTURES and a sorted list of the .fpx
 * fixtures, whole-file reads and per-process temporary writes, a parser for binary PNM files (P5,
 * P6, P7), opening a file with the reader started and a 20,000,000-byte memory limit, row-by-row
 * decoding into a top-down interleaved buffer, and buffer comparison by PSNR and largest
 * difference. open_like_plugin always starts the reader system, and the Opened destructor always
 * clears it, so each Opened pairs one start with one clear when it goes out of scope.
 */
#include "testutil.h"

#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace fpxtest {

std::string fixture(const std::string& name) { return std::string(FPX_FIXTURES) + "/" + name; }

std::vector<std::string> list_fixtures() {
  std::vector<std::string> out;
  // The top directory is read first, then external/, and the prefix stays in each pushed name, so
  // those entries read "external/NAME".
  for (std::string dir : {"", "external/"}) {
    DIR* d = opendir(fixture(dir).c_str());
    // A missing directory is skipped rather than treated as an error.
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The match is case-sensitive and needs more than four characters, so a file named only
      // ".fpx" is not listed.
      if (n.size() > 4 && n.substr(n.size() - 4) == ".fpx") out.push_back(dir + n);
    }
    closedir(d);
  }
  // readdir returns entries in no set order; sorting keeps the list the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  // The output is cleared only once the open succeeds, so a failed read leaves *out as it was.
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  fclose(f);
  return true;
}

std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* tmp = getenv("TMPDIR");
  // The process id keeps test processes running at once from sharing a file, e.g.
  // /tmp/fpxtest_1234_a.fpx.
  std::string path = std::string(tmp ? tmp : "/tmp") + "/fpxtest_" + std::to_string(getpid()) + "_" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

namespace {
// Skips whitespace and '#' comments running to the end of the line, then copies bytes up to the
// next whitespace and leaves *p just past them; it returns false when only whitespace or comments
// remain.
bool token(const std::vector<uint8_t>& d, size_t* p, std::string* t) {
  while (*p < d.size() && (isspace(d[*p]) || d[*p] == '#')) {
    if (d[*p] == '#')
      while (*p < d.size() && d[*p] != '\n') ++*p;
    else
      ++*p;
  }
  t->clear();
  while (*p < d.size() && !isspace(d[*p])) t->push_back(char(d[(*p)++]));
  return !t->empty();
}
}  // namespace

bool read_pnm(const std::string& path, Pnm* out) {
  std::vector<uint8_t> d;
  // Three bytes is the least that can hold a two-byte magic and a separator.
  if (!read_file(path, &d) || d.size() < 3) return false;
  size_t p = 0;
  std::string t;
  token(d, &p, &t);
  if (t == "P5" || t == "P6") {
    std::string w, h, m;
    token(d, &p, &w);
    token(d, &p, &h);
    token(d, &p, &m);
    out->width = atoi(w.c_str());
    out->height = atoi(h.c_str());
    out->channels = t == "P5" ? 1 : 3;
    // Steps over the single whitespace byte after the max value, where the pixel data starts; the
    // max value is read only to get past it.
    p++;
  } else if (t == "P7") {
    // A P7 header is key/value pairs up to ENDHDR; unknown keys such as MAXVAL are read with their
    // value and ignored.
    while (token(d, &p, &t) && t != "ENDHDR") {
      std::string v;
      token(d, &p, &v);
      if (t == "WIDTH") out->width = atoi(v.c_str());
      if (t == "HEIGHT") out->height = atoi(v.c_str());
      if (t == "DEPTH") out->channels = atoi(v.c_str());
      if (t == "TUPLTYPE") continue;
    }
    p++;
  } else {
    return false;
  }
  // For example, a 1000x335 RGB file needs 1000*335*3 = 1,005,000 bytes after the header; any
  // bytes beyond that are ignored.
  size_t n = size_t(out->width) * out->height * out->channels;
  if (p + n > d.size()) return false;
  out->px.assign(d.begin() + long(p), d.begin() + long(p + n));
  return true;
}

Opened::~Opened() {
  if (image) FPX_CloseImage(image);
  FPX_ClearSystem();
}

void open_like_plugin(const std::string& path, Opened* o) {
  uint32_t limit = 20000000, tw, th;
  FPX_InitSystem();
  FPX_SetToolkitMemoryLimit(&limit);
  o->status = FPX_OpenImageByFilename(path.c_str(), nullptr, &o->width, &o->height, &tw, &th,
                                      &o->cs, &o->image);
  // Nulling the image stops the destructor from closing it, but the destructor still clears the
  // system started above.
  if (o->status != FPX_OK) o->image = nullptr;
}

FPXStatus decode_rows(FPXImage* image, uint32_t w, uint32_t h, const std::vector<int32_t>& colours,
                      uint32_t resolution, std::vector<uint8_t>* out) {
  const uint32_t n = uint32_t(colours.size());
  // Zero-filled at w*h*n bytes, so a row whose read fails stays zero.
  out->assign(size_t(w) * h * n, 0);
  FPX_SetResampleMethod(FPX_LINEAR_INTERPOLATION);
  FPXStatus first = FPX_OK;
  for (uint32_t i = 0; i < h; i++) {
    // Rows are requested bottom first but stored at their own y, so the buffer ends top-down; with
    // h = 3, y runs 2, 1, 0.
    uint32_t y = h - 1 - i;
    FPXImageDesc d;
    memset(&d, 0, sizeof d);
    d.numberOfComponents = n;
    for (uint32_t k = 0; k < n; k++) {
      d.components[k].myColor = colours[k];
      d.components[k].myDataType = DATA_TYPE_UNSIGNED_BYTE;
      d.components[k].horzSubSampFactor = d.components[k].vertSubSampFactor = 1;
      // Component k of pixel x in row y lands at (y*w + x)*n + k.
      d.components[k].columnStride = int32_t(n);
      d.components[k].lineStride = int32_t(n * w);
      d.components[k].theData = out->data() + size_t(y) * w * n + k;
    }
    FPXStatus s = FPX_ReadImageRectangle(image, 0, y, w - 1, y, resolution, &d);
    // The loop keeps going after a failure, so every row is tried, and only the first failing
    // status is kept.
    if (s != FPX_OK && first == FPX_OK) first = s;
  }
  return first;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Buffers of different sizes, or empty ones, give 0.
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); i++) {
    double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  if (se == 0) return INFINITY;
  // A mean squared error of 1 gives 10*log10(65025), about 48.13 dB.
  return 10 * log10(255.0 * 255.0 * double(a.size()) / se);
}

int max_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 256 is above any byte difference (255 at most), so buffers of different sizes exceed every
  // tolerance.
  if (a.size() != b.size()) return 256;
  int m = 0;
  for (size_t i = 0; i < a.size(); i++) m = std::max(m, abs(int(a[i]) - int(b[i])));
  return m;
}

}  // namespace fpxtest
