//===- FillKernelsTest.cpp - The fill-kernel program container ------------===//
//
// The container joined from fixture QVB2 binaries: its chunk layout, string
// table and TERM offset, its reading as a program, the load of all 26
// kernels through the embedded-program seam, and the refusals.
//
//===----------------------------------------------------------------------===//

#include "FillKernels.h"

#include "CompilerTestSupport.h"
#include "Qvb2TestSupport.h"
#include "clcc/BuiltinKernels.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccContainer.h"
#include "clcc/ClccKernel.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/Endian.h"
#include "llvm/Support/MemoryBuffer.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace clcc;
using namespace llvm;

namespace {

/// A QVB2 compute binary of a kernel of that name.
std::vector<uint8_t> fixtureBinary(const char *KernelName) {
  // The descriptors only point at each other: Root at Compute, and Compute at the characters of
  // Name. All three locals therefore have to live until writeQvb2 returns. The name's size leaves
  // out the terminator, so "fill_buffer_1" is recorded with 13.
  cmpbe_chunk_CCOM Compute{};
  Compute.cmmn.vela.lang = CMPBE_VELA_LANG_OPENCL2;
  std::string Name = KernelName;
  Compute.kern.name = {static_cast<uint32_t>(Name.size()), reinterpret_cast<uint8_t *>(&Name[0])};
  cmpbe_chunk_QVB2 Root{};
  Root.vehw = {CMPBE_VEHW_CORE_TWOX, 0, 0};
  Root.ccom = &Compute;
  std::string Bytes = writeQvb2(Root);
  return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

// Supplies one binary per kernel, in table order. Refs owns nothing and points into Binaries, so a
// Fixture must outlive what uses its Refs, and a copied Fixture would still refer to the
// original's bytes.
struct Fixture {
  std::vector<std::vector<uint8_t>> Binaries;
  std::vector<ArrayRef<uint8_t>> Refs;
  Fixture() {
    for (const char *Name : FillKernelNames)
      Binaries.push_back(fixtureBinary(Name));
    for (const auto &B : Binaries)
      Refs.emplace_back(B);
  }
};

/// Chunk offsets of a container, walked from its start.
std::vector<size_t> chunkOffsets(const std::vector<uint8_t> &Bytes) {
  std::vector<size_t> Offsets;
  // A step is the 8-byte tag and length plus the payload, with no padding: a payload of 28 moves
  // At by 36. A chunk with an empty payload still advances by 8, so the walk ends.
  for (size_t At = 0; At + 8 <= Bytes.size(); At += 8 + support::endian::read32le(&Bytes[At + 4]))
    Offsets.push_back(At);
  return Offsets;
}

// The caller must pass an offset with at least four bytes after it; there is no range check.
std::string tagAt(const std::vector<uint8_t> &Bytes, size_t Offset) {
  return std::string(reinterpret_cast<const char *>(&Bytes[Offset]), 4);
}

// read32le accepts unaligned addresses, which the TERM checks need because that chunk starts off a
// 4-byte boundary.
uint32_t wordAt(const std::vector<uint8_t> &Bytes, size_t Offset) { return support::endian::read32le(&Bytes[Offset]); }

TEST(FillKernelsContainer, ChunkLayout) {
  Fixture F;
  Expected<std::vector<uint8_t>> Joined = joinFillKernels(F.Refs);
  ASSERT_TRUE(bool(Joined)) << toString(Joined.takeError());
  const std::vector<uint8_t> &Bytes = *Joined;
  std::vector<size_t> Offsets = chunkOffsets(Bytes);
  // One CLCC chunk, 26 pairs of QVBX and KRNL, then STRT and TERM: 1 + 52 + 2 = 55.
  ASSERT_EQ(Offsets.size(), 55u);
  EXPECT_EQ(tagAt(Bytes, 0), "CLCC");
  EXPECT_EQ(wordAt(Bytes, 8), 55u) << "chunk count";
  EXPECT_EQ(wordAt(Bytes, 12), 3u) << "version";
  // Chunk indices in the format count from 1, while Offsets counts from 0, so index 54 is
  // Offsets[53].
  EXPECT_EQ(wordAt(Bytes, 16), 54u) << "string table index";

  // Chunks 2 to 53: QVBX then its KRNL, kernel by kernel.
  uint32_t NameOffset = 59;
  for (unsigned K = 0; K < FillKernelCount; ++K) {
    size_t Qvbx = Offsets[1 + 2 * K], Krnl = Offsets[2 + 2 * K];
    ASSERT_EQ(tagAt(Bytes, Qvbx), "QVBX") << FillKernelNames[K];
    // The payload length covers the two words checked next as well as the binary, hence the extra
    // 8.
    EXPECT_EQ(wordAt(Bytes, Qvbx + 4), 8 + F.Binaries[K].size());
    EXPECT_EQ(wordAt(Bytes, Qvbx + 8), 0u) << "next";
    EXPECT_EQ(wordAt(Bytes, Qvbx + 12), 0u) << "reserved";
    EXPECT_EQ(std::memcmp(&Bytes[Qvbx + 16], F.Binaries[K].data(), F.Binaries[K].size()), 0);
    ASSERT_EQ(tagAt(Bytes, Krnl), "KRNL");
    ASSERT_EQ(wordAt(Bytes, Krnl + 4), 28u);
    // The first two words are the arguments joinFillKernels gives getWriteView. Both 58s are the
    // offset of the shared empty string, and 2 + 2 * K is the one-based index of the kernel's QVBX
    // chunk: kernel 0 refers to chunk 2, which is Offsets[1].
    const uint32_t Expected[7] = {1, 32, 0, 58, NameOffset, 2 + 2 * K, 58};
    for (unsigned W = 0; W < 7; ++W)
      EXPECT_EQ(wordAt(Bytes, Krnl + 8 + 4 * W), Expected[W]) << FillKernelNames[K] << " word " << W;
    // Names are packed with their terminators: "fill_buffer_1" takes 14 bytes, so the second name
    // starts at 59 + 14 = 73.
    NameOffset += static_cast<uint32_t>(std::strlen(FillKernelNames[K])) + 1;
  }

  // The string table: options at 0, the empty text at 58, the names from 59, 575 bytes in all.
  size_t Strt = Offsets[53];
  ASSERT_EQ(tagAt(Bytes, Strt), "STRT");
  ASSERT_EQ(wordAt(Bytes, Strt + 4), 575u);
  const char *Strings = reinterpret_cast<const char *>(&Bytes[Strt + 8]);
  EXPECT_STREQ(Strings, FillKernelOptions);
  EXPECT_EQ(std::strlen(FillKernelOptions), 57u);
  EXPECT_EQ(Strings[58], '\0');
  size_t At = 59;
  for (const char *Name : FillKernelNames) {
    EXPECT_STREQ(Strings + At, Name);
    At += std::strlen(Name) + 1;
  }
  // Landing exactly on the payload length shows that nothing follows the last name; the names and
  // their terminators take 575 - 59 = 516 bytes.
  EXPECT_EQ(At, 575u);

  // TERM follows the table directly and ends the container; packed chunks leave it unaligned.
  size_t Term = Offsets[54];
  EXPECT_EQ(Term, Strt + 8 + 575);
  EXPECT_EQ(tagAt(Bytes, Term), "TERM");
  EXPECT_EQ(wordAt(Bytes, Term + 4), 0u);
  EXPECT_EQ(Term + 8, Bytes.size());
  EXPECT_EQ(Strt % 4, 0u) << "the fixture binaries keep the table aligned";
  // With the table on a 4-byte boundary, TERM lies 8 + 575 = 583 bytes further on, and 583 % 4 is
  // 3.
  EXPECT_EQ(Term % 4, 3u);
}

TEST(FillKernelsContainer, ReadsAsAProgramOfBinariesOnly) {
  Fixture F;
  Expected<std::vector<uint8_t>> Joined = joinFillKernels(F.Refs);
  ASSERT_TRUE(bool(Joined));
  LLVMContext Context;
  auto Container = ClccContainer::create(Joined->data(), Joined->size(), Context);
  ASSERT_TRUE(Container);
  EXPECT_EQ(Container->getChunkCount(), 55u);
  EXPECT_TRUE(Container->getSourceText().empty()) << "no CLCS chunk";
  ClccContainerView *View = Container->getView(1, 32, "*");
  ASSERT_TRUE(View);
  EXPECT_EQ(View->getOptions(), FillKernelOptions);
  // Together with the loop below, this fixes the exact set of kernels: 26 names in total, and each
  // listed name present with one variant.
  EXPECT_EQ(View->getKernelNames().size(), 26u);
  for (const char *Name : FillKernelNames)
    EXPECT_EQ(View->countKernelVariants(Name), 1u) << Name;
  EXPECT_EQ(Container->getView(1, 64, "*"), nullptr) << "32-bit pointers only";
}

/// The embedded form: the length word, then the container, read back from the generated source's bytes.
std::vector<uint8_t> embeddedBytes(const std::string &Source) {
  std::vector<uint8_t> Bytes;
  // Matches the array's bytes alone, since the generated source has no other two-digit hex literal
  // followed by a comma. It relies on the writer's lowercase "0x%02x," format.
  std::regex Byte("0x([0-9a-f]{2}),");
  for (auto It = std::sregex_iterator(Source.begin(), Source.end(), Byte); It != std::sregex_iterator(); ++It)
    Bytes.push_back(static_cast<uint8_t>(std::stoul((*It)[1].str(), nullptr, 16)));
  return Bytes;
}

TEST(FillKernelsContainer, LoadsThroughTheEmbeddedProgram) {
  Fixture F;
  Expected<std::vector<uint8_t>> Joined = joinFillKernels(F.Refs);
  ASSERT_TRUE(bool(Joined));
  std::string Source;
  raw_string_ostream OS(Source);
  writeEmbeddedFillKernels(*Joined, OS);
  // Source is read directly below, so text still buffered in the stream has to reach it first.
  OS.flush();
  EXPECT_NE(Source.find("setBuiltinKernelsProgram(FillKernelsProgram + 4, Size)"), std::string::npos);
  std::vector<uint8_t> Embedded = embeddedBytes(Source);
  ASSERT_EQ(Embedded.size(), 4 + Joined->size());
  EXPECT_EQ(support::endian::read32le(Embedded.data()), Joined->size());
  EXPECT_TRUE(std::equal(Joined->begin(), Joined->end(), Embedded.begin() + 4));

  // The kernels are requested by one list with semicolons between the names.
  std::string List;
  for (const char *Name : FillKernelNames)
    List += (List.empty() ? "" : ";") + std::string(Name);
  const uint32_t Length = support::endian::read32le(Embedded.data());
  // Installs the program from the bytes parsed out of the generated text, skipping the length word
  // just as the generated function does. Embedded stays in scope until the program is reset at the
  // end of the test.
  setBuiltinKernelsProgram(Embedded.data() + 4, Length);
  {
    CompilerFixture Compiler;
    EXPECT_EQ(clcc_create_builtin_kernels(Compiler.handle(), List.c_str()), 0) << Compiler.log();
    EXPECT_EQ(Compiler.compiler().getKernelCache().size(), 26u);
    for (unsigned K = 0; K < FillKernelCount; ++K) {
      clcc_kernel Kernel = nullptr;
      ASSERT_EQ(clcc_get_kernel(Compiler.handle(), FillKernelNames[K], &Kernel), 0) << FillKernelNames[K];
      const ClccKernel &Object = *reinterpret_cast<ClccKernel *>(Kernel);
      ASSERT_EQ(Object.getVariants().size(), 1u) << "one binary, no variants";
      clcc_binary_desc Desc{};
      ASSERT_EQ(clcc_kernel_get_binary(&Kernel, &Desc), 0);
      // Compares whole binaries, so a kernel paired with its neighbour's code would fail here even
      // though its name was found.
      EXPECT_EQ(std::vector<uint8_t>(Desc.data, Desc.data + Desc.size), F.Binaries[K]) << FillKernelNames[K];
    }
  }
  CompilerFixture Wide(64);
  EXPECT_EQ(clcc_create_builtin_kernels(Wide.handle(), List.c_str()), 31) << "64-bit pointers have no fill program";
  // The installed program is process-wide state pointing into Embedded, so it is cleared before
  // that vector is destroyed.
  setBuiltinKernelsProgram(nullptr, 0);
}

TEST(FillKernelsContainer, RefusesWrongInput) {
  Fixture F;
  // Dropping the last reference leaves 25, which trips the count check before any binary is
  // inspected.
  std::vector<ArrayRef<uint8_t>> TooFew(F.Refs.begin(), F.Refs.end() - 1);
  Expected<std::vector<uint8_t>> Short = joinFillKernels(TooFew);
  ASSERT_FALSE(bool(Short));
  EXPECT_NE(toString(Short.takeError()).find("25 binaries"), std::string::npos);
  static const uint8_t NotQvb2[] = {'C', 'L', 'C', 'C', 0, 0, 0, 0};
  std::vector<ArrayRef<uint8_t>> Foreign = F.Refs;
  // Index 5 is fill_buffer_32, the name the message must contain. The replacement starts with a
  // container's tag instead of a binary's.
  Foreign[5] = NotQvb2;
  Expected<std::vector<uint8_t>> Refused = joinFillKernels(Foreign);
  ASSERT_FALSE(bool(Refused));
  EXPECT_NE(toString(Refused.takeError()).find("fill_buffer_32"), std::string::npos);
  // The count is still 26, so it is the prefix check that has to refuse the empty entry.
  Foreign[5] = ArrayRef<uint8_t>();
  EXPECT_FALSE(bool(joinFillKernels(Foreign))) << "an empty binary";
  consumeError(joinFillKernels(Foreign).takeError());
}

// The kernels' source builds, and declares the 26 kernels with the parameters the runtime sets.
TEST(FillKernelsSource, DeclaresTheKernelsTheContainerLists) {
  auto Source = MemoryBuffer::getFile(FILL_KERNELS_SOURCE);
  ASSERT_TRUE(bool(Source));
  CompilerFixture Compiler;
  // Builds with the same options the container's records carry.
  ASSERT_EQ(clcc_build(Compiler.handle(), (*Source)->getBuffer().str().c_str(), FillKernelOptions), 0)
      << Compiler.log();
  clcc_kernel_names Names{};
  ASSERT_EQ(clcc_get_kernel_names(Compiler.handle(), &Names), 0);
  // Sets make the comparison independent of the order in which the compiler reports names; a
  // missing or additional kernel still fails it.
  std::set<std::string> Built(Names.names, Names.names + Names.count);
  std::set<std::string> Expected(std::begin(FillKernelNames), std::end(FillKernelNames));
  EXPECT_EQ(Built, Expected);
  for (unsigned K = 0; K < FillKernelCount; ++K) {
    // Relies on the table's order: indices 0 to 7 are the buffer kernels, and index 8,
    // fill_image1d_int4, is the first image kernel.
    const bool Buffer = K < 8;
    const char *Params[2] = {Buffer ? "buffer" : "image", Buffer ? "pattern" : "fill_color"};
    for (uint32_t A = 0; A < 2; ++A) {
      // Zeroed for each query, so an Info the call leaves untouched reads as not valid.
      clcc_kernel_arg_info Info{};
      clcc_kernel_get_arg_info(Compiler.handle(), FillKernelNames[K], A, &Info);
      ASSERT_TRUE(Info.valid) << FillKernelNames[K] << " argument " << A;
      EXPECT_STREQ(Info.arg_name, Params[A]) << FillKernelNames[K];
    }
  }
}

} // namespace
