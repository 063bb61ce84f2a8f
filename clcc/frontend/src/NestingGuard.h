//===- NestingGuard.h - Keeping a program within the compiler's stack -*- C++ -*-===//
//
// Clang parses, preprocesses and checks expressions recursively, so a program
// nested deeply enough (thousands of parentheses in an #if, unary operators,
// casts, conditional operators, or one long chain of binary operators) would
// run the thread out of stack. The front end therefore runs on a large stack of
// its own, and this guard watches every token clang lexes:
//
// - when less than a reserve of the stack is left, the program is nested too
//   deeply; the token becomes the end of the file, so that the recursion of the
//   parser or of the #if evaluator unwinds;
// - when one top-level declaration runs past a number of tokens, it ends the
//   same way: its expressions could otherwise form syntax trees deep enough for
//   the semantic checks and the code generator, which recurse without lexing,
//   to use up the reserve;
// - when statements nest more than MaxStatementNesting deep (if, switch, for,
//   while and do within one another, braces or none), it ends the same way:
//   the optimiser's work grows with the square of that depth, while braces
//   and brackets are bounded by clang itself.
//
// Each reports one fatal error, so the build fails with the compile status.
// After any fatal error, the error limit's among them, the guard ends the
// file at the next token: nothing more would be reported anyway.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_NESTINGGUARD_H
#define CLCC_FRONTEND_NESTINGGUARD_H

#include "clcc/frontend/LargeStack.h"

#include "clang/AST/ASTConsumer.h"
#include "llvm/ADT/STLFunctionalExtras.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace clang {
class DiagnosticsEngine;
class Preprocessor;
class Scope;
class Sema;
class Token;
} // namespace clang

namespace clcc {

/// The reserve each token of a declaration may claim: a level of a syntax tree
/// takes at least two tokens and less than this many bytes of the semantic
/// checks' and the code generator's stack. With the full stack a declaration
/// may have 2^19 tokens.
constexpr size_t ReservePerToken = 512;
/// The deepest nesting of statements a program may have; clang bounds
/// brackets and braces to 256 levels.
constexpr unsigned MaxStatementNesting = 256;

/// Watches the tokens of one parse running on Stack; see the file comment.
class NestingGuard {
public:
  NestingGuard(clang::Preprocessor &PP, clang::DiagnosticsEngine &Diags, const StackExtent &Stack);
  ~NestingGuard();
  NestingGuard(const NestingGuard &) = delete;
  NestingGuard &operator=(const NestingGuard &) = delete;

  /// A top-level declaration ended: the next one has the whole token budget.
  void startDeclaration() { DeclarationTokens = 0; }
  /// The semantic analyser of the parse, whose scopes tell how deeply
  /// statements nest; it outlives the guard.
  void setSema(clang::Sema *S) { Semantic = S; }

  /// A consumer to run beside the code generator that tells the guard where
  /// declarations end and which semantic analyser parses.
  std::unique_ptr<clang::ASTConsumer> createDeclarationWatcher();

private:
  enum class Reason { Stack, Tokens, Statements };
  void watch(clang::Token &Tok);
  void stop(clang::Token &Tok, Reason Why);
  bool statementsNestTooDeep();

  clang::Preprocessor &PP;
  clang::DiagnosticsEngine &Diags;
  clang::Sema *Semantic = nullptr;
  uintptr_t StackLimit = 0; ///< below this address, the reserve has been reached
  uint32_t DeclarationTokens = 0;
  uint32_t MaxDeclarationTokens = 0;
  unsigned TooDeep;
  unsigned TooLong;
  unsigned TooManyStatements;
  bool Reported = false;
  // The scope last looked at and the answer for it: tokens within one scope
  // are not counted again.
  const clang::Scope *LastScope = nullptr;
  unsigned LastScopeDepth = 0, LastScopeFlags = 0;
  bool LastTooDeep = false;
};

} // namespace clcc

#endif // CLCC_FRONTEND_NESTINGGUARD_H
