// What kernels write for device-side enqueue, from fuzz input: a parent kernel's job on the device model writes a
// queue header, up to eight 328-byte records (fields kept raw or set to the real owner, queue, a block's name or a
// sane range, as the input chooses) and the printf buffer's header. The parent must complete, whatever was
// written; children of good records run, bad ones are refused; nothing crashes or leaks. Each input runs on a new
// default on-device queue, so its records start at index 0.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "plat_model.h"
#include "vesk_clcc_shared.h"
#include "zcl_device_enqueue_support.h"
#include "zcl_enqueue_kernel.h"
#include "zcl_ext_zov.h"
#include "zcl_fake_compiler.h"
#include "zcl_fuzz_input.h"
#include "zcl_job_template.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"

namespace
{

const char *const kNames[] = {"parent_block_invoke_kernel", "parent_block_invoke_2_kernel", "parent", "plain"};

struct Fixture {
    std::unique_ptr<zcltest::FakeCompiler> compiler;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_program program = nullptr;
    cl_command_queue queue = nullptr;
    cl_kernel parent = nullptr;
    cl_mem script = nullptr;
    uint32_t default_queue_place = 0, owner_place = 0;
    // The input of the run, and whether the parent's job has written it.
    const uint8_t *data = nullptr;
    size_t size = 0;
    bool written = false;
};
Fixture *fixture;

void require(bool condition)
{
    if (!condition)
        abort();
}

void CL_CALLBACK Quiet(const char *, const void *, size_t, void *) {}
void CL_CALLBACK QuietPrintf(const char *, size_t, cl_uint, void *) {}

// The parent's job: the input as the kernel side's writes.
uint32_t handler(const void *, const plat_model_job_header *header, void *)
{
    Fixture &f = *fixture;
    if (f.written)
        return 1;
    f.written = true;
    uint32_t storage = 0, payload = 0;
    plat_model_gpu_read(header->address + f.default_queue_place, &storage, 4);
    plat_model_gpu_read(header->address + f.owner_place, &payload, 4);
    require(storage != 0);
    ZclFuzzInput in(f.data, f.size);
    zcl_device_command_queue real;
    plat_model_gpu_read(storage, &real, 16);
    const uint8_t shape = in.u8();
    const uint32_t count = in.u8() % 9;
    uint32_t written_records = 0;
    for (uint32_t i = 0; i < count && uint64_t(i + 1) * sizeof(zcl_device_queue_content) <= real.size; ++i) {
        zcl_device_queue_content record;
        const uint8_t choice = in.u8();
        for (size_t b = 0; b < sizeof record; ++b)
            reinterpret_cast<uint8_t *>(&record)[b] = in.u8();
        if (choice & 1)
            record.owner_payload = payload;
        if (choice & 2)
            record.queue = real.queue;
        if (choice & 4) {
            memset(record.name, 0, sizeof record.name);
            strcpy(record.name, kNames[(choice >> 4) % 4]);
        }
        if (choice & 8) {
            record.ndrange.ndim = 1 + record.ndrange.ndim % 3;
            for (uint32_t d = 0; d < 3; ++d) {
                record.ndrange.global_work_size[d] = 1 + record.ndrange.global_work_size[d] % 64;
                record.ndrange.local_work_size[d] = 0;
                record.ndrange.global_work_offset[d] %= 1024;
            }
            record.num_locals %= 4;
        }
        plat_model_gpu_write(storage + 16 + i * sizeof record, &record, sizeof record);
        ++written_records;
    }
    // The header: committed as the records were, or words from the input.
    zcl_device_command_queue header_words = real;
    header_words.alloc = header_words.commit = written_records * uint32_t(sizeof(zcl_device_queue_content));
    if (shape & 1)
        header_words.commit = in.u32();
    if (shape & 2)
        header_words.size = in.u32();
    if (shape & 4)
        header_words.alloc = in.u32();
    plat_model_gpu_write(storage, &header_words, 12);
    // The printf buffer's header: any size word and any write position.
    if (shape & 8) {
        zcl_mem *buffer = nullptr;
        if (zcl_printf_buffer_get(reinterpret_cast<zcl_context *>(f.context), &zcl_the_device, &buffer) ==
            ZCL_STATUS_OK) {
            uint32_t words[2] = {in.u32(), in.u32()};
            memcpy(zcl_mem_cpu_address(buffer), words, sizeof words);
        }
    }
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("VESK_DEVICE_MODEL", "1", 1);
    cdbg_env_set("VESK_DEVICE_MODEL", "1");
    fixture = new Fixture;
    Fixture &f = *fixture;
    std::vector<zcltest::FakeKernel> kernels;
    kernels.push_back({zcltest::ScriptedKernel(kNames[2], false), {}, "", {}});
    kernels.push_back({zcltest::ScriptedKernel(kNames[0], false), {}, "", {}});
    kernels.push_back({zcltest::ScriptedKernel(kNames[1], true), {}, "", {}});
    kernels.push_back({zcltest::SimpleKernel(kNames[3]), {}, "", {}});
    f.compiler = std::make_unique<zcltest::FakeCompiler>(std::move(kernels));
    f.device = zcl_device_handle(&zcl_the_device);
    const cl_context_properties properties[] = {CL_PRINTF_CALLBACK_ZOV,
                                                reinterpret_cast<cl_context_properties>(QuietPrintf),
                                                CL_PRINTF_BUFFERSIZE_ZOV, 256, 0};
    cl_int error = 1;
    f.context = clCreateContext(properties, 1, &f.device, Quiet, nullptr, &error);
    require(error == CL_SUCCESS);
    const char *source = "fake";
    f.program = clCreateProgramWithSource(f.context, 1, &source, nullptr, &error);
    require(error == CL_SUCCESS && clBuildProgram(f.program, 0, nullptr, nullptr, nullptr, nullptr) == CL_SUCCESS);
    f.queue = clCreateCommandQueueWithProperties(f.context, f.device, nullptr, &error);
    require(error == CL_SUCCESS);
    f.parent = clCreateKernel(f.program, kNames[2], &error);
    require(error == CL_SUCCESS);
    uint8_t script[128] = {};
    f.script = clCreateBuffer(f.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof script, script, &error);
    require(error == CL_SUCCESS && clSetKernelArg(f.parent, 0, sizeof f.script, &f.script) == CL_SUCCESS);
    zcl_kernel_device_info *info = reinterpret_cast<zcl_kernel *>(f.parent)->device_info[0];
    info->flags |= 1u; // the parent prints
    const zcl_binding_list *list = info->main->job_template->bindings;
    f.default_queue_place = zcltest::ValuePlace(list->entries[list->binding_count + ZCL_IMPLICIT_DEFAULT_QUEUE]);
    f.owner_place = zcltest::ValuePlace(list->entries[list->binding_count + ZCL_IMPLICIT_OWNER_PAYLOAD]);
    require(f.default_queue_place != ZCL_NO_PLACE && f.owner_place != ZCL_NO_PLACE);
    plat_model_set_job_handler(handler, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fixture &f = *fixture;
    f.data = data;
    f.size = size;
    f.written = false;
    // A default queue of its own for the input: room for up to eight records.
    const cl_uint room = 16 + 328 * (1 + (size ? data[size - 1] % 8 : 0));
    const cl_queue_properties on_device[] = {
        CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT,
        CL_QUEUE_SIZE, room, 0};
    cl_int error = 1;
    cl_command_queue device_queue = clCreateCommandQueueWithProperties(f.context, f.device, on_device, &error);
    require(error == CL_SUCCESS);
    const size_t global = 16;
    cl_event event = nullptr;
    require(clEnqueueNDRangeKernel(f.queue, f.parent, 1, nullptr, &global, nullptr, 0, nullptr, &event) ==
            CL_SUCCESS);
    require(clWaitForEvents(1, &event) == CL_SUCCESS);
    cl_int status = 1;
    require(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr) ==
                CL_SUCCESS &&
            status == CL_COMPLETE);
    require(f.written);
    require(clReleaseEvent(event) == CL_SUCCESS);
    require(clFinish(f.queue) == CL_SUCCESS);
    require(clReleaseCommandQueue(device_queue) == CL_SUCCESS);
    return 0;
}
