// Writes the fixture set as the fuzz target's seeds. Usage: clpom_make_corpus <directory>
#include <cstdio>
#include <string>

#include "clpom_fixture.h"

// Returns 2 for a wrong argument count and 1 at the first seed that can't be opened or written in
// full; seeds written before it stay.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    for (const auto &[name, kernel] : clpomtest::fixtureSet()) {
        const std::vector<uint8_t> bytes = clpomtest::write(kernel);
        const std::string path = std::string(argv[1]) + "/kernel-" + name + ".qvb2";
        // fopen doesn't create directories, so the target must already exist; a seed of the same
        // name is overwritten.
        FILE *file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            return 1;
        std::fclose(file);
    }
    return 0;
}
