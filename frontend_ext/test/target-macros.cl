// The GPU's predefined macros; "sarvoth" itself is a GNU-mode name and OpenCL C is not GNU mode.
// RUN: %clcc -b sarvoth32 %s | FileCheck %s
// RUN: %clcc -b sarvoth %s | FileCheck %s

// CHECK: @macros = {{.*}}constant [5 x i32] [i32 1, i32 1, i32 1, i32 1, i32 0]
constant int macros[5] = {
    __sarvoth,
    __sarvoth__,
    sarvoth_,
    __SARVOTH__,
#ifdef sarvoth
    1,
#else
    0,
#endif
};

kernel void k(global int *out) { out[0] = macros[0]; }
