//===- BuiltinLookupHook.h - Declares OpenCL C built-ins on first use -*- C++ -*-===//
//
// The semantic analyser hands every identifier that ordinary lookup misses
// to the BuiltinLookupHook, which runs the generated declarer of the name
// (clcc/builtins); the declarer offers each overload record to
// declareBuiltinOverload, which applies the record's version and extension
// gates, resolves its type strings and declares one overloaded function.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_BUILTINLOOKUPHOOK_H
#define CLCC_FRONTEND_BUILTINLOOKUPHOOK_H

#include "clcc/builtins/BuiltinTables.h"

#include "clang/AST/Type.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/Optional.h"

#include <cstdint>

namespace clang {
class Attr;
class IdentifierInfo;
} // namespace clang

namespace clcc {

class BuiltinLookupHook {
public:
  BuiltinLookupHook(BuiltinDeclarer (*SizeTDeclarerFinder)(const char *), uint32_t Extensions)
      : SizeTDeclarerFinder(SizeTDeclarerFinder), Extensions(Extensions) {}
  virtual ~BuiltinLookupHook();

  /// Runs the declarers of Name from the main tree and, when enabled, the
  /// size_t tree; true when either tree had one.
  virtual bool lookup(clang::ASTContext &Context, clang::Preprocessor &PP, clang::Scope *Scope,
                      clang::IdentifierResolver &IdResolver, const char *Name);

  /// The element types of the prelude's built-in and vector typedefs that
  /// one compilation has built (null: not yet built).
  struct PreludeTypes {
    clang::QualType Elements[13];
  };

  /// What the declarations of one compilation reuse: the types that type
  /// strings resolved to (keyed by the record's string, which is constant
  /// data; a string that resolved to nothing is looked up again, since the
  /// program may declare its name later) and the parameter names "a0"...
  struct Resolved {
    llvm::DenseMap<const char *, clang::QualType> Types;
    clang::IdentifierInfo *ParamNames[16] = {};
    /// The implicit attributes without arguments, made once and shared by
    /// every declaration (an attribute holds no link to its declaration; a
    /// redeclaration inherits a copy).
    clang::Attr *Overloadable = nullptr;
    clang::Attr *Const = nullptr;
    clang::Attr *Pure = nullptr;
    clang::Attr *NoDuplicate = nullptr;
    /// Set when the translation unit starts with the prelude: the types of
    /// its built-in and vector typedefs are built (see
    /// parseBuiltinTypeString).
    llvm::Optional<PreludeTypes> Prelude;
  };

  /// What the records of one lookup share, valid while its declarers run:
  /// every record of a name passes the same name string, and most of them
  /// the same extension string.
  struct LookupState {
    const char *Name = nullptr;
    clang::IdentifierInfo *NameId = nullptr;
    const char *Extension = nullptr;
    uint32_t ExtensionWord = 0;
    bool ExtensionAllowed = false;
  };

  /// The hook whose lookup handed its declarers Extensions, or null (a
  /// declarer called outside a lookup).
  static BuiltinLookupHook *active(const uint32_t *Extensions);
  Resolved &resolved() { return Cache; }
  LookupState &lookupState() { return Current; }

private:
  BuiltinDeclarer (*SizeTDeclarerFinder)(const char *);
  /// The enabled-extension set when the hook was made; pragmas do not
  /// change it.
  uint32_t Extensions;
  Resolved Cache;
  LookupState Current;
};

/// A new hook for the language (1: OpenCL C), pointer width and extension
/// word; stores declareBuiltinOverload as the declarers' hook. The core id
/// is not used.
BuiltinLookupHook *installBuiltinLookupHook(uint32_t Language, uint32_t PointerWidth, uint32_t CoreId,
                                            uint32_t Extensions);

/// Declares the overload Record of Name when it passes its gates; nothing
/// otherwise. Always 0.
int declareBuiltinOverload(const uint32_t *Extensions, clang::ASTContext *Context, clang::Preprocessor *PP,
                           clang::Scope *Scope, clang::IdentifierResolver *IdResolver, const char *Name,
                           const BuiltinOverload *Record);

/// The type a record's type string names; the null type when its type name
/// is not a typedef visible at translation-unit level. With the semantic
/// analyser's resolver the type name is found among the declarations it
/// holds for the identifier (a precompiled prelude enters its declarations
/// of an identifier there when the identifier is read); without it, through
/// the translation unit's own lookup table, which a precompiled prelude must
/// first fill with every declaration it holds. With Prelude, the prelude's
/// names of built-in types ("__clcc_float") and of vectors ("float4",
/// "uint16", "half3"...) give the type the prelude's typedef has, built
/// without reading that typedef; Prelude keeps the element types built.
clang::QualType parseBuiltinTypeString(clang::ASTContext &Context, clang::Preprocessor &PP, const char *TypeString,
                                       clang::IdentifierResolver *IdResolver = nullptr,
                                       BuiltinLookupHook::PreludeTypes *Prelude = nullptr);

/// Enters every named declaration at translation-unit level into Resolver,
/// as the semantic analyser's resolver holds them: for running the hook
/// after a compilation, when the analyser and its resolver are gone.
void addTranslationUnitDeclarations(clang::IdentifierResolver &Resolver, clang::ASTContext &Context);

/// The identifier Name, entered into PP's table by clang's own code. The
/// table's allocator is inlined from LLVM's headers: in a sanitized build of
/// the compiler a new name entered from the compiler's code would start a
/// poisoned block that clang's unsanitized code then fills, which the
/// sanitizer takes for a fault. Names the prelude declares are entered late,
/// when the precompiled prelude is read.
clang::IdentifierInfo &internIdentifier(clang::Preprocessor &PP, llvm::StringRef Name);

} // namespace clcc

#endif // CLCC_FRONTEND_BUILTINLOOKUPHOOK_H
