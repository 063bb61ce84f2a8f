// LIR constants: builders, compression, queries, number conversions through the GPU arithmetic model, and the
// component tracer.
#include <string.h>

#include "cfold_convert.h"
#include "lir_build.h"
#include "lir_const.h"
#include "lir_opcode.h"
#include "lir_seams.h"

namespace {

// Constants are nodes whose payload is a tightly packed array of components in pool memory; the
// node's type alone says how many there are and how wide. The builders turn their input into such
// bytes and end in makeConstant, the splat forms by way of splat. The queries read components back
// through raw and then compare them as bits, sign-extended integers or doubles, so the same
// constant can answer differently by view. Compression rewrites a constant with repeated
// components as a shorter one behind a swizzle, and the tracer walks from a node back to the one
// that supplies a given component.
constexpr cfold_rounding_mode kNearestEven = 3;

// Copies the caller's bytes into the context pool, so stack buffers may be passed. The size is not
// stored: readers derive it from the type, so bytes must cover all components of that type.
lir_node *makeConstant(lir_context *context, lir_block *block, lir_type type, const void *bytes, size_t size) {
  // At least one byte is requested, so an empty constant still gets a payload pointer, which
  // isConstant tests for.
  void *copy = cmpbe_mempool_alloc(context->pool, size ? size : 1);
  if (!copy)
    return nullptr;
  if (size)
    memcpy(copy, bytes, size);
  lir_node *node = lir_node_new(block, LIR_OP_CONSTANT, type);
  if (!node)
    return nullptr;
  node->payload_ptr = copy;
  return node;
}

// Component i of a constant, zero-extended (little-endian packing).
uint64_t raw(const lir_node *node, uint32_t i) {
  // Components sit back to back without padding: component 1 of a 16-bit vector is bytes 2 and 3.
  // The index is not checked against the count.
  uint32_t bytes = lir_width_class_bytes(lir_type_width_class(node->type));
  uint64_t v = 0;
  memcpy(&v, static_cast<const uint8_t *>(node->payload_ptr) + i * bytes, bytes);
  return v;
}

uint32_t count(const lir_node *node) { return lir_type_count(node->type); }

bool isConstant(const lir_node *node) { return node && node->opcode == LIR_OP_CONSTANT && node->payload_ptr; }

// A splat of one raw component value.
lir_node *splat(lir_context *context, lir_block *block, lir_type type, uint64_t value) {
  uint32_t n = lir_type_count(type), bytes = lir_width_class_bytes(lir_type_width_class(type));
  uint8_t buffer[16 * 8];
  // The buffer holds 16 components of up to 8 bytes, so a larger count is refused before anything
  // is written.
  if (n > 16)
    return nullptr;
  for (uint32_t i = 0; i < n; ++i)
    memcpy(buffer + i * bytes, &value, bytes);
  return makeConstant(context, block, type, buffer, n * bytes);
}

uint64_t widthMask(uint32_t width_class) {
  uint32_t bits = 8 * lir_width_class_bytes(width_class);
  // Shifting a 64-bit value by 64 is undefined in C++, so the full width gets its own case. For 16
  // bits the result is 0xffff.
  return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

} // namespace

// ---- numbers ----

int lir_rounding_mode_from_index(uint32_t index) { return index <= 3 ? static_cast<int>(index) : 2; }
uint64_t lir_f64_bits(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}
double lir_f64_from_bits(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}
// Narrowing to 16 bits starts from the 64-bit pattern and not from a 32-bit intermediate, so the
// value is rounded once.
uint32_t lir_f64_to_f16(double value) { return cfold_f64_to_f16(lir_f64_bits(value), kNearestEven); }
uint32_t lir_f64_to_f32(double value) { return cfold_f64_to_f32(lir_f64_bits(value), kNearestEven); }
uint32_t lir_f64_to_f16_rounded(double value, uint32_t index) {
  return cfold_f64_to_f16(lir_f64_bits(value), lir_rounding_mode_from_index(index));
}
uint32_t lir_f64_to_f32_rounded(double value, uint32_t index) {
  return cfold_f64_to_f32(lir_f64_bits(value), lir_rounding_mode_from_index(index));
}
double lir_f32_bits_to_f64(uint32_t bits) { return lir_f64_from_bits(cfold_f32_to_f64(bits)); }
// Going through 32 bits loses nothing, because a 32-bit float can represent each 16-bit float
// value exactly.
double lir_f16_to_f64(uint32_t bits) { return lir_f32_bits_to_f64(cfold_f16_to_f32(bits)); }

// ---- builders ----

lir_node *lir_build_const_bytes(lir_context *context, lir_block *block, lir_type type, uint32_t n,
                                const uint8_t *values) {
  // Here n is a byte count; in the wider builders below it counts elements. In both cases it must
  // agree with the type's component count and width.
  return makeConstant(context, block, type, values, n);
}
lir_node *lir_build_const_u16(lir_context *context, lir_block *block, lir_type type, uint32_t n,
                              const uint16_t *values) {
  return makeConstant(context, block, type, values, 2 * size_t(n));
}
lir_node *lir_build_const_u32(lir_context *context, lir_block *block, lir_type type, uint32_t n,
                              const uint32_t *values) {
  // n is widened before the multiplication so that the byte size is not computed in 32 bits.
  return makeConstant(context, block, type, values, 4 * size_t(n));
}
lir_node *lir_build_const_u64(lir_context *context, lir_block *block, lir_type type, uint32_t n,
                              const uint64_t *values) {
  return makeConstant(context, block, type, values, 8 * size_t(n));
}

lir_node *lir_build_const_float(lir_context *context, lir_block *block, uint32_t n, uint32_t width_class,
                                double value) {
  // Holds the encoded value in its low bits; splat copies just the component's own bytes from it.
  // Widths other than 16, 32 and 64 bits yield null.
  uint64_t bits;
  switch (width_class) {
  case lir_width_16:
    bits = lir_f64_to_f16(value);
    break;
  case lir_width_32:
    bits = lir_f64_to_f32(value);
    break;
  case lir_width_64:
    bits = lir_f64_bits(value);
    break;
  default:
    return nullptr;
  }
  return splat(context, block, lir_type_make(lir_kind_float, width_class, n), bits);
}

lir_node *lir_build_const_int(lir_context *context, lir_block *block, uint32_t low, uint32_t high, uint32_t n,
                              uint32_t width_class) {
  if (width_class > 3)
    return nullptr;
  // The two halves form one 64-bit value that is cut to the component width: low 0x12345 with high
  // 0 becomes 0x2345 in a 16-bit constant.
  uint64_t value = (uint64_t(high) << 32 | low) & widthMask(width_class);
  return splat(context, block, lir_type_make(lir_kind_int, width_class, n), value);
}

lir_node *lir_build_const_bool(lir_context *context, lir_block *block, const uint32_t *words, uint32_t n,
                               uint32_t width_class) {
  if (width_class > 3 || n > 16)
    return nullptr;
  uint32_t bytes = lir_width_class_bytes(width_class);
  uint8_t buffer[16 * 8] = {};
  // True is stored as all ones across the component, whatever non-zero word was given: a 16-bit
  // true is 0xffff, not 1.
  for (uint32_t i = 0; i < n; ++i)
    memset(buffer + i * bytes, words[i] ? 0xff : 0, bytes);
  return makeConstant(context, block, lir_type_make(lir_kind_bool, width_class, n), buffer, n * bytes);
}

lir_node *lir_build_const_bool_splat(lir_context *context, lir_block *block, uint32_t value, uint32_t n,
                                     uint32_t width_class) {
  if (width_class > 3)
    return nullptr;
  // The low byte of value decides: 1 gives all ones in each component, while 0x100 gives zero.
  return splat(context, block, lir_type_make(lir_kind_bool, width_class, n), (value & 0xff) ? ~uint64_t(0) : 0);
}

lir_node *lir_build_const_zero(lir_context *context, lir_block *block, lir_type type) {
  uint32_t kind = lir_type_get_kind(type);
  if (kind == lir_kind_bool || kind == lir_kind_int || kind == lir_kind_float)
    return splat(context, block, type, 0);
  // Any other kind: an integer zero of that width and count, typed as asked.
  lir_node *node = splat(context, block, lir_type_with_kind(type, lir_kind_int), 0);
  // The node was created with an integer type, so the requested type is put back once it exists.
  if (node)
    node->type = type;
  return node;
}

lir_node *lir_build_const_zero_like(lir_context *context, lir_block *block, const lir_node *node) {
  return lir_build_const_zero(context, block, node->type);
}

lir_node *lir_build_const_inf(lir_context *context, lir_block *block, uint32_t n, uint32_t width_class) {
  // Indexed by width class; slot 0 is a filler, as class 0 is rejected below.
  static const uint64_t infinity[4] = {0, 0x7c00, 0x7f800000, 0x7ff0000000000000ull};
  if (width_class < 1 || width_class > 3)
    return nullptr;
  return splat(context, block, lir_type_make(lir_kind_float, width_class, n), infinity[width_class]);
}

// Stores repeated components once and restores the vector with a swizzle. For 5,7,5,7 the distinct
// values are 5,7 and the lanes 0,1,0,1, giving a two-component constant under a swizzle of the
// original type. Returns the input node when there is nothing to gain, and null if the smaller
// constant cannot be allocated. The input node is not modified, so the caller has to use the
// returned one.
lir_node *lir_const_compress(lir_context *context, lir_node *constant) {
  uint32_t n = count(constant);
  if (!isConstant(constant) || n > 16)
    return constant;
  uint64_t distinct[16];
  uint32_t used = 0;
  lir_swizzle swizzle = lir_swizzle_undef();
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t v = raw(constant, i);
    uint32_t k = 0;
    // Values are matched by raw bits, so +0.0 and -0.0 stay separate entries and NaNs with the
    // same pattern share one.
    while (k < used && distinct[k] != v)
      ++k;
    if (k == used)
      distinct[used++] = v;
    swizzle.lane[i] = static_cast<int8_t>(k);
  }
  if (used == n)
    return constant;
  // With this option set, the swizzle must be legal for the reduced source count, or the constant
  // is kept whole.
  if (lir_context_has_option(context, LIR_OPT_SWIZZLES_LEGAL) && !lir_swizzle_is_legal(swizzle, constant->type, used))
    return constant;
  uint32_t bytes = lir_width_class_bytes(lir_type_width_class(constant->type));
  uint8_t buffer[16 * 8];
  for (uint32_t k = 0; k < used; ++k)
    memcpy(buffer + k * bytes, &distinct[k], bytes);
  lir_node *values = makeConstant(context, constant->block, lir_type_with_count(constant->type, used), buffer,
                                  used * bytes);
  if (!values)
    return nullptr;
  uint32_t words[4];
  lir_swizzle_to_words(swizzle, words);
  return lir_build_swizzle(context, constant->block, constant->type, words, values);
}

// ---- queries ----

int lir_const_is_zero(const lir_node *node) {
  if (!isConstant(node))
    return 0;
  for (uint32_t i = 0; i < count(node); ++i)
    if (raw(node, i))
      return 0;
  return 1;
}

int lir_const_is_zero_value(const lir_context *context, const lir_node *node) {
  if (!isConstant(node))
    return 0;
  // Floats are compared by value, which accepts -0.0, unless the shader options ask for signed
  // zeros; then a set sign bit makes the component non-zero. Without a context or options the
  // value comparison applies.
  bool bitwise = lir_type_get_kind(node->type) != lir_kind_float;
  const lir_shader_desc *desc = context ? context->shader_desc : nullptr;
  if (desc && desc->options && desc->options->signed_zeros)
    bitwise = true;
  for (uint32_t i = 0; i < count(node); ++i) {
    if (bitwise ? raw(node, i) != 0 : lir_const_get_f64(node, i) != 0.0)
      return 0;
  }
  return 1;
}

uint64_t lir_const_get_u64(const lir_node *node, uint32_t i) { return raw(node, i); }

int64_t lir_const_get_s64(const lir_node *node, uint32_t i) {
  uint32_t bits = 8 * lir_width_class_bytes(lir_type_width_class(node->type));
  uint64_t v = raw(node, i);
  // Copies the sign bit into the upper bits: 8-bit 0xff becomes -1 and 0x7f stays 127. The width
  // test also keeps the shift below 64.
  if (bits < 64 && (v >> (bits - 1) & 1))
    v |= ~uint64_t(0) << bits;
  return static_cast<int64_t>(v);
}

double lir_const_get_f64(const lir_node *node, uint32_t i) {
  // The width picks the decoding and the kind is not consulted, so callers that care must check
  // for a float type themselves.
  switch (lir_type_width_class(node->type)) {
  case lir_width_16:
    return lir_f16_to_f64(static_cast<uint32_t>(raw(node, i)));
  case lir_width_32:
    return lir_f32_bits_to_f64(static_cast<uint32_t>(raw(node, i)));
  case lir_width_64:
    return lir_f64_from_bits(raw(node, i));
  default:
    return 0.0;
  }
}

int lir_const_equal(const lir_node *a, const lir_node *b) {
  if (!isConstant(a) || !isConstant(b) || a->type != b->type)
    return 0;
  // Compares bytes, so a NaN equals an identical NaN while +0.0 and -0.0 differ.
  return memcmp(a->payload_ptr, b->payload_ptr, lir_type_byte_size(a->type)) == 0;
}

int lir_const_all_truth(const lir_node *node, uint64_t value) {
  if (!isConstant(node))
    return 0;
  for (uint32_t i = 0; i < count(node); ++i)
    if ((raw(node, i) == 0) != (value == 0))
      return 0;
  return 1;
}

int lir_const_all_equal_s(const lir_node *node, int64_t value) {
  if (!isConstant(node))
    return 0;
  // Components are sign-extended first: 8-bit 0xff matches -1 and not 255. The unsigned variant
  // below is the reverse.
  for (uint32_t i = 0; i < count(node); ++i)
    if (lir_const_get_s64(node, i) != value)
      return 0;
  return 1;
}

int lir_const_all_equal_u(const lir_node *node, uint64_t value) {
  if (!isConstant(node))
    return 0;
  for (uint32_t i = 0; i < count(node); ++i)
    if (raw(node, i) != value)
      return 0;
  return 1;
}

int lir_const_all_equal_f(const lir_node *node, double value) {
  if (!isConstant(node) || lir_type_get_kind(node->type) != lir_kind_float)
    return 0;
  for (uint32_t i = 0; i < count(node); ++i)
    if (!(lir_const_get_f64(node, i) == value))
      return 0;
  return 1;
}

int lir_const_splat_value(const lir_node *node, double *value, int exact_bits) {
  if (!node || !node->payload_ptr || (!exact_bits && node->opcode != LIR_OP_CONSTANT) || count(node) == 0)
    return 0;
  double first = lir_const_get_f64(node, 0);
  // With exact_bits, components must have identical patterns, so repeated NaNs form a splat and
  // +0.0 with -0.0 does not. Without it the results are the other way round. A single component
  // needs no comparison.
  for (uint32_t i = 1; i < count(node); ++i)
    if (exact_bits ? raw(node, i) != raw(node, 0) : !(lir_const_get_f64(node, i) == first))
      return 0;
  if (value)
    *value = first;
  return 1;
}

int lir_const_first_value(const lir_node *node, int64_t *value) {
  if (!isConstant(node) || count(node) == 0)
    return 0;
  int64_t first = lir_const_get_s64(node, 0);
  for (uint32_t i = 1; i < count(node); ++i)
    if (lir_const_get_s64(node, i) != first)
      return 0;
  // The output pointer is optional, so the function also serves as a plain test for equal
  // components.
  if (value)
    *value = first;
  return 1;
}

int lir_type_count_is_legal(uint32_t n, uint32_t width_class) {
  // The largest count accepted for a width fills 16 bytes, for example four 32-bit or two 64-bit
  // components.
  switch (width_class) {
  case lir_width_8:
    return (n >= 1 && n <= 4) || n == 8 || n == 16;
  case lir_width_16:
    return (n >= 1 && n <= 4) || n == 6 || n == 8;
  case lir_width_32:
    return n >= 1 && n <= 4;
  case lir_width_64:
    return n == 1 || n == 2;
  default:
    return 0;
  }
}

// ---- component tracing ----

lir_node *lir_trace_component(lir_node *node, int *component, lir_node **conversion, int stop_after_combine) {
  if (conversion)
    *conversion = nullptr;
  lir_node *recorded = nullptr;
  while (node) {
    if (node->opcode == LIR_OP_VECTOR_COMBINE) {
      int lane = *component;
      int8_t selector = lane >= 0 && lane < 16 ? static_cast<int8_t>(reinterpret_cast<const uint8_t *>(node->payload)[lane]) : -1;
      if (selector < 0)
        return nullptr;
      // The selector names the operand that supplies this lane; the lane number itself is kept for
      // the next step.
      node = lir_node_get_operand(node, static_cast<uint32_t>(selector));
      continue;
    }
    // In this mode nothing but combines is walked through, so a swizzle or conversion beneath them
    // is returned as it is.
    if (stop_after_combine)
      break;
    if (lir_is_conversion_op(node)) {
      // One step has been recorded already and there is room for just one, so the walk ends on
      // this node.
      if (recorded)
        break;
      recorded = node;
      node = lir_node_get_operand(node, 0);
      continue;
    }
    if (node->opcode == LIR_OP_COPY) {
      lir_node *operand = lir_node_get_operand(node, 0);
      // A copy is passed when it keeps the component width and its operand is not a pointer; with
      // another width, lane numbers would no longer correspond. It takes the same single slot as a
      // conversion.
      if (recorded || !operand || lir_type_width_class(operand->type) != lir_type_width_class(node->type) ||
          lir_type_get_kind(operand->type) == lir_kind_ptr)
        break;
      recorded = node;
      node = operand;
      continue;
    }
    if (node->opcode == LIR_OP_SWIZZLE) {
      int lane = *component;
      int8_t source = lane >= 0 && lane < 16 ? static_cast<int8_t>(reinterpret_cast<const uint8_t *>(node->payload)[lane]) : -1;
      if (source < 0) {
        *component = 0;
        return nullptr;
      }
      *component = source;
      node = lir_node_get_operand(node, 0);
      continue;
    }
    break;
  }
  if (conversion)
    *conversion = recorded;
  return node;
}
