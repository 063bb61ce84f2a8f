//===- UntrustedInput.h - Reading modules an application hands in -*- C++ -*-===//
//
// LLVM's IR and bitcode readers are not hardened: some malformed inputs make
// them fault instead of reporting an error. Every read of IR from outside
// runs here, under LLVM's crash recovery: a fault in the reader becomes a
// failed read. What the interrupted reader had allocated is not freed.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_UNTRUSTEDINPUT_H
#define CLCC_UNTRUSTEDINPUT_H

#include "llvm/ADT/STLFunctionalExtras.h"

#include <memory>

namespace llvm {
class MemoryBufferRef;
class StringRef;
class Module;
} // namespace llvm

namespace clcc {

/// Runs Read; false when it faulted.
bool runUntrustedRead(llvm::function_ref<void()> Read);

/// The module Parse reads, once it has also passed the verifier; null when
/// the reader failed or faulted or the module is not well formed.
std::unique_ptr<llvm::Module> readUntrustedModule(llvm::function_ref<std::unique_ptr<llvm::Module>()> Parse);

/// False when Buffer is bitcode in which a count or index that LLVM's
/// reader turns into an allocation (the type table's entry count, an
/// attribute's parameter index) exceeds the number of bits in the buffer: no
/// well-formed module can hold that many entries, and the reader would fill
/// memory proportional to the number, not to the input. True for anything
/// else, including text and bitcode it cannot walk (the reader then reports
/// the error itself).
bool bitcodeCountsFitInput(llvm::MemoryBufferRef Buffer);

/// True when IR text uses the keyword `ptr` outside comments, strings and
/// names. LLVM 14's lexer accepts it only with opaque pointers, which this
/// compiler does not use, and writes a warning about it straight to the
/// process's error stream; such text is refused before the reader sees it.
bool irTextUsesOpaquePointers(llvm::StringRef Text);

} // namespace clcc

#endif // CLCC_UNTRUSTEDINPUT_H
