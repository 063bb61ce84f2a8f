// Arbitrary words and flags into the exported folding entry points: every input must give a result, without
// undefined behaviour; the flagless forms must equal the flag-0 forms, and any nonzero flag the flag-1 form.
#include "cfold_sarvoth.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (; size >= 8; data += 8, size -= 8) {
    uint32_t x, flag;
    std::memcpy(&x, data, 4);
    std::memcpy(&flag, data + 4, 4);
    uint32_t one = flag ? 1 : 0;
    if (cfold_sarvoth_recip_fast_f32(x, flag) != cfold_sarvoth_recip_fast_f32(x, one) ||
        cfold_sarvoth_rsqrt_fast_f32(x, flag) != cfold_sarvoth_rsqrt_fast_f32(x, one) ||
        cfold_sarvoth_exp2_fast_f32(x, flag) != cfold_sarvoth_exp2_fast_f32(x, one) ||
        cfold_sarvoth_log2_fast_f32(x, flag) != cfold_sarvoth_log2_fast_f32(x, one) ||
        cfold_sarvoth_recip_f32(x) != cfold_sarvoth_recip_fast_f32(x, 0) ||
        cfold_sarvoth_rsqrt_f32(x) != cfold_sarvoth_rsqrt_fast_f32(x, 0))
      std::abort();
  }
  return 0;
}
