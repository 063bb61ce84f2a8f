//===- ObjectRecognitionTest.cpp - QVB2 containers as object files --------===//

#include "frontend_ext/ObjectRecognition.h"

#include "QVB2ObjectFile.h"
#include "chunk_test_support.h"
#include "golden_containers.h"

#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace fext;

namespace {

// Builds real bitcode in memory, so no input file is needed. OS.str() flushes the stream into
// Bytes before the copy is returned.
std::string bitcodeOfEmptyModule() {
  LLVMContext Ctx;
  Module M("empty", Ctx);
  std::string Bytes;
  raw_string_ostream OS(Bytes);
  WriteBitcodeToFile(M, OS);
  return OS.str();
}

TEST(ObjectRecognitionTest, ContainersByTheirTagOthersAsLLVMSays) {
  // The running test binary serves as the ELF sample, which ties this test to systems with /proc.
  std::unique_ptr<MemoryBuffer> Self = cantFail(errorOrToExpected(MemoryBuffer::getFile("/proc/self/exe")));
  std::string Bitcode = bitcodeOfEmptyModule();
  struct Case {
    const char *Label;
    // Not a C string, because a row may hold NUL bytes: the garbage row is 7 bytes long with a NUL
    // at index 5, hence its explicit length.
    std::string Bytes;
    bool QVB2;
  } Cases[] = {
      {"tag and garbage", std::string("QVB2\xff\x00\x01", 7), true},
      {"tag alone", "QVB2", true},
      {"three letters of the tag", "QVB", false},
      {"tag in lower case", "qvb2xxxx", false},
      {"empty", "", false},
      {"ELF", Self->getBuffer().str(), false},
      {"bitcode", Bitcode, false},
      {"archive", "!<arch>\n", false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    ObjectMagic Magic = identifyMagic(C.Bytes);
    EXPECT_EQ(Magic.QVB2, C.QVB2);
    // For a container the LLVM field stays unknown; for other bytes it must equal LLVM's own
    // answer. Exactly one of the two classifiers speaks for a buffer.
    EXPECT_EQ(Magic.Upstream, C.QVB2 ? file_magic(file_magic::unknown) : identify_magic(C.Bytes));
  }
  file_magic Elf = identifyMagic(Self->getBuffer()).Upstream;
  EXPECT_TRUE(Elf == file_magic::elf_executable || Elf == file_magic::elf_shared_object) << "a (position-independent) executable";
  EXPECT_EQ(identifyMagic(Bitcode).Upstream, file_magic::bitcode);
}

TEST(ObjectRecognitionTest, ContainersOpenThroughTheViewAndBrokenOnesAreErrors) {
  // Declared before the containers, so it is destroyed after them.
  chunktest::Arena Arena;
  std::vector<golden::Container> Containers = golden::containers(Arena);
  ASSERT_FALSE(Containers.empty());
  chunktest::WriteResult Written = chunktest::writeContainer(Containers.front().root);
  ASSERT_EQ(Written.status, 0);
  // A view into Written.bytes, which must therefore outlive every buffer reference made from it
  // below.
  StringRef Bytes(reinterpret_cast<const char *>(Written.bytes.data()), Written.bytes.size());

  std::string Text;
  raw_string_ostream TextStream(Text);
  // The optional stream receives the container's text form while the object is created.
  Expected<std::unique_ptr<object::ObjectFile>> Opened = createObjectFile(MemoryBufferRef(Bytes, "c"), &TextStream);
  ASSERT_TRUE(bool(Opened)) << toString(Opened.takeError());
  EXPECT_EQ((*Opened)->getFileFormatName(), "Vesk QVB2");
  EXPECT_NE(TextStream.str().find(".qvb2_asm"), std::string::npos);

  // Without a stream the text goes nowhere.
  Expected<std::unique_ptr<object::ObjectFile>> Quiet = createObjectFile(MemoryBufferRef(Bytes, "c"));
  ASSERT_TRUE(bool(Quiet)) << toString(Quiet.takeError());

  // Length 4 leaves just the tag, which is enough to be recognised as a container but not to be
  // opened. The last length drops a single byte, so even the smallest truncation has to be
  // noticed.
  for (size_t Length : {size_t(4), size_t(8), Bytes.size() / 2, Bytes.size() - 1}) {
    SCOPED_TRACE(Length);
    Expected<std::unique_ptr<object::ObjectFile>> Truncated =
        createObjectFile(MemoryBufferRef(Bytes.take_front(Length), "c"));
    ASSERT_FALSE(bool(Truncated));
    // toString also consumes the error, which LLVM requires before an Expected is destroyed.
    EXPECT_FALSE(toString(Truncated.takeError()).empty());
  }
}

TEST(ObjectRecognitionTest, OtherBuffersGoToLLVMWithItsErrors) {
  std::unique_ptr<MemoryBuffer> Self = cantFail(errorOrToExpected(MemoryBuffer::getFile("/proc/self/exe")));
  Expected<std::unique_ptr<object::ObjectFile>> Elf = createObjectFile(Self->getMemBufferRef());
  ASSERT_TRUE(bool(Elf)) << toString(Elf.takeError());
  EXPECT_TRUE((*Elf)->isELF());

  // Bitcode has a known magic but is not an object file, and "QVB" is one letter short of the tag.
  // All three buffers must end in LLVM's own message, without a container error in its place.
  std::string Bitcode = bitcodeOfEmptyModule();
  for (StringRef Bytes : {StringRef(Bitcode), StringRef("QVB"), StringRef("")}) {
    Expected<std::unique_ptr<object::ObjectFile>> Refused = createObjectFile(MemoryBufferRef(Bytes, "x"));
    ASSERT_FALSE(bool(Refused));
    EXPECT_EQ(toString(Refused.takeError()), "The file was not recognized as a valid object file");
  }
}

} // namespace
