#include "colour.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace fpx {

// PhotoYCC to 8-bit RGB: the stored values go through the 3 x 3 matrix below,
// are truncated and clamped to 0..360, and are mapped to display values by
// this curve, which was measured from reference decodings of PhotoYCC files
// (the most frequent output for each matrix result).
static constexpr uint8_t kYccCurve[361] = {
    0, 1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
    14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 28, 29, 30, 31,
    33, 34, 35, 36, 38, 39, 40, 41, 43, 44, 45, 47, 48, 49, 51, 52,
    53, 55, 56, 57, 59, 60, 61, 63, 64, 65, 67, 68, 70, 71, 72, 74,
    75, 76, 78, 79, 81, 82, 83, 85, 86, 88, 89, 91, 92, 93, 95, 96,
    98, 99, 101, 102, 103, 105, 106, 108, 109, 111, 112, 113, 115, 116, 118, 119,
    121, 122, 123, 125, 126, 128, 129, 130, 132, 133, 134, 136, 137, 138, 140, 141,
    142, 144, 145, 146, 148, 149, 150, 152, 153, 154, 155, 157, 158, 159, 160, 162,
    163, 164, 165, 166, 168, 169, 170, 171, 172, 174, 175, 176, 177, 178, 179, 180,
    182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 194, 195, 196, 197, 198,
    199, 200, 201, 202, 203, 204, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213,
    213, 214, 215, 216, 217, 217, 218, 219, 220, 221, 221, 222, 223, 223, 224, 225,
    225, 226, 227, 227, 228, 229, 229, 230, 230, 231, 231, 232, 233, 233, 234, 234,
    235, 235, 236, 236, 236, 237, 238, 238, 238, 238, 239, 239, 240, 240, 240, 241,
    241, 241, 242, 242, 242, 242, 243, 243, 243, 244, 244, 244, 244, 245, 245, 245,
    245, 245, 246, 246, 246, 246, 246, 247, 247, 247, 247, 247, 247, 248, 248, 248,
    248, 248, 248, 249, 249, 249, 249, 249, 249, 249, 249, 249, 250, 250, 250, 250,
    250, 250, 250, 250, 250, 250, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251,
    251, 251, 251, 251, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252,
    252, 252, 252, 252, 252, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
    253, 253, 253, 253, 253, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254,
    254, 254, 254, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255,
};

// The curve extended over every value the matrix can give (about -346 to
// 566 from bytes), with the clamp to 0..360 built in, so each channel is one
// lookup: kYccOut[kYccOff + int(v)] is kYccCurve at int(v) clamped to 0..360
// (int() truncating toward zero, as the stored curve expects).
const int kYccOff = 352;
struct YccOut {
  uint8_t v[kYccOff + 576];
  constexpr YccOut() : v() {
    for (int i = 0; i < kYccOff + 576; i++) {
      int c = i - kYccOff;
      v[i] = kYccCurve[c < 0 ? 0 : c > 360 ? 360 : c];
    }
  }
};
constexpr YccOut kYccOut;

// One pixel, exactly as the matrix is written: the same float operations in
// the same order, so the wide version below gives the same values.
inline void ycc_pixel(unsigned y8, unsigned c18, unsigned c28, uint8_t* r, uint8_t* g, uint8_t* b) {
  float y = 1.3584f * float(y8);
  float c1 = float(c18), c2 = float(c28);
  float fr = y + 1.8215f * c2 - 249.55f;
  float fg = y - 0.43031f * c1 - 0.9271f * c2 + 194.14f;
  float fb = y + 2.2179f * c1 - 345.99f;
  *r = kYccOut.v[kYccOff + int(fr)];
  *g = kYccOut.v[kYccOff + int(fg)];
  *b = kYccOut.v[kYccOff + int(fb)];
}

inline uint8_t* at(uint8_t* p, uintptr_t d) { return reinterpret_cast<uint8_t*>(uintptr_t(p) + d); }

void photoycc_to_rgb(const uint8_t* src, size_t stride, const uint32_t ch[3], size_t n, uint8_t* r,
                     uint8_t* g, uint8_t* b, ptrdiff_t col) {
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time when they are packed Y, C1, C2: each pixel's
  // three bytes are loaded as one 32-bit word (the last pixel's from one
  // byte earlier, so nothing past the pixels is read), and the matrix runs
  // on four floats per instruction with the scalar operations' rounding.
  if (stride == 3 && ch[0] == 0 && ch[1] == 1 && ch[2] == 2) {
    const __m128i m8 = _mm_set1_epi32(0xFF);
    const __m128i off = _mm_set1_epi32(kYccOff);
    const __m128 ky = _mm_set1_ps(1.3584f), kr = _mm_set1_ps(1.8215f), ar = _mm_set1_ps(249.55f);
    const __m128 kg1 = _mm_set1_ps(0.43031f), kg2 = _mm_set1_ps(0.9271f), ag = _mm_set1_ps(194.14f);
    const __m128 kb = _mm_set1_ps(2.2179f), ab = _mm_set1_ps(345.99f);
    const uint8_t* t = kYccOut.v;
    // G and B by their distance from R, as addresses (they need not share R's buffer).
    const uintptr_t dg = uintptr_t(g) - uintptr_t(r), db = uintptr_t(b) - uintptr_t(r);
    uint8_t* o = r;
    for (; i + 4 <= n; i += 4, src += 12, o += 4 * col) {
      uint32_t w0, w1, w2, w3;
      memcpy(&w0, src, 4);
      memcpy(&w1, src + 3, 4);
      memcpy(&w2, src + 6, 4);
      memcpy(&w3, src + 8, 4);
      const __m128i v = _mm_unpacklo_epi64(
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(w0)), _mm_cvtsi32_si128(int(w1))),
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(w2)), _mm_cvtsi32_si128(int(w3 >> 8))));
      const __m128 y = _mm_mul_ps(ky, _mm_cvtepi32_ps(_mm_and_si128(v, m8)));
      const __m128 c1 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), m8));
      const __m128 c2 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), m8));
      const __m128 fr = _mm_sub_ps(_mm_add_ps(y, _mm_mul_ps(kr, c2)), ar);
      const __m128 fg =
          _mm_add_ps(_mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(kg1, c1)), _mm_mul_ps(kg2, c2)), ag);
      const __m128 fb = _mm_sub_ps(_mm_add_ps(y, _mm_mul_ps(kb, c1)), ab);
      // Indexes into kYccOut as 16-bit lanes: R in 0-3, G in 4-7; B in 0-3.
      const __m128i rg = _mm_packs_epi32(_mm_add_epi32(_mm_cvttps_epi32(fr), off),
                                         _mm_add_epi32(_mm_cvttps_epi32(fg), off));
      const __m128i bb = _mm_packs_epi32(_mm_add_epi32(_mm_cvttps_epi32(fb), off), off);
      o[0] = t[_mm_extract_epi16(rg, 0)];
      at(o, dg)[0] = t[_mm_extract_epi16(rg, 4)];
      at(o, db)[0] = t[_mm_extract_epi16(bb, 0)];
      o[col] = t[_mm_extract_epi16(rg, 1)];
      at(o, dg)[col] = t[_mm_extract_epi16(rg, 5)];
      at(o, db)[col] = t[_mm_extract_epi16(bb, 1)];
      o[2 * col] = t[_mm_extract_epi16(rg, 2)];
      at(o, dg)[2 * col] = t[_mm_extract_epi16(rg, 6)];
      at(o, db)[2 * col] = t[_mm_extract_epi16(bb, 2)];
      o[3 * col] = t[_mm_extract_epi16(rg, 3)];
      at(o, dg)[3 * col] = t[_mm_extract_epi16(rg, 7)];
      at(o, db)[3 * col] = t[_mm_extract_epi16(bb, 3)];
    }
    r = o;
    g = at(o, dg);
    b = at(o, db);
  }
#endif
  for (; i < n; i++, src += stride, r += col, g += col, b += col)
    ycc_pixel(src[ch[0]], src[ch[1]], src[ch[2]], r, g, b);
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define FPX_SSSE3 1
// With SSSE3, one byte shuffle per five pixels.
__attribute__((target("ssse3"))) size_t swap_rb_ssse3(const uint8_t* src, uint8_t* dst, size_t n) {
  const __m128i sh = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t i = 0;
  for (; 3 * i + 31 <= 3 * n; i += 10) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i + 15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(a, sh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 15), _mm_shuffle_epi8(b, sh));
  }
  return i;
}
#endif

void swap_rb(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t i = 0;
#if defined(FPX_SSSE3)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (src != dst && ssse3) i = swap_rb_ssse3(src, dst, n);
#endif
#if defined(__SSE2__)
  // Five pixels per 16-byte load: B from two bytes on, G in place, R from
  // two bytes back. The store's sixteenth byte is rewritten by the next
  // step, so this needs distinct buffers and stops 16 bytes from the end.
  if (src != dst) {
    const __m128i mb = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i mg = _mm_slli_si128(mb, 1), mr = _mm_slli_si128(mb, 2);
    for (; 3 * i + 16 <= 3 * n; i += 5) {  // from where the shuffles stopped
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
      const __m128i o = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), mb), _mm_and_si128(v, mg)),
          _mm_and_si128(_mm_slli_si128(v, 2), mr));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), o);
    }
  }
#endif
  for (; i < n; i++) {
    const uint8_t r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
    dst[3 * i] = b;
    dst[3 * i + 1] = g;
    dst[3 * i + 2] = r;
  }
}

}  // namespace fpx
