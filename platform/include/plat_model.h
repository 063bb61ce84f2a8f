// The in-process model of the GPU kernel driver and the GPU behind it.
//
// The model stands in for "/dev/vesk%d" when the device node does not exist (or when the driver's
// configuration asks for it). It answers the kernel interface: the version handshake, context flags, the
// GPU property buffer, the context id, the kernel version text, job submission and job events, the
// driver-terminated event, the special mappings of the descriptor, and GPU memory (see below). Each open device is a socket pair:
// the driver holds one end, the model writes whole 24-byte job events into the other.
//
// The functions below are the model's controls for tests: they change what the model answers, inject
// faults and expose what the driver sent. plat_model_reset() restores the defaults.
#pragma once

#include <cstddef>
#include <cstdint>

// What the model shows at a device path.
enum plat_model_node {
    PLAT_MODEL_NODE_CHARDEV = 0,      // a character device that answers the kernel interface
    PLAT_MODEL_NODE_MISSING = 1,      // no such path (open fails with ENOENT)
    PLAT_MODEL_NODE_REGULAR_FILE = 2, // a path that opens but is a regular file
};

constexpr unsigned PLAT_MODEL_MAX_NODES = 8;
constexpr size_t PLAT_MODEL_ATOM_LOG_SIZE = 1024;

// What the model recorded for one open device.
struct plat_model_device_state {
    unsigned index;               // the N of "/dev/veskN"
    uint32_t context_id;          // answer of the context-id command
    int context_flags_set;        // the context-flags command was accepted
    uint32_t context_flags;       // its value
    int hwcnt_enabled;            // counters enabled with a non-zero dump buffer
    uint64_t jit_size;            // size given to the just-in-time memory command (0: none)
    uint32_t term_events_posted;  // driver-terminated events posted with command 4
    uint32_t memory_profiles;     // memory profiles handed over with command 27
    size_t last_memory_profile_length;
};

// Restores the defaults: kernel version 10.6, device 0 a character device and devices 1 to 7 missing,
// the GPU's own property buffer and version text, no faults, empty atom log, memory counters and logs at
// zero, the GPU released, submission order and no job handler. Live regions, mappings and atoms in flight
// stay.
void plat_model_reset(void);

// Version the kernel answers to the handshake.
void plat_model_set_kernel_version(uint16_t major, uint16_t minor);

// What the path "/dev/vesk<index>" shows.
void plat_model_set_node(unsigned index, plat_model_node node);

// The next read on a model descriptor fails with this errno (once).
void plat_model_fail_next_read(int error_number);

// Every ioctl with command number `nr` fails with this errno until reset; 0 lets the command succeed again.
void plat_model_fail_command(unsigned nr, int error_number);

// The next `count` ioctls with command number `nr` fail with this errno; the ones after succeed again.
void plat_model_fail_command_times(unsigned nr, int error_number, unsigned count);

// Mappings of the descriptor at this offset fail (ENOMEM) until reset.
void plat_model_fail_mapping(uint64_t offset);

// Replaces the property buffer the kernel returns with these bytes (NULL: the GPU's own buffer again).
void plat_model_set_property_buffer(const void *bytes, size_t size);

// Copies the GPU's own encoded property buffer (up to capacity bytes); returns its full size.
size_t plat_model_gpu_property_buffer(void *out, size_t capacity);
// The same with the value of property `key` replaced by `value` (cut to the key's width).
size_t plat_model_gpu_property_buffer_with(uint32_t key, uint64_t value, void *out, size_t capacity);

// Text the kernel returns for its version (command 13). NULL restores the default.
void plat_model_set_version_text(const char *text);

// Queues an event code: the next completed atom reports it instead of its own code. Up to 64 queued codes.
void plat_model_inject_event_code(uint32_t code);

// Copies the most recently submitted atoms (48 bytes each, oldest first, at most PLAT_MODEL_ATOM_LOG_SIZE
// kept) and returns how many there are; with capacity 0 only the count.
size_t plat_model_atom_log(void *atoms, size_t capacity);

// State of the model device behind a descriptor; 0, or -1 when the descriptor is not the model's.
int plat_model_device_state_get(int fd, plat_model_device_state *out);

// Copies the text of the last memory profile handed over on this descriptor (NUL-terminated, cut to
// `capacity`); returns its full length, 0 when there was none or the descriptor is not the model's.
size_t plat_model_last_memory_profile(int fd, char *out, size_t capacity);

// Number of model devices open in this process.
unsigned plat_model_open_devices(void);

// ---- Hardware-counter readers (command 8) ----------------------------------------------------------
//
// A reader's sample holds one block of 64 u32 counters per entry of the dump layout (job manager, tiler, one
// memory-system block per L2 slice, then per bit of core group 0's core mask up to the highest set bit a shader
// core or an absent block), from the property buffer in effect at set-up. A counter reads its value when its
// group of four is enabled in its block's mask, else 0. Default value of counter `index` at layout position
// `position`: (position + 1) * 1000 + index.

// The API version the readers answer (1 by default).
void plat_model_hwcnt_set_api_version(uint32_t version);
// Non-zero: mapping a reader's ring fails with ENOMEM.
void plat_model_hwcnt_fail_mapping(int fail);
// Non-zero: no sample is taken (neither periodic nor on request).
void plat_model_hwcnt_hold_samples(int hold);
void plat_model_hwcnt_set_counter(unsigned position, unsigned index, uint32_t value);
uint32_t plat_model_hwcnt_counter(unsigned position, unsigned index);
// Readers whose descriptor is open.
unsigned plat_model_hwcnt_open_readers(void);
// The sampling interval last set on any reader, in nanoseconds.
uint64_t plat_model_hwcnt_last_interval_ns(void);

// The writing end of the kernel's timeline stream while a client holds the stream (command 18), else -1. What a
// test writes there, the holder reads; the end closes when the holder releases the stream.
int plat_model_timeline_stream_peer(void);

// ---- GPU memory ------------------------------------------------------------------------------------
//
// A region is a range of pages of one of its device's memfds, at a GPU address in [PLAT_MODEL_GPU_WINDOW_BASE,
// PLAT_MODEL_GPU_WINDOW_END) that equals its CPU address when the region is mapped at the same address.
// The window lies below 2 GiB, under the shadow memory of the sanitizers.

constexpr uint64_t PLAT_MODEL_GPU_WINDOW_BASE = 0x10000000;
constexpr uint64_t PLAT_MODEL_GPU_WINDOW_END = 0x7fff0000;
constexpr size_t PLAT_MODEL_SYNC_LOG_SIZE = 256;

// One GPU region as the model keeps it.
struct plat_model_region {
    uint64_t base;             // GPU address of its first page
    uint64_t va_pages;
    uint64_t committed_pages;
    uint64_t extent;           // pages grown per fault, as requested
    uint64_t flags;            // as answered, with later changes by the flags command
    int alias;                 // made by the alias command
    int imported;              // made by the import command
    uint32_t mappings;         // CPU mappings of it the driver holds
    uint64_t alias_stride;     // aliases: pages between entries
    uint64_t alias_count;
};

// Counts since the last reset.
struct plat_model_memory_stats {
    uint64_t regions;          // live regions of every device
    uint64_t mappings;         // live CPU mappings of regions
    uint64_t calls[32];        // ioctls that reached the model, by command number
    uint64_t syncs_to_gpu;     // accepted sync commands, by direction
    uint64_t syncs_to_cpu;
    uint64_t alias_entries;    // alias-list entries received
    uint64_t region_mmaps;     // accepted mmaps of regions
};

struct plat_model_sync_record {
    uint64_t gpu_address;
    uint64_t cpu_address;
    uint64_t size;
    uint32_t direction;        // 1 to the GPU, 2 to the CPU
};

struct plat_model_alias_record {
    uint64_t handle;
    uint64_t offset_pages;
    uint64_t length_pages;
};

// The region that holds a GPU address: 0, or -1 when no region holds it.
int plat_model_region_get(uint64_t gpu_address, plat_model_region *out);
void plat_model_memory_stats_get(plat_model_memory_stats *out);
// Copies the most recent accepted syncs (oldest first, at most PLAT_MODEL_SYNC_LOG_SIZE kept); returns how
// many there are.
size_t plat_model_sync_log(plat_model_sync_record *out, size_t capacity);
// Copies the entries of the last alias list received; returns their number.
size_t plat_model_last_alias_list(plat_model_alias_record *out, size_t capacity);
// What the GPU reads or writes at a GPU address (regions and aliases): 0, or -1 when the range is not
// inside one region.
int plat_model_gpu_read(uint64_t gpu_address, void *out, size_t size);
int plat_model_gpu_write(uint64_t gpu_address, const void *data, size_t size);
// Changes the flags the allocation command answers: (requested | set) & ~clear. Reset restores 0, 0.
void plat_model_set_memory_answer(uint64_t set_flags, uint64_t clear_flags);
// The next `count` mappings of region memory fail with ENOMEM.
void plat_model_fail_region_mappings(unsigned count);

// ---- Job execution ---------------------------------------------------------------------------------
//
// Submitted atoms run on the model's GPU thread, which lives while any device is open. An atom runs once
// the atoms in flight it depends on have completed (a number not in flight counts as done, with the code it
// last completed with); a failed data dependency (type 1) fails it unrun with the dependency's code, an order
// dependency (type 2) only orders.
// A number stays in flight until its completion event is posted; submitting it again meanwhile is refused
// (EINVAL). An atom with bit 0x20 that succeeds reports with the next completion without 0x20, or when the
// device has nothing left to run; the driver-terminated event follows every outstanding completion.
//
// What an atom does: with 0x200 a soft job by its low 5 bits (0x01 writes the 64-byte time area at the
// chain address: GPU time in ns of CLOCK_MONOTONIC_RAW, cycles, then seconds and microseconds of that clock;
// 0x05, 0x06 and 0x07 wait for, set and reset the u32 soft event at the chain address, which command 28
// sets and resets too; the others complete). Without 0x200 and without a chain address it only orders;
// with one it walks the chain of job headers from there (byte 16 bit 0: a u64 next pointer at 24, else a
// u32; bits 1-7: the job type). A write-value job (type 2) of value kind 2 writes the GPU timestamp to the
// u64 at its offset 32; every other job goes to the job handler.

constexpr uint32_t PLAT_MODEL_EVENT_ADDRESS_FAULT = 0x58; // an address outside the live regions
constexpr uint32_t PLAT_MODEL_EVENT_CHAIN_FAULT = 0x59;   // a chain that repeats a header or is too long
// A compute job (byte 16 = 9) whose descriptor is out of shape: job index outside 0x4000-0x7fff or repeated in
// its chain, invocation shifts that decrease or pass 32, a size or count that does not fit, a work-group volume
// above the GPU's limit (property 20), no shader descriptor at word 120, an atom without core requirements
// 0xC00 or of a device number the GPU does not have. Addresses that name no live memory (the node's address
// words, the thread storage, the shader's code, the uniform buffers the shader descriptor counts) give the
// address fault.
constexpr uint32_t PLAT_MODEL_EVENT_CONFIG_FAULT = 0x40;
constexpr size_t PLAT_MODEL_MAX_CHAIN_JOBS = 1024;
constexpr uint8_t PLAT_MODEL_JOB_WRITE_VALUE = 2;
constexpr uint8_t PLAT_MODEL_VALUE_GPU_TIMESTAMP = 2;

// One job header of a chain as the model decoded it.
struct plat_model_job_header {
  uint64_t address;
  uint8_t type;               // bits 1-7 of byte 16
  uint16_t index;             // u16 at 18
  uint16_t dependency_index;  // u16 at 20
  uint64_t next;
  uint8_t bytes[64];          // the header's bytes as read (size of them)
  size_t size;
};

// Runs a job of a chain: sees the atom (48 bytes) and the decoded header and returns the event code
// (1 lets the chain go on). Called on the GPU thread without the model's lock.
typedef uint32_t (*plat_model_job_handler)(const void *atom, const plat_model_job_header *header, void *user_data);

// NULL: every such job completes with 1.
void plat_model_set_job_handler(plat_model_job_handler handler, void *user_data);
// Ready atoms complete in submission order (seed 0) or in a random order drawn from the seed.
void plat_model_set_completion_order(uint64_t seed);
// While held, the GPU starts no atom; release_one lets one more ready atom run, release lets all run again.
void plat_model_gpu_hold(void);
void plat_model_gpu_release_one(void);
void plat_model_gpu_release(void);
// Atoms in flight on every device, counting completions not posted yet.
size_t plat_model_atoms_in_flight(void);
// Waits until no atom is left to run or running: 0, or -1 after timeout_ms.
int plat_model_gpu_wait_idle(unsigned timeout_ms);
// Waits, as long as it takes, until at most `count` atoms of every device are left to run or running; an atom that
// completed counts as finished while its completion is held back for coalescing.
void plat_model_gpu_wait_unfinished(size_t count);
