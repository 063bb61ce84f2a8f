// Test support of the translation into LLVM IR: an LIR module with a shader description, functions of one block,
// the translation run as the pass runs it, and the printed result. Shared by the unit tests, the fixture printer
// of the lit suite and the benchmark.
#ifndef LIR2LLVM_TEST_SUPPORT_H
#define LIR2LLVM_TEST_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "lir2llvm.h"
#include "lir_test_ir.h"

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace lir2llvm_test {

constexpr lir_type kI8 = 0x00010002u;
constexpr lir_type kI16 = 0x00010102u;
constexpr lir_type kI32 = 0x00010202u;
constexpr lir_type kI64 = 0x00010302u;
constexpr lir_type kF16 = 0x00010104u;
constexpr lir_type kF32 = 0x00010204u;
constexpr lir_type kB32 = 0x00010201u;
inline constexpr lir_type vec(lir_type scalar, uint32_t count) { return (scalar & 0xff00ffffu) | count << 16; }

// An LIR module with a shader description and compile options, translated on demand. The LLVM objects go with it.
class Shader : public lir_test::IrModule {
public:
  explicit Shader(uint32_t stage = LIR_STAGE_FRAGMENT, lir_gpu_id gpu = LIR_GPU_TWOX_R0P1);
  ~Shader();

  lir_shader_desc desc = {};
  lir_compile_options options = {};

  // A function with the results and parameters, and its entry block.
  lir_function *function(const char *name, std::vector<lir_type> results = {}, std::vector<lir_type> params = {});
  lir_block *entry(lir_function *fn);
  // The parameter node of index i in the block.
  lir_node *param(lir_block *block, uint32_t i);
  // A two-operand (or any) node.
  lir_node *op(lir_block *block, lir_opcode opcode, lir_type type, std::vector<lir_node *> operands = {},
               uint32_t payload0 = 0);
  lir_node *constI(lir_block *block, lir_type type, std::vector<uint64_t> values);
  lir_node *constF(lir_block *block, lir_type type, std::vector<double> values);
  // Ends the block by returning the values (none: a return without value).
  bool ret(lir_block *block, std::vector<lir_node *> values = {});
  lir_symbol *symbol(const char *name, uint32_t storage_class, uint64_t size = 16, uint32_t alignment = 16);

  // Runs the pass; the module, or null with failure() telling why.
  llvm::Module *translate();
  const char *failure() const;
  llvm::Module *module() const;
  // The printed module (empty without one), and one function's body.
  std::string text() const;
  std::string functionText(const char *name = "main") const;
  // LLVM's verifier over the module: empty when it passes, else its report.
  std::string verify() const;
};

// A function "main" without results whose parameters are given, with opcodes in loops and diamonds: about `nodes`
// nodes in total, deterministic for a seed.
lir_function *buildWorkload(Shader &shader, uint32_t nodes, uint32_t seed);

} // namespace lir2llvm_test

#endif
