// The small commands of the kernel-driver connection: ids, counters, profiling controls, the driver
// version text, and the register-trace and MMU-snapshot mappings.
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

#include <errno.h>

#include "base_context.h"
#include "plat_kdrv.h"

namespace {

// "U:", the release name and a blank: always BASE_DDK_VERSION_PREFIX_LENGTH characters.
constexpr char basep_ddk_version_prefix[] = "U:sarvoth-1.0 ";
// sizeof counts the terminating NUL, so one is taken off: the 14 visible characters, blank
// included, are what gets copied in front of the kernel's text.
static_assert(sizeof(basep_ddk_version_prefix) - 1 == BASE_DDK_VERSION_PREFIX_LENGTH, "prefix length");

// Folds a command's result into a status, where anything but 0 counts as failure. Commands whose
// result carries a value, such as a descriptor or a text length, must call basep_ioctl directly
// instead.
int basep_command(base_context *ctx, unsigned long request, void *record) {
  return basep_ioctl(ctx, request, record) == 0 ? BASE_OK : BASE_FAILED;
}

}  // namespace

// *id is written whatever the outcome, from a record that starts at 0, so only the returned status
// tells whether the id is valid.
extern "C" int base_get_context_id(base_context *ctx, uint32_t *id) {
  base_ioctl_context_id record = {0};
  int status = basep_command(ctx, BASE_IOCTL_CONTEXT_ID, &record);
  *id = record.id;
  return status;
}

// Unlike base_get_context_id, this leaves *value untouched when the command fails.
extern "C" int base_query_disjoint_timer(base_context *ctx, uint32_t *value) {
  base_ioctl_disjoint_counter record = {0};
  int status = basep_command(ctx, BASE_IOCTL_DISJOINT_COUNTER, &record);
  if (status == BASE_OK)
    *value = record.counter;
  return status;
}

extern "C" int base_mem_jit_init(base_context *ctx, uint64_t size) {
  base_ioctl_jit_init record = {size};
  return basep_command(ctx, BASE_IOCTL_JIT_INIT, &record);
}

extern "C" int base_mem_profile_add(base_context *ctx, const char *text, uint32_t length) {
  base_ioctl_mem_profile_add record = {reinterpret_cast<uintptr_t>(text), length, 0};
  return basep_command(ctx, BASE_IOCTL_MEM_PROFILE_ADD, &record);
}

// An override stored by base_override_profiling_controls answers in place of the kernel, and the
// device is then not asked at all.
extern "C" int base_get_profiling_controls(base_context *ctx, uint32_t controls[BASE_PROFILING_CONTROL_COUNT]) {
  if (ctx->profiling_controls_override != nullptr) {
    memcpy(controls, ctx->profiling_controls_override, BASE_PROFILING_CONTROL_COUNT * sizeof(uint32_t));
    return BASE_OK;
  }
  // The record carries the address of the caller's array, so the array must have room for all
  // BASE_PROFILING_CONTROL_COUNT words.
  base_ioctl_profiling_controls record = {reinterpret_cast<uintptr_t>(controls), BASE_PROFILING_CONTROL_COUNT, 0};
  return basep_command(ctx, BASE_IOCTL_PROFILING_CONTROLS, &record);
}

// Keeps a copy, so the caller's array may go away afterwards. The block is allocated on the first
// call and overwritten by later ones; if that allocation fails the pointer stays null and reads
// still go to the kernel.
extern "C" int base_override_profiling_controls(base_context *ctx,
                                                const uint32_t controls[BASE_PROFILING_CONTROL_COUNT]) {
  if (ctx->profiling_controls_override == nullptr) {
    ctx->profiling_controls_override =
        static_cast<uint32_t *>(malloc(BASE_PROFILING_CONTROL_COUNT * sizeof(uint32_t)));
    if (ctx->profiling_controls_override == nullptr)
      return BASE_FAILED;
  }
  memcpy(ctx->profiling_controls_override, controls, BASE_PROFILING_CONTROL_COUNT * sizeof(uint32_t));
  return BASE_OK;
}

// Meant to be called twice: with a null buffer it stores the needed length, prefix included, in
// *length; with a buffer, *length gives the capacity going in and the bytes used coming out.
extern "C" int base_get_ddk_version_string(base_context *ctx, char *buffer, size_t *length) {
  base_ioctl_version_text record = {0, 0, 0};
  if (buffer == nullptr) {
    int kernel_length = basep_ioctl(ctx, BASE_IOCTL_VERSION_TEXT, &record);
    if (kernel_length < 0)
      return BASE_FAILED;
    *length = size_t(kernel_length) + BASE_DDK_VERSION_PREFIX_LENGTH;
    return BASE_OK;
  }
  // Refusing anything shorter than the prefix also keeps the unsigned subtraction for `room` from
  // wrapping.
  if (*length <= BASE_DDK_VERSION_PREFIX_LENGTH - 1)
    return BASE_FAILED;
  memcpy(buffer, basep_ddk_version_prefix, BASE_DDK_VERSION_PREFIX_LENGTH);
  size_t room = *length - BASE_DDK_VERSION_PREFIX_LENGTH;
  record.buffer = reinterpret_cast<uintptr_t>(buffer + BASE_DDK_VERSION_PREFIX_LENGTH);
  // The record's size field has 32 bits; without the clamp a room of 0x100000000 would be cut to
  // 0.
  record.size = room > UINT32_MAX ? UINT32_MAX : uint32_t(room);
  int kernel_length = basep_ioctl(ctx, BASE_IOCTL_VERSION_TEXT, &record);
  if (kernel_length < 0)
    return BASE_FAILED;
  // With a kernel text of 20 bytes the total is 34, so a capacity of 30 fails here. *length then
  // keeps its old value, though the buffer already holds the prefix.
  size_t total = size_t(kernel_length) + BASE_DDK_VERSION_PREFIX_LENGTH;
  if (total > *length)
    return BASE_FAILED;
  *length = total;
  return BASE_OK;
}

extern "C" int base_context_reg_trace_enable(base_context *ctx, uint32_t page_count, void **address) {
  // The count is widened before multiplying: 0x100000 pages of 4096 bytes would wrap to 0 in 32
  // bits.
  void *mapping = plat_kdrv_mmap(nullptr, size_t(page_count) * BASE_PAGE_SIZE, PROT_READ, MAP_SHARED, ctx->uk_fd,
                                 BASE_MMAP_REG_TRACE_OFFSET);
  if (mapping == MAP_FAILED)
    return BASE_FAILED;
  // Kept because base_context_reg_trace_disable needs the same length to unmap the whole range.
  ctx->reg_trace.page_count = page_count;
  ctx->reg_trace.address = mapping;
  *address = mapping;
  return BASE_OK;
}

extern "C" void base_context_reg_trace_disable(base_context *ctx) {
  // A null address means no trace is mapped, so disabling twice is harmless.
  if (ctx->reg_trace.address == nullptr)
    return;
  plat_kdrv_munmap(ctx->reg_trace.address, size_t(ctx->reg_trace.page_count) * BASE_PAGE_SIZE);
  ctx->reg_trace.address = nullptr;
  ctx->reg_trace.page_count = 0;
}

extern "C" int base_context_hwcnt_enable(base_context *ctx, uint64_t dump_buffer, const uint32_t masks[4]) {
  base_ioctl_hwcnt_enable record = {dump_buffer, {masks[0], masks[1], masks[2], masks[3]}};
  int status = basep_command(ctx, BASE_IOCTL_HWCNT_ENABLE, &record);
  // The flag follows the kernel's state: a failed command leaves it as it was, and a successful
  // one with dump buffer 0 clears it.
  if (status == BASE_OK)
    ctx->hwcnt_enabled = dump_buffer != 0;
  return status;
}

extern "C" int base_context_hwcnt_disable(base_context *ctx) {
  static const uint32_t no_masks[4] = {0, 0, 0, 0};
  return base_context_hwcnt_enable(ctx, 0, no_masks);
}

extern "C" int base_context_hwcnt_dump(base_context *ctx) { return basep_command(ctx, BASE_IOCTL_HWCNT_DUMP, nullptr); }

extern "C" int base_context_hwcnt_clear(base_context *ctx) {
  return basep_command(ctx, BASE_IOCTL_HWCNT_CLEAR, nullptr);
}

extern "C" int base_context_hwcnt_reader_setup(base_context *ctx, uint32_t buffer_count, const uint32_t masks[4],
                                               int *reader_fd) {
  base_ioctl_hwcnt_reader_setup record = {buffer_count, {masks[0], masks[1], masks[2], masks[3]}};
  // The result is the new descriptor, usually above 0, which basep_command would report as a
  // failure.
  int result = basep_ioctl(ctx, BASE_IOCTL_HWCNT_READER_SETUP, &record);
  if (result < 0)
    return BASE_FAILED;
  *reader_fd = result;
  return BASE_OK;
}

// BASE_OK does not guarantee a stream: when the kernel answers EBUSY the call still succeeds, but
// with *descriptor set to -1, so callers must check both.
extern "C" int base_tlstream_acquire(base_context *ctx, int *descriptor, uint32_t flags) {
  base_ioctl_timeline_acquire record = {flags};
  int result = basep_ioctl(ctx, BASE_IOCTL_TIMELINE_ACQUIRE, &record);
  if (result >= 0) {
    *descriptor = result;
    return BASE_OK;
  }
  if (errno == EBUSY) {
    *descriptor = -1;
    return BASE_OK;
  }
  return BASE_FAILED;
}

extern "C" int base_tlstream_flush(base_context *ctx) { return basep_command(ctx, BASE_IOCTL_TIMELINE_FLUSH, nullptr); }

extern "C" void base_tlstream_release(int descriptor) {
  // Lets callers pass on the -1 that base_tlstream_acquire gives for a busy stream.
  if (descriptor >= 0)
    plat_kdrv_close(descriptor);
}

extern "C" void *base_context_mmu_snapshot_take(base_context *ctx, size_t length) {
  void *snapshot = plat_kdrv_mmap(nullptr, length, PROT_READ, MAP_SHARED, ctx->uk_fd, BASE_MMAP_MMU_SNAPSHOT_OFFSET);
  // mmap reports failure as MAP_FAILED, which is not null; callers get null instead, which
  // base_context_mmu_snapshot_release ignores.
  return snapshot == MAP_FAILED ? nullptr : snapshot;
}

extern "C" void base_context_mmu_snapshot_release(base_context *ctx, void *snapshot, size_t length) {
  if (snapshot != nullptr)
    plat_kdrv_munmap(snapshot, length);
}

// The context bit has the opposite sense: set means disabled, so enabling clears it, and the other
// flags are kept.
extern "C" void basep_dump_job_gpu_set_enabled_state(base_context *ctx, int enabled) {
  if (enabled)
    ctx->flags &= ~BASE_CONTEXT_FLAG_JOB_DUMP_DISABLED;
  else
    ctx->flags |= BASE_CONTEXT_FLAG_JOB_DUMP_DISABLED;
}
