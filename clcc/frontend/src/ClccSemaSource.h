//===- ClccSemaSource.h - The compiler's hooks into the semantic analyser -*- C++ -*-===//
//
// The semantic analyser asks this source for what the program does not
// declare itself. At start-up it declares the OpenCL C 2.0 atomic types below
// OpenCL C 2.0 when the build enables the 2.0 atomics ("-cl-zov-svm"); clang
// declares them itself from OpenCL C 2.0 on.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_CLCCSEMASOURCE_H
#define CLCC_FRONTEND_CLCCSEMASOURCE_H

#include "clang/Sema/ExternalSemaSource.h"

namespace clcc {

class BuiltinLookupHook;

class ClccSemaSource final : public clang::ExternalSemaSource {
public:
  /// Hook may be null: no built-in is declared then.
  ClccSemaSource(bool Cl20Atomics, bool DoublePrecision, BuiltinLookupHook *Hook)
      : Cl20Atomics(Cl20Atomics), DoublePrecision(DoublePrecision), Hook(Hook) {}

  void InitializeSema(clang::Sema &S) override;
  void ForgetSema() override { Semantic = nullptr; }
  bool LookupUnqualified(clang::LookupResult &R, clang::Scope *S) override;

private:
  bool Cl20Atomics;
  bool DoublePrecision;
  BuiltinLookupHook *Hook;
  clang::Sema *Semantic = nullptr;
  bool InRetry = false;
};

} // namespace clcc

#endif // CLCC_FRONTEND_CLCCSEMASOURCE_H
