//===- CompilerTestSupport.h - Fixtures of the compiler tests -------------===//

#ifndef CLCC_TESTS_COMPILERTESTSUPPORT_H
#define CLCC_TESTS_COMPILERTESTSUPPORT_H

#include "clcc/ClccCompiler.h"
#include "clcc/ClccContext.h"
#include "clcc/ClccOptions.h"
#include "clcc_interface.h"

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/LLVMBitCodes.h"
#include "llvm/Bitstream/BitstreamWriter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace clcc {

/// A module from IR text; fails the test when the text does not parse.
inline std::unique_ptr<llvm::Module> parseModule(llvm::LLVMContext &Context, llvm::StringRef Text) {
  llvm::SMDiagnostic Error;
  std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(Text, Error, Context);
  if (!M) {
    std::string Message;
    llvm::raw_string_ostream OS(Message);
    Error.print("test", OS);
    ADD_FAILURE() << OS.str();
  }
  return M;
}

/// The module as LLVM assembly text.
inline std::string printedModule(const llvm::Module &M) {
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  M.print(OS, nullptr);
  return OS.str();
}

/// A binary descriptor over a heap copy of Text, released with free.
inline clcc_binary_desc copyBytes(llvm::StringRef Text) {
  void *Copy = std::malloc(Text.size() + 1);
  std::memcpy(Copy, Text.data(), Text.size());
  return clcc_binary_desc{static_cast<uint32_t>(Text.size()), static_cast<const uint8_t *>(Copy), Copy, std::free};
}

/// Bitcode of a module block that holds a version record and one block of
/// BlockID, whose contents Fill writes (abbreviation width 4).
inline std::string bitcodeWithBlock(unsigned BlockID, llvm::function_ref<void(llvm::BitstreamWriter &)> Fill) {
  llvm::SmallVector<char, 256> Bytes;
  llvm::BitstreamWriter Writer(Bytes);
  for (unsigned Byte : {'B', 'C'})
    Writer.Emit(Byte, 8);
  for (unsigned Nibble : {0x0, 0xC, 0xE, 0xD})
    Writer.Emit(Nibble, 4);
  Writer.EnterSubblock(llvm::bitc::MODULE_BLOCK_ID, 3);
  Writer.EmitRecord(llvm::bitc::MODULE_CODE_VERSION, llvm::ArrayRef<uint64_t>{2});
  Writer.EnterSubblock(BlockID, 4);
  Fill(Writer);
  Writer.ExitBlock();
  Writer.ExitBlock();
  return std::string(Bytes.begin(), Bytes.end());
}

/// One compiler context with compiler objects made through the interface.
class CompilerFixture {
public:
  explicit CompilerFixture(uint32_t PointerWidth = 32) : PointerWidth(PointerWidth) {
    EXPECT_EQ(clcc_context_create(&Context, nullptr), 0);
    Main = create();
  }
  ~CompilerFixture() {
    for (clcc_compiler C : Made)
      clcc_compiler_destroy(C);
    clcc_context_destroy(Context);
  }
  CompilerFixture(const CompilerFixture &) = delete;
  CompilerFixture &operator=(const CompilerFixture &) = delete;

  /// A further compiler object of the same context.
  clcc_compiler create() {
    clcc_compiler C = nullptr;
    EXPECT_EQ(clcc_compiler_create(1, PointerWidth, 0, Context, &C), 0);
    Made.push_back(C);
    return C;
  }
  /// Destroys a compiler object before the fixture goes.
  void destroy(clcc_compiler C) {
    Made.erase(std::find(Made.begin(), Made.end(), C));
    EXPECT_EQ(clcc_compiler_destroy(C), 0);
  }
  clcc_compiler handle() const { return Main; }
  ClccCompiler &compiler() const { return *reinterpret_cast<ClccCompiler *>(Main); }
  static ClccCompiler &object(clcc_compiler C) { return *reinterpret_cast<ClccCompiler *>(C); }
  clcc_context context() const { return Context; }
  std::string log() const { return clcc_get_build_log(Main); }

private:
  uint32_t PointerWidth;
  clcc_context Context = nullptr;
  clcc_compiler Main = nullptr;
  std::vector<clcc_compiler> Made;
};

} // namespace clcc

#endif // CLCC_TESTS_COMPILERTESTSUPPORT_H
