//===- Prelude.h - Text the preprocessor reads before every program -*- C++ -*-===//
//
// The prelude is the front end's predefines buffer: the build's macro and
// extension definitions, the OpenCL version macros, the pointer-width typedefs
// and one stored header text. That text starts with the version constants and
// the kernel-side form of the runtime/compiler header "vesk_clcc_shared" and
// goes on with the OpenCL C definitions the front end gets nowhere else (type
// names, the compiler's __clcc_ aliases, atomics, limits, sampler and image
// constants, pipe structures). Nothing is read from files.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_PRELUDE_H
#define CLCC_FRONTEND_PRELUDE_H

#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <string>

namespace clcc {

/// What the prelude depends on.
struct PreludeSettings {
  int32_t ClVersion = 120;      ///< 110, 120 or 200
  uint32_t PointerWidth = 32;   ///< 32 or 64
  bool Cl20Atomics = false;     ///< "-cl-zov-svm": the 2.0 atomics below OpenCL C 2.0
  bool DoublePrecision = false; ///< the core supports cl_khr_fp64
};

/// The whole prelude: ExtensionMacros (the build's macro definitions and the
/// extension macros, as the front end writes them), then the version macros,
/// the pointer-width typedefs, the embedded header text and the closing
/// pragmas.
std::string buildPreludeText(llvm::StringRef ExtensionMacros, const PreludeSettings &Settings);

/// The stored text the prelude embeds whole: the version constants, the
/// kernel-side "vesk_clcc_shared" header and the OpenCL C definitions.
llvm::StringRef getEmbeddedHeaderText();

/// The kernel-side "vesk_clcc_shared" header alone.
llvm::StringRef getSharedHeaderText();

/// The second stored form, used to build the built-in function library: the
/// shared header, the width-5 vector types and the __uniform address space.
/// Programs never see it.
llvm::StringRef getBuiltinLibraryHeaderText();

} // namespace clcc

#endif // CLCC_FRONTEND_PRELUDE_H
