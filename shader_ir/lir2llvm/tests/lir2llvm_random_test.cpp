// Random modules over every opcode the translation takes: each opcode built at the types its translator accepts,
// with operands drawn from earlier values, placed in the blocks of the control-flow fixtures and of random shapes,
// translated and passed through LLVM's verifier. The opcodes the dispatch takes are found by probing it, so a new
// case there without a recipe here fails the coverage check.
#include <gtest/gtest.h>

#include "frontend_ext/GpuIntrinsics.h"
#include "lir2llvm_test_support.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include "lir_build.h"
#include "lir_metadata.h"
#include "lir_opcode.h"
#include "lir_symbol.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace lir2llvm_test;

namespace {

// One bit per stage number, so a recipe can name several stages at once. randomModule tests the
// bit of the module's stage against Recipe::stages, and kAnyStage holds just these three bits, so
// a further stage needs its own bit here and an entry in kStages.
constexpr uint32_t kVertex = 1u << LIR_STAGE_VERTEX, kFragment = 1u << LIR_STAGE_FRAGMENT,
                   kCompute = 1u << LIR_STAGE_COMPUTE, kAnyStage = kVertex | kFragment | kCompute;

// The two address types the memory and atomic recipes draw from: a 64-bit address in space 0 and a
// 32-bit one in space 6. randomModule declares a parameter of each, so the pool holds a
// non-constant address of both types from the start.
const lir_type kP64s0 = lir_type_make_pointer(lir_width_64, 0);
const lir_type kP32s6 = lir_type_make_pointer(lir_width_32, 6);

// Keeps the width class and lane count of the source and changes the kind alone: four 16-bit
// integer lanes give four boolean lanes of the 16-bit class. The comparison recipes take their
// result type from it, so result and operands agree in shape.
lir_type boolOf(lir_type t) { return lir_type_make(lir_kind_bool, lir_type_width_class(t), lir_type_count(t)); }
lir_type withCount(lir_type t, uint32_t n) { return lir_type_make(lir_type_get_kind(t), lir_type_width_class(t), n); }
lir_type withWidth(lir_type t, uint32_t w) { return lir_type_make(lir_type_get_kind(t), w, lir_type_count(t)); }
lir_type scalarOf(lir_type t) { return withCount(t, 1); }

// A linear congruential generator with explicit state. The sequence follows from the seed alone,
// so a failing seed printed by the test rebuilds the same module with the same binary. Adding or
// removing a draw anywhere shifts every later draw and so changes the modules of existing seeds.
struct Rng {
  uint64_t s;
  uint32_t next() {
    // The product and sum wrap modulo 2^64, which is the modulus of the generator.
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The upper 31 bits are returned because the low bits of a generator with a power-of-two
    // modulus repeat after short periods, and below takes its remainder from the low end of this
    // result.
    return static_cast<uint32_t>(s >> 33);
  }
  // Gives 0 to n - 1, and n must not be zero. The recipes use it for odds as well: below(4) == 0
  // holds for about one draw in four.
  uint32_t below(uint32_t n) { return next() % n; }
  // The vector must not be empty, since its size becomes the divisor in below. The element comes
  // back as a copy.
  template <typename T> T pick(const std::vector<T> &v) { return v[below(static_cast<uint32_t>(v.size()))]; }
};

// The generator's state in one block: the values usable there by type (those of the entry block and the block's
// own), the shader, and the opcodes built so far.
struct Gen {
  // Shader and random generator are shared by reference among all the Gen objects of one module,
  // so the draws of one block continue where the previous block stopped. The block, the pool and
  // the built set belong to each Gen.
  Shader &s;
  Rng &rng;
  lir_block *block = nullptr;
  // Keyed by the complete type, so lane count, width and, for pointers, address space must match
  // exactly before a value is offered as an operand. A list comes into being in keep together with
  // its first value, so a key that exists has at least one value.
  std::map<lir_type, std::vector<lir_node *>> pool;
  // Filled by op, by the recipes that build their node without op, and by finish for returns.
  // randomModule merges it into the outcome for reachable blocks only.
  std::set<uint32_t> built;

  // Pointer types take the integer path, so a fresh address is a small number. The node is made by
  // the shader directly and not through op, so constants made as operands do not count as coverage
  // of LIR_OP_CONSTANT; the recipe of that opcode records it itself.
  lir_node *constant(lir_type t) {
    uint32_t n = lir_type_count(t);
    if (lir_type_get_kind(t) == lir_kind_float) {
      // Each of these values is exact in half precision as well as in single precision, so one
      // list serves both float widths. It includes a negative zero and a negative number.
      static const std::vector<double> kValues = {0.5, -2.0, 3.25, 1.0, -0.0, 100.0};
      std::vector<double> v;
      for (uint32_t i = 0; i < n; ++i)
        v.push_back(rng.pick(kValues));
      return s.constF(block, t, v);
    }
    std::vector<uint64_t> v;
    // Boolean lanes get 0 or 1, other lanes 0 to 299. Zero is among them, and the values above 255
    // need more than eight bits.
    for (uint32_t i = 0; i < n; ++i)
      v.push_back(lir_type_get_kind(t) == lir_kind_bool ? rng.below(2) : rng.next() % 300);
    return s.constI(block, t, v);
  }
  // A value of the type: an earlier one most of the time, else a fresh constant.
  lir_node *any(lir_type t) {
    // The short circuit matters for the sequence: with no value of the type in the pool no number
    // is drawn for the odds, and the constant follows at once. With values there, three draws in
    // four reuse one of them.
    auto it = pool.find(t);
    if (it != pool.end() && !it->second.empty() && rng.below(4) != 0)
      return rng.pick(it->second);
    // The new constant joins the pool, so a type asked for once can be reused by later recipes of
    // the block, and in the entry block by all blocks that copy its pool.
    return keep(constant(t));
  }
  // Returns its argument, null included, so that fill can test the result of a recipe in the same
  // expression. Nodes without a value, such as stores and fences, pass through without entering
  // the pool, because nothing could use them as an operand.
  lir_node *keep(lir_node *n) {
    if (n && lir_type_get_kind(n->type) != lir_kind_none)
      pool[n->type].push_back(n);
    return n;
  }
  // The common way to add a node: the opcode is recorded only when the shader returned one. The
  // result is not put into the pool here; fill does that for the node a recipe returns, so helper
  // nodes inside a recipe stay private to it.
  lir_node *op(lir_opcode opcode, lir_type type, std::vector<lir_node *> operands = {}, uint32_t payload0 = 0) {
    lir_node *n = s.op(block, opcode, type, std::move(operands), payload0);
    if (n)
      built.insert(opcode);
    return n;
  }
  // A symbol of the class made on first use, with a built-in index and a location.
  lir_symbol *symbol(const char *name, uint32_t cls, uint32_t builtin = 0, uint64_t location = 1) {
    // Name and class together identify a symbol, so the same name under two classes gives two
    // symbols. The built-in index and location take effect on the first call only; a caller that
    // wants other values must use another name, as the built-in input recipes do.
    lir_symbol *sym = lir_module_find_symbol(s.ctx, name, cls);
    if (!sym) {
      sym = s.symbol(name, cls);
      sym->builtin_index = builtin;
      lir_symbol_set_location64(sym, location);
    }
    return sym;
  }
  // Builds the node that stands for the symbol's address. The type comes from the caller because
  // the recipes ask for the same opcode as a 16-bit index, a 32-bit integer or a pointer,
  // depending on the class of the symbol and its use.
  lir_node *ref(lir_symbol *sym, lir_type type) {
    lir_node *n = op(LIR_OP_SYMBOL_ADDRESS, type);
    n->payload_ptr = sym;
    return n;
  }
};

// Types by family: the integer and float shapes of the type cache that every lane-wise translator takes.
std::vector<lir_type> intTypes() {
  // Four widths with one to four lanes each: sixteen types.
  std::vector<lir_type> out;
  for (lir_type s : {kI8, kI16, kI32, kI64})
    for (uint32_t n : {1u, 2u, 3u, 4u})
      out.push_back(vec(s, n));
  return out;
}
std::vector<lir_type> floatTypes() {
  // Two widths with one to four lanes each: eight types.
  std::vector<lir_type> out;
  for (lir_type s : {kF16, kF32})
    for (uint32_t n : {1u, 2u, 3u, 4u})
      out.push_back(vec(s, n));
  return out;
}

struct Recipe {
  // The opcode the recipe stands for. fill prints it when build returns null. Several recipes may
  // share an opcode, and then each of them is a separate entry that is chosen on its own.
  lir_opcode op;
  // The stages whose modules may contain the node, as a mask of the bits above. Coverage is summed
  // over modules of all stages, so an opcode limited to one stage depends on the seeds that select
  // that stage.
  uint32_t stages;
  std::function<lir_node *(Gen &)> build; // the node of the opcode (and what it needs), or null
};

// Writes the per-lane bytes of a swizzle or combine payload.
void setLanes(lir_node *node, const std::vector<int> &lanes) {
  // The lane list lives in the payload words viewed as signed bytes, sixteen of them. Lanes past
  // the end of the list are written as -1, so {2, -1} gives one byte of 2 and fifteen of -1, and
  // no byte keeps a stale value.
  auto *bytes = reinterpret_cast<int8_t *>(node->payload);
  for (int i = 0; i < 16; ++i)
    bytes[i] = i < static_cast<int>(lanes.size()) ? static_cast<int8_t>(lanes[i]) : -1;
}

// Builds the table that both random tests walk. The helper lambdas capture the vector by reference
// since they run only inside this function, while the build functions capture by value because
// they outlive it. The length of the table enters the random draws, so a new recipe changes the
// modules of all seeds.
std::vector<Recipe> recipes() {
  std::vector<Recipe> r;
  const std::vector<lir_type> ints = intTypes(), floats = floatTypes();
  // The result has the type of the operand, so an opcode that changes the type needs convert or a
  // recipe of its own. The type is drawn when a module is built, not when the table is, so one
  // entry reaches all its types over the seeds.
  auto unaryOn = [&r](lir_opcode op, std::vector<lir_type> types, uint32_t stages = kAnyStage) {
    r.push_back({op, stages, [op, types](Gen &g) {
                   lir_type t = g.rng.pick(types);
                   return g.op(op, t, {g.any(t)});
                 }});
  };
  // Both operands have the result's type but are drawn separately, so they may be the same node.
  // Divisors and shift amounts are not restricted: a zero or an amount beyond the width may come
  // up, which does not matter because the modules are verified and not run.
  auto binaryOn = [&r](lir_opcode op, std::vector<lir_type> types) {
    r.push_back({op, kAnyStage, [op, types](Gen &g) {
                   lir_type t = g.rng.pick(types);
                   return g.op(op, t, {g.any(t), g.any(t)});
                 }});
  };
  auto ternaryOn = [&r](lir_opcode op, std::vector<lir_type> types) {
    r.push_back({op, kAnyStage, [op, types](Gen &g) {
                   lir_type t = g.rng.pick(types);
                   return g.op(op, t, {g.any(t), g.any(t), g.any(t)});
                 }});
  };
  // From one type to another of a pair, with a payload word from the list.
  using Pair = std::pair<lir_type, lir_type>;
  // One lane count is drawn for both sides, since these conversions work lane by lane. With the
  // pair {kI8, kI32} and n = 3 the node turns three 8-bit lanes into three 32-bit lanes. The
  // payload word comes from a list that holds the single value 0 when none is given.
  auto convert = [&r](lir_opcode op, std::vector<Pair> pairs, std::vector<uint32_t> words = {0}) {
    r.push_back({op, kAnyStage, [op, pairs, words](Gen &g) {
                   Pair p = g.rng.pick(pairs);
                   uint32_t n = 1 + g.rng.below(4);
                   lir_type from = lir_type_get_kind(p.first) == lir_kind_ptr ? p.first : withCount(p.first, n);
                   lir_type to = lir_type_get_kind(p.second) == lir_kind_ptr ? p.second : withCount(p.second, n);
                   return g.op(op, to, {g.any(from)}, g.rng.pick(words));
                 }});
  };

  // Integer arithmetic, logic and shifts.
  for (lir_opcode op : {LIR_OP_IADD, LIR_OP_IMUL, LIR_OP_ISUB, LIR_OP_SDIV, LIR_OP_UDIV, LIR_OP_AND, LIR_OP_OR,
                        LIR_OP_XOR, LIR_OP_AND_NOT, LIR_OP_NAND, LIR_OP_NOR, LIR_OP_OR_NOT, LIR_OP_XNOR, LIR_OP_SHL,
                        LIR_OP_LSHR, LIR_OP_ASHR, LIR_OP_SMAX, LIR_OP_SMIN, LIR_OP_UMAX, LIR_OP_UMIN})
    binaryOn(op, ints);
  for (lir_opcode op : {LIR_OP_INEG, LIR_OP_NOT, LIR_OP_IABS, LIR_OP_CLZ, LIR_OP_CLS, LIR_OP_POPCOUNT})
    unaryOn(op, ints);
  ternaryOn(LIR_OP_SCLAMP, ints);
  ternaryOn(LIR_OP_UCLAMP, ints);
  // Address sums: an integer address plus an offset in the spaces of the address table.
  r.push_back({LIR_OP_IADD, kAnyStage, [](Gen &g) {
                 // Each row gives the result's pointer type and the types of base and offset. They
                 // are written out because they are not uniform: the 64-bit address in space 8
                 // takes a 64-bit base with a 32-bit offset, while the 32-bit ones take two 32-bit
                 // integers.
                 struct Sum {
                   lir_type type, a, b;
                 } sums[] = {{lir_type_make_pointer(lir_width_32, 1), kI32, kI32},
                             {lir_type_make_pointer(lir_width_32, 5), kI32, kI32},
                             {lir_type_make_pointer(lir_width_64, 8), kI64, kI32},
                             {kP32s6, kI32, kI32}};
                 // The bound repeats the number of rows above, so a row added to the table is
                 // reached only if the bound grows with it. The same holds for the other tables
                 // indexed by a literal bound.
                 const Sum &s = sums[g.rng.below(4)];
                 return g.op(LIR_OP_IADD, s.type, {g.any(s.a), g.any(s.b)});
               }});
  // Float arithmetic and functions.
  for (lir_opcode op : {LIR_OP_FADD, LIR_OP_FSUB, LIR_OP_FMUL, LIR_OP_FDIV, LIR_OP_FMAX, LIR_OP_FMIN, LIR_OP_ATAN2,
                        LIR_OP_POW})
    binaryOn(op, floats);
  for (lir_opcode op : {LIR_OP_FNEG, LIR_OP_FRECIP, LIR_OP_FABS, LIR_OP_FCEIL, LIR_OP_FFLOOR, LIR_OP_FRACT,
                        LIR_OP_FROUND_EVEN, LIR_OP_FROUND_AWAY, LIR_OP_FTRUNC, LIR_OP_ACOS, LIR_OP_ASIN, LIR_OP_ATAN,
                        LIR_OP_TAN, LIR_OP_RSQRT, LIR_OP_SQRT, LIR_OP_COS, LIR_OP_SIN, LIR_OP_EXP2, LIR_OP_EXP,
                        LIR_OP_LOG, LIR_OP_LOG2, LIR_OP_FSAT, LIR_OP_FMAX_ZERO, LIR_OP_FCLAMP_SNORM,
                        LIR_OP_NORMALIZE})
    unaryOn(op, floats);
  // Integer and float shapes together, 16 + 8 = 24 types. The list is reused below for selects,
  // constants, undefined values and, with a boolean added, the pass-through opcodes.
  std::vector<lir_type> signTypes = ints;
  signTypes.insert(signTypes.end(), floats.begin(), floats.end());
  unaryOn(LIR_OP_SIGN, signTypes);
  ternaryOn(LIR_OP_FCLAMP, floats);
  ternaryOn(LIR_OP_FMA, floats);
  // Restricted to fragment shaders. The two payload words are drawn as 0 or 1 independently, which
  // gives four combinations over the seeds; the catalogue test needs calls of all four delta
  // intrinsics, x and y, coarse and fine.
  r.push_back({LIR_OP_DERIVATIVE, kFragment, [floats](Gen &g) {
                 lir_type t = g.rng.pick(floats);
                 lir_node *n = g.op(LIR_OP_DERIVATIVE, t, {g.any(t)});
                 n->payload[4] = g.rng.below(2);
                 n->payload[5] = g.rng.below(2);
                 return n;
               }});
  // Comparisons, booleans and selects.
  r.push_back({LIR_OP_ICMP, kAnyStage, [ints](Gen &g) {
                 // The recipe is listed under ICMP but builds IEQ in about half the cases, with
                 // the same payload range of 0 to 9. One module may therefore lack an ICMP, and
                 // coverage of it comes from the sweep and from the branch conditions that finish
                 // builds.
                 lir_type t = g.rng.pick(ints);
                 return g.op(g.rng.below(2) ? LIR_OP_ICMP : LIR_OP_IEQ, boolOf(t), {g.any(t), g.any(t)},
                             g.rng.below(10));
               }});
  r.push_back({LIR_OP_IEQ, kAnyStage, [ints](Gen &g) {
                 lir_type t = g.rng.pick(ints);
                 return g.op(LIR_OP_IEQ, boolOf(t), {g.any(t), g.any(t)}, g.rng.below(2));
               }});
  r.push_back({LIR_OP_FCMP, kAnyStage, [floats](Gen &g) {
                 lir_type t = g.rng.pick(floats);
                 // The float predicates follow the integer ones in the numbering: 10 + below(6)
                 // gives 10 to 15, while the integer comparison above draws 0 to 9.
                 return g.op(LIR_OP_FCMP, boolOf(t), {g.any(t), g.any(t)}, 10 + g.rng.below(6));
               }});
  r.push_back({LIR_OP_INT_TO_BOOL, kAnyStage, [ints](Gen &g) {
                 lir_type t = g.rng.pick(ints);
                 return g.op(LIR_OP_INT_TO_BOOL, boolOf(t), {g.any(t)});
               }});
  r.push_back({LIR_OP_FLOAT_TO_BOOL, kAnyStage, [floats](Gen &g) {
                 lir_type t = g.rng.pick(floats);
                 return g.op(LIR_OP_FLOAT_TO_BOOL, boolOf(t), {g.any(t)});
               }});
  for (lir_opcode op : {LIR_OP_BOOL_ALL, LIR_OP_BOOL_ANY})
    r.push_back({op, kAnyStage, [op](Gen &g) {
                   // The operand may have any of the width classes 0 to 3 and one to four lanes,
                   // whereas the result is a single 32-bit boolean in all cases.
                   lir_type t = lir_type_make(lir_kind_bool, g.rng.below(4), 1 + g.rng.below(4));
                   return g.op(op, kB32, {g.any(t)});
                 }});
  r.push_back({LIR_OP_SELECT, kAnyStage, [signTypes](Gen &g) {
                 lir_type t = g.rng.pick(signTypes);
                 // The condition has as many lanes as the values but a 32-bit element whatever
                 // their width: for three half lanes it is three 32-bit booleans or three 32-bit
                 // integers. It comes last in the operand list, after the two values.
                 lir_type cond = g.rng.below(2) ? boolOf(withWidth(t, lir_width_32)) : withCount(kI32, lir_type_count(t));
                 return g.op(LIR_OP_SELECT, t, {g.any(t), g.any(t), g.any(cond)});
               }});
  // Pass-through opcodes.
  std::vector<lir_type> values = signTypes;
  // Adds the scalar boolean to the integer and float shapes, so the pass-through opcodes also meet
  // a type that the arithmetic lists do not contain.
  values.push_back(kB32);
  for (lir_opcode op : {LIR_OP_BOOL_WIDEN, LIR_OP_BOOL_NARROW, LIR_OP_RESERVED_131, LIR_OP_POSITION_OUTPUT,
                        LIR_OP_RESERVED_324})
    unaryOn(op, values);
  // Conversions.
  convert(LIR_OP_FLOAT_NARROW, {{kF32, kF16}}, {0, 1, 2, 3, 4});
  convert(LIR_OP_FLOAT_WIDEN, {{kF16, kF32}});
  convert(LIR_OP_BOOL_TO_FLOAT, {{kB32, kF32}, {kB32, kF16}});
  convert(LIR_OP_BOOL_TO_INT, {{kB32, kI32}, {kB32, kI16}, {kB32, kI8}});
  convert(LIR_OP_ZERO_EXTEND, {{kI8, kI32}, {kI16, kI32}, {kI32, kI64}, {kI8, kI16}});
  convert(LIR_OP_SIGN_EXTEND, {{kI8, kI32}, {kI16, kI64}, {kI32, kI64}, {kI8, kI16}});
  convert(LIR_OP_TRUNCATE, {{kI64, kI8}, {kI32, kI16}, {kI64, kI32}, {kI16, kI8}});
  // The word lists hold 0 to 3 and one value apart from that run, 7 here and 9 for the conversions
  // to float, so the translators also meet a payload outside the run.
  for (lir_opcode op : {LIR_OP_FLOAT_TO_SINT, LIR_OP_FLOAT_TO_UINT})
    convert(op, {{kF32, kI32}, {kF32, kI16}, {kF16, kI32}, {kF16, kI64}, {kF32, kI64}, {kF16, kI16}}, {0, 1, 2, 3, 7});
  for (lir_opcode op : {LIR_OP_SINT_TO_FLOAT, LIR_OP_UINT_TO_FLOAT})
    convert(op, {{kI32, kF32}, {kI16, kF32}, {kI32, kF16}, {kI64, kF32}, {kI16, kF16}}, {0, 1, 2, 3, 9});
  convert(LIR_OP_WIDEN_TO_HIGH, {{kI16, kI32}, {kI32, kI64}, {kI8, kI16}});
  convert(LIR_OP_NARROW_TO_HIGH, {{kI64, kI32}, {kI32, kI16}, {kI16, kI8}});
  convert(LIR_OP_NARROW_SAT_SIGNED, {{kI32, kI16}, {kI16, kI8}, {kI32, kI8}, {kI64, kI16}});
  convert(LIR_OP_NARROW_SAT_UNSIGNED, {{kI32, kI16}, {kI16, kI8}, {kI32, kI8}, {kI64, kI16}});
  convert(LIR_OP_QUANTIZE_F16, {{kF32, kF32}});
  // Reinterpretation between shapes of the same size, booleans regrouping their lanes.
  r.push_back({LIR_OP_COPY, kAnyStage, [](Gen &g) {
                 // The integer and float pairs keep the number of bits: 4 x 16 = 2 x 32, 4 x 8 =
                 // 32 and 64 = 2 x 32. A pair added here has to be a reinterpretation the
                 // translator accepts, since a failed translation fails the whole module.
                 static const std::pair<lir_type, lir_type> kPairs[] = {
                     {vec(kI16, 4), vec(kF32, 2)}, {kF32, kI32},           {kI32, kF32},
                     {vec(kB32, 4), vec(kB32, 2)}, {vec(kB32, 4), lir_type_make(lir_kind_bool, 0, 8)},
                     {vec(kB32, 4), vec(kI32, 4)}, {vec(kI8, 4), kI32},    {kI64, vec(kI32, 2)},
                     {kF32, kB32},                 {vec(kB32, 2), vec(kF32, 2)}, {kF32, lir_type_make_pointer(2, 1)}};
                 // The bound comes from the size of the table, so a pair added above is drawn
                 // without a change here.
                 const auto &p = kPairs[g.rng.below(sizeof kPairs / sizeof kPairs[0])];
                 return g.op(LIR_OP_COPY, p.second, {g.any(p.first)});
               }});
  // Lanes.
  std::vector<lir_type> elements = {kI8, kI16, kI32, kF16, kF32};
  r.push_back({LIR_OP_SWIZZLE, kAnyStage, [elements](Gen &g) {
                 lir_type e = g.rng.pick(elements);
                 // Source and result lane counts are drawn independently, so the swizzle may
                 // widen, narrow or keep the vector. Each lane number must stay below the source
                 // count, hence below(from) in the loop.
                 uint32_t from = 1 + g.rng.below(4), to = 1 + g.rng.below(4);
                 std::vector<int> lanes;
                 // The test on i keeps lane 0 defined, so no swizzle is made of undefined lanes
                 // only. Later lanes are -1 about once in five. With from = 2 and to = 3 a
                 // possible list is {1, -1, 0}.
                 for (uint32_t i = 0; i < to; ++i)
                   lanes.push_back(i && g.rng.below(5) == 0 ? -1 : static_cast<int>(g.rng.below(from)));
                 lir_node *n = g.op(LIR_OP_SWIZZLE, vec(e, to), {g.any(vec(e, from))});
                 setLanes(n, lanes);
                 return n;
               }});
  r.push_back({LIR_OP_VECTOR_COMBINE, kAnyStage, [elements](Gen &g) {
                 lir_type t = vec(g.rng.pick(elements), 2 + g.rng.below(3));
                 // One to four operands, all of the result's type. In contrast to the swizzle, a
                 // lane entry here names the operand that supplies the lane, so it is bounded by k
                 // and not by the lane count.
                 uint32_t k = 1 + g.rng.below(4);
                 std::vector<lir_node *> ops;
                 for (uint32_t i = 0; i < k; ++i)
                   ops.push_back(g.any(t));
                 std::vector<int> lanes;
                 // As in the swizzle, lane 0 always names an operand. With k = 2 and three lanes
                 // the list {1, 0, -1} takes lane 0 from the second operand and lane 1 from the
                 // first.
                 for (uint32_t i = 0; i < lir_type_count(t); ++i)
                   lanes.push_back(i && g.rng.below(5) == 0 ? -1 : static_cast<int>(g.rng.below(k)));
                 lir_node *n = g.op(LIR_OP_VECTOR_COMBINE, t, ops);
                 setLanes(n, lanes);
                 return n;
               }});
  r.push_back({LIR_OP_EXTRACT_DYNAMIC, kAnyStage, [elements](Gen &g) {
                 static const uint32_t kCounts[] = {1, 2, 3, 4};
                 lir_type e = g.rng.pick(elements);
                 // The index is an ordinary value and not bounded by the lane count, so it may
                 // point past the vector. That is enough for a check of structure, and both index
                 // widths come up.
                 lir_type index = g.rng.below(2) ? kI32 : kI16;
                 return g.op(LIR_OP_EXTRACT_DYNAMIC, e, {g.any(vec(e, kCounts[g.rng.below(4)])), g.any(index)});
               }});
  r.push_back({LIR_OP_LENGTH, kAnyStage, [floats](Gen &g) {
                 lir_type t = g.rng.pick(floats);
                 return g.op(LIR_OP_LENGTH, scalarOf(t), {g.any(t)});
               }});
  r.push_back({LIR_OP_CUBEMAP_COORDS, kAnyStage, [](Gen &g) {
                 // The result is three single-precision lanes even when the operand has half
                 // lanes.
                 return g.op(LIR_OP_CUBEMAP_COORDS, vec(kF32, 3), {g.any(vec(g.rng.below(2) ? kF16 : kF32, 3))});
               }});
  // The number in the opcode is the lane that divides, so the vector must contain it: lane + 1 +
  // below(4 - lane) gives two to four lanes for lane 1, three or four for lane 2 and exactly four
  // for lane 3.
  for (uint32_t lane : {1u, 2u, 3u}) {
    lir_opcode op = lane == 1 ? LIR_OP_PROJECTIVE_DIVIDE_1 : lane == 2 ? LIR_OP_PROJECTIVE_DIVIDE_2
                                                                      : LIR_OP_PROJECTIVE_DIVIDE_3;
    r.push_back({op, kAnyStage, [op, lane](Gen &g) {
                   lir_type t = vec(g.rng.below(2) ? kF16 : kF32, lane + 1 + g.rng.below(4 - lane));
                   return g.op(op, t, {g.any(t)});
                 }});
  }
  r.push_back({LIR_OP_LANE2_TOP_BITS, kAnyStage, [](Gen &g) {
                 // Three or four lanes, so that lane 2 exists, with float or integer elements; the
                 // result is one 32-bit integer.
                 return g.op(LIR_OP_LANE2_TOP_BITS, kI32, {g.any(vec(g.rng.below(2) ? kF32 : kI32, 3 + g.rng.below(2)))});
               }});
  // Values.
  r.push_back({LIR_OP_CONSTANT, kAnyStage, [signTypes](Gen &g) {
                 // Goes through constant and not op, so the opcode is recorded by hand below. This
                 // is the only place where a constant counts as covered.
                 lir_node *n = g.constant(g.rng.pick(signTypes));
                 if (n)
                   g.built.insert(LIR_OP_CONSTANT);
                 return n;
               }});
  r.push_back({LIR_OP_UNDEF, kAnyStage, [signTypes](Gen &g) { return g.op(LIR_OP_UNDEF, g.rng.pick(signTypes)); }});
  r.push_back({LIR_OP_PARAMETER, kAnyStage, [](Gen &g) {
                 lir_function *fn = g.block->function;
                 // The index goes into the payload and selects the declared type, so node and
                 // signature agree. The function must have at least one parameter, which the fixed
                 // parameter list of randomModule provides.
                 uint32_t i = g.rng.below(fn->param_count);
                 return g.op(LIR_OP_PARAMETER, fn->param_types[i], {}, i);
               }});
  r.push_back({LIR_OP_FIRST_ARGUMENT, kAnyStage,
               [](Gen &g) { return g.op(LIR_OP_FIRST_ARGUMENT, g.block->function->param_types[0]); }});
  r.push_back({LIR_OP_ALLOCA, kAnyStage, [](Gen &g) {
                 lir_node *n = g.op(LIR_OP_ALLOCA, kP32s6);
                 // Word 0 is a multiple of four from 4 to 32, and word 2 a power of two from 1 to
                 // 16. The returned address enters the pool as kP32s6, so later loads, stores and
                 // atomics of the block can use it.
                 n->payload[0] = 4 + 4 * g.rng.below(8);
                 n->payload[2] = 1u << g.rng.below(5);
                 return n;
               }});
  r.push_back({LIR_OP_UNIFORM_BUFFER_OFFSET, kAnyStage, [](Gen &g) {
                 lir_node *n = g.op(LIR_OP_UNIFORM_BUFFER_OFFSET, kI32);
                 n->payload_ptr = g.symbol("rnd_uniform", 9);
                 return n;
               }});
  r.push_back({LIR_OP_BUFFER_REF, kAnyStage, [](Gen &g) {
                 // The element and its type are static because the symbol keeps a plain pointer to
                 // them; they must outlast the shader, and all modules share the same constant
                 // objects.
                 static const lir_symbol_element kSized = {2, 1, 2, 1, 4, 0, 0};
                 static const lir_symbol_type kSizedType = {0, &kSized, 0, nullptr, 0, nullptr};
                 lir_symbol *sym = g.rng.below(2) ? g.symbol("rnd_default_block", 9) : g.symbol("rnd_ssbo", 7);
                 // Only the symbol of class 7 is given a type. The assignment repeats on later
                 // uses of the symbol and stores the same pointer again.
                 if (sym->storage_class == 7)
                   sym->type = &kSizedType;
                 lir_node *n = g.op(LIR_OP_BUFFER_REF, kI32);
                 n->payload_ptr = sym;
                 return n;
               }});
  // System values.
  struct System {
    lir_opcode op;
    lir_type type;
    uint32_t stages;
  };
  // Nodes without operands, so a row needs just the result type and the stages that have the
  // value. The lambda copies the row, since the loop variable is gone by the time a module is
  // built.
  for (System sys : {System{LIR_OP_PRIMITIVE_ID, kI32, kAnyStage}, System{LIR_OP_CUMULATIVE_COVERAGE, kI32, kFragment},
                     System{LIR_OP_RASTERIZER_COVERAGE, kI32, kFragment},
                     System{LIR_OP_SAMPLE_POSITIONS, kI64, kFragment}, System{LIR_OP_VERTEX_INDEX, kI32, kVertex},
                     System{LIR_OP_FRAGMENT_XY, vec(kI16, 2), kFragment},
                     System{LIR_OP_WORKGROUP_ID, vec(kI32, 3), kCompute},
                     System{LIR_OP_GLOBAL_INVOCATION_ID, vec(kI32, 3), kCompute},
                     System{LIR_OP_LOCAL_INVOCATION_ID, vec(kI32, 3), kCompute}})
    r.push_back({sys.op, sys.stages, [sys](Gen &g) { return g.op(sys.op, sys.type); }});
  // The zero type makes a node without a value. fill still needs a non-null node back, but keep
  // leaves it out of the pool.
  r.push_back({LIR_OP_BARRIER, kCompute, [](Gen &g) { return g.op(LIR_OP_BARRIER, 0); }});
  r.push_back({LIR_OP_FENCE, kAnyStage, [](Gen &g) { return g.op(LIR_OP_FENCE, 0); }});
  // Fragment outputs and tests.
  r.push_back({LIR_OP_DISCARD, kFragment,
               [](Gen &g) { return g.op(LIR_OP_DISCARD, 0, {g.any(kB32), g.any(kI32)}); }});
  r.push_back({LIR_OP_ALPHA_TEST, kFragment, [](Gen &g) {
                 // An undefined mask is drawn in about half the cases. The catalogue holds one
                 // alpha test intrinsic with a mask and one without, and both must be called
                 // somewhere in the sweep.
                 lir_node *mask = g.rng.below(2) ? g.op(LIR_OP_UNDEF, kI32) : g.any(kI32);
                 return g.op(LIR_OP_ALPHA_TEST, 0, {mask, g.any(kF32)});
               }});
  r.push_back({LIR_OP_BLEND, kFragment,
               [](Gen &g) { return g.op(LIR_OP_BLEND, 0, {g.any(vec(kF32, 4)), g.any(kI32)}); }});
  r.push_back({LIR_OP_SAMPLER_TRANSFORM, kAnyStage, [](Gen &g) {
                 return g.op(LIR_OP_SAMPLER_TRANSFORM, vec(kF16, 4), {g.any(vec(kF16, 4)), g.any(kI32)});
               }});
  for (lir_opcode op : {LIR_OP_VARYING_LOAD_AT_POSITION, LIR_OP_VARYING_LOAD_AT_SAMPLE})
    r.push_back({op, kFragment, [op](Gen &g) {
                   // The flags are a constant from a fixed list and not a value from the pool, so
                   // the translator meets just these words. A pool value could be a parameter or
                   // the result of another node.
                   lir_node *flags = g.s.constI(g.block, kI32, {g.rng.pick(std::vector<uint64_t>{0x10, 0x20, 0x08, 0x30})});
                   return g.op(op, vec(kF32, 4), {g.any(kI32), flags, g.any(kI32)});
                 }});
  // Memory: loads and stores through integer addresses in spaces 0 and 6, copies and atomics.
  std::vector<lir_type> stored = {kI32, kF32, vec(kI32, 4), vec(kF16, 2), vec(kB32, 2), kI16, kI8, kB32, kI64};
  // The volatile opcode shares the recipe of the plain one. Type and address are drawn
  // independently, so the stored types meet both address spaces over the seeds.
  for (lir_opcode op : {LIR_OP_LOAD, LIR_OP_LOAD_VOLATILE})
    r.push_back({op, kAnyStage, [op, stored](Gen &g) {
                   return g.op(op, g.rng.pick(stored), {g.any(g.rng.below(2) ? kP64s0 : kP32s6)});
                 }});
  for (lir_opcode op : {LIR_OP_STORE, LIR_OP_STORE_VOLATILE})
    r.push_back({op, kAnyStage, [op, stored](Gen &g) {
                   return g.op(op, 0, {g.any(g.rng.below(2) ? kP64s0 : kP32s6), g.any(g.rng.pick(stored))});
                 }});
  r.push_back({LIR_OP_LOAD, kAnyStage, [](Gen &g) {
                 // A workgroup global's address, or a uniform of the default block.
                 if (g.rng.below(2)) {
                   // The address is built on the spot and not drawn from the pool, so the load is
                   // certain to go through a symbol of class 6. The other path does the same with
                   // a symbol of class 9 and a pointer in space 9.
                   lir_node *shared = g.ref(g.symbol("rnd_shared", 6), kP32s6);
                   return g.op(LIR_OP_LOAD, kI32, {shared});
                 }
                 lir_node *u = g.ref(g.symbol("gl_vesk_RndThing", 9), lir_type_make_pointer(lir_width_32, 9));
                 return g.op(LIR_OP_LOAD, kF32, {u});
               }});
  r.push_back({LIR_OP_MEMCPY, kAnyStage, [](Gen &g) {
                 // Both flags are constant nodes of 0 or 1, made directly by the shader so that
                 // the pool cannot supply a variable in their place. They follow destination,
                 // source and length in the operand list.
                 lir_node *volatileDst = g.s.constI(g.block, kI32, {g.rng.below(2)});
                 lir_node *volatileSrc = g.s.constI(g.block, kI32, {g.rng.below(2)});
                 // Goes into payload word 0. The list includes 0 next to real powers of two, so a
                 // copy without a stated alignment is translated as well.
                 static const uint32_t kAligns[] = {0, 1, 4, 16};
                 return g.op(LIR_OP_MEMCPY, 0,
                             {g.any(g.rng.below(2) ? kP64s0 : kP32s6), g.any(g.rng.below(2) ? kP64s0 : kP32s6),
                              g.any(g.rng.pick(std::vector<lir_type>{kI16, kI32, kI64})), volatileDst, volatileSrc},
                             kAligns[g.rng.below(4)]);
               }});
  r.push_back({LIR_OP_ATOMIC_CMPXCHG, kAnyStage, [](Gen &g) {
                 return g.op(LIR_OP_ATOMIC_CMPXCHG, kI32,
                             {g.any(g.rng.below(2) ? kP64s0 : kP32s6), g.any(kI32), g.any(kI32)});
               }});
  for (lir_opcode op : {LIR_OP_ATOMIC_ADD, LIR_OP_ATOMIC_AND, LIR_OP_ATOMIC_OR, LIR_OP_ATOMIC_SMAX,
                        LIR_OP_ATOMIC_SMIN, LIR_OP_ATOMIC_SUB, LIR_OP_ATOMIC_UMAX, LIR_OP_ATOMIC_UMIN,
                        LIR_OP_ATOMIC_XCHG, LIR_OP_ATOMIC_XOR})
    r.push_back({op, kAnyStage, [op](Gen &g) {
                   // Addition alone is also built on a 32-bit float; the other read-modify-write
                   // opcodes stay with the 32-bit integer. Operand and result share the type.
                   lir_type t = op == LIR_OP_ATOMIC_ADD && g.rng.below(2) ? kF32 : kI32;
                   return g.op(op, t, {g.any(g.rng.below(2) ? kP64s0 : kP32s6), g.any(t)});
                 }});
  for (lir_opcode op : {LIR_OP_ATOMIC_INC, LIR_OP_ATOMIC_DEC})
    r.push_back({op, kAnyStage,
                 [op](Gen &g) { return g.op(op, kI32, {g.any(g.rng.below(2) ? kP64s0 : kP32s6)}); }});
  // Symbol references by class, and uniform loads.
  r.push_back({LIR_OP_SYMBOL_ADDRESS, kAnyStage, [](Gen &g) {
                 // The result type depends on the class: 16 bits for classes 3 and 4, 32 bits for
                 // classes 9 and 2. The node enters the pool under that type, so symbol addresses
                 // also turn up later as plain integer operands.
                 switch (g.rng.below(4)) {
                 case 0: return g.ref(g.symbol("rnd_image", 3, 0, 0), kI16);
                 case 1: return g.ref(g.symbol("rnd_sampler", 4, 0, 0), kI16);
                 case 2: return g.ref(g.symbol("rnd_builtin_uniform", 9), kI32);
                 default: return g.ref(g.symbol("rnd_location", 2, 0, 0x10), kI32);
                 }
               }});
  r.push_back({LIR_OP_SYMBOL_ADDRESS, kVertex,
               [](Gen &g) { return g.ref(g.symbol("rnd_attribute", g.rng.below(2)), kI32); }});
  r.push_back({LIR_OP_UNIFORM_LOAD, kAnyStage, [](Gen &g) {
                 static const lir_type kTypes[] = {kB32, vec(kF32, 4), vec(kI16, 2), kF32, vec(kI32, 3)};
                 return g.op(LIR_OP_UNIFORM_LOAD, kTypes[g.rng.below(5)], {g.any(kI32), g.any(kI32)});
               }});
  // Attribute loads and stores of vertex shaders, varyings of fragment shaders.
  for (lir_opcode op : {LIR_OP_ATTRIBUTE_LOAD, LIR_OP_ATTRIBUTE_LOAD_INDEXED, LIR_OP_ATTRIBUTE_LOAD_S,
                        LIR_OP_ATTRIBUTE_LOAD_INDEXED_S, LIR_OP_ATTRIBUTE_LOAD_U, LIR_OP_ATTRIBUTE_LOAD_INDEXED_U})
    r.push_back({op, kVertex, [op](Gen &g) {
                   // Only the _U opcodes load integer lanes here; the plain and _S ones load
                   // floats. The varying loads and the attribute stores divide differently: there
                   // _S goes with the integers.
                   bool second = op == LIR_OP_ATTRIBUTE_LOAD_U || op == LIR_OP_ATTRIBUTE_LOAD_INDEXED_U;
                   bool indexed = op == LIR_OP_ATTRIBUTE_LOAD_INDEXED || op == LIR_OP_ATTRIBUTE_LOAD_INDEXED_S ||
                                  op == LIR_OP_ATTRIBUTE_LOAD_INDEXED_U;
                   lir_type type = second ? vec(kI32, 1 + g.rng.below(4)) : vec(kF32, 1 + g.rng.below(4));
                   // The address space is drawn as 0 or 1 for the same symbol, so both forms of
                   // attribute address reach the translator. The indexed opcodes add a 16-bit or
                   // 32-bit index as second operand.
                   lir_node *a = g.ref(g.symbol("rnd_attr", 0), lir_type_make_pointer(lir_width_32, g.rng.below(2)));
                   if (indexed)
                     return g.op(op, type, {a, g.any(g.rng.below(2) ? kI16 : kI32)});
                   return g.op(op, type, {a});
                 }});
  r.push_back({LIR_OP_ATTRIBUTE_LOAD, kVertex, [](Gen &g) {
                 // The built-in inputs: vertex, instance index and instance id.
                 static const uint32_t kBuiltins[] = {32, 31, 34};
                 // Called for its effect alone: the symbol has to be in the module, and no node of
                 // the recipe refers to it.
                 g.symbol("gl_vesk_non_rmu_buffer", 9);
                 uint32_t builtin = kBuiltins[g.rng.below(3)];
                 // One name per built-in index, since symbol sets the index on first use only.
                 // With a shared name a second draw in the same module would silently keep the
                 // index of the first.
                 const char *name = builtin == 32 ? "rnd_vertex_id" : builtin == 31 ? "rnd_instance_index"
                                                                                   : "rnd_instance_id";
                 return g.op(LIR_OP_ATTRIBUTE_LOAD, kI32, {g.ref(g.symbol(name, 0, builtin), lir_type_make_pointer(2, 0))});
               }});
  for (lir_opcode op : {LIR_OP_VARYING_LOAD, LIR_OP_VARYING_LOAD_S, LIR_OP_VARYING_LOAD_U})
    r.push_back({op, kFragment, [op](Gen &g) {
                   // Seven flag words, passed as a constant operand. The result is float lanes for
                   // the plain opcode and 32-bit integer lanes for the other two, one to four of
                   // them.
                   static const uint64_t kFlags[] = {0, 0x08, 0x10, 0x20, 0x30, 0x40, 0x78};
                   lir_type type = op == LIR_OP_VARYING_LOAD ? vec(kF32, 1 + g.rng.below(4)) : vec(kI32, 1 + g.rng.below(4));
                   lir_node *flags = g.s.constI(g.block, kI32, {kFlags[g.rng.below(7)]});
                   return g.op(op, type, {g.ref(g.symbol("rnd_varying", 1), lir_type_make_pointer(2, 0)), flags});
                 }});
  r.push_back({LIR_OP_VARYING_LOAD, kFragment, [](Gen &g) {
                 // gl_FragCoord, gl_PointCoord and gl_FrontFacing.
                 static const uint64_t kFlags[] = {0, 0x10, 0x20, 0x40};
                 lir_node *flags = g.s.constI(g.block, kI32, {kFlags[g.rng.below(4)]});
                 // Each built-in has its own symbol name and a fixed family of result types: one
                 // to four floats for index 42, two floats for 41 and one boolean for 39. The
                 // names keep them apart from the ordinary varying built by the recipe above.
                 switch (g.rng.below(3)) {
                 case 0:
                   return g.op(LIR_OP_VARYING_LOAD, vec(kF32, 1 + g.rng.below(4)),
                               {g.ref(g.symbol("rnd_frag_coord", 1, 42), lir_type_make_pointer(2, 0)), flags});
                 case 1:
                   return g.op(LIR_OP_VARYING_LOAD, vec(kF32, 2),
                               {g.ref(g.symbol("rnd_point_coord", 1, 41), lir_type_make_pointer(2, 0)), flags});
                 default:
                   return g.op(LIR_OP_VARYING_LOAD, kB32,
                               {g.ref(g.symbol("rnd_front_facing", 1, 39), lir_type_make_pointer(2, 0)), flags});
                 }
               }});
  for (lir_opcode op : {LIR_OP_ATTRIBUTE_STORE, LIR_OP_ATTRIBUTE_STORE_INDEXED, LIR_OP_ATTRIBUTE_STORE_S,
                        LIR_OP_ATTRIBUTE_STORE_INDEXED_S, LIR_OP_ATTRIBUTE_STORE_U, LIR_OP_ATTRIBUTE_STORE_INDEXED_U})
    r.push_back({op, kVertex, [op](Gen &g) {
                   bool indexed = op == LIR_OP_ATTRIBUTE_STORE_INDEXED || op == LIR_OP_ATTRIBUTE_STORE_INDEXED_S ||
                                  op == LIR_OP_ATTRIBUTE_STORE_INDEXED_U;
                   bool floats = op == LIR_OP_ATTRIBUTE_STORE || op == LIR_OP_ATTRIBUTE_STORE_INDEXED;
                   // The float forms store exactly four lanes, half or single, while the integer
                   // forms store one to four 32-bit lanes. For the indexed opcodes the index
                   // stands between the address and the value.
                   lir_type value = floats ? vec(g.rng.below(2) ? kF16 : kF32, 4) : vec(kI32, 1 + g.rng.below(4));
                   lir_node *out = g.ref(g.symbol("rnd_out", 5), lir_type_make_pointer(lir_width_32, g.rng.below(2)));
                   if (indexed)
                     return g.op(op, 0, {out, g.any(kI32), g.any(value)});
                   return g.op(op, 0, {out, g.any(value)});
                 }});
  r.push_back({LIR_OP_ATTRIBUTE_STORE, kVertex, [](Gen &g) {
                 // The position address is wrapped in the pass-through opcode before the store, so
                 // the store has to find the symbol through it. The wrapper is built with op and
                 // so counts towards the coverage of LIR_OP_POSITION_OUTPUT too.
                 lir_node *out = g.op(LIR_OP_POSITION_OUTPUT, lir_type_make_pointer(2, 0),
                                      {g.ref(g.symbol("rnd_position", 5), lir_type_make_pointer(2, 0))});
                 return g.op(LIR_OP_ATTRIBUTE_STORE, 0, {out, g.any(vec(kF32, 4))});
               }});
  // Images and tiles.
  auto coordinates = [](Gen &g) {
    switch (g.rng.below(3)) {
    case 0: return g.any(kI32);
    case 1: return g.any(vec(kI16, 4));
    default: return g.any(kI64);
    }
  };
  for (lir_opcode op : {LIR_OP_TEXEL_LOAD, LIR_OP_TEXEL_LOAD_S, LIR_OP_TEXEL_LOAD_U})
    r.push_back({op, kAnyStage, [op, coordinates](Gen &g) {
                   lir_type type = op == LIR_OP_TEXEL_LOAD ? vec(kF32, 4) : vec(kI32, 4);
                   return g.op(op, type, {g.any(g.rng.below(2) ? kI32 : kI16), coordinates(g)});
                 }});
  for (lir_opcode op : {LIR_OP_IMAGE_STORE, LIR_OP_IMAGE_STORE_S, LIR_OP_IMAGE_STORE_U})
    r.push_back({op, kAnyStage, [op, coordinates](Gen &g) {
                   lir_type value = op == LIR_OP_IMAGE_STORE ? vec(g.rng.below(2) ? kF16 : kF32, 4) : vec(kI32, 4);
                   return g.op(op, 0, {g.any(kI32), coordinates(g), g.any(value)});
                 }});
  r.push_back({LIR_OP_IMAGE_TEXEL_ADDRESS, kAnyStage, [coordinates](Gen &g) {
                 return g.op(LIR_OP_IMAGE_TEXEL_ADDRESS, kI64, {g.any(kI32), coordinates(g)});
               }});
  for (lir_opcode op : {LIR_OP_TILE_LOAD, LIR_OP_TILE_STORE})
    r.push_back({op, kFragment, [op](Gen &g) {
                   // Colour targets take vectors; 255 is depth for floats, stencil for integers.
                   bool special = g.rng.below(3) == 0;
                   lir_type type = special ? (g.rng.below(2) ? kF32 : kI32) : vec(g.rng.below(2) ? kF32 : kI32, 4);
                   lir_node *target = special ? g.s.constI(g.block, kI32, {255})
                                      : g.rng.below(2) ? g.s.constI(g.block, kI32, {g.rng.below(8)})
                                                       : g.any(kI8);
                   // Both opcodes share these four operands. The store appends the value as a
                   // fifth and has no result, while the load carries the type as its result.
                   std::vector<lir_node *> ops = {target, g.s.constI(g.block, kI32, {g.rng.below(4)}), g.any(kI32),
                                                  g.any(kI32)};
                   if (op == LIR_OP_TILE_STORE)
                     ops.push_back(g.any(type));
                   return g.op(op, op == LIR_OP_TILE_STORE ? 0 : type, ops);
                 }});
  // Texture operations in the shapes of their argument steps: 211 a two-lane sample of kind 5 with a zero
  // operand 3, 212 derivatives with a float operand 4, 213 and 215 samples of four-lane float coordinates of the
  // kinds that suit them, 214 with half gradients.
  for (lir_opcode op : {LIR_OP_TEXTURE_211, LIR_OP_TEXTURE_212, LIR_OP_TEXTURE_213, LIR_OP_TEXTURE_214,
                        LIR_OP_TEXTURE_215})
    r.push_back({op, kAnyStage, [op](Gen &g) {
                   static const uint32_t kKinds[] = {4, 5, 7, 8, 29, 31, 36, 39, 62, 78, 87, 96};
                   // Eight payload words, all zero but word 4, which holds the kind. Opcodes 213
                   // and 215 draw it from the list of twelve; the other three use 5.
                   uint32_t words[8] = {};
                   words[4] = op == LIR_OP_TEXTURE_213 || op == LIR_OP_TEXTURE_215 ? kKinds[g.rng.below(12)] : 5;
                   // Two integers lead the operands of all five opcodes. The builders receive a
                   // bare pointer without a count, so each case must push exactly what its builder
                   // reads: four operands in total for 211 and five for each of the others.
                   std::vector<lir_node *> ops = {g.any(kI32), g.any(kI32)};
                   lir_type type = vec(kF32, 4);
                   lir_node *n = nullptr;
                   switch (op) {
                   case LIR_OP_TEXTURE_211:
                     type = vec(kF32, 2);
                     ops.push_back(g.any(kF32));
                     ops.push_back(g.s.constF(g.block, kF32, {0.0}));
                     n = lir_build_access211(g.s.ctx, g.block, type, words, ops.data());
                     break;
                   case LIR_OP_TEXTURE_212:
                     type = vec(kF32, 2);
                     ops.push_back(g.any(vec(kF32, 2)));
                     ops.push_back(g.any(vec(kF32, 2)));
                     ops.push_back(g.s.constF(g.block, kF32, {1.0}));
                     n = lir_build_access212(g.s.ctx, g.block, type, words, ops.data());
                     break;
                   case LIR_OP_TEXTURE_214:
                     ops.push_back(g.any(vec(kF32, 4)));
                     ops.push_back(g.any(vec(kF16, 4)));
                     ops.push_back(g.s.constI(g.block, vec(kI32, 3), {0, 0, 0}));
                     n = lir_build_access214(g.s.ctx, g.block, type, words, ops.data());
                     break;
                   default:
                     ops.push_back(g.any(vec(kF32, 4)));
                     ops.push_back(g.any(kF32));
                     ops.push_back(g.s.constI(g.block, vec(kI32, 3), {0, 0, 0}));
                     n = op == LIR_OP_TEXTURE_213 ? lir_build_access213(g.s.ctx, g.block, type, words, ops.data())
                                                  : lir_build_access215(g.s.ctx, g.block, type, words, ops.data());
                     break;
                   }
                   // The builders bypass Gen::op, so the opcode is recorded here, and again only
                   // if a node came back.
                   if (n)
                     g.built.insert(op);
                   return n;
                 }});
  // The depth and stencil output: the void node of two operands, either of them undefined.
  r.push_back({LIR_OP_RESERVED_21, kFragment, [](Gen &g) {
                 // 0 keeps both values, 1 makes the depth undefined and 2 the stencil; both at
                 // once are not built. The catalogue lists three emit intrinsics, for depth,
                 // stencil and the two together, which the sweep has to call.
                 uint32_t which = g.rng.below(3);
                 lir_node *depth = which == 1 ? g.op(LIR_OP_UNDEF, kF32) : g.any(kF32);
                 lir_node *stencil = which == 2 ? g.op(LIR_OP_UNDEF, kI8) : g.any(kI8);
                 return g.op(LIR_OP_RESERVED_21, 0, {depth, stencil});
               }});
  // The descriptor call.
  r.push_back({LIR_OP_INDIRECT_CALL, kAnyStage,
               [](Gen &g) { return g.op(LIR_OP_INDIRECT_CALL, 0, {g.any(kI32), g.any(kI32)}); }});
  return r;
}

} // namespace

namespace {

// Compared for equality with the translator's failure text, so the two must stay the same to the
// letter. If they differed, unknown opcodes would count as dispatched and the coverage check would
// report them as not covered.
const char *const kUnknownOpcode = "a node whose opcode the translation does not know";

// The opcodes the dispatch has a case for: every opcode below the count, as a void node without operands, either
// translates or fails; only those without a case fail as unknown.
std::set<uint32_t> dispatchedOpcodes() {
  std::set<uint32_t> out;
  for (uint32_t op = 0; op < LIR_OPCODE_COUNT; ++op) {
    // A new shader for each opcode, so that a failure or leftover nodes of one probe cannot
    // influence the next.
    Shader s;
    lir_function *fn = s.function("main");
    lir_block *b = s.entry(fn);
    EXPECT_NE(s.op(b, static_cast<lir_opcode>(op), 0), nullptr);
    EXPECT_TRUE(s.ret(b));
    // A translated probe must also pass the verifier. A failure for another reason than an unknown
    // opcode, such as the lack of operands, still shows that the dispatch has a case, and so does
    // a failure without a text.
    if (s.translate()) {
      EXPECT_EQ(s.verify(), "") << lir_opcode_name(static_cast<lir_opcode>(op)) << "\n" << s.text();
      out.insert(op);
    } else if (!s.failure() || std::string(s.failure()) != kUnknownOpcode) {
      out.insert(op);
    }
  }
  return out;
}

// Depth-first walk from block 0 over the successor lists. A block is pushed only when it is new in
// the set, so loops in the shape end the walk and each block is visited once. The result contains
// at least block 0.
std::set<int> reachable(const lir_test::CfgShape &shape) {
  std::set<int> seen = {0};
  std::vector<int> work = {0};
  while (!work.empty()) {
    int b = work.back();
    work.pop_back();
    for (int next : shape.succs[b])
      if (seen.insert(next).second)
        work.push_back(next);
  }
  return seen;
}

struct Outcome {
  // Set at the first step that goes wrong. On an early return the other members hold only what was
  // gathered until then, which is why the first test counts coverage from successful modules
  // alone.
  std::string failure; // empty: translated and verified
  std::set<uint32_t> built; // opcodes of the reachable blocks
  std::map<unsigned, std::set<std::string>> intrinsics; // the GPU intrinsics the module calls, by name
};

const uint32_t kStages[] = {LIR_STAGE_VERTEX, LIR_STAGE_FRAGMENT, LIR_STAGE_COMPUTE};
// Stage and GPU rotate at different speeds: the stage follows seed % 3 and the GPU seed / 3 % 4,
// so twelve consecutive seeds meet all pairs. Seed 7 gives stage index 1, the fragment stage, and
// GPU index 2.
const lir_gpu_id kGpus[] = {LIR_GPU_TWOX_R0P1, LIR_GPU_TXEX_R0P0, LIR_GPU_TQAX_R0P0, LIR_GPU_TWOX_R0P0};

// One module: the shape's blocks in "main"; every recipe of the stage once and as many again at random, each in a
// random block; phis in blocks with predecessors; conditions and returned values from the block's values.
Outcome randomModule(const lir_test::CfgShape &shape, uint32_t seed, const std::vector<Recipe> &all) {
  Outcome out;
  // Multiplying by a large odd constant spreads neighbouring seeds over the 64-bit state, and the
  // added 7 gives seed 0 a state other than zero.
  Rng rng{seed * 0x9e3779b97f4a7c15ull + 7};
  const uint32_t stage = kStages[seed % 3];
  Shader s(stage, kGpus[seed / 3 % 4]);
  for (const char *axis : {"workgroup_size.x", "workgroup_size.y", "workgroup_size.z"})
    lir_metadata_set_int(s.ctx->module->metadata, axis, 1 + rng.below(4));
  static const std::vector<std::vector<lir_type>> kResults = {{}, {kI32}, {kF32, vec(kI32, 2), kB32}};
  const std::vector<lir_type> results = kResults[rng.below(3)];
  // The pool of the entry block starts with these thirteen values, so the common operand types
  // have a value that is not a constant. The two address types and the non-pointer types needed
  // for the phis are among them.
  const std::vector<lir_type> params = {kI32,   kI32, kF32,   vec(kF32, 4), kI16, kI64, vec(kI32, 2),
                                        kB32,   kP64s0, kP32s6, vec(kI16, 4), kI8, kF16};
  lir_function *fn = s.function("main", results, params);
  std::vector<lir_block *> blocks;
  for (size_t i = 0; i < shape.succs.size(); ++i)
    blocks.push_back(lir_block_new(s.ctx, fn));
  // A block appears once in a predecessor list even when both its edges lead to the same
  // successor. The phis below take one input per entry, so an input is given per block and not per
  // edge.
  std::vector<std::vector<int>> preds(shape.succs.size());
  for (size_t i = 0; i < shape.succs.size(); ++i)
    for (int next : shape.succs[i])
      if (std::find(preds[next].begin(), preds[next].end(), static_cast<int>(i)) == preds[next].end())
        preds[next].push_back(static_cast<int>(i));
  const std::set<int> live = reachable(shape);

  // With n recipes for the stage, 2n are placed: each once, which makes coverage independent of
  // luck, then n more drawn with repetition. The shift binds tighter than the & in the filter, so
  // the test is on the single bit of the stage.
  std::vector<const Recipe *> chosen, stageRecipes;
  for (const Recipe &r : all)
    if (r.stages & 1u << stage)
      stageRecipes.push_back(&r);
  chosen = stageRecipes;
  for (size_t i = 0; i < stageRecipes.size(); ++i)
    chosen.push_back(stageRecipes[rng.below(static_cast<uint32_t>(stageRecipes.size()))]);
  std::vector<std::vector<const Recipe *>> perBlock(blocks.size());
  // One recipe in four goes straight to the entry block and the rest fall on any block, the entry
  // included. With four blocks the entry gets 1/4 + 3/4 x 1/4 = 7/16 of them, which enlarges the
  // pool that the other blocks copy.
  for (const Recipe *r : chosen)
    perBlock[rng.below(4) == 0 ? 0 : rng.below(static_cast<uint32_t>(blocks.size()))].push_back(r);

  // The entry generator stays alive through the function: its pool seeds the other blocks and
  // later supplies the phi inputs.
  Gen entry{s, rng};
  entry.block = blocks[0];
  for (uint32_t i = 0; i < params.size(); ++i)
    entry.keep(s.param(blocks[0], i));
  // Builds the recipes assigned to block i in order, and each result enters the pool before the
  // next recipe runs, so operands exist before their users. A null node ends the module with the
  // opcode's name as the reason.
  auto fill = [&](Gen &g, size_t i) -> bool {
    g.block = blocks[i];
    for (const Recipe *r : perBlock[i])
      if (!g.keep(r->build(g))) {
        out.failure = std::string("not built: ") + lir_opcode_name(r->op);
        return false;
      }
    return true;
  };
  // Runs after fill, because it draws the condition or the returned values from the pool and may
  // still add constants or a comparison to the block. The number of successors decides the form:
  // none returns, one branches, and otherwise the first two are the targets.
  auto finish = [&](Gen &g, size_t i) -> bool {
    const std::vector<int> &succ = shape.succs[i];
    bool ok;
    if (succ.empty()) {
      std::vector<lir_node *> values;
      for (lir_type t : results)
        values.push_back(g.any(t));
      ok = s.ret(blocks[i], values);
      // The return is made by the shader's helper and not by op, so the opcode is recorded here.
      g.built.insert(LIR_OP_RETURN);
    } else if (succ.size() == 1) {
      ok = lir_block_set_terminator(s.ctx, blocks[i], LIR_TERM_BRANCH, nullptr, blocks[succ[0]], nullptr);
    } else {
      // Half the conditions are an existing or constant boolean; the others are a new integer
      // comparison with a predicate from 0 to 9, placed at the end of the block.
      lir_node *cond = rng.below(2) ? g.any(kB32) : g.op(LIR_OP_ICMP, kB32, {g.any(kI32), g.any(kI32)}, rng.below(10));
      ok = lir_block_set_terminator(s.ctx, blocks[i], LIR_TERM_BRANCH, cond, blocks[succ[0]], blocks[succ[1]]);
    }
    if (!ok)
      out.failure = "terminator not set";
    return ok;
  };
  // The entry must be complete before the loop below starts, since the other blocks copy its pool
  // and would otherwise lack its values.
  if (!fill(entry, 0) || !finish(entry, 0))
    return out;
  if (live.count(0))
    out.built.insert(entry.built.begin(), entry.built.end());
  for (size_t i = 1; i < blocks.size(); ++i) {
    // A fresh generator per block keeps the block's own values out of its siblings, where they
    // might not dominate their use. The pool is copied, so additions made in this block do not
    // reach the entry's pool either.
    Gen g{s, rng};
    g.block = blocks[i];
    g.pool = entry.pool; // the entry's values dominate every block it reaches
    if (!fill(g, i) || !finish(g, i))
      return out;
    if (live.count(static_cast<int>(i)))
      out.built.insert(g.built.begin(), g.built.end());
  }
  // Phis over entry values, one input per predecessor, once every edge exists.
  for (size_t i = 1; i < blocks.size(); ++i) {
    // A block without predecessors cannot have a phi, since it would have no input. Of the others
    // about half get one.
    if (preds[i].empty() || rng.below(2))
      continue;
    std::vector<lir_type> types; // phis of values: a pointer-typed LIR value may be an LLVM pointer
    for (const auto &entryValues : entry.pool)
      if (lir_type_get_kind(entryValues.first) != lir_kind_ptr)
        types.push_back(entryValues.first);
    // The type was taken from this same pool, so the lookup succeeds and the list behind it has a
    // value. The phi's result is not added to a pool; all blocks are finished at this point.
    auto it = entry.pool.find(rng.pick(types));
    lir_node *phi = lir_build_phi_typed(s.ctx, blocks[i], it->first);
    // Inputs may differ between predecessors, as each is drawn anew from the entry's values of the
    // type. Every listed predecessor must supply one; the malformed test below shows the
    // translation failing when one does not.
    for (int p : preds[i])
      if (!lir_phi_add_incoming(s.ctx, blocks[i], phi, rng.pick(it->second), blocks[p])) {
        out.failure = "phi input not added";
        return out;
      }
    if (live.count(static_cast<int>(i)))
      out.built.insert(LIR_OP_PHI);
  }
  if (!s.translate()) {
    out.failure = std::string("not translated: ") + (s.failure() ? s.failure() : "no reason");
    return out;
  }
  // The verifier's text becomes the failure, and an empty text means success. The intrinsics are
  // collected from the module's function list in either case; functions whose name gives a zero id
  // are passed over.
  out.failure = s.verify();
  for (llvm::Function &f : *s.module())
    if (fext::gpuintr::ID id = fext::gpuintr::lookupName(f.getName()))
      out.intrinsics[id].insert(f.getName().str());
  // With the variable set, the text of the function is appended to a verifier failure, so the
  // report shows the code as well. It is not appended on success, because a non-empty failure
  // would turn the module into a failed one.
  if (!out.failure.empty() && getenv("VESK_LIR2LLVM_RANDOM_PRINT"))
    out.failure += s.functionText();
  return out;
}

uint32_t seedsFromEnvironment() {
  // VESK_LIR2LLVM_RANDOM_SEEDS widens the sweep beyond the bounded run of the test suite.
  const char *setting = getenv("VESK_LIR2LLVM_RANDOM_SEEDS");
  // A setting that does not start with a number parses as 0 and is then raised to the minimum of
  // 12, which is three stages times four GPUs.
  uint32_t seeds = setting ? static_cast<uint32_t>(std::strtoul(setting, nullptr, 10)) : 60;
  return seeds < 12 ? 12 : seeds; // every stage on every GPU of the rotation
}

} // namespace

TEST(Lir2LlvmRandom, ModulesOverEveryOpcodeVerify) {
  const std::vector<Recipe> all = recipes();
  const std::vector<lir_test::CfgShape> &fixtures = lir_test::cfgFixtures();
  std::set<uint32_t> covered;
  const uint32_t seeds = seedsFromEnvironment();
  for (uint32_t seed = 0; seed < seeds; ++seed) {
    // The first seeds take the fixtures in order, and later ones a random shape with a size
    // argument of 3 to 19: seed 20 passes 3 + 20 % 17 = 6.
    lir_test::CfgShape shape = seed < fixtures.size() ? fixtures[seed] : lir_test::randomCfg(seed, 3 + seed % 17);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", shape " + (shape.name ? shape.name : "random"));
    Outcome o = randomModule(shape, seed, all);
    EXPECT_EQ(o.failure, "");
    // A failed module gives no coverage, so an opcode counts only if a module containing it in a
    // reachable block was translated and verified.
    if (o.failure.empty())
      covered.insert(o.built.begin(), o.built.end());
  }
  // The depth and stencil output is the dispatch's fallback shape rather than a case of its own.
  std::set<uint32_t> table = dispatchedOpcodes();
  // Added by hand because the probe builds its node without operands, while this output is
  // recognised by its shape of two operands.
  table.insert(LIR_OP_RESERVED_21);
  std::string missing, extra;
  // The two sets are compared in both directions. An opcode left over here points to a dispatch
  // case without a recipe or to a sweep too short to reach it; one in the other list was built
  // although the probe called it unknown.
  for (uint32_t op : table)
    if (!covered.count(op))
      missing += std::string(" ") + lir_opcode_name(static_cast<lir_opcode>(op));
  for (uint32_t op : covered)
    if (!table.count(op))
      extra += std::string(" ") + lir_opcode_name(static_cast<lir_opcode>(op));
  RecordProperty("dispatched_opcodes", static_cast<int>(table.size()));
  RecordProperty("covered_opcodes", static_cast<int>(covered.size()));
  EXPECT_EQ(missing, "") << "opcodes of the dispatch no random module translated";
  EXPECT_EQ(extra, "") << "opcodes built that the dispatch does not take";
}

// Shapes the random modules met: LLVM's phi wants one input per edge, and a block has exactly one return.
TEST(Lir2LlvmMalformed, PhiInputsPerEdgeAndOneReturnPerBlock) {
  {
    // Both edges of a branch reach the join: its phi repeats the one input of the branching block.
    Shader s;
    lir_function *fn = s.function("main", {kI32}, {kI32, kB32});
    lir_block *entry = s.entry(fn), *join = lir_block_new(s.ctx, fn);
    lir_node *x = s.param(entry, 0), *c = s.param(entry, 1);
    // Both targets are the same block, so the entry has two edges to the join but is one
    // predecessor. The single input added below must appear twice in the LLVM phi, which wants an
    // entry for each edge.
    ASSERT_TRUE(lir_block_set_terminator(s.ctx, entry, LIR_TERM_BRANCH, c, join, join));
    lir_node *phi = lir_build_phi_typed(s.ctx, join, kI32);
    ASSERT_TRUE(lir_phi_add_incoming(s.ctx, join, phi, x, entry));
    ASSERT_TRUE(s.ret(join, {phi}));
    ASSERT_TRUE(s.translate()) << s.failure();
    EXPECT_EQ(s.verify(), "");
    // The expected text fixes the names the translation gives to the first parameter and the entry
    // block, so a change in naming breaks this check even if the phi is right.
    EXPECT_NE(s.functionText().find("phi i32 [ %param_0, %bb2 ], [ %param_0, %bb2 ]"), std::string::npos)
        << s.functionText();
  }
  {
    // A diamond whose join phi has the left input only.
    Shader s;
    lir_function *fn = s.function("main", {kI32}, {kI32, kB32});
    lir_block *entry = s.entry(fn), *left = lir_block_new(s.ctx, fn), *right = lir_block_new(s.ctx, fn),
              *join = lir_block_new(s.ctx, fn);
    lir_node *x = s.param(entry, 0), *c = s.param(entry, 1);
    ASSERT_TRUE(lir_block_set_terminator(s.ctx, entry, LIR_TERM_BRANCH, c, left, right));
    ASSERT_TRUE(lir_block_set_terminator(s.ctx, left, LIR_TERM_BRANCH, nullptr, join, nullptr));
    ASSERT_TRUE(lir_block_set_terminator(s.ctx, right, LIR_TERM_BRANCH, nullptr, join, nullptr));
    lir_node *phi = lir_build_phi_typed(s.ctx, join, kI32);
    ASSERT_TRUE(lir_phi_add_incoming(s.ctx, join, phi, x, left));
    ASSERT_TRUE(s.ret(join, {phi}));
    // The right block reaches the join but gives the phi no input. The translation must refuse the
    // module itself instead of leaving the incomplete phi to LLVM's verifier.
    EXPECT_EQ(s.translate(), nullptr);
    ASSERT_NE(s.failure(), nullptr);
    EXPECT_NE(std::string(s.failure()).find("a phi without an input from a predecessor"), std::string::npos)
        << s.failure();
  }
  {
    // A return node among the nodes of a block that returns on its own.
    Shader s;
    lir_block *b = s.entry(s.function("main"));
    // The node alone is accepted when the block is built, and so is the terminator after it. The
    // conflict must come out in the translation, which would otherwise put two terminators into
    // one LLVM block.
    ASSERT_NE(s.op(b, LIR_OP_RETURN, 0), nullptr);
    ASSERT_TRUE(s.ret(b));
    EXPECT_EQ(s.translate(), nullptr);
    EXPECT_NE(s.failure(), nullptr);
  }
}

namespace {

namespace gi = fext::gpuintr;

// Every GPU intrinsic the translators call, with the overloads they call it with (the mangled name spells them).
struct CatalogueRow {
  // The id alone takes part in the comparison with the random modules. Several rows may share one
  // id and differ in their overloads.
  gi::ID id;
  const char *name;
};
// A row holds an id and the complete name of one declaration, checked letter by letter against the
// name the declaration receives. An intrinsic newly called by the translation needs at least one
// row, and a row whose id is no longer called must go; the test reports both cases.
const CatalogueRow kCatalogue[] = {
      {gi::abs, "llvm.sarvoth.abs.i8"}, {gi::abs, "llvm.sarvoth.abs.v2i16"}, {gi::acos, "llvm.sarvoth.acos.f16"},
      {gi::acos, "llvm.sarvoth.acos.v2f16"}, {gi::asin, "llvm.sarvoth.asin.f16"},
      {gi::asin, "llvm.sarvoth.asin.v2f16"}, {gi::atan, "llvm.sarvoth.atan.f16"},
      {gi::atan, "llvm.sarvoth.atan.v2f16"}, {gi::atan2, "llvm.sarvoth.atan2.f16"},
      {gi::atan2, "llvm.sarvoth.atan2.v2f16"}, {gi::atest, "llvm.sarvoth.atest.f32"},
      {gi::atest_mask, "llvm.sarvoth.atest.mask.f32"}, {gi::barrier, "llvm.sarvoth.barrier"},
      {gi::blend, "llvm.sarvoth.blend.v4f32"}, {gi::clamps, "llvm.sarvoth.clamps.i8.i8.i8"},
      {gi::clamps, "llvm.sarvoth.clamps.v2i16.v2i16.v2i16"}, {gi::clampu, "llvm.sarvoth.clampu.i8.i8.i8"},
      {gi::clampu, "llvm.sarvoth.clampu.v2i16.v2i16.v2i16"}, {gi::clz, "llvm.sarvoth.clz.i8"},
      {gi::clz, "llvm.sarvoth.clz.v2i16"}, {gi::cos_fast, "llvm.sarvoth.cos.fast.f32"},
      {gi::cos_fast, "llvm.sarvoth.cos.fast.v2f32"}, {gi::cos_gles, "llvm.sarvoth.cos.gles.f32"},
      {gi::cos_gles, "llvm.sarvoth.cos.gles.v2f32"}, {gi::cubemap, "llvm.sarvoth.cubemap"},
      {gi::default_uniform_buffer, "llvm.sarvoth.default.uniform.buffer"},
      {gi::delta_x_coarse, "llvm.sarvoth.delta.x.coarse.f16"},
      {gi::delta_x_coarse, "llvm.sarvoth.delta.x.coarse.v2f16"}, {gi::delta_x_fine, "llvm.sarvoth.delta.x.fine.f16"},
      {gi::delta_x_fine, "llvm.sarvoth.delta.x.fine.v2f16"}, {gi::delta_y_coarse, "llvm.sarvoth.delta.y.coarse.f16"},
      {gi::delta_y_coarse, "llvm.sarvoth.delta.y.coarse.v2f16"}, {gi::delta_y_fine, "llvm.sarvoth.delta.y.fine.f16"},
      {gi::delta_y_fine, "llvm.sarvoth.delta.y.fine.v2f16"}, {gi::discard, "llvm.sarvoth.discard"},
      {gi::exp_fast, "llvm.sarvoth.exp.fast.f32"}, {gi::exp_fast, "llvm.sarvoth.exp.fast.v2f32"},
      {gi::exp2_fast, "llvm.sarvoth.exp2.fast.f32"}, {gi::exp2_fast, "llvm.sarvoth.exp2.fast.v2f32"},
      {gi::fclamp, "llvm.sarvoth.fclamp.f16.f16.f16"}, {gi::fclamp, "llvm.sarvoth.fclamp.v2f16.v2f16.v2f16"},
      {gi::fmax, "llvm.sarvoth.fmax.f16"}, {gi::fmax, "llvm.sarvoth.fmax.v2f16"},
      {gi::fmin, "llvm.sarvoth.fmin.f16"}, {gi::fmin, "llvm.sarvoth.fmin.v2f16"},
      {gi::fmul_n, "llvm.sarvoth.fmul.n.v2f32"}, {gi::fptosi_down, "llvm.sarvoth.fptosi.down.i16.f16"},
      {gi::fptosi_down, "llvm.sarvoth.fptosi.down.v2i16.v2f16"}, {gi::fptosi_te, "llvm.sarvoth.fptosi.te.i16.f16"},
      {gi::fptosi_te, "llvm.sarvoth.fptosi.te.v2i16.v2f16"}, {gi::fptosi_tz, "llvm.sarvoth.fptosi.tz.i16.f16"},
      {gi::fptosi_tz, "llvm.sarvoth.fptosi.tz.v2i16.v2f16"}, {gi::fptosi_up, "llvm.sarvoth.fptosi.up.i16.f16"},
      {gi::fptosi_up, "llvm.sarvoth.fptosi.up.v2i16.v2f16"}, {gi::fptoui_down, "llvm.sarvoth.fptoui.down.i16.f16"},
      {gi::fptoui_down, "llvm.sarvoth.fptoui.down.v2i16.v2f16"}, {gi::fptoui_te, "llvm.sarvoth.fptoui.te.i16.f16"},
      {gi::fptoui_te, "llvm.sarvoth.fptoui.te.v2i16.v2f16"}, {gi::fptoui_tz, "llvm.sarvoth.fptoui.tz.i16.f16"},
      {gi::fptoui_tz, "llvm.sarvoth.fptoui.tz.v2i16.v2f16"}, {gi::fptoui_up, "llvm.sarvoth.fptoui.up.i16.f16"},
      {gi::fptoui_up, "llvm.sarvoth.fptoui.up.v2i16.v2f16"}, {gi::fptrunc_down, "llvm.sarvoth.fptrunc.down.f16.f32"},
      {gi::fptrunc_down, "llvm.sarvoth.fptrunc.down.v2f16.v2f32"},
      {gi::fptrunc_te, "llvm.sarvoth.fptrunc.te.f16.f32"}, {gi::fptrunc_te, "llvm.sarvoth.fptrunc.te.v2f16.v2f32"},
      {gi::fptrunc_tz, "llvm.sarvoth.fptrunc.tz.f16.f32"}, {gi::fptrunc_tz, "llvm.sarvoth.fptrunc.tz.v2f16.v2f32"},
      {gi::fptrunc_up, "llvm.sarvoth.fptrunc.up.f16.f32"}, {gi::fptrunc_up, "llvm.sarvoth.fptrunc.up.v2f16.v2f32"},
      {gi::fround_even, "llvm.sarvoth.fround.even.f16"}, {gi::fround_even, "llvm.sarvoth.fround.even.v2f16"},
      {gi::get_attribute_index, "llvm.sarvoth.get.attribute.index"},
      {gi::get_buffer_of, "llvm.sarvoth.get.buffer.of"},
      {gi::get_cumulative_coverage, "llvm.sarvoth.get.cumulative.coverage"},
      {gi::get_fragment_xy, "llvm.sarvoth.get.fragment.xy"}, {gi::get_global_id, "llvm.sarvoth.get.global.id"},
      {gi::get_image_index, "llvm.sarvoth.get.image.index"},
      {gi::get_imagesampler_index, "llvm.sarvoth.get.imagesampler.index"},
      {gi::get_instance_index, "llvm.sarvoth.get.instance.index"},
      {gi::get_internal_vertex_id, "llvm.sarvoth.get.internal.vertex.id"},
      {gi::get_local_id_01, "llvm.sarvoth.get.local.id.01"}, {gi::get_local_id_2f, "llvm.sarvoth.get.local.id.2f"},
      {gi::get_primitive_facing, "llvm.sarvoth.get.primitive.facing"},
      {gi::get_primitive_id, "llvm.sarvoth.get.primitive.id"},
      {gi::get_rasterizer_coverage, "llvm.sarvoth.get.rasterizer.coverage"},
      {gi::get_sample_position_array, "llvm.sarvoth.get.sample.position.array"},
      {gi::get_uniform_buffer_offset, "llvm.sarvoth.get.uniform.buffer.offset.i32"},
      {gi::get_vertex_index, "llvm.sarvoth.get.vertex.index"},
      {gi::get_workgroup_id, "llvm.sarvoth.get.workgroup.id"}, {gi::half_exp, "llvm.sarvoth.half.exp.f32"},
      {gi::half_exp, "llvm.sarvoth.half.exp.v2f32"}, {gi::half_exp2, "llvm.sarvoth.half.exp2.f32"},
      {gi::half_exp2, "llvm.sarvoth.half.exp2.v2f32"}, {gi::half_exp2_mul, "llvm.sarvoth.half.exp2.mul.f32"},
      {gi::half_exp2_mul, "llvm.sarvoth.half.exp2.mul.v2f32"}, {gi::half_log, "llvm.sarvoth.half.log.f32"},
      {gi::half_log, "llvm.sarvoth.half.log.v2f32"}, {gi::half_log2, "llvm.sarvoth.half.log2.f32"},
      {gi::half_log2, "llvm.sarvoth.half.log2.v2f32"},
      {gi::instance_index_pre_inc, "llvm.sarvoth.instance.index.pre.inc"}, {gi::ld_attr, "llvm.sarvoth.ld.attr.f32"},
      {gi::ld_attr, "llvm.sarvoth.ld.attr.v2f32"}, {gi::ld_attr_dtsel, "llvm.sarvoth.ld.attr.dtsel.f32"},
      {gi::ld_attr_dtsel, "llvm.sarvoth.ld.attr.dtsel.v2f32"}, {gi::ld_attr_sec, "llvm.sarvoth.ld.attr.sec.f32"},
      {gi::ld_attr_sec, "llvm.sarvoth.ld.attr.sec.v2f32"}, {gi::ld_attr_tex, "llvm.sarvoth.ld.attr.tex.v4f32"},
      {gi::ld_attr_tex_dtsel, "llvm.sarvoth.ld.attr.tex.dtsel.v4f32"},
      {gi::ld_attr_tex_sec, "llvm.sarvoth.ld.attr.tex.sec.v4f32"},
      {gi::ld_itile_stencil, "llvm.sarvoth.ld.itile.stencil.i32"}, {gi::ld_iuniform, "llvm.sarvoth.ld.iuniform.i32"},
      {gi::ld_iuniform, "llvm.sarvoth.ld.iuniform.v2i16"}, {gi::ld_svar, "llvm.sarvoth.ld.svar.i32"},
      {gi::ld_svar, "llvm.sarvoth.ld.svar.v2i32"}, {gi::ld_tile, "llvm.sarvoth.ld.tile.v4f32"},
      {gi::ld_tile_depth, "llvm.sarvoth.ld.tile.depth.f32"}, {gi::ld_uattr, "llvm.sarvoth.ld.uattr.i32"},
      {gi::ld_uattr, "llvm.sarvoth.ld.uattr.v2i32"}, {gi::ld_uattr_dtsel, "llvm.sarvoth.ld.uattr.dtsel.i32"},
      {gi::ld_uattr_dtsel, "llvm.sarvoth.ld.uattr.dtsel.v2i32"}, {gi::ld_uattr_sec, "llvm.sarvoth.ld.uattr.sec.i32"},
      {gi::ld_uattr_sec, "llvm.sarvoth.ld.uattr.sec.v2i32"}, {gi::ld_uattr_tex, "llvm.sarvoth.ld.uattr.tex.v4i32"},
      {gi::ld_uattr_tex_dtsel, "llvm.sarvoth.ld.uattr.tex.dtsel.v4i32"},
      {gi::ld_uattr_tex_sec, "llvm.sarvoth.ld.uattr.tex.sec.v4i32"}, {gi::ld_uniform, "llvm.sarvoth.ld.uniform.f32"},
      {gi::ld_uniform, "llvm.sarvoth.ld.uniform.v4f32"}, {gi::ld_uniform_dtsel, "llvm.sarvoth.ld.uniform.dtsel.f32"},
      {gi::ld_uniform_dtsel, "llvm.sarvoth.ld.uniform.dtsel.v2i16"}, {gi::ld_uvar, "llvm.sarvoth.ld.uvar.i32"},
      {gi::ld_uvar, "llvm.sarvoth.ld.uvar.v2i32"}, {gi::ld_var, "llvm.sarvoth.ld.var.f32"},
      {gi::ld_var, "llvm.sarvoth.ld.var.v2f32"}, {gi::ld_varpointcoord, "llvm.sarvoth.ld.varpointcoord.v2f32"},
      {gi::ld_varw, "llvm.sarvoth.ld.varw.f32"}, {gi::ld_varz, "llvm.sarvoth.ld.varz.f32"},
      {gi::ldvar_center, "llvm.sarvoth.ldvar.center"}, {gi::ldvar_centroid, "llvm.sarvoth.ldvar.centroid"},
      {gi::ldvar_explicit, "llvm.sarvoth.ldvar.explicit"}, {gi::ldvar_flat, "llvm.sarvoth.ldvar.flat"},
      {gi::ldvar_noperspective, "llvm.sarvoth.ldvar.noperspective"},
      {gi::ldvar_perspective, "llvm.sarvoth.ldvar.perspective"},
      {gi::ldvar_provoking, "llvm.sarvoth.ldvar.provoking"}, {gi::ldvar_sample, "llvm.sarvoth.ldvar.sample"},
      {gi::lea_attr_dtsel_f16, "llvm.sarvoth.lea.attr.dtsel.f16"},
      {gi::lea_attr_dtsel_f32, "llvm.sarvoth.lea.attr.dtsel.f32"}, {gi::lea_attr_f16, "llvm.sarvoth.lea.attr.f16"},
      {gi::lea_attr_f32, "llvm.sarvoth.lea.attr.f32"}, {gi::lea_attr_pri_f16, "llvm.sarvoth.lea.attr.pri.f16"},
      {gi::lea_attr_pri_f32, "llvm.sarvoth.lea.attr.pri.f32"},
      {gi::lea_attr_tex_dtsel_f16, "llvm.sarvoth.lea.attr.tex.dtsel.f16"},
      {gi::lea_attr_tex_dtsel_f32, "llvm.sarvoth.lea.attr.tex.dtsel.f32"},
      {gi::lea_attr_tex_f16, "llvm.sarvoth.lea.attr.tex.f16"},
      {gi::lea_attr_tex_f32, "llvm.sarvoth.lea.attr.tex.f32"},
      {gi::lea_attr_tex_pri_f16, "llvm.sarvoth.lea.attr.tex.pri.f16"},
      {gi::lea_attr_tex_pri_f32, "llvm.sarvoth.lea.attr.tex.pri.f32"},
      {gi::lea_sattr_dtsel_i32, "llvm.sarvoth.lea.sattr.dtsel.i32"},
      {gi::lea_sattr_i32, "llvm.sarvoth.lea.sattr.i32"}, {gi::lea_sattr_pri_i32, "llvm.sarvoth.lea.sattr.pri.i32"},
      {gi::lea_sattr_tex_dtsel_i32, "llvm.sarvoth.lea.sattr.tex.dtsel.i32"},
      {gi::lea_sattr_tex_i32, "llvm.sarvoth.lea.sattr.tex.i32"},
      {gi::lea_sattr_tex_pri_i32, "llvm.sarvoth.lea.sattr.tex.pri.i32"},
      {gi::lea_uattr_dtsel_i32, "llvm.sarvoth.lea.uattr.dtsel.i32"},
      {gi::lea_uattr_i32, "llvm.sarvoth.lea.uattr.i32"}, {gi::lea_uattr_pri_i32, "llvm.sarvoth.lea.uattr.pri.i32"},
      {gi::lea_uattr_tex_dtsel_i32, "llvm.sarvoth.lea.uattr.tex.dtsel.i32"},
      {gi::lea_uattr_tex_i32, "llvm.sarvoth.lea.uattr.tex.i32"},
      {gi::lea_uattr_tex_pri_i32, "llvm.sarvoth.lea.uattr.tex.pri.i32"},
      {gi::length, "llvm.sarvoth.length.f16.v2f16"}, {gi::log_fast, "llvm.sarvoth.log.fast.f32"},
      {gi::log_fast, "llvm.sarvoth.log.fast.v2f32"}, {gi::log2_fast, "llvm.sarvoth.log2.fast.f32"},
      {gi::log2_fast, "llvm.sarvoth.log2.fast.v2f32"}, {gi::maxs, "llvm.sarvoth.maxs.i8"},
      {gi::maxs, "llvm.sarvoth.maxs.v2i16"}, {gi::maxu, "llvm.sarvoth.maxu.i8"},
      {gi::maxu, "llvm.sarvoth.maxu.v2i16"}, {gi::mins, "llvm.sarvoth.mins.i8"},
      {gi::mins, "llvm.sarvoth.mins.v2i16"}, {gi::minu, "llvm.sarvoth.minu.i8"},
      {gi::minu, "llvm.sarvoth.minu.v2i16"}, {gi::normalize, "llvm.sarvoth.normalize.v2f16"},
      {gi::recip, "llvm.sarvoth.recip.f16"}, {gi::recip, "llvm.sarvoth.recip.v2f16"},
      {gi::recip_fast, "llvm.sarvoth.recip.fast.f16"}, {gi::recip_fast, "llvm.sarvoth.recip.fast.v2f16"},
      {gi::rsqrt_fast, "llvm.sarvoth.rsqrt.fast.f16"}, {gi::rsqrt_fast, "llvm.sarvoth.rsqrt.fast.v2f16"},
      {gi::s_emit, "llvm.sarvoth.s.emit"}, {gi::sin_fast, "llvm.sarvoth.sin.fast.f32"},
      {gi::sin_fast, "llvm.sarvoth.sin.fast.v2f32"}, {gi::sin_gles, "llvm.sarvoth.sin.gles.f32"},
      {gi::sin_gles, "llvm.sarvoth.sin.gles.v2f32"}, {gi::sitofp_down, "llvm.sarvoth.sitofp.down.f16.i16"},
      {gi::sitofp_down, "llvm.sarvoth.sitofp.down.v2f16.v2i16"}, {gi::sitofp_te, "llvm.sarvoth.sitofp.te.f16.i16"},
      {gi::sitofp_te, "llvm.sarvoth.sitofp.te.v2f16.v2i16"}, {gi::sitofp_tz, "llvm.sarvoth.sitofp.tz.f16.i16"},
      {gi::sitofp_tz, "llvm.sarvoth.sitofp.tz.v2f32.v2i32"}, {gi::sitofp_up, "llvm.sarvoth.sitofp.up.f16.i16"},
      {gi::sitofp_up, "llvm.sarvoth.sitofp.up.v2f16.v2i16"}, {gi::sqrt_fast, "llvm.sarvoth.sqrt.fast.f16"},
      {gi::sqrt_fast, "llvm.sarvoth.sqrt.fast.v2f16"}, {gi::st_cvt, "llvm.sarvoth.st.cvt.i32"},
      {gi::st_cvt, "llvm.sarvoth.st.cvt.v2i32"}, {gi::st_itile_stencil, "llvm.sarvoth.st.itile.stencil.i32"},
      {gi::st_tile, "llvm.sarvoth.st.tile.v4f32"}, {gi::st_tile_depth, "llvm.sarvoth.st.tile.depth.f32"},
      {gi::texture, "llvm.sarvoth.texture.v2f32"}, {gi::texture_conv, "llvm.sarvoth.texture.conv.v2f32"},
      {gi::uitofp_down, "llvm.sarvoth.uitofp.down.f16.i16"},
      {gi::uitofp_down, "llvm.sarvoth.uitofp.down.v2f16.v2i16"}, {gi::uitofp_te, "llvm.sarvoth.uitofp.te.f16.i16"},
      {gi::uitofp_te, "llvm.sarvoth.uitofp.te.v2f16.v2i16"}, {gi::uitofp_tz, "llvm.sarvoth.uitofp.tz.f16.i16"},
      {gi::uitofp_tz, "llvm.sarvoth.uitofp.tz.v2f16.v2i16"}, {gi::uitofp_up, "llvm.sarvoth.uitofp.up.f16.i16"},
      {gi::uitofp_up, "llvm.sarvoth.uitofp.up.v2f16.v2i16"},
      {gi::viewport_transform_stcvt, "llvm.sarvoth.viewport.transform.stcvt"},
      {gi::yuv_fast_transform, "llvm.sarvoth.yuv.fast.transform"}, {gi::z_emit, "llvm.sarvoth.z.emit"},
      {gi::zs_emit, "llvm.sarvoth.zs.emit"},
};

// The overload types a mangled name spells after the intrinsic's base name: one per ".[vN](iN|f16|f32|f64)".
bool overloadsOf(llvm::LLVMContext &c, llvm::StringRef name, gi::ID id, std::vector<llvm::Type *> &out) {
  // The base name comes from the id and not from the text, so dots and digits that belong to the
  // name itself, as in get.local.id.01, are not taken for overload types.
  std::string base = gi::getBaseName(id).str();
  if (!llvm::StringRef(base).startswith("llvm."))
    base = "llvm.sarvoth." + base;
  if (!name.startswith(base))
    return false;
  llvm::SmallVector<llvm::StringRef, 4> parts;
  // The remainder starts with a dot, which would give an empty first part; the last argument drops
  // empty parts. For a name ending in fptosi.te.v2i16.v2f16 the parts are v2i16 and v2f16. A name
  // without overloads leaves no parts and succeeds with an empty list.
  name.drop_front(base.size()).split(parts, '.', -1, false);
  for (llvm::StringRef part : parts) {
    unsigned lanes = 0;
    // consumeInteger returns true on an error and otherwise removes the digits it read, so v2i16
    // becomes lanes = 2 and the rest i16. Without a leading v the lane count stays 0, which marks
    // a scalar.
    if (part.consume_front("v") && part.consumeInteger(10, lanes))
      return false;
    llvm::Type *scalar = part == "f16"   ? llvm::Type::getHalfTy(c)
                         : part == "f32" ? llvm::Type::getFloatTy(c)
                         : part == "f64" ? llvm::Type::getDoubleTy(c)
                                         : nullptr;
    unsigned bits = 0;
    // getAsInteger also returns true on an error, hence the negation. It must consume all that is
    // left, so i16 gives 16 bits, while a part with other characters after the number yields no
    // type and fails the row.
    if (!scalar && part.consume_front("i") && !part.getAsInteger(10, bits))
      scalar = llvm::Type::getIntNTy(c, bits);
    if (!scalar)
      return false;
    // Types are appended in the order of the name, which is the order getDeclaration gets them in.
    // When a later part fails, the earlier types remain in the list, so a caller must not use it
    // after a false result.
    out.push_back(lanes ? llvm::FixedVectorType::get(scalar, lanes) : scalar);
  }
  return true;
}

} // namespace

// Every row declares through the catalogue under its own name, and one module calling each of them verifies. The
// rows are exactly the intrinsics random modules over every opcode call: none missing, none stale.
TEST(Lir2LlvmCatalogue, EveryIntrinsicOfTheTranslationDeclaresAndVerifies) {
  // Declared before the module, because the module and its types belong to the context and must be
  // destroyed first.
  llvm::LLVMContext context;
  llvm::Module module("catalogue", context);
  auto *fn = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(context), false),
                                    llvm::GlobalValue::ExternalLinkage, "calls", module);
  llvm::IRBuilder<> b(llvm::BasicBlock::Create(context, "entry", fn));
  // An empty metadata node wrapped as a value. It serves parameters of metadata type, for which
  // LLVM has no null constant.
  llvm::Value *entry = llvm::MetadataAsValue::get(context, llvm::MDNode::get(context, {}));
  std::set<unsigned> rowIds;
  for (const CatalogueRow &row : kCatalogue) {
    SCOPED_TRACE(row.name);
    rowIds.insert(row.id);
    std::vector<llvm::Type *> overloads;
    // Ends the test at once, since the declaration below cannot be checked with an incomplete
    // overload list.
    ASSERT_TRUE(overloadsOf(context, row.name, row.id, overloads));
    EXPECT_EQ(overloads.size(), gi::getNumOverloads(row.id));
    // Checks the way back from the name to the id. randomModule identifies the calls of a module
    // by the same lookup, so an error here would also distort the sets compared at the end.
    EXPECT_EQ(gi::lookupName(row.name), row.id);
    llvm::Function *f = gi::getDeclaration(module, row.id, overloads);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getName(), row.name);
    EXPECT_TRUE(gi::isValidDeclaration(*f));
    std::vector<llvm::Value *> args;
    // Zero values are enough: the call has to match the declared signature, and the module is not
    // run.
    for (llvm::Type *param : f->getFunctionType()->params())
      args.push_back(param->isMetadataTy() ? entry : llvm::Constant::getNullValue(param));
    b.CreateCall(f, args);
  }
  // The block needs a terminator before the verifier sees it, and it has to follow the last call.
  b.CreateRetVoid();
  std::string report;
  llvm::raw_string_ostream os(report);
  // verifyModule returns true when the module is broken, so false is the good result. The report
  // is printed only then.
  EXPECT_FALSE(llvm::verifyModule(module, &os)) << os.str();

  const std::vector<Recipe> all = recipes();
  std::set<unsigned> called;
  for (uint32_t seed = 0; seed < seedsFromEnvironment(); ++seed) {
    // Uses random shapes for all seeds, without the fixtures of the first test, so the two tests
    // translate different modules for the low seeds. A failure stops the test, because the set of
    // called intrinsics would be incomplete and the comparison misleading.
    Outcome o = randomModule(lir_test::randomCfg(seed, 3 + seed % 17), seed, all);
    ASSERT_EQ(o.failure, "") << "seed " << seed;
    for (const auto &e : o.intrinsics)
      called.insert(e.first);
  }
  std::string missing, stale;
  // Compared by id, so the overloads used in the random modules need not equal those of the rows.
  for (unsigned id : called)
    if (!rowIds.count(id))
      missing += " " + gi::getBaseName(static_cast<gi::ID>(id)).str();
  // An entry here may also mean that no seed of the sweep reached the call, for instance when the
  // number of seeds is set low.
  for (unsigned id : rowIds)
    if (!called.count(id))
      stale += " " + gi::getBaseName(static_cast<gi::ID>(id)).str();
  // The number of rows exceeds the number of intrinsics, since many ids have both a scalar and a
  // vector row.
  RecordProperty("catalogue_rows", static_cast<int>(std::size(kCatalogue)));
  RecordProperty("intrinsics", static_cast<int>(rowIds.size()));
  EXPECT_EQ(missing, "") << "intrinsics the translation calls without a row";
  EXPECT_EQ(stale, "") << "rows of intrinsics no random module called";
}
