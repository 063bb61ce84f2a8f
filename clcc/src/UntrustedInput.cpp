//===- UntrustedInput.cpp - Reading modules an application hands in -------===//

#include "clcc/UntrustedInput.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/LLVMBitCodes.h"
#include "llvm/Bitstream/BitstreamReader.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/CrashRecoveryContext.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/MemoryBufferRef.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define CLCC_LEAK_CHECKED 1
#endif
#endif

using namespace llvm;

namespace clcc {

namespace {

/// A fatal error inside a reader of outside input fails that read, silently.
/// Elsewhere it keeps LLVM's usual form: the message, then the end of the
/// process.
void fatalErrorHandler(void *, const char *Reason, bool) {
  if (CrashRecoveryContext *Recovery = CrashRecoveryContext::GetCurrent())
    Recovery->HandleExit(1);
  errs() << "LLVM ERROR: " << Reason << "\n";
}

/// LLVM's own allocation failures (a count from the input that no memory
/// can hold) likewise fail the read; elsewhere LLVM's usual message and end.
void badAllocHandler(void *, const char *Reason, bool) {
  if (CrashRecoveryContext *Recovery = CrashRecoveryContext::GetCurrent())
    Recovery->HandleExit(1);
  errs() << "LLVM ERROR: out of memory\n" << Reason << "\n";
  std::abort();
}

std::new_handler PreviousNewHandler = nullptr;

/// A request that cannot be met inside a reader of outside input (a count
/// read from the input, say) fails that read instead of throwing through
/// LLVM, which is built without exceptions. Elsewhere: as before.
void newHandler() {
  if (CrashRecoveryContext *Recovery = CrashRecoveryContext::GetCurrent())
    Recovery->HandleExit(1);
  if (PreviousNewHandler)
    PreviousNewHandler();
  else
    throw std::bad_alloc();
}

} // namespace

bool runUntrustedRead(function_ref<void()> Read) {
  // The recovery handlers are installed once for the process and stay: a
  // fault outside a recovery scope restores the previous handlers and is
  // raised again, so the application's own handling is unchanged.
  static std::once_flag Enabled;
  std::call_once(Enabled, [] {
    CrashRecoveryContext::Enable();
    install_fatal_error_handler(fatalErrorHandler);
    install_bad_alloc_error_handler(badAllocHandler);
    PreviousNewHandler = std::set_new_handler(newHandler);
  });
  CrashRecoveryContext Recovery;
#ifdef CLCC_LEAK_CHECKED
  // A reader interrupted by a fault leaves its allocations behind by design;
  // the leak checker of sanitized builds is told so.
  __lsan_disable();
#endif
  bool Completed = Recovery.RunSafely(Read);
#ifdef CLCC_LEAK_CHECKED
  __lsan_enable();
#endif
  return Completed;
}

std::unique_ptr<Module> readUntrustedModule(function_ref<std::unique_ptr<Module>()> Parse) {
  std::unique_ptr<Module> M;
  if (!runUntrustedRead([&] {
        M = Parse();
        if (M && verifyModule(*M, nullptr))
          M.reset();
      })) {
    // Whatever the interrupted reader left is not touched again.
    (void)M.release();
    return nullptr;
  }
  return M;
}

namespace {

enum class Scan { Fits, TooLarge, Unreadable };

/// Walks the block the cursor has just entered, and the blocks within it
/// that hold counts, and checks every count and index against Limit.
Scan scanBlock(BitstreamCursor &Stream, unsigned BlockID, uint64_t Limit,
               Optional<BitstreamBlockInfo> &BlockInfo) {
  SmallVector<uint64_t, 64> Record;
  while (true) {
    Expected<BitstreamEntry> Entry = Stream.advance();
    if (!Entry) {
      consumeError(Entry.takeError());
      return Scan::Unreadable;
    }
    switch (Entry->Kind) {
    case BitstreamEntry::Error:
      return Scan::Unreadable;
    case BitstreamEntry::EndBlock:
      return Scan::Fits;
    case BitstreamEntry::SubBlock: {
      unsigned Sub = Entry->ID;
      if (Sub == bitc::BLOCKINFO_BLOCK_ID && BlockID == bitc::MODULE_BLOCK_ID) {
        Expected<Optional<BitstreamBlockInfo>> Info = Stream.ReadBlockInfoBlock();
        if (!Info) {
          consumeError(Info.takeError());
          return Scan::Unreadable;
        }
        if (!*Info)
          return Scan::Unreadable;
        BlockInfo = std::move(*Info);
        Stream.setBlockInfo(&*BlockInfo);
        break;
      }
      // The reader takes the counted blocks from the module's top level
      // only; blocks within them it skips, and so does the walk.
      bool Holds = BlockID == bitc::MODULE_BLOCK_ID &&
                   (Sub == bitc::TYPE_BLOCK_ID_NEW || Sub == bitc::PARAMATTR_BLOCK_ID ||
                    Sub == bitc::PARAMATTR_GROUP_BLOCK_ID);
      if (!Holds) {
        if (Error Err = Stream.SkipBlock()) {
          consumeError(std::move(Err));
          return Scan::Unreadable;
        }
        break;
      }
      if (Error Err = Stream.EnterSubBlock(Sub)) {
        consumeError(std::move(Err));
        return Scan::Unreadable;
      }
      Scan Inner = scanBlock(Stream, Sub, Limit, BlockInfo);
      if (Inner != Scan::Fits)
        return Inner;
      break;
    }
    case BitstreamEntry::Record: {
      bool Counted = BlockID == bitc::TYPE_BLOCK_ID_NEW || BlockID == bitc::PARAMATTR_BLOCK_ID ||
                     BlockID == bitc::PARAMATTR_GROUP_BLOCK_ID;
      if (!Counted) {
        Expected<unsigned> Skipped = Stream.skipRecord(Entry->ID);
        if (!Skipped) {
          consumeError(Skipped.takeError());
          return Scan::Unreadable;
        }
        break;
      }
      Record.clear();
      Expected<unsigned> Code = Stream.readRecord(Entry->ID, Record);
      if (!Code) {
        consumeError(Code.takeError());
        return Scan::Unreadable;
      }
      // The reader keeps an index as an unsigned; ~0U names the function.
      auto IndexTooLarge = [&](uint64_t Value) {
        unsigned Index = unsigned(Value);
        return Index != ~0U && Index > Limit;
      };
      if (BlockID == bitc::TYPE_BLOCK_ID_NEW && *Code == bitc::TYPE_CODE_NUMENTRY && !Record.empty() &&
          Record[0] > Limit)
        return Scan::TooLarge;
      if (BlockID == bitc::PARAMATTR_GROUP_BLOCK_ID && *Code == bitc::PARAMATTR_GRP_CODE_ENTRY &&
          Record.size() >= 2 && IndexTooLarge(Record[1]))
        return Scan::TooLarge;
      if (BlockID == bitc::PARAMATTR_BLOCK_ID && *Code == bitc::PARAMATTR_CODE_ENTRY_OLD)
        for (size_t I = 0; I + 1 < Record.size(); I += 2)
          if (IndexTooLarge(Record[I]))
            return Scan::TooLarge;
      break;
    }
    }
  }
}

} // namespace

bool bitcodeCountsFitInput(MemoryBufferRef Buffer) {
  const unsigned char *Begin = reinterpret_cast<const unsigned char *>(Buffer.getBufferStart());
  const unsigned char *End = reinterpret_cast<const unsigned char *>(Buffer.getBufferEnd());
  if (!isBitcode(Begin, End))
    return true;
  if (isBitcodeWrapper(Begin, End) && SkipBitcodeWrapperHeader(Begin, End, true))
    return true;
  if (!isRawBitcode(Begin, End))
    return true;
  const uint64_t Limit = uint64_t(End - Begin) * 8;
  Scan Result = Scan::Fits;
  // The bitstream reader itself stops with a fatal error on some malformed
  // abbreviations: the walk runs under the same recovery as the reader.
  bool Completed = runUntrustedRead([&] {
    BitstreamCursor Stream(ArrayRef<uint8_t>(Begin, End));
    if (Error Err = Stream.JumpToBit(32)) { // past the magic number
      consumeError(std::move(Err));
      Result = Scan::Unreadable;
      return;
    }
    Optional<BitstreamBlockInfo> BlockInfo;
    // The top level holds blocks only; a module block ends the scan of its
    // own contents, then the walk goes on to any further module.
    while (Result == Scan::Fits && !Stream.AtEndOfStream()) {
      Expected<BitstreamEntry> Entry = Stream.advance();
      if (!Entry) {
        consumeError(Entry.takeError());
        Result = Scan::Unreadable;
        return;
      }
      if (Entry->Kind != BitstreamEntry::SubBlock) {
        Result = Scan::Unreadable;
        return;
      }
      if (Entry->ID == bitc::MODULE_BLOCK_ID) {
        if (Error Err = Stream.EnterSubBlock(Entry->ID)) {
          consumeError(std::move(Err));
          Result = Scan::Unreadable;
          return;
        }
        Result = scanBlock(Stream, Entry->ID, Limit, BlockInfo);
      } else if (Error Err = Stream.SkipBlock()) {
        consumeError(std::move(Err));
        Result = Scan::Unreadable;
      }
    }
  });
  return !Completed || Result != Scan::TooLarge;
}

bool irTextUsesOpaquePointers(StringRef Text) {
  // A bare word (not a name after a sigil, not a label) is lexed as a keyword
  // from its first character; a word that is no keyword makes the lexer go on
  // from its next character, so any "ptr" inside such a word that ends a run
  // of letters, digits and '_' can be read as the keyword. Only the valid
  // keywords that end in "ptr" are exempt.
  auto IsLabelChar = [](char C) {
    return isAlnum(C) || C == '-' || C == '$' || C == '.' || C == '_';
  };
  auto IsKeywordChar = [](char C) { return isAlnum(C) || C == '_'; };
  size_t I = 0, N = Text.size();
  while (I < N) {
    char C = Text[I];
    if (C == ';') { // a comment, to the end of the line
      while (I < N && Text[I] != '\n')
        ++I;
    } else if (C == '"') { // a string; the lexer knows no escaped quote
      ++I;
      while (I < N && Text[I] != '"')
        ++I;
      ++I;
    } else if (StringRef("%@!#^$").contains(C)) { // a name after its sigil
      ++I;
      while (I < N && IsLabelChar(Text[I]))
        ++I;
    } else if (IsLabelChar(C)) {
      size_t Start = I;
      while (I < N && IsLabelChar(Text[I]))
        ++I;
      if (I < N && Text[I] == ':') {
        ++I; // a label
        continue;
      }
      size_t KeywordEnd = Start;
      while (KeywordEnd < I && IsKeywordChar(Text[KeywordEnd]))
        ++KeywordEnd;
      StringRef Keyword = Text.slice(Start, KeywordEnd);
      for (size_t At = Start; At + 3 <= I; ++At) {
        if (Text.substr(At, 3) != "ptr" || (At + 3 < I && IsKeywordChar(Text[At + 3])))
          continue;
        bool ValidKeyword = At + 3 == KeywordEnd && (Keyword == "getelementptr" || Keyword == "inttoptr");
        if (!ValidKeyword)
          return true;
      }
    } else {
      ++I;
    }
  }
  return false;
}

} // namespace clcc
