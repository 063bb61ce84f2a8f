// The pass legalize_swizzle: every swizzle and vector combine of a function is rewritten into lane moves the target
// executes. Bytes move as 16-bit lanes between a widening and a narrowing, runs of bytes are shifted out of wider
// units, 16-bit swizzles are split into up to four legal partial swizzles joined by a vector combine. Once it has
// run, swizzles stay legal: builders no longer simplify and the swizzle rules build legal swizzles only.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_fold.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"
#include "lir_simplify.h"
#include "lir_swizzle_legal.h"

namespace {

using lir_pass::placeBefore;

// Deeper nestings of lir_legalize_node than any legal rewrite takes: a rewrite that keeps producing work fails
// instead of recursing without end.
constexpr uint32_t kMaxDepth = 48;

bool isIntKind(lir_type t) { return lir_type_get_kind(t) == lir_kind_int; }
bool isFloatKind(lir_type t) { return lir_type_get_kind(t) == lir_kind_float; }
// The four conversions that finish() marks. The set is the union of isMarkedWidening and
// isMarkedNarrowing below; an opcode missing here would stay unmarked, and a widening without the
// mark is not cancelled against its narrowing.
bool isMarkable(lir_opcode op) {
  return op == LIR_OP_BOOL_WIDEN || op == LIR_OP_BOOL_NARROW || op == LIR_OP_SIGN_EXTEND || op == LIR_OP_TRUNCATE;
}
bool isMarkedWidening(lir_opcode op) { return op == LIR_OP_BOOL_WIDEN || op == LIR_OP_SIGN_EXTEND; }
bool isMarkedNarrowing(lir_opcode op) { return op == LIR_OP_BOOL_NARROW || op == LIR_OP_TRUNCATE; }

// Reads the sixteen lane bytes at the start of the payload. Swizzles keep component numbers there
// and vector combines keep operand numbers, so both go through this function; a negative byte is
// an unused lane.
lir_swizzle lanesOf(const lir_node *node) {
  lir_swizzle s;
  memcpy(s.lane, node->payload, sizeof s.lane);
  return s;
}
void setLanes(lir_node *node, lir_swizzle s) { memcpy(node->payload, s.lane, sizeof s.lane); }

// Capped at 16, so that loops over the count stay inside the lane arrays and the sixteen-entry
// tables of this pass.
uint32_t countOf(const lir_node *node) {
  uint32_t n = lir_type_count(node->type);
  return n > 16 ? 16 : n;
}

// Lanes 2k and 2k+1 equal for every pair, and an even count: the lanes move whole pairs (of 8-bit lanes, 16 bits).
bool lanesPaired(lir_swizzle s, uint32_t n) {
  if (n % 2)
    return false;
  // The raw values are compared, so a pair with one used and one unused lane does not count as
  // paired, while two unused lanes do.
  for (uint32_t k = 0; 2 * k + 1 < n; ++k)
    if (s.lane[2 * k] != s.lane[2 * k + 1])
      return false;
  return true;
}

// Selectors paired: lanes 2k and 2k+1 alike wherever both lie within the count.
bool selectorsPaired(lir_swizzle s, uint32_t n) {
  // With an odd count the last lane has no partner and is not tested: for five lanes only the
  // pairs 0/1 and 2/3 are compared.
  for (uint32_t k = 0; 2 * k + 1 < n; ++k)
    if (s.lane[2 * k] != s.lane[2 * k + 1])
      return false;
  return true;
}

bool isMarked(const lir_legalize_state *st, const lir_node *node) {
  return lir_graph_node_is_marked(&node->graph, st->mark);
}

// A narrowing with other readers still has to exist for them, so it counts as removable only if
// the pass built it or this is its single use.
bool narrowingRemovable(const lir_legalize_state *st, const lir_node *narrow) {
  return isMarkedNarrowing(narrow->opcode) && (isMarked(st, narrow) || lir_node_num_uses(narrow) == 1);
}

// The narrowing's operand when the node is a marked widening straight over a removable narrowing of a value of the
// widening's own type; else null.
lir_node *widenOverNarrow(const lir_legalize_state *st, const lir_node *node) {
  if (!isMarkedWidening(node->opcode) || !isMarked(st, node))
    return nullptr;
  lir_node *narrow = lir_node_get_operand(node, 0);
  if (!narrow || !narrowingRemovable(st, narrow))
    return nullptr;
  // The types must match exactly: the inner value takes the place of the widening, so its lane
  // count, width and kind have to be what the users expect.
  lir_node *inner = lir_node_get_operand(narrow, 0);
  return inner && inner->type == node->type ? inner : nullptr;
}

// Declared ahead because the recursion is mutual: legalize builds replacement nodes through the
// helpers below, and these hand what they built back to legalize by way of finish.
lir_node *legalize(lir_legalize_state *st, lir_node *node);

// A node the pass built: placed before the node being legalised, folded, marked when it is one of the width
// conversions, then legalised.
lir_node *finish(lir_legalize_state *st, lir_node *node) {
  if (!node)
    return nullptr;
  placeBefore(st->anchor, node);
  // Folding may return another node than the one built, so from here on only the folded one is
  // placed, marked and legalised. A null from the fold counts as failure.
  lir_node *folded = lir_fold_node(st->context, node);
  if (!folded)
    return nullptr;
  placeBefore(st->anchor, folded);
  if (isMarkable(folded->opcode))
    lir_graph_node_set_mark(&folded->graph, st->mark);
  return legalize(st, folded);
}

// The build helpers take their block from st->anchor, so the anchor must be set before a call. The
// lanes may be illegal for the target: finish legalises the new swizzle and the caller gets the
// replacement.
lir_node *buildSwizzle(lir_legalize_state *st, lir_type type, lir_swizzle lanes, lir_node *value) {
  uint32_t words[4];
  lir_swizzle_to_words(lanes, words);
  return finish(st, lir_build_swizzle(st->context, st->anchor->block, type, words, value));
}

lir_node *buildUnary(lir_legalize_state *st, lir_opcode op, lir_type type, lir_node *value) {
  // A null operand passes through as null. Callers can therefore chain several builds and test
  // only the last result.
  if (!value)
    return nullptr;
  return finish(st, lir_build_unary(st->context, st->anchor->block, op, type, value));
}

// Builds a combine whose lane i takes lane i of the value that selectors.lane[i] names. One null
// value makes the whole call fail, which lets callers fill the array without testing its entries.
lir_node *buildCombine(lir_legalize_state *st, lir_type type, lir_swizzle selectors, uint32_t count,
                       lir_node *const *values) {
  for (uint32_t i = 0; i < count; ++i)
    if (!values[i])
      return nullptr;
  uint32_t words[4];
  lir_swizzle_to_words(selectors, words);
  lir_node *c = lir_build_vector_combine(st->context, st->anchor->block, type, words, count, values);
  if (!c)
    return nullptr;
  // The combine needs its position first: lir_combine_compact puts a reduced combine directly
  // before the one it is given.
  placeBefore(st->anchor, c);
  return finish(st, lir_combine_compact(st->context, c));
}

// The widening to 16-bit lanes and the narrowing back to 8-bit lanes of a value's kind.
lir_opcode widenOp(lir_type t) { return isIntKind(t) ? LIR_OP_SIGN_EXTEND : LIR_OP_BOOL_WIDEN; }
// The inverse of widenOp for the same kind. Both must choose alike, integer against everything
// else, for a round trip through 16-bit lanes to restore the bytes.
lir_opcode narrowOp(lir_type t) { return isIntKind(t) ? LIR_OP_TRUNCATE : LIR_OP_BOOL_NARROW; }

lir_node *widenTo16(lir_legalize_state *st, lir_node *value) {
  return value ? buildUnary(st, widenOp(value->type), lir_type_with_width(value->type, lir_width_16), value)
               : nullptr;
}

// Lanes 0..n-1 reading components from..from+n-1.
lir_swizzle run(uint32_t from, uint32_t n) {
  // Lanes from n on stay unused. For example, run(8, 3) gives 8, 9, 10 and thirteen unused lanes.
  lir_swizzle s = lir_swizzle_undef();
  for (uint32_t i = 0; i < n && i < 16; ++i)
    s.lane[i] = int8_t(from + i);
  return s;
}

// The integer constant, of the unit's type: a 16-bit constant widened with a zero extension, step by step.
lir_node *shiftAmount(lir_legalize_state *st, uint32_t bits, uint32_t unit_class) {
  uint16_t value = uint16_t(bits);
  lir_node *c = lir_build_const_u16(st->context, st->anchor->block, lir_type_make(lir_kind_int, lir_width_16, 1), 1,
                                    &value);
  c = finish(st, c);
  // Relies on the width classes being consecutive numbers. For a 16-bit unit the loop does not
  // run; for a 64-bit unit the constant is extended to 32 and then to 64 bits.
  for (uint32_t w = lir_width_32; c && w <= unit_class; ++w)
    c = buildUnary(st, LIR_OP_ZERO_EXTEND, lir_type_make(lir_kind_int, w, 1), c);
  return c;
}

// The shift is logical, so zero bits enter from the top. In extractRun they land in bytes above
// the run, which the final swizzle does not select.
lir_node *shiftRight(lir_legalize_state *st, lir_node *value, uint32_t bits, uint32_t unit_class) {
  lir_node *amount = value ? shiftAmount(st, bits, unit_class) : nullptr;
  if (!amount)
    return nullptr;
  return finish(st, lir_build_binary(st->context, st->anchor->block, LIR_OP_LSHR, value->type, value, amount));
}

// A run of j bytes starting at byte z of the source, taken out of a wider unit that holds it; the source itself
// when no unit fits (the caller then legalises the swizzle as any other), null on failure.
lir_node *extractRun(lir_legalize_state *st, lir_node *x, uint32_t z, uint32_t j) {
  lir_node *s = lir_node_get_operand(x, 0);
  uint32_t size = countOf(s);
  lir_type bytes8 = lir_type_make(lir_type_get_kind(x->type), lir_width_8, 8);
  // Tries the narrowest unit first. The unit must divide the source evenly and hold both the first
  // and the last byte of the run.
  for (uint32_t k = lir_width_16; k <= lir_width_64; ++k) {
    uint32_t unit = lir_width_class_bytes(k);
    if (size % unit == 0 && z / unit == (z + j - 1) / unit) {
      uint32_t units = size / unit;
      // Bytes 5 and 6 of an 8-byte source: 16-bit units fail because 5/2 is 2 and 6/2 is 3, but
      // 32-bit units fit since both divide to 1. The source is copied to two 32-bit lanes, lane 1
      // is taken and shifted right by (5 % 4) * 8 = 8 bits, and the run then sits at bytes 0 and
      // 1.
      lir_node *v = buildUnary(st, LIR_OP_COPY, lir_type_make(lir_kind_int, k, units), s);
      if (v && units > 1)
        v = buildSwizzle(st, lir_type_make(lir_kind_int, k, 1), lir_swizzle_single(z / unit), v);
      v = shiftRight(st, v, (z % unit) * 8, k);
      v = buildUnary(st, LIR_OP_COPY, lir_type_with_count(bytes8, unit), v);
      return v ? buildSwizzle(st, x->type, run(0, j), v) : nullptr;
    }
    // The run crosses from one 32-bit unit into the next, so the two neighbours are joined into
    // one 64-bit value. This also serves runs that cross a 64-bit boundary: bytes 6 to 9 of a
    // 16-byte source use units 1 and 2 and a shift by 16 bits.
    if (k == lir_width_32 && size % 4 == 0 && z / 4 + 1 == (z + j - 1) / 4) {
      lir_node *v = buildUnary(st, LIR_OP_COPY, lir_type_make(lir_kind_int, lir_width_32, size / 4), s);
      if (v)
        v = buildSwizzle(st, lir_type_make(lir_kind_int, lir_width_32, 2), run(z / 4, 2), v);
      v = buildUnary(st, LIR_OP_COPY, lir_type_make(lir_kind_int, lir_width_64, 1), v);
      // A run that starts on a unit boundary is already at byte 0 of the joined value and needs no
      // shift.
      if (v && z % 4)
        v = shiftRight(st, v, (z % 4) * 8, lir_width_64);
      v = buildUnary(st, LIR_OP_COPY, bytes8, v);
      return v ? buildSwizzle(st, x->type, run(0, j), v) : nullptr;
    }
  }
  return s;
}

// The start and length of the one ascending run the lanes form before only unused lanes; false otherwise.
bool ascendingRun(lir_swizzle lanes, uint32_t n, uint32_t *z, uint32_t *j) {
  // The run must begin in lane 0, because extraction delivers its bytes from lane 0 upwards.
  if (lanes.lane[0] < 0)
    return false;
  uint32_t length = 1;
  while (length < n && lanes.lane[length] == lanes.lane[0] + int(length))
    ++length;
  // Lanes 3, 4, 5, unused give start 3 and length 3. Lanes 3, unused, 5 are refused: the run stops
  // at length 1 and a used lane follows.
  for (uint32_t i = length; i < n; ++i)
    if (lanes.lane[i] >= 0)
      return false;
  *z = uint32_t(lanes.lane[0]);
  *j = length;
  return true;
}

// Step 2 of a swizzle that is legal once its source has `needed` components (needed > 0).
lir_node *widenSource(lir_legalize_state *st, lir_node *x, uint32_t needed) {
  lir_node *s = lir_node_get_operand(x, 0);
  lir_node *wide;
  // Up to eight components one resize through 16-bit lanes is enough. Beyond that the source is
  // cut at component 8, only the upper part is resized, and the two are joined again: going from
  // 12 to 16 components, the upper four become eight.
  if (needed <= 8) {
    wide = lir_legalize_resize_bytes(st, s, needed);
  } else {
    uint32_t c = countOf(s);
    lir_type half = lir_type_make(lir_type_get_kind(s->type), lir_width_8, 8);
    lir_node *low = buildSwizzle(st, half, run(0, 8), s);
    lir_node *high =
        c > 8 ? buildSwizzle(st, lir_type_with_count(half, c - 8), run(8, c - 8), s) : nullptr;
    high = high ? lir_legalize_resize_bytes(st, high, needed - 8) : nullptr;
    wide = low && high ? lir_legalize_join_halves(st, st->anchor->block, low, high,
                                                  lir_type_with_count(half, needed))
                       : nullptr;
  }
  if (!wide)
    return nullptr;
  // The swizzle is changed in place and keeps its lanes, as the old components hold their numbers
  // in the wider source.
  lir_node_replace_operand(x, 0, wide);
  return x;
}

// Step 5: a 16-bit swizzle as up to four legal partial swizzles joined by a vector combine. Null when a lane fits
// none of them (a lane reading beyond the source).
lir_node *splitHalves16(lir_legalize_state *st, lir_node *x, lir_node *s) {
  uint32_t n = countOf(x), c = countOf(s);
  lir_swizzle lanes = lanesOf(x);
  // A lane keeps its position in whichever partial swizzle it joins, so the final combine only has
  // to name the partial for that lane.
  lir_swizzle partial[4] = {lir_swizzle_undef(), lir_swizzle_undef(), lir_swizzle_undef(), lir_swizzle_undef()};
  lir_swizzle selectors = lir_swizzle_undef();
  int highest = -1;
  for (uint32_t i = 0; i < n; ++i) {
    if (lanes.lane[i] < 0)
      continue;
    int chosen = -1;
    // First fit: the lane goes to the first partial that remains legal with it added. An empty
    // partial is opened only after the filled ones have refused the lane, so the partials up to
    // the highest chosen one each hold a lane.
    for (int p = 0; p < 4 && chosen < 0; ++p) {
      lir_swizzle trial = partial[p];
      trial.lane[i] = lanes.lane[i];
      if (lir_swizzle_check(trial, x->type, c, 1, nullptr)) {
        partial[p] = trial;
        chosen = p;
      }
    }
    if (chosen < 0)
      return nullptr;
    selectors.lane[i] = int8_t(chosen);
    highest = chosen > highest ? chosen : highest;
  }
  // No lane is used at all, so there is nothing to split and the swizzle is returned as it is.
  if (highest < 0)
    return x;
  lir_node *parts[4];
  for (int p = 0; p <= highest; ++p) {
    parts[p] = buildSwizzle(st, x->type, partial[p], s);
    if (!parts[p])
      return nullptr;
  }
  // With a single partial the combine would only select operand 0 everywhere, so the partial
  // itself is the result.
  if (highest == 0)
    return parts[0];
  return buildCombine(st, x->type, selectors, uint32_t(highest + 1), parts);
}

// Step 4: an illegal swizzle of 8-bit lanes.
lir_node *legalizeBytes(lir_legalize_state *st, lir_node *x, lir_node *s) {
  uint32_t n = countOf(x), c = countOf(s);
  lir_swizzle lanes = lanesOf(x);
  lir_type srcHalf = lir_type_make(lir_type_get_kind(s->type), lir_width_8, 8);
  // When no lane reads past component 7, the source is first cut to its low eight. This avoids the
  // split into two source halves further down.
  if (c > 8 && lir_swizzle_max_component(lanes) < 8) {
    s = buildSwizzle(st, srcHalf, run(0, 8), s);
    if (!s)
      return nullptr;
    c = 8;
  }
  // A result of more than eight lanes is built as two swizzles of at most eight, which come back
  // through this function with a smaller count if they are illegal themselves.
  if (n > 8) {
    lir_swizzle lowLanes = lir_swizzle_undef(), highLanes = lir_swizzle_undef();
    for (uint32_t i = 0; i < 8; ++i)
      lowLanes.lane[i] = lanes.lane[i];
    for (uint32_t i = 8; i < n; ++i)
      highLanes.lane[i - 8] = lanes.lane[i];
    lir_type half = lir_type_with_count(x->type, 8);
    lir_node *low = buildSwizzle(st, half, lowLanes, s);
    lir_node *high = low ? buildSwizzle(st, lir_type_with_count(x->type, n - 8), highLanes, s) : nullptr;
    if (!high)
      return nullptr;
    lir_swizzle place = lir_swizzle_undef();
    // The upper part was built from lane 0 and must return to lane 8 and up. With n = 12, lanes 8
    // to 11 read its components 0 to 3, and the selectors are eight zeros followed by four ones.
    for (uint32_t i = 8; i < n; ++i)
      place.lane[i] = int8_t(i - 8);
    lir_node *parts[2] = {buildSwizzle(st, x->type, run(0, 8), low), buildSwizzle(st, x->type, place, high)};
    lir_swizzle selectors = lir_swizzle_undef();
    for (uint32_t i = 0; i < n; ++i)
      selectors.lane[i] = int8_t(i >= 8);
    return buildCombine(st, x->type, selectors, 2, parts);
  }
  if (c > 8) {
    lir_node *halves[2] = {buildSwizzle(st, srcHalf, run(0, 8), s),
                           buildSwizzle(st, lir_type_with_count(srcHalf, c - 8), run(8, c - 8), s)};
    if (!halves[0] || !halves[1])
      return nullptr;
    // The lanes are sorted by the source half they read. A lane reading component 11 becomes
    // component 3 of the second part with selector 1; an unused lane stays unused in both parts
    // and in the selectors.
    lir_swizzle part[2] = {lir_swizzle_undef(), lir_swizzle_undef()};
    lir_swizzle selectors = lir_swizzle_undef();
    for (uint32_t i = 0; i < n; ++i) {
      int v = lanes.lane[i];
      if (v < 0)
        continue;
      part[v >= 8].lane[i] = int8_t(v >= 8 ? v - 8 : v);
      selectors.lane[i] = int8_t(v >= 8);
    }
    // If the lanes read just one half, the other part is never selected and buildCombine drops it
    // again.
    lir_node *parts[2] = {buildSwizzle(st, x->type, part[0], halves[0]), buildSwizzle(st, x->type, part[1], halves[1])};
    return buildCombine(st, x->type, selectors, 2, parts);
  }
  // At most eight lanes on both sides remain here. The lanes keep their numbers on the 16-bit
  // value, and that swizzle is legalised in turn, by splitHalves16 if need be.
  lir_node *wide = widenTo16(st, s);
  lir_node *moved = wide ? buildSwizzle(st, lir_type_with_width(x->type, lir_width_16), lanes, wide) : nullptr;
  return buildUnary(st, narrowOp(x->type), x->type, moved);
}

// Returns the swizzle itself, adjusted in place, when it is legal; otherwise a replacement that
// computes the same used lanes, or null on failure.
lir_node *legalizeSwizzle(lir_legalize_state *st, lir_node *x) {
  lir_node *s = lir_node_get_operand(x, 0);
  if (!s)
    return x;
  uint32_t w = lir_type_width_class(x->type), n = countOf(x);
  lir_swizzle lanes = lanesOf(x);
  uint32_t needed = 0;
  // The check can succeed on condition: a nonzero `needed` means that the lanes are legal only
  // once the source has that many components.
  if (lir_swizzle_check(lanes, x->type, countOf(s), 1, &needed)) {
    if (needed && !widenSource(st, x, needed))
      return nullptr;
    lanes = lanesOf(x);
    // Unused lanes are filled in only after the swizzle has been accepted, so that the decisions
    // above still see which lanes are free.
    lir_swizzle_fill_unused(&lanes, w, n);
    setLanes(x, lanes);
    return x;
  }
  // Pairs move as one lane of twice the width. Lanes 6, 6, 2, 2 become a two-lane swizzle 6, 2;
  // widening repeats each lane in both halves of the wider one, and the copy views the result as
  // four lanes again. The count halves on each recursion, so this ends.
  if (!isFloatKind(x->type) && lanesPaired(lanes, n)) {
    lir_swizzle even = lir_swizzle_undef();
    for (uint32_t k = 0; 2 * k < n; ++k)
      even.lane[k] = lanes.lane[2 * k];
    lir_node *half = buildSwizzle(st, lir_type_with_count(x->type, n / 2), even, s);
    lir_opcode widen = isIntKind(x->type) ? LIR_OP_WIDEN_REPLICATE : LIR_OP_BOOL_WIDEN;
    lir_node *wide = buildUnary(st, widen, lir_type_with_width(lir_type_with_count(x->type, n / 2), w + 1), half);
    return buildUnary(st, LIR_OP_COPY, x->type, wide);
  }
  if (s->opcode == LIR_OP_CONSTANT)
    return lir_fold_node(st->context, x);
  return w == lir_width_8 ? legalizeBytes(st, x, s) : splitHalves16(st, x, s);
}

// The operands of the combine at a half's lanes: each swizzled to its components of the half and widened to
// 16-bit lanes, combined there and narrowed back.
lir_node *combineHalf(lir_legalize_state *st, lir_node *x, uint32_t from, uint32_t count) {
  // Works on `count` lanes beginning at `from` and returns them renumbered from 0; the caller
  // joins the halves.
  lir_swizzle selectors = lanesOf(x);
  uint32_t operands = lir_node_num_operands(x);
  // Maps an operand number to its place in `taken`, so that an operand selected several times is
  // widened once. Selectors 5, 2, 5, 2 take operands 5 and 2 and become 0, 1, 0, 1.
  int renumbered[16];
  for (int &r : renumbered)
    r = -1;
  lir_node *taken[16];
  uint32_t k = 0;
  lir_swizzle half = lir_swizzle_undef();
  lir_type part = lir_type_with_count(x->type, count);
  lir_type wide = lir_type_with_width(part, lir_width_16);
  for (uint32_t i = 0; i < count; ++i) {
    int sel = selectors.lane[from + i];
    if (sel < 0 || uint32_t(sel) >= operands || sel >= 16)
      continue;
    if (renumbered[sel] < 0) {
      lir_node *op = lir_node_get_operand(x, uint32_t(sel));
      // A combine does not move lanes, so the operand's own components at `from` and up are what
      // this half reads; the swizzle brings them down to lane 0.
      lir_node *piece = op ? buildSwizzle(st, part, run(from, count), op) : nullptr;
      taken[k] = piece ? buildUnary(st, isIntKind(x->type) ? LIR_OP_SIGN_EXTEND : LIR_OP_BOOL_WIDEN, wide, piece)
                       : nullptr;
      if (!taken[k])
        return nullptr;
      renumbered[sel] = int(k++);
    }
    half.lane[i] = int8_t(renumbered[sel]);
  }
  if (!k)
    return nullptr;
  lir_node *joined = buildCombine(st, wide, half, k, taken);
  return buildUnary(st, narrowOp(x->type), part, joined);
}

// Flattens nested combines, then moves a byte combine with unpaired selectors through 16-bit
// lanes. Other combines are returned without further change.
lir_node *legalizeCombine(lir_legalize_state *st, lir_node *x) {
  uint32_t operands = lir_node_num_operands(x);
  for (uint32_t i = 0; i < operands; ++i) {
    lir_node *op = lir_node_get_operand(x, i);
    // One nested combine is enough to call the rewriter on the whole node. The loop ends there
    // because x, and with it the operand count, may have changed.
    if (op && op->opcode == LIR_OP_VECTOR_COMBINE) {
      lir_node *flat = lir_rewrite_node(st->context, x);
      if (!flat)
        return nullptr;
      placeBefore(st->anchor, flat);
      x = flat;
      break;
    }
  }
  uint32_t n = countOf(x);
  // The opcode is tested again since the rewriter may have returned something other than a
  // combine. Paired selectors are left alone, as they move whole 16-bit units.
  if (x->opcode != LIR_OP_VECTOR_COMBINE || lir_type_width_class(x->type) != lir_width_8 || n <= 1 ||
      selectorsPaired(lanesOf(x), n))
    return x;
  operands = lir_node_num_operands(x);
  if (n <= 8) {
    lir_node *wide[16];
    if (operands > 16)
      return x;
    for (uint32_t i = 0; i < operands; ++i) {
      lir_node *op = lir_node_get_operand(x, i);
      if (!op)
        return x;
      wide[i] = buildUnary(st, lir_type_get_kind(op->type) == lir_kind_bool ? LIR_OP_BOOL_WIDEN : LIR_OP_SIGN_EXTEND,
                           lir_type_with_width(op->type, lir_width_16), op);
      if (!wide[i])
        return nullptr;
    }
    // The operands were widened in their old order, so the selectors apply to the 16-bit combine
    // unchanged.
    lir_node *joined = buildCombine(st, lir_type_with_width(x->type, lir_width_16), lanesOf(x), operands, wide);
    return buildUnary(st, narrowOp(x->type), x->type, joined);
  }
  lir_node *low = combineHalf(st, x, 0, 8);
  lir_node *high = low ? combineHalf(st, x, 8, n - 8) : nullptr;
  return high ? lir_legalize_join_halves(st, st->anchor->block, low, high, x->type) : nullptr;
}

lir_node *legalizeSteps(lir_legalize_state *st, lir_node *x) {
  // Comes first so that a widening directly over a removable narrowing yields the value before
  // both, which keeps chains of rewrites from piling up conversions.
  if (lir_node *inner = widenOverNarrow(st, x))
    return inner;
  if (x->opcode == LIR_OP_SWIZZLE && lir_type_width_class(x->type) <= lir_width_64)
    return legalizeSwizzle(st, x);
  if (x->opcode == LIR_OP_VECTOR_COMBINE)
    return legalizeCombine(st, x);
  return x;
}

// The recursive core: rewrites one node, lets the merging rule try the result, and redirects the
// users of x. Null means failure and travels up through the builders to the run.
lir_node *legalize(lir_legalize_state *st, lir_node *x) {
  if (!x)
    return nullptr;
  // The depth counts nested calls, not nodes: it goes back down after the steps, and legalizeBlock
  // resets it for each node it takes up.
  if (st->depth >= kMaxDepth)
    return nullptr;
  ++st->depth;
  lir_node *result = legalizeSteps(st, x);
  --st->depth;
  if (result && result->opcode == LIR_OP_SWIZZLE) {
    // The swizzle-merging rule; it builds legal swizzles only while swizzles must stay legal.
    lir_node *merged = lir_rewrite_node(st->context, result);
    if (!merged)
      return nullptr;
    if (merged != result) {
      placeBefore(st->anchor, merged);
      // A merge that gives an illegal swizzle is ignored and the legal result kept; a merge into
      // another kind of node is accepted.
      if (merged->opcode != LIR_OP_SWIZZLE || lir_node_swizzle_is_legal(merged))
        result = merged;
    }
  }
  // Ordered nodes keep their uses even when a replacement was built.
  if (result && result != x && !(x->flags & LIR_NODE_ORDERED))
    lir_node_replace_uses(x, result);
  return result;
}

// Step 2a of the run: a two-operand byte combine alternating its operands in both halves as one bit select.
lir_node *byteSelect(lir_legalize_state *st, lir_node *x) {
  uint32_t n = countOf(x);
  // With fewer than ten lanes the upper half has at most one, which cannot read both operands as
  // the test below requires.
  if (lir_type_width_class(x->type) != lir_width_8 || lir_node_num_operands(x) != 2 || n < 10)
    return x;
  lir_swizzle sel = lanesOf(x);
  if (selectorsPaired(sel, n))
    return x;
  // One bit mask per half: bit 0 for operand 0, bit 1 for operand 1. The value 3 means that the
  // half reads both.
  uint32_t seen[2] = {0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    if (sel.lane[i] > 1)
      return x;
    if (sel.lane[i] >= 0)
      seen[i >= 8] |= 1u << sel.lane[i];
  }
  if (seen[0] != 3 || seen[1] != 3)
    return x;
  uint8_t mask[16];
  // All ones select operand 0 and zero selects operand 1, so selectors 0, 1, 0, 1 give 255, 0,
  // 255, 0. An unused lane gets 0 and takes the byte of operand 1.
  for (uint32_t i = 0; i < n; ++i)
    mask[i] = sel.lane[i] == 0 ? 255 : 0;
  lir_node *a = lir_node_get_operand(x, 0), *b = lir_node_get_operand(x, 1);
  if (!a || !b)
    return x;
  lir_node *m = placeBefore(x, lir_build_const_bytes(st->context, x->block, lir_type_make(lir_kind_bool, lir_width_8, n),
                                                     n, mask));
  if (!m)
    return nullptr;
  lir_node *select = placeBefore(x, lir_build_ternary(st->context, x->block, LIR_OP_SELECT, x->type, a, b, m));
  if (!select)
    return nullptr;
  lir_node_replace_uses(x, select);
  return select;
}

// Step 2b of the run: an illegal byte swizzle that reads one ascending run.
bool takesRunExtraction(const lir_node *x) {
  lir_node *s = lir_node_get_operand(x, 0);
  if (!s || lir_type_width_class(x->type) != lir_width_8)
    return false;
  lir_swizzle lanes = lanesOf(x);
  uint32_t needed = 0, n = countOf(x);
  // Swizzles that pass the check, even those that need a wider source, are left to
  // legalizeSwizzle, and so are the paired ones below.
  if (lir_swizzle_check(lanes, x->type, countOf(s), 1, &needed))
    return false;
  if (!isFloatKind(x->type) && lanesPaired(lanes, n))
    return false;
  // A run from byte 0 needs no shift, so extraction would gain nothing; the test also refuses an
  // unused lane 0.
  return lanes.lane[0] >= 1;
}

bool legalizeBlock(lir_legalize_state *st, lir_block *block) {
  // The snapshot keeps the walk apart from the nodes inserted meanwhile. These need no visit, as
  // finish legalises them when they are built.
  lir_node_iter nodes;
  if (!lir_node_iter_init_snapshot(st->context->pool, block, &nodes))
    return false;
  while (lir_node *x = lir_node_iter_next(&nodes)) {
    // A node that has left this block since the snapshot was taken is skipped.
    if (x->block != block)
      continue;
    // The anchor must follow the walk: new nodes go before it and thus before the users of x, and
    // lir_legalize_node sets it only when it is null.
    st->anchor = x;
    st->depth = 0;
    if (x->opcode == LIR_OP_VECTOR_COMBINE) {
      lir_node *r = byteSelect(st, x);
      if (!r)
        return false;
      if (r != x)
        continue;
    }
    uint32_t z = 0, j = 0;
    if (x->opcode == LIR_OP_SWIZZLE && takesRunExtraction(x) && ascendingRun(lanesOf(x), countOf(x), &z, &j) &&
        z + j <= countOf(lir_node_get_operand(x, 0))) {
      lir_node *r = extractRun(st, x, z, j);
      if (!r)
        return false;
      // Getting the swizzle's own operand back means that no unit fitted; the node then takes the
      // general path below.
      if (r != lir_node_get_operand(x, 0)) {
        lir_node_replace_uses(x, r);
        continue;
      }
    }
    lir_node_requeue(x);
    if (!lir_legalize_node(st, x))
      return false;
  }
  // Replaced nodes stay in the block until here. They are removed before the next block's snapshot
  // is taken.
  return lir_function_remove_dead(block->function) != 0;
}

// A marked widening over a narrowing the pass made, or that only it reads, goes; the value before both is read.
void cleanUp(lir_legalize_state *st, lir_function *fn) {
  // A narrowing may have lost its other readers since the widening over it was legalised, so pairs
  // refused earlier can match now. This needs the mark and therefore runs before its release.
  for (lir_block *b = lir_pass::firstBlock(fn); b; b = lir_pass::nextBlock(b))
    for (lir_node *x = b->last, *prev; x; x = prev) {
      prev = x->prev;
      if (lir_node *inner = widenOverNarrow(st, x))
        lir_node_replace_uses(x, inner);
    }
}

} // namespace

// Drops operands that no selector names and renumbers the rest. Of three operands with selectors
// 2, 0, 2, 0, operands 0 and 2 are kept and the selectors become 1, 0, 1, 0. The uses of the old
// combine are not redirected: the caller must go on with the returned node.
lir_node *lir_combine_compact(lir_context *context, lir_node *combine) {
  if (!combine || combine->opcode != LIR_OP_VECTOR_COMBINE)
    return combine;
  uint32_t operands = lir_node_num_operands(combine), n = countOf(combine);
  if (operands > 16)
    return combine;
  bool selected[16] = {};
  lir_swizzle sel = lanesOf(combine);
  for (uint32_t i = 0; i < n; ++i)
    if (sel.lane[i] >= 0 && uint32_t(sel.lane[i]) < operands)
      selected[sel.lane[i]] = true;
  int renumbered[16];
  lir_node *kept[16];
  uint32_t k = 0;
  for (uint32_t i = 0; i < operands; ++i) {
    renumbered[i] = selected[i] ? int(k) : -1;
    if (selected[i])
      kept[k++] = lir_node_get_operand(combine, i);
  }
  if (k == operands)
    return combine;
  for (uint32_t i = 0; i < k; ++i)
    if (!kept[i])
      return combine;
  lir_swizzle fresh = lir_swizzle_undef();
  // A selector beyond the operand count was not recorded as selected above, so it becomes an
  // unused lane here.
  for (uint32_t i = 0; i < n; ++i)
    fresh.lane[i] = sel.lane[i] >= 0 && uint32_t(sel.lane[i]) < operands ? int8_t(renumbered[sel.lane[i]]) : -1;
  // Held while building, so that the builder does not simplify the new combine.
  lir_pass::NoSimplify hold(context);
  uint32_t words[4];
  lir_swizzle_to_words(fresh, words);
  return placeBefore(combine, lir_build_vector_combine(context, combine->block, combine->type, words, k, kept));
}

// Changes the component count of a byte value by way of 16-bit lanes, keeping its kind. Growing
// from 5 to 8 copies lanes 0 to 4 and leaves 5 to 7 unused; shrinking keeps the first `count`
// lanes.
lir_node *lir_legalize_resize_bytes(lir_legalize_state *state, lir_node *value, uint32_t count) {
  if (!value)
    return nullptr;
  uint32_t c = countOf(value);
  lir_node *wide = widenTo16(state, value);
  lir_type wideType = lir_type_make(lir_type_get_kind(value->type), lir_width_16, count);
  lir_node *moved = wide ? buildSwizzle(state, wideType, run(0, c < count ? c : count), wide) : nullptr;
  return buildUnary(state, narrowOp(value->type), lir_type_with_width(wideType, lir_width_8), moved);
}

// Joins two byte vectors into one of the given type. The low one must have exactly eight
// components: the high one is placed from lane 8, while the selectors switch over at the low one's
// count. The callers here pass eight.
lir_node *lir_legalize_join_halves(lir_legalize_state *state, lir_block *, lir_node *low, lir_node *high,
                                   lir_type type) {
  if (!low || !high)
    return nullptr;
  uint32_t c = countOf(low), b = countOf(high), n = lir_type_count(type);
  lir_swizzle place = lir_swizzle_undef();
  for (uint32_t i = 0; i < b && 8 + i < 16; ++i)
    place.lane[8 + i] = int8_t(i);
  lir_node *parts[2] = {buildSwizzle(state, type, run(0, c), low), buildSwizzle(state, type, place, high)};
  lir_swizzle selectors = lir_swizzle_undef();
  for (uint32_t i = 0; i < n && i < 16; ++i)
    selectors.lane[i] = int8_t(i >= c);
  return buildCombine(state, type, selectors, 2, parts);
}

// Entry for a single node. Without an anchor the node itself becomes the place before which new
// nodes go; the run sets the anchor beforehand. Null reports failure.
lir_node *lir_legalize_node(lir_legalize_state *state, lir_node *node) {
  lir_pass::NoSimplify hold(state->context);
  if (!state->anchor)
    state->anchor = node;
  return legalize(state, node);
}

int lir_legalize_swizzle(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  lir_legalize_state st{};
  st.context = ctx;
  st.mark = lir_graph_new_mark(fn->nodes);
  if (st.mark == LIR_MARK_NONE)
    return 0;
  // Set before the first rewrite, because the merging rule in legalize depends on it, and left set
  // on return so that later work keeps swizzles legal.
  lir_context_set_option(ctx, LIR_OPT_SWIZZLES_LEGAL, 1);
  lir_pass::NoSimplify hold(ctx);
  lir_block_iter blocks;
  bool ok = lir_block_iter_init_postorder(state->scratch_pool ? state->scratch_pool : ctx->pool, fn, &blocks) != 0;
  while (ok) {
    lir_block *b = lir_block_iter_next(&blocks);
    if (!b)
      break;
    ok = legalizeBlock(&st, b);
  }
  // Runs only after the last block, when the use counts reflect the rewrites of the whole
  // function.
  if (ok)
    cleanUp(&st, fn);
  // Reached on failure as well, so the mark is given back either way.
  lir_graph_release_mark(fn->nodes, st.mark);
  return ok ? 1 : 0;
}
