//===- KernelCodeGenTest.cpp - Per-kernel code generation -----------------===//

#include "CompilerTestSupport.h"

#include "../frontend/bench/BenchKernels.h"
#include "clcc/ClccKernel.h"
#include "clcc/KernelCodeGen.h"

#include "QVB2ObjectFile.h"
#include "SarvothFixups.h"
#include "frontend_ext/ObjectRecognition.h"
#include "SarvothIRHelpers.h"
#include "ShaderMDWriter.h"
#include "cmpbe_chunk.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"

#include <cstdio>
#include <cstring>

using namespace llvm;

namespace clcc {
namespace {

// Checks the path from an OpenCL program to per-kernel binaries stage by stage: container type
// descriptions, symbol and resource metadata, preparation of a kernel's module, lowering of image
// built-ins, the back end run and relocation patching. Helpers first build IR text and read calls
// and metadata back from modules; fixtures then own the context or compiler that those modules
// live in. Many tests feed hand-written IR so that a lowering meets one exact shape, while the
// real programs near the end go through the C interface. The header here gives the IR 32-bit
// pointers, on which many expected sizes and offsets depend.
constexpr const char *Header32 = "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n"
                                 "target triple = \"sarvoth32\"\n";

// The StringRef borrows the caller's text only until the result is built, and the Twine is turned
// into a std::string within the same expression because it merely refers to its operands.
std::string ir(StringRef Body) { return (Twine(Header32) + Body).str(); }

/// Calls in F of functions whose name begins with Prefix.
std::vector<CallInst *> callsTo(Function &F, StringRef Prefix) {
  // getCalledFunction gives null for a call through a pointer, so indirect calls are left out
  // whatever the prefix. An empty prefix matches any direct call, intrinsics included. Calls come
  // back in instruction order, which lets tests index the result.
  std::vector<CallInst *> Calls;
  for (Instruction &I : instructions(F))
    if (auto *Call = dyn_cast<CallInst>(&I))
      if (Function *Callee = Call->getCalledFunction(); Callee && Callee->getName().startswith(Prefix))
        Calls.push_back(Call);
  return Calls;
}

// Walks the functions in module order; declarations have no instructions and add nothing. The
// match is on a prefix, so asking for "__enqueue_kernel_basic" also counts calls of
// "__enqueue_kernel_basic_events".
std::vector<CallInst *> callsTo(Module &M, StringRef Prefix) {
  std::vector<CallInst *> Calls;
  for (Function &F : M)
    for (CallInst *Call : callsTo(F, Prefix))
      Calls.push_back(Call);
  return Calls;
}

/// The "symbols" entry named Name: its key/value pairs after the name.
const MDNode *findSymbol(const Module &M, StringRef Name) {
  // Null means either that the module has no "symbols" list or that no entry has the name;
  // symbolInt takes both. If two entries shared a name, the first would be returned.
  const NamedMDNode *Symbols = M.getNamedMetadata("symbols");
  if (!Symbols)
    return nullptr;
  for (const MDNode *Node : Symbols->operands())
    if (auto *Lead = dyn_cast<MDString>(Node->getOperand(0)); Lead && Lead->getString() == Name)
      return Node;
  return nullptr;
}

// INT64_MIN rather than -1 or 0, because -1 is a real value here: the "address" key of a fresh
// symbol is expected to be -1.
constexpr int64_t Absent = INT64_MIN;

/// The integer value of a symbol's key; Absent when not written.
int64_t symbolInt(const MDNode *Symbol, StringRef Key) {
  // Taking null lets callers nest symbolInt(findSymbol(...)) and get a failed comparison instead
  // of a crash. A test that expects Absent must first assert that the symbol exists, or a missing
  // symbol would pass as a missing key.
  if (!Symbol)
    return Absent;
  for (unsigned I = 1; I + 1 < Symbol->getNumOperands(); I += 2)
    if (auto *Name = dyn_cast<MDString>(Symbol->getOperand(I)); Name && Name->getString() == Key)
      if (auto *Value = mdconst::dyn_extract<ConstantInt>(Symbol->getOperand(I + 1)))
        return Value->getSExtValue();
  return Absent;
}

// Compares the zero-extended value, so an i32 -1 equals 0xFFFFFFFF and not UINT64_MAX. Anything
// but an integer constant, a null pointer included, gives false.
bool isConstant(Value *V, uint64_t N) {
  auto *C = dyn_cast<ConstantInt>(V);
  return C && C->getZExtValue() == N;
}

/// The resource entries of a list as "name:count".
std::vector<std::string> resources(const Module &M, StringRef List) {
  // A module without the list gives an empty vector, the same as an empty list. Results keep the
  // list's order, so the expected vectors in the tests fix the order of the entries as well as
  // their counts.
  std::vector<std::string> Result;
  if (const NamedMDNode *Node = M.getNamedMetadata(List))
    for (const MDNode *Entry : Node->operands()) {
      // The name lies one level down: operand 0 of an entry is itself a node whose first operand
      // is the string, and operand 1 is the count. The casts assert on any other shape.
      auto *Name = cast<MDString>(cast<MDNode>(Entry->getOperand(0))->getOperand(0));
      Result.push_back(Name->getString().str() + ":" +
                       std::to_string(mdconst::extract<ConstantInt>(Entry->getOperand(1))->getZExtValue()));
    }
  return Result;
}

//===----------------------------------------------------------------------===//
// Container type descriptions
//===----------------------------------------------------------------------===//

struct TypeFixture {
  // Declared before the module so that it is destroyed after it: members go in reverse order, and
  // a module must not outlive its context.
  LLVMContext Ctx;
  std::unique_ptr<Module> M;
  // One arena serves the builds and symbol entries of a test and lives until the fixture goes,
  // which is as long as the tests read the descriptions.
  SymbolArena Arena;
  explicit TypeFixture(StringRef Types = "") {
    M = parseModule(Ctx, ir(Types));
  }
  // Gives a pointer to the named struct in address space 1. The name is written without the
  // percent sign and has to be declared in the fixture's text, since getTypeByName gives null for
  // an unknown name and PointerType::get needs a real type.
  Type *named(StringRef Name) { return PointerType::get(StructType::getTypeByName(Ctx, Name), 1); }
  // Desc starts zeroed, so a record pointer found non-null afterwards was set by the builder; the
  // tests tell the record kinds apart that way. A failed build is expected by passing its status,
  // and the result is then ignored.
  cmpbe_chunk_TYPE build(Type *Ty, int ExpectedStatus = 0) {
    cmpbe_chunk_TYPE Desc{};
    EXPECT_EQ(buildContainerType(Ty, M->getDataLayout(), Desc, Arena), ExpectedStatus);
    return Desc;
  }
};

// Declaring a type is enough for named() to find it; no value has to use it. The last two are
// recursive in different ways: %node holds a pointer to an array of pointers to itself, while
// %deep holds such an array directly.
constexpr const char *OpaqueTypes = "%opencl.image1d_ro_t = type opaque\n"
                                    "%opencl.image1d_buffer_ro_t = type opaque\n"
                                    "%opencl.image1d_array_ro_t = type opaque\n"
                                    "%opencl.image2d_ro_t = type opaque\n"
                                    "%opencl.image2d_array_ro_t = type opaque\n"
                                    "%opencl.image2d_depth_ro_t = type opaque\n"
                                    "%opencl.image2d_array_depth_ro_t = type opaque\n"
                                    "%opencl.image3d_ro_t = type opaque\n"
                                    "%opencl.image1d_wo_t = type opaque\n"
                                    "%opencl.image1d_buffer_wo_t = type opaque\n"
                                    "%opencl.image1d_array_wo_t = type opaque\n"
                                    "%opencl.image2d_wo_t = type opaque\n"
                                    "%opencl.image2d_array_wo_t = type opaque\n"
                                    "%opencl.image2d_depth_wo_t = type opaque\n"
                                    "%opencl.image2d_array_depth_wo_t = type opaque\n"
                                    "%opencl.image3d_wo_t = type opaque\n"
                                    "%opencl.image1d_rw_t = type opaque\n"
                                    "%opencl.image1d_buffer_rw_t = type opaque\n"
                                    "%opencl.image1d_array_rw_t = type opaque\n"
                                    "%opencl.image2d_rw_t = type opaque\n"
                                    "%opencl.image2d_array_rw_t = type opaque\n"
                                    "%opencl.image2d_depth_rw_t = type opaque\n"
                                    "%opencl.image2d_array_depth_rw_t = type opaque\n"
                                    "%opencl.image3d_rw_t = type opaque\n"
                                    "%opencl.sampler_t = type opaque\n"
                                    "%opencl_event_t = type opaque\n"
                                    "%opencl.pipe_t_ro = type opaque\n"
                                    "%opencl.pipe_t_wo = type opaque\n"
                                    "%opencl_queue_t = type opaque\n"
                                    "%foo = type opaque\n"
                                    "%node = type { [2 x %node*]* }\n"
                                    "%deep = type { [2 x %deep*] }\n";

// The kinds are spelled out because no one rule gives them. For the six shapes without depth,
// write-only is read-only plus 6 (15 and 21, 20 and 26), but read-write follows no fixed step (63,
// 68, 66), and the depth images run on from 69 to 74.
TEST(ContainerTypeTest, SamplerKindsOfEveryImageAndTheSampler) {
  TypeFixture F(OpaqueTypes);
  const struct {
    const char *Name;
    uint32_t Kind;
  } Rows[] = {
      {"opencl.image1d_ro_t", 15},           {"opencl.image1d_wo_t", 21},          {"opencl.image1d_rw_t", 63},
      {"opencl.image1d_buffer_ro_t", 16},    {"opencl.image1d_buffer_wo_t", 22},   {"opencl.image1d_buffer_rw_t", 68},
      {"opencl.image1d_array_ro_t", 17},     {"opencl.image1d_array_wo_t", 23},    {"opencl.image1d_array_rw_t", 66},
      {"opencl.image2d_ro_t", 18},           {"opencl.image2d_wo_t", 24},          {"opencl.image2d_rw_t", 64},
      {"opencl.image2d_array_ro_t", 19},     {"opencl.image2d_array_wo_t", 25},    {"opencl.image2d_array_rw_t", 67},
      {"opencl.image2d_depth_ro_t", 69},     {"opencl.image2d_depth_wo_t", 70},    {"opencl.image2d_depth_rw_t", 71},
      {"opencl.image2d_array_depth_ro_t", 72}, {"opencl.image2d_array_depth_wo_t", 73},
      {"opencl.image2d_array_depth_rw_t", 74}, {"opencl.image3d_ro_t", 20},        {"opencl.image3d_wo_t", 26},
      {"opencl.image3d_rw_t", 65},           {"opencl.sampler_t", 14},
  };
  for (const auto &Row : Rows) {
    cmpbe_chunk_TYPE Desc = F.build(F.named(Row.Name));
    // The assertion has to stop the test here, since the next line dereferences the record.
    ASSERT_NE(Desc.tpsa, nullptr) << Row.Name;
    EXPECT_EQ(Desc.tpsa->kind, Row.Kind) << Row.Name;
  }
}

TEST(ContainerTypeTest, RecordKindsAndRefusals) {
  TypeFixture F(OpaqueTypes);
  Type *Float4 = FixedVectorType::get(Type::getFloatTy(F.Ctx), 4);
  // vector_size counts elements and scalar_size describes one of them, while stride covers the
  // whole vector: 4 elements of 4 bytes give 16.
  cmpbe_chunk_TYPE Vector = F.build(Float4);
  ASSERT_NE(Vector.tpge, nullptr);
  EXPECT_EQ(Vector.tpge->scalar_type, CMPBE_TPGE_SCALAR_TYPE_FLOAT);
  EXPECT_EQ(Vector.tpge->vector_size, 4);
  EXPECT_EQ(Vector.tpge->scalar_size, CMPBE_TPGE_SCALAR_SIZE_32);
  EXPECT_EQ(Vector.tpge->stride, 16u);
  EXPECT_EQ(Vector.tpge->aux_qualifier, 8u);

  // An i1 has a single bit of value but takes a byte in memory, and it is the 8-bit size that the
  // record carries.
  cmpbe_chunk_TYPE Bool = F.build(Type::getInt1Ty(F.Ctx));
  EXPECT_EQ(Bool.tpge->scalar_type, CMPBE_TPGE_SCALAR_TYPE_BOOL);
  EXPECT_EQ(Bool.tpge->scalar_size, CMPBE_TPGE_SCALAR_SIZE_8);
  EXPECT_EQ(F.build(Type::getInt64Ty(F.Ctx)).tpge->scalar_size, CMPBE_TPGE_SCALAR_SIZE_64);
  EXPECT_EQ(F.build(Type::getHalfTy(F.Ctx)).tpge->scalar_size, CMPBE_TPGE_SCALAR_SIZE_16);

  // scalar_size here is the width of the pointer itself, 32 bits from the p:32:32 layout, and the
  // pointee has a record of its own behind pointed_type. LLVM integers carry no sign, so a plain
  // i32 is described as signed.
  cmpbe_chunk_TYPE IntPointer = F.build(Type::getInt32PtrTy(F.Ctx, 1));
  ASSERT_NE(IntPointer.tppo, nullptr);
  EXPECT_EQ(IntPointer.tppo->scalar_size, CMPBE_TPGE_SCALAR_SIZE_32);
  EXPECT_EQ(IntPointer.tppo->address_space, CMPBE_TPPO_ADDRESS_SPACE_GLOBAL);
  ASSERT_NE(IntPointer.tppo->pointed_type.tpge, nullptr);
  EXPECT_EQ(IntPointer.tppo->pointed_type.tpge->scalar_type, CMPBE_TPGE_SCALAR_TYPE_SINT);
  // Several IR address spaces share one container value: 0 and 5 are private, 1 and 4 global, 2
  // and 999 constant. The mapping therefore cannot be run backwards. The value 999 is the space
  // that the implicit uniforms are declared in further down.
  const std::pair<unsigned, cmpbe_chunk_TPPO_address_space> Spaces[] = {
      {0, CMPBE_TPPO_ADDRESS_SPACE_PRIVATE}, {2, CMPBE_TPPO_ADDRESS_SPACE_CONSTANT},
      {3, CMPBE_TPPO_ADDRESS_SPACE_LOCAL},   {4, CMPBE_TPPO_ADDRESS_SPACE_GLOBAL},
      {5, CMPBE_TPPO_ADDRESS_SPACE_PRIVATE}, {999, CMPBE_TPPO_ADDRESS_SPACE_CONSTANT}};
  for (const auto &Space : Spaces)
    EXPECT_EQ(F.build(Type::getInt8PtrTy(F.Ctx, Space.first)).tppo->address_space, Space.second) << Space.first;

  // struct { char c; int *p; }: the pointer member is a byte pointer.
  auto *Struct = StructType::get(F.Ctx, {Type::getInt8Ty(F.Ctx), Type::getInt32PtrTy(F.Ctx, 1)});
  // The i8 sits at offset 0. The pointer needs 4-byte alignment, so three bytes of padding put it
  // at 4, and the struct ends at 8, which is its stride.
  cmpbe_chunk_TYPE Record = F.build(Struct);
  ASSERT_NE(Record.tpst, nullptr);
  EXPECT_EQ(Record.tpst->stride, 8u);
  ASSERT_EQ(Record.tpst->nof_members, 2u);
  EXPECT_EQ(Record.tpst->tpse[0].offset, 0u);
  EXPECT_EQ(Record.tpst->tpse[1].offset, 4u);
  EXPECT_EQ(Record.tpst->tpse[1].flags, 32u);
  ASSERT_NE(Record.tpst->tpse[1].type.tppo, nullptr);
  EXPECT_EQ(Record.tpst->tpse[1].type.tppo->pointed_type.tpge->scalar_size, CMPBE_TPGE_SCALAR_SIZE_8);

  cmpbe_chunk_TYPE Array = F.build(ArrayType::get(Type::getInt16Ty(F.Ctx), 5));
  ASSERT_NE(Array.tpar, nullptr);
  EXPECT_EQ(Array.tpar->array_size, 5u);
  EXPECT_EQ(Array.tpar->element_type.tpge->scalar_size, CMPBE_TPGE_SCALAR_SIZE_16);

  // Pipes and the queue carry the size of a private pointer.
  EXPECT_EQ(F.build(F.named("opencl.pipe_t_ro")).tppr->scalar_size, CMPBE_TPGE_SCALAR_SIZE_32);
  EXPECT_EQ(F.build(F.named("opencl.pipe_t_wo")).tppw->scalar_size, CMPBE_TPGE_SCALAR_SIZE_32);
  EXPECT_EQ(F.build(F.named("opencl_queue_t")).tpqu->scalar_size, CMPBE_TPGE_SCALAR_SIZE_32);

  // Types the container has no record for.
  F.build(F.named("opencl_event_t"), StatusCodeGenerationFailed);
  // %foo has the same opaque body as the image types that are accepted, so it is the name that
  // decides whether such a type can be described.
  F.build(F.named("foo"), StatusCodeGenerationFailed);
  F.build(PointerType::get(FunctionType::get(Type::getVoidTy(F.Ctx), false), 0), StatusCodeGenerationFailed);
  F.build(Type::getIntNTy(F.Ctx, 24), StatusCodeGenerationFailed);
  F.build(Type::getFP128Ty(F.Ctx), StatusCodeGenerationFailed);
  // Types that nest through pointers to themselves end, with or without a
  // description.
  F.build(PointerType::get(StructType::getTypeByName(F.Ctx, "node"), 0));
  F.build(PointerType::get(StructType::getTypeByName(F.Ctx, "deep"), 0), StatusCodeGenerationFailed);
}

TEST(ShaderSymbolTest, SymbolKeysAndResourceEntries) {
  TypeFixture F(OpaqueTypes);
  // Entries can be read back from the module while the writer is still alive; no closing call is
  // needed before findSymbol sees them.
  ShaderMDWriter Writer(*F.M, 0xd0000, 3);
  const DataLayout &DL = F.M->getDataLayout();
  addSymbolEntry(Writer, "v", FixedVectorType::get(Type::getFloatTy(F.Ctx), 4), DL, false, nullptr, F.Arena);
  addSymbolEntry(Writer, "img", F.named("opencl.image2d_rw_t"), DL, false, nullptr, F.Arena);
  addSymbolEntry(Writer, "smp", F.named("opencl.sampler_t"), DL, true,
                 ConstantInt::get(Type::getInt32Ty(F.Ctx), 0x12), F.Arena);
  const MDNode *V = findSymbol(*F.M, "v");
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(symbolInt(V, "size"), 16);
  EXPECT_EQ(symbolInt(V, "addressSpace"), 100);
  EXPECT_EQ(symbolInt(V, "address"), -1);
  // "v" was added with a null initialiser, and the key is then left out rather than written as 0.
  // The sampler below was given 0x12 and has it.
  EXPECT_EQ(symbolInt(V, "initializer"), Absent);
  // The address space written depends on the type passed in: 100 for the plain vector, 106 for a
  // read-write image and 107 for a sampler.
  EXPECT_EQ(symbolInt(findSymbol(*F.M, "img"), "addressSpace"), 106);
  EXPECT_EQ(symbolInt(findSymbol(*F.M, "smp"), "addressSpace"), 107);
  EXPECT_EQ(symbolInt(findSymbol(*F.M, "smp"), "initializer"), 0x12);

  NamedMDNode *List = F.M->getOrInsertNamedMetadata("opencl.attributes");
  // The name is the prefix with the index appended, so "kernel_param_" and 3 give
  // "kernel_param_3"; the 2 becomes the count in operand 1. The entry is already in the list when
  // it is returned.
  MDNode *Entry = addResourceEntry(*List, "kernel_param_", 3, 2);
  EXPECT_EQ(cast<MDString>(cast<MDNode>(Entry->getOperand(0))->getOperand(0))->getString(), "kernel_param_3");
  EXPECT_EQ(mdconst::extract<ConstantInt>(Entry->getOperand(1))->getZExtValue(), 2u);
  EXPECT_EQ(mdconst::extract<ConstantInt>(Entry->getOperand(2))->getZExtValue(), 0u);
  EXPECT_EQ(List->getNumOperands(), 1u);
}

TEST(ShaderSymbolTest, UniformGlobalsAreReadFromTheUniformBuffer) {
  LLVMContext Ctx;
  // The uniforms are used in three ways: an array loaded whole, a pointer loaded through a cast
  // that changes its pointee type, and a plain store. The store has a function of its own, so the
  // checks on @k are not mixed up with the refused case.
  std::unique_ptr<Module> M = parseModule(Ctx, ir(R"(
@__bifl_global_size = external addrspace(999) global [3 x i32]
@__bifl_printf_buffer = external addrspace(999) global i8 addrspace(1)*
@__bifl_unused = external addrspace(999) global i32
define void @k(i32 addrspace(1)* %out) {
  %s = load [3 x i32], [3 x i32] addrspace(999)* @__bifl_global_size
  %x = extractvalue [3 x i32] %s, 1
  %p = bitcast i8 addrspace(1)* addrspace(999)* @__bifl_printf_buffer to i32 addrspace(1)* addrspace(999)*
  %q = load i32 addrspace(1)*, i32 addrspace(1)* addrspace(999)* %p
  store i32 %x, i32 addrspace(1)* %q
  ret void
}
define void @w() {
  store i32 1, i32 addrspace(999)* @__bifl_unused
  ret void
}
)"));
  ShaderMDWriter Writer(*M, 0xd0000, 3);
  SymbolArena Arena;
  const DataLayout &DL = M->getDataLayout();
  EXPECT_EQ(lowerUniformGlobal(*M->getGlobalVariable("__bifl_global_size"), DL, Writer, Arena), 0);
  EXPECT_EQ(lowerUniformGlobal(*M->getGlobalVariable("__bifl_printf_buffer"), DL, Writer, Arena), 0);
  // Lowering replaces the uses but leaves the global in the module, since the lookup by name still
  // finds it. Taking out dead globals is a separate matter, tested with the sampler initialisers.
  EXPECT_TRUE(M->getGlobalVariable("__bifl_global_size")->use_empty());
  EXPECT_TRUE(M->getGlobalVariable("__bifl_printf_buffer")->use_empty());
  EXPECT_FALSE(verifyModule(*M, &errs()));
  // Three elements and one pointer read through the bit cast as an integer.
  Function &K = *M->getFunction("k");
  EXPECT_EQ(callsTo(K, "llvm.sarvoth.ld.iuniform.i32").size(), 4u);
  // The symbol describes the whole global, 3 elements of 4 bytes, although @k makes use of element
  // 1 alone.
  EXPECT_EQ(symbolInt(findSymbol(*M, "__bifl_global_size"), "size"), 12);
  ASSERT_NE(findSymbol(*M, "__bifl_printf_buffer"), nullptr);
  // A written uniform is refused.
  EXPECT_EQ(lowerUniformGlobal(*M->getGlobalVariable("__bifl_unused"), DL, Writer, Arena), StatusCodeGenerationFailed);
}

//===----------------------------------------------------------------------===//
// Kernel preparation over IR fixtures
//===----------------------------------------------------------------------===//

/// A compiler object whose program module is an IR fixture.
struct PreparationFixture {
  // Comes first so that Prepared is destroyed before the compiler, whose LLVMContext the program
  // module was parsed in.
  CompilerFixture Compiler;
  PreparedKernel Prepared;

  // Parses into the compiler's own context, because a module handed to setModule must belong to
  // it. Text that does not parse gives -1, unlike the statuses the tests expect, so a mistake in a
  // fixture cannot pass as a refusal.
  int prepare(StringRef Text, StringRef Kernel) {
    std::unique_ptr<Module> M = parseModule(Compiler.compiler().getContext().getLLVMContext(), Text);
    if (!M)
      return -1;
    Compiler.compiler().setModule(std::move(M));
    return prepareKernelModule(Compiler.compiler(), Kernel, Prepared);
  }
  // Valid once prepare has returned 0; tests assert on the status before they call it.
  Module &module() { return *Prepared.Module; }
};

constexpr const char *ImageTypes = "%opencl.image2d_ro_t = type opaque\n"
                                   "%opencl.image2d_wo_t = type opaque\n"
                                   "%opencl.image2d_rw_t = type opaque\n"
                                   "%opencl.image2d_array_ro_t = type opaque\n"
                                   "%opencl.image3d_ro_t = type opaque\n"
                                   "%opencl.image1d_array_wo_t = type opaque\n"
                                   "%opencl.sampler_t = type opaque\n"
                                   "%opencl.event_t = type opaque\n";

TEST(KernelEntryTest, ArgumentsOfEveryKind) {
  PreparationFixture F;
  // Two plain values are used by the body, and the four handles are not, so the checks also cover
  // parameters that nothing reads. The opencl.kernels node is there to show that the kernel's
  // place in that list is taken over by the entry.
  std::string Text = ir((Twine(ImageTypes) + R"(
define void @k(float addrspace(1)* %p, float %x, %opencl.image2d_ro_t addrspace(1)* %img,
               %opencl.sampler_t addrspace(2)* %s, %opencl.image2d_rw_t addrspace(1)* %rw,
               %opencl.image2d_wo_t addrspace(1)* %wo) {
  store float %x, float addrspace(1)* %p
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (float addrspace(1)*, float, %opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, %opencl.image2d_rw_t addrspace(1)*, %opencl.image2d_wo_t addrspace(1)*)* @k}
)").str());
  ASSERT_EQ(F.prepare(Text, "k"), 0) << F.Compiler.log();
  Module &M = F.module();
  EXPECT_FALSE(verifyModule(M, &errs()));
  // The entry has no parameters of its own. What the kernel was passed as arguments now comes from
  // uniform loads and resource symbols, named by position.
  Function *Entry = M.getFunction("k.entry");
  ASSERT_NE(Entry, nullptr);
  EXPECT_EQ(Entry, F.Prepared.Entry);
  EXPECT_TRUE(Entry->getFunctionType()->getNumParams() == 0 && Entry->getReturnType()->isVoidTy());
  for (int I = 0; I < 6; ++I)
    EXPECT_NE(findSymbol(M, "kernel_param_" + std::to_string(I)), nullptr) << I;
  // The read-only image is listed as an image, the sampler as a sampler, and the two writable
  // images as attributes. The read-write image counts 2 and the write-only one 1. The number in a
  // name is the argument's position in the kernel, not its place in the list.
  EXPECT_EQ(resources(M, "opencl.images"), std::vector<std::string>{"kernel_param_2:1"});
  EXPECT_EQ(resources(M, "opencl.samplers"), std::vector<std::string>{"kernel_param_3:1"});
  EXPECT_EQ(resources(M, "opencl.attributes"), (std::vector<std::string>{"kernel_param_4:2", "kernel_param_5:1"}));
  // The pointer comes as a 32-bit integer, the float as a float.
  EXPECT_EQ(callsTo(M, "llvm.sarvoth.ld.iuniform.i32").size(), 1u);
  // With one load of each kind in the module, the four handle arguments are shown to add none of
  // these two.
  EXPECT_EQ(callsTo(M, "llvm.sarvoth.ld.uniform.f32").size(), 1u);
  // The fixture's text says plain "sarvoth32"; preparation rewrites the triple into the form that
  // the code generation tests pass to the back end.
  EXPECT_EQ(M.getTargetTriple(), "sarvoth32---qvb2");
  // The entry stands for the kernel in both lists.
  EXPECT_EQ(getKernelMDFunction(M.getNamedMetadata("opencl.kernels")->getOperand(0), 0), Entry);
  const NamedMDNode *Compute = M.getNamedMetadata("compute.shaders");
  ASSERT_NE(Compute, nullptr);
  EXPECT_EQ(mdconst::dyn_extract<Function>(Compute->getOperand(0)->getOperand(0)), Entry);
}

TEST(KernelEntryTest, RefusedArguments) {
  // The rows are an event, an array passed by value, a pointer to an unknown opaque type and a
  // by-value argument that is no struct. Each is valid IR, so the refusal comes from preparation
  // and not from the parser.
  const char *Kernels[] = {
      "define void @k(%opencl.event_t* %e) {\n  ret void\n}\n",
      "define void @k([4 x i32] %a) {\n  ret void\n}\n",
      "%foo = type opaque\ndefine void @k(%foo addrspace(1)* %f) {\n  ret void\n}\n",
      "define void @k(i32* byval(i32) %i) {\n  ret void\n}\n",
  };
  for (const char *Kernel : Kernels) {
    // A new compiler for each row keeps the module and log of one refusal out of the next.
    PreparationFixture F;
    EXPECT_EQ(F.prepare(ir((Twine(ImageTypes) + Kernel).str()), "k"), StatusCodeGenerationFailed) << Kernel;
  }
}

// WRITE is a placeholder that has to be replaced before parsing. Field a lies at offset 0 and b at
// 4; %c reads the first four bytes again through a cast, so the struct is read three times in the
// form without a store.
constexpr const char *ByValueKernel = R"(
%pair = type { i32, float }
define void @k(%pair* byval(%pair) %v, i32 addrspace(1)* %out, float addrspace(1)* %fout) {
  %a = getelementptr %pair, %pair* %v, i32 0, i32 0
  %x = load i32, i32* %a
  store i32 %x, i32 addrspace(1)* %out
  %b = getelementptr %pair, %pair* %v, i32 0, i32 1
  %y = load float, float* %b
  store float %y, float addrspace(1)* %fout
  %c = bitcast %pair* %v to i32*
  %z = load i32, i32* %c
  store i32 %z, i32 addrspace(1)* %out
  WRITE
  ret void
}
)";

/// The constant offsets added to the parameter's offset by each uniform
/// read of kernel_param_0 in M.
std::vector<uint64_t> readOffsets(Module &M) {
  std::vector<uint64_t> Offsets;
  // The prefix takes in both the integer and the float loads. The reads of the pointer arguments
  // are among them and are dropped below by their symbol's name.
  for (CallInst *Load : callsTo(M, "llvm.sarvoth.ld.")) {
    Value *Offset = Load->getArgOperand(1);
    uint64_t Add = 0;
    // An offset is either the call that yields the parameter's own offset, counted as 0, or one
    // sum with the constant on the right. A nested sum such as (base + 4) + 8 would fail the cast
    // to a call below, so this helper needs the steps of an address chain folded into one
    // constant.
    if (auto *Sum = dyn_cast<BinaryOperator>(Offset)) {
      Add = cast<ConstantInt>(Sum->getOperand(1))->getZExtValue();
      Offset = Sum->getOperand(0);
    }
    auto *Base = cast<CallInst>(Offset);
    // The base call carries the symbol's metadata node as its first argument, and that node begins
    // with the symbol's name, as in the "symbols" list.
    auto *Symbol = cast<MDNode>(cast<MetadataAsValue>(Base->getArgOperand(0))->getMetadata());
    if (cast<MDString>(Symbol->getOperand(0))->getString() == "kernel_param_0")
      Offsets.push_back(Add);
  }
  // Sorting makes the result independent of the order in which the loads were created. Duplicates
  // stay, so two reads of one offset can be told from one.
  std::sort(Offsets.begin(), Offsets.end());
  return Offsets;
}

TEST(KernelEntryTest, ByValueArgumentsReadInPlaceUnlessWritten) {
  {
    PreparationFixture F;
    std::string Text = ir(std::string(ByValueKernel).replace(std::string(ByValueKernel).find("WRITE"), 5, ""));
    ASSERT_EQ(F.prepare(Text, "k"), 0) << F.Compiler.log();
    EXPECT_FALSE(verifyModule(F.module(), &errs()));
    // Each read in place: field a twice (the cast reads offset 0), b at 4.
    EXPECT_EQ(readOffsets(F.module()), (std::vector<uint64_t>{0, 0, 4}));
    // The symbol has the size of the struct, 4 bytes for each of its two fields, and not that of
    // the pointer in the IR signature.
    EXPECT_EQ(symbolInt(findSymbol(F.module(), "kernel_param_0"), "size"), 8);
  }
  {
    PreparationFixture F;
    std::string Written = std::string(ByValueKernel);
    // The store comes after the three loads and still forces a local copy, so the choice rests on
    // whether the argument is written at all and not on the order of reads and writes.
    Written.replace(Written.find("WRITE"), 5, "store i32 7, i32* %a");
    ASSERT_EQ(F.prepare(ir(Written), "k"), 0) << F.Compiler.log();
    EXPECT_FALSE(verifyModule(F.module(), &errs()));
    // The whole struct is read once into the local copy: i32 at +0, float at +4.
    std::vector<CallInst *> Ints = callsTo(F.module(), "llvm.sarvoth.ld.iuniform.i32");
    std::vector<CallInst *> Floats = callsTo(F.module(), "llvm.sarvoth.ld.uniform.f32");
    EXPECT_EQ(readOffsets(F.module()), (std::vector<uint64_t>{0, 4}));
    EXPECT_EQ(Floats.size(), 1u);
  }
}

TEST(KernelEntryTest, FieldReadsBehindCastsAndChainsKeepEveryOffset) {
  // A chain of element addresses with a cast between them, reaching a struct
  // read whole: every step's offset counts.
  PreparationFixture F;
  // The cast in the chain keeps its type and is there just to stand between the two element
  // addresses. It must not hide the first address from the code that adds up the offsets.
  ASSERT_EQ(F.prepare(ir(R"(
%inner = type { i32, i32 }
%outer = type { i32, [2 x %inner] }
define void @k(%outer* byval(%outer) %v, %inner addrspace(1)* %out) {
  %a = getelementptr %outer, %outer* %v, i32 0, i32 1
  %c = bitcast [2 x %inner]* %a to [2 x %inner]*
  %b = getelementptr [2 x %inner], [2 x %inner]* %c, i32 0, i32 1
  %x = load %inner, %inner* %b
  store %inner %x, %inner addrspace(1)* %out
  ret void
}
)"),
                      "k"),
            0)
      << F.Compiler.log();
  EXPECT_FALSE(verifyModule(F.module(), &errs()));
  // Field 1 of %outer starts at 4, and element 1 of the array lies 8 bytes further on, which makes
  // 12; the two integers of %inner are then read at 12 and 16. Losing the first step would give 8
  // and 12, losing the second 4 and 8.
  EXPECT_EQ(readOffsets(F.module()), (std::vector<uint64_t>{12, 16}));
}

TEST(KernelPreparationTest, SamplerInitialisersBecomeSymbolsAndDeadGlobalsGo) {
  PreparationFixture F;
  // The required work-group size is registered with the compiler before preparation, because the
  // IR below carries no metadata for it. The three values come out again in "tu.attribs".
  F.Compiler.compiler().addKernelEntry("k", [] {
    ClccKernelAttributes A;
    A.HasReqdWorkGroupSize = 1;
    A.ReqdWorkGroupSize[0] = 8;
    A.ReqdWorkGroupSize[1] = 4;
    A.ReqdWorkGroupSize[2] = 1;
    return A;
  }());
  // The two initialisers differ, and both results are passed to an external function, which keeps
  // the samplers in use. @unused and @unused_builtin have no uses from the start, and
  // @__bifl_psv_const_init has none either but is expected to survive.
  ASSERT_EQ(F.prepare(ir((Twine(ImageTypes) + R"(
@__bifl_psv_const_init = addrspace(2) constant [1 x i32] [i32 5]
@unused = addrspace(1) global i32 0
declare %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32)
declare float @unused_builtin(float)
declare i32 @use_sampler(%opencl.sampler_t addrspace(2)*)
define void @k(i32 addrspace(1)* %out) {
  %a = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 16)
  %b = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 18)
  %x = call i32 @use_sampler(%opencl.sampler_t addrspace(2)* %a)
  %y = call i32 @use_sampler(%opencl.sampler_t addrspace(2)* %b)
  %s = add i32 %x, %y
  store i32 %s, i32 addrspace(1)* %out
  ret void
}
)")
                             .str()),
                      "k"),
            0)
      << F.Compiler.log();
  Module &M = F.module();
  EXPECT_FALSE(verifyModule(M, &errs()));
  // One symbol is made for each of the two calls, in call order and with a count of 1. The
  // initialisers 16 and 18 are carried over unchanged.
  EXPECT_EQ(resources(M, "opencl.samplers"), (std::vector<std::string>{"__sampler00:1", "__sampler10:1"}));
  EXPECT_EQ(symbolInt(findSymbol(M, "__sampler00"), "initializer"), 16);
  EXPECT_EQ(symbolInt(findSymbol(M, "__sampler10"), "initializer"), 18);
  EXPECT_EQ(symbolInt(findSymbol(M, "__sampler00"), "addressSpace"), 107);
  EXPECT_EQ(callsTo(M, "llvm.sarvoth.get.sampler.index").size(), 2u);
  // This function was called in the text and lost its last use when the calls were rewritten, so
  // removal of unused declarations has to come after the samplers are handled.
  EXPECT_EQ(M.getFunction("__translate_sampler_initializer"), nullptr);
  EXPECT_EQ(M.getFunction("unused_builtin"), nullptr);
  EXPECT_EQ(M.getGlobalVariable("unused"), nullptr);
  EXPECT_NE(M.getGlobalVariable("__bifl_psv_const_init"), nullptr) << "kept though unused";
  EXPECT_EQ(findSymbol(M, "__bifl_psv_const_init"), nullptr) << "OpenCL C 1.2 gets no symbol for it";
  const MDNode *Attributes = M.getNamedMetadata("tu.attribs")->getOperand(0);
  std::string Text;
  // The node is compared as printed text. The search string spans three key and value pairs, so
  // they have to be next to each other and in the order x, y, z.
  raw_string_ostream OS(Text);
  Attributes->print(OS, &M);
  EXPECT_NE(OS.str().find("!\"workgroup_size.x\", i32 8, !\"workgroup_size.y\", i32 4, !\"workgroup_size.z\", i32 1"),
            std::string::npos)
      << OS.str();
}

// The table holds @twice at index 0 and, behind a cast, the i64 function @wide at index 1. INDEX
// picks the slot loaded into %f, and BLOCK is the function name attached to the call through %fp.
// That name is a metadata string and no use of the function; the store to %blocks is what uses
// @block in the IR.
constexpr const char *IndirectKernel = R"(
@__bifl_psv_const_init = addrspace(2) constant { i32, [2 x i32 (i32)*] } { i32 0, [2 x i32 (i32)*] [i32 (i32)* @twice, i32 (i32)* bitcast (i64 (i64)* @wide to i32 (i32)*)] }
define internal i32 @twice(i32 %x) alwaysinline {
  %y = shl i32 %x, 1
  ret i32 %y
}
define internal i64 @wide(i64 %x) {
  ret i64 %x
}
define internal i32 @block(i32 %x) alwaysinline {
  %y = add i32 %x, 3
  ret i32 %y
}
define void @k(i32 addrspace(1)* %out, i32 (i32)* %fp, i32 (i32)* addrspace(1)* %blocks) alwaysinline {
  store i32 (i32)* @block, i32 (i32)* addrspace(1)* %blocks
  %slot = getelementptr { i32, [2 x i32 (i32)*] }, { i32, [2 x i32 (i32)*] } addrspace(2)* @__bifl_psv_const_init, i32 0, i32 1, i32 INDEX
  %f = load i32 (i32)*, i32 (i32)* addrspace(2)* %slot
  %a = call i32 %f(i32 5)
  %b = call i32 %fp(i32 %a), !blc !1
  store i32 %b, i32 addrspace(1)* %out
  ret void
}
!1 = !{!"BLOCK"}
)";

// The search is case-sensitive, so BLOCK finds the placeholder and leaves the function @block
// alone. Both words must be gone before the text is parsed.
std::string indirectKernel(StringRef Index, StringRef Block) {
  std::string Text = IndirectKernel;
  Text.replace(Text.find("INDEX"), 5, Index.str());
  Text.replace(Text.find("BLOCK"), 5, Block.str());
  return ir(Text);
}

TEST(KernelPreparationTest, CallsThroughPointersBecomeDirectWhereTheProgramSaysWhere) {
  // The two calls are resolved independently. In the first row both become direct and are inlined,
  // leaving 0. With "none" or "wide" the table call still resolves and the one through %fp stays,
  // leaving 1. Index 1 meets a function of another type and index 7 lies outside the two slots;
  // there the test asks for a valid module and no particular count.
  const struct {
    const char *Index;
    const char *Block;
    int Indirect; // calls left through a pointer in the entry; -1 any
  } Cases[] = {
      {"0", "block", 0}, // both resolved and inlined
      {"1", "block", -1}, // the table's entry is a function of another type
      {"7", "block", -1}, // the index lies past the table
      {"0", "none", 1},  // the block names no function
      {"0", "wide", 1},  // the block names a function of another type
  };
  for (const auto &Case : Cases) {
    PreparationFixture F;
    std::string Text = indirectKernel(Case.Index, Case.Block);
    ASSERT_EQ(F.prepare(Text, "k"), 0) << Case.Index << Case.Block << F.Compiler.log();
    EXPECT_FALSE(verifyModule(F.module(), &errs()));
    int Indirect = 0;
    // Looks in the entry because the kernel's body has been inlined there. A call without a known
    // callee is just what callsTo leaves out, so it is counted by hand.
    for (Instruction &I : instructions(*F.Prepared.Entry))
      if (auto *Call = dyn_cast<CallInst>(&I); Call && !Call->getCalledFunction())
        ++Indirect;
    if (Case.Indirect >= 0)
      EXPECT_EQ(Indirect, Case.Indirect) << Case.Index << " " << Case.Block << printedModule(F.module());
    EXPECT_EQ(F.module().getFunction("k"), nullptr) << "the kernel was inlined into its entry";
    // An empty prefix lists all direct calls. If some remain they have to be intrinsics, which is
    // so when the "llvm." calls are as many as the whole list.
    if (Case.Indirect == 0) {
      // Both targets inlined; the named block's last uses are gone.
      EXPECT_TRUE(callsTo(*F.Prepared.Entry, "").empty() ||
                  callsTo(*F.Prepared.Entry, "llvm.").size() == callsTo(*F.Prepared.Entry, "").size())
          << printedModule(F.module());
    }
  }
}

// Six launches use the four built-in forms. %r0 to %r3 carry a !blc node with one name, %r4
// carries none and %r5 a node with two. The event forms insert a count and two lists before the
// block, and the vaargs forms append the number of local sizes and then the sizes. ENTRY is
// replaced by the library function's text.
constexpr const char *EnqueueKernel = R"(
%opencl_queue_t = type opaque
%opencl.clk_event_t = type opaque
%struct.ndrange_t = type { i32, [3 x i32], [3 x i32], [3 x i32] }
declare %opencl_queue_t* @get_default_queue()
declare i32 @__enqueue_kernel_basic(%opencl_queue_t*, i32, %struct.ndrange_t*, i8 addrspace(4)*)
declare i32 @__enqueue_kernel_vaargs(%opencl_queue_t*, i32, %struct.ndrange_t*, i8 addrspace(4)*, i32, ...)
declare i32 @__enqueue_kernel_basic_events(%opencl_queue_t*, i32, %struct.ndrange_t*, i32, %opencl.clk_event_t addrspace(4)* addrspace(4)*, %opencl.clk_event_t addrspace(4)* addrspace(4)*, i8 addrspace(4)*)
declare i32 @__enqueue_kernel_events_vaargs(%opencl_queue_t*, i32, %struct.ndrange_t*, i32, %opencl.clk_event_t addrspace(4)* addrspace(4)*, %opencl.clk_event_t addrspace(4)* addrspace(4)*, i8 addrspace(4)*, i32, ...)
ENTRY
define void @k(i32 addrspace(1)* %out, i8 addrspace(4)* %block, %opencl.clk_event_t addrspace(4)* addrspace(4)* %events) {
  %q = call %opencl_queue_t* @get_default_queue()
  %nd = alloca %struct.ndrange_t
  %r0 = call i32 @__enqueue_kernel_basic(%opencl_queue_t* %q, i32 0, %struct.ndrange_t* %nd, i8 addrspace(4)* %block), !blc !1
  %r1 = call i32 (%opencl_queue_t*, i32, %struct.ndrange_t*, i8 addrspace(4)*, i32, ...) @__enqueue_kernel_vaargs(%opencl_queue_t* %q, i32 1, %struct.ndrange_t* %nd, i8 addrspace(4)* %block, i32 2, i32 16, i32 32), !blc !2
  %r2 = call i32 @__enqueue_kernel_basic_events(%opencl_queue_t* %q, i32 0, %struct.ndrange_t* %nd, i32 3, %opencl.clk_event_t addrspace(4)* addrspace(4)* %events, %opencl.clk_event_t addrspace(4)* addrspace(4)* null, i8 addrspace(4)* %block), !blc !1
  %r3 = call i32 (%opencl_queue_t*, i32, %struct.ndrange_t*, i32, %opencl.clk_event_t addrspace(4)* addrspace(4)*, %opencl.clk_event_t addrspace(4)* addrspace(4)*, i8 addrspace(4)*, i32, ...) @__enqueue_kernel_events_vaargs(%opencl_queue_t* %q, i32 0, %struct.ndrange_t* %nd, i32 0, %opencl.clk_event_t addrspace(4)* addrspace(4)* null, %opencl.clk_event_t addrspace(4)* addrspace(4)* null, i8 addrspace(4)* %block, i32 1, i32 8), !blc !2
  %r4 = call i32 @__enqueue_kernel_basic(%opencl_queue_t* %q, i32 0, %struct.ndrange_t* %nd, i8 addrspace(4)* %block)
  %r5 = call i32 @__enqueue_kernel_basic(%opencl_queue_t* %q, i32 0, %struct.ndrange_t* %nd, i8 addrspace(4)* %block), !blc !3
  %s0 = add i32 %r0, %r1
  %s1 = add i32 %s0, %r2
  %s2 = add i32 %s1, %r3
  %s3 = add i32 %s2, %r4
  %s4 = add i32 %s3, %r5
  store i32 %s4, i32 addrspace(1)* %out
  ret void
}
!1 = !{!"k_block_0"}
!2 = !{!"k_block_1"}
!3 = !{!"a", !"b"}
)";

std::string enqueueKernel(StringRef Entry) {
  std::string Text = EnqueueKernel;
  Text.replace(Text.find("ENTRY"), 5, Entry.str());
  return ir(Text);
}

/// The text of the block name a call of the library's entry passes.
std::string blockName(CallInst &Call) {
  // The name is expected as a pointer to a constant string in address space 2, possibly behind
  // casts. Anything else gives "?", so a wrong argument shows as a readable mismatch and does not
  // end in a failed cast.
  auto *Name = dyn_cast<GlobalVariable>(Call.getArgOperand(7)->stripPointerCasts());
  if (!Name || Name->getAddressSpace() != 2 || !Name->hasInitializer())
    return "?";
  // getAsString keeps the terminating zero byte, which is why the expected names have '\0'
  // appended.
  return cast<ConstantDataArray>(Name->getInitializer())->getAsString().str();
}

TEST(KernelPreparationTest, EnqueuedBlocksAreLaunchedByName) {
  // The checks below index these ten parameters: 1 is the flags, 3 the event count, 7 the block's
  // name, 8 the number of local sizes and 9 the array of sizes.
  const char *Entry = "define i32 @__bifl_enqueue_kernel(%opencl_queue_t*, i32, %struct.ndrange_t*, i32, "
                      "%opencl.clk_event_t addrspace(4)* addrspace(4)*, %opencl.clk_event_t addrspace(4)* "
                      "addrspace(4)*, i8 addrspace(4)*, i8 addrspace(2)*, i32, i32*) {\n  ret i32 0\n}\n";
  PreparationFixture F;
  ASSERT_EQ(F.prepare(enqueueKernel(Entry), "k"), 0) << F.Compiler.log();
  Module &M = F.module();
  EXPECT_FALSE(verifyModule(M, &errs()));
  std::vector<CallInst *> Named = callsTo(M, "__bifl_enqueue_kernel");
  ASSERT_EQ(Named.size(), 4u) << printedModule(M);
  // basic, vaargs, basic_events, events_vaargs in order: name, event
  // count, number of local sizes.
  const struct {
    const char *Name;
    uint64_t Events;
    uint64_t Locals;
  } Expected[] = {{"k_block_0", 0, 0}, {"k_block_1", 0, 2}, {"k_block_0", 3, 0}, {"k_block_1", 0, 1}};
  for (unsigned I = 0; I < 4; ++I) {
    CallInst &Call = *Named[I];
    EXPECT_EQ(blockName(Call), std::string(Expected[I].Name) + '\0') << I;
    EXPECT_TRUE(isConstant(Call.getArgOperand(3), Expected[I].Events)) << I;
    EXPECT_TRUE(isConstant(Call.getArgOperand(8), Expected[I].Locals)) << I;
    EXPECT_EQ(isa<ConstantPointerNull>(Call.getArgOperand(9)), Expected[I].Locals == 0) << I;
  }
  // The flags of the vaargs form reach the entry, the sizes its array.
  EXPECT_TRUE(isConstant(Named[1]->getArgOperand(1), 1));
  // A call without a node, or with a node of two names, stays.
  EXPECT_EQ(callsTo(M, "__enqueue_kernel_basic").size(), 2u);
  // The prefix counted above also covers the basic_events form, so its two calls are %r4 and %r5,
  // and %r2 has been replaced along with %r0.
  EXPECT_TRUE(callsTo(M, "__enqueue_kernel_vaargs").empty());

  // Without the library's entry every call stays.
  PreparationFixture Without;
  // A function of the right name does exist here, but it has no body and takes a single i32. The
  // name alone is thus not enough for the rewrite, and leaving all six calls in place is no error.
  ASSERT_EQ(Without.prepare(enqueueKernel("declare i32 @__bifl_enqueue_kernel(i32)\n"), "k"), 0)
      << Without.Compiler.log();
  EXPECT_TRUE(callsTo(Without.module(), "__bifl_enqueue_kernel").empty());
  EXPECT_EQ(callsTo(Without.module(), "__enqueue_kernel_").size(), 6u);
}

TEST(KernelPreparationTest, FailuresGiveAStatusAndALogLine) {
  {
    // The kernel is not in the module.
    PreparationFixture F;
    EXPECT_EQ(F.prepare(ir("define void @other() {\n  ret void\n}\n"), "k"), StatusCodeGenerationFailed);
    // The log line has to name the kernel that was asked for, in quotes, since the module itself
    // parsed without trouble.
    EXPECT_NE(F.Compiler.log().find("'k'"), std::string::npos) << F.Compiler.log();
  }
  {
    // An implicit uniform that is written.
    PreparationFixture F;
    EXPECT_EQ(F.prepare(ir("@__bifl_global_size = external addrspace(999) global i32\n"
                           "define void @k() {\n  store i32 1, i32 addrspace(999)* @__bifl_global_size\n"
                           "  ret void\n}\n"),
                        "k"),
              StatusCodeGenerationFailed);
    // The message names the global, so the cause can be found from the log without the IR.
    EXPECT_NE(F.Compiler.log().find("__bifl_global_size"), std::string::npos) << F.Compiler.log();
  }
  {
    // A module the handle types make invalid: an image converted to an
    // integer becomes a cast the verifier refuses.
    PreparationFixture F;
    // Captures standard output around the preparation to show that the verifier's complaint goes
    // to the build log and is not printed. The capture has to be ended with GetCapturedStdout
    // before another one can start.
    testing::internal::CaptureStdout();
    int Status = F.prepare(ir((Twine(ImageTypes) + R"(
define void @k(%opencl.image2d_ro_t addrspace(1)* %img, i32 addrspace(1)* %out) {
  %p = bitcast %opencl.image2d_ro_t addrspace(1)* %img to i8 addrspace(1)*
  %i = ptrtoint i8 addrspace(1)* %p to i32
  store i32 %i, i32 addrspace(1)* %out
  ret void
}
)")
                                  .str()),
                           "k");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Status, StatusCodeGenerationFailed);
    EXPECT_NE(F.Compiler.log().find("error: The kernel module is not valid"), std::string::npos) << F.Compiler.log();
  }
}

TEST(KernelPreparationTest, TheProgramModuleIsNotChanged) {
  PreparationFixture F;
  std::string Text = indirectKernel("0", "block");
  ASSERT_EQ(F.prepare(Text, "k"), 0);
  // The text is taken after the first preparation, because that call is also the one that installs
  // the module. The second preparation then runs on the same module and must leave it as it was,
  // which also shows that a kernel can be prepared twice from one program.
  std::string Before = printedModule(*F.Compiler.compiler().getModule());
  PreparedKernel Again;
  ASSERT_EQ(prepareKernelModule(F.Compiler.compiler(), "k", Again), 0);
  EXPECT_EQ(printedModule(*F.Compiler.compiler().getModule()), Before);
}

//===----------------------------------------------------------------------===//
// Image built-ins
//===----------------------------------------------------------------------===//

/// A function k whose body is one call of Callee on k's own parameters
/// ("i32 %img", ...), returning what the call returns.
std::string callOnParameters(StringRef Ret, StringRef Callee, ArrayRef<StringRef> Params) {
  std::string Types, Names;
  // A parameter is split at its last space, because types contain spaces themselves: "<2 x float>
  // %c" gives the type "<2 x float>" and the name "%c". The declaration needs types alone; the
  // parameter list of @k and the call's arguments have the same syntax, so one string serves both.
  for (StringRef Param : Params) {
    Types += (Types.empty() ? "" : ", ") + Param.rsplit(' ').first.str();
    Names += (Names.empty() ? "" : ", ") + Param.str();
  }
  // IR does not allow a name for the result of a void call, so both the assignment and the return
  // have to change with the return type.
  bool Void = Ret == "void";
  return ("declare " + Ret + " @" + Callee + "(" + Types + ")\n" + "define " + Ret + " @k(" + Names + ") {\n" +
          (Void ? "  " : "  %v = ") + "call " + Ret + " @" + Callee + "(" + Names + ")\n" +
          (Void ? "  ret void\n" : "  ret " + Ret + " %v\n") + "}\n")
      .str();
}

struct ImageFixture {
  LLVMContext Ctx;
  std::unique_ptr<Module> M;
  explicit ImageFixture(StringRef Body) {
    M = parseModule(Ctx, ir(Body));
    // Lowering happens in the constructor, so tests see the finished function. The status must be
    // 0 even for text whose call is meant to stay.
    EXPECT_EQ(lowerImageBuiltins(*M->getFunction("k")), 0);
    EXPECT_FALSE(verifyModule(*M, &errs()));
  }
  // A wrong count is recorded as a failure but does not stop the test. With no match the result is
  // null, so callers assert on it before they use it.
  CallInst *only(StringRef Prefix) {
    std::vector<CallInst *> Calls = callsTo(*M->getFunction("k"), Prefix);
    EXPECT_EQ(Calls.size(), 1u) << Prefix.str();
    return Calls.empty() ? nullptr : Calls[0];
  }
};

TEST(ImageBuiltinTest, SampledReadsBecomeTextureOperations) {
  {
    // Image and sampler are plain i32 values here, and the lowering tells them from other integers
    // by the type names in the mangled function name.
    ImageFixture F(callOnParameters("<4 x float>", "_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f",
                                    {"i32 %img", "i32 %smp", "<2 x float> %c"}));
    CallInst *Texture = F.only("llvm.sarvoth.texture");
    ASSERT_TRUE(Texture);
    EXPECT_EQ(getTextureDescriptorWord(*Texture)->Word, 0x4687410u);
    // Five arguments: x, y, the descriptor word, the sampler and the image. The built-in takes the
    // image first and the sampler second; in the texture operation their order is reversed, as the
    // next two checks show.
    ASSERT_EQ(Texture->arg_size(), 5u);
    EXPECT_EQ(Texture->getArgOperand(3), F.M->getFunction("k")->getArg(1));
    EXPECT_EQ(Texture->getArgOperand(4), F.M->getFunction("k")->getArg(0));
    EXPECT_TRUE(callsTo(*F.M->getFunction("k"), "_Z11read_imagef").empty());
  }
  {
    ImageFixture F(callOnParameters("<4 x i32>", "_Z11read_imagei20ocl_image2d_array_ro11ocl_samplerDv4_i",
                                    {"i32 %img", "i32 %smp", "<4 x i32> %c"}));
    CallInst *Texture = F.only("llvm.sarvoth.texture");
    ASSERT_TRUE(Texture);
    EXPECT_EQ(getTextureDescriptorWord(*Texture)->Word, 0xE1A6410u);
    // (x, y, word, sampler, image, 0, layer): the layer is element 2.
    ASSERT_EQ(Texture->arg_size(), 7u);
    EXPECT_TRUE(isConstant(Texture->getArgOperand(5), 0));
    auto *Layer = cast<ExtractElementInst>(Texture->getArgOperand(6));
    EXPECT_EQ(cast<ConstantInt>(Layer->getIndexOperand())->getZExtValue(), 2u);
    // The operation yields floats even for read_imagei. Its one user is a bit cast, which hands
    // the same bits on as integers, where a numeric conversion would change them.
    EXPECT_TRUE(Texture->getType()->getScalarType()->isFloatTy());
    EXPECT_TRUE(Texture->hasOneUse() && isa<BitCastInst>(*Texture->user_begin()));
  }
}

TEST(ImageBuiltinTest, ReadsWithoutSamplerAndWritesUseAttributeAddresses) {
  {
    // Without a sampler there is no texture operation. The read takes an address from the image
    // index and the coordinates, and a converting load then reads through it.
    ImageFixture F(callOnParameters("<4 x i32>", "_Z12read_imageui14ocl_image3d_roDv4_i",
                                    {"i32 %img", "<4 x i32> %c"}));
    CallInst *Lea = F.only("llvm.sarvoth.lea.uattr.tex.i32");
    ASSERT_TRUE(Lea);
    auto *Index = cast<BinaryOperator>(Lea->getArgOperand(2));
    EXPECT_EQ(Index->getOperand(0), F.M->getFunction("k")->getArg(0));
    EXPECT_TRUE(isConstant(Index->getOperand(1), 1));
    ASSERT_TRUE(F.only("llvm.sarvoth.ld.cvt"));
  }
  {
    ImageFixture F(callOnParameters("void", "_Z12write_imageh20ocl_image1d_array_woDv2_iDv4_Dh",
                                    {"i32 %img", "<2 x i32> %c", "<4 x half> %v"}));
    CallInst *Lea = F.only("llvm.sarvoth.lea.attr.tex.f16");
    ASSERT_TRUE(Lea);
    // No layer placement for writes: (x, layer) and (0, 0).
    EXPECT_TRUE(isa<InsertElementInst>(Lea->getArgOperand(0)));
    // A constant zero vector is required, not merely one that turns out as zero at run time. The
    // dyn_cast lets any other value fail the assertion below instead of aborting.
    auto *ZW = dyn_cast<Constant>(Lea->getArgOperand(1));
    ASSERT_TRUE(ZW);
    EXPECT_TRUE(ZW->isNullValue());
    ASSERT_TRUE(F.only("llvm.sarvoth.st.cvt"));
  }
  {
    ImageFixture F(callOnParameters("void", "_Z13write_imageui14ocl_image2d_woDv2_iDv4_j",
                                    {"i32 %img", "<2 x i32> %c", "<4 x i32> %v"}));
    ASSERT_TRUE(F.only("llvm.sarvoth.lea.uattr.tex.i32"));
  }
  {
    // A call of no built-in's shape stays.
    ImageFixture F(R"(
declare <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(i32, i32, <2 x half>, i32)
define <4 x float> @k(i32 %img, i32 %smp, <2 x half> %c) {
  %v = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(i32 %img, i32 %smp, <2 x half> %c, i32 0)
  ret <4 x float> %v
}
)");
    // The name is that of a sampled read, but the call has half coordinates and a fourth argument.
    // The constructor has already seen lowering return 0, so a mismatch in shape leaves the call
    // alone and is not reported as a failure.
    EXPECT_EQ(callsTo(*F.M->getFunction("k"), "_Z11read_imagef").size(), 1u);
  }
}

TEST(ImageBuiltinTest, ConversionOverloadsUseTheConverters) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parseModule(Ctx, ir(R"(
declare i16 @_Z28__gpu_convert_image_to_index14ocl_image2d_ro(i32)
declare i16 @_Z28__gpu_convert_image_to_index14ocl_image2d_rw(i32)
define i16 @k(i32 %a, i32 %b) {
  %x = call i16 @_Z28__gpu_convert_image_to_index14ocl_image2d_ro(i32 %a)
  %y = call i16 @_Z28__gpu_convert_image_to_index14ocl_image2d_rw(i32 %b)
  %s = add i16 %x, %y
  ret i16 %s
}
)"));
  lowerImageIndexConversions(*M->getFunction("k"));
  EXPECT_FALSE(verifyModule(*M, &errs()));
  // The read-only overload goes to the converter ending in _r and the read-write one to _w.
  // Neither is declared in the text above, so finding them shows that the lowering added them to
  // the module.
  Function *Read = M->getFunction("__gpu_convert_image_to_index_r");
  Function *Write = M->getFunction("__gpu_convert_image_to_index_w");
  ASSERT_TRUE(Read && Write);
  EXPECT_TRUE(Read->hasFnAttribute(Attribute::AlwaysInline));
  EXPECT_EQ(callsTo(*M->getFunction("k"), "__gpu_convert_image_to_index_r").size(), 1u);
  EXPECT_EQ(callsTo(*M->getFunction("k"), "__gpu_convert_image_to_index_w").size(), 1u);
}

//===----------------------------------------------------------------------===//
// Target set-up
//===----------------------------------------------------------------------===//

ClccTargetDesc targetOfCore(uint32_t CoreId) {
  ClccTargetDesc Target;
  Target.CoreId = CoreId;
  return Target;
}

struct CodeGenFixture {
  LLVMContext Ctx;
  ClccOptions Options;
  std::unique_ptr<Module> M;

  explicit CodeGenFixture(uint32_t CoreId = 0) : Options(targetOfCore(CoreId), false) {}

  // Builds a module with the given triple and layout around an empty kernel that has not been
  // through preparation. The object bytes go to a local buffer and are dropped, since callers
  // check just the status and the log. Standard output is captured to show that messages stay in
  // the log.
  int run(StringRef Triple, StringRef Layout) {
    M = parseModule(Ctx, (Twine("target datalayout = \"") + Layout + "\"\ntarget triple = \"" + Triple +
                          "\"\ndefine void @k() {\n  ret void\n}\n")
                             .str());
    SmallString<0> Object;
    raw_svector_ostream OS(Object);
    testing::internal::CaptureStdout();
    int Status = runCodeGeneration(*M, OS, Options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return Status;
  }
  std::string log() { return Options.getBuildLog(); }
};

// The two layouts differ only in the p:32:32 part. Without it LLVM takes pointers to be 64 bits
// wide, so either string is enough to contradict the wrong triple.
constexpr const char *Layout32 = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64";
constexpr const char *Layout64 = "e-m:e-i64:64-i128:128-n8:16:32:64";

TEST(CodeGenerationTest, TriplesLayoutsAndCores) {
  // Every refusal is the status of a kernel that does not generate, never
  // the out-of-host-memory status; the layout check says so in its message.
  const struct {
    const char *Triple;
    const char *Layout;
    bool LayoutRefused;
  } Cases[] = {
      // The pairs that belong together reach the back end, which refuses
      // a module that is not a prepared kernel (it has no "hwver") or a
      // triple without the qvb2 format.
      {"sarvoth32---qvb2", Layout32, false},
      {"sarvoth32", Layout32, false},
      {"sarvoth---qvb2", Layout64, false},
      {"sarvoth32---qvb2", Layout64, true},
      {"opencl64", "e-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024-n8:16:32:64",
       true},
      {"spir", Layout32, true},
  };
  for (const auto &Case : Cases) {
    CodeGenFixture F;
    EXPECT_EQ(F.run(Case.Triple, Case.Layout), StatusInvalidProgramExecutable) << Case.Triple << " " << Case.Layout;
    if (Case.LayoutRefused)
      EXPECT_EQ(F.log(), (Twine("error: Incorrect triple and/or datalayout! triple: ") + Case.Triple +
                          ", datalayout " + Case.Layout + "\n")
                             .str());
    else {
      // rfind with a start position of 0 can match only at the beginning, so this asks whether the
      // log starts with "error: ".
      EXPECT_EQ(F.log().rfind("error: ", 0), 0u) << F.log();
      EXPECT_EQ(F.log().find("Incorrect triple"), std::string::npos) << F.log();
    }
  }
  // Core 0 is the build's own core; an unknown core stops before any
  // message, even the layout's.
  for (uint32_t Core : {0u, 0xe0001u}) {
    CodeGenFixture Known(Core);
    EXPECT_EQ(Known.run("sarvoth32---qvb2", Layout32), StatusInvalidProgramExecutable) << std::hex << Core;
  }
  // The layout here contradicts the triple on purpose. If the layout were checked before the core,
  // the log would hold its message and the status would be that of the refusals above, so 59 with
  // an empty log fixes the order of the two checks.
  CodeGenFixture Unknown(0xe0002);
  EXPECT_EQ(Unknown.run("sarvoth32---qvb2", Layout64), 59);
  EXPECT_EQ(Unknown.log(), "");
}

TEST(CodeGenerationTest, CpuNamesAndLevels) {
  // The low digits of the id follow the revision in the name: 0xd0001 ends in r0p1 and 0xd0100 in
  // r1p0.
  const std::pair<uint32_t, const char *> Cpus[] = {
      {0xc0000, "tQAx.r0p0"},  {0xd0000, "tWOx.r0p0"}, {0xd0001, "tWOx.r0p1"},
      {0xd0100, "tWOx.r1p0"},  {0xe0000, "tJUx.r0p0"}, {0xe0001, "tJUx.r0p1"},
      {0xf0000, "tLUx.r0p0"},  {0x100000, "tXEx.r0p0"}, {0x110000, "tZIx.r0p0"},
  };
  for (const auto &Cpu : Cpus)
    EXPECT_STREQ(getCpuName(Cpu.first), Cpu.second) << std::hex << Cpu.first;
  // A family that is listed with a revision that is not gives null and no nearest match. Core 0
  // has no name either, although code generation accepts it, so it cannot be looked up as it
  // stands.
  EXPECT_EQ(getCpuName(0xe0002), nullptr);
  EXPECT_EQ(getCpuName(0), nullptr);

  // No option means the default level. In the last row -cl-opt-disable wins over the -O3 given
  // before it.
  const struct {
    const char *Options;
    CodeGenOpt::Level Level;
  } Levels[] = {
      {"", CodeGenOpt::Default},       {"-O0", CodeGenOpt::None},
      {"-O1", CodeGenOpt::Less},       {"-O3", CodeGenOpt::Aggressive},
      {"-O3 -cl-opt-disable", CodeGenOpt::None},
  };
  for (const auto &Row : Levels) {
    std::string Log;
    raw_string_ostream OS(Log);
    ClccOptions Options(OS);
    ASSERT_EQ(Options.parseOptionText(Row.Options, ModeBuild), 0) << Row.Options << OS.str();
    EXPECT_EQ(getCodeGenOptLevel(Options), Row.Level) << Row.Options;
  }
}

const char *const ThreeKernels = "kernel void scale(global float *p) { p[0] = p[1] * 2.0f; }\n"
                                 "kernel void offset(global int *a) { a[get_global_id(0)] += 3; }\n"
                                 "kernel void shift(global uint *p, uint n) { p[0] = n << 2; }\n";

std::string fileText(StringRef Path) {
  // A file that cannot be read gives an empty string, so the search for the entry label fails and
  // prints the file's name.
  ErrorOr<std::unique_ptr<MemoryBuffer>> Buffer = MemoryBuffer::getFile(Path);
  return Buffer ? (*Buffer)->getBuffer().str() : std::string();
}

// "-emit=asm" writes each generated kernel's assembly beside the binary: in a
// process that has written no dump yet, three kernels give the files without
// a number, with _1 and with _2, each holding its kernel's entry, and the
// object binaries are byte for byte those generated without the option. A
// dump that cannot be created is a warning; the kernel still generates.
TEST(CodeGenerationTest, AssemblyDumpsAreNumberedAndLeaveTheBinaries) {
  // The order matters: dumps are numbered as the kernels are generated, and the loop below expects
  // Files[I] to hold Names[I].
  const std::vector<std::string> Names = {"scale", "offset", "shift"};
  ScopedWorkingDirectory Directory;
  std::string PlainLog, DumpLog;
  // The run without the option comes first. It supplies the binaries to compare with, and the
  // empty directory after it shows that nothing is written unless asked for.
  std::vector<std::vector<uint8_t>> Plain = developerKernelBinaries(ThreeKernels, "", Names, PlainLog);
  EXPECT_TRUE(Directory.files().empty());
  std::vector<std::vector<uint8_t>> Dumped = developerKernelBinaries(ThreeKernels, "-emit=asm", Names, DumpLog);
  const std::vector<std::string> Files = {"out-sarvoth.s", "out-sarvoth_1.s", "out-sarvoth_2.s"};
  ASSERT_EQ(Directory.files(), Files);
  ASSERT_EQ(Dumped.size(), Names.size());
  for (size_t I = 0; I < Names.size(); ++I) {
    EXPECT_FALSE(Plain[I].empty()) << Names[I];
    EXPECT_EQ(Dumped[I], Plain[I]) << Names[I];
    std::string Assembly = fileText(Files[I]);
    // The newline before and the colon after restrict the match to a label at the start of a line,
    // so a mere mention of the symbol elsewhere does not count. The inner loop makes sure that no
    // other kernel's label ended up in the same file.
    EXPECT_NE(Assembly.find("\n" + Names[I] + ".entry:"), std::string::npos) << Files[I] << ":\n" << Assembly;
    for (size_t Other = 0; Other < Names.size(); ++Other)
      if (Other != I)
        EXPECT_EQ(Assembly.find("\n" + Names[Other] + ".entry:"), std::string::npos) << Files[I];
  }
  EXPECT_EQ(DumpLog.find("warning"), std::string::npos) << DumpLog;

  // The next dump's name is taken by a directory.
  ASSERT_FALSE(sys::fs::create_directory("out-sarvoth_3.s"));
  std::string BlockedLog;
  std::vector<std::vector<uint8_t>> Blocked =
      developerKernelBinaries(ThreeKernels, "-emit=asm", {"scale"}, BlockedLog);
  ASSERT_EQ(Blocked.size(), 1u);
  // "scale" is first in Names, so its binary is compared with Plain[0]. A dump that cannot be
  // written must leave the object unchanged.
  EXPECT_EQ(Blocked[0], Plain[0]);
  EXPECT_NE(BlockedLog.find("warning: Could not write the assembly dump 'out-sarvoth_3.s'"), std::string::npos)
      << BlockedLog;
  EXPECT_EQ(BlockedLog.find("error"), std::string::npos) << BlockedLog;
}

//===----------------------------------------------------------------------===//
// Real programs
//===----------------------------------------------------------------------===//

/// The uniform symbols of a kernel binary opened as an object file, as the
/// container reader lists them in the view's text form; fails the test when
/// it does not open or holds no code.
std::vector<std::string> uniformSymbols(const clcc_binary_desc &Binary, StringRef Kernel) {
  std::vector<std::string> Names;
  // Borrows the binary's bytes without copying, so the binary has to stay alive while the object
  // is in use. The names returned are copies and can outlive it.
  StringRef Bytes(reinterpret_cast<const char *>(Binary.data), Binary.size);
  std::string Text;
  raw_string_ostream TextStream(Text);
  Expected<std::unique_ptr<object::ObjectFile>> Object =
      fext::createObjectFile(MemoryBufferRef(Bytes, Kernel), &TextStream);
  if (!Object) {
    // takeError hands over the error and toString consumes it; an LLVM error left unhandled aborts
    // in builds that check for it.
    ADD_FAILURE() << Kernel.str() << ": " << toString(Object.takeError());
    return Names;
  }
  const auto *View = dyn_cast<vesk::QVB2ObjectFile>(Object->get());
  if (!View || View->getSections().empty() || View->getSections().front().Data.empty())
    ADD_FAILURE() << Kernel.str() << ": no code in the view";
  SmallVector<StringRef, 0> Lines;
  StringRef(TextStream.str()).split(Lines, '\n');
  // A line such as ".qvb2.ccom.cmmn.suni.symb.name kernel_param_0" yields "kernel_param_0". The
  // names "start" and "stop" are dropped, so they cannot be taken for uniforms.
  for (StringRef Line : Lines)
    if (StringRef Name = Line.trim(); Name.consume_front(".qvb2.ccom.cmmn.suni.symb.name ") &&
                                      Name != "start" && Name != "stop")
      Names.push_back(Name.trim().str());
  return Names;
}

// The runtime's path for every kernel of the front-end benchmark's programs
// and of programs reading the work-item functions: a build, then each kernel
// asked for. Each kernel generates, or fails with the status of a program
// without an executable and a log entry. A generated binary opens as an
// object whose uniform symbols name every parameter word and the implicit
// uniforms the kernel reads; asking again generates nothing.
TEST(RealProgramTest, EveryKernelGeneratesOrFailsCleanly) {
  struct Program {
    const char *Source;
    std::vector<std::string> Implicit;
  };
  std::vector<Program> Programs;
  for (const char *Source : clcc_bench::Kernels)
    Programs.push_back({Source, {}});
  // The global offset is read as one uniform with the core's dispatch offset
  // folded in.
  Programs.push_back({"kernel void g(global int *a) { a[get_global_id(0)] += 3; }",
                      {"__bifl_global_offset_plus_hdsdv_offset"}});
  Programs.push_back({"kernel void l(global uint *a) { a[get_local_id(0)] = get_local_size(0); }", {}});
  unsigned Generated = 0, Refused = 0;
  std::string Failures;
  for (const Program &P : Programs) {
    // A new compiler for each program, so the log and the kernel list belong to that program
    // alone.
    CompilerFixture Fixture;
    ASSERT_EQ(clcc_build(Fixture.handle(), P.Source, "-cl-std=CL1.2"), 0) << Fixture.log() << P.Source;
    clcc_kernel_names Names{};
    ASSERT_EQ(clcc_get_kernel_names(Fixture.handle(), &Names), 0);
    ASSERT_GT(Names.count, 0u);
    for (uint32_t K = 0; K < Names.count; ++K) {
      const std::string Name = Names.names[K];
      SCOPED_TRACE(Name);
      // The log grows from kernel to kernel. Remembering its length lets a refused kernel be
      // checked for text of its own and lets the summary quote just that part.
      const size_t LogBefore = Fixture.log().size();
      testing::internal::CaptureStdout();
      clcc_kernel Kernel = nullptr;
      // The counter takes no compiler argument, so it is compared by difference and not by value.
      // It has to rise by one for a refused kernel too, as that check comes before the status is
      // looked at.
      const uint64_t Prepared = getPreparedKernelCount();
      int Status = clcc_get_kernel(Fixture.handle(), Name.c_str(), &Kernel);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(getPreparedKernelCount(), Prepared + 1);
      if (Status != 0) {
        EXPECT_EQ(Status, StatusInvalidProgramExecutable);
        EXPECT_EQ(Kernel, nullptr);
        EXPECT_GT(Fixture.log().size(), LogBefore);
        ++Refused;
        // A refusal is collected for the summary and does not fail the test as long as its status,
        // null handle and log entry are right.
        Failures += "  " + Name + ": " + Fixture.log().substr(LogBefore, 200) + "\n";
        continue;
      }
      ++Generated;
      clcc_binary_desc Binary{};
      ASSERT_EQ(clcc_kernel_get_binary(&Kernel, &Binary), 0);
      std::vector<std::string> Symbols = uniformSymbols(Binary, Name);
      auto Has = [&Symbols](const std::string &Symbol) {
        return std::find(Symbols.begin(), Symbols.end(), Symbol) != Symbols.end();
      };
      // The program's module still holds the kernel with its parameters after generation, and
      // their number says how many kernel_param symbols to expect. Parameters that the kernel does
      // not use are expected as well.
      const Function *Source = Fixture.compiler().getModule()->getFunction(Name);
      ASSERT_TRUE(Source);
      for (unsigned I = 0; I < Source->arg_size(); ++I)
        EXPECT_TRUE(Has("kernel_param_" + std::to_string(I))) << "kernel_param_" << I;
      for (const std::string &Uniform : P.Implicit)
        EXPECT_TRUE(Has(Uniform)) << Uniform << " among " << llvm::join(Symbols, ", ");

      clcc_kernel Again = nullptr;
      EXPECT_EQ(clcc_get_kernel(Fixture.handle(), Name.c_str(), &Again), 0);
      // The second request gives back the same handle and leaves the counter where it was, so the
      // result is kept with the compiler and not generated anew.
      EXPECT_EQ(Again, Kernel);
      EXPECT_EQ(getPreparedKernelCount(), Prepared + 1);
    }
  }
  std::printf("[ kernels  ] %u generated, %u refused with a build error\n%s", Generated, Refused, Failures.c_str());
  // Refusals are tolerated one by one, so without this check a run in which no kernel generated at
  // all would pass.
  EXPECT_GT(Generated, 0u);
}

//===----------------------------------------------------------------------===//
// Relocation fix-ups
//===----------------------------------------------------------------------===//

TEST(RelocationFixupTest, EntriesAreCheckedThenApplied) {
  using namespace llvm::Sarvoth;
  // The base has 1 in its high word and 0 in its low word. With the addend 0x10 the target is
  // 0x1'0000'0010, so the high half gives 1 and the low half 0x10, and the two cannot be mistaken
  // for each other.
  const uint64_t Base = 0x1'0000'0000;
  struct Case {
    const char *What;
    const char *Triple;
    std::vector<clcc_reloc_entry> Entries;
    int Status;
    uint32_t Word0; // the first 4 bytes afterwards
  } Cases[] = {
      {"high word", "sarvoth32", {{FileFixupData4, 0, 0x10, 1}}, 0, 1},
      {"low word", "sarvoth32", {{FileFixupData4, 0, 0x10, 0}}, 0, 0x10},
      {"no entries", "sarvoth32", {}, 0, 0xAAAAAAAA},
      {"unknown triple", "spir", {{FileFixupData4, 0, 0x10, 0}}, 2, 0xAAAAAAAA},
      {"unknown kind last", "sarvoth32", {{FileFixupData4, 0, 0x10, 0}, {77, 0, 0, 0}}, 2, 0xAAAAAAAA},
      {"offset past the end", "sarvoth32", {{FileFixupData4, 0, 0x10, 0}, {FileFixupData4, 14, 0, 0}}, 2,
       0xAAAAAAAA},
      {"target kind past the end", "sarvoth32", {{fixup_R_SARVOTH_LL28, 12, 0, 0}}, 2, 0xAAAAAAAA},
      {"huge offset", "sarvoth32", {{FileFixupData1, 0xFFFFFFFF, 0, 0}}, 2, 0xAAAAAAAA},
  };
  for (const Case &C : Cases) {
    uint8_t Code[16];
    // The pattern makes untouched bytes visible. Where a valid entry precedes a bad one, the first
    // word must still read 0xAAAAAAAA, so the whole list is checked before any of it is applied. A
    // 4-byte entry at offset 14 would end at 18, past the 16 bytes, and an offset of 0xFFFFFFFF
    // plus 1 would wrap to 0 in 32 bits, so the range check cannot rely on that sum.
    std::memset(Code, 0xAA, sizeof(Code));
    EXPECT_EQ(clccApplyFixups(C.Triple, Code, sizeof(Code), Base, C.Entries.data(),
                              static_cast<uint32_t>(C.Entries.size())),
              C.Status)
        << C.What;
    uint32_t Word0;
    std::memcpy(&Word0, Code, 4);
    EXPECT_EQ(Word0, C.Word0) << C.What;
    // No row may change anything after the first word, whether it succeeds or is refused.
    for (unsigned I = 4; I < 16; ++I)
      EXPECT_EQ(Code[I], 0xAA) << C.What << " byte " << I;
  }
  // The interface's applier is this one.
  uint8_t Code[8] = {};
  // The entry patches the second word: base 0x1000 plus addend 0x20 gives 0x1020 at offset 4.
  // Group and list only point at the entry, so all three have to stay in scope for the call.
  clcc_reloc_entry Entry{FileFixupData4, 4, 0x20, 0};
  clcc_reloc_group Group{0, &Entry, 1};
  clcc_reloc_list List{&Group, 1};
  EXPECT_EQ(clcc_apply_relocations(Code, sizeof(Code), 0x1000, &List), 0);
  uint32_t Word1;
  std::memcpy(&Word1, Code + 4, 4);
  EXPECT_EQ(Word1, 0x1020u);
}

} // namespace
} // namespace clcc
