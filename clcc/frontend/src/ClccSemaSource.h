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

class ClccSemaSource final : public clang::ExternalSemaSource {
public:
  ClccSemaSource(bool Cl20Atomics, bool DoublePrecision)
      : Cl20Atomics(Cl20Atomics), DoublePrecision(DoublePrecision) {}

  void InitializeSema(clang::Sema &S) override;

private:
  bool Cl20Atomics;
  bool DoublePrecision;
};

} // namespace clcc

#endif // CLCC_FRONTEND_CLCCSEMASOURCE_H
