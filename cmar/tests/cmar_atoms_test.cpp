// Atom numbers: the order numbers are handed out and reused, age renumbering, and dependency sets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cmarp_atoms.h"

namespace {

// A number state built by hand, so the allocator runs without a context and a test can set ages
// and the counter directly.
struct AtomState {
    cmar_atom_state state;
    AtomState()
    {
        memset(&state, 0, sizeof state);
        // Filled backwards, 255 at the bottom and 1 at the top: numbers are taken from the top, so
        // 1 comes out first. 0 is never put in the list, as it stands for no atom.
        for (uint32_t i = 0; i < CMAR_ATOM_COUNT - 1; ++i)
            state.free_list[i] = (uint8_t)(CMAR_ATOM_COUNT - 1 - i);
        state.free_count = CMAR_ATOM_COUNT - 1;
        state.age_counter = 1;
    }
    // A failed allocation is recorded but does not stop the test; the caller then gets zeros,
    // unless the allocator wrote some numbers.
    std::vector<uint8_t> take(uint32_t n)
    {
        std::vector<uint8_t> numbers(n);
        EXPECT_EQ(cmarp_atom_numbers_alloc(&state, n, numbers.data()), 0);
        return numbers;
    }
};

TEST(AtomNumbers, HandedOutInOrderAndFreedNumbersReusedAsLateAsPossible)
{
    AtomState a;
    EXPECT_EQ(a.take(3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(a.state.ages[1], 1u);
    EXPECT_EQ(a.state.ages[3], 3u);
    EXPECT_EQ(cmarp_atom_number_free(&a.state, 2), 1);
    EXPECT_EQ(cmarp_atom_number_free(&a.state, 2), 0) << "a second free of one number";
    EXPECT_EQ(cmarp_atom_number_free(&a.state, 0), 0);
    EXPECT_EQ(a.take(1), (std::vector<uint8_t>{4}));
    // Everything else first: 252 more numbers, and only then 2.
    std::vector<uint8_t> rest = a.take(251);
    EXPECT_EQ(rest.back(), 255);
    EXPECT_EQ(a.take(1), (std::vector<uint8_t>{2}));
    uint8_t none;
    EXPECT_EQ(cmarp_atom_numbers_alloc(&a.state, 1, &none), 3) << "255 atoms in flight";
}

TEST(AtomNumbers, AgesAreRenumberedBeforeTheCounterOverflows)
{
    struct Case {
        uint32_t counter;
        std::vector<uint32_t> liveAges; // ages of numbers 1, 2, ...
        int result;
        // Value after the first of the two allocations below, hence the + 1 in the check. Second
        // case: subtracting 0xffffffef turns ages 0xfffffff0 and 0xfffffff5 into 1 and 6 and the
        // counter into 0xf, so two allocations leave 0x11. Unused when the result is 3.
        uint32_t counterAfter;
    } cases[] = {
        {0xfffffffeu, {}, 0, 2},                          // nothing in flight: restart at 1
        {0xfffffffeu, {0xfffffff0u, 0xfffffff5u}, 0, 0x10}, // shifted down so the oldest is 1
        {0xfffffffeu, {1, 0xfffffff5u}, 3, 0},            // the oldest is already 1
    };
    for (const Case &c : cases) {
        AtomState a;
        for (size_t i = 0; i < c.liveAges.size(); ++i) {
            a.take(1);
            a.state.ages[i + 1] = c.liveAges[i];
        }
        // Set after the takes, since each of them advances the counter.
        a.state.age_counter = c.counter;
        uint8_t numbers[2];
        ASSERT_EQ(cmarp_atom_numbers_alloc(&a.state, 2, numbers), c.result);
        if (c.result == 0) {
            EXPECT_EQ(a.state.age_counter, c.counterAfter + 1);
            if (!c.liveAges.empty())
                EXPECT_EQ(a.state.ages[1], 1u);
        }
    }
}

TEST(AtomNumbers, DependencySetsAreTransitiveAndForgetFreedAtoms)
{
    AtomState a;
    std::vector<uint8_t> n = a.take(4); // 1 2 3 4
    uint8_t one[] = {1};
    cmarp_add_atom_dependencies(&a.state, 2, one, 1);
    uint8_t two[] = {2};
    cmarp_add_atom_dependencies(&a.state, 3, two, 1);
    // The 0 entry names no atom and must add nothing; 1 and 2 reach the set of 4 only through 3.
    uint8_t both[] = {3, 0};
    cmarp_add_atom_dependencies(&a.state, 4, both, 2);
    for (uint8_t d : {1, 2, 3})
        EXPECT_TRUE(cmarp_atom_set_has(&a.state.sets[4], d)) << int(d);
    EXPECT_FALSE(cmarp_atom_set_has(&a.state.sets[4], 0));
    // Freeing must clear 1 from every set: once the number is handed out again, a leftover bit
    // would name a different atom.
    ASSERT_EQ(cmarp_atom_number_free(&a.state, 1), 1);
    EXPECT_FALSE(cmarp_atom_set_has(&a.state.sets[4], 1));
    EXPECT_FALSE(cmarp_atom_set_has(&a.state.sets[2], 1));
    EXPECT_TRUE(cmarp_atom_set_has(&a.state.sets[4], 2));
}

} // namespace
