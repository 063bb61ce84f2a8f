//===- OpenCLTypeNames.cpp - Runtime type names in generated modules ------===//

#include "frontend_ext/OpenCLTypeNames.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace fext {

namespace {

struct TypeRename {
  const char *ClangName;
  const char *GpuName;
};

const TypeRename TypeRenames[] = {
    {"opencl.event_t", "opencl_event_t"},
    {"opencl.queue_t", "opencl_queue_t"},
    {"opencl.pipe_ro_t", "opencl.pipe_t_ro"},
    {"opencl.pipe_wo_t", "opencl.pipe_t_wo"},
};

} // namespace

// LLVM makes a struct name unique in its context by adding a dot and a number. "opencl.event_t.12"
// gives "opencl.event_t", while "opencl.event_t" stays whole because its last part is not all
// digits.
StringRef getStructBaseName(StringRef Name) {
  size_t Dot = Name.rfind('.');
  if (Dot == StringRef::npos || Dot + 1 == Name.size())
    return Name;
  StringRef Suffix = Name.drop_front(Dot + 1);
  return all_of(Suffix, isDigit) ? Name.take_front(Dot) : Name;
}

void renameOpenCLTypes(Module &M) {
  for (StructType *Type : M.getIdentifiedStructTypes()) {
    if (!Type->hasName())
      continue;
    StringRef Base = getStructBaseName(Type->getName());
    for (const TypeRename &Rename : TypeRenames)
      if (Base == Rename.ClangName) {
        // If the new name is taken, LLVM adds a suffix again. Base refers to the replaced name, so
        // no further comparison may follow.
        Type->setName(Rename.GpuName);
        break;
      }
  }
}

} // namespace fext
