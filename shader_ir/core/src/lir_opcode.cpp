// The opcode table read from lir_opcodes.def: names, operand counts and classes by opcode, and the class tests and
// side-effect rules answered from it.
#include "lir_opcode.h"

#include <stddef.h>

namespace {

// The columns of a row that this file reads, in the row's own words: its class names and ANY.
namespace row {

// Each class is one bit, so a row can combine several and one test can ask for any of them. The
// EFFECT_ bits count only on rows that also carry MEMORY, and SIDE_EFFECTS only on rows that do
// not.
enum : uint64_t {
  NONE = 0,
  LANEWISE = 1ull << 0,
  COMMUTATIVE = 1ull << 1,
  LOW = 1ull << 2,
  COMPARE = 1ull << 3,
  CONVERSION = 1ull << 4,
  FLOAT_CONVERSION = 1ull << 5,
  GROUP_A = 1ull << 6,
  GROUP_B = 1ull << 7,
  GROUP_C = 1ull << 8,
  MEMORY = 1ull << 9,
  LOAD_OP = 1ull << 10,
  LOADS_MEMORY = 1ull << 11,
  STORES_MEMORY = 1ull << 12,
  ATOMIC = 1ull << 13,
  ATOMIC_BY_SPACE = 1ull << 14,
  ATOMIC_RMW = 1ull << 15,
  ATOMIC_RANGE = 1ull << 16,
  REMOVABLE_ORDERED = 1ull << 17,
  READ_ONLY = 1ull << 18,
  QUEUED_WHEN_ORDERED = 1ull << 19,
  ADDRESSED_ACCESS = 1ull << 20,
  UNSPECULATABLE = 1ull << 21,
  SIDE_EFFECTS = 1ull << 22,
  EFFECT_NONE = 1ull << 23,
  EFFECT_BY_SYMBOL = 1ull << 24,
  EFFECT_BY_STAGE = 1ull << 25,
  EFFECT_UNLESS_SPACE_8_9 = 1ull << 26,
};

// This equals what lir_opcode_operand_count returns for an opcode out of range, so that result
// alone cannot tell the two cases apart.
constexpr int8_t ANY = -1;

// The number serves only the compile-time order check; lookups go by position in the table.
struct Row {
  lir_opcode number;
  int8_t operands;
  uint64_t classes;
};

// The expansion sits inside namespace row so that the class names and ANY written in the .def file
// resolve without a prefix.
constexpr Row kRows[] = {
#define LIR_OPCODE(NUMBER, NAME, OPERANDS, EVALUATOR, FOLDER, SELECTOR, CLASSES) {NUMBER, OPERANDS, CLASSES},
#include "lir_opcodes.def"
#undef LIR_OPCODE
};

} // namespace row

// Together with rowsInOrder this lets lookups index the table directly by opcode, after a range
// check and without a search.
static_assert(sizeof(row::kRows) / sizeof(row::kRows[0]) == LIR_OPCODE_COUNT, "one row per opcode");

constexpr bool rowsInOrder() {
  for (lir_opcode op = 0; op < LIR_OPCODE_COUNT; ++op)
    if (row::kRows[op].number != op)
      return false;
  return true;
}
static_assert(rowsInOrder(), "row i describes opcode i");

// The names, NUL-separated in row order, and where each starts once lowered.
constexpr char kUpperNames[] =
#define LIR_OPCODE(NUMBER, NAME, OPERANDS, EVALUATOR, FOLDER, SELECTOR, CLASSES) #NAME "\0"
#include "lir_opcodes.def"
#undef LIR_OPCODE
    ;

// Offsets are 16 bits wide, so the joined names must stay within 65536 bytes.
struct NameTable {
  char text[sizeof kUpperNames];
  uint16_t start[LIR_OPCODE_COUNT];
};

// Runs at compile time, lowering the text and noting where each name begins. Names ADD and MUL in
// the first two rows would give the text "add", NUL, "mul", NUL and the starts 0 and 4.
constexpr NameTable makeNames() {
  NameTable table{};
  lir_opcode op = 0;
  bool atStart = true;
  for (size_t i = 0; i < sizeof kUpperNames; ++i) {
    char c = kUpperNames[i];
    // The string literal adds its own NUL after that of the last name. The bound on op keeps this
    // extra character from being recorded as one more start.
    if (atStart && op < LIR_OPCODE_COUNT) {
      table.start[op++] = static_cast<uint16_t>(i);
      atStart = false;
    }
    table.text[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    atStart = atStart || c == '\0';
  }
  return table;
}

// Has static lifetime, so the pointers lir_opcode_name hands out stay valid for the whole run.
constexpr NameTable kNames = makeNames();

// An opcode out of range belongs to no class, so the positive class tests answer 0 for it instead
// of reading past the table.
uint64_t classesOf(lir_opcode op) { return op < LIR_OPCODE_COUNT ? row::kRows[op].classes : 0; }
bool inClass(lir_opcode op, uint64_t classes) { return (classesOf(op) & classes) != 0; }
bool nodeInClass(const lir_node *node, uint64_t classes) { return inClass(node->opcode, classes); }

// Takes operand 0 as the address. A missing operand counts as space 0, which means no effects
// under EFFECT_BY_SYMBOL but effects under EFFECT_UNLESS_SPACE_8_9.
uint32_t operandAddressSpace(const lir_node *node) {
  const lir_node *address = lir_node_get_operand(node, 0);
  return address ? lir_type_address_space(address->type) : 0;
}

// The symbol class test: symbol locations 1 and 96 up qualify, except 97 and 128..132.
bool qualifies(uint64_t v) { return (v == 1 || v >= 96) && v != 97 && !(v >= 128 && v <= 132); }

// A memory operation's side effects by its rule.
int memorySideEffects(const lir_context *context, const lir_node *node, uint64_t classes) {
  // The rules are tried in this order and the first bit found decides. A memory row with none of
  // these bits falls through to the end and is taken to have effects.
  if (classes & row::EFFECT_NONE)
    return 0;
  if (classes & row::EFFECT_BY_SYMBOL) {
    // Through a pointer of address space 2 the symbol or constant reached decides; any other value has effects.
    uint32_t space = operandAddressSpace(node);
    if (space <= 1)
      return 0;
    if (space >= 3)
      return 1;
    const lir_node *address = lir_node_get_operand(node, 0);
    // The symbol test's answer is returned directly as the effect answer: location 5 gives 0 and
    // location 96 gives 1.
    if (address && (address->opcode == LIR_OP_SYMBOL_ADDRESS || address->opcode == LIR_OP_CONSTANT))
      return lir_symbol_ref_is_movable(address);
    return 1;
  }
  if (classes & row::EFFECT_BY_STAGE) {
    // Mode 0 reports effects before any stage is looked at.
    if (context->mode == 0)
      return 1;
    // A shader description, when present, takes precedence over the context's own stage.
    uint32_t stage = context->shader_desc ? context->shader_desc->stage : context->stage;
    if (stage == LIR_STAGE_COMPUTE)
      return 1;
    // Here only accesses through address space 1 have effects; stages not named in this rule have
    // none.
    if (stage == LIR_STAGE_TESS_CONTROL)
      return operandAddressSpace(node) == 1;
    return 0;
  }
  if (classes & row::EFFECT_UNLESS_SPACE_8_9) {
    uint32_t space = operandAddressSpace(node);
    return space != 8 && space != 9;
  }
  return 1;
}

} // namespace

const char *lir_opcode_name(lir_opcode op) {
  return op < LIR_OPCODE_COUNT ? kNames.text + kNames.start[op] : "invalid_opcode";
}

int lir_opcode_operand_count(lir_opcode op) { return op < LIR_OPCODE_COUNT ? row::kRows[op].operands : -1; }

int lir_opcode_is_commutative(lir_opcode op) { return inClass(op, row::COMMUTATIVE); }
int lir_opcode_is_memory(lir_opcode op) { return inClass(op, row::MEMORY); }

int lir_is_atomic_op(const lir_node *node) {
  uint64_t classes = classesOf(node->opcode);
  if (classes & row::ATOMIC)
    return 1;
  // These opcodes are atomic only when operand 0 points into address space 6 or 7, so the node is
  // needed and the opcode alone cannot answer.
  if (classes & row::ATOMIC_BY_SPACE) {
    uint32_t space = operandAddressSpace(node);
    return space == 6 || space == 7;
  }
  return 0;
}

int lir_is_memory_op(const lir_node *node) { return nodeInClass(node, row::MEMORY); }
int lir_is_load_op(const lir_node *node) { return nodeInClass(node, row::LOAD_OP); }
int lir_loads_memory(const lir_node *node) { return nodeInClass(node, row::LOADS_MEMORY); }
int lir_stores_memory(const lir_node *node) { return nodeInClass(node, row::STORES_MEMORY); }
int lir_is_atomic_rmw(const lir_node *node) { return nodeInClass(node, row::ATOMIC_RMW); }
int lir_is_atomic_range(const lir_node *node) { return nodeInClass(node, row::ATOMIC_RANGE); }
int lir_is_opcode_260(const lir_node *node) { return node->opcode == LIR_OP_STORE; }
int lir_is_opcode_260_or_269(const lir_node *node) {
  return node->opcode == LIR_OP_STORE || node->opcode == LIR_OP_STORE_VOLATILE;
}
int lir_is_opcode_323(const lir_node *node) { return node->opcode == LIR_OP_TILE_LOAD; }
int lir_is_opcode_329(const lir_node *node) { return node->opcode == LIR_OP_TILE_STORE; }
int lir_is_removable_ordered_op(const lir_node *node) { return nodeInClass(node, row::REMOVABLE_ORDERED); }
// Tests QUEUED_WHEN_ORDERED, whereas lir_is_removable_ordered_op tests REMOVABLE_ORDERED. Despite
// the similar names the two are not interchangeable.
int lir_opcode_is_removable_ordered(lir_opcode op) { return inClass(op, row::QUEUED_WHEN_ORDERED); }
int lir_is_read_only_access(const lir_node *node) { return nodeInClass(node, row::READ_ONLY); }
int lir_is_addressed_access(const lir_node *node) { return nodeInClass(node, row::ADDRESSED_ACCESS); }
int lir_is_compare_op(const lir_node *node) { return nodeInClass(node, row::COMPARE); }
int lir_is_conversion_op(const lir_node *node) { return nodeInClass(node, row::CONVERSION); }
int lir_opcode_is_float_conversion(lir_opcode op) { return inClass(op, row::FLOAT_CONVERSION); }
int lir_is_conversion_subset(const lir_node *node) { return nodeInClass(node, row::FLOAT_CONVERSION); }
int lir_opcode_group_a(lir_opcode op) { return inClass(op, row::GROUP_A); }
int lir_opcode_group_b(lir_opcode op) { return inClass(op, row::GROUP_B); }
int lir_opcode_group_c(lir_opcode op) { return inClass(op, row::GROUP_C); }
int lir_is_low_opcode(lir_opcode op) { return inClass(op, row::LOW); }
// This is a negated test, so an opcode out of range, having no classes, answers 1 here.
int lir_is_speculatable(const lir_node *node) { return !nodeInClass(node, row::UNSPECULATABLE); }
int lir_opcode_is_lanewise(lir_opcode op) { return inClass(op, row::LANEWISE); }
// Reads the LANEWISE bit, so it always agrees with lir_opcode_is_lanewise for the node's opcode.
int lir_opcode_has_result(const lir_node *node) { return nodeInClass(node, row::LANEWISE); }

// The kind is tested first so that a node without a value type never reaches the width test.
int lir_type_node_is_wide(const lir_node *node) {
  return lir_type_get_kind(node->type) != lir_kind_none && lir_type_is_wide(node->type);
}

// A wide type on either side is enough, so both widening to and narrowing from a wide type count.
// Only operand 0 is looked at.
int lir_is_wide_conversion(const lir_node *node) {
  if (!lir_is_conversion_op(node))
    return 0;
  const lir_node *operand = lir_node_get_operand(node, 0);
  return lir_type_node_is_wide(node) || (operand && lir_type_node_is_wide(operand));
}

// Reduces a symbol address or a constant to one number and tests that. A null payload gives 0, and
// any other opcode gives 1.
int lir_symbol_ref_is_movable(const lir_node *node) {
  uint64_t v;
  if (node->opcode == LIR_OP_SYMBOL_ADDRESS) {
    const auto *symbol = static_cast<const lir_symbol *>(node->payload_ptr);
    if (!symbol)
      return 0;
    v = symbol->location;
  } else if (node->opcode == LIR_OP_CONSTANT) {
    // For types under four bytes only the first byte is read, so v is then at most 255.
    const auto *components = static_cast<const uint32_t *>(node->payload_ptr);
    if (!components)
      return 0;
    // The first 32-bit word of the component array.
    v = lir_type_byte_size(node->type) >= 4 ? components[0]
                                            : static_cast<const uint8_t *>(node->payload_ptr)[0];
  } else {
    return 1;
  }
  // For example 1, 96, 98, 127 and 133 give 1, while 0, 2, 95, 97 and 130 give 0.
  return qualifies(v);
}

// An addressed access whose first payload word is 1 has effects whatever its memory rule says,
// even EFFECT_NONE, so this check must stay ahead of the others.
int lir_node_has_side_effects(const lir_context *context, const lir_node *node) {
  uint64_t classes = classesOf(node->opcode);
  if ((classes & row::ADDRESSED_ACCESS) && node->payload[0] == 1)
    return 1;
  if (classes & row::MEMORY)
    return memorySideEffects(context, node, classes);
  return (classes & row::SIDE_EFFECTS) != 0;
}
