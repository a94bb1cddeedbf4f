// Decode tables for canonical Huffman codes as deflate packs them (first
// code bit in the lowest bit): a root table indexed by the next rootBits
// bits of the stream, with sub-tables for the longer codes.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace imgcodecs {
namespace huffman {

// A table entry:
//   bits 0-7   bits to consume: code length plus extra bits (for a link:
//              the sub-table's index bits); never above 28
//   bits 8-11  code length (the extra bits follow it in the stream)
//   bits 12-15 flags below
//   bits 16-31 value: literal byte, base length or distance, symbol, or the
//              sub-table's offset in the table
constexpr uint32_t kLiteral = 1u << 12;
constexpr uint32_t kEnd = 1u << 13;
constexpr uint32_t kLink = 1u << 14;
constexpr uint32_t kInvalid = 1u << 15;
// With kLiteral: two literals, the first in bits 16-23 and the second in bits
// 24-31; bits 0-7 count both codes, bits 8-11 the first one's alone.
constexpr uint32_t kSecondLiteral = kEnd;

// What a symbol decodes to, before its code length is known: value << 16,
// flags, and the number of extra bits in bits 0-7.
constexpr uint32_t Symbol(uint32_t value, uint32_t flags, uint32_t extraBits) {
  return (value << 16) | flags | extraBits;
}

// (& 63: a 64-bit shift by it needs no further masking on common machines)
inline unsigned EntryBits(uint32_t e) { return e & 63; }
// Stores the one or two literals of a root entry (both bytes always: the
// output has room) and returns the output moved on by their count.
inline uint8_t* PutLiterals(uint8_t* op, uint32_t e) {
  op[0] = uint8_t(e >> 16);
  op[1] = uint8_t(e >> 24);
  return op + 1 + ((e & kSecondLiteral) != 0);
}
inline unsigned EntryCodeLength(uint32_t e) { return (e >> 8) & 0xf; }
inline uint32_t EntryValue(uint32_t e) { return e >> 16; }

constexpr unsigned kMaxCodeLength = 15;

// Fills table (capacity entries) for the code lengths lens[0..n) (0: symbol
// unused) with symbols[s] describing symbol s. False for an over-subscribed
// set, and for an incomplete one unless allowIncomplete and the set is empty
// or a single one-bit code; the unused codes of such a set decode as
// kInvalid entries of one bit. False too if the sub-tables would not fit.
bool Build(uint32_t* table, size_t capacity, unsigned rootBits, const uint8_t* lens, unsigned n,
           const uint32_t* symbols, bool allowIncomplete);

// Turns each root entry of a literal whose code leaves room in the root bits
// for a second literal's whole code into an entry for both.
void PairLiterals(uint32_t* table, unsigned rootBits);

}  // namespace huffman
}  // namespace imgcodecs
