// Random trees go binary -> text -> binary unchanged, and text -> tree -> text gives the same text.
#include "text_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace chunktest;
using namespace texttest;

namespace {

TEST(ChunkTextRoundTrip, RandomTreesThroughTextAreByteIdentical) {
  std::mt19937 rng(20261217);
  uint32_t visits[CMPBE_CHUNK_ID_COUNT] = {};
  TreeShape shape;
  shape.tagVisits = visits;
  for (uint32_t n = 0; n < roundTripIterations(200); ++n) {
    Arena arena;
    cmpbe_chunk_QVB2 *tree = randomContainer(rng, arena, shape);
    // Has to come before the first write: the bytes in binary are the reference for the rest of
    // the round, so a string or enumeration changed later would break the comparison.
    makeTextSafe(rng, arena, CMPBE_CHUNK_ID_QVB2, tree);
    WriteResult binary = writeContainer(tree);
    ASSERT_EQ(binary.status, 0) << "tree " << n;
    ReadResult fromBinary = readContainer(binary.bytes, arena);
    ASSERT_EQ(fromBinary.status, 0) << "tree " << n;

    BlobStore blobs;
    TextWrite text = writeText(fromBinary.root, &blobs);
    ASSERT_EQ(text.status, 0) << "tree " << n << ": " << (text.reports.empty() ? "" : text.reports[0].message);
    TextRead fromText = readText(text.text, arena, &blobs);
    ASSERT_EQ(fromText.status, 0) << "tree " << n << ": " << (fromText.reports.empty() ? "" : fromText.reports[0].message)
                                  << "\n" << text.text;
    // readText samples the prefix after the read, so this catches a read that reports success but
    // leaves one set.
    EXPECT_TRUE(fromText.prefixEmpty);

    WriteResult again = writeContainer(fromText.root);
    ASSERT_EQ(again.status, 0) << "tree " << n;
    ASSERT_EQ(again.bytes, binary.bytes) << "tree " << n;

    // Blobs get new reference numbers on every write; apart from them the texts are the same, line by line.
    TextWrite rewritten = writeText(fromText.root);
    ASSERT_EQ(rewritten.status, 0);
    ASSERT_EQ(rewritten.references.size(), text.references.size());
    std::vector<std::string> first = lines(text.text), second = lines(rewritten.text);
    ASSERT_EQ(first.size(), second.size()) << "tree " << n;
    size_t blob = 0;
    for (size_t l = 0; l < first.size(); ++l) {
      if (first[l] == second[l])
        continue;
      // A differing line is accepted only as the line of the next blob in emission order; once the
      // references are used up, a further difference fails here.
      ASSERT_LT(blob, text.references.size()) << "tree " << n << " line " << l << ": " << second[l];
      std::string from = " " + std::to_string(text.references[blob]);
      std::string to = " " + std::to_string(rewritten.references[blob]);
      ++blob;
      // Swaps the number at the end of the line: with references 7 and 12, two characters (" 7")
      // are cut and " 12" is appended, and the rest of the line has to match.
      ASSERT_EQ(first[l].substr(0, first[l].size() - from.size()) + to, second[l]) << "tree " << n;
    }
  }
  // Checked over the whole run, not per tree, so too few iterations can fail it.
  for (uint32_t id = 0; id < CMPBE_CHUNK_ID_COUNT; ++id)
    EXPECT_GT(visits[id], 0u) << cmpbe_chunk_tags[id].name << " never generated";
}

} // namespace
