/*
 * Editors: short-lived CPU access sessions on a byte range of one allocation of an instance, and the
 * geometry helpers on cobj_dimensions that the object model shares.
 *
 * An editor maps its range when it opens, makes GPU writes visible before the CPU reads, marks its instance
 * changed when the CPU writes, and makes CPU writes visible to the GPU only when it is deleted. It holds no
 * reference on its instance: the owner keeps the instance alive while the editor exists.
 */
#ifndef COBJ_EDITOR_H
#define COBJ_EDITOR_H

#include <stdbool.h>
#include <stdint.h>

#include "cmem_heap.h"
#include "cobj_template.h"
#include "drv_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cobj_editor {
    cobj_instance *instance; /* NULL once orphaned */
    cmem_map map;
    bool written;
} cobj_editor;

typedef struct cobj_dimensions {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
} cobj_dimensions;

/* Writes back what was written, ends the mapping and frees the editor; NULL does nothing. */
void cobj_editor_delete(cobj_editor *editor);
void cobj_editor_prepare_to_read(cobj_editor *editor);
void cobj_editor_prepare_to_write(cobj_editor *editor);
/* The CPU address of the range; its length into the optional output. */
void *cobj_editor_get_address_range(const cobj_editor *editor, uint64_t *length);
/* 0, or 3 when the lengths differ. */
drv_status cobj_editor_copy_contents(cobj_editor *source, cobj_editor *destination);
void cobj_editor_set_contents(cobj_editor *editor, uint8_t value);

uint32_t cobj_dimensions_get_volume(const cobj_dimensions *dimensions);
/* floor(log2(width | height | depth)) + 1; 0 when all three are 0. */
uint32_t cobj_dimensions_count_mipmaps(const cobj_dimensions *dimensions);
/* Per axis quotient and remainder; a zero divisor gives quotient 0 and the dividend as remainder. True when
 * every remainder is 0. */
bool cobj_dimensions_divide(const cobj_dimensions *dimensions, const cobj_dimensions *divisor,
                            cobj_dimensions *quotient, cobj_dimensions *remainder);
void cobj_dimensions_divide_rounding_up(const cobj_dimensions *dimensions, const cobj_dimensions *divisor,
                                        cobj_dimensions *quotient);
void cobj_dimensions_add(const cobj_dimensions *a, const cobj_dimensions *b, cobj_dimensions *sum);
void cobj_dimensions_subtract(const cobj_dimensions *a, const cobj_dimensions *b, cobj_dimensions *difference);
bool cobj_dimensions_are_equal(const cobj_dimensions *a, const cobj_dimensions *b);

#ifdef __cplusplus
}
#endif

#endif
