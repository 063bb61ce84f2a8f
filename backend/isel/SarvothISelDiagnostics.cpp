//===- SarvothISelDiagnostics.cpp - Errors found during lowering ----------===//

#include "SarvothISelDiagnostics.h"

#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"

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

// LLVM's machine-function passes leave available_externally functions alone
// (their code is emitted elsewhere), the assembly printer among them; the
// linkage is the one signal every pass of the pipeline honours. The metadata
// tells an abandoned function from one that came with that linkage.
static const char *const AbandonedKind = "sarvoth.abandoned";

void Sarvoth::abandonMachineCode(const Function &F) {
  Function &Mutable = const_cast<Function &>(F);
  Mutable.setComdat(nullptr);
  Mutable.setLinkage(GlobalValue::AvailableExternallyLinkage);
  Mutable.setMetadata(AbandonedKind, MDNode::get(F.getContext(), {}));
}

bool Sarvoth::isMachineCodeAbandoned(const Function &F) { return F.getMetadata(AbandonedKind) != nullptr; }
