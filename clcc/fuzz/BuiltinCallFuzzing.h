//===- BuiltinCallFuzzing.h - Built-in calls picked by fuzz input -*- C++ -*-===//
//
// What the fuzz targets of the built-in rewriting passes share: mangled
// names with any parameter codes; value types (the integer and
// floating-point scalars of OpenCL C and odd integer widths, vectors of 1 to
// 16 elements and of the placeholder width 5, pointers to them in address
// spaces 0 to 4); calls whose values stay used; and the check that the
// passes leave a module that verifies.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FUZZ_BUILTINCALLFUZZING_H
#define CLCC_FUZZ_BUILTINCALLFUZZING_H

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

namespace clcc {
namespace fuzzing {

/// The data layout of the GPU with 32-bit pointers, which the generated
/// modules carry.
constexpr const char GpuDataLayout32[] = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64";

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

/// Plain's mangled name with up to four parameter codes; one time in
/// PlainOneIn, the plain name alone.
template <size_t N>
std::string pickMangledName(FuzzedDataProvider &Input, const std::string &Plain, const char *const (&Codes)[N],
                            int PlainOneIn) {
  std::string Mangled = "_Z" + std::to_string(Plain.size()) + Plain;
  for (unsigned I = 0, Count = Input.ConsumeIntegralInRange(0, 4); I < Count; ++I)
    Mangled += Input.PickValueInArray(Codes);
  return Input.ConsumeIntegralInRange(1, PlainOneIn) == 1 ? Plain : Mangled;
}

/// Up to four parameter types and a result, void one time in VoidOneIn.
/// Most built-ins take and give values of one type: half the time the
/// parameters share the first one's, and the result may too.
inline void pickSignature(FuzzedDataProvider &Input, llvm::LLVMContext &Context, int VoidOneIn,
                          std::vector<llvm::Type *> &Parameters, llvm::Type *&Result) {
  Parameters.clear();
  for (unsigned I = 0, Count = Input.ConsumeIntegralInRange(0, 4); I < Count; ++I)
    Parameters.push_back(pickType(Input, Context));
  Result = Input.ConsumeIntegralInRange(1, VoidOneIn) == 1 ? llvm::Type::getVoidTy(Context) : pickType(Input, Context);
  if (!Parameters.empty() && Input.ConsumeBool()) {
    for (llvm::Type *&Parameter : Parameters)
      Parameter = Parameters.front();
    if (!Result->isVoidTy() && Input.ConsumeBool())
      Result = Parameters.front();
  }
}

/// A call of Callee at B's insertion point; its value, if any, is passed to
/// "sink" so that it stays used.
inline llvm::CallInst *callAndKeep(llvm::IRBuilder<> &B, llvm::FunctionCallee Callee,
                                   llvm::ArrayRef<llvm::Value *> Args) {
  llvm::CallInst *Call = B.CreateCall(Callee, Args);
  if (!Call->getType()->isVoidTy()) {
    llvm::Module &M = *B.GetInsertBlock()->getModule();
    B.CreateCall(M.getOrInsertFunction("sink", B.getVoidTy(), Call->getType()), {Call});
  }
  return Call;
}

/// Runs the passes on M; a module that no longer verifies is printed and the
/// process aborted, for the fuzzer to report.
inline void runAndVerify(llvm::legacy::PassManager &Manager, llvm::Module &M) {
  Manager.run(M);
  if (llvm::verifyModule(M, &llvm::errs())) {
    M.print(llvm::errs(), nullptr);
    std::abort();
  }
}

} // namespace fuzzing
} // namespace clcc

#endif // CLCC_FUZZ_BUILTINCALLFUZZING_H
