//===- SarvothCodeEmission.cpp - Code generation to a file ----------------===//
//
// The target machine's emission: LLVM's code-generation passes of the
// target's pass configuration, then the assembly printer on the streamer of
// the file type. Object files are QVB2 containers, written by the symbol
// streamer, the container builder and the QVB2 object writer; LLVM 14's
// object streamer factory would hand a GPU triple the ELF slot's streamer,
// which places code without a container.
//
//===----------------------------------------------------------------------===//

#include "SarvothAsmPrinter.h"
#include "SarvothEmitPasses.h"
#include "SarvothMCObjectWriter.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "SarvothTargetStreamer.h"

#include "frontend_ext/GpuTriple.h"

#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/Passes.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCInstPrinter.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCStreamer.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Pass.h"
#include "llvm/Support/FormattedStream.h"

using namespace llvm;

namespace {
/// Reports, when the pipeline runs, why it emits nothing.
class RefuseEmission : public ModulePass {
public:
  static char ID;
  explicit RefuseEmission(std::string Message) : ModulePass(ID), Message(std::move(Message)) {}
  StringRef getPassName() const override { return "Sarvoth refused emission"; }
  bool runOnModule(Module &M) override {
    M.getContext().emitError(Message);
    return false;
  }

private:
  std::string Message;
};
char RefuseEmission::ID = 0;
} // namespace

bool SarvothTargetMachine::addPassesToEmitFile(PassManagerBase &PM, raw_pwrite_stream &Out, raw_pwrite_stream *,
                                               CodeGenFileType FileType, bool DisableVerify,
                                               MachineModuleInfoWrapperPass *MMIWP) {
  // llc hands in its own module information on the MIR path.
  if (!MMIWP)
    MMIWP = new MachineModuleInfoWrapperPass(this);
  PM.add(createSarvothEmitChecksPass());
  TargetPassConfig *PassConfig = createPassConfig(PM);
  PassConfig->setDisableVerify(DisableVerify);
  PM.add(PassConfig);
  PM.add(MMIWP);
  // A pipeline that starts after selection adds no selector; one that must
  // select fails without one.
  if (PassConfig->addISelPasses() && !TargetPassConfig::hasLimitedCodeGenPipeline())
    return true;
  PassConfig->addMachinePasses();
  PassConfig->setInitialized();
  if (TargetPassConfig::willCompleteCodeGenPipeline()) {
    if (addCodeEmission(PM, MMIWP->getMMI().getContext(), Out, FileType))
      return true;
  } else if (FileType != CGFT_Null) {
    PM.add(createPrintMIRPass(Out));
  }
  PM.add(createFreeMachineFunctionPass());
  return false;
}

bool SarvothTargetMachine::addCodeEmission(PassManagerBase &PM, MCContext &Ctx, raw_pwrite_stream &Out,
                                           CodeGenFileType FileType) {
  const MCSubtargetInfo &STI = *getMCSubtargetInfo();
  const MCRegisterInfo &MRI = *getMCRegisterInfo();
  const MCInstrInfo &MII = *getMCInstrInfo();
  const MCAsmInfo &MAI = *getMCAsmInfo();
  const Target &T = getTarget();
  std::unique_ptr<MCStreamer> Streamer;
  switch (FileType) {
  case CGFT_AssemblyFile: {
    MCInstPrinter *Printer = T.createMCInstPrinter(getTargetTriple(), MAI.getAssemblerDialect(), MAI, MII, MRI);
    std::unique_ptr<MCAsmBackend> MAB(T.createMCAsmBackend(STI, MRI, Options.MCOptions));
    Streamer.reset(T.createAsmStreamer(Ctx, std::make_unique<formatted_raw_ostream>(Out),
                                       Options.MCOptions.AsmVerbose, /*UseDwarfDirectory=*/false, Printer,
                                       nullptr, std::move(MAB), Options.MCOptions.ShowMCInst));
    break;
  }
  case CGFT_ObjectFile: {
    fext::GpuObjectFormat Format = fext::parseGpuObjectFormat(getTargetTriple().getEnvironmentName());
    Sarvoth::SymbolStreamerCtorTy Ctor = Sarvoth::getSymbolStreamerCtor(T);
    if (Format != fext::GpuObjectFormat::QVB2 || !Ctor) {
      PM.add(new RefuseEmission("object files of the GPU are QVB2 containers: the triple '" +
                                getTargetTriple().str() + "' does not name the qvb2 format"));
      return false;
    }
    std::unique_ptr<MCCodeEmitter> Emitter(T.createMCCodeEmitter(MII, MRI, Ctx));
    std::unique_ptr<MCAsmBackend> MAB(T.createMCAsmBackend(STI, MRI, Options.MCOptions));
    if (!Emitter || !MAB)
      return true;
    Streamer.reset(Ctor(getTargetTriple(), Ctx, std::move(MAB), createSarvothMCObjectWriter(Out),
                        std::move(Emitter), Options.MCOptions.MCRelaxAll));
    // Owned by the streamer; installs the container builder.
    new SarvothQVB2TargetStreamer(*Streamer);
    break;
  }
  case CGFT_Null:
    Streamer.reset(T.createNullStreamer(Ctx));
    new SarvothTargetStreamer(*Streamer);
    break;
  }
  FunctionPass *Printer = T.createAsmPrinter(*this, std::move(Streamer));
  if (!Printer)
    return true;
  PM.add(Printer);
  return false;
}
