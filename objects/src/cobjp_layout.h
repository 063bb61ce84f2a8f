/*
 * Private tables of the surface layout: ordering blocks by texel ordering and the allocation padding list.
 */
#ifndef COBJP_LAYOUT_H
#define COBJP_LAYOUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { COBJP_ORDERING_NONE = 255, COBJP_ORDERING_COUNT = 16 };

/* Ordering block of planes 0-3 in clumps, as {log2 width, log2 height}; COBJP_ORDERING_NONE when the ordering
 * has none for the plane. */
typedef struct cobjp_ordering_entry {
    uint8_t log2[4][2];
} cobjp_ordering_entry;

extern const cobjp_ordering_entry cobjp_ordering_table[COBJP_ORDERING_COUNT];

/* Bytes allocated after a plane of a current-encoding format read back by the CPU. */
typedef struct cobjp_padding_entry {
    uint32_t code;
    uint32_t bytes;
} cobjp_padding_entry;

enum { COBJP_PADDING_ENTRIES = 4 };
extern const cobjp_padding_entry cobjp_padding_list[COBJP_PADDING_ENTRIES];

/* Bytes of the shortest run of blocks that fills whole bytes; *block_width is widened to the run's width. */
uint32_t cobjp_lcm_of_block_and_byte_size(uint32_t bits_per_block, uint32_t *block_width);

#ifdef __cplusplus
}
#endif

#endif
