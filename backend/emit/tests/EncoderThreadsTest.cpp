//===- EncoderThreadsTest.cpp - Encoders of separate contexts at once -----===//
//
// Compilations of separate driver contexts encode on their own threads: the
// encoder keeps its state in its objects, so each thread's clauses come out
// as they do alone.
//
//===----------------------------------------------------------------------===//

#include "support/EmitTestSupport.h"

#include "SarvothMCExpr.h"
#include "SarvothMCTargetDesc.h"

#include "gtest/gtest.h"

#include <thread>
#include <vector>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

/// Clauses reading registers, a temporary, constants and a global; each
/// fixture makes its own symbols.
std::vector<SarvothMCClause> clausesFor(EmitFixture &F) {
  std::vector<SarvothMCClause> Out;
  for (unsigned T = 1; T <= 8; ++T) {
    SarvothMCClause C;
    for (unsigned K = 0; K < T; ++K) {
      MCOperand B = K % 3 == 1 ? imm(0x1000 + K)
                    : K % 3 == 2 ? expr(buildOperandExpr(F.sym("g" + std::to_string(K)), 0, 0, *F.Ctx))
                                 : reg(R1 + K);
      unsigned Opcode = B.isReg() ? FMA_FMUL_f32_RR : FMA_FMUL_f32_RI;
      MCInst FMA = makeInst(Opcode, {reg(RN)}, {reg(R0 + K), B}, {}, dstMod(1));
      MCInst ADD = makeInst(ADD_FADD_f32_RR, {reg(R40 + 2 * K)}, {reg(T0), reg(R20)});
      addTuple(C, &FMA, &ADD);
    }
    Out.push_back(std::move(C));
  }
  return Out;
}

std::vector<std::string> encodeAll(EmitFixture &F, const std::vector<SarvothMCClause> &Clauses) {
  std::vector<std::string> Out;
  for (const SarvothMCClause &C : Clauses) {
    SmallVector<MCFixup, 8> Fixups;
    std::string Bytes = F.encode(C, &Fixups);
    for (const MCFixup &Fx : Fixups)
      Bytes += "|" + std::to_string(Fx.getKind()) + "@" + std::to_string(Fx.getOffset());
    Out.push_back(Bytes);
  }
  return Out;
}

TEST(EncoderThreadsTest, ContextsEncodeAtOnce) {
  // Once on this thread first, which also makes the shared tables.
  EmitFixture Alone;
  std::vector<std::string> Expected = encodeAll(Alone, clausesFor(Alone));
  ASSERT_TRUE(Alone.Diagnostics.empty()) << Alone.Diagnostics.front();

  constexpr unsigned Threads = 4;
  std::vector<std::vector<std::string>> Results(Threads);
  std::vector<std::thread> Workers;
  for (unsigned I = 0; I < Threads; ++I)
    Workers.emplace_back([&Results, I] {
      EmitFixture F;
      std::vector<SarvothMCClause> Clauses = clausesFor(F);
      for (unsigned Round = 0; Round < 20; ++Round)
        Results[I] = encodeAll(F, Clauses);
    });
  for (std::thread &W : Workers)
    W.join();
  for (unsigned I = 0; I < Threads; ++I)
    EXPECT_EQ(Results[I], Expected) << "thread " << I;
}

} // namespace
