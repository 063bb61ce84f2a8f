// The runtime's fill kernels: clEnqueueFillBuffer and clEnqueueFillImage launch one of these over the range they
// fill. A buffer kernel stores the pattern into the element at its global id (the launch's offset and size count
// patterns); an image kernel writes the colour to the pixel at its global id (the launch's offset is the origin).
// Built with "-cl-std=CL2.0 -fno-kernel-unroller -fno-kernel-vectorizer" for 32-bit pointers and joined into the
// program container the driver embeds.

#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable

kernel void fill_buffer_1(global uchar *buffer, uchar pattern)
{
    buffer[get_global_id(0)] = pattern;
}

kernel void fill_buffer_2(global ushort *buffer, ushort pattern)
{
    buffer[get_global_id(0)] = pattern;
}

kernel void fill_buffer_4(global uint *buffer, uint pattern)
{
    buffer[get_global_id(0)] = pattern;
}

kernel void fill_buffer_8(global ulong *buffer, ulong pattern)
{
    buffer[get_global_id(0)] = pattern;
}

kernel void fill_buffer_16(global ulong2 *buffer, ulong2 pattern)
{
    buffer[get_global_id(0)] = pattern;
}

kernel void fill_buffer_32(global ulong4 *buffer, ulong4 pattern)
{
    buffer[get_global_id(0)] = pattern;
}

kernel void fill_buffer_64(global ulong8 *buffer, ulong8 pattern)
{
    buffer[get_global_id(0)] = pattern;
}

kernel void fill_buffer_128(global ulong16 *buffer, ulong16 pattern)
{
    buffer[get_global_id(0)] = pattern;
}

kernel void fill_image1d_int4(write_only image1d_t image, int4 fill_color)
{
    write_imagei(image, (int)get_global_id(0), fill_color);
}

kernel void fill_image1d_uint4(write_only image1d_t image, uint4 fill_color)
{
    write_imageui(image, (int)get_global_id(0), fill_color);
}

kernel void fill_image1d_float4(write_only image1d_t image, float4 fill_color)
{
    write_imagef(image, (int)get_global_id(0), fill_color);
}

kernel void fill_image1d_buffer_int4(write_only image1d_buffer_t image, int4 fill_color)
{
    write_imagei(image, (int)get_global_id(0), fill_color);
}

kernel void fill_image1d_buffer_uint4(write_only image1d_buffer_t image, uint4 fill_color)
{
    write_imageui(image, (int)get_global_id(0), fill_color);
}

kernel void fill_image1d_buffer_float4(write_only image1d_buffer_t image, float4 fill_color)
{
    write_imagef(image, (int)get_global_id(0), fill_color);
}

kernel void fill_image1d_array_int4(write_only image1d_array_t image, int4 fill_color)
{
    write_imagei(image, (int2)((int)get_global_id(0), (int)get_global_id(1)), fill_color);
}

kernel void fill_image1d_array_uint4(write_only image1d_array_t image, uint4 fill_color)
{
    write_imageui(image, (int2)((int)get_global_id(0), (int)get_global_id(1)), fill_color);
}

kernel void fill_image1d_array_float4(write_only image1d_array_t image, float4 fill_color)
{
    write_imagef(image, (int2)((int)get_global_id(0), (int)get_global_id(1)), fill_color);
}

kernel void fill_image2d_int4(write_only image2d_t image, int4 fill_color)
{
    write_imagei(image, (int2)((int)get_global_id(0), (int)get_global_id(1)), fill_color);
}

kernel void fill_image2d_uint4(write_only image2d_t image, uint4 fill_color)
{
    write_imageui(image, (int2)((int)get_global_id(0), (int)get_global_id(1)), fill_color);
}

kernel void fill_image2d_float4(write_only image2d_t image, float4 fill_color)
{
    write_imagef(image, (int2)((int)get_global_id(0), (int)get_global_id(1)), fill_color);
}

kernel void fill_image2d_array_int4(write_only image2d_array_t image, int4 fill_color)
{
    write_imagei(image, (int4)((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2), 0), fill_color);
}

kernel void fill_image2d_array_uint4(write_only image2d_array_t image, uint4 fill_color)
{
    write_imageui(image, (int4)((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2), 0), fill_color);
}

kernel void fill_image2d_array_float4(write_only image2d_array_t image, float4 fill_color)
{
    write_imagef(image, (int4)((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2), 0), fill_color);
}

kernel void fill_image3d_int4(write_only image3d_t image, int4 fill_color)
{
    write_imagei(image, (int4)((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2), 0), fill_color);
}

kernel void fill_image3d_uint4(write_only image3d_t image, uint4 fill_color)
{
    write_imageui(image, (int4)((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2), 0), fill_color);
}

kernel void fill_image3d_float4(write_only image3d_t image, float4 fill_color)
{
    write_imagef(image, (int4)((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2), 0), fill_color);
}
