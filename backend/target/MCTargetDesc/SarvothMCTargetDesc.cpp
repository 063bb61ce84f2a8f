//===- SarvothMCTargetDesc.cpp - Factories of the GPU's MC layer ----------===//

#include "SarvothMCTargetDesc.h"

#include "SarvothMCAsmInfo.h"
#include "SarvothTargetStreamer.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/TargetRegistry.h"

#include <mutex>

using namespace llvm;

#define GET_INSTRINFO_MC_DESC
#include "SarvothGenInstrInfo.inc"

#define GET_SUBTARGETINFO_MC_DESC
#include "SarvothGenSubtargetInfo.inc"

#define GET_REGINFO_MC_DESC
#include "SarvothGenRegisterInfo.inc"

cl::opt<bool> llvm::ClEmitQVB2Binary("bin-format-qvb2", cl::Hidden, cl::init(false),
                                     cl::desc("generate QVB2 binary. Note: input should be "
                                              "QVB2 assembly"));

MCAsmInfo *llvm::createSarvothMCAsmInfo(const MCRegisterInfo &, const Triple &TT,
                                        const MCTargetOptions &) {
  return new SarvothMCAsmInfo(TT);
}

MCInstrInfo *llvm::createSarvothMCInstrInfo() {
  auto *X = new MCInstrInfo();
  InitSarvothMCInstrInfo(X);
  return X;
}

MCRegisterInfo *llvm::createSarvothMCRegisterInfo(const Triple &) {
  auto *X = new MCRegisterInfo();
  InitSarvothMCRegisterInfo(X, Sarvoth::R0);
  return X;
}

MCSubtargetInfo *llvm::createSarvothMCSubtargetInfo(const Triple &TT, StringRef CPU,
                                                    StringRef FS) {
  if (CPU.empty())
    CPU = "tQAx";
  return createSarvothMCSubtargetInfoImpl(TT, CPU, /*TuneCPU=*/CPU, FS);
}

MCTargetStreamer *llvm::createSarvothAsmTargetStreamer(MCStreamer &S, formatted_raw_ostream &,
                                                       MCInstPrinter *, bool) {
  return new SarvothTargetStreamer(S);
}

MCTargetStreamer *llvm::createSarvothObjectTargetStreamer(MCStreamer &S,
                                                          const MCSubtargetInfo &) {
  return new SarvothQVB2TargetStreamer(S);
}

namespace {
struct SymbolStreamerTable {
  std::mutex Lock;
  DenseMap<const Target *, Sarvoth::SymbolStreamerCtorTy> Ctors;
};

SymbolStreamerTable &symbolStreamers() {
  static SymbolStreamerTable Table;
  return Table;
}
} // namespace

Sarvoth::SymbolStreamerCtorTy Sarvoth::getSymbolStreamerCtor(const Target &T) {
  SymbolStreamerTable &Table = symbolStreamers();
  std::lock_guard<std::mutex> Guard(Table.Lock);
  return Table.Ctors.lookup(&T);
}

extern "C" void LLVMInitializeSarvothTargetMC() {
  for (Target *T : {&getTheSarvothTarget(), &getTheSarvoth32Target()}) {
    TargetRegistry::RegisterMCAsmInfo(*T, createSarvothMCAsmInfo);
    TargetRegistry::RegisterMCInstrInfo(*T, createSarvothMCInstrInfo);
    TargetRegistry::RegisterMCRegInfo(*T, createSarvothMCRegisterInfo);
    TargetRegistry::RegisterMCSubtargetInfo(*T, createSarvothMCSubtargetInfo);
    TargetRegistry::RegisterMCAsmBackend(*T, createSarvothAsmBackend);
    TargetRegistry::RegisterMCCodeEmitter(*T, createSarvothMCCodeEmitter);
    TargetRegistry::RegisterELFStreamer(*T, createSarvothObjectStreamer);
    TargetRegistry::RegisterAsmTargetStreamer(*T, createSarvothAsmTargetStreamer);
    TargetRegistry::RegisterObjectTargetStreamer(*T, createSarvothObjectTargetStreamer);

    SymbolStreamerTable &Table = symbolStreamers();
    std::lock_guard<std::mutex> Guard(Table.Lock);
    Table.Ctors[T] = createSarvothSymbolStreamer;
  }
}
