//===- SarvothEmbeddedConstant.h - A clause's embedded constants -*- C++ -*-===//
//
// The clause encoder's model of the 64-bit constants a clause embeds: each
// constant with its value (or its two 32-bit halves) and the instruction
// operands that read it.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHEMBEDDEDCONSTANT_H
#define SARVOTH_MCTARGETDESC_SARVOTHEMBEDDEDCONSTANT_H

#include "llvm/ADT/SmallVector.h"

#include <cstdint>
#include <utility>

namespace llvm {
class MCContext;
class SarvothMCExpr;
class raw_ostream;

/// The value of one constant half: an immediate, or an operand expression.
/// For an immediate the low four bits are the selector that the instruction
/// supplies itself: values differing only there share a half.
struct ClauseConstantValue {
  enum Kind : uint32_t { Immediate = 0, Expression = 1 };

  static ClauseConstantValue immediate(uint64_t Bits) { return {Immediate, Bits}; }
  static ClauseConstantValue expression(const SarvothMCExpr *E);

  bool isImmediate() const { return Kind == Immediate; }
  /// The expression of a value of any other kind; on a 64-bit host the whole
  /// of Bits holds its address.
  const SarvothMCExpr *getExpr() const;

  ClauseConstantValue copyWithoutSelector() const;
  unsigned getSelector() const;
  bool isPCRelative() const;
  /// The expression's relocation kind; ~0u for an immediate.
  uint32_t getExprKind() const;

  bool operator==(const ClauseConstantValue &Other) const;
  bool operator!=(const ClauseConstantValue &Other) const { return !(*this == Other); }

  /// The immediate in signed decimal, "pcrel:" and the text of a
  /// pc-relative expression, or the expression's text.
  void print(raw_ostream &OS) const;

  uint32_t Kind;
  uint64_t Bits;
};

/// One operand that reads an embedded constant.
struct EmbeddedConstantUse {
  uint8_t Tuple;
  uint8_t Instr;
  uint8_t Operand;
  ClauseConstantValue Value; ///< as the operand sees it, selector included

  bool isAt(uint8_t T, uint8_t I, uint8_t O) const { return Tuple == T && Instr == I && Operand == O; }
  void print(raw_ostream &OS) const;
};

using EmbeddedConstantUses = SmallVector<EmbeddedConstantUse, 2>;

/// One 64-bit embedded constant with a single value.
class EmbeddedConstant {
public:
  explicit EmbeddedConstant(ClauseConstantValue Value, int32_t ECN = -1)
      : Value(Value), ECN(ECN) {}
  virtual ~EmbeddedConstant();

  /// The value that identifies the constant: the high half of a pair.
  virtual const ClauseConstantValue &primaryValue() const { return Value; }
  static const ClauseConstantValue &primaryValue(const EmbeddedConstant &C) { return C.primaryValue(); }

  virtual bool hasUses() const { return !Uses.empty(); }
  /// {ECN, half} of the use at (tuple, instr, operand); {-1, 0} when none.
  virtual std::pair<int32_t, unsigned> findUse(uint8_t Tuple, uint8_t Instr, uint8_t Operand) const;
  /// Takes the other constant's uses.
  virtual void absorb(const EmbeddedConstant &Other);
  virtual bool isPCRelative() const { return Value.isPCRelative(); }
  virtual bool isTargetKind1() const { return Value.getExprKind() == 1; }
  virtual bool bothPCRelativeHighKind3() const { return false; }
  virtual bool bothKind1HighVariant2() const { return false; }
  virtual void makePCRelative(MCContext &Ctx);
  virtual unsigned pcRelativeMode() const { return isPCRelative(); }
  /// The top N bits of the constant's 64-bit word; an expression reads 0.
  virtual uint64_t getTopBits(unsigned N) const;
  /// Replaces the top N bits of the word by X and returns the new word.
  virtual uint64_t setTopBits(uint64_t X, unsigned N);
  /// Puts a pc-relative low half above a plain high half; 1 when it swapped.
  virtual unsigned orderHalves() { return 0; }
  /// Whether a use reads another value than the constant holds.
  virtual unsigned hasForeignUse() const;
  virtual void print(raw_ostream &OS) const;

  bool isPair() const { return IsPair; }

  uint32_t IsPair = 0;
  ClauseConstantValue Value; ///< the low half of a pair
  int32_t ECN;
  EmbeddedConstantUses Uses;

protected:
  void printUses(raw_ostream &OS, const EmbeddedConstantUses &List) const;
};

/// One 64-bit embedded constant made of two 32-bit halves: the base holds
/// the low half.
class EmbeddedConstantPair : public EmbeddedConstant {
public:
  EmbeddedConstantPair(ClauseConstantValue Low, ClauseConstantValue High, int32_t ECN = -1)
      : EmbeddedConstant(Low, ECN), HighValue(High) {
    IsPair = 1;
  }

  const ClauseConstantValue &primaryValue() const override { return HighValue; }
  bool hasUses() const override { return !HighUses.empty() || !Uses.empty(); }
  std::pair<int32_t, unsigned> findUse(uint8_t Tuple, uint8_t Instr, uint8_t Operand) const override;
  void absorb(const EmbeddedConstant &Other) override;
  bool isPCRelative() const override { return Value.isPCRelative() || HighValue.isPCRelative(); }
  bool isTargetKind1() const override { return Value.getExprKind() == 1; }
  bool bothPCRelativeHighKind3() const override;
  bool bothKind1HighVariant2() const override;
  void makePCRelative(MCContext &Ctx) override;
  unsigned pcRelativeMode() const override;
  uint64_t getTopBits(unsigned N) const override;
  uint64_t setTopBits(uint64_t X, unsigned N) override;
  unsigned orderHalves() override;
  unsigned hasForeignUse() const override;
  void print(raw_ostream &OS) const override;

  ClauseConstantValue HighValue;
  EmbeddedConstantUses HighUses;

private:
  uint64_t combinedWord() const;
};

} // namespace llvm

#endif
