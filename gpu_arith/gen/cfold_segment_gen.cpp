// Generates the segment tables of the special-function unit: the arctangent rows (radians and half turns), the
// base-2 logarithm rows and the sine rows.
//
// Usage: cfold_segment_gen <output.inc>. The output is C++ data included by the special-function evaluator; it is
// regenerated on every build from this file and is never edited by hand. The generator fails (and writes nothing)
// when a row misses its accuracy bound.
//
// Each row is a cubic in the offset x within its segment, evaluated with the unit's fixed-point steps
// (src/cfold_segment_eval.h):
//   arctangent, sine  T(x) = D 2^19 + B x + C x^2/2^28 + A x^3/2^51      (D = p7:p6, B = p5:p4, C = p3:p2, A = p1:p0)
//   logarithm         F(x) = 4 D + (B x - C x^2/2^22 + A x^3/2^40) / 2^s  (D = p5:p4, B = p2, C = p1, A = p0)
// The rows that the hardware's documentation shows are used verbatim; every other row is this project's own fit,
// not the hardware's coefficients, and can be replaced by them later.
//
// Fitting method, per row: a least-squares cubic in t = x / (segment width) through the function sampled over the
// segment gives the slope B; B is rounded to each of its five nearest integers in turn (its grid, one unit per
// offset, is the row's coarsest), A and then C are refitted on what B leaves and rounded, D is placed so that the
// error is centred, and the candidate with the smallest error is kept. Exact values come from long double (64-bit significand),
// far finer than the rows' fixed point.
//
// Accuracy bounds, over every reachable offset of the logarithm rows and every 16th offset of the arctangent and
// sine rows (their rows see up to 2^23 offsets each), as the largest error relative to the exact value:
//   arctangent rows 0-7      2^-22.5  (the slope grid is 2^-19..2^-26 of the value; the published row 0 is linear)
//   arctangent rows 8-37     2^-26    (a cubic over 1/32 near t = 1/16; the published row 37 reaches 2^-30.8)
//   sine rows                2^-28
//   logarithm rows           2^-33 of the value 1, in units of 2^-55: 2^22 (the fraction is absolute)
// The published rows keep the same bounds; the tests check the functions built on the rows against MPFR.
#include "cfold_segment_eval.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using LD = long double;

struct Row8 {
  uint32_t w[8];
};

// Published rows, used verbatim.
const Row8 kAtanRadRow0 = {{0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00040000, 0x00000000, 0x00400000,
                            0x00000000}};
const Row8 kAtanRadRow37 = {{0x0001550c, 0x00000000, 0xff7c00a1, 0xffffffff, 0x01081ffc, 0x00000000, 0x13febfeb,
                             0x00000003}};
const Row8 kAtanPiRow37 = {{0x0001b23c, 0x00000000, 0xff57ef7e, 0xffffffff, 0x01504b59, 0x00000000, 0xeb4e7995,
                            0x00000003}};
const Row8 kLog2Row0 = {{0x000007af, 0x005c551a, 0x5c551d95, 0x00000000, 0x00000000, 0x00000000}};
const Row8 kLog2Row126 = {{0x000000f7, 0x001720d6, 0x2e361c51, 0x00000000, 0xeabb5a4b, 0x001ff473}};
const Row8 kTrigRow0 = {{0xfffffffd, 0xffffffff, 0xffffffe1, 0xffffffff, 0x03243f67, 0x00000000, 0xc90fda4f,
                         0x00000000}};
const Row8 kTrigRow63 = {{0xffffbf12, 0xffffffff, 0xfd88f384, 0xffffffff, 0x002776a4, 0x00000000, 0xfec43c6f,
                          0x00000003}};

// One segment: the offsets it sees (first, step, count), the exact value at an offset, and the evaluation of a row.
struct Segment {
  uint32_t first, step, count;
  std::function<LD(uint32_t)> exact;
};

enum class Kind { Atan, Trig, Log2 };

// Basis of the cubic, per kind: the weight of each coefficient times x^k.
struct Basis {
  LD scale[4]; // D, B, C, A
};

Basis basisOf(Kind kind, int s) {
  if (kind == Kind::Log2)
    return {{4.0L, std::ldexp(1.0L, -s), -std::ldexp(1.0L, -22 - s), std::ldexp(1.0L, -40 - s)}};
  return {{std::ldexp(1.0L, 19), 1.0L, std::ldexp(1.0L, -28), std::ldexp(1.0L, -51)}};
}

Row8 packRow(Kind kind, const int64_t c[4]) {
  Row8 r = {};
  auto put = [&r](int i, int64_t v) {
    r.w[i] = uint32_t(uint64_t(v));
    r.w[i + 1] = uint32_t(uint64_t(v) >> 32);
  };
  if (kind == Kind::Log2) {
    r.w[0] = uint32_t(c[3]);
    r.w[1] = uint32_t(c[2]);
    r.w[2] = uint32_t(c[1]);
    r.w[3] = 0;
    put(4, c[0]);
  } else {
    put(0, c[3]);
    put(2, c[2]);
    put(4, c[1]);
    put(6, c[0]);
  }
  return r;
}

// The row's value at x: signed for the arctangent and sine rows (a 64-bit value), the fraction for the logarithm.
LD evalRow(Kind kind, const Row8 &row, uint32_t x, int s) {
  switch (kind) {
  case Kind::Atan: return LD(int64_t(cfold::atanRowEval(row.w, x)));
  case Kind::Trig: return LD(int64_t(cfold::trigRowEval(row.w, x)));
  default: return LD(int64_t(cfold::log2RowEval(row.w, x, s)));
  }
}

// Least squares of y against the basis functions selected by `terms` (bits 0..3: t^0 .. t^3).
std::vector<LD> leastSquaresTerms(const std::vector<LD> &t, const std::vector<LD> &y, unsigned terms) {
  std::vector<int> powers;
  for (int k = 0; k < 4; ++k)
    if (terms & (1u << k))
      powers.push_back(k);
  size_t n = powers.size();
  LD m[4][5] = {};
  for (size_t i = 0; i < t.size(); ++i) {
    LD p[4];
    for (size_t a = 0; a < n; ++a)
      p[a] = std::pow(t[i], LD(powers[a]));
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = 0; b < n; ++b)
        m[a][b] += p[a] * p[b];
      m[a][n] += p[a] * y[i];
    }
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t r = i + 1; r < n; ++r) {
      LD f = m[r][i] / m[i][i];
      for (size_t j = i; j <= n; ++j)
        m[r][j] -= f * m[i][j];
    }
  std::vector<LD> c(n), out(4, 0);
  for (size_t i = n; i-- > 0;) {
    LD sum = m[i][n];
    for (size_t j = i + 1; j < n; ++j)
      sum -= m[i][j] * c[j];
    c[i] = sum / m[i][i];
  }
  for (size_t a = 0; a < n; ++a)
    out[powers[a]] = c[a];
  return out;
}

// D placed so that the error over the checked offsets is centred.
int64_t centredD(Kind kind, const Segment &seg, int s, int64_t c[4], const Basis &b, uint32_t stride) {
  c[0] = 0;
  Row8 base = packRow(kind, c);
  LD lo = INFINITY, hi = -INFINITY;
  for (uint32_t i = 0; i < seg.count; i += stride) {
    uint32_t x = seg.first + i * seg.step;
    LD e = seg.exact(x) - evalRow(kind, base, x, s);
    lo = std::fmin(lo, e);
    hi = std::fmax(hi, e);
  }
  return std::llround((lo + hi) / 2 / b.scale[0]);
}

LD rowError(Kind kind, const Row8 &row, const Segment &seg, int s, uint32_t checkStride, bool relative, LD unit);

// The slope term has the coarsest grid of the row (one unit per offset), so its rounding is chosen first among
// its neighbours and the curvature terms absorb what it leaves; then A, C and D as above.
Row8 fitRow(Kind kind, const Segment &seg, int s, uint32_t checkStride, bool relative, LD unit) {
  Basis b = basisOf(kind, s);
  LD width = LD(seg.step) * seg.count;
  std::vector<LD> t, y0;
  std::vector<uint32_t> xs;
  uint32_t sampleStride = seg.count > 4096 ? seg.count / 4096 : 1;
  for (uint32_t i = 0; i < seg.count; i += sampleStride) {
    uint32_t x = seg.first + i * seg.step;
    xs.push_back(x);
    t.push_back(LD(x) / width);
    y0.push_back(seg.exact(x));
  }
  auto coefficient = [&](const std::vector<LD> &a, int k) { return a[k] / (b.scale[k] * std::pow(width, LD(k))); };
  auto subtract = [&](std::vector<LD> &y, int k, int64_t ck) {
    for (size_t i = 0; i < xs.size(); ++i)
      y[i] -= LD(ck) * b.scale[k] * std::pow(LD(xs[i]), LD(k));
  };
  int64_t slope = std::llround(coefficient(leastSquaresTerms(t, y0, 15), 1));
  Row8 best{};
  LD bestError = INFINITY;
  uint32_t coarse = seg.count > 8192 ? seg.count / 8192 : 1;
  for (int64_t db = -2; db <= 2; ++db) {
    int64_t c[4] = {0, slope + db, 0, 0};
    std::vector<LD> y = y0;
    subtract(y, 1, c[1]);
    c[3] = std::llround(coefficient(leastSquaresTerms(t, y, 13), 3));
    subtract(y, 3, c[3]);
    c[2] = std::llround(coefficient(leastSquaresTerms(t, y, 5), 2));
    c[0] = centredD(kind, seg, s, c, b, coarse);
    Row8 row = packRow(kind, c);
    LD e = rowError(kind, row, seg, s, coarse, relative, unit);
    if (e < bestError)
      bestError = e, best = row;
  }
  // D once more over every checked offset.
  int64_t c[4];
  if (kind == Kind::Log2) {
    c[3] = int32_t(best.w[0]), c[2] = int32_t(best.w[1]), c[1] = int32_t(best.w[2]);
  } else {
    for (int k = 1; k < 4; ++k)
      c[k] = int64_t(uint64_t(best.w[2 * (3 - k)]) | uint64_t(best.w[2 * (3 - k) + 1]) << 32);
  }
  c[0] = centredD(kind, seg, s, c, b, checkStride);
  return packRow(kind, c);
}

// Largest error of the row over the checked offsets, relative to `unit` (the value's own size, or a fixed one).
LD rowError(Kind kind, const Row8 &row, const Segment &seg, int s, uint32_t checkStride, bool relative, LD unit) {
  LD worst = 0;
  for (uint32_t i = 0; i < seg.count; i += checkStride) {
    uint32_t x = seg.first + i * seg.step;
    LD e = seg.exact(x);
    LD err = std::fabs(evalRow(kind, row, x, s) - e) / (relative ? std::fabs(e) : unit);
    worst = std::fmax(worst, err);
  }
  return worst;
}

struct Table {
  const char *name;
  Kind kind;
  int rows;
  std::vector<Row8> data;
  std::string report;
};

const LD kPi = 3.14159265358979323846264338327950288L;
const LD kLn2 = 0.693147180559945309417232121458176568L;

// One table: rows by index; given rows kept; fitted rows checked against the bound.
bool buildTable(Table &table, const std::function<bool(int, Segment &, int &, LD &)> &segmentOf,
                const std::vector<std::pair<int, Row8>> &given, bool relative, LD unit, uint32_t checkStride) {
  table.data.assign(table.rows, Row8{});
  bool ok = true;
  LD worstFitted = 0, worstGiven = -1;
  for (int r = 0; r < table.rows; ++r) {
    Segment seg;
    int s = 0;
    LD bound = 0;
    bool used = segmentOf(r, seg, s, bound);
    const Row8 *g = nullptr;
    for (const auto &p : given)
      if (p.first == r)
        g = &p.second;
    if (!used) {
      if (g)
        table.data[r] = *g;
      continue;
    }
    table.data[r] = g ? *g : fitRow(table.kind, seg, s, checkStride, relative, unit);
    LD e = rowError(table.kind, table.data[r], seg, s, checkStride, relative, unit);
    (g ? worstGiven : worstFitted) = std::fmax(g ? worstGiven : worstFitted, e);
    if (e > bound) {
      std::fprintf(stderr, "cfold_segment_gen: %s row %d misses its bound: 2^%.2f > 2^%.2f\n", table.name, r,
                   double(std::log2(e)), double(std::log2(bound)));
      ok = false;
    }
  }
  char line[200];
  int n = std::snprintf(line, sizeof line, "//   %-20s fitted rows 2^%.2f", table.name, double(std::log2(worstFitted)));
  if (worstGiven >= 0)
    std::snprintf(line + n, sizeof line - n, ", published rows 2^%.2f\n", double(std::log2(worstGiven)));
  else
    std::snprintf(line + n, sizeof line - n, "\n");
  table.report = line;
  return ok;
}

// Arctangent segments: rows 0-7 the binades of t from 2^-12 to 1/16 (x the fraction of t), rows 8-37 the steps
// of 1/32 from 1/16 to 1 (x the fraction of 32t). halfTurns divides by pi; scale 2^53 or 2^55.
bool atanSegment(int r, Segment &seg, int &s, LD &bound, bool halfTurns) {
  s = 0;
  LD scale = std::ldexp(1.0L, halfTurns ? 55 : 53) / (halfTurns ? kPi : 1.0L);
  seg.first = 0;
  seg.step = 1;
  seg.count = 1u << 23;
  if (r < 8) {
    LD base = std::ldexp(1.0L, r + 115 - 127);
    seg.exact = [base, scale](uint32_t x) { return std::atan(base * (1 + std::ldexp(LD(x), -23))) * scale; };
    bound = std::pow(2.0L, -22.5L);
  } else {
    LD start = LD(r - 6);
    seg.exact = [start, scale](uint32_t x) { return std::atan((start + std::ldexp(LD(x), -23)) / 32) * scale; };
    bound = std::pow(2.0L, -26.0L);
  }
  return true;
}

// Sine segments: rows 0-39 quarters of the binades of f from 2^-12 to 1/4, rows 40-63 steps of 1/32 from 1/4 to 1;
// the value sin(f pi/2) scaled by 2^(c + 49), c the leading-zero count of f's 62-bit fixed point, or by 2^53.
bool trigSegment(int r, Segment &seg, int &s, LD &bound) {
  s = 0;
  seg.first = 0;
  seg.step = 1;
  seg.count = 1u << 23;
  bound = std::pow(2.0L, -28.0L);
  if (r < 40) {
    int c = 13 - (r >> 2);
    LD start = std::ldexp(1.0L, 1 - c) * (1 + LD(r & 3) / 4);
    LD perX = std::ldexp(1.0L, -24 - c);
    LD scale = std::ldexp(1.0L, c + 49);
    seg.exact = [start, perX, scale](uint32_t x) { return std::sin((start + perX * x) * kPi / 2) * scale; };
  } else {
    LD start = LD(r - 32) / 32;
    seg.exact = [start](uint32_t x) {
      return std::sin((start + std::ldexp(LD(x), -28)) * kPi / 2) * std::ldexp(1.0L, 53);
    };
  }
  return true;
}

// Logarithm segments by the ranges of the 23-bit fraction d: x = (d - start) << k, s the range's shift. Rows 4 and
// 56 serve the two ranges just below 2, mirrored: they hold -log2(1 - e/2^24) - 2^-55 for e = 2^23 - d, whose low
// 55 bits complemented give log2(1 + d/2^23). Rows 0 to 3 and 124 to 126 see x in the low half only where the
// range ends.
bool log2Segment(int r, Segment &seg, int &s, LD &bound) {
  const LD two55 = std::ldexp(1.0L, 55);
  bound = std::ldexp(1.0L, 22);
  auto plain = [&](uint32_t start, int k, uint32_t width, int shift) {
    s = shift;
    seg.first = 0;
    seg.step = 1u << k;
    seg.count = width;
    seg.exact = [start, k, two55](uint32_t x) {
      LD d = LD(start) + std::ldexp(LD(x), -k);
      return std::log1p(d / std::ldexp(1.0L, 23)) / kLn2 * two55;
    };
  };
  auto mirrored = [&](int k, uint32_t firstE, uint32_t lastE, int shift) {
    s = shift;
    seg.first = firstE << k;
    seg.step = 1u << k;
    seg.count = lastE - firstE + 1;
    seg.exact = [k, two55](uint32_t x) {
      LD e = std::ldexp(LD(x), -k);
      return -std::log1p(-e / std::ldexp(1.0L, 24)) / kLn2 * two55 - 1;
    };
  };
  if (r < 4)
    plain(uint32_t(r) << 13, 6, 0x2000, 4);
  else if (r == 4)
    mirrored(5, 0x200, 0x3000, 4); // d from 0x7fd000 to 0x7ffe00
  else if (r <= 55)
    plain(uint32_t(r - 4) << 15, 4, 0x8000, 2);
  else if (r == 56)
    mirrored(10, 1, 0x1ff, 9); // d from 0x7ffe01 to 0x7fffff
  else if (r <= 102)
    plain(uint32_t(r - 44) << 17, 2, 0x20000, 0);
  else if (r == 103 || r == 123)
    return false; // no range reaches these rows
  else if (r <= 122)
    plain(uint32_t(r + 132) << 15, 4, 0x8000, 2);
  else
    plain(uint32_t(r + 896) << 13, 6, r == 126 ? 0x1000 : 0x2000, 4);
  return true;
}

// The 64-bit rows as C++ initialisers.
std::string emit(const char *macro, const Table &t, int words) {
  std::string out = std::string("#define ") + macro + " \\\n";
  char buf[64];
  for (int r = 0; r < t.rows; ++r) {
    out += "  {{";
    for (int i = 0; i < words; ++i) {
      std::snprintf(buf, sizeof buf, "0x%08x%s", t.data[r].w[i], i + 1 < words ? ", " : "");
      out += buf;
    }
    std::snprintf(buf, sizeof buf, "}}, /* %d */ \\\n", r);
    out += buf;
  }
  return out + "\n";
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cfold_segment_gen <output.inc>\n");
    return 2;
  }
  constexpr uint32_t kStride = 16;
  Table atanRad{"arctangent radians", Kind::Atan, 38, {}, {}};
  Table atanPi{"arctangent halfturns", Kind::Atan, 38, {}, {}};
  Table trig{"sine", Kind::Trig, 64, {}, {}};
  Table log2{"logarithm", Kind::Log2, 127, {}, {}};
  bool ok = true;
  ok &= buildTable(
      atanRad, [](int r, Segment &g, int &s, LD &b) { return atanSegment(r, g, s, b, false); },
      {{0, kAtanRadRow0}, {37, kAtanRadRow37}}, true, 0, kStride);
  ok &= buildTable(
      atanPi, [](int r, Segment &g, int &s, LD &b) { return atanSegment(r, g, s, b, true); }, {{37, kAtanPiRow37}},
      true, 0, kStride);
  ok &= buildTable(trig, trigSegment, {{0, kTrigRow0}, {63, kTrigRow63}}, true, 0, kStride);
  ok &= buildTable(log2, log2Segment, {{0, kLog2Row0}, {126, kLog2Row126}}, false, 1, 1);
  if (!ok)
    return 1;
  FILE *out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Generated by gpu_arith/gen/cfold_segment_gen.cpp; do not edit.\n// Largest error of the rows:\n");
  std::fprintf(out, "%s%s%s%s", atanRad.report.c_str(), atanPi.report.c_str(), trig.report.c_str(),
               log2.report.c_str());
  std::fprintf(out, "%s", emit("CFOLD_ATAN_RADIAN_ROWS", atanRad, 8).c_str());
  std::fprintf(out, "%s", emit("CFOLD_ATAN_HALF_TURN_ROWS", atanPi, 8).c_str());
  std::fprintf(out, "%s", emit("CFOLD_SINE_ROWS", trig, 8).c_str());
  std::fprintf(out, "%s", emit("CFOLD_LOG2_ROWS", log2, 6).c_str());
  return std::fclose(out) == 0 ? 0 : 1;
}
