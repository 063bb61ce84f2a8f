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

#include <cstdint>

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
/// the reader failed or faulted or the module is not well formed. Parse and
/// the verifier run on a large stack of the compiler's own.
std::unique_ptr<llvm::Module> readUntrustedModule(llvm::function_ref<std::unique_ptr<llvm::Module>()> Parse);

/// The deepest nesting of brackets that IR text may have, as clang allows
/// OpenCL C: every bracket is a level of LLVM's recursive reader, and nested
/// constant expressions are walked recursively by the passes after it too.
constexpr unsigned MaxIRNesting = 256;
/// The longest chain of metadata nodes that each name one defined after
/// them: LLVM's readers resolve such a chain within one another, a level of
/// stack per node.
constexpr uint64_t MaxMetadataChain = 65536;

/// Whether Bytes starts with bitcode's magic number (or its wrapper's);
/// false for fewer than four bytes.
bool startsAsBitcode(llvm::StringRef Bytes);

/// False when Buffer is bitcode in which a count or index that LLVM's
/// reader turns into an allocation exceeds the number of bits in the buffer
/// (no well-formed module can hold that many entries, and the reader would
/// fill memory proportional to the number, not to the input): a record's
/// operand count, the type table's entry count, an attribute's parameter
/// index, a function's block count. False too when generic metadata nodes
/// form a chain of forward references longer than MaxMetadataChain, and
/// for bitcode the walk cannot follow: LLVM's reader trusts its input
/// further (a variable-width number past its word, an operand count it
/// reserves room for). True for anything else, text among it. The walk
/// reads within the buffer and within 64 bits per number, whatever the
/// input.
bool bitcodeWithinLimits(llvm::MemoryBufferRef Buffer);

/// False when IR text nests brackets deeper than MaxIRNesting outside
/// comments and strings, or defines a chain of metadata nodes each naming
/// one defined after it longer than MaxMetadataChain.
bool irTextWithinLimits(llvm::StringRef Text);

/// True when IR text uses the keyword `ptr` outside comments, strings and
/// names. LLVM 14's lexer accepts it only with opaque pointers, which this
/// compiler does not use, and writes a warning about it straight to the
/// process's error stream; such text is refused before the reader sees it.
bool irTextUsesOpaquePointers(llvm::StringRef Text);

} // namespace clcc

#endif // CLCC_UNTRUSTEDINPUT_H
