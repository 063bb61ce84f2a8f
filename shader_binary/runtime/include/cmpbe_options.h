/* Small services of the shader compiler's interface: the options record, the GPU product id default, the shader
 * variant names, the release of compile results, the per-stage names of built-in uniforms, the colour-space
 * matrices and the selector code. */
#ifndef CMPBE_OPTIONS_H
#define CMPBE_OPTIONS_H

#include <stdint.h>

#include "cmpbe_mempool.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 18 words; keys 1 to 11 live in words 4 to 14 (key k in word k + 3), the others are 0 after initialisation. */
#define CMPBE_OPTIONS_WORDS 18u
typedef struct cmpbe_options {
  uint32_t words[CMPBE_OPTIONS_WORDS];
} cmpbe_options;

/* A pool-allocated record with the defaults (key 1: 2; keys 2 to 5: 1; keys 6 to 11: 0); NULL when the pool fails. */
cmpbe_options *cmpbe_options_new(cmpbe_mempool *pool);
/* Clears the whole record and fills the defaults. */
void cmpbe_options_init(cmpbe_options *options);
/* Stores value under key 1 to 11 and returns 1; any other key changes nothing and returns 0. */
int cmpbe_options_set(cmpbe_options *options, uint32_t key, uint32_t value);
int cmpbe_set_option(cmpbe_options *options, uint32_t key, uint32_t value);

/* GPU product ids are 0xPPMMmm; 0 stands for the default core, 0xd0000 (tWOx r0p0). */
#define CMPBE_DEFAULT_GPU_ID 0xd0000u
uint32_t cmpbe_gpu_id_or_default(uint32_t id);

/* The 15 shader variants: names and their flag bits, in one table. Stores the columns' addresses where asked and
 * returns 15. */
#define CMPBE_VARIANT_COUNT 15u
uint32_t cmpbe_get_variant_names(const char *const **names_out, const uint32_t **bits_out);

/* One compile result. Each record owns first_buffer and second_buffer; the first record of an array also holds the
 * release callback and the number of records. */
typedef struct cmpbe_compile_result {
  void *reserved0;
  void *reserved1;
  void *first_buffer;
  void *reserved3;
  void *second_buffer;
  void (*release)(void *block);
  uint32_t count;
} cmpbe_compile_result;
/* Releases every record's two buffers (skipping NULL ones), record by record, then the array; NULL does nothing. */
void cmpbe_free_results(cmpbe_compile_result *results);

/* Shader stages. */
enum {
  CMPBE_STAGE_VERTEX = 1,
  CMPBE_STAGE_FRAGMENT = 2,
  CMPBE_STAGE_BLEND = 3,
  CMPBE_STAGE_COMPUTE = 4,
  CMPBE_STAGE_TESS_CONTROL = 5,
  CMPBE_STAGE_TESS_EVALUATION = 6,
  CMPBE_STAGE_GEOMETRY = 7
};

/* Names of per-stage built-in uniforms. The image sizes have none for the blend stage and unknown stages; the
 * others use their compute name there. */
const char *cmpbe_get_image_sizes_name(uint32_t stage);
const char *cmpbe_get_texture_gather_mirror_name(uint32_t stage);
const char *cmpbe_get_texture_sizes_name(uint32_t stage);
const char *cmpbe_get_ssbo_name(uint32_t stage);
const char *cmpbe_get_color_space_coeff_name(uint32_t stage);

/* Fills out with 3 rows of 4 doubles and returns it. standard 0: BT.601 limited range, 1: BT.601 full range,
 * others: BT.709 limited range. to_ycbcr 0: YCbCr to RGB (rows R, G, B; columns Y, Cb, Cr, constant); otherwise
 * RGB to YCbCr (rows Y, Cb, Cr; columns R, G, B, constant). */
double *cmpbe_color_space_matrix(double out[12], uint32_t standard, uint32_t to_ycbcr);

/* 0 for selector 0, -1 for 1, -2 for any other. */
int32_t cmpbe_selector_code(void *ignored, uint32_t selector);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_OPTIONS_H */
