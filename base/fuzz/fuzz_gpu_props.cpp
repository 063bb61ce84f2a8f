// The GPU property parser on arbitrary kernel answers: it must stay inside the buffer and keep the core
// counts consistent with the masks it stored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  base_gpu_props props{};
  basep_parse_gpu_props(&props, data, size);
  for (const base_coherency_group &group : props.group)
    if (group.num_cores != __builtin_popcountll(group.core_mask))
      abort();
  basep_gpu_name(&props);
  return 0;
}
