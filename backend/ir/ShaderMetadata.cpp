//===- ShaderMetadata.cpp - Shader metadata vocabulary and readers --------===//

#include "ShaderMetadata.h"

#include "SarvothIRHelpers.h"

#include "frontend_ext/TypeMetadata.h"

#include "cmpbe_mempool.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <algorithm>

using namespace llvm;

// Reads shader facts back from tuples, attachments and named lists, and rewrites a few
// attachments. The typed getters go through the virtual lookup, so the same code serves both
// stored pairs and a global's live attachments. A missing or wrongly encoded integer falls back to
// the default chosen here by key, which the getters narrow to their own width; all ones stays all
// ones when narrowed. The symbol table copies the pairs once when built, so later changes to the
// lists do not show in it.
uint64_t llvm::getShaderMDDefault(StringRef Key) {
  if (Key == "gles.location" || Key == "gles.binding")
    return 0xffff;
  if (Key == "current_variant_flags" || Key == "srt_index")
    return ~uint64_t(0);
  return 0;
}

/// The integer constant a value holds, or null.
static const ConstantInt *integerValue(const Metadata *Value) {
  // Tuple operands may be null, and a constant here may be something other than an integer, such
  // as a function; both give null.
  const auto *CM = dyn_cast_or_null<ConstantAsMetadata>(Value);
  return CM ? dyn_cast<ConstantInt>(CM->getValue()) : nullptr;
}

// With Start 1 and six operands, the pairs are (1, 2) and (3, 4); operand 5 has no value and is
// dropped.
ShaderMDMap::ShaderMDMap(const MDNode *Tuple, unsigned Start) {
  if (!Tuple)
    return;
  unsigned End = Tuple->getNumOperands();
  // Without this check the unsigned difference would wrap for a tuple shorter than Start and
  // reserve a huge size.
  if (End > Start)
    Pairs.reserve((End - Start) / 2);
  // A pair with a null value is kept: it hides an earlier pair of the same key and so makes the
  // key read as absent.
  for (unsigned I = Start; I + 1 < End; I += 2)
    if (const auto *Key = dyn_cast_or_null<MDString>(Tuple->getOperand(I).get()))
      Pairs.emplace_back(Key->getString(), Tuple->getOperand(I + 1).get());
}

ShaderMDMap::~ShaderMDMap() = default;

Metadata *ShaderMDMap::lookup(StringRef Key) const {
  // Scanning from the back lets the last duplicate win without removing the others.
  for (auto It = Pairs.rbegin(), End = Pairs.rend(); It != End; ++It)
    if (It->first == Key)
      return It->second;
  return nullptr;
}

bool ShaderMDMap::getBool(StringRef Key) const {
  if (const ConstantInt *Value = integerValue(lookup(Key)))
    return getLow64Bits(*Value) != 0;
  // The default made as an i1 keeps the pattern's lowest bit.
  return getShaderMDDefault(Key) & 1;
}

uint64_t ShaderMDMap::getInt(StringRef Key) const {
  if (const ConstantInt *Value = integerValue(lookup(Key)))
    return getLow64Bits(*Value);
  // The default made as an i32.
  return uint32_t(getShaderMDDefault(Key));
}

StringRef ShaderMDMap::getString(StringRef Key) const {
  const auto *Value = dyn_cast_or_null<MDString>(lookup(Key));
  return Value ? Value->getString() : StringRef();
}

/// The value of a lower-case hex digit, or -1.
static int hexDigit(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  return -1;
}

const uint8_t *ShaderMDMap::readHexBytes(StringRef Key, uint32_t &Count, cmpbe_mempool &Pool) const {
  Count = 0;
  // One lead character that is not data, then two digits per byte; a
  // trailing single digit is ignored.
  StringRef Text = getString(Key);
  // This also keeps the size() - 1 below from wrapping on an empty text.
  if (Text.size() < 3)
    return nullptr;
  // "x0aff" has 5 characters and gives 2 bytes, 0x0a and 0xff; "x0af" gives only 0x0a.
  size_t Size = (Text.size() - 1) / 2;
  if (Size > UINT32_MAX)
    return nullptr;
  auto *Bytes = static_cast<uint8_t *>(cmpbe_mempool_alloc(&Pool, Size));
  if (!Bytes)
    return nullptr;
  for (size_t I = 0; I < Size; ++I) {
    int High = hexDigit(Text[2 * I + 1]), Low = hexDigit(Text[2 * I + 2]);
    // Count is still 0 here, as it is set only after the last byte; the partly filled buffer stays
    // with Pool.
    if (High < 0 || Low < 0)
      return nullptr;
    Bytes[I] = uint8_t(High << 4 | Low);
  }
  Count = uint32_t(Size);
  return Bytes;
}

const StringLiteral llvm::defaultSRTKeyNames[5] = {"default_image_srt", "default_attribute_srt",
                                                   "default_uniform_srt", "default_sampler_srt",
                                                   "default_texture_srt"};

/// The key of a default-index kind; empty for a number that is no kind,
/// which is the compiler's own fault.
static StringRef defaultSRTKey(SRTKind Kind) {
  unsigned Index = unsigned(Kind);
  assert(Index < 5 && "not a default shader-resource-table kind");
  // Where assertions are disabled, the empty key makes setDefaultSRTIndex do nothing and
  // getDefaultSRTIndex return 0.
  return Index < 5 ? StringRef(defaultSRTKeyNames[Index]) : StringRef();
}

// The inherited Pairs stay unused in this class, so a changed attachment is seen by the next
// getter call.
Metadata *GlobalShaderMD::lookup(StringRef Key) const {
  const MDNode *Node = getAttachment(Key);
  return Node ? Node->getOperand(0).get() : nullptr;
}

MDNode *GlobalShaderMD::getAttachment(StringRef Key) const {
  if (!Global.hasMetadata())
    return nullptr;
  MDNode *Node = Global.getMetadata(Key);
  // Treating an empty tuple as absent is what lets lookup read operand 0 unchecked.
  return Node && Node->getNumOperands() != 0 ? Node : nullptr;
}

uint64_t GlobalShaderMD::getCurrentVariantFlags() const { return getInt("current_variant_flags"); }

/// A one-operand tuple holding Value as an i32 constant.
static MDNode *int32Node(LLVMContext &Context, uint32_t Value) {
  return MDTuple::get(Context, {ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Context), Value))});
}

void GlobalShaderMD::orCurrentVariantFlags(uint64_t Bits) {
  // Absent flags read as 0xffffffff, so without this check the OR would attach all ones to a
  // global that had no flags.
  if (!Global.hasMetadata() || !Global.getMetadata("current_variant_flags"))
    return;
  uint64_t Flags = getCurrentVariantFlags() | Bits;
  // Flags 0x5 with Bits 0x2 become 0x7; bits from 32 up are lost in the cast.
  Global.setMetadata("current_variant_flags", int32Node(Global.getContext(), uint32_t(Flags)));
}

void GlobalShaderMD::setDefaultSRTIndex(SRTKind Kind, uint32_t Index) {
  StringRef Key = defaultSRTKey(Kind);
  if (!Key.empty())
    Global.setMetadata(Key, int32Node(Global.getContext(), Index));
}

uint32_t llvm::getDefaultSRTIndex(const GlobalShaderMD &MD, SRTKind Kind) {
  StringRef Key = defaultSRTKey(Kind);
  return Key.empty() ? 0 : uint32_t(MD.getInt(Key));
}

// "$0x1F$8" splits into an empty piece, "0x1F" and "8", and appends 31 and 8.
void llvm::parseTargetVariantsFlags(const GlobalShaderMD &MD, SmallVectorImpl<uint64_t> &Words) {
  StringRef Text = MD.getString("target_variants_flags");
  while (!Text.empty()) {
    StringRef Piece;
    std::tie(Piece, Text) = Text.split('$');
    uint64_t Word;
    // getAsInteger returns true on failure, hence the negation.
    if (!Piece.empty() && !Piece.getAsInteger(0, Word))
      Words.push_back(Word);
  }
}

void llvm::setTargetVariantsFlags(GlobalShaderMD &MD, ArrayRef<uint64_t> Words) {
  if (Words.empty())
    return;
  std::string Text;
  // The words 31 and 8 become "$0x1F$0x8". The "0x" is needed because the parser picks the base
  // from the prefix.
  for (uint64_t Word : Words)
    Text += "$0x" + utohexstr(Word);
  LLVMContext &Context = MD.getGlobal().getContext();
  MD.getGlobal().setMetadata("target_variants_flags", MDTuple::get(Context, {MDString::get(Context, Text)}));
}

uint64_t llvm::getTargetVariantsMask(const GlobalShaderMD &MD) {
  SmallVector<uint64_t, 4> Words;
  parseTargetVariantsFlags(MD, Words);
  uint64_t Mask = 0;
  for (uint64_t Word : Words)
    Mask |= Word;
  return Mask;
}

// The pairs start at operand 1, behind the name. A null entry gives an empty name and no pairs.
SymbolMD::SymbolMD(const MDNode *Entry) : ShaderMDMap(Entry, 1) {
  if (Entry && Entry->getNumOperands() != 0)
    if (const auto *S = dyn_cast_or_null<MDString>(Entry->getOperand(0).get()))
      Name = S->getString();
}

const cmpbe_chunk_TYPE *SymbolMD::getType(cmpbe_mempool &Pool) const {
  const auto *Node = dyn_cast_or_null<MDString>(lookup("qvb2_type"));
  if (!Node)
    return nullptr;
  Expected<const cmpbe_chunk_TYPE *> Chunk = fext::TypeMetadata::getChunk(*Node, Pool);
  if (!Chunk) {
    // An LLVM Expected that holds an error must have it taken and consumed, or builds that check
    // for this abort when it is destroyed.
    consumeError(Chunk.takeError());
    return nullptr;
  }
  return *Chunk;
}

// Any constant is accepted, so a value from setInitializerInt comes back as an i64 ConstantInt,
// except 0, which that method leaves out and which gives null here.
Constant *SymbolMD::getInitializer() const {
  const auto *Value = dyn_cast_or_null<ConstantAsMetadata>(lookup("initializer"));
  return Value ? Value->getValue() : nullptr;
}

const MDNode *llvm::getTranslationUnitAttributes(const Module &M) {
  const NamedMDNode *List = M.getNamedMetadata("tu.attribs");
  // Later operands are ignored, so a second ShaderMDWriter finished on the same module adds
  // attributes that are not read.
  return List && List->getNumOperands() != 0 ? List->getOperand(0) : nullptr;
}

SymbolTableMD::SymbolTableMD(const Module &M)
    : ShaderMDMap(getTranslationUnitAttributes(M), 0), ByName(getSymbolCount(M)) {
  const NamedMDNode *List = M.getNamedMetadata("symbols");
  if (!List)
    return;
  // The name map points into the vector, which is sized once here.
  Symbols.reserve(List->getNumOperands());
  for (const MDNode *Entry : List->operands())
    Symbols.emplace_back(Entry);
  // The addresses are taken only after the vector is filled. Assignment lets a later entry replace
  // an earlier one of the same name; entries without a name share the empty key.
  for (const SymbolMD &Symbol : Symbols)
    ByName[Symbol.getName()] = &Symbol;
}

const SymbolMD *SymbolTableMD::findSymbol(StringRef Name) const { return ByName.lookup(Name); }

unsigned llvm::getSymbolCount(const Module &M) {
  const NamedMDNode *List = M.getNamedMetadata("symbols");
  return List ? List->getNumOperands() : 0;
}

// A size of 24 at offset 16 ends at byte 40, giving 5 words; an end at byte 44 rounds up to 6.
// Entries with fewer than four operands, or a size or offset that is no integer, do not count.
uint32_t llvm::getFAURAMOffsetExtent(const Module &M) {
  const NamedMDNode *List = M.getNamedMetadata("sarvoth.set.fau.ram.offset");
  if (!List)
    return 0;
  // A sum of two 32-bit fields cannot wrap in 64 bits.
  uint64_t End = 0;
  for (const MDNode *Entry : List->operands()) {
    if (!Entry || Entry->getNumOperands() < 4)
      continue;
    const ConstantInt *Size = integerValue(Entry->getOperand(2).get());
    const ConstantInt *Offset = integerValue(Entry->getOperand(3).get());
    if (Size && Offset)
      End = std::max(End, uint64_t(uint32_t(getLow64Bits(*Size))) + uint32_t(getLow64Bits(*Offset)));
  }
  return uint32_t((End + 7) / 8);
}

// A missing list and a list without F differ: the first gives 64, the second 32. Creating the list
// for one function therefore narrows the functions it does not name.
unsigned llvm::getFunctionRegisterWidth(const Module &M, const Function &F) {
  const NamedMDNode *List = M.getNamedMetadata("sarvoth.needs64regs");
  return !List || isInNamedMDList(&F, List) ? 64 : 32;
}
