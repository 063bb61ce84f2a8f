//===- SarvothISelDiagnostics.cpp - Errors found during lowering ----------===//

#include "SarvothISelDiagnostics.h"

#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"

using namespace llvm;

DiagnosticInfoSarvothISel::DiagnosticInfoSarvothISel(const Function &F, const Twine &Message,
                                                     bool Internal)
    : DiagnosticInfo(getKindID(), DS_Error), F(F), Message(Message.str()), Internal(Internal) {}

int DiagnosticInfoSarvothISel::getKindID() {
  static const int Kind = getNextAvailablePluginDiagnosticKind();
  return Kind;
}

void DiagnosticInfoSarvothISel::print(DiagnosticPrinter &DP) const {
  if (Internal)
    DP << "internal compiler error: ";
  DP << F.getName() << ": " << Message;
}

void Sarvoth::reportLoweringError(const Function &F, const Twine &Message) {
  F.getContext().diagnose(DiagnosticInfoSarvothISel(F, Message, /*Internal=*/false));
}

void Sarvoth::reportInternalError(const Function &F, const Twine &Message) {
  F.getContext().diagnose(DiagnosticInfoSarvothISel(F, Message, /*Internal=*/true));
}
