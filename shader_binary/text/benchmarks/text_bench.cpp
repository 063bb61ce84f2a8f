// Text write, text read, view creation and C export of containers at 1x and 16x size: each should grow linearly
// (the 16x/1x ratios stay at most 20). Text write and read are also set against the binary writer and reader.
#include "QVB2ObjectFile.h"
#include "chunk_test_support.h"
#include "cmpbe_chunk_export_c.h"
#include "cmpbe_chunk_text.h"
#include "cmpbe_mempool.h"
#include "golden_containers.h"
#include "vesk_bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

using namespace chunktest;

namespace {

// Copies are shallow: pointers inside the record are repeated, so every element shares the same
// nested data.
template <class T> T *copies(Arena &arena, const T &record, uint32_t count) {
  auto *array = static_cast<T *>(arena.alloc(count * sizeof(T)));
  for (uint32_t i = 0; i < count; ++i)
    array[i] = record;
  return array;
}

// The golden compute container with 64 symbols, 16 kernel parameters and one executable per unit of scale.
cmpbe_chunk_QVB2 *scaled(Arena &arena, uint32_t scale) {
  const cmpbe_chunk_QVB2 &unit = *golden::containers(arena)[0].root;
  // Root and stage are copied before they are changed, which leaves the golden container itself as
  // it was. Everything not replaced below is still shared with it.
  auto *root = copies(arena, unit, 1);
  auto *stage = copies(arena, *unit.ccom, 1);
  root->ccom = stage;
  // Counts and arrays must change together. At scale 16 this gives 1024 symbols, 256 kernel
  // parameters and 16 executables.
  stage->cmmn.suni = {64 * scale, copies(arena, unit.ccom->cmmn.suni.symb[0], 64 * scale)};
  stage->cmmn.nof_ebin = scale;
  stage->cmmn.ebin = copies(arena, unit.ccom->cmmn.ebin[0], scale);
  stage->kern.nof_kpar = 16 * scale;
  stage->kern.kpar = copies(arena, unit.ccom->kern.kpar[0], 16 * scale);
  return root;
}

// The write callback has no user data argument, so the target string is passed through this
// pointer, which must be set before each write.
thread_local std::string *sink;
void appendText(const char *text, uint32_t size) { sink->append(text, size); }
// Every blob gets the same static buffer, which the tree must not free. A blob over 65536 bytes
// gets NULL, which the reader then reports as missing data.
int zeroBlob(uint8_t **data, void *blob, uint32_t) {
  static uint8_t zeros[1 << 16];
  *data = static_cast<cmpbe_chunk_OBJC *>(blob)->size <= sizeof zeros ? zeros : nullptr;
  return 0;
}

std::string textOf(const cmpbe_chunk_QVB2 *root) {
  std::string text;
  sink = &text;
  cmpbe_chunk_text state{};
  state.write_text = appendText;
  cmpbe_chunk_text_write_QVB2(&state, root, ".qvb2");
  // The path comes from malloc and belongs to the caller's state; free accepts NULL when nothing
  // is left.
  std::free(state.prefix);
  return text;
}

void BM_TextWrite(benchmark::State &state) {
  Arena arena;
  cmpbe_chunk_QVB2 *root = scaled(arena, (uint32_t)state.range(0));
  std::string text;
  for (auto _ : state) {
    // The string lives outside the loop, so later iterations can reuse its capacity instead of
    // growing it again.
    text.clear();
    sink = &text;
    cmpbe_chunk_text s{};
    s.write_text = appendText;
    if (cmpbe_chunk_text_write_QVB2(&s, root, ".qvb2") != 0)
      state.SkipWithError("text write failed");
    std::free(s.prefix);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_bytes"] = (double)text.size();
}

void BM_TextRead(benchmark::State &state) {
  Arena arena;
  // The input text is made before the loop, so writing it is not part of the measured time.
  std::string text = textOf(scaled(arena, (uint32_t)state.range(0)));
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool_allocator_init(&allocator, std::malloc, std::free);
  // Each pass uses a new pool and lexer, so their set-up and release are timed with the read,
  // including the lexer's private copy of the text.
  for (auto _ : state) {
    cmpbe_mempool pool;
    cmpbe_mempool_init(&pool, 0, &allocator);
    cmpbe_chunk_text s{};
    s.alloc = cmpbe_mempool_alloc_cb;
    s.user_data = &pool;
    s.read_blob = zeroBlob;
    s.lexer = cmpbe_chunk_text_lexer_create(text.data(), text.size());
    cmpbe_chunk_QVB2 *root = nullptr;
    if (cmpbe_chunk_text_read_QVB2(&s, &root, ".qvb2") != 0)
      state.SkipWithError("text read failed");
    benchmark::DoNotOptimize(root);
    // No prefix needs freeing here: the reader pops each name it pushed, on failure too, and the
    // last pop frees the path. Strings were copied into the pool, so the tree does not depend on
    // the lexer, but it ends with the pool on the next line.
    cmpbe_chunk_text_lexer_destroy(s.lexer);
    cmpbe_mempool_term(&pool);
  }
}

std::vector<uint8_t> binaryOf(uint32_t scale) {
  Arena arena;
  // The bytes are returned in their own vector, since the tree goes away with the arena.
  return writeContainer(scaled(arena, scale)).bytes;
}

void BM_BinaryWrite(benchmark::State &state) {
  Arena arena;
  cmpbe_chunk_QVB2 *root = scaled(arena, (uint32_t)state.range(0));
  uint32_t size = 0;
  for (auto _ : state)
    if (writeToHeap(root, &size) != 0)
      state.SkipWithError("write failed");
}

void BM_BinaryRead(benchmark::State &state) {
  std::vector<uint8_t> bytes = binaryOf((uint32_t)state.range(0));
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool_allocator_init(&allocator, std::malloc, std::free);
  for (auto _ : state)
    if (readIntoFreshPool(bytes, allocator) != 0)
      state.SkipWithError("read failed");
}

void BM_ViewCreate(benchmark::State &state) {
  std::vector<uint8_t> bytes = binaryOf((uint32_t)state.range(0));
  // The reference does not own the bytes, so the vector above must outlive every view made from
  // it.
  llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char *>(bytes.data()), bytes.size()), "bench");
  llvm::raw_null_ostream out;
  for (auto _ : state) {
    auto view = vesk::createQVB2ObjectFile(buffer, out);
    if (!view) {
      // An llvm::Expected holding an error must have it taken and consumed before destruction, or
      // builds with LLVM's checks abort. The break then keeps the failed view from being
      // dereferenced below.
      llvm::consumeError(view.takeError());
      state.SkipWithError("view failed");
      break;
    }
    benchmark::DoNotOptimize(view->get());
  }
}

void BM_ExportC(benchmark::State &state) {
  std::vector<uint8_t> bytes = binaryOf((uint32_t)state.range(0));
  const cmpbe_export_c_allocator allocator = {std::malloc, std::free};
  cmpbe_export_c_input input = {};
  input.data = bytes.data();
  input.size = (uint32_t)bytes.size();
  size_t length = 0;
  for (auto _ : state) {
    char *text = nullptr;
    if (cmpbe_export_c_source(&allocator, &input, &text) != 0)
      state.SkipWithError("export failed");
    // A NULL text counts as length 0. The strlen is inside the timed loop, and the text is
    // released with the free that matches the malloc given to the exporter.
    length = text ? std::strlen(text) : 0;
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
  state.counters["source_bytes"] = (double)length;
}

// The arguments become part of the benchmark names, as in "BM_TextWrite/16", and the ratio rows in
// main use those names, so both must change together.
BENCHMARK(BM_TextWrite)->Arg(1)->Arg(16);
BENCHMARK(BM_TextRead)->Arg(1)->Arg(16);
BENCHMARK(BM_BinaryWrite)->Arg(1)->Arg(16);
BENCHMARK(BM_BinaryRead)->Arg(1)->Arg(16);
BENCHMARK(BM_ViewCreate)->Arg(1)->Arg(16);
BENCHMARK(BM_ExportC)->Arg(1)->Arg(16);

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  // The first four rows set the large size against the small one; the last two name text and
  // binary benchmarks without a size.
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "QVB2 text form, view and C export: 16x against 1x (bar: at most 20), text against binary",
      {{"text write 16x/1x", "BM_TextWrite/16", "BM_TextWrite/1"},
       {"text read 16x/1x", "BM_TextRead/16", "BM_TextRead/1"},
       {"view creation 16x/1x", "BM_ViewCreate/16", "BM_ViewCreate/1"},
       {"C export 16x/1x", "BM_ExportC/16", "BM_ExportC/1"},
       {"text write vs binary write", "BM_TextWrite", "BM_BinaryWrite"},
       {"text read vs binary read", "BM_TextRead", "BM_BinaryRead"}});
}
