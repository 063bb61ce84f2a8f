//===- ClauseEncoderBench.cpp - Encoding clauses --------------------------===//
//
// Seeded clauses of both widths and 1 to 8 tuples (register reads and
// results, temporaries, uniforms, single constants and constant pairs) go
// through the clause encoder's encodeInstruction. In the same run LLVM 14's
// AMDGPU code emitter (gfx900) encodes as many VOP2, VOP3 and SMEM
// instructions as the clauses have slots: the ratio is our time per slot
// against its time per instruction. Every heap allocation is counted and
// reported per clause.
//
//===----------------------------------------------------------------------===//

#include "vesk_bench_ratio.h"
#include "HeapCounter.h"

#include "SarvothClauseInst.h"
#include "SarvothMCCodeEmitter.h"
#include "SarvothMCExpr.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothISAInfo.h"
#include "SarvothShaderFlow.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>
#include <deque>
#include <memory>
#include <random>

extern "C" void LLVMInitializeAMDGPUTargetInfo();
extern "C" void LLVMInitializeAMDGPUTargetMC();


using namespace llvm;
using namespace llvm::Sarvoth;

namespace {

/// The MC layer of a registered target.
struct MCObjects {
  MCObjects(const char *TripleName, const char *CPU) {
    std::string Error;
    Triple TT(TripleName);
    const Target *T = TargetRegistry::lookupTarget(TripleName, Error);
    if (!T)
      T = TargetRegistry::lookupTarget(TripleName, TT, Error);
    if (!T) {
      std::fprintf(stderr, "%s\n", Error.c_str());
      std::abort();
    }
    MRI.reset(T->createMCRegInfo(TripleName));
    MAI.reset(T->createMCAsmInfo(*MRI, TripleName, Options));
    STI.reset(T->createMCSubtargetInfo(TripleName, CPU, ""));
    MII.reset(T->createMCInstrInfo());
    Ctx = std::make_unique<MCContext>(TT, MAI.get(), MRI.get(), STI.get());
    Emitter.reset(T->createMCCodeEmitter(*MII, *MRI, *Ctx));
  }

  MCTargetOptions Options;
  std::unique_ptr<MCRegisterInfo> MRI;
  std::unique_ptr<MCAsmInfo> MAI;
  std::unique_ptr<MCSubtargetInfo> STI;
  std::unique_ptr<MCInstrInfo> MII;
  std::unique_ptr<MCContext> Ctx;
  std::unique_ptr<MCCodeEmitter> Emitter;
};

MCInst makeInst(unsigned Opcode, ArrayRef<MCOperand> Defs, ArrayRef<MCOperand> Sources, uint64_t DstMod) {
  MCInst I;
  I.setOpcode(Opcode);
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(Opcode);
  unsigned D = 0, S = 0;
  for (OperandRoleIterator It(&Desc, OperandRoleIterator::All); !It.atEnd(); ++It) {
    OperandRole R = It.getRole();
    if (R == OperandRole::Dst0 || R == OperandRole::Dst1)
      I.addOperand(Defs[D++]);
    else if (R >= OperandRole::Src0 && R <= OperandRole::Src5)
      I.addOperand(Sources[S++]);
    else if (R == OperandRole::DstMod)
      I.addOperand(MCOperand::createImm(int64_t(DstMod)));
    else
      I.addOperand(MCOperand::createImm(int64_t(UnsetModifierWord)));
  }
  return I;
}

/// The clauses of one workload and their slot count.
struct Clauses {
  std::deque<SarvothMCClause> List;
  unsigned Slots = 0;
};

/// Seeded clauses that encode: per tuple one of four patterns (registers
/// with a temporary, a single constant, a pair of constants or one constant
/// in 64-bit clauses, uniforms), the ADD slot reading its FMA's temporary.
Clauses makeClauses(MCObjects &S, unsigned Count) {
  Clauses Out;
  // Clauses that do not encode are left out quietly.
  S.Ctx->setDiagnosticHandler([](const SMDiagnostic &, bool, const SourceMgr &, std::vector<const MDNode *> &) {});
  std::mt19937 Rng(59);
  auto reg = [](unsigned R) { return MCOperand::createReg(R); };
  auto imm = [&]() { return MCOperand::createImm(int64_t(Rng() | 1u << 30)); };
  const uint64_t Unset = UnsetModifierWord;
  while (Out.List.size() < Count) {
    bool Wide = Rng() & 1;
    unsigned T = 1 + Rng() % 8;
    SarvothMCClause &C = Out.List.emplace_back();
    std::string Message;
    if (Wide)
      C.Header = ShaderFlow::setField(C.Header, ShaderFlow::C64, {}, Message);
    for (unsigned K = 0; K < T; ++K) {
      SarvothMCTuple &Tuple = C.Tuples.emplace_back(Wide);
      unsigned Pattern = (Rng() + K) % 4;
      MCOperand A = reg(R0 + 2 * (K % 8)), B = reg(R1 + 2 * (K % 8));
      unsigned FMA = FMA_FMUL_f32_RR;
      if (Pattern == 1) {
        B = imm();
        FMA = FMA_FMUL_f32_RI;
      } else if (Pattern == 2) {
        A = imm();
        B = Wide ? reg(R1) : imm();
        FMA = Wide ? FMA_FMUL_f32_IR : FMA_FMUL_f32_II;
      } else if (Pattern == 3) {
        std::string Name = "u" + std::to_string(Rng() % 128) + (Rng() & 1 ? ".w1" : "");
        B = MCOperand::createExpr(buildOperandExpr(
            MCSymbolRefExpr::create(S.Ctx->getOrCreateSymbol(Name), *S.Ctx), 0, 0, *S.Ctx));
        FMA = FMA_FMUL_f32_RI;
      }
      // The FMA result goes on as t0; the ADD's into a register the clause
      // does not read.
      static_cast<MCInst &>(Tuple.FMA) = makeInst(FMA, {reg(RN)}, {A, B}, Unset | 1);
      static_cast<MCInst &>(Tuple.ADD) =
          makeInst(ADD_FADD_f32_RR, {reg(R40 + 2 * K)}, {reg(T0), reg(R2 + 2 * (K % 4))}, Unset);
    }
    // Keep the clause only when it encodes.
    SmallString<128> Bytes;
    raw_svector_ostream OS(Bytes);
    SmallVector<MCFixup, 8> Fixups;
    S.Emitter->encodeInstruction(makeClauseInst(C), OS, Fixups, *S.STI);
    if (Bytes.empty()) {
      Out.List.pop_back();
      continue;
    }
    Out.Slots += 2 * T;
  }
  return Out;
}

MCObjects &sarvoth() {
  static MCObjects Objects = [] {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTargetMC();
    return MCObjects("sarvoth", "tQAx");
  }();
  return Objects;
}

Clauses &workload() {
  static Clauses W = makeClauses(sarvoth(), 512);
  return W;
}

void BM_SarvothEncodeClauses(benchmark::State &State) {
  MCObjects &S = sarvoth();
  Clauses &W = workload();
  std::vector<MCInst> Insts;
  Insts.reserve(W.List.size());
  for (const SarvothMCClause &C : W.List)
    Insts.push_back(makeClauseInst(C));
  SmallString<256> Bytes;
  SmallVector<MCFixup, 16> Fixups;
  uint64_t Allocations = 0, Encoded = 0;
  for (auto _ : State) {
    uint64_t Before = HeapAllocations.load(std::memory_order_relaxed);
    for (const MCInst &I : Insts) {
      Bytes.clear();
      Fixups.clear();
      raw_svector_ostream OS(Bytes);
      S.Emitter->encodeInstruction(I, OS, Fixups, *S.STI);
      benchmark::DoNotOptimize(Bytes.data());
    }
    Allocations += HeapAllocations.load(std::memory_order_relaxed) - Before;
    Encoded += Insts.size();
  }
  State.SetItemsProcessed(State.iterations() * W.Slots);
  State.counters["heap_allocs_per_clause"] = double(Allocations) / double(Encoded ? Encoded : 1);
  State.counters["slots"] = W.Slots;
}
BENCHMARK(BM_SarvothEncodeClauses);

/// An AMDGPU instruction by name with operands of the kinds its descriptor
/// lists: the first registers of their classes, immediates 0.
MCInst amdgpuInst(MCObjects &A, StringRef Name, unsigned Seed) {
  for (unsigned Opc = 0; Opc < A.MII->getNumOpcodes(); ++Opc) {
    if (A.MII->getName(Opc) != Name)
      continue;
    MCInst I;
    I.setOpcode(Opc);
    const MCInstrDesc &Desc = A.MII->get(Opc);
    for (const MCOperandInfo &Op : Desc.operands()) {
      if (Op.RegClass >= 0) {
        const MCRegisterClass &RC = A.MRI->getRegClass(Op.RegClass);
        I.addOperand(MCOperand::createReg(RC.getRegister((Seed + I.getNumOperands()) % RC.getNumRegs())));
      } else {
        I.addOperand(MCOperand::createImm(0));
      }
    }
    return I;
  }
  std::fprintf(stderr, "no AMDGPU instruction %s\n", Name.str().c_str());
  std::abort();
}

void BM_AMDGPUEncodeInstructions(benchmark::State &State) {
  static MCObjects &A = *[] {
    LLVMInitializeAMDGPUTargetInfo();
    LLVMInitializeAMDGPUTargetMC();
    return new MCObjects("amdgcn-amd-amdhsa", "gfx900");
  }();
  std::vector<MCInst> Insts;
  const char *Names[] = {"V_ADD_F32_e32_vi", "V_FMA_F32_vi", "S_LOAD_DWORD_IMM_vi"};
  for (unsigned K = 0; K < workload().Slots; ++K)
    Insts.push_back(amdgpuInst(A, Names[K % 3], K));
  SmallString<256> Bytes;
  SmallVector<MCFixup, 16> Fixups;
  for (auto _ : State)
    for (const MCInst &I : Insts) {
      Bytes.clear();
      Fixups.clear();
      raw_svector_ostream OS(Bytes);
      A.Emitter->encodeInstruction(I, OS, Fixups, *A.STI);
      benchmark::DoNotOptimize(Bytes.data());
    }
  State.SetItemsProcessed(State.iterations() * Insts.size());
}
BENCHMARK(BM_AMDGPUEncodeInstructions);

} // namespace

int main(int argc, char **argv) {
  return vesk_bench::RunAndPrintRatios(argc, argv, "Clause encoding per slot against AMDGPU encoding per instruction",
                                       {{"encode", "BM_SarvothEncodeClauses", "BM_AMDGPUEncodeInstructions"}});
}
