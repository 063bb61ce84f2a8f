// The LIR interpreter on a loop whose body mixes the evaluator families a shader's arithmetic goes through: float
// add, multiply, maximum, clamp, negate and absolute value, a swizzle, conversions between float and integer, integer
// add, xor, shifts, minimum, a comparison and a select, over four lanes, and the loop's own counter and exit test.
// Each iteration of the benchmark is one whole run of the function (buffers, phis, branches and the dispatch of every
// node) on a pool that is reset between runs; "nodes" counts the node evaluations per second.
//
// The figure is the interpreter's own: a build of an earlier revision of the interpreter runs the same program, and
// the two binaries are compared side by side.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include "lir_build.h"
#include "lir_interp.h"
#include "vesk_bench_ratio.h"

namespace {

constexpr lir_type kI32 = 0x00010202u;
constexpr lir_type kB32 = 0x00010201u;
constexpr lir_type kV4F32 = 0x00040204u;
constexpr lir_type kV4I32 = 0x00040202u;
constexpr lir_type kV4B32 = 0x00040201u;

struct LoopFunction {
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool pool;
  lir_context *ctx = nullptr;
  lir_function *fn = nullptr;
  bool ok = false;

  lir_node *f32x4(lir_block *block, float a, float b, float c, float d) {
    float v[4] = {a, b, c, d};
    uint32_t bits[4];
    memcpy(bits, v, sizeof bits);
    return lir_build_const_u32(ctx, block, kV4F32, 4, bits);
  }
  lir_node *i32x4(lir_block *block, int32_t a, int32_t b, int32_t c, int32_t d) {
    uint32_t v[4] = {uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d)};
    return lir_build_const_u32(ctx, block, kV4I32, 4, v);
  }
  lir_node *i32(lir_block *block, uint32_t v) { return lir_build_const_u32(ctx, block, kI32, 1, &v); }

  explicit LoopFunction(uint32_t trips) {
    cmpbe_mempool_allocator_init(&allocator, malloc, free);
    if (!cmpbe_mempool_init(&pool, 0, &allocator))
      return;
    ctx = lir_context_new(&pool, nullptr);
    lir_type result = kV4I32;
    fn = ctx ? lir_module_add_function(ctx, 1, &result, "loop", 1, 0, nullptr) : nullptr;
    if (!fn)
      return;
    lir_block *entry = lir_block_new(ctx, fn), *loop = lir_block_new(ctx, fn), *exit = lir_block_new(ctx, fn);
    if (!entry || !loop || !exit)
      return;
    lir_node *x0 = f32x4(entry, 0.5f, -1.25f, 3.0f, 0.0f), *y0 = i32x4(entry, 1, -2, 3, 40000);
    lir_node *zero = i32(entry, 0);
    if (!lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, nullptr, loop, nullptr))
      return;

    lir_node *i = lir_build_phi_typed(ctx, loop, kI32), *x = lir_build_phi_typed(ctx, loop, kV4F32);
    lir_node *y = lir_build_phi_typed(ctx, loop, kV4I32);
    const uint32_t rotate[4] = {0x02030001u, 0xffffffffu, 0xffffffffu, 0xffffffffu}; // lanes 1, 0, 3, 2
    lir_node *x1 = lir_build_binary(ctx, loop, LIR_OP_FADD, kV4F32, x, f32x4(loop, 0.25f, 1.5f, -0.75f, 2.0f));
    lir_node *x2 = lir_build_binary(ctx, loop, LIR_OP_FMUL, kV4F32, x1, f32x4(loop, 0.5f, 0.75f, 1.25f, -0.5f));
    lir_node *x3 = lir_build_binary(ctx, loop, LIR_OP_FMAX, kV4F32, x2, f32x4(loop, -4.0f, -4.0f, -4.0f, -4.0f));
    lir_node *x4 = lir_build_unary(ctx, loop, LIR_OP_FSAT, kV4F32, x3);
    lir_node *s = lir_build_swizzle(ctx, loop, kV4F32, rotate, x4);
    lir_node *x6 = lir_build_unary(ctx, loop, LIR_OP_FNEG, kV4F32, s);
    lir_node *x7 = lir_build_unary(ctx, loop, LIR_OP_FABS, kV4F32, x6);
    lir_node *yi = lir_build_unary_imm(ctx, loop, LIR_OP_FLOAT_TO_SINT, kV4I32, 3, x7);
    lir_node *y1 = lir_build_binary(ctx, loop, LIR_OP_IADD, kV4I32, y, yi);
    lir_node *y2 = lir_build_binary(ctx, loop, LIR_OP_XOR, kV4I32, y1, i32x4(loop, 0x55, 0x0f0f, -1, 7));
    lir_node *shift = i32x4(loop, 3, 1, 35, 2);
    lir_node *y3 = lir_build_binary(ctx, loop, LIR_OP_SHL, kV4I32, y2, shift);
    lir_node *y4 =
        lir_build_binary(ctx, loop, LIR_OP_SMIN, kV4I32, y3, i32x4(loop, 1 << 20, 1 << 20, 1 << 20, 1 << 20));
    lir_node *y5 = lir_build_binary(ctx, loop, LIR_OP_LSHR, kV4I32, y4, shift);
    lir_node *negative = lir_build_binary_imm(ctx, loop, LIR_OP_ICMP, kV4B32, 5, y5, i32x4(loop, 0, 0, 0, 0));
    lir_node *sel = lir_build_ternary(ctx, loop, LIR_OP_SELECT, kV4I32, y5, y1, negative);
    lir_node *f = lir_build_unary_imm(ctx, loop, LIR_OP_SINT_TO_FLOAT, kV4F32, 3, sel);
    lir_node *x8 = lir_build_binary(ctx, loop, LIR_OP_FMUL, kV4F32, f, f32x4(loop, 0.001f, 0.002f, 0.003f, 0.004f));
    lir_node *n = lir_build_binary(ctx, loop, LIR_OP_IADD, kI32, i, i32(loop, 1));
    lir_node *more = lir_build_binary_imm(ctx, loop, LIR_OP_IEQ, kB32, 1, n, i32(loop, trips));
    if (!x1 || !x2 || !x3 || !x4 || !s || !x6 || !x7 || !yi || !y1 || !y2 || !y3 || !y4 || !y5 || !negative || !sel ||
        !f || !x8 || !n || !more)
      return;
    if (!lir_block_set_terminator(ctx, loop, LIR_TERM_BRANCH, more, loop, exit) ||
        !lir_phi_add_incoming(ctx, loop, i, zero, entry) || !lir_phi_add_incoming(ctx, loop, i, n, loop) ||
        !lir_phi_add_incoming(ctx, loop, x, x0, entry) || !lir_phi_add_incoming(ctx, loop, x, x8, loop) ||
        !lir_phi_add_incoming(ctx, loop, y, y0, entry) || !lir_phi_add_incoming(ctx, loop, y, sel, loop))
      return;
    ok = lir_block_set_return(ctx, exit, 1, &y) != nullptr;
  }
  ~LoopFunction() { cmpbe_mempool_term(&pool); }
};

int countNode(lir_node *, void *data) {
  ++*static_cast<int64_t *>(data);
  return 1;
}

void BM_InterpLoop(benchmark::State &state) {
  uint32_t trips = static_cast<uint32_t>(state.range(0));
  LoopFunction f(trips);
  cmpbe_mempool run;
  if (!f.ok || !cmpbe_mempool_init(&run, 0, &f.allocator)) {
    state.SkipWithError("building the function failed");
    return;
  }
  lir_node *results[1];
  int notFinished = 1;
  int64_t nodes = 0;
  // One counted run: the nodes a run evaluates, and that it ends at the return.
  if (!lir_interp_run(f.ctx, &run, f.fn, 1, results, 1 << 30, &notFinished, nullptr, nullptr, countNode, &nodes) ||
      notFinished) {
    state.SkipWithError("the run did not finish");
    cmpbe_mempool_term(&run);
    return;
  }
  for (auto _ : state) {
    cmpbe_mempool_reset(&run);
    int ran = lir_interp_run(f.ctx, &run, f.fn, 1, results, 1 << 30, &notFinished, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(ran);
    benchmark::DoNotOptimize(results[0]);
  }
  state.counters["nodes"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
  cmpbe_mempool_term(&run);
}
BENCHMARK(BM_InterpLoop)->Arg(16)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
