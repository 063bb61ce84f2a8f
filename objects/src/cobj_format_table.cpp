// The format-information table and the other constant data of the surface formats.
//
// The rows of the current encoding that have their own values are listed below as data, in code
// order. The rows of the codes 96-223, the encoding-1 YUV rows and the legacy rows follow rules
// over those rows; a constant expression applies the rules, so the whole table is built by the
// compiler and lives in read-only data in the order that the row indices address.
#include "cobjp_format.h"

#include <array>

namespace {

// Short names keep the table rows narrow. The uint8_t base lets them initialise the type fields
// directly, and a component type that did not fit in a byte would fail to compile.
enum : uint8_t {
    SN = COBJP_COMPONENT_SNORM,
    UI = COBJP_COMPONENT_UINT,
    UN = COBJP_COMPONENT_UNORM,
    SI = COBJP_COMPONENT_SINT,
    FX = COBJP_COMPONENT_FIXED16_16,
    FL = COBJP_COMPONENT_FLOAT,
    SE = COBJP_COMPONENT_SHARED_EXPONENT,
    AU = COBJP_COMPONENT_AU_FRACTION,
    PU = COBJP_COMPONENT_PU_FRACTION,
    NO = COBJP_COMPONENT_NONE,
};

// One listed row: code, flags, planes, components, component bits (and fraction bits), type,
// read chunk, chunk, ZFBC 4x4 sub-block bits, clump of plane 0.
struct listed_row {
    // Index of the row within the current-encoding block. The order of the list does not matter to
    // the build, but if a code were listed twice the later row would win. Outside 96-223, a code
    // that is not listed keeps an invalid row.
    uint8_t code;
    // COBJP_FORMAT_* bits as raw hexadecimal, copied into the descriptor unchanged.
    uint16_t flags;
    uint8_t planes, components;
    // Bits per stored component, in storage order; 0 for a component that is absent or has no
    // plain width of its own.
    uint8_t bits[4];
    // One type for the whole row. Components that differ from it are corrected by
    // component_type_exceptions.
    uint8_t type;
    uint8_t read_chunk[2];
    uint8_t chunk[2];
    uint16_t zfbc_bits;
    uint8_t clump[2];
    // Bits of the whole clump, not of one pixel: code 1 has 4x4 pixels in 64 bits, which is 4 bits
    // per pixel. For a multi-plane format this covers plane 0 only; the further planes are in the
    // plane tables.
    uint16_t clump_bits;
    // Kept last so that the many rows without fraction bits can end in an empty initialiser.
    uint8_t fraction[4];
};

// The ZFBC figure of a multi-plane row counts all its planes. Code 38 has 8 bits per pixel in
// plane 0 and 16 bits per 2x2 pixels in plane 1, so 12 bits per pixel, and 16 pixels take 192
// bits.
constexpr listed_row listed_rows[] = {
    // code flags planes comps  bits              type read     chunk   zfbc clump   bits  fraction
    {1,   0x005, 1, 3, {8, 8, 8, 0},       UN, {4, 4},  {4, 4}, 0,   {4, 4}, 64,  {}},
    {2,   0x005, 1, 1, {11, 0, 0, 0},      UN, {8, 4},  {4, 4}, 0,   {4, 4}, 64,  {}},
    {3,   0x005, 1, 4, {8, 8, 8, 8},       UN, {4, 4},  {4, 4}, 0,   {4, 4}, 128, {}},
    {4,   0x005, 1, 2, {11, 11, 0, 0},     UN, {4, 4},  {4, 4}, 0,   {4, 4}, 128, {}},
    {5,   0x001, 1, 4, {4, 0, 0, 4},       UN, {32, 1}, {1, 1}, 0,   {1, 1}, 8,   {}},
    {6,   0x003, 1, 4, {4, 0, 0, 4},       UN, {32, 1}, {1, 1}, 0,   {1, 1}, 8,   {}},
    {7,   0x005, 1, 4, {5, 6, 5, 1},       UN, {4, 4},  {4, 4}, 0,   {4, 4}, 64,  {}},
    {8,   0x005, 1, 4, {5, 6, 5, 4},       UN, {4, 4},  {4, 4}, 0,   {4, 4}, 128, {}},
    {9,   0x005, 1, 4, {5, 6, 5, 8},       UN, {4, 4},  {4, 4}, 0,   {4, 4}, 128, {}},
    {10,  0x005, 1, 1, {8, 0, 0, 0},       UN, {8, 4},  {4, 4}, 0,   {4, 4}, 64,  {}},
    {11,  0x005, 1, 1, {8, 0, 0, 0},       SN, {8, 4},  {4, 4}, 0,   {4, 4}, 64,  {}},
    {12,  0x005, 1, 2, {8, 8, 0, 0},       UN, {4, 4},  {4, 4}, 0,   {4, 4}, 128, {}},
    {13,  0x005, 1, 2, {8, 8, 0, 0},       SN, {4, 4},  {4, 4}, 0,   {4, 4}, 128, {}},
    {14,  0x005, 1, 3, {16, 16, 16, 0},    FL, {4, 4},  {4, 4}, 0,   {4, 4}, 128, {}},
    {15,  0x005, 1, 3, {16, 16, 16, 0},    FL, {4, 4},  {4, 4}, 0,   {4, 4}, 128, {}},
    {16,  0x005, 1, 4, {8, 8, 8, 8},       UN, {4, 4},  {4, 4}, 0,   {4, 4}, 128, {}},
    {17,  0x005, 1, 1, {11, 0, 0, 0},      SN, {8, 4},  {4, 4}, 0,   {4, 4}, 64,  {}},
    {18,  0x005, 1, 2, {11, 11, 0, 0},     SN, {4, 4},  {4, 4}, 0,   {4, 4}, 128, {}},
    {19,  0x005, 1, 4, {8, 8, 8, 1},       UN, {4, 4},  {4, 4}, 0,   {4, 4}, 64,  {}},
    {20,  0x215, 1, 4, {16, 16, 16, 16},   UN, {4, 4},  {1, 1}, 0,   {1, 1}, 128, {}},
    {21,  0x415, 1, 4, {16, 16, 16, 16},   FL, {4, 4},  {1, 1}, 0,   {1, 1}, 128, {}},
    {22,  0x20d, 1, 4, {16, 16, 16, 16},   UN, {4, 4},  {1, 1}, 0,   {1, 1}, 128, {}},
    {23,  0x40d, 1, 4, {16, 16, 16, 16},   FL, {4, 4},  {1, 1}, 0,   {1, 1}, 128, {}},
    {24,  0x001, 1, 4, {8, 0, 0, 8},       UN, {16, 1}, {1, 1}, 0,   {1, 1}, 16,  {}},
    {25,  0x003, 1, 4, {8, 0, 0, 8},       UN, {16, 1}, {1, 1}, 0,   {1, 1}, 16,  {}},
    {26,  0x001, 1, 4, {0, 0, 0, 8},       NO, {16, 1}, {1, 1}, 0,   {1, 1}, 8,   {}},
    {28,  0x001, 1, 1, {0, 0, 0, 0},       NO, {32, 1}, {4, 1}, 0,   {4, 1}, 10,  {}},
    {29,  0x001, 1, 1, {0, 0, 0, 0},       NO, {32, 1}, {2, 1}, 0,   {2, 1}, 12,  {}},
    {30,  0x001, 1, 3, {8, 8, 8, 0},       UN, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {31,  0x001, 1, 3, {8, 8, 8, 0},       UN, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {32,  0x0a1, 1, 3, {8, 8, 8, 0},       NO, {16, 1}, {1, 1}, 0,   {1, 1}, 24,  {}},
    {33,  0x021, 1, 4, {8, 8, 8, 8},       NO, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {34,  0x021, 1, 3, {8, 8, 8, 0},       NO, {32, 1}, {2, 1}, 0,   {2, 1}, 32,  {}},
    {35,  0x021, 1, 3, {8, 8, 8, 0},       NO, {32, 1}, {2, 1}, 0,   {2, 1}, 32,  {}},
    {36,  0x121, 2, 3, {8, 8, 8, 0},       NO, {16, 4}, {2, 1}, 256, {1, 1}, 8,   {}},
    {37,  0x021, 3, 3, {8, 8, 8, 0},       NO, {32, 2}, {2, 1}, 0,   {1, 1}, 8,   {}},
    {38,  0x121, 2, 3, {8, 8, 8, 0},       NO, {16, 4}, {2, 2}, 192, {1, 1}, 8,   {}},
    {39,  0x021, 3, 3, {8, 8, 8, 0},       NO, {16, 4}, {2, 2}, 0,   {1, 1}, 8,   {}},
    {40,  0x021, 1, 4, {10, 10, 10, 2},    NO, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {41,  0x021, 1, 4, {10, 10, 10, 2},    NO, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {42,  0x021, 1, 4, {10, 10, 10, 1},    NO, {16, 2}, {2, 2}, 0,   {2, 2}, 64,  {}},
    {44,  0x021, 1, 3, {10, 10, 10, 0},    NO, {16, 1}, {2, 1}, 0,   {2, 1}, 40,  {}},
    {45,  0x021, 1, 3, {10, 10, 10, 0},    NO, {16, 1}, {2, 1}, 0,   {2, 1}, 40,  {}},
    {46,  0x121, 2, 3, {10, 10, 10, 0},    NO, {8, 4},  {4, 1}, 320, {4, 1}, 40,  {}},
    {47,  0x121, 2, 3, {10, 10, 10, 0},    NO, {16, 4}, {4, 2}, 240, {4, 1}, 40,  {}},
    {48,  0x0a1, 1, 3, {16, 16, 16, 0},    NO, {8, 1},  {1, 1}, 0,   {1, 1}, 48,  {}},
    {49,  0x021, 1, 4, {16, 16, 16, 16},   NO, {8, 1},  {1, 1}, 0,   {1, 1}, 64,  {}},
    {50,  0x021, 1, 3, {16, 16, 16, 0},    NO, {16, 1}, {2, 1}, 0,   {2, 1}, 64,  {}},
    {51,  0x021, 1, 3, {16, 16, 16, 0},    NO, {16, 1}, {2, 1}, 0,   {2, 1}, 64,  {}},
    {52,  0x021, 2, 3, {16, 16, 16, 0},    NO, {8, 4},  {2, 1}, 0,   {1, 1}, 16,  {}},
    {53,  0x021, 2, 3, {16, 16, 16, 0},    NO, {8, 4},  {2, 1}, 0,   {1, 1}, 16,  {}},
    {54,  0x021, 2, 3, {16, 16, 16, 0},    NO, {16, 4}, {2, 2}, 0,   {1, 1}, 16,  {}},
    {55,  0x021, 2, 3, {16, 16, 16, 0},    NO, {8, 4},  {2, 2}, 0,   {1, 1}, 16,  {}},
    {62,  0x20d, 1, 4, {8, 8, 8, 8},       UN, {8, 4},  {1, 1}, 0,   {1, 1}, 128, {}},
    {63,  0x215, 1, 4, {8, 8, 8, 8},       UN, {8, 4},  {1, 1}, 0,   {1, 1}, 128, {}},
    {64,  0x101, 1, 3, {5, 6, 5, 0},       UN, {32, 1}, {1, 1}, 256, {1, 1}, 16,  {}},
    {65,  0x101, 1, 4, {5, 5, 5, 1},       UN, {32, 1}, {1, 1}, 256, {1, 1}, 16,  {}},
    {66,  0x003, 1, 4, {1, 5, 5, 5},       UN, {32, 1}, {1, 1}, 0,   {1, 1}, 16,  {}},
    {67,  0x101, 1, 4, {10, 10, 10, 2},    UN, {16, 1}, {1, 1}, 512, {1, 1}, 32,  {}},
    {68,  0x003, 1, 4, {2, 10, 10, 10},    UN, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {69,  0x001, 1, 4, {10, 10, 10, 2},    SN, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {}},
    {70,  0x003, 1, 4, {2, 10, 10, 10},    SN, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {}},
    {71,  0x101, 1, 4, {10, 10, 10, 2},    UI, {16, 1}, {1, 1}, 512, {1, 1}, 32,  {}},
    {72,  0x003, 1, 4, {2, 10, 10, 10},    UI, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {73,  0x101, 1, 4, {10, 10, 10, 2},    SI, {16, 1}, {1, 1}, 512, {1, 1}, 32,  {}},
    {74,  0x003, 1, 4, {2, 10, 10, 10},    SI, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {75,  0x101, 1, 1, {16, 0, 0, 0},      UN, {32, 1}, {1, 1}, 256, {1, 1}, 16,  {}},
    {76,  0x101, 1, 1, {32, 0, 0, 0},      FL, {16, 1}, {1, 1}, 512, {1, 1}, 32,  {}},
    {77,  0x101, 1, 2, {24, 8, 0, 0},      UN, {32, 1}, {1, 1}, 512, {1, 1}, 32,  {}},
    {78,  0x003, 1, 2, {8, 24, 0, 0},      UI, {32, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {79,  0x001, 1, 3, {32, 8, 24, 0},     FL, {32, 2}, {1, 1}, 0,   {1, 1}, 64,  {}},
    {80,  0x003, 1, 3, {24, 8, 32, 0},     NO, {32, 2}, {1, 1}, 0,   {1, 1}, 64,  {}},
    {81,  0x001, 1, 1, {16, 0, 0, 0},      FX, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {16, 0, 0, 0}},
    {82,  0x081, 1, 2, {16, 16, 0, 0},     FX, {1, 1},  {1, 1}, 0,   {1, 1}, 64,  {16, 16, 0, 0}},
    {83,  0x081, 1, 3, {16, 16, 16, 0},    FX, {1, 1},  {1, 1}, 0,   {1, 1}, 96,  {16, 16, 16, 0}},
    {84,  0x081, 1, 4, {16, 16, 16, 16},   FX, {1, 1},  {1, 1}, 0,   {1, 1}, 128, {16, 16, 16, 16}},
    {85,  0x101, 1, 2, {24, 8, 0, 0},      NO, {32, 1}, {1, 1}, 512, {1, 1}, 32,  {}},
    {86,  0x003, 1, 2, {8, 24, 0, 0},      UI, {32, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {87,  0x001, 1, 2, {32, 32, 0, 0},     FL, {32, 2}, {1, 1}, 0,   {1, 1}, 64,  {}},
    {88,  0x003, 1, 2, {32, 32, 0, 0},     NO, {32, 2}, {1, 1}, 0,   {1, 1}, 64,  {}},
    {89,  0x001, 1, 3, {11, 11, 10, 0},    FL, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {90,  0x003, 1, 3, {10, 11, 11, 0},    FL, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {91,  0x001, 1, 3, {0, 0, 0, 0},       SE, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {92,  0x003, 1, 3, {0, 0, 0, 0},       SE, {16, 1}, {1, 1}, 0,   {1, 1}, 32,  {}},
    {93,  0x101, 1, 2, {0, 8, 0, 0},       NO, {32, 1}, {1, 1}, 128, {1, 1}, 8,   {}},
    {94,  0x001, 1, 4, {32, 32, 32, 32},   FL, {1, 1},  {1, 1}, 0,   {1, 1}, 128, {}},
    {95,  0x041, 0, 0, {0, 0, 0, 0},       FL, {1, 1},  {1, 1}, 0,   {1, 1}, 0,   {}},
    {224, 0x001, 1, 4, {5, 5, 5, 1},       AU, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {5, 5, 5, 1}},
    {225, 0x001, 1, 4, {5, 5, 5, 1},       PU, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {5, 5, 5, 1}},
    {226, 0x001, 1, 4, {5, 6, 5, 2},       AU, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {5, 4, 5, 0}},
    {227, 0x001, 1, 4, {5, 6, 5, 2},       PU, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {5, 4, 5, 0}},
    {230, 0x001, 1, 4, {32, 32, 32, 32},   FL, {1, 1},  {1, 1}, 0,   {1, 1}, 128, {}},
    {231, 0x001, 1, 1, {32, 0, 0, 0},      FL, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {}},
    {232, 0x001, 1, 4, {4, 4, 4, 4},       AU, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {4, 4, 4, 4}},
    {233, 0x001, 1, 4, {4, 4, 4, 4},       PU, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {4, 4, 4, 4}},
    {237, 0x001, 1, 4, {8, 8, 8, 8},       UN, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {}},
    {238, 0x001, 1, 4, {10, 10, 10, 2},    UN, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {}},
    {239, 0x081, 1, 2, {32, 32, 0, 0},     FL, {1, 1},  {1, 1}, 0,   {1, 1}, 64,  {}},
    {240, 0x005, 1, 2, {0, 0, 0, 0},       NO, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {}},
    {241, 0x001, 1, 4, {8, 8, 8, 2},       AU, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {2, 2, 2, 0}},
    {242, 0x001, 1, 4, {8, 8, 8, 2},       PU, {1, 1},  {1, 1}, 0,   {1, 1}, 32,  {2, 2, 2, 0}},
    {247, 0x081, 1, 3, {32, 32, 32, 0},    FL, {1, 1},  {1, 1}, 0,   {1, 1}, 96,  {}},
    {255, 0x081, 1, 4, {32, 32, 32, 32},   FL, {1, 1},  {1, 1}, 0,   {1, 1}, 128, {}},
};

// Pairs a value with its name. index_tokens spreads a list of these into an array that is indexed
// by the value, and a uint8_t code cannot fall outside its 256 entries.
struct code_token {
    uint8_t code;
    const char *token;
};

// Each COBJ_FORMAT_CODE line of the included list becomes one pair. The # operator takes the token
// as spelled, without expanding it, so the string is the name itself even where that name is also
// a macro.
constexpr code_token format_code_tokens[] = {
#define COBJ_FORMAT_CODE(code, token) {code, #token},
#include "cobj_format_codes.def"
#undef COBJ_FORMAT_CODE
};

// Turns a sparse list into a direct lookup at compile time. Codes missing from the list stay
// nullptr, and callers depend on that to recognise values without a name.
template <size_t N>
constexpr std::array<const char *, 256> index_tokens(const code_token (&list)[N])
{
    std::array<const char *, 256> tokens{};
    for (const code_token &t : list)
        tokens[t.code] = t.token;
    return tokens;
}

// More than text for printing: build_format_table makes a generic row only for codes that have a
// token here, so adding or removing a name in the list also adds or removes a format row.
constexpr std::array<const char *, 256> format_tokens = index_tokens(format_code_tokens);

constexpr code_token rgb_order_token_list[] = {
    {0, "GPU_RGB_COMPONENT_ORDER_RGBA"},       {2, "GPU_RGB_COMPONENT_ORDER_GRBA"},
    {4, "GPU_RGB_COMPONENT_ORDER_BGRA"},       {8, "GPU_RGB_COMPONENT_ORDER_ARGB"},
    {10, "GPU_RGB_COMPONENT_ORDER_AGRB"},      {12, "GPU_RGB_COMPONENT_ORDER_ABGR"},
    {16, "GPU_RGB_COMPONENT_ORDER_RGB1"},      {18, "GPU_RGB_COMPONENT_ORDER_GRB1"},
    {20, "GPU_RGB_COMPONENT_ORDER_BGR1"},      {24, "GPU_RGB_COMPONENT_ORDER_1RGB"},
    {26, "GPU_RGB_COMPONENT_ORDER_1GRB"},      {28, "GPU_RGB_COMPONENT_ORDER_1BGR"},
    {226, "GPU_RGB_COMPONENT_ORDER_INTENSITY"}, {227, "GPU_RGB_COMPONENT_ORDER_LUMA"},
    {228, "GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA"}, {229, "GPU_RGB_COMPONENT_ORDER_ALPHA"},
    {230, "GPU_RGB_COMPONENT_ORDER_BLACK"},    {231, "GPU_RGB_COMPONENT_ORDER_ZERO"},
    {232, "GPU_RGB_COMPONENT_ORDER_SNAP4_V9"}, {233, "GPU_RGB_COMPONENT_ORDER_SNAP4_V10"},
    {234, "GPU_RGB_COMPONENT_ORDER_SNAP4_V11"}, {235, "GPU_RGB_COMPONENT_ORDER_SNAP4_V12"},
    {236, "GPU_RGB_COMPONENT_ORDER_SNAP4_V13"}, {237, "GPU_RGB_COMPONENT_ORDER_SNAP4_V14"},
    {238, "GPU_RGB_COMPONENT_ORDER_SNAP4_V15"}, {239, "GPU_RGB_COMPONENT_ORDER_SNAP4_V16"},
    {240, "GPU_RGB_COMPONENT_ORDER_R000"},     {242, "GPU_RGB_COMPONENT_ORDER_RBGA"},
};

constexpr std::array<const char *, 256> rgb_order_tokens = index_tokens(rgb_order_token_list);

// The position in the array is the ordering value, so the nullptr entries hold places: dropping
// one would shift the names after it, such as GPU_TEXEL_ORDERING_ZFBC at 12.
const char *const texel_ordering_tokens[16] = {
    nullptr,
    "GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED",
    "GPU_TEXEL_ORDERING_LINEAR",
    nullptr,
    "GPU_TEXEL_ORDERING_STANDARD_SWIZZLE_2D",
    "GPU_TEXEL_ORDERING_STANDARD_SWIZZLE_3D",
    "GPU_TEXEL_ORDERING_CUSTOMER2",
    "GPU_TEXEL_ORDERING_CUSTOMER",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "GPU_TEXEL_ORDERING_ZFBC",
    nullptr,
    nullptr,
    nullptr,
};

// Indexed by the order value; 6 and 7 have no name. The size must match the bound in
// cobjp_yuv_order_token.
const char *const yuv_order_tokens[8] = {
    "GPU_YUV_COMPONENT_ORDER_YUVA", "GPU_YUV_COMPONENT_ORDER_YVUA", "GPU_YUV_COMPONENT_ORDER_UYVA",
    "GPU_YUV_COMPONENT_ORDER_UVYA", "GPU_YUV_COMPONENT_ORDER_VUYA", "GPU_YUV_COMPONENT_ORDER_VYUA",
    nullptr,                        nullptr,
};

// Indexed by the mode value, with nullptr in the gaps: BT601 is 3, BT709 is 4 and BT2020 is 6.
const char *const yuv_mode_tokens[16] = {
    "GPU_YUV_CONVERSION_MODE_NONE",
    nullptr,
    nullptr,
    "GPU_YUV_CONVERSION_MODE_BT601",
    "GPU_YUV_CONVERSION_MODE_BT709",
    nullptr,
    "GPU_YUV_CONVERSION_MODE_BT2020",
    nullptr,
    nullptr,
    nullptr,
    "GPU_YUV_CONVERSION_MODE_BT601_SRGB",
    "GPU_YUV_CONVERSION_MODE_BT601_709",
    "GPU_YUV_CONVERSION_MODE_BT709_709",
    nullptr,
    "GPU_YUV_CONVERSION_MODE_BT2020_709",
    nullptr,
};

// Siting 6 exists but has no name.
const char *const yuv_siting_tokens[8] = {
    "GPU_YUV_CHROMA_SITING_CO_SITED",      "GPU_YUV_CHROMA_SITING_CENTER_Y",
    "GPU_YUV_CHROMA_SITING_CENTER_X",      "GPU_YUV_CHROMA_SITING_CENTER",
    "GPU_YUV_CHROMA_SITING_ONE_QUARTER",   "GPU_YUV_CHROMA_SITING_THREE_QUARTERS",
    nullptr,                               "GPU_YUV_CHROMA_SITING_REPLICATED",
};

// Stored-component indices per RGB order (4 constant 0, 5 constant 1).
struct order_indices {
    uint8_t order;
    // Entry c names the stored component that output channel c (red, green, blue, alpha) reads.
    // Order 8, ARGB, has {1, 2, 3, 0}: red comes from stored component 1 and alpha from stored
    // component 0.
    uint8_t index[4];
};

// The orders with a constant alpha use 5 there: RGB1 is RGBA with the last index replaced, and
// 1RGB skips stored component 0. Order 231, ZERO, needs no entry because the default of the table
// is already constant 0 on all channels.
constexpr order_indices listed_order_indices[] = {
    {0, {0, 1, 2, 3}},   {2, {1, 0, 2, 3}},   {4, {2, 1, 0, 3}},   {8, {1, 2, 3, 0}},
    {10, {2, 1, 3, 0}},  {12, {3, 2, 1, 0}},  {16, {0, 1, 2, 5}},  {18, {1, 0, 2, 5}},
    {20, {2, 1, 0, 5}},  {24, {1, 2, 3, 5}},  {26, {2, 1, 3, 5}},  {28, {3, 2, 1, 5}},
    {226, {0, 0, 0, 0}}, {227, {0, 0, 0, 5}}, {228, {0, 0, 0, 3}}, {229, {4, 4, 4, 3}},
    {230, {4, 4, 4, 5}}, {232, {0, 1, 2, 3}}, {233, {0, 1, 2, 3}}, {234, {0, 1, 2, 3}},
    {235, {0, 1, 2, 3}}, {236, {0, 1, 2, 3}}, {237, {0, 1, 2, 3}}, {238, {0, 1, 2, 3}},
    {239, {0, 1, 2, 3}},
};

// Wraps the array in a struct because a function cannot return a plain array. The other table
// structs below serve the same purpose.
struct order_index_table {
    uint8_t index[256][4];
};

// The default has to be written before the listed orders, which then overwrite their own entries.
// A zero-initialised entry would not do as a default, since index 0 means stored component 0 and
// not the constant 0.
constexpr order_index_table build_order_indices()
{
    order_index_table t{};
    for (auto &entry : t.index)
        for (uint8_t &i : entry)
            i = 4; // every order not listed gives constant 0 on all channels
    for (const order_indices &o : listed_order_indices)
        for (int c = 0; c < 4; ++c)
            t.index[o.order][c] = o.index[c];
    return t;
}

constexpr order_index_table rgb_order_index_table = build_order_indices();

// A row without the valid flag and with no planes or components. The type is set explicitly
// because 0, which zero-initialisation leaves, is a real type: generic_row gives it to usage 3.
constexpr cobjp_format_desc invalid_row()
{
    cobjp_format_desc d{};
    d.component_type = COBJP_COMPONENT_NONE;
    return d;
}

// Copies a compact row into the descriptor that the rest of the code reads. Nothing is derived or
// checked here, so an error in a listed row goes straight into the table.
constexpr cobjp_format_desc row_from(const listed_row &r)
{
    cobjp_format_desc d{};
    d.flags = r.flags;
    d.num_planes = r.planes;
    d.num_components = r.components;
    for (int c = 0; c < 4; ++c) {
        d.component[c].bits = r.bits[c];
        d.component[c].fraction_bits = r.fraction[c];
    }
    d.component_type = r.type;
    d.read_chunk_width = r.read_chunk[0];
    d.read_chunk_height = r.read_chunk[1];
    d.chunk_width = r.chunk[0];
    d.chunk_height = r.chunk[1];
    d.zfbc_block_bits = r.zfbc_bits;
    d.clump_width = r.clump[0];
    d.clump_height = r.clump[1];
    d.clump_bits = r.clump_bits;
    return d;
}

// The rule of the codes 96-223: components ((c >> 3) & 3) + 1 of 1 << (c & 7) bits, or of 32
// (usage 5) or 16 (usage 6) bits of floating point for c & 7 = 7, with the type of usage (c >> 5) & 7.
constexpr cobjp_format_desc generic_row(uint32_t code)
{
    // Starts from the invalid row so that a combination without a meaning can return early. Code
    // 187 gives size 3, count 4 and usage 5: four components of 8 bits, 32 bits per pixel.
    cobjp_format_desc d = invalid_row();
    const uint32_t size = code & 7;
    const uint32_t count = ((code >> 3) & 3) + 1;
    const uint32_t usage = (code >> 5) & 7;
    uint32_t width = 0;
    if (size == 7) {
        // Codes 96-223 only have usages 3 to 6, so here 3 and 4 are turned away. Usage 7 occurs
        // only for codes from 224 up, which the table build does not pass in.
        if (usage != 5 && usage != 6 && usage != 7)
            return d;
        width = usage == 6 ? 16 : 32;
        d.component_type = COBJP_COMPONENT_FLOAT;
    } else {
        if (usage < 3 || usage > 6)
            return d;
        width = 1u << size;
        // Relies on the component type values running SNORM, UINT, UNORM, SINT from 0, in the
        // order of usages 3 to 6. Reordering that enumeration would give these rows wrong types.
        d.component_type = usage - 3;
    }
    const uint32_t pixel_bits = count * width;
    d.flags = COBJP_FORMAT_VALID;
    // Needs at least two components of whole bytes or more; a single component never gets the
    // flag.
    if (count >= 2 && width >= 8)
        d.flags |= COBJP_FORMAT_COMPONENT_ALIGNED;
    if (width == 8 || (width == 4 && count == 4)) {
        d.flags |= COBJP_FORMAT_ZFBC_CAPABLE;
        // Bits of 4x4 pixels: 32 bits per pixel give 512. The two cases that get here have at most
        // 32 bits per pixel, so the value fits in 16 bits.
        d.zfbc_block_bits = static_cast<uint16_t>(16 * pixel_bits);
    }
    d.num_planes = 1;
    d.num_components = static_cast<uint8_t>(count);
    for (uint32_t c = 0; c < count; ++c)
        d.component[c].bits = static_cast<uint8_t>(width);
    // Pixels of these formats are stored one by one, so chunk and clump are a single pixel and the
    // clump size equals the pixel size.
    d.chunk_width = d.chunk_height = 1;
    d.clump_width = d.clump_height = 1;
    d.clump_bits = static_cast<uint16_t>(pixel_bits);
    d.read_chunk_height = 1;
    if (size == 5 && (usage == 3 || usage == 5)) {
        d.read_chunk_width = 1; // 32-bit normalised integers are read back one pixel at a time
    } else {
        // Finds the largest power of two of pixels that fits in 512 bits. For 32 bits per pixel it
        // is 16; for 96 bits the division gives 5, so the width is 4.
        uint32_t read_width = 1;
        while (read_width * 2 <= 512 / pixel_bits)
            read_width *= 2;
        d.read_chunk_width = static_cast<uint8_t>(read_width);
    }
    return d;
}

// Encoding-1 YUV rows that differ from the current rows: ZFBC use and its sub-block bits.
struct zfbc_change {
    uint8_t code;
    uint16_t zfbc_bits;
};

// Listed as data because the counts do not all follow from the bits per pixel: code 52 stores 32
// bits per pixel, yet its sub-block takes 320 bits and not 512.
constexpr zfbc_change legacy_v2_yuv_zfbc[] = {
    {34, 256}, {35, 256}, {37, 256}, {39, 192}, {42, 256}, {50, 320}, {52, 320}, {54, 240},
};

// The build subtracts 32 from each code, so they must lie in 32 to 55; any other code would
// overwrite a row of another block.
constexpr uint8_t legacy_v2_yuv_invalid[] = {41, 43, 44, 45, 46, 47, 53, 55};

// Legacy rows of codes 0-95 and 224-255 that differ from the current rows.
constexpr uint8_t legacy_invalid[] = {5, 6, 24, 25, 26, 27, 28, 29, 30, 31, 75, 76};
constexpr zfbc_change legacy_zfbc_bits[] = {{66, 256}, {68, 512}, {72, 512}, {74, 512}};

// The older YUV layouts of encoding-0 codes 32-51: packed 4:2:2 (32-37), then alternately two- and
// three-plane 4:2:0 (38-47) and 4:2:2 (48-51), all YUV and usable with ZFBC.
constexpr cobjp_format_desc legacy_v1_yuv_row(uint32_t code)
{
    cobjp_format_desc d = invalid_row();
    d.flags = COBJP_FORMAT_VALID | COBJP_FORMAT_YUV | COBJP_FORMAT_ZFBC_CAPABLE;
    d.num_components = 3;
    for (int c = 0; c < 3; ++c)
        d.component[c].bits = 8;
    // Even codes have one further plane, odd codes two. The packed codes up to 37 ignore this and
    // always have one plane.
    const bool two_planes = code % 2 == 0;
    if (code <= 37) {
        d.num_planes = 1;
        d.read_chunk_width = 32, d.read_chunk_height = 1;
        d.chunk_width = 2, d.chunk_height = 1;
        d.clump_width = 2, d.clump_height = 1, d.clump_bits = 32;
        d.zfbc_block_bits = 256;
    } else if (code <= 47) {
        d.num_planes = two_planes ? 2 : 3;
        d.read_chunk_width = 16, d.read_chunk_height = 4;
        d.chunk_width = 2, d.chunk_height = 2;
        d.clump_width = 1, d.clump_height = 1, d.clump_bits = 8;
        // Plane 0 has 8 bits per pixel and the chroma adds 4, so 16 pixels take 192 bits. The
        // 4:2:2 layouts have 8 bits of chroma per pixel and so take 256.
        d.zfbc_block_bits = 192;
    } else {
        // Code 48 gets two planes and a 16x4 read chunk, code 49 three planes and a 32x2 read
        // chunk.
        d.num_planes = two_planes ? 2 : 3;
        d.read_chunk_width = two_planes ? 16 : 32, d.read_chunk_height = two_planes ? 4 : 2;
        d.chunk_width = 2, d.chunk_height = 1;
        d.clump_width = 1, d.clump_height = 1, d.clump_bits = 8;
        d.zfbc_block_bits = 256;
    }
    return d;
}

// The order of the steps matters. All rows are first made invalid, then the current block is
// filled, and only then are the legacy blocks copied from it and adjusted. A legacy step moved
// before the current rows would copy invalid ones.
constexpr cobjp_format_rows build_format_table()
{
    cobjp_format_rows t{};
    for (cobjp_format_desc &d : t.row)
        d = invalid_row();

    cobjp_format_desc *current = &t.row[COBJP_FORMAT_ROW_CURRENT];
    for (const listed_row &r : listed_rows)
        current[r.code] = row_from(r);
    // A code without a token stays invalid even when the rule could describe it, so the rule never
    // brings in formats that have no name.
    for (uint32_t code = 96; code <= 223; ++code)
        if (format_tokens[code] != nullptr)
            current[code] = generic_row(code);

    cobjp_format_desc *legacy_yuv = &t.row[COBJP_FORMAT_ROW_LEGACY_YUV];
    // The block starts at code 32, hence the offset. Copying comes first, so the corrections below
    // act on the copies and leave the current rows alone.
    for (uint32_t code = 32; code <= 55; ++code)
        legacy_yuv[code - 32] = current[code];
    for (uint8_t code : legacy_v2_yuv_invalid)
        legacy_yuv[code - 32] = invalid_row();
    // Code 32 is the one copied row that loses this flag: 0x0a1 becomes 0x021, which a
    // static_assert below checks.
    legacy_yuv[0].flags &= ~COBJP_FORMAT_COMPONENT_ALIGNED;
    for (const zfbc_change &z : legacy_v2_yuv_zfbc) {
        // These rows are not ZFBC-capable in the current encoding, so the flag has to be added
        // together with the bit count.
        legacy_yuv[z.code - 32].flags |= COBJP_FORMAT_ZFBC_CAPABLE;
        legacy_yuv[z.code - 32].zfbc_block_bits = z.zfbc_bits;
    }

    cobjp_format_desc *legacy_low = &t.row[COBJP_FORMAT_ROW_LEGACY_LOW];
    for (uint32_t code = 0; code <= 23; ++code)
        legacy_low[code] = current[code];
    // These codes do not take the current rows, because in this encoding they stand for other
    // layouts. Codes 24-31 and 52-63 are not filled and stay invalid.
    for (uint32_t code = 32; code <= 51; ++code)
        legacy_low[code] = legacy_v1_yuv_row(code);
    for (uint32_t code = 64; code <= 95; ++code)
        legacy_low[code] = current[code];
    // Must follow the copies: codes 5, 6, 75 and 76 have just been copied as valid rows and are
    // taken out again here.
    for (uint8_t code : legacy_invalid)
        legacy_low[code] = invalid_row();
    for (const zfbc_change &z : legacy_zfbc_bits)
        legacy_low[z.code].zfbc_block_bits = z.zfbc_bits;

    // The high codes are the same in the legacy encodings, so their rows are plain copies. No
    // legacy rows are stored for codes 96-223.
    cobjp_format_desc *legacy_high = &t.row[COBJP_FORMAT_ROW_LEGACY_HIGH];
    for (uint32_t code = 224; code <= 255; ++code)
        legacy_high[code - 224] = current[code];
    return t;
}

// Planes 1-3 of the multi-plane YUV codes 32-55, per encoding.
struct plane_entry {
    uint8_t code;
    // Element 0 describes plane 1, as plane 0 is in the format row. Each entry gives width, height
    // and bits of a clump: {2, 1, 16} means 16 bits for two pixels side by side. An empty entry
    // means the plane does not exist.
    cobjp_plane_desc plane[3];
};

constexpr plane_entry current_planes[] = {
    {36, {{2, 1, 16}, {}, {}}},
    {37, {{2, 1, 8}, {2, 1, 8}, {}}},
    {38, {{2, 2, 16}, {}, {}}},
    {39, {{2, 2, 8}, {2, 2, 8}, {}}},
    {46, {{4, 1, 40}, {}, {}}},
    {47, {{4, 2, 40}, {}, {}}},
    {52, {{2, 1, 32}, {}, {}}},
    {53, {{2, 1, 32}, {}, {}}},
    {54, {{2, 2, 32}, {}, {}}},
    {55, {{2, 2, 32}, {2, 2, 16}, {}}}, // the plane-2 entry is never reached: two planes
};

// Compared with the current list, 46 and 47 are missing, and 53 and 55 have two separate planes of
// 16 bits per clump where the current encoding has one of 32.
constexpr plane_entry legacy_v2_planes[] = {
    {36, {{2, 1, 16}, {}, {}}},
    {37, {{2, 1, 8}, {2, 1, 8}, {}}},
    {38, {{2, 2, 16}, {}, {}}},
    {39, {{2, 2, 8}, {2, 2, 8}, {}}},
    {52, {{2, 1, 32}, {}, {}}},
    {53, {{2, 1, 16}, {2, 1, 16}, {}}},
    {54, {{2, 2, 32}, {}, {}}},
    {55, {{2, 2, 16}, {2, 2, 16}, {}}},
};

// First index is code - 32, for codes 32 to 55; second index is plane - 1.
struct plane_table {
    cobjp_plane_desc plane[24][3];
};

// Entries that are not listed keep clump_bits 0, which the lookup takes as no such plane. A code
// outside 32 to 55 would index outside the array, and the compiler rejects that in a constant
// expression.
template <size_t N>
constexpr plane_table index_planes(const plane_entry (&list)[N])
{
    plane_table t{};
    for (const plane_entry &e : list)
        for (int p = 0; p < 3; ++p)
            t.plane[e.code - 32][p] = e.plane[p];
    return t;
}

// Starts at 38 because codes 32-37 are packed into one plane. An even code has one plane with both
// chroma components, 16 bits per clump; an odd code has two planes of 8 bits. Code 40 thus gets
// {2, 2, 16}, and code 49 gets {2, 1, 8} twice.
constexpr plane_table build_legacy_v1_planes()
{
    plane_table t{};
    for (uint32_t code = 38; code <= 51; ++code) {
        const uint8_t height = code <= 47 ? 2 : 1;
        if (code % 2 == 0) {
            t.plane[code - 32][0] = {2, height, 16};
        } else {
            t.plane[code - 32][0] = {2, height, 8};
            t.plane[code - 32][1] = {2, height, 8};
        }
    }
    return t;
}

// Indexed directly by the encoding value of the format, so the order must stay LEGACY_V1,
// LEGACY_V2, current.
constexpr plane_table plane_tables[3] = {
    build_legacy_v1_planes(),
    index_planes(legacy_v2_planes),
    index_planes(current_planes),
};

constexpr cobjp_format_rows format_table_data = build_format_table();

// Component types that differ from the row's type, by code and component.
struct component_type_exception {
    uint8_t code;
    uint8_t component;
    uint8_t type;
    bool current_only; // only in the current encoding
};

// A type of NO removes a component from the formats whose stored components have gaps: R8A8 keeps
// only 0 and 3. In the other direction, A8 has NO as its row type and gets its alpha back here.
// These entries also decide the masks of build_present_masks.
constexpr component_type_exception component_type_exceptions[] = {
    {GPU_FORMAT_D24S8_UNORM, 1, UI, false},
    {GPU_FORMAT_S8D24_UNORM, 1, UN, false},
    {GPU_FORMAT_D32S8X24_FLOAT, 1, UI, false},
    {GPU_FORMAT_D32S8X24_FLOAT, 2, NO, false},
    {GPU_FORMAT_X24S8D32_FLOAT, 1, UI, false},
    {GPU_FORMAT_X24S8D32_FLOAT, 2, FL, false},
    {GPU_FORMAT_R5G6B5_AU, 3, NO, false},
    {GPU_FORMAT_R5G6B5_PU, 3, NO, false},
    {GPU_FORMAT_R8G8B8A2_AU, 3, UN, false},
    {GPU_FORMAT_R8G8B8A2_PU, 3, UN, false},
    {GPU_FORMAT_R4A4_UNORM, 1, NO, true},
    {GPU_FORMAT_R4A4_UNORM, 2, NO, true},
    {GPU_FORMAT_A4R4_UNORM, 1, NO, true},
    {GPU_FORMAT_A4R4_UNORM, 2, NO, true},
    {GPU_FORMAT_R8A8_UNORM, 1, NO, true},
    {GPU_FORMAT_R8A8_UNORM, 2, NO, true},
    {GPU_FORMAT_A8R8_UNORM, 1, NO, true},
    {GPU_FORMAT_A8R8_UNORM, 2, NO, true},
    {GPU_FORMAT_A8_UNORM, 3, UN, true},
    {GPU_FORMAT_X24S8, 1, UI, true},
    {GPU_FORMAT_S8, 1, UI, true},
    {GPU_FORMAT_S8X24, 1, NO, true},
    {GPU_FORMAT_D32X32, 1, NO, true},
    {GPU_FORMAT_X32D32, 1, FL, true},
};

// Code of the formats that each row describes.
constexpr uint32_t code_of_row(uint32_t row)
{
    if (row >= COBJP_FORMAT_ROW_LEGACY_HIGH)
        return 224 + (row - COBJP_FORMAT_ROW_LEGACY_HIGH);
    if (row >= COBJP_FORMAT_ROW_LEGACY_LOW)
        return row - COBJP_FORMAT_ROW_LEGACY_LOW;
    if (row >= COBJP_FORMAT_ROW_LEGACY_YUV)
        return 32 + (row - COBJP_FORMAT_ROW_LEGACY_YUV);
    return row - COBJP_FORMAT_ROW_CURRENT;
}

// The data type of each stored component of each row: the row's type, the exceptions of its code,
// none beyond the component count.
constexpr cobjp_component_types build_component_types(const cobjp_format_rows &rows)
{
    cobjp_component_types t{};
    for (uint32_t row = 0; row < COBJP_FORMAT_TABLE_ROWS; ++row) {
        const cobjp_format_desc &d = rows.row[row];
        // A legacy copy has the same code as its current row, so the row number is what tells them
        // apart for the current_only exceptions.
        const bool current_row = row >= COBJP_FORMAT_ROW_CURRENT && row < COBJP_FORMAT_ROW_LEGACY_YUV;
        for (uint32_t c = 0; c < 4; ++c) {
            uint8_t type = c < d.num_components ? static_cast<uint8_t>(d.component_type) : uint8_t{NO};
            // The shared invalid row belongs to no code, so no code may be worked out for it.
            if (row != COBJP_FORMAT_ROW_INVALID && c < d.num_components)
                for (const component_type_exception &e : component_type_exceptions)
                    if (e.code == code_of_row(row) && e.component == c && (current_row || !e.current_only))
                        type = e.type;
            t.type[row][c] = type;
        }
    }
    return t;
}

// Orders that a legacy swizzle can turn into, in the order they are tried.
constexpr uint8_t swizzle_order_candidates[COBJP_RGB_ORDER_CANDIDATES] = {
    GPU_RGB_COMPONENT_ORDER_RGBA, GPU_RGB_COMPONENT_ORDER_GRBA, GPU_RGB_COMPONENT_ORDER_BGRA,
    GPU_RGB_COMPONENT_ORDER_ARGB, GPU_RGB_COMPONENT_ORDER_AGRB, GPU_RGB_COMPONENT_ORDER_ABGR,
    GPU_RGB_COMPONENT_ORDER_RGB1, GPU_RGB_COMPONENT_ORDER_GRB1, GPU_RGB_COMPONENT_ORDER_BGR1,
    GPU_RGB_COMPONENT_ORDER_1RGB, GPU_RGB_COMPONENT_ORDER_1GRB, GPU_RGB_COMPONENT_ORDER_1BGR,
    GPU_RGB_COMPONENT_ORDER_INTENSITY, GPU_RGB_COMPONENT_ORDER_LUMA, GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA,
    GPU_RGB_COMPONENT_ORDER_ALPHA, GPU_RGB_COMPONENT_ORDER_BLACK, GPU_RGB_COMPONENT_ORDER_ZERO,
};

// For each set of components that hold a value, what each candidate order reads, as a key of four
// 3-bit sources (an absent component reads constant 0).
struct order_key_table {
    // Four sources of 3 bits take 12 bits, so a key fits in 16. The first index is a mask with bit
    // c set when component c holds a value.
    uint16_t key[16][COBJP_RGB_ORDER_CANDIDATES];
};

// Uses the same cobjp_rgb_source_key for the table as callers need for the key they look up; the
// two match only if they are formed in the same way and with the same mask.
constexpr order_key_table build_order_keys()
{
    order_key_table t{};
    for (uint32_t present = 0; present < 16; ++present)
        for (uint32_t i = 0; i < COBJP_RGB_ORDER_CANDIDATES; ++i) {
            uint32_t sources[4] = {};
            for (uint32_t c = 0; c < 4; ++c)
                sources[c] = rgb_order_index_table.index[swizzle_order_candidates[i]][c];
            t.key[present][i] = static_cast<uint16_t>(cobjp_rgb_source_key(sources, present));
        }
    return t;
}

constexpr order_key_table rgb_order_keys = build_order_keys();

// Defined before the masks, because build_present_masks reads it at compile time.
constexpr cobjp_component_types component_types_data = build_component_types(format_table_data);

struct present_table {
    uint8_t mask[256];
};

// Components of each current-encoding code that hold a value.
constexpr present_table build_present_masks()
{
    present_table t{};
    for (uint32_t code = 0; code < 256; ++code)
        for (uint32_t c = 0; c < 4; ++c)
            if (component_types_data.type[COBJP_FORMAT_ROW_CURRENT + code][c] != NO)
                t.mask[code] |= static_cast<uint8_t>(1u << c);
    return t;
}

constexpr present_table present_masks = build_present_masks();

static_assert(present_masks.mask[GPU_FORMAT_S8] == 0x2, "the stencil of S8 is component 1");
static_assert(present_masks.mask[GPU_FORMAT_R8A8_UNORM] == 0x9, "R8A8 holds components 0 and 3");


// A few rows that the rules produce, checked where they are made.
static_assert(format_table_data.row[COBJP_FORMAT_ROW_CURRENT + 187].clump_bits == 32, "R8G8B8A8_UNORM");
static_assert(format_table_data.row[COBJP_FORMAT_ROW_CURRENT + 187].read_chunk_width == 16, "R8G8B8A8_UNORM");
static_assert(format_table_data.row[COBJP_FORMAT_ROW_CURRENT + 187].flags == 0x181, "R8G8B8A8_UNORM");
// The rule alone would accept code 96 as one component of 1 bit; the token test in the build is
// what keeps it invalid.
static_assert(format_table_data.row[COBJP_FORMAT_ROW_CURRENT + 96].flags == 0, "code 96 has no token");
static_assert(format_table_data.row[COBJP_FORMAT_ROW_LEGACY_YUV].flags == 0x021, "legacy Y8U8V8");

} // namespace

// The constexpr originals stay local so that the code above can use them at compile time; these
// two objects are what other code links to. A const object at namespace scope has internal linkage
// unless an earlier declaration says extern.
const cobjp_format_rows cobjp_format_table = format_table_data;
const cobjp_component_types cobjp_row_component_types = component_types_data;

// For the current encoding only. Bits above the low eight are ignored, so the index stays in range
// for any argument.
uint32_t cobjp_current_code_present_components(uint32_t code)
{
    return present_masks.mask[code & 0xff];
}

// Finds the order that reads the given sources when only the components in present hold a value.
// Bit i of candidates refers to position i in swizzle_order_candidates, not to the order value. On
// failure *order is 0, which is also RGBA, so only the return value tells the two apart.
bool cobjp_match_rgb_order(uint32_t sources_key, uint32_t present, uint32_t candidates, uint32_t *order)
{
    const uint16_t *keys = rgb_order_keys.key[present & 0xf];
    // Several orders can share a key, and the first allowed one wins. With no component present,
    // every RGBA channel reads constant 0 just as for ZERO, so RGBA is returned if it is a
    // candidate.
    for (uint32_t i = 0; i < COBJP_RGB_ORDER_CANDIDATES; ++i)
        if ((candidates & (1u << i)) && keys[i] == sources_key) {
            *order = swizzle_order_candidates[i];
            return true;
        }
    *order = 0;
    return false;
}

// The position selects the record: the full-range half starts at 4, and within each half the
// exchanged pair starts at 2. Entry 6 is therefore full-range BT.601 with red and blue exchanged.
const cobj_surface_format_yuv_coeffs cobjp_yuv_coeff_records[8] = {
    // narrow range: BT.601, BT.709, then the same with red and blue exchanged
    {{0x7e1d964du, 0xa0, 1, 3, 0}},
    {{0x7912b836u, 0x8e, 1, 3, 0}},
    {{0xa04d961du, 0x7e, 1, 3, 0}},
    {{0x8e36b812u, 0x79, 1, 3, 0}},
    // full range
    {{0x901d964du, 0xb7, 0, 2, 1}},
    {{0x8a12b836u, 0xa3, 0, 2, 1}},
    {{0xb74d961du, 0x90, 0, 2, 1}},
    {{0xa336b812u, 0x8a, 0, 2, 1}},
};

// Applies the rule without the token test of the table build, so code 96, invalid in the table,
// comes back as a valid row. The result is returned by value and is not a table entry.
cobjp_format_desc cobjp_format_generic_row(uint32_t code)
{
    return generic_row(code);
}

// Gives the layout of a plane after the first, or nullptr when there is none. The pointer refers
// to constant data and must not be freed. The plane count of the format row is not consulted, so
// callers take the number of planes from the row.
const cobjp_plane_desc *cobjp_surface_format_get_plane_desc(const cobj_surface_format *f, uint32_t plane)
{
    const uint32_t code = cobjp_format_code(f);
    const uint32_t encoding = cobjp_format_encoding(f);
    // Plane 0 is refused because its layout is in the format row. The other bounds keep the three
    // table indices in range.
    if (plane < 1 || plane > 3 || code < 32 || code > 55 || encoding > COBJ_FORMAT_ENCODING_CURRENT)
        return nullptr;
    if (encoding == COBJ_FORMAT_ENCODING_LEGACY_V1 && code > 51)
        return nullptr;
    const cobjp_plane_desc *desc = &plane_tables[encoding].plane[code - 32][plane - 1];
    // A zero clump size marks an entry that was never filled, such as plane 2 of a two-plane
    // format.
    return desc->clump_bits != 0 ? desc : nullptr;
}

// Returns nullptr both for a code out of range and for one without a name, so a caller cannot tell
// these cases apart. The other token lookups below behave in the same way.
const char *cobjp_format_code_token(uint32_t code)
{
    return code < 256 ? format_tokens[code] : nullptr;
}

const char *cobjp_rgb_order_token(uint32_t order)
{
    return order < 256 ? rgb_order_tokens[order] : nullptr;
}

const char *cobjp_texel_ordering_token(uint32_t ordering)
{
    return ordering < 16 ? texel_ordering_tokens[ordering] : nullptr;
}

const char *cobjp_yuv_order_token(uint32_t order)
{
    return order < 8 ? yuv_order_tokens[order] : nullptr;
}

const char *cobjp_yuv_mode_token(uint32_t mode)
{
    return mode < 16 ? yuv_mode_tokens[mode] : nullptr;
}

const char *cobjp_yuv_siting_token(uint32_t siting)
{
    return siting < 8 ? yuv_siting_tokens[siting] : nullptr;
}

// Unlike the token lookups this never returns nullptr: the order is cut to eight bits, and an
// order that is not listed gives four times index 4, the constant 0. The result points to four
// entries, one per output channel.
const uint8_t *cobjp_rgb_order_indices(uint32_t order)
{
    return rgb_order_index_table.index[order & 0xff];
}
