// An image descriptor of a type, its sizes, pitches and buffer, for the tests of images.
#ifndef ZCL_IMAGE_DESC_H
#define ZCL_IMAGE_DESC_H

#include <CL/cl.h>

inline cl_image_desc Desc(cl_mem_object_type type, size_t width, size_t height = 0, size_t depth = 0,
                          size_t array = 0, size_t row_pitch = 0, size_t slice_pitch = 0, cl_mem buffer = nullptr)
{
    cl_image_desc desc = {};
    desc.image_type = type;
    desc.image_width = width;
    desc.image_height = height;
    desc.image_depth = depth;
    desc.image_array_size = array;
    desc.image_row_pitch = row_pitch;
    desc.image_slice_pitch = slice_pitch;
    desc.buffer = buffer;
    return desc;
}

#endif
