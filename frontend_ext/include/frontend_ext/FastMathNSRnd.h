//===- FastMathNSRnd.h - The single-rounding permission ---------*- C++ -*-===//
//
// nsrnd permits the GPU to compute a multiply and an add with one rounding.
// It is carried by LLVM's contract flag: the same permission, the same
// bitcode bit (32), and part of fast. Assembly written with the keyword
// nsrnd is read after normalizeAssembly has mapped it to contract.
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_FASTMATHNSRND_H
#define FRONTEND_EXT_FASTMATHNSRND_H

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Operator.h"

#include <string>

namespace llvm {
class Instruction;
} // namespace llvm

namespace fext {

inline bool hasNSRnd(llvm::FastMathFlags Flags) { return Flags.allowContract(); }
inline void setNSRnd(llvm::FastMathFlags &Flags, bool Allow = true) { Flags.setAllowContract(Allow); }

/// Whether a floating-point operation carries nsrnd; false for every other
/// instruction.
bool hasNSRnd(const llvm::Instruction &I);
/// Sets or clears nsrnd on a floating-point operation; other instructions
/// are left alone.
void setNSRnd(llvm::Instruction &I, bool Allow = true);

/// Rewrites a type-metadata text into its normalised form; the text comes
/// decoded, the result is written back escaped.
using TypeTextNormalizer = llvm::function_ref<std::string(llvm::StringRef Text)>;

/// Prepares LLVM assembly for LLVM 14's reader. Outside strings, comments and
/// names, the keyword nsrnd becomes contract and a type-metadata operand
/// !!"text" becomes the metadata string !"text", normalised by NormalizeType
/// when given. Everything else is copied unchanged.
std::string normalizeAssembly(llvm::StringRef Text, TypeTextNormalizer NormalizeType = nullptr);

} // namespace fext

#endif // FRONTEND_EXT_FASTMATHNSRND_H
