/*
 * The fixed transfer kernels: whole 16x16 (and 4x4) blocks between linear rows and U-interleaved order, and the
 * rotation and channel kernels over 32-bit pixels. Plain loops with fixed trip counts over bytes and words; every
 * load and store goes through memcpy, so any alignment is defined and the compiler may vectorise freely.
 */
#include "cobjp_pixel.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

/* Bit 2k of the element number is bit k of (x XOR y), bit 2k + 1 is bit k of y. */
constexpr std::array<std::array<uint8_t, 16>, 16> make_u_interleave_index()
{
    std::array<std::array<uint8_t, 16>, 16> table{};
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            uint32_t n = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                n |= (((x ^ y) >> k) & 1u) << (2 * k);
                n |= ((y >> k) & 1u) << (2 * k + 1);
            }
            table[y][x] = static_cast<uint8_t>(n);
        }
    }
    return table;
}

constexpr auto kIndex = make_u_interleave_index();
static_assert(kIndex[0][1] == 1 && kIndex[0][2] == 4 && kIndex[0][15] == 85, "first row of the index table");
static_assert(kIndex[1][0] == 3 && kIndex[2][0] == 12 && kIndex[15][0] == 255, "first column of the index table");

/* The 2x2 quad of clumps at (2i, 2j) is four consecutive elements: (0,0), (1,0), (1,1), (0,1); the quads follow
 * the same order as single clumps one level up, so a kernel moves quads: two clumps from each of two rows. */
/* For clumps of 1, 2 and 4 bytes a pair of clumps fits one integer: the quad is the first row's pair as it stands
 * and the second row's pair with its two clumps exchanged, a rotation by one clump. */
template <size_t N>
struct clump_pair;
template <> struct clump_pair<1> { using type = uint16_t; };
template <> struct clump_pair<2> { using type = uint32_t; };
template <> struct clump_pair<4> { using type = uint64_t; };

template <size_t N>
inline typename clump_pair<N>::type load_pair(const uint8_t *p)
{
    typename clump_pair<N>::type v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <size_t N>
inline typename clump_pair<N>::type swap_pair(typename clump_pair<N>::type v)
{
    return static_cast<typename clump_pair<N>::type>(v >> (8 * N) | v << (8 * N));
}

template <size_t N>
inline void store_quad(uint8_t *quad, const uint8_t *row0, const uint8_t *row1)
{
    if constexpr (N == 1 || N == 2 || N == 4) {
        const auto first = load_pair<N>(row0), second = swap_pair<N>(load_pair<N>(row1));
        std::memcpy(quad, &first, 2 * N);
        std::memcpy(quad + 2 * N, &second, 2 * N);
    } else {
        std::memcpy(quad, row0, 2 * N);         /* (0,0), (1,0) */
        std::memcpy(quad + 2 * N, row1 + N, N); /* (1,1) */
        std::memcpy(quad + 3 * N, row1, N);     /* (0,1) */
    }
}

template <size_t N>
inline void load_quad(const uint8_t *quad, uint8_t *row0, uint8_t *row1)
{
    if constexpr (N == 1 || N == 2 || N == 4) {
        const auto first = load_pair<N>(quad), second = swap_pair<N>(load_pair<N>(quad + 2 * N));
        std::memcpy(row0, &first, 2 * N);
        std::memcpy(row1, &second, 2 * N);
    } else {
        std::memcpy(row0, quad, 2 * N);
        std::memcpy(row1 + N, quad + 2 * N, N);
        std::memcpy(row1, quad + 3 * N, N);
    }
}

/* 8- and 16-bit clumps: a pair of rows is moved 16 bytes at a time with the compiler's generic vectors, whose
 * lanes hold two clumps each. The second row's lanes swap their clumps, and interleaving the lanes of the two rows
 * then gives whole quads in order, which go to their places as constant offsets. */
typedef uint16_t pair8x8 __attribute__((vector_size(16)));
typedef uint32_t pair16x4 __attribute__((vector_size(16)));

inline pair8x8 swap_pairs(pair8x8 v)
{
    return static_cast<pair8x8>(v >> 8 | v << 8);
}

inline pair16x4 swap_pairs(pair16x4 v)
{
    return static_cast<pair16x4>(v >> 16 | v << 16);
}

inline pair8x8 quads_low(pair8x8 a, pair8x8 b)
{
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
}

inline pair8x8 quads_high(pair8x8 a, pair8x8 b)
{
    return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}

inline pair16x4 quads_low(pair16x4 a, pair16x4 b)
{
    return __builtin_shufflevector(a, b, 0, 4, 1, 5);
}

inline pair16x4 quads_high(pair16x4 a, pair16x4 b)
{
    return __builtin_shufflevector(a, b, 2, 6, 3, 7);
}

/* The inverse: the first and the second row's lanes (still swapped) from two vectors of quads. */
inline void rows_of_quads(pair8x8 low, pair8x8 high, pair8x8 &first, pair8x8 &second)
{
    first = __builtin_shufflevector(low, high, 0, 2, 4, 6, 8, 10, 12, 14);
    second = __builtin_shufflevector(low, high, 1, 3, 5, 7, 9, 11, 13, 15);
}

inline void rows_of_quads(pair16x4 low, pair16x4 high, pair16x4 &first, pair16x4 &second)
{
    first = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    second = __builtin_shufflevector(low, high, 1, 3, 5, 7);
}

template <size_t N>
struct pair_vector;
template <> struct pair_vector<1> { using type = pair8x8; };
template <> struct pair_vector<2> { using type = pair16x4; };

/* Row pair qy, 16 bytes at byte offset 16 v of the rows: quads qx = v Q .. v Q + Q - 1, Q = 8 / N. */
template <size_t N, size_t... Q>
inline void store_quads(uint8_t *out, uint32_t qy, uint32_t v, const uint8_t (&quads)[32], std::index_sequence<Q...>)
{
    constexpr uint32_t per_vector = 8 / N;
    (std::memcpy(out + kIndex[2 * qy][2 * (v * per_vector + Q)] * N, quads + Q * 4 * N, 4 * N), ...);
}

template <size_t N, size_t... Q>
inline void load_quads(const uint8_t *in, uint32_t qy, uint32_t v, uint8_t (&quads)[32], std::index_sequence<Q...>)
{
    constexpr uint32_t per_vector = 8 / N;
    (std::memcpy(quads + Q * 4 * N, in + kIndex[2 * qy][2 * (v * per_vector + Q)] * N, 4 * N), ...);
}

/* Quad row QY of a block (its rows 2 QY and 2 QY + 1), unrolled so that every element offset is a constant; row
 * points at the first of the two linear rows. 8- and 16-bit clumps go 16 bytes of each row at a time. */
template <size_t N, uint32_t Side, uint32_t QY, size_t... Q>
inline void linear_to_block_quad_row(uint8_t *block, const uint8_t *row, ptrdiff_t stride, std::index_sequence<Q...>)
{
    if constexpr ((N == 1 || N == 2) && Side == 16) {
        using vector = typename pair_vector<N>::type;
        for (uint32_t v = 0; v < N; ++v) {
            vector first, second;
            std::memcpy(&first, row + 16 * v, 16);
            std::memcpy(&second, row + stride + 16 * v, 16);
            second = swap_pairs(second);
            const vector low = quads_low(first, second), high = quads_high(first, second);
            uint8_t quads[32];
            std::memcpy(quads, &low, 16);
            std::memcpy(quads + 16, &high, 16);
            store_quads<N>(block, QY, v, quads, std::make_index_sequence<8 / N>());
        }
    } else {
        (store_quad<N>(block + kIndex[2 * QY][2 * Q] * N, row + 2 * Q * N, row + stride + 2 * Q * N), ...);
    }
}

template <size_t N, uint32_t Side, uint32_t QY, size_t... Q>
inline void block_to_linear_quad_row(uint8_t *row, ptrdiff_t stride, const uint8_t *block, std::index_sequence<Q...>)
{
    if constexpr ((N == 1 || N == 2) && Side == 16) {
        using vector = typename pair_vector<N>::type;
        for (uint32_t v = 0; v < N; ++v) {
            uint8_t quads[32];
            load_quads<N>(block, QY, v, quads, std::make_index_sequence<8 / N>());
            vector low, high, first, second;
            std::memcpy(&low, quads, 16);
            std::memcpy(&high, quads + 16, 16);
            rows_of_quads(low, high, first, second);
            second = swap_pairs(second);
            std::memcpy(row + 16 * v, &first, 16);
            std::memcpy(row + stride + 16 * v, &second, 16);
        }
    } else {
        (load_quad<N>(block + kIndex[2 * QY][2 * Q] * N, row + 2 * Q * N, row + stride + 2 * Q * N), ...);
    }
}

/* A run of count blocks side by side: stored one after another on the U-interleaved side, Side clumps apart on
 * the linear side. The run is crossed once per quad row, so the linear side is read or written two rows at a
 * time in runs of count x Side clumps rather than Side rows at a time in short pieces: with pitches that are
 * powers of two, the short pieces of many rows fall into the same cache sets. One block is a run of one. */
template <size_t N, uint32_t Side, size_t... QY>
inline void linear_to_block_run(uint8_t *blocks, const uint8_t *linear, ptrdiff_t stride, size_t count,
                                std::index_sequence<QY...>)
{
    constexpr size_t block_bytes = N * Side * Side, block_width = N * Side;
    (
        [&] {
            const uint8_t *row = linear + static_cast<ptrdiff_t>(2 * QY) * stride;
            for (size_t b = 0; b < count; ++b)
                linear_to_block_quad_row<N, Side, QY>(blocks + b * block_bytes, row + b * block_width, stride,
                                                      std::make_index_sequence<Side / 2>());
        }(),
        ...);
}

template <size_t N, uint32_t Side, size_t... QY>
inline void block_to_linear_run(uint8_t *linear, ptrdiff_t stride, const uint8_t *blocks, size_t count,
                                std::index_sequence<QY...>)
{
    constexpr size_t block_bytes = N * Side * Side, block_width = N * Side;
    (
        [&] {
            uint8_t *row = linear + static_cast<ptrdiff_t>(2 * QY) * stride;
            for (size_t b = 0; b < count; ++b)
                block_to_linear_quad_row<N, Side, QY>(row + b * block_width, stride, blocks + b * block_bytes,
                                                      std::make_index_sequence<Side / 2>());
        }(),
        ...);
}

/* Blocks of 4 KiB (128-bit clumps) are crossed as one run, as above; smaller ones, whose rows
 * are short pieces in any order, one block after the other. */
template <size_t N, uint32_t Side>
constexpr bool kCrossWholeRun = N * Side * Side >= 4096;

template <size_t N, uint32_t Side>
inline void linear_to_block_blocks(void *blocks, void *linear, ptrdiff_t stride, size_t count)
{
    uint8_t *out = static_cast<uint8_t *>(blocks);
    const uint8_t *in = static_cast<const uint8_t *>(linear);
    if constexpr (kCrossWholeRun<N, Side>) {
        linear_to_block_run<N, Side>(out, in, stride, count, std::make_index_sequence<Side / 2>());
    } else {
        for (size_t b = 0; b < count; ++b)
            linear_to_block_run<N, Side>(out + b * N * Side * Side, in + b * N * Side, stride, 1,
                                         std::make_index_sequence<Side / 2>());
    }
}

template <size_t N, uint32_t Side>
inline void block_to_linear_blocks(void *blocks, void *linear, ptrdiff_t stride, size_t count)
{
    const uint8_t *in = static_cast<const uint8_t *>(blocks);
    uint8_t *out = static_cast<uint8_t *>(linear);
    if constexpr (kCrossWholeRun<N, Side>) {
        block_to_linear_run<N, Side>(out, stride, in, count, std::make_index_sequence<Side / 2>());
    } else {
        for (size_t b = 0; b < count; ++b)
            block_to_linear_run<N, Side>(out + b * N * Side, stride, in + b * N * Side * Side, 1,
                                         std::make_index_sequence<Side / 2>());
    }
}

template <size_t N, uint32_t Side>
inline void linear_to_block(void *block, const void *linear, ptrdiff_t stride)
{
    linear_to_block_blocks<N, Side>(block, const_cast<void *>(linear), stride, 1);
}

template <size_t N, uint32_t Side>
inline void block_to_linear(void *linear, ptrdiff_t stride, const void *block)
{
    block_to_linear_blocks<N, Side>(const_cast<void *>(block), linear, stride, 1);
}

/* Pixel conversions of the channel kernels: four destination bytes from a source pixel. The four-byte forms apply
 * to one pixel in a word and to four in a vector alike. */
typedef uint32_t pixel4 __attribute__((vector_size(16)));
typedef uint8_t bytes16 __attribute__((vector_size(16)));

struct plain_32b {
    static constexpr size_t source_bytes = 4;
    template <typename T>
    static T apply(T v)
    {
        return v;
    }
};

struct swap_red_blue {
    static constexpr size_t source_bytes = 4;
    template <typename T>
    static T apply(T v)
    {
        return (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
    }
};

struct set_alpha {
    static constexpr size_t source_bytes = 4;
    template <typename T>
    static T apply(T v)
    {
        return v | 0xff000000u;
    }
};

struct expand_rgb {
    static constexpr size_t source_bytes = 3;
    static uint32_t convert(const uint8_t *s)
    {
        return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16 |
               0xff000000u;
    }
    /* Four pixels from three whole words. */
    static void convert4(uint32_t out[4], const uint8_t *s)
    {
        uint32_t w[3];
        std::memcpy(w, s, 12);
        out[0] = (w[0] & 0xffffffu) | 0xff000000u;
        out[1] = w[0] >> 24 | (w[1] & 0xffffu) << 8 | 0xff000000u;
        out[2] = w[1] >> 16 | (w[2] & 0xffu) << 16 | 0xff000000u;
        out[3] = w[2] >> 8 | 0xff000000u;
    }
};

template <typename Conv>
inline uint32_t convert_one(const uint8_t *s)
{
    if constexpr (Conv::source_bytes == 3) {
        return Conv::convert(s);
    } else {
        uint32_t v;
        std::memcpy(&v, s, 4);
        return Conv::apply(v);
    }
}

template <typename Conv>
inline void convert4(uint32_t out[4], const uint8_t *s)
{
    if constexpr (Conv::source_bytes == 3) {
        Conv::convert4(out, s);
    } else {
        for (size_t j = 0; j < 4; ++j)
            out[j] = convert_one<Conv>(s + j * Conv::source_bytes);
    }
}

inline void store32(uint8_t *d, uint32_t v)
{
    std::memcpy(d, &v, 4);
}

/* Step is +4 (forward) or -4 (180 degrees: one pixel to the left per source pixel). Four-byte sources are one
 * plain loop of word operations, which the compiler vectorises; three-byte sources go eight pixels at a time,
 * with byte shuffles going forward and six words backward. */
template <typename Conv, ptrdiff_t Step>
inline void convert_row_by_8(void *dst, const void *src, size_t count)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    if constexpr (Conv::source_bytes == 4) {
        for (size_t i = 0; i < count; ++i)
            store32(d + Step * static_cast<ptrdiff_t>(i), convert_one<Conv>(s + 4 * i));
    } else if (Step > 0) {
        /* Eight pixels are 24 bytes, read as the vectors at bytes 0 and 8 (pixels 0-3 in the first's bytes 0-11,
         * pixels 4-7 in the second's bytes 4-15), so nothing past the pixels is read. Each byte shuffle spreads
         * four pixels over four words; the fourth byte of each word is then alpha. */
        for (size_t i = 0; i + 8 <= count; i += 8) {
            bytes16 low, high;
            std::memcpy(&low, s + 3 * i, 16);
            std::memcpy(&high, s + 3 * i + 8, 16);
            const bytes16 first =
                __builtin_shufflevector(low, low, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
            const bytes16 second =
                __builtin_shufflevector(high, high, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
            pixel4 a, b;
            std::memcpy(&a, &first, 16);
            std::memcpy(&b, &second, 16);
            a |= 0xff000000u;
            b |= 0xff000000u;
            std::memcpy(d + 4 * i, &a, 16);
            std::memcpy(d + 4 * i + 16, &b, 16);
        }
    } else {
        for (size_t i = 0; i + 8 <= count; i += 8) {
            uint32_t pixels[8];
            convert4<Conv>(pixels, s + i * Conv::source_bytes);
            convert4<Conv>(pixels + 4, s + (i + 4) * Conv::source_bytes);
            for (size_t j = 0; j < 8; ++j)
                store32(d + Step * static_cast<ptrdiff_t>(i + j), pixels[j]);
        }
    }
}

template <typename Conv, ptrdiff_t Step>
inline void convert_row(void *dst, const void *src, size_t count)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    for (size_t i = 0; i < count; ++i)
        store32(d + Step * static_cast<ptrdiff_t>(i), convert_one<Conv>(s + i * Conv::source_bytes));
}

/* Source pixel (column c, row r) goes to dst + c * ColumnSign * dst_stride + r * RowStep. 90 degrees: down one
 * row per source column, one pixel left per source row; 270 degrees: up and right. */
template <typename Conv, int ColumnSign, ptrdiff_t RowStep>
inline void rotate_piece(void *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride, uint32_t width,
                         uint32_t height)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t *row = s + static_cast<ptrdiff_t>(r) * src_stride;
        uint8_t *column = d + static_cast<ptrdiff_t>(r) * RowStep;
        for (uint32_t c = 0; c < width; ++c)
            store32(column + ColumnSign * static_cast<ptrdiff_t>(c) * dst_stride,
                    convert_one<Conv>(row + c * Conv::source_bytes));
    }
}

/* Four converted pixels of one source row. */
template <typename Conv>
inline pixel4 load_four(const uint8_t *s)
{
    pixel4 v;
    if constexpr (Conv::source_bytes == 3) {
        uint32_t out[4];
        Conv::convert4(out, s);
        std::memcpy(&v, out, 16);
    } else {
        std::memcpy(&v, s, 16);
        v = Conv::apply(v);
    }
    return v;
}

/* Rows a, b, c, d of a 4x4 square become its columns. */
inline void transpose4(pixel4 &a, pixel4 &b, pixel4 &c, pixel4 &d)
{
    const pixel4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const pixel4 t2 = __builtin_shufflevector(a, b, 2, 6, 3, 7), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    c = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

/* A whole tile as four 4x4 squares, each read as four vectors of source row, turned in registers and stored as
 * four 16-byte runs of destination rows; the squares go along the destination's rows, left to right. At 90
 * degrees the source rows enter the turn bottom first, so that each destination run reads left to right. */
template <typename Conv, int ColumnSign, ptrdiff_t RowStep>
inline void rotate_tile(void *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    for (uint32_t j = 0; j < 8; j += 4) {
        for (uint32_t half = 0; half < 2; ++half) {
            const uint32_t i = RowStep < 0 ? 4 - 4 * half : 4 * half;
            const uint8_t *in = s + static_cast<ptrdiff_t>(i) * src_stride + j * Conv::source_bytes;
            pixel4 v[4];
            for (uint32_t k = 0; k < 4; ++k)
                v[RowStep < 0 ? 3 - k : k] = load_four<Conv>(in + static_cast<ptrdiff_t>(k) * src_stride);
            transpose4(v[0], v[1], v[2], v[3]);
            /* The run of destination row j + m starts at source row i + 3 (90 degrees) or i (270 degrees). */
            uint8_t *out = d + ColumnSign * static_cast<ptrdiff_t>(j) * dst_stride +
                           RowStep * static_cast<ptrdiff_t>(RowStep < 0 ? i + 3 : i);
            for (uint32_t m = 0; m < 4; ++m)
                std::memcpy(out + ColumnSign * static_cast<ptrdiff_t>(m) * dst_stride, &v[m], 16);
        }
    }
}

} // namespace

extern "C" {

const uint8_t cobjp_u_interleave_index[16][16] = {
#define ROW(y)                                                                                                     \
    {kIndex[y][0], kIndex[y][1], kIndex[y][2],  kIndex[y][3],  kIndex[y][4],  kIndex[y][5],  kIndex[y][6],         \
     kIndex[y][7], kIndex[y][8], kIndex[y][9],  kIndex[y][10], kIndex[y][11], kIndex[y][12], kIndex[y][13],        \
     kIndex[y][14], kIndex[y][15]}
    ROW(0), ROW(1), ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),
    ROW(8), ROW(9), ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15),
#undef ROW
};

#define COBJP_BLOCK_KERNELS(bits, bytes)                                                                           \
    void cobjp_vexa_linear_to_block_##bits##b_16x16(void *block, const void *linear, ptrdiff_t stride)             \
    {                                                                                                              \
        linear_to_block<bytes, 16>(block, linear, stride);                                                         \
    }                                                                                                              \
    void cobjp_vexa_block_to_linear_##bits##b_16x16(void *linear, ptrdiff_t stride, const void *block)             \
    {                                                                                                              \
        block_to_linear<bytes, 16>(linear, stride, block);                                                         \
    }
COBJP_BLOCK_KERNELS(8, 1)
COBJP_BLOCK_KERNELS(16, 2)
COBJP_BLOCK_KERNELS(24, 3)
COBJP_BLOCK_KERNELS(32, 4)
COBJP_BLOCK_KERNELS(48, 6)
COBJP_BLOCK_KERNELS(64, 8)
COBJP_BLOCK_KERNELS(96, 12)
COBJP_BLOCK_KERNELS(128, 16)
#undef COBJP_BLOCK_KERNELS

void cobjp_vexa_linear_to_block_64b_4x4(void *block, const void *linear, ptrdiff_t stride)
{
    linear_to_block<8, 4>(block, linear, stride);
}

void cobjp_vexa_linear_to_block_128b_4x4(void *block, const void *linear, ptrdiff_t stride)
{
    linear_to_block<16, 4>(block, linear, stride);
}

const cobjp_vexa_block_kernel cobjp_vexa_linear_to_block_kernels[2 * COBJP_VEXA_SIZE_CLASSES] = {
    cobjp_vexa_linear_to_block_8b_16x16,  cobjp_vexa_linear_to_block_16b_16x16, cobjp_vexa_linear_to_block_24b_16x16,
    cobjp_vexa_linear_to_block_32b_16x16, cobjp_vexa_linear_to_block_48b_16x16, cobjp_vexa_linear_to_block_64b_16x16,
    cobjp_vexa_linear_to_block_96b_16x16, cobjp_vexa_linear_to_block_128b_16x16,
    nullptr, nullptr, nullptr, nullptr, nullptr, cobjp_vexa_linear_to_block_64b_4x4, nullptr,
    cobjp_vexa_linear_to_block_128b_4x4,
};

const cobjp_vexa_unblock_kernel cobjp_vexa_block_to_linear_kernels[COBJP_VEXA_SIZE_CLASSES] = {
    cobjp_vexa_block_to_linear_8b_16x16,  cobjp_vexa_block_to_linear_16b_16x16, cobjp_vexa_block_to_linear_24b_16x16,
    cobjp_vexa_block_to_linear_32b_16x16, cobjp_vexa_block_to_linear_48b_16x16, cobjp_vexa_block_to_linear_64b_16x16,
    cobjp_vexa_block_to_linear_96b_16x16, cobjp_vexa_block_to_linear_128b_16x16,
};

const cobjp_vexa_block_run cobjp_vexa_linear_to_block_runs[2 * COBJP_VEXA_SIZE_CLASSES] = {
    linear_to_block_blocks<1, 16>, linear_to_block_blocks<2, 16>, linear_to_block_blocks<3, 16>,
    linear_to_block_blocks<4, 16>, linear_to_block_blocks<6, 16>, linear_to_block_blocks<8, 16>,
    linear_to_block_blocks<12, 16>, linear_to_block_blocks<16, 16>,
    nullptr, nullptr, nullptr, nullptr, nullptr, linear_to_block_blocks<8, 4>, nullptr,
    linear_to_block_blocks<16, 4>,
};
const cobjp_vexa_block_run cobjp_vexa_block_to_linear_runs[COBJP_VEXA_SIZE_CLASSES] = {
    block_to_linear_blocks<1, 16>, block_to_linear_blocks<2, 16>, block_to_linear_blocks<3, 16>,
    block_to_linear_blocks<4, 16>, block_to_linear_blocks<6, 16>, block_to_linear_blocks<8, 16>,
    block_to_linear_blocks<12, 16>, block_to_linear_blocks<16, 16>,
};

#define COBJP_ROW_KERNELS(name, conv, step)                                                                        \
    void name(void *dst, const void *src, size_t count)                                                            \
    {                                                                                                              \
        convert_row_by_8<conv, step>(dst, src, count);                                                             \
    }                                                                                                              \
    void name##_edge(void *dst, const void *src, size_t count)                                                     \
    {                                                                                                              \
        convert_row<conv, step>(dst, src, count);                                                                  \
    }
COBJP_ROW_KERNELS(cobjp_vexa_b8g8r8a8_to_and_from_r8g8b8a8, swap_red_blue, 4)
COBJP_ROW_KERNELS(cobjp_vexa_r8g8b8x8_to_r8g8b8a8, set_alpha, 4)
COBJP_ROW_KERNELS(cobjp_vexa_r8g8b8_to_r8g8b8a8, expand_rgb, 4)
COBJP_ROW_KERNELS(cobjp_vexa_rotate180_linear_32b, plain_32b, -4)
COBJP_ROW_KERNELS(cobjp_vexa_rotate180_linear_b8g8r8a8_to_and_from_r8g8b8a8, swap_red_blue, -4)
COBJP_ROW_KERNELS(cobjp_vexa_rotate180_linear_r8g8b8_to_r8g8b8a8, expand_rgb, -4)
#undef COBJP_ROW_KERNELS

#define COBJP_TILE_KERNELS(prefix, conv, sign, row_step)                                                           \
    void prefix##_8x8(void *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride)                      \
    {                                                                                                              \
        rotate_tile<conv, sign, row_step>(dst, dst_stride, src, src_stride);                                       \
    }                                                                                                              \
    void prefix##_edge(void *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride, uint32_t width,     \
                       uint32_t height)                                                                            \
    {                                                                                                              \
        rotate_piece<conv, sign, row_step>(dst, dst_stride, src, src_stride, width, height);                       \
    }
COBJP_TILE_KERNELS(cobjp_vexa_rotate90_linear_32b, plain_32b, 1, -4)
COBJP_TILE_KERNELS(cobjp_vexa_rotate90_linear_b8g8r8a8_to_and_from_r8g8b8a8, swap_red_blue, 1, -4)
COBJP_TILE_KERNELS(cobjp_vexa_rotate90_linear_r8g8b8_to_r8g8b8a8, expand_rgb, 1, -4)
COBJP_TILE_KERNELS(cobjp_vexa_rotate270_linear_32b, plain_32b, -1, 4)
COBJP_TILE_KERNELS(cobjp_vexa_rotate270_linear_b8g8r8a8_to_and_from_r8g8b8a8, swap_red_blue, -1, 4)
COBJP_TILE_KERNELS(cobjp_vexa_rotate270_linear_r8g8b8_to_r8g8b8a8, expand_rgb, -1, 4)
#undef COBJP_TILE_KERNELS

#define ROW_PAIR(name) {name, name##_edge, nullptr, nullptr}
#define TILE_PAIR(prefix) {nullptr, nullptr, prefix##_8x8, prefix##_edge}
#define NO_PAIR {nullptr, nullptr, nullptr, nullptr}
const cobjp_vexa_kernel_pair cobjp_vexa_kernel_table[COBJP_VEXA_ROTATIONS * COBJP_VEXA_VARIANTS] = {
    /* none */
    NO_PAIR,
    ROW_PAIR(cobjp_vexa_b8g8r8a8_to_and_from_r8g8b8a8),
    ROW_PAIR(cobjp_vexa_r8g8b8x8_to_r8g8b8a8),
    ROW_PAIR(cobjp_vexa_r8g8b8_to_r8g8b8a8),
    /* 90 degrees */
    TILE_PAIR(cobjp_vexa_rotate90_linear_32b),
    TILE_PAIR(cobjp_vexa_rotate90_linear_b8g8r8a8_to_and_from_r8g8b8a8),
    NO_PAIR,
    TILE_PAIR(cobjp_vexa_rotate90_linear_r8g8b8_to_r8g8b8a8),
    /* 180 degrees */
    ROW_PAIR(cobjp_vexa_rotate180_linear_32b),
    ROW_PAIR(cobjp_vexa_rotate180_linear_b8g8r8a8_to_and_from_r8g8b8a8),
    NO_PAIR,
    ROW_PAIR(cobjp_vexa_rotate180_linear_r8g8b8_to_r8g8b8a8),
    /* 270 degrees */
    TILE_PAIR(cobjp_vexa_rotate270_linear_32b),
    TILE_PAIR(cobjp_vexa_rotate270_linear_b8g8r8a8_to_and_from_r8g8b8a8),
    NO_PAIR,
    TILE_PAIR(cobjp_vexa_rotate270_linear_r8g8b8_to_r8g8b8a8),
};
#undef ROW_PAIR
#undef TILE_PAIR
#undef NO_PAIR

} // extern "C"
