//===- ShaderMDFuzzer.cpp - Shader metadata of any shape ------------------===//
//
// Program binaries carry shader metadata. The input builds "tu.attribs",
// "symbols", the stage and register lists and the attachments of a function
// and a global from values of every kind (strings of the vocabulary's keys,
// hex bytes, variant words, integers of any width, nulls, nodes, types).
// Every reader runs over it without crashing; what the readers read,
// written again through the writers, reads back the same.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "ShaderFeatures.h"
#include "ShaderMDWriter.h"
#include "ShaderMetadata.h"

#include "frontend_ext/TypeMetadata.h"

#include "cmpbe_mempool.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// readAll reads these keys both as integers and as booleans, and writeBack writes them with 32
// bits unless isWide picks 64. A wide key therefore has to stand in this list as well as in
// WideKeys, or the round trip never touches it.
const char *const IntegerKeys[] = {
    "hwver", "shader_lang", "workgroup_size.x", "gles.local_storage_size", "current_variant_flags", "srt_index",
    "gles.location", "gles.binding", "size", "alignment", "address", "addressSpace", "semantics", "feature_set",
    "default_image_srt", "default_attribute_srt", "default_uniform_srt", "default_sampler_srt",
    "default_texture_srt", "mrtt", "initializer"};
const char *const BoolKeys[] = {"gles.is_used", "gles.is_invariant", "gles.is_pilot", "coverage_modified"};
/// Integer keys written with 64 bits.
const char *const WideKeys[] = {"size", "address"};
const char *const StringKeys[] = {"gles.is_named_name", "gles.pilot", "entry_point_output_syms",
                                  "target_variants_flags"};
// These are read as bytes by readAll but are not part of writeBack, so they are tested for reading
// and not for a round trip.
const char *const HexKeys[] = {"shader_src", "shader_src_lto", "dx.d3ds"};
const char *const RecordKeys[] = {"gles.xpta", "eptaMD", "gles.epta", "qvb2_type"};

// The abort is what libFuzzer records as a crash, so a broken rule is reported with the input that
// broke it.
void fail() { std::abort(); }

/// A key of the vocabulary, or a short string of the input.
std::string makeKey(FuzzedDataProvider &In) {
  switch (In.ConsumeIntegralInRange(0, 5)) {
  case 0:
    // ConsumeIntegralInRange includes both bounds, hence the size minus one here and in the cases
    // below.
    return IntegerKeys[In.ConsumeIntegralInRange<size_t>(0, std::size(IntegerKeys) - 1)];
  case 1:
    return BoolKeys[In.ConsumeIntegralInRange<size_t>(0, std::size(BoolKeys) - 1)];
  case 2:
    return StringKeys[In.ConsumeIntegralInRange<size_t>(0, std::size(StringKeys) - 1)];
  case 3:
    return HexKeys[In.ConsumeIntegralInRange<size_t>(0, std::size(HexKeys) - 1)];
  case 4:
    return RecordKeys[In.ConsumeIntegralInRange<size_t>(0, std::size(RecordKeys) - 1)];
  default:
    return In.ConsumeRandomLengthString(24);
  }
}

// Builds the metadata from the input. value and tuple call each other, and Depth, which grows by
// one with each nested tuple, ends the recursion. F and G are there so that operands can also
// refer to the function and the global.
struct Builder {
  FuzzedDataProvider &In;
  LLVMContext &Context;
  Function *F;
  GlobalVariable *G;

  // May return null, which is a legal tuple operand, so the readers also meet empty operand slots.
  Metadata *value(unsigned Depth) {
    switch (In.ConsumeIntegralInRange(0, 11)) {
    case 0:
      return nullptr;
    case 1:
      return MDString::get(Context, makeKey(In));
    case 2:
      return MDString::get(Context, In.ConsumeRandomLengthString(64));
    case 3: {
      // Hex bytes: mostly digits, sometimes anything.
      std::string Text(1, char(In.ConsumeIntegral<uint8_t>()));
      // The test of remaining_bytes ends the loop once the input is used up; the provider would
      // otherwise go on handing out default values.
      for (size_t N = In.ConsumeIntegralInRange<size_t>(0, 40); N && In.remaining_bytes(); --N)
        Text += In.ConsumeBool() ? "0123456789abcdef"[In.ConsumeIntegralInRange(0, 15)] : In.ConsumeIntegral<char>();
      return MDString::get(Context, Text);
    }
    case 4: {
      // Variant words: "$", a base prefix, digits, sometimes junk.
      std::string Text;
      // The value 255 gives the piece "$0xFF". The other branch takes up to 22 characters, enough
      // for a decimal number beyond 64 bits, whose largest value has 20 digits.
      for (size_t N = In.ConsumeIntegralInRange<size_t>(0, 6); N && In.remaining_bytes(); --N) {
        Text += '$';
        if (In.ConsumeBool())
          Text += "0x" + utohexstr(In.ConsumeIntegral<uint64_t>());
        else
          Text += In.ConsumeRandomLengthString(22);
      }
      return MDString::get(Context, Text);
    }
    case 5:
    case 6: {
      static const unsigned Widths[] = {1, 8, 16, 32, 64, 128, 7};
      unsigned Width = Widths[In.ConsumeIntegralInRange<size_t>(0, std::size(Widths) - 1)];
      // APInt keeps the low Width bits of these words: width 128 uses both, width 7 keeps 7 bits
      // of the first, so 0x1FF becomes 0x7F.
      uint64_t Words[2] = {In.ConsumeIntegral<uint64_t>(), In.ConsumeIntegral<uint64_t>()};
      return ConstantAsMetadata::get(ConstantInt::get(Context, APInt(Width, Words)));
    }
    case 7:
      return ConstantAsMetadata::get(ConstantFP::get(Type::getFloatTy(Context), In.ConsumeFloatingPoint<float>()));
    // The outermost tuple has depth 0 and the deepest one depth 3, so at most four tuples nest;
    // beyond that the operand is null.
    case 8:
      return Depth < 3 ? tuple(Depth + 1) : nullptr;
    case 9:
      return In.ConsumeBool() ? ValueAsMetadata::get(F) : ValueAsMetadata::get(G);
    case 10: {
      Expected<MDString *> Type = fext::TypeMetadata::createFromText(Context, In.ConsumeRandomLengthString(200));
      // An Expected that holds an error must have it taken and consumed, or LLVM builds that check
      // errors abort. Text that does not parse is no finding here and becomes a null operand.
      if (!Type) {
        consumeError(Type.takeError());
        return nullptr;
      }
      return *Type;
    }
    default:
      return ConstantAsMetadata::get(F);
    }
  }

  /// A tuple of keys and values, led by a name when Named.
  MDNode *tuple(unsigned Depth, bool Named = false) {
    SmallVector<Metadata *, 16> Operands;
    // The name is either a short string or any value at all, so symbols whose first operand is not
    // a string occur too.
    if (Named)
      Operands.push_back(In.ConsumeBool() ? MDString::get(Context, In.ConsumeRandomLengthString(8)) : value(Depth));
    // N counts down and even counts take a key: N = 4 gives key, value, key, value, while an odd N
    // starts with a value and shifts the pairs. One choice in eight puts an arbitrary value where
    // the key belongs.
    for (size_t N = In.ConsumeIntegralInRange<size_t>(0, 12); N && In.remaining_bytes(); --N)
      Operands.push_back(N % 2 == 0 && In.ConsumeIntegralInRange(0, 7) ? MDString::get(Context, makeKey(In))
                                                                        : value(Depth));
    // Uniqued tuples with equal operands are one shared node, distinct ones are separate nodes;
    // the readers get both kinds.
    return In.ConsumeBool() ? MDTuple::getDistinct(Context, Operands) : MDTuple::get(Context, Operands);
  }
};

/// What the readers read of a map: every vocabulary key by every reader.
void readAll(const ShaderMDMap &Map, cmpbe_mempool &Pool) {
  for (const char *Key : IntegerKeys)
    Map.getInt(Key), Map.hasKey(Key);
  for (const char *Key : IntegerKeys)
    Map.getBool(Key);
  for (const char *Key : BoolKeys)
    Map.getBool(Key);
  for (const char *Key : StringKeys)
    Map.getString(Key);
  for (const char *Key : HexKeys) {
    // The count starts nonzero so that a reader which returns null without setting it is caught:
    // null with 12345 left in place breaks the rule tested below, that the pointer is null exactly
    // when the count is 0.
    uint32_t Count = 12345;
    const uint8_t *Bytes = Map.readHexBytes(Key, Count, Pool);
    if ((Bytes == nullptr) != (Count == 0))
      fail();
  }
}

// Key is a StringRef, so the comparison is by text and not by the address of the literal.
bool isWide(StringRef Key) { return is_contained(WideKeys, Key); }

/// Writes every integer, boolean and string key the reader knows into B, as
/// the writers would: "size" and "address" with 64 bits, other integers with
/// 32.
void writeBack(const ShaderMDMap &Read, ShaderMDBuilder &B) {
  // A key the map lacks is written too, with whatever the reader returned for it. The narrow keys
  // lose their high half: 0x100000005 is written as 5.
  for (const char *Key : IntegerKeys)
    if (isWide(Key))
      B.addInt64(Key, Read.getInt(Key));
    else
      B.addInt(Key, uint32_t(Read.getInt(Key)));
  for (const char *Key : BoolKeys)
    B.addBool(Key, Read.getBool(Key));
  for (const char *Key : StringKeys)
    B.addString(Key, Read.getString(Key));
}

/// What a reader of the written tuple must read: the same values at the
/// widths they were written with.
void checkWrittenBack(const ShaderMDMap &Read, const ShaderMDMap &Again) {
  // The expected value is cut in the same way as in writeBack, so an integer wider than 32 bits
  // under a narrow key is no mismatch.
  for (const char *Key : IntegerKeys)
    if (Again.getInt(Key) != (isWide(Key) ? Read.getInt(Key) : uint32_t(Read.getInt(Key))))
      fail();
  for (const char *Key : BoolKeys)
    if (Again.getBool(Key) != Read.getBool(Key))
      fail();
  for (const char *Key : StringKeys)
    if (Again.getString(Key) != Read.getString(Key))
      fail();
}

} // namespace

// Builds a module from the input, runs the readers over it, then changes the attachments through
// the setters and finally copies the symbol table into a second module. The plain readers come
// before the setters so that they see the input's own metadata. The result is 0 on each return, as
// libFuzzer expects.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  LLVMContext Context;
  Module M("fuzz", Context);
  auto *VoidFn = FunctionType::get(Type::getVoidTy(Context), false);
  Function *F = Function::Create(VoidFn, GlobalValue::ExternalLinkage, "f", M);
  BasicBlock::Create(Context, "entry", F);
  // The block with its return makes "f" a definition with a valid body instead of a declaration.
  ReturnInst::Create(Context, &F->getEntryBlock());
  auto *G = new GlobalVariable(M, Type::getInt32Ty(Context), false, GlobalValue::ExternalLinkage, nullptr, "g");
  Builder B{In, Context, F, G};

  const char *const Lists[] = {"tu.attribs", "symbols", "sarvoth.set.fau.ram.offset", "sarvoth.needs64regs",
                               "vertex.shaders", "opencl.kernels"};
  for (size_t N = In.ConsumeIntegralInRange<size_t>(0, 16); N && In.remaining_bytes(); --N) {
    switch (In.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1: {
      const char *List = Lists[In.ConsumeIntegralInRange<size_t>(0, std::size(Lists) - 1)];
      // Entries of "symbols" are led by a name, the other lists hold plain tuples.
      M.getOrInsertNamedMetadata(List)->addOperand(B.tuple(0, StringRef(List) == "symbols"));
      break;
    }
    default: {
      GlobalObject &Target = In.ConsumeBool() ? static_cast<GlobalObject &>(*F) : *G;
      // An attachment of a kind that is already set replaces the earlier one, so the last tuple
      // for a key is the one read.
      Target.setMetadata(makeKey(In), B.tuple(0));
      break;
    }
    }
  }

  cmpbe_mempool_allocator Allocator;
  cmpbe_mempool_allocator_init(&Allocator, [](size_t N) { return std::malloc(N); }, std::free);
  cmpbe_mempool Pool;
  // A pool that cannot be set up is an allocation failure, not a finding about metadata.
  if (!cmpbe_mempool_init(&Pool, 0, &Allocator))
    return 0;

  // Every reader, over everything built.
  GlobalShaderMD FunctionMD(*F), GlobalMD(*G);
  SymbolTableMD Table(M);
  // The casts to the common base give the braced list a single element type.
  for (const ShaderMDMap *Map : {static_cast<const ShaderMDMap *>(&FunctionMD),
                                 static_cast<const ShaderMDMap *>(&GlobalMD),
                                 static_cast<const ShaderMDMap *>(&Table)})
    readAll(*Map, Pool);
  for (const char *Key : RecordKeys)
    FunctionMD.getAttachment(Key);
  // The reader's list and the separate count over the module have to agree, whatever the operands
  // look like.
  if (Table.symbols().size() != getSymbolCount(M))
    fail();
  for (const SymbolMD &Symbol : Table.symbols()) {
    readAll(Symbol, Pool);
    Symbol.getInitializer();
    if (const cmpbe_chunk_TYPE *Type = Symbol.getType(Pool)) {
      // A type reads back from the node its chunk makes.
      std::string Text = fext::TypeMetadata::writeText(Type);
      // The node has the layout of a symbol entry: a name, then a key followed by its value.
      MDNode *Again = MDTuple::get(Context, {MDString::get(Context, "s"), MDString::get(Context, "qvb2_type"),
                                             fext::TypeMetadata::create(Context, Type)});
      const cmpbe_chunk_TYPE *Reread = SymbolMD(Again).getType(Pool);
      // The types are compared by their text, so equal types held in different chunks match.
      if (!Reread || fext::TypeMetadata::writeText(Reread) != Text)
        fail();
    }
    // Names come from the input and may repeat, so the lookup has to find some symbol of that
    // name, not necessarily this one.
    if (Table.findSymbol(Symbol.getName()) == nullptr)
      fail();
  }
  // The results of these calls are dropped; they run to show that they return on such metadata.
  getFAURAMOffsetExtent(M);
  getFunctionRegisterWidth(M, *F);
  collectModuleFeatures(M, {1, 2, 3, 5, 6, 23, 24, 25, 28, 40});
  getFunctionFeatures(*F);
  // getNamedMetadata returns null when the input added nothing to that list, so this call also
  // covers the null list.
  isInNamedMDList(F, M.getNamedMetadata("opencl.kernels"));

  // Variant words and default indices written back read back.
  SmallVector<uint64_t, 8> Words;
  parseTargetVariantsFlags(FunctionMD, Words);
  uint64_t Mask = 0;
  for (uint64_t Word : Words)
    Mask |= Word;
  // The mask is the OR of the words: words 1 and 4 give 5, and no words give 0.
  if (getTargetVariantsMask(FunctionMD) != Mask)
    fail();
  if (!Words.empty()) {
    setTargetVariantsFlags(FunctionMD, Words);
    SmallVector<uint64_t, 8> Again;
    parseTargetVariantsFlags(FunctionMD, Again);
    if (Again != Words)
      fail();
  }
  // This has to be taken before the OR below, which may itself create the attachment.
  const bool HadFlags = F->getMetadata("current_variant_flags") != nullptr;
  uint64_t Flags = FunctionMD.getCurrentVariantFlags(), Bits = In.ConsumeIntegral<uint64_t>();
  FunctionMD.orCurrentVariantFlags(Bits);
  // With flags present the result is the low 32 bits of the OR: flags 1 with bits 0x100000004 read
  // 5. Without an attachment the flags must read as all ones, whatever Bits holds.
  if (FunctionMD.getCurrentVariantFlags() != (HadFlags ? uint32_t(Flags | Bits) : 0xffffffffu))
    fail();
  for (unsigned Kind = 0; Kind < 5; ++Kind) {
    uint32_t Index = In.ConsumeIntegral<uint32_t>();
    FunctionMD.setDefaultSRTIndex(SRTKind(Kind), Index);
    if (getDefaultSRTIndex(FunctionMD, SRTKind(Kind)) != Index)
      fail();
  }
  uint32_t Features = In.ConsumeIntegral<uint32_t>();
  setFunctionFeatures(*F, Features);
  if (getFunctionFeatures(*F) != Features)
    fail();

  // What was read, written again through the writers, reads back the same.
  Module Written("written", Context);
  {
    // Both values are also integer keys, so writeBack adds them again; the same cast to 32 bits
    // keeps the two writes equal.
    ShaderMDWriter Writer(Written, uint32_t(Table.getInt("hwver")), uint32_t(Table.getInt("shader_lang")));
    writeBack(Table, Writer);
    for (const SymbolMD &Symbol : Table.symbols()) {
      ShaderMDBuilder &Entry = Writer.addSymbol(Symbol.getName());
      writeBack(Symbol, Entry);
      // Each entry is finished before the next symbol is added, and the writer itself after the
      // last entry, before anything reads the new module.
      Entry.finish();
    }
    Writer.finish();
  }
  SymbolTableMD WrittenTable(Written);
  checkWrittenBack(Table, WrittenTable);
  // This comes before the loop, which indexes both lists with one counter.
  if (WrittenTable.symbols().size() != Table.symbols().size())
    fail();
  // Symbols are matched by position and not by name, which also checks that the order is kept and
  // works when names repeat.
  for (size_t I = 0; I < Table.symbols().size(); ++I) {
    const SymbolMD &Read = Table.symbols()[I], &Again = WrittenTable.symbols()[I];
    if (Again.getName() != Read.getName())
      fail();
    checkWrittenBack(Read, Again);
  }

  // The pool was handed to the byte and type readers above, so it ends after the last use of what
  // they returned.
  cmpbe_mempool_term(&Pool);
  return 0;
}
