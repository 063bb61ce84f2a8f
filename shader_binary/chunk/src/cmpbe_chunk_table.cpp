// The QVB2 field table: every tag's payload fields in payload order, with the record members they fill.

#include "cmpbe_chunk_table.h"

#include <cstddef>

namespace {

// ---- Enumerations ------------------------------------------------------------------------------------------------

const char *const VEHW_core_names[] = {
    "INVALID",    "VESK_Q10x", "VESK_Q12x", "INVALID",   "INVALID",   "VESK_Q26x", "VESK_Q22x", "VESK_TCOx",
    "VESK_Q36x",  "VESK_Q32x", "VESK_Q33x", "VESK_TQAx", "VESK_TWOx", "VESK_TJUx", "VESK_TLUx", "VESK_TXEx",
    "VESK_TZIx"};
// The position in the list is the stored value, so new names go at the end together with a raised
// maximum. SPIRV is 7 and ESSL320 is 8; sorting the list would give existing values other names.
const char *const VELA_lang_names[] = {"INVALID", "ESSL1",   "ESSL3", "OPENCL", "ESSL310",
                                       "OPENCL2", "HLSL",    "SPIRV", "ESSL320"};
const char *const ACHN_kind_names[] = {"INVALID", "CONSTANT_0",        "CONSTANT_1", "SAMPLER",
                                       "UNIFORM", "UNIFORM_X_SAMPLER", "RT0"};
// The names are digits, yet they still make this a named enumeration with value_names set, not a
// flag set.
const char *const GPOS_kind_names[] = {"0", "1"};
const char *const MTES_primitive_mode_names[] = {"UNSET", "ISOLINES", "TRIANGLES", "QUADS"};
const char *const MTES_vertex_spacing_names[] = {"UNSET", "EQUAL", "FRACTIONAL_EVEN", "FRACTIONAL_ODD", "POW2"};
const char *const MTES_ordering_names[] = {"UNSET", "CCW", "CW"};
// The second INVALID at index 5 is a hole in the value range. It has to stay, or
// TRIANGLES_ADJACENCY and PATCH would slide from 6 and 7 to 5 and 6.
const char *const MGEO_input_primitive_mode_names[] = {"INVALID",   "POINTS",  "LINES",               "LINES_ADJACENCY",
                                                       "TRIANGLES", "INVALID", "TRIANGLES_ADJACENCY", "PATCH"};
const char *const MGEO_output_primitive_mode_names[] = {"INVALID", "POINTS", "LINE_STRIP", "TRIANGLE_STRIP"};
// Values 0 and 1 are both INVALID, so the first usable kind is ABS16 at 2 and the last is
// PSV_DISPLACEMENT at 13. Dropping the second placeholder would shift every later name by one.
const char *const RELO_kind_names[] = {"INVALID",
                                       "INVALID",
                                       "ABS16",
                                       "ABS32",
                                       "ABS64",
                                       "ATTR_INDEX_LS0",
                                       "ATTR_INDEX_LS1",
                                       "UNIFORM_INDEX_LS0",
                                       "UNIFORM_INDEX_LS1",
                                       "UNIFORM_BUFFER_INDEX_LS0",
                                       "UNIFORM_BUFFER_INDEX_LS1",
                                       "LS_DISPLACEMENT_LS0",
                                       "LS_DISPLACEMENT_LS1",
                                       "PSV_DISPLACEMENT"};
const char *const FD3D_output_type_names[] = {"DEPTH_NONE", "DEPTH_GENERAL", "DEPTH_GREATER_EQUAL",
                                              "DEPTH_LESS_EQUAL"};
// The numbers on the right mark every fifth value and help when checking an insertion. INVALID
// fills the holes at 28, 29, 36 to 38 and 40, so that IS_FRONT_FACING stays at 39 and
// CULL_DISTANCE ends the list at 77.
const char *const SYMB_semantics_names[] = {
    "NONE",                                   // 0
    "VESK_SSBO",
    "VESK_SSBO_MAX_ARRAY_INDEX",
    "VESK_IMAGE_SIZES",
    "VESK_TEXTURE_SIZES",
    "VESK_ATOMIC_COUNTERS",                   // 5
    "VESK_COLOR_SPACE_COEFF",
    "VESK_TEXTURE_GATHER_MIRROR",
    "VESK_NO_RMU",
    "VESK_FRAGCOORD_OFFSET",
    "VESK_TB_ICD",                            // 10
    "VESK_VERTEX_IS_PREVIOUS",
    "VESK_TEXTURE_SIZES_SPIRV",
    "VESK_SAMPLER_SPIRV",
    "VESK_PATCH_VERTICES_IN_TESS_CONTROL",
    "VESK_PATCH_VERTICES_IN_TESS_EVALUATION", // 15
    "VESK_POINT_SIZE_PARAMETERS",
    "VESK_PRIMITIVES_GENERATED",
    "VESK_SAMPLE_BUFFERS",
    "VESK_SAMPLE_NUM_MASK",
    "VESK_SAMPLE_POSITION",                   // 20
    "VESK_TESS_IS_PREVIOUS",
    "VESK_VIEW_ID",
    "VESK_VIEWPORT_TRANSFORM",
    "VESK_ROTATE",
    "VESK_ROTATE_INVERT",                     // 25
    "VESK_ROTATE_POINT_COORD",
    "VESK_BLEND_COLOR",
    "INVALID",
    "INVALID",
    "VERTEX_INDEX",                           // 30
    "INSTANCE_INDEX",
    "VERTEX_ID",
    "PRIMITIVE_ID",
    "INSTANCE_ID",
    "SAMPLE_ID",                              // 35
    "INVALID",
    "INVALID",
    "INVALID",
    "IS_FRONT_FACING",
    "INVALID",                                // 40
    "POINT_COORD",
    "FRAG_COORD",
    "FB_COLOR",
    "FB_DEPTH",
    "FB_STENCIL",                             // 45
    "NUM_WORK_GROUPS",
    "WORK_GROUP_SIZE",
    "WORK_GROUP_ID",
    "LOCAL_INVOCATION_ID",
    "GLOBAL_INVOCATION_ID",                   // 50
    "LOCAL_INVOCATION_INDEX",
    "HELPER_INVOCATION",
    "INVOCATION_ID",
    "PATCH_VERTICES_IN",
    "TESS_COORD",                             // 55
    "SAMPLE_POSITION",
    "SAMPLE_MASK_IN",
    "LAYER",
    "PRIMITIVE_ID_OUT",
    "TESS_LEVEL_OUTER",                       // 60
    "TESS_LEVEL_INNER",
    "INDEX_BUFFER",
    "BOUNDING_BOX",
    "CLIP_POSITION",
    "CLAMPED_POINTSIZE",                      // 65
    "FRAG_COLOR",
    "FRAG_DATA",
    "FRAG_DEPTH",
    "FRAG_STENCIL",
    "POSITION",                               // 70
    "POINTSIZE",
    "VIEW_ID",
    "VESK_FRAG_PILOT_INSTANCE_ID",
    "PER_VERTEX",
    "FRAG_POSITION",                          // 75
    "CLIP_DISTANCE",
    "CULL_DISTANCE"};
// The type text looks these words up again, without case, as tokens with a "qvb2_" prefix: FLOAT
// becomes qvb2_float. A renamed or added word needs a matching token, or the text shows an empty
// value.
const char *const TPGE_scalar_type_names[] = {"INVALID", "FLOAT", "SINT", "UINT", "BOOL"};
// The stored value is a code, not a bit count: 2 stands for "32". There is no INVALID entry, so a
// zeroed field reads as 8 bits.
const char *const TPGE_scalar_size_names[] = {"8", "16", "32", "64"};
const char *const TPGE_precision_names[] = {"UNKNOWN", "HIGHP", "MEDIUMP", "LOWP"};
// As with the scalar types, each name has a token in the type text, so value 1 prints as
// qvb2_storage_block.
const char *const TPIB_kind_names[] = {"UNIFORM_BUFFER", "STORAGE_BLOCK", "INPUT_BLOCK", "OUTPUT_BLOCK"};
const char *const TPPO_address_space_names[] = {"PRIVATE", "GLOBAL", "LOCAL", "CONSTANT"};

// N is deduced from a reference to the array, so a plain pointer does not compile here. Five names
// give 4, the highest value that has a name.
template <size_t N> constexpr uint32_t lastIndex(const char *const (&)[N]) { return N - 1; }

} // namespace

// A named enumeration has one name per value up to its maximum; the static_asserts keep table and maximum in step.
#define CMPBE_NAMED_ENUM(E, MAX)                                                                                      \
  static_assert(lastIndex(E##_names) == (MAX), "one name per value of " #E);                                         \
  const cmpbe_chunk_enum cmpbe_chunk_enum_##E = {#E, (MAX), E##_names};
// Flag sets carry a null value_names, since a combination of bits has no single name. The type
// text tests for that null and prints the value in hex, so code that reads names has to check the
// pointer first.
#define CMPBE_FLAG_ENUM(E, MAX) const cmpbe_chunk_enum cmpbe_chunk_enum_##E = {#E, (MAX), nullptr};

// VEHW_core has 17 names, so this line compiles only while its maximum is 16. The first macro
// argument is pasted into the table name and also becomes the enumeration's own name string.
CMPBE_NAMED_ENUM(VEHW_core, CMPBE_VEHW_CORE_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(VELA_lang, CMPBE_VELA_LANG_MAX_VALUE_ALLOWED)
CMPBE_FLAG_ENUM(KPAR_flags, CMPBE_KPAR_FLAGS_MAX_VALUE_ALLOWED)
CMPBE_FLAG_ENUM(BLDM_flags, CMPBE_BLDM_FLAGS_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(ACHN_kind, CMPBE_ACHN_KIND_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(GPOS_kind, CMPBE_GPOS_KIND_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(MTES_primitive_mode, CMPBE_MTES_PRIMITIVE_MODE_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(MTES_vertex_spacing, CMPBE_MTES_VERTEX_SPACING_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(MTES_ordering, CMPBE_MTES_ORDERING_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(MGEO_input_primitive_mode, CMPBE_MGEO_INPUT_PRIMITIVE_MODE_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(MGEO_output_primitive_mode, CMPBE_MGEO_OUTPUT_PRIMITIVE_MODE_MAX_VALUE_ALLOWED)
CMPBE_FLAG_ENUM(FSHA_flags, CMPBE_FSHA_FLAGS_MAX_VALUE_ALLOWED)
CMPBE_FLAG_ENUM(FSHA_variant, CMPBE_FSHA_VARIANT_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(RELO_kind, CMPBE_RELO_KIND_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(FD3D_output_type, CMPBE_FD3D_OUTPUT_TYPE_MAX_VALUE_ALLOWED)
CMPBE_FLAG_ENUM(symbol_flags, CMPBE_SYMBOL_FLAGS_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(SYMB_semantics, CMPBE_SYMB_SEMANTICS_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(TPGE_scalar_type, CMPBE_TPGE_SCALAR_TYPE_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(TPGE_scalar_size, CMPBE_TPGE_SCALAR_SIZE_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(TPGE_precision, CMPBE_TPGE_PRECISION_MAX_VALUE_ALLOWED)
CMPBE_FLAG_ENUM(TPGE_aux_qualifier, CMPBE_TPGE_AUX_QUALIFIER_MAX_VALUE_ALLOWED)
CMPBE_FLAG_ENUM(TPIB_layout, CMPBE_TPIB_LAYOUT_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(TPIB_kind, CMPBE_TPIB_KIND_MAX_VALUE_ALLOWED)
CMPBE_NAMED_ENUM(TPPO_address_space, CMPBE_TPPO_ADDRESS_SPACE_MAX_VALUE_ALLOWED)

// ---- Field lists ---------------------------------------------------------------------------------------------------
//
// One line per payload field, in payload order. T is the tag whose record holds the member m.

#define CMPBE_REC(T) cmpbe_chunk_##T
#define CMPBE_FIELD(kind, width, T, m, ...)                                                                            \
  { #m, CMPBE_CHUNK_FIELD_##kind, width, (uint8_t)sizeof(CMPBE_REC(T)::m), 0, (uint16_t)offsetof(CMPBE_REC(T), m),    \
    __VA_ARGS__ }

#define U8(T, m) CMPBE_FIELD(UINT, 1, T, m, 0, 0, 0, nullptr, nullptr)
#define U16(T, m) CMPBE_FIELD(UINT, 2, T, m, 0, 0, 0, nullptr, nullptr)
#define U32(T, m) CMPBE_FIELD(UINT, 4, T, m, 0, 0, 0, nullptr, nullptr)
#define S32(T, m) CMPBE_FIELD(SINT, 4, T, m, 0, 0, 0, nullptr, nullptr)
#define B8(T, m) CMPBE_FIELD(BOOL, 1, T, m, 0, 0, 0, nullptr, nullptr)
#define ENUM(T, m, width, E) CMPBE_FIELD(ENUM, width, T, m, 0, 0, 0, &cmpbe_chunk_enum_##E, nullptr)
#define VERSION(T, m) CMPBE_FIELD(VERSION, 4, T, m, 0, 0, 0, nullptr, nullptr)
#define RESERVED(width) { "reserved", CMPBE_CHUNK_FIELD_RESERVED, width, 0, 0, 0, 0, 0, 0, nullptr, nullptr }
#define CHUNK(T, m, S) CMPBE_FIELD(CHUNK, 0, T, m, 0, 0, CMPBE_CHUNK_ID_##S, nullptr, nullptr)
#define OPTIONAL(T, m, S) CMPBE_FIELD(OPTIONAL, 0, T, m, 0, 0, CMPBE_CHUNK_ID_##S, nullptr, nullptr)
#define UNION(T, m, S, U) CMPBE_FIELD(UNION, 0, T, m, 0, 0, CMPBE_CHUNK_ID_##S, nullptr, &U)
#define ARRAY(T, m, S, count)                                                                                         \
  CMPBE_FIELD(CHUNK_ARRAY, 0, T, m, (uint16_t)offsetof(CMPBE_REC(T), count), (uint8_t)sizeof(CMPBE_REC(T)::count),    \
              CMPBE_CHUNK_ID_##S, nullptr, nullptr)
// An array of values: stream width, element width in the record, padding flags and the enumeration the writer
// checks the elements against (nullptr for plain numbers).
#define VALUES(T, m, width, element_width, flags, count, enumeration)                                                 \
  { #m, CMPBE_CHUNK_FIELD_VALUE_ARRAY, width, element_width, flags, (uint16_t)offsetof(CMPBE_REC(T), m),              \
    (uint16_t)offsetof(CMPBE_REC(T), count), (uint8_t)sizeof(CMPBE_REC(T)::count), 0, enumeration, nullptr }

namespace {

// The number is how many UNION entries stand next to each other in the field list. Walks over the
// list jump ahead by it, so adding an alternative means changing both. Here the seven run from
// cble to cgeo.
const cmpbe_chunk_union block_qvb2 = {"block_qvb2", 7};
// Four alternatives: spdb, spdc, spdf and spdv in SVTX_fields.
const cmpbe_chunk_union block_svtx = {"block_svtx", 4};
// Eleven alternatives, from tpac to tpst, which make up the whole of TYPE_fields.
const cmpbe_chunk_union block_type = {"block_type", 11};

// The fixed part is 4 for the version, 8 + 12 for VEHW and 8 for whichever block is present, which
// gives the 32 in the tag table. The three optional chunks add nothing to it. The union entries
// must stay consecutive, because walks treat them as one field.
const cmpbe_chunk_field QVB2_fields[] = {
    VERSION(QVB2, version),       CHUNK(QVB2, vehw, VEHW),
    UNION(QVB2, cble, CBLE, block_qvb2), UNION(QVB2, ccom, CCOM, block_qvb2), UNION(QVB2, cfra, CFRA, block_qvb2),
    UNION(QVB2, cver, CVER, block_qvb2), UNION(QVB2, ctsc, CTSC, block_qvb2), UNION(QVB2, ctse, CTSE, block_qvb2),
    UNION(QVB2, cgeo, CGEO, block_qvb2),
    OPTIONAL(QVB2, ssrc, SSRC),   OPTIONAL(QVB2, d3ds, D3DS),   OPTIONAL(QVB2, variants, STRI),
};
const cmpbe_chunk_field VEHW_fields[] = {ENUM(VEHW, core, 4, VEHW_core), S32(VEHW, major), S32(VEHW, minor)};
// Two SSYM and one UBUF take 8 + 4 bytes each and EBIN takes 8 + 60, so the minimum is 36 + 68 =
// 104. A change to the fixed fields of EBIN therefore moves the minimum here too.
const cmpbe_chunk_field CBLE_fields[] = {CHUNK(CBLE, suni, SSYM), CHUNK(CBLE, ubuf, UBUF), CHUNK(CBLE, svar, SSYM),
                                         CHUNK(CBLE, ebin, EBIN)};
const cmpbe_chunk_field CCOM_fields[] = {CHUNK(CCOM, cmmn, CMMN), CHUNK(CCOM, kern, KERN)};
// Only the common part is required, so the minimum is 8 + 100 = 108, the same as for CVER, whose
// other chunks are optional as well.
const cmpbe_chunk_field CFRA_fields[] = {CHUNK(CFRA, cmmn, CMMN), OPTIONAL(CFRA, output_vars, FOTV),
                                         OPTIONAL(CFRA, lcal, LCAL), OPTIONAL(CFRA, bldm, BLDM),
                                         OPTIONAL(CFRA, alpha_info, AINF)};
const cmpbe_chunk_field CVER_fields[] = {CHUNK(CVER, cmmn, CMMN), OPTIONAL(CVER, gpos, GPOS),
                                         OPTIONAL(CVER, vmvw, VMVW)};
// The plain number sits between two nested chunks, so its place in the payload depends on how long
// CMMN turned out to be. Payload order and record order are independent, because each entry
// carries its own record offset.
const cmpbe_chunk_field CTSC_fields[] = {CHUNK(CTSC, cmmn, CMMN), U32(CTSC, workgroup_local_size),
                                         CHUNK(CTSC, mtes, MTES)};
const cmpbe_chunk_field CTSE_fields[] = {CHUNK(CTSE, cmmn, CMMN), CHUNK(CTSE, mtes, MTES)};
const cmpbe_chunk_field CGEO_fields[] = {CHUNK(CGEO, cmmn, CMMN), CHUNK(CGEO, mgeo, MGEO),
                                         OPTIONAL(CGEO, gsvc, GSVC)};
// The minimum of 100 is 12 for VELA, 6 * 12 for the symbol tables, 12 for UBUF and 4 for nof_ebin.
// The ebin array counts as empty there.
const cmpbe_chunk_field CMMN_fields[] = {
    CHUNK(CMMN, vela, VELA), CHUNK(CMMN, sinp, SSYM), CHUNK(CMMN, sout, SSYM), CHUNK(CMMN, suni, SSYM),
    CHUNK(CMMN, simg, SSYM), CHUNK(CMMN, ssmp, SSYM), CHUNK(CMMN, s3bo, SSYM), CHUNK(CMMN, ubuf, UBUF),
    U32(CMMN, nof_ebin),     ARRAY(CMMN, ebin, EBIN, nof_ebin)};
const cmpbe_chunk_field VELA_fields[] = {ENUM(VELA, lang, 4, VELA_lang)};
// The count comes before the values in the payload, so a forward read knows how many four-byte
// numbers follow. With a count of 0 the payload is just these 4 bytes, the listed minimum.
const cmpbe_chunk_field UBUF_fields[] = {U32(UBUF, count), VALUES(UBUF, sizes, 4, 4, 0, count, nullptr)};
// Fixed fields follow the kpar array, so their payload positions move with the number and size of
// the parameters. RESERVED(2) fills up the word that thread_limit_hint starts.
const cmpbe_chunk_field KERN_fields[] = {
    CHUNK(KERN, name, STRI),         U32(KERN, nof_kpar),          ARRAY(KERN, kpar, KPAR, nof_kpar),
    U32(KERN, workgroup_local_size), U16(KERN, thread_limit_hint), RESERVED(2),
    OPTIONAL(KERN, workgroup_size, KWGS)};
const cmpbe_chunk_field KPAR_fields[] = {CHUNK(KPAR, declared_name, STRI), CHUNK(KPAR, uniform_name, STRI),
                                         ENUM(KPAR, flags, 4, KPAR_flags)};
const cmpbe_chunk_field KWGS_fields[] = {U32(KWGS, x), U32(KWGS, y), U32(KWGS, z)};
// The count is a single byte, so at most 255 outputs can be described. The two reserved entries, 1
// and 2 bytes, fill the rest of its word; they have no record member and so no offset.
const cmpbe_chunk_field FOTV_fields[] = {U8(FOTV, nb_outputs), RESERVED(1), RESERVED(2),
                                         ARRAY(FOTV, outputs, OUTV, nb_outputs)};
const cmpbe_chunk_field OUTV_fields[] = {CHUNK(OUTV, name, STRI), CHUNK(OUTV, type, TYPE), U16(OUTV, location),
                                         U16(OUTV, nb_locations_used)};
const cmpbe_chunk_field LCAL_fields[] = {U8(LCAL, local_storage_size), RESERVED(1), RESERVED(2)};
const cmpbe_chunk_field BLDM_fields[] = {ENUM(BLDM, flags, 4, BLDM_flags)};
const cmpbe_chunk_field AINF_fields[] = {U32(AINF, count), ARRAY(AINF, achn, ACHN, count)};
const cmpbe_chunk_field ACHN_fields[] = {CHUNK(ACHN, sampler_name, STRI), CHUNK(ACHN, uniform_name, STRI),
                                         ENUM(ACHN, kind, 1, ACHN_kind),  U8(ACHN, rt),
                                         U8(ACHN, sampler_component),     U8(ACHN, uniform_component)};
// One byte of kind and three reserved bytes make a word, and the two names cost at least 8 bytes
// each: 4 + 16 = 20.
const cmpbe_chunk_field GPOS_fields[] = {ENUM(GPOS, kind, 1, GPOS_kind), RESERVED(1), RESERVED(2),
                                         CHUNK(GPOS, sym_a_name, STRI), CHUNK(GPOS, sym_b_name, STRI)};
const cmpbe_chunk_field VMVW_fields[] = {U8(VMVW, num_views), RESERVED(1), RESERVED(2)};
// The one-byte members are grouped so that the words stay whole: four of them fill the second
// word, and two plus RESERVED(2) fill the last. The total is 16 bytes. A new byte field should
// take its space from the reserved bytes to keep that size.
const cmpbe_chunk_field MTES_fields[] = {
    U32(MTES, n_vertices),
    ENUM(MTES, primitive_mode, 1, MTES_primitive_mode),
    ENUM(MTES, vertex_spacing, 1, MTES_vertex_spacing),
    ENUM(MTES, ordering, 1, MTES_ordering),
    B8(MTES, point_mode),
    U32(MTES, max_tessfactor),
    B8(MTES, has_control_point_phase),
    U8(MTES, n_vertices_in),
    RESERVED(2)};
// Six one-byte fields follow two halfwords, and RESERVED(2) rounds the sum 4 + 6 + 2 to 12.
const cmpbe_chunk_field MGEO_fields[] = {
    U16(MGEO, n_invocations),
    U16(MGEO, max_vertices),
    B8(MGEO, layered_rendering),
    ENUM(MGEO, input_primitive_mode, 1, MGEO_input_primitive_mode),
    ENUM(MGEO, output_primitive_mode, 1, MGEO_output_primitive_mode),
    U8(MGEO, stream_mask),
    U8(MGEO, rasterizer_pos_slot),
    U8(MGEO, nb_patch_vertices),
    RESERVED(2)};
// index_counts has one four-byte number per layer and stands in the middle, so nof_vertices begins
// at payload byte 4 + 4 * nof_layers: byte 12 for two layers. The count member is two bytes wide,
// and that width is stored with the field so that it is loaded correctly.
const cmpbe_chunk_field GSVC_fields[] = {U16(GSVC, nof_layers), RESERVED(2),
                                         VALUES(GSVC, index_counts, 4, 4, 0, nof_layers, nullptr),
                                         U32(GSVC, nof_vertices), U32(GSVC, primitives_generated)};
const cmpbe_chunk_field SSRC_fields[] = {U32(SSRC, extra), CHUNK(SSRC, shader_src, STRI),
                                         OPTIONAL(SSRC, linked_shader_src, STRI)};

// Both counts come ahead of both arrays, so each ARRAY has to name its own count member. The
// minimum is 16 for the four leading numbers, 4 for data_section_offset, 8 + 24 for FSHA and 8 for
// an empty OBJC, in all 60. OBJC comes last, after a run of optional chunks, and is required.
const cmpbe_chunk_field EBIN_fields[] = {
    U32(EBIN, rt_num),
    U32(EBIN, aux_idx),
    U32(EBIN, nof_rloc),
    U32(EBIN, nof_epta),
    ARRAY(EBIN, rloc, RLOC, nof_rloc),
    ARRAY(EBIN, epta, EPTA, nof_epta),
    U32(EBIN, data_section_offset),
    CHUNK(EBIN, fsha, FSHA),
    OPTIONAL(EBIN, entrypoint_name, STRI),
    OPTIONAL(EBIN, dbug, DBUG),
    OPTIONAL(EBIN, grel, GREL),
    OPTIONAL(EBIN, svtx, SVTX),
    OPTIONAL(EBIN, fd3d, FD3D),
    OPTIONAL(EBIN, xpta, XPTA),
    OPTIONAL(EBIN, vlkn, VLKN),
    CHUNK(EBIN, objc, OBJC)};
const cmpbe_chunk_field RLOC_fields[] = {U16(RLOC, sym_idx), U16(RLOC, uni_offset), U16(RLOC, reg_offset),
                                         U16(RLOC, size)};
const cmpbe_chunk_field EPTA_fields[] = {CHUNK(EPTA, sym_lhs_name, STRI), U32(EPTA, sym_lhs_offset),
                                         CHUNK(EPTA, sym_rhs_name, STRI), U32(EPTA, sym_rhs_offset)};
const cmpbe_chunk_field FSHA_fields[] = {U32(FSHA, tls_size), U32(FSHA, offset), U32(FSHA, nof_reg),
                                         U32(FSHA, nof_rmu),  ENUM(FSHA, flags, 4, FSHA_flags),
                                         ENUM(FSHA, variant, 4, FSHA_variant)};
const cmpbe_chunk_field GREL_fields[] = {U32(GREL, nof_global_relo), ARRAY(GREL, relo, RELO, nof_global_relo)};
// The kind is stored in two bytes although its values end at 13; with section_idx and one reserved
// byte it completes the second word.
const cmpbe_chunk_field RELO_fields[] = {U32(RELO, offset), ENUM(RELO, kind, 2, RELO_kind), U8(RELO, section_idx),
                                         RESERVED(1)};
// Five one-byte defaults and three reserved bytes take 8 bytes, and the header of the one chosen
// alternative takes 8 more, which gives 16. The four UNION entries must stay together and match
// the count in block_svtx.
const cmpbe_chunk_field SVTX_fields[] = {
    U8(SVTX, default_image_srt),     U8(SVTX, default_texture_srt), U8(SVTX, default_sampler_srt),
    U8(SVTX, default_attribute_srt), U8(SVTX, default_uniform_srt), RESERVED(1),
    RESERVED(2),
    UNION(SVTX, spdb, SPDb, block_svtx), UNION(SVTX, spdc, SPDc, block_svtx),
    UNION(SVTX, spdf, SPDf, block_svtx), UNION(SVTX, spdv, SPDv, block_svtx),
    OPTIONAL(SVTX, pdsc, PDSC)};
const cmpbe_chunk_field SPDb_fields[] = {U32(SPDb, ffbd_hi), U32(SPDb, ffbd_lo)};
const cmpbe_chunk_field SPDc_fields[] = {U16(SPDc, preload_compute), RESERVED(2)};
const cmpbe_chunk_field SPDv_fields[] = {U16(SPDv, preload_vertex), RESERVED(2)};
// Four parallel lists share rt_count. The first three hold one byte per entry in the stream and
// carry the PAD4 flag, which return_addr with its four-byte entries does not need. In the record,
// size and type widen to four-byte elements while rt_index stays at one byte, so the two widths
// must not be mixed up.
const cmpbe_chunk_field SPDf_fields[] = {
    U8(SPDf, r62_alias),
    RESERVED(1),
    U16(SPDf, preload_fragment),
    U32(SPDf, rt_count),
    VALUES(SPDf, rt_index, 1, 1, CMPBE_CHUNK_VALUES_PAD4, rt_count, nullptr),
    VALUES(SPDf, size, 1, 4, CMPBE_CHUNK_VALUES_PAD4, rt_count, &cmpbe_chunk_enum_TPGE_scalar_size),
    VALUES(SPDf, type, 1, 4, CMPBE_CHUNK_VALUES_PAD4, rt_count, &cmpbe_chunk_enum_TPGE_scalar_type),
    VALUES(SPDf, return_addr, 4, 4, 0, rt_count, nullptr)};
const cmpbe_chunk_field PDSC_fields[] = {U16(PDSC, varying0), U16(PDSC, varying1), U8(PDSC, primary_shader_wait),
                                         RESERVED(1), RESERVED(2)};
const cmpbe_chunk_field FD3D_fields[] = {ENUM(FD3D, output_type, 1, FD3D_output_type), RESERVED(1), RESERVED(2)};
const cmpbe_chunk_field XPTA_fields[] = {U32(XPTA, nof_xptl), ARRAY(XPTA, xptl, XPTL, nof_xptl)};
// XPTL nests a second level of arrays: XPTA holds the XPTL records, and each of them has its own
// nof_rhs and its own XPTR list.
const cmpbe_chunk_field XPTL_fields[] = {CHUNK(XPTL, sym_lhs_name, STRI), U32(XPTL, sym_lhs_offset),
                                         U32(XPTL, nof_rhs), ARRAY(XPTL, xptr, XPTR, nof_rhs)};
// Five words and four swizzle bytes make the 24 fixed bytes. The right-hand name is optional here,
// unlike sym_rhs_name in EPTA, so its pointer in the record can be null.
const cmpbe_chunk_field XPTR_fields[] = {
    U32(XPTR, offset),     U32(XPTR, constant_0), U32(XPTR, constant_1), U32(XPTR, constant_2),
    U32(XPTR, constant_3), U8(XPTR, swizzle_x),   U8(XPTR, swizzle_y),   U8(XPTR, swizzle_z),
    U8(XPTR, swizzle_w),   OPTIONAL(XPTR, sym_rhs_name, STRI)};
const cmpbe_chunk_field VLKN_fields[] = {U16(VLKN, used_set_bitmask), RESERVED(2), U32(VLKN, offset_first_sw_blend)};

const cmpbe_chunk_field SSYM_fields[] = {U32(SSYM, count), ARRAY(SSYM, symb, SYMB, count)};
// Three count and array pairs follow one another, and a count sits directly before its own array.
// The fixed bytes are 20 up to location, including 8 for the name, then 16 for an empty type and
// 12 for the counts: 48.
const cmpbe_chunk_field SYMB_fields[] = {
    CHUNK(SYMB, name, STRI),
    ENUM(SYMB, flags, 1, symbol_flags),
    ENUM(SYMB, semantics, 1, SYMB_semantics),
    RESERVED(2),
    U32(SYMB, address),
    U16(SYMB, binding),
    U16(SYMB, location),
    CHUNK(SYMB, type, TYPE),
    U32(SYMB, nof_rloc),
    ARRAY(SYMB, rloc, RLOC, nof_rloc),
    U32(SYMB, nof_relo),
    ARRAY(SYMB, relo, RELO, nof_relo),
    U32(SYMB, nof_fixp),
    ARRAY(SYMB, fixp, FIXP, nof_fixp),
    OPTIONAL(SYMB, sini, SINI)};
// The kind is a plain number without an enumeration, so no maximum is attached to it.
const cmpbe_chunk_field FIXP_fields[] = {U32(FIXP, kind),      U32(FIXP, offset), U32(FIXP, value),
                                         B8(FIXP, needs_high), RESERVED(1),       RESERVED(2)};
const cmpbe_chunk_field SINI_fields[] = {U32(SINI, count), VALUES(SINI, values, 4, 4, 0, count, nullptr)};
// Each alternative is a pointer in the record, and at most one is expected to be set. Those
// pointers let types nest to any depth, although TPAR, TPPO and TPSE hold a TYPE directly inside
// their records.
const cmpbe_chunk_field TYPE_fields[] = {
    UNION(TYPE, tpac, TPAC, block_type), UNION(TYPE, tpar, TPAR, block_type), UNION(TYPE, tpge, TPGE, block_type),
    UNION(TYPE, tpib, TPIB, block_type), UNION(TYPE, tpma, TPMA, block_type), UNION(TYPE, tppo, TPPO, block_type),
    UNION(TYPE, tpqu, TPQU, block_type), UNION(TYPE, tppr, TPPR, block_type), UNION(TYPE, tppw, TPPW, block_type),
    UNION(TYPE, tpsa, TPSA, block_type), UNION(TYPE, tpst, TPST, block_type)};
const cmpbe_chunk_field TPAC_fields[] = {U32(TPAC, offset)};
// The element type is a full TYPE, so arrays of arrays are nested TPAR chunks. Its minimum is 4 +
// 8 + 8 = 20: the number, the header of TYPE and the header of the alternative within it.
const cmpbe_chunk_field TPAR_fields[] = {U32(TPAR, array_size), CHUNK(TPAR, element_type, TYPE)};
const cmpbe_chunk_field TPGE_fields[] = {
    ENUM(TPGE, scalar_type, 1, TPGE_scalar_type), U8(TPGE, vector_size),
    ENUM(TPGE, scalar_size, 1, TPGE_scalar_size), ENUM(TPGE, precision, 1, TPGE_precision),
    U32(TPGE, stride),
    ENUM(TPGE, aux_qualifier, 1, TPGE_aux_qualifier), U8(TPGE, component),
    RESERVED(2)};
// The members come before the optional instance name, and the text prints them in that order too.
// That name is the only OPTIONAL field in any type record, which the text printer relies on.
const cmpbe_chunk_field TPIB_fields[] = {
    ENUM(TPIB, layout, 1, TPIB_layout), ENUM(TPIB, kind, 1, TPIB_kind), RESERVED(2),
    U32(TPIB, stride),                  U32(TPIB, nof_members),         ARRAY(TPIB, tpse, TPSE, nof_members),
    OPTIONAL(TPIB, instance_name, STRI)};
// The column type is a TPGE and not a general TYPE, so its whole 12-byte payload counts towards
// the minimum: 4 + 4 + 8 + 12 = 28. One reserved byte sits on each side of is_row_major.
const cmpbe_chunk_field TPMA_fields[] = {U8(TPMA, nof_columns),  RESERVED(1), B8(TPMA, is_row_major), RESERVED(1),
                                         U32(TPMA, major_stride), CHUNK(TPMA, column_type, TPGE)};
// The scalar size uses the same code table as TPGE, so a 64-bit pointer is stored as 3.
const cmpbe_chunk_field TPPO_fields[] = {ENUM(TPPO, scalar_size, 1, TPGE_scalar_size),
                                         ENUM(TPPO, address_space, 1, TPPO_address_space), RESERVED(2),
                                         CHUNK(TPPO, pointed_type, TYPE)};
const cmpbe_chunk_field TPQU_fields[] = {ENUM(TPQU, scalar_size, 1, TPGE_scalar_size), RESERVED(1), RESERVED(2)};
const cmpbe_chunk_field TPPR_fields[] = {ENUM(TPPR, scalar_size, 1, TPGE_scalar_size), RESERVED(1), RESERVED(2)};
const cmpbe_chunk_field TPPW_fields[] = {ENUM(TPPW, scalar_size, 1, TPGE_scalar_size), RESERVED(1), RESERVED(2)};
const cmpbe_chunk_field TPSA_fields[] = {U32(TPSA, kind)};
const cmpbe_chunk_field TPST_fields[] = {U32(TPST, stride), U32(TPST, nof_members), CHUNK(TPST, type_name, STRI),
                                         ARRAY(TPST, tpse, TPSE, nof_members)};
// semantics is a plain four-byte number here, while SYMB stores it in one byte checked against
// SYMB_semantics. The flags do share symbol_flags with SYMB.
const cmpbe_chunk_field TPSE_fields[] = {
    CHUNK(TPSE, name, STRI),  U32(TPSE, offset),        ENUM(TPSE, flags, 1, symbol_flags), RESERVED(1),
    U16(TPSE, location),      U32(TPSE, semantics),     CHUNK(TPSE, type, TYPE)};

// The result is one byte, so a list may have at most 255 entries; the longest at present, EBIN,
// has 16.
template <size_t N> constexpr uint8_t countOf(const cmpbe_chunk_field (&)[N]) { return (uint8_t)N; }

} // namespace

// The tag value is built from the four characters of T, so T has to be exactly four long, and case
// matters: SPDb and SPDf differ only in the last letter. T also selects the field list and the
// record type, so the three cannot drift apart.
#define TAG_FIELDS(T, min)                                                                                            \
  {CMPBE_CHUNK_TAG(#T[0], #T[1], #T[2], #T[3]), #T, CMPBE_CHUNK_PAYLOAD_FIELDS, countOf(T##_fields), min,             \
   sizeof(cmpbe_chunk_##T), T##_fields}
// Blobs and strings have no field list and a minimum of 0, so an empty one is valid and adds only
// its 8-byte header to a parent.
#define TAG_RAW(T, payload)                                                                                           \
  {CMPBE_CHUNK_TAG(#T[0], #T[1], #T[2], #T[3]), #T, CMPBE_CHUNK_PAYLOAD_##payload, 0, 0, sizeof(cmpbe_chunk_##T),    \
   nullptr}

// Minimum payload sizes as the format fixes them. GSVC has no listed minimum; its 12 is what its fixed fields
// (nof_layers, reserved, nof_vertices, primitives_generated) need, as cmpbe_chunk_fixed_payload_size derives.
const cmpbe_chunk_tag_desc cmpbe_chunk_tags[CMPBE_CHUNK_ID_COUNT] = {
    TAG_FIELDS(QVB2, 32),  TAG_FIELDS(VEHW, 12),  TAG_FIELDS(CBLE, 104), TAG_FIELDS(CCOM, 136),
    TAG_FIELDS(CFRA, 108), TAG_FIELDS(CVER, 108), TAG_FIELDS(CTSC, 136), TAG_FIELDS(CTSE, 132),
    TAG_FIELDS(CGEO, 128), TAG_FIELDS(CMMN, 100), TAG_FIELDS(VELA, 4),   TAG_FIELDS(UBUF, 4),
    TAG_FIELDS(KERN, 20),  TAG_FIELDS(KPAR, 20),  TAG_FIELDS(KWGS, 12),  TAG_FIELDS(FOTV, 4),
    TAG_FIELDS(OUTV, 28),  TAG_FIELDS(LCAL, 4),   TAG_FIELDS(BLDM, 4),   TAG_FIELDS(AINF, 4),
    TAG_FIELDS(ACHN, 20),  TAG_FIELDS(GPOS, 20),  TAG_FIELDS(VMVW, 4),   TAG_FIELDS(MTES, 16),
    TAG_FIELDS(MGEO, 12),  TAG_FIELDS(GSVC, 12),  TAG_FIELDS(SSRC, 12),  TAG_RAW(D3DS, BLOB),

    TAG_FIELDS(EBIN, 60),  TAG_FIELDS(RLOC, 8),   TAG_FIELDS(EPTA, 24),  TAG_FIELDS(FSHA, 24),
    TAG_RAW(DBUG, BLOB),   TAG_FIELDS(GREL, 4),   TAG_FIELDS(RELO, 8),   TAG_FIELDS(SVTX, 16),
    TAG_FIELDS(SPDb, 8),   TAG_FIELDS(SPDc, 4),   TAG_FIELDS(SPDf, 8),   TAG_FIELDS(SPDv, 4),
    TAG_FIELDS(PDSC, 8),   TAG_FIELDS(FD3D, 4),   TAG_FIELDS(XPTA, 4),   TAG_FIELDS(XPTL, 16),
    TAG_FIELDS(XPTR, 24),  TAG_FIELDS(VLKN, 8),   TAG_RAW(OBJC, BLOB),

    TAG_RAW(STRI, STRING), TAG_FIELDS(SSYM, 4),   TAG_FIELDS(SYMB, 48),  TAG_FIELDS(FIXP, 16),
    TAG_FIELDS(SINI, 4),   TAG_FIELDS(TYPE, 8),   TAG_FIELDS(TPAC, 4),   TAG_FIELDS(TPAR, 20),
    TAG_FIELDS(TPGE, 12),  TAG_FIELDS(TPIB, 12),  TAG_FIELDS(TPMA, 28),  TAG_FIELDS(TPPO, 20),
    TAG_FIELDS(TPQU, 4),   TAG_FIELDS(TPPR, 4),   TAG_FIELDS(TPPW, 4),   TAG_FIELDS(TPSA, 4),
    TAG_FIELDS(TPST, 16),  TAG_FIELDS(TPSE, 36),
};

// Compares the tag with each row in turn and returns a pointer into the static table, which the
// caller must not free. An unknown tag gives null, so callers have to test the result.
const cmpbe_chunk_tag_desc *cmpbe_chunk_find_tag(uint32_t tag) {
  // The loop variable must be a reference: with a copy, the returned address would dangle.
  for (const cmpbe_chunk_tag_desc &desc : cmpbe_chunk_tags)
    if (desc.tag == tag)
      return &desc;
  return nullptr;
}

// Adds up what a payload needs when every optional chunk is absent and every array is empty,
// calling itself for required nested chunks. The recursion ends because a union adds only a
// header, so TYPE never descends into TPAR and back.
uint32_t cmpbe_chunk_fixed_payload_size(cmpbe_chunk_id id) {
  // The id is used directly as an index, so the rows of the table must stand in the order of
  // cmpbe_chunk_id. The compiler rejects surplus rows but does not notice two that are swapped.
  const cmpbe_chunk_tag_desc &desc = cmpbe_chunk_tags[id];
  uint32_t size = 0;
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    switch (field.kind) {
    case CMPBE_CHUNK_FIELD_CHUNK:
      // A nested chunk costs 8 bytes of header plus its own fixed payload: VEHW inside QVB2 adds 8
      // + 12 = 20.
      size += 8 + cmpbe_chunk_fixed_payload_size((cmpbe_chunk_id)field.tag);
      break;
    case CMPBE_CHUNK_FIELD_UNION:
      // One alternative is present, but which one is unknown, so only its header can be counted.
      size += 8;
      // Steps to the last alternative, and the loop's own increment then leaves the union. In QVB2
      // the union starts at index 2, i becomes 8, and the next field read is ssrc at 9.
      i += field.union_info->alternative_count - 1;
      break;
    // These can be absent or empty and so add nothing; the count of an array is a field of its own
    // and is added below.
    case CMPBE_CHUNK_FIELD_OPTIONAL:
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY:
    case CMPBE_CHUNK_FIELD_VALUE_ARRAY:
      break;
    default:
      // Numbers, enumerations, the version and reserved bytes all take their stream width, not the
      // width of the record member.
      size += field.width;
      break;
    }
  }
  return size;
}
