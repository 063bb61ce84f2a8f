//===- DarktableCorpusTest.cpp - The kernels of a real program ------------===//
//
// The 36 OpenCL C files of Debian's darktable package (fetched into the build
// tree the first time) compile as OpenCL C 1.2 and 2.0 without error, with
// their folder as include directory; at 1.2 each module declares the same
// functions (intrinsics aside) as clang 14 with its default header, but for
// the program's inline helpers, which ours defines.
//
//===----------------------------------------------------------------------===//

#include "FrontendTestUtil.h"

#include "clang/CodeGen/CodeGenAction.h"
#include "clang/Frontend/CompilerInstance.h"
#include "clang/Frontend/CompilerInvocation.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace clcc;

namespace {

std::string kernelsDir() { return std::string(VESK_CORPUS_DIR) + "/kernels"; }

/// The corpus, fetched when it is not in the build tree yet.
std::vector<std::string> corpusFiles() {
  const std::string Fetch = std::string("sh '") + VESK_CORPUS_FETCH + "' '" + VESK_CORPUS_DIR + "'";
  EXPECT_EQ(std::system(Fetch.c_str()), 0) << "could not fetch the corpus: " << Fetch;
  std::vector<std::string> Files;
  std::error_code EC;
  for (llvm::sys::fs::directory_iterator It(kernelsDir(), EC), End; It != End && !EC; It.increment(EC))
    if (llvm::sys::path::extension(It->path()) == ".cl")
      Files.push_back(It->path());
  std::sort(Files.begin(), Files.end());
  return Files;
}

/// The functions a module declares without defining, intrinsics aside.
std::set<std::string> declaredFunctions(const llvm::Module &M) {
  std::set<std::string> Names;
  for (const llvm::Function &F : M)
    if (F.isDeclaration() && !F.isIntrinsic())
      Names.insert(F.getName().str());
  return Names;
}

/// Clang 14's module of File at OpenCL C 1.2 with its default header, as its
/// driver sets up the compiler for "-target spir".
std::unique_ptr<llvm::Module> clangModule(llvm::LLVMContext &Context, const std::string &File) {
  const std::string ResourceDir = VESK_CLANG_RESOURCE_DIR, Kernels = kernelsDir();
  const std::string Include = ResourceDir + "/include";
  const char *const Args[] = {"-triple", "spir", "-emit-llvm", "-cl-std=CL1.2", "-finclude-default-header",
                              "-cl-ext=-cl_khr_fp64", "-cl-opt-disable", "-resource-dir", ResourceDir.c_str(), "-internal-isystem",
                              Include.c_str(), "-I", Kernels.c_str(), "-w", "-x", "cl", File.c_str()};
  clang::CompilerInstance Instance;
  Instance.createDiagnostics();
  if (!clang::CompilerInvocation::CreateFromArgs(Instance.getInvocation(), Args, Instance.getDiagnostics()))
    return nullptr;
  clang::EmitLLVMOnlyAction Emit(&Context);
  if (!Instance.ExecuteAction(Emit))
    return nullptr;
  return Emit.takeModule();
}

std::string join(const std::set<std::string> &Names) {
  std::string Text;
  for (const std::string &Name : Names)
    Text += "  " + Name + "\n";
  return Text;
}

TEST(DarktableCorpus, CompilesAndDeclaresWhatClangDeclares) {
  const std::vector<std::string> Files = corpusFiles();
  ASSERT_EQ(Files.size(), 36u) << "the corpus is not complete in " << kernelsDir();
  for (const std::string &File : Files) {
    SCOPED_TRACE(File);
    auto Source = llvm::MemoryBuffer::getFile(File);
    ASSERT_TRUE(Source);
    for (const char *Version : {"-cl-std=CL1.2", "-cl-std=CL2.0"}) {
      SCOPED_TRACE(Version);
      llvm::LLVMContext Context;
      Compilation Ours =
          compileProgram(Context, (*Source)->getBuffer().str(), std::string(Version) + " -I " + kernelsDir());
      ASSERT_EQ(Ours.Status, 0) << Ours.Log.substr(0, 4000);
      if (std::string(Version) != "-cl-std=CL1.2")
        continue;
      std::unique_ptr<llvm::Module> Theirs = clangModule(Context, File);
      ASSERT_TRUE(Theirs) << "clang 14 does not compile it";
      const std::set<std::string> Expected = declaredFunctions(*Theirs), Actual = declaredFunctions(*Ours.Module);
      std::set<std::string> Missing, Extra;
      // Clang leaves the program's inline helpers undefined at this level;
      // our module defines the ones the program calls.
      for (const std::string &Name : Expected) {
        const llvm::Function *Defined = Ours.Module->getFunction(Name);
        if (!Actual.count(Name) && !(Defined && !Defined->isDeclaration()))
          Missing.insert(Name);
      }
      std::set_difference(Actual.begin(), Actual.end(), Expected.begin(), Expected.end(),
                          std::inserter(Extra, Extra.end()));
      EXPECT_TRUE(Missing.empty() && Extra.empty())
          << "declared by clang only:\n" << join(Missing) << "declared by us only:\n" << join(Extra);
    }
  }
}

} // namespace
