//===- SarvothISAInfo.h - Questions about the GPU's instructions -*- C++ -*-===//
//
// The one object through which the back end asks about the instruction set:
// an opcode's base form and unit, its operand shape, whether a core
// implements it and what replaces it, execution resources and clause
// positions. Its answers come from the descriptors' target flags and the
// generated opcode rows (one per base opcode); a question whose answer
// depends on the core takes the subtarget that asks, so that compilations
// for different cores may run side by side in one process.
//
// Target flags of an opcode: bit 0 wide, bits 1-3 unit, bits 4-14 the row of
// its base opcode (all ones on pseudo-instructions), bits 15-20 the variant
// (operand letters read as binary, "I" = 1, the last letter bit 0).
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHISAINFO_H
#define SARVOTH_SARVOTHISAINFO_H

#include "MCTargetDesc/SarvothMCTargetDesc.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/MC/SubtargetFeature.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace llvm {
class MachineInstr;
class MCInstrDesc;
class MCSubtargetInfo;
class TargetRegisterClass;
class TargetRegisterInfo;

/// A modifier family: mutually exclusive members encoded in one field.
struct SarvothModifierFamily {
  uint8_t Type;        ///< 0 copied, 1/2/4 conditional, 3 source order, 5 opcode list, 6/7 printed
  uint8_t Width;       ///< field width in bits, 1 to 5 (0 on the empty families)
  uint16_t Default;    ///< encoded value when unset; type 3: first source in the high byte
  uint8_t Extra;       ///< type 3: the second source
  uint8_t MemberCount; ///< length of the member run
  uint16_t FirstMember;
};

/// A member of a family's run, sorted by encoded value.
struct SarvothModifierMember {
  uint16_t Id;
  uint8_t Value;
  uint8_t Flag;
};

/// One family of one modifier role of an opcode.
struct SarvothFamilySlot {
  uint16_t Family;
  uint8_t WordPosition;     ///< bit of the field in the role's modifier word
  uint8_t EncodingPosition; ///< bit of the field in the instruction's encoding
  uint8_t Default;          ///< value of the field when the family is unset
};

/// A modifier a role accepts, in a run sorted by id.
struct SarvothModifierChoice {
  uint16_t Id;
  uint16_t Family;
  uint8_t Slot; ///< slot number within the role's run
  uint8_t WordPosition;
  uint8_t EncodingPosition;
};

/// The message an instruction sends. Byte 0: bits 0-4 the type (16 none),
/// bits 5-6 the tuple instruction the overrides test (0 FMA, 1 ADD), bit 7
/// staging registers used. Byte 1: bits 0-2 the staging value, bits 3-7
/// further flags (the staging size code). Bytes 2 and 3: the override run.
struct SarvothMessageInfo {
  uint8_t Byte[4];
};

/// Replaces the message type when it matches: kind non-zero when the other
/// tuple instruction has the base opcode Data; kind 0 when the supplying
/// instruction's modifier word of role Data >> 16 holds modifier Data & 0xFFFF.
struct SarvothMessageOverride {
  uint8_t Kind;
  uint8_t Replacement;
  uint16_t Unused;
  uint32_t Data;
};

/// How an instruction reads one source role. Positions below 0 keep the
/// selector at 3 x (role - 3). Flags bit 3: read as a register on the FMA
/// unit, left out of the ADD unit's collected reads; bit 5: read as a
/// register by a wide instruction. An inline immediate lives in a field of
/// its own; a register source accepts the selectors of SelectorMask (bit 31:
/// the selector is encoded).
struct SarvothSourceAccess {
  uint32_t Role;
  int8_t Position[2];
  uint8_t RegisterCount; ///< consecutive registers of a vector source; 0 otherwise
  uint8_t Flag;          ///< the direct-constant flag
  uint16_t RegisterMask;
  uint8_t Flags;
  uint32_t Extra; ///< 24 bits, 0x80 or 0xFFFFFF
  uint8_t InlineWidth;
  uint8_t InlinePosition;
  int32_t InlineMin, InlineMax;
  uint32_t SelectorMask;

  bool hasDirectConstantFlag() const { return Flag != 0; }
  unsigned getConstantKindBits() const { return Flags >> 3 & 0x1F; }
  bool isSelectorEncoded() const { return SelectorMask >> 31 & 1; }
  bool acceptsSelector(unsigned Selector) const { return Selector < 31 && (SelectorMask >> Selector & 1); }
};

/// One instruction a derived opcode expands into: the opcode and, per role
/// dst0 (index 0) to Last, the role-map word (kind in bits 0-2).
struct SarvothExpansionEntry {
  uint32_t Opcode;
  uint32_t RoleMap[16];
};

/// One row per base opcode, in row order.
struct SarvothOpcodeInfo {
  uint16_t FirstVariant;  ///< index of form 1 in the row's variant list
  uint16_t VariantCount;  ///< forms including the base (1 to 32)
  uint32_t EncodingBits;  ///< fixed bits of the unit word; 0 on derived forms
  uint32_t EncodingMask;  ///< which bits of EncodingBits are fixed
  uint16_t DataWidth;     ///< bits of the data the operation works on
  int8_t Availability;    ///< predicate index; -1 on every core
  int8_t Availability2;   ///< second-table index when Expansion bit 7 is set
  uint8_t MessageType;    ///< message kind announced in the clause header; 16 none
  int16_t Related;        ///< by expansion kind: other-unit form, alias target, viewport variant
  uint8_t Expansion;      ///< bits 0-2 kind, bit 3 single replacement, bit 7 second predicate
  uint8_t ClausePosition; ///< bit 0 penultimate tuple only, bit 1 last tuple only
  uint16_t Resources;     ///< 1 arithmetic, 2 memory, 3 both, 0 none
  uint16_t SourceSizes;   ///< 2-bit size code per source, src0 in bits 0-1
  uint16_t SourceSizes2;  ///< a second 2-bit code per source
  int16_t MessageInfo;    ///< message record; -1 without a message
  uint16_t AccessFirst;   ///< the row's run of source-access records
  uint8_t AccessCount;
  uint8_t ImmediateSources; ///< bit k: source k is immediate in some form
  // Per modifier role (src0_mod .. src5_mod, dst_mod): the family-slot run
  // and the modifier-choice run.
  uint16_t ModifierFirst[7];
  uint8_t ModifierCount[7];
  uint16_t CombinationFirst[7];
  uint8_t CombinationCount[7];
};

/// An availability predicate: the features in Value must be set, those in
/// Mask but not in Value must be clear.
struct SarvothPredicate {
  FeatureBitset Value;
  FeatureBitset Mask;
};

namespace Sarvoth {

/// Units of the target flags.
enum Unit : unsigned { UnitNone = 0, UnitFMA = 1, UnitADD = 2, UnitPair = 3, UnitSequence = 4 };

/// Expansion kinds of a row.
enum ExpansionKind : unsigned { ExpandPlain = 0, ExpandSequence = 1, ExpandAlias = 2, ExpandViewport = 3 };
constexpr unsigned ExpansionSingle = 1u << 3;
constexpr unsigned ExpansionSecondPredicate = 1u << 7;

/// The target flags of a pseudo-instruction.
constexpr uint64_t PseudoFlags = 0x7FF0;

/// The GPU cores, in the order of their tables.
enum SarvothCore : unsigned { tQAx = 0, tJUx, tWOx, tLUx, tXEx, tZIx, CoreNone };

/// The number of opcode rows and the predicate tables' sizes.
unsigned getNumOpcodeRows();
unsigned getNumPredicates();
unsigned getNumPredicates2();
const SarvothPredicate &getPredicate(unsigned Index);
const SarvothPredicate &getPredicate2(unsigned Index);

/// The message record of an index; null outside the table.
const SarvothMessageInfo *getMessageInfoRecord(unsigned Index);
/// The override run of a message record; empty when it has none.
ArrayRef<SarvothMessageOverride> getMessageOverrides(const SarvothMessageInfo &Info);
/// The source-access records of an opcode's row, sorted by role.
ArrayRef<SarvothSourceAccess> getSourceAccessRun(unsigned Opcode);
unsigned getNumSourceAccesses();
/// An expansion entry; null outside the table.
const SarvothExpansionEntry *getExpansionEntry(unsigned Index);

/// The target flags of an opcode; 0 outside the opcode table.
uint64_t getTargetFlags(unsigned Opcode);

/// True for opcodes with a unit or the pseudo-instruction flags.
bool isTargetOpcode(unsigned Opcode);
/// True for opcodes that have a row: base opcodes and their variants.
bool hasOpcodeRow(unsigned Opcode);

/// The row of a base opcode or any of its variants; null otherwise.
const SarvothOpcodeInfo *getOpcodeInfo(unsigned Opcode);
/// The opcode of a row.
unsigned getRowOpcode(unsigned Row);

/// {EncodingBits, EncodingMask} of the opcode's row; {0, 0} without one.
std::pair<uint32_t, uint32_t> getOpcodeEncoding(unsigned Opcode);

/// Whether the opcode's first predicate holds for these features. Opcodes
/// without a row and rows with predicate -1 are available everywhere.
bool isOpcodeAvailable(unsigned Opcode, const FeatureBitset &Features);
bool isOpcodeAvailable(unsigned Opcode, const MCSubtargetInfo &STI);
/// The second predicate, when the row has one; false otherwise.
bool isOpcodeAvailable2(unsigned Opcode, const MCSubtargetInfo &STI);

/// Status and opcode on the core of STI: 0 the opcode (no alternative
/// applies), 3 the alternative (the opcode is unavailable), 1 the opcode
/// (both available), 2 the opcode (only it is available).
std::pair<unsigned, unsigned> getOpcodeAlternative(unsigned Opcode, const MCSubtargetInfo &STI);
/// The opcode when the core of STI runs it, else its alternative.
unsigned selectAvailableOpcode(unsigned Opcode, const MCSubtargetInfo &STI);
/// selectAvailableOpcode of the base opcode: the form every consumer uses.
/// Read from the table of STI's features (defined below).
inline unsigned getAvailableOpcode(unsigned Opcode, const MCSubtargetInfo &STI);
/// The same, computed.
unsigned computeAvailableOpcode(unsigned Opcode, const MCSubtargetInfo &STI);
/// getAvailableOpcode of every opcode for STI's features. A table is made
/// the first time its feature set is asked for and kept for the process
/// (the driver uses few cores); empty once as many tables are kept as the
/// process keeps, and the answers are then computed.
ArrayRef<uint16_t> getAvailableOpcodes(const MCSubtargetInfo &STI);

/// Whether two opcodes compete for an execution resource.
bool shareExecResource(unsigned OpcodeA, unsigned OpcodeB);
bool mustBeInLastTuple(unsigned Opcode);
bool mustBeInPenultimateTuple(unsigned Opcode);

/// 1 << the 2-bit size code of a source role (src0 is role 3); 0 for other
/// roles or opcodes without a row.
unsigned getOperandSizeCode(unsigned Opcode, unsigned SourceRole);
/// The bare second size code of a source role.
unsigned getOperandSizeCode2(unsigned Opcode, unsigned SourceRole);

bool isViewportTransformStore(unsigned Opcode);
bool isViewportTransformR58R59(unsigned Opcode);
/// The pre-encoded macro of a viewport-transform opcode for a core; empty
/// for other opcodes and for cores without a sequence.
ArrayRef<uint8_t> getViewportTransformCode(unsigned Opcode, const MCSubtargetInfo &STI);

/// The core a CPU name belongs to: its text up to the first "." matched
/// exactly against the core names; CoreNone otherwise.
SarvothCore parseCoreName(StringRef Name);
SarvothCore getCore(const MCSubtargetInfo &STI);
StringRef getCoreName(SarvothCore Core);

/// The clause-header flag that announces a message type (0 to 15); empty
/// for types without one.
StringRef getMessageIndicatorFlag(unsigned MessageType);

/// Appends every hardware base opcode whose wide bit and unit match, whose
/// fixed bits match SlotWord and which the subtarget implements.
void findOpcodesByEncoding(bool Wide, bool IsAddUnit, uint32_t SlotWord, const MCSubtargetInfo &STI,
                           SmallVectorImpl<unsigned> &Out);

/// Walks the forms of a base opcode: the base, then its variants in order.
class OpcodeVariantCursor {
public:
  explicit OpcodeVariantCursor(unsigned Opcode);
  explicit OpcodeVariantCursor(const MachineInstr &MI);

  unsigned getBaseOpcode() const { return Base; }
  unsigned getOpcode() const { return Current; }
  /// False once the last form was passed.
  bool valid() const { return Current != Sarvoth::INSTRUCTION_LIST_END; }
  /// Steps to the next form; the cursor becomes invalid after the last.
  void next();
  /// {operand shape, current opcode}.
  std::pair<unsigned, unsigned> getShape() const;

private:
  unsigned Base;
  unsigned Current;
  unsigned Index = 0;
  unsigned Remaining;
};

} // namespace Sarvoth

/// The process-wide instruction-set information. It answers from the
/// generated tables alone and holds no target machine: the answers that
/// depend on a core are the free queries above that take a subtarget.
class SarvothISAInfo {
public:
  SarvothISAInfo();

  /// Fills the register-class table, once for the process: the register
  /// classes are the generated description's own objects, the same for
  /// every register info. Every target machine's constructor calls it.
  void initRegisterClasses(const TargetRegisterInfo &TRI);

  const MCInstrDesc &getInstrDesc(unsigned Opcode) const;
  unsigned getBaseOpcode(unsigned Opcode) const;
  unsigned getUnit(unsigned Opcode) const;
  /// 0 for FMA, pairs and sequences, 1 for ADD, 3 otherwise.
  unsigned getUnitSlotClass(unsigned Opcode) const;
  bool isWideForm(unsigned Opcode) const;
  /// 3 for opcodes without a unit, else the wide bit.
  unsigned getClauseWidthClass(unsigned Opcode) const;
  /// Bits 0-5 the variant, bits 8-15 the number of sources; 0 for opcodes
  /// without a row.
  unsigned getOperandShape(unsigned Opcode) const { return Opcode < Shapes.size() ? Shapes[Opcode] : 0; }
  /// The top-level register class of a physical register; null before the
  /// first target machine or for a register no class holds.
  const TargetRegisterClass *getPhysRegClass(unsigned Reg) const;

private:
  std::once_flag RegClassesFilled;
  std::vector<const TargetRegisterClass *> RegClasses;
  // Per opcode, read on every instruction: built once.
  std::vector<uint16_t> Shapes;
};

/// The one instance.
inline SarvothISAInfo &getSarvothISAInfo() {
  static SarvothISAInfo Info;
  return Info;
}

inline unsigned Sarvoth::getAvailableOpcode(unsigned Opcode, const MCSubtargetInfo &STI) {
  ArrayRef<uint16_t> Table = getAvailableOpcodes(STI);
  return Opcode < Table.size() ? Table[Opcode] : computeAvailableOpcode(Opcode, STI);
}

} // namespace llvm

#endif
