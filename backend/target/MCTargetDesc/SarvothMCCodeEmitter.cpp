//===- SarvothMCCodeEmitter.cpp - Instruction encoder of the GPU ----------===//
//
// Instructions are encoded per clause by the clause encoder. Until it is part
// of the build, encoding an instruction reports an error through the context
// and writes nothing.
//
//===----------------------------------------------------------------------===//

#include "SarvothMCTargetDesc.h"

#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrInfo.h"

using namespace llvm;

namespace {
class SarvothMCCodeEmitter : public MCCodeEmitter {
public:
  SarvothMCCodeEmitter(const MCInstrInfo &MCII, MCContext &Ctx) : MCII(MCII), Ctx(Ctx) {}

  void encodeInstruction(const MCInst &Inst, raw_ostream &, SmallVectorImpl<MCFixup> &,
                         const MCSubtargetInfo &) const override {
    Ctx.reportError(Inst.getLoc(), Twine("cannot encode ") + MCII.getName(Inst.getOpcode()) +
                                       ": the clause encoder is not part of this build");
  }

private:
  const MCInstrInfo &MCII;
  MCContext &Ctx;
};
} // namespace

MCCodeEmitter *llvm::createSarvothMCCodeEmitter(const MCInstrInfo &MCII, const MCRegisterInfo &,
                                                MCContext &Ctx) {
  return new SarvothMCCodeEmitter(MCII, Ctx);
}
