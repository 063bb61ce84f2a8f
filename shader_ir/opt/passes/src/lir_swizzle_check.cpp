// Swizzle legality rules and the filling of unused lanes.
#include "lir_swizzle_legal.h"

#include "lir_type.h"

namespace {

bool used(int lane) { return lane >= 0; }

// Each half of the result reads one half of the source (bit half of a component tells which), and a lane and its
// mirror in the other half read the same component or its mirror.
bool halvesHold(const lir_swizzle &s, int half) {
  int low = -1, high = -1; // the source half of the first used lane of each result half
  for (int i = 0; i < half; ++i) {
    int a = s.lane[i], b = s.lane[half + i];
    if (used(a) && used(b) && a != b && a != (b ^ half))
      return false;
    if (used(a)) {
      if (low >= 0 && low != (a & half))
        return false;
      low = a & half;
    }
    if (used(b)) {
      if (high >= 0 && high != (b & half))
        return false;
      high = b & half;
    }
  }
  return true;
}

// 8-bit lanes move in aligned pairs: even lanes read even components, odd lanes the component after, and the
// pairs of the two halves read the same pair or its mirror.
bool pairsHold(const lir_swizzle &s, int half) {
  int group = half | 1;
  for (int i = 0; i < half; i += 2) {
    int a = s.lane[i], b = s.lane[i + 1], c = s.lane[half + i], d = s.lane[half + i + 1];
    if ((used(a) && (a & 1)) || (used(c) && (c & 1)) || (used(b) && !(b & 1)) || (used(d) && !(d & 1)))
      return false;
    if (used(a) && used(b) && b != a + 1)
      return false;
    if (used(c) && used(d) && d != c + 1)
      return false;
    if (used(a) && used(d) && (a | group) != (d | group))
      return false;
    if (used(b) && used(c) && (b | group) != (c | group))
      return false;
  }
  return true;
}

// The component of the first used lane in [from, count), or -1.
int firstUsed(const lir_swizzle &s, uint32_t from, uint32_t count) {
  for (uint32_t i = from; i < count && i < 16; ++i)
    if (used(s.lane[i]))
      return s.lane[i];
  return -1;
}

} // namespace

int lir_swizzle_check(lir_swizzle swizzle, lir_type result, uint32_t source_count, int check_range,
                      uint32_t *needed) {
  if (needed)
    *needed = 0;
  uint32_t width = lir_type_width_class(result);
  if (width >= lir_width_32)
    return 1;
  int half = static_cast<int>(lir_width_class_max_count(width) / 2);
  if (!halvesHold(swizzle, half) || (width == lir_width_8 && !pairsHold(swizzle, half)))
    return 0;
  if (!check_range)
    return 1;
  uint32_t count = lir_type_count(result);
  if (count > 16)
    count = 16;
  lir_swizzle filled = swizzle;
  lir_swizzle_fill_unused(&filled, width, count);
  uint32_t beyond = 0; // the source count the lanes read, when they read past source_count
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t component = static_cast<uint32_t>(filled.lane[i]);
    if (component < source_count)
      continue;
    if (width != lir_width_8)
      return 0;
    if (component + 1 > beyond)
      beyond = component + 1;
  }
  if (!beyond)
    return 1;
  if (!needed)
    return 0;
  *needed = beyond;
  return 1;
}

int lir_swizzle_is_legal_for_node(lir_swizzle swizzle, const lir_node *node, int check_range) {
  lir_node *source = lir_node_get_operand(node, 0);
  uint32_t source_count = source ? lir_type_count(source->type) : 0;
  return lir_swizzle_check(swizzle, node->type, source_count, check_range, nullptr);
}

int lir_node_swizzle_is_legal(const lir_node *node) {
  return lir_swizzle_is_legal_for_node(lir_swizzle_copy(node->payload), node, 1);
}

int lir_swizzle_bytes_paired(lir_swizzle swizzle, lir_type result) {
  uint32_t count = lir_type_count(result);
  if (lir_type_width_class(result) != lir_width_8 || count == 1)
    return 1;
  if (swizzle.lane[0] != swizzle.lane[1])
    return 0;
  for (uint32_t k = 1; 2 * k + 1 < count && 2 * k + 1 < 16; ++k)
    if (swizzle.lane[2 * k] != swizzle.lane[2 * k + 1])
      return 0;
  return 1;
}

int lir_node_swizzle_bytes_paired(const lir_node *node) {
  return lir_swizzle_bytes_paired(lir_swizzle_copy(node->payload), node->type);
}

void lir_swizzle_fill_unused(lir_swizzle *swizzle, uint32_t width_class, uint32_t count) {
  int8_t *lane = swizzle->lane;
  if (count > 16)
    count = 16;
  int first = firstUsed(*swizzle, 0, count);
  if (first < 0) {
    for (uint32_t i = 0; i < count; ++i)
      lane[i] = width_class == lir_width_8 ? static_cast<int8_t>(i & 1) : 0;
    return;
  }
  int h = 8 >> width_class;
  int second = -1, x = 0;
  if (width_class <= lir_width_16) {
    second = firstUsed(*swizzle, static_cast<uint32_t>(h), count);
    if (second >= 0 && ((first ^ second) & h))
      x = h;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (used(lane[i]))
      continue;
    int value = first;
    if (width_class == lir_width_8) {
      if (used(lane[i ^ 1]))
        value = lane[i ^ 1] ^ 1;
      else if (used(lane[i ^ 8]))
        value = lane[i ^ 8] ^ x;
      else if (used(lane[i ^ 9]))
        value = lane[i ^ 9] ^ x ^ 1;
      else
        value = first & ~1;
    } else if (width_class == lir_width_16) {
      if (used(lane[i ^ 4]))
        value = lane[i ^ 4] ^ x;
      else if (static_cast<int>(i) >= h && second >= 0)
        value = second;
    }
    lane[i] = static_cast<int8_t>(value);
  }
}
