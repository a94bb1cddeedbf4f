#include "pngfilter.h"

#include <string.h>

#if defined(__x86_64__) && defined(__SSE2__)
#define PNG_FILTERS_SSE2 1
#include <emmintrin.h>
#endif

namespace imgcodecs {
namespace {

inline uint8_t PaethPredict(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;                 // |p - a|
  const int pb = a > c ? a - c : c - a;                 // |p - b|
  const int pcs = a + b - 2 * c;
  const int pc = pcs < 0 ? -pcs : pcs;                  // |p - c|
  const int ab = pa <= pb ? a : b;
  const int m = pa <= pb ? pa : pb;
  return uint8_t(m <= pc ? ab : c);
}

void SubC(uint8_t* r, size_t n, unsigned bpp) {
  for (size_t i = bpp; i < n; ++i) r[i] = uint8_t(r[i] + r[i - bpp]);
}
void UpC(uint8_t* r, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) r[i] = uint8_t(r[i] + p[i]);
}
void AverageC(uint8_t* r, const uint8_t* p, size_t n, unsigned bpp) {
  size_t i = 0;
  for (; i < bpp && i < n; ++i) r[i] = uint8_t(r[i] + (p[i] >> 1));
  for (; i < n; ++i) r[i] = uint8_t(r[i] + ((r[i - bpp] + p[i]) >> 1));
}
void PaethC(uint8_t* r, const uint8_t* p, size_t n, unsigned bpp) {
  size_t i = 0;
  for (; i < bpp && i < n; ++i) r[i] = uint8_t(r[i] + p[i]);  // a = c = 0: the prediction is b
  for (; i < n; ++i) r[i] = uint8_t(r[i] + PaethPredict(r[i - bpp], p[i], p[i - bpp]));
}

#if defined(PNG_FILTERS_SSE2)
// One pixel of BPP bytes (3, 4, 6 or 8) in the low bytes of a register,
// gathered and scattered through general registers in whole 1, 2, 4 or 8
// byte pieces: a partial copy through a stack temporary stalls every pixel
// on store forwarding under some compilers.
template <unsigned BPP>
inline __m128i Load(const uint8_t* p) {
  if (BPP == 8) {
    uint64_t v;
    memcpy(&v, p, 8);
    return _mm_cvtsi64_si128(static_cast<long long>(v));
  }
  uint32_t lo;
  uint16_t hi = 0;
  if (BPP == 3) {
    uint16_t w;
    memcpy(&w, p, 2);
    lo = w | uint32_t(p[2]) << 16;
  } else {
    memcpy(&lo, p, 4);
    if (BPP == 6) memcpy(&hi, p + 4, 2);
  }
  return _mm_cvtsi64_si128(static_cast<long long>(lo | uint64_t(hi) << 32));
}
template <unsigned BPP>
inline void Store(uint8_t* p, __m128i x) {
  const uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
  if (BPP == 8) {
    memcpy(p, &v, 8);
    return;
  }
  const uint32_t lo = uint32_t(v);
  if (BPP == 3) {
    const uint16_t w = uint16_t(lo);
    memcpy(p, &w, 2);
    p[2] = uint8_t(lo >> 16);
    return;
  }
  memcpy(p, &lo, 4);
  if (BPP == 6) {
    const uint16_t w = uint16_t(v >> 32);
    memcpy(p + 4, &w, 2);
  }
}

void UpSse2(uint8_t* r, const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), _mm_add_epi8(a, b));
  }
  UpC(r + i, p + i, n - i);
}

// The left neighbour travels in a register from pixel to pixel.
template <unsigned BPP>
void SubSse2(uint8_t* r, size_t n) {
  __m128i a = _mm_setzero_si128();
  size_t i = 0;
  for (; i + BPP <= n; i += BPP) {
    a = _mm_add_epi8(a, Load<BPP>(r + i));
    Store<BPP>(r + i, a);
  }
}

template <unsigned BPP>
void AverageSse2(uint8_t* r, const uint8_t* p, size_t n) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  size_t i = 0;
  for (; i + BPP <= n; i += BPP) {
    const __m128i b = Load<BPP>(p + i);
    // floor((a + b) / 2): the rounding-up average less the odd bit.
    const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    a = _mm_add_epi8(avg, Load<BPP>(r + i));
    Store<BPP>(r + i, a);
  }
}

// |x| of 16-bit lanes.
inline __m128i Abs16(__m128i x) {
  const __m128i neg = _mm_sub_epi16(_mm_setzero_si128(), x);
  return _mm_max_epi16(x, neg);
}

template <unsigned BPP>
void PaethSse2(uint8_t* r, const uint8_t* p, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;  // 16-bit lanes
  size_t i = 0;
  for (; i + BPP <= n; i += BPP) {
    const __m128i b = _mm_unpacklo_epi8(Load<BPP>(p + i), zero);
    const __m128i pa = Abs16(_mm_sub_epi16(b, c));
    const __m128i pb = Abs16(_mm_sub_epi16(a, c));
    const __m128i pc = Abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
    const __m128i smallest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i useA = _mm_cmpeq_epi16(smallest, pa);
    const __m128i useB = _mm_cmpeq_epi16(smallest, pb);
    const __m128i bc = _mm_or_si128(_mm_and_si128(useB, b), _mm_andnot_si128(useB, c));
    const __m128i pred = _mm_or_si128(_mm_and_si128(useA, a), _mm_andnot_si128(useA, bc));
    const __m128i x = _mm_add_epi8(_mm_packus_epi16(pred, pred), Load<BPP>(r + i));
    Store<BPP>(r + i, x);
    a = _mm_unpacklo_epi8(x, zero);
    c = b;
  }
}

template <unsigned BPP>
bool UnfilterWide(unsigned type, uint8_t* row, const uint8_t* prev, size_t n) {
  switch (type) {
    case 1: SubSse2<BPP>(row, n); return true;
    case 3: AverageSse2<BPP>(row, prev, n); return true;
    case 4: PaethSse2<BPP>(row, prev, n); return true;
  }
  return false;
}
#endif

}  // namespace

bool Unfilter(unsigned type, uint8_t* row, const uint8_t* prev, size_t n, unsigned bpp) {
  switch (type) {
    case 0: return true;
    case 2:
#if defined(PNG_FILTERS_SSE2)
      UpSse2(row, prev, n);
#else
      UpC(row, prev, n);
#endif
      return true;
    case 1: case 3: case 4: break;
    default: return false;
  }
#if defined(PNG_FILTERS_SSE2)
  // Rows are whole pixels, so the pixel-at-a-time loops cover every byte.
  switch (bpp) {
    case 3: return UnfilterWide<3>(type, row, prev, n);
    case 4: return UnfilterWide<4>(type, row, prev, n);
    case 6: return UnfilterWide<6>(type, row, prev, n);
    case 8: return UnfilterWide<8>(type, row, prev, n);
  }
#endif
  if (type == 1) SubC(row, n, bpp);
  else if (type == 3) AverageC(row, prev, n, bpp);
  else PaethC(row, prev, n, bpp);
  return true;
}

}  // namespace imgcodecs
