/* Named nodes: a fixed-size record with a name and a 4-bit kind, zero-initialised from a pool. Each constructor
 * stores its arguments in fixed fields and leaves the rest zero, except word1 (1) and the two marks (-1). */
#ifndef CMPBE_NAMED_NODE_H
#define CMPBE_NAMED_NODE_H

#include <stdint.h>

#include "cmpbe_mempool.h"
#include "cmpbe_string.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The 72-byte record that some constructors copy into the node. */
typedef struct cmpbe_named_node_record {
  uint8_t bytes[72];
} cmpbe_named_node_record;

typedef struct cmpbe_named_node {
  uint32_t word0; /* 0 */
  uint32_t word1; /* 1 */
  void *link;     /* argument P of the kind-1 constructors */
  cmpbe_string name; /* not copied */
  uint32_t a;
  cmpbe_named_node_record record;
  uint32_t reserved0[2];
  uint32_t b;
  uint32_t reserved1[2];
  uint32_t c;
  uint32_t reserved2[4];
  int32_t marks[2]; /* -1, -1 */
  uint32_t reserved3[18];
  uint32_t d;
  uint8_t bits_e;    /* bits 0 to 4: argument E */
  uint8_t bits_kind; /* bits 0 to 3: the kind */
  uint8_t reserved4[2];
} cmpbe_named_node;

/* Every constructor returns the new node, or null when the pool fails. */
cmpbe_named_node *cmpbe_named_node_new(cmpbe_mempool *pool, cmpbe_string name, uint32_t kind, uint32_t b);
cmpbe_named_node *cmpbe_named_node_new_k1(cmpbe_mempool *pool, cmpbe_string name, uint32_t a, uint32_t e, void *p,
                                          uint32_t d, uint32_t b);
cmpbe_named_node *cmpbe_named_node_new_k1_record(cmpbe_mempool *pool, cmpbe_string name, uint32_t a,
                                                 cmpbe_named_node_record r, uint32_t e, void *p, uint32_t d,
                                                 uint32_t b);
cmpbe_named_node *cmpbe_named_node_new_k2(cmpbe_mempool *pool, cmpbe_string name, uint32_t a,
                                          cmpbe_named_node_record r, uint32_t b);
cmpbe_named_node *cmpbe_named_node_new_k3(cmpbe_mempool *pool, cmpbe_string name, uint32_t a, uint32_t c, uint32_t b);
cmpbe_named_node *cmpbe_named_node_new_k4(cmpbe_mempool *pool, cmpbe_string name, uint32_t a, uint32_t c, uint32_t b);
cmpbe_named_node *cmpbe_named_node_new_k5(cmpbe_mempool *pool, cmpbe_string name, uint32_t b);
cmpbe_named_node *cmpbe_named_node_new_k6(cmpbe_mempool *pool, cmpbe_string name, uint32_t b);
cmpbe_named_node *cmpbe_named_node_new_k7(cmpbe_mempool *pool, cmpbe_string name, uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_NAMED_NODE_H */
