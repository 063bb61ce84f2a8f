//===- SarvothMCExpr.cpp - Operand expressions of GPU instructions --------===//

#include "SarvothMCExpr.h"

#include "SarvothModifiers.h"

#include "SarvothClauseLimits.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/MC/MCAssembler.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCSymbol.h"
#include "llvm/MC/MCValue.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

// Wraps an operand's MCExpr with a Variant (which word of the value) and a Kind (whether and how
// it is pc-relative). buildOperandExpr derives both from the caller's arguments and from suffixes
// in the symbol name, which parseWordModifiers decodes, and create allocates the node in the
// MCContext. Evaluation, fragment lookup and symbol registration look through the wrapper to the
// inner expression, while printOperand and equals also take Variant and Kind into account. FAU
// names are kept apart from other symbols, because the latter become pc-relative by default.
const SarvothMCExpr *SarvothMCExpr::create(const MCExpr *Inner, uint32_t Variant, uint32_t Kind,
                                           MCContext &Ctx) {
  return new (Ctx) SarvothMCExpr(Inner, Variant, Kind);
}

// The old kind is discarded, while the inner expression and variant carry over into a new node; E
// itself stays unchanged.
const SarvothMCExpr *SarvothMCExpr::makePCRelative(const SarvothMCExpr *E, MCContext &Ctx) {
  return create(E->Inner, E->Variant, PCRelative, Ctx);
}

// Writes the inner expression without any suffix; word and pc-relative suffixes are added by
// printOperand.
void SarvothMCExpr::printImpl(raw_ostream &OS, const MCAsmInfo *MAI) const { Inner->print(OS, MAI); }

bool SarvothMCExpr::evaluateAsRelocatableImpl(MCValue &Res, const MCAsmLayout *Layout,
                                              const MCFixup *Fixup) const {
  return Inner->evaluateAsRelocatable(Res, Layout, Fixup);
}

bool SarvothMCExpr::isEqualTo(const MCExpr *X) const {
  const auto *Other = dyn_cast<SarvothMCExpr>(X);
  return Other && equals(*this, *Other);
}

void SarvothMCExpr::visitUsedExpr(MCStreamer &) const {}

MCFragment *SarvothMCExpr::findAssociatedFragment() const { return Inner->findAssociatedFragment(); }

static void registerSymbols(const MCExpr *E, MCAssembler &Asm) {
  switch (E->getKind()) {
  case MCExpr::Binary: {
    const auto *B = cast<MCBinaryExpr>(E);
    registerSymbols(B->getLHS(), Asm);
    registerSymbols(B->getRHS(), Asm);
    return;
  }
  case MCExpr::Unary:
    registerSymbols(cast<MCUnaryExpr>(E)->getSubExpr(), Asm);
    return;
  case MCExpr::SymbolRef:
    Asm.registerSymbol(cast<MCSymbolRefExpr>(E)->getSymbol());
    return;
  case MCExpr::Constant:
  case MCExpr::Target:
    return;
  }
}

// Registers with the assembler the symbols that the walk reaches through binary and unary nodes;
// no symbol is given a TLS type here.
void SarvothMCExpr::fixELFSymbolsInTLSFixups(MCAssembler &Asm) const { registerSymbols(Inner, Asm); }

void SarvothMCExpr::printOperand(raw_ostream &OS, const SarvothMCExpr &E) {
  const MCExpr *Inner = E.Inner;
  bool IsConstant = false;
  if (const auto *C = dyn_cast<MCConstantExpr>(Inner)) {
    OS << "#" << C->getValue();
    IsConstant = true;
  } else if (isa<MCSymbolRefExpr>(Inner)) {
    Inner->print(OS, nullptr);
  } else {
    OS << "(";
    Inner->print(OS, nullptr);
    OS << ")";
  }
  if (E.Variant == LowWord)
    OS << ".w0";
  else if (E.Variant == HighWord)
    OS << ".w1";
  // PCRelativeHigh holds the high word in the kind, so the suffix has to come from there when the
  // variant names no word.
  if (E.Kind == PCRelativeHigh && E.Variant == WholeValue)
    OS << ".w1";
  // Symbols outside the FAU are pc-relative by default, but a constant is not, so a constant needs
  // the explicit suffix. For example, 8 with kind PCRelativeHigh and variant WholeValue prints as
  // "#8.w1.pcrel".
  if ((E.Kind == PCRelative || E.Kind == PCRelativeHigh) && IsConstant)
    OS << ".pcrel";
}

bool SarvothMCExpr::equals(const SarvothMCExpr &A, const SarvothMCExpr &B) {
  return A.Kind == B.Kind && A.Variant == B.Variant && Sarvoth::equalExprTrees(A.Inner, B.Inner);
}

//===----------------------------------------------------------------------===//

bool Sarvoth::parseWordModifiers(bool KeepWords, SmallVectorImpl<uint16_t> &Modifiers,
                                 uint32_t &Variant, uint32_t &Kind, std::string *Message) {
  bool PCRel = false, W0 = false, W1 = false;
  // The flags are gathered before the erase below, which removes the ids they are read from.
  for (uint16_t Id : Modifiers) {
    PCRel |= Id == ModifierPCRel;
    W0 |= Id == ModifierW0;
    W1 |= Id == ModifierW1;
  }
  erase_if(Modifiers, [&](uint16_t Id) {
    return Id == ModifierPCRel || (!KeepWords && (Id == ModifierW0 || Id == ModifierW1));
  });
  // Returns true for the conflict, with Variant and Kind untouched but the word and pc-relative
  // ids already removed from Modifiers. With KeepWords set, both words may be present and no
  // conflict is reported.
  if (!KeepWords && W0 && W1) {
    if (Message)
      *Message = "Multiple .w0/.w1 modifiers";
    return true;
  }
  if (Message)
    Message->clear();
  // A pc-relative modifier takes precedence and puts the word in Kind, leaving Variant as the
  // caller set it: ".pcrel" with ".w1" gives PCRelativeHigh, and with ".w0" gives plain
  // PCRelative.
  if (PCRel)
    Kind = W1 ? SarvothMCExpr::PCRelativeHigh : SarvothMCExpr::PCRelative;
  else if (W0)
    Variant = SarvothMCExpr::LowWord;
  else if (W1)
    Variant = SarvothMCExpr::HighWord;
  return false;
}

// The suffix is split off first, so a name that still carries modifiers is looked up by its base.
bool Sarvoth::isFAUName(StringRef Name) {
  StringRef Base;
  SmallVector<uint16_t, 4> Modifiers;
  splitModifierSuffix(Name, Base, Modifiers);
  uint32_t Selector;
  return lookupFAUName(Base, Selector);
}

// One symbol outside the FAU anywhere under binary or unary nodes is enough for true. Constants
// and nested target expressions count as having none.
bool Sarvoth::exprHasNonFAUSymbol(const MCExpr *E) {
  switch (E->getKind()) {
  case MCExpr::Binary: {
    const auto *B = cast<MCBinaryExpr>(E);
    return exprHasNonFAUSymbol(B->getLHS()) || exprHasNonFAUSymbol(B->getRHS());
  }
  case MCExpr::Unary:
    return exprHasNonFAUSymbol(cast<MCUnaryExpr>(E)->getSubExpr());
  case MCExpr::SymbolRef:
    return !isFAUName(cast<MCSymbolRefExpr>(E)->getSymbol().getName());
  case MCExpr::Constant:
  case MCExpr::Target:
    return false;
  }
  return false;
}

// Suffixes in a symbol's name win over the Variant and Kind arguments. Take "foo.w1", not an FAU
// name, with both arguments 0: NameVariant becomes HighWord and NameKind stays 0, so the kind
// defaults to PCRelative. The word then moves into the kind, giving PCRelativeHigh with variant 0
// around the symbol "foo".
const SarvothMCExpr *Sarvoth::buildOperandExpr(const MCExpr *E, uint32_t Variant, uint32_t Kind,
                                               MCContext &Ctx) {
  uint32_t ResultKind;
  bool IsPCRelative;
  if (const auto *Ref = dyn_cast<MCSymbolRefExpr>(E)) {
    StringRef Name = Ref->getSymbol().getName();
    StringRef Base;
    SmallVector<uint16_t, 4> Modifiers;
    splitModifierSuffix(Name, Base, Modifiers);
    uint32_t NameVariant = 0, NameKind = 0;
    parseWordModifiers(false, Modifiers, NameVariant, NameKind, nullptr);
    if (NameKind != 0) {
      ResultKind = NameKind;
      IsPCRelative = NameKind == SarvothMCExpr::PCRelative;
    } else {
      bool IsFAU = isFAUName(Base);
      // An explicit Kind is kept for any symbol; with Kind 0, an FAU name stays 0 and any other
      // name becomes PCRelative.
      ResultKind = IsFAU || Kind != 0 ? Kind : uint32_t(SarvothMCExpr::PCRelative);
      IsPCRelative = Kind == SarvothMCExpr::PCRelative || (Kind == 0 && !IsFAU);
    }
    // Refers to the symbol without its suffix, since the modifiers now live in the wrapper and
    // getOperandFAUSlot looks up the symbol's name as it stands.
    if (Base.size() < Name.size())
      E = MCSymbolRefExpr::create(Ctx.getOrCreateSymbol(Base), Ref->getKind(), Ctx);
    if (NameVariant != 0)
      Variant = NameVariant;
  } else {
    bool HasNonFAU = exprHasNonFAUSymbol(E);
    // A compound expression defaults to pc-relative as soon as one symbol in it lies outside the
    // FAU; one made of constants and FAU names keeps Kind 0.
    ResultKind = Kind == 0 && HasNonFAU ? uint32_t(SarvothMCExpr::PCRelative) : Kind;
    IsPCRelative = Kind == SarvothMCExpr::PCRelative || (Kind == 0 && HasNonFAU);
  }
  // A pc-relative value carries its word in the kind.
  if (IsPCRelative && Variant != 0)
    return SarvothMCExpr::create(E, 0,
                                 Variant == SarvothMCExpr::LowWord ? SarvothMCExpr::PCRelative
                                                                   : SarvothMCExpr::PCRelativeHigh,
                                 Ctx);
  // Variant survives here for values that are not pc-relative and for those whose kind is already
  // PCRelativeHigh.
  return SarvothMCExpr::create(E, Variant, ResultKind, Ctx);
}

// Matches a bare symbol reference, not a compound expression. HighWord is written on success
// alone, and is false for the low word and for the whole value alike.
bool Sarvoth::getOperandFAUSlot(const SarvothMCExpr *E, bool &HighWord, uint32_t &Selector) {
  const auto *Ref = dyn_cast<MCSymbolRefExpr>(E->getInner());
  if (!Ref || !lookupFAUName(Ref->getSymbol().getName(), Selector))
    return false;
  HighWord = E->getVariant() == SarvothMCExpr::HighWord;
  return true;
}

// Compares structure, not value: operand order counts, so a+b differs from b+a, and 1+2 differs
// from 3. Symbols match by name, so references from different contexts can be equal.
bool Sarvoth::equalExprTrees(const MCExpr *A, const MCExpr *B) {
  if (A == B)
    return true;
  if (A->getKind() != B->getKind())
    return false;
  switch (A->getKind()) {
  case MCExpr::Constant:
    return cast<MCConstantExpr>(A)->getValue() == cast<MCConstantExpr>(B)->getValue();
  case MCExpr::SymbolRef: {
    const MCSymbol &SA = cast<MCSymbolRefExpr>(A)->getSymbol();
    const MCSymbol &SB = cast<MCSymbolRefExpr>(B)->getSymbol();
    // An unnamed symbol reads as the empty name.
    return SA.getName() == SB.getName();
  }
  case MCExpr::Unary: {
    const auto *UA = cast<MCUnaryExpr>(A), *UB = cast<MCUnaryExpr>(B);
    return UA->getOpcode() == UB->getOpcode() && equalExprTrees(UA->getSubExpr(), UB->getSubExpr());
  }
  case MCExpr::Binary: {
    const auto *BA = cast<MCBinaryExpr>(A), *BB = cast<MCBinaryExpr>(B);
    return BA->getOpcode() == BB->getOpcode() && equalExprTrees(BA->getLHS(), BB->getLHS()) &&
           equalExprTrees(BA->getRHS(), BB->getRHS());
  }
  case MCExpr::Target: {
    // Target expressions of another class fail the cast and compare unequal, unless both pointers
    // are the same node.
    const auto *TA = dyn_cast<SarvothMCExpr>(A), *TB = dyn_cast<SarvothMCExpr>(B);
    return TA && TB && SarvothMCExpr::equals(*TA, *TB);
  }
  }
  return false;
}
