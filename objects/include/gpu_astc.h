/*
 * Block-size codes of ASTC formats, as carried in the surface format words.
 */
#ifndef GPU_ASTC_H
#define GPU_ASTC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Width or height in pixels of a 2D block-size code: 4, 5, 6, -, 8, -, 10, 12; 0 for codes without a size. */
uint32_t gpu_astc_2d_dimension_to_u32(uint32_t code);

/* Width, height or depth in pixels of a 3D block-size code: 4, 5, 6, 3; 0 for codes above 3. */
uint32_t gpu_astc_3d_dimension_to_u32(uint32_t code);

#ifdef __cplusplus
}
#endif

#endif /* GPU_ASTC_H */
