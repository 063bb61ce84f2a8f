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

#include <cstdint>
#include <cstdlib>

using namespace llvm;

namespace {
/// Bytes read one after another; zeros once they run out.
struct Reader {
  const uint8_t *Data;
  size_t Size;
  uint8_t byte() {
    if (!Size)
      return 0;
    --Size;
    return *Data++;
  }
  uint64_t word() {
    uint64_t Value = 0;
    for (unsigned I = 0; I != 8; ++I)
      Value = Value << 8 | byte();
    return Value;
  }
};

/// One operand: a string, an integer of some width, a node, or nothing.
Metadata *operand(Reader &R, LLVMContext &Context) {
  switch (R.byte() % 5) {
  case 0:
    return MDString::get(Context, std::string(1 + R.byte() % 4, char('a' + R.byte() % 26)));
  case 1:
    return ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Context), R.word()));
  case 2:
    return ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Context), R.word()));
  case 3:
    return ConstantAsMetadata::get(
        ConstantInt::get(Context, APInt(128, {R.word(), R.word()})));
  default:
    return nullptr;
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Reader R{Data, Size};
  LLVMContext Context;
  Module M("fuzz", Context);
  NamedMDNode *Entries = M.getOrInsertNamedMetadata("sarvoth.set.fau.ram.offset");
  for (unsigned Count = R.byte() % 8; Count != 0; --Count) {
    SmallVector<Metadata *, 5> Operands;
    for (unsigned N = R.byte() % 6; N != 0; --N)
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
