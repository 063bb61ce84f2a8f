//===- BuiltinDeclarationTest.cpp - Built-ins declared on first use ------===//

#include "FrontendTestUtil.h"

#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

using namespace clcc;

namespace builtin_declaration_test {

/// countDeclaredOverloads, with the front end's answer checked.
int countDeclared(const std::string &Name, const std::string &Options = "", uint32_t PointerWidth = 32,
                  bool Fp64 = false) {
  std::string Failure;
  int Count = countDeclaredOverloads(Name, Options, PointerWidth, Fp64, &Failure);
  // EXPECT and not ASSERT, because gtest's fatal assertions work only in functions that return
  // void. A reported failure is therefore recorded here and the count still goes back to the
  // caller, whose own message with the name and version appears only if the number is wrong as
  // well.
  EXPECT_EQ(Failure, "");
  return Count;
}

// The order is fixed: the tables below hold their expected counts in arrays indexed like this one,
// so 0 is 1.1, 1 is 1.2 and 2 is 2.0. A new entry needs a further column in each Counts and
// WithFp64 array and a higher bound in the loops that run V up to 3.
const char *const Versions[] = {"-cl-std=CL1.1", "-cl-std=CL1.2", "-cl-std=CL2.0"};

// The counts are exact, so an overload gained or lost fails as surely as a missing name. Most can
// be recomputed from element types times widths: acos takes half and float at widths 1, 2, 3, 4, 8
// and 16, which gives 12. fmax adds a scalar second argument for the five vector widths of both
// types, 12 + 10 = 22.
TEST(BuiltinDeclaration, OverloadCountsPerVersion) {
  // Expected declarations at OpenCL C 1.1, 1.2 and 2.0 with 32-bit pointers,
  // where cl_khr_fp16 is on, cl_khr_fp64 off and width-5 types are absent.
  struct Case {
    const char *Name;
    // Indexed like Versions; 0 means that no overload is declared at that version. vload4 shows
    // how address spaces enter: ten element types times private, global, local and constant
    // pointers give 40, and __generic at 2.0 adds ten more for 50. An initializer with fewer than
    // three numbers would silently expect 0 for the rest.
    int Counts[3];
  } Cases[] = {
      {"convert_int4", {10, 10, 10}},
      {"convert_float8", {10, 10, 10}},
      {"convert_ushort3_sat", {10, 10, 10}},
      {"convert_half8", {10, 10, 10}},
      {"convert_uchar4_sat_rtn", {10, 10, 10}},
      {"convert_double2_rtz", {0, 0, 0}},
      {"convert_uchar5_sat_rtp", {0, 0, 0}},
      {"convert_float_sat", {0, 0, 0}},
      {"as_int", {17, 17, 17}},
      {"as_uchar", {10, 10, 10}},
      {"as_half", {12, 12, 12}},
      {"as_float3", {23, 23, 23}},
      {"as_long16", {12, 12, 12}},
      {"as_double", {0, 0, 0}},
      {"as_int5", {0, 0, 0}},
      {"__sizeof5", {60, 60, 60}},
      {"get_global_id", {1, 1, 1}},
      {"get_num_groups", {1, 1, 1}},
      {"get_work_dim", {1, 1, 1}},
      {"get_enqueued_local_size", {0, 0, 1}},
      {"get_global_linear_id", {0, 0, 1}},
      {"get_local_linear_id", {0, 0, 1}},
      {"__get_printf_buffer", {1, 1, 1}},
      {"__rs_native_powr", {2, 2, 2}},
      {"zov_get_sub_group_local_id", {0, 0, 0}}, // cl_zov_sub_group_shuffle is off
      {"zov_sub_group_shuffle", {0, 0, 0}},
      {"as_size_t", {17, 17, 17}},
      {"vload4", {40, 40, 50}},
      {"vstore3", {30, 30, 40}},
      {"vload_half", {4, 4, 5}},
      {"vloada_half8", {4, 4, 5}},
      {"vstore_half", {4, 4, 4}},
      {"vstorea_half4_rtz", {4, 4, 4}},
      {"vload5", {0, 0, 0}},
      {"vstore_half5_rte", {0, 0, 0}},
      {"vload1", {0, 0, 0}},
      {"acos", {12, 12, 12}},
      {"fract", {48, 48, 48}},
      {"fmax", {22, 22, 22}},
      {"ldexp", {22, 22, 22}},
      {"native_sin", {6, 6, 6}},
      {"half_powr", {6, 6, 6}},
      {"half_pow", {0, 0, 0}},
      {"native_fma", {0, 0, 0}},
      {"sinpi2", {0, 0, 0}},
      {"clamp", {110, 110, 110}},
      {"max", {110, 110, 110}},
      {"select", {120, 120, 120}},
      {"bitselect", {60, 60, 60}},
      {"shuffle", {160, 160, 160}},
      {"shuffle2", {160, 160, 160}},
      {"popcount", {0, 48, 48}},
      {"ctz", {0, 0, 48}},
      {"cross", {4, 4, 4}},
      {"length", {8, 8, 8}},
      {"smoothstep", {17, 17, 17}},
      {"any", {24, 24, 24}},
      {"upsample", {36, 36, 36}},
      {"__opencl_binop_and", {40, 40, 40}},
      {"dpa", {1, 1, 1}},
      {"barrier", {1, 1, 1}},
      {"work_group_barrier", {0, 0, 2}},
      {"get_fence", {0, 3, 4}},
      {"work_group_all", {1, 1, 1}},
      {"work_group_reduce_add", {0, 0, 6}},
      {"work_group_broadcast", {0, 0, 18}},
      {"async_work_group_copy", {120, 120, 120}},
      {"prefetch", {60, 60, 60}},
      {"wait_group_events", {1, 1, 1}},
      {"create_user_event", {0, 0, 1}},
      {"retain_event", {0, 0, 1}},
      {"capture_event_profiling_info", {0, 0, 1}},
      {"enqueue_marker", {0, 0, 1}},
      {"get_default_queue", {0, 0, 1}},
      {"ndrange_1D", {0, 0, 3}},
      {"ndrange_3D", {0, 0, 3}},
      {"is_valid_reserve_id", {0, 0, 1}},
      {"printf", {1, 1, 1}},
      {"zov_get_core_id", {1, 1, 1}},
      {"read_imagef", {4, 16, 34}},
      {"read_imagei", {4, 16, 22}},
      {"write_imagef", {2, 6, 16}},
      {"write_imageh", {2, 6, 11}},
      {"get_image_width", {4, 12, 24}},
      {"get_image_dim", {4, 6, 15}},
      {"as_uintptr_t", {17, 17, 17}},
      // Atomics: the 1.1 functions on global and local int and uint (and
      // float for xchg); the functions on atomic types per object address
      // space, __generic only at 2.0, without double; _explicit ones twice.
      {"atom_add", {8, 8, 8}},
      {"atom_inc", {8, 8, 8}},
      {"atomic_add", {4, 4, 4}},
      {"atomic_xchg", {6, 6, 6}},
      {"atomic_cmpxchg", {4, 4, 4}},
      {"atomic_load", {0, 0, 20}},
      {"atomic_init", {0, 0, 20}},
      {"atomic_compare_exchange_weak_explicit", {0, 0, 40}},
      {"atomic_fetch_max", {0, 0, 16}},
      {"atomic_fetch_and_explicit", {0, 0, 32}},
      {"atomic_flag_clear", {0, 0, 4}},
      {"atomic_flag_test_and_set_explicit", {0, 0, 8}},
      {"atomic_work_item_fence", {0, 0, 1}},
      {"atomic_init_explicit", {0, 0, 0}},
  };
  // Non-fatal checks let one run list each wrong name and version pair, which helps when a change
  // to the records shifts several families at once.
  for (const Case &C : Cases)
    for (int V = 0; V < 3; ++V)
      EXPECT_EQ(countDeclared(C.Name, Versions[V]), C.Counts[V]) << C.Name << " " << Versions[V];
  // Below 2.0 the atomic types exist with the 2.0 atomics, without the
  // __generic records.
  EXPECT_EQ(countDeclared("atomic_load", "-cl-std=CL1.2 -cl-zov-svm"), 15);
  // Four integer types times private, global and local objects make 12 overloads, and the
  // _explicit form exists with and without a memory scope, hence 24. At 2.0 the __generic objects
  // would bring this to 32, as for atomic_fetch_and_explicit above.
  EXPECT_EQ(countDeclared("atomic_fetch_add_explicit", "-cl-std=CL1.2 -cl-zov-svm"), 24);
  // The option alone is not enough: at 1.1 it brings in none of these functions, so the version
  // still has to be 1.2 or later.
  EXPECT_EQ(countDeclared("atomic_load", "-cl-std=CL1.1 -cl-zov-svm"), 0);
}

// Each name is counted without and with fp64 under the same version, so a difference between the
// two can only come from that switch. Names that should not react to it belong here too:
// atomic_fetch_add stays at 16, as its overloads take integer types only.
TEST(BuiltinDeclaration, DoubleOverloadsWithFp64) {
  // With cl_khr_fp64 offered, the double records join the others: a third
  // of each floating-point family, the double atomics from 1.2 on.
  struct Case {
    const char *Name;
    // Counts without fp64, in the order of Versions. Names that also stand in the table of the
    // previous test must keep the same numbers in both places.
    int Counts[3];
    // Counts with fp64, in the same order. For acos a third element type at six widths turns 12
    // into 18; for atomic_load a sixth object type in four address spaces turns 20 into 24; a
    // conversion such as convert_int4 gains just one source type, 10 to 11.
    int WithFp64[3];
  } Cases[] = {
      {"acos", {12, 12, 12}, {18, 18, 18}},
      {"convert_double2_rtz", {0, 0, 0}, {11, 11, 11}},
      {"convert_int4", {10, 10, 10}, {11, 11, 11}},
      {"atomic_load", {0, 0, 20}, {0, 0, 24}},
      {"atomic_compare_exchange_strong_explicit", {0, 0, 40}, {0, 0, 48}},
      {"atomic_fetch_add", {0, 0, 16}, {0, 0, 16}},
      {"dot", {8, 8, 8}, {12, 12, 12}},
  };
  for (const Case &C : Cases)
    for (int V = 0; V < 3; ++V) {
      EXPECT_EQ(countDeclared(C.Name, Versions[V]), C.Counts[V]) << C.Name << " " << Versions[V];
      // The pointer width of 32 is the default, spelled out only because Fp64 comes after it in
      // the parameter list.
      EXPECT_EQ(countDeclared(C.Name, Versions[V], 32, /*Fp64=*/true), C.WithFp64[V])
          << C.Name << " " << Versions[V] << " with fp64";
    }
  // Six object types, double included, times three address spaces; the same call without fp64
  // gives 15 in the previous test.
  EXPECT_EQ(countDeclared("atomic_load", "-cl-std=CL1.2 -cl-zov-svm", 32, true), 18);
}

// The names in the loop go as a group, whether or not size_t appears in their own signature:
// __rs_native_powr takes plain floating-point arguments and is absent as well. The two zov_
// sub-group names count 0 with 32-bit pointers too, since their extension is off.
TEST(BuiltinDeclaration, SizeTNamesAreNoBuiltinsWith64BitPointers) {
  for (const char *Name : {"get_global_id", "get_global_size", "get_global_offset", "get_local_id",
                           "get_local_size", "get_group_id", "get_num_groups", "get_enqueued_local_size",
                           "get_global_linear_id", "get_local_linear_id", "get_work_dim", "__get_printf_buffer",
                           "__rs_native_powr", "zov_get_sub_group_local_id", "zov_sub_group_shuffle",
                           "as_size_t", "as_ptrdiff_t", "as_intptr_t", "as_uintptr_t"})
    for (const char *Version : Versions)
      EXPECT_EQ(countDeclared(Name, Version, 64), 0) << Name << " " << Version;
  // The main tree's names stay.
  EXPECT_EQ(countDeclared("as_int", "", 64), 17);
  // These totals equal the ones for 32-bit pointers, so the wider pointer removes overloads that
  // depend on size_t and leaves the others as they were.
  EXPECT_EQ(countDeclared("acos", "", 64), 12);
  EXPECT_EQ(countDeclared("atomic_load", "-cl-std=CL2.0", 64), 20);
  // The prelude declares size_t only with 32-bit pointers: records that
  // take one are skipped.
  EXPECT_EQ(countDeclared("vload4", "", 64), 0);
  // The element count of the copy is a size_t, so all 120 overloads of the 32-bit table drop out
  // together, just as the offset parameter removes those of vload4.
  EXPECT_EQ(countDeclared("async_work_group_copy", "", 64), 0);
}

/// The names of the functions a program's module declares and does not
/// define.
std::set<std::string> calledBuiltins(const Compilation &C) {
  // Names are copied into the set, so the result stays valid after the module is gone. Several
  // calls of one overload give one entry, and the order of the calls is lost.
  std::set<std::string> Names;
  // A failed compilation has no module and yields an empty set. Intrinsics are left out because
  // LLVM's own llvm.* functions are declarations as well and would otherwise mix with the
  // built-ins; the kernel itself is skipped because it has a body.
  if (C.Module)
    for (const llvm::Function &F : *C.Module)
      if (F.isDeclaration() && !F.isIntrinsic())
        Names.insert(F.getName().str());
  return Names;
}

// Overload resolution is checked through the mangled name of the one function left undefined in
// the module. The pairs that differ only in address space or version matter most: with __generic
// overloads present at 2.0, a global, local or private pointer must still pick the overload of its
// own address space.
TEST(BuiltinDeclaration, CallsResolveToMangledOverloads) {
  struct Case {
    // Statements placed inside a kernel that has p, a global int pointer, and img, a read-only 2D
    // image, in scope. A body may use only one distinct built-in overload, since the expected set
    // has a single element.
    const char *Body;
    // Extra compiler options; bodies that rely on functions or address spaces of one version have
    // to name it here.
    const char *Options;
    // Itanium mangling. In _Z6vload4jPU3AS1Kf, 6 is the length of the name, j is size_t as a
    // 32-bit unsigned int, and PU3AS1Kf is a pointer to const float in address space 1, global.
    // AS2 is constant, AS3 local and AS4 generic, while a private pointer has no such mark. Dv4_f
    // is float4, Dh is half, and S_ repeats an earlier type.
    const char *Callee;
  } Cases[] = {
      {"float f = 1; *p = as_int(f);", "", "_Z6as_intf"},
      {"char3 c = 1; *p = as_int(c);", "", "_Z6as_intDv3_c"},
      {"float3 f = 1; *p = as_float4(f).x;", "", "_Z9as_float4Dv3_f"},
      {"int4 i = 1; *p = as_float3(i).x;", "", "_Z9as_float3Dv4_i"},
      {"float4 f = 1; *p = convert_int4(f).x;", "", "_Z12convert_int4Dv4_f"},
      {"int4 i = 1; *p = convert_uchar4_sat_rtn(i).x;", "", "_Z22convert_uchar4_sat_rtnDv4_i"},
      {"float f = 1; *p = convert_half(f);", "", "_Z12convert_halff"},
      {"half h = 1; *p = as_short(h);", "", "_Z8as_shortDh"},
      {"*p = get_global_id(0);", "", "_Z13get_global_idj"},
      {"*p = get_local_linear_id();", "-cl-std=CL2.0", "_Z19get_local_linear_idv"},
      {"*p = *__get_printf_buffer();", "", "_Z19__get_printf_bufferv"},
      {"uint u = 1; *p = as_size_t(u);", "", "_Z9as_size_tj"},
      {"float f = 1; *p = __rs_native_powr(f, f);", "", "_Z16__rs_native_powrff"},
      {"half16 h = 1; *p = __sizeof5(h);", "", "_Z9__sizeof5Dv16_Dh"},
      {"*p = vload4(0, (constant float *)0).x;", "", "_Z6vload4jPU3AS2Kf"},
      {"float x = 1, i; *p = fract(x, &i);", "-cl-std=CL1.1", "_Z5fractfPf"},
      {"float x = 1, i; *p = fract(x, &i);", "-cl-std=CL1.2", "_Z5fractfPf"},
      {"float x = 1, i; *p = fract(x, &i);", "-cl-std=CL2.0", "_Z5fractfPf"},
      {"float x = 1; *p = fract(x, (global float *)p);", "-cl-std=CL1.1", "_Z5fractfPU3AS1f"},
      {"float x = 1; *p = fract(x, (global float *)p);", "-cl-std=CL2.0", "_Z5fractfPU3AS1f"},
      {"local float l; float x = 1; *p = fract(x, &l);", "-cl-std=CL1.1", "_Z5fractfPU3AS3f"},
      {"local float l; float x = 1; *p = fract(x, &l);", "-cl-std=CL2.0", "_Z5fractfPU3AS3f"},
      {"float4 x = 1; int4 q; *p = remquo(x, x, &q).x;", "", "_Z6remquoDv4_fS_PDv4_i"},
      {"float4 x = 1; *p = fmax(x, 2.0f).x;", "", "_Z4fmaxDv4_ff"},
      {"half h = 1; *p = acos(h);", "", "_Z4acosDh"},
      {"float3 a = 1; uint3 s = 1; *p = select(a, a, s).x;", "", "_Z6selectDv3_fS_Dv3_j"},
      {"float4 a = 1; uint8 m = 1; *p = shuffle(a, m).x;", "", "_Z7shuffleDv4_fDv8_j"},
      {"int4 a = 1; *p = abs(a).x;", "", "_Z3absDv4_i"},
      {"uchar4 a = 1; *p = dpa(a, a, 1u);", "", "_Z3dpaDv4_hS_j"},
      {"half4 h = 1; *p = cross(h, h).x;", "", "_Z5crossDv4_DhS_"},
      {"event_t e = 0; wait_group_events(1, &e);", "-cl-std=CL1.2", "_Z17wait_group_eventsiPU3AS49ocl_event"},
      {"event_t e = 0; wait_group_events(1, &e);", "-cl-std=CL2.0", "_Z17wait_group_eventsiPU3AS49ocl_event"},
      {"printf(\"%d\", 1);", "-cl-std=CL1.2", "_Z6printfPU3AS2Kcz"},
      {"barrier(CLK_LOCAL_MEM_FENCE);", "", "_Z7barrierj"},
      {"*p = get_image_width(img);", "", "_Z15get_image_width14ocl_image2d_ro"},
      {"*p = read_imagei(img, (int2)0).x;", "", "_Z11read_imagei14ocl_image2d_roDv2_i"},
      {"*p = vload4(0, (const global float *)p).x;", "", "_Z6vload4jPU3AS1Kf"},
      {"float f[4]; *p = vload4(0, f).x;", "", "_Z6vload4jPKf"},
      {"float f[4]; *p = vload4(0, f).x;", "-cl-std=CL2.0", "_Z6vload4jPKf"},
      {"float f[4]; *p = vload4(0, f).x;", "-cl-std=CL1.1", "_Z6vload4jPKf"},
      {"float4 f = 1; vstore4(f, 0, (global float *)p);", "", "_Z7vstore4Dv4_fjPU3AS1f"},
      {"local float l[4]; float4 f = 1; vstore4(f, 0, l);", "", "_Z7vstore4Dv4_fjPU3AS3f"},
      {"*p = vload_half(0, (global half *)p);", "", "_Z10vload_halfjPU3AS1KDh"},
      {"vstore_half_rtn(1.0f, 0, (global half *)p);", "", "_Z15vstore_half_rtnfjPU3AS1Dh"},
      {"generic float *g = (generic float *)p; vstore2((float2)1, 0, g);", "-cl-std=CL2.0",
       "_Z7vstore2Dv2_fjPU3AS4f"},
      {"*p = atomic_add(p, 1);", "-cl-std=CL1.1", "_Z10atomic_addPU3AS1Vii"},
      {"local float l; *p = atomic_xchg(&l, 1.0f);", "", "_Z11atomic_xchgPU3AS3Vff"},
      {"global atomic_int *a = (global atomic_int *)p; "
       "*p = atomic_fetch_add_explicit(a, 1, memory_order_relaxed, memory_scope_device);",
       "-cl-std=CL2.0", "_Z25atomic_fetch_add_explicitPU3AS1VU7_Atomicii12memory_order12memory_scope"},
      {"global atomic_int *a = (global atomic_int *)p; *p = atomic_fetch_add_explicit(a, 1, memory_order_relaxed);",
       "-cl-std=CL2.0", "_Z25atomic_fetch_add_explicitPU3AS1VU7_Atomicii12memory_order"},
      {"generic atomic_int *a = (global atomic_int *)p; *p = atomic_fetch_add(a, 1);", "-cl-std=CL2.0",
       "_Z16atomic_fetch_addPU3AS4VU7_Atomicii"},
      {"global atomic_int *a = (global atomic_int *)p; int e = 0; *p = atomic_compare_exchange_strong(a, &e, 1);",
       "-cl-std=CL2.0", "_Z30atomic_compare_exchange_strongPU3AS1VU7_AtomiciPii"},
      {"generic atomic_int *a = (global atomic_int *)p; generic int *e = p; "
       "*p = atomic_compare_exchange_strong(a, e, 1);",
       "-cl-std=CL2.0", "_Z30atomic_compare_exchange_strongPU3AS4VU7_AtomiciPU3AS4ii"},
      {"local atomic_float f; *p = atomic_load(&f);", "-cl-std=CL1.2 -cl-zov-svm", "_Z11atomic_loadPU3AS3VU7_Atomicf"},
      {"atomic_work_item_fence(CLK_GLOBAL_MEM_FENCE, memory_order_seq_cst, memory_scope_device);", "-cl-std=CL2.0",
       "_Z22atomic_work_item_fencej12memory_order12memory_scope"},
  };
  for (const Case &C : Cases) {
    // Declared before the compilation so that it is destroyed after it: an LLVM module must not
    // outlive its context. A new context for each case also keeps the cases independent of each
    // other.
    llvm::LLVMContext Context;
    Compilation R = compileProgram(Context,
                                   std::string("#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n"
                                               "kernel void k(global int *p, read_only image2d_t img) { ") +
                                       C.Body + " }",
                                   C.Options);
    // Fatal: the first body that does not compile ends the test, and the cases after it are not
    // run.
    ASSERT_EQ(R.Status, 0) << C.Body << "\n" << R.Log;
    // The whole set is compared, so an unexpected additional declaration fails just like a wrong
    // overload.
    EXPECT_EQ(calledBuiltins(R), std::set<std::string>{C.Callee}) << C.Body;
  }
}

// Looks at the declarations in the module rather than at the calls, since that is where the
// attributes of a built-in's record end up.
TEST(BuiltinDeclaration, DeclarationsCarryTheRecordAttributes) {
  llvm::LLVMContext Context;
  Compilation R = compileProgram(Context, "kernel void k(global int *p, float4 f) {"
                                          " *p = as_int(f.x) + convert_int4(f).x + __rs_native_powr(f, f).x; }");
  ASSERT_EQ(R.Status, 0) << R.Log;
  // const records read no memory; __rs_native_powr has no attribute.
  EXPECT_TRUE(R.Module->getFunction("_Z6as_intf")->doesNotAccessMemory());
  EXPECT_TRUE(R.Module->getFunction("_Z12convert_int4Dv4_f")->doesNotAccessMemory());
  // The stronger negative check: onlyReadsMemory also answers true for a function that accesses no
  // memory, so false here rules out both attributes.
  EXPECT_FALSE(R.Module->getFunction("_Z16__rs_native_powrDv4_fS_")->onlyReadsMemory());
}

TEST(BuiltinDeclaration, EachDeclarationOfOneCompilationGetsItsOwnAttributes) {
  // The attributes without arguments are made once per compilation and
  // shared: declarations with const, pure, noduplicate, a required extension
  // and none, in any order, keep each what their records say.
  llvm::LLVMContext Context;
  // The calls mix the kinds on purpose: a reading vload4, the barrier, const reinterpretations,
  // __rs_native_powr and vstore4 without attributes, and half functions that need the extension.
  // An attribute that leaked from one declaration into another would show up in the table below.
  Compilation R = compileProgram(Context, "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n"
                                          "kernel void k(global float *p, global half *h, float4 f) {\n"
                                          "  float4 v = vload4(0, p);\n"
                                          "  barrier(CLK_LOCAL_MEM_FENCE);\n"
                                          "  *p = as_float(as_int(v.x)) + __rs_native_powr(f, v).x;\n"
                                          "  h[0] = as_half(as_short(h[1]));\n"
                                          "  vstore4(v, 1, p);\n"
                                          "}\n");
  ASSERT_EQ(R.Status, 0) << R.Log;
  struct Expected {
    const char *Mangled;
    // ReadNone implies ReadOnly in LLVM's queries, so a const function expects true for both,
    // while vload4, which does read memory, expects false and true. The combination true and false
    // cannot occur.
    bool ReadNone, ReadOnly, NoDuplicate;
  } Cases[] = {
      {"_Z6vload4jPU3AS1Kf", false, true, false},
      {"_Z7barrierj", false, false, true},
      {"_Z6as_intf", true, true, false},
      {"_Z8as_floati", true, true, false},
      {"_Z16__rs_native_powrDv4_fS_", false, false, false},
      {"_Z8as_shortDh", true, true, false},
      {"_Z7as_halfs", true, true, false},
      {"_Z7vstore4Dv4_fjPU3AS1f", false, false, false},
  };
  for (const Expected &E : Cases) {
    llvm::Function *F = R.Module->getFunction(E.Mangled);
    // getFunction returns null when no function of that mangled name was declared, so the test has
    // to stop here before the pointer is used.
    ASSERT_TRUE(F) << E.Mangled;
    EXPECT_EQ(F->doesNotAccessMemory(), E.ReadNone) << E.Mangled;
    EXPECT_EQ(F->onlyReadsMemory(), E.ReadOnly) << E.Mangled;
    // Of the eight functions only barrier has this attribute, which forbids optimizations from
    // making further copies of the call.
    EXPECT_EQ(F->hasFnAttribute(llvm::Attribute::NoDuplicate), E.NoDuplicate) << E.Mangled;
  }
}

// Separates the ways a call can fail. A gated built-in is found, but its extension is not enabled;
// a scalar of the wrong size gets the bitwidth message; a vector of the wrong size matches no
// overload; and an unknown name is an implicit declaration. Names that merely begin like a
// built-in, such as as_intx, must fall into the last group.
TEST(BuiltinDeclaration, GateAndUndeclaredNames) {
  struct Case {
    const char *Source;
    // Searched for as a substring of the log, so an entry can leave out the "error: " prefix or
    // the start of a message.
    const char *Error; // "" when the program compiles
    // The default lets entries stop after two strings when the version does not matter.
    const char *Options = "";
  } Cases[] = {
      {"kernel void k() { printf(\"%d\", 1); }",
       "error: Using 'printf' function requires the extension 'cl_zov_printf' to be enabled", "-cl-std=CL1.1"},
      {"kernel void k() { printf(\"%d\", 1); }", "", "-cl-std=CL1.2"},
      {"kernel void k() { printf(\"%d\", 1); }", "", "-cl-std=CL2.0"},
      {"kernel void k(global int *p) { short s = 1; *p = as_int(s); }",
       "error: Argument and result of function 'as_int' must have the same bitwidth"},
      {"kernel void k(global uchar *p) { int i = 1; *p = as_uchar(i); }",
       "error: Argument and result of function 'as_uchar' must have the same bitwidth"},
      {"kernel void k(global int *p) { char3 c = 1; *p = as_int(c); }", ""},
      {"kernel void k(global half *p) { *p = convert_half(1.0f); }",
       "error: Using 'convert_half' function requires the extension 'cl_khr_fp16' to be enabled"},
      {"#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n"
       "kernel void k(global half *p) { *p = convert_half(1.0f); }",
       ""},
      {"kernel void k(global int *p) { uchar4 c = 1; *p = as_int(c); }", ""},
      {"kernel void k(global int *p) { short4 s = 1; *p = as_int4(s).x; }", "no matching function for call to 'as_int4'"},
      {"kernel void k(global int *p) { *p = foo(); }", "implicit declaration of function 'foo'"},
      {"kernel void k(global int *p) { *p = as_intx(1.5f); }", "implicit declaration of function 'as_intx'"},
      {"kernel void k(global int *p) { *p = get_global_idx(0); }", "implicit declaration of function 'get_global_idx'"},
      {"kernel void k(global int *p) { int5 v; }", "use of undeclared identifier 'int5'"},
      // The width-4 cross product needs no extension; the width-3 one does.
      {"kernel void k(global int *p) { half4 h = 1; *p = (int)cross(h, h).x; }", ""},
      {"kernel void k(global int *p) { half3 h = 1; *p = (int)cross(h, h).x; }",
       "requires the extension 'cl_khr_fp16' to be enabled"},
      {"kernel void k(global int *p) { *p = popcount(*p); }", ""},
      // The 1.0 atomics need their extension enabled at the call.
      {"kernel void k(global int *p) { *p = atom_add(p, 1); }",
       "error: Using 'atom_add' function requires the extension 'cl_khr_global_int32_base_atomics' to be enabled"},
      {"#pragma OPENCL EXTENSION cl_khr_global_int32_base_atomics : enable\n"
       "kernel void k(global int *p) { *p = atom_add(p, 1); }",
       ""},
      {"#pragma OPENCL EXTENSION cl_khr_global_int32_base_atomics : enable\n"
       "#pragma OPENCL EXTENSION cl_khr_global_int32_base_atomics : disable\n"
       "kernel void k(global int *p) { *p = atom_add(p, 1); }",
       "error: Using 'atom_add' function requires the extension 'cl_khr_global_int32_base_atomics' to be enabled"},
      {"#pragma OPENCL EXTENSION cl_khr_global_int32_base_atomics : enable\n"
       "kernel void k(global int *p, local uint *l) { *p = atom_min(l, 1u); }",
       "error: Using 'atom_min' function requires the extension 'cl_khr_local_int32_extended_atomics' to be enabled"},
      {"kernel void k(global int *p, local long *l) { *p = atom_add(l, 1l); }",
       "error: Using 'atom_add' function requires the extension 'cl_khr_int64_base_atomics' to be enabled"},
      {"#pragma OPENCL EXTENSION cl_khr_int64_base_atomics : enable\n"
       "kernel void k(global int *p, local long *l) { *p = atom_add(l, 1l); }",
       ""},
      // No float overload: the call matches none better than the others.
      {"kernel void k(global float *p) { *p = atomic_add(p, 1.0f); }", "call to 'atomic_add' is ambiguous"},
      {"kernel void k(global int *p) { global atomic_int *a = (global atomic_int *)p; *p = atomic_load(a); }",
       "implicit declaration of function 'atomic_load'", "-cl-std=CL1.2"},
      // A program's own function of a built-in's name gets no built-in overload.
      {"int as_int(int x) { return x + 1; } kernel void k(global int *p) { *p = as_int(2); }", ""},
  };
  for (const Case &C : Cases) {
    llvm::LLVMContext Context;
    Compilation R = compileProgram(Context, C.Source, C.Options);
    // The first character decides: an empty string ends at once and selects the branch that
    // expects success.
    if (*C.Error) {
      EXPECT_EQ(R.Status, 60) << C.Source;
      EXPECT_NE(R.Log.find(C.Error), std::string::npos) << C.Source << "\n" << R.Log;
      // A rejected program must not leave a partly built module behind; calledBuiltins relies on a
      // null module in that case.
      EXPECT_EQ(R.Module, nullptr);
    } else {
      EXPECT_EQ(R.Status, 0) << C.Source << "\n" << R.Log;
    }
  }
  llvm::LLVMContext Context;
  // Compiles the last table entry again to inspect its module, so the program that defines its own
  // as_int has to remain last; new cases go before it.
  Compilation Own = compileProgram(Context, std::end(Cases)[-1].Source);
  ASSERT_TRUE(Own.Module);
  // The program's function keeps its plain name, whereas a built-in overload would appear under a
  // mangled one such as _Z6as_intf.
  const llvm::Function *F = Own.Module->getFunction("as_int");
  ASSERT_NE(F, nullptr);
  // Having a body shows that the call goes to the program's own function and was not turned into a
  // declaration of the built-in.
  EXPECT_FALSE(F->isDeclaration());
}

TEST(BuiltinDeclaration, TypeNamesResolveAtTranslationUnitLevel) {
  // A block-scope name hiding a type name does not hide the type from the
  // records; a second built-in reuses the types the first resolved.
  llvm::LLVMContext Context;
  // The position of the calls matters. mad is first used inside the block where float4 and size_t
  // are int variables, so its types have to be looked up past them. vload4 and fma follow after
  // the block and need size_t and float4 again.
  Compilation Good = compileProgram(Context, "typedef float4 vec;\n"
                                              "kernel void k(global vec *p) {\n"
                                              "  vec v = p[0];\n"
                                              "  { int float4 = 1, size_t = 0; p[0] = mad(v, v, v) + float4 + size_t; }\n"
                                              "  p[1] = vload4(1, (global float *)p) + fma(v, v, v);\n"
                                              "}\n");
  ASSERT_EQ(Good.Status, 0) << Good.Log;
  // The parentheses around the set are required: the preprocessor would otherwise take the commas
  // between the braces as separators of macro arguments. The order in which the names are written
  // does not matter, as the set sorts them.
  EXPECT_EQ(calledBuiltins(Good),
            (std::set<std::string>{"_Z3madDv4_fS_S_", "_Z6vload4jPU3AS1Kf", "_Z3fmaDv4_fS_S_"}));
}

} // namespace builtin_declaration_test
