//===- KernelCodeGen.h - Per-kernel code generation -------------*- C++ -*-===//
//
// The steps that turn one kernel of a built program into a QVB2 binary:
//
//  - shader-metadata symbols and resources: the "symbols" entries of the
//    uniform buffer with their container type descriptions, the resource
//    lists "opencl.images", "opencl.attributes" and "opencl.samplers", and
//    the lowering of the built-in library's implicit uniforms;
//  - the kernel entry: a parameterless function that fetches every kernel
//    argument from the uniform buffer or its resource slot and calls the
//    kernel;
//  - the lowering of the image built-ins to texture and attribute
//    intrinsics;
//  - the target set-up that runs the GPU back end on a prepared module;
//  - the preparation of a kernel module from the program module;
//  - the runtime link's relocation fix-ups.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_KERNELCODEGEN_H
#define CLCC_KERNELCODEGEN_H

#include "clcc/ClccStatus.h"
#include "clcc_interface.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/Support/Allocator.h"
#include "llvm/Support/CodeGen.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct cmpbe_chunk_TYPE;

namespace llvm {
class Argument;
class Constant;
class DataLayout;
class Function;
class GlobalVariable;
class Instruction;
class MDNode;
class Module;
class NamedMDNode;
class ShaderMDWriter;
class Type;
class Value;
class raw_pwrite_stream;
namespace legacy {
class PassManagerBase;
} // namespace legacy
} // namespace llvm

namespace clcc {

/// The status of a kernel that does not generate: its argument types, its
/// module or the back end refused it, so the program holds no executable for
/// it. Allocation failures leave as exceptions and become the interface's
/// out-of-host-memory status; no step here answers that status itself.
constexpr int StatusCodeGenerationFailed = StatusInvalidProgramExecutable;

class ClccCompiler;
class ClccOptions;

/// The arena of the container type descriptions of one code generation.
using SymbolArena = llvm::BumpPtrAllocator;

//===----------------------------------------------------------------------===//
// Shader-metadata symbols and resources
//===----------------------------------------------------------------------===//

/// Address spaces a symbol entry names.
enum SymbolAddressSpace : uint32_t {
  SymbolUniform = 100,
  SymbolImage = 106,
  SymbolSampler = 107,
};

/// Adds and finishes the "symbols" entry Name of type Ty: its size, address
/// space, initialiser (when Initializer is set), address -1, semantics 0 and
/// container type description. The description is taken from Arena.
llvm::MDNode *addSymbolEntry(llvm::ShaderMDWriter &Writer, llvm::StringRef Name, llvm::Type *Ty,
                             const llvm::DataLayout &DL, bool HasInitializer, llvm::Constant *Initializer,
                             SymbolArena &Arena);

/// Fills Desc with the container description of Ty. 0, or StatusCodeGenerationFailed for a type the
/// container cannot describe (Desc may then be partly filled).
int buildContainerType(llvm::Type *Ty, const llvm::DataLayout &DL, cmpbe_chunk_TYPE &Desc, SymbolArena &Arena);

/// Appends {{"<Name><Index>"}, i32 Count, i32 0} to List and returns it.
llvm::MDNode *addResourceEntry(llvm::NamedMDNode &List, llvm::StringRef Name, uint32_t Index, uint32_t Count);

/// Turns a global of the uniform address space into a symbol of its name and
/// its loads into uniform-buffer reads. 0, or StatusCodeGenerationFailed when it has a use other than
/// a load or a bit cast whose uses are all loads.
int lowerUniformGlobal(llvm::GlobalVariable &G, const llvm::DataLayout &DL, llvm::ShaderMDWriter &Writer,
                       SymbolArena &Arena);

//===----------------------------------------------------------------------===//
// Kernel entry
//===----------------------------------------------------------------------===//

/// The declaration of the GPU intrinsic "llvm.sarvoth.<Suffix>" for the
/// overloaded types; null when the module holds another global of its name.
llvm::Function *getGpuIntrinsic(llvm::Module &M, llvm::StringRef Suffix, llvm::ArrayRef<llvm::Type *> Overloads = {});

/// By-value arguments whose reads the entry leaves to be rewritten in place.
/// The scalar reads one parameter may take.
constexpr unsigned MaxParameterReads = 1u << 16;

using DeferredArguments = std::vector<std::pair<llvm::Argument *, llvm::MDNode *>>;

/// Builds "<kernel>.entry", a void() function that fetches every argument of
/// Kernel and calls it. SourceKernel is the kernel before the image and
/// sampler types became handles. 0, or StatusCodeGenerationFailed for an argument type the entry
/// cannot fetch (Entry is then left unset).
int createKernelEntry(llvm::Function &Kernel, llvm::Function *&Entry, const llvm::Function &SourceKernel,
                      llvm::ShaderMDWriter &Writer, SymbolArena &Arena, DeferredArguments &Deferred);

/// Reads a value of type Ty from the uniform buffer at the offset of Symbol
/// plus Offsets. Size 0 stands for Ty's allocation size. Null, with the
/// instructions made so far left in place, for a type the uniform buffer
/// cannot hold or one of more than MaxParameterReads scalars.
llvm::Value *emitParameterLoad(llvm::IRBuilderBase &B, const llvm::Twine &Name, llvm::Type *Ty,
                               const llvm::DataLayout &DL, uint64_t Size, llvm::ArrayRef<llvm::Value *> Offsets,
                               llvm::MDNode *Symbol);

/// Rewrites every read through V into uniform-buffer reads of Symbol and
/// adds the instructions made dead to Dead. Ty is the type V points to.
/// False when a read cannot be made.
bool replaceByValReads(llvm::Value *V, llvm::MDNode *Symbol, llvm::SmallVectorImpl<llvm::Instruction *> &Dead,
                       llvm::Type *Ty);

/// Appends the 32-bit byte offsets GEP (and the element-address
/// instructions it is based on) adds to its base.
void collectGEPByteOffsets(llvm::GetElementPtrInst &GEP, llvm::SmallVectorImpl<llvm::Value *> &Offsets);

/// Whether every use of V only reads through it.
bool isReadOnlyUse(llvm::Value *V);

//===----------------------------------------------------------------------===//
// Image built-ins
//===----------------------------------------------------------------------===//

/// Creates the image index converters in F's module and points every
/// conversion overload's uses at them.
void lowerImageIndexConversions(llvm::Function &F);

/// Replaces the calls of image built-in declarations in F by GPU intrinsics.
/// Calls of a shape no built-in has stay. 0, or StatusCodeGenerationFailed when an intrinsic cannot
/// be declared (a program global holds its name).
int lowerImageBuiltins(llvm::Function &F);

//===----------------------------------------------------------------------===//
// Target set-up and code generation
//===----------------------------------------------------------------------===//

/// The CPU name of a core id; null for an id no core has.
const char *getCpuName(uint32_t CoreId);

/// The back end's optimisation level for the options.
llvm::CodeGenOpt::Level getCodeGenOptLevel(const ClccOptions &Options);

/// Registers the GPU targets and their assembly printer with LLVM.
void initializeGpuCodeGenTargets();

/// Adds the GPU's library information for a pointer width.
void addTargetLibraryInfo(llvm::legacy::PassManagerBase &PM, uint32_t PointerWidth);

/// Adds the GPU's library information without the vector forms of its math
/// functions, for the kernel preparation's pass managers: they run no
/// vectoriser, and copying the vector table into each costs about as much as
/// their passes on a small kernel.
void addPreparationLibraryInfo(llvm::legacy::PassManagerBase &PM, uint32_t PointerWidth);

/// Runs the GPU back end on a prepared kernel module, writing the object
/// file to Out. 0; 59 unknown core; 34 (StatusCodeGenerationFailed) when the
/// triple and data layout do not match or on any other failure. Messages go
/// to the options' build log.
int runCodeGeneration(llvm::Module &M, llvm::raw_pwrite_stream &Out, ClccOptions &Options);

//===----------------------------------------------------------------------===//
// Kernel preparation
//===----------------------------------------------------------------------===//

/// Erases the globals and functions without uses, except Kernel, the
/// program-scope constant block and the functions named in Keep.
void eraseDeadGlobals(llvm::Module &M, llvm::Function *Kernel, llvm::ArrayRef<llvm::StringRef> Keep = {});

/// Always-inline, then SROA.
void runInlineAndSROA(llvm::Module &M, uint32_t PointerWidth);

/// The kernel module of one kernel of the compiler's program, ready for the
/// back end, and its entry function.
struct PreparedKernel {
  std::unique_ptr<llvm::Module> Module;
  llvm::Function *Entry = nullptr;
};

/// Builds the kernel module of Name from the compiler's program module. The
/// program module is not changed. 0, or the failing step's status.
int prepareKernelModule(ClccCompiler &Compiler, llvm::StringRef Name, PreparedKernel &Result);

/// How many kernel modules were prepared in this process; tests count code
/// generations with it.
uint64_t getPreparedKernelCount();

//===----------------------------------------------------------------------===//
// Relocation fix-ups
//===----------------------------------------------------------------------===//

// clccApplyFixups is declared with the kernel objects (ClccKernel.h).

} // namespace clcc

#endif // CLCC_KERNELCODEGEN_H
