//===- HandleProgramScopeVariables.cpp - Program-scope variable block -----===//
//
// Two steps. The promotion, only when a global-space variable reaches a
// constant-space pointer, recreates every global and function with types in
// which the constant address space no longer appears. The packing then gives
// each global-space variable defined by the program a member of one block
// structure and points every use at that member.
//
//===----------------------------------------------------------------------===//

#include "clcc/HandleProgramScopeVariables.h"

#include "clcc/OpenCLTypes.h"
#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/Optional.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

#include <vector>

using namespace llvm;

namespace llvm {
void initializeHandleProgramScopeVariablesPass(PassRegistry &Registry);
} // namespace llvm

namespace clcc {

namespace {

constexpr unsigned GlobalAddressSpace = 1;
constexpr unsigned ConstantAddressSpace = 2;

const char *const BlockTypeName = "__bifl_psv_struct";
const char *const BlockPointerName = "__bifl_psv_struct_ptr";
const char *const BlockInitializerName = "__bifl_psv_const_init";

/// Whether T reaches a data pointer into the constant address space. Sampler
/// handles are pointers into that space too, but they are opaque handles the
/// image built-ins take as they are: they never count. The trigger of the
/// promotion looks at the data a variable holds; the rewrite (ForRewrite)
/// also changes vectors of pointers and the types of functions.
bool reachesConstantPointer(Type *T, bool ForRewrite, SmallPtrSetImpl<StructType *> &Seen) {
  if (auto *Pointer = dyn_cast<PointerType>(T)) {
    if (Pointer->isOpaque() || isSamplerType(Pointer))
      return false;
    return Pointer->getAddressSpace() == ConstantAddressSpace ||
           reachesConstantPointer(Pointer->getNonOpaquePointerElementType(), ForRewrite, Seen);
  }
  if (auto *Array = dyn_cast<ArrayType>(T))
    return reachesConstantPointer(Array->getElementType(), ForRewrite, Seen);
  if (auto *Struct = dyn_cast<StructType>(T)) {
    if (!Seen.insert(Struct).second)
      return false;
    return any_of(Struct->elements(),
                  [&](Type *Member) { return reachesConstantPointer(Member, ForRewrite, Seen); });
  }
  if (!ForRewrite)
    return false;
  if (auto *Vector = dyn_cast<VectorType>(T))
    return reachesConstantPointer(Vector->getElementType(), ForRewrite, Seen);
  if (auto *FnTy = dyn_cast<FunctionType>(T))
    return any_of(FnTy->subtypes(), [&](Type *Part) { return reachesConstantPointer(Part, ForRewrite, Seen); });
  return false;
}

/// Whether remapConstantPointerType changes T.
bool changesUnderRemap(Type *T) {
  SmallPtrSet<StructType *, 8> Seen;
  return reachesConstantPointer(T, /*ForRewrite=*/true, Seen);
}

class ConstantPointerTypeRemapper : public ValueMapTypeRemapper {
public:
  explicit ConstantPointerTypeRemapper(ConstantPointerTypeMap &TypeMap) : TypeMap(TypeMap) {}
  Type *remapType(Type *SrcTy) override { return remapConstantPointerType(SrcTy, TypeMap); }

private:
  ConstantPointerTypeMap &TypeMap;
};

/// Attributes that carry a type (byval, sret, elementtype and the like) with
/// that type remapped.
AttributeList remapAttributeTypes(LLVMContext &Ctx, AttributeList Attributes, ConstantPointerTypeMap &TypeMap) {
  for (unsigned Index : Attributes.indexes())
    for (Attribute A : Attributes.getAttributes(Index))
      if (A.isTypeAttribute() && A.getValueAsType())
        Attributes = Attributes.replaceAttributeTypeAtIndex(Ctx, Index, A.getKindAsEnum(),
                                                            remapConstantPointerType(A.getValueAsType(), TypeMap));
  return Attributes;
}

/// The promotion step: rebuilds the module without the constant address
/// space. Every mapped value has the remapped type of the value it replaces;
/// this is what keeps instructions and constants over them well typed.
class ConstantSpacePromotion final : public ValueMaterializer {
public:
  explicit ConstantSpacePromotion(Module &M) : M(M), Remapper(TypeMap) {}

  void promote();
  /// Erases the replaced globals and functions nothing uses any more.
  void removeDeadValues();
  const SmallPtrSetImpl<GlobalVariable *> &replacedGlobals() const { return Replaced; }

  /// Constants inside cloned bodies go through mapConstant too, so that casts
  /// whose address spaces meet stay valid casts.
  Value *materialize(Value *V) override {
    if (auto *C = dyn_cast<Constant>(V))
      if (!isa<BlockAddress>(C))
        return mapConstant(C);
    return nullptr;
  }

private:
  Type *remap(Type *T) { return remapConstantPointerType(T, TypeMap); }
  void recreateGlobals();
  void recreateFunctions();
  /// The name a function's replacement takes: an overloaded intrinsic's name
  /// follows its remapped types, which may name an existing declaration.
  std::string replacementName(Function &F, StringRef OldName, FunctionType *NewType);
  void mapInitializers();
  void cloneBodies();
  Constant *mapConstant(Constant *C);
  Constant *mapConstantExpr(ConstantExpr *CE);
  /// Casts of the body whose address spaces the rewrite made equal, or made
  /// differ, become the cast that fits.
  void repairCasts(Function &F);

  Module &M;
  ConstantPointerTypeMap TypeMap;
  ConstantPointerTypeRemapper Remapper;
  ValueToValueMapTy ValueMap;
  DenseMap<GlobalVariable *, GlobalVariable *> ReverseMap;
  DenseMap<Constant *, Constant *> MappedConstants;
  std::vector<GlobalVariable *> OldGlobals;
  std::vector<Function *> OldFunctions;
  SmallVector<GlobalVariable *, 16> NewGlobals;
  SmallPtrSet<GlobalVariable *, 16> Replaced;
};

void ConstantSpacePromotion::promote() {
  recreateGlobals();
  recreateFunctions();
  mapInitializers();
  cloneBodies();
}

void ConstantSpacePromotion::recreateGlobals() {
  for (GlobalVariable &G : M.globals())
    OldGlobals.push_back(&G);
  for (GlobalVariable *G : OldGlobals) {
    Type *ValueType = G->getValueType();
    const unsigned AddressSpace = G->getAddressSpace();
    const bool ProgramScope = AddressSpace == GlobalAddressSpace || AddressSpace == ConstantAddressSpace;
    if (isSamplerType(ValueType) || (!ProgramScope && !changesUnderRemap(ValueType))) {
      // Kept as it is; where its address type changes, its uses in the
      // rebuilt code see it through a cast.
      Type *NewType = remap(G->getType());
      if (NewType != G->getType())
        ValueMap[G] = ConstantExpr::getPointerBitCastOrAddrSpaceCast(G, NewType);
      continue;
    }

    std::string Name = G->getName().str();
    G->setName("");
    GlobalVariable *NG;
    if (ProgramScope) {
      // Declarations stay external: an internal declaration is no valid IR.
      // The declared alignment stays, for the accesses keep relying on it.
      NG = new GlobalVariable(M, remap(ValueType), /*isConstant=*/false,
                              G->isDeclaration() ? G->getLinkage() : GlobalValue::InternalLinkage, nullptr, Name,
                              nullptr, GlobalValue::NotThreadLocal, GlobalAddressSpace);
      NG->setAlignment(G->getAlign());
    } else {
      // A variable of another space (a kernel's local array of constant
      // pointers) keeps its space and everything else; only its type changes.
      NG = new GlobalVariable(M, remap(ValueType), G->isConstant(), G->getLinkage(), nullptr, Name, nullptr,
                              G->getThreadLocalMode(), AddressSpace, G->isExternallyInitialized());
      NG->copyAttributesFrom(G);
    }
    ValueMap[G] = NG;
    ReverseMap[NG] = G;
    NewGlobals.push_back(NG);
    Replaced.insert(G);
  }
}

std::string ConstantSpacePromotion::replacementName(Function &F, StringRef OldName, FunctionType *NewType) {
  if (Intrinsic::ID Id = F.getIntrinsicID(); Id != Intrinsic::not_intrinsic && Intrinsic::isOverloaded(Id)) {
    SmallVector<Intrinsic::IITDescriptor, 8> Table;
    Intrinsic::getIntrinsicInfoTableEntries(Id, Table);
    ArrayRef<Intrinsic::IITDescriptor> Rest = Table;
    SmallVector<Type *, 4> Overloads;
    if (Intrinsic::matchIntrinsicSignature(NewType, Rest, Overloads) == Intrinsic::MatchIntrinsicTypes_Match &&
        !Intrinsic::matchIntrinsicVarArg(NewType->isVarArg(), Rest))
      return Intrinsic::getName(Id, Overloads, &M, NewType);
  }
  if (fext::gpuintr::ID Id = fext::gpuintr::getIntrinsicID(F); Id && fext::gpuintr::isOverloaded(Id)) {
    SmallVector<Type *, 4> Overloads;
    if (fext::gpuintr::matchSignature(Id, NewType, Overloads))
      return fext::gpuintr::getName(Id, Overloads, &M, NewType);
  }
  return OldName.str();
}

void ConstantSpacePromotion::recreateFunctions() {
  for (Function &F : M)
    OldFunctions.push_back(&F);
  // Names first: the replacements are named only when no old function holds
  // a name any more, so that an intrinsic whose remapped name an old
  // declaration held finds its replacement, not the old one.
  std::vector<std::string> Names;
  for (Function *F : OldFunctions)
    Names.push_back(replacementName(*F, F->getName(), remapFunctionType(F->getFunctionType(), TypeMap)));
  for (Function *F : OldFunctions)
    F->setName("");

  for (size_t I = 0; I < OldFunctions.size(); ++I) {
    Function *F = OldFunctions[I];
    FunctionType *NewType = remapFunctionType(F->getFunctionType(), TypeMap);
    Function *NF = F->isDeclaration() ? M.getFunction(Names[I]) : nullptr;
    if (!NF || !NF->isDeclaration() || NF->getFunctionType() != NewType) {
      NF = Function::Create(NewType, F->getLinkage(), F->getAddressSpace(), Names[I], &M);
      NF->copyAttributesFrom(F);
      NF->setAttributes(remapAttributeTypes(M.getContext(), NF->getAttributes(), TypeMap));
    }
    ValueMap[F] = NF;
  }
}

void ConstantSpacePromotion::mapInitializers() {
  for (GlobalVariable *NG : NewGlobals) {
    GlobalVariable *G = ReverseMap.lookup(NG);
    if (G->hasInitializer())
      NG->setInitializer(mapConstant(G->getInitializer()));
  }
  // Globals kept as they are may still name replaced values (the used lists
  // name functions): their types stay, so their initialisers map in place.
  for (GlobalVariable *G : OldGlobals)
    if (!Replaced.count(G) && G->hasInitializer()) {
      Constant *Init = mapConstant(G->getInitializer());
      if (Init != G->getInitializer() && Init->getType() == G->getValueType())
        G->setInitializer(Init);
    }
}

void ConstantSpacePromotion::cloneBodies() {
  for (Function *F : OldFunctions) {
    auto *NF = cast<Function>(ValueMap[F]);
    if (!F->isDeclaration()) {
      for (auto [Old, New] : zip(F->args(), NF->args())) {
        New.setName(Old.getName());
        ValueMap[&Old] = &New;
      }
      SmallVector<ReturnInst *, 8> Returns;
      CloneFunctionInto(NF, F, ValueMap, CloneFunctionChangeType::GlobalChanges, Returns, "", nullptr, &Remapper,
                        this);
      // The clone copies the old attributes over the new ones.
      NF->setAttributes(remapAttributeTypes(M.getContext(), NF->getAttributes(), TypeMap));
      repairCasts(*NF);
    }
  }
  // The replaced values let go of what they refer to, as the replaced
  // functions do, so that a variable whose initialiser names itself dies too.
  for (GlobalVariable *G : OldGlobals)
    if (Replaced.count(G) && G->hasInitializer()) {
      G->setInitializer(nullptr);
      G->setLinkage(GlobalValue::ExternalLinkage);
    }
  for (Function *F : OldFunctions) {
    F->dropAllReferences();
    F->setLinkage(GlobalValue::ExternalLinkage);
    // The kernel list and any other metadata name the replacement.
    if (F->isUsedByMetadata())
      ValueAsMetadata::handleRAUW(F, ValueMap[F]);
  }
}

void ConstantSpacePromotion::repairCasts(Function &F) {
  for (Instruction &I : make_early_inc_range(instructions(F))) {
    if (auto *Call = dyn_cast<CallBase>(&I))
      Call->setAttributes(remapAttributeTypes(M.getContext(), Call->getAttributes(), TypeMap));
    auto *Cast = dyn_cast<CastInst>(&I);
    if (!Cast || (Cast->getOpcode() != Instruction::BitCast && Cast->getOpcode() != Instruction::AddrSpaceCast))
      continue;
    Value *Source = Cast->getOperand(0);
    if (!Source->getType()->isPtrOrPtrVectorTy() ||
        CastInst::castIsValid(Cast->getOpcode(), Source, Cast->getType()))
      continue;
    auto *Fixed = CastInst::CreatePointerBitCastOrAddrSpaceCast(Source, Cast->getType(), "", Cast);
    Fixed->takeName(Cast);
    Fixed->setDebugLoc(Cast->getDebugLoc());
    Cast->replaceAllUsesWith(Fixed);
    Cast->eraseFromParent();
  }
}

Constant *ConstantSpacePromotion::mapConstant(Constant *C) {
  if (auto *GV = dyn_cast<GlobalValue>(C)) {
    auto Found = ValueMap.find(GV);
    return Found != ValueMap.end() ? cast<Constant>(Found->second) : C;
  }
  if (auto Found = MappedConstants.find(C); Found != MappedConstants.end())
    return Found->second;

  Constant *Result = C;
  Type *NewType = remap(C->getType());
  if (auto *CE = dyn_cast<ConstantExpr>(C)) {
    Result = mapConstantExpr(CE);
  } else if (isa<ConstantArray>(C) || isa<ConstantStruct>(C) || isa<ConstantVector>(C)) {
    SmallVector<Constant *, 8> Operands;
    for (Value *Operand : C->operands())
      Operands.push_back(mapConstant(cast<Constant>(Operand)));
    if (isa<ConstantArray>(C))
      Result = ConstantArray::get(cast<ArrayType>(NewType), Operands);
    else if (isa<ConstantStruct>(C))
      Result = ConstantStruct::get(cast<StructType>(NewType), Operands);
    else
      Result = ConstantVector::get(Operands);
  } else if (NewType != C->getType()) {
    // Values without operands whose type names the constant space: zero,
    // null, undefined and poison values of the new type.
    if (isa<ConstantAggregateZero>(C) || isa<ConstantPointerNull>(C))
      Result = Constant::getNullValue(NewType);
    else if (isa<PoisonValue>(C))
      Result = PoisonValue::get(NewType);
    else if (isa<UndefValue>(C))
      Result = UndefValue::get(NewType);
  }
  MappedConstants[C] = Result;
  return Result;
}

Constant *ConstantSpacePromotion::mapConstantExpr(ConstantExpr *CE) {
  SmallVector<Constant *, 8> Operands;
  for (Value *Operand : CE->operands())
    Operands.push_back(mapConstant(cast<Constant>(Operand)));
  Type *NewType = remap(CE->getType());
  switch (CE->getOpcode()) {
  case Instruction::GetElementPtr: {
    auto *GEP = cast<GEPOperator>(CE);
    return ConstantExpr::getGetElementPtr(remap(GEP->getSourceElementType()), Operands[0],
                                          makeArrayRef(Operands).drop_front(), GEP->isInBounds(),
                                          GEP->getInRangeIndex());
  }
  case Instruction::BitCast:
  case Instruction::AddrSpaceCast:
    if (Operands[0]->getType()->isPtrOrPtrVectorTy())
      return ConstantExpr::getPointerBitCastOrAddrSpaceCast(Operands[0], NewType);
    return CE->getWithOperands(Operands, NewType);
  default:
    return CE->getWithOperands(Operands, NewType);
  }
}

/// A constant with no uses goes into Dead; otherwise its constant users that
/// are not global values are examined. True when something was collected.
bool collectDeadConstants(Constant *C, SmallSetVector<Constant *, 16> &Dead) {
  if (C->use_empty()) {
    Dead.insert(C);
    return true;
  }
  bool Found = false;
  for (User *U : C->users())
    if (auto *Used = dyn_cast<Constant>(U); Used && !isa<GlobalValue>(Used))
      Found |= collectDeadConstants(Used, Dead);
  return Found;
}

void destroyDead(SmallSetVector<Constant *, 16> &Dead) {
  for (Constant *C : Dead) {
    if (auto *GV = dyn_cast<GlobalValue>(C))
      GV->eraseFromParent();
    else
      C->destroyConstant();
  }
}

void ConstantSpacePromotion::removeDeadValues() {
  for (bool Removed = true; Removed;) {
    Removed = false;
    SmallSetVector<Constant *, 16> Dead;
    for (GlobalVariable *G : OldGlobals) {
      if (!Replaced.count(G))
        continue;
      if (G->use_empty()) {
        Removed |= Dead.insert(G);
        continue;
      }
      // Aggregates left over from the old initialisers count as much as
      // expressions: they too keep a dead variable in use.
      for (User *U : G->users())
        if (auto *C = dyn_cast<Constant>(U); C && !isa<GlobalValue>(C))
          Removed |= collectDeadConstants(C, Dead);
    }
    for (Constant *C : Dead)
      if (auto *G = dyn_cast<GlobalVariable>(C))
        Replaced.erase(G);
    llvm::erase_if(OldGlobals, [&](GlobalVariable *G) { return Dead.count(G); });
    destroyDead(Dead);
  }

  SmallSetVector<Constant *, 16> Dead;
  for (Function *F : OldFunctions)
    for (User *U : F->users())
      if (auto *C = dyn_cast<Constant>(U); C && !isa<GlobalValue>(C))
        collectDeadConstants(C, Dead);
  destroyDead(Dead);
  // A replaced function still named somewhere the rewrite did not reach stays
  // a declaration, so that nothing refers to a deleted function.
  for (Function *F : OldFunctions)
    if (F->use_empty())
      F->eraseFromParent();
}

/// Takes the packed variables out of the lists of globals that must be kept:
/// a list names global values only, never an address inside the block, and
/// the block keeps what it holds.
void removeFromUsedLists(Module &M, const SmallPtrSetImpl<GlobalVariable *> &Packed) {
  for (const char *ListName : {"llvm.used", "llvm.compiler.used"}) {
    GlobalVariable *List = M.getNamedGlobal(ListName);
    auto *Entries = List && List->hasInitializer() ? dyn_cast<ConstantArray>(List->getInitializer()) : nullptr;
    if (!Entries)
      continue;
    SmallVector<Constant *, 16> Kept;
    for (Value *Entry : Entries->operands())
      if (!Packed.count(dyn_cast<GlobalVariable>(Entry->stripPointerCasts())))
        Kept.push_back(cast<Constant>(Entry));
    if (Kept.size() == Entries->getNumOperands())
      continue;
    if (!Kept.empty()) {
      auto *Type = ArrayType::get(Entries->getType()->getElementType(), Kept.size());
      auto *NewList = new GlobalVariable(M, Type, List->isConstant(), List->getLinkage(),
                                         ConstantArray::get(Type, Kept), "", List);
      NewList->copyAttributesFrom(List);
      NewList->takeName(List);
    }
    List->eraseFromParent();
  }
}

} // namespace

//===----------------------------------------------------------------------===//
// Type queries
//===----------------------------------------------------------------------===//

bool containsConstantPointer(Type *T) {
  SmallPtrSet<StructType *, 8> Seen;
  return reachesConstantPointer(T, /*ForRewrite=*/false, Seen);
}

Type *remapConstantPointerType(Type *T, ConstantPointerTypeMap &TypeMap) {
  if (auto Found = TypeMap.find(T); Found != TypeMap.end())
    return Found->second;

  Type *Result = T;
  if (auto *Pointer = dyn_cast<PointerType>(T)) {
    if (Pointer->isOpaque() || isSamplerType(Pointer))
      return T;
    const unsigned AddressSpace = Pointer->getAddressSpace();
    Result = PointerType::get(remapConstantPointerType(Pointer->getNonOpaquePointerElementType(), TypeMap),
                              AddressSpace == ConstantAddressSpace ? GlobalAddressSpace : AddressSpace);
  } else if (auto *Array = dyn_cast<ArrayType>(T)) {
    Result = ArrayType::get(remapConstantPointerType(Array->getElementType(), TypeMap), Array->getNumElements());
  } else if (auto *Vector = dyn_cast<VectorType>(T)) {
    // Only vectors of pointers change.
    Result = VectorType::get(remapConstantPointerType(Vector->getElementType(), TypeMap), Vector->getElementCount());
  } else if (auto *FnTy = dyn_cast<FunctionType>(T)) {
    Result = remapFunctionType(FnTy, TypeMap);
  } else if (auto *Struct = dyn_cast<StructType>(T)) {
    if (Struct->isOpaque() || !changesUnderRemap(Struct)) {
      Result = T;
    } else if (Struct->isLiteral()) {
      SmallVector<Type *, 8> Members;
      for (Type *Member : Struct->elements())
        Members.push_back(remapConstantPointerType(Member, TypeMap));
      Result = StructType::get(T->getContext(), Members, Struct->isPacked());
    } else {
      // The new structure exists, cached, before its members are remapped, so
      // that a member pointing back at the structure points at the new one.
      StructType *New = StructType::create(T->getContext());
      if (Struct->hasName()) {
        std::string Name = Struct->getName().str();
        Struct->setName("");
        New->setName(Name);
      }
      TypeMap[T] = New;
      TypeMap[New] = New;
      SmallVector<Type *, 8> Members;
      for (Type *Member : Struct->elements())
        Members.push_back(remapConstantPointerType(Member, TypeMap));
      New->setBody(Members, Struct->isPacked());
      Result = New;
    }
  }
  TypeMap[T] = Result;
  return Result;
}

FunctionType *remapFunctionType(FunctionType *FT, ConstantPointerTypeMap &TypeMap) {
  SmallVector<Type *, 8> Parameters;
  for (Type *Parameter : FT->params())
    Parameters.push_back(remapConstantPointerType(Parameter, TypeMap));
  return FunctionType::get(remapConstantPointerType(FT->getReturnType(), TypeMap), Parameters, FT->isVarArg());
}

//===----------------------------------------------------------------------===//
// The pass
//===----------------------------------------------------------------------===//

char HandleProgramScopeVariables::ID = 0;

void initializeHandleProgramScopeVariablesPass(PassRegistry &Registry) {
  llvm::initializeHandleProgramScopeVariablesPass(Registry);
}

HandleProgramScopeVariables::HandleProgramScopeVariables() : ModulePass(ID) {
  clcc::initializeHandleProgramScopeVariablesPass(*PassRegistry::getPassRegistry());
}

bool HandleProgramScopeVariables::runOnModule(Module &M) {
  Variables.clear();
  MemberTypes.clear();
  MemberIndices.clear();
  BlockType = nullptr;
  // A block already built (the pass named in a pass sequence, then run again
  // by the build) stays the program's only block.
  if (M.getNamedGlobal(BlockInitializerName))
    return false;

  Optional<ConstantSpacePromotion> Promotion;
  for (GlobalVariable &G : M.globals())
    if (G.getAddressSpace() == GlobalAddressSpace && containsConstantPointer(G.getValueType())) {
      Promotion.emplace(M);
      Promotion->promote();
      break;
    }

  const SmallPtrSet<GlobalVariable *, 1> NoneReplaced;
  const bool Built = collectVariables(M, Promotion ? Promotion->replacedGlobals() : NoneReplaced);
  if (Built)
    packVariables(M);
  if (Promotion)
    Promotion->removeDeadValues();
  return Built || Promotion;
}

bool HandleProgramScopeVariables::collectVariables(Module &M, const SmallPtrSetImpl<GlobalVariable *> &Replaced) {
  const DataLayout &DL = M.getDataLayout();
  uint64_t Offset = 0;
  for (GlobalVariable &V : M.globals()) {
    Type *ValueType = V.getValueType();
    auto *Pointer = dyn_cast<PointerType>(ValueType);
    if (Pointer && !Pointer->isOpaque() && Pointer->getNonOpaquePointerElementType()->isFunctionTy())
      continue;
    // Only a definition has the initial value the block needs; an extern
    // declaration's storage is not this program's.
    if (V.getAddressSpace() != GlobalAddressSpace || Replaced.count(&V) || V.isDeclaration())
      continue;
    if (!ValueType->isSized())
      continue;

    // Members sit at their type's alignment; one declared above it gets a
    // padding member in front, for the accesses rely on the declared one.
    const Align TypeAlign = DL.getABITypeAlign(ValueType);
    const Align Wanted = std::max(TypeAlign, V.getAlign().valueOrOne());
    const uint64_t Placed = alignTo(Offset, Wanted);
    if (Placed != alignTo(Offset, TypeAlign))
      MemberTypes.push_back(ArrayType::get(Type::getInt8Ty(M.getContext()), Placed - Offset));
    Variables.push_back(&V);
    MemberIndices.push_back(MemberTypes.size());
    MemberTypes.push_back(ValueType);
    Offset = Placed + DL.getTypeAllocSize(ValueType);
  }
  return !Variables.empty();
}

void HandleProgramScopeVariables::packVariables(Module &M) {
  LLVMContext &Ctx = M.getContext();
  BlockType = StructType::create(Ctx, MemberTypes, "", /*isPacked=*/false);
  auto *BlockPointer = new GlobalVariable(M, BlockType, /*isConstant=*/false, GlobalValue::ExternalLinkage, nullptr,
                                          BlockPointerName, nullptr, GlobalValue::NotThreadLocal, GlobalAddressSpace);

  removeFromUsedLists(M, SmallPtrSet<GlobalVariable *, 16>(Variables.begin(), Variables.end()));
  Type *Int32 = Type::getInt32Ty(Ctx);
  for (auto [V, Member] : zip(Variables, MemberIndices)) {
    Constant *Indices[] = {ConstantInt::get(Int32, 0), ConstantInt::get(Int32, Member)};
    V->replaceAllUsesWith(ConstantExpr::getGetElementPtr(BlockType, BlockPointer, Indices, /*InBounds=*/false));
  }
  BlockType->setName(BlockTypeName);

  SmallVector<Constant *, 16> Initial;
  for (Type *Member : MemberTypes)
    Initial.push_back(Constant::getNullValue(Member));
  for (auto [V, Member] : zip(Variables, MemberIndices))
    Initial[Member] = V->getInitializer();
  new GlobalVariable(M, BlockType, /*isConstant=*/true, GlobalValue::ExternalLinkage,
                     ConstantStruct::get(BlockType, Initial), BlockInitializerName, nullptr,
                     GlobalValue::NotThreadLocal, 0);
}

} // namespace clcc

using clcc::HandleProgramScopeVariables;
INITIALIZE_PASS(HandleProgramScopeVariables, "HandleProgramScopeVariables",
                "Replace global program scope variables with struct accesses", false, false)
