//===- SarvothFeatures.td - Subtarget features -------------*- tablegen -*-===//
//
// The 70 subtarget features. TableGen numbers features by record name, so
// every record begins with its bit (Feature<bit>_...) and the name's own
// order never moves a bit. The subtarget keeps one flag per feature, named
// by the record's member field.
//
//===----------------------------------------------------------------------===//

def Feature00_64bitclauses : SubtargetFeature<"64bitclauses", "Has64bitclauses", "true", "">;
def Feature01_FlushToZeroDx11 : SubtargetFeature<"flush-to-zero-dx11", "HasFlushToZeroDx11", "true", "Flush-to-zero mode for DX11 ">;
def Feature02_IsaImplements64BitClauses : SubtargetFeature<"isa_implements_64_bit_clauses", "HasIsaImplements64BitClauses", "true", "">;
def Feature03_IsaImplementsInstruction816BitAtomics : SubtargetFeature<"isa_implements_instruction_8_16_bit_atomics", "HasIsaImplementsInstruction816BitAtomics", "true", "">;
def Feature04_IsaImplementsInstructionBarRel : SubtargetFeature<"isa_implements_instruction_bar_rel", "HasIsaImplementsInstructionBarRel", "true", "">;
def Feature05_IsaImplementsInstructionBlendNop : SubtargetFeature<"isa_implements_instruction_blend_nop", "HasIsaImplementsInstructionBlendNop", "true", "">;
def Feature06_IsaImplementsInstructionClper : SubtargetFeature<"isa_implements_instruction_clper", "HasIsaImplementsInstructionClper", "true", "">;
def Feature07_IsaImplementsInstructionCop : SubtargetFeature<"isa_implements_instruction_cop", "HasIsaImplementsInstructionCop", "true", "">;
def Feature08_IsaImplementsInstructionCsel64 : SubtargetFeature<"isa_implements_instruction_csel_64", "HasIsaImplementsInstructionCsel64", "true", "">;
def Feature09_IsaImplementsInstructionDavg : SubtargetFeature<"isa_implements_instruction_davg", "HasIsaImplementsInstructionDavg", "true", "">;
def Feature10_IsaImplementsInstructionDelta : SubtargetFeature<"isa_implements_instruction_delta", "HasIsaImplementsInstructionDelta", "true", "">;
def Feature11_IsaImplementsInstructionDtsel : SubtargetFeature<"isa_implements_instruction_dtsel", "HasIsaImplementsInstructionDtsel", "true", "">;
def Feature12_IsaImplementsInstructionFaddAscale : SubtargetFeature<"isa_implements_instruction_fadd_ascale", "HasIsaImplementsInstructionFaddAscale", "true", "">;
def Feature13_IsaImplementsInstructionFmaMscale : SubtargetFeature<"isa_implements_instruction_fma_mscale", "HasIsaImplementsInstructionFmaMscale", "true", "">;
def Feature14_IsaImplementsInstructionFmaPipeLdexp : SubtargetFeature<"isa_implements_instruction_fma_pipe_ldexp", "HasIsaImplementsInstructionFmaPipeLdexp", "true", "">;
def Feature15_IsaImplementsInstructionFmaPipeMux : SubtargetFeature<"isa_implements_instruction_fma_pipe_mux", "HasIsaImplementsInstructionFmaPipeMux", "true", "">;
def Feature16_IsaImplementsInstructionFmaPipeSwz : SubtargetFeature<"isa_implements_instruction_fma_pipe_swz", "HasIsaImplementsInstructionFmaPipeSwz", "true", "">;
def Feature17_IsaImplementsInstructionFrexpeDe : SubtargetFeature<"isa_implements_instruction_frexpe_de", "HasIsaImplementsInstructionFrexpeDe", "true", "">;
def Feature18_IsaImplementsInstructionGetExcept : SubtargetFeature<"isa_implements_instruction_get_except", "HasIsaImplementsInstructionGetExcept", "true", "">;
def Feature19_IsaImplementsInstructionIdp : SubtargetFeature<"isa_implements_instruction_idp", "HasIsaImplementsInstructionIdp", "true", "">;
def Feature20_IsaImplementsInstructionIdxReg : SubtargetFeature<"isa_implements_instruction_idx_reg", "HasIsaImplementsInstructionIdxReg", "true", "">;
def Feature21_IsaImplementsInstructionImuld : SubtargetFeature<"isa_implements_instruction_imuld", "HasIsaImplementsInstructionImuld", "true", "">;
def Feature22_IsaImplementsInstructionLdcln : SubtargetFeature<"isa_implements_instruction_ldcln", "HasIsaImplementsInstructionLdcln", "true", "">;
def Feature23_IsaImplementsInstructionPermute : SubtargetFeature<"isa_implements_instruction_permute", "HasIsaImplementsInstructionPermute", "true", "">;
def Feature24_IsaImplementsInstructionRed : SubtargetFeature<"isa_implements_instruction_red", "HasIsaImplementsInstructionRed", "true", "">;
def Feature25_IsaImplementsInstructionRepack : SubtargetFeature<"isa_implements_instruction_repack", "HasIsaImplementsInstructionRepack", "true", "">;
def Feature26_IsaImplementsInstructionRete : SubtargetFeature<"isa_implements_instruction_rete", "HasIsaImplementsInstructionRete", "true", "">;
def Feature27_IsaImplementsInstructionSetExcept : SubtargetFeature<"isa_implements_instruction_set_except", "HasIsaImplementsInstructionSetExcept", "true", "">;
def Feature28_IsaImplementsInstructionSleep : SubtargetFeature<"isa_implements_instruction_sleep", "HasIsaImplementsInstructionSleep", "true", "">;
def Feature29_IsaImplementsInstructionTrap : SubtargetFeature<"isa_implements_instruction_trap", "HasIsaImplementsInstructionTrap", "true", "">;
def Feature30_IsaImplementsInstructionVnAsst3 : SubtargetFeature<"isa_implements_instruction_vn_asst3", "HasIsaImplementsInstructionVnAsst3", "true", "">;
def Feature31_IsaImplementsInstructionsAddPipeCompareAndAdditions : SubtargetFeature<"isa_implements_instructions_add_pipe_compare_and_additions", "HasIsaImplementsInstructionsAddPipeCompareAndAdditions", "true", "">;
def Feature32_IsaImplementsInstructionsAddPipeShiftLogic : SubtargetFeature<"isa_implements_instructions_add_pipe_shift_logic", "HasIsaImplementsInstructionsAddPipeShiftLogic", "true", "">;
def Feature33_IsaImplementsInstructionsDoubleWidthShifts : SubtargetFeature<"isa_implements_instructions_double_width_shifts", "HasIsaImplementsInstructionsDoubleWidthShifts", "true", "">;
def Feature34_IsaImplementsInstructionsFmaPipeAllComparisons : SubtargetFeature<"isa_implements_instructions_fma_pipe_all_comparisons", "HasIsaImplementsInstructionsFmaPipeAllComparisons", "true", "">;
def Feature35_IsaImplementsInstructionsFmaPipeAllConversions : SubtargetFeature<"isa_implements_instructions_fma_pipe_all_conversions", "HasIsaImplementsInstructionsFmaPipeAllConversions", "true", "">;
def Feature36_IsaImplementsInstructionsFmaPipeIntegerAdditions : SubtargetFeature<"isa_implements_instructions_fma_pipe_integer_additions", "HasIsaImplementsInstructionsFmaPipeIntegerAdditions", "true", "">;
def Feature37_IsaImplementsInstructionsFmaPipeLogbIlogb : SubtargetFeature<"isa_implements_instructions_fma_pipe_logb_ilogb", "HasIsaImplementsInstructionsFmaPipeLogbIlogb", "true", "">;
def Feature38_IsaImplementsInstructionsFmaPipeShiftLogic : SubtargetFeature<"isa_implements_instructions_fma_pipe_shift_logic", "HasIsaImplementsInstructionsFmaPipeShiftLogic", "true", "">;
def Feature39_IsaImplementsInstructionsFp64 : SubtargetFeature<"isa_implements_instructions_fp64", "HasIsaImplementsInstructionsFp64", "true", "">;
def Feature40_IsaImplementsInstructionsIaddcIsubb : SubtargetFeature<"isa_implements_instructions_iaddc_isubb", "HasIsaImplementsInstructionsIaddcIsubb", "true", "">;
def Feature41_IsaImplementsInstructionsInsertExtract : SubtargetFeature<"isa_implements_instructions_insert_extract", "HasIsaImplementsInstructionsInsertExtract", "true", "">;
def Feature42_IsaImplementsInstructionsRot32 : SubtargetFeature<"isa_implements_instructions_rot_32", "HasIsaImplementsInstructionsRot32", "true", "">;
def Feature43_IsaImplementsInstructionsRotXor64 : SubtargetFeature<"isa_implements_instructions_rot_xor_64", "HasIsaImplementsInstructionsRotXor64", "true", "">;
def Feature44_IsaImplementsInstructionsShiftAdd : SubtargetFeature<"isa_implements_instructions_shift_add", "HasIsaImplementsInstructionsShiftAdd", "true", "">;
def Feature45_IsaImplementsInstructionsTable2 : SubtargetFeature<"isa_implements_instructions_table2", "HasIsaImplementsInstructionsTable2", "true", "">;
def Feature46_IsaImplementsInstructionsWarpLaneMask : SubtargetFeature<"isa_implements_instructions_warp_lane_mask", "HasIsaImplementsInstructionsWarpLaneMask", "true", "">;
def Feature47_SuppressInfAndNan : SubtargetFeature<"suppress-inf-and-nan", "HasSuppressInfAndNan", "true", "Suppress Inf and NaN">;
def Feature48_InitializeRegisterValues : SubtargetFeature<"initialize-register-values", "HasInitializeRegisterValues", "true", "Initialize register values to zero">;
def Feature49_Limitedmodifierswithfmatoaddtemporaries : SubtargetFeature<"limitedmodifierswithfmatoaddtemporaries", "HasLimitedmodifierswithfmatoaddtemporaries", "true", "">;
def Feature50_Mallocedidvs : SubtargetFeature<"mallocedidvs", "HasMallocedidvs", "true", "">;
def Feature51_Messagepreloaddescriptor : SubtargetFeature<"messagepreloaddescriptor", "HasMessagepreloaddescriptor", "true", "">;
def Feature52_Numregsvsnumthreads : SubtargetFeature<"numregsvsnumthreads", "HasNumregsvsnumthreads", "true", "">;
def Feature53_PixelformatdescriptorV7 : SubtargetFeature<"pixelformatdescriptor_v7", "HasPixelformatdescriptorV7", "true", "">;
def Feature54_Pointers32 : SubtargetFeature<"pointers32", "HasPointers32", "true", "32-bit bit pointers">;
def Feature55_Positionvariantepilogue : SubtargetFeature<"positionvariantepilogue", "HasPositionvariantepilogue", "true", "">;
def Feature56_Shaderresourcetables : SubtargetFeature<"shaderresourcetables", "HasShaderresourcetables", "true", "">;
def Feature57_Widewarps : SubtargetFeature<"widewarps", "HasWidewarps", "true", "">;
def Feature58_HwIssueTjux753 : SubtargetFeature<"hw_issue_tjux_753", "HasHwIssueTjux753", "true", "">;
def Feature59_HwIssueTqax7788 : SubtargetFeature<"hw_issue_tqax_7788", "HasHwIssueTqax7788", "true", "">;
def Feature60_HwIssueTqax7789 : SubtargetFeature<"hw_issue_tqax_7789", "HasHwIssueTqax7789", "true", "">;
def Feature61_HwIssueTqax7958 : SubtargetFeature<"hw_issue_tqax_7958", "HasHwIssueTqax7958", "true", "">;
def Feature62_HwIssueTqax8248 : SubtargetFeature<"hw_issue_tqax_8248", "HasHwIssueTqax8248", "true", "">;
def Feature63_HwIssueTqax8296 : SubtargetFeature<"hw_issue_tqax_8296", "HasHwIssueTqax8296", "true", "">;
def Feature64_HwIssueTqax8301 : SubtargetFeature<"hw_issue_tqax_8301", "HasHwIssueTqax8301", "true", "">;
def Feature65_HwIssueTqax8316 : SubtargetFeature<"hw_issue_tqax_8316", "HasHwIssueTqax8316", "true", "">;
def Feature66_HwIssueTqax8343 : SubtargetFeature<"hw_issue_tqax_8343", "HasHwIssueTqax8343", "true", "">;
def Feature67_HwIssueTqax8395 : SubtargetFeature<"hw_issue_tqax_8395", "HasHwIssueTqax8395", "true", "">;
def Feature68_HwIssueTqax8467 : SubtargetFeature<"hw_issue_tqax_8467", "HasHwIssueTqax8467", "true", "">;
def Feature69_HwIssueTwox1670 : SubtargetFeature<"hw_issue_twox_1670", "HasHwIssueTwox1670", "true", "">;
