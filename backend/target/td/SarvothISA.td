//===- SarvothISA.td - The GPU's instruction set -----------*- tablegen -*-===//
//
// The one description of the instruction set. The ISA generator
// (tblgen/SarvothISAEmitter.cpp) reads these records, expands every base
// opcode into its register/immediate variants, numbers the table rows and
// writes both the instruction records llvm-tblgen turns into the opcode enum
// and descriptors, and the ISA tables the back end queries.
//
// An opcode's name is composed, never written: unit prefix, operation,
// optional data type, operand letters ("R" register source, "I" immediate).
//
//===----------------------------------------------------------------------===//

include "llvm/Target/Target.td"
include "SarvothFeatures.td"
include "SarvothModifiers.td"

//===----------------------------------------------------------------------===//
// Availability predicates: features that must be set and features that must
// be clear. Index is the predicate's number in its table.
//===----------------------------------------------------------------------===//

class Avail<int index, list<SubtargetFeature> set, list<SubtargetFeature> clear = []> {
  int Index = index;
  int Table = 0;
  list<SubtargetFeature> Set = set;
  list<SubtargetFeature> Clear = clear;
}
class Avail2<int index, list<SubtargetFeature> set> : Avail<index, set> {
  let Table = 1;
}

// The sentinel: available on every core.
def AvailAlways : Avail<-1, []>;

defvar F64Clauses = Feature02_IsaImplements64BitClauses;
defvar FP64 = Feature39_IsaImplementsInstructionsFp64;
defvar FmaConv = Feature35_IsaImplementsInstructionsFmaPipeAllConversions;
defvar FmaShift = Feature38_IsaImplementsInstructionsFmaPipeShiftLogic;
defvar ShiftAdd = Feature44_IsaImplementsInstructionsShiftAdd;
defvar FmaIAdd = Feature36_IsaImplementsInstructionsFmaPipeIntegerAdditions;
defvar FmaCmp = Feature34_IsaImplementsInstructionsFmaPipeAllComparisons;
defvar AddShift = Feature32_IsaImplementsInstructionsAddPipeShiftLogic;
defvar AddCmp = Feature31_IsaImplementsInstructionsAddPipeCompareAndAdditions;
defvar LaneMask = Feature46_IsaImplementsInstructionsWarpLaneMask;
defvar Clper = Feature06_IsaImplementsInstructionClper;
defvar InsExt = Feature41_IsaImplementsInstructionsInsertExtract;
defvar Logb = Feature37_IsaImplementsInstructionsFmaPipeLogbIlogb;
defvar Red = Feature24_IsaImplementsInstructionRed;
defvar Mscale = Feature13_IsaImplementsInstructionFmaMscale;
defvar Ascale = Feature12_IsaImplementsInstructionFaddAscale;
defvar Csel64 = Feature08_IsaImplementsInstructionCsel64;
defvar Frexpe = Feature17_IsaImplementsInstructionFrexpeDe;
defvar Mux = Feature15_IsaImplementsInstructionFmaPipeMux;
defvar Ldexp = Feature14_IsaImplementsInstructionFmaPipeLdexp;
defvar Imuld = Feature21_IsaImplementsInstructionImuld;

def AvailFmaConversions     : Avail<0,  [FmaConv]>;
def AvailFmaShiftLogic      : Avail<1,  [FmaShift]>;
def AvailShiftAdd           : Avail<2,  [ShiftAdd]>;
def AvailFP64               : Avail<3,  [FP64]>;
def AvailIAddcISubb         : Avail<4,  [Feature40_IsaImplementsInstructionsIaddcIsubb]>;
def AvailFmaIntegerAdd      : Avail<5,  [FmaIAdd]>;
def AvailFmaComparisons     : Avail<6,  [FmaCmp]>;
def AvailShiftAdd64         : Avail<7,  [F64Clauses, ShiftAdd]>;
def AvailRot32              : Avail<8,  [Feature42_IsaImplementsInstructionsRot32]>;
def AvailCop                : Avail<9,  [Feature07_IsaImplementsInstructionCop]>;
def AvailSmallAtomics       : Avail<10, [Feature03_IsaImplementsInstruction816BitAtomics]>;
def AvailFmaLogb            : Avail<11, [Logb]>;
def AvailDelta              : Avail<12, [Feature10_IsaImplementsInstructionDelta]>;
def AvailAddCompareAdd      : Avail<13, [AddCmp]>;
def AvailAddShiftLogic      : Avail<14, [AddShift]>;
def AvailAddShiftLogic64    : Avail<15, [F64Clauses, AddShift]>;
def AvailFAddAscale         : Avail<16, [Ascale]>;
def AvailFmaComparisonsF64  : Avail<17, [FmaCmp, FP64]>;
def Avail64BitClauses       : Avail<18, [F64Clauses]>;
def AvailBarRel             : Avail<19, [Feature04_IsaImplementsInstructionBarRel]>;
def AvailRepack             : Avail<20, [Feature25_IsaImplementsInstructionRepack]>;
def AvailInsertExtract64    : Avail<21, [F64Clauses, InsExt]>;
def AvailDoubleWidthShifts  : Avail<22, [Feature33_IsaImplementsInstructionsDoubleWidthShifts]>;
def AvailDavg               : Avail<23, [Feature09_IsaImplementsInstructionDavg]>;
def AvailRed                : Avail<24, [Red]>;
def AvailFmaIntegerAdd64a   : Avail<25, [F64Clauses, FmaIAdd]>;
def AvailClperWithoutMask   : Avail<26, [Clper], [LaneMask]>;
def AvailTable2             : Avail<27, [Feature45_IsaImplementsInstructionsTable2]>;
def AvailFmaIntegerAdd64b   : Avail<28, [F64Clauses, FmaIAdd]>;
def AvailFmaLdexp           : Avail<29, [Ldexp]>;
def AvailFmaShiftLogic64    : Avail<30, [F64Clauses, FmaShift]>;
def AvailFmaMscale          : Avail<31, [Mscale]>;
def AvailInsertExtract      : Avail<32, [InsExt]>;
def AvailPermute            : Avail<33, [Feature23_IsaImplementsInstructionPermute]>;
def AvailFmaComparisons64   : Avail<34, [F64Clauses, FmaCmp]>;
def AvailCsel64F64          : Avail<35, [Csel64, FP64]>;
def AvailDtsel              : Avail<36, [Feature11_IsaImplementsInstructionDtsel]>;
def AvailFmaLogbF64         : Avail<37, [Logb, FP64]>;
def AvailVnAsst3            : Avail<38, [Feature30_IsaImplementsInstructionVnAsst3]>;
def AvailImuldPair          : Avail<39, [Imuld]>;
def AvailBlendNop           : Avail<40, [Feature05_IsaImplementsInstructionBlendNop]>;
def AvailLdcln              : Avail<41, [Feature22_IsaImplementsInstructionLdcln]>;
def AvailGetExcept          : Avail<42, [Feature18_IsaImplementsInstructionGetExcept]>;
def AvailFmaMux             : Avail<43, [Mux]>;
def AvailIdp                : Avail<44, [Feature19_IsaImplementsInstructionIdp]>;
def AvailRed64              : Avail<45, [F64Clauses, Red]>;
def AvailTrap               : Avail<46, [Feature29_IsaImplementsInstructionTrap]>;
def AvailFmaConversionsF64  : Avail<47, [FmaConv, FP64]>;
def AvailFmaConversions64   : Avail<48, [F64Clauses, FmaConv]>;
def AvailIdxReg             : Avail<49, [Feature20_IsaImplementsInstructionIdxReg]>;
def AvailImuld              : Avail<50, [Imuld]>;
def AvailFmaSwz             : Avail<51, [Feature16_IsaImplementsInstructionFmaPipeSwz]>;
def AvailRotXor64           : Avail<52, [F64Clauses, Feature43_IsaImplementsInstructionsRotXor64]>;
def AvailAddCompareAdd64    : Avail<53, [F64Clauses, AddCmp]>;
def AvailLaneMask           : Avail<54, [LaneMask]>;
def AvailFmaMscaleF64       : Avail<55, [Mscale, FP64]>;
def AvailCsel64             : Avail<56, [Csel64]>;
def AvailFrexpeDeF64        : Avail<57, [Frexpe, FP64]>;
def AvailWithoutLaneMask    : Avail<58, [], [LaneMask]>;
def AvailFrexpeDe           : Avail<59, [Frexpe]>;
def AvailSleep              : Avail<60, [Feature28_IsaImplementsInstructionSleep]>;
def AvailRete               : Avail<61, [Feature26_IsaImplementsInstructionRete]>;
def AvailFAddAscaleF64      : Avail<62, [Ascale, FP64]>;
def AvailClperWithLaneMask  : Avail<63, [Clper, LaneMask]>;
def AvailSetExcept          : Avail<64, [Feature27_IsaImplementsInstructionSetExcept]>;
def AvailFmaMux64           : Avail<65, [F64Clauses, Mux]>;
def AvailFmaLdexpF64        : Avail<66, [Ldexp, FP64]>;

// The second table: a further condition some rows add to their first.
def Avail2ShiftAdd          : Avail2<0, [ShiftAdd]>;
def Avail2FmaIntegerAdd     : Avail2<1, [FmaIAdd]>;
def Avail2None              : Avail2<-1, []>;

//===----------------------------------------------------------------------===//
// Base opcodes.
//===----------------------------------------------------------------------===//

// Message kinds, announced in the clause header.
defvar MsgNone = 16;
defvar MsgAlphaTest = 0;
defvar MsgAttribute = 1;
defvar MsgBlend = 2;
defvar MsgCoprocessor = 3;
defvar MsgBarrier = 4;
defvar MsgViewportStore = 5;
defvar MsgFence = 6;
defvar MsgAtomic = 8;
defvar MsgLoad = 9;
defvar MsgStore = 10;
defvar MsgTexture = 11;
defvar MsgDoorbell = 7;
defvar MsgTileBuffer = 12;
defvar MsgVaryingTexture = 13;
defvar MsgVarying = 14;
defvar MsgZSEmit = 15;

// How an instruction reads one source. Positions -1 keep the selector at
// 3 x source; Count and Mask describe a vector of consecutive registers.
// Flags bit 3: read as a register on the FMA unit (left out of the ADD unit's
// collected reads); bit 5: read as a register by a wide instruction.
class SrcAccess<int source, int position = -1, int position2 = -1, int count = 0, int mask = 0> {
  int Source = source;
  int Position = position;
  int Position2 = position2;
  int Count = count;
  int Mask = mask;
  int Flags = 0x28;
  int DirectConstant = 0;
}

// An override of an instruction's message type: kind 1 when the other
// instruction of the tuple has the base opcode Opcode, kind 0 when the
// supplying instruction's modifier word of Role holds Modifier.
class MsgOverride<int kind, int replacement> {
  int Kind = kind;
  int Replacement = replacement;
  string Opcode = "";
  string Modifier = "";
  int Role = 0;
}
class OverrideWithOpcode<string opcode, int replacement> : MsgOverride<1, replacement> {
  let Opcode = opcode;
}
class OverrideWithModifier<int role, string modifier, int replacement> : MsgOverride<0, replacement> {
  let Modifier = modifier;
  let Role = role;
}

class Op<string unit, string operation, string type, string letters> {
  string Unit = unit;            // "FMA", "ADD", "FMA_and_ADD" or "SEQ"
  string Operation = operation;
  string Type = type;            // "" when the name carries no type
  string Letters = letters;      // one per source, "" for none
  // Sources that may also be immediate, bit k for source k. Every subset of
  // them gives one variant.
  int ImmMask = 0;
  Avail Pred = AvailAlways;
  Avail Pred2 = Avail2None;
  int NumDefs = 1;
  // Data width in bits; 0 takes it from the type (32 without one).
  int Width = 0;
  // Register widths of the definitions and of each source as instruction
  // selection sees them (an address is 32-bit halves, a conversion reads and
  // writes its own widths); 0 and the empty list take the data width.
  // SrcWidth, when set, is the width of the sources SrcWidths leaves out.
  int DstWidth = 0;
  list<int> SrcWidths = [];
  int SrcWidth = 0;
  // 1 leaves mayLoad, mayStore and hasSideEffects to the instruction
  // patterns instead of taking them from the message.
  int PatternFlags = 0;
  // 1 on arithmetic over 64-bit values; -1 takes it from the type.
  int Wide = -1;
  // Execution resources: 1 arithmetic, 2 memory, 3 both, 0 none.
  int Resources = 1;
  // 1: only in the penultimate tuple of a clause; 2: only in the last.
  int ClausePosition = 0;
  int Message = MsgNone;
  // Fixed encoding bits and mask; a zero mask lets the generator assign the
  // opcode field (docs/Encoding.md).
  int Encoding = 0;
  int EncodingMask = 0;
  // 3 for the viewport-transform macros, with the macro's variant number.
  int ViewportVariant = -1;
  // The modifier families of each role (SarvothModifiers.td).
  list<ModSlot> Mods = [];
  // 1 on unit opcodes that are expanded before emission and so have no
  // encoding of their own.
  int Derived = 0;
  // 1 on the derived opcodes the target lowering's custom inserter expands.
  bit CustomInserter = 0;
  // Source-access records written by hand; the generator adds those of
  // vector and inline-immediate sources.
  list<SrcAccess> Access = [];
  // The message record: the tuple instruction whose operands the overrides
  // test (-1: the one on the opcode's own unit) and the overrides in order.
  int MsgSupplier = -1;
  list<MsgOverride> MsgOverrides = [];
}

class FMA<string operation, string type, string letters> : Op<"FMA", operation, type, letters>;
class ADD<string operation, string type, string letters> : Op<"ADD", operation, type, letters>;
// One instruction on each unit, emitted as one; and the one longer sequence.
class Pair<string operation, string type, string letters> : Op<"FMA_and_ADD", operation, type, letters>;
class Seq<string operation, string type, string letters> : Op<"SEQ", operation, type, letters>;

// The same operation on the other unit: each names the other as its
// alternative on cores that lack it.
class OtherUnit<string fma, string add> {
  string FMAForm = fma;
  string ADDForm = add;
}

// A typed form that stands for an untyped one.
class TypedAlias<string alias, string target> {
  string Alias = alias;
  string Target = target;
}

// A name the back end's code writes: the generator refuses a description
// that composes no opcode of exactly this name (one that adds or drops
// letters, say).
class NamedForm<string name> {
  string Name = name;
}

//===- Modifier slots shared by many opcodes. -------------------------------===//

defvar FloatSrc0 = [ModSlot<Src0Mod, FamLane>, ModSlot<Src0Mod, FamNeg>, ModSlot<Src0Mod, FamAbs>];
defvar FloatSrc1 = [ModSlot<Src1Mod, FamLane>, ModSlot<Src1Mod, FamNeg>, ModSlot<Src1Mod, FamAbs>];
defvar FloatSrc2 = [ModSlot<Src2Mod, FamLane>, ModSlot<Src2Mod, FamNeg>, ModSlot<Src2Mod, FamAbs>];
defvar FloatDst = [ModSlot<DstModRole, FamClamp>, ModSlot<DstModRole, FamRound>];
defvar WideSrc0 = [ModSlot<Src0Mod, FamWord>, ModSlot<Src0Mod, FamNeg>, ModSlot<Src0Mod, FamAbs>];
defvar WideSrc1 = [ModSlot<Src1Mod, FamWord>, ModSlot<Src1Mod, FamNeg>, ModSlot<Src1Mod, FamAbs>];
defvar LoadDst = [ModSlot<DstModRole, FamSegment>, ModSlot<DstModRole, FamSampling2>];
// Every plain load carries its segment (family 17), every plain store its
// own (family 76).
defvar LoadSegmentDst = [ModSlot<DstModRole, FamSegment>];
defvar StoreDst = [ModSlot<DstModRole, FamStoreSegment>];
defvar IntBranchDst = [ModSlot<DstModRole, FamIntCond>];
defvar FloatBranchDst = [ModSlot<DstModRole, FamFloatCond>];
// Spills and reloads mark their accesses "tl".
defvar StackAccessDst = [ModSlot<DstModRole, FamStackAccess>];
// The v2f16 add, maximum and minimum: a sign and an absolute value per
// source, the two absolute values in one conditional field. (The compare's
// FMA word has no room left for that field.)
defvar HalfAbsSrcs = [ModSlot<Src0Mod, FamNeg>, ModSlot<Src0Mod, FamAbs, 34>, ModSlot<Src1Mod, FamNeg>,
                      ModSlot<Src1Mod, FamAbs, 35>, ModSlot<DstModRole, FamAddOrder, 32>,
                      ModSlot<DstModRole, FamV2F16Abs>];

//===- No-operations: their encodings are fixed. ---------------------------===//

let NumDefs = 0, Resources = 0 in {
  let Encoding = 0x701963, EncodingMask = 0x7FFFFF in {
    def : FMA<"NOP", "i32", "">;
    let Wide = 1 in
    def : FMA<"NOP", "i64", "">;
  }
  let EncodingMask = 0xFFFFF in {
    let Encoding = 0x3D964 in
    def : ADD<"NOP", "i32", "">;
    let Encoding = 0x3D965, Wide = 1 in
    def : ADD<"NOP", "i64", "">;
  }
}

//===- Conversions. ---------------------------------------------------------===//

let ImmMask = 0b1 in {
  let Pred = AvailFmaConversions in
  def : FMA<"F16_TO_S32", "", "R">;
  def : ADD<"F16_TO_S32", "", "R">;
  let Pred = AvailFmaConversionsF64, Mods = [ModSlot<DstModRole, FamRound>], DstWidth = 64, SrcWidth = 64 in
  def : FMA<"F64_TO_S64", "", "R">;
  let Pred = AvailFmaConversions64 in
  def : FMA<"S32_TO_S64", "", "R">;
}
def : OtherUnit<"FMA_F16_TO_S32_R", "ADD_F16_TO_S32_R">;
def : OtherUnit<"FMA_NOP_i32", "ADD_NOP_i32">;
def : OtherUnit<"FMA_NOP_i64", "ADD_NOP_i64">;

//===- Integer and float arithmetic. ----------------------------------------===//

let ImmMask = 0b11 in {
  // The product's sign: the two negation fields lie in the conditions'
  // state, read by the sign families of the destination.
  let Mods = [ModSlot<Src0Mod, FamLane>, ModSlot<Src0Mod, FamNeg, 38>, ModSlot<Src0Mod, FamAbs>,
              ModSlot<Src1Mod, FamLane>, ModSlot<Src1Mod, FamNeg, 39>, ModSlot<Src1Mod, FamAbs>,
              ModSlot<DstModRole, FamMulSign>, ModSlot<DstModRole, FamMulBothNeg>,
              ModSlot<DstModRole, FamMulPlain>] # FloatDst in
  def : FMA<"FMUL", "f32", "RR">;
  let Pred = AvailFP64, Mods = FloatDst in
  def : FMA<"FMUL", "f64", "RR">;
  let Pred = AvailFmaComparisonsF64 in
  def : FMA<"FMAX", "f64", "RR">;
  def : FMA<"IMUL", "i27", "RR">;
  // The integer multiplies and arithmetic shifts carry a second condition.
  let Pred2 = Avail2FmaIntegerAdd in {
    def : FMA<"IMUL", "i32", "RR">;
    def : FMA<"IMUL", "v2i16", "RR">;
    def : FMA<"IMUL", "v4i8", "RR">;
  }
  let Pred = Avail64BitClauses, Pred2 = Avail2FmaIntegerAdd in
  def : FMA<"IMUL", "i64", "RR">;
  let Pred = AvailFmaIntegerAdd in
  def : FMA<"HADD", "v2u16", "RR">;
  let Pred = AvailFmaIntegerAdd64b in
  def : FMA<"IADD", "i64", "RR">;
  let Pred = AvailFmaComparisons in
  def : FMA<"ICMP", "v2s16", "RR">;
  let Pred = AvailFmaComparisons64 in
  def : FMA<"ICMP", "i64", "RR">;
  let Pred = AvailFmaLdexp, Mods = FloatDst # [ModSlot<DstModRole, FamLdexpInf>] in
  def : FMA<"LDEXP", "f32", "RR">;
  let Pred = AvailFmaLdexpF64 in
  def : FMA<"LDEXP", "f64", "RR">;
  let Pred = AvailFmaShiftLogic64 in
  def : FMA<"AND", "i64", "RR">;
  let Pred = AvailIdp in
  def : FMA<"IDP", "v4i8", "RR">;
  let Pred = AvailDtsel in
  def : FMA<"DTSEL", "", "RR">;
  let Pred = AvailImuld in
  def : FMA<"IMULD", "", "RR">;
  let Pred2 = Avail2ShiftAdd in {
    def : FMA<"ARSHIFT", "i32", "RR">;
    def : FMA<"ARSHIFT", "v2i16", "RR">;
    def : FMA<"ARSHIFT", "v4i8", "RR">;
  }
  let Pred = Avail64BitClauses, Pred2 = Avail2ShiftAdd in
  def : FMA<"ARSHIFT", "i64", "RR">;

  let Pred = AvailRot32 in
  def : ADD<"LROT", "i32", "RR">;
  let Pred = AvailAddCompareAdd in
  def : ADD<"IABSDIF", "v2u16", "RR">;
  let Pred = AvailAddCompareAdd64 in
  def : ADD<"IABSDIF", "s64", "RR">;
  let Pred = Avail64BitClauses in
  def : ADD<"IADD", "s64", "RR">;
  let Pred = AvailInsertExtract64 in
  def : ADD<"EXTRACT2", "s64", "RR">;
  let Pred = AvailFrexpeDe in
  def : ADD<"FREXPE_DE", "f32", "RR">;
  let Pred = AvailFrexpeDeF64 in
  def : ADD<"FREXPE_DE", "f64", "RR">;
  let Pred = AvailClperWithoutMask in
  def : ADD<"CLPER", "i32", "RR">;
  let Pred = AvailClperWithLaneMask in
  def : ADD<"CLPER_SUBGROUP", "i32", "RR">;
  let Pred = AvailBlendNop, NumDefs = 0 in
  def : ADD<"BLEND_NOP", "", "RR">;
  let Pred = AvailLdcln in
  def : ADD<"LDCLN", "i128", "RR">;
}

let ImmMask = 0b111 in {
  let Pred = AvailFmaShiftLogic in
  def : FMA<"RSHIFT_AND", "i32", "RRR">;
  let Pred = AvailShiftAdd in
  def : FMA<"LSHIFT_ADD", "v4i8", "RRR">;
  let Pred = AvailShiftAdd64 in
  def : FMA<"LSHIFT_ADD", "i64", "RRR">;
  let Pred = AvailIAddcISubb in
  def : FMA<"ISUBB", "i32", "RRR">;
  let Pred = AvailFmaIntegerAdd64a in
  def : FMA<"IMSUB", "i64", "RRR">;
  let Pred = AvailInsertExtract in
  def : FMA<"EXTRACT1", "u32", "RRR">;
  let Pred = AvailPermute in
  def : FMA<"PERMUTE", "v4i8", "RRR">;
  let Pred = AvailIdxReg in
  def : FMA<"IDX_REG_READ", "", "RRR">;
  let Pred = AvailRotXor64 in
  def : FMA<"LROT_XOR", "i64", "RRR">;
  let Pred = AvailFmaMux in
  def : FMA<"MUX", "v2i16", "RRR">;
  let Pred = AvailFmaMux64, Mods = [ModSlot<DstModRole, FamMuxMode>] in
  def : FMA<"MUX", "i64", "RRR">;
  let Pred = AvailAddShiftLogic in
  def : ADD<"RSHIFT_AND", "i32", "RRR">;
  let Pred = AvailDoubleWidthShifts in
  def : ADD<"SHIFT_DOUBLE", "i32", "RRR">;
}

let ImmMask = 0b1111 in {
  // The 64-bit select reads its two compared sources from each other's
  // selector fields.
  let Pred = AvailCsel64F64 in
  let Access = [SrcAccess<0, 3, 3>, SrcAccess<1, 0, 9>] in
  def : FMA<"CSEL", "f64", "RRRR">;
  let Pred = AvailCsel64 in
  def : FMA<"CSEL", "i64", "RRRR">;
}

// Scaled forms: their immediate source is part of the base's own letters.
let ImmMask = 0b1011 in {
  let Pred = AvailFmaMscale in
  def : FMA<"FMA_MSCALE", "f32", "RIRR">;
}
let ImmMask = 0b101 in {
  let Pred = AvailFmaMscaleF64 in
  def : FMA<"FMUL_MSCALE", "f64", "RIR">;
  let Pred = AvailFAddAscale in
  def : ADD<"FADD_ASCALE", "f32", "RIR">;
  let Pred = AvailFAddAscaleF64 in
  def : ADD<"FADD_ASCALE", "f64", "RIR">;
}

let ImmMask = 0b1 in {
  let Pred = AvailFmaLogb in
  def : FMA<"LOGB", "f32", "R">;
  let Pred = AvailFmaLogbF64 in
  def : FMA<"LOGB", "f64", "R">;
  let Pred = AvailDavg in
  def : FMA<"DAVG", "f32", "R">;
  let Pred = AvailRed64 in
  def : FMA<"RED", "i64", "R">;
  let Pred = AvailFmaSwz in
  let Mods = [ModSlot<Src0Mod, FamByteSwz>] in
  def : FMA<"SWZ", "v4i8", "R">;
  let Pred = AvailSetExcept, NumDefs = 0 in
  def : FMA<"SET_EXCEPT", "", "R">;
  let Pred = AvailAddShiftLogic64 in
  def : ADD<"NOT", "i64", "R">;
  let Pred = AvailDelta in
  def : ADD<"DELTA", "f32", "R">;
  let Pred = AvailBarRel in
  def : ADD<"BAR_RED", "i32", "R">;
  let Pred = AvailRepack in
  def : ADD<"REPACK", "", "R">;
  let Pred = AvailRed in
  def : ADD<"RED", "v2i16", "R">;
  let Pred = AvailTable2 in
  def : ADD<"FLOGD", "f32", "R">;
  let Pred = AvailVnAsst3 in
  def : ADD<"VN_ASST3", "v4f16", "R">;
  let Pred = AvailTrap, NumDefs = 0 in
  def : ADD<"TRAP", "", "R">;
  let Pred = AvailSleep, NumDefs = 0 in
  def : ADD<"SLEEP", "", "R">;
  let Pred = AvailRete, NumDefs = 0 in
  def : ADD<"RETE", "", "R">;
}

let Pred = AvailLaneMask in
def : ADD<"WMASK_SUBGROUP", "", "RI">;
let Pred = AvailWithoutLaneMask in
def : ADD<"WMASK", "", "RI">;
let Pred = AvailCop, NumDefs = 0 in
def : ADD<"COP", "", "RRI">;
let Pred = AvailGetExcept in
def : ADD<"GET_EXCEPT", "", "">;

//===- Floating-point addition and comparison. ------------------------------===//

let ImmMask = 0b11 in {
  // The FMA unit's float add has one field for both sources' absolute values
  // (FamAddAbs), fed by the source order and the abs and negate fields held
  // in the conditions' state bits.
  let Mods = [ModSlot<Src0Mod, FamLane>, ModSlot<Src0Mod, FamNeg>, ModSlot<Src0Mod, FamAbs, 34>,
              ModSlot<Src1Mod, FamLane>, ModSlot<Src1Mod, FamNeg, 37>, ModSlot<Src1Mod, FamAbs, 35>,
              ModSlot<DstModRole, FamAddOrder, 32>, ModSlot<DstModRole, FamAddAbs>] # FloatDst in
  def : FMA<"FADD", "f32", "RR">;
  let Mods = [ModSlot<Src0Mod, FamLaneB>, ModSlot<Src0Mod, FamNeg>, ModSlot<Src0Mod, FamAbs>,
              ModSlot<Src1Mod, FamLaneB>, ModSlot<Src1Mod, FamNeg>, ModSlot<Src1Mod, FamAbs>] # FloatDst in
  def : ADD<"FADD", "f32", "RR">;
  let Pred = AvailFP64, Mods = WideSrc0 # WideSrc1 # FloatDst in
  def : FMA<"FADD", "f64", "RR">;

  let Mods = FloatSrc0 # FloatSrc1 # [ModSlot<DstModRole, FamFloatCond>, ModSlot<DstModRole, FamCmpResult>] in
  def : FMA<"FCMP", "f32", "RR">;
  let Pred = AvailFmaComparisonsF64,
      Mods = WideSrc0 # WideSrc1 # [ModSlot<DstModRole, FamFloatCond>, ModSlot<DstModRole, FamCmpResult>] in
  def : FMA<"FCMP", "f64", "RR">;
  let Mods = [ModSlot<Src0Mod, FamHalfSwizzle>, ModSlot<Src0Mod, FamNeg>,
              ModSlot<Src1Mod, FamHalfSwizzle>, ModSlot<Src1Mod, FamNeg>,
              ModSlot<DstModRole, FamFloatCond>, ModSlot<DstModRole, FamCmpResult>] in
  def : FMA<"FCMP", "v2f16", "RR">;

  // 32-bit integer compares producing a mask or a flag.
  let Mods = [ModSlot<DstModRole, FamUIntCond>, ModSlot<DstModRole, FamCmpResult>] in {
    def : FMA<"ICMPI", "u32", "RR">;
    def : FMA<"ICMPI", "s32", "RR">;
  }
  let Mods = [ModSlot<DstModRole, FamIntCond>, ModSlot<DstModRole, FamCmpResult>] in
  def : FMA<"ICMPI", "i32", "RR">;
}
def : OtherUnit<"FMA_FADD_f32_RR", "ADD_FADD_f32_RR">;
def : OtherUnit<"FMA_FADD_v2f16_RR", "ADD_FADD_v2f16_RR">;

// Integer additions and subtractions run on the ADD unit of cores whose FMA
// unit does not add integers.
def : OtherUnit<"FMA_IADD_i32_RR", "ADD_IADD_i32_RR">;
def : OtherUnit<"FMA_IADD_s32_RR", "ADD_IADD_s32_RR">;
def : OtherUnit<"FMA_IADD_u32_RR", "ADD_IADD_u32_RR">;
def : OtherUnit<"FMA_IADD_v2i16_RR", "ADD_IADD_v2i16_RR">;
def : OtherUnit<"FMA_IADD_v2s16_RR", "ADD_IADD_v2s16_RR">;
def : OtherUnit<"FMA_IADD_v2u16_RR", "ADD_IADD_v2u16_RR">;
def : OtherUnit<"FMA_IADD_v4i8_RR", "ADD_IADD_v4i8_RR">;
def : OtherUnit<"FMA_IADD_v4s8_RR", "ADD_IADD_v4s8_RR">;
def : OtherUnit<"FMA_IADD_v4u8_RR", "ADD_IADD_v4u8_RR">;
def : OtherUnit<"FMA_IADD_i64_RR", "ADD_IADD_i64_RR">;
def : OtherUnit<"FMA_ISUB_i32_RR", "ADD_ISUB_i32_RR">;
def : OtherUnit<"FMA_ISUB_s32_RR", "ADD_ISUB_s32_RR">;
def : OtherUnit<"FMA_ISUB_u32_RR", "ADD_ISUB_u32_RR">;
def : OtherUnit<"FMA_ISUB_v2i16_RR", "ADD_ISUB_v2i16_RR">;
def : OtherUnit<"FMA_ISUB_v2s16_RR", "ADD_ISUB_v2s16_RR">;
def : OtherUnit<"FMA_ISUB_v2u16_RR", "ADD_ISUB_v2u16_RR">;
def : OtherUnit<"FMA_ISUB_v4i8_RR", "ADD_ISUB_v4i8_RR">;
def : OtherUnit<"FMA_ISUB_v4s8_RR", "ADD_ISUB_v4s8_RR">;
def : OtherUnit<"FMA_ISUB_v4u8_RR", "ADD_ISUB_v4u8_RR">;

// So do integer compares on cores without the FMA unit's compares.
def : OtherUnit<"FMA_ICMP_i32_RR", "ADD_ICMP_i32_RR">;
def : OtherUnit<"FMA_ICMP_s32_RR", "ADD_ICMP_s32_RR">;
def : OtherUnit<"FMA_ICMP_u32_RR", "ADD_ICMP_u32_RR">;

//===- Single-source modifier instructions. --------------------------------===//

let ImmMask = 0b1 in {
  let Mods = [ModSlot<Src0Mod, FamConvLane>] in {
    def : FMA<"F16_TO_F32", "", "R">;
    let Pred = AvailFmaConversions in {
      def : FMA<"U16_TO_U32", "", "R">;
      def : FMA<"S16_TO_S32", "", "R">;
    }
  }
  let Mods = [ModSlot<Src0Mod, FamHalfSwizzle>] in {
    def : FMA<"FABS", "v2f16", "R">;
    def : FMA<"FNEG", "v2f16", "R">;
  }
  let Pred = AvailFmaSwz, Mods = [ModSlot<Src0Mod, FamSwizzle>] in
  def : FMA<"SWZ", "v2i16", "R">;
}

//===- Varyings and textures. ----------------------------------------------===//

let ImmMask = 0b11 in {
  let Message = MsgVarying, Mods = [ModSlot<DstModRole, FamSampling>, ModSlot<DstModRole, FamUpdate>] in
  def : ADD<"LD_VAR", "", "RR">;
  let Message = MsgTexture, ImmMask = 0b1100,
      Mods = [ModSlot<DstModRole, FamSkip>, ModSlot<DstModRole, FamLod>,
              ModSlot<DstModRole, FamDescFormat>, ModSlot<DstModRole, FamVecSize>] in
  def : ADD<"TEXS_2D", "f32", "RRRR">;
}
let ImmMask = 0b1, Message = MsgVarying,
    Mods = [ModSlot<DstModRole, FamShortUpdate>] in
def : ADD<"LD_VAR_SPECIAL", "", "R">;

//===- Memory, messages and control flow. -----------------------------------===//

// A load reads its address as two 32-bit halves.
let Resources = 2, Message = MsgLoad, ImmMask = 0b10, SrcWidth = 32 in {
  let Mods = LoadDst in {
    let ImmMask = 0b11, MsgOverrides = [OverrideWithOpcode<"FMA_SHADDXL_u32_RR", MsgAtomic>] in
    def : ADD<"LOAD", "i32", "RR">;
    def : ADD<"LOAD", "i64", "RR">;
  }
  let Mods = LoadDst # [ModSlot<DstModRole, FamLoadExclude>],
      MsgOverrides = [OverrideWithModifier<DstModRole, "stream", MsgTileBuffer>,
                      OverrideWithOpcode<"FMA_SHADDXL_i64_RR", MsgAtomic>] in
  def : ADD<"LOAD", "i128", "RR">;
}
// A store reads the value, then its address as two 32-bit halves (src1 the
// low word, src2 the high word); both halves may be immediates.
let Resources = 2, Message = MsgStore, NumDefs = 0, ImmMask = 0b110, SrcWidth = 32, Mods = StoreDst in {
  def : ADD<"STORE", "i32", "RRR">;
  let SrcWidths = [64, 32, 32] in
  def : ADD<"STORE", "i64", "RRR">;
}
def : TypedAlias<"ADD_LOAD_f32_RR", "ADD_LOAD_i32_RR">;
def : TypedAlias<"ADD_LOAD_f64_RR", "ADD_LOAD_i64_RR">;
def : TypedAlias<"ADD_STORE_f32_RRR", "ADD_STORE_i32_RRR">;

let Resources = 3, ImmMask = 0b11 in {
  def : FMA<"SHADDXL", "i64", "RR">;
  def : FMA<"SHADDXL", "s32", "RR">;
  def : FMA<"SHADDXL", "u32", "RR">;
}

let Message = MsgAtomic, Pred = AvailSmallAtomics, ClausePosition = 2 in
let Mods = [ModSlot<DstModRole, FamAtomic>] in
def : FMA<"ATOM_C_RETURN", "v4i8", "RRR">;

let ClausePosition = 2, NumDefs = 0 in {
  let ImmMask = 0b11 in {
    let Mods = [ModSlot<Src0Mod, FamHalf>, ModSlot<DstModRole, FamIntCond>] in {
      def : ADD<"BRANCHZ", "i16", "RR">;
      def : ADD<"BRANCHZ", "s16", "RR">;
    }
    let Mods = [ModSlot<Src0Mod, FamHalf>, ModSlot<DstModRole, FamFloatCond>] in
    def : ADD<"BRANCHZ", "f16", "RR">;
    let Mods = IntBranchDst in
    def : ADD<"BRANCHZ", "i32", "RR">;
  }
  let ImmMask = 0b111, NumDefs = 1 in
  def : FMA<"JUMP_EX", "", "RRR">;
  let Message = MsgBarrier in
  def : ADD<"BARRIER", "", "">;
  let Message = MsgBlend in
  def : ADD<"BLEND", "", "RRR">;
}

let NumDefs = 0, Resources = 0 in {
  let Message = MsgFence in
  def : FMA<"FENCE", "", "">;
  // The depth or the stencil may be #0 where only the other is written.
  let Message = MsgZSEmit, ImmMask = 0b011 in
  def : ADD<"ZS_EMIT", "", "RRR">;
  let Message = MsgAlphaTest in
  def : ADD<"ATEST", "", "RRR">;
}

//===- Viewport-transform macros: no encoding of their own. ----------------===//

let NumDefs = 0, Resources = 0, Message = MsgViewportStore in {
  let ViewportVariant = 0 in def : FMA<"VIEWPORT_TRANSFORM_STCVT", "", "R">;
  let ViewportVariant = 1 in def : FMA<"VIEWPORT_TRANSFORM_STCVT_W1", "", "R">;
  let ViewportVariant = 2 in def : FMA<"VIEWPORT_TRANSFORM_STCVT_Z0W1", "", "R">;
}
let NumDefs = 0, Resources = 0 in {
  let ViewportVariant = 3 in def : FMA<"VIEWPORT_TRANSFORM_R58R59", "", "R">;
  let ViewportVariant = 4 in def : FMA<"VIEWPORT_TRANSFORM_R58R59_W1", "", "R">;
  let ViewportVariant = 5 in def : FMA<"VIEWPORT_TRANSFORM_R58R59_Z0W1", "", "R">;
}

// What instruction selection adds to a base opcode written elsewhere, named
// by its opcode: operand widths, modifier slots after the opcode's own, and
// flags that its patterns decide (the fields of Op).
class Selection<string opcode> {
  string Opcode = opcode;
  int DstWidth = 0;
  list<int> SrcWidths = [];
  list<ModSlot> Mods = [];
  int PatternFlags = 0;
}

// The rest of the instruction set, by unit, the forms instruction selection
// adds, and the pseudo-instructions.
include "SarvothOpcodes.td"
include "SarvothSelectionForms.td"
include "SarvothPseudos.td"

// The base opcodes the back end names that carry no operand letters.
foreach Name = ["ADD_NOP_i32", "ADD_NOP_i64", "FMA_NOP_i32", "FMA_NOP_i64", "ADD_BARRIER", "FMA_FENCE",
                "ADD_GET_EXCEPT", "ADD_LD_GCLK_u64", "ADD_IDX_REG_ASST", "ADD_IMOV_FMA"] in
def : NamedForm<Name>;
