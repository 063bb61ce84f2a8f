// Generates the tables of the arithmetic model that are defined by a rule rather than listed (the W(E) words of
// the trigonometric reduction among them):
//
//  - the rows of the quadratic interpolation table that are not fixed by the hardware's published rows;
//  - the 4/pi window words of the argument reduction.
//
// Usage: cfold_table_gen <output.inc>. The output is C++ data included by cfold_table.cpp; it is regenerated on
// every build from this file and is never edited by hand. The generator fails (and writes nothing) when a
// fitted row misses its accuracy bound, so a table that the build accepts always meets the bounds below.
//
// Quadratic table rows. A row approximates one function over one segment by the cubic
//   r(x) = D + B x/2^17 + C x^2/2^36 + A x^3/2^55,   x the 20-bit offset in the segment,
// evaluated with the truncations of quadEval. r carries the result's leading one at bit 28 or bit 27, and the
// operation keeps r >> s (s = 5 or 4), truncating. The rows fitted here are this project's own design, not
// the hardware's coefficients: the hardware's rows agree with them only where this file lists them verbatim.
//
// Fitting method, per row:
//  1. a least-squares cubic in t = x/2^20 through the function sampled over every offset the operations reach;
//  2. A rounded to an integer, then C and B refitted with A fixed and rounded in turn, so that each rounding is
//     absorbed by the lower terms;
//  3. D placed so that the truncation error is centred: the model error of r over every reachable offset,
//     with half a unit of the kept last bit added so that truncation acts as rounding;
//  4. the pinned results below applied, then the bound checked over every reachable offset.
//
// Accuracy bounds (the result compared with the exact value, in units of the result's last place, over every
// offset an operation reaches): reciprocal, reciprocal square root, exponential, square root and cube root
// within 1 ulp, the logarithm factor within 1.5 ulp. The hardware's published rows keep the same bounds. The
// tests assert these bounds against MPFR through the public operations.
#include "cfold_quad_eval.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using cfold::QuadRow;
using cfold::quadEval;

// The hardware's rows that are known; they are used verbatim.
struct GivenRow {
  int row;
  QuadRow words;
};
const GivenRow kGivenRows[] = {
    {0, {{0x00000004, 0x00000000, 0x00000400, 0x00000000, 0x00040000, 0x00000000, 0x10000021, 0x00000000}}},
    {63, {{0x0000003f, 0x00000000, 0x00001e87, 0x00000000, 0x000f82f3, 0x00000000, 0x1f81f86f, 0x00000000}}},
    {96, {{0xffffffb5, 0xffffffff, 0x000017f8, 0x00000000, 0xfff80005, 0xffffffff, 0x10000006, 0x00000000}}},
    {128, {{0x00000001, 0x00000000, 0x000003da, 0x00000000, 0x00058b90, 0x00000000, 0x10000010, 0x00000000}}},
    {288, {{0x0000003a, 0x00000000, 0xfffff1ce, 0xffffffff, 0x00055552, 0x00000000, 0x0800000a, 0x00000000}}},
    {304, {{0xfffffd69, 0xffffffff, 0x00007ab3, 0x00000000, 0xffe8eaeb, 0xffffffff, 0x1715476b, 0x00000000}}},
};

// Results that a fitted row must give at one offset, with the reason. The generator moves D by the least
// amount that gives the pinned kept value and then checks the row's bound again.
struct Pin {
  int row;
  uint32_t x20;
  int32_t kept; // r >> s at that offset
  const char *why;
};
const Pin kPins[] = {
    // The top offset of the last exponential row: 2^(1 - 2^-24) must round up to 2.0, so that the saturated
    // fixed-point exponent 0x7fffffff carries into the exponent field and gives exactly +infinity. A centred
    // fit truncates it to the largest value below 2.0 (0.7 ulp away from the exact value, inside the bound).
    {191, 0xffffc, 1 << 24, "2^(1-2^-24) rounds to 2.0: 0x7fffffff gives +infinity"},
};

using Target = double (*)(int index, uint32_t x20);

// Fraction of the reduced operand, from the row's index bits above the offset.
double fracOf(uint32_t high, int highShift, uint32_t x20, int x20Shift) {
  return std::ldexp(double((high << highShift) | (x20 >> x20Shift)), -23);
}

double targetRcp(int idx, uint32_t x20) {
  uint32_t g = uint32_t(idx) << 17 | x20 >> 3; // inverted fraction
  double m = 1.0 + std::ldexp(double(0x7fffff - g), -23);
  return std::ldexp(1.0, 29) / m;
}
double targetRsq(int idx, uint32_t x20) {
  double m = 1.0 + fracOf(idx & 31, 18, x20, 2);
  if (!(idx & 32))
    m *= 2; // even exponent
  return std::ldexp(1.0, 28) / std::sqrt(m);
}
double targetExp(int idx, uint32_t x20) {
  double phi = std::ldexp(double(uint32_t(idx) << 20 | x20), -26);
  return std::ldexp(std::exp2(phi), 28);
}
double targetSqrt(int idx, uint32_t x20) {
  double m = 1.0 + fracOf(idx & 31, 18, x20, 2);
  if (!(idx & 32))
    m *= 2;
  return std::ldexp(std::sqrt(m), 27);
}
double targetCbrt(int idx, uint32_t x20) {
  // Three groups of 16 rows: the exponent's remainder contributes 4, 2 and 1.
  static const double kScale[3] = {4.0, 2.0, 1.0};
  double m = 1.0 + fracOf(idx & 15, 19, x20, 1);
  return std::ldexp(std::cbrt(kScale[idx >> 4] * m), 27);
}
double targetLogFactor(int idx, uint32_t x20) {
  double m = 1.0 + fracOf(idx & 15, 19, x20, 1);
  if (idx & 8)
    m /= 2; // mantissa reduced into [0.75, 1.5)
  double d = m - 1.0;
  double factor = d == 0 ? 1.0 / std::log(2.0) : std::log1p(d) / (d * std::log(2.0));
  return std::ldexp(factor, 28);
}

struct Family {
  const char *name;
  int first, count;
  int shift;         // r >> shift is kept
  uint32_t stride;   // the offsets the operations reach are the multiples of stride
  double bound; // in units of the kept last bit
  Target target;
};
const Family kFamilies[] = {
    {"reciprocal", 0, 64, 5, 8, 1.0, targetRcp},
    {"reciprocal square root", 64, 64, 4, 4, 1.0, targetRsq},
    {"exponential", 128, 64, 5, 1, 1.0, targetExp},
    {"square root", 192, 64, 4, 4, 1.0, targetSqrt},
    {"cube root", 256, 48, 4, 2, 1.0, targetCbrt},
    {"logarithm factor", 304, 16, 5, 2, 1.5, targetLogFactor},
};
constexpr int kRows = 320;

QuadRow packRow(int64_t a, int64_t c, int64_t b, int64_t d) {
  QuadRow row;
  int64_t coef[4] = {a, c, b, d};
  for (int i = 0; i < 4; ++i) {
    row.w[2 * i] = uint32_t(uint64_t(coef[i]));
    row.w[2 * i + 1] = uint32_t(uint64_t(coef[i]) >> 32);
  }
  return row;
}

// Least squares of y against the powers t^0 .. t^(n-1).
std::vector<double> leastSquares(const std::vector<double> &t, const std::vector<double> &y, int n) {
  double m[4][5] = {};
  for (size_t k = 0; k < t.size(); ++k) {
    double p[4] = {1, t[k], t[k] * t[k], t[k] * t[k] * t[k]};
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j)
        m[i][j] += p[i] * p[j];
      m[i][n] += p[i] * y[k];
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int r = i + 1; r < n; ++r) {
      double f = m[r][i] / m[i][i];
      for (int j = i; j <= n; ++j)
        m[r][j] -= f * m[i][j];
    }
  }
  std::vector<double> c(n);
  for (int i = n - 1; i >= 0; --i) {
    double s = m[i][n];
    for (int j = i + 1; j < n; ++j)
      s -= m[i][j] * c[j];
    c[i] = s / m[i][i];
  }
  return c;
}

// The function's values over every reachable offset of one row, in units of r.
std::vector<double> rowTargets(const Family &f, int idx) {
  std::vector<double> y;
  for (uint32_t x = 0; x < (1u << 20); x += f.stride)
    y.push_back(f.target(idx, x));
  return y;
}

// Largest distance, in units of the kept last bit, between the kept value and the exact value, over every
// sampleStride-th reachable offset.
double rowError(const Family &f, const std::vector<double> &y, const QuadRow &row,
                     uint32_t sampleStride = 1) {
  double worst = 0;
  double unit = std::ldexp(1.0, f.shift);
  for (size_t k = 0; k < y.size(); k += sampleStride) {
    double kept = double(quadEval(uint32_t(k) * f.stride, row) >> f.shift);
    worst = std::fmax(worst, std::fabs(kept - y[k] / unit));
  }
  return worst;
}

// The least D that gives the pinned kept value.
int64_t pinnedD(const Family &f, const Pin &pin, int64_t a, int64_t c, int64_t b) {
  int64_t d = (int64_t(pin.kept) << f.shift) - quadEval(pin.x20, packRow(a, c, b, 0));
  while ((quadEval(pin.x20, packRow(a, c, b, d - 1)) >> f.shift) >= pin.kept)
    --d;
  while ((quadEval(pin.x20, packRow(a, c, b, d)) >> f.shift) < pin.kept)
    ++d;
  return d;
}

QuadRow fitRow(const Family &f, int rowNumber, const std::vector<double> &targets) {
  std::vector<double> t, y;
  for (size_t k = 0; k < targets.size(); k += 16) {
    t.push_back(std::ldexp(double(uint32_t(k) * f.stride), -20));
    y.push_back(targets[k]);
  }
  // r = a0 + a1 t + a2 t^2 + a3 t^3 with a1 = 8B, a2 = 16C, a3 = 32A.
  std::vector<double> c = leastSquares(t, y, 4);
  int64_t a = std::llround(c[3] / 32);
  for (size_t k = 0; k < t.size(); ++k)
    y[k] -= 32.0 * a * t[k] * t[k] * t[k];
  c = leastSquares(t, y, 3);
  int64_t cc = std::llround(c[2] / 16);
  for (size_t k = 0; k < t.size(); ++k)
    y[k] -= 16.0 * cc * t[k] * t[k];
  c = leastSquares(t, y, 2);
  int64_t b = std::llround(c[1] / 8);

  // Centre the error of the truncated value over every reachable offset.
  QuadRow base = packRow(a, cc, b, 0);
  double lo = INFINITY, hi = -INFINITY;
  for (size_t k = 0; k < targets.size(); ++k) {
    double e = targets[k] - double(quadEval(uint32_t(k) * f.stride, base));
    lo = std::fmin(lo, e);
    hi = std::fmax(hi, e);
  }
  int64_t d = std::llround((lo + hi) / 2 + std::ldexp(1.0, f.shift - 1));
  QuadRow row = packRow(a, cc, b, d);
  for (const Pin &pin : kPins) {
    if (pin.row != rowNumber)
      continue;
    // D follows from the pin; B and C are searched near the fit for the smallest error that leaves.
    double best = INFINITY;
    for (int64_t dc = -4; dc <= 4; ++dc) {
      for (int64_t db = -12; db <= 12; ++db) {
        QuadRow cand = packRow(a, cc + dc, b + db, pinnedD(f, pin, a, cc + dc, b + db));
        double e = rowError(f, targets, cand, 64);
        if (e < best) {
          best = e;
          row = cand;
        }
      }
    }
  }
  return row;
}

// Arbitrary-precision non-negative integers, 32-bit limbs, least significant first: just what the 4/pi
// windows need.
using Big = std::vector<uint32_t>;
constexpr int kLimbs = 24;

Big bigPow2(int n) {
  Big x(kLimbs, 0);
  x[n / 32] = 1u << (n % 32);
  return x;
}
uint32_t bigDivSmall(Big &x, uint32_t d) {
  uint64_t rem = 0;
  for (int i = kLimbs - 1; i >= 0; --i) {
    uint64_t cur = rem << 32 | x[i];
    x[i] = uint32_t(cur / d);
    rem = cur % d;
  }
  return uint32_t(rem);
}
void bigAdd(Big &x, const Big &y) {
  uint64_t carry = 0;
  for (int i = 0; i < kLimbs; ++i) {
    uint64_t s = uint64_t(x[i]) + y[i] + carry;
    x[i] = uint32_t(s);
    carry = s >> 32;
  }
}
void bigSub(Big &x, const Big &y) {
  int64_t borrow = 0;
  for (int i = 0; i < kLimbs; ++i) {
    int64_t s = int64_t(x[i]) - y[i] - borrow;
    borrow = s < 0;
    x[i] = uint32_t(s);
  }
}
void bigMulSmall(Big &x, uint32_t m) {
  uint64_t carry = 0;
  for (int i = 0; i < kLimbs; ++i) {
    uint64_t p = uint64_t(x[i]) * m + carry;
    x[i] = uint32_t(p);
    carry = p >> 32;
  }
}
bool bigLess(const Big &x, const Big &y) {
  for (int i = kLimbs - 1; i >= 0; --i)
    if (x[i] != y[i])
      return x[i] < y[i];
  return false;
}
bool bigBit(const Big &x, int n) { return n >= 0 && n < 32 * kLimbs && (x[n / 32] >> (n % 32) & 1); }

// atan(1/k) x 2^bits by its Taylor series, truncating each term (the error is a few units in the last bit).
Big atanInverse(uint32_t k, int bits) {
  Big sum(kLimbs, 0), power = bigPow2(bits);
  bigDivSmall(power, k);
  for (uint32_t n = 0;; ++n) {
    Big term = power;
    bigDivSmall(term, 2 * n + 1);
    if (term == Big(kLimbs, 0))
      break;
    if (n % 2)
      bigSub(sum, term);
    else
      bigAdd(sum, term);
    bigDivSmall(power, k * k);
  }
  return sum;
}

// floor(2^k / pi) for k up to 260 (the limbs hold 2^768): pi from Machin's formula to 2^-kPiBits, then a bitwise long division of
// 2^(k + kPiBits) by pi x 2^kPiBits.
constexpr int kPiBits = 500;
Big twoPowerOverPi(int k) {
  Big pi = atanInverse(5, kPiBits), t = atanInverse(239, kPiBits);
  bigMulSmall(pi, 16);
  bigMulSmall(t, 4);
  bigSub(pi, t);
  const int numeratorBit = kPiBits + k;
  Big q(kLimbs, 0), rem(kLimbs, 0);
  for (int bit = numeratorBit; bit >= 0; --bit) {
    bigMulSmall(rem, 2);
    if (bit == numeratorBit)
      rem[0] |= 1;
    if (!bigLess(rem, pi)) {
      bigSub(rem, pi);
      q[bit / 32] |= 1u << (bit % 32);
    }
  }
  return q;
}

// floor(4/pi x 2^176).
Big fourOverPiFixed() { return twoPowerOverPi(178); }

// W(E) = floor(2/pi x 2^(E - 56)) mod 2^96 for the biased exponents E = 56..254 of the trigonometric reduction,
// three words low first, from 2/pi x 2^240.
Big twoOverPiFixed() { return twoPowerOverPi(241); }

uint32_t reductionWord(const Big &f240, int e, int word) {
  uint32_t w = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (bigBit(f240, 32 * word + bit + 240 - (e - 56)))
      w |= 1u << bit;
  return w;
}

// Window word j = floor(F x 2^(8j + 4)) mod 2^32, F being 4/pi truncated after 176 fraction bits.
uint32_t windowWord(const Big &f176, int j) {
  uint32_t w = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (bigBit(f176, bit + 176 - (8 * j + 4)))
      w |= 1u << bit;
  return w;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cfold_table_gen <output.inc>\n");
    return 2;
  }
  QuadRow rows[kRows];
  bool given[kRows] = {};
  for (const GivenRow &g : kGivenRows) {
    rows[g.row] = g.words;
    given[g.row] = true;
  }
  std::string report;
  bool ok = true;
  for (const Family &f : kFamilies) {
    double worstFitted = 0, worstGiven = -1;
    for (int idx = 0; idx < f.count; ++idx) {
      int r = f.first + idx;
      std::vector<double> targets = rowTargets(f, idx);
      if (!given[r])
        rows[r] = fitRow(f, r, targets);
      double e = rowError(f, targets, rows[r]);
      if (given[r])
        worstGiven = std::fmax(worstGiven, e);
      else
        worstFitted = std::fmax(worstFitted, e);
      if (e > f.bound) {
        std::fprintf(stderr, "cfold_table_gen: row %d (%s) misses its bound: %.3f ulp > %.2f\n", r, f.name, e,
                     f.bound);
        ok = false;
      }
    }
    char line[200];
    int n = std::snprintf(line, sizeof line, "//   %-24s rows %3d-%3d: fitted rows %.3f ulp", f.name, f.first,
                          f.first + f.count - 1, worstFitted);
    if (worstGiven >= 0)
      std::snprintf(line + n, sizeof line - n, ", published rows %.3f ulp\n", worstGiven);
    else
      std::snprintf(line + n, sizeof line - n, "\n");
    report += line;
  }
  if (!ok)
    return 1;

  Big f176 = fourOverPiFixed();
  FILE *out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Generated by gpu_arith/gen/cfold_table_gen.cpp; do not edit.\n"
                    "// Largest error of the kept result over every reachable offset:\n%s",
               report.c_str());
  std::fprintf(out, "#define CFOLD_QUAD_TABLE_ROWS \\\n");
  for (int r = 0; r < kRows; ++r) {
    std::fprintf(out, "  {{");
    for (int i = 0; i < 8; ++i)
      std::fprintf(out, "0x%08x%s", rows[r].w[i], i < 7 ? ", " : "");
    std::fprintf(out, "}}, /* %d%s */ \\\n", r, given[r] ? ", published" : "");
  }
  std::fprintf(out, "\n#define CFOLD_FOUR_OVER_PI_WINDOWS \\\n  0x00000000");
  for (int j = 1; j < 32; ++j)
    std::fprintf(out, ",%s0x%08x", j % 8 == 0 ? " \\\n  " : " ", windowWord(f176, j));
  std::fprintf(out, "\n");
  Big f240 = twoOverPiFixed();
  std::fprintf(out, "#define CFOLD_TRIG_REDUCTION_WORDS \\\n");
  for (int e = 0; e < 256; ++e) {
    bool used = e >= 56 && e <= 254;
    std::fprintf(out, "  {{0x%08x, 0x%08x, 0x%08x, 0}}, \\\n", used ? reductionWord(f240, e, 0) : 0,
                 used ? reductionWord(f240, e, 1) : 0, used ? reductionWord(f240, e, 2) : 0);
  }
  std::fprintf(out, "\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
