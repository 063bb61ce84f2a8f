//===- LoweringFixture.h - A selection DAG over one IR function -*- C++ -*-===//
//
// The lowering's tests build DAGs as LLVM's own unit tests do: a registry
// target machine, a module parsed from IR text, the machine function and
// function lowering information of one of its functions, and an empty
// selection DAG on it. Diagnostics go to a log instead of ending the
// process, as the compiler's handler sends them to the build log.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_ISEL_TESTS_LOWERINGFIXTURE_H
#define SARVOTH_ISEL_TESTS_LOWERINGFIXTURE_H

#include "TestTargets.h"

#include "SarvothISD.h"
#include "SarvothISelDiagnostics.h"
#include "SarvothISelLowering.h"
#include "SarvothRegisterInfo.h"

#include "llvm/CodeGen/Analysis.h"
#include "llvm/CodeGen/FunctionLoweringInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/IR/DiagnosticPrinter.h"

#include <memory>
#include <string>
#include <vector>

namespace sarvoth_test {

struct LoweringFixture {
  /// One reported diagnostic.
  struct Report {
    std::string Text;
    bool Internal;
  };

  LoweringFixture(llvm::StringRef IR, llvm::StringRef FunctionName,
                  llvm::StringRef Triple = "sarvoth32", llvm::StringRef CPU = "tWOx.r0p1",
                  llvm::StringRef FS = "")
      : TM(makeTargetMachine(Triple, CPU, FS)), MMI(TM.get()),
        TL(*TM->getSubtargetImpl()->getTargetLowering()) {
    Context.setDiagnosticHandlerCallBack(
        [](const llvm::DiagnosticInfo &DI, void *Log) {
          std::string Text;
          llvm::raw_string_ostream OS(Text);
          llvm::DiagnosticPrinterRawOStream Printer(OS);
          DI.print(Printer);
          const auto *Ours = llvm::dyn_cast<llvm::DiagnosticInfoSarvothISel>(&DI);
          static_cast<std::vector<Report> *>(Log)->push_back({OS.str(), Ours && Ours->isInternal()});
        },
        &Reports);
    llvm::SMDiagnostic Error;
    M = llvm::parseAssemblyString(IR, Error, Context);
    if (!M) {
      ADD_FAILURE() << Error.getMessage().str();
      return;
    }
    M->setDataLayout(TM->createDataLayout());
    MMI.initialize();
    F = M->getFunction(FunctionName);
    if (!F) {
      ADD_FAILURE() << "no function " << FunctionName.str();
      return;
    }
    MF = &MMI.getOrCreateMachineFunction(*F);
    ORE = std::make_unique<llvm::OptimizationRemarkEmitter>(F);
    DAG = std::make_unique<llvm::SelectionDAG>(*TM, llvm::CodeGenOpt::Default);
    DAG->init(*MF, *ORE, nullptr, nullptr, nullptr, nullptr, nullptr);
    FLI.set(*F, *MF, DAG.get());
    FLI.MBB = FLI.MBBMap[&F->getEntryBlock()];
    DAG->setFunctionLoweringInfo(&FLI);
  }

  /// The incoming argument parts of the function, split into register
  /// types as the framework splits them.
  llvm::SmallVector<llvm::ISD::InputArg, 16> inputArgs() {
    llvm::SmallVector<llvm::ISD::InputArg, 16> Ins;
    for (const llvm::Argument &Arg : F->args()) {
      llvm::SmallVector<llvm::EVT, 4> VTs;
      llvm::ComputeValueVTs(TL, M->getDataLayout(), Arg.getType(), VTs);
      for (llvm::EVT VT : VTs) {
        llvm::ISD::ArgFlagsTy Flags;
        if (Arg.hasAttribute(llvm::Attribute::SExt))
          Flags.setSExt();
        if (Arg.hasAttribute(llvm::Attribute::ZExt))
          Flags.setZExt();
        llvm::MVT RegVT = TL.getRegisterTypeForCallingConv(Context, F->getCallingConv(), VT);
        unsigned Parts = TL.getNumRegistersForCallingConv(Context, F->getCallingConv(), VT);
        for (unsigned I = 0; I != Parts; ++I)
          Ins.push_back(llvm::ISD::InputArg(Flags, RegVT, VT, true, Arg.getArgNo(),
                                            I * RegVT.getStoreSize()));
      }
    }
    return Ins;
  }

  /// The function's arguments through LowerFormalArguments.
  llvm::SmallVector<llvm::SDValue, 16> lowerArguments() {
    auto Ins = inputArgs();
    llvm::SmallVector<llvm::SDValue, 16> InVals;
    llvm::SDValue Chain = TL.LowerFormalArguments(DAG->getEntryNode(), F->getCallingConv(),
                                                  F->isVarArg(), Ins, DL, *DAG, InVals);
    EXPECT_EQ(Chain, DAG->getEntryNode());
    EXPECT_EQ(InVals.size(), Ins.size());
    return InVals;
  }

  /// A value of type VT read from a new general virtual register: a value
  /// the DAG cannot fold.
  llvm::SDValue registerValue(llvm::EVT VT) {
    return DAG->getCopyFromReg(DAG->getEntryNode(), DL,
                               MF->getRegInfo().createVirtualRegister(&llvm::Sarvoth::GPRegsRegClass), VT);
  }

  /// The nodes of the DAG with an opcode.
  std::vector<llvm::SDNode *> nodes(unsigned Opcode) const {
    std::vector<llvm::SDNode *> Found;
    for (llvm::SDNode &N : DAG->allnodes())
      if (N.getOpcode() == Opcode)
        Found.push_back(&N);
    return Found;
  }

  std::unique_ptr<llvm::SarvothTargetMachine> TM;
  llvm::LLVMContext Context;
  std::unique_ptr<llvm::Module> M;
  llvm::MachineModuleInfo MMI;
  llvm::Function *F = nullptr;
  llvm::MachineFunction *MF = nullptr;
  std::unique_ptr<llvm::OptimizationRemarkEmitter> ORE;
  llvm::FunctionLoweringInfo FLI;
  std::unique_ptr<llvm::SelectionDAG> DAG;
  const llvm::SarvothTargetLowering &TL;
  llvm::SDLoc DL;
  std::vector<Report> Reports;
};

/// The name an FAU_RAM_ARG node reads and the part it selects.
inline std::pair<std::string, uint64_t> fauRead(llvm::SDValue V) {
  if (V.getOpcode() != llvm::SarvothISD::FAU_RAM_ARG)
    return {"<not an FAU read: " + V->getOperationName() + ">", ~0ull};
  const auto *Symbol = llvm::cast<llvm::ExternalSymbolSDNode>(V.getOperand(0));
  return {Symbol->getSymbol(), V.getConstantOperandVal(1)};
}

} // namespace sarvoth_test

#endif
