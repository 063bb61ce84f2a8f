//===- SarvothSubtarget.h - One GPU core ------------------------*- C++ -*-===//
//
// The core a target machine compiles for: its name and revision, the 70
// feature flags, the shared scheduling model, and the subtarget's own
// register, instruction, lowering, frame and selection-DAG descriptions.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHSUBTARGET_H
#define SARVOTH_SARVOTHSUBTARGET_H

#include "SarvothFrameLowering.h"
#include "SarvothISelLowering.h"
#include "SarvothInstrInfo.h"
#include "SarvothRegisterInfo.h"
#include "SarvothSelectionDAGInfo.h"

#include "llvm/ADT/Triple.h"
#include "llvm/CodeGen/SchedulerRegistry.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/MC/MCInstrItineraries.h"
#include "llvm/Support/CodeGen.h"

#include <memory>
#include <string>

#define GET_SUBTARGETINFO_HEADER
#include "SarvothGenSubtargetInfo.inc"

namespace llvm {
// Holds what code generation asks about one GPU core: feature flags, scheduling data and the
// target's description objects. The constructor settles the core name, parses the features into
// the flags, creates the register, instruction and frame descriptions in that order, and loads the
// itineraries last. The target lowering waits for its first use. After that the object serves as a
// read-only source: accessors return flags or pointers to parts it owns, and the two
// limited-temporary queries combine one flag with a rule table.
class SarvothTargetMachine;

// The descriptions are constructed with a reference to this object, and the unique_ptr members
// make it uncopyable. Pointers handed out by the getters are valid only as long as the subtarget
// lives.
class SarvothSubtarget : public SarvothGenSubtargetInfo {
public:
  /// Stops with "<CPU>: invalid GPU" when the CPU names no core. An empty
  /// CPU, "help" or a "+help" feature use the tables of "tQAx".
  SarvothSubtarget(const Triple &TT, StringRef CPU, StringRef FS, const SarvothTargetMachine &TM);
  // Members are destroyed in reverse order of declaration: the frame lowering first, then the
  // target lowering, the instruction information and finally the register information.
  ~SarvothSubtarget() override;

  /// Generated: sets the flag of every feature the CPU and FS enable.
  void ParseSubtargetFeatures(StringRef CPU, StringRef TuneCPU, StringRef FS);
  /// Called by the generated parser: combines the core's features with FS
  /// unless the base already did so for the same core and string.
  void InitMCProcessorInfo(StringRef CPU, StringRef TuneCPU, StringRef FS);

  // Null until the constructor has created the object. Inside the SarvothInstrInfo constructor,
  // getRegisterInfo already answers while this getter still returns null.
  const SarvothInstrInfo *getInstrInfo() const override { return InstrInfo.get(); }
  // Created after the register and instruction descriptions, so its constructor can already ask
  // the subtarget for both.
  const SarvothFrameLowering *getFrameLowering() const override { return FrameLowering.get(); }
  // The first call builds the lowering. The member is set up before the features are parsed, so
  // nothing in the constructor may call this earlier than ParseSubtargetFeatures: the lowering
  // would be built while the flags still have their defaults.
  const SarvothTargetLowering *getTargetLowering() const override { return &TargetLowering.get(); }
  const SarvothSelectionDAGInfo *getSelectionDAGInfo() const override { return &SelectionDAGInfo; }
  const SarvothRegisterInfo *getRegisterInfo() const override { return RegisterInfo.get(); }
  // Points at the copy in this object, which the constructor fills as its last step. For an empty
  // CPU or a help request it holds the data of "tQAx".
  const InstrItineraryData *getInstrItineraryData() const override { return &InstrItins; }
  // The framework's default is false, and its machine scheduler pass then skips the function
  // unless a command-line option forces it. The answer here does not depend on the optimisation
  // level.
  bool enableMachineScheduler() const override { return true; }
  // Lets the DAG combiner and the scheduler's dependency graph consult alias analysis, so that
  // memory accesses proved not to overlap can be reordered. The framework's default is false.
  bool useAA() const override { return true; }

  /// The selection-DAG scheduler for an optimisation level: the linearizer
  /// at levels 0 and 1, the target's list scheduler at 2 and 3.
  RegisterScheduler::FunctionPassCtor getDAGScheduler(CodeGenOpt::Level Level) const override;

  // The core whose tables are in use, which can differ from the CPU passed in: an empty CPU,
  // "help", or a named core together with "+help" all give "tQAx". The base's getCPU still returns
  // "help" when that was passed.
  const std::string &getCPUName() const { return CPUName; }
  const Triple &getTargetTriple() const { return TargetTriple; }

  /// R48 with 32-bit pointers, D24 otherwise.
  unsigned getReturnAddressReg() const;
  // Fixed for every core; unlike the feature accessors below, no CPU or feature string changes it.
  bool hasWideRegisterKinds() const { return true; }
  /// With "limitedmodifierswithfmatoaddtemporaries": whether an instruction
  /// may read the temporary the FMA unit of its tuple writes at all (not the
  /// eight lane conversions), and whether modifier Id (0: none) on operand
  /// OperandIndex may take such a value. Always true without the feature.
  bool isAllowedWithLimitedTempModifiers(unsigned Opcode) const;
  // Reduces the opcode to its base form and tests each rule listing it; a rule whose operand is -1
  // covers all operands. For ADD_IADD_i32_RR, "h0" is refused on operand 4 and allowed on operand
  // 3. A refused name that the modifier lookup does not know is skipped, so its 0 is not taken for
  // "no modifier". For the eight lane conversions this refuses only some modifiers, so
  // isAllowedWithLimitedTempModifiers has to be asked as well.
  bool isModifierAllowedWithLimitedTemps(unsigned Opcode, unsigned OperandIndex, unsigned Id) const;

  // Can be switched on from two sides: the constructor copies the target machine's isPointer32,
  // and feature parsing then sets it when "pointers32" is enabled. getReturnAddressReg chooses its
  // register by this flag.
  bool hasPointers32() const { return HasPointers32; }
  // This accessor and those after it return the stored flag and compute nothing, so they are cheap
  // enough to call per instruction.
  bool hasInitializeRegisterValues() const { return HasInitializeRegisterValues; }
  bool hasSuppressInfAndNan() const { return HasSuppressInfAndNan; }
  bool hasFlushToZeroDx11() const { return HasFlushToZeroDx11; }
  // The issue flags are keyed by feature and not by comparing core names. A feature string can
  // therefore change one for any core: "+hw_issue_tqax_7788" turns that flag on, and a leading "-"
  // removes a feature the core has by default.
  bool hasHwIssueTjux753() const { return HasHwIssueTjux753; }
  bool hasHwIssueTqax7788() const { return HasHwIssueTqax7788; }
  bool hasHwIssueTqax7789() const { return HasHwIssueTqax7789; }
  bool hasHwIssueTqax7958() const { return HasHwIssueTqax7958; }
  bool hasHwIssueTqax8248() const { return HasHwIssueTqax8248; }
  bool hasHwIssueTqax8296() const { return HasHwIssueTqax8296; }
  bool hasHwIssueTqax8301() const { return HasHwIssueTqax8301; }
  bool hasHwIssueTqax8316() const { return HasHwIssueTqax8316; }
  bool hasHwIssueTqax8343() const { return HasHwIssueTqax8343; }
  bool hasHwIssueTqax8395() const { return HasHwIssueTqax8395; }
  bool hasHwIssueTqax8467() const { return HasHwIssueTqax8467; }
  bool hasHwIssueTwox1670() const { return HasHwIssueTwox1670; }
  // Separate from the next flag, "isa_implements_64_bit_clauses". Neither accessor looks at the
  // other's flag, so code that depends on both has to ask both.
  bool has64bitclauses() const { return Has64bitclauses; }
  bool hasIsaImplements64BitClauses() const { return HasIsaImplements64BitClauses; }
  // False unless the core's feature set or the feature string enables it. An ability left out of a
  // core's definition therefore reads as absent, and code is generated without it.
  bool hasIsaImplementsInstruction816BitAtomics() const { return HasIsaImplementsInstruction816BitAtomics; }
  bool hasIsaImplementsInstructionBarRel() const { return HasIsaImplementsInstructionBarRel; }
  bool hasIsaImplementsInstructionBlendNop() const { return HasIsaImplementsInstructionBlendNop; }
  bool hasIsaImplementsInstructionClper() const { return HasIsaImplementsInstructionClper; }
  bool hasIsaImplementsInstructionCop() const { return HasIsaImplementsInstructionCop; }
  bool hasIsaImplementsInstructionCsel64() const { return HasIsaImplementsInstructionCsel64; }
  bool hasIsaImplementsInstructionDavg() const { return HasIsaImplementsInstructionDavg; }
  bool hasIsaImplementsInstructionDelta() const { return HasIsaImplementsInstructionDelta; }
  bool hasIsaImplementsInstructionDtsel() const { return HasIsaImplementsInstructionDtsel; }
  bool hasIsaImplementsInstructionFaddAscale() const { return HasIsaImplementsInstructionFaddAscale; }
  bool hasIsaImplementsInstructionFmaMscale() const { return HasIsaImplementsInstructionFmaMscale; }
  bool hasIsaImplementsInstructionFmaPipeLdexp() const { return HasIsaImplementsInstructionFmaPipeLdexp; }
  bool hasIsaImplementsInstructionFmaPipeMux() const { return HasIsaImplementsInstructionFmaPipeMux; }
  bool hasIsaImplementsInstructionFmaPipeSwz() const { return HasIsaImplementsInstructionFmaPipeSwz; }
  bool hasIsaImplementsInstructionFrexpeDe() const { return HasIsaImplementsInstructionFrexpeDe; }
  bool hasIsaImplementsInstructionGetExcept() const { return HasIsaImplementsInstructionGetExcept; }
  bool hasIsaImplementsInstructionIdp() const { return HasIsaImplementsInstructionIdp; }
  bool hasIsaImplementsInstructionIdxReg() const { return HasIsaImplementsInstructionIdxReg; }
  bool hasIsaImplementsInstructionImuld() const { return HasIsaImplementsInstructionImuld; }
  bool hasIsaImplementsInstructionLdcln() const { return HasIsaImplementsInstructionLdcln; }
  bool hasIsaImplementsInstructionPermute() const { return HasIsaImplementsInstructionPermute; }
  bool hasIsaImplementsInstructionRed() const { return HasIsaImplementsInstructionRed; }
  bool hasIsaImplementsInstructionRepack() const { return HasIsaImplementsInstructionRepack; }
  bool hasIsaImplementsInstructionRete() const { return HasIsaImplementsInstructionRete; }
  bool hasIsaImplementsInstructionSetExcept() const { return HasIsaImplementsInstructionSetExcept; }
  bool hasIsaImplementsInstructionSleep() const { return HasIsaImplementsInstructionSleep; }
  bool hasIsaImplementsInstructionTrap() const { return HasIsaImplementsInstructionTrap; }
  bool hasIsaImplementsInstructionVnAsst3() const { return HasIsaImplementsInstructionVnAsst3; }
  // The plural "instructions" is part of the feature's name here, while earlier ones use the
  // singular. LLVM warns about an unknown name in a feature string and ignores it, so a wrong
  // spelling leaves the flag at false.
  bool hasIsaImplementsInstructionsAddPipeCompareAndAdditions() const { return HasIsaImplementsInstructionsAddPipeCompareAndAdditions; }
  bool hasIsaImplementsInstructionsAddPipeShiftLogic() const { return HasIsaImplementsInstructionsAddPipeShiftLogic; }
  bool hasIsaImplementsInstructionsDoubleWidthShifts() const { return HasIsaImplementsInstructionsDoubleWidthShifts; }
  bool hasIsaImplementsInstructionsFmaPipeAllComparisons() const { return HasIsaImplementsInstructionsFmaPipeAllComparisons; }
  bool hasIsaImplementsInstructionsFmaPipeAllConversions() const { return HasIsaImplementsInstructionsFmaPipeAllConversions; }
  bool hasIsaImplementsInstructionsFmaPipeIntegerAdditions() const { return HasIsaImplementsInstructionsFmaPipeIntegerAdditions; }
  bool hasIsaImplementsInstructionsFmaPipeLogbIlogb() const { return HasIsaImplementsInstructionsFmaPipeLogbIlogb; }
  bool hasIsaImplementsInstructionsFmaPipeShiftLogic() const { return HasIsaImplementsInstructionsFmaPipeShiftLogic; }
  bool hasIsaImplementsInstructionsFp64() const { return HasIsaImplementsInstructionsFp64; }
  bool hasIsaImplementsInstructionsIaddcIsubb() const { return HasIsaImplementsInstructionsIaddcIsubb; }
  bool hasIsaImplementsInstructionsInsertExtract() const { return HasIsaImplementsInstructionsInsertExtract; }
  bool hasIsaImplementsInstructionsRot32() const { return HasIsaImplementsInstructionsRot32; }
  bool hasIsaImplementsInstructionsRotXor64() const { return HasIsaImplementsInstructionsRotXor64; }
  bool hasIsaImplementsInstructionsShiftAdd() const { return HasIsaImplementsInstructionsShiftAdd; }
  bool hasIsaImplementsInstructionsTable2() const { return HasIsaImplementsInstructionsTable2; }
  bool hasIsaImplementsInstructionsWarpLaneMask() const { return HasIsaImplementsInstructionsWarpLaneMask; }
  // With this flag off, both limited-temporary queries return true before looking up the base
  // opcode. Ask those queries when deciding about one instruction; the flag alone does not say
  // which opcodes, operands or modifiers are affected.
  bool hasLimitedmodifierswithfmatoaddtemporaries() const { return HasLimitedmodifierswithfmatoaddtemporaries; }
  bool hasMallocedidvs() const { return HasMallocedidvs; }
  bool hasMessagepreloaddescriptor() const { return HasMessagepreloaddescriptor; }
  bool hasNumregsvsnumthreads() const { return HasNumregsvsnumthreads; }
  bool hasPixelformatdescriptorV7() const { return HasPixelformatdescriptorV7; }
  bool hasPositionvariantepilogue() const { return HasPositionvariantepilogue; }
  bool hasShaderresourcetables() const { return HasShaderresourcetables; }
  bool hasWidewarps() const { return HasWidewarps; }

private:
  // An owned string, because the constructor receives the name as a StringRef whose storage
  // belongs to the caller. It starts as the given CPU and is replaced by the core in use before
  // that core is checked.
  std::string CPUName;
  // Initialised from the same argument as the base class's triple, so the two agree.
  Triple TargetTriple;
  // Empty until the end of the constructor, so the descriptions created before that point cannot
  // take latencies from it while they are being constructed.
  InstrItineraryData InstrItins;

  // The false initialisers matter: the generated parser only sets the flags of enabled features,
  // so a flag without one would be left indeterminate. They run before the constructor body, and
  // so before parsing, and cannot wipe out a parsed value.
  bool HasPointers32 = false; ///< "pointers32"
  // The generated parser assigns these members by name, so each spelling must match the one in the
  // target's feature definitions. A new feature needs an entry there, a member here and an
  // accessor above.
  bool HasInitializeRegisterValues = false; ///< "initialize-register-values"
  bool HasSuppressInfAndNan = false; ///< "suppress-inf-and-nan"
  bool HasFlushToZeroDx11 = false; ///< "flush-to-zero-dx11"
  bool HasHwIssueTjux753 = false; ///< "hw_issue_tjux_753"
  bool HasHwIssueTqax7788 = false; ///< "hw_issue_tqax_7788"
  bool HasHwIssueTqax7789 = false; ///< "hw_issue_tqax_7789"
  bool HasHwIssueTqax7958 = false; ///< "hw_issue_tqax_7958"
  bool HasHwIssueTqax8248 = false; ///< "hw_issue_tqax_8248"
  bool HasHwIssueTqax8296 = false; ///< "hw_issue_tqax_8296"
  bool HasHwIssueTqax8301 = false; ///< "hw_issue_tqax_8301"
  bool HasHwIssueTqax8316 = false; ///< "hw_issue_tqax_8316"
  bool HasHwIssueTqax8343 = false; ///< "hw_issue_tqax_8343"
  bool HasHwIssueTqax8395 = false; ///< "hw_issue_tqax_8395"
  bool HasHwIssueTqax8467 = false; ///< "hw_issue_tqax_8467"
  bool HasHwIssueTwox1670 = false; ///< "hw_issue_twox_1670"
  bool Has64bitclauses = false; ///< "64bitclauses"
  bool HasIsaImplements64BitClauses = false; ///< "isa_implements_64_bit_clauses"
  bool HasIsaImplementsInstruction816BitAtomics = false; ///< "isa_implements_instruction_8_16_bit_atomics"
  bool HasIsaImplementsInstructionBarRel = false; ///< "isa_implements_instruction_bar_rel"
  bool HasIsaImplementsInstructionBlendNop = false; ///< "isa_implements_instruction_blend_nop"
  bool HasIsaImplementsInstructionClper = false; ///< "isa_implements_instruction_clper"
  bool HasIsaImplementsInstructionCop = false; ///< "isa_implements_instruction_cop"
  bool HasIsaImplementsInstructionCsel64 = false; ///< "isa_implements_instruction_csel_64"
  bool HasIsaImplementsInstructionDavg = false; ///< "isa_implements_instruction_davg"
  bool HasIsaImplementsInstructionDelta = false; ///< "isa_implements_instruction_delta"
  bool HasIsaImplementsInstructionDtsel = false; ///< "isa_implements_instruction_dtsel"
  bool HasIsaImplementsInstructionFaddAscale = false; ///< "isa_implements_instruction_fadd_ascale"
  bool HasIsaImplementsInstructionFmaMscale = false; ///< "isa_implements_instruction_fma_mscale"
  bool HasIsaImplementsInstructionFmaPipeLdexp = false; ///< "isa_implements_instruction_fma_pipe_ldexp"
  bool HasIsaImplementsInstructionFmaPipeMux = false; ///< "isa_implements_instruction_fma_pipe_mux"
  bool HasIsaImplementsInstructionFmaPipeSwz = false; ///< "isa_implements_instruction_fma_pipe_swz"
  bool HasIsaImplementsInstructionFrexpeDe = false; ///< "isa_implements_instruction_frexpe_de"
  bool HasIsaImplementsInstructionGetExcept = false; ///< "isa_implements_instruction_get_except"
  bool HasIsaImplementsInstructionIdp = false; ///< "isa_implements_instruction_idp"
  bool HasIsaImplementsInstructionIdxReg = false; ///< "isa_implements_instruction_idx_reg"
  bool HasIsaImplementsInstructionImuld = false; ///< "isa_implements_instruction_imuld"
  bool HasIsaImplementsInstructionLdcln = false; ///< "isa_implements_instruction_ldcln"
  bool HasIsaImplementsInstructionPermute = false; ///< "isa_implements_instruction_permute"
  bool HasIsaImplementsInstructionRed = false; ///< "isa_implements_instruction_red"
  bool HasIsaImplementsInstructionRepack = false; ///< "isa_implements_instruction_repack"
  bool HasIsaImplementsInstructionRete = false; ///< "isa_implements_instruction_rete"
  bool HasIsaImplementsInstructionSetExcept = false; ///< "isa_implements_instruction_set_except"
  bool HasIsaImplementsInstructionSleep = false; ///< "isa_implements_instruction_sleep"
  bool HasIsaImplementsInstructionTrap = false; ///< "isa_implements_instruction_trap"
  bool HasIsaImplementsInstructionVnAsst3 = false; ///< "isa_implements_instruction_vn_asst3"
  bool HasIsaImplementsInstructionsAddPipeCompareAndAdditions = false; ///< "isa_implements_instructions_add_pipe_compare_and_additions"
  bool HasIsaImplementsInstructionsAddPipeShiftLogic = false; ///< "isa_implements_instructions_add_pipe_shift_logic"
  bool HasIsaImplementsInstructionsDoubleWidthShifts = false; ///< "isa_implements_instructions_double_width_shifts"
  bool HasIsaImplementsInstructionsFmaPipeAllComparisons = false; ///< "isa_implements_instructions_fma_pipe_all_comparisons"
  bool HasIsaImplementsInstructionsFmaPipeAllConversions = false; ///< "isa_implements_instructions_fma_pipe_all_conversions"
  bool HasIsaImplementsInstructionsFmaPipeIntegerAdditions = false; ///< "isa_implements_instructions_fma_pipe_integer_additions"
  bool HasIsaImplementsInstructionsFmaPipeLogbIlogb = false; ///< "isa_implements_instructions_fma_pipe_logb_ilogb"
  bool HasIsaImplementsInstructionsFmaPipeShiftLogic = false; ///< "isa_implements_instructions_fma_pipe_shift_logic"
  bool HasIsaImplementsInstructionsFp64 = false; ///< "isa_implements_instructions_fp64"
  bool HasIsaImplementsInstructionsIaddcIsubb = false; ///< "isa_implements_instructions_iaddc_isubb"
  bool HasIsaImplementsInstructionsInsertExtract = false; ///< "isa_implements_instructions_insert_extract"
  bool HasIsaImplementsInstructionsRot32 = false; ///< "isa_implements_instructions_rot_32"
  bool HasIsaImplementsInstructionsRotXor64 = false; ///< "isa_implements_instructions_rot_xor_64"
  bool HasIsaImplementsInstructionsShiftAdd = false; ///< "isa_implements_instructions_shift_add"
  bool HasIsaImplementsInstructionsTable2 = false; ///< "isa_implements_instructions_table2"
  bool HasIsaImplementsInstructionsWarpLaneMask = false; ///< "isa_implements_instructions_warp_lane_mask"
  // Read by both limited-temporary queries, which treat every opcode and modifier as allowed while
  // it is false.
  bool HasLimitedmodifierswithfmatoaddtemporaries = false; ///< "limitedmodifierswithfmatoaddtemporaries"
  bool HasMallocedidvs = false; ///< "mallocedidvs"
  bool HasMessagepreloaddescriptor = false; ///< "messagepreloaddescriptor"
  bool HasNumregsvsnumthreads = false; ///< "numregsvsnumthreads"
  bool HasPixelformatdescriptorV7 = false; ///< "pixelformatdescriptor_v7"
  bool HasPositionvariantepilogue = false; ///< "positionvariantepilogue"
  bool HasShaderresourcetables = false; ///< "shaderresourcetables"
  bool HasWidewarps = false; ///< "widewarps"

  // Held by pointer so that creation can wait until the constructor body has parsed the features.
  // A plain member would be constructed before the body, when the flags still have their defaults.
  std::unique_ptr<SarvothRegisterInfo> RegisterInfo;
  // Held by value because it is default-constructed and needs neither the subtarget nor its flags.
  SarvothSelectionDAGInfo SelectionDAGInfo;
  // Created second, once the register information exists, and destroyed before it.
  std::unique_ptr<SarvothInstrInfo> InstrInfo;
  // Built on first use in place, like the target machine's own lowering, so
  // that the machine and both lowerings are one allocation.
  SarvothLazyTargetLowering TargetLowering;
  // Created last of the three pointer-held descriptions and, being declared last, destroyed first,
  // while the register and instruction information it can reach through the subtarget still exist.
  std::unique_ptr<SarvothFrameLowering> FrameLowering;
};

} // namespace llvm

#endif
