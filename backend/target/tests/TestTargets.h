//===- TestTargets.h - Target machines for the back end's tests -*- C++ -*-===//

#ifndef SARVOTH_TESTS_TESTTARGETS_H
#define SARVOTH_TESTS_TESTTARGETS_H

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/Analysis/OptimizationRemarkEmitter.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/Support/SourceMgr.h"

#include "gtest/gtest.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetOptions.h"

#include <memory>

namespace sarvoth_test {

inline void initializeTargets() {
  LLVMInitializeSarvothTargetInfo();
  LLVMInitializeSarvothTarget();
  LLVMInitializeSarvothTargetMC();
}

/// A target machine made through the registry, as the compiler driver and
/// llc make one.
inline std::unique_ptr<llvm::SarvothTargetMachine>
makeTargetMachine(llvm::StringRef TripleText, llvm::StringRef CPU = "tQAx", llvm::StringRef FS = "",
                  llvm::CodeGenOpt::Level Level = llvm::CodeGenOpt::Default,
                  llvm::Optional<llvm::Reloc::Model> RM = llvm::None,
                  const llvm::Target *T = nullptr) {
  initializeTargets();
  llvm::Triple TT(TripleText);
  if (!T)
    T = TripleText.startswith("sarvoth32") ? &llvm::getTheSarvoth32Target()
                                           : &llvm::getTheSarvothTarget();
  llvm::TargetMachine *TM =
      T->createTargetMachine(TT.str(), CPU, FS, llvm::TargetOptions(), RM, llvm::None, Level);
  return std::unique_ptr<llvm::SarvothTargetMachine>(static_cast<llvm::SarvothTargetMachine *>(TM));
}

/// One empty function compiled for a target machine, with its machine
/// function.
struct MachineFunctionFixture {
  explicit MachineFunctionFixture(llvm::SarvothTargetMachine &TM, llvm::StringRef Name = "f")
      : M(std::make_unique<llvm::Module>("m", Context)), MMI(&TM) {
    M->setDataLayout(TM.createDataLayout());
    auto *FT = llvm::FunctionType::get(llvm::Type::getVoidTy(Context), false);
    F = llvm::Function::Create(FT, llvm::Function::ExternalLinkage, Name, *M);
    llvm::ReturnInst::Create(Context, llvm::BasicBlock::Create(Context, "entry", F));
    MMI.initialize();
    MF = &MMI.getOrCreateMachineFunction(*F);
  }

  llvm::LLVMContext Context;
  std::unique_ptr<llvm::Module> M;
  llvm::MachineModuleInfo MMI;
  llvm::Function *F;
  llvm::MachineFunction *MF;
};

/// Runs a machine pass on one function without a pass manager. The pass's
/// entry is protected, so it is named through a class that makes it public.
inline bool runMachineFunctionPass(llvm::FunctionPass &Pass, llvm::MachineFunction &MF) {
  struct Runner : llvm::MachineFunctionPass {
    using llvm::MachineFunctionPass::runOnMachineFunction;
  };
  return (static_cast<llvm::MachineFunctionPass &>(Pass).*(&Runner::runOnMachineFunction))(MF);
}

/// A selection DAG over an empty function, for building machine nodes.
struct SelectionDAGFixture {
  explicit SelectionDAGFixture(llvm::SarvothTargetMachine &TM)
      : Function(TM), ORE(Function.F), DAG(TM, llvm::CodeGenOpt::Default) {
    DAG.init(*Function.MF, ORE, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  MachineFunctionFixture Function;
  llvm::OptimizationRemarkEmitter ORE;
  llvm::SelectionDAG DAG;
};

/// A module parsed from IR text with machine functions made on request.
struct ModuleFixture {
  ModuleFixture(llvm::SarvothTargetMachine &TM, llvm::StringRef IR) : MMI(&TM) {
    llvm::SMDiagnostic Error;
    M = llvm::parseAssemblyString(IR, Error, Context);
    if (!M)
      ADD_FAILURE() << Error.getMessage().str();
    else
      M->setDataLayout(TM.createDataLayout());
    MMI.initialize();
  }

  llvm::MachineFunction &mf(llvm::StringRef Name) {
    return MMI.getOrCreateMachineFunction(*M->getFunction(Name));
  }

  llvm::LLVMContext Context;
  std::unique_ptr<llvm::Module> M;
  llvm::MachineModuleInfo MMI;
};

/// An MC context of the GPU target, with its asm info, for expressions.
struct MCContextFixture {
  MCContextFixture() {
    initializeTargets();
    const llvm::Target &T = llvm::getTheSarvoth32Target();
    MRI.reset(T.createMCRegInfo("sarvoth32"));
    MAI.reset(T.createMCAsmInfo(*MRI, "sarvoth32", Options));
    Ctx = std::make_unique<llvm::MCContext>(llvm::Triple("sarvoth32"), MAI.get(), MRI.get(), nullptr);
  }

  const llvm::MCExpr *sym(llvm::StringRef Name) {
    return llvm::MCSymbolRefExpr::create(Ctx->getOrCreateSymbol(Name), *Ctx);
  }
  const llvm::MCExpr *num(int64_t V) { return llvm::MCConstantExpr::create(V, *Ctx); }

  llvm::MCTargetOptions Options;
  std::unique_ptr<llvm::MCRegisterInfo> MRI;
  std::unique_ptr<llvm::MCAsmInfo> MAI;
  std::unique_ptr<llvm::MCContext> Ctx;
};

} // namespace sarvoth_test

#endif
