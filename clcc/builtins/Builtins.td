//===- Builtins.td - The OpenCL C built-in functions ---------*- tablegen -*-===//
//
// Every built-in name the compiler declares on first use, with its overload
// records. clcc-builtins-tblgen expands the family rules below into record
// sequences, one declarer per name and the two name trees.
//
// A type string is zero or more prefix items and a type name: "*" a pointer
// level, "!C" const, "!V" volatile, "%<n>" an address space (16776960 global,
// 16776961 local, 16776962 constant, 16776963 generic; none is private).
//
//===----------------------------------------------------------------------===//

// Attribute bits of a record.
defvar None = 0;
defvar Const = 1;
defvar Pure = 2;
defvar NoDuplicate = 4;
defvar Variadic = 8;

// Address-space items of type strings.
defvar Global = "%16776960";
defvar Local = "%16776961";
defvar Constant = "%16776962";
defvar Generic = "%16776963";

//===----------------------------------------------------------------------===//
// Elements and widths of the generic families
//===----------------------------------------------------------------------===//

class Element<string name, string scalar, int size, bit floating, string extension, string unsignedName,
              string signedName, string wider = ""> {
  string Name = name;           // element name, the start of vector names
  string Scalar = scalar;       // type string of the scalar
  int Size = size;              // bytes
  bit Floating = floating;
  string Extension = extension; // what a record with this element needs
  string Unsigned = unsignedName; // the unsigned integer element of the same size
  string Signed = signedName;     // the signed integer element of the same size
  string Wider = wider;           // the integer element of twice the size and the same signedness
}

def ElemChar : Element<"char", "__clcc_char", 1, 0, "", "uchar", "char", "short">;
def ElemUChar : Element<"uchar", "uchar", 1, 0, "", "uchar", "char", "ushort">;
def ElemShort : Element<"short", "__clcc_short", 2, 0, "", "ushort", "short", "int">;
def ElemUShort : Element<"ushort", "ushort", 2, 0, "", "ushort", "short", "uint">;
def ElemInt : Element<"int", "__clcc_int", 4, 0, "", "uint", "int", "long">;
def ElemUInt : Element<"uint", "uint", 4, 0, "", "uint", "int", "ulong">;
def ElemLong : Element<"long", "__clcc_long", 8, 0, "", "ulong", "long">;
def ElemULong : Element<"ulong", "ulong", 8, 0, "", "ulong", "long">;
def ElemHalf : Element<"half", "__clcc_half", 2, 1, "cl_khr_fp16", "ushort", "short">;
def ElemFloat : Element<"float", "__clcc_float", 4, 1, "", "uint", "int">;
def ElemDouble : Element<"double", "__clcc_double", 8, 1, "cl_khr_fp64", "ulong", "long">;

defvar AllElements = [ElemChar, ElemUChar, ElemShort, ElemUShort, ElemInt, ElemUInt,
                      ElemLong, ElemULong, ElemHalf, ElemFloat, ElemDouble];
// Width 5 is the placeholder width: its type names are never declared, so
// its records never become declarations.
defvar AllWidths = [1, 2, 3, 4, 5, 8, 16];

//===----------------------------------------------------------------------===//
// Type names that records may use
//===----------------------------------------------------------------------===//

class TypeNames<list<string> names> {
  list<string> Names = names;
}

def : TypeNames<["__clcc_char", "__clcc_short", "__clcc_int", "__clcc_long", "__clcc_half",
                 "__clcc_float", "__clcc_double", "__clcc_bool", "__clcc_void",
                 "uchar", "ushort", "uint", "ulong"]>;
// Vectors of every element at widths 2, 3, 4, 5, 8 and 16.
def : TypeNames<!foldl([]<string>, AllElements, acc, e,
                       !listconcat(acc, !foreach(w, !filter(w, AllWidths, !gt(w, 1)),
                                                 e.Name # w)))>;
def : TypeNames<!foldl([]<string>, ["1d", "1d_array", "1d_buffer", "2d", "2d_array", "2d_depth",
                                    "2d_array_depth", "3d"], acc, i,
                       !listconcat(acc, !foreach(a, ["ro", "wo", "rw"],
                                                 "__clcc_image" # i # "_" # a # "_t")))>;
def : TypeNames<["size_t", "ptrdiff_t", "intptr_t", "uintptr_t"]>;
def : TypeNames<["sampler_t", "event_t", "clk_event_t", "queue_t", "reserve_id_t", "ndrange_t",
                 "clk_profiling_info", "cl_mem_fence_flags", "memory_order", "memory_scope"]>;
def : TypeNames<["atomic_int", "atomic_uint", "atomic_long", "atomic_ulong", "atomic_float",
                 "atomic_double", "atomic_flag"]>;

//===----------------------------------------------------------------------===//
// Records and names
//===----------------------------------------------------------------------===//

// One overload record.
class Overload<string ret, list<string> params, string extension = "", int minVersion = 110,
               int attrs = None> {
  string Return = ret;
  list<string> Params = params;
  string Extension = extension;
  int MinVersion = minVersion;
  int Attrs = attrs;
}

// One built-in name with its records written out. SizeT puts the name into
// the tree that is consulted only for OpenCL C with 32-bit pointers.
class Builtin<string family, string name, list<Overload> overloads, bit sizeT = 0> {
  string Family = family;
  string Name = name;
  list<Overload> Overloads = overloads;
  bit SizeT = sizeT;
}

// A family whose names and records the generator expands from a rule.
class FamilyRule<string family, string kind> {
  string Family = family;
  string Kind = kind;
}

// One signature of an overload row, over an element E, a width n, for
// shuffles a second width m, and an address space A. Type strings may use,
// after an optional "*", "!C" and "@" (the address space A):
//   T   E at width n          S   E at width 1         Tm  E at width m
//   Un  the unsigned integer element of E's size at n  (Um at width m)
//   In  the signed integer element of E's size at n
//   Wn  the integer element of twice E's size and E's signedness at n
//   intn  int at width n      Rn  int at width 1, In at other widths
// and any type name as it stands. Only limits the elements; a signature
// that is not Gated carries no extension.
class Signature<string ret, list<string> params, list<int> widths = AllWidths, list<Element> only = [],
                bit gated = 1, list<int> secondWidths = []> {
  string Return = ret;
  list<string> Params = params;
  list<int> Widths = widths;
  list<Element> Only = only;
  bit Gated = gated;
  list<int> SecondWidths = secondWidths;
}

// Names that share one overload set: one record per element, width,
// address space and signature. Every record carries its element's gate.
class OverloadRow<string family, list<string> names, list<Element> elements, list<Signature> signatures,
                  int attrs = Const, list<string> spaces = [""], int minVersion = 110>
    : FamilyRule<family, "row"> {
  list<string> Names = names;
  list<Element> Elements = elements;
  list<Signature> Signatures = signatures;
  int Attrs = attrs;
  list<string> Spaces = spaces;
  int MinVersion = minVersion;
}

//===----------------------------------------------------------------------===//
// Conversions: "convert_" D [n] ["_sat"] [rounding], one record per source
// element S at the same width. The destination's extension wins over the
// source's; double over half on each side.
//===----------------------------------------------------------------------===//

def Conversions : FamilyRule<"conversion", "conversion"> {
  string Prefix = "convert_";
  list<Element> Elements = AllElements;
  list<int> Widths = AllWidths;
  list<string> Saturation = ["", "_sat"]; // integer destinations only
  list<string> Rounding = ["", "_rte", "_rtz", "_rtp", "_rtn"];
}

//===----------------------------------------------------------------------===//
// Reinterpretations: "as_" T accepts every type of T's size (a width-3
// vector counts four elements; width 5 is a size class of its own) and
// takes every scalar of another size under the extension "invalid", which
// the call gate rejects. Double wins over half on either side.
//===----------------------------------------------------------------------===//

def Reinterpretations : FamilyRule<"reinterpretation", "reinterpretation"> {
  string Prefix = "as_";
  list<Element> Elements = AllElements;
  list<int> Widths = AllWidths;
  string Invalid = "invalid";
}

// __sizeof5: one record per element and width, width 5 included.
def SizeOf : FamilyRule<"reinterpretation", "sizeof"> {
  string Name = "__sizeof5";
  list<Element> Elements = AllElements;
  list<int> Widths = AllWidths;
}

//===----------------------------------------------------------------------===//
// Names whose signatures depend on a 32-bit size_t
//===----------------------------------------------------------------------===//

foreach name = ["get_global_id", "get_global_size", "get_global_offset", "get_local_id",
                "get_local_size", "get_group_id", "get_num_groups"] in
  def : Builtin<"sizet", name, [Overload<"size_t", ["uint"], "", 110, Const>], 1>;
def : Builtin<"sizet", "get_enqueued_local_size", [Overload<"size_t", ["uint"], "", 200, Const>], 1>;
def : Builtin<"sizet", "get_global_linear_id", [Overload<"size_t", [], "", 200, Const>], 1>;
def : Builtin<"sizet", "get_local_linear_id", [Overload<"size_t", [], "", 200, Const>], 1>;
def : Builtin<"sizet", "get_work_dim", [Overload<"uint", [], "", 110, Const>], 1>;
def : Builtin<"sizet", "__get_printf_buffer", [Overload<!strconcat("*", Global, "__clcc_char"), [], "", 110, Const>], 1>;
def : Builtin<"sizet", "__rs_native_powr",
              [Overload<"float4", ["float4", "float4"]>,
               Overload<"__clcc_float", ["__clcc_float", "__clcc_float"]>], 1>;
def : Builtin<"sizet", "zov_get_sub_group_local_id",
              [Overload<"uint", [], "cl_zov_sub_group_shuffle", 110, Const>], 1>;
def : Builtin<"sizet", "zov_sub_group_shuffle",
              !foreach(t, ["char4", "uchar4", "short2", "ushort2", "__clcc_int", "uint", "__clcc_float"],
                       Overload<t, [t, "__clcc_int"], "cl_zov_sub_group_shuffle">), 1>;

// The size types reinterpret exactly the four-byte operands; every scalar of
// another size is an "invalid" record.
class SizeTReinterpretation<string type>
    : Builtin<"sizet", "as_" # type,
              !listconcat(
                  !foreach(u, ["uchar4", "char4", "uchar3", "char3", "short2", "ushort2",
                               "__clcc_int", "uint", "__clcc_float"],
                           Overload<type, [u], "", 110, Const>),
                  [Overload<type, ["half2"], "cl_khr_fp16", 110, Const>],
                  !foreach(u, ["uchar", "__clcc_char", "ushort", "__clcc_short", "__clcc_half",
                               "__clcc_long", "ulong", "__clcc_double"],
                           Overload<type, [u], "invalid", 110, Const>)),
              1>;

foreach type = ["size_t", "ptrdiff_t", "intptr_t", "uintptr_t"] in
  def : SizeTReinterpretation<type>;

//===----------------------------------------------------------------------===//
// Vector loads and stores: "vload" n and "vstore" n for every element, the
// half loads and stores ("vload_half", "vloada_half", "vstore_half" and
// "vstorea_half" with a rounding suffix) for float or double values kept as
// half. Loads take a pointer to const in every address space, stores a
// pointer in every one but __constant. The __generic overloads exist from
// OpenCL C 2.0 on, except those of the half stores.
//===----------------------------------------------------------------------===//

def VectorLoadsAndStores : FamilyRule<"vector load and store", "vectorloadstore"> {
  list<Element> Elements = AllElements;
  list<int> VectorWidths = [2, 3, 4, 5, 8, 16];
  list<int> HalfWidths = AllWidths;
  list<string> LoadSpaces = [Global, Local, Constant, Generic, ""];
  list<string> StoreSpaces = [Global, Local, Generic, ""];
  string GenericSpace = Generic;
  int GenericMinVersion = 200;
  Element HalfLoadResult = ElemFloat;
  list<Element> HalfStoreElements = [ElemFloat, ElemDouble];
  list<string> Rounding = ["", "_rte", "_rtz", "_rtp", "_rtn"];
}

//===----------------------------------------------------------------------===//
// Math
//===----------------------------------------------------------------------===//

defvar FloatingElements = [ElemHalf, ElemFloat, ElemDouble];
// Pointer outputs are offered in these four at every version.
defvar OutputSpaces = ["", Global, Local, Generic];

def : OverloadRow<"math",
    ["acos", "acosh", "acospi", "asin", "asinh", "asinpi", "atan", "atanh", "atanpi", "cbrt", "ceil", "cos",
     "cosh", "cospi", "erf", "erfc", "exp", "exp2", "exp10", "expm1", "fabs", "floor", "lgamma", "log", "log2",
     "log10", "log1p", "logb", "rint", "round", "rsqrt", "sin", "sinh", "sinpi", "sqrt", "tan", "tanh", "tanpi",
     "tgamma", "trunc"],
    FloatingElements, [Signature<"T", ["T"]>]>;
def : OverloadRow<"math",
    ["atan2", "atan2pi", "copysign", "fdim", "fmod", "hypot", "maxmag", "minmag", "nextafter", "pow", "powr",
     "remainder"],
    FloatingElements, [Signature<"T", ["T", "T"]>]>;
def : OverloadRow<"math", ["fma", "mad"], FloatingElements, [Signature<"T", ["T", "T", "T"]>]>;
def : OverloadRow<"math", ["fmax", "fmin"], FloatingElements,
                  [Signature<"T", ["T", "T"]>, Signature<"T", ["T", "S"], [2, 3, 4, 5, 8, 16]>]>;
def : OverloadRow<"math", ["ilogb"], FloatingElements, [Signature<"intn", ["T"]>]>;
def : OverloadRow<"math", ["pown", "rootn"], FloatingElements, [Signature<"T", ["T", "intn"]>]>;
// No scalar exponent at width 5.
def : OverloadRow<"math", ["ldexp"], FloatingElements,
                  [Signature<"T", ["T", "intn"]>, Signature<"T", ["T", "__clcc_int"], [2, 3, 4, 8, 16]>]>;
def : OverloadRow<"math", ["nan"], FloatingElements, [Signature<"T", ["Un"]>]>;
def : OverloadRow<"math", ["fract", "modf", "sincos"], FloatingElements, [Signature<"T", ["T", "*@T"]>],
                  None, OutputSpaces>;
def : OverloadRow<"math", ["frexp", "lgamma_r"], FloatingElements, [Signature<"T", ["T", "*@intn"]>],
                  None, OutputSpaces>;
def : OverloadRow<"math", ["remquo"], FloatingElements, [Signature<"T", ["T", "T", "*@intn"]>],
                  None, OutputSpaces>;
def : OverloadRow<"math",
    ["half_cos", "half_exp", "half_exp2", "half_exp10", "half_log", "half_log2", "half_log10", "half_recip",
     "half_rsqrt", "half_sin", "half_sqrt", "half_tan", "native_cos", "native_exp", "native_exp2",
     "native_exp10", "native_log", "native_log2", "native_log10", "native_recip", "native_rsqrt", "native_sin",
     "native_sqrt", "native_tan"],
    [ElemFloat], [Signature<"T", ["T"]>]>;
def : OverloadRow<"math", ["half_divide", "half_powr", "native_divide", "native_powr"], [ElemFloat],
                  [Signature<"T", ["T", "T"]>]>;

//===----------------------------------------------------------------------===//
// Integer, common, geometric and relational functions, vector shuffles
//===----------------------------------------------------------------------===//

defvar IntegerElements = [ElemChar, ElemUChar, ElemShort, ElemUShort, ElemInt, ElemUInt, ElemLong, ElemULong];
defvar VectorWidths = [2, 3, 4, 5, 8, 16];
defvar GeometricWidths = [1, 2, 3, 4, 5];
defvar ShuffleWidths = [2, 4, 5, 8, 16];
defvar Icgr = "integer, common, geometric and relational";

def : OverloadRow<Icgr, ["abs"], IntegerElements, [Signature<"Un", ["T"]>]>;
def : OverloadRow<Icgr, ["abs_diff"], IntegerElements, [Signature<"Un", ["T", "T"]>]>;
def : OverloadRow<Icgr, ["add_sat", "hadd", "mul_hi", "rhadd", "rotate", "sub_sat"], IntegerElements,
                  [Signature<"T", ["T", "T"]>]>;
def : OverloadRow<Icgr, ["clz"], IntegerElements, [Signature<"T", ["T"]>]>;
def : OverloadRow<Icgr, ["ctz"], IntegerElements, [Signature<"T", ["T"]>], Const, [""], 200>;
def : OverloadRow<Icgr, ["popcount"], IntegerElements, [Signature<"T", ["T"]>], Const, [""], 120>;
def : OverloadRow<Icgr, ["mad_hi", "mad_sat"], IntegerElements, [Signature<"T", ["T", "T", "T"]>]>;
def : OverloadRow<Icgr, ["mad24"], [ElemInt, ElemUInt], [Signature<"T", ["T", "T", "T"]>]>;
def : OverloadRow<Icgr, ["mul24"], [ElemInt, ElemUInt], [Signature<"T", ["T", "T"]>]>;
def : OverloadRow<Icgr, ["upsample"], [ElemChar, ElemUChar, ElemShort, ElemUShort, ElemInt, ElemUInt],
                  [Signature<"Wn", ["T", "Un"]>]>;

def : OverloadRow<Icgr, ["clamp"], AllElements,
                  [Signature<"T", ["T", "T", "T"]>, Signature<"T", ["T", "S", "S"], VectorWidths>]>;
def : OverloadRow<Icgr, ["max", "min"], AllElements,
                  [Signature<"T", ["T", "T"]>, Signature<"T", ["T", "S"], VectorWidths>]>;
def : OverloadRow<Icgr, ["degrees", "radians", "sign"], FloatingElements, [Signature<"T", ["T"]>]>;
def : OverloadRow<Icgr, ["mix"], FloatingElements,
                  [Signature<"T", ["T", "T", "T"]>, Signature<"T", ["T", "T", "S"], VectorWidths>]>;
def : OverloadRow<Icgr, ["step"], FloatingElements,
                  [Signature<"T", ["T", "T"]>, Signature<"T", ["S", "T"], VectorWidths>]>;
// Float has no scalar-edge smoothstep.
def : OverloadRow<Icgr, ["smoothstep"], FloatingElements,
                  [Signature<"T", ["T", "T", "T"]>,
                   Signature<"T", ["S", "S", "T"], VectorWidths, [ElemHalf, ElemDouble]>]>;

def : OverloadRow<Icgr, ["dot", "distance"], FloatingElements, [Signature<"S", ["T", "T"], GeometricWidths>]>;
def : OverloadRow<Icgr, ["length"], FloatingElements, [Signature<"S", ["T"], GeometricWidths>]>;
def : OverloadRow<Icgr, ["normalize"], FloatingElements, [Signature<"T", ["T"], GeometricWidths>]>;
def : OverloadRow<Icgr, ["fast_distance"], [ElemFloat], [Signature<"S", ["T", "T"], GeometricWidths>]>;
def : OverloadRow<Icgr, ["fast_length"], [ElemFloat], [Signature<"S", ["T"], GeometricWidths>]>;
def : OverloadRow<Icgr, ["fast_normalize"], [ElemFloat], [Signature<"T", ["T"], GeometricWidths>]>;
// The width-4 cross products carry no extension.
def : OverloadRow<Icgr, ["cross"], FloatingElements,
                  [Signature<"T", ["T", "T"], [3]>, Signature<"T", ["T", "T"], [4], [], 0>]>;

def : OverloadRow<Icgr,
    ["isequal", "isnotequal", "isgreater", "isgreaterequal", "isless", "islessequal", "islessgreater",
     "isordered", "isunordered"],
    FloatingElements, [Signature<"Rn", ["T", "T"]>]>;
def : OverloadRow<Icgr, ["isfinite", "isinf", "isnan", "isnormal", "signbit"], FloatingElements,
                  [Signature<"Rn", ["T"]>]>;
def : OverloadRow<Icgr, ["any", "all"], [ElemChar, ElemShort, ElemInt, ElemLong],
                  [Signature<"__clcc_int", ["T"]>]>;
def : OverloadRow<Icgr, ["bitselect"], AllElements, [Signature<"T", ["T", "T", "T"]>]>;
def : OverloadRow<Icgr, ["select"], AllElements,
                  [Signature<"T", ["T", "T", "In"]>, Signature<"T", ["T", "T", "Un"]>]>;

def : OverloadRow<Icgr, ["shuffle"], AllElements,
                  [Signature<"Tm", ["T", "Um"], ShuffleWidths, [], 1, ShuffleWidths>]>;
def : OverloadRow<Icgr, ["shuffle2"], AllElements,
                  [Signature<"Tm", ["T", "T", "Um"], ShuffleWidths, [], 1, ShuffleWidths>]>;

// The result type of the vector logical operators.
def : OverloadRow<Icgr, ["__opencl_binop_and", "__opencl_binop_or"], IntegerElements,
                  [Signature<"In", ["T", "T"], [2, 3, 4, 8, 16]>]>;
def : Builtin<Icgr, "dpa", [Overload<"uint", ["uchar4", "uchar4", "uint"], "", 110, Const>]>;

//===----------------------------------------------------------------------===//
// Synchronisation, work-group collectives, copies, events, enqueue, output
//===----------------------------------------------------------------------===//

defvar Sync = "synchronisation, work-group, copy, event, enqueue and output";

foreach name = ["barrier", "mem_fence", "read_mem_fence", "write_mem_fence"] in
  def : Builtin<Sync, name, [Overload<"__clcc_void", ["cl_mem_fence_flags"], "", 110, NoDuplicate>]>;
def : Builtin<Sync, "work_group_barrier",
              [Overload<"__clcc_void", ["cl_mem_fence_flags"], "", 200, NoDuplicate>,
               Overload<"__clcc_void", ["cl_mem_fence_flags", "memory_scope"], "", 200, NoDuplicate>]>;
// Const pointers only; __generic from OpenCL C 2.0 on.
def : Builtin<Sync, "get_fence",
              [Overload<"cl_mem_fence_flags", ["*!C__clcc_void"], "", 120>,
               Overload<"cl_mem_fence_flags", [!strconcat("*!C", Global, "__clcc_void")], "", 120>,
               Overload<"cl_mem_fence_flags", [!strconcat("*!C", Local, "__clcc_void")], "", 120>,
               Overload<"cl_mem_fence_flags", [!strconcat("*!C", Generic, "__clcc_void")], "", 200>]>;

// The collectives work on scalars; their half and double records carry no
// extension.
defvar CollectiveElements = [ElemInt, ElemUInt, ElemLong, ElemULong, ElemHalf, ElemFloat, ElemDouble];
foreach name = ["work_group_all", "work_group_any"] in
  def : Builtin<Sync, name, [Overload<"__clcc_int", ["__clcc_int"]>]>;
def : OverloadRow<Sync,
    ["work_group_reduce_add", "work_group_reduce_min", "work_group_reduce_max",
     "work_group_scan_inclusive_add", "work_group_scan_inclusive_min", "work_group_scan_inclusive_max",
     "work_group_scan_exclusive_add", "work_group_scan_exclusive_min", "work_group_scan_exclusive_max"],
    CollectiveElements, [Signature<"S", ["S"], [1], [], 0>], None, [""], 200>;
def : OverloadRow<Sync, ["work_group_broadcast"], CollectiveElements,
                  [Signature<"S", ["S", "size_t"], [1], [], 0>,
                   Signature<"S", ["S", "size_t", "size_t"], [1], [], 0>,
                   Signature<"S", ["S", "size_t", "size_t", "size_t"], [1], [], 0>],
                  None, [""], 200>;

// Copies between global and local memory: first the global destination,
// then the local one. Prefetch carries no extension.
def : OverloadRow<Sync, ["async_work_group_copy"], AllElements,
                  [Signature<"event_t", [!strconcat("*", Global, "T"), !strconcat("*!C", Local, "T"), "size_t",
                                         "event_t"]>,
                   Signature<"event_t", [!strconcat("*", Local, "T"), !strconcat("*!C", Global, "T"), "size_t",
                                         "event_t"]>],
                  None>;
def : OverloadRow<Sync, ["async_work_group_strided_copy"], AllElements,
                  [Signature<"event_t", [!strconcat("*", Global, "T"), !strconcat("*!C", Local, "T"), "size_t",
                                         "size_t", "event_t"]>,
                   Signature<"event_t", [!strconcat("*", Local, "T"), !strconcat("*!C", Global, "T"), "size_t",
                                         "size_t", "event_t"]>],
                  None>;
def : OverloadRow<Sync, ["prefetch"], AllElements,
                  [Signature<"__clcc_void", [!strconcat("*!C", Global, "T"), "size_t"], AllWidths, [], 0>], None>;
def : Builtin<Sync, "wait_group_events",
              [Overload<"__clcc_void", ["__clcc_int", !strconcat("*", Generic, "event_t")], "", 110, NoDuplicate>]>;

// Events exist in OpenCL C 2.0 translation units only, whatever the version
// of their records.
def : Builtin<Sync, "create_user_event", [Overload<"clk_event_t", []>]>;
foreach name = ["retain_event", "release_event"] in
  def : Builtin<Sync, name, [Overload<"__clcc_void", ["clk_event_t"]>]>;
def : Builtin<Sync, "is_valid_event", [Overload<"__clcc_bool", ["clk_event_t"]>]>;
def : Builtin<Sync, "set_user_event_status", [Overload<"__clcc_void", ["clk_event_t", "__clcc_int"]>]>;
def : Builtin<Sync, "capture_event_profiling_info",
              [Overload<"__clcc_void", ["clk_event_t", "clk_profiling_info", !strconcat("*", Global, "__clcc_void")],
                        "", 200>]>;
def : Builtin<Sync, "enqueue_marker",
              [Overload<"__clcc_int", ["queue_t", "uint", "*clk_event_t", "*clk_event_t"], "", 200>]>;
def : Builtin<Sync, "get_default_queue", [Overload<"queue_t", [], "", 200, Const>]>;
def : Builtin<Sync, "ndrange_1D",
              [Overload<"ndrange_t", ["size_t"], "", 200, Const>,
               Overload<"ndrange_t", ["size_t", "size_t"], "", 200, Const>,
               Overload<"ndrange_t", ["size_t", "size_t", "size_t"], "", 200, Const>]>;
foreach name = ["ndrange_2D", "ndrange_3D"] in
  def : Builtin<Sync, name,
                [Overload<"ndrange_t", ["*!Csize_t"], "", 200, Const>,
                 Overload<"ndrange_t", ["*!Csize_t", "*!Csize_t"], "", 200, Const>,
                 Overload<"ndrange_t", ["*!Csize_t", "*!Csize_t", "*!Csize_t"], "", 200, Const>]>;
def : Builtin<Sync, "is_valid_reserve_id", [Overload<"__clcc_bool", ["reserve_id_t"], "", 200, Const>]>;

def : Builtin<Sync, "printf",
              [Overload<"__clcc_int", [!strconcat("*!C", Constant, "__clcc_char")], "cl_zov_printf", 110, Variadic>]>;
def : Builtin<Sync, "zov_get_core_id", [Overload<"uint", [], "cl_zov_core_id", 110, Const>]>;

//===----------------------------------------------------------------------===//
// Images
//===----------------------------------------------------------------------===//

// An image geometry: its coordinate width and the version from which its
// read-only and write-only types exist. Read-write images exist from
// OpenCL C 2.0 on.
class Geometry<string name, int coordWidth, int version, bit depth = 0> {
  string Name = name;
  int CoordWidth = coordWidth;
  int Version = version;
  bit Depth = depth;
}
def Geo1d : Geometry<"1d", 1, 120>;
def Geo1dBuffer : Geometry<"1d_buffer", 1, 120>;
def Geo1dArray : Geometry<"1d_array", 2, 120>;
def Geo2d : Geometry<"2d", 2, 110>;
def Geo2dArray : Geometry<"2d_array", 4, 120>;
def Geo3d : Geometry<"3d", 4, 110>;
def Geo2dDepth : Geometry<"2d_depth", 2, 200, 1>;
def Geo2dArrayDepth : Geometry<"2d_array_depth", 4, 200, 1>;
defvar PlainGeometryList = [Geo1d, Geo1dBuffer, Geo1dArray, Geo2d, Geo2dArray, Geo3d];
defvar DepthGeometryList = [Geo2dDepth, Geo2dArrayDepth];
defvar AllGeometries = !listconcat(PlainGeometryList, DepthGeometryList);

// A query: one const record per image type of the geometries, every access.
class ImageQuery<string name, list<Geometry> geometries, string ret> {
  string Name = name;
  list<Geometry> Geometries = geometries;
  string Return = ret;
}
foreach name = ["get_image_width", "get_image_channel_data_type", "get_image_channel_order"] in
  def : ImageQuery<name, AllGeometries, "__clcc_int">;
def : ImageQuery<"get_image_height", [Geo2d, Geo2dArray, Geo3d, Geo2dDepth, Geo2dArrayDepth], "__clcc_int">;
def : ImageQuery<"get_image_depth", [Geo3d], "__clcc_int">;
def : ImageQuery<"get_image_dim", [Geo2d, Geo2dArray, Geo2dDepth, Geo2dArrayDepth], "int2">;
def : ImageQuery<"get_image_dim", [Geo3d], "int4">;
def : ImageQuery<"get_image_array_size", [Geo1dArray, Geo2dArray, Geo2dArrayDepth], "size_t">;

// Reads: sampler reads of read-only images (both coordinates) except image
// buffers, sampler-less reads (integer coordinate) of read-only (1.2) and
// read-write (2.0) images; depth reads for read_imagef only.
class ImageRead<string name, string ret, string samplerExtension = "", int sampler3dVersion = 0,
                string depthReturn = ""> {
  string Name = name;
  string Return = ret;
  string SamplerExtension = samplerExtension; // of the sampler records
  int Sampler3dVersion = sampler3dVersion;    // 0: the image's version
  string DepthReturn = depthReturn;           // "": no depth reads
}
def : ImageRead<"read_imagef", "float4", "", 0, "__clcc_float">;
def : ImageRead<"read_imagei", "int4">;
def : ImageRead<"read_imageui", "uint4">;
def : ImageRead<"read_imageh", "half4", "cl_khr_fp16", 120>;

// Writes: write-only and read-write images of the plain geometries.
class ImageWrite<string name, string colour, string extension3d, string extension = "",
                 list<Geometry> ungated = [], bit readWrite3d = 1, string depthColour = ""> {
  string Name = name;
  string Colour = colour;
  string Extension3d = extension3d; // of the 3d records
  string Extension = extension;     // of the other records, but the ungated ones
  list<Geometry> Ungated = ungated;
  bit ReadWrite3d = readWrite3d;
  string DepthColour = depthColour; // "": no depth writes
}
def : ImageWrite<"write_imagef", "float4", "cl_khr_3d_image_writes", "", [], 1, "__clcc_float">;
def : ImageWrite<"write_imagei", "int4", "cl_khr_3d_image_writes">;
def : ImageWrite<"write_imageui", "uint4", "cl_khr_3d_image_writes">;
// The half writes of image buffers and 3d images need no extension; there is
// no read-write 3d half write.
def : ImageWrite<"write_imageh", "half4", "", "cl_khr_fp16", [Geo1dBuffer], 0>;

def Images : FamilyRule<"image", "images"> {
  list<Geometry> PlainGeometries = PlainGeometryList;
  list<Geometry> DepthGeometries = DepthGeometryList;
  list<Geometry> SamplerGeometries = [Geo1d, Geo1dArray, Geo2d, Geo2dArray, Geo3d];
  int ReadWriteVersion = 200;
  int SamplerlessVersion = 120;
}

//===----------------------------------------------------------------------===//
// Atomics, in three generations: the "atom_" functions of the 1.0
// extensions, the "atomic_" functions of OpenCL C 1.1 on int and uint, and
// the functions on atomic types of OpenCL C 2.0. Every object parameter
// points to a volatile object.
//===----------------------------------------------------------------------===//

// An operation of the first two generations: the operands after the object;
// extended operations have extensions of their own.
class LegacyAtomic<string op, int operands, bit extended> {
  string Op = op;
  int Operands = operands;
  bit Extended = extended;
}
def : LegacyAtomic<"add", 1, 0>;
def : LegacyAtomic<"sub", 1, 0>;
def : LegacyAtomic<"xchg", 1, 0>;
def : LegacyAtomic<"inc", 0, 0>;
def : LegacyAtomic<"dec", 0, 0>;
def : LegacyAtomic<"cmpxchg", 2, 0>; // the compared value, then the new value
def : LegacyAtomic<"min", 1, 1>;
def : LegacyAtomic<"max", 1, 1>;
def : LegacyAtomic<"and", 1, 1>;
def : LegacyAtomic<"or", 1, 1>;
def : LegacyAtomic<"xor", 1, 1>;

// A function on atomic types, over the atomic type of each element (or over
// Object alone). Params follow the object: "T" a value of the element, "X"
// the expected value's pointer, private for private, __global and __local
// objects and __generic for __generic ones. An _explicit variant adds Orders
// memory orders, then optionally a memory scope.
class AtomicFunction<string name, list<Element> elements, string ret, list<string> params, int orders = 1,
                     string object = ""> {
  string Name = name;
  list<Element> Elements = elements;
  string Return = ret;
  list<string> Params = params;
  int Orders = orders; // 0: no _explicit variant
  string Object = object;
}

defvar AtomicElements = [ElemInt, ElemUInt, ElemLong, ElemULong, ElemFloat, ElemDouble];
defvar AtomicIntegerElements = [ElemInt, ElemUInt, ElemLong, ElemULong];

def : AtomicFunction<"atomic_init", AtomicElements, "__clcc_void", ["T"], 0>;
def : AtomicFunction<"atomic_store", AtomicElements, "__clcc_void", ["T"]>;
def : AtomicFunction<"atomic_load", AtomicElements, "T", []>;
def : AtomicFunction<"atomic_exchange", AtomicElements, "T", ["T"]>;
foreach strength = ["strong", "weak"] in
  def : AtomicFunction<"atomic_compare_exchange_" # strength, AtomicElements, "__clcc_bool", ["X", "T"], 2>;
foreach op = ["add", "sub", "or", "xor", "and", "min", "max"] in
  def : AtomicFunction<"atomic_fetch_" # op, AtomicIntegerElements, "T", ["T"]>;
def : AtomicFunction<"atomic_flag_test_and_set", [], "__clcc_bool", [], 1, "atomic_flag">;
def : AtomicFunction<"atomic_flag_clear", [], "__clcc_void", [], 1, "atomic_flag">;

def Atomics : FamilyRule<"atomic", "atomics"> {
  list<Element> LegacyElements = [ElemInt, ElemUInt, ElemLong, ElemULong];
  list<string> LegacySpaces = [Global, Local];
  // The extensions of the first generation: int32 operations name their
  // address space (in LegacySpaces order), int64 ones do not.
  list<string> Int32Base = ["cl_khr_global_int32_base_atomics", "cl_khr_local_int32_base_atomics"];
  list<string> Int32Extended = ["cl_khr_global_int32_extended_atomics", "cl_khr_local_int32_extended_atomics"];
  string Int64Base = "cl_khr_int64_base_atomics";
  string Int64Extended = "cl_khr_int64_extended_atomics";
  // The second generation is on int and uint, and exchanges floats too.
  list<Element> CoreElements = [ElemInt, ElemUInt];
  list<string> CoreFloatOps = ["xchg"];
  // The third generation's objects; __generic ones from OpenCL C 2.0 on.
  list<string> ObjectSpaces = ["", Global, Local, Generic];
  int ObjectVersion = 120;
  string GenericSpace = Generic;
  int GenericVersion = 200;
}

def : Builtin<"atomic", "atomic_work_item_fence",
              [Overload<"__clcc_void", ["cl_mem_fence_flags", "memory_order", "memory_scope"], "", 120>]>;
