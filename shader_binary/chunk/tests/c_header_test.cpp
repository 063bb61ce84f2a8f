// The container headers compile as C11 (c_records.c) and give C the same record layout as C++.
#include "c_records.h"
#include "chunk_test_support.h"

#include <gtest/gtest.h>

using namespace chunktest;

namespace {

TEST(ChunkCHeader, RecordSizesAgreeWithCxx) {
  for (uint32_t id = 0; id < CMPBE_CHUNK_ID_COUNT; ++id)
    EXPECT_EQ(chunk_c_record_sizes[id], cmpbe_chunk_tags[id].record_size) << cmpbe_chunk_tags[id].name;
}

// The container built with C initialisers writes exactly the bytes of the same container built in C++, so every
// member a C initialiser names sits where the C++ field table reads it.
TEST(ChunkCHeader, ContainerBuiltInCWritesLikeCxx) {
  static uint8_t name[] = "k";
  static uint8_t code[] = {1, 2, 3, 4, 5, 6, 7, 8};
  cmpbe_chunk_TPGE scalar{};
  scalar.scalar_type = CMPBE_TPGE_SCALAR_TYPE_UINT;
  scalar.vector_size = 4;
  scalar.scalar_size = CMPBE_TPGE_SCALAR_SIZE_16;
  scalar.precision = CMPBE_TPGE_PRECISION_LOWP;
  scalar.stride = 8;
  scalar.aux_qualifier = (cmpbe_chunk_TPGE_aux_qualifier)5;
  scalar.component = 3;
  cmpbe_chunk_TPPO pointer{};
  pointer.scalar_size = CMPBE_TPGE_SCALAR_SIZE_32;
  pointer.address_space = CMPBE_TPPO_ADDRESS_SPACE_CONSTANT;
  pointer.pointed_type.tpge = &scalar;
  cmpbe_chunk_RELO relocation{12, CMPBE_RELO_KIND_PSV_DISPLACEMENT, 1};
  cmpbe_chunk_SYMB symbol{};
  symbol.name = {1, name};
  symbol.flags = (cmpbe_chunk_symbol_flags)9;
  symbol.semantics = CMPBE_SYMB_SEMANTICS_MAX_VALUE_ALLOWED;
  symbol.address = 64;
  symbol.binding = 2;
  symbol.location = 3;
  symbol.type.tppo = &pointer;
  symbol.nof_relo = 1;
  symbol.relo = &relocation;
  cmpbe_chunk_SPDc spdc{7};
  cmpbe_chunk_SVTX svtx{};
  svtx.default_uniform_srt = 4;
  svtx.spdc = &spdc;
  cmpbe_chunk_EBIN executable{};
  executable.rt_num = 1;
  executable.fsha.flags = CMPBE_FSHA_FLAGS_MAX_VALUE_ALLOWED;
  executable.fsha.variant = CMPBE_FSHA_VARIANT_MAX_VALUE_ALLOWED;
  executable.svtx = &svtx;
  executable.objc = {sizeof code, code};
  cmpbe_chunk_CCOM stage{};
  stage.cmmn.vela.lang = CMPBE_VELA_LANG_OPENCL2;
  stage.cmmn.suni = {1, &symbol};
  stage.cmmn.nof_ebin = 1;
  stage.cmmn.ebin = &executable;
  stage.kern.name = {1, name};
  stage.kern.workgroup_local_size = 32;
  cmpbe_chunk_QVB2 root{};
  root.version = 22;
  root.vehw = {CMPBE_VEHW_CORE_TZIX, -1, 2};
  root.ccom = &stage;

  WriteResult fromCxx = writeContainer(&root);
  WriteResult fromC = writeContainer(chunk_c_container());
  ASSERT_EQ(fromCxx.status, 0);
  ASSERT_EQ(fromC.status, 0);
  EXPECT_EQ(fromC.bytes, fromCxx.bytes);

  // And what C wrote reads back into the values it set.
  Arena arena;
  ReadResult read = readContainer(fromC.bytes, arena);
  ASSERT_EQ(read.status, 0);
  const cmpbe_chunk_SYMB &back = read.root->ccom->cmmn.suni.symb[0];
  EXPECT_EQ(back.type.tppo->address_space, CMPBE_TPPO_ADDRESS_SPACE_CONSTANT);
  EXPECT_EQ(back.type.tppo->pointed_type.tpge->aux_qualifier, 5u);
  EXPECT_EQ(back.relo[0].kind, CMPBE_RELO_KIND_PSV_DISPLACEMENT);
  EXPECT_EQ(read.root->ccom->cmmn.ebin[0].fsha.flags, CMPBE_FSHA_FLAGS_MAX_VALUE_ALLOWED);
  EXPECT_EQ(read.root->vehw.major, -1);
}

} // namespace
