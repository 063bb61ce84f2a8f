//===- SarvothModifierPatterns.td - Modifier nodes on their own -*- tablegen -*-===//
//
// The combines express complements, negations, splats of a comparison's bit,
// half-word selection and widening as the modifier node kinds. Where no
// instruction takes one as a modifier of its source or its result, the node
// is selected here as instructions of its own, with the same value.
//
//===----------------------------------------------------------------------===//

// Views of the modifier kinds with the operand types the combines give them:
// a splat of a lane may read a scalar half, a widening reads a half or a
// packed pair.
def SarvothSplatLow : SDNode<"SarvothISD::IN_SWIZZLE_XX", SDTypeProfile<1, 1, [SDTCisVec<0>]>>;

// Complement: XOR with all ones, for every value of one register.
foreach VT = [i32, i16, i8, v2i16, v4i8] in
def : Pat<(VT (SarvothNot VT:$a)), (FMA_XOR_i32_RI $a, ph, (i32 -1), ph, ph)>;

// Negation of a float: its sign bit flipped.
def : Pat<(f32 (SarvothIN_NEG f32:$a)), (FMA_XOR_i32_RI $a, ph, (i32 0x80000000), ph, ph)>;
def : Pat<(f16 (SarvothIN_NEG f16:$a)), (FMA_XOR_i32_RI $a, ph, (i32 0x8000), ph, ph)>;
def : Pat<(f64 (SarvothIN_NEG f64:$a)),
          (REG_SEQUENCE GP64Regs, (EXTRACT_SUBREG $a, subreg_0), subreg_0,
                                  (FMA_XOR_i32_RI (EXTRACT_SUBREG $a, subreg_1), ph, (i32 0x80000000), ph, ph),
                                  subreg_1)>;

// Bit 0 of every lane over the whole lane: 0 - (value AND 1 per lane).
class SplatBit0<ValueType VT, SarvothInst Sub, int LaneOnes>
    : Pat<(VT (SarvothOUT_SPLAT_BIT0 VT:$a)),
          (Sub (i32 (FMA_MOV_i32_I (i32 0), ph, ph)), ph, (i32 (FMA_AND_i32_RI $a, ph, (i32 LaneOnes), ph, ph)), ph, ph)>;
def : SplatBit0<i32, FMA_ISUB_i32_RR, 1>;
def : SplatBit0<i16, FMA_ISUB_i32_RR, 1>;
def : SplatBit0<i8, FMA_ISUB_i32_RR, 1>;
def : SplatBit0<v2i16, FMA_ISUB_v2i16_RR, 0x00010001>;
def : SplatBit0<v4i8, FMA_ISUB_v4i8_RR, 0x01010101>;
def : Pat<(i64 (SarvothOUT_SPLAT_BIT0 i64:$a)),
          (REG_SEQUENCE GP64Regs,
             (FMA_ISUB_i32_RR (FMA_MOV_i32_I (i32 0), ph, ph), ph,
                              (FMA_AND_i32_RI (EXTRACT_SUBREG $a, subreg_0), ph, (i32 1), ph, ph), ph, ph), subreg_0,
             (FMA_ISUB_i32_RR (FMA_MOV_i32_I (i32 0), ph, ph), ph,
                              (FMA_AND_i32_RI (EXTRACT_SUBREG $a, subreg_0), ph, (i32 1), ph, ph), ph, ph), subreg_1)>;

// Half-word selection of a packed pair: the low half of each source goes to
// the low lane of the result, the second source's to the high lane.
foreach T = [["v2i16", "i16"], ["v2f16", "f16"]] in {
  defvar VT = !cast<ValueType>(T[0]);
  defvar ET = !cast<ValueType>(T[1]);
  def : Pat<(VT (SarvothSplatLow ET:$a)), (FMA_MKVEC_v2i16_RR $a, ph, $a, ph, ph)>;
  def : Pat<(VT (SarvothSplatLow VT:$a)), (FMA_MKVEC_v2i16_RR $a, ph, $a, ph, ph)>;
  def : Pat<(VT (SarvothIN_SWIZZLE_YY VT:$a)),
            (FMA_MKVEC_v2i16_RR (FMA_RSHIFT_i32_RI $a, ph, (i32 16), ph, ph), ph,
                                (FMA_RSHIFT_i32_RI $a, ph, (i32 16), ph, ph), ph, ph)>;
  def : Pat<(VT (SarvothIN_SWIZZLE_YX VT:$a)),
            (FMA_MKVEC_v2i16_RR (FMA_RSHIFT_i32_RI $a, ph, (i32 16), ph, ph), ph, $a, ph, ph)>;
}

// Widening of the low or the high half to f32.
foreach VT = [f16, v2f16] in {
  def : Pat<(f32 (SarvothWidenLow VT:$a)), (FMA_F16_TO_F32_R $a, ph, ph)>;
  def : Pat<(f32 (SarvothWidenHigh VT:$a)), (FMA_F16_TO_F32_R (FMA_RSHIFT_i32_RI $a, ph, (i32 16), ph, ph), ph, ph)>;
}

// A clamp no instruction takes as its result modifier: a product with 1.0,
// which keeps every value (and the sign of zero), clamped by its own
// destination modifier.
foreach C = [["SarvothOUT_CLAMP_0_INF", "clamp_0_inf"], ["SarvothOUT_CLAMP_M1_1", "clamp_m1_1"],
             ["SarvothOUT_CLAMP_0_1", "clamp_0_1"]] in {
  defvar Node = !cast<SDNode>(C[0]);
  def : Pat<(f32 (Node f32:$a)),
            (FMA_FMUL_f32_RI $a, ph, (i32 0x3f800000), ph, Mods<FMA_FMUL_f32_RI, DstModRole, [C[1]]>.D)>;
  def : Pat<(v2f16 (Node v2f16:$a)),
            (FMA_FMUL_v2f16_RR $a, ph, (i32 (FMA_MOV_i32_I (i32 0x3c003c00), ph, ph)), ph,
                               Mods<FMA_FMUL_v2f16_RR, DstModRole, [C[1]]>.D)>;
}

// Negation of an integer of one register: its difference from zero, lane by
// lane for the packed types.
foreach T = [["i32", "i32"], ["v2i16", "v2i16"], ["v4i8", "v4i8"]] in
def : Pat<(!cast<ValueType>(T[0]) (SarvothIN_NEG !cast<ValueType>(T[0]):$a)),
          (!cast<SarvothInst>("FMA_ISUB_" # T[1] # "_RR") (i32 (FMA_MOV_i32_I (i32 0), ph, ph)), ph, $a, ph, ph)>;
