/* What the C11 translation unit c_records.c reports to the C++ tests. */
#ifndef C_RECORDS_H
#define C_RECORDS_H

#include <stddef.h>

#include "cmpbe_chunk.h"
#include "cmpbe_chunk_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* sizeof every record as C sees it, indexed by cmpbe_chunk_id. */
extern const size_t chunk_c_record_sizes[CMPBE_CHUNK_ID_COUNT];

/* A compute container made with C initialisers: version 22, core 16 (major -1, minor 2), one kernel "k" with
 * a local size of 32, one uniform "k" (flags 9, semantics 77, address 64, binding 2, location 3) of type
 * pointer (32-bit, constant) to a u16x4 scalar (precision lowp, stride 8, aux 5, component 3) with one
 * relocation {12, PSV_DISPLACEMENT, 1}, and one executable (rt_num 1, the largest FSHA flags and variant, SVTX
 * with default_uniform_srt 4 and SPDc 7, code bytes 1 to 8). */
const cmpbe_chunk_QVB2 *chunk_c_container(void);

#ifdef __cplusplus
}
#endif

#endif /* C_RECORDS_H */
