#include "colour.h"

#include "cpu.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FPX_AVX2 1
// The curve again as 32-bit values, for gathers.
struct YccOut32 {
  int32_t v[kYccOff + 576];
  constexpr YccOut32() : v() {
    for (int i = 0; i < kYccOff + 576; i++) v[i] = kYccOut.v[i];
  }
};
constexpr YccOut32 kYccOut32;

// Eight pixels at a time with AVX2, packed Y, C1, C2 in and three bytes per
// pixel out, R, G and B at byte offsets o[0..2] (0, 1 and 2 in some order):
// the same float operations as ycc_pixel, eight wide, then one gather per
// channel from the curve. Each step reads its 24 bytes (a masked load) and
// writes 28, the last four being the next pixels', written again by the
// next step; the last step writes exactly 24. Returns how many pixels it
// converted, all but n % 8.
__attribute__((target("avx2"))) size_t ycc_avx2(const uint8_t* src, size_t n, uint8_t* dst,
                                                const int o[3]) {
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i take = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                                        4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                        6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i m8 = _mm256_set1_epi32(0xFF), off = _mm256_set1_epi32(kYccOff);
  const __m256i sr = _mm256_set1_epi32(8 * o[0]), sg = _mm256_set1_epi32(8 * o[1]),
                sb = _mm256_set1_epi32(8 * o[2]);
  const __m256 ky = _mm256_set1_ps(1.3584f), kr = _mm256_set1_ps(1.8215f), ar = _mm256_set1_ps(249.55f);
  const __m256 kg1 = _mm256_set1_ps(0.43031f), kg2 = _mm256_set1_ps(0.9271f), ag = _mm256_set1_ps(194.14f);
  const __m256 kb = _mm256_set1_ps(2.2179f), ab = _mm256_set1_ps(345.99f);
  const __m256i six = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
  const int* t = kYccOut32.v;
  size_t i = 0;
  for (; i + 8 <= n; i += 8, src += 24, dst += 24) {
    const __m256i raw = _mm256_maskload_epi32(reinterpret_cast<const int*>(src), six);
    const __m256i v = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(raw, spread), take);
    const __m256 y = _mm256_mul_ps(ky, _mm256_cvtepi32_ps(_mm256_and_si256(v, m8)));
    const __m256 c1 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), m8));
    const __m256 c2 = _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 16));
    const __m256 fr = _mm256_sub_ps(_mm256_add_ps(y, _mm256_mul_ps(kr, c2)), ar);
    const __m256 fg = _mm256_add_ps(
        _mm256_sub_ps(_mm256_sub_ps(y, _mm256_mul_ps(kg1, c1)), _mm256_mul_ps(kg2, c2)), ag);
    const __m256 fb = _mm256_sub_ps(_mm256_add_ps(y, _mm256_mul_ps(kb, c1)), ab);
    const __m256i R = _mm256_i32gather_epi32(t, _mm256_add_epi32(_mm256_cvttps_epi32(fr), off), 4);
    const __m256i G = _mm256_i32gather_epi32(t, _mm256_add_epi32(_mm256_cvttps_epi32(fg), off), 4);
    const __m256i B = _mm256_i32gather_epi32(t, _mm256_add_epi32(_mm256_cvttps_epi32(fb), off), 4);
    const __m256i px = _mm256_or_si256(_mm256_or_si256(_mm256_sllv_epi32(R, sr), _mm256_sllv_epi32(G, sg)),
                                       _mm256_sllv_epi32(B, sb));
    const __m256i packed = _mm256_shuffle_epi8(px, pack);
    const __m128i hi = _mm256_extracti128_si256(packed, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
    if (i + 11 <= n) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), hi);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 12), hi);
      const uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(hi, 8)));
      memcpy(dst + 20, &last, 4);
    }
  }
  return i;
}
#endif

void photoycc_to_rgb(const uint8_t* src, size_t stride, const uint32_t ch[3], size_t n, uint8_t* r,
                     uint8_t* g, uint8_t* b, ptrdiff_t col) {
  size_t i = 0;
#if defined(FPX_AVX2)
  // Whole three-byte pixels, R, G and B in some order.
  const bool packed = stride == 3 && ch[0] == 0 && ch[1] == 1 && ch[2] == 2;
  if (packed && col == 3 && n >= 8) {
    const uintptr_t pr = uintptr_t(r), pg = uintptr_t(g), pb = uintptr_t(b);
    const uintptr_t lo = pr < pg ? (pr < pb ? pr : pb) : (pg < pb ? pg : pb);
    const uintptr_t dr = pr - lo, dg = pg - lo, db = pb - lo;
    if (cpu().avx2 && dr < 3 && dg < 3 && db < 3 && dr != dg && dg != db && dr != db) {
      const int o[3] = {int(dr), int(dg), int(db)};
      i = ycc_avx2(src, n, reinterpret_cast<uint8_t*>(lo), o);
      src += 3 * i;
      r += 3 * i;
      g += 3 * i;
      b += 3 * i;
    }
  }
#endif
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
  if (src != dst && cpu().ssse3) i = swap_rb_ssse3(src, dst, n);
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

uint8_t photoycc_grey(uint8_t y) {
  // The matrix's constants cancel for neutral chroma (C1 156, C2 137).
  return kYccOut.v[kYccOff + int(1.3584f * float(y))];
}

}  // namespace fpx
