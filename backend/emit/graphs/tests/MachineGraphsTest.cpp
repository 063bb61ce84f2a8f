//===- MachineGraphsTest.cpp - Pictures of machine code and their data edges -===//
//
// Small machine functions read from MIR with clause bundles, drawn through
// the instruction, clause, block, scheduling and function printers, and the
// reaching definitions behind their data edges. Built with the layout of
// LLVM's NDEBUG build: it makes scheduling units.
//
//===----------------------------------------------------------------------===//

#include "../../../sched/tests/MIRFixture.h"

#include "SarvothGraphPrinters.h"
#include "SarvothGraphWriter.h"
#include "SarvothInstrProperties.h"
#include "SarvothReachingDefs.h"
#include "SarvothShaderFlow.h"

#include "llvm/CodeGen/ScheduleDAG.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <string>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Tests put this header value into CLAUSE_BEGIN through the @h@ key, either as it is or after
// withField has changed single fields. The Diamond, messages and loop bodies spell out 384
// themselves, so changing this constant does not change them.
constexpr uint64_t Header = 384;

// Takes and returns the header by value, so calls can be nested to set several fields, as the
// dependency slot test does.
uint64_t withField(uint64_t H, int32_t Id, uint64_t Value) { return ShaderFlow::setFieldValue(H, Id, Value); }

/// Replaces every "@name@" of Text by the value.
std::string fill(std::string Text, const std::vector<std::pair<std::string, uint64_t>> &Values) {
  for (const auto &[Name, Value] : Values) {
    std::string Key = "@" + Name + "@";
    // The search restarts at the beginning after each replacement. It ends because the inserted
    // decimal digits hold no "@", so each round removes two of them. A key that is missing from
    // Values stays in the text as written.
    for (size_t At; (At = Text.find(Key)) != std::string::npos;)
      Text.replace(At, Key.size(), std::to_string(Value));
  }
  return Text;
}

// Joins the IR module, as a YAML block literal, with the machine function documents. Functions
// must be indented to stay inside the literal and must end in a newline, so that "..." starts a
// line of its own. Each machine function name in Bodies needs an IR function of the same name.
std::string mir(StringRef Functions, StringRef Bodies) {
  return ("--- |\n" + Functions + "...\n" + Bodies).str();
}

template <typename Fn> std::string print(Fn F) {
  std::string Out;
  raw_string_ostream OS(Out);
  F(OS);
  // str() flushes the stream, so text still held in its buffer is part of the result.
  return OS.str();
}

bool contains(const std::string &Text, StringRef Part) { return Text.find(Part.str()) != std::string::npos; }
size_t count(const std::string &Text, StringRef Part) {
  size_t N = 0;
  // The search moves on by one character, not by the length of Part, so overlapping matches count:
  // "aa" is found twice in "aaa".
  for (size_t At = Text.find(Part.str()); At != std::string::npos; At = Text.find(Part.str(), At + 1))
    ++N;
  return N;
}

// One clause of three slot instructions (the last tuple has one), a
// destination with a dst_mod, sources, and no sources.
const char *OneClause = R"(
---
name: one
body: |
  bb.0:
    BUNDLE {
      CLAUSE_BEGIN @h@
      $r1 = FMA_MOV_i32_R $r0, 0, 3
      ADD_NOP_i32 0
      $r2 = FMA_FADD_f32_RR $r0, 0, $r1, 0, 0
    }
...
)";

MachineBasicBlock &entry(MIRFixture &F, StringRef Name) { return F.mf(Name).front(); }

TEST(MachineGraphs, InstructionNodes) {
  MIRFixture F(fill(mir("  define void @one() { ret void }\n", OneClause), {{"h", Header}}));
  MachineBasicBlock &MBB = entry(F, "one");
  SarvothInstrNumbering N(MBB);
  const SarvothGraphPrinter &Instr = getSarvothStaticPrinters().Instr;
  auto It = MBB.instr_begin();
  // instr_begin steps through the members of a bundle. Position 0 is the BUNDLE header and 1 is
  // CLAUSE_BEGIN, so the slot instructions sit at 2, 3 and 4, the same numbers that end their node
  // ids.
  MachineInstr &Mov = *std::next(It, 2), &Nop = *std::next(It, 3), &Add = *std::next(It, 4);

  // The last argument is the indentation, here four spaces. The move's final operand 3 shows up as
  // a suffix on the destination, while the add below has 0 there and prints a bare r2.
  EXPECT_EQ(print([&](raw_ostream &OS) { Instr.printInstr(OS, Mov, N, GraphFormatDot, 4); }),
            "    bb_0_i_2 [shape=record,label=\"{{<o1>r0}|r1:T2\\<\\-FMA_MOV_i32_R}\"];\n");
  // Without sources the port list stays as empty braces, and without a destination the arrow is
  // left out.
  EXPECT_EQ(print([&](raw_ostream &OS) { Instr.printInstr(OS, Nop, N, GraphFormatDot, 0); }),
            "bb_0_i_3 [shape=record,label=\"{{}|ADD_NOP_i32}\"];\n");
  // Ports are named after the operand index, not the count of sources: r0 is operand 1 and r1 is
  // operand 3, because an immediate lies between them. Data edges rely on these names to hit the
  // right field.
  EXPECT_EQ(print([&](raw_ostream &OS) { Instr.printInstr(OS, Add, N, GraphFormatDot, 0); }),
            "bb_0_i_4 [shape=record,label=\"{{<o1>r0|<o3>r1}|r2\\<\\-FMA_FADD_f32_RR}\"];\n");
  // GraphML labels have no ports, and they write the destination with a plain "=" in place of the
  // escaped Dot arrow.
  EXPECT_EQ(print([&](raw_ostream &OS) { Instr.printInstr(OS, Add, N, GraphFormatGraphML, 0); }),
            "<node id=\"bb_0_i_4\">\n" + formatYEdShapeNode("r2 = FMA_FADD_f32_RR r0, r1", 4, "#000000", "#FFCC00") +
                "</node>\n");
  EXPECT_TRUE(contains(print([&](raw_ostream &OS) { Instr.printInstr(OS, Mov, N, GraphFormatGraphML, 0); }),
                       ">r1:T2 = FMA_MOV_i32_R r0</y:NodeLabel>"));
  // A format value that is neither Dot nor GraphML prints nothing at all.
  EXPECT_EQ(print([&](raw_ostream &OS) { Instr.printInstr(OS, Mov, N, 7, 0); }), "");
}

TEST(MachineGraphs, AnInstructionOutsideTheNumberingKeepsAnIdOfItsOwn) {
  MIRFixture F(fill(mir("  define void @one() { ret void }\n", OneClause), {{"h", Header}}));
  MachineFunction &MF = F.mf("one");
  MachineBasicBlock &MBB = MF.front();
  MachineBasicBlock *Other = MF.CreateMachineBasicBlock();
  MF.push_back(Other);
  // The numbering covers just the new empty block, so both instructions of bb.0 are unknown to it
  // when their ids are asked for.
  SarvothInstrNumbering N(*Other);
  MachineInstr &Mov = *std::next(MBB.instr_begin(), 2), &Add = *std::next(MBB.instr_begin(), 4);
  testing::internal::CaptureStderr();
  // The move is asked for twice, with the add in between, to show that an id once handed out is
  // remembered and not shared.
  std::string A = N.getInstrId(Mov), B = N.getInstrId(Add), Again = N.getInstrId(Mov);
  std::string Error = testing::internal::GetCapturedStderr();
  EXPECT_NE(A, B);
  EXPECT_EQ(A, Again);
  // The prefix comes from the instruction's own block 0, not from the numbered block, which was
  // appended after it.
  EXPECT_TRUE(StringRef(A).startswith("bb_0_i_"));
  EXPECT_TRUE(contains(Error, ": $r1 = FMA_MOV_i32_R")) << Error;
  // The report on stderr appears on the first request only; the repeated one finds the stored id
  // and stays silent.
  EXPECT_EQ(count(Error, "FMA_MOV_i32_R"), 1u) << Error;
}

TEST(MachineGraphs, BlockOfClausesInBothFormats) {
  // 65 is binary 1000001, so bits 0 and 6 are set. They come back below as the fields s0 and s6 of
  // the DWB node.
  uint64_t Waits = withField(Header, ShaderFlow::DependencyWait, 65);
  MIRFixture F(fill(mir("  define void @one() { ret void }\n", OneClause), {{"h", Waits}}));
  MachineBasicBlock &MBB = entry(F, "one");
  const SarvothBlockPrinter Block(&getSarvothStaticPrinters().Clause);

  std::string Dot = print([&](raw_ostream &OS) { Block.printBlock(OS, MBB, GraphFormatDot, 4); });
  EXPECT_TRUE(contains(Dot, "    bb_0_start [shape=rectangle];\n    bb_0_end [shape=rectangle];\n"
                            "    subgraph cluster_c0_1 {\n"
                            "        label=\"\"; fillcolor=lightseagreen\n"
                            "        subgraph cluster_tt0_2 {\n"
                            "            label=\"\"; fillcolor=white;\n"
                            "            bb_0_i_2 [shape=record,"))
      << Dot;
  // The move at 2 and the nop at 3 share the first tuple, so the second one starts with the add at
  // 4 and takes its number from there.
  EXPECT_TRUE(contains(Dot, "        subgraph cluster_tt0_4 {\n")) << Dot;
  EXPECT_TRUE(contains(
      Dot, "            c0_1_dwb [shape=record,style=filled,fillcolor=red,label=\"{{DWB|<s0>0|<s6>6}}\"];\n    }\n"))
      << Dot;
  EXPECT_FALSE(contains(Dot, "_ds ")) << Dot;
  // The dashed chain runs through the clause in instruction order, from the block's start node to
  // its end node. Three instructions need four edges, and the exact count after this check rules
  // out extra ones.
  EXPECT_TRUE(contains(Dot, "    bb_0_start -> bb_0_i_2[style=dashed];\n"
                            "    bb_0_i_2 -> bb_0_i_3[style=dashed];\n"
                            "    bb_0_i_3 -> bb_0_i_4[style=dashed];\n"
                            "    bb_0_i_4 -> bb_0_end[style=dashed];\n"))
      << Dot;
  EXPECT_EQ(count(Dot, "[style=dashed]"), 4u);

  std::string GraphML = print([&](raw_ostream &OS) { Block.printBlock(OS, MBB, GraphFormatGraphML, 8); });
  EXPECT_TRUE(contains(GraphML, "        <node id=\"c0_1\">\n"
                                "            <graph id=\"c0_1:\">\n"
                                "                <node id=\"t0_2\">\n"
                                "                    <graph id=\"t0_2:\">\n"
                                "                        <node id=\"bb_0_i_2\">\n"))
      << GraphML;
  EXPECT_TRUE(contains(GraphML, "        <edge id=\"se0_1\" source=\"bb_0_i_2\" target=\"bb_0_i_3\"/>\n"
                                "        <edge id=\"se0_2\" source=\"bb_0_i_3\" target=\"bb_0_i_4\"/>\n"))
      << GraphML;
  // GraphML links the three instructions only to each other, which takes two edges; the start and
  // end nodes and the wait node exist in Dot alone.
  EXPECT_EQ(count(GraphML, "<edge id=\"se"), 2u);
  EXPECT_FALSE(contains(GraphML, "_dwb"));
  EXPECT_FALSE(contains(GraphML, "bb_0_start"));
  EXPECT_EQ(print([&](raw_ostream &OS) { Block.printBlock(OS, MBB, 3, 8); }), "");
}

TEST(MachineGraphs, DependencySlotNodeOnlyForMessageClausesInDot) {
  const char *Load = R"(
---
name: load
body: |
  bb.0:
    BUNDLE {
      CLAUSE_BEGIN @h@
      FMA_NOP_i32 0
      $r1 = ADD_LOAD_i32_RR $r0, 0, $r0, 0, 0
    }
...
)";
  // The slot is 3 in each case, so the message field alone decides whether the node appears: 0 and
  // 15 suppress it, 5 brings it out.
  struct Case {
    uint64_t Message;
    bool HasSlotNode;
  } Cases[] = {{0, false}, {15, false}, {5, true}};
  for (const Case &C : Cases) {
    uint64_t H = withField(withField(Header, ShaderFlow::MessageGroup, C.Message), ShaderFlow::DependencySlot, 3);
    MIRFixture F(fill(mir("  define void @load() { ret void }\n", Load), {{"h", H}}));
    MachineBasicBlock &MBB = entry(F, "load");
    const SarvothBlockPrinter Block(&getSarvothStaticPrinters().Clause);
    std::string Dot = print([&](raw_ostream &OS) { Block.printBlock(OS, MBB, GraphFormatDot, 4); });
    // The node is tied to the load, which sits at position 3 after BUNDLE, CLAUSE_BEGIN and the
    // FMA nop. The 3 in the label is the slot number and matches that position by coincidence.
    EXPECT_EQ(contains(Dot,
                       "        bb_0_i_3_ds [shape=rectangle,style=filled,color=red,label=\"3\\<\\- DepSlot\"];\n"),
              C.HasSlotNode)
        << "message field " << C.Message << "\n"
        << Dot;
    // This broader check also catches a slot node attached to another instruction or carrying
    // another label.
    EXPECT_EQ(contains(Dot, "_ds "), C.HasSlotNode) << Dot;
    std::string GraphML = print([&](raw_ostream &OS) { Block.printBlock(OS, MBB, GraphFormatGraphML, 8); });
    EXPECT_FALSE(contains(GraphML, "_ds"));
  }
}

// Each block has one move at position 2, so node ids differ only in the block number. r1 crosses
// one edge of the diamond, r2 is written in both arms and read at the join, and r0 has no
// definition anywhere.
const char *Diamond = R"(
---
name: diamond
body: |
  bb.0:
    successors: %bb.1, %bb.2
    BUNDLE {
      CLAUSE_BEGIN 384
      $r1 = FMA_MOV_i32_R $r0, 0, 0
      ADD_NOP_i32 0
    }
  bb.1:
    successors: %bb.3
    BUNDLE {
      CLAUSE_BEGIN 384
      $r2 = FMA_MOV_i32_R $r1, 0, 0
      ADD_NOP_i32 0
    }
  bb.2:
    successors: %bb.3
    BUNDLE {
      CLAUSE_BEGIN 384
      $r2 = FMA_MOV_i32_R $r0, 0, 0
      ADD_NOP_i32 0
    }
  bb.3:
    BUNDLE {
      CLAUSE_BEGIN 384
      $r3 = FMA_MOV_i32_R $r2, 0, 0
      ADD_NOP_i32 0
    }
...
)";

TEST(MachineGraphs, FunctionGraphWritesEveryBlockOnceWithItsEdges) {
  MIRFixture F(mir("  define void @diamond() { ret void }\n", Diamond));
  MachineFunction &MF = F.mf("diamond");
  // Built over the whole function so that definitions in one block can be linked to reads in
  // another. The function printer gets a pointer to it, so it has to stay alive while the graph is
  // printed.
  SarvothDataEdgePrinter Edges(MF);
  const SarvothFunctionPrinter Printer(&getSarvothStaticPrinters().Block, &Edges);

  std::string Dot = print([&](raw_ostream &OS) { Printer.printFunction(OS, MF, GraphFormatDot, 4); });
  // bb.3 has two predecessors and must still be drawn once. The " {" in the search text ends the
  // name, so a longer block name would not match.
  for (const char *Block : {"BB0", "BB1", "BB2", "BB3"})
    EXPECT_EQ(count(Dot, std::string("subgraph cluster_") + Block + " {"), 1u) << Block << "\n" << Dot;
  EXPECT_TRUE(contains(Dot, "    subgraph cluster_BB0 {\n        label=\"BB0\";\n        fillcolor=lightgrey;\n"
                            "        bb_0_start [shape=rectangle];\n"));
  EXPECT_EQ(count(Dot, "bb_1_end -> bb_3_start [style=dashed,fillcolor=red];"), 1u);
  EXPECT_EQ(count(Dot, "bb_2_end -> bb_3_start [style=dashed,fillcolor=red];"), 1u);
  // Blocks come out in function order, whichever edges lead to them.
  EXPECT_LT(Dot.find("cluster_BB1"), Dot.find("cluster_BB2"));
  EXPECT_LT(Dot.find("cluster_BB2"), Dot.find("cluster_BB3"));
  // Data edges reach across blocks: r1 of bb.0 into bb.1, r2 of both arms
  // into bb.3.
  EXPECT_TRUE(contains(Dot, "    bb_0_i_2 -> bb_1_i_2:o1;\n")) << Dot;
  EXPECT_TRUE(contains(Dot, "    bb_1_i_2 -> bb_3_i_2:o1;\n")) << Dot;
  EXPECT_TRUE(contains(Dot, "    bb_2_i_2 -> bb_3_i_2:o1;\n")) << Dot;
  // Three is the full number: one edge for r1 and two for r2. The reads of r0 in bb.0 and bb.2 get
  // none, since nothing in the function writes it.
  EXPECT_EQ(count(Dot, ":o1;"), 3u) << Dot;

  std::string GraphML = print([&](raw_ostream &OS) { Printer.printFunction(OS, MF, GraphFormatGraphML, 8); });
  // One group node per block; clauses and tuples nest as plain graphs and do not add to this
  // count.
  EXPECT_EQ(count(GraphML, "<y:GroupNode>"), 4u);
  // The edge number keeps counting across blocks, with successors in order: bb.0 takes 0 and 1,
  // bb.1 takes 2 and bb.2 takes 3.
  EXPECT_TRUE(contains(GraphML, "        <edge id=\"cfe0\" source=\"BB0\" target=\"BB1\"/>\n"
                                "        <edge id=\"cfe1\" source=\"BB0\" target=\"BB2\"/>\n"));
  EXPECT_TRUE(contains(GraphML, "<edge id=\"cfe2\" source=\"BB1\" target=\"BB3\"/>"));
  EXPECT_TRUE(contains(GraphML, "<edge id=\"cfe3\" source=\"BB2\" target=\"BB3\"/>"));
  EXPECT_TRUE(contains(GraphML, "modelPosition=\"t\">BB3</y:NodeLabel>\n"));
  // Only the first id and the start of its source are fixed, which leaves open which of the three
  // data edges is numbered 0.
  EXPECT_TRUE(contains(GraphML, "        <edge id=\"de0\" source=\"bb_"));
  EXPECT_EQ(count(GraphML, "<edge id=\"de"), 3u);

  // Without a block printer the Dot output shrinks to block names and control flow. bb.3 has no
  // successors, so it gets a line of its own to remain in the graph; GraphML gives nothing in this
  // mode.
  const SarvothFunctionPrinter Plain;
  EXPECT_EQ(print([&](raw_ostream &OS) { Plain.printFunction(OS, MF, GraphFormatDot, 2); }),
            "  BB0 -> BB1;\n  BB0 -> BB2;\n  BB1 -> BB3;\n  BB2 -> BB3;\n  BB3;\n");
  EXPECT_EQ(print([&](raw_ostream &OS) { Plain.printFunction(OS, MF, GraphFormatGraphML, 2); }), "");
}

TEST(MachineGraphs, PlainGraphOfOneBlock) {
  MIRFixture F(fill(mir("  define void @one() { ret void }\n", OneClause), {{"h", Header}}));
  const SarvothFunctionPrinter Plain;
  EXPECT_EQ(print([&](raw_ostream &OS) { Plain.printFunction(OS, F.mf("one"), GraphFormatDot, 4); }), "    BB0;\n");
}

TEST(MachineGraphs, BlockGraphCarriesTheFunctionsDataEdges) {
  MIRFixture F(mir("  define void @diamond() { ret void }\n", Diamond));
  MachineFunction &MF = F.mf("diamond");
  // The second argument selects the block whose reads get edges. The definitions that reach it
  // still come from the rest of the function.
  SarvothDataEdgePrinter Edges(MF, MF.getBlockNumbered(3));
  const SarvothBlockPrinter Block(&getSarvothStaticPrinters().Clause, &Edges);
  // Capturing starts after the edge printer is built, so the text checked below was reported while
  // the block was being printed.
  testing::internal::CaptureStderr();
  std::string Dot = print([&](raw_ostream &OS) { Block.printBlock(OS, *MF.getBlockNumbered(3), GraphFormatDot, 4); });
  std::string Error = testing::internal::GetCapturedStderr();
  // Definitions of the arms are outside the block's numbering.
  EXPECT_EQ(count(Dot, " -> bb_3_i_2:o1;"), 2u) << Dot;
  EXPECT_TRUE(contains(Dot, "    bb_1_i_")) << Dot;
  EXPECT_TRUE(contains(Error, "FMA_MOV_i32_R")) << Error;
}

TEST(MachineGraphs, InstructionChainsAndMessageDataEdgesAreDotInEveryFormat) {
  const char *Messages = R"(
---
name: messages
body: |
  bb.0:
    successors: %bb.1
    BUNDLE {
      CLAUSE_BEGIN 384
      $r2 = FMA_MOV_i32_R $r0, 0, 0
      $r1 = ADD_LOAD_i32_RR $r0, 0, $r0, 0, 0
    }
  bb.1:
    BUNDLE {
      CLAUSE_BEGIN 384
      $r3 = FMA_FADD_f32_RR $r1, 0, $r2, 0, 0
      ADD_NOP_i32 0
    }
...
)";
  MIRFixture F(mir("  define void @messages() { ret void }\n", Messages));
  MachineFunction &MF = F.mf("messages");
  // At the join the add reads r1 as operand 1 and r2 as operand 3. Both cross the block boundary,
  // so a missing :o3 edge shows that the move was filtered out and not merely out of reach.
  SarvothInstrNumbering N(MF);
  // Only the definition made by the message instruction (the load) gets an
  // edge; the move's result does not.
  SarvothDotDataEdgePrinter Edges(MF);
  for (SarvothGraphFormat Format : {GraphFormatDot, GraphFormatGraphML})
    EXPECT_EQ(print([&](raw_ostream &OS) { Edges.print(OS, N, Format, 2); }), "  bb_0_i_3 -> bb_1_i_2:o1;\n");

  const SarvothBlockInstrPrinter Chain(&getSarvothStaticPrinters().Instr);
  // Asking for GraphML changes the instruction nodes only; the start and end nodes and the chain
  // between them are still written as Dot.
  std::string Text = print([&](raw_ostream &OS) { Chain.printBlock(OS, MF.front(), GraphFormatGraphML, 0); });
  EXPECT_TRUE(contains(Text, "bb_0_start [shape=rectangle];\nbb_0_end [shape=rectangle];\n<node id=\"bb_0_i_0\">"))
      << Text;
  EXPECT_TRUE(contains(Text, "bb_0_start -> bb_0_i_0[style=dashed];\n")) << Text;
  EXPECT_TRUE(contains(Text, "bb_0_i_3 -> bb_0_end[style=dashed];\n")) << Text;
  // Unlike the clause printer, this chain includes the BUNDLE header and CLAUSE_BEGIN.
  // Instructions 0 to 3 have three links between them, plus one from the start node and one to the
  // end node.
  EXPECT_EQ(count(Text, "[style=dashed]"), 5u) << Text;
  const SarvothBlockInstrPrinter Empty;
  EXPECT_EQ(print([&](raw_ostream &OS) { Empty.printBlock(OS, MF.front(), GraphFormatDot, 0); }), "");
}

/// A DAG over a block's slot instructions with the dependencies given.
struct TestDAG : ScheduleDAG {
  explicit TestDAG(MachineFunction &MF) : ScheduleDAG(MF) {}
  // ScheduleDAG leaves these four methods pure virtual, so they need bodies before the class can
  // be created. The label is empty, so node text in the output cannot come from here.
  void dumpNode(const SUnit &) const override {}
  void dump() const override {}
  std::string getGraphNodeLabel(const SUnit *) const override { return ""; }
  std::string getDAGName() const override { return "test"; }
};

TEST(MachineGraphs, SchedulingUnitsAndTheirDependencyKinds) {
  MIRFixture F(fill(mir("  define void @one() { ret void }\n", OneClause), {{"h", Header}}));
  MachineFunction &MF = F.mf("one");
  MachineBasicBlock &MBB = MF.front();
  TestDAG DAG(MF);
  // The dependencies added below hold pointers into SUnits, so the vector must not reallocate once
  // the first of them exists.
  DAG.SUnits.reserve(3);
  // Positions 2 to 4 become units 0 to 2, which skips the BUNDLE header and CLAUSE_BEGIN.
  for (unsigned I = 2; I <= 4; ++I)
    DAG.SUnits.emplace_back(&*std::next(MBB.instr_begin(), I), I - 2);
  // addPred is called on the later unit and also records the matching successor in the earlier
  // one, so each dependency is entered once.
  DAG.SUnits[2].addPred(SDep(&DAG.SUnits[0], SDep::Data, 1));
  DAG.SUnits[2].addPred(SDep(&DAG.SUnits[1], SDep::Barrier));
  DAG.SUnits[1].addPred(SDep(&DAG.SUnits[0], SDep::Anti, 1));
  // Joins the same two units as the anti dependency above. addPred merges only overlapping
  // dependencies, and a different kind does not overlap, so both remain. These two kinds also
  // require a nonzero register.
  DAG.SUnits[1].addPred(SDep(&DAG.SUnits[0], SDep::Output, 2));

  SarvothSchedEdgePrinter Edges(MF, MBB, DAG);
  const SarvothSchedBlockPrinter Printer(&getSarvothStaticPrinters().Instr, &Edges);
  std::string Dot = print([&](raw_ostream &OS) { Printer.printSchedBlock(OS, MBB, DAG, GraphFormatDot, 4); });
  EXPECT_TRUE(contains(Dot, "    bb_0_i_2 [shape=record,label=\"{{<o1>r0}|r1:T2\\<\\-FMA_MOV_i32_R}\"];\n"));
  // Edges run from the predecessor to the dependent unit. Color separates the kinds: the barrier
  // is blue and dashed, data is black, and the anti and output edges, which join the same nodes,
  // are red and green.
  EXPECT_TRUE(contains(Dot, "    bb_0_i_3 -> bb_0_i_4[color=blue, style=dashed];\n")) << Dot;
  EXPECT_TRUE(contains(Dot, "    bb_0_i_2 -> bb_0_i_4[color=black];\n")) << Dot;
  EXPECT_TRUE(contains(Dot, "    bb_0_i_2 -> bb_0_i_3[color=red];\n")) << Dot;
  EXPECT_TRUE(contains(Dot, "    bb_0_i_2 -> bb_0_i_3[color=green];\n")) << Dot;

  std::string GraphML =
      print([&](raw_ostream &OS) { Printer.printSchedBlock(OS, MBB, DAG, GraphFormatGraphML, 8); });
  // The GraphML label is prefixed with the unit number, 2 for the add, whereas the Dot node keeps
  // the plain instruction text.
  EXPECT_TRUE(contains(GraphML, ">SU[2] r2 = FMA_FADD_f32_RR r0, r1</y:NodeLabel>")) << GraphML;
  EXPECT_TRUE(contains(GraphML, "<y:LineStyle color=\"#0000FF\" type=\"dashed\"/>")) << GraphML;
  for (unsigned K = 0; K < 4; ++K)
    EXPECT_TRUE(contains(GraphML, "<edge id=\"de" + std::to_string(K) + "\"")) << K;
}

//===----------------------------------------------------------------------===//
// Reaching definitions.
//===----------------------------------------------------------------------===//

struct Analysis {
  // Name has to equal the name inside Body, since it serves both as the IR function and as the key
  // for looking up the machine function.
  Analysis(StringRef Body, StringRef Name) : F(mir(("  define void @" + Name + "() { ret void }\n").str(), Body)) {
    MF = &F.mf(Name);
  }
  MachineInstr &instr(unsigned Block, unsigned Index) {
    // Index counts bundle members and the BUNDLE header too. In a body without bundles the first
    // instruction is 0; in a bundled clause the first slot instruction is 2.
    return *std::next(MF->getBlockNumbered(Block)->instr_begin(), Index);
  }
  unsigned reg(StringRef Name) {
    const TargetRegisterInfo *TRI = MF->getSubtarget().getRegisterInfo();
    // Register 0 means no register in LLVM, so the search starts at 1. Case is ignored because the
    // tests use the lower-case spelling of MIR.
    for (unsigned R = 1; R < TRI->getNumRegs(); ++R)
      if (StringRef(TRI->getName(R)).equals_insensitive(Name))
        return R;
    // Records a failure but lets the test go on with register 0, so an unknown name shows up here
    // as well as in the check that used it.
    ADD_FAILURE() << Name.str();
    return 0;
  }
  MIRFixture F;
  MachineFunction *MF;
};

/// The definitions recorded for operand Op of U and register R.
std::set<const MachineInstr *> reaching(const SarvothRegReachingDefs &D, const MachineInstr &U, unsigned Op,
                                        unsigned R) {
  // The uses are nested maps: instruction, operand index, register, then the set of definitions. A
  // gap at any level gives an empty set, so a caller cannot tell a missing entry from an empty
  // one.
  auto Use = D.getUses().find(&U);
  if (Use == D.getUses().end())
    return {};
  auto Operand = Use->second.find(Op);
  if (Operand == Use->second.end())
    return {};
  auto Reg = Operand->second.find(R);
  return Reg == Operand->second.end() ? std::set<const MachineInstr *>() : Reg->second;
}

// Nothing is bundled here, so positions start at 0 in each block. The blocks follow each other in
// a straight line, which means that each read has a single path back to its definitions.
const char *Chain = R"(
---
name: chain
body: |
  bb.0:
    successors: %bb.1
    $r1 = FMA_MOV_i32_I 1, 0, 0
    $d1 = IMPLICIT_DEF
    $r6 = FMA_MOV_i32_I 2, 0, 0, implicit-def $r7
    $r8 = FMA_MOV_i32_R $r7, 0, 0
  bb.1:
    successors: %bb.2
    $r1 = FMA_MOV_i32_I 3, 0, 0
    $r1 = FMA_MOV_i32_I 4, 0, 0
    $r4 = FMA_MOV_i32_R $r3, 0, 0
  bb.2:
    $r5 = FMA_MOV_i32_R $r1, 0, 0, implicit $r0
    $r9 = FMA_MOV_i32_R $r7, 0, 0
...
)";

TEST(ReachingDefs, LastWritesSubRegistersAndImplicitOperands) {
  Analysis A(Chain, "chain");
  SarvothRegReachingDefs D(*A.MF);
  D.run();
  // Only the last write of bb.1 reaches bb.2; bb.0's write stops at bb.1.
  EXPECT_EQ(reaching(D, A.instr(2, 0), 1, A.reg("r1")), std::set<const MachineInstr *>{&A.instr(1, 1)});
  EXPECT_EQ(D.getOut(*A.MF->getBlockNumbered(1)).at(A.reg("r1")), std::set<const MachineInstr *>{&A.instr(1, 1)});
  // The write of d1 defines its pieces r2 and r3.
  EXPECT_EQ(reaching(D, A.instr(1, 2), 1, A.reg("r3")), std::set<const MachineInstr *>{&A.instr(0, 1)});
  EXPECT_EQ(D.getGen(*A.MF->getBlockNumbered(0)).count(A.reg("r2")), 1u);
  // The implicit use of r0 has no entry.
  EXPECT_EQ(D.getUses().at(&A.instr(2, 0)).count(4), 0u);
  // The implicit def of r7 reaches bb.2 through GEN, but not the read
  // right after it in its own block.
  EXPECT_TRUE(reaching(D, A.instr(0, 3), 1, A.reg("r7")).empty());
  EXPECT_EQ(reaching(D, A.instr(2, 1), 1, A.reg("r7")), std::set<const MachineInstr *>{&A.instr(0, 2)});
}

TEST(ReachingDefs, SingleBlockSeesNoOtherBlock) {
  Analysis A(Chain, "chain");
  SarvothRegReachingDefs D(*A.MF->getBlockNumbered(2));
  D.run();
  // bb.2 reads r1 and r7 but writes neither, so an analysis confined to it records no use.
  EXPECT_TRUE(D.getUses().empty());
  // A block outside the analysis has no state, and callers get a null pointer for it.
  EXPECT_EQ(D.getState(A.MF->getBlockNumbered(0)), nullptr);
  SarvothRegReachingDefs One(*A.MF->getBlockNumbered(1));
  One.run();
  // r3 is written through d1 in bb.0, which this analysis does not include, so the read in bb.1
  // finds nothing.
  EXPECT_TRUE(reaching(One, A.instr(1, 2), 1, A.reg("r3")).empty());
}

TEST(ReachingDefs, LoopBackToTheEntryBlock) {
  const char *Loop = R"(
---
name: loop
body: |
  bb.0:
    successors: %bb.1
    BUNDLE {
      CLAUSE_BEGIN 384
      $r2 = FMA_MOV_i32_R $r1, 0, 0
    }
  bb.1:
    successors: %bb.0, %bb.2
    BUNDLE {
      CLAUSE_BEGIN 384
      $r1 = FMA_MOV_i32_R $r2, 0, 0
    }
  bb.2:
    BUNDLE {
      CLAUSE_BEGIN 384
      $r3 = FMA_MOV_i32_R $r1, 0, 0
    }
...
)";
  Analysis A(Loop, "loop");
  SarvothRegReachingDefs D(*A.MF);
  D.run();
  // The only write of r1 is in bb.1, which comes after this read in block order. It arrives over
  // the back edge, so one pass from bb.0 to bb.2 would miss it; the sets have to be propagated
  // until they settle.
  EXPECT_EQ(reaching(D, A.instr(0, 2), 1, A.reg("r1")), std::set<const MachineInstr *>{&A.instr(1, 2)});
  EXPECT_EQ(reaching(D, A.instr(1, 2), 1, A.reg("r2")), std::set<const MachineInstr *>{&A.instr(0, 2)});
  EXPECT_EQ(reaching(D, A.instr(2, 2), 1, A.reg("r1")), std::set<const MachineInstr *>{&A.instr(1, 2)});
  testing::internal::CaptureStderr();
  D.dump();
  // The register analysis prints the heading and the block numbers but none of its sets, even
  // though it has found definitions.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Data Flow Analysis:\nBB#0:\nBB#1:\nBB#2:\n");
}

TEST(ReachingDefs, MemoryDump) {
  const char *Memory = R"(
---
name: memory
body: |
  bb.0:
    successors: %bb.1
    $r1 = ADD_LOAD_i32_RR $r0, 0, $r0, 0, 0
    ADD_STORE_i32_RRR $r5, 0, $r0, 0, $r1, 0, 0
  bb.1:
    $r2 = FMA_MOV_i32_R $r1, 0, 0
...
)";
  Analysis A(Memory, "memory");
  MachineInstr &Load = A.instr(0, 0), &Store = A.instr(0, 1);
  unsigned LoadKind = Sarvoth::getInstrProperties(Load), StoreKind = Sarvoth::getInstrProperties(Store);
  // The expected text is worked out below from the low four bits alone, which holds only if bit
  // 0x10 is clear in both instructions.
  ASSERT_FALSE(LoadKind & 0x10);
  ASSERT_FALSE(StoreKind & 0x10);
  SarvothMemReachingDefs D(*A.MF);
  D.run();
  auto Dumped = [](const MachineInstr &MI) {
    // The stream appends to the four spaces already in Text, which gives the indentation of a dump
    // entry. MI.print adds the newline itself.
    std::string Text = "    ";
    raw_string_ostream OS(Text);
    MI.print(OS);
    return OS.str();
  };
  // Which of the two each message kind keeps.
  std::set<const MachineInstr *> Expected;
  // Program order matters: kind 9 joins the set, while kind 10 replaces what came before. A load
  // of kind 9 followed by a store of kind 10 leaves the store alone; with the kinds swapped, both
  // remain.
  for (MachineInstr *MI : {&Load, &Store}) {
    unsigned Kind = Sarvoth::getInstrProperties(*MI) & 0xF;
    if (Kind == 9)
      Expected.insert(MI);
    else if (Kind == 10)
      Expected = {MI};
  }
  // With an empty set the dump would have no memory entries to compare, so the test stops here and
  // shows the two kinds it found.
  ASSERT_FALSE(Expected.empty()) << "load kind " << (LoadKind & 0xF) << ", store kind " << (StoreKind & 0xF);
  std::string Mem;
  for (const MachineInstr *MI : Expected)
    Mem += Dumped(*MI);
  testing::internal::CaptureStderr();
  D.dump();
  // bb.1 has no memory instruction, so its Gens list is empty and lacks even the "mem:" line. Its
  // Outs repeat those of bb.0, which shows that definitions pass through a block that adds none.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Data Flow Analysis:\n"
                                                    "BB#0:\nGens:\n  mem:\n" + Mem + "Outs:\n  mem:\n" + Mem +
                                                        "BB#1:\nGens:\nOuts:\n  mem:\n" + Mem);
}

} // namespace
