//===- SarvothLayoutDiagnostic.cpp - Errors of the module layouts ---------===//
//
// A layout a program asks for that the GPU cannot give (local storage past
// 4 GiB, malformed uniform lists or intrinsic calls) is an error of the
// program, sent to the LLVM context's diagnostic handler, which the
// compiler writes to the build log.
//
//===----------------------------------------------------------------------===//

#include "SarvothMIRPasses.h"

#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/LLVMContext.h"

#include <string>

using namespace llvm;

namespace {
class DiagnosticInfoSarvothLayout : public DiagnosticInfo {
public:
  explicit DiagnosticInfoSarvothLayout(const Twine &Message)
      : DiagnosticInfo(getKindID(), DS_Error), Message(Message.str()) {}

  void print(DiagnosticPrinter &DP) const override { DP << Message; }

  static int getKindID() {
    static const int Kind = getNextAvailablePluginDiagnosticKind();
    return Kind;
  }

private:
  std::string Message;
};
} // namespace

void Sarvoth::reportLayoutError(LLVMContext &Ctx, const Twine &Message) {
  Ctx.diagnose(DiagnosticInfoSarvothLayout(Message));
}
