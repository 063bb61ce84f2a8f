/* The kernel-driver connection of a common context: start-up and shutdown, the GPU properties read from
 * the kernel, job submission and job events, and the small commands on the device descriptor.
 *
 * Wrappers of single commands return 0 for success and 3 when the command fails. */
#ifndef BASE_CONTEXT_H
#define BASE_CONTEXT_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "base_kernel_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { BASE_OK = 0, BASE_FAILED = 3 };

enum { BASE_MAX_COHERENCY_GROUPS = 16, BASE_MAX_JOB_SLOTS = 16 };

typedef struct base_coherency_group {
    uint64_t core_mask;
    uint16_t num_cores; /* set bits of core_mask, computed after parsing */
} base_coherency_group;

/* The GPU properties, in the order of their property keys (noted per field). */
typedef struct base_gpu_props {
    uint32_t product_id;                      /* 1 */
    uint16_t version_status;                  /* 2 */
    uint16_t minor_revision;                  /* 3 */
    uint16_t major_revision;                  /* 4 */
    uint32_t gpu_freq_khz_max;                /* 6 */
    uint32_t gpu_freq_khz_min;                /* 7 */
    uint32_t log2_program_counter_size;       /* 8 */
    uint32_t texture_features[3];             /* 9 to 11 */
    uint64_t gpu_available_memory_size;       /* 12 */
    uint8_t l2_log2_line_size;                /* 13 */
    uint8_t l2_log2_cache_size;               /* 14 */
    uint8_t l2_num_slices;                    /* 15 */
    uint32_t tiler_bin_size_bytes;            /* 16 */
    uint32_t tiler_max_active_levels;         /* 17 */
    uint32_t max_threads;                     /* 18 */
    uint32_t max_workgroup_size;              /* 19 */
    uint32_t max_barrier_size;                /* 20 */
    uint16_t max_registers;                   /* 21 */
    uint8_t max_task_queue;                   /* 22 */
    uint8_t max_thread_group_split;           /* 23 */
    uint8_t impl_tech;                        /* 24 */
    uint64_t shader_present;                  /* 25 */
    uint64_t tiler_present;                   /* 26 */
    uint64_t l2_present;                      /* 27 */
    uint64_t stack_present;                   /* 28 */
    uint32_t l2_features;                     /* 29 */
    uint32_t suspend_size;                    /* 30 */
    uint32_t mem_features;                    /* 31 */
    uint32_t mmu_features;                    /* 32 */
    uint32_t as_present;                      /* 33 */
    uint32_t js_present;                      /* 34 */
    uint32_t js_features[BASE_MAX_JOB_SLOTS]; /* 35 to 50 */
    uint32_t tiler_features;                  /* 51 */
    uint32_t raw_texture_features[3];         /* 52 to 54 */
    uint32_t gpu_id;                          /* 55 */
    uint32_t thread_max_threads;              /* 56 */
    uint32_t thread_max_workgroup_size;       /* 57 */
    uint32_t thread_max_barrier_size;         /* 58 */
    uint32_t thread_features;                 /* 59 */
    uint32_t coherency_mode;                  /* 60 */
    uint32_t num_coherency_groups;            /* 61 */
    uint32_t num_core_groups;                 /* 62 */
    uint32_t coherency;                       /* 63 */
    base_coherency_group group[BASE_MAX_COHERENCY_GROUPS]; /* 64 to 79: core masks */
} base_gpu_props;

/* The kernel-driver connection, embedded in the common context. */
typedef struct base_context {
    struct {
        uint32_t page_count; /* 0 while not mapped */
        void *address;
    } reg_trace;
    int32_t mem_dump_words[7];          /* -2, then six -1, at start-up */
    pthread_mutex_t mem_dump_lock;
    int uk_fd;                          /* the device connection; -1 while closed */
    int terminating;                    /* set by base_jd_event_term */
    int hwcnt_enabled;
    int events_read;                    /* set on every non-blocking event read */
    uint32_t flags;                     /* bit 31: job dumping disabled */
    base_gpu_props gpu_props;
    void *tracking_handle;              /* one page of the descriptor, mapped without access */
    uint32_t *profiling_controls_override; /* BASE_PROFILING_CONTROL_COUNT words, NULL until overridden */
} base_context;

#define BASE_CONTEXT_FLAG_JOB_DUMP_DISABLED 0x80000000u

/* ---- Start-up and shutdown ---------------------------------------------------------------------- */

/* Opens the first compatible device and reads the GPU; 1 on success, 0 on failure (after reporting it on
 * the error channel). Nothing stays open on failure. */
int base_context_init(base_context *ctx, uint32_t flags);
void base_context_term(base_context *ctx);

/* Opens device `device_index` with the user version 10.6; 0 or 3. */
int base_uk_ctx_init_ex(base_context *ctx, uint32_t flags, int device_index);
void base_uk_ctx_term(base_context *ctx);

/* Reads and parses the GPU properties into ctx->gpu_props; 0 or 3. */
int basep_alloc_gpu_props(base_context *ctx);

/* Parses a property buffer of `size` bytes into *props (keys not in the table are skipped by their width;
 * an entry cut off by the end of the buffer ends the parse) and computes the core counts. */
void basep_parse_gpu_props(base_gpu_props *props, const void *buffer, size_t size);

const base_gpu_props *_vesk_base_get_gpu_props(base_context *ctx);

/* The GPU's display name for its product id (and, for 0x620, its core count). */
const char *_vesk_base_get_gpu_version_string(base_context *ctx);
const char *basep_gpu_name(const base_gpu_props *props);

/* Driver version text "U:" release " " followed by the kernel's text. With a NULL buffer only the total
 * length goes to *length; else *length is the buffer's size on entry and the text's length on return. */
enum { BASE_DDK_VERSION_PREFIX_LENGTH = 14 };
int base_get_ddk_version_string(base_context *ctx, char *buffer, size_t *length);

/* ---- Jobs --------------------------------------------------------------------------------------- */

int base_jd_submit(base_context *ctx, const base_jd_atom *atoms, uint32_t count);
/* Submits or ends the process. */
void base_jd_submit_nofail(base_context *ctx, const base_jd_atom *atoms, uint32_t count);

/* Waits for events without limit, then reads them; returns the number of events (0 when woken without
 * input). A failed poll ends the process. */
uint32_t base_jd_event_wait_v2(base_context *ctx, base_jd_event *events, uint32_t capacity);
/* Reads the waiting events; a failed read gives one driver-terminated event. */
uint32_t base_jd_event_wait_v2_nonblock(base_context *ctx, base_jd_event *events, uint32_t capacity);
/* Asks the kernel for a driver-terminated event, which lets the event reader finish. */
void base_jd_event_term(base_context *ctx);

int base_jd_soft_event_set(base_context *ctx, uint64_t event_gpu_address);
int base_jd_soft_event_reset(base_context *ctx, uint64_t event_gpu_address);

/* ---- Small commands ----------------------------------------------------------------------------- */

int base_get_context_id(base_context *ctx, uint32_t *id);
int base_query_disjoint_timer(base_context *ctx, uint32_t *value);
int base_mem_jit_init(base_context *ctx, uint64_t size);
int base_mem_profile_add(base_context *ctx, const char *text, uint32_t length);
int base_get_profiling_controls(base_context *ctx, uint32_t controls[BASE_PROFILING_CONTROL_COUNT]);
int base_override_profiling_controls(base_context *ctx, const uint32_t controls[BASE_PROFILING_CONTROL_COUNT]);

int base_context_reg_trace_enable(base_context *ctx, uint32_t page_count, void **address);
void base_context_reg_trace_disable(base_context *ctx);

int base_context_hwcnt_enable(base_context *ctx, uint64_t dump_buffer, const uint32_t masks[4]);
int base_context_hwcnt_disable(base_context *ctx);
int base_context_hwcnt_dump(base_context *ctx);
int base_context_hwcnt_clear(base_context *ctx);
int base_context_hwcnt_reader_setup(base_context *ctx, uint32_t buffer_count, const uint32_t masks[4], int *reader_fd);

/* The kernel's timeline stream. acquire: 0 with the stream's descriptor; 0 with -1 when another client holds
 * the stream; 3 on any other failure. release closes the descriptor. */
int base_tlstream_acquire(base_context *ctx, int *descriptor, uint32_t flags);
int base_tlstream_flush(base_context *ctx);
void base_tlstream_release(int descriptor);

/* Maps `length` bytes of the MMU snapshot read-only; NULL when the mapping fails. */
void *base_context_mmu_snapshot_take(base_context *ctx, size_t length);
void base_context_mmu_snapshot_release(base_context *ctx, void *snapshot, size_t length);

void basep_dump_job_gpu_set_enabled_state(base_context *ctx, int enabled);

int base_context_get_uk_fd(const base_context *ctx);

/* ---- Calls on the device descriptor ------------------------------------------------------------- */

/* ioctl on the connection's descriptor through the kernel-driver seam; the ioctl's own result. Every
 * module that issues a command of the kernel interface goes through here. */
int basep_ioctl(const base_context *ctx, unsigned long request, void *record);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CONTEXT_H */
