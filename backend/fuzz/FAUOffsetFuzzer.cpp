//===- FAUOffsetFuzzer.cpp - Uniform words named by module metadata -------===//
//
// "sarvoth.set.fau.ram.offset" comes with the module, from the application:
// entries of any shape and value. Naming every uniform word against them
// never fails, a name always begins with the word's own, and a decorated
// one is the word's name, an entry's name and a hexadecimal number.
//
//===----------------------------------------------------------------------===//

#include "SarvothClauseLimits.h"
#include "SarvothSystemValues.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include "vesk_fuzz_bytes.h"

#include <cstdint>
#include <cstdlib>

using namespace llvm;

namespace {
using vesk_fuzz::ByteReader;

/// One operand: a string, an integer of some width, a node, or nothing.
Metadata *operand(ByteReader &R, LLVMContext &Context) {
  switch (R.next() % 5) {
  case 0:
    return MDString::get(Context, std::string(1 + R.next() % 4, char('a' + R.next() % 26)));
  case 1:
    return ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Context), R.take<uint64_t>()));
  case 2:
    return ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Context), R.take<uint64_t>()));
  case 3:
    return ConstantAsMetadata::get(
        ConstantInt::get(Context, APInt(128, {R.take<uint64_t>(), R.take<uint64_t>()})));
  default:
    return nullptr;
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ByteReader R{Data, Size};
  LLVMContext Context;
  Module M("fuzz", Context);
  NamedMDNode *Entries = M.getOrInsertNamedMetadata("sarvoth.set.fau.ram.offset");
  for (unsigned Count = R.next() % 8; Count != 0; --Count) {
    SmallVector<Metadata *, 5> Operands;
    for (unsigned N = R.next() % 6; N != 0; --N)
      Operands.push_back(operand(R, Context));
    Entries->addOperand(MDNode::get(Context, Operands));
  }
  OptDecorateFAU.setValue(true);
  ArrayRef<const char *> Names = Sarvoth::getUniformSlotNames();
  for (unsigned Index = 0; Index != Names.size(); ++Index) {
    for (bool LowWord : {true, false}) {
      StringRef Name = Sarvoth::decorateFAUName(Names, Index, M, LowWord);
      StringRef Plain = Names[Index];
      if (!Name.startswith(Plain) || Name.data()[Name.size()] != '\0')
        std::abort();
      if (Name.size() != Plain.size() &&
          (Name[Plain.size()] != '_' || !Name.rsplit('_').second.startswith("0x")))
        std::abort();
    }
  }
  return 0;
}
