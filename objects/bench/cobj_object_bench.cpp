// Object model under clCreateBuffer and clCreateImage: a buffer template created and released against a PoCL
// buffer with CL_MEM_ALLOC_HOST_PTR created and released, at 4 KiB, 64 KiB and 1 MiB; a 256x256 RGBA8 image (a
// surface template, an image template over it and its read instance with the descriptors built) against a PoCL
// image created and released; in one process. Ours runs on the device
// model and counts the kernel calls (ioctls and mmaps) of its timed loop per iteration in "kernel_calls": none in
// the steady state. PoCL is found by its platform name through the ICD loader; without it the peer runs are
// skipped. After the runs the time ratios are printed (below 1: ours is faster).
#include <benchmark/benchmark.h>

#define CL_TARGET_OPENCL_VERSION 200
#include <CL/cl.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cctx_context.h"
#include "cobj_buffer.h"
#include "cobj_image.h"
#include "cobj_layout.h"
#include "cobj_surface.h"
#include "vesk_bench_model.h"
#include "vesk_bench_ratio.h"

namespace {

// GPU memory the CPU and the GPU read and write at one address, as buffers of an OpenCL context use; the heap
// keeps its empty chunks for the next buffers. The second class gives them back to the hoard at once.
constexpr uint32_t kBufferClass = 0xf | CMEM_FLAG_SAME_VA | CMEM_FLAG_RETAIN;
constexpr uint32_t kReturningClass = 0xf | CMEM_FLAG_SAME_VA;

// The ICD loader's entry points, from the loader opened at run time. The driver linked into this program defines
// the same OpenCL names, which the program's direct calls would reach.
struct Loader {
    decltype(&clGetPlatformIDs) getPlatformIDs = nullptr;
    decltype(&clGetPlatformInfo) getPlatformInfo = nullptr;
    decltype(&clGetDeviceIDs) getDeviceIDs = nullptr;
    decltype(&clCreateContext) createContext = nullptr;
    decltype(&clCreateBuffer) createBuffer = nullptr;
    decltype(&clCreateImage) createImage = nullptr;
    decltype(&clReleaseMemObject) releaseMemObject = nullptr;

    Loader()
    {
        void *library = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        getPlatformIDs = reinterpret_cast<decltype(getPlatformIDs)>(dlsym(library, "clGetPlatformIDs"));
        getPlatformInfo = reinterpret_cast<decltype(getPlatformInfo)>(dlsym(library, "clGetPlatformInfo"));
        getDeviceIDs = reinterpret_cast<decltype(getDeviceIDs)>(dlsym(library, "clGetDeviceIDs"));
        createContext = reinterpret_cast<decltype(createContext)>(dlsym(library, "clCreateContext"));
        createBuffer = reinterpret_cast<decltype(createBuffer)>(dlsym(library, "clCreateBuffer"));
        createImage = reinterpret_cast<decltype(createImage)>(dlsym(library, "clCreateImage"));
        releaseMemObject = reinterpret_cast<decltype(releaseMemObject)>(dlsym(library, "clReleaseMemObject"));
    }

    bool complete() const
    {
        return getPlatformIDs && getPlatformInfo && getDeviceIDs && createContext && createBuffer && createImage &&
               releaseMemObject;
    }
};

const Loader &loader()
{
    static const Loader api;
    return api;
}

// A PoCL context on its first device, or NULL when the loader offers no PoCL platform.
cl_context poclContext()
{
    static cl_context ctx = [] () -> cl_context {
        const Loader &cl = loader();
        cl_uint count = 0;
        cl_platform_id platforms[16];
        if (!cl.complete() || cl.getPlatformIDs(16, platforms, &count) != CL_SUCCESS)
            return nullptr;
        for (cl_uint i = 0; i < count && i < 16; ++i) {
            char name[256] = {};
            cl_device_id device;
            if (cl.getPlatformInfo(platforms[i], CL_PLATFORM_NAME, sizeof name - 1, name, nullptr) != CL_SUCCESS ||
                strstr(name, "Portable Computing Language") == nullptr ||
                cl.getDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS)
                continue;
            const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, (cl_context_properties)platforms[i], 0};
            return cl.createContext(properties, 1, &device, nullptr, nullptr, nullptr);
        }
        return nullptr;
    }();
    return ctx;
}

void buffer_rounds(benchmark::State &state, uint32_t heap_class)
{
    const uint64_t size = (uint64_t)state.range(0);
    cctx_context *ctx = vesk_bench::ModelContext();
    // One round first, so that the heap holds its chunk and the runs measure the steady state.
    cobj_template_release(&cobj_buffer_template_new(ctx, heap_class, size, 12)->base);
    vesk_bench::KernelCallCounter calls(state);
    for (auto _ : state) {
        cobj_buffer_template *tmpl = cobj_buffer_template_new(ctx, heap_class, size, 12);
        if (!tmpl) {
            state.SkipWithError("buffer template creation failed");
            break;
        }
        benchmark::DoNotOptimize(tmpl);
        cobj_template_release(&tmpl->base);
    }
}

void BM_Buffer_Template(benchmark::State &state)
{
    buffer_rounds(state, kBufferClass);
}

void BM_Buffer_TemplateReturning(benchmark::State &state)
{
    buffer_rounds(state, kReturningClass);
}

void BM_Buffer_Pocl(benchmark::State &state)
{
    cl_context ctx = poclContext();
    if (!ctx) {
        state.SkipWithError("no PoCL platform through the ICD loader");
        return;
    }
    const size_t size = (size_t)state.range(0);
    for (auto _ : state) {
        cl_int error;
        cl_mem buffer = loader().createBuffer(ctx, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR, size, nullptr, &error);
        if (error != CL_SUCCESS) {
            state.SkipWithError("clCreateBuffer failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
        loader().releaseMemObject(buffer);
    }
}

// One image as clCreateImage would make it: its storage, the image over it and the descriptors a kernel samples.
bool image_round(cctx_context *ctx, uint32_t heap_class)
{
    const cobj_surface_format format = {{GPU_FORMAT_R8G8B8A8_UNORM << COBJ_FORMAT_W0_CODE_SHIFT |
                                             GPU_TEXEL_ORDERING_LINEAR << COBJ_FORMAT_W0_ORDERING_SHIFT,
                                         COBJ_FORMAT_ENCODING_CURRENT << COBJ_FORMAT_W1_ENCODING_SHIFT}};
    cobj_surface_template *surface = cobj_surface_template_new(ctx, heap_class, 256, 256, 1, &format, 0);
    if (!surface)
        return false;
    const cobj_dimensions dimensions = {256, 256, 1};
    cobj_image_template *image = nullptr;
    if (cobj_image_template_new(&image, ctx, COBJ_IMAGE_2D, &dimensions, &format, 1, 1) != DRV_STATUS_OK) {
        cobj_template_release(&surface->base);
        return false;
    }
    cobj_surface_instance *instance = cobj_surface_template_get_current_instance(surface);
    cobj_image_template_set_surface(image, 0, instance);
    cobj_instance_release(&instance->base);
    cobj_image_instance *read = cobj_image_template_get_read_instance(image);
    benchmark::DoNotOptimize(read);
    const bool made = read != nullptr;
    if (read)
        cobj_instance_release(&read->base);
    cobj_template_release(&image->base);
    cobj_template_release(&surface->base);
    return made;
}

void image_rounds(benchmark::State &state, bool another_image)
{
    cctx_context *ctx = vesk_bench::ModelContext();
    // Descriptor arrays come from a heap that gives its empty chunks back: with another image alive, as in an
    // application that uses images, the heap keeps its chunk; alone, each round takes a chunk and gives it back.
    cobj_image_template *held = nullptr;
    cobj_image_instance *held_read = nullptr;
    if (another_image) {
        const cobj_dimensions dimensions = {1, 1, 1};
        const cobj_surface_format format = {{GPU_FORMAT_R8G8B8A8_UNORM << COBJ_FORMAT_W0_CODE_SHIFT |
                                                 GPU_TEXEL_ORDERING_LINEAR << COBJ_FORMAT_W0_ORDERING_SHIFT,
                                             COBJ_FORMAT_ENCODING_CURRENT << COBJ_FORMAT_W1_ENCODING_SHIFT}};
        if (cobj_image_template_new(&held, ctx, COBJ_IMAGE_2D, &dimensions, &format, 1, 1) != DRV_STATUS_OK ||
            !(held_read = cobj_image_template_get_read_instance(held))) {
            state.SkipWithError("image creation failed");
            return;
        }
    }
    image_round(ctx, kBufferClass);
    {
        vesk_bench::KernelCallCounter calls(state);
        for (auto _ : state) {
            if (!image_round(ctx, kBufferClass)) {
                state.SkipWithError("image creation failed");
                break;
            }
        }
    }
    if (held_read)
        cobj_instance_release(&held_read->base);
    if (held)
        cobj_template_release(&held->base);
}

void BM_Image_Template(benchmark::State &state)
{
    image_rounds(state, true);
}

void BM_Image_TemplateAlone(benchmark::State &state)
{
    image_rounds(state, false);
}

void BM_Image_Pocl(benchmark::State &state)
{
    cl_context ctx = poclContext();
    if (!ctx) {
        state.SkipWithError("no PoCL platform through the ICD loader");
        return;
    }
    const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 256;
    desc.image_height = 256;
    for (auto _ : state) {
        cl_int error;
        cl_mem image = loader().createImage(ctx, CL_MEM_READ_WRITE, &format, &desc, nullptr, &error);
        if (error != CL_SUCCESS) {
            state.SkipWithError("clCreateImage failed");
            break;
        }
        benchmark::DoNotOptimize(image);
        loader().releaseMemObject(image);
    }
}

BENCHMARK(BM_Buffer_Template)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_Buffer_TemplateReturning)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_Buffer_Pocl)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_Image_Template);
BENCHMARK(BM_Image_TemplateAlone);
BENCHMARK(BM_Image_Pocl);

} // namespace

int main(int argc, char **argv)
{
    vesk_bench::ModelContext();
    poclContext();
    const int status = vesk_bench::RunAndPrintRatios(argc, argv, "Time relative to PoCL (below 1.00: faster than the peer)",
                                         {{"buffer create + release, template / clCreateBuffer", "BM_Buffer_Template",
                                           "BM_Buffer_Pocl"},
                                          {"the same, heap giving empty chunks back / clCreateBuffer",
                                           "BM_Buffer_TemplateReturning", "BM_Buffer_Pocl"},
                                          {"256x256 RGBA8 image with its read instance / clCreateImage",
                                           "BM_Image_Template", "BM_Image_Pocl"},
                                          {"the same as the context's only image / clCreateImage",
                                           "BM_Image_TemplateAlone", "BM_Image_Pocl"}});
    // With PoCL loaded beside the driver's own compiler, the shared compiler library fails in its exit-time
    // destructors ("free(): invalid size"); everything is measured and printed by now, so the run ends without
    // them.
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}
