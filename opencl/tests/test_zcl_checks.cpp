// The shared checks: memory flags, map flags, wait lists and checked products.
#include <gtest/gtest.h>

#include "zcl_api_checks.h"
#include "zcl_test_support.h"

namespace
{

// Covers flags for an object with no parent. An accepted set without an access flag gains
// CL_MEM_READ_WRITE, and the other bits come back unchanged. CL_MEM_KERNEL_READ_AND_WRITE does not
// count as an access flag here, yet it is refused together with CL_MEM_READ_ONLY.
TEST(ZclChecks, MemFlagsWithoutParent)
{
    // Rows marked invalid carry 0 as effective, which is not compared. The row with bit 32 set
    // guards the 64-bit width: cut down to 32 bits, it would look like the valid value 0.
    struct Case {
        cl_mem_flags flags;
        bool valid;
        cl_mem_flags effective;
    } cases[] = {
        {0, true, CL_MEM_READ_WRITE},
        {CL_MEM_READ_ONLY, true, CL_MEM_READ_ONLY},
        {CL_MEM_WRITE_ONLY | CL_MEM_HOST_READ_ONLY, true, CL_MEM_WRITE_ONLY | CL_MEM_HOST_READ_ONLY},
        {CL_MEM_USE_HOST_PTR, true, CL_MEM_USE_HOST_PTR | CL_MEM_READ_WRITE},
        {CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR, true,
         CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR | CL_MEM_READ_WRITE},
        {0x40, true, 0x40 | CL_MEM_READ_WRITE},
        {CL_MEM_KERNEL_READ_AND_WRITE, true, CL_MEM_KERNEL_READ_AND_WRITE | CL_MEM_READ_WRITE},
        {CL_MEM_SVM_FINE_GRAIN_BUFFER, false, 0},
        {CL_MEM_SVM_ATOMICS, false, 0},
        {cl_mem_flags(1) << 32, false, 0},
        {CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, false, 0},
        {CL_MEM_READ_WRITE | CL_MEM_READ_ONLY, false, 0},
        {CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY, false, 0},
        {CL_MEM_KERNEL_READ_AND_WRITE | CL_MEM_READ_ONLY, false, 0},
        {CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_WRITE_ONLY, false, 0},
        {CL_MEM_HOST_NO_ACCESS | CL_MEM_HOST_READ_ONLY, false, 0},
        {CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR, false, 0},
        {CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR, false, 0},
    };
    for (const Case &c : cases) {
        // No row expects 0xdead, so an accepted set whose result is never written fails the
        // comparison.
        cl_mem_flags effective = 0xdead;
        // The check returns non-zero for a refused set, and the null pointer says there is no
        // parent.
        int invalid = zcl_check_mem_flags(nullptr, c.flags, &effective);
        EXPECT_EQ(invalid == 0, c.valid) << std::hex << c.flags;
        if (c.valid)
            EXPECT_EQ(effective, c.effective) << std::hex << c.flags;
    }
}

// A child may narrow its parent's access but not widen it: CL_MEM_READ_WRITE under a write-only
// parent is refused. Access and host access are inherited separately, so a child asking for
// CL_MEM_WRITE_ONLY still takes the parent's CL_MEM_HOST_READ_ONLY.
TEST(ZclChecks, MemFlagsWithParent)
{
    struct Case {
        cl_mem_flags parent, flags;
        bool valid;
        cl_mem_flags effective;
    } cases[] = {
        // Host-pointer bits always, access and host-access bits only when none was asked for.
        {CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR | CL_MEM_HOST_NO_ACCESS, 0, true,
         CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR | CL_MEM_HOST_NO_ACCESS},
        {CL_MEM_READ_WRITE | CL_MEM_HOST_READ_ONLY, CL_MEM_WRITE_ONLY, true, CL_MEM_WRITE_ONLY | CL_MEM_HOST_READ_ONLY},
        {CL_MEM_READ_WRITE | CL_MEM_HOST_READ_ONLY, CL_MEM_HOST_READ_ONLY, true,
         CL_MEM_READ_WRITE | CL_MEM_HOST_READ_ONLY},
        {CL_MEM_WRITE_ONLY, CL_MEM_READ_ONLY, false, 0},
        {CL_MEM_WRITE_ONLY, CL_MEM_READ_WRITE, false, 0},
        {CL_MEM_READ_ONLY, CL_MEM_WRITE_ONLY, false, 0},
        {CL_MEM_READ_WRITE, CL_MEM_COPY_HOST_PTR, false, 0},
        {CL_MEM_HOST_WRITE_ONLY, CL_MEM_HOST_READ_ONLY, false, 0},
        {CL_MEM_HOST_READ_ONLY, CL_MEM_HOST_WRITE_ONLY, false, 0},
        {CL_MEM_HOST_NO_ACCESS, CL_MEM_HOST_WRITE_ONLY, false, 0},
    };
    for (const Case &c : cases) {
        cl_mem_flags effective = 0xdead;
        int invalid = zcl_check_mem_flags(&c.parent, c.flags, &effective);
        EXPECT_EQ(invalid == 0, c.valid) << std::hex << c.parent << " " << c.flags;
        if (c.valid)
            EXPECT_EQ(effective, c.effective) << std::hex << c.parent << " " << c.flags;
    }
}

// No flags means both reading and writing, and CL_MAP_WRITE_INVALIDATE_REGION has to stand alone.
// The value 8 is the first bit above the three flags used here. Bit 32 is tried alone and with
// CL_MAP_READ, because losing the upper half would turn these into the valid sets 0 and
// CL_MAP_READ.
TEST(ZclChecks, MapFlags)
{
    struct Case {
        cl_map_flags flags;
        bool valid;
        cl_map_flags effective;
    } cases[] = {
        {0, true, CL_MAP_READ | CL_MAP_WRITE},
        {CL_MAP_READ, true, CL_MAP_READ},
        {CL_MAP_READ | CL_MAP_WRITE, true, CL_MAP_READ | CL_MAP_WRITE},
        {CL_MAP_WRITE_INVALIDATE_REGION, true, CL_MAP_WRITE_INVALIDATE_REGION},
        {CL_MAP_WRITE_INVALIDATE_REGION | CL_MAP_WRITE, false, 0},
        {CL_MAP_WRITE_INVALIDATE_REGION | CL_MAP_READ, false, 0},
        {8, false, 0},
        {cl_map_flags(1) << 32, false, 0},
        {(cl_map_flags(1) << 32) | CL_MAP_READ, false, 0},
    };
    for (const Case &c : cases) {
        cl_map_flags effective = 0xdead;
        EXPECT_EQ(zcl_check_map_flags(c.flags, &effective) == 0, c.valid) << std::hex << c.flags;
        if (c.valid)
            EXPECT_EQ(effective, c.effective);
    }
}

// Both sides of the 32-bit limit: 0xFFFF * 0x10001 is 2^32 - 1, the largest product that fits, and
// 0x10000 * 0x10000 is 2^32, one more. The second returns 3 and still stores the low 32 bits,
// which are 0.
TEST(ZclChecks, MulChecked)
{
    uint32_t out = 0;
    EXPECT_EQ(zcl_mul_checked(&out, 0xFFFF, 0x10001), 0u);
    EXPECT_EQ(out, 0xFFFFFFFFu);
    EXPECT_EQ(zcl_mul_checked(&out, 0x10000, 0x10000), 3u);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(zcl_mul_checked(&out, 0, 0xFFFFFFFF), 0u);
    EXPECT_EQ(out, 0u);
}

// Each bad list breaks one rule, so the expected code can be tied to its cause. A foreign context
// answers CL_INVALID_CONTEXT, and the other faults answer CL_INVALID_EVENT_WAIT_LIST.
TEST(ZclChecks, EventWaitList)
{
    FakeObject context(ZCL_OBJECT_CONTEXT), other(ZCL_OBJECT_CONTEXT);
    FakeObject a(ZCL_OBJECT_EVENT, &context), b(ZCL_OBJECT_EVENT, &context), c(ZCL_OBJECT_EVENT, &other);
    FakeObject dead(ZCL_OBJECT_EVENT, &context), mem(ZCL_OBJECT_MEM, &context);
    // The event belongs to the right context and has the right tag, so being dead is the one
    // reason to refuse it.
    dead.kill();
    auto *ctx = reinterpret_cast<zcl_context *>(&context.header);
    cl_event same[] = {a.as<cl_event>(), b.as<cl_event>()};
    cl_event mixed[] = {a.as<cl_event>(), c.as<cl_event>()};
    cl_event with_dead[] = {a.as<cl_event>(), dead.as<cl_event>()};
    cl_event with_null[] = {a.as<cl_event>(), nullptr};
    // The object is live and in the right context, which leaves its tag as the reason for refusal.
    cl_event with_mem[] = {mem.as<cl_event>()};

    // The count and the pointer must agree: zero goes with NULL, and a non-zero count needs a
    // list. Either mismatch is refused.
    EXPECT_EQ(zcl_validate_event_wait_list(0, nullptr, ctx), CL_SUCCESS);
    EXPECT_EQ(zcl_validate_event_wait_list(0, same, ctx), CL_INVALID_EVENT_WAIT_LIST);
    EXPECT_EQ(zcl_validate_event_wait_list(2, nullptr, ctx), CL_INVALID_EVENT_WAIT_LIST);
    EXPECT_EQ(zcl_validate_event_wait_list(2, same, ctx), CL_SUCCESS);
    EXPECT_EQ(zcl_validate_event_wait_list(2, mixed, ctx), CL_INVALID_CONTEXT);
    EXPECT_EQ(zcl_validate_event_wait_list(2, with_dead, ctx), CL_INVALID_EVENT_WAIT_LIST);
    EXPECT_EQ(zcl_validate_event_wait_list(2, with_null, ctx), CL_INVALID_EVENT_WAIT_LIST);
    EXPECT_EQ(zcl_validate_event_wait_list(1, with_mem, ctx), CL_INVALID_EVENT_WAIT_LIST);
    // Without a context the first event's context is the reference.
    EXPECT_EQ(zcl_validate_event_wait_list(2, same, nullptr), CL_SUCCESS);
    EXPECT_EQ(zcl_validate_event_wait_list(2, mixed, nullptr), CL_INVALID_CONTEXT);
    // With the order reversed the reference becomes the other context, and the mismatch is now
    // found at a.
    cl_event other_first[] = {c.as<cl_event>(), a.as<cl_event>()};
    EXPECT_EQ(zcl_validate_event_wait_list(2, other_first, nullptr), CL_INVALID_CONTEXT);
}

} // namespace
