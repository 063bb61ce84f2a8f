// The GPU the device model describes: its property buffer and version text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat_model_gpu {

// Encodes the GPU's property buffer (key word with the width class in its low two bits, then the
// little-endian value) into out, up to capacity bytes; returns the full size.
size_t encodePropertyBuffer(uint8_t *out, size_t capacity);

// The value of a property key; 0 for a key the GPU does not describe.
uint64_t propertyValue(uint32_t key);

// Version text the kernel side reports.
extern const char kVersionText[];

}  // namespace plat_model_gpu
