// Two threads linking on one common context: the linear allocator, the host heap, the program heap and the
// descriptor slab are shared, everything else is the link's own.
#include <thread>

#include "clpom_test_support.h"

using namespace clpomtest;

namespace {

// Registered from a static initialiser, so that it is in place before main runs the tests.
// GoogleTest takes ownership of the object and deletes it.
const ::testing::Environment *const kContext = ::testing::AddGlobalTestEnvironment(new ContextEnvironment);

} // namespace

TEST(ClpomThreads, TwoThreadsLinkOnOneContext)
{
    cctx_context *ctx = ContextEnvironment::context();
    const Kernel kernels[2] = {kernelWithArguments(32), kernelWithArguments(7)};
    const std::vector<uint8_t> bytes[2] = {write(kernels[0]), write(kernels[1])};
    // The baseline is taken while only one thread runs; the comparison at the end waits for the
    // join.
    const Holdings before = holdingsAfterOneLink(bytes[0]);
    int failures[2] = {0, 0};
    auto links = [&](int which) {
        for (int i = 0; i < 100; ++i) {
            Linked link(bytes[which]);
            const clpom_program *p = link.program;
            if (!p) {
                ++failures[which];
                continue;
            }
            std::vector<uint8_t> descriptor = link.gpuDescriptor();
            uint64_t address = 0;
            // Bytes 7 down to 0 are read as a little-endian 64-bit address. A failed read gives an
            // empty vector, leaves the address 0 and so counts as a failure.
            for (int b = 7; b >= 0 && descriptor.size() == 64; --b)
                address = address << 8 | descriptor[b];
            if (link.status != 0 || p->argument_count != kernels[which].parameters.size() ||
                link.gpuCode(256) != kernels[which].executables[0].code || address != p->code_gpu_address)
                ++failures[which];
        }
    };
    // Each thread counts in its own slot, so the counters need no lock.
    std::thread other(links, 1);
    links(0);
    other.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    EXPECT_EQ(Holdings::now(ctx), before);
}
