// Golden streams of the writer, its value and union checks, and its buffer growth.
#include "chunk_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace chunktest;

namespace {

// Runs chunk operations on a fresh writer and collects what they produced.
WriteResult writeWith(const std::function<int(cmpbe_chunk_writer *)> &operations, long failFrom = -1) {
  Arena arena;
  arena.failFrom(failFrom);
  Messages messages;
  messages.arena = &arena;
  cmpbe_chunk_writer writer;
  writer.user_data = &messages;
  WriteResult result{};
  result.status = cmpbe_chunk_writer_init(&writer, Messages::allocCallback, Messages::freeCallback,
                                          Messages::writerCallback);
  if (result.status == 0)
    result.status = operations(&writer);
  if (writer.capacity)
    result.bytes.assign(writer.buffer, writer.buffer + writer.size);
  EXPECT_EQ(writer.position, writer.size);
  cmpbe_chunk_writer_term(&writer);
  result.reports = messages.reports;
  return result;
}

cmpbe_chunk_STRI str(const char *text) {
  return cmpbe_chunk_STRI{(uint32_t)std::strlen(text), reinterpret_cast<uint8_t *>(const_cast<char *>(text))};
}

std::vector<uint8_t> bytesOf(const char *text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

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

TEST(ChunkWriter, NullRecordsAppendNothing) {
  WriteResult result = writeWith([](cmpbe_chunk_writer *w) {
    return cmpbe_chunk_write_QVB2(w, nullptr) | cmpbe_chunk_write_STRI(w, nullptr) |
           cmpbe_chunk_write_TYPE(w, nullptr) | cmpbe_chunk_write_EBIN(w, nullptr) | cmpbe_chunk_write_CMMN(w, nullptr);
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.bytes.empty());
}

TEST(ChunkWriter, PrimitivesAreLittleEndian) {
  WriteResult result = writeWith([](cmpbe_chunk_writer *w) {
    return cmpbe_chunk_write_u8(w, 0x11) | cmpbe_chunk_write_u16(w, 0x2233) | cmpbe_chunk_write_u32(w, 0x44556677) |
           cmpbe_chunk_write_zero_u8(w);
  });
  EXPECT_EQ(result.bytes, (std::vector<uint8_t>{0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 0x00}));
}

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
  cmpbe_chunk_RLOC rloc[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  cmpbe_chunk_EPTA epta[1] = {{str("lhs"), 9, str("rhs"), 10}};
  cmpbe_chunk_STRI entry = str("main");
  uint8_t debugBytes[5] = {1, 2, 3, 4, 5};
  cmpbe_chunk_DBUG dbug = {5, debugBytes};
  cmpbe_chunk_RELO relo[1] = {{0x100, CMPBE_RELO_KIND_ABS32, 3}};
  cmpbe_chunk_GREL grel = {1, relo};
  uint8_t rtIndex[1] = {7};
  cmpbe_chunk_TPGE_scalar_size rtSize[1] = {CMPBE_TPGE_SCALAR_SIZE_16};
  cmpbe_chunk_TPGE_scalar_type rtType[1] = {CMPBE_TPGE_SCALAR_TYPE_UINT};
  uint32_t rtReturn[1] = {0xCAFE};
  cmpbe_chunk_SPDf spdf = {1, 0x0203, 1, rtIndex, rtSize, rtType, rtReturn};
  cmpbe_chunk_SVTX svtx = {1, 2, 3, 4, 5, nullptr, nullptr, &spdf, nullptr, nullptr};
  uint8_t code[6] = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02};
  cmpbe_chunk_EBIN ebin{};

  SmallExecutable() {
    ebin.rt_num = 1;
    ebin.aux_idx = 2;
    ebin.nof_rloc = 2;
    ebin.nof_epta = 1;
    ebin.rloc = rloc;
    ebin.epta = epta;
    ebin.data_section_offset = 0x40;
    ebin.fsha = {0x10, 0x20, 0x30, 0x40, (cmpbe_chunk_FSHA_flags)0x200, (cmpbe_chunk_FSHA_variant)0x3FFF};
    ebin.entrypoint_name = &entry;
    ebin.dbug = &dbug;
    ebin.grel = &grel;
    ebin.svtx = &svtx;
    ebin.objc = {6, code};
  }

  static Bytes expected() {
    Bytes spdf;
    spdf.u8(1).u8(0).u16(0x0203).u32(1);
    spdf.u8(7).u8(0).u16(0);   // rt_index, padding
    spdf.u8(1).u8(0).u16(0);   // size, padding
    spdf.u8(3).u8(0).u16(0);   // type, padding
    spdf.u32(0xCAFE);          // return_addr
    Bytes payload;
    payload.u32(1).u32(2).u32(2).u32(1);
    payload.chunk("RLOC", Bytes().u16(1).u16(2).u16(3).u16(4));
    payload.chunk("RLOC", Bytes().u16(5).u16(6).u16(7).u16(8));
    payload.chunk("EPTA", Bytes().string("lhs").u32(9).string("rhs").u32(10));
    payload.u32(0x40);
    payload.chunk("FSHA", Bytes().u32(0x10).u32(0x20).u32(0x30).u32(0x40).u32(0x200).u32(0x3FFF));
    payload.string("main");
    payload.chunk("DBUG", Bytes().u8(1).u8(2).u8(3).u8(4).u8(5).u8(0).u8(0).u8(0));
    payload.chunk("GREL", Bytes().u32(1).chunk("RELO", Bytes().u32(0x100).u16(3).u8(3).u8(0)));
    payload.chunk("SVTX", Bytes().u8(1).u8(2).u8(3).u8(4).u8(5).u8(0).u16(0).chunk("SPDf", spdf));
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
  uint32_t indexCounts[2] = {3, 4};
  cmpbe_chunk_GSVC gsvc = {2, indexCounts, 5, 6};
  cmpbe_chunk_CGEO cgeo{};
  cgeo.cmmn.vela.lang = CMPBE_VELA_LANG_ESSL320;
  cgeo.mgeo = {1, 2, 1, CMPBE_MGEO_INPUT_TRIANGLES, CMPBE_MGEO_OUTPUT_TRIANGLE_STRIP, 0xF, 3, 4};
  cgeo.gsvc = &gsvc;
  cmpbe_chunk_STRI variants = str("v");
  cmpbe_chunk_QVB2 root{};
  root.version = 7;
  root.vehw = {CMPBE_VEHW_CORE_TWOX, -1, 0};
  root.cgeo = &cgeo;
  root.variants = &variants;

  Bytes emptySymbols = Bytes().chunk("SSYM", Bytes().u32(0));
  Bytes cmmn;
  cmmn.chunk("VELA", Bytes().u32(8));
  for (int i = 0; i < 6; ++i)
    cmmn.raw(emptySymbols);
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
  EXPECT_EQ(cmpbe_chunk_size_CGEO(&cgeo), stage.data.size());
  EXPECT_EQ(cmpbe_chunk_size_CMMN(&cgeo.cmmn), cmmn.data.size());
}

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
    SmallExecutable exe;
    cmpbe_chunk_TPGE tpge{};
    cmpbe_chunk_MTES mtes{};
    cmpbe_chunk_SYMB symb{};
    cmpbe_chunk_TPAC tpac{};
    symb.type.tpac = &tpac;
    c.change(exe, tpge, mtes, symb);
    cmpbe_chunk_SSYM ssym = {1, &symb};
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
  std::vector<uint8_t> code(600, 0x5A);
  SmallExecutable exe;
  exe.ebin.objc = {(uint32_t)code.size(), code.data()};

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
  ASSERT_EQ(cmpbe_chunk_write_EBIN(&writer, &exe.ebin), 0);
  EXPECT_EQ(writer.capacity, 4096u);
  EXPECT_EQ(arena.sizes, (std::vector<size_t>{256, 1024, 4096}));
  cmpbe_chunk_writer_term(&writer);

  // The allocator fails when the buffer must grow to 1024 bytes.
  WriteResult failed = writeWith([&](cmpbe_chunk_writer *w) { return cmpbe_chunk_write_EBIN(w, &exe.ebin); }, 1);
  EXPECT_EQ(failed.status, 2);
  ASSERT_EQ(failed.reports.size(), 1u);
  EXPECT_EQ(failed.reports[0].status, 2);
  EXPECT_EQ(failed.reports[0].message, "Could not expand memory buffer");
  EXPECT_LE(failed.bytes.size(), 256u); // what was appended before the fault stays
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
  EXPECT_EQ(silent.capacity, 256u);
  cmpbe_chunk_writer_term(&silent);
}

TEST(ChunkWriter, InitFailureReportsNothing) {
  WriteResult result = writeWith([](cmpbe_chunk_writer *) { return 0; }, 0);
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.reports.empty());
}

} // namespace
