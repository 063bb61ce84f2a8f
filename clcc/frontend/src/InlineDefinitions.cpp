//===- InlineDefinitions.cpp - Bodies of the program's inline helpers -----===//

#include "InlineDefinitions.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Attr.h"
#include "clang/AST/Decl.h"
#include "clang/AST/DeclGroup.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"

using namespace clang;

namespace clcc {

namespace {

/// Whether a file-scope declaration makes the translation unit's definition
/// an external one (C99 6.7.4p6): it lacks "inline" or says "extern".
bool forcesExternalDefinition(const FunctionDecl &Redecl) {
  return Redecl.getLexicalDeclContext()->isTranslationUnit() && !Redecl.isImplicit() &&
         (!Redecl.isInlineSpecified() || Redecl.getStorageClass() == SC_Extern);
}

/// A definition with external linkage that every file-scope declaration so
/// far declares "inline" without "extern"; kernels are never inline helpers.
bool isInlineDefinition(const FunctionDecl &FD) {
  if (!FD.doesThisDeclarationHaveABody() || !FD.isInlineSpecified() || !FD.isExternallyVisible() ||
      FD.hasAttr<OpenCLKernelAttr>())
    return false;
  for (const FunctionDecl *Redecl : FD.redecls())
    if (forcesExternalDefinition(*Redecl))
      return false;
  return true;
}

} // namespace

/// Gives each inline definition the always-inline attribute, with which
/// clang's code generator emits the body at every optimisation level.
class InlineDefinitionWatcher final : public ASTConsumer {
public:
  explicit InlineDefinitionWatcher(InlineDefinitions &Definitions) : Definitions(Definitions) {}

  bool HandleTopLevelDecl(DeclGroupRef Group) override {
    for (Decl *D : Group)
      if (auto *FD = dyn_cast<FunctionDecl>(D))
        if (isInlineDefinition(*FD)) {
          const bool Own = !FD->hasAttr<AlwaysInlineAttr>();
          if (Own)
            FD->addAttr(AlwaysInlineAttr::CreateImplicit(FD->getASTContext()));
          Definitions.Marked.try_emplace(FD, Own);
        }
    return true;
  }

private:
  InlineDefinitions &Definitions;
};

std::unique_ptr<ASTConsumer> InlineDefinitions::createWatcher() {
  return std::make_unique<InlineDefinitionWatcher>(*this);
}

void InlineDefinitions::finishModule(llvm::Module &M,
                                     llvm::function_ref<const FunctionDecl *(llvm::StringRef)> DeclOf) const {
  if (Marked.empty())
    return;
  for (llvm::Function &F : M) {
    const FunctionDecl *FD = F.isDeclaration() && !F.hasAvailableExternallyLinkage() ? nullptr : DeclOf(F.getName());
    auto Found = FD ? Marked.find(FD->getDefinition() ? FD->getDefinition() : FD) : Marked.end();
    if (Found == Marked.end())
      continue;
    // A declaration after the definition may have made it an external one,
    // which the code generator then emitted as such.
    if (F.hasAvailableExternallyLinkage())
      F.setLinkage(llvm::GlobalValue::InternalLinkage);
    if (Found->second)
      F.removeFnAttr(llvm::Attribute::AlwaysInline);
  }
}

} // namespace clcc
