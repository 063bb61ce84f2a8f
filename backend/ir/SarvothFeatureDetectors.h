//===- SarvothFeatureDetectors.h - The shader feature detectors -*- C++ -*-===//
//
// The detectors the feature presence pass runs, one static object per row
// of a fixed table. Each finds the declarations of the intrinsics it looks
// for and ORs its feature bits into the set of every function that calls
// them.
//
// The classes are the ones of the feature presence pass; some readers know
// two of them by older names: DimensionFeatureDetector is the
// "ComponentFeatureDetector", VertexIdFeatureDetector the
// "IntrinsicPairFeatureDetector".
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SARVOTHFEATUREDETECTORS_H
#define SARVOTH_IR_SARVOTHFEATUREDETECTORS_H

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/Support/MachineValueType.h"

#include <cstdint>

namespace llvm {
class Function;
class Module;

/// The feature bits gathered per function during one run.
using FeatureSetMap = DenseMap<Function *, uint32_t>;

/// One intrinsic to look for: with overload types, the declaration
/// overloaded on each type of the list; without, its one declaration.
struct IntrinsicUse {
  fext::gpuintr::ID Intrinsic;
  ArrayRef<MVT::SimpleValueType> Overloads;
};

class FeatureDetector {
public:
  virtual ~FeatureDetector();
  /// Adds the detector's bits to Sets. Flag is the row's run flag.
  virtual void run(Module &M, FeatureSetMap &Sets, bool Flag) const = 0;
};

/// The feature in every function that calls the intrinsic.
class IntrinsicFeatureDetector : public FeatureDetector {
public:
  IntrinsicFeatureDetector(unsigned Feature, IntrinsicUse Use) : Feature(Feature), Use(Use) {}
  void run(Module &M, FeatureSetMap &Sets, bool Flag) const override;

private:
  unsigned Feature;
  IntrinsicUse Use;
};

/// Per call, the feature of the constant dimension argument (0, 1 or 2);
/// all three for a dimension that is not a constant.
class DimensionFeatureDetector : public FeatureDetector {
public:
  DimensionFeatureDetector(const unsigned (&Features)[3], IntrinsicUse Use) : Features(Features), Use(Use) {}
  void run(Module &M, FeatureSetMap &Sets, bool Flag) const override;

private:
  const unsigned (&Features)[3];
  IntrinsicUse Use;
};

/// Callers of the primary intrinsic; callers of the secondary too unless
/// the run flag is set.
class VertexIdFeatureDetector : public FeatureDetector {
public:
  VertexIdFeatureDetector(IntrinsicUse Primary, IntrinsicUse Secondary, unsigned Feature)
      : Primary(Primary), Secondary(Secondary), Feature(Feature) {}
  void run(Module &M, FeatureSetMap &Sets, bool Flag) const override;

private:
  IntrinsicUse Primary, Secondary;
  unsigned Feature;
};

/// shader_contains_barrier: callers of the derivatives and the barrier, and
/// every user of a convergent texture lookup (texture.conv, var.tex.conv and
/// the fragment dual lookups).
class BarrierFeatureDetector : public FeatureDetector {
public:
  explicit BarrierFeatureDetector(const IntrinsicUse (&Uses)[5]) : Uses(Uses) {}
  void run(Module &M, FeatureSetMap &Sets, bool Flag) const override;

private:
  const IntrinsicUse (&Uses)[5];
};

/// The feature in every function that calls one of the three intrinsics.
class TileWriteFeatureDetector : public FeatureDetector {
public:
  TileWriteFeatureDetector(const IntrinsicUse (&Uses)[3], unsigned Feature) : Uses(Uses), Feature(Feature) {}
  void run(Module &M, FeatureSetMap &Sets, bool Flag) const override;

private:
  const IntrinsicUse (&Uses)[3];
  unsigned Feature;
};

/// shader_has_side_effects: conversion stores that do not go to an attribute,
/// and, in functions that may write memory, stores outside private memory
/// and atomic updates.
class SideEffectFeatureDetector : public FeatureDetector {
public:
  explicit SideEffectFeatureDetector(IntrinsicUse Use) : Use(Use) {}
  void run(Module &M, FeatureSetMap &Sets, bool Flag) const override;

private:
  IntrinsicUse Use;
};

/// program_counter: callers of ordinary functions, and compute shaders that
/// make an indirect call.
class CallFeatureDetector : public FeatureDetector {
public:
  void run(Module &M, FeatureSetMap &Sets, bool Flag) const override;
};

/// has_printf: callers of the OpenCL printf function.
class PrintfFeatureDetector : public FeatureDetector {
public:
  void run(Module &M, FeatureSetMap &Sets, bool Flag) const override;
};

/// Where a row's run flag comes from.
enum class DetectorFlag { None, Mallocedidvs, NotMallocedidvs };

struct FeatureDetectorRow {
  const FeatureDetector *Detector;
  DetectorFlag Flag;
};

/// The 22 rows, in the order they run.
ArrayRef<FeatureDetectorRow> getFeatureDetectorTable();

} // namespace llvm

#endif
