/*
 * Reads screen pixels and renders test pictures by drawing into a temporary 32-bit top-down DIB
 * section and copying its pixels out as a Picture. CaptureScreen copies a screen rectangle,
 * WithPointer draws the arrow cursor over an existing picture, RenderStrip paints a caption strip,
 * and SaveBmp writes any Picture as an uncompressed 32-bit BMP file.
 */
#include "screen.h"

#include <cstdio>
#include <cstring>

namespace {

// Draws into a 32-bit top-down DIB section, which starts as `start` when
// given, and returns its pixels.
template <typename Draw>
Picture WithDib(int width, int height, Draw draw, const Picture* start = nullptr) {
  Picture out;
  // A zero or negative size yields an empty Picture without touching GDI; a failed section
  // creation does the same.
  if (width <= 0 || height <= 0) return out;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // A negative height makes row 0 the top row, so pixels come out in Picture's row order, the same
  // order SaveBmp writes.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib && bits) {
    HGDIOBJ old = SelectObject(dc, dib);
    // The start picture is copied in only when its size matches exactly; otherwise drawing begins
    // on the fresh section.
    if (start && start->width == width && start->height == height)
      memcpy(bits, start->pixels.data(), start->pixels.size() * 4);
    draw(dc, screen);
    // Flushes GDI's batched drawing so the section's memory holds every stroke before it is read.
    GdiFlush();
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    memcpy(out.pixels.data(), bits, out.pixels.size() * 4);
    // Keeps only the low 24 colour bits, so pictures compare on colour whatever the drawing left
    // in the top byte.
    for (uint32_t& p : out.pixels) p &= 0xFFFFFF;
    SelectObject(dc, old);
  }
  if (dib) DeleteObject(dib);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return out;
}

}  // namespace

Picture CaptureScreen(const RECT& rc) {
  return WithDib(rc.right - rc.left, rc.bottom - rc.top, [&](HDC dc, HDC screen) {
    BitBlt(dc, 0, 0, rc.right - rc.left, rc.bottom - rc.top, screen, rc.left, rc.top, SRCCOPY);
  });
}

Picture WithPointer(const Picture& p, POINT hotSpot) {
  return WithDib(
      p.width, p.height,
      [&](HDC dc, HDC) {
        HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
        ICONINFO info = {};
        POINT hot = {0, 0};
        // Aligns the arrow's own hot spot with hotSpot: a hot spot of (1, 1) and hotSpot (50, 40)
        // draw the icon at (49, 39).
        if (GetIconInfo(arrow, &info)) {
          hot = {static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
          if (info.hbmMask) DeleteObject(info.hbmMask);
          if (info.hbmColor) DeleteObject(info.hbmColor);
        }
        DrawIconEx(dc, hotSpot.x - hot.x, hotSpot.y - hot.y, arrow, 0, 0, 0, nullptr, DI_NORMAL);
      },
      &p);
}

Picture RenderStrip(const std::string& text, int width) {
  return WithDib(width, 16, [&](HDC dc, HDC) {
    RECT strip = {0, 0, width, 16};
    FillRect(dc, &strip, reinterpret_cast<HBRUSH>(COLOR_BACKGROUND + 1));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &strip, DT_CENTER | DT_VCENTER);
  });
}

bool SaveBmp(const Picture& p, const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t imageBytes = static_cast<uint32_t>(p.pixels.size() * 4);
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  fh.bfSize = fh.bfOffBits + imageBytes;
  BITMAPINFOHEADER ih = {};
  ih.biSize = sizeof ih;
  ih.biWidth = p.width;
  ih.biHeight = -p.height;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  ih.biSizeImage = imageBytes;
  const bool ok = fwrite(&fh, sizeof fh, 1, f) == 1 && fwrite(&ih, sizeof ih, 1, f) == 1 &&
                  fwrite(p.pixels.data(), 4, p.pixels.size(), f) == p.pixels.size();
  fclose(f);
  return ok;
}
