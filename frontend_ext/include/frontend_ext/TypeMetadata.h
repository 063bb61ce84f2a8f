//===- TypeMetadata.h - Container type descriptions in IR metadata -*- C++ -*-===//
//
// The type of a shader symbol is a container TYPE chunk. In IR it travels as
// a metadata string holding the chunk's text form, as
// cmpbe_chunk_export_TYPE_local writes it:
//
//   qvb2_type(qvb2_tpar(qvb2_array_size = 8, qvb2_type(qvb2_tpge(...))))
//
// A metadata string survives assembly, bitcode, linking, inlining and
// cloning unchanged, and maps to itself wherever metadata is mapped. Nodes
// hold normalised text, so that equal types are one node; the empty string
// is the node without a chunk. Consumers find the nodes by position (the
// shader-metadata keys), never by their content.
//
// The text reader is lenient as the container tools' is: keywords are
// matched without regard to case and fields are taken by position, a word
// outside the keyword list or a missing piece reads as zero. It refuses only
// what would make it allocate without bound or recurse without end: member
// counts larger than the text left and types nested deeper than the
// container reader's limit.
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_TYPEMETADATA_H
#define FRONTEND_EXT_TYPEMETADATA_H

#include "llvm/ADT/StringRef.h"
#include "llvm/Support/Error.h"

#include "cmpbe_chunk.h"
#include "cmpbe_mempool.h"

#include <string>

namespace llvm {
class LLVMContext;
class MDString;
} // namespace llvm

namespace fext {

struct TypeMetadata {
  /// The node of Chunk's text; the empty node for a null chunk or a chunk
  /// the exporter refuses.
  static llvm::MDString *create(llvm::LLVMContext &Context, const cmpbe_chunk_TYPE *Chunk);
  /// The node of a text, read and written again in normalised form. The text
  /// ends at its first NUL; an empty text gives the empty node.
  static llvm::Expected<llvm::MDString *> createFromText(llvm::LLVMContext &Context, llvm::StringRef Text);
  /// The node's text form; empty for the node without a chunk.
  static llvm::StringRef getText(const llvm::MDString &Node);
  /// The node's chunk, read into Pool, which the caller owns and terminates;
  /// null for the node without a chunk.
  static llvm::Expected<const cmpbe_chunk_TYPE *> getChunk(const llvm::MDString &Node, cmpbe_mempool &Pool);

  /// Reads a TYPE text into Pool. The text ends at its first NUL; an empty
  /// text gives null.
  static llvm::Expected<const cmpbe_chunk_TYPE *> readText(llvm::StringRef Text, cmpbe_mempool &Pool);
  /// The text form of a chunk; empty when it has none.
  static std::string writeText(const cmpbe_chunk_TYPE *Chunk);
  /// The normalised form of a text; a text that cannot be read is returned
  /// as it is, for getChunk to refuse where it is used.
  static std::string normalizeText(llvm::StringRef Text);
};

} // namespace fext

#endif // FRONTEND_EXT_TYPEMETADATA_H
