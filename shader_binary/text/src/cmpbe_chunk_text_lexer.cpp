// The lexer of the text reader: LLVM's assembly lexer over a default MCAsmInfo, with "@" allowed in identifiers.

#include "cmpbep_text_lexer.h"

#include <new>

// The option is set before the first Lex, so it already holds for the first token. The buffer is
// the member copy, not the caller's text.
cmpbe_chunk_text_lexer::cmpbe_chunk_text_lexer(const char *data, size_t size) : text(data, size), lexer(info) {
  lexer.setAllowAtInIdentifier(true);
  lexer.setBuffer(text);
  lexer.Lex();
}

// The end of the text counts as a line feed, so a string on an unterminated last line is still
// accepted.
char cmpbe_chunk_text_lexer::charAfterToken() const {
  const char *end = token().getString().end();
  return end < text.data() + text.size() ? *end : '\n';
}

extern "C" {

cmpbe_chunk_text_lexer *cmpbe_chunk_text_lexer_create(const char *text, size_t size) {
  // Keeps an allocation failure from crossing the C interface as an exception.
  try {
    return new cmpbe_chunk_text_lexer(text, size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void cmpbe_chunk_text_lexer_destroy(cmpbe_chunk_text_lexer *lexer) { delete lexer; }

size_t cmpbe_chunk_text_lexer_offset(const cmpbe_chunk_text_lexer *lexer) {
  const char *at = lexer->token().getLoc().getPointer();
  const char *begin = lexer->text.data();
  // A missing or outside location counts as the end, which leaves the reader zero bytes for array
  // elements.
  return at && at >= begin && at <= begin + lexer->text.size() ? (size_t)(at - begin) : lexer->text.size();
}

} // extern "C"
