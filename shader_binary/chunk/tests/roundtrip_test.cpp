// Random valid trees of every shape survive write, read and write again unchanged.
#include "chunk_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace chunktest;

namespace {

// Generates random trees from a fixed seed, so a failure repeats, and pushes each through write,
// read, compare and a second write whose bytes must match the first. Each tree also bumps per-tag
// counters through the shape, and the check after the loop fails for a tag that was never
// generated. The second test builds one deep type by hand to probe both sides of the reader's
// nesting limit.
TEST(ChunkRoundTrip, RandomTreesReadBackEqualAndRewriteIdentically) {
  std::mt19937 rng(20260101);
  uint32_t visits[CMPBE_CHUNK_ID_COUNT] = {};
  TreeShape shape;
  shape.tagVisits = visits;
  for (uint32_t n = 0; n < roundTripIterations(300); ++n) {
    Arena trees;
    cmpbe_chunk_QVB2 *root = randomContainer(rng, trees, shape);
    root->version = 7; // never written: the stream always says 22
    WriteResult written = writeContainer(root);
    ASSERT_EQ(written.status, 0) << "tree " << n << ": " << (written.reports.empty() ? "" : written.reports[0].message);
    ASSERT_EQ(written.bytes.size() % 4, 0u);

    ReadResult read = readContainer(written.bytes, trees);
    ASSERT_EQ(read.status, 0) << "tree " << n << ": " << (read.reports.empty() ? "" : read.reports[0].message);
    EXPECT_EQ(read.position, written.bytes.size());
    EXPECT_EQ(read.root->version, 22u);
    // The reader reported 22 while the source tree still holds 7, so the field is aligned here;
    // otherwise the comparison would stop at this expected difference.
    read.root->version = 7;
    std::string where;
    ASSERT_TRUE(recordsEqual(CMPBE_CHUNK_ID_QVB2, root, read.root, &where)) << "tree " << n << " differs at " << where;

    WriteResult rewritten = writeContainer(read.root);
    ASSERT_EQ(rewritten.status, 0);
    ASSERT_EQ(rewritten.bytes, written.bytes) << "tree " << n;
  }
  for (uint32_t id = 0; id < CMPBE_CHUNK_ID_COUNT; ++id)
    EXPECT_GT(visits[id], 0u) << cmpbe_chunk_tags[id].name << " never generated";
}

// A type nested exactly as deep as the reader allows, alternating arrays, pointers and structures, round-trips;
// one level more is written but refused by the reader.
TEST(ChunkRoundTrip, TypesNestedToTheBound) {
  for (uint32_t depth : {CMPBE_CHUNK_TYPE_MAX_DEPTH, CMPBE_CHUNK_TYPE_MAX_DEPTH + 1}) {
    Arena trees;
    // Zero filling leaves the members that are not set below as null pointers or zero counts.
    auto make = [&](size_t size) { return std::memset(trees.alloc(size), 0, size); };
    auto *scalar = static_cast<cmpbe_chunk_TPGE *>(make(sizeof(cmpbe_chunk_TPGE)));
    scalar->scalar_type = CMPBE_TPGE_SCALAR_TYPE_UINT;
    cmpbe_chunk_TYPE type{};
    type.tpge = scalar;
    // The scalar is level 1 and each pass wraps it once more, so depth 128 takes 127 wrappers:
    // pointer at level 1, structure at 2, array at 3, and so on.
    for (uint32_t level = 1; level < depth; ++level) {
      cmpbe_chunk_TYPE outer{};
      switch (level % 3) {
      case 0:
        outer.tpar = static_cast<cmpbe_chunk_TPAR *>(make(sizeof(cmpbe_chunk_TPAR)));
        outer.tpar->array_size = level;
        // The type built so far is copied by value into the new record, so reassigning the
        // variable afterwards does not disturb the inner levels.
        outer.tpar->element_type = type;
        break;
      case 1:
        outer.tppo = static_cast<cmpbe_chunk_TPPO *>(make(sizeof(cmpbe_chunk_TPPO)));
        outer.tppo->address_space = CMPBE_TPPO_ADDRESS_SPACE_GLOBAL;
        outer.tppo->pointed_type = type;
        break;
      default: {
        auto *tpse = static_cast<cmpbe_chunk_TPSE *>(make(sizeof(cmpbe_chunk_TPSE)));
        tpse->offset = level;
        tpse->type = type;
        outer.tpst = static_cast<cmpbe_chunk_TPST *>(make(sizeof(cmpbe_chunk_TPST)));
        outer.tpst->nof_members = 1;
        outer.tpst->tpse = tpse;
        break;
      }
      }
      type = outer;
    }
    cmpbe_chunk_SYMB symbol{};
    symbol.type = type;
    cmpbe_chunk_CCOM ccom{};
    ccom.cmmn.suni = {1, &symbol};
    cmpbe_chunk_QVB2 root{};
    // Set to the value the reader reports, so the comparison below needs no adjustment.
    root.version = 22;
    root.ccom = &ccom;

    WriteResult written = writeContainer(&root);
    ASSERT_EQ(written.status, 0);
    ReadResult read = readContainer(written.bytes, trees);
    if (depth > CMPBE_CHUNK_TYPE_MAX_DEPTH) {
      EXPECT_EQ(read.status, 3);
      ASSERT_EQ(read.reports.size(), 1u);
      EXPECT_EQ(read.reports[0].message, "Block TYPE nested deeper than 128 levels");
      // The refused read has no tree worth comparing, so the pass ends after checking the status
      // and the single report.
      continue;
    }
    ASSERT_EQ(read.status, 0);
    std::string where;
    EXPECT_TRUE(recordsEqual(CMPBE_CHUNK_ID_QVB2, &root, read.root, &where)) << where;
  }
}

} // namespace
