/*
 * Geometry helpers on cobj_dimensions and byte extents of surface regions.
 */
#include "cobjp_object.h"

namespace {

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

/* The bytes a stride spans over count - 1 steps, split by the stride's sign. */
void add_span(int32_t stride, uint32_t count, uint64_t *lowest, uint64_t *highest)
{
    // Without this check count - 1 would wrap to 2^32 - 1 steps.
    if (count == 0)
        return;
    // Widened before negating, so that INT32_MIN gives 2^31 instead of overflowing. The product
    // below then stays under 2^63.
    uint64_t magnitude = stride < 0 ? 0 - (uint64_t)(int64_t)stride : (uint64_t)stride;
    uint64_t span = magnitude * (count - 1);
    if (stride < 0)
        *lowest = saturating_add(*lowest, span);
    else
        *highest = saturating_add(*highest, span);
}

} // namespace

extern "C" {

// The product is taken modulo 2^32, so very large extents wrap.
uint32_t cobj_dimensions_get_volume(const cobj_dimensions *dimensions)
{
    return dimensions->width * dimensions->height * dimensions->depth;
}

uint32_t cobj_dimensions_count_mipmaps(const cobj_dimensions *dimensions)
{
    // The OR has the same top bit as the largest extent, which decides the level count: 640 x 480
    // x 1 has top bit 9, giving 10 levels. Zero is handled apart because __builtin_clz is
    // undefined for it.
    uint32_t all = dimensions->width | dimensions->height | dimensions->depth;
    return all == 0 ? 0 : 32 - (uint32_t)__builtin_clz(all);
}

bool cobj_dimensions_divide(const cobj_dimensions *dimensions, const cobj_dimensions *divisor,
                            cobj_dimensions *quotient, cobj_dimensions *remainder)
{
    // Indexing from width needs width, height and depth to be adjacent and in this order.
    const uint32_t *a = &dimensions->width;
    const uint32_t *b = &divisor->width;
    uint32_t q[3], r[3];
    for (int axis = 0; axis < 3; ++axis) {
        // A zero divisor gives quotient 0 and leaves the whole dividend as remainder. Dividing 10
        // x 8 x 1 by 4 x 4 x 1 gives 2 x 2 x 1, remainder 2 x 0 x 0, and so false.
        q[axis] = b[axis] ? a[axis] / b[axis] : 0;
        r[axis] = b[axis] ? a[axis] % b[axis] : a[axis];
    }
    *quotient = {q[0], q[1], q[2]};
    if (remainder)
        *remainder = {r[0], r[1], r[2]};
    return (r[0] | r[1] | r[2]) == 0;
}

void cobj_dimensions_divide_rounding_up(const cobj_dimensions *dimensions, const cobj_dimensions *divisor,
                                        cobj_dimensions *quotient)
{
    *quotient = {cobjp_divide_rounding_up(dimensions->width, divisor->width),
                 cobjp_divide_rounding_up(dimensions->height, divisor->height),
                 cobjp_divide_rounding_up(dimensions->depth, divisor->depth)};
}

void cobj_dimensions_add(const cobj_dimensions *a, const cobj_dimensions *b, cobj_dimensions *sum)
{
    *sum = {a->width + b->width, a->height + b->height, a->depth + b->depth};
}

// Each axis wraps if b is larger than a there.
void cobj_dimensions_subtract(const cobj_dimensions *a, const cobj_dimensions *b, cobj_dimensions *difference)
{
    *difference = {a->width - b->width, a->height - b->height, a->depth - b->depth};
}

bool cobj_dimensions_are_equal(const cobj_dimensions *a, const cobj_dimensions *b)
{
    return a->width == b->width && a->height == b->height && a->depth == b->depth;
}

uint32_t cobjp_divide_rounding_up(uint32_t a, uint32_t b)
{
    /* Written without a + b - 1, which wraps for dividends near 2^32. */
    return b == 0 ? 0 : a / b + (a % b != 0);
}

uint32_t cobjp_modulo_log2(uint32_t a, uint32_t log2)
{
    // Shifting a 32-bit value by 32 or more is undefined, and every a is below 2^32 anyway. For
    // example, 13 with log2 3 gives 13 & 7 = 5.
    return log2 >= 32 ? a : a & ((1u << log2) - 1);
}

uint32_t cobjp_min_max_memory_offset_of_surface_subregion(int32_t row_stride, int32_t slice_stride,
                                                          uint32_t bits_per_block, uint32_t blocks_x,
                                                          uint32_t blocks_y, uint32_t blocks_z, uint64_t *lowest,
                                                          uint64_t *highest)
{
    *lowest = 0;
    *highest = ((uint64_t)blocks_x * bits_per_block + 7) / 8;
    // Negative strides extend the region below its start, positive ones above it. Four rows of ten
    // 32-bit blocks with row stride -256 and one slice give lowest 3 x 256 = 768, as a distance
    // downwards, highest 40 and a returned pitch of 256.
    add_span(row_stride, blocks_y, lowest, highest);
    add_span(slice_stride, blocks_z, lowest, highest);
    return row_stride < 0 ? 0u - (uint32_t)row_stride : (uint32_t)row_stride;
}

} // extern "C"
