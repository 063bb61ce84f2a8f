//===- SarvothMCTargetDesc.cpp - Factories of the GPU's MC layer ----------===//

#include "SarvothMCTargetDesc.h"

#include "SarvothMCAsmInfo.h"
#include "SarvothTargetStreamer.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/SubtargetFeature.h"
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

namespace {
/// Expanding a core's implied features walks the feature table once per
/// feature the core implies, and every target machine makes a subtarget info
/// for its assembly layer. The first one made for a triple, core and feature
/// string is kept and later ones are copies of it.
struct SubtargetInfoCache {
  // Enough for every core on both targets with a few feature strings each;
  // requests beyond it are expanded afresh.
  static constexpr unsigned MaxEntries = 256;

  std::mutex Lock;
  StringMap<std::unique_ptr<SarvothGenMCSubtargetInfo>> Prototypes;
};

SubtargetInfoCache &subtargetInfoCache() {
  static SubtargetInfoCache Cache;
  return Cache;
}

template <typename KV> bool isInTable(ArrayRef<KV> Table, StringRef Key) {
  auto It = llvm::lower_bound(Table, Key);
  return It != Table.end() && StringRef(It->Key) == Key;
}

/// True when expanding CPU and FS prints nothing: the core and every feature
/// are in the tables, so no help list and no warning is asked for. Only such
/// requests may be answered from the cache.
bool expandsSilently(StringRef CPU, StringRef FS) {
  if (!isInTable(makeArrayRef(SarvothSubTypeKV, std::size(SarvothSubTypeKV)), CPU))
    return false;
  ArrayRef<SubtargetFeatureKV> Features(SarvothFeatureKV, std::size(SarvothFeatureKV));
  return llvm::all_of(SubtargetFeatures(FS).getFeatures(), [&](const std::string &Feature) {
    return isInTable(Features, SubtargetFeatures::StripFlag(Feature));
  });
}
} // namespace

MCSubtargetInfo *llvm::createSarvothMCSubtargetInfo(const Triple &TT, StringRef CPU,
                                                    StringRef FS) {
  if (CPU.empty())
    CPU = "tQAx";
  if (!expandsSilently(CPU, FS))
    return createSarvothMCSubtargetInfoImpl(TT, CPU, /*TuneCPU=*/CPU, FS);

  // Neither the core nor a feature name holds a NUL, so the key is unambiguous.
  std::string Key = (TT.str() + Twine('\0') + CPU + Twine('\0') + FS).str();
  SubtargetInfoCache &Cache = subtargetInfoCache();
  std::lock_guard<std::mutex> Guard(Cache.Lock);
  auto It = Cache.Prototypes.find(Key);
  if (It != Cache.Prototypes.end())
    return new SarvothGenMCSubtargetInfo(*It->second);
  std::unique_ptr<MCSubtargetInfo> Fresh(createSarvothMCSubtargetInfoImpl(TT, CPU, CPU, FS));
  if (Cache.Prototypes.size() < SubtargetInfoCache::MaxEntries)
    Cache.Prototypes[Key].reset(new SarvothGenMCSubtargetInfo(
        static_cast<const SarvothGenMCSubtargetInfo &>(*Fresh)));
  return Fresh.release();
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
    TargetRegistry::RegisterMCInstPrinter(*T, createSarvothMCInstPrinter);
    TargetRegistry::RegisterELFStreamer(*T, createSarvothObjectStreamer);
    TargetRegistry::RegisterAsmTargetStreamer(*T, createSarvothAsmTargetStreamer);
    TargetRegistry::RegisterObjectTargetStreamer(*T, createSarvothObjectTargetStreamer);

    SymbolStreamerTable &Table = symbolStreamers();
    std::lock_guard<std::mutex> Guard(Table.Lock);
    Table.Ctors[T] = createSarvothSymbolStreamer;
  }
}
