// Start-up and shutdown of the kernel-driver connection.
//
// Start-up runs six stages against device 0 quietly; a failed compatibility check moves on to the next
// device. When any other stage fails, a second, reporting pass runs the stages again from device 0 and
// names the stage that fails. Each pass undoes what it did, in reverse, before it moves on or gives up, so
// a failed start-up leaves nothing open.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

#include "base_context.h"
#include "cdbg_print.h"
#include "osu_sync.h"
#include "plat_kdrv.h"
#include "uku_device.h"

namespace {

enum basep_stage_id {
  BASEP_STAGE_OPEN,
  BASEP_STAGE_TRACKING_HANDLE,
  BASEP_STAGE_CONTEXT_FLAGS,
  BASEP_STAGE_GPU_PROPS,
  BASEP_STAGE_DDK_COMPATIBILITY,
  BASEP_STAGE_MEM_DUMP_LOCK,
  BASEP_STAGE_COUNT,
};

// Stage names for messages, with the two the start-up table no longer uses.
const char *const basep_stage_names[] = {
    "opening of kernel driver",
    "memory mapping of tracking handle",
    "initializing of kernel context flags",
    "allocation of GPU properties",
    "DDK compatibility check",
    "initializing of memory dump lock",
    "initializing of job dispatch context",
    "initializing of profiling",
};

struct basep_attempt {
  base_context *ctx;
  uint32_t flags;
  int device_index;
  int report;
};

bool basep_stage_open(const basep_attempt &a) {
  return base_uk_ctx_init_ex(a.ctx, a.flags, a.device_index) == BASE_OK;
}
void basep_stage_open_undo(const basep_attempt &a) { base_uk_ctx_term(a.ctx); }

bool basep_stage_tracking_handle(const basep_attempt &a) {
  void *page = plat_kdrv_mmap(nullptr, BASE_PAGE_SIZE, PROT_NONE, MAP_SHARED, a.ctx->uk_fd,
                              BASE_MMAP_TRACKING_HANDLE_OFFSET);
  if (page == MAP_FAILED)
    return false;
  a.ctx->tracking_handle = page;
  return true;
}
void basep_stage_tracking_handle_undo(const basep_attempt &a) {
  plat_kdrv_munmap(a.ctx->tracking_handle, BASE_PAGE_SIZE);
  a.ctx->tracking_handle = nullptr;
}

bool basep_stage_context_flags(const basep_attempt &a) {
  base_ioctl_context_flags record = {a.flags & 2u};
  return basep_ioctl(a.ctx, BASE_IOCTL_CONTEXT_FLAGS, &record) == 0;
}

bool basep_stage_gpu_props(const basep_attempt &a) { return basep_alloc_gpu_props(a.ctx) == BASE_OK; }

bool basep_stage_ddk_compatibility(const basep_attempt &a) {
  return uku_ddk_compatible(&a.ctx->gpu_props, a.report, a.device_index, BASEP_STAGE_DDK_COMPATIBILITY + 1) != 0;
}

bool basep_stage_mem_dump_lock(const basep_attempt &a) {
  a.ctx->mem_dump_words[0] = -2;
  for (int i = 1; i < 7; ++i)
    a.ctx->mem_dump_words[i] = -1;
  return osup_d_mutex_init(&a.ctx->mem_dump_lock) == 0;
}
void basep_stage_mem_dump_lock_undo(const basep_attempt &a) { osup_d_mutex_term(&a.ctx->mem_dump_lock); }

struct basep_stage {
  bool (*start)(const basep_attempt &);
  void (*undo)(const basep_attempt &); // NULL: nothing to undo
};

const basep_stage basep_stages[BASEP_STAGE_COUNT] = {
    {basep_stage_open, basep_stage_open_undo},
    {basep_stage_tracking_handle, basep_stage_tracking_handle_undo},
    {basep_stage_context_flags, nullptr},
    {basep_stage_gpu_props, nullptr},
    {basep_stage_ddk_compatibility, nullptr},
    {basep_stage_mem_dump_lock, basep_stage_mem_dump_lock_undo},
};

void basep_undo_stages(const basep_attempt &a, int done) {
  for (int i = done - 1; i >= 0; --i)
    if (basep_stages[i].undo)
      basep_stages[i].undo(a);
}

void basep_reset_attempt_state(base_context *ctx, uint32_t flags) {
  ctx->flags = flags;
  ctx->profiling_controls_override = nullptr;
  ctx->terminating = 0;
  ctx->hwcnt_enabled = 0;
  ctx->events_read = 0;
  ctx->uk_fd = -1;
  ctx->tracking_handle = nullptr;
  ctx->reg_trace.page_count = 0;
  ctx->reg_trace.address = nullptr;
}

// Runs every stage on one device; on a failure undoes the stages done and returns the failed stage, else
// BASEP_STAGE_COUNT.
int basep_run_stages(const basep_attempt &a) {
  basep_reset_attempt_state(a.ctx, a.flags);
  for (int i = 0; i < BASEP_STAGE_COUNT; ++i) {
    if (!basep_stages[i].start(a)) {
      basep_undo_stages(a, i);
      return i;
    }
  }
  return BASEP_STAGE_COUNT;
}

}  // namespace

extern "C" int base_uk_ctx_init_ex(base_context *ctx, uint32_t flags, int device_index) {
  base_ioctl_version version = {BASE_UK_VERSION_MAJOR, BASE_UK_VERSION_MINOR};
  return uku_open(nullptr, device_index, &version, &ctx->uk_fd) == UKU_OPEN_OK ? BASE_OK : BASE_FAILED;
}

extern "C" void base_uk_ctx_term(base_context *ctx) { uku_close(&ctx->uk_fd); }

extern "C" int base_context_init(base_context *ctx, uint32_t flags) {
  basep_attempt a = {ctx, flags, 0, 0};

  // Quiet pass.
  for (;;) {
    int failed = basep_run_stages(a);
    if (failed == BASEP_STAGE_COUNT)
      return 1;
    if (failed != BASEP_STAGE_DDK_COMPATIBILITY)
      break;
    ++a.device_index;
  }

  // Reporting pass: the same stages again, naming the one that fails.
  a.device_index = 0;
  a.report = 1;
  for (;;) {
    int failed = basep_run_stages(a);
    if (failed == BASEP_STAGE_COUNT) {
      // The quiet pass failed where this one did not: still a failure, and nothing may stay open.
      basep_undo_stages(a, BASEP_STAGE_COUNT);
      basep_reset_attempt_state(ctx, flags);
      return 0;
    }
    if (failed != BASEP_STAGE_OPEN || a.device_index == 0)
      cdbg_print_to_error_channel("Failed creating base context during %s.", basep_stage_names[failed]);
    if (failed == BASEP_STAGE_OPEN && a.device_index == 0)
      cdbg_print_to_error_channel("Kernel module may not have been loaded");
    if (failed != BASEP_STAGE_DDK_COMPATIBILITY)
      return 0;
    ++a.device_index;
  }
}

extern "C" void base_context_term(base_context *ctx) {
  if (ctx->hwcnt_enabled)
    base_context_hwcnt_disable(ctx);
  base_context_reg_trace_disable(ctx);
  osup_d_mutex_term(&ctx->mem_dump_lock);
  if (ctx->tracking_handle != nullptr) {
    plat_kdrv_munmap(ctx->tracking_handle, BASE_PAGE_SIZE);
    ctx->tracking_handle = nullptr;
  }
  base_uk_ctx_term(ctx);
  free(ctx->profiling_controls_override);
  ctx->profiling_controls_override = nullptr;
}

extern "C" int basep_ioctl(const base_context *ctx, unsigned long request, void *record) {
  return plat_kdrv_ioctl(ctx->uk_fd, request, record);
}

extern "C" int base_context_get_uk_fd(const base_context *ctx) { return uku_get_fd(&ctx->uk_fd); }
