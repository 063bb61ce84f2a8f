//===- ShaderFeatures.cpp - Hardware features a function uses -------------===//

#include "ShaderFeatures.h"

#include "ShaderMetadata.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;

// Keeps a function's feature set as a 32-bit mask in its "feature_set" metadata and gathers those
// masks over a module. A feature number is the index into this name table and the bit position in
// the mask, so reordering names changes what a number is called. Setting one feature reads the
// mask, adds a bit and writes the whole mask back. The overload tables at the end are separate
// constant data.
static const char *const FeatureNames[NumShaderFeatures] = {
    "fragment_position",
    "global_id_0",
    "global_id_1",
    "global_id_2",
    "instance_index",
    "local_id_01",
    "local_id_2f",
    "position_result_pointer_high",
    "position_result_pointer_low",
    "primitive_flags",
    "primitive_id",
    "program_counter",
    "rasterizer_coverage",
    "shader_contains_barrier",
    "shader_contains_discard",
    "shader_has_side_effects",
    "shader_reads_color_buffer",
    "shader_reads_depth_buffer",
    "shader_reads_stencil_buffer",
    "shader_writes_color_buffer",
    "shader_writes_depth_buffer",
    "shader_writes_stencil_buffer",
    "vertex_index",
    "workgroup_id_0",
    "workgroup_id_1",
    "workgroup_id_2",
    "has_printf",
    "internal_vertex_id",
};

StringRef llvm::getFeatureName(unsigned Feature) {
  // The bound check turns an out-of-range number into an empty name instead of a read past the
  // table.
  return Feature < NumShaderFeatures ? StringRef(FeatureNames[Feature]) : StringRef();
}

uint32_t llvm::getFunctionFeatures(const Function &F) {
  // Reading changes nothing.
  return uint32_t(GlobalShaderMD(const_cast<Function &>(F)).getInt("feature_set"));
}

// Replaces the node already attached under this kind, so bits absent from Features are lost;
// setFunctionFeature keeps them.
void llvm::setFunctionFeatures(Function &F, uint32_t Features) {
  LLVMContext &Context = F.getContext();
  F.setMetadata("feature_set",
                MDTuple::get(Context, {ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Context), Features))}));
}

void llvm::setFunctionFeature(Function &F, unsigned Feature) {
  // Shifting a 32-bit value by 32 or more is undefined, so larger numbers are ignored. The shift
  // binds before the or: feature 13 added to 0x1 stores 0x2001.
  if (Feature < 32)
    setFunctionFeatures(F, getFunctionFeatures(F) | 1u << Feature);
}

// Features {13, 16} give Wanted 0x12000; bodies holding 0x2001 and 0x4000 give Present 0x6001, so
// the result is 0x2000. An empty list yields 0.
uint32_t llvm::collectModuleFeatures(const Module &M, ArrayRef<unsigned> Features) {
  uint32_t Wanted = 0;
  for (unsigned Feature : Features)
    if (Feature < 29)
      Wanted |= 1u << Feature;
  uint32_t Present = 0;
  for (const Function &F : M)
    if (!F.isDeclaration())
      Present |= getFunctionFeatures(F);
  return Present & Wanted;
}

const MVT::SimpleValueType llvm::FloatOverloads[10] = {MVT::f16,   MVT::f32,   MVT::f64,   MVT::v2f16,
                                                       MVT::v2f32, MVT::v2f64, MVT::v3f16, MVT::v3f32,
                                                       MVT::v4f16, MVT::v4f32};

// Entry i has the lane count and element width of FloatOverloads[i].
const MVT::SimpleValueType llvm::IntOverloads[10] = {MVT::i16,   MVT::i32,   MVT::i64,   MVT::v2i16,
                                                     MVT::v2i32, MVT::v2i64, MVT::v3i16, MVT::v3i32,
                                                     MVT::v4i16, MVT::v4i32};

// The float table followed by the integer one, so entry i + 10 is the integer counterpart of entry
// i: 3 is v2f16, 13 is v2i16. Keep the three in step.
const MVT::SimpleValueType llvm::AllOverloads[20] = {
    MVT::f16,   MVT::f32,   MVT::f64,   MVT::v2f16, MVT::v2f32, MVT::v2f64, MVT::v3f16,
    MVT::v3f32, MVT::v4f16, MVT::v4f32, MVT::i16,   MVT::i32,   MVT::i64,   MVT::v2i16,
    MVT::v2i32, MVT::v2i64, MVT::v3i16, MVT::v3i32, MVT::v4i16, MVT::v4i32};
