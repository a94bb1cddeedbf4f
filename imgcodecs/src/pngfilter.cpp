#include "pngfilter.h"

#include <string.h>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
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
// x86_64 always has SSE2; a 32-bit x86 processor is asked when the module
// starts (at namespace scope: a function-local static would need the
// runtime's guard, which the shipped libraries do without).
#if defined(__x86_64__)
#define SSE2_FN
const bool kSse2 = true;
#else
// The stack is realigned on entry: Windows gives 32-bit code only 4-byte
// alignment, and spilled registers want 16.
#define SSE2_FN __attribute__((target("sse2"), force_align_arg_pointer))
bool AskSse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}
const bool kSse2 = AskSse2();
#endif

// One pixel of BPP bytes (3, 4, 6 or 8) in the low bytes of a register,
// moved in whole 1, 2, 4 or 8-byte pieces: a partial copy through a stack
// temporary stalls every pixel on store forwarding (gcc, which builds the
// product, makes one of a short memcpy).
template <unsigned BPP>
SSE2_FN inline __m128i Load(const uint8_t* p) {
  if (BPP == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  uint32_t lo;
  if (BPP == 3) {
    uint16_t w;
    memcpy(&w, p, 2);
    lo = w | uint32_t(p[2]) << 16;
  } else {
    memcpy(&lo, p, 4);
  }
  __m128i x = _mm_cvtsi32_si128(int(lo));
  if (BPP == 6) {
    uint16_t w;
    memcpy(&w, p + 4, 2);
    x = _mm_insert_epi16(x, w, 2);
  }
  return x;
}
template <unsigned BPP>
SSE2_FN inline void Store(uint8_t* p, __m128i x) {
  if (BPP == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
    return;
  }
  const uint32_t lo = uint32_t(_mm_cvtsi128_si32(x));
  if (BPP == 3) {
    const uint16_t w = uint16_t(lo);
    memcpy(p, &w, 2);
    p[2] = uint8_t(lo >> 16);
    return;
  }
  memcpy(p, &lo, 4);
  if (BPP == 6) {
    const uint16_t w = uint16_t(_mm_extract_epi16(x, 2));
    memcpy(p + 4, &w, 2);
  }
}

SSE2_FN void UpSse2(uint8_t* r, const uint8_t* p, size_t n) {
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
SSE2_FN void SubSse2(uint8_t* r, size_t n) {
  __m128i a = _mm_setzero_si128();
  size_t i = 0;
  for (; i + BPP <= n; i += BPP) {
    a = _mm_add_epi8(a, Load<BPP>(r + i));
    Store<BPP>(r + i, a);
  }
}

template <unsigned BPP>
SSE2_FN void AverageSse2(uint8_t* r, const uint8_t* p, size_t n) {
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

// A pixel as 16-bit lanes.
template <unsigned BPP>
SSE2_FN inline __m128i Wide(const uint8_t* q) {
  return _mm_unpacklo_epi8(Load<BPP>(q), _mm_setzero_si128());
}

// The Paeth prediction from a, b, c (16-bit lanes) added to the filtered x.
SSE2_FN inline __m128i PaethStep(__m128i a, __m128i b, __m128i c, __m128i x) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i paS = _mm_sub_epi16(b, c);
  const __m128i pa = _mm_max_epi16(paS, _mm_sub_epi16(zero, paS));
  const __m128i pbS = _mm_sub_epi16(a, c), pbN = _mm_sub_epi16(c, a);
  const __m128i pb = _mm_max_epi16(pbS, pbN);
  const __m128i pc = _mm_max_epi16(_mm_add_epi16(pbS, paS), _mm_sub_epi16(pbN, paS));
  const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i bOrC = _mm_xor_si128(b, _mm_and_si128(_mm_xor_si128(b, c), _mm_cmpgt_epi16(pb, pc)));
  const __m128i pred = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(bOrC, notA));
  return _mm_and_si128(_mm_add_epi16(pred, x), _mm_set1_epi16(0xFF));
}

// Each pixel waits on the one to its left, so the work that depends on it
// (a) is kept short; what depends only on the row above is done beside it.
template <unsigned BPP>
SSE2_FN void PaethSse2(uint8_t* r, const uint8_t* p, size_t n) {
  __m128i a = _mm_setzero_si128(), c = a;
  for (size_t i = 0; i + BPP <= n; i += BPP) {
    const __m128i b = Wide<BPP>(p + i);
    a = PaethStep(a, b, c, Wide<BPP>(r + i));
    Store<BPP>(r + i, _mm_packus_epi16(a, a));
    c = b;
  }
}

// Two Paeth rows at once, the second one pixel behind the first: 16-bit
// lanes 0-3 hold a pixel of row (its neighbours a, b, c), lanes 4-7 the
// pixel of next to its lower left, whose b and c are row's pixels just
// made. Both chains advance in the same instructions.
template <unsigned BPP>
SSE2_FN void PaethPairSse2(uint8_t* row, uint8_t* next, const uint8_t* p, size_t n) {
  const __m128i zero = _mm_setzero_si128(), lowHalf = _mm_set_epi32(0, 0, -1, -1);
  const size_t w = n / BPP;
  // Pixel 0 of row alone (a = c = 0; the upper lanes start at zero).
  __m128i b = _mm_and_si128(Wide<BPP>(p), lowHalf);
  __m128i x = PaethStep(zero, b, zero, _mm_and_si128(Wide<BPP>(row), lowHalf));
  x = _mm_and_si128(x, lowHalf);
  __m128i packed = _mm_packus_epi16(x, x);
  Store<BPP>(row, packed);
  __m128i a = x, c = b;
  for (size_t i = 1; i < w; ++i) {
    b = _mm_unpacklo_epi64(Wide<BPP>(p + i * BPP), a);
    const __m128i r = _mm_unpacklo_epi64(Wide<BPP>(row + i * BPP), Wide<BPP>(next + (i - 1) * BPP));
    x = PaethStep(a, b, c, r);
    packed = _mm_packus_epi16(x, x);
    Store<BPP>(row + i * BPP, packed);
    Store<BPP>(next + (i - 1) * BPP, _mm_srli_si128(packed, 4));
    a = x;
    c = b;
  }
  // The last pixel of next alone.
  b = _mm_unpacklo_epi64(zero, a);
  const __m128i r = _mm_unpacklo_epi64(zero, Wide<BPP>(next + (w - 1) * BPP));
  x = PaethStep(a, b, c, r);
  packed = _mm_packus_epi16(x, x);
  Store<BPP>(next + (w - 1) * BPP, _mm_srli_si128(packed, 4));
}

template <unsigned BPP>
SSE2_FN bool UnfilterWide(unsigned type, uint8_t* row, const uint8_t* prev, size_t n) {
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
      if (kSse2) {
        UpSse2(row, prev, n);
        return true;
      }
#endif
      UpC(row, prev, n);
      return true;
    case 1: case 3: case 4: break;
    default: return false;
  }
#if defined(PNG_FILTERS_SSE2)
  // Rows are whole pixels, so the pixel-at-a-time loops cover every byte.
  if (kSse2) switch (bpp) {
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

void UnfilterPaethPair(uint8_t* row, uint8_t* next, const uint8_t* prev, size_t n, unsigned bpp) {
#if defined(PNG_FILTERS_SSE2)
  if (kSse2 && n > 0 && (bpp == 3 || bpp == 4)) {
    if (bpp == 3) PaethPairSse2<3>(row, next, prev, n);
    else PaethPairSse2<4>(row, next, prev, n);
    return;
  }
#endif
  Unfilter(4, row, prev, n, bpp);
  Unfilter(4, next, row, n, bpp);
}

}  // namespace imgcodecs
