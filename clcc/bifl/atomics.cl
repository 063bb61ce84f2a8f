// The OpenCL C 2.0 atomics on atomic types, as LLVM atomic instructions.
//
// The __bifl_atomic_ declarations below have no body: the build tool turns
// each call into the LLVM atomic instruction its name gives, with the
// memory orders as operands (a switch over the orders where they are not
// constants). Orders pass through as given; the forms without one take
// memory_order_seq_cst. Every memory_scope (work-item, sub-group,
// work-group, device, all SVM devices) becomes LLVM's system
// synchronisation scope: the GPU's atomics are coherent across the device
// whatever the scope, so the widest scope costs nothing over the narrower
// ones and no scope argument, valid or not, weakens an operation. Floats
// travel as their bits. An atomic_flag is an atomic_int holding 0 (clear)
// or 1 (set).

#include "bifl.h"

#define BIFL_SEQ memory_order_seq_cst

// The instructions on one atomic type in one address space. A
// compare-exchange writes the value it found to the expected value (the
// unchanged value when it succeeds).
#define BIFL_ATOMIC_INSTRUCTIONS(AS, EXPECTED, T, A)                                                            \
  BIFL_OVERLOAD T __bifl_atomic_load(volatile AS A *o, int order);                                              \
  BIFL_OVERLOAD void __bifl_atomic_store(volatile AS A *o, T v, int order);                                     \
  BIFL_OVERLOAD T __bifl_atomic_exchange(volatile AS A *o, T v, int order);                                     \
  BIFL_OVERLOAD bool __bifl_atomic_cmpxchg_strong(volatile AS A *o, EXPECTED T *e, T d, int success,            \
                                                  int failure);                                                 \
  BIFL_OVERLOAD bool __bifl_atomic_cmpxchg_weak(volatile AS A *o, EXPECTED T *e, T d, int success, int failure);

#define BIFL_ATOMIC_ARITHMETIC(AS, T, A)                                                                        \
  BIFL_OVERLOAD T __bifl_atomic_fetch_add(volatile AS A *o, T v, int order);                                    \
  BIFL_OVERLOAD T __bifl_atomic_fetch_sub(volatile AS A *o, T v, int order);                                    \
  BIFL_OVERLOAD T __bifl_atomic_fetch_or(volatile AS A *o, T v, int order);                                     \
  BIFL_OVERLOAD T __bifl_atomic_fetch_xor(volatile AS A *o, T v, int order);                                    \
  BIFL_OVERLOAD T __bifl_atomic_fetch_and(volatile AS A *o, T v, int order);                                    \
  BIFL_OVERLOAD T __bifl_atomic_fetch_min(volatile AS A *o, T v, int order);                                    \
  BIFL_OVERLOAD T __bifl_atomic_fetch_max(volatile AS A *o, T v, int order);                                    \
  BIFL_OVERLOAD T __bifl_atomic_fetch_umin(volatile AS A *o, T v, int order);                                   \
  BIFL_OVERLOAD T __bifl_atomic_fetch_umax(volatile AS A *o, T v, int order);

void __bifl_atomic_fence(int order);

// The built-ins of one atomic type: BITS and VALUE convert between the
// built-in's values and the instruction's (the identity but for float), I
// is the instruction's atomic type.
#define BIFL_ATOMIC_COMMON(AS, EXPECTED, T, A, I, IT, BITS, VALUE)                                              \
  BIFL_OVERLOAD void atomic_init(volatile AS A *o, T v) { *(volatile AS IT *)o = BITS(v); }                    \
  BIFL_OVERLOAD void atomic_store(volatile AS A *o, T v) { atomic_store_explicit(o, v, BIFL_SEQ); }             \
  BIFL_OVERLOAD void atomic_store_explicit(volatile AS A *o, T v, memory_order m) {                             \
    __bifl_atomic_store((volatile AS I *)o, BITS(v), m);                                                        \
  }                                                                                                             \
  BIFL_OVERLOAD void atomic_store_explicit(volatile AS A *o, T v, memory_order m, memory_scope s) {             \
    atomic_store_explicit(o, v, m);                                                                             \
  }                                                                                                             \
  BIFL_OVERLOAD T atomic_load(volatile AS A *o) { return atomic_load_explicit(o, BIFL_SEQ); }                   \
  BIFL_OVERLOAD T atomic_load_explicit(volatile AS A *o, memory_order m) {                                      \
    return VALUE(__bifl_atomic_load((volatile AS I *)o, m));                                                    \
  }                                                                                                             \
  BIFL_OVERLOAD T atomic_load_explicit(volatile AS A *o, memory_order m, memory_scope s) {                      \
    return atomic_load_explicit(o, m);                                                                          \
  }                                                                                                             \
  BIFL_OVERLOAD T atomic_exchange(volatile AS A *o, T v) { return atomic_exchange_explicit(o, v, BIFL_SEQ); }   \
  BIFL_OVERLOAD T atomic_exchange_explicit(volatile AS A *o, T v, memory_order m) {                             \
    return VALUE(__bifl_atomic_exchange((volatile AS I *)o, BITS(v), m));                                       \
  }                                                                                                             \
  BIFL_OVERLOAD T atomic_exchange_explicit(volatile AS A *o, T v, memory_order m, memory_scope s) {             \
    return atomic_exchange_explicit(o, v, m);                                                                   \
  }                                                                                                             \
  BIFL_ATOMIC_CMPXCHG(strong, AS, EXPECTED, T, A, I, IT, BITS, VALUE)                                           \
  BIFL_ATOMIC_CMPXCHG(weak, AS, EXPECTED, T, A, I, IT, BITS, VALUE)

#define BIFL_ATOMIC_CMPXCHG(KIND, AS, EXPECTED, T, A, I, IT, BITS, VALUE)                                       \
  BIFL_OVERLOAD bool atomic_compare_exchange_##KIND(volatile AS A *o, EXPECTED T *e, T d) {                     \
    return atomic_compare_exchange_##KIND##_explicit(o, e, d, BIFL_SEQ, BIFL_SEQ);                              \
  }                                                                                                             \
  BIFL_OVERLOAD bool atomic_compare_exchange_##KIND##_explicit(volatile AS A *o, EXPECTED T *e, T d,            \
                                                               memory_order success, memory_order failure) {   \
    return __bifl_atomic_cmpxchg_##KIND((volatile AS I *)o, (EXPECTED IT *)e, BITS(d), success, failure);       \
  }                                                                                                             \
  BIFL_OVERLOAD bool atomic_compare_exchange_##KIND##_explicit(                                                 \
      volatile AS A *o, EXPECTED T *e, T d, memory_order success, memory_order failure, memory_scope s) {       \
    return atomic_compare_exchange_##KIND##_explicit(o, e, d, success, failure);                                \
  }

#define BIFL_ATOMIC_FETCH(OP, INSTRUCTION, AS, T, A)                                                            \
  BIFL_OVERLOAD T atomic_fetch_##OP(volatile AS A *o, T v) { return atomic_fetch_##OP##_explicit(o, v, BIFL_SEQ); } \
  BIFL_OVERLOAD T atomic_fetch_##OP##_explicit(volatile AS A *o, T v, memory_order m) {                         \
    return __bifl_atomic_fetch_##INSTRUCTION(o, v, m);                                                          \
  }                                                                                                             \
  BIFL_OVERLOAD T atomic_fetch_##OP##_explicit(volatile AS A *o, T v, memory_order m, memory_scope s) {         \
    return atomic_fetch_##OP##_explicit(o, v, m);                                                               \
  }

#define BIFL_SAME(x) (x)

#define BIFL_ATOMIC_INTEGER(AS, EXPECTED, T, A, MIN, MAX)                                                       \
  BIFL_ATOMIC_INSTRUCTIONS(AS, EXPECTED, T, A)                                                                  \
  BIFL_ATOMIC_ARITHMETIC(AS, T, A)                                                                              \
  BIFL_ATOMIC_COMMON(AS, EXPECTED, T, A, A, T, BIFL_SAME, BIFL_SAME)                                            \
  BIFL_ATOMIC_FETCH(add, add, AS, T, A)                                                                         \
  BIFL_ATOMIC_FETCH(sub, sub, AS, T, A)                                                                         \
  BIFL_ATOMIC_FETCH(or, or, AS, T, A)                                                                           \
  BIFL_ATOMIC_FETCH(xor, xor, AS, T, A)                                                                         \
  BIFL_ATOMIC_FETCH(and, and, AS, T, A)                                                                         \
  BIFL_ATOMIC_FETCH(min, MIN, AS, T, A)                                                                         \
  BIFL_ATOMIC_FETCH(max, MAX, AS, T, A)

#define BIFL_FLOAT_BITS(x) __builtin_astype(x, int)
#define BIFL_FLOAT_VALUE(x) __builtin_astype(x, float)

#define BIFL_ATOMIC_FLAG(AS)                                                                                    \
  BIFL_OVERLOAD bool atomic_flag_test_and_set(volatile AS atomic_flag *o) {                                     \
    return atomic_flag_test_and_set_explicit(o, BIFL_SEQ);                                                      \
  }                                                                                                             \
  BIFL_OVERLOAD bool atomic_flag_test_and_set_explicit(volatile AS atomic_flag *o, memory_order m) {            \
    return __bifl_atomic_exchange((volatile AS atomic_int *)o, 1, m) != 0;                                      \
  }                                                                                                             \
  BIFL_OVERLOAD bool atomic_flag_test_and_set_explicit(volatile AS atomic_flag *o, memory_order m,              \
                                                       memory_scope s) {                                        \
    return atomic_flag_test_and_set_explicit(o, m);                                                             \
  }                                                                                                             \
  BIFL_OVERLOAD void atomic_flag_clear(volatile AS atomic_flag *o) { atomic_flag_clear_explicit(o, BIFL_SEQ); } \
  BIFL_OVERLOAD void atomic_flag_clear_explicit(volatile AS atomic_flag *o, memory_order m) {                   \
    __bifl_atomic_store((volatile AS atomic_int *)o, 0, m);                                                     \
  }                                                                                                             \
  BIFL_OVERLOAD void atomic_flag_clear_explicit(volatile AS atomic_flag *o, memory_order m, memory_scope s) {    \
    atomic_flag_clear_explicit(o, m);                                                                           \
  }

#define BIFL_ATOMIC_SPACE(AS, EXPECTED)                                                                         \
  BIFL_ATOMIC_INTEGER(AS, EXPECTED, int, atomic_int, min, max)                                                  \
  BIFL_ATOMIC_INTEGER(AS, EXPECTED, uint, atomic_uint, umin, umax)                                              \
  BIFL_ATOMIC_INTEGER(AS, EXPECTED, long, atomic_long, min, max)                                                \
  BIFL_ATOMIC_INTEGER(AS, EXPECTED, ulong, atomic_ulong, umin, umax)                                            \
  BIFL_ATOMIC_COMMON(AS, EXPECTED, float, atomic_float, atomic_int, int, BIFL_FLOAT_BITS, BIFL_FLOAT_VALUE)     \
  BIFL_ATOMIC_FLAG(AS)

BIFL_ATOMIC_SPACE(private, private)
BIFL_ATOMIC_SPACE(global, private)
BIFL_ATOMIC_SPACE(local, private)
BIFL_ATOMIC_SPACE(generic, generic)

// A fence orders the work-item's accesses by the memory order; relaxed
// order, or no memory named by the flags, orders nothing. The scope is
// the system's, as for the atomics.
BIFL_OVERLOAD void atomic_work_item_fence(cl_mem_fence_flags flags, memory_order m, memory_scope s) {
  if (flags != 0)
    __bifl_atomic_fence(m);
}
