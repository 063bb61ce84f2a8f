//===- FAULayoutFuzzer.cpp - FAU layout lists from program binaries -------===//
//
// A module from a program binary brings its own FAU layout lists. The bytes
// make both lists, with entries of every shape the reader meets (missing
// operands, values that are not integers, symbols that are not nodes, sizes
// of 0 or near 2^32, overlaps); the allocator loads them, pairs halves of
// words, writes the layout back, and the written list is read again in byte
// mode and searched for copies. Nothing may crash or loop over a size, and
// the written list must describe the same bytes as the layout it came from.
//
//===----------------------------------------------------------------------===//

#include "SarvothFAURAMAllocator.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <tuple>

using namespace llvm;

namespace {

class Bytes {
public:
  Bytes(const uint8_t *Data, size_t Size) : Data(Data), Size(Size) {}
  bool empty() const { return Pos >= Size; }
  uint8_t byte() { return Pos < Size ? Data[Pos++] : 0; }
  uint32_t word() {
    uint32_t V = 0;
    for (unsigned I = 0; I < 4; ++I)
      V |= uint32_t(byte()) << (8 * I);
    return V;
  }
  /// Mostly small numbers, sometimes anything.
  uint32_t number(uint32_t Small) {
    uint8_t Shape = byte();
    return Shape < 200 ? byte() % Small : Shape < 240 ? uint32_t(Shape) * 4 : word();
  }

private:
  const uint8_t *Data;
  size_t Size;
  size_t Pos = 0;
};

using ByteMap = std::map<uint32_t, std::tuple<const MDNode *, uint32_t>>;

/// Every byte of a layout's pieces, pieces taken by ascending address.
ByteMap expand(const DenseMap<uint32_t, FAUPiece> &Pieces) {
  std::map<uint32_t, FAUPiece> Sorted(Pieces.begin(), Pieces.end());
  ByteMap Out;
  for (const auto &[Address, Piece] : Sorted)
    for (uint32_t K = 0; K < Piece.Size; ++K)
      Out[Address + K] = {Piece.Symbol, Piece.SymbolOffset + K};
  return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  LLVMContext Context;
  Module M("fuzz", Context);
  Type *I32 = Type::getInt32Ty(Context), *I64 = Type::getInt64Ty(Context);
  auto Int = [&](Type *T, uint64_t V) -> Metadata * { return ConstantAsMetadata::get(ConstantInt::get(T, V)); };
  MDNode *Symbols[] = {MDNode::get(Context, MDString::get(Context, "s")),
                       MDNode::get(Context, MDString::get(Context, "t")),
                       MDNode::get(Context, MDString::get(Context, "gl_vesk_pilot_rmu_0x1"))};
  NamedMDNode *SymbolList = M.getOrInsertNamedMetadata("symbols");
  for (MDNode *S : Symbols)
    SymbolList->addOperand(S);

  Bytes In(Data, Size);
  uint8_t Lists = In.byte();
  if (Lists & 1) {
    NamedMDNode *Bound = M.getOrInsertNamedMetadata("sarvoth.fau.ram.max.prealloc.addr");
    uint8_t Shape = In.byte() % 4;
    Metadata *Value = Shape == 0 ? Int(I32, In.number(80)) : Shape == 1 ? Int(I64, uint64_t(In.word()) << 20 | In.byte())
                      : Shape == 2 ? static_cast<Metadata *>(MDString::get(Context, "x"))
                                   : nullptr;
    Bound->addOperand(Value ? MDNode::get(Context, {Value}) : MDNode::get(Context, {}));
  }
  if (Lists & 2) {
    NamedMDNode *Layout = M.getOrInsertNamedMetadata("sarvoth.set.fau.ram.offset");
    unsigned Entries = In.byte() % 48;
    for (unsigned E = 0; E < Entries && !In.empty(); ++E) {
      uint8_t Shape = In.byte();
      Metadata *Symbol = Shape % 16 == 0 ? static_cast<Metadata *>(MDString::get(Context, "s"))
                                         : Symbols[Shape % 3];
      Type *T = Shape % 16 == 1 ? I64 : I32;
      SmallVector<Metadata *, 4> Ops = {Symbol, Int(T, In.number(32)), Int(T, In.number(24)),
                                        Int(T, In.number(560))};
      if (Shape % 16 == 2)
        Ops[2] = MDString::get(Context, "8");
      if (Shape % 16 == 3)
        Ops.pop_back();
      Layout->addOperand(MDNode::get(Context, Ops));
    }
  }

  SarvothFAURAMAllocator Allocator(M);
  Allocator.initFromModule(M);
  unsigned Requests = In.byte() % 16;
  for (unsigned R = 0; R < Requests && !In.empty(); ++R) {
    uint8_t A = In.byte(), B = In.byte();
    FAUPairPlacement Placement;
    if (Allocator.allocatePair(A % 80, A & 0x80, B % 80, B & 0x80, Placement) && (In.byte() & 1))
      Allocator.getSlot(Placement);
  }
  ByteMap Before = expand(Allocator.getLayout().getByteMap());
  Allocator.writeModuleOffsets(M);

  FAURAMLayout Reloaded;
  Reloaded.loadByteLayout(M);
  if (expand(Reloaded.getByteMap()) != Before)
    abort(); // the written list lost or changed a byte
  uint32_t Start = In.number(600), Count = In.number(600);
  for (const FAUCopy &C : Reloaded.findCopies(Start, Count))
    if (C.Length == 0)
      abort();
  Reloaded.findCopies(0, ~0u);
  return 0;
}
