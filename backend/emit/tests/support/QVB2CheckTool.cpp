//===- QVB2CheckTool.cpp - Reads the code of a QVB2 binary back -----------===//
//
// vesk-emit-check CPU FILE: reads FILE with the container reader and, for
// every executable, prints its code size and first 16 bytes, then walks the
// code image: every 16-byte word up to the image's data is either zero (the
// fill after a function) or the start of a clause, which the clause decoder
// must read, and that laid out again from what it read gives the same
// bytes. Exits non-zero with a message when the container or a clause does
// not read back. The bytes from the data start on are printed as
// little-endian 32-bit words.
//
//===----------------------------------------------------------------------===//

#include "ClauseDecoder.h"

#include "SarvothMCTargetDesc.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "cmpbe_chunk.h"

#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/Endian.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>
#include <memory>
#include <vector>

using namespace llvm;

namespace {
std::vector<void *> Blocks;

void *allocBlock(void *, size_t Size) {
  void *P = std::calloc(1, Size ? Size : 1);
  Blocks.push_back(P);
  return P;
}
void freeBlock(void *, void *) {}
void reportError(void *, int, const char *Message) { errs() << "reader: " << Message << "\n"; }

bool checkCode(const cmpbe_chunk_EBIN &E, unsigned Index, const MCSubtargetInfo &STI) {
  outs() << "ebin " << Index << " objc " << E.objc.size;
  for (uint32_t I = 0; I < 16 && I < E.objc.size; ++I)
    outs() << " " << format_hex_no_prefix(E.objc.data[I], 2);
  outs() << "\n";
  uint32_t End = E.objc.size;
  if (E.data_section_offset != 0xffffffffu && E.data_section_offset < End)
    End = E.data_section_offset;
  unsigned Clauses = 0, Reencoded = 0;
  for (uint32_t At = 0; At + 16 <= End;) {
    ArrayRef<uint8_t> Rest(E.objc.data + At, End - At);
    bool Zero = true;
    for (unsigned B = 0; B < 16; ++B)
      Zero &= Rest[B] == 0;
    if (Zero) {
      At += 16;
      continue;
    }
    sarvoth_test::DecodedClause D;
    std::string Error;
    if (!sarvoth_test::decodeClause(Rest, STI, D, Error)) {
      errs() << "ebin " << Index << ": no clause at offset " << At << ": " << Error << "\n";
      return false;
    }
    // Laid out again from what was read, the clause gives its own bytes.
    std::string Again = sarvoth_test::relayoutClause(D);
    const StringRef Read(reinterpret_cast<const char *>(Rest.data()), D.getNumBytes());
    if (Again.size() != Read.size() || StringRef(Again) != Read) {
      size_t Differs = 0;
      while (Differs < Again.size() && Differs < Read.size() && Again[Differs] == Read[Differs])
        ++Differs;
      errs() << "ebin " << Index << ": the clause at offset " << At << " lays out differently from byte " << Differs
             << "\n";
      return false;
    }
    ++Reencoded;
    At += D.getNumBytes();
    ++Clauses;
  }
  outs() << "ebin " << Index << " clauses " << Clauses << " re-encoded " << Reencoded << "\n";
  if (End < E.objc.size) {
    outs() << "ebin " << Index << " data";
    for (uint32_t At = End; At + 4 <= E.objc.size; At += 4)
      outs() << " " << format_hex_no_prefix(support::endian::read32le(E.objc.data + At), 8);
    outs() << "\n";
  }
  return true;
}

void collect(const cmpbe_chunk_CMMN *C, std::vector<const cmpbe_chunk_EBIN *> &Out) {
  for (uint32_t I = 0; C && I < C->nof_ebin; ++I)
    Out.push_back(&C->ebin[I]);
}
} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    errs() << "usage: vesk-emit-check CPU FILE\n";
    return 2;
  }
  LLVMInitializeSarvothTargetInfo();
  LLVMInitializeSarvothTargetMC();
  const Target &T = getTheSarvoth32Target();
  std::unique_ptr<MCSubtargetInfo> STI(T.createMCSubtargetInfo("sarvoth32", argv[1], ""));
  auto File = MemoryBuffer::getFile(argv[2]);
  if (!File) {
    errs() << argv[2] << ": " << File.getError().message() << "\n";
    return 1;
  }
  cmpbe_chunk_reader Reader;
  cmpbe_chunk_reader_init(&Reader, allocBlock, freeBlock, reportError, (*File)->getBufferStart(),
                          uint32_t((*File)->getBufferSize()));
  cmpbe_chunk_QVB2 *Root = nullptr;
  int Status = cmpbe_chunk_read_QVB2(&Reader, &Root);
  int Result = 0;
  if (Status != CMPBE_CHUNK_STATUS_OK || !Root) {
    errs() << "the container does not read back (status " << Status << ")\n";
    Result = 1;
  } else {
    std::vector<const cmpbe_chunk_EBIN *> Executables;
    if (Root->ccom)
      collect(&Root->ccom->cmmn, Executables);
    if (Root->cfra)
      collect(&Root->cfra->cmmn, Executables);
    if (Root->cver)
      collect(&Root->cver->cmmn, Executables);
    if (Root->cgeo)
      collect(&Root->cgeo->cmmn, Executables);
    if (Root->ctsc)
      collect(&Root->ctsc->cmmn, Executables);
    if (Root->ctse)
      collect(&Root->ctse->cmmn, Executables);
    if (Root->cble)
      Executables.push_back(&Root->cble->ebin);
    for (unsigned I = 0; I < Executables.size(); ++I)
      if (!checkCode(*Executables[I], I, *STI))
        Result = 1;
  }
  for (void *P : Blocks)
    std::free(P);
  return Result;
}
