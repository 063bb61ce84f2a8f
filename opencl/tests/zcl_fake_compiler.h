// A compiler behind the compiler interface for the runtime's tests: programs build from any source and hold the
// kernels the test describes, each a structurally valid QVB2 binary written by the program loader's fixture
// writer, with the argument information the test gives. Installed for the lifetime of the object.
#pragma once

#include <atomic>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "clpom_fixture.h"
#include "zcl_program.h"

namespace zcltest {

struct FakeArgInfo {
    std::string name;
    std::string typeName;
    uint32_t addressSpace = 0; // 1 global, 2 constant, 3 local, else private
    uint32_t access = CLCC_ACCESS_NONE;
    uint64_t typeQualifier = 0;
    // Image arguments: the data types the kernel reads or writes the image with.
    bool hasUsage = false;
    clcc_image_usage usage = {};
};

struct FakeKernel {
    clpomtest::Kernel binary;
    std::vector<FakeArgInfo> args; // empty: no argument information
    std::string attributes;
    std::vector<uint8_t> bytes; // written from `binary` when the compiler is made, unless given
};

class FakeCompiler
{
  public:
    explicit FakeCompiler(std::vector<FakeKernel> kernels);
    ~FakeCompiler();
    FakeCompiler(const FakeCompiler &) = delete;
    FakeCompiler &operator=(const FakeCompiler &) = delete;

    // Compiler objects made and not yet destroyed.
    int live() const { return liveObjects.load(); }

    std::vector<FakeKernel> kernels;
    std::vector<std::string> names;
    std::vector<const char *> namePointers;
    std::atomic<int> liveObjects{0};
    std::atomic<uint32_t> scopeSize{0};
    std::atomic<int> buildStatus{0};
    // Answers of clcc_compiler_query by question number (0 to 4).
    std::atomic<uint32_t> queries[5] = {};

  private:
    const zcl_compiler_calls *previous;
};

// Releases a test's program and context (either may be NULL), then the compiler, which must have no compiler
// object left: true when every step held.
bool ReleaseBuild(std::unique_ptr<FakeCompiler> &compiler, cl_program program, cl_context context);

// A kernel of one int value argument named "n", with a small code block.
clpomtest::Kernel SimpleKernel(const std::string &name);

} // namespace zcltest
