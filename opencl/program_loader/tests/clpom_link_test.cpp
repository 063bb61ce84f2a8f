// Linking kernel binaries: the argument table, symbols and locations, slot counts, the descriptor, refusals of
// malformed binaries and the bounds on what a binary can make the link do.
#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>

#include "clcc/ClccKernel.h"
#include "clpom_test_support.h"
#include "clpomp_program.h"

using namespace clpomtest;

namespace {

// The initialiser registers the environment during static initialisation, because googletest has
// to know it before the tests run. The framework takes ownership of the object, so nothing here
// deletes it.
const ::testing::Environment *const kContext = ::testing::AddGlobalTestEnvironment(new ContextEnvironment);

// Builds the value from the highest byte down: bytes 12 13 14 15 (hex) give 0x15141312. A read
// past the end throws from at() instead of returning stray memory.
uint32_t le32(const std::vector<uint8_t> &bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | bytes.at(at + i);
    return value;
}

uint64_t le64(const std::vector<uint8_t> &bytes, size_t at)
{
    return uint64_t(le32(bytes, at + 4)) << 32 | le32(bytes, at);
}

// Returns the location's first register after checking that it is the only one. EXPECT is used
// because a function returning a value cannot use ASSERT. A null location, or one without
// registers, yields the static all-ones record, so the caller can go on comparing and report a
// mismatch.
const clpom_register &onlyRegister(const clpom_location *location)
{
    static const clpom_register none{~0u, ~0u, ~0u, ~0u};
    EXPECT_NE(location, nullptr);
    if (!location)
        return none;
    EXPECT_EQ(location->register_count, 1u);
    return location->register_count ? location->registers[0] : none;
}

// uniform is the address within the uniform block and symbol the distance from the start of the
// symbol. The second member of a struct at address 32, lying 16 bytes in, therefore has uniform 48
// and symbol 16.
void expectRegister(const clpom_register &r, uint32_t reg, uint32_t uniform, uint32_t size, uint32_t symbol)
{
    EXPECT_EQ(r.register_offset, reg);
    EXPECT_EQ(r.uniform_offset, uniform);
    EXPECT_EQ(r.size, size);
    EXPECT_EQ(r.symbol_offset, symbol);
}

// A test stand-in for the GPU target's fix-up applier that only records that it was called.
int g_applierCalls = 0;
int countFixups(const char *, uint8_t *, uint32_t, uint64_t, const clcc_reloc_entry *, uint32_t)
{
    ++g_applierCalls;
    return 0;
}

} // namespace

// A kernel with an argument of every kind: the argument table, the uniform locations with their clipped register
// pieces, the slot counts, the code the GPU reads and the limits.
TEST(ClpomLink, KernelWithEveryKindOfArgument)
{
    const Kernel kernel = kernelWithArguments(10);
    Linked link(write(kernel));
    ASSERT_EQ(link.status, 0);
    const clpom_program &p = *link.program;

    // Arguments 0 to 5 and 9 are plain data, pointers and a pipe, which all live in the uniforms
    // and share kind 25. Only the sampler, the read image and the write image at 6, 7 and 8 have
    // kinds of their own.
    const uint32_t kinds[10] = {25, 25, 25, 25, 25, 25, 0, 10, 11, 25};
    ASSERT_EQ(p.argument_count, 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(p.arguments[i].name, ("arg" + std::to_string(i)).c_str());
        EXPECT_EQ(p.arguments[i].kind, kinds[i]);
        EXPECT_EQ(p.arguments[i].flag, i == 8 ? 1u : 0u) << "write images are flagged in the fixture";
        // An argument held in the uniforms refers to its symbol, the others to a slot. Each slot
        // kind counts from 0 and ten arguments contain one of each, so all three slots are 0.
        if (kinds[i] == CLPOM_ARGUMENT_VALUE)
            EXPECT_EQ(p.arguments[i].reference.symbol, link.uniform(p.arguments[i].name));
        else
            EXPECT_EQ(p.arguments[i].reference.slot, 0u);
    }

    // Seven value arguments and the 19 implicit uniforms; the struct has two leaves.
    EXPECT_EQ(p.uniforms.count, 26u);
    // 26 symbols with one leaf each, plus one for the struct's second member, make 27 entries. No
    // leaf is opaque here, so each entry has a record and location_count is the same.
    EXPECT_EQ(p.uniform_table.count, 27u);
    EXPECT_EQ(p.location_count, 27u);
    for (const char *name : kImplicitUniformNames)
        EXPECT_NE(link.location(name), nullptr) << name;

    const clpom_location *vector = link.location("arg1");
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->format, 7u) << "32-bit float, 4 elements";
    EXPECT_EQ(vector->size, 16u);
    EXPECT_EQ(vector->uniform_address, 16u);
    // The fixture puts a value's register piece at the same offset as its uniform address, which
    // is why both are 16 here. The vector is a symbol of its own, so its symbol offset is 0.
    expectRegister(onlyRegister(vector), 16, 16, 16, 0);

    // The struct's one piece covers both members: each takes its part of it.
    const clpom_location *member0 = link.location("arg2", 0), *member1 = link.location("arg2", 1);
    ASSERT_NE(member0, nullptr);
    ASSERT_NE(member1, nullptr);
    EXPECT_EQ(member0->format, 4u);
    EXPECT_EQ(member1->format, 15u);
    EXPECT_EQ(member1->offset, 16u);
    // The struct starts at 32 and its piece covers 32 bytes from register offset 32. The float at
    // offset 0 keeps 4 bytes at 32, and the int4 at offset 16 gets 16 bytes at 32 + 16 = 48.
    expectRegister(onlyRegister(member0), 32, 32, 4, 0);
    expectRegister(onlyRegister(member1), 48, 48, 16, 16);

    const clpom_location *pointer = link.location("arg3");
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->format, CLPOM_FORMAT_NONE);
    EXPECT_EQ(pointer->size, 4u);
    EXPECT_EQ(link.uniform("arg3")->detail.pointer.address_space, 1u);
    EXPECT_EQ(link.uniform("arg5")->detail.pointer.address_space, 2u);
    EXPECT_EQ(link.uniform("arg9")->kind, uint32_t(CLPOM_KIND_PIPE_READ));

    EXPECT_EQ(p.sampler_slot_count, 1u);
    EXPECT_EQ(p.texture_slot_count, 1u);
    EXPECT_EQ(p.image_slot_count, 1u);
    ASSERT_EQ(p.uniform_buffer_count, 2u);
    EXPECT_EQ(p.uniform_buffer_sizes[0], 240u);
    EXPECT_EQ(p.uniform_buffer_sizes[1], 64u);
    EXPECT_STREQ(p.kernel_name, "with_10_arguments");
    EXPECT_EQ(p.workgroup_local_size, 256u);
    // The two byte counts come back as 2 and 3, which fits rounding up to units of 16 bytes: 20
    // needs two units and 40 needs three.
    EXPECT_EQ(p.fsha_offset_units, 2u) << "20 bytes";
    EXPECT_EQ(p.tls_size_units, 3u) << "40 bytes";
    EXPECT_EQ(p.nof_reg, 24u);
    EXPECT_EQ(p.required_workgroup_size_set, 0u);
    EXPECT_EQ(p.thread_limit_hint_set, 0u);
    EXPECT_EQ(link.gpuCode(256), kernel.executables[0].code) << "the code as uploaded";
}

// What the kernel record says of its limits, and the samplers whose values the binary gives: only opaque sampler
// symbols with an address and at least one initial value take part, their values concatenated in binary order.
TEST(ClpomLink, KernelLimitsAndInitialisedSamplers)
{
    Kernel k;
    // The fixture hands out slots 0 to 3 in this order. The second argument of sampler() is the
    // opaque code, so s1 shows that a code other than the default can carry initial values too.
    k.sampler("s0").sampler("s1", 13).sampler("noAddress").sampler("noValues");
    const std::vector<uint32_t> values[] = {{0x12, 0x34}, {0x56}, {0x78}, {}};
    for (size_t i = 0; i < 4; ++i) {
        k.samplers[i].hasInitialValues = true;
        k.samplers[i].initialValues = values[i];
    }
    // The address is cleared only after all four slots were handed out, so "noValues" keeps slot
    // 3. This sampler still has the value 0x78, so the missing address is the sole reason for
    // leaving it out.
    k.samplers[2].address = CLPOM_NO_ADDRESS;
    // Has values and an address but is a struct, so it must be skipped for its type. It also must
    // not raise the sampler slot count: counting address 4 would give 5 slots instead of the 4
    // expected below.
    Symbol notOpaque{"notOpaque", structType(8, {{"a", uintType()}, {"b", uintType()}}, {0, 4}), 4};
    notOpaque.hasInitialValues = true;
    notOpaque.initialValues = {0x9a, 0xbc};
    k.samplers.push_back(notOpaque);
    // The same symbol placed among the uniforms: initial values there must not reach the sampler
    // list.
    Symbol uniform = notOpaque;
    uniform.name = "uniform";
    uniform.address = 0x40;
    k.uniforms.push_back(uniform);
    k.hasWorkgroupSize = true;
    k.workgroupSize[0] = 8;
    k.workgroupSize[1] = 4;
    k.workgroupSize[2] = 2;
    k.threadLimitHint = 64;
    k.workgroupLocalSize = 512;
    k.code(16);

    Linked link(write(k));
    ASSERT_EQ(link.status, 0);
    const clpom_program &p = *link.program;
    EXPECT_EQ(p.required_workgroup_size_set, 1u);
    EXPECT_EQ(p.required_workgroup_size[0], 8u);
    EXPECT_EQ(p.required_workgroup_size[1], 4u);
    EXPECT_EQ(p.required_workgroup_size[2], 2u);
    EXPECT_EQ(p.thread_limit_hint_set, 1u);
    EXPECT_EQ(p.thread_limit_hint, 64u);
    EXPECT_EQ(p.workgroup_local_size, 512u);

    // Of the five sampler symbols only s0 and s1 pass: "noAddress" lacks an address, "noValues"
    // has an empty list and "notOpaque" has the wrong type.
    ASSERT_EQ(p.initialised_sampler_count, 2u);
    const clpom_initialised_sampler &s0 = p.initialised_samplers[0], &s1 = p.initialised_samplers[1];
    EXPECT_EQ(s0.address, 0u);
    ASSERT_EQ(s0.value_count, 2u);
    EXPECT_EQ(s0.values[0], 0x12u);
    EXPECT_EQ(s0.values[1], 0x34u);
    EXPECT_EQ(s1.address, 1u);
    ASSERT_EQ(s1.value_count, 1u);
    EXPECT_EQ(s1.values[0], 0x56u);
    EXPECT_EQ(s1.values, s0.values + 2) << "one run of values";

    // Sampler arguments take their slot; an inactive one has none.
    ASSERT_EQ(p.argument_count, 4u);
    const uint32_t slots[] = {0, 1, CLPOM_NO_ADDRESS, 3};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p.arguments[i].kind, uint32_t(CLPOM_ARGUMENT_SAMPLER)) << i;
        EXPECT_EQ(p.arguments[i].reference.slot, slots[i]) << i;
    }
    // The count is the highest used slot plus one, 3 + 1, so the gap left by the inactive sampler
    // at slot 2 still counts.
    EXPECT_EQ(p.sampler_slot_count, 4u);
}

// The edge cases of loading, one kernel each.
TEST(ClpomLink, EdgeCases)
{
    // One row of the table: kernel builds the input, and check runs only after the link returned
    // 0. An ASSERT that fails inside check leaves just that lambda, so the rows after it still
    // run. mappedName, if set, makes the link run with a symbol map holding that one name.
    struct Case {
        const char *what;
        std::function<Kernel()> kernel;
        std::function<void(const Linked &)> check;
        const char *mappedName = nullptr;
    };
    const Case cases[] = {
        {"a stage without code uploads nothing and still writes the descriptor",
         [] {
             Kernel k;
             k.executables.push_back(Executable{});
             return k;
         },
         [](const Linked &link) {
             EXPECT_EQ(link.program->code_gpu_address, 0u);
             EXPECT_EQ(link.program->code.block, nullptr);
             const std::vector<uint8_t> d = link.gpuDescriptor();
             ASSERT_EQ(d.size(), 64u);
             // The first eight bytes hold the code address, which is 0 because nothing was
             // uploaded.
             EXPECT_EQ(le64(d, 0), 0u);
             EXPECT_EQ(d[19], 0x08) << "the rest of the descriptor is written";
         }},
        {"ABS32 at offset 2 patches bits 16 to 47 of word 0",
         [] {
             Kernel k;
             k.code(16);
             k.executables[0].hasRelocations = true;
             // The offset is in bytes and need not be aligned to 4: the patched field is bytes 2
             // to 5, which lie across two 32-bit words.
             k.executables[0].relocations = {{2, CMPBE_RELO_KIND_ABS32, 0}};
             return k;
         },
         [](const Linked &link) {
             std::vector<uint8_t> expected;
             for (uint8_t i = 0; i < 16; ++i)
                 expected.push_back(uint8_t(0x10 + i));
             // The bytes already in the field, 0x12 to 0x15, act as the addend. They read as
             // 0x15141312 in little-endian order, and the low 32 bits of the code address are
             // added to that, wrapping on overflow.
             const uint32_t field = 0x15141312u + uint32_t(link.program->code_gpu_address);
             for (int i = 0; i < 4; ++i)
                 expected[2 + i] = uint8_t(field >> (8 * i));
             // With a zero address the sum would equal the untouched bytes, and the comparison
             // could not tell whether the patch was made.
             EXPECT_NE(link.program->code_gpu_address, 0u);
             EXPECT_EQ(link.gpuCode(16), expected);
         }},
        {"a struct symbol keeps its initial values and their relocations, a scalar drops them",
         [] {
             Kernel k;
             Symbol s{"s", structType(8, {{"a", uintType()}, {"b", uintType()}}, {0, 4}), 0};
             s.hasInitialValues = true;
             s.initialValues = {7, 9};
             s.relocations = {{4, CMPBE_RELO_KIND_ABS32, 1}};
             // A copy that differs only in name and type, so the type alone decides whether the
             // values survive.
             Symbol scalar = s;
             scalar.name = "x";
             scalar.type = uintType();
             k.uniforms = {s, scalar};
             return k;
         },
         [](const Linked &link) {
             const clpom_initial_values *values = link.uniform("s")->initial_values;
             ASSERT_NE(values, nullptr);
             ASSERT_EQ(values->value_count, 2u);
             EXPECT_EQ(values->values[0], 7u);
             EXPECT_EQ(values->values[1], 9u);
             ASSERT_EQ(values->relocation_count, 1u);
             EXPECT_EQ(values->relocations[0].offset, 4u);
             EXPECT_EQ(values->relocations[0].section_index, 1u);
             EXPECT_EQ(link.uniform("x")->initial_values, nullptr);
         }},
        {"{float, int4} at 0x10020: two locations of uniform block 1",
         [] {
             Kernel k;
             // The address 0x10020 carries both parts: 0x10020 >> 16 is block 1, and the low 16
             // bits are 0x20. The int4 at offset 16 therefore sits at 0x30 of the same block.
             Symbol s{"s", structType(32, {{"f", floatType()}, {"v", intType(4)}}, {0, 16}), 0x10020};
             s.pieces = {{0, 0, 32}};
             k.uniforms = {s};
             return k;
         },
         [](const Linked &link) {
             const clpom_location *f = link.location("s", 0), *v = link.location("s", 1);
             ASSERT_NE(f, nullptr);
             ASSERT_NE(v, nullptr);
             EXPECT_EQ(f->uniform_array_index, 1u);
             EXPECT_EQ(v->uniform_array_index, 1u);
             EXPECT_EQ(f->uniform_address, 0x20u);
             EXPECT_EQ(v->uniform_address, 0x30u);
             EXPECT_EQ(f->format, 4u);
             EXPECT_EQ(v->format, 15u);
             // The table lists leaves in member order, so entry 1 is the int4. The public getters
             // must agree with the record read directly above.
             EXPECT_EQ(clpom_location_get_uniform_array_index(&link.program->uniform_table.entries[1]), 1u);
             EXPECT_EQ(clpom_location_get_uniform_address(&link.program->uniform_table.entries[1]), 0x30u);
         }},
        {"3 x float2 share one sorted run; the elements count down 3, 2, 1",
         [] {
             Kernel k;
             Symbol s{"grid", arrayType(3, floatType(2)), 0x40};
             // The pieces are listed from the last element to the first, so the test passes only
             // if the run gets sorted. Piece i covers bytes 8 * i to 8 * i + 8 and sits at
             // register offset 4 * i.
             s.pieces = {{16, 8, 8}, {8, 4, 8}, {0, 0, 8}};
             k.uniforms = {s};
             return k;
         },
         [](const Linked &link) {
             const clpom_location *first = link.location("grid", 0);
             ASSERT_NE(first, nullptr);
             for (uint32_t i = 0; i < 3; ++i) {
                 const clpom_location *element = link.location("grid", i);
                 ASSERT_NE(element, nullptr);
                 EXPECT_EQ(element->remaining_elements, 3 - i);
                 EXPECT_EQ(element->uniform_address, 0x40 + 8 * i);
                 EXPECT_EQ(element->registers, first->registers + i) << "one run, sorted by uniform offset";
                 expectRegister(onlyRegister(element), 4 * i, 0x40 + 8 * i, 8, 8 * i);
                 EXPECT_EQ(clpom_location_get_number_of_registers(&link.program->uniform_table.entries[i]), 1u);
             }
             // Three registers in all: the elements point into one shared run instead of each
             // holding a copy.
             EXPECT_EQ(link.program->register_count, 3u);
         }},
        {"an array element between elements with pieces gets none",
         [] {
             Kernel k;
             k.uniforms = {Symbol{"a", arrayType(4, floatType()), 0x20, {{12, 9, 4}, {0, 1, 8}}}};
             return k;
         },
         [](const Linked &link) {
             // The piece {0, 1, 8} spans elements 0 and 1. Element 1 starts 4 bytes into it, so
             // its register offset is 1 + 4 = 5 and its uniform address 0x20 + 4 = 0x24.
             expectRegister(onlyRegister(link.location("a", 0)), 1, 0x20, 4, 0);
             expectRegister(onlyRegister(link.location("a", 1)), 5, 0x24, 4, 4);
             // Element 2 covers bytes 8 to 12, between the end of the first piece and the start of
             // the one at 12. An empty result has a null pointer, not one into the run.
             EXPECT_EQ(link.location("a", 2)->register_count, 0u);
             EXPECT_EQ(link.location("a", 2)->registers, nullptr);
             expectRegister(onlyRegister(link.location("a", 3)), 9, 0x2C, 4, 12);
         }},
        {"register pieces that cover part of a leaf are clipped to it",
         [] {
             Kernel k;
             Symbol v{"v", floatType(4), 0x80};
             v.pieces = {{8, 100, 16}}; // runs 8 bytes past the vector
             Symbol s{"s", structType(8, {{"a", floatType()}, {"b", floatType()}}, {0, 4}), 0xA0};
             s.pieces = {{0, 50, 8}}; // starts before b
             k.uniforms = {v, s};
             return k;
         },
         [](const Linked &link) {
             // The vector has 16 bytes and the piece covers 8 to 24, so 8 bytes remain, starting
             // at address 0x80 + 8.
             expectRegister(onlyRegister(link.location("v")), 100, 0x88, 8, 8);
             expectRegister(onlyRegister(link.location("s", 0)), 50, 0xA0, 4, 0);
             // Clipping the front moves the register offset as well: b starts 4 bytes into the
             // piece, so 50 becomes 54.
             expectRegister(onlyRegister(link.location("s", 1)), 54, 0xA4, 4, 4);
         }},
        {"looking up an inactive symbol gives it with index -1",
         [] {
             Kernel k;
             k.value("live", floatType());
             // A symbol built without an address gets 0xFFFFFFFF, which marks it as inactive.
             k.uniforms.push_back(Symbol{"unused", floatType()});
             return k;
         },
         [](const Linked &link) {
             // Starts at a value the lookup must overwrite. Likewise, the -1 expected for "absent"
             // cannot be left over, because the lookup of "live" sets the index to 0 just before.
             int32_t index = 7;
             EXPECT_EQ(clpom_symbol_lookup(&link.program->uniforms, "unused", &index), link.program->uniforms.symbols[1]);
             EXPECT_EQ(index, -1);
             EXPECT_EQ(clpom_symbol_lookup(&link.program->uniforms, "live", &index), link.program->uniforms.symbols[0]);
             EXPECT_EQ(index, 0);
             EXPECT_EQ(clpom_symbol_lookup(&link.program->uniforms, "absent", &index), nullptr);
             EXPECT_EQ(index, -1);
             EXPECT_NE(clpomp_find_symbol(&link.program->uniforms, "unused", &index), nullptr);
             EXPECT_EQ(index, 1) << "the private search counts the active symbols before it";
         }},
        {"a parameter naming an inactive uniform gets kind 25 with that symbol",
         [] {
             Kernel k;
             k.uniforms.push_back(Symbol{"unused", floatType()});
             // The argument takes its name from the parameter, "p", while the uniform is found
             // through the second name, "unused". Being inactive does not stop the search from
             // finding it.
             k.parameters.push_back(Parameter{"p", "unused"});
             return k;
         },
         [](const Linked &link) {
             ASSERT_EQ(link.program->argument_count, 1u);
             EXPECT_EQ(link.program->arguments[0].kind, 25u);
             EXPECT_STREQ(link.program->arguments[0].name, "p");
             EXPECT_EQ(link.program->arguments[0].reference.symbol, link.uniform("unused"));
         }},
        {"a write image of code 65 gets kind 18 and two image slots",
         [] {
             Kernel k;
             // Code 65 is one of the codes that take two places. One symbol therefore fills slots
             // 0 and 1, while the argument refers to the first of them.
             k.writeImage("w", 65);
             return k;
         },
         [](const Linked &link) {
             EXPECT_EQ(link.program->arguments[0].kind, 18u);
             EXPECT_EQ(link.program->arguments[0].reference.slot, 0u);
             EXPECT_EQ(link.program->image_slot_count, 2u);
             EXPECT_EQ(link.program->write_image_table.count, 2u);
         }},
        {"an image code is read without its bit 30",
         [] {
             Kernel k;
             // 0x40000041 without bit 30 is 0x41, that is 65, so the result must match the case
             // above.
             k.writeImage("w", 0x40000000u | 65);
             return k;
         },
         [](const Linked &link) {
             EXPECT_EQ(link.program->write_images.count, 1u);
             EXPECT_EQ(link.program->arguments[0].kind, 18u);
         }},
        {"samplers of code 14 without read images: texture slots = sampler slots",
         [] {
             Kernel k;
             // The sampler of code 14 is in slot 1, so both counts come to 2. The next case drops
             // it and the texture count falls to 0.
             k.sampler("a", 13).sampler("b", 14);
             return k;
         },
         [](const Linked &link) {
             EXPECT_EQ(link.program->sampler_slot_count, 2u);
             EXPECT_EQ(link.program->texture_slot_count, 2u);
             EXPECT_EQ(link.program->arguments[1].reference.slot, 1u);
         }},
        {"samplers of other codes without read images take no texture slots",
         [] {
             Kernel k;
             k.sampler("a", 13);
             return k;
         },
         [](const Linked &link) {
             EXPECT_EQ(link.program->sampler_slot_count, 1u);
             EXPECT_EQ(link.program->texture_slot_count, 0u);
         }},
        {"a map without the program's names leaves the fix-ups untouched",
         [] {
             Kernel k;
             k.value("x", uintType());
             // The link gets a map, but it holds only "other" and not "x". The applier must
             // therefore stay uncalled and the code must reach the GPU unchanged.
             k.uniforms[0].fixups = {{1, 4, 0, 0}};
             k.code(16);
             return k;
         },
         [](const Linked &link) {
             EXPECT_EQ(g_applierCalls, 0);
             std::vector<uint8_t> code;
             for (uint8_t i = 0; i < 16; ++i)
                 code.push_back(uint8_t(0x10 + i));
             EXPECT_EQ(link.gpuCode(16), code);
         },
         "other"},
    };
    // The applier is a global setting, so it is put in place once for all rows and removed after
    // the loop. Its call count is reset for each row so that a check sees only its own link.
    clcc::setFixupApplier(countFixups);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_applierCalls = 0;
        SymbolMap map;
        if (c.mappedName)
            map.add(c.mappedName, 0x1234);
        Linked link(write(c.kernel()), c.mappedName ? map.get() : nullptr);
        ASSERT_EQ(link.status, 0);
        c.check(link);
    }
    clcc::setFixupApplier(nullptr);
}

// The 64 bytes of the descriptor as the GPU reads them.
TEST(ClpomLink, DescriptorBytes)
{
    // The second row goes just past both conditions: 33 registers instead of 32, and a flag word
    // with several low bits set but bit 16 clear. Both bits of 0x28 must then disappear from byte
    // 17.
    struct Case {
        const char *what;
        uint32_t fshaFlags, registers;
        uint8_t shaderFlags;
    } const cases[] = {
        {"FSHA flag bit 16, 32 registers", 0x10000, 32, 0x28},
        {"other FSHA flags, 33 registers", 0x005ff, 33, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Kernel k;
        k.sampler("s0").sampler("s3").readImage("r0").readImage("r1").writeImage("w0", 65).writeImage("w2", 24);
        // Moving the second sampler from slot 1 to slot 3 leaves a gap, so the descriptor has to
        // show the highest slot plus one, 4, and not the two samplers in use.
        k.samplers[1].address = 3;
        // Sizes on, below and above a multiple of 16: 1 becomes 16 and 17 becomes 32.
        k.uniformBufferSizes = {1, 16, 17};
        k.code(32);
        k.executables[0].fsha.flags = cmpbe_chunk_FSHA_flags(c.fshaFlags);
        k.executables[0].fsha.nof_reg = c.registers;
        k.executables[0].fsha.nof_rmu = 5;
        // The top bit is set on purpose: only the low 15 bits, 0x0123, may reach the descriptor.
        k.executables[0].preloadCompute = 0x8123;
        k.executables.push_back(k.executables[0]);
        // The second executable differs only here, so the maximum (9) and the first executable's
        // own value (5) can be told apart.
        k.executables[1].fsha.nof_rmu = 9;
        Linked link(write(k));
        ASSERT_EQ(link.status, 0);
        const uint64_t code = link.program->code_gpu_address;
        ASSERT_NE(code, 0u);
        std::vector<uint8_t> expected(64, 0);
        for (int i = 0; i < 8; ++i)
            expected[i] = uint8_t(code >> (8 * i));
        expected[8] = 4;  // samplers at 0 and 3
        expected[10] = 2; // read images at 0 and 1
        expected[14] = 3; // write images at 0 (two slots) and 2
        expected[16] = 3; // uniform buffers
        expected[17] = c.shaderFlags;
        expected[19] = 0x08;
        // 0x800000 | the largest nof_rmu (9) << 15 | preload 0x8123 & 0x7fff
        expected[48] = 0x23;
        // The word is 0x800000 | 0x48000 | 0x123 = 0x848123, stored with the low byte first. The
        // upper bit of this byte comes from 9 << 15, not from the masked top bit of the preload
        // value.
        expected[49] = 0x81;
        expected[50] = 0x84;
        EXPECT_EQ(link.gpuDescriptor(), expected);
        EXPECT_EQ(link.program->max_nof_rmu, 9u);
        EXPECT_EQ(link.program->nof_rmu, 5u) << "the first executable's own";
        EXPECT_EQ(link.program->uniform_buffer_sizes[0], 16u);
        EXPECT_EQ(link.program->uniform_buffer_sizes[2], 32u);
    }
}

// One symbol of each TYPE kind.
TEST(ClpomLink, SymbolsOfEveryTypeKind)
{
    struct Case {
        const char *what;
        Type type;
        uint32_t kind, size, locations;
        uint8_t isUnsigned;
    };
    std::vector<Case> cases = {
        {"float", floatType(), 1, 4, 1, 0},
        {"int", intType(2), 2, 8, 1, 0},
        {"bool", boolType(), 3, 4, 1, 1},
        {"uint", uintType(4), 4, 16, 1, 1},
        {"a scalar type without a name", scalar(0), 2, 4, 1, 0},
        {"struct", structType(32, {{"f", floatType()}, {"v", intType(4)}}, {0, 16}), 6, 32, 2, 0},
        {"array", arrayType(3, floatType(2)), 7, 24, 3, 0},
        {"pointer", pointerType(3), 8, 4, 1, 0},
        {"read pipe", pipeType(false), 9, 4, 1, 0},
        {"write pipe", pipeType(true), 10, 4, 1, 0},
        {"queue", queueType(), 11, 4, 1, 0},
    };
    // Opaque codes 63 to 68, 71 and 74 take two locations, the others here just one. The expected
    // size is 1 either way, so location counts cannot be derived from sizes.
    for (uint32_t code : {14, 15, 24, 69, 72, 63, 64, 65, 66, 67, 68, 71, 74})
        cases.push_back({"opaque", opaqueType(code), 5, 1, (code >= 63 && code <= 68) || code == 71 || code == 74 ? 2u : 1u, 0});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.type.code));
        Kernel k;
        k.value("u", c.type);
        Linked link(write(k));
        ASSERT_EQ(link.status, 0);
        const clpom_symbol *u = link.uniform("u");
        EXPECT_EQ(u->kind, c.kind);
        EXPECT_EQ(u->size, c.size);
        EXPECT_EQ(u->location_count, c.locations);
        EXPECT_EQ(u->rmu, 1u);
        // Which part of detail has a meaning depends on the kind, so each field is read only under
        // its own kind. Kinds 1 to 4 are the scalar ones.
        if (c.kind <= 4)
            EXPECT_EQ(u->detail.scalar.is_unsigned, c.isUnsigned);
        if (c.kind == 5)
            EXPECT_EQ(u->opaque_code, c.type.code);
        if (c.kind == 8) {
            EXPECT_EQ(u->detail.pointer.address_space, 3u);
            EXPECT_EQ(u->detail.pointer.pointee->kind, 2u) << "bytes";
        }
    }
}

// A symbol flagged as never living in the uniform registers passes that to its members and elements.
TEST(ClpomLink, NoRmuFlagReachesEveryMember)
{
    Kernel k;
    k.value("s", structType(32, {{"a", arrayType(2, floatType())}, {"v", intType(4)}}, {0, 16}));
    // The flag is set on the outer symbol only. The array sits inside a struct, so it has to pass
    // through two levels to reach the element, and "t" without the flag shows that it does not
    // spread to other symbols.
    k.uniforms[0].flags = 0x10;
    k.value("t", floatType());
    Linked link(write(k));
    ASSERT_EQ(link.status, 0);
    const clpom_symbol *s = link.uniform("s");
    EXPECT_EQ(s->rmu, 0u);
    EXPECT_EQ(s->detail.structure.members[0].detail.array.element->rmu, 0u);
    EXPECT_EQ(s->detail.structure.members[1].rmu, 0u);
    // Three leaves: the two array elements and the vector.
    for (uint32_t leaf = 0; leaf < 3; ++leaf)
        EXPECT_EQ(link.location("s", leaf)->rmu, 0u) << leaf;
    EXPECT_EQ(link.location("t")->rmu, 1u);
}

// Every leaf inside an array takes the registers of its own bytes: pointers share the array's run as values do
// (not the run of the leaf before them), and the members of struct elements take runs of their own.
TEST(ClpomLink, LeavesInsideArraysTakeTheirOwnRegisters)
{
    Kernel k;
    // Registers 7, 20, 21 and 30 are distinct, so a leaf that took a neighbour's run would show up
    // at once. The pointers' pieces are also listed in reverse order.
    Symbol scalarFirst{"first", floatType(), 0, {{0, 7, 4}}};
    Symbol pointers{"pointers", arrayType(2, pointerType(1)), 8, {{4, 21, 4}, {0, 20, 4}}};
    Symbol records{"records", arrayType(2, structType(8, {{"a", floatType()}, {"b", uintType()}}, {0, 4})), 16,
                   {{0, 30, 16}}};
    k.uniforms = {scalarFirst, pointers, records};
    Linked link(write(k));
    ASSERT_EQ(link.status, 0);
    expectRegister(onlyRegister(link.location("pointers", 0)), 20, 8, 4, 0);
    expectRegister(onlyRegister(link.location("pointers", 1)), 21, 12, 4, 4);
    // The last of two elements has one remaining, itself included.
    EXPECT_EQ(link.location("pointers", 1)->remaining_elements, 1u);
    for (uint32_t leaf = 0; leaf < 4; ++leaf) {
        SCOPED_TRACE(leaf);
        const clpom_location *member = link.location("records", leaf);
        EXPECT_EQ(member->remaining_elements, 0u) << "a member of an element is no element itself";
        // One 16-byte piece is divided among two records of two members. Leaf 3 is b of the second
        // record: register 30 + 12 = 42, address 16 + 12 = 28.
        expectRegister(onlyRegister(member), 30 + 4 * leaf, 16 + 4 * leaf, 4, 4 * leaf);
    }
}

// Binaries the link refuses with 3, and what it hands back.
TEST(ClpomLink, Refusals)
{
    // A refusal may come before or after the program object exists, and programMade says which.
    // Unsupported types and overflowing sizes leave none, while an unknown image code, an
    // unmatched argument name or a uniform buffer that is too large still hands one back beside
    // status 3.
    struct Case {
        const char *what;
        std::function<Kernel()> kernel;
        bool programMade;
    };
    const Case cases[] = {
        {"no compute stage",
         [] {
             Kernel k;
             k.computeStage = false;
             return k;
         },
         false},
        {"an image whose code is outside the table",
         [] {
             Kernel k;
             k.readImage("img", 30);
             return k;
         },
         true},
        {"an argument name found in no list",
         [] {
             Kernel k;
             k.value("x", floatType());
             k.parameters[0].uniformName = "missing";
             return k;
         },
         true},
        {"an interface block", [] { return Kernel().value("u", blockType()); }, false},
        {"a matrix", [] { return Kernel().value("u", matrixType()); }, false},
        {"an offset-only type", [] { return Kernel().value("u", offsetOnlyType()); }, false},
        {"an unsupported type inside a struct",
         [] { return Kernel().value("u", structType(8, {{"m", matrixType()}}, {0})); }, false},
        {"a uniform buffer that rounds past 32 bits",
         [] {
             // Rounding up to a multiple of 16 gives 0x100000000, which does not fit 32 bits. The
             // largest size that still fits is 0xfffffff0.
             Kernel k;
             k.uniformBufferSizes = {0xfffffff1u};
             return k;
         },
         true},
        {"a sized array beyond 32 bits", [] { return Kernel().value("u", arrayType(0x80000000u, floatType(2))); },
         false},
        {"locations beyond 32 bits", [] { return Kernel().value("u", arrayType(0x80000000u, opaqueType(63))); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Linked link(write(c.kernel()));
        EXPECT_EQ(link.status, 3);
        EXPECT_EQ(link.program != nullptr, c.programMade);
    }
    std::vector<uint8_t> truncated = write(kernelWithArguments(4));
    // Half a container fails in the reader, before any linking, so its own status is passed on and
    // no program is made.
    truncated.resize(truncated.size() / 2);
    Linked link(truncated);
    EXPECT_EQ(link.status, CMPBE_CHUNK_STATUS_MALFORMED) << "the reader's status";
    EXPECT_EQ(link.program, nullptr);
}

// The work a binary can make the link do is bounded; the bounds leave real kernels far inside.
TEST(ClpomLink, BoundedWork)
{
    // Makes pieces that lie end to end: piece i covers size bytes from i * size, at register
    // offset i. Offsets are 16 bits wide, so count * size has to stay below 65536.
    auto pieces = [](uint32_t count, uint16_t size) {
        std::vector<Piece> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(Piece{uint16_t(i * size), uint16_t(i), size});
        return out;
    };
    // Each refused row exceeds a different kind of work. The nested arrays have 1 + 2 + 2 * 2^17 =
    // 2^18 + 3 nodes, and 100000 elements tried against 100 pieces would be ten million
    // comparisons. A 16000-byte piece splits into 4000 registers, costly for a quadratic sort,
    // while 1000 pass. A piece of 2072 bytes covers 259 elements of 8 bytes.
    struct Case {
        const char *what;
        Symbol symbol;
        int status;
    } const cases[] = {
        {"2^32 - 1 empty structs: nothing to allocate, but the walk would not end",
         Symbol{"u", arrayType(0xffffffffu, structType(0, {}, {})), 0}, 3},
        {"nested arrays of 2^18 + 3 nodes", Symbol{"u", arrayType(2, arrayType(1u << 17, floatType())), 0}, 3},
        {"100000 elements against 100 pieces", Symbol{"u", arrayType(100000, floatType()), 0, pieces(100, 4)}, 3},
        {"one piece over 4000 elements: a run of 4000 to sort", Symbol{"u", arrayType(4000, floatType()), 0, pieces(1, 16000)}, 3},
        {"one piece over 1000 elements", Symbol{"u", arrayType(1000, floatType()), 0, pieces(1, 4000)}, 0},
        {"200000 elements after a piece over 259 of them: each takes from where the last stopped",
         Symbol{"u", arrayType(200000, floatType(2)), 0, pieces(1, 2072)}, 0},
        {"300000 elements", Symbol{"u", arrayType(300000, floatType(2)), 0, pieces(1, 2072)}, 3},
        {"an inactive symbol is never walked", Symbol{"u", arrayType(0xffffffffu, structType(0, {}, {}))}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Kernel k;
        // The symbols go in directly, without parameters, so the outcome depends on walking the
        // type alone. In the last row the missing address makes the link accept a type that the
        // first row refuses.
        k.uniforms = {c.symbol};
        Linked link(write(k));
        EXPECT_EQ(link.status, c.status);
    }
}

namespace {

// A chain of `depth` TYPE chunks: arrays of one element around a float.
Type deepType(uint32_t depth)
{
    // The float counts as the first level, so the loop starts at 1: depth 128 means 127 arrays
    // around it. Each array has one element, so the type keeps a single leaf at any depth.
    Type type = floatType();
    for (uint32_t i = 1; i < depth; ++i)
        type = arrayType(1, type);
    return type;
}

// Carries the input to the thread and the results back. bytes is borrowed and must outlive the
// thread; a status of -1 would mean that the link never ran.
struct DeepLink {
    const std::vector<uint8_t> *bytes;
    int status = -1;
    uint32_t locations = 0;
};

// Thread entry that links and copies out what the test needs, since the link ends with this
// function. The checks are left to the calling thread. A refused binary has no program, so its
// location count is reported as 0.
void *linkOnThread(void *argument)
{
    auto *deep = static_cast<DeepLink *>(argument);
    Linked link(*deep->bytes);
    deep->status = link.status;
    deep->locations = link.program ? link.program->location_count : 0;
    return nullptr;
}

} // namespace

// A type as deep as the reader takes loads on a thread with a small stack.
TEST(ClpomLink, DeepestTypeLoadsOnASmallStack)
{
    // 128 levels are the most the reader accepts and 129 the first it refuses, so the pair fixes
    // the limit from both sides.
    for (uint32_t depth : {128u, 129u}) {
        SCOPED_TRACE(depth);
        // Built on the test's own thread, so only the link has to manage with the 256 KiB stack.
        const std::vector<uint8_t> bytes = write(Kernel().value("deep", deepType(depth)));
        DeepLink deep{&bytes};
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_attr_init(&attributes), 0);
        ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, linkOnThread, &deep), 0);
        // The join has to come before deep is read: it guarantees that the thread has finished
        // writing, and deep and bytes stay alive until then.
        ASSERT_EQ(pthread_join(thread, nullptr), 0);
        pthread_attr_destroy(&attributes);
        EXPECT_EQ(deep.status, depth == 128 ? 0 : CMPBE_CHUNK_STATUS_MALFORMED);
        EXPECT_EQ(deep.locations, depth == 128 ? 1u : 0u);
    }
}

namespace {

// Every record of a symbol tree, name and initial value lies inside the pool block.
void expectInPool(const clpom_program &p, const clpom_symbol *symbol, uint64_t poolSize)
{
    // The range is half open: an address exactly at the end of the pool already belongs to
    // something else.
    auto inside = [&](const void *at) {
        const auto *base = static_cast<const uint8_t *>(p.pool);
        const auto *byte = static_cast<const uint8_t *>(at);
        return byte >= base && byte < base + poolSize;
    };
    EXPECT_TRUE(inside(symbol)) << symbol->name;
    // An empty name is exempt, so it may point to a string outside the pool.
    if (symbol->name[0])
        EXPECT_TRUE(inside(symbol->name)) << symbol->name;
    if (symbol->initial_values)
        EXPECT_TRUE(inside(symbol->initial_values)) << symbol->name;
    // Recurses through each kind that has children: all members of a struct, the single element
    // record of an array and the pointee of a pointer. Scalars end the recursion.
    if (symbol->kind == CLPOM_KIND_STRUCT)
        for (uint32_t i = 0; i < symbol->detail.structure.member_count; ++i)
            expectInPool(p, &symbol->detail.structure.members[i], poolSize);
    if (symbol->kind == CLPOM_KIND_ARRAY)
        expectInPool(p, symbol->detail.array.element, poolSize);
    if (symbol->kind == CLPOM_KIND_POINTER)
        expectInPool(p, symbol->detail.pointer.pointee, poolSize);
}

} // namespace

// All symbol and type records of a program come from one host allocation, so the number of host allocations of a
// link does not grow with the number of symbols.
TEST(ClpomLink, OneHostAllocationForEverySymbol)
{
    std::vector<uint64_t> allocations;
    for (uint32_t arguments : {10u, 100u}) {
        SCOPED_TRACE(arguments);
        const std::vector<uint8_t> bytes = write(kernelWithArguments(arguments));
        // The counter never goes down when blocks are freed, so the difference is what this link
        // took, whatever earlier links did. The binary is built beforehand to keep that work out
        // of the count.
        const uint64_t before = heapAllocations();
        Linked link(bytes);
        ASSERT_EQ(link.status, 0);
        allocations.push_back(heapAllocations() - before);
        const clpom_program &p = *link.program;
        const uint64_t poolSize = cmem_hmem_heap_get_size(p.pool);
        for (const clpom_symbol_list *list : {&p.uniforms, &p.samplers, &p.read_images, &p.write_images})
            for (uint32_t i = 0; i < list->count; ++i)
                expectInPool(p, list->symbols[i], poolSize);
    }
    // Ten times the arguments may make the pool larger but must not add a single allocation.
    EXPECT_EQ(allocations[0], allocations[1]);
}

// Selection sort by uniform offset: of equal offsets, the first one found is taken first.
TEST(ClpomLocations, SortTakesTheFirstOfEqualOffsets)
{
    // The first field is the register offset, used here as a label, and the second is the uniform
    // offset to sort by. Offsets 8, 0, 0, 4 must give labels 2, 3, 4, 1, with 2 ahead of 3 because
    // it comes first in the input.
    clpom_register run[] = {{1, 8, 4, 0}, {2, 0, 4, 0}, {3, 0, 4, 0}, {4, 4, 4, 0}};
    clpomp_location_builder builder{};
    builder.run = run;
    builder.run_length = 4;
    clpomp_sort_registers(&builder);
    const uint32_t order[] = {run[0].register_offset, run[1].register_offset, run[2].register_offset,
                              run[3].register_offset};
    EXPECT_EQ(std::vector<uint32_t>(order, order + 4), (std::vector<uint32_t>{2, 3, 4, 1}));
}

// A uniform struct with an opaque member: the member keeps its place in the table but has no record, and the
// getters answer 0 for it; the symbol utilities count and measure the leaves.
TEST(ClpomLocations, OpaqueUniformLeavesHaveNoRecord)
{
    Kernel k;
    // The leaves in order are the opaque member, the float at 4 and three float2 at 8, 16 and 24,
    // which makes five places in the table.
    k.value("s", structType(32, {{"o", opaqueType(15)}, {"a", floatType()}, {"b", arrayType(3, floatType(2))}}, {0, 4, 8}));
    k.uniforms[0].address = 0x100;
    k.uniforms[0].pieces = {{0, 0, 32}};
    Linked link(write(k));
    ASSERT_EQ(link.status, 0);
    const clpom_symbol *s = link.uniform("s");
    EXPECT_EQ(s->location_count, 5u);
    // Four, not five: this count leaves out the opaque member, as location_count of the program
    // does, while the symbol's own location_count includes it.
    EXPECT_EQ(clpomp_symbol_count_total_locations(s), 4u);
    // The maximum is where the last leaf starts, not where it ends: b begins at offset 8 and its
    // third element 16 bytes later, giving 0x118.
    EXPECT_EQ(clpomp_symbol_get_maximum_address(s), 0x100u + 8 + 2 * 8);
    ASSERT_EQ(link.program->uniform_table.count, 5u);
    ASSERT_EQ(link.program->location_count, 4u);
    const clpom_location_entry *opaque = &link.program->uniform_table.entries[0];
    // The entry exists so that the indices of later leaves do not shift, but it points to nothing.
    // The getters called below must cope with that null target.
    EXPECT_EQ(opaque->target, nullptr);
    EXPECT_EQ(clpom_location_get_uniform_array_index(opaque), 0u);
    EXPECT_EQ(clpom_location_get_uniform_address(opaque), 0u);
    EXPECT_EQ(clpom_location_get_number_of_registers(opaque), 0u);
    EXPECT_EQ(clpom_location_get_registers(opaque), nullptr);
    EXPECT_EQ(link.location("s", 1)->uniform_address, 0x104u);
    // Leaf 4 is the third element of b and therefore has one element remaining. Its index still
    // counts the opaque leaf at 0.
    EXPECT_EQ(link.location("s", 4)->uniform_address, 0x118u);
    EXPECT_EQ(link.location("s", 4)->remaining_elements, 1u);
}
