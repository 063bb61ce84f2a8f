/*
 * Exercises a store that maps string keys to integers, pointers, strings and byte blobs written as
 * hex text. Reading an absent key gives a default that depends on the key, and writing that
 * default to an absent key succeeds without making an entry. The tests write through the typed
 * setters, read back through the getters and look at the dictionary's size to see what was really
 * stored. The rest covers clones, malformed blobs and a failing pool.
 */
#include "lir_metadata.h"

#include <string.h>

#include <gtest/gtest.h>

#include "lir_test_pool.h"

namespace {

class LirMetadata : public ::testing::Test {
protected:
  lir_test::TestPool pool;
  lir_metadata *md = lir_metadata_new(pool.pool());
};

// Defaults go by the whole key: "gles.location" gives 0xffff, while the longer "gles.locationx"
// and the shorter "gles.loc" fall back to 0. Two keys default to all 64 bits set, and absent
// pointers and strings read as null.
TEST_F(LirMetadata, DefaultsOfAbsentKeys) {
  ASSERT_NE(md, nullptr);
  struct Case {
    const char *key;
    uint64_t value;
  } cases[] = {
      {"gles.location", 0xffff},          {"gles.binding", 0xffff},       {"current_variant_flags", ~0ull},
      {"srt_index", ~0ull},               {"workgroup_size.x", 0},        {"gles.locationx", 0},
      {"gles.loc", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lir_metadata_get_int(md, c.key), c.value) << c.key;
  EXPECT_EQ(lir_metadata_get_ptr(md, "keep_symbol"), nullptr);
  EXPECT_EQ(lir_metadata_get_string(md, "gles.lang_desc"), nullptr);
}

// The setters answer 1 even when they store nothing, so success does not mean that the key is now
// present.
TEST_F(LirMetadata, StoringADefaultUnderAnAbsentKeyStoresNothing) {
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(lir_metadata_set_int(md, "gles.location", 0xffff), 1);
  EXPECT_EQ(lir_metadata_set_int(md, "gles.vert.num_views", 0), 1);
  EXPECT_EQ(lir_metadata_set_int(md, "srt_index", ~0ull), 1);
  EXPECT_EQ(lir_metadata_set_ptr(md, "keep_symbol", nullptr), 1);
  EXPECT_EQ(cmpbe_dict_size(&md->dict), 0u);

  // Not the default in both halves: stored.
  EXPECT_EQ(lir_metadata_set_int(md, "srt_index", 0xffffffffull), 1);
  EXPECT_EQ(lir_metadata_get_int(md, "srt_index"), 0xffffffffull);

  // A present key takes its default like any value.
  EXPECT_EQ(lir_metadata_set_int(md, "gles.location", 5), 1);
  EXPECT_EQ(lir_metadata_get_int(md, "gles.location"), 5u);
  EXPECT_EQ(lir_metadata_set_int(md, "gles.location", 0xffff), 1);
  EXPECT_EQ(lir_metadata_get_int(md, "gles.location"), 0xffffu);
  // The two entries are srt_index and gles.location; the latter stays although it now holds its
  // default.
  EXPECT_EQ(cmpbe_dict_size(&md->dict), 2u);

  int flag;
  EXPECT_EQ(lir_metadata_set_ptr(md, "keep_symbol", &flag), 1);
  EXPECT_EQ(lir_metadata_get_ptr(md, "keep_symbol"), &flag);
  // Storing null under a present key overwrites the value and keeps the entry, so the size stays
  // at 3.
  EXPECT_EQ(lir_metadata_set_ptr(md, "keep_symbol", nullptr), 1);
  EXPECT_EQ(lir_metadata_get_ptr(md, "keep_symbol"), nullptr);
  EXPECT_EQ(cmpbe_dict_size(&md->dict), 3u);
}

TEST_F(LirMetadata, StringsAreCopiedAndIntegerReadsSeeThePointer) {
  ASSERT_NE(md, nullptr);
  char text[] = "essl";
  ASSERT_EQ(lir_metadata_set_string(md, "gles.lang_desc", text), 1);
  // Changing the caller's buffer after the call shows that the store does not refer to it.
  text[0] = 'X';
  EXPECT_STREQ(lir_metadata_get_string(md, "gles.lang_desc"), "essl");
  int flag;
  ASSERT_EQ(lir_metadata_set_ptr(md, "disable_fbb", &flag), 1);
  // An integer read of a pointer entry returns the address bits instead of the key's default.
  EXPECT_EQ(lir_metadata_get_int(md, "disable_fbb"), reinterpret_cast<uintptr_t>(&flag));
  // The key is copied too.
  char key[] = "workgroup_size.y";
  ASSERT_EQ(lir_metadata_set_int(md, key, 64), 1);
  key[0] = 'X';
  EXPECT_EQ(lir_metadata_get_int(md, "workgroup_size.y"), 64u);
}

TEST_F(LirMetadata, HexBlobs) {
  ASSERT_NE(md, nullptr);
  const uint8_t two[] = {0x0a, 0xff};
  ASSERT_EQ(lir_metadata_set_hex(md, "geometry_info.index_counts", two, 2), 1);
  // A blob is kept as an ordinary string: a '$', then two lowercase hex digits per byte, high
  // digit first. Here 0x0a 0xff becomes "$0aff", whose four digits give a size of 2.
  EXPECT_STREQ(lir_metadata_get_string(md, "geometry_info.index_counts"), "$0aff");
  EXPECT_EQ(lir_metadata_hex_size(md, "geometry_info.index_counts"), 2u);

  uint8_t out[8];
  // The filler makes untouched bytes visible: after two decoded bytes out[2] must still be 0x55.
  memset(out, 0x55, sizeof out);
  // Asking for more than is stored decodes only what is stored.
  EXPECT_EQ(lir_metadata_get_hex(md, "geometry_info.index_counts", out, 8), 2u);
  EXPECT_EQ(out[0], 0x0a);
  EXPECT_EQ(out[1], 0xff);
  EXPECT_EQ(out[2], 0x55);
  EXPECT_EQ(lir_metadata_get_hex(md, "geometry_info.index_counts", out, 1), 1u);

  const uint8_t all[] = {0x00, 0x12, 0x9a, 0xf0};
  ASSERT_EQ(lir_metadata_set_hex(md, "blob", all, 4), 1);
  uint8_t back[4] = {};
  EXPECT_EQ(lir_metadata_get_hex(md, "blob", back, 4), 4u);
  EXPECT_EQ(memcmp(back, all, 4), 0);
  // A blob of no bytes may come with a null pointer. It is stored as a lone '$' and thus differs
  // from an absent key, though both have size 0.
  ASSERT_EQ(lir_metadata_set_hex(md, "empty", nullptr, 0), 1);
  EXPECT_STREQ(lir_metadata_get_string(md, "empty"), "$");
  EXPECT_EQ(lir_metadata_hex_size(md, "empty"), 0u);
}

TEST_F(LirMetadata, WhatIsNotABlobHasNoBytes) {
  ASSERT_NE(md, nullptr);
  ASSERT_EQ(lir_metadata_set_string(md, "empty", ""), 1);
  ASSERT_EQ(lir_metadata_set_string(md, "plain", "0aff"), 1);
  ASSERT_EQ(lir_metadata_set_string(md, "odd", "$0af"), 1);
  ASSERT_EQ(lir_metadata_set_string(md, "upper", "$0AFF"), 1);
  ASSERT_EQ(lir_metadata_set_int(md, "int", 36), 1);
  uint8_t out[4] = {};
  // The size follows from the length alone, while decoding also checks the digits. "$0af" has one
  // whole pair, so both give 1. "$0AFF" has size 2 but decodes to 0 because uppercase digits are
  // refused, so callers must go by the decoded count. Without the '$' there is no blob.
  struct Case {
    const char *key;
    size_t size, decoded;
  } cases[] = {
      {"empty", 0, 0}, {"plain", 0, 0}, {"odd", 1, 1}, {"upper", 2, 0}, {"int", 0, 0}, {"absent", 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lir_metadata_hex_size(md, c.key), c.size) << c.key;
    EXPECT_EQ(lir_metadata_get_hex(md, c.key, out, 4), c.decoded) << c.key;
  }
}

TEST_F(LirMetadata, CloneCopiesEntriesAndSharesStrings) {
  ASSERT_NE(md, nullptr);
  ASSERT_EQ(lir_metadata_set_int(md, "gles.location", 3), 1);
  ASSERT_EQ(lir_metadata_set_string(md, "target_variants_flags", "1,2"), 1);
  ASSERT_EQ(lir_metadata_set_ptr(md, "keep_symbol", md), 1);
  lir_metadata *copy = lir_metadata_clone(pool.pool(), md);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(cmpbe_dict_size(&copy->dict), 3u);
  EXPECT_EQ(lir_metadata_get_int(copy, "gles.location"), 3u);
  // This compares addresses, not text: both stores point at the same characters, which must
  // therefore outlive both of them.
  EXPECT_EQ(lir_metadata_get_string(copy, "target_variants_flags"), lir_metadata_get_string(md, "target_variants_flags"));
  EXPECT_EQ(lir_metadata_get_ptr(copy, "keep_symbol"), md);
  // The copy is a store of its own.
  ASSERT_EQ(lir_metadata_set_int(copy, "gles.location", 9), 1);
  EXPECT_EQ(lir_metadata_get_int(md, "gles.location"), 3u);
}

TEST(LirMetadataFailure, EveryOperationFailsCleanlyWhenThePoolFails) {
  for (long k = 0; k < 6; ++k) {
    lir_test::TestPool pool(64);
    pool.failAfter(k);
    lir_metadata *md = lir_metadata_new(pool.pool());
    if (!md)
      continue;
    const uint8_t bytes[40] = {1};
    // The single & makes all three setters run even after one has failed, so the later ones meet a
    // store whose pool has already run out. The && operator would skip them.
    int ok = lir_metadata_set_int(md, "workgroup_size.x", 8) & lir_metadata_set_string(md, "s", "text") &
             lir_metadata_set_hex(md, "h", bytes, sizeof bytes);
    lir_metadata *copy = lir_metadata_clone(pool.pool(), md);
    EXPECT_TRUE(ok || pool.failed()) << k;
    // The clone is tried even when some of the entries could not be stored.
    EXPECT_TRUE(copy || pool.failed()) << k;
  }
}

} // namespace
