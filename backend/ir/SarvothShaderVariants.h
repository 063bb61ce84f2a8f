//===- SarvothShaderVariants.h - Shader variants from machine code -*- C++ -*-===//
//
// The family of passes that derive a graphics shader's variants from its
// selected machine code, and the helpers they share: each pass either turns
// the function into its variant in place or clones it, with its machine
// function, into a new function named with the variant's suffix.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SARVOTHSHADERVARIANTS_H
#define SARVOTH_IR_SARVOTHSHADERVARIANTS_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/Register.h"
#include "llvm/Pass.h"

#include <cstdint>

namespace llvm {
class MachineFunction;
class MachineInstr;
class MachineModuleInfo;
class MachineRegisterInfo;
class Module;

class SarvothVariantPass : public FunctionPass {
public:
  SarvothVariantPass(char &ID, uint64_t VariantFlags);

  StringRef getPassName() const override { return getSuffix(); }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  /// True when a variant was made, in place or as a clone.
  bool runOnFunction(Function &F) override;

  /// Whether the variant can be made of MF.
  virtual bool isApplicable(MachineFunction &MF) = 0;
  /// Final adjustment of the variant's machine function.
  virtual void transform(MachineFunction &MF) {}
  /// True for a (bundle head) instruction the variant drops.
  virtual bool isVariantInstr(const MachineInstr &MI) = 0;
  /// May emit a replacement of MI before InsertPt in MBB and return true;
  /// MI is then dropped.
  virtual bool replaceInstr(MachineInstr &MI, MachineBasicBlock &MBB, MachineBasicBlock::iterator InsertPt) {
    return false;
  }
  /// The function-name suffix of the variant.
  virtual StringRef getSuffix() const = 0;

  /// Renames F with the suffix and drops or replaces its instructions.
  void applyInPlace(MachineModuleInfo &MMI, Function &F);
  /// The clone's register for a source register: itself for a physical
  /// register or while no clone is built, else a new virtual register of
  /// the same class, made on first request.
  Register mapVirtualRegister(Register Reg);

  uint64_t getVariantFlags() const { return variantFlags; }

protected:
  friend MachineFunction &cloneMachineFunctionForVariant(SarvothVariantPass &P, Module &M, MachineModuleInfo &MMI,
                                                         Function &F);

  uint64_t variantFlags;
  MachineRegisterInfo *sourceRegInfo = nullptr;
  MachineRegisterInfo *cloneRegInfo = nullptr;
  DenseMap<unsigned, Register> vregMap;
};

/// Clones F into a function named with P's suffix, marked "late.codegen",
/// right after F, with a machine function built from F's without the
/// instructions P drops; returns the clone's machine function.
MachineFunction &cloneMachineFunctionForVariant(SarvothVariantPass &P, Module &M, MachineModuleInfo &MMI,
                                                Function &F);
/// Gives Clone every attachment of Source, and an entry in each named list
/// whose function entries name Source.
void copyFunctionMetadataForVariant(Function &Source, Function &Clone, Module &M);
/// Whether the base opcode of MI is one of the store-convert opcodes.
bool isStoreConvertInstr(const MachineInstr &MI);

FunctionPass *createSarvothNoATestVariantPass();
FunctionPass *createSarvothLatePassThroughAttrPass();
FunctionPass *createSarvothLateAttrShaderPass();
FunctionPass *createSarvothLatePosShaderPass();
FunctionPass *createSarvothLatePassThroughAttrAndAttribShaderPass();

} // namespace llvm

#endif
