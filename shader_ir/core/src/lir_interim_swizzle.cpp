// Interim swizzle legality test until the simplifier layer replaces it: no swizzle counts as legal, so nothing
// that must stay legal builds one.
#include "lir_seams.h"

int lir_swizzle_is_legal(lir_swizzle, lir_type, uint32_t) { return 0; }
