/*
 * Interleaves three component planes into 3-byte pixels and converts half-width YCbCr rows to RGB,
 * with vector versions chosen at run time from cpu(). interleave3 hands whole 16-pixel blocks to
 * the SSSE3 loop when the processor has it and finishes the remaining pixels in a scalar loop.
 * ycbcr_rows has only the AVX2 path, so callers check ycbcr_row_available first and give widths in
 * multiples of 16. Both vector paths assemble their output with the shared kMasks shuffle table.
 */
#include "interleave.h"

#include "cpu.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#include <tmmintrin.h>
// Each vector function is compiled for its instruction set through a target attribute and is only
// called after the matching runtime check.
#define FPX_SSSE3 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FPX_AVX2 1
#endif

namespace fpx {
namespace {

#if defined(FPX_SSSE3)
// Byte shuffles that lay 16 pixels' three planes (X, Y, Z in output order)
// into 48 bytes: output vector j takes from plane k the bytes m[j][k].
struct Masks {
  int8_t m[3][3][16];
  constexpr Masks() : m() {
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++)
        for (int q = 0; q < 16; q++) {
          // g is the output byte's index within the 48 bytes, and it belongs to pixel g / 3,
          // channel g % 3. For example, j = 1 and q = 0 give g = 16, which takes byte 5 of plane
          // 1. The other planes hold -128 there, whose set top bit makes pshufb write zero, so
          // OR-ing the three shuffles leaves exactly one source per byte.
          const int g = 16 * j + q;
          m[j][k][q] = g % 3 == k ? int8_t(g / 3) : int8_t(-128);
        }
  }
};
// Being constexpr, the table is built at compile time and needs no runtime initialiser.
constexpr Masks kMasks;

// Returns the number of pixels written, always a multiple of 16; the caller converts the rest.
__attribute__((target("ssse3"))) size_t interleave_ssse3(const uint8_t* p0, const uint8_t* p1,
                                                         const uint8_t* p2, uint32_t hf, size_t w,
                                                         const uint32_t ord[3], uint8_t* out) {
  __m128i m[3][3];
  for (int j = 0; j < 3; j++)
    for (int k = 0; k < 3; k++) m[j][k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks.m[j][k]));
  size_t x = 0;
  for (; x + 16 <= w; x += 16, out += 48) {
    __m128i v[3];
    v[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + x));
    if (hf == 2) {
      // With halved chroma, 8 samples cover 16 pixels. Unpacking a vector with itself doubles each
      // byte (a0 a0 a1 a1 …), which is the same replication the scalar loop gets from x >> 1.
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + x / 2));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p2 + x / 2));
      v[1] = _mm_unpacklo_epi8(a, a);
      v[2] = _mm_unpacklo_epi8(b, b);
    } else {
      v[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + x));
      v[2] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + x));
    }
    // ord chooses the plane that lands in each byte of a pixel.
    const __m128i X = v[ord[0]], Y = v[ord[1]], Z = v[ord[2]];
    for (int j = 0; j < 3; j++) {
      const __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(X, m[j][0]), _mm_shuffle_epi8(Y, m[j][1])),
                                     _mm_shuffle_epi8(Z, m[j][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), o);
    }
  }
  return x;
}
#endif

#if defined(FPX_AVX2)
// libjpeg's fixed-point YCbCr-to-RGB: with x = Cr - 128 and z = Cb - 128,
// R = Y + (91881 x + 32768 >> 16), B = Y + (116130 z + 32768 >> 16),
// G = Y + (-22554 z - 46802 x + 32768 >> 16), each clamped to 0..255.
__attribute__((target("avx2"))) void ycbcr_avx2(const uint8_t* y, const uint8_t* y2, const uint8_t* cb,
                                                const uint8_t* cr, size_t w, bool bgr, uint8_t* out,
                                                uint8_t* out2) {
  const __m256i c128 = _mm256_set1_epi32(128), half = _mm256_set1_epi32(32768);
  const __m256i kr = _mm256_set1_epi32(91881), kb = _mm256_set1_epi32(116130);
  const __m256i kgb = _mm256_set1_epi32(-22554), kgr = _mm256_set1_epi32(-46802);
  __m128i m[3][3];
  for (int j = 0; j < 3; j++)
    for (int k = 0; k < 3; k++) m[j][k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks.m[j][k]));
  // If w is not a multiple of 16, the trailing w % 16 pixels are left unwritten.
  for (size_t x = 0; x + 16 <= w; x += 16, out += 48, out2 += 48) {
    const __m256i z = _mm256_sub_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2))), c128);
    const __m256i v = _mm256_sub_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2))), c128);
    // The arithmetic shift floors negative terms. For example, Cr = 228 gives x = 100, and
    // (9188100 + 32768) >> 16 = 140, so R = Y + 140.
    const __m256i r32 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v, kr), half), 16);
    const __m256i b32 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(z, kb), half), 16);
    const __m256i g32 = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(z, kgb), _mm256_mullo_epi32(v, kgr)), half), 16);
    // Eight chroma terms to 16-bit, each twice, beside sixteen luma samples.
    __m256i c[3];
    const __m256i t32[3] = {r32, g32, b32};
    for (int k = 0; k < 3; k++) {
      // Each term stays within about ±230, so the saturating pack to 16 bits is exact. Unpacking a
      // vector with itself doubles each term, so that lane pair 2i, 2i+1 lines up with those two
      // luma samples.
      const __m128i t16 = _mm_packs_epi32(_mm256_castsi256_si128(t32[k]), _mm256_extracti128_si256(t32[k], 1));
      c[k] = _mm256_set_m128i(_mm_unpackhi_epi16(t16, t16), _mm_unpacklo_epi16(t16, t16));
    }
    // The same chroma serves the row below too when there is one.
    for (int row = 0; row < 2; row++) {
      const uint8_t* yr = row ? y2 : y;
      uint8_t* o = row ? out2 : out;
      // When there is no second row, only out is written.
      if (!yr) break;
      // Widening to 16 bits lets Y plus a negative or large term go out of range, and the unsigned
      // saturating pack below then clamps it to 0..255.
      const __m256i y16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yr + x)));
      __m128i ch[3];
      for (int k = 0; k < 3; k++) {
        const __m256i s = _mm256_add_epi16(y16, c[k]);
        ch[k] = _mm_packus_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
      }
      // With bgr set, the first and third bytes of each pixel are swapped.
      const __m128i X = bgr ? ch[2] : ch[0], Y = ch[1], Z = bgr ? ch[0] : ch[2];
      for (int j = 0; j < 3; j++) {
        const __m128i v3 = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(X, m[j][0]), _mm_shuffle_epi8(Y, m[j][1])), _mm_shuffle_epi8(Z, m[j][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * j), v3);
      }
    }
  }
}
#endif

}  // namespace

bool ycbcr_row_available() {
#if defined(FPX_AVX2)
  // This needs both an AVX2-capable build and a processor that reports AVX2.
  return cpu().avx2;
#else
  return false;
#endif
}

void ycbcr_rows(const uint8_t* y, const uint8_t* y2, const uint8_t* cb, const uint8_t* cr, size_t w, bool bgr,
                uint8_t* out, uint8_t* out2) {
#if defined(FPX_AVX2)
  // When y2 is null, out stands in for out2, so the loop's out2 += 48 never advances a null
  // pointer; nothing is written through it, because the row loop stops at the null y2.
  ycbcr_avx2(y, y2, cb, cr, w, bgr, out, y2 ? out2 : out);
#else
  (void)y, (void)y2, (void)cb, (void)cr, (void)w, (void)bgr, (void)out, (void)out2;
#endif
}

void interleave3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint32_t hf, size_t w,
                 const uint32_t ord[3], uint8_t* out) {
  size_t x = 0;
#if defined(FPX_SSSE3)
  if (cpu().ssse3) {
    x = interleave_ssse3(p0, p1, p2, hf, w, ord, out);
    // Skips past the 3 bytes per pixel that the vector loop has already filled.
    out += 3 * x;
  }
#endif
  const uint8_t* p[3] = {p0, p1, p2};
  // With a shift of 1, pixel x reads chroma sample x / 2; for example, pixel 5 reads sample 2.
  const uint32_t s1 = hf == 2 ? 1 : 0;
  for (; x < w; x++, out += 3) {
    const uint8_t v[3] = {p[0][x], p[1][x >> s1], p[2][x >> s1]};
    out[0] = v[ord[0]];
    out[1] = v[ord[1]];
    out[2] = v[ord[2]];
  }
}

}  // namespace fpx
