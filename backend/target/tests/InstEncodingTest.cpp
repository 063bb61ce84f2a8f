//===- InstEncodingTest.cpp - Instructions at machine-code level ----------===//

#include "TestTargets.h"

#include "MCTargetDesc/SarvothInstEncoding.h"
#include "SarvothClauseLimits.h"
#include "SarvothInstrProperties.h"
#include "SarvothModifiers.h"

#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCSubtargetInfo.h"

#include <string>
#include <vector>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

// Member ids in the form encodeModifiers takes them. ModifierText compares some of them by value
// with what appendFamilyMembers returns, so they must stay equal to the ids in the modifier
// tables.
enum : uint16_t { Abs = 6, Eq = 77, Ge = 87, Gt = 88, H0 = 90, H1 = 93, Le = 108, Lt = 112, Ne = 119, Neg = 120,
                  Stream = 164 };

const char *const Cores[] = {"tQAx", "tJUx", "tWOx", "tLUx", "tXEx", "tZIx"};

const OperandRole Src1Mod = sourceModifierRole(1);

std::string nameOf(unsigned Opcode) { return std::to_string(Opcode); }

// Builds the word of one modifier role from member ids, starting from 0. The first element of the
// pair encodeModifiers returns is true on failure, hence EXPECT_FALSE. A failure is recorded but
// does not stop the test, and Word is returned as it stands.
uint64_t encode(unsigned Opcode, OperandRole R, std::initializer_list<uint16_t> Ids) {
  uint64_t Word = 0;
  EXPECT_FALSE(encodeModifiers(ModifierRoleCursor(Opcode, R), makeArrayRef(Ids.begin(), Ids.size()), Word, true)
                   .first);
  return Word;
}

// A shape holds the source count above bit 8 and one bit for each source below it, source 0 in the
// highest of them. With shape 0x201 there are N = 2 sources: K = 0 shifts by 1 and reads 0, K = 1
// shifts by 0 and reads 1, so only the second is an immediate. K must be below N, or the unsigned
// shift count wraps.
bool isImmediateSource(unsigned Opcode, unsigned K) {
  unsigned Shape = getSarvothISAInfo().getOperandShape(Opcode), N = Shape >> 8;
  return Shape >> (N - 1 - K) & 1;
}

/// A form with every source at its first accepted selector (or inline
/// minimum) and every role at its defaults.
SarvothUnitInstr defaults(unsigned Opcode) {
  SarvothUnitInstr I;
  I.Opcode = Opcode;
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(Opcode);
  for (unsigned K = 0, N = getSarvothISAInfo().getOperandShape(Opcode) >> 8; K < N; ++K) {
    // The access record may be null. A source with an inline width carries its value in
    // Immediates; any other is named by a selector, where 0 to 3 belong to register forms and 4 to
    // 7 to immediate forms, so each starts at the bottom of its half.
    const SarvothSourceAccess *A = getOperandAccess(Desc, sourceRole(K));
    if (A && A->InlineWidth)
      I.Immediates[K] = A->InlineMin;
    else
      I.Selectors[K] = isImmediateSource(Opcode, K) ? 4 : 0;
  }
  // Words is indexed by role number, with source 0's modifiers at 0 and source 1's at 1.
  for (unsigned R = 0; R < NumModifierRoles; ++R)
    I.Words[R] = getRoleDefaultWord(ModifierRoleCursor(Opcode, sourceModifierRole(R)));
  return I;
}

/// Encodes, decodes and re-encodes; the decoded instruction must equal the
/// original. False when the instruction does not encode.
bool roundTrip(const SarvothUnitInstr &I, const MCSubtargetInfo &STI, std::string &Failure) {
  // Failure is written only on a mismatch and never cleared here. Callers that reuse one string
  // must stop at the first non-empty result, which is what their ASSERT_EQ does.
  uint64_t Encoding;
  if (!encodeUnitInstr(I, Encoding))
    return false;
  SarvothUnitInstr D;
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  // Width and unit are passed beside the word because the word alone does not identify a form:
  // 0x701963 is a no-operation at either width.
  if (!decodeUnitInstr(Encoding, ISA.isWideForm(I.Opcode), ISA.getUnit(I.Opcode) == UnitADD, STI, D)) {
    Failure = "does not decode";
    // True means only that the instruction encoded; what went wrong afterwards is told through
    // Failure.
    return true;
  }
  // The checks from here on do not return early, so when several fail, the last one's text is
  // reported.
  if (D.Opcode != I.Opcode)
    Failure = "decodes to " + nameOf(D.Opcode);
  const MCInstrDesc &Desc = ISA.getInstrDesc(I.Opcode);
  for (unsigned K = 0, N = ISA.getOperandShape(I.Opcode) >> 8; K < N; ++K) {
    const SarvothSourceAccess *A = getOperandAccess(Desc, sourceRole(K));
    // The condition groups as (A && A->InlineWidth) ? ... : ..., so each source is compared only
    // in the field it uses, immediate or selector.
    if (A && A->InlineWidth ? D.Immediates[K] != I.Immediates[K] : D.Selectors[K] != I.Selectors[K])
      Failure = "source " + std::to_string(K) + " differs";
  }
  for (unsigned R = 0; R < NumModifierRoles; ++R)
    if (D.Words[R] != I.Words[R])
      Failure = "modifier role " + std::to_string(R) + " differs";
  // Encoding the decoded copy also catches a difference that the field comparisons above do not
  // look at.
  uint64_t Again;
  if (!encodeUnitInstr(D, Again) || Again != Encoding)
    Failure = "re-encodes differently";
  return true;
}

// Every available hardware form on each core, with each accepted selector
// or immediate and each member of each copied family in turn.
TEST(InstEncodingTest, EveryFormRoundTripsOnEveryCore) {
  for (const char *Core : Cores) {
    auto TM = makeTargetMachine("sarvoth", Core);
    const MCSubtargetInfo &STI = *TM->getSubtargetImpl();
    // Both counters exist for the lower bounds at the end of the loop: without them a core on
    // which everything was skipped would pass.
    unsigned Forms = 0, Cases = 0;
    for (unsigned Row = 0; Row < getNumOpcodeRows(); ++Row) {
      unsigned Base = getRowOpcode(Row);
      // A zero mask marks a row with no hardware encoding of its own, such as a pair that must
      // first be expanded.
      const SarvothOpcodeInfo *Info = getOpcodeInfo(Base);
      if (!Info->EncodingMask || !isOpcodeAvailable(Base, STI))
        continue;
      for (OpcodeVariantCursor C(Base); C.valid(); C.next()) {
        unsigned Opcode = C.getOpcode();
        SCOPED_TRACE(std::string(Core) + " opcode " + nameOf(Opcode));
        const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(Opcode);
        ++Forms;
        std::string Failure;
        // The defaults have to encode, unlike some of the combinations below. A failed ASSERT
        // leaves the whole test, so later opcodes and cores are not tried; the scoped trace names
        // where it stopped.
        ASSERT_TRUE(roundTrip(defaults(Opcode), STI, Failure)) << "the defaults encode";
        ASSERT_EQ(Failure, "");
        unsigned N = getSarvothISAInfo().getOperandShape(Opcode) >> 8;
        for (unsigned K = 0; K < N; ++K) {
          const SarvothSourceAccess *A = getOperandAccess(Desc, sourceRole(K));
          SarvothUnitInstr I = defaults(Opcode);
          if (A && A->InlineWidth) {
            // Both ends of the range and two small values. Where InlineMin is 0, that value runs
            // and is counted twice. All four must encode, so a range without 0 or 1 would fail
            // here.
            for (int32_t V : {A->InlineMin, 0, 1, A->InlineMax}) {
              I.Immediates[K] = V;
              ASSERT_TRUE(roundTrip(I, STI, Failure));
              ASSERT_EQ(Failure, "") << "immediate " << V;
              ++Cases;
            }
            continue;
          }
          for (unsigned S = 0; S < 8; ++S) {
            // Selectors from the wrong half for this form are skipped, then those the access
            // record refuses. Without a record, all four of the half are tried.
            if ((S >= 4) != isImmediateSource(Opcode, K) || (A && !A->acceptsSelector(S)))
              continue;
            I.Selectors[K] = S;
            if (!roundTrip(I, STI, Failure))
              continue; // a source order the modifiers cannot take
            ASSERT_EQ(Failure, "") << "source " << K << " selector " << S;
            ++Cases;
          }
        }
        for (unsigned R = 0; R < NumModifierRoles; ++R) {
          ModifierRoleCursor Cursor(Opcode, sourceModifierRole(R));
          for (unsigned Slot = Cursor.slotBegin(); Slot < Cursor.slotEnd(); ++Slot) {
            unsigned Family = getModifierEntry(Slot).Family;
            // Only families of type 0 are walked member by member; ModifierPlacement looks at
            // types 2, 4 and 5.
            if (getModifierFamily(Family).Type != 0)
              continue;
            for (const SarvothModifierMember &M : getFamilyMembers(Family)) {
              // Fresh defaults for each member, so that each is tried alone and nothing carries
              // over from the one before.
              SarvothUnitInstr I = defaults(Opcode);
              // makeArrayRef refers to its argument instead of copying it, so the id needs a
              // uint16_t variable that lives through the call.
              uint16_t Id = M.Id;
              // The member is encoded over the role's default word, not over 0 as in encode().
              ASSERT_FALSE(encodeModifiers(Cursor, makeArrayRef(Id), I.Words[R], true).first);
              // A member that the default sources or other modifiers do not allow is passed over,
              // not reported as a failure.
              if (!roundTrip(I, STI, Failure))
                continue;
              ASSERT_EQ(Failure, "") << "member " << Id;
              ++Cases;
            }
          }
        }
      }
    }
    // Floors rather than exact counts, so forms can be added without touching the test.
    EXPECT_GT(Forms, 500u) << Core;
    EXPECT_GT(Cases, 3000u) << Core;
  }
}

TEST(InstEncodingTest, FixedBitsFindTheirRowWhereAvailable) {
  for (const char *Core : Cores) {
    auto TM = makeTargetMachine("sarvoth", Core);
    const MCSubtargetInfo &STI = *TM->getSubtargetImpl();
    for (unsigned Row = 0; Row < getNumOpcodeRows(); ++Row) {
      unsigned Opcode = getRowOpcode(Row);
      const SarvothOpcodeInfo *Info = getOpcodeInfo(Opcode);
      if (!Info->EncodingMask)
        continue;
      SmallVector<unsigned, 2> Found;
      // The fixed bits alone, with all operand fields left as they are in EncodingBits, must lead
      // to exactly one opcode on a core that has it and to none on a core that lacks it.
      findOpcodesByEncoding(getSarvothISAInfo().isWideForm(Opcode), getSarvothISAInfo().getUnit(Opcode) == UnitADD,
                            Info->EncodingBits, STI, Found);
      if (isOpcodeAvailable(Opcode, STI))
        EXPECT_EQ(std::vector<unsigned>(Found.begin(), Found.end()), std::vector<unsigned>{Opcode})
            << Core << " " << nameOf(Opcode);
      else
        EXPECT_TRUE(Found.empty()) << Core << " " << nameOf(Opcode);
    }
  }
  // The no-operations keep their words and differ by width only.
  auto TM = makeTargetMachine("sarvoth", "tQAx");
  const MCSubtargetInfo &STI = *TM->getSubtargetImpl();
  // The two FMA rows share one word, so only Wide tells them apart. The two ADD rows have words
  // that differ in the lowest bit as well.
  struct {
    uint32_t Word;
    bool Wide, Add;
    unsigned Opcode;
  } Nops[] = {{0x701963, false, false, FMA_NOP_i32}, {0x701963, true, false, FMA_NOP_i64},
              {0x3D964, false, true, ADD_NOP_i32},   {0x3D965, true, true, ADD_NOP_i64}};
  for (auto &C : Nops) {
    SmallVector<unsigned, 2> Found;
    findOpcodesByEncoding(C.Wide, C.Add, C.Word, STI, Found);
    EXPECT_EQ(std::vector<unsigned>(Found.begin(), Found.end()), std::vector<unsigned>{C.Opcode});
    SarvothUnitInstr I;
    ASSERT_TRUE(decodeUnitInstr(C.Word, C.Wide, C.Add, STI, I));
    EXPECT_EQ(I.Opcode, C.Opcode);
  }
  SarvothUnitInstr I;
  EXPECT_FALSE(decodeUnitInstr(0x3D965, false, true, STI, I)) << "the 64-bit NOP's word at 32 bits";
}

TEST(InstEncodingTest, ModifierPlacement) {
  // The product's sign families: a type-2 family counted when set, a type-4
  // family, and a type-5 flag set for the opcode.
  const unsigned Mul = FMA_FMUL_f32_RR;
  // Encodes the product with the given modifiers on its two sources and the other five roles
  // unset. The list has seven entries; were NumModifierRoles larger, the rest of the array would
  // be 0 instead of UnsetModifierWord.
  auto encodeMul = [&](std::initializer_list<uint16_t> Src0, std::initializer_list<uint16_t> Src1,
                       unsigned &Count, unsigned &Family) {
    uint64_t Words[NumModifierRoles] = {encode(Mul, OperandRole::Src0Mod, Src0), encode(Mul, Src1Mod, Src1),
                                        UnsetModifierWord, UnsetModifierWord, UnsetModifierWord,
                                        UnsetModifierWord, UnsetModifierWord};
    uint64_t Encoding = 0, Written = 0;
    EXPECT_TRUE(encodeInstructionModifiers(Encoding, Words, Mul, Written, Count, Family));
    // Encoding started at 0, so any bit set outside Written would be one the encoder placed
    // without reporting it.
    EXPECT_EQ(Encoding & ~Written, 0u) << "only written bits are set";
    return Encoding;
  };
  ModifierRoleCursor Dst(Mul, OperandRole::DstMod);
  // Finds the destination role's first family of a type. When there is none the failure is
  // recorded and the first slot returned, because the function has to return some reference.
  auto slotOf = [&](unsigned Type) -> const SarvothFamilySlot & {
    for (unsigned S = Dst.slotBegin(); S < Dst.slotEnd(); ++S)
      if (getModifierFamily(getModifierEntry(S).Family).Type == Type)
        return getModifierEntry(S);
    ADD_FAILURE() << "no family of type " << Type;
    return getModifierEntry(Dst.slotBegin());
  };
  const SarvothFamilySlot &Sign = slotOf(2), &Both = slotOf(4), &Listed = slotOf(5);
  // The shift binds tighter than the mask: a field of width 2 at position p gives (Encoding >> p)
  // & 3.
  auto field = [](uint64_t Encoding, const SarvothFamilySlot &S) {
    return Encoding >> S.EncodingPosition & ((1u << getModifierFamily(S.Family).Width) - 1);
  };
  unsigned Count, Family;
  uint64_t E = encodeMul({}, {}, Count, Family);
  // With nothing to count, Family comes back as the number of families, one past the last valid
  // index. The type-5 flag is set although no modifier asked for it.
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Family, getNumModifierFamilies());
  EXPECT_EQ(field(E, Listed), 1u);
  // Sign has one bit for each source: Neg on source 0 gives 1, on source 1 gives 2. Negating both
  // does not give 3; Sign stays 0 and Both becomes 1.
  E = encodeMul({Neg}, {}, Count, Family);
  EXPECT_EQ(field(E, Sign), 1u);
  EXPECT_EQ(field(E, Both), 0u);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(Family, Sign.Family);
  E = encodeMul({}, {Neg}, Count, Family);
  EXPECT_EQ(field(E, Sign), 2u);
  E = encodeMul({Neg}, {Neg}, Count, Family);
  EXPECT_EQ(field(E, Sign), 0u);
  EXPECT_EQ(field(E, Both), 1u);
  EXPECT_EQ(Count, 0u) << "type 4 is not counted";

  // The float add encodes both absolute values only with its sources in
  // descending order and the second not negated.
  SarvothUnitInstr I = defaults(FMA_FADD_f32_RR);
  I.Words[0] = encode(FMA_FADD_f32_RR, OperandRole::Src0Mod, {Abs});
  I.Words[1] = encode(FMA_FADD_f32_RR, Src1Mod, {Abs});
  // Selectors 1 then 2 are ascending, which is refused; 3 then 2 below is descending and accepted.
  I.Selectors[0] = 1;
  I.Selectors[1] = 2;
  uint64_t Encoding;
  std::string Error;
  EXPECT_FALSE(encodeUnitInstr(I, Encoding, &Error));
  EXPECT_EQ(Error, "Invalid combination of modifiers and source operands");
  I.Selectors[0] = 3;
  EXPECT_TRUE(encodeUnitInstr(I, Encoding, &Error));
  // The same through an MC instruction's operands.
  MCInst MI;
  // Operand order is destination, source 0, its modifiers, source 1, its modifiers, destination
  // modifiers.
  MI.setOpcode(FMA_FADD_f32_RR);
  MI.addOperand(MCOperand::createReg(R0));
  MI.addOperand(MCOperand::createReg(R1));
  MI.addOperand(MCOperand::createImm(I.Words[0]));
  MI.addOperand(MCOperand::createReg(R2));
  MI.addOperand(MCOperand::createImm(I.Words[1]));
  MI.addOperand(MCOperand::createImm(UnsetModifierWord));
  // Source 0's selector sits in bits 0 to 2 and source 1's in bits 3 to 5, so 3 and 2 give 19.
  // They must be in the word before the modifiers are encoded, since the order check reads them
  // from there.
  uint64_t Selectors = 3 | 2 << 3, FromWords = Selectors, Written = 0;
  EXPECT_TRUE(encodeInstructionModifiers(Selectors, MI, FMA_FADD_f32_RR, Written, Count, Family));
  EXPECT_TRUE(encodeInstructionModifiers(FromWords, I.Words, FMA_FADD_f32_RR, Written, Count, Family));
  EXPECT_EQ(Selectors, FromWords);
  // Adding the opcode's fixed bits must give the very word encodeUnitInstr produced above.
  EXPECT_EQ(Selectors | getOpcodeEncoding(FMA_FADD_f32_RR).first, Encoding);
  // Only the selectors change, to 1 and 2; MI is the same, so the refusal comes from the word and
  // not from MI's registers.
  Selectors = 1 | 2 << 3;
  EXPECT_FALSE(encodeInstructionModifiers(Selectors, MI, FMA_FADD_f32_RR, Written, Count, Family));

  // placeFamilyField clears the field first; 32 and up is the high word.
  uint64_t Word = ~0ull;
  // Starting from all ones shows the clearing: bits 40 to 42 are emptied and 5 is written, leaving
  // bit 41 as the only zero. Merely or-ing the value in would leave the word unchanged.
  placeFamilyField(18, 0x5, 0, Word, 40);
  EXPECT_EQ(Word, ~0ull & ~(uint64_t(7) << 40) | uint64_t(5) << 40);
}

TEST(InstEncodingTest, BadEncodingsAndBadInstructions) {
  auto TM = makeTargetMachine("sarvoth", "tQAx");
  const MCSubtargetInfo &STI = *TM->getSubtargetImpl();
  uint64_t Encoding;
  std::string Error;
  SarvothUnitInstr I = defaults(FMA_and_ADD_SEG_ADD_i32_RR);
  EXPECT_FALSE(encodeUnitInstr(I, Encoding, &Error));
  EXPECT_EQ(Error, "Not a hardware instruction");
  I = defaults(FMA_FMUL_f32_RR);
  I.Selectors[0] = 4;
  EXPECT_FALSE(encodeUnitInstr(I, Encoding, &Error)) << "a constant selector on a register form";
  EXPECT_EQ(Error, "Invalid source selector");
  I = defaults(FMA_FMUL_f32_RI);
  // 9 lies beyond the eight selectors, whereas the 4 above was a valid selector on the wrong kind
  // of form.
  I.Selectors[1] = 9;
  EXPECT_FALSE(encodeUnitInstr(I, Encoding, &Error));
  I = defaults(ADD_COP_RRI);
  // The range is tested on both sides, 256 above it and -1 below it.
  I.Immediates[2] = 256;
  EXPECT_FALSE(encodeUnitInstr(I, Encoding, &Error));
  EXPECT_EQ(Error, "Immediate out of range");
  I.Immediates[2] = -1;
  EXPECT_FALSE(encodeUnitInstr(I, Encoding, &Error));
  I = defaults(INSTRUCTION_LIST_END);
  EXPECT_FALSE(encodeUnitInstr(I, Encoding, &Error));

  // Stray bits outside every field, and words of no form, do not decode.
  I = defaults(FMA_FMUL_f32_RR);
  ASSERT_TRUE(encodeUnitInstr(I, Encoding));
  SarvothUnitInstr D;
  EXPECT_TRUE(decodeUnitInstr(Encoding, false, false, STI, D));
  EXPECT_FALSE(decodeUnitInstr(Encoding | 1ull << 62, false, false, STI, D));
  EXPECT_FALSE(decodeUnitInstr(Encoding, true, false, STI, D)) << "at the other width";
  // These words are not required to fail. If one does decode for some unit and width, it must
  // encode back to the same word.
  for (uint64_t Word : {0x7FFFFFull, 0ull, ~0ull})
    for (bool Add : {false, true})
      for (bool Wide : {false, true})
        if (decodeUnitInstr(Word, Wide, Add, STI, D)) {
          uint64_t Again;
          EXPECT_TRUE(encodeUnitInstr(D, Again));
          EXPECT_EQ(Again, Word);
        }
}

TEST(InstEncodingTest, RewritingMCInstructions) {
  auto TM = makeTargetMachine("sarvoth", "tQAx");
  const uint64_t U = UnsetModifierWord;
  auto inst = [](unsigned Opcode, std::initializer_list<MCOperand> Ops) {
    SarvothMCInst MI;
    MI.setOpcode(Opcode);
    for (const MCOperand &Op : Ops)
      MI.addOperand(Op);
    return MI;
  };
  auto reg = [](unsigned R) { return MCOperand::createReg(R); };
  auto imm = [](int64_t V) { return MCOperand::createImm(V); };

  // A hardware instruction is left alone; so is a request of another kind.
  SarvothMCInst Mul = inst(FMA_FMUL_f32_RR, {reg(R0), reg(R1), imm(U), reg(R2), imm(U), imm(U)});
  SmallVector<SarvothMCInst, 2> Out;
  // expandMCInst returns 1 when it leaves the instruction alone, with Out untouched, and 0 when it
  // has put a replacement in Out.
  EXPECT_EQ(expandMCInst(Mul, ExpandAlias, Out), 1u);
  EXPECT_TRUE(Out.empty());
  // The immediate 8 stands in an RR opcode on purpose, to see the form corrected. The last operand
  // keeps its low four bits for a kind, so the modifier word is shifted up by 4.
  SarvothMCInst Load =
      inst(ADD_LOAD_f32_RR, {reg(R0), reg(R1), imm(U), imm(8), imm(U),
                             imm(encode(ADD_LOAD_f32_RR, OperandRole::DstMod, {Stream}) << 4)});
  EXPECT_EQ(expandMCInst(Load, ExpandPlain, Out), 1u);
  EXPECT_TRUE(Out.empty());
  // A typed alias becomes its target, in the form of its operands.
  EXPECT_EQ(expandMCInst(Load, ExpandAlias, Out), 0u);
  ASSERT_EQ(Out.size(), 1u);
  EXPECT_EQ(Out[0].getOpcode(), unsigned(ADD_LOAD_i32_RI));
  EXPECT_EQ(Out[0].getOperand(3).getImm(), 8);
  EXPECT_EQ(uint64_t(Out[0].getOperand(5).getImm()), encode(ADD_LOAD_i32_RR, OperandRole::DstMod, {Stream}) << 4);
  EXPECT_EQ(getMCInstShape(Out[0]), getSarvothISAInfo().getOperandShape(ADD_LOAD_i32_RI));
  // A pair gives its first instruction; the null register fills kind 4.
  Out.clear();
  // Out was cleared first, so the single entry expected below comes from the pair and not from the
  // load.
  SarvothMCInst Pair = inst(FMA_and_ADD_SEG_ADD_i32_RR, {reg(R0), reg(R1), imm(U), reg(R2), imm(U), imm(U)});
  EXPECT_EQ(expandMCInst(Pair, ExpandSequence, Out), 0u);
  ASSERT_EQ(Out.size(), 1u);
  EXPECT_EQ(Out[0].getOpcode(), unsigned(FMA_SEG_ADD_i32_R));
  // The first half writes T0 in place of the pair's destination R0, and the low four bits of its
  // operand 3 are 1.
  EXPECT_EQ(Out[0].getOperand(0).getReg(), unsigned(T0));
  EXPECT_EQ(Out[0].getOperand(3).getImm() & 0xF, 1);

  // Typed aliases in tuples: the slot takes the new instruction and its word
  // is cleared.
  SarvothMCTuple Tuples[2];
  // Slot word 0 goes with FMA and word 1 with ADD. Non-zero values make it visible that only the
  // rewritten slot's word is cleared.
  Tuples[0].SlotWords[0] = Tuples[0].SlotWords[1] = 7;
  // The cast assigns the MCInst part alone and leaves the slot's other members as they were.
  static_cast<MCInst &>(Tuples[0].ADD) = Load;
  static_cast<MCInst &>(Tuples[1].FMA) = Mul;
  Tuples[1].SlotWords[0] = 5;
  expandTypedAliases(Tuples);
  EXPECT_EQ(Tuples[0].ADD.getOpcode(), unsigned(ADD_LOAD_i32_RI));
  EXPECT_EQ(Tuples[0].SlotWords[1], 0u);
  EXPECT_EQ(Tuples[0].SlotWords[0], 7u);
  EXPECT_EQ(Tuples[1].FMA.getOpcode(), unsigned(FMA_FMUL_f32_RR));
  EXPECT_EQ(Tuples[1].SlotWords[0], 5u);

  // Exchanging two sources' modifiers keeps the sources.
  SarvothMCInst Mods = inst(FMA_FMUL_f32_RR, {reg(R0), reg(R1), imm(encode(FMA_FMUL_f32_RR, OperandRole::Src0Mod, {Neg})),
                                              reg(R2), imm(encode(FMA_FMUL_f32_RR, Src1Mod, {H1, Abs})), imm(U)});
  // A non-zero flag shows that the swapped copy carries over more than opcode and operands.
  Mods.Flag0 = 3;
  SarvothMCInst Swapped;
  ASSERT_TRUE(swapSourceModifiersMC(Swapped, Mods, OperandRole::Src0Mod, Src1Mod));
  EXPECT_EQ(uint64_t(Swapped.getOperand(2).getImm()), encode(FMA_FMUL_f32_RR, OperandRole::Src0Mod, {H1, Abs}));
  EXPECT_EQ(uint64_t(Swapped.getOperand(4).getImm()), encode(FMA_FMUL_f32_RR, Src1Mod, {Neg}));
  EXPECT_EQ(Swapped.getOperand(1).getReg(), unsigned(R1));
  EXPECT_EQ(Swapped.Flag0, 3u);
  // The destination's modifiers do not belong to a source, so they cannot take part in an
  // exchange.
  EXPECT_FALSE(swapSourceModifiersMC(Swapped, Mods, OperandRole::Src0Mod, OperandRole::DstMod));
}

TEST(InstEncodingTest, ModifierText) {
  auto TM = makeTargetMachine("sarvoth", "tQAx");
  struct {
    unsigned Opcode;
    OperandRole Role;
    std::initializer_list<uint16_t> Ids;
    // Expected text from printModifiers, then from printModifiersSplit with true and with false.
    // Which part takes a member depends on the opcode: .h1 is in Rest for the multiply and in Half
    // for the 16-bit branch. The text does not follow the order of Ids: Neg, H1, Abs prints as
    // .h1.neg.abs.
    const char *All, *Rest, *Half;
  } Cases[] = {
      {FMA_FMUL_f32_RR, OperandRole::Src0Mod, {}, "", "", ""},
      {FMA_FMUL_f32_RR, OperandRole::Src0Mod, {H0}, "", "", ""}, // the default
      {FMA_FMUL_f32_RR, OperandRole::Src0Mod, {Neg, H1, Abs}, ".h1.neg.abs", ".h1.neg.abs", ""},
      {ADD_BRANCHZ_i16_RR, OperandRole::Src0Mod, {H1}, ".h1", "", ".h1"},
      {ADD_BRANCHZ_i16_RR, OperandRole::DstMod, {Lt}, ".lt", ".lt", ""},
  };
  for (auto &C : Cases) {
    ModifierRoleCursor Cursor(C.Opcode, C.Role);
    uint64_t Word = encode(C.Opcode, C.Role, C.Ids);
    std::string All, Rest, Half;
    printModifiers(All, Cursor, Word);
    printModifiersSplit(Rest, Cursor, Word, true);
    printModifiersSplit(Half, Cursor, Word, false);
    EXPECT_EQ(All, C.All);
    EXPECT_EQ(Rest, C.Rest);
    EXPECT_EQ(Half, C.Half);
  }
  SmallVector<uint16_t, 8> Ids;
  appendFamilyMembers(18, Ids);
  // The members come in the family's own order, not by id, which would put Ge (87) before Gt (88).
  EXPECT_EQ(std::vector<uint16_t>(Ids.begin(), Ids.end()), (std::vector<uint16_t>{Eq, Ne, Lt, Le, Gt, Ge}));
  // Ids still holds the six members from before, so an unchanged size proves that nothing was
  // appended.
  appendFamilyMembers(getNumModifierFamilies(), Ids);
  EXPECT_EQ(Ids.size(), 6u) << "no family, no members";
}

} // namespace
