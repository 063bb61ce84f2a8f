/* The QVB2 field table: how every one of the 65 chunk tags is laid out, described once.
 *
 * Each tag has a descriptor with its minimum payload size, the size of its record and, for structured chunks, the
 * list of its payload fields in payload order. Each field says its kind, its width in the stream, where its member
 * lives in the record and, for sub-chunks, which tag it holds. The binary reader and writer walk these lists; the
 * text form and the C-source export print from the same lists, so a tag's layout is never spelled out twice. */
#ifndef CMPBE_CHUNK_TABLE_H
#define CMPBE_CHUNK_TABLE_H

#include <stdint.h>

#include "cmpbe_chunk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Index of a tag in cmpbe_chunk_tags. */
typedef enum cmpbe_chunk_id {
  /* root and stages */
  CMPBE_CHUNK_ID_QVB2, CMPBE_CHUNK_ID_VEHW, CMPBE_CHUNK_ID_CBLE, CMPBE_CHUNK_ID_CCOM, CMPBE_CHUNK_ID_CFRA,
  CMPBE_CHUNK_ID_CVER, CMPBE_CHUNK_ID_CTSC, CMPBE_CHUNK_ID_CTSE, CMPBE_CHUNK_ID_CGEO, CMPBE_CHUNK_ID_CMMN,
  CMPBE_CHUNK_ID_VELA, CMPBE_CHUNK_ID_UBUF, CMPBE_CHUNK_ID_KERN, CMPBE_CHUNK_ID_KPAR, CMPBE_CHUNK_ID_KWGS,
  CMPBE_CHUNK_ID_FOTV, CMPBE_CHUNK_ID_OUTV, CMPBE_CHUNK_ID_LCAL, CMPBE_CHUNK_ID_BLDM, CMPBE_CHUNK_ID_AINF,
  CMPBE_CHUNK_ID_ACHN, CMPBE_CHUNK_ID_GPOS, CMPBE_CHUNK_ID_VMVW, CMPBE_CHUNK_ID_MTES, CMPBE_CHUNK_ID_MGEO,
  CMPBE_CHUNK_ID_GSVC, CMPBE_CHUNK_ID_SSRC, CMPBE_CHUNK_ID_D3DS,
  /* executables */
  CMPBE_CHUNK_ID_EBIN, CMPBE_CHUNK_ID_RLOC, CMPBE_CHUNK_ID_EPTA, CMPBE_CHUNK_ID_FSHA, CMPBE_CHUNK_ID_DBUG,
  CMPBE_CHUNK_ID_GREL, CMPBE_CHUNK_ID_RELO, CMPBE_CHUNK_ID_SVTX, CMPBE_CHUNK_ID_SPDb, CMPBE_CHUNK_ID_SPDc,
  CMPBE_CHUNK_ID_SPDf, CMPBE_CHUNK_ID_SPDv, CMPBE_CHUNK_ID_PDSC, CMPBE_CHUNK_ID_FD3D, CMPBE_CHUNK_ID_XPTA,
  CMPBE_CHUNK_ID_XPTL, CMPBE_CHUNK_ID_XPTR, CMPBE_CHUNK_ID_VLKN, CMPBE_CHUNK_ID_OBJC,
  /* symbols, strings and types */
  CMPBE_CHUNK_ID_STRI, CMPBE_CHUNK_ID_SSYM, CMPBE_CHUNK_ID_SYMB, CMPBE_CHUNK_ID_FIXP, CMPBE_CHUNK_ID_SINI,
  CMPBE_CHUNK_ID_TYPE, CMPBE_CHUNK_ID_TPAC, CMPBE_CHUNK_ID_TPAR, CMPBE_CHUNK_ID_TPGE, CMPBE_CHUNK_ID_TPIB,
  CMPBE_CHUNK_ID_TPMA, CMPBE_CHUNK_ID_TPPO, CMPBE_CHUNK_ID_TPQU, CMPBE_CHUNK_ID_TPPR, CMPBE_CHUNK_ID_TPPW,
  CMPBE_CHUNK_ID_TPSA, CMPBE_CHUNK_ID_TPST, CMPBE_CHUNK_ID_TPSE,
  CMPBE_CHUNK_ID_COUNT
} cmpbe_chunk_id;

/* The four letters of a tag as the little-endian u32 of the stream: the first letter is the lowest byte. */
#define CMPBE_CHUNK_TAG(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) | (uint32_t)(uint8_t)(b) << 8 | (uint32_t)(uint8_t)(c) << 16 | (uint32_t)(uint8_t)(d) << 24)

typedef enum cmpbe_chunk_field_kind {
  CMPBE_CHUNK_FIELD_UINT,        /* u8, u16, u32 */
  CMPBE_CHUNK_FIELD_SINT,        /* s32 */
  CMPBE_CHUNK_FIELD_BOOL,        /* b8: 0 or 1 */
  CMPBE_CHUNK_FIELD_ENUM,        /* 8, 16 or 32 bits in the stream, 32 in the record, 0 to the maximum */
  CMPBE_CHUNK_FIELD_RESERVED,    /* u8 or u16 that must be zero; no member */
  CMPBE_CHUNK_FIELD_VERSION,     /* the root's u32 version: read must be 22, always written as 22 */
  CMPBE_CHUNK_FIELD_CHUNK,       /* a whole chunk of one tag, its record embedded */
  CMPBE_CHUNK_FIELD_OPTIONAL,    /* a whole chunk of one tag or nothing; a pointer, NULL when absent */
  CMPBE_CHUNK_FIELD_CHUNK_ARRAY, /* count chunks of one tag; a pointer to a contiguous array */
  CMPBE_CHUNK_FIELD_VALUE_ARRAY, /* count integers; a pointer to the values */
  CMPBE_CHUNK_FIELD_UNION        /* one alternative of a union: a pointer; consecutive fields form the union */
} cmpbe_chunk_field_kind;

/* How a tag's payload is made. */
typedef enum cmpbe_chunk_payload_kind {
  CMPBE_CHUNK_PAYLOAD_FIELDS, /* the field list */
  CMPBE_CHUNK_PAYLOAD_STRING, /* STRI: bytes, then 1 to 4 zero bytes */
  CMPBE_CHUNK_PAYLOAD_BLOB    /* DBUG, OBJC, D3DS: raw bytes padded to a multiple of 4 */
} cmpbe_chunk_payload_kind;

/* An enumeration: its name in messages ("TPGE_scalar_type"), its maximum and, when its values have names, the
 * name of every value from 0 to the maximum ("INVALID" where a value names nothing). */
typedef struct cmpbe_chunk_enum {
  const char *name;
  uint32_t max;
  const char *const *value_names; /* NULL for flag sets and unnamed enumerations */
} cmpbe_chunk_enum;

/* A union: its name in messages ("block_type") and the number of its alternatives, which are that many
 * consecutive CMPBE_CHUNK_FIELD_UNION fields. */
typedef struct cmpbe_chunk_union {
  const char *name;
  uint8_t alternative_count;
} cmpbe_chunk_union;

/* Value-array element flags. */
#define CMPBE_CHUNK_VALUES_PAD4 0x1u /* followed by zero bytes up to a stream offset that is a multiple of 4 */

typedef struct cmpbe_chunk_field {
  const char *name;   /* the member name, also printed by the text and C-source forms; "reserved" for padding */
  uint8_t kind;       /* cmpbe_chunk_field_kind */
  uint8_t width;      /* stream width in bytes of an integer, enumeration or reserved field, or of an array element */
  uint8_t record_width; /* width of the member (of an array element) in the record */
  uint8_t flags;        /* value arrays: CMPBE_CHUNK_VALUES_* */
  uint16_t offset;      /* of the member in the record */
  uint16_t count_offset; /* arrays: offset of the count member, an earlier integer field of the same record */
  uint8_t count_width;   /* arrays: width of the count member */
  uint8_t tag;           /* cmpbe_chunk_id of a sub-chunk, array element or union alternative */
  const cmpbe_chunk_enum *enumeration; /* enumerations, and value arrays whose elements the writer range-checks */
  const cmpbe_chunk_union *union_info; /* union alternatives */
} cmpbe_chunk_field;

typedef struct cmpbe_chunk_tag_desc {
  uint32_t tag;            /* as stored in the stream */
  const char *name;        /* the four letters */
  uint8_t payload;         /* cmpbe_chunk_payload_kind */
  uint8_t field_count;
  uint32_t min_payload;    /* the reader refuses smaller payloads */
  uint32_t record_size;    /* sizeof the record */
  const cmpbe_chunk_field *fields;
} cmpbe_chunk_tag_desc;

/* Indexed by cmpbe_chunk_id. */
extern const cmpbe_chunk_tag_desc cmpbe_chunk_tags[CMPBE_CHUNK_ID_COUNT];

/* The enumerations the text form prints by name, and the flag sets. */
extern const cmpbe_chunk_enum cmpbe_chunk_enum_VEHW_core, cmpbe_chunk_enum_VELA_lang, cmpbe_chunk_enum_KPAR_flags,
    cmpbe_chunk_enum_BLDM_flags, cmpbe_chunk_enum_ACHN_kind, cmpbe_chunk_enum_GPOS_kind,
    cmpbe_chunk_enum_MTES_primitive_mode, cmpbe_chunk_enum_MTES_vertex_spacing, cmpbe_chunk_enum_MTES_ordering,
    cmpbe_chunk_enum_MGEO_input_primitive_mode, cmpbe_chunk_enum_MGEO_output_primitive_mode,
    cmpbe_chunk_enum_FSHA_flags, cmpbe_chunk_enum_FSHA_variant, cmpbe_chunk_enum_RELO_kind,
    cmpbe_chunk_enum_FD3D_output_type, cmpbe_chunk_enum_symbol_flags, cmpbe_chunk_enum_SYMB_semantics,
    cmpbe_chunk_enum_TPGE_scalar_type, cmpbe_chunk_enum_TPGE_scalar_size, cmpbe_chunk_enum_TPGE_precision,
    cmpbe_chunk_enum_TPGE_aux_qualifier, cmpbe_chunk_enum_TPIB_layout, cmpbe_chunk_enum_TPIB_kind,
    cmpbe_chunk_enum_TPPO_address_space;

/* The descriptor of a stream tag, or NULL for a tag the format does not define. */
const cmpbe_chunk_tag_desc *cmpbe_chunk_find_tag(uint32_t tag);

/* The smallest payload that the tag's fixed fields need: integers and reserved fields at their width, 8 plus the
 * minimum of every embedded sub-chunk, 8 for a union, nothing for optional members and array elements. */
uint32_t cmpbe_chunk_fixed_payload_size(cmpbe_chunk_id id);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_CHUNK_TABLE_H */
