// GPU memory of the device model, driven with records written out by hand from the kernel interface: the
// model must refuse what a strict kernel refuses, so that a wrong record on the driver side fails a test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "plat_kdrv.h"
#include "plat_model.h"

namespace {

// Drives the device model through the same open, ioctl and mmap entry points a driver uses, and
// checks the outcome through the plat_model_* functions. A Device owns one descriptor; its methods
// pack 64-bit words into ioctl records and unpack the replies. The address answered by an
// allocation, alias or import is then the handle for later commands, the mmap offset and the GPU
// address for plat_model_gpu_read and plat_model_gpu_write. Model state outlives a Device, so the
// fixture resets it around each test. Regions requested with 0x2000 go away with their last unmap,
// while the others are freed explicitly or dropped when their device closes.
constexpr uint64_t kPage = 4096;

// The record size is part of the request number, so each size below has to equal the bytes of the
// record passed: 32 is four 64-bit words, 8 a single address.
unsigned long request(unsigned dir, unsigned nr, unsigned size) { return _IOC(dir, 0x80, nr, size); }
const unsigned long kAlloc = request(_IOC_READ | _IOC_WRITE, 5, 32);
const unsigned long kQuery = request(_IOC_READ | _IOC_WRITE, 6, 16);
const unsigned long kFree = request(_IOC_WRITE, 7, 8);
const unsigned long kSync = request(_IOC_WRITE, 15, 32);
const unsigned long kFindOffset = request(_IOC_READ | _IOC_WRITE, 16, 24);
const unsigned long kCommit = request(_IOC_WRITE, 20, 16);
const unsigned long kAlias = request(_IOC_READ | _IOC_WRITE, 21, 32);
const unsigned long kImport = request(_IOC_READ | _IOC_WRITE, 22, 24);
const unsigned long kSetFlags = request(_IOC_WRITE, 23, 24);

struct Device {
  // A failed open leaves fd negative; the destructor then skips the close.
  int fd = plat_kdrv_open("/dev/vesk0", O_RDWR | O_CLOEXEC, PLAT_KDRV_POLICY_MODEL);
  ~Device() {
    if (fd >= 0)
      plat_kdrv_close(fd);
  }

  // Command 5: {va, commit, extent, flags} in, {flags, address} out. Returns the ioctl result.
  int alloc(uint64_t va, uint64_t commit, uint64_t extent, uint64_t flags, uint64_t *out_flags, uint64_t *address) {
    // The record is both input and output: the reply overwrites the first two words, so va becomes
    // the flags and commit becomes the address. Both are copied out whatever the result, and mean
    // something only when it is 0.
    uint64_t record[4] = {va, commit, extent, flags};
    int result = plat_kdrv_ioctl(fd, kAlloc, record);
    *out_flags = record[0];
    *address = record[1];
    return result;
  }
  // Shorthand that commits every page and asks for no extent. A refusal is recorded as a non-fatal
  // failure and the address is still returned, so the calling test goes on.
  uint64_t alloc(uint64_t va, uint64_t flags = 0xf) {
    uint64_t answered, address;
    EXPECT_EQ(alloc(va, va, 0, flags, &answered, &address), 0);
    return address;
  }
  // The answer comes back in word 0, where the address was sent.
  int query(uint64_t address, uint64_t what, uint64_t *value) {
    uint64_t record[2] = {address, what};
    int result = plat_kdrv_ioctl(fd, kQuery, record);
    *value = record[0];
    return result;
  }
  // The by-value parameter itself serves as the 8-byte record.
  int free(uint64_t address) { return plat_kdrv_ioctl(fd, kFree, &address); }
  int commit(uint64_t address, uint64_t pages) {
    uint64_t record[2] = {address, pages};
    return plat_kdrv_ioctl(fd, kCommit, record);
  }
  // The region is chosen by the file offset, which is its GPU address; an offset further into the
  // region maps from that page on. Failures come back as MAP_FAILED with errno set, for the test
  // to judge.
  void *map(uint64_t address, uint64_t bytes, int prot = PROT_READ | PROT_WRITE) {
    return plat_kdrv_mmap(nullptr, bytes, prot, MAP_SHARED, fd, off_t(address));
  }
};

class DeviceModelMemory : public ::testing::Test {
protected:
  // The exact call and sync counts compared in the tests depend on starting from a reset model.
  void SetUp() override { plat_model_reset(); }
  // Device objects local to a test body are destroyed before this runs, so their descriptors are
  // already closed here.
  void TearDown() override {
    plat_model_reset();
    plat_model_memory_stats stats;
    plat_model_memory_stats_get(&stats);
    EXPECT_EQ(stats.regions, 0u) << "a test left a region";
  }
};

// The lookup accepts any address inside a region, not just its first page, unlike the query,
// commit and free commands.
bool regionExists(uint64_t address) {
  plat_model_region region;
  return plat_model_region_get(address, &region) == 0;
}

TEST_F(DeviceModelMemory, SameAddressRegionIsMappedAtItsGpuAddressAndFreedByItsLastUnmap) {
  Device d;
  uint64_t flags, address;
  // Four virtual pages with two committed, so the region's size and its commitment can be told
  // apart below.
  ASSERT_EQ(d.alloc(4, 2, 0, 0x200f, &flags, &address), 0);
  EXPECT_EQ(flags, 0x200fu);
  EXPECT_EQ(address % kPage, 0u);
  EXPECT_GE(address, PLAT_MODEL_GPU_WINDOW_BASE);
  EXPECT_LE(address + 4 * kPage, PLAT_MODEL_GPU_WINDOW_END);

  auto *cpu = static_cast<uint8_t *>(d.map(address, 4 * kPage));
  // With 0x2000 in the flags, the first full mapping has to land at the GPU address itself, so one
  // pointer value serves both sides.
  ASSERT_EQ(reinterpret_cast<uintptr_t>(cpu), address);
  // A further mapping of one page (a temporary map) shows the same memory elsewhere.
  auto *page2 = static_cast<uint8_t *>(d.map(address + 2 * kPage, kPage));
  ASSERT_NE(page2, MAP_FAILED);
  EXPECT_NE(page2, cpu + 2 * kPage);

  // Page index 2 lies beyond the two committed pages (0 and 1); the model is still expected to
  // show the byte to the GPU read and to the second mapping.
  cpu[2 * kPage + 5] = 0xa5;
  uint8_t seen = 0;
  ASSERT_EQ(plat_model_gpu_read(address + 2 * kPage + 5, &seen, 1), 0);
  EXPECT_EQ(seen, 0xa5);
  EXPECT_EQ(page2[5], 0xa5);
  const uint32_t word = 0x12345678;
  ASSERT_EQ(plat_model_gpu_write(address + 100, &word, sizeof word), 0);
  EXPECT_EQ(memcmp(cpu + 100, &word, sizeof word), 0);

  plat_model_region region;
  // Looks the region up by its last page, and must get back the base rather than the address
  // given.
  ASSERT_EQ(plat_model_region_get(address + 3 * kPage, &region), 0);
  EXPECT_EQ(region.base, address);
  EXPECT_EQ(region.va_pages, 4u);
  EXPECT_EQ(region.committed_pages, 2u);
  EXPECT_EQ(region.mappings, 2u);

  // Two mappings are counted, so removing the large one leaves one holder; the region goes only
  // with the second unmap, without any free command.
  ASSERT_EQ(plat_kdrv_munmap(cpu, 4 * kPage), 0);
  EXPECT_TRUE(regionExists(address)) << "the temporary map still holds it";
  ASSERT_EQ(plat_kdrv_munmap(page2, kPage), 0);
  EXPECT_FALSE(regionExists(address));
  uint64_t value;
  EXPECT_EQ(d.query(address, 1, &value), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(DeviceModelMemory, RefusesAllocationRecordsAKernelRefuses) {
  Device d;
  // Each row breaks one rule and keeps the rest valid. Flag 0x200 and a non-zero extent must come
  // together, hence a row for each half alone. The last row asks for one page more than the window
  // holds and commits none, so its size alone is at fault and the answer is ENOMEM, not EINVAL.
  const struct {
    const char *what;
    uint64_t va, commit, extent, flags;
    int expected_errno;
  } cases[] = {
      {"no pages", 0, 0, 0, 0xf, EINVAL},
      {"commit above the virtual pages", 4, 5, 0, 0xf, EINVAL},
      {"bit 14", 4, 4, 0, 0x4000 | 0xf, EINVAL},
      {"bit 19", 4, 4, 0, 0x80000 | 0xf, EINVAL},
      {"grow on fault without an extent", 4, 4, 0, 0x200 | 0xf, EINVAL},
      {"an extent without grow on fault", 4, 4, 32, 0xf, EINVAL},
      {"more pages than the window", (PLAT_MODEL_GPU_WINDOW_END - PLAT_MODEL_GPU_WINDOW_BASE) / kPage + 1, 0, 0, 0xf,
       ENOMEM},
  };
  for (const auto &c : cases) {
    uint64_t flags = 0, address = 0;
    // Cleared so that the EINVAL of the previous row cannot satisfy this one.
    errno = 0;
    EXPECT_EQ(d.alloc(c.va, c.commit, c.extent, c.flags, &flags, &address), -1) << c.what;
    EXPECT_EQ(errno, c.expected_errno) << c.what;
  }
  plat_model_memory_stats stats;
  plat_model_memory_stats_get(&stats);
  // The counter is indexed by command number, and refused calls count too.
  EXPECT_EQ(stats.calls[5], std::size(cases));
  EXPECT_EQ(stats.regions, 0u);
}

TEST_F(DeviceModelMemory, AFullWindowAnswersOutOfMemory) {
  Device d;
  // 64 MiB in 4096-byte pages is 16384 pages per region. Nothing is committed, so address space
  // runs out, not memory.
  constexpr uint64_t kChunkPages = 64 * 1024 * 1024 / kPage;
  std::vector<uint64_t> regions;
  uint64_t flags, address;
  // The size is tested first, which caps the loop at 64 regions. When an allocation is refused,
  // nothing runs between it and the errno check below.
  while (regions.size() < 64 && d.alloc(kChunkPages, 0, 0, 0xc, &flags, &address) == 0)
    regions.push_back(address);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_GT(regions.size(), 8u);
  // Fewer than 64 regions proves that the loop ended with a refusal and not at its cap.
  EXPECT_LT(regions.size(), 64u);
  for (uint64_t r : regions)
    EXPECT_EQ(d.free(r), 0);
}

TEST_F(DeviceModelMemory, QueryCommitAndFlagsNameARegionByItsFirstPage) {
  Device d;
  uint64_t flags, address;
  // Flag 0x200 is accepted here because an extent of 32 pages comes with it.
  ASSERT_EQ(d.alloc(8, 2, 32, 0x20f, &flags, &address), 0);
  uint64_t value;
  // Query 1 answers the committed pages, 2 the virtual pages and 3 the flags; 4 is refused below.
  const struct {
    uint64_t query, expected;
  } queries[] = {{1, 2}, {2, 8}, {3, 0x20f}};
  for (const auto &q : queries) {
    ASSERT_EQ(d.query(address, q.query, &value), 0) << q.query;
    EXPECT_EQ(value, q.expected) << q.query;
  }
  EXPECT_EQ(d.query(address, 4, &value), -1);
  // An address one page into the region is refused, although plat_model_region_get would find the
  // region by it.
  EXPECT_EQ(d.query(address + kPage, 1, &value), -1);
  EXPECT_EQ(errno, EINVAL);

  // Committed pages keep their data; decommitted ones read zero when committed again.
  ASSERT_EQ(d.commit(address, 8), 0);
  const uint64_t pattern = 0x0123456789abcdefull;
  ASSERT_EQ(plat_model_gpu_write(address + 6 * kPage, &pattern, 8), 0);
  ASSERT_EQ(plat_model_gpu_write(address + 1 * kPage, &pattern, 8), 0);
  // The commit command takes the new total, not a difference. Going from 8 to 3 keeps pages 0 to 2
  // and drops 3 to 7, so after growing back to 8 the pattern in page 6 is gone and the one in page
  // 1 remains.
  ASSERT_EQ(d.commit(address, 3), 0);
  ASSERT_EQ(d.commit(address, 8), 0);
  // Starts at 1 so that a zero has to come from the model.
  uint64_t read = 1;
  ASSERT_EQ(plat_model_gpu_read(address + 6 * kPage, &read, 8), 0);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(plat_model_gpu_read(address + 1 * kPage, &read, 8), 0);
  EXPECT_EQ(read, pattern);
  EXPECT_EQ(d.commit(address, 9), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(d.commit(address + kPage, 1), -1);

  // The record is {address, new bits, mask}. Bits outside the mask stay: 0x20f without 0xc00 is
  // 0x20f, and adding 0x400 gives 0x60f.
  uint64_t set[3] = {address, 0x400, 0xc00};
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, kSetFlags, set), 0);
  ASSERT_EQ(d.query(address, 3, &value), 0);
  EXPECT_EQ(value, 0x60fu);
  // Bit 0x1 is not covered by the mask 0xc00, and the call is refused rather than the bit ignored.
  uint64_t outside_mask[3] = {address, 0x1, 0xc00};
  EXPECT_EQ(plat_kdrv_ioctl(d.fd, kSetFlags, outside_mask), -1);

  EXPECT_EQ(d.free(address + kPage), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(d.free(address), 0);
  EXPECT_EQ(d.free(address), -1);
}

TEST_F(DeviceModelMemory, RegionMappingsAreCheckedAgainstTheRegion) {
  Device d;
  // Flags 0x2005 lack the bits 0x2 and 0x8 of the usual 0x200f; such a region may be mapped for
  // reading only.
  uint64_t read_only = d.alloc(2, 0x2005);
  uint64_t other = d.alloc(2, 0xf);
  EXPECT_EQ(d.map(read_only, 2 * kPage), MAP_FAILED) << "write access to a region the CPU may not write";
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(d.map(other, 3 * kPage), MAP_FAILED) << "past the region's end";
  EXPECT_EQ(d.map(other + 2 * kPage, kPage), MAP_FAILED) << "an offset that names no region";
  EXPECT_EQ(plat_kdrv_mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE, d.fd, off_t(other)), MAP_FAILED);
  // Makes the next region mapping fail with ENOMEM. The failure is used up by the call below, so
  // the read-only mapping after it succeeds.
  plat_model_fail_region_mappings(1);
  EXPECT_EQ(d.map(other, kPage), MAP_FAILED);
  EXPECT_EQ(errno, ENOMEM);

  void *ro = d.map(read_only, 2 * kPage, PROT_READ);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(ro), read_only);
  // This single unmap must release the region, which also shows that the refused attempts above
  // were not counted as mappings.
  EXPECT_EQ(plat_kdrv_munmap(ro, 2 * kPage), 0);
  EXPECT_FALSE(regionExists(read_only));
  EXPECT_EQ(d.free(other), 0);
}

TEST_F(DeviceModelMemory, SyncAndCpuOffsetNeedARangeThatMapsTheRegion) {
  Device d;
  uint64_t a = d.alloc(4, 0xf);
  uint64_t b = d.alloc(4, 0xf);
  // Maps only pages 1 and 2 of a, so CPU offsets within the mapping and GPU offsets within the
  // region differ by one page.
  auto *cpu = static_cast<uint8_t *>(d.map(a + kPage, 2 * kPage));
  ASSERT_NE(cpu, MAP_FAILED);

  struct SyncRecord {
    uint64_t gpu, cpu, size;
    uint8_t direction, padding[7];
  };
  // The size has to match the 32 bytes encoded in kSync.
  static_assert(sizeof(SyncRecord) == 32);
  // The accepted rows name the region by its first page although the mapping begins at page 1. The
  // row past the mapping starts one page in and asks for kPage + 1 bytes, which ends one byte
  // beyond the two mapped pages.
  const struct {
    const char *what;
    SyncRecord record;
    int result;
  } cases[] = {
      {"to the GPU", {a, uint64_t(uintptr_t(cpu)) + 16, 100, 1, {}}, 0},
      {"to the CPU, the whole mapping", {a, uint64_t(uintptr_t(cpu)), 2 * kPage, 2, {}}, 0},
      {"past the mapping", {a, uint64_t(uintptr_t(cpu)) + kPage, kPage + 1, 1, {}}, -1},
      {"another region", {b, uint64_t(uintptr_t(cpu)), 16, 1, {}}, -1},
      {"an unaligned GPU address", {a + 8, uint64_t(uintptr_t(cpu)), 16, 1, {}}, -1},
      {"direction 3", {a, uint64_t(uintptr_t(cpu)), 16, 3, {}}, -1},
      {"padding not zero", {a, uint64_t(uintptr_t(cpu)), 16, 1, {0, 0, 1}}, -1},
      {"size 0", {a, uint64_t(uintptr_t(cpu)), 0, 1, {}}, -1},
  };
  // Each row is copied because the table is const and the call is given a modifiable record.
  for (auto c : cases)
    EXPECT_EQ(plat_kdrv_ioctl(d.fd, kSync, &c.record), c.result) << c.what;
  plat_model_memory_stats stats;
  plat_model_memory_stats_get(&stats);
  // Only accepted syncs are counted, one in each direction; the refused rows show up neither here
  // nor in the log.
  EXPECT_EQ(stats.syncs_to_gpu, 1u);
  EXPECT_EQ(stats.syncs_to_cpu, 1u);
  plat_model_sync_record log[4];
  // The log has room for four and returns the number stored, oldest first.
  ASSERT_EQ(plat_model_sync_log(log, 4), 2u);
  EXPECT_EQ(log[0].cpu_address, uint64_t(uintptr_t(cpu)) + 16);
  EXPECT_EQ(log[0].size, 100u);
  EXPECT_EQ(log[1].direction, 2u);

  // The CPU offset is counted from the GPU address given.
  uint64_t find[3] = {a, uint64_t(uintptr_t(cpu)) + 40, 8};
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, kFindOffset, find), 0);
  // The mapping starts one page into a, so byte 40 of it is 4096 + 40 = 4136 bytes from a.
  EXPECT_EQ(find[0], kPage + 40);
  // Counted from the second page of a, the same CPU address is 40 bytes away. This command accepts
  // an address inside the region, where query, commit and free want its start.
  uint64_t find_page[3] = {a + kPage, uint64_t(uintptr_t(cpu)) + 40, 8};
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, kFindOffset, find_page), 0);
  EXPECT_EQ(find_page[0], 40u);
  uint64_t find_other[3] = {b, uint64_t(uintptr_t(cpu)), 8};
  EXPECT_EQ(plat_kdrv_ioctl(d.fd, kFindOffset, find_other), -1);

  EXPECT_EQ(plat_kdrv_munmap(cpu, 2 * kPage), 0);
  EXPECT_EQ(d.free(a), 0);
  EXPECT_EQ(d.free(b), 0);
}

// One element of the list that the alias command reads through a pointer; offset and length count
// pages, and handle is a region address that may carry extra low bits.
struct AliasEntry {
  uint64_t handle, offset, length;
};

TEST_F(DeviceModelMemory, AliasShowsItsEntriesAtEqualDistances) {
  Device d;
  uint64_t a = d.alloc(4, 0xf), b = d.alloc(2, 0xf);
  // Tags each page of a with 0xa0 plus its index, so a value read through the alias tells which
  // page is shown.
  for (uint64_t page = 0; page < 4; ++page) {
    uint32_t tag = 0xa0 + uint32_t(page);
    ASSERT_EQ(plat_model_gpu_write(a + page * kPage, &tag, 4), 0);
  }
  uint32_t tag_b = 0xb0;
  ASSERT_EQ(plat_model_gpu_write(b, &tag_b, 4), 0);

  // Entry 0: pages 1-2 of a; entry 1: nothing; entry 2: page 0 of b. Handles carry their low bits.
  AliasEntry list[3] = {{a | 0x83e, 1, 2}, {0x4000, 0, 0}, {b | 0x834, 0, 1}};
  // The request is {flags, stride, count, list pointer}, and the reply puts flags, address and
  // page count in the first three words. Three entries at a stride of 3 pages make 9 pages.
  uint64_t record[4] = {0x2003, 3, 3, uint64_t(uintptr_t(list))};
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, kAlias, record), 0);
  uint64_t flags = record[0], alias = record[1], pages = record[2];
  // Bit 0x4000 is refused in an allocation request but appears in this reply, in place of the
  // requested 0x2000.
  EXPECT_EQ(flags, 0x4003u) << "a same-address request is answered as a same-address alias";
  EXPECT_EQ(pages, 9u);
  plat_model_alias_record received[3];
  ASSERT_EQ(plat_model_last_alias_list(received, 3), 3u);
  EXPECT_EQ(received[1].handle, 0x4000u);

  // Entry i starts at page 3 * i. Pages 0 and 1 show pages 1 and 2 of a, page 2 is the unused rest
  // of the stride, pages 3 to 5 belong to the empty entry, and page 6 shows b. Uncovered pages
  // read zero.
  const struct {
    uint64_t offset;
    uint32_t expected;
  } gpu_view[] = {{0, 0xa1}, {kPage, 0xa2}, {2 * kPage, 0}, {3 * kPage, 0}, {6 * kPage, 0xb0}, {7 * kPage, 0}};
  for (const auto &v : gpu_view) {
    uint32_t seen = 1;
    ASSERT_EQ(plat_model_gpu_read(alias + v.offset, &seen, 4), 0) << v.offset;
    EXPECT_EQ(seen, v.expected) << v.offset;
  }

  auto *cpu = static_cast<uint32_t *>(d.map(alias, 9 * kPage));
  ASSERT_EQ(reinterpret_cast<uintptr_t>(cpu), alias);
  for (const auto &v : gpu_view)
    EXPECT_EQ(cpu[v.offset / 4], v.expected) << v.offset;
  cpu[6 * kPage / 4] = 0xb1;  // written through the alias, seen in b
  uint32_t seen = 0;
  ASSERT_EQ(plat_model_gpu_read(b, &seen, 4), 0);
  EXPECT_EQ(seen, 0xb1u);

  EXPECT_EQ(d.free(a), 0) << "the alias keeps the memory it shows";
  EXPECT_EQ(cpu[0], 0xa1u);
  // The alias is a same-address region, so its last unmap releases it; b was only shown by it and
  // still needs its own free.
  ASSERT_EQ(plat_kdrv_munmap(cpu, 9 * kPage), 0);
  EXPECT_FALSE(regionExists(alias));
  EXPECT_EQ(d.free(b), 0);
}

TEST_F(DeviceModelMemory, RefusesAliasListsAKernelRefuses) {
  Device d;
  uint64_t a = d.alloc(4, 0xf);
  // Stride 0 is paired with length 0, so the length rule cannot be what refuses it. In the last
  // row 2^40 * 2^30 is 2^70, which wraps to 0 in 64 bits; the list has just one entry, so the
  // refusal has to come before the claimed entries are read.
  const struct {
    const char *what;
    AliasEntry entry;
    uint64_t stride, count;
  } cases[] = {
      {"an unknown handle", {a + 16 * kPage, 0, 1}, 2, 1},
      {"a range past the region", {a, 3, 2}, 2, 1},
      {"a length above the stride", {a, 0, 3}, 2, 1},
      {"count 0", {a, 0, 1}, 2, 0},
      {"stride 0", {a, 0, 0}, 0, 1},
      {"an overflowing count x stride", {a, 0, 1}, 1ull << 40, 1ull << 30},
  };
  for (const auto &c : cases) {
    AliasEntry list[1] = {c.entry};
    uint64_t record[4] = {0x3, c.stride, c.count, uint64_t(uintptr_t(list))};
    errno = 0;
    EXPECT_EQ(plat_kdrv_ioctl(d.fd, kAlias, record), -1) << c.what;
    EXPECT_EQ(errno, EINVAL) << c.what;
  }
  plat_model_memory_stats stats;
  plat_model_memory_stats_get(&stats);
  // Only a is left: no refused request may leave an alias region behind.
  EXPECT_EQ(stats.regions, 1u);
  EXPECT_EQ(d.free(a), 0);
}

TEST_F(DeviceModelMemory, ImportsADescriptorAsARegion) {
  Device d;
  int buffer = memfd_create("test-buffer", MFD_CLOEXEC);
  ASSERT_GE(buffer, 0);
  ASSERT_EQ(ftruncate(buffer, 3 * kPage), 0);
  ASSERT_EQ(pwrite(buffer, "shared", 6, kPage), 6);

  // 24 bytes, the size encoded in kImport. The handle field holds the address of a 32-bit
  // descriptor, not the descriptor itself.
  struct ImportRecord {
    uint64_t flags, handle;
    uint32_t type, padding;
  };
  int32_t handle = buffer;
  ImportRecord record = {0x2003, uint64_t(uintptr_t(&handle)), 2, 0};
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, kImport, &record), 0);
  // The reply is three 64-bit words, flags, address and page count, laid over the request; the
  // third covers type and padding, so the record is copied out instead of read by member.
  uint64_t out[3];
  memcpy(out, &record, sizeof out);
  EXPECT_EQ(out[0], 0x2003u);
  EXPECT_EQ(out[2], 3u);
  close(buffer);  // the region holds the memory

  // One byte longer than the text and zero-filled, so the string comparison finds a terminator.
  char seen[7] = {};
  ASSERT_EQ(plat_model_gpu_read(out[1] + kPage, seen, 6), 0);
  EXPECT_STREQ(seen, "shared");
  auto *cpu = static_cast<char *>(d.map(out[1], 3 * kPage));
  ASSERT_EQ(reinterpret_cast<uintptr_t>(cpu), out[1]);
  EXPECT_EQ(memcmp(cpu + kPage, "shared", 6), 0);
  EXPECT_EQ(d.commit(out[1], 1), -1) << "imported memory is committed by its owner";
  ASSERT_EQ(plat_kdrv_munmap(cpu, 3 * kPage), 0);
  EXPECT_FALSE(regionExists(out[1]));

  // The variable still holds the old number, which was closed above.
  int32_t closed = buffer;
  ImportRecord bad[] = {
      {0x3, uint64_t(uintptr_t(&closed)), 2, 0},  // a closed descriptor
      {0x3, uint64_t(uintptr_t(&handle)), 1, 0},  // an unknown type
      {0x3, 0, 2, 0},                             // no handle
  };
  for (auto &r : bad)
    EXPECT_EQ(plat_kdrv_ioctl(d.fd, kImport, &r), -1);
}

TEST_F(DeviceModelMemory, CloseForgetsRegionsButHeldMappingsKeepTheirMemory) {
  // Allocated with new so that the test can close the device while its mappings are still in
  // place.
  auto *d = new Device;
  uint64_t a = d->alloc(2, 0x200f);
  uint64_t b = d->alloc(2, 0xf);
  auto *cpu = static_cast<uint32_t *>(d->map(a, 2 * kPage));
  auto *other = static_cast<uint32_t *>(d->map(b, kPage));
  ASSERT_NE(other, MAP_FAILED);
  cpu[1] = 7;
  other[1] = 9;
  delete d;
  EXPECT_FALSE(regionExists(a));
  EXPECT_FALSE(regionExists(b));
  EXPECT_EQ(cpu[1], 7u);
  EXPECT_EQ(other[1], 9u);
  // The mappings outlive the device, so they are released here, after the close.
  EXPECT_EQ(plat_kdrv_munmap(cpu, 2 * kPage), 0);
  EXPECT_EQ(plat_kdrv_munmap(other, kPage), 0);

  // A mapping is the descriptor's own: another device cannot map or free a region it did not make.
  Device first, second;
  uint64_t c = first.alloc(1, 0xf);
  // The address is valid and live, but only for the descriptor that allocated it.
  EXPECT_EQ(second.map(c, kPage), MAP_FAILED);
  EXPECT_EQ(second.free(c), -1);
  EXPECT_EQ(second.commit(c, 1), -1);
  EXPECT_EQ(first.free(c), 0);
}

// Counts directory entries, so ".", ".." and the descriptor opened for the listing itself are
// included. That surplus is the same on each call and cancels when two counts are compared.
// Returns 0 if the directory cannot be opened.
size_t openDescriptors() {
  size_t count = 0;
  if (DIR *dir = opendir("/proc/self/fd")) {
    while (readdir(dir))
      ++count;
    closedir(dir);
  }
  return count;
}

// Lowers the process's descriptor limit for a scope.
struct DescriptorLimit {
  rlimit saved{};
  explicit DescriptorLimit(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    // Only the soft limit is lowered, and never above the hard one; the hard limit stays as it
    // was, so the destructor can restore the saved values.
    low.rlim_cur = std::min(limit, saved.rlim_max);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
};

// Regions share a few descriptors of their device: far more regions live than the process may open descriptors,
// each keeps its own bytes, a freed range reads zero when handed out again, and closing the device gives back
// every descriptor it took.
TEST_F(DeviceModelMemory, ManyRegionsLiveUnderALowDescriptorLimit) {
  constexpr size_t kRegions = 20000;
  const size_t before = openDescriptors();
  size_t made = 0;
  int refusal = 0;
  {
    // Declared before the device, so it is in force when the device opens and is lifted only after
    // the device has closed, as destruction runs in reverse order.
    DescriptorLimit limit(before + 64);
    Device d;
    ASSERT_GE(d.fd, 0);
    std::vector<uint64_t> regions(kRegions);
    uint64_t flags;
    for (; made < kRegions; ++made) {
      if (d.alloc(1, 1, 0, 0xf, &flags, &regions[made]) != 0) {
        refusal = errno;  // reported once the limit is back, as reporting may need a descriptor
        break;
      }
      // A different value for each index, written at byte 8, so regions sharing storage by mistake
      // would show each other's tags.
      uint64_t tag = made * 2654435761u;
      ASSERT_EQ(plat_model_gpu_write(regions[made] + 8, &tag, sizeof tag), 0);
    }
    // Skipped after a refusal, because the entries from made onward then hold no region.
    if (made == kRegions) {
      // Samples every 997th region, 0 to 19940, which makes 21 mappings. Word 1 is the tag at byte
      // 8; the new value goes to word 2, at byte 16, so the tags survive for the full check that
      // follows.
      for (size_t i = 0; i < kRegions; i += 997) {
        auto *cpu = static_cast<uint64_t *>(d.map(regions[i], kPage));
        ASSERT_NE(cpu, MAP_FAILED);
        EXPECT_EQ(cpu[1], i * 2654435761u) << "region " << i;
        cpu[2] = i;
        uint64_t seen = 0;
        ASSERT_EQ(plat_model_gpu_read(regions[i] + 16, &seen, sizeof seen), 0);
        EXPECT_EQ(seen, i);
        ASSERT_EQ(plat_kdrv_munmap(cpu, kPage), 0);
      }
      for (size_t i = 0; i < kRegions; ++i) {
        uint64_t tag = 0;
        ASSERT_EQ(plat_model_gpu_read(regions[i] + 8, &tag, sizeof tag), 0);
        ASSERT_EQ(tag, i * 2654435761u) << "region " << i;
      }
      // Every other region goes; the new ones take their pages and read zero.
      for (size_t i = 0; i < kRegions; i += 2)
        ASSERT_EQ(d.free(regions[i]), 0);
      // Runs after all the even regions have been freed, so the new ones can take over used pages.
      // The tag starts at 1, so the zero must come from the model.
      for (size_t i = 0; i < kRegions; i += 2) {
        ASSERT_EQ(d.alloc(1, 1, 0, 0xf, &flags, &regions[i]), 0);
        uint64_t tag = 1;
        ASSERT_EQ(plat_model_gpu_read(regions[i] + 8, &tag, sizeof tag), 0);
        ASSERT_EQ(tag, 0u) << "region " << i;
      }
      // The odd regions were never freed, and must keep their tags while their neighbours are
      // replaced.
      for (size_t i = 1; i < kRegions; i += 2) {
        uint64_t tag = 0;
        ASSERT_EQ(plat_model_gpu_read(regions[i] + 8, &tag, sizeof tag), 0);
        ASSERT_EQ(tag, i * 2654435761u) << "region " << i;
      }
    }
  }
  EXPECT_EQ(made, kRegions) << "refused: " << strerror(refusal);
  // Compared after the inner scope has ended, when the device is closed.
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
