//===- Sarvoth.td - The GPU target -------------------------*- tablegen -*-===//

include "llvm/Target/Target.td"

include "SarvothFeatures.td"
include "SarvothRegisterInfo.td"
include "SarvothCallingConv.td"
include "SarvothSchedule.td"
include "SarvothProcessors.td"
include "SarvothInstrInfo.td"

def SarvothInstrInfo : InstrInfo;

// The instruction printer's print programs (SarvothInstPrinter).
def SarvothAsmWriter : AsmWriter {
  let AsmWriterClassName = "InstPrinter";
}

def Sarvoth : Target {
  let InstructionSet = SarvothInstrInfo;
  let AssemblyWriters = [SarvothAsmWriter];
}

// Instruction selection's patterns, last, so that they see every record.
include "SarvothISel.td"
