//===- SarvothFrameLowering.cpp - Stack frames of the GPU -----------------===//

#include "SarvothFrameLowering.h"

#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;

/// Prologues and epilogues are written per shader kind; a function that
/// needs one cannot be compiled before they are part of the build.
static void refuseFrame(const MachineFunction &MF, const char *What) {
  const MachineFrameInfo &MFI = MF.getFrameInfo();
  if (MFI.getStackSize() == 0 && !MFI.hasCalls() && !MFI.hasVarSizedObjects())
    return;
  report_fatal_error(Twine(What) + " of " + MF.getName() +
                         ": the GPU's stack frames are not part of this build",
                     /*gen_crash_diag=*/false);
}

void SarvothFrameLowering::emitPrologue(MachineFunction &MF, MachineBasicBlock &) const {
  refuseFrame(MF, "prologue");
}

void SarvothFrameLowering::emitEpilogue(MachineFunction &MF, MachineBasicBlock &) const {
  refuseFrame(MF, "epilogue");
}

bool SarvothFrameLowering::hasFP(const MachineFunction &MF) const {
  return MF.getFrameInfo().hasVarSizedObjects();
}

MachineBasicBlock::iterator
SarvothFrameLowering::eliminateCallFramePseudoInstr(MachineFunction &MF, MachineBasicBlock &MBB,
                                                    MachineBasicBlock::iterator MI) const {
  refuseFrame(MF, "call frame");
  return MBB.erase(MI);
}
