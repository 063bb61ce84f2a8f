//===- KernelInfoTest.cpp - Kernel metadata, arguments, images, names -----===//

#include "clcc/KernelInfo.h"

#include "CompilerTestSupport.h"
#include "clcc/ClccCompiler.h"
#include "clcc/OpenCLTypes.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Metadata.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Program.h"

#include "gtest/gtest.h"

using namespace clcc;
using namespace llvm;

namespace {

/// A kernel with five arguments and full argument metadata; the qualifier of
/// argument I is Qualifiers[I].
std::string argumentModule(const std::vector<std::string> &Qualifiers) {
  // The module text leaves node !4 undefined here although @k already refers to it; LLVM IR allows
  // such forward references, so the qualifier node can be appended last. The fifth entry of !1 is
  // a string where the others are integers, which makes argument 4 unreadable on purpose.
  std::string Text = R"IR(
target triple = "sarvoth32"
define void @k(float addrspace(1)* %a, i32 %b, float addrspace(1)* %c, i32 %d, i32 %e) !kernel_arg_addr_space !1 !kernel_arg_access_qual !2 !kernel_arg_type !3 !kernel_arg_type_qual !4 !kernel_arg_name !5 {
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (float addrspace(1)*, i32, float addrspace(1)*, i32, i32)* @k}
!1 = !{i32 1, i32 0, i32 1, i32 0, !"not a number"}
!2 = !{!"read_only", !"write_only", !"read_write", !"none", !"none"}
!3 = !{!"float*", !"int", !"float*", !"int", !"int"}
!5 = !{!"a", !"b", !"c", !"d", !"e"}
)IR";
  // For the qualifiers {"const", ""} this appends !4 = !{!"const", !""}. The strings go in
  // unescaped, so a quote or backslash in a qualifier would change the IR.
  Text += "!4 = !{";
  for (size_t I = 0; I < Qualifiers.size(); ++I)
    Text += (I ? ", !\"" : "!\"") + Qualifiers[I] + "\"";
  return Text + "}\n";
}

TEST(KernelArgInfoTest, QualifierBitsAccessAndAddressSpace) {
  CompilerFixture Fixture;
  ClccCompiler &Compiler = Fixture.compiler();
  // The module must be parsed into the compiler's own LLVMContext, because LLVM types and metadata
  // belong to one context and cannot be mixed with those of another.
  LLVMContext &Context = Compiler.getContext().getLLVMContext();
  Compiler.setModule(parseModule(Context, argumentModule({"const volatile", "const volatile", "pipe", "restrict ",
                                                           "volatile"})));

  struct Case {
    uint32_t Index;
    uint32_t Valid;
    const char *Name;
    const char *Type;
    uint32_t Access;
    uint32_t AddressSpace;
    // Expected bits follow OpenCL's numbering: const 1, restrict 2, volatile 4, pipe 8. "const
    // volatile" therefore reads as 1 + 4 = 5 on the float* argument a, yet the same text gives 0
    // on the int argument b, and "restrict " gives 0 on the int d. Qualifiers count for the
    // pointer arguments here and are dropped for the integers.
    uint64_t Qualifiers;
  } Cases[] = {
      {0, 1, "a", "float*", CLCC_ACCESS_READ_ONLY, 1, 5},
      {1, 1, "b", "int", CLCC_ACCESS_WRITE_ONLY, 0, 0},
      {2, 1, "c", "float*", CLCC_ACCESS_READ_WRITE, 1, 8},
      {3, 1, "d", "int", CLCC_ACCESS_NONE, 0, 0},
      {4, 0, nullptr, nullptr, 0, 0, 0}, // its address space is no integer
      {5, 0, nullptr, nullptr, 0, 0, 0}, // no such argument
  };
  for (const Case &C : Cases) {
    clcc_kernel_arg_info Info{};
    clcc_kernel_get_arg_info(Fixture.handle(), "k", C.Index, &Info);
    EXPECT_EQ(Info.valid, C.Valid) << "argument " << C.Index;
    // For an invalid argument only the valid flag is checked; the table makes no promise about the
    // other fields.
    if (!C.Valid)
      continue;
    EXPECT_STREQ(Info.arg_name, C.Name);
    EXPECT_STREQ(Info.type_name, C.Type);
    EXPECT_EQ(Info.access_qualifier, C.Access);
    EXPECT_EQ(Info.address_space, C.AddressSpace);
    EXPECT_EQ(Info.type_qualifier, C.Qualifiers) << "argument " << C.Index;
  }
  // An unknown kernel name is reported the same way as a bad index, by valid being 0.
  clcc_kernel_arg_info Info{};
  clcc_kernel_get_arg_info(Fixture.handle(), "missing", 0, &Info);
  EXPECT_EQ(Info.valid, 0u);
}

// Argument 0 is well formed in the four remaining lists, so valid can only turn 0 because the type
// qualifier list is absent. One missing kind is enough to reject the whole argument.
TEST(KernelArgInfoTest, MissingMetadataKindIsInvalid) {
  CompilerFixture Fixture;
  ClccCompiler &Compiler = Fixture.compiler();
  std::string Text = argumentModule({"", "", "", "", ""});
  // Only the attachment on @k is cut out; the definition of !4 stays behind as an unreferenced
  // node, which is still valid IR. If the search text were not found, replace would reject npos as
  // a position, so the test cannot run on an unchanged module by accident.
  Text.replace(Text.find("!kernel_arg_type_qual !4 "), strlen("!kernel_arg_type_qual !4 "), "");
  Compiler.setModule(parseModule(Compiler.getContext().getLLVMContext(), Text));
  clcc_kernel_arg_info Info{};
  clcc_kernel_get_arg_info(Fixture.handle(), "k", 0, &Info);
  EXPECT_EQ(Info.valid, 0u);
}

// The function "all" carries one well-formed node of each kind, "wrong" carries nodes of the right
// kind with unusable operands, and "with.dot" carries none. Bad attributes are expected to read as
// absent, not to fail the extraction.
TEST(KernelAttributesTest, ReadsEveryAttributeKindAndTreatsWrongOperandsAsMissing) {
  CompilerFixture Fixture;
  ClccCompiler &Compiler = Fixture.compiler();
  Compiler.setModule(parseModule(Compiler.getContext().getLLVMContext(), R"IR(
define void @all() !reqd_work_group_size !1 !reqd_work_group_size_multiple !2 !work_group_size_hint !3 !zov_thread_limit_hint !4 !kernel_attributes !5 {
  ret void
}
define void @wrong() !reqd_work_group_size !6 !zov_thread_limit_hint !7 !kernel_attributes !8 {
  ret void
}
define void @with.dot() {
  ret void
}
!opencl.kernels = !{!0, !9, !10, !11}
!0 = !{void ()* @all}
!1 = !{i32 8, i32 4, i32 2}
!2 = !{i64 16, i64 1, i64 1}
!3 = !{i32 1, i32 2, i32 3}
!4 = !{i64 4294967297}
!5 = !{!"reqd_work_group_size(8,4,2)"}
!6 = !{i32 8, !"x", i32 2}
!7 = !{}
!8 = !{i32 3}
!9 = !{void ()* @wrong}
!10 = !{!"no value reference"}
!11 = !{void ()* @with.dot}
)IR"));
  // Status 0 is expected even though list node !10 holds a string instead of a function. Such a
  // node is passed over, unlike a node that names a global variable, which
  // NoOrInvalidKernelInformation expects to fail.
  ASSERT_EQ(extractKernelAttributes(Compiler), 0);
  const ClccKernelAttributes &All = Compiler.findKernelAttributes("all");
  EXPECT_EQ(All.HasReqdWorkGroupSize, 1);
  // The two pointers span the three dimensions, so the vector compares all of them at once.
  EXPECT_EQ(std::vector<uint64_t>(All.ReqdWorkGroupSize, All.ReqdWorkGroupSize + 3), (std::vector<uint64_t>{8, 4, 2}));
  EXPECT_EQ(All.HasReqdWorkGroupSizeMultiple, 1);
  EXPECT_EQ(All.ReqdWorkGroupSizeMultiple[0], 16u);
  EXPECT_EQ(All.HasWorkGroupSizeHint, 1);
  EXPECT_EQ(All.WorkGroupSizeHint[2], 3u);
  EXPECT_EQ(All.HasThreadLimitHint, 1);
  // The metadata value 4294967297 is 2^32 + 1, so its low 32 bits are 1.
  EXPECT_EQ(All.ThreadLimitHint, 1u) << "kept to 32 bits";
  EXPECT_EQ(All.Text, "reqd_work_group_size(8,4,2)");

  // One string among the three sizes in !6 voids the whole attribute, including the valid 8 and 2.
  // The thread limit node !7 has no operand at all, and !8 holds an integer where text is wanted.
  const ClccKernelAttributes &Wrong = Compiler.findKernelAttributes("wrong");
  EXPECT_EQ(Wrong.HasReqdWorkGroupSize, 0);
  EXPECT_EQ(Wrong.HasThreadLimitHint, 0);
  EXPECT_EQ(Wrong.Text, "");

  // The dotted kernel still gets its table entry and can be looked up by name; only the printed
  // list omits it. Code that needs all kernels must therefore not rely on getKernelList.
  EXPECT_TRUE(Compiler.hasKernelEntry("with.dot"));
  std::vector<std::string> Listed(Compiler.getKernelList().begin(), Compiler.getKernelList().end());
  EXPECT_EQ(Listed, (std::vector<std::string>{"all", "wrong"})) << "a name with a dot stays out of the list";
}

TEST(KernelAttributesTest, NoOrInvalidKernelInformation) {
  struct Case {
    const char *What;
    const char *Options;
    const char *Module;
    // A program without kernels fails with 58 when binaries are wanted but gives 0 and a mere
    // warning when the container is bitcode alone. An invalid kernel node is a separate error with
    // its own log text and the same status.
    int Status;
    const char *Log;
  } Cases[] = {
      {"no kernel list, binaries asked for", "", "define void @f() {\n ret void\n}\n", 58,
       "error: program contains no kernel information\n"},
      {"no kernel list, bitcode alone", "-container=bc", "define void @f() {\n ret void\n}\n", 0,
       "warning: program contains no kernel information\n"},
      {"an empty kernel list", "", "!opencl.kernels = !{}\n", 58, "error: program contains no kernel information\n"},
      {"a kernel node naming a variable", "",
       "@g = global i32 0\ndefine void @f() {\n ret void\n}\n!opencl.kernels = !{!0, !1}\n!0 = !{void ()* @f}\n!1 = "
       "!{i32* @g}\n",
       58, "error: program contains invalid kernel information\n"},
  };
  // Context, options and compiler are built anew for each case, so the exact log comparison sees
  // no messages from the case before.
  for (const Case &C : Cases) {
    // The container request "bc" is a developer option.
    ClccContext Context(nullptr);
    ClccOptions Options(ClccTargetDesc(), /*Developer=*/true);
    ClccCompiler Compiler(Context, Options);
    // Options are parsed after the compiler was constructed with them, and the bitcode case only
    // passes if the compiler sees that later change. Parsing has to come before the extraction,
    // whose outcome depends on the container.
    ASSERT_EQ(Options.parseOptionText(C.Options, ModeBuild), 0) << C.What;
    Compiler.setModule(parseModule(Context.getLLVMContext(), C.Module));
    EXPECT_EQ(extractKernelAttributes(Compiler), C.Status) << C.What;
    EXPECT_EQ(Options.getBuildLog(), C.Log) << C.What;
    // In the last case the first node names the proper function @f, and only the second names the
    // variable @g. The table must still end up empty, so a failed extraction leaves no partial
    // result.
    EXPECT_TRUE(Compiler.getKernelTable().empty()) << C.What;
    EXPECT_TRUE(Compiler.getKernelList().empty()) << C.What;
  }
}

// Covers the older form of kernel metadata, where the nodes hang on the kernel list entry behind
// the function, and then the helpers that edit kernel lists and counters.
TEST(KernelMetadataTest, AttachReplaceAndCount) {
  LLVMContext Context;
  auto M = parseModule(Context, R"IR(
define void @k(i32 %a) {
  ret void
}
define void @n(i32 %a) {
  ret void
}
!opencl.kernels = !{!0, !3}
!0 = !{void (i32)* @k, !1, !2, !"not a node"}
!1 = !{!"kernel_arg_name", !"a"}
!2 = !{!"reqd_work_group_size", i32 1, i32 2, i32 3}
!3 = !{null}
!counter = !{!4}
!other = !{!4}
!4 = !{i64 5}
)IR");
  // Each operand after the function that is a node becomes function metadata: its first string is
  // the kind and the rest are the operands. The plain string in !0 and the entry !3 without a
  // function have to be tolerated.
  attachKernelMetadataToFunctions(*M);
  Function *K = M->getFunction("k");
  EXPECT_EQ(getMDTextOperand(K->getMetadata("kernel_arg_name"), 0), "a");
  uint64_t Z = 0;
  // The kind name is not part of the attached node, so the sizes 1, 2, 3 sit at indices 0 to 2 and
  // index 2 yields 3.
  ASSERT_TRUE(getMDIntegerOperand(K->getMetadata("reqd_work_group_size"), 2, Z));
  EXPECT_EQ(Z, 3u);

  Function *N = M->getFunction("n");
  EXPECT_EQ(isKernelFunction(*K), 1u);
  EXPECT_EQ(isKernelFunction(*N), 0u);
  // A null old function matches the entry whose function operand is null, here !3.
  replaceKernelFunction(*M, nullptr, N);
  EXPECT_EQ(isKernelFunction(*N), 1u) << "the node without a function got n";
  replaceKernelFunction(*M, K, N);
  EXPECT_EQ(isKernelFunction(*K), 0u);
  // The rewritten entry keeps four operands: the new function, the nodes !1 and !2, and the
  // string.
  EXPECT_EQ(getKernelList(*M)->getOperand(0)->getNumOperands(), 4u) << "further operands kept";

  NamedMDNode *Counter = M->getNamedMetadata("counter");
  // Both lists point to the same uniqued node !4 holding 5. The sum 5 + 3 = 8 has to go into a new
  // node set as the operand of this list, since changing !4 itself would also change "other".
  addToMetadataCounter(*Counter, 3);
  uint64_t Value = 0;
  ASSERT_TRUE(getMDIntegerOperand(Counter->getOperand(0), 0, Value));
  EXPECT_EQ(Value, 8u);
  ASSERT_TRUE(getMDIntegerOperand(M->getNamedMetadata("other")->getOperand(0), 0, Value));
  EXPECT_EQ(Value, 5u) << "the node shared with another list is left alone";
  NamedMDNode *Fresh = M->getOrInsertNamedMetadata("fresh");
  // An empty list counts as zero, so the first addition creates the operand with the value 7.
  addToMetadataCounter(*Fresh, 7);
  ASSERT_TRUE(getMDIntegerOperand(Fresh->getOperand(0), 0, Value));
  EXPECT_EQ(Value, 7u);

  uint64_t Wide = 0;
  // The constant is 1 shifted left by 70 in 96 bits and so needs 71 bits. The read still succeeds
  // and returns the largest 64-bit value instead of the low bits, which would be 0.
  MDNode *Big = MDNode::get(Context, ConstantAsMetadata::get(ConstantInt::get(Context, APInt(96, 1).shl(70))));
  ASSERT_TRUE(getMDIntegerOperand(Big, 0, Wide));
  EXPECT_EQ(Wide, ~uint64_t(0)) << "more than 64 significant bits read as all ones";
}

// In these rows the code is 1 for unsigned int, whether plain, in a vector or behind a pointer,
// and 0 for float, int and the sampler. Images have codes of their own, such as 5 for
// ocl_image2d_ro and 9 for ocl_image3d_wo.
TEST(DemangleTest, BuiltinNamesAndCodes) {
  struct Case {
    const char *Mangled;
    bool Understood;
    const char *Name;
    // One code is expected per parameter, with 0 for whatever cannot be resolved. In "_ZL3foojS_"
    // the S_ gives 0 because a builtin type such as j is no substitution candidate. The suffix in
    // "_Z5clonef.12" adds a second 0 after the one for f, so the code count can exceed the real
    // parameter count for cloned functions.
    std::vector<int32_t> Codes;
  } Cases[] = {
      {"_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f", true, "read_imagef", {5, 0, 0}},
      {"_Z6vload4jPU3AS1Kf", true, "vload4", {1, 0}},
      {"__opencl_binop_and", true, "__opencl_binop_and", {}},
      {"plain", false, nullptr, {}},
      {"_Z12write_imagei14ocl_image3d_woDv4_iDv4_j", true, "write_imagei", {9, 0, 1}},
      {"_ZL3foojS_", true, "foo", {1, 0}},
      // Substitutions: S_ is the vector, S0_ the qualified pointee, S1_ the pointer.
      {"_Z3barDv4_jPU3AS1KjS_S0_S1_", true, "bar", {1, 0, 1, 1, 1}},
      {"_Z3bazS5_", true, "baz", {0}}, // a candidate that does not exist
      {"_Z5clonef.12", true, "clone", {0, 0}},
      {"_Z99short", true, "short", {}}, // the length takes what remains
      {"_Z3fooQ", true, "foo", {0}},
      {"_Z18ocl_image1d_bufferf", true, "ocl_image1d_buffer", {0}},
  };
  for (const Case &C : Cases) {
    ClccDemangledName Result;
    ASSERT_EQ(demangleBuiltinName(C.Mangled, Result), C.Understood) << C.Mangled;
    // Name is null in the "plain" row and must not reach the string comparison below.
    if (!C.Understood)
      continue;
    EXPECT_EQ(Result.Name, C.Name) << C.Mangled;
    EXPECT_EQ(Result.ParameterCodes, C.Codes) << C.Mangled;
  }
}

TEST(DemangleTest, DecimalsAndNestingAreBounded) {
  // The number is 10 * (2^64 + 1), which would wrap to 10 in 64 bits and pass for a plausible name
  // length. All 21 digits must be consumed even after the limit is reached, so that parsing goes
  // on at "xyz".
  StringRef Digits = "184467440737095516170xyz";
  EXPECT_EQ(consumeDecimal(Digits), ~uint64_t(0)) << "saturates";
  EXPECT_EQ(Digits, "xyz");
  StringRef NoDigits = "x1";
  // Without a leading digit the result is 0 and the input does not move. A caller can tell this
  // from a written "0" only by checking whether the text became shorter.
  EXPECT_EQ(consumeDecimal(NoDigits), 0u);
  EXPECT_EQ(NoDigits, "x1");

  // Pointers nested beyond the bound consume nothing, so the name is not
  // understood as mangled; it does not start with "__" either.
  std::string Deep = "_Z1f" + std::string(100000, 'P') + "i";
  ClccDemangledName Result;
  EXPECT_FALSE(demangleBuiltinName(Deep, Result));
  std::string Shallow = "_Z1f" + std::string(8, 'P') + "i";
  // Eight levels lie within the bound. The chain of pointers is one parameter and takes the code
  // of its innermost type, 0 for int.
  ASSERT_TRUE(demangleBuiltinName(Shallow, Result));
  EXPECT_EQ(Result.ParameterCodes, std::vector<int32_t>{0});
}

/// Every built-in call that clang's own OpenCL header mangles demangles to
/// the name written in the source.
TEST(DemangleTest, ClangMangledBuiltinsDemangleToTheirNames) {
  auto Clang = sys::findProgramByName("clang-14");
  if (!Clang)
    GTEST_SKIP() << "clang-14 is not installed";
  // Each statement is pasted into one kernel body and may use only the arguments and locals
  // declared in Source below, so a new row may need a new variable there.
  struct Call {
    const char *Name;
    const char *Statement;
  } Calls[] = {
      {"vload4", "f4 = vload4(0, pf);"},
      {"vstore4", "vstore4(f4, 1, pf);"},
      {"vload_half", "f = vload_half(0, (global half *)pi);"},
      {"vstore_half_rte", "vstore_half_rte(f, 0, (global half *)pi);"},
      {"sin", "f = sin(f);"},
      {"native_exp", "f = native_exp(f);"},
      {"fma", "f4 = fma(f4, f4, f4);"},
      {"clamp", "i4 = clamp(i4, 0, 3);"},
      {"mad24", "u = mad24(u, u, u);"},
      {"popcount", "u = popcount(u);"},
      {"dot", "f = dot(f4, f4);"},
      {"isnan", "i4 = isnan(f4);"},
      {"select", "f4 = select(f4, f4, i4);"},
      {"shuffle", "f4 = shuffle(f4, u4);"},
      {"shuffle2", "f4 = shuffle2(f4, f4, u4);"},
      {"convert_int4_sat_rte", "i4 = convert_int4_sat_rte(f4);"},
      {"convert_float", "f = convert_float(u);"},
      {"read_imagef", "f4 = read_imagef(ir, s, (int2)(0, 0));"},
      {"read_imagei", "i4 = read_imagei(i3, s, (float4)(0));"},
      {"read_imageui", "u4 = read_imageui(ib, 0);"},
      {"write_imagef", "write_imagef(iw, (int2)(0, 0), f4);"},
      {"get_image_width", "u = get_image_width(ia);"},
      {"atomic_add", "u = atomic_add(pu, 1u);"},
      {"atomic_cmpxchg", "u = atomic_cmpxchg(pu, 1u, 2u);"},
      {"atom_xchg", "u = atom_xchg(pu, 1u);"},
      {"async_work_group_copy", "e = async_work_group_copy(lf, pf, 4, e);"},
      {"wait_group_events", "wait_group_events(1, &e);"},
      {"prefetch", "prefetch(pf, 4);"},
      {"get_global_id", "u = get_global_id(0);"},
      {"get_local_size", "u = get_local_size(1);"},
      {"barrier", "barrier(CLK_LOCAL_MEM_FENCE);"},
      {"mem_fence", "mem_fence(CLK_GLOBAL_MEM_FENCE);"},
      {"upsample", "i = upsample((short)1, (ushort)2);"},
      {"rotate", "u4 = rotate(u4, u4);"},
      {"length", "f = length(f4);"},
      {"fract", "f = fract(f, pf);"},
      {"sincos", "f = sincos(f, &f2);"},
      {"frexp", "f = frexp(f, &i);"},
      {"remquo", "f = remquo(f, f, &i);"},
      {"vload_half4", "f4 = vload_half4(0, (const global half *)pi);"},
  };
  std::string Source = "kernel void k(global float *pf, global int *pi, volatile global uint *pu, local float *lf, "
                       "read_only image2d_t ir, write_only image2d_t iw, read_only image3d_t i3, "
                       "read_only image2d_array_t ia, read_only image1d_buffer_t ib, sampler_t s) {\n"
                       "  float f = pf[0], f2 = 0; float4 f4 = 0; int i = 0; int4 i4 = 0; uint u = 1; uint4 u4 = 0;\n"
                       "  event_t e = 0;\n";
  for (const Call &C : Calls)
    Source += std::string("  ") + C.Statement + "\n";
  Source += "  pf[0] = f + f2 + f4.x + i + i4.x + u + u4.x;\n}\n";

  SmallString<64> Input, Output;
  ASSERT_FALSE(sys::fs::createTemporaryFile("oracle", "cl", Input));
  ASSERT_FALSE(sys::fs::createTemporaryFile("oracle", "ll", Output));
  {
    // The inner scope closes the stream, which flushes the source to disk before clang reads the
    // file.
    std::error_code Error;
    raw_fd_ostream OS(Input, Error);
    OS << Source;
  }
  // The cc1 mode skips the driver, so the triple and the output kind are given in full. The
  // default header supplies the overloadable declarations that make clang mangle the names. The
  // array only refers to the strings, which must outlive the call.
  StringRef Args[] = {*Clang, "-cc1", "-triple", "spir", "-finclude-default-header", "-O0", "-emit-llvm", "-o", Output,
                      Input};
  ASSERT_EQ(sys::ExecuteAndWait(*Clang, Args), 0) << Source;
  auto Text = MemoryBuffer::getFile(Output);
  ASSERT_TRUE(Text);
  LLVMContext Context;
  auto M = parseModule(Context, (*Text)->getBuffer());
  // Both files are deleted before M is checked, since a failing ASSERT_TRUE leaves the test at
  // once.
  sys::fs::remove(Input);
  sys::fs::remove(Output);
  ASSERT_TRUE(M);

  std::set<std::string> Demangled;
  // Built-ins appear only as declarations, while the kernel k is a definition and is skipped.
  // Names starting with "llvm." are intrinsics, which are not mangled.
  for (Function &F : *M) {
    if (!F.isDeclaration() || F.getName().startswith("llvm."))
      continue;
    ClccDemangledName Result;
    EXPECT_TRUE(demangleBuiltinName(F, Result)) << F.getName().str();
    // The code count must match the parameters of the IR function, so a misread type that swallows
    // or splits a parameter shows up even if the name is right.
    EXPECT_EQ(Result.ParameterCodes.size(), F.arg_size()) << F.getName().str();
    Demangled.insert(Result.Name);
  }
  // The sets are compared in both directions: nothing may demangle to a name that was not called,
  // and no called name may be missing. Overloads of one built-in fall together.
  std::set<std::string> Expected;
  for (const Call &C : Calls)
    Expected.insert(C.Name);
  for (const std::string &Name : Demangled)
    EXPECT_TRUE(Expected.count(Name)) << "unexpected " << Name;
  for (const Call &C : Calls)
    if (!Demangled.count(C.Name))
      ADD_FAILURE() << C.Name << " was not declared by clang or did not demangle to its name";
}

// The image sits at argument 0 in @first but at argument 1 in @second and @helper, so usage has to
// be followed by the position in each call. The recursive call in @helper must not make the
// analysis loop. In @local the image passes through a stack slot that is loaded twice, and only
// the second load reaches a read.
const char *const ImageModule = R"IR(
%opencl.image2d_ro_t = type opaque
%opencl.image2d_rw_t = type opaque
%opencl.sampler_t = type opaque
declare <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, <2 x i32>)
declare <4 x i32> @_Z11read_imagei14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, <2 x i32>)
declare <4 x i32> @_Z12read_imageui14ocl_image2d_rwDv2_i(%opencl.image2d_rw_t addrspace(1)*, <2 x i32>)
declare i32 @_Z15get_image_width14ocl_image2d_rw(%opencl.image2d_rw_t addrspace(1)*)

define void @helper(i32 %n, %opencl.image2d_ro_t addrspace(1)* %img, %opencl.sampler_t addrspace(2)* %s) {
  %r = call <4 x i32> @_Z11read_imagei14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %img, %opencl.sampler_t addrspace(2)* %s, <2 x i32> zeroinitializer)
  ; a program function that calls itself with the image
  call void @helper(i32 %n, %opencl.image2d_ro_t addrspace(1)* %img, %opencl.sampler_t addrspace(2)* %s)
  ret void
}
define void @first(%opencl.image2d_ro_t addrspace(1)* %img, %opencl.sampler_t addrspace(2)* %s, i32 addrspace(1)* %p) {
  %f = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %img, %opencl.sampler_t addrspace(2)* %s, <2 x i32> zeroinitializer)
  call void @helper(i32 0, %opencl.image2d_ro_t addrspace(1)* %img, %opencl.sampler_t addrspace(2)* %s)
  ret void
}
define void @second(i32 %x, %opencl.image2d_ro_t addrspace(1)* %img, %opencl.sampler_t addrspace(2)* %s) {
  call void @helper(i32 %x, %opencl.image2d_ro_t addrspace(1)* %img, %opencl.sampler_t addrspace(2)* %s)
  ret void
}
define void @local(%opencl.image2d_rw_t addrspace(1)* %img) {
  %slot = alloca %opencl.image2d_rw_t addrspace(1)*
  store %opencl.image2d_rw_t addrspace(1)* %img, %opencl.image2d_rw_t addrspace(1)** %slot
  %a = load %opencl.image2d_rw_t addrspace(1)*, %opencl.image2d_rw_t addrspace(1)** %slot
  %b = load %opencl.image2d_rw_t addrspace(1)*, %opencl.image2d_rw_t addrspace(1)** %slot
  %w = call i32 @_Z15get_image_width14ocl_image2d_rw(%opencl.image2d_rw_t addrspace(1)* %a)
  %u = call <4 x i32> @_Z12read_imageui14ocl_image2d_rwDv2_i(%opencl.image2d_rw_t addrspace(1)* %b, <2 x i32> zeroinitializer)
  ret void
}
!opencl.kernels = !{!0, !1, !2}
!0 = !{void (%opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, i32 addrspace(1)*)* @first}
!1 = !{void (i32, %opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*)* @second}
!2 = !{void (%opencl.image2d_rw_t addrspace(1)*)* @local}
)IR";

TEST(ImageUsageTest, ThroughProgramFunctionsAndLocalVariables) {
  CompilerFixture Fixture;
  ClccCompiler &Compiler = Fixture.compiler();
  Compiler.setModule(parseModule(Compiler.getContext().getLLVMContext(), ImageModule));
  ASSERT_EQ(extractKernelAttributes(Compiler), 0);
  ASSERT_EQ(analyzeImageUsage(Compiler), 0);

  struct Case {
    const char *Kernel;
    uint32_t Index;
    // For "first", float comes from its own read_imagef and signed from read_imagei inside
    // @helper. "second" reaches only the latter. For "local" the width query adds nothing, and
    // read_imageui alone sets unsigned.
    clcc_image_usage Usage; // float, half, signed, unsigned
  } Cases[] = {
      {"first", 0, {1, 0, 1, 0}},
      {"second", 1, {0, 0, 1, 0}},
      {"local", 0, {0, 0, 0, 1}},
  };
  for (const Case &C : Cases) {
    // Starting at 9 proves that the expected zeros are written by the call and not left over.
    clcc_image_usage Usage{9, 9, 9, 9};
    ASSERT_EQ(clcc_get_image_arg_usage(Fixture.handle(), C.Kernel, C.Index, &Usage), 0) << C.Kernel;
    EXPECT_EQ(Usage.float_type, C.Usage.float_type) << C.Kernel;
    EXPECT_EQ(Usage.half_type, C.Usage.half_type) << C.Kernel;
    EXPECT_EQ(Usage.signed_int_type, C.Usage.signed_int_type) << C.Kernel;
    EXPECT_EQ(Usage.unsigned_int_type, C.Usage.unsigned_int_type) << C.Kernel;
  }
  // A sampler, a plain pointer and an unknown kernel all return 3, and the caller's struct must
  // keep its old contents.
  clcc_image_usage Untouched{7, 7, 7, 7};
  EXPECT_EQ(clcc_get_image_arg_usage(Fixture.handle(), "first", 1, &Untouched), 3) << "a sampler is no image";
  EXPECT_EQ(clcc_get_image_arg_usage(Fixture.handle(), "first", 2, &Untouched), 3);
  EXPECT_EQ(clcc_get_image_arg_usage(Fixture.handle(), "none", 0, &Untouched), 3);
  EXPECT_EQ(Untouched.float_type, 7u);
}

TEST(OpenCLTypesTest, KindsByStructName) {
  LLVMContext Context;
  // StructType::create adds a numeric suffix when the name is already taken in the context. Kinds
  // must therefore be recognised with such a suffix, which the first row spells out as ".3".
  auto Opaque = [&](StringRef Name) { return StructType::create(Context, Name)->getPointerTo(1); };
  struct Case {
    Type *Ty;
    // Kind 1 stands for a pointer to an opaque struct with an unrelated name, and 0 for types that
    // do not qualify at all: a bare struct, a pointer to a struct with a body, or a pointer to
    // i32.
    unsigned Kind;
  } Cases[] = {
      {Opaque("opencl.image2d_ro_t.3"), 5},
      {Opaque("opencl.image1d_wo_t"), 10},
      {Opaque("opencl.image3d_rw_t"), 25},
      {Opaque("opencl.image2d_array_depth_ro_t"), 8},
      {Opaque("opencl.sampler_t"), 26},
      {Opaque("opencl_event_t"), 27},
      {Opaque("opencl.pipe_t_wo"), 29},
      {Opaque("opencl_queue_t"), 30},
      {Opaque("foo"), 1},
      {StructType::create(Context, "opencl.image2d_rw_t"), 0}, // not a pointer
      {StructType::create(Context, {Type::getInt32Ty(Context)}, "opencl.image2d_ro_t")->getPointerTo(), 0},
      {Type::getInt32PtrTy(Context), 0},
  };
  for (const Case &C : Cases) {
    std::string Name;
    // The temporary stream is destroyed at the end of the statement, so its text is complete in
    // Name before the message uses it.
    raw_string_ostream(Name) << *C.Ty;
    EXPECT_EQ(getOpenCLTypeKind(C.Ty), C.Kind) << Name;
  }
  EXPECT_TRUE(isReadOnlyImageType(Opaque("opencl.image1d_array_ro_t")));
  EXPECT_TRUE(isReadWriteImageType(Opaque("opencl.image2d_depth_rw_t")));
  // The name "opencl.sampler_t" is already in use in this context, so this type and the next one
  // carry a suffix and still have to be classified as samplers.
  EXPECT_FALSE(isOpenCLImageType(Opaque("opencl.sampler_t")));
  EXPECT_TRUE(isSamplerType(Opaque("opencl.sampler_t")));
}

TEST(OpenCLTypesTest, SplatGepIndicesAndNamedLists) {
  LLVMContext Context;
  auto M = parseModule(Context, R"IR(
@a = global [4 x [4 x i32]] zeroinitializer
define float @f(float %x, <4 x float> %v) {
  ret float %x
}
)IR");
  Function *F = M->getFunction("f");
  // The block holds nothing but the return, so its first instruction is also a valid insertion
  // point for the splat code.
  Instruction *Ret = &F->getEntryBlock().front();
  auto *Vec4 = FixedVectorType::get(Type::getFloatTy(Context), 4);
  Value *Splat = splatToType(F->getArg(0), Vec4, Ret);
  EXPECT_TRUE(isa<ShuffleVectorInst>(Splat));
  EXPECT_EQ(Splat->getType(), Vec4);
  // A value that already has the wanted type is returned as it is, with no new instruction.
  EXPECT_EQ(splatToType(F->getArg(1), Vec4, Ret), F->getArg(1));

  GlobalVariable *A = M->getGlobalVariable("a");
  Type *I32 = Type::getInt32Ty(Context);
  Constant *Inner = ConstantExpr::getGetElementPtr(A->getValueType(), A,
                                                   ArrayRef<Constant *>{ConstantInt::get(I32, 0),
                                                                        ConstantInt::get(I32, 1),
                                                                        ConstantInt::get(I32, 2)});
  Constant *Cast = ConstantExpr::getBitCast(Inner, Type::getInt8PtrTy(Context));
  SmallVector<Value *, 4> Indices;
  // The walk looks through the bitcast to the global @a. The GEP indices 0, 1, 2 come back as 2,
  // 1: innermost first, with the leading 0 that only steps over the pointer left out.
  EXPECT_EQ(collectConstantGEPIndices(Cast, Indices), A);
  ASSERT_EQ(Indices.size(), 2u);
  EXPECT_EQ(cast<ConstantInt>(Indices[0])->getZExtValue(), 2u);
  EXPECT_EQ(cast<ConstantInt>(Indices[1])->getZExtValue(), 1u);

  addFunctionToNamedList(*M, F, "list");
  // Adding the same function again must not create a second operand, so the list behaves as a set.
  addFunctionToNamedList(*M, F, "list");
  EXPECT_EQ(M->getNamedMetadata("list")->getNumOperands(), 1u);
  EXPECT_TRUE(isFunctionInNamedList(*M, F, "list"));
  EXPECT_EQ(getFirstFunctionOfNamedList(*M, "list"), F);
  // The list "other" does not exist yet, so setting it has to create it.
  setNamedListToFunction(*M, F, "other");
  EXPECT_TRUE(isFunctionInNamedList(*M, F, "other"));
  eraseNamedList(*M, "list");
  // Asking about an erased list gives false, so callers need not check first that the list exists.
  EXPECT_FALSE(isFunctionInNamedList(*M, F, "list"));
}

} // namespace
