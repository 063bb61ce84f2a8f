// Writes the fuzz target's seed corpus: small valid containers of every stage, made by the writer from random
// trees. Usage: cmpbe_chunk_make_corpus <directory>
#include "chunk_test_support.h"

#include <cstdio>
#include <string>

using namespace chunktest;

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  std::mt19937 rng(4242);
  TreeShape shape;
  shape.maxArray = 2;
  shape.maxBytes = 8;
  shape.maxTypeDepth = 3;
  for (int n = 0; n < 24; ++n) {
    Arena arena;
    WriteResult written = writeContainer(randomContainer(rng, arena, shape));
    if (written.status != 0 || written.bytes.size() > 16384)
      continue;
    std::string path = std::string(argv[1]) + "/container-" + std::to_string(n) + ".qvb2";
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(written.bytes.data(), 1, written.bytes.size(), file) != written.bytes.size())
      return 1;
    std::fclose(file);
  }
  return 0;
}
