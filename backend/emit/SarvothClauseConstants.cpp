//===- SarvothClauseConstants.cpp - Uniforms and constants of a clause ----===//
//
// Phases 7 to 9 of a clause's encoding: every source that is not a register
// and has no inline field reads either a uniform (through the tuple's
// FAU-RAM selector) or a constant the clause carries. The constants are
// merged, paired in 32-bit clauses, laid out, counted against the clause's
// room and put in an order the hardware can read: the embedded slot and
// each constant word hold the combinations it supports.
//
//===----------------------------------------------------------------------===//

#include "SarvothClauseEncoder.h"

#include "SarvothClauseConstantSet.h"
#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMCExpr.h"
#include "SarvothUnitEncoding.h"

#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCInstrDesc.h"

#include <algorithm>

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {
/// The FAU-RAM selector of constant list position P.
constexpr uint8_t ConstantSelectors[6] = {0x40, 0x50, 0x60, 0x70, 0x20, 0x30};

EmbeddedConstantUse useOf(const OperandRef &Ref, const ClauseConstantValue &V) {
  return {Ref.Tuple, Ref.Slot, Ref.Operand, V};
}

uint32_t kindOf(const ClauseConstantValue &V) { return V.getExprKind(); }
uint32_t wordOf(const ClauseConstantValue &V) { return V.isImmediate() ? 0 : V.getExpr()->getVariant(); }

bool sameSymbol(const ClauseConstantValue &A, const ClauseConstantValue &B) {
  return !A.isImmediate() && !B.isImmediate() && equalExprTrees(A.getExpr()->getInner(), B.getExpr()->getInner());
}

/// The same reference with another relocation kind or word.
ClauseConstantValue partnerOf(const ClauseConstantValue &V, uint32_t Variant, uint32_t Kind, MCContext &Ctx) {
  return ClauseConstantValue::expression(SarvothMCExpr::create(V.getExpr()->getInner(), Variant, Kind, Ctx));
}
} // namespace

void Sarvoth::makeTargetExpr(ClauseConstantValue &V, MCContext &Ctx) {
  if (V.isImmediate()) {
    const MCExpr *C = MCConstantExpr::create(int64_t(V.Bits), Ctx);
    V = ClauseConstantValue::expression(buildOperandExpr(C, SarvothMCExpr::WholeValue, SarvothMCExpr::PCRelative, Ctx));
  } else if (!V.isPCRelative()) {
    V = ClauseConstantValue::expression(SarvothMCExpr::makePCRelative(V.getExpr(), Ctx));
  }
}

void ClauseEncoder::makeTargetExpr(EmbeddedConstant &E) {
  Sarvoth::makeTargetExpr(E.Value, Ctx);
  if (E.isPair())
    Sarvoth::makeTargetExpr(static_cast<EmbeddedConstantPair &>(E).HighValue, Ctx);
}

//===----------------------------------------------------------------------===//
// Collection.
//===----------------------------------------------------------------------===//

bool ClauseEncoder::collectConstants() {
  for (unsigned K = 0; K < NumTuples; ++K)
    for (unsigned S = 0; S < 2; ++S) {
      const SarvothMCInstRecord &I = slot(K, S);
      const SlotOperands &Ops = TS[K].Operands[S];
      bool Wide = I.getOpcode() < INSTRUCTION_LIST_END && getSarvothISAInfo().isWideForm(I.getOpcode());
      for (unsigned Src = 0; Src < Ops.NumSources; ++Src) {
        unsigned Index = Ops.Source[Src];
        const SarvothSourceAccess *Access = Ops.Access[Src];
        if (Index == SlotOperands::NoOperand || (Access && Access->InlineWidth))
          continue;
        const MCOperand &MO = I.getOperand(Index);
        OperandRef Ref{uint8_t(K), uint8_t(S), uint8_t(Index)};
        if (MO.isImm() || MO.isSFPImm() || MO.isDFPImm()) {
          uint64_t Bits = getImmediateBits(MO, Wide);
          // The FMA unit reads an integer 0 or +0.0 as its null source,
          // without a constant, where the source takes that selector: the
          // scheduler and constant propagation count it as free.
          if (S == 0 && Bits == 0) {
            uint64_t Word = TS[K].SlotWords[S];
            if (writeSourceSelector(Word, Access, Src, 3)) {
              TS[K].SlotWords[S] = Word | uint64_t(1) << getNullFlagBit(unsigned(sourceRole(Src)));
              TS[K].ZeroSources |= uint8_t(1u << Src);
              continue;
            }
          }
          if (!Clause64)
            Bits &= 0xFFFFFFFFu;
          CollectedConstants.push_back({ClauseConstantValue::immediate(Bits), Ref});
          continue;
        }
        if (!MO.isExpr())
          continue;
        const auto *E = dyn_cast<SarvothMCExpr>(MO.getExpr());
        if (!E)
          E = buildOperandExpr(MO.getExpr(), SarvothMCExpr::WholeValue, SarvothMCExpr::Absolute, Ctx);
        bool High = false;
        uint32_t Selector = 0;
        if (!getOperandFAUSlot(E, High, Selector)) {
          CollectedConstants.push_back({ClauseConstantValue::expression(E), Ref});
          continue;
        }
        if (Clause64 && !isUniformSelector(Selector) && E->getVariant() != SarvothMCExpr::WholeValue)
          return fail(I.getLoc(), "Cannot use .w0/.w1 modifiers on special symbols in clause 64");
        if (!setFAUSelector(K, Selector, I.getLoc()))
          return false;
        if (!setSelector(K, S, Src, High ? 5 : 4))
          return fail(I.getLoc(), "Invalid oeprand type");
      }
    }
  return true;
}

//===----------------------------------------------------------------------===//
// The constant list.
//===----------------------------------------------------------------------===//

bool ClauseEncoder::pairTupleConstants32() {
  // The constants of each tuple, with that tuple's uses, become one pair or
  // one single; the layout then shares halves between tuples.
  SmallVector<EmbeddedConstant, 8> TupleSingles;
  SmallVector<EmbeddedConstantPair, 8> TuplePairs;
  TupleSingles.reserve(NumTuples);
  TuplePairs.reserve(NumTuples);
  SmallVector<const EmbeddedConstant *, 8> InOrder;
  for (unsigned K = 0; K < NumTuples; ++K) {
    // The tuple's distinct values in reference order, with their uses.
    struct TupleValue {
      ClauseConstantValue Value;
      EmbeddedConstantUses Uses;
    };
    SmallVector<TupleValue, 2> Values;
    SMLoc Loc;
    for (const Collected &C : CollectedConstants) {
      if (C.Ref.Tuple != K)
        continue;
      auto Same = llvm::find_if(Values, [&](const TupleValue &V) { return V.Value == C.Value; });
      if (Same == Values.end()) {
        if (Values.size() == 2)
          return fail(slot(K, C.Ref.Slot).getLoc(), "Too many constants in Tuple: max 2 in 32-bit Clause");
        Values.push_back({C.Value, {}});
        Same = Values.end() - 1;
        Loc = slot(K, C.Ref.Slot).getLoc();
      }
      Same->Uses.push_back(useOf(C.Ref, C.Value));
    }
    if (Values.empty())
      continue;

    auto addPair = [&](const TupleValue &Low, const TupleValue &High) {
      EmbeddedConstantPair &P = TuplePairs.emplace_back(Low.Value, High.Value);
      P.Uses = Low.Uses;
      P.HighUses = High.Uses;
      InOrder.push_back(&P);
    };
    TupleValue A = Values[0];
    if (Values.size() == 1) {
      uint32_t Kind = kindOf(A.Value), Word = wordOf(A.Value);
      if (Kind == SarvothMCExpr::PCRelativeHigh) {
        // A ".ch" reference reads its partner's value too.
        addPair({partnerOf(A.Value, Word, SarvothMCExpr::PCRelative, Ctx), {}}, A);
      } else if (Kind == SarvothMCExpr::AbsoluteAlt &&
                 (Word == SarvothMCExpr::LowWord || Word == SarvothMCExpr::HighWord)) {
        bool LowPart = Word == SarvothMCExpr::LowWord;
        TupleValue Partner{partnerOf(A.Value, LowPart ? SarvothMCExpr::HighWord : SarvothMCExpr::LowWord,
                                     SarvothMCExpr::AbsoluteAlt, Ctx),
                           {}};
        LowPart ? addPair(A, Partner) : addPair(Partner, A);
      } else {
        EmbeddedConstant &S = TupleSingles.emplace_back(A.Value);
        S.Uses = A.Uses;
        InOrder.push_back(&S);
      }
      continue;
    }
    TupleValue B = Values[1];
    bool ChA = kindOf(A.Value) == SarvothMCExpr::PCRelativeHigh, ChB = kindOf(B.Value) == SarvothMCExpr::PCRelativeHigh;
    if (ChA || ChB) {
      const TupleValue &Ch = ChA ? A : B, &Other = ChA ? B : A;
      if (ChA == ChB || kindOf(Other.Value) != SarvothMCExpr::PCRelative || !sameSymbol(Ch.Value, Other.Value))
        return fail(Loc, "Too many constants in Tuple: use of pc-relative .ch constant takes two 32-bit "
                         "constant slots in 32-bit Clauses");
      addPair(Other, Ch);
      continue;
    }
    bool AltA = kindOf(A.Value) == SarvothMCExpr::AbsoluteAlt, AltB = kindOf(B.Value) == SarvothMCExpr::AbsoluteAlt;
    if (AltA && AltB && sameSymbol(A.Value, B.Value) && wordOf(A.Value) + wordOf(B.Value) == 3) {
      wordOf(A.Value) == SarvothMCExpr::LowWord ? addPair(A, B) : addPair(B, A);
      continue;
    }
    AltB && !AltA ? addPair(B, A) : addPair(A, B);
  }
  ClauseConstantLayout::build(InOrder, Pairs);
  return true;
}

bool ClauseEncoder::buildConstantList() {
  // Constants the tuples read as the same value are one.
  if (Clause64) {
    for (const Collected &C : CollectedConstants) {
      auto Same = llvm::find_if(Singles, [&](const EmbeddedConstant &E) { return E.Value == C.Value; });
      if (Same == Singles.end()) {
        Singles.emplace_back(C.Value);
        Same = Singles.end() - 1;
      }
      Same->Uses.push_back(useOf(C.Ref, C.Value));
    }
    for (unsigned K = 0; K < NumTuples; ++K) {
      unsigned Read = 0;
      for (const EmbeddedConstant &E : Singles)
        Read += llvm::any_of(E.Uses, [&](const EmbeddedConstantUse &U) { return U.Tuple == K; });
      if (Read > 1)
        return fail(tuple(K).ADD.getLoc(), "Too many constants in Tuple: max 1 in 64-bit Clause");
    }
  } else if (!pairTupleConstants32()) {
    return false;
  }

  // Room: the tuple words and two entries per further word, the first in
  // the embedded slot when the clause has one.
  unsigned N = Clause64 ? Singles.size() : Pairs.size();
  unsigned Embedded = hasSpareConstantSlot(NumTuples) ? 1 : 0;
  SMLoc LastLoc = NumTuples ? tuple(NumTuples - 1).ADD.getLoc() : SMLoc();
  if (getEncodedClauseWords(NumTuples, N) > getClauseBudget())
    return fail(LastLoc, "Too many constants in Clause");

  // The storage does not move from here on: the list points into it.
  Singles.reserve(Singles.size() + 4);
  Pairs.reserve(Pairs.size() + 4);
  for (unsigned I = 0; I < N; ++I)
    Entries.push_back(Clause64 ? &Singles[I] : &Pairs[I]);
  if (N % 2 != Embedded)
    Entries.push_back(appendEmptyEntry());

  if (!prepareEmbeddedSlot())
    return false;
  orderConstantWords();

  for (unsigned P = 0; P < Entries.size(); ++P) {
    Entries[P]->ECN = int32_t(P);
    auto note = [&](const EmbeddedConstantUses &Uses) {
      for (const EmbeddedConstantUse &U : Uses)
        TupleConstant[U.Tuple] = int8_t(P);
    };
    note(Entries[P]->Uses);
    if (Entries[P]->isPair())
      note(static_cast<EmbeddedConstantPair *>(Entries[P])->HighUses);
  }
  return true;
}

EmbeddedConstant *ClauseEncoder::appendEmptyEntry() {
  if (Clause64)
    return &Singles.emplace_back(ClauseConstantValue::immediate(0));
  return &Pairs.emplace_back(ClauseConstantValue::immediate(0), ClauseConstantValue::immediate(0));
}

bool ClauseEncoder::prepareEmbeddedSlot() {
  unsigned T = NumTuples;
  if (!hasSpareConstantSlot(T) || Entries.empty())
    return true;
  EmbeddedConstant &First = *Entries[0];
  if (T == 3 || T == 6) {
    // The slot's own fields describe a pc-relative second value only.
    First.orderHalves();
    return true;
  }
  // The slot of five and eight tuples has no room for the pc-relative
  // adjustment: a plain entry takes it.
  if (!First.isPCRelative())
    return true;
  for (unsigned E = 1; E < Entries.size(); ++E)
    if (!Entries[E]->isPCRelative()) {
      std::swap(Entries[0], Entries[E]);
      return true;
    }
  unsigned N = Entries.size() + 2;
  if (N > T || getEncodedClauseWords(T, N) > getClauseBudget())
    return fail(tuple(T - 1).ADD.getLoc(), "Too many constants requiring PC-relative modification in clause");
  EmbeddedConstant *Moved = Entries[0];
  Entries.erase(Entries.begin());
  Entries.push_back(Moved);
  Entries.insert(Entries.begin(), appendEmptyEntry());
  Entries.push_back(appendEmptyEntry());
  return true;
}

void ClauseEncoder::orderConstantWords() {
  unsigned First = hasSpareConstantSlot(NumTuples) ? 1 : 0;
  for (unsigned E = First; E + 1 < Entries.size(); E += 2) {
    EmbeddedConstant *&A = Entries[E], *&B = Entries[E + 1];
    // A pair keeps a pc-relative value second.
    A->orderHalves();
    B->orderHalves();
    unsigned KA = A->pcRelativeMode(), KB = B->pcRelativeMode();
    bool InOrder;
    if (KA || KB) {
      InOrder = (KA == 1 && KB <= 2) || (KA == 2 && (KB == 0 || KB == 2)) || KA == 3;
    } else {
      unsigned Distance = (A->getTopBits(4) - B->getTopBits(4)) & 15;
      InOrder = Distance == 0 || Distance >= 8;
    }
    if (InOrder)
      continue;
    if (B->hasUses())
      std::swap(A, B);
    else if (A->isPCRelative())
      makeTargetExpr(*B);
    else
      B->setTopBits(A->getTopBits(4), 4);
  }
}

//===----------------------------------------------------------------------===//
// Selectors.
//===----------------------------------------------------------------------===//

bool ClauseEncoder::setConstantSelectors() {
  for (unsigned P = 0; P < Entries.size(); ++P) {
    auto select = [&](const EmbeddedConstantUses &Uses, unsigned Selector) {
      for (const EmbeddedConstantUse &U : Uses) {
        SMLoc Loc = slot(U.Tuple, U.Instr).getLoc();
        if (P >= std::size(ConstantSelectors))
          return fail(Loc, "Invalid operand type");
        if (!setFAUSelector(U.Tuple, ConstantSelectors[P], Loc))
          return false;
        if (!setSelector({U.Tuple, U.Instr, U.Operand}, Selector))
          return fail(Loc, "Invalid operand type");
      }
      return true;
    };
    if (!select(Entries[P]->Uses, 4))
      return false;
    if (Entries[P]->isPair() && !select(static_cast<EmbeddedConstantPair *>(Entries[P])->HighUses, 5))
      return false;
  }
  return true;
}
