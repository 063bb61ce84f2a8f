//===- UntrustedInput.cpp - Reading modules an application hands in -------===//

#include "clcc/UntrustedInput.h"

#include "clcc/frontend/LargeStack.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/Optional.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/LLVMBitCodes.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/CrashRecoveryContext.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/MemoryBufferRef.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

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
  bool Completed = false;
  // The readers and the verifier recurse as deep as the input nests: they
  // run on a stack of the compiler's own, as the front end does, whatever
  // stack the application's thread has.
  bool Started = runOnLargeStack(FrontendStackSize, [&](const StackExtent &) {
    Completed = runUntrustedRead([&] {
      M = Parse();
      if (M && verifyModule(*M, nullptr))
        M.reset();
    });
  });
  if (Started && !Completed) {
    // Whatever the interrupted reader left is not touched again.
    (void)M.release();
    return nullptr;
  }
  return M;
}

bool startsAsBitcode(StringRef Bytes) {
  const unsigned char *Begin = Bytes.bytes_begin();
  // LLVM's test reads four bytes, whatever the size.
  return Bytes.size() >= 4 && isBitcode(Begin, Begin + Bytes.size());
}

namespace {

//===----------------------------------------------------------------------===//
// A bounded walk over a bitstream
//===----------------------------------------------------------------------===//

/// Reads LLVM's bitstream container: blocks, abbreviations and records. Every
/// read is bounded by the buffer and every number by 64 bits; a read that
/// would pass either fails. LLVM's own cursor trusts its input further (a long
/// variable-width number shifts past its word).
class BitReader {
public:
  explicit BitReader(ArrayRef<uint8_t> Bytes) : Bytes(Bytes), Size(uint64_t(Bytes.size()) * 8) {}

  uint64_t position() const { return Bit; }
  uint64_t remaining() const { return Size - Bit; }
  bool atEnd() const { return Bit == Size; }

  /// Width (0 to 64) bits, the first read the lowest.
  bool read(unsigned Width, uint64_t &Value) {
    Value = 0;
    if (Width > 64 || Width > remaining())
      return false;
    for (unsigned Got = 0; Got < Width;) {
      const unsigned Offset = Bit % 8;
      const unsigned Take = std::min(8 - Offset, Width - Got);
      Value |= uint64_t(Bytes[Bit / 8] >> Offset & ((1u << Take) - 1)) << Got;
      Got += Take;
      Bit += Take;
    }
    return true;
  }

  /// A number in chunks of Width (1 to 32) bits, the top bit of each saying
  /// that another follows; no more than 64 bits of value.
  bool readVBR(unsigned Width, uint64_t &Value) {
    Value = 0;
    if (Width < 1 || Width > 32)
      return false;
    const uint64_t More = uint64_t(1) << (Width - 1);
    for (uint64_t Shift = 0;; Shift += Width - 1) {
      uint64_t Chunk;
      if (!read(Width, Chunk))
        return false;
      if (const uint64_t Payload = Chunk & (More - 1)) {
        if (Shift >= 64 || (Shift > 0 && Payload >> (64 - Shift) != 0))
          return false;
        Value |= Payload << Shift;
      }
      if (!(Chunk & More))
        return true;
    }
  }

  bool alignTo32() { return skipTo((Bit + 31) / 32 * 32); }
  bool skipTo(uint64_t Target) {
    if (Target > Size)
      return false;
    Bit = Target;
    return true;
  }

private:
  ArrayRef<uint8_t> Bytes;
  uint64_t Size;
  uint64_t Bit = 0;
};

struct AbbrevOp {
  enum Kind : uint8_t { Literal, Fixed, VBR, Array, Char6, Blob } Encoding;
  uint64_t Value; ///< the literal, or the width of Fixed and VBR
};
using Abbrev = std::vector<AbbrevOp>;

enum class Scan { Fits, TooLarge, TooDeep, Unreadable };

/// The abbreviation IDs every block has.
enum : unsigned { EndBlock = 0, EnterSubblock = 1, DefineAbbrev = 2, UnabbrevRecord = 3 };

/// The walk over a bitcode file's blocks and records; see bitcodeWithinLimits.
class BitcodeScan {
public:
  BitcodeScan(ArrayRef<uint8_t> Bytes, uint64_t Limit) : R(Bytes), Limit(Limit) {}

  Scan run() {
    uint64_t Magic;
    if (!R.read(32, Magic))
      return Scan::Unreadable;
    // The top level holds blocks only. As LLVM's reader, the walk stops
    // where too little is left for another module: some tools leave a few
    // bytes of padding at the end.
    while (R.remaining() > 8 * 8) {
      uint64_t ID;
      if (!R.read(2, ID) || ID != EnterSubblock)
        return Scan::Unreadable;
      unsigned BlockID, Width;
      uint64_t End;
      if (!enterBlock(BlockID, Width, End))
        return Scan::Unreadable;
      if (Scan Result = walkBlock(BlockID, Width, End, NoParent, 1); Result != Scan::Fits)
        return Result;
    }
    return Scan::Fits;
  }

private:
  /// After an ENTER_SUBBLOCK: the block's ID, abbreviation width and end.
  bool enterBlock(unsigned &BlockID, unsigned &Width, uint64_t &End) {
    uint64_t ID, NewWidth, Words;
    if (!R.readVBR(8, ID) || !R.readVBR(4, NewWidth) || !R.alignTo32() || !R.read(32, Words))
      return false;
    if (ID > UINT32_MAX || NewWidth < 1 || NewWidth > 32 || Words * 32 > R.remaining())
      return false;
    BlockID = unsigned(ID);
    Width = unsigned(NewWidth);
    End = R.position() + Words * 32;
    return true;
  }

  Scan skip(uint64_t End) { return R.skipTo(End) ? Scan::Fits : Scan::Unreadable; }

  /// The outcome of a failed read: a count no input of this size can hold
  /// (LLVM's reader reserves room for it before reading), or else a stream
  /// the walk cannot follow, left to the reader to report.
  Scan failed() const { return CountBeyondInput ? Scan::TooLarge : Scan::Unreadable; }

  bool readAbbrev(Abbrev &Ops) {
    uint64_t Count;
    if (!R.readVBR(5, Count) || Count > R.remaining())
      return false;
    for (uint64_t I = 0; I < Count; ++I) {
      uint64_t IsLiteral, Value = 0, Encoding;
      if (!R.read(1, IsLiteral))
        return false;
      if (IsLiteral) {
        if (!R.readVBR(8, Value))
          return false;
        Ops.push_back({AbbrevOp::Literal, Value});
        continue;
      }
      if (!R.read(3, Encoding) || Encoding < AbbrevOp::Fixed || Encoding > AbbrevOp::Blob)
        return false;
      if ((Encoding == AbbrevOp::Fixed || Encoding == AbbrevOp::VBR) && !R.readVBR(5, Value))
        return false;
      // As LLVM's reader: a field of no bits is the literal 0.
      if ((Encoding == AbbrevOp::Fixed || Encoding == AbbrevOp::VBR) && Value == 0)
        Ops.push_back({AbbrevOp::Literal, 0});
      else if ((Encoding == AbbrevOp::Fixed && Value > 64) || (Encoding == AbbrevOp::VBR && Value > 32))
        return false;
      else
        Ops.push_back({AbbrevOp::Kind(Encoding), Value});
    }
    return true;
  }

  bool readScalar(const AbbrevOp &Op, uint64_t &Value) {
    switch (Op.Encoding) {
    case AbbrevOp::Literal:
      Value = Op.Value;
      return true;
    case AbbrevOp::Fixed:
      return R.read(unsigned(Op.Value), Value);
    case AbbrevOp::VBR:
      return R.readVBR(unsigned(Op.Value), Value);
    case AbbrevOp::Char6:
      return R.read(6, Value);
    default:
      return false;
    }
  }

  /// Reads one record, handing Visit its code (index 0) and operands in
  /// order.
  template <typename VisitT> bool readRecord(unsigned ID, const std::vector<Abbrev> &Abbrevs, VisitT &&Visit) {
    uint64_t Value, Count;
    // Every operand takes one bit or more: a count beyond the bits left is
    // no record.
    auto Fits = [&](uint64_t Elements, uint64_t BitsEach) {
      CountBeyondInput = Elements > R.remaining() / BitsEach;
      return !CountBeyondInput;
    };
    if (ID == UnabbrevRecord) {
      if (!R.readVBR(6, Value) || !R.readVBR(6, Count) || !Fits(Count, 6))
        return false;
      Visit(0, Value);
      for (uint64_t I = 0; I < Count; ++I) {
        if (!R.readVBR(6, Value))
          return false;
        Visit(I + 1, Value);
      }
      return true;
    }
    if (ID - 4 >= Abbrevs.size())
      return false;
    const Abbrev &Ops = Abbrevs[ID - 4];
    if (Ops.empty() || Ops[0].Encoding == AbbrevOp::Array || Ops[0].Encoding == AbbrevOp::Blob)
      return false;
    uint64_t Index = 0;
    for (size_t I = 0; I < Ops.size(); ++I) {
      const AbbrevOp &Op = Ops[I];
      if (Op.Encoding == AbbrevOp::Array) {
        // The element encoding follows, last: a scalar of one bit or more.
        if (I + 2 != Ops.size() || Ops[I + 1].Encoding == AbbrevOp::Literal ||
            Ops[I + 1].Encoding == AbbrevOp::Array || Ops[I + 1].Encoding == AbbrevOp::Blob)
          return false;
        if (!R.readVBR(6, Count) || !Fits(Count, 1))
          return false;
        for (uint64_t E = 0; E < Count; ++E) {
          if (!readScalar(Ops[I + 1], Value))
            return false;
          Visit(Index++, Value);
        }
        return true;
      }
      if (Op.Encoding == AbbrevOp::Blob) {
        // Bytes, aligned to words on both sides; no number in them is counted.
        if (!R.readVBR(6, Count) || !R.alignTo32() || !Fits(Count, 8) || !R.skipTo(R.position() + Count * 8) ||
            !R.alignTo32())
          return false;
        continue;
      }
      if (!readScalar(Op, Value))
        return false;
      Visit(Index++, Value);
    }
    return true;
  }

  /// The block-information block: abbreviations for the blocks it names.
  Scan readBlockInfo(unsigned Width) {
    Optional<unsigned> Current;
    // Its own records may use abbreviations an earlier block-information
    // block defined for it.
    const std::vector<Abbrev> Own = BlockInfo.lookup(bitc::BLOCKINFO_BLOCK_ID);
    while (true) {
      uint64_t ID;
      if (!R.read(Width, ID))
        return Scan::Unreadable;
      if (ID == EndBlock)
        return R.alignTo32() ? Scan::Fits : Scan::Unreadable;
      if (ID == EnterSubblock) {
        unsigned Sub, SubWidth;
        uint64_t End;
        if (!enterBlock(Sub, SubWidth, End) || skip(End) != Scan::Fits)
          return Scan::Unreadable;
      } else if (ID == DefineAbbrev) {
        Abbrev Ops;
        if (!Current || !readAbbrev(Ops))
          return Scan::Unreadable;
        BlockInfo[*Current].push_back(std::move(Ops));
      } else {
        uint64_t Code = 0, Block = 0;
        bool HasBlock = false;
        if (!readRecord(unsigned(ID), Own, [&](uint64_t Index, uint64_t Value) {
              if (Index == 0)
                Code = Value;
              else if (Index == 1)
                Block = Value, HasBlock = true;
            }))
          return failed();
        if (Code == bitc::BLOCKINFO_CODE_SETBID) {
          if (!HasBlock || Block > UINT32_MAX)
            return Scan::Unreadable;
          Current = unsigned(Block);
        }
      }
    }
  }

  /// Checks one record of a counted block against the limits.
  void countRecord(unsigned BlockID, uint64_t Index, uint64_t Value, uint64_t &Code, Scan &Result) {
    if (Index == 0) {
      Code = Value;
      return;
    }
    // The reader keeps an index as an unsigned; ~0U names the function.
    auto IndexTooLarge = [&] {
      unsigned AsIndex = unsigned(Value);
      return AsIndex != ~0U && AsIndex > Limit;
    };
    switch (BlockID) {
    case bitc::TYPE_BLOCK_ID_NEW:
      if (Code == bitc::TYPE_CODE_NUMENTRY && Index == 1 && Value > Limit)
        Result = Scan::TooLarge;
      break;
    case bitc::PARAMATTR_GROUP_BLOCK_ID:
      if (Code == bitc::PARAMATTR_GRP_CODE_ENTRY && Index == 2 && IndexTooLarge())
        Result = Scan::TooLarge;
      break;
    case bitc::PARAMATTR_BLOCK_ID:
      if (Code == bitc::PARAMATTR_CODE_ENTRY_OLD && Index % 2 == 1 && IndexTooLarge())
        Result = Scan::TooLarge;
      break;
    case bitc::FUNCTION_BLOCK_ID:
      if (Code == bitc::FUNC_CODE_DECLAREBLOCKS && Index == 1 && Value > Limit)
        Result = Scan::TooLarge;
      break;
    case bitc::METADATA_BLOCK_ID:
      if (Code == bitc::METADATA_STRINGS && Index == 1)
        StringsDefined = Value;
      // A generic node's operands are node numbers plus one; one not yet
      // defined is a forward reference.
      if ((Code == bitc::METADATA_NODE || Code == bitc::METADATA_DISTINCT_NODE) && Value > NextNode + 1 &&
          ForwardEdges.size() < MaxForwardEdges)
        ForwardEdges.push_back({NextNode, Value - 1});
      break;
    }
  }

  /// Whether a record of the metadata block defines node numbers: all but
  /// names, kinds, named nodes, attachments and the index define one, and
  /// the strings record as many as it holds.
  void countDefinitions(uint64_t Code) {
    switch (Code) {
    case bitc::METADATA_NAME:
    case bitc::METADATA_KIND:
    case bitc::METADATA_NAMED_NODE:
    case bitc::METADATA_ATTACHMENT:
    case bitc::METADATA_GLOBAL_DECL_ATTACHMENT:
    case bitc::METADATA_INDEX_OFFSET:
    case bitc::METADATA_INDEX:
      break;
    case bitc::METADATA_STRINGS:
      NextNode += StringsDefined;
      break;
    default:
      ++NextNode;
    }
  }

  /// The longest chain of forward references among generic nodes: the depth
  /// to which LLVM's reader resolves nodes within one another.
  uint64_t longestForwardChain() {
    llvm::sort(ForwardEdges, [](const std::pair<uint64_t, uint64_t> &A, const std::pair<uint64_t, uint64_t> &B) {
      return A.first > B.first;
    });
    DenseMap<uint64_t, uint64_t> Depth;
    uint64_t Longest = 0;
    for (const auto &[From, To] : ForwardEdges) {
      // Nodes are counted: one that names none later is a chain of one.
      auto Found = Depth.find(To);
      uint64_t Chain = (Found == Depth.end() ? 1 : Found->second) + 1;
      uint64_t &Known = Depth[From];
      Known = std::max(Known, Chain);
      Longest = std::max(Longest, Known);
    }
    return Longest;
  }

  /// Walks the block just entered, and the blocks within it: LLVM's reader
  /// reserves room for the operands of every record it reads. The counts the
  /// reader turns into tables are checked in the blocks it takes them from,
  /// the module's own; blocks nested deeper than any module nests are
  /// skipped, as the reader skips them.
  Scan walkBlock(unsigned BlockID, unsigned Width, uint64_t End, unsigned Parent, unsigned Depth) {
    if (Depth > MaxBlockNesting)
      return skip(End);
    if (BlockID == bitc::BLOCKINFO_BLOCK_ID)
      return readBlockInfo(Width);
    std::vector<Abbrev> Abbrevs = BlockInfo.lookup(BlockID);
    const bool Counted = Parent == bitc::MODULE_BLOCK_ID &&
                         (BlockID == bitc::TYPE_BLOCK_ID_NEW || BlockID == bitc::PARAMATTR_BLOCK_ID ||
                          BlockID == bitc::PARAMATTR_GROUP_BLOCK_ID || BlockID == bitc::METADATA_BLOCK_ID ||
                          BlockID == bitc::FUNCTION_BLOCK_ID);
    while (true) {
      uint64_t ID;
      if (!R.read(Width, ID))
        return Scan::Unreadable;
      switch (ID) {
      case EndBlock:
        if (!R.alignTo32())
          return Scan::Unreadable;
        if (Counted && BlockID == bitc::METADATA_BLOCK_ID && longestForwardChain() > MaxMetadataChain)
          return Scan::TooDeep;
        return Scan::Fits;
      case EnterSubblock: {
        unsigned Sub, SubWidth;
        uint64_t SubEnd;
        if (!enterBlock(Sub, SubWidth, SubEnd))
          return Scan::Unreadable;
        if (Scan Result = walkBlock(Sub, SubWidth, SubEnd, BlockID, Depth + 1); Result != Scan::Fits)
          return Result;
        break;
      }
      case DefineAbbrev: {
        Abbrev Ops;
        if (!readAbbrev(Ops))
          return Scan::Unreadable;
        Abbrevs.push_back(std::move(Ops));
        break;
      }
      default: {
        uint64_t Code = 0;
        Scan Result = Scan::Fits;
        bool Read = Counted ? readRecord(unsigned(ID), Abbrevs,
                                         [&](uint64_t Index, uint64_t Value) {
                                           countRecord(BlockID, Index, Value, Code, Result);
                                         })
                            : readRecord(unsigned(ID), Abbrevs, [](uint64_t, uint64_t) {});
        if (!Read)
          return failed();
        if (Result != Scan::Fits)
          return Result;
        if (Counted && BlockID == bitc::METADATA_BLOCK_ID)
          countDefinitions(Code);
      }
      }
    }
  }

  // Modules nest blocks four deep (module, function, constants or metadata
  // and their like); the walk goes a little further.
  static constexpr unsigned MaxBlockNesting = 8;
  static constexpr unsigned NoParent = ~0u;

  // Edges beyond this many are not kept: the chain then goes uncounted, and
  // the reader's own stack is what bounds it.
  static constexpr size_t MaxForwardEdges = size_t(1) << 22;

  BitReader R;
  uint64_t Limit;
  bool CountBeyondInput = false;
  DenseMap<unsigned, std::vector<Abbrev>> BlockInfo;
  // The metadata block: the number the next definition gets, the strings
  // the current record defines, and the forward references of generic
  // nodes.
  uint64_t NextNode = 0;
  uint64_t StringsDefined = 0;
  std::vector<std::pair<uint64_t, uint64_t>> ForwardEdges;
};

} // namespace

bool bitcodeWithinLimits(MemoryBufferRef Buffer) {
  const unsigned char *Begin = reinterpret_cast<const unsigned char *>(Buffer.getBufferStart());
  const unsigned char *End = reinterpret_cast<const unsigned char *>(Buffer.getBufferEnd());
  if (!startsAsBitcode(Buffer.getBuffer()))
    return true;
  if (isBitcodeWrapper(Begin, End) && SkipBitcodeWrapperHeader(Begin, End, true))
    return true;
  if (End - Begin < 4 || !isRawBitcode(Begin, End))
    return true;
  // LLVM's reader trusts more of its input than the walk: what the walk
  // cannot follow is not handed to it either.
  return BitcodeScan(ArrayRef<uint8_t>(Begin, End), uint64_t(End - Begin) * 8).run() == Scan::Fits;
}

bool irTextWithinLimits(StringRef Text) {
  // Brackets, outside comments and strings.
  unsigned Depth = 0;
  // The metadata definitions in order ("!<number> = ...", at the start of a
  // line, continued on lines that start with blanks), with the node numbers
  // each names.
  struct Definition {
    uint64_t Number;
    SmallVector<uint64_t, 2> Names;
  };
  std::vector<Definition> Definitions;
  bool InDefinition = false;
  for (size_t I = 0, N = Text.size(); I < N; ++I) {
    const char C = Text[I];
    const bool LineStart = I == 0 || Text[I - 1] == '\n';
    if (LineStart && C != ' ' && C != '\t')
      InDefinition = false;
    switch (C) {
    case ';': // a comment, to the end of the line
      while (I + 1 < N && Text[I + 1] != '\n')
        ++I;
      break;
    case '"': // a string; the lexer knows no escaped quote
      while (I + 1 < N && Text[++I] != '"')
        ;
      break;
    case '(':
    case '[':
    case '{':
    case '<':
      if (++Depth > MaxIRNesting)
        return false;
      break;
    case ')':
    case ']':
    case '}':
    case '>':
      Depth -= Depth != 0;
      break;
    case '!': {
      size_t Digits = I + 1;
      while (Digits < N && isDigit(Text[Digits]))
        ++Digits;
      uint64_t Number;
      if (Digits == I + 1 || Text.slice(I + 1, Digits).getAsInteger(10, Number))
        break;
      size_t After = Digits;
      while (After < N && (Text[After] == ' ' || Text[After] == '\t'))
        ++After;
      if (LineStart && After < N && Text[After] == '=') {
        Definitions.push_back({Number, {}});
        InDefinition = true;
      } else if (InDefinition) {
        Definitions.back().Names.push_back(Number);
      }
      I = Digits - 1;
      break;
    }
    default:
      break;
    }
  }
  // A node that names one defined after it is resolved within that one: the
  // reader's depth is the longest such chain.
  DenseMap<uint64_t, size_t> Position;
  for (size_t I = 0; I < Definitions.size(); ++I)
    Position.try_emplace(Definitions[I].Number, I);
  std::vector<uint64_t> Chain(Definitions.size(), 0);
  for (size_t I = Definitions.size(); I-- > 0;) {
    uint64_t Longest = 0;
    for (uint64_t Name : Definitions[I].Names) {
      auto Found = Position.find(Name);
      if (Found != Position.end() && Found->second > I)
        Longest = std::max(Longest, Chain[Found->second]);
    }
    Chain[I] = Longest + 1;
    if (Chain[I] > MaxMetadataChain)
      return false;
  }
  return true;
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
