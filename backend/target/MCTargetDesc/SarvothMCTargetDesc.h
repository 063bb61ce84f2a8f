//===- SarvothMCTargetDesc.h - The GPU's MC layer ---------------*- C++ -*-===//
//
// Factories of the MC-layer objects of both GPU targets, the generated
// register, opcode and feature enumerations, and the side table that gives
// each GPU target its symbol-collecting streamer (LLVM 14's target record
// has a single object-streamer slot).
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHMCTARGETDESC_H
#define SARVOTH_MCTARGETDESC_SARVOTHMCTARGETDESC_H

#include "llvm/Support/CommandLine.h"

#include <memory>

namespace llvm {
class formatted_raw_ostream;
class MCAsmBackend;
class MCAsmInfo;
class MCCodeEmitter;
class MCContext;
class MCInstPrinter;
class MCInstrInfo;
class MCObjectWriter;
class MCRegisterInfo;
class MCStreamer;
class MCSubtargetInfo;
class MCTargetOptions;
class MCTargetStreamer;
class StringRef;
class Target;
class Triple;

MCAsmInfo *createSarvothMCAsmInfo(const MCRegisterInfo &MRI, const Triple &TT,
                                  const MCTargetOptions &Options);
MCInstrInfo *createSarvothMCInstrInfo();
MCRegisterInfo *createSarvothMCRegisterInfo(const Triple &TT);
/// An empty CPU name stands for "tQAx".
MCSubtargetInfo *createSarvothMCSubtargetInfo(const Triple &TT, StringRef CPU, StringRef FS);

MCAsmBackend *createSarvothAsmBackend(const Target &T, const MCSubtargetInfo &STI,
                                      const MCRegisterInfo &MRI, const MCTargetOptions &Options);
MCCodeEmitter *createSarvothMCCodeEmitter(const MCInstrInfo &MCII, const MCRegisterInfo &MRI,
                                          MCContext &Ctx);
MCInstPrinter *createSarvothMCInstPrinter(const Triple &TT, unsigned SyntaxVariant, const MCAsmInfo &MAI,
                                          const MCInstrInfo &MII, const MCRegisterInfo &MRI);

MCStreamer *createSarvothObjectStreamer(const Triple &TT, MCContext &Ctx,
                                        std::unique_ptr<MCAsmBackend> &&MAB,
                                        std::unique_ptr<MCObjectWriter> &&OW,
                                        std::unique_ptr<MCCodeEmitter> &&Emitter, bool RelaxAll);
MCStreamer *createSarvothSymbolStreamer(const Triple &TT, MCContext &Ctx,
                                        std::unique_ptr<MCAsmBackend> &&MAB,
                                        std::unique_ptr<MCObjectWriter> &&OW,
                                        std::unique_ptr<MCCodeEmitter> &&Emitter, bool RelaxAll);

MCTargetStreamer *createSarvothAsmTargetStreamer(MCStreamer &S, formatted_raw_ostream &OS,
                                                 MCInstPrinter *InstPrint, bool IsVerboseAsm);
MCTargetStreamer *createSarvothObjectTargetStreamer(MCStreamer &S, const MCSubtargetInfo &STI);

/// "bin-format-qvb2"; nothing in the back end reads it.
extern cl::opt<bool> ClEmitQVB2Binary;

namespace Sarvoth {
using SymbolStreamerCtorTy = MCStreamer *(*)(const Triple &, MCContext &,
                                             std::unique_ptr<MCAsmBackend> &&,
                                             std::unique_ptr<MCObjectWriter> &&,
                                             std::unique_ptr<MCCodeEmitter> &&, bool);

/// The symbol-streamer factory installed for T, or null when T is not a GPU
/// target or the MC layer has not been initialised.
SymbolStreamerCtorTy getSymbolStreamerCtor(const Target &T);

/// The register's number in the instruction encoding. The clause
/// temporaries encode as 64..71 and the null registers as 0; any other
/// register counts from the first register of its class, halved for the
/// 64-bit pairs when Wide is set. Registers outside every class encode as 0.
unsigned getRegisterEncodingClass(unsigned Reg, bool Wide);

/// Target operand types of the instruction descriptors: both operands of a
/// register source, both of an immediate source, and the destination
/// modifier word.
enum OperandType : unsigned {
  OPERAND_SRC_REG = 100,
  OPERAND_SRC_IMM = 101,
  OPERAND_DST_MOD = 102,
};
} // namespace Sarvoth
} // namespace llvm

extern "C" void LLVMInitializeSarvothTargetMC();

#define GET_REGINFO_ENUM
#include "SarvothGenRegisterInfo.inc"

#define GET_INSTRINFO_ENUM
#include "SarvothGenInstrInfo.inc"

#define GET_SUBTARGETINFO_ENUM
#include "SarvothGenSubtargetInfo.inc"

#endif
