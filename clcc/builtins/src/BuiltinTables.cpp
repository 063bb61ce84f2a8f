//===- BuiltinTables.cpp - OpenCL C built-in overload tables --------------===//

#include "clcc/builtins/BuiltinTables.h"

#include <atomic>
#include <iterator>

namespace clcc {

static_assert(sizeof(BuiltinOverloadWith<0>) == sizeof(BuiltinOverload) &&
                  sizeof(BuiltinOverloadWith<3>) == sizeof(BuiltinOverload) + 3 * sizeof(const char *),
              "records of one sequence must follow each other without padding");

namespace {

// Written by every front-end set-up (always with the same function) while
// declarers of other compilations read it.
std::atomic<BuiltinDeclareHook> DeclareHookSlot{nullptr};

/// Offers Count records, starting at First, to the declare hook.
int runDeclareHook(const BuiltinOverload *First, unsigned Count, const char *Name, const uint32_t *Extensions,
                   clang::ASTContext *Context, clang::Preprocessor *PP, clang::Scope *Scope,
                   clang::IdentifierResolver *IdResolver) {
  int Result = 0;
  const BuiltinOverload *Record = First;
  for (unsigned I = 0; I < Count; ++I, Record = Record->getNext()) {
    BuiltinDeclareHook Hook = DeclareHookSlot.load(std::memory_order_acquire);
    if (!Hook)
      return 0;
    Result = Hook(Extensions, Context, PP, Scope, IdResolver, Name, Record);
  }
  return Result;
}

#define BUILTIN_DECLARER_PARAMS                                                                                   \
  const uint32_t *Extensions, clang::ASTContext *Context, clang::Preprocessor *PP, clang::Scope *Scope,           \
      clang::IdentifierResolver *IdResolver
#define BUILTIN_DECLARER_ARGS Extensions, Context, PP, Scope, IdResolver

} // namespace

#include "BuiltinTables.inc"

void setBuiltinDeclareHook(BuiltinDeclareHook Hook) { DeclareHookSlot.store(Hook, std::memory_order_release); }

const BuiltinNameEntry *getBuiltinNames(size_t &Count) {
  Count = std::size(NameTable);
  return NameTable;
}

} // namespace clcc
