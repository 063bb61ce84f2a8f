// Writes the text reader's seed corpus: the golden containers as text. Usage: cmpbe_text_make_corpus <directory>
#include "golden_containers.h"
#include "text_test_support.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  chunktest::Arena arena;
  // Each container becomes one file named after its stage, so two containers with the same stage
  // would overwrite each other.
  for (const golden::Container &container : golden::containers(arena)) {
    texttest::TextWrite written = texttest::writeText(container.root);
    // The directory has to exist already, since fopen does not create it; a failed open, write or
    // render ends the program with 1.
    std::string path = std::string(argv[1]) + "/" + container.stage + ".txt";
    FILE *file = std::fopen(path.c_str(), "wb");
    if (written.status != 0 || !file ||
        std::fwrite(written.text.data(), 1, written.text.size(), file) != written.text.size())
      return 1;
    std::fclose(file);
  }
  return 0;
}
