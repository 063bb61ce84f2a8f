//===- IRTestUtil.h - Fixtures of the IR-level tests ------------*- C++ -*-===//

#ifndef SARVOTH_IR_TESTS_IRTESTUTIL_H
#define SARVOTH_IR_TESTS_IRTESTUTIL_H

#include "cmpbe_mempool.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <memory>

namespace sarvoth_test {

/// The module of an IR text; a test failure when it does not parse.
inline std::unique_ptr<llvm::Module> parse(llvm::LLVMContext &Context, llvm::StringRef IR) {
  llvm::SMDiagnostic Error;
  std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(IR, Error, Context);
  if (!M)
    ADD_FAILURE() << Error.getLineNo() << ": " << Error.getMessage().str();
  return M;
}

/// A compiler memory pool on malloc.
class PoolFixture {
public:
  PoolFixture() {
    cmpbe_mempool_allocator_init(&Allocator, [](size_t Size) { return std::malloc(Size); }, std::free);
    Ready = cmpbe_mempool_init(&Pool, 256, &Allocator) == 1;
  }
  ~PoolFixture() { cmpbe_mempool_term(&Pool); }
  cmpbe_mempool &get() { return Pool; }
  bool ready() const { return Ready; }
  /// Makes every later request fail, as after the allocator ran out.
  void fail() { Allocator.failed = 1; }

private:
  cmpbe_mempool_allocator Allocator;
  cmpbe_mempool Pool;
  bool Ready = false;
};

} // namespace sarvoth_test

#endif
