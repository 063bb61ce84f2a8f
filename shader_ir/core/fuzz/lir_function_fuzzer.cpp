// Random shader IR functions through the core's analyses and transformations, checking their invariants.
//
// The input bytes choose a control-flow graph (loops, irreducible parts, blocks the entry does not reach, empty
// blocks and empty loops among them), phis, and in every block a few nodes of the opcodes the interpreter evaluates
// (taken from the opcode table by evaluator family) on a handful of lane formats, over constants of the entry block
// and the block's own values. The function then goes through:
//  - the verifier of the IR's invariants, after every step below;
//  - the interpreter, whose run must end within its budget (also on loops of empty blocks);
//  - dominators and dominance frontiers, against the definitions computed here by brute force;
//  - the loop nesting forest (depths, each loop's blocks strongly connected with its header, reducible headers
//    dominating their loops), trip-count simulation, and loop-closed SSA (every value of a loop used outside it is
//    used through a phi, every operand dominates its use);
//  - node equality and hashing (equal nodes hash equally, equality is symmetric);
//  - cloning and dead-node removal.
// Whenever the interpreter finishes before and after a transformation, the two results must be the same bits.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_equal.h"
#include "lir_interp.h"
#include "lir_loop.h"
#include "lir_opcode.h"
#include "lir_test_ir.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail = "") {
  fprintf(stderr, "lir_function_fuzzer: %s %s\n", what, detail.c_str());
  abort();
}

void check(bool ok, const char *what, const std::string &detail = "") {
  if (!ok)
    fail(what, detail);
}

// The choices of one input: its bytes while they last, then a generator seeded by the whole input, so that a
// short input still makes a whole function while the leading bytes steer it.
class Choices {
public:
  Choices(const uint8_t *data, size_t size) : in_(data, size), rng_(seedOf(data, size)) {}
  template <typename T> T range(T lo, T hi) {
    if (in_.remaining_bytes())
      return in_.ConsumeIntegralInRange<T>(lo, hi);
    return static_cast<T>(lo + static_cast<T>(rng_() % (static_cast<uint64_t>(hi - lo) + 1)));
  }
  bool flag() { return range<int>(0, 1) != 0; }
  uint32_t word() { return range<uint32_t>(0, 0xffffffffu); }

private:
  static uint64_t seedOf(const uint8_t *data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i)
      h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
  }
  FuzzedDataProvider in_;
  std::mt19937_64 rng_;
};

// ---- the opcodes the generator builds, from the opcode table ----

enum class Family { IntBinary, IntUnary, IntTernary, FloatBinary, FloatUnary, IntCompare, FloatCompare, Swizzle };

struct Candidate {
  lir_opcode op;
  Family family;
};

std::vector<Candidate> candidates() {
  std::vector<Candidate> out;
  auto add = [&](lir_opcode op, const char *evaluator) {
    std::string e = evaluator;
    int n = lir_opcode_operand_count(op);
    if (e == "IntArith" || e == "Bitwise" || e == "Divide" || e == "HalvingAdd" || e == "SignedClamp")
      out.push_back({op, n == 3 ? Family::IntTernary : Family::IntBinary});
    else if (e == "BitCount")
      out.push_back({op, Family::IntUnary});
    else if (e == "FloatArith" || e == "MinMax" || e == "UnitFunction" || e == "SpecialFunction")
      out.push_back({op, n == 2 ? Family::FloatBinary : Family::FloatUnary});
    else if (e == "Compare")
      out.push_back({op, lir_opcode_name(op)[0] == 'f' ? Family::FloatCompare : Family::IntCompare});
    else if (e == "Swizzle")
      out.push_back({op, Family::Swizzle});
  };
#define LIR_OPCODE(NUMBER, NAME, OPERANDS, EVALUATOR, FOLDER, SELECTOR, CLASSES) add(LIR_OP_##NAME, #EVALUATOR);
#include "lir_opcodes.def"
#undef LIR_OPCODE
  return out;
}

// The lane formats values have: integers, floats and booleans of one and of four 32-bit lanes, and two 16-bit
// integer lanes.
constexpr lir_type kTypes[] = {0x00010202u, 0x00040202u, 0x00020102u, 0x00010204u, 0x00040204u};
constexpr uint32_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
lir_type boolOf(lir_type t) { return lir_type_make(lir_kind_bool, lir_type_width_class(t), lir_type_count(t)); }
bool isFloat(lir_type t) { return lir_type_get_kind(t) == lir_kind_float; }

struct Generator {
  Choices &in;
  lir_test::IrModule &m;
  const std::vector<Candidate> &ops;
  lir_function *fn = nullptr;
  std::vector<lir_block *> blocks;
  std::vector<std::vector<int>> succs;
  std::vector<std::vector<lir_node *>> values; // per block: the values its nodes may read, by position
  std::vector<lir_node *> entryValues;

  lir_node *pick(const std::vector<lir_node *> &pool, lir_type type) {
    std::vector<lir_node *> fitting;
    for (lir_node *v : pool)
      if (v->type == type)
        fitting.push_back(v);
    return fitting.empty() ? nullptr : fitting[in.range<size_t>(0, fitting.size() - 1)];
  }
  // A value of the type for block b: its own values or the entry block's constants.
  lir_node *operand(size_t b, lir_type type) {
    lir_node *own = in.flag() ? pick(values[b], type) : nullptr;
    return own ? own : pick(entryValues, type);
  }

  lir_node *constant(lir_block *block, lir_type type) {
    uint32_t words[4];
    for (uint32_t &w : words) {
      // Integers near the edges of their range, floats among the special values.
      static const uint32_t specials[] = {0,           1,           0xffffffffu, 0x80000000u, 0x7fffffffu,
                                          0x3f800000u, 0x7f800000u, 0xff800000u, 0x7fc00000u, 0x80000000u,
                                          0x00000001u, 3,           31,          32,          33};
      w = in.flag() ? specials[in.range<size_t>(0, sizeof specials / 4 - 1)] : in.word();
    }
    return lir_build_const_bytes(m.ctx, block, type, lir_type_byte_size(type), reinterpret_cast<uint8_t *>(words));
  }

  lir_node *build(size_t b) {
    if (ops.empty())
      return nullptr;
    const Candidate &c = ops[in.range<size_t>(0, ops.size() - 1)];
    lir_type t = kTypes[in.range<uint32_t>(0, kTypeCount - 1)];
    bool wantFloat =
        c.family == Family::FloatBinary || c.family == Family::FloatUnary || c.family == Family::FloatCompare;
    if (c.family != Family::Swizzle && isFloat(t) != wantFloat)
      return nullptr;
    lir_block *block = blocks[b];
    lir_context *ctx = m.ctx;
    switch (c.family) {
    case Family::IntUnary:
    case Family::FloatUnary: {
      lir_node *a = operand(b, t);
      return a ? lir_build_unary(ctx, block, c.op, t, a) : nullptr;
    }
    case Family::IntBinary:
    case Family::FloatBinary: {
      lir_node *a = operand(b, t), *x = operand(b, t);
      return a && x ? lir_build_binary(ctx, block, c.op, t, a, x) : nullptr;
    }
    case Family::IntTernary: {
      lir_node *a = operand(b, t), *x = operand(b, t), *y = operand(b, t);
      return a && x && y ? lir_build_ternary(ctx, block, c.op, t, a, x, y) : nullptr;
    }
    case Family::IntCompare:
    case Family::FloatCompare: {
      lir_node *a = operand(b, t), *x = operand(b, t);
      return a && x ? lir_build_binary_imm(ctx, block, c.op, boolOf(t), in.range<uint32_t>(0, 16), a, x) : nullptr;
    }
    case Family::Swizzle: {
      lir_node *a = operand(b, t);
      if (!a)
        return nullptr;
      lir_swizzle s = lir_swizzle_undef();
      for (uint32_t i = 0; i < lir_type_count(t); ++i)
        s.lane[i] = static_cast<int8_t>(in.range<int>(-1, int(lir_type_count(t)) - 1));
      uint32_t words[4];
      lir_swizzle_to_words(s, words);
      return lir_build_swizzle(ctx, block, t, words, a);
    }
    }
    return nullptr;
  }

  lir_function *generate() {
    lir_type result = kTypes[0];
    fn = lir_module_add_function(m.ctx, 1, &result, "fuzzed", 1, 0, nullptr);
    uint32_t n = in.range<uint32_t>(1, 10);
    for (uint32_t i = 0; i < n; ++i)
      blocks.push_back(lir_block_new(m.ctx, fn));
    succs.resize(n);
    values.resize(n);
    // Every block but the last has one or two distinct successors anywhere but the entry, which a function's
    // blocks never lead back to; the last block returns.
    for (uint32_t b = 0; b + 1 < n; ++b) {
      uint32_t first = in.range<uint32_t>(1, n - 1);
      succs[b].push_back(static_cast<int>(first));
      uint32_t second = in.range<uint32_t>(1, n - 1);
      if (in.flag() && second != first)
        succs[b].push_back(static_cast<int>(second));
    }
    for (lir_type t : kTypes)
      for (int k = 0; k < 2; ++k)
        entryValues.push_back(constant(blocks[0], t));
    // Phis first (none in the entry block, where a run has no edge to take them along), then the bodies; a block
    // may stay empty.
    std::vector<std::vector<lir_node *>> phis(n);
    for (uint32_t b = 1; b < n; ++b)
      for (uint32_t k = in.range<uint32_t>(0, 2); k; --k) {
        lir_node *phi = lir_build_phi_typed(m.ctx, blocks[b], kTypes[in.range<uint32_t>(0, kTypeCount - 1)]);
        phis[b].push_back(phi);
        values[b].push_back(phi);
      }
    for (uint32_t b = 0; b < n; ++b) {
      for (uint32_t k = in.range<uint32_t>(0, 6); k; --k)
        if (lir_node *v = build(b))
          values[b].push_back(v);
    }
    for (uint32_t b = 0; b < n; ++b) {
      lir_function *ok;
      if (succs[b].empty()) {
        lir_node *r = operand(b, kTypes[0]);
        ok = lir_block_set_return(m.ctx, blocks[b], 1, &r);
      } else if (succs[b].size() == 1) {
        ok = lir_block_set_terminator(m.ctx, blocks[b], LIR_TERM_BRANCH, nullptr, blocks[succs[b][0]], nullptr);
      } else {
        lir_node *x = operand(b, kTypes[0]), *y = operand(b, kTypes[0]);
        lir_node *cond =
            lir_build_binary_imm(m.ctx, blocks[b], LIR_OP_ICMP, boolOf(kTypes[0]), in.range<uint32_t>(0, 9), x, y);
        ok = cond ? lir_block_set_terminator(m.ctx, blocks[b], LIR_TERM_BRANCH, cond, blocks[succs[b][0]],
                                             blocks[succs[b][1]])
                  : nullptr;
      }
      check(ok != nullptr, "terminator");
    }
    // Phi inputs along every edge into the block: a value of the predecessor, or a constant of the entry block.
    for (uint32_t p = 0; p < n; ++p)
      for (int s : succs[p])
        for (lir_node *phi : phis[s])
          check(lir_phi_add_incoming(m.ctx, blocks[s], phi, operand(p, phi->type), blocks[p]) != nullptr, "phi input");
    return fn;
  }
};

// ---- references ----

std::set<size_t> reachedFrom(const std::vector<std::vector<int>> &succs, size_t from) {
  std::set<size_t> seen{from};
  std::vector<size_t> work{from};
  while (!work.empty()) {
    size_t b = work.back();
    work.pop_back();
    for (int s : succs[b])
      if (seen.insert(size_t(s)).second)
        work.push_back(size_t(s));
  }
  return seen;
}

// dom[b] = the blocks that dominate b, for the blocks the entry reaches.
std::vector<std::set<size_t>> dominatorSets(const std::vector<std::vector<int>> &succs,
                                            const std::set<size_t> &reached) {
  size_t n = succs.size();
  std::vector<std::vector<size_t>> preds(n);
  for (size_t b = 0; b < n; ++b)
    for (int s : succs[b])
      preds[size_t(s)].push_back(b);
  std::vector<std::set<size_t>> dom(n, reached);
  dom[0] = {0};
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t b : reached) {
      if (b == 0)
        continue;
      std::set<size_t> d = reached;
      for (size_t p : preds[b])
        if (reached.count(p)) {
          std::set<size_t> keep;
          for (size_t x : d)
            if (dom[p].count(x))
              keep.insert(x);
          d = keep;
        }
      d.insert(b);
      if (d != dom[b]) {
        dom[b] = d;
        changed = true;
      }
    }
  }
  return dom;
}

// ---- interpretation ----

struct Outcome {
  int notFinished = 1;
  std::vector<uint8_t> bytes;
};

Outcome interpret(lir_context *ctx, lir_function *fn, int budget) {
  Outcome o;
  lir_node *results[1] = {};
  check(lir_interp_run(ctx, ctx->pool, fn, 1, results, budget, &o.notFinished, nullptr, nullptr, nullptr, nullptr) == 1,
        "interpreter allocation");
  if (!o.notFinished && results[0]) {
    const auto *b = static_cast<const uint8_t *>(results[0]->payload_ptr);
    o.bytes.assign(b, b + lir_type_byte_size(results[0]->type));
  }
  return o;
}

void sameWhenBothFinish(const Outcome &a, const Outcome &b, const char *step) {
  if (!a.notFinished && !b.notFinished)
    check(a.bytes == b.bytes, "result changed by", step);
}

void verify(lir_function *fn, const char *step) {
  std::string broken = lir_test::verifyFunction(fn);
  check(broken.empty(), step, broken);
}

std::vector<lir_node *> nodesOf(lir_function *fn) {
  std::vector<lir_node *> out;
  lir_block_iter it;
  lir_block_iter_init(fn, &it);
  while (lir_block *b = lir_block_iter_next(&it))
    for (lir_node *x = b->first; x; x = x->next)
      out.push_back(x);
  return out;
}

std::vector<lir_loop *> loopsOf(lir_loop *root) {
  std::vector<lir_loop *> out, work{root};
  while (!work.empty()) {
    lir_loop *l = work.back();
    work.pop_back();
    if (l != root)
      out.push_back(l);
    cmpbe_ptrset_iter it;
    cmpbe_ptrset_iter_init(&it, &l->children);
    while (void *c = cmpbe_ptrset_iter_next(&it))
      work.push_back(static_cast<lir_loop *>(c));
  }
  return out;
}

std::set<lir_block *> loopBlocks(lir_context *ctx, const lir_loop *loop) {
  cmpbe_ptrset set;
  cmpbe_ptrset_init(&set, ctx->pool);
  check(lir_loop_collect_all_blocks(loop, &set) == 1, "loop blocks");
  std::set<lir_block *> out;
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, &set);
  while (void *b = cmpbe_ptrset_iter_next(&it))
    out.insert(static_cast<lir_block *>(b));
  return out;
}

void checkFunction(Choices &in, lir_test::IrModule &m, Generator &g) {
  lir_context *ctx = m.ctx;
  lir_function *fn = g.fn;
  const size_t n = g.blocks.size();
  int budget = in.range<int>(0, 3000);
  verify(fn, "generated");
  Outcome first = interpret(ctx, fn, budget);

  // Dominators and frontiers against their definitions, on the blocks the entry reaches.
  std::set<size_t> reached = reachedFrom(g.succs, 0);
  std::vector<std::set<size_t>> dom = dominatorSets(g.succs, reached);
  check(lir_function_compute_dominators(ctx->pool, fn) == 1, "dominators");
  check(lir_function_compute_dom_frontiers(ctx->pool, fn, 1) == 1, "frontiers");
  for (size_t a : reached)
    for (size_t b : reached) {
      check(lir_block_dominates(g.blocks[a], g.blocks[b]) == int(dom[b].count(a)), "dominates",
            std::to_string(a) + " " + std::to_string(b));
      check(lir_block_dominates_rec(g.blocks[a], g.blocks[b]) == int(dom[b].count(a)), "dominance records",
            std::to_string(a) + " " + std::to_string(b));
    }
  for (size_t x : reached) {
    std::set<lir_block *> want;
    for (size_t y : reached)
      for (size_t p : reached)
        if (std::find(g.succs[p].begin(), g.succs[p].end(), int(y)) != g.succs[p].end() && dom[p].count(x) &&
            !(dom[y].count(x) && x != y))
          want.insert(g.blocks[y]);
    std::set<lir_block *> got;
    cmpbe_ptrset_iter it;
    cmpbe_ptrset_iter_init(&it, lir_block_dom_frontier(g.blocks[x]));
    while (void *b = cmpbe_ptrset_iter_next(&it))
      got.insert(static_cast<lir_block *>(b));
    if (got != want) {
      auto index = [&](lir_block *b) {
        return std::to_string(std::find(g.blocks.begin(), g.blocks.end(), b) - g.blocks.begin());
      };
      std::string detail = "of " + std::to_string(x) + " in";
      for (size_t b = 0; b < n; ++b) {
        detail += " " + std::to_string(b) + "->";
        for (int t : g.succs[b])
          detail += std::to_string(t) + ",";
      }
      detail += " got";
      for (lir_block *b : got)
        detail += " " + index(b);
      detail += " want";
      for (lir_block *b : want)
        detail += " " + index(b);
      fail("dominance frontier", detail);
    }
  }

  // The loop forest.
  lir_loop *root = lir_function_compute_loops(ctx->pool, fn);
  check(root != nullptr, "loops");
  std::vector<lir_loop *> loops = loopsOf(root);
  for (size_t b : reached) {
    lir_loop *l = g.blocks[b]->loop;
    check(l != nullptr, "reached block without loop", std::to_string(b));
    check(l->depth == (l->parent ? l->parent->depth + 1 : 0u), "loop depth");
  }
  for (lir_loop *l : loops) {
    size_t h = std::find(g.blocks.begin(), g.blocks.end(), l->header) - g.blocks.begin();
    check(h < n, "loop header");
    std::set<size_t> fromHeader = reachedFrom(g.succs, h);
    for (lir_block *b : loopBlocks(ctx, l)) {
      size_t i = std::find(g.blocks.begin(), g.blocks.end(), b) - g.blocks.begin();
      check(fromHeader.count(i) && reachedFrom(g.succs, i).count(h), "loop block not strongly connected");
      if (l->kind == LIR_LOOP_REDUCIBLE)
        check(dom[i].count(h) != 0, "reducible header does not dominate its loop");
    }
  }

  // Trip counts leave the function as it was.
  for (lir_loop *l : loops) {
    uint32_t count = 0;
    lir_node *phi = nullptr;
    check(lir_loop_simulate_trip_count(ctx, ctx->pool, l, &count, &phi) == 1, "trip count");
    // A count found on an exit whose condition reads no header phi has no phi; no count has none either.
    check(count != 0xffffffffu || phi == nullptr, "a phi without a trip count");
    check(phi == nullptr || phi->block == l->header, "trip count phi outside the header");
  }
  verify(fn, "after trip counts");
  sameWhenBothFinish(first, interpret(ctx, fn, budget), "trip counts");

  // Loop-closed SSA: every value of a loop used outside it is used by a phi; every operand dominates its use.
  for (lir_loop *l : loops)
    check(lir_loop_make_lcssa(ctx, l, ctx->pool) == 1, "lcssa");
  verify(fn, "after lcssa");
  check(lir_function_compute_dom_frontiers(ctx->pool, fn, 0) == 1, "frontiers after lcssa");
  for (lir_loop *l : loops) {
    std::set<lir_block *> inside = loopBlocks(ctx, l);
    for (lir_block *b : inside)
      for (lir_node *def = b->first; def; def = def->next)
        for (lir_edge *e = def->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1]) {
          auto *user = reinterpret_cast<lir_node *>(e->ends[1]);
          if (user->block && !inside.count(user->block) && user->opcode != LIR_OP_CONTROL)
            check(user->opcode == LIR_OP_PHI, "loop value used outside its loop without a phi");
        }
  }
  for (lir_node *u : nodesOf(fn)) {
    if (!lir_block_dominates_rec(g.blocks[0], u->block))
      continue; // the entry does not reach it
    for (lir_edge *e = u->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
      auto *data = reinterpret_cast<lir_node_edge *>(e);
      auto *def = reinterpret_cast<lir_node *>(e->ends[0]);
      lir_block *at = data->phi_input ? reinterpret_cast<lir_block *>(data->cfg_edge->ends[0]) : u->block;
      if (lir_block_dominates_rec(g.blocks[0], at))
        check(lir_block_dominates_rec(def->block, at), "operand does not dominate its use");
    }
  }
  Outcome afterLcssa = interpret(ctx, fn, budget);
  sameWhenBothFinish(first, afterLcssa, "lcssa");

  // Equal nodes hash equally, in either order.
  std::vector<lir_node *> nodes = nodesOf(fn);
  if (nodes.size() > 48)
    nodes.resize(48);
  for (lir_node *a : nodes)
    for (lir_node *b : nodes) {
      int equal = lir_node_equal(a, b, 4);
      check(equal == lir_node_equal(b, a, 4), "equality not symmetric");
      if (equal)
        check(lir_node_hash(a, 4) == lir_node_hash(b, 4), "equal nodes hash apart");
    }

  // A clone computes what its original computes, step for step.
  lir_function *clone = lir_function_clone(ctx, "fuzzed_clone", fn);
  check(clone != nullptr, "clone");
  verify(clone, "clone");
  Outcome cloned = interpret(ctx, clone, budget);
  check(cloned.notFinished == afterLcssa.notFinished, "clone finishes otherwise");
  sameWhenBothFinish(afterLcssa, cloned, "cloning");

  // Dead-node removal keeps what the function computes.
  size_t before = nodesOf(fn).size();
  check(lir_function_remove_dead(fn) == 1, "dead-node removal");
  verify(fn, "after dead-node removal");
  check(nodesOf(fn).size() <= before, "dead-node removal added nodes");
  sameWhenBothFinish(first, interpret(ctx, fn, budget), "dead-node removal");
}

const std::vector<Candidate> &opcodeCandidates() {
  static const std::vector<Candidate> all = candidates();
  return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Choices in(data, size);
  lir_test::IrModule m;
  if (!m.ctx)
    return 0;
  Generator g{in, m, opcodeCandidates(), nullptr, {}, {}, {}, {}};
  if (!g.generate())
    return 0;
  checkFunction(in, m, g);
  return 0;
}
