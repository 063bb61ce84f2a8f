//===- SarvothIRPasses.h - The back end's IR-level passes -------*- C++ -*-===//

#ifndef SARVOTH_IR_SARVOTHIRPASSES_H
#define SARVOTH_IR_SARVOTHIRPASSES_H

#include <cstdint>

namespace llvm {
class FunctionPass;
class ModulePass;
class PassRegistry;
class SarvothTargetMachine;
class raw_ostream;

/// IR validation ("IRValidate"): checks that every GPU intrinsic call of a
/// function has operand and result types the back end can lower. It stops at
/// the first invalid call, writes why with the call and "In Function: <name>"
/// to Errors (the standard error stream when null), and stores 1 (valid) or
/// 0 in *Result when Result is given. It never changes the IR.
FunctionPass *createIRValidatePass(uint8_t *Result = nullptr, raw_ostream *Errors = nullptr);

/// Feature presence ("SarvothFeaturePresence"): computes every function's
/// "feature_set". Without a target machine it uses the one of the pass
/// configuration when there is one; without either, subtarget features read
/// as absent.
ModulePass *createSarvothFeaturePresencePass(const SarvothTargetMachine *TM = nullptr);
void initializeSarvothFeaturePresencePass(PassRegistry &Registry);

/// The alloca checker ("SarvothAllocaChecker"): a slot in the pipeline that
/// checks nothing and changes nothing.
FunctionPass *createSarvothAllocaCheckerPass();
void initializeSarvothAllocaCheckerPass(PassRegistry &Registry);

/// Varying-load translation ("SarvothLDVarTranslator"): replaces the older
/// varying loads, whose mode is an expression of llvm.sarvoth.ldvar.* calls,
/// with the varying loads that carry one packed mode word, and erases the
/// mode calls nothing reads any more.
FunctionPass *createSarvothLDVarTranslatorPass();
void initializeSarvothLDVarTranslatorPass(PassRegistry &Registry);

/// Memory dependency domains ("SarvothMemDeps"): type-based alias tags for
/// tile, attribute and blend accesses, one per location, and the scope
/// "Scope SideEffects" that keeps them apart from every other side effect.
/// The subtarget comes as for feature presence.
ModulePass *createSarvothMemDepsPass(const SarvothTargetMachine *TM = nullptr);
void initializeSarvothMemDepsPass(PassRegistry &Registry);

/// Node optimisation ("SarvothOptimizeNode"): cheaper forms of selects on
/// splats and half comparisons, paired comparisons, 16-bit conversions,
/// precision round trips, widened tile loads and narrowed vector loads, and
/// shared comparisons of integer minima and maxima (unless the core of TM,
/// or of the pass configuration, compares on its FMA pipe). Only adds
/// instructions and redirects uses.
FunctionPass *createSarvothOptimizeNodePass(const SarvothTargetMachine *TM = nullptr);
void initializeSarvothOptimizeNodePass(PassRegistry &Registry);

/// Index allocation ("SarvothIndexAllocation"): gives the symbols of the
/// attribute, image, sampler and combined image-sampler index calls their
/// slots, replaces the calls by them and records them in the kinds' module
/// lists.
ModulePass *createSarvothIndexAllocationPass();
void initializeSarvothIndexAllocationPass(PassRegistry &Registry);

/// Default shader-resource-table selection ("SarvothSRTOpt"): on cores with
/// shader resource tables, records each function's most used index per
/// resource kind as its default. Without a subtarget it does nothing.
ModulePass *createSarvothSRTOptPass(const SarvothTargetMachine *TM = nullptr);
void initializeSarvothSRTOptPass(PassRegistry &Registry);

/// Texture skip flags ("SarvothTextureSkip"): in fragment shaders, sets
/// bit 28 of the descriptor of every texture lookup that no derivative
/// lookup and no convergent call depends on. Registered by a static object
/// of its own.
FunctionPass *createSarvothTextureSkipPass();

/// Epilogue sinking ("sarvoth-sink-epilogue"): every viewport-transform
/// epilogue call moves to just before its block's terminator.
ModulePass *createSarvothSinkEpiloguePass();
void initializeSarvothSinkEpiloguePass(PassRegistry &Registry);
/// Three-element vector legalisation ("SarvothLegalizeV3"): splits loads
/// and stores of three 8-, 16- or 32-bit elements into a pair and a third
/// element, and re-issues GPU intrinsic calls on such vectors on four
/// elements or as their private three-element forms.
ModulePass *createSarvothLegalizeV3Pass();

/// Vector transform ("SarvothVectorTransform"): loads, stores and uniform
/// loads of six or twelve narrow elements become accesses of three elements
/// two or four times as wide.
FunctionPass *createSarvothVectorTransformPass();

/// Vector element constant propagation ("SarvothVectElemConstProp"): an
/// element below 32 bits extracted at a constant index becomes the scalar
/// the element holds, computed next to the vector operation when needed.
FunctionPass *createSarvothVectElemConstPropPass();

/// The scalariser ("SarvothScalarizer"): cuts vector operations into pieces
/// of the GPU's 32-bit registers, keeping 8- and 16-bit elements packed.
FunctionPass *createSarvothScalarizerPass();

/// Address-space normalisation ("SarvothAddrSpaceNormalize"): atomic
/// operations address memory through a pointer in address space 1.
FunctionPass *createSarvothAddrSpaceNormalizePass();

/// Function order ("SarvothFunctionOrder"): the pilot functions of a shader
/// module ("gles.is_pilot") move to the end of the function list.
ModulePass *createSarvothFunctionOrderPass();

/// FMA fusion ("sarvoth-fuse-fma"): relaxed additions of products become
/// fused multiply-adds, negations move into products, and a few products by
/// constants become additions.
FunctionPass *createSarvothFuseFMAPass();
void initializeSarvothFuseFMAPass(PassRegistry &Registry);

/// Library call expansion ("sarvoth-epxand-lib-calls"): memcpy, memmove and
/// memset become loops in the IR.
FunctionPass *createSarvothLibCallExpansionPass();
void initializeSarvothLibCallExpansionPass(PassRegistry &Registry);

/// Hardware workarounds ("SarvothHWIssues"): rewrites around the defects of
/// the core of TM, or of the pass configuration's target machine; without
/// either only the serialisation of lane-varying attribute indices, over 4
/// lanes.
ModulePass *createSarvothHWIssuesPass(const SarvothTargetMachine *TM = nullptr);
void initializeSarvothHWIssuesPass(PassRegistry &Registry);

/// Vertex attribute pass-through ("SarvothPassthroughAttr"): records the
/// output stores of vertex shaders whose every lane comes from attribute
/// components or constants; in shader language 6 on a "_epta" clone without
/// those stores, otherwise as "eptaMD" on shaders asking for the late
/// pass-through variant.
ModulePass *createSarvothPassthroughAttrPass();

/// Precision promotion ("SarvothPromotePrecision"): computes webs of half
/// arithmetic around float-to-half truncations in float when that saves
/// conversions, and loads half varyings as float when nothing needs them in
/// half.
FunctionPass *createSarvothPromotePrecisionPass();

/// Alpha information ("SarvothAlphaInfo"): where the alpha channel of each
/// render target's blended colour comes from, as "sarvoth.alpha_info".
ModulePass *createSarvothAlphaInfoPass();

/// The YUV texel-fetch workaround ("SarvothTexelFetchYUV"): on cores with
/// hw_issue_tqax_8343, texel fetches from YUV images become samples at
/// normalised coordinates. The subtarget comes as for feature presence.
ModulePass *createSarvothTexelFetchYUVPass(const SarvothTargetMachine *TM = nullptr);
void initializeSarvothTexelFetchYUVPass(PassRegistry &Registry);

} // namespace llvm

#endif
