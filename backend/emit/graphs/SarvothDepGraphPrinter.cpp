//===- SarvothDepGraphPrinter.cpp - The dependency graph as a picture -----===//
//
// The body of writeSarvothGraph: the rank chain and rank groups, clusters,
// the nodes no cluster wrote, then every edge. Nodes and edges keep their
// graph ids; removed ones leave gaps.
//
//===----------------------------------------------------------------------===//

#include "SarvothDepGraph.h"
#include "SarvothGraphPrinters.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

// Turns a dependency graph into DOT or GraphML text. SarvothDepGraphPrinter walks the graph and
// decides order and nesting, while the inner node printer and the edge printer write the single
// items; both are optional, and a missing one drops its items silently. Node and edge output meet
// through nodeId, which names a node by its graph id, so both sides must keep using the same form.
static std::string nodeId(const SarvothDepGraphNode &N) { return "N" + std::to_string(N.getId()); }

void SarvothDepGraphPrinter::printDepGraph(raw_ostream &OS, const SarvothDepGraph &G,
                                           const std::vector<SarvothGraphCluster> *Clusters,
                                           const SarvothGraphRanks &Ranks, SarvothGraphFormat Format,
                                           unsigned Indent) const {
  // The rank chain and groups are DOT text whatever the format.
  for (size_t K = 0; K < Ranks.size(); ++K)
    OS.indent(Indent) << (K ? " -> " : "") << "C" << K;
  OS << "\n";
  for (size_t K = 0; K < Ranks.size(); ++K) {
    // For rank 1 with nodes 4 and 7 the line reads { rank=same; C1; N4; N7;}, which makes DOT
    // place the nodes level with chain entry C1.
    OS.indent(Indent) << "{ rank=same; C" << K << ";";
    for (unsigned Id : Ranks[K])
      OS << " N" << Id << ";";
    OS << "}\n";
  }

  // One bit per node slot, rounded up to whole 32-bit words.
  BitVector Written(alignTo(G.nodes().size(), 32));
  if (Clusters && (Format == GraphFormatDot || Format == GraphFormatGraphML)) {
    for (const SarvothGraphCluster &C : *Clusters) {
      if (Format == GraphFormatDot) {
        // Graphviz draws a box round a subgraph whose name begins with "cluster", so the prefix is
        // needed.
        OS.indent(Indent) << "subgraph " << formatDotId("cluster_" + C.Name) << " {\n";
        OS.indent(Indent + 4) << "label=\"" << escapeDotQuoted(C.Name) << "\"; fillcolor=grey;\n";
      } else {
        // GraphML nests by putting a graph inside a node; the colon appended to the inner id keeps
        // it apart from the node's.
        OS.indent(Indent) << "<node id=\"" << escapeGraphML(C.Name) << "\">\n";
        OS.indent(Indent + 4) << "<graph id=\"" << escapeGraphML(C.Name) << ":\">\n";
      }
      for (const SarvothDepGraphNode *N : C.Nodes) {
        if (!N)
          continue;
        if (Inner)
          Inner->printDepNode(OS, *N, Format, Indent + 4);
        // Marks the node so that the loose pass below skips it; a node listed in two clusters is
        // still written in both.
        if (N->getId() < Written.size())
          Written.set(N->getId());
      }
      if (Format == GraphFormatDot) {
        OS.indent(Indent) << "}\n";
      } else {
        OS.indent(Indent + 4) << "</graph>\n";
        OS.indent(Indent) << "</node>\n";
      }
    }
  }

  for (const SarvothDepGraphNode *N : G.nodes())
    if (N && !Written.test(N->getId()) && Inner)
      Inner->printDepNode(OS, *N, Format, Indent);
  for (const SarvothDepGraphEdge *E : G.edges())
    if (E && Edges)
      Edges->print(OS, *E, Format, Indent);
}

void SarvothDepNodePrinter::printDot(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *,
                                     unsigned Indent, StringRef) const {
  const auto *N = E.Node;
  if (!N)
    return;
  OS.indent(Indent) << nodeId(*N) << "[label=\"" << escapeDotQuoted(N->getLabel()) << "\"";
  std::string Attributes = formatDotAttributes(N->getAttributes());
  // Skipped for empty text so that no dangling comma follows the label.
  if (!Attributes.empty())
    OS << ", " << Attributes;
  OS << "];\n";
}

void SarvothDepNodePrinter::printGraphML(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *,
                                         unsigned Indent, StringRef) const {
  const auto *N = E.Node;
  if (!N)
    return;
  OS.indent(Indent) << "<node id=\"" << nodeId(*N) << "\">\n";
  OS << formatYEdShapeNode(N->getLabel(), Indent + 4, "#000000", "#FFCC00");
  OS.indent(Indent) << "</node>\n";
}

// Both ends are dereferenced and must not be null. The empty prefix makes the GraphML id the bare
// edge number, such as 7.
void SarvothDepEdgePrinter::print(raw_ostream &OS, const SarvothDepGraphEdge &E, SarvothGraphFormat Format,
                                  unsigned Indent) const {
  OS << formatGraphEdge(nodeId(*E.getFrom()), nodeId(*E.getTo()), "", E.getId(), E.getLabel(), Format, Indent,
                        E.getAttributes());
}
