// The object-file view of a QVB2 container: sections cut from the executables' blobs, symbols, the printed text.
#include "QVB2ObjectFile.h"
#include "chunk_test_support.h"
#include "golden_containers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace chunktest;

namespace {

// On failure, view still holds the error, which the test must take, and sections stays empty.
struct Built {
  llvm::Expected<std::unique_ptr<vesk::QVB2ObjectFile>> view;
  std::string out;
  std::string sections;
};

// Writes the tree to container bytes, creates a view from them and captures both printed forms.
Built view(const cmpbe_chunk_QVB2 *root) {
  WriteResult binary = writeContainer(root);
  EXPECT_EQ(binary.status, 0);
  static std::vector<std::vector<uint8_t>> keep; // the view refers to its buffer
  // When the outer vector grows, its inner vectors are moved and their storage stays in place, so
  // views built earlier keep valid buffers.
  keep.push_back(binary.bytes);
  llvm::MemoryBufferRef buffer(
      llvm::StringRef(reinterpret_cast<const char *>(keep.back().data()), keep.back().size()), "container");
  std::string out;
  llvm::raw_string_ostream stream(out);
  Built built{vesk::createQVB2ObjectFile(buffer, stream), "", ""};
  stream.flush();
  built.out = out;
  // Testing the Expected also marks a success as checked, which LLVM requires before it is
  // destroyed. A failure is left for the caller.
  if (built.view) {
    llvm::raw_string_ostream sections(built.sections);
    vesk::printQVB2Sections(**built.view, sections);
    sections.flush();
  }
  return built;
}

std::string errorText(llvm::Error error) { return llvm::toString(std::move(error)); }

// A compute container with executables of the given code sizes, data section offsets and debug blobs.
struct Compute {
  std::vector<std::vector<uint8_t>> code;
  std::vector<uint8_t> debugBytes = {9, 9, 9, 9};
  cmpbe_chunk_DBUG debug{};
  std::vector<cmpbe_chunk_EBIN> executables;
  cmpbe_chunk_CCOM stage{};
  cmpbe_chunk_D3DS d3d{};
  cmpbe_chunk_QVB2 root{};
  // The members point at one another, root to stage and stage to executables, so an object must
  // stay where it was built: a copy would still refer to the original.
  Compute(std::initializer_list<std::pair<uint32_t, uint32_t>> sizesAndOffsets, bool withDebug = false) {
    debug = {4, debugBytes.data()};
    for (auto [size, offset] : sizesAndOffsets) {
      code.emplace_back(size);
      // Neighbouring bytes differ, so a cut that is off by one shows up in the contents. For size
      // 1024 the pattern starts 0, 7, 14 and repeats after 256 bytes.
      for (uint32_t i = 0; i < size; ++i)
        code.back()[i] = (uint8_t)(i * 7 + size);
      cmpbe_chunk_EBIN e{};
      e.data_section_offset = offset;
      // The executables share one debug chunk, yet the writer emits it once for each of them.
      e.dbug = withDebug ? &debug : nullptr;
      executables.push_back(e);
    }
    for (size_t i = 0; i < executables.size(); ++i)
      executables[i].objc = {(uint32_t)code[i].size(), code[i].data()};
    stage.cmmn.vela.lang = CMPBE_VELA_LANG_OPENCL;
    stage.cmmn.nof_ebin = (uint32_t)executables.size();
    // Taken after the last push_back, because growth of the vector would leave the pointer
    // dangling.
    stage.cmmn.ebin = executables.data();
    root.vehw.core = CMPBE_VEHW_CORE_TWOX;
    root.ccom = &stage;
  }
};

// The names of the view's symbols as BasicSymbolRef prints them.
std::vector<std::string> symbolNames(const vesk::QVB2ObjectFile &v) {
  // printName reaches the view's getSymbolName, so this covers the lookup past the last entry as
  // well.
  std::vector<std::string> names;
  for (const llvm::object::BasicSymbolRef &symbol : llvm::make_range(v.symbol_begin(), v.symbol_end())) {
    std::string name;
    llvm::raw_string_ostream out(name);
    llvm::cantFail(symbol.printName(out));
    names.push_back(out.str());
  }
  return names;
}

// The quoted form printQVB2Sections gives a code section, with the name's trailing space inside
// the quotes.
std::string code(uint32_t ref) { return "\".qvb2_code " + std::to_string(ref) + " \""; }

TEST(QVB2ObjectView, CutsTheFirstExecutableAtItsDataOffset) {
  Compute c({{1024, 256}, {8, 0xFFFFFFFFu}});
  Built b = view(&c.root);
  ASSERT_TRUE((bool)b.view) << errorText(b.view.takeError());
  vesk::QVB2ObjectFile &v = **b.view;
  ASSERT_EQ(v.getSections().size(), 3u);
  // Read from the view rather than fixed, since the numbering depends on how many blobs earlier
  // tests have written.
  uint32_t first = v.getSections()[0].Ref;
  EXPECT_EQ(b.sections, code(first) + " 256 0 text\n\"\" 768 256 data\n" + code(first + 1) + " 8 0 text\n");
  // Contents are the blob's bytes, split where the offset says.
  EXPECT_EQ(std::vector<uint8_t>(c.code[0].begin(), c.code[0].begin() + 256), v.getSections()[0].Data);
  EXPECT_EQ(std::vector<uint8_t>(c.code[0].begin() + 256, c.code[0].end()), v.getSections()[1].Data);
  // Two symbols, always; the data part's symbol has no name and no section.
  EXPECT_EQ(symbolNames(v), (std::vector<std::string>{".qvb2_code " + std::to_string(first) + " ", ""}));
  auto symbol = v.symbol_begin();
  EXPECT_EQ(*llvm::cantFail(v.getSymbolSection(symbol->getRawDataRefImpl())), *v.section_begin());
  ++symbol;
  EXPECT_EQ(llvm::cantFail(v.getSymbolSection(symbol->getRawDataRefImpl())), v.section_end());
  // errorToBool consumes the error, so the unsupported call is reported without ending the
  // process.
  EXPECT_TRUE(llvm::errorToBool(v.getSymbolFlags(symbol->getRawDataRefImpl()).takeError()));
  EXPECT_EQ(v.getFileFormatName(), "Vesk QVB2");
  EXPECT_EQ(v.getArch(), llvm::Triple::UnknownArch);
  EXPECT_EQ(v.getBytesInAddress(), 8u);
  // The text form is printed after ".qvb2_asm" on a line of its own, and kept in the view.
  EXPECT_EQ(b.out.rfind(".qvb2_asm\n.qvb2 start\n", 0), 0u);
  EXPECT_EQ(b.out, ".qvb2_asm\n" + v.getText().str() + "\n");
  // The text form gives the blob's full 1024 bytes: the cut at 256 exists only in the view's
  // sections.
  EXPECT_NE(v.getText().find(".qvb2.ccom.cmmn.ebin.objc 1024 " + std::to_string(first) + "\n"), llvm::StringRef::npos);
}

TEST(QVB2ObjectView, SymbolNamePastTheEntriesIsEmpty) {
  // One uncut blob fills a single entry, so the second symbol lies past the end of the list.
  Compute c({{16, 0xFFFFFFFFu}});
  Built b = view(&c.root);
  ASSERT_TRUE((bool)b.view);
  std::vector<std::string> names = symbolNames(**b.view);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "");
}

// Debug and D3D blobs are sections of their own, taken whole, and never shift the code blobs' offsets.
TEST(QVB2ObjectView, DebugAndD3DBlobsKeepTheCodeSectionsRight) {
  // Five blobs become seven sections. The splits in emission order are -1, 16, -1, 8 and -1;
  // without the debug entries, 16 would be tried on the 4-byte debug blob and fail. A data part
  // uses no reference number of its own.
  Compute c({{64, 16}, {32, 8}}, true);
  uint8_t d3dBytes[8] = {};
  c.d3d = {8, d3dBytes};
  c.root.d3ds = &c.d3d;
  Built b = view(&c.root);
  ASSERT_TRUE((bool)b.view) << errorText(b.view.takeError());
  uint32_t n = (*b.view)->getSections()[0].Ref;
  EXPECT_EQ(b.sections, code(n) + " 4 0 text\n" + code(n + 1) + " 16 0 text\n\"\" 48 16 data\n" + code(n + 2) +
                            " 4 0 text\n" + code(n + 3) + " 8 0 text\n\"\" 24 8 data\n" + code(n + 4) + " 8 0 text\n");
}

TEST(QVB2ObjectView, BlendCodeIsNeverCut) {
  Arena arena;
  cmpbe_chunk_QVB2 *root = golden::containers(arena)[6].root;
  ASSERT_NE(root->cble, nullptr);
  // Offset 2 lies inside the 4-byte blob, so it would give two sections of 2 bytes if blend code
  // were cut.
  root->cble->ebin.data_section_offset = 2;
  Built b = view(root);
  ASSERT_TRUE((bool)b.view);
  EXPECT_EQ(b.sections, code((*b.view)->getSections()[0].Ref) + " 4 0 text\n");
}

TEST(QVB2ObjectView, ReferenceNumbersContinueAcrossViews) {
  Compute c({{4, 0xFFFFFFFFu}, {4, 0xFFFFFFFFu}});
  Built first = view(&c.root);
  Built second = view(&c.root);
  ASSERT_TRUE(first.view && second.view);
  // The first view uses two numbers and the second goes on from there: creating a view does not
  // reset the count.
  EXPECT_EQ((*second.view)->getSections()[0].Ref, (*first.view)->getSections()[1].Ref + 1);
}

TEST(QVB2ObjectView, Errors) {
  // One byte past the end is the smallest offset refused.
  Compute beyond({{16, 17}});
  Built b = view(&beyond.root);
  ASSERT_FALSE((bool)b.view);
  EXPECT_EQ(errorText(b.view.takeError()), "Data section offset 17 is beyond its blob of 16 bytes");
  // The writer has already run by then, but the text is printed only after the offset check.
  EXPECT_EQ(b.out, "");

  // An offset equal to the size is valid and gives an empty data section at address 16.
  Compute atEnd({{16, 16}});
  Built whole = view(&atEnd.root);
  ASSERT_TRUE((bool)whole.view);
  EXPECT_EQ(whole.sections, code((*whole.view)->getSections()[0].Ref) + " 16 0 text\n\"\" 0 16 data\n");

  const char truncated[] = "QVB2\x40\0\0\0";
  std::string out;
  llvm::raw_string_ostream stream(out);
  // The length is passed explicitly because the bytes contain zeros, at which a C string would
  // end.
  auto bad = vesk::createQVB2ObjectFile(llvm::MemoryBufferRef(llvm::StringRef(truncated, 8), "bad"), stream);
  ASSERT_FALSE((bool)bad);
  EXPECT_FALSE(errorText(bad.takeError()).empty());
  stream.flush();
  EXPECT_EQ(out, "");
}

// The first view of a process names its first section with 231: checked in a newly started copy of this program.
void firstViewAndExit() {
  Compute c({{8, 4}});
  Built b = view(&c.root);
  // The result travels as the exit code, the only thing the parent process looks at.
  std::exit(b.view && b.sections == code(231) + " 4 0 text\n\"\" 4 4 data\n" ? 0 : 1);
}

TEST(QVB2ObjectViewDeathTest, FirstViewStartsAt231) {
  // This style starts the program afresh for the death test. A plain fork would inherit the count
  // already advanced by other tests, and the first number would not be 231.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(firstViewAndExit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
