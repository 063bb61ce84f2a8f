//===- SarvothPatterns.td - Instruction patterns -----------*- tablegen -*-===//
//
// The patterns by which the generated matcher selects the generic node kinds
// and the GPU's own ones. A pattern with nothing to say about a modifier
// role gives it the shared defaults placeholder (ph).
//
//===----------------------------------------------------------------------===//

//===----------------------------------------------------------------------===//
// Returns, the end of the program, call frames and branches.
//===----------------------------------------------------------------------===//

def : Pat<(SarvothRet), (PSEUDO_RET ph)>;
def : Pat<(SarvothEOS), (C_EOS)>;

let Predicates = [Ptr32] in {
def : Pat<(sarvoth_callseq_start (i32 timm:$a), (i32 timm:$b)), (C_CALL_SETUP_i32 timm:$a, timm:$b)>;
def : Pat<(sarvoth_callseq_end (i32 timm:$a), (i32 timm:$b)), (C_CALL_DESTROY_i32 timm:$a, timm:$b)>;
}
let Predicates = [Ptr64] in {
def : Pat<(sarvoth_callseq_start (i64 timm:$a), (i64 timm:$b)), (C_CALL_SETUP_i64 timm:$a, timm:$b)>;
def : Pat<(sarvoth_callseq_end (i64 timm:$a), (i64 timm:$b)), (C_CALL_DESTROY_i64 timm:$a, timm:$b)>;
}

// Branches are selected by the selector itself: the branch rows take their
// target in an immediate source, and a pattern that gives a basic block to
// an i32 operand has no possible type, which llvm-tblgen drops in silence.

//===----------------------------------------------------------------------===//
// Constants.
//===----------------------------------------------------------------------===//

def : Pat<(i32 Imm_i32:$v), (FMA_MOV_i32_I $v, ph, ph)>;
def : Pat<(f32 fpimm:$v), (FMA_MOV_i32_I (FPLowWordXForm $v), ph, ph)>;
// An 8- or 16-bit constant lives zero-extended in a 32-bit register.
def : Pat<(i8 imm:$v), (FMA_MOV_i32_I (LowWordXForm $v), ph, ph)>;
def : Pat<(i16 imm:$v), (FMA_MOV_i32_I (LowWordXForm $v), ph, ph)>;
def : Pat<(f16 fpimm:$v), (FMA_MOV_i32_I (FPLowWordXForm $v), ph, ph)>;
// A 64-bit uniform word is moved whole; the move is split into its halves
// once registers are known.
def : Pat<(i64 UniformWord_i64:$v), (PSEUDO_MOV_i64 $v, ph, ph)>;
// A 64-bit constant is a pair of words, each moved into its half.
def : Pat<(i64 imm:$v), (REG_SEQUENCE GP64Regs, (FMA_MOV_i32_I (LowWordXForm $v), ph, ph), subreg_0,
                                                (FMA_MOV_i32_I (HighWordXForm $v), ph, ph), subreg_1)>;
def : Pat<(f64 fpimm:$v), (REG_SEQUENCE GP64Regs, (FMA_MOV_i32_I (FPLowWordXForm $v), ph, ph), subreg_0,
                                                  (FMA_MOV_i32_I (FPHighWordXForm $v), ph, ph), subreg_1)>;

// A stack object's address: its frame index plus nothing, or the 64-bit
// frame-index pseudo-instruction.
def : Pat<(i32 frameindex:$fi), (FMA_IADD_i32_RI (i32 (TargetFrameIndexXForm $fi)), ph, (i32 0), ph, ph)>;
def : Pat<(i64 frameindex:$fi), (PSEUDO_FI_i64 (i64 (TargetFrameIndexXForm $fi)), ph, ph)>;

//===----------------------------------------------------------------------===//
// Between 32 and 64 bits: the low register, or a pair made of the value and
// its high word.
//===----------------------------------------------------------------------===//

def : Pat<(i32 (trunc i64:$a)), (EXTRACT_SUBREG $a, subreg_0)>;
foreach Extend = [zext, anyext] in
def : Pat<(i64 (Extend i32:$a)),
          (REG_SEQUENCE GP64Regs, $a, subreg_0, (FMA_MOV_i32_I (i32 0), ph, ph), subreg_1)>;
def : Pat<(i64 (sext i32:$a)),
          (REG_SEQUENCE GP64Regs, $a, subreg_0, (FMA_ARSHIFT_i32_RI $a, ph, (i32 31), ph, ph), subreg_1)>;

// 8- and 16-bit integers live in the low bits of a register: widening
// without an extension and narrowing read the register as it is; a
// zero-extension masks it and a sign-extension converts it.
foreach Bits = [8, 16] in {
  defvar VT = !cast<ValueType>("i" # Bits);
  defvar Sext = !cast<SarvothInst>("ADD_S" # Bits # "_TO_S32_R");
  def : Pat<(i32 (anyext VT:$a)), (COPY_TO_REGCLASS $a, GPRegs)>;
  def : Pat<(i32 (zext VT:$a)), (FMA_AND_i32_RI $a, ph, (i32 !sub(!shl(1, Bits), 1)), ph, ph)>;
  def : Pat<(i32 (sext VT:$a)), (Sext $a, ph, ph)>;
  def : Pat<(i32 (sext_inreg i32:$a, VT)), (Sext $a, ph, ph)>;
  def : Pat<(VT (trunc i32:$a)), (COPY_TO_REGCLASS $a, GPRegs)>;
  def : Pat<(VT (trunc i64:$a)), (EXTRACT_SUBREG $a, subreg_0)>;
}
def : Pat<(i16 (anyext i8:$a)), (COPY_TO_REGCLASS $a, GPRegs)>;
def : Pat<(i16 (zext i8:$a)), (FMA_AND_i32_RI $a, ph, (i32 255), ph, ph)>;
def : Pat<(i16 (sext i8:$a)), (ADD_S8_TO_S32_R $a, ph, ph)>;
// Packed bytes to packed half-words, through the add unit's forms that
// every core has.
def : Pat<(v2i16 (sext v2i8:$a)), (ADD_V2S8_TO_V2S16_R $a, ph, ph)>;
def : Pat<(v2i16 (zext v2i8:$a)), (ADD_V2U8_TO_V2U16_R $a, ph, ph)>;
def : Pat<(v2i16 (anyext v2i8:$a)), (ADD_V2U8_TO_V2U16_R $a, ph, ph)>;
def : Pat<(i8 (trunc i16:$a)), (COPY_TO_REGCLASS $a, GPRegs)>;

//===----------------------------------------------------------------------===//
// Bits and conversions of one register.
//===----------------------------------------------------------------------===//

def : Pat<(i32 (ctpop i32:$a)), (FMA_POPCOUNT_i32_R $a, ph, ph)>;
def : Pat<(i32 (bitreverse i32:$a)), (FMA_BITREV_i32_R $a, ph, ph)>;
def : Pat<(i32 (ctlz i32:$a)), (FMA_CLZ_u32_R $a, ph, ph)>;
def : Pat<(i64 (ctlz i64:$a)), (PSEUDO_CLZ_u64_R $a, ph, ph)>;
// A half is the low lane of a packed pair.
def : Pat<(f16 (fpround f32:$a)), (FMA_V2F32_TO_V2F16_RR $a, ph, $a, ph, ph)>;
def : Pat<(f32 (fpextend f16:$a)), (FMA_F16_TO_F32_R $a, ph, ph)>;
// The conversions' own rounding is to nearest even, the rounding of the
// intrinsics with the suffix "te".
def sint_to_fp_te : PatFrags<(ops node:$a), [(sint_to_fp node:$a), (int_sarvoth_sitofp_te node:$a)]>;
def uint_to_fp_te : PatFrags<(ops node:$a), [(uint_to_fp node:$a), (int_sarvoth_uitofp_te node:$a)]>;
def : Pat<(f32 (sint_to_fp_te i32:$a)), (FMA_S32_TO_F32_R $a, ph, ph)>;
def : Pat<(f32 (uint_to_fp_te i32:$a)), (FMA_U32_TO_F32_R $a, ph, ph)>;
// Without the FMA unit's conversions only the add unit's unsigned one is
// left: a signed value converts as its magnitude (x ^ s) - s, s = x >> 31,
// which converts exactly where the value does (|-2^31| is 2^31 unsigned), and
// takes the value's sign bit.
let Predicates = [NoFmaConversions], AddedComplexity = 10 in {
  def : Pat<(f32 (uint_to_fp_te i32:$a)), (ADD_U32_TO_F32_R $a, ph, ph)>;
  def : Pat<(f32 (sint_to_fp_te i32:$a)),
            (FMA_OR_i32_RR
               (ADD_U32_TO_F32_R
                  (FMA_ISUB_i32_RR (FMA_XOR_i32_RR $a, ph, (FMA_ARSHIFT_i32_RI $a, ph, (i32 31), ph, ph), ph, ph), ph,
                                   (FMA_ARSHIFT_i32_RI $a, ph, (i32 31), ph, ph), ph, ph), ph, ph), ph,
               (FMA_AND_i32_RI $a, ph, (i32 -2147483648), ph, ph), ph, ph)>;
}
// Conversions to integers round toward zero.
def : Pat<(i32 (fp_to_sint f32:$a)), (FMA_F32_TO_S32_R $a, ph, Mods<FMA_F32_TO_S32_R, DstModRole, ["round_zero"]>.D)>;
// Cores without the FMA unit's conversions convert on the add unit, whose
// signed conversion rounds to nearest even: the value is rounded to an
// integer toward zero first, which it then converts exactly.
let Predicates = [NoFmaConversions], AddedComplexity = 10 in {
  def : Pat<(i32 (fp_to_sint f32:$a)),
            (ADD_F32_TO_S32_R (FMA_FROUND_f32_R $a, ph, Mods<FMA_FROUND_f32_R, DstModRole, ["round_zero"]>.D), ph, ph)>;
  def : Pat<(i32 (fp_to_uint f32:$a)), (ADD_F32_TO_U32_R $a, ph, Mods<ADD_F32_TO_U32_R, DstModRole, ["round_zero"]>.D)>;
}
def : Pat<(i32 (fp_to_uint f32:$a)), (FMA_F32_TO_U32_R $a, ph, Mods<FMA_F32_TO_U32_R, DstModRole, ["round_zero"]>.D)>;
def : Pat<(i64 (fp_to_sint f32:$a)), (PSEUDO_F32_TO_S64_RTZ_R $a, ph, ph)>;
def : Pat<(i64 (fp_to_uint f32:$a)), (PSEUDO_F32_TO_U64_RTZ_R $a, ph, ph)>;
def : Pat<(f32 (sint_to_fp_te i64:$a)), (PSEUDO_S64_TO_F32_RTE_R $a, ph, ph)>;
def : Pat<(f32 (uint_to_fp_te i64:$a)), (PSEUDO_U64_TO_F32_RTE_R $a, ph, ph)>;

//===----------------------------------------------------------------------===//
// Arithmetic of two registers.
//===----------------------------------------------------------------------===//

class BinaryPat<SDPatternOperator node, ValueType vt, SarvothInst inst>
    : Pat<(vt (node vt:$a, vt:$b)), (inst $a, ph, $b, ph, ph)>;

// Integer arithmetic goes by lane width: a scalar i16 or i8 takes the packed
// form of its width, whose low lane it is.
foreach Row = [["add", "IADD"], ["sub", "ISUB"], ["mul", "IMUL"]] in
foreach T = [["i32", "i32"], ["v2i16", "v2i16"], ["v4i8", "v4i8"], ["i16", "v2i16"], ["i8", "v4i8"]] in
def : BinaryPat<!cast<SDPatternOperator>(Row[0]), !cast<ValueType>(T[0]),
                !cast<SarvothInst>("FMA_" # Row[1] # "_" # T[1] # "_RR")>;
foreach Row = [["add", "IADD"], ["sub", "ISUB"]] in
def : BinaryPat<!cast<SDPatternOperator>(Row[0]), i64, !cast<SarvothInst>("FMA_" # Row[1] # "_i64_RR")>;
// The 64-bit product is expanded after selection on the 32-bit multiplies.
def : BinaryPat<mul, i64, PSEUDO_IMUL_i64_RR>;

// Bitwise operations of up to 32 bits read whole registers; 64-bit ones work
// on each half.
foreach Row = [["and", "AND"], ["or", "OR"], ["xor", "XOR"]] in {
  defvar Inst = !cast<SarvothInst>("FMA_" # Row[1] # "_i32_RR");
  defvar Node = !cast<SDPatternOperator>(Row[0]);
  foreach VT = [i32, v2i16, v4i8, i16, i8] in
  def : BinaryPat<Node, VT, Inst>;
  def : Pat<(i64 (Node i64:$a, i64:$b)),
            (REG_SEQUENCE GP64Regs,
               (Inst (EXTRACT_SUBREG $a, subreg_0), ph, (EXTRACT_SUBREG $b, subreg_0), ph, ph), subreg_0,
               (Inst (EXTRACT_SUBREG $a, subreg_1), ph, (EXTRACT_SUBREG $b, subreg_1), ph, ph), subreg_1)>;
}

// Shifts. A 64-bit value is shifted as its two halves by the low word of
// the amount.
foreach Row = [["shl", "LSHIFT"], ["srl", "RSHIFT"], ["sra", "ARSHIFT"]] in {
  defvar Node = !cast<SDPatternOperator>(Row[0]);
  foreach T = [["i32", "i32"], ["v2i16", "v2i16"], ["v4i8", "v4i8"], ["i16", "v2i16"], ["i8", "v4i8"]] in
  def : BinaryPat<Node, !cast<ValueType>(T[0]), !cast<SarvothInst>("FMA_" # Row[1] # "_" # T[1] # "_RR")>;
  let AddedComplexity = 10 in
  def : Pat<(i64 (Node i64:$a, (i64 imm:$n))),
            (!cast<SarvothInst>("FMA_and_ADD_" # Row[1] # "_LONG_CO_i64_RRI")
               (EXTRACT_SUBREG $a, subreg_0), ph, (EXTRACT_SUBREG $a, subreg_1), ph, (LowWordXForm $n), ph, ph)>;
  def : Pat<(i64 (Node i64:$a, i64:$n)),
            (!cast<SarvothInst>("FMA_and_ADD_" # Row[1] # "_LONG_CO_i64_RRR")
               (EXTRACT_SUBREG $a, subreg_0), ph, (EXTRACT_SUBREG $a, subreg_1), ph,
               (EXTRACT_SUBREG $n, subreg_0), ph, ph)>;
}

// Rotations.
foreach Row = [["rotl", "LROT"], ["rotr", "RROT"]] in {
  defvar Node = !cast<SDPatternOperator>(Row[0]);
  def : BinaryPat<Node, i32, !cast<SarvothInst>("FMA_" # Row[1] # "_i32_RR")>;
  def : Pat<(i64 (Node i64:$a, i64:$n)),
            (!cast<SarvothInst>("FMA_and_ADD_" # Row[1] # "_LONG_CO_i64_RRR")
               (EXTRACT_SUBREG $a, subreg_0), ph, (EXTRACT_SUBREG $a, subreg_1), ph,
               (EXTRACT_SUBREG $n, subreg_0), ph, ph)>;
}

// A constant second source of a 32-bit operation is an immediate.
foreach Row = [["add", "IADD"], ["and", "AND"], ["xor", "XOR"], ["shl", "LSHIFT"], ["srl", "RSHIFT"],
               ["sra", "ARSHIFT"]] in
let AddedComplexity = 5 in
def : Pat<(i32 (!cast<SDPatternOperator>(Row[0]) i32:$a, (i32 imm:$b))),
          (!cast<SarvothInst>("FMA_" # Row[1] # "_i32_RI") $a, ph, imm:$b, ph, ph)>;

// Division and remainder, expanded after selection.
foreach Row = [["sdiv", "DIV_s"], ["udiv", "DIV_u"], ["srem", "REM_s"], ["urem", "REM_u"]] in
foreach Bits = ["8", "16", "32", "64"] in
def : BinaryPat<!cast<SDPatternOperator>(Row[0]), !cast<ValueType>("i" # Bits),
                !cast<SarvothInst>("PSEUDO_" # Row[1] # Bits # "_RR")>;

foreach Row = [["fadd", "FADD"], ["fmul", "FMUL"], ["fmaxnum", "FMAX"]] in
foreach T = [["f32", "f32"], ["f64", "f64"], ["v2f16", "v2f16"]] in
def : BinaryPat<!cast<SDPatternOperator>(Row[0]), !cast<ValueType>(T[0]),
                !cast<SarvothInst>("FMA_" # Row[1] # "_" # T[1] # "_RR")>;
foreach T = [["f32", "f32"], ["v2f16", "v2f16"]] in
def : BinaryPat<fminnum, !cast<ValueType>(T[0]), !cast<SarvothInst>("FMA_FMIN_" # T[1] # "_RR")>;
foreach T = ["f32", "f64", "v2f16"] in
def : BinaryPat<fdiv, !cast<ValueType>(T), !cast<SarvothInst>("PSEUDO_FDIV_" # T # "_RR")>;

// a - b is a + (-b): the second source of the addition negated.
foreach T = ["f32", "f64"] in {
  defvar VT = !cast<ValueType>(T);
  defvar Add = !cast<SarvothInst>("FMA_FADD_" # T # "_RR");
  def : Pat<(VT (fsub VT:$a, VT:$b)), (Add $a, ph, $b, Mods<Add, Src1Mod, ["neg"]>.D, ph)>;
}

foreach T = [["f32", "f32"], ["f64", "f64"]] in
def : Pat<(!cast<ValueType>(T[0]) (fma !cast<ValueType>(T[0]):$a, !cast<ValueType>(T[0]):$b, !cast<ValueType>(T[0]):$c)),
          (!cast<SarvothInst>("FMA_FMA_" # T[1] # "_RRR") $a, ph, $b, ph, $c, ph, ph)>;

//===----------------------------------------------------------------------===//
// Comparisons.
//===----------------------------------------------------------------------===//

// The integer comparisons test eq and ne sign-agnostically and gt and ge by
// sign; lt and le are gt and ge with the sources swapped.
multiclass IntCompare<string ty, string eqty> {
  defvar Eq = !cast<SarvothInst>("FMA_ICMP_" # eqty # "_RR");
  defvar Ord = !cast<SarvothInst>("FMA_ICMP_" # ty # "_RR");
  defvar VT = !if(!eq(eqty, "i64"), i64, i32);
  foreach Row = [["SETEQ", "eq"], ["SETNE", "ne"]] in
  def : Pat<(i32 (setcc VT:$a, VT:$b, !cast<CondCode>(Row[0]))),
            (Eq $a, ph, $b, ph, Mods<Eq, DstModRole, [Row[1]]>.D)>;
  foreach Row = !if(!eq(!substr(ty, 0, 1), "s"),
                    [["SETGT", "gt", "0"], ["SETGE", "ge", "0"], ["SETLT", "gt", "1"], ["SETLE", "ge", "1"]],
                    [["SETUGT", "gt", "0"], ["SETUGE", "ge", "0"], ["SETULT", "gt", "1"], ["SETULE", "ge", "1"]]) in
  def : Pat<(i32 (setcc VT:$a, VT:$b, !cast<CondCode>(Row[0]))),
            !if(!eq(Row[2], "0"), (Ord $a, ph, $b, ph, Mods<Ord, DstModRole, [Row[1]]>.D),
                                (Ord $b, ph, $a, ph, Mods<Ord, DstModRole, [Row[1]]>.D))>;
}
defm : IntCompare<"s32", "i32">;
defm : IntCompare<"u32", "i32">;

// 8- and 16-bit integers compare as the 32-bit integers they extend to (by
// sign for the signed conditions, by zero otherwise), since the register's
// bits above them are undefined; the zero-or-one result reads as the narrow
// type. The word compares exist on every core.
foreach Bits = [8, 16] in {
  defvar VT = !cast<ValueType>("i" # Bits);
  defvar Sext = !cast<SarvothInst>("ADD_S" # Bits # "_TO_S32_R");
  defvar Mask = !sub(!shl(1, Bits), 1);
  foreach Row = [["SETEQ", "i32", "eq", "0"], ["SETNE", "i32", "ne", "0"],
                 ["SETGT", "s32", "gt", "0"], ["SETGE", "s32", "ge", "0"],
                 ["SETLT", "s32", "gt", "1"], ["SETLE", "s32", "ge", "1"],
                 ["SETUGT", "u32", "gt", "0"], ["SETUGE", "u32", "ge", "0"],
                 ["SETULT", "u32", "gt", "1"], ["SETULE", "u32", "ge", "1"]] in {
    defvar Inst = !cast<SarvothInst>("FMA_ICMP_" # Row[1] # "_RR");
    defvar Signed = !eq(Row[1], "s32");
    defvar A = !if(Signed, (Sext $a, ph, ph), (FMA_AND_i32_RI $a, ph, (i32 Mask), ph, ph));
    defvar B = !if(Signed, (Sext $b, ph, ph), (FMA_AND_i32_RI $b, ph, (i32 Mask), ph, ph));
    def : Pat<(VT (setcc VT:$a, VT:$b, !cast<CondCode>(Row[0]))),
              !if(!eq(Row[3], "0"), (Inst A, ph, B, ph, Mods<Inst, DstModRole, [Row[2]]>.D),
                                  (Inst B, ph, A, ph, Mods<Inst, DstModRole, [Row[2]]>.D))>;
  }
}

// 64-bit integers compare through a pseudo-instruction expanded on the
// 32-bit compares; its word names the condition and a zero-or-one result.
foreach Row = [["SETEQ", "i64", "eq"], ["SETNE", "i64", "ne"],
               ["SETGT", "s64", "gt"], ["SETGE", "s64", "ge"], ["SETLT", "s64", "lt"], ["SETLE", "s64", "le"],
               ["SETUGT", "u64", "gt"], ["SETUGE", "u64", "ge"], ["SETULT", "u64", "lt"], ["SETULE", "u64", "le"]] in {
  defvar Inst = !cast<SarvothInst>("FMA_PSEUDO_CMP_" # Row[1] # "_RR");
  def : Pat<(i64 (setcc i64:$a, i64:$b, !cast<CondCode>(Row[0]))),
            (Inst $a, ph, $b, ph, Mods<Inst, DstModRole, [Row[2], "i1"]>.D)>;
}

// Float comparisons: the ordered conditions and those whose unordered case
// does not matter; not-equal is true on unordered sources.
foreach Row = [["SETOEQ", "eq"], ["SETUNE", "ne"], ["SETOGT", "gt"], ["SETOGE", "ge"], ["SETOLT", "lt"],
               ["SETOLE", "le"], ["SETONE", "gtlt"], ["SETEQ", "eq"], ["SETNE", "ne"], ["SETGT", "gt"],
               ["SETGE", "ge"], ["SETLT", "lt"], ["SETLE", "le"]] in {
  def : Pat<(i32 (setcc f32:$a, f32:$b, !cast<CondCode>(Row[0]))),
            (FMA_FCMP_f32_RR $a, ph, $b, ph, Mods<FMA_FCMP_f32_RR, DstModRole, [Row[1]]>.D)>;
  def : Pat<(i64 (setcc f64:$a, f64:$b, !cast<CondCode>(Row[0]))),
            (FMA_FCMP_f64_RR $a, ph, $b, ph, Mods<FMA_FCMP_f64_RR, DstModRole, [Row[1]]>.D)>;
}

// An unordered condition is the ordered inverse condition, inverted; a
// comparison is unordered where either source is not equal to itself.
foreach Row = [["SETUEQ", "gtlt"], ["SETUGT", "le"], ["SETUGE", "lt"], ["SETULT", "ge"], ["SETULE", "gt"]] in
def : Pat<(i32 (setcc f32:$a, f32:$b, !cast<CondCode>(Row[0]))),
          (FMA_XOR_i32_RI (FMA_FCMP_f32_RR $a, ph, $b, ph, Mods<FMA_FCMP_f32_RR, DstModRole, [Row[1]]>.D), ph,
                          (i32 1), ph, ph)>;
class Unordered<dag a, dag b> {
  dag D = (FMA_OR_i32_RR (FMA_FCMP_f32_RR a, ph, a, ph, Mods<FMA_FCMP_f32_RR, DstModRole, ["ne"]>.D), ph,
                         (FMA_FCMP_f32_RR b, ph, b, ph, Mods<FMA_FCMP_f32_RR, DstModRole, ["ne"]>.D), ph, ph);
}
def : Pat<(i32 (setcc f32:$a, f32:$b, SETUO)), Unordered<(f32 $a), (f32 $b)>.D>;
def : Pat<(i32 (setcc f32:$a, f32:$b, SETO)), (FMA_XOR_i32_RI Unordered<(f32 $a), (f32 $b)>.D, ph, (i32 1), ph, ph)>;

//===----------------------------------------------------------------------===//
// Selects.
//===----------------------------------------------------------------------===//

// A select on a comparison of two 32-bit integers takes the compared values
// and the two choices as the four sources of one conditional select, the
// condition in its destination word.
foreach VT = [i32, f32, v2i16, v4i8, v2f16] in {
  foreach Row = [["SETEQ", "i32", "eq"], ["SETNE", "i32", "ne"],
                 ["SETGT", "s32", "gt"], ["SETGE", "s32", "ge"], ["SETLT", "s32", "lt"], ["SETLE", "s32", "le"],
                 ["SETUGT", "u32", "gt"], ["SETUGE", "u32", "ge"], ["SETULT", "u32", "lt"],
                 ["SETULE", "u32", "le"]] in {
    defvar Csel = !cast<SarvothInst>("FMA_CSEL_" # Row[1] # "_RRRR");
    let AddedComplexity = 10 in
    def : Pat<(VT (select (i32 (setcc i32:$a, i32:$b, !cast<CondCode>(Row[0]))), VT:$x, VT:$y)),
              (Csel $a, ph, $b, ph, $x, ph, $y, ph, Mods<Csel, DstModRole, [Row[2]]>.D)>;
  }
  // Any other condition is zero or one: the multiplexer takes the first
  // source where it is zero.
  def : Pat<(VT (select i32:$c, VT:$x, VT:$y)),
            (FMA_MUX_i32_RRR $y, ph, $x, ph, $c, ph, Mods<FMA_MUX_i32_RRR, DstModRole, ["int_zero"]>.D)>;
}
// A condition narrower than a register is defined in its low bit only.
foreach T = [["i16", "i16"], ["v4i8", "i8"], ["i8", "i8"]] in
def : Pat<(!cast<ValueType>(T[0]) (select !cast<ValueType>(T[1]):$c, !cast<ValueType>(T[0]):$x,
                                          !cast<ValueType>(T[0]):$y)),
          (FMA_MUX_i32_RRR $y, ph, $x, ph, (FMA_AND_i32_RI $c, ph, (i32 1), ph, ph), ph,
                           Mods<FMA_MUX_i32_RRR, DstModRole, ["int_zero"]>.D)>;
foreach VT = [v2i16, v2f16] in
def : Pat<(VT (select i16:$c, VT:$x, VT:$y)),
          (FMA_MUX_i32_RRR $y, ph, $x, ph, (FMA_AND_i32_RI $c, ph, (i32 1), ph, ph), ph,
                           Mods<FMA_MUX_i32_RRR, DstModRole, ["int_zero"]>.D)>;
// 64-bit values are selected half by half on the condition's low word.
foreach VT = [i64, f64, v2i32, v2f32] in
def : Pat<(VT (select i64:$c, VT:$x, VT:$y)),
          (REG_SEQUENCE GP64Regs,
             (FMA_MUX_i32_RRR (EXTRACT_SUBREG $y, subreg_0), ph, (EXTRACT_SUBREG $x, subreg_0), ph,
                              (EXTRACT_SUBREG $c, subreg_0), ph, Mods<FMA_MUX_i32_RRR, DstModRole, ["int_zero"]>.D),
             subreg_0,
             (FMA_MUX_i32_RRR (EXTRACT_SUBREG $y, subreg_1), ph, (EXTRACT_SUBREG $x, subreg_1), ph,
                              (EXTRACT_SUBREG $c, subreg_0), ph, Mods<FMA_MUX_i32_RRR, DstModRole, ["int_zero"]>.D),
             subreg_1)>;

//===----------------------------------------------------------------------===//
// Memory.
//===----------------------------------------------------------------------===//

// A 64-bit address is read as its two 32-bit halves; a 32-bit one is the
// low half of an address whose high half is zero.
class Lo<dag addr> { dag D = (EXTRACT_SUBREG addr, subreg_0); }
class Hi<dag addr> { dag D = (EXTRACT_SUBREG addr, subreg_1); }

// Every type of a width loads and stores through the width's row.
foreach Row = [["i32", "i32"], ["f32", "i32"], ["v2i16", "i32"], ["v4i8", "i32"], ["v2f16", "i32"],
               ["i64", "i64"], ["f64", "i64"], ["v2i32", "i64"], ["v2f32", "i64"], ["v4i16", "i64"],
               ["v4f16", "i64"], ["i16", "i16"], ["f16", "i16"], ["v2i8", "i16"], ["i8", "i8"],
               ["v4i32", "i128"], ["v4f32", "i128"], ["v2i64", "i128"], ["v2f64", "i128"],
               ["v3i32", "v3i32"], ["v3f32", "v3i32"], ["v8i8", "i64"], ["v8i16", "i128"], ["v8f16", "i128"],
               ["v16i8", "i128"]] in {
  defvar VT = !cast<ValueType>(Row[0]);
  defvar Load = !cast<SarvothInst>("ADD_LOAD_" # Row[1] # "_RR");
  def : Pat<(VT (load i64:$a)), (Load Lo<(i64 $a)>.D, ph, Hi<(i64 $a)>.D, ph, ph)>;
  def : Pat<(VT (load i32:$a)), (Load $a, ph, (FMA_MOV_i32_I (i32 0), ph, ph), ph, ph)>;
}
foreach Row = [["i32", "i32"], ["f32", "i32"], ["v2i16", "i32"], ["v4i8", "i32"], ["v2f16", "i32"],
               ["i64", "i64"], ["f64", "i64"], ["v2i32", "i64"], ["v2f32", "i64"], ["v4i16", "i64"],
               ["v4f16", "i64"], ["v4i32", "v8f16"], ["v4f32", "v8f16"], ["v2i64", "v8f16"],
               ["v2f64", "v8f16"], ["v8f16", "v8f16"], ["v8i8", "i64"], ["v8i16", "v8f16"], ["v16i8", "v8f16"]] in {
  defvar VT = !cast<ValueType>(Row[0]);
  defvar Store = !cast<SarvothInst>("ADD_STORE_" # Row[1] # "_RRR");
  def : Pat<(store VT:$v, i64:$a), (Store $v, ph, Lo<(i64 $a)>.D, ph, Hi<(i64 $a)>.D, ph, ph)>;
  def : Pat<(store VT:$v, i32:$a), (Store $v, ph, $a, ph, (FMA_MOV_i32_I (i32 0), ph, ph), ph, ph)>;
}

// Byte and half-word stores: a narrow value, or the low bits of a wider one.
class StoreAt<SarvothInst inst, dag value, dag addr, bit wide> {
  dag D = !if(wide, (inst value, ph, Lo<addr>.D, ph, Hi<addr>.D, ph, ph),
                    (inst value, ph, addr, ph, (FMA_MOV_i32_I (i32 0), ph, ph), ph, ph));
}
foreach Row = [["store", "i8", "i8"], ["store", "i16", "i16"], ["store", "f16", "i16"], ["store", "v2i8", "i16"],
               ["truncstorei8", "i32", "i8"], ["truncstorei16", "i32", "i16"]] in {
  defvar VT = !cast<ValueType>(Row[1]);
  defvar Node = !cast<SDPatternOperator>(Row[0]);
  defvar Store = !cast<SarvothInst>("ADD_STORE_" # Row[2] # "_RRR");
  def : Pat<(Node VT:$v, i64:$a), StoreAt<Store, (VT $v), (i64 $a), 1>.D>;
  def : Pat<(Node VT:$v, i32:$a), StoreAt<Store, (VT $v), (i32 $a), 0>.D>;
}
foreach Row = [["truncstorei8", "i8"], ["truncstorei16", "i16"], ["truncstorei32", "i32"]] in {
  defvar Node = !cast<SDPatternOperator>(Row[0]);
  defvar Store = !cast<SarvothInst>("ADD_STORE_" # Row[1] # "_RRR");
  def : Pat<(Node i64:$v, i64:$a), StoreAt<Store, (EXTRACT_SUBREG $v, subreg_0), (i64 $a), 1>.D>;
  def : Pat<(Node i64:$v, i32:$a), StoreAt<Store, (EXTRACT_SUBREG $v, subreg_0), (i32 $a), 0>.D>;
}

// Loads that widen a byte, a half-word or a word: the widening row of the
// result's register width, the extension in its destination word (an
// any-extension reads zeros).
class LoadAt<SarvothInst inst, dag addr, bit wide, list<string> codes> {
  dag D = !if(wide, (inst Lo<addr>.D, ph, Hi<addr>.D, ph, Mods<inst, DstModRole, codes>.D),
                    (inst addr, ph, (FMA_MOV_i32_I (i32 0), ph, ph), ph, Mods<inst, DstModRole, codes>.D));
}
foreach Bits = ["8", "16", "32"] in
foreach Result = !if(!eq(Bits, "8"), ["i16", "i32", "i64"], !if(!eq(Bits, "16"), ["i32", "i64"], ["i64"])) in
foreach Ext = [["sextload", "sext"], ["zextload", "zext"], ["extload", "zext"]] in {
  defvar VT = !cast<ValueType>(Result);
  defvar Node = !cast<SDPatternOperator>(Ext[0] # "i" # Bits);
  defvar Load = !cast<SarvothInst>("ADD_LOAD_WIDEN_" # Bits # "_" # !if(!eq(Result, "i64"), "i64", "i32") # "_RR");
  def : Pat<(VT (Node i64:$a)), LoadAt<Load, (i64 $a), 1, [Ext[1]]>.D>;
  def : Pat<(VT (Node i32:$a)), LoadAt<Load, (i32 $a), 0, [Ext[1]]>.D>;
}

//===----------------------------------------------------------------------===//
// Multiply-add, vectors of two halves and indirect branches.
//===----------------------------------------------------------------------===//

// An addition of a product used only there is one multiply-add where the FMA
// unit adds integers; the addition commutes, so either operand may be it.
let Predicates = [HasFmaIntegerAdditions], AddedComplexity = 20 in
foreach T = ["i32", "v4i8"] in {
  defvar VT = !cast<ValueType>(T);
  def : Pat<(VT (AddOfSingleMul (mul VT:$a, VT:$b), VT:$c)),
            (!cast<SarvothInst>("FMA_IMAD_" # T # "_RRR") $a, ph, $b, ph, $c, ph, ph)>;
}

// Two halves make a packed pair, the first in the low lane.
foreach T = [["v2i16", "i16"], ["v2f16", "f16"]] in
def : Pat<(!cast<ValueType>(T[0]) (build_vector !cast<ValueType>(T[1]):$a, !cast<ValueType>(T[1]):$b)),
          (FMA_MKVEC_v2i16_RR $a, ph, $b, ph, ph)>;

// An indirect branch jumps to the low word of its target.
def : Pat<(brind i32:$a), (ADD_JUMP_IND_R $a, ph, ph)>;
def : Pat<(brind i64:$a), (ADD_JUMP_IND_R (EXTRACT_SUBREG $a, subreg_0), ph, ph)>;

//===----------------------------------------------------------------------===//
// Atomic exchanges.
//===----------------------------------------------------------------------===//

// A 32-bit exchange is the base-plus-index form with no index (a zero index
// shifted by nothing); a 64-bit one reads its address as the store does.
// The compare-exchange takes the compared word and the new word as one pair
// and returns the old word in the low half of a pair.
class AddrHalves<dag addr, bit wide> {
  dag Lo = !if(wide, Lo<addr>.D, addr);
  dag Hi = !if(wide, Hi<addr>.D, (FMA_MOV_i32_I (i32 0), ph, ph));
}
multiclass AtomicExchanges<ValueType PtrVT, bit wide> {
  defvar A = AddrHalves<(PtrVT $a), wide>;
  def : Pat<(i32 (atomic_swap_32 PtrVT:$a, i32:$v)),
            (FMA_and_ADD_AXCHG_CO_sBI_i32_RRRRI $v, ph, A.Lo, ph, A.Hi, ph, (FMA_MOV_i32_I (i32 0), ph, ph), ph,
                                                (i32 0), ph, ph)>;
  def : Pat<(i64 (atomic_swap_64 PtrVT:$a, i64:$v)), (ADD_AXCHG_i64_RRR $v, ph, A.Lo, ph, A.Hi, ph, ph)>;
  def : Pat<(i32 (atomic_cmp_swap_32 PtrVT:$a, i32:$c, i32:$n)),
            (EXTRACT_SUBREG (ADD_ACMPXCHG_i64_RRR (REG_SEQUENCE GP64Regs, $c, subreg_0, $n, subreg_1), ph,
                                                  A.Lo, ph, A.Hi, ph, ph), subreg_0)>;
}
defm : AtomicExchanges<i64, 1>;
defm : AtomicExchanges<i32, 0>;

//===----------------------------------------------------------------------===//
// Atomic read-modify-write operations.
//===----------------------------------------------------------------------===//

// A read-modify-write atomic is a pseudo-instruction that the custom inserter
// expands once it knows whether the old value is read. Its two address
// operands are the address's low and high words, as the exchanges read them,
// each in the first word of a register of the operation's width (a pair for
// 32 bits, a quad for 64), as the expansion places the data value; the data
// value follows, and the operation's code is the last operand.
class AtomicAddressWord<dag word, bit quad> {
  dag D = !if(quad, (INSERT_SUBREG (v4i32 (IMPLICIT_DEF)), (i32 word), subreg_0),
                    (INSERT_SUBREG (i64 (IMPLICIT_DEF)), (i32 word), subreg_0));
}
// An operation on the constant 1 (-1 for the decrement) has a form without a
// data value; its returned value is extracted with the code of the operation
// it is a case of, the only codes the post steps take.
class AtomicOnOne<string node, int value, string operation, string post> {
  string Node = node;
  int Value = value;
  int Code = ModId<operation>.Id;
  int Post = ModId<post>.Id;
}
multiclass AtomicReadModifyWrite<ValueType PtrVT, bit wide> {
  defvar A = AddrHalves<(PtrVT $a), wide>;
  defvar Lo32 = AtomicAddressWord<A.Lo, 0>.D;
  defvar Hi32 = AtomicAddressWord<A.Hi, 0>.D;
  defvar Lo64 = AtomicAddressWord<A.Lo, 1>.D;
  defvar Hi64 = AtomicAddressWord<A.Hi, 1>.D;
  foreach R = [["atomic_load_add", "aadd"], ["atomic_load_and", "aand"], ["atomic_load_or", "aor"],
               ["atomic_load_xor", "axor"], ["atomic_load_min", "asmin"], ["atomic_load_max", "asmax"],
               ["atomic_load_umin", "aumin"], ["atomic_load_umax", "aumax"]] in {
    defvar Code = ModId<R[1]>.Id;
    def : Pat<(i32 (!cast<SDPatternOperator>(R[0] # "_32") PtrVT:$a, i32:$v)),
              (PSEUDO_ATOM_C_32_RRR Lo32, ph, Hi32, ph, $v, ph, (i64 Code))>;
    def : Pat<(i64 (!cast<SDPatternOperator>(R[0] # "_64") PtrVT:$a, i64:$v)),
              (PSEUDO_ATOM_C_64_RRR Lo64, ph, Hi64, ph, $v, ph, (i64 Code))>;
  }
  let AddedComplexity = 10 in {
    foreach R = [AtomicOnOne<"atomic_load_add", 1, "ainc", "aadd">, AtomicOnOne<"atomic_load_add", -1, "adec", "aadd">,
                 AtomicOnOne<"atomic_load_or", 1, "aor1", "aor">, AtomicOnOne<"atomic_load_max", 1, "asmax1", "asmax">,
                 AtomicOnOne<"atomic_load_umax", 1, "aumax1", "aumax">] in {
      def : Pat<(i32 (!cast<SDPatternOperator>(R.Node # "_32") PtrVT:$a, (i32 R.Value))),
                (PSEUDO_ATOM_CMUX_32_RR Lo32, ph, Hi32, (i64 R.Post), (i64 R.Code))>;
      def : Pat<(i64 (!cast<SDPatternOperator>(R.Node # "_64") PtrVT:$a, (i64 R.Value))),
                (PSEUDO_ATOM_CMUX_64_RR Lo64, ph, Hi64, (i64 R.Post), (i64 R.Code))>;
    }
    // A 64-bit addition of an extended 32-bit value adds the word, extended
    // by sign or by zero as its code says.
    foreach R = [["sext", "aadds"], ["zext", "aaddu"]] in
    def : Pat<(i64 (atomic_load_add_64 PtrVT:$a, (i64 (!cast<SDPatternOperator>(R[0]) i32:$v)))),
              (PSEUDO_ATOM_C_64_32_RRR Lo64, ph, Hi64, ph, $v, ph, (i64 ModId<R[1]>.Id))>;
  }
}
defm : AtomicReadModifyWrite<i64, 1>;
defm : AtomicReadModifyWrite<i32, 0>;

//===----------------------------------------------------------------------===//
// Jump tables.
//===----------------------------------------------------------------------===//

// A jump table's address is a 64-bit move of the table; with 32-bit pointers
// the lowering makes no jump tables.
def : Pat<(i64 jumptable:$t), (FMA_MOV_i64_I (TargetJumpTableXForm $t), ph, ph)>;

//===----------------------------------------------------------------------===//
// Lanes, blends and the viewport transform.
//===----------------------------------------------------------------------===//

// A cross-lane read of a register, whatever its type; the subgroup form
// takes its subgroup, lane operation and inactive-lane result as its
// destination modifier word.
foreach VT = [i32, f32, v2i16, v2f16, v4i8] in {
  def : Pat<(VT (SarvothClper VT:$x, i32:$lane)), (ADD_CLPER_i32_RR $x, ph, $lane, ph, ph)>;
  def : Pat<(VT (SarvothClperSubgroup VT:$x, i32:$lane, (i64 imm:$word))),
            (ADD_CLPER_SUBGROUP_i32_RR $x, ph, $lane, ph, imm:$word)>;
}
def : Pat<(i32 (SarvothWMask i32:$x, (i32 imm:$mask))), (ADD_WMASK_RI $x, ph, imm:$mask, ph, ph)>;
def : Pat<(i32 (SarvothWMaskSubgroup i32:$x, (i32 imm:$mask), (i64 imm:$word))),
          (ADD_WMASK_SUBGROUP_RI $x, ph, imm:$mask, ph, imm:$word)>;

def : Pat<(SarvothYUVFastTransform v4f16:$x, v2f16:$a, v2f16:$b, v2f16:$c, v2f16:$d),
          (SEQ_YUV_FAST_TRANSFORM_RRRRR $x, ph, $a, ph, $b, ph, $c, ph, $d, ph, ph)>;

foreach VT = [v4f16, v4f32] in {
  defvar T = !cast<string>(VT);
  def : Pat<(SarvothBlend VT:$c, i32:$lo, i32:$hi, i32:$index),
            (!cast<SarvothInst>("PSEUDO_BLEND_" # T # "_RRRR") $c, ph, $lo, ph, $hi, ph, $index, ph, ph)>;
  def : Pat<(SarvothBlendD3D VT:$c0, VT:$c1, i32:$lo, i32:$hi, i32:$index),
            (!cast<SarvothInst>("PSEUDO_BLEND_D3D_" # T # "_RRRRR") $c0, ph, $c1, ph, $lo, ph, $hi, ph, $index, ph,
             ph)>;
  def : Pat<(SarvothBlendD3D3 VT:$c0, VT:$c1, VT:$c2, i32:$lo, i32:$hi, i32:$index),
            (!cast<SarvothInst>("PSEUDO_BLEND_D3D_3_" # T # "_RRRRRR") $c0, ph, $c1, ph, $c2, ph, $lo, ph, $hi, ph,
             $index, ph, ph)>;
}

def : Pat<(SarvothViewportTransform v4f32:$p), (PSEUDO_VIEWPORT_TRANSFORM_STCVT_R $p, ph, ph)>;
def : Pat<(SarvothViewportTransform v3f32:$p), (PSEUDO_VIEWPORT_TRANSFORM_STCVT_W1_R $p, ph, ph)>;
def : Pat<(SarvothViewportTransform v2f32:$p), (PSEUDO_VIEWPORT_TRANSFORM_STCVT_Z0W1_R $p, ph, ph)>;

//===----------------------------------------------------------------------===//
// Atomic loads and stores.
//===----------------------------------------------------------------------===//

// An atomic load or store of up to 64 bits is a single access of the load or
// store row of its width; the fences its ordering needs are nodes of their
// own. A float access reads or writes the bits of the integer of its width.
// The generic atomic nodes take integers only; these take the floats.
def sarvoth_atomic_load_fp : SDNode<"ISD::ATOMIC_LOAD", SDTypeProfile<1, 1, [SDTCisFP<0>, SDTCisPtrTy<1>]>,
                                    [SDNPHasChain, SDNPMayLoad, SDNPMemOperand]>;
def sarvoth_atomic_store_fp : SDNode<"ISD::ATOMIC_STORE", SDTypeProfile<0, 2, [SDTCisPtrTy<0>, SDTCisFP<1>]>,
                                     [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;
foreach T = ["f32", "f64"] in {
  def atomic_load_ # T : PatFrag<(ops node:$ptr), (sarvoth_atomic_load_fp node:$ptr)> {
    let IsAtomic = true;
    let MemoryVT = !cast<ValueType>(T);
  }
  def atomic_store_ # T : PatFrag<(ops node:$ptr, node:$val), (sarvoth_atomic_store_fp node:$ptr, node:$val)> {
    let IsAtomic = true;
    let MemoryVT = !cast<ValueType>(T);
  }
}
foreach Row = [["i8", "8", "i8"], ["i16", "16", "i16"], ["i32", "32", "i32"], ["i64", "64", "i64"],
               ["f32", "f32", "i32"], ["f64", "f64", "i64"]] in {
  defvar VT = !cast<ValueType>(Row[0]);
  defvar Load = !cast<SarvothInst>("ADD_LOAD_" # Row[2] # "_RR");
  defvar Store = !cast<SarvothInst>("ADD_STORE_" # Row[2] # "_RRR");
  defvar LoadNode = !cast<SDPatternOperator>("atomic_load_" # Row[1]);
  defvar StoreNode = !cast<SDPatternOperator>("atomic_store_" # Row[1]);
  def : Pat<(VT (LoadNode i64:$a)), (Load Lo<(i64 $a)>.D, ph, Hi<(i64 $a)>.D, ph, ph)>;
  def : Pat<(VT (LoadNode i32:$a)), (Load $a, ph, (FMA_MOV_i32_I (i32 0), ph, ph), ph, ph)>;
  def : Pat<(StoreNode i64:$a, VT:$v), StoreAt<Store, (VT $v), (i64 $a), 1>.D>;
  def : Pat<(StoreNode i32:$a, VT:$v), StoreAt<Store, (VT $v), (i32 $a), 0>.D>;
}

//===----------------------------------------------------------------------===//
// Rounding to integral values and sign copies.
//===----------------------------------------------------------------------===//

// A float rounds to an integral value with the mode in its destination word:
// floor rounds down, ceil up, trunc towards zero and round half away from
// zero; rint, nearbyint and roundeven are the instruction's own nearest
// even. A half float rounds in single precision, where every half value and
// each of its integral neighbours is exact, and converts back: the result is
// the same.
class RoundF32<dag value, string mode> {
  dag D = !if(!eq(mode, ""), (FMA_FROUND_f32_R value, ph, ph),
                             (FMA_FROUND_f32_R value, ph, Mods<FMA_FROUND_f32_R, DstModRole, [mode]>.D));
}
foreach R = [["ffloor", "round_down"], ["fceil", "round_up"], ["ftrunc", "round_zero"], ["fround", "round_na"],
             ["frint", ""], ["fnearbyint", ""], ["froundeven", ""]] in {
  defvar Node = !cast<SDPatternOperator>(R[0]);
  def : Pat<(f32 (Node f32:$a)), RoundF32<(f32 $a), R[1]>.D>;
  def : Pat<(f16 (Node f16:$a)),
            (FMA_V2F32_TO_V2F16_RR RoundF32<(FMA_F16_TO_F32_R $a, ph, ph), R[1]>.D, ph,
                                   RoundF32<(FMA_F16_TO_F32_R $a, ph, ph), R[1]>.D, ph, ph)>;
  def : Pat<(v2f16 (Node v2f16:$a)),
            (FMA_V2F32_TO_V2F16_RR RoundF32<(FMA_F16_TO_F32_R $a, ph, ph), R[1]>.D, ph,
                                   RoundF32<(FMA_F16_TO_F32_R (FMA_RSHIFT_i32_RI $a, ph, (i32 16), ph, ph), ph, ph),
                                            R[1]>.D, ph, ph)>;
}

// Float vectors whose rint and nearbyint stay whole round lane by lane.
class RoundLane<dag vec, SubRegIndex lane> { dag D = (FMA_FROUND_f32_R (EXTRACT_SUBREG vec, lane), ph, ph); }
foreach Node = [frint, fnearbyint, froundeven] in {
  def : Pat<(v2f32 (Node v2f32:$a)),
            (REG_SEQUENCE GP64Regs, RoundLane<(v2f32 $a), subreg_0>.D, subreg_0, RoundLane<(v2f32 $a), subreg_1>.D, subreg_1)>;
  def : Pat<(v3f32 (Node v3f32:$a)),
            (REG_SEQUENCE GP96Regs, RoundLane<(v3f32 $a), subreg_0>.D, subreg_0, RoundLane<(v3f32 $a), subreg_1>.D, subreg_1,
                          RoundLane<(v3f32 $a), subreg_2>.D, subreg_2)>;
  def : Pat<(v4f32 (Node v4f32:$a)),
            (REG_SEQUENCE GP128Regs, RoundLane<(v4f32 $a), subreg_0>.D, subreg_0, RoundLane<(v4f32 $a), subreg_1>.D, subreg_1,
                          RoundLane<(v4f32 $a), subreg_2>.D, subreg_2, RoundLane<(v4f32 $a), subreg_3>.D, subreg_3)>;
}

// A sign copy takes the sign bits from the second value and every other bit
// from the first: one bit-wise selection per word (the sign of a double sits
// in its high word).
class CopySign<dag mag, dag sign, int mask> {
  dag D = (FMA_MUX_i32_RRI mag, ph, sign, ph, (i32 mask), ph, Mods<FMA_MUX_i32_RRR, DstModRole, ["bit"]>.D);
}
// The intrinsic of the same name copies the sign the same way.
def copysign_any : PatFrags<(ops node:$a, node:$b), [(fcopysign node:$a, node:$b),
                                                     (int_sarvoth_copysign node:$a, node:$b)]>;
def : Pat<(f32 (copysign_any f32:$a, f32:$b)), CopySign<(f32 $a), (f32 $b), 0x80000000>.D>;
def : Pat<(f16 (copysign_any f16:$a, f16:$b)), CopySign<(f16 $a), (f16 $b), 0x8000>.D>;
// The sign may come from a value of another width: a half float's sign is
// bit 15, a double's bit 31 of its high word.
def : Pat<(f16 (fcopysign f16:$a, f32:$b)), CopySign<(f16 $a), (FMA_RSHIFT_i32_RI $b, ph, (i32 16), ph, ph), 0x8000>.D>;
def : Pat<(f32 (fcopysign f32:$a, f16:$b)), CopySign<(f32 $a), (FMA_LSHIFT_i32_RI $b, ph, (i32 16), ph, ph), 0x80000000>.D>;
def : Pat<(f32 (fcopysign f32:$a, f64:$b)), CopySign<(f32 $a), (EXTRACT_SUBREG $b, subreg_1), 0x80000000>.D>;
def : Pat<(f64 (fcopysign f64:$a, f32:$b)),
          (REG_SEQUENCE GP64Regs, (i32 (EXTRACT_SUBREG $a, subreg_0)), subreg_0,
                        CopySign<(EXTRACT_SUBREG $a, subreg_1), (f32 $b), 0x80000000>.D, subreg_1)>;
def : Pat<(f64 (copysign_any f64:$a, f64:$b)),
          (REG_SEQUENCE GP64Regs, (i32 (EXTRACT_SUBREG $a, subreg_0)), subreg_0,
                        CopySign<(EXTRACT_SUBREG $a, subreg_1), (EXTRACT_SUBREG $b, subreg_1), 0x80000000>.D, subreg_1)>;
def : Pat<(v2f32 (fcopysign v2f32:$a, v2f32:$b)),
          (REG_SEQUENCE GP64Regs,
             CopySign<(EXTRACT_SUBREG $a, subreg_0), (EXTRACT_SUBREG $b, subreg_0), 0x80000000>.D, subreg_0,
             CopySign<(EXTRACT_SUBREG $a, subreg_1), (EXTRACT_SUBREG $b, subreg_1), 0x80000000>.D, subreg_1)>;

//===----------------------------------------------------------------------===//
// Narrow integers to 64 bits, and the signed halving addition.
//===----------------------------------------------------------------------===//

// A byte or half-word widens into the low word as it does to 32 bits; the
// high word is zero, or the low word's sign.
foreach Bits = [8, 16] in {
  defvar VT = !cast<ValueType>("i" # Bits);
  defvar Sext = !cast<SarvothInst>("ADD_S" # Bits # "_TO_S32_R");
  def : Pat<(i64 (anyext VT:$a)),
            (REG_SEQUENCE GP64Regs, (i32 (COPY_TO_REGCLASS $a, GPRegs)), subreg_0, (FMA_MOV_i32_I (i32 0), ph, ph), subreg_1)>;
  def : Pat<(i64 (zext VT:$a)),
            (REG_SEQUENCE GP64Regs, (FMA_AND_i32_RI $a, ph, (i32 !sub(!shl(1, Bits), 1)), ph, ph), subreg_0,
                          (FMA_MOV_i32_I (i32 0), ph, ph), subreg_1)>;
  def : Pat<(i64 (sext VT:$a)),
            (REG_SEQUENCE GP64Regs, (Sext $a, ph, ph), subreg_0,
                          (FMA_ARSHIFT_i32_RI (Sext $a, ph, ph), ph, (i32 31), ph, ph), subreg_1)>;
  def : Pat<(i64 (sext_inreg i64:$a, VT)),
            (REG_SEQUENCE GP64Regs, (Sext (EXTRACT_SUBREG $a, subreg_0), ph, ph), subreg_0,
                          (FMA_ARSHIFT_i32_RI (Sext (EXTRACT_SUBREG $a, subreg_0), ph, ph), ph, (i32 31), ph, ph),
                          subreg_1)>;
}
def : Pat<(i64 (sext_inreg i64:$a, i32)),
          (REG_SEQUENCE GP64Regs, (i32 (EXTRACT_SUBREG $a, subreg_0)), subreg_0,
                        (FMA_ARSHIFT_i32_RI (EXTRACT_SUBREG $a, subreg_0), ph, (i32 31), ph, ph), subreg_1)>;

// A halving addition is the common bits plus half the differing ones, which
// never overflows: the differing bits shift down arithmetically for the
// signed one. Cores with the FMA unit's integer additions have the unsigned
// one as an instruction.
class HalvingAdd<dag a, dag b, SarvothInst shift> {
  dag D = (FMA_IADD_i32_RR (FMA_AND_i32_RR a, ph, b, ph, ph), ph,
                           (shift (FMA_XOR_i32_RR a, ph, b, ph, ph), ph, (i32 1), ph, ph), ph, ph);
}
def : Pat<(i32 (int_sarvoth_hadds i32:$a, i32:$b)), HalvingAdd<(i32 $a), (i32 $b), FMA_ARSHIFT_i32_RI>.D>;

// Without the FMA unit's integer additions: the unsigned halving addition as
// above, and the absolute value as (x ^ s) - s with s = x >> 31.
def NoFmaIntegerAdditions : Predicate<"!Subtarget->hasIsaImplementsInstructionsFmaPipeIntegerAdditions()">;
let Predicates = [NoFmaIntegerAdditions], AddedComplexity = 10 in {
  def : Pat<(i32 (int_sarvoth_haddu i32:$a, i32:$b)), HalvingAdd<(i32 $a), (i32 $b), FMA_RSHIFT_i32_RI>.D>;
  def : Pat<(i32 (int_sarvoth_abs i32:$a)),
            (FMA_ISUB_i32_RR (FMA_XOR_i32_RR $a, ph, (FMA_ARSHIFT_i32_RI $a, ph, (i32 31), ph, ph), ph, ph), ph,
                             (FMA_ARSHIFT_i32_RI $a, ph, (i32 31), ph, ph), ph, ph)>;
}

// A half float sits in the low half of its register; no core has a scalar
// half addition, so it is the packed one, whose low lane is the sum (the
// high lane is left to whatever the halves above hold).
def : Pat<(f16 (fadd f16:$a, f16:$b)), (FMA_FADD_v2f16_RR $a, ph, $b, ph, ph)>;

// The half multiplication, maximum and minimum are likewise the packed
// operations' low lanes.
foreach Row = [["fmul", "FMUL"], ["fmaxnum", "FMAX"], ["fminnum", "FMIN"]] in
def : Pat<(f16 (!cast<SDPatternOperator>(Row[0]) f16:$a, f16:$b)),
          (!cast<SarvothInst>("FMA_" # Row[1] # "_v2f16_RR") $a, ph, $b, ph, ph)>;
foreach VT = [f16, v2f16] in
def : Pat<(VT (fma VT:$a, VT:$b, VT:$c)), (FMA_FMA_v2f16_RRR $a, ph, $b, ph, $c, ph, ph)>;
