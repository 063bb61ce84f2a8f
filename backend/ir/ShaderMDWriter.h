//===- ShaderMDWriter.h - Shader metadata writer ----------------*- C++ -*-===//
//
// The writing side of the shader metadata of ShaderMetadata.h. One
// ShaderMDWriter per module writes the translation-unit attributes
// ("tu.attribs"), puts each entry point in its stage list and hands out one
// builder per "symbols" entry. A value equal to its key's default is left
// out, so that the reader's default stands in for it; "current_variant_flags"
// is always written by addInt and addInt64.
//
// Tuple shapes: "tu.attribs" and "symbols" entries are distinct tuples of
// key/value pairs (a symbol's led by its name); a stage list holds one
// uniqued {function} per registration; an entry point's own tuple
// {function, pairs, "gles.epta"/"gles.xpta" records} is distinct and joins
// no list.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SHADERMDWRITER_H
#define SARVOTH_IR_SHADERMDWRITER_H

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <memory>
#include <vector>

struct cmpbe_chunk_TYPE;

namespace llvm {
class ConstantAsMetadata;
class Constant;
class Function;
class MDNode;
class MDString;
class Metadata;
class Module;
class NamedMDNode;

/// Builds one tuple of key/value pairs, appended to a named list (if any)
/// when finished.
class ShaderMDBuilder {
public:
  /// A builder whose tuple begins with Lead, when given.
  ShaderMDBuilder(Module &M, NamedMDNode *List, Metadata *Lead = nullptr);

  MDString *makeString(StringRef Text);
  ConstantAsMetadata *makeInt32(uint32_t Value);

  void add(StringRef Key, Metadata *Value);
  /// An i32 constant, unless Value is the key's 32-bit default.
  void addInt(StringRef Key, uint32_t Value);
  /// An i64 constant, unless Value is the key's 64-bit default.
  void addInt64(StringRef Key, uint64_t Value);
  /// An i1 constant, unless Value is the key's boolean default.
  void addBool(StringRef Key, bool Value);
  /// A string, unless Text is empty.
  void addString(StringRef Key, StringRef Text);

  void setSize(uint64_t Size) { addInt64("size", Size); }
  void setAddress(uint64_t Address) { addInt64("address", Address); }
  void setAlignment(uint32_t Alignment) { addInt("alignment", Alignment); }
  void setAddressSpace(uint32_t AddressSpace) { addInt("addressSpace", AddressSpace); }
  void setSemantics(uint32_t Semantics) { addInt("semantics", Semantics); }
  /// "initializer" with the constant; always written.
  void setInitializer(Constant *Initializer);
  void setInitializerInt(uint64_t Value) { addInt64("initializer", Value); }
  /// "qvb2_type" with the container type's node.
  void setType(const cmpbe_chunk_TYPE *Type);

  /// Makes the distinct tuple and appends it to the list. A builder is
  /// finished once; later calls keep the first tuple.
  void finishNode();
  MDNode *finish();
  MDNode *getNode() const { return Node; }

protected:
  NamedMDNode *List;
  MDNode *Node = nullptr;
  Module &M;
  SmallVector<Metadata *, 16> Operands;
};

/// Builds the tuple of one entry point: the function, its pairs and the
/// pass-through records.
class ShaderEntryMDBuilder : public ShaderMDBuilder {
public:
  explicit ShaderEntryMDBuilder(Function &F);

  /// Key, A, B.
  void addRecord(StringRef Key, uint32_t A, uint32_t B);
  /// Key, A, Key2, B.
  void addRecord(StringRef Key, uint32_t A, StringRef Key2, uint32_t B);
  /// Key, A, X[0..3], Y[0..3].
  void addRecord(StringRef Key, uint32_t A, const uint32_t (&X)[4], const uint32_t (&Y)[4]);

  /// Appends "gles.epta" (or "gles.xpta") with the records as a uniqued
  /// tuple when there are any, once.
  void appendEpta() { appendRecords("gles.epta"); }
  void appendXpta() { appendRecords("gles.xpta"); }

private:
  void appendRecords(StringRef Key);

  SmallVector<Metadata *, 8> Records;
  bool RecordsDone = false;
};

/// Writes the shader metadata of a module. It is itself the builder of the
/// "tu.attribs" tuple: callers add translation-unit keys to it directly.
class ShaderMDWriter : public ShaderMDBuilder {
public:
  /// Creates "tu.attribs" and writes "hwver" and "shader_lang" (each left
  /// out when 0).
  ShaderMDWriter(Module &M, uint32_t HardwareVersion, uint32_t Language);
  ~ShaderMDWriter();

  /// Appends {F} to "<Stage>.shaders" and returns F's entry builder.
  ShaderEntryMDBuilder &addShader(StringRef Stage, Function &F);
  ShaderEntryMDBuilder &addVertexShader(Function &F) { return addShader("vertex", F); }
  ShaderEntryMDBuilder &addFragmentShader(Function &F) { return addShader("fragment", F); }
  ShaderEntryMDBuilder &addComputeShader(Function &F) { return addShader("compute", F); }
  ShaderEntryMDBuilder &addGeometryShader(Function &F) { return addShader("geometry", F); }
  ShaderEntryMDBuilder &addTessControlShader(Function &F) { return addShader("tessellationControl", F); }
  ShaderEntryMDBuilder &addTessEvalShader(Function &F) { return addShader("tessellationEvaluation", F); }
  ShaderEntryMDBuilder &addBlendShader(Function &F) { return addShader("blend", F); }
  /// Appends {F} to "vertex.shader.pieces".
  ShaderEntryMDBuilder &addVertexShaderPiece(Function &F);

  /// A builder of one "symbols" entry named Name; the entry joins the list
  /// when the caller finishes the builder.
  ShaderMDBuilder &addSymbol(StringRef Name);

  /// Finishes "tu.attribs", then every entry point with its records
  /// ("gles.xpta" for language 6, "gles.epta" otherwise). Symbols are the
  /// callers' to finish.
  void finish();
  /// Finishes every entry point without its records.
  void finishEntries();

private:
  ShaderEntryMDBuilder &addEntry(NamedMDNode &StageList, Function &F);

  bool Finished = false;
  uint32_t Language;
  std::vector<std::unique_ptr<ShaderEntryMDBuilder>> Entries;
  std::vector<std::unique_ptr<ShaderMDBuilder>> Symbols;
};

} // namespace llvm

#endif
