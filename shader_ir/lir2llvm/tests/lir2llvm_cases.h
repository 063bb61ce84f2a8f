// The table form of the node tests: a function "main" over parameters, one node built from them, translated,
// verified, and its printed body checked for the expected and the rejected pieces.
#ifndef LIR2LLVM_CASES_H
#define LIR2LLVM_CASES_H

#include <gtest/gtest.h>

#include "lir2llvm_test_support.h"

#include <functional>
#include <string>
#include <vector>

namespace lir2llvm_test {

using Params = std::vector<lir_node *>;
using Build = std::function<lir_node *(Shader &, lir_block *, Params &)>;

struct OpCase {
  std::string name;
  std::vector<lir_type> params;
  lir_type result; // 0: the function returns nothing and the built node is left unreturned
  Build build;
  std::vector<std::string> expect;
  std::vector<std::string> reject = {};
  std::function<void(Shader &)> prepare = nullptr;
  uint32_t stage = LIR_STAGE_FRAGMENT;
  lir_gpu_id gpu = LIR_GPU_TWOX_R0P1;
};

// Builds, translates, verifies and checks the printed function of one case.
inline void runCase(const OpCase &c) {
  SCOPED_TRACE(c.name);
  Shader s(c.stage, c.gpu);
  if (c.prepare)
    c.prepare(s);
  lir_function *fn = s.function("main", c.result ? std::vector<lir_type>{c.result} : std::vector<lir_type>{}, c.params);
  lir_block *b = s.entry(fn);
  Params ps;
  for (uint32_t i = 0; i < c.params.size(); ++i)
    ps.push_back(s.param(b, i));
  lir_node *n = c.build(s, b, ps);
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(c.result ? s.ret(b, {n}) : s.ret(b));
  ASSERT_NE(s.translate(), nullptr) << s.failure();
  EXPECT_EQ(s.verify(), "");
  std::string text = s.functionText();
  for (const std::string &e : c.expect)
    EXPECT_NE(text.find(e), std::string::npos) << "missing: " << e << "\n" << text;
  for (const std::string &r : c.reject)
    EXPECT_EQ(text.find(r), std::string::npos) << "unexpected: " << r << "\n" << text;
}

// Builds main(params) around the node `build` makes (returned when result is nonzero) and expects the translation
// to refuse it with a reason.
inline void expectRefused(const std::string &name, std::vector<lir_type> params, const Build &build,
                          lir_type result = 0, lir_gpu_id gpu = LIR_GPU_TWOX_R0P1) {
  SCOPED_TRACE(name);
  Shader s(LIR_STAGE_FRAGMENT, gpu);
  lir_function *fn = s.function("main", result ? std::vector<lir_type>{result} : std::vector<lir_type>{}, params);
  lir_block *b = s.entry(fn);
  Params ps;
  for (uint32_t i = 0; i < params.size(); ++i)
    ps.push_back(s.param(b, i));
  lir_node *n = build(s, b, ps);
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(result ? s.ret(b, {n}) : s.ret(b));
  EXPECT_EQ(s.translate(), nullptr);
  EXPECT_NE(s.failure(), nullptr);
}

// How often a piece stands in a text.
inline size_t countOf(const std::string &text, const std::string &piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

inline Build unary(lir_opcode op, lir_type type, uint32_t payload = 0) {
  return [=](Shader &s, lir_block *b, Params &p) { return s.op(b, op, type, {p[0]}, payload); };
}
inline Build binary(lir_opcode op, lir_type type, uint32_t payload = 0) {
  return [=](Shader &s, lir_block *b, Params &p) { return s.op(b, op, type, {p[0], p[1]}, payload); };
}
inline Build ternary(lir_opcode op, lir_type type) {
  return [=](Shader &s, lir_block *b, Params &p) { return s.op(b, op, type, {p[0], p[1], p[2]}); };
}
inline Build nullary(lir_opcode op, lir_type type) {
  return [=](Shader &s, lir_block *b, Params &) { return s.op(b, op, type); };
}

} // namespace lir2llvm_test

#endif
