//===- ClccInterface.cpp - The runtime's entries into the compiler --------===//
//
// Every entry catches what the compiler throws: an allocation failure becomes
// status 2 with "Out of memory" in the build log, anything else the entry's
// failure status with "Internal compiler error". The locking entries hold the
// compiler context's mutex for their whole run, the log write included.
//
//===----------------------------------------------------------------------===//

#include "clcc_interface.h"

#include "clcc/BuildLog.h"
#include "clcc/BuiltinKernels.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccContainer.h"
#include "clcc/ClccContext.h"
#include "clcc/ClccKernel.h"
#include "clcc/ClccOptions.h"
#include "clcc/ClccStatus.h"
#include "clcc/KernelInfo.h"
#include "clcc/TargetCheck.h"
#include "clcc/UntrustedInput.h"

#include "frontend_ext/FastMathNSRnd.h"
#include "frontend_ext/TypeMetadata.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/Support/ManagedStatic.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"

#include "cmpbe_chunk.h"
#include "cmpbe_mempool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#ifndef CLCC_SOURCE_REVISION
// A build that does not define the macro itself falls back to this text, which clcc_get_build_info
// then reports.
#define CLCC_SOURCE_REVISION "unknown"
#endif
#ifndef CLCC_BUILD_CONFIGURATION
#define CLCC_BUILD_CONFIGURATION "unknown"
#endif

using namespace clcc;
using namespace llvm;

namespace {

// A handle is the object's own address under another type, with no table or check behind it. A
// handle is therefore usable only until the matching destroy call, and only its null value can be
// recognised as invalid.
ClccContext *unwrap(clcc_context Context) { return reinterpret_cast<ClccContext *>(Context); }
ClccCompiler *unwrap(clcc_compiler Compiler) { return reinterpret_cast<ClccCompiler *>(Compiler); }
ClccKernel *unwrap(clcc_kernel Kernel) { return reinterpret_cast<ClccKernel *>(Kernel); }
clcc_compiler wrap(ClccCompiler *Compiler) { return reinterpret_cast<clcc_compiler>(Compiler); }
clcc_kernel wrap(ClccKernel *Kernel) { return reinterpret_cast<clcc_kernel>(Kernel); }

// Messages take the same route as option errors, through the diagnostics consumer of the
// compiler's options, so they end up in the text that clcc_get_build_log returns. runLocked calls
// this while it still holds the mutex.
void logError(ClccCompiler &Compiler, const char *Message) {
  BuildLog::open(Compiler.getOptions().diagnostics()) << Message;
}

/// The shape of a locking entry: lock, run, map exceptions, log, unlock.
template <typename Body> int runLocked(ClccCompiler *Compiler, int FailureStatus, Body &&Run) {
  // Without a compiler there is neither a mutex to take nor a log to write, so the result is
  // StatusFailed whatever FailureStatus the entry chose.
  if (!Compiler)
    return StatusFailed;
  // The lock is declared outside the try block on purpose: the handlers below run while it is
  // still held, which keeps their log writes inside the locked region.
  ClccContextLock Lock(Compiler->getContextLock());
  try {
    return Run(*Compiler);
  } catch (const std::bad_alloc &) {
    // This handler has to come before the catch-all, which would otherwise turn an allocation
    // failure into the entry's own failure status.
    logError(*Compiler, "Out of memory");
    return StatusOutOfHostMemory;
  } catch (...) {
    logError(*Compiler, "Internal compiler error");
    return FailureStatus;
  }
}

/// The kernel entries report 2 for every exception, without a log.
template <typename Body> int runKernelEntry(const clcc_kernel *Kernel, Body &&Run) {
  // Kernel entries receive a pointer to the handle, so both the pointer and the handle it points
  // to are checked before unwrapping.
  if (!Kernel || !*Kernel)
    return StatusOutOfHostMemory;
  try {
    return Run(*unwrap(*Kernel));
  } catch (...) {
    return StatusOutOfHostMemory;
  }
}

// Returns 0 when the text was accepted. Callers compare against 0 and stop before touching the
// program otherwise.
int parseOptions(ClccCompiler &Compiler, StringRef Text, OptionMode Mode) {
  return Compiler.getOptions().parseOptionText(Text, Mode);
}

// Any status outside the three tested here passes through unchanged, so 0 stays 0.
int buildStatus(int Status) {
  // A failed front end or link is a failed build; so is a recursion the
  // optimiser reports as 3, which would otherwise read as out of resources.
  return Status == StatusLinkFailure || Status == StatusCompileFailure || Status == StatusFailed ? StatusBuildFailure
                                                                                                  : Status;
}

// The memory pool gets its blocks through this pair, so the two must stay matched: what malloc
// returned goes back to free.
void *readAlloc(size_t Size) { return std::malloc(Size); }
void readFree(void *Block) { std::free(Block); }
// A program binary comes from the application: the reader's messages are
// not printed anywhere, and failing here only leaves the size unknown.
void readReport(void *, int, const char *) {}

/// The program-scope block size from the first kernel binary of the view.
void readProgramScopeSize(ClccCompiler &Compiler, ClccContainer &Container) {
  // The whole function is best effort. Each early return leaves the compiler's program-scope size
  // as it was and does not fail the load.
  ClccContainerView *View = Container.getView(Compiler.getLanguage(), Compiler.getPointerWidth(), "*");
  if (!View)
    return;
  // The set is ordered, so its first element is the smallest name and the same container gives the
  // same choice of kernel every time.
  std::set<std::string> Names = View->getKernelNames();
  if (Names.empty())
    return;
  ClccKernelEntry *Entry = View->findKernel(*Names.begin(), 0);
  if (!Entry || !Entry->hasChunk(ModuleKeyBinary))
    return;
  // Zero-initialised, so the release pointer tested at the end is null unless getBinary fills it
  // in. Once getBinary succeeds, the paths below all reach that release.
  clcc_binary_desc Binary{};
  if (Entry->getBinary(Binary) != 0)
    return;

  cmpbe_mempool_allocator Allocator;
  cmpbe_mempool_allocator_init(&Allocator, readAlloc, readFree);
  cmpbe_mempool Pool;
  if (cmpbe_mempool_init(&Pool, 0, &Allocator)) {
    cmpbe_chunk_reader Reader;
    cmpbe_chunk_reader_init(&Reader, cmpbe_mempool_alloc_cb, nullptr, readReport, Binary.data, Binary.size);
    // The pool has to be attached before the read starts, since the allocation callback given to
    // the reader draws on it.
    Reader.user_data = &Pool;
    cmpbe_chunk_QVB2 *Root = nullptr;
    // A successful status alone is not enough: the root and its ccom part are both pointers and
    // are tested before the symbol table is used.
    if (cmpbe_chunk_read_QVB2(&Reader, &Root) == CMPBE_CHUNK_STATUS_OK && Root && Root->ccom) {
      const cmpbe_chunk_SSYM &Uniforms = Root->ccom->cmmn.suni;
      for (uint32_t I = 0; I < Uniforms.count; ++I) {
        const cmpbe_chunk_SYMB &Symbol = Uniforms.symb[I];
        // The name comes as a pointer with a length, so the comparison does not depend on a
        // terminating NUL.
        StringRef Name(reinterpret_cast<const char *>(Symbol.name.data), Symbol.name.size);
        if (Name == "__bifl_psv_const_init" && Symbol.sini) {
          // The initialiser count is scaled by four: a count of 6 sets a size of 24. The first
          // matching symbol that has an initialiser ends the search.
          Compiler.setProgramScopeSize(4 * Symbol.sini->count);
          break;
        }
      }
    }
  }
  // Root and its symbols must not be used after this call. The binary they were read from is
  // released only afterwards.
  cmpbe_mempool_term(&Pool);
  if (Binary.release)
    Binary.release(Binary.owner);
}

// Tries the container as a program first and as a library second. Only StatusInvalidBinary leads
// to the second attempt; any other failure is returned as it is. KindOut is written on success
// alone.
int loadContainerBinary(ClccCompiler &Compiler, ClccContainer &Container, uint32_t *KindOut) {
  // The null second argument means no set of kernel names is given, unlike in
  // clcc_create_builtin_kernels.
  int Status = Compiler.loadContainer(Container, nullptr);
  if (Status == StatusInvalidBinary) {
    ClccLibraryEntry *Library = Container.getLibrary(Compiler.getLanguage(), Compiler.getPointerWidth());
    if (!Library)
      return StatusInvalidBinary;
    // The options stored with the library are parsed first because the program kind chosen next
    // depends on the tool flags they set.
    if (int OptionStatus = parseOptions(Compiler, Library->getOptions(), ModeBuild))
      return OptionStatus;
    Compiler.setProgramKind((Compiler.getOptions().toolFlags() & ToolCreateLibrary) ? CLCC_PROGRAM_LIBRARY
                                                                                     : CLCC_PROGRAM_COMPILED_OBJECT);
    llvm::Module *M = Library->getModule();
    if (!M)
      return StatusInvalidBinary;
    // Ownership must move to the compiler here. The container is a local of clcc_load_binary and
    // is destroyed when that entry returns, while the compiler keeps the module.
    Compiler.setModule(Container.takeModule(M));
  } else if (Status != 0) {
    return Status;
  }
  readProgramScopeSize(Compiler, Container);
  if (KindOut)
    *KindOut = Compiler.getProgramKind();
  return 0;
}

// Loads a program given as bitcode or as textual IR. The input is checked, parsed, given its
// recorded options and then optimised, and each exit goes through Finish so that the kind and
// status are reported alike.
int loadIRBinary(ClccCompiler &Compiler, const uint8_t *Bytes, uint32_t Size, uint32_t *KindOut) {
  // Reduces each outcome to three: 0, StatusOutOfHostMemory or StatusInvalidBinary. A
  // StatusBuildFailure from the optimiser, for example, reaches the caller as StatusInvalidBinary.
  // KindOut is filled in on failure too.
  auto Finish = [&](int Status) {
    if (KindOut)
      *KindOut = Compiler.getProgramKind();
    return Status == 0 || Status == StatusOutOfHostMemory ? Status : StatusInvalidBinary;
  };
  const StringRef Input(reinterpret_cast<const char *>(Bytes), Size);
  // The assembly reader needs a NUL after the last byte: read a copy.
  std::unique_ptr<MemoryBuffer> Buffer = MemoryBuffer::getMemBufferCopy(Input, "<binary>");
  if (!Buffer)
    return Finish(StatusOutOfHostMemory);
  // The limits are tested before the parser sees the input. Bitcode has one check; text has two,
  // and is also refused if it uses opaque pointers.
  if (startsAsBitcode(Input) ? !bitcodeWithinLimits(Buffer->getMemBufferRef())
                             : irTextUsesOpaquePointers(Input) || !irTextWithinLimits(Input))
    return Finish(StatusInvalidBinary);
  std::unique_ptr<llvm::Module> M = readUntrustedModule([&] {
    SMDiagnostic Error;
    return parseIR(Buffer->getMemBufferRef(), Error, Compiler.getContext().getLLVMContext());
  });
  if (!M)
    return Finish(StatusInvalidBinary);
  // A module built for another data layout is rejected before any of its options or metadata are
  // applied.
  if (!checkTargetDataLayout(M->getTargetTriple(), M->getDataLayout()))
    return Finish(StatusInvalidBinary);

  // Only the first operand of the metadata is read. Without the metadata the text stays empty and
  // is still parsed, in build mode like any other option text.
  std::string OptionText;
  if (NamedMDNode *Options = M->getNamedMetadata("opencl.build_options"))
    if (Options->getNumOperands() != 0)
      OptionText = getMDTextOperand(Options->getOperand(0), 0).str();
  // Runs while the module is still held locally; setModule below hands it over and leaves M empty.
  attachKernelMetadataToFunctions(*M);

  // The options must be parsed before optimizeAndGenerate runs. If they are refused, the module is
  // dropped and the compiler does not receive it.
  int Status = parseOptions(Compiler, OptionText, ModeBuild);
  if (Status == 0) {
    Compiler.setModule(std::move(M));
    Status = Compiler.optimizeAndGenerate();
    if (Status == StatusLinkFailure || Status == StatusCompileFailure)
      Status = StatusBuildFailure;
    Compiler.markFunctionsNoInline();
  }
  // Set even when the options or the optimiser failed, so from here KindOut reports an executable,
  // while the earlier exits report the kind the compiler already had.
  Compiler.setProgramKind(CLCC_PROGRAM_EXECUTABLE);
  return Finish(Status);
}

// A borrowed pointer, shared by the whole process and null until setBuiltinKernelsProgram is
// called.
const uint8_t *BuiltinKernelsData = nullptr;
size_t BuiltinKernelsSize = 0;

} // namespace

namespace clcc {

// The bytes are not copied and must stay alive as long as built-in kernels can be created. No lock
// is taken, so call this before other threads may use them. A null Data forces the size to 0,
// whatever Size says.
void setBuiltinKernelsProgram(const uint8_t *Data, size_t Size) {
  BuiltinKernelsData = Data;
  BuiltinKernelsSize = Data ? Size : 0;
}

} // namespace clcc

extern "C" {

// On failure the caller finds a null handle as well as the status, because the handler clears Out.
int clcc_context_create(clcc_context *Out, cctx_context *DriverContext) {
  if (!Out)
    return StatusOutOfHostMemory;
  try {
    *Out = reinterpret_cast<clcc_context>(new ClccContext(DriverContext));
    return 0;
  } catch (...) {
    *Out = nullptr;
    return StatusOutOfHostMemory;
  }
}

int clcc_context_destroy(clcc_context Context) {
  if (!Context)
    return 0;
  // The context's destructor drops its own reference to the mutex, so the lock has to keep one of
  // its own: it unlocks only after the delete below.
  ClccContextLock Lock(unwrap(Context)->getMutexOwner());
  delete unwrap(Context);
  return 0;
}

int clcc_compiler_create(uint32_t Language, uint32_t PointerWidth, uint32_t CoreId, clcc_context Context,
                         clcc_compiler *Out) {
  if (!Out)
    return StatusOutOfHostMemory;
  *Out = nullptr;
  if (!Context)
    return StatusOutOfHostMemory;
  ClccContextLock Lock(unwrap(Context)->getMutexOwner());
  // Zero stands for "no particular core" and is replaced before the target description is filled
  // in.
  if (CoreId == 0)
    CoreId = DefaultCoreId;
  // Language 1 is the only one accepted, with pointers of 32 or 64 bits. Out is already null at
  // this point.
  if (Language != 1 || (PointerWidth != 32 && PointerWidth != 64))
    return StatusInvalidBuildOptions;
  // Declared outside the try block so that the handler can free it if the ClccCompiler constructor
  // throws. If allocating the options themselves fails, it is still null and the delete does
  // nothing.
  ClccOptions *Options = nullptr;
  try {
    ClccTargetDesc Target;
    Target.Language = Language;
    Target.PointerWidth = PointerWidth;
    Target.CoreId = CoreId;
    Options = new ClccOptions(Target, /*Developer=*/false);
    *Out = wrap(new ClccCompiler(*unwrap(Context), *Options));
    return 0;
  } catch (...) {
    delete Options;
    *Out = nullptr;
    return StatusOutOfHostMemory;
  }
}

int clcc_compiler_destroy(clcc_compiler Handle) {
  ClccCompiler *Compiler = unwrap(Handle);
  if (!Compiler)
    return 0;
  ClccContextLock Lock(Compiler->getContextLock());
  // The compiler only refers to its options, which were allocated separately in
  // clcc_compiler_create. The pointer is fetched while the compiler exists, and the options are
  // deleted after the object that uses them.
  ClccOptions *Options = &Compiler->getOptions();
  delete Compiler;
  delete Options;
  return 0;
}

// Each stage runs only if the one before returned 0: options, front end, built-in library, then
// remaining declarations. The first failure is what buildStatus translates.
int clcc_build(clcc_compiler Handle, const char *Source, const char *OptionText) {
  return runLocked(unwrap(Handle), StatusBuildFailure, [&](ClccCompiler &Compiler) {
    int Status = parseOptions(Compiler, OptionText ? OptionText : "", ModeBuild);
    if (Status == 0) {
      Compiler.setProgramKind(CLCC_PROGRAM_EXECUTABLE);
      Status = Compiler.compileSource(Source ? Source : "", {}, {});
      if (Status == 0)
        Status = Compiler.linkBuiltins();
      if (Status == 0)
        Status = Compiler.resolveDeclarations();
    }
    return buildStatus(Status);
  });
}

// Stops after the front end and links nothing, and returns statuses without passing them through
// buildStatus.
int clcc_compile(clcc_compiler Handle, const char *Source, const char *OptionText, uint32_t HeaderCount,
                 const char *const *HeaderTexts, const char *const *HeaderNames) {
  return runLocked(unwrap(Handle), StatusCompileFailure, [&](ClccCompiler &Compiler) {
    int Status = parseOptions(Compiler, OptionText ? OptionText : "", ModeCompile);
    if (Status != 0)
      return Status;
    std::vector<std::string> Names, Texts;
    // Headers are used only if both arrays are present. A null entry becomes an empty string
    // instead of being skipped, which keeps each name at the same index as its text.
    if (HeaderTexts && HeaderNames)
      for (uint32_t I = 0; I < HeaderCount; ++I) {
        Names.push_back(HeaderNames[I] ? HeaderNames[I] : "");
        Texts.push_back(HeaderTexts[I] ? HeaderTexts[I] : "");
      }
    Compiler.setProgramKind(CLCC_PROGRAM_COMPILED_OBJECT);
    return Compiler.compileSource(Source ? Source : "", Names, Texts);
  });
}

int clcc_link(clcc_compiler Handle, const char *OptionText, uint32_t InputCount, const clcc_compiler *Inputs,
              uint32_t *KindOut) {
  return runLocked(unwrap(Handle), StatusLinkFailure, [&](ClccCompiler &Compiler) {
    int Status = parseOptions(Compiler, OptionText ? OptionText : "", ModeLink);
    if (Status != 0)
      return Status;
    // A count of 1073741824 or more is refused by throwing, so that runLocked logs it and returns
    // it as an allocation failure.
    if (InputCount >= (1u << 30))
      throw std::bad_alloc();
    std::vector<ClccCompiler *> List;
    // A null array gives an empty list, and null handles are left out: the inputs {A, null, B}
    // give a list of two, in order.
    for (uint32_t I = 0; Inputs && I < InputCount; ++I)
      if (ClccCompiler *Input = unwrap(Inputs[I]))
        List.push_back(Input);
    Status = Compiler.link(List);
    // Written whether or not the link succeeded, but not when the options or the input count were
    // refused above.
    if (KindOut)
      *KindOut = Compiler.getProgramKind();
    return Status;
  });
}

int clcc_load_binary(clcc_compiler Handle, const uint8_t *Binary, uint32_t Size, uint32_t *KindOut) {
  return runLocked(unwrap(Handle), StatusInvalidBinary, [&](ClccCompiler &Compiler) {
    if (!Binary) {
      // The current kind is reported even though nothing was loaded.
      if (KindOut)
        *KindOut = Compiler.getProgramKind();
      // The cast matters: a lambda without a declared return type needs the same type in all its
      // returns, and the others here are int.
      return int(StatusInvalidBinary);
    }
    // No container means the bytes are tried as IR instead. Modules are read into the compiler's
    // own LLVM context, which is what allows them to be moved into the compiler later.
    if (std::unique_ptr<ClccContainer> Container =
            ClccContainer::create(Binary, Size, Compiler.getContext().getLLVMContext()))
      return loadContainerBinary(Compiler, *Container, KindOut);
    return loadIRBinary(Compiler, Binary, Size, KindOut);
  });
}

int clcc_create_builtin_kernels(clcc_compiler Handle, const char *NameList) {
  std::set<std::string> Names;
  StringRef List = NameList ? NameList : "";
  SmallVector<StringRef, 32> Pieces;
  // Empty pieces are kept and duplicates collapse in the set: "a;;b;a" gives "", "a" and "b". An
  // empty list gives a set holding one empty name.
  List.split(Pieces, ';', -1, /*KeepEmpty=*/true);
  for (StringRef Piece : Pieces)
    Names.insert(Piece.str());
  return runLocked(unwrap(Handle), StatusInvalidBinary, [&](ClccCompiler &Compiler) {
    if (Compiler.getLanguage() != 1 || Compiler.getPointerWidth() != 32)
      return int(StatusInvalidBinary);
    std::unique_ptr<ClccContainer> Container =
        ClccContainer::create(BuiltinKernelsData, BuiltinKernelsSize, Compiler.getContext().getLLVMContext());
    if (!Container)
      return int(StatusInvalidBinary);
    return Compiler.loadContainer(*Container, &Names);
  });
}

int clcc_build_from_llvm_ir(clcc_compiler Handle, const char *Text) {
  return runLocked(unwrap(Handle), StatusInvalidProgram, [&](ClccCompiler &Compiler) {
    // The text is checked in its original form, before it is normalised and parsed. A null text
    // counts as empty.
    if (irTextUsesOpaquePointers(Text ? Text : "") || !irTextWithinLimits(Text ? Text : ""))
      return int(StatusInvalidProgram);
    std::unique_ptr<llvm::Module> M = readUntrustedModule([&] {
      // The assembly may use the GPU's own keywords and type metadata, which
      // LLVM's reader knows in other forms.
      std::string Assembly = fext::normalizeAssembly(Text ? Text : "", fext::TypeMetadata::normalizeText);
      SMDiagnostic Error;
      return parseAssemblyString(Assembly, Error, Compiler.getContext().getLLVMContext());
    });
    if (!M)
      return int(StatusInvalidProgram);
    Compiler.setModule(std::move(M));
    // No option text is parsed on this path, so the flag is added to whatever the options already
    // hold. It must be in place before optimizeAndGenerate runs.
    Compiler.getOptions().addMathFlags(MathOptDisable);
    return buildStatus(Compiler.optimizeAndGenerate());
  });
}

int clcc_get_binary(clcc_compiler Handle, clcc_program_binary *Out) {
  // Cleared before the lock and the null check on the handle, so a failure leaves an empty binary
  // in Out.
  if (Out)
    *Out = clcc_program_binary{0, nullptr};
  return runLocked(unwrap(Handle), StatusInvalidBinary, [&](ClccCompiler &Compiler) {
    if (!Out)
      return int(StatusInvalidBinary);
    Compiler.writeProgramBinary();
    // Out receives a pointer into the compiler's buffer, not a copy. It is valid until that buffer
    // is rewritten or the compiler is destroyed.
    const std::vector<uint8_t> &Bytes = Compiler.getBinaryBuffer();
    *Out = clcc_program_binary{static_cast<uint32_t>(Bytes.size()), Bytes.data()};
    return 0;
  });
}

// Takes no lock and returns the characters of the log string itself. The pointer goes stale once
// the log grows or the compiler is destroyed, so copy the text if it is needed longer.
const char *clcc_get_build_log(clcc_compiler Handle) {
  ClccCompiler *Compiler = unwrap(Handle);
  return Compiler ? Compiler->getOptions().getBuildLog().c_str() : "";
}

int clcc_get_kernel(clcc_compiler Handle, const char *Name, clcc_kernel *Out) {
  if (Out)
    *Out = nullptr;
  return runLocked(unwrap(Handle), StatusInvalidProgram, [&](ClccCompiler &Compiler) {
    ClccKernel *Kernel = nullptr;
    int Status = Compiler.getKernel(Name ? Name : "", Kernel);
    // Out stays null unless the lookup succeeded, so callers may test either the handle or the
    // status.
    if (Status == 0 && Out)
      *Out = wrap(Kernel);
    return Status;
  });
}

int clcc_get_kernel_names(clcc_compiler Handle, clcc_kernel_names *Out) {
  return runLocked(unwrap(Handle), StatusInvalidProgram, [&](ClccCompiler &Compiler) {
    uint32_t Count = 0;
    const char *const *Names = nullptr;
    Compiler.getKernelNames(Count, Names);
    if (Out)
      *Out = clcc_kernel_names{Count, Names};
    return 0;
  });
}

int clcc_get_program_scope_size(clcc_compiler Handle, uint32_t *Out) {
  return runLocked(unwrap(Handle), StatusInvalidProgram, [&](ClccCompiler &Compiler) {
    uint32_t Size = 0;
    int Status = Compiler.getProgramScopeSize(Size);
    // Written on failure as well; the value is 0 unless getProgramScopeSize changed it.
    if (Out)
      *Out = Size;
    return Status;
  });
}

// Having no status to return, this entry reports failure through the valid field, which is cleared
// before anything can go wrong. That is also why it takes the lock itself instead of using
// runLocked.
void clcc_kernel_get_arg_info(clcc_compiler Handle, const char *KernelName, uint32_t ArgIndex,
                              clcc_kernel_arg_info *Out) {
  if (!Out)
    return;
  Out->valid = 0;
  ClccCompiler *Compiler = unwrap(Handle);
  if (!Compiler)
    return;
  ClccContextLock Lock(Compiler->getContextLock());
  try {
    getKernelArgInfo(*Compiler, KernelName ? KernelName : "", ArgIndex, *Out);
  } catch (...) {
    // The field may already have been set when the exception came, so it is cleared again.
    Out->valid = 0;
  }
}

int clcc_get_image_arg_usage(clcc_compiler Handle, const char *KernelName, uint32_t ArgIndex,
                             clcc_image_usage *Out) {
  ClccCompiler *Compiler = unwrap(Handle);
  if (!Compiler || !KernelName)
    return StatusFailed;
  // The table is keyed by kernel name and then by argument index. A miss at either level is
  // StatusFailed. The lookup takes no lock, and a null Out turns it into a plain test for
  // presence.
  auto &Table = Compiler->getImageUsage();
  auto Kernel = Table.find(KernelName);
  if (Kernel == Table.end())
    return StatusFailed;
  auto Argument = Kernel->second.find(ArgIndex);
  if (Argument == Kernel->second.end())
    return StatusFailed;
  if (Out)
    *Out = Argument->second;
  return 0;
}

uint32_t clcc_compiler_query(clcc_compiler Handle, uint32_t Query) {
  ClccCompiler *Compiler = unwrap(Handle);
  // A null handle answers 0, which a caller cannot tell from a query whose value is 0.
  return Compiler ? Compiler->queryOption(Query) : 0;
}

int clcc_kernel_get_binary(const clcc_kernel *Kernel, clcc_binary_desc *Out) {
  return runKernelEntry(Kernel, [&](ClccKernel &K) {
    ClccBinaryInfo *Binary = K.getBinaryInfo();
    // A null Out is reported with the same status as a missing binary.
    if (!Binary || !Out)
      return int(StatusOutOfHostMemory);
    *Out = Binary->getDescriptor();
    return 0;
  });
}

int clcc_kernel_get_binary_info(const clcc_kernel *Kernel, clcc_binary_desc *Out) {
  return clcc_kernel_get_binary(Kernel, Out);
}

int clcc_kernel_get_info(const clcc_kernel *Kernel, uint64_t ContextWord, const clcc_launch_desc *Launch,
                         clcc_kernel_info *Out) {
  return runKernelEntry(Kernel, [&](ClccKernel &K) {
    if (!Out || !Launch)
      return int(StatusOutOfHostMemory);
    // Clearing comes first, so the fields that getInfo does not set read as zero.
    std::memset(Out, 0, sizeof(*Out));
    return K.getInfo(ContextWord, *Launch, *Out);
  });
}

int clcc_kernel_select_variant(const clcc_kernel *Kernel, uint64_t ContextWord, const clcc_launch_desc *Launch,
                               clcc_kernel_info *Out) {
  return runKernelEntry(Kernel, [&](ClccKernel &K) {
    if (!Out || !Launch)
      return int(StatusOutOfHostMemory);
    // Same contract as clcc_kernel_get_info: the result starts out zeroed and is then filled by
    // the kernel.
    std::memset(Out, 0, sizeof(*Out));
    return K.selectVariant(ContextWord, *Launch, *Out);
  });
}

const char *clcc_kernel_get_attributes(clcc_kernel Kernel) {
  return Kernel ? unwrap(Kernel)->getAttributes().c_str() : "";
}

clcc_compiler clcc_kernel_get_compiler(clcc_kernel Kernel) {
  return Kernel ? wrap(&unwrap(Kernel)->getCompiler()) : nullptr;
}

// Patches Code in place, group by group, with one symbol address for all groups. A missing list is
// success. The first failing group ends the loop, and groups applied before it stay applied.
int clcc_apply_relocations(uint8_t *Code, uint32_t CodeSize, uint64_t SymbolAddress, const clcc_reloc_list *List) {
  if (!List || !List->groups)
    return 0;
  FixupApplier Apply = getFixupApplier();
  for (uint32_t I = 0; I < List->count; ++I) {
    const clcc_reloc_group &Group = List->groups[I];
    if (!Group.entries)
      continue;
    if (int Status = Apply("sarvoth32", Code, CodeSize, SymbolAddress, Group.entries, Group.count))
      return Status;
  }
  return 0;
}

// llvm_shutdown destroys LLVM's managed statics, so call this last, once no compiler or context is
// in use.
void clcc_shutdown(void) { llvm_shutdown(); }

const char *clcc_get_build_info(const char **Revision, const char **Configuration, const char **CompilerVersion) {
  // Static storage keeps the returned pointers valid for the life of the process. Each output is
  // optional, and the configuration is also the return value.
  static const char RevisionText[] = CLCC_SOURCE_REVISION;
  static const char ConfigurationText[] = CLCC_BUILD_CONFIGURATION;
#ifdef __VERSION__
  static const char CompilerText[] = __VERSION__;
#else
  static const char CompilerText[] = "unknown";
#endif
  if (Revision)
    *Revision = RevisionText;
  if (Configuration)
    *Configuration = ConfigurationText;
  if (CompilerVersion)
    *CompilerVersion = CompilerText;
  return ConfigurationText;
}

} // extern "C"
