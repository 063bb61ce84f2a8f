//===- SarvothMachineFunctionInfo.cpp - Per-function record ---------------===//

#include "SarvothMachineFunctionInfo.h"

#include "SarvothIRHelpers.h"
#include "SarvothSubtarget.h"
#include "ShaderMetadata.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"

using namespace llvm;

// Settles which shader kind a function is and fills its per-function record. The constructor takes
// the kind from the module's named metadata lists or, failing those, from the function's name,
// then reads module and subtarget facts. A kind is used directly as an index into the table below,
// so the rows must stay in the order of the ShaderKind enumerators: Blend is 8 and has to be the
// ninth row.
static const ShaderKindInfo KindTable[] = {
    {OpenCLKernel, true, 1, 0, 0, false, true},
    {Vertex, true, 0, 0, 0, false, true},
    {Fragment, true, 0, 0, 0, false, true},
    {Geometry, true, 0, 0, 0, false, true},
    {TessControl, true, 0, 0, 0, false, true},
    {TessEval, true, 0, 0, 0, false, true},
    {Compute, true, 0, 0, 0, false, true},
    {EntryPoint, true, 1, 0, 0, false, false},
    {Blend, false, 2, 0, 1, false, true},
    {VertexPiece, true, 2, 1, 0, false, true},
    {OrdinaryFunction, false, 2, 1, 2, true, false},
};

const ShaderKindInfo &ShaderKindInfo::get(ShaderKind Kind) { return KindTable[Kind]; }

ShaderKind llvm::classifyShaderKind(const Function &F) {
  static const struct {
    const char *List;
    ShaderKind Kind;
  } Lists[] = {
      {"vertex.shaders", Vertex},
      {"fragment.shaders", Fragment},
      {"opencl.kernels", OpenCLKernel},
      {"compute.shaders", Compute},
      {"blend.shaders", Blend},
      {"geometry.shaders", Geometry},
      {"tessellationControl.shaders", TessControl},
      {"tessellationEvaluation.shaders", TessEval},
      {"vertex.shader.pieces", VertexPiece},
  };
  // The lists are tried in array order, so a function held by two of them gets the earlier kind:
  // vertex.shaders wins over fragment.shaders. A function without a module goes straight to the
  // name test.
  if (const Module *M = F.getParent())
    for (const auto &L : Lists)
      if (isInNamedMDList(&F, M->getNamedMetadata(L.List)))
        return L.Kind;
  return getFunctionNameClass(F);
}

ShaderKind llvm::getFunctionNameClass(const Function &F) {
  return F.getName().startswith("__entry") ? EntryPoint : OrdinaryFunction;
}

/// True when the translation unit's "shader_lang" is 7.
static bool readShaderLangIs7(const Module *M) {
  // The null test comes first because getTranslationUnitAttributes takes the module by reference.
  return M && ShaderMDMap(getTranslationUnitAttributes(*M), 0).getInt("shader_lang") == 7;
}

SarvothMachineFunctionInfo::SarvothMachineFunctionInfo(MachineFunction &MF)
    : MF(MF), Kind(classifyShaderKind(MF.getFunction())) {
  ShaderLangIs7 = readShaderLangIs7(MF.getFunction().getParent());
  const auto &ST = MF.getSubtarget<SarvothSubtarget>();
  PointerSize = ST.hasPointers32() ? 4 : 8;
  RegisterLimit = ST.hasNumregsvsnumthreads() ? 1 : 0;
}
