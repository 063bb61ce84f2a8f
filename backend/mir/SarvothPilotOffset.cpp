//===- SarvothPilotOffset.cpp - Pilot stores to every copy of their bytes -===//
//
// A pilot shader's stores write into the FAU RAM image: the constant part of
// a store's address is a byte address in that image. The module's FAU
// layout can hold one uniform byte at more than one address (pair words
// repeat halves of other words), so every stored byte is written to each
// other address that holds a copy of it: whole words where the copy is
// word-aligned in the stored data, single bytes and half words (moved into
// place by a swizzle) elsewhere.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothFAURAMAllocator.h"
#include "SarvothInstrInfo.h"
#include "SarvothMIRPasses.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothSubtarget.h"
#include "ShaderMetadata.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InlineAsm.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Operator.h"
#include "llvm/InitializePasses.h"

#include <algorithm>

using namespace llvm;

// In a function whose metadata marks it as a pilot shader, repeats stores so that duplicated
// uniform bytes stay equal. For a store with a memory operand, the constant part of the IR pointer
// gives an image address, the byte layout loaded from the module gives the runs of copied bytes,
// and each run is cut into word stores and smaller pieces placed before the original store. The
// helpers share MRI, TRI and TII, which runOnMachineFunction sets first. The layout is only read
// here, so it has to be recorded in the module before this pass runs.
#define DEBUG_TYPE "SarvothPilotOffset"

namespace {

/// Address expressions are followed this deep; deeper parts add nothing.
constexpr unsigned MaxAddressDepth = 64;

class SarvothPilotOffset : public MachineFunctionPass {
public:
  static char ID;
  SarvothPilotOffset() : MachineFunctionPass(ID) {
    initializeSarvothPilotOffsetPass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override { return "Sarvoth Pilot Offset"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    // Instructions are only inserted into existing blocks, so the CFG stays as it is.
    AU.setPreservesCFG();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  bool isStore(const MachineInstr &MI) const;
  Register word(MachineInstr &S, unsigned W);
  void storeWholeWords(MachineInstr &S, unsigned W, unsigned K, uint32_t Address);
  void storePiece(MachineInstr &S, Register Value, unsigned Bytes, uint32_t Address);
  void addStoreOperands(MachineInstrBuilder &B, MachineInstr &S, unsigned Opcode, Register Value, uint32_t Address,
                        uint16_t DstModifier);

  MachineRegisterInfo *MRI = nullptr;
  const TargetRegisterInfo *TRI = nullptr;
  const SarvothInstrInfo *TII = nullptr;
};

/// The subregister of each word of a data register.
const unsigned Words[] = {Sarvoth::subreg_0, Sarvoth::subreg_1, Sarvoth::subreg_2, Sarvoth::subreg_3,
                          Sarvoth::subreg_4, Sarvoth::subreg_5, Sarvoth::subreg_6, Sarvoth::subreg_7};
// Eight subregisters of four bytes give 32 bytes. A wider data register is capped to this, since
// Words has no index for the bytes beyond it.
constexpr uint64_t MaxDataBytes = 4 * sizeof(Words) / sizeof(Words[0]);

int64_t sourceModifierDefault(unsigned Opcode, unsigned K) {
  return Sarvoth::getRoleDefaultOperand(Opcode, sourceModifierRole(K));
}

/// A role's word with one modifier (or none) and the defaults.
uint64_t encodeWith(unsigned Opcode, OperandRole Role, uint16_t Id) {
  // A zero Id takes the default word directly, without going through encodeModifiers.
  uint64_t Word = 0;
  Sarvoth::ModifierRoleCursor Cursor(Opcode, Role);
  if (Id)
    Sarvoth::encodeModifiers(Cursor, &Id, 1, Word, true);
  else
    Word = Sarvoth::getRoleDefaultWord(Cursor);
  return Word;
}

// Follows one operand in the loop and recurses for the other; Depth is handed on to the recursion,
// which bounds both. For add(or(x, 4), 16), an unknown x yields 0, the or yields 0 | 4 = 4, and
// the constant brings the sum to 20. Sums wrap modulo 2^64, so a sign-extended negative constant
// subtracts: 24 and -8 give 16.
uint64_t constantAddressOffset(const Value *V, unsigned Depth) {
  uint64_t A = 0;
  for (; V && Depth < MaxAddressDepth; ++Depth) {
    if (const auto *C = dyn_cast<ConstantInt>(V))
      return A + uint64_t(C->getValue().sextOrTrunc(64).getSExtValue());
    // Operator::getOpcode reads instructions and constant expressions alike, so a folded address
    // is followed the same way. The continue statements belong to the for loop and therefore also
    // raise Depth.
    switch (Operator::getOpcode(V)) {
    case Instruction::SExt:
    case Instruction::PtrToInt:
    case Instruction::IntToPtr:
    case Instruction::BitCast:
      V = cast<User>(V)->getOperand(0);
      continue;
    case Instruction::Add:
      A += constantAddressOffset(cast<User>(V)->getOperand(0), Depth + 1);
      V = cast<User>(V)->getOperand(1);
      continue;
    case Instruction::Or:
      // The two sides are joined bitwise, so bits they share count once: 12 | 4 gives 12, where an
      // addition would give 16. Constants already gathered in A are added outside the or.
      return A + (constantAddressOffset(cast<User>(V)->getOperand(0), Depth + 1) |
                  constantAddressOffset(cast<User>(V)->getOperand(1), Depth + 1));
    default:
      break;
    }
    const auto *Call = dyn_cast<CallBase>(V);
    // An indirect call has no called function and ends the walk. Matching by prefix also accepts
    // names with an overload suffix.
    const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
    if (Callee && Call->arg_size() >= 2 && Callee->getName().startswith("llvm.sarvoth.private.addV3combine")) {
      A += constantAddressOffset(Call->getArgOperand(0), Depth + 1);
      V = Call->getArgOperand(1);
      continue;
    }
    return A;
  }
  return A;
}

} // namespace

char SarvothPilotOffset::ID = 0;
INITIALIZE_PASS(SarvothPilotOffset, DEBUG_TYPE, "Update store offsets in pilot shaders.", false, false)

FunctionPass *llvm::createSarvothPilotOffsetPass() { return new SarvothPilotOffset(); }

uint64_t Sarvoth::getConstantAddressOffset(const Value *V) { return constantAddressOffset(V, 0); }

// Inline asm keeps its store flag in an operand and a bundle in its members, so both are asked
// differently from a plain opcode. The caller repeats neither kind; for them a match can only
// affect the pass's return value.
bool SarvothPilotOffset::isStore(const MachineInstr &MI) const {
  if (MI.isInlineAsm())
    return MI.getNumOperands() > InlineAsm::MIOp_ExtraInfo && MI.getOperand(InlineAsm::MIOp_ExtraInfo).isImm() &&
           (MI.getOperand(InlineAsm::MIOp_ExtraInfo).getImm() & InlineAsm::Extra_MayStore);
  if (MI.isBundle())
    return MI.mayStore(MachineInstr::AnyInBundle);
  return MI.getDesc().mayStore();
}

/// Word W of the store's data: the data register itself when it is one
/// word, else a copy of its subregister.
Register SarvothPilotOffset::word(MachineInstr &S, unsigned W) {
  // With a one-word register W can only be 0, because the caller stops at the register's width, so
  // the register can be returned without looking at W.
  Register D = S.getOperand(OperandRoleIterator::indexOfRole(S.getDesc(), OperandRole::Src0)).getReg();
  if (MRI->getRegClass(D) == &Sarvoth::GPRegsRegClass)
    return D;
  Register T = MRI->createVirtualRegister(&Sarvoth::GPRegsRegClass);
  BuildMI(*S.getParent(), S, S.getDebugLoc(), TII->get(TargetOpcode::COPY), T).addReg(D, 0, Words[W]);
  return T;
}

// Appends the operands in the order of the RRRII forms: three registers and two immediates, each
// followed by its source modifier, then the destination modifier. Value takes the place of src0,
// the address registers come from S, the first immediate is Address and the second is 0. The role
// lookups on S must succeed, which the caller has checked.
void SarvothPilotOffset::addStoreOperands(MachineInstrBuilder &B, MachineInstr &S, unsigned Opcode, Register Value,
                                          uint32_t Address, uint16_t DstModifier) {
  const MCInstrDesc &Desc = S.getDesc();
  B.addReg(Value).addImm(sourceModifierDefault(Opcode, 0));
  B.add(S.getOperand(OperandRoleIterator::indexOfRole(Desc, sourceRole(1)))).addImm(sourceModifierDefault(Opcode, 1));
  B.add(S.getOperand(OperandRoleIterator::indexOfRole(Desc, sourceRole(2)))).addImm(sourceModifierDefault(Opcode, 2));
  B.addImm(Address).addImm(sourceModifierDefault(Opcode, 3));
  B.addImm(0).addImm(sourceModifierDefault(Opcode, 4));
  B.addImm(int64_t(encodeWith(Opcode, OperandRole::DstMod, DstModifier) << 4));
}

// Stores K words, 1 to 4, from word W of the data with a single instruction. K - 1 indexes both
// the register classes and the opcodes, so the two tables must stay in step.
void SarvothPilotOffset::storeWholeWords(MachineInstr &S, unsigned W, unsigned K, uint32_t Address) {
  static const TargetRegisterClass *const Classes[] = {&Sarvoth::GPRegsRegClass, &Sarvoth::GP64RegsRegClass,
                                                       &Sarvoth::GP96RegsRegClass, &Sarvoth::GP128RegsRegClass};
  static const unsigned Opcodes[] = {Sarvoth::FMA_and_ADD_STORE_uBI_i32_RRRII, Sarvoth::FMA_and_ADD_STORE_uBI_v2i32_RRRII,
                                     Sarvoth::FMA_and_ADD_STORE_uBI_v3i32_RRRII,
                                     Sarvoth::FMA_and_ADD_STORE_uBI_v4i32_RRRII};
  MachineBasicBlock &MBB = *S.getParent();
  const DebugLoc &DL = S.getDebugLoc();
  const TargetRegisterClass *C = Classes[K - 1];
  Register D = S.getOperand(OperandRoleIterator::indexOfRole(S.getDesc(), OperandRole::Src0)).getReg();
  Register Value = D;
  // If the data register has exactly the K-word class, W must be 0, because W + K stays within the
  // register, and the register is stored as it is.
  if (MRI->getRegClass(D) != C) {
    if (K == 1) {
      Value = MRI->createVirtualRegister(C);
      BuildMI(MBB, S, DL, TII->get(TargetOpcode::COPY), Value).addReg(D, 0, Words[W]);
    } else {
      Value = MRI->createVirtualRegister(C);
      // SSA form allows one definition per register, so the value is built as a chain: an
      // undefined start, then an INSERT_SUBREG with a new result for each word. With W = 1 and K =
      // 2, words 1 and 2 of the data become subreg_0 and subreg_1.
      BuildMI(MBB, S, DL, TII->get(TargetOpcode::IMPLICIT_DEF), Value);
      for (unsigned J = 0; J < K; ++J) {
        Register T = MRI->createVirtualRegister(&Sarvoth::GPRegsRegClass);
        BuildMI(MBB, S, DL, TII->get(TargetOpcode::COPY), T).addReg(D, 0, Words[W + J]);
        Register Next = MRI->createVirtualRegister(C);
        BuildMI(MBB, S, DL, TII->get(TargetOpcode::INSERT_SUBREG), Next).addReg(Value).addReg(T).addImm(Words[J]);
        Value = Next;
      }
    }
  }
  MachineInstrBuilder B = BuildMI(MBB, S, DL, TII->get(Opcodes[K - 1]));
  addStoreOperands(B, S, Opcodes[K - 1], Value, Address, 0);
}

// Stores the low 1 to 3 bytes of a one-word register; the caller has to move them down there
// first. The one- and two-byte forms name their lane in the destination modifier, the three-byte
// form takes the default word.
void SarvothPilotOffset::storePiece(MachineInstr &S, Register Value, unsigned Bytes, uint32_t Address) {
  static const unsigned Opcodes[] = {Sarvoth::FMA_and_ADD_STORE_uBI_i8_RRRII, Sarvoth::FMA_and_ADD_STORE_uBI_i16_RRRII,
                                     Sarvoth::FMA_and_ADD_STORE_uBI_v3i8_RRRII};
  uint16_t Modifier = Bytes == 1 ? Sarvoth::lookupModifierName("b0") : Bytes == 2 ? Sarvoth::lookupModifierName("h0") : 0;
  MachineInstrBuilder B = BuildMI(*S.getParent(), S, S.getDebugLoc(), TII->get(Opcodes[Bytes - 1]));
  addStoreOperands(B, S, Opcodes[Bytes - 1], Value, Address, Modifier);
}

bool SarvothPilotOffset::runOnMachineFunction(MachineFunction &MF) {
  Function &F = MF.getFunction();
  if (!GlobalShaderMD(F).getBool("gles.is_pilot"))
    return false;
  MRI = &MF.getRegInfo();
  TRI = MF.getSubtarget().getRegisterInfo();
  TII = MF.getSubtarget<SarvothSubtarget>().getInstrInfo();
  FAURAMLayout Layout;
  Layout.loadByteLayout(*F.getParent());

  bool Changed = false;
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &S : MBB) {
      // New stores are built without memory operands and inserted before S, so this loop has
      // already passed their position and they would not be repeated in turn.
      if (!isStore(S) || S.memoperands_empty())
        continue;
      const MachineMemOperand &MMO = **S.memoperands_begin();
      const Value *Pointer = MMO.getValue();
      if (MMO.getPseudoValue() || !Pointer)
        continue;
      uint32_t Off = uint32_t(Sarvoth::getConstantAddressOffset(Pointer));
      // Only a target store with its data in src0 and a plain address in
      // src1 and src2 can be repeated, and only the bytes its data register
      // holds: a store of unknown size reaches no further.
      const MCInstrDesc &Desc = S.getDesc();
      int Src0 = OperandRoleIterator::indexOfRole(Desc, OperandRole::Src0);
      int Src1 = OperandRoleIterator::indexOfRole(Desc, sourceRole(1));
      int Src2 = OperandRoleIterator::indexOfRole(Desc, sourceRole(2));
      // DataBytes below asks for the register class, which only a virtual register has in MRI, so
      // a physical one is ruled out here.
      bool Repeatable = !S.isBundle() && !S.isInlineAsm() && Src0 >= 0 && Src1 >= 0 && Src2 >= 0 &&
                        S.getOperand(Src0).isReg() && S.getOperand(Src0).getReg().isVirtual();
      uint64_t DataBytes =
          Repeatable
              ? std::min(MaxDataBytes, uint64_t(TRI->getRegSizeInBits(*MRI->getRegClass(S.getOperand(Src0).getReg())) / 8))
              : UINT32_MAX;
      uint64_t Size = std::min<uint64_t>(MMO.getSize(), DataBytes);
      // An unknown size is a huge number, so the data width decides. The count is also cut so that
      // Off + Count does not pass 2^32; at Off = 0 that bound does not fit 32 bits, hence the
      // UINT32_MAX limit.
      uint32_t Count = uint32_t(std::min<uint64_t>({Size, (uint64_t(1) << 32) - Off, UINT32_MAX}));
      std::vector<FAUCopy> Runs = Layout.findCopies(Off, Count);
      if (Runs.empty())
        continue;
      Changed = true;
      if (!Repeatable)
        continue;
      for (const FAUCopy &R : Runs) {
        // The bytes' own place.
        if (R.Copy == Off || R.Copy == R.Source)
          continue;
        // P is the position in the stored data and C the target address; both advance together.
        // With a 16-byte store at Off = 16 and a run of 7 bytes from 21 to 41, P goes from 5 to
        // 12: byte 5 is stored at 41, the half word at 6 at 42, and word 2 at 44.
        uint64_t P = uint64_t(R.Source) - Off;
        // Bytes past the data register's width are not stored by S.
        uint64_t End = std::min<uint64_t>(P + R.Length, DataBytes);
        uint64_t C = R.Copy;
        while (P < End) {
          if (P % 4 == 0) {
            uint64_t Rest = End - P;
            unsigned W = unsigned(P / 4);
            if (Rest >= 4) {
              // At most four words a store.
              unsigned K = unsigned(std::min<uint64_t>(Rest / 4, 4));
              storeWholeWords(S, W, K, uint32_t(C));
              P += 4 * K;
              C += 4 * K;
            } else {
              // The rest starts at byte 0 of its word, so its one to three bytes are already in
              // the low lanes and need no swizzle.
              storePiece(S, word(S, W), unsigned(Rest), uint32_t(C));
              C += Rest;
              P = End;
            }
            continue;
          }
          // The trailing zeros of P give the largest aligned piece: P = 5 gives one byte, P = 6
          // gives two, or one if the run ends at 7. P is not a multiple of 4 here, so a half word
          // is always the upper one.
          unsigned M = std::min<uint64_t>(uint64_t(1) << countTrailingZeros(P), End - P);
          unsigned B = unsigned(P % 4);
          unsigned Swizzle = M == 1 ? Sarvoth::FMA_SWZ_v4i8_R : Sarvoth::FMA_SWZ_v2i16_R;
          // The chosen byte is repeated so that it also lands in the low lane, which storePiece
          // writes. Entry 0 is a filler, since B is 1, 2 or 3 here.
          static const char *const ByteRepeats[] = {"", "b1111", "b2222", "b3333"};
          uint16_t Id = Sarvoth::lookupModifierName(M == 1 ? ByteRepeats[B] : "h11");
          uint64_t SwizzleWord = 0;
          // A swizzle the core's byte move cannot encode would store another
          // byte: that piece is not repeated.
          if (Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Swizzle, OperandRole::Src0Mod), &Id, 1,
                                       SwizzleWord, true)
                  .first) {
            // Both positions still advance, so the pieces after a skipped one keep their own
            // addresses.
            C += M;
            P += M;
            continue;
          }
          Register Word = word(S, unsigned(P / 4));
          Register X = MRI->createVirtualRegister(&Sarvoth::GPRegsRegClass);
          BuildMI(MBB, S, S.getDebugLoc(), TII->get(Swizzle), X)
              .addReg(Word)
              .addImm(int64_t(SwizzleWord))
              .addImm(int64_t(encodeWith(Swizzle, OperandRole::DstMod, 0) << 4));
          storePiece(S, X, M, uint32_t(C));
          C += M;
          P += M;
        }
      }
    }
  return Changed;
}
