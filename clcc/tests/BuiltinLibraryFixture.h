//===- BuiltinLibraryFixture.h - A small built-in library -------*- C++ -*-===//
//
// A library in the real one's shape for the linker's tests and fuzz target:
// the implicit uniforms, a built-in with a constant table and an internal
// helper reached through constant expressions, width templates (one calling
// another and a ".v5" intrinsic), a template the library only declares,
// templates that are not element-wise, and a type whose name carries a
// suffix. It is read lazily from bitcode, as the compiler context reads its
// own library.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_TESTS_BUILTINLIBRARYFIXTURE_H
#define CLCC_TESTS_BUILTINLIBRARYFIXTURE_H

#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Error.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <memory>
#include <string>

namespace clcc {

// Supplies linker tests with a built-in library that is loaded lazily. LazyLibrary puts the layout
// header in front of IR text, parses it in a throwaway context, writes it to bitcode and reads
// that back into the caller's context, where function bodies stay unread until something
// materialises them. The header is a string of its own because program modules are built with it
// too, which gives both sides of a link one data layout and triple. A failed parse or read leaves
// the object without a module, which callers have to check through get().
inline const char *const FixtureLayout = "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n"
                                         "target triple = \"sarvoth32\"\n";

// The constants give traceable results: @table_second points at element 1 of @table, 2.0, and byte
// offset 4 of @scales is the second i32, 9, so @__lookup_scale multiplies by 18 and @_Z6lookupi(2)
// yields 4.0 * 18 = 72. The functions on <5 x float> are the width templates. @_Z7rampupDv5_f has
// a different constant per lane and @_Z7swizzleDv5_f a fixed lane order, so neither works lane by
// lane alike; @_Z6absentDv5_f has no body at all. Tests rely on these names, alignments and
// counts.
inline const char *const FixtureLibraryText = R"(
%opencl.image2d_ro_t.12 = type opaque
%struct.node = type { %opencl.image2d_ro_t.12 addrspace(1)*, %struct.node* }

@__bifl_enqueued_local_size = external addrspace(999) global <4 x i32>
@__bifl_global_offset_plus_hdsdv_offset = external addrspace(999) global <4 x i32>
@__bifl_global_offset = external addrspace(999) global <4 x i32>
@__bifl_global_size = external addrspace(999) global <4 x i32>
@__bifl_group_id_hardware_subdivision_offset = external addrspace(999) global <4 x i32>
@__bifl_local_size = external addrspace(999) global <4 x i32>
@__bifl_num_groups = external addrspace(999) global <4 x i32>
@__bifl_image_properties_table_w = external addrspace(999) global i64
@__bifl_image_properties_table_ro = external addrspace(999) global i64
@__bifl_printf_buffer = external addrspace(999) global i64
@__bifl_work_dim = external addrspace(999) global i32
@__bifl_default_cmd_queue = external addrspace(999) global i64
@__bifl_owner_payload = external addrspace(999) global i64
@__bifl_event_buffer = external addrspace(999) global i64
@__bifl_local_mem_size = external addrspace(999) global i32
@__bifl_private_mem_size = external addrspace(999) global i32

@table = internal addrspace(2) constant [4 x float] [float 1.0, float 2.0, float 4.0, float 8.0], align 16
@table_second = internal addrspace(2) constant float addrspace(2)* getelementptr inbounds ([4 x float], [4 x float] addrspace(2)* @table, i32 0, i32 1)
@scales = internal addrspace(2) constant [2 x i32] [i32 7, i32 9]

define i32 @_Z12get_work_dimv() {
  %d = load i32, i32 addrspace(999)* @__bifl_work_dim
  ret i32 %d
}

define i32 @_Z15get_global_sizej(i32 %dim) {
  %all = load <4 x i32>, <4 x i32> addrspace(999)* @__bifl_global_size
  %one = extractelement <4 x i32> %all, i32 %dim
  ret i32 %one
}

define float @_Z6lookupi(i32 %i) {
  %p = getelementptr inbounds [4 x float], [4 x float] addrspace(2)* @table, i32 0, i32 %i
  %v = load float, float addrspace(2)* %p
  %r = call float @__lookup_scale(float %v)
  ret float %r
}

define float @_Z7lookup2i(i32 %i) {
  %r = call float @__lookup_scale(float 1.0)
  ret float %r
}

define internal float @__lookup_scale(float %x) {
  %second = load float addrspace(2)*, float addrspace(2)* addrspace(2)* @table_second
  %s = load float, float addrspace(2)* %second
  %n = load i32, i32 addrspace(2)* bitcast (i8 addrspace(2)* getelementptr (i8, i8 addrspace(2)* bitcast ([2 x i32] addrspace(2)* @scales to i8 addrspace(2)*), i32 4) to i32 addrspace(2)*)
  %nf = sitofp i32 %n to float
  %a = fmul float %x, %s
  %b = fmul float %a, %nf
  ret float %b
}

define float @_Z7degreesf(float %r) {
  %d = fmul float %r, 0x404CA5DC20000000
  ret float %d
}

define <5 x float> @_Z7degreesDv5_f(<5 x float> %r) {
  %d = fmul <5 x float> %r, <float 0x404CA5DC20000000, float 0x404CA5DC20000000, float 0x404CA5DC20000000, float 0x404CA5DC20000000, float 0x404CA5DC20000000>
  ret <5 x float> %d
}

define <5 x float> @_Z8absdegreDv5_f(<5 x float> %r) {
  %d = call <5 x float> @_Z7degreesDv5_f(<5 x float> %r)
  %a = call <5 x float> @llvm.fabs.v5f32(<5 x float> %d)
  %z = fadd <5 x float> %a, zeroinitializer
  %u = select <5 x i1> <i1 true, i1 true, i1 true, i1 true, i1 true>, <5 x float> %z, <5 x float> undef
  ret <5 x float> %u
}

define <5 x float> @_Z3dotDv5_fS_(<5 x float> %a, <5 x float> %b) {
  %m = fmul <5 x float> %a, %b
  ret <5 x float> %m
}

define <5 x float> @_Z7rampupDv5_f(<5 x float> %x) {
  %r = fadd <5 x float> %x, <float 0.0, float 1.0, float 2.0, float 3.0, float 4.0>
  ret <5 x float> %r
}

define <5 x float> @_Z7swizzleDv5_f(<5 x float> %x) {
  %r = shufflevector <5 x float> %x, <5 x float> undef, <5 x i32> <i32 1, i32 0, i32 2, i32 3, i32 4>
  ret <5 x float> %r
}

define <5 x float> @_Z8roundtrpDv5_f(<5 x float> %x) {
  %slot = alloca <5 x float>, align 32
  store <5 x float> %x, <5 x float>* %slot, align 32
  %v = load <5 x float>, <5 x float>* %slot, align 32
  %first = getelementptr <5 x float>, <5 x float>* %slot, i32 0, i32 0
  store float 1.0, float* %first, align 32
  ret <5 x float> %v
}

define <5 x float> @_Z9undefinedDv5_f(<5 x float> %x) {
  %r = call <5 x float> @_Z6absentDv5_f(<5 x float> %x)
  ret <5 x float> %r
}

declare <5 x float> @_Z6absentDv5_f(<5 x float>)
declare <5 x float> @llvm.fabs.v5f32(<5 x float>)

define i32 @_Z15get_image_width14ocl_image2d_ro(%opencl.image2d_ro_t.12 addrspace(1)* %image) {
  %n = alloca %struct.node
  %f = getelementptr %struct.node, %struct.node* %n, i32 0, i32 0
  store %opencl.image2d_ro_t.12 addrspace(1)* %image, %opencl.image2d_ro_t.12 addrspace(1)** %f
  %w = call i32 @__node_width(%struct.node* %n)
  ret i32 %w
}

define internal i32 @__node_width(%struct.node* %n) {
  %next = getelementptr %struct.node, %struct.node* %n, i32 0, i32 1
  %p = load %struct.node*, %struct.node** %next
  %none = icmp eq %struct.node* %p, null
  %w = select i1 %none, i32 0, i32 1
  ret i32 %w
}

define i32 @_Z7add_satjj(i32 %a, i32 %b) {
  %s = call { i32, i1 } @llvm.uadd.with.overflow.i32(i32 %a, i32 %b)
  %v = extractvalue { i32, i1 } %s, 0
  %o = extractvalue { i32, i1 } %s, 1
  %r = select i1 %o, i32 -1, i32 %v
  ret i32 %r
}

declare { i32, i1 } @llvm.uadd.with.overflow.i32(i32, i32)

!llvm.ident = !{!0}
!0 = !{!"vesk built-in library"}
)";

/// A library module read lazily from the bitcode of IR text; null when the
/// text does not parse. The bitcode lives as long as the object.
class LazyLibrary {
public:
  // The module is created in Context, which must outlive this object. Tests that depend on type
  // names also depend on when this runs: if a struct name is already taken in Context, LLVM gives
  // the newcomer a suffix.
  explicit LazyLibrary(llvm::LLVMContext &Context, llvm::StringRef Text = FixtureLibraryText) {
    // Parsing in a separate context keeps the text's types and constants out of Context, so the
    // lazy read alone creates them there. Parsed is declared after Scratch and so dies before it,
    // as a module must.
    llvm::LLVMContext Scratch;
    llvm::SMDiagnostic Problem;
    std::unique_ptr<llvm::Module> Parsed =
        llvm::parseAssemblyString(std::string(FixtureLayout) + Text.str(), Problem, Scratch);
    if (!Parsed)
      return;
    llvm::raw_string_ostream OS(Bitcode);
    llvm::WriteBitcodeToFile(*Parsed, OS);
    // The reader takes a view of Bitcode, so the stream's text must be complete before the view is
    // made.
    OS.flush();
    // Only the module's outline is read now; each body is parsed from Bitcode when it is
    // materialised, so the string must stay unchanged afterwards.
    llvm::Expected<std::unique_ptr<llvm::Module>> Lazy = llvm::getLazyBitcodeModule(
        llvm::MemoryBufferRef(Bitcode, "library"), Context, /*ShouldLazyLoadMetadata=*/false, /*IsImporting=*/false);
    if (!Lazy) {
      // The error must be consumed, or LLVM's checked builds abort; the module pointer stays null.
      llvm::consumeError(Lazy.takeError());
      return;
    }
    M = std::move(*Lazy);
  }
  llvm::Module *get() const { return M.get(); }
  // Both operators need a module, so test get() first.
  llvm::Module &operator*() const { return *M; }
  llvm::Module *operator->() const { return M.get(); }

private:
  // Declared before M so that it is destroyed after it: M may still hold unread bodies that refer
  // to these bytes.
  std::string Bitcode;
  std::unique_ptr<llvm::Module> M;
};

} // namespace clcc

#endif // CLCC_TESTS_BUILTINLIBRARYFIXTURE_H
