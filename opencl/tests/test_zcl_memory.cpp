// Memory objects from inside: both backing tables slot by slot, the GPU pixel format words, the pipe storage
// bytes kernels read, internal buffers, the copy-overlap test and the SVM registry under concurrent use.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base_mem.h"
#include "cctx_context.h"
#include "cobj_buffer.h"
#include "cobj_layout.h"
#include "cobj_surface.h"
#include "zcl_cmar_adapter.h"
#include "zcl_ext_zov.h"
#include "zcl_image_desc.h"
#include "zcl_mem.h"
#include "zcl_test_support.h"

namespace
{

// Checks OpenCL memory objects from below the API: the tests cast public handles to the driver's
// own records and look at storage bytes, addresses, pitches and reference counts. MemoryInternals
// gives a test its own context, and ImageStorage adds an in-order queue for the image tests; the
// format and overlap tests call pure functions and need neither. The device model registered here
// stands for the hardware: its regions, sync log and GPU reads tell what a kernel would see, and
// its failure switches drive the error paths. Its counters cover the whole process, so tests
// compare two snapshots instead of absolute values.
const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new DeviceModelEnvironment);

const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);

// One fresh context for each test, held twice: handle for API calls and context as the driver's
// record behind the same pointer. TearDown expects the release to succeed, so a test releases what
// it made before it returns.
class MemoryInternals : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // OpenCL statuses are zero or negative, so a start value of 1 makes a call that never
        // writes its error fail the check. The other tests start their error variables the same
        // way.
        cl_int error = 1;
        handle = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        context = reinterpret_cast<zcl_context *>(handle);
    }
    void TearDown() override
    {
        EXPECT_EQ(clReleaseContext(handle), CL_SUCCESS);
    }

    cl_context handle = nullptr;
    zcl_context *context = nullptr;
};

// The slots each table fills, by slot number.
TEST_F(MemoryInternals, BackingTablesFillTheirSlots)
{
    // Reads the struct of function pointers as a plain array of words and notes which are set.
    // This holds as long as the table consists of pointer-sized members and spans at least
    // ZCL_GPU_BACKING_SLOTS of them, which is also why the shorter host set can be read to the
    // same length.
    auto slots = [](const zcl_backing_ops &ops) {
        std::vector<bool> filled(ZCL_GPU_BACKING_SLOTS);
        const void *const *words = reinterpret_cast<const void *const *>(&ops);
        for (uint32_t i = 0; i < ZCL_GPU_BACKING_SLOTS; ++i)
            filled[i] = words[i] != nullptr;
        return filled;
    };
    std::vector<bool> host = slots(zcl_host_backing_ops), gpu = slots(zcl_gpu_backing_ops);
    for (uint32_t i = 0; i < ZCL_GPU_BACKING_SLOTS; ++i) {
        // The host table has a function in each slot below ZCL_HOST_BACKING_SLOTS except slot 5;
        // from that count on its slots must be null. Adding or moving a member of the struct
        // shifts these numbers and has to be matched here.
        EXPECT_EQ(host[i], i < ZCL_HOST_BACKING_SLOTS && i != 5) << "host slot " << i;
        // The GPU table leaves just slots 0 and 6 empty. Code that calls through a table must
        // therefore know which table it has before it uses slot 0, 5 or 6.
        EXPECT_EQ(gpu[i], i != 0 && i != 6) << "GPU slot " << i;
    }
    // For these four indices the low bit selects the table: 0 and 2 give the host table, 1 and 3
    // the GPU table.
    EXPECT_EQ(zcl_backing_table(0), &zcl_host_backing_ops);
    EXPECT_EQ(zcl_backing_table(1), &zcl_gpu_backing_ops);
    EXPECT_EQ(zcl_backing_table(2), &zcl_host_backing_ops);
    EXPECT_EQ(zcl_backing_table(3), &zcl_gpu_backing_ops);
}

// Drives the host functions directly, without a memory object. The backing wraps the vector in
// place, so results can be checked in the vector itself and releasing a backing leaves the bytes
// for the next step.
TEST_F(MemoryInternals, HostTableWorksOnTheApplicationsMemory)
{
    const zcl_backing_ops &ops = zcl_host_backing_ops;
    std::vector<unsigned char> memory(256);
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = uint8_t(i);
    zcl_backing *backing = nullptr;
    ASSERT_EQ(ops.create_over_host(memory.data(), memory.size(), &backing), ZCL_STATUS_OK);
    // Mapping returns the very pointer that was wrapped, which shows that no copy stands between
    // the backing and the application.
    EXPECT_EQ(ops.map(backing), memory.data());
    // Two rows of 4 bytes from (8, 1) with pitch 16 into a tight destination.
    zcl_region region = {{8, 1, 0}, {0, 0, 0}, 4, 2, 1, 16, 32, 4, 8};
    unsigned char out[8] = {};
    // The source starts at 1 * 16 + 8 = byte 24 and its second row at 24 + 16 = 40. As memory[i]
    // equals i, the copied values are the source offsets themselves: 24 to 27, then 40 to 43.
    ops.read(backing, out, &region);
    const unsigned char expected[8] = {24, 25, 26, 27, 40, 41, 42, 43};
    EXPECT_EQ(memcmp(out, expected, 8), 0);
    zcl_region back = {{0, 0, 0}, {0, 2, 0}, 4, 2, 1, 4, 8, 16, 32};
    // The same eight bytes go the other way: tight in the source with a pitch of 4, spread in the
    // backing with a pitch of 16. The destination origin (0, 2) puts the two rows at bytes 32 and
    // 48.
    ops.write(backing, expected, &back);
    EXPECT_EQ(memcmp(memory.data() + 32, expected, 4), 0);
    EXPECT_EQ(memcmp(memory.data() + 48, expected + 4, 4), 0);
    // Starts as a non-null value so that the null checked below proves context_init wrote it. The
    // host table keeps no state for a context.
    void *state = reinterpret_cast<void *>(1);
    EXPECT_EQ(ops.context_init(context, &state), ZCL_STATUS_OK);
    EXPECT_EQ(state, nullptr);
    zcl_backing_release(backing);

    zcl_backing *image = nullptr;
    // The image is 256 bytes with a row pitch of 32, a slice pitch of 128 and 4-byte pixels. Both
    // pitches come back unchanged from pitches() below.
    ASSERT_EQ(ops.create_image_over_host(memory.data(), 256, 32, 128, 4, &image), ZCL_STATUS_OK);
    size_t row = 0, slice = 0;
    ops.pitches(image, &row, &slice);
    EXPECT_EQ(row, 32u);
    EXPECT_EQ(slice, 128u);
    // Image reads count x in pixels.
    zcl_region pixels = {{1, 1, 1}, {0, 0, 0}, 2, 1, 1, 32, 128, 8, 8};
    ops.read_image(image, out, &pixels);
    // Pixel (1, 1, 1) lies at 1 * 4 + 1 * 32 + 1 * 128 = byte 164, and a width of 2 pixels copies
    // 8 bytes. Had x been taken as bytes, the read would have started at 161 and copied 2.
    EXPECT_EQ(memcmp(out, memory.data() + 4 + 32 + 128, 8), 0);
    zcl_backing_release(image);
}

TEST_F(MemoryInternals, GpuTableAllocatesMapsAndSynchronises)
{
    const zcl_backing_ops &ops = zcl_gpu_backing_ops;
    // The GPU functions allocate from the state the context set up when it was created, so this
    // test takes it from the context and does not run context_init itself.
    void *state = context->backing_state[ZCL_BACKING_GPU];
    ASSERT_NE(state, nullptr) << "the context made its heaps";
    zcl_backing *backing = nullptr;
    ASSERT_EQ(ops.create_buffer(state, 15, 10000, 7, &backing), ZCL_STATUS_OK);
    void *cpu = ops.cpu_address(backing);
    ASSERT_NE(cpu, nullptr);
    // Goes with the 7 passed to create_buffer, as 2 to the power 7 is 128. A caller passes the
    // exponent of the alignment, not the alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cpu) % 128, 0u);
    EXPECT_EQ(ops.map(backing), cpu);
    plat_model_region region;
    // The model looks regions up by GPU address. Finding one under the CPU pointer shows that both
    // sides use one address, which later tests rely on when they hand CPU pointers to
    // plat_model_gpu_read.
    ASSERT_EQ(plat_model_region_get(reinterpret_cast<uintptr_t>(cpu), &region), 0) << "the CPU address is the GPU's";
    std::vector<unsigned char> data(10000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    // A linear buffer is described as one row of 10000 bytes in one slice. With a single row and
    // slice the pitches are not stepped over, so the full size serves for all four.
    zcl_region all = {{0, 0, 0}, {0, 0, 0}, data.size(), 1, 1, data.size(), data.size(), data.size(), data.size()};
    ops.write(backing, data.data(), &all);
    plat_model_memory_stats before, after;
    // Taken after the write, so that the differences below count just the two explicit sync calls,
    // one in each direction.
    plat_model_memory_stats_get(&before);
    ops.sync_to_gpu(backing, 0, data.size());
    ops.sync_to_cpu(backing, 0, data.size());
    plat_model_memory_stats_get(&after);
    EXPECT_EQ(after.syncs_to_gpu - before.syncs_to_gpu, 1u);
    EXPECT_EQ(after.syncs_to_cpu - before.syncs_to_cpu, 1u);
    std::vector<unsigned char> seen(data.size());
    // Reads through the model's GPU side instead of the CPU mapping. It comes after sync_to_gpu,
    // the step that makes CPU writes visible there.
    ASSERT_EQ(plat_model_gpu_read(reinterpret_cast<uintptr_t>(cpu), seen.data(), seen.size()), 0);
    EXPECT_EQ(seen, data) << "the GPU sees what the CPU wrote";
    zcl_backing_release(backing);
    EXPECT_EQ(zcl_backing_usage_flags(15, 0), 0x380Fu);
    EXPECT_EQ(zcl_backing_usage_flags(31, 1), 0xB40Fu);
    // The low bits are not passed through as they are. 13 is 8 + 4 + 1, yet the result ends in 4 +
    // 1 + 2, giving 0x3807, whereas 15 above keeps its full 0xF.
    EXPECT_EQ(zcl_backing_usage_flags(13, 0), 0x3800u + 4 + 1 + 2);
}

// Turns a format into text for SCOPED_TRACE, so that a failing check inside the format loops names
// the format it was about.
std::string format_text(const cobj_surface_format &format)
{
    char text[256];
    cobj_surface_format_to_string(&format, text, sizeof text);
    return text;
}

// Walks the device's format table in both directions: from order and data type to the hardware
// words, once for reading and once for writing, and from the reading words back to an order and
// type. A format added to the table is covered without a change here.
TEST(ImageFormats, GpuFormatWords)
{
    for (const zcl_device_image_format &f : zcl_device_image_formats) {
        SCOPED_TRACE(testing::Message() << int(f.order) << "/" << int(f.data_type));
        // Reading and writing may use different words for one image format, so the common rules
        // are checked for both: current encoding, linear ordering, supported by the object model,
        // and a clump as large as the pixel.
        for (int writing : {0, 1}) {
            cobj_surface_format format = zcl_image_format_to_gpu(f.order, f.data_type, writing);
            SCOPED_TRACE(format_text(format));
            // The object model's current encoding, linear, a format it can store with the image's pixel size.
            EXPECT_EQ((format.word[1] & COBJ_FORMAT_W1_ENCODING_MASK) >> COBJ_FORMAT_W1_ENCODING_SHIFT,
                      COBJ_FORMAT_ENCODING_CURRENT);
            EXPECT_EQ((format.word[0] & COBJ_FORMAT_W0_ORDERING_MASK) >> COBJ_FORMAT_W0_ORDERING_SHIFT,
                      uint32_t(GPU_TEXEL_ORDERING_LINEAR));
            EXPECT_TRUE(cobj_surface_format_is_supported(&format));
            EXPECT_EQ(cobj_surface_format_get_bits_per_clump(&format, 0),
                      zcl_image_element_size(f.order, f.data_type) * 8);
            // Bit 20 of word 0 must be set for orders 15, 17 and 18 and clear for the others,
            // whichever direction the format is made for.
            bool srgb = f.order == 15 || f.order == 17 || f.order == 18;
            EXPECT_EQ((format.word[0] >> 20) & 1, srgb ? 1u : 0u);
        }
        // The reading format leads back to a format that reads the same; where no other format shares it, to this
        // one.
        cobj_surface_format read = zcl_image_format_to_gpu(f.order, f.data_type, 0);
        // Starts outside the expected results, so that a conversion which reports success without
        // writing both outputs does not pass by chance.
        uint32_t order = 99, type = 99;
        ASSERT_EQ(zcl_gpu_format_to_image_format(&read, &order, &type), ZCL_STATUS_OK);
        cobj_surface_format back = zcl_image_format_to_gpu(order, type, 0);
        EXPECT_TRUE(cobj_surface_format_compare(&read, &back));
        // Counts the table entries whose reading words equal this one, itself included. A count of
        // 1 means the words identify the format and the round trip must return the exact order and
        // type; with a higher count another entry with the same words is an equally right answer,
        // so only the words are compared.
        int sharing = 0;
        for (const zcl_device_image_format &g : zcl_device_image_formats) {
            cobj_surface_format other = zcl_image_format_to_gpu(g.order, g.data_type, 0);
            sharing += cobj_surface_format_compare(&other, &read);
        }
        if (sharing == 1) {
            EXPECT_EQ(order, f.order);
            EXPECT_EQ(type, f.data_type);
        }
    }
    // The channels a read gives: RGBA reads its stored components in order, BGRA swaps red and blue, a
    // luminance format repeats its one component and reads alpha as one.
    struct Case {
        uint32_t order, type;
        uint32_t stored[4]; // stored component index per output channel; 8 constant 0, 9 constant 1
    };
    const Case cases[] = {
        {5, 2, {0, 1, 2, 3}}, {6, 2, {2, 1, 0, 3}}, {9, 2, {0, 0, 0, 9}}, {0, 12, {0, 8, 8, 9}}, {1, 2, {8, 8, 8, 0}},
    };
    for (const Case &c : cases) {
        cobj_surface_format read = zcl_image_format_to_gpu(c.order, c.type, 0);
        SCOPED_TRACE(format_text(read));
        cobj_surface_format_pixel_info info;
        cobj_surface_format_get_pixel_info(&read, &info);
        // Bits per component, taken as the clump size over the component count. RGBA with 8-bit
        // components gives 32 / 4 = 8; the max keeps a reported count of zero from dividing by
        // zero.
        const uint32_t width = cobj_surface_format_get_bits_per_clump(&read, 0) /
                               std::max(1u, cobj_surface_format_get_num_components(&read));
        for (uint32_t channel = 0; channel < 4; ++channel) {
            // Values 8 and 9 stand for the constants zero and one, which have no place in the
            // stored pixel. For them the channel's type is compared and the bit position is
            // skipped.
            if (c.stored[channel] >= 8) {
                EXPECT_EQ(info.channel[channel].type, c.stored[channel]) << "channel " << channel;
                continue;
            }
            // Works out the absolute bit of the channel from word index, word width and shift, so
            // the check does not depend on how the format divides a pixel into words. BGRA red is
            // stored component 2, expected at bit 2 * 8 = 16: word 2 of 8-bit words and shift 16
            // in a 32-bit word both give that.
            const uint32_t bit = info.channel[channel].word * (1u << info.word_width_log2) + info.channel[channel].shift;
            EXPECT_EQ(bit, c.stored[channel] * width) << "channel " << channel;
        }
    }
    uint32_t order, type;
    const cobj_surface_format none = {{0, 0}};
    // Format words of zero match no image format, and the conversion must say so with a status
    // instead of returning some default order and type.
    EXPECT_EQ(zcl_gpu_format_to_image_format(&none, &order, &type), ZCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED);
    // RGB with type 4 packs three channels in 16 bits. It has to come back as this packed type,
    // although order 4 also goes with other data types.
    cobj_surface_format packed = zcl_image_format_to_gpu(4, 4, 0);
    ASSERT_EQ(zcl_gpu_format_to_image_format(&packed, &order, &type), ZCL_STATUS_OK);
    EXPECT_EQ(order, 4u) << "the packed 5-6-5 layout";
    EXPECT_EQ(type, 4u);
}

// The size of a pixel is channels times component size for plain types, such as RGBA FLOAT with 4
// * 4 = 16 bytes. Packed types hold the whole pixel in one value, so RGB takes 3 bytes with type 2
// but 2 with type 4 and 4 with type 6.
TEST(ImageFormats, ElementSizesAndValidity)
{
    EXPECT_EQ(zcl_image_element_size(4, 2), 3u);  // RGB UNORM_INT8
    EXPECT_EQ(zcl_image_element_size(4, 4), 2u);  // RGB 565
    EXPECT_EQ(zcl_image_element_size(4, 6), 4u);  // RGB 101010
    EXPECT_EQ(zcl_image_element_size(5, 14), 16u); // RGBA FLOAT
    EXPECT_EQ(zcl_image_element_size(0, 13), 2u);  // R HALF
    EXPECT_FALSE(zcl_image_format_valid(4, 14));    // RGB FLOAT
    EXPECT_FALSE(zcl_image_format_valid(6, 3));     // BGRA UNORM_INT16
    EXPECT_FALSE(zcl_image_format_valid(8, 10));    // INTENSITY UNSIGNED_INT8
    EXPECT_FALSE(zcl_image_format_valid(19, 3));    // ABGR UNORM_INT16
    // An order of 20 is refused with a data type that is accepted for other orders, so the order
    // is checked on its own.
    EXPECT_FALSE(zcl_image_format_valid(20, 2));
    EXPECT_TRUE(zcl_image_format_valid(0, 12));
    // What the device lists must pass validation. The reverse is not asserted: a combination may
    // be valid without being in the device's list.
    for (const zcl_device_image_format &f : zcl_device_image_formats)
        EXPECT_TRUE(zcl_image_format_valid(f.order, f.data_type));
}

TEST_F(MemoryInternals, PipeStorageIsWhatKernelsRead)
{
    cl_int error = 1;
    // Packets of 16 bytes, at most 4 of them. The order of these two arguments is the reverse of
    // the order in the storage, where the packet count comes first.
    cl_mem pipe = clCreatePipe(handle, 0, 16, 4, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    auto *mem = reinterpret_cast<zcl_mem *>(pipe);
    EXPECT_EQ(mem->size, 156u);
    auto *storage = static_cast<const unsigned char *>(zcl_mem_cpu_address(mem));
    ASSERT_NE(storage, nullptr);
    // The storage begins with two little-endian words, 4 for the packet limit and 16 for the
    // packet size. The rest of the array is zero-initialised, so the comparison also demands that
    // the remaining 148 bytes are zero: a new pipe is empty.
    unsigned char expected[156] = {4, 0, 0, 0, 16, 0, 0, 0};
    EXPECT_EQ(memcmp(storage, expected, sizeof expected), 0);
    EXPECT_EQ(clReleaseMemObject(pipe), CL_SUCCESS);
}

// Destructor callbacks run while the storage still holds the buffer's bytes.
TEST_F(MemoryInternals, DestructorCallbacksRunBeforeTheStorageGoes)
{
    const unsigned char bytes[64] = {1, 2, 3, 4, 5};
    cl_mem buffer = clCreateBuffer(handle, CL_MEM_COPY_HOST_PTR, sizeof bytes, const_cast<unsigned char *>(bytes),
                                   nullptr);
    ASSERT_NE(buffer, nullptr);
    // Static because the callback is a lambda without captures, as a C function pointer needs, and
    // reaches its data this way. Both are assigned again below, so repeated runs in one process
    // start fresh.
    static uintptr_t address;
    static int seen;
    address = reinterpret_cast<uintptr_t>(zcl_mem_cpu_address(reinterpret_cast<zcl_mem *>(buffer)));
    seen = 0;
    ASSERT_EQ(clSetMemObjectDestructorCallback(
                  buffer,
                  [](cl_mem, void *) {
                      unsigned char now[5] = {};
                      // The model can read the address just while the allocation is live, and the
                      // first and fifth bytes must still hold 1 and 5. Freeing or reusing the
                      // storage before the callback would leave seen at zero.
                      if (plat_model_gpu_read(address, now, sizeof now) == 0 && now[0] == 1 && now[4] == 5)
                          ++seen;
                  },
                  nullptr),
              CL_SUCCESS);
    // This release drops the last reference. The callback has to run inside the call, as the count
    // is checked right after it with no wait.
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(seen, 1);
}

// The context's own buffers hold no reference on it, and their end drops none.
TEST_F(MemoryInternals, InternalBuffersLeaveTheContextCountAlone)
{
    // The count is compared with this value after creation and again after the drop. A reference
    // held by a buffer that the context itself owns would form a cycle and keep the context alive
    // for good.
    uint32_t count = cutils_refcount_get(&context->header.refcount);
    zcl_mem *internal = nullptr;
    ASSERT_EQ(zcl_mem_create_internal(context, 4096, &internal), ZCL_STATUS_OK);
    EXPECT_EQ(cutils_refcount_get(&context->header.refcount), count);
    EXPECT_NE(zcl_mem_cpu_address(internal), nullptr);
    // The drop goes through the common object header, because an internal buffer was not created
    // by an API call and has no application reference to release.
    zcl_object_drop(&internal->header);
    EXPECT_EQ(cutils_refcount_get(&context->header.refcount), count);
}

// Both boxes use one row and slice pitch, as in a copy inside a single buffer. The cases cover
// what a plain comparison of start and end offsets gets wrong: boxes whose byte ranges interleave
// without sharing a byte.
TEST(CopyOverlap, RegionsOfOneBuffer)
{
    // Origins and regions are bytes, rows and slices. In the fourth case the destination starts at
    // byte 8 of row 2, so rows 2 and 3 share bytes 8 to 15 with the source. In the fifth the slice
    // pitch of 512 holds 8 rows of 64, so rows 0 to 3 and 4 to 7 of each slice stay apart.
    struct Case {
        size_t src[3], dst[3], region[3], row, slice;
        int overlap;
    } cases[] = {
        {{0, 0, 0}, {16, 0, 0}, {16, 1, 1}, 64, 64, 0},   // adjacent in a row
        {{0, 0, 0}, {8, 0, 0}, {16, 1, 1}, 64, 64, 1},    // sharing bytes
        {{0, 0, 0}, {32, 0, 0}, {16, 4, 1}, 64, 256, 0},  // columns side by side
        {{0, 0, 0}, {8, 2, 0}, {16, 4, 1}, 64, 256, 1},   // rows cross
        {{0, 0, 0}, {0, 4, 0}, {16, 4, 2}, 64, 512, 0},   // row blocks side by side within slices
        {{0, 0, 0}, {0, 0, 1}, {16, 4, 2}, 64, 256, 1},   // slices cross
        {{0, 0, 0}, {0, 0, 2}, {16, 4, 2}, 64, 256, 0},   // slices after each other
    };
    for (const Case &c : cases)
        EXPECT_EQ(zcl_copy_regions_overlap(c.src, c.dst, c.region, c.row, c.slice), c.overlap)
            << c.dst[0] << "," << c.dst[1] << "," << c.dst[2];
}

// Allocations, frees and lookups from several threads: lookups read the registry under its mutex.
TEST_F(MemoryInternals, SvmLookupsWhileOtherThreadsAllocate)
{
    // This allocation stays put while the others come and go, so a lookup of it has one right
    // answer however the registry changes around it.
    void *kept = clSVMAlloc(handle, 0, 4096, 0);
    ASSERT_NE(kept, nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> allocators;
    for (int t = 0; t < 2; ++t)
        allocators.emplace_back([&] {
            // Keeps adding and removing registry entries until told to stop, so that the lookups
            // below run against a changing structure.
            while (!stop.load()) {
                void *p = clSVMAlloc(handle, 0, 256, 0);
                clSVMFree(handle, p);
            }
        });
    int found = 0;
    for (int i = 0; i < 2000; ++i) {
        zcl_alloc_record *record = nullptr;
        uint64_t offset = 0;
        // The pointer lies 100 bytes inside the allocation. A lookup goes by range, returns 1 on a
        // hit and gives the distance from the allocation's start, so found ends equal to the
        // number of rounds.
        found += zcl_svm_lookup(context, static_cast<char *>(kept) + 100, &record, &offset);
        ASSERT_EQ(offset, 100u);
        ASSERT_EQ(record->size, 4096u);
    }
    // Has to come before the joins: the allocating threads loop until they see it, and a join
    // without it would never return.
    stop = true;
    for (std::thread &t : allocators)
        t.join();
    EXPECT_EQ(found, 2000);
    clSVMFree(handle, kept);
    zcl_alloc_record *record = nullptr;
    uint64_t offset = 0;
    // After the free the same pointer is no longer found, so the entry leaves the registry
    // together with the allocation.
    EXPECT_EQ(zcl_svm_lookup(context, kept, &record, &offset), 0);
}

} // namespace

namespace
{

// The words kernels read at the start of the event buffer and of an on-device queue's storage.
TEST_F(MemoryInternals, DeviceSideHeaders)
{
    zcl_mem *events = zcl_context_device_at(context, 0)->event_buffer;
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->size, 0x200000u);
    auto *words = static_cast<const uint32_t *>(zcl_mem_cpu_address(events));
    // The header holds 32-bit words, so the buffer's address is cut to its low half before the
    // expected values are built from it.
    const uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(words));
    // The first 16 bytes are the header itself, and the area for events begins behind it at a +
    // 16. The third word is its end, a + 0x200000, the first address past the buffer; words two
    // and four both point at the start.
    const uint32_t expected[4] = {0, a + 16, a + 0x200000, a + 16};
    EXPECT_EQ(memcmp(words, expected, sizeof expected), 0) << "the area ends with the buffer";

    const cl_queue_properties properties[] = {CL_QUEUE_PROPERTIES,
                                              CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_ON_DEVICE,
                                              CL_QUEUE_SIZE, 4096, 0};
    cl_int error = 1;
    cl_command_queue queue = clCreateCommandQueueWithProperties(handle, kDevice, properties, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    auto *record = reinterpret_cast<zcl_command_queue *>(queue);
    ASSERT_NE(record->device_storage, nullptr);
    // Copied out instead of kept as a pointer, because header[3] is used again after the queue and
    // its storage have been released.
    uint32_t header[4];
    memcpy(header, zcl_mem_cpu_address(record->device_storage), sizeof header);
    // Of the 4096 bytes asked for, 16 go to this header, which leaves 4080 as the size kernels
    // see. The next two words start at zero.
    EXPECT_EQ(header[0], 4096u - 16);
    EXPECT_EQ(header[1], 0u);
    EXPECT_EQ(header[2], 0u);
    // A kernel gets a 32-bit handle that the driver resolves through a table of live objects.
    // After the release the same number must resolve to null, so that a late use of it cannot
    // reach a freed queue.
    EXPECT_EQ(zcl_live_handle_lookup(header[3]), record) << "a handle, not a host pointer";
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(zcl_live_handle_lookup(header[3]), nullptr) << "a released queue's handle names nothing";
}

} // namespace

namespace
{

// A host command makes the range it used visible to the GPU before it runs and back to the CPU once it completed.
TEST_F(MemoryInternals, HostCommandsSynchroniseTheRangesTheyUse)
{
    cl_int error = 1;
    cl_command_queue queue = clCreateCommandQueue(handle, kDevice, 0, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem buffer = clCreateBuffer(handle, 0, 8192, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // The log records CPU addresses, so the buffer's base is taken here to recognise the entries
    // for this write at base + 1000.
    const uintptr_t base = reinterpret_cast<uintptr_t>(zcl_mem_cpu_address(reinterpret_cast<zcl_mem *>(buffer)));
    unsigned char bytes[300] = {};
    ASSERT_EQ(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 1000, sizeof bytes, bytes, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
    // Looks for a log entry with the given direction and exactly the written range, 300 bytes at
    // offset 1000. An entry for the whole buffer does not count. The reported count may be larger
    // than the array, hence the second bound in the loop.
    auto seen = [&](uint32_t direction) {
        std::vector<plat_model_sync_record> log(PLAT_MODEL_SYNC_LOG_SIZE);
        size_t count = plat_model_sync_log(log.data(), log.size());
        for (size_t i = 0; i < count && i < log.size(); ++i)
            if (log[i].direction == direction && log[i].cpu_address == base + 1000 && log[i].size == sizeof bytes)
                return true;
        return false;
    };
    // The sync back to the CPU may be logged a little after the wait returns, so it is polled for
    // up to 100 * 10 ms, one second. The sync to the GPU comes before the command runs and needs
    // no poll.
    for (int i = 0; i < 100 && !seen(2); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(seen(1)) << "visible to the GPU";
    EXPECT_TRUE(seen(2)) << "back to the CPU";
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
}

// Set by whichever thread runs the work and read by the test thread, hence atomic.
std::atomic<std::thread::id> work_thread;

int RecordWorkThread(zcl_command *)
{
    work_thread = std::this_thread::get_id();
    return 0;
}

// Short work runs where it is dispatched; longer work runs on a client that flushes only to wait (clFinish) and on a
// utility worker otherwise, so that a flush without a wait returns before the work is done.
TEST_F(MemoryInternals, HostWorkRunsOnTheWaitingClient)
{
    cl_int error = 1;
    cl_command_queue queue = clCreateCommandQueue(handle, kDevice, 0, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    zcl_command_queue *q = reinterpret_cast<zcl_command_queue *>(queue);
    // Each run mode is tried with a waiting and a non-waiting client. ZCL_RUN_INLINE stays on the
    // caller and ZCL_RUN_ON_WORKER leaves it in both cases; ZCL_RUN_INLINE_WHEN_WAITING is the one
    // whose thread depends on clFinish or clFlush.
    const struct Case {
        uint32_t run;
        bool finish; // clFinish, else clFlush and a poll of the event
        bool on_caller;
    } cases[] = {
        {ZCL_RUN_INLINE_WHEN_WAITING, true, true},  {ZCL_RUN_INLINE_WHEN_WAITING, false, false},
        {ZCL_RUN_ON_WORKER, true, false},           {ZCL_RUN_ON_WORKER, false, false},
        {ZCL_RUN_INLINE, false, true},              {ZCL_RUN_INLINE, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "run " << c.run << (c.finish ? " finish" : " flush"));
        zcl_command *command = nullptr;
        ASSERT_EQ(zcl_command_alloc(context, nullptr, 0, &command), ZCL_STATUS_OK);
        command->work = RecordWorkThread;
        command->run_inline = c.run;
        command->queue = q;
        // A default id belongs to no running thread. Resetting it for each case separates work
        // that never ran from work that ran elsewhere, and keeps the last case's thread from being
        // taken for this one's.
        work_thread = std::thread::id();
        cl_event event = nullptr;
        // The command is submitted below the API, since no API call lets a test choose the run
        // mode or supply the work function.
        ASSERT_EQ(zcl_queue_submit_command(q, nullptr, command, 0, nullptr, &event, nullptr, 0), ZCL_STATUS_OK);
        zcl_command_queue_count_enqueue(q, 0);
        cl_int status = 1;
        if (c.finish) {
            ASSERT_EQ(clFinish(queue), CL_SUCCESS);
        } else {
            ASSERT_EQ(clFlush(queue), CL_SUCCESS);
            // Polls the status instead of calling clWaitForEvents, as a wait would turn this
            // thread into a waiting client and defeat the case. It gives up after about 2000 * 1
            // ms, two seconds, and the status check below then fails.
            for (int i = 0; i < 2000 && status != CL_COMPLETE; ++i) {
                clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr);
                if (status != CL_COMPLETE)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr);
        EXPECT_EQ(status, CL_COMPLETE);
        EXPECT_NE(work_thread.load(), std::thread::id()) << "the work ran";
        // Compares where the work ran with what the case expects, in both directions: work that
        // should leave the caller fails here if it ran on it.
        EXPECT_EQ(work_thread.load() == std::this_thread::get_id(), c.on_caller);
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
}

// A wait that returns has the command's objects given back, whichever thread ran the work: the application's last
// release then destroys the buffer at once.
TEST_F(MemoryInternals, WaitsReturnWithTheCommandsObjectsGivenBack)
{
    cl_int error = 1;
    cl_command_queue queue = clCreateCommandQueue(handle, kDevice, 0, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    enum Wait { kBlocking, kWaitForEvents, kFinish };
    const size_t kSize = 1 << 20; // longer work, which a client that does not wait leaves to a utility worker
    std::vector<unsigned char> memory(kSize);
    for (Wait wait : {kBlocking, kWaitForEvents, kFinish}) {
        SCOPED_TRACE(::testing::Message() << "wait " << wait);
        // Where the work runs and when its objects are given back depend on thread timing, so each
        // kind of wait is tried 20 times.
        for (int round = 0; round < 20; ++round) {
            cl_mem buffer = clCreateBuffer(handle, 0, kSize, nullptr, &error);
            ASSERT_EQ(error, CL_SUCCESS);
            // One flag per buffer, passed as the callback's user data. It is atomic because the
            // last reference may be dropped on another thread than this one.
            std::atomic<int> destroyed{0};
            ASSERT_EQ(clSetMemObjectDestructorCallback(
                          buffer, [](cl_mem, void *flag) { static_cast<std::atomic<int> *>(flag)->store(1); },
                          &destroyed),
                      CL_SUCCESS);
            cl_event event = nullptr;
            // Only one means of waiting is active in each mode: the blocking argument, the event
            // or the later clFinish. The event is requested just for the second, so no unused
            // event has to be released in the others.
            ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, wait == kBlocking, 0, kSize, memory.data(), 0, nullptr,
                                          wait == kWaitForEvents ? &event : nullptr),
                      CL_SUCCESS);
            if (wait == kWaitForEvents) {
                EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
                EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
            } else if (wait == kFinish) {
                EXPECT_EQ(clFinish(queue), CL_SUCCESS);
            }
            EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
            // Read directly after the release, with no poll. If the command still held its
            // reference, the application's release would not be the last one and the flag would
            // still be 0.
            EXPECT_EQ(destroyed.load(), 1) << "round " << round;
        }
    }
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
}

} // namespace

namespace
{

// A repeatable pattern in which neighbouring rows and pages differ. 31 * 256 is a multiple of 256,
// so without the i >> 8 term the bytes would repeat every 256; with it, seed 7 gives 7 at index 0
// and 8 at index 256, and data landing a page or pitch away is noticed.
std::vector<unsigned char> Bytes(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 31 + seed + (i >> 8));
    return bytes;
}

// Adds a queue to the context and helpers to make images and reach their storage. The queue is in
// order, so the tests can enqueue dependent copies one after another without events. It is
// released before the base class releases the context it belongs to.
class ImageStorage : public MemoryInternals
{
  protected:
    void SetUp() override
    {
        MemoryInternals::SetUp();
        cl_int error = 1;
        queue = clCreateCommandQueue(handle, kDevice, 0, &error);
        ASSERT_EQ(error, CL_SUCCESS);
    }
    void TearDown() override
    {
        EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
        MemoryInternals::TearDown();
    }
    // A failed creation is recorded but does not end the test, because googletest's fatal
    // assertions cannot be used in a function that returns a value. The caller gets whatever
    // clCreateImage returned, null on failure.
    cl_mem Image(cl_mem_object_type type, cl_image_format format, size_t width, size_t height, size_t depth,
                 size_t array_size, cl_mem_flags flags = CL_MEM_READ_WRITE)
    {
        cl_image_desc desc = Desc(type, width, height, depth, array_size);
        cl_int error = 1;
        cl_mem image = clCreateImage(handle, flags, &format, &desc, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return image;
    }
    // The driver's record of the image's storage on the first device. Passing null as the last
    // argument leaves out the kind of table, which a test that needs it asks for itself.
    static zcl_backing *Storage(cl_mem image)
    {
        return zcl_mem_get_backing(reinterpret_cast<zcl_mem *>(image), zcl_device_at(0), nullptr);
    }

    cl_command_queue queue = nullptr;
};

// Images live in the object model's surfaces: writes, reads, copies and maps address the surface's plane with its
// own pitches, which the tight rows of the application need not share.
TEST_F(ImageStorage, PixelsLieInTheSurfaceWithItsPitches)
{
    // The region is given apart from the sizes because array layers sit in different places: a 2D
    // array counts them in region[2], a 1D array in region[1], as the last case shows with {6, 5,
    // 1}. The odd widths and the 3-byte pixel make it likely that a surface row is longer than its
    // pixels.
    struct Case {
        cl_mem_object_type type;
        cl_image_format format;
        size_t width, height, depth, array_size;
        size_t region[3];
    } cases[] = {
        {CL_MEM_OBJECT_IMAGE2D, {CL_RGB, CL_UNORM_INT8}, 5, 4, 1, 1, {5, 4, 1}},
        {CL_MEM_OBJECT_IMAGE2D, {CL_R, CL_UNSIGNED_INT8}, 3, 7, 1, 1, {3, 7, 1}},
        {CL_MEM_OBJECT_IMAGE3D, {CL_RGBA, CL_HALF_FLOAT}, 7, 3, 4, 1, {7, 3, 4}},
        {CL_MEM_OBJECT_IMAGE2D_ARRAY, {CL_RG, CL_UNORM_INT16}, 9, 2, 1, 3, {9, 2, 3}},
        {CL_MEM_OBJECT_IMAGE1D_ARRAY, {CL_RGBA, CL_UNSIGNED_INT8}, 6, 1, 1, 5, {6, 5, 1}},
    };
    // Counts the cases whose surface rows carry padding. At least one is needed at the end, since
    // with tight rows throughout the test could not tell the surface's pitch from the
    // application's.
    int padded_rows = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        cl_mem image = Image(c.type, c.format, c.width, c.height, c.depth, c.array_size);
        ASSERT_NE(image, nullptr);
        zcl_mem *mem = reinterpret_cast<zcl_mem *>(image);
        zcl_backing *storage = Storage(image);
        ASSERT_NE(storage, nullptr);
        ASSERT_NE(storage->surface, nullptr) << "a surface of the object model";
        ASSERT_NE(storage->image, nullptr) << "with the image's read instance";
        const cobj_surface_plane *plane = cobj_surface_instance_get_plane(storage->surface, 0);
        size_t row_pitch = 0, slice_pitch = 0;
        zcl_image_storage_pitches(mem, &row_pitch, &slice_pitch);
        const size_t element = mem->element_size;
        const size_t row = c.region[0] * element;
        padded_rows += row_pitch > row;
        // The plane's stride is compared just where there is a second row, and below a second
        // slice, to step to. With one row or slice the pitch addresses nothing and may differ.
        if (c.region[1] > 1)
            EXPECT_EQ(row_pitch, size_t(plane->row_stride));
        if (c.region[2] > 1)
            EXPECT_EQ(slice_pitch, size_t(plane->slice_stride));

        // A tight write puts every row where the surface's pitches say.
        std::vector<unsigned char> input = Bytes(row * c.region[1] * c.region[2], 7);
        const size_t zero[3] = {0, 0, 0};
        ASSERT_EQ(clEnqueueWriteImage(queue, image, CL_TRUE, zero, c.region, 0, 0, input.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        // Looks at the storage directly, past the queue and the read path, so a write and a read
        // that shared the same wrong pitch would not cancel out.
        const unsigned char *pixels = static_cast<const unsigned char *>(storage->cpu);
        // The input is tight and the storage is not. For the 7 by 3 by 4 half-float image a row is
        // 7 * 8 = 56 bytes, so row 1 of slice 2 comes from input byte (2 * 3 + 1) * 56 = 392, but
        // lies at 2 * slice_pitch + row_pitch in the surface.
        for (size_t z = 0; z < c.region[2]; ++z)
            for (size_t y = 0; y < c.region[1]; ++y)
                ASSERT_EQ(memcmp(pixels + z * slice_pitch + y * row_pitch, &input[(z * c.region[1] + y) * row], row), 0)
                    << "row " << y << " slice " << z;

        // A map shows the surface with its pitches.
        size_t map_row = 0, map_slice = 0;
        cl_int error = 1;
        // Starts one step in along each dimension that has more than one, so that the offset of
        // each pitch shows in the pointer. The part then runs to the far corner: for the 5 by 4
        // image, origin (1, 1, 0) and part (4, 3, 1).
        const size_t origin[3] = {1, c.region[1] > 1 ? 1u : 0u, c.region[2] > 1 ? 1u : 0u};
        const size_t part[3] = {c.region[0] - 1, c.region[1] - origin[1], c.region[2] - origin[2]};
        auto *mapped = static_cast<unsigned char *>(clEnqueueMapImage(queue, image, CL_TRUE, CL_MAP_READ, origin, part,
                                                                      &map_row, &map_slice, 0, nullptr, nullptr,
                                                                      &error));
        ASSERT_EQ(error, CL_SUCCESS);
        EXPECT_EQ(map_row, row_pitch);
        // A map hands out a pointer into the surface itself, moved by the origin, and not a packed
        // copy. That is why the application has to use the returned row pitch.
        EXPECT_EQ(mapped, pixels + origin[0] * element + origin[1] * row_pitch + origin[2] * slice_pitch);
        ASSERT_EQ(clEnqueueUnmapMemObject(queue, image, mapped, 0, nullptr, nullptr), CL_SUCCESS);

        // An image-to-image copy to another place of a second image, then out to a buffer, lands tight.
        cl_mem other = Image(c.type, c.format, c.width + 2, c.height, c.depth, c.array_size);
        // The second image is two pixels wider, so the region fits when moved to x = 2, and its
        // rows may have another pitch than the first image's. A copy that used one pitch for both
        // would scramble the rows.
        const size_t to[3] = {2, 0, 0};
        ASSERT_EQ(clEnqueueCopyImage(queue, image, other, zero, to, c.region, 0, nullptr, nullptr), CL_SUCCESS);
        // The 16 extra bytes make room for the offset at which the pixels are placed, so a copy
        // that ignores the buffer offset is seen.
        cl_mem buffer = clCreateBuffer(handle, 0, input.size() + 16, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        ASSERT_EQ(clEnqueueCopyImageToBuffer(queue, other, buffer, to, c.region, 16, 0, nullptr, nullptr), CL_SUCCESS);
        std::vector<unsigned char> output(input.size());
        // The blocking read comes last on the in-order queue, so it also waits for both copies
        // before it.
        ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 16, output.size(), output.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(output, input);
        // And back from the buffer into the first image at an offset, read with padded rows (and slices).
        ASSERT_EQ(clEnqueueCopyBufferToImage(queue, buffer, image, 16, origin, part, 0, nullptr, nullptr), CL_SUCCESS);
        // Only these two types take a slice pitch in the read. A 1D array's layers are its rows
        // here, and it is read with tight rows and a slice pitch of zero.
        const bool sliced = c.type == CL_MEM_OBJECT_IMAGE3D || c.type == CL_MEM_OBJECT_IMAGE2D_ARRAY;
        const size_t padded_row = c.type == CL_MEM_OBJECT_IMAGE1D_ARRAY ? part[0] * element : part[0] * element + 5;
        // Extra bytes at the end of rows and slices check that the read honours the application's
        // pitches too. For the 3D case part is (6, 2, 3), so a row takes 6 * 8 + 5 = 53 bytes and
        // a slice 2 * 53 + 3 = 109.
        const size_t padded_slice = padded_row * part[1] + (sliced ? 3 : 0);
        std::vector<unsigned char> padded(padded_slice * part[2]);
        ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, origin, part, padded_row, sliced ? padded_slice : 0,
                                     padded.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        // The copy from the buffer took its bytes in sequence from offset 16 and packed them by
        // part, not by the full image. The pixels at origin are therefore the start of input,
        // counted with rows of part[0] pixels, and no longer the ones written first.
        for (size_t z = 0; z < part[2]; ++z)
            for (size_t y = 0; y < part[1]; ++y)
                ASSERT_EQ(memcmp(&padded[z * padded_slice + y * padded_row],
                                 &input[(z * part[1] + y) * part[0] * element], part[0] * element),
                          0)
                    << "row " << y << " slice " << z;
        EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
        EXPECT_EQ(clReleaseMemObject(other), CL_SUCCESS);
        EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    }
    EXPECT_GT(padded_rows, 0) << "the surfaces' rows are wider than the images' pixels";
}

// A view reads and writes the image's own pixels through another channel order and keeps them alive.
TEST_F(ImageStorage, ViewsShareTheImagesSurface)
{
    cl_mem image = Image(CL_MEM_OBJECT_IMAGE2D, {CL_sRGBA, CL_UNORM_INT8}, 9, 5, 1, 1, CL_MEM_READ_ONLY);
    ASSERT_NE(image, nullptr);
    zcl_mem *source = reinterpret_cast<zcl_mem *>(image);
    zcl_mem *view = nullptr;
    // The driver's orders are the OpenCL constants less 0x10B0. CL_RGBA is 0x10B5, so the view
    // gets order 5, while the sRGBA image has order 17.
    ASSERT_EQ(zcl_image_create_view(context, source, CL_RGBA - 0x10B0, &view), ZCL_STATUS_OK);
    EXPECT_EQ(view->desc.associated, source);
    EXPECT_EQ(view->kind, source->kind);
    EXPECT_EQ(view->size, source->size);
    EXPECT_EQ(view->order, uint32_t(CL_RGBA - 0x10B0));
    EXPECT_EQ(view->data_type, source->data_type);
    zcl_backing *storage = Storage(image), *seen = zcl_mem_get_backing(view, zcl_device_at(0), nullptr);
    ASSERT_NE(seen, nullptr);
    ASSERT_NE(seen->surface, nullptr);
    EXPECT_EQ(seen->kind, uint32_t(ZCL_BACKING_GPU));
    EXPECT_EQ(seen->cpu, storage->cpu) << "the same pixels";
    // The two records share pixels but keep their own reading format: the sRGB bit is clear for
    // the view and set for the image. Changing one record's format must leave the other's alone.
    EXPECT_EQ(seen->read_format.word[0] & COBJ_FORMAT_W0_SRGB, 0u) << "read through the linear order";
    EXPECT_NE(storage->read_format.word[0] & COBJ_FORMAT_W0_SRGB, 0u);

    // Written through the view, read through the image.
    std::vector<unsigned char> input = Bytes(9 * 5 * 4, 3), output(input.size());
    const size_t zero[3] = {0, 0, 0}, region[3] = {9, 5, 1};
    // The source is tight, with 9 * 4 = 36 bytes per row and 36 * 5 = 180 per slice. The
    // destination pitches are zero because the surface supplies its own.
    zcl_region all = {{0, 0, 0}, {0, 0, 0}, 9, 5, 1, 36, 180, 0, 0};
    ASSERT_EQ(zcl_gpu_backing_ops.write_image(seen, input.data(), &all), ZCL_STATUS_OK);
    ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, zero, region, 0, 0, output.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(output, input);

    // The image released first keeps its storage until the view goes.
    const uintptr_t pixels = reinterpret_cast<uintptr_t>(storage->cpu);
    plat_model_region before;
    ASSERT_EQ(plat_model_region_get(pixels, &before), 0);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    plat_model_region still;
    EXPECT_EQ(plat_model_region_get(pixels, &still), 0) << "the view holds the image";
    std::vector<unsigned char> again(input.size());
    // The mirror of the write: here the zero pitches are on the source side, the surface, and the
    // tight ones describe the application's memory.
    zcl_region back = {{0, 0, 0}, {0, 0, 0}, 9, 5, 1, 0, 0, 36, 180};
    ASSERT_EQ(zcl_gpu_backing_ops.read_image(seen, again.data(), &back), ZCL_STATUS_OK);
    EXPECT_EQ(again, input);
    // The view goes last, and with it the reference that kept the image and its pixels alive after
    // the application's own release.
    zcl_object_drop(&view->header);
}

// An image made from a sub-buffer is a surface over the buffer's own GPU allocation: the allocation wrapped as a
// buffer of the object model, plane 0 from the sub-buffer's origin with the image's row pitch, and no host memory
// of its own. The image holds the buffer, so the allocation outlives the buffers' handles.
TEST_F(ImageStorage, ImagesMadeFromBuffersAreSurfacesOverTheirAllocation)
{
    cl_int error = 1;
    cl_mem parent = clCreateBuffer(handle, CL_MEM_READ_WRITE, 8192, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // The non-zero origin makes the sub-buffer's first byte differ from the allocation's, so the
    // checks below can tell whether the image starts at the one or the other.
    const cl_buffer_region part = {384, 4096};
    cl_mem sub = clCreateSubBuffer(parent, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &part, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    zcl_backing *buffer_storage = zcl_mem_get_backing(reinterpret_cast<zcl_mem *>(sub), zcl_device_at(0), nullptr);
    ASSERT_NE(buffer_storage, nullptr);
    ASSERT_EQ(buffer_storage->kind, uint32_t(ZCL_BACKING_GPU));
    char *const sub_bytes = static_cast<char *>(zcl_mem_cpu_address(reinterpret_cast<zcl_mem *>(sub)));

    struct Case {
        cl_mem_object_type type;
        size_t width, height, row_pitch;
    } cases[] = {
        {CL_MEM_OBJECT_IMAGE2D, 12, 6, 512},
        {CL_MEM_OBJECT_IMAGE1D_BUFFER, 100, 0, 0},
    };
    const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    std::vector<cl_mem> images;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        cl_image_desc desc = Desc(c.type, c.width, c.height, 0, 0, c.row_pitch, 0, sub);
        cl_mem image = clCreateImage(handle, CL_MEM_READ_WRITE, &format, &desc, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        images.push_back(image);
        zcl_mem *mem = reinterpret_cast<zcl_mem *>(image);
        // A start value that is neither of the two tables, so the check below shows that the call
        // filled it in.
        uint32_t kind = 9;
        zcl_backing *storage = zcl_mem_get_backing(mem, zcl_device_at(0), &kind);
        ASSERT_NE(storage, nullptr);
        EXPECT_EQ(kind, uint32_t(ZCL_BACKING_GPU)) << "a record of the GPU table";
        EXPECT_EQ(storage->kind, uint32_t(ZCL_BACKING_GPU));
        EXPECT_EQ(mem->instances[ZCL_BACKING_HOST], nullptr) << "no record of the host table";
        ASSERT_NE(storage->surface, nullptr);
        ASSERT_NE(storage->image, nullptr);
        ASSERT_NE(storage->buffer, nullptr) << "the buffer's allocation wrapped";
        // The wrapped buffer covers the parent's allocation from its start; the sub-buffer's 384
        // bytes appear in the plane's offset instead. Adding them in both places would shift each
        // pixel twice.
        EXPECT_EQ(cobj_buffer_instance_get_gpu_va(storage->buffer), buffer_storage->allocation.gpu_va);
        const cobj_surface_plane *plane = cobj_surface_instance_get_plane(storage->surface, 0);
        EXPECT_EQ(plane->allocation.gpu_va, buffer_storage->allocation.gpu_va) << "the buffer's own allocation";
        EXPECT_EQ(plane->allocation.block, buffer_storage->allocation.block);
        EXPECT_EQ(plane->offset, part.origin) << "from the sub-buffer's origin";
        // Without a given row pitch the rows are tight: the 100-pixel line takes 100 * 4 = 400
        // bytes.
        const size_t pitch = c.row_pitch ? c.row_pitch : c.width * 4;
        if (c.height > 1)
            EXPECT_EQ(size_t(plane->row_stride), pitch);
        EXPECT_EQ(storage->cpu, sub_bytes) << "pixel (0, 0) is the sub-buffer's first byte";
        size_t row_pitch = 0, slice_pitch = 0;
        zcl_image_storage_pitches(mem, &row_pitch, &slice_pitch);
        EXPECT_EQ(row_pitch, pitch);

        // Through the GPU table's image write, into the sub-buffer's bytes at the surface's pitches.
        std::vector<unsigned char> pixels = Bytes(8 * 4 * 2, 11);
        const size_t rows = c.height > 1 ? 2 : 1;
        // The destination starts at pixel 3, which is byte 12, and in the last row but one of
        // those written. For the 2D image that is row 1, so the two rows land at 512 + 12 = 524
        // and 1036; the one-row buffer image uses row 0 and byte 12.
        zcl_region box = {{0, 0, 0}, {3, rows - 1, 0}, 8, rows, 1, 32, 64, 0, 0};
        ASSERT_EQ(zcl_gpu_backing_ops.write_image(storage, pixels.data(), &box), ZCL_STATUS_OK);
        for (size_t y = 0; y < rows; ++y)
            EXPECT_EQ(memcmp(sub_bytes + (rows - 1 + y) * pitch + 12, &pixels[y * 32], 32), 0) << "row " << y;
    }

    // The buffers' handles go; the images still hold the allocation.
    const uintptr_t bytes = reinterpret_cast<uintptr_t>(sub_bytes);
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
    plat_model_region still;
    // Both buffers have been released by the application, yet the model still has the region. The
    // images' references are what is left to keep it.
    EXPECT_EQ(plat_model_region_get(bytes, &still), 0) << "the images hold the buffer";
    std::vector<unsigned char> line(100 * 4);
    const size_t zero[3] = {0, 0, 0}, region[3] = {100, 1, 1};
    // images[1] is the one-dimensional image. It shares its bytes with the 2D image, so the line
    // read includes what both loop rounds wrote, and it is compared with the memory as it now
    // stands.
    ASSERT_EQ(clEnqueueReadImage(queue, images[1], CL_TRUE, zero, region, 0, 0, line.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(memcmp(line.data(), sub_bytes, line.size()), 0);
    for (cl_mem image : images)
        EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);

    // A buffer inside an SVM allocation: the image's plane starts where the buffer's pointer does.
    auto *svm = static_cast<char *>(clSVMAlloc(handle, CL_MEM_READ_WRITE, 16384, 0));
    ASSERT_NE(svm, nullptr);
    // The pointer lies 4096 + 256 = 4352 bytes into the SVM allocation. The buffer adopts that
    // memory, so the image's plane offset is counted from the start of the SVM allocation and
    // comes to the same 4352.
    cl_mem inside = clCreateBuffer(handle, CL_MEM_USE_HOST_PTR, 4096, svm + 4096 + 256, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_image_desc line_desc = Desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 64, 0, 0, 0, 0, 0, inside);
    cl_mem line_image = clCreateImage(handle, CL_MEM_READ_WRITE, &format, &line_desc, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    zcl_backing *line_storage = Storage(line_image);
    ASSERT_NE(line_storage, nullptr);
    ASSERT_NE(line_storage->surface, nullptr);
    EXPECT_EQ(cobj_surface_instance_get_plane(line_storage->surface, 0)->offset, 4096u + 256);
    EXPECT_EQ(line_storage->cpu, svm + 4096 + 256);
    std::vector<unsigned char> svm_pixels = Bytes(64 * 4, 29);
    const size_t svm_region[3] = {64, 1, 1};
    ASSERT_EQ(clEnqueueWriteImage(queue, line_image, CL_TRUE, zero, svm_region, 0, 0, svm_pixels.data(), 0, nullptr,
                                  nullptr),
              CL_SUCCESS);
    EXPECT_EQ(memcmp(svm + 4096 + 256, svm_pixels.data(), svm_pixels.size()), 0) << "in the SVM allocation itself";
    EXPECT_EQ(clReleaseMemObject(line_image), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(inside), CL_SUCCESS);
    // Freed last, after the image and the buffer that lie in it, since neither has memory of its
    // own to fall back on.
    clSVMFree(handle, svm);
}

} // namespace

namespace
{

// A map or unmap of memory with separate storage is two commands: the copy between the storage and the
// application's memory, which waits for the wait list, and the map or unmap, which waits for the copy.
TEST_F(MemoryInternals, MapsOfSeparateStorageCopyInACommandOfTheirOwn)
{
    cl_int error = 1;
    // Out of order, so position in the queue orders nothing. The copy and the map run in sequence
    // only because one waits for the other, which is what the test is about.
    cl_command_queue queue = clCreateCommandQueue(handle, kDevice, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    auto *record = reinterpret_cast<zcl_command_queue *>(queue);
    std::vector<unsigned char> host(4096, 0x11);
    cl_mem wrapped = clCreateBuffer(handle, CL_MEM_USE_HOST_PTR, host.size(), host.data(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem plain = clCreateBuffer(handle, 0, host.size(), nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_TRUE(reinterpret_cast<zcl_mem *>(wrapped)->separate_host_storage);

    // The device's copy changes; the map waits for a user event before it copies it out.
    const unsigned char fresh[64] = {0x5A};
    // This changes the device's storage alone. The application's vector keeps 0x11 at index 128
    // until a map copies the new bytes out, and that makes the moment of the copy observable.
    ASSERT_EQ(clEnqueueWriteBuffer(queue, wrapped, CL_TRUE, 128, sizeof fresh, fresh, 0, nullptr, nullptr),
              CL_SUCCESS);
    cl_event gate = clCreateUserEvent(handle, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    struct Case {
        // The plain buffer can be mapped where it lies and needs one command. The wrapped one
        // needs a copy as well, so two are counted for its map and again two for its unmap.
        cl_mem mem;
        uint32_t commands;
    } cases[] = {{plain, 1}, {wrapped, 2}};
    for (const Case &c : cases) {
        uint32_t before = __atomic_load_n(&record->enqueued, __ATOMIC_ACQUIRE);
        cl_event mapped_event = nullptr;
        // Just the wrapped buffer's map waits for the gate. The plain one comes first in the list
        // and would otherwise wait for a gate that is opened in the wrapped case.
        const bool gated = c.mem == wrapped;
        void *mapped = clEnqueueMapBuffer(queue, c.mem, CL_FALSE, CL_MAP_READ | CL_MAP_WRITE, 0, host.size(),
                                          gated ? 1 : 0, gated ? &gate : nullptr, &mapped_event, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        // The counter grows when a command is enqueued, so the difference is final as soon as the
        // non-blocking call returns, even while the copy still waits for the gate.
        EXPECT_EQ(__atomic_load_n(&record->enqueued, __ATOMIC_ACQUIRE) - before, c.commands);
        cl_command_type type = 0;
        clGetEventInfo(mapped_event, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr);
        EXPECT_EQ(type, cl_command_type(CL_COMMAND_MAP_BUFFER)) << "the application's event is the map's";
        if (c.mem == wrapped) {
            // Gives a copy that wrongly ignored the wait list time to show itself. Once the gate
            // opens, the wait on the map's event must cover the copy too.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(host[128], 0x11) << "the copy waits for the wait list";
            ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
        }
        ASSERT_EQ(clWaitForEvents(1, &mapped_event), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(mapped_event), CL_SUCCESS);
        if (c.mem == wrapped) {
            EXPECT_EQ(mapped, host.data());
            EXPECT_EQ(host[128], 0x5A) << "the copy ran before the map completed";
            // Written while the buffer is mapped. It reaches the device's storage only through the
            // copy that belongs to the unmap, and the read at the end looks for it there.
            host[0] = 0x77;
        }
        before = __atomic_load_n(&record->enqueued, __ATOMIC_ACQUIRE);
        ASSERT_EQ(clEnqueueUnmapMemObject(queue, c.mem, mapped, 0, nullptr, nullptr), CL_SUCCESS);
        EXPECT_EQ(__atomic_load_n(&record->enqueued, __ATOMIC_ACQUIRE) - before, c.commands);
    }
    // Needed because the queue is out of order: without it the read below could run before the
    // unmap's copy and still find the old byte.
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
    unsigned char first = 0;
    ASSERT_EQ(clEnqueueReadBuffer(queue, wrapped, CL_TRUE, 0, 1, &first, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(first, 0x77) << "the unmap copied the application's write back";
    EXPECT_EQ(clReleaseEvent(gate), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(plain), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(wrapped), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
}

} // namespace

namespace
{

// The memory ranges a job carries for imported memory: one entry per imported object the command uses, the last
// front entry first, the pages' GPU address with bit 0 set; none for other objects.
TEST_F(MemoryInternals, CommandsCarryTheExternalRangesOfImportedMemory)
{
    std::vector<unsigned char> user(3 * 4096);
    const cl_import_properties_zov host[] = {CL_IMPORT_TYPE_ZOV, CL_IMPORT_TYPE_HOST_ZOV, 0};
    cl_int error = 1;
    cl_mem first = clImportMemoryZOV(handle, CL_MEM_READ_WRITE, host, user.data(), 4096, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem second = clImportMemoryZOV(handle, CL_MEM_READ_WRITE, host, user.data() + 8192, 4096, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem plain = clCreateBuffer(handle, 0, 4096, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // A piece of the second import, used below in place of the import itself to see whether a
    // sub-buffer leads to its parent's memory.
    const cl_buffer_region part = {1024, 1024};
    cl_mem sub = clCreateSubBuffer(second, 0, CL_BUFFER_CREATE_TYPE_REGION, &part, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Goes from the memory object to its root, so a sub-buffer gives its parent's address without
    // its own offset, and asks the import handle for the pages' GPU address.
    auto address = [](cl_mem mem) {
        const zcl_backing *import = zcl_mem_root(reinterpret_cast<zcl_mem *>(mem))->record->handles[ZCL_BACKING_GPU];
        return base_mem_handle_address(import->import_handle);
    };
    EXPECT_NE(address(first), address(second));

    struct Case {
        // In the second case the uses are first, plain and sub. The later import comes first in
        // the record, the plain buffer adds nothing, and sub counts as the second import: its
        // address with bit 0 set, not shifted by the 1024 bytes of the sub-buffer.
        std::vector<cl_mem> uses;
        std::vector<uint64_t> entries; // empty: no record
    } cases[] = {
        {{plain}, {}},
        {{first, plain, sub}, {address(second) | 1, address(first) | 1}},
        {{second}, {address(second) | 1}},
    };
    for (const Case &c : cases) {
        zcl_command *command = nullptr;
        ASSERT_EQ(zcl_command_alloc(context, nullptr, uint32_t(c.uses.size()), &command), ZCL_STATUS_OK);
        for (cl_mem mem : c.uses) {
            zcl_mem_use use = {mem, nullptr, 3, 0, 0, 0, 16, ZCL_USE_PLAIN};
            ASSERT_EQ(zcl_command_add_use(command, &use), ZCL_STATUS_OK);
        }
        // Non-null at the start, so that null for a command without imported memory is known to
        // have been written by the call.
        void *record = reinterpret_cast<void *>(1);
        ASSERT_EQ(zcl_command_external_ranges(command, &record), ZCL_STATUS_OK);
        if (c.entries.empty()) {
            EXPECT_EQ(record, nullptr);
        } else {
            ASSERT_NE(record, nullptr);
            // The record is a 16-byte header, with the number of entries in word 0 and zeros in
            // the other three, followed by one 8-byte entry per import.
            const auto *words = static_cast<const uint32_t *>(record);
            EXPECT_EQ(words[0], c.entries.size());
            EXPECT_EQ(words[1] | words[2] | words[3], 0u);
            std::vector<uint64_t> entries(c.entries.size());
            // Copied instead of read through a cast pointer, which avoids any assumption about the
            // record's alignment for 64-bit values.
            memcpy(entries.data(), static_cast<const char *>(record) + 16, entries.size() * 8);
            EXPECT_EQ(entries, c.entries);
        }
        command->uses->front_count = 0; // nothing was acquired
        zcl_command_discard(command);
    }
    for (cl_mem mem : {sub, plain, second, first})
        EXPECT_EQ(clReleaseMemObject(mem), CL_SUCCESS);
}

} // namespace

namespace
{

// Property lists are name and value pairs closed by a zero. Tests also compare the pointer with
// these arrays to tell which kind of import a case is about.
const cl_import_properties_zov kHostImport[] = {CL_IMPORT_TYPE_ZOV, CL_IMPORT_TYPE_HOST_ZOV, 0};
const cl_import_properties_zov kDescriptorImport[] = {CL_IMPORT_TYPE_ZOV, CL_IMPORT_TYPE_DMA_BUF_ZOV, 0};
constexpr uint64_t kPageBytes = 4096;

// What the device model holds for the process: live regions, CPU mappings of region pages and descriptors.
struct ModelHoldings {
    uint64_t regions, mappings;
    size_t descriptors;

    // The directory listing counts its own two dot entries and the descriptor that opendir holds.
    // Each snapshot has the same surplus, so differences are exact although the number itself is
    // too high.
    static ModelHoldings Now()
    {
        plat_model_memory_stats stats;
        plat_model_memory_stats_get(&stats);
        size_t descriptors = 0;
        if (DIR *dir = opendir("/proc/self/fd")) {
            while (readdir(dir))
                ++descriptors;
            closedir(dir);
        }
        return {stats.regions, stats.mappings, descriptors};
    }
    bool operator==(const ModelHoldings &o) const
    {
        return regions == o.regions && mappings == o.mappings && descriptors == o.descriptors;
    }
};

// Lets googletest print the three numbers when two snapshots differ, which shows at once what kind
// of thing was left behind.
std::ostream &operator<<(std::ostream &out, const ModelHoldings &h)
{
    return out << "regions " << h.regions << ", mappings " << h.mappings << ", descriptors " << h.descriptors;
}

// A descriptor of `pages` pages holding `bytes` from its start.
int Descriptor(uint64_t pages, const std::vector<unsigned char> &bytes)
{
    // An anonymous file stands in for a shared buffer's descriptor. It is sized in whole pages,
    // and what the pattern does not cover reads as zero. The caller owns the descriptor; on any
    // failure, a short write included, it is closed here and -1 is returned.
    int fd = memfd_create("imported", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (ftruncate(fd, off_t(pages * kPageBytes)) != 0 ||
        pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// The import belongs to the root object's shared record, so this also works for a sub-buffer of an
// imported buffer.
zcl_backing *ImportStorage(cl_mem mem)
{
    return zcl_mem_root(reinterpret_cast<zcl_mem *>(mem))->record->handles[ZCL_BACKING_GPU];
}

// An import's storage: a private heap over the imported pages, one partition of their full size at the import's
// GPU address, the object-model buffer over it with its import handles, and the CPU address: the application's
// own pointer for user memory, a map of the pages through the heap for a descriptor.
TEST_F(MemoryInternals, ImportsArePartitionsOfAPrivateHeapOverTheirPages)
{
    // Taken before the descriptor is opened, so the descriptor must be closed again before the
    // comparison at the end.
    const ModelHoldings before = ModelHoldings::Now();
    std::vector<unsigned char> user = Bytes(5 * kPageBytes, 3);
    const std::vector<unsigned char> pattern = Bytes(3 * kPageBytes, 7);
    int fd = Descriptor(3, pattern);
    ASSERT_GE(fd, 0);
    unsigned char *const inside = user.data() + 100;
    // Importing works on whole pages, so the count begins at the page that holds the pointer. With
    // the pointer 100 bytes into a page, 100 + 9000 bytes round up to 3 pages; at 4000 bytes into
    // it, 13000 bytes need 4. The vector's address is not fixed, so the expected count is
    // computed.
    const uintptr_t first_page = reinterpret_cast<uintptr_t>(inside) & ~uintptr_t(kPageBytes - 1);
    struct Case {
        const char *what;
        const cl_import_properties_zov *properties;
        // For user memory this is the memory itself, for a descriptor import a pointer to the
        // descriptor number.
        void *memory;
        size_t size;
        uint64_t pages;
    } cases[] = {
        {"user memory from inside a page", kHostImport, inside, 9000,
         (reinterpret_cast<uintptr_t>(inside) - first_page + 9000 + kPageBytes - 1) / kPageBytes},
        {"a descriptor's pages", kDescriptorImport, &fd, 3 * kPageBytes - 10, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cl_int error = 1;
        cl_mem mem = clImportMemoryZOV(handle, CL_MEM_READ_WRITE, c.properties, c.memory, c.size, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        const zcl_backing *storage = ImportStorage(mem);
        ASSERT_NE(storage, nullptr);
        const uint64_t address = base_mem_handle_address(storage->import_handle);
        EXPECT_EQ(storage->import_pages, c.pages);
        ASSERT_NE(storage->import_heap, nullptr);
        ASSERT_NE(storage->allocation.block, nullptr);
        EXPECT_EQ(storage->allocation.gpu_va, address) << "the partition starts at the import's GPU address";
        // The partition covers full pages, not the requested size: the descriptor case asks for 10
        // bytes less than three pages and still gets 3 * 4096.
        EXPECT_EQ(cmem_heap_get_size(&storage->allocation), c.pages * kPageBytes) << "and spans every page";
        uint64_t imported = 0;
        EXPECT_EQ(cmem_heap_is_imported(&storage->allocation, &imported), 1);
        EXPECT_EQ(imported, address);
        uint32_t kernel_flags = 0;
        EXPECT_EQ(cmem_heap_external_get_base_attributes(&storage->allocation, &kernel_flags), 0)
            << "the heap is one over external memory";
        plat_model_region region;
        ASSERT_EQ(plat_model_region_get(address, &region), 0);
        EXPECT_TRUE(region.imported);
        EXPECT_EQ(region.va_pages, c.pages);

        ASSERT_NE(storage->buffer_template, nullptr);
        ASSERT_NE(storage->buffer, nullptr);
        EXPECT_EQ(cobj_buffer_instance_get_gpu_va(storage->buffer), address);
        EXPECT_EQ(cobj_buffer_instance_get_size(storage->buffer), c.pages * kPageBytes);
        EXPECT_EQ(storage->import_handles[0], address);
        EXPECT_EQ(storage->import_handles[1], address);

        void *cpu = zcl_mem_cpu_address(reinterpret_cast<zcl_mem *>(mem));
        if (c.properties == kHostImport) {
            // The host pointer is the one passed in, not the start of its page, so the
            // application's offset in the page is kept.
            EXPECT_EQ(storage->host_pointer, c.memory);
            EXPECT_EQ(cpu, c.memory) << "user memory keeps the application's address";
            EXPECT_EQ(storage->map.cpu, nullptr) << "and needs no map of its own";
        } else {
            EXPECT_EQ(storage->host_pointer, nullptr);
            ASSERT_NE(storage->map.cpu, nullptr);
            EXPECT_EQ(cpu, storage->map.cpu) << "a descriptor's pages are reached through the heap's map";
            EXPECT_EQ(memcmp(cpu, pattern.data(), pattern.size()), 0);
            // Byte 5000 is in the second page. Reading it back through the file shows that the map
            // is shared with the descriptor and is not a private copy, and it leaves the first 64
            // bytes unchanged for the GPU comparison below.
            static_cast<unsigned char *>(cpu)[5000] = 0xA5;
            unsigned char seen = 0;
            ASSERT_EQ(pread(fd, &seen, 1, 5000), 1);
            EXPECT_EQ(seen, 0xA5) << "writes land in the descriptor's pages";
            std::vector<unsigned char> gpu(64);
            ASSERT_EQ(plat_model_gpu_read(address, gpu.data(), gpu.size()), 0);
            EXPECT_EQ(memcmp(gpu.data(), pattern.data(), gpu.size()), 0) << "the GPU sees the same pages";
        }
        EXPECT_EQ(clReleaseMemObject(mem), CL_SUCCESS);
        // The address was read before the release because the storage record goes with the object.
        // The lookup must now fail, which shows the import was undone and not merely forgotten.
        EXPECT_NE(plat_model_region_get(address, &region), 0) << "the import is gone with its memory object";
    }
    close(fd);
    EXPECT_EQ(ModelHoldings::Now(), before);
}

// Images made from an imported buffer: over a descriptor's pages, a surface over the import's own object-model
// buffer; over user memory, an image over the application's bytes, which the object model could not map.
// Cycles of both leave the model's regions, mappings and the process's descriptors as they were.
TEST_F(ImageStorage, ImagesOverImportedBuffersShowTheImportedBytes)
{
    std::vector<unsigned char> user(4 * kPageBytes, 0);
    const std::vector<unsigned char> pattern = Bytes(2 * kPageBytes, 19);
    const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    // One full round for both kinds of import. The flag turns on the checks of how the storage is
    // built; the pixel checks run in each round, so the repeated ones also show that reuse after a
    // release still works.
    auto cycle = [&](bool check) {
        int fd = Descriptor(2, pattern);
        ASSERT_GE(fd, 0);
        struct Case {
            const cl_import_properties_zov *properties;
            void *memory;
            unsigned char *bytes; // the imported bytes as the application sees them; null: the descriptor's
        } cases[] = {{kHostImport, user.data() + 64, user.data() + 64}, {kDescriptorImport, &fd, nullptr}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.bytes ? "user memory" : "descriptor");
            cl_int error = 1;
            // The size is two pages less 64 bytes, so the user memory import ends exactly 8192
            // bytes into the vector. The image needs 4 rows of 256 bytes, well inside that.
            cl_mem buffer = clImportMemoryZOV(handle, CL_MEM_READ_WRITE, c.properties, c.memory, 2 * kPageBytes - 64,
                                              &error);
            ASSERT_EQ(error, CL_SUCCESS);
            cl_image_desc desc = Desc(CL_MEM_OBJECT_IMAGE2D, 16, 4, 0, 0, 256, 0, buffer);
            cl_mem image = clCreateImage(handle, CL_MEM_READ_WRITE, &format, &desc, nullptr, &error);
            ASSERT_EQ(error, CL_SUCCESS);
            const zcl_backing *storage = Storage(image);
            ASSERT_NE(storage, nullptr);
            const zcl_backing *import = ImportStorage(buffer);
            unsigned char *bytes = c.bytes ? c.bytes : static_cast<unsigned char *>(import->cpu);
            if (check) {
                if (c.bytes) {
                    EXPECT_EQ(storage->kind, uint32_t(ZCL_BACKING_HOST));
                    EXPECT_EQ(storage->cpu, c.bytes) << "pixel (0, 0) is the application's byte";
                } else {
                    EXPECT_EQ(storage->kind, uint32_t(ZCL_BACKING_GPU));
                    ASSERT_NE(storage->surface, nullptr);
                    EXPECT_EQ(storage->buffer, import->buffer) << "the import's own object-model buffer";
                    EXPECT_EQ(storage->buffer_template, nullptr) << "nothing wrapped again";
                    EXPECT_EQ(cobj_surface_instance_get_plane(storage->surface, 0)->allocation.gpu_va,
                              import->allocation.gpu_va);
                }
            }
            // Rows 1 and 2, pixels 3 to 10, through the queue; they land at the image's pitch in the imported bytes.
            std::vector<unsigned char> pixels = Bytes(2 * 8 * 4, 23);
            // Pixel 3 is byte 12 of a row, so the two rows land at 256 + 12 = 268 and 512 + 12 =
            // 524 in the imported bytes.
            const size_t origin[3] = {3, 1, 0}, region[3] = {8, 2, 1};
            ASSERT_EQ(clEnqueueWriteImage(queue, image, CL_TRUE, origin, region, 32, 0, pixels.data(), 0, nullptr,
                                          nullptr),
                      CL_SUCCESS);
            for (size_t y = 0; y < 2; ++y)
                EXPECT_EQ(memcmp(bytes + (1 + y) * 256 + 12, &pixels[y * 32], 32), 0) << "row " << y;
            // Written straight into the imported memory with no API call, between two blocking
            // commands. The image read below must pick it up, which a private copy of the pixels
            // would not do.
            bytes[3 * 256] = 0x3C; // pixel (0, 3), written by the application
            unsigned char pixel[4] = {};
            const size_t corner[3] = {0, 3, 0}, one[3] = {1, 1, 1};
            ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, corner, one, 0, 0, pixel, 0, nullptr, nullptr),
                      CL_SUCCESS);
            EXPECT_EQ(pixel[0], 0x3C) << "the image reads the imported bytes";
            EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
            EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
        }
        close(fd);
    };
    // The first round may create things that live on afterwards. Running it before the snapshot
    // keeps them out of the comparison, which then covers ten rounds that should leave no trace.
    cycle(true);
    const ModelHoldings before = ModelHoldings::Now();
    for (int i = 0; i < 10; ++i)
        cycle(false);
    EXPECT_EQ(ModelHoldings::Now(), before);
}

// Each step of an import that fails gives back what the steps before it made: the simulated failure of every
// allocation and step in turn, and the kernel refusing the heap's query of the pages' flags or the CPU map of a
// descriptor's pages.
TEST_F(MemoryInternals, AFailingImportStepLeavesNothingBehind)
{
    std::vector<unsigned char> user(3 * kPageBytes, 1);
    int fd = Descriptor(2, Bytes(64, 5));
    ASSERT_GE(fd, 0);
    struct Import {
        const char *what;
        const cl_import_properties_zov *properties;
        void *memory;
    } imports[] = {{"user memory", kHostImport, user.data() + 8}, {"descriptor", kDescriptorImport, &fd}};
    for (const Import &import : imports) {
        SCOPED_TRACE(import.what);
        const ModelHoldings before = ModelHoldings::Now();
        // Tries one import and gives it back if it worked, then compares the model's holdings with
        // those from before. The comparison runs after success and failure alike, and the return
        // value says which it was, so FailEachPointInTurn and the direct calls below can share it.
        auto attempt = [&](uint64_t point = 0) {
            cl_int error = 1;
            cl_mem mem = clImportMemoryZOV(handle, CL_MEM_READ_WRITE, import.properties, import.memory, 4096, &error);
            // Null and an error status have to come together: a failure that still returned an
            // object, or a null with success, is caught here.
            EXPECT_EQ(mem == nullptr, error != CL_SUCCESS) << "failure point " << point;
            if (mem)
                EXPECT_EQ(clReleaseMemObject(mem), CL_SUCCESS);
            EXPECT_EQ(ModelHoldings::Now(), before) << "failure point " << point;
            return mem != nullptr;
        };
        // The memory object, the record, the backing record, the heap record, the heap, the partition, the
        // object-model buffer and, for a descriptor, its map.
        EXPECT_GE(FailEachPointInTurn(attempt), import.properties == kHostImport ? 7u : 8u);

        plat_model_fail_command_times(6, EIO, 1); // the query of the imported pages' flags
        EXPECT_FALSE(attempt()) << "flags query refused";
        // Switches the simulated failure off again, so that the steps that follow meet a command
        // that works.
        plat_model_fail_command(6, 0);
        if (import.properties == kDescriptorImport) {
            plat_model_fail_region_mappings(1);
            EXPECT_FALSE(attempt()) << "map refused";
            plat_model_fail_region_mappings(0);
        }
        // An import that succeeds after the refusals shows that no failed attempt left the driver
        // in a state that blocks later ones.
        EXPECT_TRUE(attempt()) << "the kernel answers again";
    }
    close(fd);
}

// Live buffers are bounded by memory, not by the process's descriptors: a hundred thousand 4 KiB buffers under the
// usual limit of 1,024 descriptors are all made and keep their bytes, and releasing them and their context gives
// back every descriptor the driver took for them. Under ThreadSanitizer, whose bookkeeping makes each buffer far
// slower, ten thousand (still ten times the limit); VESK_MANY_BUFFERS sets the count.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZCL_MANY_BUFFERS_UNDER_TSAN 1
#endif
#endif
// Fills each buffer with values made from its index, keeps them all alive under a low descriptor
// limit, then reads both ends of each back. Between lowering and restoring the limit it uses plain
// conditions and counters instead of fatal assertions, so that no failure leaves the process with
// the low limit.
TEST(ManyBuffers, AHundredThousandLiveUnderTheUsualDescriptorLimit)
{
#ifdef ZCL_MANY_BUFFERS_UNDER_TSAN
    size_t buffer_count = 10000;
#else
    size_t buffer_count = 100000;
#endif
    // An unset or empty variable keeps the default. The value is read as a decimal number of
    // buffers.
    if (const char *setting = getenv("VESK_MANY_BUFFERS"); setting && *setting)
        buffer_count = strtoull(setting, nullptr, 10);
    constexpr size_t kBytes = 4096;
    // What the process keeps for its whole life (the common context's device and threads) is made first.
    cl_context first = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    cl_mem one = clCreateBuffer(first, CL_MEM_READ_WRITE, kBytes, nullptr, nullptr);
    ASSERT_NE(one, nullptr);
    clReleaseMemObject(one);
    clReleaseContext(first);
    // Counted after one context and buffer have come and gone, so that what the process keeps for
    // good is already in the number.
    const size_t before = ModelHoldings::Now().descriptors;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit usual = saved;
    // A soft limit cannot be above the hard one, so a process with a hard limit below 1024 keeps
    // to that.
    usual.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);

    cl_int error = 1;
    cl_context context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, &error);
    cl_command_queue queue = context ? clCreateCommandQueue(context, kDevice, 0, &error) : nullptr;
    std::vector<cl_mem> buffers;
    buffers.reserve(buffer_count);
    cl_int refusal = CL_SUCCESS;
    std::vector<uint64_t> bytes(kBytes / sizeof(uint64_t));
    while (queue && buffers.size() < buffer_count) {
        // The first word holds the index and the last its complement, so a buffer that got
        // another's bytes, or lost either end, is recognised. For buffer 5 the words are 5 and ~5.
        // The vector can be reused at once because creation copies it.
        bytes.front() = buffers.size();
        bytes.back() = ~uint64_t(buffers.size());
        cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kBytes, bytes.data(), &refusal);
        // Stops at the first refusal and keeps its status. The buffers made so far are still
        // checked and released, and the shortfall is reported at the end.
        if (!buffer)
            break;
        buffers.push_back(buffer);
    }
    // Both ends of every buffer, read back without blocking and checked after one clFinish.
    std::vector<uint64_t> ends(2 * buffers.size(), 1);
    // Counts failed enqueues here and wrong contents later. Reporting each of up to a hundred
    // thousand buffers by itself would bury the result.
    size_t wrong = 0;
    for (size_t i = 0; i < buffers.size(); ++i)
        if (clEnqueueReadBuffer(queue, buffers[i], CL_FALSE, 0, sizeof(uint64_t), &ends[2 * i], 0, nullptr,
                                nullptr) != CL_SUCCESS ||
            clEnqueueReadBuffer(queue, buffers[i], CL_FALSE, kBytes - sizeof(uint64_t), sizeof(uint64_t),
                                &ends[2 * i + 1], 0, nullptr, nullptr) != CL_SUCCESS)
            ++wrong;
    // The reads do not block, so their results are valid just after this returns. The array they
    // write to was sized in full beforehand and must not be resized in between.
    if (queue)
        EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    for (size_t i = 0; i < buffers.size(); ++i)
        if (ends[2 * i] != i || ends[2 * i + 1] != ~uint64_t(i))
            ++wrong;
    for (cl_mem buffer : buffers)
        clReleaseMemObject(buffer);
    if (queue)
        clReleaseCommandQueue(queue);
    if (context)
        clReleaseContext(context);
    // Reported with the limit back, as reporting may itself need a descriptor.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    // Holds the status of the context or, if that was made, of the queue. It is checked only now,
    // after the limit has been restored; with either missing, the loops above had nothing to do.
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(buffers.size(), buffer_count) << "refused with " << refusal;
    EXPECT_EQ(wrong, 0u) << "buffers that lost their bytes";
    // Only descriptors are compared: after the buffers, the queue and the context have gone, their
    // number must be back at the value from before.
    EXPECT_EQ(ModelHoldings::Now().descriptors, before);
}

} // namespace
