"""Buffers, images and programs through a Python application's OpenCL binding and the ICD loader: writes and reads
back with enqueue_copy, copies between buffers, an image written and read back, a mapped buffer, and a program
built from source with its log, kernel names and binaries, loaded back from those binaries."""
import os
import sys

import numpy as np
import pyopencl as cl

os.environ.setdefault("VESK_DEVICE_MODEL", "1")


def main():
    platforms = [p for p in cl.get_platforms() if p.name == "ZOV Platform"]
    if not platforms:
        print("the ZOV platform is not registered with the loader")
        return 1
    device = platforms[0].get_devices()[0]
    context = cl.Context([device])
    queue = cl.CommandQueue(context)
    flags = cl.mem_flags

    data = (np.arange(100000, dtype=np.uint32) * 2654435761).astype(np.uint32)
    buffer = cl.Buffer(context, flags.READ_WRITE, data.nbytes)
    cl.enqueue_copy(queue, buffer, data)
    back = np.empty_like(data)
    cl.enqueue_copy(queue, back, buffer)
    assert np.array_equal(back, data), "buffer round trip"

    second = cl.Buffer(context, flags.READ_WRITE, data.nbytes)
    cl.enqueue_copy(queue, second, buffer, byte_count=4000, src_offset=400, dst_offset=800)
    part = np.empty(1000, dtype=np.uint32)
    cl.enqueue_copy(queue, part, second, src_offset=800)
    assert np.array_equal(part, data[100:1100]), "buffer to buffer copy"

    pixels = np.random.default_rng(5).integers(0, 256, size=(13, 21, 4), dtype=np.uint8)
    image = cl.Image(context, flags.READ_WRITE, cl.ImageFormat(cl.channel_order.RGBA, cl.channel_type.UNORM_INT8),
                     shape=(21, 13))
    cl.enqueue_copy(queue, image, pixels, origin=(0, 0), region=(21, 13))
    read = np.zeros_like(pixels)
    cl.enqueue_copy(queue, read, image, origin=(0, 0), region=(21, 13))
    assert np.array_equal(read, pixels), "image round trip"

    mapped, _ = cl.enqueue_map_buffer(queue, buffer, cl.map_flags.READ | cl.map_flags.WRITE, 0, data.shape, data.dtype)
    assert np.array_equal(mapped, data), "mapped buffer"
    mapped[:10] = 7
    mapped.base.release(queue)
    cl.enqueue_copy(queue, back, buffer)
    assert np.all(back[:10] == 7) and np.array_equal(back[10:], data[10:]), "writes through the map"
    queue.finish()

    source = "kernel void scale(global float *p, float f) { p[0] *= f; }\nkernel void zero(global int *q) { q[0] = 0; }\n"
    program = cl.Program(context, source).build(options=["-cl-fast-relaxed-math"], cache_dir=False)
    assert program.get_build_info(device, cl.program_build_info.STATUS) == 0, "build status: CL_BUILD_SUCCESS"
    assert isinstance(program.get_build_info(device, cl.program_build_info.LOG), str), "build log"
    assert "-cl-fast-relaxed-math" in program.get_build_info(device, cl.program_build_info.OPTIONS), "options"
    assert sorted(program.kernel_names.split(";")) == ["scale", "zero"], "kernel names"
    binaries = program.binaries
    assert len(binaries) == 1 and len(binaries[0]) > 0, "one binary"
    loaded = cl.Program(context, [device], binaries).build()
    assert loaded.kernel_names == program.kernel_names, "kernel names of the loaded binary"
    assert loaded.get_info(cl.program_info.BINARY_SIZES) == [len(binaries[0])], "binary size"
    try:
        cl.Program(context, [device], [b"\x00" * 64]).build()
        raise AssertionError("a binary of zeros was accepted")
    except cl.Error as error:
        assert "INVALID_BINARY" in str(error), str(error)
    print("pyopencl: buffers, images, maps and programs round trip")
    return 0


if __name__ == "__main__":
    sys.exit(main())
