//===- BiflHarness.cpp - The built-in library run on the host -------------===//

#include "BiflHarness.h"

#include "BuildSteps.h"
#include "HostJit.h"
#include "LibraryBuilder.h"

#include "clcc/ClccContext.h"
#include "clcc/RewriteTrivialBifsPass.h"

#include "BiflMathReference.h"

#include "cfold_convert.h"
#include "cfold_emulate.h"
#include "cfold_minmax.h"
#include "cfold_model.h"
#include "cfold_scale.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/ExecutionEngine/Orc/ExecutionUtils.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>

using namespace llvm;

namespace clcc {
namespace bifl {
namespace test {

// Both readers work on a buffer reference that does not copy the embedded bytes. With Lazy set,
// function bodies are decoded from those bytes only when they are materialized, so the bytes must
// outlive the module. A read error fails the current test through gtest and yields null, so
// callers must check the result.
std::unique_ptr<Module> readEmbeddedLibrary(LLVMContext &Context, bool Lazy) {
  const BuiltinLibraryEntry &Entry = builtinLibraryRegistry().at(ClccContext::builtinLibraryKey(1, 32));
  MemoryBufferRef Buffer(StringRef(reinterpret_cast<const char *>(Entry.Data), Entry.Size), "library");
  Expected<std::unique_ptr<Module>> M = Lazy ? getLazyBitcodeModule(Buffer, Context) : parseBitcodeFile(Buffer, Context);
  if (!M) {
    ADD_FAILURE() << toString(M.takeError());
    return nullptr;
  }
  return std::move(*M);
}

//===----------------------------------------------------------------------===//
// Memory below 4 GiB
//===----------------------------------------------------------------------===//

LowMemory::~LowMemory() {
  // Each block is unmapped with the rounded size that allocate recorded, not the size the caller
  // asked for. Pointers handed out die here, so the object must outlive every thread or program
  // that still uses them.
  for (const auto &Block : Blocks)
    munmap(Block.first, Block.second);
}

void *LowMemory::allocate(size_t Size) {
  const size_t Page = 4096;
  // Rounds up to whole pages: 5000 becomes 8192, while 4096 stays 4096.
  Size = (Size + Page - 1) / Page * Page;
  // mmap refuses a length of zero, so an empty request still gets one page and a distinct address.
  if (Size == 0)
    Size = Page;
  // MAP_32BIT keeps the address low enough to survive conversion to a 32-bit word, which the
  // programs do with their pointers. Anonymous pages arrive zeroed.
  void *P = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (P == MAP_FAILED)
    return nullptr;
  Blocks.emplace_back(P, Size);
  return P;
}

//===----------------------------------------------------------------------===//
// The work-group runner
//===----------------------------------------------------------------------===//

namespace {

/// A barrier for a fixed number of threads that can be passed again.
class GroupBarrier {
public:
  explicit GroupBarrier(unsigned Count) : Count(Count) {}
  // Blocks until Count threads have called it, then lets them all go. The last one to arrive does
  // the release and does not sleep itself.
  void wait() {
    std::unique_lock<std::mutex> Lock(Mutex);
    // The pass number is taken under the lock before sleeping, so each waiter knows which release
    // it belongs to.
    const unsigned Generation = Passes;
    if (++Waiting == Count) {
      // The count is reset before anyone wakes, so a released thread may enter the next barrier at
      // once while slower ones are still leaving this one.
      Waiting = 0;
      ++Passes;
      Released.notify_all();
      return;
    }
    // Waiting cannot serve as the condition, because threads arriving for the next pass change it.
    // A changed pass number stays changed through spurious wake-ups and early re-entry.
    Released.wait(Lock, [&] { return Passes != Generation; });
  }

private:
  std::mutex Mutex;
  std::condition_variable Released;
  const unsigned Count;
  unsigned Waiting = 0;
  unsigned Passes = 0;
};

// The work-item a runner thread executes. The test program is the only user
// of these thread-local slots; code outside a runner sees work-item 0.
thread_local const WorkItem *CurrentItem = nullptr;
// Null outside a runner thread, which makes hostBarrier return at once instead of waiting for a
// group that does not exist.
thread_local GroupBarrier *CurrentBarrier = nullptr;

// The identifier intrinsics read through this. On a thread that runWorkGroup did not start they
// get a default item, with all identifiers and segment bases zero.
const WorkItem &currentItem() {
  static const WorkItem Outside;
  return CurrentItem ? *CurrentItem : Outside;
}

// What one thread needs to become one work-item. Barrier and Body are borrowed from runWorkGroup,
// which keeps them alive until it has joined the threads.
struct ThreadStart {
  WorkItem Item;
  GroupBarrier *Barrier = nullptr;
  const std::function<void(const WorkItem &)> *Body = nullptr;
};

// The pthread entry point. It sets the thread-local slots before calling Body, because
// JIT-compiled code receives no work-item argument and can find its identity only through them.
void *runThread(void *Argument) {
  auto *Start = static_cast<ThreadStart *>(Argument);
  CurrentItem = &Start->Item;
  CurrentBarrier = Start->Barrier;
  (*Start->Body)(Start->Item);
  CurrentItem = nullptr;
  CurrentBarrier = nullptr;
  return nullptr;
}

} // namespace

bool runWorkGroup(const uint32_t LocalSize[3], const uint32_t GroupId[3],
                  const std::function<void(const WorkItem &)> &Body, uint64_t LocalSegmentBase) {
  // Widening the first factor makes the product 64-bit: 65536 x 65536 x 1 would wrap to 0 in 32
  // bits, but here it is 4294967296 and is rejected by the limit below.
  const uint64_t Count = uint64_t(LocalSize[0]) * LocalSize[1] * LocalSize[2];
  // An empty group has nothing to run and would divide by zero in the identifier arithmetic. At
  // the upper limit, 1024 stacks of 1 MiB already take 1 GiB of low address space.
  if (Count == 0 || Count > 1024) {
    ADD_FAILURE() << "a work-group of " << Count << " work-items";
    return false;
  }
  const size_t StackSize = WorkItemStackSize;
  // The stacks, the barrier and the start records live in this frame while the threads use them,
  // so no path may return before the joins once a thread has started.
  LowMemory Stacks;
  GroupBarrier Barrier{unsigned(Count)};
  // Sized once and never grown, because each thread holds a pointer to its element.
  std::vector<ThreadStart> Starts(Count);
  std::vector<pthread_t> Threads;
  Threads.reserve(Count);
  bool Started = true;
  for (uint64_t I = 0; I < Count; ++I) {
    ThreadStart &Start = Starts[I];
    // Dimension 0 varies fastest. With a local size of {4, 2, 3}, I = 13 gives 13 % 4 = 1, 13 / 4
    // % 2 = 1 and 13 / 4 / 2 = 1, and back again 1 + 1 * 4 + 1 * 8 = 13.
    Start.Item.LocalId[0] = uint32_t(I % LocalSize[0]);
    Start.Item.LocalId[1] = uint32_t(I / LocalSize[0] % LocalSize[1]);
    Start.Item.LocalId[2] = uint32_t(I / LocalSize[0] / LocalSize[1]);
    for (unsigned D = 0; D < 3; ++D) {
      Start.Item.GroupId[D] = GroupId[D];
      // The groups tile the range from zero with no global offset: group 2 of size 4 places local
      // identifier 1 at 9.
      Start.Item.GlobalId[D] = GroupId[D] * LocalSize[D] + Start.Item.LocalId[D];
    }
    Start.Item.LocalSegmentBase = LocalSegmentBase;
    Start.Barrier = &Barrier;
    Start.Body = &Body;
  }
  // Threads start only after every record is filled in. The loop stops at the first failure, and
  // Threads then holds exactly those that were created.
  for (uint64_t I = 0; I < Count && Started; ++I) {
    void *Stack = Stacks.allocate(StackSize);
    // The private segment base is the lowest address of the same block that becomes the thread's
    // stack.
    Starts[I].Item.PrivateSegmentBase = reinterpret_cast<uintptr_t>(Stack);
    pthread_attr_t Attributes;
    pthread_t Thread;
    // The attributes are initialized only when there is a stack, so leaving the loop here has
    // nothing to destroy.
    Started = Stack && pthread_attr_init(&Attributes) == 0;
    if (!Started)
      break;
    Started = pthread_attr_setstack(&Attributes, Stack, StackSize) == 0 &&
              pthread_create(&Thread, &Attributes, runThread, &Starts[I]) == 0;
    // The attributes are needed only during creation, so they are released whether or not the
    // thread started.
    pthread_attr_destroy(&Attributes);
    if (Started)
      Threads.push_back(Thread);
  }
  if (!Started) {
    // The threads that run wait at their first barrier for the others:
    // only a group without barriers can end here.
    ADD_FAILURE() << "only " << Threads.size() << " of " << Count << " work-item threads started";
  }
  // Joins whatever did start, even after a failure, since those threads still use the stacks and
  // records of this frame.
  for (pthread_t Thread : Threads)
    pthread_join(Thread, nullptr);
  return Started;
}

bool runWorkGroup(uint32_t N, const std::function<void(const WorkItem &)> &Body, uint64_t LocalSegmentBase) {
  const uint32_t LocalSize[3] = {N, 1, 1}, GroupId[3] = {0, 0, 0};
  return runWorkGroup(LocalSize, GroupId, Body, LocalSegmentBase);
}

// The conversion works on bit patterns, and memcpy reinterprets them without breaking the aliasing
// rules. 0x3C00 becomes 0x3F800000, which is 1.0f. The JIT-compiled programs call this same
// function through HalfHelpers.
float halfToFloat(uint16_t Bits) {
  const uint32_t Word = cfold_f16_to_f32(Bits);
  float F;
  std::memcpy(&F, &Word, 4);
  return F;
}

// The inverse of halfToFloat for values a half can hold: 1.0f, bits 0x3F800000, gives 0x3C00.
// Other values are rounded in the mode passed here.
uint16_t floatToHalf(float Value) {
  uint32_t Word;
  std::memcpy(&Word, &Value, 4);
  return uint16_t(cfold_f32_to_f16(Word, CFOLD_ROUND_TE));
}

uint64_t sweepScale() {
  const char *Text = std::getenv("BIFL_TEST_SCALE");
  if (!Text)
    return 1;
  char *End = nullptr;
  const unsigned long long Value = std::strtoull(Text, &End, 10);
  // The whole text must be a positive number: "16" gives 16, while "10x", "0" and an empty setting
  // fall back to 1.
  return End != Text && *End == 0 && Value > 0 ? Value : 1;
}

//===----------------------------------------------------------------------===//
// The GPU intrinsics on the host
//===----------------------------------------------------------------------===//

namespace {

/// A host function for an intrinsic: the element width in bits, with bit 8
/// set for floating-point elements, and up to three operands as raw bits.
using HostFunction = uint64_t (*)(uint32_t Bits, uint64_t A, uint64_t B, uint64_t C);

/// How an intrinsic's vector operands reach the host function.
enum class Passing {
  Packed,     ///< each operand as one word of all its bits (at most 64)
  ByElement,  ///< vector operands lane by lane, one call per lane
};

// One row of the table that maps an intrinsic to the host. Suffix is the part of the name after
// "llvm.sarvoth." without overload types.
struct HostBinding {
  const char *Suffix;
  Passing How;
  HostFunction Function;
};

// The dimension arrives as operand A. Anything from 3 up answers 0 rather than reading past the
// three-element array.
uint64_t hostGlobalId(uint32_t, uint64_t D, uint64_t, uint64_t) { return D < 3 ? currentItem().GlobalId[D] : 0; }
uint64_t hostGroupId(uint32_t, uint64_t D, uint64_t, uint64_t) { return D < 3 ? currentItem().GroupId[D] : 0; }
uint64_t hostLocalId01(uint32_t, uint64_t, uint64_t, uint64_t) {
  // Two identifiers share one word, dimension 0 in the low half and dimension 1 in the high half:
  // 5 and 2 give 0x00020005. The runner's limit of 1024 work-items keeps each within 16 bits.
  return (currentItem().LocalId[0] & 0xffff) | (currentItem().LocalId[1] & 0xffff) << 16;
}
uint64_t hostLocalId2(uint32_t, uint64_t, uint64_t, uint64_t) { return currentItem().LocalId[2] & 0xffff; }
uint64_t hostLocalSegment(uint32_t, uint64_t, uint64_t, uint64_t) { return currentItem().LocalSegmentBase; }
uint64_t hostPrivateSegment(uint32_t, uint64_t, uint64_t, uint64_t) { return currentItem().PrivateSegmentBase; }
// The result is a placeholder. Every host function shares one signature, and the generated body of
// a void intrinsic drops the word.
uint64_t hostBarrier(uint32_t, uint64_t, uint64_t, uint64_t) {
  if (CurrentBarrier)
    CurrentBarrier->wait();
  return 0;
}

/// The four-way dot products of bytes or the two-way ones of halfwords,
/// signed or unsigned, plus the accumulator, modulo 2^32.
template <int LaneBits, bool Signed> uint64_t hostDotAdd(uint32_t, uint64_t A, uint64_t B, uint64_t C) {
  uint32_t Sum = uint32_t(C);
  // Lanes are taken from the low bits up, four passes for bytes and two for halfwords.
  for (int Shift = 0; Shift < 32; Shift += LaneBits) {
    const uint32_t Mask = (1u << LaneBits) - 1, Sign = 1u << (LaneBits - 1);
    auto Lane = [&](uint64_t Word) {
      const uint32_t Bits = uint32_t(Word >> Shift) & Mask;
      // Flipping the sign bit and subtracting it extends the sign: byte 0xFF becomes 0x7F - 0x80 =
      // -1, and 0x80 becomes 0 - 0x80 = -128.
      return Signed ? int64_t(int32_t((Bits ^ Sign) - Sign)) : int64_t(Bits);
    };
    // The product is formed in 64 bits because 65535 * 65535 = 4294836225 does not fit a signed
    // 32-bit integer. Only its low 32 bits enter the sum, which wraps as unsigned arithmetic does.
    Sum += uint32_t(Lane(A) * Lane(B));
  }
  return Sum;
}

// The floating-point intrinsics on raw bits. Those the arithmetic model
// gives are the GPU's results bit for bit; the others (MpfrStandIns) are
// the correctly rounded values, so results built on them are measured, not
// claimed equal to the GPU's.
template <uint32_t (*Model)(uint32_t)> uint64_t hostModel1(uint32_t, uint64_t A, uint64_t, uint64_t) {
  return Model(uint32_t(A));
}
template <uint32_t (*Model)(uint32_t, uint32_t)> uint64_t hostModel2(uint32_t, uint64_t A, uint64_t B, uint64_t) {
  return Model(uint32_t(A), uint32_t(B));
}
/// By the element width: half or float.
template <uint32_t (*Half)(uint32_t, uint32_t), uint32_t (*Float)(uint32_t, uint32_t)>
uint64_t hostByWidth2(uint32_t Bits, uint64_t A, uint64_t B, uint64_t) {
  // The mask drops the floating-point flag in bit 8: a half arrives as 0x110 and leaves 0x10,
  // which is 16.
  return (Bits & 0xff) == 16 ? Half(uint32_t(A), uint32_t(B)) : Float(uint32_t(A), uint32_t(B));
}
template <uint32_t (*Half)(uint32_t), uint32_t (*Float)(uint32_t)>
uint64_t hostByWidth1(uint32_t Bits, uint64_t A, uint64_t, uint64_t) {
  return (Bits & 0xff) == 16 ? Half(uint32_t(A)) : Float(uint32_t(A));
}
// Magnitude from A and sign from B, with the sign of a half in bit 15: 0x3C00 and 0x8000 give
// 0xBC00, which is -1.0.
uint32_t halfCopysign(uint32_t A, uint32_t B) { return (A & 0x7fffu) | (B & 0x8000u); }
uint32_t sinGles(uint32_t A) { return cfold_llvm::cfold_model_sin_f32(A, true); }
uint32_t cosGles(uint32_t A) { return cfold_llvm::cfold_model_cos_f32(A, true); }
uint32_t sinFast(uint32_t A) { return cfold_llvm::cfold_model_sin_f32(A, false); }
uint32_t cosFast(uint32_t A) { return cfold_llvm::cfold_model_cos_f32(A, false); }
uint64_t hostLdexp(uint32_t, uint64_t A, uint64_t N, uint64_t) {
  // The exponent was zero-extended to 64 bits on its way here, so it is narrowed before it is read
  // as signed: 0xFFFFFFFF becomes -1.
  return cfold_ldexp_f32(uint32_t(A), int32_t(uint32_t(N)), CFOLD_ROUND_TE);
}
// The correctly rounded quotient is the host's IEEE division.
uint64_t hostDivideRoundNe(uint32_t, uint64_t A, uint64_t B, uint64_t) {
  float X, Y;
  const uint32_t WordA = uint32_t(A), WordB = uint32_t(B);
  std::memcpy(&X, &WordA, 4);
  std::memcpy(&Y, &WordB, 4);
  const float Q = X / Y;
  uint32_t Word;
  std::memcpy(&Word, &Q, 4);
  return Word;
}

template <const char *Name> uint64_t hostStandIn(uint32_t, uint64_t A, uint64_t, uint64_t) {
  // Each name instantiates its own copy of the function, so the lookup runs once per intrinsic.
  // Initialization of a local static is thread-safe, which matters because work-items call this
  // concurrently. The name must be one findMathFunction knows, as the pointer is dereferenced
  // unchecked.
  static const MathFunction *F = findMathFunction(Name);
  return correctlyRounded(*F, Format::Float, uint32_t(A));
}
// The macro is used twice. Here it defines a named array for each function, since a string literal
// cannot be a template argument; below it is redefined to produce the table rows that refer to
// these arrays.
#define BIFL_STAND_IN(NAME) constexpr char StandIn_##NAME[] = #NAME;
BIFL_STAND_IN(exp) BIFL_STAND_IN(exp10) BIFL_STAND_IN(expm1) BIFL_STAND_IN(log) BIFL_STAND_IN(log2)
BIFL_STAND_IN(log10) BIFL_STAND_IN(log1p) BIFL_STAND_IN(sinh) BIFL_STAND_IN(cosh) BIFL_STAND_IN(tanh)
BIFL_STAND_IN(asinh) BIFL_STAND_IN(acosh) BIFL_STAND_IN(atanh)
#undef BIFL_STAND_IN
#define BIFL_STAND_IN(NAME) {#NAME, Passing::ByElement, hostStandIn<StandIn_##NAME>},

const HostBinding Bindings[] = {
    // The arithmetic model's sequences and instructions.
    {"exp2", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_exp2_f32>},
    {"exp.fast", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_exp_fast_f32>},
    {"log.fast", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_log_fast_f32>},
    {"half.exp", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_half_exp_f32>},
    {"half.exp2", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_half_exp2_f32>},
    {"half.log", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_half_log_f32>},
    {"half.log2", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_half_log2_f32>},
    {"half.sqrt", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_half_sqrt_f32>},
    {"half.rsqrt", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_half_rsqrt_f32>},
    {"cbrt", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_cbrt_f32>},
    {"cospi", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_cospi_f32>},
    {"sinpi", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_sinpi_f32>},
    {"sin.fast", Passing::ByElement, hostModel1<sinFast>},
    {"cos.fast", Passing::ByElement, hostModel1<cosFast>},
    {"sin.gles", Passing::ByElement, hostModel1<sinGles>},
    {"cos.gles", Passing::ByElement, hostModel1<cosGles>},
    {"asin", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_asin_f32>},
    {"acos", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_acos_f32>},
    {"atan", Passing::ByElement, hostModel1<cfold_llvm::cfold_model_atan_f32>},
    {"atan2", Passing::ByElement, hostModel2<cfold_llvm::cfold_model_atan2_f32>},
    {"pow", Passing::ByElement, hostModel2<cfold_llvm::cfold_model_pow_f32>},
    {"powr", Passing::ByElement, hostModel2<cfold_llvm::cfold_model_powr_f32>},
    {"rsqrt", Passing::ByElement, hostModel1<cfold_llvm::cfold_sarvoth_rsqrt_impl>},
    {"sqrt", Passing::ByElement, hostByWidth1<cfold_llvm::cfold_model_sqrt_f16, cfold_llvm::cfold_model_sqrt_f32>},
    {"copysign", Passing::ByElement, hostByWidth2<halfCopysign, cfold_model_copysign_f32>},
    {"fmax", Passing::ByElement, hostByWidth2<cfold_max_f16, cfold_max_f32>},
    {"fmin", Passing::ByElement, hostByWidth2<cfold_min_f16, cfold_min_f32>},
    {"ldexp", Passing::ByElement, hostLdexp},
    {"divide.round.ne", Passing::ByElement, hostDivideRoundNe},
    // Correctly rounded stand-ins where the model has no sequence.
    BIFL_STAND_IN(exp) BIFL_STAND_IN(exp10) BIFL_STAND_IN(expm1) BIFL_STAND_IN(log) BIFL_STAND_IN(log2)
    BIFL_STAND_IN(log10) BIFL_STAND_IN(log1p) BIFL_STAND_IN(sinh) BIFL_STAND_IN(cosh) BIFL_STAND_IN(tanh)
    BIFL_STAND_IN(asinh) BIFL_STAND_IN(acosh) BIFL_STAND_IN(atanh)
#undef BIFL_STAND_IN

    {"get.global.id", Passing::Packed, hostGlobalId},
    {"get.workgroup.id", Passing::Packed, hostGroupId},
    {"get.local.id.01", Passing::Packed, hostLocalId01},
    {"get.local.id.2f", Passing::Packed, hostLocalId2},
    {"barrier", Passing::Packed, hostBarrier},
    {"local.segment.base.address", Passing::Packed, hostLocalSegment},
    {"private.segment.base.address", Passing::Packed, hostPrivateSegment},
    {"idpadd.v4u8", Passing::Packed, hostDotAdd<8, false>},
    {"idpadd.v4s8", Passing::Packed, hostDotAdd<8, true>},
    {"idpadd.v2u16", Passing::Packed, hostDotAdd<16, false>},
    {"idpadd.v2s16", Passing::Packed, hostDotAdd<16, true>},
};

// The half conversions the host back end calls for half arithmetic come
// from the arithmetic model: the GPU's own conversions, rounding to nearest.
const std::pair<const char *, void *> HalfHelpers[] = {
    {"__gnu_h2f_ieee", reinterpret_cast<void *>(halfToFloat)},
    {"__extendhfsf2", reinterpret_cast<void *>(halfToFloat)},
    {"__gnu_f2h_ieee", reinterpret_cast<void *>(floatToHalf)},
    {"__truncsfhf2", reinterpret_cast<void *>(floatToHalf)},
};

/// The binding of an intrinsic: its suffix alone or followed by overload
/// types.
} // namespace

const char *const MpfrStandIns[] = {"exp",   "exp10", "expm1", "log",   "log2",  "log10", "log1p",
                                    "sinh",  "cosh",  "tanh",  "asinh", "acosh", "atanh"};
const size_t MpfrStandInCount = std::size(MpfrStandIns);

namespace {

// Matches a table suffix exactly or followed by a dot and overload types, and keeps the longest
// match. "exp.fast.f32" fits both "exp" and "exp.fast", and the second must win. "exp2.f32" does
// not fit "exp", because the next character is not a dot.
const HostBinding *findBinding(StringRef Suffix) {
  const HostBinding *Found = nullptr;
  for (const HostBinding &Binding : Bindings) {
    StringRef Name = Binding.Suffix;
    if ((Suffix == Name || (Suffix.startswith(Name) && Suffix[Name.size()] == '.')) &&
        (!Found || Name.size() > StringRef(Found->Suffix).size()))
      Found = &Binding;
  }
  return Found;
}

/// V as an i64 of its raw bits (zero-extended).
Value *toWord(IRBuilder<> &B, Value *V) {
  Type *T = V->getType();
  const unsigned Bits = T->getPrimitiveSizeInBits().getFixedSize();
  // A cast to an integer of equal width keeps the bits, where a numeric conversion would change
  // them: a half becomes an i16, and four bytes become one i32.
  if (!T->isIntegerTy())
    V = B.CreateBitCast(V, B.getIntNTy(Bits));
  return B.CreateZExt(V, B.getInt64Ty());
}

/// The low bits of Word as a value of type T.
Value *fromWord(IRBuilder<> &B, Value *Word, Type *T) {
  Value *V = B.CreateTrunc(Word, B.getIntNTy(T->getPrimitiveSizeInBits().getFixedSize()));
  return T->isIntegerTy() ? V : B.CreateBitCast(V, T);
}

// Pointers and aggregates are refused, as toWord and fromWord handle only integers, floating-point
// values and vectors of them. A vector counts with all its lanes: two floats fit in 64 bits, four
// do not.
bool fitsAWord(Type *T) {
  return (T->isIntOrIntVectorTy() || T->isFPOrFPVectorTy()) && T->getPrimitiveSizeInBits().getFixedSize() <= 64;
}

/// Gives the intrinsic F a host body under a name of its own, calling the
/// host function declared as Host; empty or the reason it cannot.
std::string bindIntrinsic(Function &F, const HostBinding &Binding, FunctionCallee Host) {
  FunctionType *Type = F.getFunctionType();
  // HostFunction has room for three operand words.
  if (Type->getNumParams() > 3)
    return "takes more than three operands";
  // The first vector type among the result and the operands sets the lane count for element-wise
  // bindings; it stays null when everything is scalar.
  auto *Vector = dyn_cast<FixedVectorType>(Type->getReturnType());
  for (llvm::Type *Param : Type->params()) {
    if (!Vector)
      Vector = dyn_cast<FixedVectorType>(Param);
    // A packed operand must fit in one word as a whole. An element-wise one needs only each lane
    // to fit, so a vector of sixteen floats is accepted there.
    if (Binding.How == Passing::Packed ? !fitsAWord(Param) : !fitsAWord(Param->getScalarType()))
      return "has an operand the host cannot take";
  }
  llvm::Type *Result = Type->getReturnType();
  if (!Result->isVoidTy() && (Binding.How == Passing::Packed ? !fitsAWord(Result) : !fitsAWord(Result->getScalarType())))
    return "has a result the host cannot take";

  // A separate function is needed because LLVM reserves names beginning with "llvm." for
  // intrinsics and its verifier rejects a body on them.
  Function *Body = Function::Create(Type, GlobalValue::InternalLinkage, "__bifl_host_body." + F.getName(), F.getParent());
  IRBuilder<> B(BasicBlock::Create(F.getContext(), "", Body));
  auto Call = [&](ArrayRef<Value *> Operands, llvm::Type *Element) {
    SmallVector<Value *, 4> Args;
    // The width word describes the result element when there is one, otherwise the first operand.
    // It stays 0 when there is neither or the type is a vector. A float gives 32 | 0x100 = 0x120,
    // an i32 gives 0x20.
    const llvm::Type *Scalar = Element ? Element : (Operands.empty() ? nullptr : Operands[0]->getType());
    uint32_t Bits = 0;
    if (Scalar && Scalar->isSized() && !Scalar->isVectorTy())
      Bits = uint32_t(Scalar->getPrimitiveSizeInBits().getFixedSize()) | (Scalar->isFloatingPointTy() ? 0x100u : 0u);
    Args.push_back(B.getInt32(Bits));
    for (Value *Operand : Operands)
      Args.push_back(toWord(B, Operand));
    // Unused operands are filled with zero, so every call has the one signature the host functions
    // share.
    while (Args.size() < 4)
      Args.push_back(B.getInt64(0));
    return B.CreateCall(Host, Args);
  };
  SmallVector<Value *, 3> Params;
  for (Argument &A : Body->args())
    Params.push_back(&A);
  // An element-wise binding used on scalars also takes this path, as one call covers it.
  if (Binding.How == Passing::Packed || !Vector) {
    Value *Word = Call(Params, Result->isVoidTy() ? nullptr : Result->getScalarType());
    if (Result->isVoidTy())
      B.CreateRetVoid();
    else
      B.CreateRet(fromWord(B, Word, Result));
  } else {
    // The starting value never shows through, since the loop writes every lane.
    Value *Out = UndefValue::get(Result);
    for (unsigned Lane = 0; Lane < Vector->getNumElements(); ++Lane) {
      SmallVector<Value *, 3> Operands;
      // A scalar operand beside vector ones goes unchanged to every lane, as when a vector is
      // scaled by a single exponent.
      for (Value *Param : Params)
        Operands.push_back(Param->getType()->isVectorTy() ? B.CreateExtractElement(Param, Lane) : Param);
      Value *Word = Call(Operands, Result->getScalarType());
      Out = B.CreateInsertElement(Out, fromWord(B, Word, Result->getScalarType()), Lane);
    }
    B.CreateRet(Out);
  }
  // Afterwards F has no uses left, which lets the constructor erase it.
  F.replaceAllUsesWith(Body);
  return std::string();
}

/// The name of the host function of a binding in the program.
std::string hostSymbol(const HostBinding &Binding) { return std::string("__bifl_host.") + Binding.Suffix; }

/// The image-to-index conversions, which code generation lowers, take the
/// image argument's bits as the index: a test passes its index as the
/// image.
void giveImageIndexBodies(Module &M) {
  // Matches by mangled prefix, so overloads for different image types are all covered. Only
  // unresolved declarations with one argument and an integer result get a body.
  for (Function &F : M) {
    if (!F.isDeclaration() || !F.getName().startswith("_Z28__gpu_convert_image_to_index") || F.arg_size() != 1 ||
        !F.getReturnType()->isIntegerTy())
      continue;
    IRBuilder<> B(BasicBlock::Create(F.getContext(), "entry", &F));
    Value *Image = F.getArg(0);
    // Depending on its type, the image argument is a pointer to convert or a value used as it
    // stands. The cast that follows fits it to the width of the result.
    Value *Bits = Image->getType()->isPointerTy() ? B.CreatePtrToInt(Image, B.getInt64Ty()) : Image;
    B.CreateRet(B.CreateZExtOrTrunc(Bits, F.getReturnType()));
    F.setLinkage(GlobalValue::InternalLinkage);
  }
}

/// The implicit uniforms become zeroed variables the runner fills; the
/// functions lose the GPU's target attributes and calling conventions.
void retargetForHost(Module &M) {
  for (GlobalVariable &G : M.globals())
    if (G.getAddressSpace() == UniformAddressSpace && G.isDeclaration()) {
      // A constant with a zero initializer could be folded into its loads, hiding what setUniform
      // writes later. The initializer is what turns the declaration into a definition with
      // storage.
      G.setConstant(false);
      G.setInitializer(Constant::getNullValue(G.getValueType()));
    }
  for (Function &F : M) {
    F.removeFnAttr("target-cpu");
    F.removeFnAttr("target-features");
    // Functions and call sites must change together, because in LLVM a call whose convention
    // differs from its callee's is undefined behaviour.
    F.setCallingConv(CallingConv::C);
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *Call = dyn_cast<CallBase>(&I))
          Call->setCallingConv(CallingConv::C);
  }
}

} // namespace

//===----------------------------------------------------------------------===//
// Programs
//===----------------------------------------------------------------------===//

HostProgram::HostProgram(StringRef Source, const ProgramOptions &Options) {
  // The module refers to its context, so the two are handed to the JIT together at the end.
  auto Context = std::make_unique<LLVMContext>();
  std::string Log;
  std::unique_ptr<Module> M = compileSource(*Context, "program", Source, {}, Log, Options.OptionText);
  if (!M) {
    Error = "the program does not compile:\n" + Log;
    return;
  }
  const BuiltinLibraryEntry &Entry = builtinLibraryRegistry().at(ClccContext::builtinLibraryKey(1, 32));
  MemoryBufferRef Library(StringRef(reinterpret_cast<const char *>(Entry.Data), Entry.Size), "library");
  // A failure here leaves its reason in Error. As on every early return of this constructor, Jit
  // stays null and ok() reports false.
  if (!resolveBuiltins(*M, Library, Options.CoreId, Error))
    return;

  // Runs before the scan below, which treats remaining declarations as calls that need a
  // definition.
  giveImageIndexBodies(*M);
  // Intrinsics are collected first and rewritten later, because binding adds functions to the
  // module and erases others while this loop would be walking them.
  std::vector<std::pair<Function *, const HostBinding *>> Intrinsics;
  for (Function &F : *M) {
    StringRef Name = F.getName();
    // Declarations nobody calls need no binding and must not fail the program.
    if (!F.isDeclaration() || F.use_empty())
      continue;
    if (!Name.startswith("llvm.")) {
      // Problems accumulate, one per line, so a single run names everything that is unresolved.
      // Other "llvm." intrinsics pass through for the host back end to handle.
      if (!isLoweredElsewhere(Name))
        Error += "calls " + Name.str() + ", which the library does not define\n";
      continue;
    }
    if (!Name.startswith("llvm.sarvoth."))
      continue;
    // 13 is the length of "llvm.sarvoth.", so "llvm.sarvoth.sqrt.f32" is looked up as "sqrt.f32".
    const HostBinding *Binding = findBinding(Name.drop_front(13));
    if (!Binding)
      Error += "calls " + Name.str() + ", which has no host binding\n";
    else
      Intrinsics.emplace_back(&F, Binding);
  }
  if (!Error.empty())
    return;

  std::map<std::string, HostFunction> Symbols;
  FunctionType *HostType = FunctionType::get(Type::getInt64Ty(*Context),
                                             {Type::getInt32Ty(*Context), Type::getInt64Ty(*Context),
                                              Type::getInt64Ty(*Context), Type::getInt64Ty(*Context)},
                                             false);
  for (const auto &Intrinsic : Intrinsics) {
    const std::string Symbol = hostSymbol(*Intrinsic.second);
    // Overloads of one intrinsic share a host symbol: the scalar and vector forms of sqrt both
    // call "__bifl_host.sqrt", and the width argument tells half from float.
    FunctionCallee Host = M->getOrInsertFunction(Symbol, HostType);
    const std::string Problem = bindIntrinsic(*Intrinsic.first, *Intrinsic.second, Host);
    if (!Problem.empty()) {
      Error += Intrinsic.first->getName().str() + " " + Problem + "\n";
      continue;
    }
    // The name is copied out before the function is erased below.
    Bound.push_back(Intrinsic.first->getName().drop_front(13).str());
    Symbols.emplace(Symbol, Intrinsic.second->Function);
    Intrinsic.first->eraseFromParent();
  }
  if (!Error.empty())
    return;
  retargetForHost(*M);
  std::string Invalid;
  raw_string_ostream InvalidOS(Invalid);
  // Verifying after all rewriting reports a malformed module as a readable error rather than
  // letting it reach code generation.
  if (verifyModule(*M, &InvalidOS)) {
    Error = "the program does not verify for the host: " + InvalidOS.str();
    return;
  }

  std::unique_ptr<orc::LLJIT> Compiled = compileForHost(std::move(M), std::move(Context));
  if (!Compiled) {
    Error = "the JIT does not take the program";
    return;
  }
  // The generated bodies refer to host functions by name only. Defining those names at fixed
  // addresses in this process lets the JIT link them, and mangleAndIntern adds the symbol prefix
  // the platform uses.
  orc::SymbolMap Absolute;
  for (const auto &Symbol : Symbols)
    Absolute[Compiled->mangleAndIntern(Symbol.first)] =
        JITEvaluatedSymbol(pointerToJITTargetAddress(Symbol.second), JITSymbolFlags::Exported | JITSymbolFlags::Callable);
  // Defining these explicitly puts them ahead of the process search added below, which is
  // consulted only for names still undefined. Half arithmetic therefore uses the model even if the
  // process has helpers of the same name.
  for (const auto &Helper : HalfHelpers)
    Absolute[Compiled->mangleAndIntern(Helper.first)] =
        JITEvaluatedSymbol(pointerToJITTargetAddress(Helper.second), JITSymbolFlags::Exported | JITSymbolFlags::Callable);
  // The type is written llvm::Error because the member Error hides it inside this class.
  if (llvm::Error E = Compiled->getMainJITDylib().define(orc::absoluteSymbols(std::move(Absolute)))) {
    Error = toString(std::move(E));
    return;
  }
  // The host's C library, for the calls the host back end makes itself
  // (memcpy and memset for the memory intrinsics).
  Expected<std::unique_ptr<orc::DynamicLibrarySearchGenerator>> Process =
      orc::DynamicLibrarySearchGenerator::GetForCurrentProcess(Compiled->getDataLayout().getGlobalPrefix());
  if (!Process) {
    Error = toString(Process.takeError());
    return;
  }
  Compiled->getMainJITDylib().addGenerator(std::move(*Process));
  // Set last, so ok() becomes true only once the symbols are in place.
  Jit = std::move(Compiled);
}

// Defined here because the header only declares LLJIT, and destroying the unique_ptr needs the
// complete type.
HostProgram::~HostProgram() = default;

void *HostProgram::address(StringRef Name) {
  if (!Jit)
    return nullptr;
  Expected<JITEvaluatedSymbol> Symbol = Jit->lookup(Name);
  if (!Symbol) {
    // LLVM requires a failed Expected to have its error handled before destruction. A missing name
    // is an ordinary answer here, so the error is dropped and null returned.
    consumeError(Symbol.takeError());
    return nullptr;
  }
  return reinterpret_cast<void *>(Symbol->getAddress());
}

// The key is the pointer, not the text behind it, so Source should be a string with a lasting
// address, such as a literal. The lock is held while compiling, so concurrent callers wait instead
// of building twice. Failed programs are cached as well; check ok() on the result.
HostProgram &sharedProgram(const char *Source, uint32_t CoreId) {
  static std::mutex Mutex;
  static std::map<std::pair<const char *, uint32_t>, std::unique_ptr<HostProgram>> Programs;
  std::lock_guard<std::mutex> Lock(Mutex);
  std::unique_ptr<HostProgram> &Program = Programs[{Source, CoreId}];
  if (!Program)
    Program = std::make_unique<HostProgram>(Source, ProgramOptions{"-cl-std=CL2.0", CoreId});
  return *Program;
}

const uint32_t TestCores[2] = {0, P21CoreId};

// Other cores are named by number: 7 gives "Core7". The results contain only letters and digits,
// as gtest requires of parameter names.
std::string coreName(uint32_t CoreId) { return CoreId == 0 ? "Default" : CoreId == P21CoreId ? "P21" : "Core" + std::to_string(CoreId); }

// Kept out of the setUniform template so that the header does not need gtest.
void HostProgram::failMissingUniform(StringRef Name) { ADD_FAILURE() << Name.str() << " is not in the program"; }

// The prefix check stops a test from treating a function or an ordinary variable of the program as
// uniform storage.
void *HostProgram::uniform(StringRef Name) { return Name.startswith("__bifl_") ? address(Name) : nullptr; }

} // namespace test
} // namespace bifl
} // namespace clcc
