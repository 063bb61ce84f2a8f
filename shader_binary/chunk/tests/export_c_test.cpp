// The C-source export: the golden containers, exported and compiled at build time, write the same bytes; and the
// literals of the printed source.
#include "chunk_test_support.h"
#include "cmpbe_chunk_export_c.h"
#include "export_fixtures.h"
#include "golden_containers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace chunktest;

namespace {

TEST(ChunkExportC, CompiledFixturesWriteTheFixtureBytes) {
  Arena arena;
  std::vector<golden::Container> containers = golden::containers(arena);
  ASSERT_EQ(containers.size(), 7u);
  for (size_t i = 0; i < containers.size(); ++i) {
    SCOPED_TRACE(containers[i].stage);
    EXPECT_STREQ(exported_fixtures[i].stage, containers[i].stage);
    WriteResult expected = writeContainer(containers[i].root);
    WriteResult compiled = writeContainer(exported_fixtures[i].root);
    ASSERT_EQ(expected.status, 0);
    ASSERT_EQ(compiled.status, 0);
    EXPECT_EQ(compiled.bytes, expected.bytes);
  }
}

struct Export {
  int status;
  std::string text;
};

Export exportBytes(const std::vector<uint8_t> &bytes) {
  const cmpbe_export_c_allocator allocator = {std::malloc, std::free};
  cmpbe_export_c_input input = {};
  input.data = bytes.data();
  input.size = (uint32_t)bytes.size();
  char *text = reinterpret_cast<char *>(1);
  Export result{cmpbe_export_c_source(&allocator, &input, &text), ""};
  if (text && text != reinterpret_cast<char *>(1))
    result.text = text;
  std::free(text == reinterpret_cast<char *>(1) ? nullptr : text);
  if (result.status != 0)
    EXPECT_EQ(text, nullptr);
  return result;
}

Export exportContainer(const cmpbe_chunk_QVB2 *root) {
  WriteResult binary = writeContainer(root);
  EXPECT_EQ(binary.status, 0);
  return exportBytes(binary.bytes);
}

// A compute container with empty symbol tables and buffers, a negative major revision and the given variants text.
struct Small {
  uint8_t code[4] = {1, 2, 3, 4};
  cmpbe_chunk_CCOM stage{};
  cmpbe_chunk_STRI variants{};
  cmpbe_chunk_QVB2 root{};
  explicit Small(const std::string &text) : bytes(text) {
    stage.cmmn.vela.lang = CMPBE_VELA_LANG_OPENCL;
    stage.cmmn.nof_ebin = 1;
    executable.objc = {4, code};
    stage.cmmn.ebin = &executable;
    variants = {(uint32_t)bytes.size(), reinterpret_cast<uint8_t *>(&bytes[0])};
    root.vehw = {CMPBE_VEHW_CORE_TWOX, -3, 0};
    root.ccom = &stage;
    root.variants = &variants;
  }
  std::string bytes;
  cmpbe_chunk_EBIN executable{};
};

TEST(ChunkExportC, Literals) {
  Small small(std::string("\x01" "a/\"bq", 6));
  Export e = exportContainer(&small.root);
  ASSERT_EQ(e.status, 0);
  const std::string &t = e.text;
  // Escapes: 0x01, then "a" after a closed and reopened literal; "/" and '"' always escaped; "b" after an escape.
  EXPECT_NE(t.find("[] = \"\\x01\"\"a\\x2f\\x22\"\"bq\";\n"), std::string::npos);
  EXPECT_NE(t.find("static const cmpbe_chunk_STRI STRI_"), std::string::npos);
  EXPECT_NE(t.find(" = { .size = 6, .data = (u8*)b_"), std::string::npos);
  // Empty symbol tables and buffers: counts 0 and NULL, with no arrays printed for them.
  EXPECT_NE(t.find("static const cmpbe_chunk_SSYM SSYM_"), std::string::npos);
  EXPECT_NE(t.find("{\n\t.count = (u32) 0x0,\n\t.symb = NULL,\n};\n"), std::string::npos);
  EXPECT_NE(t.find("{\n\t.count = (u32) 0x0,\n\t.sizes = NULL,\n};\n"), std::string::npos);
  EXPECT_EQ(t.find("static cmpbe_chunk_SYMB a_"), std::string::npos);
  EXPECT_EQ(t.find("static u32 d_"), std::string::npos);
  // Numbers and enumerations.
  EXPECT_NE(t.find("\t.core = (cmpbe_chunk_VEHW_core) 0xc,\n\t.major = (s32) 0xfffffffd,\n\t.minor = (s32) 0x0,\n"),
            std::string::npos);
  EXPECT_NE(t.find("\t.lang = (cmpbe_chunk_VELA_lang) 0x3,\n"), std::string::npos);
  // The root: the only definition without "static const", its optional members by address or NULL.
  EXPECT_NE(t.find("cmpbe_chunk_QVB2 QVB2 =\n{\n\t.version = 22,\n\t.vehw = VEHW_"), std::string::npos);
  EXPECT_NE(t.find("\t.cble = NULL,\n\t.ccom = (cmpbe_chunk_CCOM*)&CCOM_"), std::string::npos);
  EXPECT_NE(t.find("\t.variants = (cmpbe_chunk_STRI*)&STRI_"), std::string::npos);
  EXPECT_EQ(t.find("static const cmpbe_chunk_QVB2"), std::string::npos);
  EXPECT_EQ(t.rfind("#if defined(__GNUC__)\n#pragma GCC diagnostic push\n", 0), 0u);
}

// Whatever the text before it, the pop block starts at a length that is a multiple of 4.
TEST(ChunkExportC, LengthBeforeThePopBlockIsAMultipleOf4) {
  const std::string pop = "#if defined(__GNUC__)\n#pragma GCC diagnostic pop\n#endif\n";
  for (std::string text : {"a", "ab", "abc", "abcd", "abcde"}) {
    Small small(text);
    Export e = exportContainer(&small.root);
    ASSERT_EQ(e.status, 0);
    size_t at = e.text.size() - pop.size();
    EXPECT_EQ(e.text.substr(at), pop);
    EXPECT_EQ(at % 4, 0u) << text;
  }
}

TEST(ChunkExportC, TypeWithoutAKindPrintsElevenNulls) {
  Arena arena;
  cmpbe_chunk_writer writer;
  writer.user_data = &arena;
  ASSERT_EQ(cmpbe_chunk_writer_init(&writer, Arena::allocCallback, nullptr, nullptr), 0);
  cmpbe_chunk_TYPE type{};
  ASSERT_EQ(cmpbe_export_c_TYPE(&writer, &type), 0);
  std::string text(reinterpret_cast<char *>(writer.buffer), writer.size);
  char head[64];
  std::snprintf(head, sizeof head, "static const cmpbe_chunk_TYPE TYPE_%llx =\n{\n",
                (unsigned long long)(uintptr_t)&type);
  EXPECT_EQ(text, std::string(head) +
                      "\t.tpac = NULL,\n\t.tpar = NULL,\n\t.tpge = NULL,\n\t.tpib = NULL,\n\t.tpma = NULL,\n"
                      "\t.tppo = NULL,\n\t.tpqu = NULL,\n\t.tppr = NULL,\n\t.tppw = NULL,\n\t.tpsa = NULL,\n"
                      "\t.tpst = NULL,\n};\n");
  EXPECT_EQ(cmpbe_export_c_TYPE(&writer, nullptr), 0);
  EXPECT_EQ(writer.size, text.size());
}

TEST(ChunkExportC, UnreadableInputOrNoMemoryGivesTwo) {
  EXPECT_EQ(exportBytes({}).status, 2);
  EXPECT_EQ(exportBytes({'Q', 'V', 'B', '2', 200, 0, 0, 0}).status, 2);
  Small small("abc");
  WriteResult binary = writeContainer(&small.root);
  std::vector<uint8_t> cut(binary.bytes.begin(), binary.bytes.end() - 4);
  EXPECT_EQ(exportBytes(cut).status, 2);
}

// A writer that already holds text grows as often as a whole piece needs, never writing past its buffer, and a
// piece is cut at 1023 characters.
TEST(ChunkExportC, WriterPrintfGrowsUntilThePieceFits) {
  Arena arena;
  Messages messages;
  messages.arena = &arena;
  cmpbe_chunk_writer writer;
  writer.user_data = &messages;
  ASSERT_EQ(cmpbe_chunk_writer_init(&writer, Messages::allocCallback, Messages::freeCallback, Messages::writerCallback), 0);
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(cmpbe_chunk_write_u8(&writer, 'x'), 0);
  ASSERT_EQ(writer.capacity, 256u);
  std::string piece(1000, 'p');
  ASSERT_EQ(cmpbe_chunk_writer_printf(&writer, "%s", piece.c_str()), 0);
  EXPECT_EQ(writer.size, 1200u);
  EXPECT_GE(writer.capacity, 1200u + 1024u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(writer.buffer) + 200), piece);
  std::string longPiece(3000, 'q');
  ASSERT_EQ(cmpbe_chunk_writer_printf(&writer, "%s", longPiece.c_str()), 0);
  EXPECT_EQ(writer.size, 1200u + 1023u);
  EXPECT_EQ(writer.buffer[writer.size], 0);

  arena.failFrom(arena.requests());
  std::string fill(1023, 'f');
  uint32_t size = writer.size;
  while (writer.size + 1024 <= writer.capacity)
    ASSERT_EQ(cmpbe_chunk_writer_printf(&writer, "%s", fill.c_str()), 0);
  EXPECT_EQ(cmpbe_chunk_writer_printf(&writer, "x"), 2);
  ASSERT_EQ(messages.reports.size(), 1u);
  EXPECT_EQ(messages.reports[0].message, "Could not expand memory buffer");
  EXPECT_GT(writer.size, size);
  cmpbe_chunk_writer_term(&writer);
}

} // namespace
