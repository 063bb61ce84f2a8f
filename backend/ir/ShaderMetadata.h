//===- ShaderMetadata.h - Shader metadata vocabulary and readers -*- C++ -*-===//
//
// Every stage of the compiler hands shader-level facts to the later stages
// as module metadata, in four places:
//
//   - module named lists ("opencl.kernels", the stage lists "<stage>.shaders",
//     "vertex.shader.pieces", "sarvoth.*" lists);
//   - the translation-unit attributes: operand 0 of "tu.attribs", one tuple of
//     key/value pairs (operand 2k the key, 2k+1 its value);
//   - the symbol entries of "symbols": operand 0 the name, then key/value
//     pairs;
//   - attachments on a function or global variable: the kind is the key, the
//     attached tuple holds the value.
//
// Keys are metadata strings. Integers and booleans are integer constants,
// strings are metadata strings, hex bytes a string of one lead character
// and two lower-case hex digits per byte, types the container type node.
// An absent integer or boolean reads as its key's default, taken by exact
// key text: 0xffff for "gles.location" and "gles.binding", all ones for
// "current_variant_flags" and "srt_index", 0 for any other key. The default
// is made at the reading width, so a 32-bit read of an absent
// "current_variant_flags" is 0xffffffff.
//
// Program binaries carry this metadata, so it may have any shape: a value of
// the wrong encoding, a key that is not a string, a missing value or operand
// reads as absent (as the key's default), never as a crash.
//
// Readers hold pointers into the module's metadata and never outlive it. A
// GlobalShaderMD reads the current attachments at every call; SymbolMD and
// SymbolTableMD are snapshots taken when they are built.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SHADERMETADATA_H
#define SARVOTH_IR_SHADERMETADATA_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <utility>
#include <vector>

struct cmpbe_chunk_TYPE;
struct cmpbe_mempool;

namespace llvm {
class Constant;
class Function;
class GlobalObject;
class MDNode;
class Metadata;
class Module;

/// The default of an absent integer or boolean key, as a 64-bit pattern.
uint64_t getShaderMDDefault(StringRef Key);

/// A map from key text to value metadata. The keys are the texts of the
/// tuple's key strings, which the module's context owns; the pairs are kept
/// in tuple order and a later pair of a key hides an earlier one. The maps
/// hold a handful of keys, for which a scan beats hashing and allocates
/// nothing.
class ShaderMDMap {
public:
  ShaderMDMap() = default;
  /// The pairs of Tuple from operand Start on: operand Start + 2k is a key,
  /// the next operand its value. A later pair of the same key wins; a pair
  /// whose key is not a string, or a key without a value, is left out.
  ShaderMDMap(const MDNode *Tuple, unsigned Start);
  virtual ~ShaderMDMap();

  /// The value of Key, or null.
  virtual Metadata *lookup(StringRef Key) const;

  bool hasKey(StringRef Key) const { return lookup(Key) != nullptr; }
  /// The value as a boolean: an integer whose low 64 bits are not zero.
  bool getBool(StringRef Key) const;
  /// The value's integer, the low 64 bits zero-extended; the key's default
  /// at 32 bits when absent.
  uint64_t getInt(StringRef Key) const;
  /// The text of a string value; empty when absent.
  StringRef getString(StringRef Key) const;
  /// The bytes of a hex-bytes value, in a buffer of Pool, with their number
  /// in Count. Null with Count 0 when the value is absent, shorter than 3
  /// characters, holds a character other than 0-9 and a-f after its lead
  /// character, or the pool cannot supply the buffer.
  const uint8_t *readHexBytes(StringRef Key, uint32_t &Count, cmpbe_mempool &Pool) const;

protected:
  SmallVector<std::pair<StringRef, Metadata *>, 8> Pairs;
};

/// The kinds of default shader-resource-table index.
enum class SRTKind : unsigned { Image = 0, Attribute = 1, Uniform = 2, Sampler = 3, Texture = 4 };

/// The attachment key of each SRTKind, in kind order: "default_image_srt",
/// "default_attribute_srt", "default_uniform_srt", "default_sampler_srt",
/// "default_texture_srt".
extern const StringLiteral defaultSRTKeyNames[5];

/// The shader metadata attached to one function or global variable.
class GlobalShaderMD : public ShaderMDMap {
public:
  explicit GlobalShaderMD(GlobalObject &Global) : Global(Global) {}

  /// Operand 0 of the tuple attached under Key, or null.
  Metadata *lookup(StringRef Key) const override;

  GlobalObject &getGlobal() const { return Global; }
  /// The whole tuple attached under Key; null when absent or empty.
  MDNode *getAttachment(StringRef Key) const;

  /// "current_variant_flags": all ones (32 bits) when absent.
  uint64_t getCurrentVariantFlags() const;
  /// ORs Bits into an existing "current_variant_flags", kept as an i32; a
  /// global without it stays without it.
  void orCurrentVariantFlags(uint64_t Bits);
  /// Attaches Index (i32) under the kind's key, replacing the old one.
  void setDefaultSRTIndex(SRTKind Kind, uint32_t Index);

private:
  GlobalObject &Global;
};

/// The default index of a kind; 0 when absent.
uint32_t getDefaultSRTIndex(const GlobalShaderMD &MD, SRTKind Kind);

/// Appends the words of "target_variants_flags": the text is split at "$",
/// and each non-empty piece is read as an unsigned 64-bit integer of any
/// base ("0x" hexadecimal, "0" octal, decimal). A piece that is no such
/// integer is skipped.
void parseTargetVariantsFlags(const GlobalShaderMD &MD, SmallVectorImpl<uint64_t> &Words);
/// Writes the words as "$0x<upper-case hex>" each; an empty list writes
/// nothing and keeps an existing attachment.
void setTargetVariantsFlags(GlobalShaderMD &MD, ArrayRef<uint64_t> Words);
/// The OR of the words of "target_variants_flags"; 0 when there are none.
uint64_t getTargetVariantsMask(const GlobalShaderMD &MD);

/// One entry of "symbols": operand 0 the name, then key/value pairs.
class SymbolMD : public ShaderMDMap {
public:
  explicit SymbolMD(const MDNode *Entry);

  /// Operand 0's text; empty when it is not a string.
  StringRef getName() const { return Name; }
  /// The container type of "qvb2_type", read into Pool; null when the symbol
  /// has none or it cannot be read.
  const cmpbe_chunk_TYPE *getType(cmpbe_mempool &Pool) const;
  uint64_t getSize() const { return getInt("size"); }
  uint64_t getAlignment() const { return getInt("alignment"); }
  uint64_t getAddress() const { return getInt("address"); }
  uint64_t getAddressSpace() const { return getInt("addressSpace"); }
  uint64_t getSemantics() const { return getInt("semantics"); }
  /// The constant of "initializer", or null.
  Constant *getInitializer() const;

private:
  StringRef Name;
};

/// The symbol metadata of a module: the translation-unit attributes (its
/// own map) and every "symbols" entry in list order.
class SymbolTableMD : public ShaderMDMap {
public:
  explicit SymbolTableMD(const Module &M);
  SymbolTableMD(const SymbolTableMD &) = delete;
  SymbolTableMD &operator=(const SymbolTableMD &) = delete;

  /// The entry of Name; of two entries with one name, the later.
  const SymbolMD *findSymbol(StringRef Name) const;
  ArrayRef<SymbolMD> symbols() const { return Symbols; }

private:
  std::vector<SymbolMD> Symbols;
  /// Names point into the module's strings, entries into Symbols.
  DenseMap<StringRef, const SymbolMD *> ByName;
};

/// The tuple of translation-unit attributes, operand 0 of "tu.attribs"; null
/// when the list is absent or empty.
const MDNode *getTranslationUnitAttributes(const Module &M);

/// The number of entries of "symbols"; 0 without the list.
unsigned getSymbolCount(const Module &M);

/// The number of 8-byte words of the fast-access uniform RAM from its start
/// to the end of the highest placement of "sarvoth.set.fau.ram.offset"
/// (operand 2 the size, operand 3 the offset, in bytes).
uint32_t getFAURAMOffsetExtent(const Module &M);

/// 64 when the module has no "sarvoth.needs64regs" or the list names F; 32
/// otherwise.
unsigned getFunctionRegisterWidth(const Module &M, const Function &F);

} // namespace llvm

#endif
