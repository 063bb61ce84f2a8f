// Table-driven operations of the GPU: linear seeds, quadratic interpolation and the lookup tables of the
// logarithm, exponential and sine reductions.
#include "cfold_table.h"

#include "cfold_convert.h"
#include "cfold_core.h"
#include "cfold_quad_eval.h"
#include "cfold_scale.h"
#include "cfold_value.h"

namespace cfold {
namespace {

// A denormal fraction (non-zero) with its leading one moved to bit 23 and then dropped.
inline uint32_t alignDenormal(uint32_t f) { return (f << (clz32(f) - 8)) & 0x7fffff; }

// Linear seed entries: base, and the slopes of the half-intervals below (odd) and above (even) the node.
const uint32_t kRcpSeed[17] = {0x0003e600, 0xf0eb71d3, 0xe393199e, 0xd792c574, 0xccca7d50, 0xc30a4532,
                               0xba321114, 0xb211e100, 0xaaa9bcea, 0xa3d198d8, 0x9d9180c4, 0x97b160b8,
                               0x924948aa, 0x8d41349e, 0x88891c94, 0x8421088c, 0x80000084};
// The 64 half-intervals share 33 nodes. Half-intervals 0 to 31 belong to one exponent parity and
// 32 to 63 to the other, so node 16 ends the first run and starts the second.
const uint32_t kRsqSeed[33] = {0x0001f400, 0xf859c8f0, 0xf159a4dc, 0xeaf188c8, 0xe4f968ba, 0xdf7950ac, 0xda5138a2,
                               0xd5812098, 0xd109148c, 0xccd10484, 0xc8d0f07e, 0xc510e878, 0xc180d870, 0xbe28d06a,
                               0xbaf8c864, 0xb7e8bc60, 0xb509645a, 0xafa144a8, 0xaaa9289c, 0xa621148e, 0xa1e8fc84,
                               0x9e00ec7c, 0x9a60dc72, 0x96f8cc6c, 0x93d0c464, 0x90d0b85e, 0x8e00ac58, 0x8b58a454,
                               0x88d89c4e, 0x8678944a, 0x84308848, 0x82108844, 0x80000040};
const uint32_t kCbrtSeed[17] = {0x00029f5d, 0xfae26b41, 0xf6263d29, 0xf1c21714, 0xeda5f302, 0xe9d1d4f2,
                                0xe639b8e3, 0xe2d5a0d6, 0xdfa188ca, 0xdc9d74bf, 0xd9c162b5, 0xd70950ac,
                                0xd47140a4, 0xd1f9329c, 0xcf9d2495, 0xcd59188f, 0xcb310c89};
// Indexed by the biased exponent modulo 3. Together with the cube-root seed and the exponent
// helper it gives 1/cbrt(x): for x = 8 the seed 2.0, a scale just under 1 and the exponent -2 make
// about 0.5.
const uint32_t kCbrtScale[3] = {0x3fa14518, 0x3f7ffffc, 0x3f4b2ff5};

// The published rows of the hardware and this project's fitted rows, from gen/cfold_table_gen.cpp.
#include "cfold_table_gen.inc"
// One table serves several functions, each with a fixed range of rows: 0-63 reciprocal, 64-127
// reciprocal square root, 128-191 exponential, 192-255 square root, 256-303 cube root in three
// groups of 16, and 304-319 for cfold_flogd_f32. Moving rows means changing the offsets in all of
// these callers.
const QuadRow kQuadTable[320] = {CFOLD_QUAD_TABLE_ROWS};
const uint32_t kFourOverPiWindows[32] = {CFOLD_FOUR_OVER_PI_WINDOWS};

// The linear interpolation between two seed nodes. The node's slopes: the half-interval below a node
// (bit 18 set) starts from base + oddScale x s_odd and falls by s_odd; the one above falls from base by s_even.
uint32_t seedInterpolate(const uint32_t *table, uint32_t index, uint32_t m, uint32_t oddScale, int fracShift,
                         uint32_t fracMask) {
  // An entry packs a signed 14-bit offset from 0x4000 above two 9-bit slopes, so the arithmetic
  // right shift is needed to keep the sign of the offset.
  uint32_t w = table[index];
  uint32_t base = uint32_t(0x4000 + (int32_t(w) >> 18));
  uint32_t sOdd = w & 0x1ff, sEven = (w >> 9) & 0x1ff;
  uint32_t d = base, e = sEven;
  // The masked fraction still contains bit 18, so in the odd half it starts at half its range.
  // oddScale must therefore equal (fracMask + 1) / 4096, which makes the line reach exactly base
  // at the node: 2 for the mask 0x1fff and 1 for 0xfff.
  if (m & (1u << 18)) {
    d = base + oddScale * sOdd;
    e = sOdd;
  }
  // The result is fixed point with 1.0 at bit 25. A table base of 0x4000 with a zero fraction
  // gives 0x4000000, which stands for 2.0.
  return d * 4096 - e * ((m >> fracShift) & fracMask);
}

// The left shift drops bit 25 and above, and the two lowest bits are truncated. Bit 26 is set only
// for the end value 2.0, whose fraction is zero, so it selects the exponent of 2.0 instead of 1.0.
inline uint32_t seedResult(uint32_t f) { return ((f << 7) >> 9) + ((f >> 26) & 1 ? 0x40000000u : kF32One); }

// The modulo keeps a row number supplied from outside, as through cfold_quad_eval, inside the
// table.
int32_t quad(uint32_t x20, unsigned row) { return quadEval(x20, kQuadTable[row % 320]); }

// The mantissa-position lookups of the logarithm tables.
const uint8_t kLogIndex[64] = {0,  20, 31, 30, 30, 29, 29, 29, 28, 28, 27, 27, 27, 26, 26, 26, 25, 25, 25, 25, 24, 24,
                               24, 23, 23, 23, 23, 22, 22, 22, 22, 21, 10, 10, 10, 9,  9,  8,  8,  8,  7,  7,  6,  6,
                               6,  5,  5,  5,  4,  4,  4,  3,  3,  3,  3,  2,  2,  2,  1,  1,  1,  1,  11, 0};

// For each logarithm, the Hi word has its low bits clear and the Bits word fills them in by XOR,
// giving the full leading value. The Lo word is a separate float that the *_lo functions return.
struct LogEntry {
  uint32_t log2Hi, log2Bits, log2Lo, lnHi, lnBits, lnLo;
};
// Positions 12 to 19 are empty because kLogIndex never yields them. Position 0 serves the
// mantissas next to 1 and next to 2.
const LogEntry kLog[32] = {
    {0, 0, 0x80000000, 0, 0, 0x80000000},
    {0xbd35c000, 0x0000169c, 0xb7b4dd60, 0xbcfc0000, 0x000014d8, 0xb726c400},
    {0xbdb31000, 0x00000fb8, 0xb7fb7d68, 0xbd784000, 0x00001186, 0xb78c3000},
    {0xbe046000, 0x000002c4, 0xb73119b8, 0xbdb78000, 0x00000694, 0xb7528a00},
    {0xbe2e0000, 0x000000d2, 0xb651cfe0, 0xbdf13000, 0x0000083b, 0xb783b800},
    {0xbe567800, 0x000002f1, 0xb73c5b68, 0xbe14a800, 0x00000298, 0xb725f000},
    {0xbe7de000, 0x000000b6, 0xb635c810, 0xbe2ff800, 0x00000184, 0xb6c1c200},
    {0xbe922000, 0x0000003d, 0xb5f561c0, 0xbe4a9000, 0x000002d5, 0xb7353a00},
    {0xbea4d000, 0x000003c2, 0xb7f09798, 0xbe647800, 0x000007be, 0xb7f7c800},
    {0xbeb71000, 0x0000010e, 0xb7073670, 0xbe7dc800, 0x000000c3, 0xb6436a00},
    {0xbec8dc00, 0x000001d4, 0xb76a2478, 0xbe8b3800, 0x000002e5, 0xb7b95800},
    {0xbcb70000, 0x00003cb4, 0xb7f2d0b8, 0xbc7e0000, 0x00000546, 0xb5a8b000},
    {}, {}, {}, {}, {}, {}, {}, {},
    {0x3cba0000, 0x00001f74, 0x377ba188, 0x3c810000, 0x000002b3, 0x35acb200},
    {0x3f1b9000, 0x00000116, 0x378aedc0, 0x3ed7a800, 0x0000014b, 0x37254a00},
    {0x3f0a6200, 0x000000b0, 0x37307f30, 0x3ebfd400, 0x000003d2, 0x37f47800},
    {0x3ef3ec00, 0x000003b0, 0x37ebfca8, 0x3ea91400, 0x00000170, 0x37381c00},
    {0x3ed47c00, 0x000003cc, 0x37f2e300, 0x3e934800, 0x00000311, 0x37c42200},
    {0x3eb65800, 0x0000007b, 0x36768660, 0x3e7cc800, 0x000000e3, 0x36636600},
    {0x3e995c00, 0x000003f7, 0x37fdc6e0, 0x3e549800, 0x0000076a, 0x37ed3c00},
    {0x3e7af800, 0x000006c5, 0x37d8a908, 0x3e2df800, 0x00000203, 0x3700d600},
    {0x3e454000, 0x000004c0, 0x37980ac0, 0x3e08b800, 0x00000474, 0x378e8200},
    {0x3e116800, 0x0000056e, 0x37adc2a8, 0x3dc99000, 0x00000af3, 0x37af2e00},
    {0x3dbeb000, 0x00000025, 0x3492d9f8, 0x3d842000, 0x00000cc6, 0x37cc5a00},
    {0x3d3b8000, 0x00001ca6, 0x37e53278, 0x3d020000, 0x00000aec, 0x372ec400},
};

const uint32_t kExpTable[16] = {0x3f800000, 0x3f85aac3, 0x3f8b95c2, 0x3f91c3d3, 0x3f9837f0, 0x3f9ef532,
                                0x3fa5fed7, 0x3fad583f, 0x3fb504f3, 0x3fbd08a4, 0x3fc5672a, 0x3fce248c,
                                0x3fd744fd, 0x3fe0ccdf, 0x3feac0c7, 0x3ff5257d};
const uint32_t kExpTableLo[16] = {0x00000000, 0x38b0da00, 0x3860f200, 0x38f4dd00, 0x38fc1500, 0x38193100,
                                  0x38b5ab00, 0x36fbaa00, 0x37f33400, 0x37a3a000, 0x38ca8500, 0x378c1600,
                                  0x37fccb00, 0x37deed00, 0x37c6e800, 0x383e8b00};

const uint32_t kSin16[16] = {0x00000000, 0x3dc8bd36, 0x3e47c5c2, 0x3e94a031, 0x3ec3ef15, 0x3ef15aea,
                             0x3f0e39da, 0x3f226799, 0x00000000, 0x3f45e403, 0x3f54db31, 0x3f61c598,
                             0x3f6c835e, 0x3f74fa0b, 0x3f7b14be, 0x3f7ec46d};
const uint32_t kSin4[4] = {0x80000000, 0x3f3504f3, 0x3f800000, 0x3f3504f3};
const uint32_t kSinPi16[16] = {0x00000000, 0x3dc8bd91, 0x3e47c695, 0x3e949fe7, 0x3ec3ee7d, 0x3ef15a92,
                               0x3f0e3a3d, 0x3f226759, 0x00000000, 0x3f45e438, 0x3f54daef, 0x3f61c5af,
                               0x3f6c837e, 0x3f74fa16, 0x3f7b14b4, 0x3f7ec46c};
const uint32_t kSinPi4[4] = {0x80000000, 0x3f34fc52, 0x3f800000, 0x3f350d94};
const uint32_t kSinPiLo[8] = {0xb9434000, 0xb5372000, 0xb6574000, 0x361ba000,
                              0x36a4c000, 0x36470000, 0xb6eea000, 0x36a60000};

// The table position of a positive finite non-zero x.
const LogEntry &logEntry(uint32_t x) {
  // Only the top six fraction bits choose the entry, and the exponent plays no part. For 1.5 the
  // fraction is 0x400000, the position is 32 and the entry is 10.
  uint32_t frac = x & 0x7fffff;
  // A denormal has no implicit one, so its fraction must be aligned first or its leading zeros
  // would choose the wrong entry.
  if ((x & kF32Inf) == 0)
    frac = alignDenormal(frac);
  return kLog[kLogIndex[frac >> 17]];
}

// The special results of the logarithm forms; false for a positive finite non-zero x.
bool logSpecial(uint32_t x, uint32_t negative, uint32_t &result) {
  // The order of the tests matters. NaN comes first so that a negative NaN keeps its payload, zero
  // comes before the sign so that -0 also gives -infinity, and the sign comes before infinity so
  // that -infinity gives the negative-input result.
  uint32_t mag = x & ~kF32Sign;
  if (mag > kF32Inf)
    result = x | kF32Quiet;
  else if (mag == 0)
    result = 0xff800000u;
  else if (x & kF32Sign)
    result = negative;
  else if (mag == kF32Inf)
    result = kF32Inf;
  else
    return false;
  return true;
}

// The low six bits of w count 64ths of a full turn, and higher bits are ignored. Bit 5 is the
// half-turn and flips the sign.
uint32_t sinLookup(uint32_t w, const uint32_t *table16, const uint32_t *table4) {
  uint32_t s = (w >> 5) << 31;
  // In the second quarter of each half-turn the index is mirrored: w = 20 reads entry 12, the same
  // as w = 12. Entries 0 and 8 of the 16-entry table are never read, because multiples of 8 go to
  // the other table.
  if (w & 7)
    return s ^ table16[((w & 0x10) ? 0u - w : w) & 0xf];
  // The zero entry is -0, so w = 0 gives -0, and w = 32 gives +0 after the sign flip.
  return s ^ table4[(w >> 3) & 3];
}

// The non-finite inputs of the sine and cosine lookups; false for a finite w.
bool sinSpecial(uint32_t w, uint32_t &result) {
  // Infinity gives a fixed NaN, while a NaN input keeps its payload and is only made quiet.
  uint32_t mag = w & ~kF32Sign;
  if (mag < kF32Inf)
    return false;
  result = mag == kF32Inf ? 0x7fdc0000u : w | kF32Quiet;
  return true;
}

// These are the floats from 2^19 up to but not including 2^20, where one unit in the last place is
// 1/16. The low bits of w are then directly the table position: 2^19 + 0.5 is 0x49000008, step 8.
inline bool inSinRange(uint32_t w) { return w >= 0x49000000u && w <= 0x497fffffu; }

uint32_t flogTableLog2(uint32_t x, uint32_t negative, bool hiOnly) {
  uint32_t special;
  if (logSpecial(x, negative, special))
    return special;
  const LogEntry &e = logEntry(x);
  // The XOR acts as a join, since the two words have no set bits in common: 0xbd35c000 and 0x169c
  // give 0xbd35d69c.
  return hiOnly ? e.log2Hi : e.log2Hi ^ e.log2Bits;
}

} // namespace
} // namespace cfold

using namespace cfold;

namespace {
// The reciprocal-style seeds: 2/1.f for the reciprocal, 2/cbrt(1.f) for the cube root; the exponent is not read.
uint32_t reciprocalSeed(uint32_t x, const uint32_t *table, uint32_t oddScale, int fracShift, uint32_t fracMask) {
  // The sign is split off here and put back on every path except NaN, so the seed itself only
  // deals with magnitudes.
  uint32_t sign = x & kF32Sign, mag = x & ~kF32Sign;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  if (mag == kF32Inf)
    return sign;
  if (mag == 0)
    return sign | kF32Inf;
  // A denormal is shifted until its leading one is at bit 23. The bits above the fraction are
  // never used below, so the result does not reflect the exponent and the caller must scale it.
  uint32_t m = mag < 0x800000 ? mag << (clz32(mag) - 8) : mag;
  // Each of the 32 half-intervals goes to its nearer node: 0 to node 0, 1 and 2 to node 1, and 31
  // to node 16. That is why the table has 17 entries.
  uint32_t i = (((m >> 18) & 0x1f) + 1) >> 1;
  return sign | seedResult(seedInterpolate(table, i, m, oddScale, fracShift, fracMask));
}
} // namespace

uint32_t cfold_frcp_approx_f32(uint32_t x) { return reciprocalSeed(x, kRcpSeed, 2, 6, 0x1fff); }

// Accurate in scale only for x in [0.25, 1), the range cfold_frexpm_sqrt_f32 returns. Apart from
// special inputs, only the parity of the exponent is used, so 4.0 gives the same 2.0 as 0.25. The
// flag only picks which NaN a negative input returns.
uint32_t cfold_frsq_approx_f32(uint32_t x, bool flag) {
  uint32_t mag = x & ~kF32Sign;
  if (mag == 0)
    return x == 0 ? kF32Inf : 0xff800000u;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  if (x == kF32Inf)
    return 0;
  if (x & kF32Sign)
    return flag ? 0x7fd00000u : 0x7fcc0000u;
  uint32_t m = x;
  if (m < 0x800000) {
    // Leading one dropped; bit 23 carries the parity of the exponent the shift stands for.
    int k = clz32(m << 9);
    // With k zeros ahead of the leading one, the exponent field would continue to -k, which has
    // the parity of k.
    m = ((((m << 9) << k) << 1) >> 9) | (uint32_t(k & 1) << 23);
  }
  // Bit 23 is the lowest exponent bit. Flipping it puts odd exponent fields first, so 0.25 (field
  // 125) starts at node 0 with 2.0 and 0.5 (field 126) starts at node 16 with about 1.414.
  uint32_t i = ((((m >> 18) & 0x3f) ^ 0x20) + 1) >> 1;
  uint32_t f = seedInterpolate(kRsqSeed, i, m, 2, 6, 0x1fff);
  return ((f << 7) >> 9) | ((f >> 26) & 1 ? 0x40000000u : kF32One);
}

// The odd half-interval adds one slope, not two, and the interpolation reads 12 fraction bits.
uint32_t cfold_cbrt_table_f32(uint32_t x) { return reciprocalSeed(x, kCbrtSeed, 1, 7, 0xfff); }

namespace {
// The exponent of a finite non-zero x as the cube-root helpers count it (denormals continue downwards from
// 255, modulo 256) and its fraction, aligned for a denormal.
uint32_t cbrtExponent(uint32_t mag, uint32_t &frac) {
  // A normal number keeps its exponent field as it is.
  if (mag >= 0x800000) {
    frac = mag & 0x7fffff;
    return mag >> 23;
  }
  frac = alignDenormal(mag);
  // Starting at 255 keeps the residue modulo 3 correct, because 255 is a multiple of 3: 255 - k
  // leaves the same remainder as the continued exponent -k.
  return 255u - uint32_t(clz32(mag << 9));
}
} // namespace

uint32_t cfold_cbrt_scale_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if (mag == 0 || mag >= kF32Inf)
    return kF32One;
  uint32_t frac;
  uint32_t r = cbrtExponent(mag, frac) % 3;
  uint32_t s = kCbrtScale[r];
  // Only remainder 1 depends on the mantissa as well. 1.0 (field 127) clears two bits and returns
  // 0x3f7fff6c, while 1.5 returns 0x3f7ffffc.
  if (r == 1 && !(frac & 0x400000))
    s &= 0xffffff6fu;
  return s;
}

int32_t cfold_cbrt_exponent_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if (mag == 0 || mag >= kF32Inf)
    return 0;
  uint32_t frac;
  uint32_t k = cbrtExponent(mag, frac);
  // 1368/4096 stands in for 1/3, so c >> 12 is the offset in thirds: 42 for normal numbers, and
  // 127 for denormals, whose count starts 85 x 3 = 255 higher.
  uint32_t c = mag >= 0x800000 ? 0x2a000u : 0x7f000u;
  // For 1.0, k = 127 gives 1368 x 127 - 0x2a000 - 1 = 1703, which shifts to 0 and inverts to -1.
  // That halves the seed of 2.0 back to 1.0. The shift must round down for negative sums.
  return ~(int32_t(1368 * k + ~c) >> 12);
}

int32_t cfold_quad_eval(uint32_t x, unsigned row) { return quad(x, row); }

uint32_t cfold_frcp_f32(uint32_t x) {
  uint32_t sign = x & kF32Sign, mag = x & ~kF32Sign;
  if (mag == 0)
    return sign | kF32Inf;
  if (mag == kF32Inf)
    return sign;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  // At or below 2^-128 the reciprocal is 2^128 or more, which no finite float can hold.
  if (mag <= 0x200000)
    return sign | kF32Inf;
  uint32_t frac = mag & 0x7fffff, c = 0;
  int s = 0;
  if (mag < 0x800000) {
    int k = clz32(mag);
    frac = alignDenormal(mag);
    // Past the test above, the leading one of a denormal can only be at bit 22 or 21, so k is 9 or
    // 10 and two exponents are enough.
    c = uint32_t(k == 9 ? 252 : 253) << 23;
  } else if (mag > 0x7e800000) {
    // The reciprocal is denormal here. The exponent part stays zero and the mantissa, with its
    // leading one, is shifted down by one or two more bits.
    s = mag < 0x7f000000 ? 1 : 2;
  } else {
    // The base is 252 and not 253 because r >> 5 still carries its leading one at bit 23, and the
    // addition raises the exponent by one. For 0x7e800000 this is -1 and wraps, so a sum with
    // 0x1000000 comes out as 0x00800000, the expected 2^-126.
    c = uint32_t(252 - int(mag >> 23)) << 23;
  }
  // The fraction is complemented, so row 0 holds the largest mantissas and the rows run against x.
  // The top six bits select the row and the other 17 are scaled to a 20-bit position.
  uint32_t g = ~frac & 0x7fffff;
  int32_t r = quad((g & 0x1ffff) << 3, (g >> 17) & 0x3f);
  return sign | (c + uint32_t((r >> 5) >> s));
}

uint32_t cfold_frsq_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  if (mag == 0)
    return x | kF32Inf;
  if (x & kF32Sign)
    return 0x7fd00000u;
  if (x == kF32Inf)
    return 0;
  int e = int(x >> 23), k = 0;
  uint32_t m = x;
  if (e == 0) {
    k = clz32(x) - 9;
    e = k;
    // Bit 23 takes the parity of k, as a normal number has its lowest exponent bit there. The row
    // then covers one parity bit and five fraction bits.
    m = alignDenormal(x) | uint32_t(k & 1) << 23;
  }
  int32_t r = quad((m & 0x3ffff) << 2, 64 + ((m >> 18) & 0x3f));
  // For a denormal the true exponent is -k, and (378 + k) >> 1 equals k + ((378 - k) >> 1), so one
  // expression serves both cases. For 4.0, (378 - 129) >> 1 is 124, and the mantissa value of 2.0
  // adds 2, giving field 126, or 0.5.
  return (uint32_t(k + ((378 - e) >> 1)) << 23) + uint32_t(r >> 4);
}

// n is the exponent in fixed point: eight signed integer bits above 24 fraction bits. x does not
// enter the calculation; it is only tested for NaN.
uint32_t cfold_fexp_f32_op(uint32_t n, uint32_t x) {
  if ((x & ~kF32Sign) > kF32Inf)
    return x | kF32Quiet;
  int32_t t = int32_t(n) >> 24;
  // Results that would be denormal are flushed to +0 here, unlike in fexpCore, which shifts them
  // onto the denormal grid.
  if (t < -126)
    return 0;
  int32_t r = quad((n & 0x3ffff) << 2, 128 + ((n >> 18) & 0x3f));
  return (uint32_t(t + 126) << 23) + uint32_t(r >> 5);
}

// Splits x into m x 2^e, takes the seed of m and scales by -e. For 3.0, m = 0.75 and e = 2, so
// 1.333 x 2^-2 gives about 0.333.
uint32_t cfold_recip_f16(uint32_t h) {
  uint32_t x = cfold_f16_to_f32(h);
  int32_t e = cfold_frexpe_f32(x);
  uint32_t s = cfold_frcp_approx_f32(cfold_frexpm_f32(x));
  return cfold_f32_to_f16(cfold_ldexp_f32(s, -e, CFOLD_ROUND_TE), CFOLD_ROUND_TA);
}

// Here x = m x 2^(2e) with m in [0.25, 1), so the root's exponent is a whole number. For 4.0, m =
// 0.25 and e = 2, and the seed 2.0 x 2^-2 gives 0.5.
uint32_t cfold_rsqrt_f16(uint32_t h, bool flag) {
  uint32_t x = cfold_f16_to_f32(h);
  int32_t e = cfold_frexpe_sqrt_f32(x);
  uint32_t s = cfold_frsq_approx_f32(cfold_frexpm_sqrt_f32(x), flag);
  return cfold_f32_to_f16(cfold_ldexp_f32(s, -e, CFOLD_ROUND_TE), CFOLD_ROUND_TA);
}

uint32_t cfold_flog_table_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if ((x & kF32Sign) || mag == 0 || mag >= kF32Inf)
    return kF32One;
  uint32_t frac = x >= 0x800000 ? x & 0x7fffff : alignDenormal(x);
  uint32_t idx = frac >> 17;
  // Positions 1 and 62 map to entries 20 and 11, for which the formula below would give 0.625 and
  // 1.34375. They need their own factors, 0.984375 and 1.015625.
  if (idx == 1)
    return 0x3f7c0000u;
  if (idx == 62)
    return 0x3f820000u;
  uint32_t p = kLogIndex[idx];
  // Entries from 16 up give factors in [0.5, 1), the others factors from 1. For 1.5, entry 10
  // gives 0x3fa80000 = 1.3125, which brings 0.75 to 0.984.
  return p >= 16 ? 0x3f000000u | ((2 * p) % 32) << 18 : kF32One | ((2 * p) % 32) << 17;
}

uint32_t cfold_flog_table_log2_lo_f32(uint32_t x) {
  uint32_t special;
  // Special inputs return 0 and not the special result, so a low part added to the leading part
  // does not disturb it.
  return logSpecial(x, 0, special) ? 0 : logEntry(x).log2Lo;
}

uint32_t cfold_flog_table_ln_f32(uint32_t x) {
  uint32_t special;
  if (logSpecial(x, 0x7fd80000u, special))
    return special;
  const LogEntry &e = logEntry(x);
  return e.lnHi ^ e.lnBits;
}

uint32_t cfold_flog_table_ln_hi_f32(uint32_t x) {
  uint32_t special;
  return logSpecial(x, 0x7fd80000u, special) ? special : logEntry(x).lnHi;
}

uint32_t cfold_flog_table_ln_lo_f32(uint32_t x) {
  uint32_t special;
  return logSpecial(x, 0, special) ? 0 : logEntry(x).lnLo;
}

uint32_t cfold_fexp_table_f32(uint32_t w) { return kExpTable[w & 0xf]; }
// Clearing bit 29 takes 64 off the exponent field, because every entry has the field 127. The
// result is the same table value times 2^-64.
uint32_t cfold_fexp_table2_f32(uint32_t w) { return kExpTable[w & 0xf] & 0xdfffffffu; }
uint32_t cfold_fexp_table_lo_f32(uint32_t w) { return kExpTableLo[w & 0xf]; }

uint32_t cfold_sin_lookup_f32(uint32_t w) {
  uint32_t special;
  if (sinSpecial(w, special))
    return special;
  return inSinRange(w) ? sinLookup(w, kSin16, kSin4) : kF32Sign;
}

uint32_t cfold_cos_lookup_f32(uint32_t w) {
  uint32_t special;
  if (sinSpecial(w, special))
    return special;
  // Cosine is sine a quarter-turn on, which is 16 of the 64 steps. The addition is confined to the
  // low six bits so that the rest of w stays as it was: w = 56 becomes 8.
  return inSinRange(w) ? sinLookup((w & ~0x3fu) | ((w + 16) & 0x3f), kSin16, kSin4) : kF32Sign;
}

uint32_t cfold_sinpi_lookup_f32(uint32_t w) {
  uint32_t special;
  // There is no range test here: every finite w is used through its low six bits, whatever its
  // value as a float.
  return sinSpecial(w, special) ? special : sinLookup(w, kSinPi16, kSinPi4);
}

uint32_t cfold_cospi_lookup_f32(uint32_t w) {
  uint32_t special;
  return sinSpecial(w, special) ? special : sinLookup((w & ~0xffu) | ((w + 16) & 0xff), kSinPi16, kSinPi4);
}

uint32_t cfold_sinpi_lookup_lo_f32(uint32_t w) {
  uint32_t special;
  if (sinSpecial(w, special))
    return special;
  // The second half of each 16-step run mirrors the first with the opposite sign, so step 9
  // returns entry 7 negated. Entry 0 is reached only by step 8. Bits 4 and 5 are not read, so no
  // half-turn sign is applied.
  if (w & 8)
    return kSinPiLo[(0u - w) & 7] ^ kF32Sign;
  return (w & 0xf) ? kSinPiLo[w & 7] : kF32Sign;
}

uint32_t cfold_sinpi_lookup_lo_scaled_f32(uint32_t w) {
  uint32_t r = cfold_sinpi_lookup_lo_f32(w);
  uint32_t mag = r & ~kF32Sign;
  // Adds 24 to the exponent field, a factor of 2^24. Zero must be left out, as the addition would
  // turn it into a non-zero number.
  return mag == 0 || mag >= kF32Inf ? r : r + 0x0c000000u;
}

// Each part takes the next 23 bits of the constant, starting at a bit position given by the low
// seven exponent bits of x. The offsets of successive parts differ by 23 for this reason.
cfold_word_pair cfold_four_over_pi_part_f32(uint32_t x, unsigned i) {
  static const uint32_t kOffsets[4] = {1, 24, 47, 70};
  i &= 3;
  // b is the bit position. Its upper part picks the window and its low three bits the shift inside
  // it. The largest value is 127 + 70 = 197, which is window 24.
  uint32_t b = ((x << 2) >> 25) + kOffsets[i];
  uint32_t w = (b >> 3) & 0x1f;
  uint32_t window = kFourOverPiWindows[w] << 1;
  // Odd parts are inverted and carry a set sign bit in the result, so the parts alternate in sign.
  if (i & 1)
    window = ~window;
  uint32_t c = (0xfffffe00u >> (b & 7)) & window;
  int z = clz32(c);
  // One unit of the 23-bit field is added in the low half only; a carry out of bit 15 is cut off
  // by the mask.
  uint32_t joined = (c & 0xffff0000u) | ((c + (0x200u >> (b & 7))) & 0xfffc);
  // Drops the leading one. A shift by 32 or more would be undefined, hence the guard.
  uint32_t m = z + 1 >= 32 ? 0 : joined << (z + 1);
  uint32_t hi = (uint32_t(i) << 31) | ((uint32_t(215 - 8 * int(w) - z) & 0xff) << 23) | (m >> 9);
  return {hi, m};
}

namespace cfold_shader_ir {

// The two namespaces differ only in the NaN they return for a negative input.
uint32_t cfold_flog_table_log2_f32(uint32_t x) { return flogTableLog2(x, CFOLD_F32_DEFAULT_NAN, false); }
uint32_t cfold_flog_table_log2_hi_f32(uint32_t x) { return flogTableLog2(x, CFOLD_F32_DEFAULT_NAN, true); }

namespace {
// 2^(n + (row + x20/2^20)/64) for n in [-149, 127]; below 2^-126 the interpolated value is shifted onto the
// denormal grid.
uint32_t fexpCore(unsigned row, uint32_t x20, int32_t n) {
  int32_t r = quad(x20, 128 + row);
  // One more bit is shifted out for each step below -126: n = -127 shifts by 6 and n = -149 by 28,
  // so the shift stays below the word width.
  if (n < -126)
    return uint32_t(r >> (-n - 121));
  return (uint32_t(n + 126) << 23) + uint32_t(r >> 5);
}
} // namespace

// frac is a 32-bit fraction: its top six bits select the row, the next 20 the position, and the
// last six are dropped. x only decides the special results.
uint32_t cfold_fexp_f32(uint32_t frac, int32_t n, uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  if (mag == kF32Inf)
    return x == kF32Inf ? kF32Inf : 0;
  if (n >= 128)
    return kF32Inf;
  if (n < -149)
    return 0;
  return fexpCore(frac >> 26, (frac >> 6) & 0xfffff, n);
}

uint32_t cfold_exp2_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  // Zeros and denormals are too close to 0 to move the result away from 1.
  if (mag < 0x800000)
    return kF32One;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  if (!(x & kF32Sign) && mag >= 0x43000000u) // 128 and above
    return kF32Inf;
  if ((x & kF32Sign) && mag > 0x43150000u) // below -149
    return 0;
  // x x 2^26 toward zero as a signed 64-bit integer: |x| < 150, so it fits with room to spare.
  Unpacked<F32> u = unpack<F32>(x);
  int shift = u.scale + 26;
  // The shift test keeps a tiny x from being shifted by 64 or more, which would be undefined; it
  // becomes 0.
  int64_t f = int64_t(shift >= 0 ? u.sig << shift : (shift > -64 ? u.sig >> -shift : 0));
  if (x & kF32Sign)
    f = -f;
  // The shift rounds down, so the remaining fraction is never negative. For -0.5, n is -1 and the
  // row is 32, which gives 2^-1 x 2^(32/64), about 0.707.
  int32_t n = int32_t(f >> 26);
  if (n < -149)
    return 0;
  return fexpCore(unsigned(f >> 20) & 0x3f, uint32_t(f) & 0xfffff, n);
}

uint32_t cfold_fsqrt_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  if (mag == 0)
    return x;
  if (x & kF32Sign)
    return 0x7fcc0000u;
  if (x == kF32Inf)
    return kF32Inf;
  int e = int(x >> 23), k = 0;
  uint32_t m = x;
  if (e == 0) {
    int j = clz32(x);
    k = e = j - 9;
    // j - 9 and j have opposite parity, so the inverted low bit of j is the parity of k.
    m = alignDenormal(x) | uint32_t(~j & 1) << 23;
  }
  int32_t r = quad((m & 0x3ffff) << 2, 192 + ((m >> 18) & 0x3f));
  // For a denormal the true exponent is -k, and ((k + 125) >> 1) - k equals (125 - k) >> 1. For
  // 4.0, (129 + 125) >> 1 is 127 and the leading one of r >> 4 raises it to 128, giving 2.0.
  return uint32_t(r >> 4) + (uint32_t(((e + 125) >> 1) - k) << 23);
}

uint32_t cfold_fcbrt_f32(uint32_t x) {
  uint32_t sign = x & kF32Sign, mag = x & ~kF32Sign;
  if (mag == 0 || mag == kF32Inf)
    return x;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  static const unsigned kGroupBase[3] = {256, 288, 272};
  int e = int(mag >> 23), k = 0;
  uint32_t m = mag;
  if (e == 0) {
    int j = clz32(mag);
    // The continued exponent is -k, and 2k leaves the same remainder modulo 3 without being
    // negative, so it can index kGroupBase.
    e = 2 * (j - 9);
    k = j - 9;
    m = alignDenormal(mag);
  }
  unsigned row = kGroupBase[e % 3] + ((m >> 19) & 0xf);
  int32_t r = quad((m & 0x7ffff) << 1, row);
  // Division truncates toward zero, so e = 0 needs its own case to give -1.
  int third = e >= 1 ? (e - 1) / 3 : -1; // floor((e - 1) / 3)
  // For 8.0, e = 130 gives third = 43, and 84 + 43 = 127. The leading one of r >> 4 makes that
  // 128, which is 2.0.
  return sign | (uint32_t(r >> 4) + (uint32_t(84 + third - k) << 23));
}

uint64_t cfold_recip_f64(uint64_t x) {
  uint64_t sign = x & F64::SignBit, mag = x & F64::MagMask;
  if (mag == 0)
    return sign | F64::Inf;
  if (mag == F64::Inf)
    return sign;
  if (mag > F64::Inf)
    return x | F64::QuietBit;
  // Above 2^1022 the reciprocal would be denormal, so it is flushed to a zero of the same sign.
  // The NaN test has to come before this.
  if (mag > 0x7fd0000000000000ull)
    return sign;
  if (mag < F64::ImplicitBit)
    return sign | F64::Inf;
  unsigned row = unsigned((x >> 46) & 0x3f) ^ 0x3f;
  // Only the top 23 fraction bits are used and the low 29 are ignored, so the result has no more
  // than single-precision detail.
  uint32_t x20 = uint32_t(~(x >> 29) & 0x1ffff) << 3;
  int64_t d = quad(x20, row) >> 5;
  uint64_t e11 = mag >> 52;
  return sign | ((uint64_t(2044 - int64_t(e11)) << 52) + (uint64_t(d) << 29));
}

uint64_t cfold_rsqrt_f64(uint64_t x) {
  uint64_t sign = x & F64::SignBit, mag = x & F64::MagMask;
  if (mag > F64::Inf)
    return x | F64::QuietBit;
  // Zeros and all denormals are treated alike. This comes before the sign test, so a small
  // negative input gives -infinity and not a NaN.
  if (mag < F64::ImplicitBit)
    return sign | F64::Inf;
  if (sign)
    return 0x7ffa000000000000ull;
  if (mag == F64::Inf)
    return 0;
  // Bit 52, the lowest exponent bit, is part of the row, so the two exponent parities use
  // different halves of the 64 rows.
  unsigned row = 64 + unsigned((x >> 47) & 0x3f);
  uint32_t x20 = uint32_t((x >> 29) & 0x3ffff) << 2;
  int64_t r = quad(x20, row) >> 4;
  uint64_t e11 = x >> 52;
  return (uint64_t((3066 - int64_t(e11)) >> 1) << 52) + (uint64_t(r) << 29);
}

} // namespace cfold_shader_ir

namespace cfold_llvm {

uint32_t cfold_flog_table_log2_f32(uint32_t x) { return flogTableLog2(x, 0x7fd80000u, false); }
uint32_t cfold_flog_table_log2_hi_f32(uint32_t x) { return flogTableLog2(x, 0x7fd80000u, true); }

uint32_t cfold_flogd_f32(uint32_t x) {
  uint32_t mag = x & ~kF32Sign;
  if (mag > kF32Inf)
    return x | kF32Quiet;
  // Denormals of either sign return +infinity, since this test comes before the sign test.
  if (mag < 0x800000)
    return kF32Inf;
  if (x & kF32Sign)
    return 0x7fd80000u;
  if (x == kF32Inf)
    return kF32Inf;
  int32_t r = quad((x & 0x7ffff) << 1, 304 + ((x >> 19) & 0xf));
  // Only the fraction of the interpolated value is kept, so a normal positive input always gives a
  // result in [1, 2).
  return kF32One | (uint32_t(r >> 5) & 0x7fffff);
}

} // namespace cfold_llvm
