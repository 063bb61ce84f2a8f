//===- SarvothISelDiagnostics.h - Errors found during lowering --*- C++ -*-===//
//
// What lowering cannot do with a kernel an application handed in (too many
// arguments, a malformed intrinsic call) goes to the LLVM context's
// diagnostic handler as an error, which the compiler writes to the build
// log; lowering then carries on with undefined values so that selection
// finishes. Faults of the compiler itself are reported the same way, marked
// as internal. A function that selection could not finish properly has its
// machine code abandoned: the rest of the code-generation pipeline leaves it
// alone, and the error already reported fails the build.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHISELDIAGNOSTICS_H
#define SARVOTH_SARVOTHISELDIAGNOSTICS_H

#include "llvm/ADT/Twine.h"
#include "llvm/IR/DiagnosticInfo.h"

#include <string>

namespace llvm {
class Function;

class DiagnosticInfoSarvothISel : public DiagnosticInfo {
public:
  DiagnosticInfoSarvothISel(const Function &F, const Twine &Message, bool Internal);

  const Function &getFunction() const { return F; }
  const std::string &getMessage() const { return Message; }
  /// A fault of the compiler rather than of the program.
  bool isInternal() const { return Internal; }

  /// "<function>: <message>", with "internal compiler error: " first for an
  /// internal one.
  void print(DiagnosticPrinter &DP) const override;

  static int getKindID();
  static bool classof(const DiagnosticInfo *DI) { return DI->getKind() == getKindID(); }

private:
  const Function &F;
  std::string Message;
  bool Internal;
};

namespace Sarvoth {
/// An error in the program being compiled, reported for F.
void reportLoweringError(const Function &F, const Twine &Message);
/// A fault of the compiler met while compiling F.
void reportInternalError(const Function &F, const Twine &Message);
/// Makes every later machine-function pass, the code emission included,
/// skip F, whose machine code is incomplete. Call it only after an error has
/// been reported for F.
void abandonMachineCode(const Function &F);
/// Whether abandonMachineCode was called for F.
bool isMachineCodeAbandoned(const Function &F);
} // namespace Sarvoth

} // namespace llvm

#endif
