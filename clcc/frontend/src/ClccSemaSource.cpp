//===- ClccSemaSource.cpp - The compiler's hooks into the semantic analyser ===//

#include "ClccSemaSource.h"

#include "clang/AST/ASTContext.h"
#include "clang/Sema/Sema.h"

using namespace clang;

namespace clcc {

void ClccSemaSource::InitializeSema(Sema &S) {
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

} // namespace clcc
