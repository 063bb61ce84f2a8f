//===- TypeMetadata.cpp - Container type descriptions in IR metadata ------===//

#include "frontend_ext/TypeMetadata.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/Metadata.h"
#include "llvm/Support/MathExtras.h"

#include "cmpbe_chunk_type_text.h"

#include <cstdlib>
#include <cstring>

using namespace llvm;

namespace fext {

namespace {

/// The pools type texts are read into get blocks of this size.
constexpr uint32_t TypeTextBlockSize = 512;

// Punctuation stands for any character without a kind of its own, so the lexer has no error case.
enum class TokenKind { End, LParen, RParen, Equals, Comma, Punctuation, Number, Word, Name };

// Text is a view into the source text, which must outlive the token.
struct Token {
  TokenKind Kind = TokenKind::End;
  StringRef Text;     ///< a word, or a name without its "@"
  uint64_t Value = 0; ///< a number's value
};

/// Splits a type text into tokens. Blanks separate tokens and ";" starts a
/// comment to the end of the line; the end of the text (or a NUL) is the end
/// token, as often as it is asked for.
class TypeTextLexer {
public:
  explicit TypeTextLexer(StringRef Text) : Text(Text.take_until([](char C) { return C == '\0'; })) {}

  // Reads at most one token ahead. The reference is to Next, which the following lex overwrites.
  const Token &peek() {
    if (!Peeked) {
      Next = lex();
      Peeked = true;
    }
    return Next;
  }

  Token take() {
    peek();
    Peeked = false;
    return Next;
  }

  /// Takes the next token when it is of Kind.
  bool consume(TokenKind Kind) {
    if (peek().Kind != Kind)
      return false;
    take();
    return true;
  }

private:
  static bool isBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }
  static bool isWordStart(char C) { return isAlpha(C) || C == '_'; }
  static bool isWordChar(char C) { return isAlnum(C) || C == '_'; }
  static bool isNameChar(char C) { return isAlnum(C) || C == '.' || C == '_' || C == '$'; }

  StringRef takeWhile(function_ref<bool(char)> Predicate) {
    size_t Start = Pos;
    while (Pos < Text.size() && Predicate(Text[Pos]))
      ++Pos;
    return Text.slice(Start, Pos);
  }

  /// The value of a number token: decimal, "0x" hexadecimal or octal after a
  /// leading "0", read from at most its first 31 characters and saturating
  /// at all ones; a leading "-" negates it.
  static uint64_t numberValue(StringRef Digits) {
    // The sign and the "0x" count towards the 31 characters.
    Digits = Digits.take_front(31);
    bool Negative = Digits.consume_front("-");
    unsigned Radix = 10;
    if (Digits.size() > 1 && Digits[0] == '0' && (Digits[1] == 'x' || Digits[1] == 'X')) {
      Radix = 16;
      Digits = Digits.drop_front(2);
    } else if (Digits.size() > 1 && Digits[0] == '0') {
      Radix = 8;
    }
    uint64_t Value = 0;
    for (char C : Digits) {
      unsigned Digit = hexDigitValue(C);
      bool Overflow = false;
      // For "0x1F" this computes 0 * 16 + 1 = 1 and then 1 * 16 + 15 = 31.
      Value = SaturatingMultiplyAdd<uint64_t>(Value, Radix, Digit, &Overflow);
      if (Overflow) {
        Value = UINT64_MAX;
        break;
      }
    }
    // Negation wraps around in 64 bits: "-1" becomes all ones, which number32 later cuts to
    // 4294967295.
    return Negative ? 0 - Value : Value;
  }

  Token lex() {
    for (;;) {
      takeWhile(isBlank);
      // The comment stops before its newline, which the next round takes as a blank. The loop is
      // needed because another comment may follow directly.
      if (Pos < Text.size() && Text[Pos] == ';') {
        takeWhile([](char C) { return C != '\n'; });
        continue;
      }
      break;
    }
    Token Result;
    if (Pos >= Text.size())
      return Result;
    size_t Start = Pos;
    char C = Text[Pos];
    // A "-" belongs to a number only when a digit follows; otherwise it becomes punctuation.
    if (isDigit(C) || (C == '-' && Pos + 1 < Text.size() && isDigit(Text[Pos + 1]))) {
      if (C == '-')
        ++Pos;
      // "0x" needs a hexadecimal digit after it. Without one, as in "0xz", the token is the number
      // 0 and the word "xz" comes next.
      if (Text.substr(Pos).startswith_insensitive("0x") && Pos + 2 < Text.size() && isHexDigit(Text[Pos + 2])) {
        Pos += 2;
        takeWhile(isHexDigit);
      } else if (Text[Pos] == '0') {
        // Only octal digits continue a number that starts with 0, so "08" is read as two numbers,
        // 0 and 8.
        takeWhile([](char D) { return D >= '0' && D <= '7'; });
      } else {
        takeWhile(isDigit);
      }
      Result.Kind = TokenKind::Number;
      Result.Value = numberValue(Text.slice(Start, Pos));
      return Result;
    }
    if (isWordStart(C)) {
      Result.Kind = TokenKind::Word;
      Result.Text = takeWhile(isWordChar);
      return Result;
    }
    ++Pos;
    switch (C) {
    case '(':
      Result.Kind = TokenKind::LParen;
      break;
    case ')':
      Result.Kind = TokenKind::RParen;
      break;
    case '=':
      Result.Kind = TokenKind::Equals;
      break;
    case ',':
      Result.Kind = TokenKind::Comma;
      break;
    case '@':
      Result.Kind = TokenKind::Name;
      // The "@" has already been passed, so the text starts after it. It is empty when no name
      // character follows.
      Result.Text = takeWhile(isNameChar);
      break;
    default:
      Result.Kind = TokenKind::Punctuation;
      break;
    }
    return Result;
  }

  StringRef Text;
  size_t Pos = 0;
  Token Next;
  bool Peeked = false;
};

/// The value words of the enumerated fields, in value order.
const char *const ScalarTypeWords[] = {nullptr, "qvb2_float", "qvb2_sint", "qvb2_uint", "qvb2_bool"};
// In this and the other word tables a word's index is the value stored in the chunk, so the order
// is fixed. Since word() returns 0 when nothing matches, a missing or unknown size reads as
// "qvb2_8".
const char *const ScalarSizeWords[] = {"qvb2_8", "qvb2_16", "qvb2_32", "qvb2_64"};
const char *const PrecisionWords[] = {"qvb2_unknown", "qvb2_highp", "qvb2_mediump", "qvb2_lowp"};
const char *const AddressSpaceWords[] = {"qvb2_private", "qvb2_global", "qvb2_local", "qvb2_constant"};
const char *const BlockKindWords[] = {"qvb2_uniform_buffer", "qvb2_storage_block", "qvb2_input_block",
                                      "qvb2_output_block"};

/// The blocks of a type.
enum class BlockKind { TPAC, TPAR, TPGE, TPIB, TPMA, TPPO, TPQU, TPPR, TPPW, TPSA, TPST, Unknown };

struct BlockKeyword {
  const char *Word;
  BlockKind Kind;
};

const BlockKeyword BlockKeywords[] = {
    {"qvb2_tpac", BlockKind::TPAC}, {"qvb2_tpar", BlockKind::TPAR}, {"qvb2_tpge", BlockKind::TPGE},
    {"qvb2_tpib", BlockKind::TPIB}, {"qvb2_tpma", BlockKind::TPMA}, {"qvb2_tppo", BlockKind::TPPO},
    {"qvb2_tpqu", BlockKind::TPQU}, {"qvb2_tppr", BlockKind::TPPR}, {"qvb2_tppw", BlockKind::TPPW},
    {"qvb2_tpsa", BlockKind::TPSA}, {"qvb2_tpst", BlockKind::TPST},
};

/// Reads the text of one TYPE chunk into a pool, field by field in the
/// order the writer puts them. Field keywords are passed over unchecked.
class TypeTextReader {
public:
  // The member budget starts at the length of the text and is shared by all member lists, nested
  // ones included.
  TypeTextReader(StringRef Text, cmpbe_mempool &Pool) : Lex(Text), Pool(Pool), MemberBudget(Text.size()) {}

  // The first failure decides the result. Records filled before it stay in the pool, but the
  // caller gets only the error.
  Expected<const cmpbe_chunk_TYPE *> read() {
    auto *Root = allocate<cmpbe_chunk_TYPE>();
    if (Root)
      readType(*Root, 1);
    if (Failure)
      return std::move(Failure);
    return Root;
  }

private:
  // After a failure this returns null without touching the pool, so the null checks in the readers
  // are enough to wind the recursion down. The size is checked for overflow because Count can come
  // from the text. The memory belongs to the pool and is not freed piece by piece.
  template <typename Record> Record *allocate(size_t Count = 1) {
    if (Failure)
      return nullptr;
    bool Overflow = false;
    size_t Size = SaturatingMultiply<size_t>(sizeof(Record), Count, &Overflow);
    void *Memory = Overflow ? nullptr : cmpbe_mempool_alloc(&Pool, Size);
    if (!Memory)
      fail("Memory allocation failed");
    return static_cast<Record *>(Memory);
  }

  // Keeps the first message; later failures are mostly consequences of it.
  void fail(const Twine &Message) {
    if (!Failure)
      Failure = createStringError(inconvertibleErrorCode(), Message);
  }

  /// Passes over the separator and the keyword of the next field and its
  /// "="; what follows is the field's value.
  void beginField() {
    // Each part is optional, so this works for the first field of a block, which has no comma
    // before it, as well as for later ones.
    Lex.consume(TokenKind::Comma);
    Lex.consume(TokenKind::Word);
    Lex.consume(TokenKind::Equals);
  }

  /// Whether the next token ends an empty value.
  bool atEmptyValue() {
    TokenKind Kind = Lex.peek().Kind;
    return Kind == TokenKind::Comma || Kind == TokenKind::RParen || Kind == TokenKind::End;
  }

  // An empty value leaves its delimiter in place for the next field. A token of the wrong kind is
  // taken and read as 0, which keeps the following fields in step.
  uint64_t number() {
    beginField();
    if (atEmptyValue())
      return 0;
    Token Value = Lex.take();
    return Value.Kind == TokenKind::Number ? Value.Value : 0;
  }

  // Keeps the low 32 bits, so 4294967297 reads as 1.
  uint32_t number32() { return static_cast<uint32_t>(number()); }

  // Returns the index of the matching word, ignoring case: "qvb2_32" in ScalarSizeWords gives 2.
  // Null table entries are passed over, so no word selects them.
  template <size_t N> uint32_t word(const char *const (&Words)[N]) {
    beginField();
    if (atEmptyValue())
      return 0;
    Token Value = Lex.take();
    if (Value.Kind == TokenKind::Word)
      for (size_t I = 0; I < N; ++I)
        if (Words[I] && Value.Text.equals_insensitive(Words[I]))
          return static_cast<uint32_t>(I);
    return 0;
  }

  bool truth() {
    beginField();
    if (atEmptyValue())
      return false;
    Token Value = Lex.take();
    return Value.Kind == TokenKind::Word && Value.Text.equals_insensitive("true");
  }

  void name(cmpbe_chunk_STRI &String) {
    beginField();
    // Any other token is left where it is, and the string becomes empty.
    if (Lex.peek().Kind != TokenKind::Name)
      return setString(String, "");
    setString(String, Lex.take().Text);
  }

  // Copies the characters into the pool, so the chunk does not depend on the source text. The
  // extra byte is not counted in size and gives even an empty string a data pointer.
  void setString(cmpbe_chunk_STRI &String, StringRef Text) {
    auto *Data = allocate<uint8_t>(Text.size() + 1);
    if (!Data)
      return;
    std::memcpy(Data, Text.data(), Text.size());
    String.size = static_cast<uint32_t>(Text.size());
    String.data = Data;
  }

  /// "(" and ")" around a block are taken when they are there.
  void open() { Lex.consume(TokenKind::LParen); }
  void close() { Lex.consume(TokenKind::RParen); }

  /// A type: its keyword, "(", one block and ")".
  void readType(cmpbe_chunk_TYPE &Type, unsigned Depth) {
    // The outermost type has depth 1, and each array element, pointed-to type or member type adds
    // one. The limit itself is still accepted. It bounds the recursion, which the text would
    // otherwise control.
    if (Depth > CMPBE_CHUNK_TYPE_MAX_DEPTH)
      return fail("type metadata nested deeper than " + Twine(CMPBE_CHUNK_TYPE_MAX_DEPTH) + " levels");
    Lex.consume(TokenKind::Word);
    open();
    BlockKind Kind = BlockKind::Unknown;
    if (Lex.peek().Kind == TokenKind::Word) {
      StringRef Keyword = Lex.take().Text;
      for (const BlockKeyword &Block : BlockKeywords)
        if (Keyword.equals_insensitive(Block.Word))
          Kind = Block.Kind;
      open();
    }
    // With an unknown or missing block keyword nothing is read here, and the type gets no block.
    readBlock(Type, Kind, Depth);
    close();
    close();
  }

  void readGeneral(cmpbe_chunk_TPGE &General) {
    General.scalar_type = static_cast<cmpbe_chunk_TPGE_scalar_type>(word(ScalarTypeWords));
    General.vector_size = static_cast<uint8_t>(number());
    General.scalar_size = static_cast<cmpbe_chunk_TPGE_scalar_size>(word(ScalarSizeWords));
    General.precision = static_cast<cmpbe_chunk_TPGE_precision>(word(PrecisionWords));
    General.stride = number32();
    General.aux_qualifier = static_cast<cmpbe_chunk_TPGE_aux_qualifier>(number32());
    General.component = static_cast<uint8_t>(number());
  }

  /// A member list of Count members. Every member of a real text is written
  /// out, so all lists together have fewer members than the text has
  /// characters; a count beyond that is refused before anything is
  /// allocated.
  cmpbe_chunk_TPSE *readMembers(uint32_t Count, unsigned Depth) {
    if (Count == 0)
      return nullptr;
    // For a text of 100 characters, a list of 60 members leaves a budget of 40, so a nested list
    // of 50 is refused.
    if (Count > MemberBudget) {
      fail("type metadata member count " + Twine(Count) + " exceeds the text");
      return nullptr;
    }
    MemberBudget -= Count;
    auto *Members = allocate<cmpbe_chunk_TPSE>(Count);
    // Stops at the first failure, so a large count does not keep looping over a text that has
    // already been rejected.
    for (uint32_t I = 0; Members && I < Count && !Failure; ++I) {
      cmpbe_chunk_TPSE &Member = Members[I];
      Lex.consume(TokenKind::Comma);
      Lex.consume(TokenKind::Word);
      open();
      name(Member.name);
      Member.offset = number32();
      Member.flags = static_cast<cmpbe_chunk_symbol_flags>(number32());
      Member.location = static_cast<uint16_t>(number());
      Member.semantics = number32();
      Lex.consume(TokenKind::Comma);
      // The member's type is a complete nested type with its own parentheses; the close that
      // follows belongs to the member.
      readType(Member.type, Depth + 1);
      close();
    }
    return Members;
  }

  void readBlock(cmpbe_chunk_TYPE &Type, BlockKind Kind, unsigned Depth) {
    switch (Kind) {
    case BlockKind::TPAC:
      if ((Type.tpac = allocate<cmpbe_chunk_TPAC>()))
        Type.tpac->offset = number32();
      return;
    case BlockKind::TPAR:
      if ((Type.tpar = allocate<cmpbe_chunk_TPAR>())) {
        Type.tpar->array_size = number32();
        // The comma is taken here because readType expects to start at the type's keyword.
        Lex.consume(TokenKind::Comma);
        readType(Type.tpar->element_type, Depth + 1);
      }
      return;
    case BlockKind::TPGE:
      if ((Type.tpge = allocate<cmpbe_chunk_TPGE>()))
        readGeneral(*Type.tpge);
      return;
    case BlockKind::TPIB:
      if (auto *Block = Type.tpib = allocate<cmpbe_chunk_TPIB>()) {
        Block->layout = static_cast<cmpbe_chunk_TPIB_layout>(number32());
        Block->kind = static_cast<cmpbe_chunk_TPIB_kind>(word(BlockKindWords));
        Block->stride = number32();
        // The count comes before the list in the text, and readMembers relies on it to size the
        // array.
        Block->nof_members = number32();
        Lex.consume(TokenKind::Comma);
        Block->tpse = readMembers(Block->nof_members, Depth);
        // The instance name is the one optional field: a separator, then
        // either the name or the block's end.
        Lex.consume(TokenKind::Comma);
        if (Lex.peek().Kind != TokenKind::RParen && Lex.peek().Kind != TokenKind::End)
          if ((Block->instance_name = allocate<cmpbe_chunk_STRI>()))
            name(*Block->instance_name);
      }
      return;
    case BlockKind::TPMA:
      if (auto *Matrix = Type.tpma = allocate<cmpbe_chunk_TPMA>()) {
        Matrix->nof_columns = static_cast<uint8_t>(number());
        Matrix->is_row_major = truth();
        Matrix->major_stride = number32();
        Lex.consume(TokenKind::Comma);
        Lex.consume(TokenKind::Word);
        open();
        // The column type is a general block read directly, not through readType, so it adds no
        // nesting depth.
        readGeneral(Matrix->column_type);
        close();
      }
      return;
    case BlockKind::TPPO:
      if (auto *Pointer = Type.tppo = allocate<cmpbe_chunk_TPPO>()) {
        Pointer->scalar_size = static_cast<cmpbe_chunk_TPGE_scalar_size>(word(ScalarSizeWords));
        Pointer->address_space = static_cast<cmpbe_chunk_TPPO_address_space>(word(AddressSpaceWords));
        Lex.consume(TokenKind::Comma);
        readType(Pointer->pointed_type, Depth + 1);
      }
      return;
    case BlockKind::TPQU:
      if ((Type.tpqu = allocate<cmpbe_chunk_TPQU>()))
        Type.tpqu->scalar_size = static_cast<cmpbe_chunk_TPGE_scalar_size>(word(ScalarSizeWords));
      return;
    case BlockKind::TPPR:
      if ((Type.tppr = allocate<cmpbe_chunk_TPPR>()))
        Type.tppr->scalar_size = static_cast<cmpbe_chunk_TPGE_scalar_size>(word(ScalarSizeWords));
      return;
    case BlockKind::TPPW:
      if ((Type.tppw = allocate<cmpbe_chunk_TPPW>()))
        Type.tppw->scalar_size = static_cast<cmpbe_chunk_TPGE_scalar_size>(word(ScalarSizeWords));
      return;
    case BlockKind::TPSA:
      if ((Type.tpsa = allocate<cmpbe_chunk_TPSA>()))
        Type.tpsa->kind = number32();
      return;
    case BlockKind::TPST:
      if (auto *Structure = Type.tpst = allocate<cmpbe_chunk_TPST>()) {
        Structure->stride = number32();
        Structure->nof_members = number32();
        // In a structure the name comes before the members, unlike the instance name of an
        // interface block, which follows them.
        name(Structure->type_name);
        Lex.consume(TokenKind::Comma);
        Structure->tpse = readMembers(Structure->nof_members, Depth);
      }
      return;
    case BlockKind::Unknown:
      return;
    }
  }

  TypeTextLexer Lex;
  cmpbe_mempool &Pool;
  uint64_t MemberBudget;
  Error Failure = Error::success();
};

void *allocateBlock(size_t Size) { return std::malloc(Size); }
void freeBlock(void *Block) { std::free(Block); }

/// A pool of its own for reading one text and writing it again.
class ScratchPool {
public:
  ScratchPool() {
    cmpbe_mempool_allocator_init(&Allocator, allocateBlock, freeBlock);
    // Ready records whether the pool was set up; get() returns null and the destructor does
    // nothing if it was not.
    Ready = cmpbe_mempool_init(&Pool, TypeTextBlockSize, &Allocator) == 1;
  }
  ~ScratchPool() {
    if (Ready)
      cmpbe_mempool_term(&Pool);
  }
  // A copy would terminate the same pool a second time.
  ScratchPool(const ScratchPool &) = delete;
  ScratchPool &operator=(const ScratchPool &) = delete;

  cmpbe_mempool *get() { return Ready ? &Pool : nullptr; }

private:
  cmpbe_mempool_allocator Allocator;
  cmpbe_mempool Pool;
  bool Ready = false;
};

// Reads the text into a temporary pool and writes it out again, so blanks, comments and the
// spelling of numbers no longer matter. The result is a string of its own and outlives the pool.
Expected<std::string> normalized(StringRef Text) {
  ScratchPool Scratch;
  if (!Scratch.get())
    return createStringError(inconvertibleErrorCode(), "Memory allocation failed");
  Expected<const cmpbe_chunk_TYPE *> Chunk = TypeMetadata::readText(Text, *Scratch.get());
  if (!Chunk)
    return Chunk.takeError();
  return TypeMetadata::writeText(*Chunk);
}

} // namespace

// An empty text is not an error: it gives a null chunk, so callers have to check for null as well
// as for failure. The chunk lives in Pool and is valid only as long as the pool is.
Expected<const cmpbe_chunk_TYPE *> TypeMetadata::readText(StringRef Text, cmpbe_mempool &Pool) {
  Text = Text.take_until([](char C) { return C == '\0'; });
  if (Text.empty())
    return nullptr;
  return TypeTextReader(Text, Pool).read();
}

std::string TypeMetadata::writeText(const cmpbe_chunk_TYPE *Chunk) {
  std::string Text;
  // A failed export may have written part of the text, which is dropped. The empty string
  // therefore stands both for a null chunk and for a failed export.
  if (Chunk && cmpbe_chunk_export_TYPE_local(Text, Chunk) != 1)
    Text.clear();
  return Text;
}

// A text that can't be read comes back unchanged. The error has to be consumed, because LLVM
// aborts on an unhandled one in builds with its ABI checks.
std::string TypeMetadata::normalizeText(StringRef Text) {
  Expected<std::string> Normal = normalized(Text);
  if (!Normal) {
    consumeError(Normal.takeError());
    return Text.str();
  }
  return std::move(*Normal);
}

MDString *TypeMetadata::create(LLVMContext &Context, const cmpbe_chunk_TYPE *Chunk) {
  return MDString::get(Context, writeText(Chunk));
}

// LLVM keeps one MDString per content in a context, so texts that differ only in blanks or
// comments yield the same node. Unlike normalizeText, this passes a read error on to the caller.
Expected<MDString *> TypeMetadata::createFromText(LLVMContext &Context, StringRef Text) {
  Expected<std::string> Normal = normalized(Text);
  if (!Normal)
    return Normal.takeError();
  return MDString::get(Context, *Normal);
}

// The text is owned by the node's context, not copied.
StringRef TypeMetadata::getText(const MDString &Node) { return Node.getString(); }

Expected<const cmpbe_chunk_TYPE *> TypeMetadata::getChunk(const MDString &Node, cmpbe_mempool &Pool) {
  return readText(Node.getString(), Pool);
}

} // namespace fext
