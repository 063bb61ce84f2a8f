//===- BuiltinLibraryLinker.cpp - Linking used built-in bodies ------------===//
//
// The walk starts at the program's calls. A call of a declaration finds the
// library function of the same name (instantiating a width template when
// the library has only the placeholder width), gets a program function of
// that name and, when the library function has a body, a copy of the body,
// whose own calls are linked right away. Everything a copied body or a copied
// variable refers to in the library is linked before it is copied, so the
// program never refers into the library module.
//
//===----------------------------------------------------------------------===//

#include "clcc/BuiltinLibraryLinker.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/TypeFinder.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/Error.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

using namespace llvm;

namespace clcc {

namespace {

/// Maps the types F's attributes name (byval, sret and the other typed
/// attributes of its result and parameters), as the value mapper maps those
/// of the calls it copies.
void remapAttributeTypes(Function &F, ValueMapTypeRemapper &Types) {
  AttributeList Attrs = F.getAttributes();
  auto Remap = [&](unsigned Index) {
    for (int Kind = Attribute::FirstTypeAttr; Kind <= Attribute::LastTypeAttr; ++Kind) {
      auto TypedAttr = Attribute::AttrKind(Kind);
      if (Type *Ty = Attrs.getAttributeAtIndex(Index, TypedAttr).getValueAsType())
        Attrs = Attrs.replaceAttributeTypeAtIndex(F.getContext(), Index, TypedAttr, Types.remapType(Ty));
    }
  };
  Remap(AttributeList::ReturnIndex);
  for (unsigned ArgNo = 0; ArgNo < F.arg_size(); ++ArgNo)
    Remap(AttributeList::FirstArgIndex + ArgNo);
  F.setAttributes(Attrs);
}

/// The name without trailing ".<digits>" parts, the suffixes the context adds
/// when a structure's name is taken.
StringRef baseStructName(StringRef Name) {
  for (;;) {
    size_t Dot = Name.rfind('.');
    if (Dot == StringRef::npos || Dot + 1 == Name.size())
      return Name;
    StringRef Tail = Name.drop_front(Dot + 1);
    if (!all_of(Tail, isDigit))
      return Name;
    Name = Name.take_front(Dot);
  }
}

/// Name with the 5 of every "Dv5_" and then of every ".v5" written as Width.
std::string withWidth(StringRef Name, unsigned Width) {
  std::string Result = Name.str();
  const std::string Digits = std::to_string(Width);
  for (StringRef Pattern : {StringRef("Dv5_"), StringRef(".v5")}) {
    for (size_t At = Result.find(Pattern.data(), 0, Pattern.size()); At != std::string::npos;
         At = Result.find(Pattern.data(), At + Pattern.size() - 1 + Digits.size(), Pattern.size()))
      Result.replace(At + 2, 1, Digits);
  }
  return Result;
}

bool isPlaceholderVector(Type *Ty) {
  auto *Vector = dyn_cast<FixedVectorType>(Ty);
  return Vector && Vector->getNumElements() == PlaceholderVectorWidth;
}

/// Whether cloning Template at another width can keep its meaning: every
/// width-dependent constant is a splat, zero or undefined, and no shuffle
/// works on placeholder vectors (a mask keeps its lanes).
bool isElementWise(const Function &Template) {
  SmallVector<const Constant *, 16> Pending;
  SmallPtrSet<const Constant *, 32> Seen;
  for (const Instruction &I : instructions(Template)) {
    if (isa<ShuffleVectorInst>(I) &&
        (isPlaceholderVector(I.getType()) || isPlaceholderVector(I.getOperand(0)->getType())))
      return false;
    for (const Value *Op : I.operands())
      if (auto *C = dyn_cast<Constant>(Op))
        if (!isa<GlobalValue>(C) && Seen.insert(C).second)
          Pending.push_back(C);
  }
  while (!Pending.empty()) {
    const Constant *C = Pending.pop_back_val();
    if (isPlaceholderVector(C->getType())) {
      if ((isa<ConstantDataVector>(C) || isa<ConstantVector>(C)) && !C->getSplatValue())
        return false;
      if (auto *CE = dyn_cast<ConstantExpr>(C))
        if (CE->getOpcode() == Instruction::ShuffleVector)
          return false;
    }
    for (const Value *Op : C->operands())
      if (auto *Inner = dyn_cast<Constant>(Op))
        if (!isa<GlobalValue>(Inner) && Seen.insert(Inner).second)
          Pending.push_back(Inner);
  }
  return true;
}

/// A template's memory accesses of the placeholder width carry that width's
/// alignment, which promises too much at widths 2 and 3: where the instance
/// accesses another type than the template, its alignment is capped at the
/// instance type's. The clone keeps the template's instruction order.
void clampWidenedAlignments(const Function &Template, Function &Instance) {
  const DataLayout &Layout = Instance.getParent()->getDataLayout();
  auto Capped = [&](Align Given, Type *Accessed) { return std::min(Given, Layout.getABITypeAlign(Accessed)); };
  for (auto Pair : zip(instructions(Template), instructions(Instance))) {
    const Instruction &From = std::get<0>(Pair);
    Instruction &To = std::get<1>(Pair);
    if (auto *Load = dyn_cast<LoadInst>(&To)) {
      if (Load->getType() != From.getType())
        Load->setAlignment(Capped(Load->getAlign(), Load->getType()));
    } else if (auto *Store = dyn_cast<StoreInst>(&To)) {
      Type *Stored = Store->getValueOperand()->getType();
      if (Stored != cast<StoreInst>(From).getValueOperand()->getType())
        Store->setAlignment(Capped(Store->getAlign(), Stored));
    } else if (auto *Slot = dyn_cast<AllocaInst>(&To)) {
      if (Slot->getAllocatedType() != cast<AllocaInst>(From).getAllocatedType())
        Slot->setAlignment(Capped(Slot->getAlign(), Slot->getAllocatedType()));
    }
  }
}

/// Reads a lazily loaded function's body; false when it cannot be read.
bool materializeBody(Function &F) {
  if (!F.isMaterializable())
    return true;
  if (Error E = F.materialize()) {
    consumeError(std::move(E));
    return false;
  }
  return true;
}

/// One link of a program with the library.
class BuiltinLibraryLinker {
public:
  BuiltinLibraryLinker(Module &Program, Module &Library)
      : Program(Program), Library(Library), Map(/*NumInitBuckets=*/128), Types(Program) {}

  void run();

private:
  void linkBuiltinCalls(Function &F, bool Nested);
  Function *findLibraryFunction(Function &Callee);
  /// The program's function for L (or, for a library function's call whose
  /// name the program holds with another type, that global cast); null when
  /// the call keeps its declaration.
  Constant *linkFunction(Function &L, bool Nested);
  Function *instantiateVectorWidth(StringRef Name);
  void cloneBuiltinBody(Function &L, Function &P);
  void linkBuiltinGlobal(GlobalVariable &G);
  void linkReferences(Constant *Root, SmallVectorImpl<GlobalValue *> *Linked = nullptr);
  void linkMetadataReferences(const MDNode &Root);
  Value *mapped(const Value *V) const {
    auto It = Map.find(V);
    return It == Map.end() ? nullptr : static_cast<Value *>(It->second);
  }

  Module &Program;
  Module &Library;
  ValueToValueMapTy Map;
  LibraryTypeRemapper Types;
  /// Library functions whose width instance is being built: a template that
  /// calls itself is not instantiated again.
  SmallPtrSet<Function *, 4> Instantiating;
};

void BuiltinLibraryLinker::run() {
  // Functions copied in during the walk have been linked when they arrive.
  for (Function &F : Program)
    linkBuiltinCalls(F, /*Nested=*/false);

  for (NamedMDNode &List : Library.named_metadata()) {
    if (List.getName() == "llvm.module.flags")
      continue;
    NamedMDNode *Into = Program.getOrInsertNamedMetadata(List.getName());
    for (MDNode *Node : List.operands()) {
      linkMetadataReferences(*Node);
      Into->addOperand(MapMetadata(Node, Map, RF_None, &Types));
    }
  }
}

void BuiltinLibraryLinker::linkBuiltinCalls(Function &F, bool Nested) {
  for (Instruction &I : instructions(F)) {
    if (!isa<CallInst>(I) && !isa<InvokeInst>(I))
      continue;
    auto &Call = cast<CallBase>(I);
    // A call through a cast is left alone.
    auto *Callee = dyn_cast<Function>(Call.getCalledOperand());
    if (!Callee || (!Callee->isDeclaration() && Callee->getParent() == &Program))
      continue;

    Constant *Linked = nullptr;
    if (Value *V = mapped(Callee))
      Linked = cast<Constant>(V);
    else if (Function *L = findLibraryFunction(*Callee))
      Linked = linkFunction(*L, Nested);
    if (!Linked || Linked == Callee)
      continue;
    auto *Function = dyn_cast<llvm::Function>(Linked);
    if (Function && Function->getFunctionType() == Call.getFunctionType())
      Call.setCalledOperand(Function);
    else if (Callee->getParent() != &Program)
      // A copied body must not keep a reference into the library.
      Call.setCalledOperand(ConstantExpr::getPointerCast(
          Linked, Call.getFunctionType()->getPointerTo(Linked->getType()->getPointerAddressSpace())));
  }
}

Function *BuiltinLibraryLinker::findLibraryFunction(Function &Callee) {
  StringRef Name = Callee.getName();
  Function *L = Library.getFunction(Name);
  if (L && mapped(L))
    return L;
  if (L && !L->isDeclaration())
    return L;
  if (!Name.contains("Dv") && !Name.contains(".v"))
    return L;
  std::string TemplateName;
  unsigned Width = toPlaceholderWidthName(Name, TemplateName);
  Function *Template = Width ? Library.getFunction(TemplateName) : nullptr;
  if (!Template)
    return L;
  // The instance is declared with the template's type at that width, not
  // with the callee's: a program whose declaration disagrees with its name
  // must not leave a wrong declaration for the context's later links.
  if (!Library.getNamedValue(Name)) {
    FunctionType *Ty = VectorWidthRemapper(Width).remapFunctionType(Template->getFunctionType());
    Function *Declared = Function::Create(Ty, GlobalValue::ExternalLinkage, Template->getAddressSpace(), Name, &Library);
    Declared->copyAttributesFrom(Ty == Callee.getFunctionType() ? &Callee : Template);
  }
  if (Function *Instance = instantiateVectorWidth(Name))
    return Instance;
  return Library.getFunction(Name);
}

Constant *BuiltinLibraryLinker::linkFunction(Function &L, bool Nested) {
  if (Value *V = mapped(&L))
    return cast<Constant>(V);
  const bool HasBody = materializeBody(L) && !L.isDeclaration();
  FunctionType *Ty = Types.remapFunctionType(L.getFunctionType());

  Function *P = nullptr;
  if (L.hasLocalLinkage()) {
    // Only library functions reach internal ones; each link gets its own
    // internal copy, whatever the program already names so.
    if (!Nested || !HasBody)
      return nullptr;
    P = Function::Create(Ty, GlobalValue::InternalLinkage, L.getAddressSpace(), L.getName(), &Program);
  } else if (GlobalValue *Existing = Program.getNamedValue(L.getName())) {
    auto *Same = dyn_cast<Function>(Existing);
    if (Same && Same->getFunctionType() == Ty) {
      P = Same;
    } else if (!Nested) {
      return nullptr;
    } else if (HasBody) {
      // The program uses the name for something else: the body a library
      // function needs comes in under a name of its own.
      P = Function::Create(Ty, GlobalValue::InternalLinkage, L.getAddressSpace(), L.getName(), &Program);
    } else {
      // A declaration cannot be renamed: the library's calls reach the
      // program's global of that name, as a linker would bind them.
      Constant *Cast = ConstantExpr::getPointerCast(Existing, Ty->getPointerTo(Existing->getAddressSpace()));
      Map[&L] = Cast;
      return Cast;
    }
  } else {
    P = Function::Create(Ty, GlobalValue::ExternalLinkage, L.getAddressSpace(), L.getName(), &Program);
  }
  if (P->isDeclaration()) {
    // Calls copied from the library keep its calling convention.
    P->setCallingConv(L.getCallingConv());
    P->setAttributes(L.getAttributes());
    remapAttributeTypes(*P, Types);
  }
  Map[&L] = P;

  // A program's own definition of the name stands.
  if (HasBody && P->isDeclaration()) {
    cloneBuiltinBody(L, *P);
    linkBuiltinCalls(*P, /*Nested=*/true);
  }
  return P;
}

Function *BuiltinLibraryLinker::instantiateVectorWidth(StringRef Name) {
  Function *F = Library.getFunction(Name);
  if (F && !F->isDeclaration())
    return F;
  std::string TemplateName;
  unsigned Width = toPlaceholderWidthName(Name, TemplateName);
  Function *Template = Width ? Library.getFunction(TemplateName) : nullptr;
  if (!Template || Template == F || !materializeBody(*Template) || Template->isDeclaration())
    return nullptr;

  VectorWidthRemapper Widths(Width);
  FunctionType *Ty = Widths.remapFunctionType(Template->getFunctionType());
  if (!F) {
    if (Library.getNamedValue(Name))
      return nullptr;
    F = Function::Create(Ty, GlobalValue::ExternalLinkage, Template->getAddressSpace(), Name, &Library);
    F->copyAttributesFrom(Template);
  }
  if (F->getFunctionType() != Ty || !isElementWise(*Template) || !Instantiating.insert(F).second)
    return nullptr;

  // Width-dependent operands, also inside constant expressions, get their
  // width-W values; the templates a template calls are instantiated first.
  ValueToValueMapTy Local;
  SmallVector<Value *, 16> Pending;
  SmallPtrSet<Value *, 32> Seen;
  for (Instruction &I : instructions(*Template))
    for (Value *Op : I.operands())
      if (isa<Constant>(Op) && Seen.insert(Op).second)
        Pending.push_back(Op);
  while (!Pending.empty()) {
    Value *V = Pending.pop_back_val();
    if (Value *Replacement = Widths.mapValue(V, Library)) {
      Local[V] = Replacement;
      if (auto *Callee = dyn_cast<Function>(Replacement))
        instantiateVectorWidth(Callee->getName());
      continue;
    }
    if (isa<ConstantExpr>(V) || isa<ConstantAggregate>(V))
      for (Value *Op : cast<Constant>(V)->operands())
        if (Seen.insert(Op).second)
          Pending.push_back(Op);
  }

  auto FArg = F->arg_begin();
  for (Argument &TArg : Template->args()) {
    FArg->setName(TArg.getName());
    Local[&TArg] = &*FArg++;
  }
  SmallVector<ReturnInst *, 4> Returns;
  CloneFunctionInto(F, Template, Local, CloneFunctionChangeType::LocalChangesOnly, Returns, "", nullptr, &Widths);
  Instantiating.erase(F);

  // What the rules above cannot widen (a variable of the placeholder width,
  // a callee of another type) leaves a body that does not verify: the name
  // stays a declaration.
  if (verifyFunction(*F)) {
    F->deleteBody();
    F->setLinkage(GlobalValue::ExternalLinkage);
    return nullptr;
  }
  clampWidenedAlignments(*Template, *F);
  // An instance of an internal helper stays internal, so that its copies in
  // programs do too.
  F->setLinkage(Template->hasLocalLinkage() ? Template->getLinkage() : GlobalValue::LinkOnceODRLinkage);
  return F;
}

void BuiltinLibraryLinker::cloneBuiltinBody(Function &L, Function &P) {
  // The copy gets a map of its own: cloning enters every library function it
  // does not know as mapped to itself, which must not reach the link's map.
  SmallVector<GlobalValue *, 16> Referenced;
  for (Instruction &I : instructions(L)) {
    auto *Call = dyn_cast<CallBase>(&I);
    for (Use &Op : I.operands()) {
      // Direct callees are linked by the walk over the copy's calls.
      if (Call && Call->isCallee(&Op) && isa<Function>(Op.get()))
        continue;
      if (auto *C = dyn_cast<Constant>(Op.get()))
        linkReferences(C, &Referenced);
    }
  }

  ValueToValueMapTy Local;
  for (GlobalValue *G : Referenced)
    if (Value *Copy = mapped(G))
      Local[G] = Copy;
  auto PArg = P.arg_begin();
  for (Argument &LArg : L.args()) {
    PArg->setName(LArg.getName());
    Local[&LArg] = &*PArg++;
  }
  SmallVector<ReturnInst *, 4> Returns;
  CloneFunctionInto(&P, &L, Local, CloneFunctionChangeType::LocalChangesOnly, Returns, "", nullptr, &Types);
  remapAttributeTypes(P, Types);
}

void BuiltinLibraryLinker::linkBuiltinGlobal(GlobalVariable &G) {
  if (mapped(&G))
    return;
  Type *Ty = Types.remapType(G.getValueType());
  // A declaration the program already has (an implicit uniform of a program
  // linked before) is the one to use: its name is what code generation reads.
  if (!G.hasInitializer())
    if (GlobalVariable *Existing = Program.getNamedGlobal(G.getName()))
      if (Existing->getValueType() == Ty && Existing->getAddressSpace() == G.getAddressSpace() &&
          !Existing->hasInitializer()) {
        Map[&G] = Existing;
        return;
      }
  auto *Copy = new GlobalVariable(Program, Ty, G.isConstant(), G.getLinkage(), nullptr, G.getName(), nullptr,
                                  G.getThreadLocalMode(), G.getAddressSpace());
  Copy->setAlignment(G.getAlign());
  Map[&G] = Copy;
  if (!G.hasInitializer())
    return;
  linkReferences(G.getInitializer());
  Copy->setInitializer(MapValue(G.getInitializer(), Map, RF_None, &Types));
}

void BuiltinLibraryLinker::linkReferences(Constant *Root, SmallVectorImpl<GlobalValue *> *Linked) {
  SmallVector<Constant *, 8> Pending{Root};
  SmallPtrSet<Constant *, 16> Seen{Root};
  while (!Pending.empty()) {
    Constant *C = Pending.pop_back_val();
    if (auto *G = dyn_cast<GlobalVariable>(C)) {
      if (G->getParent() == &Library) {
        linkBuiltinGlobal(*G);
        if (Linked)
          Linked->push_back(G);
      }
      continue;
    }
    if (auto *F = dyn_cast<Function>(C)) {
      if (F->getParent() == &Library) {
        linkFunction(*F, /*Nested=*/true);
        if (Linked)
          Linked->push_back(F);
      }
      continue;
    }
    if (isa<GlobalValue>(C) || isa<ConstantData>(C))
      continue;
    for (Value *Op : C->operands())
      if (auto *Inner = dyn_cast<Constant>(Op))
        if (Seen.insert(Inner).second)
          Pending.push_back(Inner);
  }
}

void BuiltinLibraryLinker::linkMetadataReferences(const MDNode &Root) {
  SmallVector<const MDNode *, 8> Pending{&Root};
  SmallPtrSet<const MDNode *, 16> Seen{&Root};
  while (!Pending.empty()) {
    const MDNode *Node = Pending.pop_back_val();
    for (const MDOperand &Op : Node->operands()) {
      if (auto *Inner = dyn_cast_or_null<MDNode>(Op.get())) {
        if (Seen.insert(Inner).second)
          Pending.push_back(Inner);
      } else if (auto *Value = dyn_cast_or_null<ConstantAsMetadata>(Op.get())) {
        linkReferences(Value->getValue());
      }
    }
  }
}

} // namespace

int linkBuiltinLibrary(Module &Program, Module &Library) {
  BuiltinLibraryLinker(Program, Library).run();
  return 0;
}

unsigned toPlaceholderWidthName(StringRef Name, std::string &Out) {
  unsigned Width = 0;
  for (unsigned N = 1; N <= 16; ++N) {
    if (!Name.contains(("Dv" + Twine(N) + "_").str()))
      continue;
    if (Width)
      return 0;
    Width = N;
  }
  if (!Width)
    return 0;
  const std::string From = ("Dv" + Twine(Width) + "_").str();
  Out.clear();
  for (size_t At = 0;;) {
    size_t Next = Name.find(From, At);
    Out += Name.slice(At, Next).str();
    if (Next == StringRef::npos)
      break;
    Out += "Dv5_";
    At = Next + From.size();
  }
  return Width;
}

//===----------------------------------------------------------------------===//
// Type mapping
//===----------------------------------------------------------------------===//

Type *BuiltinTypeRemapper::remapType(Type *Ty) {
  switch (Ty->getTypeID()) {
  case Type::StructTyID: {
    auto *S = cast<StructType>(Ty);
    if (Type *Answer = remapStructType(S))
      return Answer;
    return rebuildStructType(S);
  }
  case Type::PointerTyID: {
    auto *Pointer = cast<PointerType>(Ty);
    if (Type *Answer = remapPointerType(Pointer))
      return Answer;
    if (Pointer->isOpaque())
      return Pointer;
    Type *Element = Pointer->getNonOpaquePointerElementType();
    Type *Mapped = remapType(Element);
    return Mapped == Element ? Pointer : PointerType::get(Mapped, Pointer->getAddressSpace());
  }
  case Type::ArrayTyID: {
    auto *Array = cast<ArrayType>(Ty);
    if (Type *Answer = remapArrayType(Array))
      return Answer;
    Type *Mapped = remapType(Array->getElementType());
    return Mapped == Array->getElementType() ? Array : ArrayType::get(Mapped, Array->getNumElements());
  }
  case Type::FixedVectorTyID:
  case Type::ScalableVectorTyID: {
    auto *Vector = cast<VectorType>(Ty);
    if (Type *Answer = remapVectorType(Vector))
      return Answer;
    Type *Mapped = remapType(Vector->getElementType());
    return Mapped == Vector->getElementType() ? Vector : VectorType::get(Mapped, Vector->getElementCount());
  }
  case Type::FunctionTyID:
    // Reached only through pointers to functions, which must agree with the
    // remapped functions they point to.
    return remapFunctionType(cast<FunctionType>(Ty));
  default:
    if (Type *Answer = remapOtherType(Ty))
      return Answer;
    return Ty;
  }
}

FunctionType *BuiltinTypeRemapper::remapFunctionType(FunctionType *Ty) {
  bool Changed = false;
  Type *Result = remapType(Ty->getReturnType());
  Changed |= Result != Ty->getReturnType();
  SmallVector<Type *, 8> Parameters;
  for (Type *Parameter : Ty->params()) {
    Parameters.push_back(remapType(Parameter));
    Changed |= Parameters.back() != Parameter;
  }
  return Changed ? FunctionType::get(Result, Parameters, Ty->isVarArg()) : Ty;
}

Type *BuiltinTypeRemapper::rebuildStructType(StructType *S) {
  if (Type *Known = StructMap.lookup(S))
    return Known;
  // Inside its own elements a structure stands for itself until it is known
  // to change.
  if (S->isOpaque() || !Rebuilding.insert(S).second)
    return S;
  SmallVector<Type *, 8> Elements;
  bool Changed = false;
  for (Type *Element : S->elements()) {
    Elements.push_back(remapType(Element));
    Changed |= Elements.back() != Element;
  }
  Rebuilding.erase(S);
  if (!Changed) {
    StructMap[S] = S;
    return S;
  }
  if (S->isLiteral())
    return StructMap[S] = StructType::get(S->getContext(), Elements, S->isPacked());

  StructType *Rebuilt = StructType::create(S->getContext(), S->getName());
  StructMap[S] = Rebuilt;
  // Again, now that references to S find the new structure.
  Elements.clear();
  for (Type *Element : S->elements())
    Elements.push_back(remapType(Element));
  Rebuilt->setBody(Elements, S->isPacked());
  return Rebuilt;
}

void LibraryTypeRemapper::findProgramTypes() {
  ProgramTypesFound = true;
  TypeFinder Found;
  Found.run(Program, /*onlyNamed=*/false);
  for (StructType *S : Found) {
    ProgramTypes.insert(S);
    if (S->hasName())
      ProgramByBaseName.try_emplace(baseStructName(S->getName()), S);
  }
}

Type *LibraryTypeRemapper::remapStructType(StructType *S) {
  if (Type *Known = StructMap.lookup(S))
    return Known;
  // Literal structures are structural: the same elements give the same type
  // (an intrinsic's result must stay literal).
  Type *Rebuilt = rebuildStructType(S);
  if (Rebuilt != S || S->isLiteral() || !S->hasName())
    return Rebuilt;
  if (!ProgramTypesFound)
    findProgramTypes();
  Type *Answer = S;
  if (!ProgramTypes.count(S)) {
    auto It = ProgramByBaseName.find(baseStructName(S->getName()));
    if (It != ProgramByBaseName.end())
      Answer = It->second;
  }
  return StructMap[S] = Answer;
}

Type *VectorWidthRemapper::remapVectorType(VectorType *Ty) {
  if (!isPlaceholderVector(Ty))
    return nullptr;
  return FixedVectorType::get(remapType(Ty->getElementType()), Width);
}

Value *VectorWidthRemapper::mapValue(Value *V, Module &Library) {
  if (auto *F = dyn_cast<Function>(V)) {
    StringRef Name = F->getName();
    if (!Name.contains("Dv5_") && !Name.contains(".v5"))
      return nullptr;
    const std::string Renamed = withWidth(Name, Width);
    FunctionType *Ty = remapFunctionType(F->getFunctionType());
    if (GlobalValue *Existing = Library.getNamedValue(Renamed)) {
      auto *Same = dyn_cast<Function>(Existing);
      return Same && Same->getFunctionType() == Ty ? Same : nullptr;
    }
    // External until a body is cloned in: a link-once declaration is not
    // valid IR.
    Function *Declared = Function::Create(Ty, GlobalValue::ExternalLinkage, F->getAddressSpace(), Renamed, &Library);
    Declared->copyAttributesFrom(F);
    Declared->setLinkage(GlobalValue::ExternalLinkage);
    return Declared;
  }
  auto *C = dyn_cast<Constant>(V);
  if (!C || !isPlaceholderVector(C->getType()))
    return nullptr;
  Type *Ty = remapType(C->getType());
  if (isa<ConstantVector>(C) || isa<ConstantDataVector>(C)) {
    if (Constant *Element = C->getSplatValue())
      return ConstantVector::getSplat(ElementCount::getFixed(Width), Element);
    return nullptr;
  }
  if (isa<ConstantAggregateZero>(C))
    return Constant::getNullValue(Ty);
  if (isa<PoisonValue>(C))
    return PoisonValue::get(Ty);
  if (isa<UndefValue>(C))
    return UndefValue::get(Ty);
  return nullptr;
}

} // namespace clcc
