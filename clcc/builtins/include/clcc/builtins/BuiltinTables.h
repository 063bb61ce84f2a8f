//===- BuiltinTables.h - OpenCL C built-in overload tables ------*- C++ -*-===//
//
// The compiler declares no built-in function up front. When the semantic
// analyser meets a name it cannot resolve, the front end's lookup hook asks
// the name trees below for the name's declarer and runs it; the declarer
// hands each overload record of its name to the declare hook, which applies
// the record's gates and declares one overloaded function per record.
//
// The records, declarers and trees are generated at build time from
// Builtins.td; this library needs no clang header.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_BUILTINS_BUILTINTABLES_H
#define CLCC_BUILTINS_BUILTINTABLES_H

#include <cstddef>
#include <cstdint>

namespace clang {
class ASTContext;
class IdentifierResolver;
class Preprocessor;
class Scope;
} // namespace clang

namespace clcc {

/// One overload of one built-in name. The record has a variable length: the
/// parameter type strings follow it directly, as many as its flags say.
struct BuiltinOverload {
  enum : uint8_t {
    FlagConst = 1,       ///< the declaration gets `const`
    FlagPure = 2,        ///< the declaration gets `pure`
    FlagNoDuplicate = 4, ///< the declaration gets `noduplicate`
    FlagVariadic = 8,    ///< further arguments follow the parameters
  };

  const char *returnType; ///< type string of the result
  const char *extension;  ///< required extension, or null
  int16_t minVersion;     ///< lowest OpenCL C version, 100 x major + 10 x minor
  uint8_t flags;          ///< attribute bits; parameter count in bits 4-7

  unsigned getParamCount() const { return flags >> 4; }
  const char *const *getParamTypes() const {
    return reinterpret_cast<const char *const *>(reinterpret_cast<const char *>(this) + sizeof(BuiltinOverload));
  }
  /// The record that follows this one in its sequence.
  const BuiltinOverload *getNext() const {
    return reinterpret_cast<const BuiltinOverload *>(getParamTypes() + getParamCount());
  }
};

/// Storage of a record with N parameter type strings.
template <unsigned N> struct BuiltinOverloadWith {
  BuiltinOverload Head;
  const char *Params[N];
};
template <> struct BuiltinOverloadWith<0> {
  BuiltinOverload Head;
};

/// The declare hook: the lookup context, the built-in's name and one record.
/// Its result is ignored.
using BuiltinDeclareHook = int (*)(const uint32_t *Extensions, clang::ASTContext *Context,
                                   clang::Preprocessor *PP, clang::Scope *Scope,
                                   clang::IdentifierResolver *IdResolver, const char *Name,
                                   const BuiltinOverload *Record);

/// The declarer of one built-in name: calls the declare hook once per record
/// of the name, passing the lookup context on untouched, and returns the
/// last call's result (0 when the slot is still empty).
using BuiltinDeclarer = int (*)(const uint32_t *Extensions, clang::ASTContext *Context, clang::Preprocessor *PP,
                                clang::Scope *Scope, clang::IdentifierResolver *IdResolver);

/// Stores Hook in the process-wide slot that every declarer calls.
void setBuiltinDeclareHook(BuiltinDeclareHook Hook);

/// The declarer of a NUL-terminated name in the main name tree, or null.
/// The tree examines single characters at fixed positions, reads nothing past
/// the terminator and allocates nothing; a string that agrees with a built-in
/// name at every examined position gets that name's declarer.
BuiltinDeclarer lookupBuiltinDeclarer(const char *Name);
/// The same for the names offered only to OpenCL C with 32-bit pointers,
/// whose signatures depend on size_t.
BuiltinDeclarer lookupSizeTBuiltinDeclarer(const char *Name);

/// One generated built-in name.
struct BuiltinNameEntry {
  const char *Name;
  BuiltinDeclarer Declarer;
  bool SizeT; ///< in the second tree
};

/// Every generated name, those of the main tree first.
const BuiltinNameEntry *getBuiltinNames(size_t &Count);

} // namespace clcc

#endif // CLCC_BUILTINS_BUILTINTABLES_H
