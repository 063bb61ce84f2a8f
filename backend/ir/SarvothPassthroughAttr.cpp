//===- SarvothPassthroughAttr.cpp - Vertex outputs copied from inputs -----===//
//
// Many vertex shaders write some of their outputs unchanged from vertex
// attribute components or floating-point constants. This pass finds those
// output stores and describes them as records, so that later stages can let
// the hardware, or a shader variant, forward the outputs instead of running
// the stores.
//
// In a module of shader language 6 the vertex shader is cloned into
// "<name>_epta"; the clone is marked "gles.is_epta", listed in
// "vertex.shaders", carries the records as "gles.xpta" and loses the stores
// the records describe. In any other language only shaders that ask for the
// late pass-through variant (bit 1 of their target variants) are analysed,
// with one source and no constants per output, and the records go, as
// quadruples (destination, offset, source, offset), into "eptaMD".
//
// Record of one output store: (destination symbol, i32 destination offset,
// i32 group count G, then per group: source symbol or "" for constants, i32
// source offset, four i32 lane entries for output lanes 0 to 3). A lane
// entry is the attribute component or the constant's bit pattern for a lane
// of the group, and undef for a don't-care lane or a lane of another group.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "ShaderMetadata.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/Statistic.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

#define DEBUG_TYPE "SarvothPassthroughAttr"

STATISTIC(NumVertexShadersOptimized, "Number of Vertex Shaders optimized");

namespace {

/// Where one output lane comes from.
struct LaneSource {
  enum Kind : uint32_t { Unresolved = 0, DontCare = 1, Constant = 2, Attribute = 3 };
  uint32_t kind = Unresolved;
  /// Constant: the ConstantFP; Attribute: the attribute's symbol entry node.
  const void *source = nullptr;
  int32_t component = 0;
  uint32_t offset = 0;
};

using LaneRecords = LaneSource[4];

/// Bounds the walk through vector plumbing; a longer chain is not traced.
constexpr unsigned MaxTraceDepth = 64;

class SarvothPassthroughAttr : public ModulePass {
public:
  static char ID;
  SarvothPassthroughAttr() : ModulePass(ID) {}

  bool runOnModule(Module &M) override;

private:
  bool allowConstants = true;
  bool allowIndexOffset = false;
  bool cloneShader = true;
  bool traceAnyShuffle = false;
  int32_t maxSources = 4;

  /// What one call of analyseVertexShader collects.
  struct Walk {
    bool Record = false;
    unsigned Count = 0;
    SmallVector<Metadata *, 4> Records;
    /// First group's (source, offset) of each record, for "eptaMD".
    SmallVector<std::pair<Metadata *, uint32_t>, 4> FirstGroups;
    SmallVector<MDNode *, 4> Destinations;
    SmallVector<uint32_t, 4> DestinationOffsets;
    SmallVector<Instruction *, 4> Stores;
  };

  void readShaderLanguage(Module &M);
  /// Returns the number of stores counted; Changed is set when the walk
  /// wrote a clone, a record or an attachment.
  unsigned analyseVertexShader(Module &M, Function &F, bool Record, bool &Changed);

  MDNode *matchAttributeIndex(const CallBase &Call, uint64_t Direction, uint32_t &Offset) const;
  MDNode *matchOutputAddress(const Value *V, uint32_t &Offset) const;
  MDNode *matchAttributeLoad(const CallBase &Call, uint32_t &Offset) const;

  bool traceComponents(const Value *V, LaneRecords &Lanes, unsigned First, unsigned Pos, unsigned Count,
                       unsigned Depth) const;
  bool traceConstant(const Constant *C, LaneRecords &Lanes, unsigned First, unsigned Pos, unsigned Count) const;

  /// Gives each lane its group: the lowest group whose first lane it joins.
  static unsigned assignGroups(const LaneRecords &Lanes, unsigned Group[4], unsigned Leader[4]);
  bool passesRecordTest(const LaneRecords &Lanes) const;
  void buildOutputRecord(LLVMContext &Ctx, MDNode *Destination, uint32_t DestinationOffset, const LaneRecords &Lanes,
                         Walk &W) const;
  bool writeRecords(Function &F, const Walk &W) const;
};

bool isCallOf(const Value *V, unsigned Id) {
  const auto *Call = dyn_cast<CallBase>(V);
  const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
  return Callee && Callee->getName().size() > 4 && getIntrinsicIDOfCallee(*Callee) == Id;
}

ConstantAsMetadata *i32MD(LLVMContext &Ctx, uint64_t Value) {
  return ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), Value & 0xffffffffu));
}

ConstantAsMetadata *undefI32MD(LLVMContext &Ctx) {
  return ConstantAsMetadata::get(UndefValue::get(Type::getInt32Ty(Ctx)));
}

} // namespace

char SarvothPassthroughAttr::ID = 0;
static RegisterPass<SarvothPassthroughAttr> Registration("SarvothPassthroughAttr",
                                                         "Vertex Shader Pass Through Attribute Optimization",
                                                         /*CFGOnly=*/false, /*is_analysis=*/false);

ModulePass *llvm::createSarvothPassthroughAttrPass() { return new SarvothPassthroughAttr(); }

void SarvothPassthroughAttr::readShaderLanguage(Module &M) {
  bool CloneMode = false;
  if (const MDNode *Attributes = getTranslationUnitAttributes(M)) {
    for (unsigned I = 0; I + 1 < Attributes->getNumOperands(); I += 2) {
      const auto *Key = dyn_cast_or_null<MDString>(Attributes->getOperand(I).get());
      if (!Key || Key->getString() != "shader_lang")
        continue;
      if (auto *Value = mdconst::dyn_extract_or_null<ConstantInt>(Attributes->getOperand(I + 1).get()))
        CloneMode = Value->getValue().getActiveBits() <= 64 && Value->getZExtValue() == 6;
      break;
    }
  }
  // Both modes set every flag, so a pass object reused on another module
  // does not keep the previous module's mode.
  if (CloneMode) {
    allowConstants = true;
    allowIndexOffset = false;
    cloneShader = true;
    traceAnyShuffle = true;
    maxSources = 4;
  } else {
    allowConstants = false;
    allowIndexOffset = true;
    cloneShader = false;
    traceAnyShuffle = false;
    maxSources = 1;
  }
}

bool SarvothPassthroughAttr::runOnModule(Module &M) {
  readShaderLanguage(M);
  bool Changed = false;
  // Clones are appended to the list; they are reached and skipped.
  for (Function &F : M) {
    if (F.isDeclaration() || !isInNamedMDList(&F, M.getNamedMetadata("vertex.shaders")))
      continue;
    GlobalShaderMD MD(F);
    if (cloneShader ? MD.hasKey("gles.is_epta") : !(getTargetVariantsMask(MD) & 2))
      continue;
    if (analyseVertexShader(M, F, /*Record=*/false, Changed) == 0)
      continue;
    analyseVertexShader(M, F, /*Record=*/true, Changed);
  }
  return Changed;
}

unsigned SarvothPassthroughAttr::analyseVertexShader(Module &M, Function &F, bool Record, bool &Changed) {
  LLVMContext &Ctx = M.getContext();
  Function *Target = &F;
  if (Record && cloneShader) {
    ValueToValueMapTy VMap;
    // CloneFunction appends the clone to the module with F's attachments.
    Target = CloneFunction(&F, VMap);
    Target->setName(F.getName() + "_epta");
    Target->setMetadata("gles.is_epta",
                        MDNode::get(Ctx, {ConstantAsMetadata::get(ConstantInt::getTrue(Ctx))}));
    Changed = true;
  }

  Walk W;
  W.Record = Record;
  for (BasicBlock &BB : *Target) {
    if (!isa_and_nonnull<ReturnInst>(BB.getTerminator()))
      continue;
    for (Instruction &I : BB) {
      if (!isCallOf(&I, gpuintr::st_cvt))
        continue;
      auto &Store = cast<CallBase>(I);
      uint32_t DestinationOffset = 0;
      MDNode *Destination = matchOutputAddress(Store.getArgOperand(1), DestinationOffset);
      if (!Destination)
        continue;
      const Value *V = Store.getArgOperand(0);
      unsigned N = 1;
      if (auto *VT = dyn_cast<FixedVectorType>(V->getType()))
        N = VT->getNumElements();
      else if (isa<ScalableVectorType>(V->getType()))
        continue;
      if (N > 4)
        continue;
      LaneRecords Lanes;
      for (unsigned Lane = N; Lane < 4; ++Lane)
        Lanes[Lane].kind = LaneSource::DontCare;
      if (!traceComponents(V, Lanes, 0, 0, N, 0))
        continue;
      uint64_t Semantics = SymbolMD(Destination).getSemantics();
      if (Semantics == 70 || Semantics == 71) {
        if (Record)
          W.Stores.push_back(&I);
        continue;
      }
      // The recording walk applies the counting walk's test, so what is
      // recorded and removed is exactly what was counted.
      if (!passesRecordTest(Lanes))
        continue;
      ++W.Count;
      if (Record) {
        buildOutputRecord(Ctx, Destination, DestinationOffset, Lanes, W);
        W.Stores.push_back(&I);
      }
    }
  }
  if (!Record)
    return W.Count;

  if (writeRecords(*Target, W)) {
    Changed = true;
    ++NumVertexShadersOptimized;
  }
  if (cloneShader) {
    M.getOrInsertNamedMetadata("vertex.shaders")->addOperand(MDNode::get(Ctx, {ValueAsMetadata::get(Target)}));
    for (Instruction *Store : W.Stores)
      Store->eraseFromParent();
  }
  return W.Count;
}

MDNode *SarvothPassthroughAttr::matchAttributeIndex(const CallBase &Call, uint64_t Direction,
                                                    uint32_t &Offset) const {
  Offset = 0;
  if (Call.arg_size() < 3)
    return nullptr;
  const Value *V = Call.getArgOperand(2);
  if (!isa<Instruction>(V))
    return nullptr;
  if (allowIndexOffset)
    if (const auto *Add = dyn_cast<BinaryOperator>(V); Add && Add->getOpcode() == Instruction::Add)
      if (const auto *K = dyn_cast<ConstantInt>(Add->getOperand(1)); K && isa<Instruction>(Add->getOperand(0))) {
        Offset = uint32_t(getLow64Bits(*K));
        V = Add->getOperand(0);
      }
  if (!isCallOf(V, gpuintr::get_attribute_index))
    return nullptr;
  const auto *Arg = dyn_cast<MetadataAsValue>(cast<CallBase>(V)->getArgOperand(0));
  const auto *Node = Arg ? dyn_cast<MDNode>(Arg->getMetadata()) : nullptr;
  if (!Node || Node->getNumOperands() <= 2)
    return nullptr;
  const auto *Dir = mdconst::dyn_extract_or_null<ConstantInt>(Node->getOperand(2).get());
  if (!Dir || Dir->getValue().getActiveBits() > 64 || Dir->getZExtValue() != Direction)
    return nullptr;
  return dyn_cast_or_null<MDNode>(Node->getOperand(0).get());
}

MDNode *SarvothPassthroughAttr::matchOutputAddress(const Value *V, uint32_t &Offset) const {
  if (!isCallOf(V, gpuintr::lea_attr_f16) && !isCallOf(V, gpuintr::lea_attr_f32))
    return nullptr;
  return matchAttributeIndex(*cast<CallBase>(V), 1, Offset);
}

MDNode *SarvothPassthroughAttr::matchAttributeLoad(const CallBase &Call, uint32_t &Offset) const {
  if (!isCallOf(&Call, gpuintr::ld_attr) && !isCallOf(&Call, gpuintr::ld_attr_auto))
    return nullptr;
  return matchAttributeIndex(Call, 0, Offset);
}

bool SarvothPassthroughAttr::traceConstant(const Constant *C, LaneRecords &Lanes, unsigned First, unsigned Pos,
                                           unsigned Count) const {
  if (!allowConstants)
    return false;
  if (!C->getType()->isVectorTy()) {
    LaneSource Source;
    if (isa<UndefValue>(C))
      Source.kind = LaneSource::DontCare;
    else if (isa<ConstantFP>(C))
      Source = {LaneSource::Constant, C, 0, 0};
    else
      return false;
    for (unsigned K = 0; K < Count; ++K)
      Lanes[Pos + K] = Source;
    return true;
  }
  if (!isa<ConstantVector>(C) && !isa<ConstantDataVector>(C))
    return false;
  for (unsigned K = 0; K < Count; ++K) {
    const Constant *Element = C->getAggregateElement(First + K);
    if (Element && isa<UndefValue>(Element))
      Lanes[Pos + K] = {LaneSource::DontCare, nullptr, 0, 0};
    else if (Element && isa<ConstantFP>(Element))
      Lanes[Pos + K] = {LaneSource::Constant, Element, 0, 0};
    else
      return false;
  }
  return true;
}

bool SarvothPassthroughAttr::traceComponents(const Value *V, LaneRecords &Lanes, unsigned First, unsigned Pos,
                                             unsigned Count, unsigned Depth) const {
  if (Depth > MaxTraceDepth || Pos + Count > 4)
    return false;
  if (maxSources == 1 && (First != 0 || Pos != 0))
    return false;
  if (const auto *C = dyn_cast<Constant>(V))
    return traceConstant(C, Lanes, First, Pos, Count);
  if (const auto *Cast = dyn_cast<BitCastInst>(V))
    return traceComponents(Cast->getOperand(0), Lanes, First, Pos, Count, Depth + 1);
  if (const auto *Call = dyn_cast<CallBase>(V)) {
    uint32_t Offset = 0;
    MDNode *Source = matchAttributeLoad(*Call, Offset);
    if (!Source)
      return false;
    for (unsigned K = 0; K < Count; ++K)
      Lanes[Pos + K] = {LaneSource::Attribute, Source, int32_t(First + K), Offset};
    return true;
  }
  if (const auto *Extract = dyn_cast<ExtractElementInst>(V)) {
    const auto *Index = dyn_cast<ConstantInt>(Extract->getIndexOperand());
    if (!Index || Index->getValue().uge(64))
      return false;
    return traceComponents(Extract->getVectorOperand(), Lanes, unsigned(Index->getZExtValue()), Pos, 1, Depth + 1);
  }
  if (const auto *Insert = dyn_cast<InsertElementInst>(V)) {
    const auto *Index = dyn_cast<ConstantInt>(Insert->getOperand(2));
    if (!Index)
      return false;
    for (unsigned L = First; L < First + Count; ++L) {
      bool Inserted = Index->getValue() == L;
      if (!traceComponents(Inserted ? Insert->getOperand(1) : Insert->getOperand(0), Lanes, Inserted ? 0 : L,
                           Pos + (L - First), 1, Depth + 1))
        return false;
    }
    return true;
  }
  if (const auto *Shuffle = dyn_cast<ShuffleVectorInst>(V)) {
    ArrayRef<int> Mask = Shuffle->getShuffleMask();
    auto *OperandType = dyn_cast<FixedVectorType>(Shuffle->getOperand(0)->getType());
    if (!OperandType || First + Count > Mask.size())
      return false;
    unsigned N = OperandType->getNumElements();
    if (traceAnyShuffle) {
      for (unsigned L = First; L < First + Count; ++L) {
        int M = Mask[L];
        if (M < 0) {
          Lanes[Pos + (L - First)] = {LaneSource::DontCare, nullptr, 0, 0};
          continue;
        }
        bool Second = unsigned(M) >= N;
        if (!traceComponents(Shuffle->getOperand(Second), Lanes, Second ? M - N : M, Pos + (L - First), 1,
                             Depth + 1))
          return false;
      }
      return true;
    }
    // Only an identity selection of one operand.
    if (First != 0 || Pos != 0 || Mask.empty() || Mask[0] < 0)
      return false;
    unsigned Base = unsigned(Mask[0]) < N ? 0 : N;
    for (unsigned K = 0; K < Count; ++K)
      if (Mask[K] < 0 || unsigned(Mask[K]) != Base + K)
        return false;
    return traceComponents(Shuffle->getOperand(Base ? 1 : 0), Lanes, 0, 0, Count, Depth + 1);
  }
  return false;
}

/// Whether lane I joins the group whose first lane is J.
static bool joins(const LaneSource &I, const LaneSource &J) {
  if (I.kind == LaneSource::Unresolved || J.kind == LaneSource::Unresolved)
    return false;
  if (I.kind == LaneSource::DontCare)
    return true;
  if (I.kind != J.kind)
    return false;
  return I.kind != LaneSource::Attribute || (I.source == J.source && I.offset == J.offset);
}

unsigned SarvothPassthroughAttr::assignGroups(const LaneRecords &Lanes, unsigned Group[4], unsigned Leader[4]) {
  unsigned Groups = 0;
  for (unsigned Lane = 0; Lane < 4; ++Lane) {
    unsigned G = 0;
    while (G < Groups && !joins(Lanes[Lane], Lanes[Leader[G]]))
      ++G;
    if (G == Groups)
      Leader[Groups++] = Lane;
    Group[Lane] = G;
  }
  return Groups;
}

bool SarvothPassthroughAttr::passesRecordTest(const LaneRecords &Lanes) const {
  for (const LaneSource &Lane : Lanes)
    if (Lane.kind == LaneSource::Unresolved)
      return false;
  unsigned Group[4], Leader[4];
  return int32_t(assignGroups(Lanes, Group, Leader)) <= maxSources && Lanes[0].kind != LaneSource::DontCare;
}

void SarvothPassthroughAttr::buildOutputRecord(LLVMContext &Ctx, MDNode *Destination, uint32_t DestinationOffset,
                                               const LaneRecords &Lanes, Walk &W) const {
  unsigned Group[4], Leader[4];
  unsigned Groups = assignGroups(Lanes, Group, Leader);
  SmallVector<Metadata *, 27> Operands = {Destination, i32MD(Ctx, DestinationOffset), i32MD(Ctx, Groups)};
  for (unsigned G = 0; G < Groups; ++G) {
    const LaneSource &First = Lanes[Leader[G]];
    bool IsAttribute = First.kind == LaneSource::Attribute;
    Metadata *Source = IsAttribute ? static_cast<Metadata *>(const_cast<MDNode *>(
                                         static_cast<const MDNode *>(First.source)))
                                   : MDString::get(Ctx, "");
    Operands.push_back(Source);
    Operands.push_back(i32MD(Ctx, IsAttribute ? First.offset : 0));
    if (G == 0)
      W.FirstGroups.push_back({Source, IsAttribute ? First.offset : 0});
    for (unsigned Lane = 0; Lane < 4; ++Lane) {
      const LaneSource &L = Lanes[Lane];
      if (Group[Lane] != G || L.kind == LaneSource::DontCare)
        Operands.push_back(undefI32MD(Ctx));
      else if (L.kind == LaneSource::Attribute)
        Operands.push_back(i32MD(Ctx, uint32_t(L.component)));
      else
        Operands.push_back(
            i32MD(Ctx, static_cast<const ConstantFP *>(L.source)->getValueAPF().bitcastToAPInt().getZExtValue()));
    }
  }
  W.Records.push_back(MDTuple::get(Ctx, Operands));
  W.Destinations.push_back(Destination);
  W.DestinationOffsets.push_back(DestinationOffset);
}

bool SarvothPassthroughAttr::writeRecords(Function &F, const Walk &W) const {
  if (W.Records.empty())
    return false;
  LLVMContext &Ctx = F.getContext();
  if (cloneShader) {
    F.setMetadata("gles.xpta", MDTuple::get(Ctx, W.Records));
    return true;
  }
  SmallVector<Metadata *, 16> Quadruples;
  for (unsigned I = W.Records.size(); I-- > 0;) {
    Quadruples.push_back(W.Destinations[I]);
    Quadruples.push_back(i32MD(Ctx, W.DestinationOffsets[I]));
    Quadruples.push_back(W.FirstGroups[I].first);
    Quadruples.push_back(i32MD(Ctx, W.FirstGroups[I].second));
  }
  F.setMetadata("eptaMD", MDTuple::get(Ctx, Quadruples));
  return true;
}
