//===- SarvothMemDeps.cpp - Alias domains of the GPU's memory operations --===//
//
// Sorts the memory operations of a module into tile-buffer accesses,
// attribute accesses, blends and depth/stencil emits, and the other side
// effects. The first three get type-based alias tags in a domain of their
// own ("TBAA Tiles", "TBAA Attributes", "TBAA Blend"), one scalar type node
// per location under the domain's root, so that different locations do not
// alias; and through one scope, "Scope SideEffects" of the domain
// "Sarvoth Dependency Domain", they are declared not to alias the side
// effects.
//
// A location the fixed tables cannot hold (a blend index above 8 or not a
// constant, an attribute offset outside its symbol, a slot past the 24 of a
// record) gets no tag; the access still stays out of the side effects.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothSubtarget.h"
#include "ShaderMetadata.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/MDBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

#include <algorithm>
#include <array>

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// The group an intrinsic belongs to, and where its location operand is.
enum class AccessGroup { None, TileLoad, TileStore, Blend, Emit, AttributeLoad, AttributeStore, NeverClassified };

AccessGroup getAccessGroup(unsigned Id) {
  switch (Id) {
  case gpuintr::ld_itile_stencil:
  case gpuintr::ld_tile:
  case gpuintr::ld_tile_depth:
  case gpuintr::private_ld_itile_stencilV3:
  case gpuintr::private_ld_tile_depthV3:
  case gpuintr::private_ld_tileV3:
    return AccessGroup::TileLoad;
  case gpuintr::private_st_itile_stencilV3:
  case gpuintr::private_st_tile_depthV3:
  case gpuintr::private_st_tileV3:
  case gpuintr::st_itile_stencil:
  case gpuintr::st_tile:
  case gpuintr::st_tile_depth:
    return AccessGroup::TileStore;
  case gpuintr::blend:
  case gpuintr::blend_d3d:
  case gpuintr::blend_d3d_3:
    return AccessGroup::Blend;
  case gpuintr::s_emit:
  case gpuintr::z_emit:
  case gpuintr::zs_emit:
    return AccessGroup::Emit;
  case gpuintr::ld_attr:
  case gpuintr::ld_attr_auto:
  case gpuintr::ld_attr_auto_dtsel:
  case gpuintr::ld_attr_auto_sec:
  case gpuintr::ld_attr_dtsel:
  case gpuintr::ld_attr_sec:
  case gpuintr::ld_uattr:
  case gpuintr::ld_uattr_dtsel:
  case gpuintr::ld_uattr_sec:
  case gpuintr::private_ld_attr_auto_dtselV3:
  case gpuintr::private_ld_attr_auto_secV3:
  case gpuintr::private_ld_attr_autoV3:
  case gpuintr::private_ld_attr_dtselV3:
  case gpuintr::private_ld_attr_secV3:
  case gpuintr::private_ld_attrV3:
  case gpuintr::private_ld_uattr_dtselV3:
  case gpuintr::private_ld_uattr_secV3:
  case gpuintr::private_ld_uattrV3:
  case gpuintr::sib_ld_uattr:
    return AccessGroup::AttributeLoad;
  case gpuintr::st_cvt:
  case gpuintr::private_st_cvtV3:
  case gpuintr::private_st_cvtV3V3:
    return AccessGroup::AttributeStore;
  case gpuintr::atest:
  case gpuintr::atest_mask:
  case gpuintr::atest_mask_override:
  case gpuintr::discard:
  case gpuintr::barrier:
    return AccessGroup::NeverClassified;
  default:
    return AccessGroup::None;
  }
}

bool isAttributeAddressIntrinsic(unsigned Id) {
  switch (Id) {
  case gpuintr::lea_attr_auto:
  case gpuintr::lea_attr_auto_dtsel:
  case gpuintr::lea_attr_auto_pri:
  case gpuintr::lea_attr_dtsel_f16:
  case gpuintr::lea_attr_dtsel_f32:
  case gpuintr::lea_attr_dtsel_f64:
  case gpuintr::lea_attr_f16:
  case gpuintr::lea_attr_f32:
  case gpuintr::lea_attr_f64:
  case gpuintr::lea_attr_pri_f16:
  case gpuintr::lea_attr_pri_f32:
  case gpuintr::lea_attr_pri_f64:
  case gpuintr::lea_sattr_dtsel_i16:
  case gpuintr::lea_sattr_dtsel_i32:
  case gpuintr::lea_sattr_dtsel_i64:
  case gpuintr::lea_sattr_i16:
  case gpuintr::lea_sattr_i32:
  case gpuintr::lea_sattr_i64:
  case gpuintr::lea_sattr_pri_i16:
  case gpuintr::lea_sattr_pri_i32:
  case gpuintr::lea_sattr_pri_i64:
  case gpuintr::lea_uattr_dtsel_i16:
  case gpuintr::lea_uattr_dtsel_i32:
  case gpuintr::lea_uattr_i16:
  case gpuintr::lea_uattr_i32:
  case gpuintr::lea_uattr_pri_i16:
  case gpuintr::lea_uattr_pri_i32:
    return true;
  default:
    return false;
  }
}

/// How attribute tags of a function are marked constant.
enum class AttributeMode { AlwaysConstant = 0, ConstantInRecord0 = 1, NeverConstant = 2 };

/// One domain of type-based alias tags: a root holding the domain's name and
/// one scalar type node per location, named "<prefix> <location>". Sibling
/// nodes under one root do not alias.
class TBAADomain {
public:
  TBAADomain(const char *RootName, const char *Prefix, bool HexNames)
      : RootName(RootName), Prefix(Prefix), HexNames(HexNames) {}

  /// The tag of Location, made on first use: (node, node, 0), marked
  /// constant when Constant.
  MDNode *getTag(LLVMContext &Context, uint64_t Location, bool Constant) {
    MDNode *&Tag = Tags[Location];
    if (!Tag) {
      MDBuilder B(Context);
      if (!Root)
        Root = B.createTBAARoot(RootName);
      std::string Name = std::string(Prefix) + " " + (HexNames ? "0x" + utohexstr(Location, /*LowerCase=*/true)
                                                             : utostr(Location));
      MDNode *Node = B.createTBAAScalarTypeNode(Name, Root);
      Tag = B.createTBAAStructTagNode(Node, Node, 0, Constant);
    }
    return Tag;
  }

private:
  const char *RootName;
  const char *Prefix;
  bool HexNames;
  MDNode *Root = nullptr;
  DenseMap<uint64_t, MDNode *> Tags;
};

/// The blend-domain location of the depth and stencil emits.
constexpr uint64_t EmitBlendIndex = 8;

/// The slots of one attribute record: 24 tags and the count handed out.
struct AttributeSlotRecord {
  static constexpr unsigned NumSlots = 24;
  std::array<MDNode *, NumSlots> Slots{};
  uint32_t Count = 0;
};

class SarvothMemDeps : public ModulePass {
public:
  static char ID;

  explicit SarvothMemDeps(const SarvothTargetMachine *TM = nullptr) : ModulePass(ID), TM(TM) {
    initializeSarvothMemDepsPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "SarvothMemDeps Pass"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesCFG(); }
  bool runOnModule(Module &M) override;

private:
  void tagTileLocation(Instruction &I, const Value *V);
  void tagBlend(Instruction &I, uint64_t Index);
  void tagAttributeAccess(Instruction &I, Value *X, AttributeMode Mode);

  const SarvothTargetMachine *TM;

  // State of one run.
  TBAADomain *Tiles = nullptr, *Blends = nullptr, *Attributes = nullptr;
  /// Records by number; only the numbers in use exist.
  DenseMap<uint64_t, AttributeSlotRecord> Records;
  /// The first slot of each attribute symbol in its record.
  DenseMap<const MDNode *, uint32_t> FirstSlots;
};

} // namespace

char SarvothMemDeps::ID = 0;
INITIALIZE_PASS(SarvothMemDeps, "SarvothMemDeps", "SarvothMemDeps Pass", /*cfg=*/true, /*analysis=*/false)

ModulePass *llvm::createSarvothMemDepsPass(const SarvothTargetMachine *TM) { return new SarvothMemDeps(TM); }

void SarvothMemDeps::tagTileLocation(Instruction &I, const Value *V) {
  const auto *C = dyn_cast<ConstantInt>(V);
  if (!C || !hasAllOnesTopByte(*C) || getConstantByte0(*C) >= 16 || getConstantByte1(*C) >= 8)
    return;
  I.setMetadata(LLVMContext::MD_tbaa, Tiles->getTag(I.getContext(), getConstantLow16(*C), false));
}

void SarvothMemDeps::tagBlend(Instruction &I, uint64_t Index) {
  // Render targets 0-7 and the depth/stencil emits at 8.
  if (Index < 9)
    I.setMetadata(LLVMContext::MD_tbaa, Blends->getTag(I.getContext(), Index, false));
}

void SarvothMemDeps::tagAttributeAccess(Instruction &I, Value *X, AttributeMode Mode) {
  int64_t Offset;
  CallInst *Index = findIntrinsicBase(X, gpuintr::get_attribute_index, Offset);
  if (!Index || Index->arg_size() < 1)
    return;
  auto *Wrapped = dyn_cast<MetadataAsValue>(Index->getArgOperand(0));
  const auto *Symbol = Wrapped ? dyn_cast<MDNode>(Wrapped->getMetadata()) : nullptr;
  if (!Symbol || Symbol->getNumOperands() < 3)
    return;
  auto *Count = mdconst::dyn_extract_or_null<ConstantInt>(Symbol->getOperand(1));
  auto *Number = mdconst::dyn_extract_or_null<ConstantInt>(Symbol->getOperand(2));
  if (!Count || !Number || Count->getBitWidth() > 64 || Number->getBitWidth() > 64)
    return;
  uint64_t SlotCount = Count->getZExtValue(), RecordNumber = Number->getZExtValue();
  // An offset outside the symbol's slots names no slot of it.
  if (Offset < 0 || uint64_t(Offset) >= SlotCount)
    return;
  // 24 · r + slot must not wrap.
  if (RecordNumber > (UINT64_MAX - AttributeSlotRecord::NumSlots) / AttributeSlotRecord::NumSlots)
    return;

  AttributeSlotRecord &Record = Records[RecordNumber];
  auto First = FirstSlots.find(Symbol);
  uint32_t Base;
  if (First == FirstSlots.end()) {
    if (Record.Count + SlotCount > AttributeSlotRecord::NumSlots)
      return;
    Base = Record.Count;
    std::fill_n(Record.Slots.begin() + Base, SlotCount, nullptr);
    Record.Count += SlotCount;
    FirstSlots[Symbol] = Base;
  } else {
    Base = First->second;
  }
  uint64_t Slot = Base + uint64_t(Offset);
  if (Slot >= AttributeSlotRecord::NumSlots)
    return;
  bool Constant = Mode == AttributeMode::AlwaysConstant || (Mode == AttributeMode::ConstantInRecord0 && RecordNumber == 0);
  MDNode *&Tag = Record.Slots[Slot];
  if (!Tag)
    Tag = Attributes->getTag(I.getContext(), AttributeSlotRecord::NumSlots * RecordNumber + Slot, Constant);
  I.setMetadata(LLVMContext::MD_tbaa, Tag);
}

bool SarvothMemDeps::runOnModule(Module &M) {
  const SarvothSubtarget *ST = findSarvothSubtarget(*this, TM);
  const bool Graphics = isGraphicsShaderLanguage(M);
  TBAADomain TileDomain("TBAA Tiles", "tile", /*HexNames=*/true);
  TBAADomain BlendDomain("TBAA Blend", "blend", /*HexNames=*/false);
  TBAADomain AttributeDomain("TBAA Attributes", "attribute", /*HexNames=*/false);
  Tiles = &TileDomain;
  Blends = &BlendDomain;
  Attributes = &AttributeDomain;
  Records.clear();
  FirstSlots.clear();

  SmallVector<Instruction *, 16> TileAccesses, AttributeAccesses, BlendAccesses, SideEffects;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    Optional<AttributeMode> Mode;
    for (BasicBlock &BB : F) {
      for (Instruction &I : BB) {
        unsigned Id = gpuintr::getIntrinsicID(I);
        AccessGroup Group = getAccessGroup(Id);
        auto *Call = dyn_cast<CallInst>(&I);
        unsigned NumArgs = Call ? Call->arg_size() : 0;
        switch (Group) {
        case AccessGroup::TileLoad:
          if (NumArgs > 0)
            tagTileLocation(I, Call->getArgOperand(0));
          TileAccesses.push_back(&I);
          continue;
        case AccessGroup::TileStore:
          if (NumArgs > 1)
            tagTileLocation(I, Call->getArgOperand(1));
          TileAccesses.push_back(&I);
          continue;
        case AccessGroup::Blend:
          if (auto *Index = NumArgs ? dyn_cast<ConstantInt>(Call->getArgOperand(NumArgs - 1)) : nullptr)
            tagBlend(I, Index->getValue().getLimitedValue());
          BlendAccesses.push_back(&I);
          continue;
        case AccessGroup::Emit:
          tagBlend(I, EmitBlendIndex);
          BlendAccesses.push_back(&I);
          continue;
        case AccessGroup::AttributeLoad:
          if (!Mode) {
            ShaderKind Kind = classifyShaderKind(F);
            if (!Graphics || Kind == Compute)
              Mode = AttributeMode::NeverConstant;
            else if (Kind == TessControl)
              Mode = ST && ST->hasShaderresourcetables() ? AttributeMode::NeverConstant
                                                         : AttributeMode::ConstantInRecord0;
            else
              Mode = AttributeMode::AlwaysConstant;
          }
          if (NumArgs > 2)
            tagAttributeAccess(I, Call->getArgOperand(2), *Mode);
          AttributeAccesses.push_back(&I);
          continue;
        case AccessGroup::AttributeStore:
          if (NumArgs > 1) {
            auto *Address = dyn_cast<CallInst>(Call->getArgOperand(1));
            if (Address && isAttributeAddressIntrinsic(gpuintr::getIntrinsicID(*Address))) {
              if (Address->arg_size() > 2)
                tagAttributeAccess(I, Address->getArgOperand(2), AttributeMode::NeverConstant);
              AttributeAccesses.push_back(&I);
              continue;
            }
          }
          break;
        case AccessGroup::NeverClassified:
          continue;
        case AccessGroup::None:
          break;
        }
        if (!I.mayReadOrWriteMemory() || I.isAtomic())
          continue;
        SideEffects.push_back(&I);
      }
    }
  }

  MDBuilder B(M.getContext());
  MDNode *Domain = B.createAliasScopeDomain("Sarvoth Dependency Domain");
  MDNode *SideEffectScopes = nullptr;
  for (ArrayRef<Instruction *> List : {ArrayRef<Instruction *>(TileAccesses), ArrayRef<Instruction *>(AttributeAccesses),
                                       ArrayRef<Instruction *>(BlendAccesses)}) {
    if (List.empty() || SideEffects.empty())
      continue;
    if (!SideEffectScopes) {
      SideEffectScopes = MDNode::get(M.getContext(), B.createAliasScope("Scope SideEffects", Domain));
      for (Instruction *I : SideEffects)
        I->setMetadata(LLVMContext::MD_alias_scope, SideEffectScopes);
    }
    for (Instruction *I : List)
      I->setMetadata(LLVMContext::MD_noalias, SideEffectScopes);
  }
  return true;
}
