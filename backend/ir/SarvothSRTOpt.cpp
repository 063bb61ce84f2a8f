//===- SarvothSRTOpt.cpp - Default shader-resource-table indices ----------===//
//
// On cores with shader resource tables, image, attribute, uniform, sampler
// and texture accesses carry a table index (0-15). Per function this pass
// picks the index each kind uses most and records it as the function's
// default for the kind; instruction selection reads the defaults back.
//
// Images, attributes and uniforms take the most counted index, the lowest
// of equal counts. Samplers and textures are chosen as one pair: the first
// varying-fed lookup fixes the pair unless a later one outcounts it, and
// plain lookups compete only until a varying-fed one has been seen. A pair
// of equal indices wins a tie against a pair of different ones. A function
// that calls the viewport-transform epilogue gets attribute index 6.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothOptions.h"
#include "SarvothSubtarget.h"
#include "ShaderMetadata.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

#include <array>

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

constexpr unsigned NumSRTIndices = 16;
/// The attribute index of a function that calls the viewport epilogue.
constexpr unsigned ViewportEpilogueAttributeIndex = 6;

/// What one function's accesses count.
class SRTCounts {
public:
  void countImage(const Value *Index) { count(Images, Index); }
  void countAttribute(const Value *Index) { count(Attributes, Index); }
  void countUniform(const Value *Index) { count(Uniforms, Index); }

  /// Counts the pair (Sampler, Texture) of a lookup; Varying for the
  /// varying-fed ones.
  void countPair(unsigned Sampler, unsigned Texture, bool Varying) {
    uint32_t Count = ++Pairs[Sampler][Texture];
    if (Varying && !BestIsVarying) {
      Best = {Sampler, Texture};
      BestIsVarying = true;
      return;
    }
    // Once a varying-fed pair was chosen, only varying-fed lookups compete.
    if (!Varying && BestIsVarying)
      return;
    uint32_t BestCount = Pairs[Best.first][Best.second];
    bool Diagonal = Sampler == Texture, BestDiagonal = Best.first == Best.second;
    if (Count > BestCount || (Count == BestCount && Diagonal && !BestDiagonal))
      Best = {Sampler, Texture};
  }

  uint32_t imageIndex() const { return mostCounted(Images); }
  uint32_t attributeIndex() const { return mostCounted(Attributes); }
  uint32_t uniformIndex() const { return mostCounted(Uniforms); }
  std::pair<unsigned, unsigned> bestPair() const { return Best; }

private:
  using Counters = std::array<uint32_t, NumSRTIndices>;

  /// Indices that are no constant or lie above 15 are not counted.
  static void count(Counters &C, const Value *Index) {
    const auto *K = dyn_cast<ConstantInt>(Index);
    if (K && K->getValue().ult(NumSRTIndices))
      ++C[K->getZExtValue()];
  }
  static uint32_t mostCounted(const Counters &C) {
    uint32_t Best = 0;
    for (uint32_t I = 1; I < NumSRTIndices; ++I)
      if (C[I] > C[Best])
        Best = I;
    return Best;
  }

  Counters Images{}, Attributes{}, Uniforms{};
  std::array<Counters, NumSRTIndices> Pairs{};
  std::pair<unsigned, unsigned> Best{0, 0};
  bool BestIsVarying = false;
};

class SarvothSRTOpt : public ModulePass {
public:
  static char ID;

  explicit SarvothSRTOpt(const SarvothTargetMachine *TM = nullptr) : ModulePass(ID), TM(TM) {
    initializeSarvothSRTOptPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "SarvothSRTOpt Pass"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
  bool runOnModule(Module &M) override;

private:
  const SarvothTargetMachine *TM;
};

/// Counts one call; calls of anything but the table's intrinsics count
/// nothing.
void countCall(const CallInst &Call, SRTCounts &Counts) {
  unsigned Id = gpuintr::getIntrinsicID(Call);
  unsigned NumArgs = Call.arg_size();
  auto Arg = [&](unsigned I) -> const Value * { return I < NumArgs ? Call.getArgOperand(I) : nullptr; };
  switch (Id) {
  case gpuintr::dual_tex_frag:
  case gpuintr::dual_tex_no_frag:
  case gpuintr::texture:
  case gpuintr::texture_conv:
  case gpuintr::var_tex:
  case gpuintr::var_tex_conv: {
    bool Dual = Id == gpuintr::dual_tex_frag || Id == gpuintr::dual_tex_no_frag;
    // Paired lookups keep both index fields at the same bits of argument 3.
    const auto *Word = dyn_cast_or_null<ConstantInt>(Arg(Dual ? 3 : 2));
    if (!Word)
      return;
    TextureDescriptorWord Descriptor{uint32_t(getLow64Bits(*Word))};
    unsigned Sampler = Descriptor.index0(), Texture = Descriptor.index1();
    if (Sampler >= NumSRTIndices || Texture >= NumSRTIndices)
      return;
    bool Varying = Id == gpuintr::var_tex || Id == gpuintr::var_tex_conv;
    Counts.countPair(Sampler, Texture, Varying);
    return;
  }
  case gpuintr::ld_attr_auto_dtsel:
  case gpuintr::ld_attr_dtsel:
  case gpuintr::ld_uattr_dtsel:
  case gpuintr::lea_attr_auto_dtsel:
  case gpuintr::lea_attr_dtsel_f16:
  case gpuintr::lea_attr_dtsel_f32:
  case gpuintr::lea_attr_dtsel_f64:
  case gpuintr::lea_sattr_dtsel_i16:
  case gpuintr::lea_sattr_dtsel_i32:
  case gpuintr::lea_sattr_dtsel_i64:
  case gpuintr::lea_uattr_dtsel_i16:
  case gpuintr::lea_uattr_dtsel_i32:
  case gpuintr::private_ld_attr_auto_dtselV3:
  case gpuintr::private_ld_attr_dtselV3:
  case gpuintr::private_ld_uattr_dtselV3:
    if (const Value *Index = Arg(3))
      Counts.countAttribute(Index);
    return;
  case gpuintr::ld_uniform_dtsel:
    if (const Value *Index = Arg(2))
      Counts.countUniform(Index);
    return;
  case gpuintr::ld_attr_tex_dtsel:
  case gpuintr::ld_uattr_tex_dtsel:
  case gpuintr::lea_attr_tex_dtsel_f16:
  case gpuintr::lea_attr_tex_dtsel_f32:
  case gpuintr::lea_attr_tex_dtsel_f64:
  case gpuintr::lea_sattr_tex_dtsel_i16:
  case gpuintr::lea_sattr_tex_dtsel_i32:
  case gpuintr::lea_sattr_tex_dtsel_i64:
  case gpuintr::lea_uattr_tex_dtsel_i16:
  case gpuintr::lea_uattr_tex_dtsel_i32:
    if (const Value *Index = Arg(3))
      Counts.countImage(Index);
    return;
  default:
    return;
  }
}

} // namespace

char SarvothSRTOpt::ID = 0;
INITIALIZE_PASS(SarvothSRTOpt, "SarvothSRTOpt", "SarvothSRTOpt Pass", /*cfg=*/true, /*analysis=*/false)

ModulePass *llvm::createSarvothSRTOptPass(const SarvothTargetMachine *TM) { return new SarvothSRTOpt(TM); }

bool SarvothSRTOpt::runOnModule(Module &M) {
  const SarvothSubtarget *ST = findSarvothSubtarget(*this, TM);
  if (!ST || !ST->hasShaderresourcetables() || !OptSarvothSrtOptEnable)
    return false;

  const Function *Epilogue = nullptr;
  for (const Function &F : M)
    if (gpuintr::getIntrinsicID(F) == gpuintr::viewport_transform_stcvt) {
      Epilogue = &F;
      break;
    }

  bool Changed = false;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    bool CallsEpilogue = false;
    if (Epilogue)
      for (const User *U : Epilogue->users())
        if (const auto *I = dyn_cast<Instruction>(U); I && I->getFunction() == &F) {
          CallsEpilogue = true;
          break;
        }

    SRTCounts Counts;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *Call = dyn_cast<CallInst>(&I))
          countCall(*Call, Counts);

    GlobalShaderMD MD(F);
    MD.setDefaultSRTIndex(SRTKind::Image, Counts.imageIndex());
    MD.setDefaultSRTIndex(SRTKind::Attribute,
                          CallsEpilogue ? ViewportEpilogueAttributeIndex : Counts.attributeIndex());
    MD.setDefaultSRTIndex(SRTKind::Uniform, Counts.uniformIndex());
    MD.setDefaultSRTIndex(SRTKind::Sampler, Counts.bestPair().first);
    MD.setDefaultSRTIndex(SRTKind::Texture, Counts.bestPair().second);
    Changed = true;
  }
  // The defaults are metadata, but a change all the same.
  return Changed;
}
