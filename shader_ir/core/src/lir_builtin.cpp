// The creators of the driver's built-in uniforms: one class-9 symbol per index 1..27 with its name, size,
// alignment, type description and built-in index. The module's cache (lir_module_get_builtin_uniform) calls
// lir_builtin_uniform_create once per index.
#include <string.h>

#include "cmpbe_options.h"
#include "lir_seams.h"
#include "lir_symbol.h"

namespace {

// newType stores these values as plain numbers in the symbol type, so reordering them changes the
// type descriptions. kBlock also selects the separate path through newNonRmuBlock.
enum Shape : uint8_t { kElement, kArray, kBlock };

// One row of the creators' table. The per-stage rows (name from a stage getter) have stageName set; the rows that
// depend on the uniform-layout flag are completed in builtinRow.
struct BuiltinRow {
  // Size of the whole uniform in bytes. It has to agree with the element fields: row 5 has 8 array
  // elements of 2 four-byte components, so 8 * 2 * 4 = 64.
  uint32_t size;
  uint32_t alignment;
  Shape shape;
  // Zero for a single element. An array of length one keeps 1 here and is still described as an
  // array.
  uint8_t arrayCount;
  uint8_t kind; // lir_type kind of the element
  uint8_t width;
  uint8_t count;
  // newElement reads this only when kind is neither bool nor float. Row 21 is a bool yet carries
  // 3, because the compact layout turns it into an integer.
  uint8_t intClass; // 2 or 3 for integer elements
  uint8_t mode;
  const char *(*stageName)(uint32_t stage);
};

constexpr uint8_t I = lir_kind_int, F = lir_kind_float, B = lir_kind_bool;

// Indexed by built-in index; index 0 and the variants of 1, 14/15 and 21 are filled in by builtinRow.
const BuiltinRow kRows[LIR_BUILTIN_UNIFORM_COUNT + 1] = {
    {},
    {16, 16, kArray, 1, I, 2, 4, 2, 1, cmpbe_get_ssbo_name},
    {4, 4, kArray, 1, I, 2, 1, 3, 1, nullptr},
    {16, 16, kArray, 1, I, 2, 4, 2, 1, cmpbe_get_image_sizes_name},
    {16, 16, kArray, 1, F, 2, 4, 0, 1, cmpbe_get_texture_sizes_name},
    {64, 8, kArray, 8, I, 2, 2, 2, 1, nullptr},
    {24, 8, kArray, 3, F, 1, 4, 0, 2, cmpbe_get_color_space_coeff_name},
    {4, 4, kArray, 1, I, 1, 2, 2, 2, cmpbe_get_texture_gather_mirror_name},
    {96, 4, kBlock, 0, I, 2, 1, 2, 1, nullptr},
    {4, 4, kElement, 0, F, 1, 2, 0, 2, nullptr},
    {4, 4, kElement, 0, I, 2, 1, 3, 1, nullptr},
    {2, 2, kElement, 0, B, 1, 1, 0, 1, nullptr},
    {4, 4, kArray, 1, I, 1, 2, 3, 2, nullptr},
    {1, 1, kArray, 1, I, 0, 1, 3, 2, nullptr},
    {4, 4, kElement, 0, I, 2, 1, 3, 1, nullptr},
    {4, 4, kElement, 0, I, 2, 1, 3, 1, nullptr},
    {8, 8, kElement, 0, F, 1, 4, 0, 1, nullptr},
    {8, 8, kElement, 0, I, 2, 2, 3, 1, nullptr},
    {2, 2, kElement, 0, B, 1, 1, 0, 2, nullptr},
    {2, 2, kElement, 0, I, 1, 1, 3, 2, nullptr},
    {64, 4, kArray, 16, F, 1, 2, 0, 2, nullptr},
    {2, 2, kElement, 0, B, 1, 1, 3, 2, nullptr},
    {2, 2, kElement, 0, I, 1, 1, 3, 2, nullptr},
    {32, 16, kArray, 2, F, 2, 4, 0, 1, nullptr},
    {8, 8, kElement, 0, F, 1, 4, 0, 2, nullptr},
    {8, 8, kElement, 0, F, 1, 4, 0, 2, nullptr},
    {8, 8, kElement, 0, F, 1, 4, 0, 2, nullptr},
    {16, 16, kElement, 0, F, 2, 4, 0, 1, nullptr},
};

// Tells whether built-ins 1 and 21 take their compact form. A context without a shader description
// or options counts as having the flag off.
bool uniformLayout(const lir_context *context) {
  const lir_shader_desc *desc = context->shader_desc;
  return desc && desc->options && desc->options->uniform_layout;
}

lir_symbol_element *newElement(cmpbe_mempool *pool, uint32_t kind, uint32_t width, uint32_t count, uint32_t intClass,
                               uint32_t mode) {
  auto *element = static_cast<lir_symbol_element *>(cmpbe_mempool_alloc(pool, sizeof(lir_symbol_element)));
  if (!element)
    return nullptr;
  // Bool and float have fixed classes, 4 and 1; for them the intClass argument is ignored.
  element->basic_class = static_cast<uint8_t>(kind == lir_kind_bool ? 4 : kind == lir_kind_float ? 1 : intClass);
  element->count = static_cast<uint8_t>(count);
  element->width_class = static_cast<uint8_t>(width);
  element->mode = static_cast<uint8_t>(mode);
  // Three components take the room of four, so three 4-byte components give 16 bytes, not 12.
  // Other counts are multiplied as they are.
  element->byte_size = (count == 3 ? 4 : count) * lir_width_class_bytes(width);
  element->eight = 8;
  element->zero = 0;
  return element;
}

// Serves all three shapes. For a block the caller passes no element and a count of 0, then sets
// the block pointer itself.
lir_symbol_type *newType(cmpbe_mempool *pool, uint32_t shape, const lir_symbol_element *element, uint32_t count) {
  auto *type = static_cast<lir_symbol_type *>(cmpbe_mempool_alloc(pool, sizeof(lir_symbol_type)));
  if (!type)
    return nullptr;
  type->shape = shape;
  type->element = element;
  type->array_count = count;
  return type;
}

// The block of gl_vesk_non_rmu_buffer: one member "array" of 24 32-bit integers.
lir_symbol_type *newNonRmuBlock(cmpbe_mempool *pool) {
  lir_symbol_element *element = newElement(pool, lir_kind_int, lir_width_32, 1, 2, 1);
  lir_symbol_type *array = element ? newType(pool, kArray, element, 24) : nullptr;
  auto *member = static_cast<lir_symbol_member *>(cmpbe_mempool_alloc(pool, sizeof(lir_symbol_member)));
  auto *block = static_cast<lir_symbol_block *>(cmpbe_mempool_alloc(pool, sizeof(lir_symbol_block)));
  // Gathers the results of all the allocations above into one check: the outer type is created
  // only if the array, member and block exist, so nothing below writes through null.
  lir_symbol_type *type = array && member && block ? newType(pool, kBlock, nullptr, 0) : nullptr;
  if (!type)
    return nullptr;
  member->kind = 5;
  member->name = "array";
  member->binding = 0xffff;
  member->array = array;
  block->kind = 4;
  // 24 integers of 4 bytes each. This must stay equal to the size in row 8, which is the size the
  // symbol itself is created with.
  block->size = 96;
  block->count = 1;
  block->members = member;
  type->block = block;
  return type;
}

} // namespace

lir_symbol *lir_builtin_uniform_create(lir_context *context, uint32_t index) {
  if (index < 1 || index > LIR_BUILTIN_UNIFORM_COUNT)
    return nullptr;
  // Work on a copy, since the switch below adjusts the row for this context and the shared table
  // must stay as it is.
  BuiltinRow row = kRows[index];
  bool compact = uniformLayout(context);
  const char *name = lir_builtin_names[index];
  if (row.stageName) {
    // A stage without a name for this built-in (image sizes in a blend shader) gets no symbol.
    name = row.stageName(context->stage);
    if (!name)
      return nullptr;
  }
  switch (index) {
  // The compact form keeps the 32-bit components but halves their number, so 4 * 4 = 16 bytes
  // become 2 * 4 = 8.
  case 1:
    if (compact) {
      row.size = row.alignment = 8;
      row.count = 2;
    }
    break;
  // Either index ends up as the one that fits the stage: asking for 14 outside tessellation
  // control yields built-in 15. The row copied earlier stays valid because rows 14 and 15 are
  // identical.
  case 14:
  case 15:
    index = context->stage == LIR_STAGE_TESS_CONTROL ? 14 : 15;
    name = lir_builtin_names[index];
    break;
  // Compact is two 8-bit integers under the table's name; otherwise it is one bool whose name
  // depends on the stage. Both take 2 bytes, so size and alignment stay untouched.
  case 21:
    if (compact) {
      row.kind = lir_kind_int;
      row.width = lir_width_8;
      row.count = 2;
    } else {
      name = context->stage == LIR_STAGE_GEOMETRY ? "gl_vesk_TessIsPreviousGeometry" : "gl_vesk_TessIsPreviousFragment";
    }
    break;
  default:
    break;
  }

  cmpbe_mempool *pool = context->pool;
  // Size and alignment are handed over here, so every adjustment to the row has to come before
  // this call.
  lir_symbol *symbol = lir_module_add_symbol(context, name, 9, row.size, row.alignment);
  if (!symbol)
    return nullptr;
  // For 14 and 15 this is the index chosen by stage, which may differ from the one the caller
  // asked for.
  symbol->builtin_index = index;
  lir_symbol_type *type;
  if (row.shape == kBlock) {
    type = newNonRmuBlock(pool);
    if (!type || !lir_metadata_set_ptr(symbol->metadata, "disallow_rmu", reinterpret_cast<void *>(uintptr_t{1})) ||
        !lir_metadata_set_int(symbol->metadata, "gles.binding", 72))
      return nullptr;
  } else {
    lir_symbol_element *element = newElement(pool, row.kind, row.width, row.count, row.intClass, row.mode);
    type = element ? newType(pool, row.shape, element, row.arrayCount) : nullptr;
  }
  if (!type)
    return nullptr;
  symbol->type = type;
  return symbol;
}
