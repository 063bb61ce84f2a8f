//===- DeviceEnqueue.h - Device-side enqueue calls for the runtime -*- C++ -*-===//
//
// Clang lowers enqueue_kernel and the kernel queries to calls that pass the
// block's wrapper kernel beside the block literal and the local sizes through
// an array. The built-in library implements another ABI, the one of these
// six functions (all return i32):
//
//   __enqueue_kernel_basic(queue, i32 flags, ndrange* byval, block)
//   __enqueue_kernel_vaargs(queue, i32 flags, ndrange*, block, i32 n, size_t...)
//   __enqueue_kernel_basic_events(queue, i32 flags, ndrange*, i32 events,
//                                 event addrspace(4)* wait, event addrspace(4)* ret, block)
//   __enqueue_kernel_events_vaargs(as basic_events, then i32 n, size_t...)
//   __get_kernel_work_group_size_impl(block)
//   __get_kernel_preferred_work_group_multiple_impl(block)
//
// where block is the literal as an i8 addrspace(4)*. The wrapper kernel, the
// kernel the runtime launches by name, leaves the call; enqueue calls name
// it in their "blc" metadata.
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_DEVICEENQUEUE_H
#define FRONTEND_EXT_DEVICEENQUEUE_H

namespace llvm {
class Module;
} // namespace llvm

namespace fext {

/// Rewrites every call of clang's enqueue and kernel-query functions in M
/// into a call of the runtime function above; calls of another shape are
/// left alone.
void lowerDeviceEnqueueCalls(llvm::Module &M);

} // namespace fext

#endif // FRONTEND_EXT_DEVICEENQUEUE_H
