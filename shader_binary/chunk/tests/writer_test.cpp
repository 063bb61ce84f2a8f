// Golden streams of the writer, its value and union checks, and its buffer growth.
#include "chunk_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

using namespace chunktest;

namespace {

// Runs chunk operations on a fresh writer and collects what they produced.
WriteResult writeWith(const std::function<int(cmpbe_chunk_writer *)> &operations, long failFrom = -1) {
  // The failFrom number counts allocations from 0: 0 refuses the one made by init, 1 lets init
  // succeed and refuses the first growth. With the default of -1 the tests expect no refusal.
  Arena arena;
  arena.failFrom(failFrom);
  Messages messages;
  messages.arena = &arena;
  cmpbe_chunk_writer writer;
  // Must be set before init, because init already makes the first allocation through the
  // callbacks.
  writer.user_data = &messages;
  WriteResult result{};
  result.status = cmpbe_chunk_writer_init(&writer, Messages::allocCallback, Messages::freeCallback,
                                          Messages::writerCallback);
  // If init fails, the operations are not run and the caller sees init's status.
  if (result.status == 0)
    result.status = operations(&writer);
  // A capacity of 0 means there is no buffer to read. The bytes are copied out here because term
  // ends the buffer's life.
  if (writer.capacity)
    result.bytes.assign(writer.buffer, writer.buffer + writer.size);
  // Checked on failed writes as well: the writer only appends, so its position stays at the end of
  // what it holds.
  EXPECT_EQ(writer.position, writer.size);
  cmpbe_chunk_writer_term(&writer);
  result.reports = messages.reports;
  return result;
}

// Refers to the caller's text without copying it. The records below pass string literals, which
// live as long as the program, so the pointers stay valid when a record is stored.
cmpbe_chunk_STRI str(const char *text) {
  return cmpbe_chunk_STRI{(uint32_t)std::strlen(text), reinterpret_cast<uint8_t *>(const_cast<char *>(text))};
}

std::vector<uint8_t> bytesOf(const char *text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// The number of zeros is 4 - length % 4, so a length that is already a multiple of 4 still gets
// four: 3 gives 1, 4 gives 4, 0 gives 4 and 7 gives 1. The text therefore ends in at least one
// zero, and the payload is a multiple of 4 bytes.
TEST(ChunkWriter, StringsArePaddedWithOneToFourZeros) {
  struct Case {
    const char *text;
    std::vector<uint8_t> payload;
  } cases[] = {
      {"abc", {0x61, 0x62, 0x63, 0x00}},
      {"abcd", {0x61, 0x62, 0x63, 0x64, 0x00, 0x00, 0x00, 0x00}},
      {"", {0x00, 0x00, 0x00, 0x00}},
      {"abcdefg", {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x00}},
  };
  for (const Case &c : cases) {
    cmpbe_chunk_STRI record = str(c.text);
    WriteResult result = writeWith([&](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_STRI(w, &record); });
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.bytes, Bytes().chunk("STRI", Bytes().raw(c.payload)).data) << '"' << c.text << '"';
  }
}

// The statuses are joined with |, which has no short circuit, so all five calls run and a single
// nonzero status would show. Not even a tag may be written for a null record.
TEST(ChunkWriter, NullRecordsAppendNothing) {
  WriteResult result = writeWith([](cmpbe_chunk_writer *w) {
    return cmpbe_chunk_write_QVB2(w, nullptr) | cmpbe_chunk_write_STRI(w, nullptr) |
           cmpbe_chunk_write_TYPE(w, nullptr) | cmpbe_chunk_write_EBIN(w, nullptr) | cmpbe_chunk_write_CMMN(w, nullptr);
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.bytes.empty());
}

// The lowest byte comes first: 0x2233 becomes 33 22, and 0x44556677 becomes 77 66 55 44. Together
// with the two single bytes that makes 8.
TEST(ChunkWriter, PrimitivesAreLittleEndian) {
  WriteResult result = writeWith([](cmpbe_chunk_writer *w) {
    return cmpbe_chunk_write_u8(w, 0x11) | cmpbe_chunk_write_u16(w, 0x2233) | cmpbe_chunk_write_u32(w, 0x44556677) |
           cmpbe_chunk_write_zero_u8(w);
  });
  EXPECT_EQ(result.bytes, (std::vector<uint8_t>{0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 0x00}));
}

// Enumerations take one byte in this payload. Four bytes, the 32-bit stride and two more bytes
// make 10, and the final zero u16 fills it up to 12.
TEST(ChunkWriter, ScalarTypeLayout) {
  // A float4 of 32-bit high precision.
  cmpbe_chunk_TPGE tpge{};
  tpge.scalar_type = CMPBE_TPGE_SCALAR_TYPE_FLOAT;
  tpge.vector_size = 4;
  tpge.scalar_size = CMPBE_TPGE_SCALAR_SIZE_32;
  tpge.precision = CMPBE_TPGE_PRECISION_HIGHP;
  tpge.stride = 16;
  tpge.aux_qualifier = (cmpbe_chunk_TPGE_aux_qualifier)5;
  tpge.component = 2;
  WriteResult result = writeWith([&](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_TPGE(w, &tpge); });
  EXPECT_EQ(result.bytes, Bytes().chunk("TPGE", Bytes().u8(1).u8(4).u8(2).u8(1).u32(16).u8(5).u8(2).u16(0)).data);
}

// A small executable with every kind of member the EBIN chunk has: arrays of chunks, a string, a 5-byte debug
// block (padded to 8), relocations, the architecture block with a fragment descriptor, and the code.
struct SmallExecutable {
  // The records below point at other members of the same object, and the constructor adds more
  // such pointers. A copy would still point into the object it was copied from, so build a new
  // SmallExecutable instead of copying one.
  cmpbe_chunk_RLOC rloc[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  cmpbe_chunk_EPTA epta[1] = {{str("lhs"), 9, str("rhs"), 10}};
  cmpbe_chunk_STRI entry = str("main");
  uint8_t debugBytes[5] = {1, 2, 3, 4, 5};
  cmpbe_chunk_DBUG dbug = {5, debugBytes};
  cmpbe_chunk_RELO relo[1] = {{0x100, CMPBE_RELO_KIND_ABS32, 3}};
  cmpbe_chunk_GREL grel = {1, relo};
  // The four rt arrays run in parallel with one element per render target; spdf gives a count of
  // 1, so none may be shorter than that.
  uint8_t rtIndex[1] = {7};
  cmpbe_chunk_TPGE_scalar_size rtSize[1] = {CMPBE_TPGE_SCALAR_SIZE_16};
  cmpbe_chunk_TPGE_scalar_type rtType[1] = {CMPBE_TPGE_SCALAR_TYPE_UINT};
  uint32_t rtReturn[1] = {0xCAFE};
  cmpbe_chunk_SPDf spdf = {1, 0x0203, 1, rtIndex, rtSize, rtType, rtReturn};
  // After five plain bytes come the four descriptor pointers in the order spdb, spdc, spdf, spdv,
  // of which exactly one must be set, and then the optional pdsc, which is not part of that union.
  cmpbe_chunk_SVTX svtx = {1, 2, 3, 4, 5, nullptr, nullptr, &spdf, nullptr, nullptr};
  uint8_t code[6] = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02};
  // Zeroed, so the optional members that the constructor does not set stay null and add nothing to
  // the stream.
  cmpbe_chunk_EBIN ebin{};

  SmallExecutable() {
    ebin.rt_num = 1;
    ebin.aux_idx = 2;
    // This count and nof_epta tell the writer how far to read rloc and epta, so they have to
    // change together with the arrays.
    ebin.nof_rloc = 2;
    ebin.nof_epta = 1;
    ebin.rloc = rloc;
    ebin.epta = epta;
    ebin.data_section_offset = 0x40;
    // 0x3FFF is the largest variant the writer accepts; RefusesValuesAboveTheirMaximum shows
    // 0x4000 being refused.
    ebin.fsha = {0x10, 0x20, 0x30, 0x40, (cmpbe_chunk_FSHA_flags)0x200, (cmpbe_chunk_FSHA_variant)0x3FFF};
    ebin.entrypoint_name = &entry;
    ebin.dbug = &dbug;
    ebin.grel = &grel;
    ebin.svtx = &svtx;
    ebin.objc = {6, code};
  }

  // Composed from literals, not from the members above, so a mistake in a record cannot hide in
  // the expectation. A change to a member has to be made here by hand too.
  static Bytes expected() {
    Bytes spdf;
    // The fixed part is 8 bytes. Each of the three byte arrays is then padded to 4 on its own, and
    // the return address adds 4: 8 + 3 * 4 + 4 = 24.
    spdf.u8(1).u8(0).u16(0x0203).u32(1);
    spdf.u8(7).u8(0).u16(0);   // rt_index, padding
    spdf.u8(1).u8(0).u16(0);   // size, padding
    spdf.u8(3).u8(0).u16(0);   // type, padding
    spdf.u32(0xCAFE);          // return_addr
    Bytes payload;
    // The four leading numbers are rt_num, aux_idx, nof_rloc and nof_epta. Both counts come before
    // either array, and data_section_offset follows the arrays.
    payload.u32(1).u32(2).u32(2).u32(1);
    payload.chunk("RLOC", Bytes().u16(1).u16(2).u16(3).u16(4));
    payload.chunk("RLOC", Bytes().u16(5).u16(6).u16(7).u16(8));
    payload.chunk("EPTA", Bytes().string("lhs").u32(9).string("rhs").u32(10));
    payload.u32(0x40);
    payload.chunk("FSHA", Bytes().u32(0x10).u32(0x20).u32(0x30).u32(0x40).u32(0x200).u32(0x3FFF));
    payload.string("main");
    payload.chunk("DBUG", Bytes().u8(1).u8(2).u8(3).u8(4).u8(5).u8(0).u8(0).u8(0));
    payload.chunk("GREL", Bytes().u32(1).chunk("RELO", Bytes().u32(0x100).u16(3).u8(3).u8(0)));
    // Five bytes plus three of padding bring the descriptor chunk to a multiple of 4.
    payload.chunk("SVTX", Bytes().u8(1).u8(2).u8(3).u8(4).u8(5).u8(0).u16(0).chunk("SPDf", spdf));
    // The 6 code bytes are filled up to 8 with zeros, as the debug block is.
    payload.chunk("OBJC", Bytes().u8(0xde).u8(0xad).u8(0xbe).u8(0xef).u8(1).u8(2).u8(0).u8(0));
    return Bytes().chunk("EBIN", payload);
  }
};

TEST(ChunkWriter, ExecutableGoldenStream) {
  SmallExecutable exe;
  WriteResult result = writeWith([&](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_EBIN(w, &exe.ebin); });
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.bytes, SmallExecutable::expected().data);
  // The fragment descriptor with one render target is 24 bytes; the debug block of 5 bytes is stored in 8.
  Bytes spdfHeader = Bytes().chunk("SPDf", 24, Bytes());
  EXPECT_NE(std::search(result.bytes.begin(), result.bytes.end(), spdfHeader.data.begin(), spdfHeader.data.end()),
            result.bytes.end());
}

// The smallest geometry container, compared byte for byte with a stream composed by hand; it also shows the
// root's version written as 22 whatever the record holds, and a GSVC of two layers with its 20-byte payload.
TEST(ChunkWriter, GeometryContainerGoldenStream) {
  // With two layers the payload is a u16 count and a u16 of padding, two u32 index counts and two
  // more u32 values: 4 + 8 + 8 = 20 bytes.
  uint32_t indexCounts[2] = {3, 4};
  cmpbe_chunk_GSVC gsvc = {2, indexCounts, 5, 6};
  // Zeroed, so the common block has no symbols, uniform buffers or executables. The empty tables
  // are still written, each as a chunk holding a count of 0.
  cmpbe_chunk_CGEO cgeo{};
  cgeo.cmmn.vela.lang = CMPBE_VELA_LANG_ESSL320;
  cgeo.mgeo = {1, 2, 1, CMPBE_MGEO_INPUT_TRIANGLES, CMPBE_MGEO_OUTPUT_TRIANGLE_STRIP, 0xF, 3, 4};
  cgeo.gsvc = &gsvc;
  cmpbe_chunk_STRI variants = str("v");
  cmpbe_chunk_QVB2 root{};
  root.version = 7;
  // The signed -1 appears in the stream as 0xFFFFFFFF.
  root.vehw = {CMPBE_VEHW_CORE_TWOX, -1, 0};
  root.cgeo = &cgeo;
  root.variants = &variants;

  // The same chunk is used for all six symbol tables of the common block, which stand between VELA
  // and UBUF.
  Bytes emptySymbols = Bytes().chunk("SSYM", Bytes().u32(0));
  Bytes cmmn;
  cmmn.chunk("VELA", Bytes().u32(8));
  for (int i = 0; i < 6; ++i)
    cmmn.raw(emptySymbols);
  // The second zero is not part of UBUF: it is the number of executables, written directly into
  // the common block even when none follow.
  cmmn.chunk("UBUF", Bytes().u32(0)).u32(0);
  Bytes stage;
  stage.chunk("CMMN", cmmn);
  stage.chunk("MGEO", Bytes().u16(1).u16(2).u8(1).u8(4).u8(3).u8(0xF).u8(3).u8(4).u16(0));
  stage.chunk("GSVC", Bytes().u16(2).u16(0).u32(3).u32(4).u32(5).u32(6));
  Bytes payload;
  payload.u32(22).chunk("VEHW", Bytes().u32(12).u32(0xFFFFFFFF).u32(0)).chunk("CGEO", stage).string("v");
  Bytes expected = Bytes().chunk("QVB2", payload);

  WriteResult result = writeContainer(&root);
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.bytes, expected.data);
  // The size functions count the payload alone. stage and cmmn are measured as they were before
  // being wrapped in a chunk, so tag and size field are not included.
  EXPECT_EQ(cmpbe_chunk_size_CGEO(&cgeo), stage.data.size());
  EXPECT_EQ(cmpbe_chunk_size_CMMN(&cgeo.cmmn), cmmn.data.size());
}

// For each broken union the write must end with status 3 and exactly one report. The enclosing
// chunks return the status without adding reports of their own, as the SVTX case inside EBIN
// shows.
TEST(ChunkWriter, UnionsNeedExactlyOneMember) {
  cmpbe_chunk_CCOM ccom{};
  cmpbe_chunk_CFRA cfra{};
  cmpbe_chunk_QVB2 twoStages{};
  twoStages.ccom = &ccom;
  twoStages.cfra = &cfra;
  WriteResult result = writeContainer(&twoStages);
  EXPECT_EQ(result.status, 3);
  ASSERT_EQ(result.reports.size(), 1u);
  EXPECT_EQ(result.reports[0].status, 3);
  EXPECT_EQ(result.reports[0].message, "Union 'block_qvb2' has more than one field set");
  EXPECT_EQ(result.bytes, bytesOf("QVB2")); // the fault is found right after the tag

  cmpbe_chunk_QVB2 noStage{};
  result = writeContainer(&noStage);
  EXPECT_EQ(result.status, 3);
  ASSERT_EQ(result.reports.size(), 1u);
  EXPECT_EQ(result.reports[0].message, "Union 'block_qvb2' has no set block");

  // An architecture block with PDSC but none of the four descriptors.
  SmallExecutable exe;
  // PDSC is outside the union, so setting it does not make up for the missing descriptor. The
  // change takes effect because exe.ebin points at exe.svtx.
  cmpbe_chunk_PDSC pdsc{1, 2, 3};
  exe.svtx.spdf = nullptr;
  exe.svtx.pdsc = &pdsc;
  result = writeWith([&](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_EBIN(w, &exe.ebin); });
  EXPECT_EQ(result.status, 3);
  ASSERT_EQ(result.reports.size(), 1u);
  EXPECT_EQ(result.reports[0].message, "Union 'block_svtx' has no set block");

  cmpbe_chunk_TPGE tpge{};
  cmpbe_chunk_TPSA tpsa{};
  cmpbe_chunk_TYPE type{};
  type.tpge = &tpge;
  type.tpsa = &tpsa;
  result = writeWith([&](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_TYPE(w, &type); });
  EXPECT_EQ(result.status, 3);
  ASSERT_EQ(result.reports.size(), 1u);
  EXPECT_EQ(result.reports[0].message, "Union 'block_type' has more than one field set");
  EXPECT_EQ(result.bytes, bytesOf("TYPE"));
}

// Enumerations are compared numerically with their maximum (flag sets too); b8 fields allow 0 and 1.
TEST(ChunkWriter, RefusesValuesAboveTheirMaximum) {
  // Each case alters one thing in records that are otherwise accepted. The FSHA cases show that
  // the check is a comparison and not a mask: 0x200 is not among the bits of 0x31FD05FF but is
  // smaller and passes, while 0x31FD0600 is larger by one and fails. For a value inside an array
  // the message ends in "[]".
  struct Case {
    const char *what;
    std::function<void(SmallExecutable &, cmpbe_chunk_TPGE &, cmpbe_chunk_MTES &, cmpbe_chunk_SYMB &)> change;
    const char *message; // nullptr: accepted
  } cases[] = {
      {"FSHA flags at the maximum", [](auto &e, auto &, auto &, auto &) { e.ebin.fsha.flags = (cmpbe_chunk_FSHA_flags)0x31FD05FF; }, nullptr},
      {"FSHA flags with a bit outside the maximum", [](auto &e, auto &, auto &, auto &) { e.ebin.fsha.flags = (cmpbe_chunk_FSHA_flags)0x200; }, nullptr},
      {"FSHA flags above", [](auto &e, auto &, auto &, auto &) { e.ebin.fsha.flags = (cmpbe_chunk_FSHA_flags)0x31FD0600; },
       "Trying to write a value larger than FSHA_flags_MAX_VALUE_ALLOWED for 'flags'"},
      {"FSHA variant above", [](auto &e, auto &, auto &, auto &) { e.ebin.fsha.variant = (cmpbe_chunk_FSHA_variant)0x4000; },
       "Trying to write a value larger than FSHA_variant_MAX_VALUE_ALLOWED for 'variant'"},
      {"RELO kind 0", [](auto &e, auto &, auto &, auto &) { e.relo[0].kind = (cmpbe_chunk_RELO_kind)0; }, nullptr},
      {"RELO kind 14", [](auto &e, auto &, auto &, auto &) { e.relo[0].kind = (cmpbe_chunk_RELO_kind)14; },
       "Trying to write a value larger than RELO_kind_MAX_VALUE_ALLOWED for 'kind'"},
      {"SPDf size element 4", [](auto &e, auto &, auto &, auto &) { e.rtSize[0] = (cmpbe_chunk_TPGE_scalar_size)4; },
       "Trying to write a value larger than TPGE_scalar_size_MAX_VALUE_ALLOWED for 'size'[]"},
      {"SPDf type element 5", [](auto &e, auto &, auto &, auto &) { e.rtType[0] = (cmpbe_chunk_TPGE_scalar_type)5; },
       "Trying to write a value larger than TPGE_scalar_type_MAX_VALUE_ALLOWED for 'type'[]"},
      {"TPGE scalar_type 5", [](auto &, auto &t, auto &, auto &) { t.scalar_type = (cmpbe_chunk_TPGE_scalar_type)5; },
       "Trying to write a value larger than TPGE_scalar_type_MAX_VALUE_ALLOWED for 'scalar_type'"},
      {"MTES point_mode 2", [](auto &, auto &, auto &m, auto &) { m.point_mode = 2; },
       "Trying to write a value larger than 1 for 'point_mode'"},
      {"MTES ordering 3", [](auto &, auto &, auto &m, auto &) { m.ordering = (cmpbe_chunk_MTES_ordering)3; },
       "Trying to write a value larger than MTES_ordering_MAX_VALUE_ALLOWED for 'ordering'"},
      {"SYMB flags 128", [](auto &, auto &, auto &, auto &s) { s.flags = (cmpbe_chunk_symbol_flags)128; },
       "Trying to write a value larger than symbol_flags_MAX_VALUE_ALLOWED for 'flags'"},
      {"SYMB semantics 78", [](auto &, auto &, auto &, auto &s) { s.semantics = (cmpbe_chunk_SYMB_semantics)78; },
       "Trying to write a value larger than SYMB_semantics_MAX_VALUE_ALLOWED for 'semantics'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew in each round, so that the change of one case does not carry over into the next.
    SmallExecutable exe;
    cmpbe_chunk_TPGE tpge{};
    cmpbe_chunk_MTES mtes{};
    cmpbe_chunk_SYMB symb{};
    cmpbe_chunk_TPAC tpac{};
    // A symbol's TYPE is a union that needs one member. Without this pointer the cases would stop
    // at "has no set block" instead of reaching the result they expect.
    symb.type.tpac = &tpac;
    c.change(exe, tpge, mtes, symb);
    cmpbe_chunk_SSYM ssym = {1, &symb};
    // All four records go into one stream, and the first failure ends it. A fault in the symbol is
    // thus reached only after the other three were accepted, and the single report belongs to the
    // changed value.
    WriteResult result = writeWith([&](cmpbe_chunk_writer *w) {
      int status = cmpbe_chunk_write_EBIN(w, &exe.ebin);
      if (status == 0)
        status = cmpbe_chunk_write_TPGE(w, &tpge);
      if (status == 0)
        status = cmpbe_chunk_write_MTES(w, &mtes);
      if (status == 0)
        status = cmpbe_chunk_write_SSYM(w, &ssym);
      return status;
    });
    // Accepted cases must leave no report behind, so a warning for a value that is still written
    // would fail here.
    if (!c.message) {
      EXPECT_EQ(result.status, 0);
      EXPECT_TRUE(result.reports.empty());
      continue;
    }
    EXPECT_EQ(result.status, 3);
    ASSERT_EQ(result.reports.size(), 1u);
    EXPECT_EQ(result.reports[0].status, 3);
    EXPECT_EQ(result.reports[0].message, c.message);
  }
}

// 16 is the last accepted core and 17 the first refused one. Each root also needs a stage, here an
// empty compute stage, or the union check would fail it whatever the core is.
TEST(ChunkWriter, VehwCoreRange) {
  for (uint32_t core : {0u, 3u, 4u, 16u, 17u}) {
    cmpbe_chunk_CCOM ccom{};
    cmpbe_chunk_QVB2 root{};
    root.vehw.core = (cmpbe_chunk_VEHW_core)core;
    root.ccom = &ccom;
    WriteResult result = writeContainer(&root);
    EXPECT_EQ(result.status, core == 17 ? 3 : 0) << core;
    if (core == 17) {
      ASSERT_EQ(result.reports.size(), 1u);
      EXPECT_EQ(result.reports[0].message, "Trying to write a value larger than VEHW_core_MAX_VALUE_ALLOWED for 'core'");
    }
  }
}

// The buffer starts at 256 bytes and grows fourfold; a growth that the allocator refuses ends the write with 2.
TEST(ChunkWriter, BufferGrowth) {
  // 600 bytes of code alone exceed the first 256, and two such executables exceed 1024, so each of
  // the two writes below forces one growth.
  std::vector<uint8_t> code(600, 0x5A);
  SmallExecutable exe;
  // Only the pointer is stored, so code must stay alive and must not be resized while exe is in
  // use.
  exe.ebin.objc = {(uint32_t)code.size(), code.data()};

  // The writer is driven by hand instead of through writeWith, because its capacity has to be read
  // between the writes, before term.
  Arena arena;
  Messages messages;
  messages.arena = &arena;
  cmpbe_chunk_writer writer;
  writer.user_data = &messages;
  ASSERT_EQ(cmpbe_chunk_writer_init(&writer, Messages::allocCallback, Messages::freeCallback,
                                    Messages::writerCallback), 0);
  EXPECT_EQ(writer.capacity, 256u);
  ASSERT_EQ(cmpbe_chunk_write_EBIN(&writer, &exe.ebin), 0);
  EXPECT_EQ(writer.capacity, 1024u);
  // The second executable is appended behind the first; nothing resets the writer between calls,
  // which is why the total passes 1024.
  ASSERT_EQ(cmpbe_chunk_write_EBIN(&writer, &exe.ebin), 0);
  EXPECT_EQ(writer.capacity, 4096u);
  // The allocator is asked for the full new capacity each time, not for the difference, and no
  // other allocations happen during the writes.
  EXPECT_EQ(arena.sizes, (std::vector<size_t>{256, 1024, 4096}));
  cmpbe_chunk_writer_term(&writer);

  // The allocator fails when the buffer must grow to 1024 bytes.
  WriteResult failed = writeWith([&](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_EBIN(w, &exe.ebin); }, 1);
  EXPECT_EQ(failed.status, 2);
  ASSERT_EQ(failed.reports.size(), 1u);
  EXPECT_EQ(failed.reports[0].status, 2);
  EXPECT_EQ(failed.reports[0].message, "Could not expand memory buffer");
  EXPECT_LE(failed.bytes.size(), 256u); // what was appended before the fault stays
  // The tag had already been stored when the growth failed. The range needs at least four bytes to
  // be present.
  EXPECT_EQ(std::vector<uint8_t>(failed.bytes.begin(), failed.bytes.begin() + 4), bytesOf("EBIN"));

  // Without an error callback the status alone reports it.
  Arena refusing;
  refusing.failFrom(1);
  Messages quiet;
  quiet.arena = &refusing;
  cmpbe_chunk_writer silent;
  silent.user_data = &quiet;
  ASSERT_EQ(cmpbe_chunk_writer_init(&silent, Messages::allocCallback, Messages::freeCallback, nullptr), 0);
  EXPECT_EQ(cmpbe_chunk_write_EBIN(&silent, &exe.ebin), 2);
  // A refused growth leaves the old buffer and its capacity in place, and term is still called for
  // it.
  EXPECT_EQ(silent.capacity, 256u);
  cmpbe_chunk_writer_term(&silent);
}

// Every tag laid out once by hand, field by field in payload order, with a distinct value in each field, so that
// two fields swapped or a field of the wrong width in the field table changes the bytes.
struct TypeZoo {
  // One structure whose seven members reach the kinds of type between them: four records hang one
  // level deeper, TPGE below the array, the other TPGE as matrix column, TPQU below the pointer
  // and TPPR below the block's member. The records point at each other, so an object of this type
  // must not be copied.
  cmpbe_chunk_TPGE scalar{};
  cmpbe_chunk_TPGE column{};
  cmpbe_chunk_TPAC tpac = {0x11};
  cmpbe_chunk_TPAR tpar{};
  cmpbe_chunk_TPMA tpma{};
  cmpbe_chunk_TPQU tpqu = {CMPBE_TPGE_SCALAR_SIZE_16};
  cmpbe_chunk_TPPR tppr = {CMPBE_TPGE_SCALAR_SIZE_32};
  cmpbe_chunk_TPPW tppw = {CMPBE_TPGE_SCALAR_SIZE_64};
  cmpbe_chunk_TPPO tppo{};
  cmpbe_chunk_TPSA tpsa = {0xABCDEF01};
  cmpbe_chunk_STRI instance = str("inst");
  cmpbe_chunk_TPSE blockMember{};
  cmpbe_chunk_TPIB tpib{};
  cmpbe_chunk_TPSE members[7]{};
  cmpbe_chunk_TPST tpst{};
  cmpbe_chunk_TYPE type{};

  TypeZoo() {
    scalar = {CMPBE_TPGE_SCALAR_TYPE_FLOAT, 4, CMPBE_TPGE_SCALAR_SIZE_32, CMPBE_TPGE_PRECISION_HIGHP, 16,
              (cmpbe_chunk_TPGE_aux_qualifier)63, 2};
    // Differs from scalar in every field, so a matrix that wrote the wrong TPGE would be noticed.
    column = {CMPBE_TPGE_SCALAR_TYPE_UINT, 3, CMPBE_TPGE_SCALAR_SIZE_16, CMPBE_TPGE_PRECISION_LOWP, 8,
              (cmpbe_chunk_TPGE_aux_qualifier)9, 1};
    tpar.array_size = 3;
    tpar.element_type.tpge = &scalar;
    tpma.nof_columns = 4;
    tpma.is_row_major = 1;
    tpma.major_stride = 64;
    tpma.column_type = column;
    tppo.scalar_size = CMPBE_TPGE_SCALAR_SIZE_32;
    tppo.address_space = CMPBE_TPPO_ADDRESS_SPACE_CONSTANT;
    tppo.pointed_type.tpqu = &tpqu;
    // 127 is the highest value of the symbol flags. The semantics of 78 is above what SYMB
    // accepts, but here it is a plain 32-bit number without that limit.
    blockMember = {str("ib"), 4, (cmpbe_chunk_symbol_flags)127, 9, 78, {}};
    blockMember.type.tppr = &tppr;
    tpib = {(cmpbe_chunk_TPIB_layout)15, CMPBE_TPIB_KIND_OUTPUT_BLOCK, 48, 1, &blockMember, &instance};
    const char *names[7] = {"a", "bb", "ccc", "dddd", "e", "f", "g"};
    // The index goes into four fields with different bases, so a value shows both its field and
    // its member: "ccc" at index 2 gets offset 0x102, flags 3, location 0x202 and semantics 0x302.
    for (uint32_t i = 0; i < 7; ++i)
      members[i] = {str(names[i]), 0x100 + i, (cmpbe_chunk_symbol_flags)(i + 1), (uint16_t)(0x200 + i), 0x300 + i, {}};
    // The seventh member nests a block, so chunks are written several levels deep and the sizes of
    // all outer chunks depend on the inner ones.
    members[0].type.tpac = &tpac;
    members[1].type.tpar = &tpar;
    members[2].type.tpma = &tpma;
    members[3].type.tppo = &tppo;
    members[4].type.tppw = &tppw;
    members[5].type.tpsa = &tpsa;
    members[6].type.tpib = &tpib;
    tpst = {256, 7, str("S"), members};
    type.tpst = &tpst;
  }

  static Bytes expected() {
    // Builds from the inside out: a chunk's size is known only once its payload is complete, so
    // the innermost records come first and are then wrapped.
    auto type = [](const Bytes &member) { return Bytes().chunk("TYPE", member); };
    // Flags take one byte, and a zero byte after them puts the 16-bit location on an even offset.
    // The member's TYPE comes last.
    auto member = [](const char *name, uint32_t offset, uint32_t flags, uint32_t location, uint32_t semantics,
                     const Bytes &t) {
      return Bytes().chunk("TPSE", Bytes().string(name).u32(offset).u8(flags).u8(0).u16(location).u32(semantics).raw(t));
    };
    Bytes scalar = Bytes().chunk("TPGE", Bytes().u8(1).u8(4).u8(2).u8(1).u32(16).u8(63).u8(2).u16(0));
    Bytes column = Bytes().chunk("TPGE", Bytes().u8(3).u8(3).u8(1).u8(3).u32(8).u8(9).u8(1).u16(0));
    Bytes opaque16 = Bytes().chunk("TPQU", Bytes().u8(1).u8(0).u16(0));
    Bytes opaque32 = Bytes().chunk("TPPR", Bytes().u8(2).u8(0).u16(0));
    Bytes opaque64 = Bytes().chunk("TPPW", Bytes().u8(3).u8(0).u16(0));
    // Layout and kind share the first four bytes with a zero u16. The instance name follows the
    // members, not the counts.
    Bytes block = Bytes().chunk("TPIB", Bytes().u8(15).u8(3).u16(0).u32(48).u32(1)
                                            .raw(member("ib", 4, 127, 9, 78, type(opaque32))).string("inst"));
    Bytes structure;
    structure.u32(256).u32(7).string("S");
    structure.raw(member("a", 0x100, 1, 0x200, 0x300, type(Bytes().chunk("TPAC", Bytes().u32(0x11)))));
    structure.raw(member("bb", 0x101, 2, 0x201, 0x301, type(Bytes().chunk("TPAR", Bytes().u32(3).raw(type(scalar))))));
    // One zero byte follows the column count and another follows the row-major flag, so the stride
    // begins at offset 8 - 4 = 4. The column is a TPGE chunk without a TYPE around it.
    structure.raw(member("ccc", 0x102, 3, 0x202, 0x302,
                         type(Bytes().chunk("TPMA", Bytes().u8(4).u8(0).u8(1).u8(0).u32(64).raw(column)))));
    structure.raw(member("dddd", 0x103, 4, 0x203, 0x303,
                         type(Bytes().chunk("TPPO", Bytes().u8(2).u8(3).u16(0).raw(type(opaque16))))));
    structure.raw(member("e", 0x104, 5, 0x204, 0x304, type(opaque64)));
    structure.raw(member("f", 0x105, 6, 0x205, 0x305, type(Bytes().chunk("TPSA", Bytes().u32(0xABCDEF01)))));
    structure.raw(member("g", 0x106, 7, 0x206, 0x306, type(block)));
    return type(Bytes().chunk("TPST", structure));
  }
};

struct SymbolTable {
  // Supplies the scalar that the symbol's type points at. Together with the pointers set in the
  // constructor, this ties the object to its own address, so it must not be copied.
  TypeZoo types;
  cmpbe_chunk_RLOC rloc[1] = {{0x0102, 0x0304, 0x0506, 0x0708}};
  cmpbe_chunk_RELO relo[1] = {{0x44, CMPBE_RELO_KIND_PSV_DISPLACEMENT, 6}};
  cmpbe_chunk_FIXP fixp[1] = {{0xFFFFFFFE, 2, 3, 1}};
  uint32_t initial[2] = {10, 20};
  cmpbe_chunk_SINI sini = {2, initial};
  cmpbe_chunk_SYMB symb{};
  cmpbe_chunk_SSYM ssym = {1, &symb};

  SymbolTable() {
    symb.name = str("sym");
    symb.flags = (cmpbe_chunk_symbol_flags)0x55;
    // 77 is the largest semantics the writer accepts for a symbol; 78 is refused.
    symb.semantics = (cmpbe_chunk_SYMB_semantics)77;
    symb.address = 0x1000;
    symb.binding = 7;
    symb.location = 9;
    symb.type.tpge = &types.scalar;
    // Unlike in EBIN, where the counts stand together in front, each count here is written
    // immediately before its own array.
    symb.nof_rloc = 1;
    symb.rloc = rloc;
    symb.nof_relo = 1;
    symb.relo = relo;
    symb.nof_fixp = 1;
    symb.fixp = fixp;
    symb.sini = &sini;
  }

  // The name comes first, then flags and semantics in one byte each with two bytes of padding, and
  // after the address the 16-bit binding and location.
  static Bytes expected() {
    Bytes symbol;
    symbol.string("sym").u8(0x55).u8(77).u16(0).u32(0x1000).u16(7).u16(9);
    symbol.chunk("TYPE", Bytes().chunk("TPGE", Bytes().u8(1).u8(4).u8(2).u8(1).u32(16).u8(63).u8(2).u16(0)));
    symbol.u32(1).chunk("RLOC", Bytes().u16(0x0102).u16(0x0304).u16(0x0506).u16(0x0708));
    // The relocation kind is a u16 with the value 13, the highest one accepted, and the next field
    // is a single byte. One zero byte completes the 8.
    symbol.u32(1).chunk("RELO", Bytes().u32(0x44).u16(13).u8(6).u8(0));
    symbol.u32(1).chunk("FIXP", Bytes().u32(0xFFFFFFFE).u32(2).u32(3).u8(1).u8(0).u16(0));
    symbol.chunk("SINI", Bytes().u32(2).u32(10).u32(20));
    return Bytes().chunk("SSYM", Bytes().u32(1).chunk("SYMB", symbol));
  }
};

// The optional members of an executable that SmallExecutable leaves out, and the other three stage descriptors.
struct ExecutableExtras {
  cmpbe_chunk_SPDb spdb = {0x89ABCDEF, 0x01234567};
  cmpbe_chunk_SPDc spdc = {0x0C0C};
  cmpbe_chunk_SPDv spdv = {0x0D0D};
  cmpbe_chunk_PDSC pdsc = {0x1111, 0x2222, 0x33};
  // One SVTX for each descriptor that SmallExecutable does not use. This one also carries the
  // optional PDSC and has nonzero leading bytes; the other two leave theirs at 0.
  cmpbe_chunk_SVTX blend = {6, 7, 8, 9, 10, &spdb, nullptr, nullptr, nullptr, &pdsc};
  cmpbe_chunk_SVTX compute = {0, 0, 0, 0, 0, nullptr, &spdc, nullptr, nullptr, nullptr};
  cmpbe_chunk_SVTX vertex = {0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &spdv, nullptr};
  cmpbe_chunk_FD3D fd3d = {CMPBE_FD3D_DEPTH_LESS_EQUAL};
  cmpbe_chunk_STRI rhsName = str("rhs");
  // The name of an XPTR is optional: the first entry has one, the second has null and must end
  // after its last number.
  cmpbe_chunk_XPTR xptr[2] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, &rhsName}, {10, 11, 12, 13, 14, 15, 16, 17, 18, nullptr}};
  cmpbe_chunk_XPTL xptl[1] = {{str("lhs"), 0x77, 2, xptr}};
  cmpbe_chunk_XPTA xpta = {1, xptl};
  cmpbe_chunk_VLKN vlkn = {0xF00F, 0x12345678};
  uint8_t code[4] = {0xC0, 0xDE, 0xC0, 0xDE};
  cmpbe_chunk_EBIN ebin[3]{};

  // The loop gives each executable its own descriptor and uses the index as data section offset,
  // so executables written in the wrong order differ in their bytes. The remaining optional
  // records go to the first one only.
  ExecutableExtras() {
    cmpbe_chunk_SVTX *svtx[3] = {&blend, &compute, &vertex};
    for (uint32_t i = 0; i < 3; ++i) {
      ebin[i].data_section_offset = i;
      ebin[i].svtx = svtx[i];
      ebin[i].objc = {4, code};
    }
    ebin[0].fd3d = &fd3d;
    ebin[0].xpta = &xpta;
    ebin[0].vlkn = &vlkn;
  }

  // The frame shared by the three executables: four zero counts, the offset, an FSHA of six zero
  // words, and the code at the end. Optional chunks belong between FSHA and OBJC.
  static Bytes executable(uint32_t dataSectionOffset, const Bytes &optional) {
    return Bytes().chunk("EBIN", Bytes()
                                     .u32(0).u32(0).u32(0).u32(0)
                                     .u32(dataSectionOffset)
                                     .chunk("FSHA", Bytes().u32(0).u32(0).u32(0).u32(0).u32(0).u32(0))
                                     .raw(optional)
                                     .chunk("OBJC", Bytes().u8(0xC0).u8(0xDE).u8(0xC0).u8(0xDE)));
  }

  static Bytes expected() {
    // Builds the five leading bytes from one number: 6 gives 6, 7, 8, 9, 10, while 0 stands for
    // five zeros and does not count up.
    auto svtx = [](uint32_t first, const Bytes &blocks) {
      Bytes payload;
      for (uint32_t i = 0; i < 5; ++i)
        payload.u8(first ? first + i : 0);
      return Bytes().chunk("SVTX", payload.u8(0).u16(0).raw(blocks));
    };
    Bytes xpta = Bytes().chunk(
        "XPTA", Bytes().u32(1).chunk("XPTL", Bytes()
                                                 .string("lhs").u32(0x77).u32(2)
                                                 .chunk("XPTR", Bytes().u32(1).u32(2).u32(3).u32(4).u32(5)
                                                                    .u8(6).u8(7).u8(8).u8(9).string("rhs"))
                                                 .chunk("XPTR", Bytes().u32(10).u32(11).u32(12).u32(13).u32(14)
                                                                    .u8(15).u8(16).u8(17).u8(18))));
    // The optional chunks have a fixed order: architecture block, FD3D, XPTA, VLKN.
    Bytes first;
    first.raw(svtx(6, Bytes().chunk("SPDb", Bytes().u32(0x89ABCDEF).u32(0x01234567))
                          .chunk("PDSC", Bytes().u16(0x1111).u16(0x2222).u8(0x33).u8(0).u16(0))));
    first.chunk("FD3D", Bytes().u8(3).u8(0).u16(0));
    first.raw(xpta);
    first.chunk("VLKN", Bytes().u16(0xF00F).u16(0).u32(0x12345678));
    // The result is three EBIN chunks one after the other with nothing around them, matching a
    // test case that writes them in a loop.
    return executable(0, first)
        .raw(executable(1, svtx(0, Bytes().chunk("SPDc", Bytes().u16(0x0C0C).u16(0)))))
        .raw(executable(2, svtx(0, Bytes().chunk("SPDv", Bytes().u16(0x0D0D).u16(0)))));
  }
};

// One container per stage, each stage with all of its members present.
struct Stages {
  // The stage records below point into exe, types and each other, so an object of this type must
  // stay where it was built.
  ExecutableExtras exe;
  TypeZoo types;
  uint32_t uniformSizes[2] = {0x40, 0x80};
  cmpbe_chunk_CBLE cble{};
  cmpbe_chunk_KPAR kpar[2] = {{str("x"), str("u_x"), (cmpbe_chunk_KPAR_flags)1}, {str("yy"), str("u_yy"), {}}};
  cmpbe_chunk_KWGS kwgs = {8, 4, 2};
  cmpbe_chunk_CCOM ccom{};
  cmpbe_chunk_OUTV outv[1] = {{str("color"), {}, 3, 2}};
  cmpbe_chunk_FOTV fotv = {1, outv};
  cmpbe_chunk_LCAL lcal = {0x5C};
  cmpbe_chunk_BLDM bldm = {(cmpbe_chunk_BLDM_flags)0x7FFF};
  cmpbe_chunk_ACHN achn[1] = {{str("smp"), str("uni"), CMPBE_ACHN_KIND_RT0, 1, 2, 3}};
  cmpbe_chunk_AINF ainf = {1, achn};
  cmpbe_chunk_CFRA cfra{};
  cmpbe_chunk_GPOS gpos = {(cmpbe_chunk_GPOS_kind)1, str("pa"), str("pb")};
  cmpbe_chunk_VMVW vmvw = {2};
  cmpbe_chunk_CVER cver{};
  // Used by both tessellation stages, which is why tessellation() can serve as the expectation for
  // either.
  cmpbe_chunk_MTES mtes = {3, CMPBE_MTES_PRIMITIVE_MODE_QUADS, CMPBE_MTES_VERTEX_SPACING_POW2, CMPBE_MTES_ORDERING_CW,
                           1, 64, 1, 5};
  cmpbe_chunk_CTSC ctsc{};
  cmpbe_chunk_CTSE ctse{};
  cmpbe_chunk_STRI linked = str("linked");
  cmpbe_chunk_SSRC ssrc = {0x55, str("src"), &linked};
  uint8_t d3dsBytes[4] = {9, 8, 7, 6};
  cmpbe_chunk_D3DS d3ds = {4, d3dsBytes};
  cmpbe_chunk_STRI variants = str("vars");

  Stages() {
    cble.ubuf = {2, uniformSizes};
    // Copies the record, not what it points to: the code and the vertex descriptor are still those
    // inside exe. The compute stage below refers to its executable by pointer instead.
    cble.ebin = exe.ebin[2];
    ccom.cmmn.vela.lang = CMPBE_VELA_LANG_OPENCL2;
    ccom.cmmn.ubuf = {2, uniformSizes};
    ccom.cmmn.nof_ebin = 1;
    ccom.cmmn.ebin = &exe.ebin[1];
    ccom.kern = {str("kern"), 2, kpar, 0x100, 0x2A, &kwgs};
    outv[0].type.tpac = &types.tpac;
    cfra.output_vars = &fotv;
    cfra.lcal = &lcal;
    cfra.bldm = &bldm;
    cfra.alpha_info = &ainf;
    cver.gpos = &gpos;
    cver.vmvw = &vmvw;
    ctsc.workgroup_local_size = 0x20;
    ctsc.mtes = mtes;
    ctse.mtes = mtes;
  }

  // The common block of a stage. The defaults describe one without uniform buffers or executables;
  // when ebin is given, ebins must state how many chunks it holds, because the number is written
  // as it is.
  static Bytes common(uint32_t lang, const Bytes &ubuf = Bytes().chunk("UBUF", Bytes().u32(0)), uint32_t ebins = 0,
                      const Bytes &ebin = Bytes()) {
    Bytes cmmn;
    cmmn.chunk("VELA", Bytes().u32(lang));
    for (int i = 0; i < 6; ++i)
      cmmn.chunk("SSYM", Bytes().u32(0));
    return Bytes().chunk("CMMN", cmmn.raw(ubuf).u32(ebins).raw(ebin));
  }
  // The version is 22 although the records leave it at 0, since the writer puts in its own. Chunks
  // in tail stand after the stage.
  static Bytes root(const Bytes &stage, const Bytes &tail = Bytes()) {
    return Bytes().chunk("QVB2", Bytes().u32(22).chunk("VEHW", Bytes().u32(0).u32(0).u32(0)).raw(stage).raw(tail));
  }
  static Bytes tessellation() {
    return Bytes().chunk("MTES", Bytes().u32(3).u8(3).u8(4).u8(2).u8(1).u32(64).u8(1).u8(5).u16(0));
  }

  // Chooses the layout by the stage's tag. The last return has no test of its own, so a name not
  // listed before it gets the CTSE layout.
  static Bytes expected(const char *stage) {
    Bytes ubuf = Bytes().chunk("UBUF", Bytes().u32(2).u32(0x40).u32(0x80));
    Bytes executables = ExecutableExtras::expected();
    std::string s = stage;
    if (s == "CBLE") {
      // The blend stage's one executable is the third of ExecutableExtras (the vertex descriptor).
      Bytes third = ExecutableExtras::executable(2, Bytes().chunk("SVTX", Bytes().u8(0).u8(0).u8(0).u8(0).u8(0).u8(0)
                                                                          .u16(0).chunk("SPDv", Bytes().u16(0x0D0D).u16(0))));
      // The blend stage has no CMMN: its uniform buffers stand between two symbol tables, and its
      // single executable follows without a count.
      return root(Bytes().chunk("CBLE", Bytes().chunk("SSYM", Bytes().u32(0)).raw(ubuf)
                                            .chunk("SSYM", Bytes().u32(0)).raw(third)));
    }
    if (s == "CCOM") {
      Bytes second = ExecutableExtras::executable(1, Bytes().chunk("SVTX", Bytes().u8(0).u8(0).u8(0).u8(0).u8(0).u8(0)
                                                                           .u16(0).chunk("SPDc", Bytes().u16(0x0C0C).u16(0))));
      // The parameter count comes before the parameters, and the work group sizes are the last
      // chunk. The 16-bit 0x2A is padded to 4 bytes.
      Bytes kern;
      kern.string("kern").u32(2);
      kern.chunk("KPAR", Bytes().string("x").string("u_x").u32(1));
      kern.chunk("KPAR", Bytes().string("yy").string("u_yy").u32(0));
      kern.u32(0x100).u16(0x2A).u16(0).chunk("KWGS", Bytes().u32(8).u32(4).u32(2));
      return root(Bytes().chunk("CCOM", common(5, ubuf, 1, second).chunk("KERN", kern)));
    }
    if (s == "CFRA") {
      Bytes fragment = common(0);
      // This count is one byte with three bytes of padding, whereas the count in AINF below is a
      // full u32.
      fragment.chunk("FOTV", Bytes().u8(1).u8(0).u16(0).chunk(
                                 "OUTV", Bytes().string("color").chunk("TYPE", Bytes().chunk("TPAC", Bytes().u32(0x11)))
                                             .u16(3).u16(2)));
      fragment.chunk("LCAL", Bytes().u8(0x5C).u8(0).u16(0));
      fragment.chunk("BLDM", Bytes().u32(0x7FFF));
      fragment.chunk("AINF", Bytes().u32(1).chunk("ACHN", Bytes().string("smp").string("uni").u8(6).u8(1).u8(2).u8(3)));
      return root(Bytes().chunk("CFRA", fragment));
    }
    if (s == "CVER")
      return root(Bytes().chunk("CVER", common(0)
                                            .chunk("GPOS", Bytes().u8(1).u8(0).u16(0).string("pa").string("pb"))
                                            .chunk("VMVW", Bytes().u8(2).u8(0).u16(0))),
                  Bytes()
                      .chunk("SSRC", Bytes().u32(0x55).string("src").string("linked"))
                      .chunk("D3DS", Bytes().u8(9).u8(8).u8(7).u8(6))
                      .string("vars"));
    // The control stage has the local work group size between the common block and MTES; the
    // evaluation stage goes straight to MTES.
    if (s == "CTSC")
      return root(Bytes().chunk("CTSC", common(0).u32(0x20).raw(tessellation())));
    return root(Bytes().chunk("CTSE", common(0).raw(tessellation())));
  }
};

TEST(ChunkWriter, EveryTagGoldenLayout) {
  SmallExecutable small;
  TypeZoo types;
  SymbolTable symbols;
  ExecutableExtras extras;
  Stages stages;
  // The lambda keeps its own copy of the root, so the root passed in may go away. The stages it
  // points to are not copied and have to outlive the cases.
  auto container = [](cmpbe_chunk_QVB2 root) {
    return [root](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_QVB2(w, &root); };
  };
  cmpbe_chunk_QVB2 blend{}, compute{}, fragment{}, vertex{}, control{}, evaluation{};
  blend.cble = &stages.cble;
  compute.ccom = &stages.ccom;
  fragment.cfra = &stages.cfra;
  vertex.cver = &stages.cver;
  // The root's optional members are set on the vertex container only; in the others they are null
  // and the stream ends with the stage.
  vertex.ssrc = &stages.ssrc;
  vertex.d3ds = &stages.d3ds;
  vertex.variants = &stages.variants;
  control.ctsc = &stages.ctsc;
  evaluation.ctse = &stages.ctse;
  struct Case {
    const char *what;
    std::function<int(cmpbe_chunk_writer *)> write;
    Bytes expected;
  } cases[] = {
      {"fragment executable", [&](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_EBIN(w, &small.ebin); },
       SmallExecutable::expected()},
      {"types", [&](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_TYPE(w, &types.type); }, TypeZoo::expected()},
      {"symbols", [&](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_SSYM(w, &symbols.ssym); },
       SymbolTable::expected()},
      {"executables",
       [&](cmpbe_chunk_writer *w) {
         int status = 0;
         // Stops at the first failure, so that its status is returned and not overwritten by a
         // later success.
         for (uint32_t i = 0; i < 3 && status == 0; ++i)
           status = cmpbe_chunk_write_EBIN(w, &extras.ebin[i]);
         return status;
       },
       ExecutableExtras::expected()},
      {"blend stage", container(blend), Stages::expected("CBLE")},
      {"compute stage", container(compute), Stages::expected("CCOM")},
      {"fragment stage", container(fragment), Stages::expected("CFRA")},
      {"vertex stage and the root's optional members", container(vertex), Stages::expected("CVER")},
      {"tessellation control stage", container(control), Stages::expected("CTSC")},
      {"tessellation evaluation stage", container(evaluation), Stages::expected("CTSE")},
  };
  std::set<std::string> covered;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteResult result = writeWith(c.write);
    ASSERT_EQ(result.status, 0) << (result.reports.empty() ? "" : result.reports[0].message);
    EXPECT_EQ(result.bytes, c.expected.data);
    // Collects the tags from the hand-made stream, not from the written bytes, so a tag counts as
    // covered only if somebody laid it out here.
    covered.insert(c.expected.tags.begin(), c.expected.tags.end());
  }
  // With GeometryContainerGoldenStream (CGEO, MGEO, GSVC) every tag is pinned by a hand-made layout.
  for (const char *geometry : {"CGEO", "MGEO", "GSVC"})
    covered.insert(geometry);
  // Walks the writer's own tag table, so a tag added there without a layout in these tests fails
  // by name.
  for (const cmpbe_chunk_tag_desc &desc : cmpbe_chunk_tags)
    EXPECT_EQ(covered.count(desc.name), 1u) << desc.name << " has no golden layout";
}

// Refusing allocation 0 makes init itself fail. The status of 2 must come from init, since the
// operation would return 0, and the error callback stays silent although one was passed.
TEST(ChunkWriter, InitFailureReportsNothing) {
  WriteResult result = writeWith([](cmpbe_chunk_writer *) { return 0; }, 0);
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.reports.empty());
}

} // namespace
