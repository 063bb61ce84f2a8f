//===- GpuModuleFinishing.cpp - Module steps after code generation --------===//

#include "frontend_ext/DeviceEnqueue.h"
#include "frontend_ext/GpuFrontendExtension.h"
#include "frontend_ext/GpuIntrinsics.h"

#include "clang/AST/Attr.h"
#include "clang/AST/Decl.h"
#include "clang/Basic/Diagnostic.h"
#include "clang/Sema/Sema.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;
using clang::AnnotateAttr;
using clang::FunctionDecl;

namespace fext {

namespace {

/// The kernel-argument metadata clang gives a kernel; block kernels keep
/// only their argument names.
const char *const KernelArgumentKinds[] = {"kernel_arg_addr_space", "kernel_arg_access_qual", "kernel_arg_type",
                                           "kernel_arg_base_type", "kernel_arg_type_qual"};

// Clang emits annotation entries from a function's definition, so its attributes are preferred. A
// function that is only declared falls back to the declaration passed in, and null stays null.
const FunctionDecl *declarationWithBody(const FunctionDecl *Decl) {
  if (!Decl)
    return nullptr;
  const FunctionDecl *Definition = Decl->getDefinition();
  return Definition ? Definition : Decl;
}

// The names node gets one placeholder per argument: a block kernel with three arguments gets three
// strings, and one with none gets an empty node.
void markBlockKernel(Function &F) {
  LLVMContext &Ctx = F.getContext();
  for (const char *Kind : KernelArgumentKinds)
    F.setMetadata(Kind, nullptr);
  SmallVector<Metadata *, 4> Names(F.arg_size(), MDString::get(Ctx, "dummy_arg_name"));
  F.setMetadata("kernel_arg_name", MDNode::get(Ctx, Names));
}

/// Whether every use of F calls it with its own type: a second declaration
/// of the name with another type reaches it through a cast.
bool onlyCalledDirectly(const Function &F) {
  for (const Use &U : F.uses()) {
    const auto *Call = dyn_cast<CallInst>(U.getUser());
    // The isCallee test turns away a call that merely passes F as an argument. A function with no
    // uses passes.
    if (!Call || !Call->isCallee(&U) || Call->getFunctionType() != F.getFunctionType())
      return false;
  }
  return true;
}

} // namespace

// Looks at every function whose name starts with "llvm.sarvoth." and carries on after a bad one,
// so a single run reports them all. One bad function is enough to make the result false.
bool GpuFrontendExtension::checkGpuIntrinsics(Module &M, DeclLookup FindDecl) const {
  bool Valid = true;
  for (Function &F : M) {
    if (!F.getName().startswith("llvm.sarvoth."))
      continue;
    gpuintr::ID Id = gpuintr::getIntrinsicID(F);
    if (Id != gpuintr::NotGpuIntrinsic && F.isDeclaration() && gpuintr::isValidDeclaration(F) &&
        onlyCalledDirectly(F)) {
      // The attributes depend on the ID and go on only once the name, the missing body, the
      // signature and the uses have all been accepted.
      gpuintr::applyAttributes(F, Id);
      continue;
    }
    Valid = false;
    // Without a Sema there is nowhere to report, but the result is already false.
    if (!S)
      continue;
    clang::DiagnosticsEngine &Diags = S->getDiagnostics();
    const FunctionDecl *Decl = FindDecl(F.getName());
    // With no declaration to point at, the error is still reported, just without a source
    // position.
    clang::SourceLocation Loc = Decl ? Decl->getLocation() : clang::SourceLocation();
    // The body is tested first, so an unknown name that also has a body gets the message about the
    // body.
    if (!F.isDeclaration())
      Diags.Report(Loc, Diags.getCustomDiagID(clang::DiagnosticsEngine::Error, "GPU intrinsic '%0' cannot have a body"))
          << F.getName();
    else if (Id == gpuintr::NotGpuIntrinsic)
      Diags.Report(Loc, Diags.getCustomDiagID(clang::DiagnosticsEngine::Error, "unknown GPU intrinsic '%0'"))
          << F.getName();
    else
      Diags.Report(Loc, Diags.getCustomDiagID(clang::DiagnosticsEngine::Error,
                                              "GPU intrinsic '%0' is declared with a wrong signature"))
          << F.getName();
  }
  return Valid;
}

void GpuFrontendExtension::finishModule(Module &M, DeclLookup FindDecl) const {
  LLVMContext &Ctx = M.getContext();

  if (const NamedMDNode *Kernels = M.getNamedMetadata("opencl.kernels")) {
    for (const MDNode *Node : Kernels->operands()) {
      // Operand 0 of a kernel node is the kernel function. It can be null when the function has
      // been deleted since, and such nodes are skipped.
      auto *F = mdconst::dyn_extract_or_null<Function>(Node->getOperand(0));
      if (!F)
        continue;
      const FunctionDecl *Decl = FindDecl(F->getName());
      if (!Decl) {
        // A kernel clang made for an enqueued or queried block.
        markBlockKernel(*F);
        continue;
      }
      for (const auto *Annotation : Decl->specific_attrs<AnnotateAttr>()) {
        const GpuAttr *Known = lookup(*Annotation);
        // Only the first thread limit hint in attribute order counts, because the loop stops
        // there.
        if (Known && Known->Kind == GpuAttrKind::ThreadLimitHint) {
          Metadata *Hint = ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), Known->Value));
          F->setMetadata("zov_thread_limit_hint", MDNode::get(Ctx, Hint));
          break;
        }
      }
    }
  }

  // The conversion of integers to samplers only reads.
  if (Function *Translate = M.getFunction("__translate_sampler_initializer")) {
    // ReadNone has to go first: LLVM's verifier rejects a function that is both readnone and
    // readonly.
    Translate->removeFnAttr(Attribute::ReadNone);
    Translate->addFnAttr(Attribute::ReadOnly);
  }

  lowerDeviceEnqueueCalls(M);
  removeAttributeAnnotations(M, FindDecl);
  checkGpuIntrinsics(M, FindDecl);
}

// Sorts the entries of llvm.global.annotations into those that lookup recognises and the rest. It
// then rebuilds the array from the rest, or deletes it when nothing is left, and finally erases
// the strings that have lost their last user.
void GpuFrontendExtension::removeAttributeAnnotations(Module &M, DeclLookup FindDecl) const {
  GlobalVariable *Annotations = M.getGlobalVariable("llvm.global.annotations");
  if (!Annotations || !Annotations->hasInitializer())
    return;
  auto *Entries = dyn_cast<ConstantArray>(Annotations->getInitializer());
  if (!Entries)
    return;

  // Clang writes a definition's annotations in its attribute order; the
  // entries of each function are matched with its annotate attributes in
  // that order.
  DenseMap<const Function *, unsigned> NextAttribute;
  SmallVector<Constant *, 8> Kept;
  for (Use &Operand : Entries->operands()) {
    auto *Entry = cast<Constant>(Operand.get());
    // Entries hold the annotated value behind a pointer cast. An annotated variable gives a null F
    // here, and its entry is kept.
    auto *F = dyn_cast<Function>(Entry->getOperand(0)->stripPointerCasts());
    const FunctionDecl *Decl = F ? declarationWithBody(FindDecl(F->getName())) : nullptr;
    bool Ours = false;
    if (Decl) {
      // The counter advances for foreign annotations too, otherwise later positions would shift.
      // With a user's annotation first and a recognised one second, entry 0 is kept and entry 1 is
      // dropped.
      unsigned Index = NextAttribute[F]++;
      auto Attributes = Decl->specific_attrs<AnnotateAttr>();
      unsigned Position = 0;
      for (const AnnotateAttr *Annotation : Attributes)
        if (Position++ == Index) {
          Ours = lookup(*Annotation) != nullptr;
          break;
        }
    }
    if (!Ours)
      Kept.push_back(Entry);
  }
  if (Kept.size() == Entries->getNumOperands())
    return;

  // The strings are gathered while the old array still leads to them. The section test keeps
  // annotated variables themselves out of the set, so they can't be erased below.
  SmallPtrSet<GlobalVariable *, 8> Strings;
  for (Use &Operand : Entries->operands())
    for (Use &Field : cast<Constant>(Operand.get())->operands())
      if (auto *Global = dyn_cast<GlobalVariable>(Field.get()->stripPointerCasts()))
        if (Global->getSection() == "llvm.metadata")
          Strings.insert(Global);

  if (Kept.empty()) {
    Annotations->eraseFromParent();
  } else {
    // The element count is part of an array's type, so a shorter list needs a new global variable.
    auto *Type = ArrayType::get(Entries->getType()->getElementType(), Kept.size());
    auto *Replacement = new GlobalVariable(M, Type, Annotations->isConstant(), Annotations->getLinkage(),
                                           ConstantArray::get(Type, Kept), "", Annotations);
    Replacement->setSection(Annotations->getSection());
    // The name can move only while the old variable exists. Creating the replacement under that
    // name would have given it a numeric suffix.
    Replacement->takeName(Annotations);
    Annotations->eraseFromParent();
  }
  if (Entries->use_empty())
    Entries->destroyConstant();

  // The strings and argument records only our entries used go with them.
  for (GlobalVariable *Global : Strings) {
    // Dropped entries and their casts are constants that still count as users until they are
    // cleared away. A string shared with a kept entry remains in use and survives.
    Global->removeDeadConstantUsers();
    if (Global->use_empty())
      Global->eraseFromParent();
  }
}

} // namespace fext
