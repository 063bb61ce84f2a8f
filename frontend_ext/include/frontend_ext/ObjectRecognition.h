//===- ObjectRecognition.h - Opening QVB2 containers as objects -*- C++ -*-===//
//
// LLVM's object library does not know the GPU's QVB2 container: these entry
// points recognise it by its root tag and open it through the container's
// object-file view, and leave every other buffer to LLVM. LLVM's file_magic
// numbers are unchanged, so LLVM's own tools still do not open containers.
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_OBJECTRECOGNITION_H
#define FRONTEND_EXT_OBJECTRECOGNITION_H

#include "llvm/BinaryFormat/Magic.h"
#include "llvm/Object/ObjectFile.h"
#include "llvm/Support/Error.h"
#include "llvm/Support/MemoryBufferRef.h"

#include <memory>

namespace llvm {
class raw_ostream;
} // namespace llvm

namespace fext {

/// What a buffer holds: a QVB2 container, or what LLVM says.
struct ObjectMagic {
  bool QVB2 = false;
  llvm::file_magic Upstream = llvm::file_magic::unknown; ///< unknown for a container

  bool operator==(const ObjectMagic &Other) const { return QVB2 == Other.QVB2 && Upstream == Other.Upstream; }
};

/// A buffer of at least four bytes that starts with "QVB2" is a container;
/// nothing else of it is examined. Everything else is identify_magic's.
ObjectMagic identifyMagic(llvm::StringRef Buffer);

/// Opens a container through its object-file view, and every other buffer
/// through LLVM, with LLVM's errors. A container the view refuses is an
/// error too. The view's text form goes to TextOut when given.
llvm::Expected<std::unique_ptr<llvm::object::ObjectFile>> createObjectFile(llvm::MemoryBufferRef Buffer,
                                                                         llvm::raw_ostream *TextOut = nullptr);

} // namespace fext

#endif // FRONTEND_EXT_OBJECTRECOGNITION_H
