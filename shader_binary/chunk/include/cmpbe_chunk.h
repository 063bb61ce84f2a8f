/* QVB2 shader-binary container: the chunk records, the binary reader and the binary writer.
 *
 * A QVB2 stream is one root chunk. Every chunk is an 8-byte header {u32 tag, u32 payload size} followed by its
 * payload; tags are four ASCII letters stored in stream order, all integers are little-endian, and every chunk the
 * writer produces has a payload size that is a multiple of 4.
 *
 * In memory a container is a tree of records, one record type per tag, named cmpbe_chunk_<TAG>. The members of a
 * record are the payload's fields in payload order: integers at their own width, enumerations as 32-bit values,
 * sub-chunks embedded by value, optional sub-chunks and union alternatives as pointers (NULL when absent), arrays as
 * their count member followed by a pointer to the elements (NULL when the count is 0). Reserved payload fields have
 * no member. Strings and binary blocks are {u32 size; pointer to the bytes}.
 *
 * How each tag is encoded is described once, in the field table of cmpbe_chunk_table.h, and both the reader and
 * the writer are driven by that table.
 *
 * Status codes of every function here: 0 success, 2 a memory request failed, 3 malformed data or a value that the
 * format does not allow. Messages go to the caller's error callback when one is set. */
#ifndef CMPBE_CHUNK_H
#define CMPBE_CHUNK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CMPBE_CHUNK_STATUS_OK 0
#define CMPBE_CHUNK_STATUS_NO_MEMORY 2
#define CMPBE_CHUNK_STATUS_MALFORMED 3

/* The only container version this library reads and writes. */
#define CMPBE_CHUNK_QVB2_VERSION 22u

/* TYPE chunks nest (arrays, pointers, structures, blocks); the reader refuses deeper nesting than this, so that
 * code walking a tree it read (the writer, the text and C-source forms) descends a bounded number of levels. The
 * reader itself keeps its nesting off the thread's stack. Real shader types stay far below the bound. */
#define CMPBE_CHUNK_TYPE_MAX_DEPTH 128u

/* ---- Enumerations (32 bits in the records; stream width per field) ---------------------------------------- */

/* Every enumeration is a 32-bit member of the records. C++ gives the enumeration that underlying type; C, whose
 * enumerations have no fixed width, names the member type as uint32_t and keeps the constants under the tag. */
#ifdef __cplusplus
#define CMPBE_CHUNK_ENUM(name) enum name : uint32_t
#else
#define CMPBE_CHUNK_ENUM(name) typedef uint32_t name; enum name
#endif

CMPBE_CHUNK_ENUM(cmpbe_chunk_VEHW_core) {
  CMPBE_VEHW_CORE_Q10X = 1, CMPBE_VEHW_CORE_Q12X = 2, CMPBE_VEHW_CORE_Q26X = 5, CMPBE_VEHW_CORE_Q22X = 6,
  CMPBE_VEHW_CORE_TCOX = 7, CMPBE_VEHW_CORE_Q36X = 8, CMPBE_VEHW_CORE_Q32X = 9, CMPBE_VEHW_CORE_Q33X = 10,
  CMPBE_VEHW_CORE_TQAX = 11, CMPBE_VEHW_CORE_TWOX = 12, CMPBE_VEHW_CORE_TJUX = 13, CMPBE_VEHW_CORE_TLUX = 14,
  CMPBE_VEHW_CORE_TXEX = 15, CMPBE_VEHW_CORE_TZIX = 16,
  CMPBE_VEHW_CORE_MAX_VALUE_ALLOWED = 16
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_VELA_lang) {
  CMPBE_VELA_LANG_ESSL1 = 1, CMPBE_VELA_LANG_ESSL3 = 2, CMPBE_VELA_LANG_OPENCL = 3, CMPBE_VELA_LANG_ESSL310 = 4,
  CMPBE_VELA_LANG_OPENCL2 = 5, CMPBE_VELA_LANG_HLSL = 6, CMPBE_VELA_LANG_SPIRV = 7, CMPBE_VELA_LANG_ESSL320 = 8,
  CMPBE_VELA_LANG_MAX_VALUE_ALLOWED = 8
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_KPAR_flags) { CMPBE_KPAR_FLAGS_MAX_VALUE_ALLOWED = 1 };
CMPBE_CHUNK_ENUM(cmpbe_chunk_BLDM_flags) { CMPBE_BLDM_FLAGS_MAX_VALUE_ALLOWED = 0x7FFF };
CMPBE_CHUNK_ENUM(cmpbe_chunk_ACHN_kind) {
  CMPBE_ACHN_KIND_CONSTANT_0 = 1, CMPBE_ACHN_KIND_CONSTANT_1 = 2, CMPBE_ACHN_KIND_SAMPLER = 3,
  CMPBE_ACHN_KIND_UNIFORM = 4, CMPBE_ACHN_KIND_UNIFORM_X_SAMPLER = 5, CMPBE_ACHN_KIND_RT0 = 6,
  CMPBE_ACHN_KIND_MAX_VALUE_ALLOWED = 6
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_GPOS_kind) { CMPBE_GPOS_KIND_MAX_VALUE_ALLOWED = 1 };
CMPBE_CHUNK_ENUM(cmpbe_chunk_MTES_primitive_mode) {
  CMPBE_MTES_PRIMITIVE_MODE_UNSET = 0, CMPBE_MTES_PRIMITIVE_MODE_ISOLINES = 1,
  CMPBE_MTES_PRIMITIVE_MODE_TRIANGLES = 2, CMPBE_MTES_PRIMITIVE_MODE_QUADS = 3,
  CMPBE_MTES_PRIMITIVE_MODE_MAX_VALUE_ALLOWED = 3
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_MTES_vertex_spacing) {
  CMPBE_MTES_VERTEX_SPACING_UNSET = 0, CMPBE_MTES_VERTEX_SPACING_EQUAL = 1,
  CMPBE_MTES_VERTEX_SPACING_FRACTIONAL_EVEN = 2, CMPBE_MTES_VERTEX_SPACING_FRACTIONAL_ODD = 3,
  CMPBE_MTES_VERTEX_SPACING_POW2 = 4,
  CMPBE_MTES_VERTEX_SPACING_MAX_VALUE_ALLOWED = 4
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_MTES_ordering) {
  CMPBE_MTES_ORDERING_UNSET = 0, CMPBE_MTES_ORDERING_CCW = 1, CMPBE_MTES_ORDERING_CW = 2,
  CMPBE_MTES_ORDERING_MAX_VALUE_ALLOWED = 2
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_MGEO_input_primitive_mode) {
  CMPBE_MGEO_INPUT_POINTS = 1, CMPBE_MGEO_INPUT_LINES = 2, CMPBE_MGEO_INPUT_LINES_ADJACENCY = 3,
  CMPBE_MGEO_INPUT_TRIANGLES = 4, CMPBE_MGEO_INPUT_TRIANGLES_ADJACENCY = 6, CMPBE_MGEO_INPUT_PATCH = 7,
  CMPBE_MGEO_INPUT_PRIMITIVE_MODE_MAX_VALUE_ALLOWED = 7
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_MGEO_output_primitive_mode) {
  CMPBE_MGEO_OUTPUT_POINTS = 1, CMPBE_MGEO_OUTPUT_LINE_STRIP = 2, CMPBE_MGEO_OUTPUT_TRIANGLE_STRIP = 3,
  CMPBE_MGEO_OUTPUT_PRIMITIVE_MODE_MAX_VALUE_ALLOWED = 3
};
/* FSHA flags: bits without names in the container. */
CMPBE_CHUNK_ENUM(cmpbe_chunk_FSHA_flags) { CMPBE_FSHA_FLAGS_MAX_VALUE_ALLOWED = 0x31FD05FF };
/* Shader variant flags; the compiler library's variant-name table names the bits. */
CMPBE_CHUNK_ENUM(cmpbe_chunk_FSHA_variant) { CMPBE_FSHA_VARIANT_MAX_VALUE_ALLOWED = 0x3FFF };
CMPBE_CHUNK_ENUM(cmpbe_chunk_RELO_kind) {
  CMPBE_RELO_KIND_ABS16 = 2, CMPBE_RELO_KIND_ABS32 = 3, CMPBE_RELO_KIND_ABS64 = 4,
  CMPBE_RELO_KIND_ATTR_INDEX_LS0 = 5, CMPBE_RELO_KIND_ATTR_INDEX_LS1 = 6,
  CMPBE_RELO_KIND_UNIFORM_INDEX_LS0 = 7, CMPBE_RELO_KIND_UNIFORM_INDEX_LS1 = 8,
  CMPBE_RELO_KIND_UNIFORM_BUFFER_INDEX_LS0 = 9, CMPBE_RELO_KIND_UNIFORM_BUFFER_INDEX_LS1 = 10,
  CMPBE_RELO_KIND_LS_DISPLACEMENT_LS0 = 11, CMPBE_RELO_KIND_LS_DISPLACEMENT_LS1 = 12,
  CMPBE_RELO_KIND_PSV_DISPLACEMENT = 13,
  CMPBE_RELO_KIND_MAX_VALUE_ALLOWED = 13
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_FD3D_output_type) {
  CMPBE_FD3D_DEPTH_NONE = 0, CMPBE_FD3D_DEPTH_GENERAL = 1, CMPBE_FD3D_DEPTH_GREATER_EQUAL = 2,
  CMPBE_FD3D_DEPTH_LESS_EQUAL = 3,
  CMPBE_FD3D_OUTPUT_TYPE_MAX_VALUE_ALLOWED = 3
};
/* Flag set shared by SYMB and TPSE. */
CMPBE_CHUNK_ENUM(cmpbe_chunk_symbol_flags) { CMPBE_SYMBOL_FLAGS_MAX_VALUE_ALLOWED = 127 };
/* 78 kinds of built-in or system value (0 NONE to 77 CULL_DISTANCE); the names are in the field table. */
CMPBE_CHUNK_ENUM(cmpbe_chunk_SYMB_semantics) { CMPBE_SYMB_SEMANTICS_NONE = 0, CMPBE_SYMB_SEMANTICS_MAX_VALUE_ALLOWED = 77 };
CMPBE_CHUNK_ENUM(cmpbe_chunk_TPGE_scalar_type) {
  CMPBE_TPGE_SCALAR_TYPE_FLOAT = 1, CMPBE_TPGE_SCALAR_TYPE_SINT = 2, CMPBE_TPGE_SCALAR_TYPE_UINT = 3,
  CMPBE_TPGE_SCALAR_TYPE_BOOL = 4,
  CMPBE_TPGE_SCALAR_TYPE_MAX_VALUE_ALLOWED = 4
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_TPGE_scalar_size) {
  CMPBE_TPGE_SCALAR_SIZE_8 = 0, CMPBE_TPGE_SCALAR_SIZE_16 = 1, CMPBE_TPGE_SCALAR_SIZE_32 = 2,
  CMPBE_TPGE_SCALAR_SIZE_64 = 3,
  CMPBE_TPGE_SCALAR_SIZE_MAX_VALUE_ALLOWED = 3
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_TPGE_precision) {
  CMPBE_TPGE_PRECISION_UNKNOWN = 0, CMPBE_TPGE_PRECISION_HIGHP = 1, CMPBE_TPGE_PRECISION_MEDIUMP = 2,
  CMPBE_TPGE_PRECISION_LOWP = 3,
  CMPBE_TPGE_PRECISION_MAX_VALUE_ALLOWED = 3
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_TPGE_aux_qualifier) { CMPBE_TPGE_AUX_QUALIFIER_MAX_VALUE_ALLOWED = 63 };
CMPBE_CHUNK_ENUM(cmpbe_chunk_TPIB_layout) { CMPBE_TPIB_LAYOUT_MAX_VALUE_ALLOWED = 15 };
CMPBE_CHUNK_ENUM(cmpbe_chunk_TPIB_kind) {
  CMPBE_TPIB_KIND_UNIFORM_BUFFER = 0, CMPBE_TPIB_KIND_STORAGE_BLOCK = 1, CMPBE_TPIB_KIND_INPUT_BLOCK = 2,
  CMPBE_TPIB_KIND_OUTPUT_BLOCK = 3,
  CMPBE_TPIB_KIND_MAX_VALUE_ALLOWED = 3
};
CMPBE_CHUNK_ENUM(cmpbe_chunk_TPPO_address_space) {
  CMPBE_TPPO_ADDRESS_SPACE_PRIVATE = 0, CMPBE_TPPO_ADDRESS_SPACE_GLOBAL = 1, CMPBE_TPPO_ADDRESS_SPACE_LOCAL = 2,
  CMPBE_TPPO_ADDRESS_SPACE_CONSTANT = 3,
  CMPBE_TPPO_ADDRESS_SPACE_MAX_VALUE_ALLOWED = 3
};

/* ---- Records ------------------------------------------------------------------------------------------------ */

/* A string: size is the length without the terminating NUL; data points to NUL-terminated bytes. */
typedef struct cmpbe_chunk_STRI {
  uint32_t size;
  uint8_t *data;
} cmpbe_chunk_STRI;

/* Binary blocks: raw bytes; written padded with zeros to a multiple of 4, read back with the padded size. */
typedef struct cmpbe_chunk_DBUG { uint32_t size; uint8_t *data; } cmpbe_chunk_DBUG;
typedef struct cmpbe_chunk_OBJC { uint32_t size; uint8_t *data; } cmpbe_chunk_OBJC;
typedef struct cmpbe_chunk_D3DS { uint32_t size; uint8_t *data; } cmpbe_chunk_D3DS;

/* Types. */
typedef struct cmpbe_chunk_TYPE cmpbe_chunk_TYPE;
typedef struct cmpbe_chunk_TPSE cmpbe_chunk_TPSE;

typedef struct cmpbe_chunk_TPAC { uint32_t offset; } cmpbe_chunk_TPAC;

typedef struct cmpbe_chunk_TPGE {
  cmpbe_chunk_TPGE_scalar_type scalar_type; /* u8 */
  uint8_t vector_size;
  cmpbe_chunk_TPGE_scalar_size scalar_size; /* u8 */
  cmpbe_chunk_TPGE_precision precision;     /* u8 */
  uint32_t stride;
  cmpbe_chunk_TPGE_aux_qualifier aux_qualifier; /* u8 */
  uint8_t component;
} cmpbe_chunk_TPGE;

typedef struct cmpbe_chunk_TPMA {
  uint8_t nof_columns;
  uint8_t is_row_major; /* b8 */
  uint32_t major_stride;
  cmpbe_chunk_TPGE column_type;
} cmpbe_chunk_TPMA;

/* TPQU, TPPR and TPPW: opaque object types that carry only a scalar size. */
typedef struct cmpbe_chunk_TPQU { cmpbe_chunk_TPGE_scalar_size scalar_size; } cmpbe_chunk_TPQU;
typedef struct cmpbe_chunk_TPPR { cmpbe_chunk_TPGE_scalar_size scalar_size; } cmpbe_chunk_TPPR;
typedef struct cmpbe_chunk_TPPW { cmpbe_chunk_TPGE_scalar_size scalar_size; } cmpbe_chunk_TPPW;

typedef struct cmpbe_chunk_TPSA { uint32_t kind; } cmpbe_chunk_TPSA;

typedef struct cmpbe_chunk_TPIB {
  cmpbe_chunk_TPIB_layout layout; /* u8 */
  cmpbe_chunk_TPIB_kind kind;     /* u8 */
  uint32_t stride;
  uint32_t nof_members;
  cmpbe_chunk_TPSE *tpse;
  cmpbe_chunk_STRI *instance_name; /* optional */
} cmpbe_chunk_TPIB;

typedef struct cmpbe_chunk_TPST {
  uint32_t stride;
  uint32_t nof_members;
  cmpbe_chunk_STRI type_name;
  cmpbe_chunk_TPSE *tpse;
} cmpbe_chunk_TPST;

/* Union block_type: exactly one member is set. */
struct cmpbe_chunk_TYPE {
  cmpbe_chunk_TPAC *tpac;
  struct cmpbe_chunk_TPAR *tpar;
  cmpbe_chunk_TPGE *tpge;
  cmpbe_chunk_TPIB *tpib;
  cmpbe_chunk_TPMA *tpma;
  struct cmpbe_chunk_TPPO *tppo;
  cmpbe_chunk_TPQU *tpqu;
  cmpbe_chunk_TPPR *tppr;
  cmpbe_chunk_TPPW *tppw;
  cmpbe_chunk_TPSA *tpsa;
  cmpbe_chunk_TPST *tpst;
};

typedef struct cmpbe_chunk_TPAR {
  uint32_t array_size;
  cmpbe_chunk_TYPE element_type;
} cmpbe_chunk_TPAR;

typedef struct cmpbe_chunk_TPPO {
  cmpbe_chunk_TPGE_scalar_size scalar_size;     /* u8 */
  cmpbe_chunk_TPPO_address_space address_space; /* u8 */
  cmpbe_chunk_TYPE pointed_type;
} cmpbe_chunk_TPPO;

struct cmpbe_chunk_TPSE {
  cmpbe_chunk_STRI name;
  uint32_t offset;
  cmpbe_chunk_symbol_flags flags; /* u8 */
  uint16_t location;
  uint32_t semantics; /* a plain u32 here, unlike SYMB */
  cmpbe_chunk_TYPE type;
};

/* Symbols. */
typedef struct cmpbe_chunk_RLOC {
  uint16_t sym_idx;
  uint16_t uni_offset;
  uint16_t reg_offset;
  uint16_t size;
} cmpbe_chunk_RLOC;

typedef struct cmpbe_chunk_RELO {
  uint32_t offset;
  cmpbe_chunk_RELO_kind kind; /* u16 */
  uint8_t section_idx;
} cmpbe_chunk_RELO;

typedef struct cmpbe_chunk_FIXP {
  uint32_t kind;
  uint32_t offset;
  uint32_t value;
  uint8_t needs_high; /* b8 */
} cmpbe_chunk_FIXP;

typedef struct cmpbe_chunk_SINI {
  uint32_t count;
  uint32_t *values;
} cmpbe_chunk_SINI;

typedef struct cmpbe_chunk_SYMB {
  cmpbe_chunk_STRI name;
  cmpbe_chunk_symbol_flags flags;       /* u8 */
  cmpbe_chunk_SYMB_semantics semantics; /* u8 */
  uint32_t address;
  uint16_t binding;
  uint16_t location;
  cmpbe_chunk_TYPE type;
  uint32_t nof_rloc;
  cmpbe_chunk_RLOC *rloc;
  uint32_t nof_relo;
  cmpbe_chunk_RELO *relo;
  uint32_t nof_fixp;
  cmpbe_chunk_FIXP *fixp;
  cmpbe_chunk_SINI *sini; /* optional */
} cmpbe_chunk_SYMB;

typedef struct cmpbe_chunk_SSYM {
  uint32_t count;
  cmpbe_chunk_SYMB *symb;
} cmpbe_chunk_SSYM;

/* Executables. */
typedef struct cmpbe_chunk_EPTA {
  cmpbe_chunk_STRI sym_lhs_name;
  uint32_t sym_lhs_offset;
  cmpbe_chunk_STRI sym_rhs_name;
  uint32_t sym_rhs_offset;
} cmpbe_chunk_EPTA;

typedef struct cmpbe_chunk_FSHA {
  uint32_t tls_size;
  uint32_t offset;
  uint32_t nof_reg;
  uint32_t nof_rmu;
  cmpbe_chunk_FSHA_flags flags;
  cmpbe_chunk_FSHA_variant variant;
} cmpbe_chunk_FSHA;

typedef struct cmpbe_chunk_GREL {
  uint32_t nof_global_relo;
  cmpbe_chunk_RELO *relo;
} cmpbe_chunk_GREL;

/* SPDb: one 64-bit value, high word first. */
typedef struct cmpbe_chunk_SPDb { uint32_t ffbd_hi; uint32_t ffbd_lo; } cmpbe_chunk_SPDb;
typedef struct cmpbe_chunk_SPDc { uint16_t preload_compute; } cmpbe_chunk_SPDc;
typedef struct cmpbe_chunk_SPDv { uint16_t preload_vertex; } cmpbe_chunk_SPDv;

/* SPDf: per-render-target arrays of rt_count elements; the three byte arrays are padded in the stream to a stream
 * offset that is a multiple of 4. size and type are bytes in the stream and 32-bit values here. */
typedef struct cmpbe_chunk_SPDf {
  uint8_t r62_alias;
  uint16_t preload_fragment;
  uint32_t rt_count;
  uint8_t *rt_index;
  cmpbe_chunk_TPGE_scalar_size *size;
  cmpbe_chunk_TPGE_scalar_type *type;
  uint32_t *return_addr;
} cmpbe_chunk_SPDf;

typedef struct cmpbe_chunk_PDSC {
  uint16_t varying0;
  uint16_t varying1;
  uint8_t primary_shader_wait;
} cmpbe_chunk_PDSC;

/* The architecture-specific part of an executable; union block_svtx: exactly one of spdb, spdc, spdf, spdv. */
typedef struct cmpbe_chunk_SVTX {
  uint8_t default_image_srt;
  uint8_t default_texture_srt;
  uint8_t default_sampler_srt;
  uint8_t default_attribute_srt;
  uint8_t default_uniform_srt;
  cmpbe_chunk_SPDb *spdb;
  cmpbe_chunk_SPDc *spdc;
  cmpbe_chunk_SPDf *spdf;
  cmpbe_chunk_SPDv *spdv;
  cmpbe_chunk_PDSC *pdsc; /* optional */
} cmpbe_chunk_SVTX;

typedef struct cmpbe_chunk_FD3D { cmpbe_chunk_FD3D_output_type output_type; /* u8 */ } cmpbe_chunk_FD3D;

typedef struct cmpbe_chunk_XPTR {
  uint32_t offset;
  uint32_t constant_0;
  uint32_t constant_1;
  uint32_t constant_2;
  uint32_t constant_3;
  uint8_t swizzle_x;
  uint8_t swizzle_y;
  uint8_t swizzle_z;
  uint8_t swizzle_w;
  cmpbe_chunk_STRI *sym_rhs_name; /* optional */
} cmpbe_chunk_XPTR;

typedef struct cmpbe_chunk_XPTL {
  cmpbe_chunk_STRI sym_lhs_name;
  uint32_t sym_lhs_offset;
  uint32_t nof_rhs;
  cmpbe_chunk_XPTR *xptr;
} cmpbe_chunk_XPTL;

typedef struct cmpbe_chunk_XPTA {
  uint32_t nof_xptl;
  cmpbe_chunk_XPTL *xptl;
} cmpbe_chunk_XPTA;

typedef struct cmpbe_chunk_VLKN {
  uint16_t used_set_bitmask;
  uint32_t offset_first_sw_blend;
} cmpbe_chunk_VLKN;

/* One executable. In the stream both counts precede both arrays. */
typedef struct cmpbe_chunk_EBIN {
  uint32_t rt_num;
  uint32_t aux_idx;
  uint32_t nof_rloc;
  uint32_t nof_epta;
  cmpbe_chunk_RLOC *rloc;
  cmpbe_chunk_EPTA *epta;
  uint32_t data_section_offset;
  cmpbe_chunk_FSHA fsha;
  cmpbe_chunk_STRI *entrypoint_name; /* optional members from here to vlkn */
  cmpbe_chunk_DBUG *dbug;
  cmpbe_chunk_GREL *grel;
  cmpbe_chunk_SVTX *svtx;
  cmpbe_chunk_FD3D *fd3d;
  cmpbe_chunk_XPTA *xpta;
  cmpbe_chunk_VLKN *vlkn;
  cmpbe_chunk_OBJC objc; /* the machine code, always last */
} cmpbe_chunk_EBIN;

/* Stages. */
typedef struct cmpbe_chunk_VEHW {
  cmpbe_chunk_VEHW_core core;
  int32_t major;
  int32_t minor;
} cmpbe_chunk_VEHW;

typedef struct cmpbe_chunk_VELA { cmpbe_chunk_VELA_lang lang; } cmpbe_chunk_VELA;

typedef struct cmpbe_chunk_UBUF {
  uint32_t count;
  uint32_t *sizes;
} cmpbe_chunk_UBUF;

/* The common part of every stage but blend. */
typedef struct cmpbe_chunk_CMMN {
  cmpbe_chunk_VELA vela;
  cmpbe_chunk_SSYM sinp;
  cmpbe_chunk_SSYM sout;
  cmpbe_chunk_SSYM suni;
  cmpbe_chunk_SSYM simg;
  cmpbe_chunk_SSYM ssmp;
  cmpbe_chunk_SSYM s3bo;
  cmpbe_chunk_UBUF ubuf;
  uint32_t nof_ebin;
  cmpbe_chunk_EBIN *ebin;
} cmpbe_chunk_CMMN;

typedef struct cmpbe_chunk_CBLE {
  cmpbe_chunk_SSYM suni;
  cmpbe_chunk_UBUF ubuf;
  cmpbe_chunk_SSYM svar;
  cmpbe_chunk_EBIN ebin;
} cmpbe_chunk_CBLE;

typedef struct cmpbe_chunk_KPAR {
  cmpbe_chunk_STRI declared_name;
  cmpbe_chunk_STRI uniform_name;
  cmpbe_chunk_KPAR_flags flags;
} cmpbe_chunk_KPAR;

typedef struct cmpbe_chunk_KWGS { uint32_t x; uint32_t y; uint32_t z; } cmpbe_chunk_KWGS;

typedef struct cmpbe_chunk_KERN {
  cmpbe_chunk_STRI name;
  uint32_t nof_kpar;
  cmpbe_chunk_KPAR *kpar;
  uint32_t workgroup_local_size;
  uint16_t thread_limit_hint;
  cmpbe_chunk_KWGS *workgroup_size; /* optional */
} cmpbe_chunk_KERN;

typedef struct cmpbe_chunk_CCOM {
  cmpbe_chunk_CMMN cmmn;
  cmpbe_chunk_KERN kern;
} cmpbe_chunk_CCOM;

typedef struct cmpbe_chunk_OUTV {
  cmpbe_chunk_STRI name;
  cmpbe_chunk_TYPE type;
  uint16_t location;
  uint16_t nb_locations_used;
} cmpbe_chunk_OUTV;

typedef struct cmpbe_chunk_FOTV {
  uint8_t nb_outputs;
  cmpbe_chunk_OUTV *outputs;
} cmpbe_chunk_FOTV;

typedef struct cmpbe_chunk_LCAL { uint8_t local_storage_size; } cmpbe_chunk_LCAL;
typedef struct cmpbe_chunk_BLDM { cmpbe_chunk_BLDM_flags flags; } cmpbe_chunk_BLDM;

typedef struct cmpbe_chunk_ACHN {
  cmpbe_chunk_STRI sampler_name;
  cmpbe_chunk_STRI uniform_name;
  cmpbe_chunk_ACHN_kind kind; /* u8 */
  uint8_t rt;
  uint8_t sampler_component;
  uint8_t uniform_component;
} cmpbe_chunk_ACHN;

typedef struct cmpbe_chunk_AINF {
  uint32_t count;
  cmpbe_chunk_ACHN *achn;
} cmpbe_chunk_AINF;

typedef struct cmpbe_chunk_CFRA {
  cmpbe_chunk_CMMN cmmn;
  cmpbe_chunk_FOTV *output_vars; /* optional members, in this order */
  cmpbe_chunk_LCAL *lcal;
  cmpbe_chunk_BLDM *bldm;
  cmpbe_chunk_AINF *alpha_info;
} cmpbe_chunk_CFRA;

typedef struct cmpbe_chunk_GPOS {
  cmpbe_chunk_GPOS_kind kind; /* u8 */
  cmpbe_chunk_STRI sym_a_name;
  cmpbe_chunk_STRI sym_b_name;
} cmpbe_chunk_GPOS;

typedef struct cmpbe_chunk_VMVW { uint8_t num_views; } cmpbe_chunk_VMVW;

typedef struct cmpbe_chunk_CVER {
  cmpbe_chunk_CMMN cmmn;
  cmpbe_chunk_GPOS *gpos; /* optional */
  cmpbe_chunk_VMVW *vmvw; /* optional */
} cmpbe_chunk_CVER;

typedef struct cmpbe_chunk_MTES {
  uint32_t n_vertices;
  cmpbe_chunk_MTES_primitive_mode primitive_mode; /* u8 */
  cmpbe_chunk_MTES_vertex_spacing vertex_spacing; /* u8 */
  cmpbe_chunk_MTES_ordering ordering;             /* u8 */
  uint8_t point_mode;                             /* b8 */
  uint32_t max_tessfactor;
  uint8_t has_control_point_phase; /* b8 */
  uint8_t n_vertices_in;
} cmpbe_chunk_MTES;

typedef struct cmpbe_chunk_CTSC {
  cmpbe_chunk_CMMN cmmn;
  uint32_t workgroup_local_size;
  cmpbe_chunk_MTES mtes;
} cmpbe_chunk_CTSC;

typedef struct cmpbe_chunk_CTSE {
  cmpbe_chunk_CMMN cmmn;
  cmpbe_chunk_MTES mtes;
} cmpbe_chunk_CTSE;

typedef struct cmpbe_chunk_MGEO {
  uint16_t n_invocations;
  uint16_t max_vertices;
  uint8_t layered_rendering; /* b8 */
  cmpbe_chunk_MGEO_input_primitive_mode input_primitive_mode;   /* u8 */
  cmpbe_chunk_MGEO_output_primitive_mode output_primitive_mode; /* u8 */
  uint8_t stream_mask;
  uint8_t rasterizer_pos_slot;
  uint8_t nb_patch_vertices;
} cmpbe_chunk_MGEO;

typedef struct cmpbe_chunk_GSVC {
  uint16_t nof_layers;
  uint32_t *index_counts;
  uint32_t nof_vertices;
  uint32_t primitives_generated;
} cmpbe_chunk_GSVC;

typedef struct cmpbe_chunk_CGEO {
  cmpbe_chunk_CMMN cmmn;
  cmpbe_chunk_MGEO mgeo;
  cmpbe_chunk_GSVC *gsvc; /* optional */
} cmpbe_chunk_CGEO;

typedef struct cmpbe_chunk_SSRC {
  uint32_t extra;
  cmpbe_chunk_STRI shader_src;
  cmpbe_chunk_STRI *linked_shader_src; /* optional */
} cmpbe_chunk_SSRC;

/* The root. Union block_qvb2: exactly one stage pointer is set. */
typedef struct cmpbe_chunk_QVB2 {
  uint32_t version; /* always 22 in the stream */
  cmpbe_chunk_VEHW vehw;
  cmpbe_chunk_CBLE *cble;
  cmpbe_chunk_CCOM *ccom;
  cmpbe_chunk_CFRA *cfra;
  cmpbe_chunk_CVER *cver;
  cmpbe_chunk_CTSC *ctsc;
  cmpbe_chunk_CTSE *ctse;
  cmpbe_chunk_CGEO *cgeo;
  cmpbe_chunk_SSRC *ssrc;     /* optional */
  cmpbe_chunk_D3DS *d3ds;     /* optional */
  cmpbe_chunk_STRI *variants; /* optional */
} cmpbe_chunk_QVB2;

/* ---- Callbacks ---------------------------------------------------------------------------------------------- */

/* Returns a block of at least size bytes, or NULL. cmpbe_mempool_alloc_cb fits, with the pool as user data. */
typedef void *(*cmpbe_chunk_alloc_fn)(void *user_data, size_t size);
typedef void (*cmpbe_chunk_free_fn)(void *user_data, void *block);
/* Receives the reader or writer that reports, the status and the message; the text is valid during the call only.
 * A reader may pass a copy of itself: use only its callbacks and user data. */
typedef void (*cmpbe_chunk_error_fn)(void *source, int status, const char *message);

/* ---- Reader --------------------------------------------------------------------------------------------------- */

typedef struct cmpbe_chunk_reader {
  cmpbe_chunk_alloc_fn alloc;
  cmpbe_chunk_free_fn free; /* kept, never called: the tree is released by the owner of the allocator */
  cmpbe_chunk_error_fn error;
  void *user_data;
  const uint8_t *data;
  uint32_t total_size;
  uint32_t end;      /* one past the last byte the current chunk may use */
  uint32_t position; /* next byte to read, counted from the start of the stream */
} cmpbe_chunk_reader;

/* Stores the callbacks and the stream; end = size, position 0. Leaves the user data alone. */
void cmpbe_chunk_reader_init(cmpbe_chunk_reader *reader, cmpbe_chunk_alloc_fn alloc, cmpbe_chunk_free_fn free,
                             cmpbe_chunk_error_fn error, const void *data, uint32_t size);

/* Reads one root chunk and stores the new root in *root as soon as it is allocated (so a failed read may leave a
 * partly filled tree there). Bytes after the root chunk are ignored. Records, strings and blocks all come from the
 * allocation callback and are never released by the reader; every record is zeroed before it is filled.
 *
 * Sizes and counts are believed only as far as the stream holds them (status 3): a structured chunk whose size
 * runs past its enclosing payload gives "Reported size for block RLOC is larger than its enclosing block", a
 * string or block that does so "Could not read entire binary chunk", a count whose elements' headers cannot fit in
 * the rest of the payload "Number of elements of 'rloc' does not fit in block EBIN", and TYPE chunks nested deeper
 * than CMPBE_CHUNK_TYPE_MAX_DEPTH "Block TYPE nested deeper than 128 levels". */
int cmpbe_chunk_read_QVB2(cmpbe_chunk_reader *reader, cmpbe_chunk_QVB2 **root);

/* The 8-byte header at the reader's position: tag and size 0 at the end of the current chunk. */
int cmpbe_chunk_read_header(cmpbe_chunk_reader *reader, uint32_t *tag, uint32_t *size);

/* One whole chunk of the named tag into a record the caller provides. */
int cmpbe_chunk_read_STRI(cmpbe_chunk_reader *reader, cmpbe_chunk_STRI *record);
int cmpbe_chunk_read_TPGE(cmpbe_chunk_reader *reader, cmpbe_chunk_TPGE *record);
int cmpbe_chunk_read_TPSE(cmpbe_chunk_reader *reader, cmpbe_chunk_TPSE *record);
int cmpbe_chunk_read_TYPE(cmpbe_chunk_reader *reader, cmpbe_chunk_TYPE *record);
int cmpbe_chunk_read_MTES(cmpbe_chunk_reader *reader, cmpbe_chunk_MTES *record);
int cmpbe_chunk_read_RLOC(cmpbe_chunk_reader *reader, cmpbe_chunk_RLOC *record);
int cmpbe_chunk_read_RELO(cmpbe_chunk_reader *reader, cmpbe_chunk_RELO *record);
int cmpbe_chunk_read_UBUF(cmpbe_chunk_reader *reader, cmpbe_chunk_UBUF *record);
int cmpbe_chunk_read_EBIN(cmpbe_chunk_reader *reader, cmpbe_chunk_EBIN *record);
int cmpbe_chunk_read_SSYM(cmpbe_chunk_reader *reader, cmpbe_chunk_SSYM *record);
int cmpbe_chunk_read_CMMN(cmpbe_chunk_reader *reader, cmpbe_chunk_CMMN *record);

/* size bytes of the current chunk's payload copied into a new block (NULL for 0 bytes). */
int cmpbe_chunk_read_binary(cmpbe_chunk_reader *reader, uint32_t size, uint8_t **data);

/* ---- Writer --------------------------------------------------------------------------------------------------- */

typedef struct cmpbe_chunk_writer {
  cmpbe_chunk_alloc_fn alloc;
  cmpbe_chunk_free_fn free; /* may be NULL */
  cmpbe_chunk_error_fn error; /* may be NULL */
  void *user_data;            /* set by the caller before cmpbe_chunk_writer_init */
  uint8_t *buffer;
  uint32_t capacity;
  uint32_t size;
  uint32_t position; /* where the next byte goes; always equal to size */
} cmpbe_chunk_writer;

/* Allocates the first 256 bytes; 2 without a message when that fails. */
int cmpbe_chunk_writer_init(cmpbe_chunk_writer *writer, cmpbe_chunk_alloc_fn alloc, cmpbe_chunk_free_fn free,
                            cmpbe_chunk_error_fn error);
/* Releases the buffer through the release callback, when there is one. */
void cmpbe_chunk_writer_term(cmpbe_chunk_writer *writer);

/* Appends the whole container (version always 22); NULL appends nothing. The result is buffer[0 .. size). A failed
 * write leaves a partial stream in the buffer, which the caller discards. */
int cmpbe_chunk_write_QVB2(cmpbe_chunk_writer *writer, const cmpbe_chunk_QVB2 *root);

/* One whole chunk (header and payload) per call; NULL appends nothing and returns 0. */
int cmpbe_chunk_write_STRI(cmpbe_chunk_writer *writer, const cmpbe_chunk_STRI *record);
int cmpbe_chunk_write_TPGE(cmpbe_chunk_writer *writer, const cmpbe_chunk_TPGE *record);
int cmpbe_chunk_write_UBUF(cmpbe_chunk_writer *writer, const cmpbe_chunk_UBUF *record);
int cmpbe_chunk_write_MTES(cmpbe_chunk_writer *writer, const cmpbe_chunk_MTES *record);
int cmpbe_chunk_write_TPSE(cmpbe_chunk_writer *writer, const cmpbe_chunk_TPSE *record);
int cmpbe_chunk_write_TYPE(cmpbe_chunk_writer *writer, const cmpbe_chunk_TYPE *record);
int cmpbe_chunk_write_SSYM(cmpbe_chunk_writer *writer, const cmpbe_chunk_SSYM *record);
int cmpbe_chunk_write_EBIN(cmpbe_chunk_writer *writer, const cmpbe_chunk_EBIN *record);
int cmpbe_chunk_write_CMMN(cmpbe_chunk_writer *writer, const cmpbe_chunk_CMMN *record);

/* Primitive little-endian appends; 0, or 2 when the buffer cannot grow. */
int cmpbe_chunk_write_u8(cmpbe_chunk_writer *writer, uint8_t value);
int cmpbe_chunk_write_u16(cmpbe_chunk_writer *writer, uint16_t value);
int cmpbe_chunk_write_u32(cmpbe_chunk_writer *writer, uint32_t value);
int cmpbe_chunk_write_zero_u8(cmpbe_chunk_writer *writer);

/* Payload sizes in bytes (header not counted), as the writer puts them in the headers. */
uint32_t cmpbe_chunk_size_TYPE(const cmpbe_chunk_TYPE *record);
uint32_t cmpbe_chunk_size_CMMN(const cmpbe_chunk_CMMN *record);
uint32_t cmpbe_chunk_size_KERN(const cmpbe_chunk_KERN *record);
uint32_t cmpbe_chunk_size_CFRA(const cmpbe_chunk_CFRA *record);
uint32_t cmpbe_chunk_size_CVER(const cmpbe_chunk_CVER *record);
uint32_t cmpbe_chunk_size_CGEO(const cmpbe_chunk_CGEO *record);
uint32_t cmpbe_chunk_size_TPST(const cmpbe_chunk_TPST *record);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_CHUNK_H */
