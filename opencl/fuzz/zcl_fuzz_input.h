// The fuzz targets' reader of their input: front to back, zeros once it runs out.
#pragma once

#include <stddef.h>
#include <stdint.h>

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
