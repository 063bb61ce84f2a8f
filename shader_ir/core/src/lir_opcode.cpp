// LIR opcode classes, the lane-wise table and the side-effect rules.
#include "lir_opcode.h"

#include <array>

namespace {

constexpr bool in(lir_opcode op, lir_opcode lo, lir_opcode hi) { return op >= lo && op <= hi; }

uint32_t operandAddressSpace(const lir_node *node) {
  const lir_node *address = lir_node_get_operand(node, 0);
  return address ? lir_type_address_space(address->type) : 0;
}

constexpr bool lanewise(lir_opcode op) {
  return in(op, 0, 13) || op == 16 || op == 23 || op == 28 || in(op, 42, 61) || op == 71 || in(op, 77, 88) ||
         in(op, 90, 152) || in(op, 157, 167) || in(op, 170, 173) || in(op, 175, 182) || op == 185 ||
         in(op, 188, 190) || op == 192 || op == 195 || op == 200 || in(op, 203, 205) || op == 273 ||
         in(op, 275, 277) || op == 284 || op == 289 || op == 295 || op == 297 || op == 322;
}

constexpr std::array<uint8_t, LIR_OPCODE_COUNT> makeLanewiseTable() {
  std::array<uint8_t, LIR_OPCODE_COUNT> table{};
  for (lir_opcode op = 0; op < LIR_OPCODE_COUNT; ++op)
    table[op] = lanewise(op);
  return table;
}

constexpr std::array<uint8_t, LIR_OPCODE_COUNT> lanewiseTable = makeLanewiseTable();

// The symbol class test: symbol locations 1 and 96 up qualify, except 97 and 128..132.
bool qualifies(uint64_t v) { return (v == 1 || v >= 96) && v != 97 && !(v >= 128 && v <= 132); }

} // namespace

int lir_opcode_is_commutative(lir_opcode op) {
  switch (op) {
  case 0: case 1: case 4: case 9: case 108: case 110: case 111: case 113: case 115: case 116: case 199:
    return 1;
  default:
    return 0;
  }
}

int lir_opcode_is_memory(lir_opcode op) {
  return op == 218 || in(op, 220, 246) || in(op, 249, 269) || op == 320 || op == 321 || op == 323 || op == 329;
}

int lir_is_atomic_op(const lir_node *node) {
  lir_opcode op = node->opcode;
  if (in(op, 224, 236) || op == 243 || op == 257 || op == 267)
    return 1;
  if (op == 260 || op == 269) {
    uint32_t space = operandAddressSpace(node);
    return space == 6 || space == 7;
  }
  return 0;
}

int lir_is_memory_op(const lir_node *node) { return lir_opcode_is_memory(node->opcode); }

int lir_is_load_op(const lir_node *node) {
  lir_opcode op = node->opcode;
  return op == 218 || op == 220 || op == 221 || in(op, 237, 239) || op == 244 || op == 249 || in(op, 251, 253) ||
         in(op, 261, 263);
}

int lir_loads_memory(const lir_node *node) {
  lir_opcode op = node->opcode;
  return op == 218 || op == 220 || op == 221 || in(op, 224, 240) || in(op, 244, 249) || in(op, 251, 254) ||
         in(op, 261, 264) || op == 268;
}

int lir_stores_memory(const lir_node *node) {
  lir_opcode op = node->opcode;
  return in(op, 222, 236) || in(op, 241, 243) || in(op, 255, 260) || in(op, 265, 267) || op == 269;
}

int lir_is_atomic_rmw(const lir_node *node) {
  return in(node->opcode, 224, 236) || node->opcode == 268 || node->opcode == 269;
}
int lir_is_atomic_range(const lir_node *node) { return in(node->opcode, 224, 236); }
int lir_is_opcode_260(const lir_node *node) { return node->opcode == 260; }
int lir_is_opcode_260_or_269(const lir_node *node) { return node->opcode == 260 || node->opcode == 269; }
int lir_is_opcode_323(const lir_node *node) { return node->opcode == 323; }
int lir_is_opcode_329(const lir_node *node) { return node->opcode == 329; }

int lir_is_removable_ordered_op(const lir_node *node) {
  switch (node->opcode) {
  case 220: case 221: case 239: case 240: case 244: case 249: case 253: case 254: case 263: case 264:
    return 1;
  default:
    return 0;
  }
}

int lir_is_read_only_access(const lir_node *node) { return lir_is_removable_ordered_op(node) || node->opcode == 268; }
int lir_is_addressed_access(const lir_node *node) { return in(node->opcode, 210, 215) || node->opcode == 296; }
int lir_is_compare_op(const lir_node *node) { return in(node->opcode, 16, 20) || in(node->opcode, 23, 32); }
int lir_is_conversion_op(const lir_node *node) { return in(node->opcode, 42, 61); }

int lir_opcode_is_float_conversion(lir_opcode op) {
  return op == 44 || in(op, 47, 50) || op == 59 || op == 60;
}
int lir_is_conversion_subset(const lir_node *node) { return lir_opcode_is_float_conversion(node->opcode); }

int lir_opcode_group_a(lir_opcode op) {
  switch (op) {
  case 6: case 10: case 42: case 43: case 51: case 52: case 58: case 61: case 71: case 147:
    return 1;
  default:
    return 0;
  }
}

int lir_opcode_group_b(lir_opcode op) {
  return op == 46 || op == 50 || in(op, 54, 57) || op == 71 || op == 77 || in(op, 275, 277);
}

int lir_opcode_group_c(lir_opcode op) { return in(op, 44, 45) || in(op, 47, 49) || op == 53 || op == 59 || op == 60; }

int lir_is_low_opcode(lir_opcode op) { return op <= 13; }

int lir_is_speculatable(const lir_node *node) {
  switch (node->opcode) {
  case 33: case 34: case 35: case 36: case 38: case 39: case 64: case 216: case 217: case 258: case 259:
  case 317: case 318: case 329: case 331:
    return 0;
  default:
    return 1;
  }
}

int lir_type_node_is_wide(const lir_node *node) {
  return lir_type_get_kind(node->type) != lir_kind_none && lir_type_is_wide(node->type);
}

int lir_is_wide_conversion(const lir_node *node) {
  if (!lir_is_conversion_op(node))
    return 0;
  const lir_node *operand = lir_node_get_operand(node, 0);
  return lir_type_node_is_wide(node) || (operand && lir_type_node_is_wide(operand));
}

int lir_opcode_is_lanewise(lir_opcode op) { return op < LIR_OPCODE_COUNT && lanewiseTable[op]; }

int lir_opcode_has_result(const lir_node *node) { return lir_opcode_is_lanewise(node->opcode); }

int lir_symbol_ref_is_movable(const lir_node *node) {
  uint64_t v;
  if (node->opcode == LIR_OP_SYMBOL_ADDRESS) {
    const auto *symbol = static_cast<const lir_symbol *>(node->payload_ptr);
    if (!symbol)
      return 0;
    v = symbol->location;
  } else if (node->opcode == LIR_OP_CONSTANT) {
    const auto *components = static_cast<const uint32_t *>(node->payload_ptr);
    if (!components)
      return 0;
    // The first 32-bit word of the component array.
    v = lir_type_byte_size(node->type) >= 4 ? components[0]
                                            : static_cast<const uint8_t *>(node->payload_ptr)[0];
  } else {
    return 1;
  }
  return qualifies(v);
}

int lir_node_has_side_effects(const lir_context *context, const lir_node *node) {
  lir_opcode op = node->opcode;
  if (lir_is_addressed_access(node) && node->payload[0] == 1)
    return 1;
  if (lir_opcode_is_memory(op)) {
    switch (op) {
    case 218: case 220: case 221: case 238: case 244: case 252: case 262:
      return 0;
    case 239: case 253: case 263: {
      uint32_t space = operandAddressSpace(node);
      if (space <= 1)
        return 0;
      if (space >= 3)
        return 1;
      const lir_node *address = lir_node_get_operand(node, 0);
      if (address && (address->opcode == LIR_OP_SYMBOL_ADDRESS || address->opcode == LIR_OP_CONSTANT))
        return lir_symbol_ref_is_movable(address);
      return 1;
    }
    case 240: case 254: case 264: {
      if (context->mode == 0)
        return 1;
      uint32_t stage = context->shader_desc ? context->shader_desc->stage : context->stage;
      if (stage == LIR_STAGE_COMPUTE)
        return 1;
      if (stage == LIR_STAGE_TESS_CONTROL)
        return operandAddressSpace(node) == 1;
      return 0;
    }
    case 249: {
      uint32_t space = operandAddressSpace(node);
      return space != 8 && space != 9;
    }
    default:
      return 1;
    }
  }
  switch (op) {
  case 33: case 34: case 35: case 36: case 38: case 39: case 64: case 73: case 74: case 75: case 76:
  case 216: case 217: case 250: case 317: case 318: case 326: case 329: case 331:
    return 1;
  default:
    return 0;
  }
}
