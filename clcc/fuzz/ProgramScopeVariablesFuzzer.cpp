//===- ProgramScopeVariablesFuzzer.cpp - Modules of any program-scope mix -===//
//
// Program binaries carry IR, and the program-scope variable pass rebuilds the
// whole module when a global-space variable reaches a constant-space
// pointer. The bytes build a module of globals in every address space, of
// self-referential structures, arrays and vectors of pointers, sampler
// handles and function pointers, defined or only declared, initialised with
// nulls, undefined values or the addresses of other globals; and functions
// that load, store, cast, copy and pass those globals, some of them listed as
// kernels. A module that verifies must still verify after the pass.
//
//===----------------------------------------------------------------------===//

#include "BuiltinCallFuzzing.h"

#include "clcc/HandleProgramScopeVariables.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"

#include <string>
#include <vector>

using namespace llvm;

namespace {

// Turns the fuzz input into a module of globals and functions, drops it if the verifier rejects
// it, and otherwise runs one pass over it and checks it again. build() makes the globals before
// the functions, because function bodies pick their operands from Globals, which must not be empty
// by then. The choices are drawn from one shared FuzzedDataProvider, so adding, removing or
// reordering a draw changes the module that a saved input produces. Types and functions belong to
// the context and the module, so the builder can go away once build() returns.
class ModuleBuilder {
public:
  ModuleBuilder(FuzzedDataProvider &Input, Module &M) : Input(Input), M(M), Ctx(M.getContext()) {
    // Created without a body first, because its first field is a pointer to the structure itself
    // and needs the type to exist.
    Node = StructType::create(Ctx, "struct.node");
    Node->setBody({PointerType::get(Node, 1), PointerType::get(Type::getInt32Ty(Ctx), 2), Type::getInt32Ty(Ctx)});
    // The constant-space pointers sit in an array inside a structure, so they are found only by
    // walking into nested types.
    Holder = StructType::create(
        Ctx, {Type::getInt32Ty(Ctx), ArrayType::get(PointerType::get(Type::getInt8Ty(Ctx), 2), 2)}, "struct.holder");
    // The structure has no body and so no size; pickType() hands out only this pointer to it,
    // never the structure, which could not be a global's value type.
    Sampler = PointerType::get(StructType::create(Ctx, "opencl.sampler_t"), 2);
  }

  void build();

private:
  Type *pickType(unsigned Depth = 0);
  Constant *pickInitializer(Type *T, unsigned Self);
  void addGlobals();
  void addFunction(unsigned Index);
  void useGlobal(IRBuilder<> &B, GlobalVariable *G);

  FuzzedDataProvider &Input;
  Module &M;
  LLVMContext &Ctx;
  StructType *Node;
  StructType *Holder;
  PointerType *Sampler;
  std::vector<GlobalVariable *> Globals;
  std::vector<Function *> Functions;
};

Type *ModuleBuilder::pickType(unsigned Depth) {
  // From depth 3 on only cases 0 to 3 can be drawn, and none of them recurses, so nesting ends. A
  // pointer at depth 0 to an array at depth 1 of pointers at depth 2 therefore has an i32, i8,
  // float or <4 x i32> at the bottom.
  const unsigned Last = Depth < 3 ? 11 : 3;
  switch (Input.ConsumeIntegralInRange(0u, Last)) {
  case 0:
    return Type::getInt32Ty(Ctx);
  case 1:
    return Type::getInt8Ty(Ctx);
  case 2:
    return Type::getFloatTy(Ctx);
  case 3:
    return FixedVectorType::get(Type::getInt32Ty(Ctx), 4);
  case 4:
  case 5:
    return PointerType::get(pickType(Depth + 1), Input.ConsumeIntegralInRange(0u, 4u));
  case 6:
    return ArrayType::get(pickType(Depth + 1), Input.ConsumeIntegralInRange(1u, 4u));
  case 7:
    return Node;
  case 8:
    return Holder;
  case 9:
    return Sampler;
  case 10: // a function pointer whose parameter is a constant pointer
    return PointerType::get(
        FunctionType::get(Type::getVoidTy(Ctx), {PointerType::get(pickType(Depth + 1), 2)}, false), 0);
  default:
    return FixedVectorType::get(PointerType::get(Type::getInt32Ty(Ctx), Input.ConsumeIntegralInRange(1u, 2u)), 2);
  }
}

// Returns a constant of exactly type T for the global at index Self. That global must already be
// in Globals, otherwise the choices that refer to itself are skipped.
Constant *ModuleBuilder::pickInitializer(Type *T, unsigned Self) {
  switch (Input.ConsumeIntegralInRange(0, 3)) {
  case 0:
    return UndefValue::get(T);
  case 1:
    // The address of an earlier global, or of this one.
    if (T->isPointerTy() && !Globals.empty()) {
      GlobalVariable *Target = Globals[Input.ConsumeIntegralInRange<size_t>(0, Globals.size() - 1)];
      if (Input.ConsumeBool() && Self < Globals.size())
        Target = Globals[Self];
      // Becomes a bitcast when the address spaces agree and an address space cast when they
      // differ, so any global can initialise any pointer type. A global in space 1 reaches a space
      // 2 pointer through the latter.
      return ConstantExpr::getPointerBitCastOrAddrSpaceCast(Target, T);
    }
    return Constant::getNullValue(T);
  case 2:
    // The global has type struct.node here but may live outside space 1, which the first field
    // points into, hence the cast of its own address.
    if (T == Node && Self < Globals.size())
      return ConstantStruct::get(Node, {ConstantExpr::getPointerBitCastOrAddrSpaceCast(Globals[Self],
                                                                                         Node->getElementType(0)),
                                        ConstantPointerNull::get(cast<PointerType>(Node->getElementType(1))),
                                        ConstantInt::get(Type::getInt32Ty(Ctx), 7)});
    return Constant::getNullValue(T);
  default:
    return Constant::getNullValue(T);
  }
}

void ModuleBuilder::addGlobals() {
  // Repeated entries act as weights: space 1 holds three of the seven slots and space 2 holds two.
  const unsigned AddressSpaces[] = {0, 1, 1, 1, 2, 2, 3};
  for (unsigned I = 0, N = Input.ConsumeIntegralInRange(1u, 8u); I < N; ++I) {
    Type *T = pickType();
    const unsigned AddressSpace = Input.PickValueInArray(AddressSpaces);
    const bool Declaration = Input.ConsumeIntegralInRange(0, 4) == 0;
    // Internal linkage is drawn only for globals that receive an initializer below; the verifier
    // rejects an internal global without one.
    GlobalValue::LinkageTypes Linkage =
        Declaration ? GlobalValue::ExternalLinkage
                    : (Input.ConsumeBool() ? GlobalValue::InternalLinkage : GlobalValue::ExternalLinkage);
    auto *G = new GlobalVariable(M, T, AddressSpace == 2, Linkage, nullptr, "g" + std::to_string(I), nullptr,
                                 GlobalValue::NotThreadLocal, AddressSpace);
    const unsigned Alignments[] = {0, 0, 1, 4, 8, 32};
    // Zero leaves the alignment unset, since Align accepts only nonzero powers of two.
    if (unsigned A = Input.PickValueInArray(Alignments))
      G->setAlignment(Align(A));
    // Must come before the initializer is drawn: the initializer may hold this global's own
    // address, found through index I.
    Globals.push_back(G);
    if (!Declaration)
      G->setInitializer(pickInitializer(T, I));
  }
}

// Appends one kind of use of G at the insertion point of B. Results are left unused, and the
// aggregate case adds nothing for a scalar, vector or pointer.
void ModuleBuilder::useGlobal(IRBuilder<> &B, GlobalVariable *G) {
  Type *T = G->getValueType();
  switch (Input.ConsumeIntegralInRange(0, 6)) {
  case 0:
    B.CreateLoad(T, G);
    break;
  case 1:
    B.CreateStore(Constant::getNullValue(T), G);
    break;
  case 2: { // through a generic pointer
    Value *Generic = G->getAddressSpace() == 4 ? static_cast<Value *>(G)
                                               : B.CreateAddrSpaceCast(G, PointerType::get(T, 4));
    B.CreateLoad(T, Generic);
    break;
  }
  case 3: { // a copy from another global
    GlobalVariable *Source = Globals[Input.ConsumeIntegralInRange<size_t>(0, Globals.size() - 1)];
    const DataLayout &DL = M.getDataLayout();
    // The smaller allocation size bounds the copy on both sides: between an i32 and a <4 x i32> it
    // is min(4, 16) = 4 bytes. Source may be G itself.
    uint64_t Size = std::min(DL.getTypeAllocSize(T).getFixedSize(),
                             DL.getTypeAllocSize(Source->getValueType()).getFixedSize());
    B.CreateMemCpy(G, G->getAlign(), Source, Source->getAlign(), Size);
    break;
  }
  case 4: { // passed to a declared function of its exact type
    // The name includes the global's own, as in "use.g0", so each declaration is only ever
    // requested with one pointer type and needs no cast.
    FunctionCallee Use = M.getOrInsertFunction("use." + G->getName().str(), Type::getVoidTy(Ctx), G->getType());
    B.CreateCall(Use, {G});
    break;
  }
  case 5: // an element of an aggregate
    if (T->isAggregateType()) {
      Value *First = B.CreateConstGEP2_32(T, G, 0, 0);
      Type *Element = T->isStructTy() ? T->getStructElementType(0) : T->getArrayElementType();
      B.CreateLoad(Element, First);
    }
    break;
  default: { // a pointer-sized reinterpretation
    // A bitcast cannot change the address space, so the i8 pointer stays in that of G.
    Value *Bytes = B.CreateBitCast(G, PointerType::get(Type::getInt8Ty(Ctx), G->getAddressSpace()));
    B.CreateLoad(Type::getInt8Ty(Ctx), Bytes);
    break;
  }
  }
}

void ModuleBuilder::addFunction(unsigned Index) {
  std::vector<Type *> Parameters;
  for (unsigned I = 0, N = Input.ConsumeIntegralInRange(0u, 3u); I < N; ++I)
    Parameters.push_back(pickType());
  auto *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), Parameters, false),
                             Input.ConsumeBool() ? GlobalValue::ExternalLinkage : GlobalValue::InternalLinkage,
                             "f" + std::to_string(Index), M);
  IRBuilder<> B(BasicBlock::Create(Ctx, "entry", F));
  for (Argument &Arg : F->args()) {
    // Gives each parameter type a use inside the body, as the type of a stack slot and of the
    // value stored there.
    AllocaInst *Slot = B.CreateAlloca(Arg.getType());
    B.CreateStore(&Arg, Slot);
  }
  for (unsigned I = 0, N = Input.ConsumeIntegralInRange(0u, 8u); I < N; ++I)
    useGlobal(B, Globals[Input.ConsumeIntegralInRange<size_t>(0, Globals.size() - 1)]);
  // Sampler handles as the front end makes and passes them.
  if (Input.ConsumeBool()) {
    FunctionCallee Translate = M.getOrInsertFunction("__translate_sampler_initializer", Sampler,
                                                     Type::getInt32Ty(Ctx));
    FunctionCallee Read = M.getOrInsertFunction("read_sampler", Type::getVoidTy(Ctx), Sampler);
    B.CreateCall(Read, {B.CreateCall(Translate, {B.getInt32(16)})});
  }
  // A call of an earlier function with null arguments.
  if (!Functions.empty() && Input.ConsumeBool()) {
    Function *Callee = Functions[Input.ConsumeIntegralInRange<size_t>(0, Functions.size() - 1)];
    std::vector<Value *> Arguments;
    // The nulls take the callee's own parameter types, so the call always fits its signature.
    for (Type *T : Callee->getFunctionType()->params())
      Arguments.push_back(Constant::getNullValue(T));
    B.CreateCall(Callee, Arguments);
  }
  B.CreateRetVoid();
  // Added only once the body is complete, so a function can call earlier ones but never itself,
  // and the call graph has no cycles.
  Functions.push_back(F);
  // Linkage is not consulted, so an internal function may be listed too. The named node appears
  // with the first function listed.
  if (Input.ConsumeBool())
    M.getOrInsertNamedMetadata("opencl.kernels")->addOperand(MDNode::get(Ctx, ValueAsMetadata::get(F)));
}

void ModuleBuilder::build() {
  addGlobals();
  for (unsigned I = 0, N = Input.ConsumeIntegralInRange(1u, 3u); I < N; ++I)
    addFunction(I);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  LLVMContext Context;
  Module M("fuzz", Context);
  // Needed before build(), which reads allocation sizes from the layout for its memory copies.
  M.setDataLayout(clcc::fuzzing::GpuDataLayout32);
  ModuleBuilder(Input, M).build();
  // verifyModule returns true for a broken module; such an input says nothing about the pass and
  // is dropped.
  if (verifyModule(M, nullptr))
    return 0;

  legacy::PassManager Manager;
  // The manager takes ownership of the pass and deletes it.
  Manager.add(new clcc::HandleProgramScopeVariables());
  clcc::fuzzing::runAndVerify(Manager, M);
  return 0;
}
