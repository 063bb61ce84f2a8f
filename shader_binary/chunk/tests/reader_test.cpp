// The reader against malformed streams (exact statuses and messages), its allocation failures and the shapes of
// valid streams it must accept.
#include "chunk_test_support.h"
#include "cmpbe_mempool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <pthread.h>
#include <unistd.h>

using namespace chunktest;

namespace {

// Leaves the terminating NUL out, so text("KWGS") is exactly the 4 bytes of a tag and can stand
// where a chunk header begins.
std::vector<uint8_t> text(const char *s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

// An SSYM whose payload is just a count of zero: 8 bytes of header and 4 of payload.
Bytes emptySymbols() { return Bytes().chunk("SSYM", Bytes().u32(0)); }

// The CMMN payload with nothing in it: VELA, six empty symbol tables, an empty UBUF and a closing
// zero. The order is fixed by the format. AllocationFailures relies on this part costing no
// allocation; an element added here would shift its expected count of 5.
Bytes commonPart() {
  Bytes cmmn;
  cmmn.chunk("VELA", Bytes().u32(3));
  for (int i = 0; i < 6; ++i)
    cmmn.raw(emptySymbols());
  return cmmn.chunk("UBUF", Bytes().u32(0)).u32(0);
}

// The tail follows the fixed fields, where optional members such as KWGS stand. With an empty tail
// the payload is 24 bytes: 12 for the string chunk (8 of header, "k" padded to 4) and 12 for the
// numbers.
Bytes kernel(const Bytes &tail = Bytes()) {
  return Bytes().chunk("KERN", Bytes().string("k").u32(0).u32(64).u16(0).u16(0).raw(tail));
}

// CMMN has to come before KERN. Passing a damaged kernel leaves everything around it well formed,
// so the failure under test is the first one the reader meets.
Bytes computeStage(const Bytes &kern = kernel()) {
  return Bytes().chunk("CCOM", Bytes().chunk("CMMN", commonPart()).raw(kern));
}

// The default core 12 is the one RootMembersAndTrailingBytes expects back as CMPBE_VEHW_CORE_TWOX;
// 17 is used as a value above the allowed maximum. The whole chunk takes 20 bytes.
Bytes vehw(uint32_t core = 12) { return Bytes().chunk("VEHW", Bytes().u32(core).u32(0).u32(1)); }

// Puts the version first in the root payload. The root's size is computed from what is passed in,
// so cases that need a lying size build the QVB2 chunk themselves.
Bytes container(const Bytes &afterVersion, uint32_t version = 22) {
  return Bytes().chunk("QVB2", Bytes().u32(version).raw(afterVersion));
}

// The smallest container the reader accepts here. The tail lands after the stage but inside the
// root, which is the place of SSRC, D3DS, the variants string and unknown chunks.
Bytes computeContainer(const Bytes &tail = Bytes()) { return container(vehw().raw(computeStage()).raw(tail)); }

// Reads one chunk with the reading operation of its family.
enum class Family { Root, STRI, RLOC, RELO, TPGE, TPSE, TYPE, MTES, UBUF, SSYM, EBIN, CMMN };

// What is left of a read once its record is gone: the status, the reports in the order they came,
// and where the reader stopped in the stream.
struct Outcome {
  int status;
  std::vector<Report> reports;
  uint32_t position;
};

// Runs one read on a fresh reader. The record filled lives in this function and is dropped on
// return, so callers judge by the outcome and by the sizes the arena noted; tests that look at
// fields drive the reader themselves.
Outcome readAs(Family family, const std::vector<uint8_t> &bytes, Arena &arena) {
  Messages messages;
  messages.arena = &arena;
  cmpbe_chunk_reader reader;
  cmpbe_chunk_reader_init(&reader, Messages::allocCallback, Messages::freeCallback, Messages::readerCallback,
                          bytes.data(), (uint32_t)bytes.size());
  // Must follow the init call and precede the read: the callbacks find their Messages, and through
  // it the arena, by this pointer.
  reader.user_data = &messages;
  // One call reads one family, so the records can share storage. The root is not among them
  // because its reader allocates the record and hands back a pointer.
  union {
    cmpbe_chunk_STRI stri;
    cmpbe_chunk_RLOC rloc;
    cmpbe_chunk_RELO relo;
    cmpbe_chunk_TPGE tpge;
    cmpbe_chunk_TPSE tpse;
    cmpbe_chunk_TYPE type;
    cmpbe_chunk_MTES mtes;
    cmpbe_chunk_UBUF ubuf;
    cmpbe_chunk_SSYM ssym;
    cmpbe_chunk_EBIN ebin;
    cmpbe_chunk_CMMN cmmn;
  } record;
  cmpbe_chunk_QVB2 *root = nullptr;
  int status = 0;
  switch (family) {
  case Family::Root: status = cmpbe_chunk_read_QVB2(&reader, &root); break;
  case Family::STRI: status = cmpbe_chunk_read_STRI(&reader, &record.stri); break;
  case Family::RLOC: status = cmpbe_chunk_read_RLOC(&reader, &record.rloc); break;
  case Family::RELO: status = cmpbe_chunk_read_RELO(&reader, &record.relo); break;
  case Family::TPGE: status = cmpbe_chunk_read_TPGE(&reader, &record.tpge); break;
  case Family::TPSE: status = cmpbe_chunk_read_TPSE(&reader, &record.tpse); break;
  case Family::TYPE: status = cmpbe_chunk_read_TYPE(&reader, &record.type); break;
  case Family::MTES: status = cmpbe_chunk_read_MTES(&reader, &record.mtes); break;
  case Family::UBUF: status = cmpbe_chunk_read_UBUF(&reader, &record.ubuf); break;
  case Family::SSYM: status = cmpbe_chunk_read_SSYM(&reader, &record.ssym); break;
  case Family::EBIN: status = cmpbe_chunk_read_EBIN(&reader, &record.ebin); break;
  case Family::CMMN: status = cmpbe_chunk_read_CMMN(&reader, &record.cmmn); break;
  }
  return {status, messages.reports, reader.position};
}

// An 8-byte payload, 16 bytes with the header. Kind 3 is CMPBE_RELO_KIND_ABS32 and serves as the
// valid default in other cases; 13 is the highest kind accepted.
Bytes relo(uint32_t kind, uint32_t reserved = 0) {
  return Bytes().chunk("RELO", Bytes().u32(0x10).u16(kind).u8(1).u8(reserved));
}
// The scalar type is the one field that varies. The 16 is the stride, which the deep nesting test
// looks for at the innermost level. The chunk is 20 bytes long, 28 once wrapped in a TYPE.
Bytes tpge(uint32_t scalarType) {
  return Bytes().chunk("TPGE", Bytes().u8(scalarType).u8(4).u8(2).u8(1).u32(16).u8(0).u8(0).u16(0));
}
Bytes typeOf(const Bytes &member) { return Bytes().chunk("TYPE", member); }
Bytes mtes(uint32_t pointMode) {
  return Bytes().chunk("MTES", Bytes().u32(3).u8(1).u8(1).u8(1).u8(pointMode).u32(64).u8(0).u8(3).u16(0));
}
// Both arguments are written as single bytes, so 78 and 128 reach the reader unchanged and fail
// its range checks, not the width of the field. The type is a TPAC, the shortest type member used
// here.
Bytes symbol(uint32_t flags, uint32_t semantics) {
  return Bytes().chunk("SYMB", Bytes()
                                   .string("s")
                                   .u8(flags)
                                   .u8(semantics)
                                   .u16(0)
                                   .u32(0)
                                   .u16(0)
                                   .u16(0)
                                   .raw(typeOf(Bytes().chunk("TPAC", Bytes().u32(0))))
                                   .u32(0)
                                   .u32(0)
                                   .u32(0));
}
// Unlike the symbol's byte, semantics here is a full 32-bit field, which is why 0xFFFFFFFF can be
// passed.
Bytes member(uint32_t semantics) {
  return Bytes().chunk("TPSE", Bytes().string("m").u32(4).u8(1).u8(0).u16(2).u32(semantics).raw(typeOf(tpge(1))));
}

// The smallest executable: the given bytes stand between FSHA and the 4 bytes of code, whose declared size may lie.
Bytes executable(const Bytes &optional, const char *codeTag = "OBJC", uint32_t codeSize = 4) {
  // The optional bytes come before the code chunk, so any the reader does not take as an optional
  // member are met where OBJC is required, and the error names OBJC. Only the code chunk's
  // declared size can lie; the EBIN size stays true to its contents.
  return Bytes().chunk("EBIN", Bytes()
                                   .u32(0)
                                   .u32(0)
                                   .u32(0)
                                   .u32(0)
                                   .u32(0)
                                   .chunk("FSHA", Bytes().u32(0).u32(0).u32(0).u32(0).u32(0).u32(0))
                                   .raw(optional)
                                   .chunk(codeTag, codeSize, Bytes().u32(0x12345678)));
}
// Three fields here hold one value byte followed by three padding bytes. padRt and padType set the
// first padding byte, while a padSize of 0x100 sets a single byte within the last two, so
// different padding positions are covered.
Bytes fragmentDescriptor(uint32_t padRt, uint32_t padSize, uint32_t padType) {
  return Bytes().chunk("SPDf", Bytes().u8(0).u8(0).u16(0).u32(1).u8(1).u8(padRt).u16(0).u8(2).u8(0).u16(padSize)
                                   .u8(3).u8(padType).u16(0).u32(7));
}
// An SVTX with zeroed fixed fields around the given blocks. It goes into an executable as an
// optional member, which is how descriptor errors are reached through the EBIN reader.
Bytes architecture(const Bytes &blocks) {
  return Bytes().chunk("SVTX", Bytes().u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0).raw(blocks));
}

// Depth counts TYPE chunks, the innermost included, hence depth - 1 wraps: a depth of 128 gives
// 127 TPAR chunks around one TPGE. Off by one here would move both tests of the bound.
Bytes nestedArrays(int depth) {
  Bytes type = typeOf(tpge(1));
  for (int i = 0; i < depth - 1; ++i)
    type = typeOf(Bytes().chunk("TPAR", Bytes().u32(2).raw(type)));
  return type;
}

// A type of structures nested `depth` TYPE levels deep: each level costs three chunks (TYPE, TPST, TPSE).
Bytes nestedStructures(int depth) {
  // As with arrays, the innermost TYPE is level one, so the loop adds depth - 1 structures of one
  // member each.
  Bytes type = typeOf(tpge(1));
  for (int i = 0; i < depth - 1; ++i) {
    Bytes tpse = Bytes().chunk("TPSE", Bytes().string("m").u32(0).u8(0).u8(0).u16(0).u32(0).raw(type));
    type = typeOf(Bytes().chunk("TPST", Bytes().u32(16).u32(1).string("s").raw(tpse)));
  }
  return type;
}

// A compute container whose first uniform is a symbol of the given type.
Bytes containerWithUniform(const Bytes &type) {
  Bytes symbols = Bytes().chunk(
      "SSYM", Bytes().u32(1).raw(Bytes().chunk(
                  "SYMB", Bytes().string("u").u8(0).u8(0).u16(0).u32(0).u16(0).u16(0).raw(type).u32(0).u32(0).u32(0))));
  // Repeats the layout of commonPart with the third symbol table filled, the one the reader stores
  // as suni. Two empty tables go before it and three after, keeping the total at six.
  Bytes cmmn;
  cmmn.chunk("VELA", Bytes().u32(3));
  cmmn.raw(emptySymbols()).raw(emptySymbols()).raw(symbols);
  for (int i = 0; i < 3; ++i)
    cmmn.raw(emptySymbols());
  cmmn.chunk("UBUF", Bytes().u32(0)).u32(0);
  return container(vehw().chunk("CCOM", Bytes().chunk("CMMN", cmmn).raw(kernel())));
}

// Runs `body` on a thread whose stack is `size` bytes (or the system's smallest, if that is larger).
void onThreadWithStack(size_t size, const std::function<void()> &body) {
  // sysconf gives -1 when the limit is indeterminate, so only a positive answer may raise the
  // size. Asking for less than the system's minimum would make pthread_attr_setstacksize fail.
  long smallest = sysconf(_SC_THREAD_STACK_MIN);
  if (smallest > 0 && (size_t)smallest > size)
    size = (size_t)smallest;
  pthread_attr_t attributes;
  // A fatal assertion in this helper returns from the helper alone. The calling test goes on, so
  // it must be able to tell that the body did not run.
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, size), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create wants; the
  // body travels through the void pointer instead. Its const is cast away for the call and
  // restored here.
  auto run = [](void *argument) -> void * {
    (*static_cast<const std::function<void()> *>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()> *>(&body)), 0);
  // Joining before return keeps the body and everything it captured by reference alive while the
  // thread runs, and makes its results visible to the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// One row of the table: the bytes, the reader to run on them, and the exact result. The stream's
// length also sets the limit on how large an allocation the case may make.
struct MalformedCase {
  const char *what;
  Family family;
  std::vector<uint8_t> bytes;
  int status;
  const char *message; // nullptr: no message
};

TEST(ChunkReader, MalformedStreams) {
  // The string takes 12 bytes and the two u32 fields 8, so the declared 20 bytes end just before
  // the two u16 fields. The chunks around KERN have true sizes, leaving this as the sole boundary
  // crossed.
  Bytes kernWithCrossingField =
      Bytes().chunk("KERN", 20, Bytes().string("abc").u32(0).u32(0).u16(0).u16(0)); // 24 bytes, 20 declared
  // Some of the sizes: a root of version and VEHW alone has 4 + 20 = 24 bytes, under 32. A GREL
  // count of 5 needs 40 bytes for headers but has 32, so the count is refused; a count of 2 with
  // two 12-byte elements passes, and the first element is refused instead. 0x40000000 values at
  // four bytes each make 2^32, which would wrap to 0 in 32 bits.
  const MalformedCase cases[] = {
      // The root.
      {"empty stream", Family::Root, {}, 3, "Unexpected block type (was expecting QVB2)"},
      {"3-byte stream", Family::Root, {'Q', 'V', 'B'}, 3, "Stream truncated"},
      {"6-byte stream", Family::Root, {'Q', 'V', 'B', '2', 0, 0}, 3, nullptr},
      {"foreign root tag", Family::Root, Bytes().chunk("QVB3", Bytes().u32(22)).data, 3,
       "Unexpected block type (was expecting QVB2)"},
      {"root below 32 bytes", Family::Root, Bytes().chunk("QVB2", Bytes().u32(22).raw(vehw())).data, 3,
       "Reported size for block QVB2 is smaller than expected"},
      {"root larger than the stream", Family::Root, Bytes().chunk("QVB2", 400, computeContainer()).data, 3,
       "Reported size for block QVB2 is larger than its enclosing block"},
      {"version 21", Family::Root, container(vehw().raw(computeStage()), 21).data, 3,
       "Binary version (21) differs from expected (22)"},
      {"core 17", Family::Root, container(vehw(17).raw(computeStage())).data, 3,
       "Value read for 'core' larger than VEHW_core_MAX_VALUE_ALLOWED"},
      {"foreign stage tag", Family::Root, container(vehw().chunk("ZZZZ", Bytes().u32(0))).data, 3,
       "Expected chunk not found"},
      {"4 to 7 bytes at an optional member", Family::Root,
       container(vehw().raw(computeStage(kernel(Bytes().raw(text("KWGS")).u16(0))))).data, 3, nullptr},
      {"stage below its minimum", Family::Root, container(vehw().chunk("CCOM", Bytes().u32(0).u32(0))).data, 3,
       "Reported size for block CCOM is smaller than expected"},
      {"fixed field crossing its payload's end", Family::Root,
       container(vehw().raw(computeStage(kernWithCrossingField))).data, 3, nullptr},
      // Strings and blocks.
      {"string without NUL", Family::STRI, Bytes().chunk("STRI", Bytes().u8('a').u8('b').u8('c').u8('d')).data, 3,
       "Data for binary 'stri' was not null-terminated"},
      {"empty string payload", Family::STRI, Bytes().chunk("STRI", Bytes()).data, 3,
       "Data for binary 'stri' was not null-terminated"},
      {"string longer than the stream", Family::STRI, Bytes().chunk("STRI", 64, Bytes().u32(0)).data, 3,
       "Could not read entire binary chunk"},
      {"code block longer than its executable", Family::EBIN, executable(Bytes(), "OBJC", 40).data, 3,
       "Could not read entire binary chunk"},
      // Headers and sizes.
      {"wrong tag", Family::RLOC, relo(3).data, 3, "Unexpected block type (was expecting RLOC)"},
      {"end of data at a required chunk", Family::RLOC, {}, 3, "Unexpected block type (was expecting RLOC)"},
      {"1 to 3 bytes at a header", Family::RLOC, {'R', 'L'}, 3, "Stream truncated"},
      {"payload below the minimum", Family::RELO, Bytes().chunk("RELO", Bytes().u32(0)).data, 3,
       "Reported size for block RELO is smaller than expected"},
      {"payload past the stream", Family::RLOC, Bytes().chunk("RLOC", 100, Bytes().u32(0).u32(0)).data, 3,
       "Reported size for block RLOC is larger than its enclosing block"},
      // Values.
      {"RELO kind 14", Family::RELO, relo(14).data, 3, "Value read for 'kind' larger than RELO_kind_MAX_VALUE_ALLOWED"},
      {"RELO reserved byte set", Family::RELO, relo(3, 1).data, 3, "Padding is not set to zero in field 'reserved'"},
      {"TPGE scalar_type 5", Family::TPGE, tpge(5).data, 3,
       "Value read for 'scalar_type' larger than TPGE_scalar_type_MAX_VALUE_ALLOWED"},
      {"MTES point_mode 2", Family::MTES, mtes(2).data, 3, "Value read for 'point_mode' larger than 1"},
      {"SYMB semantics 78", Family::SSYM, Bytes().chunk("SSYM", Bytes().u32(1).raw(symbol(0, 78))).data, 3,
       "Value read for 'semantics' larger than SYMB_semantics_MAX_VALUE_ALLOWED"},
      {"SYMB flags 128", Family::SSYM, Bytes().chunk("SSYM", Bytes().u32(1).raw(symbol(128, 0))).data, 3,
       "Value read for 'flags' larger than symbol_flags_MAX_VALUE_ALLOWED"},
      {"SPDf rt_index padding", Family::EBIN, executable(architecture(fragmentDescriptor(1, 0, 0))).data, 3,
       "Padding is not set to zero in field 'rt_index'"},
      {"SPDf size padding", Family::EBIN, executable(architecture(fragmentDescriptor(0, 0x100, 0))).data, 3,
       "Padding is not set to zero in field 'size'"},
      {"SPDf type padding", Family::EBIN, executable(architecture(fragmentDescriptor(0, 0, 9))).data, 3,
       "Padding is not set to zero in field 'type'"},
      // Unions and members.
      {"TYPE of a foreign tag", Family::TYPE, typeOf(Bytes().chunk("ZZZZ", Bytes().u32(0))).data, 3,
       "Expected chunk not found"},
      {"SVTX with PDSC only", Family::EBIN,
       executable(architecture(Bytes().chunk("PDSC", Bytes().u16(0).u16(0).u8(0).u8(0).u16(0)))).data, 3,
       "Expected chunk not found"},
      {"foreign chunk where OBJC must stand", Family::EBIN, executable(Bytes(), "ZZZZ").data, 3,
       "Unexpected block type (was expecting OBJC)"},
      {"optional members out of order", Family::EBIN,
       executable(Bytes().chunk("VLKN", Bytes().u32(0).u32(0)).chunk("FD3D", Bytes().u32(0))).data, 3,
       "Unexpected block type (was expecting OBJC)"},
      // Counts the payload cannot hold.
      {"symbol count beyond the payload", Family::SSYM, Bytes().chunk("SSYM", Bytes().u32(0xFFFFFFFF)).data, 3,
       "Number of elements of 'symb' does not fit in block SSYM"},
      {"true count of elements below their minimum", Family::EBIN,
       executable(Bytes().chunk("GREL", Bytes().u32(2).chunk("RELO", Bytes().u32(0)).chunk("RELO", Bytes().u32(0))))
           .data,
       3, "Reported size for block RELO is smaller than expected"},
      {"count of more headers than the payload holds", Family::EBIN,
       executable(Bytes().chunk("GREL", Bytes().u32(5).raw(relo(3)).raw(relo(3)))).data, 3,
       "Number of elements of 'relo' does not fit in block GREL"},
      {"value count beyond the payload", Family::UBUF, Bytes().chunk("UBUF", Bytes().u32(0x40000000).u32(1)).data, 3,
       "Could not read entire binary chunk"},
      // The nesting bound of types.
      {"types nested beyond the bound", Family::TYPE, nestedArrays(CMPBE_CHUNK_TYPE_MAX_DEPTH + 1).data, 3,
       "Block TYPE nested deeper than 128 levels"},
  };
  for (const MalformedCase &c : cases) {
    SCOPED_TRACE(c.what);
    // A new arena per case, so the sizes checked below belong to this read alone.
    Arena arena;
    Outcome outcome = readAs(c.family, c.bytes, arena);
    EXPECT_EQ(outcome.status, c.status);
    // Some truncations are reported by status alone. The streamed message is evaluated only if the
    // expectation fails, so an empty list is not indexed.
    if (!c.message) {
      EXPECT_TRUE(outcome.reports.empty()) << outcome.reports[0].message;
      continue;
    }
    // Fatal because the next lines index the first report. Exactly one is required: an error must
    // not be reported again by the enclosing chunks as the read unwinds.
    ASSERT_EQ(outcome.reports.size(), 1u);
    EXPECT_EQ(outcome.reports[0].status, c.status);
    EXPECT_EQ(outcome.reports[0].message, c.message);
    // Nothing is ever allocated beyond what the stream can describe.
    for (size_t size : arena.sizes)
      EXPECT_LE(size, 64 * c.bytes.size() + 256);
  }
}

// Structures whose member counts each claim all the room their payload has, nested level in level: storage is
// only given to members that are really there, so the memory of a read stays proportional to the stream.
TEST(ChunkReader, NestedCountsDoNotMultiplyMemory) {
  // After 100 wraps there are 101 TYPE levels, below the bound of 128, so the read ends on a false
  // count and not on the depth check.
  Bytes type = typeOf(tpge(1));
  for (int level = 0; level < 100; ++level) {
    Bytes tpse = Bytes().chunk("TPSE", Bytes().string("m").u32(0).u8(0).u8(0).u16(0).u32(0).raw(type));
    // The most members of 8 + 36 bytes that fit in the bytes present, though one is there. The
    // innermost member is 60 bytes, giving 60 / 44 = 1, which is true; the next is 128 bytes and
    // claims 2. The outermost claims 154.
    uint32_t claimed = (uint32_t)tpse.data.size() / (8 + 36);
    type = typeOf(Bytes().chunk("TPST", Bytes().u32(16).u32(claimed).string("s").raw(tpse)));
  }
  Arena arena;
  Outcome outcome = readAs(Family::TYPE, type.data, arena);
  EXPECT_EQ(outcome.status, 3);
  ASSERT_FALSE(outcome.reports.empty());
  // The innermost count is honest, so the read gets down to the bottom and back up one level,
  // where the second claimed member is missing.
  EXPECT_EQ(outcome.reports[0].message, "Unexpected block type (was expecting TPSE)");
  size_t total = 0;
  for (size_t size : arena.sizes)
    total += size;
  // The stream is 6828 bytes and its counts add up to more than 7000 members, so reserving a
  // record for each claim would break this limit of 16 bytes per stream byte.
  EXPECT_LE(total, 16 * type.data.size());
}

// The reader keeps the chunks it is inside of off the thread's stack: the deepest stream it accepts, a whole
// container whose symbol type nests structures to the bound, reads on a thread with a 16 KiB stack, and so does
// the first stream past the bound, which it refuses.
TEST(ChunkReader, DeepestAcceptedStreamReadsOnASmallStack) {
  // At the bound 388 chunks are open at once: QVB2, CCOM, CMMN, SSYM and SYMB, three for each of
  // 127 structures, then the last TYPE and its TPGE. That leaves about 42 bytes of a 16 KiB stack
  // per chunk, too little for a function call each.
  for (uint32_t depth : {CMPBE_CHUNK_TYPE_MAX_DEPTH, CMPBE_CHUNK_TYPE_MAX_DEPTH + 1}) {
    SCOPED_TRACE(depth);
    std::vector<uint8_t> bytes = containerWithUniform(nestedStructures(depth)).data;
    Arena arena;
    Messages messages;
    messages.arena = &arena;
    // A value the reader does not return in these tests, so if the thread could not be started the
    // checks below fail and do not pass by accident.
    int status = -1;
    cmpbe_chunk_QVB2 *root = nullptr;
    // Only the reader's setup and the read run on the small stack; the recursive-looking input is
    // built and the tree examined on the test's own thread. The reader may go away with the
    // thread, since the tree lives in the arena.
    onThreadWithStack(16 * 1024, [&] {
      cmpbe_chunk_reader reader;
      cmpbe_chunk_reader_init(&reader, Messages::allocCallback, Messages::freeCallback, Messages::readerCallback,
                              bytes.data(), (uint32_t)bytes.size());
      reader.user_data = &messages;
      status = cmpbe_chunk_read_QVB2(&reader, &root);
    });
    if (depth > CMPBE_CHUNK_TYPE_MAX_DEPTH) {
      EXPECT_EQ(status, 3);
      ASSERT_EQ(messages.reports.size(), 1u);
      EXPECT_EQ(messages.reports[0].message, "Block TYPE nested deeper than 128 levels");
      continue;
    }
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(root && root->ccom);
    ASSERT_EQ(root->ccom->cmmn.suni.count, 1u);
    const cmpbe_chunk_TYPE *type = &root->ccom->cmmn.suni.symb[0].type;
    // Goes down depth - 1 structures to the innermost type, checking that each level was linked to
    // its parent. The stride of 16 at the end shows that the deepest record was filled in too.
    for (uint32_t level = 1; level < depth; ++level) {
      ASSERT_TRUE(type->tpst) << level;
      ASSERT_EQ(type->tpst->nof_members, 1u);
      type = &type->tpst->tpse[0].type;
    }
    ASSERT_TRUE(type->tpge);
    EXPECT_EQ(type->tpge->stride, 16u);
  }
}

TEST(ChunkReader, AcceptsTheShapesOfValidStreams) {
  // Types nested right up to the bound are read.
  {
    Arena arena;
    // The counterpart of the malformed case one level deeper; together they pin the bound to
    // exactly 128.
    EXPECT_EQ(readAs(Family::TYPE, nestedArrays(CMPBE_CHUNK_TYPE_MAX_DEPTH).data, arena).status, 0);
  }
  // The payload 61 00 62 00 is the string "a".
  {
    Arena arena;
    Messages messages;
    messages.arena = &arena;
    std::vector<uint8_t> bytes = Bytes().chunk("STRI", Bytes().u8('a').u8(0).u8('b').u8(0)).data;
    cmpbe_chunk_reader reader;
    // Neither a free nor an error callback is given: both may be null, and the memory belongs to
    // the arena.
    cmpbe_chunk_reader_init(&reader, Messages::allocCallback, nullptr, nullptr, bytes.data(), (uint32_t)bytes.size());
    reader.user_data = &messages;
    cmpbe_chunk_STRI s;
    ASSERT_EQ(cmpbe_chunk_read_STRI(&reader, &s), 0);
    // The size stops at the first NUL and does not count it, so the padded payload of 4 bytes
    // gives 1.
    EXPECT_EQ(s.size, 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(s.data), "a");
  }
  // An RLOC with a 12-byte payload is read from its first 8 bytes; the next chunk starts 4 bytes later.
  {
    Arena arena;
    Messages messages;
    messages.arena = &arena;
    std::vector<uint8_t> bytes =
        Bytes().chunk("RLOC", Bytes().u16(1).u16(2).u16(3).u16(4).u32(0xFFFFFFFF)).raw(relo(3)).data;
    cmpbe_chunk_reader reader;
    cmpbe_chunk_reader_init(&reader, Messages::allocCallback, nullptr, nullptr, bytes.data(), (uint32_t)bytes.size());
    reader.user_data = &messages;
    cmpbe_chunk_RLOC rloc;
    cmpbe_chunk_RELO relocation;
    ASSERT_EQ(cmpbe_chunk_read_RLOC(&reader, &rloc), 0);
    // 8 bytes of header and 12 of payload. The reader moves to the declared end, not to 16 where
    // the known fields stop; otherwise the RELO read next would start on the surplus 0xFFFFFFFF.
    EXPECT_EQ(reader.position, 20u);
    EXPECT_EQ(rloc.size, 4);
    ASSERT_EQ(cmpbe_chunk_read_RELO(&reader, &relocation), 0);
    EXPECT_EQ(relocation.kind, CMPBE_RELO_KIND_ABS32);
  }
  // A TYPE whose payload holds a TPGE and a second member is read as the TPGE alone.
  {
    Arena arena;
    Outcome outcome = readAs(Family::TYPE, typeOf(tpge(1).raw(Bytes().chunk("TPAC", Bytes().u32(0)))).data, arena);
    EXPECT_EQ(outcome.status, 0);
    // The position covers the TYPE header, the TPGE (8 + 12) and the skipped TPAC (8 + 4).
    // Stopping after the TPGE would give 28 and leave the enclosing chunk's reader at the wrong
    // place.
    EXPECT_EQ(outcome.position, 8u + 20u + 12u);
  }
  // TPSE semantics is a plain u32; RELO kinds 0 and 1 pass the range check.
  for (const std::vector<uint8_t> &bytes : {member(78).data, member(0xFFFFFFFF).data}) {
    Arena arena;
    EXPECT_EQ(readAs(Family::TPSE, bytes, arena).status, 0);
  }
  // The two lowest kinds and the highest; 14 is refused among the malformed streams.
  for (uint32_t kind : {0u, 1u, 13u}) {
    Arena arena;
    EXPECT_EQ(readAs(Family::RELO, relo(kind).data, arena).status, 0) << kind;
  }
}

TEST(ChunkReader, RootMembersAndTrailingBytes) {
  Arena arena;
  // The stream ends right after the stage: no source, D3DS or variants.
  std::vector<uint8_t> bytes = computeContainer().data;
  ReadResult plain = readContainer(bytes, arena);
  ASSERT_EQ(plain.status, 0);
  ASSERT_NE(plain.root, nullptr);
  EXPECT_EQ(plain.root->version, 22u);
  EXPECT_EQ(plain.root->vehw.core, CMPBE_VEHW_CORE_TWOX);
  ASSERT_NE(plain.root->ccom, nullptr);
  // The root has a pointer per stage, and those not in the stream must read as null, since callers
  // tell the stage by them.
  EXPECT_EQ(plain.root->cble, nullptr);
  EXPECT_EQ(plain.root->cgeo, nullptr);
  EXPECT_EQ(plain.root->ssrc, nullptr);
  EXPECT_EQ(plain.root->d3ds, nullptr);
  EXPECT_EQ(plain.root->variants, nullptr);
  EXPECT_EQ(plain.root->ccom->kern.nof_kpar, 0u);
  EXPECT_EQ(plain.root->ccom->kern.kpar, nullptr);
  EXPECT_EQ(plain.root->ccom->kern.workgroup_size, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(plain.root->ccom->kern.name.data), "k");

  // A chunk of a tag the format does not define after the stage is ignored, and so are bytes after the root.
  std::vector<uint8_t> extended = computeContainer(Bytes().chunk("ZZZZ", Bytes().u32(1))).data;
  // Taken before the extra bytes are added, because the read is expected to stop exactly there.
  size_t rootSize = extended.size();
  extended.insert(extended.end(), {1, 2, 3});
  ReadResult ignored = readContainer(extended, arena);
  // Three loose bytes read as a header would give "Stream truncated", so success shows that the
  // reader does not look past the root's declared end. The unknown chunk is accepted only because
  // a stage came first; in the stage's place it is an error.
  EXPECT_EQ(ignored.status, 0);
  EXPECT_TRUE(ignored.reports.empty());
  EXPECT_EQ(ignored.position, rootSize);

  // Optional members in their order; the D3DS block keeps its padded size.
  Bytes tail;
  // The SSRC ends after its first string, so its optional linked source must come back null.
  tail.chunk("SSRC", Bytes().u32(5).string("src"));
  tail.chunk("D3DS", Bytes().u32(0x01020304));
  tail.string("variants");
  ReadResult full = readContainer(computeContainer(tail).data, arena);
  ASSERT_EQ(full.status, 0);
  ASSERT_NE(full.root->ssrc, nullptr);
  EXPECT_EQ(full.root->ssrc->extra, 5u);
  EXPECT_EQ(full.root->ssrc->linked_shader_src, nullptr);
  ASSERT_NE(full.root->d3ds, nullptr);
  EXPECT_EQ(full.root->d3ds->size, 4u);
  ASSERT_NE(full.root->variants, nullptr);
  // The variants are a plain string chunk: 8 characters, with the NUL and padding not counted.
  EXPECT_EQ(full.root->variants->size, 8u);
}

TEST(ChunkReader, BlocksReadBackWithTheirPaddedSize) {
  // A 5-byte debug block is written in 8 bytes and read back as 8 bytes.
  uint8_t debug[5] = {1, 2, 3, 4, 5};
  // Size and data pointer. The records here sit on the stack and are linked by hand; the empty
  // braces make every other pointer null and every count zero, which the writer takes as absent.
  cmpbe_chunk_DBUG dbug = {5, debug};
  cmpbe_chunk_CCOM ccom{};
  cmpbe_chunk_EBIN ebin{};
  ebin.dbug = &dbug;
  ccom.cmmn.nof_ebin = 1;
  ccom.cmmn.ebin = &ebin;
  // The version is left at zero, yet the stream reads back as valid, because the writer puts in
  // the supported version itself.
  cmpbe_chunk_QVB2 root{};
  root.ccom = &ccom;
  WriteResult written = writeContainer(&root);
  ASSERT_EQ(written.status, 0);
  Arena arena;
  ReadResult read = readContainer(written.bytes, arena);
  ASSERT_EQ(read.status, 0);
  const cmpbe_chunk_EBIN &back = read.root->ccom->cmmn.ebin[0];
  ASSERT_NE(back.dbug, nullptr);
  // The stream keeps no trace of the original 5: the three zero bytes of padding become part of
  // the block. Code that needs the exact length has to store it elsewhere.
  EXPECT_EQ(back.dbug->size, 8u);
  EXPECT_EQ(std::vector<uint8_t>(back.dbug->data, back.dbug->data + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  // The code block was left empty, and an empty block comes back with a null pointer, so the size
  // must be checked before the data is used.
  EXPECT_EQ(back.objc.size, 0u);
  EXPECT_EQ(back.objc.data, nullptr);
}

// Every allocation of a read can fail; each failure ends the read with 2 and the message of what was allocated.
TEST(ChunkReader, AllocationFailures) {
  Bytes tail;
  tail.chunk("SSRC", Bytes().u32(5).string("src"));
  std::vector<uint8_t> bytes = computeContainer(tail).data;
  // The positions matter: the expected sequence at the end of the loop refers to these entries by
  // index.
  const char *allowed[] = {"Could not allocate memory for root block QVB2",
                           "Could not allocate memory for optional_block CCOM",
                           "Could not allocate memory for block SSRC", "Could not allocate memory for binary"};
  std::vector<std::string> seen;
  // Lets the first failFrom allocations through and fails from there on, so each pass gets one
  // allocation further. The loop ends when nothing is left to fail, and that pass number is the
  // count of allocations in the read.
  for (long failFrom = 0;; ++failFrom) {
    Arena arena;
    arena.failFrom(failFrom);
    ReadResult read = readContainer(bytes, arena);
    if (read.status == 0) {
      EXPECT_EQ(failFrom, 5); // root, stage, kernel name, SSRC record, source text
      break;
    }
    ASSERT_EQ(read.status, 2) << failFrom;
    ASSERT_EQ(read.reports.size(), 1u);
    EXPECT_EQ(read.reports[0].status, 2);
    EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), read.reports[0].message), std::end(allowed))
        << read.reports[0].message;
    seen.push_back(read.reports[0].message);
    // Only a failure of the very first allocation leaves no root. Later ones return the partly
    // built tree along with the error.
    EXPECT_EQ(read.root == nullptr, failFrom == 0);
  }
  // Root, CCOM, the kernel's name, the SSRC record, then its text. The two strings share the
  // general binary message, hence entry 3 twice.
  EXPECT_EQ(seen, (std::vector<std::string>{allowed[0], allowed[1], allowed[3], allowed[2], allowed[3]}));

  // An optional member is allocated before its size test, so its allocation failure is reported first.
  Bytes tooSmall = Bytes().chunk("SSRC", Bytes().u32(0));
  // With 3 the root, the stage and the kernel name succeed and the SSRC record fails; with -1 no
  // allocation fails and the size test gets its turn.
  for (long failFrom : {3L, -1L}) {
    Arena arena;
    arena.failFrom(failFrom);
    ReadResult read = readContainer(computeContainer(tooSmall).data, arena);
    ASSERT_EQ(read.reports.size(), 1u);
    EXPECT_EQ(read.reports[0].message, failFrom < 0 ? "Reported size for block SSRC is smaller than expected"
                                                    : "Could not allocate memory for block SSRC");
  }

  // Arrays are one allocation, named by their element tag.
  Arena arena;
  // The SSYM record itself is supplied by the caller, so the first allocation is already the
  // symbol array.
  arena.failFrom(0);
  Outcome outcome = readAs(Family::SSYM, Bytes().chunk("SSYM", Bytes().u32(1).raw(symbol(0, 0))).data, arena);
  EXPECT_EQ(outcome.status, 2);
  ASSERT_EQ(outcome.reports.size(), 1u);
  EXPECT_EQ(outcome.reports[0].message, "Could not allocate memory for block SYMB");
}

TEST(ChunkReader, WithoutErrorCallbackReportsByStatusOnly) {
  Arena arena;
  std::vector<uint8_t> bytes = container(vehw(17).raw(computeStage())).data;
  cmpbe_chunk_reader reader;
  // The arena's own callback is used here, so user_data has to be the arena and not a Messages as
  // in the other tests.
  cmpbe_chunk_reader_init(&reader, Arena::allocCallback, nullptr, nullptr, bytes.data(), (uint32_t)bytes.size());
  reader.user_data = &arena;
  cmpbe_chunk_QVB2 *root = nullptr;
  EXPECT_EQ(cmpbe_chunk_read_QVB2(&reader, &root), 3);
  // The core value is checked after the root has been allocated, so a failed status does not mean
  // a null root.
  EXPECT_NE(root, nullptr); // the partly filled tree stays with the caller
}

} // namespace

namespace {

// The compiler library reads containers into its block pool; a pool that runs out fails the read with 2.
TEST(ChunkReader, ReadsIntoACompilerPool) {
  // A fixed seed gives the same container on each run, so a failure can be repeated.
  std::mt19937 rng(99);
  Arena trees;
  cmpbe_chunk_QVB2 *original = randomContainer(rng, trees);
  WriteResult written = writeContainer(original);
  ASSERT_EQ(written.status, 0);

  cmpbe_mempool_allocator allocator;
  cmpbe_mempool_allocator_init(&allocator, std::malloc, std::free);
  cmpbe_mempool pool;
  // The pool's init returns 1 on success, while the reader's operations return 0.
  ASSERT_EQ(cmpbe_mempool_init(&pool, 256, &allocator), 1);
  cmpbe_chunk_reader reader;
  cmpbe_chunk_reader_init(&reader, cmpbe_mempool_alloc_cb, nullptr, nullptr, written.bytes.data(),
                          (uint32_t)written.bytes.size());
  reader.user_data = &pool;
  cmpbe_chunk_QVB2 *root = nullptr;
  ASSERT_EQ(cmpbe_chunk_read_QVB2(&reader, &root), 0);
  // The writer stores version 22 whatever the tree holds, so the original is brought in line
  // before the two are compared.
  original->version = 22;
  std::string where;
  EXPECT_TRUE(recordsEqual(CMPBE_CHUNK_ID_QVB2, original, root, &where)) << where;
  // The tree just read lives in the pool's blocks, so this must come after the comparison; root is
  // not to be followed from here on.
  cmpbe_mempool_term(&pool);

  // Blocks run out after the first one.
  static int blocks;
  // The counter is static because the allocator takes a plain function pointer, and a lambda that
  // captured a local could not become one. Resetting it lets the test run more than once in a
  // process.
  blocks = 0;
  cmpbe_mempool_allocator scarce;
  cmpbe_mempool_allocator_init(
      &scarce, [](size_t size) { return ++blocks > 1 ? nullptr : std::malloc(size); }, std::free);
  // The same pool object is set up again after its term, with smaller blocks of 64 so that the
  // container cannot fit in the single block allowed.
  ASSERT_EQ(cmpbe_mempool_init(&pool, 64, &scarce), 1);
  // A new init returns the reader to the start of the stream; user_data has to be set again after
  // it.
  cmpbe_chunk_reader_init(&reader, cmpbe_mempool_alloc_cb, nullptr, nullptr, written.bytes.data(),
                          (uint32_t)written.bytes.size());
  reader.user_data = &pool;
  EXPECT_EQ(cmpbe_chunk_read_QVB2(&reader, &root), 2);
  // One refused block, not several: the reader gives up at the first failed allocation and does
  // not ask again.
  EXPECT_EQ(scarce.failed, 1u);
  cmpbe_mempool_term(&pool);
}

} // namespace
