/* Module symbols, the cache of the driver's built-in uniforms, the table of built-in names and the promotion of
 * function-local allocations to module symbols.
 *
 * The module keeps one list per storage class 0..9 in creation order. Class 9 holds the uniforms, class 5 the
 * promoted allocations; a symbol of class 10 is on no list, and a lookup of class 10 searches class 7. */
#ifndef LIR_SYMBOL_H
#define LIR_SYMBOL_H

#include "lir_ir.h"

#define LIR_BUILTIN_NAME_COUNT 81u

/* Index 1..27: a driver built-in uniform; 30..80: a shader built-in variable. */
extern const char *const lir_builtin_names[LIR_BUILTIN_NAME_COUNT];

/* The first symbol of the class whose name is exactly name; null when none or the class is above 10. */
lir_symbol *lir_module_find_symbol(lir_context *context, const char *name, uint32_t storage_class);
/* A new symbol appended to its class's list; an existing "gl_BoundingBox" of the class is returned instead. */
lir_symbol *lir_module_add_symbol(lir_context *context, const char *name, uint32_t storage_class, uint64_t size,
                                  uint32_t alignment);
/* A class-9 symbol with the uniform buffer id under "d3d.uniform_buffer_id". */
lir_symbol *lir_module_add_uniform(lir_context *context, const char *name, uint64_t size, uint32_t alignment,
                                   uint64_t buffer_id);
/* With a copy of count words followed by a terminating 0. */
lir_symbol *lir_module_add_symbol_with_values(lir_context *context, const char *name, uint32_t storage_class,
                                              uint64_t size, uint32_t alignment, uint32_t count,
                                              const uint32_t *words);
void lir_module_remove_symbol(lir_context *context, lir_symbol *symbol);
/* The module's symbol of built-in uniform index (1..27), made on first use; null when it cannot be made. */
lir_symbol *lir_module_get_builtin_uniform(lir_context *context, uint32_t index);
/* Makes the local variable a class-5 symbol "<function>_alloca_<id>" and replaces its uses by the symbol's
 * address; 1, or 0 when memory ran out. */
int lir_alloca_to_global(lir_context *context, lir_node *alloca);
/* Every local variable of the function to a module symbol; 1, or 0 on failure. */
int lir_function_locals_to_globals(lir_context *context, lir_function *function);

#endif /* LIR_SYMBOL_H */
