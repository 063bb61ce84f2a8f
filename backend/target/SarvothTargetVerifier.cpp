//===- SarvothTargetVerifier.cpp - Checks only the target can make --------===//
//
// Texture instructions must be convergent exactly when their descriptor (or
// their LOD modifier) makes the hardware compute derivatives across the
// quad, and a copy between register classes must name the sub-register it
// reads. The machine verifier asks SarvothInstrInfo::verifyInstruction for
// each instruction; the pass "sarvoth-verify" runs the whole-function form.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothClauseHelpers.h"
#include "SarvothISAInfo.h"
#include "SarvothMachineFunctionInfo.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace llvm;

namespace {

enum class Check : uint8_t { None, TextureCompute, TextureLod, VaryingTexture };

/// The checked base opcodes, sorted. The texture-compute forms that carry
/// more arguments (i224) stay unchecked: their descriptor lies elsewhere.
class CheckTable {
public:
  CheckTable() {
    const SarvothISAInfo &ISA = getSarvothISAInfo();
    unsigned N = 0;
    auto add = [&](Check C, std::initializer_list<unsigned> Opcodes) {
      for (unsigned Opcode : Opcodes)
        Entries[N++] = {ISA.getBaseOpcode(Opcode), C};
    };
    using namespace Sarvoth;
    add(Check::TextureCompute,
        {ADD_TEXC_ARG_CONV_i32_RRRR,   ADD_TEXC_ARG_CONV_i64_RRRR,   ADD_TEXC_ARG_CONV_i96_RRRR,
         ADD_TEXC_ARG_CONV_i128_RRRR,  ADD_TEXC_ARG_CONV_i160_RRRR,  ADD_TEXC_ARG_CONV_i192_RRRR,
         ADD_TEXC_ARG_NOCONV_i32_RRRR, ADD_TEXC_ARG_NOCONV_i64_RRRR, ADD_TEXC_ARG_NOCONV_i96_RRRR,
         ADD_TEXC_ARG_NOCONV_i128_RRRR, ADD_TEXC_ARG_NOCONV_i160_RRRR, ADD_TEXC_ARG_NOCONV_i192_RRRR,
         ADD_TEXC_CONV_i16_RRR,        ADD_TEXC_CONV_i32_RRR,        ADD_TEXC_CONV_i64_RRR,
         ADD_TEXC_CONV_i128_RRR,       ADD_TEXC_CONV_i256_RRR,       ADD_TEXC_NOCONV_i16_RRR,
         ADD_TEXC_NOCONV_i32_RRR,      ADD_TEXC_NOCONV_i64_RRR,      ADD_TEXC_NOCONV_i128_RRR,
         ADD_TEXC_NOCONV_i256_RRR});
    add(Check::TextureLod, {ADD_TEXS_2D_LOD_v4f32_RRII, ADD_TEXS_2D_LOD_v4f16_RRII,
                            ADD_TEXS_2D_NOLOD_v4f32_RRII, ADD_TEXS_2D_NOLOD_v4f16_RRII});
    add(Check::VaryingTexture, {ADD_VAR_TEX_W_CONV_v4f32_II, ADD_VAR_TEX_W_CONV_v4f16_II,
                                ADD_VAR_TEX_W_NOCONV_v4f32_II, ADD_VAR_TEX_W_NOCONV_v4f16_II});
    assert(N == Entries.size());
    llvm::sort(Entries, [](auto &A, auto &B) { return A.first < B.first; });
  }

  Check lookup(unsigned Base) const {
    auto It = llvm::partition_point(Entries, [&](auto &E) { return E.first < Base; });
    return It != Entries.end() && It->first == Base ? It->second : Check::None;
  }

private:
  std::array<std::pair<unsigned, Check>, 30> Entries;
};

const CheckTable &getCheckTable() {
  static const CheckTable Table;
  return Table;
}

/// Whether a texture-compute descriptor makes the hardware take derivatives
/// across the quad, which only a convergent instruction may do.
bool descriptorNeedsConvergence(uint32_t D, bool FragmentShader) {
  if ((D >> 11 & 1) || (D >> 2 & 3) == 3) {
    unsigned M = D >> 12 & 7;
    if (M == 3 || M == 7)
      return (D >> 20 & 1) && (D >> 22 & 1);
    return M == 5;
  }
  if ((D >> 2 & 3) == 1)
    return FragmentShader;
  return false;
}

/// A register's stand-in among the physical registers: itself, or for a
/// virtual register the first register of its class (its sub-register when
/// the operand names one).
MCRegister representative(const MachineOperand &MO, const MachineRegisterInfo &MRI,
                          const TargetRegisterInfo &TRI) {
  Register Reg = MO.getReg();
  if (!Reg.isVirtual())
    return Reg.asMCReg();
  const TargetRegisterClass *RC = MRI.getRegClassOrNull(Reg);
  if (!RC || !RC->getNumRegs())
    return MCRegister();
  MCRegister First = RC->getRegister(0);
  if (unsigned Sub = MO.getSubReg())
    if (MCRegister SubReg = TRI.getSubReg(First, Sub))
      return SubReg;
  return First;
}

} // namespace

const char *Sarvoth::verifyInstruction(const MachineInstr &MI) {
  const MachineFunction &MF = *MI.getMF();
  if (MI.isCopy()) {
    if (MI.getNumOperands() < 2 || !MI.getOperand(0).isReg() || !MI.getOperand(1).isReg())
      return nullptr;
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    const MachineRegisterInfo &MRI = MF.getRegInfo();
    const SarvothISAInfo &ISA = getSarvothISAInfo();
    if (ISA.getPhysRegClass(representative(MI.getOperand(0), MRI, TRI)) !=
        ISA.getPhysRegClass(representative(MI.getOperand(1), MRI, TRI)))
      return "Copy expected to have a subregister attached to the input operand";
    return nullptr;
  }
  Check C = getCheckTable().lookup(getSarvothISAInfo().getBaseOpcode(MI.getOpcode()));
  if (C == Check::None)
    return nullptr;
  bool Convergent = MI.isConvergent();
  switch (C) {
  case Check::TextureCompute: {
    // src2, the descriptor: the fifth operand after the definitions, before
    // the destination modifiers.
    unsigned Index = MI.getDesc().getNumDefs() + 4;
    if (Index + 1 >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
      return "Third operand ins't a constant descriptor?";
    bool Fragment = SarvothMachineFunctionInfo::getOrCreate(MF).getShaderKind() == ShaderKind::Fragment;
    if (descriptorNeedsConvergence(uint32_t(MI.getOperand(Index).getImm()), Fragment) != Convergent)
      return "TEXC opcode is/isn't convergent and shouldn't/should be!";
    return nullptr;
  }
  case Check::TextureLod:
    return hasComputedLod(MI) != Convergent ? "TEXS_2D opcode doesn't agree with it's LOD modifier!" : nullptr;
  case Check::VaryingTexture:
    return hasComputedLod(MI) != Convergent ? "VAR_TEX opcode doesn't agree with it's LOD modifier!" : nullptr;
  case Check::None:
    break;
  }
  return nullptr;
}

unsigned Sarvoth::verifyMachineFunction(const MachineFunction &MF) {
  unsigned Problems = 0;
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB.instrs())
      if (const char *Message = verifyInstruction(MI)) {
        errs() << Message << '\n';
        ++Problems;
      }
  return Problems;
}

namespace {
/// Runs the target's checks over a function; a problem stops the
/// compilation, as LLVM's own verifier does.
class SarvothVerifier : public MachineFunctionPass {
public:
  static char ID;

  SarvothVerifier() : MachineFunctionPass(ID) {
    initializeSarvothVerifierPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Sarvoth target verifier"; }

  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }

  bool runOnMachineFunction(MachineFunction &MF) override {
    if (unsigned Problems = Sarvoth::verifyMachineFunction(MF))
      report_fatal_error("Found " + Twine(Problems) + " target verifier problems in " + MF.getName(), false);
    return false;
  }
};
} // namespace

char SarvothVerifier::ID = 0;

INITIALIZE_PASS(SarvothVerifier, "sarvoth-verify", "Sarvoth target verifier", false, false)

FunctionPass *llvm::createSarvothVerifierPass() { return new SarvothVerifier(); }
