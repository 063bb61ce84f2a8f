// GPU memory of the device model.
//
// A region's pages are a range of a memfd. Like the kernel driver, which holds one descriptor per device, the model
// keeps a few large sparse memfds per device (arenas) and carves every region's pages out of them, so that the
// number of live regions is not bounded by the process's descriptors; a range that comes back is punched out (its
// memory returns to the system and it reads zero when handed out again), and an arena is closed once its device is
// closed and nothing shows its pages any more. A region's GPU address is taken from a window below 2 GiB and held in
// the process with an inaccessible reservation, so that no other mapping lands there; a region allocated for the
// same address (0x2000) gets its pages mapped over that reservation by the driver's first mmap at offset = its GPU
// address. Any other mmap of a region's pages is a further mapping at an address the system picks. Aliases are
// composed from the memfd ranges of their entries, both for the driver's CPU mappings and for the GPU reads and
// writes that tests make. Free GPU ranges and free arena ranges are indexed, so that placing a region does not walk
// the regions in use.
//
// The model answers like a strict kernel: a record that is out of range, names no region or carries bits
// the interface does not know is refused, so that a wrong record on the driver side fails a test.
#include "plat_model_memory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "plat_model.h"
#include "plat_model_abi.h"
#include "plat_model_device.h"

namespace plat_model_memory {
namespace {

namespace abi = plat_model_abi;

constexpr uint64_t kPage = 4096;
constexpr uint64_t kWindowPages = (PLAT_MODEL_GPU_WINDOW_END - PLAT_MODEL_GPU_WINDOW_BASE) / kPage;
// Reservations that collide with a mapping the model does not know of are skipped; this bounds the search.
constexpr unsigned kMaxCollisions = 4096;
// The import flag of protected memory.
constexpr uint64_t kProtectedImport = 0x10000;

// Free ranges of a space (bytes), found first fit: the lowest start where a range fits. Each free range is kept by
// its start and, for the search, in the class of its length's highest bit, so that a search looks at one class
// in address order and at the first range of each longer class instead of at every range in use.
class FreeRanges {
public:
  static constexpr uint64_t kNone = ~uint64_t(0);

  // The lowest start at or above `from` of `length` free bytes, or kNone.
  uint64_t find(uint64_t length, uint64_t from) const {
    if (length == 0 || by_start_.empty())
      return kNone;
    if (from > by_start_.begin()->first) {
      // Past a collision: walk the ranges from `from` on (rare).
      auto it = by_start_.upper_bound(from);
      if (it != by_start_.begin())
        --it;
      for (; it != by_start_.end(); ++it) {
        uint64_t start = std::max(it->first, from);
        if (start < it->first + it->second && length <= it->first + it->second - start)
          return start;
      }
      return kNone;
    }
    unsigned first_class = classOf(length);
    uint64_t best = kNone;
    for (uint64_t start : by_class_[first_class])
      if (by_start_.find(start)->second >= length) {
        best = start;
        break;
      }
    for (unsigned c = first_class + 1; c < kClasses; ++c)
      if (!by_class_[c].empty())
        best = std::min(best, *by_class_[c].begin());
    return best;
  }

  // Marks [start, start + length) used; it lies inside one free range.
  void take(uint64_t start, uint64_t length) {
    auto it = std::prev(by_start_.upper_bound(start));
    uint64_t range_start = it->first, range_end = it->first + it->second;
    erase(it);
    if (range_start < start)
      insert(range_start, start - range_start);
    if (start + length < range_end)
      insert(start + length, range_end - (start + length));
  }

  // Marks [start, start + length) free again, joined with the free ranges it touches.
  void give(uint64_t start, uint64_t length) {
    auto next = by_start_.lower_bound(start);
    if (next != by_start_.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second == start) {
        start = prev->first;
        length += prev->second;
        erase(prev);
      }
    }
    if (next != by_start_.end() && next->first == start + length) {
      length += next->second;
      erase(next);
    }
    insert(start, length);
  }

private:
  static constexpr unsigned kClasses = 64;
  static unsigned classOf(uint64_t length) { return 63u - unsigned(__builtin_clzll(length)); }

  void insert(uint64_t start, uint64_t length) {
    by_start_.emplace(start, length);
    by_class_[classOf(length)].insert(start);
  }
  void erase(std::map<uint64_t, uint64_t>::iterator it) {
    by_class_[classOf(it->second)].erase(it->first);
    by_start_.erase(it);
  }

  std::map<uint64_t, uint64_t> by_start_;  // start -> length
  std::set<uint64_t> by_class_[kClasses];  // starts, by the highest bit of the length
};

// A large sparse memfd of one device, carved into the ranges behind its regions.
struct Arena {
  int fd = -1;
  FreeRanges free;
  ~Arena() {
    if (fd >= 0)
      ::close(fd);
  }
};

// An arena holds as much as the GPU window: every region of a device fits into its first arena unless aliases keep
// the pages of freed regions.
constexpr uint64_t kArenaBytes = kWindowPages * kPage;

// The memory of a region: a range of an arena, or an imported descriptor of its own. It is shared by the region,
// by the aliases that show its pages and by the CPU mappings that show them, and its range returns to the arena
// with the last of them.
struct Backing {
  std::shared_ptr<Arena> arena;  // null: `fd` is an imported descriptor this backing owns
  int fd = -1;
  uint64_t offset = 0;  // bytes into the memfd
  uint64_t pages = 0;
  ~Backing() {
    if (arena) {
      ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(pages * kPage));
      arena->free.give(offset, pages * kPage);
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
};

struct AliasSpan {
  std::shared_ptr<Backing> backing;  // null: the entry shows no memory
  uint64_t offset_pages = 0;
  uint64_t length_pages = 0;
};

struct Region {
  uint64_t id = 0;
  int owner_fd = -1;
  uint64_t base = 0;
  uint64_t va_pages = 0;
  uint64_t committed_pages = 0;
  uint64_t extent = 0;
  uint64_t flags = 0;
  std::shared_ptr<Backing> backing;  // null for aliases
  bool alias = false;
  bool imported = false;
  uint64_t host_address = 0;  // imported user memory: the application's first page, reached by the CPU directly
  uint64_t stride_pages = 0;
  std::vector<AliasSpan> spans;
  bool reserved = false;        // the inaccessible reservation still holds the GPU range
  bool mapped_at_base = false;  // the same-address mapping was made
  uint32_t mappings = 0;

  uint64_t bytes() const { return va_pages * kPage; }
  uint64_t end() const { return base + bytes(); }
  bool sameAddress() const { return (flags & (abi::kMemSameVa | abi::kMemSameVaAlias)) != 0; }
};

// A CPU mapping of region pages that the driver holds.
struct Mapping {
  uint64_t length = 0;
  uint64_t region_id = 0;
  uint64_t region_base = 0;
  uint64_t region_offset = 0;  // bytes into the region of the mapping's first byte
  int prot = 0;
  std::vector<std::shared_ptr<Backing>> backings;  // what the mapping shows: its pages stay out of reuse
};

struct State {
  std::map<uint64_t, Region> regions;   // by base
  std::map<uint64_t, Mapping> mappings; // by CPU address
  uint64_t next_id = 1;
  plat_model_memory_stats stats{};
  std::deque<plat_model_sync_record> sync_log;
  std::vector<plat_model_alias_record> last_alias;
  uint64_t answer_set = 0;
  uint64_t answer_clear = 0;
  unsigned failing_mappings = 0;
  FreeRanges window;                                        // free GPU addresses
  std::map<int, std::vector<std::shared_ptr<Arena>>> arenas;  // by device descriptor, while it is open

  State() { window.give(PLAT_MODEL_GPU_WINDOW_BASE, PLAT_MODEL_GPU_WINDOW_END - PLAT_MODEL_GPU_WINDOW_BASE); }
};

State &state() {
  static State *instance = new State;  // never destroyed, as the model itself
  return *instance;
}

std::atomic<size_t> g_mapping_count{0};

int fail(int error_number) {
  errno = error_number;
  return -1;
}

void *failMap(int error_number) {
  errno = error_number;
  return MAP_FAILED;
}

void *toPointer(uint64_t address) { return reinterpret_cast<void *>(static_cast<uintptr_t>(address)); }

// The region whose range holds `address`, or null.
Region *regionHolding(uint64_t address) {
  auto &regions = state().regions;
  auto it = regions.upper_bound(address);
  if (it == regions.begin())
    return nullptr;
  --it;
  return address < it->second.end() ? &it->second : nullptr;
}

// The region that starts at `address`, or null: commands name a region by its first page.
Region *regionAt(uint64_t address) {
  auto it = state().regions.find(address);
  return it == state().regions.end() ? nullptr : &it->second;
}

// The same for a device's own regions: each descriptor has an address space of its own.
Region *regionOf(int fd, uint64_t address) {
  Region *region = regionAt(address);
  return region && region->owner_fd == fd ? region : nullptr;
}

Region *regionById(uint64_t base, uint64_t id) {
  Region *region = regionAt(base);
  return region && region->id == id ? region : nullptr;
}

// Reserves `pages` pages of the window, first fit; 0 when the window has no room.
uint64_t reserveRange(uint64_t pages) {
  if (pages == 0 || pages > kWindowPages)
    return 0;
  uint64_t bytes = pages * kPage;
  FreeRanges &window = state().window;
  uint64_t from = 0;
  for (unsigned collisions = 0; collisions < kMaxCollisions; ++collisions) {
    uint64_t cursor = window.find(bytes, from);
    if (cursor == FreeRanges::kNone)
      return 0;
    void *at = ::mmap(toPointer(cursor), bytes, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (at == toPointer(cursor)) {
      window.take(cursor, bytes);
      return cursor;
    }
    if (at != MAP_FAILED)
      ::munmap(at, bytes);  // a kernel that took the address as a hint only
    // Something the model does not know of lives here: step past it a little at a time.
    from = cursor + kPage * 16;
  }
  return 0;
}

void releaseRegion(Region &region) {
  if (region.reserved)
    ::munmap(toPointer(region.base), region.bytes());
  state().window.give(region.base, region.bytes());
  state().regions.erase(region.base);
}

// `pages` fresh pages of the device behind `device`, carved out of its arenas; null with errno when no memfd can be
// made.
std::shared_ptr<Backing> newBacking(int device, uint64_t pages) {
  uint64_t bytes = pages * kPage;
  std::vector<std::shared_ptr<Arena>> &arenas = state().arenas[device];
  std::shared_ptr<Arena> arena;
  uint64_t offset = FreeRanges::kNone;
  for (const auto &candidate : arenas) {
    offset = candidate->free.find(bytes, 0);
    if (offset != FreeRanges::kNone) {
      arena = candidate;
      break;
    }
  }
  if (!arena) {
    arena = std::make_shared<Arena>();
    arena->fd = memfd_create("vesk-gpu", MFD_CLOEXEC);
    uint64_t size = std::max(kArenaBytes, bytes);
    if (arena->fd < 0 || ::ftruncate(arena->fd, off_t(size)) != 0)
      return nullptr;
    arena->free.give(0, size);
    arenas.push_back(arena);
    offset = 0;
  }
  arena->free.take(offset, bytes);
  auto backing = std::make_shared<Backing>();
  backing->arena = std::move(arena);
  backing->fd = backing->arena->fd;
  backing->offset = offset;
  backing->pages = pages;
  return backing;
}

// Places a new region of `va_pages` at a fresh GPU address; errno ENOMEM when the window is full.
Region *newRegion(int fd, uint64_t va_pages, uint64_t flags) {
  uint64_t base = reserveRange(va_pages);
  if (base == 0) {
    errno = ENOMEM;
    return nullptr;
  }
  Region &region = state().regions[base];
  region.id = state().next_id++;
  region.owner_fd = fd;
  region.base = base;
  region.va_pages = va_pages;
  region.flags = flags;
  region.reserved = true;
  return &region;
}

// ---- the spans of memory a range of a region shows ------------------------------------------------

struct Span {
  uint64_t offset;   // bytes into the range
  uint64_t length;
  Backing *backing;  // null: no memory behind it
  uint64_t backing_offset;  // bytes into the backing's memfd
};

// Splits [offset, offset + length) of a region into the spans of memory behind it.
std::vector<Span> spansOf(const Region &region, uint64_t offset, uint64_t length) {
  std::vector<Span> out;
  if (!region.alias && !region.backing) {  // user memory: no memfd behind it
    out.push_back({0, length, nullptr, 0});
    return out;
  }
  uint64_t end = offset + length;
  if (!region.alias) {
    uint64_t backed = region.backing->pages * kPage;
    if (offset < backed)
      out.push_back({0, std::min(end, backed) - offset, region.backing.get(), region.backing->offset + offset});
    if (end > backed)
      out.push_back({std::max(offset, backed) - offset, end - std::max(offset, backed), nullptr, 0});
    return out;
  }
  uint64_t stride = region.stride_pages * kPage;
  for (uint64_t pos = offset; pos < end;) {
    uint64_t index = pos / stride;
    uint64_t in_stride = pos % stride;
    uint64_t take = std::min(stride - in_stride, end - pos);
    const AliasSpan &entry = region.spans[index];
    uint64_t shown = entry.length_pages * kPage;
    if (entry.backing && in_stride < shown) {
      uint64_t n = std::min(take, shown - in_stride);
      out.push_back({pos - offset, n, entry.backing.get(), entry.backing->offset + entry.offset_pages * kPage + in_stride});
      if (n < take)
        out.push_back({pos - offset + n, take - n, nullptr, 0});
    } else {
      out.push_back({pos - offset, take, nullptr, 0});
    }
    pos += take;
  }
  return out;
}

// Maps `length` bytes of a region from `offset` at `at` (MAP_FIXED) or where the system chooses (`at`
// null): zero pages first, then the memfd spans over them.
void *composeMapping(const Region &region, void *at, uint64_t offset, uint64_t length, int prot) {
  std::vector<Span> spans = spansOf(region, offset, length);
  if (spans.size() == 1 && spans[0].backing)  // the common case: one memfd range
    return ::mmap(at, length, prot, MAP_SHARED | (at ? MAP_FIXED : 0), spans[0].backing->fd,
                  off_t(spans[0].backing_offset));
  int base_flags = MAP_SHARED | MAP_ANONYMOUS | (at ? MAP_FIXED : 0);
  void *start = ::mmap(at, length, prot, base_flags, -1, 0);
  if (start == MAP_FAILED)
    return MAP_FAILED;
  for (const Span &span : spans) {
    if (!span.backing)
      continue;
    void *p = ::mmap(static_cast<char *>(start) + span.offset, span.length, prot, MAP_SHARED | MAP_FIXED,
                     span.backing->fd, off_t(span.backing_offset));
    if (p == MAP_FAILED) {
      int saved = errno;
      if (at)
        ::mmap(at, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
      else
        ::munmap(start, length);
      errno = saved;
      return MAP_FAILED;
    }
  }
  return start;
}

const Mapping *mappingHolding(uint64_t cpu, uint64_t size, uint64_t *start);

// Reads or writes GPU memory through the spans of one region. A committed range that the driver mapped at
// its GPU address with the access needed is reached through that mapping, without a system call.
// The GPU's reach of memory the CPU maps. The CPU reads words the GPU writes while it runs (a device queue's commit
// index, completion words) with atomic loads, as it must with a real GPU; the model's writes of whole aligned words
// are atomic stores with release order, and its reads atomic loads, so that such a protocol holds in the model too
// and a race detector sees it hold. Other sizes are plain copies.
void copyAsGpu(void *cpu, void *buffer, size_t size, bool write) {
  const uintptr_t aligned = reinterpret_cast<uintptr_t>(cpu) | reinterpret_cast<uintptr_t>(buffer) | size;
  if (aligned % sizeof(uint32_t) != 0) {
    if (write)
      memcpy(cpu, buffer, size);
    else
      memcpy(buffer, cpu, size);
    return;
  }
  auto *words = static_cast<uint32_t *>(cpu);
  auto *values = static_cast<uint32_t *>(buffer);
  for (size_t i = 0; i < size / sizeof(uint32_t); ++i) {
    if (write)
      __atomic_store_n(&words[i], values[i], __ATOMIC_RELEASE);
    else
      values[i] = __atomic_load_n(&words[i], __ATOMIC_ACQUIRE);
  }
}

int gpuAccess(uint64_t address, void *buffer, size_t size, bool write) {
  Region *region = regionHolding(address);
  if (!region || size > region->end() - address)
    return -1;
  if (region->host_address) {
    // Imported user memory: the GPU reaches the application's pages.
    copyAsGpu(toPointer(region->host_address + (address - region->base)), buffer, size, write);
    return 0;
  }
  if (!region->alias && region->backing && address + size <= region->base + region->committed_pages * kPage) {
    uint64_t start;
    const Mapping *mapping = mappingHolding(address, size, &start);
    if (mapping && mapping->region_id == region->id && start - mapping->region_offset == region->base &&
        (mapping->prot & (write ? PROT_WRITE : PROT_READ))) {
      copyAsGpu(reinterpret_cast<void *>(static_cast<uintptr_t>(address)), buffer, size, write);
      return 0;
    }
  }
  for (const Span &span : spansOf(*region, address - region->base, size)) {
    char *bytes = static_cast<char *>(buffer) + span.offset;
    if (!span.backing) {
      if (!write)
        memset(bytes, 0, span.length);
      continue;
    }
    ssize_t done = write ? ::pwrite(span.backing->fd, bytes, span.length, off_t(span.backing_offset))
                         : ::pread(span.backing->fd, bytes, span.length, off_t(span.backing_offset));
    if (done != ssize_t(span.length))
      return -1;
  }
  return 0;
}

// The mapping that holds [cpu, cpu + size) whole, or null.
const Mapping *mappingHolding(uint64_t cpu, uint64_t size, uint64_t *start) {
  auto &mappings = state().mappings;
  auto it = mappings.upper_bound(cpu);
  if (it == mappings.begin())
    return nullptr;
  --it;
  if (cpu - it->first >= it->second.length || size > it->second.length - (cpu - it->first))
    return nullptr;
  *start = it->first;
  return &it->second;
}

// ---- commands ------------------------------------------------------------------------------------------

int allocate(int fd, abi::MemAllocIn in, abi::MemAllocOut *out) {
  if (in.va_pages == 0 || in.commit_pages > in.va_pages || (in.flags & ~abi::kMemRequestBits) != 0)
    return fail(EINVAL);
  // An extent comes with grow on fault and only with it.
  if (((in.flags & abi::kMemGrowOnFault) != 0) != (in.extent != 0))
    return fail(EINVAL);
  if (in.va_pages > kWindowPages)
    return fail(ENOMEM);
  State &s = state();
  uint64_t flags = ((in.flags | s.answer_set) & ~s.answer_clear) & ~abi::kMemSameVaAlias;
  auto backing = newBacking(fd, in.va_pages);
  if (!backing)
    return fail(ENOMEM);
  Region *region = newRegion(fd, in.va_pages, flags);
  if (!region)
    return -1;
  region->committed_pages = in.commit_pages;
  region->extent = in.extent;
  region->backing = std::move(backing);
  out->flags = region->flags;
  out->gpu_va = region->base;
  return 0;
}

int query(int fd, abi::MemQueryIn in, uint64_t *value) {
  Region *region = regionOf(fd, in.gpu_addr);
  if (!region)
    return fail(EINVAL);
  switch (in.query) {
  case 1:
    *value = region->committed_pages;
    return 0;
  case 2:
    *value = region->va_pages;
    return 0;
  case 3:
    *value = region->flags;
    return 0;
  }
  return fail(EINVAL);
}

int freeRegion(int fd, const abi::MemFree &in) {
  Region *region = regionOf(fd, in.gpu_addr);
  if (!region)
    return fail(EINVAL);
  releaseRegion(*region);
  return 0;
}

int commit(int fd, const abi::MemCommit &in) {
  Region *region = regionOf(fd, in.gpu_addr);
  if (!region || region->alias || region->imported || in.pages > region->va_pages)
    return fail(EINVAL);
  if (in.pages < region->committed_pages) {
    // Decommitted pages lose their contents: they read zero when committed again.
    off_t from = off_t(region->backing->offset + in.pages * kPage);
    off_t length = off_t((region->committed_pages - in.pages) * kPage);
    if (::fallocate(region->backing->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, length) != 0)
      return fail(ENOMEM);
  }
  region->committed_pages = in.pages;
  return 0;
}

int setFlags(int fd, const abi::MemSetFlags &in) {
  Region *region = regionOf(fd, in.gpu_va);
  if (!region || (in.mask & ~abi::kMemRequestBits) != 0 || (in.flags & ~in.mask) != 0)
    return fail(EINVAL);
  region->flags = (region->flags & ~in.mask) | in.flags;
  return 0;
}

int sync(int fd, const abi::MemSync &in) {
  static const uint8_t zero[7] = {};
  if ((in.gpu_addr % kPage) != 0 || in.size == 0 || (in.direction != 1 && in.direction != 2) ||
      memcmp(in.padding, zero, sizeof zero) != 0)
    return fail(EINVAL);
  Region *region = regionOf(fd, in.gpu_addr);
  uint64_t start;
  const Mapping *mapping = mappingHolding(in.cpu_addr, in.size, &start);
  if (!region || !mapping || mapping->region_id != region->id)
    return fail(EINVAL);
  State &s = state();
  ++(in.direction == 1 ? s.stats.syncs_to_gpu : s.stats.syncs_to_cpu);
  if (s.sync_log.size() == PLAT_MODEL_SYNC_LOG_SIZE)
    s.sync_log.pop_front();
  s.sync_log.push_back({in.gpu_addr, in.cpu_addr, in.size, in.direction});
  return 0;
}

int findCpuOffset(int fd, abi::FindCpuOffsetIn in, uint64_t *offset) {
  if ((in.gpu_addr % kPage) != 0 || in.size == 0)
    return fail(EINVAL);
  Region *region = regionHolding(in.gpu_addr);
  if (region && region->owner_fd != fd)
    region = nullptr;
  uint64_t start;
  const Mapping *mapping = mappingHolding(in.cpu_addr, in.size, &start);
  if (!region || !mapping || mapping->region_id != region->id)
    return fail(EINVAL);
  uint64_t in_region = mapping->region_offset + (in.cpu_addr - start);
  uint64_t from = in.gpu_addr - region->base;
  if (in_region < from)
    return fail(EINVAL);
  *offset = in_region - from;
  return 0;
}

int alias(int fd, abi::MemAliasIn in, abi::MemRegionOut *out) {
  State &s = state();
  if (in.count == 0 || in.stride == 0 || in.list == 0 || in.count > kWindowPages || in.stride > kWindowPages ||
      in.count * in.stride > kWindowPages)
    return fail(EINVAL);
  const auto *list = static_cast<const abi::AliasEntry *>(toPointer(in.list));
  std::vector<AliasSpan> spans(in.count);
  s.last_alias.clear();
  s.stats.alias_entries += in.count;
  for (uint64_t i = 0; i < in.count; ++i) {
    abi::AliasEntry entry;
    memcpy(&entry, list + i, sizeof entry);
    s.last_alias.push_back({entry.handle, entry.offset, entry.length});
    if (entry.handle == abi::kAliasEmptyHandle)
      continue;
    Region *source = regionOf(fd, entry.handle & ~(kPage - 1));
    if (!source || source->alias || source->host_address || entry.length > in.stride || entry.offset > source->va_pages ||
        entry.length > source->va_pages - entry.offset)
      return fail(EINVAL);
    spans[i] = {source->backing, entry.offset, entry.length};
  }
  uint64_t flags = in.flags & abi::kMemRequestBits;
  if (flags & abi::kMemSameVa)
    flags = (flags & ~abi::kMemSameVa) | abi::kMemSameVaAlias;
  Region *region = newRegion(fd, in.count * in.stride, flags);
  if (!region)
    return -1;
  region->alias = true;
  region->committed_pages = region->va_pages;
  region->stride_pages = in.stride;
  region->spans = std::move(spans);
  out->flags = region->flags;
  out->gpu_va = region->base;
  out->va_pages = region->va_pages;
  return 0;
}

// User memory gets a GPU range of its own below the window's end; the CPU keeps the application's address, and
// as the model runs no GPU code nothing is mapped over that range.
int importHostMemory(int fd, abi::MemImportIn in, abi::MemRegionOut *out) {
  if (in.flags & kProtectedImport)
    return fail(EPERM);  // no secure memory
  abi::MemImportHost user;
  memcpy(&user, toPointer(in.handle), sizeof user);
  if (user.address == 0 || user.size == 0 || user.size > kWindowPages * kPage)
    return fail(EINVAL);
  uint64_t first = user.address & ~(kPage - 1);
  uint64_t pages = (user.address - first + user.size + kPage - 1) / kPage;
  if (pages > kWindowPages || in.padding > kWindowPages - pages)
    return fail(EINVAL);
  uint64_t flags = in.flags & (abi::kMemCpuRead | abi::kMemCpuWrite | 0x4 | 0x8 | 0x10);
  Region *region = newRegion(fd, pages + in.padding, flags);
  if (!region)
    return -1;
  region->imported = true;
  region->host_address = first;
  region->committed_pages = pages;
  out->flags = region->flags;
  out->gpu_va = region->base;
  out->va_pages = region->va_pages;
  return 0;
}

int import(int fd, abi::MemImportIn in, abi::MemRegionOut *out) {
  if (in.handle == 0)
    return fail(EFAULT);
  if ((in.flags & ~abi::kMemRequestBits) != 0)
    return fail(EINVAL);
  if (in.type == abi::kImportHostMemory)
    return importHostMemory(fd, in, out);
  if (in.type != abi::kImportDescriptor)
    return fail(EINVAL);
  int32_t external;
  memcpy(&external, toPointer(in.handle), sizeof external);
  struct stat st;
  if (external < 0 || ::fstat(external, &st) != 0)
    return fail(EBADF);
  if (st.st_size <= 0 || uint64_t(st.st_size) % kPage != 0 || uint64_t(st.st_size) / kPage > kWindowPages ||
      in.padding > kWindowPages - uint64_t(st.st_size) / kPage)
    return fail(EINVAL);
  int copy = ::fcntl(external, F_DUPFD_CLOEXEC, 0);
  if (copy < 0)
    return fail(EMFILE);
  auto backing = std::make_shared<Backing>();
  backing->fd = copy;
  backing->pages = uint64_t(st.st_size) / kPage;
  uint64_t flags = in.flags & (abi::kMemCpuRead | abi::kMemCpuWrite | 0x4 | 0x8 | 0x10 | abi::kMemSameVa);
  Region *region = newRegion(fd, backing->pages + in.padding, flags);
  if (!region)
    return -1;
  region->imported = true;
  region->committed_pages = backing->pages;
  region->backing = std::move(backing);
  out->flags = region->flags;
  out->gpu_va = region->base;
  out->va_pages = region->va_pages;
  return 0;
}

// Forgets the mapping records that [start, start + length) covers, trimming those it cuts.
void forgetMappings(uint64_t start, uint64_t length) {
  State &s = state();
  uint64_t end = start + length;
  auto it = s.mappings.upper_bound(start);
  if (it != s.mappings.begin())
    --it;
  while (it != s.mappings.end() && it->first < end) {
    uint64_t m_start = it->first;
    Mapping m = it->second;
    uint64_t m_end = m_start + m.length;
    if (m_end <= start) {
      ++it;
      continue;
    }
    it = s.mappings.erase(it);
    Region *region = regionById(m.region_base, m.region_id);
    bool kept = false;
    if (m_start < start) {
      Mapping head = m;
      head.length = start - m_start;
      s.mappings[m_start] = head;
      kept = true;
    }
    if (m_end > end) {
      Mapping tail = m;
      tail.length = m_end - end;
      tail.region_offset += end - m_start;
      it = s.mappings.emplace(end, tail).first;
      ++it;
      if (kept && region)
        ++region->mappings;  // one mapping became two
      kept = true;
    }
    if (kept)
      continue;
    g_mapping_count.fetch_sub(1, std::memory_order_relaxed);
    if (region && --region->mappings == 0 && region->mapped_at_base)
      releaseRegion(*region);  // the last unmap of a same-address region frees it
  }
}

}  // namespace

bool isMemoryCommand(unsigned nr) {
  switch (nr) {
  case abi::kMemAlloc:
  case abi::kMemQuery:
  case abi::kMemFree:
  case abi::kMemSync:
  case abi::kFindCpuOffset:
  case abi::kMemCommit:
  case abi::kMemAlias:
  case abi::kMemImport:
  case abi::kMemSetFlags:
    return true;
  }
  return false;
}

void countCallLocked(unsigned nr) {
  if (nr < sizeof(state().stats.calls) / sizeof(state().stats.calls[0]))
    ++state().stats.calls[nr];
}

int commandLocked(int fd, unsigned nr, void *arg) {
  switch (nr) {
  case abi::kMemAlloc: {
    abi::MemAllocIn in;
    memcpy(&in, arg, sizeof in);
    abi::MemAllocOut out{};
    int result = allocate(fd, in, &out);
    if (result == 0)
      memcpy(arg, &out, sizeof out);
    return result;
  }
  case abi::kMemQuery: {
    abi::MemQueryIn in;
    memcpy(&in, arg, sizeof in);
    uint64_t value;
    int result = query(fd, in, &value);
    if (result == 0)
      memcpy(arg, &value, sizeof value);
    return result;
  }
  case abi::kMemFree: {
    abi::MemFree in;
    memcpy(&in, arg, sizeof in);
    return freeRegion(fd, in);
  }
  case abi::kMemSync: {
    abi::MemSync in;
    memcpy(&in, arg, sizeof in);
    return sync(fd, in);
  }
  case abi::kFindCpuOffset: {
    abi::FindCpuOffsetIn in;
    memcpy(&in, arg, sizeof in);
    uint64_t offset;
    int result = findCpuOffset(fd, in, &offset);
    if (result == 0)
      memcpy(arg, &offset, sizeof offset);
    return result;
  }
  case abi::kMemCommit: {
    abi::MemCommit in;
    memcpy(&in, arg, sizeof in);
    return commit(fd, in);
  }
  case abi::kMemAlias: {
    abi::MemAliasIn in;
    memcpy(&in, arg, sizeof in);
    abi::MemRegionOut out{};
    int result = alias(fd, in, &out);
    if (result == 0)
      memcpy(arg, &out, sizeof out);
    return result;
  }
  case abi::kMemImport: {
    abi::MemImportIn in;
    memcpy(&in, arg, sizeof in);
    abi::MemRegionOut out{};
    int result = import(fd, in, &out);
    if (result == 0)
      memcpy(arg, &out, sizeof out);
    return result;
  }
  case abi::kMemSetFlags: {
    abi::MemSetFlags in;
    memcpy(&in, arg, sizeof in);
    return setFlags(fd, in);
  }
  }
  return fail(ENOTTY);
}

bool isRegionOffset(uint64_t offset) {
  return offset >= PLAT_MODEL_GPU_WINDOW_BASE && offset < PLAT_MODEL_GPU_WINDOW_END;
}

void *mmapLocked(int fd, void *addr, size_t length, int prot, int flags, uint64_t offset) {
  State &s = state();
  Region *region = regionHolding(offset);
  if (!region || region->owner_fd != fd || region->host_address || (offset % kPage) != 0 || length == 0 ||
      !(flags & MAP_SHARED) ||
      (flags & MAP_FIXED))
    return failMap(EINVAL);
  uint64_t bytes = (uint64_t(length) + kPage - 1) & ~(kPage - 1);
  uint64_t region_offset = offset - region->base;
  if (bytes > region->bytes() - region_offset)
    return failMap(EINVAL);
  if (((prot & PROT_WRITE) && !(region->flags & abi::kMemCpuWrite)) ||
      ((prot & PROT_READ) && !(region->flags & abi::kMemCpuRead)))
    return failMap(EACCES);
  if (s.failing_mappings > 0) {
    --s.failing_mappings;
    return failMap(ENOMEM);
  }
  (void)addr;  // the kernel chooses: the region's own address for its same-address mapping, else any
  bool at_base = region->sameAddress() && !region->mapped_at_base && region_offset == 0 && bytes == region->bytes();
  void *start = composeMapping(*region, at_base ? toPointer(region->base) : nullptr, region_offset, bytes, prot);
  if (start == MAP_FAILED)
    return MAP_FAILED;
  if (at_base) {
    region->reserved = false;
    region->mapped_at_base = true;
  }
  Mapping &mapping = s.mappings[reinterpret_cast<uintptr_t>(start)];
  mapping = {bytes, region->id, region->base, region_offset, prot, {}};
  if (region->backing)
    mapping.backings.push_back(region->backing);
  for (const AliasSpan &span : region->spans)
    if (span.backing)
      mapping.backings.push_back(span.backing);
  ++region->mappings;
  ++s.stats.region_mmaps;
  g_mapping_count.fetch_add(1, std::memory_order_relaxed);
  return start;
}

int munmapLocked(void *addr, size_t length) {
  if (::munmap(addr, length) != 0)
    return -1;
  uint64_t bytes = (uint64_t(length) + kPage - 1) & ~(kPage - 1);
  forgetMappings(reinterpret_cast<uintptr_t>(addr), bytes);
  return 0;
}

bool hasMappings() { return g_mapping_count.load(std::memory_order_relaxed) != 0; }

void forgetDeviceLocked(int fd) {
  auto &regions = state().regions;
  for (auto it = regions.begin(); it != regions.end();) {
    Region &region = it->second;
    ++it;
    if (region.owner_fd == fd)
      releaseRegion(region);
  }
  // The arenas close when the last mapping that shows their pages goes.
  state().arenas.erase(fd);
}

void resetLocked() {
  State &s = state();
  s.stats = plat_model_memory_stats{};
  s.sync_log.clear();
  s.last_alias.clear();
  s.answer_set = s.answer_clear = 0;
  s.failing_mappings = 0;
}

int gpuAccessLocked(uint64_t address, void *buffer, size_t size, bool write) {
  return gpuAccess(address, buffer, size, write);
}

}  // namespace plat_model_memory

namespace {

using plat_model_memory::state;

struct LockGuard {
  LockGuard() { plat_model::lock(); }
  ~LockGuard() { plat_model::unlock(); }
};

}  // namespace

int plat_model_region_get(uint64_t gpu_address, plat_model_region *out) {
  LockGuard lock;
  const auto *region = plat_model_memory::regionHolding(gpu_address);
  if (!region)
    return -1;
  *out = {region->base,  region->va_pages, region->committed_pages, region->extent,       region->flags,
          region->alias, region->imported, region->mappings,        region->stride_pages, region->spans.size()};
  return 0;
}

void plat_model_memory_stats_get(plat_model_memory_stats *out) {
  LockGuard lock;
  *out = state().stats;
  out->regions = state().regions.size();
  out->mappings = state().mappings.size();
}

size_t plat_model_sync_log(plat_model_sync_record *out, size_t capacity) {
  LockGuard lock;
  const auto &log = state().sync_log;
  size_t n = std::min(capacity, log.size());
  std::copy(log.end() - std::ptrdiff_t(n), log.end(), out);
  return log.size();
}

size_t plat_model_last_alias_list(plat_model_alias_record *out, size_t capacity) {
  LockGuard lock;
  const auto &list = state().last_alias;
  std::copy_n(list.begin(), std::min(capacity, list.size()), out);
  return list.size();
}

int plat_model_gpu_read(uint64_t gpu_address, void *out, size_t size) {
  LockGuard lock;
  return plat_model_memory::gpuAccess(gpu_address, out, size, false);
}

int plat_model_gpu_write(uint64_t gpu_address, const void *data, size_t size) {
  LockGuard lock;
  return plat_model_memory::gpuAccess(gpu_address, const_cast<void *>(data), size, true);
}

void plat_model_set_memory_answer(uint64_t set_flags, uint64_t clear_flags) {
  LockGuard lock;
  state().answer_set = set_flags;
  state().answer_clear = clear_flags;
}

void plat_model_fail_region_mappings(unsigned count) {
  LockGuard lock;
  state().failing_mappings = count;
}
