//===- SarvothInstPrinter.cpp - Assembly text of clauses ------------------===//

#include "SarvothInstPrinter.h"

#include "SarvothClauseInst.h"
#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothInstEncoding.h"
#include "SarvothInstrProperties.h"
#include "SarvothMCClause.h"
#include "SarvothMCExpr.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothModifiers.h"
#include "SarvothShaderFlow.h"
#include "SarvothTextureDescriptor.h"
#include "SarvothUnitEncoding.h"

#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringSet.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/Support/raw_ostream.h"

#include <memory>

using namespace llvm;
using namespace llvm::Sarvoth;

// Turns MC instructions into assembly text. A CLAUSE instruction unfolds into its clause record,
// then tuples, then an FMA and an ADD slot per tuple; other instructions print as a single slot. A
// slot goes through the generated printInstruction, which calls back into the operand methods
// here. Those callbacks get no tuple argument, so printInst and printTuple leave the tuple's
// message properties in the member Staging beforehand, and printRegisterOperand reads them.
// Modifier words sit in operands of their own and are found through the role of the operand they
// modify.
cl::opt<bool> llvm::no_noops("sarvoth-no-print-noops", cl::init(false),
                             cl::desc("Don't print noops in assembly ouotput"));
// Read by both printLane and the zero shortcut in printImmediate, so a change of number format has
// to touch the two places.
cl::opt<bool> llvm::OptImmHex("sarvoth-print-imm-hex", cl::init(false),
                              cl::desc("Print numeric literals as in hex representation"));

#include "SarvothGenAsmWriter.inc"

namespace {
/// The opcodes whose staging register spans several registers when it holds
/// more than 32 bits, found by name once: forms the instruction set does
/// not define are left out.
const DenseSet<unsigned> &multiRegisterStagingSet() {
  // The lambda runs on the first call, and later calls reuse the set. It holds opcode numbers, not
  // names, so the temporary instruction info can be destroyed when the lambda returns.
  static const DenseSet<unsigned> Set = [] {
    StringSet<> Names;
    for (const char *Type : {"i48", "v3i16", "v3f16", "i64", "f64", "v2i32", "v2f32", "v4i16", "v4f16", "i96",
                             "v3i32", "v3f32", "i128", "v2i64", "v2f64", "v4i32", "v4f32", "v8i16", "v8f16"}) {
      // Loads and stores differ in their operand suffix: i64 gives ADD_LOAD_i64_RR but
      // ADD_STORE_i64_RRR. A new type in the list covers both.
      Names.insert((Twine("ADD_LOAD_") + Type + "_RR").str());
      Names.insert((Twine("ADD_STORE_") + Type + "_RRR").str());
    }
    for (const char *Name : {"ADD_AXCHG_i64_RRR", "ADD_ACMPXCHG_i64_RRR", "ADD_ACMPSTORE_i64_RRR", "ADD_LD_GCLK_u64"})
      Names.insert(Name);
    std::unique_ptr<MCInstrInfo> MII(createSarvothMCInstrInfo());
    DenseSet<unsigned> Opcodes;
    for (unsigned Opc = 0; Opc < MII->getNumOpcodes(); ++Opc)
      if (Names.count(MII->getName(Opc)))
        Opcodes.insert(Opc);
    return Opcodes;
  }();
  return Set;
}

/// The role of operand OpNo among the definitions and sources.
OperandRole roleOfOperand(const MCInstrDesc &Desc, unsigned OpNo) {
  // Walks destinations and sources, so a modifier operand's index finds no match and yields None.
  // Callers take None to mean that there are no modifiers to look up.
  for (OperandRoleIterator It(&Desc, OperandRoleIterator::DestinationsSources); !It.atEnd(); ++It)
    if (It.getIndex() == OpNo)
      return It.getRole();
  return OperandRole::None;
}

bool isDestination(OperandRole R) { return R == OperandRole::Dst0 || R == OperandRole::Dst1; }

/// The word of a modifier operand; UnsetModifierWord when never set.
uint64_t modifierWord(const MCInst &MI, OperandRole ModRole, const MCInstrDesc &Desc) {
  int Index = OperandRoleIterator::indexOfRole(Desc, ModRole);
  // A missing role, an instruction with too few operands and a non-immediate operand are all
  // treated as a word that was never set, so callers need no checks of their own.
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
    return UnsetModifierWord;
  uint64_t Value = MI.getOperand(Index).getImm();
  if (ModRole != OperandRole::DstMod)
    return Value;
  // A destination word keeps the written temporary in its low four bits. They are masked off
  // before the unset test, since a temporary may be named while no modifier is set, and shifted
  // out otherwise: 0x53 gives modifier word 5, while writtenTemporary reads 3 from the same
  // operand.
  return (Value & ~uint64_t(15)) == UnsetModifierWord ? UnsetModifierWord : Value >> 4;
}

void printModifierText(raw_ostream &O, unsigned Opcode, OperandRole ModRole, uint64_t Word) {
  // An unset word must stop here, because decoding it as modifier members would print text for a
  // choice nobody made.
  if (Word == UnsetModifierWord)
    return;
  std::string Text;
  printModifiers(Text, ModifierRoleCursor(Opcode, ModRole), Word);
  O << Text;
}

/// The temporary a destination modifier operand names, plus one; 0 none.
unsigned writtenTemporary(const MCInst &MI, const MCInstrDesc &Desc) {
  int Index = OperandRoleIterator::indexOfRole(Desc, OperandRole::DstMod);
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
    return 0;
  return MI.getOperand(Index).getImm() & 15;
}

void printLane(raw_ostream &O, uint64_t Value) {
  if (OptImmHex)
    O << "#0x" << utohexstr(Value, /*LowerCase=*/true);
  else
    O << "#" << Value;
}
} // namespace

StringRef SarvothInstPrinter::getRegisterText(unsigned RegNo) {
  // Answered before the generated name table is asked, so the implicit register has a fixed
  // spelling.
  if (RegNo == Sarvoth::ImpReg)
    return "implicit";
  return getRegisterName(RegNo);
}

void SarvothInstPrinter::printRegName(raw_ostream &OS, unsigned RegNo) const { OS << getRegisterText(RegNo); }

StringRef SarvothInstPrinter::getOpcodeName(unsigned Opcode) const { return MII.getName(Opcode); }

//===----------------------------------------------------------------------===//
// Clauses, tuples and instructions.
//===----------------------------------------------------------------------===//

void SarvothInstPrinter::printInst(const MCInst *MI, uint64_t, StringRef Annot, const MCSubtargetInfo &STI,
                                   raw_ostream &O) {
  if (const SarvothMCClause *Clause = getClauseOfInst(*MI)) {
    printClause(*Clause, STI, O);
  } else {
    // A plain instruction belongs to no tuple. Resetting the member keeps the staging operand of a
    // previously printed tuple from marking one of its registers with "@".
    Staging = NoTupleMessage;
    printSlot(*MI, O);
  }
  printAnnotation(O, Annot);
}

void SarvothInstPrinter::printRecord(const SarvothMCInst &Record, const MCSubtargetInfo &STI, raw_ostream &O) {
  // Level decides which derived type the record is cast to, so it has to agree with the object's
  // real type.
  switch (Record.Level) {
  case SarvothMCInst::ClauseLevel:
    return printClause(static_cast<const SarvothMCClause &>(Record), STI, O);
  case SarvothMCInst::TupleLevel:
    return printTuple(static_cast<const SarvothMCTuple &>(Record), STI, O);
  default:
    return printSlot(Record, O);
  }
}

void SarvothInstPrinter::printClause(const SarvothMCClause &Clause, const MCSubtargetInfo &STI, raw_ostream &O) {
  unsigned T = Clause.Tuples.size();
  // A selector inside the clause prints that tuple alone, without header text or braces. A
  // negative one, or one past the last tuple, falls through to the whole clause.
  if (TupleSelector >= 0 && unsigned(TupleSelector) < T)
    return printTuple(Clause.Tuples[TupleSelector], STI, O);
  if (T == 0) {
    O << "pad";
    return;
  }
  O << "clause ";
  // The header's text comes in two parts: part 0 stands before the opening brace, part 1 after the
  // closing one.
  ShaderFlow::print(O, Clause.Header, 0);
  O << " {\n";
  for (const SarvothMCTuple &Tuple : Clause.Tuples)
    printTuple(Tuple, STI, O);
  O << "} ";
  ShaderFlow::print(O, Clause.Header, 1);
}

void SarvothInstPrinter::printTuple(const SarvothMCTuple &Tuple, const MCSubtargetInfo &STI, raw_ostream &O) {
  // Has to precede both slots, as printing their registers reads it. The one value serves FMA and
  // ADD; printRegisterOperand rejects FMA opcodes itself.
  Staging = getEncoderTupleProperties(Tuple, STI);
  auto line = [&](const MCInst &MI) {
    printTextureDescriptorComment(O, MI, MAI.getCommentString());
    printSlot(MI, O);
    O << "\n";
  };
  bool FMANop = isNop(Tuple.FMA.getOpcode()), ADDNop = isNop(Tuple.ADD.getOpcode());
  // Applies when exactly one slot is a no-op: the other is printed without brackets. A tuple of
  // two no-ops is still printed in full, so it does not vanish from the text.
  if (no_noops && FMANop != ADDNop)
    return line(FMANop ? Tuple.ADD : Tuple.FMA);
  O << "    [\n";
  line(Tuple.FMA);
  line(Tuple.ADD);
  O << "    ]\n";
}

void SarvothInstPrinter::printSlot(const MCInst &MI, raw_ostream &O) {
  // The range test comes first because getMnemonic indexes generated tables by opcode. An opcode
  // without an assembly string is printed by name, since the generated printInstruction cannot
  // handle it.
  if (MI.getOpcode() >= MII.getNumOpcodes() || getMnemonic(&MI).second == 0) {
    O << "\t" << (MI.getOpcode() < MII.getNumOpcodes() ? getOpcodeName(MI.getOpcode()) : "<unknown>");
    return;
  }
  printInstruction(&MI, 0, O);
}

//===----------------------------------------------------------------------===//
// Operands.
//===----------------------------------------------------------------------===//

void SarvothInstPrinter::printOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O, const char *Modifier) {
  // Handled ahead of the operand count check: printInstructionModifiers does its own check and
  // must still write the separating space when the operand is absent.
  if (Modifier && StringRef(Modifier) == "inst")
    return printInstructionModifiers(MI, OpNo, O);
  if (Modifier && StringRef(Modifier) == "mods")
    return printOperandWithMods(MI, OpNo, O);
  if (OpNo >= MI->getNumOperands())
    return;
  const MCOperand &MO = MI->getOperand(OpNo);
  if (MO.isReg())
    return printRegisterOperand(*MI, OpNo, O);
  if (MO.isImm() || MO.isSFPImm() || MO.isDFPImm())
    return printImmediate(*MI, OpNo, O);
  if (MO.isExpr()) {
    if (const auto *E = dyn_cast<SarvothMCExpr>(MO.getExpr()))
      SarvothMCExpr::printOperand(O, *E);
    else
      MO.getExpr()->print(O, &MAI);
  }
}

void SarvothInstPrinter::printRegisterOperand(const MCInst &MI, unsigned OpNo, raw_ostream &O) {
  unsigned Reg = MI.getOperand(OpNo).getReg();
  unsigned Opcode = MI.getOpcode();
  const MCInstrDesc &Desc = MII.get(Opcode);
  bool Destination = isDestination(roleOfOperand(Desc, OpNo));
  unsigned Temporary = Destination ? writtenTemporary(MI, Desc) : 0;
  // With a temporary named, these three registers stand for no register-file destination, so the
  // temporary replaces them. Other registers are printed and followed by the temporary, as in
  // ":t2". The field holds the number plus one, hence the subtraction.
  if (Temporary && (Reg == Sarvoth::RN || Reg == Sarvoth::DN || Reg == Sarvoth::RN1)) {
    O << "t" << Temporary - 1;
    return;
  }
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  // Bit 7 of Staging says that the tuple has a staging operand and bits 8-10 give its operand
  // index. The opcode bound must stay ahead of the two instruction-set queries.
  bool StagingOperand = (Staging & 0x80) && OpNo == (Staging >> 8 & 7) && Opcode < INSTRUCTION_LIST_END &&
                        ISA.getUnit(Opcode) != UnitFMA && !ISA.isWideForm(Opcode);
  unsigned Count = 1;
  if (StagingOperand) {
    O << "@";
    // Bits 11-15 hold the size in bytes less one. A field of 11 means 12 bytes, so Size is 96 and
    // Count becomes (96 + 31) / 32 = 3; a 48-bit value rounds up to two registers.
    unsigned Size = (Staging >> 11 & 31) * 8 + 8;
    if (multiRegisterStagingSet().count(Opcode) && Size > 32 && (Staging & 0x1F) < 16)
      Count = (Size + 31) / 32;
  }
  // Relies on consecutive registers having consecutive numbers in the register enumeration.
  for (unsigned I = 0; I < Count; ++I)
    O << (I ? ":" : "") << getRegisterText(Reg + I);
  if (Temporary)
    O << ":t" << Temporary - 1;
}

void SarvothInstPrinter::printImmediate(const MCInst &MI, unsigned OpNo, raw_ostream &O) {
  unsigned Opcode = MI.getOpcode();
  bool Wide = Opcode < INSTRUCTION_LIST_END && getSarvothISAInfo().isWideForm(Opcode);
  unsigned Width = Wide ? 64 : 32;
  uint64_t Value = getImmediateBits(MI.getOperand(OpNo), Wide);
  // Narrow forms keep 32 bits, so a sign-extended -1 prints as #4294967295 rather than as a 64-bit
  // value.
  if (!Wide)
    Value &= 0xFFFFFFFFu;
  // Zero is the same in every lane, so it is printed once and the lane split is skipped.
  if (Value == 0) {
    O << (OptImmHex ? "#0x0" : "#0");
    return;
  }
  // Lanes: as wide as the source's lane or swizzle modifiers select, else
  // as many as its size code says.
  unsigned LaneWidth = 0;
  OperandRole Role = roleOfOperand(MII.get(Opcode), OpNo);
  if (Role >= OperandRole::Src0 && Role <= OperandRole::Src5) {
    unsigned Source = unsigned(Role) - unsigned(OperandRole::Src0);
    uint64_t Word = modifierWord(MI, sourceModifierRole(Source), MII.get(Opcode));
    SmallVector<uint16_t, 8> Ids;
    if (Word != UnsetModifierWord) {
      ModifierRoleCursor Cursor(Opcode, sourceModifierRole(Source));
      // Just the members that differ from their family's default count; a default member says
      // nothing about the lane width.
      for (ModifierWordIterator It(Cursor, Word); !It.atEnd(); ++It)
        if (isNonDefaultMember(It.getFamily(), It.getMember()))
          Ids.push_back(uint16_t(It.getMember()));
    }
    // An explicit 8- or 16-bit selection wins over the opcode's size code. Without one, a size
    // code of 2 on a 32-bit source gives lanes of 16 bits.
    unsigned Selected = getLaneWidth(Ids);
    if (Selected == 8 || Selected == 16)
      LaneWidth = Selected;
    else if (unsigned Count = getOperandSizeCode(Opcode, unsigned(Role)))
      LaneWidth = Width / Count;
  }
  // Covers a source without lane information, a non-source operand and a lane wider than the
  // value: all print as one number. It also keeps the division below from dividing by zero.
  if (!LaneWidth || LaneWidth > Width)
    LaneWidth = Width;
  unsigned Lanes = Width / LaneWidth;
  // The 64-bit case is separate because shifting a 64-bit value by 64 is undefined.
  uint64_t Mask = LaneWidth >= 64 ? ~uint64_t(0) : (uint64_t(1) << LaneWidth) - 1;
  if (Lanes > 1)
    O << "{";
  for (unsigned I = 0; I < Lanes; ++I) {
    if (I)
      O << ", ";
    // Lanes run from the least significant up: 0x00010002 in 16-bit lanes prints as {#2, #1}.
    printLane(O, Value >> (I * LaneWidth) & Mask);
  }
  if (Lanes > 1)
    O << "}";
}

void SarvothInstPrinter::printOperandWithMods(const MCInst *MI, unsigned OpNo, raw_ostream &O) {
  printOperand(MI, OpNo, O);
  const MCInstrDesc &Desc = MII.get(MI->getOpcode());
  OperandRole Role = roleOfOperand(Desc, OpNo);
  // The source roles Src0 to Src5 are treated as contiguous, so the distance from Src0 is the
  // source number that selects the modifier role.
  OperandRole ModRole = isDestination(Role) ? OperandRole::DstMod
                        : Role >= OperandRole::Src0 && Role <= OperandRole::Src5
                            ? sourceModifierRole(unsigned(Role) - unsigned(OperandRole::Src0))
                            : OperandRole::None;
  if (ModRole != OperandRole::None)
    printModifierText(O, MI->getOpcode(), ModRole, modifierWord(*MI, ModRole, Desc));
}

void SarvothInstPrinter::printInstructionModifiers(const MCInst *MI, unsigned OpNo, raw_ostream &O) {
  if (OpNo < MI->getNumOperands() && MI->getOperand(OpNo).isImm()) {
    // Here the assembly string names the destination modifier operand directly, so no role lookup
    // is needed. The low four bits are again the temporary, which printRegisterOperand prints with
    // the destination.
    uint64_t Value = MI->getOperand(OpNo).getImm();
    if ((Value & ~uint64_t(15)) != UnsetModifierWord)
      printModifierText(O, MI->getOpcode(), OperandRole::DstMod, Value >> 4);
  }
  // Written even when there are no modifiers, as it separates the mnemonic from the first operand.
  O << " ";
}

void SarvothInstPrinter::printWrapped(const MCInst *MI, unsigned OpNo, raw_ostream &O, const char *Before,
                                      const char *After) {
  O << Before;
  printOperand(MI, OpNo, O);
  O << After;
}

void SarvothInstPrinter::printSumOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O) {
  // Consumes two operands, OpNo and OpNo + 1, as do the pair, high-pair and low-high forms below.
  // The assembly string names the first of them.
  printWrapped(MI, OpNo, O, "", "+");
  printOperand(MI, OpNo + 1, O);
}

void SarvothInstPrinter::printPairOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O) {
  printWrapped(MI, OpNo, O, "", ", ");
  printOperand(MI, OpNo + 1, O);
}

void SarvothInstPrinter::printLowOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O) {
  printWrapped(MI, OpNo, O, "lo(", ")");
}

void SarvothInstPrinter::printHighOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O) {
  printWrapped(MI, OpNo, O, "hi(", ")");
}

void SarvothInstPrinter::printHighPairOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O) {
  printWrapped(MI, OpNo, O, "hi(", "), ");
  printOperand(MI, OpNo + 1, O);
}

void SarvothInstPrinter::printLowHighOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O) {
  // The opening "lo(hi(" is written as the first operand's suffix and closed by the second call,
  // giving "a, lo(hi(b))".
  printWrapped(MI, OpNo, O, "", ", lo(hi(");
  printWrapped(MI, OpNo + 1, O, "", "))");
}

void SarvothInstPrinter::printAttributeOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O) {
  printWrapped(MI, OpNo, O, "attr(", ")");
}

MCInstPrinter *llvm::createSarvothMCInstPrinter(const Triple &, unsigned, const MCAsmInfo &MAI,
                                                const MCInstrInfo &MII, const MCRegisterInfo &MRI) {
  // The triple and the syntax variant are ignored, so a different assembler dialect does not
  // change the text. The caller takes ownership of the printer.
  return new SarvothInstPrinter(MAI, MII, MRI);
}
