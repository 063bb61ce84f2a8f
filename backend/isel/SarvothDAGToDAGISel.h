//===- SarvothDAGToDAGISel.h - The GPU's instruction selector ---*- C++ -*-===//
//
// The selector of every OpenCL kernel and graphics shader: the framework
// builds one selection DAG per basic block and, for each, calls
// PreprocessISelDAG, Select on every node, then PostprocessISelDAG. Select
// handles the register-part kinds, the segment bases, the varying loads and
// calls with code of its own, and leaves the rest to the matcher generated
// from td/SarvothISel.td, through the pattern hooks of
// SarvothISelPatternHooks.cpp.
//
// Whatever an application's kernel makes, selection finishes: a node that
// neither that code nor any pattern selects is reported as an error naming
// its kind and types and replaced by undefined values, instead of ending the
// process as the framework would. The first such node of a function is the
// one reported; its machine code is then abandoned, so that no later machine
// pass (register allocation, the printers) meets the half-selected function.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_ISEL_SARVOTHDAGTODAGISEL_H
#define SARVOTH_ISEL_SARVOTHDAGTODAGISEL_H

#include "SarvothISD.h"
#include "SarvothModifierWords.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/SelectionDAGISel.h"

#include <cstdint>
#include <vector>

namespace llvm {
class SarvothTargetMachine;

/// Keeps the selector's cached defaults placeholder valid: when the DAG
/// deletes the node, the cache takes its replacement (which may be null).
class SarvothPlaceholderListener : public SelectionDAG::DAGUpdateListener {
public:
  SarvothPlaceholderListener(SelectionDAG &DAG, SDNode *&Cache) : DAGUpdateListener(DAG), Cache(Cache) {}
  void NodeDeleted(SDNode *N, SDNode *E) override;

private:
  SDNode *&Cache;
};

/// Four node slots that a phase keeps across its walk; a deleted node's
/// first slot is cleared. Registered for one walk and unregistered, in
/// last-in first-out order, when it goes.
class SarvothNodeSlotsListener : public SelectionDAG::DAGUpdateListener {
public:
  explicit SarvothNodeSlotsListener(SelectionDAG &DAG) : DAGUpdateListener(DAG) {}
  void NodeDeleted(SDNode *N, SDNode *E) override;

  SDNode *Slots[4] = {};
};

/// Gives the generated complex-pattern hook a name of its own, so that the
/// selector's hook can answer the matcher's last resort first.
class SarvothGeneratedMatcher : public SelectionDAGISel {
public:
  using SelectionDAGISel::SelectionDAGISel;

protected:
  virtual bool checkGeneratedComplexPattern(SDNode *Root, SDNode *Parent, SDValue N, unsigned PatternNo,
                                            SmallVectorImpl<std::pair<SDValue, SDNode *>> &Result) = 0;
};

class SarvothDAGToDAGISel : public SarvothGeneratedMatcher {
public:
  /// Comparison classes of the select conditions.
  enum ConditionClass { CondOrdered, CondUnordered, CondEquality, CondSigned, CondUnsigned };

  /// The default shader-resource-table index kinds.
  enum SRTKind : unsigned { SRTImage, SRTAttribute, SRTUniform, SRTSampler, SRTTexture, NumSRTKinds };

  explicit SarvothDAGToDAGISel(SarvothTargetMachine &TM);
  ~SarvothDAGToDAGISel() override;

  StringRef getPassName() const override;
  bool runOnMachineFunction(MachineFunction &MF) override;

  void PreprocessISelDAG() override;
  void PostprocessISelDAG() override;
  void Select(SDNode *N) override;
  bool SelectInlineAsmMemoryOperand(const SDValue &Op, unsigned ConstraintID,
                                    std::vector<SDValue> &OutOps) override;
  bool ComplexPatternFuncMutatesDAG() const override { return false; }

  /// The i64 target constant 0x40000000 of the current DAG, built on first
  /// use: the defaults of a modifier role.
  SDValue getDefaultsPlaceholder();

  /// The varying loads: the node rebuilt with its modifiers in place of the
  /// control word, for the matcher; N itself when N was reported; null for
  /// any other node.
  SDNode *SelectVaryingLoad(SDNode *N);

  /// Selects a modifier node that no fold took, as instructions of its
  /// own; the node it became.
  SDNode *selectModifierNode(SDNode *N);

  /// Rewrites the first memory operand of the memory instructions of target
  /// intrinsics to the function's dependency values.
  void assignDependencyValues();
  /// Gives loads and stores the segment of their address space in their
  /// destination modifiers; an invariant constant-pool operand to those
  /// that read the constant segment.
  void assignMemorySegments();

  /// Whether the function's module needs null pointers kept apart from the
  /// segment bases: it holds an OpenCL kernel or an ordinary function.
  static bool needsPreserveNull(const Module &M);

  const SarvothSubtarget &getSubtarget() const { return *Subtarget; }
  uint32_t getDefaultSRTIndex(SRTKind Kind) const { return DefaultSRTIndex[Kind]; }

  //===--- Pattern hooks (SarvothISelPatternHooks.cpp). ---===//

  /// A constant, global address or uniform word in target form.
  bool selectImmediate(SDValue N, SDValue &Out);
  /// Base + (extended index << shift): base, index, shift and the index's
  /// modifier word.
  template <bool Signed, bool Exchange>
  bool selectBaseIndex(SDValue N, SDValue &Base, SDValue &Index, SDValue &Shift, SDValue &IndexMods);
  /// A comparison condition of the class, as the select's destination
  /// modifier operand.
  template <ConditionClass Class, unsigned Opcode> bool selectCondition(SDValue N, SDValue &Out);

  /// The operand of a pattern's code-list key.
  SDValue encodeModifierKey(uint64_t Key);
  /// Reports modifiers the instruction cannot hold on this core; the
  /// defaults placeholder stands in.
  SDValue refuseModifiers(StringRef Instruction);
  /// A modifier operand made from codes for an instruction's role, as an i64
  /// target constant.
  SDValue getModifierOperand(unsigned Opcode, OperandRole Role, ArrayRef<uint16_t> Codes, const SDLoc &DL);
  /// The codes merged into the word a constant node holds, at its location.
  SDValue mergeModifierOperand(SDValue Word, unsigned Opcode, OperandRole Role, ArrayRef<uint16_t> Codes);
  /// The lane groups of a permute by the group constant.
  SDValue encodePermuteGroups(uint64_t Groups, unsigned Opcode);
  /// The destination word of a simple texture sample from its control
  /// word: skip when the control word's bit 28 is set, then the level of
  /// detail code (none for 0).
  SDValue encodeTextureSampleModifiers(uint64_t ControlWord, unsigned Opcode, uint16_t LevelOfDetail);
  /// An f32 immediate from a float constant or the bits of an integer one.
  SDValue getF32Immediate(SDValue N);
  /// The top bit index of the scalar of the value type a constant numbers.
  SDValue getScalarTopBit(const ConstantSDNode *N);
  /// An add whose operand 0, when a multiply, has one use, or else whose
  /// operand 1 has one use.
  bool isAddOfSingleUseMul(const SDNode *N) const;
  /// Whether a texture instruction of this descriptor word takes derivatives
  /// across the quad in this function, and so must be its converting,
  /// convergent form.
  bool isConvergentTextureDescriptor(uint64_t Descriptor) const;

  bool CheckComplexPattern(SDNode *Root, SDNode *Parent, SDValue N, unsigned PatternNo,
                           SmallVectorImpl<std::pair<SDValue, SDNode *>> &Result) override;

  /// The complex-pattern number of the matcher's last resort: reports the
  /// node and replaces it by undefined values.
  static constexpr unsigned UnselectablePattern = 255;

  /// The generated matcher's hooks.
#define CheckComplexPattern checkGeneratedComplexPattern
#define GET_DAGISEL_DECL
#include "SarvothGenDAGISel.inc"
#undef CheckComplexPattern

private:
  void selectRegisterExtract(SDNode *N);
  void selectRegisterInsert(SDNode *N);
  void selectRegisterPropagation(SDNode *N);
  void selectSegmentBase(SDNode *N);
  void selectCall(SDNode *N);
  /// BR and BRCOND: the branch rows take their target in an immediate
  /// source, a type the generated matcher cannot give a basic block.
  void selectBranch(SDNode *N);
  /// Maps a target intrinsic's number to the generated patterns' number,
  /// and reports an intrinsic of another target. False when the node was
  /// replaced.
  bool mapIntrinsicNumber(SDNode *N);
  /// Reports N as a node selection cannot make, when it is the function's
  /// first, and replaces its values by undefined ones (its chain by its
  /// input chain).
  /// PatternNumbered: an intrinsic call's number operand is in the patterns'
  /// numbering already (false before mapIntrinsicNumber has mapped it).
  void reportUnselectable(SDNode *N, const Twine &Why, bool PatternNumbered = true);
  /// The error naming N's kind and types.
  void reportUnselectableNode(SDNode *N, const Twine &Why, bool PatternNumbered);
  /// Replaces N's values by undefined ones and its chain by its input chain.
  void replaceByUndefined(SDNode *N);
  /// The name of N's operation for a message; an intrinsic call by the name
  /// of its intrinsic, its number operand in the patterns' numbering when
  /// PatternNumbered, else in the catalogue's or LLVM's.
  std::string getOperationName(const SDNode *N, bool PatternNumbered = true) const;
  /// Runs the generated matcher table, followed by the last resort, on N.
  void selectCodeWithFallback(SDNode *N, const unsigned char *Table, unsigned TableSize);
  /// The machine node of a modifier operand's default word for a role.
  SDValue getDefaultsWordOperand(unsigned Opcode, OperandRole Role, const SDLoc &DL);
  void printDAG(StringRef When) const;

  const SarvothSubtarget *Subtarget = nullptr;
  const SarvothTargetMachine &SarvothTM;
  const TargetInstrInfo &InstrInfo;
  SDNode *CachedDefaultsPlaceholder = nullptr;
  /// A node of the current function could not be selected.
  bool SelectionFailed = false;
  SarvothPlaceholderListener PlaceholderListener;
  uint32_t DefaultSRTIndex[NumSRTKinds] = {};
  /// The generated table inside a scope whose second child is the last
  /// resort, built on first use.
  std::vector<unsigned char> GuardedTable;
};

FunctionPass *createSarvothISelDag(SarvothTargetMachine &TM);

namespace Sarvoth {
/// The generated patterns' number of a GPU intrinsic; 0 for any other
/// number, which no pattern tests.
unsigned getPatternIntrinsicID(unsigned CatalogueID);
/// The catalogue number of a generated patterns' number; 0 for a number no
/// GPU intrinsic has.
unsigned getCatalogueIntrinsicID(unsigned PatternID);
} // namespace Sarvoth

} // namespace llvm

#endif
