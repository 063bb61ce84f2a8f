// Buffers, sub-buffers, pipes, imported memory, shared virtual memory and the memory commands as an application
// sees them through the ICD loader: the checks in their order, and every byte compared with a host reference.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "zcl_icd_support.h"
#include "zcl_image_desc.h"

namespace
{

// Drives an OpenCL platform through its public entry points and checks the returned codes, the
// object queries and the bytes that commands move. The fixture opens a context and an in-order
// queue, Pattern supplies repeatable input, and results are compared with host vectors that the
// tests update alongside the device, with ReferenceRect modelling the pitched copies. The
// context's callback and the tests share one locked message list. Some case tables hold inputs
// that a loop submits, while others hold results of calls made as the table is built, so there the
// row order is the call order. Tests release what they create, and TearDown finishes the shared
// queue before it drops queue and context.
const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new ZclIcdModelEnvironment);

// Repeatable test bytes: the same size and seed give the same vector, so a test can rebuild its
// reference instead of storing it. Two seeds that differ by less than 256 differ at every index,
// because 7 times the difference is not a multiple of 256. That is what lets a test tell old data
// from new at any byte.
std::vector<unsigned char> Pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    // Since 131 is odd, the bytes would repeat with a period of 256 without the i >> 8 term, and a
    // copy displaced by 256 bytes would go unnoticed. With seed 1, byte 0 is 7, byte 1 is 131 + 7
    // = 138, and byte 256 is 0 + 7 + 1 = 8 rather than 7 again.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

// Counts directory entries for a before and after comparison, so the absolute number has no
// meaning of its own. A directory that cannot be opened counts as 0.
size_t CountEntries(const char *directory)
{
    size_t count = 0;
    if (DIR *dir = opendir(directory)) {
        // The entries "." and ".." are counted too, and under /proc/self/fd so is the descriptor
        // that opendir itself holds. Both add the same amount to each call, so they cancel out
        // when two counts are compared.
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// GoogleTest builds a new fixture object for each test, so messages, handles and the lock start
// fresh and no test sees another's callback text.
class Memory : public ::testing::Test
{
  protected:
    // A fatal assertion here skips the test body, but TearDown still runs. The handles therefore
    // start as null, and TearDown tests them before use.
    void SetUp() override
    {
        // OpenCL status codes are zero or negative, so 1 is a value no call reports. If a call
        // leaves the variable unwritten, the comparison with CL_SUCCESS fails instead of passing
        // by luck. The same seed is used throughout these tests.
        cl_int error = 1;
        // The fixture passes itself as the callback's user data, which is how the static Notify
        // finds the message list. The context must therefore be gone before the fixture object is.
        context = ZclIcdOpenContext(&platform, &device, &Memory::Notify, this, &error);
        ASSERT_NE(platform, nullptr) << "the library is registered with the loader";
        ASSERT_EQ(error, CL_SUCCESS);
        // Properties of 0 give an in-order queue without profiling. Many tests rely on that order
        // when they enqueue a command without a wait list, and those that need other behaviour
        // make their own queue with Queue.
        queue = clCreateCommandQueue(context, device, 0, &error);
        ASSERT_EQ(error, CL_SUCCESS);
    }
    // Runs while the fixture's members still exist, so a message that arrives during the final
    // clFinish still has a list to go to.
    void TearDown() override
    {
        if (queue) {
            // Finishing must succeed, which means a test may not leave a failed command on the
            // shared queue. Tests that provoke failures at execution time use a queue of their own
            // for this reason.
            EXPECT_EQ(clFinish(queue), CL_SUCCESS);
            EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
        }
        if (context)
            EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    }

    // Static, since the C interface takes a plain function pointer. The implementation may call it
    // from a thread other than the test's, hence the lock around the append. The message is copied
    // into a std::string, so the pointer is not kept after the call returns.
    static void CL_CALLBACK Notify(const char *message, const void *, size_t, void *self)
    {
        auto *test = static_cast<Memory *>(self);
        std::lock_guard<std::mutex> hold(test->lock);
        test->messages.push_back(message);
    }
    // Matches a substring against the messages received so far and does not wait for one to
    // arrive. Call it after waiting for the event whose command should have produced the message,
    // or the answer depends on timing.
    bool Heard(const std::string &text)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string &message : messages)
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Uses EXPECT because the ASSERT macros need a function that returns void. After a failed
    // creation the caller carries on with whatever handle came back, and the failure is already
    // recorded. The caller owns the buffer and releases it.
    cl_mem Buffer(size_t size, cl_mem_flags flags = CL_MEM_READ_WRITE, void *host = nullptr)
    {
        cl_int error = 1;
        cl_mem made = clCreateBuffer(context, flags, size, host, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return made;
    }
    // Makes an additional queue on the fixture's context and device. The caller releases it, since
    // TearDown knows only the member queue.
    cl_command_queue Queue(cl_command_queue_properties properties)
    {
        cl_int error = 1;
        cl_command_queue made = clCreateCommandQueue(context, device, properties, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return made;
    }

    // The vendor extension functions come from the loader by name.
    template <typename F>
    F Extension(F, const char *name)
    {
        // The unnamed first parameter carries only a type: F is deduced from the header's
        // declaration, so the looked-up address comes back with the right signature and needs no
        // cast at the call. The lookup returns null for a name the platform does not offer, so
        // callers check the pointer before calling through it.
        return reinterpret_cast<F>(clGetExtensionFunctionAddressForPlatform(platform, name));
    }

    // Null means that SetUp has not got that far. TearDown relies on this for the queue and the
    // context.
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    // Guards messages, which the callback appends to and Heard reads, possibly at the same time on
    // different threads.
    std::mutex lock;
    std::vector<std::string> messages;
};

// ---- Creation ---------------------------------------------------------------------------------------------------

TEST_F(Memory, BufferCreationChecksInOrder)
{
    // The largest allocation is read from the device, so the row that asks for one byte more stays
    // right whatever the limit is.
    cl_ulong max_alloc = 0;
    ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof max_alloc, &max_alloc, nullptr), CL_SUCCESS);
    // Serves as a non-null address for the row that passes a pointer without any host flag.
    static char host[64];
    // Two rows together fix the order of the checks. Size 0 with valid flags gives
    // CL_INVALID_BUFFER_SIZE, while size 0 with contradictory flags gives CL_INVALID_VALUE, so the
    // flags must be looked at first. A new row that breaks two rules at once has to expect the
    // code of the earlier check.
    struct Case {
        const char *what;
        cl_mem_flags flags;
        size_t size;
        void *host;
        cl_int expected;
    } cases[] = {
        {"size 0", 0, 0, nullptr, CL_INVALID_BUFFER_SIZE},
        {"read-only and write-only", CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, 64, nullptr, CL_INVALID_VALUE},
        {"flags before size", CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, 0, nullptr, CL_INVALID_VALUE},
        {"use host pointer without one", CL_MEM_USE_HOST_PTR, 64, nullptr, CL_INVALID_HOST_PTR},
        {"host pointer without a host flag", 0, 64, host, CL_INVALID_HOST_PTR},
        {"above the largest allocation", 0, size_t(max_alloc) + 1, nullptr, CL_INVALID_BUFFER_SIZE},
        {"far above the GPU's 32 bits", 0, size_t(1) << 40, nullptr, CL_INVALID_BUFFER_SIZE},
    };
    for (const Case &c : cases) {
        // Seeded anew for each row, so that a call which forgets to write its code cannot pass on
        // the previous row's value.
        cl_int error = 1;
        EXPECT_EQ(clCreateBuffer(context, c.flags, c.size, c.host, &error), nullptr) << c.what;
        EXPECT_EQ(error, c.expected) << c.what;
    }
    // The error pointer is optional. With a null context and nowhere to write the code, the call
    // still has to return null.
    EXPECT_EQ(clCreateBuffer(nullptr, 0, 64, nullptr, nullptr), nullptr);
}

TEST_F(Memory, QueriesAnswerWithTheHostsTypes)
{
    // Declared before the buffer that uses it and alive until after the release, since
    // CL_MEM_USE_HOST_PTR ties the buffer to this memory for its whole life.
    std::vector<unsigned char> host(256);
    cl_mem buffer = Buffer(host.size(), CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR, host.data());
    cl_mem_object_type type = 0;
    cl_mem_flags flags = 0;
    // The offset starts at 1 because the expected answer is 0; a query that wrote nothing would
    // otherwise look correct.
    size_t size = 0, offset = 1, size_ret = 0;
    void *pointer = nullptr;
    cl_context owner = nullptr;
    cl_uint count = 0;
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, cl_mem_object_type(CL_MEM_OBJECT_BUFFER));
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_FLAGS, sizeof flags, &flags, nullptr), CL_SUCCESS);
    EXPECT_EQ(flags, cl_mem_flags(CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR));
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof size, &size, &size_ret), CL_SUCCESS);
    EXPECT_EQ(size, host.size());
    // The reported size must be that of size_t on the host, 8 bytes in a 64-bit process. The call
    // with a value size of 4 further down is refused for the same reason.
    EXPECT_EQ(size_ret, sizeof(size_t));
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_HOST_PTR, sizeof pointer, &pointer, nullptr), CL_SUCCESS);
    EXPECT_EQ(pointer, host.data());
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_CONTEXT, sizeof owner, &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, context);
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_OFFSET, sizeof offset, &offset, nullptr), CL_SUCCESS);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_SIZE, 4, &size, nullptr), CL_INVALID_VALUE) << "a short value";
    // One past CL_MEM_USES_SVM_POINTER stands for a query name the implementation does not know.
    // The value has room enough, so the name alone causes the error.
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_USES_SVM_POINTER + 1, sizeof size, &size, nullptr), CL_INVALID_VALUE);
    // The object is valid but of the wrong kind, and the pipe query reports that as an invalid
    // memory object rather than as an unknown name.
    EXPECT_EQ(clGetPipeInfo(buffer, CL_PIPE_PACKET_SIZE, sizeof count, &count, nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

// CL_MEM_HOST_PTR names memory the object keeps using; a pointer the creation only copied from may be freed since.
TEST_F(Memory, HostPointerIsAnsweredOnlyWhileTheObjectUsesIt)
{
    // 4096 bytes serve both kinds of object: the buffers take all of them, and the 16 by 16 image
    // with 4 bytes per pixel takes the first 1024.
    std::vector<unsigned char> host(4096, 7);
    const cl_image_format rgba = {CL_RGBA, CL_UNORM_INT8};
    const cl_image_desc desc = Desc(CL_MEM_OBJECT_IMAGE2D, 16, 16);
    // The flags decide the answer, not the kind of object. Only the two CL_MEM_USE_HOST_PTR rows
    // expect the pointer back, and the same three flag sets are tried on buffers and on images.
    const struct Case {
        const char *what;
        cl_mem_flags flags;
        bool image;
        bool answered;
    } cases[] = {
        {"buffer over the application's memory", CL_MEM_USE_HOST_PTR, false, true},
        {"buffer copied from it", CL_MEM_COPY_HOST_PTR, false, false},
        {"buffer in host-reachable memory copied from it", CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR, false, false},
        {"image over the application's memory", CL_MEM_USE_HOST_PTR, true, true},
        {"image copied from it", CL_MEM_COPY_HOST_PTR, true, false},
        {"image in host-reachable memory copied from it", CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cl_int error = 1;
        cl_mem object = c.image ? clCreateImage(context, c.flags, &rgba, &desc, host.data(), &error)
                                : clCreateBuffer(context, c.flags, host.size(), host.data(), &error);
        ASSERT_EQ(error, CL_SUCCESS);
        // The address of a local is a non-null marker. Null is a correct answer for the copied
        // cases, so a query that left the variable alone must not look like one that answered
        // null.
        void *pointer = &error;
        EXPECT_EQ(clGetMemObjectInfo(object, CL_MEM_HOST_PTR, sizeof pointer, &pointer, nullptr), CL_SUCCESS);
        EXPECT_EQ(pointer, c.answered ? host.data() : nullptr);
        if (!c.image) {
            // A sub-buffer answers its parent's memory at its origin, or nothing with it.
            cl_buffer_region region = {1024, 512};
            // The region lies inside the parent, 1024 + 512 = 1536 of 4096 bytes. Where the parent
            // answers its host pointer, the sub-buffer must answer that pointer plus 1024.
            cl_mem sub = clCreateSubBuffer(object, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &error);
            ASSERT_EQ(error, CL_SUCCESS);
            pointer = &error;
            EXPECT_EQ(clGetMemObjectInfo(sub, CL_MEM_HOST_PTR, sizeof pointer, &pointer, nullptr), CL_SUCCESS);
            EXPECT_EQ(pointer, c.answered ? host.data() + 1024 : nullptr);
            EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
        }
        EXPECT_EQ(clReleaseMemObject(object), CL_SUCCESS);
    }
    cl_int error = 1;
    // CL_MEM_ALLOC_HOST_PTR without a pointer of the application's: the implementation may place
    // the storage where the host can reach it, but there is no application address to answer, so
    // null is expected.
    cl_mem allocated = Buffer(256, CL_MEM_ALLOC_HOST_PTR);
    void *pointer = &error;
    EXPECT_EQ(clGetMemObjectInfo(allocated, CL_MEM_HOST_PTR, sizeof pointer, &pointer, nullptr), CL_SUCCESS);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(clReleaseMemObject(allocated), CL_SUCCESS);
}

TEST_F(Memory, SubBuffersShareTheirParentsStorage)
{
    cl_uint align_bits = 0;
    ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_MEM_BASE_ADDR_ALIGN, sizeof align_bits, &align_bits, nullptr),
              CL_SUCCESS);
    // The device reports this alignment in bits. 1024 bits make the 128 bytes asserted next, and
    // the sub-buffer origins in this test are built from it.
    const size_t align = align_bits / 8;
    ASSERT_EQ(align, 128u);
    std::vector<unsigned char> data = Pattern(1024, 1);
    cl_mem parent = Buffer(data.size(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, data.data());

    cl_int error = 1;
    // Origin 64 is half of the asserted 128-byte alignment, so it is misaligned although the
    // region fits into the parent.
    cl_buffer_region misaligned = {64, 64};
    EXPECT_EQ(clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &misaligned, &error), nullptr);
    EXPECT_EQ(error, CL_MISALIGNED_SUB_BUFFER_OFFSET);
    // The origin is aligned, but 128 + 1024 = 1152 passes the parent's 1024 bytes.
    cl_buffer_region outside = {align, data.size()};
    EXPECT_EQ(clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &outside, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    // An empty region has an error code of its own, separate from the one for a region that leaves
    // the parent.
    cl_buffer_region empty = {align, 0};
    EXPECT_EQ(clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &empty, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_BUFFER_SIZE);
    EXPECT_EQ(clCreateSubBuffer(parent, CL_MEM_USE_HOST_PTR, CL_BUFFER_CREATE_TYPE_REGION, &outside, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION + 1, &outside, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);

    // Bytes 128 to 383 of the parent. The read at the end is compared with data from index 128 on,
    // which shows that the origin is applied to transfers as well as reported by the query.
    cl_buffer_region region = {align, 256};
    cl_mem sub = clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    size_t offset = 0;
    cl_mem associated = nullptr;
    EXPECT_EQ(clGetMemObjectInfo(sub, CL_MEM_OFFSET, sizeof offset, &offset, nullptr), CL_SUCCESS);
    EXPECT_EQ(offset, align);
    EXPECT_EQ(clGetMemObjectInfo(sub, CL_MEM_ASSOCIATED_MEMOBJECT, sizeof associated, &associated, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(associated, parent);
    // The region passed here is the empty one, yet the expected code names the memory object. The
    // parent's kind is therefore checked before the region.
    EXPECT_EQ(clCreateSubBuffer(sub, 0, CL_BUFFER_CREATE_TYPE_REGION, &empty, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_MEM_OBJECT) << "a sub-buffer of a sub-buffer";

    // The parent goes first; the sub-buffer keeps the storage and its bytes.
    EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
    std::vector<unsigned char> read(256);
    EXPECT_EQ(clEnqueueReadBuffer(queue, sub, CL_TRUE, 0, read.size(), read.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), data.begin() + align));
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
}

TEST_F(Memory, DestructorCallbacksRunLastRegisteredFirst)
{
    cl_mem buffer = Buffer(64);
    // Static, since a lambda converts to a C function pointer only without captures, and a static
    // local can be used without one. It outlives the test, so it is cleared first in case the test
    // runs again in the same process.
    static std::vector<char> order;
    order.clear();
    EXPECT_EQ(clSetMemObjectDestructorCallback(buffer, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clSetMemObjectDestructorCallback(
                  buffer, [](cl_mem, void *) { order.push_back('A'); }, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(clSetMemObjectDestructorCallback(
                  buffer, [](cl_mem, void *) { order.push_back('B'); }, nullptr),
              CL_SUCCESS);
    // Registration alone must not call anything. The callbacks belong to the release of the last
    // reference.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    // Read straight after the release without any wait, so the callbacks have to run before
    // clReleaseMemObject returns. Registered as A then B, they run as B then A.
    EXPECT_EQ(std::string(order.begin(), order.end()), "BA");
    // The last reference went in the call before, so the handle no longer names an object and the
    // second release has to say so.
    EXPECT_EQ(clReleaseMemObject(buffer), CL_INVALID_MEM_OBJECT);
}

TEST_F(Memory, PipesCheckTheirSizesAndReportTheirPackets)
{
    cl_int error = 1;
    // A packet of 1025 bytes is refused, while 1024 passes this check further down and fails only
    // for its total storage. Together the two calls mark the limit.
    EXPECT_EQ(clCreatePipe(context, 0, 1025, 4, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_PIPE_SIZE);
    EXPECT_EQ(clCreatePipe(context, 0, 16, 0, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_PIPE_SIZE);
    // The host pointer flags have no meaning for a pipe, since the call has no parameter for such
    // a pointer.
    EXPECT_EQ(clCreatePipe(context, CL_MEM_USE_HOST_PTR, 16, 4, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    // Even a list that holds nothing but its terminator is refused; the properties argument has to
    // be null.
    const cl_pipe_properties properties[] = {0};
    EXPECT_EQ(clCreatePipe(context, 0, 16, 4, properties, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreatePipe(context, 0, 1024, 0xFFFFFFFFu, nullptr, &error), nullptr) << "storage beyond 32 bits";
    // 1024 bytes times 4294967295 packets is about 4 TiB. Packet size and count are acceptable one
    // by one, so the code is the one for storage that cannot be allocated, and the product must
    // not be computed in 32 bits.
    EXPECT_EQ(error, CL_MEM_OBJECT_ALLOCATION_FAILURE);

    cl_mem pipe = clCreatePipe(context, 0, 16, 4, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    size_t size = 0;
    cl_uint packet = 0, packets = 0;
    cl_mem_flags flags = 0;
    EXPECT_EQ(clGetMemObjectInfo(pipe, CL_MEM_SIZE, sizeof size, &size, nullptr), CL_SUCCESS);
    // Size is the packet size times the packet count, 16 * 4 = 64, without any bookkeeping bytes
    // that the implementation may add.
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(clGetMemObjectInfo(pipe, CL_MEM_FLAGS, sizeof flags, &flags, nullptr), CL_SUCCESS);
    // Created with flags 0, the pipe reports the default it was given instead of the 0 that was
    // passed.
    EXPECT_EQ(flags, cl_mem_flags(CL_MEM_READ_WRITE));
    EXPECT_EQ(clGetPipeInfo(pipe, CL_PIPE_PACKET_SIZE, sizeof packet, &packet, nullptr), CL_SUCCESS);
    EXPECT_EQ(clGetPipeInfo(pipe, CL_PIPE_MAX_PACKETS, sizeof packets, &packets, nullptr), CL_SUCCESS);
    EXPECT_EQ(packet, 16u);
    EXPECT_EQ(packets, 4u);
    EXPECT_EQ(clGetPipeInfo(pipe, CL_PIPE_MAX_PACKETS + 1, sizeof packets, &packets, nullptr), CL_INVALID_VALUE);
    // Any address does here, because the kind of object is rejected before the pointer matters.
    int mapped = 0;
    EXPECT_EQ(clEnqueueUnmapMemObject(queue, pipe, &mapped, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseMemObject(pipe), CL_SUCCESS);
}

TEST_F(Memory, ImportedUserMemoryIsTheApplicationsMemory)
{
    std::vector<unsigned char> user = Pattern(10000, 3);
    // The leading :: is needed: the local variable has the same name and is already in scope
    // inside its own initialiser, so an unqualified name would refer to the variable itself.
    auto clImportMemoryZOV = Extension(&::clImportMemoryZOV, "clImportMemoryZOV");
    ASSERT_NE(clImportMemoryZOV, nullptr);
    cl_int error = 1;
    // A property name one past the known one. The list is otherwise well formed and ends in 0.
    const cl_import_properties_zov bad_key[] = {CL_IMPORT_TYPE_ZOV + 1, CL_IMPORT_TYPE_HOST_ZOV, 0};
    EXPECT_EQ(clImportMemoryZOV(context, 0, bad_key, user.data(), user.size(), &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_PROPERTY);
    // The name is valid this time, but its value is not an import type, because the list repeats
    // the name's constant in the value's place.
    const cl_import_properties_zov bad_type[] = {CL_IMPORT_TYPE_ZOV, CL_IMPORT_TYPE_ZOV, 0};
    EXPECT_EQ(clImportMemoryZOV(context, 0, bad_type, user.data(), user.size(), &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_PROPERTY);
    // A null property list is acceptable in itself, so the failures of this call and the two after
    // it come from the flags, the size and the null memory in turn.
    EXPECT_EQ(clImportMemoryZOV(context, CL_MEM_COPY_HOST_PTR, nullptr, user.data(), user.size(), &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clImportMemoryZOV(context, 0, nullptr, user.data(), 0, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_BUFFER_SIZE);
    EXPECT_EQ(clImportMemoryZOV(context, 0, nullptr, nullptr, 64, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);

    // An unaligned start and size: the import covers the pages around them.
    const cl_import_properties_zov host[] = {CL_IMPORT_TYPE_ZOV, CL_IMPORT_TYPE_HOST_ZOV, 0};
    // Bytes 3 to 9002 of the 10000 are imported. Neither end is on a page boundary, and offset 0
    // of the buffer must still mean the address that was passed, not the start of its page.
    cl_mem imported = clImportMemoryZOV(context, CL_MEM_READ_WRITE, host, user.data() + 3, 9000, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    std::vector<unsigned char> read(100);
    // Offset 500 in the buffer is index 503 in the vector, because the import starts at index 3.
    ASSERT_EQ(clEnqueueReadBuffer(queue, imported, CL_TRUE, 500, read.size(), read.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), user.begin() + 503));
    std::vector<unsigned char> written = Pattern(100, 9);
    ASSERT_EQ(clEnqueueWriteBuffer(queue, imported, CL_TRUE, 0, written.size(), written.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // Checked without a map or a read in between: once the blocking write has returned, the bytes
    // must already be in the vector.
    EXPECT_TRUE(std::equal(written.begin(), written.end(), user.begin() + 3)) << "writes land in the user memory";
    EXPECT_EQ(clReleaseMemObject(imported), CL_SUCCESS);
}

// Imported user memory stays the application's: a map returns its own bytes at the offset, copies to and from
// other buffers and images made from the imported buffer read and write them.
TEST_F(Memory, ImportedUserMemoryMapsCopiesAndBacksImages)
{
    std::vector<unsigned char> user = Pattern(3 * 4096, 13);
    auto clImportMemoryZOV = Extension(&::clImportMemoryZOV, "clImportMemoryZOV");
    ASSERT_NE(clImportMemoryZOV, nullptr);
    const cl_import_properties_zov host[] = {CL_IMPORT_TYPE_ZOV, CL_IMPORT_TYPE_HOST_ZOV, 0};
    cl_int error = 1;
    // The import starts 64 bytes into the vector and covers 8192, ending at 8256 of 12288. The
    // checks below index from this pointer, so they use the same offsets as the buffer commands.
    unsigned char *const bytes = user.data() + 64;
    cl_mem imported = clImportMemoryZOV(context, CL_MEM_READ_WRITE, host, bytes, 8192, &error);
    ASSERT_EQ(error, CL_SUCCESS);

    auto *mapped = static_cast<unsigned char *>(clEnqueueMapBuffer(queue, imported, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE,
                                                                   256, 1024, 0, nullptr, nullptr, &error));
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(mapped, bytes + 256) << "the application's own bytes";
    mapped[0] = 0x5D;
    // Neither the unmap nor the read after it has a wait list. The in-order queue alone makes the
    // read see the byte that was written through the map.
    ASSERT_EQ(clEnqueueUnmapMemObject(queue, imported, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    unsigned char seen = 0;
    ASSERT_EQ(clEnqueueReadBuffer(queue, imported, CL_TRUE, 256, 1, &seen, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(seen, 0x5D);

    // Copies in both directions with a plain buffer.
    std::vector<unsigned char> other = Pattern(2000, 17);
    cl_mem plain = Buffer(other.size(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, other.data());
    // Bytes 0 to 999 of the plain buffer go to 512 to 1511 of the import, and the next copy takes
    // 4000 to 4999 of the import to the upper half of the plain buffer. The ranges do not meet, so
    // each copy can be checked on its own.
    ASSERT_EQ(clEnqueueCopyBuffer(queue, plain, imported, 0, 512, 1000, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clEnqueueCopyBuffer(queue, imported, plain, 4000, 1000, 1000, 0, nullptr, nullptr), CL_SUCCESS);
    // The comparison below reads the user memory directly and not through a command, so nothing
    // but this finish makes sure that the copies have run.
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
    EXPECT_TRUE(std::equal(other.begin(), other.begin() + 1000, bytes + 512)) << "the copy wrote the user memory";
    std::vector<unsigned char> back(1000);
    ASSERT_EQ(clEnqueueReadBuffer(queue, plain, CL_TRUE, 1000, back.size(), back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes + 4000)) << "and read them";

    // A 2D image with a 512-byte row pitch and a line image, both over the imported buffer.
    const cl_image_format rgba8 = {CL_RGBA, CL_UNORM_INT8};
    // Both images fit into the 8192 imported bytes: 8 rows at a pitch of 512 take 4096, and 1024
    // pixels of 4 bytes take 4096 as well. For the line image the pitch is used only by the test's
    // own arithmetic.
    struct Case {
        cl_mem_object_type type;
        size_t width, height, row_pitch;
    } cases[] = {{CL_MEM_OBJECT_IMAGE2D, 32, 8, 512}, {CL_MEM_OBJECT_IMAGE1D_BUFFER, 1024, 1, 4096}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        cl_image_desc desc = {};
        desc.image_type = c.type;
        desc.image_width = c.width;
        // Height and row pitch are passed just for the 2D image. The line image leaves both at 0
        // and takes its width as its full extent.
        desc.image_height = c.type == CL_MEM_OBJECT_IMAGE2D ? c.height : 0;
        desc.image_row_pitch = c.type == CL_MEM_OBJECT_IMAGE2D ? c.row_pitch : 0;
        desc.buffer = imported;
        cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE, &rgba8, &desc, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        const size_t rows = c.height;
        std::vector<unsigned char> pixels = Pattern(5 * 4 * rows, 29);
        // The box starts at pixel 2, which is byte 8 of a row, and is 5 pixels or 20 bytes wide.
        // The source rows are tight, so the row pitch passed to the write is 20 as well.
        const size_t origin[3] = {2, 0, 0}, region[3] = {5, rows, 1};
        ASSERT_EQ(clEnqueueWriteImage(queue, image, CL_TRUE, origin, region, 20, 0, pixels.data(), 0, nullptr,
                                      nullptr),
                  CL_SUCCESS);
        // Row y of the image lies at y * row_pitch in the user memory. In the 2D case row 3 starts
        // at 1536 and its box at 1544, while its source starts at 60.
        for (size_t y = 0; y < rows; ++y)
            EXPECT_EQ(memcmp(bytes + y * c.row_pitch + 8, &pixels[y * 20], 20), 0) << "row " << y;
        // Pixel 9 is byte 36 and the second channel byte 37; in the 2D case the index is 7 * 512 +
        // 37 = 3621. The box written before covered pixels 2 to 6, so this byte is changed by the
        // host alone.
        bytes[(rows - 1) * c.row_pitch + 4 * 9 + 1] = 0xC3; // the application writes pixel (9, last row)
        unsigned char pixel[4] = {};
        const size_t at[3] = {9, rows - 1, 0}, one[3] = {1, 1, 1};
        // Reads the single pixel back through the image. The new value shows that the image has no
        // private copy from the time it was made.
        ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, at, one, 0, 0, pixel, 0, nullptr, nullptr), CL_SUCCESS);
        EXPECT_EQ(pixel[1], 0xC3) << "the image reads the application's bytes";
        EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseMemObject(plain), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(imported), CL_SUCCESS);
}

// ---- Reads, writes and copies -------------------------------------------------------------------------------

TEST_F(Memory, WritesAndReadsRoundTripOnBothQueueKinds)
{
    // The same steps run in order and out of order. The wait lists must therefore state each
    // dependency, since the second queue gives none for free.
    for (cl_command_queue_properties properties : {cl_command_queue_properties(0),
                                                   cl_command_queue_properties(CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE)}) {
        SCOPED_TRACE(properties);
        cl_command_queue q = Queue(properties);
        const size_t size = 70000;
        cl_mem buffer = Buffer(size);
        std::vector<unsigned char> data = Pattern(size, 5), read(size, 0);
        // Blocking write, then a read that waits for an event, then a read that blocks.
        ASSERT_EQ(clEnqueueWriteBuffer(q, buffer, CL_TRUE, 0, size, data.data(), 0, nullptr, nullptr), CL_SUCCESS);
        cl_event written = nullptr, done = nullptr;
        std::vector<unsigned char> part = Pattern(1000, 8);
        // Not blocking, so part has to stay alive until the write is done. The wait on done
        // further down covers that, because the read behind done waits for this write.
        ASSERT_EQ(clEnqueueWriteBuffer(q, buffer, CL_FALSE, 12345, part.size(), part.data(), 0, nullptr, &written),
                  CL_SUCCESS);
        // Changes the host reference, not the device. The blocking write that used this vector has
        // returned, so it may be altered now.
        std::copy(part.begin(), part.end(), data.begin() + 12345);
        // The wait on written is what makes the out-of-order queue run the write first. Without it
        // the read could return the old bytes at 12345 to 13344.
        ASSERT_EQ(clEnqueueReadBuffer(q, buffer, CL_FALSE, 0, size, read.data(), 1, &written, &done), CL_SUCCESS);
        ASSERT_EQ(clWaitForEvents(1, &done), CL_SUCCESS);
        EXPECT_EQ(read, data);
        cl_command_type type = 0;
        EXPECT_EQ(clGetEventInfo(done, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
        EXPECT_EQ(type, cl_command_type(CL_COMMAND_READ_BUFFER));
        EXPECT_EQ(clGetEventInfo(written, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
        EXPECT_EQ(type, cl_command_type(CL_COMMAND_WRITE_BUFFER));
        std::vector<unsigned char> tail(10);
        // The last 10 bytes, 69990 to 69999: a read that ends exactly at the buffer's end is in
        // range.
        ASSERT_EQ(clEnqueueReadBuffer(q, buffer, CL_TRUE, size - 10, 10, tail.data(), 0, nullptr, nullptr), CL_SUCCESS);
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.end() - 10));
        clReleaseEvent(written);
        clReleaseEvent(done);
        EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
        EXPECT_EQ(clReleaseCommandQueue(q), CL_SUCCESS);
    }
}

TEST_F(Memory, ReadAndWriteChecksInOrder)
{
    cl_mem buffer = Buffer(256);
    cl_mem no_access = Buffer(256, CL_MEM_HOST_NO_ACCESS);
    cl_mem write_only = Buffer(256, CL_MEM_HOST_WRITE_ONLY);
    cl_mem read_only = Buffer(256, CL_MEM_HOST_READ_ONLY);
    // A second context on the same device. Its buffer is a valid object, but it does not belong to
    // the queue's context, which is what the foreign row needs.
    cl_context other = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
    cl_mem foreign = clCreateBuffer(other, 0, 256, nullptr, nullptr);
    char host[512];
    cl_event released_event = clCreateUserEvent(context, nullptr);
    clSetUserEventStatus(released_event, CL_COMPLETE);
    // The first row breaks two rules, a buffer closed to the host and a null pointer, and expects
    // CL_INVALID_OPERATION, so host access is checked before the pointer. An offset of 256 is
    // refused even with size 0, whereas 0 bytes at offset 0 succeed. The sum 200 + 57 = 257 is one
    // byte too many, and 8 + (SIZE_MAX - 4) wraps round to 3, which a bound check that simply adds
    // would accept.
    struct Case {
        const char *what;
        // Filled in while the table is initialised, so the calls have already run, from top to
        // bottom, before the loop below compares anything.
        cl_int result;
        cl_int expected;
    } cases[] = {
        {"no access, null pointer", clEnqueueReadBuffer(queue, no_access, CL_TRUE, 0, 4, nullptr, 0, nullptr, nullptr),
         CL_INVALID_OPERATION},
        {"host write only read", clEnqueueReadBuffer(queue, write_only, CL_TRUE, 0, 4, host, 0, nullptr, nullptr),
         CL_INVALID_OPERATION},
        {"host read only write", clEnqueueWriteBuffer(queue, read_only, CL_TRUE, 0, 4, host, 0, nullptr, nullptr),
         CL_INVALID_OPERATION},
        {"host write only write", clEnqueueWriteBuffer(queue, write_only, CL_TRUE, 0, 4, host, 0, nullptr, nullptr),
         CL_SUCCESS},
        {"null pointer", clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, 4, nullptr, 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"foreign buffer", clEnqueueReadBuffer(queue, foreign, CL_TRUE, 0, 4, host, 0, nullptr, nullptr),
         CL_INVALID_CONTEXT},
        {"wait list count without list", clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, 4, host, 1, nullptr, nullptr),
         CL_INVALID_EVENT_WAIT_LIST},
        {"offset at the end", clEnqueueReadBuffer(queue, buffer, CL_TRUE, 256, 0, host, 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"size past the end", clEnqueueReadBuffer(queue, buffer, CL_TRUE, 200, 57, host, 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"offset and size wrapping", clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 8, SIZE_MAX - 4, host, 0, nullptr,
                                                          nullptr),
         CL_INVALID_VALUE},
        {"read of 0 bytes", clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, 0, host, 0, nullptr, nullptr), CL_SUCCESS},
        {"a pipe is no buffer", CL_INVALID_MEM_OBJECT, CL_INVALID_MEM_OBJECT},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // The size is 4 * 4 = 16 bytes, so the 4-byte read would be in range. The pipe is refused for
    // its kind alone.
    cl_mem pipe = clCreatePipe(context, 0, 4, 4, nullptr, nullptr);
    EXPECT_EQ(clEnqueueReadBuffer(queue, pipe, CL_TRUE, 0, 4, host, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
    for (cl_mem m : {buffer, no_access, write_only, read_only, foreign, pipe})
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    clReleaseEvent(released_event);
    clReleaseContext(other);
}

// A rectangle copied on the host with the same rules, the reference of every rectangle test.
void ReferenceRect(unsigned char *dst, const unsigned char *src, const size_t dst_origin[3], const size_t src_origin[3],
                   const size_t region[3], size_t dst_row, size_t dst_slice, size_t src_row, size_t src_slice)
{
    // Component 0 of the origins and the region counts bytes, the others rows and slices. With
    // origin {5, 2, 1}, row pitch 40 and slice pitch 400 the first byte is 5 + 2 * 40 + 1 * 400 =
    // 485. A pitch of 0 has no special meaning here, so callers work out the defaults themselves.
    // Nothing is checked against the ends of the two arrays, and source and destination must not
    // overlap, because memcpy does the copying.
    for (size_t z = 0; z < region[2]; ++z)
        for (size_t y = 0; y < region[1]; ++y)
            memcpy(dst + dst_origin[0] + (dst_origin[1] + y) * dst_row + (dst_origin[2] + z) * dst_slice,
                   src + src_origin[0] + (src_origin[1] + y) * src_row + (src_origin[2] + z) * src_slice, region[0]);
}

TEST_F(Memory, RectanglesWithPitchesOnBothSides)
{
    const size_t size = 8192;
    cl_mem buffer = Buffer(size);
    std::vector<unsigned char> device_copy = Pattern(size, 11);
    ASSERT_EQ(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, size, device_copy.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // 13 bytes, 7 rows and 3 slices: small, odd and different from each other, so two swapped
    // dimensions would change the result.
    const size_t region[3] = {13, 7, 3};
    const size_t buffer_origin[3] = {5, 2, 1}, host_origin[3] = {3, 1, 2};
    // Both sides have padding after each row and each slice. The last host byte ends at 3 + 7 * 20
    // + 4 * 200 + 13 = 956 of 1000, and the last buffer byte at 5 + 8 * 40 + 3 * 400 + 13 = 1538
    // of 8192.
    const size_t buffer_row = 40, buffer_slice = 400, host_row = 20, host_slice = 200;
    // Read: a host picture of 5 slices.
    std::vector<unsigned char> host(1000, 0), expected(1000, 0);
    ASSERT_EQ(clEnqueueReadBufferRect(queue, buffer, CL_TRUE, buffer_origin, host_origin, region, buffer_row,
                                      buffer_slice, host_row, host_slice, host.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    ReferenceRect(expected.data(), device_copy.data(), host_origin, buffer_origin, region, host_row, host_slice,
                  buffer_row, buffer_slice);
    // Whole vectors are compared, not just the box, so a read that touched the padding would
    // replace one of the zeros and fail.
    EXPECT_EQ(host, expected);
    // Write back elsewhere with default host pitches.
    std::vector<unsigned char> source = Pattern(13 * 7 * 3, 12);
    const size_t zero[3] = {0, 0, 0};
    // A null host origin is taken as {0, 0, 0} and host pitches of 0 as tight ones. The reference
    // on the next lines spells them out as 13 and 13 * 7 = 91.
    ASSERT_EQ(clEnqueueWriteBufferRect(queue, buffer, CL_TRUE, buffer_origin, nullptr, region, buffer_row, buffer_slice,
                                       0, 0, source.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // The reference is updated in place and not rebuilt. It holds what the buffer should contain
    // from here on and is the source of the expected result of the copy below.
    ReferenceRect(device_copy.data(), source.data(), buffer_origin, zero, region, buffer_row, buffer_slice, 13, 13 * 7);
    std::vector<unsigned char> all(size);
    ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, size, all.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(all, device_copy);
    // Copy a rectangle into a second buffer with other pitches.
    cl_mem second = Buffer(size);
    std::vector<unsigned char> second_copy(size, 0);
    // The contents of a new buffer are undefined, so it is filled with zeros before the bytes
    // around the copied box can be compared.
    ASSERT_EQ(clEnqueueWriteBuffer(queue, second, CL_TRUE, 0, size, second_copy.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // The destination's pitches of 64 and 1024 differ from the source's 40 and 400. The box ends
    // at 3 + 7 * 64 + 4 * 1024 + 13 = 4560, inside the 8192 bytes.
    ASSERT_EQ(clEnqueueCopyBufferRect(queue, buffer, second, buffer_origin, host_origin, region, buffer_row,
                                      buffer_slice, 64, 1024, 0, nullptr, nullptr),
              CL_SUCCESS);
    ReferenceRect(second_copy.data(), device_copy.data(), host_origin, buffer_origin, region, 64, 1024, buffer_row,
                  buffer_slice);
    ASSERT_EQ(clEnqueueReadBuffer(queue, second, CL_TRUE, 0, size, all.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(all, second_copy);

    // The checks: region, pitches, and the bound computed without wrapping.
    const size_t empty[3] = {13, 0, 1};
    // With a slice pitch of 64 the last slice would start near 2^69, which does not fit into 64
    // bits. The bound therefore has to be found without multiplying first and comparing
    // afterwards.
    const size_t huge[3] = {1, 1, SIZE_MAX / 2};
    // 20 bytes to the right of the source box. The source uses columns 0 to 12 and the destination
    // 20 to 32, both within a row of 40.
    const size_t beside[3] = {20, 0, 0};
    // The pitch rows work on the 13 by 7 by 3 region. A row pitch of 12 is shorter than 13, and a
    // slice pitch of 130 is below 7 * 20 = 140 and no multiple of 20. With a row pitch of 4096 the
    // seventh row alone ends at 6 * 4096 + 13 = 24589, far past 8192.
    struct Case {
        const char *what;
        // Copies within one buffer need equal pitches on both sides. From {0, 0, 0} to {3, 1, 2}
        // the boxes share slice 2, rows 1 to 6 and columns 3 to 12, so they overlap. Shifted by 20
        // columns their address ranges still interleave, but no byte is shared, and the copy is
        // allowed; comparing only the first and last addresses would refuse it.
        cl_int result;
        cl_int expected;
    } cases[] = {
        {"null region", clEnqueueReadBufferRect(queue, buffer, CL_TRUE, zero, zero, nullptr, 0, 0, 0, 0, host.data(), 0,
                                                nullptr, nullptr),
         CL_INVALID_VALUE},
        {"empty region", clEnqueueReadBufferRect(queue, buffer, CL_TRUE, zero, zero, empty, 0, 0, 0, 0, host.data(), 0,
                                                 nullptr, nullptr),
         CL_INVALID_VALUE},
        {"row pitch below the row", clEnqueueReadBufferRect(queue, buffer, CL_TRUE, zero, zero, region, 12, 0, 0, 0,
                                                            host.data(), 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"slice pitch below and not a multiple", clEnqueueReadBufferRect(queue, buffer, CL_TRUE, zero, zero, region, 20,
                                                                         130, 0, 0, host.data(), 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"past the end", clEnqueueReadBufferRect(queue, buffer, CL_TRUE, zero, zero, region, 4096, 0, 0, 0,
                                                 host.data(), 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"slice count wrapping 64 bits", clEnqueueReadBufferRect(queue, buffer, CL_TRUE, zero, zero, huge, 16, 64, 0,
                                                                 0, host.data(), 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"same buffer with other pitches", clEnqueueCopyBufferRect(queue, buffer, buffer, zero, buffer_origin, region,
                                                                   40, 400, 80, 800, 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"same buffer overlapping", clEnqueueCopyBufferRect(queue, buffer, buffer, zero, host_origin, region, 40, 400,
                                                            40, 400, 0, nullptr, nullptr),
         CL_MEM_COPY_OVERLAP},
        {"same buffer side by side in the row pitch", clEnqueueCopyBufferRect(queue, buffer, buffer, zero, beside,
                                                                              region, 40, 400, 40, 400, 0, nullptr,
                                                                              nullptr),
         CL_SUCCESS},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(second), CL_SUCCESS);
}

TEST_F(Memory, CopiesWithinAndBetweenBuffers)
{
    const size_t size = 4096;
    // Both buffers are the parents' full 4096 bytes. The sub-buffers further down are cut from the
    // first.
    cl_mem a = Buffer(size), b = Buffer(size);
    std::vector<unsigned char> data = Pattern(size, 21), read(size);
    ASSERT_EQ(clEnqueueWriteBuffer(queue, a, CL_TRUE, 0, size, data.data(), 0, nullptr, nullptr), CL_SUCCESS);
    cl_event copied = nullptr;
    ASSERT_EQ(clEnqueueCopyBuffer(queue, a, b, 100, 200, 1000, 0, nullptr, &copied), CL_SUCCESS);
    // The range read is the one just written, 200 to 1199, and it is compared with the source from
    // 100 on, so a swap of the two offsets would be noticed.
    ASSERT_EQ(clEnqueueReadBuffer(queue, b, CL_TRUE, 200, 1000, read.data(), 1, &copied, nullptr), CL_SUCCESS);
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 1000, data.begin() + 100));
    cl_command_type type = 0;
    clGetEventInfo(copied, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr);
    EXPECT_EQ(type, cl_command_type(CL_COMMAND_COPY_BUFFER));
    clReleaseEvent(copied);

    // The origins 0, 1024 and 512 are multiples of the 128-byte alignment. The third region takes
    // its lower half from the first and its upper half from the second.
    cl_buffer_region first = {0, 1024}, second = {1024, 1024}, overlapping = {512, 1024};
    cl_mem s1 = clCreateSubBuffer(a, 0, CL_BUFFER_CREATE_TYPE_REGION, &first, nullptr);
    cl_mem s2 = clCreateSubBuffer(a, 0, CL_BUFFER_CREATE_TYPE_REGION, &second, nullptr);
    cl_mem s3 = clCreateSubBuffer(a, 0, CL_BUFFER_CREATE_TYPE_REGION, &overlapping, nullptr);
    // Overlap is judged in the parent's bytes. Offset 600 of s1 is parent 600 to 1023, offset 0 of
    // s3 is parent 512 to 935, and they share 600 to 935 although the handles and offsets differ.
    // A copy of 0 bytes is an error, unlike a read of 0 bytes. The two successful self copies
    // change the buffer, and the expected data below depends on both.
    struct Case {
        const char *what;
        cl_int result;
        cl_int expected;
    } cases[] = {
        {"self copy overlapping", clEnqueueCopyBuffer(queue, a, a, 0, 100, 200, 0, nullptr, nullptr),
         CL_MEM_COPY_OVERLAP},
        {"self copy adjacent", clEnqueueCopyBuffer(queue, a, a, 0, 200, 200, 0, nullptr, nullptr), CL_SUCCESS},
        {"sub-buffers side by side", clEnqueueCopyBuffer(queue, s1, s2, 0, 0, 1024, 0, nullptr, nullptr), CL_SUCCESS},
        {"sub-buffers overlapping in the parent", clEnqueueCopyBuffer(queue, s1, s3, 600, 0, 424, 0, nullptr, nullptr),
         CL_MEM_COPY_OVERLAP},
        {"0 bytes", clEnqueueCopyBuffer(queue, a, b, 0, 0, 0, 0, nullptr, nullptr), CL_INVALID_VALUE},
        {"source offset at the end", clEnqueueCopyBuffer(queue, a, b, size, 0, 1, 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"past the destination", clEnqueueCopyBuffer(queue, a, b, 0, 4000, 100, 0, nullptr, nullptr),
         CL_INVALID_VALUE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // The adjacent self copy moved bytes 0..199 to 200..399.
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
    // The two successful copies are replayed on the host in the order in which they were enqueued.
    // Order matters: byte 1224 comes from byte 200, which the first copy had already replaced with
    // data[0]. Replayed the other way round, it would be data[200].
    std::vector<unsigned char> expected = data;
    std::copy(data.begin(), data.begin() + 200, expected.begin() + 200);
    std::copy(expected.begin(), expected.begin() + 1024, expected.begin() + 1024);
    ASSERT_EQ(clEnqueueReadBuffer(queue, a, CL_TRUE, 0, size, read.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(read, expected);
    // Sub-buffers and their parent are released in one loop. The order is not critical, since a
    // sub-buffer holds on to its parent's storage.
    for (cl_mem m : {s1, s2, s3, a, b})
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
}

// ---- Maps -------------------------------------------------------------------------------------------------------

TEST_F(Memory, MapsOfHostPointerBuffersCopyOutAndBack)
{
    std::vector<unsigned char> host = Pattern(4096, 31);
    cl_mem buffer = Buffer(host.size(), CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, host.data());
    // The device's data changes behind the application's memory.
    std::vector<unsigned char> device_data = Pattern(4096, 32);
    // After this write the buffer's content and the vector may differ. What the application sees
    // in its own memory counts again only at the next map.
    ASSERT_EQ(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, 4096, device_data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    cl_int error = 1;
    auto *mapped = static_cast<unsigned char *>(
        clEnqueueMapBuffer(queue, buffer, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 256, 512, 0, nullptr, nullptr, &error));
    ASSERT_EQ(error, CL_SUCCESS);
    // With CL_MEM_USE_HOST_PTR the mapped address must lie in the application's own memory, here
    // at offset 256, and not in some staging area.
    EXPECT_EQ(mapped, host.data() + 256);
    EXPECT_TRUE(std::equal(mapped, mapped + 512, device_data.begin() + 256)) << "the device's data at map time";
    cl_uint count = 0;
    clGetMemObjectInfo(buffer, CL_MEM_MAP_COUNT, sizeof count, &count, nullptr);
    // The count covers maps that have not been unmapped yet. It is back at 0 below only after the
    // unmap has been processed, which the blocking read in between guarantees on this in-order
    // queue.
    EXPECT_EQ(count, 1u);
    // Written through the mapped pointer, and thus into the host vector. The device sees these
    // bytes only once the unmap has run.
    memset(mapped, 0x5A, 512);
    ASSERT_EQ(clEnqueueUnmapMemObject(queue, buffer, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    std::vector<unsigned char> read(512);
    ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 256, 512, read.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(read, std::vector<unsigned char>(512, 0x5A)) << "the unmap copied the writes back";
    clGetMemObjectInfo(buffer, CL_MEM_MAP_COUNT, sizeof count, &count, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

TEST_F(Memory, MapBookkeeping)
{
    // Both kinds of storage run through the same bookkeeping, since the overlap rules depend on
    // the maps and not on where the memory lies.
    for (cl_mem_flags flags : {cl_mem_flags(CL_MEM_READ_WRITE), cl_mem_flags(CL_MEM_ALLOC_HOST_PTR)}) {
        SCOPED_TRACE(flags);
        cl_mem buffer = Buffer(8192, flags);
        cl_int error = 1;
        // Reserves bytes 0 to 1023 for writing. The next map asks for 512 to 1535 and is refused
        // because the two write ranges share 512 to 1023.
        void *first = clEnqueueMapBuffer(queue, buffer, CL_TRUE, CL_MAP_WRITE, 0, 1024, 0, nullptr, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        EXPECT_EQ(clEnqueueMapBuffer(queue, buffer, CL_TRUE, CL_MAP_WRITE, 512, 1024, 0, nullptr, nullptr, &error),
                  nullptr);
        EXPECT_EQ(error, CL_INVALID_OPERATION) << "two overlapping write maps";
        void *read_map = clEnqueueMapBuffer(queue, buffer, CL_TRUE, CL_MAP_READ, 512, 1024, 0, nullptr, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS) << "read maps are not checked for overlap";
        // Bytes 1024 to 2047 touch the first write range without sharing a byte. An invalidating
        // map is a write map too, so this shows that the end of a range is exclusive.
        void *adjacent =
            clEnqueueMapBuffer(queue, buffer, CL_TRUE, CL_MAP_WRITE_INVALIDATE_REGION, 1024, 1024, 0, nullptr, nullptr,
                               &error);
        EXPECT_EQ(error, CL_SUCCESS);
        // The two maps are 1024 bytes apart, as in the buffer. Maps of one buffer thus point into
        // one continuous piece of memory.
        EXPECT_EQ(static_cast<char *>(adjacent) - static_cast<char *>(first), 1024);
        memset(first, 1, 1024);
        memset(adjacent, 2, 1024);
        int unknown = 0;
        // The address of a local does not come from any map of this buffer, so there is nothing to
        // unmap.
        EXPECT_EQ(clEnqueueUnmapMemObject(queue, buffer, &unknown, 0, nullptr, nullptr), CL_INVALID_VALUE);
        // Each map needs its own unmap, the read map included. After this loop the write range of
        // the first map can be taken again.
        for (void *p : {first, read_map, adjacent})
            EXPECT_EQ(clEnqueueUnmapMemObject(queue, buffer, p, 0, nullptr, nullptr), CL_SUCCESS);
        // The pointer was valid a moment ago, but its map is gone, and unmapping it twice must not
        // take another map's entry away.
        EXPECT_EQ(clEnqueueUnmapMemObject(queue, buffer, first, 0, nullptr, nullptr), CL_INVALID_VALUE);
        // The write range is free again.
        void *again = clEnqueueMapBuffer(queue, buffer, CL_TRUE, CL_MAP_WRITE, 512, 1024, 0, nullptr, nullptr, &error);
        // The range that was refused at the start is now accepted, which shows that an unmap gives
        // its write range back.
        EXPECT_EQ(error, CL_SUCCESS);
        EXPECT_EQ(clEnqueueUnmapMemObject(queue, buffer, again, 0, nullptr, nullptr), CL_SUCCESS);
        std::vector<unsigned char> read(2048);
        ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, 2048, read.data(), 0, nullptr, nullptr), CL_SUCCESS);
        // The last map was opened for writing and closed without a write, so the bytes set through
        // the first two maps must have survived it.
        EXPECT_EQ(std::count(read.begin(), read.begin() + 1024, 1), 1024);
        EXPECT_EQ(std::count(read.begin() + 1024, read.end(), 2), 1024);
        // Flags and ranges.
        EXPECT_EQ(clEnqueueMapBuffer(queue, buffer, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE_INVALIDATE_REGION, 0, 4, 0,
                                     nullptr, nullptr, &error),
                  nullptr);
        // Reading and invalidating contradict each other, because an invalidating map promises
        // nothing about the old content.
        EXPECT_EQ(error, CL_INVALID_VALUE);
        // 8000 + 200 = 8200 passes the 8192 bytes of the buffer.
        EXPECT_EQ(clEnqueueMapBuffer(queue, buffer, CL_TRUE, CL_MAP_READ, 8000, 200, 0, nullptr, nullptr, &error),
                  nullptr);
        EXPECT_EQ(error, CL_INVALID_VALUE);
        EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    }
    // The host may only write to this buffer, so a map for reading is refused even though the
    // range is fine.
    cl_mem no_read = Buffer(64, CL_MEM_HOST_WRITE_ONLY);
    cl_int error = 1;
    EXPECT_EQ(clEnqueueMapBuffer(queue, no_read, CL_TRUE, CL_MAP_READ, 0, 4, 0, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_OPERATION);
    EXPECT_EQ(clReleaseMemObject(no_read), CL_SUCCESS);
    // A map of 0 bytes is mapped as usual, as reads and writes of 0 bytes run.
    cl_mem zero = Buffer(64);
    void *nothing = clEnqueueMapBuffer(queue, zero, CL_TRUE, CL_MAP_READ, 16, 0, 0, nullptr, nullptr, &error);
    EXPECT_EQ(error, CL_SUCCESS);
    // An empty map still needs a pointer, since that pointer is the key by which it is unmapped.
    EXPECT_NE(nothing, nullptr);
    EXPECT_EQ(clEnqueueUnmapMemObject(queue, zero, nothing, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(zero), CL_SUCCESS);
}

// A barrier holds back every command enqueued after it until the commands before it (or its wait list) are done, on
// both queue kinds. A gate stands in front of a write; the read after the barrier must not run before the gate opens,
// and then reads what the write wrote. A gate that fails fails the write; the barrier orders the read after it.
TEST_F(Memory, CommandsAfterABarrierWaitForIt)
{
    // The three ways to place a barrier: after everything before it, after the listed events, and
    // with the older call, which gives no event back.
    enum Form { kWithoutList, kWithList, kOldStyle };
    const size_t size = 1024;
    // Three contents that differ at every byte. The final state of the read's target therefore
    // tells whether the read saw the old data, saw the new data or did not run.
    const std::vector<unsigned char> old_bytes = Pattern(size, 61), new_bytes = Pattern(size, 62),
                                     untouched = Pattern(size, 63);
    for (cl_command_queue_properties properties :
         {cl_command_queue_properties(0), cl_command_queue_properties(CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE)})
        for (Form form : {kWithoutList, kWithList, kOldStyle})
            for (bool released : {true, false}) {
                SCOPED_TRACE(std::string(properties ? "out of order" : "in order") + ", barrier form " +
                             std::to_string(form) + (released ? ", gate released" : ", gate failed"));
                // Each of the twelve combinations gets a new queue and buffer, because a failed
                // command leaves an in-order queue in a failed state.
                cl_command_queue q = Queue(properties);
                cl_mem buffer = Buffer(size);
                ASSERT_EQ(clEnqueueWriteBuffer(q, buffer, CL_TRUE, 0, size, old_bytes.data(), 0, nullptr, nullptr),
                          CL_SUCCESS);
                cl_int error = 1;
                // A user event stays incomplete until the host sets its status, so the test
                // decides when the write becomes ready.
                cl_event gate = clCreateUserEvent(context, &error);
                ASSERT_EQ(error, CL_SUCCESS);
                // Null marks an event that was not created. In the kOldStyle case barrier stays
                // null, and the loops and checks below skip it.
                cl_event written = nullptr, barrier = nullptr, read = nullptr;
                // new_bytes is declared outside the loops, so it outlives this write, which does
                // not block and cannot start until the gate opens.
                ASSERT_EQ(clEnqueueWriteBuffer(q, buffer, CL_FALSE, 0, size, new_bytes.data(), 1, &gate, &written),
                          CL_SUCCESS);
                switch (form) {
                case kWithoutList:
                    ASSERT_EQ(clEnqueueBarrierWithWaitList(q, 0, nullptr, &barrier), CL_SUCCESS);
                    break;
                case kWithList:
                    // Lists the write alone. On an out-of-order queue this is the form in which a
                    // failure of the write reaches the barrier itself.
                    ASSERT_EQ(clEnqueueBarrierWithWaitList(q, 1, &written, &barrier), CL_SUCCESS);
                    break;
                case kOldStyle:
                    ASSERT_EQ(clEnqueueBarrier(q), CL_SUCCESS);
                    break;
                }
                std::vector<unsigned char> bytes = untouched;
                // No wait list on purpose: on the out-of-order queue the barrier alone keeps this
                // read behind the write.
                ASSERT_EQ(clEnqueueReadBuffer(q, buffer, CL_FALSE, 0, size, bytes.data(), 0, nullptr, &read),
                          CL_SUCCESS);
                // The flush runs whatever is ready on this thread: a read that did not wait would be done now.
                ASSERT_EQ(clFlush(q), CL_SUCCESS);
                for (cl_event event : {written, barrier, read}) {
                    // Set to the value that must not come back, so that a query that writes
                    // nothing fails the comparison.
                    cl_int status = CL_COMPLETE;
                    if (!event)
                        continue;
                    EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status,
                                             nullptr),
                              CL_SUCCESS);
                    // CL_COMPLETE is 0 and failures are negative, so a value above it means
                    // queued, submitted or running: neither done nor failed.
                    EXPECT_GT(status, CL_COMPLETE) << "not run before the gate opens";
                }
                EXPECT_EQ(bytes, untouched);

                // A negative status marks the gate as failed, and commands that wait for it end in
                // an error without running.
                ASSERT_EQ(clSetUserEventStatus(gate, released ? CL_COMPLETE : -40), CL_SUCCESS);
                // The result is ignored, because the wait reports an error in the combinations
                // where the read fails. The status checks below tell the cases apart.
                clWaitForEvents(1, &read);
                EXPECT_EQ(clFinish(q) == CL_SUCCESS, released || properties) << "an in-order queue ends failed";
                // Starts from 1, which is neither complete nor failed, so an unanswered query
                // satisfies none of the checks that use this helper.
                auto status_of = [](cl_event event) {
                    cl_int status = 1;
                    EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status,
                                             nullptr),
                              CL_SUCCESS);
                    return status;
                };
                if (released) {
                    EXPECT_EQ(status_of(written), CL_COMPLETE);
                    if (barrier)
                        EXPECT_EQ(status_of(barrier), CL_COMPLETE);
                    EXPECT_EQ(status_of(read), CL_COMPLETE);
                    EXPECT_EQ(bytes, new_bytes);
                } else {
                    // The failed write changed nothing. In order, what follows it fails with it and runs not at
                    // all; out of order a barrier fails only with the events it lists, and the read keeps its place
                    // after the barrier and reads what is there.
                    EXPECT_LT(status_of(written), 0);
                    // In order, the barrier fails whatever its form. Out of order, only the form
                    // that lists the write fails, since the other does not take over the result of
                    // commands it merely waits for.
                    if (barrier)
                        EXPECT_EQ(status_of(barrier) < 0, !properties || form == kWithList);
                    EXPECT_EQ(status_of(read) < 0, !properties);
                    // Out of order the read ran and found the bytes from before the failed write.
                    // In order it did not run, so its target still holds the filler.
                    EXPECT_EQ(bytes, properties ? old_bytes : untouched);
                }
                for (cl_event event : {gate, written, barrier, read})
                    if (event)
                        clReleaseEvent(event);
                EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
                EXPECT_EQ(clReleaseCommandQueue(q), CL_SUCCESS);
            }
}

// Every host command of a profiling queue reports when it was queued, submitted, started and ended, in that order,
// on one clock: short ones that run where they are dispatched and long ones that run on a utility worker alike.
TEST_F(Memory, HostCommandsOnAProfilingQueueReportTheirTimes)
{
    // A separate queue is needed because timestamps are recorded only when profiling was asked for
    // at creation, and the fixture's queue did not ask.
    cl_command_queue timed = Queue(CL_QUEUE_PROFILING_ENABLE);
    // 1 MiB for the long transfers, against 256 bytes for the short ones. The host vector has the
    // same size and is source and target in turn; its content is never compared, only the times
    // are.
    const size_t large = 1 << 20;
    cl_mem buffer = Buffer(large), other = Buffer(large);
    std::vector<unsigned char> host = Pattern(large, 64);
    const cl_image_format rgba = {CL_RGBA, CL_UNORM_INT8};
    const cl_image_desc desc = Desc(CL_MEM_OBJECT_IMAGE2D, 32, 32);
    cl_int error = 1;
    cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE, &rgba, &desc, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem image2 = clCreateImage(context, CL_MEM_READ_WRITE, &rgba, &desc, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    void *svm = clSVMAlloc(context, CL_MEM_READ_WRITE, 4096, 0);
    void *svm2 = clSVMAlloc(context, CL_MEM_READ_WRITE, 4096, 0);
    ASSERT_NE(svm, nullptr);
    ASSERT_NE(svm2, nullptr);
    const size_t origin[3] = {0, 0, 0}, region[3] = {32, 32, 1}, rect[3] = {64, 4, 1};
    const unsigned pattern = 0x01020304;
    // Written by the map row and read by the unmap row through reference captures, so the map row
    // has to stay ahead of the unmap row.
    void *mapped = nullptr;
    struct Case {
        const char *what;
        // Wraps the differing calls in one signature. The lambdas run later, in the loop, one
        // after the other and each awaited, so unlike the tables of results this one starts no
        // command while it is built.
        std::function<cl_int(cl_event *)> enqueue;
    } cases[] = {
        {"small write", [&](cl_event *e) { return clEnqueueWriteBuffer(timed, buffer, CL_FALSE, 0, 256, host.data(), 0, nullptr, e); }},
        {"large write", [&](cl_event *e) { return clEnqueueWriteBuffer(timed, buffer, CL_FALSE, 0, large, host.data(), 0, nullptr, e); }},
        {"small read", [&](cl_event *e) { return clEnqueueReadBuffer(timed, buffer, CL_TRUE, 0, 256, host.data(), 0, nullptr, e); }},
        {"large read", [&](cl_event *e) { return clEnqueueReadBuffer(timed, buffer, CL_FALSE, 0, large, host.data(), 0, nullptr, e); }},
        {"copy", [&](cl_event *e) { return clEnqueueCopyBuffer(timed, buffer, other, 0, 0, large, 0, nullptr, e); }},
        {"write rectangle", [&](cl_event *e) { return clEnqueueWriteBufferRect(timed, buffer, CL_FALSE, origin, origin, rect, 128, 0, 64, 0, host.data(), 0, nullptr, e); }},
        {"read rectangle", [&](cl_event *e) { return clEnqueueReadBufferRect(timed, buffer, CL_TRUE, origin, origin, rect, 128, 0, 64, 0, host.data(), 0, nullptr, e); }},
        {"copy rectangle", [&](cl_event *e) { return clEnqueueCopyBufferRect(timed, buffer, other, origin, origin, rect, 128, 0, 128, 0, 0, nullptr, e); }},
        {"map", [&](cl_event *e) {
             // Mapping returns a pointer and gives its status through a parameter, so this row
             // turns the two round to fit the common signature.
             cl_int status = 1;
             mapped = clEnqueueMapBuffer(timed, buffer, CL_TRUE, CL_MAP_READ, 0, 4096, 0, nullptr, e, &status);
             return status;
         }},
        {"unmap", [&](cl_event *e) { return clEnqueueUnmapMemObject(timed, buffer, mapped, 0, nullptr, e); }},
        {"migration", [&](cl_event *e) { return clEnqueueMigrateMemObjects(timed, 1, &buffer, 0, 0, nullptr, e); }},
        {"image write", [&](cl_event *e) { return clEnqueueWriteImage(timed, image, CL_FALSE, origin, region, 0, 0, host.data(), 0, nullptr, e); }},
        {"image read", [&](cl_event *e) { return clEnqueueReadImage(timed, image, CL_TRUE, origin, region, 0, 0, host.data(), 0, nullptr, e); }},
        {"image copy", [&](cl_event *e) { return clEnqueueCopyImage(timed, image, image2, origin, origin, region, 0, nullptr, e); }},
        {"image to buffer", [&](cl_event *e) { return clEnqueueCopyImageToBuffer(timed, image, other, origin, region, 0, 0, nullptr, e); }},
        {"SVM copy", [&](cl_event *e) { return clEnqueueSVMMemcpy(timed, CL_FALSE, svm2, svm, 4096, 0, nullptr, e); }},
        {"SVM fill", [&](cl_event *e) { return clEnqueueSVMMemFill(timed, svm, &pattern, sizeof pattern, 4096, 0, nullptr, e); }},
        {"SVM map", [&](cl_event *e) { return clEnqueueSVMMap(timed, CL_TRUE, CL_MAP_READ, svm, 4096, 0, nullptr, e); }},
        {"SVM unmap", [&](cl_event *e) { return clEnqueueSVMUnmap(timed, svm, 0, nullptr, e); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cl_event event = nullptr;
        // The event is passed into the lambda and on to the enqueue call. If that fails there is
        // no event to wait for, so the test stops here.
        ASSERT_EQ(c.enqueue(&event), CL_SUCCESS);
        ASSERT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
        cl_ulong times[4] = {};
        // The four profiling names are consecutive constants, so the difference from the first is
        // the index: queued 0, submitted 1, started 2, ended 3.
        for (cl_uint name = CL_PROFILING_COMMAND_QUEUED; name <= CL_PROFILING_COMMAND_END; ++name)
            ASSERT_EQ(clGetEventProfilingInfo(event, name, sizeof(cl_ulong), &times[name - CL_PROFILING_COMMAND_QUEUED],
                                              nullptr),
                      CL_SUCCESS);
        // Zero is the value the array was initialised with, so a time that was never recorded
        // shows up here.
        EXPECT_GT(times[0], 0u);
        // Equal neighbours are allowed, because a short command can pass through two stages within
        // one tick of the clock.
        EXPECT_LE(times[0], times[1]) << "queued, then submitted";
        EXPECT_LE(times[1], times[2]) << "submitted, then started";
        EXPECT_LE(times[2], times[3]) << "started, then ended";
        clReleaseEvent(event);
    }
    // The memory freed next was used by commands on this queue, so the queue must be idle first.
    ASSERT_EQ(clFinish(timed), CL_SUCCESS);
    clSVMFree(context, svm2);
    clSVMFree(context, svm);
    for (cl_mem object : {image2, image, other, buffer})
        EXPECT_EQ(clReleaseMemObject(object), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(timed), CL_SUCCESS);
}

TEST_F(Memory, MigrationDoesNothingAndSaysSo)
{
    cl_mem buffer = Buffer(64);
    cl_event event = nullptr;
    // A migration request succeeds and yields an event that completes like any other, with its own
    // command type, although no data moves.
    EXPECT_EQ(clEnqueueMigrateMemObjects(queue, 1, &buffer, CL_MIGRATE_MEM_OBJECT_HOST, 0, nullptr, &event),
              CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    cl_command_type type = 0;
    clGetEventInfo(event, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr);
    EXPECT_EQ(type, cl_command_type(CL_COMMAND_MIGRATE_MEM_OBJECTS));
    // The text arrives through the context callback, so it is looked up after the wait on the
    // event.
    EXPECT_TRUE(Heard("Calls to clEnqueueMigrateMemObjects don't do anything on this platform."));
    clReleaseEvent(event);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

// ---- Shared virtual memory --------------------------------------------------------------------------------------

TEST_F(Memory, SvmAllocationChecks)
{
    // An alignment of 256 is refused although it is a power of two, so it lies above the largest
    // alignment supported.
    EXPECT_EQ(clSVMAlloc(context, CL_MEM_READ_WRITE, 64, 256), nullptr);
    // 48 is no power of two. The next call keeps the default alignment and fails for size 0
    // instead.
    EXPECT_EQ(clSVMAlloc(context, CL_MEM_READ_WRITE, 64, 48), nullptr);
    EXPECT_EQ(clSVMAlloc(context, CL_MEM_READ_WRITE, 0, 0), nullptr);
    // Atomics on their own are refused. The flag qualifies fine-grained memory and does not stand
    // for an allocation by itself.
    EXPECT_EQ(clSVMAlloc(context, CL_MEM_SVM_ATOMICS, 64, 0), nullptr);
    EXPECT_EQ(clSVMAlloc(context, CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, 64, 0), nullptr);
    EXPECT_EQ(clSVMAlloc(context, CL_MEM_USE_HOST_PTR, 64, 0), nullptr);
    EXPECT_EQ(clSVMAlloc(nullptr, 0, 64, 0), nullptr);
    // 2^40 bytes, the same far too large size that the buffer test uses. The call has no error
    // parameter, so null is the entire answer in this group.
    EXPECT_EQ(clSVMAlloc(context, 0, size_t(1) << 40, 0), nullptr);
    auto clSVMAllocZOV = Extension(&::clSVMAllocZOV, "clSVMAllocZOV");
    auto clSVMFreeZOV = Extension(&::clSVMFreeZOV, "clSVMFreeZOV");
    ASSERT_NE(clSVMAllocZOV, nullptr);
    ASSERT_NE(clSVMFreeZOV, nullptr);
    // Sizes 100 to 107 are not multiples of 128. If the allocator merely packed blocks together,
    // some of these addresses would be off the alignment.
    for (int i = 0; i < 8; ++i) {
        void *p = clSVMAllocZOV(context, 0, 100 + i, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u) << "alignment 0 means 128";
        clSVMFreeZOV(context, p);
    }
    // Freeing returns nothing, so these two calls pass if they come back at all: null memory and
    // even a null context must be ignored.
    clSVMFree(context, nullptr);
    clSVMFree(nullptr, nullptr);
}

TEST_F(Memory, SvmCommandsMoveBytesAndKeepToTheirAllocations)
{
    // Two separate allocations, so that copies between them cannot overlap and the bounds of each
    // can be tested by itself.
    auto *a = static_cast<unsigned char *>(clSVMAlloc(context, CL_MEM_READ_WRITE, 4096, 0));
    auto *b = static_cast<unsigned char *>(clSVMAlloc(context, CL_MEM_READ_WRITE, 4096, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<unsigned char> data = Pattern(4096, 41);
    memcpy(a, data.data(), data.size());
    // Freeing an address inside an allocation frees nothing: the allocation keeps working.
    clSVMFree(context, a + 64);
    ASSERT_EQ(clEnqueueSVMMemcpy(queue, CL_TRUE, b, a, 4096, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(memcmp(a, b, 4096), 0);
    // Source 0 to 15 and destination 8 to 23 share bytes 8 to 15. The overlap is reported by the
    // enqueue call, not later through an event.
    EXPECT_EQ(clEnqueueSVMMemcpy(queue, CL_TRUE, a + 8, a, 16, 0, nullptr, nullptr), CL_MEM_COPY_OVERLAP);

    // The fill keeps its own copy of the pattern.
    uint32_t pattern = 0xA1B2C3D4;
    cl_event filled = nullptr;
    cl_event gate = clCreateUserEvent(context, nullptr);
    // The gate keeps the fill from running until the variable behind the pattern pointer has been
    // cleared, so the original words can only come from a copy made during this call.
    ASSERT_EQ(clEnqueueSVMMemFill(queue, b + 64, &pattern, 4, 256, 1, &gate, &filled), CL_SUCCESS);
    pattern = 0;
    clSetUserEventStatus(gate, CL_COMPLETE);
    ASSERT_EQ(clWaitForEvents(1, &filled), CL_SUCCESS);
    // 256 bytes are 64 words of 4. Each is fetched with memcpy, because the storage is declared as
    // bytes.
    for (int i = 0; i < 64; ++i) {
        uint32_t word;
        memcpy(&word, b + 64 + 4 * i, 4);
        ASSERT_EQ(word, 0xA1B2C3D4u) << i;
    }
    // The bytes on either side of the fill, at 63 and 320, still hold what the earlier copy put
    // there, so the fill kept to its range.
    EXPECT_EQ(b[63], data[63]);
    EXPECT_EQ(b[64 + 256], data[64 + 256]);
    clReleaseEvent(filled);
    clReleaseEvent(gate);
    // 12 is a multiple of 3, so only the pattern size of 3 can be at fault. The next call has a
    // good pattern size, but 6 is no multiple of 4.
    EXPECT_EQ(clEnqueueSVMMemFill(queue, b, &pattern, 3, 12, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueSVMMemFill(queue, b, &pattern, 4, 6, 0, nullptr, nullptr), CL_INVALID_VALUE);

    // A copy past the end of its allocation fails its event and tells the callback why. The failures go to a queue
    // of their own, since an in-order queue fails the commands after a failed one.
    cl_command_queue failing = Queue(0);
    cl_event failed = nullptr;
    // 4000 + 200 = 4200 passes the allocation's 4096 bytes. Unlike the overlap above, this is not
    // refused by the enqueue call; the command is accepted and its event carries the failure.
    ASSERT_EQ(clEnqueueSVMMemcpy(failing, CL_FALSE, b + 4000, a, 200, 0, nullptr, &failed), CL_SUCCESS);
    EXPECT_NE(clWaitForEvents(1, &failed), CL_SUCCESS);
    cl_int status = 0;
    clGetEventInfo(failed, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr);
    EXPECT_LT(status, 0);
    // The prefix and the sentence are looked for separately, so the test does not depend on what
    // stands between them.
    EXPECT_TRUE(Heard("Error:") && Heard("The requested SVM copy operation exceeds the bounds of the SVM allocation."));
    clReleaseEvent(failed);
    cl_event fill_failed = nullptr;
    // A second queue for the fill. On the one above, the fill could fail merely because the copy
    // before it did, and the message would then be missing.
    cl_command_queue failing_fill = Queue(0);
    ASSERT_EQ(clEnqueueSVMMemFill(failing_fill, b + 4000, &pattern, 4, 200, 0, nullptr, &fill_failed), CL_SUCCESS);
    EXPECT_NE(clWaitForEvents(1, &fill_failed), CL_SUCCESS);
    EXPECT_TRUE(Heard("The requested SVM fill operation exceeds the bounds of the SVM allocation. "));
    clReleaseEvent(fill_failed);
    // The results are ignored, since a queue whose command failed may report that here. What
    // matters is that both queues are idle before their release.
    clFinish(failing);
    clFinish(failing_fill);
    EXPECT_EQ(clReleaseCommandQueue(failing), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(failing_fill), CL_SUCCESS);

    // Maps of coarse-grained memory: a range inside the allocation, unmapped by its start.
    EXPECT_EQ(clEnqueueSVMMap(queue, CL_TRUE, CL_MAP_WRITE, a + 100, 4000, 0, nullptr, nullptr), CL_INVALID_VALUE);
    // 100 + 200 lies inside the allocation, while the call before it asked for 100 + 4000 = 4100
    // bytes and was refused. A map may thus start in the middle of an allocation.
    ASSERT_EQ(clEnqueueSVMMap(queue, CL_TRUE, CL_MAP_WRITE, a + 100, 200, 0, nullptr, nullptr), CL_SUCCESS);
    // An SVM map is identified by the exact address it was opened with; one byte further on is not
    // found, and the map stays open for the correct unmap that follows.
    EXPECT_EQ(clEnqueueSVMUnmap(queue, a + 101, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueSVMUnmap(queue, a + 100, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clEnqueueSVMUnmap(queue, a + 100, 0, nullptr, nullptr), CL_INVALID_VALUE);

    // The free command hands the pointers to the application's function when there is one.
    static std::vector<void *> freed;
    freed.clear();
    void *pointers[] = {a, b};
    cl_event done = nullptr;
    // The callback only records the pointers and frees nothing. Both allocations are therefore
    // still valid when they are passed to the second free command.
    ASSERT_EQ(clEnqueueSVMFree(
                  queue, 2, pointers,
                  [](cl_command_queue, cl_uint count, void *list[], void *) { freed.assign(list, list + count); },
                  nullptr, 0, nullptr, &done),
              CL_SUCCESS);
    pointers[0] = nullptr; // the command keeps its own list
    ASSERT_EQ(clWaitForEvents(1, &done), CL_SUCCESS);
    ASSERT_EQ(freed.size(), 2u);
    EXPECT_EQ(freed[0], a);
    EXPECT_EQ(freed[1], b);
    cl_command_type type = 0;
    clGetEventInfo(done, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr);
    EXPECT_EQ(type, cl_command_type(CL_COMMAND_SVM_FREE));
    clReleaseEvent(done);
    // Without a callback the command frees the memory itself, and this is where the two
    // allocations really go. They must not be touched afterwards.
    void *both[] = {a, b};
    ASSERT_EQ(clEnqueueSVMFree(queue, 2, both, nullptr, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
}

TEST_F(Memory, HostPointerBuffersInsideSvmStartAtTheirPointer)
{
    auto *svm = static_cast<unsigned char *>(clSVMAlloc(context, CL_MEM_READ_WRITE, 16384, 0));
    ASSERT_NE(svm, nullptr);
    std::vector<unsigned char> data = Pattern(16384, 51);
    memcpy(svm, data.data(), data.size());
    // One buffer at the start of the allocation and one 4096 bytes in, so a buffer that took the
    // allocation's start in place of its own pointer would be noticed.
    cl_mem at_start = Buffer(256, CL_MEM_USE_HOST_PTR, svm);
    cl_mem inside = Buffer(256, CL_MEM_USE_HOST_PTR, svm + 4096);
    cl_bool uses_svm = CL_FALSE;
    EXPECT_EQ(clGetMemObjectInfo(at_start, CL_MEM_USES_SVM_POINTER, sizeof uses_svm, &uses_svm, nullptr), CL_SUCCESS);
    EXPECT_EQ(uses_svm, CL_TRUE);
    std::vector<unsigned char> read(256);
    ASSERT_EQ(clEnqueueReadBuffer(queue, inside, CL_TRUE, 0, 256, read.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), data.begin() + 4096)) << "the buffer starts at svm + 4096";
    std::vector<unsigned char> written(256, 0xEE);
    ASSERT_EQ(clEnqueueWriteBuffer(queue, inside, CL_TRUE, 0, 256, written.data(), 0, nullptr, nullptr), CL_SUCCESS);
    // The write is visible through the SVM pointer at 4096, and the next check shows that the
    // start of the allocation was left alone.
    EXPECT_EQ(svm[4096], 0xEE);
    EXPECT_EQ(svm[0], data[0]);
    cl_int error = 1;
    // 16000 + 4096 = 20096 exceeds the 16384 bytes allocated. The pointer is inside the
    // allocation, but the whole range has to be.
    EXPECT_EQ(clCreateBuffer(context, CL_MEM_USE_HOST_PTR, 4096, svm + 16000, &error), nullptr);
    EXPECT_EQ(error, CL_MEM_OBJECT_ALLOCATION_FAILURE) << "past the allocation's end";
    // Both buffers use the SVM memory as their storage, so they are released before it is freed.
    EXPECT_EQ(clReleaseMemObject(at_start), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(inside), CL_SUCCESS);
    clSVMFree(context, svm);
}

TEST_F(Memory, CyclesLeaveNoThreadsDescriptorsOrMappingsBehind)
{
    // One full round of buffer, map, sub-buffer and SVM work that releases everything it makes.
    // The results are not checked here, as other tests do that. The non-blocking write reads from
    // data, which is safe in scope because the blocking commands after it on the in-order queue
    // finish before the lambda returns.
    auto cycle = [&] {
        cl_mem buffer = Buffer(65536);
        std::vector<unsigned char> data = Pattern(65536, 61), read(65536);
        clEnqueueWriteBuffer(queue, buffer, CL_FALSE, 0, data.size(), data.data(), 0, nullptr, nullptr);
        void *mapped = clEnqueueMapBuffer(queue, buffer, CL_TRUE, CL_MAP_READ, 0, 4096, 0, nullptr, nullptr, nullptr);
        clEnqueueUnmapMemObject(queue, buffer, mapped, 0, nullptr, nullptr);
        cl_buffer_region region = {4096, 4096};
        cl_mem sub = clCreateSubBuffer(buffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, nullptr);
        clEnqueueReadBuffer(queue, sub, CL_TRUE, 0, 4096, read.data(), 0, nullptr, nullptr);
        void *svm = clSVMAlloc(context, 0, 65536, 0);
        clEnqueueSVMMemcpy(queue, CL_TRUE, svm, data.data(), data.size(), 0, nullptr, nullptr);
        clSVMFree(context, svm);
        clReleaseMemObject(sub);
        clReleaseMemObject(buffer);
        clFinish(queue);
    };
    // A first round before counting lets the library create whatever it keeps for good, such as
    // worker threads. Counted without it, those would look like leaks.
    cycle();
    size_t tasks = CountEntries("/proc/self/task"), fds = CountEntries("/proc/self/fd");
    for (int i = 0; i < 20; ++i)
        cycle();
    // Twenty more rounds must leave the numbers exactly as they were. Even one thread or
    // descriptor left per round would show as a difference of 20.
    EXPECT_EQ(CountEntries("/proc/self/task"), tasks);
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
}

} // namespace

namespace
{

// ---- Images -----------------------------------------------------------------------------------------------------

TEST_F(Memory, SupportedImageFormatCounts)
{
    struct Case {
        cl_mem_flags flags;
        cl_mem_object_type type;
        // The number of formats for the flags and image kind of the row. Buffers and pipes are
        // accepted as kinds and simply have no formats, so 0 comes with CL_SUCCESS and not with an
        // error.
        cl_uint expected;
    } cases[] = {
        {CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D, 60},   {CL_MEM_WRITE_ONLY, CL_MEM_OBJECT_IMAGE2D, 67},
        {CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 67},  {CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE3D, 65},
        {CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE1D_ARRAY, 60}, {CL_MEM_READ_WRITE, CL_MEM_OBJECT_BUFFER, 0},
        {CL_MEM_READ_WRITE, CL_MEM_OBJECT_PIPE, 0},
    };
    for (const Case &c : cases) {
        // Starts at 99, which no row expects, so the rows that expect 0 cannot pass on an
        // untouched variable.
        cl_uint count = 99;
        EXPECT_EQ(clGetSupportedImageFormats(context, c.flags, c.type, 0, nullptr, &count), CL_SUCCESS);
        EXPECT_EQ(count, c.expected) << c.flags << " " << c.type;
    }
    // A short array gets the first formats and the total.
    cl_image_format first[3] = {};
    cl_uint count = 0;
    EXPECT_EQ(clGetSupportedImageFormats(context, CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D, 3, first, &count),
              CL_SUCCESS);
    // The total stays 60 though only 3 entries were stored, which lets an application find out how
    // much room it needs.
    EXPECT_EQ(count, 60u);
    EXPECT_EQ(first[0].image_channel_order, cl_channel_order(CL_RGBA));
    EXPECT_EQ(first[0].image_channel_data_type, cl_channel_type(CL_UNORM_INT8));
    EXPECT_EQ(first[1].image_channel_data_type, cl_channel_type(CL_UNORM_INT16));
    // A list together with an entry count of 0 is contradictory and refused, whereas the calls
    // above pass 0 with a null list to ask for the total.
    EXPECT_EQ(clGetSupportedImageFormats(context, 0, CL_MEM_OBJECT_IMAGE2D, 0, first, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clGetSupportedImageFormats(context, 0, 0x10F8, 0, nullptr, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clGetSupportedImageFormats(context, CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, CL_MEM_OBJECT_IMAGE2D, 0,
                                         nullptr, &count),
              CL_INVALID_VALUE);
}

TEST_F(Memory, ImageCreationChecksInOrder)
{
    const cl_image_format rgba8 = {CL_RGBA, CL_UNORM_INT8};
    const cl_image_format rgb_float = {CL_RGB, CL_FLOAT};
    const cl_image_format depth_float = {CL_DEPTH, CL_FLOAT};
    const cl_image_format bad_order = {0x10C4, CL_UNORM_INT8};
    static unsigned char host[1 << 16];
    cl_mem buffer = Buffer(1 << 16);
    // A mip level count other than 0 is the only thing wrong with this descriptor; its size and
    // type are usable.
    cl_image_desc mip = Desc(CL_MEM_OBJECT_IMAGE2D, 4, 4);
    mip.num_mip_levels = 1;
    // The pitch rows use images 4 pixels of 4 bytes wide, so a row is 16 bytes. A row pitch of 12
    // is too short, 18 is long enough but not a whole number of pixels, and a slice pitch of 72
    // covers the 4 * 16 = 64 needed but is no multiple of 16. A pitch of 64 without a host pointer
    // is refused because there is no memory it could describe.
    struct Case {
        const char *what;
        cl_mem_flags flags;
        const cl_image_format *format;
        // The arguments of Desc after the type are width, height, depth, array size, row pitch,
        // slice pitch and buffer, with 0 or null for those left out. The row made from a buffer
        // passes a pitch of 64 bytes, or 16 pixels, where the device wants multiples of 64 pixels.
        cl_image_desc desc;
        void *host;
        cl_int expected;
    } cases[] = {
        {"null format", 0, nullptr, Desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {"order out of range", 0, &bad_order, Desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {"RGB float", 0, &rgb_float, Desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {"type out of range", 0, &rgba8, Desc(0x10F8, 4, 4), nullptr, CL_INVALID_IMAGE_DESCRIPTOR},
        {"width 0", 0, &rgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 0, 4), nullptr, CL_INVALID_IMAGE_SIZE},
        {"2D without height", 0, &rgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 4, 0), nullptr, CL_INVALID_IMAGE_SIZE},
        {"3D without depth", 0, &rgba8, Desc(CL_MEM_OBJECT_IMAGE3D, 4, 4, 0), nullptr, CL_INVALID_IMAGE_SIZE},
        {"1D array without array size", 0, &rgba8, Desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, 4), nullptr,
         CL_INVALID_IMAGE_SIZE},
        {"width beyond 32 bits", 0, &rgba8, Desc(CL_MEM_OBJECT_IMAGE2D, size_t(1) << 33, 1), nullptr,
         CL_INVALID_IMAGE_SIZE},
        {"mip levels", 0, &rgba8, mip, nullptr, CL_INVALID_IMAGE_DESCRIPTOR},
        {"1D buffer without buffer", 0, &rgba8, Desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 4), nullptr,
         CL_INVALID_IMAGE_DESCRIPTOR},
        {"flags", CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, &rgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_INVALID_VALUE},
        {"copy without host pointer", CL_MEM_COPY_HOST_PTR, &rgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_INVALID_HOST_PTR},
        {"host pointer with a buffer", CL_MEM_USE_HOST_PTR, &rgba8,
         Desc(CL_MEM_OBJECT_IMAGE2D, 64, 4, 0, 0, 0, 0, buffer), host, CL_INVALID_VALUE},
        {"row pitch without host pointer", 0, &rgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, 64), nullptr,
         CL_INVALID_IMAGE_SIZE},
        {"row pitch below the row", CL_MEM_USE_HOST_PTR, &rgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, 12), host,
         CL_INVALID_IMAGE_SIZE},
        {"row pitch not whole pixels", CL_MEM_USE_HOST_PTR, &rgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, 18), host,
         CL_INVALID_IMAGE_SIZE},
        {"slice pitch not whole rows", CL_MEM_USE_HOST_PTR, &rgba8, Desc(CL_MEM_OBJECT_IMAGE3D, 4, 4, 2, 0, 16, 72),
         host, CL_INVALID_IMAGE_SIZE},
        {"from a buffer, row pitch off the alignment", 0, &rgba8,
         Desc(CL_MEM_OBJECT_IMAGE2D, 16, 4, 0, 0, 16 * 4, 0, buffer), nullptr, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {"3D depth float", 0, &depth_float, Desc(CL_MEM_OBJECT_IMAGE3D, 4, 4, 4), nullptr,
         CL_IMAGE_FORMAT_NOT_SUPPORTED},
        {"2D width 65537", 0, &rgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 65537, 1), nullptr, CL_INVALID_IMAGE_SIZE},
    };
    for (const Case &c : cases) {
        cl_int error = 1;
        EXPECT_EQ(clCreateImage(context, c.flags, c.format, &c.desc, c.host, &error), nullptr) << c.what;
        EXPECT_EQ(error, c.expected) << c.what;
    }
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

TEST_F(Memory, ImageQueries)
{
    struct Case {
        cl_image_format format;
        cl_image_desc desc;
        // What the queries must answer when no pitch was given. Rows are tight: 5 pixels of 3
        // bytes make 15, and 4 pixels of 16 bytes make 64, times 3 rows a slice of 192. A 1D array
        // reports its row pitch as slice pitch, 9 * 2 = 18, and kinds without slices report 0.
        // Dimensions that a kind does not have are 0 too.
        size_t element, row_pitch, slice_pitch, height, depth, array;
    } cases[] = {
        {{CL_RGB, CL_UNORM_INT8}, Desc(CL_MEM_OBJECT_IMAGE2D, 5, 3), 3, 15, 0, 3, 0, 0},
        {{CL_RGB, CL_UNORM_SHORT_565}, Desc(CL_MEM_OBJECT_IMAGE2D, 5, 3), 2, 10, 0, 3, 0, 0},
        {{CL_RGBA, CL_FLOAT}, Desc(CL_MEM_OBJECT_IMAGE3D, 4, 3, 2), 16, 64, 192, 3, 2, 0},
        {{CL_R, CL_HALF_FLOAT}, Desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, 9, 0, 0, 4), 2, 18, 18, 0, 0, 4},
        {{CL_RG, CL_UNSIGNED_INT16}, Desc(CL_MEM_OBJECT_IMAGE2D_ARRAY, 3, 2, 0, 5), 4, 12, 24, 2, 0, 5},
        {{CL_A, CL_UNORM_INT8}, Desc(CL_MEM_OBJECT_IMAGE1D, 7), 1, 7, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        cl_int error = 1;
        cl_mem image = clCreateImage(context, CL_MEM_READ_ONLY, &c.format, &c.desc, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS) << c.desc.image_type;
        size_t value = 99;
        cl_image_format format = {};
        EXPECT_EQ(clGetImageInfo(image, CL_IMAGE_FORMAT, sizeof format, &format, nullptr), CL_SUCCESS);
        EXPECT_EQ(format.image_channel_order, c.format.image_channel_order);
        EXPECT_EQ(format.image_channel_data_type, c.format.image_channel_data_type);
        // These queries share the size_t result type, so one loop covers them. The format query
        // returns a structure and is made separately above.
        const std::pair<cl_image_info, size_t> answers[] = {
            {CL_IMAGE_ELEMENT_SIZE, c.element}, {CL_IMAGE_ROW_PITCH, c.row_pitch}, {CL_IMAGE_SLICE_PITCH, c.slice_pitch},
            {CL_IMAGE_WIDTH, c.desc.image_width}, {CL_IMAGE_HEIGHT, c.height},     {CL_IMAGE_DEPTH, c.depth},
            {CL_IMAGE_ARRAY_SIZE, c.array},
        };
        for (const auto &answer : answers) {
            EXPECT_EQ(clGetImageInfo(image, answer.first, sizeof value, &value, nullptr), CL_SUCCESS);
            EXPECT_EQ(value, answer.second) << c.desc.image_type << " " << answer.first;
        }
        cl_mem_object_type type = 0;
        clGetMemObjectInfo(image, CL_MEM_TYPE, sizeof type, &type, nullptr);
        EXPECT_EQ(type, c.desc.image_type);
        // One past the last image query name used here; the value is large enough, so only the
        // name can be refused.
        EXPECT_EQ(clGetImageInfo(image, CL_IMAGE_NUM_SAMPLES + 1, sizeof value, &value, nullptr), CL_INVALID_VALUE);
        EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    }
}

// Images of three formats and the kinds with rows and slices, written with pitches and read back with others.
TEST_F(Memory, ImageRoundTripsWithPitches)
{
    // The last two rows are one pixel high, where row and slice pitch are easily confused. The
    // other rows mix element sizes of 2 and 4 bytes with odd widths.
    struct Case {
        cl_image_format format;
        cl_image_desc desc;
        size_t element;
    } cases[] = {
        {{CL_RGBA, CL_UNORM_INT8}, Desc(CL_MEM_OBJECT_IMAGE2D, 33, 17), 4},
        {{CL_R, CL_HALF_FLOAT}, Desc(CL_MEM_OBJECT_IMAGE3D, 9, 7, 5), 2},
        {{CL_RGB, CL_UNORM_SHORT_565}, Desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, 21, 0, 0, 6), 2},
        {{CL_RGBA, CL_UNORM_INT8}, Desc(CL_MEM_OBJECT_IMAGE2D_ARRAY, 8, 3, 0, 4), 4},
        // One pixel high with several slices: every slice keeps its own pixels.
        {{CL_RGBA, CL_UNORM_INT8}, Desc(CL_MEM_OBJECT_IMAGE3D, 6, 1, 4), 4},
        {{CL_RGBA, CL_UNORM_INT8}, Desc(CL_MEM_OBJECT_IMAGE2D_ARRAY, 6, 1, 0, 3), 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desc.image_type);
        cl_int error = 1;
        cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE, &c.format, &c.desc, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        // In a region the layers of a 1D array sit in the second component, while those of a 2D
        // array and the depth of a 3D image sit in the third. The branches below follow that rule.
        size_t region[3] = {c.desc.image_width, 1, 1};
        if (c.desc.image_type == CL_MEM_OBJECT_IMAGE1D_ARRAY)
            region[1] = c.desc.image_array_size;
        else
            region[1] = c.desc.image_height;
        if (c.desc.image_type == CL_MEM_OBJECT_IMAGE3D)
            region[2] = c.desc.image_depth;
        if (c.desc.image_type == CL_MEM_OBJECT_IMAGE2D_ARRAY)
            region[2] = c.desc.image_array_size;
        const bool sliced = c.desc.image_type == CL_MEM_OBJECT_IMAGE3D ||
                            c.desc.image_type == CL_MEM_OBJECT_IMAGE2D_ARRAY;
        // Write with padded rows (and slices), read with tight ones.
        const size_t in_row = region[0] * c.element + 6;
        const size_t in_slice = sliced ? in_row * region[1] + 10 : 0;
        // A 1D array must be given its row pitch as slice pitch, since a different value is an
        // error, and a plain 2D image must be given 0.
        const size_t write_slice = sliced ? in_slice : c.desc.image_type == CL_MEM_OBJECT_IMAGE1D_ARRAY ? in_row : 0;
        std::vector<unsigned char> input = Pattern((sliced ? in_slice : in_row * region[1]) * region[2], 71);
        const size_t zero[3] = {0, 0, 0};
        ASSERT_EQ(clEnqueueWriteImage(queue, image, CL_TRUE, zero, region, in_row, write_slice, input.data(), 0,
                                      nullptr, nullptr),
                  CL_SUCCESS);
        const size_t row = region[0] * c.element;
        std::vector<unsigned char> output(row * region[1] * region[2]), expected(output.size());
        const size_t expected_origin[3] = {0, 0, 0};
        // ReferenceRect counts bytes in its first component, so the width in pixels is replaced by
        // the row length in bytes. The padding is dropped here, and expected ends up tight.
        const size_t rows_region[3] = {row, region[1], region[2]};
        ReferenceRect(expected.data(), input.data(), expected_origin, zero, rows_region,
                      row, row * region[1], in_row, sliced ? in_slice : in_row * region[1]);
        // Pitches of 0 ask for tight rows and slices in the host memory, which matches the layout
        // of expected.
        ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, zero, region, 0, 0, output.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(output, expected);
        if (sliced) {
            size_t slice_pitch = 0;
            clGetImageInfo(image, CL_IMAGE_SLICE_PITCH, sizeof slice_pitch, &slice_pitch, nullptr);
            EXPECT_EQ(slice_pitch, row * region[1]);
        }
        // A sub-region read lands where the reference says.
        const size_t origin[3] = {1, region[1] > 1 ? 1u : 0u, region[2] > 1 ? 1u : 0u};
        // The origin moves by 1 only in dimensions that have more than one entry, so no extent can
        // drop to 0. For the 3D case the origin is {1, 1, 1} and the part {8, 6, 4}.
        const size_t part[3] = {region[0] - 1, region[1] - origin[1], region[2] - origin[2]};
        std::vector<unsigned char> sub(part[0] * c.element * part[1] * part[2]), sub_expected(sub.size());
        const size_t byte_origin[3] = {origin[0] * c.element, origin[1], origin[2]};
        const size_t byte_part[3] = {part[0] * c.element, part[1], part[2]};
        // The second reference is cut from the first and not from the padded input, so its source
        // pitches are the tight ones.
        ReferenceRect(sub_expected.data(), expected.data(), zero, byte_origin, byte_part, byte_part[0],
                      byte_part[0] * part[1], row, row * region[1]);
        ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, origin, part, 0, 0, sub.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(sub, sub_expected);

        // Image to buffer and back into a second image.
        cl_mem buffer = Buffer(output.size() + 64);
        // The pixels go to offset 64 of a buffer that is 64 bytes larger than they are, so they
        // end exactly at its end. The layout in the buffer is tight, whatever the storage of the
        // image looks like.
        ASSERT_EQ(clEnqueueCopyImageToBuffer(queue, image, buffer, zero, region, 64, 0, nullptr, nullptr), CL_SUCCESS);
        std::vector<unsigned char> via_buffer(output.size());
        ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 64, via_buffer.size(), via_buffer.data(), 0, nullptr,
                                      nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(via_buffer, expected);
        cl_mem second = clCreateImage(context, CL_MEM_READ_WRITE, &c.format, &c.desc, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        // Takes the pixels from the same offset, so an offset ignored on one side only would shift
        // the image by 64 bytes.
        ASSERT_EQ(clEnqueueCopyBufferToImage(queue, buffer, second, 64, zero, region, 0, nullptr, nullptr),
                  CL_SUCCESS);
        std::vector<unsigned char> back(output.size());
        ASSERT_EQ(clEnqueueReadImage(queue, second, CL_TRUE, zero, region, 0, 0, back.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(back, expected);
        // Image to image.
        ASSERT_EQ(clEnqueueCopyImage(queue, image, second, zero, zero, region, 0, nullptr, nullptr), CL_SUCCESS);
        ASSERT_EQ(clEnqueueReadImage(queue, second, CL_TRUE, zero, region, 0, 0, back.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(back, expected);
        // A map sees the same pixels with the pitches of the image's storage.
        size_t map_row = 0, map_slice = 0;
        auto *mapped = static_cast<unsigned char *>(clEnqueueMapImage(queue, image, CL_TRUE, CL_MAP_READ, zero, region,
                                                                      &map_row, &map_slice, 0, nullptr, nullptr,
                                                                      &error));
        ASSERT_EQ(error, CL_SUCCESS);
        // The map exposes the image's own storage, whose rows may be longer than the pixels need.
        // Only a lower bound is checked, and the comparison below steps by the reported pitch.
        EXPECT_GE(map_row, row);
        if (sliced)
            EXPECT_GE(map_slice, map_row * region[1]);
        // The mapped side uses the reported pitches and the reference the tight ones: row y of
        // slice z is row z * region[1] + y of expected. For a 1D array z stays 0 and y counts the
        // layers.
        for (size_t z = 0; z < region[2]; ++z)
            for (size_t y = 0; y < region[1]; ++y)
                ASSERT_EQ(memcmp(mapped + y * map_row + z * (sliced ? map_slice : 0),
                                 expected.data() + (z * region[1] + y) * row, row),
                          0);
        EXPECT_EQ(clEnqueueUnmapMemObject(queue, image, mapped, 0, nullptr, nullptr), CL_SUCCESS);
        for (cl_mem m : {image, second, buffer})
            EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    }
}

TEST_F(Memory, ImageCommandChecks)
{
    const cl_image_format rgba8 = {CL_RGBA, CL_UNORM_INT8}, r8 = {CL_R, CL_UNORM_INT8};
    cl_image_desc d2 = Desc(CL_MEM_OBJECT_IMAGE2D, 16, 16), d1a = Desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, 16, 0, 0, 4),
                  d3 = Desc(CL_MEM_OBJECT_IMAGE3D, 8, 8, 8);
    cl_mem image = clCreateImage(context, 0, &rgba8, &d2, nullptr, nullptr);
    cl_mem other = clCreateImage(context, 0, &r8, &d2, nullptr, nullptr);
    cl_mem array = clCreateImage(context, 0, &rgba8, &d1a, nullptr, nullptr);
    cl_mem volume = clCreateImage(context, 0, &rgba8, &d3, nullptr, nullptr);
    cl_mem no_read = clCreateImage(context, CL_MEM_HOST_WRITE_ONLY, &rgba8, &d2, nullptr, nullptr);
    cl_mem small = Buffer(64);
    // The creations above pass no error pointer, so a null handle is the only sign of failure.
    // Stopping here keeps the table from checking codes on missing objects.
    ASSERT_TRUE(image && other && array && volume && no_read);
    // 8192 bytes, enough for every region used below with its default pitches.
    std::vector<unsigned char> host(16 * 16 * 4 * 8);
    // The 4 by 4 region is 4 * 4 * 4 = 64 bytes and fills the small buffer exactly, while the 5 by
    // 4 one needs 80. The third, 17 pixels wide, passes the image's width of 16 by one.
    const size_t zero[3] = {0, 0, 0}, one[3] = {1, 1, 1}, region[3] = {4, 4, 1}, past[3] = {17, 1, 1};
    const size_t larger[3] = {5, 4, 1};
    // From the origin, the 4 by 4 box covers pixels 0 to 3 in both directions. Moved to (2, 2) it
    // shares pixels 2 and 3 with itself, and moved to (8, 8) it shares none.
    const size_t overlap_origin[3] = {2, 2, 0}, apart_origin[3] = {8, 8, 0};
    size_t row_pitch = 0;
    cl_int error = 1;
    // The row pitch of 15 is one byte short of 4 * 4 = 16. For the 1D array a slice pitch of 8 is
    // refused next to a row pitch of 4, since the two must agree. Offset 64 in the small buffer
    // leaves no room even for a single pixel.
    struct Case {
        const char *what;
        cl_int result;
        cl_int expected;
    } cases[] = {
        {"2D with a slice pitch", clEnqueueReadImage(queue, image, CL_TRUE, zero, region, 0, 4, host.data(), 0, nullptr,
                                                     nullptr),
         CL_INVALID_VALUE},
        {"1D array with a slice pitch other than the row pitch",
         clEnqueueReadImage(queue, array, CL_TRUE, zero, one, 4, 8, host.data(), 0, nullptr, nullptr),
         CL_INVALID_IMAGE_SIZE},
        {"row pitch below the row", clEnqueueReadImage(queue, image, CL_TRUE, zero, region, 15, 0, host.data(), 0,
                                                       nullptr, nullptr),
         CL_INVALID_IMAGE_SIZE},
        {"null pointer", clEnqueueReadImage(queue, image, CL_TRUE, zero, region, 0, 0, nullptr, 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"past the width", clEnqueueReadImage(queue, image, CL_TRUE, zero, past, 0, 0, host.data(), 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"host write only", clEnqueueReadImage(queue, no_read, CL_TRUE, zero, region, 0, 0, host.data(), 0, nullptr,
                                               nullptr),
         CL_INVALID_OPERATION},
        {"a buffer is no image", clEnqueueReadImage(queue, small, CL_TRUE, zero, region, 0, 0, host.data(), 0, nullptr,
                                                    nullptr),
         CL_INVALID_MEM_OBJECT},
        {"copy between formats", clEnqueueCopyImage(queue, image, other, zero, zero, region, 0, nullptr, nullptr),
         CL_IMAGE_FORMAT_MISMATCH},
        {"copy within one image, overlapping",
         clEnqueueCopyImage(queue, image, image, zero, overlap_origin, region, 0, nullptr, nullptr), CL_MEM_COPY_OVERLAP},
        {"copy within one image, apart",
         clEnqueueCopyImage(queue, image, image, zero, apart_origin, region, 0, nullptr, nullptr), CL_SUCCESS},
        {"image to a too small buffer",
         clEnqueueCopyImageToBuffer(queue, image, small, zero, larger, 0, 0, nullptr, nullptr), CL_INVALID_VALUE},
        {"image to a buffer it fills", clEnqueueCopyImageToBuffer(queue, image, small, zero, region, 0, 0, nullptr, nullptr),
         CL_SUCCESS},
        {"buffer offset at the end", clEnqueueCopyBufferToImage(queue, small, image, 64, zero, one, 0, nullptr, nullptr),
         CL_INVALID_VALUE},
        {"fill, after its checks: the driver carries no fill program yet",
         clEnqueueFillImage(queue, image, host.data(), zero, region, 0, nullptr, nullptr), CL_OUT_OF_RESOURCES},
        {"fill without colour", clEnqueueFillImage(queue, image, nullptr, zero, region, 0, nullptr, nullptr),
         CL_INVALID_VALUE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // A 3D map is unusable without the distance between slices, so the place to store it is
    // required. For a 2D image, as in the next call, only the row pitch is.
    EXPECT_EQ(clEnqueueMapImage(queue, volume, CL_TRUE, CL_MAP_READ, zero, one, &row_pitch, nullptr, 0, nullptr,
                                nullptr, &error),
              nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE) << "3D map without a slice pitch";
    EXPECT_EQ(clEnqueueMapImage(queue, image, CL_TRUE, CL_MAP_READ, zero, one, nullptr, nullptr, 0, nullptr, nullptr,
                                &error),
              nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE) << "map without a row pitch";
    for (cl_mem m : {image, other, array, volume, no_read, small})
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
}

TEST_F(Memory, ImagesOverHostMemoryAndBuffers)
{
    const cl_image_format rgba8 = {CL_RGBA, CL_UNORM_INT8};
    // CL_MEM_USE_HOST_PTR with a padded row pitch: the image starts with the host's pixels and a map is the host's
    // memory.
    std::vector<unsigned char> host = Pattern(8 * 80, 81);
    // 16 pixels need 64 bytes, but the rows are 80 apart, so each row of host memory ends in 16
    // bytes that do not belong to the image.
    cl_image_desc desc = Desc(CL_MEM_OBJECT_IMAGE2D, 16, 8, 0, 0, 80);
    cl_int error = 1;
    cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, &rgba8, &desc, host.data(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const size_t zero[3] = {0, 0, 0}, region[3] = {16, 8, 1};
    std::vector<unsigned char> read(16 * 4 * 8);
    ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, zero, region, 0, 0, read.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // The read is tight, the host memory is not: row y is at y * 64 in one and at y * 80 in the
    // other.
    for (size_t y = 0; y < 8; ++y)
        EXPECT_EQ(memcmp(read.data() + y * 64, host.data() + y * 80, 64), 0) << y;
    size_t row = 0;
    void *mapped =
        clEnqueueMapImage(queue, image, CL_TRUE, CL_MAP_READ, zero, region, &row, nullptr, 0, nullptr, nullptr, &error);
    EXPECT_EQ(mapped, host.data());
    // The map reports the host's pitch because the pointer leads into the host's memory, whatever
    // pitch the image's own storage uses.
    EXPECT_EQ(row, 80u);
    EXPECT_EQ(clEnqueueUnmapMemObject(queue, image, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    // The storage's rows are not the host's: a box written into the image reaches the host at the map, and a box
    // the host changes under a write map reaches the image at the unmap, each with its own pitches.
    const size_t box_origin[3] = {3, 2, 0}, box[3] = {5, 4, 1};
    std::vector<unsigned char> fresh = Pattern(5 * 4 * 4, 90);
    ASSERT_EQ(clEnqueueWriteImage(queue, image, CL_TRUE, box_origin, box, 0, 0, fresh.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    auto *box_map = static_cast<unsigned char *>(clEnqueueMapImage(
        queue, image, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, box_origin, box, &row, nullptr, 0, nullptr, nullptr, &error));
    ASSERT_EQ(error, CL_SUCCESS);
    // The pointer is that of the box's first pixel, 2 * 80 + 3 * 4 = 172 bytes into the host
    // memory, and not the start of the image.
    EXPECT_EQ(box_map, host.data() + 2 * 80 + 3 * 4);
    for (size_t y = 0; y < 4; ++y) {
        EXPECT_EQ(memcmp(box_map + y * 80, fresh.data() + y * 20, 20), 0) << y;
        // A different value for each row, so rows written back with the wrong pitch would show up
        // with a neighbour's value.
        memset(box_map + y * 80, int(0xA0 + y), 20);
    }
    EXPECT_EQ(clEnqueueUnmapMemObject(queue, image, box_map, 0, nullptr, nullptr), CL_SUCCESS);
    std::vector<unsigned char> after(5 * 4 * 4);
    ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, box_origin, box, 0, 0, after.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // Looks at the last byte of each 20-byte row, which is right only if the unmap took the full
    // width of the box from the correct row.
    for (size_t y = 0; y < 4; ++y)
        EXPECT_EQ(after[y * 20 + 19], 0xA0 + y) << y;
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);

    // A 2D image and a 1D image buffer made from one buffer show its bytes.
    cl_uint alignment = 0;
    clGetDeviceInfo(device, CL_DEVICE_IMAGE_PITCH_ALIGNMENT, sizeof alignment, &alignment, nullptr);
    // This alignment is counted in pixels, not bytes. The expected pitch below and the layout of
    // the test data rest on it being 64.
    ASSERT_EQ(alignment, 64u);
    std::vector<unsigned char> pixels = Pattern(64 * 4 * 4, 82);
    cl_mem buffer = Buffer(pixels.size(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, pixels.data());
    // 10 pixels wide with no pitch given. The width is rounded up to 64 pixels, so rows are 64 * 4
    // = 256 bytes apart and the 4 rows use all 1024 bytes of the buffer.
    cl_image_desc from_buffer = Desc(CL_MEM_OBJECT_IMAGE2D, 10, 4, 0, 0, 0, 0, buffer);
    cl_mem over = clCreateImage(context, 0, &rgba8, &from_buffer, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    size_t pitch = 0;
    clGetImageInfo(over, CL_IMAGE_ROW_PITCH, sizeof pitch, &pitch, nullptr);
    EXPECT_EQ(pitch, 64u * 4) << "width rounded up to the pitch alignment";
    cl_mem associated = nullptr;
    clGetImageInfo(over, CL_IMAGE_BUFFER, sizeof associated, &associated, nullptr);
    // The image remembers the buffer it was made from and answers with the same handle.
    EXPECT_EQ(associated, buffer);
    const size_t over_region[3] = {10, 4, 1};
    std::vector<unsigned char> over_read(10 * 4 * 4);
    ASSERT_EQ(clEnqueueReadImage(queue, over, CL_TRUE, zero, over_region, 0, 0, over_read.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    for (size_t y = 0; y < 4; ++y)
        EXPECT_EQ(memcmp(over_read.data() + y * 40, pixels.data() + y * 256, 40), 0) << y;
    // 64 pixels of 4 bytes cover the first 256 bytes of the buffer, which is row 0 of the 2D
    // image. Both images look at the same storage at the same time.
    cl_image_desc line = Desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 64, 0, 0, 0, 0, 0, buffer);
    cl_mem line_image = clCreateImage(context, 0, &rgba8, &line, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const size_t line_region[3] = {64, 1, 1};
    std::vector<unsigned char> line_read(256);
    ASSERT_EQ(clEnqueueReadImage(queue, line_image, CL_TRUE, zero, line_region, 0, 0, line_read.data(), 0, nullptr,
                                 nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(std::equal(line_read.begin(), line_read.end(), pixels.begin()));
    // The buffer goes first; the images keep its storage.
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    // The same read as before, now with the application's last reference to the buffer gone. The
    // image has to hold its own reference to the storage.
    ASSERT_EQ(clEnqueueReadImage(queue, line_image, CL_TRUE, zero, line_region, 0, 0, line_read.data(), 0, nullptr,
                                 nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(std::equal(line_read.begin(), line_read.end(), pixels.begin()));
    EXPECT_EQ(clReleaseMemObject(over), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(line_image), CL_SUCCESS);
}

// An image made from a sub-buffer is the sub-buffer's bytes: what is written through either is read through the
// other, a map of the image points into the buffer's own mapping, and the image keeps the storage alive after the
// buffers go.
TEST_F(Memory, ImagesMadeFromSubBuffersShareItsBytes)
{
    cl_uint align_bits = 0;
    ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_MEM_BASE_ADDR_ALIGN, sizeof align_bits, &align_bits, nullptr),
              CL_SUCCESS);
    // Three alignment units in: the image starts inside the parent's first page, not at its start.
    const size_t origin = 3 * align_bits / 8;
    // Image kinds and pitches over a sub-buffer. A 10 pixel RGBA8 row has a default pitch of 256
    // bytes, so 512 is twice that; 70 pixels of 2 bytes round up to 128 pixels or 256 bytes, so
    // 384 is one and a half times.
    struct Case {
        const char *what;
        cl_mem_object_type type;
        cl_image_format format;
        size_t width, height, row_pitch; // row pitch 0: the default
    } cases[] = {
        {"1D image buffer RGBA8", CL_MEM_OBJECT_IMAGE1D_BUFFER, {CL_RGBA, CL_UNORM_INT8}, 40, 1, 0},
        {"2D RGBA8, twice the default pitch", CL_MEM_OBJECT_IMAGE2D, {CL_RGBA, CL_UNORM_INT8}, 10, 5, 512},
        {"2D R16F, pitch 1.5x the default", CL_MEM_OBJECT_IMAGE2D, {CL_R, CL_HALF_FLOAT}, 70, 3, 384},
        {"2D RGBA8, default pitch", CL_MEM_OBJECT_IMAGE2D, {CL_RGBA, CL_UNSIGNED_INT8}, 7, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool two_d = c.type == CL_MEM_OBJECT_IMAGE2D;
        // Derived from the channel order alone, which holds just for the formats in this table: 4
        // bytes for RGBA with 8-bit channels and 2 for a single half float. A row with another
        // format needs this line changed.
        const size_t element = c.format.image_channel_order == CL_RGBA ? 4 : 2;
        const size_t span = c.width * element;
        // The pitch of the row, or else the default that the implementation should choose: 7
        // pixels become 64, times 4 bytes is 256. A 1D image buffer has a single row, so its pitch
        // is just its length, 40 * 4 = 160.
        size_t pitch = c.row_pitch;
        if (!pitch && two_d)
            pitch = (c.width + 63) / 64 * 64 * element;
        if (!two_d)
            pitch = span;
        const size_t bytes = pitch * c.height;
        // Room before the sub-buffer and 256 bytes after it, so that the sub-buffer shares neither
        // its start nor its end with the parent.
        cl_mem parent = Buffer(origin + bytes + 256);
        const cl_buffer_region part = {origin, bytes};
        cl_int error = 1;
        cl_mem sub = clCreateSubBuffer(parent, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &part, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        cl_image_desc desc = Desc(c.type, c.width, two_d ? c.height : 0, 0, 0, c.row_pitch, 0, sub);
        cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE, &c.format, &desc, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        size_t reported = 0;
        clGetImageInfo(image, CL_IMAGE_ROW_PITCH, sizeof reported, &reported, nullptr);
        // Compares the pitch computed above with the image's own, since the byte arithmetic in the
        // rest of the loop is valid only if they agree.
        EXPECT_EQ(reported, pitch);

        // Written through the parent at the sub-buffer's origin, read through the image row by row.
        std::vector<unsigned char> first = Pattern(bytes, 91);
        ASSERT_EQ(clEnqueueWriteBuffer(queue, parent, CL_TRUE, origin, bytes, first.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        const size_t zero[3] = {0, 0, 0}, whole[3] = {c.width, c.height, 1};
        std::vector<unsigned char> seen(span * c.height);
        ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, zero, whole, 0, 0, seen.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        for (size_t y = 0; y < c.height; ++y)
            EXPECT_EQ(memcmp(seen.data() + y * span, first.data() + y * pitch, span), 0) << "row " << y;

        // Written through the image at (1, y0), read back through the sub-buffer: only those pixels change.
        const size_t at[3] = {1, two_d ? 1u : 0u, 0};
        // Leaves out the first and last column, and in 2D the first row. For the 10 by 5 image the
        // box is 8 by 4 pixels, so there are pixels around it that must not change.
        const size_t box[3] = {c.width - 2, two_d ? c.height - 1 : 1, 1};
        std::vector<unsigned char> second = Pattern(box[0] * element * box[1], 17);
        ASSERT_EQ(clEnqueueWriteImage(queue, image, CL_TRUE, at, box, 0, 0, second.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        // Starts from the bytes already in the buffer and patches in the box alone. The full
        // comparison below thus covers the surrounding pixels and the padding between rows too.
        std::vector<unsigned char> expected = first;
        for (size_t y = 0; y < box[1]; ++y)
            memcpy(&expected[(at[1] + y) * pitch + at[0] * element], &second[y * box[0] * element],
                   box[0] * element);
        std::vector<unsigned char> through_buffer(bytes);
        ASSERT_EQ(clEnqueueReadBuffer(queue, sub, CL_TRUE, 0, bytes, through_buffer.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(through_buffer, expected);

        // No copy between them: the image's map is the buffer's map at the pixel's place.
        auto *buffer_map = static_cast<unsigned char *>(
            clEnqueueMapBuffer(queue, sub, CL_TRUE, CL_MAP_READ, 0, bytes, 0, nullptr, nullptr, &error));
        ASSERT_EQ(error, CL_SUCCESS);
        size_t map_pitch = 0;
        auto *image_map = static_cast<unsigned char *>(clEnqueueMapImage(
            queue, image, CL_TRUE, CL_MAP_READ, at, box, &map_pitch, nullptr, 0, nullptr, nullptr, &error));
        ASSERT_EQ(error, CL_SUCCESS);
        if (two_d)
            EXPECT_EQ(map_pitch, pitch);
        // For the 10 by 5 image with pitch 512, pixel (1, 1) is at 512 + 4 = 516. Equal addresses
        // can only come from a shared mapping, since two separate copies would have unrelated
        // pointers.
        EXPECT_EQ(image_map, buffer_map + at[1] * pitch + at[0] * element);
        EXPECT_EQ(clEnqueueUnmapMemObject(queue, image, image_map, 0, nullptr, nullptr), CL_SUCCESS);
        EXPECT_EQ(clEnqueueUnmapMemObject(queue, sub, buffer_map, 0, nullptr, nullptr), CL_SUCCESS);

        // Copies in and out go through the same bytes: image to a plain image and back into the buffer image.
        cl_image_desc plain_desc = Desc(c.type == CL_MEM_OBJECT_IMAGE2D ? CL_MEM_OBJECT_IMAGE2D : CL_MEM_OBJECT_IMAGE1D,
                                        c.width, two_d ? c.height : 0);
        // A plain image with storage of its own. The 1D image buffer is paired with an ordinary 1D
        // image, because the buffer kind cannot be made without a buffer.
        cl_mem plain = clCreateImage(context, CL_MEM_READ_WRITE, &c.format, &plain_desc, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        ASSERT_EQ(clEnqueueCopyImage(queue, image, plain, zero, zero, whole, 0, nullptr, nullptr), CL_SUCCESS);
        std::vector<unsigned char> third = Pattern(bytes, 5);
        // Overwrites the shared bytes after the pixels were saved to the plain image. Without
        // this, the copy back would store what is already there and prove nothing.
        ASSERT_EQ(clEnqueueWriteBuffer(queue, sub, CL_TRUE, 0, bytes, third.data(), 0, nullptr, nullptr), CL_SUCCESS);
        ASSERT_EQ(clEnqueueCopyImage(queue, plain, image, zero, zero, whole, 0, nullptr, nullptr), CL_SUCCESS);
        ASSERT_EQ(clFinish(queue), CL_SUCCESS);
        std::vector<unsigned char> restored(bytes);
        ASSERT_EQ(clEnqueueReadBuffer(queue, parent, CL_TRUE, origin, bytes, restored.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        // Padding comes from the third pattern and pixels from the earlier content, so a copy that
        // moved whole pitches rather than pixels would be caught.
        std::vector<unsigned char> copied_back = third;
        for (size_t y = 0; y < c.height; ++y)
            memcpy(&copied_back[y * pitch], &expected[y * pitch], span);
        EXPECT_EQ(restored, copied_back) << "pixels copied back, the padding between rows untouched";
        EXPECT_EQ(clReleaseMemObject(plain), CL_SUCCESS);

        // The buffers go first; the image keeps their storage and its bytes.
        EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
        EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
        std::vector<unsigned char> after(seen.size());
        // The application holds neither buffer any more, so a correct read here depends on the
        // image's own hold on the storage.
        ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, zero, whole, 0, 0, after.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        for (size_t y = 0; y < c.height; ++y)
            EXPECT_EQ(memcmp(after.data() + y * span, expected.data() + y * pitch, span), 0) << "row " << y;
        EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    }
}

} // namespace

namespace
{

// ---- On-device queues -------------------------------------------------------------------------------------------

TEST_F(Memory, OnDeviceQueuesHaveStorageAndOneDefault)
{
    // Names and values alternate and a 0 ends the list. The size in bytes is requested explicitly
    // here and left to the implementation in the next list.
    const cl_queue_properties sized[] = {CL_QUEUE_PROPERTIES,
                                         CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_ON_DEVICE, CL_QUEUE_SIZE,
                                         8192, 0};
    cl_int error = 1;
    cl_command_queue on_device = clCreateCommandQueueWithProperties(context, device, sized, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_uint size = 0;
    EXPECT_EQ(clGetCommandQueueInfo(on_device, CL_QUEUE_SIZE, sizeof size, &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(size, 8192u);
    // The same queue marked as the device's default and without a size, so the preferred size is
    // expected further down.
    const cl_queue_properties preferred[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE |
                                                                      CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT,
                                             0};
    cl_command_queue first = clCreateCommandQueueWithProperties(context, device, preferred, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_command_queue second = clCreateCommandQueueWithProperties(context, device, preferred, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Asking for the default a second time returns the existing queue with one more reference. The
    // first queue made above is on the device too but lacks the default flag, so it is not the one
    // returned.
    EXPECT_EQ(first, second) << "one default on-device queue per device";
    cl_uint count = 0, preferred_size = 0;
    clGetCommandQueueInfo(first, CL_QUEUE_REFERENCE_COUNT, sizeof count, &count, nullptr);
    // Two creations, one object, two references. Each creation therefore needs its own release,
    // even though both handles are equal.
    EXPECT_EQ(count, 2u);
    clGetDeviceInfo(device, CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE, sizeof preferred_size, &preferred_size, nullptr);
    clGetCommandQueueInfo(first, CL_QUEUE_SIZE, sizeof size, &size, nullptr);
    // Without a requested size, the queue takes the one that the device names as preferred.
    EXPECT_EQ(size, preferred_size);
    EXPECT_EQ(clReleaseCommandQueue(second), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(first), CL_SUCCESS);
    // Once the default is gone a new one is made.
    cl_command_queue third = clCreateCommandQueueWithProperties(context, device, preferred, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    clGetCommandQueueInfo(third, CL_QUEUE_REFERENCE_COUNT, sizeof count, &count, nullptr);
    // A count of 1 shows a new queue. If the implementation had kept a reference to the old
    // default and returned that, the count would be higher.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(clReleaseCommandQueue(third), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(on_device), CL_SUCCESS);
}

} // namespace
