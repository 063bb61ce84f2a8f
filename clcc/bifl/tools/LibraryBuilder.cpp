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
  enum Kind {
    Triple,  ///< <4 x i32>: three components and a fourth word 1
    Word,    ///< i32
    Address, ///< i64: a GPU address
  };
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

bool isPlaceholderVector(const Type *T) {
  const auto *V = dyn_cast<FixedVectorType>(T);
  return V && V->getNumElements() == 5;
}

/// A constant the linker's width remapper cannot carry to another width.
const Constant *findFixedWidthConstant(const Constant *C) {
  if (isPlaceholderVector(C->getType())) {
    if (isa<ConstantAggregateZero>(C) || isa<UndefValue>(C))
      return nullptr;
    if ((isa<ConstantVector>(C) || isa<ConstantDataVector>(C)) && C->getSplatValue())
      return nullptr;
    return C;
  }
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
  return !(isPlaceholderVector(From) && isPlaceholderVector(To));
}

/// Faults of a width template: what the linker's remapper cannot carry to
/// another width.
void checkElementWise(const Function &F, Problems &Found) {
  // One report per kind of fault: the first instruction shows it.
  std::set<std::string> Reported;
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
      for (const Use &Op : I.operands())
        if (const auto *C = dyn_cast<Constant>(Op.get()))
          if (!isa<GlobalValue>(C))
            if (const Constant *Bad = findFixedWidthConstant(C)) {
              Report("is a width template but uses a 5-element constant that is no splat, zero or undef: " +
                     describe(*Bad));
              break;
            }
      if (const auto *Call = dyn_cast<CallBase>(&I))
        if (const Function *Callee = Call->getCalledFunction()) {
          StringRef Name = Callee->getName();
          bool TakesPlaceholder = isPlaceholderVector(Callee->getReturnType());
          for (const Type *Param : Callee->getFunctionType()->params())
            TakesPlaceholder |= isPlaceholderVector(Param);
          if (TakesPlaceholder && !Name.contains("Dv5_") && !Name.contains(".v5"))
            Report("is a width template but calls " + Name +
                   ", which takes 5-element vectors without the width in its name");
        }
    }
}

/// Faults of the calls a library function makes.
void checkCalls(const Function &F, Problems &Found) {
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
      const auto *Callee = dyn_cast<Function>(Call->getCalledOperand()->stripPointerCasts());
      if (!Callee) {
        Report("calls through a function pointer");
        continue;
      }
      StringRef Name = Callee->getName();
      if (Name.startswith("llvm.")) {
        if (Callee->getIntrinsicID() == Intrinsic::not_intrinsic &&
            fext::gpuintr::lookupName(Name) == fext::gpuintr::NotGpuIntrinsic)
          Report("calls " + Name + ", which is no intrinsic");
        continue;
      }
      if (!Callee->isDeclaration() || isLoweredElsewhere(Name))
        continue;
      Report("calls " + Name + ", which has no body in the library");
    }
}

/// Faults of an exported definition's name.
void checkDeclared(const Function &F, const StringSet<> &Declared, Problems &Found) {
  StringRef Name = F.getName();
  if (!isWidthTemplate(Name)) {
    if (!Declared.count(Name))
      Found.push_back((Name + ": is defined but no declared overload").str());
    return;
  }
  for (unsigned Width : InstantiatedWidths) {
    std::string Instance = Name.str();
    const std::string Vector = "Dv" + std::to_string(Width) + "_";
    for (size_t At = Instance.find("Dv5_"); At != std::string::npos; At = Instance.find("Dv5_", At + Vector.size()))
      Instance.replace(At, 4, Vector);
    if (!Declared.count(Instance))
      Found.push_back((Name + ": is a width template but " + Instance + " is no declared overload").str());
  }
}

/// Whether every use of a uniform, through casts and element addresses, is
/// a load from it.
bool isOnlyLoaded(const Value &V) {
  for (const User *U : V.users()) {
    if (const auto *Load = dyn_cast<LoadInst>(U)) {
      if (Load->getPointerOperand() != &V)
        return false;
      continue;
    }
    if (!(isa<BitCastOperator>(U) || isa<GEPOperator>(U)) || U->getOperand(0) != &V || !isOnlyLoaded(*U))
      return false;
  }
  return true;
}

} // namespace

std::unique_ptr<Module> compileSource(LLVMContext &Context, StringRef Path, StringRef Text,
                                      ArrayRef<std::string> IncludeDirs, std::string &Log, StringRef OptionText) {
  ClccTargetDesc Target;
  Target.Language = 1;
  Target.PointerWidth = 32;
  ClccOptions Options(Target, /*Developer=*/false);
  std::vector<std::string> Args = splitOptionText(OptionText);
  for (const std::string &Dir : IncludeDirs) {
    Args.push_back("-I");
    Args.push_back(Dir);
  }
  std::unique_ptr<Module> M;
  int Status = Options.parse(Args, ModeBuild);
  if (Status == 0) {
    std::unique_ptr<ClccFrontend> Frontend = ClccFrontend::create(Options, Status);
    if (Frontend) {
      Frontend->setMainSource(Text);
      Status = Frontend->buildPrelude(Path, Context, M);
    }
  }
  Log = Options.getBuildLog();
  if (Status != 0)
    M.reset();
  return M;
}

void placeUniforms(Module &M, Problems &Found) {
  for (const ImplicitUniform &Uniform : Uniforms) {
    Type *ValueType = getUniformType(M.getContext(), Uniform.ValueKind);
    auto *Placed = new GlobalVariable(M, ValueType, /*isConstant=*/true, GlobalValue::ExternalLinkage,
                                      /*Initializer=*/nullptr, Twine(Uniform.Name) + ".placed", nullptr,
                                      GlobalValue::NotThreadLocal, UniformAddressSpace);
    GlobalVariable *Source = M.getGlobalVariable(Uniform.Name, /*AllowInternal=*/true);
    if (Source && (Source->hasInitializer() || Source->getValueType() != ValueType)) {
      Found.push_back((Twine(Uniform.Name) + ": is declared as " + describe(*Source->getValueType()) +
                       (Source->hasInitializer() ? " with an initialiser" : "") + ", expected " +
                       describe(*ValueType) + " without one")
                          .str());
      Source = nullptr;
    }
    if (Source) {
      for (User *U : make_early_inc_range(Source->users())) {
        auto *Load = dyn_cast<LoadInst>(U);
        if (!Load || Load->getPointerOperand() != Source) {
          const auto *I = dyn_cast<Instruction>(U);
          Found.push_back(((I ? I->getFunction()->getName() : StringRef("a constant")) + ": uses " + Uniform.Name +
                           " other than by loading its value")
                              .str());
          continue;
        }
        auto *Replacement = new LoadInst(ValueType, Placed, "", Load->isVolatile(), Load->getAlign(), Load);
        Replacement->takeName(Load);
        Load->replaceAllUsesWith(Replacement);
        Load->eraseFromParent();
      }
      if (Source->use_empty())
        Source->eraseFromParent();
      else
        Source->setName(Twine(Uniform.Name) + ".misused");
    }
    Placed->setName(Uniform.Name);
  }
}

void orderUniforms(Module &M) {
  for (const ImplicitUniform &Uniform : Uniforms) {
    GlobalVariable *G = M.getGlobalVariable(Uniform.Name, /*AllowInternal=*/true);
    if (!G)
      G = new GlobalVariable(M, getUniformType(M.getContext(), Uniform.ValueKind), /*isConstant=*/true,
                             GlobalValue::ExternalLinkage, /*Initializer=*/nullptr, Uniform.Name, nullptr,
                             GlobalValue::NotThreadLocal, UniformAddressSpace);
    G->removeFromParent();
    M.getGlobalList().push_back(G);
  }
}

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

void replaceIntrinsicBuiltins(Module &M) {
  legacy::PassManager Passes;
  Passes.add(new ReplaceIntrinsicBifsPass());
  Passes.run(M);
}

void optimizeLibrary(Module &M) {
  // The builder owns the library information.
  auto *LibraryInfo = new TargetLibraryInfoImpl(createGpuTargetLibraryInfo(32));
  PassManagerBuilder Builder;
  Builder.OptLevel = 2;
  Builder.SizeLevel = 0;
  Builder.LibraryInfo = LibraryInfo;
  Builder.SLPVectorize = false;
  Builder.LoopVectorize = false;
  Builder.Inliner = createFunctionInliningPass(Builder.OptLevel, Builder.SizeLevel, false);

  legacy::FunctionPassManager FunctionPasses(&M);
  legacy::PassManager ModulePasses;
  Builder.populateFunctionPassManager(FunctionPasses);
  Builder.populateModulePassManager(ModulePasses);
  FunctionPasses.doInitialization();
  for (Function &F : M)
    FunctionPasses.run(F);
  FunctionPasses.doFinalization();
  ModulePasses.run(M);
}

void stripNamedMetadata(Module &M) {
  for (NamedMDNode &List : make_early_inc_range(M.named_metadata())) {
    if (List.getName() != "llvm.ident") {
      M.eraseNamedMetadata(&List);
      continue;
    }
    // Every source brings the same compiler identification.
    SmallVector<MDNode *, 4> Distinct;
    for (MDNode *Node : List.operands())
      if (!is_contained(Distinct, Node))
        Distinct.push_back(Node);
    List.clearOperands();
    for (MDNode *Node : Distinct)
      List.addOperand(Node);
  }
}

void checkLibrary(const Module &M, const StringSet<> &Declared, Problems &Found) {
  for (const Function &F : M) {
    if (F.isDeclaration())
      continue;
    checkCalls(F, Found);
    if (isWidthTemplate(F.getName()))
      checkElementWise(F, Found);
    if (!F.hasLocalLinkage())
      checkDeclared(F, Declared, Found);
  }
  for (const GlobalVariable &G : M.globals()) {
    if (G.getAddressSpace() != UniformAddressSpace)
      continue;
    if (none_of(Uniforms, [&](const ImplicitUniform &U) { return G.getName() == U.Name; }))
      Found.push_back((G.getName() + ": is in the uniform address space but no implicit uniform").str());
    else if (!isOnlyLoaded(G))
      Found.push_back((G.getName() + ": is used other than by loading its value").str());
  }
}

bool isWidthTemplate(StringRef Name) { return Name.contains("Dv5_"); }

std::string toPlaceholderWidth(StringRef Name) {
  unsigned Found = 0, Width = 0;
  for (unsigned N = 1; N <= 16; ++N)
    if (Name.contains(("Dv" + Twine(N) + "_").str())) {
      ++Found;
      Width = N;
    }
  if (Found != 1)
    return std::string();
  const std::string From = "Dv" + std::to_string(Width) + "_";
  std::string Result = Name.str();
  for (size_t At = Result.find(From); At != std::string::npos; At = Result.find(From, At + 4))
    Result.replace(At, From.size(), "Dv5_");
  return Result;
}

bool isLoweredElsewhere(StringRef Name) {
  ClccDemangledName Demangled;
  if (!demangleBuiltinName(Name, Demangled))
    return false;
  StringRef Plain = Demangled.Name;
  return Plain.startswith("read_image") || Plain.startswith("__sarvoth_read_image_array") ||
         Plain.startswith("write_image") || Plain == "__gpu_convert_image_to_index" ||
         Plain == "__translate_sampler_initializer";
}

bool forEachDeclaredOverload(
    const std::function<void(StringRef Name, const clang::FunctionDecl &Decl, StringRef Mangled,
                             const clang::PrintingPolicy &Policy)> &Visit,
    std::string &Log, StringRef OptionText) {
  ClccTargetDesc Target;
  ClccOptions Options(Target, /*Developer=*/false);
  int Status = Options.parseOptionText(OptionText, ModeBuild);
  std::unique_ptr<ClccFrontend> Frontend;
  llvm::LLVMContext Context;
  std::unique_ptr<Module> M;
  if (Status == 0)
    Frontend = ClccFrontend::create(Options, Status);
  if (Frontend) {
    Frontend->setMainSource("");
    Status = Frontend->buildPrelude("<declarations>", Context, M);
  }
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
  StringSet<> Names;
  for (size_t I = 0; I < Count; ++I)
    if (Names.insert(Entries[I].Name).second)
      Frontend->getBuiltinLookupHook()->lookup(AST, PP, nullptr, Resolver, Entries[I].Name);
  for (const clang::Decl *D : AST.getTranslationUnitDecl()->decls()) {
    const auto *F = dyn_cast<clang::FunctionDecl>(D);
    if (!F || !F->isImplicit() || !F->getIdentifier() || !Names.count(F->getName()))
      continue;
    SmallString<64> Mangled;
    raw_svector_ostream OS(Mangled);
    Mangler->mangleName(clang::GlobalDecl(F), OS);
    Visit(F->getName(), *F, Mangled, AST.getPrintingPolicy());
  }
  return true;
}

bool collectDeclaredOverloads(StringSet<> &Names, std::string &Log) {
  return forEachDeclaredOverload(
      [&](StringRef, const clang::FunctionDecl &, StringRef Mangled, const clang::PrintingPolicy &) {
        Names.insert(Mangled);
      },
      Log);
}

} // namespace bifl
} // namespace clcc
