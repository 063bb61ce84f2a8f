//===- QVB2EmissionBench.cpp - Emitting a module into a QVB2 binary -------===//
//
// A synthetic module of K kernels sharing N callees and M globals whose
// initialisers point at each other, clauses pre-built: every function goes
// through the symbol streamer, then the layout, the program information and
// the object writer make the container. In the same run the same labels,
// byte counts and data fixups go through LLVM 14's x86-64 ELF object
// streamer and writer. Both report bytes written; the ratio compares the
// time of one module. Sizes grow 16 times between the two arguments.
//
//===----------------------------------------------------------------------===//

#include "vesk_bench_ratio.h"

#include "SarvothClauseInst.h"
#include "SarvothMCExpr.h"
#include "SarvothMCObjectWriter.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothISAInfo.h"
#include "SarvothQVB2Builder.h"
#include "SarvothTargetMachine.h"
#include "SarvothTargetStreamer.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCObjectFileInfo.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSectionELF.h"
#include "llvm/MC/MCStreamer.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

// Builds the same module shape for two targets and times each from its first symbol to the
// finished object in memory. MCObjects holds the descriptions of one target and is made once,
// while a Run holds the context and streamer of one module and is made anew in each iteration.
// Symbols are tied together by name: asking a context for "f0" gives the same symbol whether it is
// being referenced or defined, so kernels can refer to functions and globals that are emitted
// later. Finish must come last, as it lays out the sections and writes the object.
extern "C" void LLVMInitializeX86TargetInfo();
extern "C" void LLVMInitializeX86TargetMC();

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {

/// The MC descriptions of a target.
struct MCObjects {
  // Looks the target up by the full triple first, then by the architecture name alone, which is
  // "sarvoth32" for the triple used below. The targets must be registered before this runs. A
  // failed lookup aborts, since nothing could be measured without a target.
  MCObjects(const char *TripleName, const char *CPU) : TT(TripleName) {
    std::string Error;
    T = TargetRegistry::lookupTarget(TripleName, Error);
    if (!T)
      T = TargetRegistry::lookupTarget(TT.getArchName().str(), TT, Error);
    if (!T) {
      std::fprintf(stderr, "%s\n", Error.c_str());
      std::abort();
    }
    MRI.reset(T->createMCRegInfo(TripleName));
    MAI.reset(T->createMCAsmInfo(*MRI, TripleName, Options));
    STI.reset(T->createMCSubtargetInfo(TripleName, CPU, ""));
    MII.reset(T->createMCInstrInfo());
  }
  Triple TT;
  const Target *T;
  MCTargetOptions Options;
  std::unique_ptr<MCRegisterInfo> MRI;
  std::unique_ptr<MCAsmInfo> MAI;
  std::unique_ptr<MCSubtargetInfo> STI;
  std::unique_ptr<MCInstrInfo> MII;
};

/// One run's context and object streamer writing to Out.
struct Run {
  // The context keeps plain pointers into O, and the writer keeps a reference to Out, so both must
  // outlive the Run.
  Run(MCObjects &O, bool Sarvoth, raw_pwrite_stream &Out) {
    Ctx = std::make_unique<MCContext>(O.TT, O.MAI.get(), O.MRI.get(), O.STI.get());
    MOFI.reset(O.T->createMCObjectFileInfo(*Ctx, false));
    Ctx->setObjectFileInfo(MOFI.get());
    std::unique_ptr<MCAsmBackend> MAB(O.T->createMCAsmBackend(*O.STI, *O.MRI, O.Options));
    std::unique_ptr<MCCodeEmitter> CE(O.T->createMCCodeEmitter(*O.MII, *O.MRI, *Ctx));
    if (Sarvoth) {
      S.reset(getSymbolStreamerCtor(*O.T)(O.TT, *Ctx, std::move(MAB), createSarvothMCObjectWriter(Out),
                                          std::move(CE), false));
      // There is no delete for this object: a target streamer registers itself with the streamer
      // it is built on, which then owns it. TS is just a typed way to reach it.
      TS = new SarvothQVB2TargetStreamer(*S);
    } else {
      // The writer is made in a statement of its own because MAB is moved away in the call below,
      // and the order in which call arguments are evaluated is not fixed.
      std::unique_ptr<MCObjectWriter> OW = MAB->createObjectWriter(Out);
      S.reset(O.T->createMCObjectStreamer(O.TT, *Ctx, std::move(MAB), std::move(OW), std::move(CE), *O.STI, false,
                                          false, false));
    }
    S->initSections(false, *O.STI);
    S->SwitchSection(Ctx->getObjectFileInfo()->getTextSection());
  }
  // Members are destroyed in reverse order, so the streamer goes before the context that holds its
  // symbols and sections.
  std::unique_ptr<MCContext> Ctx;
  std::unique_ptr<MCObjectFileInfo> MOFI;
  std::unique_ptr<MCStreamer> S;
  SarvothQVB2TargetStreamer *TS = nullptr;
};

// Walks the operand roles in the order of the descriptor, which is the order the operands must
// have in the instruction. Only Dst0 and Src0 get real operands and every other role gets an unset
// modifier word, so this suits instructions with a single source.
MCInst makeInst(unsigned Opcode, MCOperand Dst, MCOperand Src) {
  MCInst I;
  I.setOpcode(Opcode);
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(Opcode);
  for (OperandRoleIterator It(&Desc, OperandRoleIterator::All); !It.atEnd(); ++It) {
    OperandRole R = It.getRole();
    if (R == OperandRole::Dst0)
      I.addOperand(Dst);
    else if (R == OperandRole::Src0)
      I.addOperand(Src);
    else
      I.addOperand(MCOperand::createImm(int64_t(UnsetModifierWord)));
  }
  return I;
}

struct Shape {
  unsigned Kernels, Callees, Globals;
};

Shape shapeOf(const benchmark::State &State) {
  unsigned K = unsigned(State.range(0));
  // An argument of 4 gives 4 kernels, 2 callees and 4 globals. The callee count is kept at 1 or
  // more because kernel numbers are reduced modulo it.
  return {K, K / 2 ? K / 2 : 1, K};
}

std::string name(char Kind, unsigned I) { return Kind + std::to_string(I); }

MCObjects &sarvoth() {
  static MCObjects O = [] {
    // Registration has to precede the lookup in MCObjects. The third call registers the target
    // machine, which the benchmark creates for the program information.
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTargetMC();
    LLVMInitializeSarvothTarget();
    return MCObjects("sarvoth32---qvb2", "tWOx");
  }();
  return O;
}

/// The module the program information reads: the kernels in
/// "compute.shaders".
struct IRModule {
  explicit IRModule(unsigned Kernels) : M("bench", Ctx) {
    FunctionType *FT = FunctionType::get(Type::getVoidTy(Ctx), false);
    NamedMDNode *List = M.getOrInsertNamedMetadata("compute.shaders");
    for (unsigned I = 0; I < Kernels; ++I) {
      // These are declarations without bodies, named k0, k1 and so on like the labels the
      // benchmark emits.
      Function *F = Function::Create(FT, Function::ExternalLinkage, name('k', I), M);
      List->addOperand(MDNode::get(Ctx, {ValueAsMetadata::get(F)}));
    }
    // One node holds the attributes as alternating keys and values.
    M.getOrInsertNamedMetadata("tu.attribs")
        ->addOperand(MDNode::get(Ctx, {MDString::get(Ctx, "hwver"),
                                       ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), 0xd0000)),
                                       MDString::get(Ctx, "shader_lang"),
                                       ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), 5))}));
  }
  // The context is declared before the module because the module is built in it and must be
  // destroyed first.
  LLVMContext Ctx;
  Module M;
};

void BM_QVB2EmitModule(benchmark::State &State) {
  MCObjects &O = sarvoth();
  Shape Sh = shapeOf(State);
  // The IR module and the target machine are made before the loop, so their cost is not timed.
  IRModule IR(Sh.Kernels);
  std::unique_ptr<TargetMachine> TM(
      O.T->createTargetMachine(O.TT.str(), "tWOx", "", TargetOptions(), None));
  // The clauses: a callee's is one NOP tuple; a kernel's moves the address
  // of its callee and of its global into registers.
  SarvothMCClause Nop;
  // This clause refers to no symbol, so one copy serves all callees in all iterations.
  Nop.Header = 0x180;
  Nop.Tuples.emplace_back(false);
  uint64_t Bytes = 0;
  for (auto _ : State) {
    SmallString<4096> Out;
    raw_svector_ostream OS(Out);
    {
      Run R(O, true, OS);
      MCContext &C = *R.Ctx;
      // Any diagnostic ends the program, so a module that fails to encode is not timed as if it
      // were complete.
      R.Ctx->setDiagnosticHandler([](const SMDiagnostic &D, bool, const SourceMgr &, std::vector<const MDNode *> &) {
        std::fprintf(stderr, "%s\n", D.getMessage().str().c_str());
        std::abort();
      });
      // Kernel clauses are built again in each iteration because their address expressions belong
      // to that iteration's context. A deque does not move its existing elements as it grows, so
      // the earlier clauses keep their addresses.
      std::deque<SarvothMCClause> Clauses;
      for (unsigned I = 0; I < Sh.Kernels; ++I) {
        MCSymbol *K = C.getOrCreateSymbol(name('k', I));
        R.TS->beginFunction(K);
        R.S->emitLabel(K);
        SarvothMCClause &Clause = Clauses.emplace_back();
        Clause.Header = 0x180;
        SarvothMCTuple &T = Clause.Tuples.emplace_back(false);
        // The symbols named here have no definition yet. The loops below define them in the same
        // context, and the references are resolved when the object is written.
        auto Address = [&](const std::string &Name) {
          return MCOperand::createExpr(
              buildOperandExpr(MCSymbolRefExpr::create(C.getOrCreateSymbol(Name), C), 0, 2, C));
        };
        static_cast<MCInst &>(T.FMA) =
            makeInst(FMA_MOV_i32_I, MCOperand::createReg(R0), Address(name('f', I % Sh.Callees)));
        // The first tuple is already filled and T is not used again, so it does not matter if
        // adding a tuple moves it.
        SarvothMCTuple &T2 = Clause.Tuples.emplace_back(false);
        // With 4 kernels and 2 callees, kernel 3 takes the addresses of f1 and g3.
        static_cast<MCInst &>(T2.FMA) =
            makeInst(FMA_MOV_i32_I, MCOperand::createReg(R1), Address(name('g', I % Sh.Globals)));
        R.S->emitInstruction(makeClauseInst(Clause), *O.STI);
        R.S->emitFill(112, 0);
      }
      for (unsigned I = 0; I < Sh.Callees; ++I) {
        MCSymbol *F = C.getOrCreateSymbol(name('f', I));
        R.TS->beginFunction(F);
        R.S->emitLabel(F);
        R.S->emitInstruction(makeClauseInst(Nop), *O.STI);
        R.S->emitFill(112, 0);
      }
      for (unsigned I = 0; I < Sh.Globals; ++I) {
        MCSymbol *G = C.getOrCreateSymbol(name('g', I));
        R.TS->beginGlobal(G, 4);
        R.S->emitLabel(G);
        // Flipping the lowest bit pairs neighbours: g0 points at g1 and g1 at g0. The modulo keeps
        // the last of an odd number in range; with 5 globals, g4 would point at g0. The value and
        // the zeros make 16 bytes per global.
        R.S->emitValue(MCSymbolRefExpr::create(C.getOrCreateSymbol(name('g', (I ^ 1) % Sh.Globals)), C), 4);
        R.S->emitZeros(12);
      }
      // The program information must be in the streamer before Finish, which writes the container.
      // The Run is then destroyed at the end of this block, before the size is read.
      R.TS->emitProgramInfo(IR.M, *TM);
      R.S->Finish();
    }
    Bytes += Out.size();
    benchmark::DoNotOptimize(Out.data());
  }
  // The benchmark library expects the total over all iterations, which is why Bytes is summed in
  // the loop.
  State.SetBytesProcessed(int64_t(Bytes));
}
BENCHMARK(BM_QVB2EmitModule)->Arg(4)->Arg(64);

void BM_ELFEmitModule(benchmark::State &State) {
  // The object is allocated and never freed, so no destructor runs for it at exit.
  static MCObjects &O = *[] {
    LLVMInitializeX86TargetInfo();
    LLVMInitializeX86TargetMC();
    return new MCObjects("x86_64-unknown-linux-gnu", "x86-64");
  }();
  Shape Sh = shapeOf(State);
  // Byte counts of the QVB2 run: a kernel's clause and fill, a callee's,
  // a global's value and padding.
  const std::string Kernel(48, '\x90'), Callee(16, '\x90');
  uint64_t Bytes = 0;
  for (auto _ : State) {
    SmallString<4096> Out;
    raw_svector_ostream OS(Out);
    {
      Run R(O, false, OS);
      MCContext &C = *R.Ctx;
      MCSection *Text = C.getObjectFileInfo()->getTextSection();
      MCSection *Data = C.getObjectFileInfo()->getDataSection();
      R.S->SwitchSection(Text);
      for (unsigned I = 0; I < Sh.Kernels; ++I) {
        MCSymbol *K = C.getOrCreateSymbol(name('k', I));
        // Only kernels are made global. Callees and data labels keep the local binding that ELF
        // symbols have by default.
        R.S->emitSymbolAttribute(K, MCSA_Global);
        R.S->emitLabel(K);
        R.S->emitBytes(Kernel);
        // The kernel's two addresses, as the clause's constants carry them.
        R.S->emitValue(MCSymbolRefExpr::create(C.getOrCreateSymbol(name('f', I % Sh.Callees)), C), 4);
        // A 4-byte absolute address is not known until link time, so each of these values leaves a
        // relocation in the object file.
        R.S->emitValue(MCSymbolRefExpr::create(C.getOrCreateSymbol(name('g', I % Sh.Globals)), C), 4);
        // A kernel takes 48 + 4 + 4 + 120 = 176 bytes here, and a callee 16 + 112 = 128.
        R.S->emitFill(112 + 8, 0);
      }
      for (unsigned I = 0; I < Sh.Callees; ++I) {
        R.S->emitLabel(C.getOrCreateSymbol(name('f', I)));
        R.S->emitBytes(Callee);
        R.S->emitFill(112, 0);
      }
      R.S->SwitchSection(Data);
      for (unsigned I = 0; I < Sh.Globals; ++I) {
        // Matches the alignment of 4 passed to beginGlobal in the other benchmark. Each global is
        // 16 bytes long, so no padding arises between them.
        R.S->emitValueToAlignment(4);
        R.S->emitLabel(C.getOrCreateSymbol(name('g', I)));
        R.S->emitValue(MCSymbolRefExpr::create(C.getOrCreateSymbol(name('g', (I ^ 1) % Sh.Globals)), C), 4);
        R.S->emitZeros(12);
      }
      R.S->Finish();
    }
    Bytes += Out.size();
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetBytesProcessed(int64_t(Bytes));
}
BENCHMARK(BM_ELFEmitModule)->Arg(4)->Arg(64);

} // namespace

// The two strings repeat the names under which BENCHMARK registers the functions, so renaming a
// function means changing its string too.
int main(int argc, char **argv) {
  return vesk_bench::RunAndPrintRatios(argc, argv, "QVB2 emission of a module against x86-64 ELF emission",
                                       {{"module", "BM_QVB2EmitModule", "BM_ELFEmitModule"}});
}
