//===- SarvothMCExpr.h - Operand expressions of GPU instructions -*- C++ -*-===//
//
// Operands that are neither registers nor plain immediates reach the MC layer
// as expressions: symbols (globals, uniform and special values), constants
// and sums of them. SarvothMCExpr wraps such an expression with what the
// encoding needs: which 32-bit word of a 64-bit value the instruction reads
// (".w0", ".w1") and whether the value is pc-relative. Symbol names may carry
// those as suffixes ("g.w1", "g.pcrel"); the wrapper takes them off.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHMCEXPR_H
#define SARVOTH_MCTARGETDESC_SARVOTHMCEXPR_H

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/MC/MCExpr.h"

#include <cstdint>
#include <string>

namespace llvm {
class MCContext;

class SarvothMCExpr : public MCTargetExpr {
public:
  /// Which part of the value the instruction reads.
  enum VariantKind : uint32_t { WholeValue = 0, LowWord = 1, HighWord = 2 };
  /// 0 and 1: not pc-relative; 2: pc-relative; 3: pc-relative, high word.
  enum RelocationKind : uint32_t {
    Absolute = 0,
    AbsoluteAlt = 1,
    PCRelative = 2,
    PCRelativeHigh = 3,
  };

  static const SarvothMCExpr *create(const MCExpr *Inner, uint32_t Variant, uint32_t Kind,
                                     MCContext &Ctx);
  /// The same inner expression and variant, pc-relative.
  static const SarvothMCExpr *makePCRelative(const SarvothMCExpr *E, MCContext &Ctx);

  const MCExpr *getInner() const { return Inner; }
  uint32_t getVariant() const { return Variant; }
  uint32_t getRelocationKind() const { return Kind; }

  /// The operand's assembly text: "#" and a constant, a symbol or a
  /// parenthesised expression, then the word and pc-relative suffixes.
  static void printOperand(raw_ostream &OS, const SarvothMCExpr &E);
  /// Equal kinds, variants and inner expression trees.
  static bool equals(const SarvothMCExpr &A, const SarvothMCExpr &B);

  void printImpl(raw_ostream &OS, const MCAsmInfo *MAI) const override;
  bool evaluateAsRelocatableImpl(MCValue &Res, const MCAsmLayout *Layout,
                                 const MCFixup *Fixup) const override;
  bool isEqualTo(const MCExpr *X) const override;
  void visitUsedExpr(MCStreamer &Streamer) const override;
  MCFragment *findAssociatedFragment() const override;
  void fixELFSymbolsInTLSFixups(MCAssembler &Asm) const override;

  static bool classof(const MCExpr *E) { return E->getKind() == MCExpr::Target; }

private:
  SarvothMCExpr(const MCExpr *Inner, uint32_t Variant, uint32_t Kind)
      : Inner(Inner), Variant(Variant), Kind(Kind) {}

  const MCExpr *Inner;
  uint32_t Variant;
  uint32_t Kind;
};

namespace Sarvoth {

/// Modifier ids of the word and pc-relative suffixes.
constexpr uint16_t ModifierPCRel = 130;
constexpr uint16_t ModifierW0 = 190;
constexpr uint16_t ModifierW1 = 191;

/// Takes the ".pcrel" and (unless KeepWords) the ".w0"/".w1" modifiers out
/// of Modifiers. With ".pcrel" the kind becomes 2, or 3 with ".w1"; else
/// ".w0" gives variant 1 and ".w1" variant 2. Both ".w0" and ".w1" give no
/// word: the outputs stay 0, Message (when given) says why and the result is
/// true.
bool parseWordModifiers(bool KeepWords, SmallVectorImpl<uint16_t> &Modifiers, uint32_t &Variant,
                        uint32_t &Kind, std::string *Message);

/// Wraps an operand expression. A symbol's suffixes set the word and the
/// pc-relative kind and are taken off its name; a plain reference to a
/// global becomes pc-relative, one to a uniform or special value does not.
const SarvothMCExpr *buildOperandExpr(const MCExpr *E, uint32_t Variant, uint32_t Kind,
                                      MCContext &Ctx);

/// A name whose base (without suffixes) names a uniform slot or a special
/// value.
bool isFAUName(StringRef Name);
/// Whether the expression references a symbol that is not a FAU value.
bool exprHasNonFAUSymbol(const MCExpr *E);
/// For a wrapped reference to a FAU value: its selector, and whether the
/// high word is read. False for any other wrapped expression.
bool getOperandFAUSlot(const SarvothMCExpr *E, bool &HighWord, uint32_t &Selector);
/// Structural equality of two expressions.
bool equalExprTrees(const MCExpr *A, const MCExpr *B);

} // namespace Sarvoth
} // namespace llvm

#endif
