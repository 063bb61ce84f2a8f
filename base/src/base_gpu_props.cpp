// The GPU properties: reading the kernel's property buffer, parsing it by the key table, and the GPU's
// display name.
#include <cstdlib>
#include <cstring>

#include "base_context.h"

namespace {

// One row of the key table: keys first..last fill consecutive fields of `width` bytes, `stride` bytes
// apart, from `offset` on.
struct basep_prop_row {
  uint8_t first_key;
  uint8_t last_key;
  uint8_t width;
  uint16_t offset;
  // Stays 0 in single-key rows, where key minus first_key is 0 too and the offset alone gives the
  // field.
  uint16_t stride;
};

// The width is taken from the field's own type, so a row follows the struct when a field changes
// size. For arrays the field is named as element [0], which makes the width that of one element,
// not of the whole array.
#define BASEP_PROP(key, field) {key, key, sizeof(base_gpu_props::field), offsetof(base_gpu_props, field), 0}
#define BASEP_PROP_ARRAY(first, last, field, stride)                                                      \
  {first, last, sizeof(base_gpu_props::field), offsetof(base_gpu_props, field), stride}

// In key order; keys 5 and 80 onwards are not taken.
const basep_prop_row basep_prop_table[] = {
    BASEP_PROP(1, product_id),
    BASEP_PROP(2, version_status),
    BASEP_PROP(3, minor_revision),
    BASEP_PROP(4, major_revision),
    BASEP_PROP(6, gpu_freq_khz_max),
    BASEP_PROP(7, gpu_freq_khz_min),
    BASEP_PROP(8, log2_program_counter_size),
    BASEP_PROP_ARRAY(9, 11, texture_features[0], sizeof(uint32_t)),
    BASEP_PROP(12, gpu_available_memory_size),
    BASEP_PROP(13, l2_log2_line_size),
    BASEP_PROP(14, l2_log2_cache_size),
    BASEP_PROP(15, l2_num_slices),
    BASEP_PROP(16, tiler_bin_size_bytes),
    BASEP_PROP(17, tiler_max_active_levels),
    BASEP_PROP(18, max_threads),
    BASEP_PROP(19, max_workgroup_size),
    BASEP_PROP(20, max_barrier_size),
    BASEP_PROP(21, max_registers),
    BASEP_PROP(22, max_task_queue),
    BASEP_PROP(23, max_thread_group_split),
    BASEP_PROP(24, impl_tech),
    BASEP_PROP(25, shader_present),
    BASEP_PROP(26, tiler_present),
    BASEP_PROP(27, l2_present),
    BASEP_PROP(28, stack_present),
    BASEP_PROP(29, l2_features),
    BASEP_PROP(30, suspend_size),
    BASEP_PROP(31, mem_features),
    BASEP_PROP(32, mmu_features),
    BASEP_PROP(33, as_present),
    BASEP_PROP(34, js_present),
    BASEP_PROP_ARRAY(35, 50, js_features[0], sizeof(uint32_t)),
    BASEP_PROP(51, tiler_features),
    BASEP_PROP_ARRAY(52, 54, raw_texture_features[0], sizeof(uint32_t)),
    BASEP_PROP(55, gpu_id),
    BASEP_PROP(56, thread_max_threads),
    BASEP_PROP(57, thread_max_workgroup_size),
    BASEP_PROP(58, thread_max_barrier_size),
    BASEP_PROP(59, thread_features),
    BASEP_PROP(60, coherency_mode),
    BASEP_PROP(61, num_coherency_groups),
    BASEP_PROP(62, num_core_groups),
    BASEP_PROP(63, coherency),
    BASEP_PROP_ARRAY(64, 79, group[0].core_mask, sizeof(base_coherency_group)),
};

// Both ends of a row's range are inclusive. A key without a row, such as 5 or 80, gives null, and
// the parser then steps over its value.
const basep_prop_row *basep_prop_find(uint32_t key) {
  for (const basep_prop_row &row : basep_prop_table)
    if (key >= row.first_key && key <= row.last_key)
      return &row;
  return nullptr;
}

// Assembles the value byte by byte, so p needs no alignment and the host's byte order does not
// matter: the bytes 34 12 give 0x1234. The caller has to make sure that the bytes are there, and
// there may be at most 8.
uint64_t basep_read_le(const uint8_t *p, unsigned bytes) {
  uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i)
    value |= uint64_t(p[i]) << (8 * i);
  return value;
}

// Stores the low `width` bytes of value into the field (fields are host-endian records).
void basep_store_field(void *field, unsigned width, uint64_t value) {
  // The width is the field's, not the entry's. An 8-byte entry holding 0x100000001 leaves 1 in a
  // 4-byte field, while a 1-byte entry is zero-extended into a wider one.
  switch (width) {
  case 1: { uint8_t v = uint8_t(value); memcpy(field, &v, 1); break; }
  case 2: { uint16_t v = uint16_t(value); memcpy(field, &v, 2); break; }
  case 4: { uint32_t v = uint32_t(value); memcpy(field, &v, 4); break; }
  // Any width but 1, 2 or 4 writes 8 bytes, so a new table row must name a field of 1, 2, 4 or 8
  // bytes or its neighbours get overwritten.
  default: memcpy(field, &value, 8); break;
  }
}

struct basep_gpu_name_row {
  uint32_t product_id;
  const char *name;
};

// Product ids of the newer numbering, matched after masking with 0xf00f.
const basep_gpu_name_row basep_new_gpu_names[] = {
    {0x6000, "Vesk-P21"},
    {0x6001, "Vesk-TJUX"},
    {0x7000, "Vesk-P11"},
};

// Product ids of the older numbering (0x620 is named by its core count, below).
const basep_gpu_name_row basep_old_gpu_names[] = {
    {0x720, "Vesk-Q220"}, {0x750, "Vesk-Q260"}, {0x820, "Vesk-Q320"}, {0x830, "Vesk-Q330"},
    {0x860, "Vesk-Q360"}, {0x880, "Vesk-Q380"}, {0x6956, "Vesk-Q104"},
};

// The fallback for both numberings, so basep_gpu_name has a string to return for an id it does not
// know.
const char basep_unknown_gpu_name[] = "Vesk-TPYX";

}  // namespace

// The buffer is a run of entries, each a 4-byte word followed by its value. The word's low two
// bits are the log2 of the value's width and the rest is the key: 0x06 means key 1 with 4 bytes,
// which land in product_id. Properties without an entry are left as they were, so the caller
// clears the struct first.
extern "C" void basep_parse_gpu_props(base_gpu_props *props, const void *buffer, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  size_t pos = 0;
  // pos moves only after a check that enough bytes remain, so it cannot pass size and the unsigned
  // subtraction cannot wrap. One to three stray bytes at the end are ignored.
  while (size - pos >= 4) {
    uint32_t word = uint32_t(basep_read_le(bytes + pos, 4));
    unsigned width = 1u << (word & 3);
    uint32_t key = word >> 2;
    pos += 4;
    if (size - pos < width)
      break;  // the entry's value is cut off by the end of what the kernel returned
    // The value is consumed before its key is looked up, which keeps the walk in step across keys
    // the table does not take.
    uint64_t value = basep_read_le(bytes + pos, width);
    pos += width;
    if (const basep_prop_row *row = basep_prop_find(key))
      basep_store_field(reinterpret_cast<uint8_t *>(props) + row->offset + (key - row->first_key) * row->stride,
                        row->width, value);
  }
  // The core count is derived here from the mask, as no table row fills it: a mask of 0xf gives 4.
  // This has to follow the loop above, which stores the masks.
  for (base_coherency_group &group : props->group)
    group.num_cores = uint16_t(__builtin_popcountll(group.core_mask));
}

// Asks twice: the zeroed request has no buffer and yields the size needed, then the second call
// fills a buffer of that size.
extern "C" int basep_alloc_gpu_props(base_context *ctx) {
  base_ioctl_gpu_props request = {};
  int needed = basep_ioctl(ctx, BASE_IOCTL_GPU_PROPS, &request);
  if (needed < 0)
    return BASE_FAILED;
  // malloc(0) may return null, which would look like running out of memory, so at least one byte
  // is requested.
  uint8_t *buffer = static_cast<uint8_t *>(malloc(needed > 0 ? size_t(needed) : 1));
  if (buffer == nullptr)
    return BASE_FAILED;
  request.buffer = reinterpret_cast<uintptr_t>(buffer);
  request.size = uint32_t(needed);
  int written = basep_ioctl(ctx, BASE_IOCTL_GPU_PROPS, &request);
  if (written < 0) {
    free(buffer);
    return BASE_FAILED;
  }
  // Never parse past what was allocated, whatever the kernel claims to have written.
  size_t used = size_t(written) < size_t(needed) ? size_t(written) : size_t(needed);
  // Cleared only once the kernel has delivered, so a failed call leaves the old properties in
  // place, and keys the kernel did not send read as 0.
  memset(&ctx->gpu_props, 0, sizeof(ctx->gpu_props));
  basep_parse_gpu_props(&ctx->gpu_props, buffer, used);
  free(buffer);
  return BASE_OK;
}

// The pointer leads into the context itself: the caller does not free it and must not use it after
// the context is gone.
extern "C" const base_gpu_props *_vesk_base_get_gpu_props(base_context *ctx) { return &ctx->gpu_props; }

extern "C" const char *basep_gpu_name(const base_gpu_props *props) {
  uint32_t product = props->product_id;
  // 0x6956 lies in the newer range by value but belongs to the older table. Masked it would be
  // 0x6006, which matches no row, and its name would be lost.
  if (product >= 0x1000 && product != 0x6956) {
    // The mask drops the middle eight bits, so 0x7090 is looked up as 0x7000 and named Vesk-P11.
    for (const basep_gpu_name_row &row : basep_new_gpu_names)
      if ((product & 0xf00f) == row.product_id)
        return row.name;
    return basep_unknown_gpu_name;
  }
  if (product == 0x620) {
    if (props->num_coherency_groups > 1 || props->num_core_groups > 1)
      return "Vesk-Q128";
    uint16_t cores = props->group[0].num_cores;
    // With a single group, 2 cores or fewer give Vesk-Q122, 3 or 4 give Vesk-Q124 and 5 or more
    // give Vesk-Q128.
    return cores <= 2 ? "Vesk-Q122" : cores <= 4 ? "Vesk-Q124" : "Vesk-Q128";
  }
  for (const basep_gpu_name_row &row : basep_old_gpu_names)
    if (product == row.product_id)
      return row.name;
  return basep_unknown_gpu_name;
}

extern "C" const char *_vesk_base_get_gpu_version_string(base_context *ctx) { return basep_gpu_name(&ctx->gpu_props); }
