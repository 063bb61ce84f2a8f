//===- ProgramInfoFuzzer.cpp - Program information from any metadata ------===//
//
// Program binaries carry metadata of any shape into program information. The
// input fills a template module (two functions, a global) with
// "tu.attribs" values, stage lists, the lists the program information reads
// and function attachments, each operand of a chosen kind: integers of any
// width, strings, nodes, functions, nulls. Program information is built, the
// functions' code emitted, the fills run and the container written; every
// run ends in a compile error or in a container the reader accepts.
//
//===----------------------------------------------------------------------===//

#include "support/EmitTestSupport.h"

#include "ProgramInfo.h"
#include "SarvothMCObjectWriter.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "cmpbe_chunk.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetOptions.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {
// Builds a module whose metadata is drawn from the fuzz input, emits it and reads the result back.
// Builder's operand() and node() call each other to grow values of bounded depth, and all choices
// come from one FuzzedDataProvider, so the order of the draws decides what a given input means.
// The entry point fills the module, emits program information before the function code, finishes
// the stream, then hands the output to the chunk reader. Memory the reader asks for is recorded by
// readerAlloc in ReaderBlocks, which the entry point empties after the read.
const char *const Keys[] = {
    "hwver", "shader_lang", "workgroup_size.x", "workgroup_size.y", "gles.tess.primitive_mode",
    "gles.geom.in_primitive_mode", "entry_point_output_syms", "spirv.spdf_scalar_types",
    "spirv.spdf_scalar_sizes", "buffer_usage.local_storage_write", "gles.local_storage_size", "shader_src",
    "dx.d3ds", "gles.blend_advanced.screen", "gles.vert.num_views", "coverage_modified", "spirv.used_sets",
};
const char *const Lists[] = {
    "opencl.kernels", "compute.shaders", "vertex.shaders", "fragment.shaders", "geometry.shaders",
    "tessellationControl.shaders", "tessellationEvaluation.shaders", "blend.shaders", "vertex.shader.pieces",
    "sarvoth.blend", "sarvoth.alpha_info", "gles.geometry_info", "sarvoth.set.uniform.buffer.offset",
    "sarvoth.set.attribute.index", "sarvoth.set.image.index", "sarvoth.set.fau.ram.offset",
    "sarvoth.set.needs.uniform.buffer.memory", "sarvoth.tls_size", "sarvoth.needs64regs", "sarvoth.wls_size",
    "sarvoth.primary.shader.wait", "sarvoth.varying.preload", "symbols", "variants",
};
const char *const Attachments[] = {
    "feature_set", "current_variant_flags", "mrtt", "gles.is_pilot", "gles.pilot", "eptaMD", "gles.xpta",
    "kernel_arg_name", "zov_thread_limit_hint",
};
// The first three entries name the two functions and the global that the entry point creates, so a
// string operand can refer to something that exists.
const char *const Strings[] = {"k.entry", "f", "g", "kernel_param_0", "gl_x", "$o", "ABCDEFGH", "BBB", "", "d",
                               "addressSpace", "size", "qvb2_type", "0a0b"};

// Kept at file scope because readerAlloc ignores its context argument. It must be empty again when
// a run ends, or the next run would free stale pointers.
std::vector<void *> ReaderBlocks;

// Blocks come zeroed, and a request for 0 bytes is raised to 1, because calloc may answer a zero
// size with null, which looks like a failed allocation.
void *readerAlloc(void *, size_t N) {
  void *P = std::calloc(1, N ? N : 1);
  ReaderBlocks.push_back(P);
  return P;
}

// Holds references, so the provider, context and module must outlive it. Functions has to be
// filled before operand() runs: with an empty vector, size() - 1 wraps round and the index drawn
// would be out of bounds.
struct Builder {
  FuzzedDataProvider &In;
  LLVMContext &Ctx;
  Module &M;
  std::vector<Function *> Functions;

  Metadata *operand(unsigned Depth) {
    switch (In.ConsumeIntegralInRange<unsigned>(0, 6)) {
    case 0: {
      unsigned Bits = In.PickValueInArray({1u, 8u, 16u, 32u, 64u, 65u, 128u});
      // The value is cut to the chosen width: 0x1FF at 8 bits becomes 0xFF. At 65 and 128 bits the
      // upper part is zero, but the type is wider than a uint64_t.
      APInt V(Bits, In.ConsumeIntegral<uint64_t>());
      return ConstantAsMetadata::get(ConstantInt::get(Ctx, V));
    }
    case 1:
      return MDString::get(Ctx, In.PickValueInArray(Strings));
    case 2:
      return ValueAsMetadata::get(Functions[In.ConsumeIntegralInRange<size_t>(0, Functions.size() - 1)]);
    case 3:
      return nullptr;
    case 4:
      return ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), In.ConsumeIntegralInRange(0, 40)));
    case 5:
      // Ends the mutual recursion: from node(0) the chain is node(1), node(2), node(3), and an
      // operand drawn at depth 3 is null instead of a further node.
      return Depth < 3 ? node(Depth + 1) : nullptr;
    default:
      return ConstantAsMetadata::get(ConstantFP::get(Type::getFloatTy(Ctx), 1.5));
    }
  }
  MDNode *node(unsigned Depth) {
    std::vector<Metadata *> Ops;
    unsigned N = In.ConsumeIntegralInRange<unsigned>(0, 8);
    for (unsigned I = 0; I < N && In.remaining_bytes(); ++I)
      Ops.push_back(operand(Depth));
    return MDTuple::get(Ctx, Ops);
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // The fuzzer calls this function many times in one process; the static initialiser limits the
  // registration to the first call.
  static const bool Registered = [] {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTargetMC();
    LLVMInitializeSarvothTarget();
    return true;
  }();
  (void)Registered;
  FuzzedDataProvider In(Data, Size);
  LLVMContext Ctx;
  Module M("fuzz", Ctx);
  FunctionType *FT = FunctionType::get(Type::getVoidTy(Ctx), false);
  Builder B{In, Ctx, M, {}};
  for (const char *Name : {"k.entry", "f"})
    B.Functions.push_back(Function::Create(FT, Function::ExternalLinkage, Name, M));
  new GlobalVariable(M, Type::getInt32Ty(Ctx), false, GlobalValue::ExternalLinkage,
                     ConstantInt::get(Type::getInt32Ty(Ctx), 1), "g");

  // Mostly a known GPU, so that the stages are reached.
  std::vector<Metadata *> TU = {MDString::get(Ctx, "hwver"),
                                ConstantAsMetadata::get(ConstantInt::get(
                                    Type::getInt32Ty(Ctx), In.ConsumeBool() ? 0xd0000 : In.ConsumeIntegral<uint32_t>()))};
  unsigned NumKeys = In.ConsumeIntegralInRange<unsigned>(0, 12);
  for (unsigned I = 0; I < NumKeys; ++I) {
    // Keys are drawn with replacement, so a key can occur twice, and hwver can come again with an
    // operand that is no integer.
    TU.push_back(MDString::get(Ctx, In.PickValueInArray(Keys)));
    TU.push_back(B.operand(0));
  }
  M.getOrInsertNamedMetadata("tu.attribs")->addOperand(MDTuple::get(Ctx, TU));
  unsigned NumLists = In.ConsumeIntegralInRange<unsigned>(0, 10);
  for (unsigned I = 0; I < NumLists && In.remaining_bytes(); ++I) {
    NamedMDNode *List = M.getOrInsertNamedMetadata(In.PickValueInArray(Lists));
    unsigned N = In.ConsumeIntegralInRange<unsigned>(0, 4);
    for (unsigned J = 0; J < N; ++J)
      List->addOperand(B.node(0));
  }
  unsigned NumAttachments = In.ConsumeIntegralInRange<unsigned>(0, 6);
  // The index range 0 to 1 relies on the two functions created above; setMetadata replaces an
  // earlier attachment of the same kind.
  for (unsigned I = 0; I < NumAttachments && In.remaining_bytes(); ++I)
    B.Functions[In.ConsumeIntegralInRange<size_t>(0, 1)]->setMetadata(In.PickValueInArray(Attachments), B.node(0));

  std::unique_ptr<SarvothTargetMachine> TM(static_cast<SarvothTargetMachine *>(
      getTheSarvoth32Target().createTargetMachine("sarvoth32---qvb2", "tWOx", In.ConsumeBool() ? "+mallocedidvs" : "",
                                                  TargetOptions(), None)));
  StreamFixture F;
  F.builder().emitProgramInfo(M, *TM);
  for (Function *Fn : B.Functions) {
    F.TS->beginFunction(F.sym(Fn->getName()));
    F.S->emitFill(16, 0);
  }
  F.S->Finish();
  if (!F.Diagnostics.empty())
    return 0;
  if (F.Out.empty())
    return 0; // no function reached the container writer's path
  cmpbe_chunk_reader Reader;
  cmpbe_chunk_reader_init(&Reader, readerAlloc, nullptr, nullptr, F.Out.data(), uint32_t(F.Out.size()));
  cmpbe_chunk_QVB2 *Root = nullptr;
  int Status = cmpbe_chunk_read_QVB2(&Reader, &Root);
  // The blocks go before the status check, so the list is empty for the next run; from here on
  // Root must not be followed.
  for (void *P : ReaderBlocks)
    std::free(P);
  ReaderBlocks.clear();
  if (Status != CMPBE_CHUNK_STATUS_OK)
    std::abort();
  return 0;
}
