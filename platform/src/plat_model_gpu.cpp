// The GPU the device model describes: a P11 core (product id 0x7000), revision r0p0, one core group of
// four shader cores, and a value for every property key the driver reads.
//
// Two descriptions of the driver read one value under different keys: the maximum work-group size under
// keys 19 and 20, and the coherency mode under keys 60 and 63. The model gives both keys of each pair the
// same value, so either reading holds.
#include "plat_model_gpu.h"

#include <cstring>

namespace plat_model_gpu {
namespace {

enum WidthClass : uint8_t { kU8 = 0, kU16 = 1, kU32 = 2, kU64 = 3 };

struct Property {
  uint32_t key;
  WidthClass width;
  uint64_t value;
};

constexpr uint32_t kProductId = 0x7000;
constexpr uint32_t kMajorRevision = 0, kMinorRevision = 0, kVersionStatus = 0;
constexpr uint64_t kShaderCores = 0xf;
constexpr uint32_t kMaxWorkGroupSize = 256;
constexpr uint32_t kCoherencyMode = 0;  // IO coherency: the CPU and the GPU share host memory here

// In key order; keys 5 and 80 onwards are not part of the interface.
constexpr Property kProperties[] = {
    {1, kU32, kProductId},
    {2, kU16, kVersionStatus},
    {3, kU16, kMinorRevision},
    {4, kU16, kMajorRevision},
    {6, kU32, 800000},  // maximum frequency, kHz
    {7, kU32, 100000},  // minimum frequency, kHz
    {8, kU32, 24},      // log2 of the program-counter size
    {9, kU32, 0x00fe001e},
    {10, kU32, 0x0000ffff},
    {11, kU32, 0x9e00ff00},
    {12, kU64, 0x40000000},  // 1 GiB of GPU memory
    {13, kU8, 6},            // 64-byte L2 lines
    {14, kU8, 18},           // 256 KiB L2
    {15, kU8, 1},            // one L2 slice
    {16, kU32, 512},         // tiler bin size
    {17, kU32, 8},           // tiler active levels
    {18, kU32, 256},         // maximum threads
    {19, kU32, kMaxWorkGroupSize},
    {20, kU32, kMaxWorkGroupSize},
    {21, kU16, 0x8000},  // registers
    {22, kU8, 3},        // task queue
    {23, kU8, 10},       // thread-group split
    {24, kU8, 1},        // implementation technology
    {25, kU64, kShaderCores},
    {26, kU64, 0x1},
    {27, kU64, 0x1},
    {28, kU64, 0xf},
    {29, kU32, 0x07120206},  // L2 features
    {30, kU32, 0},           // suspend size
    {31, kU32, 0x1},         // memory features: coherent core groups
    {32, kU32, 0x2830},      // MMU features: 48-bit virtual, 40-bit physical
    {33, kU32, 0xff},        // address spaces
    {34, kU32, 0x7},         // job slots
    {35, kU32, 0x20e},
    {36, kU32, 0x1fe},
    {37, kU32, 0x7e},
    {38, kU32, 0},
    {39, kU32, 0},
    {40, kU32, 0},
    {41, kU32, 0},
    {42, kU32, 0},
    {43, kU32, 0},
    {44, kU32, 0},
    {45, kU32, 0},
    {46, kU32, 0},
    {47, kU32, 0},
    {48, kU32, 0},
    {49, kU32, 0},
    {50, kU32, 0},
    {51, kU32, 0x809},  // tiler features
    {52, kU32, 0x00fe001e},
    {53, kU32, 0x0000ffff},
    {54, kU32, 0x9e00ff00},
    {55, kU32, (kProductId << 16) | (kMajorRevision << 12) | (kMinorRevision << 4) | kVersionStatus},
    {56, kU32, 256},  // thread maximum threads
    {57, kU32, kMaxWorkGroupSize},
    {58, kU32, kMaxWorkGroupSize},  // barrier size
    {59, kU32, 0x0a040400},         // thread features
    {60, kU32, kCoherencyMode},
    {61, kU32, 1},  // coherency groups
    {62, kU32, 1},  // core groups
    {63, kU32, kCoherencyMode},
    {64, kU64, kShaderCores},
    {65, kU64, 0}, {66, kU64, 0}, {67, kU64, 0}, {68, kU64, 0}, {69, kU64, 0}, {70, kU64, 0},
    {71, kU64, 0}, {72, kU64, 0}, {73, kU64, 0}, {74, kU64, 0}, {75, kU64, 0}, {76, kU64, 0},
    {77, kU64, 0}, {78, kU64, 0}, {79, kU64, 0},
};

}  // namespace

const char kVersionText[] = "K:vesk-model r0p0";

uint64_t propertyValue(uint32_t key) {
  for (const Property &p : kProperties)
    if (p.key == key)
      return p.value;
  return 0;
}

size_t encodePropertyBuffer(uint8_t *out, size_t capacity) {
  size_t size = 0;
  auto put = [&](uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i, ++size)
      if (size < capacity)
        out[size] = static_cast<uint8_t>(value >> (8 * i));
  };
  for (const Property &p : kProperties) {
    put((p.key << 2) | p.width, 4);
    put(p.value, 1u << p.width);
  }
  return size;
}

}  // namespace plat_model_gpu
