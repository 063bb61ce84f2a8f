// Interim rewrite rules until the rule families replace them: no node is rewritten.
#include "lir_simplify.h"

lir_node *lir_rewrite_node(lir_context *, lir_node *node) { return node; }
