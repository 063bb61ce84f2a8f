/* Named node constructors. */
#include "cmpbe_named_node.h"

namespace {

/* The fields every constructor sets; the pool hands out zeroed memory for the rest. */
cmpbe_named_node *cmpbep_named_node_new(cmpbe_mempool *pool, cmpbe_string name, uint32_t kind, uint32_t b) {
  cmpbe_named_node *node = (cmpbe_named_node *)cmpbe_mempool_alloc(pool, sizeof *node);
  if (node == nullptr)
    return nullptr;
  node->word1 = 1;
  // Copies the string descriptor, not the characters it points to, so those must live as long as
  // the node.
  node->name = name;
  node->b = b;
  // Both marks need an explicit -1, because the zeroed pool memory would otherwise leave them at
  // 0.
  node->marks[0] = -1;
  node->marks[1] = -1;
  // Keeps the low four bits only, so a kind of 17 would be stored as 1.
  node->bits_kind = (uint8_t)(kind & 0xfu);
  return node;
}

// Shared body of the two kind 1 constructors; it leaves record zeroed for the caller to fill.
cmpbe_named_node *cmpbep_named_node_new_k1(cmpbe_mempool *pool, cmpbe_string name, uint32_t a, uint32_t e, void *p,
                                           uint32_t d, uint32_t b) {
  cmpbe_named_node *node = cmpbep_named_node_new(pool, name, 1, b);
  if (node == nullptr)
    return nullptr;
  node->a = a;
  node->link = p;
  node->d = d;
  // Keeps the low five bits only: 33 would be stored as 1.
  node->bits_e = (uint8_t)(e & 0x1fu);
  return node;
}

} // namespace

extern "C" {

// Takes the kind from the caller and sets just the common fields; a, c, d, link and record remain
// zero whatever the kind.
cmpbe_named_node *cmpbe_named_node_new(cmpbe_mempool *pool, cmpbe_string name, uint32_t kind, uint32_t b) {
  return cmpbep_named_node_new(pool, name, kind, b);
}

cmpbe_named_node *cmpbe_named_node_new_k1(cmpbe_mempool *pool, cmpbe_string name, uint32_t a, uint32_t e, void *p,
                                          uint32_t d, uint32_t b) {
  return cmpbep_named_node_new_k1(pool, name, a, e, p, d, b);
}

// Builds a plain kind 1 node and then adds the record, so the two variants cannot drift apart in
// their other fields. Returns null if the pool cannot supply the node.
cmpbe_named_node *cmpbe_named_node_new_k1_record(cmpbe_mempool *pool, cmpbe_string name, uint32_t a,
                                                 cmpbe_named_node_record r, uint32_t e, void *p, uint32_t d,
                                                 uint32_t b) {
  cmpbe_named_node *node = cmpbep_named_node_new_k1(pool, name, a, e, p, d, b);
  if (node != nullptr)
    node->record = r;
  return node;
}

// Kind 2 carries a record as well, but unlike kind 1 it leaves link, d and bits_e at zero.
cmpbe_named_node *cmpbe_named_node_new_k2(cmpbe_mempool *pool, cmpbe_string name, uint32_t a,
                                          cmpbe_named_node_record r, uint32_t b) {
  cmpbe_named_node *node = cmpbep_named_node_new(pool, name, 2, b);
  if (node != nullptr) {
    node->a = a;
    node->record = r;
  }
  return node;
}

// Kinds 3 and 4 fill the same fields and can be told apart only by bits_kind.
cmpbe_named_node *cmpbe_named_node_new_k3(cmpbe_mempool *pool, cmpbe_string name, uint32_t a, uint32_t c,
                                          uint32_t b) {
  cmpbe_named_node *node = cmpbep_named_node_new(pool, name, 3, b);
  if (node != nullptr) {
    node->a = a;
    node->c = c;
  }
  return node;
}

cmpbe_named_node *cmpbe_named_node_new_k4(cmpbe_mempool *pool, cmpbe_string name, uint32_t a, uint32_t c,
                                          uint32_t b) {
  cmpbe_named_node *node = cmpbep_named_node_new(pool, name, 4, b);
  if (node != nullptr) {
    node->a = a;
    node->c = c;
  }
  return node;
}

// Kinds 5 and 6 carry nothing beyond the common fields.
cmpbe_named_node *cmpbe_named_node_new_k5(cmpbe_mempool *pool, cmpbe_string name, uint32_t b) {
  return cmpbep_named_node_new(pool, name, 5, b);
}

cmpbe_named_node *cmpbe_named_node_new_k6(cmpbe_mempool *pool, cmpbe_string name, uint32_t b) {
  return cmpbep_named_node_new(pool, name, 6, b);
}

// Kind 7 adds only a to the common fields; c and record stay zero.
cmpbe_named_node *cmpbe_named_node_new_k7(cmpbe_mempool *pool, cmpbe_string name, uint32_t a, uint32_t b) {
  cmpbe_named_node *node = cmpbep_named_node_new(pool, name, 7, b);
  if (node != nullptr)
    node->a = a;
  return node;
}

} // extern "C"
