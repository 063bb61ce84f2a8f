// The node canonicaliser: composite operations of the shading language's built-in functions expanded into the
// primitive operations the folder, the rules and the back end work on.
#include <initializer_list>

#include "lir_node_tests.h"
#include "lir_rule_internal.h"

namespace {

// Builds the expansion of one node in its block; every step that fails leaves `failed` set and answers null, and
// the steps after it see the null and answer null too.
class Expansion {
public:
  // The type, lane count and width class of the node are cached here because nearly all steps of
  // an expansion are stated in them. New nodes go into the block of the node being expanded, and
  // the node itself is not changed.
  Expansion(lir_context *context, lir_node *node)
      : context_(context), block_(node->block), type_(node->type), n_(lir_type_count(node->type)),
        w_(lir_type_width_class(node->type)) {}

  lir_type type() const { return type_; }
  uint32_t count() const { return n_; }
  uint32_t width() const { return w_; }

  // A null operand gives a null answer without building anything. Expansions can therefore chain
  // calls and pass results on unchecked; a failure in an inner step surfaces as null at the
  // outermost one. With simplify clear the node stays exactly as the builder returned it.
  lir_node *unary(lir_opcode opcode, lir_type type, lir_node *a, bool simplify = true) {
    return a ? step(lir_build_unary(context_, block_, opcode, type, a), simplify) : nullptr;
  }
  lir_node *unaryImm(lir_opcode opcode, lir_type type, uint32_t word, lir_node *a) {
    return a ? step(lir_build_unary_imm(context_, block_, opcode, type, word, a), true) : nullptr;
  }
  lir_node *binary(lir_opcode opcode, lir_type type, lir_node *a, lir_node *b, bool simplify = true) {
    return a && b ? step(lir_build_binary(context_, block_, opcode, type, a, b), simplify) : nullptr;
  }
  lir_node *compare(uint32_t code, lir_type type, lir_node *a, lir_node *b) {
    return a && b ? step(lir_build_binary_imm(context_, block_, LIR_OP_FCMP, type, code, a, b), true) : nullptr;
  }
  lir_node *ternary(lir_opcode opcode, lir_type type, lir_node *a, lir_node *b, lir_node *c, bool simplify = true) {
    return a && b && c ? step(lir_build_ternary(context_, block_, opcode, type, a, b, c), simplify) : nullptr;
  }
  lir_node *resize(lir_node *value, uint32_t n, bool simplify = true) {
    return value ? step(lir_build_splat(context_, value, n), simplify) : nullptr;
  }
  // The list names, for lanes 0, 1, 2 and so on, the source component to take. Lanes beyond the
  // list stay undefined, and -1 marks an undefined lane in the middle: {-1, 1} fills lane 1 from
  // component 1 and leaves lane 0 open.
  lir_node *swizzle(lir_type type, std::initializer_list<int> lanes, lir_node *value, bool simplify = true) {
    if (!value)
      return nullptr;
    lir_swizzle s = lir_swizzle_undef();
    int i = 0;
    for (int lane : lanes)
      s.lane[i++] = static_cast<int8_t>(lane);
    uint32_t words[4];
    lir_swizzle_to_words(s, words);
    return step(lir_build_swizzle(context_, block_, type, words, value), simplify);
  }
  // Constants take the node's width class but a lane count of the caller's choosing, so scalar
  // steps ask for 1 and vector steps for n. An operand combined with them has to have that same
  // width.
  lir_node *floats(double value, uint32_t n) { return step(lir_build_const_float(context_, block_, n, w_, value), false); }
  // The mask always gets the width and count of the expanded node's type. No simplification is
  // asked for here because lir_bool_to_mask already runs it on the nodes it builds.
  lir_node *boolMask(lir_node *condition) {
    return condition ? step(lir_bool_to_mask(context_, block_, condition, type_), false) : nullptr;
  }
  lir_node *combine(lir_type type, std::initializer_list<lir_node *> values, lir_swizzle selector) {
    // There is room for three values, so a longer list must not be passed. A null among them
    // abandons the combine before anything is built.
    lir_node *parts[3];
    uint32_t k = 0;
    for (lir_node *value : values) {
      if (!value)
        return nullptr;
      parts[k++] = value;
    }
    uint32_t words[4];
    lir_swizzle_to_words(selector, words);
    return step(lir_build_vector_combine(context_, block_, type, words, k, parts), true);
  }

private:
  // The one place that decides whether a built node goes through lir_simplified. Going through it
  // lets a composite opcode used as a step, such as LIR_OP_FSUB, be brought to primitive
  // operations in its turn.
  lir_node *step(lir_node *built, bool simplify) { return simplify ? lir_simplified(context_, built) : built; }

  lir_context *context_;
  lir_block *block_;
  lir_type type_;
  uint32_t n_, w_;
};

lir_type floatOf(uint32_t width, uint32_t n) { return lir_type_make(lir_kind_float, width, n); }
lir_type boolOf(uint32_t width, uint32_t n) { return lir_type_make(lir_kind_bool, width, n); }

// Half-precision inverse trigonometry runs in single precision: a copy of the node at 32 bits on the widened
// operands, narrowed back to nearest even.
lir_node *inverseTrigInSingle(lir_context *context, lir_node *node) {
  // Empty slots are looked for before anything is cloned, so a node still under construction is
  // answered unchanged and leaves no half-built copy.
  uint32_t k = lir_node_num_operands(node);
  for (uint32_t slot = 0; slot < k; ++slot)
    if (!lir_node_get_operand(node, slot))
      return node;
  lir_node *copy = lir_node_clone(context, node);
  if (!copy)
    return nullptr;
  // The copy must be 32 bits wide before it is simplified: lir_canonicalize_node sends 16-bit
  // nodes here, and a copy still at 16 bits would be expanded again without end.
  copy->type = lir_type_make(lir_type_get_kind(node->type), lir_width_32, lir_type_count(node->type));
  // The clone starts with the half-precision operands, and each slot is then replaced by its
  // widened value. LIR_OP_ATAN2 is why this is a loop and not a single step.
  for (uint32_t slot = 0; slot < k; ++slot) {
    lir_node *operand = lir_node_get_operand(node, slot);
    lir_type wide = lir_type_make(lir_type_get_kind(operand->type), lir_width_32, lir_type_count(operand->type));
    lir_node *widened =
        lir_simplified(context, lir_build_unary(context, node->block, LIR_OP_FLOAT_WIDEN, wide, operand));
    if (!widened || !lir_node_replace_operand(copy, slot, widened))
      return nullptr;
  }
  lir_node *single = lir_simplified(context, copy);
  return single ? lir_simplified(context, lir_build_unary_imm(context, node->block, LIR_OP_FLOAT_NARROW, node->type,
                                                              3, single))
                : nullptr;
}

// smoothstep(e0, e1, x): the quotient (x - e0) / (e1 - e0) at twice the precision, rounded back once, clamped to
// [0, 1] and put through s * s * (3 - 2 s).
lir_node *smoothstep(Expansion &e, lir_node *e0, lir_node *e1, lir_node *x) {
  uint32_t n = e.count(), w = e.width();
  // Scalar edges are brought to the lane count of x. Only the count of e0 is tested, so both edges
  // are expected to have the same count.
  if (lir_type_count(e0->type) < n) {
    e0 = e.resize(e0, n, false);
    e1 = e.resize(e1, n, false);
    if (!e0 || !e1)
      return nullptr;
  }
  lir_node *a = e.binary(LIR_OP_FSUB, e.type(), x, e0);
  lir_node *b = e.binary(LIR_OP_FSUB, e0->type, e1, e0);
  // The next width class has twice the bits, hence w + 1; the caller keeps 64-bit nodes away
  // because there is no class above them. Both differences are taken at the original width and
  // only then widened.
  lir_node *wa = a ? e.unary(LIR_OP_FLOAT_WIDEN, floatOf(w + 1, lir_type_count(a->type)), a) : nullptr;
  lir_node *wb = b ? e.unary(LIR_OP_FLOAT_WIDEN, floatOf(w + 1, lir_type_count(b->type)), b) : nullptr;
  lir_node *q = wa ? e.binary(LIR_OP_FDIV_COMPOSITE, wa->type, wa, wb) : nullptr;
  lir_node *narrowed = q ? e.unaryImm(LIR_OP_FLOAT_NARROW, floatOf(w, lir_type_count(q->type)), 3, q) : nullptr;
  // Clamping comes before the polynomial, which gives 0 to 1 only for s in that range. With edges
  // 0 and 4 and x = 1, s = 0.25, u = 0.5, v = 2.5, s2 = 0.0625, and the result is 0.15625.
  lir_node *s = e.ternary(LIR_OP_FCLAMP, e.type(), narrowed, e.floats(0.0, n), e.floats(1.0, n));
  lir_node *u = e.binary(LIR_OP_FMUL, e.type(), s, e.floats(2.0, n));
  lir_node *v = e.binary(LIR_OP_FSUB, e.type(), e.floats(3.0, n), u);
  lir_node *s2 = e.binary(LIR_OP_FMUL, e.type(), s, s);
  return e.binary(LIR_OP_FMUL, e.type(), s2, v);
}

// refract(i, nrm, eta): k = 1 - eta^2 (1 - d^2) with d = dot(nrm, i); zero where k < 0, else
// eta i - (eta d + sqrt k) nrm.
lir_node *refract(Expansion &e, lir_node *i, lir_node *nrm, lir_node *eta) {
  uint32_t n = e.count(), w = e.width();
  // d, k and the root are scalars of eta's type, so one decision holds for the whole vector. eta
  // and s are spread over n lanes only where they multiply i and nrm.
  lir_node *d = e.binary(LIR_OP_DOT, eta->type, nrm, i);
  lir_node *d2 = e.binary(LIR_OP_FMUL, eta->type, d, d);
  lir_node *e2 = e.binary(LIR_OP_FMUL, eta->type, eta, eta);
  lir_node *z1 = e.floats(0.0, 1), *zn = e.floats(0.0, n), *one = e.floats(1.0, 1);
  lir_node *t = e.binary(LIR_OP_FSUB, eta->type, one, d2);
  lir_node *t2 = e.binary(LIR_OP_FMUL, eta->type, t, e2);
  lir_node *k = e.binary(LIR_OP_FSUB, eta->type, one, t2);
  // With d = -0.6 and eta = 1.5, t = 0.64, t2 = 1.44 and k = -0.44, so the result is the zero
  // vector. The square root below is computed without a branch even then; the select discards what
  // came of it.
  lir_node *mask = e.boolMask(e.compare(15, boolOf(w, 1), k, z1));
  lir_node *r = e.unary(LIR_OP_SQRT, eta->type, k);
  lir_node *ed = e.binary(LIR_OP_FMUL, eta->type, d, eta);
  lir_node *s = e.binary(LIR_OP_FADD, eta->type, r, ed);
  lir_node *ei = e.binary(LIR_OP_FMUL, e.type(), i, e.resize(eta, n));
  lir_node *ns = e.binary(LIR_OP_FMUL, e.type(), nrm, e.resize(s, n));
  lir_node *v = e.binary(LIR_OP_FSUB, e.type(), ei, ns);
  return e.ternary(LIR_OP_SELECT, e.type(), zn, v, mask);
}

// cross(a, b) = a.yzx b.zxy - a.zxy b.yzx.
lir_node *cross(Expansion &e, lir_node *a, lir_node *b) {
  lir_type t = e.type();
  // Both products are formed over whole vectors, so two multiplies and one subtraction cover the
  // three components. Lane 0 becomes a.y b.z - a.z b.y.
  lir_node *p = e.binary(LIR_OP_FMUL, t, e.swizzle(t, {1, 2, 0}, a), e.swizzle(t, {2, 0, 1}, b));
  lir_node *q = e.binary(LIR_OP_FMUL, t, e.swizzle(t, {2, 0, 1}, a), e.swizzle(t, {1, 2, 0}, b));
  return e.binary(LIR_OP_FSUB, t, p, q);
}

// The same with half-precision lanes, which swizzles move in pairs: the x and y components come from one pair
// product (y negated), z from another.
lir_node *crossHalf(Expansion &e, lir_node *a, lir_node *b) {
  lir_type h1 = floatOf(lir_width_16, 1), h2 = floatOf(lir_width_16, 2), h3 = floatOf(lir_width_16, 3);
  lir_node *s = e.swizzle(h2, {0, 1}, a), *t = e.swizzle(h2, {1, 0}, b), *u = e.swizzle(h2, {1, 0}, a);
  // m holds (a.x b.y, a.y b.x), and the difference of its two lanes is the z component.
  lir_node *m = e.binary(LIR_OP_FMUL, h2, s, t);
  lir_node *z = e.binary(LIR_OP_FSUB, h1, e.swizzle(h1, {0}, m), e.swizzle(h1, {1}, m));
  lir_node *x1 = e.binary(LIR_OP_FMUL, h2, e.swizzle(h2, {2, 2}, a), t);
  lir_node *x2 = e.binary(LIR_OP_FMUL, h2, e.swizzle(h2, {2, 2}, b), u);
  // Lane 0 is a.y b.z - a.z b.y, the x component as it stands. Lane 1 is a.x b.z - a.z b.x, the y
  // component with the opposite sign, which is why c1 reads it from the negated pair.
  lir_node *xy = e.binary(LIR_OP_FSUB, h2, x2, x1);
  // Each part already holds its component in the lane it is to fill, with the lanes before it
  // undefined, so the identity selector is enough to join the three.
  lir_node *c0 = e.swizzle(h3, {0}, xy);
  lir_node *c1 = e.swizzle(h3, {-1, 1}, e.unary(LIR_OP_FNEG, h2, xy, false));
  lir_node *c2 = e.swizzle(h3, {-1, -1, 0}, z);
  lir_swizzle selector = lir_swizzle_identity(3);
  return e.combine(e.type(), {c0, c1, c2}, selector);
}

} // namespace

lir_node *lir_canonicalize_node(lir_context *context, lir_node *node) {
  lir_opcode opcode = node->opcode;
  // This first switch only sorts: opcodes that need expanding go on, half-precision inverse
  // trigonometry is handed off, and the rest return at once. A new composite operation needs a
  // case both here and in the second switch.
  switch (opcode) {
  case LIR_OP_FDIV_COMPOSITE:
  case LIR_OP_FSUB:
  case LIR_OP_INEG:
  case LIR_OP_DEGREES:
  case LIR_OP_RADIANS:
  case LIR_OP_FMOD:
  case LIR_OP_MIX:
  case LIR_OP_DISTANCE:
  case LIR_OP_REFLECT:
  case LIR_OP_FACEFORWARD:
  case LIR_OP_STEP:
  case LIR_OP_SMOOTHSTEP:
  case LIR_OP_REFRACT:
  case LIR_OP_CROSS:
    break;
  case LIR_OP_ACOS:
  case LIR_OP_ASIN:
  case LIR_OP_ATAN:
  case LIR_OP_ATAN2:
    return lir_type_width_class(node->type) == lir_width_16 ? inverseTrigInSingle(context, node) : node;
  default:
    return node;
  }
  // A node with an empty operand slot is still being built: it stays as it is.
  lir_node *x[3] = {};
  int fixed = lir_opcode_operand_count(opcode);
  // A negative operand count from the opcode table means the count varies, and the node's own
  // count is used. The loop stops at three because x has three slots.
  uint32_t k = fixed >= 0 ? static_cast<uint32_t>(fixed) : lir_node_num_operands(node);
  for (uint32_t slot = 0; slot < k && slot < 3; ++slot)
    if (!(x[slot] = lir_node_get_operand(node, slot)))
      return node;
  Expansion e(context, node);
  lir_type t = node->type;
  uint32_t n = e.count(), w = e.width();
  // Expansions may use other composite opcodes as steps, as LIR_OP_FMOD does with the quotient and
  // the subtraction. None may lead back to its own opcode, or simplifying the steps would not end.
  switch (opcode) {
  case LIR_OP_FDIV_COMPOSITE:
    return e.binary(LIR_OP_FMUL, t, x[0], e.unary(LIR_OP_FRECIP, x[1]->type, x[1]));
  case LIR_OP_FSUB:
    return e.binary(LIR_OP_FADD, t, x[0], e.unary(LIR_OP_FNEG, x[1]->type, x[1]));
  case LIR_OP_INEG:
    // Negation as 0 - x, with a zero constant of the node's own count and width.
    return e.binary(LIR_OP_ISUB, t, lir_build_const_int(context, node->block, 0, 0, n, w), x[0]);
  case LIR_OP_DEGREES:
    // The factor is 180 / pi rounded to single precision.
    return e.binary(LIR_OP_FMUL, t, x[0], e.floats(57.295780181884766, n));
  case LIR_OP_RADIANS:
    return e.binary(LIR_OP_FMUL, t, x[0], e.floats(0.01745329238474369, n));
  case LIR_OP_FMOD: {
    // The quotient is floored, not truncated, so the result follows the sign of the divisor: for
    // -1 and 3 the floor is -1, the product -3 and the result 2.
    lir_node *q = e.binary(LIR_OP_FDIV_COMPOSITE, t, x[0], x[1]);
    lir_node *p = e.binary(LIR_OP_FMUL, t, e.unary(LIR_OP_FFLOOR, t, q), x[1]);
    return e.binary(LIR_OP_FSUB, t, x[0], p);
  }
  case LIR_OP_MIX:
    // x + t (y - x) as one fused multiply-add, left as the builder makes it.
    return e.ternary(LIR_OP_FMA, t, e.resize(x[2], n, false), e.binary(LIR_OP_FSUB, t, x[1], x[0], false), x[0],
                     false);
  case LIR_OP_DISTANCE:
    return e.unary(LIR_OP_LENGTH, t, e.binary(LIR_OP_FSUB, x[0]->type, x[0], x[1]));
  case LIR_OP_REFLECT: {
    // The dot product is a scalar and is spread over n lanes before it scales the normal. For (1,
    // -1) and the normal (0, 1), d = -1, q = (0, -2) and the result is (1, 1).
    lir_node *d = e.resize(e.binary(LIR_OP_DOT, floatOf(w, 1), x[1], x[0]), n);
    lir_node *q = e.binary(LIR_OP_FMUL, t, e.binary(LIR_OP_FMUL, t, d, x[1]), e.floats(2.0, n));
    return e.binary(LIR_OP_FSUB, t, x[0], q);
  }
  case LIR_OP_FACEFORWARD: {
    // The sign test uses the third operand and the second; the first is only passed through or
    // negated. One scalar comparison is widened to a mask over all lanes, so the vector flips as a
    // whole or not at all.
    lir_node *d = e.binary(LIR_OP_DOT, floatOf(w, 1), x[2], x[1]);
    lir_node *mask = e.boolMask(e.compare(15, boolOf(w, 1), d, e.floats(0.0, 1)));
    return e.ternary(LIR_OP_SELECT, t, x[0], e.unary(LIR_OP_FNEG, t, x[0]), mask);
  }
  case LIR_OP_STEP: {
    lir_node *edge = lir_type_count(x[0]->type) != n ? e.resize(x[0], n, false) : x[0];
    lir_node *less = e.compare(15, boolOf(w, n), x[1], edge);
    // NAND of a value with itself is its complement, so lanes where x is below the edge become
    // 0.0. At edge 2 and x = 2 the comparison is false and the lane is 1.0.
    return e.unaryImm(LIR_OP_BOOL_TO_FLOAT, t, 3, e.binary(LIR_OP_NAND, boolOf(w, n), less, less));
  }
  case LIR_OP_SMOOTHSTEP:
    // The quotient would need a width above 64 bits for doubles: such a node stays.
    return w >= lir_width_64 ? node : smoothstep(e, x[0], x[1], x[2]);
  case LIR_OP_REFRACT:
    return refract(e, x[0], x[1], x[2]);
  case LIR_OP_CROSS:
    // The plain form would also be correct for half precision in value; the other one exists for
    // how such lanes are moved.
    return w == lir_width_16 ? crossHalf(e, x[0], x[1]) : cross(e, x[0], x[1]);
  default:
    return node;
  }
}
