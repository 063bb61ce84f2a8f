/*
 * Covers the splitting of functions into variants by flag. A function's metadata carries the flags
 * it may still be split for, as a text list, and the flags it already has. lir_variant_set_init
 * takes one flag and leaves just the variants in the module's function list; a caller marks the
 * ones it changed; lir_variant_set_apply then puts the other functions back and keeps or drops
 * each clone. The calls have to come in that order, and the tests follow the function list and
 * both metadata entries through it.
 */
#include "lir_variant.h"

#include <gtest/gtest.h>

#include "lir_test_ir.h"

namespace {

using namespace lir_test;

class LirVariant : public ::testing::Test, public IrModule {
protected:
  void SetUp() override { ASSERT_NE(ctx, nullptr); }
  void TearDown() override { EXPECT_EQ(verifyModule(ctx->module), ""); }
  // The store gives a clone something to copy, and gives the emptying of a dropped clone something
  // to remove.
  lir_function *withBody(const char *name) {
    lir_function *f = function(name);
    std::vector<lir_block *> b = buildCfg(f, cfgFixtures()[1]);
    store(b[1], {value(b[1])});
    return f;
  }
  // Names in list order, since where a clone is inserted is part of the result.
  std::vector<std::string> order() {
    std::vector<std::string> out;
    for (lir_list_cell *c = ctx->module->function_list; c; c = c->next)
      out.push_back(static_cast<lir_function *>(c->item)->name);
    return out;
  }
};

TEST_F(LirVariant, ParsingAndWriting) {
  uint64_t e[4];
  struct Case {
    const char *text;
    std::vector<uint64_t> entries;
  } cases[] = {{"$0x40$0x440", {0x40, 0x440}}, {"$12$0x10", {12, 0x10}}, {"$0x40,$0x8", {0x40}},
               {"0x40", {}},                   {"$", {}},                 {"", {}}};
  for (const Case &c : cases) {
    // Parsing stops at the first character that does not fit, keeping the entries before it:
    // "$0x40,$0x8" gives one. Only the first n slots are compared, as the rest may hold values of
    // an earlier case.
    uint32_t n = lir_variant_parse_targets(c.text, e, 4);
    EXPECT_EQ(std::vector<uint64_t>(e, e + n), c.entries) << c.text;
  }
  // The result is the number stored, capped by the room given, not the number present in the text.
  EXPECT_EQ(lir_variant_parse_targets("$1$2$3$4$5", e, 4), 4u);
  lir_function *f = function("f");
  // Only the low 32 bits of an entry are written, so the second word comes out as 0x440.
  const uint64_t words[] = {0x40, 0x1234567800000440ull};
  ASSERT_EQ(lir_function_set_target_variants(f, 2, words), 1);
  EXPECT_STREQ(lir_metadata_get_string(f->metadata, "target_variants_flags"), "$0x40$0x440");
  // A hundred entries go in and 64 come back, although the parser is given room for 100.
  std::vector<uint64_t> many(100, 0xffffffffu);
  ASSERT_EQ(lir_function_set_target_variants(f, 100, many.data()), 1);
  EXPECT_EQ(lir_variant_parse_targets(lir_metadata_get_string(f->metadata, "target_variants_flags"), many.data(), 100),
            64u);
}

TEST_F(LirVariant, WhoWantsAVariant) {
  lir_function *f = function("f");
  ASSERT_EQ(lir_metadata_set_string(f->metadata, "target_variants_flags", "$0x40$0x400"), 1);
  EXPECT_FALSE(lir_function_wants_variant(f, 0x40)); // no current flags: never
  // A stored 0 counts as having current flags, unlike a missing entry. The function then wants a
  // flag that is on its list and not yet among the current ones.
  ASSERT_EQ(lir_metadata_set_int(f->metadata, "current_variant_flags", 0), 1);
  EXPECT_TRUE(lir_function_wants_variant(f, 0x40));
  EXPECT_FALSE(lir_function_wants_variant(f, 0x800));
  ASSERT_EQ(lir_metadata_set_int(f->metadata, "current_variant_flags", 0x40), 1);
  EXPECT_FALSE(lir_function_wants_variant(f, 0x40));
}

TEST_F(LirVariant, SplittingAndKeepingAChangedClone) {
  // This function has no target list, so it gets no variant: it is absent from the list during the
  // split and returns on apply.
  lir_function *other = withBody("other");
  lir_function *f = withBody("main");
  ASSERT_EQ(lir_metadata_set_string(f->metadata, "target_variants_flags", "$0x40$0x400"), 1);
  ASSERT_EQ(lir_metadata_set_int(f->metadata, "current_variant_flags", 0), 1);
  lir_variant_set set;
  ASSERT_EQ(lir_variant_set_init(&set, ctx, 0x40), 1);
  ASSERT_EQ(order(), (std::vector<std::string>{"main_0x40"}));
  lir_function *clone = set.entries->variant;
  // The split moves the matched entry: 0x40 leaves the original's list and becomes the clone's
  // whole list, so the original can still be split for 0x400.
  EXPECT_STREQ(lir_metadata_get_string(f->metadata, "target_variants_flags"), "$0x400");
  EXPECT_STREQ(lir_metadata_get_string(clone->metadata, "target_variants_flags"), "$0x40");
  // The mark is what saves the clone; without it, apply would take the path of the next test.
  lir_variant_set_mark(&set, clone);
  ASSERT_EQ(lir_variant_set_apply(&set), 1);
  EXPECT_EQ(order(), (std::vector<std::string>{"other", "main_0x40", "main"}));
  EXPECT_EQ(lir_metadata_get_int(clone->metadata, "current_variant_flags"), 0x40u);
  (void)other;
}

TEST_F(LirVariant, AnUnchangedCloneIsEmptiedAndTheTargetsRestored) {
  lir_function *f = withBody("f");
  ASSERT_EQ(lir_metadata_set_string(f->metadata, "target_variants_flags", "$0x40$0x400"), 1);
  ASSERT_EQ(lir_metadata_set_int(f->metadata, "current_variant_flags", 0), 1);
  lir_variant_set set;
  ASSERT_EQ(lir_variant_set_init(&set, ctx, 0x40), 1);
  // Fetched before apply because the clone is inspected afterwards, when it is no longer in the
  // function list.
  lir_function *clone = set.entries->variant;
  ASSERT_EQ(lir_variant_set_apply(&set), 1);
  EXPECT_EQ(order(), (std::vector<std::string>{"f"}));
  EXPECT_STREQ(lir_metadata_get_string(f->metadata, "target_variants_flags"), "$0x40$0x400");
  // The blocks stay in the graph but hold no nodes. The cast relies on the graph node being at the
  // start of lir_block.
  for (lir_graph_node *b = clone->cfg->blocks->node_list; b; b = b->next)
    EXPECT_EQ(reinterpret_cast<lir_block *>(b)->first, nullptr);
}

TEST_F(LirVariant, AMatchingOnlyEntryMakesNoCloneButTakesTheFlag) {
  lir_function *f = withBody("f");
  ASSERT_EQ(lir_metadata_set_string(f->metadata, "target_variants_flags", "$0x40"), 1);
  ASSERT_EQ(lir_metadata_set_int(f->metadata, "current_variant_flags", 0), 1);
  lir_variant_set set;
  ASSERT_EQ(lir_variant_set_init(&set, ctx, 0x40), 1);
  // With 0x40 as the only target, nothing would remain for an original, so the function serves as
  // its own variant and keeps its name.
  EXPECT_EQ(set.entries->variant, f);
  lir_variant_set_mark_all(&set);
  ASSERT_EQ(lir_variant_set_apply(&set), 1);
  EXPECT_EQ(order(), (std::vector<std::string>{"f"}));
  EXPECT_EQ(lir_metadata_get_int(f->metadata, "current_variant_flags"), 0x40u);
}

} // namespace
