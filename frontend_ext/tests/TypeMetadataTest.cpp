//===- TypeMetadataTest.cpp - Container type descriptions in IR metadata --===//

#include "frontend_ext/FastMathNSRnd.h"
#include "frontend_ext/TypeMetadata.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Linker/Linker.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <string>

using namespace llvm;
using fext::TypeMetadata;

namespace {

/// A pool for the chunks a test reads, returned at the end of the test.
class PoolFixture {
public:
  // The allocator is a member and not a local, so it still exists when the destructor terminates
  // the pool. A constructor cannot use ASSERT_TRUE, so the outcome is kept for the test to check
  // through ready().
  PoolFixture() {
    cmpbe_mempool_allocator_init(&Allocator, [](size_t Size) { return std::malloc(Size); }, std::free);
    Ready = cmpbe_mempool_init(&Pool, 512, &Allocator) == 1;
  }
  // Chunks read into this pool must not be used after this point.
  ~PoolFixture() { cmpbe_mempool_term(&Pool); }
  cmpbe_mempool &get() { return Pool; }
  bool ready() const { return Ready; }

private:
  cmpbe_mempool_allocator Allocator;
  cmpbe_mempool Pool;
  bool Ready = false;
};

// The text of a four-component float vector, already in the normalised spelling, so that tests can
// compare written text with it directly.
const char *const General = "qvb2_tpge(qvb2_scalar_type = qvb2_float, qvb2_vector_size = 4, "
                            "qvb2_scalar_size = qvb2_32, qvb2_precision = qvb2_highp, qvb2_stride = 16, "
                            "qvb2_aux_qualifier = 0x3, qvb2_component = 1)";

/// An array of 8 structures whose members are a vector and a pointer to one.
std::string arrayOfStructures() {
  // Used twice below: as the type of member v and as the type that member p$ points to.
  std::string Vector = std::string("qvb2_type(") + General + ")";
  return "qvb2_type(qvb2_tpar(qvb2_array_size = 8, qvb2_type(qvb2_tpst(qvb2_stride = 32, qvb2_nof_members = 2, "
         "qvb2_type_name = @S.1, qvb2_tpse(qvb2_name = @v, qvb2_offset = 0, qvb2_flags = 0x41, qvb2_location = 2, "
         "qvb2_semantics = 300, " +
         Vector +
         "), qvb2_tpse(qvb2_name = @p$, qvb2_offset = 16, qvb2_flags = 0x0, qvb2_location = 0, qvb2_semantics = 0, "
         "qvb2_type(qvb2_tppo(qvb2_scalar_size = qvb2_32, qvb2_address_space = qvb2_local, " +
         Vector + ")))))))";
}

// Copies a sized chunk string. A null data pointer gives an empty string, since std::string must
// not be built from null.
std::string stringOf(const cmpbe_chunk_STRI &String) {
  return String.data ? std::string(reinterpret_cast<const char *>(String.data), String.size) : std::string();
}

TEST(TypeMetadataTest, NestedArrayStructureAndPointerReadBackWithEveryField) {
  PoolFixture Pool;
  ASSERT_TRUE(Pool.ready());
  std::string Text = arrayOfStructures();
  // The returned chunk lives in the pool, so every pointer followed below is valid as long as Pool
  // is.
  Expected<const cmpbe_chunk_TYPE *> Read = TypeMetadata::readText(Text, Pool.get());
  ASSERT_TRUE(bool(Read)) << toString(Read.takeError());
  const cmpbe_chunk_TYPE *Type = *Read;
  // A TYPE has one pointer for each kind of block, and the one that is set tells the kind. The
  // chunk itself can be null even on success, so it is checked first.
  ASSERT_TRUE(Type && Type->tpar);
  EXPECT_EQ(Type->tpar->array_size, 8u);
  const cmpbe_chunk_TPST *Structure = Type->tpar->element_type.tpst;
  ASSERT_TRUE(Structure);
  EXPECT_EQ(Structure->stride, 32u);
  ASSERT_EQ(Structure->nof_members, 2u);
  EXPECT_EQ(stringOf(Structure->type_name), "S.1");
  EXPECT_EQ(Structure->type_name.data[Structure->type_name.size], 0) << "names are NUL-terminated";

  const cmpbe_chunk_TPSE &Vector = Structure->tpse[0];
  EXPECT_EQ(stringOf(Vector.name), "v");
  EXPECT_EQ(Vector.flags, 0x41u);
  EXPECT_EQ(Vector.location, 2u);
  EXPECT_EQ(Vector.semantics, 300u);
  ASSERT_TRUE(Vector.type.tpge);
  EXPECT_EQ(Vector.type.tpge->scalar_type, CMPBE_TPGE_SCALAR_TYPE_FLOAT);
  EXPECT_EQ(Vector.type.tpge->vector_size, 4u);
  EXPECT_EQ(Vector.type.tpge->scalar_size, CMPBE_TPGE_SCALAR_SIZE_32);
  EXPECT_EQ(Vector.type.tpge->precision, CMPBE_TPGE_PRECISION_HIGHP);
  EXPECT_EQ(Vector.type.tpge->stride, 16u);
  EXPECT_EQ(Vector.type.tpge->aux_qualifier, 3u);
  EXPECT_EQ(Vector.type.tpge->component, 1u);

  const cmpbe_chunk_TPSE &Pointer = Structure->tpse[1];
  // A dollar sign is part of the name and does not end it.
  EXPECT_EQ(stringOf(Pointer.name), "p$");
  EXPECT_EQ(Pointer.offset, 16u);
  ASSERT_TRUE(Pointer.type.tppo);
  EXPECT_EQ(Pointer.type.tppo->address_space, CMPBE_TPPO_ADDRESS_SPACE_LOCAL);
  ASSERT_TRUE(Pointer.type.tppo->pointed_type.tpge);
  EXPECT_EQ(Pointer.type.tppo->pointed_type.tpge->vector_size, 4u);

  // Works as an exact comparison because the input already has the writer's spacing, case and
  // number bases.
  EXPECT_EQ(TypeMetadata::writeText(Type), Text);
}

TEST(TypeMetadataTest, NodesHoldTheNormalisedText) {
  LLVMContext Context;
  struct Case {
    const char *What;
    // A StringRef carries its length, which lets a row contain a NUL.
    StringRef Input;
    const char *Text;
  };
  // The text starts with a NUL, so its length comes from sizeof, less the terminator. Reading
  // stops at once and gives the empty node.
  static const char AfterNul[] = "\0qvb2_type(qvb2_tpac(qvb2_offset = 1))";
  // The field, not the input, decides how a number is written: 010 is octal and comes out as
  // stride 8, while the layout 0XA stays hexadecimal as 0xa. The unknown word "wide" reads as 0,
  // which is written as qvb2_8. An empty value is different: it is written back as empty, not as
  // the word for 0.
  const Case Cases[] = {
      {"the empty node", "", ""},
      {"text after a NUL is not read", StringRef(AfterNul, sizeof AfterNul - 1), ""},
      {"spacing, case and comments",
       "QVB2_TYPE (Qvb2_TpAc ( ; offset follows\n\tqvb2_OFFSET=12 ) )", "qvb2_type(qvb2_tpac(qvb2_offset = 12))"},
      {"octal and upper-case hexadecimal numbers",
       "qvb2_type(qvb2_tpib(qvb2_layout = 0XA, qvb2_kind = QVB2_OUTPUT_BLOCK, qvb2_stride = 010, qvb2_nof_members = 0, , "
       "))",
       "qvb2_type(qvb2_tpib(qvb2_layout = 0xa, qvb2_kind = qvb2_output_block, qvb2_stride = 8, qvb2_nof_members = 0, "
       ", ))"},
      {"numbers keep their low 32 bits and saturate",
       "qvb2_type(qvb2_tpac(qvb2_offset = 99999999999999999999999999))", "qvb2_type(qvb2_tpac(qvb2_offset = 4294967295))"},
      {"a negative number wraps", "qvb2_type(qvb2_tpsa(qvb2_kind = -1))", "qvb2_type(qvb2_tpsa(qvb2_kind = 4294967295))"},
      {"a block without a name", "qvb2_type(qvb2_tpib(qvb2_layout = 0x1, qvb2_kind = qvb2_input_block, qvb2_stride = 0, "
                                 "qvb2_nof_members = 0, , qvb2_instance_name = @in))",
       "qvb2_type(qvb2_tpib(qvb2_layout = 0x1, qvb2_kind = qvb2_input_block, qvb2_stride = 0, qvb2_nof_members = 0, , "
       "qvb2_instance_name = @in))"},
      {"an unknown value word reads as 0",
       "qvb2_type(qvb2_tppo(qvb2_scalar_size = wide, qvb2_address_space = qvb2_GLOBAL, qvb2_type()))",
       "qvb2_type(qvb2_tppo(qvb2_scalar_size = qvb2_8, qvb2_address_space = qvb2_global, qvb2_type()))"},
      {"an empty value stays in place",
       "qvb2_type(qvb2_tpma(qvb2_nof_columns = 2, qvb2_is_row_major = TRUE, qvb2_major_stride = 8, "
       "qvb2_tpge(qvb2_scalar_type = , qvb2_vector_size = 2, qvb2_scalar_size = qvb2_16, qvb2_precision = qvb2_lowp, "
       "qvb2_stride = 4, qvb2_aux_qualifier = 0x0, qvb2_component = 0)))",
       "qvb2_type(qvb2_tpma(qvb2_nof_columns = 2, qvb2_is_row_major = true, qvb2_major_stride = 8, "
       "qvb2_tpge(qvb2_scalar_type = , qvb2_vector_size = 2, qvb2_scalar_size = qvb2_16, qvb2_precision = qvb2_lowp, "
       "qvb2_stride = 4, qvb2_aux_qualifier = 0x0, qvb2_component = 0)))"},
      {"an unknown block leaves the type empty", "qvb2_type(qvb2_tpxx(1))", "qvb2_type()"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // Creating a node reads the text and stores it as rewritten, so differently spelled inputs can
    // end in the same node.
    Expected<MDString *> Node = TypeMetadata::createFromText(Context, C.Input);
    ASSERT_TRUE(bool(Node)) << toString(Node.takeError());
    EXPECT_EQ(TypeMetadata::getText(**Node), C.Text);
    // The normalised text is a fixed point.
    Expected<MDString *> Again = TypeMetadata::createFromText(Context, TypeMetadata::getText(**Node));
    ASSERT_TRUE(bool(Again));
    // Strings are unique within an LLVMContext, so comparing the pointers is enough.
    EXPECT_EQ(*Again, *Node) << "equal texts are one node";
  }
}

TEST(TypeMetadataTest, ChunksOfNodes) {
  LLVMContext Context;
  PoolFixture Pool;
  // A null chunk and the empty text stand for each other: create(nullptr) gives "", and reading
  // that back succeeds with a null pointer. Callers must check for the error and for null
  // separately.
  MDString *Empty = TypeMetadata::create(Context, nullptr);
  EXPECT_EQ(TypeMetadata::getText(*Empty), "");
  Expected<const cmpbe_chunk_TYPE *> None = TypeMetadata::getChunk(*Empty, Pool.get());
  ASSERT_TRUE(bool(None));
  EXPECT_EQ(*None, nullptr);

  cmpbe_chunk_TPSA Sampler{3};
  // Value initialisation clears the other pointers, leaving tpsa as the one kind that is set.
  cmpbe_chunk_TYPE Type{};
  Type.tpsa = &Sampler;
  // The node holds text and not the chunk, so it does not depend on these local objects.
  MDString *Node = TypeMetadata::create(Context, &Type);
  EXPECT_EQ(TypeMetadata::getText(*Node), "qvb2_type(qvb2_tpsa(qvb2_kind = 3))");
  // Parsed anew from the node's text into the pool, so this is not the Sampler above.
  Expected<const cmpbe_chunk_TYPE *> Chunk = TypeMetadata::getChunk(*Node, Pool.get());
  ASSERT_TRUE(Chunk && *Chunk && (*Chunk)->tpsa);
  EXPECT_EQ((*Chunk)->tpsa->kind, 3u);

  // A block's instance name is optional: without it the member list is
  // followed by a separator and the block's end.
  const char *const Blocks[] = {
      "qvb2_type(qvb2_tpib(qvb2_layout = 0x2, qvb2_kind = qvb2_storage_block, qvb2_stride = 4, qvb2_nof_members = 1, "
      "qvb2_tpse(qvb2_name = @m, qvb2_offset = 0, qvb2_flags = 0x0, qvb2_location = 0, qvb2_semantics = 0, "
      "qvb2_type(qvb2_tpac(qvb2_offset = 0))), ))",
      "qvb2_type(qvb2_tpib(qvb2_layout = 0x2, qvb2_kind = qvb2_storage_block, qvb2_stride = 4, qvb2_nof_members = 1, "
      "qvb2_tpse(qvb2_name = @m, qvb2_offset = 0, qvb2_flags = 0x0, qvb2_location = 0, qvb2_semantics = 0, "
      "qvb2_type(qvb2_tpac(qvb2_offset = 0))), qvb2_instance_name = @data))"};
  for (const char *Text : Blocks) {
    Expected<const cmpbe_chunk_TYPE *> Block = TypeMetadata::readText(Text, Pool.get());
    ASSERT_TRUE(Block && *Block && (*Block)->tpib) << Text;
    const cmpbe_chunk_TPIB &Read = *(*Block)->tpib;
    EXPECT_EQ(Read.kind, CMPBE_TPIB_KIND_STORAGE_BLOCK);
    ASSERT_EQ(Read.nof_members, 1u);
    EXPECT_EQ(stringOf(Read.tpse[0].name), "m");
    // The name is behind a pointer, so null means that the block has no instance name. Comparing
    // Text with Blocks[0] by pointer works because Text is a copy of that array element.
    EXPECT_EQ(Read.instance_name ? stringOf(*Read.instance_name) : "(none)",
              Text == Blocks[0] ? "(none)" : "data");
    EXPECT_EQ(TypeMetadata::writeText(*Block), Text);
  }
}

TEST(TypeMetadataTest, DeepNestingAndHugeCountsAreErrors) {
  LLVMContext Context;
  // Wraps Levels - 1 arrays around one innermost type, giving Levels nested types: Nested(1) is
  // the inner type alone and Nested(3) has two arrays around it. Each array opens two parentheses,
  // so each is closed by two.
  auto Nested = [](unsigned Levels) {
    std::string Text;
    for (unsigned I = 1; I < Levels; ++I)
      Text += "qvb2_type(qvb2_tpar(qvb2_array_size = 1, ";
    Text += "qvb2_type(qvb2_tpac(qvb2_offset = 0))";
    for (unsigned I = 1; I < Levels; ++I)
      Text += "))";
    return Text;
  };
  // Both sides of the limit: 128 levels are accepted and 129 is the first depth refused.
  EXPECT_TRUE(bool(TypeMetadata::createFromText(Context, Nested(128))));
  Expected<MDString *> Deep = TypeMetadata::createFromText(Context, Nested(129));
  ASSERT_FALSE(bool(Deep));
  EXPECT_EQ(toString(Deep.takeError()), "type metadata nested deeper than 128 levels");
  // Far deeper than the stack would take with unbounded recursion.
  std::string Deeper;
  // The 100000 types are left unclosed, so just the failure is checked and not which message it
  // carries.
  for (int I = 0; I < 100000; ++I)
    Deeper += "qvb2_type(qvb2_tpar(0, ";
  Expected<MDString *> Deepest = TypeMetadata::createFromText(Context, Deeper);
  ASSERT_FALSE(bool(Deepest));
  consumeError(Deepest.takeError());

  // Both texts claim billions of members and list none. The count has to be compared with the text
  // and refused, not used as a size: 4294967295 is the largest 32-bit value and 0x7fffffff is
  // 2147483647.
  for (const char *Huge : {"qvb2_type(qvb2_tpst(qvb2_stride = 0, qvb2_nof_members = 4294967295, qvb2_type_name = @S, ))",
                           "qvb2_type(qvb2_tpib(qvb2_layout = 0x0, qvb2_kind = qvb2_uniform_buffer, qvb2_stride = 0, "
                           "qvb2_nof_members = 0x7fffffff, , ))"}) {
    SCOPED_TRACE(Huge);
    Expected<MDString *> Node = TypeMetadata::createFromText(Context, Huge);
    ASSERT_FALSE(bool(Node));
    EXPECT_NE(toString(Node.takeError()).find("exceeds the text"), std::string::npos);
  }
  // The normaliser of assembly text keeps a text it cannot read, for the
  // reader of the chunk to refuse.
  std::string Bad = Nested(129);
  // The result is a plain string with no way to report an error, so the unreadable text comes back
  // unchanged.
  EXPECT_EQ(TypeMetadata::normalizeText(Bad), Bad);
  PoolFixture Pool;
  LLVMContext Other;
  // MDString::get bypasses createFromText and its checks, so a node can hold any text and getChunk
  // has to apply the depth limit itself.
  Expected<const cmpbe_chunk_TYPE *> Chunk = TypeMetadata::getChunk(*MDString::get(Other, Bad), Pool.get());
  EXPECT_FALSE(bool(Chunk));
  consumeError(Chunk.takeError());
}

/// A module whose metadata refers to a type node, as the shader-metadata keys
/// do, and whose function passes it to a call.
const char *const ModuleWithTypes = R"IR(
declare void @use(metadata)
define void @f() {
  call void @use(metadata !!"QVB2_TYPE(qvb2_tpsa(qvb2_kind = 010))")
  ret void
}
!shader.symbols = !{!0, !1}
!0 = !{!"u", !!"qvb2_type(qvb2_tpac(qvb2_offset = 0x10))"}
!1 = !{!"empty", !!""}
)IR";

// Parses assembly that may contain type nodes. On failure it records a test failure and returns
// null, so the caller still has to check the result.
std::unique_ptr<Module> parse(LLVMContext &Context, StringRef Text) {
  SMDiagnostic Error;
  // LLVM's parser does not know the !!"..." form, so it has to be rewritten first. The normaliser
  // is passed in to handle the text of each type node.
  std::string Assembly = fext::normalizeAssembly(Text, TypeMetadata::normalizeText);
  std::unique_ptr<Module> M = parseAssemblyString(Assembly, Error, Context);
  if (!M)
    ADD_FAILURE() << Error.getMessage().str() << "\n" << Assembly;
  return M;
}

// Operand 0 of a symbol entry is its name and operand 1 its type. The cast asserts that the type
// node is an ordinary metadata string.
MDString *symbolType(const Module &M, unsigned Index) {
  return cast<MDString>(M.getNamedMetadata("shader.symbols")->getOperand(Index)->getOperand(1));
}

// Relies on the call being the first instruction of f. Metadata passed as an argument is wrapped
// in a MetadataAsValue, which has to be taken off first.
MDString *callType(Module &M) {
  auto &Call = cast<CallInst>(M.getFunction("f")->getEntryBlock().front());
  return cast<MDString>(cast<MetadataAsValue>(Call.getArgOperand(0))->getMetadata());
}

TEST(TypeMetadataTest, AssemblyBitcodeLinkingAndCloningKeepTheNodes) {
  LLVMContext Context;
  std::unique_ptr<Module> M = parse(Context, ModuleWithTypes);
  ASSERT_TRUE(M);
  // Normalised on the way in: the offset 0x10 is written as 16, and the octal kind 010 as 8.
  EXPECT_EQ(symbolType(*M, 0)->getString(), "qvb2_type(qvb2_tpac(qvb2_offset = 16))");
  EXPECT_EQ(symbolType(*M, 1)->getString(), "");
  EXPECT_EQ(callType(*M)->getString(), "qvb2_type(qvb2_tpsa(qvb2_kind = 8))");

  // Bitcode: the nodes that refer to the type keep it, in a new context.
  std::string Bytes;
  raw_string_ostream OS(Bytes);
  WriteBitcodeToFile(*M, OS);
  LLVMContext Fresh;
  // OS.str() flushes the writer before the bytes are read.
  Expected<std::unique_ptr<Module>> Read = parseBitcodeFile(MemoryBufferRef(OS.str(), "types"), Fresh);
  ASSERT_TRUE(bool(Read)) << toString(Read.takeError());
  // The two modules are in different contexts, so their nodes are different objects and the texts
  // are compared instead.
  EXPECT_EQ(symbolType(**Read, 0)->getString(), symbolType(*M, 0)->getString());
  EXPECT_EQ(symbolType(**Read, 1)->getString(), "");
  EXPECT_EQ(callType(**Read)->getString(), callType(*M)->getString());

  // Cloning and linking in one context map the node to itself.
  MDString *Node = symbolType(*M, 0);
  std::unique_ptr<Module> Clone = CloneModule(*M);
  // Here the context is shared, so the very same node is expected and pointers are compared.
  EXPECT_EQ(symbolType(*Clone, 0), Node);
  EXPECT_EQ(callType(*Clone), callType(*M));
  auto Destination = std::make_unique<Module>("destination", Context);
  // linkModules returns true on error, hence ASSERT_FALSE. It also consumes Clone, so the checks
  // on the clone have to come before it.
  ASSERT_FALSE(Linker::linkModules(*Destination, std::move(Clone)));
  EXPECT_EQ(symbolType(*Destination, 0), Node);
  EXPECT_EQ(callType(*Destination), callType(*M));
}

} // namespace
