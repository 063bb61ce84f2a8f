//===- GraphWriterTest.cpp - Files, texts and the dependency-graph printer -===//
//
// The frame every debug graph goes through (files, temporary files, the
// viewer, opening and closing texts, style and edge texts) and the printer
// of the dependency graph. Tests that ask for the viewer run with a PATH
// that holds only a stand-in viewer, or nothing: no real viewer starts.
//
//===----------------------------------------------------------------------===//

#include "SarvothDepGraph.h"
#include "SarvothGraphPrinters.h"
#include "SarvothGraphWriter.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <string>

using namespace llvm;

namespace {

/// A directory of its own for one test, removed with everything in it.
struct ScratchDir {
  // The expectation is not fatal: if the directory cannot be made, the failure is reported and the
  // test body still runs.
  ScratchDir() {
    std::error_code EC = sys::fs::createUniqueDirectory("sarvoth-graphs", Path);
    EXPECT_FALSE(EC) << EC.message();
  }
  ~ScratchDir() { sys::fs::remove_directories(Path); }
  // Only joins the path and creates nothing, so a test can also name a file in directories that do
  // not exist.
  std::string file(StringRef Name) const {
    SmallString<128> P(Path);
    sys::path::append(P, Name);
    return std::string(P);
  }
  SmallString<128> Path;
};

// A missing file yields a marker text instead of an error, so a comparison with expected content
// fails with a readable message.
std::string readFile(StringRef Path) {
  auto Buffer = MemoryBuffer::getFile(Path);
  return Buffer ? (*Buffer)->getBuffer().str() : std::string("<missing>");
}

/// PATH holds only Dir while it lives; a stand-in "xdg-open" there copies
/// the file it is asked to show beside itself and succeeds.
struct ViewerPath {
  // Changes the environment of the whole process. Declare it after its ScratchDir: destruction
  // runs in reverse, so PATH is restored before the directory disappears.
  ViewerPath(const ScratchDir &Dir, bool WithViewer) {
    // The value is copied at once because the pointer from getenv() may become invalid with the
    // setenv() below.
    if (const char *Old = getenv("PATH"))
      Saved = Old;
    if (WithViewer) {
      std::string Script = Dir.file("xdg-open");
      std::error_code EC;
      {
        // The inner scope closes the stream, so the script is completely written and no longer
        // open for writing when it is run.
        raw_fd_ostream OS(Script, EC);
        // The script calls /bin/cp by its full path, since the PATH it inherits holds only the
        // scratch directory.
        OS << "#!/bin/sh\n/bin/cp \"$1\" \"" << Dir.file("viewed") << "\"\nexit 0\n";
      }
      // Without the execute permission the script could not be started as a program.
      sys::fs::setPermissions(Script, sys::fs::perms(0755));
    }
    setenv("PATH", std::string(Dir.Path).c_str(), 1);
  }
  ~ViewerPath() { setenv("PATH", Saved.c_str(), 1); }
  std::string Saved;
};

/// A node and an edge that supply their own label and styles.
struct StyledNode : SarvothDepGraphNode {
  // Tests create nodes with a bare new and often drop the pointer: constructing one with G is
  // enough to make it appear in the printed graph.
  StyledNode(SarvothDepGraph &G, std::string Label = "", SmallVector<int, 4> Styles = {})
      : SarvothDepGraphNode(G), Label(std::move(Label)), Styles(Styles) {}
  // An empty label falls back to the base class, which the cluster test expects to print as the
  // node's id, such as N3.
  std::string getLabel() const override { return Label.empty() ? SarvothDepGraphNode::getLabel() : Label; }
  SmallVector<int, 4> getAttributes() const override { return Styles; }
  std::string Label;
  SmallVector<int, 4> Styles;
};

struct StyledEdge : SarvothDepGraphEdge {
  StyledEdge(SarvothDepGraph &G, SarvothDepGraphNode *From, SarvothDepGraphNode *To, std::string Label = "",
             SmallVector<int, 4> Styles = {})
      : SarvothDepGraphEdge(G, From, To), Label(std::move(Label)), Styles(Styles) {}
  // An empty label has no fallback here: the edge is printed without one.
  std::string getLabel() const override { return Label; }
  SmallVector<int, 4> getAttributes() const override { return Styles; }
  std::string Label;
  SmallVector<int, 4> Styles;
};

// Writes G to a named file and returns its text. The handle is destroyed before the file is read,
// so each use also shows that a named file outlives its handle; ScratchDir removes it afterwards.
std::string written(const SarvothDepGraph &G, SarvothGraphFormat Format,
                    const std::vector<SarvothGraphCluster> *Clusters = nullptr) {
  ScratchDir Dir;
  std::string Path = Dir.file("g");
  {
    SarvothTempFile File(Path);
    writeSarvothGraph(File, G, Clusters, /*View=*/false, Format);
    EXPECT_FALSE(File.Temporary);
  }
  return readFile(Path);
}

//===----------------------------------------------------------------------===//
// Texts of the frame.
//===----------------------------------------------------------------------===//

TEST(GraphTexts, EmptyDependencyGraphInEveryFormat) {
  SarvothDepGraph G;
  // The empty line before the closing brace is the newline of the rank chain, and no newline
  // follows the brace.
  EXPECT_EQ(written(G, GraphFormatDot),
            "Digraph DGraph {\n    style=filled;\n    node [fillcolor=white, style=\"filled\"];\n\n}");
  // Nothing of the graph but the rank chain's newline, which is DOT text in
  // every format.
  EXPECT_EQ(written(G, 2), "\n");
  // The same rank-chain newline appears here as the empty line between the opening and closing
  // graph tags.
  EXPECT_EQ(written(G, GraphFormatGraphML),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:y=\"http://www.yworks.com/xml/graphml\" xmlns:yed=\"http://www.yworks.com/xml/yed/3\" "
            "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
            "http://www.yworks.com/xml/schema/graphml/1.1/ygraphml.xsd\">\n"
            "    <key for=\"node\" id=\"dngfx\" yfiles.type=\"nodegraphics\"/>\n"
            "    <key for=\"edge\" id=\"degfx\" yfiles.type=\"edgegraphics\"/>\n"
            "    <graph id=\"G\" edgedefault=\"undirected\">\n"
            "\n"
            "    </graph>\n"
            "</graphml>");
}

// Pins the text of each style code and how the codes combine. Code 4 is a line colour on its own,
// but becomes the fill colour when 7 is anywhere in the list, before or after it.
TEST(GraphTexts, StyleLists) {
  // A code without text still takes its place between separators: {0, 1} joins "" and "style=bold"
  // into ", style=bold". Unknown codes behave like 0, so {9, -1, 6} gives two empty entries and ",
  // , color=blue".
  struct Case {
    std::vector<SarvothGraphStyle> Styles;
    const char *Text;
  } Cases[] = {
      {{}, ""},
      {{7, 4}, "style=filled, fillcolor=red"},
      {{4, 7}, "fillcolor=red, style=filled"},
      {{4}, "color=red"},
      {{0, 1}, ", style=bold"},
      {{0}, ""},
      {{0, 7}, ", style=filled"},
      {{2, 3, 5, 6}, "style=dashed, color=black, color=green, color=blue"},
      {{9, -1, 6}, ", , color=blue"},
  };
  // The message gives the length of the list, which helps to find the failing row.
  for (const Case &C : Cases)
    EXPECT_EQ(formatDotAttributes(C.Styles), C.Text) << "list of " << C.Styles.size();
}

TEST(GraphTexts, EdgesInBothFormats) {
  // The arguments after the two ends are an id prefix and a number, which DOT output leaves out,
  // then label, format, indentation and styles. With neither label nor styles there are no
  // brackets.
  EXPECT_EQ(formatGraphEdge("a", "b", "de", 3, "", GraphFormatDot, 4, {}), "    a -> b;\n");
  EXPECT_EQ(formatGraphEdge("a", "b", "de", 3, "x", GraphFormatDot, 2, {}), "  a -> b[label=\"x\"];\n");
  // Attributes follow the order of the list, so 6 before 2 puts the colour before the dash style.
  EXPECT_EQ(formatGraphEdge("a", "b", "de", 3, "", GraphFormatDot, 0, {6, 2}), "a -> b[color=blue, style=dashed];\n");
  // The label comes before the styles.
  EXPECT_EQ(formatGraphEdge("a", "b", "de", 3, "x", GraphFormatDot, 0, {1}), "a -> b[label=\"x\", style=bold];\n");
  // A list of codes without DOT attributes still opens the brackets.
  EXPECT_EQ(formatGraphEdge("a", "b", "de", 3, "", GraphFormatDot, 0, {0}), "a -> b[];\n");

  // GraphML builds the id from prefix and number, "de" and 3 giving "de3", and drops the label.
  // The indentation of 8 applies to both lines.
  EXPECT_EQ(formatGraphEdge("a", "b", "de", 3, "ignored", GraphFormatGraphML, 8, {}),
            "        <edge id=\"de3\" source=\"a\" target=\"b\">\n        </edge>\n");
  // An empty prefix leaves the bare number as id. Attributes follow list order: 0 writes a width
  // of 0.5 here although it has no text in DOT, while 7 adds nothing and does not change how 4 is
  // written.
  EXPECT_EQ(formatGraphEdge("a", "b", "", 7, "", GraphFormatGraphML, 0, {0, 1, 2, 3, 7, 4, 5, 6}),
            "<edge id=\"7\" source=\"a\" target=\"b\">\n"
            "<data key=\"degfx\">\n"
            "    <y:PolyLineEdge>\n"
            "        <y:Arrows source=\"none\" target=\"standard\"/>\n"
            "        <y:LineStyle width=\"0.5\" width=\"2.0\" type=\"dashed\" color=\"#000000\" color=\"#FF0000\" "
            "color=\"#00FF00\" color=\"#0000FF\"/>\n"
            "    </y:PolyLineEdge>\n"
            "</data>\n"
            "</edge>\n");
  // A format that is neither DOT nor GraphML gives an empty text, even with a label and styles.
  EXPECT_EQ(formatGraphEdge("a", "b", "de", 1, "x", 5, 4, {1}), "");
}

TEST(GraphTexts, NodeGraphicsBlock) {
  // The third argument colours the text and the fourth fills the shape. The indentation of 4 moves
  // the whole block, nested lines included.
  EXPECT_EQ(formatYEdShapeNode("r1 = MOV r0", 4, "#000000", "#FFCC00"),
            "    <data key=\"dngfx\">\n"
            "        <y:ShapeNode>\n"
            "            <y:Fill color=\"#FFCC00\"/>\n"
            "            <y:NodeLabel textColor=\"#000000\">r1 = MOV r0</y:NodeLabel>\n"
            "        </y:ShapeNode>\n"
            "    </data>\n");
}

TEST(GraphTexts, LabelsAndNamesAreEscaped) {
  // Searching for a fragment keeps this check on the escaped label alone; the previous test covers
  // the surrounding block.
  EXPECT_NE(formatYEdShapeNode("a<b & \"c\"", 0, "#000000", "#FFCC00")
                .find(">a&lt;b &amp; &quot;c&quot;</y:NodeLabel>"),
            std::string::npos);
  // Both ends and the id prefix are escaped too, so the quote in the prefix cannot end the id
  // attribute early.
  EXPECT_EQ(formatGraphEdge("N&1", "N<2", "p\"", 0, "", GraphFormatGraphML, 0, {}),
            "<edge id=\"p&quot;0\" source=\"N&amp;1\" target=\"N&lt;2\">\n</edge>\n");
  // In DOT a quote gets a backslash and a backslash is doubled: the label say "x\y" is written as
  // say \"x\\y\".
  EXPECT_EQ(formatGraphEdge("a", "b", "", 0, "say \"x\\y\"", GraphFormatDot, 0, {}),
            "a -> b[label=\"say \\\"x\\\\y\\\"\"];\n");
  // A name of letters, digits and underscores stays bare; the blank and the quote in the next one
  // force quotes around it and a backslash before the inner quote.
  EXPECT_EQ(formatDotId("cluster_plain_1"), "cluster_plain_1");
  EXPECT_EQ(formatDotId("cluster_a b\"c"), "\"cluster_a b\\\"c\"");
}

//===----------------------------------------------------------------------===//
// Files, temporary files and the viewer.
//===----------------------------------------------------------------------===//

TEST(GraphFiles, TemporaryFileWithoutViewIsRemovedWithTheHandle) {
  SarvothDepGraph G;
  std::string Name;
  {
    SarvothTempFile File;
    writeSarvothGraph(File, G, nullptr, /*View=*/false, GraphFormatDot);
    // The name is chosen during writing, and it is copied because the handle is gone by the time
    // of the last check.
    Name = File.Name;
    EXPECT_TRUE(File.Temporary);
    EXPECT_TRUE(StringRef(sys::path::filename(Name)).startswith("G"));
    EXPECT_EQ(sys::path::extension(Name), ".dot");
    EXPECT_TRUE(sys::fs::exists(Name));
    // The closing brace can be read while the handle is still alive, so the content does not wait
    // for the handle's destructor to reach the disk.
    EXPECT_EQ(readFile(Name).back(), '}');
  }
  EXPECT_FALSE(sys::fs::exists(Name));
}

TEST(GraphFiles, ViewedFilesAreShownAndRemovedByTheViewer) {
  ScratchDir Dir;
  ViewerPath Path(Dir, /*WithViewer=*/true);
  SarvothDepGraph G;
  new StyledNode(G, "only");

  // A new temporary file, shown: the viewer removed it, the handle no
  // longer owns it.
  std::string Temporary;
  {
    SarvothTempFile File;
    writeSarvothGraph(File, G, nullptr, /*View=*/true, GraphFormatDot);
    Temporary = File.Name;
    EXPECT_FALSE(File.Temporary);
    EXPECT_FALSE(sys::fs::exists(Temporary));
  }
  EXPECT_NE(readFile(Dir.file("viewed")).find("N0[label=\"only\"];"), std::string::npos);
  // Each case deletes the copy, so the next check cannot be satisfied by an earlier showing.
  sys::fs::remove(Dir.file("viewed"));

  // A named file, shown and removed; the handle keeps its name.
  std::string Named = Dir.file("named.dot");
  {
    SarvothTempFile File(Named);
    writeSarvothGraph(File, G, nullptr, /*View=*/true, GraphFormatDot);
    EXPECT_EQ(File.Name, Named);
    EXPECT_FALSE(File.Temporary);
    EXPECT_FALSE(sys::fs::exists(Named));
  }
  EXPECT_TRUE(sys::fs::exists(Dir.file("viewed")));
  sys::fs::remove(Dir.file("viewed"));

  // GraphML is never shown.
  std::string GraphML = Dir.file("g.graphml");
  {
    SarvothTempFile File(GraphML);
    writeSarvothGraph(File, G, nullptr, /*View=*/true, GraphFormatGraphML);
  }
  // With View set, a GraphML file is still left in place, and no new copy appears.
  EXPECT_TRUE(sys::fs::exists(GraphML));
  EXPECT_FALSE(sys::fs::exists(Dir.file("viewed")));
}

TEST(GraphFiles, WithoutAViewerTheShownFileStays) {
  ScratchDir Dir;
  ViewerPath Path(Dir, /*WithViewer=*/false);
  SarvothDepGraph G;
  std::string Name;
  {
    SarvothTempFile File;
    // Capturing keeps the messages about the missing viewer out of the test output; the text is
    // not checked.
    testing::internal::CaptureStderr();
    writeSarvothGraph(File, G, nullptr, /*View=*/true, GraphFormatDot);
    testing::internal::GetCapturedStderr();
    Name = File.Name;
    // The handle has given up ownership, so its destructor leaves the file and the test has to
    // delete it itself.
    EXPECT_FALSE(File.Temporary);
  }
  EXPECT_TRUE(sys::fs::exists(Name));
  sys::fs::remove(Name);
}

TEST(GraphFiles, AnUnopenableFileIsReportedAndNothingIsWritten) {
  ScratchDir Dir;
  // The parent directories do not exist, so opening fails; the last checks show that no file
  // appears at that path.
  std::string Path = Dir.file("missing/dir/g.dot");
  SarvothDepGraph G;
  SarvothTempFile File(Path);
  testing::internal::CaptureStderr();
  writeSarvothGraph(File, G, nullptr, /*View=*/false, GraphFormatDot);
  std::string Error = testing::internal::GetCapturedStderr();
  EXPECT_NE(Error.find("cannot open the graph file '" + Path + "'"), std::string::npos) << Error;
  EXPECT_FALSE(sys::fs::exists(Path));
  EXPECT_FALSE(File.Temporary);
}

//===----------------------------------------------------------------------===//
// The dependency-graph printer.
//===----------------------------------------------------------------------===//

TEST(DepGraphPrinter, NodesKeepTheirIdsAndClustersHoldTheirMembers) {
  SarvothDepGraph G;
  // Takes id 0 and is removed before printing, so the output starts at N1: the remaining nodes are
  // not renumbered.
  auto *Removed = new StyledNode(G);
  auto *A = new StyledNode(G, "a", {0});
  // The styles {0, 7} give ", style=filled"; after the label and its own separator this becomes
  // [label="b", , style=filled]. Node a has only {0}, whose text is empty, so no separator follows
  // its label.
  auto *B = new StyledNode(G, "b", {0, 7});
  auto *C = new StyledNode(G);
  new StyledEdge(G, A, B);
  new StyledEdge(G, B, C, "dep", {4});
  G.removeNode(Removed);
  // The third node stays outside the cluster, so the expected text can show that it is printed
  // after the group and before the edges.
  std::vector<SarvothGraphCluster> Clusters = {{"grp", {A, B}}};

  EXPECT_EQ(written(G, GraphFormatDot, &Clusters),
            "Digraph DGraph {\n    style=filled;\n    node [fillcolor=white, style=\"filled\"];\n"
            "\n"
            "    subgraph cluster_grp {\n"
            "        label=\"grp\"; fillcolor=grey;\n"
            "        N1[label=\"a\"];\n"
            "        N2[label=\"b\", , style=filled];\n"
            "    }\n"
            "    N3[label=\"N3\"];\n"
            "    N1 -> N2;\n"
            "    N2 -> N3[label=\"dep\", color=red];\n"
            "}");

  std::string GraphML = written(G, GraphFormatGraphML, &Clusters);
  EXPECT_NE(GraphML.find("        <node id=\"grp\">\n"
                         "            <graph id=\"grp:\">\n"
                         "            <node id=\"N1\">\n"),
            std::string::npos)
      << GraphML;
  // The first and last occurrence coincide, so a cluster member is not printed a second time
  // outside its cluster.
  EXPECT_EQ(GraphML.find("<node id=\"N1\">"), GraphML.rfind("<node id=\"N1\">"));
  EXPECT_NE(GraphML.find("        <node id=\"N3\">\n"), std::string::npos);
  // The edge without label or styles has no data child.
  EXPECT_NE(GraphML.find("        <edge id=\"0\" source=\"N1\" target=\"N2\">\n        </edge>\n"),
            std::string::npos);
  // Style 4 on the second edge arrives as a GraphML line colour.
  EXPECT_NE(GraphML.find("<y:LineStyle color=\"#FF0000\"/>"), std::string::npos);
}

TEST(DepGraphPrinter, RankChainAndGroups) {
  SarvothDepGraph G;
  // The graph is empty, so these texts come from the ranks alone. The ids 2, 0 are printed in
  // ascending order as N0; N2, and the empty third rank still gets its place C2 in the chain.
  SarvothGraphRanks Ranks = {{2, 0}, {1}, {}};
  SarvothDepGraphPrinter Printer;
  // The rank text is the same DOT text for both formats.
  for (SarvothGraphFormat Format : {GraphFormatDot, GraphFormatGraphML}) {
    std::string Out;
    raw_string_ostream OS(Out);
    Printer.printDepGraph(OS, G, nullptr, Ranks, Format, 4);
    EXPECT_EQ(OS.str(), "    C0     -> C1     -> C2\n"
                        "    { rank=same; C0; N0; N2;}\n"
                        "    { rank=same; C1; N1;}\n"
                        "    { rank=same; C2;}\n");
  }
}

TEST(DepGraphPrinter, ClusterNamesAndLabelsAreEscaped) {
  SarvothDepGraph G;
  auto *A = new StyledNode(G, "x < y & \"z\"");
  std::vector<SarvothGraphCluster> Clusters = {{"a&b<c", {A}}};
  std::string Dot = written(G, GraphFormatDot, &Clusters);
  // DOT leaves & and < as they are but needs quotes around such a cluster name; GraphML below
  // replaces both with entities.
  EXPECT_NE(Dot.find("    subgraph \"cluster_a&b<c\" {\n        label=\"a&b<c\"; fillcolor=grey;\n"),
            std::string::npos)
      << Dot;
  EXPECT_NE(Dot.find("N0[label=\"x < y & \\\"z\\\"\"];"), std::string::npos) << Dot;
  std::string GraphML = written(G, GraphFormatGraphML, &Clusters);
  EXPECT_NE(GraphML.find("<node id=\"a&amp;b&lt;c\">"), std::string::npos) << GraphML;
  EXPECT_NE(GraphML.find(">x &lt; y &amp; &quot;z&quot;</y:NodeLabel>"), std::string::npos) << GraphML;
}

} // namespace
