// Interim built-in uniform creator until the built-in uniform layer replaces it: no symbol is made, so the
// module's cache stays empty and asks again next time.
#include "lir_seams.h"

lir_symbol *lir_builtin_uniform_create(lir_context *, uint32_t) { return nullptr; }
