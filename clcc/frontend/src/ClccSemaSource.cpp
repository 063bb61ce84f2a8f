//===- ClccSemaSource.cpp - The compiler's hooks into the semantic analyser ===//

#include "ClccSemaSource.h"

#include "BuiltinLookupHook.h"

#include "clang/AST/ASTContext.h"
#include "clang/Sema/Lookup.h"
#include "clang/Sema/Sema.h"

using namespace clang;

namespace clcc {

void ClccSemaSource::InitializeSema(Sema &S) {
  Semantic = &S;
  if (Hook)
    S.addExternalSource(this);
  ASTContext &Context = S.getASTContext();
  if (!Cl20Atomics || S.getLangOpts().OpenCLVersion >= 200)
    return;
  // The same types, with the same names, as clang declares for OpenCL C 2.0;
  // atomic_flag is an atomic int.
  S.addImplicitTypedef("atomic_int", Context.getAtomicType(Context.IntTy));
  S.addImplicitTypedef("atomic_uint", Context.getAtomicType(Context.UnsignedIntTy));
  S.addImplicitTypedef("atomic_long", Context.getAtomicType(Context.LongTy));
  S.addImplicitTypedef("atomic_ulong", Context.getAtomicType(Context.UnsignedLongTy));
  S.addImplicitTypedef("atomic_float", Context.getAtomicType(Context.FloatTy));
  if (DoublePrecision)
    S.addImplicitTypedef("atomic_double", Context.getAtomicType(Context.DoubleTy));
  S.addImplicitTypedef("atomic_flag", Context.getAtomicType(Context.IntTy));
  S.addImplicitTypedef("atomic_intptr_t", Context.getAtomicType(Context.getIntPtrType()));
  S.addImplicitTypedef("atomic_uintptr_t", Context.getAtomicType(Context.getUIntPtrType()));
  S.addImplicitTypedef("atomic_size_t", Context.getAtomicType(Context.getSizeType()));
  S.addImplicitTypedef("atomic_ptrdiff_t", Context.getAtomicType(Context.getPointerDiffType()));
}

bool ClccSemaSource::LookupUnqualified(LookupResult &R, Scope *S) {
  // A program's own declaration of a built-in's name (a redeclaration
  // lookup) gets no built-in overload; tags, labels and members are no
  // built-ins.
  if (!Hook || !Semantic || InRetry || R.isForRedeclaration() || R.getLookupKind() != Sema::LookupOrdinaryName)
    return false;
  const IdentifierInfo *Name = R.getLookupName().getAsIdentifierInfo();
  if (!Name)
    return false;
  Scope *Where = S ? S : Semantic->TUScope;
  if (!Hook->lookup(Semantic->getASTContext(), Semantic->getPreprocessor(), Where, Semantic->IdResolver,
                    Name->getNameStart()))
    return false;
  // The lookup again finds what the declarers just declared under this very
  // name; a string that reached another built-in's leaf declared that one
  // early and stays undeclared itself.
  InRetry = true;
  bool Found = Semantic->LookupName(R, S, /*AllowBuiltinCreation=*/false);
  InRetry = false;
  return Found && !R.empty();
}

} // namespace clcc
