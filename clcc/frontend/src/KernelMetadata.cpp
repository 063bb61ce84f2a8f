//===- KernelMetadata.cpp - Kernel list and GPU module form --------------===//

#include "KernelMetadata.h"

#include "clcc/frontend/ClccFrontend.h"
#include "frontend_ext/GpuFrontendExtension.h"
#include "frontend_ext/OpenCLTypeNames.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Attr.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;
using clang::ASTContext;
using clang::Attr;
using clang::FunctionDecl;
using clang::OpenCLKernelAttr;

namespace clcc {

std::string getKernelAttributeText(const FunctionDecl &Kernel, const ASTContext &Context) {
  const StringRef Opening = " __attribute__((";
  const StringRef Closing = "))";

  std::string Text;
  for (const Attr *A : Kernel.attrs()) {
    if (A->isImplicit() || isa<OpenCLKernelAttr>(A))
      continue;
    std::string Printed;
    raw_string_ostream OS(Printed);
    if (!fext::printGpuAttribute(*A, Context, OS))
      A->printPretty(OS, Context.getPrintingPolicy());
    OS.flush();
    // Keyword-spelled attributes have no GNU wrapper to strip; they have no
    // place in the text.
    StringRef Piece(Printed);
    if (!Piece.startswith(Opening) || !Piece.endswith(Closing) || Piece.size() < Opening.size() + Closing.size())
      continue;
    Piece = Piece.drop_front(Opening.size()).drop_back(Closing.size());
    if (!Text.empty())
      Text += ' ';
    Text += Piece.str();
  }
  return Text;
}

// Clang gives SPIR functions and kernels calling conventions of their own;
// the GPU uses the C convention for both.
static void useCCallingConvention(Module &M) {
  for (Function &F : M) {
    F.setCallingConv(CallingConv::C);
    for (Instruction &I : instructions(F))
      if (auto *Call = dyn_cast<CallBase>(&I))
        Call->setCallingConv(CallingConv::C);
  }
}

void finishGpuModule(Module &M, const ASTContext &Context, DeclFinder FindDecl, unsigned PointerWidth) {
  LLVMContext &Ctx = M.getContext();
  // Attachments print in the order their kinds were registered: the thread
  // limit hint goes before the attribute text.
  Ctx.getMDKindID("zov_thread_limit_hint");

  // Kernels in the order their bodies were generated, which is module order.
  SmallVector<Function *, 8> Kernels;
  for (Function &F : M)
    if (!F.isDeclaration() && F.getCallingConv() == CallingConv::SPIR_KERNEL)
      Kernels.push_back(&F);

  NamedMDNode *KernelList = M.getOrInsertNamedMetadata("opencl.kernels");
  for (Function *F : Kernels) {
    if (const FunctionDecl *Decl = FindDecl(F->getName())) {
      std::string Attributes = getKernelAttributeText(*Decl, Context);
      F->setMetadata("kernel_attributes", MDNode::get(Ctx, MDString::get(Ctx, Attributes)));
    }
    KernelList->addOperand(MDNode::get(Ctx, ValueAsMetadata::get(F)));
  }

  if (const fext::GpuFrontendExtension *Extension = fext::findGpuFrontendExtension(Context))
    Extension->finishModule(M, FindDecl);
  useCCallingConvention(M);
  fext::renameOpenCLTypes(M);

  // Clang marks SPIR modules with the SPIR version; this module is the GPU's.
  if (NamedMDNode *SpirVersion = M.getNamedMetadata("opencl.spir.version"))
    M.eraseNamedMetadata(SpirVersion);
  M.setTargetTriple(getGpuTargetTriple(PointerWidth));
  M.setDataLayout(getGpuDataLayout(PointerWidth));
}

} // namespace clcc
