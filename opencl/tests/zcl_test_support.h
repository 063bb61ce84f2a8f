// Shared helpers of the OpenCL tests: stand-in objects with a real header, and the device model.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "cdbg_env.h"
#include "plat_model.h"
#include "zcl_object.h"

// A counted object as the runtime makes them: the header, then nothing. It counts its release callbacks.
struct FakeObject {
    zcl_object_header header;
    int releases = 0;

    FakeObject(zcl_object_type tag, FakeObject *owner = nullptr)
    {
        zcl_object_init(&header, tag);
        zcl_object_init_owner(&header, &FakeObject::Released,
                              owner ? reinterpret_cast<zcl_context *>(&owner->header) : nullptr);
    }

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
