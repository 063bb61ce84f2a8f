//===- IRValidateFuzzer.cpp - IR validation of calls of any shape ---------===//
//
// Program binaries carry application IR. The input makes functions of calls
// of the GPU catalogue's intrinsics (and of a few of LLVM's) with any
// number of operands of any type: constants of every width (descriptor
// words among them), undef, arguments, results of earlier calls (so
// modifiers nest), with or without alias-analysis metadata. IR validation
// judges every function without crashing, reports exactly when it rejects,
// and gives the same verdict and text twice.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/MDBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

// callee() declares these by bare name with a type drawn from the input, so the signature need not
// fit the intrinsic.
const char *const LLVMIntrinsics[] = {"llvm.ctpop", "llvm.ceil",   "llvm.fabs",   "llvm.floor",
                                      "llvm.fma",   "llvm.round", "llvm.trunc", "llvm.memset"};

// Draws types, callees and operands from one shared input, so the order of the draws decides what
// a given input builds. The type pool and the declarations in M last across functions, while
// Results belongs to the function being filled.
class CallMaker {
public:
  CallMaker(FuzzedDataProvider &In, Module &M) : In(In), M(M), Context(M.getContext()) {
    Type *Scalars[] = {Type::getInt1Ty(Context),   Type::getInt8Ty(Context),     Type::getInt16Ty(Context),
                       Type::getInt32Ty(Context),  Type::getInt64Ty(Context),    Type::getInt128Ty(Context),
                       Type::getHalfTy(Context),   Type::getFloatTy(Context),    Type::getDoubleTy(Context),
                       Type::getX86_FP80Ty(Context), Type::getIntNTy(Context, 3)};
    // Ten of the eleven scalars also bring seven vector types; x86_fp80 stays scalar. With the
    // four types added after the loop the pool holds 11 + 70 + 4 = 85.
    for (Type *T : Scalars) {
      Types.push_back(T);
      for (unsigned Lanes : {2u, 3u, 4u, 6u, 8u, 12u, 16u})
        if (!T->isX86_FP80Ty())
          Types.push_back(FixedVectorType::get(T, Lanes));
    }
    Types.push_back(Type::getInt8PtrTy(Context));
    Types.push_back(Type::getInt32PtrTy(Context, 1));
    Types.push_back(StructType::get(Context, {Type::getFloatTy(Context), Type::getFloatTy(Context)}));
    Types.push_back(ArrayType::get(Type::getInt32Ty(Context), 2));
  }

  Type *type() { return Types[In.ConsumeIntegralInRange<size_t>(0, Types.size() - 1)]; }

  /// A value of type T: a constant, undef, an argument or an earlier call.
  Value *value(Type *T, Function &F) {
    // Constants get two of the six draws, 4 and 5; the other sources get one each.
    switch (In.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return UndefValue::get(T);
    case 1:
      return Constant::getNullValue(T);
    case 2:
      for (Argument &A : F.args())
        if (A.getType() == T)
          return &A;
      return UndefValue::get(T);
    case 3:
      // The search runs from the latest call backwards, and each result of the right type may be
      // declined by a drawn bool. When none is taken, the operand is poison.
      for (auto It = Results.rbegin(); It != Results.rend(); ++It)
        if ((*It)->getType() == T && In.ConsumeBool())
          return *It;
      return PoisonValue::get(T);
    default:
      // The drawn fields do not overlap each other or 0x410. Values 1, 2, 3, 4 and 5, from the
      // lowest field up, give 0x54d1410.
      if (auto *IT = dyn_cast<IntegerType>(T)) {
        // Descriptor words: fields of the texture word, or any bits.
        uint64_t Bits = In.ConsumeBool() ? In.ConsumeIntegral<uint64_t>()
                                         : uint64_t(In.ConsumeIntegralInRange(0, 7)) << 12 |
                                               uint64_t(In.ConsumeIntegralInRange(0, 7)) << 15 |
                                               uint64_t(In.ConsumeIntegralInRange(0, 3)) << 18 |
                                               uint64_t(In.ConsumeIntegralInRange(0, 7)) << 20 |
                                               uint64_t(In.ConsumeIntegralInRange(0, 15)) << 24 | 0x410;
        // Two words cover i128, the widest integer in the pool. Narrower types keep only the low
        // bits, so an i8 made from 0x410 is 0x10.
        uint64_t Words[2] = {Bits, In.ConsumeIntegral<uint64_t>()};
        return ConstantInt::get(Context, APInt(IT->getBitWidth(), Words));
      }
      // Floats, vectors, pointers, structs and arrays end here, since only scalar integers get
      // drawn constants.
      return UndefValue::get(T);
    }
  }

  /// A callee: a GPU intrinsic or one of LLVM's, by its base name, declared
  /// with the type of the first call that names it.
  FunctionCallee callee() {
    std::string Name;
    if (In.ConsumeIntegralInRange(0, 9) == 0) {
      Name = LLVMIntrinsics[In.ConsumeIntegralInRange<size_t>(0, std::size(LLVMIntrinsics) - 1)];
    } else {
      // EndGpuIntrinsic is one past the last id, while the range drawn from is inclusive, hence
      // the minus one.
      auto Id = gpuintr::ID(In.ConsumeIntegralInRange<unsigned>(gpuintr::FirstGpuIntrinsic,
                                                                 gpuintr::EndGpuIntrinsic - 1));
      Name = gpuintr::getBaseName(Id).str();
    }
    // M is shared by all functions of one input, so a later function may reuse a declaration made
    // for an earlier one. Its type stands, and makeCalls builds the arguments from it.
    if (Function *Existing = M.getFunction(Name))
      return Existing;
    Type *Result = In.ConsumeIntegralInRange(0, 4) == 0 ? Type::getVoidTy(Context) : type();
    SmallVector<Type *, 8> Params;
    for (size_t N = In.ConsumeIntegralInRange<size_t>(0, 8); N; --N)
      Params.push_back(type());
    return M.getOrInsertFunction(Name, FunctionType::get(Result, Params, In.ConsumeIntegralInRange(0, 5) == 0));
  }

  // F must already have its entry block. The closing return is added even when the input ran out
  // before any call was made.
  void makeCalls(Function &F) {
    // An instruction may not be an operand in another function, so results of the previous one are
    // forgotten.
    Results.clear();
    IRBuilder<> B(&F.getEntryBlock());
    MDBuilder MDB(Context);
    MDNode *Domain = MDB.createAnonymousAliasScopeDomain();
    // Both kinds of metadata take a list of scopes, so the single scope is wrapped in a node.
    MDNode *Scope = MDNode::get(Context, {MDB.createAnonymousAliasScope(Domain)});
    for (size_t N = In.ConsumeIntegralInRange<size_t>(1, 6); N && In.remaining_bytes(); --N) {
      FunctionCallee Callee = callee();
      FunctionType *FT = Callee.getFunctionType();
      SmallVector<Value *, 8> Args;
      for (Type *Param : FT->params())
        Args.push_back(value(Param, F));
      // Only variadic callees may receive more arguments than they have parameters.
      if (FT->isVarArg())
        for (size_t Extra = In.ConsumeIntegralInRange<size_t>(0, 3); Extra; --Extra)
          Args.push_back(value(Type::getInt32Ty(Context), F));
      CallInst *Call = B.CreateCall(Callee, Args);
      switch (In.ConsumeIntegralInRange(0, 5)) {
      case 0:
        Call->setMetadata(LLVMContext::MD_noalias, Scope);
        break;
      case 1:
        Call->setMetadata(LLVMContext::MD_alias_scope, Scope);
        break;
      default:
        break;
      }
      // A void call has no value that a later call could use.
      if (!FT->getReturnType()->isVoidTy())
        Results.push_back(Call);
    }
    B.CreateRetVoid();
  }

private:
  FuzzedDataProvider &In;
  Module &M;
  LLVMContext &Context;
  std::vector<Type *> Types;
  std::vector<Value *> Results;
};

// What one validation run left behind: the byte the pass wrote through its pointer and the text it
// printed.
struct Verdict {
  uint8_t Byte;
  std::string Text;
};

// Each call makes its own pass manager and pass, so two runs on a function share only the IR. The
// byte starts as 0xaa, neither verdict, so a pass that never writes it fails the caller's check.
Verdict validate(Function &F) {
  Verdict V{0xaa, ""};
  raw_string_ostream OS(V.Text);
  legacy::FunctionPassManager PM(F.getParent());
  PM.add(createIRValidatePass(&V.Byte, &OS));
  PM.doInitialization();
  PM.run(F);
  PM.doFinalization();
  OS.flush();
  return V;
}

} // namespace

// All functions are built before the first is validated, so both runs on each function see the
// same finished module.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  LLVMContext Context;
  Module M("fuzz", Context);
  CallMaker Maker(In, M);
  std::vector<Function *> Functions;
  // N counts down and names the functions, for example f3, f2, f1, so each report can be matched
  // to its function by name.
  for (size_t N = In.ConsumeIntegralInRange<size_t>(1, 4); N && In.remaining_bytes(); --N) {
    Type *Params[] = {Type::getInt32Ty(Context), Type::getFloatTy(Context), Maker.type()};
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Context), Params, false),
                                   GlobalValue::ExternalLinkage, "f" + std::to_string(N), M);
    BasicBlock::Create(Context, "entry", F);
    Maker.makeCalls(*F);
    Functions.push_back(F);
  }
  for (Function *F : Functions) {
    Verdict First = validate(*F), Second = validate(*F);
    if (First.Byte != Second.Byte || First.Text != Second.Text)
      std::abort();
    // For f2, a report has to end in "In Function: f2" and a newline. The size test comes first
    // because compare throws when its start lies past the end of the text.
    const std::string Tail = "In Function: " + F->getName().str() + "\n";
    bool Reported = First.Text.size() >= Tail.size() &&
                    First.Text.compare(First.Text.size() - Tail.size(), Tail.size(), Tail) == 0;
    // Two outcomes pass: byte 1 with no text, or byte 0 with a report ending in this function's
    // name. Anything else aborts, including an untouched 0xaa.
    if (!(First.Byte == 1 && First.Text.empty()) && !(First.Byte == 0 && Reported))
      std::abort();
  }
  return 0;
}
