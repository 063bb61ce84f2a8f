// Helpers of the text-form tests: writing a tree to a string, reading a string back, blobs kept in memory.
#ifndef TEXT_TEST_SUPPORT_H
#define TEXT_TEST_SUPPORT_H

#include "chunk_test_support.h"
#include "cmpbe_chunk_text.h"

#include <map>
#include <string>
#include <vector>

namespace texttest {

// The blobs a write emitted, by reference number; a read takes its blobs from here.
using BlobStore = std::map<uint32_t, std::vector<uint8_t>>;

struct TextWrite {
  int status;
  std::string text;
  std::vector<chunktest::Report> reports;
  std::vector<uint32_t> references; // in emission order
};
TextWrite writeText(const cmpbe_chunk_QVB2 *root, BlobStore *blobs = nullptr, const char *rootName = ".qvb2");

struct TextRead {
  int status;
  cmpbe_chunk_QVB2 *root;
  std::vector<chunktest::Report> reports;
  std::vector<std::pair<uint32_t, uint32_t>> blobRequests; // {reference, size} of every read_blob call
  bool prefixEmpty;
};
// Allocations come from the arena; blobs from the store (a missing reference fails with 3).
TextRead readText(const std::string &text, chunktest::Arena &arena, const BlobStore *blobs = nullptr,
                  const char *rootName = ".qvb2");

// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string &text);

// Makes a random tree readable as text: identifier strings, and named enumerations off their INVALID names.
void makeTextSafe(std::mt19937 &rng, chunktest::Arena &arena, uint32_t id, void *record);

} // namespace texttest

#endif // TEXT_TEST_SUPPORT_H
