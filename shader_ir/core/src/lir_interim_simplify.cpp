// Interim node simplifier until the simplifier layer replaces it: every node is already as simple as it gets.
#include "lir_seams.h"

lir_node *lir_simplify_node(lir_context *, lir_node *node) { return node; }
