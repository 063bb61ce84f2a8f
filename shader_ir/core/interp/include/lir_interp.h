/* The LIR interpreter: runs a function on compile-time values with the GPU's own arithmetic.
 *
 * Every node reached in a run owns a value buffer (node->value) from the run's pool, as many bytes as its type:
 * lanes in lane order, each little-endian; integers two's complement, floats raw fp16/fp32/fp64 bits, booleans all
 * ones or zero at the lane width. A phi's buffer is twice as large: its current value, then the value pending along
 * the edge just taken. Operands are read through constant views: scratch node records of the context dressed as
 * constants (LIR_OP_CONSTANT, the operand's type, payload_ptr = the operand's buffer, no copy). */
#ifndef LIR_INTERP_H
#define LIR_INTERP_H

#include <stdint.h>

#include "lir_ir.h"

/* Scratch views of one run: one per operand slot while a node is evaluated, one per returned value afterwards. */
#define LIR_INTERP_SCRATCH_COUNT 16u

typedef int (*lir_interp_client_fn)(lir_node *node, void *client_data);
typedef int (*lir_interp_observer_fn)(lir_node *node, void *observer_data);

/* Runs function from its entry block. Returns 0 when an allocation fails or no visit mark of the function's node
 * graph is free; else 1, with *not_finished 0 when the run reached a return or an exit block and 1 when it stopped
 * before (budget spent, a node nobody evaluates, the observer said stop, a phi without a value along the edge
 * taken, an unknown terminator). The budget counts steps: every node evaluated takes one, and so does every entry
 * into a block that holds no node. At a return, results[i] receives a constant view of returned value i, for the
 * first min(result count, max_results, 16) values. client_eval may evaluate what the dispatcher does not (nonzero:
 * it wrote the node's buffer); observer runs after every node (zero: stop). The run's visit mark is given back on
 * every exit. */
int lir_interp_run(lir_context *context, cmpbe_mempool *pool, lir_function *function, uint32_t max_results,
                   lir_node **results, int budget, int *not_finished, lir_interp_client_fn client_eval,
                   void *client_data, lir_interp_observer_fn observer, void *observer_data);

/* Evaluates one node into its value buffer: 1 when evaluated (or its opcode needs no value), 0 when the node is
 * not evaluated here (the opcode is not evaluable, this lane format is declined, or the node counts more than
 * 16 lanes); a declined node's buffer is left as it was. */
int lir_interp_eval_node(lir_context *context, lir_node *node);

/* Scratch slot i made a constant view of the node's operand i and returned; null when the slot is past 15, the
 * operand is missing or it has no value in the running interpretation (a constant outside a run is viewed in
 * place). */
lir_node *lir_interp_operand_as_const(lir_node *node, uint32_t index);
lir_node *lir_interp_operand0_as_const(lir_node *node);
lir_node *lir_interp_operand1_as_const(lir_node *node);

#endif /* LIR_INTERP_H */
