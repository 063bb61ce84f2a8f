//===- SarvothIRHelpers.h - IR helpers shared by the back end ---*- C++ -*-===//
//
// The shader-list test every back-end stage decides a function's kind with,
// the packed descriptor word of the texture intrinsics with the builder of
// texture calls and the predicates that read the word, and small readers of
// packed integer constants.
//
// One routine per question. Other names for these routines that readers may
// meet: the descriptor-only "simple texture sample" test is
// isPlain2DTextureCall (the test that also demands small sampler and texture
// slots belongs with the texture fusions); "can pair texture calls" in the
// sense of equal level-of-detail mode, indices and coordinates is
// areTextureCallsCompatible; "small constant texture indices" is
// canPairTextureCalls; the "dual texture word" is packTexturePairWord.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SARVOTHIRHELPERS_H
#define SARVOTH_IR_SARVOTHIRHELPERS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/Optional.h"

#include <cstdint>

namespace llvm {
class CallBase;
class CallInst;
class ConstantInt;
class Function;
class FunctionType;
class IRBuilderBase;
class Instruction;
class Module;
class NamedMDNode;
class Pass;
class SarvothSubtarget;
class SarvothTargetMachine;
class Twine;
class Type;
class Value;

/// True when V is the first operand of one of List's nodes, as the shader
/// lists ("opencl.kernels", "vertex.shaders", ...) name their functions. A
/// null list, empty nodes and operands of any other shape contain nothing.
bool isInNamedMDList(const Value *V, const NamedMDNode *List);

/// The 32-bit descriptor word of a texture operation: operand 2 of
/// llvm.sarvoth.texture, texture.conv, var.tex and var.tex.conv.
struct TextureDescriptorWord {
  uint32_t Word = 0;

  /// Value of the index fields when the access has no index.
  static constexpr unsigned NoIndex = 16;

  unsigned index0() const { return Word & 0x3f; }          ///< sampler table index
  unsigned index1() const { return (Word >> 6) & 0x3f; }   ///< texture table index
  unsigned operation() const { return (Word >> 12) & 7; }
  bool texelOffset() const { return (Word >> 15) & 1; }
  bool shadow() const { return (Word >> 16) & 1; }
  bool arrayEnable() const { return (Word >> 17) & 1; }
  unsigned dimension() const { return (Word >> 18) & 3; }  ///< 0 cube, 1 1D, 2 2D, 3 3D
  unsigned lodMode() const { return (Word >> 20) & 7; }
  unsigned resultFormat() const { return (Word >> 24) & 0xf; }
  bool flag28() const { return (Word >> 28) & 1; }          ///< the texture skip flag

  /// Whether the operation must use the convergent intrinsic (".conv"):
  /// operation 5, or operation 3 or 7 with a level-of-detail mode of 5 or 7.
  bool needsConvergentForm() const {
    unsigned Op = operation(), Lod = lodMode();
    return Op == 5 || ((Op == 3 || Op == 7) && (Lod & 5) == 5);
  }
};

/// The fields a texture call's descriptor word is packed from. The values
/// must fit their fields; index -1 means the access has no index.
struct TextureDescriptorFields {
  Type *ResultType = nullptr; ///< the overloaded result type of the call
  uint32_t Operation = 0;
  uint32_t TexelOffset = 0;
  uint32_t Shadow = 0;
  uint32_t ArrayEnable = 0;
  uint32_t Dimension = 0;
  uint32_t LodMode = 0;
  uint32_t ResultFormat = 0;
  uint8_t Flag28 = 0;
  int32_t Index0 = -1;
  int32_t Index1 = -1;

  TextureDescriptorWord pack() const;
};

/// The descriptor word of a texture call: the low 32 bits of its operand 2.
/// None when the call has no operand 2 or it is not an integer constant.
Optional<TextureDescriptorWord> getTextureDescriptorWord(const CallBase &Call);

/// Emits at B a call of llvm.sarvoth.texture, or of texture.conv when the
/// fields ask for the convergent form, overloaded on Fields.ResultType, with
/// the operands (Operands[0], Operands[1], the packed word, Operands[2...]).
/// At least two operands. The call carries B's fpmath tag when its result is
/// floating point and never fast-math flags; B keeps its own flags.
CallInst *createTextureIntrinsicCall(IRBuilderBase &B, Module &M, ArrayRef<Value *> Operands,
                                     const Twine &Name, const TextureDescriptorFields &Fields);

/// A plain two-dimensional sample: at most 5 arguments, operation 7,
/// dimension 2, level-of-detail mode 6 or 7, result format 0 or 4, and no
/// array, shadow or texel offset operand.
bool isPlain2DTextureCall(const CallBase &Call);

/// Whether two texture calls may share their coordinates: equal
/// level-of-detail modes (not 6 in a fragment shader, not 7 elsewhere), equal
/// sampler and texture indices, and the same two coordinate operands.
bool areTextureCallsCompatible(const CallBase &A, const CallBase &B);

/// Whether two texture calls can be issued as one pair: the sampler and
/// texture slots (operands 3 and 4) of both are integer constants below 4.
bool canPairTextureCalls(const CallBase &A, const CallBase &B);

/// The 32-bit word of a paired lookup of A and B, for calls that passed
/// canPairTextureCalls.
uint32_t packTexturePairWord(const CallBase &A, const CallBase &B);

/// The low 64 bits of an integer constant of any width, zero-extended.
uint64_t getLow64Bits(const ConstantInt &C);

/// Readers of the lowest 32-bit word of an integer constant.
uint8_t getConstantByte0(const ConstantInt &C);   ///< bits 0-7
uint8_t getConstantByte1(const ConstantInt &C);   ///< bits 8-15
uint16_t getConstantLow16(const ConstantInt &C);  ///< bits 0-15
bool hasAllOnesTopByte(const ConstantInt &C);     ///< bits 24-31 all set

/// Gives To the alias-analysis metadata of From (tbaa, alias.scope,
/// noalias); a kind From lacks is removed from To.
void copyAAMetadata(const Instruction &From, Instruction &To);

/// Whether Id is one of the varying-load mode intrinsics
/// (llvm.sarvoth.ldvar.*) that name a varying's interpolation and sampling.
bool isVaryingModeIntrinsic(unsigned Id);

/// Whether M is in a graphics shader language: its "tu.attribs" name
/// "shader_lang" as their second key with the value 1, 2, 4, 7 or 8 (the
/// OpenCL C compiler writes 3).
bool isGraphicsShaderLanguage(const Module &M);

/// The call of Intrinsic from which V is computed as the call itself,
/// zext(trunc(call)), add(call, C), and(call, 0xffff) or
/// zext(add(trunc(call), C)) for an integer constant C, with C (0 for the
/// shapes without one) in Offset; null for any other shape.
CallInst *findIntrinsicBase(Value *V, unsigned Intrinsic, int64_t &Offset);

/// The intrinsic a function is: LLVM's own identifier, or the GPU
/// catalogue's when the declaration has the type the catalogue gives its
/// name; 0 for anything else. Only names of at least five characters that
/// begin with "llvm." count. Application IR may declare "llvm.sarvoth.*"
/// names with any type; a rewrite that relies on an intrinsic's operands
/// asks this instead of the name alone.
unsigned getIntrinsicIDOfCallee(const Function &F);

/// getIntrinsicIDOfCallee of the function a call calls directly, remembered
/// per function for the life of the cache.
class IntrinsicIDCache {
public:
  unsigned get(const Function &F);
  /// 0 for a call that calls no function directly.
  unsigned get(const CallBase &Call);
  void clear() { IDs.clear(); }

private:
  DenseMap<const Function *, unsigned> IDs;
};

/// The declaration in M of intrinsic Id (LLVM's or the GPU's) whose type is
/// FT, its overloaded types read from FT; null when FT is not a signature of
/// the intrinsic or M holds another global of that name.
Function *getIntrinsicDeclarationOfType(Module &M, unsigned Id, FunctionType *FT);

/// The subtarget of the target machine a pass was made for; without one,
/// that of the pass configuration when the pass runs under a GPU target
/// machine's configuration (llc, or opt with -sarvoth-test-target); null
/// otherwise.
const SarvothSubtarget *findSarvothSubtarget(const Pass &P, const SarvothTargetMachine *TM);

} // namespace llvm

#endif
