//===- SarvothModifierPhases.h - Modifier nodes folded after selection -*- C++ -*-===//
//
// Lowering and the DAG combines express operand modifiers as nodes of their
// own (in:ABS ... in:WIDEN.L for sources, out:CLAMP... and out:SPLAT_BIT0
// for results). Selection leaves them in place; after it, four walks fold
// them into the modifier operands of the selected instructions:
//
//  1. destination fold (bottom-up): in:ABS, in:NEG and the output modifiers
//     into the destination modifier of the single-use instruction that
//     makes their operand;
//  2. output modifiers (bottom-up): that fold once more, else the node is
//     selected as an instruction of its own;
//  3. source fold (top-down): chains of input-modifier nodes feeding a
//     selected instruction's sources into the sources' modifier words;
//  4. input modifiers (top-down): what is left is selected as instructions
//     of its own, and the instruction it became gets the source fold.
//
// A fold sets a family to a code only where the family still holds its
// default: a second clamp is never merged into a first.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_ISEL_SARVOTHMODIFIERPHASES_H
#define SARVOTH_ISEL_SARVOTHMODIFIERPHASES_H

#include "SarvothDAGRewritePhase.h"
#include "SarvothOperandRoles.h"

#include "llvm/ADT/STLExtras.h"

#include <cstdint>
#include <utility>

namespace llvm {
class MCSubtargetInfo;
class SDNode;
class SDValue;

namespace Sarvoth {

/// Whether N is one of the fourteen modifier node kinds.
bool isModifierNode(const SDNode *N);
/// The (family, member) candidates of a modifier kind, in the order a fold
/// tries them, written to Out (room for 3); their number, 0 for another
/// opcode.
unsigned getModifierKindCandidates(unsigned Kind, std::pair<unsigned, unsigned> *Out);
/// Whether N is one of the ten input-modifier kinds.
bool isInputModifierNode(const SDNode *N);
/// Whether N is a modifier kind that may go into a destination modifier
/// (in:ABS, in:NEG and the four output modifiers).
bool isDestinationFoldable(const SDNode *N);

/// Sets, in the unshifted word of Role of Opcode's available form, the
/// family of the first of the modifier kind's candidates that the role has
/// to that candidate's code. False, with Word unchanged, when the role has
/// none of the families or the family already holds a non-default member.
bool setModifierOfKind(unsigned Kind, unsigned Opcode, OperandRole Role, const MCSubtargetInfo &STI,
                       uint64_t &Word);

/// Folds the destination-foldable modifier node N into the destination
/// modifier of the machine node that makes its operand, when that node has
/// N as its only use. N's uses then read that node.
bool foldIntoDestinationModifier(SelectionDAG &DAG, SDNode *N);

/// Folds the input-modifier chains feeding N's sources into their modifier
/// words, N a selected instruction; false when nothing changed.
bool foldSourceModifiers(SelectionDAG &DAG, SDNode *N);

} // namespace Sarvoth

/// Selects a modifier node that no fold took as instructions of its own,
/// and gives the node it became (null when it was reported instead).
using SarvothModifierSelector = function_ref<SDNode *(SDNode *)>;

class SarvothDestModifierFoldPhase : public SarvothDAGRewritePhase {
public:
  explicit SarvothDestModifierFoldPhase(SelectionDAG &DAG) : SarvothDAGRewritePhase(DAG, /*TopDown=*/false) {}

protected:
  bool visitNode(SDNode *N) override;
};

/// A walk that hands the modifier nodes no fold takes to selection.
class SarvothSelectingModifierPhase : public SarvothDAGRewritePhase {
protected:
  SarvothSelectingModifierPhase(SelectionDAG &DAG, bool TopDown, SarvothModifierSelector Select)
      : SarvothDAGRewritePhase(DAG, TopDown), Select(Select) {}

  SarvothModifierSelector Select;
};

class SarvothOutputModifierPhase : public SarvothSelectingModifierPhase {
public:
  SarvothOutputModifierPhase(SelectionDAG &DAG, SarvothModifierSelector Select)
      : SarvothSelectingModifierPhase(DAG, /*TopDown=*/false, Select) {}

protected:
  bool visitNode(SDNode *N) override;
};

class SarvothSourceModifierFoldPhase : public SarvothDAGRewritePhase {
public:
  explicit SarvothSourceModifierFoldPhase(SelectionDAG &DAG) : SarvothDAGRewritePhase(DAG, /*TopDown=*/true) {}

protected:
  bool visitNode(SDNode *N) override;
};

class SarvothInputModifierSelectPhase : public SarvothSelectingModifierPhase {
public:
  SarvothInputModifierSelectPhase(SelectionDAG &DAG, SarvothModifierSelector Select)
      : SarvothSelectingModifierPhase(DAG, /*TopDown=*/true, Select) {}

protected:
  bool visitNode(SDNode *N) override;
};

/// The four walks in their order, each on a fresh phase object.
void runModifierPhases(SelectionDAG &DAG, SarvothModifierSelector Select);

} // namespace llvm

#endif
