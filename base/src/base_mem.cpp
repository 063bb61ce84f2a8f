// GPU memory calls on the kernel-driver connection.
#include "base_mem.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>

#include "osu_mem.h"
#include "plat_kdrv.h"

namespace {

constexpr uint64_t kPage = BASE_PAGE_SIZE;
// Lengths of unmaps are taken from the low 24 bits of a page count.
constexpr uint64_t kUnmapPageMask = 0xffffff;

int basep_command(base_context *ctx, unsigned long request, void *record) {
  return basep_ioctl(ctx, request, record) == 0 ? BASE_OK : BASE_FAILED;
}

// The CPU bits of a handle from the kernel's region flags.
uint64_t basep_cpu_bits(uint64_t kernel_flags) {
  // Translated flag by flag, so a handle can later tell which CPU access is allowed without asking
  // the kernel again.
  uint64_t bits = 0;
  if (kernel_flags & BASE_MEM_PROT_CPU_RD)
    bits |= BASE_MEM_HANDLE_CPU_READ;
  if (kernel_flags & BASE_MEM_PROT_CPU_WR)
    bits |= BASE_MEM_HANDLE_CPU_WRITE;
  if (kernel_flags & BASE_MEM_COHERENT)
    bits |= BASE_MEM_HANDLE_COHERENT;
  return bits;
}

// With neither CPU flag the result is PROT_NONE: the mapping takes up addresses but cannot be read
// or written.
int basep_prot(uint64_t kernel_flags) {
  int prot = PROT_NONE;
  if (kernel_flags & BASE_MEM_PROT_CPU_RD)
    prot |= PROT_READ;
  if (kernel_flags & BASE_MEM_PROT_CPU_WR)
    prot |= PROT_WRITE;
  return prot;
}

// Maps a whole region at offset = its GPU address; 0 when the mapping fails or its size does not fit.
uint64_t basep_map_region(base_context *ctx, uint64_t gpu_va, uint64_t va_pages, uint64_t kernel_flags) {
  // Dividing the limit avoids an overflow in va_pages * kPage, which could otherwise shrink to a
  // small length and map only part of the region.
  if (va_pages == 0 || va_pages > SIZE_MAX / kPage)
    return 0;
  void *cpu = plat_kdrv_mmap(nullptr, size_t(va_pages * kPage), basep_prot(kernel_flags), MAP_SHARED, ctx->uk_fd,
                             off_t(gpu_va));
  return cpu == MAP_FAILED ? 0 : reinterpret_cast<uintptr_t>(cpu);
}

// The result is dropped, as the callers are either cleaning up after a failure or have no status
// to return.
void basep_free_region(base_context *ctx, uint64_t gpu_va) {
  base_ioctl_mem_free record = {gpu_va};
  basep_ioctl(ctx, BASE_IOCTL_MEM_FREE, &record);
}

// The tag bits are stripped from the handle before the kernel sees it. *value is written only on
// success.
int basep_query(base_context *ctx, base_mem_handle handle, uint64_t query, uint64_t *value) {
  base_ioctl_mem_query record;
  memset(&record, 0, sizeof record);
  record.in.gpu_addr = base_mem_handle_address(handle);
  record.in.query = query;
  if (basep_ioctl(ctx, BASE_IOCTL_MEM_QUERY, &record) != 0)
    return BASE_FAILED;
  *value = record.out.value;
  return BASE_OK;
}

int basep_sync(base_context *ctx, base_mem_handle handle, const void *cpu, uint64_t size, uint8_t direction) {
  base_ioctl_mem_sync record;
  memset(&record, 0, sizeof record);
  record.gpu_addr = base_mem_handle_address(handle);
  record.cpu_addr = reinterpret_cast<uintptr_t>(cpu);
  record.size = size;
  record.direction = direction;
  return basep_command(ctx, BASE_IOCTL_MEM_SYNC, &record);
}

}  // namespace

extern "C" uint64_t base_mem_alloc_flags(uint32_t flags) {
  uint64_t kept = flags & 0x7bfffu;  // bits 0 to 13 and 15 to 18
  // Executable memory has to be readable by the GPU as well, so the read flag is added when the
  // caller left it out.
  if (kept & BASE_MEM_PROT_GPU_EX)
    kept |= BASE_MEM_PROT_GPU_RD;
  return kept;
}

// Returns 0 on failure, otherwise a handle: a page-aligned address whose free low bits carry tags.
// Calls that need the address strip the tags with base_mem_handle_address.
extern "C" base_mem_handle base_mem_alloc(base_context *ctx, uint64_t va_pages, uint64_t commit_pages,
                                          uint64_t extent, uint32_t flags) {
  if (flags & BASE_MEM_PROTECTED) {
    // Protected memory is a secure descriptor imported as a dma_buf; this platform has none to give.
    int descriptor = osu_mem_secure_alloc();
    if (descriptor < 0)
      return 0;
    // Only here because the import reports a page count, which is dropped. The caller's sizes and
    // extent play no part on this path.
    uint64_t pages;
    base_mem_handle handle =
        base_mem_import(ctx, BASE_MEM_IMPORT_TYPE_DESCRIPTOR, &descriptor, base_mem_alloc_flags(flags), &pages);
    // Released whether or not the import worked; a failed import passes its 0 on to the caller.
    osu_mem_secure_free(descriptor);
    return handle;
  }
  base_ioctl_mem_alloc record;
  memset(&record, 0, sizeof record);
  record.in.va_pages = va_pages;
  record.in.commit_pages = commit_pages;
  record.in.extent = extent;
  record.in.flags = base_mem_alloc_flags(flags);
  if (basep_ioctl(ctx, BASE_IOCTL_MEM_ALLOC, &record) != 0)
    return 0;
  uint64_t kernel_flags = record.out.flags;
  uint64_t gpu_va = record.out.gpu_va;
  // For such a region the returned gpu_va serves only as the mmap offset. The address the caller
  // gets is where the mapping landed, so the handle is built from that.
  if (kernel_flags & BASE_MEM_SAME_VA) {
    uint64_t cpu = basep_map_region(ctx, gpu_va, va_pages, kernel_flags);
    if (cpu == 0) {
      // The caller gets no handle to free, so the region has to be given back here.
      basep_free_region(ctx, gpu_va);
      return 0;
    }
    // A mapping at 0x7f0000400000 gives 0x7f000040080e before the CPU bits are added.
    return cpu | 0x80e | basep_cpu_bits(kernel_flags);
  }
  // No CPU mapping is made here; base_mem_temporary_map can provide one later.
  return gpu_va | 0x804 | basep_cpu_bits(kernel_flags);
}

// A handle with a CPU mapping is released by unmapping it, with no free request to the kernel, so
// pages must be the region's whole size. For other handles pages is ignored.
extern "C" void base_mem_free(base_context *ctx, base_mem_handle handle, uint64_t pages) {
  if (handle & BASE_MEM_HANDLE_CPU_MAPPING) {
    plat_kdrv_munmap(reinterpret_cast<void *>(static_cast<uintptr_t>(base_mem_handle_address(handle))),
                     size_t((pages & kUnmapPageMask) * kPage));
    return;
  }
  basep_free_region(ctx, base_mem_handle_address(handle));
}

extern "C" int base_mem_commit(base_context *ctx, base_mem_handle handle, uint64_t pages) {
  base_ioctl_mem_commit record = {base_mem_handle_address(handle), pages};
  if (basep_ioctl(ctx, BASE_IOCTL_MEM_COMMIT, &record) == 0)
    return 0;
  // Separates running out of memory (-2) from any other failure (-4), so errno must be read before
  // another call can change it.
  return errno == ENOMEM ? -2 : -4;
}

extern "C" int base_mem_commit_query(base_context *ctx, base_mem_handle handle, uint64_t *pages) {
  return basep_query(ctx, handle, BASE_MEM_QUERY_COMMIT_SIZE, pages);
}

extern "C" int base_mem_query_va_size(base_context *ctx, base_mem_handle handle, uint64_t *pages) {
  return basep_query(ctx, handle, BASE_MEM_QUERY_VA_SIZE, pages);
}

// Keeps the low 32 bits of the kernel's 64-bit answer, and leaves *flags alone on failure.
extern "C" int base_mem_get_flags(base_context *ctx, base_mem_handle handle, uint32_t *flags) {
  uint64_t value;
  int status = basep_query(ctx, handle, BASE_MEM_QUERY_FLAGS, &value);
  if (status == BASE_OK)
    *flags = uint32_t(value);
  return status;
}

extern "C" int base_mem_set_flags(base_context *ctx, base_mem_handle handle, uint64_t flags, uint64_t mask) {
  base_ioctl_mem_set_flags record = {base_mem_handle_address(handle), flags, mask};
  return basep_command(ctx, BASE_IOCTL_MEM_SET_FLAGS, &record);
}

// Maps part of a region for the CPU. Each successful call needs a base_mem_temporary_unmap with
// the same address and page count.
extern "C" void *base_mem_temporary_map(base_context *ctx, base_mem_handle handle, uint64_t first_page,
                                        uint64_t pages) {
  if (pages == 0 || !(handle & BASE_MEM_HANDLE_TEMP_MAPPABLE))
    return nullptr;
  uint64_t address = base_mem_handle_address(handle);
  // Guards two sums: the length in bytes must fit in size_t, and the start address plus the page
  // offset must not wrap round to a low address.
  if (pages > SIZE_MAX / kPage || first_page > (UINT64_MAX - address) / kPage)
    return nullptr;
  // The protection comes from the bits stored in the handle when it was made, not from a fresh
  // query.
  int prot = PROT_NONE;
  if (handle & BASE_MEM_HANDLE_CPU_READ)
    prot |= PROT_READ;
  if (handle & BASE_MEM_HANDLE_CPU_WRITE)
    prot |= PROT_WRITE;
  void *cpu = plat_kdrv_mmap(nullptr, size_t(pages * kPage), prot, MAP_SHARED, ctx->uk_fd,
                             off_t(address + first_page * kPage));
  return cpu == MAP_FAILED ? nullptr : cpu;
}

extern "C" void base_mem_temporary_unmap(base_context *, base_mem_handle, void *address, uint64_t pages) {
  plat_kdrv_munmap(address, size_t((pages & kUnmapPageMask) * kPage));
}

// Builds one region from the pieces in the list. *va_pages is set only on success, and the value
// is the kernel's own page count.
extern "C" base_mem_handle base_mem_alias(base_context *ctx, uint64_t flags, uint64_t stride, uint64_t count,
                                          const base_mem_aliasing_info *list, uint64_t *va_pages) {
  base_ioctl_mem_alias record;
  memset(&record, 0, sizeof record);
  record.in.flags = flags;
  record.in.stride = stride;
  record.in.count = count;
  record.in.alias_list = reinterpret_cast<uintptr_t>(list);
  if (basep_ioctl(ctx, BASE_IOCTL_MEM_ALIAS, &record) != 0)
    return 0;
  uint64_t kernel_flags = record.out.flags, gpu_va = record.out.gpu_va, pages = record.out.va_pages;
  base_mem_handle handle;
  if (kernel_flags & BASE_MEM_SAME_VA_ALIAS) {
    uint64_t cpu = basep_map_region(ctx, gpu_va, pages, kernel_flags);
    if (cpu == 0) {
      basep_free_region(ctx, gpu_va);
      return 0;
    }
    // Unlike allocation and import, nothing from basep_cpu_bits is added here, in either branch.
    handle = cpu | 0x808;
  } else {
    handle = gpu_va | 0x800;
  }
  *va_pages = pages;
  return handle;
}

// handle_address points to the thing to import, not the thing itself: base_mem_alloc passes the
// address of its descriptor.
extern "C" base_mem_handle base_mem_import_padded(base_context *ctx, uint32_t type, const void *handle_address,
                                                  uint64_t flags, uint32_t padding, uint64_t *va_pages) {
  base_ioctl_mem_import record;
  memset(&record, 0, sizeof record);
  record.in.flags = flags;
  record.in.handle = reinterpret_cast<uintptr_t>(handle_address);
  record.in.type = type;
  record.in.padding = padding;
  if (basep_ioctl(ctx, BASE_IOCTL_MEM_IMPORT, &record) != 0)
    return 0;
  uint64_t kernel_flags = record.out.flags, gpu_va = record.out.gpu_va, pages = record.out.va_pages;
  uint64_t address;
  // Either flag calls for a CPU mapping, whose address then replaces gpu_va; which of them is set
  // decides the tag added below.
  if (kernel_flags & (BASE_MEM_SAME_VA | BASE_MEM_SAME_VA_ALIAS)) {
    address = basep_map_region(ctx, gpu_va, pages, kernel_flags);
    if (address == 0) {
      basep_free_region(ctx, gpu_va);
      return 0;
    }
    address |= (kernel_flags & BASE_MEM_SAME_VA) ? 0xa : 0x8;
  } else {
    // Has to be caught before tagging: 0 with the tags would become 0x805, which looks like a
    // valid handle.
    if (gpu_va == 0)
      return 0;
    address = gpu_va;
  }
  *va_pages = pages;
  // A plain region at 0x400000 becomes 0x400805, while a BASE_MEM_SAME_VA mapping ends in 0x80f,
  // each before the CPU bits.
  return address | 0x800 | 0x5 | basep_cpu_bits(kernel_flags);
}

extern "C" base_mem_handle base_mem_import(base_context *ctx, uint32_t type, const void *handle_address,
                                           uint64_t flags, uint64_t *va_pages) {
  return base_mem_import_padded(ctx, type, handle_address, flags, 0, va_pages);
}

extern "C" int basep_sync_to_gpu_now_slow(base_context *ctx, base_mem_handle handle, void *cpu, uint64_t size) {
  return basep_sync(ctx, handle, cpu, size, BASE_SYNC_TO_GPU);
}

extern "C" int basep_sync_to_cpu_now_slow(base_context *ctx, base_mem_handle handle, void *cpu, uint64_t size) {
  return basep_sync(ctx, handle, cpu, size, BASE_SYNC_TO_CPU);
}

// offset may be null when the caller only wants to know whether the lookup succeeds, as the job
// dump does.
extern "C" int base_mem_find_cpu_offset(base_context *ctx, uint64_t gpu_address, const void *cpu, uint64_t size,
                                        uint64_t *offset) {
  base_ioctl_find_cpu_offset record;
  memset(&record, 0, sizeof record);
  record.in.gpu_addr = gpu_address;
  record.in.cpu_addr = reinterpret_cast<uintptr_t>(cpu);
  record.in.size = size;
  if (basep_ioctl(ctx, BASE_IOCTL_FIND_CPU_OFFSET, &record) != 0)
    return BASE_FAILED;
  if (offset)
    *offset = record.out.offset;
  return BASE_OK;
}

// Takes a handle or a bare address, since the tag bits are stripped for the mapping. The view is
// read-only, and a page count whose low 24 bits are 0 gives null.
extern "C" void *base_memory_dumping_map(base_context *ctx, uint64_t gpu_address, uint64_t pages) {
  uint64_t bytes = (pages & kUnmapPageMask) * kPage;
  if (bytes == 0)
    return nullptr;
  void *cpu = plat_kdrv_mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED, ctx->uk_fd,
                             off_t(base_mem_handle_address(gpu_address)));
  if (cpu == MAP_FAILED)
    return nullptr;
  // A bare page address carries no coherent bit, so it is synced as well. The results of both
  // syncs are ignored.
  if (!(gpu_address & BASE_MEM_HANDLE_COHERENT)) {
    basep_sync_to_gpu_now_slow(ctx, gpu_address, cpu, bytes);
    basep_sync_to_cpu_now_slow(ctx, gpu_address, cpu, bytes);
  }
  return cpu;
}

extern "C" void base_memory_dumping_unmap(base_context *, uint64_t, void *address, uint64_t pages) {
  if (address)
    plat_kdrv_munmap(address, size_t((pages & kUnmapPageMask) * kPage));
}

// Follows the chain from job to job, mapping one page at a time. It hands nothing back; each
// header is read just to find the next job.
extern "C" void base_jd_event_dump_job_gpu_info(base_context *ctx, uint64_t job_chain) {
  if (ctx->flags & BASE_CONTEXT_FLAG_JOB_DUMP_DISABLED)
    return;
  // The chain lives in memory the GPU and kernels write: a chain that loops ends after a bounded walk.
  uint64_t job = job_chain;
  // A zero or misaligned link ends the walk. The 64-byte alignment also keeps the 32 header bytes
  // read below inside the one mapped page.
  for (unsigned walked = 0; job != 0 && (job & 63) == 0 && walked < BASE_JOB_DUMP_MAX_JOBS; ++walked) {
    // With 4096-byte pages, a job at 0x10001040 maps page 0x10001000 and its header sits 0x40
    // bytes in.
    uint64_t page = job & ~(kPage - 1);
    const auto *cpu = static_cast<const uint8_t *>(base_memory_dumping_map(ctx, page, 1));
    if (cpu == nullptr)
      return;
    if (base_mem_find_cpu_offset(ctx, page, cpu, kPage, nullptr) != BASE_OK) {
      base_memory_dumping_unmap(ctx, page, const_cast<uint8_t *>(cpu), 1);
      return;
    }
    const uint8_t *header = cpu + (job - page);
    // Bit 0 of byte 16 tells how wide the link at byte 24 is: 8 bytes when set, otherwise 4,
    // zero-extended.
    if (header[16] & 1) {
      memcpy(&job, header + 24, sizeof job);
    } else {
      uint32_t next;
      memcpy(&next, header + 24, sizeof next);
      job = next;
    }
    // Comes after the link has been copied out, as header points into this mapping.
    base_memory_dumping_unmap(ctx, page, const_cast<uint8_t *>(cpu), 1);
  }
}
