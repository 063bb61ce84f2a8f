//===- WorkItemAnalysesTest.cpp - Thread dependence and uniformity --------===//

#include "clcc/ThreadDependentAnalysis.h"
#include "clcc/UniformVariableAnalysis.h"

#include "CompilerTestSupport.h"

#include "llvm/IR/InstIterator.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/LegacyPassManager.h"

#include <set>

using namespace llvm;

namespace clcc {
namespace {

TEST(WorkItemAnalysesTest, AtomicNamesAreTheNinetyTwoOfTheRule) {
  ArrayRef<std::string> Names = workitem::getAtomicNames();
  EXPECT_EQ(Names.size(), 92u);
  // A set drops duplicates, so an equal size proves that the 92 entries are distinct.
  EXPECT_EQ(std::set<std::string>(Names.begin(), Names.end()).size(), 92u) << "no name twice";
  for (const char *Name : {"_Z8atom_addPU3AS1Vii", "_Z10atomic_incPU3AS3Vj", "_Z11atomic_xchgPU3AS1Vff",
                           "_Z14atomic_cmpxchgPU3AS3Vjjj", "_Z8atom_decPU3AS1Vi", "_Z9atomic_orPU3AS3Vjj"})
    EXPECT_TRUE(workitem::isAtomicName(Name)) << Name;
  // Near misses show that the whole mangled name must match, including address space, operand
  // types and ending: long or double operands, address space 4 or none, a missing operand, an
  // unmangled name and a trailing character all fail.
  for (const char *Name : {"_Z8atom_addPU3AS1Vll", "_Z10atomic_incPU3AS4Vi", "_Z10atomic_incPVi",
                           "_Z8atom_addPU3AS1Vi", "_Z11atomic_xchgPU3AS3Vdd", "atomic_inc", "_Z10atomic_incPU3AS1Vi2",
                           ""})
    EXPECT_FALSE(workitem::isAtomicName(Name)) << Name;
  // Identifier queries are accepted in three spellings: mangled, plain and with the bif. prefix.
  for (const char *Name : {"_Z12get_local_idj", "_Z13get_global_idj", "get_local_id", "get_global_id", "bif.lid",
                           "bif.gid"})
    EXPECT_TRUE(workitem::isIdName(Name)) << Name;
  for (const char *Name : {"_Z14get_local_sizej", "bif.fli", "get_group_id"})
    EXPECT_FALSE(workitem::isIdName(Name)) << Name;
}

// A descriptor has one bit, at 4 * row + column. Columns 0 to 2 are constant dimensions, and
// column 3 takes a dimension that is variable or out of range. For example, get_global_id is row
// 4, so dimension 1 gives bit 17 and the variable %d gives bit 19.
TEST(WorkItemAnalysesTest, DescriptorsSetOneBitPerCall) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parseModule(Ctx, R"(
declare i32 @_Z12get_work_dimv()
declare i32 @_Z20__get_first_local_idj(i128)
declare i32 @_Z13get_global_idj(i32)

define void @f(i32 %d) {
  %a = call i32 @_Z12get_work_dimv()
  %b = call i32 @_Z20__get_first_local_idj(i128 2)
  %c = call i32 @_Z20__get_first_local_idj(i128 18446744073709551618)
  %e = call i32 @_Z13get_global_idj(i32 %d)
  %g = call i32 @_Z13get_global_idj(i32 1)
  ret void
}
)");
  ASSERT_TRUE(M);
  std::vector<workitem::Descriptor> Descriptors;
  for (Instruction &I : instructions(*M->getFunction("f")))
    if (auto *Call = dyn_cast<CallBase>(&I))
      Descriptors.push_back(workitem::getDescriptor(*Call, *Call->getCalledFunction()));
  using D = workitem::Descriptor;
  // The third call passes 2^64 + 2, whose low 64 bits equal 2. Reading only those would give bit
  // 42, so the expected bit 43 shows that the full i128 is examined. D(1) is widened before the
  // shift because these positions exceed 31.
  EXPECT_EQ(Descriptors, (std::vector<D>{D(1) << 0, D(1) << (4 * 10 + 2), D(1) << (4 * 10 + 3),
                                         D(1) << (4 * 4 + 3), D(1) << (4 * 4 + 1)}));
  EXPECT_TRUE(workitem::dependsOnDimension(Descriptors[1], 2));
  EXPECT_FALSE(workitem::dependsOnDimension(Descriptors[2], 2));
  EXPECT_FALSE(workitem::dependsOnDimension(Descriptors[0], 0)) << "rows without a dimension count for none";
  // Bit 19 is set here, yet column 3 is not a dimension that can be asked for.
  EXPECT_FALSE(workitem::dependsOnDimension(Descriptors[3], 3));
}

// DIM is a placeholder that must be replaced before the text parses. The metadata at the end lists
// k as a kernel.
const char KernelText[] = R"(
declare i32 @_Z13get_global_idj(i32)

define void @k(i32 %n) {
  %g = call i32 @_Z13get_global_idj(i32 DIM)
  %v = add i32 %g, %n
  %u = add i32 %n, 1
  ret void
}

!kernel = !{!0}
!0 = !{void (i32)* @k}
)";

std::unique_ptr<Module> kernelDependingOn(LLVMContext &Ctx, unsigned Dim) {
  std::string Text = KernelText;
  Text.replace(Text.find("DIM"), 3, std::to_string(Dim));
  return parseModule(Ctx, Text);
}

// Gives three letters per instruction, for dimensions 0, 1 and 2, in the order %g, %v, %u, ret:
// twelve in all.
std::string uniformity(const Module &M, const UniformVariableAnalysis &Analysis) {
  std::string Marks;
  for (const Instruction &I : instructions(*M.getFunction("k")))
    for (unsigned Dim = 0; Dim != 3; ++Dim)
      Marks += Analysis.isUniform(I, Dim) ? 'U' : 'N';
  return Marks;
}

TEST(WorkItemAnalysesTest, OnePassObjectAnswersForTheLastModuleAlone) {
  LLVMContext Ctx;
  // Both modules stay alive throughout, as the first is queried again after the second has been
  // analysed.
  std::unique_ptr<Module> First = kernelDependingOn(Ctx, 0), Second = kernelDependingOn(Ctx, 1);
  ASSERT_TRUE(First && Second);
  // The pass manager takes ownership, so this pointer is valid only while Passes exists.
  auto *Analysis = new UniformVariableAnalysis();
  legacy::PassManager Passes;
  Passes.add(Analysis);

  Passes.run(*First);
  const std::string FirstAnswers = uniformity(*First, *Analysis);
  // %g varies in dimension 0 and %v inherits that through the add, while %u uses only the argument
  // %n and stays uniform.
  EXPECT_EQ(FirstAnswers, "NUU" "NUU" "UUU" "UUU");

  Passes.run(*Second);
  EXPECT_EQ(uniformity(*Second, *Analysis), "UNU" "UNU" "UUU" "UUU");
  // An instruction the analysis does not know reads as uniform, so U alone does not show that it
  // was analysed.
  EXPECT_EQ(uniformity(*First, *Analysis), "UUU" "UUU" "UUU" "UUU")
      << "the first module's instructions are no longer known";
  std::string Printed;
  raw_string_ostream OS(Printed);
  Analysis->print(OS, Second.get());
  // NUU is the pattern of a dimension 0 dependence, which only the first module has, so finding it
  // would mean stale results were printed.
  EXPECT_EQ(OS.str().find("NUU"), std::string::npos) << OS.str();

  // A fresh run over the first module answers as its first run did.
  Passes.run(*First);
  EXPECT_EQ(uniformity(*First, *Analysis), FirstAnswers);
}

} // namespace
} // namespace clcc
