/* The LIR type word: one packed 32-bit word per value type.
 *
 *   byte 0  kind (lir_type_kind)
 *   byte 1  width class: 0 8-bit, 1 16-bit, 2 32-bit, 3 64-bit components
 *   byte 2  component count (1..16 for values, 0 for none and the variadic marker)
 *   byte 3  address space (pointers only, 0 for every other kind)
 *
 * Two types are the same type exactly when their words are equal. Every operation is a pure function on words
 * passed by value; none allocates. Width classes above 3 never occur in a valid word, yet every operation gives a
 * defined answer for them. */
#ifndef LIR_TYPE_H
#define LIR_TYPE_H

#include <stdint.h>

typedef uint32_t lir_type;

enum lir_type_kind : uint32_t {
  lir_kind_none = 0,    /* no value: the whole word is 0 */
  lir_kind_bool = 1,    /* booleans held at the width class's width */
  lir_kind_int = 2,     /* signless integers */
  lir_kind_ptr = 3,     /* pointer: count 1, width class = pointer width, byte 3 = address space */
  lir_kind_float = 4,   /* width class 1 half, 2 single, 3 double */
  lir_kind_varargs = 5, /* last entry of a variadic function's parameter types: the word 0x00000005 */
};

enum lir_width_class : uint32_t {
  lir_width_8 = 0,
  lir_width_16 = 1,
  lir_width_32 = 2,
  lir_width_64 = 3,
};

/* The marker word of a variadic parameter list. */
#define LIR_TYPE_VARARGS ((lir_type)lir_kind_varargs)

/* Kind, width class and count, each taken modulo 256; address space 0. */
inline lir_type lir_type_make(uint32_t kind, uint32_t width_class, uint32_t count) {
  return (kind & 0xffu) | (width_class & 0xffu) << 8 | (count & 0xffu) << 16;
}

/* A pointer of the width class into the address space: kind 3, count 1. */
inline lir_type lir_type_make_pointer(uint32_t width_class, uint32_t address_space) {
  return lir_kind_ptr | (width_class & 0xffu) << 8 | 1u << 16 | (address_space & 0xffu) << 24;
}

inline uint32_t lir_type_get_kind(lir_type type) { return type & 0xffu; }
inline uint32_t lir_type_width_class(lir_type type) { return type >> 8 & 0xffu; }
inline uint32_t lir_type_count(lir_type type) { return type >> 16 & 0xffu; }
inline uint32_t lir_type_address_space(lir_type type) { return type >> 24; }

/* A pointer keeps count 1 (the requested count is ignored) and its address space; any other kind gets the count
 * with its kind and width class, the address space cleared. */
inline lir_type lir_type_with_count(lir_type type, uint32_t count) {
  if (lir_type_get_kind(type) == lir_kind_ptr)
    return (type & 0xff00ffffu) | 1u << 16;
  return (type & 0xffffu) | (count & 0xffu) << 16;
}

/* Kind and count kept, width class replaced, address space cleared. */
inline lir_type lir_type_with_width(lir_type type, uint32_t width_class) {
  return (type & 0x00ff00ffu) | (width_class & 0xffu) << 8;
}

/* Width class and count kept, kind replaced, address space cleared. */
inline lir_type lir_type_with_kind(lir_type type, uint32_t kind) { return (type & 0x00ffff00u) | (kind & 0xffu); }

/* 1, 2, 4 for classes 0..2; 8 for every class above. */
inline uint32_t lir_width_class_bytes(uint32_t width_class) {
  static const uint8_t bytes[3] = {1, 2, 4};
  return width_class < 3 ? bytes[width_class] : 8u;
}

inline uint32_t lir_width_class_array_bytes(uint32_t width_class, uint32_t n) {
  return n * lir_width_class_bytes(width_class);
}

/* Count times the component bytes; a pointer has the size of one component. */
inline uint32_t lir_type_byte_size(lir_type type) {
  return lir_type_count(type) * lir_width_class_bytes(lir_type_width_class(type));
}

/* Most components of the class that fit in the target's 128-bit vectors: 16, 8, 4, 2; 1 above class 3. */
inline uint32_t lir_width_class_max_count(uint32_t width_class) {
  static const uint8_t limits[4] = {16, 8, 4, 2};
  return width_class < 4 ? limits[width_class] : 1u;
}

inline bool lir_type_count_exceeds(lir_type type, uint32_t n) {
  return n > lir_width_class_max_count(lir_type_width_class(type));
}

/* More components than fit in 128 bits: legal in the IR, split by the passes that legalise vectors. */
inline bool lir_type_is_wide(lir_type type) { return lir_type_count_exceeds(type, lir_type_count(type)); }

inline bool lir_type_equal(lir_type a, lir_type b) { return a == b; }

/* Same kind and width class; count and address space ignored. */
inline bool lir_type_same_element(lir_type a, lir_type b) { return ((a ^ b) & 0xffffu) == 0; }

/* Node hashing adds the word unchanged. */
inline uint32_t lir_type_hash(lir_type type) { return type; }

/* 1, 2, 3, 3 for classes 0..3; 3 above. */
inline uint32_t lir_width_class_rank(uint32_t width_class) {
  static const uint8_t ranks[4] = {1, 2, 3, 3};
  return width_class < 4 ? ranks[width_class] : 3u;
}

#endif /* LIR_TYPE_H */
