// The interpreter's runner, its dispatcher and the opcodes the dispatcher evaluates inline.
#include "lir_interp.h"

#include <array>

#include "cfold.h"
#include "lir_eval.h"

using namespace lir_eval;

namespace {

// The bytes of a node's value in the running interpretation: its buffer when it has one in this run, a constant's
// own components, else null.
const uint8_t *valueBytes(const lir_context *context, const lir_node *node) {
  if (context->interp_mark != LIR_MARK_NONE && lir_graph_node_is_marked(&node->graph, context->interp_mark))
    return static_cast<const uint8_t *>(node->value);
  if (node->opcode == LIR_OP_CONSTANT)
    return static_cast<const uint8_t *>(node->payload_ptr);
  return nullptr;
}

lir_context *contextOf(const lir_node *node) { return node->block->function->module->context; }

// ---- opcodes evaluated inline ----

// SDIV and UDIV: truncating division; a zero divisor gives all ones, the most negative value over -1 itself.
lir_node *evalDivide(lir_context *, lir_node *node, uint32_t isSigned) {
  lir_lanes l;
  const uint8_t *a, *b;
  if (!binaryOperands(node, &l, &a, &b))
    return nullptr;
  uint8_t out[kMaxValueBytes];
  uint64_t mask = lir_lane_mask(l.bits());
  for (uint32_t i = 0; i < l.count; ++i) {
    uint64_t x = lir_lane_load(a, l.bytes, i), y = lir_lane_load(b, l.bytes, i), q;
    if (y == 0) {
      q = mask;
    } else if (isSigned) {
      int64_t sx = lir_lane_sign_extend(x, l.bits()), sy = lir_lane_sign_extend(y, l.bits());
      q = sy == -1 ? 0 - static_cast<uint64_t>(sx) : static_cast<uint64_t>(sx / sy);
    } else {
      q = x / y;
    }
    lir_lane_store(out, l.bytes, i, q & mask);
  }
  return commit(node, out, l.total());
}

// WIDEN_TO_HIGH and WIDEN_REPLICATE: integer widening to a wider lane, the source bits placed high or repeated to fill
// the lane.
lir_node *evalWidenBits(lir_context *, lir_node *node, uint32_t replicate) {
  lir_lanes l = lir_lanes_of(node->type);
  if (!lir_node_get_operand(node, 0))
    return nullptr;
  lir_lanes s = operandLanes(node, 0);
  const uint8_t *a = operandBytes(node, 0, l.count * s.bytes);
  if (!a || l.width > lir_width_64 || s.width >= l.width)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i) {
    uint64_t x = lir_lane_load(a, s.bytes, i), r = 0;
    if (replicate)
      for (uint32_t shift = 0; shift < l.bits(); shift += s.bits())
        r |= x << shift;
    else
      r = x << (l.bits() - s.bits());
    lir_lane_store(out, l.bytes, i, r);
  }
  return commit(node, out, l.total());
}

// SCLAMP: operand 1 when it is not below operand 0, else the smaller of operand 0 and operand 2 (signed).
lir_node *evalSignedClamp(lir_context *, lir_node *node, uint32_t) {
  lir_lanes l = lir_lanes_of(node->type);
  const uint8_t *x = operandBytes(node, 0, l.total());
  const uint8_t *lo = operandBytes(node, 1, l.total());
  const uint8_t *hi = operandBytes(node, 2, l.total());
  if (!x || !lo || !hi || l.width > lir_width_64)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i) {
    int64_t v = lir_lane_sign_extend(lir_lane_load(x, l.bytes, i), l.bits());
    int64_t low = lir_lane_sign_extend(lir_lane_load(lo, l.bytes, i), l.bits());
    int64_t high = lir_lane_sign_extend(lir_lane_load(hi, l.bytes, i), l.bits());
    lir_lane_store(out, l.bytes, i, static_cast<uint64_t>(low >= v ? low : (v < high ? v : high)));
  }
  return commit(node, out, l.total());
}

// UHADD and URHADD: unsigned (rounding) halving add without overflow.
lir_node *evalHalvingAdd(lir_context *, lir_node *node, uint32_t rounding) {
  lir_lanes l;
  const uint8_t *a, *b;
  if (!binaryOperands(node, &l, &a, &b))
    return nullptr;
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i) {
    uint64_t x = lir_lane_load(a, l.bytes, i), y = lir_lane_load(b, l.bytes, i);
    uint64_t small = x < y ? x : y, large = x < y ? y : x, diff = large - small;
    // (diff + 1) / 2 without overflow when diff is all ones at 64 bits.
    lir_lane_store(out, l.bytes, i, small + (rounding ? (diff >> 1) + (diff & 1) : diff >> 1));
  }
  return commit(node, out, l.total());
}

// DERIVATIVE: an addressed access that reads as zero in every lane.
lir_node *evalZero(lir_context *, lir_node *node, uint32_t) {
  uint32_t bytes = lir_type_byte_size(node->type);
  memset(node->value, 0, bytes);
  return node;
}

// FDIV and the projective divides: no value; the buffer keeps what it holds.
lir_node *evalNoValue(lir_context *, lir_node *node, uint32_t) { return node; }

// FMUL_WIDEN: widening float multiply. Equal lane widths multiply as FMUL; a wider result holds the exact product of
// the operands (fp16 x fp16 in fp32 or fp64, fp32 x fp32 in fp64).
lir_node *evalWideningMultiply(lir_context *, lir_node *node, uint32_t) {
  lir_lanes l = lir_lanes_of(node->type);
  if (!lir_node_get_operand(node, 0) || !lir_node_get_operand(node, 1))
    return nullptr;
  lir_lanes s = operandLanes(node, 0);
  const uint8_t *a = operandBytes(node, 0, l.count * s.bytes);
  const uint8_t *b = operandBytes(node, 1, l.count * s.bytes);
  if (!a || !b || s.width < lir_width_16 || l.width > lir_width_64 || s.width > l.width)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i) {
    uint64_t x = lir_lane_load(a, s.bytes, i), y = lir_lane_load(b, s.bytes, i), r;
    if (s.width == l.width) {
      r = multiplyLane(l.width, x, y);
    } else if (s.width == lir_width_16) {
      // Both operands widened exactly; their product fits fp32 exactly, so the one rounding changes no finite
      // value.
      uint64_t product = cfold_shader_ir::cfold_mul_f32_to_f64(cfold_f16_to_f32(static_cast<uint32_t>(x)),
                                                               cfold_f16_to_f32(static_cast<uint32_t>(y)), 0);
      r = l.width == lir_width_32 ? cfold_f64_to_f32(product, CFOLD_ROUND_TE) : product;
    } else {
      r = cfold_shader_ir::cfold_mul_f32_to_f64(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
    }
    lir_lane_store(out, l.bytes, i, r);
  }
  return commit(node, out, l.total());
}

// ---- the dispatch table, one entry per row of the opcode table ----

struct Entry {
  Evaluator evaluate;
  uint32_t selector;
};

constexpr Evaluator evalNone = nullptr;

constexpr Entry kDispatch[LIR_OPCODE_COUNT] = {
#define LIR_OPCODE(NUMBER, NAME, OPERANDS, EVALUATOR, FOLDER, SELECTOR, CLASSES) {eval##EVALUATOR, SELECTOR},
#include "lir_opcodes.def"
#undef LIR_OPCODE
};

// ---- the runner ----

// Allocates the node's buffer on its first visit in the run; a phi's holds its current and its pending value.
bool ensureBuffer(cmpbe_mempool *pool, lir_mark mark, lir_node *node) {
  if (lir_graph_node_is_marked(&node->graph, mark))
    return true;
  uint32_t bytes = lir_type_byte_size(node->type) * (node->opcode == LIR_OP_PHI ? 2 : 1);
  void *buffer = cmpbe_mempool_alloc(pool, bytes ? bytes : 1);
  if (!buffer)
    return false;
  node->value = buffer;
  lir_graph_node_set_mark(&node->graph, mark);
  return true;
}

enum class Step { Continue, Finished, Stopped, Failed };

// Moves every phi of the block's head its input along the edge from `from` into its pending half. All inputs are
// read before any phi commits, so phis that feed each other exchange their old values. A phi without an input
// along that edge (and a phi of the entry block) stops the run.
Step phiPrepass(lir_context *context, cmpbe_mempool *pool, lir_mark mark, lir_block *block, lir_block *from) {
  for (lir_node *phi = block->first; phi && phi->opcode == LIR_OP_PHI; phi = phi->next) {
    if (!ensureBuffer(pool, mark, phi))
      return Step::Failed;
    if (!from)
      return Step::Stopped;
    const uint8_t *input = nullptr;
    uint32_t inputBytes = 0;
    for (lir_edge *edge = phi->graph.lists[LIR_EDGE_DATA][0]; edge; edge = edge->next[0]) {
      auto *data = reinterpret_cast<lir_node_edge *>(edge);
      if (!data->phi_input || !data->cfg_edge || data->cfg_edge->ends[0] != &from->graph)
        continue;
      auto *value = reinterpret_cast<lir_node *>(edge->ends[0]);
      input = valueBytes(context, value);
      inputBytes = lir_type_byte_size(value->type);
      break;
    }
    if (!input)
      return Step::Stopped;
    uint32_t bytes = lir_type_byte_size(phi->type);
    uint8_t *pending = static_cast<uint8_t *>(phi->value) + bytes;
    memset(pending, 0, bytes);
    memcpy(pending, input, inputBytes < bytes ? inputBytes : bytes);
  }
  return Step::Continue;
}

struct Run {
  lir_context *context;
  cmpbe_mempool *pool;
  lir_function *function;
  uint32_t maxResults;
  lir_node **results;
  int budget;
  lir_interp_client_fn client;
  void *clientData;
  lir_interp_observer_fn observer;
  void *observerData;
  lir_mark mark;
};

// Makes scratch slot i a constant view of the bytes with the type.
lir_node *makeView(lir_context *context, uint32_t slot, lir_type type, const void *bytes) {
  lir_node *view = context->interp_scratch[slot];
  view->opcode = LIR_OP_CONSTANT;
  view->type = type;
  view->payload_ptr = const_cast<void *>(bytes);
  return view;
}

Step runReturn(Run &run, lir_node *ret) {
  uint32_t n = run.function->result_count;
  if (n > run.maxResults)
    n = run.maxResults;
  if (n > LIR_INTERP_SCRATCH_COUNT)
    n = LIR_INTERP_SCRATCH_COUNT;
  for (uint32_t i = 0; i < n; ++i) {
    lir_node *value = lir_node_get_operand(ret, i);
    const uint8_t *bytes = value ? valueBytes(run.context, value) : nullptr;
    if (!bytes)
      return Step::Stopped;
    run.results[i] = makeView(run.context, i, value->type, bytes);
  }
  return Step::Finished;
}

// Evaluates the nodes of one block in order. Every node evaluated takes one step of the budget, and so does the
// entry into a block that holds no node, so that a loop of empty blocks ends with the budget as well.
Step runBlock(Run &run, lir_block *block) {
  if (!block->first) {
    if (run.budget <= 0)
      return Step::Stopped;
    --run.budget;
    return Step::Continue;
  }
  for (lir_node *node = block->first; node; node = node->next) {
    if (run.budget <= 0)
      return Step::Stopped;
    if (!ensureBuffer(run.pool, run.mark, node))
      return Step::Failed;
    if (!lir_interp_eval_node(run.context, node)) {
      uint32_t bytes = lir_type_byte_size(node->type);
      switch (node->opcode) {
      case LIR_OP_RETURN:
        return runReturn(run, node);
      case LIR_OP_CONSTANT:
        memcpy(node->value, node->payload_ptr, bytes);
        break;
      case LIR_OP_PHI:
        memcpy(node->value, static_cast<uint8_t *>(node->value) + bytes, bytes);
        break;
      case LIR_OP_UNDEF:
        memset(node->value, 0, bytes);
        break;
      default:
        if (!run.client || !run.client(node, run.clientData))
          return Step::Stopped;
      }
    }
    if (run.observer && !run.observer(node, run.observerData))
      return Step::Stopped;
    --run.budget;
  }
  return Step::Continue;
}

// The successor the block's terminator leads to: null when the run ends (*step says how).
lir_block *nextBlock(Run &run, lir_block *block, Step *step) {
  if (block->terminator == LIR_TERM_EXIT || block->terminator == 8) {
    *step = Step::Finished;
    return nullptr;
  }
  *step = Step::Stopped;
  if (block->terminator != LIR_TERM_BRANCH)
    return nullptr;
  uint32_t side = 0;
  if (lir_node *condition = lir_block_control_node(block)) {
    const uint8_t *bytes = valueBytes(run.context, condition);
    if (!bytes || lir_type_byte_size(condition->type) == 0)
      return nullptr;
    side = bytes[0] != 0;
  }
  for (lir_edge *edge = block->graph.lists[0][1]; edge; edge = edge->next[1])
    if (reinterpret_cast<lir_cfg_edge *>(edge)->side == side) {
      *step = Step::Continue;
      return reinterpret_cast<lir_block *>(edge->ends[1]);
    }
  return nullptr;
}

Step runFunction(Run &run) {
  lir_block *previous = nullptr;
  lir_block *block = run.function->cfg->entry;
  while (block) {
    Step step = phiPrepass(run.context, run.pool, run.mark, block, previous);
    if (step != Step::Continue)
      return step;
    step = runBlock(run, block);
    if (step != Step::Continue)
      return step;
    previous = block;
    block = nextBlock(run, block, &step);
    if (step != Step::Continue)
      return step;
  }
  return Step::Stopped;
}

} // namespace

lir_node *lir_interp_operand_as_const(lir_node *node, uint32_t index) {
  if (index >= LIR_INTERP_SCRATCH_COUNT)
    return nullptr;
  lir_context *context = contextOf(node);
  lir_node *operand = lir_node_get_operand(node, index);
  if (!operand || !context->interp_scratch)
    return nullptr;
  const uint8_t *bytes = valueBytes(context, operand);
  return bytes ? makeView(context, index, operand->type, bytes) : nullptr;
}

lir_node *lir_interp_operand0_as_const(lir_node *node) { return lir_interp_operand_as_const(node, 0); }
lir_node *lir_interp_operand1_as_const(lir_node *node) { return lir_interp_operand_as_const(node, 1); }

int lir_interp_eval_node(lir_context *context, lir_node *node) {
  context->interp_node = node;
  int answer = 0;
  // A value has at most 16 lanes: the evaluators' local buffers hold no more, so a node that counts more is
  // malformed and declined.
  if (node->opcode < LIR_OPCODE_COUNT && node->value && lir_type_count(node->type) <= kMaxLanes) {
    const Entry &entry = kDispatch[node->opcode];
    answer = entry.evaluate && entry.evaluate(context, node, entry.selector) != nullptr;
  }
  context->interp_node = nullptr;
  return answer;
}

int lir_interp_run(lir_context *context, cmpbe_mempool *pool, lir_function *function, uint32_t max_results,
                   lir_node **results, int budget, int *not_finished, lir_interp_client_fn client_eval,
                   void *client_data, lir_interp_observer_fn observer, void *observer_data) {
  *not_finished = 1;
  lir_mark mark = lir_graph_new_mark(function->nodes);
  if (mark == LIR_MARK_NONE)
    return 0;
  auto *records = static_cast<lir_node *>(cmpbe_mempool_alloc(pool, sizeof(lir_node) * LIR_INTERP_SCRATCH_COUNT));
  auto *slots = static_cast<lir_node **>(cmpbe_mempool_alloc(pool, sizeof(lir_node *) * LIR_INTERP_SCRATCH_COUNT));
  Step step = Step::Failed;
  if (records && slots) {
    for (uint32_t i = 0; i < LIR_INTERP_SCRATCH_COUNT; ++i)
      slots[i] = &records[i];
    context->interp_scratch = slots;
    lir_mark outer = context->interp_mark;
    context->interp_mark = mark;
    Run run{context, pool,   function, max_results, results, budget, client_eval, client_data,
            observer, observer_data, mark};
    step = runFunction(run);
    context->interp_mark = outer;
  }
  lir_graph_release_mark(function->nodes, mark);
  if (step == Step::Failed)
    return 0;
  *not_finished = step == Step::Finished ? 0 : 1;
  return 1;
}
