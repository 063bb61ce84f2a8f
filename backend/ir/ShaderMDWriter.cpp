//===- ShaderMDWriter.cpp - Shader metadata writer ------------------------===//

#include "ShaderMDWriter.h"

#include "ShaderMetadata.h"

#include "frontend_ext/TypeMetadata.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;

// Gathers keys and values as operands in memory and turns them into metadata tuples only on
// finishing. The module's writer is itself the builder of the translation-unit tuple and owns the
// entry and symbol builders it hands out by reference. Pairs and records must be added before a
// builder is finished, since the tuple takes the operands as they are then. An entry's records are
// gathered apart and become one last pair just before its tuple is made.
ShaderMDBuilder::ShaderMDBuilder(Module &M, NamedMDNode *List, Metadata *Lead) : List(List), M(M) {
  if (Lead)
    Operands.push_back(Lead);
}

MDString *ShaderMDBuilder::makeString(StringRef Text) { return MDString::get(M.getContext(), Text); }

ConstantAsMetadata *ShaderMDBuilder::makeInt32(uint32_t Value) {
  return ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(M.getContext()), Value));
}

void ShaderMDBuilder::add(StringRef Key, Metadata *Value) {
  Operands.push_back(makeString(Key));
  Operands.push_back(Value);
}

/// "current_variant_flags" is written whatever its value.
static bool isAlwaysWritten(StringRef Key) { return Key == "current_variant_flags"; }

void ShaderMDBuilder::addInt(StringRef Key, uint32_t Value) {
  // The default is cut to 32 bits first, so 0xffffffff for "srt_index" is left out here, while
  // addInt64 compares all 64 bits and writes it.
  if (Value != uint32_t(getShaderMDDefault(Key)) || isAlwaysWritten(Key))
    add(Key, makeInt32(Value));
}

void ShaderMDBuilder::addInt64(StringRef Key, uint64_t Value) {
  if (Value != getShaderMDDefault(Key) || isAlwaysWritten(Key))
    add(Key, ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(M.getContext()), Value)));
}

void ShaderMDBuilder::addBool(StringRef Key, bool Value) {
  if (Value != (getShaderMDDefault(Key) != 0))
    add(Key, ConstantAsMetadata::get(ConstantInt::get(Type::getInt1Ty(M.getContext()), Value)));
}

void ShaderMDBuilder::addString(StringRef Key, StringRef Text) {
  if (!Text.empty())
    add(Key, makeString(Text));
}

// A zero constant is written too, because SymbolMD::getInitializer returns null for a missing key,
// not a zero.
void ShaderMDBuilder::setInitializer(Constant *Initializer) {
  add("initializer", ConstantAsMetadata::get(Initializer));
}

void ShaderMDBuilder::setType(const cmpbe_chunk_TYPE *Type) {
  add("qvb2_type", fext::TypeMetadata::create(M.getContext(), Type));
}

void ShaderMDBuilder::finishNode() {
  // A second call would otherwise append another tuple to the list.
  if (Node)
    return;
  // Distinct nodes keep two builders with equal operands apart; a uniqued tuple would be shared
  // between them.
  Node = MDTuple::getDistinct(M.getContext(), Operands);
  if (List)
    List->addOperand(Node);
}

MDNode *ShaderMDBuilder::finish() {
  finishNode();
  return Node;
}

ShaderEntryMDBuilder::ShaderEntryMDBuilder(Function &F)
    : ShaderMDBuilder(*F.getParent(), nullptr, ValueAsMetadata::get(&F)) {}

// Records lie end to end without separators, taking 3, 4 or 10 operands depending on the overload.
void ShaderEntryMDBuilder::addRecord(StringRef Key, uint32_t A, uint32_t B) {
  Records.append({makeString(Key), makeInt32(A), makeInt32(B)});
}

void ShaderEntryMDBuilder::addRecord(StringRef Key, uint32_t A, StringRef Key2, uint32_t B) {
  Records.append({makeString(Key), makeInt32(A), makeString(Key2), makeInt32(B)});
}

void ShaderEntryMDBuilder::addRecord(StringRef Key, uint32_t A, const uint32_t (&X)[4],
                                     const uint32_t (&Y)[4]) {
  Records.append({makeString(Key), makeInt32(A)});
  for (const uint32_t *Values : {X, Y})
    for (unsigned I = 0; I < 4; ++I)
      Records.push_back(makeInt32(Values[I]));
}

void ShaderEntryMDBuilder::appendRecords(StringRef Key) {
  // The first call decides the key, and records added after it are not written, even if there were
  // none at that time.
  if (RecordsDone)
    return;
  RecordsDone = true;
  if (!Records.empty())
    add(Key, MDTuple::get(M.getContext(), Records));
}

ShaderMDWriter::ShaderMDWriter(Module &M, uint32_t HardwareVersion, uint32_t Language)
    : ShaderMDBuilder(M, M.getOrInsertNamedMetadata("tu.attribs")), Language(Language) {
  addInt("hwver", HardwareVersion);
  addInt("shader_lang", Language);
}

ShaderMDWriter::~ShaderMDWriter() = default;

ShaderEntryMDBuilder &ShaderMDWriter::addEntry(NamedMDNode &StageList, Function &F) {
  StageList.addOperand(MDTuple::get(M.getContext(), {ValueAsMetadata::get(&F)}));
  // Each builder has its own heap allocation, so references returned earlier stay valid when the
  // vector grows.
  Entries.push_back(std::make_unique<ShaderEntryMDBuilder>(F));
  return *Entries.back();
}

ShaderEntryMDBuilder &ShaderMDWriter::addShader(StringRef Stage, Function &F) {
  return addEntry(*M.getOrInsertNamedMetadata((Stage + ".shaders").str()), F);
}

ShaderEntryMDBuilder &ShaderMDWriter::addVertexShaderPiece(Function &F) {
  return addEntry(*M.getOrInsertNamedMetadata("vertex.shader.pieces"), F);
}

// Entries join "symbols" in the order they are finished, not the order of these calls; for equal
// names that order decides which one SymbolTableMD finds.
ShaderMDBuilder &ShaderMDWriter::addSymbol(StringRef Name) {
  Symbols.push_back(std::make_unique<ShaderMDBuilder>(M, M.getOrInsertNamedMetadata("symbols"), makeString(Name)));
  return *Symbols.back();
}

void ShaderMDWriter::finish() {
  if (Finished)
    return;
  finishNode();
  for (const std::unique_ptr<ShaderEntryMDBuilder> &Entry : Entries) {
    // The records must go in before finishNode, which fixes the operands.
    if (Language == 6)
      Entry->appendXpta();
    else
      Entry->appendEpta();
    Entry->finishNode();
  }
  Finished = true;
}

// A later finish does not add the records to these entries, as their tuples already exist.
void ShaderMDWriter::finishEntries() {
  for (const std::unique_ptr<ShaderEntryMDBuilder> &Entry : Entries)
    Entry->finishNode();
}
