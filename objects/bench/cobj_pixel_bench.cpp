// Pixel transfers against the physical limit: each case moves a whole image through the converter, and its peer
// copies the same number of bytes (the destination's bytes for conversions) with memcpy between the same buffers
// in the same run. 4096x4096 images lie beyond the caches; 512x512 is reported too. A refused dispatch is
// measured against a 64x64 general conversion.
#include "cobj_layout.h"
#include "cobj_pixel.h"
#include "cobjp_pixel.h"
#include "vesk_bench_ratio.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A table of cases drives everything: main registers two benchmarks per row, one that runs the
// converter and one that runs memcpy, and later pairs them by name to print time ratios. Both
// build the same Setup outside their timed loops, which allocates the two images, turns the
// destination if the case asks for it and works out how many bytes the peer moves. Two further
// benchmarks use the table's last row at 64x64, so the place of that row matters. Registration has
// to come before the run, and the ratios after it, because they are read from the reporter that
// collected the results.
constexpr uint32_t kLinear = GPU_TEXEL_ORDERING_LINEAR, kBlocked = GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED;

// The component order goes into the low bits of word 0 unshifted, while the code and the ordering
// are shifted to their fields. The defaults give a linear RGBA format, so the table spells out
// only what differs.
cobj_surface_format Format(uint32_t code, uint32_t ordering = kLinear, uint32_t order = GPU_RGB_COMPONENT_ORDER_RGBA)
{
    return {{order | code << COBJ_FORMAT_W0_CODE_SHIFT | ordering << COBJ_FORMAT_W0_ORDERING_SHIFT,
             COBJ_FORMAT_ENCODING_CURRENT << COBJ_FORMAT_W1_ENCODING_SHIFT}};
}

// An image of size x size pixels: rows of blocks, each row padded by pad bytes.
struct Image {
    // The array's address points into this vector, so whatever reallocates the vector must set the
    // address again, as Setup does.
    std::vector<uint8_t> bytes;
    cobj_pixel_array array{};

    Image(const cobj_surface_format &f, uint32_t size, uint32_t pad)
    {
        cobj_dimensions block;
        const uint32_t bits = cobj_surface_format_get_block_dimensions_and_bits_per_block(&f, 0, &block);
        // Sizes are rounded up to whole blocks, so a partly covered block at the right or bottom
        // edge still has storage.
        const uint32_t blocks_x = (size + block.width - 1) / block.width;
        const uint32_t blocks_y = (size + block.height - 1) / block.height;
        const size_t row = size_t(blocks_x) * bits / 8 + pad;
        bytes.assign(row * blocks_y, 0x5a);
        // The strides differ in unit: the row stride is in bits and covers one row of blocks, the
        // last stride is in bytes and covers the whole image. For linear RGBA8 at 512 with a pad
        // of 256, a row is 512 * 32 / 8 + 256 = 2304 bytes, giving a row stride of 18432 bits and
        // a last stride of 1179648 bytes.
        array = {bytes.data(), int32_t(bits), int32_t(row * 8), int32_t(row * blocks_y), f};
    }
};

// The destination of a rotation: a linear image seen through an array rotated by 90, 180 or 270 degrees.
void Rotate(Image &image, uint32_t size, uint32_t rotation)
{
    cobj_pixel_array &a = image.array;
    // Both strides are read before the branches overwrite them, and they are signed because a
    // turned array walks backwards along one or both axes.
    const int32_t pitch = a.row_stride, pixel = a.bits_per_block;
    uint8_t *base = image.bytes.data();
    const size_t last = size - 1;
    // No pixel moves; only the start address and the two steps change. For RGBA8 at 512 without
    // pad (2048 bytes a row), rotation 1 starts at byte 2044, the end of the first row, with x
    // stepping down a row and y stepping one pixel left. Rotation 2 starts at the last pixel, byte
    // 1048572, and walks back on both axes. Rotation 3 starts at byte 1046528, the first pixel of
    // the last row, with x going up and y going right. The factor 4 is the pixel size in bytes, so
    // rotated cases need a 32-bit linear destination.
    if (rotation == 1)
        a.address = base + last * 4, a.bits_per_block = pitch, a.row_stride = -pixel;
    else if (rotation == 2)
        a.address = base + last * (pitch / 8) + last * 4, a.bits_per_block = -pixel, a.row_stride = -pitch;
    else if (rotation == 3)
        a.address = base + last * (pitch / 8), a.bits_per_block = -pitch, a.row_stride = pixel;
}

struct Case {
    const char *name;
    cobj_surface_format from, to;
    uint32_t pad;          // bytes after each row of both images
    // Quarter turns from 0 to 3, applied to the destination only.
    uint32_t rotation;
    bool destination_bytes; // the peer moves the destination's bytes (else the source's)
};

// The name becomes part of both benchmark names, so it must be unique. New rows go before the last
// one, which RefusedDispatch and GeneralConversion64 pick by position.
const Case kCases[] = {
    {"copy_rgba8_wide_pitch", Format(GPU_FORMAT_R8G8B8A8_UNORM), Format(GPU_FORMAT_R8G8B8A8_UNORM), 256, 0, false},
    {"blocks_to_blocks_rgba8", Format(GPU_FORMAT_R8G8B8A8_UNORM, kBlocked), Format(GPU_FORMAT_R8G8B8A8_UNORM, kBlocked),
     0, 0, false},
    {"to_blocks_32b", Format(GPU_FORMAT_R8G8B8A8_UNORM), Format(GPU_FORMAT_R8G8B8A8_UNORM, kBlocked), 0, 0, false},
    {"from_blocks_32b", Format(GPU_FORMAT_R8G8B8A8_UNORM, kBlocked), Format(GPU_FORMAT_R8G8B8A8_UNORM), 0, 0, false},
    {"to_blocks_64b", Format(GPU_FORMAT_R16G16B16A16_UNORM), Format(GPU_FORMAT_R16G16B16A16_UNORM, kBlocked), 0, 0,
     false},
    {"from_blocks_64b", Format(GPU_FORMAT_R16G16B16A16_UNORM, kBlocked), Format(GPU_FORMAT_R16G16B16A16_UNORM), 0, 0,
     false},
    {"to_blocks_128b", Format(GPU_FORMAT_R32G32B32A32_FLOAT), Format(GPU_FORMAT_R32G32B32A32_FLOAT, kBlocked), 0, 0,
     false},
    {"from_blocks_128b", Format(GPU_FORMAT_R32G32B32A32_FLOAT, kBlocked), Format(GPU_FORMAT_R32G32B32A32_FLOAT), 0, 0,
     false},
    {"to_blocks_etc2_4x4", Format(GPU_FORMAT_ETC2), Format(GPU_FORMAT_ETC2, kBlocked), 0, 0, false},
    {"to_blocks_bc3_4x4", Format(GPU_FORMAT_BC3_UNORM), Format(GPU_FORMAT_BC3_UNORM, kBlocked), 0, 0, false},
    {"to_blocks_8b", Format(GPU_FORMAT_R8_UNORM), Format(GPU_FORMAT_R8_UNORM, kBlocked), 0, 0, false},
    {"from_blocks_8b", Format(GPU_FORMAT_R8_UNORM, kBlocked), Format(GPU_FORMAT_R8_UNORM), 0, 0, false},
    {"to_blocks_16b", Format(GPU_FORMAT_R16_UNORM), Format(GPU_FORMAT_R16_UNORM, kBlocked), 0, 0, false},
    {"from_blocks_16b", Format(GPU_FORMAT_R16_UNORM, kBlocked), Format(GPU_FORMAT_R16_UNORM), 0, 0, false},
    {"to_blocks_24b", Format(GPU_FORMAT_R8G8B8_UNORM), Format(GPU_FORMAT_R8G8B8_UNORM, kBlocked), 0, 0, false},
    {"from_blocks_24b", Format(GPU_FORMAT_R8G8B8_UNORM, kBlocked), Format(GPU_FORMAT_R8G8B8_UNORM), 0, 0, false},
    {"swap_bgra8_rgba8", Format(GPU_FORMAT_R8G8B8A8_UNORM, kLinear, GPU_RGB_COMPONENT_ORDER_BGRA),
     Format(GPU_FORMAT_R8G8B8A8_UNORM), 0, 0, true},
    {"alpha_fill_rgbx8", Format(GPU_FORMAT_R8G8B8A8_UNORM, kLinear, GPU_RGB_COMPONENT_ORDER_RGB1),
     Format(GPU_FORMAT_R8G8B8A8_UNORM), 0, 0, true},
    {"expand_rgb8", Format(GPU_FORMAT_R8G8B8_UNORM, kLinear, GPU_RGB_COMPONENT_ORDER_RGB1),
     Format(GPU_FORMAT_R8G8B8A8_UNORM), 0, 0, true},
    {"rotate90", Format(GPU_FORMAT_R8G8B8A8_UNORM), Format(GPU_FORMAT_R8G8B8A8_UNORM), 0, 1, true},
    {"rotate180", Format(GPU_FORMAT_R8G8B8A8_UNORM), Format(GPU_FORMAT_R8G8B8A8_UNORM), 0, 2, true},
    {"rotate270", Format(GPU_FORMAT_R8G8B8A8_UNORM), Format(GPU_FORMAT_R8G8B8A8_UNORM), 0, 3, true},
    {"general_rgba16_to_rgba8", Format(GPU_FORMAT_R16G16B16A16_UNORM), Format(GPU_FORMAT_R8G8B8A8_UNORM), 0, 0, true},
};

struct Setup {
    Image src, dst;
    size_t peer_bytes;
    Setup(const Case &c, uint32_t size) : src(c.from, size, c.pad), dst(c.to, size, c.pad)
    {
        // 7 is odd, so the pattern runs through all 256 byte values before it repeats.
        for (size_t i = 0; i < src.bytes.size(); ++i)
            src.bytes[i] = uint8_t(i * 7);
        Rotate(dst, size, c.rotation);
        const cobj_surface_format &f = c.destination_bytes ? c.to : c.from;
        // Row padding is not counted. The product is formed before dividing by the clump's area,
        // which keeps it exact for compressed formats: BC3 has 128 bits per 4x4 clump, so 512x512
        // gives 4194304 / 16 = 262144 bytes.
        peer_bytes = size_t(size) * size * cobj_surface_format_get_bits_per_clump(&f, 0) / 8;
        cobj_dimensions clump;
        cobj_surface_format_get_clump_dimensions(&f, 0, &clump);
        peer_bytes /= clump.width * clump.height;
        // The peer copies between the same two buffers; both hold at least its bytes.
        for (Image *image : {&src, &dst}) {
            // This happens when the destination's bytes are counted and the source is smaller:
            // expand_rgb8 at 512 has a source of 786432 bytes, but the peer reads 1048576.
            if (image->bytes.size() < peer_bytes) {
                // The offset is taken before the resize, which may move the storage. It need not
                // be 0, since a rotated array starts inside the buffer.
                const ptrdiff_t at = static_cast<uint8_t *>(image->array.address) - image->bytes.data();
                image->bytes.resize(peer_bytes, 0x5a);
                image->array.address = image->bytes.data() + at;
            }
        }
    }
};

void Transfer(benchmark::State &state, const Case &c)
{
    const uint32_t size = uint32_t(state.range(0));
    Setup s(c, size);
    const cobj_pixel_region region = {{0, 0, 0}, {size, size, 1}};
    const cobj_pixel_position origin = {0, 0, 0};
    for (auto _ : state) {
        // A nonzero result means nothing worth timing was done, so the run is marked as failed
        // instead of reporting a very fast transfer.
        if (cobjp_convert_pixels(&s.dst.array, &origin, &s.src.array, &region) != 0) {
            state.SkipWithError("the converter refused the case");
            break;
        }
        // Makes the compiler treat the written pixels as observed, so the stores stay inside the
        // timed loop.
        benchmark::ClobberMemory();
    }
    // Uses the peer's byte count, not the converter's own traffic, so that the two bandwidths of a
    // case can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.peer_bytes));
}

void Memcpy(benchmark::State &state, const Case &c)
{
    const uint32_t size = uint32_t(state.range(0));
    Setup s(c, size);
    const size_t bytes = s.peer_bytes;
    for (auto _ : state) {
        // Copies from the start of the storage and not from the array's address, which for a
        // rotated destination lies further in and would run past the end.
        memcpy(s.dst.bytes.data(), s.src.bytes.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// A case the fixed kernels refuse after their format checks, against a whole 64x64 general conversion.
void RefusedDispatch(benchmark::State &state)
{
    // The last row, RGBA16 to RGBA8, must remain one that these kernels refuse: the loop keeps the
    // result but does not test it.
    Setup s(kCases[sizeof kCases / sizeof kCases[0] - 1], 64);
    const cobj_pixel_region region = {{0, 0, 0}, {64, 64, 1}};
    const cobj_pixel_position origin = {0, 0, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(cobjp_convert_pixels_with_vexa(&s.dst.array, &origin, &s.src.array, &region));
}

void GeneralConversion64(benchmark::State &state)
{
    Setup s(kCases[sizeof kCases / sizeof kCases[0] - 1], 64);
    const cobj_pixel_region region = {{0, 0, 0}, {64, 64, 1}};
    const cobj_pixel_position origin = {0, 0, 0};
    for (auto _ : state) {
        // Calls the general path directly, so the time does not include the attempt at the fixed
        // kernels.
        benchmark::DoNotOptimize(cobjp_convert_pixels_general(&s.dst.array, &origin, &s.src.array, &region));
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char **argv)
{
    vesk_bench::KeepFreedPages();
    std::vector<std::string> names;
    for (const Case &c : kCases) {
        // The prefixes here and below are repeated when the ratios are printed and must stay the
        // same in both places.
        benchmark::RegisterBenchmark(("BM_Transfer_" + std::string(c.name)).c_str(), Transfer, c)
            ->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Memcpy_" + std::string(c.name)).c_str(), Memcpy, c)
            ->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_RefusedDispatch", RefusedDispatch);
    benchmark::RegisterBenchmark("BM_GeneralConversion64", GeneralConversion64);

    // Takes the library's own flags out of argv; whatever is left is reported as unrecognized and
    // ends the program with status 1 before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Time ratios: below 1 the transfer is faster than memcpy; a bandwidth share of s is a time ratio of 1 / s.
    for (const Case &c : kCases) {
        // The strings are named locals because the pointers handed to PrintRatios are valid only
        // while they live.
        const std::string ours = "BM_Transfer_" + std::string(c.name), peer = "BM_Memcpy_" + std::string(c.name);
        reporter.PrintRatios(c.name, {{"time against memcpy", ours.c_str(), peer.c_str()}});
    }
    reporter.PrintRatios("refused dispatch", {{"against a 64x64 general conversion", "BM_RefusedDispatch",
                                               "BM_GeneralConversion64"}});
    benchmark::Shutdown();
    return 0;
}
