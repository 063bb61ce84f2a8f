//===- SarvothLateInstrPatcher.cpp - Patches of finished clauses -----------===//
//
// Runs after Finalize, on clauses whose headers are complete:
//  - a clause holding only a fence is removed when the clauses before it can
//    carry its waits (or its end of the shader); otherwise it stays but no
//    longer announces a message;
//  - in fragment shaders every blend clause records where the blend returns
//    to: the block after it (split off when the clause is not last), listed
//    in "sarvoth.blend" with the blend descriptor and the result width.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "Sarvoth.h"
#include "SarvothClauseHelpers.h"
#include "SarvothFinalize.h"
#include "SarvothISAInfo.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothOperandRoles.h"
#include "SarvothShaderFlow.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/MCSymbol.h"

using namespace llvm;
using namespace ShaderFlow;

#define DEBUG_TYPE "SarvothLateInstrPatcher"

namespace {

constexpr unsigned FenceMessage = 6;
constexpr unsigned BlendMessage = 2;

class SarvothLateInstrPatcher : public MachineFunctionPass {
public:
  static char ID;
  SarvothLateInstrPatcher() : MachineFunctionPass(ID) {
    initializeSarvothLateInstrPatcherPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Sarvoth Late Instruction Patcher"; }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  void patchFenceClauses(MachineFunction &MF);
  void recordBlends(MachineFunction &MF);
};

unsigned messageKind(const MachineInstr &Clause, const MachineInstr *&Message) {
  return Sarvoth::getInstrClauseFlags(Clause, Message) & 31;
}

int32_t field(const MachineInstr &Clause, int32_t Id) {
  return ShaderFlow::getField(Sarvoth::getClauseHeaderWord(Clause), Id);
}

/// The index of a blend descriptor symbol, or -1 for any other name.
int blendDescriptorIndex(StringRef Name) {
  if (!Name.consume_front("blend_descriptor_") || Name.size() != 1 || Name[0] < '0' || Name[0] > '7')
    return -1;
  return Name[0] - '0';
}

} // namespace

char SarvothLateInstrPatcher::ID = 0;

INITIALIZE_PASS(SarvothLateInstrPatcher, DEBUG_TYPE, "Do late patching of instructions.", false, false)

FunctionPass *llvm::createSarvothLateInstrPatcherPass() { return new SarvothLateInstrPatcher(); }

void SarvothLateInstrPatcher::patchFenceClauses(MachineFunction &MF) {
  for (MachineBasicBlock &MBB : MF) {
    SmallPtrSet<MachineInstr *, 8> Removed;
    unsigned Clauses = 0;
    for (MachineInstr &MI : MBB)
      Clauses += MI.isBundle();
    for (auto It = MBB.rbegin(); It != MBB.rend(); ++It) {
      MachineInstr &F = *It;
      const MachineInstr *Message = nullptr;
      if (!F.isBundle() || messageKind(F, Message) != FenceMessage)
        continue;
      // A fence that ends the shader is judged by the clauses before it
      // below, also when it is its block's only clause: that is the only
      // place a fence with "eos" can start its block.
      bool EndsShader = field(F, EOS), Reconverges = field(F, BrUncond);
      if (!EndsShader && (Clauses == 1 || Reconverges)) {
        Sarvoth::setClauseFlagIfNeeded(F, MessageGroup, {});
        continue;
      }
      if (!EndsShader) {
        // The clauses before the fence wait for what it waited for, except
        // its own slot, and announce the clause after it.
        uint64_t Header = Sarvoth::getClauseHeaderWord(F);
        uint64_t Waits = uint64_t(ShaderFlow::getField(Header, DependencyWait)) &
                         ~(uint64_t(1) << ShaderFlow::getField(Header, DependencySlot));
        int32_t Next = ShaderFlow::getField(Header, NextMessageGroup);
        for (IncomingClauseCursor Cursor(F); !Cursor.atEnd(); Cursor.advance()) {
          MachineInstr &P = *Cursor.Current;
          Sarvoth::setClauseFlag(P, DependencyWait, uint64_t(field(P, DependencyWait)) | Waits);
          Sarvoth::setClauseFlagIfNeeded(P, Next, {});
        }
        Removed.insert(&F);
        continue;
      }
      // The fence ends the shader: one clause before it can end it instead.
      SmallVector<MachineInstr *, 2> Previous;
      for (IncomingClauseCursor Cursor(F); !Cursor.atEnd(); Cursor.advance())
        Previous.push_back(Cursor.Current);
      if (Previous.size() != 1) {
        Sarvoth::setClauseFlagIfNeeded(F, MessageGroup, {});
        continue;
      }
      MachineInstr &P = *Previous.front();
      Sarvoth::setClauseFlag(P, DependencyWait, 0);
      Sarvoth::setClauseFlagIfNeeded(P, EOS, {});
      Sarvoth::setClauseFlagIfNeeded(P, NoPrefetchHint, {});
      if (Reconverges)
        Sarvoth::setClauseFlagIfNeeded(P, BrUncond, {});
      Removed.insert(&F);
    }
    for (MachineInstr *F : Removed)
      MBB.erase(MachineBasicBlock::iterator(F));
  }
}

void SarvothLateInstrPatcher::recordBlends(MachineFunction &MF) {
  struct Blend {
    MachineInstr *Message;
    bool EndsShader;
  };
  SmallVector<Blend, 4> Blends;
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &Clause : MBB) {
      const MachineInstr *Message = nullptr;
      if (Clause.isBundle() && messageKind(Clause, Message) == BlendMessage && Message)
        Blends.push_back({const_cast<MachineInstr *>(Message), bool(field(Clause, EOS))});
    }

  Function &Fn = MF.getFunction();
  LLVMContext &Ctx = Fn.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  for (const Blend &B : Blends) {
    MachineBasicBlock *Continuation = nullptr;
    MachineBasicBlock &MBB = *B.Message->getParent();
    if (!B.EndsShader) {
      auto Next = std::next(B.Message->getIterator());
      while (Next != MBB.instr_end() && !Next->isBundle())
        ++Next;
      if (Next == MBB.instr_end()) {
        Continuation = MBB.succ_empty() ? nullptr : *MBB.succ_begin();
      } else {
        Continuation = MF.CreateMachineBasicBlock(MBB.getBasicBlock());
        MF.insert(std::next(MBB.getIterator()), Continuation);
        Continuation->splice(Continuation->end(), &MBB, MachineBasicBlock::iterator(&*Next), MBB.end());
        Continuation->transferSuccessors(&MBB);
        MBB.addSuccessor(Continuation);
      }
    }

    int Src2 = OperandRoleIterator::indexOfRole(B.Message->getDesc(), sourceRole(2));
    if (Src2 < 0 || unsigned(Src2) >= B.Message->getNumOperands() || !B.Message->getOperand(Src2).isSymbol())
      continue;
    int Index = blendDescriptorIndex(B.Message->getOperand(Src2).getSymbolName());
    if (Index < 0)
      continue;

    Metadata *Target;
    if (Continuation) {
      // The blend returns there: the block is entered from outside the
      // normal flow, as a landing pad is.
      Continuation->setIsEHPad();
      Target = MDString::get(Ctx, Continuation->getSymbol()->getName());
    } else {
      Target = ConstantAsMetadata::get(ConstantInt::get(I32, -1, true));
    }
    unsigned Base = ISA.getBaseOpcode(B.Message->getOpcode());
    unsigned Width = Base == Sarvoth::ADD_BLEND_CO_v4f16_RRRR || Base == Sarvoth::ADD_BLEND_FRAG_v4f16_RRRR ? 16 : 32;
    Metadata *Ops[] = {MDString::get(Ctx, Fn.getName()), ConstantAsMetadata::get(ConstantInt::get(I32, Index)),
                       Target, ConstantAsMetadata::get(ConstantInt::get(I32, Width))};
    Fn.getParent()->getOrInsertNamedMetadata("sarvoth.blend")->addOperand(MDTuple::get(Ctx, Ops));
  }
}

bool SarvothLateInstrPatcher::runOnMachineFunction(MachineFunction &MF) {
  patchFenceClauses(MF);
  if (SarvothMachineFunctionInfo::getOrCreate(MF).getShaderKind() == Fragment)
    recordBlends(MF);
  return true;
}
