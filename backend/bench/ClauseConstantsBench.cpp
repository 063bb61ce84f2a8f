//===- ClauseConstantsBench.cpp - Clause constant bookkeeping -------------===//
//
// The post-RA scheduler keeps the constants of the clause it fills: per added
// instruction it collects the instruction's constants, adds them, re-solves
// the set and clones it for a trial. That work runs once per instruction, so
// it is measured against building the same instruction with BuildMI, in the
// same run; heap allocations per added instruction are counted as well. The
// clause header's printer and checked setter are reported per call.
//
//===----------------------------------------------------------------------===//

#include "vesk_bench_ratio.h"
#include "HeapCounter.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothClauseConstantSet.h"
#include "SarvothShaderFlow.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetOptions.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>


using namespace llvm;

namespace {

// Times the constant bookkeeping of a clause and the two clause header calls. One lazily built
// Workload feeds the same instruction stream to the three batch benchmarks: two walk its finished
// instructions and empty the constant set at each clause end, while the third builds the
// instructions again in a spare block from the saved descriptors and operands. They rely on
// Workload's four vectors holding one entry per instruction of the batch. The header benchmarks
// use a small table of their own, and main prints the batch times as ratios to the rebuild.
constexpr unsigned BatchSize = 256;

/// One function with a batch of instructions whose sources mix registers,
/// immediates (sharing values and selectors), zeros and uniform values, and
/// the clause sizes (1 to 8 tuples) the scheduler fills them into.
struct Workload {
  Workload() {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTarget();
    LLVMInitializeSarvothTargetMC();
    std::string Error;
    Triple TT("sarvoth32");
    const Target *T = TargetRegistry::lookupTarget("sarvoth32", TT, Error);
    if (!T)
      std::abort();
    TM.reset(static_cast<SarvothTargetMachine *>(
        T->createTargetMachine("sarvoth32", "tQAx", "", TargetOptions(), None, None, CodeGenOpt::Default)));
    M = std::make_unique<Module>("bench", Context);
    M->setDataLayout(TM->createDataLayout());
    // getOrCreateMachineFunction needs an IR function to attach to, so a minimal definition that
    // just returns stands behind MF.
    auto *F = Function::Create(FunctionType::get(Type::getVoidTy(Context), false), Function::ExternalLinkage,
                               "f", *M);
    ReturnInst::Create(Context, BasicBlock::Create(Context, "entry", F));
    MMI = std::make_unique<MachineModuleInfo>(TM.get());
    MMI->initialize();
    MF = &MMI->getOrCreateMachineFunction(*F);
    MBB = MF->CreateMachineBasicBlock();
    MF->push_back(MBB);
    Peer = MF->CreateMachineBasicBlock();
    MF->push_back(Peer);

    // The fixed seed repeats the same opcodes, sources and clause sizes from run to run, which
    // keeps results comparable.
    std::mt19937 Rng(2024);
    const unsigned Opcodes[] = {Sarvoth::FMA_FMUL_f32_RR, Sarvoth::ADD_IADD_s64_RR,
                                Sarvoth::ADD_RSHIFT_AND_i32_RIR};
    // Draws one source operand. Of the eight equally likely cases, two give a register, one a
    // zero, one a named symbol, one a small float (0.0 to 3.0) and three an integer. The symbols
    // are string literals because CreateES keeps the pointer and does not copy the text.
    auto Source = [&]() -> MachineOperand {
      switch (Rng() % 8) {
      case 0:
      case 1:
        return MachineOperand::CreateReg(Sarvoth::R1 + Rng() % 8, false);
      case 2:
        return MachineOperand::CreateImm(0);
      case 3:
        return MachineOperand::CreateES(Rng() % 2 ? "u3" : "lane_id");
      case 4:
        return MachineOperand::CreateFPImm(ConstantFP::get(Context, APFloat(float(Rng() % 4))));
      default:
        // Twelve upper halves combined with sixteen low parts make repeats of either part likely
        // within a clause: draws of 5 and 9 give 0x50009, and a later 0x50003 shares its upper
        // half.
        return MachineOperand::CreateImm(int64_t(0x10000 * (Rng() % 12) + Rng() % 16));
      }
    };
    const TargetInstrInfo &TII = *MF->getSubtarget().getInstrInfo();
    for (unsigned I = 0; I != BatchSize; ++I) {
      const MCInstrDesc &Desc = TII.get(Opcodes[Rng() % 3]);
      // The reference is valid until the next emplace_back, which may move the vector's elements,
      // so it is taken afresh in each round.
      SmallVector<MachineOperand, 8> &Ops = Operands.emplace_back();
      Descs.push_back(&Desc);
      for (unsigned D = 0; D != Desc.getNumDefs(); ++D)
        Ops.push_back(MachineOperand::CreateReg(Sarvoth::R0, true));
      // A source takes two operand slots, its value and an immediate, and one more immediate
      // closes the list. A descriptor with one def and six operands in all gives (6 - 1) / 2 = 2
      // sources, hence 1 + 4 + 1 = 6 operands.
      for (unsigned S = 0; S != (Desc.getNumOperands() - Desc.getNumDefs()) / 2; ++S) {
        Ops.push_back(Source());
        Ops.push_back(MachineOperand::CreateImm(0x40000000));
      }
      Ops.push_back(MachineOperand::CreateImm(0x40000000));
      MachineInstrBuilder MIB = BuildMI(*MBB, MBB->end(), DebugLoc(), Desc);
      for (const MachineOperand &MO : Ops)
        MIB.add(MO);
      Instrs.push_back(MIB.getInstr());
      // Drawing one size per instruction gives enough clauses even if every size is 1, so the
      // walks never index past the end: with 256 sizes of 1, the last instruction reads entry 255.
      ClauseSizes.push_back(1 + Rng() % 8);
    }
  }

  // Members are destroyed in reverse order, and that order matters: the machine module info goes
  // before the IR module and the target machine it refers to, and the context goes last.
  LLVMContext Context;
  std::unique_ptr<SarvothTargetMachine> TM;
  std::unique_ptr<Module> M;
  std::unique_ptr<MachineModuleInfo> MMI;
  // MF and the two blocks are owned through MMI. MBB keeps the instructions that Instrs points to
  // and must stay filled, while Peer is scratch space that is emptied after each rebuild.
  MachineFunction *MF;
  MachineBasicBlock *MBB, *Peer;
  std::vector<const MCInstrDesc *> Descs;
  std::vector<SmallVector<MachineOperand, 8>> Operands;
  std::vector<MachineInstr *> Instrs;
  std::vector<unsigned> ClauseSizes;
};

// The first call does the whole setup. The benchmarks call this ahead of their timed loops, so the
// setup stays out of the measurements.
Workload &workload() {
  static Workload W;
  return W;
}

/// The same stream in parts, to show where the time goes: collecting the
/// constants alone (argument 0), and collecting, adding and rebuilding
/// without the trial clone (argument 1).
void BM_ClauseConstantParts(benchmark::State &State) {
  Workload &W = workload();
  bool Solve = State.range(0) != 0;
  // The set and the list live across iterations, so storage they keep after a clear is reused
  // instead of being allocated again.
  ClauseConstantSet Set;
  SmallVector<ClauseConstant, 4> List;
  for (auto _ : State) {
    unsigned InClause = 0, Clause = 0;
    for (unsigned I = 0; I != BatchSize; ++I) {
      List.clear();
      Sarvoth::collectInstrConstants(*W.Instrs[I], 0, false, List);
      benchmark::DoNotOptimize(List.data());
      if (Solve) {
        Set.addInstrConstants(W.Instrs[I], List, false);
        Set.rebuild();
      }
      // Closes the clause once it holds its drawn number of instructions. Sizes 3 and 2 clear the
      // set after the third and the fifth instruction.
      if (++InClause == W.ClauseSizes[Clause]) {
        Set.clear();
        InClause = 0;
        ++Clause;
      }
    }
    // The batch can end in the middle of a clause. Clearing here makes the next iteration start
    // from an empty set, like the first.
    Set.clear();
  }
}
BENCHMARK(BM_ClauseConstantParts)->Arg(0)->Arg(1);

void BM_ClauseConstantBookkeeping(benchmark::State &State) {
  Workload &W = workload();
  ClauseConstantSet Set;
  // The pool's blocks have the size of one set. It is declared outside the loop and so outlives
  // each Trial, which dies at the end of its round.
  SarvothBlockPool TrialPool(sizeof(ClauseConstantSet));
  SmallVector<ClauseConstant, 4> List;
  uint64_t Allocations = 0, Added = 0;
  for (auto _ : State) {
    // The difference of two readings covers one iteration. The counter sees operator new; C
    // allocation calls are added only when SARVOTH_BENCH_COUNT_MALLOC is defined.
    uint64_t Before = HeapAllocations.load(std::memory_order_relaxed);
    unsigned InClause = 0, Clause = 0;
    for (unsigned I = 0; I != BatchSize; ++I) {
      List.clear();
      Sarvoth::collectInstrConstants(*W.Instrs[I], 0, false, List);
      Set.addInstrConstants(W.Instrs[I], List, false);
      Set.rebuild();
      std::unique_ptr<ClauseConstantSet> Trial = Set.clone(TrialPool);
      benchmark::DoNotOptimize(Trial->count());
      if (++InClause == W.ClauseSizes[Clause]) {
        Set.clear();
        InClause = 0;
        ++Clause;
      }
    }
    Set.clear();
    Allocations += HeapAllocations.load(std::memory_order_relaxed) - Before;
    Added += BatchSize;
  }
  // The fallback to 1 avoids dividing by zero if the loop never ran. As an example, 512
  // allocations over two iterations of 256 instructions report 1.0.
  State.counters["heap_allocs_per_instr"] = double(Allocations) / double(Added ? Added : 1);
}
BENCHMARK(BM_ClauseConstantBookkeeping);

void BM_BuildMachineInstrs(benchmark::State &State) {
  Workload &W = workload();
  uint64_t Allocations = 0, Added = 0;
  for (auto _ : State) {
    uint64_t Before = HeapAllocations.load(std::memory_order_relaxed);
    for (unsigned I = 0; I != BatchSize; ++I) {
      MachineInstrBuilder MIB = BuildMI(*W.Peer, W.Peer->end(), DebugLoc(), *W.Descs[I]);
      for (const MachineOperand &MO : W.Operands[I])
        MIB.add(MO);
      benchmark::DoNotOptimize(MIB.getInstr());
    }
    Allocations += HeapAllocations.load(std::memory_order_relaxed) - Before;
    Added += BatchSize;
    // Deleting the built instructions is kept out of the time. Without the clear, Peer would grow
    // by 256 instructions per iteration.
    State.PauseTiming();
    W.Peer->clear();
    State.ResumeTiming();
  }
  State.counters["heap_allocs_per_instr"] = double(Allocations) / double(Added ? Added : 1);
}
BENCHMARK(BM_BuildMachineInstrs);

std::vector<uint64_t> headers() {
  std::mt19937_64 Rng(7);
  std::vector<uint64_t> Headers;
  // The mask clears bits 0 to 4, bit 14 and bits 45 upwards of the random words. The callers index
  // with I & 63, so the count must stay 64.
  for (unsigned I = 0; I != 64; ++I)
    Headers.push_back(Rng() & 0x00001FFFFFFFBFE0ull);
  return Headers;
}

void BM_ShaderFlowPrint(benchmark::State &State) {
  std::vector<uint64_t> Headers = headers();
  unsigned I = 0;
  for (auto _ : State) {
    uint64_t H = Headers[I & 63];
    benchmark::DoNotOptimize(ShaderFlow::print(H, I++ & 1));
  }
}
BENCHMARK(BM_ShaderFlowPrint);

void BM_ShaderFlowSetField(benchmark::State &State) {
  std::vector<uint64_t> Headers = headers();
  std::string Message;
  const int64_t Waits[] = {0, 3};
  unsigned I = 0;
  for (auto _ : State) {
    // Working on a copy leaves the table unchanged, whatever the call does to its header argument.
    uint64_t H = Headers[I & 63];
    // Walks 57 consecutive ids from FirstId. As 57 and 64 share no factor, all 3,648 pairs of
    // header and id come up before the sequence repeats. DependencyWait is given two values and
    // the other ids an empty list.
    int32_t Id = ShaderFlow::FirstId + int32_t(I++ % 57);
    ArrayRef<int64_t> Values = Id == ShaderFlow::DependencyWait ? ArrayRef<int64_t>(Waits) : None;
    benchmark::DoNotOptimize(ShaderFlow::setField(H, Id, Values, Message));
  }
}
BENCHMARK(BM_ShaderFlowSetField);

} // namespace

int main(int argc, char **argv) {
  // The rows find their benchmarks by registered name, where "/0" and "/1" are the arguments of
  // the parts benchmark. The 256 in the label has to follow BatchSize.
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "Clause constant bookkeeping against building the instructions with BuildMI",
      {{"per batch of 256 added instructions", "BM_ClauseConstantBookkeeping", "BM_BuildMachineInstrs"},
       {"of which collecting", "BM_ClauseConstantParts/0", "BM_BuildMachineInstrs"},
       {"of which collecting, adding and rebuilding", "BM_ClauseConstantParts/1", "BM_BuildMachineInstrs"}});
}
