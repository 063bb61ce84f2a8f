//===- SarvothOperandRoles.h - Operands addressed by role --------*- C++ -*-===//
//
// Passes address a GPU instruction's operands by role (the second source, the
// modifiers of source 0, the destination modifiers) rather than by index.
// A target instruction lays its operands out as: definitions (0 to 2), then
// per source its value and its modifier word, then the destination modifier
// word. OperandRoleIterator visits the roles of a descriptor under a filter.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHOPERANDROLES_H
#define SARVOTH_SARVOTHOPERANDROLES_H

#include "llvm/Support/raw_ostream.h"

#include <cstdint>

namespace llvm {
class MCInstrDesc;

enum class OperandRole : uint8_t {
  None = 0,
  Dst0 = 1,
  Dst1 = 2,
  Src0 = 3,
  Src5 = 8,
  Src0Mod = 9,
  Src5Mod = 14,
  DstMod = 15,
  Last = 16,
};

inline OperandRole sourceRole(unsigned K) { return OperandRole(unsigned(OperandRole::Src0) + K); }
inline OperandRole sourceModifierRole(unsigned K) { return OperandRole(unsigned(OperandRole::Src0Mod) + K); }

/// "None", "dst0", "src3_mod", "dst_mod", "Last"; "?" outside the roles.
StringRef getOperandRoleName(OperandRole Role);
raw_ostream &operator<<(raw_ostream &OS, OperandRole Role);

class OperandRoleIterator {
public:
  /// What an iterator visits; each kind visits a range of roles.
  enum Kind : uint32_t {
    Destinations = 0,        ///< dst0, dst1
    Sources = 1,             ///< src0 .. src5
    DestinationsSources = 2, ///< destinations, then sources
    DestinationModifier = 3, ///< dst_mod
    SourceModifiers = 4,     ///< src0_mod .. src5_mod
    Modifiers = 5,           ///< source modifiers, then dst_mod
    All = 6,                 ///< dst0, dst1, src0, src0_mod, ... src5_mod, dst_mod
    Ended = 7,
  };

  /// An iterator on the first role of the kind that the descriptor has.
  OperandRoleIterator(const MCInstrDesc *Desc, Kind K);
  /// An iterator on Start or, when the descriptor lacks it, on the next role
  /// the kind allows.
  OperandRoleIterator(const MCInstrDesc *Desc, Kind K, OperandRole Start);

  bool atEnd() const { return CurrentKind == Ended; }
  OperandRole getRole() const { return Role; }
  unsigned getIndex() const { return Index; }
  unsigned getKind() const { return CurrentKind; }
  const MCInstrDesc *getDesc() const { return Desc; }

  /// Positions the iterator on R or on the next role the kind allows.
  void seek(OperandRole R);
  /// Moves to the next role the kind allows; at the end the kind is Ended
  /// and the role Last.
  void advance();
  OperandRoleIterator &operator++() {
    advance();
    return *this;
  }

  /// The operand index of a role of the descriptor; -1 for None, Last and
  /// roles the instruction lacks.
  static int indexOfRole(const MCInstrDesc &Desc, OperandRole R);

private:
  void end();
  /// The step to the next group of roles once the current one is exhausted;
  /// false when the iteration ended.
  bool nextGroup(OperandRole &R) const;
  bool isTargetLayout() const;
  void seekTarget(OperandRole R);
  void advanceTarget();
  // Generic and pseudo opcodes: roles found from the operand types.
  void enterModifiers(unsigned At);
  void advanceKind(OperandRole R);
  void next();

  const MCInstrDesc *Desc;
  uint16_t Index = 0;
  uint32_t CurrentKind;
  OperandRole Role;
};

} // namespace llvm

#endif
