//===- GpuMemoryIntrinsics.cpp - GPU intrinsics in memory analyses --------===//
//
// The tables behind the predicates, in identifier order, and the vector
// forms of the trivially vectorisable intrinsics.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/GpuMemoryIntrinsics.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace llvm;

namespace fext {
namespace gpuintr {

namespace {

/// Intrinsics that touch memory the IR cannot point at.
constexpr ID MemoryIntrinsics[] = {
    atest,
    atest_mask,
    atest_mask_override,
    blend,
    blend_d3d,
    blend_d3d_3,
    blendshader_blend,
    discard,
    ld_attr,
    ld_attr_auto,
    ld_attr_auto_dtsel,
    ld_attr_auto_sec,
    ld_attr_dtsel,
    ld_attr_sec,
    ld_attr_tex,
    ld_attr_tex_dtsel,
    ld_attr_tex_sec,
    ld_cvt,
    ld_itile_stencil,
    ld_tile,
    ld_tile_depth,
    ld_uattr,
    ld_uattr_dtsel,
    ld_uattr_sec,
    ld_uattr_tex,
    ld_uattr_tex_dtsel,
    ld_uattr_tex_sec,
    private_ld_attr_auto_dtselV3,
    private_ld_attr_auto_secV3,
    private_ld_attr_autoV3,
    private_ld_attr_dtselV3,
    private_ld_attr_secV3,
    private_ld_attr_tex_dtselV3,
    private_ld_attr_tex_secV3,
    private_ld_attr_texV3,
    private_ld_attrV3,
    private_ld_cvtV3,
    private_ld_cvtV3V3,
    private_ld_itile_stencilV3,
    private_ld_tile_depthV3,
    private_ld_tileV3,
    private_ld_uattr_dtselV3,
    private_ld_uattr_secV3,
    private_ld_uattr_tex_dtselV3,
    private_ld_uattr_tex_secV3,
    private_ld_uattr_texV3,
    private_ld_uattrV3,
    private_st_cvtV3,
    private_st_cvtV3V3,
    private_st_itile_stencilV3,
    private_st_tile_depthV3,
    private_st_tileV3,
    s_emit,
    sib_ld_uattr,
    st_cvt,
    st_itile_stencil,
    st_tile,
    st_tile_depth,
    z_emit,
    zs_emit,
};

/// Which operands of a call the back end needs the same on every path.
enum class Fixed : uint8_t { Every, Operand1, Operand2, Operands3And4 };

// Ties an intrinsic to the operands that must stay fixed. isFixedGPUOperand turns the code into
// operand numbers.
struct FixedOperandRow {
  ID Id;
  Fixed Operands;
};

// An intrinsic without a row has no fixed operands. The three rows marked Every are the same
// identifiers that getAttributes marks NoMerge, so a change to one set likely concerns the other.
constexpr FixedOperandRow FixedOperandRows[] = {
    {ld_attr, Fixed::Operand2},
    {ld_attr_auto, Fixed::Operand2},
    {ld_attr_auto_sec, Fixed::Operand2},
    {ld_attr_dtsel, Fixed::Operand2},
    {ld_attr_sec, Fixed::Operand2},
    {ld_attr_tex, Fixed::Operand2},
    {ld_attr_tex_dtsel, Fixed::Operand2},
    {ld_attr_tex_sec, Fixed::Operand2},
    {ld_iuniform, Fixed::Every},
    {ld_uattr, Fixed::Operand2},
    {ld_uattr_dtsel, Fixed::Operand2},
    {ld_uattr_sec, Fixed::Operand2},
    {ld_uattr_tex, Fixed::Operand2},
    {ld_uattr_tex_dtsel, Fixed::Operand2},
    {ld_uattr_tex_sec, Fixed::Operand2},
    {ld_uniform, Fixed::Every},
    {ld_uniform_dtsel, Fixed::Every},
    {ld_var_auto_t, Fixed::Operand2},
    {ld_var_center_auto_t, Fixed::Operand1},
    {ld_var_center_t, Fixed::Operand1},
    {ld_var_flat, Fixed::Operand1},
    {ld_var_flat_auto, Fixed::Operand1},
    {ld_var_t, Fixed::Operand2},
    {ld_var_uflat, Fixed::Operand1},
    {lea_attr_auto, Fixed::Operand2},
    {lea_attr_auto_pri, Fixed::Operand2},
    {lea_attr_dtsel_f16, Fixed::Operand2},
    {lea_attr_dtsel_f32, Fixed::Operand2},
    {lea_attr_dtsel_f64, Fixed::Operand2},
    {lea_attr_f16, Fixed::Operand2},
    {lea_attr_f32, Fixed::Operand2},
    {lea_attr_f64, Fixed::Operand2},
    {lea_attr_pri_f16, Fixed::Operand2},
    {lea_attr_pri_f32, Fixed::Operand2},
    {lea_attr_pri_f64, Fixed::Operand2},
    {lea_attr_tex_f16, Fixed::Operand2},
    {lea_attr_tex_f32, Fixed::Operand2},
    {lea_attr_tex_f64, Fixed::Operand2},
    {lea_attr_tex_pri_f16, Fixed::Operand2},
    {lea_attr_tex_pri_f32, Fixed::Operand2},
    {lea_attr_tex_pri_f64, Fixed::Operand2},
    {lea_sattr_dtsel_i16, Fixed::Operand2},
    {lea_sattr_dtsel_i32, Fixed::Operand2},
    {lea_sattr_dtsel_i64, Fixed::Operand2},
    {lea_sattr_i16, Fixed::Operand2},
    {lea_sattr_i32, Fixed::Operand2},
    {lea_sattr_i64, Fixed::Operand2},
    {lea_sattr_pri_i16, Fixed::Operand2},
    {lea_sattr_pri_i32, Fixed::Operand2},
    {lea_sattr_pri_i64, Fixed::Operand2},
    {lea_uattr_dtsel_i16, Fixed::Operand2},
    {lea_uattr_dtsel_i32, Fixed::Operand2},
    {lea_uattr_i16, Fixed::Operand2},
    {lea_uattr_i32, Fixed::Operand2},
    {lea_uattr_pri_i16, Fixed::Operand2},
    {lea_uattr_pri_i32, Fixed::Operand2},
    {sib_ld_uattr, Fixed::Operand2},
    {texture, Fixed::Operands3And4},
    {texture_conv, Fixed::Operands3And4},
};

/// Intrinsics that compute each lane on its own.
constexpr ID VectorizableIntrinsics[] = {
    abs,         abs_diffs,   abs_diffu,   acos,       acosh,          add_sats,       add_satu,    asin,
    asinh,       atan,        atan2,       atanh,      cbrt,           cos_fast,       cos_gles,    cosh,
    cospi,       divide,      divide_round_ne, exp,    exp_fast,       exp10,          exp2,        exp2_fast,
    expm1,       fma_round_down, fma_round_ne, fma_round_tz, fma_round_up, fmax,       fmax_nan,    fmin,
    fmin_nan,    frexpm,      fround_even, hadds,      haddu,          half_divide,    half_exp,    half_exp10,
    half_exp2,   half_log,    half_log10,  half_log2,  half_recip,     half_rsqrt,     half_sqrt,   log,
    log_fast,    log10,       log1p,       log2,       log2_fast,      logb,           maxs,        maxu,
    mins,        minu,        pow,         powr,       recip,          recip_fast,     rhadds,      rhaddu,
    rsqrt,       rsqrt_fast,  sin_fast,    sin_gles,   sinh,           sinpi,          sqrt,        sqrt_fast,
    sqrt_round_ne, sub_sats,  sub_satu,    tanh,
};

// The two overloads let one order check serve both plain identifier lists and tables of rows.
constexpr ID keyOf(ID Id) { return Id; }
constexpr ID keyOf(const FixedOperandRow &Row) { return Row.Id; }

// Compares each neighbouring pair at compile time. Strict order also rules out duplicates, since
// two equal keys fail the less-than test.
template <typename T, size_t N> constexpr bool isStrictlyAscending(const T (&Table)[N]) {
  for (size_t I = 1; I < N; ++I)
    if (!(keyOf(Table[I - 1]) < keyOf(Table[I])))
      return false;
  return true;
}

// The counts are pinned, so adding or removing a row fails to compile until the number here is
// changed too.
static_assert(std::size(MemoryIntrinsics) == 60, "60 intrinsics touch memory the IR cannot point at");
static_assert(std::size(FixedOperandRows) == 59, "59 intrinsics have fixed operands");
static_assert(std::size(VectorizableIntrinsics) == 76, "76 intrinsics are trivially vectorisable");
static_assert(isStrictlyAscending(MemoryIntrinsics) && isStrictlyAscending(FixedOperandRows) &&
                  isStrictlyAscending(VectorizableIntrinsics),
              "binary search needs identifier order");

// Relies on ascending order, which is asserted above; in an unsorted list an identifier that is
// present could be missed.
bool contains(ArrayRef<ID> Ids, ID Id) { return std::binary_search(Ids.begin(), Ids.end(), Id); }

// Returns the row for a direct call to a listed intrinsic and null for any other instruction. The
// lower bound may land on the next larger identifier, so the key is compared once more.
const FixedOperandRow *findFixedOperands(const Instruction &I) {
  const ID Id = getIntrinsicID(I);
  if (Id == NotGpuIntrinsic)
    return nullptr;
  const FixedOperandRow *End = std::end(FixedOperandRows);
  const FixedOperandRow *Row = std::lower_bound(std::begin(FixedOperandRows), End, Id,
                                                [](const FixedOperandRow &R, ID Key) { return R.Id < Key; });
  return Row != End && Row->Id == Id ? Row : nullptr;
}

/// The lane counts of the vector forms.
constexpr unsigned VectorWidths[] = {2, 4, 8, 16};

/// The vector forms, built once: names are kept in a list that never moves
/// them, the descriptions refer to them.
struct VectorizableFunctions {
  // Each scalar name is followed by its four vector names. The descriptions point into these
  // strings, so the list must not change after construction.
  std::vector<std::string> Names;
  std::vector<VecDesc> Descriptions;

  VectorizableFunctions() {
    // The context is needed only while names are built. Only strings, lane counts and references
    // to the strings outlive the constructor, so no type is left pointing into it.
    LLVMContext Ctx;
    Type *Scalars[] = {Type::getInt8Ty(Ctx),  Type::getInt16Ty(Ctx), Type::getInt32Ty(Ctx), Type::getInt64Ty(Ctx),
                       Type::getHalfTy(Ctx),  Type::getFloatTy(Ctx), Type::getDoubleTy(Ctx)};
    // Holds positions in Names rather than references, because a growing vector moves its strings,
    // and the characters of a short string may move with them.
    struct Pending {
      size_t Scalar, Vector;
      unsigned Width;
    };
    std::vector<Pending> Forms;
    for (ID Id : VectorizableIntrinsics) {
      for (Type *Scalar : Scalars) {
        // Drops the combinations that do not exist: getType gives null if the intrinsic does not
        // take exactly one overload or its kind refuses this scalar.
        if (!getType(Ctx, Id, {Scalar}))
          continue;
        const size_t ScalarName = Names.size();
        Names.push_back(getName(Id, {Scalar}));
        for (unsigned Width : VectorWidths) {
          // Names.size() is the position the next push_back fills. The first scalar form is at 0,
          // so its entries are {0, 1, 2}, {0, 2, 4}, {0, 3, 8} and {0, 4, 16}.
          Forms.push_back({ScalarName, Names.size(), Width});
          Names.push_back(getName(Id, {FixedVectorType::get(Scalar, Width)}));
        }
      }
    }
    // Descriptions refer into Names only once it has stopped growing.
    Descriptions.reserve(Forms.size());
    for (const Pending &Form : Forms)
      Descriptions.push_back({Names[Form.Scalar], Names[Form.Vector], ElementCount::getFixed(Form.Width)});
  }
};

} // namespace

// Anything that is not a direct call to a catalogued intrinsic answers false, so callers need not
// filter instructions first.
bool isGPUMemoryIntrinsic(const Instruction &I) {
  const ID Id = getIntrinsicID(I);
  return Id != NotGpuIntrinsic && contains(MemoryIntrinsics, Id);
}

bool isFixedGPUOperand(const Instruction &I, unsigned OperandNo) {
  const FixedOperandRow *Row = findFixedOperands(I);
  if (!Row)
    return false;
  // Operands count from 0 with the arguments first, so Operand1 is the second argument. Every
  // holds for whatever number is asked, the callee operand included.
  switch (Row->Operands) {
  case Fixed::Every: return true;
  case Fixed::Operand1: return OperandNo == 1;
  case Fixed::Operand2: return OperandNo == 2;
  case Fixed::Operands3And4: return OperandNo == 3 || OperandNo == 4;
  }
  return false;
}

bool hasFixedGPUOperands(const Instruction &I) { return findFixedOperands(I) != nullptr; }

bool isTriviallyVectorizable(ID Id) { return contains(VectorizableIntrinsics, Id); }

// Built on the first call and kept in a static, so the returned view stays usable after the call.
ArrayRef<VecDesc> getVectorizableFunctions() {
  static const VectorizableFunctions Functions;
  return Functions.Descriptions;
}

// For each used scalar declaration of a vectorisable intrinsic, declares its forms of 2, 4, 8 and
// 16 lanes. Returns whether the module changed; a second run finds the names taken and reports
// false.
bool declareVectorForms(Module &M) {
  // Gathered first and declared afterwards, so the loop over the module's functions does not run
  // while functions are being added.
  SmallVector<std::pair<ID, Type *>, 8> Called;
  for (const Function &F : M) {
    const ID Id = getIntrinsicID(F);
    SmallVector<Type *, 1> Overloads;
    // matchSignature is called again after the validity check because it also delivers the
    // overload. A vector overload is skipped, as the widths below are applied to a scalar.
    if (F.use_empty() || !isTriviallyVectorizable(Id) || !isValidDeclaration(F) ||
        !matchSignature(Id, F.getFunctionType(), Overloads) || Overloads.size() != 1 || Overloads[0]->isVectorTy())
      continue;
    Called.emplace_back(Id, Overloads[0]);
  }
  bool Changed = false;
  for (const auto &[Id, Scalar] : Called)
    for (unsigned Width : VectorWidths) {
      const std::string Name = getName(Id, {FixedVectorType::get(Scalar, Width)});
      // getDeclaration would return an existing declaration as well, and that would wrongly count
      // as a change. For float the names tried end in ".v2f32", ".v4f32", ".v8f32" and ".v16f32".
      if (M.getNamedValue(Name))
        continue;
      Changed |= getDeclaration(M, Id, {FixedVectorType::get(Scalar, Width)}) != nullptr;
    }
  return Changed;
}

} // namespace gpuintr

namespace {

class DeclareVectorFormsPass : public ModulePass {
public:
  static char ID;
  DeclareVectorFormsPass() : ModulePass(ID) {}
  StringRef getPassName() const override { return "Declare vector forms of GPU intrinsics"; }
  // The pass only adds declarations without bodies and leaves existing functions and their
  // instructions as they are.
  void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
  bool runOnModule(Module &M) override { return gpuintr::declareVectorForms(M); }
};

// The legacy pass manager identifies a pass by the address of this variable; its value does not
// matter.
char DeclareVectorFormsPass::ID = 0;

} // namespace

// The caller owns the new pass until it hands it to a pass manager, which then deletes it.
ModulePass *createDeclareVectorFormsPass() { return new DeclareVectorFormsPass(); }

} // namespace fext
