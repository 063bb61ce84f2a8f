// Helpers shared by the container tests, the fuzz target and the benchmark: allocators, reading and writing
// through the public entry points, random valid trees built from the field table, and deep comparison.
#ifndef CHUNK_TEST_SUPPORT_H
#define CHUNK_TEST_SUPPORT_H

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cmpbe_chunk.h"
#include "cmpbe_chunk_table.h"
#include "cmpbe_mempool.h"

namespace chunktest {

// Owns every block it hands out; can be told to fail from the n-th request on (counting from 0).
class Arena {
public:
  Arena() = default;
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;
  ~Arena();

  void *alloc(size_t size);
  void release(void *block);
  void failFrom(long request) { failFrom_ = request; }
  long requests() const { return requests_; }
  std::vector<size_t> sizes; // size of every request, in order

  static void *allocCallback(void *arena, size_t size) { return static_cast<Arena *>(arena)->alloc(size); }
  static void freeCallback(void *arena, void *block) { static_cast<Arena *>(arena)->release(block); }

private:
  std::vector<void *> blocks_;
  long requests_ = 0;
  long failFrom_ = -1;
};

struct Report {
  int status;
  std::string message;
};

// The user data of a reader or writer: allocations go to the arena, reports are collected.
struct Messages {
  Arena *arena = nullptr;
  std::vector<Report> reports;
  static void readerCallback(void *reader, int status, const char *message);
  static void writerCallback(void *writer, int status, const char *message);
  static void *allocCallback(void *messages, size_t size);
  static void freeCallback(void *messages, void *block);
};

struct WriteResult {
  int status;
  std::vector<uint8_t> bytes;
  std::vector<Report> reports;
};
// Writes a whole container. failFrom makes the allocator fail from that request on (-1: never).
WriteResult writeContainer(const cmpbe_chunk_QVB2 *root, long failFrom = -1);

struct ReadResult {
  int status;
  cmpbe_chunk_QVB2 *root;
  uint32_t position;
  std::vector<Report> reports;
};
// Reads a whole container with allocations from the given arena.
ReadResult readContainer(const std::vector<uint8_t> &bytes, Arena &arena);

// Random valid records of any tag, driven by the field table. Arrays get up to maxArray elements, TYPE nesting
// stops at maxTypeDepth.
struct TreeShape {
  uint32_t maxArray = 3;
  uint32_t maxTypeDepth = 4;
  uint32_t maxBytes = 24;
  uint32_t *tagVisits = nullptr; // when set: CMPBE_CHUNK_ID_COUNT counters of the records generated per tag
};
cmpbe_chunk_QVB2 *randomContainer(std::mt19937 &rng, Arena &arena, const TreeShape &shape = TreeShape());
void randomRecord(std::mt19937 &rng, Arena &arena, const TreeShape &shape, uint32_t id, void *record,
                  uint32_t typeDepth);

// What the reader and writer benchmarks time: a container read into a fresh pool on allocator that is then
// released, and a container written into a heap buffer that is then released. Status of the read or write;
// *size receives the written size.
int readIntoFreshPool(const std::vector<uint8_t> &bytes, cmpbe_mempool_allocator &allocator);
int writeToHeap(const cmpbe_chunk_QVB2 *root, uint32_t *size);

// How many random trees a round-trip test runs: VESK_CHUNK_ROUNDTRIP_ITERATIONS, or the test's own default.
uint32_t roundTripIterations(uint32_t fallback);

// Deep comparison through the field table; on a difference, *where names the path to it.
bool recordsEqual(uint32_t id, const void *a, const void *b, std::string *where);

// Byte-stream composition for golden streams, independent of the writer. tags collects the tag of every chunk
// composed into the stream, nested ones included.
struct Bytes {
  std::vector<uint8_t> data;
  std::set<std::string> tags;
  Bytes &u8(uint32_t v);
  Bytes &u16(uint32_t v);
  Bytes &u32(uint32_t v);
  Bytes &raw(const std::vector<uint8_t> &v);
  Bytes &raw(const Bytes &b) {
    tags.insert(b.tags.begin(), b.tags.end());
    return raw(b.data);
  }
  Bytes &chunk(const char *tag, const Bytes &payload);
  Bytes &chunk(const char *tag, uint32_t declaredSize, const Bytes &payload);
  Bytes &string(const std::string &s); // a STRI chunk as the writer lays it out
};

} // namespace chunktest

#endif // CHUNK_TEST_SUPPORT_H
