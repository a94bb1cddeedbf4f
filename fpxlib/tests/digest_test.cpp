// Every fixture decodes byte for byte as recorded in decoded_digests.txt:
// the plug-in's reads (R, G, B or monochrome, and B, G, R into its bitmap),
// a monochrome read of colour images, and the stored values of every level.
// The conformance test compares with the reference decodings within a
// tolerance; this one holds the reader's own output fixed, so that speed work
// on tile decoding and colour conversion cannot change a single value.
// FPX_WRITE_DIGESTS=path writes the current digests there instead.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fpxinfo.h"
#include "testutil.h"

using namespace fpxtest;

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& v) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : v) h = (h ^ b) * 1099511628211ull;
  return h ^ v.size();
}

std::string hex(uint64_t v) {
  char b[20];
  snprintf(b, sizeof b, "%016llx", (unsigned long long)v);
  return b;
}

// (fixture, read) -> digest of the decoded bytes, or a failure status.
using Digests = std::map<std::pair<std::string, std::string>, std::string>;

std::string digest_of(FPXStatus s, const std::vector<uint8_t>& px) {
  return s == FPX_OK ? hex(fnv1a(px)) : "status" + std::to_string(int(s));
}

// The reads of one fixture. BGR: R, G, B into a bitmap whose bytes are
// B, G, R, as the plug-in lays out its rows.
void digest_fixture(const std::string& name, Digests* out) {
  Opened o;
  open_like_plugin(fixture(name), &o);
  if (o.status != FPX_OK) {
    (*out)[{name, "open"}] = "status" + std::to_string(int(o.status));
    return;
  }
  const int n = o.cs.numberOfComponents;
  std::vector<uint8_t> px;
  std::vector<int32_t> stored;
  for (int k = 0; k < n; k++) stored.push_back(o.cs.theComponents[k].myColor);
  if (n >= 3) {
    FPXStatus s = decode_rows(o.image, o.width, o.height, {NIFRGB_R, NIFRGB_G, NIFRGB_B}, 0xFFFFFFFFu, &px);
    (*out)[{name, "rgb"}] = digest_of(s, px);
    s = decode_rows(o.image, o.width, o.height, {NIFRGB_B, NIFRGB_G, NIFRGB_R}, 0xFFFFFFFFu, &px);
    (*out)[{name, "bgr"}] = digest_of(s, px);
  }
  FPXStatus s = decode_rows(o.image, o.width, o.height, {MONOCHROME}, 0xFFFFFFFFu, &px);
  (*out)[{name, "mono"}] = digest_of(s, px);
  uint32_t levels = 0;
  ASSERT_EQ(FPX_GetLevelCount(o.image, &levels), FPX_OK);
  for (uint32_t l = 0; l < levels; l++) {
    FPXLevelInfo li;
    ASSERT_EQ(FPX_GetLevelInfo(o.image, l, &li), FPX_OK);
    s = decode_rows(o.image, li.width, li.height, stored, l, &px);
    (*out)[{name, "stored" + std::to_string(l)}] = digest_of(s, px);
  }
}

const char* kRecorded = FPX_TEST_DIR "/decoded_digests.txt";

TEST(Decodings, MatchRecordedDigests) {
  Digests now;
  for (const std::string& f : list_fixtures()) digest_fixture(f, &now);
  ASSERT_FALSE(now.empty()) << "no fixtures under " << fixture("");
  if (const char* w = getenv("FPX_WRITE_DIGESTS")) {
    std::ofstream o(w);
    for (const auto& e : now) o << e.first.first << ' ' << e.first.second << ' ' << e.second << '\n';
    printf("[digests] wrote %zu digests to %s\n", now.size(), w);
    return;
  }
  std::ifstream in(kRecorded);
  ASSERT_TRUE(in.good()) << kRecorded;
  Digests rec;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string f, r, d;
    if (ls >> f >> r >> d) rec[{f, r}] = d;
  }
  // The recorded set covers the benchmark's fixtures at least; a fixture
  // added later without a record is reported, not failed.
  for (const char* f : {"rgb_4000x3000_jpeg90_tex.fpx", "rgb_2048x1536_jpeg90.fpx",
                        "rgb_640x480_none.fpx", "ycc_640x480_jpeg90_fromrgb.fpx"})
    EXPECT_TRUE(rec.count({f, "rgb"})) << f << " has no recorded digest";
  size_t checked = 0;
  for (const auto& e : now) {
    auto it = rec.find(e.first);
    if (it == rec.end()) {
      printf("[digests] %s %s: not recorded (%s)\n", e.first.first.c_str(), e.first.second.c_str(),
             e.second.c_str());
      continue;
    }
    EXPECT_EQ(e.second, it->second) << e.first.first << ' ' << e.first.second;
    checked++;
  }
  printf("[digests] %zu decodings match their records\n", checked);
}

}  // namespace
