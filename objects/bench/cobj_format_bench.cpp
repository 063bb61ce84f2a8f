// Per-call cost of the format lookups that the image paths make (row of a format, support check,
// normalisation) at the first and the last table rows and over every row, next to the obvious
// peer: finding the row by a linear search over (encoding, code) keys.
#include "cobj_format.h"
#include "cobjp_format.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr uint32_t linear_ordering = GPU_TEXEL_ORDERING_LINEAR << COBJ_FORMAT_W0_ORDERING_SHIFT;

// A format word whose lookup lands on table row `row`.
cobj_surface_format format_of_row(uint32_t row)
{
    uint32_t encoding, code;
    if (row < COBJP_FORMAT_ROW_LEGACY_YUV) {
        encoding = 2, code = row - COBJP_FORMAT_ROW_CURRENT;
    } else if (row < COBJP_FORMAT_ROW_LEGACY_LOW) {
        encoding = 1, code = 32 + row - COBJP_FORMAT_ROW_LEGACY_YUV;
    } else if (row < COBJP_FORMAT_ROW_LEGACY_HIGH) {
        encoding = 0, code = row - COBJP_FORMAT_ROW_LEGACY_LOW;
    } else {
        encoding = 0, code = 224 + row - COBJP_FORMAT_ROW_LEGACY_HIGH;
    }
    const uint32_t swizzle = 0 | 1 << 3 | 2 << 6 | 3 << 9;
    return {{(encoding == 2 ? 0 : swizzle) | code << 12 | linear_ordering, encoding << 8}};
}

std::vector<cobj_surface_format> every_row_format()
{
    std::vector<cobj_surface_format> formats;
    for (uint32_t row = COBJP_FORMAT_ROW_CURRENT; row < COBJP_FORMAT_TABLE_ROWS; ++row)
        formats.push_back(format_of_row(row));
    return formats;
}

// The peer: rows keyed by (encoding, code), found by scanning.
struct keyed_row {
    uint32_t key;
    const cobjp_format_desc *row;
};

std::vector<keyed_row> keyed_rows()
{
    std::vector<keyed_row> keys;
    for (uint32_t row = COBJP_FORMAT_ROW_CURRENT; row < COBJP_FORMAT_TABLE_ROWS; ++row) {
        const cobj_surface_format f = format_of_row(row);
        keys.push_back({cobjp_format_encoding(&f) << 8 | cobjp_format_code(&f), &cobjp_format_table.row[row]});
    }
    return keys;
}

__attribute__((noinline)) const cobjp_format_desc *scan_for_row(const std::vector<keyed_row> &keys,
                                                               const cobj_surface_format *f)
{
    const uint32_t key = cobjp_format_encoding(f) << 8 | cobjp_format_code(f);
    for (const keyed_row &k : keys)
        if (k.key == key)
            return k.row;
    return &cobjp_format_table.row[COBJP_FORMAT_ROW_INVALID];
}

// First and last rows of the current encoding and of the legacy rows: the cost depends on the
// work the encoding asks for (a legacy swizzle is matched to an order), not on the row's position.
void table_ends(benchmark::internal::Benchmark *b)
{
    b->Arg(COBJP_FORMAT_ROW_CURRENT)->Arg(COBJP_FORMAT_ROW_LEGACY_YUV - 1);
    b->Arg(COBJP_FORMAT_ROW_LEGACY_LOW)->Arg(COBJP_FORMAT_TABLE_ROWS - 1);
}

void BM_FormatInfo(benchmark::State &state)
{
    const cobj_surface_format f = format_of_row(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        const cobjp_format_desc *row = cobjp_format_get_row(&f);
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_FormatInfo)->Apply(table_ends);

void BM_FormatInfoLinearScanPeer(benchmark::State &state)
{
    const std::vector<keyed_row> keys = keyed_rows();
    const cobj_surface_format f = format_of_row(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        const cobjp_format_desc *row = scan_for_row(keys, &f);
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_FormatInfoLinearScanPeer)->Apply(table_ends);

void BM_IsSupported(benchmark::State &state)
{
    const cobj_surface_format f = format_of_row(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(cobj_surface_format_is_supported(&f));
}
BENCHMARK(BM_IsSupported)->Apply(table_ends);

void BM_Normalize(benchmark::State &state)
{
    const cobj_surface_format f = format_of_row(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        cobj_surface_format n = f;
        cobj_surface_format_normalize(&n);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_Normalize)->Apply(table_ends);

// Every row in turn; items per second counts lookups.
void BM_AllRowsFormatInfo(benchmark::State &state)
{
    const std::vector<cobj_surface_format> formats = every_row_format();
    for (auto _ : state)
        for (const cobj_surface_format &f : formats)
            benchmark::DoNotOptimize(cobjp_format_get_row(&f));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formats.size()));
}
BENCHMARK(BM_AllRowsFormatInfo);

void BM_AllRowsLinearScanPeer(benchmark::State &state)
{
    const std::vector<cobj_surface_format> formats = every_row_format();
    const std::vector<keyed_row> keys = keyed_rows();
    for (auto _ : state)
        for (const cobj_surface_format &f : formats)
            benchmark::DoNotOptimize(scan_for_row(keys, &f));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formats.size()));
}
BENCHMARK(BM_AllRowsLinearScanPeer);

void BM_AllRowsIsSupported(benchmark::State &state)
{
    const std::vector<cobj_surface_format> formats = every_row_format();
    for (auto _ : state)
        for (const cobj_surface_format &f : formats)
            benchmark::DoNotOptimize(cobj_surface_format_is_supported(&f));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formats.size()));
}
BENCHMARK(BM_AllRowsIsSupported);

void BM_AllRowsNormalize(benchmark::State &state)
{
    const std::vector<cobj_surface_format> formats = every_row_format();
    for (auto _ : state)
        for (const cobj_surface_format &f : formats) {
            cobj_surface_format n = f;
            cobj_surface_format_normalize(&n);
            benchmark::DoNotOptimize(n);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formats.size()));
}
BENCHMARK(BM_AllRowsNormalize);

} // namespace

BENCHMARK_MAIN();
