// imgsample FORMAT OUT [WIDTH HEIGHT | --from PICTURE.ppm]: writes a picture of
// four quadrants (red top-left, green top-right, blue bottom-left, white
// bottom-right), or the given binary PPM picture (8 bits a channel), as tga,
// pcx, sgi, psd or pcd. Photo CD is always 768 x 512 (WIDTH x HEIGHT only sets
// the pattern's resolution before resampling).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "samplewriters.h"

namespace {

// Reads one header number of a PPM, skipping white space and comments.
bool PpmNumber(FILE* f, int* value) {
  int c = fgetc(f);
  while (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    if (c == '#')
      while (c != '\n' && c != EOF) c = fgetc(f);
    c = fgetc(f);
  }
  long n = 0;
  if (c < '0' || c > '9') return false;
  while (c >= '0' && c <= '9') {
    n = n * 10 + (c - '0');
    if (n > 100000) return false;
    c = fgetc(f);
  }
  *value = static_cast<int>(n);
  return true;  // the one white-space character after the number is consumed
}

bool ReadPpm(const char* path, imgsample::Rgb* img) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  int maxval = 0;
  const bool ok = fgetc(f) == 'P' && fgetc(f) == '6' && PpmNumber(f, &img->width) && PpmNumber(f, &img->height) &&
                  PpmNumber(f, &maxval) && maxval == 255 && img->width >= 1 && img->height >= 1 &&
                  img->width <= 8192 && img->height <= 8192;
  if (ok) {
    img->pixels.resize(size_t(img->width) * img->height * 3);
    const bool read = fread(img->pixels.data(), 1, img->pixels.size(), f) == img->pixels.size();
    fclose(f);
    return read;
  }
  fclose(f);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    fprintf(stderr, "usage: imgsample tga|pcx|sgi|psd|pcd OUT [WIDTH HEIGHT | --from PICTURE.ppm]\n");
    return 2;
  }
  imgsample::Rgb picture;
  if (argc == 5 && !strcmp(argv[3], "--from")) {
    if (!ReadPpm(argv[4], &picture)) {
      fprintf(stderr, "imgsample: %s is not a binary PPM of 8-bit channels up to 8192 x 8192\n", argv[4]);
      return 2;
    }
  } else {
    int width = 64, height = 48;
    if (argc == 5) {
      width = atoi(argv[3]);
      height = atoi(argv[4]);
      if (width < 2 || height < 2 || width > 8192 || height > 8192) {
        fprintf(stderr, "imgsample: size must be 2..8192\n");
        return 2;
      }
    }
    picture = imgsample::Quadrants(width, height);
  }
  std::vector<uint8_t> bytes = imgsample::WriteFormat(argv[1], picture);
  if (bytes.empty()) {
    fprintf(stderr, "imgsample: unknown format %s\n", argv[1]);
    return 2;
  }
  FILE* f = fopen(argv[2], "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    fprintf(stderr, "imgsample: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
