// GPU memory calls against the device model: handles, mappings, the commands they issue and what the
// model received.
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "base_mem.h"
#include "base_test_support.h"

namespace {

// Allocates, maps, resizes, aliases and imports GPU memory on the device model. The tests judge
// the calls by the low 12 bits of the handle, by data seen from the CPU and the GPU side, and by
// the model's count of commands; the rest of a handle is the region's address. The fixture demands
// that no region is left before it ends the context, so tests free what they allocate. The last
// tests build job chains in such memory and count the jobs the dump walks.
constexpr uint64_t kPage = 4096;

plat_model_memory_stats Stats() {
  plat_model_memory_stats stats;
  plat_model_memory_stats_get(&stats);
  return stats;
}

class BaseMem : public DeviceModelTest {
protected:
  base_context ctx{};

  void SetUp() override {
    DeviceModelTest::SetUp();
    ASSERT_EQ(base_context_init(&ctx, 0), 1);
  }
  void TearDown() override {
    EXPECT_EQ(Stats().regions, 0u) << "a test left a region";
    base_context_term(&ctx);
    DeviceModelTest::TearDown();
  }

  // Gives a usable pointer only for a region mapped at its own address; for a GPU-only handle the
  // number is no CPU address.
  static void *Cpu(base_mem_handle handle) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(base_mem_handle_address(handle)));
  }
};

// The handle follows the flags the model answers with, not those asked for: the first case asks
// for 0x3 and is mapped because the answer adds 0x2000, the second asks for 0x2003 and is not,
// because the answer drops it.
TEST_F(BaseMem, AllocationHandlesFollowTheKernelsAnswer) {
  const struct {
    const char *what;
    uint32_t flags;
    uint64_t answer_set, answer_clear;
    uint64_t low_bits;     // of the handle; 0 for no handle
    bool mapped;           // read-write at the same address
    uint64_t free_calls;   // commands 7 that freeing it issues
  } cases[] = {
      {"0x2003 with the same address", 0x3, 0x2000, 0, 0x83e, true, 0},
      {"0x2003 without the same address", 0x2003, 0, 0x2000, 0x834, false, 1},
      {"GPU only", 0xc, 0, 0, 0x804, false, 1},
      {"coherent, read only, same address", 0x2001 | 0x400, 0, 0, 0x85e, false, 0},
      {"protected", 0x10003, 0, 0, 0, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Counts start again from zero here, which is why the second and the third case can both
    // expect one command 7.
    plat_model_reset();
    plat_model_set_memory_answer(c.answer_set, c.answer_clear);
    base_mem_handle handle = base_mem_alloc(&ctx, 4, 4, 0, c.flags);
    if (c.low_bits == 0) {
      EXPECT_EQ(handle, 0u);
      EXPECT_EQ(Stats().calls[5], 0u) << "no descriptor for protected memory, so no command";
      continue;
    }
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(handle & 0xfff, c.low_bits);
    plat_model_region region;
    ASSERT_EQ(plat_model_region_get(base_mem_handle_address(handle), &region), 0);
    EXPECT_EQ(region.va_pages, 4u);
    if (c.mapped) {
      EXPECT_EQ(region.mappings, 1u);
      auto *bytes = static_cast<uint8_t *>(Cpu(handle));
      bytes[0] = 1;
      bytes[4 * kPage - 1] = 0x5a;  // 16384 bytes, writable
      uint8_t seen = 0;
      // A byte written by the CPU and read from the GPU side shows that both see one memory, and
      // at offset 16383 that the mapping reaches the region's end.
      ASSERT_EQ(plat_model_gpu_read(region.base + 4 * kPage - 1, &seen, 1), 0);
      EXPECT_EQ(seen, 0x5a);
    }
    base_mem_free(&ctx, handle, 4);
    EXPECT_EQ(Stats().calls[7], c.free_calls);
    EXPECT_EQ(plat_model_region_get(region.base, &region), -1) << "freed";
  }
}

TEST_F(BaseMem, AFailedSameAddressMappingFreesTheRegion) {
  plat_model_fail_region_mappings(1);
  EXPECT_EQ(base_mem_alloc(&ctx, 2, 2, 0, 0x2003), 0u);
  plat_model_memory_stats stats = Stats();
  // The allocation itself went through and only the mapping failed. Without a mapping to remove,
  // the region has to go by command 7, which freeing a mapped one does not issue.
  EXPECT_EQ(stats.calls[5], 1u);
  EXPECT_EQ(stats.calls[7], 1u);
  EXPECT_EQ(stats.regions, 0u);
}

// Bits 0 to 13 and 15 to 18 pass, together 0x7bfff; bit 14 and the bits from 19 up are dropped.
// Bit 4 also brings in bit 2, so 0x10 becomes 0x14.
TEST_F(BaseMem, AllocationFlagsKeepOnlyTheKernelsBits) {
  const struct {
    uint32_t in;
    uint64_t out;
  } cases[] = {
      {0x10, 0x14}, {0x4000, 0}, {0x3fff, 0x3fff}, {0x78000, 0x78000}, {0xfff80000, 0}, {0xffffffff, 0x7bfff},
  };
  for (const auto &c : cases)
    EXPECT_EQ(base_mem_alloc_flags(c.in), c.out) << std::hex << c.in;
  // The model refuses bits 14 and 19 up: an allocation with them goes through only because they are cleared.
  base_mem_handle handle = base_mem_alloc(&ctx, 1, 1, 0, 0x84000 | 0xc);
  ASSERT_NE(handle, 0u);
  base_mem_free(&ctx, handle, 1);
}

TEST_F(BaseMem, TemporaryMapsNeedTheTemporaryBitAndAPageCount) {
  base_mem_handle gpu_only = base_mem_alloc(&ctx, 4, 4, 0, 0xf);
  ASSERT_EQ(gpu_only & 0xfff, 0x834u);
  uint64_t calls_before = Stats().region_mmaps;
  EXPECT_EQ(base_mem_temporary_map(&ctx, gpu_only & ~uint64_t(BASE_MEM_HANDLE_TEMP_MAPPABLE), 0, 1), nullptr);
  EXPECT_EQ(base_mem_temporary_map(&ctx, gpu_only, 0, 0), nullptr);
  EXPECT_EQ(Stats().region_mmaps, calls_before) << "no call reaches the model";

  ASSERT_EQ(plat_model_gpu_write(base_mem_handle_address(gpu_only) + 2 * kPage + 8, "page2", 6), 0);
  auto *cpu = static_cast<char *>(base_mem_temporary_map(&ctx, gpu_only, 2, 2));
  ASSERT_NE(cpu, nullptr);
  EXPECT_STREQ(cpu + 8, "page2");
  strcpy(cpu + kPage, "page3");
  char seen[6] = {};
  ASSERT_EQ(plat_model_gpu_read(base_mem_handle_address(gpu_only) + 3 * kPage, seen, 6), 0);
  EXPECT_STREQ(seen, "page3");
  EXPECT_EQ(base_mem_temporary_map(&ctx, gpu_only, 3, 2), nullptr) << "past the region";
  base_mem_temporary_unmap(&ctx, gpu_only, cpu, 2);
  EXPECT_EQ(Stats().mappings, 0u);
  base_mem_free(&ctx, gpu_only, 4);
}

TEST_F(BaseMem, CommitQueriesAndFlags) {
  base_mem_handle handle = base_mem_alloc(&ctx, 16, 2, 32, 0x20f);
  ASSERT_NE(handle, 0u);
  uint64_t pages = 0;
  ASSERT_EQ(base_mem_commit_query(&ctx, handle, &pages), BASE_OK);
  EXPECT_EQ(pages, 2u);
  ASSERT_EQ(base_mem_query_va_size(&ctx, handle, &pages), BASE_OK);
  EXPECT_EQ(pages, 16u);
  uint32_t flags = 0;
  ASSERT_EQ(base_mem_get_flags(&ctx, handle, &flags), BASE_OK);
  EXPECT_EQ(flags, 0x20fu);

  // The count is the new total, not an increase: 2 pages become 10, not 12.
  EXPECT_EQ(base_mem_commit(&ctx, handle, 10), 0);
  ASSERT_EQ(base_mem_commit_query(&ctx, handle, &pages), BASE_OK);
  EXPECT_EQ(pages, 10u);
  EXPECT_EQ(base_mem_commit(&ctx, handle, 17), -4) << "above the virtual pages";
  // Fails one command only, so the next commit meets the next error. ENOMEM comes back as -2,
  // EFAULT as -4, the same answer as for a count above the virtual pages.
  plat_model_fail_command_times(20, ENOMEM, 1);
  EXPECT_EQ(base_mem_commit(&ctx, handle, 12), -2);
  plat_model_fail_command_times(20, EFAULT, 1);
  EXPECT_EQ(base_mem_commit(&ctx, handle, 12), -4);

  // The last argument selects the bits to change: 0x20f without 0xc00, plus 0x400, is 0x60f. A
  // value with a bit outside it, such as 0x1 below, is refused.
  EXPECT_EQ(base_mem_set_flags(&ctx, handle, 0x400, 0xc00), BASE_OK);
  ASSERT_EQ(base_mem_get_flags(&ctx, handle, &flags), BASE_OK);
  EXPECT_EQ(flags, 0x60fu);
  EXPECT_EQ(base_mem_set_flags(&ctx, handle, 0x1, 0xc00), BASE_FAILED);

  base_mem_free(&ctx, handle, 16);
  EXPECT_EQ(base_mem_commit_query(&ctx, handle, &pages), BASE_FAILED);
  EXPECT_EQ(base_mem_get_flags(&ctx, handle, &flags), BASE_FAILED);
}

TEST_F(BaseMem, SyncsAndCpuOffsetsCarryTheRangeAsGiven) {
  base_mem_handle handle = base_mem_alloc(&ctx, 4, 4, 0, 0x2003);
  auto *cpu = static_cast<uint8_t *>(Cpu(handle));
  ASSERT_EQ(basep_sync_to_gpu_now_slow(&ctx, handle, cpu + 100, 50), BASE_OK);
  ASSERT_EQ(basep_sync_to_cpu_now_slow(&ctx, handle, cpu + kPage, kPage), BASE_OK);
  // Offset 12288 plus 4097 bytes is 16385, one past the region's 16384.
  EXPECT_EQ(basep_sync_to_gpu_now_slow(&ctx, handle, cpu + 3 * kPage, kPage + 1), BASE_FAILED);
  plat_model_sync_record log[2];
  ASSERT_EQ(plat_model_sync_log(log, 2), 2u);
  EXPECT_EQ(log[0].gpu_address, base_mem_handle_address(handle));
  EXPECT_EQ(log[0].cpu_address, uint64_t(uintptr_t(cpu + 100)));
  EXPECT_EQ(log[0].size, 50u);
  EXPECT_EQ(log[0].direction, 1u);
  EXPECT_EQ(log[1].size, kPage);
  EXPECT_EQ(log[1].direction, 2u);

  uint64_t offset = 0;
  ASSERT_EQ(base_mem_find_cpu_offset(&ctx, base_mem_handle_address(handle), cpu + 777, 8, &offset), BASE_OK);
  EXPECT_EQ(offset, 777u);
  // The offset is optional: with null the call only tells whether the range lies in the region.
  EXPECT_EQ(base_mem_find_cpu_offset(&ctx, base_mem_handle_address(handle), cpu + 777, 8, nullptr), BASE_OK);
  uint8_t elsewhere[8];
  EXPECT_EQ(base_mem_find_cpu_offset(&ctx, base_mem_handle_address(handle), elsewhere, 8, &offset), BASE_FAILED);
  base_mem_free(&ctx, handle, 4);
}

TEST_F(BaseMem, AliasOfTwoRegionsMappedAtItsAddress) {
  base_mem_handle a = base_mem_alloc(&ctx, 2, 2, 0, 0x200f);
  base_mem_handle b = base_mem_alloc(&ctx, 2, 2, 0, 0xf);
  ASSERT_EQ(plat_model_gpu_write(base_mem_handle_address(a) + kPage, "a1", 3), 0);
  ASSERT_EQ(plat_model_gpu_write(base_mem_handle_address(b), "b0", 3), 0);
  // Entries are handle, first page and page count. With a stride of 1 the alias shows page 1 of
  // the first region, an empty page that reads as zero, and page 0 of the second region.
  base_mem_aliasing_info list[3] = {{a, 1, 1}, {BASE_MEM_ALIAS_EMPTY_HANDLE, 0, 0}, {b, 0, 1}};
  uint64_t pages = 0;
  base_mem_handle alias = base_mem_alias(&ctx, 0x2003, 1, 3, list, &pages);
  ASSERT_NE(alias, 0u);
  EXPECT_EQ(alias & 0xfff, 0x808u);
  EXPECT_EQ(pages, 3u);
  const char *cpu = static_cast<const char *>(Cpu(alias));
  EXPECT_STREQ(cpu, "a1");
  EXPECT_EQ(cpu[kPage], 0);
  EXPECT_STREQ(cpu + 2 * kPage, "b0");

  uint64_t unmapped_pages = 0;
  // The size is stride times entries, 2 * 1 = 2 pages, though the entry fills only one of them.
  base_mem_handle gpu_alias = base_mem_alias(&ctx, 0x3, 2, 1, list, &unmapped_pages);
  EXPECT_EQ(gpu_alias & 0xfff, 0x800u);
  EXPECT_EQ(unmapped_pages, 2u);
  EXPECT_EQ(base_mem_alias(&ctx, 0x3, 0, 1, list, &unmapped_pages), 0u) << "stride 0";

  plat_model_fail_region_mappings(1);
  uint64_t regions_before = Stats().regions;
  EXPECT_EQ(base_mem_alias(&ctx, 0x2003, 1, 3, list, &pages), 0u);
  EXPECT_EQ(Stats().regions, regions_before) << "the failed alias is freed again";

  base_mem_free(&ctx, alias, pages);
  base_mem_free(&ctx, gpu_alias, unmapped_pages);
  base_mem_free(&ctx, a, 2);
  base_mem_free(&ctx, b, 2);
}

TEST_F(BaseMem, ImportOfADescriptor) {
  int buffer = memfd_create("import", MFD_CLOEXEC);
  ASSERT_GE(buffer, 0);
  ASSERT_EQ(ftruncate(buffer, 2 * kPage), 0);
  ASSERT_EQ(pwrite(buffer, "dma", 4, 0), 4);
  // An import adds bit 0 to the bits an allocation gets, so 0x83e becomes 0x83f. Padding adds to
  // the file's own pages: 2 + 3 = 5.
  const struct {
    uint64_t flags;
    uint32_t padding;
    uint64_t low_bits, pages;
  } cases[] = {{0x2003, 0, 0x83f, 2}, {0xf, 0, 0x835, 2}, {0xc, 3, 0x805, 5}};
  for (const auto &c : cases) {
    uint64_t pages = 0;
    base_mem_handle handle =
        base_mem_import_padded(&ctx, BASE_MEM_IMPORT_TYPE_DESCRIPTOR, &buffer, c.flags, c.padding, &pages);
    ASSERT_NE(handle, 0u) << c.flags;
    EXPECT_EQ(handle & 0xfff, c.low_bits) << c.flags;
    EXPECT_EQ(pages, c.pages);
    if (handle & BASE_MEM_HANDLE_CPU_MAPPING)
      EXPECT_STREQ(static_cast<const char *>(Cpu(handle)), "dma");
    base_mem_free(&ctx, handle, pages);
  }
  int missing = -1;
  uint64_t pages = 0;
  EXPECT_EQ(base_mem_import(&ctx, BASE_MEM_IMPORT_TYPE_DESCRIPTOR, &missing, 0x3, &pages), 0u);
  // The imports leave the descriptor open for the caller: the three cases above share it, and it
  // is closed only here.
  close(buffer);
}

// A job chain in GPU memory: headers at 64-byte aligned addresses, the next address at byte 24, 64 bits
// wide when bit 0 of byte 16 is set.
class JobChainDump : public BaseMem {
protected:
  base_mem_handle memory = 0;
  uint8_t *cpu = nullptr;
  uint64_t gpu = 0;

  void SetUp() override {
    BaseMem::SetUp();
    memory = base_mem_alloc(&ctx, 4, 4, 0, 0x200f);
    ASSERT_NE(memory, 0u);
    cpu = static_cast<uint8_t *>(Cpu(memory));
    gpu = base_mem_handle_address(memory);
  }
  // The memory goes first, as the base teardown counts the regions left and then ends the context.
  void TearDown() override {
    base_mem_free(&ctx, memory, 4);
    BaseMem::TearDown();
  }
  // A narrow link keeps only the low 32 bits of the address, so the job it points to must lie
  // below 4 GB.
  void Job(uint64_t offset, uint64_t next, bool wide) {
    cpu[offset + 16] = wide ? 1 : 0;
    memcpy(cpu + offset + 24, &next, wide ? 8 : 4);
  }
  uint64_t Walked() { return Stats().calls[16]; }
};

TEST_F(JobChainDump, WalksEveryJobAndStopsAtTheEnd) {
  Job(0, gpu + 2 * kPage + 64, true);
  // This link is narrow where the one before is wide, and it leads back from offset 8256 to 4224,
  // so the walk can rely neither on one width nor on rising addresses.
  Job(2 * kPage + 64, gpu + kPage + 128, false);
  Job(kPage + 128, 0, true);
  base_jd_event_dump_job_gpu_info(&ctx, gpu);
  EXPECT_EQ(Walked(), 3u);
  EXPECT_EQ(Stats().mappings, 1u) << "every dumping map was unmapped";

  const struct {
    const char *what;
    uint64_t start;
    uint64_t walked;
  } ends[] = {{"no chain", 0, 0}, {"unaligned", gpu + 8, 0}, {"outside every region", 0x4000000, 0}};
  for (const auto &e : ends) {
    plat_model_reset();
    base_jd_event_dump_job_gpu_info(&ctx, e.start);
    EXPECT_EQ(Walked(), e.walked) << e.what;
  }
}

TEST_F(JobChainDump, AChainThatLoopsEnds) {
  Job(0, gpu + 64, false);
  Job(64, gpu, true);
  base_jd_event_dump_job_gpu_info(&ctx, gpu);
  // The two jobs point at each other, so no zero link is ever met and only the limit stops the
  // walk.
  EXPECT_EQ(Walked(), uint64_t(BASE_JOB_DUMP_MAX_JOBS));
  EXPECT_EQ(Stats().mappings, 1u);
}

TEST_F(JobChainDump, NothingIsWalkedWhileDumpingIsDisabled) {
  Job(0, 0, false);
  basep_dump_job_gpu_set_enabled_state(&ctx, 0);
  base_jd_event_dump_job_gpu_info(&ctx, gpu);
  EXPECT_EQ(Walked(), 0u);
  basep_dump_job_gpu_set_enabled_state(&ctx, 1);
  // The same chain is walked once dumping is on again, which shows that the zero above came from
  // the switch and not from the chain.
  base_jd_event_dump_job_gpu_info(&ctx, gpu);
  EXPECT_EQ(Walked(), 1u);
}

}  // namespace
