// Module symbols, the built-in uniform cache and the promotion of local variables.
#include "lir_symbol.h"

#include <stdio.h>
#include <string.h>

#include "cutils_cstr.h"
#include "lir_build.h"
#include "lir_seams.h"

const char *const lir_builtin_names[LIR_BUILTIN_NAME_COUNT] = {
    "??",
    "gl_vesk_SSBO",
    "gl_vesk_SSBOMaxArrayIndex",
    "gl_vesk_ImageSizes",
    "gl_vesk_TextureSizes",
    "gl_vesk_AtomicCounters",
    "gl_vesk_ColorSpaceCoeff",
    "gl_vesk_TextureGatherMirror",
    "gl_vesk_non_rmu_buffer",
    "gl_vesk_FragCoordOffset",
    "gl_vesk_tb_icd",
    "gl_vesk_VertexIsPreviousFragment",
    "gl_vesk_TextureSizesSpirv",
    "gl_vesk_SamplerSpirv",
    "gl_vesk_PatchVerticesInTessCtrl",
    "gl_vesk_PatchVerticesInTessEval",
    "gl_vesk_PointSizeParameters",
    "gl_vesk_PrimitivesGenerated",
    "gl_vesk_SampleBuffers",
    "gl_vesk_SampleNumMask",
    "gl_vesk_SamplePosition",
    "gl_vesk_TessIsPrevious",
    "gl_vesk_ViewID",
    "gl_vesk_ViewportTransform",
    "gl_vesk_rotate",
    "gl_vesk_rotate_invert",
    "gl_vesk_rotate_point_coord",
    "gl_vesk_BlendColor",
    "",
    "",
    "gl_VertexIndex",
    "gl_InstanceIndex",
    "gl_VertexID",
    "gl_PrimitiveID",
    "gl_InstanceID",
    "gl_SampleID",
    "??",
    "??",
    "??",
    "gl_FrontFacing",
    "??",
    "gl_PointCoord",
    "gl_FragCoord",
    "??",
    "??",
    "??",
    "gl_NumWorkGroups",
    "gl_WorkGroupSize",
    "gl_WorkGroupID",
    "gl_LocalInvocationID",
    "gl_GlobalInvocationID",
    "gl_LocalInvocationIndex",
    "gl_HelperInvocation",
    "gl_InvocationID",
    "gl_PatchVerticesIn",
    "gl_vesk_TessCoord",
    "gl_SamplePosition",
    "gl_SampleMaskIn",
    "gl_Layer",
    "gl_PrimitiveID",
    "gl_TessLevelOuter",
    "gl_TessLevelInner",
    "gl_vesk_IndexBuffer",
    "gl_BoundingBox",
    "gl_Position",
    "gl_PointSize",
    "gl_FragColor",
    "gl_FragData",
    "gl_FragDepth",
    "gl_FragStencil",
    "gl_vesk_XFB_Position",
    "gl_vesk_XFB_PointSize",
    "gl_vesk_ViewID",
    "gl_vesk_frag_pilot_InstanceID",
    "gl_PerVertex",
    "??",
    "??",
    "??",
    "gl_BaseVertex",
    "gl_BaseInstance",
    "gl_DrawID",
};

namespace {

// Exact over the whole name, its terminator included.
bool sameName(const char *a, const char *b) { return cutils_cstr_strncmp(a, b, strlen(b) + 1) == 0; }

// Lookups for class 10 walk the list of class 7. Adding and removing index the lists by the class
// as given.
uint32_t listClass(uint32_t storage_class) { return storage_class == 10 ? 7 : storage_class; }

} // namespace

// The range check comes before the class is used as an index. Because lir_module_add_symbol
// appends at the tail, the earliest added of several symbols with one name is found.
lir_symbol *lir_module_find_symbol(lir_context *context, const char *name, uint32_t storage_class) {
  if (storage_class > 10 || !name)
    return nullptr;
  for (lir_symbol *s = context->module->symbols[listClass(storage_class)]; s; s = s->class_next)
    if (sameName(s->name, name))
      return s;
  return nullptr;
}

// Names are not made unique: a second call with the same name and class adds a second symbol, with
// the one exception below.
lir_symbol *lir_module_add_symbol(lir_context *context, const char *name, uint32_t storage_class, uint64_t size,
                                  uint32_t alignment) {
  if (!name)
    return nullptr;
  // An existing symbol of this name is returned as it stands, and the size and alignment passed in
  // are ignored.
  if (sameName(name, "gl_BoundingBox"))
    if (lir_symbol *existing = lir_module_find_symbol(context, name, storage_class))
      return existing;
  // The fields not assigned below, such as class_next and values, and the terminator of the copied
  // name are left as the pool delivers them, so this code depends on zeroed memory.
  cmpbe_mempool *pool = context->pool;
  auto *symbol = static_cast<lir_symbol *>(cmpbe_mempool_alloc(pool, sizeof(lir_symbol)));
  size_t len = strlen(name);
  char *copy = static_cast<char *>(cmpbe_mempool_alloc(pool, len + 1));
  lir_metadata *metadata = lir_metadata_new(pool);
  if (!symbol || !copy || !metadata)
    return nullptr;
  memcpy(copy, name, len);
  symbol->name = copy;
  symbol->size = size;
  symbol->alignment = alignment ? alignment : 1;
  symbol->storage_class = storage_class;
  symbol->location = 0xffffffffu;
  symbol->binding = 0xffffffffu;
  symbol->metadata = metadata;
  // A class outside the lists still yields a symbol, but it is linked nowhere, and
  // lir_module_remove_symbol ignores it for the same reason.
  if (storage_class < LIR_STORAGE_CLASS_COUNT) {
    // Linked last, so that a failure leaves nothing half made on a list.
    lir_module *module = context->module;
    if (module->symbol_tails[storage_class])
      module->symbol_tails[storage_class]->class_next = symbol;
    else
      module->symbols[storage_class] = symbol;
    module->symbol_tails[storage_class] = symbol;
  }
  return symbol;
}

// Adds a class 9 symbol; the buffer id is kept in its metadata, not in a field.
lir_symbol *lir_module_add_uniform(lir_context *context, const char *name, uint64_t size, uint32_t alignment,
                                   uint64_t buffer_id) {
  lir_symbol *symbol = lir_module_add_symbol(context, name, 9, size, alignment);
  if (!symbol || !lir_metadata_set_int(symbol->metadata, "d3d.uniform_buffer_id", buffer_id))
    return nullptr;
  return symbol;
}

lir_symbol *lir_module_add_symbol_with_values(lir_context *context, const char *name, uint32_t storage_class,
                                              uint64_t size, uint32_t alignment, uint32_t count,
                                              const uint32_t *words) {
  // The values are allocated before the symbol is added, so running out of memory here leaves no
  // symbol on a list. The extra word keeps the request above zero bytes when count is 0, in which
  // case words is not read. Widening to size_t keeps count + 1 from wrapping.
  auto *values = static_cast<uint32_t *>(cmpbe_mempool_alloc(context->pool, (size_t(count) + 1) * sizeof(uint32_t)));
  if (!values)
    return nullptr;
  if (count)
    memcpy(values, words, count * sizeof(uint32_t));
  lir_symbol *symbol = lir_module_add_symbol(context, name, storage_class, size, alignment);
  if (symbol)
    symbol->values = values;
  return symbol;
}

void lir_module_remove_symbol(lir_context *context, lir_symbol *symbol) {
  uint32_t c = symbol->storage_class;
  if (c >= LIR_STORAGE_CLASS_COUNT)
    return;
  lir_module *module = context->module;
  lir_symbol *previous = nullptr;
  // Walking the address of each link lets the head and later symbols be unlinked by the same
  // assignment. previous trails one symbol behind to repair the tail. A symbol that is not on the
  // list changes nothing.
  for (lir_symbol **link = &module->symbols[c]; *link; previous = *link, link = &(*link)->class_next)
    if (*link == symbol) {
      *link = symbol->class_next;
      // Removing the sole symbol sets the tail to null, which is what makes the next add store a
      // new head.
      if (module->symbol_tails[c] == symbol)
        module->symbol_tails[c] = previous;
      // Without this, adding the symbol again would bring its old successors along.
      symbol->class_next = nullptr;
      return;
    }
}

// Indexes start at 1, so index 1 uses slot 0 and index 0 is refused. The symbol is created on
// first request and then shared; a null result is not remembered, so the next call tries again.
lir_symbol *lir_module_get_builtin_uniform(lir_context *context, uint32_t index) {
  if (index < 1 || index > LIR_BUILTIN_UNIFORM_COUNT)
    return nullptr;
  lir_symbol **slot = &context->module->builtin_uniforms[index - 1];
  if (!*slot)
    *slot = lir_builtin_uniform_create(context, index);
  return *slot;
}

// Moves a local variable into a module symbol of class 5, named after the function and node id,
// such as main_alloca_7. The uses are redirected last, once both symbol and address exist; the
// alloca node itself is not deleted here.
int lir_alloca_to_global(lir_context *context, lir_node *alloca) {
  lir_function *function = lir_node_function(alloca);
  char name[128];
  snprintf(name, sizeof name, "%s_alloca_%d", function->name, static_cast<int>(alloca->graph.id));
  // The size is split over two payload words, low word first: 0x10 and 1 give 0x100000010. The
  // cast must precede the shift, or the high word would be lost.
  uint64_t size = uint64_t(alloca->payload[1]) << 32 | alloca->payload[0];
  lir_symbol *symbol = lir_module_add_symbol(context, name, 5, size, alloca->payload[2]);
  lir_node *address = symbol ? lir_build_symbol_address(context, alloca->block, alloca->type, symbol) : nullptr;
  if (!address)
    return 0;
  lir_node_replace_uses(alloca, address);
  return 1;
}

// On failure the set stays filled, although members handled earlier already have their uses
// redirected.
int lir_function_locals_to_globals(lir_context *context, lir_function *function) {
  cmpbe_ptrset_iter iter;
  cmpbe_ptrset_iter_init(&iter, function->locals);
  // Promote first, then empty the set: the set is not changed while it is walked.
  while (void *member = cmpbe_ptrset_iter_next(&iter))
    if (!lir_alloca_to_global(context, static_cast<lir_node *>(member)))
      return 0;
  cmpbe_ptrset_clear(function->locals);
  return 1;
}
