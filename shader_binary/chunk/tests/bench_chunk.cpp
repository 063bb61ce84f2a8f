// Reading and writing containers of 1x and 16x size: both should grow linearly with the container. The copy of
// the same bytes is the peer each figure is compared with.
#include "chunk_test_support.h"
#include "cmpbe_mempool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

using namespace chunktest;

namespace {

// Measures the throughput of writing and reading generated containers against a plain memory copy.
// scaledContainer builds a record tree in an arena, with makeString supplying its counted names.
// The write benchmark serialises that tree repeatedly, while the read and copy benchmarks start
// from bytes that containerBytes has serialised once. Setup stays outside the timed loops, and
// bytes processed are reported for each scale, so linear growth shows as roughly steady
// throughput.
cmpbe_chunk_STRI makeString(Arena &arena, const char *prefix, uint32_t n) {
  char text[48];
  // The length leaves out the terminator, though the copy includes it: "member_3" has length 8 and
  // takes 9 bytes. snprintf returns the untruncated length, so prefix and number must fit in the
  // 48-byte buffer.
  int length = std::snprintf(text, sizeof text, "%s_%u", prefix, n);
  auto *data = static_cast<uint8_t *>(arena.alloc(length + 1));
  std::memcpy(data, text, length + 1);
  return {(uint32_t)length, data};
}

// A compute container whose symbols, parameters and executables all scale with `scale`: 64 symbols with a
// structure type of four members each, 16 kernel parameters and one 4 KiB executable per unit.
cmpbe_chunk_QVB2 *scaledContainer(Arena &arena, uint32_t scale) {
  // Zeroing leaves every optional pointer and union alternative null. The writer demands exactly
  // one set alternative per union, so only those assigned below may be non-null.
  auto *root = static_cast<cmpbe_chunk_QVB2 *>(std::memset(arena.alloc(sizeof(cmpbe_chunk_QVB2)), 0, sizeof(cmpbe_chunk_QVB2)));
  auto *ccom = static_cast<cmpbe_chunk_CCOM *>(std::memset(arena.alloc(sizeof(cmpbe_chunk_CCOM)), 0, sizeof(cmpbe_chunk_CCOM)));
  root->vehw = {CMPBE_VEHW_CORE_TWOX, 0, 0};
  root->ccom = ccom;
  ccom->cmmn.vela.lang = CMPBE_VELA_LANG_OPENCL2;

  // One scalar type is shared by all structure members; the writer still emits a copy wherever it
  // is referenced.
  auto *scalar = static_cast<cmpbe_chunk_TPGE *>(arena.alloc(sizeof(cmpbe_chunk_TPGE)));
  *scalar = {CMPBE_TPGE_SCALAR_TYPE_FLOAT, 4, CMPBE_TPGE_SCALAR_SIZE_32, CMPBE_TPGE_PRECISION_HIGHP, 16,
             (cmpbe_chunk_TPGE_aux_qualifier)0, 0};
  uint32_t symbols = 64 * scale;
  auto *symb = static_cast<cmpbe_chunk_SYMB *>(std::memset(arena.alloc(symbols * sizeof(cmpbe_chunk_SYMB)), 0,
                                                           symbols * sizeof(cmpbe_chunk_SYMB)));
  for (uint32_t s = 0; s < symbols; ++s) {
    // Needs no zeroing, because the whole record is assigned once its members are filled.
    auto *tpst = static_cast<cmpbe_chunk_TPST *>(arena.alloc(sizeof(cmpbe_chunk_TPST)));
    auto *members = static_cast<cmpbe_chunk_TPSE *>(std::memset(arena.alloc(4 * sizeof(cmpbe_chunk_TPSE)), 0,
                                                                4 * sizeof(cmpbe_chunk_TPSE)));
    for (uint32_t m = 0; m < 4; ++m) {
      members[m].name = makeString(arena, "member", m);
      // Members sit at 0, 16, 32 and 48, filling the 64-byte structure; symbol addresses below
      // advance by the same 64.
      members[m].offset = 16 * m;
      members[m].type.tpge = scalar;
    }
    *tpst = {64, 4, makeString(arena, "struct", s), members};
    symb[s].name = makeString(arena, "symbol", s);
    symb[s].address = s * 64;
    symb[s].type.tpst = tpst;
  }
  ccom->cmmn.suni = {symbols, symb};

  uint32_t parameters = 16 * scale;
  auto *kpar = static_cast<cmpbe_chunk_KPAR *>(arena.alloc(parameters * sizeof(cmpbe_chunk_KPAR)));
  for (uint32_t p = 0; p < parameters; ++p)
    kpar[p] = {makeString(arena, "arg", p), makeString(arena, "uniform", p), (cmpbe_chunk_KPAR_flags)(p & 1)};
  ccom->kern.name = makeString(arena, "kernel", 0);
  ccom->kern.nof_kpar = parameters;
  ccom->kern.kpar = kpar;

  // All executables point at this one block, yet each writes its own 4096 bytes, so scale 16
  // yields 64 KiB of code in the container.
  auto *code = static_cast<uint8_t *>(arena.alloc(4096));
  for (uint32_t i = 0; i < 4096; ++i)
    code[i] = (uint8_t)(i * 7);
  auto *ebin = static_cast<cmpbe_chunk_EBIN *>(std::memset(arena.alloc(scale * sizeof(cmpbe_chunk_EBIN)), 0,
                                                           scale * sizeof(cmpbe_chunk_EBIN)));
  for (uint32_t e = 0; e < scale; ++e) {
    // The writer rejects enumeration values above their maximum, so the variant, which runs up to
    // scale - 1, has to stay within it.
    ebin[e].fsha.variant = (cmpbe_chunk_FSHA_variant)e;
    ebin[e].objc = {4096, code};
  }
  ccom->cmmn.nof_ebin = scale;
  ccom->cmmn.ebin = ebin;
  return root;
}

// The arena and its records end with this call; only the serialised bytes are returned.
std::vector<uint8_t> containerBytes(uint32_t scale) {
  Arena arena;
  return writeContainer(scaledContainer(arena, scale)).bytes;
}

void BM_Write(benchmark::State &state) {
  Arena arena;
  cmpbe_chunk_QVB2 *root = scaledContainer(arena, (uint32_t)state.range(0));
  // Filled in by the write in the loop. The same tree is written each time, so the last value
  // stands for every iteration.
  uint32_t bytes = 0;
  for (auto _ : state)
    if (writeToHeap(root, &bytes) != 0)
      state.SkipWithError("write failed");
  state.SetBytesProcessed((int64_t)state.iterations() * bytes);
  state.counters["container_bytes"] = bytes;
}

void BM_Read(benchmark::State &state) {
  std::vector<uint8_t> bytes = containerBytes((uint32_t)state.range(0));
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool_allocator_init(&allocator, std::malloc, std::free);
  for (auto _ : state)
    if (readIntoFreshPool(bytes, allocator) != 0)
      state.SkipWithError("read failed");
  state.SetBytesProcessed((int64_t)state.iterations() * bytes.size());
  state.counters["container_bytes"] = (double)bytes.size();
}

// The peer: copying the same number of bytes.
void BM_Copy(benchmark::State &state) {
  std::vector<uint8_t> bytes = containerBytes((uint32_t)state.range(0));
  std::vector<uint8_t> target(bytes.size());
  for (auto _ : state) {
    std::memcpy(target.data(), bytes.data(), bytes.size());
    // Makes the compiler treat memory as observed, so that the repeated copy is not dropped as a
    // dead store.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * bytes.size());
}

// The argument reaches the benchmark as state.range(0) and is the scale: 16 means 1024 symbols,
// 256 parameters and 16 executables.
BENCHMARK(BM_Write)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_Read)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_Copy)->Arg(1)->Arg(4)->Arg(16);

} // namespace

BENCHMARK_MAIN();
