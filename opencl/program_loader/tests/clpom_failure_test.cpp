// Running out of host memory, GPU memory and mappings in every step of a link, and many links in a row: each
// failure gives its step's status and leaves the host heap, the linear allocator and the model's regions and
// mappings as they were; a program handed back after a late failure frees everything it holds.
#include <map>
#include <set>
#include <string>

#include "cdbg_failure.h"
#include "clpom_test_support.h"

using namespace clpomtest;

namespace {

const ::testing::Environment *const kContext = ::testing::AddGlobalTestEnvironment(new ContextEnvironment);

// A kernel that uses every part of the link: arguments of every kind, an initialised sampler, code relocations
// and two executables.
std::vector<uint8_t> everyPart()
{
    Kernel k = kernelWithArguments(10);
    k.samplers[0].hasInitialValues = true;
    k.samplers[0].initialValues = {1, 2};
    k.executables[0].hasRelocations = true;
    k.executables[0].relocations = {{8, CMPBE_RELO_KIND_ABS32, 0}};
    k.executables.push_back(k.executables[0]);
    return write(k);
}

int link(cctx_context *ctx, const std::vector<uint8_t> &bytes, clpom_program **program)
{
    return clpom_linker_link_program(ctx, program, bytes.data(), nullptr, uint32_t(bytes.size()));
}

} // namespace

// Every allocation step of a link asks the failure simulation first. Failing each in turn, the step is told by
// what the link hands back: nothing before the program is made (host memory, 2), a program without code (program
// heap 1 or mapping 2), without a descriptor (slab, 1), or a program missing a later table (host memory, 2).
TEST(ClpomFailures, EveryAllocationStepInTurn)
{
    cctx_context *ctx = ContextEnvironment::context();
    const std::vector<uint8_t> bytes = everyPart();
    const Holdings before = holdingsAfterOneLink(bytes);
    std::map<std::string, std::set<int>> statuses;
    cdbg_restrict_failure_simulation_to_this_thread();
    for (uint64_t point = 0;; ++point) {
        SCOPED_TRACE(point);
        cdbg_set_failure_range(point, point + 1);
        clpom_program *program = nullptr;
        const int status = link(ctx, bytes, &program);
        const bool simulated = cdbg_failure_simulated() != 0;
        cdbg_set_failure_range(~uint64_t(0), ~uint64_t(0));
        if (!simulated) {
            EXPECT_EQ(status, 0) << "the link without a failure";
            EXPECT_GT(point, 100u) << "the reader's allocations count too";
            clpom_program_release(program);
            break;
        }
        const char *step = !program                       ? "before the program"
                           : !program->code_gpu_address   ? "code upload"
                           : !program->descriptor         ? "descriptor"
                                                          : "after the descriptor";
        statuses[step].insert(status);
        clpom_program_release(program);
        ASSERT_EQ(Holdings::now(ctx), before) << step;
    }
    cdbg_enable_failure_simulation_for_all_threads();
    EXPECT_EQ(statuses["before the program"], std::set<int>{2});
    EXPECT_EQ(statuses["code upload"], (std::set<int>{1, 2})) << "program heap and mapping";
    EXPECT_EQ(statuses["descriptor"], std::set<int>{1}) << "slab";
    EXPECT_EQ(statuses["after the descriptor"], std::set<int>{2});
}

// The same steps failing for real: the host heap refusing, the program heap full, the kernel refusing a mapping.
TEST(ClpomFailures, RealExhaustion)
{
    cctx_context *ctx = ContextEnvironment::context();
    const std::vector<uint8_t> bytes = everyPart();
    const Holdings before = holdingsAfterOneLink(bytes);

    // The host heap: the first host allocation of a link is the pool block.
    cmem_hmem_heap_fail_next(&ctx->opencl.heap, 1);
    {
        Linked failed(bytes);
        EXPECT_EQ(failed.status, 2);
        EXPECT_EQ(failed.program, nullptr);
    }
    cmem_hmem_heap_fail_next(&ctx->opencl.heap, 0);
    EXPECT_EQ(Holdings::now(ctx), before);

    // The linear allocator's pin.
    cdbg_restrict_failure_simulation_to_this_thread();
    cdbg_set_failure_range(0, 1);
    {
        Linked failed(bytes);
        EXPECT_EQ(failed.status, 2);
        EXPECT_EQ(failed.program, nullptr);
    }
    cdbg_set_failure_range(~uint64_t(0), ~uint64_t(0));
    cdbg_enable_failure_simulation_for_all_threads();
    EXPECT_EQ(Holdings::now(ctx), before);

    // The program heap holds one 16 MiB range: filled, it has no room for the code.
    std::vector<cmem_allocation> fillers;
    for (uint64_t size : {uint64_t(1) << 20, uint64_t(4096), uint64_t(128)}) {
        for (int i = 0; i < 8192; ++i) {
            cmem_allocation filler{};
            if (cmem_heap_alloc(&ctx->cmem.program_heaps[0], &filler, size, 7) != 0)
                break;
            fillers.push_back(filler);
        }
    }
    ASSERT_LT(fillers.size(), 16u + 256u + 32u + 3u) << "the heap ran full";
    {
        Linked failed(bytes);
        EXPECT_EQ(failed.status, 1);
        ASSERT_NE(failed.program, nullptr) << "a late failure hands the program back";
        EXPECT_EQ(failed.program->code_gpu_address, 0u);
        EXPECT_EQ(failed.program->descriptor, nullptr);
    }
    for (cmem_allocation &filler : fillers)
        cmem_heap_free(&filler);
    EXPECT_EQ(Holdings::now(ctx), before);

    // A mapping: a new context has no mapping of its program heap yet, so the code's map asks the kernel.
    cctx_context *fresh = cctx_new();
    ASSERT_NE(fresh, nullptr);
    watchHeap(&fresh->opencl.heap);
    cmem_allocation first{};
    ASSERT_EQ(cmem_heap_alloc(&fresh->cmem.program_heaps[0], &first, 256, 7), 0) << "the heap's range, unmapped";
    cmem_heap_free(&first);
    const Holdings freshBefore = Holdings::now(fresh);
    plat_model_fail_region_mappings(1);
    {
        clpom_program *program = nullptr;
        EXPECT_EQ(link(fresh, bytes, &program), 2);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->code_gpu_address, 0u);
        clpom_program_release(program);
    }
    plat_model_fail_region_mappings(0);
    EXPECT_EQ(Holdings::now(fresh), freshBefore);
    watchHeap(&ctx->opencl.heap);
    cctx_release(fresh);
}

// Many links in a row take nothing for good.
TEST(ClpomFailures, TenThousandLinksLeaveNothingBehind)
{
    cctx_context *ctx = ContextEnvironment::context();
    const std::vector<uint8_t> bytes = everyPart();
    const Holdings before = holdingsAfterOneLink(bytes);
    for (int i = 0; i < 10000; ++i) {
        clpom_program *program = nullptr;
        ASSERT_EQ(link(ctx, bytes, &program), 0) << i;
        clpom_program_release(program);
    }
    EXPECT_EQ(Holdings::now(ctx), before);
}
