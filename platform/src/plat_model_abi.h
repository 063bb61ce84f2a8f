// The kernel driver's side of the device interface, as the device model decodes it.
//
// The model keeps its own copy of the records the user side sends, written from the command table of the
// kernel interface and checked here byte by byte. The driver's records live in base/; keeping two
// independent copies means a layout slip on either side shows up as a failed call in the tests instead
// of two halves that agree on a wrong layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/ioctl.h>

namespace plat_model_abi {

constexpr unsigned kIoctlType = 0x80;

// Command numbers of ioctl type 0x80.
enum Command : unsigned {
  kVersion = 0,
  kSetFlags = 1,
  kSubmit = 2,
  kGpuProps = 3,
  kPostTerm = 4,
  kMemAlloc = 5,
  kMemQuery = 6,
  kMemFree = 7,
  kHwcntReaderSetup = 8,
  kHwcntEnable = 9,
  kHwcntDump = 10,
  kHwcntClear = 11,
  kDisjointCounter = 12,
  kVersionText = 13,
  kJitInit = 14,
  kMemSync = 15,
  kFindCpuOffset = 16,
  kContextId = 17,
  kTimelineAcquire = 18,
  kTimelineFlush = 19,
  kMemCommit = 20,
  kMemAlias = 21,
  kMemImport = 22,
  kMemSetFlags = 23,
  kStreamCreate = 24,
  kFenceValidate = 25,
  kProfilingControls = 26,
  kMemProfileAdd = 27,
  kSoftEvent = 28,
  kCommandCount = 29,
};

// Direction and size the kernel accepts for each command; a request code that differs in either is
// refused with ENOTTY, as an unknown command would be.
struct CommandShape {
  unsigned dir;
  unsigned size;
};

inline constexpr CommandShape kCommandShapes[kCommandCount] = {
    {_IOC_READ | _IOC_WRITE, 4},  // 0 version handshake
    {_IOC_WRITE, 4},              // 1 context flags
    {_IOC_WRITE, 16},             // 2 submit atoms
    {_IOC_WRITE, 16},             // 3 GPU properties
    {_IOC_NONE, 0},               // 4 post driver-terminated event
    {_IOC_READ | _IOC_WRITE, 32}, // 5 allocate
    {_IOC_READ | _IOC_WRITE, 16}, // 6 query a region
    {_IOC_WRITE, 8},              // 7 free
    {_IOC_WRITE, 20},             // 8 counter reader set-up
    {_IOC_WRITE, 24},             // 9 counter enable
    {_IOC_NONE, 0},               // 10 counter dump
    {_IOC_NONE, 0},               // 11 counter clear
    {_IOC_READ, 4},               // 12 disjoint counter
    {_IOC_WRITE, 16},             // 13 kernel version text
    {_IOC_WRITE, 8},              // 14 just-in-time memory
    {_IOC_WRITE, 32},             // 15 synchronise memory
    {_IOC_READ | _IOC_WRITE, 24}, // 16 find a CPU offset
    {_IOC_READ, 4},               // 17 context id
    {_IOC_WRITE, 4},              // 18 timeline stream
    {_IOC_NONE, 0},               // 19 timeline flush
    {_IOC_WRITE, 16},             // 20 commit pages
    {_IOC_READ | _IOC_WRITE, 32}, // 21 alias
    {_IOC_READ | _IOC_WRITE, 24}, // 22 import
    {_IOC_WRITE, 24},             // 23 region flags
    {_IOC_WRITE, 32},             // 24 create a stream
    {_IOC_WRITE, 4},              // 25 validate a fence
    {_IOC_WRITE, 16},             // 26 profiling controls
    {_IOC_WRITE, 16},             // 27 memory profile
    {_IOC_WRITE, 16},             // 28 soft event
};

struct Version {
  uint16_t major;
  uint16_t minor;
};
static_assert(sizeof(Version) == 4);

struct Submit {
  uint64_t atoms;
  uint32_t count;
  uint32_t stride;
};
static_assert(sizeof(Submit) == 16 && offsetof(Submit, count) == 8 && offsetof(Submit, stride) == 12);

struct BufferRequest {  // commands 3, 13, 26 and 27 share this shape
  uint64_t address;
  uint32_t size;
  uint32_t extra;
};
static_assert(sizeof(BufferRequest) == 16 && offsetof(BufferRequest, size) == 8);

// 24: a stream named by a NUL-terminated text; the result is its descriptor.
struct StreamCreate {
  char name[32];
};
static_assert(sizeof(StreamCreate) == 32);

// 25: is this descriptor a stream's?
struct FenceValidate {
  int32_t fd;
};
static_assert(sizeof(FenceValidate) == 4);

struct HwcntEnable {
  uint64_t dump_buffer;
  uint32_t masks[4];
};
static_assert(sizeof(HwcntEnable) == 24 && offsetof(HwcntEnable, masks) == 8);

struct HwcntReaderSetup {
  uint32_t buffer_count;
  uint32_t masks[4];
};
static_assert(sizeof(HwcntReaderSetup) == 20);

constexpr uint32_t kAtomSize = 48;
struct Atom {
  uint64_t jc;
  uint32_t udata[2];
  uint64_t udata_high;
  uint64_t ext_res_list;
  uint16_t nr_ext_res;
  uint16_t reserved0;
  uint8_t pre_dep_atom[2][2];  // {atom number, type} twice
  uint8_t atom_number;
  uint8_t prio;
  uint8_t device_nr;
  uint8_t reserved1;
  uint32_t core_req;
};
static_assert(sizeof(Atom) == kAtomSize);
static_assert(offsetof(Atom, udata) == 8 && offsetof(Atom, udata_high) == 16 && offsetof(Atom, ext_res_list) == 24);
static_assert(offsetof(Atom, nr_ext_res) == 32 && offsetof(Atom, pre_dep_atom) == 36);
static_assert(offsetof(Atom, atom_number) == 40 && offsetof(Atom, prio) == 41 && offsetof(Atom, device_nr) == 42);
static_assert(offsetof(Atom, core_req) == 44);

constexpr uint32_t kEventSize = 24;
struct Event {
  uint32_t code;
  uint8_t atom_number;
  uint8_t padding[3];
  uint32_t udata[2];
  uint64_t udata_high;
};
static_assert(sizeof(Event) == kEventSize);
static_assert(offsetof(Event, atom_number) == 4 && offsetof(Event, udata) == 8 && offsetof(Event, udata_high) == 16);

// ---- GPU memory ----------------------------------------------------------------------------------

struct MemAllocIn {  // 5
  uint64_t va_pages;
  uint64_t commit_pages;
  uint64_t extent;
  uint64_t flags;
};
struct MemAllocOut {
  uint64_t flags;
  uint64_t gpu_va;
};
static_assert(sizeof(MemAllocIn) == 32 && offsetof(MemAllocIn, extent) == 16 && offsetof(MemAllocIn, flags) == 24);
static_assert(sizeof(MemAllocOut) == 16 && offsetof(MemAllocOut, gpu_va) == 8);

struct MemQueryIn {  // 6
  uint64_t gpu_addr;
  uint64_t query;  // 1 committed pages, 2 virtual pages, 3 flags
};
static_assert(sizeof(MemQueryIn) == 16 && offsetof(MemQueryIn, query) == 8);

struct MemFree {  // 7
  uint64_t gpu_addr;
};
static_assert(sizeof(MemFree) == 8);

struct MemSync {  // 15
  uint64_t gpu_addr;
  uint64_t cpu_addr;
  uint64_t size;
  uint8_t direction;  // 1 to the GPU, 2 to the CPU
  uint8_t padding[7];
};
static_assert(sizeof(MemSync) == 32 && offsetof(MemSync, size) == 16 && offsetof(MemSync, direction) == 24);

struct FindCpuOffsetIn {  // 16; out: u64 offset
  uint64_t gpu_addr;
  uint64_t cpu_addr;
  uint64_t size;
};
static_assert(sizeof(FindCpuOffsetIn) == 24 && offsetof(FindCpuOffsetIn, size) == 16);

struct MemCommit {  // 20
  uint64_t gpu_addr;
  uint64_t pages;
};
static_assert(sizeof(MemCommit) == 16 && offsetof(MemCommit, pages) == 8);

struct MemAliasIn {  // 21
  uint64_t flags;
  uint64_t stride;  // pages
  uint64_t count;
  uint64_t list;    // address of count AliasEntry records
};
struct MemRegionOut {  // out of 21 and 22
  uint64_t flags;
  uint64_t gpu_va;
  uint64_t va_pages;
};
static_assert(sizeof(MemAliasIn) == 32 && offsetof(MemAliasIn, count) == 16 && offsetof(MemAliasIn, list) == 24);
static_assert(sizeof(MemRegionOut) == 24 && offsetof(MemRegionOut, gpu_va) == 8 && offsetof(MemRegionOut, va_pages) == 16);

struct AliasEntry {
  uint64_t handle;  // the region's handle (address in bits 12 and up), or kAliasEmptyHandle
  uint64_t offset;  // pages
  uint64_t length;  // pages
};
static_assert(sizeof(AliasEntry) == 24 && offsetof(AliasEntry, offset) == 8 && offsetof(AliasEntry, length) == 16);
constexpr uint64_t kAliasEmptyHandle = 0x4000;

struct MemImportIn {  // 22
  uint64_t flags;
  uint64_t handle;  // address of the external handle
  uint32_t type;
  uint32_t padding;
};
static_assert(sizeof(MemImportIn) == 24 && offsetof(MemImportIn, handle) == 8 && offsetof(MemImportIn, type) == 16);
constexpr uint32_t kImportDescriptor = 2;  // the handle is a descriptor (a dma_buf; a memfd in the model)
constexpr uint32_t kImportHostMemory = 3;  // the handle is {u64 address, u64 size}
struct MemImportHost {
  uint64_t address;
  uint64_t size;
};
static_assert(sizeof(MemImportHost) == 16 && offsetof(MemImportHost, size) == 8);

struct MemSetFlags {  // 23
  uint64_t gpu_va;
  uint64_t flags;
  uint64_t mask;
};
static_assert(sizeof(MemSetFlags) == 24 && offsetof(MemSetFlags, mask) == 16);

// Region flags the model keeps: the CPU and GPU access bits, grow on fault, coherency, same address.
constexpr uint64_t kMemCpuRead = 0x1;
constexpr uint64_t kMemCpuWrite = 0x2;
constexpr uint64_t kMemGrowOnFault = 0x200;
constexpr uint64_t kMemSameVa = 0x2000;
constexpr uint64_t kMemSameVaAlias = 0x4000;
// Bits an allocation request may carry: 0 to 13 and 15 to 18.
constexpr uint64_t kMemRequestBits = 0x7bfff;

constexpr uint32_t kEventDone = 1;
constexpr uint32_t kEventDriverTerminated = 0x7000;

// Offsets of the device's special mappings.
constexpr uint64_t kMmuSnapshotOffset = 0x1000;
constexpr uint64_t kRegTraceOffset = 0x2000;
constexpr uint64_t kTrackingHandleOffset = 0x3000;

}  // namespace plat_model_abi
