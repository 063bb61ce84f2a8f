// The swizzle legality test the core asks through its seam, alone in its object file.
#include "lir_swizzle_legal.h"

int lir_swizzle_is_legal(lir_swizzle swizzle, lir_type result, uint32_t source_count) {
  return lir_swizzle_check(swizzle, result, source_count, 1, nullptr);
}
