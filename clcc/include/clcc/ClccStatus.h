//===- ClccStatus.h - Status numbers the compiler returns -------*- C++ -*-===//
//
// The compiler returns values of the OpenCL runtime's status enumeration; the
// runtime turns them into OpenCL error codes at the API boundary.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_CLCCSTATUS_H
#define CLCC_CLCCSTATUS_H

namespace clcc {

enum ClccStatus : int {
  StatusSuccess = 0,
  StatusOutOfHostMemory = 2,
  StatusInvalidBuildOptions = 32,    ///< CL_INVALID_BUILD_OPTIONS
  StatusInvalidLinkerOptions = 57,   ///< CL_INVALID_LINKER_OPTIONS
  StatusInvalidCompilerOptions = 59, ///< CL_INVALID_COMPILER_OPTIONS
};

} // namespace clcc

#endif // CLCC_CLCCSTATUS_H
