//===- SharedHeaderTest.cpp - Runtime and kernel views of one header ------===//
//
// The runtime reads and writes the device-side enqueue records through
// vesk_clcc_shared.h; kernels through the prelude's text. Both views must
// agree on every size, offset and value.
//
//===----------------------------------------------------------------------===//

#include "FrontendTestUtil.h"
#include "vesk_clcc_shared.h"

#include "gtest/gtest.h"

#include <cstddef>
#include <string>

using namespace clcc;
using namespace llvm;

namespace {

// One statement that both views must agree on: the kernel compiler evaluates the expression, and
// the host compiler has already computed the value.
struct Fact {
  std::string Expression; ///< OpenCL C, kernel-side names
  size_t Value;           ///< the runtime's answer
};

// Kernel is a string literal that joins the text around it, while Field is used twice, as text for
// the kernel and as a member for the host's offsetof. A field therefore needs the same name in
// both views, though the structures may be named differently, as with __device_command_queue and
// zcl_device_command_queue.
#define RUNTIME_OFFSET(Kernel, Runtime, Field)                                                                 \
  Fact { "__builtin_offsetof(" Kernel ", " #Field ")", offsetof(Runtime, Field) }

// Sizes and offsets complement each other: two swapped fields of equal size leave sizeof unchanged
// but move the offsets, while a change in the tail may show only in the size. A field added to a
// record is checked by name only once it has an entry here.
std::vector<Fact> layoutFacts() {
  return {
      {"sizeof(ndrange_t)", sizeof(ndrange_t)},
      RUNTIME_OFFSET("ndrange_t", ndrange_t, global_work_offset),
      RUNTIME_OFFSET("ndrange_t", ndrange_t, global_work_size),
      RUNTIME_OFFSET("ndrange_t", ndrange_t, local_work_size),
      {"sizeof(__device_command_queue)", sizeof(zcl_device_command_queue)},
      RUNTIME_OFFSET("__device_command_queue", zcl_device_command_queue, alloc),
      RUNTIME_OFFSET("__device_command_queue", zcl_device_command_queue, commit),
      RUNTIME_OFFSET("__device_command_queue", zcl_device_command_queue, queue),
      RUNTIME_OFFSET("__device_command_queue", zcl_device_command_queue, buffer),
      {"sizeof(__device_queue_content)", sizeof(zcl_device_queue_content)},
      RUNTIME_OFFSET("__device_queue_content", zcl_device_queue_content, name),
      RUNTIME_OFFSET("__device_queue_content", zcl_device_queue_content, block_context),
      RUNTIME_OFFSET("__device_queue_content", zcl_device_queue_content, ndrange),
      RUNTIME_OFFSET("__device_queue_content", zcl_device_queue_content, queue),
      RUNTIME_OFFSET("__device_queue_content", zcl_device_queue_content, owner_payload),
      RUNTIME_OFFSET("__device_queue_content", zcl_device_queue_content, num_locals),
      RUNTIME_OFFSET("__device_queue_content", zcl_device_queue_content, locals),
      RUNTIME_OFFSET("__device_queue_content", zcl_device_queue_content, magic),
      {"sizeof(__clk_event_admin)", sizeof(zcl_clk_event_admin)},
      RUNTIME_OFFSET("__clk_event_admin", zcl_clk_event_admin, first_event),
      RUNTIME_OFFSET("__clk_event_admin", zcl_clk_event_admin, last_event),
      RUNTIME_OFFSET("__clk_event_admin", zcl_clk_event_admin, next_unused),
      {"sizeof(__enqueue_errcodes)", sizeof(zcl_enqueue_errcodes)},
      {"ZCL_ENQUEUE_ERR_TOO_LARGE_CAPTURE", ZCL_ENQUEUE_ERR_TOO_LARGE_CAPTURE},
      {"ZCL_ENQUEUE_ERR_TOO_MANY_LOCALS", ZCL_ENQUEUE_ERR_TOO_MANY_LOCALS},
      {"ZCL_ENQUEUE_ERR_NO_EVENTS", ZCL_ENQUEUE_ERR_NO_EVENTS},
      {"ZCL_MAX_LOCALS", ZCL_MAX_LOCALS},
  };
}

// The host's numbers are written into the program as decimal text. With a 40-byte ndrange_t the
// first line reads "typedef char fact0[(sizeof(ndrange_t) == 40) ? 1 : -1];", and a different size
// on the kernel side makes the array size negative.
TEST(SharedHeaderTest, KernelViewMatchesRuntimeView) {
  // Each fact becomes its own compile-time check, so a failure names it.
  std::string Program;
  unsigned Index = 0;
  for (const Fact &F : layoutFacts())
    Program += "typedef char fact" + std::to_string(Index++) + "[(" + F.Expression +
               " == " + std::to_string(F.Value) + ") ? 1 : -1];\n";
  // The kernel also writes through a global pointer to a record, so the type has to be usable
  // there and not just measurable.
  Program += "kernel void k(global __device_queue_content *entry) { entry->magic = 1; }\n";

  LLVMContext Context;
  // OpenCL C 2.0 is required, since the records are not declared for earlier versions, as the next
  // test shows.
  Compilation C = compileProgram(Context, Program, "-cl-std=CL2.0");
  EXPECT_EQ(C.Status, 0) << C.Log;
  EXPECT_EQ(C.Log, "");
}

// The short integer names exist in every version tried, but the records and ZCL_MAX_LOCALS only
// from 2.0 on.
TEST(SharedHeaderTest, StructuresBelongToOpenCLC20) {
  struct Case {
    const char *Options;
    const char *Program;
    bool Compiles;
  } Cases[] = {
      {"-cl-std=CL1.2", "kernel void k(global u32 *a, global u64 *b) { a[0] = sizeof(u64); }", true},
      {"-cl-std=CL1.1", "kernel void k(global u32 *a) { a[0] = 1; }", true},
      {"-cl-std=CL1.2", "kernel void k(global __device_queue_content *e) {}", false},
      {"-cl-std=CL1.2", "kernel void k(global int *p) { p[0] = ZCL_MAX_LOCALS; }", false},
      {"-cl-std=CL2.0", "kernel void k(global __clk_event_admin *a) { a->free_list = 0; }", true},
  };
  for (const Case &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Options) + " " + Case.Program);
    LLVMContext Context;
    Compilation C = compileProgram(Context, Case.Program, Case.Options);
    // Only success or failure is compared; unlike the test above, this one accepts warnings in the
    // log.
    EXPECT_EQ(C.Status == 0, Case.Compiles) << C.Log;
  }
}

} // namespace
