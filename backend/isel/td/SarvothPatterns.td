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
def : Pat<(f32 Imm_f32:$v), (FMA_MOV_i32_I $v, ph, ph)>;
def : Pat<(i64 Imm_i64:$v), (FMA_MOV_i64_I $v, ph, ph)>;
def : Pat<(f64 Imm_f64:$v), (FMA_MOV_i64_I $v, ph, ph)>;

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

//===----------------------------------------------------------------------===//
// Arithmetic of two registers.
//===----------------------------------------------------------------------===//

class BinaryPat<SDPatternOperator node, ValueType vt, SarvothInst inst>
    : Pat<(vt (node vt:$a, vt:$b)), (inst $a, ph, $b, ph, ph)>;

foreach Row = [["add", "IADD"], ["sub", "ISUB"], ["mul", "IMUL"], ["and", "AND"], ["xor", "XOR"]] in {
  def : BinaryPat<!cast<SDPatternOperator>(Row[0]), i32, !cast<SarvothInst>("FMA_" # Row[1] # "_i32_RR")>;
  def : BinaryPat<!cast<SDPatternOperator>(Row[0]), i64, !cast<SarvothInst>("FMA_" # Row[1] # "_i64_RR")>;
}
def : BinaryPat<or, i32, FMA_OR_i32_RR>;
def : BinaryPat<shl, i32, FMA_LSHIFT_i32_RR>;
foreach Row = [["add", "IADD"], ["sub", "ISUB"], ["mul", "IMUL"]] in {
  def : BinaryPat<!cast<SDPatternOperator>(Row[0]), v2i16, !cast<SarvothInst>("FMA_" # Row[1] # "_v2i16_RR")>;
  def : BinaryPat<!cast<SDPatternOperator>(Row[0]), v4i8, !cast<SarvothInst>("FMA_" # Row[1] # "_v4i8_RR")>;
}

foreach Row = [["fadd", "FADD"], ["fmul", "FMUL"], ["fmaxnum", "FMAX"]] in
foreach T = [["f32", "f32"], ["f64", "f64"], ["v2f16", "v2f16"]] in
def : BinaryPat<!cast<SDPatternOperator>(Row[0]), !cast<ValueType>(T[0]),
                !cast<SarvothInst>("FMA_" # Row[1] # "_" # T[1] # "_RR")>;

// a - b is a + (-b): the second source of the addition negated.
def : Pat<(f32 (fsub f32:$a, f32:$b)),
          (FMA_FADD_f32_RR $a, ph, $b, Mods<FMA_FADD_f32_RR, Src1Mod, ["neg"]>.D, ph)>;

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

foreach Row = [["SETOEQ", "eq"], ["SETUNE", "ne"], ["SETOGT", "gt"], ["SETOGE", "ge"], ["SETOLT", "lt"], ["SETOLE", "le"]] in
def : Pat<(i32 (setcc f32:$a, f32:$b, !cast<CondCode>(Row[0]))),
          (FMA_FCMP_f32_RR $a, ph, $b, ph, Mods<FMA_FCMP_f32_RR, DstModRole, [Row[1]]>.D)>;

//===----------------------------------------------------------------------===//
// Memory.
//===----------------------------------------------------------------------===//

// A 64-bit address is read as its two 32-bit halves.
class Lo<dag addr> { dag D = (EXTRACT_SUBREG addr, subreg_0); }
class Hi<dag addr> { dag D = (EXTRACT_SUBREG addr, subreg_1); }

// Every type of a width loads and stores through the width's row.
foreach Row = [["i32", "i32"], ["f32", "i32"], ["v2i16", "i32"], ["v4i8", "i32"], ["v2f16", "i32"],
               ["i64", "i64"], ["f64", "i64"], ["v2i32", "i64"], ["v2f32", "i64"]] in {
  defvar VT = !cast<ValueType>(Row[0]);
  defvar Load = !cast<SarvothInst>("ADD_LOAD_" # Row[1] # "_RR");
  let Predicates = [Ptr64] in
  def : Pat<(VT (load i64:$a)), (Load Lo<(i64 $a)>.D, ph, Hi<(i64 $a)>.D, ph, ph)>;
}
let Predicates = [Ptr64] in {
foreach VT = [i32, f32, v2i16, v4i8, v2f16] in
def : Pat<(store VT:$v, i64:$a), (ADD_STORE_i32_RRR $v, ph, Lo<(i64 $a)>.D, ph, Hi<(i64 $a)>.D, ph, ph)>;
foreach VT = [i64, f64, v2i32, v2f32] in
def : Pat<(store VT:$v, i64:$a), (ADD_STORE_i64_RRR $v, ph, Lo<(i64 $a)>.D, ph, Hi<(i64 $a)>.D, ph, ph)>;
}
