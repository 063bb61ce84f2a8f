// Interim canonicaliser until the canonicaliser of composite operations replaces it: every node is taken as already
// canonical.
#include "lir_simplify.h"

lir_node *lir_canonicalize_node(lir_context *, lir_node *node) { return node; }
