#include "cmemp_util.h"

extern "C" int cmemp_utils_align_with_offset(uint64_t *value, uint32_t exp, uint64_t offset)
{
    if (exp >= 64)
        return 0;
    uint64_t mask = (1ull << exp) - 1;
    uint64_t sum;
    if (__builtin_add_overflow(*value, offset, &sum) || __builtin_add_overflow(sum, mask, &sum))
        return 0;
    /* sum = value + offset + mask; round it down and take the offset away again. */
    uint64_t aligned = (sum & ~mask) - offset;
    if (aligned == 0)
        return 0;
    *value = aligned;
    return 1;
}
