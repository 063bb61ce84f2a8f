//===- KernelPrepareFuzzer.cpp - Kernel preparation of program modules ----===//
//
// Program binaries carry IR that reaches per-kernel code generation. The
// bytes choose a program module: kernel arguments of every kind, implicit
// uniforms with every kind of use, image built-ins of any arity, "blc" nodes
// of any shape, a program-scope constant block with function pointers
// behind element-address chains, and kernel lists of any shape. Every valid
// module gets a status; a prepared kernel module always verifies.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccCompiler.h"
#include "clcc/ClccContext.h"
#include "clcc/KernelCodeGen.h"
#include "clcc_interface.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include "vesk_fuzz_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace llvm;

namespace {

using vesk_fuzz::ByteReader;

// Turns the input bytes into the text of an LLVM IR module, parses it and hands each module that
// verifies to prepareKernelModule as kernel "k". The text is this fixed prelude plus snippets from
// the tables below, which generate picks by byte and completes by replacing markers. Text that
// does not parse or verify is dropped without a report, so a snippet naming a symbol the prelude
// lacks only costs coverage. One compiler, with its LLVMContext, serves all inputs of the process.
const char *const Prelude = R"(target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"
target triple = "sarvoth32"
%opencl.image2d_ro_t = type opaque
%opencl.image2d_wo_t = type opaque
%opencl.image2d_rw_t = type opaque
%opencl.image2d_array_ro_t = type opaque
%opencl.sampler_t = type opaque
%opencl.event_t = type opaque
%opencl_queue_t = type opaque
%opencl.pipe_t_ro = type opaque
%foo = type opaque
%pair = type { i32, float }
@__bifl_psv_const_init = addrspace(2) constant { i32, [2 x i32 (i32)*] } { i32 0, [2 x i32 (i32)*] [i32 (i32)* @f0, i32 (i32)* bitcast (i64 (i64)* @wide to i32 (i32)*)] }
@__bifl_global_size = external addrspace(999) global [3 x i32]
@__bifl_count = external addrspace(999) global i32
define internal i32 @f0(i32 %x) alwaysinline {
  %y = add i32 %x, 1
  ret i32 %y
}
define internal i64 @wide(i64 %x) {
  ret i64 %x
}
declare %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32)
declare <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(%opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, <2 x float>)
declare <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)*, <2 x i32>)
declare <4 x float> @_Z11read_imagef14ocl_image2d_ro(%opencl.image2d_ro_t addrspace(1)*)
declare void @_Z12write_imagef14ocl_image2d_woDv2_iDv4_f(%opencl.image2d_wo_t addrspace(1)*, <2 x i32>, <4 x float>)
declare <4 x i32> @_Z11read_imagei20ocl_image2d_array_ro11ocl_samplerDv4_i(%opencl.image2d_array_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, <4 x i32>, i32)
)";

/// Kernel argument kinds: the type and a statement using argument %aN.
struct ArgumentKind {
  // Goes before the argument's name in the parameter list, so it may carry a byval attribute,
  // which generate cuts off for the kernel's function type.
  const char *Type;
  // All "#" of one statement get the same number, so %s# and %t# in it can refer to each other.
  const char *Use; // "%N" stands for the argument, "#" for a fresh number
};

// A type may appear in several rows, each with another use. The pick is a byte modulo the row
// count, so adding a row changes which module an existing input builds.
const ArgumentKind ArgumentKinds[] = {
    {"float addrspace(1)*", "store float 1.0, float addrspace(1)* %N"},
    {"float", "%t# = fadd float %N, 1.0"},
    {"%opencl.image2d_ro_t addrspace(1)*",
     "%s# = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 16)\n"
     "  %t# = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(%opencl.image2d_ro_t "
     "addrspace(1)* %N, %opencl.sampler_t addrspace(2)* %s#, <2 x float> zeroinitializer)"},
    {"%opencl.image2d_ro_t addrspace(1)*",
     "%t# = call <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)* %N, "
     "<2 x i32> zeroinitializer)"},
    {"%opencl.image2d_ro_t addrspace(1)*",
     "%t# = call <4 x float> @_Z11read_imagef14ocl_image2d_ro(%opencl.image2d_ro_t addrspace(1)* %N)"},
    {"%opencl.image2d_wo_t addrspace(1)*",
     "call void @_Z12write_imagef14ocl_image2d_woDv2_iDv4_f(%opencl.image2d_wo_t addrspace(1)* %N, <2 x i32> "
     "zeroinitializer, <4 x float> zeroinitializer)"},
    {"%opencl.image2d_array_ro_t addrspace(1)*",
     "%t# = call <4 x i32> @_Z11read_imagei20ocl_image2d_array_ro11ocl_samplerDv4_i(%opencl.image2d_array_ro_t "
     "addrspace(1)* %N, %opencl.sampler_t addrspace(2)* null, <4 x i32> zeroinitializer, i32 0)"},
    {"%opencl.image2d_rw_t addrspace(1)*", "%t# = bitcast %opencl.image2d_rw_t addrspace(1)* %N to i8 addrspace(1)*"},
    {"%opencl.sampler_t addrspace(2)*", "%t# = bitcast %opencl.sampler_t addrspace(2)* %N to i8 addrspace(2)*"},
    {"%pair* byval(%pair)", "%g# = getelementptr %pair, %pair* %N, i32 0, i32 1\n  %t# = load float, float* %g#"},
    {"%pair* byval(%pair)", "%g# = getelementptr %pair, %pair* %N, i32 0, i32 0\n  store i32 3, i32* %g#"},
    {"%pair* byval(%pair)", "%t# = load %pair, %pair* %N"},
    {"i32* byval(i32)", "%t# = load i32, i32* %N"},
    {"%opencl.event_t*", "%t# = bitcast %opencl.event_t* %N to i8*"},
    {"[2 x i32]", "%t# = extractvalue [2 x i32] %N, 1"},
    {"%foo addrspace(1)*", "%t# = bitcast %foo addrspace(1)* %N to i8 addrspace(1)*"},
    {"%opencl_queue_t*", "%t# = bitcast %opencl_queue_t* %N to i8*"},
    {"%opencl.pipe_t_ro addrspace(1)*", "%t# = bitcast %opencl.pipe_t_ro addrspace(1)* %N to i8 addrspace(1)*"},
    {"i32 (i32)*", "%t# = call i32 %N(i32 1), !blc !B"},
    {"<3 x float>", "%t# = extractelement <3 x float> %N, i32 0"},
};

/// Statements of the body that use no argument.
const char *const Statements[] = {
    "%t# = load [3 x i32], [3 x i32] addrspace(999)* @__bifl_global_size",
    "%c# = bitcast [3 x i32] addrspace(999)* @__bifl_global_size to <3 x i32> addrspace(999)*\n"
    "  %t# = load <3 x i32>, <3 x i32> addrspace(999)* %c#",
    "store i32 1, i32 addrspace(999)* @__bifl_count",
    "%t# = load i32, i32 addrspace(999)* getelementptr ([3 x i32], [3 x i32] addrspace(999)* "
    "@__bifl_global_size, i32 0, i32 1)",
    "%p# = getelementptr { i32, [2 x i32 (i32)*] }, { i32, [2 x i32 (i32)*] } addrspace(2)* "
    "@__bifl_psv_const_init, i32 0, i32 1, i32 IDX\n"
    "  %f# = load i32 (i32)*, i32 (i32)* addrspace(2)* %p#\n  %t# = call i32 %f#(i32 2)",
    "%t# = ptrtoint i32 (i32)* @f0 to i32",
};

// Bodies for node !0, which the indirect call's "!blc !B" ends up naming: no entry, a function
// whose type fits the call, one whose type differs, a name with no function, a repeated name, and
// an operand that is not a string.
const char *const BlockNodes[] = {"!{}", "!{!\"f0\"}", "!{!\"wide\"}", "!{!\"nothing\"}", "!{!\"f0\", !\"f0\"}",
                                  "!{i32 1}"};

// These use node !1 because !0 is taken by the block node. Only the second row names the kernel
// function itself; the others give no list, an empty node, a null entry or a string.
const char *const KernelLists[] = {"", "!opencl.kernels = !{!1}\n!1 = !{KERNEL}\n", "!opencl.kernels = !{!1}\n!1 = !{}\n",
                                   "!opencl.kernels = !{!1}\n!1 = !{null}\n", "!opencl.kernels = !{!1}\n!1 = !{!\"k\"}\n"};

// From must not be empty: an empty string is found at every position and the loop would not end.
std::string replaceAll(std::string Text, StringRef From, StringRef To) {
  size_t At = 0;
  while ((At = Text.find(From.str(), At)) != std::string::npos) {
    Text.replace(At, From.size(), To.str());
    // Resumes behind the inserted text, so a To that contains From is not expanded again.
    At += To.size();
  }
  return Text;
}

// For a single "float" argument, Params becomes "float %a0", KernelType "float" and the body line
// "%t0 = fadd float %a0, 1.0". The order of the reads is the input format: moving one changes what
// existing inputs build.
std::string generate(ByteReader &In) {
  std::string Params, Body, KernelType;
  // Shared by both loops, so body statements number on from the arguments' ones: after two
  // arguments the first statement gets 2, and no value name is defined twice.
  unsigned Fresh = 0;
  unsigned Arguments = In.next() % 6;
  std::string Block = BlockNodes[In.next() % (sizeof(BlockNodes) / sizeof(*BlockNodes))];
  for (unsigned I = 0; I < Arguments; ++I) {
    const ArgumentKind &Kind = ArgumentKinds[In.next() % (sizeof(ArgumentKinds) / sizeof(*ArgumentKinds))];
    std::string Name = "%a" + std::to_string(I);
    Params += (I ? ", " : "") + std::string(Kind.Type) + " " + Name;
    std::string Type = Kind.Type;
    // "%pair* byval(%pair)" becomes "%pair*". A function type cannot hold parameter attributes,
    // and the kernel list must name @k with exactly its defined type to parse.
    if (size_t Space = Type.find(" byval"); Space != std::string::npos)
      Type.erase(Space);
    KernelType += (I ? ", " : "") + Type;
    Body += "  " + replaceAll(replaceAll(Kind.Use, "%N", Name), "#", std::to_string(Fresh++)) + "\n";
  }
  unsigned Count = In.next() % 4;
  for (unsigned I = 0; I < Count; ++I) {
    std::string Statement = Statements[In.next() % (sizeof(Statements) / sizeof(*Statements))];
    // The byte is read even when the statement has no IDX, so each statement takes two. The
    // function table has two elements, so 2 and 3 index past its end.
    Statement = replaceAll(Statement, "IDX", std::to_string(In.next() % 4));
    Body += "  " + replaceAll(Statement, "#", std::to_string(Fresh++)) + "\n";
  }
  std::string Text = Prelude;
  Text += "define void @k(" + Params + ")" + (In.next() & 1 ? " alwaysinline" : "") + " {\n" + Body +
          "  ret void\n}\n";
  Text += "!0 = " + Block + "\n";
  std::string List = KernelLists[In.next() % (sizeof(KernelLists) / sizeof(*KernelLists))];
  Text += replaceAll(List, "KERNEL", "void (" + KernelType + ")* @k");
  // Done last, over the whole text, since the marker sits in argument snippets already copied into
  // the body. The match is case-sensitive and leaves "!blc" alone.
  return replaceAll(Text, "!B", "!0");
}

// The context has to be created first, because the compiler is created on it.
struct Compiler {
  clcc_context Context = nullptr;
  clcc_compiler Handle = nullptr;
  Compiler() {
    clcc_context_create(&Context, nullptr);
    clcc_compiler_create(1, 32, 0, Context, &Handle);
  }
  clcc::ClccCompiler &object() { return *reinterpret_cast<clcc::ClccCompiler *>(Handle); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Built on the first input and never deleted. LLVM keeps named struct types as long as their
  // context, so the prelude's types get a numbered suffix in later modules.
  static Compiler *Shared = new Compiler();
  ByteReader In{Data, Size};
  std::string Text = generate(In);
  SMDiagnostic Error;
  std::unique_ptr<Module> M =
      parseAssemblyString(Text, Error, Shared->object().getContext().getLLVMContext());
  // verifyModule returns true for a broken module. Such input is outside what preparation has to
  // handle, so it is no finding.
  if (!M || verifyModule(*M))
    return 0;
  Shared->object().setModule(std::move(M));
  clcc::PreparedKernel Prepared;
  int Status = clcc::prepareKernelModule(Shared->object(), "k", Prepared);
  // Any other status counts as a refusal, and Prepared is then not looked at.
  if (Status == 0) {
    std::string Report;
    raw_string_ostream OS(Report);
    // Success without a module is a failure too; the null test comes first because the verifier
    // needs a module to read.
    if (!Prepared.Module || verifyModule(*Prepared.Module, &OS)) {
      // Prints the generated IR, as the raw input bytes do not show which module failed.
      errs() << Text << "\n" << OS.str();
      std::abort();
    }
  }
  return 0;
}
