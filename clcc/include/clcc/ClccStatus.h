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
  StatusFailed = 3,                      ///< nothing to do or nothing found
  StatusBuildFailure = 14,               ///< CL_BUILD_PROGRAM_FAILURE
  StatusInvalidBinary = 31,              ///< CL_INVALID_BINARY
  StatusInvalidBuildOptions = 32,        ///< CL_INVALID_BUILD_OPTIONS
  StatusInvalidProgram = 33,             ///< CL_INVALID_PROGRAM
  StatusInvalidProgramExecutable = 34,   ///< CL_INVALID_PROGRAM_EXECUTABLE
  StatusInvalidKernelName = 35,          ///< CL_INVALID_KERNEL_NAME
  StatusInvalidLinkerOptions = 57,       ///< CL_INVALID_LINKER_OPTIONS
  StatusLinkFailure = 58,                ///< CL_LINK_PROGRAM_FAILURE
  StatusInvalidCompilerOptions = 59,     ///< CL_INVALID_COMPILER_OPTIONS
  StatusCompileFailure = 60,             ///< CL_COMPILE_PROGRAM_FAILURE
};

} // namespace clcc

#endif // CLCC_CLCCSTATUS_H
