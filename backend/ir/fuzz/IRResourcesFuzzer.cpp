//===- IRResourcesFuzzer.cpp - The resource and memory passes on shaders --===//
//
// Shader IR reaches the IR passes through program binaries. The bytes build
// a module with one function listed under stages they pick, a shader
// language of their choice, branches and joins, and calls of the GPU
// intrinsics those passes read: texture lookups with any descriptor word
// (some through a declaration of the wrong type), old-style varying loads
// and their mode calls, tile, blend and attribute accesses with constant or
// computed locations, index calls on symbol descriptor nodes of any size and
// space (some malformed), discards, epilogues and convergent calls, next to
// the conversions, selects, comparisons and floating-point arithmetic that
// node optimisation and precision promotion rewrite, and the variant words
// the pass-through and alpha passes choose shaders by. The passes run in
// pipeline order for a core the bytes pick, and the module must verify
// afterwards.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRPasses.h"
#include "SarvothMCTargetDesc.h"
#include "FuzzTargetMachine.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetMachine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

const char *const Cores[] = {"tQAx.r0p0", "tXEx.r0p0", "tLUx.r0p0"};

const gpuintr::ID Intrinsics[] = {
    gpuintr::texture,       gpuintr::texture_conv,     gpuintr::texture,         gpuintr::texture_conv,
    gpuintr::ldvar_perspective, gpuintr::ldvar_noperspective, gpuintr::ldvar_provoking, gpuintr::ldvar_and,
    gpuintr::ldvar_or,      gpuintr::ldvar_center,     gpuintr::ldvar_flat,      gpuintr::ldvar_centroid,
    gpuintr::ldvar_sample,  gpuintr::ldvar_explicit,   gpuintr::ld_var,          gpuintr::ld_var_t,
    gpuintr::ld_tile,       gpuintr::st_tile,          gpuintr::blend,           gpuintr::z_emit,
    gpuintr::ld_attr,       gpuintr::lea_attr_f32,     gpuintr::st_cvt,          gpuintr::get_attribute_index,
    gpuintr::get_image_index, gpuintr::get_sampler_index, gpuintr::get_imagesampler_index, gpuintr::discard,
    gpuintr::barrier,       gpuintr::viewport_transform_stcvt, gpuintr::ld_uniform, gpuintr::ld_iuniform,
    gpuintr::maxs,          gpuintr::mins,             gpuintr::maxu,            gpuintr::minu,
    gpuintr::sitofp_te,     gpuintr::uitofp_tz,        gpuintr::fptrunc_te,      gpuintr::fmax_nan,
    gpuintr::ld_var_center_t, gpuintr::fmax,           gpuintr::fround_even,     gpuintr::ld_uniform,
    gpuintr::default_uniform_buffer, gpuintr::get_uniform_buffer_offset, gpuintr::cubemap,
};

class Builder {
public:
  Builder(FuzzedDataProvider &Bytes, Module &M) : Bytes(Bytes), M(M), Context(M.getContext()) {}

  void build() {
    // A declaration of a texture name with too few parameters: calls of it
    // are no texture lookups to any pass.
    if (Bytes.ConsumeIntegralInRange(0, 7) == 0)
      M.getOrInsertFunction("llvm.sarvoth.texture.f32", Type::getFloatTy(Context), Type::getFloatTy(Context),
                            Type::getInt32Ty(Context));
    Type *Float = Type::getFloatTy(Context), *I32 = Type::getInt32Ty(Context);
    Type *Params[] = {Float, Float, I32, I32, Float->getPointerTo(1), Float->getPointerTo(3),
                      FunctionType::get(Type::getVoidTy(Context), {Float}, false)->getPointerTo()};
    F = Function::Create(FunctionType::get(Type::getVoidTy(Context), Params, false), Function::ExternalLinkage,
                         "shader", M);
    B = std::make_unique<IRBuilder<>>(BasicBlock::Create(Context, "entry", F));
    for (Argument &A : F->args())
      Pool.push_back(&A);
    for (unsigned Step = 0, Steps = Bytes.ConsumeIntegralInRange(1, 64); Step < Steps && Bytes.remaining_bytes();
         ++Step)
      step();
    while (!Joins.empty())
      join();
    B->CreateRetVoid();
    describeModule();
  }

private:
  Type *pickType() {
    static const unsigned Lanes[] = {1, 2, 3, 4, 8, 16};
    Type *Elements[] = {B->getInt1Ty(),  B->getInt16Ty(), B->getInt32Ty(), B->getInt64Ty(),
                        B->getHalfTy(),  B->getFloatTy(), B->getDoubleTy()};
    Type *Element = Elements[Bytes.ConsumeIntegralInRange<size_t>(0, 6)];
    unsigned N = Lanes[Bytes.ConsumeIntegralInRange<size_t>(0, 5)];
    return N == 1 ? Element : FixedVectorType::get(Element, N);
  }
  Value *valueOf(Type *T) {
    SmallVector<Value *, 8> Matching;
    for (Value *V : Pool)
      if (V->getType() == T)
        Matching.push_back(V);
    if (!Matching.empty() && Bytes.ConsumeIntegralInRange(0, 3))
      return Matching[Bytes.ConsumeIntegralInRange<size_t>(0, Matching.size() - 1)];
    if (T->isMetadataTy())
      return MetadataAsValue::get(Context, symbol());
    if (!T->isIntOrIntVectorTy() && !T->isFPOrFPVectorTy())
      return UndefValue::get(T);
    if (T->isFPOrFPVectorTy())
      return ConstantFP::get(T, double(Bytes.ConsumeIntegralInRange(-8, 8)) / 2);
    // Tile locations (top byte 0xff), descriptor words of the derivative
    // and plain operations, plain 2D and cube samples (the dual, varying-fed
    // and cube-map forms), small slots, anything.
    static const uint64_t Interesting[] = {0xff000203, 0xff000810, 0x3000,   0x7000,     0x6000, 0x10003000,
                                           0x687410,   0x787410,   0x607410, 0x10687410, 0,      1,
                                           3,          8,          9,        16,         24};
    if (Bytes.ConsumeBool())
      return ConstantInt::get(T, Interesting[Bytes.ConsumeIntegralInRange<size_t>(0, std::size(Interesting) - 1)]);
    return ConstantInt::get(T, Bytes.ConsumeIntegral<uint64_t>());
  }
  /// A symbol descriptor node: {name, size, space}, sometimes with operands
  /// missing or of another kind, sizes up to all ones.
  MDNode *symbol() {
    if (!Symbols.empty() && Bytes.ConsumeBool())
      return Symbols[Bytes.ConsumeIntegralInRange<size_t>(0, Symbols.size() - 1)];
    Type *I32 = B->getInt32Ty();
    auto Int = [&](uint64_t V) { return ConstantAsMetadata::get(ConstantInt::get(I32, V)); };
    SmallVector<Metadata *, 3> Ops{MDString::get(Context, "s" + std::to_string(Symbols.size()))};
    switch (Bytes.ConsumeIntegralInRange(0, 5)) {
    case 0:
      break;
    case 1:
      Ops.push_back(MDString::get(Context, "size"));
      Ops.push_back(Int(0));
      break;
    case 2:
      Ops.push_back(Int(Bytes.ConsumeIntegral<uint32_t>()));
      Ops.push_back(Int(Bytes.ConsumeIntegral<uint32_t>()));
      break;
    default:
      Ops.push_back(Int(Bytes.ConsumeIntegralInRange(0, 4)));
      Ops.push_back(Int(Bytes.ConsumeIntegralInRange(0, 2)));
    }
    Symbols.push_back(MDNode::get(Context, Ops));
    return Symbols.back();
  }
  void add(Value *V) {
    if (!V->getType()->isVoidTy())
      Pool.push_back(V);
  }
  Value *pickBool() {
    for (unsigned Tries = 0; Tries < 4; ++Tries) {
      Value *V = Pool[Bytes.ConsumeIntegralInRange<size_t>(0, Pool.size() - 1)];
      if (V->getType()->isIntegerTy(1))
        return V;
      if (V->getType()->isFloatTy())
        return B->CreateFCmpOGT(V, ConstantFP::get(V->getType(), 0.0));
    }
    return B->CreateICmpNE(F->getArg(2), F->getArg(3));
  }

  void callIntrinsic() {
    gpuintr::ID Id = Intrinsics[Bytes.ConsumeIntegralInRange<size_t>(0, std::size(Intrinsics) - 1)];
    SmallVector<Type *, 2> Overloads;
    for (unsigned I = 0, E = gpuintr::getNumOverloads(Id); I != E; ++I)
      Overloads.push_back(pickType());
    Function *Decl = gpuintr::getDeclaration(M, Id, Overloads);
    if (!Decl) {
      // The wrong-typed texture declaration, called as it is declared.
      Decl = M.getFunction("llvm.sarvoth.texture.f32");
      if (!Decl || gpuintr::isValidDeclaration(*Decl))
        return;
    }
    SmallVector<Value *, 6> Args;
    for (Type *Param : Decl->getFunctionType()->params())
      Args.push_back(valueOf(Param));
    add(B->CreateCall(Decl, Args));
  }

  void branch() {
    BasicBlock *Then = BasicBlock::Create(Context, "then", F);
    BasicBlock *Join = BasicBlock::Create(Context, "join", F);
    B->CreateCondBr(pickBool(), Then, Join);
    B->SetInsertPoint(Then);
    Joins.push_back(Join);
  }
  void join() {
    B->CreateBr(Joins.back());
    B->SetInsertPoint(Joins.pop_back_val());
    // Values of the skipped block do not dominate the join.
    Pool.resize(std::min(Pool.size(), PoolMarks.back()));
    PoolMarks.pop_back();
  }

  void castOrCompare() {
    Value *V = Pool[Bytes.ConsumeIntegralInRange<size_t>(0, Pool.size() - 1)];
    Type *T = V->getType();
    switch (Bytes.ConsumeIntegralInRange(0, 6)) {
    case 0:
    case 1: {
      Type *To = pickType();
      for (auto Op : {Instruction::FPExt, Instruction::FPTrunc, Instruction::SExt, Instruction::ZExt})
        if (CastInst::castIsValid(Op, T, To))
          return add(B->CreateCast(Op, V, To));
      return;
    }
    case 2:
      if (!T->isFPOrFPVectorTy())
        return;
      // Comparisons and the arithmetic precision promotion rebuilds.
      switch (Bytes.ConsumeIntegralInRange(0, 5)) {
      case 0:
        return add(B->CreateFCmp(CmpInst::Predicate(Bytes.ConsumeIntegralInRange(1, 14)), V, valueOf(T)));
      case 1:
        return add(B->CreateFAdd(V, valueOf(T)));
      case 2:
        return add(B->CreateFSub(V, valueOf(T)));
      case 3:
        return add(B->CreateFMul(V, valueOf(T)));
      case 4:
        return add(B->CreateFDiv(V, valueOf(T)));
      default:
        return add(B->CreateFNeg(V));
      }
    case 3:
      if (T->isIntOrIntVectorTy(1))
        return add(B->CreateAnd(V, valueOf(T)));
      return;
    case 4:
      if (auto *VT = dyn_cast<FixedVectorType>(T)) {
        if (Bytes.ConsumeBool())
          return add(B->CreateExtractElement(V, B->getInt32(Bytes.ConsumeIntegralInRange(0, 17))));
        SmallVector<int, 8> Mask;
        for (unsigned I = 0, N = Bytes.ConsumeIntegralInRange(1, 8); I != N; ++I)
          Mask.push_back(Bytes.ConsumeIntegralInRange<int>(-1, 2 * VT->getNumElements() - 1));
        return add(B->CreateShuffleVector(V, UndefValue::get(T), Mask));
      }
      return add(B->CreateInsertElement(UndefValue::get(FixedVectorType::get(T, 2)), V, B->getInt32(0)));
    case 5: {
      Type *Cond = B->getInt1Ty();
      if (auto *VT = dyn_cast<FixedVectorType>(T); VT && Bytes.ConsumeBool())
        Cond = FixedVectorType::get(Cond, VT->getNumElements());
      return add(B->CreateSelect(valueOf(Cond), V, valueOf(T)));
    }
    default: {
      Value *Pointer = F->getArg(Bytes.ConsumeBool() ? 4 : 5);
      if (Bytes.ConsumeBool())
        return add(B->CreateLoad(B->getFloatTy(), Pointer));
      if (Bytes.ConsumeBool())
        B->CreateMemCpy(F->getArg(4), MaybeAlign(), F->getArg(5), MaybeAlign(), Bytes.ConsumeIntegralInRange(0, 64));
      else
        B->CreateStore(valueOf(B->getFloatTy()), Pointer);
      return;
    }
    }
  }

  void step() {
    switch (Bytes.ConsumeIntegralInRange(0, 9)) {
    case 0:
      if (Joins.size() < 6) {
        PoolMarks.push_back(Pool.size());
        branch();
      }
      return;
    case 1:
      if (!Joins.empty())
        join();
      return;
    case 2:
    case 3:
      return castOrCompare();
    default:
      return callIntrinsic();
    }
  }

  void describeModule() {
    Type *I32 = B->getInt32Ty();
    auto Int = [&](uint64_t V) { return ConstantAsMetadata::get(ConstantInt::get(I32, V)); };
    M.getOrInsertNamedMetadata("tu.attribs")
        ->addOperand(MDNode::get(Context, {MDString::get(Context, "hwver"), Int(0),
                                           MDString::get(Context, "shader_lang"),
                                           Int(Bytes.ConsumeIntegralInRange(0, 9))}));
    // The variant words the pass-through and alpha passes choose shaders by.
    if (Bytes.ConsumeBool())
      F->setMetadata("current_variant_flags", MDNode::get(Context, {Int(0)}));
    if (Bytes.ConsumeBool())
      F->setMetadata("target_variants_flags", MDNode::get(Context, {MDString::get(Context, "$0x2")}));
    const char *Stages[] = {"fragment.shaders", "vertex.shaders", "compute.shaders", "vertex.shader.pieces"};
    for (const char *Stage : Stages)
      if (Bytes.ConsumeBool())
        M.getOrInsertNamedMetadata(Stage)->addOperand(MDNode::get(Context, {ValueAsMetadata::get(F)}));
    // Preset slots, well-formed or not.
    const char *Lists[] = {"sarvoth.set.attribute.index", "sarvoth.set.image.index", "sarvoth.set.sampler.index",
                           "sarvoth.set.imagesampler.index"};
    for (unsigned I = 0, N = Bytes.ConsumeIntegralInRange(0, 4); I != N && !Symbols.empty(); ++I) {
      NamedMDNode *List = M.getOrInsertNamedMetadata(Lists[Bytes.ConsumeIntegralInRange(0, 3)]);
      MDNode *Symbol = Symbols[Bytes.ConsumeIntegralInRange<size_t>(0, Symbols.size() - 1)];
      if (Bytes.ConsumeBool())
        List->addOperand(MDNode::get(Context, {Symbol, Int(Bytes.ConsumeIntegral<uint32_t>())}));
      else
        List->addOperand(MDNode::get(Context, {Symbol}));
    }
  }

  FuzzedDataProvider &Bytes;
  Module &M;
  LLVMContext &Context;
  Function *F = nullptr;
  std::unique_ptr<IRBuilder<>> B;
  SmallVector<Value *, 64> Pool;
  SmallVector<size_t, 8> PoolMarks;
  SmallVector<BasicBlock *, 8> Joins;
  SmallVector<MDNode *, 8> Symbols;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Bytes(Data, Size);
  LLVMContext Context;
  Module M("fuzz", Context);
  M.setDataLayout("e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");
  SarvothTargetMachine *TM =
      sarvoth_fuzz::getTargetMachine(Cores[Bytes.ConsumeIntegralInRange<size_t>(0, std::size(Cores) - 1)]);
  Builder(Bytes, M).build();
  if (verifyModule(M, &errs()))
    abort(); // the generator's fault, not the passes'

  // The resource and memory passes in pipeline order.
  legacy::PassManager Passes;
  Passes.add(createSarvothPassthroughAttrPass());
  Passes.add(createSarvothLDVarTranslatorPass());
  Passes.add(createSarvothMemDepsPass(TM));
  Passes.add(createSarvothPromotePrecisionPass());
  Passes.add(createSarvothOptimizeNodePass(TM));
  Passes.add(createSarvothAlphaInfoPass());
  Passes.add(createSarvothSinkEpiloguePass());
  Passes.add(createSarvothTextureSkipPass());
  Passes.add(createSarvothIndexAllocationPass());
  Passes.add(createSarvothTexelFetchYUVPass(TM));
  Passes.add(createSarvothSRTOptPass(TM));
  Passes.run(M);
  if (verifyModule(M, &errs())) {
    M.print(errs(), nullptr);
    abort();
  }
  return 0;
}
