//===- ReplaceIntrinsicBifsPass.h - Built-ins the GPU has as intrinsics -*- C++ -*-===//
//
// Many OpenCL C built-ins are one GPU instruction: max is maxs, maxu or fmax,
// sqrt is sqrt, native_sin is sin.fast. A constant table names, for each such
// built-in, the intrinsic that replaces its calls and the types under which
// it may; the pass turns the calls into calls of those intrinsics. A call the
// table or the intrinsic's signature does not admit stays a call for the
// built-in library.
//
// Intrinsic identifiers here are one space: LLVM's own below
// Intrinsic::num_intrinsics, the GPU catalogue's above it.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_REPLACEINTRINSICBIFSPASS_H
#define CLCC_REPLACEINTRINSICBIFSPASS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Pass.h"

#include <cstdint>

namespace llvm {
class Function;
class FunctionType;
class Module;
class PassRegistry;
class Type;
} // namespace llvm

namespace clcc {

/// How a built-in's call chooses its intrinsic.
enum class IntrinsicBifKind : int32_t {
  /// Always the signed-integer identifier.
  Direct = 0,
  /// clamp, frexp and bitselect, each with a rewrite of its own.
  Special = 1,
  /// Floating-point result: the float identifier; unsigned first parameter:
  /// the unsigned one; otherwise the signed one.
  ByType = 2,
  /// The float identifier, only for the floating-point widths allowed.
  FloatOnly = 3,
};

/// Bits of IntrinsicBifEntry::FloatWidths.
enum : int32_t { HalfWidth = 1, FloatWidth = 2, DoubleWidth = 4, AnyFloatWidth = 7, UntestedWidths = -1 };

struct IntrinsicBifEntry {
  /// The plain built-in name.
  const char *Name;
  /// Signed integers; also kind Direct, bitselect and the frexp mantissa.
  unsigned SignedIntrinsic;
  /// Unsigned integers; the frexp exponent.
  unsigned UnsignedIntrinsic;
  unsigned FloatIntrinsic;
  IntrinsicBifKind Kind;
  /// The declaration is given overload types.
  bool Overloaded;
  /// Allowed scalar floating-point types; UntestedWidths where the kind
  /// does not test them.
  int32_t FloatWidths;
  /// Scalar arguments of a call with a vector result are broadcast first.
  bool Broadcast;
};

/// The entry of a plain built-in name; null when its calls stay.
const IntrinsicBifEntry *lookupIntrinsicBif(llvm::StringRef Name);
/// Every entry, ordered by name byte-wise.
llvm::ArrayRef<IntrinsicBifEntry> getIntrinsicBifTable();

/// "llvm.<name>" of an intrinsic without overload suffixes; empty for an
/// identifier that is neither LLVM's nor the catalogue's.
llvm::StringRef getIntrinsicBaseName(unsigned Id);
/// The overload types under which the intrinsic has type FT; false when no
/// declaration of it has that type.
bool matchIntrinsicOverloads(unsigned Id, llvm::FunctionType *FT, llvm::SmallVectorImpl<llvm::Type *> &Overloads);
/// The intrinsic's declaration in M of type FT, its overload types taken
/// from the match; null when no declaration of it has that type or M holds
/// another global of its name.
llvm::Function *declareIntrinsic(llvm::Module &M, unsigned Id, llvm::FunctionType *FT);

/// Registers "clcc_replace_bifs_sarvoth". The compiler never does: the pass
/// runs only where the optimiser appends it, and a pass sequence cannot
/// name it. Test tools register it to run it alone.
void initializeReplaceIntrinsicBifsPass(llvm::PassRegistry &Registry);

class ReplaceIntrinsicBifsPass : public llvm::ModulePass {
public:
  static char ID;

  ReplaceIntrinsicBifsPass();

  llvm::StringRef getPassName() const override { return "Replace built-in functions supported as LLVM intrinsics"; }
  void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
  /// Every defined function; true when any call was replaced.
  bool runOnModule(llvm::Module &M) override;
  /// True when any call of F was replaced.
  bool runOnFunction(llvm::Function &F);
};

} // namespace clcc

#endif // CLCC_REPLACEINTRINSICBIFSPASS_H
