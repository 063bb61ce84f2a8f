// The equivalence runner: the interpreter's client, runs before and after a transformation, the comparison.
#include <stdio.h>
#include <string.h>

#include <sstream>

#include "cmpbe_mempool.h"
#include "lir_interp.h"
#include "lir_lanes.h"
#include "lir_opcode.h"
#include "lir_opt_test_equiv.h"
#include "lir_opt_test_order.h"
#include "lir_pass.h"
#include "lir_simplify.h"

namespace lir_opt_test {

namespace {

// Checks that a transformation leaves a function computing the same values, by interpreting it on
// the same inputs before and after. checkEquivalence draws the inputs, runs the function,
// transforms it in place, verifies its structure and runs it again. Each run goes through
// interpretFunction, which hands the interpreter two callbacks: one evaluates parameters, memory
// operations and run-time lane inserts, the other watches finished nodes for wrong composite
// values, NaNs and negative zeros. The Client holds inputs and memory; its inputs outlive a run,
// while its memory is cleared at the start of each.
constexpr uint64_t kRegionBits = 16;
// An address is a region number above the low 16 bits and a byte offset in them, so a region must
// stay below 65536 bytes for its offsets not to run into the number.
constexpr uint64_t kMaxRegion = 1u << kRegionBits;

uint64_t readAddress(lir_node *node, uint32_t slot) {
  lir_node *view = lir_interp_operand_as_const(node, slot);
  // All ones carries a region number far beyond any region made here, so at() refuses it and the
  // load or store is left unevaluated.
  if (!view)
    return ~0ull;
  uint64_t address = 0;
  uint32_t bytes = lir_type_byte_size(view->type);
  // A pointer narrower than 8 bytes fills only the low bytes; the rest stay zero from the
  // initialisation.
  memcpy(&address, view->payload_ptr, bytes < 8 ? bytes : 8);
  return address;
}

void writeAddress(lir_node *node, uint64_t address) {
  uint32_t bytes = lir_type_byte_size(node->type);
  // Clearing first gives defined bytes to a result wider than the 8 that are copied.
  memset(node->value, 0, bytes);
  memcpy(node->value, &address, bytes < 8 ? bytes : 8);
}

// Equal bits, or NaNs in the same float lanes (a NaN's payload, sign and quiet bit may change).
bool sameValue(lir_type type, const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  // Identical bits suffice for every type; only floats of 16 to 64 bits get the lane-by-lane look
  // below.
  if (a == b)
    return true;
  uint32_t width = lir_type_width_class(type), bytes = lir_width_class_bytes(width);
  if (lir_type_get_kind(type) != lir_kind_float || width < lir_width_16 || width > lir_width_64 ||
      a.size() != b.size() || a.size() % bytes)
    return false;
  for (size_t at = 0; at < a.size(); at += bytes) {
    uint64_t x = 0, y = 0;
    memcpy(&x, a.data() + at, bytes);
    memcpy(&y, b.data() + at, bytes);
    // Lanes are compared as bits, not as numbers: 0x7fc00000 matches 0xffa00001 because both are
    // NaNs, but 0x80000000 does not match 0 although -0 == +0.
    if (x != y && !(lir_lane_is_nan(width, x) && lir_lane_is_nan(width, y)))
      return false;
  }
  return true;
}

std::string hex(const std::vector<uint8_t> &bytes) {
  std::ostringstream out;
  static const char digits[] = "0123456789abcdef";
  // Walks from the last byte to the first, so little-endian data reads as a number: 78 56 34 12
  // prints as 12345678. In a vector the highest lane therefore comes first.
  for (size_t i = bytes.size(); i-- > 0;)
    out << digits[bytes[i] >> 4] << digits[bytes[i] & 15];
  return out.str();
}

} // namespace

uint64_t PrivateMemory::region(std::vector<uint8_t> bytes) {
  regions_.push_back(std::move(bytes));
  // The size is taken after the push, so numbering starts at 1 and the first region lies at
  // 0x10000. No region covers address 0.
  return uint64_t(regions_.size()) << kRegionBits;
}

uint8_t *PrivateMemory::at(uint64_t address, uint64_t size) {
  uint64_t index = (address >> kRegionBits) - 1, offset = address & (kMaxRegion - 1);
  // Number 0 is tested apart because the subtraction above wraps for it. The whole access must fit
  // in one region: 16 bytes at 0x10004 in a 16-byte region need 4 + 16 = 20 and give null.
  if ((address >> kRegionBits) == 0 || index >= regions_.size() || offset + size > regions_[index].size())
    return nullptr;
  return regions_[index].data() + offset;
}

// Returns 1 when the node's value or effect was produced and 0 when it was not, which leaves the
// run unfinished instead of comparing a made-up result.
int PrivateMemory::eval(lir_node *node) {
  switch (node->opcode) {
  case LIR_OP_ALLOCA: {
    // The size is split over two payload words, the low one first.
    uint64_t size = uint64_t(node->payload[1]) << 32 | node->payload[0];
    if (size >= kMaxRegion)
      return 0;
    // Each evaluation makes a fresh zeroed region, so an alloca met twice in a run yields two
    // addresses.
    writeAddress(node, region(std::vector<uint8_t>(size)));
    return 1;
  }
  case LIR_OP_SYMBOL_ADDRESS: {
    const lir_symbol *symbol = static_cast<const lir_symbol *>(node->payload_ptr);
    if (!symbol || symbol->size >= kMaxRegion)
      return 0;
    // A symbol gets its region on first use and keeps it for the run, so later evaluations give
    // the same address and see what was stored there.
    auto known = symbols_.find(symbol);
    if (known == symbols_.end()) {
      std::vector<uint8_t> bytes(symbol->size);
      // The initial data: the symbol's constant words up to the terminating zero.
      for (size_t i = 0; symbol->values && symbol->values[i] && 4 * i + 4 <= bytes.size(); ++i)
        memcpy(bytes.data() + 4 * i, &symbol->values[i], 4);
      known = symbols_.emplace(symbol, region(std::move(bytes))).first;
    }
    writeAddress(node, known->second);
    return 1;
  }
  case LIR_OP_LOAD: {
    uint32_t size = lir_type_byte_size(node->type);
    uint8_t *p = at(readAddress(node, 0), size);
    if (!p)
      return 0;
    memcpy(node->value, p, size);
    return 1;
  }
  case LIR_OP_STORE: {
    lir_node *value = lir_interp_operand_as_const(node, 1);
    uint32_t size = value ? lir_type_byte_size(value->type) : 0;
    // The size comes from the stored value's type, as the store node itself is not asked for one.
    uint8_t *p = value ? at(readAddress(node, 0), size) : nullptr;
    if (!p)
      return 0;
    memcpy(p, value->payload_ptr, size);
    return 1;
  }
  case LIR_OP_MEMCPY: {
    uint64_t size = readAddress(node, 2);
    // Both ranges are checked before a byte moves, so a refused copy leaves memory unchanged.
    uint8_t *to = at(readAddress(node, 0), size), *from = at(readAddress(node, 1), size);
    if (!to || !from)
      return 0;
    // Source and destination may overlap within one region, which memcpy does not allow.
    memmove(to, from, size);
    return 1;
  }
  case LIR_OP_IADD:
    // An address plus an offset.
    if (lir_type_get_kind(node->type) != lir_kind_ptr)
      return 0;
    // The sum has 64 bits and writeAddress cuts it to the pointer's width, so with 4-byte pointers
    // 0x10010 + 0xfffffffc becomes 0x1000c, a step back by 4.
    writeAddress(node, readAddress(node, 0) + readAddress(node, 1));
    return 1;
  default:
    return 0;
  }
}

namespace {

// The test's own reference of a run-time lane insert (191), which the interpreter leaves to its client: lane k of
// the vector (operand 2) takes the value (operand 1) when k equals the index (operand 0). An index naming no lane
// is not evaluated, so a run meeting one is unfinished rather than compared.
int insertDynamic(lir_node *node) {
  lir_node *index = lir_interp_operand_as_const(node, 0), *value = lir_interp_operand_as_const(node, 1);
  lir_node *vector = lir_interp_operand_as_const(node, 2);
  uint32_t bytes = lir_type_byte_size(node->type), count = lir_type_count(node->type);
  // The lane size in bytes, for example 8 / 4 = 2; a zero count yields 0, which the test below
  // rejects.
  uint32_t lane = count ? bytes / count : 0;
  // These size checks keep the copies below inside their operands.
  if (!index || !value || !vector || !lane || lir_type_byte_size(vector->type) != bytes ||
      lir_type_byte_size(value->type) != lane)
    return 0;
  uint64_t k = 0;
  uint32_t indexBytes = lir_type_byte_size(index->type);
  // The index is zero-extended from its own width, so a negative one is huge and fails the range
  // test.
  memcpy(&k, index->payload_ptr, indexBytes < 8 ? indexBytes : 8);
  if (k >= count)
    return 0;
  memcpy(node->value, vector->payload_ptr, bytes);
  // Overwrites one lane of the copied vector: with 2-byte lanes, k = 2 changes bytes 4 and 5.
  memcpy(static_cast<uint8_t *>(node->value) + k * lane, value->payload_ptr, lane);
  return 1;
}

} // namespace

int Client::eval(lir_node *node, void *data) {
  Client *client = static_cast<Client *>(data);
  if (node->opcode == LIR_OP_INSERT_DYNAMIC)
    return insertDynamic(node);
  if (node->opcode == LIR_OP_PARAMETER) {
    uint32_t index = node->payload[0], bytes = lir_type_byte_size(node->type);
    // The sizes must match exactly, since the copy reads as many bytes as the node's type has.
    if (index >= client->parameters.size() || client->parameters[index].size() != bytes)
      return 0;
    memcpy(node->value, client->parameters[index].data(), bytes);
    return 1;
  }
  return client->memory.eval(node);
}

namespace {

// What the observer sees of a run: the client (its alteration of evaluated values) and the result it fills in.
struct Observation {
  Client *client;
  RunResult *result;
};

// After every node: the client's alteration, if any; a composite node's value checked against the reference; and
// does its value hold a NaN or a -0 in a float lane?
int observeNode(lir_node *node, void *data) {
  Observation *seen = static_cast<Observation *>(data);
  RunResult *result = seen->result;
  if (!node->value)
    return 1;
  // The alteration comes before the reference check, so that the check sees the altered value.
  if (seen->client->alterEvaluated)
    seen->client->alterEvaluated(node);
  std::vector<uint8_t> expected;
  if (isCompositeOpcode(node->opcode) && compositeReference(node, expected)) {
    // Counts agreeing checks too, so a caller can tell that checks took place.
    ++result->referenceChecks;
    const uint8_t *got = static_cast<const uint8_t *>(node->value);
    // The size test comes first and keeps memcmp within both buffers.
    if (expected.size() != lir_type_byte_size(node->type) || memcmp(expected.data(), got, expected.size())) {
      std::ostringstream line;
      line << lir_opcode_name(node->opcode) << " node " << node->graph.id << ": 0x"
           << hex(std::vector<uint8_t>(got, got + lir_type_byte_size(node->type))) << " from the interpreter, 0x"
           << hex(expected) << " by the reference";
      result->referenceFaults.push_back(line.str());
    }
  }
  uint32_t width = lir_type_width_class(node->type);
  if (lir_type_get_kind(node->type) != lir_kind_float || width < lir_width_16 || width > lir_width_64)
    return 1;
  uint32_t bytes = lir_width_class_bytes(width), bits = 8 * bytes;
  uint64_t sign = uint64_t{1} << (bits - 1);
  for (uint32_t i = 0; i < lir_type_count(node->type) && i < 16; ++i) {
    uint64_t lane = 0;
    memcpy(&lane, static_cast<const uint8_t *>(node->value) + i * bytes, bytes);
    // Both marks accumulate over every observed node, so a NaN in an intermediate value counts
    // even if it never reaches a result.
    result->metNan = result->metNan || lir_lane_is_nan(width, lane);
    result->metNegativeZero = result->metNegativeZero || lane == sign;
  }
  return 1;
}

} // namespace

RunResult interpretFunction(lir_context *ctx, lir_function *fn, Client &client, int budget) {
  RunResult result;
  cmpbe_mempool pool;
  if (!cmpbe_mempool_init(&pool, 0, cmpbe_mempool_get_allocator(ctx->pool))) {
    cmpbe_mempool_term(&pool);
    return result;
  }
  // Stores of an earlier run must not show in this one; the parameters stay, which gives the runs
  // before and after the same inputs.
  client.memory.clear();
  lir_node *values[LIR_INTERP_SCRATCH_COUNT] = {};
  int notFinished = 1;
  Observation seen{&client, &result};
  if (lir_interp_run(ctx, &pool, fn, LIR_INTERP_SCRATCH_COUNT, values, budget, &notFinished, Client::eval, &client,
                     observeNode, &seen) &&
      !notFinished) {
    result.finished = true;
    // The array has LIR_INTERP_SCRATCH_COUNT slots, so results past that number are not read.
    uint32_t n = fn->result_count < LIR_INTERP_SCRATCH_COUNT ? fn->result_count : LIR_INTERP_SCRATCH_COUNT;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t *bytes = static_cast<const uint8_t *>(values[i]->payload_ptr);
      // The bytes are copied out before the pool is terminated, so the result does not depend on
      // its memory.
      result.values.emplace_back(bytes, bytes + lir_type_byte_size(values[i]->type));
    }
  }
  cmpbe_mempool_term(&pool);
  return result;
}

std::string EquivalenceReport::text() const {
  std::ostringstream out;
  out << runs << " runs, " << compared << " compared (" << excused << " excused), " << unfinished << " unfinished";
  for (const std::string &f : faults)
    out << "\n  " << f;
  return out.str();
}

// Returns 0 as soon as a step fails, possibly with part of the function already simplified;
// checkEquivalence reports a 0 as a failed transformation.
int simplifyEachNode(lir_context *ctx, lir_function *fn) {
  for (lir_block *block : lir_test::blocksInCreationOrder(fn)) {
    lir_node_iter nodes;
    if (!lir_node_iter_init_snapshot(ctx->pool, block, &nodes))
      return 0;
    while (lir_node *node = lir_node_iter_next(&nodes))
      if (!lir_simplify_node(ctx, node))
        return 0;
  }
  return lir_function_remove_dead(fn);
}

Transform runPass(const char *name) {
  // Captures the pointer, not the text, so the name must outlive the returned Transform. The
  // function argument is ignored: the pass gets the context's module. An unknown name shows up
  // only on the call, as a 0.
  return [name](lir_context *ctx, lir_function *) {
    const lir_pass_descriptor *pass = lir_pass_find(name);
    lir_pass_state state{};
    state.context = ctx;
    state.module = ctx->module;
    return pass ? lir_run_pass(&state, pass) : 0;
  };
}

EquivalenceReport checkEquivalence(lir_test::IrModule &m, lir_function *fn, const Transform &transform, Choices &in,
                                   const EquivalenceSettings &settings) {
  EquivalenceReport report;
  std::vector<Client> clients(settings.inputs);
  std::vector<RunResult> before;
  // A composite node the interpreter got wrong, on either side, is a fault of its own.
  auto checkReference = [&report](const char *side, size_t input, const RunResult &run) {
    report.referenceChecks += run.referenceChecks;
    for (const std::string &line : run.referenceFaults)
      report.faults.push_back(std::string(side) + ", input " + std::to_string(input) + ": " + line);
  };
  for (Client &client : clients) {
    client.alterEvaluated = settings.alterEvaluated;
    for (uint32_t p = 0; p < fn->param_count; ++p)
      client.parameters.push_back(in.bytes(fn->param_types[p]));
    // Must precede the transformation, which changes the function in place and leaves no original
    // to run later.
    before.push_back(interpretFunction(m.ctx, fn, client, settings.budget));
  }
  lir_shader_desc desc{};
  lir_compile_options options = settings.options;
  // A description already in the context wins over the settings' options and is left in place.
  bool installed = !m.ctx->shader_desc;
  if (installed) {
    desc.options = &options;
    m.ctx->shader_desc = &desc;
  }
  // The flags the transformation ran under: the context's own options, else the settings' (none: all clear).
  lir_compile_options flags{};
  // Copied now because the installed description is removed before the flags are used.
  if (m.ctx->shader_desc && m.ctx->shader_desc->options)
    flags = *m.ctx->shader_desc->options;
  uint64_t nodes = 0;
  for (lir_block *block : lir_test::blocksInCreationOrder(fn))
    nodes += block->node_count;
  uint64_t callsBefore = m.ctx->simplify_calls;
  int transformed = transform(m.ctx, fn);
  // desc and options are locals, so the context must drop its pointer before any return below.
  if (installed)
    m.ctx->shader_desc = nullptr;
  if (!transformed) {
    report.faults.push_back("the transformation failed");
    return report;
  }
  // The counter runs on in the context, so only its increase counts. The limit uses the node count
  // from before the transformation; the added 1 leaves some allowance for an empty function. At 10
  // calls per node, 9 nodes allow 100.
  uint64_t calls = m.ctx->simplify_calls - callsBefore, bound = settings.simplifyCallsPerNode * (nodes + 1);
  if (calls > bound) {
    report.faults.push_back(std::to_string(calls) + " simplifier calls for " + std::to_string(nodes) +
                            " nodes, more than " + std::to_string(bound));
    return report;
  }
  std::string broken = lir_test::verifyFunction(fn);
  // The ordering checks run only on a function that passed verification.
  if (broken.empty() && settings.checkOrdering)
    broken = dominanceFaults(m.ctx, fn) + orderingFaults(m.ctx, fn, false);
  if (!broken.empty()) {
    report.faults.push_back("broken invariants after the transformation:\n" + broken);
    return report;
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    RunResult after = interpretFunction(m.ctx, fn, clients[i], settings.budget);
    // Called ahead of the finished test, so wrong composite values are reported for unfinished
    // runs as well.
    checkReference("before", i, before[i]);
    checkReference("after", i, after);
    ++report.runs;
    if (!before[i].finished || !after.finished) {
      ++report.unfinished;
      continue;
    }
    ++report.compared;
    // A relaxed flag allows any change to a run whose original computation met what it relaxes.
    bool mayDiffer = (flags.nan_relaxed && before[i].metNan) || (!flags.signed_zeros && before[i].metNegativeZero);
    bool differs = before[i].values.size() != after.values.size();
    for (size_t v = 0; v < before[i].values.size() && v < after.values.size(); ++v)
      differs = differs || !sameValue(fn->result_types[v], before[i].values[v], after.values[v]);
    // The excuse covers the whole run, not single values, and the run stays counted as compared.
    // With all flags clear a -0 excuses a difference but a NaN does not, since signed_zeros
    // permits by being clear and nan_relaxed by being set.
    if (differs && mayDiffer) {
      ++report.excused;
      continue;
    }
    // A second walk, so that every differing value gets its own fault and not just the first.
    for (size_t v = 0; v < before[i].values.size() && v < after.values.size(); ++v)
      if (!sameValue(fn->result_types[v], before[i].values[v], after.values[v])) {
        std::ostringstream line;
        line << "input " << i << ", value " << v << ": 0x" << hex(before[i].values[v]) << " before, 0x"
             << hex(after.values[v]) << " after";
        report.faults.push_back(line.str());
      }
    if (before[i].values.size() != after.values.size())
      report.faults.push_back("input " + std::to_string(i) + ": the number of values changed");
  }
  return report;
}

} // namespace lir_opt_test
