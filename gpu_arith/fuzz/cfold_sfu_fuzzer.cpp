// Arbitrary function codes, step words, modifiers and lane contents into the special-function unit: every input
// must give a status without undefined behaviour, a failed call must leave the output untouched, and a successful
// one must be a pure function of its inputs.
#include "cfold_sfu.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace cfold_shader_ir;
  constexpr size_t kRecord = 4 + 4 + 16 + 16 + 16;
  for (; size >= kRecord; data += kRecord, size -= kRecord) {
    int32_t code;
    uint32_t modifier, in0[4], in1[4], out[4], again[4];
    std::memcpy(&code, data, 4);
    std::memcpy(&modifier, data + 4, 4);
    std::memcpy(in0, data + 8, 16);
    std::memcpy(in1, data + 24, 16);
    std::memcpy(out, data + 40, 16);
    // Small codes and modifiers most of the time, so that the functions themselves are reached.
    if (code & 0x100)
      code = int32_t(uint32_t(code) % 48) - 11;
    if (modifier & 0x100)
      modifier &= 3;
    std::memcpy(again, out, 16);
    cfold_special_message message;
    int status = cfold_eval_special_function(code, in0, in1, out, modifier, &message);
    if (status != CFOLD_SPECIAL_OK) {
      if (std::memcmp(out, data + 40, 16) != 0 || std::strlen(message.text) == 0)
        std::abort();
      continue;
    }
    if (cfold_eval_special_function(code, in0, in1, again, modifier) != status || std::memcmp(out, again, 16) != 0)
      std::abort();
  }
  return 0;
}
