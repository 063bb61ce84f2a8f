//===- SarvothCustomInserter.cpp - Expanding pseudos after selection -----===//
//
// LLVM 14 runs the custom inserter in finalize-isel, once the whole function
// is selected: an expansion that splits its block hands back the
// continuation, where the pass resumes, and every use of a pseudo's result
// already exists when it is expanded.
//
//===----------------------------------------------------------------------===//

#include "SarvothCustomInserter.h"

#include "SarvothISelLowering.h"
#include "SarvothInstrInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

using namespace llvm;

// Replaces pseudo instructions by real machine code, either in line or as a branch over several
// blocks. EmitInstrWithCustomInserter looks up the pseudo's expansion, aims the shared builder in
// front of it and runs the expansion, which emits step tables through emitPseudoRows and emitRows
// or forks through emitTwoPaths. The builder's current block and insertion point are the state
// that these methods pass along, so a fork must split first, branch while the builder is still in
// the old block, and only then fill the new blocks.
Register PseudoExpansion::newReg32() const { return B.MRI->createVirtualRegister(&Sarvoth::GPRegsRegClass); }
Register PseudoExpansion::newReg64() const { return B.MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass); }

// Count must be at least 1, as the last block becomes the continuation. With 3 the layout is Head,
// Blocks[0], Blocks[1], continuation, then the old next block, because each insertion goes in
// front of the same Next.
SmallVector<MachineBasicBlock *, 3> PseudoExpansion::split(unsigned Count) {
  MachineBasicBlock *Head = MI.getParent();
  MachineFunction &MF = *Head->getParent();
  MachineFunction::iterator Next = std::next(Head->getIterator());
  SmallVector<MachineBasicBlock *, 3> Blocks;
  for (unsigned I = 0; I < Count; ++I) {
    Blocks.push_back(MF.CreateMachineBasicBlock(Head->getBasicBlock()));
    MF.insert(Next, Blocks.back());
  }
  Continuation = Blocks.back();
  // The pseudo itself stays behind in Head, so a builder aimed in front of it remains valid for
  // the branch.
  Continuation->splice(Continuation->end(), Head, std::next(MachineBasicBlock::iterator(MI)), Head->end());
  // PHIs in the old successors now name the continuation as their predecessor. Head is left
  // without successors until branch or jumpTo adds them.
  Continuation->transferSuccessorsAndUpdatePHIs(Head);
  return Blocks;
}

void PseudoExpansion::emitInto(MachineBasicBlock *Block) const {
  B.MBB = Block;
  B.InsertPt = nullptr;
}

void PseudoExpansion::jumpTo(MachineBasicBlock *Target) const {
  buildMIBefore(B, Sarvoth::ADD_JUMP_I);
  B.MI->addOperand(*B.MF, MachineOperand::CreateMBB(Target));
  B.finish(0).finish(0);
  B.MBB->addSuccessor(Target);
}

void PseudoExpansion::branch(unsigned Opcode, Register Value, unsigned SubReg, Optional<float> Bound,
                             uint16_t Condition, MachineBasicBlock *Taken, MachineBasicBlock *Other) const {
  buildMIBefore(B, Opcode);
  B.addSubRegUse(Value, SubReg);
  if (Bound)
    B.addFloatImm(*Bound);
  B.MI->addOperand(*B.MF, MachineOperand::CreateMBB(Taken));
  B.finish(0).finish(Condition);
  MachineBasicBlock *Head = B.MBB;
  // Other becomes a successor before Taken. The conditional branch has to come before this jump,
  // which is reached only when the condition fails.
  jumpTo(Other);
  Head->addSuccessor(Taken);
}

void PseudoExpansion::enterContinuation() const {
  B.MBB = Continuation;
  // PHIs must precede the instructions moved here by split. If the pseudo ended its block there
  // are none and front() would be invalid, so the builder appends instead.
  B.InsertPt = Continuation->empty() ? nullptr : &Continuation->front();
}

void llvm::emitRows(SarvothMIBuilder &B, ArrayRef<SarvothSeq::Step> Rows, Register D, ArrayRef<Register> Inputs,
                    MutableArrayRef<Register> Temps) {
  using namespace SarvothSeq;
  SmallVector<Step, 32> Storage;
  for (const Step &Row : B.scalesForCore(Rows, Storage)) {
    if (Row.Opcode < FirstCall) {
      B.emitSteps(Row, D, Inputs, Temps);
      continue;
    }
    auto Reg = [&](const Source &S) { return S.K == Source::Input ? Inputs[S.Index] : Temps[S.Index]; };
    // Result 0 stands for D; any other number is a temporary that gets a new virtual register each
    // time a call row writes it, which keeps the code in SSA form. The entry is replaced before
    // the sources are read, so a call row must not read the temporary it writes.
    Register &R = Row.Result ? Temps[Row.Result] : D;
    if (Row.Result)
      R = B.MRI->createVirtualRegister(Row.Result >= FirstPairTemp || Row.Opcode == CallWiden
                                           ? &Sarvoth::GP64RegsRegClass
                                           : &Sarvoth::GPRegsRegClass);
    Register X = Reg(Row.Sources[0]);
    switch (Row.Opcode) {
    case CallRecip:
      // emitRecip and emitRsqrt take the source first, the three calls after them the result
      // first. Both are plain Registers, so the compiler would not notice a swap.
      B.emitRecip(X, R);
      break;
    case CallRsqrt:
      B.emitRsqrt(X, R);
      break;
    case CallRsqrtLo:
      B.emitRsqrtLo(R, X);
      break;
    case CallLog1p:
      B.emitLog1p(R, X);
      break;
    case CallExpm1:
      B.emitExpm1(R, X);
      break;
    case CallWiden: {
      // Only subreg_0 gets a value; the rest of the 64-bit register stays undefined, and the
      // conversion takes its f32 from the inserted part.
      Register Undef = B.MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
      Register Low = B.MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
      B.buildDef(TargetOpcode::IMPLICIT_DEF, Undef);
      B.buildDef(TargetOpcode::INSERT_SUBREG, Low);
      MachineInstrBuilder(*B.MF, B.MI).addReg(Undef).addReg(X).addImm(Sarvoth::subreg_0);
      B.buildDef(Sarvoth::FMA_F32_TO_F64_R, R).addUse(Low).finish(0);
      break;
    }
    case CallPack: {
      static constexpr unsigned Parts[] = {Sarvoth::subreg_0, Sarvoth::subreg_1, Sarvoth::subreg_2, Sarvoth::subreg_3};
      // A temporary has at most a 64-bit class, so a pack of three or four parts has to write D.
      const TargetRegisterClass *RC = B.MRI->getRegClass(R);
      Register Whole = B.MRI->createVirtualRegister(RC);
      B.buildDef(TargetOpcode::IMPLICIT_DEF, Whole);
      for (unsigned K = 0; K < 4 && Row.Sources[K].K != Source::Absent; ++K) {
        // Testing K == 3 first avoids reading past the fourth source. With three parts, K = 0 and
        // 1 define intermediate registers and K = 2 writes R.
        bool Last = K == 3 || Row.Sources[K + 1].K == Source::Absent;
        Register Next = Last ? R : B.MRI->createVirtualRegister(RC);
        B.buildDef(TargetOpcode::INSERT_SUBREG, Next);
        const Source &Part = Row.Sources[K];
        MachineInstrBuilder(*B.MF, B.MI).addReg(Whole).addReg(Reg(Part), 0, Part.SubReg).addImm(Parts[K]);
        Whole = Next;
      }
      break;
    }
    default:
      // A new CallOpcode needs a case above.
      llvm_unreachable("a call row");
    }
  }
}

std::pair<MachineBasicBlock *, MachineBasicBlock *>
llvm::emitTwoPaths(PseudoExpansion &E, unsigned Opcode, Register Value, unsigned SubReg, Optional<float> Bound,
                   uint16_t Condition, ArrayRef<SarvothSeq::Step> TakenRows, ArrayRef<SarvothSeq::Step> OtherRows,
                   MutableArrayRef<Register> Temps, bool TakenLaidOutFirst) {
  SmallVector<MachineBasicBlock *, 3> Blocks = E.split(3);
  MachineBasicBlock *Taken = Blocks[TakenLaidOutFirst ? 0 : 1], *Other = Blocks[TakenLaidOutFirst ? 1 : 0];
  E.branch(Opcode, Value, SubReg, Bound, Condition, Taken, Other);
  // Both paths share Temps, and the taken path's rows come second. Values to be merged in the
  // continuation should therefore use different temporaries in each path, and neither path may
  // read one that the other defines.
  for (auto [Block, Rows] : {std::make_pair(Other, OtherRows), std::make_pair(Taken, TakenRows)}) {
    E.emitInto(Block);
    emitPseudoRows(E, Rows, Temps);
    E.jumpTo(E.Continuation);
  }
  E.enterContinuation();
  // The caller needs both blocks as the incoming blocks of its PHIs.
  return {Taken, Other};
}

void llvm::emitPseudoRows(PseudoExpansion &E, ArrayRef<SarvothSeq::Step> Rows, MutableArrayRef<Register> Temps,
                          ArrayRef<Register> Extra) {
  // A pseudo with one source has four operands: result, source, its modifier and the final
  // modifier. A second source makes six. The empty register keeps the place of y, so Extra starts
  // at input 2 either way.
  SmallVector<Register, 4> Inputs{E.srcReg(0), E.MI.getNumOperands() > 4 ? E.srcReg(1) : Register()};
  Inputs.append(Extra.begin(), Extra.end());
  emitRows(E.B, Rows, E.dst(), Inputs, Temps);
}

// Searches the tables in order, so an opcode listed twice gets its first entry. The returned
// pointer leads into the family's own table, which must outlive the call.
const CustomInserterEntry *llvm::findCustomInserter(unsigned Opcode) {
  for (ArrayRef<CustomInserterEntry> Family :
       {getIntegerExpansions(), getConversionExpansions(), getDivisionExpansions(), getExpLogExpansions(),
        getSinCosExpansions(), getInverseTrigExpansions(), getAtomicExpansions(),
        getGraphicsExpansions()})
    for (const CustomInserterEntry &E : Family)
      if (E.Opcode == Opcode)
        return &E;
  return nullptr;
}

// The integer and atomic families have no step tables to add. A new family with tables must be
// listed here as well as in findCustomInserter.
SmallVector<SarvothSeq::Sequence, 32> llvm::getExpansionSequences() {
  SmallVector<SarvothSeq::Sequence, 32> All;
  for (ArrayRef<SarvothSeq::Sequence> Family : {getConversionSequences(), getDivisionSequences(), getExpLogSequences(),
                                                     getSinCosSequences(), getInverseTrigSequences(),
                                                     getGraphicsSequences()})
    All.append(Family.begin(), Family.end());
  return All;
}

MachineBasicBlock *SarvothTargetLowering::EmitInstrWithCustomInserter(MachineInstr &MI,
                                                                      MachineBasicBlock *MBB) const {
  const CustomInserterEntry *Entry = findCustomInserter(MI.getOpcode());
  if (!Entry)
    return MBB;
  MachineFunction &MF = *MBB->getParent();
  const auto &TII = *static_cast<const SarvothInstrInfo *>(MF.getSubtarget().getInstrInfo());
  SarvothMIBuilder &B = TII.getMIBuilder();
  // The builder is shared between expansions and may still point at a pseudo erased earlier, so
  // its position is set anew each time.
  B.MF = &MF;
  B.MBB = MBB;
  B.InsertPt = &MI;
  B.TII = &TII;
  B.MRI = &MF.getRegInfo();
  B.Context = &MF.getFunction().getContext();

  PseudoExpansion E(B, MI, MF.getSubtarget<SarvothSubtarget>());
  Entry->Expand(E);
  // Erased only now, because the expansion reads the pseudo's operands and split uses it as the
  // cutting point.
  MI.eraseFromParent();
  return E.Continuation ? E.Continuation : MBB;
}
