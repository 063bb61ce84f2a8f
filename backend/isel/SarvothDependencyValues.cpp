//===- SarvothDependencyValues.cpp - Pointer values of memory intrinsics --===//

#include "SarvothDependencyValues.h"

#include "SarvothMachineFunctionInfo.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/PseudoSourceValue.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"

using namespace llvm;

namespace {

// Target pseudo-source-value kinds, after the framework's own.
enum : unsigned { DependencyKind = PseudoSourceValue::TargetCustom, DependencyAllKind };

// The two values differ only in their kind number; the alias answers are the same for both, so
// telling them apart is left to code that looks at the kind.
class DependencyValue : public PseudoSourceValue {
public:
  DependencyValue(bool All, const TargetInstrInfo &TII)
      : PseudoSourceValue(All ? DependencyAllKind : DependencyKind, TII) {}

  // Not constant: the memory may be written, so a load from it must not be treated as invariant.
  bool isConstant(const MachineFrameInfo *) const override { return false; }
  bool isAliased(const MachineFrameInfo *) const override { return true; }
  bool mayAlias(const MachineFrameInfo *) const override { return true; }
  void printCustom(raw_ostream &OS) const override {
    OS << (kind() == DependencyAllKind ? "DependencyAll" : "Dependency");
  }
};

} // namespace

const PseudoSourceValue *Sarvoth::getDependencyValue(MachineFunction &MF, bool All) {
  // A reference to the function info's own slot, so the assignment below stores the new object
  // there and the info keeps ownership; callers get a borrowed pointer.
  std::unique_ptr<PseudoSourceValue> &Slot = SarvothMachineFunctionInfo::getOrCreate(MF).getDependencyValueSlot(All);
  if (!Slot)
    Slot = std::make_unique<DependencyValue>(All, *MF.getSubtarget().getInstrInfo());
  return Slot.get();
}

// Goes by kind number, not by address, so it holds for values of any machine function; another
// target kind must be numbered after DependencyAllKind.
bool Sarvoth::isDependencyValue(const PseudoSourceValue &V) {
  return V.kind() == DependencyKind || V.kind() == DependencyAllKind;
}
