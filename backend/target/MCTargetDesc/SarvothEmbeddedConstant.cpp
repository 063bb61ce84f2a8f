//===- SarvothEmbeddedConstant.cpp - A clause's embedded constants --------===//

#include "SarvothEmbeddedConstant.h"

#include "SarvothMCExpr.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/Casting.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

// Keeps embedded constants together with the operands that read them, so that constants can be
// compared, merged, patched and printed. A value stores either immediate bits or the address of an
// expression in the same 64-bit field, and Kind says which reading is valid. A single constant has
// one value and one use list; a pair adds a high half with a list of its own. A use list has to
// stay with its half, which is why merging and swapping work on values and lists together. The
// expressions are only pointed to, not owned.
ClauseConstantValue ClauseConstantValue::expression(const SarvothMCExpr *E) {
  return {Expression, uint64_t(reinterpret_cast<uintptr_t>(E))};
}

const SarvothMCExpr *ClauseConstantValue::getExpr() const {
  return Kind == Immediate ? nullptr : reinterpret_cast<const SarvothMCExpr *>(uintptr_t(Bits));
}

ClauseConstantValue ClauseConstantValue::copyWithoutSelector() const {
  ClauseConstantValue Copy = *this;
  // Only an immediate is masked, 0x1237 becoming 0x1230; for an expression Bits is an address,
  // which masking would corrupt.
  if (Kind == Immediate)
    Copy.Bits &= ~uint64_t(15);
  return Copy;
}

unsigned ClauseConstantValue::getSelector() const {
  if (Kind == Immediate)
    return unsigned(Bits & 15);
  // An expression has a selector only when it wraps a plain constant, whose low four bits are then
  // used.
  if (const auto *C = dyn_cast<MCConstantExpr>(getExpr()->getInner()))
    return unsigned(C->getValue() & 15);
  return 0;
}

uint32_t ClauseConstantValue::getExprKind() const {
  return Kind == Immediate ? ~0u : getExpr()->getRelocationKind();
}

bool ClauseConstantValue::isPCRelative() const {
  uint32_t K = getExprKind();
  return K == SarvothMCExpr::PCRelative || K == SarvothMCExpr::PCRelativeHigh;
}

bool ClauseConstantValue::operator==(const ClauseConstantValue &Other) const {
  if (this == &Other)
    return true;
  // Without this test an immediate could equal an expression whose address happens to have the
  // same bits.
  if (Kind != Other.Kind)
    return false;
  if (Kind == Immediate)
    return Bits == Other.Bits;
  // Expressions compare by structure, so two separate but equal trees count as one value.
  return Sarvoth::equalExprTrees(getExpr(), Other.getExpr());
}

void ClauseConstantValue::print(raw_ostream &OS) const {
  if (Kind == Immediate) {
    OS << int64_t(Bits);
    return;
  }
  if (isPCRelative())
    OS << "pcrel:";
  SarvothMCExpr::printOperand(OS, *getExpr());
}

void EmbeddedConstantUse::print(raw_ostream &OS) const {
  OS << "(T:" << unsigned(Tuple) << " I:" << unsigned(Instr) << " O:" << unsigned(Operand) << " V: ";
  Value.print(OS);
  OS << ")";
}

//===----------------------------------------------------------------------===//

EmbeddedConstant::~EmbeddedConstant() = default;

static const EmbeddedConstantUse *findIn(const EmbeddedConstantUses &Uses, uint8_t Tuple,
                                         uint8_t Instr, uint8_t Operand) {
  auto It = find_if(Uses, [&](const EmbeddedConstantUse &U) { return U.isAt(Tuple, Instr, Operand); });
  return It == Uses.end() ? nullptr : &*It;
}

std::pair<int32_t, unsigned> EmbeddedConstant::findUse(uint8_t Tuple, uint8_t Instr,
                                                       uint8_t Operand) const {
  // ECN is -1 until a number is assigned, and a hit then looks the same as a miss; look uses up
  // only after numbering.
  if (findIn(Uses, Tuple, Instr, Operand))
    return {ECN, 0};
  return {-1, 0};
}

void EmbeddedConstant::absorb(const EmbeddedConstant &Other) {
  // Neither values nor duplicates are checked here; the caller decides that the two constants may
  // merge.
  Uses.append(Other.Uses.begin(), Other.Uses.end());
  if (Other.isPair()) {
    const auto &Pair = static_cast<const EmbeddedConstantPair &>(Other);
    Uses.append(Pair.HighUses.begin(), Pair.HighUses.end());
  }
}

static void makeValuePCRelative(ClauseConstantValue &V, MCContext &Ctx) {
  if (!V.isImmediate())
    V = ClauseConstantValue::expression(SarvothMCExpr::makePCRelative(V.getExpr(), Ctx));
}

void EmbeddedConstant::makePCRelative(MCContext &Ctx) { makeValuePCRelative(Value, Ctx); }

static uint64_t topBits(uint64_t Word, unsigned N) {
  // N of 0 or 64 is handled apart because shifting a 64-bit word by 64 is undefined. With N = 8,
  // 0xABCD000000000000 gives 0xAB.
  if (N == 0)
    return 0;
  return N >= 64 ? Word : Word >> (64 - N);
}

static uint64_t withTopBits(uint64_t Word, uint64_t X, unsigned N) {
  if (N == 0)
    return Word;
  if (N >= 64)
    return X;
  // With N = 8 and X = 0x12, 0xABCD000000000000 becomes 0x12CD000000000000; bits of X above the
  // low N are shifted out.
  uint64_t Low = Word & ((uint64_t(1) << (64 - N)) - 1);
  return (X << (64 - N)) | Low;
}

uint64_t EmbeddedConstant::getTopBits(unsigned N) const {
  return Value.isImmediate() ? topBits(Value.Bits, N) : 0;
}

uint64_t EmbeddedConstant::setTopBits(uint64_t X, unsigned N) {
  // The Bits of an expression are a pointer and must not be patched.
  if (!Value.isImmediate())
    return 0;
  Value.Bits = withTopBits(Value.Bits, X, N);
  return Value.Bits;
}

unsigned EmbeddedConstant::hasForeignUse() const {
  // Selectors are dropped on both sides: a use of 0x1237 is not foreign to a constant holding
  // 0x1230.
  ClauseConstantValue Own = Value.copyWithoutSelector();
  return any_of(Uses, [&](const EmbeddedConstantUse &U) { return U.Value.copyWithoutSelector() != Own; });
}

void EmbeddedConstant::printUses(raw_ostream &OS, const EmbeddedConstantUses &List) const {
  OS << " [";
  ListSeparator Comma(", ");
  for (const EmbeddedConstantUse &U : List) {
    OS << Comma;
    U.print(OS);
  }
  OS << "]";
}

void EmbeddedConstant::print(raw_ostream &OS) const {
  Value.print(OS);
  printUses(OS, Uses);
  OS << " ECN:" << ECN;
}

//===----------------------------------------------------------------------===//

std::pair<int32_t, unsigned> EmbeddedConstantPair::findUse(uint8_t Tuple, uint8_t Instr,
                                                           uint8_t Operand) const {
  // The high list is searched first, so an operand listed in both halves reports half 1.
  if (findIn(HighUses, Tuple, Instr, Operand))
    return {ECN, 1};
  return EmbeddedConstant::findUse(Tuple, Instr, Operand);
}

void EmbeddedConstantPair::absorb(const EmbeddedConstant &Other) {
  // Selector bits are ignored for the low half only; the high half has to match in full.
  auto LowMatches = [&](const ClauseConstantValue &V) {
    return V.copyWithoutSelector() == Value.copyWithoutSelector();
  };
  if (!Other.isPair()) {
    // A single value joins the high half when it is the high value.
    (Other.Value == HighValue ? HighUses : Uses).append(Other.Uses.begin(), Other.Uses.end());
    return;
  }
  const auto &Pair = static_cast<const EmbeddedConstantPair &>(Other);
  // The straight match wins. With low 0x20 and high 5 here, a pair with low 5 and high 0x20
  // matches only crosswise, so its low uses join HighUses and its high uses join Uses. If neither
  // way matches, the halves are taken straight.
  bool Swapped = !(Pair.HighValue == HighValue && LowMatches(Pair.Value)) &&
                 Pair.Value == HighValue && LowMatches(Pair.HighValue);
  HighUses.append(Swapped ? Pair.Uses.begin() : Pair.HighUses.begin(),
                  Swapped ? Pair.Uses.end() : Pair.HighUses.end());
  Uses.append(Swapped ? Pair.HighUses.begin() : Pair.Uses.begin(),
              Swapped ? Pair.HighUses.end() : Pair.Uses.end());
}

bool EmbeddedConstantPair::bothPCRelativeHighKind3() const {
  return Value.isPCRelative() && HighValue.isPCRelative() &&
         HighValue.getExprKind() == SarvothMCExpr::PCRelativeHigh;
}

bool EmbeddedConstantPair::bothKind1HighVariant2() const {
  // The kind test on the high half comes before getExpr, which is null for an immediate.
  return Value.getExprKind() == 1 && HighValue.getExprKind() == 1 &&
         HighValue.getExpr()->getVariant() == SarvothMCExpr::HighWord;
}

void EmbeddedConstantPair::makePCRelative(MCContext &Ctx) {
  makeValuePCRelative(Value, Ctx);
  makeValuePCRelative(HighValue, Ctx);
}

unsigned EmbeddedConstantPair::pcRelativeMode() const {
  // A pc-relative low half under a plain high half also yields 0; once orderHalves has swapped
  // such a pair, the result is 2.
  if (!HighValue.isPCRelative())
    return 0;
  if (!Value.isPCRelative())
    return 2;
  return HighValue.getExprKind() == SarvothMCExpr::PCRelativeHigh ? 1 : 3;
}

uint64_t EmbeddedConstantPair::combinedWord() const {
  // Each half is cut to 32 bits and an expression counts as 0: high 1 and low 2 give
  // 0x0000000100000002.
  uint64_t High = HighValue.isImmediate() ? HighValue.Bits & 0xFFFFFFFFu : 0;
  uint64_t Low = Value.isImmediate() ? Value.Bits & 0xFFFFFFFFu : 0;
  return High << 32 | Low;
}

uint64_t EmbeddedConstantPair::getTopBits(unsigned N) const { return topBits(combinedWord(), N); }

uint64_t EmbeddedConstantPair::setTopBits(uint64_t X, unsigned N) {
  uint64_t Word = withTopBits(combinedWord(), X, N);
  // Only immediate halves are written back, now cut to 32 bits even when N is 0, so a
  // sign-extended -1 becomes 0xFFFFFFFF. The returned word still shows bits that fell on an
  // expression half.
  if (HighValue.isImmediate())
    HighValue.Bits = Word >> 32;
  if (Value.isImmediate())
    Value.Bits = Word & 0xFFFFFFFFu;
  return Word;
}

unsigned EmbeddedConstantPair::orderHalves() {
  if (!Value.isPCRelative() || HighValue.isPCRelative())
    return 0;
  // Values and use lists swap together; otherwise findUse would report the wrong half.
  std::swap(Value, HighValue);
  std::swap(Uses, HighUses);
  return 1;
}

unsigned EmbeddedConstantPair::hasForeignUse() const {
  if (EmbeddedConstant::hasForeignUse())
    return 1;
  // Unlike the low half, the high half is compared with its low four bits included.
  return any_of(HighUses, [&](const EmbeddedConstantUse &U) { return U.Value != HighValue; });
}

void EmbeddedConstantPair::print(raw_ostream &OS) const {
  HighValue.print(OS);
  printUses(OS, HighUses);
  OS << " : ";
  EmbeddedConstant::print(OS);
}
