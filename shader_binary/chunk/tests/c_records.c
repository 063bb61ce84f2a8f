/* Compiled as strict C11: the container headers must be usable from C, whose enumerations have no fixed width.
 * Builds one container with C initialisers and reports the C view of every record's size, so that the C++ side
 * can check that both languages lay the records out alike. */
#include "c_records.h"

#include "cmpbe_chunk.h"
#include "cmpbe_chunk_table.h"

/* Supplies two things for comparison with C++: a table of record sizes as C sees them, and a
   statically initialised container. The macro uses a record's name for both its table index and
   its sizeof, so an entry cannot pair one record's id with another's size. The container is built
   bottom-up from static objects, each pointing at those defined before it, and is handed out
   through chunk_c_container. */
#define RECORD_SIZE(T) [CMPBE_CHUNK_ID_##T] = sizeof(cmpbe_chunk_##T)

/* Designated indices make the order of entries irrelevant. An id left out would silently hold 0,
   so a new record needs an entry here. */
const size_t chunk_c_record_sizes[CMPBE_CHUNK_ID_COUNT] = {
    RECORD_SIZE(QVB2), RECORD_SIZE(VEHW), RECORD_SIZE(CBLE), RECORD_SIZE(CCOM), RECORD_SIZE(CFRA), RECORD_SIZE(CVER),
    RECORD_SIZE(CTSC), RECORD_SIZE(CTSE), RECORD_SIZE(CGEO), RECORD_SIZE(CMMN), RECORD_SIZE(VELA), RECORD_SIZE(UBUF),
    RECORD_SIZE(KERN), RECORD_SIZE(KPAR), RECORD_SIZE(KWGS), RECORD_SIZE(FOTV), RECORD_SIZE(OUTV), RECORD_SIZE(LCAL),
    RECORD_SIZE(BLDM), RECORD_SIZE(AINF), RECORD_SIZE(ACHN), RECORD_SIZE(GPOS), RECORD_SIZE(VMVW), RECORD_SIZE(MTES),
    RECORD_SIZE(MGEO), RECORD_SIZE(GSVC), RECORD_SIZE(SSRC), RECORD_SIZE(D3DS), RECORD_SIZE(EBIN), RECORD_SIZE(RLOC),
    RECORD_SIZE(EPTA), RECORD_SIZE(FSHA), RECORD_SIZE(DBUG), RECORD_SIZE(GREL), RECORD_SIZE(RELO), RECORD_SIZE(SVTX),
    RECORD_SIZE(SPDb), RECORD_SIZE(SPDc), RECORD_SIZE(SPDf), RECORD_SIZE(SPDv), RECORD_SIZE(PDSC), RECORD_SIZE(FD3D),
    RECORD_SIZE(XPTA), RECORD_SIZE(XPTL), RECORD_SIZE(XPTR), RECORD_SIZE(VLKN), RECORD_SIZE(OBJC), RECORD_SIZE(STRI),
    RECORD_SIZE(SSYM), RECORD_SIZE(SYMB), RECORD_SIZE(FIXP), RECORD_SIZE(SINI), RECORD_SIZE(TYPE), RECORD_SIZE(TPAC),
    RECORD_SIZE(TPAR), RECORD_SIZE(TPGE), RECORD_SIZE(TPIB), RECORD_SIZE(TPMA), RECORD_SIZE(TPPO), RECORD_SIZE(TPQU),
    RECORD_SIZE(TPPR), RECORD_SIZE(TPPW), RECORD_SIZE(TPSA), RECORD_SIZE(TPST), RECORD_SIZE(TPSE),
};

/* The array also holds a terminator, but users give length 1, as string sizes do not count it. */
static uint8_t name_bytes[] = "k";
static uint8_t code_bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
/* Initialised by position, so the values must follow the member order of the record. */
static cmpbe_chunk_TPGE scalar = {CMPBE_TPGE_SCALAR_TYPE_UINT, 4, CMPBE_TPGE_SCALAR_SIZE_16, CMPBE_TPGE_PRECISION_LOWP,
                                  8, 5, 3};
/* Naming one alternative leaves the others null, which gives the single set alternative the writer
   insists on. */
static cmpbe_chunk_TPPO pointer = {CMPBE_TPGE_SCALAR_SIZE_32, CMPBE_TPPO_ADDRESS_SPACE_CONSTANT,
                                   {.tpge = &scalar}};
static cmpbe_chunk_RELO relocation = {12, CMPBE_RELO_KIND_PSV_DISPLACEMENT, 1};
/* The C++ test sets flags 9 and the semantics maximum on its twin symbol, so 77 has to equal that
   maximum for the bytes to match. */
static cmpbe_chunk_SYMB symbol = {
    .name = {1, name_bytes}, .flags = 9, .semantics = 77, .address = 64, .binding = 2, .location = 3,
    .type = {.tppo = &pointer}, .nof_relo = 1, .relo = &relocation};
static cmpbe_chunk_SPDc compute = {7};
static cmpbe_chunk_SVTX svtx = {.default_uniform_srt = 4, .spdc = &compute};
/* Both fsha values must equal the enumeration maxima used by the C++ twin; anything larger would
   be refused by the writer. */
static cmpbe_chunk_EBIN executable = {.rt_num = 1, .fsha = {.flags = 0x31FD05FF, .variant = 0x3FFF},
                                      .svtx = &svtx, .objc = {sizeof code_bytes, code_bytes}};
static cmpbe_chunk_CCOM compute_stage = {
    .cmmn = {.vela = {CMPBE_VELA_LANG_OPENCL2}, .suni = {1, &symbol}, .nof_ebin = 1, .ebin = &executable},
    .kern = {.name = {1, name_bytes}, .workgroup_local_size = 32}};
static cmpbe_chunk_QVB2 container = {22, {CMPBE_VEHW_CORE_TZIX, -1, 2}, .ccom = &compute_stage};

/* The container has static storage, so the pointer stays valid for the whole run and must not be
   freed. */
const cmpbe_chunk_QVB2 *chunk_c_container(void) { return &container; }
