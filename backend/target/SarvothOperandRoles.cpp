//===- SarvothOperandRoles.cpp - Operands addressed by role ---------------===//

#include "SarvothOperandRoles.h"

#include "SarvothISAInfo.h"

#include "llvm/MC/MCInstrDesc.h"

#include <algorithm>

using namespace llvm;

namespace {

// A role one past Last: where the generic walk's double step from dst_mod
// lands; no kind accepts it.
constexpr unsigned PastLast = 17;

unsigned raw(OperandRole R) { return unsigned(R); }
bool isDestination(unsigned R) { return R == 1 || R == 2; }
bool isSource(unsigned R) { return R >= 3 && R <= 8; }
bool isSourceModifier(unsigned R) { return R >= 9 && R <= 14; }

// The end role of each kind below All: iteration stops on reaching it.
constexpr unsigned KindEnd[] = {3, 9, 9, 16, 15, 16};

// Kind is the number of an OperandRoleIterator::Kind. next() uses this to pass over unwanted roles
// as it walks: under Sources, 1, it skips role 9, src0_mod, and stops on role 4, src1. Ended, Last
// and PastLast fall through to false.
bool kindAccepts(unsigned Kind, unsigned R) {
  if (isDestination(R))
    return Kind == 0 || Kind == 2 || Kind == 6;
  if (isSource(R))
    return Kind == 1 || Kind == 2 || Kind == 6;
  if (isSourceModifier(R))
    return Kind == 4 || Kind == 5 || Kind == 6;
  if (R == raw(OperandRole::DstMod))
    return Kind == 3 || Kind == 5 || Kind == 6;
  return false;
}

// One step of the interleaved order: dst0, dst1, src0, src0_mod, src1 ...
// src5_mod, dst_mod, Last.
unsigned stepAll(unsigned R) {
  if (R == 1)
    return 2;
  if (R == 2)
    return 3;
  // A source and its modifier role lie 6 apart: src2 is 5 and src2_mod is 11.
  if (isSource(R))
    return R + 6;
  // Tested ahead of the general modifier case, where 14 - 5 = 9 would send the walk back to
  // src0_mod.
  if (R == 14)
    return 15;
  if (isSourceModifier(R))
    return R - 5;
  if (R == 15)
    return 16;
  return PastLast;
}

} // namespace

StringRef llvm::getOperandRoleName(OperandRole Role) {
  // Indexed by the raw role, so the 17 entries must keep the order of the enum, from None at 0 to
  // Last at 16.
  static const char *const Names[] = {"None",     "dst0",     "dst1",     "src0",     "src1",    "src2",
                                      "src3",     "src4",     "src5",     "src0_mod", "src1_mod", "src2_mod",
                                      "src3_mod", "src4_mod", "src5_mod", "dst_mod",  "Last"};
  return raw(Role) < array_lengthof(Names) ? Names[raw(Role)] : "?";
}

raw_ostream &llvm::operator<<(raw_ostream &OS, OperandRole Role) { return OS << getOperandRoleName(Role); }

OperandRoleIterator::OperandRoleIterator(const MCInstrDesc *Desc, Kind K)
    : OperandRoleIterator(Desc, K,
                          K == Destinations || K == DestinationsSources || K == All ? OperandRole::Dst0
                          : K == Sources                                           ? OperandRole::Src0
                          : K == DestinationModifier                               ? OperandRole::DstMod
                          : K == Ended                                             ? OperandRole::Last
                                                                                   : OperandRole::Src0Mod) {}

OperandRoleIterator::OperandRoleIterator(const MCInstrDesc *Desc, Kind K, OperandRole Start)
    : Desc(Desc), CurrentKind(K), Role(Start) {
  // A null descriptor ends the iterator here. seek() and advance() test for Ended before they read
  // Desc, so later calls on such an iterator do nothing.
  if (!Desc || K >= Ended)
    end();
  else
    seek(Start);
}

void OperandRoleIterator::end() {
  CurrentKind = Ended;
  Role = OperandRole::Last;
}

bool OperandRoleIterator::isTargetLayout() const { return Sarvoth::hasOpcodeRow(Desc->getOpcode()); }

// Groups run from destinations to sources to dst_mod, so R only moves forward and the retry loop
// in advanceKind() terminates. When the answer is false, R is left as it was.
bool OperandRoleIterator::nextGroup(OperandRole &R) const {
  unsigned K = CurrentKind;
  if (K == Destinations || K == Sources || K == DestinationModifier || K == SourceModifiers)
    return false;
  if (isDestination(raw(R))) {
    R = OperandRole::Src0;
    return true;
  }
  if (isSource(raw(R)) || isSourceModifier(raw(R))) {
    if (K == DestinationsSources)
      return false;
    R = OperandRole::DstMod;
    return true;
  }
  return false;
}

void OperandRoleIterator::seek(OperandRole R) {
  if (CurrentKind == Ended)
    return;
  if (isTargetLayout())
    seekTarget(R);
  else
    advanceKind(R);
}

void OperandRoleIterator::advance() {
  if (CurrentKind == Ended)
    return;
  if (isTargetLayout())
    advanceTarget();
  else
    next();
}

void OperandRoleIterator::seekTarget(OperandRole R) {
  unsigned D = Desc->getNumDefs(), N = Desc->getNumOperands();
  // Leaving on zero operands also keeps the unsigned N - 1 below from wrapping around.
  if (R == OperandRole::Last || N == 0)
    return end();
  if (isDestination(raw(R))) {
    Index = std::min(raw(R) - 1, D);
    if (Index < D) {
      Role = R;
      return;
    }
    if (!nextGroup(R))
      return end();
  }
  if (isSource(raw(R)) || isSourceModifier(raw(R))) {
    if (D == N)
      return end();
    // Each source takes two operands after the definitions, and operand N - 1 is reserved for
    // dst_mod. With D = 1 and N = 6, src1_mod (10) gives 1 + 2 * 1 + 1 = 4, which is below 5 and
    // exists; src2 (5) gives 5, which is the dst_mod operand, so the instruction has no src2.
    unsigned At = isSource(raw(R)) ? D + 2 * (raw(R) - 3) : D + 2 * (raw(R) - 9) + 1;
    if (At < N - 1) {
      Index = At;
      Role = R;
      return;
    }
    if (CurrentKind != Modifiers && CurrentKind != All)
      return end();
    R = OperandRole::DstMod;
  }
  // Without N > D, an instruction made only of definitions would have its last definition taken
  // for the modifier word.
  if (R == OperandRole::DstMod && N > D) {
    Index = N - 1;
    Role = R;
    return;
  }
  end();
}

void OperandRoleIterator::advanceTarget() {
  unsigned D = Desc->getNumDefs(), N = Desc->getNumOperands();
  unsigned R = raw(Role);
  if (isDestination(R)) {
    if (Index + 1u < D) {
      ++Index;
      Role = OperandRole(R + 1);
      // KindEnd has no entry for All, so that kind must be ruled out before the table is indexed.
      if (CurrentKind != All && R + 1 >= KindEnd[CurrentKind])
        end();
      return;
    }
    OperandRole Next = Role;
    if (!nextGroup(Next))
      return end();
    return seekTarget(Next);
  }
  if (isSource(R) || isSourceModifier(R)) {
    if (CurrentKind == All) {
      // All visits operand by operand, so the index moves by 1 while stepAll alternates between
      // value and modifier roles.
      if (Index + 1u < N - 1) {
        ++Index;
        Role = OperandRole(stepAll(R));
      } else {
        Index = N - 1;
        Role = OperandRole::DstMod;
      }
      return;
    }
    // The other kinds stay on values or on modifier words, so they skip one operand and the role
    // number rises by 1. With D = 1 and N = 6, src0 at 1 moves to src1 at 3; from there 5 < 5
    // fails and Sources ends, while Modifiers goes from src1_mod at 4 to dst_mod at 5.
    if (Index + 2u < N - 1) {
      Index += 2;
      Role = OperandRole(R + 1);
      if (R + 1 >= KindEnd[CurrentKind])
        end();
      return;
    }
    if (CurrentKind != Modifiers)
      return end();
    Index = N - 1;
    Role = OperandRole::DstMod;
    return;
  }
  end();
}

// Generic and pseudo opcodes: definitions come first, as on target
// opcodes; past them a walker reads the operand types. Types 100 and 101
// mark the two operands of a source and take one step of the interleaved
// order; any other operand takes two; type 102, or the end of the operands,
// is the destination modifier word.

void OperandRoleIterator::enterModifiers(unsigned At) {
  // The walk may have run off the operands, so At is checked against the count before OpInfo is
  // read.
  if (At < Desc->getNumOperands() && Desc->OpInfo[At].OperandType == Sarvoth::OPERAND_DST_MOD) {
    Index = At;
    Role = OperandRole::DstMod;
    return;
  }
  end();
}

namespace {
// Pairs an operand index with the role it stands for. The role is right only if the starting pair
// is: either the first operand past the definitions with src0, or the iterator's own current
// position.
struct Walker {
  const MCInstrDesc &Desc;
  unsigned Index;
  unsigned Role;

  bool stopped() const {
    return Index >= Desc.getNumOperands() || Desc.OpInfo[Index].OperandType == Sarvoth::OPERAND_DST_MOD;
  }
  void step() {
    // The type is read before the index moves on. From src0, a typed operand leads to src0_mod,
    // while an operand of another type has no modifier word and leads straight to src1.
    uint8_t Type = Desc.OpInfo[Index].OperandType;
    ++Index;
    Role = Type == Sarvoth::OPERAND_SRC_REG || Type == Sarvoth::OPERAND_SRC_IMM ? stepAll(Role)
                                                                                 : stepAll(stepAll(Role));
  }
};
} // namespace

void OperandRoleIterator::advanceKind(OperandRole R) {
  unsigned D = Desc->getNumDefs();
  while (true) {
    if (isDestination(raw(R))) {
      if (raw(R) - 1 < D) {
        Index = raw(R) - 1;
        Role = R;
        return;
      }
      if (!nextGroup(R))
        return end();
      continue;
    }
    if (R == OperandRole::DstMod) {
      // Only the index where this walk stops matters, so the starting role is arbitrary. Starting
      // at D or later keeps definitions out of the walk.
      Walker W{*Desc, std::max<unsigned>(Index, D), raw(OperandRole::Src0)};
      while (!W.stopped())
        W.step();
      return enterModifiers(W.Index);
    }
    if (!isSource(raw(R)) && !isSourceModifier(raw(R)))
      return end();
    Walker W{*Desc, D, raw(OperandRole::Src0)};
    for (; !W.stopped(); W.step())
      if (W.Role == raw(R)) {
        Index = W.Index;
        Role = R;
        return;
      }
    // Keeps the place where the search stopped, so that a following pass for dst_mod resumes there
    // instead of walking the sources again.
    Index = W.Index;
    if (!nextGroup(R))
      return end();
  }
}

void OperandRoleIterator::next() {
  unsigned D = Desc->getNumDefs();
  unsigned R = raw(Role);
  if (isDestination(R)) {
    // The next destination, or the sources.
    if (R == 1 && D > 1 && kindAccepts(CurrentKind, 2)) {
      Index = 1;
      Role = OperandRole::Dst1;
      return;
    }
    OperandRole Group = Role;
    if (!nextGroup(Group))
      return end();
    Index = D;
    return advanceKind(Group);
  }
  if (!isSource(R) && !isSourceModifier(R))
    return end();
  // The walk resumes from the current operand and role and steps off it first; otherwise the loop
  // would accept the same role again.
  Walker W{*Desc, Index, R};
  W.step();
  for (; !W.stopped(); W.step())
    if (kindAccepts(CurrentKind, W.Role)) {
      Index = W.Index;
      Role = OperandRole(W.Role);
      return;
    }
  // At the modifier word: sources go on to dst_mod under the kinds that
  // visit it.
  if (CurrentKind != Modifiers && CurrentKind != All)
    return end();
  enterModifiers(W.Index);
}

int OperandRoleIterator::indexOfRole(const MCInstrDesc &Desc, OperandRole R) {
  if (R == OperandRole::None || raw(R) >= raw(OperandRole::Last))
    return -1;
  OperandRoleIterator It(&Desc, All, OperandRole::Dst0);
  It.seek(R);
  // seek() may settle on a later role, so the role reached must be compared. Asking for dst1 with
  // a single definition can land on src0, which has to give -1.
  if (It.atEnd() || It.getRole() != R)
    return -1;
  return It.getIndex();
}
