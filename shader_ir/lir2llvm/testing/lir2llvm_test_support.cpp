/*
 * Builds small LIR shaders in memory, runs the LLVM translation over them and hands back the
 * result as a module, as printed text or as a verifier report. A caller adds a function, takes its
 * entry block, appends nodes and a return, and then translates. The readers look at the LLVM
 * module held by the LIR context, so they share one result and cope with there being none. The
 * workload builder uses the same helpers to grow one seeded function of a requested size.
 */
#include "lir2llvm_test_support.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include "lir_build.h"
#include "lir_const.h"
#include "lir_symbol.h"

#include <cstring>

namespace lir2llvm_test {

// The context and its module store the address of desc, and desc that of options. Both are
// members, so the object must stay where it was built while the context is in use.
Shader::Shader(uint32_t stage, lir_gpu_id gpu) {
  options.gpu_id = gpu;
  desc.stage = stage;
  desc.options = &options;
  if (ctx) {
    ctx->shader_desc = &desc;
    ctx->stage = stage;
    ctx->module->shader_desc = &desc;
  }
}

// This body runs before the IrModule base is destroyed, so ctx can still be used to release the
// LLVM objects. Module pointers obtained from translate() or module() end here.
Shader::~Shader() {
  if (ctx)
    lir_context_release_llvm(ctx);
}

lir_function *Shader::function(const char *name, std::vector<lir_type> results, std::vector<lir_type> params) {
  return lir_module_add_function(ctx, static_cast<uint32_t>(results.size()), results.data(), name, 1,
                                 static_cast<uint32_t>(params.size()), params.data());
}

lir_block *Shader::entry(lir_function *fn) { return fn ? lir_block_new(ctx, fn) : nullptr; }

// The type is taken from the function's signature, so node and signature agree. The index is not
// checked and must be below the parameter count.
lir_node *Shader::param(lir_block *block, uint32_t i) {
  return lir_build_parameter(ctx, block, block->function->param_types[i], i);
}

// The first payload word is written after the node is made, with 0 when the caller gives none.
// Comparison and rounding codes travel in it.
lir_node *Shader::op(lir_block *block, lir_opcode opcode, lir_type type, std::vector<lir_node *> operands,
                     uint32_t payload0) {
  lir_node *n = node(block, opcode, type, std::move(operands));
  if (n)
    n->payload[0] = payload0;
  return n;
}

// The number of values is passed on as the lane count. Each value is cut to the element width, so
// 0x1ff becomes 0xff in an 8-bit lane.
lir_node *Shader::constI(lir_block *block, lir_type type, std::vector<uint64_t> values) {
  auto n = static_cast<uint32_t>(values.size());
  switch (lir_type_width_class(type)) {
  case lir_width_8: {
    std::vector<uint8_t> v(values.begin(), values.end());
    return lir_build_const_bytes(ctx, block, type, n, v.data());
  }
  case lir_width_16: {
    std::vector<uint16_t> v(values.begin(), values.end());
    return lir_build_const_u16(ctx, block, type, n, v.data());
  }
  case lir_width_32: {
    std::vector<uint32_t> v(values.begin(), values.end());
    return lir_build_const_u32(ctx, block, type, n, v.data());
  }
  default:
    return lir_build_const_u64(ctx, block, type, n, values.data());
  }
}

// Turns each value into the bit pattern of the element width and leaves the packing to constI();
// 1.0 becomes 0x3f800000 for a 32-bit lane.
lir_node *Shader::constF(lir_block *block, lir_type type, std::vector<double> values) {
  std::vector<uint64_t> bits;
  for (double v : values) {
    switch (lir_type_width_class(type)) {
    case lir_width_16: bits.push_back(lir_f64_to_f16(v)); break;
    case lir_width_32: bits.push_back(lir_f64_to_f32(v)); break;
    default: {
      uint64_t b;
      // Copies the bits of the double; a cast would convert the number and turn 1.5 into 1.
      std::memcpy(&b, &v, 8);
      bits.push_back(b);
    }
    }
  }
  return constI(block, type, bits);
}

bool Shader::ret(lir_block *block, std::vector<lir_node *> values) {
  return lir_block_set_return(ctx, block, static_cast<uint32_t>(values.size()), values.data()) != nullptr;
}

lir_symbol *Shader::symbol(const char *name, uint32_t storage_class, uint64_t size, uint32_t alignment) {
  return lir_module_add_symbol(ctx, name, storage_class, size, alignment);
}

// The state starts zeroed and gets only the context and module. The returned pointer is borrowed
// from the context.
llvm::Module *Shader::translate() {
  lir_pass_state state = {};
  state.context = ctx;
  state.module = ctx->module;
  return lir2llvm_run(&state) ? module() : nullptr;
}

const char *Shader::failure() const { return lir2llvm_failure(ctx); }

llvm::Module *Shader::module() const { return lir_context_llvm_module(ctx); }

std::string Shader::text() const {
  std::string out;
  if (module()) {
    // The stream writes into out and is destroyed at the end of this scope, so everything is
    // flushed before out is returned.
    llvm::raw_string_ostream os(out);
    module()->print(os, nullptr);
  }
  return out;
}

std::string Shader::functionText(const char *name) const {
  std::string out;
  if (module())
    if (llvm::Function *f = module()->getFunction(name)) {
      llvm::raw_string_ostream os(out);
      f->print(os);
    }
  return out;
}

// Without a module the answer is a non-empty text, so a comparison with "" fails instead of
// passing by accident. The verdict of verifyModule is dropped because the report carries it.
std::string Shader::verify() const {
  if (!module())
    return "no module";
  std::string out;
  llvm::raw_string_ostream os(out);
  llvm::verifyModule(*module(), &os);
  return os.str();
}

namespace {

// A small deterministic generator.
struct Rng {
  uint64_t s;
  uint32_t next() {
    // A linear congruential step modulo 2^64. The low bits of such a state repeat after short
    // periods, so the upper 31 are returned.
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
};

// A few nodes on acc and x, mostly integer arithmetic, some conversions, transcendental functions and lane reads;
// the last is the new acc.
lir_node *arithmetic(Shader &s, lir_block *block, lir_node *acc, lir_node *x, uint32_t n, Rng &rng) {
  static const lir_opcode kOps[] = {LIR_OP_IADD, LIR_OP_IMUL, LIR_OP_XOR,  LIR_OP_AND, LIR_OP_OR,
                                    LIR_OP_SHL,  LIR_OP_LSHR, LIR_OP_ASHR, LIR_OP_ISUB, LIR_OP_SMAX};
  // Selector 0 in each position, so the swizzle repeats lane 0 of its source.
  const uint32_t splat[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    // Twelve of the sixteen values reach the default, which adds one node; the others add two or
    // three. So n counts steps, not nodes. Adding or reordering draws changes the workload of a
    // given seed.
    switch (rng.next() % 16) {
    case 0: // widened and narrowed again
      acc = s.op(block, LIR_OP_TRUNCATE, kI32, {s.op(block, LIR_OP_SIGN_EXTEND, kI64, {acc})});
      break;
    case 1: // through the high half
      acc = s.op(block, LIR_OP_ZERO_EXTEND, kI32, {s.op(block, LIR_OP_NARROW_TO_HIGH, kI16, {acc})});
      break;
    case 2: { // through a float and a transcendental function
      lir_node *f = s.op(block, LIR_OP_SINT_TO_FLOAT, kF32, {acc}, 3);
      acc = s.op(block, LIR_OP_FLOAT_TO_SINT, kI32, {s.op(block, LIR_OP_COS, kF32, {f})}, 2);
      break;
    }
    case 3: { // a lane of a splat read at a run-time index
      lir_node *v = lir_build_swizzle(s.ctx, block, vec(kI32, 4), splat, acc);
      acc = s.op(block, LIR_OP_EXTRACT_DYNAMIC, kI32, {v, x});
      break;
    }
    default:
      acc = s.op(block, kOps[rng.next() % (sizeof kOps / sizeof kOps[0])], kI32, {acc, x});
      break;
    }
  }
  return acc;
}

} // namespace

lir_function *buildWorkload(Shader &s, uint32_t nodes, uint32_t seed) {
  Rng rng{seed * 2654435761ull + 1};
  lir_function *fn = s.function("main", {}, {kI32, kI32});
  lir_block *block = s.entry(fn);
  lir_node *x = s.param(block, 0);
  lir_node *acc = s.param(block, 1);
  // Made in the entry block, like x, so that it dominates the arms and loop bodies that use it
  // later.
  lir_node *one = s.constI(block, kI32, {1});
  // Counts the two parameters and the constant. The total is only checked between rounds, so the
  // last round may overshoot `nodes`.
  uint32_t built = 3;
  while (built < nodes) {
    uint32_t filler = 4 + rng.next() % 8;
    if (rng.next() % 2) {
      // A diamond: compare, two arms, a phi at the join.
      lir_node *cond = s.op(block, LIR_OP_ICMP, kB32, {acc, x}, rng.next() % 10);
      lir_block *left = lir_block_new(s.ctx, fn), *right = lir_block_new(s.ctx, fn), *join = lir_block_new(s.ctx, fn);
      lir_block_set_terminator(s.ctx, block, LIR_TERM_BRANCH, cond, left, right);
      lir_node *a = arithmetic(s, left, acc, x, filler, rng);
      lir_node *b = arithmetic(s, right, acc, one, filler, rng);
      lir_block_set_terminator(s.ctx, left, LIR_TERM_BRANCH, nullptr, join, nullptr);
      lir_block_set_terminator(s.ctx, right, LIR_TERM_BRANCH, nullptr, join, nullptr);
      lir_node *phi = lir_build_phi_typed(s.ctx, join, kI32);
      lir_phi_add_incoming(s.ctx, join, phi, a, left);
      lir_phi_add_incoming(s.ctx, join, phi, b, right);
      acc = phi;
      block = join;
      // The two arms count as filler each, plus the compare and the phi: a filler of 5 adds 12.
      built += 2 * filler + 2;
    } else {
      // A counted loop: header phis, a body, the back edge, and the exit.
      lir_node *zero = s.constI(block, kI32, {0});
      lir_node *limit = s.constI(block, kI32, {8});
      lir_block *header = lir_block_new(s.ctx, fn), *body = lir_block_new(s.ctx, fn), *exit = lir_block_new(s.ctx, fn);
      lir_block_set_terminator(s.ctx, block, LIR_TERM_BRANCH, nullptr, header, nullptr);
      // Both phis start without incoming values, because the body needs them before next and
      // updated exist.
      lir_node *i = lir_build_phi_typed(s.ctx, header, kI32);
      lir_node *value = lir_build_phi_typed(s.ctx, header, kI32);
      lir_node *cond = s.op(header, LIR_OP_ICMP, kB32, {i, limit}, 5);
      lir_block_set_terminator(s.ctx, header, LIR_TERM_BRANCH, cond, body, exit);
      lir_node *next = s.op(body, LIR_OP_IADD, kI32, {i, one});
      lir_node *updated = arithmetic(s, body, value, i, filler, rng);
      lir_block_set_terminator(s.ctx, body, LIR_TERM_BRANCH, nullptr, header, nullptr);
      // Here block must still be the one that branched into the header; it moves on to exit only
      // after the edges are recorded.
      lir_phi_add_incoming(s.ctx, header, i, zero, block);
      lir_phi_add_incoming(s.ctx, header, i, next, body);
      lir_phi_add_incoming(s.ctx, header, value, acc, block);
      lir_phi_add_incoming(s.ctx, header, value, updated, body);
      // The exit is entered from the header, so the phi is available there, while updated is
      // defined in the body and does not dominate it.
      acc = value;
      block = exit;
      built += filler + 7;
    }
  }
  s.ret(block);
  return fn;
}

} // namespace lir2llvm_test
