//===- SarvothFeatureDetectors.cpp - The shader feature detectors ---------===//

#include "SarvothFeatureDetectors.h"

#include "SarvothIRHelpers.h"
#include "ShaderFeatures.h"

#include "llvm/CodeGen/ValueTypes.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

// Works out which features each function of a module uses and records them as bits, 1u << Feature,
// in one set per function. Several detectors look up an intrinsic's declaration and walk its
// users; others scan instructions or read the module's shader lists. A bit goes to the function
// that holds the call or instruction, and nothing here passes it further up the call graph. The
// detectors only OR bits in and never read the sets, so they can run in any order. The constants
// at the end bind detectors to intrinsics and features, and the table hands them out.
FeatureDetector::~FeatureDetector() = default;

/// Calls Action on each declaration of Use in M: the declaration overloaded
/// on each listed type, named and typed as the catalogue says; without a
/// list, the intrinsic's one declaration.
template <typename ActionT> static void forEachDeclaration(Module &M, const IntrinsicUse &Use, ActionT Action) {
  // An empty list stands for an intrinsic that is not overloaded: its base name is the whole name,
  // and the function's type is not compared.
  if (Use.Overloads.empty()) {
    if (Function *F = M.getFunction(gpuintr::getBaseName(Use.Intrinsic)))
      Action(*F);
    return;
  }
  LLVMContext &Context = M.getContext();
  for (MVT::SimpleValueType VT : Use.Overloads) {
    Type *Overload = EVT(VT).getTypeForEVT(Context);
    Function *F = M.getFunction(gpuintr::getName(Use.Intrinsic, {Overload}, &M));
    // F is null when the module never declares this overload. A function with the right name but
    // another type is passed over, so Action sees only the catalogue's signature.
    if (F && F->getFunctionType() == gpuintr::getType(Context, Use.Intrinsic, {Overload}))
      Action(*F);
  }
}

/// The call a user of a declaration is, when it calls an intrinsic.
static CallInst *intrinsicCall(User *U) {
  // Only plain calls pass. The callee is null for an indirect call, and the name test looks at the
  // callee of the call, not at the function whose users are being walked.
  auto *Call = dyn_cast<CallInst>(U);
  const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
  return Callee && Callee->getName().startswith("llvm.") ? Call : nullptr;
}

/// Sets Feature in every function that calls the intrinsic declared by F.
static void markCallers(Function &F, unsigned Feature, FeatureSetMap &Sets) {
  // A function that calls F several times turns up once per call; setting the same bit again
  // changes nothing.
  for (User *U : F.users())
    if (CallInst *Call = intrinsicCall(U))
      Sets[Call->getFunction()] |= 1u << Feature;
}

/// Sets Feature in every function that uses F, however.
static void markUsers(Function &F, unsigned Feature, FeatureSetMap &Sets) {
  // Unlike markCallers, this accepts an instruction that merely takes F as an operand. Users that
  // are constants belong to no function and are skipped.
  for (User *U : F.users())
    if (auto *I = dyn_cast<Instruction>(U))
      Sets[I->getFunction()] |= 1u << Feature;
}

void IntrinsicFeatureDetector::run(Module &M, FeatureSetMap &Sets, bool) const {
  forEachDeclaration(M, Use, [&](Function &F) { markCallers(F, Feature, Sets); });
}

void DimensionFeatureDetector::run(Module &M, FeatureSetMap &Sets, bool) const {
  // Shift binds tighter than |, so this is the union of the three dimension bits, used when the
  // dimension is not known at compile time.
  const uint32_t All = 1u << Features[0] | 1u << Features[1] | 1u << Features[2];
  forEachDeclaration(M, Use, [&](Function &F) {
    for (User *U : F.users()) {
      CallInst *Call = intrinsicCall(U);
      if (!Call)
        continue;
      uint32_t &Set = Sets[Call->getFunction()];
      // A constant 1 sets only Features[1]. A dimension computed at run time, or a call without
      // arguments, could mean any of the three and sets them all. The comparison is unsigned, so a
      // constant 3 or -1 sets none.
      const auto *Dimension = Call->arg_size() ? dyn_cast<ConstantInt>(Call->getArgOperand(0)) : nullptr;
      if (!Dimension)
        Set |= All;
      else if (Dimension->getValue().ult(3))
        Set |= 1u << Features[Dimension->getZExtValue()];
    }
  });
}

void VertexIdFeatureDetector::run(Module &M, FeatureSetMap &Sets, bool SkipSecondary) const {
  forEachDeclaration(M, Primary, [&](Function &F) { markCallers(F, Feature, Sets); });
  // SkipSecondary matters to this detector alone; the others ignore the parameter. Without it, a
  // call of the secondary intrinsic counts as a use of the same feature.
  if (!SkipSecondary)
    forEachDeclaration(M, Secondary, [&](Function &F) { markCallers(F, Feature, Sets); });
}

void BarrierFeatureDetector::run(Module &M, FeatureSetMap &Sets, bool) const {
  for (const IntrinsicUse &Use : Uses)
    forEachDeclaration(M, Use, [&](Function &F) { markCallers(F, FeatureContainsBarrier, Sets); });
  // Convergent lookups count as barriers: every declaration of texture.conv
  // and var.tex.conv, whatever type it returns.
  for (Function &F : M)
    if (F.isDeclaration() && F.getName().startswith("llvm.sarvoth.")) {
      gpuintr::ID Id = gpuintr::getIntrinsicID(F);
      if (Id == gpuintr::texture_conv || Id == gpuintr::var_tex_conv)
        markUsers(F, FeatureContainsBarrier, Sets);
    }
  LLVMContext &Context = M.getContext();
  Type *V4F16 = EVT(MVT::v4f16).getTypeForEVT(Context), *V4F32 = EVT(MVT::v4f32).getTypeForEVT(Context);
  // This intrinsic is overloaded on two types at once, which forEachDeclaration cannot express
  // with its one type per declaration, so the four pairings of half and full precision are looked
  // up by hand.
  const std::pair<Type *, Type *> Pairs[] = {{V4F16, V4F16}, {V4F16, V4F32}, {V4F32, V4F16}, {V4F32, V4F32}};
  for (const auto &Pair : Pairs) {
    Type *Overloads[] = {Pair.first, Pair.second};
    Function *F = M.getFunction(gpuintr::getName(gpuintr::dual_tex_frag, Overloads, &M));
    if (F && F->getFunctionType() == gpuintr::getType(Context, gpuintr::dual_tex_frag, Overloads))
      markUsers(*F, FeatureContainsBarrier, Sets);
  }
}

void TileWriteFeatureDetector::run(Module &M, FeatureSetMap &Sets, bool) const {
  for (const IntrinsicUse &Use : Uses)
    forEachDeclaration(M, Use, [&](Function &F) { markCallers(F, Feature, Sets); });
}

/// Whether a value is an attribute address: a call of one of the attribute
/// address intrinsics.
static bool isAttributeAddress(const Value *V) {
  const auto *Call = dyn_cast<CallInst>(V);
  // Anything but a direct or indirect call, such as an argument or a load, takes the
  // NotGpuIntrinsic path and so counts as no attribute address.
  switch (Call ? gpuintr::getIntrinsicID(*Call) : gpuintr::NotGpuIntrinsic) {
  case gpuintr::lea_attr_f16:
  case gpuintr::lea_attr_f32:
  case gpuintr::lea_attr_f64:
  case gpuintr::lea_sattr_i16:
  case gpuintr::lea_sattr_i32:
  case gpuintr::lea_sattr_i64:
  case gpuintr::lea_uattr_i16:
  case gpuintr::lea_uattr_i32:
    return true;
  default:
    return false;
  }
}

/// Whether an instruction writes memory a shader's caller can see: an
/// atomic update, or a store outside private memory (address spaces 0 and
/// 103).
static bool hasVisibleSideEffect(const Instruction &I) {
  // Atomics count whatever their address space; only plain stores are sorted by it below.
  if (isa<AtomicCmpXchgInst>(I) || isa<AtomicRMWInst>(I))
    return true;
  const auto *Store = dyn_cast<StoreInst>(&I);
  if (!Store)
    return false;
  unsigned AddressSpace = Store->getPointerAddressSpace();
  return AddressSpace != 0 && AddressSpace != 103;
}

void SideEffectFeatureDetector::run(Module &M, FeatureSetMap &Sets, bool) const {
  forEachDeclaration(M, Use, [&](Function &F) {
    // Argument 1 is taken as the address. A store to an attribute address is left out, while a
    // call too short to have that argument is counted, which errs towards reporting a side effect.
    for (User *U : F.users())
      if (auto *Call = dyn_cast<CallInst>(U))
        if (Call->arg_size() < 2 || !isAttributeAddress(Call->getArgOperand(1)))
          Sets[Call->getFunction()] |= 1u << FeatureHasSideEffects;
  });
  // The attributes ReadNone and ReadOnly promise no visible writes, so the scan is spared. They do
  // not undo a bit the loop above has set. Only the function's own instructions are scanned: a
  // store in a callee marks the callee.
  for (Function &F : M)
    if (!F.isDeclaration() && !F.hasFnAttribute(Attribute::ReadNone) && !F.hasFnAttribute(Attribute::ReadOnly) &&
        any_of(instructions(F), hasVisibleSideEffect))
      Sets[&F] |= 1u << FeatureHasSideEffects;
}

/// A call whose callee is not a function.
static bool isIndirectCall(const Instruction &I) {
  // Inline assembly also matches, because its callee is not a Function.
  const auto *Call = dyn_cast<CallInst>(&I);
  return Call && !Call->getCalledFunction();
}

void CallFeatureDetector::run(Module &M, FeatureSetMap &Sets, bool) const {
  auto List = [&M](const char *Name) { return M.getNamedMetadata(Name); };
  // Functions in these lists are skipped as callees only. A vertex shader that calls a helper
  // still gets FeatureProgramCounter when the loop reaches the helper and marks its callers.
  const NamedMDNode *Skipped[] = {List("vertex.shaders"), List("fragment.shaders"), List("opencl.kernels")};
  const NamedMDNode *Compute = List("compute.shaders");
  const NamedMDNode *OtherStages[] = {List("blend.shaders"), List("geometry.shaders"),
                                      List("tessellationControl.shaders"), List("tessellationEvaluation.shaders"),
                                      List("vertex.shader.pieces")};
  auto IsListed = [](const Function &F, ArrayRef<const NamedMDNode *> Lists) {
    return any_of(Lists, [&F](const NamedMDNode *L) { return isInNamedMDList(&F, L); });
  };
  for (Function &F : M) {
    if (F.isDeclaration() || IsListed(F, Skipped))
      continue;
    // A compute entry is judged by its own body, and gets the bit only if it makes an indirect
    // call. Its callers are not marked.
    if (isInNamedMDList(&F, Compute)) {
      if (any_of(instructions(F), isIndirectCall))
        Sets[&F] |= 1u << FeatureProgramCounter;
      continue;
    }
    if (IsListed(F, OtherStages) || F.getName().startswith("__entry"))
      continue;
    // What remains is an ordinary defined function, so a call to it is a real call and the bit
    // goes to the caller, not to F.
    for (User *U : F.users())
      if (auto *Call = dyn_cast<CallInst>(U))
        Sets[Call->getFunction()] |= 1u << FeatureProgramCounter;
  }
}

/// The OpenCL printf function, as the front end names it.
static const struct {
  // Itanium mangling: 6 is the length of "printf", PU3AS2Kc a pointer to const char in address
  // space 2, and z the variable arguments. Length must equal the 18 characters of the name, or the
  // lookup fails.
  const char *Name;
  unsigned Length;
  unsigned Feature;
} PrintfRecord = {"_Z6printfPU3AS2Kcz", 18, FeatureHasPrintf};

// The users are tested directly, since intrinsicCall accepts only callees named "llvm." and would
// reject printf.
void PrintfFeatureDetector::run(Module &M, FeatureSetMap &Sets, bool) const {
  if (Function *Printf = M.getFunction(StringRef(PrintfRecord.Name, PrintfRecord.Length)))
    for (User *U : Printf->users())
      if (auto *Call = dyn_cast<CallInst>(U))
        Sets[Call->getFunction()] |= 1u << PrintfRecord.Feature;
}

namespace {

// The position is the dimension number, so the order here decides which bit a constant dimension
// sets.
const unsigned GlobalIdFeatures[3] = {FeatureGlobalId0, FeatureGlobalId1, FeatureGlobalId2};
const unsigned WorkgroupIdFeatures[3] = {FeatureWorkgroupId0, FeatureWorkgroupId1, FeatureWorkgroupId2};
const IntrinsicUse ViewportEpilogue = {gpuintr::viewport_transform_stcvt, {}};

// The derivative intrinsics are listed with the barrier itself, so a shader that only takes a
// derivative is also marked as containing a barrier.
const IntrinsicUse BarrierUses[5] = {{gpuintr::delta_x_fine, FloatOverloads},
                                     {gpuintr::delta_y_fine, FloatOverloads},
                                     {gpuintr::delta_x_coarse, FloatOverloads},
                                     {gpuintr::delta_y_coarse, FloatOverloads},
                                     {gpuintr::barrier, {}}};
const IntrinsicUse DepthWriteUses[3] = {
    {gpuintr::st_tile_depth, FloatOverloads}, {gpuintr::zs_emit, {}}, {gpuintr::z_emit, {}}};
// zs_emit stands in both the depth and the stencil list, so one call of it sets both write
// features.
const IntrinsicUse StencilWriteUses[3] = {
    {gpuintr::st_itile_stencil, IntOverloads}, {gpuintr::zs_emit, {}}, {gpuintr::s_emit, {}}};

const IntrinsicFeatureDetector FragmentPosition(FeatureFragmentPosition, {gpuintr::get_fragment_xy, {}});
const DimensionFeatureDetector GlobalId(GlobalIdFeatures, {gpuintr::get_global_id, {}});
const VertexIdFeatureDetector InstanceIndex({gpuintr::get_instance_index, {}}, ViewportEpilogue,
                                            FeatureInstanceIndex);
const IntrinsicFeatureDetector LocalId01(FeatureLocalId01, {gpuintr::get_local_id_01, {}});
const IntrinsicFeatureDetector LocalId2f(FeatureLocalId2f, {gpuintr::get_local_id_2f, {}});
const IntrinsicFeatureDetector PrimitiveFlags(FeaturePrimitiveFlags, {gpuintr::get_primitive_facing, {}});
const IntrinsicFeatureDetector PrimitiveId(FeaturePrimitiveId, {gpuintr::get_primitive_id, {}});
const IntrinsicFeatureDetector RasterizerCoverage(FeatureRasterizerCoverage,
                                                  {gpuintr::get_rasterizer_coverage, {}});
const BarrierFeatureDetector Barrier(BarrierUses);
const IntrinsicFeatureDetector Discard(FeatureContainsDiscard, {gpuintr::discard, {}});
const SideEffectFeatureDetector SideEffects({gpuintr::st_cvt, AllOverloads});
const VertexIdFeatureDetector VertexIndex({gpuintr::get_vertex_index, {}}, ViewportEpilogue, FeatureVertexIndex);
const DimensionFeatureDetector WorkgroupId(WorkgroupIdFeatures, {gpuintr::get_workgroup_id, {}});
const IntrinsicFeatureDetector ReadsColor(FeatureReadsColorBuffer, {gpuintr::ld_tile, AllOverloads});
const IntrinsicFeatureDetector ReadsDepth(FeatureReadsDepthBuffer, {gpuintr::ld_tile_depth, FloatOverloads});
const IntrinsicFeatureDetector ReadsStencil(FeatureReadsStencilBuffer, {gpuintr::ld_itile_stencil, IntOverloads});
const IntrinsicFeatureDetector WritesColor(FeatureWritesColorBuffer, {gpuintr::st_tile, AllOverloads});
const TileWriteFeatureDetector WritesDepth(DepthWriteUses, FeatureWritesDepthBuffer);
const TileWriteFeatureDetector WritesStencil(StencilWriteUses, FeatureWritesStencilBuffer);
const CallFeatureDetector Calls;
const PrintfFeatureDetector Printf;
const VertexIdFeatureDetector InternalVertexId({gpuintr::get_internal_vertex_id, {}}, ViewportEpilogue,
                                               FeatureInternalVertexId);

// The rows point at the constants above, which live as long as the program. A detector without a
// row is not reachable through getFeatureDetectorTable. Only the VertexIdFeatureDetector rows
// carry a flag other than None.
const FeatureDetectorRow DetectorTable[] = {
    {&FragmentPosition, DetectorFlag::None},
    {&GlobalId, DetectorFlag::None},
    {&InstanceIndex, DetectorFlag::Mallocedidvs},
    {&LocalId01, DetectorFlag::None},
    {&LocalId2f, DetectorFlag::None},
    {&PrimitiveFlags, DetectorFlag::None},
    {&PrimitiveId, DetectorFlag::None},
    {&RasterizerCoverage, DetectorFlag::None},
    {&Barrier, DetectorFlag::None},
    {&Discard, DetectorFlag::None},
    {&SideEffects, DetectorFlag::None},
    {&VertexIndex, DetectorFlag::Mallocedidvs},
    {&WorkgroupId, DetectorFlag::None},
    {&ReadsColor, DetectorFlag::None},
    {&ReadsDepth, DetectorFlag::None},
    {&ReadsStencil, DetectorFlag::None},
    {&WritesColor, DetectorFlag::None},
    {&WritesDepth, DetectorFlag::None},
    {&WritesStencil, DetectorFlag::None},
    {&Calls, DetectorFlag::None},
    {&Printf, DetectorFlag::None},
    {&InternalVertexId, DetectorFlag::NotMallocedidvs},
};

} // namespace

// Returns a view of the static table, not a copy, so callers may keep it.
ArrayRef<FeatureDetectorRow> llvm::getFeatureDetectorTable() { return DetectorTable; }
