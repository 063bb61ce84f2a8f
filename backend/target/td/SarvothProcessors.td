//===- SarvothProcessors.td - GPU cores ---------------------*- tablegen -*-===//
//
// The fifteen processor names: six cores, each also with its revisions. A
// revision enables its core's features; tWOx.r1p0 has the fix of tWOx 1670.
//
//===----------------------------------------------------------------------===//

defvar tJUxFeatures = [Feature00_64bitclauses,
  Feature02_IsaImplements64BitClauses,
  Feature06_IsaImplementsInstructionClper,
  Feature33_IsaImplementsInstructionsDoubleWidthShifts,
  Feature38_IsaImplementsInstructionsFmaPipeShiftLogic,
  Feature40_IsaImplementsInstructionsIaddcIsubb,
  Feature43_IsaImplementsInstructionsRotXor64,
  Feature45_IsaImplementsInstructionsTable2,
  Feature49_Limitedmodifierswithfmatoaddtemporaries,
  Feature55_Positionvariantepilogue,
  Feature58_HwIssueTjux753,
  Feature59_HwIssueTqax7788];

defvar tLUxFeatures = [Feature06_IsaImplementsInstructionClper,
  Feature19_IsaImplementsInstructionIdp,
  Feature21_IsaImplementsInstructionImuld,
  Feature33_IsaImplementsInstructionsDoubleWidthShifts,
  Feature38_IsaImplementsInstructionsFmaPipeShiftLogic,
  Feature40_IsaImplementsInstructionsIaddcIsubb,
  Feature43_IsaImplementsInstructionsRotXor64,
  Feature45_IsaImplementsInstructionsTable2,
  Feature46_IsaImplementsInstructionsWarpLaneMask,
  Feature49_Limitedmodifierswithfmatoaddtemporaries,
  Feature51_Messagepreloaddescriptor,
  Feature52_Numregsvsnumthreads,
  Feature53_PixelformatdescriptorV7,
  Feature55_Positionvariantepilogue,
  Feature57_Widewarps,
  Feature59_HwIssueTqax7788];

defvar tQAxFeatures = [Feature00_64bitclauses,
  Feature02_IsaImplements64BitClauses,
  Feature08_IsaImplementsInstructionCsel64,
  Feature09_IsaImplementsInstructionDavg,
  Feature10_IsaImplementsInstructionDelta,
  Feature12_IsaImplementsInstructionFaddAscale,
  Feature13_IsaImplementsInstructionFmaMscale,
  Feature14_IsaImplementsInstructionFmaPipeLdexp,
  Feature15_IsaImplementsInstructionFmaPipeMux,
  Feature16_IsaImplementsInstructionFmaPipeSwz,
  Feature17_IsaImplementsInstructionFrexpeDe,
  Feature23_IsaImplementsInstructionPermute,
  Feature30_IsaImplementsInstructionVnAsst3,
  Feature31_IsaImplementsInstructionsAddPipeCompareAndAdditions,
  Feature32_IsaImplementsInstructionsAddPipeShiftLogic,
  Feature33_IsaImplementsInstructionsDoubleWidthShifts,
  Feature34_IsaImplementsInstructionsFmaPipeAllComparisons,
  Feature35_IsaImplementsInstructionsFmaPipeAllConversions,
  Feature36_IsaImplementsInstructionsFmaPipeIntegerAdditions,
  Feature37_IsaImplementsInstructionsFmaPipeLogbIlogb,
  Feature38_IsaImplementsInstructionsFmaPipeShiftLogic,
  Feature39_IsaImplementsInstructionsFp64,
  Feature40_IsaImplementsInstructionsIaddcIsubb,
  Feature41_IsaImplementsInstructionsInsertExtract,
  Feature42_IsaImplementsInstructionsRot32,
  Feature43_IsaImplementsInstructionsRotXor64,
  Feature44_IsaImplementsInstructionsShiftAdd,
  Feature55_Positionvariantepilogue,
  Feature58_HwIssueTjux753,
  Feature59_HwIssueTqax7788,
  Feature60_HwIssueTqax7789,
  Feature61_HwIssueTqax7958,
  Feature62_HwIssueTqax8248,
  Feature63_HwIssueTqax8296,
  Feature64_HwIssueTqax8301,
  Feature65_HwIssueTqax8316,
  Feature66_HwIssueTqax8343,
  Feature67_HwIssueTqax8395,
  Feature68_HwIssueTqax8467];

defvar tWOxFeatures = [Feature00_64bitclauses,
  Feature02_IsaImplements64BitClauses,
  Feature06_IsaImplementsInstructionClper,
  Feature33_IsaImplementsInstructionsDoubleWidthShifts,
  Feature38_IsaImplementsInstructionsFmaPipeShiftLogic,
  Feature40_IsaImplementsInstructionsIaddcIsubb,
  Feature43_IsaImplementsInstructionsRotXor64,
  Feature45_IsaImplementsInstructionsTable2,
  Feature49_Limitedmodifierswithfmatoaddtemporaries,
  Feature51_Messagepreloaddescriptor,
  Feature52_Numregsvsnumthreads,
  Feature53_PixelformatdescriptorV7,
  Feature55_Positionvariantepilogue,
  Feature59_HwIssueTqax7788,
  Feature69_HwIssueTwox1670];

defvar tXExFeatures = [Feature06_IsaImplementsInstructionClper,
  Feature11_IsaImplementsInstructionDtsel,
  Feature19_IsaImplementsInstructionIdp,
  Feature21_IsaImplementsInstructionImuld,
  Feature33_IsaImplementsInstructionsDoubleWidthShifts,
  Feature38_IsaImplementsInstructionsFmaPipeShiftLogic,
  Feature40_IsaImplementsInstructionsIaddcIsubb,
  Feature43_IsaImplementsInstructionsRotXor64,
  Feature45_IsaImplementsInstructionsTable2,
  Feature46_IsaImplementsInstructionsWarpLaneMask,
  Feature49_Limitedmodifierswithfmatoaddtemporaries,
  Feature50_Mallocedidvs,
  Feature51_Messagepreloaddescriptor,
  Feature52_Numregsvsnumthreads,
  Feature53_PixelformatdescriptorV7,
  Feature56_Shaderresourcetables,
  Feature57_Widewarps,
  Feature59_HwIssueTqax7788];

defvar tZIxFeatures = [Feature06_IsaImplementsInstructionClper,
  Feature11_IsaImplementsInstructionDtsel,
  Feature19_IsaImplementsInstructionIdp,
  Feature21_IsaImplementsInstructionImuld,
  Feature33_IsaImplementsInstructionsDoubleWidthShifts,
  Feature38_IsaImplementsInstructionsFmaPipeShiftLogic,
  Feature40_IsaImplementsInstructionsIaddcIsubb,
  Feature43_IsaImplementsInstructionsRotXor64,
  Feature45_IsaImplementsInstructionsTable2,
  Feature46_IsaImplementsInstructionsWarpLaneMask,
  Feature49_Limitedmodifierswithfmatoaddtemporaries,
  Feature50_Mallocedidvs,
  Feature51_Messagepreloaddescriptor,
  Feature52_Numregsvsnumthreads,
  Feature53_PixelformatdescriptorV7,
  Feature56_Shaderresourcetables,
  Feature57_Widewarps,
  Feature59_HwIssueTqax7788];

def : ProcessorModel<"tJUx", SarvothModel, tJUxFeatures>;
def : ProcessorModel<"tJUx.r0p0", SarvothModel, tJUxFeatures>;
def : ProcessorModel<"tJUx.r0p1", SarvothModel, tJUxFeatures>;
def : ProcessorModel<"tLUx", SarvothModel, tLUxFeatures>;
def : ProcessorModel<"tLUx.r0p0", SarvothModel, tLUxFeatures>;
def : ProcessorModel<"tQAx", SarvothModel, tQAxFeatures>;
def : ProcessorModel<"tQAx.r0p0", SarvothModel, tQAxFeatures>;
def : ProcessorModel<"tWOx", SarvothModel, tWOxFeatures>;
def : ProcessorModel<"tWOx.r0p0", SarvothModel, tWOxFeatures>;
def : ProcessorModel<"tWOx.r0p1", SarvothModel, tWOxFeatures>;
def : ProcessorModel<"tWOx.r1p0", SarvothModel, !filter(F, tWOxFeatures, !ne(F, Feature69_HwIssueTwox1670))>;
def : ProcessorModel<"tXEx", SarvothModel, tXExFeatures>;
def : ProcessorModel<"tXEx.r0p0", SarvothModel, tXExFeatures>;
def : ProcessorModel<"tZIx", SarvothModel, tZIxFeatures>;
def : ProcessorModel<"tZIx.r0p0", SarvothModel, tZIxFeatures>;
