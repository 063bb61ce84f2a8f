// The module's symbols in LLVM IR: shader-metadata entries, workgroup and constant globals, and the named lists
// of indexes and offsets the back end reads ("sarvoth.set.*", "gles.geometry_info", the blend registers).
#include "lir2llvm.h"

#include "ShaderMDWriter.h"
#include "ShaderMetadata.h"
#include "cmpbe_chunk.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MathExtras.h"

#include "lir_const.h"
#include "lir_metadata.h"
#include "lir_symbol.h"

#include <cstring>

using namespace llvm;

namespace {

// Address-space codes of the storage classes (class 2 depends on the stage, 6 and 8 are globals).
constexpr uint32_t kClassSpace[LIR_STORAGE_CLASS_COUNT] = {104, 105, 105, 106, 107, 103, 0, 1, 0, 100};
// All 64 bits set means "no location", so location 0 counts as a real one. The same value is
// tested again on the address read back from an entry, since lir2llvm_declare_symbols stores the
// symbol's location there unchanged.
constexpr uint64_t kUnsetLocation = ~0ull;

bool locationUnset(const lir_symbol *symbol) { return lir_symbol_location64(symbol) == kUnsetLocation; }

// Keeps the low 32 bits: 0x100000005 becomes 5, and a signed -2 cast to 64 bits becomes
// 0xfffffffe. A wider value has to be split by the caller, as lir2llvm_write_uniform_offsets does.
Constant *i32Constant(LLVMContext &c, uint64_t value) {
  return ConstantInt::get(Type::getInt32Ty(c), static_cast<uint32_t>(value));
}

// The container records are read into metadata at once (ShaderMDBuilder::setType): they live for the run.
void *poolAlloc(lir2llvm_translator *t, size_t size) {
  // A missing pool and a failed allocation both come back as null, so convertType needs a single
  // test per record.
  cmpbe_mempool *pool = lir2llvm_scratch(t);
  return pool ? cmpbe_mempool_alloc(pool, size) : nullptr;
}

// The container TYPE record of a symbol type description: element -> TPGE, array -> TPAR, block -> TPST with one
// TPSE per member. Null when the pool fails or the description is malformed (depth bounded).
const cmpbe_chunk_TYPE *convertType(lir2llvm_translator *t, const lir_symbol_type *type, cmpbe_chunk_TYPE *out,
                                    unsigned depth) {
  // The root is converted at depth 0, so 32 nested levels pass and the next one fails. This ends
  // the recursion on a description that contains itself.
  if (!type || depth > 32)
    return nullptr;
  switch (type->shape) {
  case 0: {
    if (!type->element)
      return nullptr;
    auto *ge = static_cast<cmpbe_chunk_TPGE *>(poolAlloc(t, sizeof(cmpbe_chunk_TPGE)));
    if (!ge)
      return nullptr;
    const lir_symbol_element &e = *type->element;
    // The class, width and mode codes are carried over by number, without a table. The symbol
    // codes must therefore keep the same values as the container's enumerators.
    ge->scalar_type = static_cast<cmpbe_chunk_TPGE_scalar_type>(e.basic_class);
    ge->vector_size = e.count;
    ge->scalar_size = static_cast<cmpbe_chunk_TPGE_scalar_size>(e.width_class);
    ge->precision = static_cast<cmpbe_chunk_TPGE_precision>(e.mode);
    ge->stride = e.byte_size;
    out->tpge = ge;
    return out;
  }
  case 1: {
    auto *ar = static_cast<cmpbe_chunk_TPAR *>(poolAlloc(t, sizeof(cmpbe_chunk_TPAR)));
    if (!ar)
      return nullptr;
    ar->array_size = type->array_count;
    if (type->array_element) {
      // The nested type is written straight into the TYPE record embedded in the array record, so
      // no separate record is allocated for it.
      if (!convertType(t, type->array_element, &ar->element_type, depth + 1))
        return nullptr;
    } else {
      // An array of plain elements has no nested description. Zero initialisation gives this
      // temporary one shape 0, so the recursive call builds an element record from it. Its fields
      // are copied and no pointer to it is kept, which is why it can be a local.
      lir_symbol_type element = {};
      element.element = type->element;
      if (!convertType(t, &element, &ar->element_type, depth + 1))
        return nullptr;
    }
    out->tpar = ar;
    return out;
  }
  case 2: {
    const auto *block = static_cast<const lir_symbol_block *>(type->block);
    // A block with a count of 0 may leave its member array null; with a non-zero count a null
    // array is malformed.
    if (!block || (block->count && !block->members))
      return nullptr;
    auto *st = static_cast<cmpbe_chunk_TPST *>(poolAlloc(t, sizeof(cmpbe_chunk_TPST)));
    // The extra element keeps the request above zero bytes for a block without members.
    auto *members = static_cast<cmpbe_chunk_TPSE *>(poolAlloc(t, sizeof(cmpbe_chunk_TPSE) * (block->count + 1)));
    if (!st || !members)
      return nullptr;
    st->stride = block->size;
    st->nof_members = block->count;
    st->type_name.data = reinterpret_cast<uint8_t *>(const_cast<char *>(""));
    st->tpse = members;
    for (uint32_t i = 0; i < block->count; ++i) {
      const lir_symbol_member &m = block->members[i];
      // The record points at the symbol's own name bytes, which must outlive the setType call that
      // reads them. The size leaves out the terminator.
      const char *name = m.name ? m.name : "";
      members[i].name.size = static_cast<uint32_t>(std::strlen(name));
      members[i].name.data = reinterpret_cast<uint8_t *>(const_cast<char *>(name));
      members[i].location = m.binding;
      // The member's whole type hangs on the array field, whatever its shape. One member that
      // cannot be converted makes the whole block fail.
      if (!convertType(t, m.array, &members[i].type, depth + 1))
        return nullptr;
    }
    out->tpst = st;
    return out;
  }
  default:
    return nullptr;
  }
}

// The list is created on first use. Callers add an operand at once, so a module with nothing to
// record gets no empty list.
NamedMDNode *namedList(Module *module, StringRef name) { return module->getOrInsertNamedMetadata(name); }

// Null means that the symbol has no metadata entry; the writers below test for it before they use
// the symbol.
const MDNode *entryOf(const lir_symbol *symbol) { return static_cast<const MDNode *>(symbol->translation_entry); }

} // namespace

// Turns each dictionary item into an LLVM metadata value and hands it to the callback: integers
// become i32 constants, strings become MDString, and the remaining kinds become an i1 that is true
// for a non-zero value. Null metadata yields no calls.
void lir2llvm_for_each_metadata(LLVMContext &c, const lir_metadata *metadata,
                                function_ref<void(const char *key, Metadata *value)> fn) {
  if (!metadata)
    return;
  cmpbe_dict_iter iter;
  cmpbe_dict_iter_init(&iter, &metadata->dict);
  for (;;) {
    void *value = nullptr;
    cmpbe_string key = cmpbe_dict_iter_next(&iter, &value);
    // The iterator signals its end by a key with a null pointer, so an item whose value is 0 does
    // not stop the walk.
    if (!key.ptr)
      break;
    // The value field is shared by the kinds: for a string it holds the address of a terminated
    // character array, so the kind has to be tested before the value is read.
    const auto *item = static_cast<const lir_metadata_entry *>(value);
    Metadata *md;
    if (item->kind == lir_metadata_integer)
      md = ConstantAsMetadata::get(i32Constant(c, item->value));
    else if (item->kind == lir_metadata_string)
      md = MDString::get(c, reinterpret_cast<const char *>(static_cast<uintptr_t>(item->value)));
    else
      md = ConstantAsMetadata::get(ConstantInt::get(Type::getInt1Ty(c), item->value != 0));
    fn(item->key, md);
  }
}

int lir2llvm_write_metadata(lir2llvm_translator *t, ShaderMDBuilder &entry, const lir_metadata *metadata) {
  lir2llvm_for_each_metadata(*t->context, metadata, [&](const char *key, Metadata *value) { entry.add(key, value); });
  return 1;
}

// Builds one metadata entry per symbol of a class list and stores it in translation_entry. Run it
// before the index and offset writers, which skip symbols without an entry. A failure returns 0
// and leaves the entries written so far in place. The has_ranges flag is set but not cleared here,
// so one flag can gather the answer over several lists.
int lir2llvm_declare_symbols(lir2llvm_translator *t, lir_symbol *list, int *has_ranges) {
  uint32_t stage = t->desc->stage;
  for (lir_symbol *symbol = list; symbol; symbol = symbol->class_next) {
    uint32_t cls = symbol->storage_class;
    // Classes 6 and 8 are emitted as LLVM globals by the two functions further down. The range
    // test also guards the index into kClassSpace.
    if (cls >= LIR_STORAGE_CLASS_COUNT || cls == 6 || cls == 8)
      return lir2llvm_fail(t, "a symbol of a class that has no metadata entry"), 0;
    const char *name = symbol->name ? symbol->name : "";
    // A class 5 symbol with the gl_ prefix is dropped when it has no location; with a location it
    // gets an entry like the others.
    if (cls == 5 && std::strncmp(name, "gl_", 3) == 0 && locationUnset(symbol))
      continue;
    uint32_t space = kClassSpace[cls];
    if (cls == 2) {
      // Without metadata the symbol counts as unused. Class 2 symbols get an entry only when they
      // are used, have a non-zero builtin index and the stage is not vertex.
      bool used = symbol->metadata && lir_metadata_get_int(symbol->metadata, "gles.is_used") != 0;
      if (!used || !symbol->builtin_index || stage == LIR_STAGE_VERTEX)
        continue;
      // This replaces the table's value for class 2. The comparison relies on the stage codes from
      // compute to geometry being contiguous: those get 104, the other stages 105.
      space = stage >= LIR_STAGE_COMPUTE && stage <= LIR_STAGE_GEOMETRY ? 104 : 105;
    }
    ShaderMDBuilder &entry = t->writer->addSymbol(name);
    entry.setAddress(lir_symbol_location64(symbol));
    entry.setAddressSpace(space);
    entry.setAlignment(symbol->alignment);
    // A symbol without a type description is legal and simply gets no type record, while one that
    // is present but malformed stops the translation.
    if (symbol->type) {
      auto *record = static_cast<cmpbe_chunk_TYPE *>(poolAlloc(t, sizeof(cmpbe_chunk_TYPE)));
      if (!record || !convertType(t, symbol->type, record, 0))
        return lir2llvm_fail(t, "a symbol type description that cannot be converted"), 0;
      entry.setType(record);
    }
    entry.setSemantics(symbol->builtin_index);
    entry.setSize(symbol->size);
    lir2llvm_write_metadata(t, entry, symbol->metadata);
    // The node is taken after the address, type, size and extra metadata are set, and it is the
    // link that the later writers use to refer to this symbol.
    symbol->translation_entry = entry.finish();
    if (has_ranges && symbol->ranges)
      *has_ranges = 1;
  }
  return 1;
}

// Records where uniform symbols live, in two lists: the buffer offset of symbols with a location,
// and one row per range. It needs the entries made by lir2llvm_declare_symbols.
int lir2llvm_write_uniform_offsets(lir2llvm_translator *t, lir_symbol *list) {
  LLVMContext &c = *t->context;
  for (lir_symbol *symbol = list; symbol; symbol = symbol->class_next) {
    auto *entry = const_cast<MDNode *>(entryOf(symbol));
    if (!entry)
      continue;
    if (!locationUnset(symbol)) {
      // The location is split into remainder and quotient by 65536: 131088 gives 16 and 2. The
      // arithmetic is signed and truncates toward zero, so -2 gives -2 and 0, which a mask and
      // shift would not.
      auto x = static_cast<int64_t>(lir_symbol_location64(symbol));
      Metadata *ops[] = {entry, ConstantAsMetadata::get(i32Constant(c, static_cast<uint64_t>(x % 65536))),
                         ConstantAsMetadata::get(i32Constant(c, static_cast<uint64_t>(x / 65536)))};
      namedList(t->module, "sarvoth.set.uniform.buffer.offset")->addOperand(MDTuple::get(c, ops));
    } else if (!(symbol->flags & LIR_SYMBOL_FAU_RAM)) {
      // Ranges are written for a symbol that has a location or carries the FAU RAM flag; with
      // neither, they are ignored.
      continue;
    }
    for (const lir_symbol_range *range = symbol->ranges; range; range = range->next) {
      // The size is in bytes: a range of three values of four bytes each gives 12.
      uint32_t bytes = lir_width_class_bytes(range->width_class) * range->count;
      Metadata *ops[] = {entry, ConstantAsMetadata::get(i32Constant(c, range->offset)),
                         ConstantAsMetadata::get(i32Constant(c, bytes)),
                         ConstantAsMetadata::get(i32Constant(c, range->slot))};
      // The row's order is fixed: entry, offset, size in bytes, slot.
      namedList(t->module, "sarvoth.set.fau.ram.offset")->addOperand(MDTuple::get(c, ops));
    }
  }
  return 1;
}

namespace {

// A global's alignment: 0 keeps the type's own; anything but a power of two fails.
bool setGlobalAlignment(lir2llvm_translator *t, GlobalVariable *global, uint32_t alignment) {
  // Zero is tested first because it is not a power of two, yet it is a valid request here. LLVM's
  // Align accepts nothing but powers of two.
  if (alignment && !isPowerOf2_32(alignment))
    return lir2llvm_fail(t, "an alignment that is not a power of two"), false;
  if (alignment)
    global->setAlignment(Align(alignment));
  return true;
}

} // namespace

// Each class 6 symbol becomes an internal, uninitialised byte array of the symbol's size in
// address space 3. Passing the module to the constructor inserts the global there, and the module
// then owns it.
int lir2llvm_declare_workgroup_globals(lir2llvm_translator *t, lir_module *module) {
  for (lir_symbol *symbol = module->symbols[6]; symbol; symbol = symbol->class_next) {
    auto *type = ArrayType::get(t->i8, symbol->size);
    auto *global = new GlobalVariable(*t->module, type, false, GlobalValue::InternalLinkage, UndefValue::get(type),
                                      symbol->name ? symbol->name : "", nullptr, GlobalValue::NotThreadLocal, 3);
    if (!setGlobalAlignment(t, global, symbol->alignment))
      return 0;
  }
  return 1;
}

// Each class 8 symbol becomes an internal constant array in address space 2, with the lanes of its
// members laid end to end. Two members of four 32-bit floats give an array of 8 floats; a symbol
// without members gives an empty i8 array.
int lir2llvm_declare_constant_arrays(lir2llvm_translator *t, lir_module *module) {
  for (lir_symbol *symbol = module->symbols[8]; symbol; symbol = symbol->class_next) {
    Type *element = t->i8;
    std::vector<Constant *> values;
    if (symbol->members && symbol->members[0]) {
      lir_type first = symbol->members[0]->type;
      // Pointer members are stored as integers of the same width, and vectors are reduced to one
      // lane, because the array is built from scalars.
      lir_type scalar = lir_type_get_kind(first) == lir_kind_ptr
                            ? lir_type_make(lir_kind_int, lir_type_width_class(first), 1)
                            : lir_type_with_count(first, 1);
      element = lir2llvm_type(t, scalar);
      if (!element)
        return 0;
      // The member list ends with a null pointer; there is no separate count.
      for (lir_node **member = symbol->members; *member; ++member) {
        const lir_node *node = *member;
        // The first member fixes the element type, and an LLVM constant array needs all its values
        // to have that type. The lane count is read from each member in turn.
        if (node->opcode != LIR_OP_CONSTANT || !node->payload_ptr || !lir_type_same_element(node->type, first))
          return lir2llvm_fail(t, "a constant array member that is not a constant of the array's type"), 0;
        // Integer lanes are read as signed, so a negative value keeps its sign when it is fitted
        // to the element's width.
        for (uint32_t i = 0; i < lir_type_count(node->type); ++i)
          values.push_back(element->isFloatingPointTy()
                               ? ConstantFP::get(element, lir_const_get_f64(node, i))
                               : ConstantInt::get(element, static_cast<uint64_t>(lir_const_get_s64(node, i)), true));
      }
    }
    auto *type = ArrayType::get(element, values.size());
    auto *global = new GlobalVariable(*t->module, type, true, GlobalValue::InternalLinkage,
                                      ConstantArray::get(type, values), symbol->name ? symbol->name : "", nullptr,
                                      GlobalValue::NotThreadLocal, 2);
    if (!setGlobalAlignment(t, global, symbol->alignment))
      return 0;
  }
  return 1;
}

// The name needs no terminator, because the length is compared before the bytes. That lets
// lir2llvm_write_attribute_indexes pass dictionary keys directly. Returns 1 on a match with one of
// the listed builtins.
int lir2llvm_is_builtin_input(const char *name, size_t length) {
  static const uint32_t kInputs[] = {42, 39, 34, 31, 41, 32, 30};
  for (uint32_t index : kInputs) {
    const char *builtin = lir_builtin_names[index];
    if (builtin && std::strlen(builtin) == length && std::memcmp(builtin, name, length) == 0)
      return 1;
  }
  return 0;
}

// The first match in list order wins and unnamed symbols are passed over. The searched name must
// be non-null and terminated.
lir_symbol *lir2llvm_find_symbol(lir_symbol *list, const char *name) {
  for (lir_symbol *symbol = list; symbol; symbol = symbol->class_next)
    if (symbol->name && std::strcmp(symbol->name, name) == 0)
      return symbol;
  return nullptr;
}

// Counts the scalar components of a type: an array of 4 three-component elements has 12, and a
// block holding that array and a scalar has 13. A null or unknown type counts 0.
uint32_t lir_symbol_type_slot_count(const lir_symbol_type *type) {
  if (!type)
    return 0;
  switch (type->shape) {
  case 0:
    return type->element ? type->element->count : 0;
  case 1: {
    uint32_t inner = 0;
    if (type->array_element) {
      inner = lir_symbol_type_slot_count(type->array_element);
    } else if (type->element) {
      inner = type->element->count;
    }
    return type->array_count * inner;
  }
  case 2: {
    const auto *block = static_cast<const lir_symbol_block *>(type->block);
    uint32_t sum = 0;
    // A block without a member array adds nothing, whatever its count says.
    for (uint32_t i = 0; block && block->members && i < block->count; ++i)
      sum += lir_symbol_type_slot_count(block->members[i].array);
    return sum;
  }
  default:
    return 0;
  }
}

// Builds the row shared by the index lists: an inner tuple of entry, component count and kind,
// followed by the index as an i64. The LLVM context comes from the entry, so callers must first
// check that the symbol has one. A kind of -1 is stored as 0xffffffff.
MDNode *lir2llvm_index_entry(const lir_symbol *symbol, int32_t kind, uint64_t index) {
  auto *entry = const_cast<MDNode *>(entryOf(symbol));
  LLVMContext &c = entry->getContext();
  Metadata *inner[] = {entry, ConstantAsMetadata::get(i32Constant(c, lir_symbol_type_slot_count(symbol->type))),
                       ConstantAsMetadata::get(i32Constant(c, static_cast<uint32_t>(kind)))};
  Metadata *outer[] = {MDTuple::get(c, inner),
                       ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(c), index))};
  return MDTuple::get(c, outer);
}

uint64_t lir2llvm_entry_address(const MDNode *entry) { return SymbolMD(entry).getAddress(); }

// This is the location from the symbol's extra metadata, not the address above. Callers keep its
// low 16 bits and treat 0xffff as unset.
uint64_t lir2llvm_entry_location(const MDNode *entry) { return SymbolMD(entry).getInt("gles.location"); }

// For pilot shaders the index is the entry's address. Classes 0 and 1 share one list and are told
// apart by the kind, 0 or 1; class 4 goes to the image and sampler list with kind -1.
int lir2llvm_write_pilot_indexes(Module *module, lir_module *lir) {
  static const struct {
    uint32_t cls;
    int32_t kind;
    const char *list;
  } kLists[] = {{0, 0, "sarvoth.set.attribute.index"},
                {1, 1, "sarvoth.set.attribute.index"},
                {4, -1, "sarvoth.set.imagesampler.index"}};
  for (const auto &row : kLists)
    for (const lir_symbol *symbol = lir->symbols[row.cls]; symbol; symbol = symbol->class_next) {
      if (!entryOf(symbol))
        continue;
      uint64_t address = lir2llvm_entry_address(entryOf(symbol));
      if (address == kUnsetLocation)
        continue;
      namedList(module, row.list)->addOperand(lir2llvm_index_entry(symbol, row.kind, address));
    }
  return 1;
}

// Works in two passes: first the class 0 symbols that carry their own location, then the names in
// the map, which supply locations for symbols that have none. A null map ends the work after the
// first pass.
int lir2llvm_write_attribute_indexes(Module *module, lir_module *lir, const cmpbe_dict *map) {
  for (const lir_symbol *symbol = lir->symbols[0]; symbol; symbol = symbol->class_next) {
    const char *name = symbol->name ? symbol->name : "";
    if (!entryOf(symbol) || lir2llvm_is_builtin_input(name, std::strlen(name)))
      continue;
    // Masking folds a 32-bit or 64-bit -1 into 0xffff, the value tested as "no location" next.
    uint64_t location = lir2llvm_entry_location(entryOf(symbol)) & 0xffff;
    if (location == 0xffff)
      continue;
    namedList(module, "sarvoth.set.attribute.index")->addOperand(lir2llvm_index_entry(symbol, 0, location));
  }
  if (!map)
    return 1;
  cmpbe_dict_iter iter;
  cmpbe_dict_iter_init(&iter, map);
  for (;;) {
    void *value = nullptr;
    cmpbe_string key = cmpbe_dict_iter_next(&iter, &value);
    if (!key.ptr)
      break;
    if (lir2llvm_is_builtin_input(key.ptr, key.len))
      continue;
    // The key comes with a length, while lir2llvm_find_symbol compares terminated strings, so a
    // copy is made.
    std::string name(key.ptr, key.len);
    for (uint32_t cls = 0; cls < LIR_STORAGE_CLASS_COUNT; ++cls) {
      lir_symbol *symbol = lir2llvm_find_symbol(lir->symbols[cls], name.c_str());
      if (!symbol)
        continue;
      // A symbol with its own location keeps it and the map's value is ignored, so the first pass
      // and this one do not both list it. The location number is stored in the map's pointer value
      // itself, and a null value is therefore location 0.
      if (entryOf(symbol) && (lir2llvm_entry_location(entryOf(symbol)) & 0xffff) == 0xffff)
        namedList(module, "sarvoth.set.attribute.index")
            ->addOperand(lir2llvm_index_entry(symbol, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value))));
      // The search stops at the first class that has the name, even when no row was added.
      break;
    }
  }
  return 1;
}

// Mode 1 takes the index from the binding, and an absent or 0xffff binding becomes 0. The other
// modes take the entry's address and leave out symbols where it is unset.
int lir2llvm_write_image_indexes(lir2llvm_translator *t, lir_symbol *list, uint32_t mode) {
  for (const lir_symbol *symbol = list; symbol; symbol = symbol->class_next) {
    if (!entryOf(symbol))
      continue;
    uint64_t index;
    if (mode == 1) {
      uint64_t binding = symbol->metadata ? lir_metadata_get_int(symbol->metadata, "gles.binding") & 0xffff : 0xffff;
      index = binding == 0xffff ? 0 : binding;
    } else {
      index = lir2llvm_entry_address(entryOf(symbol));
      if (index == kUnsetLocation)
        continue;
    }
    namedList(t->module, "sarvoth.set.image.index")->addOperand(lir2llvm_index_entry(symbol, -1, index));
  }
  return 1;
}

// Writes one flat tuple: layer count, one index count per layer, vertex count, primitive count.
// Two layers with counts 6 and 3 give 2, 6, 3 and then the two totals, so a reader needs the first
// number to find the rest.
int lir2llvm_write_geometry_info(lir2llvm_translator *t, Module *module, lir_module *lir) {
  static const uint32_t kMaxLayers = 256;
  const lir_metadata *md = lir->metadata;
  uint32_t layers = static_cast<uint32_t>(lir_metadata_get_int(md, "geometry_info.nof_layers") & 0xffff);
  // The limit also keeps the blob within the fixed buffer below, which has room for 256 counts of
  // four bytes.
  if (layers > kMaxLayers)
    return lir2llvm_fail(t, "a geometry shader with more than 256 layers"), 0;
  uint8_t bytes[4 * kMaxLayers] = {};
  size_t need = 4u * layers;
  // With no layers the blob is not looked at and may be absent.
  if (need && (lir_metadata_hex_size(md, "geometry_info.index_counts") < need ||
               lir_metadata_get_hex(md, "geometry_info.index_counts", bytes, need) != need))
    return lir2llvm_fail(t, "a geometry index-count blob shorter than its layers or not hexadecimal"), 0;
  LLVMContext &c = *t->context;
  std::vector<Metadata *> ops;
  ops.push_back(ConstantAsMetadata::get(i32Constant(c, layers)));
  for (uint32_t i = 0; i < layers; ++i) {
    uint32_t count;
    // The buffer holds bytes, so each count is copied out instead of being read through a cast
    // pointer. The bytes are taken in host order.
    std::memcpy(&count, bytes + 4 * i, 4);
    ops.push_back(ConstantAsMetadata::get(i32Constant(c, count)));
  }
  ops.push_back(ConstantAsMetadata::get(i32Constant(c, lir_metadata_get_int(md, "geometry_info.nof_vertices"))));
  ops.push_back(
      ConstantAsMetadata::get(i32Constant(c, lir_metadata_get_int(md, "geometry_info.nof_primitives_generated"))));
  namedList(module, "gles.geometry_info")->addOperand(MDTuple::get(c, ops));
  return 1;
}

// Writes the lists that depend on the stage. Vertex and fragment pilots share one writer; a
// fragment shader that is not a pilot needs nothing. Run it after the symbols have been declared.
int lir2llvm_finish_stage(lir2llvm_translator *t) {
  lir_module *lir = t->lir->module;
  switch (t->desc->stage) {
  case LIR_STAGE_VERTEX:
    if (t->desc->pilot)
      return lir2llvm_write_pilot_indexes(t->module, lir);
    return lir2llvm_write_attribute_indexes(t->module, lir, t->options->attribute_locations);
  case LIR_STAGE_FRAGMENT:
    return t->desc->pilot ? lir2llvm_write_pilot_indexes(t->module, lir) : 1;
  case LIR_STAGE_BLEND: {
    Metadata *ops[] = {
        ConstantAsMetadata::get(ConstantInt::get(t->i1, t->desc->blend_preserved_registers != 0))};
    namedList(t->module, "sarvoth.blendshader.preserve.registers")->addOperand(MDTuple::get(*t->context, ops));
    return 1;
  }
  case LIR_STAGE_COMPUTE:
    // Compute passes no map, so only locations stored on the symbols themselves are listed.
    return lir2llvm_write_attribute_indexes(t->module, lir, nullptr);
  case LIR_STAGE_GEOMETRY:
    if (lir_metadata_get_int(lir->metadata, "geometry_info.is_present"))
      return lir2llvm_write_geometry_info(t, t->module, lir);
    return 1;
  default:
    return 1;
  }
}

// Wraps the entry so that it can be passed as a call argument. A symbol that was skipped during
// declaration has no entry, and a reference to it is an error.
Value *lir2llvm_symbol_entry_value(lir2llvm_translator *t, const lir_symbol *symbol) {
  if (!symbol || !symbol->translation_entry)
    return lir2llvm_fail(t, "a reference to a symbol without a metadata entry");
  return MetadataAsValue::get(*t->context, const_cast<MDNode *>(entryOf(symbol)));
}
