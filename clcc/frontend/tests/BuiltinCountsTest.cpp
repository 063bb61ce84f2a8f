//===- BuiltinCountsTest.cpp - Overloads declared for every built-in name ===//
//
// Every one of the 1,112 built-in names, called in a program, must end with
// exactly the overloads its family's rules leave once the version, extension
// and type gates have run. The names and their counts are worked out here
// from the families' rules (elements, widths, address spaces, gates), not
// read from the generated tables, for each language version, with and
// without the 2.0 atomics below 2.0, with 64-bit pointers and with
// cl_khr_fp64 offered through the test-only switch.
//
//===----------------------------------------------------------------------===//

#include "FrontendTestUtil.h"

#include "clcc/builtins/BuiltinTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace clcc;

namespace builtin_counts_test {

/// One compilation set-up.
struct Config {
  int Version;       // 110, 120 or 200
  bool Svm = false;  // -cl-zov-svm: the 2.0 atomics below 2.0
  bool Ptr64 = false;
  bool Fp64 = false;

  std::string options() const {
    std::string Text = Version == 110 ? "-cl-std=CL1.1" : Version == 120 ? "-cl-std=CL1.2" : "-cl-std=CL2.0";
    if (Svm)
      Text += " -cl-zov-svm";
    return Text;
  }
  std::string label() const {
    std::string Text = "CL" + std::to_string(Version);
    if (Svm)
      Text += "_svm";
    if (Ptr64)
      Text += "_ptr64";
    if (Fp64)
      Text += "_fp64";
    return Text;
  }

  // Which type names the translation unit has. Width-5 types never exist;
  // half always does (cl_khr_fp16 is on for every core).
  bool hasDouble() const { return Fp64; }
  bool hasSizeT() const { return !Ptr64; }
  bool hasAtomicTypes() const { return Version == 200 || Svm; } // atomic_*, memory_order, memory_scope
  bool hasDeviceEnqueueTypes() const { return Version == 200; } // clk_event_t, queue_t, ndrange_t ...
  bool since(int MinVersion) const { return Version >= MinVersion; }
};

// Elements in the families' order, with their sizes in bytes.
struct Element {
  const char *Name;
  int Size;
  bool Floating;
};
const Element Elements[] = {{"char", 1, false},  {"uchar", 1, false}, {"short", 2, false}, {"ushort", 2, false},
                            {"int", 4, false},   {"uint", 4, false},  {"long", 8, false},  {"ulong", 8, false},
                            {"half", 2, true},   {"float", 4, true},  {"double", 8, true}};
const int Widths[] = {1, 2, 3, 4, 5, 8, 16};

bool isDouble(const Element &E) { return std::string(E.Name) == "double"; }
std::string withWidth(const char *Prefix, const Element &E, int Width) {
  return Prefix + std::string(E.Name) + (Width > 1 ? std::to_string(Width) : "");
}
/// Elements whose types exist: every element but double without fp64.
int elementsPresent(const Config &S, bool IntegersOnly = false) {
  int Count = 0;
  for (const Element &E : Elements)
    if (!(IntegersOnly && E.Floating) && (!isDouble(E) || S.hasDouble()))
      ++Count;
  return Count;
}
int floatingPresent(const Config &S) { return S.hasDouble() ? 3 : 2; } // half, float (, double)

using Counter = std::function<int(const Config &)>;

struct Name {
  std::string Text;
  Counter Count;
  bool SecondTree = false;
};

// Widths a record can be declared at: width 5 never is.
constexpr int DeclaredWidths = 6;      // 1, 2, 3, 4, 8, 16
constexpr int DeclaredVectorWidths = 5; // 2, 3, 4, 8, 16

void atomicNames(std::vector<Name> &Names) {
  // "atom_": int, uint, long, ulong on __global and __local; every atomics
  // extension is supported.
  for (const char *Op : {"add", "sub", "xchg", "inc", "dec", "cmpxchg", "min", "max", "and", "or", "xor"})
    Names.push_back({std::string("atom_") + Op, [](const Config &) { return 8; }});
  // The 1.1 "atomic_": int and uint on __global and __local, xchg also float.
  for (const char *Op : {"add", "sub", "xchg", "inc", "dec", "cmpxchg", "min", "max", "and", "or", "xor"}) {
    int Count = std::string(Op) == "xchg" ? 6 : 4;
    Names.push_back({std::string("atomic_") + Op, [Count](const Config &) { return Count; }});
  }
  // Functions on atomic types: one record per element and object address
  // space (private, __global, __local from 1.2, __generic from 2.0); the
  // _explicit variants twice over (with an order, then also a scope).
  auto Generation3 = [](int Elements, bool DoubleToo, int Factor) {
    return [=](const Config &S) {
      if (!S.since(120) || !S.hasAtomicTypes())
        return 0;
      int Present = Elements - (DoubleToo && !S.hasDouble() ? 1 : 0);
      int Spaces = S.since(200) ? 4 : 3;
      return Present * Spaces * Factor;
    };
  };
  for (const char *Base : {"atomic_init", "atomic_store", "atomic_load", "atomic_exchange",
                           "atomic_compare_exchange_strong", "atomic_compare_exchange_weak"}) {
    Names.push_back({Base, Generation3(6, true, 1)});
    if (std::string(Base) != "atomic_init")
      Names.push_back({std::string(Base) + "_explicit", Generation3(6, true, 2)});
  }
  for (const char *Op : {"add", "sub", "or", "xor", "and", "min", "max"}) {
    Names.push_back({std::string("atomic_fetch_") + Op, Generation3(4, false, 1)});
    Names.push_back({std::string("atomic_fetch_") + Op + "_explicit", Generation3(4, false, 2)});
  }
  for (const char *Base : {"atomic_flag_test_and_set", "atomic_flag_clear"}) {
    Names.push_back({Base, Generation3(1, false, 1)});
    Names.push_back({std::string(Base) + "_explicit", Generation3(1, false, 2)});
  }
  Names.push_back({"atomic_work_item_fence", [](const Config &S) { return S.since(120) && S.hasAtomicTypes() ? 1 : 0; }});
}

void conversionNames(std::vector<Name> &Names) {
  // Eleven sources at the destination's width; the destination and every
  // source need their type.
  for (const Element &D : Elements)
    for (int Width : Widths) {
      Counter Count = [&D, Width](const Config &S) {
        if (Width == 5 || (isDouble(D) && !S.hasDouble()))
          return 0;
        return elementsPresent(S);
      };
      std::vector<std::string> Suffixes = {"", "_rte", "_rtz", "_rtp", "_rtn"};
      if (!D.Floating)
        for (const char *Rounding : {"", "_rte", "_rtz", "_rtp", "_rtn"})
          Suffixes.push_back(std::string("_sat") + Rounding);
      for (const std::string &Suffix : Suffixes)
        Names.push_back({withWidth("convert_", D, Width) + Suffix, Count});
    }
}

int sizeOf(const Element &E, int Width) { return E.Size * (Width == 3 ? 4 : Width); }

void reinterpretationNames(std::vector<Name> &Names) {
  // Every type of the result's size (width 5 never matches another width),
  // and every scalar of another size (rejected when called).
  for (const Element &D : Elements)
    for (int Width : Widths)
      Names.push_back({withWidth("as_", D, Width), [&D, Width](const Config &S) {
                         if (Width == 5 || (isDouble(D) && !S.hasDouble()))
                           return 0;
                         int Count = 0;
                         for (const Element &U : Elements) {
                           if (isDouble(U) && !S.hasDouble())
                             continue;
                           for (int UWidth : Widths)
                             if (UWidth != 5 && sizeOf(U, UWidth) == sizeOf(D, Width))
                               ++Count;
                           if (sizeOf(U, 1) != sizeOf(D, Width))
                             ++Count;
                         }
                         return Count;
                       }});
  Names.push_back({"__sizeof5", [](const Config &S) { return elementsPresent(S) * DeclaredWidths; }});
}

void vectorMemoryNames(std::vector<Name> &Names) {
  // Every record takes a size_t offset. The loads take all five address
  // spaces, the stores all but __constant; __generic from 2.0, except for
  // the half stores, where it is there at every version.
  for (int Width : {2, 3, 4, 5, 8, 16}) {
    auto Vector = [Width](int Spaces) {
      return [=](const Config &S) {
        if (Width == 5 || !S.hasSizeT())
          return 0;
        return elementsPresent(S) * (Spaces - (S.since(200) ? 0 : 1));
      };
    };
    Names.push_back({"vload" + std::to_string(Width), Vector(5)});
    Names.push_back({"vstore" + std::to_string(Width), Vector(4)});
  }
  for (int Width : Widths) {
    std::string Digits = Width > 1 ? std::to_string(Width) : "";
    Counter Load = [Width](const Config &S) {
      return Width == 5 || !S.hasSizeT() ? 0 : (S.since(200) ? 5 : 4);
    };
    Counter Store = [Width](const Config &S) {
      return Width == 5 || !S.hasSizeT() ? 0 : (S.hasDouble() ? 2 : 1) * 4;
    };
    Names.push_back({"vload_half" + Digits, Load});
    Names.push_back({"vloada_half" + Digits, Load});
    for (const char *Rounding : {"", "_rte", "_rtz", "_rtp", "_rtn"}) {
      Names.push_back({"vstore_half" + Digits + Rounding, Store});
      Names.push_back({"vstorea_half" + Digits + Rounding, Store});
    }
  }
}

/// A per-element count over the floating elements present.
Counter perFloating(int PerElement) {
  return [=](const Config &S) { return floatingPresent(S) * PerElement; };
}
Counter fixed(int Count) {
  return [=](const Config &) { return Count; };
}
Counter since(int MinVersion, Counter Count) {
  return [=](const Config &S) { return S.since(MinVersion) ? Count(S) : 0; };
}

void mathNames(std::vector<Name> &Names) {
  for (const char *N : {"acos",  "acosh", "acospi", "asin",   "asinh", "asinpi", "atan",  "atanh",
                        "atanpi", "cbrt", "ceil",   "cos",    "cosh",  "cospi",  "erf",   "erfc",
                        "exp",   "exp2",  "exp10",  "expm1",  "fabs",  "floor",  "lgamma", "log",
                        "log2",  "log10", "log1p",  "logb",   "rint",  "round",  "rsqrt", "sin",
                        "sinh",  "sinpi", "sqrt",   "tan",    "tanh",  "tanpi",  "tgamma", "trunc"})
    Names.push_back({N, perFloating(DeclaredWidths)});
  for (const char *N : {"atan2", "atan2pi", "copysign", "fdim", "fmod", "hypot", "maxmag", "minmag", "nextafter",
                        "pow", "powr", "remainder", "fma", "mad", "ilogb", "pown", "rootn", "nan"})
    Names.push_back({N, perFloating(DeclaredWidths)});
  // T f(T, T) at every width and T f(T, S) at the vector widths.
  for (const char *N : {"fmax", "fmin", "ldexp"})
    Names.push_back({N, perFloating(DeclaredWidths + DeclaredVectorWidths)});
  // One pointer in private, __global, __local and __generic at every version.
  for (const char *N : {"fract", "modf", "sincos", "frexp", "lgamma_r", "remquo"})
    Names.push_back({N, perFloating(DeclaredWidths * 4)});
  for (const char *Prefix : {"half_", "native_"}) {
    for (const char *N : {"cos", "exp", "exp2", "exp10", "log", "log2", "log10", "recip", "rsqrt", "sin", "sqrt", "tan"})
      Names.push_back({std::string(Prefix) + N, fixed(DeclaredWidths)});
    for (const char *N : {"divide", "powr"})
      Names.push_back({std::string(Prefix) + N, fixed(DeclaredWidths)});
  }
}

void integerCommonNames(std::vector<Name> &Names) {
  const int Integers = 8 * DeclaredWidths;
  for (const char *N : {"abs", "abs_diff", "add_sat", "hadd", "mul_hi", "rhadd", "rotate", "sub_sat", "clz",
                        "mad_hi", "mad_sat"})
    Names.push_back({N, fixed(Integers)});
  Names.push_back({"ctz", since(200, fixed(Integers))});
  Names.push_back({"popcount", since(120, fixed(Integers))});
  Names.push_back({"mad24", fixed(2 * DeclaredWidths)});
  Names.push_back({"mul24", fixed(2 * DeclaredWidths)});
  Names.push_back({"upsample", fixed(6 * DeclaredWidths)});
  // Every element: T f(T, T[, T]) at every width, scalar bounds at the
  // vector widths.
  for (const char *N : {"clamp", "max", "min"})
    Names.push_back({N, [](const Config &S) { return elementsPresent(S) * (DeclaredWidths + DeclaredVectorWidths); }});
  for (const char *N : {"degrees", "radians", "sign"})
    Names.push_back({N, perFloating(DeclaredWidths)});
  for (const char *N : {"mix", "step"})
    Names.push_back({N, perFloating(DeclaredWidths + DeclaredVectorWidths)});
  // Float has no scalar-edge smoothstep.
  Names.push_back({"smoothstep", [](const Config &S) {
                     return floatingPresent(S) * (DeclaredWidths + DeclaredVectorWidths) - DeclaredVectorWidths;
                   }});
  // Geometric functions: widths 1 to 4 declared.
  for (const char *N : {"dot", "distance", "length", "normalize"})
    Names.push_back({N, perFloating(4)});
  for (const char *N : {"fast_distance", "fast_length", "fast_normalize"})
    Names.push_back({N, fixed(4)});
  // Widths 3 and 4; double4 needs no extension but still needs its type.
  Names.push_back({"cross", perFloating(2)});
  for (const char *N : {"isequal", "isnotequal", "isgreater", "isgreaterequal", "isless", "islessequal",
                        "islessgreater", "isordered", "isunordered", "isfinite", "isinf", "isnan", "isnormal",
                        "signbit"})
    Names.push_back({N, perFloating(DeclaredWidths)});
  for (const char *N : {"any", "all"})
    Names.push_back({N, fixed(4 * DeclaredWidths)});
  Names.push_back({"bitselect", [](const Config &S) { return elementsPresent(S) * DeclaredWidths; }});
  Names.push_back({"select", [](const Config &S) { return elementsPresent(S) * DeclaredWidths * 2; }});
  // Input and mask widths 2, 4, 8 and 16 (5 never declared).
  for (const char *N : {"shuffle", "shuffle2"})
    Names.push_back({N, [](const Config &S) { return elementsPresent(S) * 16; }});
  for (const char *N : {"__opencl_binop_and", "__opencl_binop_or"})
    Names.push_back({N, fixed(8 * DeclaredVectorWidths)});
  Names.push_back({"dpa", fixed(1)});
}

/// Image types: geometry, access and the version from which they exist.
struct ImageType {
  const char *Geometry;
  char Access; // 'r', 'w', 'x' (read_write)
  int Version;
};
std::vector<ImageType> imageTypes() {
  struct Geometry {
    const char *Name;
    int Version;
  } Geometries[] = {{"1d", 120},       {"1d_buffer", 120}, {"1d_array", 120},       {"2d", 110},
                    {"2d_array", 120}, {"3d", 110},        {"2d_depth", 200}, {"2d_array_depth", 200}};
  std::vector<ImageType> Types;
  for (const Geometry &G : Geometries)
    for (char Access : {'r', 'w', 'x'})
      Types.push_back({G.Name, Access, Access == 'x' ? 200 : G.Version});
  return Types;
}
bool isDepth(const ImageType &T) { return std::string(T.Geometry).find("depth") != std::string::npos; }
bool in(const char *Geometry, std::initializer_list<const char *> Set) {
  for (const char *G : Set)
    if (std::string(G) == Geometry)
      return true;
  return false;
}

/// Counts the image types a query admits, declared at the set-up's version.
Counter imageQuery(std::function<bool(const ImageType &)> Admits, bool NeedsSizeT = false) {
  return [=](const Config &S) {
    if (NeedsSizeT && !S.hasSizeT())
      return 0;
    int Count = 0;
    for (const ImageType &T : imageTypes())
      if (Admits(T) && S.since(T.Version))
        ++Count;
    return Count;
  };
}

void imageNames(std::vector<Name> &Names) {
  for (const char *N : {"get_image_width", "get_image_channel_data_type", "get_image_channel_order"})
    Names.push_back({N, imageQuery([](const ImageType &) { return true; })});
  for (const char *N : {"get_image_height", "get_image_dim"})
    Names.push_back({N, imageQuery([](const ImageType &T) {
                       return in(T.Geometry, {"2d", "2d_array", "3d", "2d_depth", "2d_array_depth"});
                     })});
  Names.push_back({"get_image_depth", imageQuery([](const ImageType &T) { return in(T.Geometry, {"3d"}); })});
  Names.push_back({"get_image_array_size",
                   imageQuery([](const ImageType &T) { return in(T.Geometry, {"1d_array", "2d_array", "2d_array_depth"}); },
                              /*NeedsSizeT=*/true)});
  // Reads: two sampler records (integer and float coordinates) per read-only
  // plain image but 1d_buffer, at the image's version (1.2 for the 3d half
  // reads); one sampler-less record per read-only (1.2) and read-write (2.0)
  // plain image; read_imagef also reads depth images at 2.0.
  for (const char *N : {"read_imagef", "read_imagei", "read_imageui", "read_imageh"}) {
    bool Half = std::string(N) == "read_imageh", Float = std::string(N) == "read_imagef";
    Names.push_back({N, [=](const Config &S) {
                       int Count = 0;
                       for (const ImageType &T : imageTypes()) {
                         if (isDepth(T)) {
                           if (Float && T.Access != 'w' && S.since(200))
                             Count += 3;
                           continue;
                         }
                         if (T.Access == 'r' && !in(T.Geometry, {"1d_buffer"})) {
                           int Version = Half && in(T.Geometry, {"3d"}) ? 120 : T.Version;
                           Count += S.since(Version) ? 2 : 0;
                         }
                         if (T.Access == 'r' && S.since(120))
                           ++Count;
                         if (T.Access == 'x' && S.since(200))
                           ++Count;
                       }
                       return Count;
                     }});
  }
  // Writes: write-only and read-write plain images (write_imagef also depth
  // images); cl_khr_3d_image_writes is supported; write_imageh has no
  // read-write 3d record.
  for (const char *N : {"write_imagef", "write_imagei", "write_imageui", "write_imageh"}) {
    bool Half = std::string(N) == "write_imageh", Float = std::string(N) == "write_imagef";
    Names.push_back({N, imageQuery([=](const ImageType &T) {
                       if (T.Access == 'r' || (isDepth(T) && !Float))
                         return false;
                       return !(Half && in(T.Geometry, {"3d"}) && T.Access == 'x');
                     })});
  }
}

void synchronisationNames(std::vector<Name> &Names) {
  for (const char *N : {"barrier", "mem_fence", "read_mem_fence", "write_mem_fence", "work_group_all",
                        "work_group_any", "wait_group_events", "printf", "zov_get_core_id"})
    Names.push_back({N, fixed(1)});
  Names.push_back({"work_group_barrier", since(200, fixed(2))});
  Names.push_back({"get_fence", [](const Config &S) { return S.since(200) ? 4 : S.since(120) ? 3 : 0; }});
  // int, uint, long, ulong, half, float, double: no extension gate, but the
  // types must exist.
  Counter Collective = [](const Config &S) { return S.since(200) ? (S.hasDouble() ? 7 : 6) : 0; };
  for (const char *N : {"work_group_reduce_add", "work_group_reduce_min", "work_group_reduce_max",
                        "work_group_scan_inclusive_add", "work_group_scan_inclusive_min",
                        "work_group_scan_inclusive_max", "work_group_scan_exclusive_add",
                        "work_group_scan_exclusive_min", "work_group_scan_exclusive_max"})
    Names.push_back({N, Collective});
  Names.push_back({"work_group_broadcast", [=](const Config &S) { return S.hasSizeT() ? Collective(S) * 3 : 0; }});
  Counter Copy = [](const Config &S) { return S.hasSizeT() ? elementsPresent(S) * DeclaredWidths * 2 : 0; };
  Names.push_back({"async_work_group_copy", Copy});
  Names.push_back({"async_work_group_strided_copy", Copy});
  Names.push_back({"prefetch", [](const Config &S) { return S.hasSizeT() ? elementsPresent(S) * DeclaredWidths : 0; }});
  // The device-side types exist only in 2.0 translation units.
  Counter Device = [](const Config &S) { return S.hasDeviceEnqueueTypes() ? 1 : 0; };
  for (const char *N : {"create_user_event", "retain_event", "release_event", "is_valid_event",
                        "set_user_event_status", "capture_event_profiling_info", "enqueue_marker",
                        "get_default_queue", "is_valid_reserve_id"})
    Names.push_back({N, Device});
  for (const char *N : {"ndrange_1D", "ndrange_2D", "ndrange_3D"})
    Names.push_back({N, [](const Config &S) { return S.hasDeviceEnqueueTypes() && S.hasSizeT() ? 3 : 0; }});
}

void sizeTNames(std::vector<Name> &Names) {
  // Built-ins only with 32-bit pointers.
  auto Second = [&Names](const char *N, Counter Count) {
    Names.push_back({N, [=](const Config &S) { return S.Ptr64 ? 0 : Count(S); }, /*SecondTree=*/true});
  };
  for (const char *N : {"get_global_id", "get_global_size", "get_global_offset", "get_local_id", "get_local_size",
                        "get_group_id", "get_num_groups", "get_work_dim", "__get_printf_buffer"})
    Second(N, fixed(1));
  for (const char *N : {"get_enqueued_local_size", "get_global_linear_id", "get_local_linear_id"})
    Second(N, since(200, fixed(1)));
  Second("__rs_native_powr", fixed(2));
  // cl_zov_sub_group_shuffle is not offered.
  Second("zov_get_sub_group_local_id", fixed(0));
  Second("zov_sub_group_shuffle", fixed(0));
  // Ten four-byte operands and eight scalars of other sizes, one of them
  // double.
  for (const char *N : {"as_size_t", "as_ptrdiff_t", "as_intptr_t", "as_uintptr_t"})
    Second(N, [](const Config &S) { return S.hasDouble() ? 18 : 17; });
}

const std::vector<Name> &allNames() {
  static const std::vector<Name> Names = [] {
    std::vector<Name> List;
    atomicNames(List);
    conversionNames(List);
    reinterpretationNames(List);
    vectorMemoryNames(List);
    mathNames(List);
    integerCommonNames(List);
    imageNames(List);
    synchronisationNames(List);
    sizeTNames(List);
    return List;
  }();
  return Names;
}

TEST(BuiltinCounts, TheFamiliesNameEveryBuiltinOnce) {
  std::set<std::string> Seen;
  int Main = 0, Second = 0;
  for (const Name &N : allNames()) {
    EXPECT_TRUE(Seen.insert(N.Text).second) << N.Text << " twice";
    // Each tree finds its own names; what it answers for the other tree's
    // names is open (it examines only a few positions).
    if (N.SecondTree)
      EXPECT_NE(lookupSizeTBuiltinDeclarer(N.Text.c_str()), nullptr) << N.Text;
    else
      EXPECT_NE(lookupBuiltinDeclarer(N.Text.c_str()), nullptr) << N.Text;
    (N.SecondTree ? Second : Main)++;
  }
  EXPECT_EQ(Main, 1093);
  EXPECT_EQ(Second, 19);
}

class BuiltinCountsPerSetup : public ::testing::TestWithParam<Config> {};

TEST_P(BuiltinCountsPerSetup, EveryNameDeclaresItsGatedOverloads) {
  const Config &S = GetParam();
  int Checked = 0;
  for (const Name &N : allNames()) {
    std::string Failure;
    int Declared = countDeclaredOverloads(N.Text, S.options(), S.Ptr64 ? 64 : 32, S.Fp64, &Failure);
    EXPECT_EQ(Failure, "");
    EXPECT_EQ(Declared, N.Count(S)) << N.Text << " " << S.label();
    ++Checked;
  }
  EXPECT_EQ(Checked, 1112);
}

std::vector<Config> setups() {
  std::vector<Config> List;
  for (int Version : {110, 120, 200}) {
    List.push_back({Version});
    List.push_back({Version, /*Svm=*/true});
    List.push_back({Version, false, /*Ptr64=*/true});
    List.push_back({Version, false, false, /*Fp64=*/true});
  }
  return List;
}

INSTANTIATE_TEST_SUITE_P(Setups, BuiltinCountsPerSetup, ::testing::ValuesIn(setups()),
                         [](const ::testing::TestParamInfo<Config> &Info) { return Info.param.label(); });

} // namespace builtin_counts_test
