#include "interleave.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#include <tmmintrin.h>
#define FPX_SSSE3 1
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
          const int g = 16 * j + q;
          m[j][k][q] = g % 3 == k ? int8_t(g / 3) : int8_t(-128);
        }
  }
};
constexpr Masks kMasks;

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
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + x / 2));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p2 + x / 2));
      v[1] = _mm_unpacklo_epi8(a, a);
      v[2] = _mm_unpacklo_epi8(b, b);
    } else {
      v[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + x));
      v[2] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + x));
    }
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

}  // namespace

void interleave3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint32_t hf, size_t w,
                 const uint32_t ord[3], uint8_t* out) {
  size_t x = 0;
#if defined(FPX_SSSE3)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) {
    x = interleave_ssse3(p0, p1, p2, hf, w, ord, out);
    out += 3 * x;
  }
#endif
  const uint8_t* p[3] = {p0, p1, p2};
  const uint32_t s1 = hf == 2 ? 1 : 0;
  for (; x < w; x++, out += 3) {
    const uint8_t v[3] = {p[0][x], p[1][x >> s1], p[2][x >> s1]};
    out[0] = v[ord[0]];
    out[1] = v[ord[1]];
    out[2] = v[ord[2]];
  }
}

}  // namespace fpx
