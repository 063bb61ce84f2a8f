// The hardware-counter reader on the device model: start-up and its failures, samples and their layout, the
// stop from another thread; and streams and fences.
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base_context.h"
#include "base_hwcnt_reader.h"
#include "base_test_support.h"

namespace {

using namespace std::chrono_literals;

// Runs the counter reader and the stream and fence calls against a device model whose faults and
// counter values the tests set beforehand. A sample is asked for once or periodically, fetched
// with a get, read at fixed offsets and given back with a put. Setup gives a test its own context;
// teardown ends it and then checks that the model counts no open reader, so tests end their
// readers themselves.
class HwcntReader : public DeviceModelTest {
protected:
  void SetUp() override {
    DeviceModelTest::SetUp();
    ASSERT_EQ(base_context_init(&ctx, 1), 1);
  }
  void TearDown() override {
    base_context_term(&ctx);
    EXPECT_EQ(plat_model_hwcnt_open_readers(), 0u);
    DeviceModelTest::TearDown();
  }
  base_context ctx{};
};

// A bit enables four counters, so 16 set bits cover the 64 counters of a block.
const uint32_t kAllBlocks[4] = {0xffff, 0xffff, 0xffff, 0xffff};

/* The model's own property buffer with core group 0's core mask (key 64) replaced. */
std::vector<uint8_t> propertiesWithCoreMask(uint64_t mask) {
  std::vector<uint8_t> bytes(plat_model_gpu_property_buffer(nullptr, 0));
  plat_model_gpu_property_buffer_with(64, mask, bytes.data(), bytes.size());
  return bytes;
}

// A block is 64 counters of 4 bytes, 256 in all: block 3, counter 5 lies at byte 3 * 256 + 5 * 4 =
// 788.
uint32_t counterOf(const base_hwcnt_reader_buffer &buffer, unsigned block, unsigned index) {
  uint32_t value;
  memcpy(&value, static_cast<const uint8_t *>(buffer.address) + block * 256 + index * 4, 4);
  return value;
}

TEST_F(HwcntReader, StartUpFailuresLeaveNothingOpen) {
  int before = OpenDescriptorCount();
  base_hwcnt_reader *reader = nullptr;
  plat_model_hwcnt_set_api_version(2);
  EXPECT_EQ(base_hwcnt_reader_init(&reader, &ctx, 4, kAllBlocks), 3);
  plat_model_hwcnt_set_api_version(1);
  plat_model_hwcnt_fail_mapping(1);
  EXPECT_EQ(base_hwcnt_reader_init(&reader, &ctx, 4, kAllBlocks), 3);
  plat_model_hwcnt_fail_mapping(0);
  plat_model_fail_command(8, ENOMEM);
  EXPECT_EQ(base_hwcnt_reader_init(&reader, &ctx, 4, kAllBlocks), 3);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(plat_model_hwcnt_open_readers(), 0u);
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(base_hwcnt_reader_sample_job_event(), 3);
}

TEST_F(HwcntReader, SamplesFollowTheLayoutAndTheMasks) {
  /* Masks arrive as job manager, shader cores, tiler, memory system; each bit enables a group of four. */
  const uint32_t masks[4] = {0x1, 0x2, 0x4, 0x8};
  plat_model_set_property_buffer(nullptr, 0);
  // Bits 0, 1 and 3 are set. The gap at core 2 still takes a block, as the sample runs up to the
  // highest core: 3 + 4 = 7 blocks, 1792 bytes.
  std::vector<uint8_t> props = propertiesWithCoreMask(0b1011);
  plat_model_set_property_buffer(props.data(), props.size());
  // Counter 5 of block 3 lies in core 0's enabled group, 4 to 7, so the set value must show in
  // place of the pattern's 4005.
  plat_model_hwcnt_set_counter(3, 5, 777);
  base_hwcnt_reader *reader;
  ASSERT_EQ(base_hwcnt_reader_init(&reader, &ctx, 4, masks), 0);
  /* Job manager, tiler, one L2 slice, then cores 0, 1, absent 2, core 3. */
  EXPECT_EQ(base_hwcnt_reader_get_sample_size(reader), 7u * 256);
  EXPECT_NE(base_hwcnt_reader_get_hwver(reader), 0u);

  base_hwcnt_reader_buffer buffer;
  // With a timeout of 0 and no sample the call still succeeds, so a caller must test the address,
  // not just the status.
  ASSERT_EQ(base_hwcnt_reader_get_buffer(reader, &buffer, 0), 0);
  EXPECT_EQ(buffer.address, nullptr) << "no sample yet";
  ASSERT_EQ(base_hwcnt_reader_sample_manual(reader), 0);
  ASSERT_EQ(base_hwcnt_reader_get_buffer(reader, &buffer, 1000), 0);
  ASSERT_NE(buffer.address, nullptr);
  EXPECT_EQ(buffer.size, 7u * 256);
  EXPECT_EQ(buffer.event_id, 1u);
  // The masks come in another order than the blocks. Shader mask 0x2 has bit 1 set, hence counters
  // 4 to 7 in blocks 3, 4 and 6; tiler mask 0x4 gives 8 to 11 in block 1, and memory mask 0x8
  // gives 12 to 15 in block 2.
  struct Expect {
    unsigned block, first_enabled; /* the group of four enabled in that block, or 64 for none */
  } expected[] = {{0, 0}, {1, 8}, {2, 12}, {3, 4}, {4, 4}, {5, 64}, {6, 4}};
  for (const Expect &e : expected)
    for (unsigned index = 0; index < 64; ++index) {
      bool enabled = index >= e.first_enabled && index < e.first_enabled + 4;
      uint32_t want = !enabled ? 0 : (e.block == 3 && index == 5) ? 777 : (e.block + 1) * 1000 + index;
      ASSERT_EQ(counterOf(buffer, e.block, index), want) << "block " << e.block << " counter " << index;
    }
  EXPECT_EQ(base_hwcnt_reader_put_buffer(reader), 0);
  EXPECT_EQ(base_hwcnt_reader_put_buffer(reader), 3) << "a buffer goes back once";

  ASSERT_EQ(base_hwcnt_reader_sample_periodic(reader, 5000000), 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(base_hwcnt_reader_get_buffer(reader, &buffer, 2000), 0);
    ASSERT_NE(buffer.address, nullptr);
    EXPECT_EQ(buffer.event_id, 0u);
    EXPECT_EQ(base_hwcnt_reader_put_buffer(reader), 0);
  }
  EXPECT_EQ(base_hwcnt_reader_sample_periodic(reader, 0), 0);
  base_hwcnt_reader_term(reader);
  plat_model_set_property_buffer(nullptr, 0);
}

TEST_F(HwcntReader, StopEndsGetsAndWaitsForAHeldBuffer) {
  base_hwcnt_reader *reader;
  ASSERT_EQ(base_hwcnt_reader_init(&reader, &ctx, 2, kAllBlocks), 0);
  /* A get blocked in another thread ends with 3. */
  int blocked_status = -1;
  std::thread blocked([&] {
    base_hwcnt_reader_buffer buffer;
    blocked_status = base_hwcnt_reader_get_buffer(reader, &buffer, 10000);
  });
  // Gives the thread time to block in the get. If it starts late, the get comes after the stop and
  // answers 3 as well, so the result doesn't hang on this delay.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(base_hwcnt_reader_stop(reader), 0);
  blocked.join();
  EXPECT_EQ(blocked_status, 3) << "the stop ended the get; its timeout would have answered 0";
  base_hwcnt_reader_buffer buffer;
  EXPECT_EQ(base_hwcnt_reader_get_buffer(reader, &buffer, 0), 3) << "gets after a stop";
  base_hwcnt_reader_term(reader);

  /* A stop while a buffer is held returns only after the buffer is given back. */
  ASSERT_EQ(base_hwcnt_reader_init(&reader, &ctx, 2, kAllBlocks), 0);
  ASSERT_EQ(base_hwcnt_reader_sample_manual(reader), 0);
  ASSERT_EQ(base_hwcnt_reader_get_buffer(reader, &buffer, 1000), 0);
  ASSERT_NE(buffer.address, nullptr);
  std::atomic<bool> given_back{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(100ms);
    // Set before the put, because the put lets the stop return: the other way round, the check
    // after the stop could still read false.
    given_back.store(true);
    base_hwcnt_reader_put_buffer(reader);
  });
  EXPECT_EQ(base_hwcnt_reader_stop(reader), 0);
  EXPECT_TRUE(given_back.load());
  // The holder may still be inside the put when the stop returns, so it is joined before the
  // reader is ended.
  holder.join();
  base_hwcnt_reader_term(reader);
}

TEST_F(HwcntReader, StreamsAndFences) {
  int stream = -1;
  ASSERT_EQ(base_stream_init(&ctx, &stream, &ctx), 0);
  ASSERT_GE(stream, 0);
  base_fence fence;
  base_fence_init(&stream, &fence);
  // -1 marks a fence that has no descriptor yet; after a term or a failed import the field holds
  // -9.
  EXPECT_EQ(fence.descriptor, -1);
  EXPECT_EQ(fence.stream_descriptor, stream);

  EXPECT_EQ(base_fence_import(&ctx, &fence, stream), 0) << "a stream's descriptor validates";
  ASSERT_GE(fence.descriptor, 0);
  EXPECT_NE(fence.descriptor, stream);
  int exported = base_fence_export(&fence);
  ASSERT_GE(exported, 0);
  EXPECT_TRUE(fcntl(exported, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(fence.descriptor, F_GETFD) & FD_CLOEXEC);
  close(exported);
  base_fence_term(&fence);
  EXPECT_EQ(fence.descriptor, -9);

  // Counted before the pipe is made and compared after both its ends are closed, so a copy kept by
  // a failed import would show.
  int before = OpenDescriptorCount();
  base_fence other;
  base_fence_init(&stream, &other);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_EQ(base_fence_import(&ctx, &other, pipe_ends[0]), 3) << "not a stream";
  EXPECT_EQ(other.descriptor, -9);
  EXPECT_EQ(base_fence_import(&ctx, &other, 1000), 3) << "no descriptor";
  EXPECT_EQ(other.descriptor, -9);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  EXPECT_EQ(OpenDescriptorCount(), before) << "the failed imports keep no copy";

  base_stream_term(&stream);
  EXPECT_EQ(stream, -9);
}

}  // namespace
