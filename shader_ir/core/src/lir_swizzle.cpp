// Swizzle helpers: 16 signed lanes passed by value.
#include <string.h>

#include "lir_const.h"

namespace {
// Any negative value marks a lane as unused, not just the -1 that lir_swizzle_undef stores.
bool used(int8_t lane) { return lane >= 0; }
} // namespace

lir_swizzle lir_swizzle_undef(void) {
  lir_swizzle s;
  // memset writes the byte 0xff, which reads back as -1 because a lane is a single signed byte.
  memset(s.lane, -1, sizeof(s.lane));
  return s;
}

void lir_swizzle_clear(lir_swizzle *swizzle) { *swizzle = lir_swizzle_undef(); }

lir_swizzle lir_swizzle_identity(uint32_t n) { return lir_swizzle_sequence(0, n); }

// Lanes n to m-1 read component 0 instead of staying unused: n=2, m=4 gives 0,1,0,0 and then -1.
// With m <= n nothing is padded.
lir_swizzle lir_swizzle_identity_padded(uint32_t n, uint32_t m) {
  lir_swizzle s = lir_swizzle_identity(n);
  for (uint32_t i = n; i < m && i < 16; ++i)
    s.lane[i] = 0;
  return s;
}

lir_swizzle lir_swizzle_single(uint32_t component) {
  lir_swizzle s = lir_swizzle_undef();
  s.lane[0] = static_cast<int8_t>(component);
  return s;
}

// Lane i reads start+i, so start=4, n=3 gives 4,5,6 and then -1. A sum above 127 does not fit the
// signed byte and would turn into an unused lane.
lir_swizzle lir_swizzle_sequence(uint32_t start, uint32_t n) {
  lir_swizzle s = lir_swizzle_undef();
  for (uint32_t i = 0; i < n && i < 16; ++i)
    s.lane[i] = static_cast<int8_t>(start + i);
  return s;
}

lir_swizzle lir_swizzle_from_mask(uint32_t mask) {
  lir_swizzle s = lir_swizzle_undef();
  for (int i = 0; i < 16; ++i)
    if (mask >> i & 1u)
      s.lane[i] = static_cast<int8_t>(i);
  return s;
}

// Unpacks lane 0 from the lowest byte of words[0], by shifts and so independent of host byte
// order: 0xff020100 gives 0,1,2,-1.
lir_swizzle lir_swizzle_copy(const uint32_t words[4]) {
  lir_swizzle s;
  for (int i = 0; i < 16; ++i)
    s.lane[i] = static_cast<int8_t>(words[i / 4] >> (8 * (i % 4)));
  return s;
}

void lir_swizzle_to_words(lir_swizzle swizzle, uint32_t words[4]) {
  for (int w = 0; w < 4; ++w) {
    words[w] = 0;
    // The step through uint8_t stops sign extension; a lane of -1 would otherwise set the bits of
    // the higher lanes in the word as well.
    for (int b = 0; b < 4; ++b)
      words[w] |= static_cast<uint32_t>(static_cast<uint8_t>(swizzle.lane[4 * w + b])) << (8 * b);
  }
}

uint32_t lir_swizzle_mask(lir_swizzle swizzle) {
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i)
    if (used(swizzle.lane[i]))
      mask |= 1u << i;
  return mask;
}

// Bits stand for the components read, where lir_swizzle_mask has bits for the lanes that read
// them. Lanes 3,3,-1,0 give 0x9 here and 0xb there. Components from 32 up are skipped, since the
// shift would be undefined.
uint32_t lir_swizzle_component_mask(lir_swizzle swizzle) {
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i)
    if (used(swizzle.lane[i]) && swizzle.lane[i] < 32)
      mask |= 1u << swizzle.lane[i];
  return mask;
}

uint32_t lir_swizzle_count_used(lir_swizzle swizzle) { return static_cast<uint32_t>(__builtin_popcount(lir_swizzle_mask(swizzle))); }
int lir_swizzle_is_empty(lir_swizzle swizzle) { return lir_swizzle_mask(swizzle) == 0; }
int lir_swizzle_all_unused(lir_swizzle swizzle) { return lir_swizzle_is_empty(swizzle); }

// Returns the component and stores the lane index through the optional pointer. To visit the used
// lanes in turn, pass the last lane index plus one as from. A found component is never negative,
// so -1 is unambiguous.
int lir_swizzle_next_used(lir_swizzle swizzle, uint32_t from, uint32_t end, int *lane) {
  for (uint32_t i = from; i < end && i < 16; ++i)
    if (used(swizzle.lane[i])) {
      if (lane)
        *lane = static_cast<int>(i);
      return swizzle.lane[i];
    }
  if (lane)
    *lane = -1;
  return -1;
}

int lir_swizzle_last_used(lir_swizzle swizzle) {
  for (int i = 15; i >= 0; --i)
    if (used(swizzle.lane[i]))
      return i;
  return -1;
}

// Starting at -1 lets unused lanes drop out of the comparison and gives -1 for an empty swizzle.
int lir_swizzle_max_component(lir_swizzle swizzle) {
  int most = -1;
  for (int8_t lane : swizzle.lane)
    if (lane > most)
      most = lane;
  return most;
}

lir_swizzle lir_swizzle_used_identity(lir_swizzle swizzle) { return lir_swizzle_from_mask(lir_swizzle_mask(swizzle)); }

// Matching lanes hold their own index, not the component: searching 2,5,2 for 2 gives 0,-1,2.
lir_swizzle lir_swizzle_lanes_reading(lir_swizzle swizzle, int component) {
  lir_swizzle s = lir_swizzle_undef();
  for (int i = 0; i < 16; ++i)
    if (used(swizzle.lane[i]) && swizzle.lane[i] == component)
      s.lane[i] = static_cast<int8_t>(i);
  return s;
}

// Lane i reading c becomes lane c reading i. If several lanes read c, the highest one wins, as it
// is written last; components from 16 up have no lane to land in and are dropped.
lir_swizzle lir_swizzle_invert(lir_swizzle swizzle) {
  lir_swizzle s = lir_swizzle_undef();
  for (int i = 0; i < 16; ++i)
    if (used(swizzle.lane[i]) && swizzle.lane[i] < 16)
      s.lane[swizzle.lane[i]] = static_cast<int8_t>(i);
  return s;
}

// Applies inner first: lane i gets inner.lane[outer.lane[i]]. Outer 1,0 over inner 4,5 gives 5,4,
// and an unused inner lane stays unused in the result.
lir_swizzle lir_swizzle_compose(lir_swizzle outer, lir_swizzle inner) {
  lir_swizzle s = lir_swizzle_undef();
  for (int i = 0; i < 16; ++i)
    if (used(outer.lane[i]) && outer.lane[i] < 16)
      s.lane[i] = inner.lane[outer.lane[i]];
  return s;
}

// Fails when a lane is used on both sides, even if both read the same component. The result is
// built in a local, so *out keeps its old value on failure.
int lir_swizzle_merge(lir_swizzle a, lir_swizzle b, lir_swizzle *out) {
  lir_swizzle s = a;
  for (int i = 0; i < 16; ++i) {
    if (!used(b.lane[i]))
      continue;
    if (used(a.lane[i]))
      return 0;
    s.lane[i] = b.lane[i];
  }
  *out = s;
  return 1;
}

int lir_swizzle_is_identity(lir_swizzle swizzle) { return lir_swizzle_is_identity_prefix(swizzle, 16); }

// Unused lanes count as matching, so an empty swizzle passes. lir_swizzle_is_exact_prefix rejects
// them.
int lir_swizzle_is_identity_prefix(lir_swizzle swizzle, uint32_t n) {
  for (uint32_t i = 0; i < n && i < 16; ++i)
    if (used(swizzle.lane[i]) && swizzle.lane[i] != static_cast<int>(i))
      return 0;
  return 1;
}

int lir_swizzle_is_exact_prefix(lir_swizzle swizzle, uint32_t n) {
  if (n > 16)
    return 0;
  for (uint32_t i = 0; i < n; ++i)
    if (swizzle.lane[i] != static_cast<int>(i))
      return 0;
  return 1;
}

// Each group of 1 << log2_group lanes must be wholly unused or read consecutive components from a
// multiple of the group size. For pairs, 4,5,-1,-1 passes, while 1,2 fails on its odd base and
// 4,-1 for being half used.
int lir_swizzle_is_grouped(lir_swizzle swizzle, uint32_t log2_group) {
  if (log2_group > 4)
    return 0;
  uint32_t size = 1u << log2_group;
  for (uint32_t g = 0; g < 16; g += size) {
    bool any = false, all = true;
    for (uint32_t j = 0; j < size; ++j) {
      any |= used(swizzle.lane[g + j]);
      all &= used(swizzle.lane[g + j]);
    }
    if (!any)
      continue;
    int base = swizzle.lane[g];
    if (!all || base % static_cast<int>(size) != 0)
      return 0;
    for (uint32_t j = 1; j < size; ++j)
      if (swizzle.lane[g + j] != base + static_cast<int>(j))
        return 0;
  }
  return 1;
}

int lir_swizzle_equal(lir_swizzle a, lir_swizzle b) { return memcmp(a.lane, b.lane, sizeof(a.lane)) == 0; }

// Splits each lane into two of half the width: 1,0 becomes 2,3,0,1. Just the low 8 lanes are read,
// because their halves already fill all 16.
lir_swizzle lir_swizzle_narrow(lir_swizzle swizzle) {
  lir_swizzle s = lir_swizzle_undef();
  for (int k = 0; k < 8; ++k)
    if (used(swizzle.lane[k])) {
      s.lane[2 * k] = static_cast<int8_t>(2 * swizzle.lane[k]);
      s.lane[2 * k + 1] = static_cast<int8_t>(2 * swizzle.lane[k] + 1);
    }
  return s;
}

// Joins lane pairs, reversing lir_swizzle_narrow: 2,3,0,1 becomes 1,0. The even lane decides and
// the odd one is consulted only if the even one is unused; the two are not checked against each
// other.
lir_swizzle lir_swizzle_widen(lir_swizzle swizzle) {
  lir_swizzle s = lir_swizzle_undef();
  for (int k = 0; k < 8; ++k) {
    if (used(swizzle.lane[2 * k]))
      s.lane[k] = static_cast<int8_t>(swizzle.lane[2 * k] / 2);
    else if (used(swizzle.lane[2 * k + 1]))
      s.lane[k] = static_cast<int8_t>(swizzle.lane[2 * k + 1] / 2);
  }
  return s;
}

// One class step is a factor of two in lane width, and at most one of the loops runs. From class 2
// to 0, a lone component 1 becomes 2,3 and then 4,5,6,7.
lir_swizzle lir_swizzle_resize(lir_swizzle swizzle, uint32_t from_class, uint32_t to_class) {
  for (; from_class > to_class; --from_class)
    swizzle = lir_swizzle_narrow(swizzle);
  for (; from_class < to_class; ++from_class)
    swizzle = lir_swizzle_widen(swizzle);
  return swizzle;
}

lir_swizzle lir_swizzle_to_byte_lanes(uint32_t width_class, lir_swizzle swizzle) {
  return lir_swizzle_resize(swizzle, width_class > 3 ? 3 : width_class, 0);
}

lir_swizzle lir_swizzle_to_half_lanes(uint32_t width_class, lir_swizzle swizzle) {
  return lir_swizzle_resize(swizzle, width_class > 3 ? 3 : width_class, 1);
}

// Widening sets a bit if either half was set, so coverage can grow: 0x6 widens to 0x3, which
// narrows back to 0xf.
uint32_t lir_lane_mask_resize(uint32_t mask, uint32_t from_class, uint32_t to_class) {
  for (; from_class < to_class; ++from_class) {
    uint32_t wider = 0;
    for (int i = 0; i < 16; ++i)
      if (mask >> (2 * i) & 3u)
        wider |= 1u << i;
    mask = wider;
  }
  for (; from_class > to_class; --from_class) {
    uint32_t narrower = 0;
    for (int i = 0; i < 16; ++i)
      if (mask >> i & 1u)
        narrower |= 3u << (2 * i);
    mask = narrower;
  }
  return mask;
}

// Marks the source bytes read; lir_swizzle_dest_byte_mask does the same by lane index. With 4
// bytes per lane, component 2 sets bits 8 to 11. Bytes from 32 up do not fit the mask and are left
// out.
uint32_t lir_swizzle_byte_mask(lir_swizzle swizzle, uint32_t width_class) {
  uint32_t bytes = lir_width_class_bytes(width_class), mask = 0;
  for (int8_t lane : swizzle.lane)
    if (used(lane))
      for (uint32_t b = 0; b < bytes; ++b)
        if (lane * bytes + b < 32)
          mask |= 1u << (lane * bytes + b);
  return mask;
}

uint32_t lir_swizzle_dest_byte_mask(lir_swizzle swizzle, uint32_t width_class) {
  uint32_t bytes = lir_width_class_bytes(width_class), mask = 0;
  for (uint32_t i = 0; i < 16; ++i)
    if (used(swizzle.lane[i]))
      for (uint32_t b = 0; b < bytes; ++b)
        if (i * bytes + b < 32)
          mask |= 1u << (i * bytes + b);
  return mask;
}

uint32_t lir_swizzle_pair_mask(lir_swizzle swizzle) {
  uint32_t mask = 0;
  for (int k = 0; k < 8; ++k)
    if (used(swizzle.lane[2 * k]) || used(swizzle.lane[2 * k + 1]))
      mask |= 1u << k;
  return mask;
}
