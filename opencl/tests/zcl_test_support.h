// Shared helpers of the OpenCL tests: stand-in objects with a real header, and the device model.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "cdbg_env.h"
#include "cdbg_failure.h"
#include "plat_model.h"
#include "zcl_object.h"

// A live object that the runtime made through the API, seen by its header.
struct LiveObject {
    zcl_object_header &header;

    template <typename Handle>
    Handle as()
    {
        return reinterpret_cast<Handle>(&header);
    }
};

// A counted object as the runtime makes them: the header, then nothing. It counts its release callbacks.
struct FakeObject {
    zcl_object_header header;
    int releases = 0;
    zcl_object_header *live_owner = nullptr; // a real context, whose reference goes with the fake

    FakeObject(zcl_object_type tag, FakeObject *owner = nullptr)
    {
        zcl_object_init(&header, tag);
        zcl_object_init_owner(&header, &FakeObject::Released,
                              owner ? reinterpret_cast<zcl_context *>(&owner->header) : nullptr);
    }

    FakeObject(zcl_object_type tag, LiveObject *owner)
    {
        zcl_object_init(&header, tag);
        zcl_object_init_owner(&header, &FakeObject::Released, reinterpret_cast<zcl_context *>(&owner->header));
        live_owner = &owner->header;
    }

    ~FakeObject()
    {
        if (live_owner)
            zcl_object_drop(live_owner);
    }
    FakeObject(const FakeObject &) = delete;
    FakeObject &operator=(const FakeObject &) = delete;

    static void Released(zcl_refcount *record)
    {
        zcl_object_header *header = zcl_object_of_refcount(record);
        ++reinterpret_cast<FakeObject *>(header)->releases;
    }

    int32_t count() const
    {
        return __atomic_load_n(&header.refcount.count, __ATOMIC_SEQ_CST);
    }
    void kill()
    {
        __atomic_store_n(&header.refcount.count, 0, __ATOMIC_SEQ_CST);
    }

    template <typename Handle>
    Handle as()
    {
        return reinterpret_cast<Handle>(&header);
    }
};

// Forces the device model for every test of the program, before anything asks for the common context.
class DeviceModelEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        setenv("VESK_DEVICE_MODEL", "1", 1);
        ASSERT_EQ(cdbg_env_set("VESK_DEVICE_MODEL", "1"), 0);
        plat_model_reset();
    }
};

// Runs `attempt` with the k-th simulated failure on this thread, for k = 0, 1, ... until an attempt meets no
// failure point: each attempt that met its failure must fail, the last one must succeed. Returns the number of
// failure points.
template <typename Attempt>
uint64_t FailEachPointInTurn(Attempt attempt)
{
    cdbg_restrict_failure_simulation_to_this_thread();
    uint64_t point = 0;
    for (;; ++point) {
        cdbg_set_failure_range(point, point + 1);
        bool done = attempt(point);
        bool simulated = cdbg_failure_simulated() != 0;
        cdbg_set_failure_range(~uint64_t(0), ~uint64_t(0));
        if (!simulated) {
            EXPECT_TRUE(done) << "the attempt without a failure succeeds";
            break;
        }
        EXPECT_FALSE(done) << "failure point " << point;
    }
    cdbg_enable_failure_simulation_for_all_threads();
    return point;
}

// A 2D image of RGBA 8-bit normalised pixels; NULL with *error set when it cannot be made.
inline cl_mem CreateImage2D(cl_context context, cl_mem_flags flags, size_t width, size_t height, cl_int *error)
{
    const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = width;
    desc.image_height = height;
    return clCreateImage(context, flags, &format, &desc, nullptr, error);
}
