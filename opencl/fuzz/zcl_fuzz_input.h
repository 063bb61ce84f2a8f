// The fuzz targets' reader of their input (front to back, zeros once it runs out) and their device-model context.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "cdbg_env.h"
#include "zcl_cl.h"
#include "zcl_platform.h"

class ZclFuzzInput
{
  public:
    ZclFuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t u8()
    {
        if (!size_)
            return 0;
        --size_;
        return *data_++;
    }
    uint32_t u32()
    {
        return uint32_t(u8()) | uint32_t(u8()) << 8 | uint32_t(u8()) << 16 | uint32_t(u8()) << 24;
    }

  private:
    const uint8_t *data_;
    size_t size_;
};

// A context on the device model's GPU, made once by a fuzz target's initialiser; the device through device_out.
inline cl_context ZclFuzzModelContext(cl_device_id *device_out)
{
    setenv("VESK_DEVICE_MODEL", "1", 1);
    cdbg_env_set("VESK_DEVICE_MODEL", "1");
    *device_out = zcl_device_handle(&zcl_the_device);
    return clCreateContext(nullptr, 1, device_out, nullptr, nullptr, nullptr);
}
