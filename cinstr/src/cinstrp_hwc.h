/* The hardware-counter stream (private to the module and its tests). */
#ifndef CINSTRP_HWC_H
#define CINSTRP_HWC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CINSTR_HWC_BLOCK_JM = 0, CINSTR_HWC_BLOCK_TILER = 1, CINSTR_HWC_BLOCK_MMU_L2C = 2, CINSTR_HWC_BLOCK_SC = 3 };
/* Dump-layout entries, as the counter reader delivers its blocks. */
enum { CINSTR_HWC_ABSENT = 1, CINSTR_HWC_JM = 2, CINSTR_HWC_TILER = 3, CINSTR_HWC_MEMORY = 4, CINSTR_HWC_CORE = 5 };

/* The dump layout of a GPU with `l2_slices` slices and core group 0's core mask; its length. */
size_t cinstrp_initialise_hwc_memory_layout(uint32_t l2_slices, uint64_t core_mask, uint8_t *layout, size_t capacity);

/* The counter names of the catalogue: `count` gets their number; name `i` of block `block` or NULL. */
const char *cinstrp_hwc_counter_name(uint32_t block, uint32_t index);
uint32_t cinstrp_hwc_catalogue_count(void);

/* Starts the stream when enabled, and registers "VESK_GPUPERF_PERIOD" in every case. */
int cinstrp_hwc_stream_init(void);
void cinstrp_hwc_stream_term(void);
/* The handler of "VESK_GPUPERF_PERIOD": i32 microseconds, u32 start_index, u64 enable_map. */
int cinstrp_hwc_stream_gpuperf_period(uint32_t id, const uint8_t *arguments, uint32_t size);

/* Writes one sample message from a dump of `layout_length` 64-counter blocks with the given selection masks:
 * the timestamp, then {u16 id, u32 value} per selected counter. Returns the bytes written (0 when no mask is set);
 * `out` must hold cinstrp_hwc_sample_size() + 8 bytes. */
size_t cinstrp_hwc_format_sample(const uint8_t *layout, size_t layout_length, const uint64_t masks[4],
                                 const uint32_t *dump, uint64_t timestamp, uint8_t *out);
uint32_t cinstrp_hwc_sample_size(const uint8_t *layout, size_t layout_length, const uint64_t masks[4]);

/* The sampler's state: 3 idle, 0 reconfigure, 1 sampling, 2 stopped. */
int cinstrp_hwc_stream_state(void);

#ifdef __cplusplus
}
#endif

#endif /* CINSTRP_HWC_H */
