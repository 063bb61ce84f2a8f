//===- SarvothRegisterEncoding.cpp - Register numbers in the encoding -----===//

#include "SarvothMCTargetDesc.h"

#include "llvm/ADT/Triple.h"
#include "llvm/MC/MCRegisterInfo.h"

#include <memory>

using namespace llvm;

static const MCRegisterInfo &registerTables() {
  static const std::unique_ptr<MCRegisterInfo> MRI(createSarvothMCRegisterInfo(Triple()));
  return *MRI;
}

unsigned Sarvoth::getRegisterEncodingClass(unsigned Reg, bool Wide) {
  if (Reg >= Sarvoth::T0 && Reg <= Sarvoth::T7)
    return 64 + (Reg - Sarvoth::T0);
  if (Reg == Sarvoth::DN || Reg == Sarvoth::RN)
    return 0;
  // The register's own class is the first (in class order) that holds it:
  // the base classes come before the classes TableGen inferred from them.
  const MCRegisterInfo &MRI = registerTables();
  for (const MCRegisterClass &RC : MRI.regclasses()) {
    if (!RC.contains(Reg))
      continue;
    unsigned First = RC.getRegister(0);
    if (Reg < First)
      return 0;
    unsigned Encoding = Reg - First;
    unsigned Width = RC.getSizeInBits() / 32;
    return Wide && Width != 1 ? Encoding >> 1 : Encoding;
  }
  return 0;
}
