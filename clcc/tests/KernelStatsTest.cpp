//===- KernelStatsTest.cpp - Per-function statistics report ---------------===//

#include "clcc/KernelStats.h"

#include "CompilerTestSupport.h"
#include "clcc/BuildLog.h"

#include "llvm/IR/LegacyPassManager.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"

#include "gtest/gtest.h"

using namespace clcc;
using namespace llvm;

namespace {

/// Runs the pass over every function of the module; the report and the log.
struct StatsRun {
  // Holds the complete JSON array, including the brackets around the records.
  std::string Report;
  // Diagnostics the pass sent to the consumer; it stays empty when there is nothing to warn about.
  std::string Log;
};

// Drives the pass as a compiler would: initialise once, run over each function, finalise once.
// Declarations such as @_Z3sinf are skipped by the pass manager, so only functions with a body get
// a record.
StatsRun runStats(StringRef IR) {
  LLVMContext Context;
  auto M = parseModule(Context, IR);
  StatsRun Run;
  raw_string_ostream LogStream(Run.Log);
  BuildLogDiagnosticConsumer Consumer(LogStream);
  raw_string_ostream ReportStream(Run.Report);
  {
    // The manager owns the pass and is destroyed at the end of this block, while both streams and
    // the consumer are still alive. Anything the pass writes on its way out therefore still
    // reaches the report.
    legacy::FunctionPassManager Manager(M.get());
    Manager.add(new KernelStatsPass(&Consumer, ReportStream));
    Manager.doInitialization();
    for (Function &F : *M)
      Manager.run(F);
    Manager.doFinalization();
  }
  // The streams are destroyed only after the return value has been formed, so buffered text has to
  // be pushed into Run before that.
  ReportStream.flush();
  LogStream.flush();
  return Run;
}

/// The text of one record, from its "name" line to its closing brace.
std::string recordOf(const std::string &Report, StringRef Name) {
  // The line break after the brace singles out records. Entries for arguments and calls start with
  // the brace and "name" on one line, so looking up "helper" finds its own record and not the call
  // listed under "reader". The closing quote keeps a name from matching a longer one.
  size_t Start = Report.find("{\n\"name\": \"" + Name.str() + "\"");
  if (Start == std::string::npos)
    return std::string();
  // Empty maps such as "loads" also contain a line break followed by a brace, so a search from
  // Start could stop too early. Searching from "operation_types", the last key, finds the brace of
  // the record itself; the + 2 below keeps that brace in the result.
  size_t End = Report.find("\n}", Report.find("\"operation_types\"", Start));
  return Report.substr(Start, End + 2 - Start);
}

TEST(KernelStatsTest, RecordLayoutOfAFunctionWithoutArguments) {
  // The smallest body shows how empty collections print: maps and call lists keep a line break
  // between their brackets, while "arguments" is a bare []. The return counts under
  // "operation_types" but not as a scalar operation.
  StatsRun Run = runStats("define void @empty() {\n  ret void\n}\n");
  EXPECT_EQ(Run.Report, "[\n"
                        "{\n"
                        "\"name\": \"empty\",\n"
                        "\"type\": \"void ()*\",\n"
                        "\"scalar_ops\": 0,\n"
                        "\"vector_ops\": 0,\n"
                        "\"int_to_fp\": 0,\n"
                        "\"fp_to_int\": 0,\n"
                        "\"is_kernel\": 0,\n"
                        "\"basic_blocks\": 1,\n"
                        "\"insert_elements\": 0,\n"
                        "\"extract_elements\": 0,\n"
                        "\"shuffle_vectors\": 0,\n"
                        "\"loops\": 0,\n"
                        "\"max_loop_depth\": 0,\n"
                        "\"arguments\": [],\n"
                        "\"loads\": {\n},\n"
                        "\"stores\": {\n},\n"
                        "\"calls\": [\n],\n"
                        "\"bifls\": [\n],\n"
                        "\"arith_types\": {\n},\n"
                        "\"operation_types\": {\n"
                        "\"ret void\": 1}\n"
                        "}\n"
                        "]\n");
  EXPECT_EQ(Run.Log, "");
}

// Only reader and writer are listed in opencl.kernels, and only reader carries argument metadata.
// The two functions with an alloca are there for the warning. In loops, l3 lies within l2 and l2
// within l1, while other is a separate loop that follows them.
const char *const Program = R"IR(
declare float @_Z3sinf(float)
define float @helper(float %x) {
  %s = call float @_Z3sinf(float %x)
  ret float %s
}
define void @reader(<4 x float> addrspace(1)* %v, float* addrspace(1)* %pp, i32 %n) !kernel_arg_addr_space !10 !kernel_arg_access_qual !11 !kernel_arg_type !12 !kernel_arg_type_qual !13 {
  %a = load <4 x float>, <4 x float> addrspace(1)* %v
  %b = load float*, float* addrspace(1)* %pp
  %i = add i32 %n, 1
  %f = sitofp i32 %i to float
  %g = call float @helper(float %f)
  %h = fadd <4 x float> %a, %a
  ret void
}
define void @writer(i1 %c, i32 addrspace(1)* %p) {
entry:
  br i1 %c, label %then, label %done
then:
  store i32 1, i32 addrspace(1)* %p
  br label %done
done:
  ret void
}
define void @loops(i32 %n) {
entry:
  br label %l1
l1:
  br label %l2
l2:
  br label %l3
l3:
  br i1 undef, label %l3, label %l2.latch
l2.latch:
  br i1 undef, label %l2, label %l1.latch
l1.latch:
  br i1 undef, label %l1, label %other
other:
  br i1 undef, label %other, label %exit
exit:
  %slot = alloca i32
  ret void
}
define void @more_allocas() {
  %slot = alloca i32
  ret void
}
!opencl.kernels = !{!0, !1}
!0 = !{void (<4 x float> addrspace(1)*, float* addrspace(1)*, i32)* @reader}
!1 = !{void (i1, i32 addrspace(1)*)* @writer}
!10 = !{i32 1, i32 1, i32 0}
!11 = !{!"none", !"none", !"none"}
!12 = !{!"float4*", !"float**", !"int"}
!13 = !{!"const", !"", !""}
)IR";

TEST(KernelStatsTest, CountsAccessesAndLoops) {
  StatsRun Run = runStats(Program);
  std::string Reader = recordOf(Run.Report, "reader");
  ASSERT_FALSE(Reader.empty()) << Run.Report;
  // Several fragments span neighbouring keys, so they fix order and separators as well as values.
  // The loads are keyed by width in bits: <4 x float> gives 128, and the loaded pointer counts
  // under 0. The sitofp appears as int_to_fp only, which leaves one scalar add and one vector
  // fadd.
  for (const char *Expected : {
           "\"is_kernel\": 1",
           "\"scalar_ops\": 1,\n\"vector_ops\": 1,\n\"int_to_fp\": 1,",
           "\"loads\": {\n\"0\": 1,\n\"128\": 1}",
           "{\"name\": \"v\", \"llvm_type\": \"<4 x float> addrspace(1)*\",\n\"addr_space\": 1,\n"
           "\"access_qual\": \"none\",\n\"cl_type\": \"float4*\",\n\"access_type_qual\": \"const\",\n"
           "\"access type\": \"R \"\n\n}",
           "{\"name\": \"n\", \"llvm_type\": \"i32\",\n\"addr_space\": 0,\n\"access_qual\": \"none\",\n"
           "\"cl_type\": \"int\",\n\"access_type_qual\": \"\",\n\"access type\": \"R \"\n\n}]",
           "\"calls\": [\n{\"name\": \"helper\",\n\"type\": \"float (float)*\",\n\"count\": 1}]",
           "\"arith_types\": {\n\"<4 x float>\": 1,\n\"i32\": 1}",
       })
    EXPECT_NE(Reader.find(Expected), std::string::npos) << Expected << "\nin\n" << Reader;

  // The call to the mangled builtin lands in "bifls" with its plain name beside it, whereas the
  // call from reader to helper was listed under "calls".
  std::string Helper = recordOf(Run.Report, "helper");
  EXPECT_NE(Helper.find("\"bifls\": [\n{\"mangled_name\": \"_Z3sinf\",\n\"unmangled_name\": \"sin\",\n"
                        "\"llvm_type\": \"float (float)*\",\n\"count\": 1}]"),
            std::string::npos)
      << Helper;
  EXPECT_NE(Helper.find("\"arguments\": [\n{\"name\": \"x\", \"llvm_type\": \"float\"\n}]"), std::string::npos)
      << "a function that is no kernel has only name and type\n"
      << Helper;

  std::string Writer = recordOf(Run.Report, "writer");
  // The store sits in a block entered only when %c is true, which is why the access reads "MW ".
  EXPECT_NE(Writer.find("\"access type\": \"MW \""), std::string::npos) << Writer;
  EXPECT_NE(Writer.find("\"stores\": {\n\"32\": 1}"), std::string::npos) << Writer;

  std::string Loops = recordOf(Run.Report, "loops");
  // Four loops are l1, l2, l3 and other; the deepest nesting is l1, l2, l3, hence 3.
  EXPECT_NE(Loops.find("\"loops\": 4,\n\"max_loop_depth\": 3"), std::string::npos) << Loops;
  EXPECT_NE(Loops.find("\"basic_blocks\": 8"), std::string::npos) << Loops;

  EXPECT_EQ(Run.Log, "warning: Kernel statistics is possibly collected on an unoptimized IR.\n"
                     "This may cause inaccuracy in an argument access type computation.\n")
      << "once for the whole run";
  EXPECT_EQ(Run.Report.substr(0, 2), "[\n");
  EXPECT_EQ(Run.Report.substr(Run.Report.size() - 3), "\n]\n");
  // The comma belongs between records only; the check above shows that none precedes the closing
  // bracket.
  EXPECT_NE(Run.Report.find("\n},\n{\n\"name\""), std::string::npos) << "records separated by a comma";
}

TEST(KernelStatsTest, ReportFilesAndPassesWithoutOne) {
  SmallString<64> Path;
  ASSERT_FALSE(sys::fs::createTemporaryFile("stats", "json", Path));
  // Only the unique name is wanted. Removing the file means that the one read back later must have
  // been created by the pass.
  sys::fs::remove(Path);
  {
    LLVMContext Context;
    // The alloca would cause the unoptimised IR warning if a report were written, so an empty log
    // below means something.
    auto M = parseModule(Context, "define void @f() {\n  %a = alloca i32\n  ret void\n}\n");
    std::string Log;
    raw_string_ostream LogStream(Log);
    BuildLogDiagnosticConsumer Consumer(LogStream);
    // Neither name leads to a report; the second lies in a directory that does not exist. The pass
    // still has to run without one.
    for (const char *File : {"", "/nonexistent-directory/stats.json"}) {
      legacy::FunctionPassManager Manager(M.get());
      Manager.add(new KernelStatsPass(&Consumer, File));
      Manager.run(*M->getFunction("f"));
    }
    LogStream.flush();
    // Checked before the next manager runs, since that one does write a report and may log the
    // warning to the same consumer.
    EXPECT_EQ(Log, "") << "without a report nothing is written, not even the warning";

    // This manager gets neither doInitialization nor doFinalization, yet the file must be
    // complete. The closing bracket has to be written by the time the manager destroys the pass at
    // the end of the block, which is also why the file is read only afterwards.
    legacy::FunctionPassManager Manager(M.get());
    Manager.add(new KernelStatsPass(&Consumer, Path));
    Manager.run(*M->getFunction("f"));
  }
  auto Text = MemoryBuffer::getFile(Path);
  // Must stop the test on failure, because the next line dereferences the result. Report then
  // points into the buffer that Text owns.
  ASSERT_TRUE(Text);
  StringRef Report = (*Text)->getBuffer();
  EXPECT_TRUE(Report.startswith("[\n{\n\"name\": \"f\""));
  EXPECT_TRUE(Report.endswith("\n}\n]\n"));
  sys::fs::remove(Path);
}

} // namespace
