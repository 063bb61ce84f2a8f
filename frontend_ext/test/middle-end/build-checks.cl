// A whole build rejects recursion after the optimiser and symbols no linked body defines at the end.
// RUN: not %build_program -b sarvoth32 %s -o %t.clcc 2>&1 | FileCheck %s --check-prefix=RECURSION
// RUN: not %build_program -b sarvoth32 -DUNDEFINED %s -o %t.clcc 2>&1 | FileCheck %s --check-prefix=UNDEFINED
// RUN: %build_program -b sarvoth32 -DDECLARED_BUILTIN %s -o %t.clcc

// RECURSION: error: the OpenCL program contains recursion.
// RECURSION-NEXT: The following functions can call themselves:
// RECURSION-NEXT: {{^  }}countdown{{$}}
// RECURSION-NEXT: An OpenCL module cannot contain recursion.
// RECURSION-NOT: Symbol definition not found

// UNDEFINED: error: Symbol definition not found: helper
// UNDEFINED-NOT: contains recursion

#if defined(UNDEFINED)
void helper(void);
kernel void k(global int *p) { helper(); }
#elif defined(DECLARED_BUILTIN)
kernel void k(global float *p) { p[0] = sin(p[1]); }
#else
// Two recursive calls: the optimiser turns a lone tail call into a loop.
int countdown(int n) { return n ? countdown(n - 1) + countdown(n - 2) : 0; }
kernel void k(global int *p) { p[0] = countdown(p[1]); }
#endif
