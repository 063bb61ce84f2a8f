//===- SarvothIntrinsicInfo.h - The GPU's intrinsics ------------*- C++ -*-===//
//
// LLVM 14 has no intrinsic IDs for the GPU: its intrinsics are declared
// functions named "llvm.sarvoth.*", numbered by a catalogue above
// Intrinsic::num_intrinsics. The target machine answers for them through
// this object, over the catalogue that initialising the target installs.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHINTRINSICINFO_H
#define SARVOTH_SARVOTHINTRINSICINFO_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/Target/TargetIntrinsicInfo.h"

#include <string>

namespace llvm {
class Function;
class Module;
class StringRef;
class Type;

namespace Sarvoth {
/// What the intrinsic catalogue provides. IDs are above
/// Intrinsic::num_intrinsics; 0 means none.
struct IntrinsicCatalogue {
  unsigned (*lookupName)(StringRef Name);
  /// Empty for an ID the catalogue lacks.
  std::string (*getName)(unsigned ID, ArrayRef<Type *> Tys);
  bool (*isOverloaded)(unsigned ID);
  /// Null for an ID the catalogue lacks.
  Function *(*getDeclaration)(Module &M, unsigned ID, ArrayRef<Type *> Tys);
};

/// Installs the catalogue (process-wide; null removes it) and returns the
/// one it replaces.
const IntrinsicCatalogue *setIntrinsicCatalogue(const IntrinsicCatalogue *Catalogue);

/// The catalogue of the GPU intrinsics the front end declares.
const IntrinsicCatalogue &getGpuIntrinsicCatalogue();
} // namespace Sarvoth

class SarvothIntrinsicInfo : public TargetIntrinsicInfo {
public:
  std::string getName(unsigned IID, Type **Tys = nullptr, unsigned NumTys = 0) const override;
  unsigned lookupName(const char *Name, unsigned Len) const override;
  bool isOverloaded(unsigned IID) const override;
  Function *getDeclaration(Module *M, unsigned ID, Type **Tys = nullptr,
                           unsigned NumTys = 0) const override;
};

const SarvothIntrinsicInfo &getSarvothIntrinsicInfo();

} // namespace llvm

#endif
