//===- SarvothIRHelpers.h - IR helpers shared by the back end ---*- C++ -*-===//

#ifndef SARVOTH_IR_SARVOTHIRHELPERS_H
#define SARVOTH_IR_SARVOTHIRHELPERS_H

namespace llvm {
class NamedMDNode;
class Value;

/// True when V is the first operand of one of List's nodes, as the shader
/// lists ("opencl.kernels", "vertex.shaders", ...) name their functions. A
/// null list, empty nodes and operands of any other shape contain nothing.
bool isInNamedMDList(const Value *V, const NamedMDNode *List);
} // namespace llvm

#endif
