//===- SarvothMachineFunctionInfo.h - Per-function record -------*- C++ -*-===//
//
// What a function is (its shader kind, from the module's shader lists) and
// the per-function facts the back end keeps beside each machine function.
// The record is created on first use, always by the same procedure.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHMACHINEFUNCTIONINFO_H
#define SARVOTH_SARVOTHMACHINEFUNCTIONINFO_H

#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/PseudoSourceValue.h"

#include <cstdint>
#include <memory>
#include <set>

namespace llvm {
class Function;

enum ShaderKind : int32_t {
  OpenCLKernel = 0,
  Vertex = 1,
  Fragment = 2,
  Geometry = 3,
  TessControl = 4,
  TessEval = 5,
  Compute = 6,
  EntryPoint = 7,
  Blend = 8,
  VertexPiece = 9,
  OrdinaryFunction = 10,
};

/// Properties of a shader kind, one constant row per kind.
struct ShaderKindInfo {
  int32_t Kind;
  bool IsEntryPoint;
  uint32_t ArgumentConvention; ///< 1 kernels and entry points, 0 stages, 2 others
  uint32_t ReturnsInRegisters;
  uint32_t ReturnKind;         ///< 0 plain, 1 indirect jump (blend), 2 functions
  bool IsFunction;
  bool PrinterFlag;

  /// The row of Kind; Kind must be a ShaderKind.
  static const ShaderKindInfo &get(ShaderKind Kind);
};

/// The kind of F by the module's shader lists and its name. The one test of
/// a function's kind, also known as getShaderKind and getFunctionNameClass.
ShaderKind classifyShaderKind(const Function &F);

/// The kind a function that no shader list holds has by its name: EntryPoint
/// when the name begins with "__entry", else OrdinaryFunction.
ShaderKind getFunctionNameClass(const Function &F);

class SarvothMachineFunctionInfo : public MachineFunctionInfo {
public:
  explicit SarvothMachineFunctionInfo(MachineFunction &MF);

  /// The record of MF, created on first use.
  static SarvothMachineFunctionInfo &getOrCreate(const MachineFunction &MF) {
    return *const_cast<MachineFunction &>(MF).getInfo<SarvothMachineFunctionInfo>();
  }

  MachineFunction &getMF() const { return MF; }
  ShaderKind getShaderKind() const { return Kind; }
  /// For a copy of a function that must keep its source's kind.
  void setShaderKind(ShaderKind NewKind) { Kind = NewKind; }
  const ShaderKindInfo &getShaderKindInfo() const { return ShaderKindInfo::get(Kind); }

  int32_t getFPSaveFrameIndex() const { return FPSaveFrameIndex; }
  void setFPSaveFrameIndex(int32_t Index) { FPSaveFrameIndex = Index; }
  uint32_t getFPDistance() const { return FPDistance; }
  void setFPDistance(uint32_t Distance) { FPDistance = Distance; }
  bool needsShaderABISetup() const { return NeedsShaderABISetup; }
  void setNeedsShaderABISetup(bool Value) { NeedsShaderABISetup = Value; }
  bool isVarArg() const { return IsVarArg; }
  void setVarArg(bool Value) { IsVarArg = Value; }
  uint32_t *getVarArgsState() { return VarArgsState; }
  /// The word of getVarArgsState() that holds the byte offset at which the
  /// variable arguments of a variadic function begin on the stack.
  static constexpr unsigned VarArgsAreaOffsetWord = 0;
  uint32_t getVarArgsAreaOffset() const { return VarArgsState[VarArgsAreaOffsetWord]; }
  uint32_t getPointerSize() const { return PointerSize; }
  void setPointerSize(uint32_t Size) { PointerSize = Size; }
  std::set<int32_t> &getReservedKinds() { return ReservedKinds; }
  const std::set<int32_t> &getReservedKinds() const { return ReservedKinds; }
  bool isShaderLangIs7() const { return ShaderLangIs7; }
  uint32_t getRegisterLimit() const { return RegisterLimit; }
  void setRegisterLimit(uint32_t Limit) { RegisterLimit = Limit; }

  /// Fields whose meaning the instruction selector and the pre-RA scheduler
  /// define; created as 0, 2, empty and empty.
  uint32_t &getWord3() { return Word3; }
  uint32_t &getWord11() { return Word11; }
  SmallVectorImpl<uint8_t> &getByteVector() { return Bytes; }
  std::set<int32_t> &getSecondKindSet() { return SecondSet; }
  /// The pseudo source values "Dependency" and "DependencyAll" (All) of the
  /// function's memory intrinsics, made by instruction selection.
  std::unique_ptr<PseudoSourceValue> &getDependencyValueSlot(bool All) { return DependencyValues[All]; }

private:
  MachineFunction &MF;
  ShaderKind Kind;
  uint32_t Word3 = 0;
  int32_t FPSaveFrameIndex = 0;
  uint32_t FPDistance = 0;
  bool NeedsShaderABISetup = false;
  bool IsVarArg = false;
  uint32_t VarArgsState[3] = {0, 0, 0};
  SmallVector<uint8_t, 32> Bytes;
  uint32_t PointerSize;
  uint32_t Word11 = 2;
  std::set<int32_t> ReservedKinds;
  bool ShaderLangIs7;
  uint32_t RegisterLimit;
  std::set<int32_t> SecondSet;
  std::unique_ptr<PseudoSourceValue> DependencyValues[2];
};

} // namespace llvm

#endif
