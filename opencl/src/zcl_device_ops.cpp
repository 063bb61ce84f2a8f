// Device operations of the one device: availability and the device-information table.
#include "zcl_device_ops.h"

#include <string.h>

#include "cctx_context.h"
#include "cmem_hmem.h"
#include "zcl_build_id.h"

extern "C" const char zcl_build_identification[] = ZCL_BUILD_IDENTIFICATION;

namespace
{

// Answer widths follow the host's OpenCL types: size_t answers are 8 bytes on a 64-bit host.
constexpr uint32_t kUint = sizeof(cl_uint);
constexpr uint32_t kBool = sizeof(cl_bool);
constexpr uint32_t kUlong = sizeof(cl_ulong);
constexpr uint32_t kSize = sizeof(size_t);

struct DeviceInfoRow {
    uint64_t value;
    uint32_t length;
    zcl_device_info_kind kind;
    const char *text;
};

constexpr DeviceInfoRow constant(uint64_t value, uint32_t length)
{
    return {value, length, ZCL_DEVICE_INFO_CONSTANT, nullptr};
}
constexpr DeviceInfoRow byCaller()
{
    return {0, 0, ZCL_DEVICE_INFO_BY_CALLER, nullptr};
}
constexpr DeviceInfoRow computed(uint32_t length)
{
    return {0, length, ZCL_DEVICE_INFO_COMPUTED, nullptr};
}
constexpr DeviceInfoRow string(const char *text)
{
    return {0, uint32_t(__builtin_strlen(text) + 1), ZCL_DEVICE_INFO_STRING, text};
}

#define ZCL_VERSION_TEXT "OpenCL 2.0 " ZCL_BUILD_IDENTIFICATION
#define ZCL_C_VERSION_TEXT "OpenCL C 2.0 " ZCL_BUILD_IDENTIFICATION

// Indexed by the CL_DEVICE_* code minus 0x1000; index 91 is the vendor SVM-capabilities query.
constexpr DeviceInfoRow kDeviceInfo[ZCL_DEVICE_INFO_ROWS] = {
    byCaller(),                 // 0 type
    computed(kUint),            // 1 vendor id
    computed(kUint),            // 2 max compute units
    byCaller(),                 // 3 max work-item dimensions
    computed(kSize),            // 4 max work-group size
    byCaller(),                 // 5 max work-item sizes
    constant(16, kUint),        // 6 preferred vector width char
    constant(8, kUint),         // 7 short
    constant(4, kUint),         // 8 int
    constant(2, kUint),         // 9 long
    constant(4, kUint),         // 10 float
    constant(2, kUint),         // 11 double
    computed(kUint),            // 12 max clock frequency
    byCaller(),                 // 13 address bits
    byCaller(),                 // 14 max read image args
    byCaller(),                 // 15 max write image args
    computed(kUlong),           // 16 max mem alloc size
    byCaller(),                 // 17 image2d max width
    byCaller(),                 // 18 image2d max height
    byCaller(),                 // 19 image3d max width
    byCaller(),                 // 20 image3d max height
    byCaller(),                 // 21 image3d max depth
    byCaller(),                 // 22 image support
    constant(1024, kSize),      // 23 max parameter size
    byCaller(),                 // 24 max samplers
    byCaller(),                 // 25 mem base addr align
    constant(128, kUint),       // 26 min data type align size
    constant(0x3f, kUlong),     // 27 single fp config
    constant(2, kUint),         // 28 global mem cache type
    computed(kUint),            // 29 global mem cacheline size
    computed(kUlong),           // 30 global mem cache size
    computed(kUlong),           // 31 global mem size
    constant(0x10000, kUlong),  // 32 max constant buffer size
    constant(8, kUint),         // 33 max constant args
    constant(1, kUint),         // 34 local mem type (the caller adds 1)
    constant(0x8000, kUlong),   // 35 local mem size
    constant(0, kBool),         // 36 error correction support
    computed(kSize),            // 37 profiling timer resolution
    constant(1, kBool),         // 38 endian little
    constant(1, kBool),         // 39 available
    constant(1, kBool),         // 40 compiler available
    constant(1, kUlong),        // 41 execution capabilities
    constant(3, kUlong),        // 42 queue properties
    computed(0),                // 43 name
    string("Zov"),              // 44 vendor
    string("2.0"),              // 45 driver version
    string("FULL_PROFILE"),     // 46 profile
    string(ZCL_VERSION_TEXT),   // 47 version
    byCaller(),                 // 48 extensions
    byCaller(),                 // 49 platform
    constant(0x3f, kUlong),     // 50 double fp config
    constant(0x3f, kUlong),     // 51 half fp config
    constant(8, kUint),         // 52 preferred vector width half
    constant(1, kBool),         // 53 host unified memory
    constant(16, kUint),        // 54 native vector width char
    constant(8, kUint),         // 55 short
    constant(4, kUint),         // 56 int
    constant(2, kUint),         // 57 long
    constant(4, kUint),         // 58 float
    constant(2, kUint),         // 59 double
    constant(8, kUint),         // 60 half
    string(ZCL_C_VERSION_TEXT), // 61 OpenCL C version
    constant(1, kBool),         // 62 linker available
    byCaller(),                 // 63 built-in kernels
    byCaller(),                 // 64 image max buffer size
    byCaller(),                 // 65 image max array size
    byCaller(),                 // 66 parent device
    byCaller(),                 // 67 partition max sub-devices
    byCaller(),                 // 68 partition properties
    byCaller(),                 // 69 partition affinity domain
    byCaller(),                 // 70 partition type
    byCaller(),                 // 71 reference count
    byCaller(),                 // 72 preferred interop user sync
    byCaller(),                 // 73 printf buffer size
    byCaller(),                 // 74 image pitch alignment
    byCaller(),                 // 75 image base address alignment
    byCaller(),                 // 76 max read-write image args
    constant(0x10000, kSize),   // 77 max global variable size
    constant(3, kUlong),        // 78 queue on device properties
    constant(0x200000, kUint),  // 79 queue on device preferred size
    constant(0x1000000, kUint), // 80 queue on device max size
    constant(1, kUint),         // 81 max on-device queues
    byCaller(),                 // 82 max on-device events
    computed(kUlong),           // 83 SVM capabilities
    byCaller(),                 // 84 global variable preferred total size
    byCaller(),                 // 85 max pipe args
    byCaller(),                 // 86 pipe max active reservations
    byCaller(),                 // 87 pipe max packet size
    byCaller(),                 // 88 preferred platform atomic alignment
    byCaller(),                 // 89 preferred global atomic alignment
    byCaller(),                 // 90 preferred local atomic alignment
    computed(kUlong),           // 91 SVM capabilities (vendor query)
};

// GPU property values behind the computed rows, named by their property keys.
constexpr uint64_t kMinMaxAlloc = 0x8000000, kMaxMaxAlloc = 0x20000000, kMaxGlobalMem = 0x80000000;

uint64_t svm_capabilities(const base_gpu_props *props)
{
    // Full coherency adds fine-grain buffers and atomics to coarse-grain buffers.
    return props->coherency_mode == 1
               ? CL_DEVICE_SVM_COARSE_GRAIN_BUFFER | CL_DEVICE_SVM_FINE_GRAIN_BUFFER | CL_DEVICE_SVM_ATOMICS
               : CL_DEVICE_SVM_COARSE_GRAIN_BUFFER;
}

// 1 << log2 for the width of the answer; a log2 the answer cannot hold gives 0 rather than an undefined
// shift.
uint64_t power_of_two(uint32_t log2, uint32_t bits)
{
    return log2 < bits ? uint64_t(1) << log2 : 0;
}

} // namespace

extern "C" {

void zcl_info_answer_u32(zcl_info_answer *answer, uint32_t value)
{
    answer->storage.u32 = value;
    answer->data = &answer->storage;
    answer->size = sizeof(uint32_t);
}

void zcl_info_answer_pointer(zcl_info_answer *answer, const void *handle)
{
    answer->storage.pointer = handle;
    answer->data = &answer->storage;
    answer->size = sizeof(void *);
}

void zcl_info_answer_u64(zcl_info_answer *answer, uint64_t value)
{
    answer->storage.u64 = value;
    answer->data = &answer->storage;
    answer->size = sizeof(uint64_t);
}

void zcl_info_answer_size(zcl_info_answer *answer, size_t value)
{
    answer->storage.sizes[0] = value;
    answer->data = &answer->storage;
    answer->size = sizeof(size_t);
}

void zcl_info_answer_string(zcl_info_answer *answer, const char *text)
{
    answer->data = text;
    answer->size = strlen(text) + 1;
}

zcl_status zcl_info_answer_copy(const zcl_info_answer *answer, size_t size, void *value, size_t *size_ret)
{
    if (value) {
        if (size < answer->size)
            return ZCL_STATUS_INVALID_VALUE;
        if (answer->size)
            memcpy(value, answer->data, answer->size);
    }
    if (size_ret)
        *size_ret = answer->size;
    return ZCL_STATUS_OK;
}

zcl_status zcl_device_info_fixed(uint32_t index, zcl_info_answer *answer)
{
    if (index >= ZCL_DEVICE_INFO_ROWS)
        return ZCL_STATUS_INVALID_VALUE;
    const DeviceInfoRow &row = kDeviceInfo[index];
    switch (row.kind) {
    case ZCL_DEVICE_INFO_CONSTANT:
        answer->storage.u64 = 0;
        // Little-endian host: the low bytes of the stored value are the answer of its length.
        memcpy(&answer->storage, &row.value, row.length);
        answer->data = &answer->storage;
        answer->size = row.length;
        return ZCL_STATUS_OK;
    case ZCL_DEVICE_INFO_BY_CALLER:
        answer->data = &answer->storage;
        answer->size = 0;
        return ZCL_STATUS_OK;
    case ZCL_DEVICE_INFO_STRING:
        answer->data = row.text;
        answer->size = row.length;
        return ZCL_STATUS_OK;
    case ZCL_DEVICE_INFO_COMPUTED:
        break;
    }
    return ZCL_STATUS_INVALID_VALUE;
}

uint64_t zcl_device_max_alloc_size(const base_gpu_props *props)
{
    uint64_t quarter = props->gpu_available_memory_size / 4;
    return quarter < kMinMaxAlloc ? kMinMaxAlloc : quarter > kMaxMaxAlloc ? kMaxMaxAlloc : quarter;
}

zcl_status zcl_device_info_compute(uint32_t index, const base_gpu_props *props, const char *gpu_name,
                                   uint32_t core_group, zcl_info_answer *answer)
{
    switch (index) {
    case CL_DEVICE_VENDOR_ID - 0x1000:
        zcl_info_answer_u32(answer, props->gpu_id);
        return ZCL_STATUS_OK;
    case CL_DEVICE_MAX_COMPUTE_UNITS - 0x1000: {
        uint64_t cores = core_group < BASE_MAX_COHERENCY_GROUPS ? props->group[core_group].core_mask : 0;
        zcl_info_answer_u32(answer, uint32_t(__builtin_popcountll(cores)));
        return ZCL_STATUS_OK;
    }
    case CL_DEVICE_MAX_WORK_GROUP_SIZE - 0x1000:
        zcl_info_answer_size(answer, props->max_barrier_size);
        return ZCL_STATUS_OK;
    case CL_DEVICE_MAX_CLOCK_FREQUENCY - 0x1000:
        zcl_info_answer_u32(answer, props->gpu_freq_khz_max / 1000);
        return ZCL_STATUS_OK;
    case CL_DEVICE_MAX_MEM_ALLOC_SIZE - 0x1000:
        zcl_info_answer_u64(answer, zcl_device_max_alloc_size(props));
        return ZCL_STATUS_OK;
    case CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE - 0x1000:
        zcl_info_answer_u32(answer, uint32_t(power_of_two(props->l2_log2_line_size, 32)));
        return ZCL_STATUS_OK;
    case CL_DEVICE_GLOBAL_MEM_CACHE_SIZE - 0x1000:
        zcl_info_answer_u64(answer, power_of_two(props->l2_log2_cache_size, 64));
        return ZCL_STATUS_OK;
    case CL_DEVICE_GLOBAL_MEM_SIZE - 0x1000: {
        uint64_t size = props->gpu_available_memory_size;
        zcl_info_answer_u64(answer, size > kMaxGlobalMem ? kMaxGlobalMem : size);
        return ZCL_STATUS_OK;
    }
    case CL_DEVICE_PROFILING_TIMER_RESOLUTION - 0x1000:
        zcl_info_answer_size(answer, 1000);
        return ZCL_STATUS_OK;
    case CL_DEVICE_NAME - 0x1000:
        zcl_info_answer_string(answer, gpu_name);
        return ZCL_STATUS_OK;
    case CL_DEVICE_SVM_CAPABILITIES - 0x1000:
    case ZCL_DEVICE_INFO_SVM_CAPABILITIES_ZOV_INDEX:
        zcl_info_answer_u64(answer, svm_capabilities(props));
        return ZCL_STATUS_OK;
    default:
        return ZCL_STATUS_INVALID_VALUE;
    }
}

uint32_t zcl_device_svm_coherency(const base_gpu_props *props)
{
    switch (props->coherency_mode) {
    case 1:
        return 2;
    case 0:
        return 1;
    default:
        return 0;
    }
}

zcl_status zcl_device_ops_is_available(uint32_t *available)
{
    *available = 1;
    return ZCL_STATUS_OK;
}

void zcl_device_ops_free_block(void *block)
{
    cmem_hmem_heap_free(block);
}

zcl_status zcl_device_ops_get_info(uint32_t index, size_t size, void *value, size_t *size_ret)
{
    zcl_info_answer answer;
    if (index >= ZCL_DEVICE_INFO_ROWS)
        return ZCL_STATUS_INVALID_VALUE;
    if (kDeviceInfo[index].kind != ZCL_DEVICE_INFO_COMPUTED) {
        zcl_status status = zcl_device_info_fixed(index, &answer);
        return status ? status : zcl_info_answer_copy(&answer, size, value, size_ret);
    }
    // Computed rows read the GPU properties of the process-wide common context for the call's duration.
    cctx_context *ctx = cctx_get_default();
    if (!ctx)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    zcl_status status =
        zcl_device_info_compute(index, &ctx->base.gpu_props, _vesk_base_get_gpu_version_string(&ctx->base), 0, &answer);
    if (status == ZCL_STATUS_OK)
        status = zcl_info_answer_copy(&answer, size, value, size_ret);
    cctx_release(ctx);
    return status;
}

} // extern "C"
