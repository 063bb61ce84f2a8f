// Hand-composed texts of one container per stage equal the writer's output, and read back to the same bytes.
#include "golden_containers.h"
#include "text_test_support.h"

#include <gtest/gtest.h>

using namespace chunktest;
using namespace texttest;

namespace {

// "@N" in a golden text stands for the reference number of the N-th blob the write emitted.
std::string withReferences(std::string text, const std::vector<uint32_t> &references) {
  for (size_t n = references.size(); n-- > 0;) {
    std::string marker = "@" + std::to_string(n) + "\n";
    size_t at = text.find(marker);
    if (at != std::string::npos)
      text.replace(at, marker.size(), std::to_string(references[n]) + "\n");
  }
  return text;
}

TEST(ChunkTextGolden, WriterProducesTheComposedTextAndItReadsBack) {
  Arena arena;
  std::vector<bool> seen(CMPBE_CHUNK_ID_COUNT);
  for (const golden::Container &container : golden::containers(arena)) {
    SCOPED_TRACE(container.stage);
    golden::collectTags(CMPBE_CHUNK_ID_QVB2, container.root, seen);
    BlobStore blobs;
    TextWrite written = writeText(container.root, &blobs);
    ASSERT_EQ(written.status, 0);
    EXPECT_EQ(written.text, withReferences(container.text, written.references));

    TextRead read = readText(written.text, arena, &blobs);
    ASSERT_EQ(read.status, 0) << (read.reports.empty() ? "" : read.reports[0].message);
    WriteResult expected = writeContainer(container.root);
    WriteResult actual = writeContainer(read.root);
    ASSERT_EQ(expected.status, 0);
    EXPECT_EQ(actual.bytes, expected.bytes);
  }
  for (uint32_t id = 0; id < CMPBE_CHUNK_ID_COUNT; ++id)
    EXPECT_TRUE(seen[id]) << cmpbe_chunk_tags[id].name << " is in no golden container";
}

} // namespace
