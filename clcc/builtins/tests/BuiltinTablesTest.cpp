//===- BuiltinTablesTest.cpp - Name trees and generated records ----------===//

#include "clcc/builtins/BuiltinTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace clcc;

namespace builtin_tables_test {

// Inverts the generated name table, so that a declarer returned by a lookup can be reported as the
// name it belongs to. The keys are function pointers. If two entries shared a declarer, the later
// one would overwrite the earlier here, and nameOf could never answer the earlier name.
std::map<BuiltinDeclarer, std::string> declarerNames() {
  size_t Count = 0;
  const BuiltinNameEntry *Names = getBuiltinNames(Count);
  std::map<BuiltinDeclarer, std::string> Result;
  for (size_t I = 0; I < Count; ++I)
    Result[Names[I].Declarer] = Names[I].Name;
  return Result;
}

/// The string in a heap buffer of exactly its size, so that AddressSanitizer
/// sees every read past the terminator.
std::unique_ptr<char[]> exactCopy(const std::string &S) {
  // The extra byte holds the terminator, which makes it the last byte of the allocation. "as_i"
  // gets 5 bytes, so a tree that looked at position 5 would already be outside the buffer. A
  // string literal would not do, because the bytes after it may belong to other data and such a
  // read could go unnoticed.
  std::unique_ptr<char[]> Buffer(new char[S.size() + 1]);
  // The length takes in the terminator that c_str() guarantees, so an empty string still copies
  // one byte and yields a valid empty C string.
  std::memcpy(Buffer.get(), S.c_str(), S.size() + 1);
  return Buffer;
}

// Turns a lookup result into text that the tests can compare. Null becomes the empty string, which
// is how the case tables write "no declarer". A pointer missing from the name table becomes a
// marker text that equals no expected name, so it fails the comparison instead of passing for
// null.
std::string nameOf(BuiltinDeclarer D) {
  if (!D)
    return "";
  // Built on the first call with a non-null declarer and kept for the rest of the run, since the
  // tests call this function for every case.
  static const std::map<BuiltinDeclarer, std::string> Names = declarerNames();
  auto It = Names.find(D);
  return It == Names.end() ? "<unknown declarer>" : It->second;
}

// Pins down what the trees answer, including for strings that are no built-in name. A lookup is
// not an exact match: it compares only the positions the tree examines, so a caller that needs the
// exact name must compare it afterwards, as offer() does.
TEST(BuiltinNameTrees, LookupCases) {
  // Each row gives one input and the name expected from each tree. "as_short2" finds itself in the
  // main tree, yet the second tree answers as_size_t because the two agree wherever that tree
  // looks. "sinx" differs at an examined position and gets null from both. Rows of the first kind
  // depend on the shape of the generated trees, so a new name in Builtins.td can change them.
  struct Case {
    const char *Name;
    const char *Main;  // "" for null
    const char *SizeT; // "" for null
  } Cases[] = {
      {"as_int", "as_int", "as_intptr_t"},
      {"as_intptr_t", "", "as_intptr_t"},
      {"as_short2", "as_short2", "as_size_t"},
      {"as_ulong16", "as_ulong16", "as_uintptr_t"},
      {"as_x", "", ""},
      {"as_i", "", "as_intptr_t"},
      {"get_global_idx", "", "get_global_id"},
      {"get_global_id", "", "get_global_id"},
      {"get_work_dim", "", "get_work_dim"},
      // The only main-tree name starting with z is zov_get_core_id.
      {"zov_sub_group_shuffle", "zov_get_core_id", "zov_sub_group_shuffle"},
      {"zov_get_sub_group_local_id", "zov_get_core_id", "zov_get_sub_group_local_id"},
      {"abs_diff", "abs_diff", ""},
      {"convert_int4", "convert_int4", ""},
      {"convert_uchar5_sat_rtp", "convert_uchar5_sat_rtp", ""},
      {"convert_float_sat", "", ""},
      {"convert_half", "convert_half", ""},
      {"__sizeof5", "__sizeof5", ""},
      {"vload4", "vload4", ""},
      {"vstorea_half16_rtz", "vstorea_half16_rtz", ""},
      {"vload", "", ""},
      {"vload_half_rte", "", ""},
      {"sin", "sin", ""},
      {"sinh", "sinh", ""},
      {"sinx", "", ""},
      {"native_fma", "", ""},
      {"half_pow", "half_powr", ""}, // reaches the leaf of half_powr
      // Position 30 tells the two strong compare-exchanges apart.
      {"atomic_compare_exchange_strong", "atomic_compare_exchange_strong", ""},
      {"atomic_compare_exchange_strong_explicit", "atomic_compare_exchange_strong_explicit", ""},
      {"atomic_compare_exchange_strongx", "", ""},
      {"atom_add", "atom_add", ""},
      {"atomic_add", "atomic_add", ""},
      {"", "", ""},
  };
  for (const Case &C : Cases) {
    // One buffer serves both lookups and has to outlive them, so it is held in a variable. The
    // declarers that come back do not point into it.
    auto Buffer = exactCopy(C.Name);
    EXPECT_EQ(nameOf(lookupBuiltinDeclarer(Buffer.get())), C.Main) << C.Name;
    EXPECT_EQ(nameOf(lookupSizeTBuiltinDeclarer(Buffer.get())), C.SizeT) << C.Name;
  }
}

// Runs every generated name, each of its proper prefixes and five one-character extensions through
// the trees. For the altered strings the answer itself is left open, since it may be null or
// another name's declarer. What is checked is that the result is a generated declarer and, under
// AddressSanitizer, that nothing past the terminator is read.
TEST(BuiltinNameTrees, EveryNamePrefixAndExtensionInExactBuffers) {
  size_t Count = 0;
  const BuiltinNameEntry *Names = getBuiltinNames(Count);
  // Holds the declarers of both trees, so membership shows that a pointer is a generated declarer
  // but not which tree it came from.
  std::set<BuiltinDeclarer> Known;
  for (size_t I = 0; I < Count; ++I)
    Known.insert(Names[I].Declarer);
  for (size_t I = 0; I < Count; ++I) {
    const std::string Name = Names[I].Name;
    // The entry's SizeT flag selects the tree that must find the name. The opposite tree is
    // queried too, because a front end may ask either tree about a name that only the other one
    // contains.
    auto Lookup = Names[I].SizeT ? lookupSizeTBuiltinDeclarer : lookupBuiltinDeclarer;
    auto Other = Names[I].SizeT ? lookupBuiltinDeclarer : lookupSizeTBuiltinDeclarer;
    // The temporary buffer lives until the end of the full expression, which covers the lookup.
    // Keeping the raw pointer for a later statement would leave it dangling.
    EXPECT_EQ(Lookup(exactCopy(Name).get()), Names[I].Declarer) << Name;
    // The other tree answers null or one of its own declarers.
    BuiltinDeclarer Foreign = Other(exactCopy(Name).get());
    EXPECT_TRUE(!Foreign || Known.count(Foreign)) << Name;
    // Length stops short of the full name, which was checked above. For "sin" the inputs are "",
    // "s" and "si" in buffers of 1, 2 and 3 bytes, so a tree that tests a later position before an
    // earlier one has ruled out the terminator reads outside the allocation.
    for (size_t Length = 0; Length < Name.size(); ++Length) {
      BuiltinDeclarer D = Lookup(exactCopy(Name.substr(0, Length)).get());
      EXPECT_TRUE(!D || Known.count(D)) << Name.substr(0, Length);
    }
    // The extra characters cover both ends of the byte range as well as characters that occur in
    // real names. '\x01' is the smallest value that is not a terminator, and '\xff' is negative
    // where char is signed, which would expose a tree that relies on the sign of a character.
    for (char Extra : {'\x01', '_', 'x', '4', '\xff'}) {
      BuiltinDeclarer D = Lookup(exactCopy(Name + Extra).get());
      // The character is printed as a number because '\x01' and '\xff' would be unreadable in the
      // failure message.
      EXPECT_TRUE(!D || Known.count(D)) << Name << "+" << int(Extra);
    }
  }
}

// Names must be unique across both trees together, not just within one. offer() tries the main
// tree first, so a name present in both would hide the records of its second-tree entry from the
// tests below.
TEST(BuiltinNameTrees, NoNameTwice) {
  size_t Count = 0;
  const BuiltinNameEntry *Names = getBuiltinNames(Count);
  std::set<std::string> Seen;
  for (size_t I = 0; I < Count; ++I)
    EXPECT_TRUE(Seen.insert(Names[I].Name).second) << Names[I].Name;
}

/// A declare hook that records what the declarers hand it.
struct Offered {
  // The strings are copies, so an entry stays usable without reference to the record it was taken
  // from.
  std::string Name;
  std::string Return;
  // Empty when the record's extension is null, so the case tables can write "" for a record
  // without a gate.
  std::string Extension;
  int MinVersion;
  // The whole flags byte, with the parameter count still in the upper four bits. 0x22 therefore
  // means two parameters and `pure`.
  unsigned Flags;
  std::vector<std::string> Params;
  // Kept only to compare its address with the one offer() passed in. The word behind it is not
  // read.
  const uint32_t *Extensions;
};
// Has to be a global because the declare hook is a plain function pointer with no argument for
// user data. It holds the records of the latest offer() call only.
std::vector<Offered> OfferedRecords;

// Stands in for the front end's declare hook. It applies no version or extension gate, so the
// tests see every record of a name, including those a real compilation would not declare. The
// clang pointers are ignored, which is what lets offer() pass null for them.
int recordingHook(const uint32_t *Extensions, clang::ASTContext *, clang::Preprocessor *, clang::Scope *,
                  clang::IdentifierResolver *, const char *Name, const BuiltinOverload *Record) {
  // Params starts empty and is filled below, because its length is known only from the flags.
  Offered O{Name, Record->returnType, Record->extension ? Record->extension : "", Record->minVersion,
            Record->flags, {}, Extensions};
  // The type strings lie directly behind the fixed part of the record and carry no end marker, so
  // the count from the flags is the only bound. With flags 0x30 three pointers are read. With a
  // count of 0 nothing is read, since those bytes may already belong to the next record.
  for (unsigned I = 0; I < Record->getParamCount(); ++I)
    O.Params.push_back(Record->getParamTypes()[I]);
  OfferedRecords.push_back(O);
  // The nth call returns n, so a declarer that passes on its last hook result returns the number
  // of records it offered. offer() relies on this.
  return static_cast<int>(OfferedRecords.size());
}

// Runs the declarer of one exact name with the recording hook and returns what it offered, in
// order. The checks inside are non-fatal, so a failure is reported and the caller still gets a
// list, possibly an empty one.
std::vector<Offered> offer(const char *Name) {
  OfferedRecords.clear();
  // The slot is process-wide and is not restored afterwards. It must be filled before the declarer
  // runs, because with an empty slot a declarer returns 0 without offering anything.
  setBuiltinDeclareHook(recordingHook);
  BuiltinDeclarer D = lookupBuiltinDeclarer(Name);
  // A non-null answer from the main tree is not proof of a match. For "zov_sub_group_shuffle" it
  // returns the declarer of zov_get_core_id, so the name is compared before the second tree is
  // tried.
  if (!D || nameOf(D) != Name)
    D = lookupSizeTBuiltinDeclarer(Name);
  // The second tree can answer with a different name as well, so the final result is checked here.
  // This also catches a misspelled name in a case table, which would otherwise just look like a
  // name without records.
  EXPECT_EQ(nameOf(D), Name);
  // Static because the returned records keep this address after the function has returned.
  static const uint32_t Word = 0;
  // A null declarer gives 0, which matches the empty list in the next check, so a missing name is
  // reported once by the name check above.
  int Result = D ? D(&Word, nullptr, nullptr, nullptr, nullptr) : 0;
  EXPECT_EQ(Result, static_cast<int>(OfferedRecords.size())) << "the declarer returns the last hook result";
  for (const Offered &O : OfferedRecords) {
    EXPECT_EQ(O.Name, Name);
    EXPECT_EQ(O.Extensions, &Word);
  }
  // Returns a copy. The next call clears the global list, and callers hold on to earlier results
  // or to pointers into them.
  return OfferedRecords;
}

// Counts the records whose extension equals the given string exactly. Passing "" would count the
// records without an extension.
size_t countIf(const std::vector<Offered> &Records, const std::string &Extension) {
  size_t N = 0;
  for (const Offered &O : Records)
    N += O.Extension == Extension;
  return N;
}

// Finds an overload by its complete parameter list, comparing count, order and spelling, so "int"
// does not match "__clcc_int". The result points into Records and is valid only as long as that
// vector is; null means there is no such overload.
const Offered *find(const std::vector<Offered> &Records, std::vector<std::string> Params) {
  for (const Offered &O : Records)
    if (O.Params == Params)
      return &O;
  return nullptr;
}

// Guards the size of each generated overload set. A change to Builtins.td that adds or drops an
// element type, width or address space shows up here even when none of the individually checked
// records is affected.
TEST(BuiltinRecords, CountsPerName) {
  struct Case {
    const char *Name;
    // Counts every record offered, with those gated on "invalid" included.
    size_t Records;
    // How many of these records name "invalid" as their required extension. as_char has 11 records
    // of which 9 are such, leaving 2 others. These pairs do have a record, unlike the operands in
    // OperandsWithoutRecords, for which none is generated.
    size_t Invalid;
  } Cases[] = {
      {"convert_int4", 11, 0},  {"convert_uchar4_sat_rtn", 11, 0}, {"convert_half5_rtp", 11, 0},
      {"as_char", 11, 9},       {"as_uchar2", 13, 8},               {"as_int", 18, 8},
      {"as_double", 22, 8},     {"as_float3", 25, 11},              {"as_long8", 17, 11},
      {"as_long16", 14, 11},    {"as_char5", 13, 11},               {"as_half5", 14, 11},
      {"__sizeof5", 77, 0},     {"get_global_id", 1, 0},            {"__rs_native_powr", 2, 0},
      {"zov_sub_group_shuffle", 7, 0}, {"as_size_t", 18, 8},        {"get_work_dim", 1, 0},
      {"vload4", 55, 0},        {"vstore16", 44, 0},                {"vload_half", 5, 0},
      {"vloada_half3", 5, 0},   {"vstore_half_rtn", 8, 0},          {"vstorea_half5_rte", 8, 0},
      {"acos", 21, 0},          {"atan2", 21, 0},                   {"mad", 21, 0},
      {"fmax", 39, 0},          {"ldexp", 36, 0},                   {"nan", 21, 0},
      {"fract", 84, 0},         {"lgamma_r", 84, 0},                {"remquo", 84, 0},
      {"native_sin", 7, 0},     {"half_divide", 7, 0},
      {"abs", 56, 0},           {"upsample", 42, 0},                {"mad24", 14, 0},
      {"clamp", 143, 0},        {"max", 143, 0},                    {"mix", 39, 0},
      {"smoothstep", 33, 0},    {"dot", 15, 0},                     {"fast_length", 5, 0},
      {"cross", 6, 0},          {"isequal", 21, 0},                 {"any", 28, 0},
      {"bitselect", 77, 0},     {"select", 154, 0},                 {"shuffle", 275, 0},
      {"shuffle2", 275, 0},     {"__opencl_binop_or", 40, 0},       {"dpa", 1, 0},
      {"barrier", 1, 0},        {"work_group_barrier", 2, 0},       {"get_fence", 4, 0},
      {"work_group_any", 1, 0}, {"work_group_scan_exclusive_max", 7, 0}, {"work_group_broadcast", 21, 0},
      {"async_work_group_copy", 154, 0}, {"async_work_group_strided_copy", 154, 0}, {"prefetch", 77, 0},
      {"wait_group_events", 1, 0}, {"ndrange_3D", 3, 0},            {"printf", 1, 0},
      {"get_image_width", 24, 0}, {"get_image_height", 15, 0},      {"get_image_depth", 3, 0},
      {"get_image_dim", 15, 0}, {"get_image_array_size", 9, 0},     {"read_imagef", 34, 0},
      {"read_imagei", 22, 0},   {"read_imageh", 22, 0},             {"write_imagef", 16, 0},
      {"write_imageui", 12, 0}, {"write_imageh", 11, 0},
      {"atom_add", 8, 0},       {"atom_xor", 8, 0},                 {"atomic_add", 4, 0},
      {"atomic_xchg", 6, 0},    {"atomic_init", 24, 0},             {"atomic_store_explicit", 48, 0},
      {"atomic_compare_exchange_weak_explicit", 48, 0}, {"atomic_fetch_min", 16, 0},
      {"atomic_fetch_min_explicit", 32, 0}, {"atomic_flag_clear", 4, 0}, {"atomic_flag_test_and_set_explicit", 8, 0},
      {"atomic_work_item_fence", 1, 0},
  };
  for (const Case &C : Cases) {
    std::vector<Offered> Records = offer(C.Name);
    EXPECT_EQ(Records.size(), C.Records) << C.Name;
    EXPECT_EQ(countIf(Records, "invalid"), C.Invalid) << C.Name;
  }
}

TEST(BuiltinRecords, FieldsOfSelectedRecords) {
  // Name and Params together select one record, and the remaining fields are its expected
  // contents. A name can appear in several rows: get_fence has one record with minimum version 200
  // and another with 120, told apart by the parameter type alone.
  struct Case {
    const char *Name;
    std::vector<std::string> Params;
    const char *Return;
    const char *Extension;
    int MinVersion;
    // Parameter count times 16 plus the attribute bits. barrier has one parameter and
    // `noduplicate`, 0x10 + 4 = 0x14, and printf has one parameter and is variadic, 0x10 + 8 =
    // 0x18.
    unsigned Flags;
  } Cases[] = {
      {"convert_int4", {"int4"}, "int4", "", 110, 0x11},
      {"convert_half2", {"double2"}, "half2", "cl_khr_fp16", 110, 0x11},
      {"convert_double2", {"half2"}, "double2", "cl_khr_fp64", 110, 0x11},
      {"convert_float", {"__clcc_half"}, "__clcc_float", "cl_khr_fp16", 110, 0x11},
      {"as_half4", {"__clcc_double"}, "half4", "cl_khr_fp64", 110, 0x11},
      {"as_double", {"half4"}, "__clcc_double", "cl_khr_fp64", 110, 0x11},
      {"as_short", {"__clcc_half"}, "__clcc_short", "cl_khr_fp16", 110, 0x11},
      {"as_int", {"char3"}, "__clcc_int", "", 110, 0x11},
      {"as_int", {"__clcc_short"}, "__clcc_int", "invalid", 110, 0x11},
      {"as_char8", {"__clcc_long"}, "char8", "", 110, 0x11},
      {"__sizeof5", {"half16"}, "__clcc_int", "cl_khr_fp16", 110, 0x11},
      {"get_enqueued_local_size", {"uint"}, "size_t", "", 200, 0x11},
      {"get_local_linear_id", {}, "size_t", "", 200, 0x01},
      {"__get_printf_buffer", {}, "*%16776960__clcc_char", "", 110, 0x01},
      {"__rs_native_powr", {"float4", "float4"}, "float4", "", 110, 0x20},
      {"zov_get_sub_group_local_id", {}, "uint", "cl_zov_sub_group_shuffle", 110, 0x01},
      {"zov_sub_group_shuffle", {"short2", "__clcc_int"}, "short2", "cl_zov_sub_group_shuffle", 110, 0x20},
      {"as_uintptr_t", {"half2"}, "uintptr_t", "cl_khr_fp16", 110, 0x11},
      {"as_ptrdiff_t", {"__clcc_double"}, "ptrdiff_t", "invalid", 110, 0x11},
      {"vload4", {"size_t", "*!C%16776962__clcc_float"}, "float4", "", 110, 0x22},
      {"acos", {"double3"}, "double3", "cl_khr_fp64", 110, 0x11},
      {"fmax", {"float5", "__clcc_float"}, "float5", "", 110, 0x21},
      {"ldexp", {"float4", "__clcc_int"}, "float4", "", 110, 0x21},
      {"ldexp", {"half5", "int5"}, "half5", "cl_khr_fp16", 110, 0x21},
      {"nan", {"ushort8"}, "half8", "cl_khr_fp16", 110, 0x11},
      {"nan", {"uint"}, "__clcc_float", "", 110, 0x11},
      {"ilogb", {"double4"}, "int4", "cl_khr_fp64", 110, 0x11},
      {"fract", {"float4", "*%16776961float4"}, "float4", "", 110, 0x20},
      {"sincos", {"__clcc_float", "*%16776963__clcc_float"}, "__clcc_float", "", 110, 0x20},
      {"frexp", {"half2", "*int2"}, "half2", "cl_khr_fp16", 110, 0x20},
      {"remquo", {"float3", "float3", "*%16776960int3"}, "float3", "", 110, 0x30},
      {"native_powr", {"float16", "float16"}, "float16", "", 110, 0x21},
      {"abs", {"int4"}, "uint4", "", 110, 0x11},
      {"abs", {"uint4"}, "uint4", "", 110, 0x11},
      {"abs_diff", {"__clcc_char", "__clcc_char"}, "uchar", "", 110, 0x21},
      {"upsample", {"short3", "ushort3"}, "int3", "", 110, 0x21},
      {"upsample", {"uchar", "uchar"}, "ushort", "", 110, 0x21},
      {"ctz", {"ulong16"}, "ulong16", "", 200, 0x11},
      {"popcount", {"__clcc_char"}, "__clcc_char", "", 120, 0x11},
      {"clamp", {"float4", "__clcc_float", "__clcc_float"}, "float4", "", 110, 0x31},
      {"max", {"uint8", "uint"}, "uint8", "", 110, 0x21},
      {"smoothstep", {"__clcc_half", "__clcc_half", "half4"}, "half4", "cl_khr_fp16", 110, 0x31},
      {"cross", {"half4", "half4"}, "half4", "", 110, 0x21},
      {"cross", {"half3", "half3"}, "half3", "cl_khr_fp16", 110, 0x21},
      {"cross", {"double4", "double4"}, "double4", "", 110, 0x21},
      {"length", {"float5"}, "__clcc_float", "", 110, 0x11},
      {"isequal", {"half8", "half8"}, "short8", "cl_khr_fp16", 110, 0x21},
      {"isequal", {"__clcc_double", "__clcc_double"}, "__clcc_int", "cl_khr_fp64", 110, 0x21},
      {"all", {"__clcc_long"}, "__clcc_int", "", 110, 0x11},
      {"select", {"float3", "float3", "int3"}, "float3", "", 110, 0x31},
      {"select", {"ulong2", "ulong2", "long2"}, "ulong2", "", 110, 0x31},
      {"select", {"__clcc_half", "__clcc_half", "ushort"}, "__clcc_half", "cl_khr_fp16", 110, 0x31},
      {"shuffle", {"float4", "uint8"}, "float8", "", 110, 0x21},
      {"shuffle2", {"char16", "char16", "uchar2"}, "char2", "", 110, 0x31},
      {"__opencl_binop_and", {"ulong4", "ulong4"}, "long4", "", 110, 0x21},
      {"dpa", {"uchar4", "uchar4", "uint"}, "uint", "", 110, 0x31},
      {"barrier", {"cl_mem_fence_flags"}, "__clcc_void", "", 110, 0x14},
      {"work_group_barrier", {"cl_mem_fence_flags", "memory_scope"}, "__clcc_void", "", 200, 0x24},
      {"get_fence", {"*!C%16776963__clcc_void"}, "cl_mem_fence_flags", "", 200, 0x10},
      {"get_fence", {"*!C__clcc_void"}, "cl_mem_fence_flags", "", 120, 0x10},
      {"work_group_reduce_add", {"__clcc_half"}, "__clcc_half", "", 200, 0x10},
      {"work_group_broadcast", {"__clcc_float", "size_t", "size_t", "size_t"}, "__clcc_float", "", 200, 0x40},
      {"async_work_group_copy", {"*%16776961double4", "*!C%16776960double4", "size_t", "event_t"}, "event_t",
       "cl_khr_fp64", 110, 0x40},
      {"async_work_group_strided_copy", {"*%16776960uchar3", "*!C%16776961uchar3", "size_t", "size_t", "event_t"},
       "event_t", "", 110, 0x50},
      {"prefetch", {"*!C%16776960double4", "size_t"}, "__clcc_void", "", 110, 0x20},
      {"wait_group_events", {"__clcc_int", "*%16776963event_t"}, "__clcc_void", "", 110, 0x24},
      {"create_user_event", {}, "clk_event_t", "", 110, 0x00},
      {"enqueue_marker", {"queue_t", "uint", "*clk_event_t", "*clk_event_t"}, "__clcc_int", "", 200, 0x40},
      {"ndrange_2D", {"*!Csize_t", "*!Csize_t"}, "ndrange_t", "", 200, 0x21},
      {"printf", {"*!C%16776962__clcc_char"}, "__clcc_int", "cl_zov_printf", 110, 0x18},
      {"zov_get_core_id", {}, "uint", "cl_zov_core_id", 110, 0x01},
      {"get_image_dim", {"__clcc_image2d_array_ro_t"}, "int2", "", 120, 0x11},
      {"get_image_dim", {"__clcc_image3d_rw_t"}, "int4", "", 200, 0x11},
      {"get_image_array_size", {"__clcc_image1d_array_wo_t"}, "size_t", "", 120, 0x11},
      {"get_image_width", {"__clcc_image2d_wo_t"}, "__clcc_int", "", 110, 0x11},
      {"read_imagef", {"__clcc_image2d_depth_rw_t", "sampler_t", "float2"}, "__clcc_float", "", 200, 0x32},
      {"read_imagef", {"__clcc_image1d_buffer_ro_t", "__clcc_int"}, "float4", "", 120, 0x22},
      {"read_imagei", {"__clcc_image2d_ro_t", "int2"}, "int4", "", 120, 0x22},
      {"read_imageh", {"__clcc_image3d_ro_t", "sampler_t", "float4"}, "half4", "cl_khr_fp16", 120, 0x32},
      {"read_imagef", {"__clcc_image3d_ro_t", "sampler_t", "float4"}, "float4", "", 110, 0x32},
      {"read_imageh", {"__clcc_image2d_rw_t", "int2"}, "half4", "", 200, 0x22},
      {"write_imagef", {"__clcc_image3d_wo_t", "int4", "float4"}, "__clcc_void", "cl_khr_3d_image_writes", 110, 0x30},
      {"write_imagef", {"__clcc_image2d_depth_wo_t", "int2", "__clcc_float"}, "__clcc_void", "", 200, 0x30},
      {"write_imageh", {"__clcc_image3d_wo_t", "int4", "half4"}, "__clcc_void", "", 110, 0x30},
      {"write_imageh", {"__clcc_image1d_buffer_rw_t", "__clcc_int", "half4"}, "__clcc_void", "", 200, 0x30},
      {"write_imageh", {"__clcc_image2d_wo_t", "int2", "half4"}, "__clcc_void", "cl_khr_fp16", 110, 0x30},
      {"vload8", {"size_t", "*!C%16776963uchar"}, "uchar8", "", 200, 0x22},
      {"vload2", {"size_t", "*!C__clcc_half"}, "half2", "cl_khr_fp16", 110, 0x22},
      {"vstore3", {"uint3", "size_t", "*%16776963uint"}, "__clcc_void", "", 200, 0x30},
      {"vstore2", {"half2", "size_t", "*%16776961__clcc_half"}, "__clcc_void", "cl_khr_fp16", 110, 0x30},
      {"vload_half3", {"size_t", "*!C%16776960__clcc_half"}, "float3", "", 110, 0x22},
      {"vloada_half", {"size_t", "*!C%16776963__clcc_half"}, "__clcc_float", "", 200, 0x22},
      {"vstore_half", {"__clcc_float", "size_t", "*%16776963__clcc_half"}, "__clcc_void", "", 110, 0x30},
      {"vstorea_half4_rtz", {"float4", "size_t", "*%16776963__clcc_half"}, "__clcc_void", "", 110, 0x30},
      {"vstore_half8", {"double8", "size_t", "*__clcc_half"}, "__clcc_void", "cl_khr_fp64", 110, 0x30},
      // Atomic objects are volatile; the 1.0 functions name their extension
      // by kind, and for 32-bit elements by address space.
      {"atom_add", {"*!V%16776961__clcc_int", "__clcc_int"}, "__clcc_int", "cl_khr_local_int32_base_atomics", 110,
       0x20},
      {"atom_min", {"*!V%16776960ulong", "ulong"}, "ulong", "cl_khr_int64_extended_atomics", 110, 0x20},
      {"atom_cmpxchg", {"*!V%16776960uint", "uint", "uint"}, "uint", "cl_khr_global_int32_base_atomics", 110, 0x30},
      {"atom_inc", {"*!V%16776961__clcc_long"}, "__clcc_long", "cl_khr_int64_base_atomics", 110, 0x10},
      {"atomic_xchg", {"*!V%16776961__clcc_float", "__clcc_float"}, "__clcc_float", "", 110, 0x20},
      {"atomic_compare_exchange_strong", {"*!Vatomic_int", "*__clcc_int", "__clcc_int"}, "__clcc_bool", "", 120,
       0x30},
      {"atomic_compare_exchange_strong", {"*!V%16776963atomic_double", "*%16776963__clcc_double", "__clcc_double"},
       "__clcc_bool", "", 200, 0x30},
      {"atomic_compare_exchange_strong_explicit",
       {"*!V%16776960atomic_uint", "*uint", "uint", "memory_order", "memory_order", "memory_scope"}, "__clcc_bool",
       "", 120, 0x60},
      {"atomic_load", {"*!V%16776963atomic_float"}, "__clcc_float", "", 200, 0x10},
      {"atomic_flag_clear_explicit", {"*!V%16776961atomic_flag", "memory_order"}, "__clcc_void", "", 120, 0x20},
      {"atomic_work_item_fence", {"cl_mem_fence_flags", "memory_order", "memory_scope"}, "__clcc_void", "", 120, 0x30},
  };
  for (const Case &C : Cases) {
    // Needs a named variable, because the pointer that find() returns refers to an element of this
    // vector and is used until the end of the iteration.
    std::vector<Offered> Records = offer(C.Name);
    const Offered *O = find(Records, C.Params);
    // Fatal, unlike the checks below, since they dereference the pointer. A failure here ends the
    // test, so the rows after it are not examined in that run.
    ASSERT_NE(O, nullptr) << C.Name << " has no record for its parameters";
    EXPECT_EQ(O->Return, C.Return) << C.Name;
    EXPECT_EQ(O->Extension, C.Extension) << C.Name;
    EXPECT_EQ(O->MinVersion, C.MinVersion) << C.Name;
    // The upper half of the byte is already implied by the match on Params, whose length was taken
    // from it. What this adds is the check of the four attribute bits.
    EXPECT_EQ(O->Flags, C.Flags) << C.Name;
  }
}

// Checks that certain operand combinations have no record at all, so that no overload is declared
// for them under any version or extension. clamp, for instance, takes a float4 with two scalar
// bounds but not a scalar with two float4 bounds.
TEST(BuiltinRecords, OperandsWithoutRecords) {
  struct Case {
    const char *Name;
    // A mistyped type string would also find nothing and let the row pass, so the spelling has to
    // be the one the generated records use, such as "__clcc_int" for the scalar but "int4" for the
    // vector.
    std::vector<std::string> Params;
  } Cases[] = {
      {"convert_int4", {"short8"}}, // another width
      {"as_int4", {"short4"}},      // a vector of another size
      {"as_char8", {"char5"}},      // width 5 is a size class of its own
      {"as_float4", {"float5"}},
      {"vstore4", {"float4", "size_t", "*%16776962__clcc_float"}}, // no store to __constant
      {"ldexp", {"float5", "__clcc_int"}},     // no scalar exponent at width 5
      {"sincos", {"__clcc_float", "*!C__clcc_float"}},
      {"native_sin", {"__clcc_half"}},
      {"half_sqrt", {"__clcc_double"}},
      {"upsample", {"__clcc_long", "ulong"}},
      {"mul24", {"short2", "short2"}},
      {"clamp", {"__clcc_float", "float4", "float4"}},
      {"smoothstep", {"__clcc_float", "__clcc_float", "float4"}},
      {"length", {"float8"}},
      {"cross", {"float2", "float2"}},
      {"any", {"uchar4"}},
      {"shuffle", {"float3", "uint4"}},
      {"shuffle", {"float4", "uint3"}},
      {"__opencl_binop_and", {"int5", "int5"}},
      {"__opencl_binop_and", {"__clcc_int", "__clcc_int"}},
      {"work_group_reduce_add", {"int2"}},
      {"work_group_reduce_add", {"__clcc_short"}},
      {"work_group_broadcast", {"__clcc_float", "size_t", "size_t", "size_t", "size_t"}},
      {"async_work_group_copy", {"*%16776960uint", "*!C%16776960uint", "size_t", "event_t"}},
      {"enqueue_marker", {"queue_t", "uint", "*!Cclk_event_t", "*clk_event_t"}},
      {"read_imagef", {"__clcc_image1d_buffer_ro_t", "sampler_t", "__clcc_int"}},
      {"read_imagei", {"__clcc_image2d_depth_ro_t", "sampler_t", "float2"}},
      {"write_imageh", {"__clcc_image3d_rw_t", "int4", "half4"}},
      {"write_imagei", {"__clcc_image2d_depth_wo_t", "int2", "__clcc_int"}},
      {"get_image_depth", {"__clcc_image2d_ro_t"}},
      {"vload_half", {"size_t", "*!C%16776960__clcc_float"}},
  };
  // The temporary vector lives until the end of this full expression, and the pointer is only
  // compared with null, so nothing refers to it afterwards.
  for (const Case &C : Cases)
    EXPECT_EQ(find(offer(C.Name), C.Params), nullptr) << C.Name;
}

TEST(BuiltinRecords, SameRecordsInOneOrderEveryRun) {
  // Every record reaches the hook once per run, in one fixed order.
  std::vector<Offered> First = offer("as_float3");
  // This call clears the global list and fills it again. First is unaffected because offer()
  // returned a copy.
  std::vector<Offered> Second = offer("as_float3");
  // Fatal, because the loop indexes both vectors with the size of the first.
  ASSERT_EQ(First.size(), Second.size());
  for (size_t I = 0; I < First.size(); ++I)
    EXPECT_EQ(First[I].Params, Second[I].Params);
}

} // namespace builtin_tables_test
