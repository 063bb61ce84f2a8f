/* The kernel driver's device interface: ioctl commands of type 0x80 with their records, the 48-byte job
 * atom, the 24-byte job event and the mapping offsets of the device descriptor.
 *
 * Every record here is exchanged with the kernel: fixed-width fields, little-endian, natural alignment,
 * sizes and offsets checked below. Addresses and sizes carried as u64 hold the user address in full. */
#ifndef BASE_KERNEL_ABI_H
#define BASE_KERNEL_ABI_H

#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BASE_DEVICE_PATH_PREFIX "/dev/vesk"
#define BASE_IOCTL_TYPE 0x80

/* The user side's interface version, sent with the handshake. */
enum { BASE_UK_VERSION_MAJOR = 10, BASE_UK_VERSION_MINOR = 6 };

/* ---- Records of the commands, by command number ------------------------------------------------ */

/* 0: version handshake. In: the user version; out: the kernel version. */
typedef struct base_ioctl_version {
    uint16_t major;
    uint16_t minor;
} base_ioctl_version;

/* 1: set context flags. */
typedef struct base_ioctl_context_flags {
    uint32_t flags;
} base_ioctl_context_flags;

/* 2: submit atoms. */
typedef struct base_ioctl_atom_submit {
    uint64_t atoms;   /* address of the first base_jd_atom */
    uint32_t count;
    uint32_t stride;  /* sizeof(base_jd_atom) */
} base_ioctl_atom_submit;

/* 3: read GPU properties. Address and size 0 ask for the size; the result is the byte count. */
typedef struct base_ioctl_gpu_props {
    uint64_t buffer;
    uint32_t size;
    uint32_t flags;  /* 0 */
} base_ioctl_gpu_props;

/* 5: allocate GPU memory. */
typedef union base_ioctl_mem_alloc {
    struct {
        uint64_t va_pages;
        uint64_t commit_pages;
        uint64_t extent;
        uint64_t flags;
    } in;
    struct {
        uint64_t flags;
        uint64_t gpu_va;
    } out;
} base_ioctl_mem_alloc;

/* 6: query a region. */
enum { BASE_MEM_QUERY_COMMIT_SIZE = 1, BASE_MEM_QUERY_VA_SIZE = 2, BASE_MEM_QUERY_FLAGS = 3 };
typedef union base_ioctl_mem_query {
    struct {
        uint64_t gpu_addr;
        uint64_t query;
    } in;
    struct {
        uint64_t value;
    } out;
} base_ioctl_mem_query;

/* 7: free GPU memory. */
typedef struct base_ioctl_mem_free {
    uint64_t gpu_addr;
} base_ioctl_mem_free;

/* 8: set up a hardware-counter reader; the result is the reader's descriptor. */
typedef struct base_ioctl_hwcnt_reader_setup {
    uint32_t buffer_count;
    uint32_t masks[4];  /* counter-block enable masks */
} base_ioctl_hwcnt_reader_setup;

/* 9: enable hardware counters (a dump buffer of 0 disables them). */
typedef struct base_ioctl_hwcnt_enable {
    uint64_t dump_buffer;
    uint32_t masks[4];
} base_ioctl_hwcnt_enable;

/* 12: the disjoint counter. */
typedef struct base_ioctl_disjoint_counter {
    uint32_t counter;
} base_ioctl_disjoint_counter;

/* 13: the kernel's version text; the result is the text's length. */
typedef struct base_ioctl_version_text {
    uint64_t buffer;
    uint32_t size;
    uint32_t padding;
} base_ioctl_version_text;

/* 14: initialise just-in-time memory. */
typedef struct base_ioctl_jit_init {
    uint64_t size;
} base_ioctl_jit_init;

/* 15: synchronise memory. */
enum { BASE_SYNC_TO_GPU = 1, BASE_SYNC_TO_CPU = 2 };
typedef struct base_ioctl_mem_sync {
    uint64_t gpu_addr;  /* page aligned */
    uint64_t cpu_addr;
    uint64_t size;
    uint8_t direction;
    uint8_t padding[7];
} base_ioctl_mem_sync;

/* 16: find a CPU offset. */
typedef union base_ioctl_find_cpu_offset {
    struct {
        uint64_t gpu_addr;  /* page aligned */
        uint64_t cpu_addr;
        uint64_t size;
    } in;
    struct {
        uint64_t offset;
    } out;
} base_ioctl_find_cpu_offset;

/* 17: the context id. */
typedef struct base_ioctl_context_id {
    uint32_t id;
} base_ioctl_context_id;

/* 18: acquire the timeline stream; the result is the stream's descriptor. */
typedef struct base_ioctl_timeline_acquire {
    uint32_t flags;
} base_ioctl_timeline_acquire;

/* 20: commit pages. */
typedef struct base_ioctl_mem_commit {
    uint64_t gpu_addr;
    uint64_t pages;
} base_ioctl_mem_commit;

/* 21: alias memory. */
typedef union base_ioctl_mem_alias {
    struct {
        uint64_t flags;
        uint64_t stride;
        uint64_t count;
        uint64_t alias_list;
    } in;
    struct {
        uint64_t flags;
        uint64_t gpu_va;
        uint64_t va_pages;
    } out;
} base_ioctl_mem_alias;

/* One entry of the alias list of command 21: `length` pages of the region from `offset` pages. */
typedef struct base_mem_aliasing_info {
    uint64_t handle;  /* the region's kernel handle, or BASE_MEM_ALIAS_EMPTY_HANDLE for no memory */
    uint64_t offset;  /* pages */
    uint64_t length;  /* pages */
} base_mem_aliasing_info;
#define BASE_MEM_ALIAS_EMPTY_HANDLE 0x4000u

/* 22: import memory. */
typedef union base_ioctl_mem_import {
    struct {
        uint64_t flags;
        uint64_t handle;  /* address of the external handle */
        uint32_t type;
        uint32_t padding;
    } in;
    struct {
        uint64_t flags;
        uint64_t gpu_va;
        uint64_t va_pages;
    } out;
} base_ioctl_mem_import;

/* Handle types of command 22 and what the handle address points at. */
enum { BASE_MEM_IMPORT_TYPE_DESCRIPTOR = 2, BASE_MEM_IMPORT_TYPE_HOST_MEMORY = 3 };
/* Type 2 points at an int descriptor (a dma_buf); type 3 at this record. */
typedef struct base_mem_import_host_memory {
    uint64_t address;
    uint64_t size;
} base_mem_import_host_memory;

/* 23: set region flags. */
typedef struct base_ioctl_mem_set_flags {
    uint64_t gpu_va;
    uint64_t flags;
    uint64_t mask;
} base_ioctl_mem_set_flags;

/* 24: create a stream; the result is the stream's descriptor. */
typedef struct base_ioctl_stream_create {
    char name[32];  /* NUL-padded */
} base_ioctl_stream_create;

/* 25: validate a fence. */
typedef struct base_ioctl_fence_validate {
    int32_t fd;
} base_ioctl_fence_validate;

/* 26: read profiling controls. */
enum { BASE_PROFILING_CONTROL_COUNT = 5 };
typedef struct base_ioctl_profiling_controls {
    uint64_t buffer;
    uint32_t count;
    uint32_t padding;
} base_ioctl_profiling_controls;

/* 27: add a memory profile. */
typedef struct base_ioctl_mem_profile_add {
    uint64_t text;
    uint32_t length;
    uint32_t padding;
} base_ioctl_mem_profile_add;

/* 28: set or reset a soft event. */
typedef struct base_ioctl_soft_event {
    uint64_t event;
    uint32_t new_state;  /* 1 set, 0 reset */
    uint32_t padding;
} base_ioctl_soft_event;

/* ---- Request codes ------------------------------------------------------------------------------ */

#define BASE_IOCTL_(dir, nr, size) _IOC(dir, BASE_IOCTL_TYPE, nr, size)
#define BASE_IOCTL_VERSION              BASE_IOCTL_(_IOC_READ | _IOC_WRITE, 0, 4)
#define BASE_IOCTL_CONTEXT_FLAGS        BASE_IOCTL_(_IOC_WRITE, 1, 4)
#define BASE_IOCTL_ATOM_SUBMIT          BASE_IOCTL_(_IOC_WRITE, 2, 16)
#define BASE_IOCTL_GPU_PROPS            BASE_IOCTL_(_IOC_WRITE, 3, 16)
#define BASE_IOCTL_POST_TERM            BASE_IOCTL_(_IOC_NONE, 4, 0)
#define BASE_IOCTL_MEM_ALLOC            BASE_IOCTL_(_IOC_READ | _IOC_WRITE, 5, 32)
#define BASE_IOCTL_MEM_QUERY            BASE_IOCTL_(_IOC_READ | _IOC_WRITE, 6, 16)
#define BASE_IOCTL_MEM_FREE             BASE_IOCTL_(_IOC_WRITE, 7, 8)
#define BASE_IOCTL_HWCNT_READER_SETUP   BASE_IOCTL_(_IOC_WRITE, 8, 20)
#define BASE_IOCTL_HWCNT_ENABLE         BASE_IOCTL_(_IOC_WRITE, 9, 24)
#define BASE_IOCTL_HWCNT_DUMP           BASE_IOCTL_(_IOC_NONE, 10, 0)
#define BASE_IOCTL_HWCNT_CLEAR          BASE_IOCTL_(_IOC_NONE, 11, 0)
#define BASE_IOCTL_DISJOINT_COUNTER     BASE_IOCTL_(_IOC_READ, 12, 4)
#define BASE_IOCTL_VERSION_TEXT         BASE_IOCTL_(_IOC_WRITE, 13, 16)
#define BASE_IOCTL_JIT_INIT             BASE_IOCTL_(_IOC_WRITE, 14, 8)
#define BASE_IOCTL_MEM_SYNC             BASE_IOCTL_(_IOC_WRITE, 15, 32)
#define BASE_IOCTL_FIND_CPU_OFFSET      BASE_IOCTL_(_IOC_READ | _IOC_WRITE, 16, 24)
#define BASE_IOCTL_CONTEXT_ID           BASE_IOCTL_(_IOC_READ, 17, 4)
#define BASE_IOCTL_TIMELINE_ACQUIRE     BASE_IOCTL_(_IOC_WRITE, 18, 4)
#define BASE_IOCTL_TIMELINE_FLUSH       BASE_IOCTL_(_IOC_NONE, 19, 0)
#define BASE_IOCTL_MEM_COMMIT           BASE_IOCTL_(_IOC_WRITE, 20, 16)
#define BASE_IOCTL_MEM_ALIAS            BASE_IOCTL_(_IOC_READ | _IOC_WRITE, 21, 32)
#define BASE_IOCTL_MEM_IMPORT           BASE_IOCTL_(_IOC_READ | _IOC_WRITE, 22, 24)
#define BASE_IOCTL_MEM_SET_FLAGS        BASE_IOCTL_(_IOC_WRITE, 23, 24)
#define BASE_IOCTL_STREAM_CREATE        BASE_IOCTL_(_IOC_WRITE, 24, 32)
#define BASE_IOCTL_FENCE_VALIDATE       BASE_IOCTL_(_IOC_WRITE, 25, 4)
#define BASE_IOCTL_PROFILING_CONTROLS   BASE_IOCTL_(_IOC_WRITE, 26, 16)
#define BASE_IOCTL_MEM_PROFILE_ADD      BASE_IOCTL_(_IOC_WRITE, 27, 16)
#define BASE_IOCTL_SOFT_EVENT           BASE_IOCTL_(_IOC_WRITE, 28, 16)
enum { BASE_IOCTL_COMMAND_COUNT = 29 };

/* ---- Job atoms and events ----------------------------------------------------------------------- */

/* Core requirement bits the user side sets and tests. */
enum {
    BASE_JD_REQ_JOB_KINDS = 0x1f,
    BASE_JD_REQ_EVENT_COALESCE = 0x20,
    BASE_JD_REQ_EXTERNAL_RESOURCES = 0x100,
    BASE_JD_REQ_SOFT_JOB = 0x200,
    BASE_JD_REQ_COMPUTE_ONLY = 0x400,
};

/* Pre-dependency types. */
enum { BASE_JD_DEP_TYPE_DATA = 1, BASE_JD_DEP_TYPE_ORDER = 2 };

typedef struct base_jd_dependency {
    uint8_t atom_number;  /* 0: none */
    uint8_t type;
} base_jd_dependency;

/* The unit of job submission. */
typedef struct base_jd_atom {
    uint64_t jc;               /* GPU address of the job chain; 0 for atoms without a hardware job */
    uint32_t udata[2];         /* 0: the submitting executor, 1: the command (0 for none) */
    uint64_t udata_high;       /* user data words 2 and 3 */
    uint64_t ext_res_list;     /* address of the external-resource list (with BASE_JD_REQ_EXTERNAL_RESOURCES) */
    uint16_t nr_ext_res;
    uint16_t reserved0;
    base_jd_dependency pre_dep[2];
    uint8_t atom_number;       /* 1 to 255 */
    uint8_t priority;
    uint8_t device_nr;         /* core group */
    uint8_t reserved1;
    uint32_t core_req;
} base_jd_atom;

/* Event codes: bits 0x1800 clear report an atom's completion (1 is success); bit 0x1000 or 0x800 set
 * marks a special event. */
enum {
    BASE_JD_EVENT_DONE = 1,
    BASE_JD_EVENT_SPECIAL_BITS = 0x1800,
    BASE_JD_EVENT_DRIVER_TERMINATED = 0x7000,
};

/* One completion, read from the device descriptor. */
typedef struct base_jd_event {
    uint32_t event_code;
    uint8_t atom_number;
    uint8_t padding[3];
    uint32_t udata[2];    /* as submitted */
    uint64_t udata_high;  /* as submitted */
} base_jd_event;

/* ---- Mappings of the device descriptor ---------------------------------------------------------- */

#define BASE_PAGE_SIZE 4096u
#define BASE_MMAP_MMU_SNAPSHOT_OFFSET 0x1000
#define BASE_MMAP_REG_TRACE_OFFSET 0x2000
#define BASE_MMAP_TRACKING_HANDLE_OFFSET 0x3000

#ifdef __cplusplus
}
#endif

/* ---- Layout checks ------------------------------------------------------------------------------ */

/* ---- Counter-reader descriptor (ioctl type 0xbe) ---------------------------------------------------- */

#define BASE_HWCNT_READER_TYPE 0xbe

/* A filled sample buffer: when it was taken, why (0 periodic, 1 on request), and where it lies in the ring. */
typedef struct base_hwcnt_reader_metadata {
    uint64_t timestamp;
    uint32_t event_id;
    uint32_t buffer_idx;
} base_hwcnt_reader_metadata;

#define BASE_HWCNT_READER_GET_HWVER       _IOC(_IOC_READ, BASE_HWCNT_READER_TYPE, 0x00, 4)
#define BASE_HWCNT_READER_GET_BUFFER_SIZE _IOC(_IOC_READ, BASE_HWCNT_READER_TYPE, 0x01, 4)
#define BASE_HWCNT_READER_DUMP            _IOC(_IOC_WRITE, BASE_HWCNT_READER_TYPE, 0x10, 4)
#define BASE_HWCNT_READER_GET_BUFFER      _IOC(_IOC_READ, BASE_HWCNT_READER_TYPE, 0x20, 16)
#define BASE_HWCNT_READER_PUT_BUFFER      _IOC(_IOC_WRITE, BASE_HWCNT_READER_TYPE, 0x21, 16)
#define BASE_HWCNT_READER_SET_INTERVAL    _IOC(_IOC_WRITE, BASE_HWCNT_READER_TYPE, 0x30, 4)
#define BASE_HWCNT_READER_GET_API_VERSION _IOC(_IOC_WRITE, BASE_HWCNT_READER_TYPE, 0xff, 4)

#define BASE_ABI_CHECK_SIZE(type, bytes) static_assert(sizeof(type) == (bytes), #type " has the wrong size")
#define BASE_ABI_CHECK_AT(type, field, at) static_assert(offsetof(type, field) == (at), #type "." #field " is misplaced")

BASE_ABI_CHECK_SIZE(base_ioctl_version, 4);
BASE_ABI_CHECK_AT(base_ioctl_version, minor, 2);
BASE_ABI_CHECK_SIZE(base_ioctl_context_flags, 4);
BASE_ABI_CHECK_SIZE(base_ioctl_atom_submit, 16);
BASE_ABI_CHECK_AT(base_ioctl_atom_submit, count, 8);
BASE_ABI_CHECK_AT(base_ioctl_atom_submit, stride, 12);
BASE_ABI_CHECK_SIZE(base_ioctl_gpu_props, 16);
BASE_ABI_CHECK_AT(base_ioctl_gpu_props, size, 8);
BASE_ABI_CHECK_SIZE(base_ioctl_mem_alloc, 32);
BASE_ABI_CHECK_AT(base_ioctl_mem_alloc, in.flags, 24);
BASE_ABI_CHECK_AT(base_ioctl_mem_alloc, out.gpu_va, 8);
BASE_ABI_CHECK_SIZE(base_ioctl_mem_query, 16);
BASE_ABI_CHECK_AT(base_ioctl_mem_query, in.query, 8);
BASE_ABI_CHECK_SIZE(base_ioctl_mem_free, 8);
BASE_ABI_CHECK_SIZE(base_ioctl_hwcnt_reader_setup, 20);
BASE_ABI_CHECK_AT(base_ioctl_hwcnt_reader_setup, masks, 4);
BASE_ABI_CHECK_SIZE(base_ioctl_hwcnt_enable, 24);
BASE_ABI_CHECK_AT(base_ioctl_hwcnt_enable, masks, 8);
BASE_ABI_CHECK_SIZE(base_ioctl_disjoint_counter, 4);
BASE_ABI_CHECK_SIZE(base_ioctl_version_text, 16);
BASE_ABI_CHECK_AT(base_ioctl_version_text, size, 8);
BASE_ABI_CHECK_SIZE(base_ioctl_jit_init, 8);
BASE_ABI_CHECK_SIZE(base_ioctl_mem_sync, 32);
BASE_ABI_CHECK_AT(base_ioctl_mem_sync, size, 16);
BASE_ABI_CHECK_AT(base_ioctl_mem_sync, direction, 24);
BASE_ABI_CHECK_SIZE(base_ioctl_find_cpu_offset, 24);
BASE_ABI_CHECK_AT(base_ioctl_find_cpu_offset, in.size, 16);
BASE_ABI_CHECK_SIZE(base_ioctl_context_id, 4);
BASE_ABI_CHECK_SIZE(base_ioctl_timeline_acquire, 4);
BASE_ABI_CHECK_SIZE(base_ioctl_mem_commit, 16);
BASE_ABI_CHECK_SIZE(base_ioctl_mem_alias, 32);
BASE_ABI_CHECK_AT(base_ioctl_mem_alias, in.alias_list, 24);
BASE_ABI_CHECK_AT(base_ioctl_mem_alias, out.va_pages, 16);
BASE_ABI_CHECK_SIZE(base_ioctl_mem_import, 24);
BASE_ABI_CHECK_AT(base_ioctl_mem_import, in.type, 16);
BASE_ABI_CHECK_AT(base_ioctl_mem_import, out.va_pages, 16);
BASE_ABI_CHECK_SIZE(base_mem_aliasing_info, 24);
BASE_ABI_CHECK_AT(base_mem_aliasing_info, offset, 8);
BASE_ABI_CHECK_AT(base_mem_aliasing_info, length, 16);
BASE_ABI_CHECK_SIZE(base_mem_import_host_memory, 16);
BASE_ABI_CHECK_AT(base_mem_import_host_memory, size, 8);
BASE_ABI_CHECK_SIZE(base_ioctl_mem_set_flags, 24);
BASE_ABI_CHECK_AT(base_ioctl_mem_set_flags, mask, 16);
BASE_ABI_CHECK_SIZE(base_ioctl_stream_create, 32);
BASE_ABI_CHECK_SIZE(base_ioctl_fence_validate, 4);
BASE_ABI_CHECK_SIZE(base_ioctl_profiling_controls, 16);
BASE_ABI_CHECK_AT(base_ioctl_profiling_controls, count, 8);
BASE_ABI_CHECK_SIZE(base_ioctl_mem_profile_add, 16);
BASE_ABI_CHECK_AT(base_ioctl_mem_profile_add, length, 8);
BASE_ABI_CHECK_SIZE(base_ioctl_soft_event, 16);
BASE_ABI_CHECK_AT(base_ioctl_soft_event, new_state, 8);

BASE_ABI_CHECK_SIZE(base_jd_atom, 48);
BASE_ABI_CHECK_AT(base_jd_atom, udata, 8);
BASE_ABI_CHECK_AT(base_jd_atom, udata_high, 16);
BASE_ABI_CHECK_AT(base_jd_atom, ext_res_list, 24);
BASE_ABI_CHECK_AT(base_jd_atom, nr_ext_res, 32);
BASE_ABI_CHECK_AT(base_jd_atom, pre_dep, 36);
BASE_ABI_CHECK_AT(base_jd_atom, atom_number, 40);
BASE_ABI_CHECK_AT(base_jd_atom, priority, 41);
BASE_ABI_CHECK_AT(base_jd_atom, device_nr, 42);
BASE_ABI_CHECK_AT(base_jd_atom, core_req, 44);
BASE_ABI_CHECK_SIZE(base_jd_event, 24);
BASE_ABI_CHECK_AT(base_jd_event, atom_number, 4);
BASE_ABI_CHECK_AT(base_jd_event, udata, 8);
BASE_ABI_CHECK_AT(base_jd_event, udata_high, 16);

/* Each request code carries the size of its record. */
#define BASE_ABI_CHECK_REQUEST(request, type) static_assert(_IOC_SIZE(request) == sizeof(type), #request " size")
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_VERSION, base_ioctl_version);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_CONTEXT_FLAGS, base_ioctl_context_flags);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_ATOM_SUBMIT, base_ioctl_atom_submit);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_GPU_PROPS, base_ioctl_gpu_props);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_MEM_ALLOC, base_ioctl_mem_alloc);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_MEM_QUERY, base_ioctl_mem_query);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_MEM_FREE, base_ioctl_mem_free);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_HWCNT_READER_SETUP, base_ioctl_hwcnt_reader_setup);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_HWCNT_ENABLE, base_ioctl_hwcnt_enable);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_DISJOINT_COUNTER, base_ioctl_disjoint_counter);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_VERSION_TEXT, base_ioctl_version_text);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_JIT_INIT, base_ioctl_jit_init);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_MEM_SYNC, base_ioctl_mem_sync);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_FIND_CPU_OFFSET, base_ioctl_find_cpu_offset);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_CONTEXT_ID, base_ioctl_context_id);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_TIMELINE_ACQUIRE, base_ioctl_timeline_acquire);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_MEM_COMMIT, base_ioctl_mem_commit);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_MEM_ALIAS, base_ioctl_mem_alias);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_MEM_IMPORT, base_ioctl_mem_import);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_MEM_SET_FLAGS, base_ioctl_mem_set_flags);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_STREAM_CREATE, base_ioctl_stream_create);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_FENCE_VALIDATE, base_ioctl_fence_validate);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_PROFILING_CONTROLS, base_ioctl_profiling_controls);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_MEM_PROFILE_ADD, base_ioctl_mem_profile_add);
BASE_ABI_CHECK_REQUEST(BASE_IOCTL_SOFT_EVENT, base_ioctl_soft_event);

BASE_ABI_CHECK_SIZE(base_hwcnt_reader_metadata, 16);
BASE_ABI_CHECK_AT(base_hwcnt_reader_metadata, event_id, 8);
BASE_ABI_CHECK_AT(base_hwcnt_reader_metadata, buffer_idx, 12);
BASE_ABI_CHECK_REQUEST(BASE_HWCNT_READER_GET_BUFFER, base_hwcnt_reader_metadata);
BASE_ABI_CHECK_REQUEST(BASE_HWCNT_READER_PUT_BUFFER, base_hwcnt_reader_metadata);

#endif /* BASE_KERNEL_ABI_H */
