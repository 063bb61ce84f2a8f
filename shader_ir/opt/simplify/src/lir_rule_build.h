// What the canonicaliser and the rules share when they build nodes.
#ifndef LIR_RULE_BUILD_H
#define LIR_RULE_BUILD_H

#include "lir_simplify.h"

// The node put through the simplifier; null stays null. Builders simplify only while the context asks for
// simplify on build: a rule that wants its intermediate simplified says so with this.
inline lir_node *lir_simplified(lir_context *context, lir_node *node) {
  return node ? lir_simplify_node(context, node) : nullptr;
}

#endif // LIR_RULE_BUILD_H
