// Symbol address allocation (see lir_addr.h).
#include "lir_addr.h"

#include <string.h>

#include <initializer_list>

#include "cmpbe_list.h"
#include "lir_const.h"
#include "lir_metadata.h"
#include "lir_symbol.h"

namespace {

// Set by lir_addr_add_symbol and, for uniforms with frontend_use, by lir_addr_collect_symbols.
// wantsPlace accepts a symbol that has it, and lir_addr_assign_locations uses its absence to
// switch resources off.
constexpr uint8_t kReferenced = 0x1;
constexpr uint32_t kUniformClass = 9;

// Only the presence of a non-null pointer counts, so the 1 that lir_addr_collect_symbols stores is
// enough.
bool isKept(const lir_symbol *symbol) {
  return symbol->metadata && lir_metadata_get_ptr(symbol->metadata, "keep_symbol") != nullptr;
}

// Unplaced needs a marker of its own because 0 is a valid location: several areas start there.
bool isPlaced(const lir_symbol *symbol) { return lir_symbol_location64(symbol) != LIR_ADDR_UNPLACED; }

// A symbol that already has a location is refused, so a second layout pass leaves it where it is.
bool wantsPlace(const lir_symbol *symbol) {
  return ((symbol->flags & kReferenced) || isKept(symbol)) && !isPlaced(symbol);
}

// The symbols of a set chained through their next links, sorted for layout.
lir_symbol *sortedChain(const cmpbe_ptrset *set, bool (*keep)(const lir_symbol *)) {
  // The chain reuses each symbol's own next field, so chaining the same symbol again breaks the
  // earlier chain. Callers walk one chain to its end before they ask for another.
  lir_symbol *head = nullptr, **tail = &head;
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, set);
  while (auto *symbol = static_cast<lir_symbol *>(cmpbe_ptrset_iter_next(&it)))
    if (!keep || keep(symbol)) {
      *tail = symbol;
      tail = &symbol->next;
    }
  *tail = nullptr;
  return static_cast<lir_symbol *>(cmpbe_list_sort(head, lir_addr_symbol_compare));
}

// The symbol a class-8 member node refers to: a symbol reference, or a reference plus a constant.
lir_symbol *memberSymbol(const lir_node *node) {
  if (node->opcode == LIR_OP_IADD) {
    // Either operand of the sum may be the reference, so both are tried. A sum without a direct
    // symbol address, such as a nested sum, gives null and the member is ignored.
    for (uint32_t slot = 0; slot < 2; ++slot) {
      lir_node *operand = lir_node_get_operand(node, slot);
      if (operand && operand->opcode == LIR_OP_SYMBOL_ADDRESS)
        return static_cast<lir_symbol *>(operand->payload_ptr);
    }
    return nullptr;
  }
  if (node->opcode == LIR_OP_SYMBOL_ADDRESS || node->opcode == LIR_OP_BUFFER_REF ||
      node->opcode == LIR_OP_UNIFORM_BUFFER_OFFSET)
    return static_cast<lir_symbol *>(node->payload_ptr);
  return nullptr;
}

// Buffer 8 offsets of the built-in uniforms 9..27.
const uint64_t kBuffer8Offsets[] = {0x5c, 0x58, 0xa8, 0, 0, 0x60, 0x64, 0x30, 0x38, 0xac,
                                    0xae, 0x68, 0xaa, 0xb0, 0x00, 0x40, 0x48, 0x50, 0x20};

} // namespace

int lir_symbol_is_buffer_backed(const lir_symbol *symbol) {
  const lir_symbol_type *type = symbol->type;
  return type && (type->nested || type->block);
}

// Index 11, for example, gives 0x80000 + kBuffer8Offsets[2] = 0x800a8. The switch answers 12 and
// 13 before the table is read, so their two entries only keep index - 9 lined up. Index 0, 8 and
// values above 27 end at 0x800b0.
uint64_t lir_builtin_uniform_location(uint32_t index) {
  switch (index) {
  case 1:
  case 7:
    return 0;
  case 2: return 0x10000;
  case 3: return 0x20000;
  case 4: return 0x30000;
  case 5: return 0x40000;
  case 6: return 0x50000;
  case 12: return 0xa0000;
  case 13: return 0xb0000;
  default:
    return index >= 9 && index <= 27 ? 0x80000 + kBuffer8Offsets[index - 9] : 0x800b0;
  }
}

// Marks the symbol and files it under its storage class, following class-8 members so that the
// symbols they refer to are placed too. The result is 0 only when an insertion fails.
int lir_addr_add_symbol(lir_addr_state *state, lir_symbol *symbol) {
  symbol->flags |= kReferenced;
  uint32_t c = symbol->storage_class;
  // A buffer-backed uniform is only marked here; lir_addr_collect_symbols files it when it walks
  // the module's uniform list.
  if (c == kUniformClass)
    return lir_symbol_is_buffer_backed(symbol) ? 1 : cmpbe_ptrset_insert(&state->uniforms, symbol);
  if (c == 8) {
    for (lir_node **member = symbol->members; member && *member; ++member) {
      if ((*member)->opcode == LIR_OP_CONSTANT)
        continue;
      lir_symbol *target = memberSymbol(*member);
      // A member that refers to its own symbol is skipped, since following it would recurse
      // without end.
      if (target && target != symbol && !lir_addr_add_symbol(state, target))
        return 0;
    }
  }
  if (c <= LIR_STORAGE_CLASS_COUNT)
    return cmpbe_ptrset_insert(&state->classes[c], symbol);
  return 1;
}

// Goes through the nodes of each function first, then through the module's uniform list, which
// also finds uniforms no node refers to. It must run before lir_addr_assign_locations, which takes
// the context, pool and sets from the state. After a 0 return the sets may be partly filled.
int lir_addr_collect_symbols(lir_addr_state *state, lir_context *context) {
  state->context = context;
  state->pool = context->pool;
  for (cmpbe_ptrset &set : state->classes)
    cmpbe_ptrset_init(&set, state->pool);
  cmpbe_ptrset_init(&state->uniforms, state->pool);
  cmpbe_ptrset_init(&state->buffer_uniforms, state->pool);
  lir_module *module = context->module;
  for (lir_list_cell *cell = module->function_list; cell; cell = cell->next) {
    auto *function = static_cast<lir_function *>(cell->item);
    lir_block_iter blocks;
    lir_block_iter_init(function, &blocks);
    while (lir_block *block = lir_block_iter_next(&blocks))
      for (lir_node *node = block->first; node; node = node->next)
        if ((node->opcode == LIR_OP_SYMBOL_ADDRESS || node->opcode == LIR_OP_BUFFER_REF ||
             node->opcode == LIR_OP_UNIFORM_BUFFER_OFFSET) &&
            node->payload_ptr && !lir_addr_add_symbol(state, static_cast<lir_symbol *>(node->payload_ptr)))
          return 0;
  }
  for (lir_symbol *symbol = module->symbols[kUniformClass]; symbol; symbol = symbol->class_next) {
    if (lir_symbol_is_buffer_backed(symbol)) {
      // With this entry wantsPlace accepts the symbol even when no node refers to it.
      if (!lir_metadata_set_ptr(symbol->metadata, "keep_symbol", reinterpret_cast<void *>(uintptr_t{1})))
        return 0;
      // Puts each of these on its own 64 KiB boundary: two symbols of 0x100 bytes laid out from
      // 0x10000 land at 0x10000 and 0x20000.
      symbol->alignment = 0x10000;
      if (!cmpbe_ptrset_insert(&state->buffer_uniforms, symbol))
        return 0;
    } else if (symbol->frontend_use && !isPlaced(symbol)) {
      symbol->flags |= kReferenced;
      if (!cmpbe_ptrset_insert(&state->uniforms, symbol))
        return 0;
    } else if (isKept(symbol) && !cmpbe_ptrset_insert(&state->uniforms, symbol)) {
      return 0;
    }
  }
  return 1;
}

// Larger symbols come first and equal sizes go by name, so the layout does not hang on the set's
// iteration order unless both tie. Only the low 32 bits of the sizes are compared, and a null name
// is replaced because strcmp must not get one.
int lir_addr_symbol_compare(const void *a, const void *b) {
  auto *x = static_cast<const lir_symbol *>(a), *y = static_cast<const lir_symbol *>(b);
  uint32_t sx = static_cast<uint32_t>(x->size), sy = static_cast<uint32_t>(y->size);
  if (sx != sy)
    return sx > sy ? -1 : 1;
  return strcmp(x->name ? x->name : "", y->name ? y->name : "");
}

// From 0, symbols of size 12 (alignment 16), 8 (alignment 4) and 4 (alignment 16) land at 0, 12
// and 32, and the end is 36.
int lir_addr_layout_class(uint64_t start, const cmpbe_ptrset *set, uint64_t *end) {
  uint64_t offset = start;
  for (lir_symbol *symbol = sortedChain(set, nullptr); symbol; symbol = symbol->next) {
    uint64_t alignment = symbol->alignment ? symbol->alignment : 1;
    // The mask works only for a power-of-two alignment. The rounding comes before the check below,
    // so a symbol that is then skipped can still push the offset up, though its size is not added.
    offset = static_cast<uint32_t>((offset + alignment - 1) & ~(alignment - 1));
    if (!wantsPlace(symbol))
      continue;
    lir_symbol_set_location64(symbol, offset);
    offset += symbol->size;
  }
  if (end)
    *end = offset;
  return 1;
}

int lir_addr_assign_locations(lir_addr_state *state, int plain_uniforms, int classes_3_and_4, int buffer_uniforms) {
  lir_context *context = state->context;
  lir_module *module = context->module;
  for (uint32_t i = 0; i < module->resource_count; ++i)
    module->resources[i].active = 1;
  lir_addr_layout_class(0, &state->classes[2], nullptr);
  lir_addr_layout_class(1, &state->classes[7], nullptr);
  lir_addr_layout_class(0, &state->classes[8], nullptr);
  const lir_shader_desc *desc = context->shader_desc;
  // In this layout the plain_uniforms and buffer_uniforms arguments are not looked at; both sets
  // are placed regardless.
  bool compact = desc && desc->options && desc->options->uniform_layout;
  if (compact) {
    cmpbe_ptrset ordinary;
    cmpbe_ptrset_init(&ordinary, state->pool);
    cmpbe_ptrset_iter it;
    cmpbe_ptrset_iter_init(&it, &state->uniforms);
    while (auto *symbol = static_cast<lir_symbol *>(cmpbe_ptrset_iter_next(&it))) {
      if (!symbol->builtin_index) {
        if (!cmpbe_ptrset_insert(&ordinary, symbol))
          return 0;
      } else if (wantsPlace(symbol)) {
        lir_symbol_set_location64(symbol, lir_builtin_uniform_location(symbol->builtin_index));
      }
    }
    lir_addr_layout_class(0xc0000, &ordinary, nullptr);
    // Counting from 13 puts the first buffer at 0xd0000, one 0x10000 step above the ordinary
    // uniforms' start. Builtin 8 has a fixed place and does not use up a number.
    uint64_t buffer = 13;
    for (lir_symbol *symbol = sortedChain(&state->buffer_uniforms, wantsPlace); symbol; symbol = symbol->next)
      lir_symbol_set_location64(symbol, symbol->builtin_index == 8 ? 0x70000 : buffer++ * 0x10000);
  } else {
    if (plain_uniforms)
      lir_addr_layout_class(0, &state->uniforms, nullptr);
    if (buffer_uniforms)
      lir_addr_layout_class(0x10000, &state->buffer_uniforms, nullptr);
  }
  if (classes_3_and_4) {
    lir_addr_layout_class(0, &state->classes[3], nullptr);
    lir_addr_layout_class(0, &state->classes[4], nullptr);
  }
  for (uint32_t c : {9u, 4u, 3u, 0u, 7u, 6u})
    for (lir_symbol *symbol = module->symbols[c]; symbol; symbol = symbol->class_next) {
      // A symbol held only by its keep_symbol entry can have a location and still lose its
      // resource here, because this test looks at the flag alone.
      if (symbol->flags & kReferenced)
        continue;
      for (uint32_t i = 0; i < module->resource_count; ++i)
        if (module->resources[i].name && symbol->name && strcmp(module->resources[i].name, symbol->name) == 0) {
          module->resources[i].active = 0;
          break;
        }
    }
  // Offsets in the class-5 and class-6 areas start at 1: an end of 1 means nothing was placed.
  uint64_t end5 = 1, end6 = 1;
  lir_addr_layout_class(1, &state->classes[5], &end5);
  lir_addr_layout_class(1, &state->classes[6], &end6);
  // The end is the offset after the last symbol: one 16-byte symbol with alignment 1 ends at 17,
  // which gives a size of 32.
  module->class5_size = end5 == 1 ? 0 : end5 + 15;
  module->class6_size = end6 == 1 ? 0 : end6 + (context->mode == 1 ? 15 : 0);
  return 1;
}

// The first pass reserves the slots of used symbols with an explicit location, so that the second
// can fit the others around them whatever the set's order. LIR_ADDR_SLOT_COUNT as a location means
// that no slot was available.
int lir_addr_assign_slots(uint32_t base, const cmpbe_ptrset *set) {
  bool taken[LIR_ADDR_SLOT_COUNT] = {};
  auto explicitLocation = [](const lir_symbol *symbol, uint32_t *location) {
    uint64_t value = symbol->metadata ? lir_metadata_get_int(symbol->metadata, "gles.location") : 0xffff;
    *location = static_cast<uint32_t>(value & 0xffff);
    return *location != 0xffff;
  };
  auto isUsed = [](const lir_symbol *symbol) {
    return symbol->metadata && lir_metadata_get_int(symbol->metadata, "gles.is_used") != 0;
  };
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, set);
  while (auto *symbol = static_cast<lir_symbol *>(cmpbe_ptrset_iter_next(&it))) {
    uint32_t location;
    if (!explicitLocation(symbol, &location) || !isUsed(symbol))
      continue;
    uint32_t slot = (location + base) & 0xffff;
    // Only the slots below 32 are marked, also for a run that slot 32 cuts short.
    if (symbol->size && slot < LIR_ADDR_SLOT_COUNT)
      for (uint64_t k = 0; k < symbol->size && slot + k < LIR_ADDR_SLOT_COUNT; ++k)
        taken[slot + k] = true;
  }
  // Moves forward only, so a gap passed over for a large symbol is not offered to a later small
  // one.
  uint32_t search = base;
  cmpbe_ptrset_iter_init(&it, set);
  while (auto *symbol = static_cast<lir_symbol *>(cmpbe_ptrset_iter_next(&it))) {
    uint32_t location;
    if (explicitLocation(symbol, &location)) {
      uint32_t slot = (location + base) & 0xffff;
      lir_symbol_set_location64(symbol, slot < LIR_ADDR_SLOT_COUNT ? slot : LIR_ADDR_SLOT_COUNT);
      continue;
    }
    if (!isUsed(symbol))
      continue;
    while (search < LIR_ADDR_SLOT_COUNT && taken[search])
      ++search;
    if (search >= LIR_ADDR_SLOT_COUNT) {
      search = LIR_ADDR_SLOT_COUNT;
      lir_symbol_set_location64(symbol, LIR_ADDR_SLOT_COUNT);
      continue;
    }
    if (symbol->size == 0) {
      // A symbol without size shares the free slot: nothing is marked, so the next symbol can get
      // the same one.
      lir_symbol_set_location64(symbol, search);
      continue;
    }
    // size consecutive free slots, restarting after a taken one; a run cut short at 32 is still taken.
    uint32_t start = search, length = 0;
    uint32_t slot = search;
    // With slots 1 and 2 taken, a symbol of size 2 searching from 0 counts slot 0, restarts after
    // 1 and after 2, and takes 3 and 4; the next search begins at 5.
    for (; slot < LIR_ADDR_SLOT_COUNT && length < symbol->size; ++slot) {
      if (taken[slot]) {
        start = slot + 1;
        length = 0;
      } else {
        ++length;
      }
    }
    lir_symbol_set_location64(symbol, start < LIR_ADDR_SLOT_COUNT ? start : LIR_ADDR_SLOT_COUNT);
    for (uint32_t k = start; k < slot; ++k)
      taken[k] = true;
    search = slot;
  }
  return 1;
}

// Must run before the locations are assigned, since the layout reads symbol->size, and only once,
// since each call multiplies that size again. A count of zero leaves its array as it is.
int lir_grow_builtin_uniform_arrays(lir_context *context, uint32_t storage_buffers, uint32_t textures,
                                    uint32_t color_spaces, uint32_t images) {
  auto grow = [&](uint32_t index, uint32_t count) {
    lir_symbol *symbol = lir_module_get_builtin_uniform(context, index);
    if (!symbol || !symbol->type)
      return false;
    const_cast<lir_symbol_type *>(symbol->type)->array_count = count;
    symbol->size *= count;
    return true;
  };
  const lir_shader_desc *desc = context->shader_desc;
  const lir_compile_options *options = desc ? desc->options : nullptr;
  bool feature52 = options && lir_gpu_has_feature(options->gpu_id, 52);
  if (!feature52) {
    if ((storage_buffers && !grow(1, storage_buffers)) || (textures && !grow(4, textures)) ||
        (color_spaces && !grow(6, 3 * color_spaces)) || (images && !grow(3, images)))
      return 0;
  }
  if (storage_buffers && options && options->uniform_layout && !grow(2, storage_buffers))
    return 0;
  // Builtin numbers start at 1 while the table starts at 0, hence the 7 - 1. This array grows only
  // if the module already has the symbol.
  if (textures && context->module->builtin_uniforms[7 - 1] && !grow(7, textures))
    return 0;
  return 1;
}
