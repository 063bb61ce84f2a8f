/*
 * Atom numbers, ages and dependency sets of the GPU executor. Callers hold the atom mutex.
 */
#ifndef CMARP_ATOMS_H
#define CMARP_ATOMS_H

#include <stdint.h>

#include "cmar_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes n numbers, each with the next age: 0, or 3 when fewer are free or the ages cannot be renumbered. */
int cmarp_atom_numbers_alloc(cmar_atom_state *state, uint32_t n, uint8_t *numbers);
/* Returns a number in flight to the front of the free list and removes it from every later atom's set;
 * 1 when freed, 0 when the number was not in flight. */
int cmarp_atom_number_free(cmar_atom_state *state, uint8_t number);
/* The atom depends on each given atom and on everything those depend on. */
void cmarp_add_atom_dependencies(cmar_atom_state *state, uint8_t atom, const uint8_t *dependencies, uint32_t count);
int cmarp_atom_set_has(const cmar_atom_set *set, uint8_t atom);
void cmarp_atom_set_merge(cmar_atom_set *set, const cmar_atom_set *other);

/* The handle table: 0 when it is full; lookups give NULL for a handle that names no live object of the kind. */
void cmarp_handles_init(cmar_handle_table *table);
uint32_t cmarp_handle_new(cmar_handle_table *table, void *object, uint8_t kind);
void *cmarp_handle_lookup(const cmar_handle_table *table, uint32_t handle, uint8_t kind);
void cmarp_handle_free(cmar_handle_table *table, uint32_t handle);

#ifdef __cplusplus
}
#endif

#endif
