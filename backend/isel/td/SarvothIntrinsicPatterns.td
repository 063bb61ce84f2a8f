//===- SarvothIntrinsicPatterns.td - GPU intrinsic patterns --*- tablegen -*-===//
//
// The patterns that select calls of the GPU's own intrinsics, family by
// family. Overloaded intrinsics take the form of their lane type; the fixed
// forms of the older shader interface (legacy.*) take the instruction of the
// operation they stand for.
//
//===----------------------------------------------------------------------===//

// One source, two and three: the instruction named, every modifier role the
// defaults placeholder.
class Unary<SarvothInst inst, dag a> { dag D = (inst a, ph, ph); }
class Binary<SarvothInst inst, dag a, dag b> { dag D = (inst a, ph, b, ph, ph); }
class Ternary<SarvothInst inst, dag a, dag b, dag c> { dag D = (inst a, ph, b, ph, c, ph, ph); }

// [intrinsic, value type, instruction] rows of one, two and three sources.
multiclass UnaryIntrinsics<list<list<string>> rows> {
  foreach R = rows in {
    defvar VT = !cast<ValueType>(R[1]);
    def : Pat<(VT (!cast<Intrinsic>("int_sarvoth_" # R[0]) VT:$a)), Unary<!cast<SarvothInst>(R[2]), (VT $a)>.D>;
  }
}
multiclass BinaryIntrinsics<list<list<string>> rows> {
  foreach R = rows in {
    defvar VT = !cast<ValueType>(R[1]);
    def : Pat<(VT (!cast<Intrinsic>("int_sarvoth_" # R[0]) VT:$a, VT:$b)),
              Binary<!cast<SarvothInst>(R[2]), (VT $a), (VT $b)>.D>;
  }
}
multiclass TernaryIntrinsics<list<list<string>> rows> {
  foreach R = rows in {
    defvar VT = !cast<ValueType>(R[1]);
    def : Pat<(VT (!cast<Intrinsic>("int_sarvoth_" # R[0]) VT:$a, VT:$b, VT:$c)),
              Ternary<!cast<SarvothInst>(R[2]), (VT $a), (VT $b), (VT $c)>.D>;
  }
}

//===----------------------------------------------------------------------===//
// Uniform loads: (buffer, byte offset). The offset is the low word of the
// address and the buffer its high word; the load reads the uniform segment.
//===----------------------------------------------------------------------===//

class UniformLoad<SarvothInst inst, dag buffer, dag offset> {
  dag D = (inst offset, ph, buffer, ph, Mods<inst, DstModRole, ["uniform"]>.D);
}
defvar UniformWidthRows = [["i8", "i8"], ["i16", "i16"], ["f16", "i16"],
                           ["i32", "i32"], ["f32", "i32"], ["v2i16", "i32"], ["v2f16", "i32"], ["v4i8", "i32"],
                           ["i64", "i64"], ["f64", "i64"], ["v2i32", "i64"], ["v2f32", "i64"], ["v4i16", "i64"],
                           ["v4f16", "i64"], ["v3i32", "v3i32"], ["v3f32", "v3i32"],
                           ["v4i32", "i128"], ["v4f32", "i128"], ["v2i64", "i128"], ["v2f64", "i128"],
                           ["v8i16", "i128"], ["v8f16", "i128"]];
foreach R = UniformWidthRows in {
  defvar VT = !cast<ValueType>(R[0]);
  defvar Load = !cast<SarvothInst>("ADD_LOAD_" # R[1] # "_RR");
  defvar Intr = !if(!ne(!find(R[0], "f"), -1), int_sarvoth_ld_uniform, int_sarvoth_ld_iuniform);
  def : Pat<(VT (Intr i32:$buffer, i32:$offset)), UniformLoad<Load, (i32 $buffer), (i32 $offset)>.D>;
}
// The fixed-width loads of the older interface.
foreach R = [["8", "i8", "i8"], ["16", "i16", "i16"], ["32", "i32", "i32"], ["64", "i64", "i64"],
             ["96", "v3i32", "v3i32"], ["128", "v4i32", "i128"]] in {
  defvar VT = !cast<ValueType>(R[1]);
  defvar Load = !cast<SarvothInst>("ADD_LOAD_" # R[2] # "_RR");
  def : Pat<(VT (!cast<Intrinsic>("int_sarvoth_legacy_ld_uniform" # R[0]) i32:$buffer, i32:$offset)),
            UniformLoad<Load, (i32 $buffer), (i32 $offset)>.D>;
}

//===----------------------------------------------------------------------===//
// System and control.
//===----------------------------------------------------------------------===//

def : Pat<(i64 (int_sarvoth_cycle_counter)), (ADD_LD_GCLK_u64 ph)>;
def : Pat<(i64 (int_sarvoth_system_timestamp)), (ADD_LD_GCLK_u64 ph)>;
def : Pat<(int_sarvoth_barrier), (ADD_BARRIER ph)>;
def : Pat<(SarvothFence), (FMA_FENCE ph)>;
def : Pat<(int_sarvoth_eureka i32:$a), (ADD_EUREKA_R $a, ph, ph)>;
def : Pat<(int_sarvoth_kaboom i32:$a), (ADD_KABOOM_R $a, ph, ph)>;
def : Pat<(trap), (ADD_KABOOM_R (FMA_MOV_i32_I (i32 0), ph, ph), ph, ph)>;
def : Pat<(int_sarvoth_instance_index_pre_inc (i32 timm:$a), (i32 timm:$b), (i32 timm:$c)),
          (ADD_INSTANCE_INDEX_PRE_INC_III timm:$a, ph, timm:$b, ph, timm:$c, ph, ph)>;

//===----------------------------------------------------------------------===//
// Integer operations.
//===----------------------------------------------------------------------===//

defm : UnaryIntrinsics<[["abs", "i32", "FMA_IABS_s32_R"], ["abs", "i64", "PSEUDO_ABS_s64_R"],
                        ["clz", "i32", "FMA_CLZ_u32_R"], ["clz", "i64", "PSEUDO_CLZ_u64_R"],
                        ["clz_m1", "i32", "FMA_CLZ_u32_R"], ["clz_m1", "i64", "PSEUDO_CLZ_M_u64_R"],
                        ["bitfield_reverse", "i32", "FMA_BITREV_i32_R"]]>;
defm : BinaryIntrinsics<[["hadds", "i64", "PSEUDO_HADD_s64_RR"], ["haddu", "i64", "PSEUDO_HADD_u64_RR"],
                         ["haddu", "i32", "FMA_HADD_u32_RR"], ["haddu", "v2i16", "FMA_HADD_v2u16_RR"],
                         ["rhadds", "i64", "PSEUDO_RHADD_s64_RR"], ["rhaddu", "i64", "PSEUDO_RHADD_u64_RR"],
                         ["add_sats", "i64", "PSEUDO_IADD_SAT_s64_RR"], ["add_satu", "i64", "PSEUDO_IADD_SAT_u64_RR"],
                         ["sub_sats", "i64", "PSEUDO_ISUB_SAT_s64_RR"], ["sub_satu", "i64", "PSEUDO_ISUB_SAT_u64_RR"],
                         ["abs_diffs", "i64", "ADD_IABSDIF_s64_RR"], ["abs_diffu", "v2i16", "ADD_IABSDIF_v2u16_RR"]]>;
// Saturating additions and subtractions of 32 bits and less: the plain forms
// of the signed or unsigned lane type with "sat" in the destination word.
foreach R = [["add_sats", "IADD", "s"], ["add_satu", "IADD", "u"], ["sub_sats", "ISUB", "s"],
             ["sub_satu", "ISUB", "u"]] in
foreach T = [["i32", "32"], ["v2i16", "v2" # R[2] # "16"], ["v4i8", "v4" # R[2] # "8"]] in {
  defvar VT = !cast<ValueType>(T[0]);
  defvar Inst = !cast<SarvothInst>("FMA_" # R[1] # "_" # !if(!eq(T[0], "i32"), R[2] # "32", T[1]) # "_RR");
  def : Pat<(VT (!cast<Intrinsic>("int_sarvoth_" # R[0]) VT:$a, VT:$b)),
            (Inst $a, ph, $b, ph, Mods<Inst, DstModRole, ["sat"]>.D)>;
}
// The signed 32-bit maximum, minimum and clamp as three-source forms.
def : Pat<(i32 (int_sarvoth_maxs i32:$a, i32:$b)), Ternary<FMA_IMAX3_s32_RRR, (i32 $a), (i32 $b), (i32 $b)>.D>;
def : Pat<(i32 (int_sarvoth_mins i32:$a, i32:$b)), Ternary<FMA_IMIN3_s32_RRR, (i32 $a), (i32 $b), (i32 $b)>.D>;
def : Pat<(i32 (int_sarvoth_clamps i32:$x, i32:$lo, i32:$hi)),
          Ternary<FMA_IMEDIAN3_s32_RRR, (i32 $x), (i32 $lo), (i32 $hi)>.D>;
def : Pat<(i32 (int_sarvoth_legacy_maxii i32:$a, i32:$b)), Ternary<FMA_IMAX3_s32_RRR, (i32 $a), (i32 $b), (i32 $b)>.D>;
def : Pat<(i32 (int_sarvoth_legacy_minii i32:$a, i32:$b)), Ternary<FMA_IMIN3_s32_RRR, (i32 $a), (i32 $b), (i32 $b)>.D>;
def : Pat<(i32 (int_sarvoth_legacy_clampiii i32:$x, i32:$lo, i32:$hi)),
          Ternary<FMA_IMEDIAN3_s32_RRR, (i32 $x), (i32 $lo), (i32 $hi)>.D>;
// Bit fields and selections.
def : Pat<(i32 (int_sarvoth_bitfield_insert i32:$base, i32:$insert, i32:$offset, i32:$count)),
          (FMA_INSERT_i32_RRR $base, ph, $insert, ph, (FMA_MKVEC_v2i16_RR $offset, ph, $count, ph, ph), ph, ph)>;
foreach T = ["i32", "v2i16"] in {
  defvar VT = !cast<ValueType>(T);
  defvar Mux = !cast<SarvothInst>("FMA_MUX_" # T # "_RRR");
  def : Pat<(VT (int_sarvoth_bitselect VT:$a, VT:$b, VT:$c)), (Mux $a, ph, $b, ph, $c, ph, Mods<Mux, DstModRole, ["bit"]>.D)>;
}
def : Pat<(i32 (int_sarvoth_private_mux_z i32:$a, i32:$b, i32:$c)),
          (FMA_MUX_i32_RRR $a, ph, $b, ph, $c, ph, Mods<FMA_MUX_i32_RRR, DstModRole, ["int_zero"]>.D)>;

//===----------------------------------------------------------------------===//
// Floating point.
//===----------------------------------------------------------------------===//

defm : BinaryIntrinsics<[["fmax", "f32", "FMA_FMAX_f32_RR"], ["fmax", "f64", "FMA_FMAX_f64_RR"],
                         ["fmax", "v2f16", "FMA_FMAX_v2f16_RR"], ["fmin", "f32", "FMA_FMIN_f32_RR"],
                         ["fmin", "v2f16", "FMA_FMIN_v2f16_RR"],
                         ["legacy_maxff", "f32", "FMA_FMAX_f32_RR"], ["legacy_minff", "f32", "FMA_FMIN_f32_RR"],
                         ["legacy_maxV2hV2h", "v2f16", "FMA_FMAX_v2f16_RR"],
                         ["legacy_minV2hV2h", "v2f16", "FMA_FMIN_v2f16_RR"],
                         ["divide", "f32", "PSEUDO_FDIV_f32_RR"], ["divide", "f64", "PSEUDO_FDIV_f64_RR"],
                         ["divide", "v2f16", "PSEUDO_FDIV_v2f16_RR"],
                         ["divide_round_ne", "f32", "PSEUDO_FDIV_ROUND_NE_RR"],
                         ["half_divide", "f32", "PSEUDO_HALF_DIVIDE_RR"],
                         ["atan2", "f32", "PSEUDO_ATAN2_RR"], ["pow", "f32", "PSEUDO_POW_RR"],
                         ["powr", "f32", "PSEUDO_POWR_RR"]]>;
foreach T = ["f32", "f64"] in {
  defvar VT = !cast<ValueType>(T);
  defvar Max = !cast<SarvothInst>("FMA_FMAX_" # T # "_RR");
  def : Pat<(VT (int_sarvoth_fmax_nan VT:$a, VT:$b)), (Max $a, ph, $b, ph, Mods<Max, DstModRole, ["nan_propagate"]>.D)>;
}
def : Pat<(f32 (int_sarvoth_fmin_nan f32:$a, f32:$b)),
          (FMA_FMIN_f32_RR $a, ph, $b, ph, Mods<FMA_FMIN_f32_RR, DstModRole, ["nan_propagate"]>.D)>;
defm : TernaryIntrinsics<[["legacy_fmafff", "f32", "FMA_FMA_f32_RRR"], ["legacy_fma_fma32", "f32", "FMA_FMA_f32_RRR"],
                          ["legacy_fmaddd", "f64", "FMA_FMA_f64_RRR"]]>;
// Fused multiply-add with a rounding mode.
foreach R = [["fma_round_down", "round_down"], ["fma_round_tz", "round_zero"], ["fma_round_up", "round_up"]] in
foreach T = ["f32", "f64"] in {
  defvar VT = !cast<ValueType>(T);
  defvar Fma = !cast<SarvothInst>("FMA_FMA_" # T # "_RRR");
  def : Pat<(VT (!cast<Intrinsic>("int_sarvoth_" # R[0]) VT:$a, VT:$b, VT:$c)),
            (Fma $a, ph, $b, ph, $c, ph, Mods<Fma, DstModRole, [R[1]]>.D)>;
}
defm : TernaryIntrinsics<[["fma_round_ne", "f32", "FMA_FMA_f32_RRR"], ["fma_round_ne", "f64", "FMA_FMA_f64_RRR"]]>;
def : Pat<(f32 (int_sarvoth_legacy_clampfff f32:$x, f32:$lo, f32:$hi)),
          (FMA_FMIN_f32_RR (FMA_FMAX_f32_RR $x, ph, $lo, ph, ph), ph, $hi, ph, ph)>;
// Rounding to an integral value, the mode in the destination word; the
// older interface's round is to nearest even, its roundna away from zero.
foreach R = [["ceilf", "round_up"], ["floorf", "round_down"], ["truncf", "round_zero"], ["roundnaf", "round_na"]] in
def : Pat<(f32 (!cast<Intrinsic>("int_sarvoth_legacy_" # R[0]) f32:$a)),
          (FMA_FROUND_f32_R $a, ph, Mods<FMA_FROUND_f32_R, DstModRole, [R[1]]>.D)>;
def : Pat<(f32 (int_sarvoth_legacy_roundf f32:$a)), (FMA_FROUND_f32_R $a, ph, ph)>;
def : Pat<(f32 (int_sarvoth_fround_even f32:$a)), (FMA_FROUND_f32_R $a, ph, ph)>;
defm : UnaryIntrinsics<[["legacy_absf", "f32", "FMA_FABS_f32_R"], ["legacy_absV2h", "v2f16", "FMA_FABS_v2f16_R"],
                        ["frexpm", "f32", "FMA_FREXPM_f32_R"], ["frexpm", "f64", "FMA_FREXPM_f64_R"],
                        ["legacy_fma_frexpm", "f32", "FMA_FREXPM_f32_R"]]>;
foreach R = [["frexpe", "f32", "FREXPE"], ["frexpe", "f64", "FREXPE"], ["ilogb", "f32", "ILOGB"]] in {
  defvar VT = !cast<ValueType>(R[1]);
  def : Pat<(i32 (!cast<Intrinsic>("int_sarvoth_" # R[0]) VT:$a)),
            Unary<!cast<SarvothInst>("FMA_" # R[2] # "_" # R[1] # "_R"), (VT $a)>.D>;
}
def : Pat<(i32 (int_sarvoth_legacy_fma_frexpe f32:$a)), Unary<FMA_FREXPE_f32_R, (f32 $a)>.D>;
def : Pat<(i32 (int_sarvoth_legacy_f2i_rtef f32:$a)), Unary<FMA_F32_TO_S32_R, (f32 $a)>.D>;
// A float to a 32-bit integer with the rounding the intrinsic names; to
// nearest even is the conversion's own.
foreach Op = [["fptosi", "S32"], ["fptoui", "U32"]] in {
  defvar Inst = !cast<SarvothInst>("FMA_F32_TO_" # Op[1] # "_R");
  foreach R = [["down", "round_down"], ["tz", "round_zero"], ["up", "round_up"]] in
  def : Pat<(i32 (!cast<Intrinsic>("int_sarvoth_" # Op[0] # "_" # R[0]) f32:$a)),
            (Inst $a, ph, Mods<Inst, DstModRole, [R[1]]>.D)>;
  def : Pat<(i32 (!cast<Intrinsic>("int_sarvoth_" # Op[0] # "_te") f32:$a)), Unary<Inst, (f32 $a)>.D>;
}
// A float to a half float with the rounding the intrinsic names, the value
// in both halves of the pair the conversion reads.
foreach R = [["down", "round_down"], ["tz", "round_zero"], ["up", "round_up"]] in
def : Pat<(f16 (!cast<Intrinsic>("int_sarvoth_fptrunc_" # R[0]) f32:$a)),
          (FMA_V2F32_TO_V2F16_RR $a, ph, $a, ph, Mods<FMA_V2F32_TO_V2F16_RR, DstModRole, [R[1]]>.D)>;
def : Pat<(f16 (int_sarvoth_fptrunc_te f32:$a)), (FMA_V2F32_TO_V2F16_RR $a, ph, $a, ph, ph)>;
// On the add unit: the signed conversion after rounding to an integer by the
// mode, the unsigned one with the mode in its own word.
let Predicates = [NoFmaConversions], AddedComplexity = 10 in {
  foreach R = [["down", "round_down"], ["tz", "round_zero"], ["up", "round_up"]] in {
    def : Pat<(i32 (!cast<Intrinsic>("int_sarvoth_fptosi_" # R[0]) f32:$a)),
              (ADD_F32_TO_S32_R (FMA_FROUND_f32_R $a, ph, Mods<FMA_FROUND_f32_R, DstModRole, [R[1]]>.D), ph, ph)>;
    def : Pat<(i32 (!cast<Intrinsic>("int_sarvoth_fptoui_" # R[0]) f32:$a)),
              (ADD_F32_TO_U32_R $a, ph, Mods<ADD_F32_TO_U32_R, DstModRole, [R[1]]>.D)>;
  }
  def : Pat<(i32 (int_sarvoth_fptosi_te f32:$a)), Unary<ADD_F32_TO_S32_R, (f32 $a)>.D>;
  def : Pat<(i32 (int_sarvoth_fptoui_te f32:$a)), Unary<ADD_F32_TO_U32_R, (f32 $a)>.D>;
}
foreach R = [["f32", "i32"], ["f64", "i32"], ["v2f16", "v2i16"]] in {
  defvar VT = !cast<ValueType>(R[0]);
  defvar IT = !cast<ValueType>(R[1]);
  def : Pat<(VT (int_sarvoth_ldexp VT:$a, IT:$e)),
            Binary<!cast<SarvothInst>("FMA_LDEXP_" # R[0] # "_RR"), (VT $a), (IT $e)>.D>;
}

// The functions expanded after selection: one pseudo-instruction each, f32.
defm : UnaryIntrinsics<[["acos", "f32", "PSEUDO_ACOS_R"], ["asin", "f32", "PSEUDO_ASIN_R"],
                        ["atan", "f32", "PSEUDO_FATAN_R"], ["acosh", "f32", "PSEUDO_FACOSH_R"],
                        ["asinh", "f32", "PSEUDO_FASINH_R"], ["atanh", "f32", "PSEUDO_FATANH_R"],
                        ["cbrt", "f32", "PSEUDO_FCBRT_R"], ["cosh", "f32", "PSEUDO_FCOSH_R"],
                        ["sinh", "f32", "PSEUDO_FSINH_R"], ["tanh", "f32", "PSEUDO_FTANH_R"],
                        ["cospi", "f32", "PSEUDO_FCOSPI_R"], ["sinpi", "f32", "PSEUDO_FSINPI_R"],
                        ["cos_fast", "f32", "PSEUDO_FCOS_FAST_R"], ["sin_fast", "f32", "PSEUDO_FSIN_FAST_R"],
                        ["cos_gles", "f32", "PSEUDO_FCOS_GLES_R"], ["sin_gles", "f32", "PSEUDO_FSIN_GLES_R"],
                        ["exp", "f32", "PSEUDO_FEXP_R"], ["exp_fast", "f32", "PSEUDO_FEXP_FAST_R"],
                        ["exp2", "f32", "PSEUDO_FEXP2_R"], ["exp2_fast", "f32", "PSEUDO_FEXP2_FAST_R"],
                        ["exp10", "f32", "PSEUDO_FEXP10_R"], ["expm1", "f32", "PSEUDO_FEXPM1_R"],
                        ["log", "f32", "PSEUDO_FLOG_R"], ["log_fast", "f32", "PSEUDO_FLOG_FAST_R"],
                        ["log2", "f32", "PSEUDO_FLOG2_R"], ["log2_fast", "f32", "PSEUDO_FLOG2_FAST_R"],
                        ["log10", "f32", "PSEUDO_FLOG10_R"], ["log1p", "f32", "PSEUDO_FLOG1P_R"],
                        ["half_exp", "f32", "PSEUDO_HALF_EXP_R"], ["half_exp2", "f32", "PSEUDO_HALF_EXP2_R"],
                        ["half_exp10", "f32", "PSEUDO_HALF_EXP10_R"], ["half_log", "f32", "PSEUDO_HALF_LOG_R"],
                        ["half_log2", "f32", "PSEUDO_HALF_LOG2_R"], ["half_log10", "f32", "PSEUDO_HALF_LOG10_R"],
                        ["half_recip", "f32", "PSEUDO_HALF_RECIP_R"], ["half_rsqrt", "f32", "PSEUDO_HALF_RSQRT_R"],
                        ["half_sqrt", "f32", "PSEUDO_HALF_SQRT_R"],
                        ["recip", "f32", "PSEUDO_FRECIP_f32_R"], ["recip", "f64", "PSEUDO_FRECIP_f64_R"],
                        ["recip", "f16", "ADD_FRCP_f16_R"], ["recip_fast", "f32", "PSEUDO_FRECIP_FAST_f32_R"],
                        ["rsqrt", "f32", "PSEUDO_FRSQRT_f32_R"], ["rsqrt", "f64", "PSEUDO_FRSQRT_f64_R"],
                        ["rsqrt", "f16", "ADD_FRSQ_f16_R"], ["rsqrt_fast", "f32", "PSEUDO_FRSQRT_FAST_f32_R"],
                        ["sqrt", "f32", "PSEUDO_FSQRT_f32_R"], ["sqrt", "f64", "PSEUDO_FSQRT_f64_R"],
                        ["sqrt", "f16", "PSEUDO_FSQRT_f16_R"], ["sqrt_fast", "f32", "PSEUDO_FSQRT_FAST_f32_R"],
                        ["sqrt_round_ne", "f32", "PSEUDO_FSQRT_RNE_R"],
                        ["legacy_sqrtf", "f32", "PSEUDO_FSQRT_f32_R"], ["legacy_rsqrtf", "f32", "PSEUDO_FRSQRT_f32_R"],
                        ["legacy_native_recipf", "f32", "PSEUDO_FRECIP_FAST_f32_R"],
                        ["legacy_native_recipd", "f64", "PSEUDO_FRECIP_f64_R"],
                        ["legacy_expf", "f32", "PSEUDO_FEXP_R"], ["legacy_exp2", "f32", "PSEUDO_FEXP2_R"],
                        ["legacy_log2_fast", "f32", "PSEUDO_FLOG2_FAST_R"],
                        ["legacy_sin_fast", "f32", "PSEUDO_FSIN_FAST_R"], ["legacy_cos_fast", "f32", "PSEUDO_FCOS_FAST_R"],
                        ["legacy_sinpif", "f32", "PSEUDO_FSINPI_R"], ["legacy_cospif", "f32", "PSEUDO_FCOSPI_R"],
                        ["legacy_atanf", "f32", "PSEUDO_FATAN_R"],
                        ["legacy_fadd_fsin_table_nofs", "f32", "ADD_FSIN_TABLE_u6_R"],
                        ["legacy_fadd_fsin_table_ofs", "f32", "ADD_FSIN_TABLE_u6_R"],
                        ["legacy_fadd_fcos_table_nofs", "f32", "ADD_FCOS_TABLE_u6_R"],
                        ["legacy_fadd_fcos_table_ofs", "f32", "ADD_FCOS_TABLE_u6_R"],
                        ["legacy_fadd_fexp_table", "f32", "ADD_FEXP_TABLE_u4_R"],
                        ["legacy_fadd_flog_table_b2", "f32", "ADD_FLOG_TABLE_f32_R"],
                        ["legacy_fadd_flog_table_red", "f32", "ADD_FLOG_TABLE_f32_R"],
                        ["legacy_fadd_frcp_approx", "f32", "ADD_FRCP_APPROX_f32_R"],
                        ["legacy_fadd_frsq_approx", "f32", "ADD_FRSQ_APPROX_f32_R"],
                        ["legacy_fadd_frsq_approx_nexc", "f32", "ADD_FRSQ_APPROX_f32_R"]]>;
// Lengths and normalisations by lane count and width.
foreach R = [["2F", "v2f32", "f32"], ["3F", "v3f32", "f32"], ["4F", "v4f32", "f32"],
             ["2H", "v2f16", "f16"], ["3H", "v3f16", "f16"], ["4H", "v4f16", "f16"]] in {
  defvar VT = !cast<ValueType>(R[1]);
  defvar ST = !cast<ValueType>(R[2]);
  def : Pat<(ST (int_sarvoth_length VT:$a)), Unary<!cast<SarvothInst>("PSEUDO_LENGTH_" # R[0] # "_R"), (VT $a)>.D>;
  def : Pat<(VT (int_sarvoth_normalize VT:$a)), Unary<!cast<SarvothInst>("PSEUDO_NORM_" # R[0] # "_R"), (VT $a)>.D>;
}
foreach R = [["V3f", "3F", "v3f32"], ["V4f", "4F", "v4f32"], ["V3h", "3H", "v3f16"], ["V4h", "4H", "v4f16"]] in {
  defvar VT = !cast<ValueType>(R[2]);
  def : Pat<(VT (!cast<Intrinsic>("int_sarvoth_legacy_normalize" # R[0]) VT:$a)),
            Unary<!cast<SarvothInst>("PSEUDO_NORM_" # R[1] # "_R"), (VT $a)>.D>;
}
def : Pat<(v3f32 (int_sarvoth_cubemap f32:$a, f32:$b, f32:$c)), Ternary<PSEUDO_CUBEMAP_RRR, (f32 $a), (f32 $b), (f32 $c)>.D>;

// The address of a split three-element access's last element: the address
// of the first two plus their size.
def : Pat<(i32 (int_sarvoth_private_addV3combine i32:$a, i32:$b)), (FMA_IADD_i32_RR $a, ph, $b, ph, ph)>;
def : Pat<(i64 (int_sarvoth_private_addV3combine i64:$a, i64:$b)),
          (FMA_and_ADD_SHADDX_iBI64_RRRRI (EXTRACT_SUBREG $a, subreg_0), ph, (EXTRACT_SUBREG $a, subreg_1), ph,
                                          (EXTRACT_SUBREG $b, subreg_0), ph, (EXTRACT_SUBREG $b, subreg_1), ph,
                                          (i32 0), ph, ph)>;

//===----------------------------------------------------------------------===//
// Attribute addresses and converting stores.
//===----------------------------------------------------------------------===//

// An attribute's address computation gives the address's two words and the
// conversion word; the element format is in the destination word. The
// texture forms take two packed coordinate pairs, the others two words; the
// attribute's index comes last.
foreach R = [["attr", "f16", "f16"], ["attr", "f32", "f32"], ["attr", "f64", "f64"], ["sattr", "i16", "s16"],
             ["sattr", "i32", "s32"], ["sattr", "i64", "i64"], ["uattr", "i16", "u16"], ["uattr", "i32", "u32"]] in {
  def : Pat<(v3i32 (!cast<Intrinsic>("int_sarvoth_lea_" # R[0] # "_tex_" # R[1]) v2i16:$a, v2i16:$b, i32:$index)),
            (ADD_LEA_ATTR_TEX_RRR $a, ph, $b, ph, $index, ph, Mods<ADD_LEA_ATTR_TEX_RRR, DstModRole, [R[2]]>.D)>;
  def : Pat<(v3i32 (!cast<Intrinsic>("int_sarvoth_lea_" # R[0] # "_" # R[1]) i32:$a, i32:$b, i32:$index)),
            (ADD_LEA_ATTR_CO_RRR $a, ph, $b, ph, $index, ph, Mods<ADD_LEA_ATTR_CO_RRR, DstModRole, [R[2]]>.D)>;
}
def : Pat<(v3i32 (int_sarvoth_lea_attr_auto i32:$a, i32:$b, i32:$index)),
          (ADD_LEA_ATTR_CO_RRR $a, ph, $b, ph, $index, ph, Mods<ADD_LEA_ATTR_CO_RRR, DstModRole, ["auto"]>.D)>;

// A converting store: the value in the form of its width, then the address's
// two words and the conversion word; the lane count of a vector in the
// destination word where the width leaves it open (the 48-, 96- and 128-bit
// forms store three or four lanes of their one lane width).
foreach R = [["i16", "i16", ""], ["f16", "i16", ""], ["i32", "i32", ""], ["f32", "i32", ""],
             ["v2i16", "i32", "v2"], ["v2f16", "i32", "v2"], ["v3i16", "i48", ""],
             ["v2i32", "i64", "v2"], ["v2f32", "i64", "v2"], ["v4i16", "i64", "v4"], ["v4f16", "i64", "v4"],
             ["v3i32", "i96", ""], ["v3f32", "i96", ""], ["v4i32", "i128", ""], ["v4f32", "i128", ""]] in {
  defvar Store = !cast<SarvothInst>("ADD_ST_CVT_CO_" # R[1] # "_RRRR");
  def : Pat<(SarvothStCvt !cast<ValueType>(R[0]):$v, v3i32:$a),
            (Store $v, ph, (EXTRACT_SUBREG $a, subreg_0), ph, (EXTRACT_SUBREG $a, subreg_1), ph,
                   (EXTRACT_SUBREG $a, subreg_2), ph, DstMods<Store, !if(!empty(R[2]), [], [R[2]])>.D)>;
}

// The base address of the local or private segment: the segment addition
// applied to address 0. The null pointer is not preserved here, since the
// base of the segment is exactly what address 0 maps to.
foreach R = [["local", "wgl"], ["private", "tl"]] in
def : Pat<(i64 (!cast<Intrinsic>("int_sarvoth_" # R[0] # "_segment_base_address"))),
          (FMA_and_ADD_SEG_ADD_i64_RR (FMA_MOV_i32_I (i32 0), ph, ph), ph, (FMA_MOV_i32_I (i32 0), ph, ph), ph,
                                      Mods<FMA_and_ADD_SEG_ADD_i64_RR, DstModRole, [R[1]]>.D)>;
