// DES with the VNC key-bit order, over one process-wide key schedule.

#include "plugins-teskor/pmf/librfb/d3des.h"

#include <pmf/cxx/lock.h>

#include <cstdint>

namespace {

// Tables of FIPS 46-3, 1-based bit positions counted from the most significant bit.
constexpr std::uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
// The 48 picks from 32 bits take some bits twice, which widens a half block to the subkey's size.
constexpr std::uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr std::uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                           26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                           3,  9, 19, 13, 30, 6,  22, 11, 4,  25};
// Permuted choices 1 and 2 and the cumulative rotations of the key schedule.
constexpr std::uint8_t pc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                  10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                  63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                  14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::uint8_t pc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                  26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                  51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Being cumulative, each entry rotates the original halves, not the previous round's result.
constexpr std::uint8_t totrot[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
// Where each bit of a key byte is read from: bit j of the standard's order from the bit of
// value 2^j.
constexpr std::uint8_t bytebit[8] = {1, 2, 4, 8, 16, 32, 64, 128};

constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bits |table| picks from the |in_bits|-bit value |in|, most significant first.
std::uint64_t permute(std::uint64_t in, const std::uint8_t *table, int n, int in_bits) {
  // Position 1 is the top bit of |in|, so position p is reached by a shift of in_bits - p: with 64
  // bits, position 58 is the bit shifted down by 6.
  std::uint64_t out = 0;
  for (int i = 0; i < n; ++i)
    out = (out << 1) | ((in >> (in_bits - table[i])) & 1);
  return out;
}

// The combined S-box and P-permutation tables: the 32-bit output of box |b| for each 6-bit
// input, made once from the tables above.
struct SpTables {
  std::uint32_t sp[8][64];
  // Each box's four bits are placed at their spot in the 32-bit word and permuted here, so a round
  // needs just eight lookups joined by OR.
  constexpr SpTables() : sp() {
    for (int b = 0; b < 8; ++b) {
      for (int v = 0; v < 64; ++v) {
        // The outer two bits of the input choose the row, the middle four the column: 45 (101101)
        // gives row 3, column 6, entry 54.
        const int row = ((v >> 4) & 2) | (v & 1);
        const int col = (v >> 1) & 15;
        const std::uint32_t s = std::uint32_t(kSBoxes[b][row * 16 + col]) << (28 - 4 * b);
        std::uint32_t p = 0;
        for (int i = 0; i < 32; ++i)
          p = (p << 1) | ((s >> (32 - kPermutation[i])) & 1);
        sp[b][v] = p;
      }
    }
  }
};
// Built at compile time, so des needs no set-up call for it.
constexpr SpTables kSp;

// The key schedule: for each round, the 48-bit subkey as two words of 24 bits.
unsigned long KnL[32] = {};
// No function below that touches KnL takes this itself; callers hold it around deskey and des, and
// around cpkey and usekey too when other threads may use the table.
pmf::StaticMutex des_lock;

}  // namespace

// Returns with the lock held, so each call must be paired with pmf_des_unlock on the same thread,
// on error paths as well.
void pmf_des_lock(void) PMF_NO_THREAD_SAFETY_ANALYSIS {
  des_lock.lock();
}

void pmf_des_unlock(void) PMF_NO_THREAD_SAFETY_ANALYSIS {
  des_lock.unlock();
}

void deskey(const unsigned char key[8], int edf) {
  // The 64 key bits in the standard's order, each byte read through bytebit.
  std::uint64_t k = 0;
  // The lowest bit of each byte goes in first, so a key byte 0x01 enters as 10000000.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      k = (k << 1) | ((key[i] & bytebit[j]) ? 1 : 0);
  // pc1 has no entry that is a multiple of 8, so the last bit read from each byte, its top bit,
  // drops out and 56 remain.
  const std::uint64_t cd = permute(k, pc1, 56, 64);
  std::uint32_t c = std::uint32_t(cd >> 28) & 0x0FFFFFFF;
  std::uint32_t d = std::uint32_t(cd) & 0x0FFFFFFF;
  for (int round = 0; round < 16; ++round) {
    const int r = totrot[round];
    // A rotation within 28 bits; the mask cuts off what the left shift pushes above them.
    const std::uint32_t cr = ((c << r) | (c >> (28 - r))) & 0x0FFFFFFF;
    const std::uint32_t dr = ((d << r) | (d >> (28 - r))) & 0x0FFFFFFF;
    const std::uint64_t subkey = permute((std::uint64_t(cr) << 28) | dr, pc2, 48, 56);
    // For decryption the subkeys are stored backwards, round 0 in slot 15, so des walks the slots
    // upwards in both directions.
    const int slot = edf == DE1 ? 15 - round : round;
    KnL[2 * slot] = (unsigned long)((subkey >> 24) & 0xFFFFFF);
    KnL[2 * slot + 1] = (unsigned long)(subkey & 0xFFFFFF);
  }
}

void des(const unsigned char from[8], unsigned char to[8]) {
  std::uint64_t block = 0;
  // The whole block is read before |to| is written, which is what lets both point to the same
  // bytes.
  for (int i = 0; i < 8; ++i)
    block = (block << 8) | from[i];
  block = permute(block, kInitialPermutation, 64, 64);
  std::uint32_t left = std::uint32_t(block >> 32), right = std::uint32_t(block);
  for (int round = 0; round < 16; ++round) {
    const std::uint64_t subkey = (std::uint64_t(KnL[2 * round]) << 24) | KnL[2 * round + 1];
    const std::uint64_t x = permute(right, kExpansion, 48, 32) ^ subkey;
    std::uint32_t f = 0;
    // Box 0 takes the top six of the 48 bits (shift 42), box 7 the lowest six (shift 0). OR
    // suffices because the boxes' output bits never overlap.
    for (int b = 0; b < 8; ++b)
      f |= kSp.sp[b][(x >> (42 - 6 * b)) & 0x3F];
    const std::uint32_t next = left ^ f;
    left = right;
    right = next;
  }
  // The halves swap once more, then the final permutation (the inverse of the initial).
  const std::uint64_t preoutput = (std::uint64_t(right) << 32) | left;
  std::uint64_t out = 0;
  // Runs the initial table backwards: bit i goes to the position the table names, so i = 0 lands
  // at position 58, a shift of 6.
  for (int i = 0; i < 64; ++i)
    if ((preoutput >> (63 - i)) & 1)
      out |= std::uint64_t(1) << (64 - kInitialPermutation[i]);
  for (int i = 7; i >= 0; --i) {
    to[i] = (unsigned char)(out & 0xFF);
    out >>= 8;
  }
}

// With usekey this lets a caller keep a finished schedule and bring it back later without running
// deskey again; the slot order, and with it the direction, is kept too.
void cpkey(unsigned long into[32]) {
  for (int i = 0; i < 32; ++i)
    into[i] = KnL[i];
}

void usekey(const unsigned long from[32]) {
  for (int i = 0; i < 32; ++i)
    KnL[i] = from[i];
}
