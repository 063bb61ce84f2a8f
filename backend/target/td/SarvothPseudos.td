//===- SarvothPseudos.td - Pseudo-instructions ------------*- tablegen -*-===//
//
// Operations the back end expands before scheduling (division, remainder,
// transcendental functions, 64-bit conversions with a rounding mode, blends,
// texture argument packing...). Each is named "PSEUDO_" plus its operation,
// type and operand letters (a few, with LettersInName 0, without their
// letters), and is laid out like an instruction: its definition, a value and a
// modifier word per source, the destination modifier word. DstWidth and
// SrcWidth override the widths the type gives.
//
//===----------------------------------------------------------------------===//

class PseudoOp<string operation, string type, string letters> {
  string Operation = operation;
  string Type = type;
  string Letters = letters;
  bit LettersInName = 1;
  int NumDefs = 1;
  int DstWidth = 0;
  int SrcWidth = 0;
  // Widths of the leading sources, where they differ (0: SrcWidth's).
  list<int> SrcWidths = [];
  // Expanded after selection by the target lowering's custom inserter.
  bit CustomInserter = 1;
  // Reads and writes memory, as the nodes selected to it do.
  bit AccessesMemory = 0;
}

// Integer division and remainder of 8 to 64 bits; conversions between fp32
// and 64-bit integers in the four rounding modes.
def : PseudoOp<"DIV", "s16", "RR">;
def : PseudoOp<"DIV", "s32", "RR">;
def : PseudoOp<"DIV", "s64", "RR">;
def : PseudoOp<"DIV", "s8", "RR">;
def : PseudoOp<"DIV", "u16", "RR">;
def : PseudoOp<"DIV", "u32", "RR">;
def : PseudoOp<"DIV", "u64", "RR">;
def : PseudoOp<"DIV", "u8", "RR">;
let DstWidth = 64, SrcWidth = 32 in def : PseudoOp<"F32_TO_S64_RTE", "", "R">;
let DstWidth = 64, SrcWidth = 32 in def : PseudoOp<"F32_TO_S64_RTN", "", "R">;
let DstWidth = 64, SrcWidth = 32 in def : PseudoOp<"F32_TO_S64_RTP", "", "R">;
let DstWidth = 64, SrcWidth = 32 in def : PseudoOp<"F32_TO_S64_RTZ", "", "R">;
let DstWidth = 64, SrcWidth = 32 in def : PseudoOp<"F32_TO_U64_RTE", "", "R">;
let DstWidth = 64, SrcWidth = 32 in def : PseudoOp<"F32_TO_U64_RTN", "", "R">;
let DstWidth = 64, SrcWidth = 32 in def : PseudoOp<"F32_TO_U64_RTP", "", "R">;
let DstWidth = 64, SrcWidth = 32 in def : PseudoOp<"F32_TO_U64_RTZ", "", "R">;
def : PseudoOp<"REM", "s16", "RR">;
def : PseudoOp<"REM", "s32", "RR">;
def : PseudoOp<"REM", "s64", "RR">;
def : PseudoOp<"REM", "s8", "RR">;
def : PseudoOp<"REM", "u16", "RR">;
def : PseudoOp<"REM", "u32", "RR">;
def : PseudoOp<"REM", "u64", "RR">;
def : PseudoOp<"REM", "u8", "RR">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"S64_TO_F32_RTE", "", "R">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"S64_TO_F32_RTN", "", "R">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"S64_TO_F32_RTP", "", "R">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"S64_TO_F32_RTZ", "", "R">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"U64_TO_F32_RTE", "", "R">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"U64_TO_F32_RTN", "", "R">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"U64_TO_F32_RTP", "", "R">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"U64_TO_F32_RTZ", "", "R">;

// Everything else, by name.
def : PseudoOp<"ABS", "s64", "R">;
def : PseudoOp<"ACOS", "", "R">;
def : PseudoOp<"ASIN", "", "R">;
def : PseudoOp<"ATAN2", "", "RR">;
// Atomics: two address words (a pair, a quad for 64 bits), then the data
// value; the pre-step of a 64-bit atomic takes the data in a quad and its
// operation code in a register.
let AccessesMemory = 1 in {
  let SrcWidth = 64 in def : PseudoOp<"ATOM_CMUX_32", "", "RR">;
  let DstWidth = 64, SrcWidth = 128 in def : PseudoOp<"ATOM_CMUX_64", "", "RR">;
  let SrcWidth = 64, SrcWidths = [64, 64, 32] in def : PseudoOp<"ATOM_C_32", "", "RRR">;
  let DstWidth = 64, SrcWidth = 128, SrcWidths = [128, 128, 32] in def : PseudoOp<"ATOM_C_64_32", "", "RRR">;
  let DstWidth = 64, SrcWidth = 128, SrcWidths = [128, 128, 64] in def : PseudoOp<"ATOM_C_64", "", "RRR">;
}
let CustomInserter = 0, DstWidth = 128, SrcWidth = 128, SrcWidths = [128, 128, 128, 32] in
def : PseudoOp<"ATOM_PRE_C", "", "RRRR">;
def : PseudoOp<"CLZ_M", "u64", "R">;
def : PseudoOp<"CLZ", "u64", "R">;
// The cube map's s, t and face in a 96-bit tuple.
let DstWidth = 96 in def : PseudoOp<"CUBEMAP", "", "RRR">;
def : PseudoOp<"FACOSH", "", "R">;
def : PseudoOp<"FASINH", "", "R">;
def : PseudoOp<"FATANH", "", "R">;
def : PseudoOp<"FATAN", "", "R">;
def : PseudoOp<"FCBRT", "", "R">;
def : PseudoOp<"FCOSH", "", "R">;
def : PseudoOp<"FCOSPI", "", "R">;
def : PseudoOp<"FCOS_FAST", "", "R">;
def : PseudoOp<"FCOS_GLES", "", "R">;
// The second source is the four-word reduction constant.
let SrcWidths = [0, 128] in def : PseudoOp<"FCOS", "", "RR">;
def : PseudoOp<"FDIV_ROUND_NE", "", "RR">;
def : PseudoOp<"FDIV", "f32", "RR">;
def : PseudoOp<"FDIV", "f64", "RR">;
def : PseudoOp<"FDIV", "v2f16", "RR">;
def : PseudoOp<"FEXP10_FAST", "", "R">;
def : PseudoOp<"FEXP10", "", "R">;
def : PseudoOp<"FEXP2_FAST", "", "R">;
def : PseudoOp<"FEXP2_MUL_FAST", "", "RR">;
def : PseudoOp<"FEXP2", "", "R">;
def : PseudoOp<"FEXPM1", "", "R">;
def : PseudoOp<"FEXP_FAST", "", "R">;
def : PseudoOp<"FEXP", "", "R">;
def : PseudoOp<"FLOG10_FAST", "", "R">;
def : PseudoOp<"FLOG10", "", "R">;
def : PseudoOp<"FLOG1P", "", "R">;
def : PseudoOp<"FLOG2_FAST", "", "R">;
def : PseudoOp<"FLOG2", "", "R">;
def : PseudoOp<"FLOG_FAST", "", "R">;
def : PseudoOp<"FLOG", "", "R">;
def : PseudoOp<"FRECIP_FAST", "f32", "R">;
def : PseudoOp<"FRECIP", "f32", "R">;
def : PseudoOp<"FRECIP", "f64", "R">;
def : PseudoOp<"FRSQRT_FAST", "f32", "R">;
def : PseudoOp<"FRSQRT", "f32", "R">;
def : PseudoOp<"FRSQRT", "f64", "R">;
def : PseudoOp<"FSINH", "", "R">;
def : PseudoOp<"FSINPI", "", "R">;
def : PseudoOp<"FSIN_FAST", "", "R">;
def : PseudoOp<"FSIN_GLES", "", "R">;
let SrcWidths = [0, 128] in def : PseudoOp<"FSIN", "", "RR">;
def : PseudoOp<"FSQRT_FAST", "f32", "R">;
def : PseudoOp<"FSQRT_RNE", "", "R">;
def : PseudoOp<"FSQRT", "f16", "R">;
def : PseudoOp<"FSQRT", "f32", "R">;
def : PseudoOp<"FSQRT", "f64", "R">;
def : PseudoOp<"FTANH", "", "R">;
def : PseudoOp<"HADD", "s64", "RR">;
def : PseudoOp<"HADD", "u64", "RR">;
def : PseudoOp<"HALF_DIVIDE", "", "RR">;
def : PseudoOp<"HALF_EXP10", "", "R">;
def : PseudoOp<"HALF_EXP2", "", "R">;
def : PseudoOp<"HALF_EXP", "", "R">;
def : PseudoOp<"HALF_LOG10", "", "R">;
def : PseudoOp<"HALF_LOG2", "", "R">;
def : PseudoOp<"HALF_LOG", "", "R">;
def : PseudoOp<"HALF_RECIP", "", "R">;
def : PseudoOp<"HALF_RSQRT", "", "R">;
def : PseudoOp<"HALF_SQRT", "", "R">;
def : PseudoOp<"IADD_SAT", "s64", "RR">;
def : PseudoOp<"IADD_SAT", "u64", "RR">;
def : PseudoOp<"IMUL", "i64", "RR">;
def : PseudoOp<"ISUB_SAT", "s64", "RR">;
def : PseudoOp<"ISUB_SAT", "u64", "RR">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"LENGTH_2F", "", "R">;
let DstWidth = 32, SrcWidth = 32 in def : PseudoOp<"LENGTH_2H", "", "R">;
let DstWidth = 32, SrcWidth = 96 in def : PseudoOp<"LENGTH_3F", "", "R">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"LENGTH_3H", "", "R">;
let DstWidth = 32, SrcWidth = 128 in def : PseudoOp<"LENGTH_4F", "", "R">;
let DstWidth = 32, SrcWidth = 64 in def : PseudoOp<"LENGTH_4H", "", "R">;
let DstWidth = 64, SrcWidth = 64 in def : PseudoOp<"NORM_2F", "", "R">;
let DstWidth = 32, SrcWidth = 32 in def : PseudoOp<"NORM_2H", "", "R">;
let DstWidth = 96, SrcWidth = 96 in def : PseudoOp<"NORM_3F", "", "R">;
let DstWidth = 64, SrcWidth = 64 in def : PseudoOp<"NORM_3H", "", "R">;
let DstWidth = 128, SrcWidth = 128 in def : PseudoOp<"NORM_4F", "", "R">;
let DstWidth = 64, SrcWidth = 64 in def : PseudoOp<"NORM_4H", "", "R">;
def : PseudoOp<"POWR", "", "RR">;
def : PseudoOp<"POW", "", "RR">;
def : PseudoOp<"RHADD", "s64", "RR">;
def : PseudoOp<"RHADD", "u64", "RR">;
// Texture calls of five to seven staged values: the result is a tuple as
// wide as the staged values.
let DstWidth = 160 in {
  def : PseudoOp<"TEXC_ARG_DTSEL_IMM", "", "RRIRRRRRR">;
  def : PseudoOp<"TEXC_ARG_DTSEL", "", "RRIRRRRRR">;
  def : PseudoOp<"TEXC_ARG", "", "RRIRRRRR">;
}
let DstWidth = 192 in {
  def : PseudoOp<"TEXC_ARG_DTSEL_IMM", "", "RRIRRRRRRR">;
  def : PseudoOp<"TEXC_ARG_DTSEL", "", "RRIRRRRRRR">;
  def : PseudoOp<"TEXC_ARG", "", "RRIRRRRRR">;
}
let DstWidth = 224 in {
  def : PseudoOp<"TEXC_ARG_DTSEL_IMM", "", "RRIRRRRRRRR">;
  def : PseudoOp<"TEXC_ARG_DTSEL", "", "RRIRRRRRRRR">;
  def : PseudoOp<"TEXC_ARG", "", "RRIRRRRRRR">;
}
// The 64-bit frame address and move, which reach the passes after
// instruction selection under their names without letters.
let DstWidth = 64, SrcWidth = 64, LettersInName = 0, CustomInserter = 0 in {
  def : PseudoOp<"FI", "i64", "R">;
  def : PseudoOp<"MOV", "i64", "R">;
}

// Returns, tests and emissions that define nothing.
let NumDefs = 0 in {
  def : PseudoOp<"ATEST_MASK_OVERRIDE", "", "RR">;
  def : PseudoOp<"ATEST_MASK", "", "RR">;
  def : PseudoOp<"ATEST", "", "R">;
  // Blends: the colours at the type's width, then the descriptor's two
  // words and its index, one register each. They write the tile, as their
  // nodes say.
  let SrcWidth = 32, AccessesMemory = 1 in {
    let SrcWidths = [64, 64, 64] in def : PseudoOp<"BLEND_D3D_3", "v4f16", "RRRRRR">;
    let SrcWidths = [128, 128, 128] in def : PseudoOp<"BLEND_D3D_3", "v4f32", "RRRRRR">;
    let SrcWidths = [64, 64] in def : PseudoOp<"BLEND_D3D", "v4f16", "RRRRR">;
    let SrcWidths = [128, 128] in def : PseudoOp<"BLEND_D3D", "v4f32", "RRRRR">;
    let SrcWidths = [64] in def : PseudoOp<"BLEND", "v4f16", "RRRR">;
    let SrcWidths = [128] in def : PseudoOp<"BLEND", "v4f32", "RRRR">;
  }
  def : PseudoOp<"S_EMIT", "", "R">;
  // The position: four, three or two components.
  let SrcWidth = 128 in def : PseudoOp<"VIEWPORT_TRANSFORM_STCVT", "", "R">;
  let SrcWidth = 96 in def : PseudoOp<"VIEWPORT_TRANSFORM_STCVT_W1", "", "R">;
  let SrcWidth = 64 in def : PseudoOp<"VIEWPORT_TRANSFORM_STCVT_Z0W1", "", "R">;
  def : PseudoOp<"ZS_EMIT", "", "RR">;
  def : PseudoOp<"Z_EMIT", "", "R">;
  let CustomInserter = 0 in def : PseudoOp<"RET", "", "">;
}

// The real instructions of the fragment-output, viewport and texture pseudos
// as their expansions write them: a blend reads the colour tuple, then the
// coverage and the descriptor's two words, 32 bits each; 32-bit face inputs;
// texture arguments whose staging registers travel as one tuple.
foreach Bits = [64, 128] in
foreach Blend = ["FRAG", "CO", "D1_D3D", "Q1_D3D", "D1_D2_D3D", "Q1_Q2_D3D"] in
def : Selection<"ADD_BLEND_" # Blend # "_v4f" # !if(!eq(Bits, 64), "16", "32") # "_RRRR"> {
  let SrcWidths = [Bits, 32, 32, 32];
}
def : Selection<"FMA_and_ADD_CUBEFACE_v2i32_RRR"> { let SrcWidths = [32, 32, 32]; }
def : Selection<"ADD_ZS_EMIT_RRR"> {
  let Mods = [ModSlot<DstModRole, FamZEmit>, ModSlot<DstModRole, FamStencilEmit>];
}
// The unit's word has no room left for the 16-bit rescale; it lies above.
def : Selection<"FMA_FMA_RSCALE_f32_RRRR"> { let Mods = [ModSlot<DstModRole, FamScale16, 48>]; }
foreach N = [160, 192, 224] in {
  foreach Conv = ["CONV", "NOCONV"] in {
    def : Selection<"ADD_TEXC_ARG_" # Conv # "_i" # N # "_RRRR"> {
      let DstWidth = N;
      let SrcWidths = [32, 32, 32, N];
    }
    def : Selection<"FMA_and_ADD_TEXC_DTSEL_ARG_" # Conv # "_i" # N # "_RRRRR"> {
      let DstWidth = N;
      let SrcWidths = [32, 32, 32, N, 32];
    }
    def : Selection<"FMA_and_ADD_TEXC_DTSEL_IMM_ARG_" # Conv # "_i" # N # "_RRIRI"> {
      let DstWidth = N;
      let SrcWidths = [32, 32, 32, N, 32];
    }
  }
}

// Forms the back end's code names: each must be an opcode of the description,
// under exactly this name.
def : NamedForm<"PSEUDO_ATOM_PRE_C_RRRR">;
def : NamedForm<"PSEUDO_FI_i64">;
def : NamedForm<"PSEUDO_MOV_i64">;
def : NamedForm<"PSEUDO_RET">;
