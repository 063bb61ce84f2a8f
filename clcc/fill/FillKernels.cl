// The runtime's fill kernels: clEnqueueFillBuffer and clEnqueueFillImage launch one of these over the range they
// fill. A buffer kernel stores the pattern into the element at its global id (the launch's offset and size count
// patterns); an image kernel writes the colour to the pixel at its global id (the launch's offset is the origin).
// Built with "-cl-std=CL2.0 -fno-kernel-unroller -fno-kernel-vectorizer" for 32-bit pointers and joined into the
// program container the driver embeds; the container lists the kernels in the order they are defined here.

#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable

#define FILL_BUFFER(bytes, T)                                                                                          \
    kernel void fill_buffer_##bytes(global T *buffer, T pattern)                                                       \
    {                                                                                                                  \
        buffer[get_global_id(0)] = pattern;                                                                            \
    }

FILL_BUFFER(1, uchar)
FILL_BUFFER(2, ushort)
FILL_BUFFER(4, uint)
FILL_BUFFER(8, ulong)
FILL_BUFFER(16, ulong2)
FILL_BUFFER(32, ulong4)
FILL_BUFFER(64, ulong8)
FILL_BUFFER(128, ulong16)

// The pixel a work-item writes, by the coordinate type of the image kind.
#define COORD_1 (int)get_global_id(0)
#define COORD_2 (int2)((int)get_global_id(0), (int)get_global_id(1))
#define COORD_4 (int4)((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2), 0)

// The int4, uint4 and float4 kernels of one image kind.
#define FILL_IMAGE(kind, image_type, coord)                                                                            \
    kernel void fill_##kind##_int4(write_only image_type image, int4 fill_color)                                      \
    {                                                                                                                  \
        write_imagei(image, coord, fill_color);                                                                        \
    }                                                                                                                  \
    kernel void fill_##kind##_uint4(write_only image_type image, uint4 fill_color)                                    \
    {                                                                                                                  \
        write_imageui(image, coord, fill_color);                                                                       \
    }                                                                                                                  \
    kernel void fill_##kind##_float4(write_only image_type image, float4 fill_color)                                  \
    {                                                                                                                  \
        write_imagef(image, coord, fill_color);                                                                        \
    }

FILL_IMAGE(image1d, image1d_t, COORD_1)
FILL_IMAGE(image1d_buffer, image1d_buffer_t, COORD_1)
FILL_IMAGE(image1d_array, image1d_array_t, COORD_2)
FILL_IMAGE(image2d, image2d_t, COORD_2)
FILL_IMAGE(image2d_array, image2d_array_t, COORD_4)
FILL_IMAGE(image3d, image3d_t, COORD_4)
