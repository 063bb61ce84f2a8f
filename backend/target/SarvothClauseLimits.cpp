//===- SarvothClauseLimits.cpp - Clause numbers and uniform names ---------===//

#include "SarvothClauseLimits.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothISAInfo.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothOperandRoles.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/SelectionDAGNodes.h"
#include "llvm/MC/MCInst.h"

#include <algorithm>

using namespace llvm;

cl::opt<bool> llvm::OptDecorateFAU("sarvoth-decorate-fau", cl::Hidden, cl::init(false),
                                   cl::desc("Decorate FAU names"));

namespace {
struct ClauseRow {
  uint8_t Words;
  uint8_t Format;
  bool SpareSlot;
  uint8_t MaxConstants;
};

constexpr ClauseRow ClauseTable[] = {
    {1, 0, false, 0}, {1, 0, false, 1}, {2, 1, false, 2}, {3, 3, true, 3}, {3, 4, false, 4},
    {4, 6, true, 5},  {5, 8, true, 6},  {5, 9, false, 6}, {6, 11, true, 5},
};
constexpr unsigned NumClauseRows = sizeof(ClauseTable) / sizeof(ClauseTable[0]);

constexpr unsigned TupleBitOffsets[] = {8, 136, 211, 264, 392, 467, 520, 648};

constexpr const char *SpecialValueNames[16] = {
    nullptr,           "lane_id",           "warp_id",           "core_id",
    "framebuffer_size", "atest_datum",      "sample",            nullptr,
    "blend_descriptor_0", "blend_descriptor_1", "blend_descriptor_2", "blend_descriptor_3",
    "blend_descriptor_4", "blend_descriptor_5", "blend_descriptor_6", "blend_descriptor_7",
};

/// The special value a name starting with Letter can be: the first blend
/// descriptor for all eight of them, 0 for none.
constexpr uint32_t specialValueByLetter(char Letter) {
  switch (Letter) {
  case 'l': return 1;
  case 'w': return 2;
  case 'c': return 3;
  case 'f': return 4;
  case 'a': return 5;
  case 's': return 6;
  case 'b': return 8;
  default: return 0;
  }
}

/// Whether every name starts with its own letter, and the blend descriptors
/// are the first one's name with their number as the last letter.
constexpr bool lettersPickTheirNames() {
  for (uint32_t Id = 0; Id != 16; ++Id) {
    const char *Name = SpecialValueNames[Id];
    if (Name && specialValueByLetter(Name[0]) != (Id < 8 ? Id : 8))
      return false;
    if (Id < 8)
      continue;
    size_t I = 0;
    for (; Name[I + 1]; ++I)
      if (Name[I] != SpecialValueNames[8][I])
        return false;
    if (Name[I] != char('0' + Id - 8) || SpecialValueNames[8][I + 1])
      return false;
  }
  return true;
}
static_assert(lettersPickTheirNames(), "special value names the lookup cannot tell apart by their letters");

#define SLOT_NAMES_8(B)                                                                            \
  "u" #B "0", "u" #B "1", "u" #B "2", "u" #B "3", "u" #B "4", "u" #B "5", "u" #B "6", "u" #B "7"
const char *const UniformSlotNames[128] = {
    "u0",   "u1",   "u2",   "u3",   "u4",   "u5",   "u6",   "u7",   "u8",   "u9",
    SLOT_NAMES_8(1), "u18", "u19", SLOT_NAMES_8(2), "u28", "u29", SLOT_NAMES_8(3), "u38", "u39",
    SLOT_NAMES_8(4), "u48", "u49", SLOT_NAMES_8(5), "u58", "u59", SLOT_NAMES_8(6), "u68", "u69",
    SLOT_NAMES_8(7), "u78", "u79", SLOT_NAMES_8(8), "u88", "u89", SLOT_NAMES_8(9), "u98", "u99",
    SLOT_NAMES_8(10), "u108", "u109", SLOT_NAMES_8(11), "u118", "u119", SLOT_NAMES_8(12),
};
#undef SLOT_NAMES_8
} // namespace

unsigned Sarvoth::getClauseWords(unsigned T) {
  return T < NumClauseRows ? ClauseTable[T].Words : getClauseBudget() + 1;
}
unsigned Sarvoth::getClauseFormat(unsigned T) {
  return T < NumClauseRows ? ClauseTable[T].Format : 0;
}
bool Sarvoth::hasSpareConstantSlot(unsigned T) {
  return T < NumClauseRows && ClauseTable[T].SpareSlot;
}
unsigned Sarvoth::getMaxClauseConstants(unsigned T) {
  return T < NumClauseRows ? ClauseTable[T].MaxConstants : 0;
}
unsigned Sarvoth::getTupleBitOffset(unsigned I) { return I < 8 ? TupleBitOffsets[I] : ~0u; }

unsigned Sarvoth::getClauseWordsWithConstants(unsigned T, unsigned C) {
  // In 64 bits: C + 1 must not wrap to 0 for the largest count. The words
  // still fit 32 bits, as (2^32 - Spare) / 2 plus at most nine.
  uint64_t Needed = uint64_t(C) + 1;
  uint64_t Spare = hasSpareConstantSlot(T) ? 1 : 0;
  uint64_t Extra = Needed > Spare ? (Needed - Spare) / 2 : 0;
  return unsigned(getClauseWords(T) + Extra);
}

bool Sarvoth::clauseFits(unsigned T, unsigned C) {
  return T < NumClauseRows && getClauseWordsWithConstants(T, C) <= getClauseBudget();
}

ArrayRef<const char *> Sarvoth::getUniformSlotNames() { return UniformSlotNames; }

const char *Sarvoth::getUniformSlotName(unsigned Slot) {
  return Slot < 128 ? UniformSlotNames[Slot] : nullptr;
}

namespace {
/// A name read character by character up to its first '.': a counted name
/// ends at its length, a C string at its NUL. Letters other than NUL and
/// '.' may be read past without asking whether the name ends there.
struct CountedName {
  StringRef S;
  bool has(size_t I) const { return I < S.size(); }
  bool endsAt(size_t I) const { return I == S.size() || S[I] == '.'; }
  char at(size_t I) const { return S[I]; }
};
struct TerminatedName {
  const char *S;
  bool has(size_t) const { return true; }
  bool endsAt(size_t I) const { return S[I] == '\0' || S[I] == '.'; }
  char at(size_t I) const { return S[I]; }
};
} // namespace

/// Reads the slot number (0..127) whose digits start at I in N; I ends after
/// them. The value stops growing past 127, so no length overflows it.
template <typename Name> static bool readSlotNumber(Name N, size_t &I, unsigned &Slot) {
  size_t Begin = I;
  unsigned Value = 0;
  for (; N.has(I) && isDigit(N.at(I)); ++I) {
    Value = Value * 10 + unsigned(N.at(I) - '0');
    if (Value > 127)
      return false;
  }
  if (I == Begin)
    return false;
  Slot = Value;
  return true;
}

bool Sarvoth::isUniformSlotName(StringRef Name) {
  if (!Name.consume_front("u") || Name.empty() || !isDigit(Name.front()))
    return false;
  unsigned Slot;
  size_t End = 0;
  if (!readSlotNumber(CountedName{Name}, End, Slot))
    return false;
  return OptDecorateFAU || End == Name.size();
}

bool Sarvoth::parseUniformSlot(StringRef Name, unsigned &Slot) {
  if (!isUniformSlotName(Name))
    return false;
  size_t End = 1;
  return readSlotNumber(CountedName{Name}, End, Slot);
}

/// One pass over the name: a uniform slot number is read as it goes, and a
/// special value is compared with the one name its first letter allows.
template <typename Name> static bool lookupFAUNameIn(Name N, uint32_t &Selector) {
  if (!N.has(0))
    return false;
  if (N.at(0) == 'u') {
    unsigned Slot;
    size_t I = 1;
    if (!readSlotNumber(N, I, Slot) || (!N.endsAt(I) && !OptDecorateFAU))
      return false;
    Selector = Sarvoth::makeUniformSelector(Slot);
    return true;
  }
  uint32_t Id = specialValueByLetter(N.at(0));
  if (!Id)
    return false;
  // The names hold neither NUL nor '.': a letter that matches is no end.
  const char *Expected = SpecialValueNames[Id];
  size_t I = 0;
  for (; Expected[I]; ++I) {
    if (!N.has(I))
      return false;
    char C = N.at(I);
    if (C == Expected[I])
      continue;
    // The blend descriptors differ in their last letter, the number.
    if (Id != 8 || Expected[I + 1] || C < '0' || C > '7')
      return false;
    Id = 8 + unsigned(C - '0');
  }
  if (!N.endsAt(I))
    return false;
  Selector = Id;
  return true;
}

bool Sarvoth::lookupFAUName(StringRef Name, uint32_t &Selector) {
  return lookupFAUNameIn(CountedName{Name}, Selector);
}

bool Sarvoth::lookupFAUName(const char *Name, uint32_t &Selector) {
  return lookupFAUNameIn(TerminatedName{Name}, Selector);
}

bool Sarvoth::getFAUName(uint32_t Selector, std::string &Name) {
  if (Selector > 0xff)
    return false;
  if (isUniformSelector(Selector)) {
    Name = UniformSlotNames[getSelectorSlot(Selector)];
    return true;
  }
  if (Selector >= 16 || !SpecialValueNames[Selector])
    return false;
  Name = SpecialValueNames[Selector];
  return true;
}

bool Sarvoth::isTemporaryRegister(unsigned Reg) { return Reg >= Sarvoth::T0 && Reg <= Sarvoth::T7; }

uint64_t Sarvoth::encodeTemporary(uint64_t ModifierValue, unsigned Reg) {
  if (!isTemporaryRegister(Reg))
    return ModifierValue;
  return (ModifierValue & ~uint64_t(0xf)) | ((Reg - Sarvoth::T0 + 1) & 0xf);
}

unsigned Sarvoth::getNullRegister(unsigned WidthClass) {
  return WidthClass == 1 || WidthClass == 3 ? Sarvoth::DN : Sarvoth::RN;
}

bool Sarvoth::isFragmentShader(const MachineFunction &MF) {
  return SarvothMachineFunctionInfo::getOrCreate(MF).getShaderKind() == Fragment;
}

unsigned Sarvoth::getNullFlagBit(unsigned Role) {
  return Role >= 3 && Role <= 8 ? Role + 53 : Role + 61;
}

uint64_t Sarvoth::replicateBit(uint64_t Value, unsigned Bit, unsigned Count) {
  if (Bit >= 63)
    return Value;
  unsigned Top = Count == 0 || Bit + Count >= 63 ? 63 : Bit + Count;
  uint64_t Above = (Top == 63 ? ~0ull : ((1ull << (Top + 1)) - 1)) & ~((2ull << Bit) - 1);
  return Value & (1ull << Bit) ? Value | Above : Value & ~Above;
}

std::string Sarvoth::shapeSuffix(uint16_t Shape) {
  // At most eight source bits lie below the count.
  unsigned Sources = std::min(unsigned(Shape >> 8), 8u);
  std::string Suffix;
  for (unsigned I = Sources; I-- > 0;)
    Suffix += (Shape >> I) & 1 ? 'I' : 'R';
  return Suffix;
}

bool Sarvoth::isNop(unsigned Opcode) {
  switch (Opcode) {
  case Sarvoth::ADD_NOP_i32:
  case Sarvoth::FMA_NOP_i32:
  case Sarvoth::ADD_NOP_i64:
  case Sarvoth::FMA_NOP_i64:
    return true;
  }
  return false;
}

bool Sarvoth::isEndOfShader(const MachineInstr &MI) { return MI.getOpcode() == Sarvoth::C_EOS; }
bool Sarvoth::isEndOfShader(const MCInst &MI) { return MI.getOpcode() == Sarvoth::C_EOS; }

bool Sarvoth::isBranchZ16(unsigned Opcode) {
  switch (Opcode) {
  case Sarvoth::ADD_BRANCHZ_i16_RR:
  case Sarvoth::ADD_BRANCHZ_s16_RR:
  case Sarvoth::ADD_BRANCHZ_f16_RR:
    return true;
  }
  return false;
}

/// Walks the sources of Desc, shifting in one bit per source from the right.
template <typename IsValue>
static uint16_t shapeOf(const MCInstrDesc &Desc, unsigned NumOperands, IsValue IsNotRegister) {
  unsigned Bits = 0, Count = 0;
  for (OperandRoleIterator It(&Desc, OperandRoleIterator::Sources); !It.atEnd(); ++It) {
    if (It.getIndex() >= NumOperands)
      break;
    Bits = Bits << 1 | (IsNotRegister(It.getIndex()) ? 1 : 0);
    ++Count;
  }
  return uint16_t((Bits & 0xff) | Count << 8);
}

uint16_t Sarvoth::getOperandShape(const MachineInstr &MI) {
  return shapeOf(MI.getDesc(), MI.getNumOperands(),
                 [&](unsigned I) { return !MI.getOperand(I).isReg(); });
}

uint16_t Sarvoth::getMCOperandShape(const MCInst &MI) {
  if (MI.getOpcode() >= Sarvoth::INSTRUCTION_LIST_END)
    return 0;
  return shapeOf(getSarvothISAInfo().getInstrDesc(MI.getOpcode()), MI.getNumOperands(),
                 [&](unsigned I) { return MI.getOperand(I).isImm(); });
}

uint64_t Sarvoth::getOperandImmediate(const SDNode *Node, OperandRole Role) {
  assert(Node->isMachineOpcode() && "a selected node");
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(Node->getMachineOpcode());
  int Index = OperandRoleIterator::indexOfRole(Desc, Role);
  assert(Index >= int(Desc.getNumDefs()) && "a role among the node's operands");
  auto *Constant = cast<ConstantSDNode>(Node->getOperand(Index - Desc.getNumDefs()));
  uint64_t Value = Constant->getZExtValue();
  if (Role == OperandRole::DstMod && Value != 0x40000000)
    Value >>= 4;
  return Value;
}
