//===- SarvothIntrinsicInfo.cpp - The GPU's intrinsics --------------------===//

#include "SarvothIntrinsicInfo.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Intrinsics.h"

#include <atomic>

using namespace llvm;

// Answers LLVM's questions about the GPU's intrinsics by forwarding them to a table of function
// pointers, reached through one process-wide atomic pointer. A query loads that pointer once into
// a local, tests it and the ID, and then calls through the local, so a concurrent replacement
// cannot change the table between test and call. Until a catalogue is installed, the queries
// answer with an empty name, not_intrinsic, false or null.
static std::atomic<const Sarvoth::IntrinsicCatalogue *> InstalledCatalogue{nullptr};

// The pointer is stored without taking ownership, so the catalogue must outlive its use. A query
// that loaded the old pointer may still be calling through it after this returns.
const Sarvoth::IntrinsicCatalogue *
Sarvoth::setIntrinsicCatalogue(const IntrinsicCatalogue *Catalogue) {
  return InstalledCatalogue.exchange(Catalogue, std::memory_order_acq_rel);
}

const Sarvoth::IntrinsicCatalogue &Sarvoth::getGpuIntrinsicCatalogue() {
  namespace gpuintr = fext::gpuintr;
  static const IntrinsicCatalogue Catalogue = {
      [](StringRef Name) -> unsigned { return gpuintr::lookupName(Name); },
      [](unsigned ID, ArrayRef<Type *> Tys) {
        // The range test must come before the cast, since ID may be a number outside the
        // gpuintr::ID enumeration.
        return gpuintr::isGpuIntrinsic(ID) ? gpuintr::getName(gpuintr::ID(ID), Tys)
                                           : std::string();
      },
      [](unsigned ID) { return gpuintr::isGpuIntrinsic(ID) && gpuintr::isOverloaded(gpuintr::ID(ID)); },
      [](Module &M, unsigned ID, ArrayRef<Type *> Tys) -> Function * {
        return gpuintr::isGpuIntrinsic(ID) ? gpuintr::getDeclaration(M, gpuintr::ID(ID), Tys)
                                           : nullptr;
      },
  };
  return Catalogue;
}

static const Sarvoth::IntrinsicCatalogue *catalogue() {
  return InstalledCatalogue.load(std::memory_order_acquire);
}

// Lower numbers, 0 (not_intrinsic) included, belong to LLVM itself and never reach the catalogue.
static bool isCatalogueID(unsigned ID) { return ID >= Intrinsic::num_intrinsics; }

std::string SarvothIntrinsicInfo::getName(unsigned IID, Type **Tys, unsigned NumTys) const {
  const Sarvoth::IntrinsicCatalogue *C = catalogue();
  if (!C || !isCatalogueID(IID))
    return std::string();
  // A null Tys gives an empty list whatever NumTys says.
  return C->getName(IID, makeArrayRef(Tys, Tys ? NumTys : 0));
}

unsigned SarvothIntrinsicInfo::lookupName(const char *Name, unsigned Len) const {
  const Sarvoth::IntrinsicCatalogue *C = catalogue();
  if (!C || !Name)
    return Intrinsic::not_intrinsic;
  unsigned ID = C->lookupName(StringRef(Name, Len));
  return isCatalogueID(ID) ? ID : Intrinsic::not_intrinsic;
}

bool SarvothIntrinsicInfo::isOverloaded(unsigned IID) const {
  const Sarvoth::IntrinsicCatalogue *C = catalogue();
  return C && isCatalogueID(IID) && C->isOverloaded(IID);
}

Function *SarvothIntrinsicInfo::getDeclaration(Module *M, unsigned ID, Type **Tys,
                                               unsigned NumTys) const {
  const Sarvoth::IntrinsicCatalogue *C = catalogue();
  if (!C || !M || !isCatalogueID(ID))
    return nullptr;
  return C->getDeclaration(*M, ID, makeArrayRef(Tys, Tys ? NumTys : 0));
}

const SarvothIntrinsicInfo &llvm::getSarvothIntrinsicInfo() {
  static const SarvothIntrinsicInfo Info;
  return Info;
}
