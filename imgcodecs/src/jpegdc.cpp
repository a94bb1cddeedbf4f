// Progressive JPEG at 1/8 without the whole picture's coefficients; see
// jpegdc.h. Every step checks its lengths against the file; the arithmetic
// follows libjpeg-turbo's 1 x 1 and 2 x 2 inverse DCTs, its sample
// replication and its YCbCr table so that the result is the same byte for
// byte.
#include "jpegdc.h"

#include <limits.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "bytereader.h"

namespace imgcodecs {

namespace {

constexpr int kMaxComponents = 3;

// The natural (row-major) position of each zigzag index; indices past 63,
// which damaged runs reach, land on 63 as in libjpeg.
const uint8_t kNatural[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63,
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The 2 x 2 inverse DCT reads rows and columns 0, 1, 3, 5, 7 only: those 25
// coefficients are kept, and of the others only whether they are nonzero
// (which is all that refinement asks of them).
int8_t SlotOf(int natural) {
  const int r = natural >> 3, c = natural & 7;
  auto idx = [](int v) { return v == 0 ? 0 : (v & 1) ? (v + 1) / 2 : -1; };
  const int ri = idx(r), ci = idx(c);
  return int8_t(ri < 0 || ci < 0 ? -1 : ri * 5 + ci);
}
struct AcBlock {
  uint64_t nonzero = 0;  // by natural position
  int16_t v[25] = {};    // slot 0 (the DC) unused: it is in Component::dc
};

struct Component {
  int id = 0;
  int h = 1, v = 1;
  int tq = 0;
  int blocksW = 0, blocksH = 0;  // blocks holding picture (no MCU padding)
  bool quantLatched = false;
  int quant[64] = {};            // dequantisers, natural order
  // 1: one pixel a block (its mean); 2: a 2 x 2 inverse DCT, which libjpeg
  // uses for chroma subsampled both ways so as to need no upsampling.
  int ssize = 1;
  int hexp = 1, vexp = 1;        // output pixels per sample
  bool dcStarted = false;
  int dcAl = 0;                  // bit position the DC is known down to
  // Of coefficients 0..9 (zigzag), the last scan's low bit, -1 before any:
  // libjpeg smooths blocks (and may change the DC) unless 1..9 end at 0.
  int coefBits[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<int16_t> dc;
  std::vector<AcBlock> ac;  // ssize 2 only
};

// A canonical Huffman table, decoded one bit at a time.
struct HuffTable {
  bool defined = false;
  uint8_t counts[17] = {};
  uint8_t symbols[256] = {};
  int nsymbols = 0;
  int32_t maxcode[18] = {};
  int32_t valoffset[17] = {};
};

// Builds the decoding limits; false for lengths that overflow their code
// space, which libjpeg refuses as a bad table.
bool BuildHuff(HuffTable& t) {
  int32_t code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    t.valoffset[l] = k - code;
    code += t.counts[l];
    k += t.counts[l];
    if (code > (1 << l)) return false;
    t.maxcode[l] = t.counts[l] ? code - 1 : -1;
    code <<= 1;
  }
  t.maxcode[17] = INT32_MAX;
  return true;
}

// Reads entropy-coded bits of one scan, undoing the 0xFF 0x00 stuffing. A
// marker ends the data: reading on into it fails.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos) {}
  size_t pos() const { return pos_; }

  bool bit(int& b) {
    if (count_ == 0) {
      if (pos_ >= size_) return false;
      uint8_t c = data_[pos_];
      if (c == 0xFF) {
        if (pos_ + 1 >= size_ || data_[pos_ + 1] != 0) return false;  // a marker
        pos_ += 2;
      } else {
        ++pos_;
      }
      cur_ = c;
      count_ = 8;
    }
    --count_;
    b = (cur_ >> count_) & 1;
    return true;
  }
  bool bits(int n, int& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
      int b;
      if (!bit(b)) return false;
      v = (v << 1) | b;
    }
    return true;
  }
  bool decode(const HuffTable& t, int& sym) {
    int32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
      int b;
      if (!bit(b)) return false;
      code = (code << 1) | b;
      if (code <= t.maxcode[l]) {
        sym = t.symbols[t.valoffset[l] + code];
        return true;
      }
    }
    return false;  // no code of 16 bits or fewer
  }
  // Drops the rest of the byte and expects RSTn (after any fill bytes).
  bool restart(int n) {
    count_ = 0;
    while (pos_ < size_ && data_[pos_] == 0xFF && pos_ + 1 < size_ && data_[pos_ + 1] == 0xFF) ++pos_;
    if (pos_ + 1 >= size_ || data_[pos_] != 0xFF || data_[pos_ + 1] != 0xD0 + n) return false;
    pos_ += 2;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_;
  uint8_t cur_ = 0;
  int count_ = 0;
};

// From pos, the offset of the next marker that ends entropy-coded data (an
// 0xFF not followed by 0x00, a restart marker or another 0xFF); size if none.
size_t NextMarker(const uint8_t* data, size_t size, size_t pos) {
  while (pos < size) {
    const void* ff = memchr(data + pos, 0xFF, size - pos);
    if (!ff) return size;
    pos = size_t(static_cast<const uint8_t*>(ff) - data);
    if (pos + 1 >= size) return size;
    const uint8_t m = data[pos + 1];
    if (m == 0x00 || (m >= 0xD0 && m <= 0xD7) || m == 0xFF) {
      pos += (m == 0xFF) ? 1 : 2;
      continue;
    }
    return pos;
  }
  return size;
}

// The 1 x 1 inverse DCT: the block's mean, libjpeg's rounding and its
// range-limit table (values wrap at 10 bits before the clamp).
inline uint8_t DcSample(int16_t coef, int quant) {
  int v = int(coef) * quant;
  v = int(((long long)v + 4) >> 3);
  v &= 1023;
  if (v >= 512) v -= 1024;
  v += 128;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// libjpeg's 2 x 2 inverse DCT (13 fractional bits, 2 more in the first pass).
// Its JLONG is 32 bits on Windows and 64 elsewhere: a block whose sums pass 32
// bits is refused (false) so that both agree; no real picture comes near.
bool Idct2x2(const AcBlock& b, int16_t dc, const int* q, const int8_t* slot, uint8_t out[4]) {
  bool ok = true;
  auto chk = [&ok](int64_t v) {
    if (v > INT32_MAX || v < INT32_MIN) ok = false;
    return v;
  };
  auto odd = [&](int64_t c1, int64_t c3, int64_t c5, int64_t c7) {
    int64_t t = chk(c7 * -5906);
    t = chk(t + chk(c5 * 6967));
    t = chk(t + chk(c3 * -10426));
    return chk(t + chk(c1 * 29692));
  };
  auto descale = [](int64_t x, int n) { return (x + (int64_t(1) << (n - 1))) >> n; };
  int64_t ws[2][8] = {};
  for (int col : {0, 1, 3, 5, 7}) {
    int64_t z[8] = {};
    for (int row : {0, 1, 3, 5, 7}) {
      const int natural = row * 8 + col;
      const int v = natural == 0 ? dc : b.v[slot[natural]];
      z[row] = int64_t(v) * q[natural];  // 16 by 15 bits: fits
    }
    const int64_t even = chk(z[0] * (int64_t(1) << 15));
    const int64_t o = odd(z[1], z[3], z[5], z[7]);
    ws[0][col] = chk(descale(chk(even + o), 13));
    ws[1][col] = chk(descale(chk(even - o), 13));
  }
  for (int r = 0; r < 2; ++r) {
    const int64_t even = chk(ws[r][0] * (int64_t(1) << 15));
    const int64_t o = odd(ws[r][1], ws[r][3], ws[r][5], ws[r][7]);
    for (int i = 0; i < 2; ++i) {
      int v = int(descale(chk(i ? even - o : even + o), 20) & 1023);
      if (v >= 512) v -= 1024;
      v += 128;
      out[r * 2 + i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return ok;
}

struct State {
  int width = 0, height = 0;
  int ncomp = 0;
  int maxh = 1, maxv = 1;
  Component comp[kMaxComponents];
  HuffTable dcTables[4];
  HuffTable acTables[4];
  int8_t slot[64] = {};
  int quant[4][64] = {};
  bool quantDefined[4] = {};
  int restartInterval = 0;
  bool sawFrame = false;
  bool sawJfif = false;
  bool sawAdobe = false;
  int adobeTransform = 0;
};

const char* ReadFrame(State& s, ByteReader& seg, uint64_t maxPixels) {
  uint8_t precision, n;
  uint16_t h, w;
  if (!seg.u8(precision) || !seg.u16be(h) || !seg.u16be(w) || !seg.u8(n)) return "frame header truncated";
  if (precision != 8) return "not 8-bit precision";
  if (w == 0 || h == 0) return "zero width or height (DNL not taken)";
  if (uint64_t(w) * h > maxPixels) return "picture larger than the cap";
  if (n != 1 && n != 3) return "neither grey nor three components";
  s.width = w;
  s.height = h;
  s.ncomp = n;
  for (int i = 0; i < n; ++i) {
    uint8_t id, hv, tq;
    if (!seg.u8(id) || !seg.u8(hv) || !seg.u8(tq)) return "frame header truncated";
    Component& c = s.comp[i];
    c.id = id;
    c.h = hv >> 4;
    c.v = hv & 15;
    c.tq = tq;
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return "bad sampling factor";
    if (tq > 3) return "bad quantisation table number";
    for (int j = 0; j < i; ++j)
      if (s.comp[j].id == id) return "two components with one id";
    s.maxh = std::max(s.maxh, c.h);
    s.maxv = std::max(s.maxv, c.v);
  }
  for (int i = 0; i < n; ++i) {
    Component& c = s.comp[i];
    if (s.maxh % c.h || s.maxv % c.v) return "fractional sampling ratio";
    // libjpeg scales a component by the IDCT rather than replicating it
    // where it is subsampled by two in both directions.
    while (c.ssize < 8 && s.maxh % (c.h * c.ssize * 2) == 0 && s.maxv % (c.v * c.ssize * 2) == 0) c.ssize *= 2;
    if (c.ssize > 2) return "component subsampled by four both ways";
    c.hexp = s.maxh / (c.h * c.ssize);
    c.vexp = s.maxv / (c.v * c.ssize);
    c.blocksW = int((uint64_t(w) * c.h + 8 * s.maxh - 1) / (8 * s.maxh));
    c.blocksH = int((uint64_t(h) * c.v + 8 * s.maxv - 1) / (8 * s.maxv));
    c.dc.assign(size_t(c.blocksW) * size_t(c.blocksH), 0);
    if (c.ssize == 2) c.ac.assign(size_t(c.blocksW) * size_t(c.blocksH), AcBlock());
  }
  s.sawFrame = true;
  return nullptr;
}

const char* ReadHuffman(State& s, ByteReader& seg) {
  while (seg.remaining() > 0) {
    uint8_t tc;
    if (!seg.u8(tc)) return "Huffman table truncated";
    const int cls = tc >> 4, id = tc & 15;
    if (cls > 1 || id > 3) return "bad Huffman table number";
    HuffTable t;
    const uint8_t* counts = seg.take(16);
    if (!counts) return "Huffman table truncated";
    int total = 0;
    for (int l = 1; l <= 16; ++l) total += t.counts[l] = counts[l - 1];
    if (total > 256) return "Huffman table too long";
    const uint8_t* syms = seg.take(uint64_t(total));
    if (!syms) return "Huffman table truncated";
    memcpy(t.symbols, syms, size_t(total));
    t.nsymbols = total;
    if (!BuildHuff(t)) return "Huffman code lengths overflow";
    t.defined = true;
    (cls ? s.acTables : s.dcTables)[id] = t;
  }
  return nullptr;
}

const char* ReadQuant(State& s, ByteReader& seg) {
  while (seg.remaining() > 0) {
    uint8_t pq;
    if (!seg.u8(pq)) return "quantisation table truncated";
    const int prec = pq >> 4, id = pq & 15;
    if (id > 3 || prec > 1) return "bad quantisation table";
    const uint8_t* q = seg.take(prec ? 128 : 64);
    if (!q) return "quantisation table truncated";
    for (int k = 0; k < 64; ++k) {
      const int v = prec ? LoadU16be(q + 2 * k) : q[k];
      // libjpeg keeps dequantisers as 16-bit signed numbers.
      if (v > 32767) return "quantiser beyond 16-bit signed";
      s.quant[id][kNatural[k]] = v;
    }
    s.quantDefined[id] = true;
  }
  return nullptr;
}

// One DC scan (first or refining) from pos; leaves pos after its data.
const char* DecodeDcScan(State& s, const uint8_t* data, size_t size, size_t& pos, Component* const* sc, const int* td,
                         int ns, int ah, int al) {
  const bool first = ah == 0;
  for (int i = 0; i < ns; ++i) {
    Component& c = *sc[i];
    if (first) {
      if (c.dcStarted) return "DC scanned twice";
      if (!s.dcTables[td[i]].defined) return "missing DC Huffman table";
      const HuffTable& t = s.dcTables[td[i]];
      for (int k = 0; k < t.nsymbols; ++k)
        if (t.symbols[k] > 15) return "DC Huffman symbol above 15";
    } else if (!c.dcStarted || c.dcAl != ah) {
      return "DC refinement out of order";
    }
  }
  BitReader br(data, size, pos);
  int pred[kMaxComponents] = {};
  int blocksInMcu = 0;
  for (int i = 0; i < ns; ++i) blocksInMcu += sc[i]->h * sc[i]->v;
  uint64_t mcusW, mcusH;
  if (ns > 1) {
    if (blocksInMcu > 10) return "too many blocks in an MCU";
    mcusW = (uint64_t(s.width) + 8 * s.maxh - 1) / (8 * s.maxh);
    mcusH = (uint64_t(s.height) + 8 * s.maxv - 1) / (8 * s.maxv);
  } else {
    mcusW = uint64_t(sc[0]->blocksW);
    mcusH = uint64_t(sc[0]->blocksH);
  }
  const uint64_t total = mcusW * mcusH;
  int nextRestart = 0;
  for (uint64_t m = 0; m < total; ++m) {
    if (s.restartInterval && m > 0 && m % uint64_t(s.restartInterval) == 0) {
      if (!br.restart(nextRestart)) return "restart marker missing or out of order";
      nextRestart = (nextRestart + 1) & 7;
      for (int& p : pred) p = 0;
    }
    const uint64_t mx = m % mcusW, my = m / mcusW;
    for (int i = 0; i < ns; ++i) {
      Component& c = *sc[i];
      const int bh = ns > 1 ? c.h : 1, bv = ns > 1 ? c.v : 1;
      for (int by = 0; by < bv; ++by)
        for (int bx = 0; bx < bh; ++bx) {
          const uint64_t x = mx * uint64_t(bh) + uint64_t(bx), y = my * uint64_t(bv) + uint64_t(by);
          int16_t scratch = 0;
          int16_t& coef = (x < uint64_t(c.blocksW) && y < uint64_t(c.blocksH))
                              ? c.dc[size_t(y) * size_t(c.blocksW) + size_t(x)]
                              : scratch;
          if (first) {
            int t;
            if (!br.decode(s.dcTables[td[i]], t)) return "DC data damaged or cut short";
            int diff = 0;
            if (t) {
              int r;
              if (!br.bits(t, r)) return "DC data damaged or cut short";
              diff = r < (1 << (t - 1)) ? r - (1 << t) + 1 : r;
            }
            int& p = pred[i];
            if ((p >= 0 && diff > INT_MAX - p) || (p < 0 && diff < INT_MIN - p)) return "DC value overflows";
            p += diff;
            coef = int16_t(uint16_t(unsigned(p) << al));
          } else {
            int b;
            if (!br.bit(b)) return "DC refinement damaged or cut short";
            if (b) coef = int16_t(uint16_t(coef) | uint16_t(1u << al));
          }
        }
    }
  }
  for (int i = 0; i < ns; ++i) {
    sc[i]->dcStarted = true;
    sc[i]->dcAl = al;
  }
  pos = NextMarker(data, size, br.pos());
  return nullptr;
}

// Sets coefficient natural position pos of block b to v.
inline void SetCoef(const State& s, AcBlock& b, int pos, int16_t v) {
  const uint64_t bit = uint64_t(1) << pos;
  b.nonzero = v ? (b.nonzero | bit) : (b.nonzero & ~bit);
  const int k = s.slot[pos];
  if (k > 0) b.v[k] = v;
}

// One AC scan of a component that is kept whole (ssize 2), first or refining,
// decoded as libjpeg decodes it.
const char* DecodeAcScan(State& s, const uint8_t* data, size_t size, size_t& pos, Component& c, int ta, int ss, int se,
                         int ah, int al) {
  if (!s.acTables[ta].defined) return "missing AC Huffman table";
  const HuffTable& t = s.acTables[ta];
  BitReader br(data, size, pos);
  const uint64_t total = uint64_t(c.blocksW) * uint64_t(c.blocksH);
  unsigned eobrun = 0;
  int nextRestart = 0;
  const int p1 = 1 << al, m1 = -1 * (1 << al);
  for (uint64_t m = 0; m < total; ++m) {
    if (s.restartInterval && m > 0 && m % uint64_t(s.restartInterval) == 0) {
      if (!br.restart(nextRestart)) return "restart marker missing or out of order";
      nextRestart = (nextRestart + 1) & 7;
      eobrun = 0;
    }
    AcBlock& b = c.ac[size_t(m)];
    if (ah == 0) {
      if (eobrun > 0) {
        --eobrun;
        continue;
      }
      for (int k = ss; k <= se; ++k) {
        int sym;
        if (!br.decode(t, sym)) return "AC data damaged or cut short";
        int r = sym >> 4, n = sym & 15;
        if (n) {
          k += r;
          int bits;
          if (!br.bits(n, bits)) return "AC data damaged or cut short";
          const int v = bits < (1 << (n - 1)) ? bits - (1 << n) + 1 : bits;
          SetCoef(s, b, kNatural[k], int16_t(uint16_t(unsigned(v) << al)));
        } else if (r == 15) {
          k += 15;
        } else {
          eobrun = 1u << r;
          if (r) {
            int bits;
            if (!br.bits(r, bits)) return "AC data damaged or cut short";
            eobrun += unsigned(bits);
          }
          --eobrun;
          break;
        }
      }
      continue;
    }
    // Refinement: a correction bit for each coefficient already nonzero.
    auto correct = [&](int natural) -> bool {
      int bit;
      if (!br.bit(bit)) return false;
      const int k = s.slot[natural];
      if (bit && k > 0 && (b.v[k] & p1) == 0) b.v[k] = int16_t(b.v[k] >= 0 ? b.v[k] + p1 : b.v[k] + m1);
      return true;
    };
    int k = ss;
    if (eobrun == 0) {
      for (; k <= se; ++k) {
        int sym;
        if (!br.decode(t, sym)) return "AC refinement damaged or cut short";
        int r = sym >> 4, n = sym & 15, v = 0;
        if (n) {
          if (n != 1) return "AC refinement of more than one bit";
          int sign;
          if (!br.bit(sign)) return "AC refinement damaged or cut short";
          v = sign ? p1 : m1;
        } else if (r != 15) {
          eobrun = 1u << r;
          if (r) {
            int bits;
            if (!br.bits(r, bits)) return "AC refinement damaged or cut short";
            eobrun += unsigned(bits);
          }
          break;
        }
        do {
          const int natural = kNatural[k];
          if (b.nonzero >> natural & 1) {
            if (!correct(natural)) return "AC refinement damaged or cut short";
          } else if (--r < 0) {
            break;
          }
          ++k;
        } while (k <= se);
        if (v) SetCoef(s, b, kNatural[k], int16_t(v));
      }
    }
    if (eobrun > 0) {
      for (; k <= se; ++k) {
        const int natural = kNatural[k];
        if ((b.nonzero >> natural & 1) && !correct(natural)) return "AC refinement damaged or cut short";
      }
      --eobrun;
    }
  }
  pos = NextMarker(data, size, br.pos());
  return nullptr;
}

const char* ReadScan(State& s, ByteReader& seg, const uint8_t* data, size_t size, size_t& pos) {
  if (!s.sawFrame) return "scan before the frame header";
  uint8_t ns;
  if (!seg.u8(ns)) return "scan header truncated";
  if (ns < 1 || ns > s.ncomp) return "bad component count in scan";
  Component* sc[kMaxComponents] = {};
  int td[kMaxComponents] = {};
  uint8_t t0 = 0;
  for (int i = 0; i < ns; ++i) {
    uint8_t id, t;
    if (!seg.u8(id) || !seg.u8(t)) return "scan header truncated";
    for (int k = 0; k < s.ncomp; ++k)
      if (s.comp[k].id == id) sc[i] = &s.comp[k];
    if (!sc[i]) return "scan names an unknown component";
    for (int j = 0; j < i; ++j)
      if (sc[j] == sc[i]) return "component twice in a scan";
    td[i] = t >> 4;
    if (i == 0) t0 = t;
    if (td[i] > 3 || (t & 15) > 3) return "bad Huffman table number";
  }
  uint8_t ss, se, a;
  if (!seg.u8(ss) || !seg.u8(se) || !seg.u8(a) || seg.remaining() != 0) return "scan header length wrong";
  const int ah = a >> 4, al = a & 15;
  if (ss == 0 ? se != 0 : (ss > se || se > 63 || ns != 1)) return "bad spectral selection";
  if ((ah != 0 && al != ah - 1) || al > 13) return "bad successive approximation";
  // Dequantisers are fixed at a component's first scan.
  for (int i = 0; i < ns; ++i) {
    Component& c = *sc[i];
    for (int k = ss; k <= se && k <= 9; ++k) c.coefBits[k] = al;
    if (!c.quantLatched) {
      if (!s.quantDefined[c.tq]) return "missing quantisation table";
      memcpy(c.quant, s.quant[c.tq], sizeof c.quant);
      c.quantLatched = true;
    }
  }
  if (ss != 0) {
    if (sc[0]->ssize == 2) return DecodeAcScan(s, data, size, pos, *sc[0], t0 & 15, ss, se, ah, al);
    pos = NextMarker(data, size, pos);  // AC bands of pixels made from the DC: stepped over
    return nullptr;
  }
  return DecodeDcScan(s, data, size, pos, sc, td, ns, ah, al);
}

const char* Assemble(State& s, JpegDcPicture& out) {
  for (int i = 0; i < s.ncomp; ++i) {
    if (!s.comp[i].dcStarted) return "a component has no DC scan";
    // With low AC coefficients missing or coarse, libjpeg estimates them from
    // the neighbouring blocks and, where a component has none, smooths its DC.
    for (int k = 1; k <= 9; ++k)
      if (s.comp[i].coefBits[k] != 0) return "low AC coefficients incomplete";
  }
  if (s.ncomp == 3) {
    bool ycc;
    if (s.sawJfif) ycc = true;
    else if (s.sawAdobe) ycc = s.adobeTransform != 0;
    else ycc = !(s.comp[0].id == 'R' && s.comp[1].id == 'G' && s.comp[2].id == 'B');
    if (!ycc) return "RGB colour";
  }
  out.width = (s.width + 7) / 8;
  out.height = (s.height + 7) / 8;
  out.channels = s.ncomp;
  out.imageWidth = s.width;
  out.imageHeight = s.height;
  out.pixels.assign(size_t(out.width) * size_t(out.height) * size_t(out.channels), 0);
  // YCbCr to RGB as libjpeg's tables: 16 fractional bits, rounded.
  constexpr int kScale = 16;
  constexpr long kHalf = 1l << (kScale - 1);
  auto fix = [](double x) { return long(x * (1l << kScale) + 0.5); };
  int crr[256], cbb[256];
  long crg[256], cbg[256];
  for (int i = 0; i < 256; ++i) {
    const long x = i - 128;
    crr[i] = int((fix(1.40200) * x + kHalf) >> kScale);
    cbb[i] = int((fix(1.77200) * x + kHalf) >> kScale);
    crg[i] = -fix(0.71414) * x;
    cbg[i] = -fix(0.34414) * x + kHalf;
  }
  auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  // Each component's samples at 1/8 of its own size (or 2/8 for ssize 2).
  std::vector<uint8_t> planes[kMaxComponents];
  size_t planeW[kMaxComponents];
  for (int i = 0; i < s.ncomp; ++i) {
    const Component& c = s.comp[i];
    planeW[i] = size_t(c.blocksW) * size_t(c.ssize);
    planes[i].resize(planeW[i] * size_t(c.blocksH) * size_t(c.ssize));
    for (size_t by = 0; by < size_t(c.blocksH); ++by)
      for (size_t bx = 0; bx < size_t(c.blocksW); ++bx) {
        const size_t b = by * size_t(c.blocksW) + bx;
        if (c.ssize == 1) {
          planes[i][b] = DcSample(c.dc[b], c.quant[0]);
          continue;
        }
        uint8_t px[4];
        if (!Idct2x2(c.ac[b], c.dc[b], c.quant, s.slot, px)) return "coefficients beyond 32-bit sums";
        uint8_t* d = &planes[i][2 * by * planeW[i] + 2 * bx];
        d[0] = px[0], d[1] = px[1], d[planeW[i]] = px[2], d[planeW[i] + 1] = px[3];
      }
  }
  uint8_t* o = out.pixels.data();
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      uint8_t sample[kMaxComponents];
      for (int i = 0; i < s.ncomp; ++i) {
        const Component& c = s.comp[i];
        sample[i] = planes[i][size_t(y / c.vexp) * planeW[i] + size_t(x / c.hexp)];
      }
      if (s.ncomp == 1) {
        *o++ = sample[0];
      } else {
        const int yy = sample[0], cb = sample[1], cr = sample[2];
        *o++ = clamp(yy + cbb[cb]);
        *o++ = clamp(yy + int((cbg[cb] + crg[cr]) >> kScale));
        *o++ = clamp(yy + crr[cr]);
      }
    }
  return nullptr;
}

const char* Decode(const uint8_t* data, size_t size, JpegDcPicture& out, uint64_t maxPixels) {
  ByteReader r(data, size);
  uint16_t soi;
  if (!r.u16be(soi) || soi != 0xFFD8) return "not a JPEG file";
  State s;
  for (int k = 0; k < 64; ++k) s.slot[k] = SlotOf(k);
  for (;;) {
    // The next marker: fill bytes 0xFF may precede it.
    uint8_t b;
    if (!r.u8(b)) return "no end-of-image marker";
    if (b != 0xFF) return "bytes between markers";
    uint8_t m;
    do {
      if (!r.u8(m)) return "no end-of-image marker";
    } while (m == 0xFF);
    if (m == 0xD9) break;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8) || m == 0x00) return "stray marker";
    uint16_t len;
    if (!r.u16be(len) || len < 2) return "marker segment length wrong";
    const uint8_t* body = r.take(len - 2u);
    if (!body) return "marker segment truncated";
    ByteReader seg(body, len - 2u);
    const char* why = nullptr;
    switch (m) {
      case 0xC2:
        if (s.sawFrame) return "two frame headers";
        why = ReadFrame(s, seg, maxPixels);
        break;
      case 0xC0: case 0xC1: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
        return "not progressive";
      case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF: case 0xCC:
        return "arithmetic coding";
      case 0xC4:
        why = ReadHuffman(s, seg);
        break;
      case 0xDB:
        why = ReadQuant(s, seg);
        break;
      case 0xDD: {
        uint16_t ri;
        if (!seg.u16be(ri) || seg.remaining() != 0) return "restart interval length wrong";
        s.restartInterval = ri;
        break;
      }
      case 0xDC:
        return "DNL marker";
      case 0xE0:
        if (len - 2 >= 14 && memcmp(body, "JFIF\0", 5) == 0) s.sawJfif = true;
        break;
      case 0xEE:
        if (len - 2 >= 12 && memcmp(body, "Adobe", 5) == 0) {
          s.sawAdobe = true;
          s.adobeTransform = body[11];
        }
        break;
      case 0xDA: {
        size_t pos = r.pos();
        why = ReadScan(s, seg, data, size, pos);
        if (!why && !r.seek(pos)) why = "scan data past the end";
        break;
      }
      default:
        break;  // application data and comments
    }
    if (why) return why;
  }
  if (!s.sawFrame) return "no frame header";
  return Assemble(s, out);
}

}  // namespace

const char* DecodeJpegDc(const uint8_t* data, size_t size, JpegDcPicture& out, uint64_t maxPixels) {
  try {
    return Decode(data, size, out, maxPixels);
  } catch (...) {  // allocation: nothing else throws
    return "out of memory";
  }
}

}  // namespace imgcodecs
