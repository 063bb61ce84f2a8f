//===- ImageBuiltins.cpp - Image built-ins as GPU intrinsics --------------===//
//
// Once a kernel's images and samplers are resource indices, the image
// built-ins left in the kernel module are declarations of the built-in
// library. Sampled reads become texture operations; reads without a sampler
// and writes become an attribute address followed by a converting load or
// store; the library's handle-to-index conversions become a truncation.
//
//===----------------------------------------------------------------------===//

#include "clcc/KernelCodeGen.h"

#include "clcc/KernelInfo.h"

#include "SarvothIRHelpers.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace clcc {

namespace {

/// Demangled parameter codes of the image types.
enum ImageCode : int32_t {
  Image1D = 2,
  Image1DArray = 3,
  Image1DBuffer = 4,
  Image2D = 5,
  Image2DArray = 6,
  Image2DDepth = 7,
  Image2DArrayDepth = 8,
  Image3D = 9,
};
// The demangled code of an unsigned colour. lowerWrite compares a write's third parameter with it,
// because LLVM's i32 type carries no sign.
constexpr int32_t UnsignedCode = 1;

// Gives the i32 to i16 converter of this name. One already defined with that type is used
// unchanged, a declaration of that type gets the truncating body, and otherwise a new function is
// made.
Function *getOrCreateConverter(Module &M, StringRef Name) {
  LLVMContext &Ctx = M.getContext();
  FunctionType *Type = FunctionType::get(Type::getInt16Ty(Ctx), {Type::getInt32Ty(Ctx)}, false);
  Function *Converter = M.getFunction(Name);
  if (Converter && Converter->getFunctionType() == Type) {
    if (!Converter->isDeclaration())
      return Converter;
    // A declaration cannot be internal in LLVM IR, so this linkage is valid only because a body is
    // added below.
    Converter->setLinkage(GlobalValue::InternalLinkage);
  } else {
    // A program global of another type holds the name: it gives way.
    if (GlobalValue *Holder = M.getNamedValue(Name))
      Holder->setName(Name + ".program");
    // The name has to be free here, or LLVM would append a suffix to the new function's name and
    // the next lookup by name would miss it.
    Converter = Function::Create(Type, GlobalValue::InternalLinkage, Name, &M);
  }
  Converter->addFnAttr(Attribute::AlwaysInline);
  IRBuilder<> B(BasicBlock::Create(Ctx, "entry", Converter));
  // Keeps the low 16 bits: index 3 stays 3, while 65537 would become 1.
  B.CreateRet(B.CreateTrunc(Converter->getArg(0), B.getInt16Ty()));
  return Converter;
}

/// The four scalar components of a coordinate; null ones for a coordinate
/// that is neither a scalar nor a vector of integers or floats.
struct Components {
  // C[0] doubles as the success mark: splitCoordinate fills all four components or none.
  Value *C[4] = {};
  bool Floating = false;
  explicit operator bool() const { return C[0]; }
};

// Pads with zeros of the coordinate's own scalar type, so later casts treat all four components
// alike: an integer vector (5, 7) becomes 5, 7, 0, 0.
Components splitCoordinate(IRBuilderBase &B, Value *Coordinate) {
  Components Result;
  Type *Scalar = Coordinate->getType()->getScalarType();
  if (!Scalar->isFloatTy() && !Scalar->isIntegerTy(32))
    return Result;
  Result.Floating = Scalar->isFloatTy();
  Value *Zero = Constant::getNullValue(Scalar);
  auto *Vector = dyn_cast<FixedVectorType>(Coordinate->getType());
  if (!Vector) {
    Result.C[0] = Coordinate;
    Result.C[1] = Result.C[2] = Result.C[3] = Zero;
    return Result;
  }
  if (Vector->getNumElements() < 2 || Vector->getNumElements() > 4)
    return Result;
  // A coordinate's fourth element is never read.
  for (unsigned I = 0; I < 4; ++I)
    Result.C[I] = I < 3 && I < Vector->getNumElements() ? B.CreateExtractElement(Coordinate, B.getInt32(I)) : Zero;
  return Result;
}

/// Moves the array layer to w: (x, layer) of a 1D array, (x, y, layer) of
/// a 2D array.
void placeLayer(Components &Coord, unsigned Dimension) {
  // Called with Dimension 1 or 2. For a 1D array (x, layer, 0, 0) becomes (x, 0, 0, layer); for a
  // 2D array (x, y, layer, 0) becomes (x, y, 0, layer). The layer is saved in w before the loop
  // clears its old place.
  Value *Zero = Constant::getNullValue(Coord.C[0]->getType());
  Coord.C[3] = Coord.C[Dimension];
  for (unsigned I = Dimension; I < 3; ++I)
    Coord.C[I] = Zero;
}

/// The components as two <2 x i16> vectors (x, y) and (z, w).
std::pair<Value *, Value *> packCoordinate(IRBuilderBase &B, const Components &Coord) {
  // The components must be integers, since a float cannot be truncated to i16; address() turns
  // floats away first. Each keeps its low 16 bits, so 70000 would become 4464.
  auto *Pair = FixedVectorType::get(B.getInt16Ty(), 2);
  Value *Packed[2];
  for (unsigned Half = 0; Half < 2; ++Half) {
    Value *V = UndefValue::get(Pair);
    for (unsigned I = 0; I < 2; ++I)
      V = B.CreateInsertElement(V, B.CreateTrunc(Coord.C[2 * Half + I], B.getInt16Ty()), B.getInt32(I));
    Packed[Half] = V;
  }
  return {Packed[0], Packed[1]};
}

// Reads the sign from the mangled name, as an i32 result does not show it. The length in the
// prefix matters: the unsigned read_imageui has 12 characters, so its name starts with _Z12 and
// does not match.
bool hasSignedName(StringRef Mangled) {
  return Mangled.startswith("_Z11read_imagei") || Mangled.startswith("_Z27__sarvoth_read_image_arrayi");
}

/// The attribute address intrinsic for a value whose scalar type is Scalar.
StringRef addressIntrinsic(Type *Scalar, bool Unsigned) {
  if (Scalar->isHalfTy())
    return "lea.attr.tex.f16";
  // Only 32-bit integers have a signed and an unsigned form; for half and float values the
  // Unsigned argument has no effect.
  if (Scalar->isIntegerTy(32))
    return Unsigned ? "lea.uattr.tex.i32" : "lea.sattr.tex.i32";
  return "lea.attr.tex.f32";
}

// Lowers one call, building the replacement directly before it. Lowered becomes true only once the
// replacement is complete; the old call stays in place until lowerImageBuiltins erases it, so
// operands can be read from it throughout.
class ImageCallLowering {
public:
  ImageCallLowering(CallInst &Call, Function &Callee, const ClccDemangledName &Name)
      : Call(Call), Callee(Callee), Name(Name), M(*Call.getModule()), B(&Call) {}

  /// 0 lowered or left alone (a call of a shape no built-in has); 2 when an
  /// intrinsic cannot be declared.
  int run(bool &Lowered);

private:
  int lowerWrite(bool &Lowered);
  int lowerRead(bool &Lowered);
  int lowerSampledRead(bool &Lowered);
  Value *address(Type *Scalar, bool Unsigned, Value *Coordinate, Value *Image, bool &Failed);

  CallInst &Call;
  Function &Callee;
  const ClccDemangledName &Name;
  Module &M;
  IRBuilder<> B;
};

// An i32 operand shows that the image or sampler is already a resource index. A call that still
// passes a handle of another type is left alone.
bool isIndex(Value *V) { return V->getType()->isIntegerTy(32); }

// Null has two meanings, told apart by Failed: false means that the coordinate does not fit and
// the call is left alone, true that the intrinsic could not be declared and code generation must
// stop.
Value *ImageCallLowering::address(Type *Scalar, bool Unsigned, Value *Coordinate, Value *Image, bool &Failed) {
  Components Coord = splitCoordinate(B, Coordinate);
  if (!Coord || Coord.Floating)
    return nullptr;
  Function *Lea = getGpuIntrinsic(M, addressIntrinsic(Scalar, Unsigned));
  if (!Lea) {
    Failed = true;
    return nullptr;
  }
  // An integer coordinate (5, 7) is passed as the pairs (5, 7) and (0, 0); a third component would
  // be the first element of the second pair.
  std::pair<Value *, Value *> Packed = packCoordinate(B, Coord);
  return B.CreateCall(Lea, {Packed.first, Packed.second, Image});
}

int ImageCallLowering::lowerWrite(bool &Lowered) {
  if (Call.arg_size() != 3 || !isIndex(Call.getArgOperand(0)))
    return 0;
  Value *Colour = Call.getArgOperand(2);
  Type *Scalar = Colour->getType()->getScalarType();
  // The size test guards names with fewer than three parameter codes; those count as signed.
  bool Unsigned = Name.ParameterCodes.size() > 2 && Name.ParameterCodes[2] == UnsignedCode;
  bool Failed = false;
  Value *Address = address(Scalar, Unsigned, Call.getArgOperand(1), Call.getArgOperand(0), Failed);
  if (!Address)
    return Failed ? StatusCodeGenerationFailed : 0;
  // The intrinsic is overloaded on the whole colour type, vector or scalar, whereas the address
  // intrinsic was chosen by the scalar type alone.
  Function *Store = getGpuIntrinsic(M, "st.cvt", {Colour->getType()});
  if (!Store)
    return StatusCodeGenerationFailed;
  B.CreateCall(Store, {Colour, Address});
  Lowered = true;
  return 0;
}

// Lowers a read without a sampler to an address and a converting load whose type is the call's own
// result type, so the result needs no cast.
int ImageCallLowering::lowerRead(bool &Lowered) {
  Type *Result = Call.getType();
  if (!isIndex(Call.getArgOperand(0)) || Result->isVoidTy())
    return 0;
  Type *Scalar = Result->getScalarType();
  bool Failed = false;
  // Reads go through the entry after the image's index and lowerWrite through the index itself:
  // index 4 is written through 4 and read through 5. This relies on createKernelEntry giving a
  // read-write image a count of two.
  Value *Image = B.CreateAdd(Call.getArgOperand(0), B.getInt32(1));
  Value *Address = address(Scalar, !hasSignedName(Callee.getName()), Call.getArgOperand(1), Image, Failed);
  if (!Address)
    return Failed ? StatusCodeGenerationFailed : 0;
  Function *Load = getGpuIntrinsic(M, "ld.cvt", {Result});
  if (!Load)
    return StatusCodeGenerationFailed;
  // Uses must move to the load before the caller erases the call, since a value that still has
  // uses cannot be erased.
  Call.replaceAllUsesWith(B.CreateCall(Load, {Address}));
  Lowered = true;
  return 0;
}

// Builds one texture call. The image's parameter code gives the dimension and array form, the
// result type gives the data type, and the coordinate's scalar type gives the operation and
// operand layout.
int ImageCallLowering::lowerSampledRead(bool &Lowered) {
  Value *Image = Call.getArgOperand(0), *Sampler = Call.getArgOperand(1);
  if (!isIndex(Image) || !isIndex(Sampler) || Name.ParameterCodes.empty())
    return 0;
  unsigned Dimension;
  bool Array = false;
  switch (Name.ParameterCodes[0]) {
  case Image1D:
  case Image1DBuffer:
    Dimension = 1;
    break;
  case Image1DArray:
    Dimension = 1;
    Array = true;
    break;
  case Image2D:
  // Depth images share the shape of their colour counterparts; they differ only in the result
  // type, which is handled below.
  case Image2DDepth:
    Dimension = 2;
    break;
  case Image2DArray:
  case Image2DArrayDepth:
    Dimension = 2;
    Array = true;
    break;
  case Image3D:
    Dimension = 3;
    break;
  default:
    return 0;
  }

  // The result: float or half values as they are; integers come back as
  // floats of the same width that are reinterpreted.
  Type *Result = Call.getType();
  Type *Scalar = Result->getScalarType();
  uint32_t DataType;
  Type *TextureType = Result;
  if (Scalar->isFloatTy()) {
    DataType = 4;
  } else if (Scalar->isHalfTy()) {
    DataType = 0;
  } else if (Scalar->isIntegerTy(32)) {
    // Signed and unsigned reads both return i32, so only the name can choose between the two data
    // types.
    DataType = hasSignedName(Callee.getName()) ? 14 : 15;
    // For example, a <4 x i32> result is fetched as <4 x float>, and a plain i32 as a plain float.
    TextureType = Result->isVectorTy()
                      ? static_cast<Type *>(FixedVectorType::get(B.getFloatTy(),
                                                                 cast<FixedVectorType>(Result)->getNumElements()))
                      : B.getFloatTy();
  } else {
    return 0;
  }

  Components Coord = splitCoordinate(B, Call.getArgOperand(2));
  if (!Coord)
    return 0;
  // The layer has to be in w before the operands are picked; otherwise a 2D array's layer would
  // remain in z and the layer operand would be zero.
  if (Array)
    placeLayer(Coord, Dimension);
  // Declared here just to test that it exists for this type, so that a failure becomes a status
  // before the texture call is built.
  if (!getGpuIntrinsic(M, "texture", {TextureType}))
    return StatusCodeGenerationFailed;

  Value *X = Coord.C[0], *Y = Coord.C[1], *Z = Coord.C[2], *W = Coord.C[3];
  uint32_t Operation, CoordinateMode;
  // With float coordinates z keeps its bits in an i32, while the layer in w is converted by value:
  // 2.0 becomes 2, where a bit cast would give 0x40000000.
  if (Coord.Floating) {
    Z = B.CreateBitCast(Z, B.getInt32Ty());
    W = B.CreateFPToSI(W, B.getInt32Ty());
    Operation = 7;
    CoordinateMode = 6;
  } else {
    // Integer coordinates are reinterpreted, not converted: x = 1 travels as the float whose bits
    // are 0x00000001.
    X = B.CreateBitCast(X, B.getFloatTy());
    Y = B.CreateBitCast(Y, B.getFloatTy());
    Operation = 6;
    CoordinateMode = 1;
  }
  // The order is x, y, sampler, image, then z for 3D, a zero for integer coordinates and the layer
  // for arrays. An integer 2D array read gives x, y, sampler, image, 0, layer; a float 3D read
  // gives x, y, sampler, image, z. A 1D image also passes y.
  SmallVector<Value *, 7> Operands{X, Y, Sampler, Image};
  if (Dimension == 3)
    Operands.push_back(Z);
  if (!Coord.Floating)
    Operands.push_back(B.getInt32(0));
  if (Array)
    Operands.push_back(W);

  // These fields must agree with the operand list above: Dimension, Array and the coordinate kind
  // decide both.
  TextureDescriptorFields Fields;
  Fields.ResultType = TextureType;
  Fields.Operation = Operation;
  Fields.ArrayEnable = Array;
  Fields.Dimension = Dimension;
  Fields.LodMode = CoordinateMode;
  Fields.ResultFormat = DataType;
  Value *Texel = createTextureIntrinsicCall(B, M, Operands, "", Fields);
  if (TextureType != Result)
    Texel = B.CreateBitCast(Texel, Result);
  Call.replaceAllUsesWith(Texel);
  Lowered = true;
  return 0;
}

// Picks the lowering by name prefix and argument count. Reads with other counts and unrelated
// built-ins return 0 with Lowered still false.
int ImageCallLowering::run(bool &Lowered) {
  StringRef Plain = Name.Name;
  if (Plain.startswith("write_image"))
    return lowerWrite(Lowered);
  if (!Plain.startswith("read_image") && !Plain.startswith("__sarvoth_read_image_array"))
    return 0;
  if (Call.arg_size() == 2)
    return lowerRead(Lowered);
  if (Call.arg_size() == 3)
    return lowerSampledRead(Lowered);
  return 0;
}

} // namespace

// Redirects each overload, such as _Z28__gpu_convert_image_to_index14ocl_image2d_ro, to one of two
// shared converters.
void lowerImageIndexConversions(Function &F) {
  // The length in front of each name already counts the three-character qualifier suffix:
  // ocl_image1d_ro has 14 characters. A new entry must count it too.
  static const char *const Images[] = {
      "14ocl_image1d",       "20ocl_image1d_array", "21ocl_image1d_buffer", "14ocl_image2d",
      "20ocl_image2d_array", "14ocl_image3d",       "20ocl_image2d_depth",  "26ocl_image2d_array_depth",
  };
  static const char *const Qualifiers[] = {"ro", "wo", "rw"};
  Module &M = *F.getParent();
  Function *Read = getOrCreateConverter(M, "__gpu_convert_image_to_index_r");
  Function *Write = getOrCreateConverter(M, "__gpu_convert_image_to_index_w");
  for (const char *Image : Images)
    for (const char *Qualifier : Qualifiers) {
      Function *Overload =
          M.getFunction((Twine("_Z28__gpu_convert_image_to_index") + Image + "_" + Qualifier).str());
      if (!Overload || Overload == Read || Overload == Write)
        continue;
      // Write-only and read-write images share the write converter.
      Function *Converter = StringRef(Qualifier) == "ro" ? Read : Write;
      // The cast gives the converter the overload's pointer type, which replaceAllUsesWith
      // requires even where the two signatures differ.
      Overload->replaceAllUsesWith(
          ConstantExpr::getPointerBitCastOrAddrSpaceCast(Converter, Overload->getType()));
    }
}

// Gathers the calls before changing any, because erasing an instruction during the walk would
// invalidate the iterator. Only direct calls to declarations qualify, so a function with a body
// keeps its calls.
int lowerImageBuiltins(Function &F) {
  SmallVector<CallInst *, 16> Calls;
  for (Instruction &I : instructions(F))
    if (auto *Call = dyn_cast<CallInst>(&I))
      if (Function *Callee = Call->getCalledFunction(); Callee && Callee->isDeclaration())
        Calls.push_back(Call);
  for (CallInst *Call : Calls) {
    ClccDemangledName Name;
    Function &Callee = *Call->getCalledFunction();
    if (!demangleBuiltinName(Callee, Name))
      continue;
    bool Lowered = false;
    // A nonzero status ends the work at once; calls lowered before it stay lowered.
    if (int Status = ImageCallLowering(*Call, Callee, Name).run(Lowered))
      return Status;
    if (Lowered)
      Call->eraseFromParent();
  }
  return 0;
}

} // namespace clcc
