// The generator of random functions for the equivalence check.
#include <string.h>

#include <map>
#include <string>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_test_equiv.h"
#include "lir_opt_test_shapes.h"
#include "lir_symbol.h"

namespace lir_opt_test {

namespace {

// The opcodes the generator builds: every one both the folder and the interpreter compute, but the derivative
// (210), whose value the interpreter takes as zero.
const std::vector<lir_opcode> &evaluated() {
  static const std::vector<lir_opcode> ops = [] {
    std::vector<lir_opcode> out;
    for (lir_opcode op = 0; op < LIR_OPCODE_COUNT; ++op)
      if (op != LIR_OP_DERIVATIVE && !formatsOf(shapeOf(op)).empty())
        out.push_back(op);
    return out;
  }();
  return ops;
}

// The types of parameters, results and values carried by phis.
const lir_type kPalette[] = {
    intType(W32, 1), intType(W32, 4), floatType(W32, 1), floatType(W32, 4), floatType(W16, 4),
    intType(W16, 2), intType(W64, 1), floatType(W64, 1), intType(W8, 4),    boolType(W32, 1),
};
constexpr uint32_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];

// The types the memory mode stores and loads: every palette type but the boolean.
const lir_type kStored[] = {
    intType(W32, 1), intType(W32, 4), floatType(W32, 1), floatType(W32, 4), floatType(W16, 4),
    intType(W16, 2), intType(W64, 1), floatType(W64, 1), intType(W8, 4),
};
constexpr uint32_t kStoredSize = sizeof kStored / sizeof kStored[0];
const lir_type kAddress = lir_type_make_pointer(W64, 5);
const lir_type kOffset = lir_type_make(lir_kind_int, W64, 1);

struct Generator {
  lir_test::IrModule &m;
  Choices &in;
  bool memory = false;
  lir_function *fn = nullptr;
  std::vector<lir_type> results;
  bool failed = false;
  // The memory mode's local variables with their sizes, and the last ordered node of each block.
  std::vector<std::pair<lir_node *, uint32_t>> locals;
  // Places that are only read: locals filled once from read-only memory.
  std::vector<std::pair<lir_node *, uint32_t>> readOnly;
  std::map<lir_block *, lir_node *> lastOrdered;

  Generator(lir_test::IrModule &module, Choices &choices, bool memory) : m(module), in(choices), memory(memory) {}

  lir_type paletteType() { return kPalette[in.below(kPaletteSize)]; }

  lir_node *check(lir_node *n) {
    failed = failed || !n;
    return n;
  }

  lir_node *constant(lir_block *block, lir_type type) {
    std::vector<uint8_t> bytes = in.bytes(type);
    return check(lir_build_const_bytes(m.ctx, block, type, uint32_t(bytes.size()), bytes.data()));
  }

  // The latest value of the type among the visible ones, now and then an earlier one; null when there is none.
  lir_node *pick(const std::vector<lir_node *> &visible, lir_type type) {
    std::vector<lir_node *> fitting;
    for (lir_node *v : visible)
      if (v->type == type)
        fitting.push_back(v);
    if (fitting.empty())
      return nullptr;
    return in.below(3) ? fitting.back() : fitting[in.below(uint32_t(fitting.size()))];
  }

  // A value of the type: a visible one or, now and then or when there is none, a new constant.
  lir_node *operand(lir_block *block, std::vector<lir_node *> &visible, lir_type type) {
    lir_node *v = in.below(5) ? pick(visible, type) : nullptr;
    return v ? v : constant(block, type);
  }

  // A load of a value of the palette from a constant-initialised symbol of address space 8, at a constant offset
  // inside it; it becomes visible.
  void constantLoad(lir_block *block, std::vector<lir_node *> &visible) {
    lir_type type = paletteType();
    uint32_t size = lir_type_byte_size(type);
    if (lir_type_get_kind(type) == lir_kind_bool || size > 16)
      return;
    // The initial data end at the first zero word: the words are nonzero, and fewer than the symbol holds.
    uint32_t words[12], count = 1 + in.below(12);
    for (uint32_t i = 0; i < count; ++i)
      words[i] = uint32_t(in.bits64()) | 1u << in.below(32);
    lir_symbol *symbol = lir_module_add_symbol_with_values(m.ctx, "data", 0, 64, 4, count, words);
    const lir_type ptr = lir_type_make_pointer(W32, 8);
    uint32_t offset = 4 * in.below((64 - size) / 4 + 1);
    lir_node *base = symbol ? check(lir_build_symbol_address(m.ctx, block, ptr, symbol)) : check(nullptr);
    lir_node *at = failed ? nullptr : check(lir_build_const_u32(m.ctx, block, ptr, 1, &offset));
    lir_node *address = failed ? nullptr : check(m.node(block, LIR_OP_IADD, ptr, {base, at}));
    lir_node *load = failed ? nullptr : check(m.node(block, LIR_OP_LOAD, type, {address}));
    if (load)
      visible.push_back(load);
  }

  // Whether v is a square root, seen through the lane moves, clamps and float width changes the simplifier looks
  // through when it turns the reciprocal of a square root into one reciprocal square root. That swap trades one
  // approximation for another by design and is held to a bound in units in the last place by the float rules'
  // own tests, not to exact equality; the generator builds no reciprocal of such a value.
  static bool readsSquareRoot(const lir_node *v) {
    for (uint32_t steps = 0; v && steps < 16; ++steps) {
      if (v->opcode == LIR_OP_SQRT)
        return true;
      if (v->opcode != LIR_OP_SWIZZLE && v->opcode != LIR_OP_FMAX_ZERO && v->opcode != LIR_OP_FLOAT_WIDEN &&
          v->opcode != LIR_OP_FLOAT_NARROW)
        return false;
      v = lir_node_get_operand(v, 0);
    }
    return false;
  }

  // A run-time lane insert (191) into a visible or new vector of 2 to 16 lanes of 8, 16 or 32 bits: the index is
  // a visible or new 32-bit integer masked to the vector's lanes (a power of two), or now and then a constant lane
  // number, so that it always names a lane; the insert becomes visible.
  void dynamicInsert(lir_block *block, std::vector<lir_node *> &visible) {
    static const uint32_t kWidths[] = {W8, W16, W32};
    uint32_t width = kWidths[in.below(3)], count = 2u << in.below(4);
    lir_type vector = in.below(2) ? floatType(width == W8 ? W16 : width, count) : intType(width, count);
    lir_type scalar = lir_type_with_count(vector, 1);
    const lir_type i32 = intType(W32, 1);
    lir_node *index = in.below(4) ? check(m.node(block, LIR_OP_AND, i32,
                                                 {operand(block, visible, i32), constant(block, i32, count - 1)}))
                                  : constant(block, i32, in.below(count));
    lir_node *value = failed ? nullptr : operand(block, visible, scalar);
    lir_node *into = failed ? nullptr : operand(block, visible, vector);
    lir_node *insert = failed ? nullptr : check(m.node(block, LIR_OP_INSERT_DYNAMIC, vector, {index, value, into}));
    if (insert)
      visible.push_back(insert);
  }

  // An ordered node at the block's end, after the block's previous one.
  lir_node *ordered(lir_block *block, lir_node *n) {
    if (!check(n))
      return nullptr;
    lir_node_pin_at_block_end(n, block);
    lir_node *&last = lastOrdered[block];
    if (last && !lir_node_add_order_edge(fn, last, n))
      failed = true;
    last = n;
    return n;
  }

  // The address of a local at a byte offset, and the alignment that offset keeps (locals are 16-aligned).
  lir_node *address(lir_block *block, lir_node *local, uint32_t offset) {
    if (!offset)
      return local;
    return check(m.node(block, LIR_OP_IADD, kAddress, {local, constant(block, kOffset, offset)}));
  }
  lir_node *constant(lir_block *block, lir_type type, uint64_t value) {
    return check(lir_build_const_u64(m.ctx, block, type, 1, &value));
  }
  static uint32_t alignmentOf(uint32_t offset) {
    uint32_t low = offset & -offset;
    return offset && low < 16 ? low : 16;
  }

  // An access of the type somewhere inside a local: its address operand and alignment; null when none fits.
  // With reading set, the read-only places are among the candidates.
  std::pair<lir_node *, uint32_t> pickPlace(bool reading) {
    uint32_t n = uint32_t(locals.size() + (reading ? readOnly.size() : 0)), i = in.below(n);
    return i < locals.size() ? locals[i] : readOnly[i - locals.size()];
  }
  lir_node *place(lir_block *block, uint32_t bytes, uint32_t *alignment, bool reading) {
    auto [local, size] = pickPlace(reading);
    if (bytes > size)
      return nullptr;
    // Mostly at multiples of the access size, now and then at any offset.
    uint32_t offset = in.below(4) ? bytes * in.below(size / bytes) : in.below(size - bytes + 1);
    *alignment = alignmentOf(offset);
    // Now and then an alignment below what the address keeps.
    if (!in.below(4))
      *alignment >>= in.below(3);
    return address(block, local, offset);
  }

  // A store of a visible value, a load that becomes visible, or a copy between locals.
  void memoryNode(lir_block *block, std::vector<lir_node *> &visible) {
    lir_type t = kStored[in.below(kStoredSize)];
    uint32_t alignment = 0;
    switch (in.below(5)) {
    case 0:
    case 1: {
      lir_node *at = place(block, lir_type_byte_size(t), &alignment, false);
      lir_node *value = at ? operand(block, visible, t) : nullptr;
      lir_node *store = value && !failed ? ordered(block, m.node(block, LIR_OP_STORE, 0, {at, value})) : nullptr;
      if (store)
        store->payload[0] = alignment ? alignment : 1;
      return;
    }
    case 2:
    case 3: {
      lir_node *at = place(block, lir_type_byte_size(t), &alignment, true);
      lir_node *load = at && !failed ? ordered(block, m.node(block, LIR_OP_LOAD, t, {at})) : nullptr;
      if (load) {
        load->payload[0] = alignment ? alignment : 1;
        visible.push_back(load);
      }
      return;
    }
    default: {
      auto [to, toSize] = locals[in.below(uint32_t(locals.size()))];
      auto [from, fromSize] = pickPlace(true);
      uint32_t most = toSize < fromSize ? toSize : fromSize;
      uint32_t count = 1 + in.below(most);
      uint32_t toOffset = in.below(toSize - count + 1), fromOffset = in.below(fromSize - count + 1);
      if (to == from && toOffset < fromOffset + count && fromOffset < toOffset + count)
        return; // overlapping copies are not the memory model's business
      lir_node *dst = address(block, to, toOffset), *src = address(block, from, fromOffset);
      lir_node *zero = constant(block, kOffset, 0), *n = constant(block, kOffset, count);
      if (failed)
        return;
      lir_node *copy = ordered(block, m.node(block, LIR_OP_MEMCPY, 0, {dst, src, n, zero, zero}));
      if (copy)
        copy->payload[0] = alignmentOf(toOffset | fromOffset);
      return;
    }
    }
  }

  // The memory mode's locals, in the entry block, each written whole before anything reads it: now and then a
  // thread-local symbol instead of a local; and now and then a local that a copy fills from read-only memory
  // (space 8) and that is only read afterwards.
  void makeLocals(lir_block *entry) {
    if (in.below(2)) {
      uint32_t size = 4u << in.below(3);
      std::vector<uint32_t> words(size / 4);
      for (uint32_t &w : words)
        w = uint32_t(in.bits64()) | 1; // the symbol's data ends at the first zero word
      std::string name = "constant" + std::to_string(readOnly.size());
      lir_symbol *data = lir_module_add_symbol_with_values(m.ctx, name.c_str(), 8, size, 16, uint32_t(words.size()),
                                                           words.data());
      lir_node *source = data ? check(lir_build_symbol_address(m.ctx, entry, lir_type_make_pointer(W64, 8), data))
                              : nullptr;
      lir_node *local = source ? check(lir_build_alloca(m.ctx, entry, kAddress, size, 0, 16)) : nullptr;
      lir_node *n = local ? constant(entry, kOffset, size) : nullptr, *zero = n ? constant(entry, kOffset, 0) : nullptr;
      lir_node *copy = zero ? ordered(entry, m.node(entry, LIR_OP_MEMCPY, 0, {local, source, n, zero, zero})) : nullptr;
      if (!copy) {
        failed = true;
        return;
      }
      copy->payload[0] = 16;
      readOnly.push_back({local, size});
    }
    for (uint32_t i = 0, n = 1 + in.below(3); i < n && !failed; ++i) {
      uint32_t size = 4u << in.below(4);
      lir_node *local;
      if (!in.below(3)) {
        std::string name = "private" + std::to_string(locals.size());
        lir_symbol *symbol = lir_module_add_symbol(m.ctx, name.c_str(), 5, size, 16);
        local = symbol ? check(lir_build_symbol_address(m.ctx, entry, kAddress, symbol)) : nullptr;
      } else {
        local = check(lir_build_alloca(m.ctx, entry, kAddress, size, 0, 16));
      }
      if (!local)
        return;
      locals.push_back({local, size});
      for (uint32_t at = 0; at < size && !failed; at += 4) {
        lir_node *value = constant(entry, intType(W32, 1), in.bits64() & 0xffffffffu);
        lir_node *store = value ? ordered(entry, m.node(entry, LIR_OP_STORE, 0, {address(entry, local, at), value}))
                                : nullptr;
        if (store)
          store->payload[0] = alignmentOf(at);
      }
    }
  }

  // One node of a random evaluated opcode over visible values; it becomes visible. In the memory mode now and
  // then an access to the locals instead, and now and then a load of constant data.
  void node(lir_block *block, std::vector<lir_node *> &visible) {
    if (memory && !locals.empty() && !in.below(3)) {
      memoryNode(block, visible);
      return;
    }
    if (in.below(24) == 0)
      return constantLoad(block, visible);
    if (in.below(24) == 0)
      return dynamicInsert(block, visible);
    const std::vector<lir_opcode> &ops = evaluated();
    lir_opcode op = ops[in.below(uint32_t(ops.size()))];
    // Favoured lane moves are all four 32-bit lanes wide, so that they read one another.
    static const lir_opcode kLaneOps[] = {LIR_OP_SWIZZLE, LIR_OP_VECTOR_COMBINE, LIR_OP_COPY};
    bool laneMove = in.favoursLanes() && in.below(3) == 0;
    if (laneMove)
      op = kLaneOps[in.below(3)];
    NodeShape s = shapeOf(op);
    std::vector<std::pair<uint32_t, uint32_t>> formats = formatsOf(s);
    auto [from, width] = laneMove ? std::pair<uint32_t, uint32_t>{W32, W32} : formats[in.below(uint32_t(formats.size()))];
    // Mostly the counts of the palette, so that values meet as operands.
    static const uint32_t kCounts[] = {1, 1, 2, 4, 4};
    uint32_t n = laneMove ? 4 : in.below(4) ? kCounts[in.below(5)] : 1 + in.below(16);
    n = n > maxCountOf(s) ? maxCountOf(s) : n;
    NodeSpec spec = specOf(
        op, s, width, from, n, [&](uint32_t range) { return in.below(range); }, false);
    std::vector<lir_node *> operands;
    for (lir_type t : spec.operands)
      operands.push_back(operand(block, visible, t));
    if (failed || (spec.op == LIR_OP_FRECIP && readsSquareRoot(operands[0])))
      return;
    lir_node *x = check(m.node(block, spec.op, spec.type, operands));
    if (!x)
      return;
    for (size_t i = 0; i < spec.payload.size() && i < 8; ++i)
      x->payload[i] = spec.payload[i];
    visible.push_back(x);
  }

  void nodes(lir_block *block, std::vector<lir_node *> &visible, uint32_t most) {
    for (uint32_t i = 0, count = 1 + in.below(most); i < count && !failed; ++i)
      node(block, visible);
  }

  // A one-lane boolean comparing two 32-bit integers.
  lir_node *condition(lir_block *block, std::vector<lir_node *> &visible) {
    lir_type t = intType(W32, 1);
    lir_node *a = operand(block, visible, t), *b = operand(block, visible, t);
    lir_node *c = failed ? nullptr : check(m.node(block, LIR_OP_ICMP, boolType(W32, 1), {a, b}));
    if (c)
      c->payload[0] = in.below(10);
    return c;
  }

  void finish(lir_block *block, std::vector<lir_node *> &visible) {
    std::vector<lir_node *> values;
    for (lir_type t : results)
      values.push_back(operand(block, visible, t));
    if (!failed && !lir_block_set_return(m.ctx, block, uint32_t(values.size()), values.data()))
      failed = true;
  }

  void straight(lir_block *entry, std::vector<lir_node *> &visible) {
    nodes(entry, visible, 16);
    finish(entry, visible);
  }

  // entry -> second -> third, each ending in a jump.
  void chain(lir_block *entry, std::vector<lir_node *> &visible) {
    lir_block *at = entry;
    for (int i = 0; i < 2 && !failed; ++i) {
      nodes(at, visible, 8);
      lir_block *next = lir_block_new(m.ctx, fn);
      if (!next || !lir_block_set_terminator(m.ctx, at, LIR_TERM_BRANCH, nullptr, next, nullptr)) {
        failed = true;
        return;
      }
      at = next;
    }
    nodes(at, visible, 8);
    finish(at, visible);
  }

  // entry -> left | right -> join: the join's phis take a value of each result type from each arm.
  void diamond(lir_block *entry, std::vector<lir_node *> &visible) {
    nodes(entry, visible, 8);
    lir_node *c = condition(entry, visible);
    lir_block *left = check(c) ? lir_block_new(m.ctx, fn) : nullptr;
    lir_block *right = left ? lir_block_new(m.ctx, fn) : nullptr;
    lir_block *join = right ? lir_block_new(m.ctx, fn) : nullptr;
    if (!join || !lir_block_set_terminator(m.ctx, entry, LIR_TERM_BRANCH, c, left, right)) {
      failed = true;
      return;
    }
    std::vector<lir_node *> leftVisible = visible, rightVisible = visible;
    nodes(left, leftVisible, 8);
    nodes(right, rightVisible, 8);
    for (lir_block *b : {left, right})
      if (!lir_block_set_terminator(m.ctx, b, LIR_TERM_BRANCH, nullptr, join, nullptr))
        failed = true;
    std::vector<lir_node *> joinVisible = visible;
    for (lir_type t : results) {
      lir_node *a = operand(left, leftVisible, t), *b = operand(right, rightVisible, t);
      lir_node *phi = failed ? nullptr : check(lir_build_phi_typed(m.ctx, join, t));
      if (!phi || !lir_phi_add_incoming(m.ctx, join, phi, a, left) ||
          !lir_phi_add_incoming(m.ctx, join, phi, b, right)) {
        failed = true;
        return;
      }
      joinVisible.push_back(phi);
    }
    nodes(join, joinVisible, 8);
    finish(join, joinVisible);
  }

  // entry -> loop (itself again while the counter is below a bound of 0 to 4) -> exit; phis carry the counter and
  // a value of each result type around the loop.
  void loop(lir_block *entry, std::vector<lir_node *> &visible) {
    nodes(entry, visible, 6);
    lir_block *body = lir_block_new(m.ctx, fn);
    lir_block *exit = body ? lir_block_new(m.ctx, fn) : nullptr;
    if (!exit || !lir_block_set_terminator(m.ctx, entry, LIR_TERM_BRANCH, nullptr, body, nullptr)) {
      failed = true;
      return;
    }
    const lir_type i32 = intType(W32, 1);
    uint32_t zero = 0, one = 1, bound = in.below(5);
    lir_node *counter = check(lir_build_phi_typed(m.ctx, body, i32));
    lir_node *start = check(lir_build_const_u32(m.ctx, entry, i32, 1, &zero));
    if (failed || !lir_phi_add_incoming(m.ctx, body, counter, start, entry)) {
      failed = true;
      return;
    }
    std::vector<lir_node *> phis, bodyVisible = visible;
    bodyVisible.push_back(counter);
    for (lir_type t : results) {
      lir_node *init = operand(entry, visible, t);
      lir_node *phi = failed ? nullptr : check(lir_build_phi_typed(m.ctx, body, t));
      if (!phi || !lir_phi_add_incoming(m.ctx, body, phi, init, entry)) {
        failed = true;
        return;
      }
      phis.push_back(phi);
      bodyVisible.push_back(phi);
    }
    nodes(body, bodyVisible, 10);
    lir_node *step = check(lir_build_const_u32(m.ctx, body, i32, 1, &one));
    lir_node *limit = check(lir_build_const_u32(m.ctx, body, i32, 1, &bound));
    lir_node *next = failed ? nullptr : check(m.node(body, LIR_OP_IADD, i32, {counter, step}));
    lir_node *more = next ? check(m.node(body, LIR_OP_ICMP, boolType(W32, 1), {next, limit})) : nullptr;
    // The back edge first: a phi input names an edge of the graph.
    if (!more || !lir_block_set_terminator(m.ctx, body, LIR_TERM_BRANCH, more, body, exit) ||
        !lir_phi_add_incoming(m.ctx, body, counter, next, body)) {
      failed = true;
      return;
    }
    for (size_t i = 0; i < phis.size() && !failed; ++i)
      if (!lir_phi_add_incoming(m.ctx, body, phis[i], pick(bodyVisible, results[i]), body))
        failed = true;
    more->payload[0] = 5; // signed less than
    nodes(exit, bodyVisible, 6);
    finish(exit, bodyVisible);
  }
};

} // namespace

lir_function *generateFunction(lir_test::IrModule &m, Choices &in, const char *name, bool memory) {
  Generator g(m, in, memory);
  std::vector<lir_type> params(in.below(5));
  for (lir_type &t : params)
    t = g.paletteType();
  g.results.resize(1 + in.below(3));
  for (lir_type &t : g.results)
    t = g.paletteType();
  g.fn = lir_module_add_function(m.ctx, uint32_t(g.results.size()), g.results.data(), name, 1, uint32_t(params.size()),
                                 params.data());
  lir_block *entry = g.fn ? lir_block_new(m.ctx, g.fn) : nullptr;
  if (!entry)
    return nullptr;
  std::vector<lir_node *> visible;
  for (uint32_t i = 0; i < params.size(); ++i)
    visible.push_back(g.check(lir_build_parameter(m.ctx, entry, params[i], i)));
  if (memory)
    g.makeLocals(entry);
  if (g.failed)
    return nullptr;
  // The memory mode also makes chains of blocks joined by jumps.
  switch (in.below(memory ? 4 : 3)) {
  case 0:
    g.straight(entry, visible);
    break;
  case 3:
    g.chain(entry, visible);
    break;
  case 1:
    g.diamond(entry, visible);
    break;
  default:
    g.loop(entry, visible);
    break;
  }
  return g.failed ? nullptr : g.fn;
}

} // namespace lir_opt_test
