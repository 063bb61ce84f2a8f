// The image queries: the image's index (the conversion that code
// generation gives its body) selects its 28-byte property record in the
// launch's table, __bifl_image_properties_table_ro for read-only images and
// __bifl_image_properties_table_w for the others.

#include "bifl.h"

#pragma OPENCL EXTENSION cl_khr_depth_images : enable

BIFL_HELPER const global zcl_image_properties *bifl_image_record(ulong table, ushort index) {
  return (const global zcl_image_properties *)(uint)(table + (ulong)index * sizeof(zcl_image_properties));
}

// The queries every image type answers, and the conversion's declaration.
#define BIFL_IMAGE_COMMON(ACCESS, T, TABLE)                                                              \
  ushort __attribute__((overloadable)) __gpu_convert_image_to_index(ACCESS T image);                     \
  BIFL_HELPER const global zcl_image_properties *bifl_properties(ACCESS T image) {                      \
    return bifl_image_record(TABLE, __gpu_convert_image_to_index(image));                                \
  }                                                                                                      \
  BIFL_OVERLOAD int get_image_width(ACCESS T image) { return (int)bifl_properties(image)->width; }       \
  BIFL_OVERLOAD int get_image_channel_data_type(ACCESS T image) {                                        \
    return (int)bifl_properties(image)->channel_data_type;                                               \
  }                                                                                                      \
  BIFL_OVERLOAD int get_image_channel_order(ACCESS T image) { return (int)bifl_properties(image)->channel_order; }
#define BIFL_IMAGE_HEIGHT(ACCESS, T)                                                                     \
  BIFL_OVERLOAD int get_image_height(ACCESS T image) { return (int)bifl_properties(image)->height; }
#define BIFL_IMAGE_DIM2(ACCESS, T)                                                                       \
  BIFL_OVERLOAD int2 get_image_dim(ACCESS T image) {                                                     \
    const global zcl_image_properties *p = bifl_properties(image);                                      \
    return (int2)((int)p->width, (int)p->height);                                                        \
  }
#define BIFL_IMAGE_ARRAY(ACCESS, T)                                                                      \
  BIFL_OVERLOAD size_t get_image_array_size(ACCESS T image) { return bifl_properties(image)->array_size; }

#define BIFL_IMAGE_ACCESS(ACCESS, TABLE)                                                                 \
  BIFL_IMAGE_COMMON(ACCESS, image1d_t, TABLE)                                                            \
  BIFL_IMAGE_COMMON(ACCESS, image1d_buffer_t, TABLE)                                                     \
  BIFL_IMAGE_COMMON(ACCESS, image1d_array_t, TABLE)                                                      \
  BIFL_IMAGE_ARRAY(ACCESS, image1d_array_t)                                                              \
  BIFL_IMAGE_COMMON(ACCESS, image2d_t, TABLE)                                                            \
  BIFL_IMAGE_HEIGHT(ACCESS, image2d_t)                                                                   \
  BIFL_IMAGE_DIM2(ACCESS, image2d_t)                                                                     \
  BIFL_IMAGE_COMMON(ACCESS, image2d_depth_t, TABLE)                                                      \
  BIFL_IMAGE_HEIGHT(ACCESS, image2d_depth_t)                                                             \
  BIFL_IMAGE_DIM2(ACCESS, image2d_depth_t)                                                               \
  BIFL_IMAGE_COMMON(ACCESS, image2d_array_t, TABLE)                                                      \
  BIFL_IMAGE_HEIGHT(ACCESS, image2d_array_t)                                                             \
  BIFL_IMAGE_DIM2(ACCESS, image2d_array_t)                                                               \
  BIFL_IMAGE_ARRAY(ACCESS, image2d_array_t)                                                              \
  BIFL_IMAGE_COMMON(ACCESS, image2d_array_depth_t, TABLE)                                                \
  BIFL_IMAGE_HEIGHT(ACCESS, image2d_array_depth_t)                                                       \
  BIFL_IMAGE_DIM2(ACCESS, image2d_array_depth_t)                                                         \
  BIFL_IMAGE_ARRAY(ACCESS, image2d_array_depth_t)                                                        \
  BIFL_IMAGE_COMMON(ACCESS, image3d_t, TABLE)                                                            \
  BIFL_IMAGE_HEIGHT(ACCESS, image3d_t)                                                                   \
  BIFL_OVERLOAD int get_image_depth(ACCESS image3d_t image) { return (int)bifl_properties(image)->depth; } \
  BIFL_OVERLOAD int4 get_image_dim(ACCESS image3d_t image) {                                             \
    const global zcl_image_properties *p = bifl_properties(image);                                      \
    return (int4)((int)p->width, (int)p->height, (int)p->depth, 0);                                      \
  }

BIFL_IMAGE_ACCESS(read_only, __bifl_image_properties_table_ro)
BIFL_IMAGE_ACCESS(write_only, __bifl_image_properties_table_w)
BIFL_IMAGE_ACCESS(read_write, __bifl_image_properties_table_w)
