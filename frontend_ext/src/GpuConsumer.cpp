//===- GpuConsumer.cpp - Checks and rewrites before code generation -------===//
//
// Runs on every top-level declaration before clang's code generator sees it:
//
//  - blocks: clang 14's block code generation follows a block from its use
//    to its literal through casts and variable initialisers only; anything
//    else crashes it. Parentheses around a block are removed; a use that
//    still does not reduce to a literal is an error.
//  - the extension gate: a call of a function with an opencl_extension text
//    needs the extension enabled at the call.
//  - unroll hints: an error below OpenCL C 2.0; without a factor the loop is
//    unrolled fully.
//  - enqueue_kernel: the flags become uint, as the runtime function takes
//    them; a block that uses pointers to local or private memory, which do
//    not survive into the enqueued kernel, is warned about.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/GpuFrontendExtension.h"

#include "clang/AST/ASTConsumer.h"
#include "clang/AST/ASTContext.h"
#include "clang/AST/Attr.h"
#include "clang/AST/DeclGroup.h"
#include "clang/AST/RecursiveASTVisitor.h"
#include "clang/AST/Stmt.h"
#include "clang/Basic/Builtins.h"
#include "clang/Basic/CharInfo.h"
#include "clang/Lex/Lexer.h"
#include "clang/Sema/Sema.h"

using namespace clang;
using namespace llvm;

namespace fext {

namespace {

bool isBlockTyped(const Expr *E) { return E && E->getType()->isBlockPointerType(); }

/// Whether clang's code generation can follow E to a block literal: through
/// casts and the initialisers of variables, as it does.
bool reducesToBlockLiteral(const Expr *E) {
  SmallPtrSet<const Expr *, 4> Seen;
  while (E && Seen.insert(E).second) {
    E = E->IgnoreCasts();
    if (isa<BlockExpr>(E))
      return true;
    const auto *Ref = dyn_cast<DeclRefExpr>(E);
    const auto *Var = Ref ? dyn_cast<VarDecl>(Ref->getDecl()) : nullptr;
    if (!Var)
      return false;
    E = Var->getInit();
  }
  return false;
}

bool takesBlockArguments(const FunctionDecl *Callee) {
  if (!Callee)
    return false;
  switch (Callee->getBuiltinID()) {
  case Builtin::BIenqueue_kernel:
  case Builtin::BIget_kernel_work_group_size:
  case Builtin::BIget_kernel_preferred_work_group_size_multiple:
  case Builtin::BIget_kernel_max_sub_group_size_for_ndrange:
  case Builtin::BIget_kernel_sub_group_count_for_ndrange:
    return true;
  default:
    return false;
  }
}

/// to_global, to_local and to_private: the front end offers them in every
/// version, clang checks and lowers them without a version test.
bool isAddressSpaceConversion(unsigned BuiltinID) {
  return BuiltinID == Builtin::BIto_global || BuiltinID == Builtin::BIto_local || BuiltinID == Builtin::BIto_private;
}

/// The block an enqueue call's block argument stands for: a literal, or a
/// variable initialised with one, possibly through other variables.
const BlockDecl *enqueuedBlock(const Expr *Arg) {
  SmallPtrSet<const VarDecl *, 4> Seen;
  const Expr *E = Arg;
  while (E) {
    E = E->IgnoreImplicit()->IgnoreParenImpCasts();
    if (const auto *Literal = dyn_cast<BlockExpr>(E))
      return Literal->getBlockDecl();
    const auto *Ref = dyn_cast<DeclRefExpr>(E);
    const auto *Var = Ref ? dyn_cast<VarDecl>(Ref->getDecl()) : nullptr;
    if (!Var || !Seen.insert(Var).second)
      return nullptr;
    E = Var->getInit();
  }
  return nullptr;
}

/// How a pointer of type T would reach an enqueued kernel wrongly: 0 when it
/// points to local memory, 1 to private memory (or no address space), None
/// when it is no such pointer.
Optional<unsigned> offendingPointerSpace(QualType T) {
  const auto *Pointer = T->getAs<clang::PointerType>();
  if (!Pointer)
    return None;
  switch (Pointer->getPointeeType().getAddressSpace()) {
  case LangAS::opencl_local:
    return 0u;
  case LangAS::Default:
  case LangAS::opencl_private:
    return 1u;
  default:
    return None;
  }
}

/// Finds, in source order, the first use in a block body of an offending
/// pointer from outside the block: a capture of an enclosing scope, or a
/// variable of program scope or a static member.
class OffendingReferenceFinder : public RecursiveASTVisitor<OffendingReferenceFinder> {
public:
  bool VisitDeclRefExpr(DeclRefExpr *Ref) {
    Optional<unsigned> Space = offendingPointerSpace(Ref->getType());
    const auto *Var = dyn_cast<VarDecl>(Ref->getDecl());
    if (!Space || !Var)
      return true;
    bool Outside = Ref->refersToEnclosingVariableOrCapture() ||
                   (!isa<ParmVarDecl>(Var) &&
                    (Var->getLexicalDeclContext()->isFileContext() || Var->isStaticDataMember()));
    if (!Outside)
      return true;
    Found = Space;
    return false;
  }

  Optional<unsigned> Found;
};

class GpuVisitor : public RecursiveASTVisitor<GpuVisitor> {
public:
  GpuVisitor(GpuFrontendExtension &Ext, Sema &S) : Ext(Ext), S(S), Ctx(S.getASTContext()) {}

  bool shouldVisitImplicitCode() const { return false; }
  // Children first: a use is checked after the parentheses below it are gone.
  bool shouldTraversePostOrder() const { return true; }
  bool shouldWalkTypesOfTypeLocs() const { return false; }

  bool VisitStmt(Stmt *St) {
    // Parentheses around a block are dropped, so that code generation sees
    // the plain form.
    for (Stmt *&Child : St->children())
      if (auto *Paren = dyn_cast_or_null<ParenExpr>(Child))
        if (isBlockTyped(Paren))
          Child = Paren->IgnoreParens();
    return true;
  }

  bool VisitVarDecl(VarDecl *Var) {
    if (Expr *Init = Var->getInit())
      if (isBlockTyped(Init) && isa<ParenExpr>(Init))
        Var->setInit(Init->IgnoreParens());
    return true;
  }

  bool VisitCallExpr(CallExpr *Call) {
    if (!S.getLangOpts().OpenCL)
      return true;
    if (isBlockTyped(Call->getCallee()->IgnoreParenImpCasts()))
      checkBlockUse(Call->getCallee());
    const FunctionDecl *Callee = Call->getDirectCallee();
    if (takesBlockArguments(Callee))
      for (Expr *Arg : Call->arguments())
        if (isBlockTyped(Arg->IgnoreParenImpCasts()))
          checkBlockUse(Arg);
    if (Callee && Callee->getBuiltinID() == Builtin::BIenqueue_kernel)
      prepareEnqueue(*Call);
    if (Callee && Callee->hasAttrs())
      checkExtensionGate(*Call, *Callee);
    if (Callee && isAddressSpaceConversion(Callee->getBuiltinID()) && S.getLangOpts().OpenCLVersion < 200)
      S.Diag(calleeNameLocation(*Call),
             S.getDiagnostics().getCustomDiagID(DiagnosticsEngine::Error,
                                                "%0 requires OpenCL version %1%select{| or above}2"))
          << Callee << "2.0" << 1;
    return true;
  }

  bool VisitAttributedStmt(AttributedStmt *St) {
    // The attributes are the statement's own storage: a hint is replaced in
    // place.
    auto *Attrs = const_cast<const Attr **>(St->getAttrs().data());
    for (unsigned I = 0, E = St->getAttrs().size(); I != E; ++I) {
      const auto *Hint = dyn_cast<OpenCLUnrollHintAttr>(Attrs[I]);
      if (!Hint)
        continue;
      if (S.getLangOpts().OpenCLVersion < 200) {
        S.Diag(Hint->getLocation(),
               S.getDiagnostics().getCustomDiagID(DiagnosticsEngine::Error,
                                                  "%0 attribute requires OpenCL version %1%select{| or above}2"))
            << Hint << "2.0" << 1;
        continue;
      }
      // Without a factor the loop is unrolled fully, not merely enabled for
      // unrolling.
      if (Hint->getUnrollHint() == 0)
        Attrs[I] =
            LoopHintAttr::CreateImplicit(Ctx, LoopHintAttr::Unroll, LoopHintAttr::Full, nullptr, Hint->getRange(),
                                         AttributeCommonInfo::AS_Pragma, LoopHintAttr::Pragma_clang_loop);
    }
    return true;
  }

private:
  void prepareEnqueue(CallExpr &Call) {
    if (Call.getNumArgs() < 4)
      return;
    // The runtime takes the flags as uint; any other integer type converts
    // as it would to uint.
    Expr *Flags = Call.getArg(1);
    if (Flags->getType()->isIntegralOrUnscopedEnumerationType() &&
        !Ctx.hasSameType(Flags->getType(), Ctx.UnsignedIntTy))
      Call.setArg(1, ImplicitCastExpr::Create(Ctx, Ctx.UnsignedIntTy, CK_IntegralCast, Flags, nullptr, VK_PRValue,
                                              FPOptionsOverride()));

    Expr *Block = Call.getArg(3);
    if (!isBlockTyped(Block) && Call.getNumArgs() >= 7)
      Block = Call.getArg(6);
    const BlockDecl *Enqueued = isBlockTyped(Block) ? enqueuedBlock(Block) : nullptr;
    if (!Enqueued)
      return;
    // Stack variables first: the block's own captures, in order.
    for (const BlockDecl::Capture &Capture : Enqueued->captures())
      if (Optional<unsigned> Space = offendingPointerSpace(Capture.getVariable()->getType()))
        return warnEnqueuedPointer(Call, /*Stack=*/true, *Space);
    OffendingReferenceFinder Finder;
    Finder.TraverseStmt(Enqueued->getBody());
    if (Finder.Found)
      warnEnqueuedPointer(Call, /*Stack=*/false, *Finder.Found);
  }

  void warnEnqueuedPointer(const CallExpr &Call, bool Stack, unsigned Space) {
    if (Ext.areWarningsIgnored())
      return;
    S.Diag(Call.getBeginLoc(),
           S.getDiagnostics().getCustomDiagID(DiagnosticsEngine::Warning,
                                              "Blocks passed to enqueue_kernel cannot use %select{global|stack}0 "
                                              "variables that are a pointer type in the %select{local|private}1 "
                                              "address space"))
        << Stack << Space;
  }

  void checkBlockUse(const Expr *Use) {
    if (reducesToBlockLiteral(Use))
      return;
    S.Diag(Use->getExprLoc(),
           S.getDiagnostics().getCustomDiagID(DiagnosticsEngine::Error,
                                              "block must be a block literal or a variable initialised with one"))
        << Use->getSourceRange();
  }

  /// The location of the call's opening parenthesis, or of the call when the
  /// parenthesis cannot be found in the source.
  SourceLocation openingParenthesis(const CallExpr &Call) const {
    const SourceManager &SM = S.getSourceManager();
    SourceLocation CalleeEnd = Call.getCallee()->getEndLoc();
    if (CalleeEnd.isValid() && CalleeEnd.isFileID())
      if (Optional<Token> Next = Lexer::findNextToken(CalleeEnd, SM, S.getLangOpts()))
        if (Next->is(tok::l_paren))
          return Next->getLocation();
    return Call.getExprLoc();
  }

  /// Where the callee's name is written. Clang replaces the callee of a
  /// builtin it retypes by one without a location; the name is then found
  /// in the source before the call's opening parenthesis.
  SourceLocation calleeNameLocation(const CallExpr &Call) const {
    SourceLocation Begin = Call.getCallee()->getBeginLoc();
    if (Begin.isValid())
      return Begin;
    SourceLocation After = Call.getNumArgs() ? Call.getArg(0)->getBeginLoc() : Call.getRParenLoc();
    const SourceManager &SM = S.getSourceManager();
    if (After.isInvalid() || !After.isFileID())
      return After;
    std::pair<FileID, unsigned> Position = SM.getDecomposedLoc(After);
    bool Invalid = false;
    StringRef Buffer = SM.getBufferData(Position.first, &Invalid);
    if (Invalid || Position.second > Buffer.size())
      return After;
    size_t I = Position.second;
    auto SkipSpaceBack = [&] {
      while (I > 0 && isWhitespace(Buffer[I - 1]))
        --I;
    };
    SkipSpaceBack();
    if (I == 0 || Buffer[I - 1] != '(')
      return After;
    --I;
    SkipSpaceBack();
    size_t End = I;
    while (I > 0 && isAsciiIdentifierContinue(Buffer[I - 1]))
      --I;
    return I == End ? After : SM.getComposedLoc(Position.first, I);
  }

  void checkExtensionGate(const CallExpr &Call, const FunctionDecl &Callee) {
    const GpuAttr *Extension = nullptr;
    for (const auto *Annotation : Callee.specific_attrs<AnnotateAttr>())
      if (const GpuAttr *Known = Ext.lookup(*Annotation))
        if (Known->Kind == GpuAttrKind::OpenCLExtension) {
          Extension = Known;
          break;
        }
    if (!Extension || Extension->Text.empty())
      return;
    DiagnosticsEngine &Diags = S.getDiagnostics();
    SourceLocation Loc = openingParenthesis(Call);
    StringRef Text = Extension->Text;
    if (Text == "invalid") {
      Diags.Report(Loc, Diags.getCustomDiagID(DiagnosticsEngine::Error,
                                              "Argument and result of function %0 must have the same bitwidth"))
          << &Callee;
      return;
    }
    unsigned Requires =
        Diags.getCustomDiagID(DiagnosticsEngine::Error, "Using %0 function requires the extension '%1' to be enabled");
    OpenCLExtensionSet Enabled = Ext.getEnabledAt(Loc);
    for (unsigned Flag = 0; Flag < NumOpenCLExtensionFlags; ++Flag) {
      if (Text != getOpenCLExtensionFlagName(OpenCLExtensionFlag(Flag)))
        continue;
      if (!Enabled.test(Flag)) {
        Diags.Report(Loc, Requires) << &Callee << Text;
        return;
      }
      break;
    }
    if (Text == "invalid_CL_extension")
      Diags.Report(Loc, Requires) << &Callee << Text;
  }

  GpuFrontendExtension &Ext;
  Sema &S;
  ASTContext &Ctx;
};

class GpuConsumer final : public ASTConsumer {
public:
  explicit GpuConsumer(GpuFrontendExtension &Ext) : Ext(Ext) {}

  bool HandleTopLevelDecl(DeclGroupRef Group) override {
    Sema *S = Ext.getSema();
    if (!S)
      return true;
    GpuVisitor Visitor(Ext, *S);
    // Only bodies and initialisers hold calls, loops and blocks; the
    // prelude's many type and function declarations are not walked.
    for (Decl *D : Group) {
      if (const auto *Function = dyn_cast<FunctionDecl>(D)) {
        if (Function->doesThisDeclarationHaveABody())
          Visitor.TraverseDecl(D);
      } else if (const auto *Var = dyn_cast<VarDecl>(D)) {
        if (Var->hasInit())
          Visitor.TraverseDecl(D);
      }
    }
    return true;
  }

private:
  GpuFrontendExtension &Ext;
};

} // namespace

std::unique_ptr<ASTConsumer> GpuFrontendExtension::createConsumer() { return std::make_unique<GpuConsumer>(*this); }

} // namespace fext
