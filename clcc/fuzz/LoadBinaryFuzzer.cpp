//===- LoadBinaryFuzzer.cpp - clcc_load_binary as the runtime calls it ----===//
//
// Every input is a program binary handed to a fresh compiler object, then its
// kernel names, program-scope size and binary are asked for. The compiler
// context is renewed now and then: an LLVM context keeps every type and
// constant it has ever seen.
//
//===----------------------------------------------------------------------===//

#include "clcc_interface.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static clcc_context Context = nullptr;
  static unsigned Runs = 0;
  if (!Context || ++Runs % 500 == 0) {
    if (Context)
      clcc_context_destroy(Context);
    if (clcc_context_create(&Context, nullptr) != 0)
      std::abort();
  }
  clcc_compiler Compiler = nullptr;
  if (clcc_compiler_create(1, 32, 0, Context, &Compiler) != 0)
    std::abort();
  uint32_t Kind = 0;
  if (clcc_load_binary(Compiler, Data, static_cast<uint32_t>(Size), &Kind) == 0) {
    clcc_kernel_names Names{};
    clcc_get_kernel_names(Compiler, &Names);
    uint32_t Scope = 0;
    clcc_get_program_scope_size(Compiler, &Scope);
    for (uint32_t I = 0; I < Names.count; ++I) {
      clcc_kernel Kernel = nullptr;
      clcc_get_kernel(Compiler, Names.names[I], &Kernel);
      clcc_kernel_arg_info Arg;
      clcc_kernel_get_arg_info(Compiler, Names.names[I], 0, &Arg);
    }
    clcc_program_binary Binary{};
    clcc_get_binary(Compiler, &Binary);
  }
  (void)clcc_get_build_log(Compiler);
  clcc_compiler_destroy(Compiler);
  return 0;
}
