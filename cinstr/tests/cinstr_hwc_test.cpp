// The hardware-counter stream: the dump layout, the sample format, and the stream end to end with a client on
// the real socket and the device model's counters.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cctx_context.h"
#include "cinstrp_endpoint.h"
#include "cinstrp_hwc.h"
#include "cinstr_test_client.h"
#include "plat_model.h"

namespace {

using namespace std::chrono_literals;
using namespace cinstr_test;

// The first call, without a buffer, returns the number of blocks; the second fills one byte for
// each.
std::vector<uint8_t> layout_of(uint32_t slices, uint64_t cores)
{
    std::vector<uint8_t> layout(cinstrp_initialise_hwc_memory_layout(slices, cores, nullptr, 0));
    cinstrp_initialise_hwc_memory_layout(slices, cores, layout.data(), layout.size());
    return layout;
}

TEST(CinstrHwc, LayoutAndCatalogue)
{
    // Cores 0, 1 and 3 are present. The clear bit 2 still takes an entry, so a core's position
    // follows from its number.
    EXPECT_EQ(layout_of(1, 0b1011), (std::vector<uint8_t>{CINSTR_HWC_JM, CINSTR_HWC_TILER, CINSTR_HWC_MEMORY,
                                                          CINSTR_HWC_CORE, CINSTR_HWC_CORE, CINSTR_HWC_ABSENT,
                                                          CINSTR_HWC_CORE}));
    // The length is two, plus the slices, plus the highest core number and one: core 63 with two
    // slices gives 68 entries.
    EXPECT_EQ(layout_of(2, 1ull << 63).size(), 2u + 2 + 64);
    EXPECT_EQ(layout_of(0, 0).size(), 2u);
    EXPECT_EQ(cinstrp_hwc_catalogue_count(), 178u);
    EXPECT_STREQ(cinstrp_hwc_counter_name(CINSTR_HWC_BLOCK_SC, 22), "COMPUTE_ACTIVE");
    EXPECT_STREQ(cinstrp_hwc_counter_name(CINSTR_HWC_BLOCK_JM, 4), "MESSAGES_SENT");
    EXPECT_EQ(cinstrp_hwc_counter_name(CINSTR_HWC_BLOCK_JM, 11), nullptr) << "reserved";
    EXPECT_EQ(cinstrp_hwc_counter_name(4, 0), nullptr);
}

TEST(CinstrHwc, SamplesSumMemoryAndAverageCores)
{
    std::vector<uint8_t> layout = {CINSTR_HWC_JM,   CINSTR_HWC_TILER, CINSTR_HWC_MEMORY, CINSTR_HWC_MEMORY,
                                   CINSTR_HWC_CORE, CINSTR_HWC_CORE,  CINSTR_HWC_ABSENT, CINSTR_HWC_CORE};
    std::vector<uint32_t> dump(layout.size() * 64);
    // Different values everywhere make a read from a wrong index visible. Counter c of the block
    // at layout position b lies at b * 64 + c.
    for (size_t i = 0; i < dump.size(); ++i)
        dump[i] = (uint32_t)(i * 7 + 1);
    dump[2 * 64 + 16] = 0xffffffffu; /* the slices' sum needs more than 32 bits: its low 32 bits are sent */
    dump[3 * 64 + 16] = 5;
    dump[6 * 64 + 22] = 1000000; /* an absent block counts for nothing */
    // One mask for each kind of block, in the order job manager, tiler, memory, shader core. A
    // counter's id is the mask's index times 64 plus its bit, so bit 22 of the last mask is 3 * 64
    // + 22 = 214.
    const uint64_t masks[4] = {1ull << 6, (1ull << 4) | (1ull << 5), 1ull << 16, 1ull << 22};
    // Five mask bits at six bytes each, a 16-bit id and a 32-bit value. Further slices or cores
    // add nothing, because they are merged into one entry.
    uint32_t size = cinstrp_hwc_sample_size(layout.data(), layout.size(), masks);
    EXPECT_EQ(size, 6u * 5);
    std::vector<uint8_t> out(8 + size);
    ASSERT_EQ(cinstrp_hwc_format_sample(layout.data(), layout.size(), masks, dump.data(), 0x1122334455667788ull,
                                        out.data()),
              out.size());
    uint64_t timestamp;
    memcpy(&timestamp, out.data(), 8);
    EXPECT_EQ(timestamp, 0x1122334455667788ull);
    // The absent block at position 6 is left out of the divisor too: (1947 + 2395 + 3291) / 3
    // gives 2544, rounded down.
    uint32_t cores_sum = dump[4 * 64 + 22] + dump[5 * 64 + 22] + dump[7 * 64 + 22];
    EXPECT_EQ(entries_of(std::string((const char *)out.data(), out.size())),
              (std::vector<Entry>{{6, dump[6]}, {68, dump[64 + 4]}, {69, dump[64 + 5]}, {144, 4}, {214, cores_sum / 3}}));
    const uint64_t none[4] = {0, 0, 0, 0};
    // With no counter selected nothing is produced, not even the eight bytes of the timestamp.
    EXPECT_EQ(cinstrp_hwc_format_sample(layout.data(), layout.size(), none, dump.data(), 1, out.data()), 0u);
    uint8_t arguments[16] = {0};
    int32_t interval = 1000;
    uint32_t start = 32;
    memcpy(arguments, &interval, 4);
    memcpy(arguments + 4, &start, 4);
    EXPECT_EQ(cinstrp_hwc_stream_gpuperf_period(0, arguments, 16), 3) << "start_index 32 names no block";
}

std::vector<uint8_t> properties_with_core_mask(uint64_t mask)
{
    std::vector<uint8_t> bytes(plat_model_gpu_property_buffer(nullptr, 0));
    plat_model_gpu_property_buffer_with(64, mask, bytes.data(), bytes.size());
    return bytes;
}

// Builds the command as it goes over the socket: a 4-byte id, then 16 bytes of arguments. The
// fields are copied one by one because the map starts at offset 12, where a plain struct would pad
// it to 16.
std::string gpuperf(int32_t interval, uint32_t start, uint64_t map)
{
    std::string bytes(20, '\0');
    uint32_t id = 0;
    memcpy(&bytes[0], &id, 4);
    memcpy(&bytes[4], &interval, 4);
    memcpy(&bytes[8], &start, 4);
    memcpy(&bytes[12], &map, 8);
    return bytes;
}

TEST(CinstrHwcStream, SamplesOfTheModelReachTheClientAndFollowCommands)
{
    // The variables and the model's properties must be set before cctx_new, which starts the
    // stream from them.
    setenv("VESK_DEVICE_MODEL", "1", 1);
    setenv("VESK_HWC_DUMP_SAMPLING_INTERVAL", "1000", 1);
    setenv("VESK_HWC_DUMP_SC_MAP", "0x400000", 1); /* bit 22: COMPUTE_ACTIVE */
    plat_model_reset();
    std::vector<uint8_t> props = properties_with_core_mask(0b1011);
    plat_model_set_property_buffer(props.data(), props.size());

    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    Client client;
    ASSERT_GE(client.fd, 0);
    std::string payload;
    // next() discards packets with other stream words, so these calls must follow the order of
    // sending: asking for the command list first would lose the catalogue.
    ASSERT_TRUE(client.next(0x00020000u, &payload)) << "the counter catalogue";
    EXPECT_NE(payload.find("TWOx_COMPUTE_ACTIVE"), std::string::npos);
    ASSERT_TRUE(client.next(0x00010000u, &payload)) << "the command list";
    EXPECT_NE(payload.find("VESK_GPUPERF_PERIOD"), std::string::npos);

    /* Cores at layout positions 3, 4 and 6: the model's counter 22 there is 4022, 5022 and 7022. */
    ASSERT_TRUE(client.next(0x0C000000u, &payload));
    // Eight bytes of timestamp and one entry; each further counter adds six bytes, which is how
    // the loops below recognise a new selection.
    ASSERT_EQ(payload.size(), 8u + 6);
    EXPECT_EQ(entries_of(payload),
              (std::vector<Entry>{{214, (4022 + 5022 + 7022) / 3}}));

    /* The client adds the job manager's GPU_ACTIVE. */
    std::string command = gpuperf(2000, 0, 1ull << 6);
    ASSERT_TRUE(client.send_all(command));
    // Samples taken before the command was handled still arrive with one entry, so a limited
    // number of them is passed over.
    bool both = false;
    for (int i = 0; i < 50 && !both; ++i) {
        ASSERT_TRUE(client.next(0x0C000000u, &payload));
        both = payload.size() == 8u + 12;
    }
    ASSERT_TRUE(both);
    // The shader-core entry is still there: a command replaces the mask of the block its start
    // index names and leaves the others.
    EXPECT_EQ(entries_of(payload),
              (std::vector<Entry>{{6, 1000 + 6}, {214, (4022 + 5022 + 7022) / 3}}));

    /* An interval of 0 stops the sampler; a positive one starts it again. */
    command = gpuperf(0, 0, 0);
    ASSERT_TRUE(client.send_all(command));
    for (int i = 0; i < 400 && cinstrp_hwc_stream_state() != 2; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(cinstrp_hwc_stream_state(), 2);
    // Start index 64 names the tiler. The stop command carried an empty map for the job manager,
    // yet its counter is expected again here, so an interval of 0 leaves the masks as they were.
    command = gpuperf(1000, 64, 1ull << 4);
    ASSERT_TRUE(client.send_all(command));
    bool three = false; /* samples sent before the stop may still be on their way */
    for (int i = 0; i < 400 && !three; ++i) {
        ASSERT_TRUE(client.next(0x0C000000u, &payload));
        three = payload.size() == 8u + 18;
    }
    EXPECT_TRUE(three) << "job manager, tiler and shader-core counters";

    /* Intervals beyond 4,294,967 microseconds are capped; shutdown does not wait for such a sampler. */
    command = gpuperf(5000000, 0, 1ull << 6);
    ASSERT_TRUE(client.send_all(command));
    // Shutdown is tested only once the reader has the long interval. The cap is the largest whole
    // number of microseconds whose nanoseconds fit 32 bits: 4,294,967 * 1000 = 4294967000.
    for (int i = 0; i < 400 && plat_model_hwcnt_last_interval_ns() != 4294967000ull; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(plat_model_hwcnt_last_interval_ns(), 4294967000ull);
    // A shutdown that waited for the sampler would wait 71 minutes: the test's own time limit ends it first.
    cctx_release(ctx);
    EXPECT_EQ(plat_model_hwcnt_open_readers(), 0u);
    EXPECT_EQ(plat_model_open_devices(), 0u);
    // The environment belongs to the whole process. A shader-core map left behind would give the
    // next test a counter mask, and the message it expects would not appear.
    unsetenv("VESK_HWC_DUMP_SAMPLING_INTERVAL");
    unsetenv("VESK_HWC_DUMP_SC_MAP");
    plat_model_set_property_buffer(nullptr, 0);
    plat_model_reset();
}

} // namespace

namespace {

// The missing masks are reported while the context is created, but creation still succeeds.
TEST(CinstrHwcStream, AnIntervalWithoutMasksIsReported)
{
    setenv("VESK_DEVICE_MODEL", "1", 1);
    setenv("VESK_HWC_DUMP_SAMPLING_INTERVAL", "1000", 1);
    plat_model_reset();
    testing::internal::CaptureStderr();
    cctx_context *ctx = cctx_new();
    // The capture ends before the assertion, which could otherwise return with stderr still
    // redirected.
    std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(errors.find("HWC stream enabling was attempted, however no counter mask was set."), std::string::npos)
        << errors;
    cctx_release(ctx);
    unsetenv("VESK_HWC_DUMP_SAMPLING_INTERVAL");
    plat_model_reset();
}

} // namespace
