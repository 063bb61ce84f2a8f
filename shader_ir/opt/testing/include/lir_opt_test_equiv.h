// The equivalence check of the optimiser's transformations: random functions over what the interpreter evaluates,
// run on several input vectors before and after a transformation, compared bit for bit.
#ifndef LIR_OPT_TEST_EQUIV_H
#define LIR_OPT_TEST_EQUIV_H

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lir_ir.h"
#include "lir_opt_test_choices.h"
#include "lir_test_ir.h"

namespace lir_opt_test {

// ---- the generator ----

// A function of a few blocks: a straight line, a diamond whose arms meet in phis, or a counted loop whose phis
// carry values around it. Its nodes are of the opcodes the interpreter evaluates (every opcode of shapeOf but 210)
// in the formats their shapes serve, and now and then a run-time lane insert (191) whose index names a lane of
// its vector, over its parameters, constants among special values and earlier values; no
// undefined value and no unused swizzle lane reaches a result. Built without simplification; null when the pool
// fails. With memory set, the function also keeps values in a few local variables (219) of the entry block, each
// written whole first: stores, loads and copies between them at constant offsets and various alignments, every
// block's ordered nodes chained in program order; some locals are thread-local symbols (space 5), and one may be
// filled by a copy from read-only data (space 8) and only read; a fourth shape, a chain of three blocks joined by
// jumps.
lir_function *generateFunction(lir_test::IrModule &m, Choices &in, const char *name = "generated",
                               bool memory = false);

// ---- the runner ----

// The client's model of private memory: zeroed bytes for every local variable (219), the initial data of every
// symbol whose address (62) is taken; loads (249), stores (260) and copies (250) within them. An address is the
// region's number in its upper bits and the byte offset in the lower 16.
class PrivateMemory {
public:
  // Forgets every region, the symbols' with them: a symbol gets a fresh region of its initial data in each run.
  void clear() {
    regions_.clear();
    symbols_.clear();
  }
  // Evaluates a node of those opcodes into its value buffer; 0 for any other or an access outside a region.
  int eval(lir_node *node);

private:
  uint8_t *at(uint64_t address, uint64_t size);
  uint64_t region(std::vector<uint8_t> bytes);
  std::vector<std::vector<uint8_t>> regions_;
  std::map<const void *, uint64_t> symbols_;
};

// What the interpreter's client supplies: the parameters of one input vector, the private memory, and the
// test's own reference of a run-time lane insert (191), which the interpreter does not evaluate.
struct Client {
  std::vector<std::vector<uint8_t>> parameters;
  PrivateMemory memory;
  // Called on every node the interpreter evaluated, before its value is checked and used: the check's own tests
  // alter a value here to stand for a faulty evaluator.
  std::function<void(lir_node *)> alterEvaluated;
  static int eval(lir_node *node, void *client);
};

// The composite opcodes: the comparisons reduced over every lane (17, 24, 29) or some lane (19, 26, 31), and the
// dot product (199). The interpreter evaluates them itself; every run checks its value of each against the test's
// own reference, computed from the operands' values as the opcodes define them.
bool isCompositeOpcode(lir_opcode op);
// The reference value of a composite node from its operands' current values (during a run, or constants): 1 with
// the value's bytes, 0 for any other opcode or a format the opcode does not define (8-bit float comparisons, a dot
// product of other than fp16 or fp32 lanes).
int compositeReference(lir_node *node, std::vector<uint8_t> &value);

// One run's outcome: the bytes of every returned value, or none when the run did not finish; and whether some
// node's value had a NaN or a -0 in a float lane (the parameters' included), as the interpreter's observer saw.
// referenceChecks counts the composite nodes whose value was checked against the reference, referenceFaults
// holds a line for each that differed.
struct RunResult {
  bool finished = false;
  std::vector<std::vector<uint8_t>> values;
  bool metNan = false, metNegativeZero = false;
  uint32_t referenceChecks = 0;
  std::vector<std::string> referenceFaults;
};
RunResult interpretFunction(lir_context *ctx, lir_function *fn, Client &client, int budget);

struct EquivalenceSettings {
  uint32_t inputs = 4; // input vectors per function
  int budget = 20000;  // interpreter steps per run
  double minCompared = 0.9;
  // After the transformation, also every operand must dominate its use and conflicting ordered nodes stay
  // ordered (lir_opt_test_order.h).
  bool checkOrdering = true;
  // The float flags the transformation runs under when the context has no compile options of its own: by default
  // every protection is on (NaNs kept, no reassociation, signed zeros kept), so every value must stay as it was
  // but for the payload, sign and quiet bit of a NaN.
  lir_compile_options options = protectAll();
  static lir_compile_options protectAll() {
    lir_compile_options o{};
    o.signed_zeros = 1;
    return o;
  }
  // The most lir_simplify_node calls the transformation may make per node of the function it starts from: more
  // means rules that keep undoing each other.
  uint64_t simplifyCallsPerNode = 64;
  // Handed to every run's client (Client::alterEvaluated).
  std::function<void(lir_node *)> alterEvaluated;
};

struct EquivalenceReport {
  // excused: compared runs that differ where a relaxed flag allows it (their original met a NaN with nan_relaxed,
  // or a -0 without signed_zeros).
  uint32_t runs = 0, compared = 0, unfinished = 0, excused = 0;
  uint32_t referenceChecks = 0; // composite nodes checked against the reference, before and after
  std::vector<std::string> faults; // a line per broken invariant, differing value or differing composite node
  bool ok(const EquivalenceSettings &settings) const {
    return faults.empty() && compared >= settings.minCompared * runs;
  }
  std::string text() const;
};

// A transformation of a function: nonzero on success.
using Transform = std::function<int(lir_context *, lir_function *)>;
// lir_simplify_node on every node of every block (in block-list order, over a snapshot of each block's nodes),
// then the dead nodes drained.
int simplifyEachNode(lir_context *ctx, lir_function *fn);
// The registered pass of that name run on the module through lir_run_pass.
Transform runPass(const char *name);

// Interprets the function on settings.inputs parameter vectors drawn from `in`, applies the transformation (under
// settings.options unless the context has options), checks the function's invariants (lir_test::verifyFunction)
// and the number of simplifier calls it made, interprets it again on the same vectors and compares every returned
// value bit for bit, except that a float lane that was a NaN may be any NaN. Runs unfinished on either side are
// counted and skipped; a run whose original met a NaN under nan_relaxed, or a -0 with signed_zeros clear, may
// differ (it is counted as excused when it does). In every run, before and after, the interpreter's value of each
// composite node must equal the reference's (a NaN may be any NaN).
EquivalenceReport checkEquivalence(lir_test::IrModule &m, lir_function *fn, const Transform &transform, Choices &in,
                                   const EquivalenceSettings &settings = {});

} // namespace lir_opt_test

#endif // LIR_OPT_TEST_EQUIV_H
