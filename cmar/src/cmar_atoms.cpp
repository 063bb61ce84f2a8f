/*
 * Atom numbers of the GPU executor: a free list that reuses a returned number as late as possible, ages
 * that order the numbers in flight, and the transitive dependency set of each number.
 */
#include <string.h>

#include "cdbg_print.h"
#include "cmarp_atoms.h"

namespace {

constexpr uint32_t kRingMask = CMAR_ATOM_COUNT - 1;
constexpr uint32_t kMaxAge = 0xffffffffu;

void set_bit(cmar_atom_set *set, uint32_t bit)
{
    set->bits[bit >> 6] |= 1ull << (bit & 63);
}

} // namespace

extern "C" {

int cmarp_atom_numbers_alloc(cmar_atom_state *state, uint32_t n, uint8_t *numbers)
{
    if (state->free_count < n)
        return 3;
    if ((uint64_t)state->age_counter + n > kMaxAge) {
        uint32_t smallest = 0;
        for (uint32_t i = 1; i < CMAR_ATOM_COUNT; ++i)
            if (state->ages[i] != 0 && (smallest == 0 || state->ages[i] < smallest))
                smallest = state->ages[i];
        if (smallest == 0) {
            state->age_counter = 1;
        } else {
            if (smallest == 1)
                return 3;
            for (uint32_t i = 1; i < CMAR_ATOM_COUNT; ++i)
                if (state->ages[i] != 0)
                    state->ages[i] -= smallest - 1;
            state->age_counter -= smallest - 1;
            if ((uint64_t)state->age_counter + n > kMaxAge)
                return 3;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t back = (state->free_head + state->free_count - 1) & kRingMask;
        uint8_t number = state->free_list[back];
        --state->free_count;
        state->ages[number] = state->age_counter++;
        numbers[i] = number;
    }
    return 0;
}

int cmarp_atom_number_free(cmar_atom_state *state, uint8_t number)
{
    if (number == 0 || state->ages[number] == 0)
        return 0; /* not in flight: nothing to give back */
    /* Only later atoms can depend on the number (an earlier one was set up before this life of it began, and the
     * number's earlier lives were cleared from every set when they ended), so the bit is cleared everywhere,
     * without a branch per atom. */
    uint64_t keep = ~(1ull << (number & 63));
    uint32_t word = number >> 6;
    for (uint32_t i = 1; i < CMAR_ATOM_COUNT; ++i)
        state->sets[i].bits[word] &= keep;
    state->sets[number] = cmar_atom_set{};
    state->ages[number] = 0;
    state->free_head = (state->free_head - 1) & kRingMask;
    state->free_list[state->free_head] = number;
    ++state->free_count;
    return 1;
}

void cmarp_add_atom_dependencies(cmar_atom_state *state, uint8_t atom, const uint8_t *dependencies, uint32_t count)
{
    cmar_atom_set *set = &state->sets[atom];
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t d = dependencies[i];
        if (d == 0)
            continue;
        set_bit(set, d);
        for (int w = 0; w < 4; ++w)
            set->bits[w] |= state->sets[d].bits[w];
    }
}

int cmarp_atom_set_has(const cmar_atom_set *set, uint8_t atom)
{
    return (set->bits[atom >> 6] >> (atom & 63)) & 1;
}

void cmarp_atom_set_merge(cmar_atom_set *set, const cmar_atom_set *other)
{
    for (int w = 0; w < 4; ++w)
        set->bits[w] |= other->bits[w];
}

void cmarp_handles_init(cmar_handle_table *table)
{
    memset(table, 0, sizeof *table);
    for (uint32_t i = 0; i < CMAR_HANDLE_COUNT; ++i) {
        table->free_list[i] = (uint16_t)(CMAR_HANDLE_COUNT - 1 - i);
        table->generations[i] = 1;
    }
    table->free_count = CMAR_HANDLE_COUNT;
}

uint32_t cmarp_handle_new(cmar_handle_table *table, void *object, uint8_t kind)
{
    if (table->free_count == 0)
        return 0;
    uint16_t index = table->free_list[--table->free_count];
    table->objects[index] = object;
    table->kinds[index] = kind;
    return (uint32_t)table->generations[index] << 16 | index;
}

void *cmarp_handle_lookup(const cmar_handle_table *table, uint32_t handle, uint8_t kind)
{
    uint32_t index = handle & 0xffffu;
    if (index >= CMAR_HANDLE_COUNT || table->generations[index] != handle >> 16 || table->kinds[index] != kind)
        return NULL;
    return table->objects[index];
}

void cmarp_handle_free(cmar_handle_table *table, uint32_t handle)
{
    uint32_t index = handle & 0xffffu;
    if (index >= CMAR_HANDLE_COUNT || table->generations[index] != handle >> 16 || !table->objects[index])
        return;
    table->objects[index] = NULL;
    table->kinds[index] = 0;
    /* Generation 0 is never handed out, so handle 0 names nothing. */
    table->generations[index] = (uint16_t)(table->generations[index] == 0xffff ? 1 : table->generations[index] + 1);
    table->free_list[table->free_count++] = (uint16_t)index;
}

} // extern "C"
