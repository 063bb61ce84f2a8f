//===- ClccCompiler.h - One program on one device ---------------*- C++ -*-===//
//
// A compiler object is the compiler's side of one program on one device. It
// owns the program's LLVM module, its kernel table and compiled kernels, the
// source text and the last program binary, and carries out the steps the
// compiler interface strings together: compiling source, building the
// module, linking compiled objects, loading a program binary and compiling a
// kernel on first request. Every method runs under the compiler context's
// mutex, taken by the interface entry.
//
// Failures are statuses; the messages go to the build log as errors.
// Allocation failures and internal errors are exceptions that the interface
// entries turn into statuses.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_CLCCCOMPILER_H
#define CLCC_CLCCCOMPILER_H

#include "clcc/KernelInfo.h"
#include "clcc_interface.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Module.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace llvm {
class Module;
} // namespace llvm

namespace clcc {

class ClccContainer;
class ClccContext;
class ClccFrontend;
class ClccKernel;
class ClccOptions;

class ClccCompiler {
public:
  /// The options are not owned; the interface creates and deletes them
  /// together with this object.
  ClccCompiler(ClccContext &Context, ClccOptions &Options);
  ~ClccCompiler();

  ClccCompiler(const ClccCompiler &) = delete;
  ClccCompiler &operator=(const ClccCompiler &) = delete;

  // Compilation.
  /// Compiles a source text with embedded headers (two lists, same order).
  int compileSource(llvm::StringRef Source, const std::vector<std::string> &HeaderNames,
                    const std::vector<std::string> &HeaderTexts);
  /// Compiles the source file at Path; its includes are also searched for in
  /// its own directory, as those of clcc_build in the current one.
  int compileFile(llvm::StringRef Path);
  /// Runs the prepared front end, then build.
  int compile(ClccFrontend &Frontend, llvm::StringRef SourceText, llvm::StringRef ModuleName);
  /// Optimises the module that compile produced.
  int build();
  int link(const std::vector<ClccCompiler *> &Inputs);
  /// Loads the records of the compiler's configuration; Names empty: all.
  int loadContainer(ClccContainer &Container, const std::set<std::string> *Names);
  void markFunctionsNoInline();

  // Middle-end steps.
  int linkModules(ClccCompiler &Input);
  int resolveDeclarations();
  int optimize();
  int linkBuiltins();
  int optimizeAndGenerate();

  // Kernels.
  int getKernel(llvm::StringRef Name, ClccKernel *&Kernel);
  void addKernelEntry(llvm::StringRef Name, const ClccKernelAttributes &Attributes);
  void clearKernelTable();
  const ClccKernelAttributes &findKernelAttributes(llvm::StringRef Name) const;
  bool hasKernelEntry(llvm::StringRef Name) const;
  int allKernelsGenerated() const;
  int getKernelNames(uint32_t &Count, const char *const *&Names) const;

  // Program queries.
  int getProgramScopeSize(uint32_t &Size);
  uint32_t queryOption(uint32_t N) const;

  // Program binaries.
  /// The kernel records of an executable program.
  int writeProgramRecords(ClccContainer &Container, const std::vector<std::string> &Names);
  /// The whole program binary into binaryBuffer.
  int writeProgramBinary();
  const std::vector<uint8_t> &getBinaryBuffer() const { return BinaryBuffer; }

  ClccContext &getContext() const { return Context; }
  ClccOptions &getOptions() const { return Options; }
  llvm::Module *getModule() const { return Module.get(); }
  /// Declarations of the kernels with their argument metadata, carried by a
  /// program binary whose kernels are all generated (it then holds no program
  /// module); null when the program has none.
  llvm::Module *getArgumentModule() const { return ArgumentModule.get(); }
  void setModule(std::unique_ptr<llvm::Module> M);
  const std::string &getSourceText() const { return SourceText; }
  /// The optimised module's bitcode before the built-in link, kept when the
  /// program binary is to carry the module.
  const std::string &getBitcodeText() const { return BitcodeText; }
  void setSourceText(std::string Text) { SourceText = std::move(Text); }
  uint32_t getProgramKind() const { return ProgramKind; }
  void setProgramKind(uint32_t Kind) { ProgramKind = Kind; }
  uint32_t getLanguage() const { return CreateArgs[0]; }
  uint32_t getPointerWidth() const { return CreateArgs[1]; }
  uint32_t getCoreId() const { return CreateArgs[2]; }
  void setProgramScopeSize(uint32_t Size) { ProgramScopeSize = Size; }
  const std::shared_ptr<std::mutex> &getContextLock() const { return ContextLock; }

  const std::map<std::string, std::unique_ptr<ClccKernel>> &getKernelCache() const { return KernelCache; }
  std::map<std::string, std::map<uint32_t, clcc_image_usage>> &getImageUsage() { return ImageUsage; }
  const std::vector<const char *> &getKernelList() const { return KernelList; }
  const std::map<std::string, ClccKernelAttributes> &getKernelTable() const { return KernelTable; }

private:
  int compilePrepared(ClccFrontend &Frontend, llvm::StringRef ModuleName);
  /// Makes argumentModule from the program module's kernels of these names.
  llvm::Module *makeArgumentModule(const std::vector<std::string> &Names);

  ClccContext &Context;
  ClccOptions &Options;
  std::unique_ptr<llvm::Module> Module;
  std::unique_ptr<llvm::Module> ArgumentModule;
  std::string SourceText;
  std::string BitcodeText;
  std::vector<uint8_t> BinaryBuffer;
  uint32_t ProgramScopeSize = 0;
  std::map<std::string, std::unique_ptr<ClccKernel>> KernelCache;
  std::map<std::string, std::map<uint32_t, clcc_image_usage>> ImageUsage;
  uint32_t CreateArgs[3];
  uint32_t ProgramKind = 0;
  std::shared_ptr<std::mutex> ContextLock;
  std::vector<const char *> KernelList;
  std::map<std::string, ClccKernelAttributes> KernelTable;
};

} // namespace clcc

#endif // CLCC_CLCCCOMPILER_H
