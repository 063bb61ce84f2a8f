// Arguments and results: aggregates indirectly with their natural alignment, small integers extended,
// enumerations as their integer type, everything else direct. Variadic prototypes never reach code generation.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | FileCheck %s
// RUN: %clcc -b sarvoth -cl-std=CL1.2 %s | FileCheck %s
// RUN: not %clcc -b sarvoth32 -cl-std=CL2.0 -DVARIADIC %s 2>&1 | FileCheck %s --check-prefix=VARIADIC

typedef struct { int a; float b[3]; } S;
typedef struct { long x; long y; } Wide;
enum E { A, B = 300 };

// CHECK: define{{.*}} void @make(%struct.S* noalias sret(%struct.S) align 4 %agg.result, i32 noundef %x)
S make(int x) { S s = {x, {1, 2, 3}}; return s; }

// CHECK: define{{.*}} i32 @take(%struct.S* noundef byval(%struct.S) align 4 %s, i8 noundef signext %c, i16 noundef zeroext %u, i32 noundef %e, i64 noundef %l, float noundef %f)
int take(S s, char c, unsigned short u, enum E e, long l, float f) { return s.a + c + u + e + (int)l + (int)f; }

// CHECK: define{{.*}} i64 @wide(%struct.Wide* noundef byval(%struct.Wide) align 8 %w)
long wide(Wide w) { return w.x + w.y; }

// CHECK-LABEL: define{{.*}} void @k(
// CHECK: call void @make(%struct.S* sret(%struct.S) align 4 %{{.*}}, i32 noundef %{{.*}})
// CHECK: call i32 @take(%struct.S* noundef byval(%struct.S) align 4 %{{.*}}, i8 noundef signext 97, i16 noundef zeroext 7, i32 noundef 300, i64 noundef 9, float noundef 5.000000e-01)
kernel void k(global long *out, int x) {
  S s = make(x);
  Wide w = {1, 2};
  out[0] = take(s, 'a', 7, B, 9, 0.5f) + wide(w);
}

#ifdef VARIADIC
// VARIADIC: error: invalid prototype, variadic arguments are not allowed in OpenCL
int sum(int n, ...);
#endif
