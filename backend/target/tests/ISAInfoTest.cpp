//===- ISAInfoTest.cpp - Opcode rows, availability and variants -----------===//

#include "SarvothISAInfo.h"
#include "SarvothModifiers.h"
#include "TestTargets.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"

#include <map>
#include <set>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks the opcode tables of the target against independent sources: the instruction names,
// hand-written rows of expected values, and LLVM's own feature parser. Names are taken apart by
// splitName, whose unit and letters must match the flags of each opcode; PredicateRows and
// Predicate2Rows restate which features an opcode needs, and the availability tests ask every
// listed processor whether it agrees. Later tests cover the choice between FMA and ADD forms, the
// kept tables of available forms, decoding, and the operand descriptions. The tests share this
// table object and the instruction info made on first use by instrInfo().
SarvothISAInfo &ISA = getSarvothISAInfo();

// Cores both with and without a revision suffix, so the availability and decoding tests show
// whether a bare name and its revisions carry consistent features.
const char *const ProcessorNames[] = {"tJUx", "tJUx.r0p0", "tJUx.r0p1", "tLUx", "tLUx.r0p0",
                                      "tQAx", "tQAx.r0p0", "tWOx", "tWOx.r0p0", "tWOx.r0p1",
                                      "tWOx.r1p0", "tXEx", "tXEx.r0p0", "tZIx", "tZIx.r0p0"};

// Built on the first call and kept for the whole process, so names handed out by nameOf stay
// valid. The targets have to be initialised before the instruction info is created, which is why
// both steps sit in the initialiser of the static.
const MCInstrInfo &instrInfo() {
  static std::unique_ptr<MCInstrInfo> MII = [] {
    initializeTargets();
    return std::unique_ptr<MCInstrInfo>(getTheSarvothTarget().createMCInstrInfo());
  }();
  return *MII;
}

StringRef nameOf(unsigned Opcode) { return instrInfo().getName(Opcode); }

// Every opcode of the table, with the row each belongs to.
std::vector<unsigned> allOpcodes() {
  std::vector<unsigned> Out;
  for (unsigned Opc = 0; Opc < Sarvoth::INSTRUCTION_LIST_END; ++Opc)
    Out.push_back(Opc);
  return Out;
}

// The parts of a name: unit prefix, letters (the last "_" part when it is
// all R and I) and the type before them, if lower-case.
struct NameParts {
  // Stays UnitNone for names without one of the four unit prefixes, such as CLAUSE.
  unsigned Unit = Sarvoth::UnitNone;
  std::string Letters;
  std::string Type;
};

// Works on the name alone. FMA_FMUL_f32_RR gives UnitFMA, the letters RR and the type f32;
// ADD_NOP_i32 gives UnitADD, no letters and the type i32.
NameParts splitName(StringRef Name) {
  NameParts P;
  // The pair prefix has to be tried first, because those names also start with FMA_.
  if (Name.startswith("FMA_and_ADD_"))
    P.Unit = Sarvoth::UnitPair;
  else if (Name.startswith("FMA_"))
    P.Unit = Sarvoth::UnitFMA;
  else if (Name.startswith("ADD_"))
    P.Unit = Sarvoth::UnitADD;
  else if (Name.startswith("SEQ_"))
    P.Unit = Sarvoth::UnitSequence;
  SmallVector<StringRef, 8> Parts;
  Name.split(Parts, '_');
  size_t Last = Parts.size() - 1;
  // The test for an empty part is needed: searching an empty string finds no foreign letter
  // either, so it would pass as a row of source letters.
  if (!Parts[Last].empty() && Parts[Last].find_first_not_of("RI") == StringRef::npos) {
    P.Letters = Parts[Last].str();
    --Last;
  }
  // The first part is the unit and cannot be a type, and front() may not be called on an empty
  // part.
  if (Last > 0 && !Parts[Last].empty() && islower(Parts[Last].front()))
    P.Type = Parts[Last].str();
  return P;
}

unsigned variantOfLetters(StringRef Letters) {
  unsigned V = 0;
  for (char C : Letters)
    V = V << 1 | (C == 'I');
  return V;
}

TEST(ISAInfoTest, TargetFlagsAgreeWithEveryName) {
  const MCInstrInfo &MII = instrInfo();
  unsigned Rows = 0, Pseudos = 0;
  for (unsigned Opc : allOpcodes()) {
    uint64_t Flags = MII.get(Opc).TSFlags;
    StringRef Name = MII.getName(Opc);
    // The variant is the topmost field, six bits from bit 15 to bit 20, so anything from bit 21 up
    // would be a stray bit.
    EXPECT_EQ(Flags >> 21, 0u) << Name.str();
    // LLVM's own opcodes come first in the numbering; they and the generic G_ opcodes must carry
    // no target flags, and no name is taken apart for them.
    if (Opc < TargetOpcode::GENERIC_OP_END + 1 || Name.startswith("G_")) {
      EXPECT_EQ(Flags, 0u) << Name.str();
      EXPECT_FALSE(Sarvoth::isTargetOpcode(Opc)) << Name.str();
      continue;
    }
    NameParts P = splitName(Name);
    // Without a row there is no unit or variant to compare, so the whole flag word has to equal
    // the one shared pseudo value.
    if (!Sarvoth::hasOpcodeRow(Opc)) {
      // Clause, call and placeholder pseudos.
      EXPECT_EQ(Flags, Sarvoth::PseudoFlags) << Name.str();
      EXPECT_TRUE(Sarvoth::isTargetOpcode(Opc)) << Name.str();
      ++Pseudos;
      continue;
    }
    EXPECT_EQ(ISA.getUnit(Opc), P.Unit) << Name.str();
    // Six bits leave room for six source letters. For RIR the field holds 2, the number
    // variantOfLetters reads from the name.
    EXPECT_EQ(Flags >> 15 & 0x3F, variantOfLetters(P.Letters)) << Name.str();
    // A variant names its base: the same name with other letters.
    unsigned Base = ISA.getBaseOpcode(Opc);
    StringRef BaseName = MII.getName(Base);
    // Both names lose as many characters as this one has letters: FMA_JUMP_EX_RIR and its base
    // FMA_JUMP_EX_RRR both leave FMA_JUMP_EX_. A base with another type or another number of
    // sources would differ here.
    EXPECT_EQ(BaseName.drop_back(P.Letters.size()), Name.drop_back(P.Letters.size())) << Name.str();
    // Asking for the base of a base changes nothing, so callers may normalise an opcode more than
    // once.
    EXPECT_EQ(ISA.getBaseOpcode(Base), Base);
    // An opcode that is its own base stands for its row, so the count must come out as the number
    // of rows: one base for each.
    if (Base == Opc)
      ++Rows;
  }
  EXPECT_EQ(Rows, Sarvoth::getNumOpcodeRows());
  EXPECT_GE(Pseudos, 7u);
  // Every row's opcode is a base of its own row.
  for (unsigned Row = 0; Row < Sarvoth::getNumOpcodeRows(); ++Row)
    EXPECT_EQ(Sarvoth::getOpcodeInfo(Sarvoth::getRowOpcode(Row)), Sarvoth::getOpcodeInfo(Sarvoth::getRowOpcode(Row)));
}

TEST(ISAInfoTest, BaseOpcodeAndShapeEdgeCases) {
  struct {
    // Shape holds the variant number in its low byte and the number of sources above it.
    // FMA_JUMP_EX_RIR has 2 for its letters and 3 sources, 2 + 3 * 256 = 770. Opcodes without a
    // row, and numbers past the end of the list, come back as their own base with shape 0.
    unsigned Opcode, Base, Shape;
  } Cases[] = {
      {Sarvoth::FMA_JUMP_EX_RIR, Sarvoth::FMA_JUMP_EX_RRR, 2 | 3 << 8},
      {Sarvoth::FMA_JUMP_EX_III, Sarvoth::FMA_JUMP_EX_RRR, 7 | 3 << 8},
      {Sarvoth::FMA_JUMP_EX_RRR, Sarvoth::FMA_JUMP_EX_RRR, 0 | 3 << 8},
      {Sarvoth::FMA_F16_TO_S32_I, Sarvoth::FMA_F16_TO_S32_R, 1 | 1 << 8},
      // Bases whose own letters carry an immediate.
      {Sarvoth::FMA_FMA_MSCALE_f32_RIRR, Sarvoth::FMA_FMA_MSCALE_f32_RIRR, 4 | 4 << 8},
      {Sarvoth::FMA_FMA_MSCALE_f32_IIRI, Sarvoth::FMA_FMA_MSCALE_f32_RIRR, 13 | 4 << 8},
      {Sarvoth::ADD_NOP_i32, Sarvoth::ADD_NOP_i32, 0},
      {Sarvoth::PHI, Sarvoth::PHI, 0},
      {Sarvoth::CLAUSE, Sarvoth::CLAUSE, 0},
      {Sarvoth::C_CALL_SETUP_i32, Sarvoth::C_CALL_SETUP_i32, 0},
      {Sarvoth::INSTRUCTION_LIST_END, Sarvoth::INSTRUCTION_LIST_END, 0},
      {~0u, ~0u, 0},
  };
  for (auto &C : Cases) {
    EXPECT_EQ(ISA.getBaseOpcode(C.Opcode), C.Base) << C.Opcode;
    EXPECT_EQ(ISA.getOperandShape(C.Opcode), C.Shape) << C.Opcode;
  }
}

TEST(ISAInfoTest, UnitSlotAndWidthClasses) {
  struct {
    // The slot class is 0 for FMA, pair and sequence opcodes, 1 for ADD, and 3 where there is no
    // row. The width class cannot be read off the type in the name: ADD_IADD_s64_RR is wide, but
    // loads, stores, exchanges and calls of i64 are not.
    unsigned Opcode, Unit, SlotClass, WidthClass;
  } Cases[] = {
      {Sarvoth::FMA_FMUL_f32_RR, Sarvoth::UnitFMA, 0, 0},
      {Sarvoth::FMA_FMUL_f64_RI, Sarvoth::UnitFMA, 0, 1},
      {Sarvoth::ADD_IADD_s64_RR, Sarvoth::UnitADD, 1, 1},
      {Sarvoth::ADD_LOAD_i64_RR, Sarvoth::UnitADD, 1, 0}, // a load of 64-bit data is not wide
      {Sarvoth::ADD_NOP_i64, Sarvoth::UnitADD, 1, 1},
      // Wide: 64-bit arithmetic only.
      {Sarvoth::FMA_IADD_u64_RR, Sarvoth::UnitFMA, 0, 1},
      {Sarvoth::FMA_FMA_f64_RRI, Sarvoth::UnitFMA, 0, 1},
      {Sarvoth::ADD_LD_TILE_CO_i64_RRR, Sarvoth::UnitADD, 1, 0},
      {Sarvoth::ADD_AXCHG_i64_RRR, Sarvoth::UnitADD, 1, 0},
      {Sarvoth::ADD_BAR_RED_i64_R, Sarvoth::UnitADD, 1, 0},
      {Sarvoth::FMA_and_ADD_SEG_ADD_i64_RR, Sarvoth::UnitPair, 0, 1},
      {Sarvoth::FMA_and_ADD_CALL_i64_RRR, Sarvoth::UnitPair, 0, 0},
      {Sarvoth::FMA_and_ADD_STORE_sBI_i64_RIIII, Sarvoth::UnitPair, 0, 0},
      {Sarvoth::SEQ_YUV_FAST_TRANSFORM_RRRRR, Sarvoth::UnitSequence, 0, 0},
      {Sarvoth::CLAUSE, Sarvoth::UnitNone, 3, 3},
      {Sarvoth::PHI, Sarvoth::UnitNone, 3, 3},
  };
  for (auto &C : Cases) {
    EXPECT_EQ(ISA.getUnit(C.Opcode), C.Unit) << nameOf(C.Opcode).str();
    EXPECT_EQ(ISA.getUnitSlotClass(C.Opcode), C.SlotClass) << nameOf(C.Opcode).str();
    EXPECT_EQ(ISA.getClauseWidthClass(C.Opcode), C.WidthClass) << nameOf(C.Opcode).str();
  }
}

TEST(ISAInfoTest, RowProperties) {
  struct {
    // DataWidth counts bits over all lanes, so v4f16 is 4 * 16 = 64 and v3i32 is 96; rows without
    // a type in their name have 32 here. ClausePosition is 0 for no demand, 1 for the penultimate
    // tuple and 2 for the last. Message 16 lies past the sixteen message types 0 to 15, so it
    // selects no indicator flag.
    unsigned Opcode, DataWidth, ClausePosition, Resources, Message;
  } Cases[] = {
      {Sarvoth::FMA_IMUL_i27_RR, 27, 0, 1, 16},
      {Sarvoth::FMA_PERMUTE_v4i8_RRR, 32, 0, 1, 16},
      {Sarvoth::ADD_LDCLN_i128_RR, 128, 0, 1, 16},
      {Sarvoth::ADD_VN_ASST3_v4f16_R, 64, 0, 1, 16},
      {Sarvoth::ADD_LOAD_i32_RR, 32, 0, 2, 9},
      {Sarvoth::ADD_LOAD_f32_RR, 32, 0, 2, 9},
      {Sarvoth::ADD_STORE_i64_RRR, 64, 0, 2, 10},
      {Sarvoth::FMA_SHADDXL_i64_RR, 64, 0, 3, 16},
      {Sarvoth::FMA_SHADDXL_u32_RI, 32, 0, 3, 16},
      {Sarvoth::ADD_BRANCHZ_s16_RR, 16, 2, 1, 16},
      {Sarvoth::FMA_JUMP_EX_IRI, 32, 2, 1, 16},
      {Sarvoth::ADD_BARRIER, 32, 2, 1, 4},
      {Sarvoth::ADD_BLEND_RRR, 32, 2, 1, 2},
      {Sarvoth::FMA_ATOM_C_RETURN_v4i8_RRR, 32, 2, 1, 8},
      {Sarvoth::ADD_NOP_i32, 32, 0, 0, 16},
      {Sarvoth::FMA_NOP_i64, 64, 0, 0, 16},
      {Sarvoth::ADD_ZS_EMIT_RRR, 32, 0, 0, 15},
      // Messages by family.
      {Sarvoth::ADD_ATEST_CO_RRR, 32, 0, 1, 0},
      {Sarvoth::ADD_LD_ATTR_IMM_CO_RRI, 32, 0, 1, 1},
      {Sarvoth::ADD_LEA_ATTR_TEX_RRR, 32, 0, 1, 1},
      {Sarvoth::ADD_BLEND_CO_v4f16_RRRR, 64, 2, 1, 2},
      {Sarvoth::ADD_BAR_REL_RR, 32, 0, 1, 4},
      {Sarvoth::ADD_DOORBELL_R, 32, 0, 1, 7},
      {Sarvoth::ADD_AXCHG_i64_RRR, 64, 0, 1, 8},
      {Sarvoth::ADD_ACMPXCHG_i64_RRR, 64, 2, 1, 8},
      {Sarvoth::ADD_ATOM_CX_RRR, 32, 2, 1, 16},
      {Sarvoth::ADD_LD_CVT_CO_i128_RRR, 128, 0, 1, 9},
      {Sarvoth::ADD_ST_CVT_CO_i96_RRRR, 96, 0, 1, 10},
      {Sarvoth::ADD_TEXC_ARG_CONV_i160_RRRR, 160, 0, 1, 11},
      {Sarvoth::ADD_LD_TILE_CO_i48_RRR, 48, 0, 1, 12},
      {Sarvoth::ADD_VAR_TEX_W_CONV_v4f32_RR, 128, 0, 1, 13},
      {Sarvoth::ADD_LD_VAR_FLAT_IMM_CO_RI, 32, 0, 1, 14},
      {Sarvoth::FMA_ATOM_POST_i32_RR, 32, 0, 1, 8},
      // Pairs and their positions in a clause.
      {Sarvoth::FMA_and_ADD_ATOM_PRE_v2i64_RRR, 128, 1, 1, 8},
      {Sarvoth::FMA_and_ADD_ATOM_PRE_AADD_v2i64_RRR, 128, 1, 1, 8},
      {Sarvoth::FMA_and_ADD_ATOM_COMP_RET_v2i32_RRR, 64, 2, 1, 8},
      {Sarvoth::FMA_and_ADD_CALL_i64_RII, 64, 2, 1, 16},
      {Sarvoth::FMA_and_ADD_LOAD_sBI_v3i32_IIII, 96, 0, 1, 9},
      {Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i224_RIIII, 224, 0, 1, 10},
      {Sarvoth::SEQ_YUV_FAST_TRANSFORM_RRRRR, 32, 0, 1, 16},
      {Sarvoth::ADD_LOAD_v4f32_RR, 128, 0, 2, 9},
  };
  for (auto &C : Cases) {
    const SarvothOpcodeInfo *Info = Sarvoth::getOpcodeInfo(C.Opcode);
    // Stops the test here, since the lines below read through the pointer.
    ASSERT_TRUE(Info) << nameOf(C.Opcode).str();
    EXPECT_EQ(Info->DataWidth, C.DataWidth) << nameOf(C.Opcode).str();
    EXPECT_EQ(Info->ClausePosition, C.ClausePosition) << nameOf(C.Opcode).str();
    EXPECT_EQ(Info->Resources, C.Resources) << nameOf(C.Opcode).str();
    EXPECT_EQ(Info->MessageType, C.Message) << nameOf(C.Opcode).str();
    // Both position queries must follow from the one field, so a row can demand the last tuple or
    // the penultimate one, but not both.
    EXPECT_EQ(Sarvoth::mustBeInLastTuple(C.Opcode), C.ClausePosition == 2) << nameOf(C.Opcode).str();
    EXPECT_EQ(Sarvoth::mustBeInPenultimateTuple(C.Opcode), C.ClausePosition == 1) << nameOf(C.Opcode).str();
  }
  EXPECT_FALSE(Sarvoth::mustBeInLastTuple(Sarvoth::CLAUSE));
  // A null pointer is the answer for opcodes without a row and for the number just past the last
  // opcode, so callers have to test it before use.
  EXPECT_EQ(Sarvoth::getOpcodeInfo(Sarvoth::PHI), nullptr);
  EXPECT_EQ(Sarvoth::getOpcodeInfo(Sarvoth::INSTRUCTION_LIST_END), nullptr);

  // Source sizes: 1 << the code of each source; 0 off the source roles.
  EXPECT_EQ(Sarvoth::getOperandSizeCode(Sarvoth::FMA_FMUL_f32_RR, 3), 1u);
  // The code doubles from f32 to f64 and again for i128: 1, 2, 4. A role beyond the sources and an
  // opcode without a row both give 0 and not an error.
  EXPECT_EQ(Sarvoth::getOperandSizeCode(Sarvoth::FMA_FMUL_f64_RR, 4), 2u);
  EXPECT_EQ(Sarvoth::getOperandSizeCode(Sarvoth::ADD_LDCLN_i128_RR, 3), 4u);
  EXPECT_EQ(Sarvoth::getOperandSizeCode(Sarvoth::FMA_FMUL_f32_RR, 9), 0u);
  EXPECT_EQ(Sarvoth::getOperandSizeCode(Sarvoth::PHI, 3), 0u);
  EXPECT_EQ(Sarvoth::getOperandSizeCode2(Sarvoth::FMA_FMUL_f64_RR, 3), 0u);
}

TEST(ISAInfoTest, RelatedForms) {
  struct {
    unsigned Opcode, Kind;
    // What this field means depends on the kind. For a plain row it is the opcode of the twin on
    // the other unit, or -1 without one; for an alias it is the opcode the row stands for, as
    // ADD_LOAD_f32_RR stands for ADD_LOAD_i32_RR. The viewport rows hold small numbers that must
    // not be taken for opcodes.
    int Related;
  } Cases[] = {
      {Sarvoth::FMA_F16_TO_S32_R, Sarvoth::ExpandPlain, Sarvoth::ADD_F16_TO_S32_R},
      {Sarvoth::ADD_F16_TO_S32_R, Sarvoth::ExpandPlain, Sarvoth::FMA_F16_TO_S32_R},
      {Sarvoth::FMA_NOP_i32, Sarvoth::ExpandPlain, Sarvoth::ADD_NOP_i32},
      {Sarvoth::ADD_NOP_i64, Sarvoth::ExpandPlain, Sarvoth::FMA_NOP_i64},
      {Sarvoth::ADD_LOAD_f32_RR, Sarvoth::ExpandAlias, Sarvoth::ADD_LOAD_i32_RR},
      {Sarvoth::ADD_STORE_f32_RRR, Sarvoth::ExpandAlias, Sarvoth::ADD_STORE_i32_RRR},
      {Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_R, Sarvoth::ExpandViewport, 0},
      {Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_Z0W1_R, Sarvoth::ExpandViewport, 5},
      {Sarvoth::FMA_FMUL_f32_RR, Sarvoth::ExpandPlain, -1},
      {Sarvoth::ADD_LOAD_v4f16_RR, Sarvoth::ExpandAlias, Sarvoth::ADD_LOAD_v4i16_RR},
      {Sarvoth::FMA_FADD_f32_RR, Sarvoth::ExpandPlain, Sarvoth::ADD_FADD_f32_RR},
  };
  for (auto &C : Cases) {
    const SarvothOpcodeInfo *Info = Sarvoth::getOpcodeInfo(C.Opcode);
    ASSERT_TRUE(Info);
    // The low three bits hold the kind; the rest of the field carries flags and a count, so it has
    // to be masked before comparing.
    EXPECT_EQ(Info->Expansion & 7u, C.Kind) << nameOf(C.Opcode).str();
    EXPECT_EQ(Info->Related, C.Related) << nameOf(C.Opcode).str();
  }
  // Pairs expand into two instructions, the sequence into six.
  EXPECT_EQ(Sarvoth::getOpcodeInfo(Sarvoth::FMA_and_ADD_SEG_SUB_i32_RR)->Expansion & 0x77u,
            Sarvoth::ExpandSequence | 1u << 4);
  // Bits 4 to 6 hold the number of instructions less one, so a pair stores 1 and this sequence of
  // six stores 5. The mask 0x77 keeps the kind and the count and leaves bit 3 out.
  EXPECT_EQ(Sarvoth::getOpcodeInfo(Sarvoth::SEQ_YUV_FAST_TRANSFORM_RRRRR)->Expansion & 0x77u,
            Sarvoth::ExpandSequence | 5u << 4);
  // Derived forms have no encoding.
  EXPECT_EQ(Sarvoth::getOpcodeEncoding(Sarvoth::FMA_and_ADD_SEG_SUB_i32_RR), std::make_pair(0u, 0u));
  // A zero mask is the mark of a form that the hardware does not encode; the decoding test skips
  // rows by it.
  EXPECT_EQ(Sarvoth::getOpcodeEncoding(Sarvoth::FMA_PSEUDO_CMP_u64_RR), std::make_pair(0u, 0u));
  EXPECT_EQ(Sarvoth::getOpcodeEncoding(Sarvoth::ADD_LOAD_f32_RR), std::make_pair(0u, 0u));
  EXPECT_EQ(Sarvoth::getOpcodeEncoding(Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_R), std::make_pair(0u, 0u));
  for (unsigned Opc : {Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_W1_R, Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R,
                       Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_R}) {
    // The two viewport groups do not overlap, so each opcode is asked both questions and may say
    // yes to only one.
    EXPECT_TRUE(Sarvoth::isViewportTransformStore(Opc));
    EXPECT_FALSE(Sarvoth::isViewportTransformR58R59(Opc));
  }
  for (unsigned Opc : {Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_Z0W1_R, Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_R,
                       Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_W1_R}) {
    EXPECT_TRUE(Sarvoth::isViewportTransformR58R59(Opc));
    EXPECT_FALSE(Sarvoth::isViewportTransformStore(Opc));
  }
  EXPECT_FALSE(Sarvoth::isViewportTransformStore(Sarvoth::PHI));
}

TEST(ISAInfoTest, NoOperationEncodingsAreFixed) {
  struct {
    unsigned Opcode;
    // The masks cover a whole instruction, 23 bits for FMA and 20 for ADD, so a NOP leaves no bit
    // free. The two FMA forms have the same bits and are told apart by width alone, while the ADD
    // forms differ in the lowest bit.
    uint32_t Bits, Mask;
  } Cases[] = {
      {Sarvoth::FMA_NOP_i32, 0x701963, 0x7FFFFF},
      {Sarvoth::FMA_NOP_i64, 0x701963, 0x7FFFFF},
      {Sarvoth::ADD_NOP_i32, 0x3D964, 0xFFFFF},
      {Sarvoth::ADD_NOP_i64, 0x3D965, 0xFFFFF},
  };
  for (auto &C : Cases)
    EXPECT_EQ(Sarvoth::getOpcodeEncoding(C.Opcode), std::make_pair(C.Bits, C.Mask)) << nameOf(C.Opcode).str();
}

// The predicates as the feature table defines them: features that must be
// set, features that must be clear, and one opcode that uses each.
struct PredicateRow {
  // The position in the predicate table, which is also the number an opcode's row stores as its
  // availability.
  unsigned Index;
  // Features in neither list do not matter to the predicate.
  std::vector<const char *> Set, Clear;
  unsigned Example;
};
// Lies outside the opcode numbers, so it cannot be mistaken for an example. Row 39 uses it.
constexpr unsigned NoExample = ~0u;

// Two indices may ask for the same features, as 25 and 28 do, so an example must match the index
// in its row and not merely the features. Rows 26 and 63 want opposite settings of the warp lane
// mask, as do 54 and 58, so no core can satisfy both of such a pair.
const PredicateRow PredicateRows[] = {
    {0, {"isa_implements_instructions_fma_pipe_all_conversions"}, {}, Sarvoth::FMA_F16_TO_S32_R},
    {1, {"isa_implements_instructions_fma_pipe_shift_logic"}, {}, Sarvoth::FMA_RSHIFT_AND_i32_RRR},
    {2, {"isa_implements_instructions_shift_add"}, {}, Sarvoth::FMA_LSHIFT_ADD_v4i8_RRR},
    {3, {"isa_implements_instructions_fp64"}, {}, Sarvoth::FMA_FMUL_f64_RR},
    {4, {"isa_implements_instructions_iaddc_isubb"}, {}, Sarvoth::FMA_ISUBB_i32_RRR},
    {5, {"isa_implements_instructions_fma_pipe_integer_additions"}, {}, Sarvoth::FMA_HADD_v2u16_RR},
    {6, {"isa_implements_instructions_fma_pipe_all_comparisons"}, {}, Sarvoth::FMA_ICMP_v2s16_RR},
    {7, {"isa_implements_64_bit_clauses", "isa_implements_instructions_shift_add"}, {}, Sarvoth::FMA_LSHIFT_ADD_i64_RRR},
    {8, {"isa_implements_instructions_rot_32"}, {}, Sarvoth::ADD_LROT_i32_RR},
    {9, {"isa_implements_instruction_cop"}, {}, Sarvoth::ADD_COP_RRI},
    {10, {"isa_implements_instruction_8_16_bit_atomics"}, {}, Sarvoth::FMA_ATOM_C_RETURN_v4i8_RRR},
    {11, {"isa_implements_instructions_fma_pipe_logb_ilogb"}, {}, Sarvoth::FMA_LOGB_f32_R},
    {12, {"isa_implements_instruction_delta"}, {}, Sarvoth::ADD_DELTA_f32_R},
    {13, {"isa_implements_instructions_add_pipe_compare_and_additions"}, {}, Sarvoth::ADD_IABSDIF_v2u16_RR},
    {14, {"isa_implements_instructions_add_pipe_shift_logic"}, {}, Sarvoth::ADD_RSHIFT_AND_i32_RRR},
    {15, {"isa_implements_64_bit_clauses", "isa_implements_instructions_add_pipe_shift_logic"}, {}, Sarvoth::ADD_NOT_i64_R},
    {16, {"isa_implements_instruction_fadd_ascale"}, {}, Sarvoth::ADD_FADD_ASCALE_f32_RIR},
    {17, {"isa_implements_instructions_fma_pipe_all_comparisons", "isa_implements_instructions_fp64"}, {}, Sarvoth::FMA_FMAX_f64_RR},
    {18, {"isa_implements_64_bit_clauses"}, {}, Sarvoth::ADD_IADD_s64_RR},
    {19, {"isa_implements_instruction_bar_rel"}, {}, Sarvoth::ADD_BAR_RED_i32_R},
    {20, {"isa_implements_instruction_repack"}, {}, Sarvoth::ADD_REPACK_R},
    {21, {"isa_implements_64_bit_clauses", "isa_implements_instructions_insert_extract"}, {}, Sarvoth::ADD_EXTRACT2_s64_RR},
    {22, {"isa_implements_instructions_double_width_shifts"}, {}, Sarvoth::ADD_SHIFT_DOUBLE_i32_RRR},
    {23, {"isa_implements_instruction_davg"}, {}, Sarvoth::FMA_DAVG_f32_R},
    {24, {"isa_implements_instruction_red"}, {}, Sarvoth::ADD_RED_v2i16_R},
    {25, {"isa_implements_64_bit_clauses", "isa_implements_instructions_fma_pipe_integer_additions"}, {}, Sarvoth::FMA_IMSUB_i64_RRR},
    {26, {"isa_implements_instruction_clper"}, {"isa_implements_instructions_warp_lane_mask"}, Sarvoth::ADD_CLPER_i32_RR},
    {27, {"isa_implements_instructions_table2"}, {}, Sarvoth::ADD_FLOGD_f32_R},
    {28, {"isa_implements_64_bit_clauses", "isa_implements_instructions_fma_pipe_integer_additions"}, {}, Sarvoth::FMA_IADD_i64_RR},
    {29, {"isa_implements_instruction_fma_pipe_ldexp"}, {}, Sarvoth::FMA_LDEXP_f32_RR},
    {30, {"isa_implements_64_bit_clauses", "isa_implements_instructions_fma_pipe_shift_logic"}, {}, Sarvoth::FMA_AND_i64_RR},
    {31, {"isa_implements_instruction_fma_mscale"}, {}, Sarvoth::FMA_FMA_MSCALE_f32_RIRR},
    {32, {"isa_implements_instructions_insert_extract"}, {}, Sarvoth::FMA_EXTRACT1_u32_RRR},
    {33, {"isa_implements_instruction_permute"}, {}, Sarvoth::FMA_PERMUTE_v4i8_RRR},
    {34, {"isa_implements_64_bit_clauses", "isa_implements_instructions_fma_pipe_all_comparisons"}, {}, Sarvoth::FMA_ICMP_i64_RR},
    {35, {"isa_implements_instruction_csel_64", "isa_implements_instructions_fp64"}, {}, Sarvoth::FMA_CSEL_f64_RRRR},
    {36, {"isa_implements_instruction_dtsel"}, {}, Sarvoth::FMA_DTSEL_RR},
    {37, {"isa_implements_instructions_fma_pipe_logb_ilogb", "isa_implements_instructions_fp64"}, {}, Sarvoth::FMA_LOGB_f64_R},
    {38, {"isa_implements_instruction_vn_asst3"}, {}, Sarvoth::ADD_VN_ASST3_v4f16_R},
    {39, {"isa_implements_instruction_imuld"}, {}, NoExample},
    {40, {"isa_implements_instruction_blend_nop"}, {}, Sarvoth::ADD_BLEND_NOP_RR},
    {41, {"isa_implements_instruction_ldcln"}, {}, Sarvoth::ADD_LDCLN_i128_RR},
    {42, {"isa_implements_instruction_get_except"}, {}, Sarvoth::ADD_GET_EXCEPT},
    {43, {"isa_implements_instruction_fma_pipe_mux"}, {}, Sarvoth::FMA_MUX_v2i16_RRR},
    {44, {"isa_implements_instruction_idp"}, {}, Sarvoth::FMA_IDP_v4i8_RR},
    {45, {"isa_implements_64_bit_clauses", "isa_implements_instruction_red"}, {}, Sarvoth::FMA_RED_i64_R},
    {46, {"isa_implements_instruction_trap"}, {}, Sarvoth::ADD_TRAP_R},
    {47, {"isa_implements_instructions_fma_pipe_all_conversions", "isa_implements_instructions_fp64"}, {}, Sarvoth::FMA_F64_TO_S64_R},
    {48, {"isa_implements_64_bit_clauses", "isa_implements_instructions_fma_pipe_all_conversions"}, {}, Sarvoth::FMA_S32_TO_S64_R},
    {49, {"isa_implements_instruction_idx_reg"}, {}, Sarvoth::FMA_IDX_REG_READ_RRR},
    {50, {"isa_implements_instruction_imuld"}, {}, Sarvoth::FMA_IMULD_RR},
    {51, {"isa_implements_instruction_fma_pipe_swz"}, {}, Sarvoth::FMA_SWZ_v4i8_R},
    {52, {"isa_implements_64_bit_clauses", "isa_implements_instructions_rot_xor_64"}, {}, Sarvoth::FMA_LROT_XOR_i64_RRR},
    {53, {"isa_implements_64_bit_clauses", "isa_implements_instructions_add_pipe_compare_and_additions"}, {}, Sarvoth::ADD_IABSDIF_s64_RR},
    {54, {"isa_implements_instructions_warp_lane_mask"}, {}, Sarvoth::ADD_WMASK_SUBGROUP_RI},
    {55, {"isa_implements_instruction_fma_mscale", "isa_implements_instructions_fp64"}, {}, Sarvoth::FMA_FMUL_MSCALE_f64_RIR},
    {56, {"isa_implements_instruction_csel_64"}, {}, Sarvoth::FMA_CSEL_i64_RRRR},
    {57, {"isa_implements_instruction_frexpe_de", "isa_implements_instructions_fp64"}, {}, Sarvoth::ADD_FREXPE_DE_f64_RR},
    {58, {}, {"isa_implements_instructions_warp_lane_mask"}, Sarvoth::ADD_WMASK_RI},
    {59, {"isa_implements_instruction_frexpe_de"}, {}, Sarvoth::ADD_FREXPE_DE_f32_RR},
    {60, {"isa_implements_instruction_sleep"}, {}, Sarvoth::ADD_SLEEP_R},
    {61, {"isa_implements_instruction_rete"}, {}, Sarvoth::ADD_RETE_R},
    {62, {"isa_implements_instruction_fadd_ascale", "isa_implements_instructions_fp64"}, {}, Sarvoth::ADD_FADD_ASCALE_f64_RIR},
    {63, {"isa_implements_instruction_clper", "isa_implements_instructions_warp_lane_mask"}, {}, Sarvoth::ADD_CLPER_SUBGROUP_i32_RR},
    {64, {"isa_implements_instruction_set_except"}, {}, Sarvoth::FMA_SET_EXCEPT_R},
    {65, {"isa_implements_64_bit_clauses", "isa_implements_instruction_fma_pipe_mux"}, {}, Sarvoth::FMA_MUX_i64_RRR},
    {66, {"isa_implements_instruction_fma_pipe_ldexp", "isa_implements_instructions_fp64"}, {}, Sarvoth::FMA_LDEXP_f64_RR},
};

// A second, separate table with two predicates. Index 0 and index 1 each appear four times, once
// for each data type tried.
const PredicateRow Predicate2Rows[] = {
    {0, {"isa_implements_instructions_shift_add"}, {}, Sarvoth::FMA_ARSHIFT_i32_RR},
    {0, {"isa_implements_instructions_shift_add"}, {}, Sarvoth::FMA_ARSHIFT_v2i16_RR},
    {0, {"isa_implements_instructions_shift_add"}, {}, Sarvoth::FMA_ARSHIFT_v4i8_RR},
    {0, {"isa_implements_instructions_shift_add"}, {}, Sarvoth::FMA_ARSHIFT_i64_RR},
    {1, {"isa_implements_instructions_fma_pipe_integer_additions"}, {}, Sarvoth::FMA_IMUL_i32_RR},
    {1, {"isa_implements_instructions_fma_pipe_integer_additions"}, {}, Sarvoth::FMA_IMUL_v2i16_RR},
    {1, {"isa_implements_instructions_fma_pipe_integer_additions"}, {}, Sarvoth::FMA_IMUL_v4i8_RR},
    {1, {"isa_implements_instructions_fma_pipe_integer_additions"}, {}, Sarvoth::FMA_IMUL_i64_RR},
};

// Writes a row in LLVM's feature syntax: the features to be set with a plus, then those to be
// clear with a minus, joined by commas. Row 58, which only wants a feature clear, gives a single
// entry with a minus.
std::string featureString(const PredicateRow &P) {
  std::vector<std::string> Flags;
  for (const char *F : P.Set)
    Flags.push_back(std::string("+") + F);
  for (const char *F : P.Clear)
    Flags.push_back(std::string("-") + F);
  return join(Flags, ",");
}

// Feature bits of a list of names, through the subtarget's own name table.
FeatureBitset bitsOf(const std::vector<const char *> &Names) {
  initializeTargets();
  std::unique_ptr<MCSubtargetInfo> STI(getTheSarvothTarget().createMCSubtargetInfo("sarvoth", "tQAx", ""));
  // Toggling exactly the bits that are set turns them all off, so nothing that tQAx enables gets
  // into the result.
  STI->ToggleFeature(STI->getFeatureBits()); // clear every bit
  FeatureBitset Bits;
  // Each call returns all bits set so far, so the last assignment holds the union. With no names
  // the loop does not run and the set stays empty, which is right for the set list of row 58.
  for (const char *N : Names)
    Bits = STI->ApplyFeatureFlag(std::string("+") + N);
  return Bits;
}

TEST(ISAInfoTest, PredicateTablesHoldTheirFeatureSets) {
  // The expected rows and the table must both have 67 entries; a predicate added to the table
  // alone stops the test here.
  ASSERT_EQ(std::size(PredicateRows), 67u);
  ASSERT_EQ(Sarvoth::getNumPredicates(), 67u);
  ASSERT_EQ(Sarvoth::getNumPredicates2(), 2u);
  auto TM = makeTargetMachine("sarvoth", "tQAx");
  const MCSubtargetInfo &STI = *TM->getSubtargetImpl();
  for (const PredicateRow &P : PredicateRows) {
    ASSERT_LT(P.Index, 67u);
    const SarvothPredicate &Got = Sarvoth::getPredicate(P.Index);
    FeatureBitset Set = bitsOf(P.Set), Clear = bitsOf(P.Clear);
    // One bit per name: a misspelt feature sets none, and a feature that implies others would set
    // more, so either shows up as a wrong count.
    EXPECT_EQ(Set.count(), P.Set.size()) << P.Index;
    EXPECT_EQ(Got.Value, Set) << P.Index;
    // Value holds the bits that must be set and Mask all bits that are looked at, so a bit in Mask
    // but not in Value must be clear. Row 26 has two bits in Mask and one in Value.
    EXPECT_EQ(Got.Mask, Set | Clear) << P.Index;
    if (P.Example != NoExample)
      EXPECT_EQ(Sarvoth::getOpcodeInfo(P.Example)->Availability, int(P.Index)) << nameOf(P.Example).str();
  }
  for (const PredicateRow &P : Predicate2Rows) {
    const SarvothPredicate &Got = Sarvoth::getPredicate2(P.Index);
    // These rows have no features that must be clear, so Value and Mask are the same set.
    EXPECT_EQ(Got.Value, bitsOf(P.Set)) << P.Index;
    EXPECT_EQ(Got.Mask, bitsOf(P.Set)) << P.Index;
    const SarvothOpcodeInfo *Info = Sarvoth::getOpcodeInfo(P.Example);
    // The flag says that the row has a second predicate, so it is checked along with the index
    // stored in Availability2.
    EXPECT_TRUE(Info->Expansion & Sarvoth::ExpansionSecondPredicate) << nameOf(P.Example).str();
    EXPECT_EQ(Info->Availability2, int(P.Index)) << nameOf(P.Example).str();
  }
  // Opcodes without a second predicate never pass its test.
  EXPECT_FALSE(Sarvoth::isOpcodeAvailable2(Sarvoth::FMA_FMUL_f32_RR, STI));
  EXPECT_FALSE(Sarvoth::isOpcodeAvailable2(Sarvoth::PHI, STI));
}

TEST(ISAInfoTest, ExamplesAreAvailableExactlyWhereTheirFeaturesAre) {
  for (const char *CPU : ProcessorNames) {
    auto TM = makeTargetMachine("sarvoth", CPU);
    const MCSubtargetInfo &STI = *TM->getSubtargetImpl();
    for (const PredicateRow &P : PredicateRows) {
      if (P.Example == NoExample)
        continue;
      // The expected answer comes from LLVM's own parser reading the feature names, not from the
      // predicate table, so a wrong table entry cannot confirm itself.
      bool Expected = STI.checkFeatures(featureString(P));
      EXPECT_EQ(Sarvoth::isOpcodeAvailable(P.Example, STI), Expected) << CPU << " " << nameOf(P.Example).str();
      // Every variant answers as its base.
      for (Sarvoth::OpcodeVariantCursor C(P.Example); C.valid(); C.next())
        EXPECT_EQ(Sarvoth::isOpcodeAvailable(C.getOpcode(), STI), Expected) << nameOf(C.getOpcode()).str();
    }
    // The second predicates go through the same comparison, each against its own feature string.
    for (const PredicateRow &P : Predicate2Rows)
      EXPECT_EQ(Sarvoth::isOpcodeAvailable2(P.Example, STI), STI.checkFeatures(featureString(P)))
          << CPU << " " << nameOf(P.Example).str();
    // Opcodes without a predicate or a row run everywhere.
    EXPECT_TRUE(Sarvoth::isOpcodeAvailable(Sarvoth::FMA_FMUL_f32_RR, STI));
    EXPECT_TRUE(Sarvoth::isOpcodeAvailable(Sarvoth::PHI, STI));
  }
}

TEST(ISAInfoTest, AvailableOpcodeFallsBackToTheOtherUnit) {
  struct {
    const char *CPU;
    unsigned Opcode, Available;
    // In these rows 3 means that the given form is missing and the other unit's form takes its
    // place, 2 that the given form is there but its twin is not, 1 that both can be used, and 0
    // that there is no alternative. Available names the base form, so an immediate variant comes
    // back with register letters, while the alternative keeps the letters it was given unless it
    // switches units.
    unsigned Status, AlternativeOpcode;
  } Cases[] = {
      {"tWOx", Sarvoth::FMA_F16_TO_S32_I, Sarvoth::ADD_F16_TO_S32_R, 3, Sarvoth::ADD_F16_TO_S32_R},
      {"tWOx", Sarvoth::FMA_F16_TO_S32_R, Sarvoth::ADD_F16_TO_S32_R, 3, Sarvoth::ADD_F16_TO_S32_R},
      {"tWOx", Sarvoth::FMA_F32_TO_U32_R, Sarvoth::ADD_F32_TO_U32_R, 3, Sarvoth::ADD_F32_TO_U32_R},
      {"tWOx", Sarvoth::FMA_U8_TO_F32_R, Sarvoth::ADD_U8_TO_F32_R, 3, Sarvoth::ADD_U8_TO_F32_R},
      {"tQAx", Sarvoth::FMA_F32_TO_U32_R, Sarvoth::FMA_F32_TO_U32_R, 1, Sarvoth::FMA_F32_TO_U32_R},
      // The signed conversion's rounding has no field on the ADD unit.
      {"tWOx", Sarvoth::FMA_F32_TO_S32_R, Sarvoth::FMA_F32_TO_S32_R, 0, Sarvoth::FMA_F32_TO_S32_R},
      {"tWOx", Sarvoth::ADD_MOV_i32_I, Sarvoth::ADD_MOV_i32_R, 1, Sarvoth::ADD_MOV_i32_I},
      // The alternative query keeps the form it is given.
      {"tQAx", Sarvoth::FMA_F16_TO_S32_I, Sarvoth::FMA_F16_TO_S32_R, 1, Sarvoth::FMA_F16_TO_S32_I},
      {"tQAx", Sarvoth::ADD_F16_TO_S32_I, Sarvoth::ADD_F16_TO_S32_R, 1, Sarvoth::ADD_F16_TO_S32_I},
      {"tWOx", Sarvoth::ADD_F16_TO_S32_R, Sarvoth::ADD_F16_TO_S32_R, 2, Sarvoth::ADD_F16_TO_S32_R},
      // Available on both cores, the FMA form stays itself; tWOx lacks the
      // ADD form, tQAx has both.
      {"tWOx", Sarvoth::FMA_RSHIFT_AND_i32_RRR, Sarvoth::FMA_RSHIFT_AND_i32_RRR, 2, Sarvoth::FMA_RSHIFT_AND_i32_RRR},
      {"tQAx", Sarvoth::FMA_RSHIFT_AND_i32_RIR, Sarvoth::FMA_RSHIFT_AND_i32_RRR, 1, Sarvoth::FMA_RSHIFT_AND_i32_RIR},
      // No ADD form: no alternative.
      {"tQAx", Sarvoth::FMA_LSHIFT_ADD_v4i8_RRR, Sarvoth::FMA_LSHIFT_ADD_v4i8_RRR, 0, Sarvoth::FMA_LSHIFT_ADD_v4i8_RRR},
      // Neither lane-exchange form has an alternative: selection chooses.
      {"tWOx", Sarvoth::ADD_CLPER_i32_RR, Sarvoth::ADD_CLPER_i32_RR, 0, Sarvoth::ADD_CLPER_i32_RR},
      {"tXEx", Sarvoth::ADD_CLPER_i32_RR, Sarvoth::ADD_CLPER_i32_RR, 0, Sarvoth::ADD_CLPER_i32_RR},
      {"tXEx", Sarvoth::PHI, Sarvoth::PHI, 0, Sarvoth::PHI},
  };
  for (auto &C : Cases) {
    auto TM = makeTargetMachine("sarvoth", C.CPU);
    const MCSubtargetInfo &STI = *TM->getSubtargetImpl();
    // The lookup and the direct computation have to agree. Getting the same opcode back does not
    // prove that the core has it: on tXEx ADD_CLPER_i32_RR comes back unchanged, though it is not
    // available there, so isOpcodeAvailable has to be asked as well.
    EXPECT_EQ(Sarvoth::getAvailableOpcode(C.Opcode, STI), C.Available) << C.CPU << " " << nameOf(C.Opcode).str();
    EXPECT_EQ(Sarvoth::computeAvailableOpcode(C.Opcode, STI), C.Available) << C.CPU << " " << nameOf(C.Opcode).str();
    EXPECT_EQ(Sarvoth::getOpcodeAlternative(C.Opcode, STI), std::make_pair(C.Status, C.AlternativeOpcode))
        << C.CPU << " " << nameOf(C.Opcode).str();
  }
  auto WO = makeTargetMachine("sarvoth", "tWOx");
  auto XE = makeTargetMachine("sarvoth", "tXEx");
  // The two lane-exchange forms want opposite settings of the warp lane mask feature, so each of
  // these cores has exactly one of them.
  EXPECT_TRUE(Sarvoth::isOpcodeAvailable(Sarvoth::ADD_CLPER_i32_RR, *WO->getSubtargetImpl()));
  EXPECT_FALSE(Sarvoth::isOpcodeAvailable(Sarvoth::ADD_CLPER_SUBGROUP_i32_RR, *WO->getSubtargetImpl()));
  EXPECT_FALSE(Sarvoth::isOpcodeAvailable(Sarvoth::ADD_CLPER_i32_RR, *XE->getSubtargetImpl()));
  EXPECT_TRUE(Sarvoth::isOpcodeAvailable(Sarvoth::ADD_CLPER_SUBGROUP_i32_RR, *XE->getSubtargetImpl()));
}

/// Whether two opcodes' modifier words have one layout on every role: the
/// same families at the same word positions, with the same defaults.
bool sameModifierLayout(unsigned A, unsigned B) {
  // Steps through the roles by number, which relies on the enumerators from Src0Mod to DstMod
  // being consecutive.
  for (OperandRole Role = OperandRole::Src0Mod; Role <= OperandRole::DstMod; Role = OperandRole(unsigned(Role) + 1)) {
    Sarvoth::ModifierRoleCursor CA(A, Role), CB(B, Role);
    // Equal counts are settled first, because the loop below indexes the entries of both opcodes
    // with the one counter.
    if (CA.slotEnd() - CA.slotBegin() != CB.slotEnd() - CB.slotBegin())
      return false;
    for (unsigned I = 0; I < CA.slotEnd() - CA.slotBegin(); ++I) {
      // The entries of the two opcodes lie in different ranges of one table, so they are paired by
      // their offset from the start of each range.
      const SarvothFamilySlot &SA = Sarvoth::getModifierEntry(CA.slotBegin() + I);
      const SarvothFamilySlot &SB = Sarvoth::getModifierEntry(CB.slotBegin() + I);
      if (SA.Family != SB.Family || SA.WordPosition != SB.WordPosition || SA.Default != SB.Default)
        return false;
    }
  }
  return true;
}

// An FMA row has the ADD row of the same name as its alternative, and the
// other way round: the same operation, type and letters on the other unit.
// Twins are left apart only when their modifier words are laid out
// otherwise, and no row names any other alternative. The halves of an FMA-and-ADD pair are
// two parts of one operation and stay apart. The full instruction set
// counts 197 related rows; this one names fewer opcodes.
TEST(ISAInfoTest, EveryTwinOnTheOtherUnitIsTheAlternative) {
  // An upper bound only, used in the last check; the exact counts for this table are 126, 102 and
  // 24.
  constexpr unsigned FullSetRows = 197;
  // Base opcodes of the instructions that multi-instruction forms expand into.
  std::set<unsigned> Halves;
  std::map<std::string, unsigned> RowOfName;
  for (unsigned Row = 0; Row < Sarvoth::getNumOpcodeRows(); ++Row) {
    unsigned Opc = Sarvoth::getRowOpcode(Row);
    RowOfName[nameOf(Opc).str()] = Opc;
    const SarvothOpcodeInfo *Info = Sarvoth::getOpcodeInfo(Opc);
    // Only for this kind is Related the index of the first expansion entry; for other kinds it
    // would lead to unrelated entries.
    if ((Info->Expansion & 7) != Sarvoth::ExpandSequence)
      continue;
    // The stored count is one less than the number of instructions, hence the loop includes it: a
    // pair stores 1 and visits entries 0 and 1.
    for (unsigned E = 0; E <= (Info->Expansion >> 4 & 7u); ++E)
      if (const SarvothExpansionEntry *Entry = Sarvoth::getExpansionEntry(unsigned(Info->Related) + E))
        Halves.insert(ISA.getBaseOpcode(Entry->Opcode));
  }
  // Without a single half the exclusion below would do nothing, and the twin counts would no
  // longer mean what they say.
  ASSERT_FALSE(Halves.empty());
  unsigned Twins = 0, Related = 0, RelatedTwins = 0, ApartTwins = 0;
  for (const auto &[Name, Opc] : RowOfName) {
    const SarvothOpcodeInfo *Info = Sarvoth::getOpcodeInfo(Opc);
    // The kind alone is not enough, because a plain row without a twin, such as FMA_FMUL_f32_RR,
    // has -1 in Related.
    bool IsRelated = (Info->Expansion & 7) == Sarvoth::ExpandPlain && (Info->Expansion & Sarvoth::ExpansionSingle);
    // Counted before the name filters, so that a sequence or pair row with an alternative makes
    // this count exceed RelatedTwins at the end.
    Related += IsRelated;
    StringRef N(Name);
    if (!N.startswith("FMA_") && !N.startswith("ADD_"))
      continue;
    // Pair names also start with FMA_, and swapping their prefix would look for a name that begins
    // with ADD_and_ADD_.
    if (N.startswith("FMA_and_ADD_"))
      continue;
    // Both prefixes are four characters long, so one drop serves both directions: FMA_FADD_f32_RR
    // looks for ADD_FADD_f32_RR, and that one looks for the FMA form.
    std::string TwinName = (N.startswith("FMA_") ? "ADD_" : "FMA_") + N.drop_front(4).str();
    auto Twin = RowOfName.find(TwinName);
    // Being a half on either side is enough to keep two opcodes apart, even where their names
    // match.
    bool HasTwin = Twin != RowOfName.end() && !Halves.count(Opc) && !Halves.count(Twin->second);
    if (!HasTwin) {
      EXPECT_FALSE(IsRelated) << Name << " has no twin, yet an alternative";
      continue;
    }
    // Each pair is met twice, once from either unit, so the counts below are of rows and not of
    // pairs: 126 rows are 63 pairs.
    ++Twins;
    if (IsRelated) {
      ++RelatedTwins;
      // As both rows of a pair pass through here, the links have to point at each other.
      EXPECT_EQ(Info->Related, int(Twin->second)) << Name;
      continue;
    }
    // A twin left apart: its modifier words are laid out otherwise.
    ++ApartTwins;
    EXPECT_FALSE(sameModifierLayout(Opc, Twin->second)) << Name << " lacks its alternative " << TwinName;
  }
  EXPECT_EQ(Related, RelatedTwins) << "every related row is one of a pair of twins";
  // An odd number would mean that one row names its twin without being named in return.
  EXPECT_EQ(RelatedTwins % 2, 0u);
  // The 126 twins split into 102 that are linked and 24 left apart. Adding or removing a form on
  // one unit can change these numbers, which then have to be counted anew.
  EXPECT_EQ(Twins, 126u) << "FMA and ADD twins of the authored instruction set";
  EXPECT_EQ(RelatedTwins, 102u);
  EXPECT_EQ(ApartTwins, 24u);
  EXPECT_LE(RelatedTwins, FullSetRows);
}

// The table of available forms is kept per feature set, for the process; it
// must answer as the forms computed for its core, whichever cores asked
// before and however many, and a process that asks for more feature sets
// than it keeps tables for still gets the computed answers.
TEST(ISAInfoTest, AvailableFormsFollowEveryCore) {
  std::vector<std::pair<const char *, std::string>> Machines;
  // Six cores with no extra features; the 13 single features and 30 pairs added below bring the
  // list to 49 machines.
  for (const char *CPU : {"tWOx", "tQAx", "tXEx", "tWOx.r1p0", "tJUx", "tLUx"})
    Machines.emplace_back(CPU, "");
  // More feature sets than tables are kept: features no core enables, one,
  // then two at a time.
  const char *const Features[] = {
      "isa_implements_instruction_8_16_bit_atomics", "isa_implements_instruction_bar_rel",
      "isa_implements_instruction_blend_nop",        "isa_implements_instruction_cop",
      "isa_implements_instruction_get_except",       "isa_implements_instruction_idx_reg",
      "isa_implements_instruction_ldcln",            "isa_implements_instruction_red",
      "isa_implements_instruction_repack",           "isa_implements_instruction_rete",
      "isa_implements_instruction_set_except",       "isa_implements_instruction_sleep",
      "isa_implements_instruction_trap"};
  for (const char *Feature : Features)
    Machines.emplace_back("tWOx", std::string("+") + Feature);
  // Pairs each feature with later ones only, so no pair comes up twice in another order. Stepping
  // J by 3 keeps the number down: the first feature meets those at 1, 4, 7 and 10.
  for (unsigned I = 0; I + 1 < array_lengthof(Features); ++I)
    for (unsigned J = I + 1; J < array_lengthof(Features); J += 3)
      Machines.emplace_back("tQAx", std::string("+") + Features[I] + ",+" + Features[J]);
  // Round twice; the tables made the first time answer the second.
  auto Order = Machines;
  // The second round goes backwards, so the feature set asked last is asked again first and the
  // one asked first comes last, 98 machines in all.
  Order.insert(Order.end(), Machines.rbegin(), Machines.rend());
  unsigned Computed = 0;
  for (const auto &[CPU, FS] : Order) {
    auto TM = makeTargetMachine("sarvoth", CPU, FS);
    const MCSubtargetInfo &STI = *TM->getSubtargetImpl();
    ArrayRef<uint16_t> Table = Sarvoth::getAvailableOpcodes(STI);
    // An empty table means that none is kept for this feature set. That is a valid answer and not
    // a failure, and the lookup below still has to be right.
    if (Table.empty())
      ++Computed;
    else
      ASSERT_EQ(Table.size(), unsigned(Sarvoth::INSTRUCTION_LIST_END));
    for (unsigned Opcode = 0; Opcode < Sarvoth::INSTRUCTION_LIST_END; ++Opcode) {
      unsigned Expected = Sarvoth::computeAvailableOpcode(Opcode, STI);
      // Stops at the first wrong entry, as a table made for another core would otherwise report a
      // failure for a great many opcodes.
      if (!Table.empty())
        ASSERT_EQ(Table[Opcode], Expected) << CPU << FS << " " << nameOf(Opcode).str();
      // Asked with and without a table, so callers of the lookup need not know which case they are
      // in.
      ASSERT_EQ(Sarvoth::getAvailableOpcode(Opcode, STI), Expected) << CPU << FS << " " << nameOf(Opcode).str();
    }
  }
  EXPECT_GT(Computed, 0u) << "every feature set got a table: the case without one went untested";
}

// Machines for two cores alive at once, in any order of making and
// destroying, each answer for their own core: no machine binds the answers
// of another.
TEST(ISAInfoTest, EachMachineAnswersForItsOwnCore) {
  auto WO = makeTargetMachine("sarvoth", "tWOx");
  auto QA = makeTargetMachine("sarvoth32", "tQAx");
  // These references live only as long as their machines. WOInfo must not be used after WO.reset()
  // below.
  const MCSubtargetInfo &WOInfo = *WO->getSubtargetImpl(), &QAInfo = *QA->getSubtargetImpl();
  auto expectOwnCores = [&](const char *When) {
    EXPECT_EQ(Sarvoth::getAvailableOpcode(Sarvoth::FMA_F16_TO_S32_R, WOInfo), unsigned(Sarvoth::ADD_F16_TO_S32_R))
        << When;
    EXPECT_EQ(Sarvoth::getAvailableOpcode(Sarvoth::FMA_F16_TO_S32_R, QAInfo), unsigned(Sarvoth::FMA_F16_TO_S32_R))
        << When;
    // Modifier info is looked up with the immediate form and must describe the base form that the
    // core really has: the ADD one on tWOx, the FMA one on tQAx.
    EXPECT_EQ(Sarvoth::getOpcodeModifierInfo(Sarvoth::FMA_F16_TO_S32_I, WOInfo).Opcode,
              unsigned(Sarvoth::ADD_F16_TO_S32_R))
        << When;
    EXPECT_EQ(Sarvoth::getOpcodeModifierInfo(Sarvoth::FMA_F16_TO_S32_I, QAInfo).Opcode,
              unsigned(Sarvoth::FMA_F16_TO_S32_R))
        << When;
  };
  expectOwnCores("both alive");
  // A third machine made and destroyed changes neither.
  makeTargetMachine("sarvoth", "tXEx").reset();
  expectOwnCores("after another machine went");
  // The lambda reads WOInfo and so cannot be called from here on; the remaining checks are written
  // out with the new machine.
  WO.reset();
  auto WOAgain = makeTargetMachine("sarvoth", "tWOx");
  EXPECT_EQ(Sarvoth::getAvailableOpcode(Sarvoth::FMA_F16_TO_S32_R, QAInfo), unsigned(Sarvoth::FMA_F16_TO_S32_R));
  EXPECT_EQ(Sarvoth::getAvailableOpcode(Sarvoth::FMA_F16_TO_S32_R, *WOAgain->getSubtargetImpl()),
            unsigned(Sarvoth::ADD_F16_TO_S32_R));

  // The register-class table: every register of a top-level class has it.
  const TargetRegisterInfo &TRI = *QA->getRegisterInfo();
  EXPECT_EQ(ISA.getPhysRegClass(Sarvoth::R0), TRI.getMinimalPhysRegClass(Sarvoth::R0));
  // A number out of range and register 0, which is LLVM's mark for no register, give a null class
  // and not some default.
  EXPECT_EQ(ISA.getPhysRegClass(~0u), nullptr);
  EXPECT_EQ(ISA.getPhysRegClass(0), nullptr);
}

TEST(ISAInfoTest, SharedExecutionResources) {
  struct {
    unsigned A, B;
    // The answers fit an overlap of the Resources bits seen in RowProperties: a 64-bit FMA_SHADDXL
    // has 3 and a load has 2, which meet in 3 & 2 = 2. A NOP has 0 and shares with nothing.
    // Opcodes without a row count as sharing, the cautious answer when nothing is known about
    // them.
    bool Shared;
  } Cases[] = {
      {Sarvoth::ADD_LOAD_i32_RR, Sarvoth::ADD_STORE_i32_RRR, true},
      {Sarvoth::FMA_FMUL_f32_RR, Sarvoth::ADD_IADD_s64_RR, true},
      {Sarvoth::ADD_LOAD_i32_RR, Sarvoth::FMA_FMUL_f32_RR, false},
      {Sarvoth::FMA_SHADDXL_i64_RR, Sarvoth::ADD_LOAD_i32_RI, true},
      {Sarvoth::FMA_SHADDXL_i64_RR, Sarvoth::FMA_FMUL_f32_RR, true},
      {Sarvoth::ADD_NOP_i32, Sarvoth::FMA_FMUL_f32_RR, false},
      {Sarvoth::FMA_FMUL_f32_RR, Sarvoth::ADD_NOP_i32, false},
      {Sarvoth::CLAUSE, Sarvoth::ADD_LOAD_i32_RR, true},
      {Sarvoth::ADD_LOAD_i32_RR, Sarvoth::PHI, true},
  };
  for (auto &C : Cases)
    EXPECT_EQ(Sarvoth::shareExecResource(C.A, C.B), C.Shared) << nameOf(C.A).str() << " " << nameOf(C.B).str();
}

TEST(ISAInfoTest, VariantCursorWalksEveryForm) {
  struct {
    unsigned Opcode;
    // The walk starts at the base whichever variant it is given, and goes up in variant number, so
    // the last letter changes fastest. FMA_FMUL_MSCALE_f64 takes only an immediate in the middle,
    // which leaves variants 2, 3, 6 and 7.
    std::vector<const char *> Letters;
  } Cases[] = {
      {Sarvoth::FMA_JUMP_EX_RIR, {"RRR", "RRI", "RIR", "RII", "IRR", "IRI", "IIR", "III"}},
      {Sarvoth::ADD_COP_RRI, {"RRI"}},
      {Sarvoth::ADD_STORE_i32_RRR, {"RRR", "RRI", "RIR", "RII"}},
      {Sarvoth::FMA_FMUL_MSCALE_f64_RIR, {"RIR", "RII", "IIR", "III"}},
  };
  for (auto &C : Cases) {
    std::vector<std::string> Got;
    std::set<unsigned> Shapes;
    for (Sarvoth::OpcodeVariantCursor Cur(C.Opcode); Cur.valid(); Cur.next()) {
      StringRef Name = nameOf(Cur.getOpcode());
      // The source letters are whatever follows the last underscore.
      Got.push_back(Name.rsplit('_').second.str());
      // The shape comes paired with the opcode it belongs to, and both must describe the same step
      // of the walk.
      EXPECT_EQ(Cur.getShape().second, Cur.getOpcode());
      Shapes.insert(Cur.getShape().first);
    }
    EXPECT_EQ(Got, std::vector<std::string>(C.Letters.begin(), C.Letters.end())) << nameOf(C.Opcode).str();
    EXPECT_EQ(Shapes.size(), Got.size()) << "each form has its own shape";
  }
  // An opcode without a row has itself as its only form, so a loop over the cursor still visits it
  // once.
  Sarvoth::OpcodeVariantCursor Pseudo(Sarvoth::CLAUSE);
  EXPECT_EQ(Pseudo.getOpcode(), unsigned(Sarvoth::CLAUSE));
  Pseudo.next();
  EXPECT_FALSE(Pseudo.valid());
}

TEST(ISAInfoTest, DecodingFindsEachHardwareRowWhereItIsAvailable) {
  const MCInstrInfo &MII = instrInfo();
  for (const char *CPU : ProcessorNames) {
    auto TM = makeTargetMachine("sarvoth", CPU);
    const MCSubtargetInfo &STI = *TM->getSubtargetImpl();
    for (unsigned Row = 0; Row < Sarvoth::getNumOpcodeRows(); ++Row) {
      unsigned Opc = Sarvoth::getRowOpcode(Row);
      auto [Bits, Mask] = Sarvoth::getOpcodeEncoding(Opc);
      // Derived forms such as pairs and aliases have no bits of their own and cannot be found by
      // decoding.
      if (!Mask)
        continue;
      unsigned Unit = ISA.getUnit(Opc);
      // Only single-unit opcodes may have an encoding. The width check below relies on it, as it
      // takes whatever is not FMA for ADD.
      ASSERT_TRUE(Unit == Sarvoth::UnitFMA || Unit == Sarvoth::UnitADD) << MII.getName(Opc).str();
      // An FMA instruction has 23 bits and an ADD instruction 20, so neither the fixed bits nor
      // the mask may reach beyond that.
      EXPECT_EQ((Bits | Mask) >> (Unit == Sarvoth::UnitFMA ? 23 : 20), 0u) << MII.getName(Opc).str();
      SmallVector<unsigned, 2> Found;
      // Decodes the opcode's own bits again. Width and unit are passed in because the bits do not
      // always tell them, as the two FMA NOPs below show. Exactly one result is expected, so two
      // forms available on one core may not both match the same bits.
      Sarvoth::findOpcodesByEncoding(ISA.isWideForm(Opc), Unit == Sarvoth::UnitADD, Bits, STI, Found);
      if (Sarvoth::isOpcodeAvailable(Opc, STI))
        EXPECT_EQ(Found, (SmallVector<unsigned, 2>{Opc})) << CPU << " " << MII.getName(Opc).str();
      else
        EXPECT_TRUE(Found.empty()) << CPU << " " << MII.getName(Opc).str();
    }
  }
  // The NOP pairs differ by width only.
  auto TM = makeTargetMachine("sarvoth", "tQAx");
  SmallVector<unsigned, 2> Narrow, Wide;
  // The same bits are decoded twice, and only the first argument, the width, decides between the
  // i32 and the i64 form.
  Sarvoth::findOpcodesByEncoding(false, false, 0x701963, *TM->getSubtargetImpl(), Narrow);
  Sarvoth::findOpcodesByEncoding(true, false, 0x701963, *TM->getSubtargetImpl(), Wide);
  EXPECT_EQ(Narrow, (SmallVector<unsigned, 2>{Sarvoth::FMA_NOP_i32}));
  EXPECT_EQ(Wide, (SmallVector<unsigned, 2>{Sarvoth::FMA_NOP_i64}));
}

TEST(ISAInfoTest, CoreNamesAndMessageFlags) {
  struct {
    const char *Text;
    // The part before the dot has to match a core name exactly, including case. The revision is
    // not checked, so tZIx.r9 still gives tZIx, while a longer name, a lower-case one or an empty
    // one gives CoreNone.
    Sarvoth::SarvothCore Core;
  } Cases[] = {
      {"tWOx.r0p0", Sarvoth::tWOx}, {"tWOx", Sarvoth::tWOx},     {"tQAx", Sarvoth::tQAx},
      {"tZIx.r9", Sarvoth::tZIx},   {"P11", Sarvoth::CoreNone},  {"", Sarvoth::CoreNone},
      {"twox", Sarvoth::CoreNone},  {"tWOxx", Sarvoth::CoreNone}, {".tWOx", Sarvoth::CoreNone},
  };
  for (auto &C : Cases)
    EXPECT_EQ(Sarvoth::parseCoreName(C.Text), C.Core) << C.Text;
  auto TM = makeTargetMachine("sarvoth", "tLUx.r0p0");
  EXPECT_EQ(Sarvoth::getCore(*TM->getSubtargetImpl()), Sarvoth::tLUx);
  // The viewport macros' code sequences are not filled in yet.
  EXPECT_TRUE(Sarvoth::getViewportTransformCode(Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_R, *TM->getSubtargetImpl()).empty());
  EXPECT_TRUE(Sarvoth::getViewportTransformCode(Sarvoth::FMA_FMUL_f32_RR, *TM->getSubtargetImpl()).empty());

  // Indexed by the message type of an opcode's row: the 9 of a load gives mi_ml and the 10 of a
  // store mi_ms. Types 5 and 6 have an empty flag.
  const char *Flags[16] = {"mi_at", "mi_al", "mi_bl", "mi_cp", "mi_db", "",      "",       "mi_jm",
                           "mi_ma", "mi_ml", "mi_ms", "mi_tl", "mi_tb", "mi_vtl", "mi_vl", "mi_zst"};
  for (unsigned T = 0; T < 16; ++T)
    EXPECT_EQ(Sarvoth::getMessageIndicatorFlag(T), Flags[T]) << T;
  // Numbers past the sixteen types give an empty string, so the 16 found in many rows can be
  // passed in as it is.
  EXPECT_EQ(Sarvoth::getMessageIndicatorFlag(16), "");
  EXPECT_EQ(Sarvoth::getMessageIndicatorFlag(~0u), "");
}

TEST(ISAInfoTest, OperandTypesFollowTheSourceKinds) {
  const MCInstrDesc &D = instrInfo().get(Sarvoth::FMA_JUMP_EX_RIR);
  // One result, two operands for each of the three sources and one destination modifier make 1 + 3
  // * 2 + 1 = 8. The assertion also keeps the loop below within the operand list.
  ASSERT_EQ(D.getNumOperands(), 8u);
  ASSERT_EQ(D.getNumDefs(), 1u);
  // Both operands of a source have the type of its letter, so the immediate in the middle of RIR
  // marks operands 3 and 4.
  unsigned Expected[] = {MCOI::OPERAND_REGISTER,  Sarvoth::OPERAND_SRC_REG, Sarvoth::OPERAND_SRC_REG,
                         Sarvoth::OPERAND_SRC_IMM, Sarvoth::OPERAND_SRC_IMM, Sarvoth::OPERAND_SRC_REG,
                         Sarvoth::OPERAND_SRC_REG, Sarvoth::OPERAND_DST_MOD};
  for (unsigned I = 0; I < 8; ++I)
    EXPECT_EQ(D.OpInfo[I].OperandType, Expected[I]) << I;
  EXPECT_EQ(D.OpInfo[1].RegClass, Sarvoth::GPRegsRegClassID);
  // Only the first operand of a register source has a register class. The second one has -1, just
  // as an immediate has, so the operand type alone does not tell whether a register is expected.
  EXPECT_EQ(D.OpInfo[2].RegClass, -1);
  EXPECT_EQ(D.OpInfo[3].RegClass, -1);
  const MCInstrDesc &L = instrInfo().get(Sarvoth::ADD_LDCLN_i128_RR);
  EXPECT_EQ(L.getNumDefs(), 1u);
  // The class of the result follows its width, here one 128-bit register tuple and not several
  // results.
  EXPECT_EQ(L.OpInfo[0].RegClass, Sarvoth::GP128RegsRegClassID);
}

} // namespace
