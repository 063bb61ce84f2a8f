//===- GpuIntrinsics.h - The GPU's intrinsic functions ----------*- C++ -*-===//
//
// The GPU operations plain IR cannot express are declared functions named
// "llvm.sarvoth.<suffix>". LLVM has no identifiers for them: this catalogue,
// generated from one table, numbers them above Intrinsic::num_intrinsics in
// alphabetical name order and answers what LLVM's intrinsic queries answer
// for its own intrinsics.
//
// LLVM treats every callee named "llvm.*" as an intrinsic with identifier 0;
// identify ours only through this catalogue.
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_GPUINTRINSICS_H
#define FRONTEND_EXT_GPUINTRINSICS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Attributes.h"
#include "llvm/IR/Intrinsics.h"

#include <string>

namespace llvm {
class Function;
class FunctionType;
class Instruction;
class LLVMContext;
class Module;
class Type;
} // namespace llvm

namespace fext {
namespace gpuintr {

/// Identifiers of the GPU intrinsics; NotGpuIntrinsic is none of them.
enum ID : unsigned {
  NotGpuIntrinsic = 0,
  LastUpstreamIntrinsic = llvm::Intrinsic::num_intrinsics - 1,
#define GPU_INTRINSIC(Enum, Suffix, Offset, Length, Overloads, Class, Builtin) Enum,
#include "frontend_ext/GpuIntrinsicTable.inc"
  EndGpuIntrinsic
};

constexpr unsigned FirstGpuIntrinsic = llvm::Intrinsic::num_intrinsics;
constexpr unsigned NumGpuIntrinsics = EndGpuIntrinsic - FirstGpuIntrinsic;

/// What a call of the intrinsic may do to memory, besides not unwinding.
/// Argmemonly names the intrinsics of the tile, blend and depth/stencil
/// units, which take no pointer: their calls may touch any memory.
enum class MemoryClass : unsigned char { Readnone, None, Readonly, Convergent, Argmemonly, Noduplicate };

/// True for the identifiers of the catalogue.
inline bool isGpuIntrinsic(unsigned Id) { return Id >= FirstGpuIntrinsic && Id < EndGpuIntrinsic; }

/// The identifier of a function name: an intrinsic's name, or an overloaded
/// one's name followed by a suffix per overloaded type. NotGpuIntrinsic for
/// anything else.
ID lookupName(llvm::StringRef Name);

/// The identifier of a declared function whose name is a GPU intrinsic's.
ID getIntrinsicID(const llvm::Function &F);

/// The intrinsic a call instruction calls directly; invokes never count.
ID getIntrinsicID(const llvm::Instruction &I);

/// The name without overload suffixes, "llvm.sarvoth.<suffix>".
llvm::StringRef getBaseName(ID Id);

/// The name with one suffix per overloaded type, mangled as LLVM mangles
/// its own intrinsics. Unnamed structures need the module, which numbers
/// them as it numbers LLVM's intrinsics.
std::string getName(ID Id, llvm::ArrayRef<llvm::Type *> Overloads, llvm::Module *M = nullptr,
                    llvm::FunctionType *FT = nullptr);

bool isOverloaded(ID Id);
unsigned getNumOverloads(ID Id);
MemoryClass getMemoryClass(ID Id);
llvm::StringRef getBuiltinName(ID Id);

/// The type for the given overloaded types; null when they are not as many
/// as the intrinsic has or one is not of its kind.
llvm::FunctionType *getType(llvm::LLVMContext &Ctx, ID Id, llvm::ArrayRef<llvm::Type *> Overloads);

/// The attributes every declaration and call of the intrinsic carries.
llvm::AttributeList getAttributes(llvm::LLVMContext &Ctx, ID Id);

/// The declaration in M, created with the catalogue's attributes when
/// missing. Null when the overloaded types do not fit, or when M holds a
/// global of that name with another type.
llvm::Function *getDeclaration(llvm::Module &M, ID Id, llvm::ArrayRef<llvm::Type *> Overloads = {});

/// Matches a function type against the intrinsic's signature and collects
/// its overloaded types. False when the type does not match.
bool matchSignature(ID Id, llvm::FunctionType *FT, llvm::SmallVectorImpl<llvm::Type *> &Overloads);

/// Whether a declaration named as one of ours has the type its name says:
/// the signature matches and its overloaded types mangle back to the name.
bool isValidDeclaration(const llvm::Function &F);

/// The intrinsic a front-end builtin maps to; only the target prefix
/// "sarvoth" knows the GPU's builtins.
ID lookupBuiltin(llvm::StringRef TargetPrefix, llvm::StringRef BuiltinName);

/// Gives a declaration the catalogue's attributes in place of whatever it
/// had (clang's convergent, nobuiltin and parameter attributes among them),
/// and the same to every call of it.
void applyAttributes(llvm::Function &F, ID Id);

} // namespace gpuintr
} // namespace fext

#endif // FRONTEND_EXT_GPUINTRINSICS_H
