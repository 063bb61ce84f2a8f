//===- FAUNameFuzzer.cpp - Uniform and special value names ----------------===//
//
// Symbol names come from application IR. Whatever resolves has a selector
// of at most 0xff whose name resolves back to it, every name wraps into an
// operand expression, and the clause encoder's canonical form of a reference
// is its name's base.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/SarvothMCExpr.h"
#include "SarvothClauseEncoder.h"
#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothClauseLimits.h"
#include "SarvothModifiers.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/ADT/Triple.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/TargetRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace llvm;

static void checkSelector(uint32_t Selector) {
  if (Selector > 0xff)
    std::abort();
  std::string Back;
  uint32_t Again = ~0u;
  if (!Sarvoth::getFAUName(Selector, Back) || !Sarvoth::lookupFAUName(Back, Again) ||
      Again != Selector)
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  // The first byte picks the decorated or the plain naming.
  OptDecorateFAU.setValue(Data[0] & 1);
  StringRef Name(reinterpret_cast<const char *>(Data + 1), Size - 1);

  uint32_t Selector = 0;
  bool Resolves = Sarvoth::lookupFAUName(Name, Selector);
  if (Resolves)
    checkSelector(Selector);
  // A name without NUL reads the same as a C string.
  if (Name.find('\0') == StringRef::npos) {
    uint32_t Terminated = 0;
    std::string Copy = Name.str();
    if (Sarvoth::lookupFAUName(Copy.c_str(), Terminated) != Resolves || (Resolves && Terminated != Selector))
      std::abort();
  }
  unsigned Slot;
  if (Sarvoth::parseUniformSlot(Name, Slot) && Slot > 127)
    std::abort();

  StringRef Base;
  SmallVector<uint16_t, 4> Modifiers;
  Sarvoth::splitModifierSuffix(Name, Base, Modifiers);
  if (Base.size() > Name.size() || Modifiers.size() > Sarvoth::NumNamedModifiers)
    std::abort();
  uint32_t Variant = 0, Kind = 0;
  std::string Message;
  bool Multiple = Sarvoth::parseWordModifiers(Data[0] & 2, Modifiers, Variant, Kind, &Message);
  if (Multiple == Message.empty() || Variant > 2 || Kind > 3)
    std::abort();

  static MCContext &Ctx = [] () -> MCContext & {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTargetMC();
    const Target &T = getTheSarvoth32Target();
    static MCTargetOptions Options;
    static MCRegisterInfo *MRI = T.createMCRegInfo("sarvoth32");
    static MCAsmInfo *MAI = T.createMCAsmInfo(*MRI, "sarvoth32", Options);
    static MCContext Context(Triple("sarvoth32"), MAI, MRI, nullptr);
    return Context;
  }();
  Ctx.reset();
  const MCExpr *Ref = MCSymbolRefExpr::create(Ctx.getOrCreateSymbol(Name), Ctx);
  const SarvothMCExpr *E = Sarvoth::buildOperandExpr(Ref, Data[0] >> 2 & 3, Data[0] >> 4 & 3, Ctx);
  if (E->getVariant() > 3 || E->getRelocationKind() > 3)
    std::abort();
  bool High;
  if (Sarvoth::getOperandFAUSlot(E, High, Selector))
    checkSelector(Selector);
  if (Sarvoth::isFAUName(Name) && !Sarvoth::getOperandFAUSlot(E, High, Selector))
    std::abort();

  // The clause encoder's canonical form of a reference whose name still
  // carries its suffixes: the name's base, and canonical once and for all.
  const SarvothMCExpr *Raw = SarvothMCExpr::create(Ref, Data[0] >> 2 & 3, Data[0] >> 4 & 3, Ctx);
  const auto *Canonical = dyn_cast<SarvothMCExpr>(Sarvoth::canonicalizeSymbolExpr(Raw, Ctx));
  if (!Canonical)
    std::abort();
  const auto *Symbol = dyn_cast<MCSymbolRefExpr>(Canonical->getInner());
  if (!Symbol || Symbol->getSymbol().getName() != Base || Sarvoth::canonicalizeSymbolExpr(Canonical, Ctx) != Canonical)
    std::abort();
  return 0;
}
