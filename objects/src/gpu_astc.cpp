#include "gpu_astc.h"

namespace {

// Block-size codes 3 and 5 of 2D formats name no size.
const uint8_t astc_2d_sizes[8] = {4, 5, 6, 0, 8, 0, 10, 12};
const uint8_t astc_3d_sizes[4] = {4, 5, 6, 3};

} // namespace

extern "C" uint32_t gpu_astc_2d_dimension_to_u32(uint32_t code)
{
    return code < sizeof(astc_2d_sizes) ? astc_2d_sizes[code] : 0;
}

extern "C" uint32_t gpu_astc_3d_dimension_to_u32(uint32_t code)
{
    return code < sizeof(astc_3d_sizes) ? astc_3d_sizes[code] : 0;
}
