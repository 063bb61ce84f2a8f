// Random valid trees of every shape survive write, read and write again unchanged.
#include "chunk_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace chunktest;

namespace {

uint32_t iterations() {
  const char *env = std::getenv("VESK_CHUNK_ROUNDTRIP_ITERATIONS");
  return env ? (uint32_t)std::strtoul(env, nullptr, 10) : 300;
}

TEST(ChunkRoundTrip, RandomTreesReadBackEqualAndRewriteIdentically) {
  std::mt19937 rng(20260101);
  uint32_t stages[7] = {};
  for (uint32_t n = 0; n < iterations(); ++n) {
    Arena trees;
    cmpbe_chunk_QVB2 *root = randomContainer(rng, trees);
    root->version = 7; // never written: the stream always says 22
    WriteResult written = writeContainer(root);
    ASSERT_EQ(written.status, 0) << "tree " << n << ": " << (written.reports.empty() ? "" : written.reports[0].message);
    ASSERT_EQ(written.bytes.size() % 4, 0u);

    ReadResult read = readContainer(written.bytes, trees);
    ASSERT_EQ(read.status, 0) << "tree " << n << ": " << (read.reports.empty() ? "" : read.reports[0].message);
    EXPECT_EQ(read.position, written.bytes.size());
    EXPECT_EQ(read.root->version, 22u);
    read.root->version = 7;
    std::string where;
    ASSERT_TRUE(recordsEqual(CMPBE_CHUNK_ID_QVB2, root, read.root, &where)) << "tree " << n << " differs at " << where;

    WriteResult rewritten = writeContainer(read.root);
    ASSERT_EQ(rewritten.status, 0);
    ASSERT_EQ(rewritten.bytes, written.bytes) << "tree " << n;

    const void *stagePointers[] = {root->cble, root->ccom, root->cfra, root->cver,
                                   root->ctsc, root->ctse, root->cgeo};
    for (int s = 0; s < 7; ++s)
      stages[s] += stagePointers[s] != nullptr;
  }
  for (int s = 0; s < 7; ++s)
    EXPECT_GT(stages[s], 0u) << "stage " << s << " never generated";
}

// Deep types near the reader's bound still round-trip.
TEST(ChunkRoundTrip, DeepTypesWithinTheBound) {
  std::mt19937 rng(7);
  TreeShape shape;
  shape.maxArray = 1;
  shape.maxTypeDepth = 24;
  for (int n = 0; n < 20; ++n) {
    Arena trees;
    cmpbe_chunk_QVB2 *root = randomContainer(rng, trees, shape);
    WriteResult written = writeContainer(root);
    ASSERT_EQ(written.status, 0);
    ReadResult read = readContainer(written.bytes, trees);
    ASSERT_EQ(read.status, 0);
    std::string where;
    ASSERT_TRUE(recordsEqual(CMPBE_CHUNK_ID_QVB2, root, read.root, &where)) << where;
  }
}

} // namespace
