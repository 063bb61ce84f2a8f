//===- SarvothOpcodes.td - The bulk of the instruction set -*- tablegen -*-===//
//
// Base opcodes by unit, grouped by their properties: availability, message,
// clause position, definitions. Each base is written with its first form's
// letters; ImmMask names the sources that may also be immediate, and the
// generator makes one variant per subset of them.
//
// Availability follows the feature an operation's family implies: 64-bit
// floating point, 64-bit clauses for 64-bit integers, the FMA unit's
// conversions, comparisons, integer additions and shift/logic operations,
// and the ADD unit's shift/logic and compare-and-add operations.
//
//===----------------------------------------------------------------------===//

//===- FMA unit. ------------------------------------------------------------===//

let Mods = [ModSlot<DstModRole, FamClzMask>] in def : FMA<"CLZ", "u32", "R">;
let ImmMask = 0b0100, Mods = [ModSlot<DstModRole, FamFloatCond>] in def : FMA<"CSEL", "f32", "RRRR">;
let ImmMask = 0b0110, Mods = IntBranchDst in def : FMA<"CSEL", "i32", "RRRR">;
let ImmMask = 0b1010, Mods = IntBranchDst in def : FMA<"CSEL", "s32", "RRRR">;
let ImmMask = 0b1110, Mods = [ModSlot<DstModRole, FamUIntCond>] in def : FMA<"CSEL", "u32", "RRRR">;
let ImmMask = 0b0010, Mods = [ModSlot<DstModRole, FamUIntCond>] in def : FMA<"CSEL", "u64", "RRRR">;
def : FMA<"CSEL", "v2f16", "RRRR">;
def : FMA<"CSEL", "v2i16", "RRRR">;
def : FMA<"CSEL", "v2s16", "RRRR">;
def : FMA<"CSEL", "v2u16", "RRRR">;
def : FMA<"FABS", "f32", "R">;
let Mods = [ModSlot<Src0Mod, FamHalfSwizzle>, ModSlot<Src1Mod, FamHalfSwizzle>] # HalfAbsSrcs in
def : FMA<"FADD", "v2f16", "RR">;
let ImmMask = 0b01 in def : FMA<"FADD_LSCALE", "f32", "RR">;
// The fused multiply-add's sources carry a sign each.
// The arctangent's reduction reads the high half of its assist's result and
// absolute values of all three sources; those fields lie above the unit's
// word, which has no room left.
let ImmMask = 0b110, Mods = [ModSlot<Src0Mod, FamNeg>, ModSlot<Src0Mod, FamAbs>, ModSlot<Src0Mod, FamHalf, 48>,
                             ModSlot<Src1Mod, FamNeg>, ModSlot<Src1Mod, FamAbs>, ModSlot<Src1Mod, FamHalf, 49>,
                             ModSlot<Src2Mod, FamNeg>, ModSlot<Src2Mod, FamAbs, 50>] # FloatDst in
def : FMA<"FMA", "f32", "RRR">;
let ImmMask = 0b10, Mods = [ModSlot<Src0Mod, FamAbs>, ModSlot<Src1Mod, FamAbs>, ModSlot<DstModRole, FamNaN>] in
def : FMA<"FMAX", "f32", "RR">;
let Mods = HalfAbsSrcs in def : FMA<"FMAX", "v2f16", "RR">;
let Mods = [ModSlot<Src0Mod, FamAbs>, ModSlot<Src1Mod, FamAbs>, ModSlot<Src2Mod, FamAbs>] in
def : FMA<"FMAX3", "f32", "RRR">;
let ImmMask = 0b1110, Mods = [ModSlot<Src0Mod, FamNeg>, ModSlot<Src0Mod, FamAbs>, ModSlot<Src1Mod, FamNeg>,
                             ModSlot<Src2Mod, FamNeg>] # FloatDst #
                             [ModSlot<DstModRole, FamScaleN>] in
def : FMA<"FMA_RSCALE", "f32", "RRRR">;
let ImmMask = 0b0100, Mods = [ModSlot<DstModRole, FamScaleN>] in def : FMA<"FMA_RSCALE", "v2f16", "RRRR">;
let Mods = HalfAbsSrcs in def : FMA<"FMIN", "v2f16", "RR">;
let Mods = [ModSlot<Src0Mod, FamHalfSwizzle>, ModSlot<Src1Mod, FamHalfSwizzle>] in
def : FMA<"FMUL", "v2f16", "RR">;
def : FMA<"FMUL_CSLICE", "", "RR">;
let ImmMask = 0b110, Mods = [ModSlot<Src0Mod, FamAbs>, ModSlot<Src1Mod, FamNeg>, ModSlot<DstModRole, FamScaleLeft>,
                             ModSlot<DstModRole, FamClamp>] in
def : FMA<"FMUL_RSCALE", "f32", "RRR">;
let ImmMask = 0b100, Mods = [ModSlot<DstModRole, FamScaleLeft>] in def : FMA<"FMUL_RSCALE", "v2f16", "RRR">;
def : FMA<"FMUL_SLICE", "f32", "RR">;
def : FMA<"FNEG", "f32", "R">;
let Mods = [ModSlot<Src0Mod, FamHalfSwizzle>, ModSlot<DstModRole, FamFrexp>, ModSlot<DstModRole, FamSqrt>,
            ModSlot<DstModRole, FamNeg>] in
def : FMA<"FREXPE", "f32", "R">;
let Mods = [ModSlot<Src0Mod, FamHalfSwizzle>, ModSlot<DstModRole, FamFrexp>, ModSlot<DstModRole, FamSqrt>] in
def : FMA<"FREXPM", "f32", "R">;
let Mods = [ModSlot<DstModRole, FamRound>] in def : FMA<"FROUND", "f32", "R">;
def : FMA<"ILOGB", "f32", "R">;
let Mods = [ModSlot<DstModRole, FamLdexpInf>] in def : FMA<"LDEXP", "v2f16", "RR">;
let ImmMask = 0b10 in def : FMA<"LSHIFT", "i32", "RR">;
let ImmMask = 0b10 in def : FMA<"MKVEC", "v2i16", "RR">;
let ImmMask = 0b1 in def : FMA<"MOV", "i32", "R">;
let ImmMask = 0b1 in def : FMA<"MOV", "i64", "R">;
let ImmMask = 0b111, Mods = [ModSlot<DstModRole, FamMuxMode>] in def : FMA<"MUX", "i32", "RRR">;
def : FMA<"PERMUTE", "v2i16", "RRR">;
let Mods = [ModSlot<Src0Mod, FamHalf3>] in def : FMA<"VN_ASST1", "f16", "RRR">;

let Derived = 1 in {
  // Expanded on the 32-bit compares, whose destination word layout they share.
  let CustomInserter = 1 in {
    let Mods = [ModSlot<DstModRole, FamIntCond>, ModSlot<DstModRole, FamCmpResult>] in
    def : FMA<"PSEUDO_CMP", "i64", "RR">;
    let Mods = [ModSlot<DstModRole, FamUIntCond>, ModSlot<DstModRole, FamCmpResult>] in {
      def : FMA<"PSEUDO_CMP", "s64", "RR">;
      def : FMA<"PSEUDO_CMP", "u64", "RR">;
    }
  }
  let DstWidth = 64 in def : FMA<"PSEUDO_IMULD", "", "RR">;
}

let Message = MsgAtomic in {
  let Mods = [ModSlot<DstModRole, FamAtomicOp>] in def : FMA<"ATOM_POST", "i32", "RR">;
}

let Pred = AvailFP64 in {
  let ImmMask = 0b100, Mods = [ModSlot<Src0Mod, FamNeg>, ModSlot<Src0Mod, FamAbs>, ModSlot<Src1Mod, FamNeg>,
                               ModSlot<Src1Mod, FamAbs>, ModSlot<Src2Mod, FamNeg>] # FloatDst in
  def : FMA<"FMA", "f64", "RRR">;
  let ImmMask = 0b1100, Mods = [ModSlot<Src0Mod, FamAbs>, ModSlot<Src1Mod, FamNeg>, ModSlot<Src2Mod, FamNeg>,
                                ModSlot<DstModRole, FamRound>, ModSlot<DstModRole, FamScaleN>] in
  def : FMA<"FMA_RSCALE", "f64", "RRRR">;
  def : FMA<"FMUL_SLICE", "f64", "RR">;
  let Mods = [ModSlot<DstModRole, FamSqrt>, ModSlot<DstModRole, FamNeg>] in def : FMA<"FREXPE", "f64", "R">;
  let Mods = [ModSlot<DstModRole, FamSqrt>] in def : FMA<"FREXPM", "f64", "R">;
}

// The comparison sits in the destination modifiers: eq and ne on the
// sign-agnostic form, gt and ge on the signed and unsigned ones.
let Pred = AvailFmaComparisons in {
  let ImmMask = 0b10, Mods = [ModSlot<DstModRole, FamIntCond>] in def : FMA<"ICMP", "i32", "RR">;
  let Mods = [ModSlot<DstModRole, FamUIntCond>] in def : FMA<"ICMP", "s32", "RR">;
  let Mods = [ModSlot<DstModRole, FamUIntCond>, ModSlot<DstModRole, FamCmpResult>] in def : FMA<"ICMP", "u32", "RR">;
  def : FMA<"ICMPF", "i32", "RRR">;
}

let Pred = AvailFmaComparisons64 in {
  let Mods = [ModSlot<DstModRole, FamUIntCond>, ModSlot<DstModRole, FamCmpResult>] in def : FMA<"ICMP", "u64", "RR">;
}

let Pred = AvailFmaConversions in {
  def : FMA<"F16_TO_U32", "", "R">;
  let Mods = [ModSlot<DstModRole, FamRound>] in def : FMA<"F32_TO_S32", "", "R">;
  let Mods = [ModSlot<DstModRole, FamRound>] in def : FMA<"F32_TO_U32", "", "R">;
  def : FMA<"S16_TO_F32", "", "R">;
  def : FMA<"S32_TO_F32", "", "R">;
  def : FMA<"S8_TO_F32", "", "R">;
  def : FMA<"S8_TO_S32", "", "R">;
  def : FMA<"U16_TO_F32", "", "R">;
  def : FMA<"U32_TO_F32", "", "R">;
  def : FMA<"U8_TO_F32", "", "R">;
  def : FMA<"U8_TO_U32", "", "R">;
  def : FMA<"V2F32_TO_V2F16", "", "RR">;
  def : FMA<"V2S8_TO_V2F16", "", "R">;
  def : FMA<"V2S8_TO_V2S16", "", "R">;
  def : FMA<"V2U8_TO_V2F16", "", "R">;
  def : FMA<"V2U8_TO_V2U16", "", "R">;
}

let Pred = AvailFmaConversions64 in {
  def : FMA<"U32_TO_U64", "", "R">;
}

let Pred = AvailFmaConversionsF64 in {
  let DstWidth = 64, SrcWidth = 64 in def : FMA<"F32_TO_F64", "", "R">;
  def : FMA<"F64_TO_F32", "", "RR">;
  let Mods = [ModSlot<DstModRole, FamRound>], DstWidth = 64, SrcWidth = 64 in def : FMA<"F64_TO_U64", "", "R">;
  let DstWidth = 64, SrcWidth = 64 in def : FMA<"S64_TO_F64", "", "R">;
  let DstWidth = 64, SrcWidth = 64 in def : FMA<"U64_TO_F64", "", "R">;
}

let Pred = AvailFmaIntegerAdd in {
  def : FMA<"HADD", "u32", "RR">;
  def : FMA<"IABS", "s32", "R">;
  let ImmMask = 0b10 in def : FMA<"IADD", "i32", "RR">;
  def : FMA<"IADD", "s32", "RR">;
  def : FMA<"IADD", "u32", "RR">;
  def : FMA<"IADD", "v2i16", "RR">;
  def : FMA<"IADD", "v2s16", "RR">;
  def : FMA<"IADD", "v2u16", "RR">;
  def : FMA<"IADD", "v4i8", "RR">;
  def : FMA<"IADD", "v4s8", "RR">;
  def : FMA<"IADD", "v4u8", "RR">;
  def : FMA<"IMRSUB", "i32", "RRR">;
  def : FMA<"IMRSUB", "v2i16", "RRR">;
  def : FMA<"IMRSUB", "v4i8", "RRR">;
  def : FMA<"IMSUB", "i32", "RRR">;
  def : FMA<"IMSUB", "v4i8", "RRR">;
  let ImmMask = 0b11 in def : FMA<"ISUB", "i32", "RR">;
  let ImmMask = 0b01 in def : FMA<"ISUB", "s32", "RR">;
  def : FMA<"ISUB", "u32", "RR">;
  def : FMA<"ISUB", "v2i16", "RR">;
  def : FMA<"ISUB", "v2s16", "RR">;
  def : FMA<"ISUB", "v2u16", "RR">;
  def : FMA<"ISUB", "v4i8", "RR">;
  def : FMA<"ISUB", "v4s8", "RR">;
  def : FMA<"ISUB", "v4u8", "RR">;
}

let Pred = AvailFmaIntegerAdd64b in {
  def : FMA<"IABS", "s64", "R">;
  def : FMA<"IADD", "s64", "RR">;
  def : FMA<"IADD", "u64", "RR">;
  def : FMA<"IMRSUB", "i64", "RRR">;
  let ImmMask = 0b11 in def : FMA<"ISUB", "i64", "RR">;
}

let Pred = AvailFmaShiftLogic in {
  let ImmMask = 0b10, Mods = [ModSlot<Src1Mod, FamNot>] in def : FMA<"AND", "i32", "RR">;
  def : FMA<"AND_SMASK", "", "RR">;
  let ImmMask = 0b100 in def : FMA<"LSHIFT_OR", "i32", "RRR">;
  def : FMA<"OR", "i32", "RR">;
  let ImmMask = 0b010 in def : FMA<"RSHIFT_OR", "i32", "RRR">;
  let ImmMask = 0b10 in def : FMA<"XOR", "i32", "RR">;
}

let Pred = AvailFmaShiftLogic64 in {
  def : FMA<"XOR", "i64", "RR">;
}

//===- ADD unit. ------------------------------------------------------------===//

def : ADD<"COPY_SMASK", "", "R">;
def : ADD<"CUBE_SSEL", "", "RRR">;
def : ADD<"CUBE_TSEL", "", "RRR">;
def : ADD<"F16_TO_F32", "", "R">;
def : ADD<"F16_TO_U32", "", "R">;
def : ADD<"F32_TO_S32", "", "R">;
let Mods = [ModSlot<DstModRole, FamRound>] in def : ADD<"F32_TO_U32", "", "R">;
let Mods = FloatDst in def : ADD<"FADD", "f64", "RR">;
// Takes what the FMA unit's v2f16 add takes, each source's absolute value in
// a field of its own.
let Mods = [ModSlot<Src0Mod, FamHalfSwizzle>, ModSlot<Src0Mod, FamNeg>, ModSlot<Src0Mod, FamAbs>,
            ModSlot<Src1Mod, FamHalfSwizzle>, ModSlot<Src1Mod, FamNeg>, ModSlot<Src1Mod, FamAbs>] in
def : ADD<"FADD", "v2f16", "RR">;
let ImmMask = 0b111, Mods = [ModSlot<Src0Mod, FamNeg>, ModSlot<Src1Mod, FamNeg>, ModSlot<DstModRole, FamClamp>,
                             ModSlot<DstModRole, FamScaleN>] in
def : ADD<"FADD_RSCALE", "f32", "RRR">;
let Mods = [ModSlot<Src0Mod, FamNeg>, ModSlot<Src1Mod, FamNeg>, ModSlot<DstModRole, FamScaleN>] in
def : ADD<"FADD_RSCALE", "f64", "RRR">;
let ImmMask = 0b10 in def : ADD<"FATAN_ASSIST", "f32", "RR">;
let ImmMask = 0b10 in def : ADD<"FATAN_TABLE", "f32", "RR">;
def : ADD<"FCMP", "f32", "RR">;
def : ADD<"FCMP", "v2f16", "RR">;
let Mods = [ModSlot<DstModRole, FamTrigTable>] in def : ADD<"FCOS_TABLE", "u6", "R">;
def : ADD<"FEXP", "f32", "RR">;
let Mods = [ModSlot<DstModRole, FamTableHalf>, ModSlot<DstModRole, FamExpSmall>] in
def : ADD<"FEXP_TABLE", "u4", "R">;
let Mods = [ModSlot<Src0Mod, FamAbs>, ModSlot<DstModRole, FamLogBase>, ModSlot<DstModRole, FamTableHalf>] in
def : ADD<"FLOG_TABLE", "f32", "R">;
def : ADD<"FPOW_SC_APPLY", "", "RR">;
let Mods = [ModSlot<DstModRole, FamPowMode>] in def : ADD<"FPOW_SC_DET", "f32", "RR">;
def : ADD<"FRCBRT_APPROX_A", "f32", "R">;
def : ADD<"FRCBRT_APPROX_B", "f32", "R">;
def : ADD<"FRCBRT_APPROX_C", "f32", "R">;
def : ADD<"FRCP", "f16", "R">;
def : ADD<"FRCP", "f32", "R">;
let Mods = [ModSlot<Src0Mod, FamHalfSwizzle>] in def : ADD<"FRCP_APPROX", "f32", "R">;
let Mods = [ModSlot<DstModRole, FamFrexp>] in def : ADD<"FREXPE", "f32", "R">;
let Mods = [ModSlot<Src0Mod, FamAbs>, ModSlot<DstModRole, FamFrexp>] in def : ADD<"FREXPM", "f32", "R">;
def : ADD<"FROUND", "f32", "R">;
let Mods = [ModSlot<Src0Mod, FamHalfSwizzle>] in def : ADD<"FRSQ", "f16", "R">;
def : ADD<"FRSQ", "f32", "R">;
def : ADD<"FRSQ_APPROX", "f32", "R">;
let Mods = [ModSlot<DstModRole, FamTrigTable>] in {
  def : ADD<"FSINCOS_OFFSET", "u6", "R">;
  def : ADD<"FSIN_TABLE", "u6", "R">;
}
let ImmMask = 0b10 in def : ADD<"IADD", "i32", "RR">;
let Mods = [ModSlot<DstModRole, FamSat>] in def : ADD<"IADD", "s32", "RR">;
def : ADD<"IADD", "u32", "RR">;
def : ADD<"IADD", "v2i16", "RR">;
def : ADD<"IADD", "v2s16", "RR">;
def : ADD<"IADD", "v2u16", "RR">;
def : ADD<"IADD", "v4i8", "RR">;
def : ADD<"IADD", "v4s8", "RR">;
def : ADD<"IADD", "v4u8", "RR">;
let ImmMask = 0b10, Mods = [ModSlot<DstModRole, FamIntCond>, ModSlot<DstModRole, FamCmpResult>] in
def : ADD<"ICMP", "i32", "RR">;
let ImmMask = 0b10, Mods = [ModSlot<DstModRole, FamUIntCond>, ModSlot<DstModRole, FamCmpResult>] in
def : ADD<"ICMP", "s32", "RR">;
let ImmMask = 0b10, Mods = [ModSlot<DstModRole, FamUIntCond>, ModSlot<DstModRole, FamCmpResult>] in
def : ADD<"ICMP", "u32", "RR">;
def : ADD<"IDX_REG_ASST", "", "">;
def : ADD<"ILOGB", "f32", "R">;
def : ADD<"IMOV_FMA", "", "">;
def : ADD<"INSTANCE_INDEX_PRE_INC", "", "III">;
let ImmMask = 0b11 in def : ADD<"ISUB", "i32", "RR">;
def : ADD<"ISUB", "s32", "RR">;
def : ADD<"ISUB", "u32", "RR">;
def : ADD<"ISUB", "v2i16", "RR">;
def : ADD<"ISUB", "v2s16", "RR">;
def : ADD<"ISUB", "v2u16", "RR">;
def : ADD<"ISUB", "v4i8", "RR">;
def : ADD<"ISUB", "v4s8", "RR">;
def : ADD<"ISUB", "v4u8", "RR">;
let ImmMask = 0b10 in def : ADD<"LDEXP", "f32", "RR">;
def : ADD<"LD_GCLK", "u64", "">;
def : ADD<"LOGB", "f32", "R">;
def : ADD<"MKVEC", "v2i16", "RR">;
let ImmMask = 0b1 in def : ADD<"MOV", "i32", "R">;
let ImmMask = 0b1 in def : ADD<"MOV", "i64", "R">;
let ImmMask = 0b001, Mods = [ModSlot<DstModRole, FamMuxMode>] in def : ADD<"MUX", "i32", "RRR">;
def : ADD<"S16_TO_F32", "", "R">;
def : ADD<"S16_TO_S32", "", "R">;
def : ADD<"S8_TO_F32", "", "R">;
def : ADD<"S8_TO_S32", "", "R">;
def : ADD<"U16_TO_F32", "", "R">;
def : ADD<"U16_TO_U32", "", "R">;
let Mods = [ModSlot<DstModRole, FamRound>] in def : ADD<"U32_TO_F32", "", "R">;
def : ADD<"U8_TO_F32", "", "R">;
def : ADD<"U8_TO_U32", "", "R">;
def : ADD<"V2S8_TO_V2F16", "", "R">;
def : ADD<"V2S8_TO_V2S16", "", "R">;
def : ADD<"V2U8_TO_V2F16", "", "R">;
def : ADD<"V2U8_TO_V2U16", "", "R">;

let ClausePosition = 2 in {
  def : ADD<"ATOM_CX", "", "RRR">;
  def : ADD<"CALL_NOSTACK", "", "R">;
}

// The exchanges read the data, then the address as two 32-bit halves (as a
// store does): 64 bits of data for the exchange, the compared and the new
// word as one pair for the compare-exchange, whose old word comes back in
// the low half of its result.
let Message = MsgAtomic, SrcWidths = [64, 32, 32] in {
  def : ADD<"AXCHG", "i64", "RRR">;
}

let Message = MsgAttribute in {
  def : ADD<"LEA_ATTR", "", "RRR">;
  def : ADD<"LEA_ATTR_IMM", "", "RRI">;
  def : ADD<"LEA_ATTR_TEX", "", "RRR">;
}

let Message = MsgBarrier in {
  def : ADD<"BAR_RED", "i64", "R">;
  def : ADD<"BAR_REL", "", "RR">;
}

let Message = MsgTexture in {
  def : ADD<"TEXC", "", "RRR">;
  def : ADD<"TEXC_ARG_CONV", "i128", "RRRR">;
  let ImmMask = 0b0100 in def : ADD<"TEXC_ARG_CONV", "i160", "RRRR">;
  let ImmMask = 0b0100 in def : ADD<"TEXC_ARG_CONV", "i192", "RRRR">;
  let ImmMask = 0b0100 in def : ADD<"TEXC_ARG_CONV", "i224", "RRRR">;
  def : ADD<"TEXC_ARG_CONV", "i32", "RRRR">;
  def : ADD<"TEXC_ARG_CONV", "i64", "RRRR">;
  def : ADD<"TEXC_ARG_CONV", "i96", "RRRR">;
  def : ADD<"TEXC_ARG_NOCONV", "i128", "RRRR">;
  let ImmMask = 0b0100 in def : ADD<"TEXC_ARG_NOCONV", "i160", "RRRR">;
  let ImmMask = 0b0100 in def : ADD<"TEXC_ARG_NOCONV", "i192", "RRRR">;
  let ImmMask = 0b0100 in def : ADD<"TEXC_ARG_NOCONV", "i224", "RRRR">;
  def : ADD<"TEXC_ARG_NOCONV", "i32", "RRRR">;
  def : ADD<"TEXC_ARG_NOCONV", "i64", "RRRR">;
  def : ADD<"TEXC_ARG_NOCONV", "i96", "RRRR">;
  def : ADD<"TEXC_CONV", "i128", "RRR">;
  def : ADD<"TEXC_CONV", "i16", "RRR">;
  def : ADD<"TEXC_CONV", "i192", "RRR">;
  def : ADD<"TEXC_CONV", "i256", "RRR">;
  def : ADD<"TEXC_CONV", "i32", "RRR">;
  def : ADD<"TEXC_CONV", "i64", "RRR">;
  def : ADD<"TEXC_NOCONV", "i128", "RRR">;
  def : ADD<"TEXC_NOCONV", "i16", "RRR">;
  def : ADD<"TEXC_NOCONV", "i192", "RRR">;
  def : ADD<"TEXC_NOCONV", "i256", "RRR">;
  def : ADD<"TEXC_NOCONV", "i32", "RRR">;
  def : ADD<"TEXC_NOCONV", "i64", "RRR">;
  let ImmMask = 0b1100 in def : ADD<"TEXS_2D", "f16", "RRRR">;
  let ImmMask = 0b1100 in def : ADD<"TEXS_2D_LOD", "v4f16", "RRRR">;
  let ImmMask = 0b1100 in def : ADD<"TEXS_2D_LOD", "v4f32", "RRRR">;
  let ImmMask = 0b1100 in def : ADD<"TEXS_2D_NOLOD", "v4f16", "RRRR">;
  let ImmMask = 0b1100 in def : ADD<"TEXS_2D_NOLOD", "v4f32", "RRRR">;
  let ImmMask = 0b11000 in def : ADD<"TEXS_CUBE", "f16", "RRRRR">;
  let ImmMask = 0b11000 in def : ADD<"TEXS_CUBE", "f32", "RRRRR">;
}

let Message = MsgTileBuffer in {
  def : ADD<"LD_TILE_CO", "i128", "RRR">;
  def : ADD<"LD_TILE_CO", "i16", "RRR">;
  def : ADD<"LD_TILE_CO", "i32", "RRR">;
  def : ADD<"LD_TILE_CO", "i48", "RRR">;
  def : ADD<"LD_TILE_CO", "i64", "RRR">;
  def : ADD<"LD_TILE_CO", "i96", "RRR">;
}

let Message = MsgVarying in {
  def : ADD<"LD_VAR_FLAT", "", "R">;
}

let Message = MsgVaryingTexture in {
  let ImmMask = 0b11 in def : ADD<"VAR_TEX_W_CONV", "v4f16", "RR">;
  let ImmMask = 0b11 in def : ADD<"VAR_TEX_W_CONV", "v4f32", "RR">;
  let ImmMask = 0b11 in def : ADD<"VAR_TEX_W_NOCONV", "v4f16", "RR">;
  let ImmMask = 0b11 in def : ADD<"VAR_TEX_W_NOCONV", "v4f32", "RR">;
}

let NumDefs = 0 in {
  def : ADD<"DISCARD", "f32", "RR">;
}

let Pred = Avail64BitClauses in {
  def : ADD<"IADD", "i64", "RR">;
  def : ADD<"IADD", "u64", "RR">;
}

let ClausePosition = 2, Message = MsgAtomic in {
  def : ADD<"ACMPSTORE", "i64", "RRR">;
  let SrcWidths = [64, 32, 32] in def : ADD<"ACMPXCHG", "i64", "RRR">;
}

let ClausePosition = 2, NumDefs = 0 in {
  let Mods = FloatBranchDst in def : ADD<"BRANCH", "f16", "RRR">;
  let Mods = FloatBranchDst, ImmMask = 0b110 in def : ADD<"BRANCH", "f32", "RRR">;
  let Mods = IntBranchDst in def : ADD<"BRANCH", "i16", "RRR">;
  let Mods = IntBranchDst in def : ADD<"BRANCH", "i32", "RRR">;
  let Mods = IntBranchDst in def : ADD<"BRANCH", "s16", "RRR">;
  let Mods = IntBranchDst in def : ADD<"BRANCH", "s32", "RRR">;
  let Mods = IntBranchDst in def : ADD<"BRANCH", "u16", "RRR">;
  let Mods = IntBranchDst in def : ADD<"BRANCH", "u32", "RRR">;
  let Mods = IntBranchDst # [ModSlot<DstModRole, FamLaneVote>], ImmMask = 0b10 in def : ADD<"BRANCHC", "i32", "RR">;
  let Mods = IntBranchDst in def : ADD<"BRANCHZ", "s32", "RR">;
  let Mods = IntBranchDst in def : ADD<"BRANCHZ", "u16", "RR">;
  let Mods = IntBranchDst in def : ADD<"BRANCHZ", "u32", "RR">;
  let ImmMask = 0b10 in def : ADD<"BRANCH_LOWBITS", "f32", "RR">;
  let ImmMask = 0b10 in def : ADD<"BRANCH_LOWBITS", "f64", "RR">;
  let ImmMask = 0b1 in def : ADD<"JUMP", "", "R">;
  def : ADD<"JUMP_IND", "", "R">;
}

let Message = MsgAlphaTest, NumDefs = 0 in {
  // The third source may be the symbol of the test's datum.
  let ImmMask = 0b100 in def : ADD<"ATEST_CO", "", "RRR">;
}

let Message = MsgDoorbell, NumDefs = 0 in {
  def : ADD<"DOORBELL", "", "R">;
  def : ADD<"EUREKA", "", "R">;
  def : ADD<"KABOOM", "", "R">;
}

let Message = MsgLoad, Resources = 2, SrcWidth = 32, Mods = LoadSegmentDst in {
  def : ADD<"LOAD", "i16", "RR">;
  def : ADD<"LOAD", "i48", "RR">;
  def : ADD<"LOAD", "i8", "RR">;
  def : ADD<"LOAD", "i96", "RR">;
  def : ADD<"LOAD", "v2i32", "RR">;
  def : ADD<"LOAD", "v2i64", "RR">;
  def : ADD<"LOAD", "v3i16", "RR">;
  def : ADD<"LOAD", "v3i32", "RR">;
  def : ADD<"LOAD", "v4i16", "RR">;
  def : ADD<"LOAD", "v4i32", "RR">;
  def : ADD<"LOAD", "v8i16", "RR">;
}

let Message = MsgStore, NumDefs = 0 in {
  def : ADD<"ST_CVT", "", "RRRR">;
  let ImmMask = 0b1000 in def : ADD<"ST_CVT_CO", "i128", "RRRR">;
  def : ADD<"ST_CVT_CO", "i16", "RRRR">;
  def : ADD<"ST_CVT_CO", "i32", "RRRR">;
  def : ADD<"ST_CVT_CO", "i48", "RRRR">;
  def : ADD<"ST_CVT_CO", "i64", "RRRR">;
  def : ADD<"ST_CVT_CO", "i96", "RRRR">;
}

let Message = MsgTileBuffer, NumDefs = 0 in {
  def : ADD<"ST_TILE_CO", "i128", "RRRR">;
  def : ADD<"ST_TILE_CO", "i16", "RRRR">;
  def : ADD<"ST_TILE_CO", "i32", "RRRR">;
  def : ADD<"ST_TILE_CO", "i48", "RRRR">;
  def : ADD<"ST_TILE_CO", "i64", "RRRR">;
  def : ADD<"ST_TILE_CO", "i96", "RRRR">;
}

let ClausePosition = 2, Message = MsgBlend, NumDefs = 0 in {
  def : ADD<"BLEND", "", "RRRR">;
  def : ADD<"BLEND_CO", "v4f16", "RRRR">;
  def : ADD<"BLEND_CO", "v4f32", "RRRR">;
  def : ADD<"BLEND_CO", "v4i32", "RRRR">;
  def : ADD<"BLEND_D1_D2_D3D", "v4f16", "RRRR">;
  def : ADD<"BLEND_D1_D2_D3D", "v4f32", "RRRR">;
  def : ADD<"BLEND_D1_D2_D3D", "v4i32", "RRRR">;
  def : ADD<"BLEND_D1_D3D", "v4f16", "RRRR">;
  def : ADD<"BLEND_D1_D3D", "v4f32", "RRRR">;
  def : ADD<"BLEND_D1_D3D", "v4i32", "RRRR">;
  def : ADD<"BLEND_FRAG", "v4f16", "RRRR">;
  def : ADD<"BLEND_FRAG", "v4f32", "RRRR">;
  def : ADD<"BLEND_FRAG", "v4i32", "RRRR">;
  def : ADD<"BLEND_Q1_D3D", "v4f16", "RRRR">;
  def : ADD<"BLEND_Q1_D3D", "v4f32", "RRRR">;
  def : ADD<"BLEND_Q1_D3D", "v4i32", "RRRR">;
  def : ADD<"BLEND_Q1_Q2_D3D", "v4f16", "RRRR">;
  def : ADD<"BLEND_Q1_Q2_D3D", "v4f32", "RRRR">;
  def : ADD<"BLEND_Q1_Q2_D3D", "v4i32", "RRRR">;
}

let Message = MsgStore, NumDefs = 0, Resources = 2, SrcWidth = 32, Mods = StoreDst in {
  let SrcWidths = [48, 32, 32] in def : ADD<"STORE", "i48", "RRR">;
  let SrcWidths = [128, 32, 32] in def : ADD<"STORE", "v8f16", "RRR">;
}

//===- Pairs: one instruction on each unit, emitted as one. -----------------===//

// The 64-bit shifts and rotations read the value as its two halves, then the amount.
let ImmMask = 0b100, SrcWidth = 32 in def : Pair<"ARSHIFT_LONG_CO", "i64", "RRR">;
def : Pair<"CUBEFACE", "v2i32", "RRR">;
// Two words in, a pair out.
let ImmMask = 0b010, Mods = [ModSlot<DstModRole, FamShiftW>], SrcWidth = 32 in
def : Pair<"LSHIFT_DOUBLE_CO", "v2i32", "RRR">;
let ImmMask = 0b100, SrcWidth = 32 in def : Pair<"RSHIFT_LONG_CO", "i64", "RRR">;
def : Pair<"SEG_ADD", "i32", "RR">;
def : Pair<"SEG_ADD", "i64", "RR">;
def : Pair<"SEG_SUB", "i32", "RR">;
def : Pair<"SEG_SUB", "i64", "RR">;
let ImmMask = 0b11100, DstWidth = 64 in def : Pair<"SHADDX_iBI64", "", "RRRRR">;
// The vector assistants read 32-bit components and write a pair: a scaled
// value low, its scale exponent high.
let DstWidth = 64, SrcWidth = 32 in {
  let ImmMask = 0b1100 in def : Pair<"VN_ASST", "v2f32", "RRRR">;
  let ImmMask = 0b110, Mods = [ModSlot<Src0Mod, FamHalf3>, ModSlot<Src1Mod, FamHalf3>] in
  def : Pair<"VN_ASST", "v4f16", "RRR">;
  let ImmMask = 0b0110, Mods = [ModSlot<Src1Mod, FamHalf3>] in def : Pair<"VN_ASST_SCAL", "f16", "RRRR">;
  let ImmMask = 0b1000 in def : Pair<"VN_ASST_SCAL", "f32", "RRRR">;
  def : Pair<"VN_ASST_V3", "", "RRR">;
  def : Pair<"VN_ASST_V4", "", "RRR">;
}

let ClausePosition = 2 in {
  let ImmMask = 0b10 in def : Pair<"CALL", "i32", "RR">;
  let ImmMask = 0b110 in def : Pair<"CALL", "i64", "RRR">;
  let NumDefs = 0 in def : Pair<"RETURN", "i32", "RR">;
  let NumDefs = 0 in def : Pair<"RETURN", "i64", "RRR">;
}

let Message = MsgAtomic in {
  let Mods = [ModSlot<DstModRole, FamAtomicPost>], DstWidth = 64, ImmMask = 0b0010 in def : Pair<"ATOM_POST_HL", "", "RRRR">;
  let Mods = [ModSlot<DstModRole, FamAtomicPost>], DstWidth = 64, ImmMask = 0b1000 in def : Pair<"ATOM_POST_LH", "", "RRRR">;
  let ImmMask = 0b10000 in def : Pair<"AXCHG_CO_sBI", "i32", "RRRRR">;
}

let Message = MsgAttribute in {
  let ImmMask = 0b1000 in def : Pair<"LEA_ATTR_DTSEL", "", "RRRR">;
  def : Pair<"LEA_ATTR_IMM_DTSEL", "", "RRII">;
}

let Message = MsgLoad in {
  let Mods = StackAccessDst, ImmMask = 0b1111 in def : Pair<"LOAD_sBI", "i16", "RRRR">;
  let Mods = StackAccessDst, ImmMask = 0b1111 in def : Pair<"LOAD_sBI", "i32", "RRRR">;
  let Mods = StackAccessDst, ImmMask = 0b1111 in def : Pair<"LOAD_sBI", "i64", "RRRR">;
  let Mods = StackAccessDst, ImmMask = 0b1111 in def : Pair<"LOAD_sBI", "i8", "RRRR">;
  let Mods = StackAccessDst, ImmMask = 0b1111 in def : Pair<"LOAD_sBI", "v3i32", "RRRR">;
  let Mods = StackAccessDst, ImmMask = 0b1111 in def : Pair<"LOAD_sBI", "v4i32", "RRRR">;
  let Mods = StackAccessDst, ImmMask = 0b1111 in def : Pair<"PSEUDO_LOAD_BI", "i160", "RRRR">;
  let Mods = StackAccessDst, ImmMask = 0b1111 in def : Pair<"PSEUDO_LOAD_BI", "i192", "RRRR">;
  let Mods = StackAccessDst, ImmMask = 0b1111 in def : Pair<"PSEUDO_LOAD_BI", "i224", "RRRR">;
  let Mods = StackAccessDst, ImmMask = 0b1111 in def : Pair<"PSEUDO_LOAD_BI", "i256", "RRRR">;
}

let Message = MsgTexture in {
  let ImmMask = 0b00100 in def : Pair<"TEXC_DTSEL_ARG_CONV", "i160", "RRRRR">;
  let ImmMask = 0b00100 in def : Pair<"TEXC_DTSEL_ARG_CONV", "i192", "RRRRR">;
  let ImmMask = 0b00100 in def : Pair<"TEXC_DTSEL_ARG_CONV", "i224", "RRRRR">;
  let ImmMask = 0b00100 in def : Pair<"TEXC_DTSEL_ARG_NOCONV", "i160", "RRRRR">;
  let ImmMask = 0b00100 in def : Pair<"TEXC_DTSEL_ARG_NOCONV", "i192", "RRRRR">;
  let ImmMask = 0b00100 in def : Pair<"TEXC_DTSEL_ARG_NOCONV", "i224", "RRRRR">;
  def : Pair<"TEXC_DTSEL_CONV", "i128", "RRRR">;
  def : Pair<"TEXC_DTSEL_CONV", "i192", "RRRR">;
  def : Pair<"TEXC_DTSEL_CONV", "i256", "RRRR">;
  def : Pair<"TEXC_DTSEL_IMM_ARG_CONV", "i160", "RRIRI">;
  def : Pair<"TEXC_DTSEL_IMM_ARG_CONV", "i192", "RRIRI">;
  def : Pair<"TEXC_DTSEL_IMM_ARG_CONV", "i224", "RRIRI">;
  def : Pair<"TEXC_DTSEL_IMM_ARG_NOCONV", "i160", "RRIRI">;
  def : Pair<"TEXC_DTSEL_IMM_ARG_NOCONV", "i192", "RRIRI">;
  def : Pair<"TEXC_DTSEL_IMM_ARG_NOCONV", "i224", "RRIRI">;
  def : Pair<"TEXC_DTSEL_NOCONV", "i128", "RRRR">;
  def : Pair<"TEXC_DTSEL_NOCONV", "i192", "RRRR">;
  def : Pair<"TEXC_DTSEL_NOCONV", "i256", "RRRR">;
}

// The two steps of the 64-bit product each write the whole pair.
let Pred = AvailImuldPair, DstWidth = 64 in {
  def : Pair<"IMULD_FRST", "", "RR">;
  def : Pair<"IMULD_SCND", "", "RR">;
}

let ClausePosition = 1, Message = MsgAtomic in {
  def : Pair<"ATOM_PRE", "v2i64", "RRR">;
  def : Pair<"ATOM_PRE_AADD", "v2i64", "RRR">;
}

let ClausePosition = 2, Message = MsgAtomic, Mods = [ModSlot<DstModRole, FamAtomicOp>] in {
  def : Pair<"ATOM_CMUX_RET", "v2i32", "RR">;
  def : Pair<"ATOM_CMUX_RET", "v2i64", "RR">;
  // Completes the add's pre-step: the quads of the 64-bit forms.
  let DstWidth = 128, SrcWidth = 128 in def : Pair<"ATOM_COMP_AADD_RET", "", "RRR">;
  def : Pair<"ATOM_COMP_RET", "v2i32", "RRR">;
  def : Pair<"ATOM_COMP_RET", "v2i64", "RRR">;
}

let Message = MsgStore, NumDefs = 0 in {
  let Mods = StackAccessDst, ImmMask = 0b11110 in def : Pair<"PSEUDO_STORE_BI", "i160", "RRRRR">;
  let Mods = StackAccessDst, ImmMask = 0b11110 in def : Pair<"PSEUDO_STORE_BI", "i192", "RRRRR">;
  let Mods = StackAccessDst, ImmMask = 0b11110 in def : Pair<"PSEUDO_STORE_BI", "i224", "RRRRR">;
  let Mods = StackAccessDst, ImmMask = 0b11110 in def : Pair<"PSEUDO_STORE_BI", "i256", "RRRRR">;
  let Mods = StackAccessDst, ImmMask = 0b11110 in def : Pair<"STORE_sBI", "i16", "RRRRR">;
  let Mods = StackAccessDst, ImmMask = 0b11110 in def : Pair<"STORE_sBI", "i32", "RRRRR">;
  let Mods = StackAccessDst, ImmMask = 0b11110 in def : Pair<"STORE_sBI", "i64", "RRRRR">;
  let Mods = StackAccessDst, ImmMask = 0b11110 in def : Pair<"STORE_sBI", "i8", "RRRRR">;
  let Mods = StackAccessDst, ImmMask = 0b11110 in def : Pair<"STORE_sBI", "v3i32", "RRRRR">;
  let Mods = StackAccessDst, ImmMask = 0b11110 in def : Pair<"STORE_sBI", "v4i32", "RRRRR">;
  let ImmMask = 0b11000 in def : Pair<"STORE_uBI", "i16", "RRRRR">;
  let ImmMask = 0b11000 in def : Pair<"STORE_uBI", "i32", "RRRRR">;
  let ImmMask = 0b11000 in def : Pair<"STORE_uBI", "i8", "RRRRR">;
  let ImmMask = 0b11000 in def : Pair<"STORE_uBI", "v2i32", "RRRRR">;
  let ImmMask = 0b11000 in def : Pair<"STORE_uBI", "v3i32", "RRRRR">;
  let ImmMask = 0b11000 in def : Pair<"STORE_uBI", "v3i8", "RRRRR">;
  let ImmMask = 0b11000 in def : Pair<"STORE_uBI", "v4i32", "RRRRR">;
}

let ClausePosition = 2, Message = MsgAtomic, NumDefs = 0, Mods = [ModSlot<DstModRole, FamAtomicOp>] in {
  def : Pair<"ATOM_CMUX_NORET", "v2i32", "RR">;
  def : Pair<"ATOM_CMUX_NORET", "v2i64", "RR">;
  let SrcWidth = 128 in def : Pair<"ATOM_COMP_AADD_NORET", "", "RRR">;
  def : Pair<"ATOM_COMP_NORET", "v2i32", "RRR">;
  def : Pair<"ATOM_COMP_NORET", "v2i64", "RRR">;
}

//===- Sequences. -----------------------------------------------------------===//

def : Seq<"YUV_FAST_TRANSFORM", "", "RRRRR">;

//===- Typed aliases of memory operations. ---------------------------------===//

def : TypedAlias<"ADD_LOAD_v2f32_RR", "ADD_LOAD_v2i32_RR">;
def : TypedAlias<"ADD_LOAD_v2f64_RR", "ADD_LOAD_v2i64_RR">;
def : TypedAlias<"ADD_LOAD_v3f16_RR", "ADD_LOAD_v3i16_RR">;
def : TypedAlias<"ADD_LOAD_v3f32_RR", "ADD_LOAD_v3i32_RR">;
def : TypedAlias<"ADD_LOAD_v4f16_RR", "ADD_LOAD_v4i16_RR">;
def : TypedAlias<"ADD_LOAD_v4f32_RR", "ADD_LOAD_v4i32_RR">;
def : TypedAlias<"ADD_LOAD_v8f16_RR", "ADD_LOAD_v8i16_RR">;

//===- Families other stages name without their operands. ------------------===//

let Message = MsgAttribute in {
  def : ADD<"LD_ATTR", "", "RRR">;
  def : ADD<"LD_ATTR_CO", "", "RRR">;
  def : ADD<"LD_ATTR_TEX_CO", "", "RRR">;
  def : ADD<"LEA_ATTR_CO", "", "RRR">;
  def : ADD<"LD_ATTR_IMM_CO", "", "RRI">;
  let ImmMask = 0b1000 in {
    def : Pair<"LD_ATTR_DTSEL", "", "RRRR">;
    def : Pair<"LD_ATTR_TEX_DTSEL", "", "RRRR">;
    def : Pair<"LEA_ATTR_TEX_DTSEL", "", "RRRR">;
  }
}
let Message = MsgLoad in {
  def : ADD<"LD_CVT", "", "RRR">;
  def : ADD<"LD_CVT_CO", "i16", "RRR">;
  def : ADD<"LD_CVT_CO", "i32", "RRR">;
  def : ADD<"LD_CVT_CO", "i48", "RRR">;
  def : ADD<"LD_CVT_CO", "i64", "RRR">;
  def : ADD<"LD_CVT_CO", "i96", "RRR">;
  def : ADD<"LD_CVT_CO", "i128", "RRR">;
  def : Pair<"LOAD_DTSEL", "i32", "RRR">;
  let ImmMask = 0b1100 in {
    def : Pair<"LOAD_iBI64", "i32", "RRRR">;
    def : Pair<"LOAD_uBI", "i32", "RRRR">;
  }
}
let Message = MsgStore, NumDefs = 0, ImmMask = 0b11000 in
def : Pair<"STORE_iBI64", "i32", "RRRRR">;
let Message = MsgVarying in {
  def : ADD<"LD_VAR_W", "", "RR">;
  def : ADD<"LD_VAR_CENTER_W", "", "RR">;
  def : ADD<"LD_VAR_IMM_W", "", "RI">;
  def : ADD<"LD_VAR_CENTER_IMM_W", "", "RI">;
  def : ADD<"LD_VAR_SPECIAL_W", "", "R">;
  def : ADD<"LD_VAR_FLAT_CO", "", "R">;
  def : ADD<"LD_VAR_FLAT_IMM_CO", "", "RI">;
}
def : ADD<"SEG_BASE", "", "R">;
let Pred = AvailDavg in
def : ADD<"DAVG", "f32", "R">;
let Pred = AvailDelta in
def : FMA<"DELTA", "f32", "R">;

def : FMA<"BITREV", "i32", "R">;
def : FMA<"POPCOUNT", "i32", "R">;
def : FMA<"FMEDIAN3", "f32", "RRR">;
def : FMA<"FMEDIAN3S", "f32", "RRR">;
def : FMA<"FMEDIAN3S", "v2f16", "RRR">;
def : FMA<"IMAX3", "s32", "RRR">;
def : FMA<"IMIN3", "s32", "RRR">;
def : FMA<"IMEDIAN3", "s32", "RRR">;
def : FMA<"IMEDIAN3S", "s32", "RRR">;
let Pred = AvailShiftAdd in {
  def : FMA<"ARSHIFT_ADD", "i32", "RRR">;
  def : FMA<"RSHIFT_ADD", "i32", "RRR">;
}
let Pred = AvailFmaShiftLogic in {
  def : FMA<"LSHIFT_XOR", "i32", "RRR">;
  def : FMA<"NOT", "i32", "R">;
  def : FMA<"LROT", "i32", "RR">;
  def : FMA<"RROT", "i32", "RR">;
}
let Pred = AvailFmaIntegerAdd in {
  def : FMA<"IMAD", "i32", "RRR">;
  def : FMA<"IMAD", "v4i8", "RRR">;
}
let Pred = AvailIdp in
def : FMA<"IDPADD", "v4i8", "RRR">;
let Pred = AvailInsertExtract in
def : FMA<"INSERT", "i32", "RRR">;
let Pred = AvailFmaConversions in {
  def : FMA<"V2F16_TO_V2S16", "", "R">;
  def : FMA<"V2S16_TO_V2F16", "", "R">;
}

let ImmMask = 0b100, SrcWidth = 32 in {
  def : Pair<"LROT_LONG_CO", "i64", "RRR">;
  def : Pair<"LSHIFT_LONG_CO", "i64", "RRR">;
  def : Pair<"RROT_LONG_CO", "i64", "RRR">;
}
def : Pair<"PSEUDO_IADDC", "", "RRR">;
def : Pair<"PSEUDO_ISUBB", "", "RRR">;
// The call pseudo-instructions define nothing: operand 0 is the callee, a
// register or a global, and every source names it.
let ClausePosition = 2, NumDefs = 0 in {
  def : Pair<"PSEUDO_CALL", "i32", "RR">;
  def : Pair<"PSEUDO_CALL", "i64", "RRR">;
  def : Pair<"PSEUDO_CALL_IND", "i32", "RR">;
  def : Pair<"PSEUDO_CALL_IND", "i64", "RRR">;
}

// The same operation on the other unit, beside the relations written with
// their opcodes: the pairs of FMA and ADD rows of one name whose modifier
// words have one layout (the halves of the FMA-and-ADD pairs are two parts
// of one operation, not twins). Builders encode an instruction's modifiers
// for the form its core runs, the scheduler reads them by the instruction's
// own form: a pair whose layouts differ, or whose one form has a field the
// other lacks (the conversions' rounding), is related only once both agree.
def : OtherUnit<"FMA_DAVG_f32_R", "ADD_DAVG_f32_R">;
def : OtherUnit<"FMA_DELTA_f32_R", "ADD_DELTA_f32_R">;
def : OtherUnit<"FMA_F16_TO_U32_R", "ADD_F16_TO_U32_R">;
def : OtherUnit<"FMA_F32_TO_U32_R", "ADD_F32_TO_U32_R">;
def : OtherUnit<"FMA_IADD_s64_RR", "ADD_IADD_s64_RR">;
def : OtherUnit<"FMA_IADD_u64_RR", "ADD_IADD_u64_RR">;
def : OtherUnit<"FMA_ILOGB_f32_R", "ADD_ILOGB_f32_R">;
def : OtherUnit<"FMA_LOGB_f32_R", "ADD_LOGB_f32_R">;
def : OtherUnit<"FMA_LROT_i32_RR", "ADD_LROT_i32_RR">;
def : OtherUnit<"FMA_MKVEC_v2i16_RR", "ADD_MKVEC_v2i16_RR">;
def : OtherUnit<"FMA_MOV_i32_R", "ADD_MOV_i32_R">;
def : OtherUnit<"FMA_MOV_i64_R", "ADD_MOV_i64_R">;
def : OtherUnit<"FMA_MUX_i32_RRR", "ADD_MUX_i32_RRR">;
def : OtherUnit<"FMA_RSHIFT_AND_i32_RRR", "ADD_RSHIFT_AND_i32_RRR">;
def : OtherUnit<"FMA_S16_TO_F32_R", "ADD_S16_TO_F32_R">;
def : OtherUnit<"FMA_S8_TO_F32_R", "ADD_S8_TO_F32_R">;
def : OtherUnit<"FMA_S8_TO_S32_R", "ADD_S8_TO_S32_R">;
def : OtherUnit<"FMA_U16_TO_F32_R", "ADD_U16_TO_F32_R">;
def : OtherUnit<"FMA_U8_TO_F32_R", "ADD_U8_TO_F32_R">;
def : OtherUnit<"FMA_U8_TO_U32_R", "ADD_U8_TO_U32_R">;
def : OtherUnit<"FMA_V2S8_TO_V2F16_R", "ADD_V2S8_TO_V2F16_R">;
def : OtherUnit<"FMA_V2S8_TO_V2S16_R", "ADD_V2S8_TO_V2S16_R">;
def : OtherUnit<"FMA_V2U8_TO_V2F16_R", "ADD_V2U8_TO_V2F16_R">;
def : OtherUnit<"FMA_V2U8_TO_V2U16_R", "ADD_V2U8_TO_V2U16_R">;
