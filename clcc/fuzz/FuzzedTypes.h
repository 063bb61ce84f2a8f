//===- FuzzedTypes.h - IR types picked by fuzz input ------------*- C++ -*-===//
//
// The value types of built-in calls the fuzz targets declare: the integer
// and floating-point scalars of OpenCL C and odd integer widths, vectors of
// 1 to 16 elements and of the placeholder width 5, and pointers to them in
// address spaces 0 to 4.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FUZZ_FUZZEDTYPES_H
#define CLCC_FUZZ_FUZZEDTYPES_H

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/LLVMContext.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace clcc {
namespace fuzzing {

inline llvm::Type *pickScalar(FuzzedDataProvider &Input, llvm::LLVMContext &Context) {
  using llvm::Type;
  switch (Input.ConsumeIntegralInRange(0, 8)) {
  case 0:
    return Type::getInt1Ty(Context);
  case 1:
    return Type::getInt8Ty(Context);
  case 2:
    return Type::getInt16Ty(Context);
  case 3:
    return Type::getInt32Ty(Context);
  case 4:
    return Type::getInt64Ty(Context);
  case 5:
    return Type::getHalfTy(Context);
  case 6:
    return Type::getFloatTy(Context);
  case 7:
    return Type::getDoubleTy(Context);
  default:
    return llvm::IntegerType::get(Context, Input.ConsumeIntegralInRange(2, 200));
  }
}

inline llvm::Type *pickType(FuzzedDataProvider &Input, llvm::LLVMContext &Context) {
  using llvm::FixedVectorType;
  llvm::Type *Element = pickScalar(Input, Context);
  switch (Input.ConsumeIntegralInRange(0, 3)) {
  case 0:
    return Element;
  case 1:
    return FixedVectorType::get(Element, Input.ConsumeIntegralInRange(1, 16));
  case 2: {
    llvm::Type *Pointee =
        Input.ConsumeBool() ? Element : FixedVectorType::get(Element, Input.ConsumeIntegralInRange(1, 16));
    return llvm::PointerType::get(Pointee, Input.ConsumeIntegralInRange(0, 4));
  }
  default:
    return FixedVectorType::get(Element, Input.ConsumeBool() ? 3 : 5);
  }
}

} // namespace fuzzing
} // namespace clcc

#endif // CLCC_FUZZ_FUZZEDTYPES_H
