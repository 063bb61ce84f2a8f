//===- GpuAttributes.cpp - Attributes, extension state and pragmas --------===//

#include "frontend_ext/GpuFrontendExtension.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Attr.h"
#include "clang/AST/Decl.h"
#include "clang/AST/DeclTemplate.h"
#include "clang/AST/Expr.h"
#include "clang/Basic/DiagnosticParse.h"
#include "clang/Basic/DiagnosticSema.h"
#include "clang/Lex/PPCallbacks.h"
#include "clang/Lex/Preprocessor.h"
#include "clang/Sema/Lookup.h"
#include "clang/Sema/ParsedAttr.h"
#include "clang/Sema/Sema.h"
#include "llvm/Support/raw_ostream.h"

#include <mutex>

using namespace clang;
using namespace llvm;

namespace fext {

namespace {

const char *const FlagNames[NumOpenCLExtensionFlags] = {
    "cl_khr_fp64",
    "cl_khr_int64_base_atomics",
    "cl_khr_int64_extended_atomics",
    "cl_khr_fp16",
    "cl_khr_gl_sharing",
    "cl_khr_gl_event",
    "cl_khr_d3d10_sharing",
    "cl_khr_global_int32_base_atomics",
    "cl_khr_global_int32_extended_atomics",
    "cl_khr_local_int32_base_atomics",
    "cl_khr_local_int32_extended_atomics",
    "cl_khr_byte_addressable_store",
    "cl_khr_3d_image_writes",
    "cl_khr_depth_images",
    "cl_khr_subgroups",
    "cl_khr_gl_msaa_sharing",
    "cl_clang_storage_class_specifiers",
    "cl_zov_core_id",
    "cl_zov_printf",
    "cl_zov_thread_limit_hint",
    "cl_zov_sub_group_shuffle",
};

/// The extensions a pragma can change, in the order the pragma compares them.
const OpenCLExtensionFlag PragmaFlags[] = {
    FlagKhrFp64,
    FlagKhrInt64BaseAtomics,
    FlagKhrInt64ExtendedAtomics,
    FlagKhrGlobalInt32BaseAtomics,
    FlagKhrGlobalInt32ExtendedAtomics,
    FlagKhrLocalInt32BaseAtomics,
    FlagKhrLocalInt32ExtendedAtomics,
    FlagKhrByteAddressableStore,
    FlagKhrDepthImages,
    FlagKhrSubgroups,
    FlagZovCoreId,
    FlagZovPrintf,
    FlagZovThreadLimitHint,
    FlagZovSubGroupShuffle,
    FlagKhrGlMsaaSharing,
    FlagKhrFp16,
    FlagKhr3dImageWrites,
    FlagClangStorageClassSpecifiers,
};

// The parses that run with an extension object, by AST context.
std::mutex &registryMutex() {
  // A function-local static is built on first use, so the mutex exists whatever order the static
  // initialisers of the program run in.
  static std::mutex Mutex;
  return Mutex;
}

// Returns the map without locking it. The caller must hold registryMutex() for as long as it uses
// the reference, because an insertion by another parse can move the buckets.
DenseMap<const ASTContext *, GpuFrontendExtension *> &registry() {
  static DenseMap<const ASTContext *, GpuFrontendExtension *> Map;
  return Map;
}

// Takes the format as an array reference because getCustomDiagID needs the literal's length at
// compile time. Asking again with the same level and text gives the same ID, so calling this at
// each report doesn't pile up new diagnostics.
template <unsigned N> unsigned customDiag(Sema &S, DiagnosticsEngine::Level Level, const char (&Format)[N]) {
  return S.getDiagnostics().getCustomDiagID(Level, Format);
}

const char *attributeName(GpuAttrKind Kind) {
  switch (Kind) {
  case GpuAttrKind::ThreadLimitHint:
    return "zov_thread_limit_hint";
  case GpuAttrKind::OpenCLExtension:
    return "opencl_extension";
  case GpuAttrKind::OpenCLVersion:
    return "opencl_version";
  }
  return "";
}

/// The common information of the annotate attribute that carries one of
/// ours: the annotate attribute's own, so that clang prints and clones it as
/// any annotation.
AttributeCommonInfo annotationInfo(ASTContext &Ctx, SourceRange Range) {
  return AttributeCommonInfo(&Ctx.Idents.get("annotate"), nullptr, Range, SourceLocation(),
                             AttributeCommonInfo::AT_Annotate, AttributeCommonInfo::AS_GNU, /*Spelling=*/0);
}

// The literal only has to be a valid int argument for the annotation. Its value is the kind, but
// lookup goes by the address of the expression and not by this number, so two attributes of one
// kind remain distinct.
Expr *makeMarker(ASTContext &Ctx, GpuAttrKind Kind, SourceLocation Loc) {
  return IntegerLiteral::Create(Ctx, APInt(32, static_cast<unsigned>(Kind)), Ctx.IntTy, Loc);
}

// Attaches the annotation through Sema and then files Value under the argument that ended up in
// it. AL supplies only locations here; its arguments were already consumed by check.
void addGpuAttr(Sema &S, GpuFrontendExtension &Ext, Decl &D, const ParsedAttr &AL, GpuAttr Value) {
  ASTContext &Ctx = S.getASTContext();
  // The attribute count shows whether Sema really added something. If it did not, back() below
  // would be some older attribute, and Value would be recorded under the wrong key or the cast
  // would fail.
  unsigned Before = D.hasAttrs() ? D.getAttrs().size() : 0;
  Expr *Marker = makeMarker(Ctx, Value.Kind, AL.getLoc());
  S.AddAnnotationAttr(&D, annotationInfo(Ctx, AL.getRange()), attributeName(Value.Kind), Marker);
  if (!D.hasAttrs() || D.getAttrs().size() == Before)
    return;
  // Sema wraps the argument in a constant expression of its own making: that
  // expression identifies the attribute, in clones too.
  auto *Added = cast<AnnotateAttr>(D.getAttrs().back());
  Ext.recordAttr(*Added->args_begin(), std::move(Value));
}

/// The value of an integer argument: an integer constant expression, or an
/// identifier naming an enumerator (clang hands a lone identifier of an
/// attribute it does not know over as an identifier).
Optional<APSInt> integerArgument(Sema &S, const ParsedAttr &AL) {
  if (AL.getNumArgs() != 1) {
    S.Diag(AL.getLoc(), diag::err_attribute_wrong_number_arguments) << AL << 1;
    return None;
  }
  if (AL.isArgIdent(0)) {
    IdentifierLoc *Ident = AL.getArgAsIdent(0);
    LookupResult R(S, Ident->Ident, Ident->Loc, Sema::LookupOrdinaryName);
    // Without a current scope there is nothing to look the name up in, and the identifier gets the
    // same diagnostic as a name that is not an enumerator.
    if (S.getCurScope() && S.LookupName(R, S.getCurScope()))
      if (auto *Enumerator = R.getAsSingle<EnumConstantDecl>())
        return Enumerator->getInitVal();
    S.Diag(AL.getLoc(), diag::err_attribute_argument_type) << AL << AANT_ArgumentIntegerConstant << Ident->Loc;
    return None;
  }
  Expr *E = AL.getArgAsExpr(0);
  Optional<APSInt> Value;
  // A dependent expression has no value yet and must not be evaluated, so it leaves Value empty
  // and is reported like a non-constant argument.
  if (E && !E->isValueDependent() && !E->isTypeDependent())
    Value = E->getIntegerConstantExpr(S.getASTContext());
  if (!Value) {
    S.Diag(AL.getLoc(), diag::err_attribute_argument_type)
        << AL << AANT_ArgumentIntegerConstant << (E ? E->getSourceRange() : SourceRange());
    return None;
  }
  // The test is on the raw bits taken as unsigned: 4294967295 needs 32 bits and passes, 4294967296
  // needs 33 and is rejected.
  if (!Value->isIntN(32)) {
    S.Diag(E->getExprLoc(), diag::err_ice_too_large) << toString(*Value, 10, false) << 32 << /*Unsigned=*/1;
    return None;
  }
  return Value;
}

/// Common part of the three attributes: outside the compiler's front end
/// they are unknown attributes; inside it, check gives the attribute or
/// diagnoses why there is none.
class GpuAttrInfo : public ParsedAttrInfo {
public:
  // Final, so that the subclasses differ only in check. Both results used here tell clang that the
  // attribute was dealt with; clang therefore adds no unknown-attribute warning of its own after
  // the one given here or in check.
  AttrHandling handleDeclAttribute(Sema &S, Decl *D, const ParsedAttr &AL) const final {
    GpuFrontendExtension *Ext = findGpuFrontendExtension(S.getASTContext());
    if (!Ext) {
      S.Diag(AL.getLoc(), diag::warn_unknown_attribute_ignored) << AL << AL.getRange();
      return AttributeNotApplied;
    }
    Optional<GpuAttr> Value = check(S, *Ext, *D, AL);
    if (!Value)
      return AttributeNotApplied;
    addGpuAttr(S, *Ext, *D, AL, std::move(*Value));
    return AttributeApplied;
  }

protected:
  explicit GpuAttrInfo(ArrayRef<Spelling> Spellings) {
    // Clang's field is a view and does not own the spellings, so the array passed in must live as
    // long as the registered attribute. The namespace-scope arrays below do.
    this->Spellings = Spellings;
    // The checks count the arguments themselves, after the checks that come
    // first.
    NumArgs = 0;
    // With none required and 15 optional, clang's own count check lets 0 to 15 arguments through,
    // and a wrong count is reported by check, after the declaration kind has been tested.
    OptArgs = 15;
  }

  // Returns the content to record, or None once it has reported the reason. It must not attach
  // anything itself, since handleDeclAttribute does that on success.
  virtual Optional<GpuAttr> check(Sema &S, const GpuFrontendExtension &Ext, const Decl &D,
                                  const ParsedAttr &AL) const = 0;
};

const ParsedAttrInfo::Spelling ThreadLimitHintSpelling[] = {{ParsedAttr::AS_GNU, "zov_thread_limit_hint"}};
const ParsedAttrInfo::Spelling ExtensionSpelling[] = {{ParsedAttr::AS_GNU, "opencl_extension"}};
const ParsedAttrInfo::Spelling VersionSpelling[] = {{ParsedAttr::AS_GNU, "opencl_version"}};

class ThreadLimitHintInfo final : public GpuAttrInfo {
public:
  ThreadLimitHintInfo() : GpuAttrInfo(ThreadLimitHintSpelling) {}

  Optional<GpuAttr> check(Sema &S, const GpuFrontendExtension &Ext, const Decl &D,
                          const ParsedAttr &AL) const override {
    if (!isa<FunctionDecl>(D)) {
      S.Diag(AL.getLoc(), diag::err_attribute_wrong_decl_type) << AL << ExpectedFunction;
      return None;
    }
    if (S.getLangOpts().OpenCL && !Ext.getEnabled().test(FlagZovThreadLimitHint)) {
      S.Diag(AL.getLoc(), customDiag(S, DiagnosticsEngine::Error, "%0 attribute is not supported for this target"))
          << AL;
      return None;
    }
    Optional<APSInt> Value = integerArgument(S, AL);
    if (!Value)
      return None;
    // The value is kept as its 32-bit unsigned pattern: an int argument of -1 becomes 4294967295
    // and is printed back that way.
    uint32_t Hint = static_cast<uint32_t>(Value->getExtValue());
    // A different earlier hint is warned about once but does not stop the new one: with 4 present
    // and 8 given, the declaration ends up with both. Repeating 4 adds it again silently. Lookup
    // returns null for a user's own annotations, which are skipped.
    for (const auto *Existing : D.specific_attrs<AnnotateAttr>()) {
      const GpuAttr *Known = Ext.lookup(*Existing);
      if (Known && Known->Kind == GpuAttrKind::ThreadLimitHint && Known->Value != Hint) {
        S.Diag(AL.getLoc(),
               customDiag(S, DiagnosticsEngine::Warning, "attribute %0 is already applied with different parameters"))
            << AL;
        break;
      }
    }
    return GpuAttr{GpuAttrKind::ThreadLimitHint, Hint, {}};
  }
};

class ExtensionInfo final : public GpuAttrInfo {
public:
  ExtensionInfo() : GpuAttrInfo(ExtensionSpelling) {}

  Optional<GpuAttr> check(Sema &S, const GpuFrontendExtension &, const Decl &D, const ParsedAttr &AL) const override {
    if (!isa<FunctionDecl>(D) && !isa<FunctionTemplateDecl>(D)) {
      S.Diag(AL.getLoc(),
             customDiag(S, DiagnosticsEngine::Warning, "OpenCL extension attribute can only be used with function"));
      return None;
    }
    // Parentheses around the string are allowed. An identifier argument or a wrong number of
    // arguments yields null and shares the diagnostic below with non-string expressions.
    const auto *Literal = AL.getNumArgs() == 1 && AL.isArgExpr(0)
                              ? dyn_cast_or_null<clang::StringLiteral>(AL.getArgAsExpr(0)->IgnoreParens())
                              : nullptr;
    if (!Literal || !Literal->isAscii()) {
      S.Diag(AL.getLoc(),
             customDiag(S, DiagnosticsEngine::Error, "'%0' attribute requires parameter %1 to be a string"))
          << "opencl_extension" << 1;
      return None;
    }
    // Copies the bytes, so the record doesn't depend on the literal. The text isn't compared with
    // the known extension names here.
    return GpuAttr{GpuAttrKind::OpenCLExtension, 0, Literal->getBytes().str()};
  }
};

class VersionInfo final : public GpuAttrInfo {
public:
  VersionInfo() : GpuAttrInfo(VersionSpelling) {}

  Optional<GpuAttr> check(Sema &S, const GpuFrontendExtension &, const Decl &D, const ParsedAttr &AL) const override {
    if (!isa<FunctionDecl>(D)) {
      S.Diag(AL.getLoc(), diag::warn_attribute_wrong_decl_type) << AL << ExpectedFunction;
      return None;
    }
    Optional<APSInt> Value = integerArgument(S, AL);
    if (!Value)
      return None;
    // Unlike the thread limit hint, the version is read as signed, and printGpuAttribute prints it
    // with the same signedness.
    return GpuAttr{GpuAttrKind::OpenCLVersion, static_cast<int32_t>(Value->getExtValue()), {}};
  }
};

// Registered when the library loads: clang reads the plugin registry once, at
// the first attribute it does not know of.
ParsedAttrInfoRegistry::Add<ThreadLimitHintInfo> RegisterThreadLimitHint("zov_thread_limit_hint", "");
ParsedAttrInfoRegistry::Add<ExtensionInfo> RegisterExtension("opencl_extension", "");
ParsedAttrInfoRegistry::Add<VersionInfo> RegisterVersion("opencl_version", "");

class PragmaCallbacks final : public PPCallbacks {
public:
  explicit PragmaCallbacks(GpuFrontendExtension &Ext) : Ext(Ext) {}

  void PragmaOpenCLExtension(SourceLocation NameLoc, const IdentifierInfo *Name, SourceLocation StateLoc,
                             unsigned State) override {
    // 0 disable, 1 enable; clang's begin and end are not the compiler's.
    if (Name && State <= 1)
      Ext.applyPragma(NameLoc, Name->getName(), State == 1);
  }

private:
  GpuFrontendExtension &Ext;
};

} // namespace

// FlagNames is indexed by the enumerator, so its order must follow the enumeration. A value past
// the last flag gives an empty name.
StringRef getOpenCLExtensionFlagName(OpenCLExtensionFlag Flag) {
  return Flag < NumOpenCLExtensionFlags ? FlagNames[Flag] : "";
}

// Null means that no extension object is attached to this context. The lock covers only the map
// access; the returned object is used after it is released and has to be kept alive by its owner.
GpuFrontendExtension *findGpuFrontendExtension(const ASTContext &Context) {
  std::lock_guard<std::mutex> Lock(registryMutex());
  return registry().lookup(&Context);
}

GpuFrontendExtension::GpuFrontendExtension(const OpenCLExtensionSet &Supported) : Supported(Supported) {}

GpuFrontendExtension::~GpuFrontendExtension() {
  // Context is set only by attachSema, so an object that was never attached has no entry to
  // remove. A leftover entry would dangle, and a later context allocated at the same address would
  // find it.
  if (Context) {
    std::lock_guard<std::mutex> Lock(registryMutex());
    registry().erase(Context);
  }
}

void GpuFrontendExtension::installPreprocessorCallbacks(Preprocessor &PP) {
  PP.addPPCallbacks(std::make_unique<PragmaCallbacks>(*this));
}

void GpuFrontendExtension::attachSema(Sema &Semantic) {
  S = &Semantic;
  Context = &Semantic.getASTContext();
  {
    // The lock is held just for the map update, in its own block, and not during the diagnostic
    // setup.
    std::lock_guard<std::mutex> Lock(registryMutex());
    registry()[Context] = this;
  }
  DiagnosticsEngine &Diags = Semantic.getDiagnostics();
  for (unsigned Warning : {diag::warn_pragma_unsupported_extension, diag::warn_pragma_unknown_extension})
    Diags.setSeverity(Warning, diag::Severity::Ignored, SourceLocation());
  // A needless dynamic address-space conversion is worth a warning by
  // default; before OpenCL C 2.0 the conversion itself is the error.
  const bool Warn = Semantic.getLangOpts().OpenCLVersion >= 200 && !WarningsIgnored;
  Diags.setSeverity(diag::warn_opencl_generic_address_space_arg,
                    Warn ? diag::Severity::Warning : diag::Severity::Ignored, SourceLocation());
}

// An annotation is ours when its single argument is a key in Attrs. A user's annotation with one
// argument has a different expression address and gives null, even if its string and value match.
const GpuAttr *GpuFrontendExtension::lookup(const Attr &A) const {
  const auto *Annotation = dyn_cast<AnnotateAttr>(&A);
  if (!Annotation || Annotation->args_size() != 1)
    return nullptr;
  auto It = Attrs.find(*Annotation->args_begin());
  return It == Attrs.end() ? nullptr : &It->second;
}

OpenCLExtensionSet GpuFrontendExtension::getEnabledAt(SourceLocation Loc) const {
  if (!S || Loc.isInvalid())
    return Enabled;
  const SourceManager &SM = S->getSourceManager();
  for (const StateChange &Change : llvm::reverse(Changes))
    if (SM.isBeforeInTranslationUnit(Change.Loc, Loc))
      return Change.Enabled;
  return Initial;
}

void GpuFrontendExtension::applyPragma(SourceLocation NameLoc, StringRef Name, bool Enable) {
  if (!S)
    return;
  DiagnosticsEngine &Diags = S->getDiagnostics();
  if (Name == "all") {
    if (Enable) {
      Diags.Report(NameLoc, Diags.getCustomDiagID(DiagnosticsEngine::Error, "OpenCL extension token %0 is specified"))
          << &S->getPreprocessor().getIdentifierTable().get(Name);
      // Clang would also warn that "all" takes only disable.
      Diags.setSeverity(diag::warn_pragma_expected_predicate, diag::Severity::Ignored, NameLoc);
      // Severities apply from a location onwards, so the warning is silenced at the name and
      // restored right after it: for "all", three characters later.
      Diags.setSeverity(diag::warn_pragma_expected_predicate, diag::Severity::Warning,
                        NameLoc.getLocWithOffset(static_cast<int>(Name.size())));
      return;
    }
    for (OpenCLExtensionFlag Flag : PragmaFlags)
      Enabled.reset(Flag);
    // Each entry holds the complete set after the change, not a difference, so getEnabledAt can
    // return one entry as it stands.
    Changes.push_back({NameLoc, Enabled});
    return;
  }
  for (OpenCLExtensionFlag Flag : PragmaFlags) {
    if (Name != FlagNames[Flag] || !Supported.test(Flag))
      continue;
    Enabled.set(Flag, Enable);
    Changes.push_back({NameLoc, Enabled});
    return;
  }
  Diags.Report(NameLoc, Diags.getCustomDiagID(Enable ? DiagnosticsEngine::Error : DiagnosticsEngine::Warning,
                                              "OpenCL extension %0 is not supported"))
      << &S->getPreprocessor().getIdentifierTable().get(Name);
}

void attachOpenCLExtension(Sema &S, FunctionDecl &Decl, StringRef Text) {
  attachOpenCLExtension(S.getASTContext(), Decl, Text);
}

void attachOpenCLExtension(ASTContext &Ctx, FunctionDecl &Decl, StringRef Text) {
  GpuFrontendExtension *Ext = findGpuFrontendExtension(Ctx);
  if (!Ext)
    return;
  // Code generation reads annotation arguments as constant expressions.
  Expr *Literal = makeMarker(Ctx, GpuAttrKind::OpenCLExtension, Decl.getLocation());
  // There is no Sema here to wrap the literal, so the constant expression is built by hand with
  // its result, a signed 32-bit value like the literal's type.
  Expr *Marker = ConstantExpr::Create(
      Ctx, Literal,
      APValue(APSInt(APInt(32, static_cast<unsigned>(GpuAttrKind::OpenCLExtension)), /*isUnsigned=*/false)));
  auto *Annotation = AnnotateAttr::CreateImplicit(Ctx, attributeName(GpuAttrKind::OpenCLExtension), &Marker, 1,
                                                  annotationInfo(Ctx, Decl.getLocation()));
  Decl.addAttr(Annotation);
  // Filed under the pointer stored in the annotation, the same one lookup reads.
  Ext->recordAttr(*Annotation->args_begin(), GpuAttr{GpuAttrKind::OpenCLExtension, 0, Text.str()});
}

// Gives the text of the first opencl_extension found. The returned reference points into the
// record held by the extension object, so it must not outlive that.
Optional<StringRef> getOpenCLExtension(const FunctionDecl &Decl) {
  GpuFrontendExtension *Ext = findGpuFrontendExtension(Decl.getASTContext());
  if (!Ext)
    return None;
  for (const auto *Annotation : Decl.specific_attrs<AnnotateAttr>())
    if (const GpuAttr *Known = Ext->lookup(*Annotation))
      if (Known->Kind == GpuAttrKind::OpenCLExtension)
        return StringRef(Known->Text);
  return None;
}

// False means that nothing was printed and the attribute is not one of ours, which leaves the
// printing to the caller.
bool printGpuAttribute(const Attr &A, const ASTContext &Context, raw_ostream &OS) {
  GpuFrontendExtension *Ext = findGpuFrontendExtension(Context);
  const GpuAttr *Known = Ext ? Ext->lookup(A) : nullptr;
  if (!Known)
    return false;
  switch (Known->Kind) {
  case GpuAttrKind::ThreadLimitHint:
    OS << " __attribute__((zov_thread_limit_hint(" << static_cast<uint32_t>(Known->Value) << ")))";
    break;
  case GpuAttrKind::OpenCLExtension:
    OS << " __attribute__((opencl_extension(\"" << Known->Text << "\")))";
    break;
  case GpuAttrKind::OpenCLVersion:
    OS << " __attribute__((opencl_version(" << static_cast<int32_t>(Known->Value) << ")))";
    break;
  }
  return true;
}

} // namespace fext
