// Rewrite rules of the bitwise opcodes and of the bitwise select, with the common-operand factoring they share
// with integer add and subtract.
#include "lir_equal.h"
#include "lir_rule_internal.h"

namespace {

// Rewrites and, and-not, nand, or-not, xor and select nodes into simpler or cheaper equivalents.
// Each rule tests constant operands first, then structural patterns, and last the factorings that
// pull an operand shared by both inputs out of the pair. The result has three meanings that
// callers must keep apart: the node itself when nothing applied, null when a build failed,
// anything else as the replacement. New nodes go into the block of the node being rewritten, and
// intermediates mostly pass through the simplifier again, so one rewrite can set off the next.
lir_node *operand(const lir_node *node, uint32_t slot) { return lir_node_get_operand(node, slot); }

// A null operand, the mark of an earlier failed build, gives null without building, so calls can
// be nested and checked once at the end.
lir_node *binary(lir_context *context, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                 lir_node *b) {
  return a && b ? lir_simplified(context, lir_build_binary(context, block, opcode, type, a, b)) : nullptr;
}

// Copies here change only the type and keep the bits, so patterns can be matched on the node below
// them. The type of the result may therefore differ from that of the argument, and callers compare
// types before they use it.
lir_node *peelReinterpret(lir_node *node) {
  while (node && node->opcode == LIR_OP_COPY)
    node = operand(node, 0);
  return node;
}

// All false or all zero bits; all true or all ones.
bool allFalse(const lir_node *node) { return lir_is_const(node) && lir_const_is_zero(node); }
bool allTrue(const lir_node *node) { return lir_is_const(node) && lir_const_all_ones(node); }

// The bitwise opcodes with an inverted form: and, or and xor give not-and, not-or and not-xor.
lir_opcode invertedForm(lir_opcode op) {
  switch (op) {
  case LIR_OP_AND:
    return LIR_OP_NAND;
  case LIR_OP_OR:
    return LIR_OP_NOR;
  case LIR_OP_XOR:
    return LIR_OP_XNOR;
  default:
    return LIR_OP_UNDEF;
  }
}

bool isShift(lir_opcode op) { return op == LIR_OP_ASHR || op == LIR_OP_LSHR || op == LIR_OP_SHL; }

// Both nodes must be the same two-operand opcode, and kind then narrows which one. For compares
// payload[0] is the condition code: kind 3 takes equality on both sides, kind 4 one equal code
// that is 2 or 6. Kind 5 takes any shift, while kind 6, the default, takes only the arithmetic
// right shift.
bool factorKindMatches(const lir_node *p, const lir_node *q, uint32_t kind) {
  if (p->opcode != q->opcode || lir_node_num_operands(p) != 2 || lir_node_num_operands(q) != 2)
    return false;
  switch (kind) {
  case 0:
    return p->opcode == LIR_OP_AND;
  case 1:
    return p->opcode == LIR_OP_OR;
  case 2:
    return p->opcode == LIR_OP_IMUL;
  case 3:
    return p->opcode == LIR_OP_ICMP && p->payload[0] == 0 && q->payload[0] == 0;
  case 4:
    return p->opcode == LIR_OP_ICMP && p->payload[0] == q->payload[0] && (p->payload[0] == 2 || p->payload[0] == 6);
  case 5:
    return isShift(p->opcode);
  default:
    return p->opcode == LIR_OP_ASHR;
  }
}

// The shared operands of a factoring: the same node, equal constants (mode 0), both all false (mode 1) or both all
// true (mode 2).
bool factorOperandsMatch(const lir_node *a, const lir_node *b, uint32_t mode) {
  if (!a || !b)
    return false;
  switch (mode) {
  case 0:
    return a == b || (lir_is_const(a) && lir_is_const(b) && a->type == b->type && lir_const_same_values(a, b, 0));
  case 1:
    return allFalse(a) && allFalse(b);
  default:
    return allTrue(a) && allTrue(b);
  }
}

} // namespace

// Turns (x p c) outer (y p c) into (x outer y) p c, where p is the opcode both operands have. The
// caller vouches that the identity holds for its kind, mode and outer opcode, as nothing here
// checks the algebra. The later forms, with c in other slots, may be asked for only when p is
// commutative.
lir_node *lir_rule_factor(lir_context *context, lir_node *node, uint32_t kind, uint32_t mode, lir_opcode outer,
                          bool second_forms) {
  lir_node *p = operand(node, 0), *q = operand(node, 1);
  if (!p || !q)
    return node;
  if (!factorKindMatches(p, q, kind) || p->type != q->type)
    return node;
  // The shared slots of p and q, in the order the forms are tried.
  static const uint32_t kForms[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  for (uint32_t form = 0; form < (second_forms ? 4u : 1u); ++form) {
    uint32_t ps = kForms[form][0], qs = kForms[form][1];
    // With form {0, 1}, p = c | x and q = y | c share c, leaving x from slot 1 of p and y from
    // slot 0 of q.
    lir_node *shared = operand(p, ps), *x = operand(p, 1 - ps), *y = operand(q, 1 - qs);
    if (!factorOperandsMatch(shared, operand(q, qs), mode) || !x || !y || x->type != y->type)
      continue;
    lir_block *block = node->block;
    // Built in the type of x, not of the node: for compares the operands are values while p itself
    // has the type of the compare's result.
    lir_node *combined = binary(context, block, outer, x->type, x, y);
    if (!combined)
      return nullptr;
    // The shared operand returns to the slot it had in p, which keeps a shift amount in slot 1.
    lir_node *a = ps ? combined : shared, *b = ps ? shared : combined;
    // A compare has to carry its condition code over to the new node, hence the separate builder.
    lir_node *result = p->opcode == LIR_OP_ICMP
                           ? lir_build_binary_imm2(context, block, p->opcode, p->type, p->payload[0], a, b)
                           : lir_build_binary(context, block, p->opcode, p->type, a, b);
    return lir_simplified(context, result);
  }
  return node;
}

// Recurses to the innermost copy, puts value in place of what lay under it, and re-applies the
// copies from the inside out with their own types. Copy:T2(Copy:T1(v)) with value w becomes
// Copy:T2(Copy:T1(w)). With no copy on top, value comes back unchanged.
lir_node *lir_rebuild_reinterpret_chain(lir_context *context, lir_block *block, lir_node *chain, lir_node *value) {
  if (!value || !chain || chain->opcode != LIR_OP_COPY)
    return value;
  lir_node *inner = lir_rebuild_reinterpret_chain(context, block, operand(chain, 0), value);
  return inner ? lir_simplified(context, lir_build_unary(context, block, LIR_OP_COPY, chain->type, inner)) : nullptr;
}

namespace {

// The not a value is, seen through reinterpretations: the value negated, else null.
lir_node *notOf(lir_node *value) {
  lir_node *v = peelReinterpret(value);
  // A not is written as a nand of one node with itself, so comparing the two operand pointers is
  // enough to recognise it.
  return v && v->opcode == LIR_OP_NAND && operand(v, 0) && operand(v, 0) == operand(v, 1) ? operand(v, 0) : nullptr;
}

// One row of arguments for lir_rule_factor, so that a rule can list its factorings as a table in
// the order they are tried.
struct FactorCall {
  uint32_t kind, mode;
  lir_opcode outer;
  bool second_forms;
};

// The first factoring that changes the node; the node when none does.
lir_node *firstFactoring(lir_context *context, lir_node *node, const FactorCall *calls, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    lir_node *r = lir_rule_factor(context, node, calls[i].kind, calls[i].mode, calls[i].outer, calls[i].second_forms);
    // Null also differs from node, so a failed build ends the loop and reaches the caller instead
    // of being taken for no match.
    if (r != node)
      return r;
  }
  return node;
}

// The split is tried only when the factoring left the node alone; a replacement or a null passes
// straight through.
lir_node *orCombineSplit(lir_context *context, lir_node *node, lir_node *factored) {
  return factored == node ? lir_rule_combine_split(context, node) : factored;
}

} // namespace

lir_node *lir_rule_and(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  lir_block *block = node->block;
  // x is the operand that is not k. When both are constant, b is taken as k.
  lir_node *k = lir_is_const(b) ? b : (lir_is_const(a) ? a : nullptr), *x = k == b ? a : b;
  if (k) {
    if (allFalse(k) && k->type == node->type)
      return k;
    if (allTrue(k) && x->type == node->type)
      return x;
    uint32_t width = lir_type_width_class(node->type);
    // Indexed by width class, with entry 0 as filler because the narrowest class has no half to
    // truncate to. At 32 bits the mask 0xffff matches, and 0x12345678 & 0xffff = 0x5678 is the
    // same as truncating to 16 bits and extending with zeros. The lower bound on width also keeps
    // width - 1 valid.
    static const uint64_t kLowHalf[4] = {0, 0xff, 0xffff, 0xffffffffu};
    if (lir_type_get_kind(node->type) == lir_kind_int && width >= lir_width_16 && width <= lir_width_64 &&
        x->type == node->type && lir_const_all_equal_u(k, kLowHalf[width])) {
      lir_type narrow = lir_type_make(lir_kind_int, width - 1, lir_type_count(node->type));
      lir_node *low = lir_simplified(context, lir_build_unary(context, block, LIR_OP_TRUNCATE, narrow, x));
      return low ? lir_simplified(context, lir_build_unary(context, block, LIR_OP_ZERO_EXTEND, node->type, low))
                 : nullptr;
    }
  }
  // And is commutative, so either operand may be the negated one: side 0 reads a & ~b, side 1
  // reads b & ~a. And-not inverts its second operand, so the kept value goes first.
  for (int side = 0; side < 2; ++side) {
    lir_node *keep = side ? b : a, *negated = side ? a : b;
    lir_node *e = notOf(negated);
    if (!e)
      continue;
    // When the not was found beneath copies, the same copies are laid over its operand. Inverting
    // bits and reinterpreting them can swap order without changing the result.
    lir_node *wrapped = negated->opcode == LIR_OP_COPY ? lir_rebuild_reinterpret_chain(context, block, negated, e) : e;
    if (!wrapped)
      return nullptr;
    if (wrapped->type == node->type && keep->type == node->type)
      return binary(context, block, LIR_OP_AND_NOT, node->type, keep, wrapped);
  }
  // In row order: x == 0 & y == 0 becomes (x | y) == 0; x == ~0 & y == ~0 becomes (x & y) == ~0;
  // then ordered compares against zero, shifts by one amount, and (x | c) & (y | c), which becomes
  // (x & y) | c. Ordered compares and shifts leave second_forms off because their operands cannot
  // trade places.
  static const FactorCall kCalls[] = {{3, 1, LIR_OP_OR, true},
                                      {3, 2, LIR_OP_AND, true},
                                      {4, 1, LIR_OP_OR, false},
                                      {5, 0, LIR_OP_AND, false},
                                      {1, 0, LIR_OP_AND, true}};
  return orCombineSplit(context, node, firstFactoring(context, node, kCalls, sizeof kCalls / sizeof kCalls[0]));
}

lir_node *lir_rule_andnot(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  if (allFalse(b) && a->type == node->type)
    return a;
  if (allTrue(b) || allFalse(a))
    return lir_build_const_zero(context, node->block, node->type);
  // All three shifts qualify: vacated bits are 0 & ~0 = 0, or copies of the sign bit that combine
  // just as the sign bits do. With x = 0110, y = 0010 and a left shift by 1, 1100 & ~0100 = 1000,
  // and (0110 & ~0010) << 1 = 1000 too.
  if (a->opcode == b->opcode && isShift(a->opcode) && factorOperandsMatch(operand(a, 1), operand(b, 1), 0)) {
    lir_node *x = operand(a, 0), *y = operand(b, 0);
    if (x && y && x->type == y->type && a->type == node->type) {
      lir_node *masked = binary(context, node->block, LIR_OP_AND_NOT, x->type, x, y);
      lir_node *r = binary(context, node->block, a->opcode, node->type, masked, operand(a, 1));
      return r != node ? r : lir_rule_combine_split(context, node);
    }
  }
  return lir_rule_combine_split(context, node);
}

lir_node *lir_rule_nand(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  lir_block *block = node->block;
  lir_rule_flags flags = lir_rule_flags_of(context);
  // A nand of a compare with itself is its negation, which can be folded into the compare by
  // changing the condition code. The value 16 stands for no usable negation.
  if (a == b && lir_node_num_operands(a) == 2 && a->type == node->type) {
    uint32_t code = a->payload[0];
    // The codes each opcode evaluates: equality 0 and 1, integer orderings 0 to 9, float orderings 10 to 15.
    uint32_t negated = 16;
    switch (a->opcode) {
    case LIR_OP_IEQ:
    case LIR_OP_IEQ_ALL:
    case LIR_OP_IEQ_ANY:
      negated = code <= 1 ? lir_cmp_negate[code] : 16;
      break;
    case LIR_OP_ICMP:
    case LIR_OP_ICMP_ALL:
    case LIR_OP_ICMP_ANY:
      negated = code <= 9 ? lir_cmp_negate[code] : 16;
      break;
    // Codes 10 and 11 are each other's exact opposite even with a NaN, so they need no flag. For
    // the orderings, 27 - code pairs 12 with 15 and 13 with 14.
    case LIR_OP_FCMP:
    case LIR_OP_FCMP_ALL:
    case LIR_OP_FCMP_ANY:
      // The negation of an ordered compare is unordered: a NaN changes the answer unless NaNs are relaxed.
      if (code == 10 || code == 11)
        negated = lir_cmp_negate[code];
      else if (code >= 12 && code <= 15 && flags.nan_relaxed)
        negated = 27 - code;
      break;
    default:
      break;
    }
    lir_opcode op = a->opcode;
    // Negating a compare reduced over lanes also swaps the reduction: not (all lanes equal) is
    // (any lane unequal). Each opcode stands in one pair only, so the loop cannot swap it back,
    // and lane-wise compares keep their opcode.
    static const lir_opcode kDual[][2] = {{LIR_OP_IEQ_ALL, LIR_OP_IEQ_ANY},
                                          {LIR_OP_FCMP_ALL, LIR_OP_FCMP_ANY},
                                          {LIR_OP_ICMP_ALL, LIR_OP_ICMP_ANY}};
    for (const auto &pair : kDual)
      op = op == pair[0] ? pair[1] : (op == pair[1] ? pair[0] : op);
    if (negated != 16)
      return lir_simplified(context, lir_build_binary_imm2(context, block, op, a->type, negated, operand(a, 0),
                                                           operand(a, 1)));
  }
  if (allFalse(a) || allFalse(b))
    return lir_build_const_raw(context, block, node->type, ~uint64_t{0});
  if (allTrue(a))
    return lir_build_binary(context, block, LIR_OP_NAND, node->type, b, b);
  if (allTrue(b))
    return lir_build_binary(context, block, LIR_OP_NAND, node->type, a, a);
  lir_node *pa = peelReinterpret(a), *pb = peelReinterpret(b);
  lir_opcode inverted = pa ? invertedForm(pa->opcode) : LIR_OP_UNDEF;
  // Both operands must be the same and, or or xor of the same inputs, though they may be separate
  // nodes. The nand is then a plain not, and not (x | y) becomes a single not-or. Operand types
  // must equal the type of the operation, so that the copies above it can be moved onto its
  // inputs.
  if (inverted != LIR_OP_UNDEF && pb && pa->opcode == pb->opcode && lir_node_num_operands(pa) == 2 &&
      peelReinterpret(operand(pa, 0)) == peelReinterpret(operand(pb, 0)) &&
      peelReinterpret(operand(pa, 1)) == peelReinterpret(operand(pb, 1)) && operand(pa, 0) && operand(pa, 1) &&
      operand(pa, 0)->type == pa->type && operand(pa, 1)->type == pa->type) {
    lir_node *x = lir_rebuild_reinterpret_chain(context, block, a, operand(pa, 0));
    lir_node *y = x ? lir_rebuild_reinterpret_chain(context, block, a, operand(pa, 1)) : nullptr;
    if (!y)
      return nullptr;
    if (x->type == node->type && y->type == node->type)
      return binary(context, block, inverted, node->type, x, y);
  }
  // Only the arithmetic right shift factors out of an inverting operation. Other shifts bring in
  // zeros, which the nand outside would turn to ones but a nand moved inside would leave as zeros.
  return lir_rule_factor(context, node, 6, 0, LIR_OP_NAND, false);
}

lir_node *lir_rule_ornot(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  // Or-not is a | ~b, so a zero b gives all ones and an all-ones b leaves just a.
  if (allFalse(b))
    return lir_build_const_raw(context, node->block, node->type, ~uint64_t{0});
  if (allTrue(b) && a->type == node->type)
    return a;
  return orCombineSplit(context, node, lir_rule_factor(context, node, 6, 0, LIR_OP_OR_NOT, false));
}

lir_node *lir_rule_xor(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1);
  if (!a || !b)
    return node;
  // Set only when the other operand is all ones, which makes the xor a not of y. The remaining
  // branches return from the function.
  lir_node *y;
  if (allTrue(b))
    y = a;
  else if (allTrue(a))
    y = b;
  else if (allFalse(b) && a->type == node->type)
    return a;
  else if (allFalse(a) && b->type == node->type)
    return b;
  else
    return orCombineSplit(context, node, lir_rule_factor(context, node, 5, 0, LIR_OP_XOR, false));
  if (y->type != node->type)
    return node;
  // A not over and, or or xor merges with it into one inverted opcode; otherwise it is written as
  // a nand of y with itself, the form notOf recognises.
  lir_opcode inverted = invertedForm(y->opcode);
  if (inverted != LIR_OP_UNDEF && operand(y, 0) && operand(y, 1))
    return binary(context, node->block, inverted, node->type, operand(y, 0), operand(y, 1));
  return lir_simplified(context, lir_build_binary(context, node->block, LIR_OP_NAND, y->type, y, y));
}

namespace {

bool sameValue(const lir_node *x, const lir_node *a) { return x == a || lir_node_equal(x, a, 5); }

// What a select of a over b where a compare of (a, b) holds is: one operation (its opcode), b itself, a itself, or
// nothing simpler the flags and the code allow.
enum : lir_opcode { kPickB = LIR_OPCODE_COUNT, kPickA, kNone };

// The pick values start past the last real opcode, so one return type carries both kinds of
// answer. For code 0, equality, the select gives b either way: where the compare holds, a equals
// b. Code 1 gives a by the same reasoning.
lir_opcode selectOfCompare(const lir_rule_flags &flags, const lir_node *m, bool swapped) {
  uint32_t code = m->payload[0];
  if (m->opcode == LIR_OP_ICMP) {
    // Strict and non-strict orderings share an entry because on a tie both operands are the same
    // integer. The swapped table exchanges max and min, as its compare reads (b, a); equality is
    // symmetric and stays.
    static const lir_opcode kDirect[10] = {kPickB, kPickA, LIR_OP_SMAX, LIR_OP_SMAX, LIR_OP_SMIN,
                                           LIR_OP_SMIN,     LIR_OP_UMAX,  LIR_OP_UMAX, LIR_OP_UMIN, LIR_OP_UMIN};
    static const lir_opcode kSwapped[10] = {kPickB, kPickA, LIR_OP_SMIN, LIR_OP_SMIN, LIR_OP_SMAX,
                                            LIR_OP_SMAX,     LIR_OP_UMIN,  LIR_OP_UMIN, LIR_OP_UMAX, LIR_OP_UMAX};
    return code <= 9 ? (swapped ? kSwapped : kDirect)[code] : kNone;
  }
  // Float compares: equal zeros of opposite signs take the other operand than max, min or the select would, and a
  // NaN makes the compare false where max and min ignore it.
  if (flags.signed_zeros || code < 10 || code > 15)
    return kNone;
  if (code == 10)
    return kPickB;
  if (code == 11)
    return kPickA;
  if (!flags.nan_relaxed)
    return kNone;
  bool greater = code <= 13;
  // With a greater code and swapped operands, b > a ? a : b is the minimum: both flags are true,
  // so the test fails and FMIN is chosen.
  return greater != swapped ? LIR_OP_FMAX : LIR_OP_FMIN;
}

} // namespace

// Operand 2 is the mask: lanes where it holds take a, the others b. The order of the steps
// matters, since the and-with-mask form at the end is the fallback once no pattern that removes
// the select or turns it into one operation has matched.
lir_node *lir_rule_select(lir_context *context, lir_node *node) {
  lir_node *a = operand(node, 0), *b = operand(node, 1), *m = operand(node, 2);
  if (!a || !b || !m)
    return node;
  lir_block *block = node->block;
  lir_type type = node->type;
  uint32_t n = lir_type_count(type), width = lir_type_width_class(type);
  if (a == b)
    return a;
  bool laneMask = lir_is_lane_mask(m) && lir_type_count(m->type) == n && lir_type_width_class(m->type) == width;
  // (b + c) where m, else b: b + (c where m, else z). The float z is -0.0, which leaves every b as it is.
  if ((a->opcode == LIR_OP_IADD || a->opcode == LIR_OP_FADD) && operand(a, 0) == b && operand(a, 1) &&
      operand(a, 1)->type == b->type && a->type == type && b->type == type && laneMask) {
    lir_node *c = operand(a, 1);
    // A positive zero would not do for floats: -0.0 + 0.0 is +0.0, which would change a b of -0.0.
    lir_node *z = a->opcode == LIR_OP_FADD ? lir_build_const_float(context, block, n, width, -0.0)
                                           : lir_build_const_zero(context, block, type);
    lir_node *picked = z ? lir_simplified(context, lir_build_ternary(context, block, LIR_OP_SELECT, type, c, z, m))
                         : nullptr;
    return binary(context, block, a->opcode, type, b, picked);
  }
  // A copy that keeps the lane count leaves each lane's decision as it was, so the select can read
  // the mask beneath it.
  if (m->opcode == LIR_OP_COPY && operand(m, 0) && lir_type_get_kind(operand(m, 0)->type) != lir_kind_ptr &&
      lir_type_count(operand(m, 0)->type) == lir_type_count(m->type))
    return lir_simplified(context, lir_build_ternary(context, block, LIR_OP_SELECT, type, a, b, operand(m, 0)));
  if (lir_is_const(m) && lir_type_get_kind(m->type) == lir_kind_bool) {
    if (allTrue(m))
      return a;
    if (allFalse(m))
      return b;
    // Each selector byte names the source of one lane, 0 for a and 1 for b. A mask of 1, 0, 0, 1
    // gives bytes 0, 1, 1, 0, so selector[0] is 0x00010100. Four words of four bytes limit this to
    // 16 lanes.
    if (laneMask && n <= 16 && a->type == type && b->type == type) {
      uint32_t selector[4] = {0, 0, 0, 0};
      for (uint32_t i = 0; i < n; ++i)
        if (lir_const_get_u64(m, i) == 0)
          selector[i / 4] |= 1u << (8 * (i % 4));
      lir_node *sources[2] = {a, b};
      return lir_simplified(context, lir_build_vector_combine(context, block, type, selector, 2, sources));
    }
  }
  if ((m->opcode == LIR_OP_ICMP || m->opcode == LIR_OP_FCMP) && laneMask && a->type == type && b->type == type) {
    lir_node *x = operand(m, 0), *y = operand(m, 1);
    bool direct = x && y && sameValue(x, a) && sameValue(y, b);
    bool swapped = !direct && x && y && sameValue(x, b) && sameValue(y, a);
    lir_opcode op = direct || swapped ? selectOfCompare(lir_rule_flags_of(context), m, swapped) : kNone;
    if (op == kPickB)
      return b;
    if (op == kPickA)
      return a;
    if (op != kNone)
      return binary(context, block, op, type, a, b);
  }
  bool zeroA = lir_is_const(a) && lir_const_is_zero(a), zeroB = lir_is_const(b) && lir_const_is_zero(b);
  // A select against zero is a masking: a & m when b is zero, b & ~m when a is zero. If both are
  // zero, v is a.
  lir_node *v = zeroB ? a : (zeroA ? b : nullptr);
  // The and works bit by bit, so each mask lane must cover exactly one value lane.
  if (!v || v->type != type || lir_type_width_class(m->type) != width || lir_type_count(m->type) != n)
    return node;
  lir_type ints = lir_type_make(lir_kind_int, width, n);
  lir_node *mask = lir_simplified(context, lir_build_unary(context, block, LIR_OP_COPY, ints, m));
  if (mask && zeroA)
    mask = lir_build_not(context, mask);
  if (!mask)
    return nullptr;
  // A set lane of the mask is all ones, or -1 as an integer, and its negation is the wanted 1; a
  // clear lane stays 0.
  if (lir_is_const(v) && lir_type_get_kind(v->type) == lir_kind_int && lir_const_all_equal_s(v, 1) && laneMask)
    return lir_simplified(context, lir_build_unary(context, block, LIR_OP_INEG, type, mask));
  // Floats are masked through their integer bits and copied back to the node's type: 1.5f is
  // 0x3fc00000, which an all-ones lane keeps and a zero lane clears to 0.0.
  lir_node *bits = lir_simplified(context, lir_build_unary(context, block, LIR_OP_COPY, ints, v));
  lir_node *masked = binary(context, block, LIR_OP_AND, ints, mask, bits);
  return masked ? lir_simplified(context, lir_build_unary(context, block, LIR_OP_COPY, type, masked)) : nullptr;
}
