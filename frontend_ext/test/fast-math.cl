// Floating-point flags of the math options: none and no contraction by default, every flag with fast relaxed
// math, no NaNs and no infinities with finite-only math; the FP_CONTRACT pragma keeps clang's meaning.
// RUN: %clcc -b sarvoth32 -cl-std=CL1.2 %s | FileCheck %s --check-prefix=DEFAULT
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | FileCheck %s --check-prefix=DEFAULT
// RUN: %clcc -b sarvoth32 -cl-std=CL1.2 -cl-fast-relaxed-math %s | FileCheck %s --check-prefix=FAST
// RUN: %clcc -b sarvoth32 -cl-std=CL1.2 -cl-finite-math-only %s | FileCheck %s --check-prefix=FINITE
// RUN: %clcc -b sarvoth32 -cl-std=CL1.2 -DCONTRACT %s | FileCheck %s --check-prefix=PRAGMA

#ifdef CONTRACT
#pragma OPENCL FP_CONTRACT ON
#endif

// DEFAULT-LABEL: define{{.*}} void @k(
// DEFAULT: %mul = fmul float %{{[0-9]+}}, %{{[0-9]+}}
// DEFAULT: %add = fadd float %mul, %{{[0-9]+}}
// DEFAULT: %div = fdiv float
// DEFAULT-NOT: fmuladd
// FAST-LABEL: define{{.*}} void @k(
// FAST: %mul = fmul fast float
// FAST: %add = fadd fast float %mul
// FAST: %div = fdiv fast float
// FINITE-LABEL: define{{.*}} void @k(
// FINITE: %mul = fmul nnan ninf float
// FINITE: %add = fadd nnan ninf float %mul
// FINITE: %div = fdiv nnan ninf float
// PRAGMA-LABEL: define{{.*}} void @k(
// PRAGMA: call float @llvm.fmuladd.f32(
// PRAGMA: %div = fdiv float
kernel void k(global float *p) {
  p[0] = p[1] * p[2] + p[3];
  p[4] = p[5] / p[6];
}
