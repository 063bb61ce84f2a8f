//===- CompilerTestSupport.h - Fixtures of the compiler tests -------------===//

#ifndef CLCC_TESTS_COMPILERTESTSUPPORT_H
#define CLCC_TESTS_COMPILERTESTSUPPORT_H

#include "clcc/ClccCompiler.h"
#include "clcc/ClccContext.h"
#include "clcc/ClccKernel.h"
#include "clcc/ClccOptions.h"
#include "clcc_interface.h"

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/LLVMBitCodes.h"
#include "llvm/Bitstream/BitstreamWriter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

/// A fresh directory that is the process's current directory while this
/// lives: the assembly dumps of code generation go to the current directory,
/// which parallel test processes share. The directory and what was written
/// into it are removed at the end.
class ScopedWorkingDirectory {
public:
  ScopedWorkingDirectory() {
    EXPECT_FALSE(llvm::sys::fs::current_path(Previous));
    EXPECT_FALSE(llvm::sys::fs::createUniqueDirectory("clcc-test", Path));
    EXPECT_FALSE(llvm::sys::fs::set_current_path(Path));
  }
  ~ScopedWorkingDirectory() {
    EXPECT_FALSE(llvm::sys::fs::set_current_path(Previous));
    EXPECT_FALSE(llvm::sys::fs::remove_directories(Path));
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory &) = delete;
  ScopedWorkingDirectory &operator=(const ScopedWorkingDirectory &) = delete;

  /// The names of the files in the directory, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> Names;
    std::error_code EC;
    for (llvm::sys::fs::directory_iterator It(Path, EC), End; It != End && !EC; It.increment(EC))
      Names.push_back(llvm::sys::path::filename(It->path()).str());
    EXPECT_FALSE(EC) << EC.message();
    std::sort(Names.begin(), Names.end());
    return Names;
  }

private:
  llvm::SmallString<128> Previous;
  llvm::SmallString<128> Path;
};

/// Builds Source the way the developer driver does, with the developer
/// options Options, in a context of its own, then generates each kernel of
/// Names in order and answers their QVB2 binaries. Log receives the build
/// log.
inline std::vector<std::vector<uint8_t>> developerKernelBinaries(llvm::StringRef Source, llvm::StringRef Options,
                                                                 const std::vector<std::string> &Names,
                                                                 std::string &Log) {
  std::vector<std::vector<uint8_t>> Binaries;
  llvm::raw_string_ostream LogStream(Log);
  ClccContext Context(nullptr);
  ClccOptions Parsed(LogStream);
  if (Parsed.parseOptionText((llvm::Twine("-b sarvoth32 ") + Options).str(), ModeBuild) != 0) {
    ADD_FAILURE() << "options refused: " << Options.str();
    return Binaries;
  }
  ClccCompiler Compiler(Context, Parsed);
  Compiler.setProgramKind(CLCC_PROGRAM_EXECUTABLE);
  int Status = Compiler.compileSource(Source, {}, {});
  if (Status == 0)
    Status = Compiler.linkBuiltins();
  if (Status == 0)
    Status = Compiler.resolveDeclarations();
  EXPECT_EQ(Status, 0) << LogStream.str();
  for (const std::string &Name : Names) {
    ClccKernel *Kernel = nullptr;
    if (Status != 0 || Compiler.getKernel(Name, Kernel) != 0 || !Kernel) {
      ADD_FAILURE() << "kernel " << Name << " not generated: " << LogStream.str();
      Binaries.emplace_back();
      continue;
    }
    clcc_binary_desc Desc = Kernel->getCurrentBinary()->getDescriptor();
    Binaries.emplace_back(Desc.data, Desc.data + Desc.size);
  }
  LogStream.flush();
  return Binaries;
}

} // namespace clcc

#endif // CLCC_TESTS_COMPILERTESTSUPPORT_H
