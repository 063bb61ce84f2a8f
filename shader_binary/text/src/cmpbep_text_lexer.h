// The assembly lexer behind cmpbe_chunk_text_lexer.
#ifndef CMPBEP_TEXT_LEXER_H
#define CMPBEP_TEXT_LEXER_H

#include "cmpbe_chunk_text.h"

#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCParser/AsmLexer.h>

#include <string>

struct cmpbe_chunk_text_lexer {
  explicit cmpbe_chunk_text_lexer(const char *data, size_t size);

  const llvm::AsmToken &token() const { return lexer.getTok(); }
  void next() { lexer.Lex(); }
  // The character right after the current token, or '\n' at the end of the text.
  char charAfterToken() const;

  std::string text; // the lexer reads a NUL-terminated copy, never the caller's bytes
  llvm::MCAsmInfo info;
  llvm::AsmLexer lexer;
};

#endif // CMPBEP_TEXT_LEXER_H
