//===- SarvothTargetMachine.h - The GPU target machine ----------*- C++ -*-===//
//
// One target machine class serves both GPU targets. It owns the subtarget
// and its own instances of the target's descriptions, and reports
// optimisation level 2 unless "sarvoth-enable-global-expr" is set.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHTARGETMACHINE_H
#define SARVOTH_SARVOTHTARGETMACHINE_H

#include "SarvothSubtarget.h"

#include "llvm/IR/DataLayout.h"
#include "llvm/Target/TargetIntrinsicInfo.h"
#include "llvm/Target/TargetLoweringObjectFile.h"
#include "llvm/Target/TargetMachine.h"

#include <functional>
#include <memory>

namespace llvm {

class SarvothTargetMachine : public LLVMTargetMachine {
public:
  SarvothTargetMachine(const Target &T, const Triple &TT, StringRef CPU, StringRef FS,
                       const TargetOptions &Options, Optional<Reloc::Model> RM,
                       Optional<CodeModel::Model> CM, CodeGenOpt::Level OL, bool JIT);
  ~SarvothTargetMachine() override;

  /// The layout string of a triple: 32-bit pointers for sarvoth32. A triple
  /// that names neither GPU architecture takes the width of the record T.
  static const char *getDataLayoutString(const Target &T, const Triple &TT);

  const SarvothSubtarget *getSubtargetImpl(const Function &) const override { return &Subtarget; }
  const SarvothSubtarget *getSubtargetImpl() const { return &Subtarget; }
  TargetLoweringObjectFile *getObjFileLowering() const override { return ObjFileLowering.get(); }
  const TargetIntrinsicInfo *getIntrinsicInfo() const override;
  TargetTransformInfo getTargetTransformInfo(const Function &F) override;
  TargetPassConfig *createPassConfig(PassManagerBase &PM) override;

  /// Code generation to a QVB2 object (triples of the qvb2 format), to
  /// assembly text, or to nothing; defined with the code emission.
  bool addPassesToEmitFile(PassManagerBase &PM, raw_pwrite_stream &Out, raw_pwrite_stream *DwoOut,
                           CodeGenFileType FileType, bool DisableVerify = true,
                           MachineModuleInfoWrapperPass *MMIWP = nullptr) override;
  /// Adds the assembly printer on the streamer of FileType, writing to Out
  /// through Ctx. True when the file type cannot be emitted.
  bool addCodeEmission(PassManagerBase &PM, MCContext &Ctx, raw_pwrite_stream &Out, CodeGenFileType FileType);

  const SarvothInstrInfo *getInstrInfo() const { return InstrInfo.get(); }
  const SarvothRegisterInfo *getRegisterInfo() const { return RegisterInfo.get(); }
  const InstrItineraryData *getInstrItineraryData() const { return InstrItineraries; }
  const SarvothTargetLowering *getTargetLowering() const { return &TargetLowering.get(); }
  const SarvothFrameLowering *getFrameLowering() const { return FrameLowering.get(); }
  const SarvothSelectionDAGInfo *getSelectionDAGInfo() const { return &SelectionDAGInfo; }
  const DataLayout &getTargetDataLayout() const { return DataLayoutCopy; }

  /// The shader kind of the compilation: 0 for OpenCL kernels (the only value
  /// the compiler driver sets), 1 to 15 for graphics shader kinds.
  unsigned getShaderKind() const { return ShaderKind; }
  void setShaderKind(unsigned Kind) { ShaderKind = Kind; }

  /// True for the 32-bit target, by the triple's architecture name or, when
  /// the triple names neither GPU architecture, by the target record.
  bool isPointer32() const { return Pointer32; }

  /// A callback the destructor runs first, for whoever must know when the
  /// machine goes.
  void setReleaseCallback(std::function<void()> Callback) { ReleaseCallback = std::move(Callback); }

private:
  bool Pointer32;
  unsigned ShaderKind = 0;
  SarvothSubtarget Subtarget;
  DataLayout DataLayoutCopy;
  std::unique_ptr<SarvothRegisterInfo> RegisterInfo;
  std::unique_ptr<SarvothInstrInfo> InstrInfo;
  // Built on first use, in place rather than on the heap: a lowering is some
  // 180 KiB, and a machine made and dropped per kernel as one block keeps the
  // allocator from returning the lowerings' pages to the system and faulting
  // them in again.
  SarvothLazyTargetLowering TargetLowering;
  std::unique_ptr<SarvothFrameLowering> FrameLowering;
  SarvothSelectionDAGInfo SelectionDAGInfo;
  const InstrItineraryData *InstrItineraries;
  std::unique_ptr<TargetLoweringObjectFile> ObjFileLowering;
  std::function<void()> ReleaseCallback;
};

} // namespace llvm

extern "C" void LLVMInitializeSarvothTarget();

#endif
