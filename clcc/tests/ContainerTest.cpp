//===- ContainerTest.cpp - Program binaries: bytes, views, chains ---------===//

#include "clcc/ClccContainer.h"

#include "CompilerTestSupport.h"
#include "clcc/ClccKernel.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Endian.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <cstring>

using namespace clcc;
using namespace llvm;

namespace {

using Bytes = std::vector<uint8_t>;

// raw_svector_ostream writes straight into Out without a buffer of its own, so Out can be read as
// soon as finish returns, with no flush.
Bytes finish(ClccContainer &Container) {
  SmallVector<char, 0> Out;
  raw_svector_ostream OS(Out);
  Container.finish(OS);
  return Bytes(Out.begin(), Out.end());
}

// Reads a little-endian word at any byte offset, aligned or not, whatever the host's byte order.
// The caller must keep Offset + 4 within B, as nothing is checked here.
uint32_t word(const Bytes &B, size_t Offset) { return support::endian::read32le(B.data() + Offset); }
void setWord(Bytes &B, size_t Offset, uint32_t Value) { support::endian::write32le(B.data() + Offset, Value); }

/// The tags of the chunks in order, walking the sizes.
std::vector<std::string> tags(const Bytes &B) {
  std::vector<std::string> Tags;
  // A chunk is a 4-byte tag, a 4-byte size and a body, and the size leaves out those first 8
  // bytes. A CLCC chunk of size 12 at offset 0 therefore puts the next tag at 20. The loop
  // condition guarantees that the size word read in the step lies inside B.
  for (size_t Offset = 0; Offset + 8 <= B.size(); Offset += 8 + word(B, Offset + 4))
    Tags.emplace_back(reinterpret_cast<const char *>(B.data() + Offset), 4);
  return Tags;
}

/// A chunk appended by hand: tag, body words, then raw bytes.
void appendChunk(Bytes &B, const char *Tag, std::vector<uint32_t> Words, StringRef Tail = "") {
  size_t Start = B.size();
  // No padding is added after the body, so a Tail whose length is not a multiple of four leaves
  // the next chunk at an unaligned offset.
  B.resize(Start + 8 + Words.size() * 4 + Tail.size());
  std::memcpy(&B[Start], Tag, 4);
  // Counts body bytes alone: two words and a 4-byte Tail store 12, though the chunk takes up 20
  // bytes.
  setWord(B, Start + 4, static_cast<uint32_t>(Words.size() * 4 + Tail.size()));
  for (size_t I = 0; I < Words.size(); ++I)
    setWord(B, Start + 8 + 4 * I, Words[I]);
  std::memcpy(&B[Start + 8 + Words.size() * 4], Tail.data(), Tail.size());
}

/// A hand-made container: header (count, version, STRT index), then chunks.
Bytes handMade(uint32_t Count, uint32_t Version, uint32_t Strt,
               std::function<void(Bytes &)> Chunks) {
  Bytes B;
  // This chunk takes bytes 0 to 19 and has index 1, so the first chunk that Chunks appends starts
  // at byte 20 with index 2. Count and Strt are written as given and not compared with what Chunks
  // appends, which lets tests build headers that contradict their chunks.
  appendChunk(B, "CLCC", {Count, Version, Strt});
  Chunks(B);
  return B;
}

TEST(ContainerTest, EmptyContainerIs36BytesAndReadsBack) {
  LLVMContext Context;
  auto Writer = ClccContainer::createForWriting("", Context);
  Bytes B = finish(*Writer);
  // 20 bytes of CLCC (8 of tag and size, 12 of body), then 8 for an empty STRT and 8 for TERM.
  ASSERT_EQ(B.size(), 36u);
  EXPECT_EQ(tags(B), (std::vector<std::string>{"CLCC", "STRT", "TERM"}));
  EXPECT_EQ(word(B, 8), 3u) << "chunk count";
  EXPECT_EQ(word(B, 12), 3u) << "version";
  EXPECT_EQ(word(B, 16), 2u) << "STRT index = count - 1";

  auto Reader = ClccContainer::create(B.data(), B.size(), Context);
  ASSERT_TRUE(Reader);
  EXPECT_EQ(Reader->getView(1, 32, "*"), nullptr) << "no kernel record, no view";
  // Naming the options exactly gives a view even with no record behind it, while the wildcard
  // above needs a record to take its options from.
  ClccContainerView *Named = Reader->getView(1, 32, "");
  ASSERT_TRUE(Named);
  EXPECT_TRUE(Named->getKernelNames().empty());
}

TEST(ContainerTest, WriterOrderStringsOnceAndUnalignedTerm) {
  LLVMContext Context;
  auto Program = parseModule(Context, "target triple = \"sarvoth32\"\n");
  auto Writer = ClccContainer::createForWriting("kernel void a() {}", Context);
  ClccContainerView *View = Writer->getWriteView(1, 32, "-cl-std=CL2.0");
  // Five bytes, not a multiple of four, so the chunks after this one do not fall on word
  // boundaries by themselves.
  uint8_t Code[] = {1, 2, 3, 4, 5};
  // Owner and release are null: the bytes stay in the local array, which must outlive the writer's
  // use of them.
  clcc_binary_desc Binary{sizeof(Code), Code, nullptr, nullptr};
  ASSERT_TRUE(View->addKernel("a", "", nullptr, Program.get(), nullptr, &Binary, "reqd"));
  // Passes the same module and descriptor pointers as "a". This is what lets both records refer to
  // one LLVM and one QVBX chunk.
  ASSERT_TRUE(View->addKernel("b", "", nullptr, Program.get(), nullptr, &Binary, "reqd"));
  // The refused call must leave nothing behind: the tag list below has two KRNL chunks, not three.
  EXPECT_FALSE(View->addKernel("b", "", nullptr, nullptr, nullptr, nullptr, "")) << "same name and tag";
  Bytes B = finish(*Writer);

  EXPECT_EQ(tags(B), (std::vector<std::string>{"CLCC", "LLVM", "QVBX", "KRNL", "KRNL", "CLCS", "STRT", "TERM"}))
      << "shared module and binary written once, before the first record";
  EXPECT_EQ(word(B, 8), 8u);
  // Chunk indices count from 1 with CLCC as 1, so STRT, the last but one of eight chunks, is 7.
  EXPECT_EQ(word(B, 16), 7u);

  // Options first at offset 0, then the empty tag, the name, the attributes;
  // texts used before keep their offsets.
  auto Reader = ClccContainer::create(B.data(), B.size(), Context);
  ASSERT_TRUE(Reader);
  // The explicit length keeps the embedded NULs, where a plain literal would end at the first. The
  // options start at offset 0, the empty tag at 14, "a" at 15, "reqd" at 17 and "b" at 22, and the
  // last NUL makes 24 bytes.
  const std::string Expected("-cl-std=CL2.0\0\0a\0reqd\0b\0", 24);
  ArrayRef<uint8_t> Strings = Reader->getBody(7);
  EXPECT_EQ(std::string(Strings.begin(), Strings.end()), Expected);
  EXPECT_EQ(Reader->getSourceText(), "kernel void a() {}");
  EXPECT_NE((B.size() - 8) % 4, 0u) << "the fixture must put TERM at an unaligned offset";

  // The wildcard takes its options from a record, so the view answers with the recorded text and
  // not with "*".
  ClccContainerView *Read = Reader->getView(1, 32, "*");
  ASSERT_TRUE(Read);
  EXPECT_EQ(Read->getOptions(), "-cl-std=CL2.0");
  EXPECT_EQ(Read->getKernelNames(), (std::set<std::string>{"a", "b"}));
  ClccKernelEntry *A = Read->findKernel("a", 0);
  ClccKernelEntry *B2 = Read->findKernel("b", 0);
  ASSERT_TRUE(A && B2);
  EXPECT_EQ(A->findChunk(ModuleKeyBinary), 3u) << "the QVBX chunk heads the chain";
  EXPECT_EQ(A->findChunk(ModuleKeyProgram), 2u) << "its next names the LLVM chunk";
  EXPECT_EQ(B2->findChunk(ModuleKeyProgram), 2u);
  // Index 0 means not found. It cannot be mistaken for a chunk because indices start at 1.
  EXPECT_EQ(A->findChunk(ModuleKeyLibrary), 0u);
  EXPECT_EQ(A->getChunkData(ModuleKeyBinary), makeArrayRef(Code));
  EXPECT_EQ(Read->getKernelAttributes("a"), "reqd");
  // The number is a position among the variants of one name. "a" has a single variant, so position
  // 1 is past its end.
  EXPECT_EQ(Read->findKernel("a", 1), nullptr);

  Module *M = A->getModule(ModuleKeyProgram);
  ASSERT_TRUE(M);
  EXPECT_EQ(M->getTargetTriple(), "sarvoth32");
  EXPECT_EQ(B2->getModule(ModuleKeyProgram), M) << "one chunk, one module";

  clcc_binary_desc Copy{};
  // The caller receives a copy of its own, with owner and release filled in, and must give it back
  // through release(owner) as done below.
  ASSERT_EQ(A->getBinary(Copy), 0);
  EXPECT_EQ(ArrayRef<uint8_t>(Copy.data, Copy.size), makeArrayRef(Code));
  EXPECT_NE(Copy.data, Code);
  EXPECT_EQ(Copy.owner, Copy.data);
  Copy.release(Copy.owner);
}

TEST(ContainerTest, LibraryRecordAndItsModule) {
  LLVMContext Context;
  auto Library = parseModule(Context, "define void @f() {\n  ret void\n}\n");
  auto Writer = ClccContainer::createForWriting("", Context);
  ASSERT_TRUE(Writer->addLibrary(1, 32, "-create-library", Library.get()));
  // Refused although the options differ from the first library's, so the limit does not depend on
  // the options.
  EXPECT_FALSE(Writer->addLibrary(1, 32, "", nullptr)) << "one library per container";
  Bytes B = finish(*Writer);
  EXPECT_EQ(tags(B), (std::vector<std::string>{"CLCC", "LLVM", "LIBR", "STRT", "TERM"}));
  // The LLVM chunk starts at byte 20, right after CLCC. Skipping its tag and size leads to byte
  // 28, the first body word, which holds the key.
  EXPECT_EQ(word(B, 20 + 8), 4u) << "the library module's key";

  auto Reader = ClccContainer::create(B.data(), B.size(), Context);
  ASSERT_TRUE(Reader);
  // Both configuration numbers must match: the record was written for 32, so asking for 64 finds
  // nothing.
  EXPECT_EQ(Reader->getLibrary(1, 64), nullptr);
  ClccLibraryEntry *Entry = Reader->getLibrary(1, 32);
  ASSERT_TRUE(Entry);
  EXPECT_EQ(Entry->getOptions(), "-create-library");
  Module *M = Entry->getModule();
  ASSERT_TRUE(M);
  EXPECT_TRUE(M->getFunction("f"));
  // Taken now owns the module. It is declared after Context and so destroyed before it, as LLVM
  // requires of a module and its context.
  std::unique_ptr<Module> Taken = Reader->takeModule(M);
  EXPECT_EQ(Taken.get(), M) << "handed over to the caller";
}

TEST(ContainerTest, ViewsByConfigurationAndWildcard) {
  LLVMContext Context;
  // A KRNL body is seven words: two configuration numbers, the offsets of options, tag and name,
  // the index of the chain head, and the offset of the attributes. The strings lie at 0 ("-a"), 3
  // ("*"), 5 (empty) and 6 ("k"). Offset 2 is the NUL that ends "-a", so it too reads as an empty
  // string.
  Bytes B = handMade(6, 3, 5, [](Bytes &B) {
    appendChunk(B, "KRNL", {1, 64, 0, 2, 2, 0, 2}); // options "-a", name ""
    appendChunk(B, "KRNL", {1, 32, 3, 2, 6, 0, 2}); // options "*", name "k"
    appendChunk(B, "KRNL", {1, 32, 0, 2, 6, 0, 2}); // options "-a", name "k"
    appendChunk(B, "STRT", {}, StringRef("-a\0*\0\0k\0", 8));
    appendChunk(B, "TERM", {});
  });
  auto Reader = ClccContainer::create(B.data(), B.size(), Context);
  ASSERT_TRUE(Reader);
  // For 1/32 the first record in file order is the second KRNL. The wildcard does not go on to the
  // third, whose options are "-a".
  EXPECT_EQ(Reader->getView(1, 32, "*"), nullptr) << "the first record's options are themselves \"*\"";
  ClccContainerView *Wide = Reader->getView(1, 64, "*");
  ASSERT_TRUE(Wide);
  EXPECT_EQ(Wide->getOptions(), "-a");
  EXPECT_EQ(Reader->getView(1, 64, "*"), Wide) << "remembered";
  ClccContainerView *Named = Reader->getView(1, 32, "-a");
  ASSERT_TRUE(Named);
  EXPECT_EQ(Named->getKernelNames(), std::set<std::string>{"k"});
  // The record with options "*" is also named "k" but belongs to another view, so it adds nothing
  // to this count.
  EXPECT_EQ(Named->countKernelVariants("k"), 1u);
  EXPECT_EQ(Reader->getView(2, 32, "*"), nullptr);
}

TEST(ContainerTest, LastSourceChunkWins) {
  LLVMContext Context;
  // STRT may be empty here because no record refers to a string.
  Bytes B = handMade(5, 3, 4, [](Bytes &B) {
    // The source has no NUL at its end, so its length has to come from the chunk size.
    appendChunk(B, "CLCS", {}, "first");
    appendChunk(B, "CLCS", {}, "second");
    appendChunk(B, "STRT", {});
    appendChunk(B, "TERM", {});
  });
  auto Reader = ClccContainer::create(B.data(), B.size(), Context);
  ASSERT_TRUE(Reader);
  EXPECT_EQ(Reader->getSourceText(), "second");
}

TEST(ContainerTest, VariantsByTagAndChainRules) {
  LLVMContext Context;
  // Two records of kernel "k" with tags "" and "v", sharing one QVBX chunk;
  // a third record whose chain is LLVM(key 2) -> LLVM(key 3) -> QVBX.
  Bytes B = handMade(9, 3, 8, [](Bytes &B) {
    appendChunk(B, "QVBX", {0, 0}, "code");           // 2
    appendChunk(B, "KRNL", {1, 32, 0, 0, 1, 2, 0});   // 3: tag "", name "k"
    appendChunk(B, "KRNL", {1, 32, 0, 3, 1, 2, 0});   // 4: tag "v"
    appendChunk(B, "LLVM", {3, 2}, "");               // 5: key 3, next 2
    appendChunk(B, "LLVM", {2, 5}, "");               // 6: key 2, next 5
    appendChunk(B, "KRNL", {1, 32, 0, 0, 5, 6, 0});   // 7: name "j", chain 6
    appendChunk(B, "STRT", {}, StringRef("\0k\0v\0j\0", 7));
    appendChunk(B, "TERM", {});
  });
  auto Reader = ClccContainer::create(B.data(), B.size(), Context);
  ASSERT_TRUE(Reader);
  ClccContainerView *View = Reader->getView(1, 32, "*");
  ASSERT_TRUE(View);
  EXPECT_EQ(View->countKernelVariants("k"), 2u);
  ClccKernelEntry *First = View->findKernel("k", 0);
  ClccKernelEntry *Second = View->findKernel("k", 1);
  ASSERT_TRUE(First && Second);
  EXPECT_EQ(First->getVariantTag(), "");
  EXPECT_EQ(Second->getVariantTag(), "v");
  EXPECT_EQ(View->findKernel("k", 0), First) << "one entry per name and tag";

  ClccKernelEntry *J = View->findKernel("j", 0);
  ASSERT_TRUE(J);
  struct Case {
    uint32_t Key;
    uint32_t Chunk;
  } Cases[] = {{0, 2}, {2, 6}, {3, 5}, {4, 0}};
  // The walk for "j" starts at chunk 6 (key 2), goes on to 5 (key 3) and ends at 2 (key 0). Key 4
  // matches none of them and gives 0.
  for (const Case &C : Cases)
    EXPECT_EQ(J->findChunk(C.Key), C.Chunk) << "key " << C.Key;
  clcc_binary_desc Copy{};
  // findChunk(0) does reach the QVBX chunk further down this chain, but getBinary goes by the
  // head, which is LLVM chunk 6. The failure leaves the descriptor's owner null, so there is
  // nothing to release.
  EXPECT_EQ(J->getBinary(Copy), 31) << "the chain head is no QVBX chunk";
  EXPECT_EQ(Copy.owner, nullptr);
  EXPECT_EQ(J->getModule(3), nullptr) << "empty bitcode does not read";
}

TEST(ContainerTest, ChainsThatLoopOrLeaveEndTheWalk) {
  LLVMContext Context;
  struct Case {
    const char *What;
    std::vector<uint32_t> Chain; // LLVM chunks 2..: {key, next}
    // Index of the chain's first chunk, or 0 to stand for the KRNL record itself, whose index
    // depends on how many links come before it.
    uint32_t Head;
  } Cases[] = {
      {"a chunk naming itself", {1, 2}, 2},
      {"two chunks naming each other", {1, 3, 1, 2}, 2},
      {"an index past the container", {1, 99}, 2},
      {"a head that is the record itself", {1, 0}, 0},
  };
  for (const Case &C : Cases) {
    const uint32_t Links = static_cast<uint32_t>(C.Chain.size() / 2);
    // CLCC is 1 and the links start at 2, so the record follows them. With two links the record is
    // 4, STRT is 5, TERM is 6 and the count is 6.
    const uint32_t Record = 2 + Links;
    Bytes B = handMade(Record + 2, 3, Record + 1, [&](Bytes &B) {
      for (uint32_t I = 0; I < Links; ++I)
        appendChunk(B, "LLVM", {C.Chain[2 * I], C.Chain[2 * I + 1]});
      appendChunk(B, "KRNL", {1, 32, 0, 0, 0, C.Head ? C.Head : Record, 0});
      appendChunk(B, "STRT", {}, StringRef("\0", 1));
      appendChunk(B, "TERM", {});
    });
    auto Reader = ClccContainer::create(B.data(), B.size(), Context);
    // A bad link does not make the container invalid; it has to be dealt with when the chain is
    // walked.
    ASSERT_TRUE(Reader) << C.What;
    ClccKernelEntry *Entry = Reader->getView(1, 32, "*")->findKernel("", 0);
    ASSERT_TRUE(Entry) << C.What;
    // Key 1 is left out because the links carry it and a search for it could succeed. The other
    // keys force the walk past the matching chunks and into the loop or the bad index.
    for (uint32_t Key : {0u, 2u, 3u, 4u})
      EXPECT_EQ(Entry->findChunk(Key), 0u) << C.What << ", key " << Key;
  }
}

TEST(ContainerTest, InvalidBuffersGiveNoContainer) {
  LLVMContext Context;
  auto Valid = [](Bytes &B) {
    appendChunk(B, "KRNL", {1, 32, 0, 0, 0, 0, 0});
    appendChunk(B, "STRT", {}, StringRef("\0", 1));
    appendChunk(B, "TERM", {});
  };
  Bytes Good = handMade(4, 3, 3, Valid);
  // Guards the table below: if this layout were refused, the cases derived from it would pass for
  // the wrong reason.
  ASSERT_TRUE(ClccContainer::create(Good.data(), Good.size(), Context)) << "the fixture itself is valid";

  struct Case {
    const char *What;
    Bytes B;
  };
  // In Valid, KRNL is chunk 2, STRT is 3 and TERM is 4, so a correct header is {4, 3, 3}. A STRT
  // index of 4 therefore hits TERM and 2 hits KRNL, while 6 lies past count + 1.
  std::vector<Case> Cases = {
      {"header count 0", handMade(0, 3, 3, Valid)},
      {"version 2", handMade(4, 2, 3, Valid)},
      {"STRT index 0", handMade(4, 3, 0, Valid)},
      {"STRT index past count + 1", handMade(4, 3, 6, Valid)},
      {"STRT index naming the TERM", handMade(4, 3, 4, Valid)},
      {"STRT index naming another tag", handMade(4, 3, 2, Valid)},
      {"TERM not last", handMade(4, 3, 2, [](Bytes &B) {
         // STRT is chunk 2 here and the header says so, which leaves the position of TERM as the
         // thing that is wrong.
         appendChunk(B, "STRT", {}, StringRef("\0", 1));
         appendChunk(B, "TERM", {});
         appendChunk(B, "KRNL", {1, 32, 0, 0, 0, 0, 0});
       })},
      {"bytes after TERM", [&] {
         Bytes B = Good;
         B.push_back(0);
         return B;
       }()},
      {"count larger than the chunks", handMade(5, 3, 3, Valid)},
      {"count larger than size / 8", handMade(0xffffffffu, 3, 3, Valid)},
      {"a chunk size running past the end", [&] {
         Bytes B = Good;
         // Byte 24 is the size word of the KRNL chunk. Added to its body offset 28 in 32 bits,
         // 0xfffffff0 would wrap to 12 and seem to lie inside the buffer, so a bounds check must
         // not wrap.
         setWord(B, 20 + 4, 0xfffffff0u);
         return B;
       }()},
      {"a KRNL body under 28 bytes", handMade(4, 3, 3, [](Bytes &B) {
         // Six words make 24 bytes; the seventh, the attributes offset, is absent.
         appendChunk(B, "KRNL", {1, 32, 0, 0, 0, 0});
         appendChunk(B, "STRT", {}, StringRef("\0", 1));
         appendChunk(B, "TERM", {});
       })},
      {"a LIBR body under 16 bytes", handMade(4, 3, 3, [](Bytes &B) {
         appendChunk(B, "LIBR", {1, 32, 0});
         appendChunk(B, "STRT", {}, StringRef("\0", 1));
         appendChunk(B, "TERM", {});
       })},
      {"an LLVM body under 8 bytes", handMade(4, 3, 3, [](Bytes &B) {
         appendChunk(B, "LLVM", {3});
         appendChunk(B, "STRT", {}, StringRef("\0", 1));
         appendChunk(B, "TERM", {});
       })},
      {"a QVBX body under 8 bytes", handMade(4, 3, 3, [](Bytes &B) {
         appendChunk(B, "QVBX", {}, "abc");
         appendChunk(B, "STRT", {}, StringRef("\0", 1));
         appendChunk(B, "TERM", {});
       })},
      {"a string offset outside STRT", handMade(4, 3, 3, [](Bytes &B) {
         // The name offset is 7 while the table holds a single byte.
         appendChunk(B, "KRNL", {1, 32, 0, 0, 7, 0, 0});
         appendChunk(B, "STRT", {}, StringRef("\0", 1));
         appendChunk(B, "TERM", {});
       })},
      {"a string without its NUL", handMade(4, 3, 3, [](Bytes &B) {
         appendChunk(B, "LIBR", {1, 32, 0, 0});
         // Offset 0 is inside the table, but no NUL follows before its end, so reading the options
         // would run into the next chunk.
         appendChunk(B, "STRT", {}, "abc");
         appendChunk(B, "TERM", {});
       })},
  };
  // A CLCC header under 12 bytes: the buffer is long enough, the chunk is not.
  Bytes ShortHeader;
  appendChunk(ShortHeader, "CLCC", {3, 3});
  // The extra word brings the buffer to 36 bytes, the size of an empty container, so a test of the
  // total length alone would let it through.
  appendChunk(ShortHeader, "STRT", {0});
  appendChunk(ShortHeader, "TERM", {});
  Cases.push_back({"a CLCC body under 12 bytes", ShortHeader});
  // One byte less than the 20-byte CLCC chunk and the tag and size of one more chunk.
  Cases.push_back({"27 bytes", Bytes(Good.begin(), Good.begin() + 27)});
  Cases.push_back({"another magic", [&] {
                     Bytes B = Good;
                     B[0] = 'X';
                     return B;
                   }()});

  for (const Case &C : Cases) {
    EXPECT_FALSE(ClccContainer::create(C.B.data(), C.B.size(), Context)) << C.What;
  }
  // A null pointer must be refused even when the size claims that there are bytes to read.
  EXPECT_FALSE(ClccContainer::create(nullptr, 100, Context));
}

TEST(ContainerTest, CompiledKernelVariantsAreRecordsWithTheirTags) {
  LLVMContext Context;
  CompilerFixture Fixture;
  ClccCompiler &Compiler = Fixture.compiler();
  auto Kernel = ClccKernel::create(Compiler, "k", "attrs");
  ASSERT_TRUE(Kernel);
  for (const char *Tag : {"", "wide"}) {
    clcc_binary_desc Desc = copyBytes("qvb2");
    ASSERT_TRUE(Kernel->addBinaryVariant(std::string("k") + Tag, Desc, Tag));
  }
  auto Writer = ClccContainer::createForWriting("", Context);
  ClccContainerView *View = Writer->getWriteView(1, 32, "");
  EXPECT_EQ(View->addKernelVariants("k", nullptr, nullptr, nullptr, *Kernel), 0);
  // The refused second call adds no records: the tag list below still has one KRNL per variant.
  EXPECT_EQ(View->addKernelVariants("k", nullptr, nullptr, nullptr, *Kernel), 3) << "records exist already";
  Bytes B = finish(*Writer);
  // The two variants hold equal bytes but come from separate copies, and each gets a QVBX chunk of
  // its own. With null modules and an empty source there is no LLVM or CLCS chunk.
  EXPECT_EQ(tags(B), (std::vector<std::string>{"CLCC", "QVBX", "KRNL", "QVBX", "KRNL", "STRT", "TERM"}));
}

} // namespace
