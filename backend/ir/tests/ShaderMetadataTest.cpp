//===- ShaderMetadataTest.cpp - Shader metadata read and written ----------===//

#include "IRTestUtil.h"

#include "SarvothIRHelpers.h"
#include "ShaderFeatures.h"
#include "ShaderMDWriter.h"
#include "ShaderMetadata.h"

#include "frontend_ext/TypeMetadata.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <string>
#include <vector>

using namespace llvm;
using sarvoth_test::parse;
using sarvoth_test::PoolFixture;

namespace {

/// Values of every shape under keys of every default class: the attachments
/// of @f, the "symbols" entry "s" and the translation-unit attributes hold
/// the same pairs.
const char *const AnyShapeIR = R"(
define void @f() !current_variant_flags !1 !gles.location !2 !srt_index !3 !mrtt !4 !gles.is_pilot !5
    !gles.pilot !6 !size !7 !alignment !8 !address !9 !gles.binding !10 !semantics !11 !empty !12 {
  ret void
}
define void @bare() { ret void }
!tu.attribs = !{!20, !21}
!symbols = !{!22}
!1 = !{!"7"}
!2 = !{i64 -1}
!3 = !{i128 340282366920938463463374607431768211455}
!4 = !{i1 true}
!5 = !{i32 0}
!6 = !{!"pilot"}
!7 = !{null}
!8 = !{i8 -1}
!9 = !{!{}}
!10 = !{float 1.0}
!11 = !{i32 3, i32 4}
!12 = !{}
!20 = !{!"current_variant_flags", !"7", !"gles.location", i64 -1, !"srt_index",
        i128 340282366920938463463374607431768211455, !"mrtt", i1 true, !"gles.is_pilot", i32 0,
        !"gles.pilot", !"pilot", !"size", null, !"alignment", i8 -1, !"address", !{},
        !"gles.binding", float 1.0, !"semantics", i32 3, i32 7, i32 4, !"empty"}
!21 = !{!"second", i32 1}
!22 = !{!"s", !"current_variant_flags", !"7", !"gles.location", i64 -1, !"srt_index",
        i128 340282366920938463463374607431768211455, !"mrtt", i1 true, !"gles.is_pilot", i32 0,
        !"gles.pilot", !"pilot", !"size", null, !"alignment", i8 -1, !"address", !{},
        !"gles.binding", float 1.0, !"semantics", i32 3, i32 7, i32 4, !"empty"}
)";

// Runs one table of expectations through three readers, a function's attachments, the module table
// and a single symbol entry, so that a reader which finds or decodes a value differently from the
// others fails under the traced key.
TEST(ShaderMetadataTest, ValuesOfAnyShapeReadAsThemselvesOrAsTheirKeysDefault) {
  LLVMContext Context;
  auto M = parse(Context, AnyShapeIR);
  ASSERT_TRUE(M);
  struct Case {
    const char *Key;
    uint64_t Int;
    bool Bool;
    const char *String;
  };
  // The Bool column follows the Int column: whatever reads as a nonzero integer reads as true,
  // defaults included. Narrow integers are zero-extended, so the i8 -1 of "alignment" reads as
  // 0xff and not as 64 ones.
  const Case Cases[] = {
      // A string where an integer is read: the key's default (32 ones).
      {"current_variant_flags", 0xffffffff, true, "7"},
      {"gles.location", ~0ull, true, ""},
      // The low 64 bits of a wider integer.
      {"srt_index", ~0ull, true, ""},
      {"mrtt", 1, true, ""},
      {"gles.is_pilot", 0, false, ""},
      {"gles.pilot", 0, false, "pilot"},
      // A null value, a node and a float are no integers.
      {"size", 0, false, ""},
      {"alignment", 0xff, true, ""},
      {"address", 0, false, ""},
      {"gles.binding", 0xffff, true, ""},
      // Attachments hold one value; in a tuple of pairs the odd i32 7 is the
      // key of i32 4 and is no string, so "semantics" keeps 3.
      {"semantics", 3, true, ""},
      // An empty attachment and a key without a value are absent.
      {"empty", 0, false, ""},
      {"absent", 0, false, ""},
  };
  Function &F = *M->getFunction("f");
  GlobalShaderMD Attachments(F);
  SymbolTableMD Table(*M);
  const SymbolMD *Symbol = Table.findSymbol("s");
  ASSERT_TRUE(Symbol);
  const ShaderMDMap *Readers[] = {&Attachments, &Table, Symbol};
  for (const ShaderMDMap *Reader : Readers)
    for (const Case &C : Cases) {
      SCOPED_TRACE(C.Key);
      EXPECT_EQ(Reader->getInt(C.Key), C.Int);
      EXPECT_EQ(Reader->getBool(C.Key), C.Bool);
      EXPECT_EQ(Reader->getString(C.Key), C.String);
      // Presence is separate from readability. "address" holds a node and "gles.binding" a float,
      // so both are present although their integers read as defaults, while the null under "size"
      // counts as no value at all.
      EXPECT_EQ(Reader->hasKey(C.Key), StringRef(C.Key) != "empty" && StringRef(C.Key) != "absent" &&
                                           StringRef(C.Key) != "size");
    }
  // Only operand 0 of "tu.attribs" is read.
  EXPECT_FALSE(Table.hasKey("second"));
}

// Covers keys that are not there at all. Together with the previous test it pins that the default
// depends on the exact key, not on the kind of metadata being read.
TEST(ShaderMetadataTest, AbsentKeysReadTheirDefaultsAtTheReadingWidth) {
  LLVMContext Context;
  // The entry !0 consists of its name alone, so every key looked up on the symbol is absent.
  auto M = parse(Context, "define void @f() { ret void }\n!symbols = !{!0}\n!0 = !{!\"s\"}\n");
  ASSERT_TRUE(M);
  GlobalShaderMD Function(*M->getFunction("f"));
  SymbolTableMD Table(*M);
  // findSymbol points into the table's own list, so Table has to outlive this reference.
  const SymbolMD &Symbol = *Table.findSymbol("s");
  struct Case {
    const char *Key;
    uint64_t Int;
    bool Bool;
  };
  // Keys match exactly: a trailing space or a capital letter makes an unknown key, which reads as
  // 0 and not as the default of the similar known one.
  const Case Cases[] = {
      {"current_variant_flags", 0xffffffff, true}, {"srt_index", 0xffffffff, true},
      {"gles.location", 0xffff, true},             {"gles.binding", 0xffff, true},
      {"gles.is_used", 0, false},                  {"current_variant_flags ", 0, false},
      {"gles.Location", 0, false},
  };
  // The casts give both elements the common base type, without which the braced list of two
  // different pointer types would not deduce.
  for (const ShaderMDMap *Reader : {static_cast<const ShaderMDMap *>(&Function),
                                    static_cast<const ShaderMDMap *>(&Symbol)})
    for (const Case &C : Cases) {
      EXPECT_EQ(Reader->getInt(C.Key), C.Int) << C.Key;
      EXPECT_EQ(Reader->getBool(C.Key), C.Bool) << C.Key;
      EXPECT_EQ(Reader->getString(C.Key), "") << C.Key;
    }
  EXPECT_EQ(Function.getCurrentVariantFlags(), 0xffffffffu);
  EXPECT_EQ(Symbol.getSize(), 0u);
  EXPECT_EQ(Symbol.getInitializer(), nullptr);
  PoolFixture Pool;
  ASSERT_TRUE(Pool.ready());
  EXPECT_EQ(Symbol.getType(Pool.get()), nullptr);
}

// The text is split at each '$' and every piece is parsed as a number whose prefix selects the
// base. The mask is the OR of the words, so "$0x103$0x5" gives 0x103 and 0x5 and the mask 0x107.
TEST(ShaderMetadataTest, TargetVariantWords) {
  struct Case {
    const char *Text;
    std::vector<uint64_t> Words;
  };
  // Text before the first '$' is a piece like the others, which is why "0x7" counts and "junk" is
  // dropped without spoiling the 0x5 behind it. The skipped pieces cover a value of 2 to the power
  // 64, a bare prefix, a bad digit, a sign, and blanks on either side.
  const Case Cases[] = {
      {"$0x103$0x5", {0x103, 0x5}},
      {"$$0x10$", {0x10}},
      {"", {}},
      // Any base: decimal, octal, binary, upper-case digits.
      {"$100", {100}},
      {"$010$0b11$0XfF", {8, 3, 0xff}},
      {"$0xFFFFFFFFFFFFFFFF", {~0ull}},
      // Pieces that are no unsigned 64-bit integer are skipped.
      {"$0x10000000000000000", {}},
      {"$0x$0xg1$-1$1 $ 1", {}},
      {"junk$0x5", {0x5}},
      {"0x7", {0x7}},
  };
  LLVMContext Context;
  auto M = parse(Context, "define void @f() { ret void }");
  ASSERT_TRUE(M);
  Function &F = *M->getFunction("f");
  // One reader serves all the cases although the attachment is replaced in each round, so the
  // reader must look at the function's current metadata rather than at a copy taken here.
  GlobalShaderMD MD(F);
  for (const Case &C : Cases) {
    F.setMetadata("target_variants_flags", MDTuple::get(Context, {MDString::get(Context, C.Text)}));
    SmallVector<uint64_t, 4> Words;
    parseTargetVariantsFlags(MD, Words);
    EXPECT_EQ(std::vector<uint64_t>(Words.begin(), Words.end()), C.Words) << C.Text;
    // Starts at 0 because a text without a usable word must give an empty mask.
    uint64_t Mask = 0;
    for (uint64_t Word : C.Words)
      Mask |= Word;
    EXPECT_EQ(getTargetVariantsMask(MD), Mask) << C.Text;
  }

  // Written words are upper-case hex without padding, and a zero word is kept as "$0x0" rather
  // than dropped.
  setTargetVariantsFlags(MD, {0x103, 0});
  EXPECT_EQ(MD.getString("target_variants_flags"), "$0x103$0x0");
  setTargetVariantsFlags(MD, {0xabcdef0123456789ull});
  EXPECT_EQ(MD.getString("target_variants_flags"), "$0xABCDEF0123456789");
  setTargetVariantsFlags(MD, {});
  EXPECT_EQ(MD.getString("target_variants_flags"), "$0xABCDEF0123456789") << "an empty list keeps the old text";

  // A function without the attachment, or with one of another shape.
  Function &Other = *Function::Create(F.getFunctionType(), GlobalValue::ExternalLinkage, "g", *M);
  GlobalShaderMD OtherMD(Other);
  EXPECT_EQ(getTargetVariantsMask(OtherMD), 0u);
  Other.setMetadata("target_variants_flags", MDTuple::get(Context, {ConstantAsMetadata::get(
                                                                        ConstantInt::get(Type::getInt32Ty(Context), 256))}));
  // The integer 256 must not be taken for a mask, since only a string is parsed into words.
  EXPECT_EQ(getTargetVariantsMask(OtherMD), 0u);
}

// The first character is skipped whatever it is, and the rest is read as pairs of hex digits. In
// "x0aff" the pairs 0a and ff follow the x and give two bytes. One bad character anywhere discards
// the whole text, not just its pair.
TEST(ShaderMetadataTest, HexBytes) {
  struct Case {
    const char *Text;
    std::vector<uint8_t> Bytes;
  };
  // The literal after "\x01" is split on purpose: a hex escape takes in every hex digit that
  // follows, so a single literal would swallow the digits meant as data.
  const Case Cases[] = {
      {"x0aff", {0x0a, 0xff}},
      {"x0af", {0x0a}},          // a trailing single digit is ignored
      {"\x01" "0123456789abcdef", {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}},
      // Too short, or a character that is no lower-case hex digit.
      {"", {}},
      {"x", {}},
      {"xa", {}},
      {"x0AFF", {}},
      {"x0g", {}},
      {"x00 1", {}},
  };
  LLVMContext Context;
  auto M = parse(Context, "!tu.attribs = !{!0}\n!0 = !{!\"number\", i32 5}\n");
  ASSERT_TRUE(M);
  for (const Case &C : Cases) {
    PoolFixture Pool;
    ASSERT_TRUE(Pool.ready());
    MDNode *Tuple = MDTuple::get(Context, {MDString::get(Context, "shader_src"), MDString::get(Context, C.Text)});
    // This tuple has no leading name, unlike a symbol entry, so its first key is operand 0.
    ShaderMDMap Map(Tuple, 0);
    // A value no case can produce, which shows that Count is written even when nothing is decoded.
    // If it were left alone, the range built below would run far past the bytes.
    uint32_t Count = 12345;
    const uint8_t *Bytes = Map.readHexBytes("shader_src", Count, Pool.get());
    EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + Count), C.Bytes) << C.Text;
    // A null pointer and a count of 0 go together, so a caller may test either one.
    EXPECT_EQ(Bytes == nullptr, C.Bytes.empty()) << C.Text;
  }
  // Absent, not a string, and a pool that has run out.
  SymbolTableMD Table(*M);
  PoolFixture Pool;
  ASSERT_TRUE(Pool.ready());
  // Count is set to 7 again before each failing call, because a 0 left by the previous call would
  // hide one that forgot to write it.
  uint32_t Count = 7;
  EXPECT_EQ(Table.readHexBytes("shader_src", Count, Pool.get()), nullptr);
  EXPECT_EQ(Count, 0u);
  Count = 7;
  EXPECT_EQ(Table.readHexBytes("number", Count, Pool.get()), nullptr);
  EXPECT_EQ(Count, 0u);
  // The same text decodes to two bytes in the table above, so the null result below can come only
  // from the exhausted pool.
  MDNode *Long = MDTuple::get(Context, {MDString::get(Context, "dx.d3ds"), MDString::get(Context, "x0aff")});
  Pool.fail();
  Count = 7;
  EXPECT_EQ(ShaderMDMap(Long, 0).readHexBytes("dx.d3ds", Count, Pool.get()), nullptr);
  EXPECT_EQ(Count, 0u);
}

// Two entries share the name "a" and one has an integer where its name should be. Lookup by name
// picks the later duplicate, while the list keeps all four entries in module order.
TEST(ShaderMetadataTest, SymbolTableKeepsTheLaterOfTwoNamesAndEveryEntry) {
  LLVMContext Context;
  auto M = parse(Context, R"(
@g = global i32 5
!tu.attribs = !{!0}
!symbols = !{!1, !2, !3, !4}
!0 = !{!"hwver", i32 786432, !"shader_lang", i32 3, !"workgroup_size.x", i32 64}
!1 = !{!"a", !"size", i64 4, !"alignment", i32 4, !"initializer", i32* @g}
!2 = !{!"b", !"address", i64 -1, !"addressSpace", i32 1, !"semantics", i32 9}
!3 = !{!"a", !"size", i64 8}
!4 = !{i32 0, !"size", i64 2}
)");
  ASSERT_TRUE(M);
  EXPECT_EQ(getSymbolCount(*M), 4u);
  SymbolTableMD Table(*M);
  ASSERT_EQ(Table.symbols().size(), 4u);
  EXPECT_EQ(Table.getInt("hwver"), 786432u);
  EXPECT_EQ(Table.getInt("shader_lang"), 3u);
  EXPECT_EQ(Table.getInt("workgroup_size.x"), 64u);

  const SymbolMD *A = Table.findSymbol("a");
  // Index 2 is !3, the second "a". The entries are not merged: this one has the size 8 of !3,
  // while entry 0 keeps the size 4, alignment and initializer of !1.
  ASSERT_EQ(A, &Table.symbols()[2]);
  EXPECT_EQ(A->getSize(), 8u);
  EXPECT_EQ(Table.symbols()[0].getSize(), 4u);
  EXPECT_EQ(Table.symbols()[0].getAlignment(), 4u);
  // The initializer comes back as the global itself, not as the constant 5 stored in it.
  EXPECT_EQ(Table.symbols()[0].getInitializer(), M->getNamedGlobal("g"));
  const SymbolMD *B = Table.findSymbol("b");
  ASSERT_TRUE(B);
  // The i64 -1 is read as unsigned, giving 64 ones.
  EXPECT_EQ(B->getAddress(), ~0ull);
  EXPECT_EQ(B->getAddressSpace(), 1u);
  EXPECT_EQ(B->getSemantics(), 9u);
  // A name that is not a string reads as the empty name.
  EXPECT_EQ(Table.symbols()[3].getName(), "");
  EXPECT_EQ(Table.findSymbol("c"), nullptr);

  // No lists at all: an empty table.
  auto Empty = parse(Context, "");
  // An empty text still parses to a module, one that has neither of the two named lists.
  ASSERT_TRUE(Empty);
  SymbolTableMD None(*Empty);
  EXPECT_EQ(getSymbolCount(*Empty), 0u);
  EXPECT_TRUE(None.symbols().empty());
  EXPECT_EQ(None.getInt("hwver"), 0u);
}

TEST(ShaderMetadataTest, FunctionAttachments) {
  LLVMContext Context;
  auto M = parse(Context, R"(
define void @with() !current_variant_flags !0 !gles.xpta !1 !eptaMD !2 { ret void }
define void @without() { ret void }
!0 = !{i32 5}
!1 = !{!"loc", i32 1, i32 2}
!2 = !{}
)");
  ASSERT_TRUE(M);
  Function &With = *M->getFunction("with"), &Without = *M->getFunction("without");
  GlobalShaderMD WithMD(With), WithoutMD(Without);

  // The OR is kept in 32 bits; a function without the key stays without.
  WithMD.orCurrentVariantFlags(0x100000002ull);
  // The low 32 bits of the argument are 2, and 5 | 2 is 7. Bit 32 falls away.
  EXPECT_EQ(WithMD.getCurrentVariantFlags(), 7u);
  WithoutMD.orCurrentVariantFlags(1);
  EXPECT_EQ(Without.getMetadata("current_variant_flags"), nullptr);
  // An absent key reads as all ones. Had the OR attached the value 1 instead, the function would
  // now read as 1 and lose all other flags.
  EXPECT_EQ(WithoutMD.getCurrentVariantFlags(), 0xffffffffu);

  // Records are read whole; an empty node counts as absent.
  EXPECT_EQ(WithMD.getAttachment("gles.xpta"), With.getMetadata("gles.xpta"));
  EXPECT_EQ(WithMD.getAttachment("eptaMD"), nullptr);
  EXPECT_EQ(WithoutMD.getAttachment("gles.xpta"), nullptr);

  const SRTKind Kinds[] = {SRTKind::Image, SRTKind::Attribute, SRTKind::Uniform, SRTKind::Sampler,
                           SRTKind::Texture};
  const char *const Keys[] = {"default_image_srt", "default_attribute_srt", "default_uniform_srt",
                              "default_sampler_srt", "default_texture_srt"};
  for (unsigned I = 0; I < 5; ++I) {
    EXPECT_EQ(defaultSRTKeyNames[I], Keys[I]);
    EXPECT_EQ(getDefaultSRTIndex(WithoutMD, Kinds[I]), 0u) << "absent";
    WithoutMD.setDefaultSRTIndex(Kinds[I], 10 + I);
    // The second write must replace the first, not add to it. Because the values also differ by I,
    // a mix-up between two kinds would show as well.
    WithoutMD.setDefaultSRTIndex(Kinds[I], 20 + I);
  }
  // Reading waits until all five kinds are written, so a write that spills over into another
  // kind's key is caught.
  for (unsigned I = 0; I < 5; ++I) {
    EXPECT_EQ(getDefaultSRTIndex(WithoutMD, Kinds[I]), 20 + I);
    EXPECT_EQ(WithoutMD.getInt(Keys[I]), 20 + I);
  }
}

// Each case checks two facts drawn from named metadata: an extent computed from a list of records,
// and the register width of a function, which depends on whether a list exists and whether it
// names the function.
TEST(ShaderMetadataTest, ModuleFacts) {
  struct Case {
    const char *IR;
    uint32_t Extent;
    unsigned WidthOfF;
  };
  // The extent is the largest sum of operands 2 and 3 over the entries, divided by 8 and rounded
  // up. In the second case the sums are 16 and 20, and 20 gives 3. In the third only !2 counts:
  // its i64 keeps the low part 1, and 1 + 8 = 9 gives 2. In the fourth the sum 8589934590 would
  // wrap in 32 bits, but gives 1073741824.
  const Case Cases[] = {
      {"", 0, 64},
      {"!sarvoth.set.fau.ram.offset = !{!0, !1}\n!0 = !{i32 0, i32 0, i32 16, i32 0}\n"
       "!1 = !{i32 0, i32 0, i32 4, i32 16}\n!sarvoth.needs64regs = !{}",
       3, 32},
      // Entries too short or with operands that are no integers are skipped;
      // the low 32 bits of each field count and their sum does not wrap.
      {"!sarvoth.set.fau.ram.offset = !{!0, !1, !2}\n!0 = !{i32 0, i32 0, i32 16}\n"
       "!1 = !{i32 0, i32 0, !\"x\", i32 64}\n!2 = !{i32 0, i32 0, i64 4294967297, i32 8}\n"
       "!sarvoth.needs64regs = !{!3}\n!3 = !{void ()* @f}",
       2, 64},
      {"!sarvoth.set.fau.ram.offset = !{!0}\n!0 = !{i32 0, i32 0, i32 -1, i32 -1}", 1073741824, 64},
      {"!sarvoth.needs64regs = !{!0}\n!0 = !{void ()* @g}", 0, 32},
  };
  // A new context for each case keeps the modules independent. Both functions are put in front of
  // the case's text so that its metadata can refer to @f and @g.
  for (const Case &C : Cases) {
    LLVMContext Context;
    auto M = parse(Context, std::string("define void @f() { ret void }\ndefine void @g() { ret void }\n") + C.IR);
    ASSERT_TRUE(M) << C.IR;
    EXPECT_EQ(getFAURAMOffsetExtent(*M), C.Extent) << C.IR;
    // Without the list the width is 64. Once the list exists, even empty, only the functions it
    // names keep 64, so @f gets 32 when the list holds just @g.
    EXPECT_EQ(getFunctionRegisterWidth(*M, *M->getFunction("f")), C.WidthOfF) << C.IR;
  }
}

TEST(ShaderMetadataTest, FeatureSets) {
  LLVMContext Context;
  auto M = parse(Context, R"(
declare !feature_set !0 void @declared()
define void @string() !feature_set !1 { ret void }
define void @wide() !feature_set !2 { ret void }
define void @none() { ret void }
!0 = !{i32 4}
!1 = !{!"2"}
!2 = !{i128 18446744073709551618}
)");
  ASSERT_TRUE(M);
  // A declaration's bits count for nothing, and of a wide integer the low 64
  // bits (here bit 1) count.
  EXPECT_EQ(collectModuleFeatures(*M, {1, 2, 3}), 2u);
  // The string "2" is no integer, so it sets no bits.
  EXPECT_EQ(getFunctionFeatures(*M->getFunction("string")), 0u);

  Function &None = *M->getFunction("none");
  setFunctionFeature(None, FeatureWorkgroupId2);
  setFunctionFeature(None, FeatureLocalId01);
  setFunctionFeature(None, 32);
  // The calls accumulate in one attachment. The number 32 leaves no trace, neither as a bit of its
  // own nor wrapped round to bit 0.
  EXPECT_EQ(getFunctionFeatures(None), 1u << 25 | 1u << 5);
  setFunctionFeature(None, 28);
  // Only numbers below 29 that are asked for are reported.
  EXPECT_EQ(collectModuleFeatures(*M, {5, 25, 28, 31, 64}), 1u << 25 | 1u << 5 | 1u << 28);
  EXPECT_EQ(collectModuleFeatures(*M, {23, 24}), 0u);

  EXPECT_EQ(getFeatureName(0), "fragment_position");
  EXPECT_EQ(getFeatureName(FeatureProgramCounter), "program_counter");
  EXPECT_EQ(getFeatureName(FeatureLocalId2f), "local_id_2f");
  EXPECT_EQ(getFeatureName(27), "internal_vertex_id");
  // 28 is accepted as a feature number above but has no name, so callers have to cope with an
  // empty one.
  EXPECT_EQ(getFeatureName(28), "");
}

/// A readable form of a tuple's operands.
std::string show(const MDNode *Node) {
  std::string Text;
  raw_string_ostream OS(Text);
  if (!Node)
    return "null";
  // Distinct and uniqued nodes print differently, because the tests below check which of the two
  // the writer creates.
  OS << (Node->isDistinct() ? "distinct{" : "{");
  // Constants print with their type and globals as a bare @name. A nested tuple prints only as the
  // word node, so its contents need a call of their own. Each operand is followed by a blank,
  // which the expected texts include.
  for (const MDOperand &Op : Node->operands()) {
    if (const auto *S = dyn_cast_or_null<MDString>(Op.get()))
      OS << '"' << S->getString() << '"';
    else if (const auto *V = dyn_cast_or_null<ValueAsMetadata>(Op.get()))
      V->getValue()->printAsOperand(OS, /*PrintType=*/!isa<GlobalValue>(V->getValue()));
    else
      OS << (Op.get() ? "node" : "null");
    OS << ' ';
  }
  OS << '}';
  return OS.str();
}

TEST(ShaderMDWriterTest, DefaultsAreLeftOutExceptTheVariantFlags) {
  LLVMContext Context;
  Module M("m", Context);
  {
    // Hardware version and language 0: an empty tuple.
    ShaderMDWriter Writer(M, 0, 0);
    Writer.finish();
  }
  ASSERT_EQ(M.getNamedMetadata("tu.attribs")->getNumOperands(), 1u);
  // The tuple itself is written even when both of its values are defaults and left out.
  EXPECT_EQ(show(M.getNamedMetadata("tu.attribs")->getOperand(0)), "distinct{}");

  Module N("n", Context);
  // The writer skips a value that the reader would return anyway for a missing key. The comparison
  // uses the default of the key at the width written, so the same number can be dropped by one
  // call and kept by another.
  ShaderMDWriter Writer(N, 0, 0);
  ShaderMDBuilder &B = Writer.addSymbol("s");
  // The one default that is written regardless, and only by the integer calls: the addBool on the
  // same key below leaves nothing behind.
  B.addInt("current_variant_flags", 0xffffffff);
  B.addInt("gles.location", 0xffff);
  B.addInt("srt_index", 0xffffffff);
  B.addInt("alignment", 0);
  // 0 is written here because this key's default is 0xffff, whereas the 0 for "alignment" equals
  // its default and is dropped.
  B.addInt("gles.binding", 0);
  // At 64 bits the default of this key is 64 ones, so 0xffffffff is a real value and is kept,
  // while the ~0ull on the next line is dropped.
  B.addInt64("srt_index", 0xffffffff);
  B.addInt64("srt_index", ~0ull);
  // The builder appends without looking for an earlier pair, so this key ends up twice in the
  // tuple.
  B.addInt64("current_variant_flags", 0);
  B.setSize(0);
  B.setAddress(~0ull);
  // Left out because a missing "gles.binding" already reads as true, its default being nonzero.
  B.addBool("gles.binding", true);
  B.addBool("current_variant_flags", true);
  B.addBool("gles.is_used", false);
  B.addBool("gles.is_used", true);
  B.addString("gles.is_named_name", "");
  B.addString("gles.is_named_name", "n");
  B.setInitializerInt(0);
  // There is no node until finish has run, so getNode must not be relied on before that.
  EXPECT_EQ(B.getNode(), nullptr);
  MDNode *Node = B.finish();
  EXPECT_EQ(show(Node), "distinct{\"s\" \"current_variant_flags\" i32 -1 \"gles.binding\" i32 0 \"srt_index\" "
                        "i64 4294967295 \"current_variant_flags\" i64 0 \"address\" i64 -1 \"gles.is_used\" i1 true "
                        "\"gles.is_named_name\" \"n\" }");
  EXPECT_EQ(B.finish(), Node) << "finished once";
  // The second finish did not add the symbol to the list again.
  EXPECT_EQ(N.getNamedMetadata("symbols")->getNumOperands(), 1u);
}

TEST(ShaderMDWriterTest, EntryPointsAndTheirRecords) {
  // The language picks the key under which an entry's records are attached: "gles.xpta" for 6 and
  // "gles.epta" for 3.
  for (uint32_t Language : {6u, 3u}) {
    LLVMContext Context;
    auto M = parse(Context, "define void @v() { ret void }\ndefine void @c() { ret void }\n"
                            "define void @p() { ret void }\n");
    ASSERT_TRUE(M);
    Function &V = *M->getFunction("v"), &C = *M->getFunction("c"), &P = *M->getFunction("p");
    ShaderMDWriter Writer(*M, 0x100000, Language);
    ShaderEntryMDBuilder &Vertex = Writer.addVertexShader(V);
    Vertex.addInt("mrtt", 2);
    // Records of different shapes go into one flat tuple, each starting with its string. Arrays
    // are spread into single i32 operands, in the order X then Y.
    Vertex.addRecord("a", 1, 2);
    Vertex.addRecord("b", 3, "c", 4);
    const uint32_t X[4] = {5, 6, 7, 8}, Y[4] = {9, 10, 11, 12};
    Vertex.addRecord("d", 13, X, Y);
    // Vertex is still used after this and later registrations, so the writer must keep its
    // builders at fixed addresses.
    ShaderEntryMDBuilder &Compute = Writer.addComputeShader(C);
    Writer.addComputeShader(C);
    Writer.addVertexShaderPiece(P);
    Writer.finish();
    // A repeated finish must add nothing, as the count of two compute entries below confirms: it
    // matches the two registrations.
    Writer.finish();

    const char *Key = Language == 6 ? "\"gles.xpta\"" : "\"gles.epta\"";
    EXPECT_EQ(show(Vertex.getNode()), std::string("distinct{@v \"mrtt\" i32 2 ") + Key + " node }");
    // Operand 0 is the function, 1 and 2 are the "mrtt" pair, 3 is the key, and so 4 is the record
    // tuple.
    const MDNode *Records = cast<MDNode>(Vertex.getNode()->getOperand(4).get());
    EXPECT_FALSE(Records->isDistinct());
    EXPECT_EQ(show(Records), "{\"a\" i32 1 i32 2 \"b\" i32 3 \"c\" i32 4 \"d\" i32 13 i32 5 i32 6 i32 7 i32 8 "
                             "i32 9 i32 10 i32 11 i32 12 }");
    EXPECT_EQ(show(Compute.getNode()), "distinct{@c }") << "no records, no key";

    // The stage lists hold uniqued {function} tuples, once per registration.
    const NamedMDNode *Computes = M->getNamedMetadata("compute.shaders");
    ASSERT_TRUE(Computes);
    ASSERT_EQ(Computes->getNumOperands(), 2u);
    // Uniqued tuples with equal operands are one node, so registering @c twice lists the same node
    // twice.
    EXPECT_EQ(Computes->getOperand(0), Computes->getOperand(1));
    EXPECT_EQ(show(Computes->getOperand(0)), "{@c }");
    EXPECT_TRUE(isInNamedMDList(&V, M->getNamedMetadata("vertex.shaders")));
    EXPECT_TRUE(isInNamedMDList(&P, M->getNamedMetadata("vertex.shader.pieces")));
    EXPECT_EQ(show(M->getNamedMetadata("tu.attribs")->getOperand(0)),
              "distinct{\"hwver\" i32 1048576 \"shader_lang\" i32 " + std::to_string(Language) + " }");
  }
}

/// The text and the bitcode of a module read back, as llvm-as and llvm-dis
/// would pass it on.
std::unique_ptr<Module> throughTextAndBitcode(const Module &M, LLVMContext &Context) {
  std::string Text;
  // The temporary stream is destroyed at the end of this statement, which guarantees that Text is
  // complete before it is parsed.
  raw_string_ostream(Text) << M;
  std::unique_ptr<Module> Parsed = parse(Context, Text);
  if (!Parsed)
    return nullptr;
  SmallString<0> Bitcode;
  // This stream writes straight into the vector without a buffer, so Bitcode can be read without a
  // flush.
  raw_svector_ostream OS(Bitcode);
  WriteBitcodeToFile(*Parsed, OS);
  Expected<std::unique_ptr<Module>> Read =
      parseBitcodeFile(MemoryBufferRef(StringRef(Bitcode.data(), Bitcode.size()), "m"), Context);
  if (!Read) {
    // The error has to be taken out of Read, since an Expected destroyed with an unhandled error
    // aborts in checked builds.
    ADD_FAILURE() << toString(Read.takeError());
    return nullptr;
  }
  std::string Again;
  raw_string_ostream(Again) << **Read;
  return parse(Context, Again);
}

/// What the readers report of a module written by the OpenCL road.
std::string readBack(const Module &M) {
  std::string Text;
  raw_string_ostream OS(Text);
  SymbolTableMD Table(M);
  PoolFixture Pool;
  // An ASSERT would not compile here, because it returns without a value and this function returns
  // a string.
  EXPECT_TRUE(Pool.ready());
  OS << "hwver " << Table.getInt("hwver") << " lang " << Table.getInt("shader_lang") << " wg "
     << Table.getInt("workgroup_size.x") << ',' << Table.getInt("workgroup_size.y") << ','
     << Table.getInt("workgroup_size.z") << '\n';
  for (const SymbolMD &Symbol : Table.symbols()) {
    OS << Symbol.getName() << " size " << Symbol.getSize() << " as " << Symbol.getAddressSpace() << " address "
       << Symbol.getAddress() << " semantics " << Symbol.getSemantics() << " init ";
    // Without an initializer nothing is printed, which leaves the two blanks after "init" in the
    // expected line for scratch.
    if (const Constant *Init = Symbol.getInitializer())
      Init->printAsOperand(OS);
    const cmpbe_chunk_TYPE *Type = Symbol.getType(Pool.get());
    OS << " type " << (Type ? fext::TypeMetadata::writeText(Type) : "none") << '\n';
  }
  for (const Function &F : M)
    OS << F.getName() << " compute " << isInNamedMDList(&F, M.getNamedMetadata("compute.shaders")) << '\n';
  return OS.str();
}

TEST(ShaderMDWriterTest, TheOpenCLRoadReadsBackEqualAlsoThroughTextAndBitcode) {
  LLVMContext Context;
  auto M = parse(Context, R"(
@counter = addrspace(1) global i32 5
@table = addrspace(2) global [4 x float] zeroinitializer
@scratch = external addrspace(3) global <4 x i32>
define void @kernel() { ret void }
)");
  ASSERT_TRUE(M);
  PoolFixture Pool;
  ASSERT_TRUE(Pool.ready());
  const char *const TypeText = "qvb2_type(qvb2_tpge(qvb2_scalar_type = qvb2_float, qvb2_vector_size = 4, "
                               "qvb2_scalar_size = qvb2_32, qvb2_precision = qvb2_highp, qvb2_stride = 16, "
                               "qvb2_aux_qualifier = 0x0, qvb2_component = 0))";
  Expected<const cmpbe_chunk_TYPE *> Type = fext::TypeMetadata::readText(TypeText, Pool.get());
  ASSERT_TRUE(bool(Type)) << toString(Type.takeError());
  // The expectation uses the text as writeText forms it, because readBack prints types the same
  // way and its layout need not match TypeText.
  const std::string TypeString = fext::TypeMetadata::writeText(*Type);
  ASSERT_NE(TypeString, "");
  {
    ShaderMDWriter Writer(*M, 0xc0000, 3);
    for (GlobalVariable &G : M->globals()) {
      ShaderMDBuilder &Symbol = Writer.addSymbol(G.getName());
      Symbol.setSize(M->getDataLayout().getTypeAllocSize(G.getValueType()));
      Symbol.setAddressSpace(G.getAddressSpace());
      // scratch is external, and getInitializer may only be called on a global that has an
      // initializer.
      if (G.hasInitializer())
        Symbol.setInitializer(G.getInitializer());
      Symbol.setAddress(~0ull);
      // A zero is the default and need not be stored, yet it must still read back as 0.
      Symbol.setSemantics(0);
      // A null type stands for no type at all, so that readBack prints "none" for scratch.
      Symbol.setType(G.getName() == "scratch" ? nullptr : *Type);
      Symbol.finish();
    }
    Writer.addInt("workgroup_size.x", 64);
    Writer.addInt("workgroup_size.y", 2);
    Writer.addInt("workgroup_size.z", 1);
    Writer.addComputeShader(*M->getFunction("kernel"));
    Writer.finish();
  }
  // Symbols appear in the order of the module's globals. The version 0xc0000 reads back as 786432,
  // and the address of 64 ones as its unsigned decimal value.
  const std::string Expected =
      std::string("hwver 786432 lang 3 wg 64,2,1\n"
                  "counter size 4 as 1 address 18446744073709551615 semantics 0 init i32 5 type ") +
      TypeString +
      "\ntable size 16 as 2 address 18446744073709551615 semantics 0 init [4 x float] zeroinitializer type " +
      TypeString +
      "\nscratch size 16 as 3 address 18446744073709551615 semantics 0 init  type none\n"
      "kernel compute 1\n";
  EXPECT_EQ(readBack(*M), Expected);
  // A second context forces all constants and metadata to be built anew, so equality cannot come
  // from nodes shared with the first module.
  LLVMContext Other;
  std::unique_ptr<Module> Again = throughTextAndBitcode(*M, Other);
  ASSERT_TRUE(Again);
  EXPECT_EQ(readBack(*Again), Expected);
}

} // namespace
