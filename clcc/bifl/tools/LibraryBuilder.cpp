//===- LibraryBuilder.cpp - Steps of the built-in library's build ---------===//

#include "LibraryBuilder.h"

#include "BuiltinLookupHook.h"
#include "clcc/ClccOptions.h"
#include "clcc/GpuTargetLibraryInfo.h"
#include "clcc/KernelInfo.h"
#include "clcc/ReplaceIntrinsicBifsPass.h"
#include "clcc/builtins/BuiltinTables.h"
#include "clcc/frontend/ClccFrontend.h"
#include "frontend_ext/GpuIntrinsics.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Decl.h"
#include "clang/AST/GlobalDecl.h"
#include "clang/AST/Mangle.h"
#include "clang/Lex/Preprocessor.h"
#include "clang/Sema/IdentifierResolver.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringSwitch.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/IPO.h"
#include "llvm/Transforms/IPO/PassManagerBuilder.h"

#include <set>

using namespace llvm;

namespace clcc {
namespace bifl {

namespace {

/// One implicit uniform: its name and the kind of its value.
struct ImplicitUniform {
  // The kind fixes the IR type through getUniformType, and with it the type a source must declare:
  // placeUniforms reports a declaration of another type.
  enum Kind {
    Triple,  ///< <4 x i32>: three components and a fourth word 1
    Word,    ///< i32
    Address, ///< i64: a GPU address
  };
  // Matched exactly: placeUniforms and orderUniforms look the global up by it, and checkLibrary
  // reports a global of the uniform address space whose name is not in the table.
  const char *Name;
  Kind ValueKind;
};

/// The uniforms in the library's order.
const ImplicitUniform Uniforms[] = {
    {"__bifl_enqueued_local_size", ImplicitUniform::Triple},
    {"__bifl_global_offset_plus_hdsdv_offset", ImplicitUniform::Triple},
    {"__bifl_global_offset", ImplicitUniform::Triple},
    {"__bifl_global_size", ImplicitUniform::Triple},
    {"__bifl_group_id_hardware_subdivision_offset", ImplicitUniform::Triple},
    {"__bifl_local_size", ImplicitUniform::Triple},
    {"__bifl_num_groups", ImplicitUniform::Triple},
    {"__bifl_image_properties_table_w", ImplicitUniform::Address},
    {"__bifl_image_properties_table_ro", ImplicitUniform::Address},
    {"__bifl_printf_buffer", ImplicitUniform::Address},
    {"__bifl_work_dim", ImplicitUniform::Word},
    {"__bifl_default_cmd_queue", ImplicitUniform::Address},
    {"__bifl_owner_payload", ImplicitUniform::Address},
    {"__bifl_event_buffer", ImplicitUniform::Address},
    {"__bifl_local_mem_size", ImplicitUniform::Word},
    {"__bifl_private_mem_size", ImplicitUniform::Word},
};

// Types are unique within a context, so placeUniforms can compare the result with a declaration's
// type by pointer.
Type *getUniformType(LLVMContext &Context, ImplicitUniform::Kind Kind) {
  switch (Kind) {
  case ImplicitUniform::Triple:
    return FixedVectorType::get(Type::getInt32Ty(Context), 4);
  case ImplicitUniform::Word:
    return Type::getInt32Ty(Context);
  case ImplicitUniform::Address:
    return Type::getInt64Ty(Context);
  }
  llvm_unreachable("unknown uniform kind");
}

/// The vector widths a template is checked at.
const unsigned InstantiatedWidths[] = {2, 3, 4, 8, 16};

std::string describe(const Value &V) {
  std::string Text;
  raw_string_ostream OS(Text);
  V.print(OS);
  return OS.str();
}

std::string describe(const Type &T) {
  std::string Text;
  raw_string_ostream OS(Text);
  T.print(OS);
  return OS.str();
}

// OpenCL has no vectors of five elements, so this width can stand for "the width of the instance"
// without clashing with a real one. Scalable vectors and pointers to vectors do not match.
bool isPlaceholderVector(const Type *T) {
  const auto *V = dyn_cast<FixedVectorType>(T);
  return V && V->getNumElements() == 5;
}

/// A constant the linker's width remapper cannot carry to another width.
const Constant *findFixedWidthConstant(const Constant *C) {
  if (isPlaceholderVector(C->getType())) {
    // Zero and undef read the same at another width, so they need no look at their elements.
    if (isa<ConstantAggregateZero>(C) || isa<UndefValue>(C))
      return nullptr;
    // A splat can be rebuilt from its one element: five times 1 passes, while <0, 1, 2, 3, 4> is
    // returned as bad, since nothing says what its further lanes would hold.
    if ((isa<ConstantVector>(C) || isa<ConstantDataVector>(C)) && C->getSplatValue())
      return nullptr;
    return C;
  }
  // A constant of another type can still hold a placeholder vector inside, as a struct or an
  // expression does. Globals fall through to the null result, so the search does not enter their
  // initialisers.
  if (isa<ConstantExpr>(C) || isa<ConstantAggregate>(C))
    for (const Use &Op : C->operands())
      if (const Constant *Bad = findFixedWidthConstant(cast<Constant>(Op.get())))
        return Bad;
  return nullptr;
}

/// Whether a cast changes the number of vector elements of a placeholder
/// vector (a reinterpretation as a scalar or as a vector of other elements).
bool changesElementCount(const CastInst &Cast) {
  const Type *From = Cast.getSrcTy(), *To = Cast.getDestTy();
  if (!isPlaceholderVector(From) && !isPlaceholderVector(To))
    return false;
  // Both sides must have five elements: <5 x i32> to <5 x float> passes, but <5 x i32> to i160
  // does not, as the scalar's size is tied to the width.
  return !(isPlaceholderVector(From) && isPlaceholderVector(To));
}

/// Faults of a width template: what the linker's remapper cannot carry to
/// another width.
void checkElementWise(const Function &F, Problems &Found) {
  // One report per kind of fault: the first instruction shows it.
  std::set<std::string> Reported;
  // The key is the text before the first colon, so the instruction printed after it does not make
  // a new kind. The call fault puts the callee's name before any colon and is thus reported once
  // per callee.
  auto Report = [&](const Twine &What) {
    const std::string Text = What.str();
    if (Reported.insert(Text.substr(0, Text.find(':'))).second)
      Found.push_back((F.getName() + ": " + Text).str());
  };
  for (const BasicBlock &BB : F)
    for (const Instruction &I : BB) {
      if (isa<ShuffleVectorInst>(I)) {
        Report("is a width template but shuffles vector lanes: " + describe(I));
        continue;
      }
      if (isa<ExtractElementInst>(I) || isa<InsertElementInst>(I)) {
        Report("is a width template but accesses single vector lanes: " + describe(I));
        continue;
      }
      if (const auto *Cast = dyn_cast<CastInst>(&I))
        if (changesElementCount(*Cast)) {
          Report("is a width template but reinterprets a 5-element vector: " + describe(I));
          continue;
        }
      // Constants are operands rather than instructions, so they are found here. Globals, among
      // them the callee of a direct call, are left out.
      for (const Use &Op : I.operands())
        if (const auto *C = dyn_cast<Constant>(Op.get()))
          if (!isa<GlobalValue>(C))
            if (const Constant *Bad = findFixedWidthConstant(C)) {
              Report("is a width template but uses a 5-element constant that is no splat, zero or undef: " +
                     describe(*Bad));
              // One bad operand settles the instruction; the call check below still runs for it.
              break;
            }
      if (const auto *Call = dyn_cast<CallBase>(&I))
        if (const Function *Callee = Call->getCalledFunction()) {
          // The callee counts as taking placeholders when its result or a fixed parameter is a
          // 5-element vector.
          StringRef Name = Callee->getName();
          bool TakesPlaceholder = isPlaceholderVector(Callee->getReturnType());
          for (const Type *Param : Callee->getFunctionType()->params())
            TakesPlaceholder |= isPlaceholderVector(Param);
          // The width is part of the name in two spellings: "Dv5_" in a mangled name and ".v5" in
          // an intrinsic's suffix, as in llvm.fma.v5f32. Without either, the name cannot lead to a
          // callee of another width.
          if (TakesPlaceholder && !Name.contains("Dv5_") && !Name.contains(".v5"))
            Report("is a width template but calls " + Name +
                   ", which takes 5-element vectors without the width in its name");
        }
    }
}

/// Faults of the calls a library function makes.
void checkCalls(const Function &F, Problems &Found) {
  // Unlike checkElementWise, this reports each faulty call, so a function may appear several times
  // with the same text.
  auto Report = [&](const Twine &What) { Found.push_back((F.getName() + ": " + What).str()); };
  for (const BasicBlock &BB : F)
    for (const Instruction &I : BB) {
      const auto *Call = dyn_cast<CallBase>(&I);
      if (!Call)
        continue;
      if (Call->isInlineAsm()) {
        Report("uses inline assembly");
        continue;
      }
      // The casts are stripped so that a call of a known function through a cast pointer type
      // still counts as direct.
      const auto *Callee = dyn_cast<Function>(Call->getCalledOperand()->stripPointerCasts());
      if (!Callee) {
        Report("calls through a function pointer");
        continue;
      }
      StringRef Name = Callee->getName();
      if (Name.startswith("llvm.")) {
        // The prefix alone proves nothing: the name must be known to LLVM itself or to the table
        // of GPU intrinsics.
        if (Callee->getIntrinsicID() == Intrinsic::not_intrinsic &&
            fext::gpuintr::lookupName(Name) == fext::gpuintr::NotGpuIntrinsic)
          Report("calls " + Name + ", which is no intrinsic");
        continue;
      }
      // A call may go to a definition in this module or to a declaration that isLoweredElsewhere
      // accepts. Runtime functions get no exemption here, unlike in checkDeclared.
      if (!Callee->isDeclaration() || isLoweredElsewhere(Name))
        continue;
      Report("calls " + Name + ", which has no body in the library");
    }
}

/// Faults of an exported definition's name.
void checkDeclared(const Function &F, const StringSet<> &Declared, Problems &Found) {
  StringRef Name = F.getName();
  // An ordinary definition must match a declared overload by its full mangled name, or be one of
  // the runtime functions, which are not in the declared set.
  if (!isWidthTemplate(Name)) {
    if (!Declared.count(Name) && !isRuntimeFunction(Name))
      Found.push_back((Name + ": is defined but no declared overload").str());
    return;
  }
  // A template stands for one overload per width, so it is checked five times and a missing
  // instance is reported by its own name.
  for (unsigned Width : InstantiatedWidths) {
    std::string Instance = Name.str();
    const std::string Vector = "Dv" + std::to_string(Width) + "_";
    // The search goes on behind the inserted text, whose length differs for width 16:
    // _Z3fooDv5_fDv5_i becomes _Z3fooDv16_fDv16_i, with the second search starting five characters
    // after the first match.
    for (size_t At = Instance.find("Dv5_"); At != std::string::npos; At = Instance.find("Dv5_", At + Vector.size()))
      Instance.replace(At, 4, Vector);
    if (!Declared.count(Instance))
      Found.push_back((Name + ": is a width template but " + Instance + " is no declared overload").str());
  }
}

/// Whether every use of a uniform, through casts and element addresses, is
/// a load from it.
bool isOnlyLoaded(const Value &V) {
  // Works down the use tree, and a value without users passes. The operator classes used below
  // match instructions as well as constant expressions, so addresses folded into constants are
  // followed too.
  for (const User *U : V.users()) {
    if (const auto *Load = dyn_cast<LoadInst>(U)) {
      if (Load->getPointerOperand() != &V)
        return false;
      continue;
    }
    // V has to be the base, operand 0, of the cast or element address. As an index it would be a
    // use of the address as a number, and a store or a call argument fails as no cast or address
    // at all.
    if (!(isa<BitCastOperator>(U) || isa<GEPOperator>(U)) || U->getOperand(0) != &V || !isOnlyLoaded(*U))
      return false;
  }
  return true;
}

} // namespace

// Returns null on failure. The module is built in the caller's Context, so it outlives the
// frontend, which is gone before the return.
std::unique_ptr<Module> compileSource(LLVMContext &Context, StringRef Path, StringRef Text,
                                      ArrayRef<std::string> IncludeDirs, std::string &Log, StringRef OptionText) {
  ClccTargetDesc Target;
  Target.Language = 1;
  Target.PointerWidth = 32;
  ClccOptions Options(Target, /*Developer=*/false);
  std::vector<std::string> Args = splitOptionText(OptionText);
  for (const std::string &Dir : IncludeDirs) {
    // Flag and directory go in as two arguments after the split, so a directory with a blank in it
    // stays whole.
    Args.push_back("-I");
    Args.push_back(Dir);
  }
  std::unique_ptr<Module> M;
  int Status = Options.parse(Args, ModeBuild);
  if (Status == 0) {
    std::unique_ptr<ClccFrontend> Frontend = ClccFrontend::create(Options, Status);
    if (Frontend) {
      // The text has to be set before buildPrelude, which gets just the path and compiles what was
      // set.
      Frontend->setMainSource(Text);
      Status = Frontend->buildPrelude(Path, Context, M);
    }
  }
  // The log is taken on success too, so warnings reach the caller.
  Log = Options.getBuildLog();
  // A module handed out before a later error is dropped, so a non-null result means status 0.
  if (Status != 0)
    M.reset();
  return M;
}

// Gives each table entry a new global in the uniform address space and moves the loads of the
// source's own declaration over to it. A uniform the source does not mention is created as well.
// Faults are collected and the loop goes on, so one run shows them all.
void placeUniforms(Module &M, Problems &Found) {
  for (const ImplicitUniform &Uniform : Uniforms) {
    Type *ValueType = getUniformType(M.getContext(), Uniform.ValueKind);
    // The temporary name is needed because the source's declaration may still hold the real one,
    // and LLVM would add a suffix to a second global of that name.
    auto *Placed = new GlobalVariable(M, ValueType, /*isConstant=*/true, GlobalValue::ExternalLinkage,
                                      /*Initializer=*/nullptr, Twine(Uniform.Name) + ".placed", nullptr,
                                      GlobalValue::NotThreadLocal, UniformAddressSpace);
    GlobalVariable *Source = M.getGlobalVariable(Uniform.Name, /*AllowInternal=*/true);
    // The replacement of a load below needs equal types, so a declaration of another type is
    // reported and its uses are left as they are.
    if (Source && (Source->hasInitializer() || Source->getValueType() != ValueType)) {
      Found.push_back((Twine(Uniform.Name) + ": is declared as " + describe(*Source->getValueType()) +
                       (Source->hasInitializer() ? " with an initialiser" : "") + ", expected " +
                       describe(*ValueType) + " without one")
                          .str());
      Source = nullptr;
    }
    if (Source) {
      // Erasing a load removes it from the user list being walked, so the iterator has to move on
      // first.
      for (User *U : make_early_inc_range(Source->users())) {
        auto *Load = dyn_cast<LoadInst>(U);
        // Stricter than isOnlyLoaded: the whole value must be loaded straight from the global. A
        // component read through an element address is reported here, and so is a cast.
        if (!Load || Load->getPointerOperand() != Source) {
          const auto *I = dyn_cast<Instruction>(U);
          Found.push_back(((I ? I->getFunction()->getName() : StringRef("a constant")) + ": uses " + Uniform.Name +
                           " other than by loading its value")
                              .str());
          continue;
        }
        // A new load is made because the pointer's address space is part of its type; volatility
        // and alignment carry over from the old one.
        auto *Replacement = new LoadInst(ValueType, Placed, "", Load->isVolatile(), Load->getAlign(), Load);
        Replacement->takeName(Load);
        Load->replaceAllUsesWith(Replacement);
        Load->eraseFromParent();
      }
      // Uses reported above still refer to the old global, so it cannot be erased. The rename
      // frees the real name for the new one.
      if (Source->use_empty())
        Source->eraseFromParent();
      else
        Source->setName(Twine(Uniform.Name) + ".misused");
    }
    Placed->setName(Uniform.Name);
  }
}

namespace {

/// The identifier a function name carries: the name itself, or the
/// identifier of a mangled name.
StringRef plainIdentifier(StringRef Name) {
  // Reads the length in front of the first identifier: _Z18__bifl_atomic_loadPii gives 18 and thus
  // __bifl_atomic_load. A nested name such as _ZN... has no digit there and gives an empty
  // identifier, which matches no prefix.
  if (!Name.consume_front("_Z"))
    return Name;
  size_t Length = 0;
  while (!Name.empty() && isDigit(Name.front())) {
    Length = Length * 10 + (Name.front() - '0');
    Name = Name.drop_front();
  }
  return Name.take_front(Length);
}

/// What an order operand asks an instruction for.
enum class OrderUse { Load, Store, ReadModifyWrite, Failure, Fence };

/// The ordering for a C11 memory_order value, strengthened to one the
/// instruction can take: a load's release becomes acquire, a store's
/// acquire release, a failed compare-exchange's release or acq_rel acquire.
/// Values out of range are seq_cst.
AtomicOrdering orderingFor(uint64_t Order, OrderUse Use) {
  // Example: order 4 (acq_rel) gives acquire for a load, release for a store and stays as it is
  // for a read-modify-write.
  AtomicOrdering Ordering;
  switch (Order) {
  case 0:
    Ordering = AtomicOrdering::Monotonic;
    break;
  case 1: // consume
  case 2:
    Ordering = AtomicOrdering::Acquire;
    break;
  case 3:
    Ordering = AtomicOrdering::Release;
    break;
  case 4:
    Ordering = AtomicOrdering::AcquireRelease;
    break;
  default:
    Ordering = AtomicOrdering::SequentiallyConsistent;
    break;
  }
  // LLVM's verifier rejects a load or a failed exchange with release semantics and a store with
  // acquire semantics, hence the two mappings that follow.
  const bool Releases = Ordering == AtomicOrdering::Release || Ordering == AtomicOrdering::AcquireRelease;
  if ((Use == OrderUse::Load || Use == OrderUse::Failure) && Releases)
    return AtomicOrdering::Acquire;
  if (Use == OrderUse::Store && (Ordering == AtomicOrdering::Acquire || Ordering == AtomicOrdering::AcquireRelease))
    return AtomicOrdering::Release;
  return Ordering;
}

/// The C11 order values a switch distinguishes; the default is seq_cst.
const uint64_t SwitchedOrders[] = {0, 1, 2, 3, 4};

using OrderedEmitter = function_ref<Value *(IRBuilder<> &, ArrayRef<AtomicOrdering>)>;

/// Emits Emit at B for the orderings the order operands ask for: directly
/// for constant operands, in one arm per order value of a switch for the
/// others, the arms' results joined by a phi of type Result (none when it is
/// void).
Value *emitOrdered(IRBuilder<> &B, ArrayRef<Value *> Orders, ArrayRef<OrderUse> Uses,
                   SmallVectorImpl<AtomicOrdering> &Chosen, Type *Result, OrderedEmitter Emit) {
  // Chosen holds the orderings of the operands handled so far, so its size is the index of the
  // next one. When it reaches the number of operands, the instruction itself is emitted.
  const size_t Index = Chosen.size();
  if (Index == Orders.size())
    return Emit(B, Chosen);
  // A constant order needs no branch: its ordering is pushed for the recursion and popped again,
  // so the caller finds Chosen unchanged.
  if (auto *Constant = dyn_cast<ConstantInt>(Orders[Index])) {
    Chosen.push_back(orderingFor(Constant->getZExtValue(), Uses[Index]));
    Value *V = emitOrdered(B, Orders, Uses, Chosen, Result, Emit);
    Chosen.pop_back();
    return V;
  }
  LLVMContext &Context = B.getContext();
  Function *F = B.GetInsertBlock()->getParent();
  // Five cases and the default make six arms per variable operand. A compare-exchange with two
  // variable orders nests them and ends up with 6 x 6 = 36 exchanges.
  BasicBlock *Join = BasicBlock::Create(Context, "atomic.join", F);
  BasicBlock *Default = BasicBlock::Create(Context, "atomic.order", F, Join);
  SwitchInst *Switch = B.CreateSwitch(Orders[Index], Default, std::size(SwitchedOrders));
  SmallVector<std::pair<Value *, BasicBlock *>, 6> Arms;
  auto Arm = [&](BasicBlock *Block, uint64_t Order) {
    B.SetInsertPoint(Block);
    Chosen.push_back(orderingFor(Order, Uses[Index]));
    Value *V = emitOrdered(B, Orders, Uses, Chosen, Result, Emit);
    Chosen.pop_back();
    // The arm may end in another block than it began in: a nested switch leaves B at its own join.
    // The phi needs the block that really branches to Join, so it is read from B after the
    // recursion.
    Arms.emplace_back(V, B.GetInsertBlock());
    B.CreateBr(Join);
  };
  for (uint64_t Order : SwitchedOrders) {
    BasicBlock *Block = BasicBlock::Create(Context, "atomic.order", F, Join);
    // Case values must have the type of the switched operand, whatever integer type the
    // primitive's declaration gives it.
    Switch->addCase(cast<ConstantInt>(ConstantInt::get(Orders[Index]->getType(), Order)), Block);
    Arm(Block, Order);
  }
  // 5 lies outside SwitchedOrders, so orderingFor takes its default and this arm is seq_cst. It
  // serves a run-time 5 and out-of-range values alike.
  Arm(Default, 5);
  // The caller goes on emitting at the join, where the arms have met again.
  B.SetInsertPoint(Join);
  if (Result->isVoidTy())
    return nullptr;
  PHINode *Phi = B.CreatePHI(Result, Arms.size());
  for (const auto &A : Arms)
    Phi->addIncoming(A.first, A.second);
  return Phi;
}

/// The read-modify-write operation of a fetch primitive, BAD_BINOP for an
/// unknown one.
AtomicRMWInst::BinOp fetchOperation(StringRef Op) {
  // min and max compare as signed, umin and umax as unsigned, so the primitive's name has to carry
  // the signedness.
  return StringSwitch<AtomicRMWInst::BinOp>(Op)
      .Case("add", AtomicRMWInst::Add)
      .Case("sub", AtomicRMWInst::Sub)
      .Case("or", AtomicRMWInst::Or)
      .Case("xor", AtomicRMWInst::Xor)
      .Case("and", AtomicRMWInst::And)
      .Case("min", AtomicRMWInst::Min)
      .Case("max", AtomicRMWInst::Max)
      .Case("umin", AtomicRMWInst::UMin)
      .Case("umax", AtomicRMWInst::UMax)
      .Default(AtomicRMWInst::BAD_BINOP);
}

// Uses the size as alignment, 4 for i32 and 8 for i64, whatever the data layout's ABI alignment
// is. Align takes powers of two, so the size must be one.
Align naturalAlignment(const DataLayout &Layout, Type *T) { return Align(Layout.getTypeStoreSize(T).getFixedSize()); }

/// Replaces one call of the primitive Op; false when Op or the call's
/// operands are not a primitive's.
bool lowerAtomicCall(CallInst &Call, StringRef Op) {
  // The branches below merely record what to emit, and the IR is first changed after them. A false
  // result therefore leaves the call as it was, for the caller to report.
  const DataLayout &Layout = Call.getModule()->getDataLayout();
  const unsigned Count = Call.arg_size();
  auto PointerAt = [&](unsigned I) { return I < Count && Call.getArgOperand(I)->getType()->isPointerTy(); };
  Type *Result = Call.getType();
  // For a fence this is the order operand instead; the fence emitter does not use it.
  Value *Object = Count ? Call.getArgOperand(0) : nullptr;
  // Kept outside the branches because the emitter runs after they have ended, once per switch arm.
  // For that reason it captures values local to a branch by copy and the function's own locals by
  // reference.
  std::function<Value *(IRBuilder<> &, ArrayRef<AtomicOrdering>)> Emit;
  SmallVector<Value *, 2> Orders;
  SmallVector<OrderUse, 2> Uses;

  if (Op == "fence" && Count == 1) {
    Orders.push_back(Call.getArgOperand(0));
    Uses.push_back(OrderUse::Fence);
    // Relaxed order fences nothing.
    Emit = [](IRBuilder<> &B, ArrayRef<AtomicOrdering> O) -> Value * {
      if (O[0] != AtomicOrdering::Monotonic)
        B.CreateFence(O[0]);
      return nullptr;
    };
  } else if (Op == "load" && Count == 2 && PointerAt(0)) {
    Orders.push_back(Call.getArgOperand(1));
    Uses.push_back(OrderUse::Load);
    Emit = [&](IRBuilder<> &B, ArrayRef<AtomicOrdering> O) -> Value * {
      LoadInst *Load = B.CreateAlignedLoad(Result, Object, naturalAlignment(Layout, Result), /*isVolatile=*/true);
      Load->setAtomic(O[0]);
      return Load;
    };
  } else if (Op == "store" && Count == 3 && PointerAt(0)) {
    Value *V = Call.getArgOperand(1);
    Orders.push_back(Call.getArgOperand(2));
    Uses.push_back(OrderUse::Store);
    Emit = [&, V](IRBuilder<> &B, ArrayRef<AtomicOrdering> O) -> Value * {
      StoreInst *Store = B.CreateAlignedStore(V, Object, naturalAlignment(Layout, V->getType()), /*isVolatile=*/true);
      Store->setAtomic(O[0]);
      return nullptr;
    };
  } else if ((Op == "exchange" || Op.startswith("fetch_")) && Count == 3 && PointerAt(0)) {
    // Drops the six characters of "fetch_": fetch_umax looks up "umax", and an unknown rest ends
    // in the false return below.
    const AtomicRMWInst::BinOp Operation = Op == "exchange" ? AtomicRMWInst::Xchg : fetchOperation(Op.drop_front(6));
    if (Operation == AtomicRMWInst::BAD_BINOP)
      return false;
    Value *V = Call.getArgOperand(1);
    Orders.push_back(Call.getArgOperand(2));
    Uses.push_back(OrderUse::ReadModifyWrite);
    Emit = [&, V, Operation](IRBuilder<> &B, ArrayRef<AtomicOrdering> O) -> Value * {
      AtomicRMWInst *RMW = B.CreateAtomicRMW(Operation, Object, V, naturalAlignment(Layout, V->getType()), O[0]);
      RMW->setVolatile(true);
      return RMW;
    };
  } else if ((Op == "cmpxchg_strong" || Op == "cmpxchg_weak") && Count == 5 && PointerAt(0) && PointerAt(1)) {
    Value *Expected = Call.getArgOperand(1), *Desired = Call.getArgOperand(2);
    const bool Weak = Op == "cmpxchg_weak";
    // Success order first, failure order second; the emitter's O[0] and O[1] and the uses appended
    // next follow the same positions.
    Orders.append({Call.getArgOperand(3), Call.getArgOperand(4)});
    Uses.append({OrderUse::ReadModifyWrite, OrderUse::Failure});
    // The value found goes to the expected value; on success it is the
    // expected value itself.
    Emit = [&, Expected, Desired, Weak](IRBuilder<> &B, ArrayRef<AtomicOrdering> O) -> Value * {
      Type *T = Desired->getType();
      // A plain load of the caller's expected value, made anew in each arm because the emitter
      // runs there.
      Value *Compared = B.CreateLoad(T, Expected);
      AtomicCmpXchgInst *Exchange =
          B.CreateAtomicCmpXchg(Object, Compared, Desired, naturalAlignment(Layout, T), O[0], O[1]);
      Exchange->setWeak(Weak);
      Exchange->setVolatile(true);
      // The store is unconditional, which saves a branch on the success bit.
      B.CreateStore(B.CreateExtractValue(Exchange, 0), Expected);
      // The success bit is an i1 and is widened to the primitive's result type: for an i32 result,
      // success gives 1 and failure 0.
      return B.CreateZExtOrTrunc(B.CreateExtractValue(Exchange, 1), Result);
    };
  } else {
    return false;
  }

  BasicBlock *Before = Call.getParent();
  // The call and what follows it move to the new block. The branch that the split puts at the end
  // of Before is erased, since emitOrdered must be able to append there, perhaps a switch as the
  // terminator.
  BasicBlock *After = Before->splitBasicBlock(&Call, "atomic.after");
  Before->getTerminator()->eraseFromParent();
  IRBuilder<> B(Before);
  SmallVector<AtomicOrdering, 2> Chosen;
  Value *V = emitOrdered(B, Orders, Uses, Chosen, Result, Emit);
  // B now stands where emission ended, in Before for constant orders or in the outermost join
  // otherwise.
  B.CreateBr(After);
  if (V)
    Call.replaceAllUsesWith(V);
  // The call goes last: its operands feed the emitted code, and its users had to be given the new
  // value first.
  Call.eraseFromParent();
  return true;
}

} // namespace

// Turns calls of bodiless __bifl_atomic_ functions into atomic instructions. Matching works on the
// plain identifier, so the differently mangled overloads of one primitive are all found.
void lowerAtomicPrimitives(Module &M, Problems &Found) {
  const StringRef Prefix = "__bifl_atomic_";
  for (Function &F : make_early_inc_range(M)) {
    StringRef Identifier = plainIdentifier(F.getName());
    if (!F.isDeclaration() || !Identifier.startswith(Prefix))
      continue;
    const StringRef Op = Identifier.drop_front(Prefix.size());
    for (User *U : make_early_inc_range(F.users())) {
      auto *Call = dyn_cast<CallInst>(U);
      // The callee check rejects a call that merely passes the function as an argument. The
      // lowering runs last, once U is known to be a call of F.
      if (!Call || Call->getCalledFunction() != &F || !lowerAtomicCall(*Call, Op)) {
        Found.push_back((F.getName() + ": is no atomic primitive or is used other than by a call").str());
        // One report per function is enough; its further uses stay unlowered.
        break;
      }
    }
    // After a fault the function still has uses and must stay.
    if (F.use_empty())
      F.eraseFromParent();
  }
}

// Gives each scratch function one local-memory global and replaces its calls by that global's
// address. Two calls of the same function thus yield the same memory, and callers that need
// separate blocks need functions of different names.
void placeScratch(Module &M, Problems &Found) {
  const StringRef Prefix = "__bifl_scratch_";
  const unsigned LocalAddressSpace = 3;
  for (Function &F : make_early_inc_range(M)) {
    StringRef Identifier = plainIdentifier(F.getName());
    if (!F.isDeclaration() || !Identifier.startswith(Prefix))
      continue;
    auto *Result = dyn_cast<PointerType>(F.getReturnType());
    if (!Result || Result->getAddressSpace() != LocalAddressSpace || F.arg_size() != 0) {
      Found.push_back((F.getName() + ": scratch is asked for by a function without parameters that returns a "
                                     "local pointer")
                          .str());
      continue;
    }
    // Made of 8-byte words, so ScratchBytes is expected to be a multiple of 8; a remainder would
    // be cut off by the division.
    auto *Storage = ArrayType::get(Type::getInt64Ty(M.getContext()), ScratchBytes / 8);
    // The initialiser is undef because local memory cannot be given initial contents, yet the
    // global must have one to be a definition.
    auto *Scratch = new GlobalVariable(M, Storage, /*isConstant=*/false, GlobalValue::InternalLinkage,
                                       UndefValue::get(Storage), "__bifl_scratch." + Identifier.drop_front(Prefix.size()),
                                       nullptr, GlobalValue::NotThreadLocal, LocalAddressSpace);
    Scratch->setAlignment(Align(8));
    // A constant expression, so the one address serves all calls, in whichever function they
    // stand.
    Constant *Address = ConstantExpr::getBitCast(Scratch, Result);
    for (User *U : make_early_inc_range(F.users())) {
      auto *Call = dyn_cast<CallInst>(U);
      if (!Call || Call->getCalledFunction() != &F) {
        Found.push_back((F.getName() + ": is used other than by a call").str());
        // Goes on to the next use, unlike lowerAtomicPrimitives, so the proper calls are still
        // replaced.
        continue;
      }
      Call->replaceAllUsesWith(Address);
      Call->eraseFromParent();
    }
    if (F.use_empty())
      F.eraseFromParent();
  }
}

// Moves each uniform to the end of the global list in turn, which leaves them last in the module
// and in table order. One that is absent is created first, so the sequence has no gaps.
void orderUniforms(Module &M) {
  for (const ImplicitUniform &Uniform : Uniforms) {
    GlobalVariable *G = M.getGlobalVariable(Uniform.Name, /*AllowInternal=*/true);
    if (!G)
      G = new GlobalVariable(M, getUniformType(M.getContext(), Uniform.ValueKind), /*isConstant=*/true,
                             GlobalValue::ExternalLinkage, /*Initializer=*/nullptr, Uniform.Name, nullptr,
                             GlobalValue::NotThreadLocal, UniformAddressSpace);
    // Unlinks the global without deleting it, so its uses stay valid while it is moved.
    G->removeFromParent();
    M.getGlobalList().push_back(G);
  }
}

// Sets the declaration and its calls back to the attributes LLVM defines for the intrinsic,
// dropping what was added at either place. Functions whose names LLVM does not know as intrinsics
// are skipped, even if they begin with "llvm.".
void normalizeIntrinsicCalls(Module &M) {
  for (Function &F : M) {
    const Intrinsic::ID Id = F.getIntrinsicID();
    if (Id == Intrinsic::not_intrinsic)
      continue;
    const AttributeList Attributes = Intrinsic::getAttributes(M.getContext(), Id);
    F.setAttributes(Attributes);
    for (User *U : F.users())
      if (auto *Call = dyn_cast<CallBase>(U))
        if (Call->getCalledOperand() == &F)
          Call->setAttributes(Attributes);
  }
}

// Runs the pass that resolveBuiltins runs on a program before its link, here on a library module.
void replaceIntrinsicBuiltins(Module &M) {
  legacy::PassManager Passes;
  Passes.add(new ReplaceIntrinsicBifsPass());
  Passes.run(M);
}

namespace {

/// The optimiser records the vector forms of the GPU math intrinsics that a
/// scalar call could become (the target library information lists them) as
/// call attributes and keeps the forms alive through llvm.compiler.used. An
/// intrinsic's address must not be taken, and the program's own optimiser
/// records what it vectorises itself: both go.
void dropVectorMappings(Module &M) {
  for (Function &F : M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *Call = dyn_cast<CallBase>(&I))
          Call->setAttributes(Call->getAttributes().removeFnAttribute(Call->getContext(), "vector-function-abi-variant"));
  GlobalVariable *Used = M.getGlobalVariable("llvm.compiler.used");
  if (!Used || !Used->hasInitializer())
    return;
  SmallVector<Constant *, 8> Kept;
  if (auto *List = dyn_cast<ConstantArray>(Used->getInitializer()))
    for (Use &Element : List->operands()) {
      // The list's elements may be casts of the globals, so the name is read beneath the cast
      // while the element itself is kept.
      auto *Value = dyn_cast<GlobalValue>(Element.get()->stripPointerCasts());
      if (!Value || !Value->getName().startswith("llvm."))
        Kept.push_back(cast<Constant>(Element.get()));
    }
  // Type, name, linkage and section are read now because the global is erased before its
  // replacement exists.
  auto *ElementType = cast<ArrayType>(Used->getValueType())->getElementType();
  const std::string Name = Used->getName().str();
  const GlobalValue::LinkageTypes Linkage = Used->getLinkage();
  const std::string Section = Used->getSection().str();
  // The erasure comes first so that the replacement gets the exact name; a suffixed one would mean
  // nothing to LLVM. The array's length is part of its type, so the list cannot be shortened in
  // place.
  Used->eraseFromParent();
  // When nothing is kept, the module ends up without the list instead of with an empty one.
  if (!Kept.empty()) {
    auto *Type = ArrayType::get(ElementType, Kept.size());
    auto *Replacement = new GlobalVariable(M, Type, false, Linkage, ConstantArray::get(Type, Kept), Name);
    Replacement->setSection(Section);
  }
  // The vector forms that nothing calls any more, with the list's casts.
  for (Function &F : make_early_inc_range(M)) {
    if (!F.isDeclaration() || !F.getName().startswith("llvm.sarvoth."))
      continue;
    // Casts left over from the erased list still count as uses. Without this step use_empty would
    // be false and the declaration would stay.
    F.removeDeadConstantUsers();
    if (F.use_empty())
      F.eraseFromParent();
  }
}

} // namespace

// Runs the standard -O2 pipeline, first the function passes over each function and then the module
// passes, and finally clears away the vector mappings they recorded.
void optimizeLibrary(Module &M) {
  // The builder owns the library information.
  auto *LibraryInfo = new TargetLibraryInfoImpl(createGpuTargetLibraryInfo(32));
  PassManagerBuilder Builder;
  Builder.OptLevel = 2;
  Builder.SizeLevel = 0;
  Builder.LibraryInfo = LibraryInfo;
  // Both vectorisers are off: they build vectors from scalars and may add lane accesses, which
  // checkElementWise reports in a width template.
  Builder.SLPVectorize = false;
  Builder.LoopVectorize = false;
  Builder.Inliner = createFunctionInliningPass(Builder.OptLevel, Builder.SizeLevel, false);

  legacy::FunctionPassManager FunctionPasses(&M);
  legacy::PassManager ModulePasses;
  Builder.populateFunctionPassManager(FunctionPasses);
  Builder.populateModulePassManager(ModulePasses);
  // The legacy function pass manager needs initialisation before the first run and finalisation
  // after the last.
  FunctionPasses.doInitialization();
  for (Function &F : M)
    FunctionPasses.run(F);
  FunctionPasses.doFinalization();
  ModulePasses.run(M);
  // Has to come after the module passes, or they would record the mappings again.
  dropVectorMappings(M);
}

// Drops the named metadata, module flags included, except llvm.ident, whose repeated entries are
// merged.
void stripNamedMetadata(Module &M) {
  for (NamedMDNode &List : make_early_inc_range(M.named_metadata())) {
    if (List.getName() != "llvm.ident") {
      M.eraseNamedMetadata(&List);
      continue;
    }
    // Every source brings the same compiler identification.
    SmallVector<MDNode *, 4> Distinct;
    // Equal nodes are one object within a context, so comparing pointers finds the repeats: three
    // sources with the same identification leave one entry.
    for (MDNode *Node : List.operands())
      if (!is_contained(Distinct, Node))
        Distinct.push_back(Node);
    List.clearOperands();
    for (MDNode *Node : Distinct)
      List.addOperand(Node);
  }
}

// Reads the module without changing it and adds a line to Found per fault; an unchanged Found
// means the checks passed.
void checkLibrary(const Module &M, const StringSet<> &Declared, Problems &Found) {
  for (const Function &F : M) {
    // Declarations are judged where they are called, in checkCalls.
    if (F.isDeclaration())
      continue;
    checkCalls(F, Found);
    if (isWidthTemplate(F.getName()))
      checkElementWise(F, Found);
    // Functions with local linkage are helpers no program can name, so they need no declared
    // overload; the checks above still apply to them.
    if (!F.hasLocalLinkage())
      checkDeclared(F, Declared, Found);
  }
  for (const GlobalVariable &G : M.globals()) {
    if (G.getAddressSpace() != UniformAddressSpace)
      continue;
    // Names are compared whole, so a uniform that got a suffix or the ".misused" name is reported
    // here.
    if (none_of(Uniforms, [&](const ImplicitUniform &U) { return G.getName() == U.Name; }))
      Found.push_back((G.getName() + ": is in the uniform address space but no implicit uniform").str());
    else if (!isOnlyLoaded(G))
      Found.push_back((G.getName() + ": is used other than by loading its value").str());
  }
}

// These names are matched in full and unmangled. checkDeclared lets them be defined without a
// declared overload.
bool isRuntimeFunction(StringRef Name) {
  static const char *const Names[] = {
      "__to_global",
      "__to_local",
      "__to_private",
      "__enqueue_kernel_basic",
      "__enqueue_kernel_basic_events",
      "__enqueue_kernel_vaargs",
      "__enqueue_kernel_events_vaargs",
      "__get_kernel_work_group_size_impl",
      "__get_kernel_preferred_work_group_multiple_impl",
      "__bifl_enqueue_kernel",
      "__bifl_printf_format",
      "__read_pipe_2",
      "__read_pipe_4",
      "__write_pipe_2",
      "__write_pipe_4",
      "__reserve_read_pipe",
      "__reserve_write_pipe",
      "__commit_read_pipe",
      "__commit_write_pipe",
      "__work_group_reserve_read_pipe",
      "__work_group_reserve_write_pipe",
      "__work_group_commit_read_pipe",
      "__work_group_commit_write_pipe",
      "__get_pipe_num_packets_ro",
      "__get_pipe_num_packets_wo",
      "__get_pipe_max_packets_ro",
      "__get_pipe_max_packets_wo",
  };
  return is_contained(Names, Name);
}

// Looks for the mangled form of a 5-element vector. The underscore ends the number, so "Dv5_" is
// not found in a name with another width.
bool isWidthTemplate(StringRef Name) { return Name.contains("Dv5_"); }

// The reverse of the naming in checkDeclared: _Z3fooDv4_fDv4_i gives _Z3fooDv5_fDv5_i. A name with
// no vector or with two widths, such as _Z3fooDv4_fDv2_f, has no template and gives an empty
// string.
std::string toPlaceholderWidth(StringRef Name) {
  unsigned Found = 0, Width = 0;
  // The underscore keeps the widths apart: "Dv1_" does not match "Dv16_".
  for (unsigned N = 1; N <= 16; ++N)
    if (Name.contains(("Dv" + Twine(N) + "_").str())) {
      ++Found;
      Width = N;
    }
  if (Found != 1)
    return std::string();
  const std::string From = "Dv" + std::to_string(Width) + "_";
  std::string Result = Name.str();
  // Advances by 4, the length of "Dv5_". A name already at the placeholder width is replaced by
  // itself, and the loop still ends.
  for (size_t At = Result.find(From); At != std::string::npos; At = Result.find(From, At + 4))
    Result.replace(At, From.size(), "Dv5_");
  return Result;
}

// Decides by the demangled identifier, so the overloads of one built-in get the same answer; the
// prefixes also cover suffixed forms such as read_imagef. A name that does not demangle is not
// lowered elsewhere.
bool isLoweredElsewhere(StringRef Name) {
  ClccDemangledName Demangled;
  if (!demangleBuiltinName(Name, Demangled))
    return false;
  StringRef Plain = Demangled.Name;
  return Plain.startswith("read_image") || Plain.startswith("__sarvoth_read_image_array") ||
         Plain.startswith("write_image") || Plain == "__gpu_convert_image_to_index" ||
         Plain == "__translate_sampler_initializer";
}

// Compiles an empty source to get a translation unit, has the lookup hook declare the overloads of
// each table name in it, and visits the resulting functions. Log is written on failure alone.
bool forEachDeclaredOverload(
    const std::function<void(StringRef Name, const clang::FunctionDecl &Decl, StringRef Mangled,
                             const clang::PrintingPolicy &Policy)> &Visit,
    std::string &Log, StringRef OptionText) {
  ClccTargetDesc Target;
  ClccOptions Options(Target, /*Developer=*/false);
  int Status = Options.parseOptionText(OptionText, ModeBuild);
  std::unique_ptr<ClccFrontend> Frontend;
  // Declared before M so that M is destroyed first: a module must not outlive its context.
  llvm::LLVMContext Context;
  std::unique_ptr<Module> M;
  if (Status == 0)
    Frontend = ClccFrontend::create(Options, Status);
  if (Frontend) {
    Frontend->setMainSource("");
    Status = Frontend->buildPrelude("<declarations>", Context, M);
  }
  // A missing frontend counts as a failure even if Status is 0, since the AST is needed below.
  if (!Frontend || Status != 0) {
    Log = Options.getBuildLog();
    return false;
  }

  clang::ASTContext &AST = Frontend->getASTContext();
  clang::Preprocessor &PP = Frontend->getPreprocessor();
  clang::IdentifierResolver Resolver(PP);
  addTranslationUnitDeclarations(Resolver, AST);
  std::unique_ptr<clang::MangleContext> Mangler(AST.createMangleContext());
  size_t Count = 0;
  const BuiltinNameEntry *Entries = getBuiltinNames(Count);
  // Drops repeated names of the table, so the hook is asked once per name, and later tells the
  // built-ins among the declarations.
  StringSet<> Names;
  for (size_t I = 0; I < Count; ++I)
    if (Names.insert(Entries[I].Name).second)
      Frontend->getBuiltinLookupHook()->lookup(AST, PP, nullptr, Resolver, Entries[I].Name);
  // Walks the declarations after the lookups are done, so it does not iterate over a list that is
  // still growing.
  for (const clang::Decl *D : AST.getTranslationUnitDecl()->decls()) {
    const auto *F = dyn_cast<clang::FunctionDecl>(D);
    // The identifier test must come before getName, which asserts on functions without a plain
    // name, such as operators. Functions written in source are not implicit and drop out.
    if (!F || !F->isImplicit() || !F->getIdentifier() || !Names.count(F->getName()))
      continue;
    SmallString<64> Mangled;
    raw_svector_ostream OS(Mangled);
    Mangler->mangleName(clang::GlobalDecl(F), OS);
    // Mangled points into a buffer of this iteration and the declaration dies with the frontend,
    // so Visit must copy what it wants to keep.
    Visit(F->getName(), *F, Mangled, AST.getPrintingPolicy());
  }
  return true;
}

bool collectDeclaredOverloads(StringSet<> &Names, std::string &Log) {
  return forEachDeclaredOverload(
      [&](StringRef, const clang::FunctionDecl &, StringRef Mangled, const clang::PrintingPolicy &) {
        // The set copies the text, so the name outlives the visit. Names already in the set stay,
        // as it is not cleared first.
        Names.insert(Mangled);
      },
      Log);
}

} // namespace bifl
} // namespace clcc
