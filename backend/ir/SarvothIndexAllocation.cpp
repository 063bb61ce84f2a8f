//===- SarvothIndexAllocation.cpp - Slots for attributes, images, samplers ===//
//
// Resources reach the back end named by symbol descriptor nodes
// {name, size, space}: each place that needs a slot number calls one of the
// index intrinsics (llvm.sarvoth.get.{attribute,image,sampler,imagesampler}
// .index) on the node. This pass gives every symbol a range of slots in its
// kind's index space, replaces the index calls by the slot, folds what
// computes on them, and records the slots in the kind's module list
// ("sarvoth.set.<kind>.index"), which later runs read back as presets.
//
// Per (kind, space) a record keeps the symbols in registration order and
// the free slot intervals. Presets are given first (exactly for attributes
// and images, where they may overlap; only where free for samplers and
// combined image-samplers). Then every unassigned symbol takes the first
// free range long enough for it, the higher weight first, then the smaller
// size, then the earlier registration.
//
// Texture lookups decide the weights: a sampler whose lookups can take a
// short form (small slots, a cube map, a varying-fed coordinate, a dual
// lookup at a shared coordinate) is weighed up and may be held to a slot at
// most 3 or paired with the other sampler of its dual lookup; a constraint
// that cannot be met is dropped with the weight it brought. Images of those
// lookups then take their slots following the samplers'. Once every slot is
// a constant the lookups are fused into their dual and varying-fed forms.
//
// The viewport epilogue's varying is preset at slot 1. When the module has
// "vertex.shader.pieces", every defined function gets the masks of the
// attribute slots it reads in spaces 0 and 1 ("sarvoth.attribute.masks").
//
// Interval ends are computed in 64 bits over the slots [0, 0xffffffff); a
// symbol no free interval can hold stays unassigned and its index calls
// stay, for instruction selection to refuse.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothTextureFusion.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/Optional.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// One kind of index: its intrinsic, its module list and whether presets of
/// it are given even over taken slots.
struct IndexAllocationKind {
  gpuintr::ID Intrinsic;
  const char *List;
  bool KeyedBySpace;
  bool ExactPresets;
};

const IndexAllocationKind Kinds[] = {
    {gpuintr::get_attribute_index, "sarvoth.set.attribute.index", true, true},
    {gpuintr::get_image_index, "sarvoth.set.image.index", true, true},
    {gpuintr::get_sampler_index, "sarvoth.set.sampler.index", true, false},
    {gpuintr::get_imagesampler_index, "sarvoth.set.imagesampler.index", true, false},
};
const IndexAllocationKind &AttributeKind = Kinds[0];
const IndexAllocationKind &ImageKind = Kinds[1];
const IndexAllocationKind &SamplerKind = Kinds[2];
const IndexAllocationKind &CombinedKind = Kinds[3];

/// What a symbol's slot must satisfy.
enum IndexConstraint : int32_t {
  NoConstraint = 0,
  CubeMapSlot = 1,   ///< at most 3, for a cube-map lookup
  PairedSlot = 2,    ///< beside its partner's, for a dual lookup
  VaryingSlot = 3,   ///< at most 3, for a varying-fed lookup
};

constexpr uint64_t SlotSpaceEnd = 0xffffffff;

/// The low 32 bits of operand I of a symbol node when it is an integer
/// constant.
Optional<uint32_t> getSymbolField(const MDNode &Symbol, unsigned I) {
  if (Symbol.getNumOperands() <= I)
    return None;
  const auto *C = mdconst::dyn_extract_or_null<ConstantInt>(Symbol.getOperand(I));
  if (!C)
    return None;
  return uint32_t(C->getValue().getLoBits(32).getZExtValue());
}

struct IndexEntry {
  uint32_t Sequence;
  /// The record's (intrinsic, space): sequence numbers count per record.
  uint64_t Record;
  MDNode *Symbol;
  uint32_t Size;
  uint32_t Weight = 1;
  int32_t State = NoConstraint;
  /// The other sampler of a dual lookup (state PairedSlot).
  IndexEntry *Partner = nullptr;
  /// The last dual group that listed the entry, an index into the groups.
  unsigned Group = ~0u;
  /// The module's index calls of the symbol, replaced when it gets its slot.
  /// Kept here because the symbol's node, shared by every module of the
  /// context, lists the calls of all of them.
  SmallVector<CallInst *, 1> Calls;

  /// Adds to the weight and raises the constraint to at least State.
  void addWeight(uint32_t W, int32_t AtLeast) {
    Weight += W;
    State = std::max(State, AtLeast);
  }
  /// Gives up the constraint and the weight that came with it.
  void dropConstraint(uint32_t W) {
    Weight = Weight > W ? Weight - W : 0;
    State = NoConstraint;
  }
};

/// Higher weight first, then smaller size, then earlier registration.
struct IndexEntryPriority {
  bool operator()(const IndexEntry *A, const IndexEntry *B) const {
    if (A->Weight != B->Weight)
      return A->Weight > B->Weight;
    if (A->Size != B->Size)
      return A->Size < B->Size;
    if (A->Sequence != B->Sequence)
      return A->Sequence < B->Sequence;
    // Dual pairing orders the entries of several records in one set.
    return A->Record < B->Record;
  }
};

/// The symbols of one kind and space, and their slots.
struct IndexRecord {
  IndexRecord(const IndexAllocationKind &Kind, uint64_t Key) : Kind(Kind), Key(Key) { Free[0] = SlotSpaceEnd; }

  IndexEntry *findEntry(const MDNode *Symbol) const { return BySymbol.lookup(Symbol); }
  IndexEntry &addEntry(MDNode *Symbol, uint32_t Size) {
    auto [It, Added] = BySymbol.try_emplace(Symbol, nullptr);
    if (Added) {
      Entries.push_back(std::make_unique<IndexEntry>(IndexEntry{uint32_t(Entries.size()), Key, Symbol, Size}));
      It->second = Entries.back().get();
    }
    return *It->second;
  }
  Optional<uint32_t> assignedIndexOf(const IndexEntry &E) const {
    return E.Sequence < Assigned.size() ? Assigned[E.Sequence] : None;
  }
  /// The start of the first free interval of at least Size slots.
  Optional<uint32_t> firstFit(uint32_t Size) const {
    for (const auto &[Start, End] : Free)
      if (End - Start >= Size)
        return uint32_t(Start);
    return None;
  }

  const IndexAllocationKind &Kind;
  const uint64_t Key;
  SmallVector<std::unique_ptr<IndexEntry>, 8> Entries;
  DenseMap<const MDNode *, IndexEntry *> BySymbol;
  /// Sequence number to slot, for the entries given one.
  std::vector<Optional<uint32_t>> Assigned;
  /// Free half-open intervals [start, end), by start.
  std::map<uint64_t, uint64_t> Free;
};

class SarvothIndexAllocation : public ModulePass {
public:
  static char ID;

  SarvothIndexAllocation() : ModulePass(ID) {
    initializeSarvothIndexAllocationPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Sarvoth Index Allocation"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.addRequired<TargetLibraryInfoWrapperPass>();
    AU.setPreservesCFG();
  }
  bool runOnModule(Module &M) override;

private:
  using RecordKey = std::pair<unsigned, uint32_t>;

  IndexRecord &getRecord(const IndexAllocationKind &Kind, uint32_t Space) {
    std::unique_ptr<IndexRecord> &R = Records[{unsigned(Kind.Intrinsic), Kind.KeyedBySpace ? Space : 0}];
    if (!R)
      R = std::make_unique<IndexRecord>(Kind, uint64_t(Kind.Intrinsic) << 32 | (Kind.KeyedBySpace ? Space : 0));
    return *R;
  }
  IndexRecord *findRecord(const IndexAllocationKind &Kind, uint32_t Space) {
    auto It = Records.find({unsigned(Kind.Intrinsic), Kind.KeyedBySpace ? Space : 0});
    return It == Records.end() ? nullptr : It->second.get();
  }

  void collectIndexCalls(Module &M, const IndexAllocationKind &Kind);
  void collectPieceAttributes(Module &M);
  void presetViewportVarying(Module &M);
  bool applyIndexList(Module &M, const IndexAllocationKind &Kind);
  bool assignIndex(IndexEntry &E, IndexRecord &R, uint32_t Slot, bool Exact);
  bool allocateRecord(Module &M, IndexRecord &R);
  IndexEntry *findSamplerEntry(const CallInst &Lookup, const IndexRecord &R) const;
  void weighSamplerUses(IndexRecord &R);
  void pairDualTextureSamplers();
  void allocateVaryingTextureImages(IndexRecord &R);
  void allocateImagesBySampler(const SetVector<CallInst *> &Candidates, uint64_t SamplerLimit, uint64_t SlotLimit,
                               IndexRecord &R);
  void scanFusionCandidates();
  bool fuseTextures(Module &M);
  template <typename Fn> void forEachRecord(std::initializer_list<const IndexAllocationKind *> Of, Fn Body) {
    for (auto &[Key, R] : Records)
      if (is_contained(Of, &R->Kind))
        Body(*R);
  }
  void writeIndexList(Module &M, const IndexRecord &R);
  void writeAttributeMasks(Module &M);
  void foldIndexUsers(Module &M);
  void eraseReplacedCalls();

  std::map<RecordKey, std::unique_ptr<IndexRecord>> Records;
  SetVector<Instruction *> FoldWorklist;
  SmallVector<CallInst *, 16> ReplacedCalls;
  /// The attribute symbols each function reads, for the masks.
  MapVector<const Function *, SmallVector<const MDNode *, 4>> PieceAttributes;

  TextureFusionCandidates Fusion;
  /// The module's texture lookups in module order, once every preset is in.
  SmallVector<CallInst *, 32> Lookups;
  /// Lookups whose slots are small enough for the short forms, and
  /// cube-map lookups with slots at most 3.
  SetVector<CallInst *> SmallIndexTextures, CubeTextures;
  /// Sampler entries of the lookups of one dual lookup candidate each.
  SmallVector<SmallSetVector<IndexEntry *, 4>, 8> DualGroups;
};

} // namespace

char SarvothIndexAllocation::ID = 0;
INITIALIZE_PASS_BEGIN(SarvothIndexAllocation, "SarvothIndexAllocation", "Sarvoth Index Allocation",
                      /*cfg=*/false, /*analysis=*/false)
INITIALIZE_PASS_DEPENDENCY(TargetLibraryInfoWrapperPass)
INITIALIZE_PASS_END(SarvothIndexAllocation, "SarvothIndexAllocation", "Sarvoth Index Allocation",
                    /*cfg=*/false, /*analysis=*/false)

ModulePass *llvm::createSarvothIndexAllocationPass() { return new SarvothIndexAllocation(); }

/// The module's correctly typed declaration of Id when something uses it.
static Function *getUsedIntrinsic(Module &M, gpuintr::ID Id) {
  Function *F = M.getFunction(gpuintr::getBaseName(Id));
  return F && !F->use_empty() && gpuintr::isValidDeclaration(*F) ? F : nullptr;
}

/// The symbol node of a call of an index intrinsic.
static MDNode *getCallSymbol(const CallInst &Call) {
  const auto *MD = dyn_cast<MetadataAsValue>(Call.getArgOperand(0));
  return MD ? dyn_cast<MDNode>(MD->getMetadata()) : nullptr;
}

/// The calls of Decl made directly, in use-list order.
static SmallVector<CallInst *, 16> getCalls(Function &Decl) {
  SmallVector<CallInst *, 16> Calls;
  for (User *U : Decl.users())
    if (auto *Call = dyn_cast<CallInst>(U); Call && Call->getCalledOperand() == &Decl)
      Calls.push_back(Call);
  return Calls;
}

void SarvothIndexAllocation::collectIndexCalls(Module &M, const IndexAllocationKind &Kind) {
  Function *Decl = getUsedIntrinsic(M, Kind.Intrinsic);
  if (!Decl)
    return;
  for (CallInst *Call : getCalls(*Decl)) {
    MDNode *Symbol = getCallSymbol(*Call);
    Optional<uint32_t> Size = Symbol ? getSymbolField(*Symbol, 1) : None;
    Optional<uint32_t> Space = Symbol ? getSymbolField(*Symbol, 2) : None;
    if (Size && Space)
      getRecord(Kind, *Space).addEntry(Symbol, *Size).Calls.push_back(Call);
  }
}

void SarvothIndexAllocation::collectPieceAttributes(Module &M) {
  Function *Decl = getUsedIntrinsic(M, AttributeKind.Intrinsic);
  if (!Decl)
    return;
  for (CallInst *Call : getCalls(*Decl))
    if (const MDNode *Symbol = getCallSymbol(*Call))
      PieceAttributes[Call->getFunction()].push_back(Symbol);
}

/// The attribute index call V is computed from and the offset added to it.
static CallInst *matchAttributeIndex(Value *V, int64_t &Offset) {
  CallInst *Call = findIntrinsicBase(V, gpuintr::get_attribute_index, Offset);
  return Call && gpuintr::isValidDeclaration(*Call->getCalledFunction()) && getCallSymbol(*Call) ? Call : nullptr;
}

void SarvothIndexAllocation::presetViewportVarying(Module &M) {
  Function *Epilogue = getUsedIntrinsic(M, gpuintr::viewport_transform_stcvt);
  if (!Epilogue)
    return;
  auto *Call = dyn_cast<CallInst>(Epilogue->use_begin()->getUser());
  if (!Call || Call->getCalledOperand() != Epilogue)
    return;
  int64_t Offset;
  CallInst *Index = matchAttributeIndex(Call->getArgOperand(1), Offset);
  if (!Index)
    return;
  LLVMContext &Ctx = M.getContext();
  Metadata *Tuple[] = {getCallSymbol(*Index),
                       ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), uint32_t(1 - Offset)))};
  M.getOrInsertNamedMetadata(AttributeKind.List)->addOperand(MDNode::get(Ctx, Tuple));
}

bool SarvothIndexAllocation::assignIndex(IndexEntry &E, IndexRecord &R, uint32_t Slot, bool Exact) {
  if (Optional<uint32_t> Assigned = R.assignedIndexOf(E))
    return *Assigned == Slot;
  const uint64_t Start = Slot, End = Start + E.Size;
  auto &Free = R.Free;
  if (Exact) {
    // Take [Start, End) out of every interval it overlaps, taken or not.
    for (auto It = Free.begin(); It != Free.end();) {
      auto [A, B] = *It;
      if (B <= Start || A >= End) {
        ++It;
        continue;
      }
      It = Free.erase(It);
      if (A < Start)
        Free[A] = Start;
      if (End < B) {
        Free[End] = B;
        break;
      }
    }
  } else {
    auto It = Free.upper_bound(Start);
    if (It == Free.begin())
      return false;
    --It;
    auto [A, B] = *It;
    if (End > B)
      return false;
    Free.erase(It);
    if (A < Start)
      Free[A] = Start;
    if (End != B)
      Free[End] = B;
  }
  if (R.Assigned.size() <= E.Sequence)
    R.Assigned.resize(R.Entries.size());
  R.Assigned[E.Sequence] = Slot;

  // Every index call of the symbol's kind in this module now reads the slot.
  Constant *Value = ConstantInt::get(Type::getInt32Ty(E.Symbol->getContext()), Slot);
  for (CallInst *Call : E.Calls) {
    if (!Call->getType()->isIntegerTy(32))
      continue;
    for (User *CallUser : Call->users())
      if (auto *I = dyn_cast<Instruction>(CallUser))
        FoldWorklist.insert(I);
    Call->replaceAllUsesWith(Value);
    ReplacedCalls.push_back(Call);
  }
  E.Calls.clear();
  return true;
}

void SarvothIndexAllocation::eraseReplacedCalls() {
  for (CallInst *Call : ReplacedCalls)
    Call->eraseFromParent();
  ReplacedCalls.clear();
}

bool SarvothIndexAllocation::applyIndexList(Module &M, const IndexAllocationKind &Kind) {
  NamedMDNode *List = M.getNamedMetadata(Kind.List);
  if (!List)
    return false;
  for (const MDNode *Tuple : List->operands()) {
    if (Tuple->getNumOperands() != 2)
      continue;
    auto *Symbol = dyn_cast_or_null<MDNode>(Tuple->getOperand(0).get());
    const auto *Slot = mdconst::dyn_extract_or_null<ConstantInt>(Tuple->getOperand(1));
    if (!Symbol || !Slot)
      continue;
    Optional<uint32_t> Space = getSymbolField(*Symbol, 2);
    if (!Space)
      continue;
    // A symbol of this kind with an index call here has its entry already.
    // Otherwise a preset for a symbol some call of this module uses still
    // opens the record; the symbol's node, shared by the modules of the
    // context, is searched only then.
    IndexRecord *R = findRecord(Kind, *Space);
    IndexEntry *E = R ? R->findEntry(Symbol) : nullptr;
    if (!E) {
      MetadataAsValue *AsValue = MetadataAsValue::getIfExists(M.getContext(), Symbol);
      if (AsValue && any_of(AsValue->users(), [&M](const User *U) {
            return isa<CallInst>(U) && cast<CallInst>(U)->getModule() == &M;
          }))
        getRecord(Kind, *Space);
      continue;
    }
    assignIndex(*E, *R, uint32_t(Slot->getValue().getLoBits(32).getZExtValue()), Kind.ExactPresets);
  }
  eraseReplacedCalls();
  List->clearOperands();
  return true;
}

bool SarvothIndexAllocation::allocateRecord(Module &M, IndexRecord &R) {
  if (!getUsedIntrinsic(M, R.Kind.Intrinsic))
    return false;
  std::set<IndexEntry *, IndexEntryPriority> Pending;
  for (const auto &E : R.Entries)
    Pending.insert(E.get());
  bool Assigned = false;
  auto Assign = [&](IndexEntry &E, Optional<uint32_t> Slot) {
    // An entry no free interval can hold keeps its index calls.
    if (Slot)
      assignIndex(E, R, *Slot, /*Exact=*/false);
    Assigned = true;
  };
  while (!Pending.empty()) {
    IndexEntry *E = *Pending.begin();
    Pending.erase(Pending.begin());
    if (R.assignedIndexOf(*E))
      continue;
    Optional<uint32_t> Slot = R.firstFit(E->Size);
    const bool Low = Slot && *Slot <= 3;
    switch (E->State) {
    case CubeMapSlot:
    case VaryingSlot:
      if (!Low) {
        E->dropConstraint(3);
        Pending.insert(E);
        continue;
      }
      break;
    case PairedSlot: {
      IndexEntry *P = E->Partner;
      if (!P) // grouped but never paired: no partner to wait for
        break;
      // A partner of another record cannot share this record's slots.
      if (P->Record != R.Key || R.assignedIndexOf(*P)) {
        E->dropConstraint(2);
        Pending.insert(E);
        continue;
      }
      if (!Slot || *Slot > 2) {
        Pending.erase(P);
        P->dropConstraint(2);
        E->dropConstraint(2);
        Pending.insert(P);
        Pending.insert(E);
        continue;
      }
      Assign(*E, Slot);
      Assign(*P, R.firstFit(P->Size));
      continue;
    }
    default:
      break;
    }
    Assign(*E, Slot);
  }
  eraseReplacedCalls();
  return Assigned;
}

IndexEntry *SarvothIndexAllocation::findSamplerEntry(const CallInst &Lookup, const IndexRecord &R) const {
  uint32_t Offset;
  CallInst *Index = matchIndexExpression(Lookup.getArgOperand(3), gpuintr::get_sampler_index, Offset);
  if (!Index)
    Index = matchIndexExpression(Lookup.getArgOperand(3), gpuintr::get_imagesampler_index, Offset);
  MDNode *Symbol = Index ? getCallSymbol(*Index) : nullptr;
  return Symbol ? R.findEntry(Symbol) : nullptr;
}

/// Whether a lookup's result is blended, directly or through one shuffle.
static bool feedsBlend(const CallInst &Lookup) {
  auto IsBlend = [](const User *U) {
    const auto *Call = dyn_cast<CallInst>(U);
    if (!Call)
      return false;
    gpuintr::ID Id = gpuintr::getIntrinsicID(*Call);
    return Id == gpuintr::blend || Id == gpuintr::blend_d3d || Id == gpuintr::blend_d3d_3;
  };
  for (const User *U : Lookup.users()) {
    if (IsBlend(U))
      return true;
    if (isa<ShuffleVectorInst>(U) && any_of(U->users(), IsBlend))
      return true;
  }
  return false;
}

/// Whether a lookup's sampler and texture slots are each a constant at most
/// 3 or an index expression of their kind with an offset at most 3.
static bool hasSlotsAtMost3(const CallInst &Lookup) {
  auto Fits = [](Value *V, gpuintr::ID Kind) {
    uint32_t Offset;
    if (const auto *C = dyn_cast<ConstantInt>(V))
      return getLow64Bits(*C) <= 3;
    return (matchIndexExpression(V, Kind, Offset) ||
            matchIndexExpression(V, gpuintr::get_imagesampler_index, Offset)) &&
           Offset <= 3;
  };
  return Fits(Lookup.getArgOperand(3), gpuintr::get_sampler_index) &&
         Fits(Lookup.getArgOperand(4), gpuintr::get_image_index);
}

void SarvothIndexAllocation::weighSamplerUses(IndexRecord &R) {
  auto Weigh = [&](const CallInst &Lookup, uint32_t W, int32_t State) -> IndexEntry * {
    IndexEntry *E = findSamplerEntry(Lookup, R);
    if (E)
      E->addWeight(W, State);
    return E;
  };
  // Each record's walk weighs every lookup once, as if its samplers were
  // the module's only ones: a lookup taken into the small-index set by an
  // earlier record's walk still weighs this record's samplers.
  SmallPtrSet<const CallInst *, 32> Weighed;
  auto Take = [&](CallInst *Lookup) {
    SmallIndexTextures.insert(Lookup);
    return Weighed.insert(Lookup).second;
  };
  SmallVector<CallInst *, 4> Partners;
  for (CallInst *C : Lookups) {
    if (C->arg_size() > 6 || Weighed.count(C))
      continue;
    auto *VT = dyn_cast<FixedVectorType>(C->getType());
    if (!VT || VT->getNumElements() != 4)
      continue;
    const bool Small = hasSmallTextureIndices(*C);
    if (Small) {
      Take(C);
      Weigh(*C, 2, NoConstraint);
    }
    if (hasSlotsAtMost3(*C) && isCubeMapLookup(*C)) {
      CubeTextures.insert(C);
      Weigh(*C, 3, CubeMapSlot);
    }
    VaryingTextureSource Source;
    if (isVaryingTextureCandidate(*C, Source)) {
      Fusion.VaryingTextures.insert(C);
      Fusion.VaryingSources[C] = Source;
      Weigh(*C, 3, VaryingSlot);
    }
    Partners.clear();
    if (!Small || !collectDualTexturePartners(*C, Partners, Fusion.Discards))
      continue;
    SmallSetVector<IndexEntry *, 4> Group;
    Partners.insert(Partners.begin(), C);
    for (CallInst *T : Partners) {
      const bool Known = !Take(T);
      const uint32_t First = Known ? 1 : 3, Second = Known ? 2 : 4;
      Fusion.DualTextures.insert(T);
      if (IndexEntry *E = Weigh(*T, feedsBlend(*T) ? First : Second, PairedSlot))
        Group.insert(E);
    }
    if (!Group.empty())
      DualGroups.push_back(std::move(Group));
  }
}

void SarvothIndexAllocation::pairDualTextureSamplers() {
  for (unsigned G = 0; G != DualGroups.size(); ++G)
    for (IndexEntry *E : DualGroups[G])
      E->Group = G;
  std::set<IndexEntry *, IndexEntryPriority> Members;
  for (const auto &Group : DualGroups)
    Members.insert(Group.begin(), Group.end());
  while (!Members.empty()) {
    IndexEntry *E = *Members.begin();
    Members.erase(Members.begin());
    const auto &Group = DualGroups[E->Group];
    auto Partner = find_if(Members, [&Group](IndexEntry *F) { return Group.count(F); });
    if (Partner == Members.end()) {
      E->dropConstraint(2);
      continue;
    }
    IndexEntry *F = *Partner;
    Members.erase(Partner);
    E->Partner = F;
    F->Partner = E;
  }
}

/// The entry in R of the image or combined index expression a lookup's
/// texture slot is, with the expression's offset.
static IndexEntry *findTextureEntry(const CallInst &Lookup, const IndexRecord &R, uint32_t &Offset) {
  CallInst *Index = matchIndexExpression(Lookup.getArgOperand(4), gpuintr::get_imagesampler_index, Offset);
  if (!Index)
    Index = matchIndexExpression(Lookup.getArgOperand(4), gpuintr::get_image_index, Offset);
  MDNode *Symbol = Index ? getCallSymbol(*Index) : nullptr;
  return Symbol ? R.findEntry(Symbol) : nullptr;
}

void SarvothIndexAllocation::allocateVaryingTextureImages(IndexRecord &R) {
  for (CallInst *C : Fusion.VaryingTextures) {
    uint32_t Offset;
    if (IndexEntry *E = findTextureEntry(*C, R, Offset)) {
      // The image takes the sampler's slot, so that a varying-fed lookup
      // reads one slot for both.
      const auto *Sampler = dyn_cast<ConstantInt>(C->getArgOperand(3));
      if (!Sampler || getLow64Bits(*Sampler) > 3 || Offset > getLow64Bits(*Sampler) ||
          !assignIndex(*E, R, uint32_t(getLow64Bits(*Sampler)) - Offset, /*Exact=*/false))
        continue;
    }
    MDNode *Symbol = Fusion.VaryingSources.lookup(C).AttributeSymbol;
    Optional<uint32_t> Space = Symbol ? getSymbolField(*Symbol, 2) : None;
    if (!Space)
      continue;
    IndexRecord &Attributes = getRecord(AttributeKind, *Space);
    IndexEntry *A = Attributes.findEntry(Symbol);
    if (!A || Attributes.assignedIndexOf(*A))
      continue;
    if (Optional<uint32_t> Slot = Attributes.firstFit(A->Size); Slot && *Slot <= 3)
      assignIndex(*A, Attributes, *Slot, /*Exact=*/false);
  }
}

void SarvothIndexAllocation::allocateImagesBySampler(const SetVector<CallInst *> &Candidates, uint64_t SamplerLimit,
                                                     uint64_t SlotLimit, IndexRecord &R) {
  for (CallInst *C : Candidates) {
    uint32_t Offset;
    IndexEntry *E = findTextureEntry(*C, R, Offset);
    const auto *Sampler = dyn_cast<ConstantInt>(C->getArgOperand(3));
    if (!E || !Sampler || getLow64Bits(*Sampler) > SamplerLimit)
      continue;
    Optional<uint32_t> Slot = R.firstFit(E->Size);
    if (Slot && uint64_t(*Slot) + Offset <= SlotLimit)
      assignIndex(*E, R, *Slot, /*Exact=*/false);
  }
}

void SarvothIndexAllocation::scanFusionCandidates() {
  SmallVector<CallInst *, 4> Partners;
  for (CallInst *C : Lookups) {
    if (Fusion.DualTextures.count(C) || Fusion.VaryingTextures.count(C))
      continue;
    VaryingTextureSource Source;
    if (isVaryingTextureCandidate(*C, Source)) {
      Fusion.VaryingTextures.insert(C);
      Fusion.VaryingSources[C] = Source;
    }
    Partners.clear();
    if (hasSmallTextureIndices(*C) && collectDualTexturePartners(*C, Partners, Fusion.Discards)) {
      Fusion.DualTextures.insert(C);
      Fusion.DualTextures.insert(Partners.begin(), Partners.end());
    }
  }
}

bool SarvothIndexAllocation::fuseTextures(Module &M) {
  SmallPtrSet<CallInst *, 16> Erased;
  bool Changed = fuseDualTextures(M, Fusion, Erased);
  Changed |= fuseVaryingTextures(M, Fusion, Erased);
  return Changed;
}

void SarvothIndexAllocation::writeIndexList(Module &M, const IndexRecord &R) {
  NamedMDNode *List = M.getOrInsertNamedMetadata(R.Kind.List);
  LLVMContext &Ctx = M.getContext();
  for (unsigned Sequence = 0; Sequence < R.Assigned.size(); ++Sequence) {
    if (!R.Assigned[Sequence])
      continue;
    Metadata *Tuple[] = {R.Entries[Sequence]->Symbol,
                         ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), *R.Assigned[Sequence]))};
    List->addOperand(MDNode::get(Ctx, Tuple));
  }
}

void SarvothIndexAllocation::writeAttributeMasks(Module &M) {
  LLVMContext &Ctx = M.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  NamedMDNode *List = M.getOrInsertNamedMetadata("sarvoth.attribute.masks");
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    uint32_t Masks[2] = {0, 0};
    for (const MDNode *Symbol : PieceAttributes.lookup(&F)) {
      Optional<uint32_t> Space = getSymbolField(*Symbol, 2);
      if (!Space || *Space > 1)
        continue;
      const IndexRecord *R = findRecord(AttributeKind, *Space);
      const IndexEntry *E = R ? R->findEntry(Symbol) : nullptr;
      Optional<uint32_t> Slot = E ? R->assignedIndexOf(*E) : None;
      if (Slot && *Slot < 32)
        Masks[*Space] |= 1u << *Slot;
    }
    Metadata *Tuple[] = {ValueAsMetadata::get(&F), ConstantAsMetadata::get(ConstantInt::get(I32, Masks[0])),
                         ConstantAsMetadata::get(ConstantInt::get(I32, Masks[1]))};
    List->addOperand(MDNode::get(Ctx, Tuple));
  }
}

void SarvothIndexAllocation::foldIndexUsers(Module &M) {
  const DataLayout &DL = M.getDataLayout();
  while (!FoldWorklist.empty()) {
    Instruction *I = FoldWorklist.pop_back_val();
    if (I->use_empty())
      continue;
    Constant *C = ConstantFoldInstruction(
        I, DL, &getAnalysis<TargetLibraryInfoWrapperPass>().getTLI(*I->getFunction()));
    if (!C)
      continue;
    for (User *U : I->users())
      if (auto *UI = dyn_cast<Instruction>(U))
        FoldWorklist.insert(UI);
    I->replaceAllUsesWith(C);
    I->eraseFromParent();
  }
}

bool SarvothIndexAllocation::runOnModule(Module &M) {
  Records.clear();
  FoldWorklist.clear();
  ReplacedCalls.clear();
  PieceAttributes.clear();
  Fusion.clear();
  Lookups.clear();
  SmallIndexTextures.clear();
  CubeTextures.clear();
  DualGroups.clear();
  const bool HasPieces = M.getNamedMetadata("vertex.shader.pieces");
  auto IsUsed = [&M](const IndexAllocationKind &Kind) { return getUsedIntrinsic(M, Kind.Intrinsic) != nullptr; };
  const bool SamplersUsed = IsUsed(SamplerKind), ImagesUsed = IsUsed(ImageKind),
             CombinedUsed = IsUsed(CombinedKind);

  for (const IndexAllocationKind &Kind : Kinds)
    collectIndexCalls(M, Kind);
  if (HasPieces)
    collectPieceAttributes(M);
  presetViewportVarying(M);

  bool Changed = false;
  for (const IndexAllocationKind &Kind : Kinds)
    Changed |= applyIndexList(M, Kind);

  mapTexturesToDiscards(M, Fusion.Discards);
  foldIndexUsers(M);
  // Each callee's declaration is checked once.
  IntrinsicIDCache Callees;
  for (Function &F : M)
    for (Instruction &I : instructions(F))
      if (auto *Call = dyn_cast<CallInst>(&I)) {
        unsigned Id = Callees.get(*Call);
        if (Id == gpuintr::texture || Id == gpuintr::texture_conv)
          Lookups.push_back(Call);
      }
  // Without index calls nothing is allocated: the presets are written back
  // and the lookups whose slots are constants already are fused.
  const bool Allocating = any_of(Kinds, IsUsed);
  if (Allocating && (SamplersUsed || CombinedUsed)) {
    forEachRecord({&SamplerKind, &CombinedKind}, [&](IndexRecord &R) { weighSamplerUses(R); });
    pairDualTextureSamplers();
    forEachRecord({&SamplerKind, &CombinedKind}, [&](IndexRecord &R) { Changed |= allocateRecord(M, R); });
  }
  if (Allocating && (CombinedUsed || ImagesUsed)) {
    foldIndexUsers(M);
    forEachRecord({&ImageKind, &CombinedKind}, [&](IndexRecord &R) { allocateVaryingTextureImages(R); });
    if (!CombinedUsed)
      forEachRecord({&ImageKind}, [&](IndexRecord &R) {
        allocateImagesBySampler(CubeTextures, 3, 3, R);
        allocateImagesBySampler(SmallIndexTextures, 7, 7, R);
      });
  }
  if (Allocating) {
    eraseReplacedCalls();
    for (auto &[Key, R] : Records)
      Changed |= allocateRecord(M, *R);
  }
  for (auto &[Key, R] : Records)
    writeIndexList(M, *R);
  // The masks follow the slots just given as well as the presets.
  if (HasPieces)
    writeAttributeMasks(M);
  foldIndexUsers(M);
  if (!Allocating)
    scanFusionCandidates();
  // The fused lookups are a change of their own.
  Changed |= fuseTextures(M);
  return Changed;
}
