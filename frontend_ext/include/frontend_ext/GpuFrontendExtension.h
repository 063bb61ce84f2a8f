//===- GpuFrontendExtension.h - The compiler's additions to one parse -*- C++ -*-===//
//
// What the compiler adds to clang's semantic analysis and code generation of
// one OpenCL C program, through clang's public extension points:
//
//  - the attributes zov_thread_limit_hint, opencl_extension and opencl_version
//    (plugin attributes, registered once per process; they are unknown
//    attributes in any parse that has no GpuFrontendExtension);
//  - the OpenCL extension state of 21 flags and "#pragma OPENCL EXTENSION",
//    applied by a preprocessor callback that records every change;
//  - the extension gate on calls, the unroll-hint rules and the reduction of
//    parenthesised blocks, in an AST consumer placed before code generation;
//  - the module-finishing steps: kernel metadata of the attributes, block
//    kernels and the removal of the attributes' annotations.
//
// The attributes are kept on declarations as annotate attributes created
// through Sema, so that they sit in the declaration's attribute list in
// source order. Each carries an argument expression that only this object
// made; a user's annotate attribute of the same name is never taken for one.
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_GPUFRONTENDEXTENSION_H
#define FRONTEND_EXT_GPUFRONTENDEXTENSION_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/Optional.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include "clang/Basic/SourceLocation.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

namespace clang {
class ASTConsumer;
class ASTContext;
class Attr;
class Decl;
class Expr;
class FunctionDecl;
class Preprocessor;
class Sema;
} // namespace clang

namespace llvm {
class Module;
class raw_ostream;
} // namespace llvm

namespace fext {

/// The OpenCL extensions of the extension state, in flag order.
enum OpenCLExtensionFlag : unsigned {
  FlagKhrFp64,
  FlagKhrInt64BaseAtomics,
  FlagKhrInt64ExtendedAtomics,
  FlagKhrFp16,
  FlagKhrGlSharing,
  FlagKhrGlEvent,
  FlagKhrD3d10Sharing,
  FlagKhrGlobalInt32BaseAtomics,
  FlagKhrGlobalInt32ExtendedAtomics,
  FlagKhrLocalInt32BaseAtomics,
  FlagKhrLocalInt32ExtendedAtomics,
  FlagKhrByteAddressableStore,
  FlagKhr3dImageWrites,
  FlagKhrDepthImages,
  FlagKhrSubgroups,
  FlagKhrGlMsaaSharing,
  FlagClangStorageClassSpecifiers,
  FlagZovCoreId,
  FlagZovPrintf,
  FlagZovThreadLimitHint,
  FlagZovSubGroupShuffle,
  NumOpenCLExtensionFlags
};

using OpenCLExtensionSet = std::bitset<NumOpenCLExtensionFlags>;

/// The extension's name in the state's table.
llvm::StringRef getOpenCLExtensionFlagName(OpenCLExtensionFlag Flag);

/// The compiler's attributes.
enum class GpuAttrKind : uint8_t { ThreadLimitHint, OpenCLExtension, OpenCLVersion };

/// One of the compiler's attributes on a declaration.
struct GpuAttr {
  GpuAttrKind Kind;
  int64_t Value = 0; ///< the hint (unsigned) or the version (signed)
  std::string Text;  ///< the extension text
};

/// Attaches an opencl_extension text to a declaration of the parse that
/// Sema runs; does nothing outside a parse with a GpuFrontendExtension.
void attachOpenCLExtension(clang::Sema &S, clang::FunctionDecl &Decl, llvm::StringRef Text);
/// The same for a declaration of Context's parse; the built-in declarations
/// attach through it, since the declare hook sees no Sema.
void attachOpenCLExtension(clang::ASTContext &Context, clang::FunctionDecl &Decl, llvm::StringRef Text);
/// The text of the first opencl_extension attribute of Decl; None when it has
/// none.
llvm::Optional<llvm::StringRef> getOpenCLExtension(const clang::FunctionDecl &Decl);

/// Prints one of the compiler's attributes as clang prints attributes
/// (" __attribute__((name(args)))"); false for every other attribute.
bool printGpuAttribute(const clang::Attr &A, const clang::ASTContext &Context, llvm::raw_ostream &OS);

/// Finds the declaration a module function was generated from.
using DeclLookup = llvm::function_ref<const clang::FunctionDecl *(llvm::StringRef MangledName)>;

class GpuFrontendExtension {
public:
  /// Supported is the front end's extension set; every flag starts disabled.
  explicit GpuFrontendExtension(const OpenCLExtensionSet &Supported);
  ~GpuFrontendExtension();

  GpuFrontendExtension(const GpuFrontendExtension &) = delete;
  GpuFrontendExtension &operator=(const GpuFrontendExtension &) = delete;

  /// Installs the pragma callback; the preprocessor must not outlive this.
  void installPreprocessorCallbacks(clang::Preprocessor &PP);
  /// Under "-w" the warnings this extension turns on stay off.
  void setWarningsIgnored(bool Ignored) { WarningsIgnored = Ignored; }
  bool areWarningsIgnored() const { return WarningsIgnored; }
  /// Makes the attributes known to the parse S runs and silences clang's own
  /// extension-pragma warnings (the callback diagnoses every pragma).
  void attachSema(clang::Sema &S);
  /// Ends the parse: the Sema of attachSema is gone.
  void detachSema() { S = nullptr; }
  /// The consumer to run before clang's code generator sees a declaration.
  std::unique_ptr<clang::ASTConsumer> createConsumer();

  /// The module steps after code generation: kernel metadata of the
  /// attributes and of block kernels, the sampler conversion's declaration,
  /// no annotations of the attributes left, and the GPU intrinsics checked.
  /// Errors are reported through the parse's diagnostics.
  void finishModule(llvm::Module &M, DeclLookup FindDecl) const;

  // What the attribute handlers, the callback and the consumer work on.
  const OpenCLExtensionSet &getSupported() const { return Supported; }
  const OpenCLExtensionSet &getEnabled() const { return Enabled; }
  /// The enabled set in force at Loc.
  OpenCLExtensionSet getEnabledAt(clang::SourceLocation Loc) const;
  /// Starts the parse with Set enabled, as a prelude read in precompiled form
  /// left it: its pragmas are not seen again.
  void resumeWith(const OpenCLExtensionSet &Set) { Enabled = Initial = Set; }
  void applyPragma(clang::SourceLocation NameLoc, llvm::StringRef Name, bool Enable);
  void recordAttr(const clang::Expr *Marker, GpuAttr Value) { Attrs[Marker] = std::move(Value); }
  /// The compiler's attribute that A is; null for every other attribute.
  const GpuAttr *lookup(const clang::Attr &A) const;
  clang::Sema *getSema() const { return S; }

private:
  /// Every function named as a GPU intrinsic must be a declaration of one
  /// with the type its name says; those get the catalogue's attributes, the
  /// others an error each. False when there was an error.
  bool checkGpuIntrinsics(llvm::Module &M, DeclLookup FindDecl) const;
  void removeAttributeAnnotations(llvm::Module &M, DeclLookup FindDecl) const;

  struct StateChange {
    clang::SourceLocation Loc;
    OpenCLExtensionSet Enabled;
  };

  OpenCLExtensionSet Supported;
  OpenCLExtensionSet Enabled;
  /// The set in force before the first recorded change.
  OpenCLExtensionSet Initial;
  llvm::SmallVector<StateChange, 4> Changes;
  llvm::DenseMap<const clang::Expr *, GpuAttr> Attrs;
  clang::Sema *S = nullptr;
  bool WarningsIgnored = false;
  clang::ASTContext *Context = nullptr;
};

/// The extension object of the parse whose AST context is Context; null
/// outside the compiler's front end.
GpuFrontendExtension *findGpuFrontendExtension(const clang::ASTContext &Context);

} // namespace fext

#endif // FRONTEND_EXT_GPUFRONTENDEXTENSION_H
