// The instruction emulator of the LLVM-side instance and the instruction sequences it runs.
#include "cfold_emulate.h"

#include "cfold_arith.h"
#include "cfold_convert.h"
#include "cfold_core.h"
#include "cfold_instance.h"
#include "cfold_minmax.h"
#include "cfold_sarvoth.h"
#include "cfold_scale.h"
#include "cfold_table.h"
#include "cfold_value.h"
#include "cfold_variant.h"

#include <initializer_list>

namespace cfold_llvm {
namespace {

constexpr cfold_rounding_mode kMode = CFOLD_ROUND_TE;
constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kExpField = 0x7f800000u;
constexpr uint32_t kOne = 0x3f800000u;

inline uint32_t neg(uint32_t x) { return x ^ kSign; }

// FMA_FADD_LSCALE_f32's second operand: a normal b reduced into [0.75, 1.5) by its exponent field.
uint32_t reduceForLog(uint32_t b) {
  uint32_t e = b & kExpField;
  if (e == 0 || e == kExpField)
    return b;
  return (b & ~kExpField) | ((b & 0x400000) ? 126u << 23 : 127u << 23);
}

// The single-instruction reciprocal and reciprocal square root flush denormal inputs and results to zero.
uint32_t flushed(uint32_t (*op)(uint32_t), uint32_t a) {
  if ((a & kExpField) == 0)
    a &= kSign;
  uint32_t r = op(a);
  return (r & kExpField) == 0 ? r & kSign : r;
}

uint32_t frexpe(uint32_t a, uint16_t m1, uint16_t m2) {
  const uint16_t given[3] = {m1, m2, 0};
  const uint16_t none[3] = {0, 0, 0};
  const uint16_t negated[3] = {CFOLD_MOD_NEGATE, 0, 0};
  const uint16_t sqrtForm[3] = {CFOLD_MOD_SQRT_FORM, 0, 0};
  const uint16_t sqrtNegated[3] = {CFOLD_MOD_SQRT_FORM, CFOLD_MOD_NEGATE, 0};
  int32_t e;
  if (cfold_modifier_equal(given, none))
    e = cfold_frexpe_f32(a);
  else if (cfold_modifier_equal(given, negated))
    e = cfold_frexpe_neg_f32(a);
  else if (cfold_modifier_equal(given, sqrtForm))
    e = cfold_frexpe_sqrt_f32(a);
  else if (cfold_modifier_equal(given, sqrtNegated))
    e = cfold_frexpe_sqrt_neg_f32(a);
  else
    e = cfold_frexpe_log_f32(a);
  return uint32_t(e);
}

using cfold::F32;
using cfold::F64;
using cfold::isSpecial;

bool finiteNonZero(uint32_t x) { return !isSpecial<F32>(x) && !cfold::isZero<F32>(x); }

// The common cases that the host's fp32 unit rounds bit for bit as the model does (cfold_core.h): finite
// operands of the sums, the product and the conversion, finite non-zero operands of the fused multiply-adds
// (their zero rules stay the model's), and scaled results that stay normal. False: the model computes it.
bool executeOnHost(uint32_t opcode, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t &r) {
  switch (opcode) {
  case CFOLD_OP_FMA_S32_TO_F32_R: r = cfold::hostBits(float(int32_t(a))); return true;
  case CFOLD_OP_FMA_FMA_F32_RRR:
    if (!finiteNonZero(a) || !finiteNonZero(b) || !finiteNonZero(c))
      return false;
    r = cfold::hostFmaF32(a, b, c);
    return true;
  case CFOLD_OP_FMA_FMUL_F32_RR:
    if (isSpecial<F32>(a) || isSpecial<F32>(b))
      return false;
    r = cfold::hostMulF32(a, b);
    return true;
  case CFOLD_OP_FMA_FMA_RSCALE_F32_RRRR:
    return finiteNonZero(a) && finiteNonZero(b) && finiteNonZero(c) &&
           cfold::hostScaledF32(cfold::hostFmaF32(a, b, c), int32_t(d), r);
  case CFOLD_OP_ADD_FADD_RSCALE_F32_RRR:
    return !isSpecial<F32>(a) && !isSpecial<F32>(b) && cfold::hostScaledF32(cfold::hostAddF32(a, b), int32_t(c), r);
  case CFOLD_OP_FMA_FADD_LSCALE_F32_RR: b = reduceForLog(b); [[fallthrough]];
  case CFOLD_OP_FMA_FADD_F32_RR:
  case CFOLD_OP_ADD_FADD_F32_RR:
    if (isSpecial<F32>(a) || isSpecial<F32>(b))
      return false;
    r = cfold::hostAddF32(a, b);
    return true;
  default: return false;
  }
}

// One instruction; onHost: the host's environment was found to be the default one. Inlined into the sequences,
// whose opcodes are constants, so that their steps cost no dispatch. The add and the fused multiply-add, the most
// frequent instructions, expand the model's operations in place: going through the exported functions would add
// their entry checks and a second jump to every dispatch.
__attribute__((always_inline)) inline uint32_t execute(const cfold_instruction &instr, uint16_t m1, uint16_t m2,
                                                       bool onHost) {
  uint32_t a = instr.operands[0], b = instr.operands[1], c = instr.operands[2], d = instr.operands[3];
  uint32_t r;
  if (onHost && executeOnHost(instr.opcode, a, b, c, d, r))
    return r;
  switch (instr.opcode) {
  case CFOLD_OP_FMA_S32_TO_F32_R: return cfold_s32_to_f32(int32_t(a), kMode);
  case CFOLD_OP_FMA_ISUB_I32_RR: return a - b;
  case CFOLD_OP_ADD_FLOGD_F32_R: return cfold_flogd_f32(a);
  case CFOLD_OP_ADD_FLOG_TABLE_F32_R: return m1 == CFOLD_MOD_LOG2 ? cfold_flog_table_log2_f32(a) : cfold_flog_table_f32(a);
  case CFOLD_OP_FMA_FMA_F32_RRR:
    return cfold::fmaThroughWider<F32, F64>(a, b, c, kMode, uint64_t(CFOLD_PAYLOAD_MUL_F32) << 29, CFOLD_PAYLOAD_ADD_F32);
  case CFOLD_OP_FMA_FMUL_F32_RR:
    return cfold_f64_to_f32(cfold_mul_f32_to_f64(a, b, uint64_t(CFOLD_PAYLOAD_MUL_F32) << 29), kMode);
  case CFOLD_OP_FMA_FMAX_F32_RR: return m1 == CFOLD_MOD_MAX_NAN ? cfold_max_nan_f32(a, b) : cfold_max_f32(a, b);
  case CFOLD_OP_FMA_FREXPM_F32_R:
    if (m1 == CFOLD_MOD_LOG_FORM)
      return cfold_frexpm_log_f32(a);
    return m1 == CFOLD_MOD_SQRT_FORM ? cfold_frexpm_sqrt_f32(a) : cfold_frexpm_f32(a);
  case CFOLD_OP_FMA_ARSHIFT_I32_RR: return uint32_t(int32_t(a) >> (b & 31));
  case CFOLD_OP_FMA_FMA_RSCALE_F32_RRRR:
    if (m1 == CFOLD_MOD_ZERO_WINS)
      return cfold_fma_rscale_zero_wins_f32(a, b, c, int32_t(d), kMode, CFOLD_PAYLOAD_ADD_F32, CFOLD_PAYLOAD_MUL_F32);
    return cfold_fma_rscale_f32(a, b, c, int32_t(d), kMode, CFOLD_PAYLOAD_ADD_F32, CFOLD_PAYLOAD_MUL_F32);
  case CFOLD_OP_ADD_FADD_RSCALE_F32_RRR: return cfold_fadd_rscale_f32(a, b, int32_t(c), kMode, CFOLD_PAYLOAD_ADD_F32);
  case CFOLD_OP_FMA_FADD_LSCALE_F32_RR: return cfold_add_f32(a, reduceForLog(b), kMode, CFOLD_PAYLOAD_ADD_F32);
  case CFOLD_OP_FMA_FREXPE_F32_R: return frexpe(a, m1, m2);
  case CFOLD_OP_ADD_FEXP_F32_RR: return cfold_fexp_f32_op(a, b);
  case CFOLD_OP_FMA_FADD_F32_RR:
  case CFOLD_OP_ADD_FADD_F32_RR: return cfold::addImpl<F32, F32>(a, b, kMode, CFOLD_PAYLOAD_ADD_F32);
  case CFOLD_OP_ADD_F32_TO_S32_R: return uint32_t(cfold_f32_to_s32(a, kMode));
  case CFOLD_OP_ADD_FRSQ_F32_R: return flushed(cfold_frsq_f32, a);
  case CFOLD_OP_ADD_FEXP_TABLE_U4_R: return cfold_fexp_table_f32(a);
  case CFOLD_OP_ADD_FRCP_F32_R: return flushed(cfold_frcp_f32, a);
  case CFOLD_OP_ADD_FRSQ_APPROX_F32_R: return cfold_frsq_approx_f32(a, true);
  default: return cfold_frcp_approx_f32(a); // ADD_FRCP_APPROX_f32 and every opcode the emulator does not know
  }
}

// One record reused for the steps of a sequence, as the GPU's sequences run through the emulator.
class Sequence {
public:
  uint32_t run(uint32_t opcode, std::initializer_list<uint32_t> operands, uint16_t m1 = 0, uint16_t m2 = 0) {
    instr_.opcode = opcode;
    instr_.operandCount = uint32_t(operands.size());
    instr_.result = &result_;
    unsigned i = 0;
    for (uint32_t w : operands)
      instr_.operands[i++] = w;
    for (; i < 4; ++i)
      instr_.operands[i] = 0;
    *instr_.result = execute(instr_, m1, m2, onHost_);
    return result_;
  }

private:
  bool onHost_ = cfold::hostRoundsToNearestEven(); // read once for the whole sequence
  cfold_instruction instr_{};
  uint32_t result_ = 0;
};

} // namespace

bool cfold_modifier_equal(const uint16_t a[3], const uint16_t b[3]) {
  uint16_t rest[3] = {b[0], b[1], b[2]};
  for (int i = 0; i < 3; ++i) {
    if (a[i] == 0)
      continue;
    int j = 0;
    while (j < 3 && rest[j] != a[i])
      ++j;
    if (j == 3)
      return false;
    rest[j] = 0;
  }
  return rest[0] == 0 && rest[1] == 0 && rest[2] == 0;
}

// A single instruction does not pay for reading the host's environment: the model computes it.
uint32_t cfold_emulate(const cfold_instruction &instr, uint16_t m1, uint16_t m2) {
  return execute(instr, m1, m2, false);
}

uint32_t cfold_sarvoth_recip_fast_impl(uint32_t x, bool flag) {
  Sequence q;
  if (flag)
    return q.run(CFOLD_OP_ADD_FRCP_F32_R, {x});
  uint32_t s = q.run(CFOLD_OP_ADD_FRCP_APPROX_F32_R, {x});
  uint32_t m = q.run(CFOLD_OP_FMA_FREXPM_F32_R, {x});
  uint32_t t = q.run(CFOLD_OP_FMA_FMA_RSCALE_F32_RRRR, {m, neg(s), kOne, 0}, CFOLD_MOD_ZERO_WINS);
  uint32_t n = q.run(CFOLD_OP_FMA_FREXPE_F32_R, {x}, CFOLD_MOD_NEGATE);
  return q.run(CFOLD_OP_FMA_FMA_RSCALE_F32_RRRR, {t, s, s, n});
}

uint32_t cfold_sarvoth_recip_impl(uint32_t x) { return cfold_sarvoth_recip_fast_impl(x, false); }

uint32_t cfold_sarvoth_rsqrt_fast_impl(uint32_t x, bool flag) {
  Sequence q;
  if (flag)
    return q.run(CFOLD_OP_ADD_FRSQ_F32_R, {x});
  uint32_t s = q.run(CFOLD_OP_ADD_FRSQ_APPROX_F32_R, {x});
  uint32_t m = q.run(CFOLD_OP_FMA_FREXPM_F32_R, {x}, CFOLD_MOD_SQRT_FORM);
  uint32_t sq = q.run(CFOLD_OP_FMA_FMUL_F32_RR, {s, s});
  uint32_t t = q.run(CFOLD_OP_FMA_FMA_RSCALE_F32_RRRR, {m, neg(sq), kOne, uint32_t(-1)}, CFOLD_MOD_ZERO_WINS);
  uint32_t n = q.run(CFOLD_OP_FMA_FREXPE_F32_R, {x}, CFOLD_MOD_SQRT_FORM, CFOLD_MOD_NEGATE);
  return q.run(CFOLD_OP_FMA_FMA_RSCALE_F32_RRRR, {t, s, s, n}, CFOLD_MOD_ZERO_WINS);
}

uint32_t cfold_sarvoth_rsqrt_impl(uint32_t x) { return cfold_sarvoth_rsqrt_fast_impl(x, false); }

uint32_t cfold_sarvoth_exp2_fast_impl(uint32_t x, bool flag) {
  Sequence q;
  if (flag) {
    uint32_t f = q.run(CFOLD_OP_FMA_FMA_RSCALE_F32_RRRR, {x, kOne, 0, 24});
    uint32_t i = q.run(CFOLD_OP_ADD_F32_TO_S32_R, {f});
    return q.run(CFOLD_OP_ADD_FEXP_F32_RR, {i, x});
  }
  // r holds x rounded to 1/16 in its low bits (1.5 x 2^19 added, then scaled by 2^-64). The instruction
  // clamps to [0, 1]: below -786432 the sum is negative, and a negative r would read as a huge exponent.
  uint32_t r = cfold_clamp_0_inf_f32(
      cfold_clamp_m1_1_f32(q.run(CFOLD_OP_ADD_FADD_RSCALE_F32_RRR, {x, 0x49400000, uint32_t(-64)})));
  uint32_t k = q.run(CFOLD_OP_ADD_FADD_RSCALE_F32_RRR, {r, 0xa9400000, 64});
  uint32_t f = cfold_clamp_m1_1_f32(q.run(CFOLD_OP_FMA_FADD_F32_RR, {x, neg(k)}));
  uint32_t p = q.run(CFOLD_OP_FMA_FMA_F32_RRR, {f, 0x3d635635, 0x3e75fffa});
  uint32_t t = q.run(CFOLD_OP_ADD_FEXP_TABLE_U4_R, {r});
  p = q.run(CFOLD_OP_FMA_FMA_F32_RRR, {p, f, 0x3f317218}); // ln 2
  uint32_t i = q.run(CFOLD_OP_FMA_ISUB_I32_RR, {r, 0x29400000});
  uint32_t g = q.run(CFOLD_OP_FMA_FMUL_F32_RR, {f, p});
  uint32_t n = q.run(CFOLD_OP_FMA_ARSHIFT_I32_RR, {i, 4});
  uint32_t y = cfold_clamp_0_inf_f32(q.run(CFOLD_OP_FMA_FMA_RSCALE_F32_RRRR, {g, t, t, n}));
  // 2^x is never below x: the maximum only carries a NaN input through.
  return q.run(CFOLD_OP_FMA_FMAX_F32_RR, {y, x}, CFOLD_MOD_MAX_NAN);
}

uint32_t cfold_sarvoth_log2_fast_impl(uint32_t x, bool flag) {
  Sequence q;
  if (flag) {
    uint32_t e = q.run(CFOLD_OP_FMA_FREXPE_F32_R, {x}, CFOLD_MOD_LOG_FORM);
    uint32_t g = q.run(CFOLD_OP_ADD_FLOGD_F32_R, {x});
    uint32_t u = q.run(CFOLD_OP_FMA_FADD_LSCALE_F32_RR, {neg(kOne), x});
    uint32_t ef = q.run(CFOLD_OP_FMA_S32_TO_F32_R, {e});
    return q.run(CFOLD_OP_FMA_FMA_F32_RRR, {g, u, ef});
  }
  uint32_t m = q.run(CFOLD_OP_FMA_FREXPM_F32_R, {x}, CFOLD_MOD_LOG_FORM);
  uint32_t r = q.run(CFOLD_OP_ADD_FLOG_TABLE_F32_R, {x}, CFOLD_MOD_TABLE);
  uint32_t u = q.run(CFOLD_OP_FMA_FMA_F32_RRR, {m, r, neg(kOne)});
  uint32_t l = q.run(CFOLD_OP_ADD_FLOG_TABLE_F32_R, {x}, CFOLD_MOD_LOG2);
  uint32_t v = q.run(CFOLD_OP_FMA_FMUL_F32_RR, {u, 0x3fb8aa3b}); // log2 e
  uint32_t e = q.run(CFOLD_OP_FMA_FREXPE_F32_R, {x}, CFOLD_MOD_LOG_FORM);
  uint32_t p = q.run(CFOLD_OP_FMA_FMA_F32_RRR, {u, 0x3eab3200, 0xbf0003f0});
  uint32_t ef = q.run(CFOLD_OP_FMA_S32_TO_F32_R, {e});
  uint32_t w = q.run(CFOLD_OP_FMA_FMA_F32_RRR, {v, p, 0x32a57060});
  uint32_t h = q.run(CFOLD_OP_FMA_FADD_F32_RR, {ef, l});
  uint32_t z = q.run(CFOLD_OP_FMA_FMA_F32_RRR, {u, w, v});
  return q.run(CFOLD_OP_FMA_FADD_F32_RR, {z, h});
}

} // namespace cfold_llvm

using namespace cfold_llvm;

extern "C" {

uint32_t cfold_sarvoth_recip_f32(uint32_t x) { return cfold_sarvoth_recip_impl(x); }
uint32_t cfold_sarvoth_recip_fast_f32(uint32_t x, uint32_t flag) { return cfold_sarvoth_recip_fast_impl(x, flag != 0); }
uint32_t cfold_sarvoth_rsqrt_f32(uint32_t x) { return cfold_sarvoth_rsqrt_impl(x); }
uint32_t cfold_sarvoth_rsqrt_fast_f32(uint32_t x, uint32_t flag) { return cfold_sarvoth_rsqrt_fast_impl(x, flag != 0); }
uint32_t cfold_sarvoth_exp2_fast_f32(uint32_t x, uint32_t flag) { return cfold_sarvoth_exp2_fast_impl(x, flag != 0); }
uint32_t cfold_sarvoth_log2_fast_f32(uint32_t x, uint32_t flag) { return cfold_sarvoth_log2_fast_impl(x, flag != 0); }

}
