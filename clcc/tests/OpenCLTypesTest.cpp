//===- OpenCLTypesTest.cpp - Type kinds and IR helpers --------------------===//

#include "CompilerTestSupport.h"

#include "clcc/OpenCLTypes.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"

#include "gtest/gtest.h"

using namespace clcc;
using namespace llvm;

namespace {

TEST(OpenCLTypeKindTest, EveryKindByStructName) {
  // Image kinds come in three blocks of eight, 2 to 9 read-only, 10 to 17 write-only and 18 to 25
  // read-write, with the same order of shapes in each: image2d is 5, 13 and 21. The range checks
  // in the loop rest on this. Kind 1 is a pointer to an opaque struct of another name, 0 is no
  // such pointer. A numeric suffix such as ".3" does not change the kind.
  const std::pair<const char *, unsigned> Kinds[] = {
      {"opencl.image1d_ro_t", 2},
      {"opencl.image1d_buffer_ro_t", 3},
      {"opencl.image1d_array_ro_t", 4},
      {"opencl.image2d_ro_t", 5},
      {"opencl.image2d_array_ro_t", 6},
      {"opencl.image2d_depth_ro_t", 7},
      {"opencl.image2d_array_depth_ro_t", 8},
      {"opencl.image3d_ro_t", 9},
      {"opencl.image1d_wo_t", 10},
      {"opencl.image1d_buffer_wo_t", 11},
      {"opencl.image1d_array_wo_t", 12},
      {"opencl.image2d_wo_t", 13},
      {"opencl.image2d_array_wo_t", 14},
      {"opencl.image2d_depth_wo_t", 15},
      {"opencl.image2d_array_depth_wo_t", 16},
      {"opencl.image3d_wo_t", 17},
      {"opencl.image1d_rw_t", 18},
      {"opencl.image1d_buffer_rw_t", 19},
      {"opencl.image1d_array_rw_t", 20},
      {"opencl.image2d_rw_t", 21},
      {"opencl.image2d_array_rw_t", 22},
      {"opencl.image2d_depth_rw_t", 23},
      {"opencl.image2d_array_depth_rw_t", 24},
      {"opencl.image3d_rw_t", 25},
      {"opencl.sampler_t", 26},
      {"opencl_event_t", 27},
      {"opencl.pipe_t_ro", 28},
      {"opencl.pipe_t_wo", 29},
      {"opencl_queue_t", 30},
      {"foo", 1},
      {"opencl.image2d_ro_t.3", 5},
      {"opencl_event_t.1", 27},
      {"opencl.unknown_t", 1},
  };
  LLVMContext Context;
  for (const auto &Kind : Kinds) {
    auto *Opaque = StructType::create(Context, Kind.first);
    // StructType::create adds a suffix to a name the context already holds, so a duplicate row
    // would quietly test another name than the one listed.
    ASSERT_EQ(Opaque->getName(), Kind.first) << "the name is fresh in this context";
    Type *Pointer = PointerType::get(Opaque, 1);
    EXPECT_EQ(getOpenCLTypeKind(Pointer), Kind.second) << Kind.first;
    EXPECT_EQ(getOpenCLTypeKind(Opaque), 0u) << Kind.first << " as a struct, not a pointer";
    EXPECT_EQ(isOpenCLImageType(Pointer), Kind.second >= 2 && Kind.second <= 25) << Kind.first;
    // Write-only images, kinds 10 to 17, are images but fail both this check and the next.
    EXPECT_EQ(isReadOnlyImageType(Pointer), Kind.second >= 2 && Kind.second <= 9) << Kind.first;
    EXPECT_EQ(isReadWriteImageType(Pointer), Kind.second >= 18 && Kind.second <= 25) << Kind.first;
    EXPECT_EQ(isSamplerType(Pointer), Kind.second == 26) << Kind.first;
  }

  // A struct with a body, a literal struct and a non-struct pointee are no
  // opaque types, whatever their name.
  auto *WithBody = StructType::create(Context, {Type::getInt32Ty(Context)}, "opencl.image2d_ro_t");
  // The plain name is already taken in this context, so LLVM gives this struct a suffix. The rows
  // above show that a suffix does not hide a kind, so the 0 is due to the body.
  EXPECT_EQ(getOpenCLTypeKind(PointerType::get(WithBody, 1)), 0u);
  // A literal struct has no name, and asking LLVM for one is an assertion failure, so it has to be
  // turned away before any name lookup.
  EXPECT_EQ(getOpenCLTypeKind(PointerType::get(StructType::get(Context), 0)), 0u);
  EXPECT_EQ(getOpenCLTypeKind(Type::getInt32PtrTy(Context)), 0u);
  EXPECT_EQ(getOpenCLTypeKind(Type::getInt32Ty(Context)), 0u);
  EXPECT_EQ(getOpenCLTypeKind(nullptr), 0u);
}

TEST(CollectConstantGEPIndicesTest, OutermostIndicesFirstLastToSecond) {
  LLVMContext Context;
  Module M("m", Context);
  Type *I32 = Type::getInt32Ty(Context);
  auto *Inner = ArrayType::get(ArrayType::get(I32, 4), 4);
  // With this layout the indices 0, 1, 2, 1 step through the pointer, pick the nested array, then
  // its row 2, then element 1 of that row.
  auto *Outer = StructType::get(Context, {I32, Inner});
  // The module passed to the constructor owns the global, so nothing deletes it here.
  auto *Global = new GlobalVariable(M, Outer, true, GlobalValue::ExternalLinkage, nullptr, "g");
  // Integer constants are unique within a context: a later C(3) is the same object, which lets the
  // checks below compare pointers.
  auto C = [&](int V) { return ConstantInt::get(I32, V); };

  // bitcast (gep (bitcast (gep @g, 0, 1, 2, 1)), 7, 3): the casts keep the
  // two element-address expressions from folding into one.
  Constant *First =
      ConstantExpr::getInBoundsGetElementPtr(Outer, Global, ArrayRef<Constant *>{C(0), C(1), C(2), C(1)});
  auto *Row = ArrayType::get(I32, 4);
  Constant *AsRow = ConstantExpr::getBitCast(First, Row->getPointerTo());
  Constant *Second = ConstantExpr::getInBoundsGetElementPtr(Row, AsRow, ArrayRef<Constant *>{C(7), C(3)});
  Constant *Cast = ConstantExpr::getBitCast(Second, Type::getInt8PtrTy(Context));

  SmallVector<Value *, 8> Indices;
  // The walk goes from the outer expression to the global. Indices 7, 3 contribute 3, and 0, 1, 2,
  // 1 contribute 1, 2, 1; the first index of each expression is left out, so four of the six
  // remain.
  EXPECT_EQ(collectConstantGEPIndices(Cast, Indices), Global);
  ASSERT_EQ(Indices.size(), 4u);
  EXPECT_EQ(Indices[0], C(3)) << "the outer expression's last index";
  EXPECT_EQ(Indices[1], C(1)) << "then the inner one's, last to second";
  EXPECT_EQ(Indices[2], C(2));
  EXPECT_EQ(Indices[3], C(1));

  Indices.clear();
  EXPECT_EQ(collectConstantGEPIndices(Global, Indices), Global);
  EXPECT_TRUE(Indices.empty());
}

} // namespace
