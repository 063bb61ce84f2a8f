/*
 * GPU-visible front-ends: the slab, linear, chain and growable algorithms over GPU memory, with the context's
 * activity count and the cache maintenance of CPU-cached memory. The pmem allocators use memory at the same
 * address for the CPU (kind 1); the tmem growable allocator memory mapped on demand (kind 2).
 */
#include "cmem_pmem.h"

#include <string.h>

#include "base_mem.h"
#include "cctx_context.h"
#include "cmemp_alloc.h"
#include "cmemp_gpu.h"
#include "cmemp_lock.h"
#include "cmemp_util.h"
#include "drv_status.h"

namespace {

constexpr cmem_mem_flags kGrowOnFault = 0x200;
constexpr cmem_mem_flags kCpuRead = 0x1;

// Every init function obtains its two bindings here. A nonzero result ends the init at once with
// nothing to give back, while after success the front-end owns both bindings until release().
int retain(cctx_context *ctx, cmem_backing_kind kind, cmem_mem_flags flags, void *owner,
           cmem_subhoard_binding **metadata, cmem_subhoard_binding **backing)
{
    cmemp_note_activity(ctx);
    cmem_subhoard_desc desc = {kind, flags, 0, 0};
    return cmemp_retain_gpu_bindings(ctx, desc, owner, metadata, backing);
}

// Runs after the algorithm has been terminated, or after its init has failed, so that nothing
// still draws on the bindings when they are given up.
void release(cmem_subhoard_binding *metadata, cmem_subhoard_binding *backing)
{
    cmemp_subhoard_release(backing);
    cmemp_subhoard_release(metadata);
}

/* Cleans or invalidates the CPU caches over [cpu, cpu + length) of a block, for CPU-cached memory that is not
 * coherent. The kernel handle names the region; these calls take no hoard lock. */
void sync_block(cctx_context *ctx, cmem_mem_flags flags, const cmem_backing_block *block, const void *cpu,
                uint64_t length, bool to_mem)
{
    // Uncached memory and blocks whose handle is marked coherent need no maintenance. The tests
    // for a zero length and a null block let callers hand on the fields of a range info without
    // checking them first.
    if (!(flags & CMEM_FLAG_CPU_CACHED) || length == 0 || !block || (block->kernel_handle & BASE_MEM_HANDLE_COHERENT))
        return;
    // Towards memory, CPU writes are pushed out so that the GPU sees them; towards the CPU, stale
    // cache contents are dropped so that the CPU sees what the GPU wrote.
    if (to_mem)
        basep_sync_to_gpu_now_slow(&ctx->base, block->kernel_handle, (void *)cpu, length);
    else
        basep_sync_to_cpu_now_slow(&ctx->base, block->kernel_handle, (void *)cpu, length);
}

// Steps back from the embedded algorithm to the structure around it, which holds the context and
// the lock. Handles and records lead only to the algorithm, so this is valid solely for one that
// is a member of a cmem_pmem_slab.
cmem_pmem_slab *slab_front_end(cmemp_slab *slab)
{
    return CMEMP_CONTAINER(slab, cmem_pmem_slab, slab);
}

cmem_pmem_linear *linear_front_end(cmemp_linear *linear)
{
    return CMEMP_CONTAINER(linear, cmem_pmem_linear, linear);
}

cmem_pmem_chain *chain_front_end(cmemp_chain *chain)
{
    return CMEMP_CONTAINER(chain, cmem_pmem_chain, chain);
}

// Serves the tmem functions too, as they run through the same growable helpers.
cmem_pmem_growable *growable_front_end(cmemp_growable *growable)
{
    return CMEMP_CONTAINER(growable, cmem_pmem_growable, growable);
}

// The handle's slot leads to the slab, its flags and the backing block. The range itself is not
// compared with the object's address and size, so the caller must keep it inside the object.
void slab_sync(const cmem_pmem_slab_handle *handle, void *cpu, uint64_t length, bool to_mem)
{
    if (!handle || !handle->slot)
        return;
    cmemp_slab_info info;
    cmemp_slab_get_info(handle->slot, &info);
    cmem_pmem_slab *slab = slab_front_end(info.slab);
    cmemp_note_activity(slab->ctx);
    sync_block(slab->ctx, cmemp_slab_get_flags(info.slab), info.backing, cpu, length, to_mem);
}

// Syncs what was allocated between two pins. The allocator, context and flags come from the start
// pin alone, so both pins must belong to the same linear front-end.
void linear_sync(cmem_pmem_linear_pin *start, cmem_pmem_linear_pin *end, bool to_mem)
{
    if (!start || !end)
        return;
    cmemp_linear *algorithm = cmemp_linear_get_allocator(start);
    cmem_pmem_linear *linear = linear_front_end(algorithm);
    cmemp_note_activity(linear->ctx);
    cmem_mem_flags flags = cmemp_linear_get_flags(algorithm);
    // sync_block would skip each range anyway; leaving here saves the walk over the chunks.
    if (!(flags & CMEM_FLAG_CPU_CACHED))
        return;
    cmemp_range_info info;
    cmemp_linear_chunk *chunk = NULL;
    // A NULL chunk starts the walk and each call returns the chunk to continue from. The call that
    // returns NULL has still filled in a last range, so the sync has to come before the loop test.
    do {
        chunk = cmemp_linear_get_info(start, end, &info, chunk);
        // The range's GPU address can be used as a CPU pointer because init forced
        // CMEM_FLAG_SAME_VA into the flags.
        sync_block(linear->ctx, flags, info.backing, (void *)(uintptr_t)info.address, info.length, to_mem);
    } while (chunk);
}

// The CPU pointer doubles as the GPU address when the segment holding the range is looked up. If
// the record has no such segment, nothing is synced.
void chain_range_sync(cmem_pmem_chain_record *record, void *cpu, uint64_t length, bool to_mem)
{
    if (!record || length == 0)
        return;
    cmem_pmem_chain *chain = chain_front_end(record->allocator);
    cmemp_note_activity(chain->ctx);
    cmemp_range_info info;
    if (cmemp_chain_get_range_info(record, &info, (uintptr_t)cpu, length))
        sync_block(chain->ctx, cmemp_chain_get_flags(record->allocator), info.backing, cpu, length, to_mem);
}

// Needs no range lookup: an allocation has exactly one backing block, which its record names.
void growable_sync(const cmem_pmem_growable_handle *handle, void *cpu, uint64_t length, bool to_mem)
{
    if (!handle || !handle->record)
        return;
    cmem_pmem_growable *growable = growable_front_end(handle->record->growable);
    cmemp_note_activity(growable->ctx);
    sync_block(growable->ctx, growable->growable.flags, handle->record->block, cpu, length, to_mem);
}

// Shared by the pmem and tmem variants, which differ only in backing kind and flags. When retain
// fails, the context stays unset, so growable_term must not follow a failed init.
int growable_init(cmem_pmem_growable *growable, cctx_context *ctx, cmem_backing_kind kind, cmem_mem_flags flags)
{
    if (retain(ctx, kind, flags, growable, &growable->metadata_binding, &growable->backing_binding) != 0)
        return DRV_STATUS_FAILED;
    cmemp_growable_init(&growable->growable, growable->metadata_binding, growable->backing_binding, flags);
    cmemp_lock_init(&growable->lock);
    growable->ctx = ctx;
    return DRV_STATUS_OK;
}

// The front-end keeps its own copies of the binding pointers, so they can still be read after the
// algorithm has been terminated. No lock is taken: no other thread may be using the front-end by
// now.
void growable_term(cmem_pmem_growable *growable)
{
    cmemp_note_activity(growable->ctx);
    cmemp_growable_term(&growable->growable);
    release(growable->metadata_binding, growable->backing_binding);
}

/* One allocation of a growable front-end: its address, or 0 with *record NULL. */
uint64_t growable_alloc(cmem_pmem_growable *growable, cmemp_growable_allocation **record, uint64_t reserved,
                        uint64_t initial_commit)
{
    cmemp_note_activity(growable->ctx);
    uint64_t address = 0;
    // The growable algorithm does no locking itself, so its shared state is guarded here. Mind the
    // argument order: it takes the committed size before the reserved one, the reverse of this
    // function.
    cmemp_lock_take(&growable->lock);
    *record = cmemp_growable_alloc(&growable->growable, initial_commit, reserved, &address);
    cmemp_lock_give(&growable->lock);
    // The record decides the outcome, so an address is never returned without one.
    return *record ? address : 0;
}

// Takes the caller's record pointer by address in order to clear it, which turns a second free
// through the same handle into a no-op. A copy of the handle keeps the old pointer and must not be
// used again.
void growable_free(cmemp_growable_allocation **record)
{
    if (!*record)
        return;
    cmem_pmem_growable *growable = growable_front_end((*record)->growable);
    cmemp_note_activity(growable->ctx);
    cmemp_lock_take(&growable->lock);
    cmemp_growable_free(&growable->growable, *record);
    cmemp_lock_give(&growable->lock);
    *record = NULL;
}

// The front-end lock is not held here, so the caller must not free or resize the same record at
// the same time.
int growable_set_size(cmemp_growable_allocation *record, uint64_t size)
{
    if (!record)
        return DRV_STATUS_FAILED;
    cmemp_note_activity(growable_front_end(record->growable)->ctx);
    return cmemp_growable_set_size(record, size);
}

// The size is zeroed before the record is tested, so a caller that ignores the status reads 0 for
// an empty handle.
int growable_query_size(cmemp_growable_allocation *record, uint64_t *size)
{
    *size = 0;
    if (!record)
        return DRV_STATUS_FAILED;
    cmemp_note_activity(growable_front_end(record->growable)->ctx);
    return cmemp_growable_query_size(record, size);
}

} // namespace

extern "C" {

/* Flag completion: GPU-visible pmem memory has one address for CPU and GPU; growable memory grows on GPU
 * faults (so the kernel is given an extent) and can be read by the CPU. */
cmem_mem_flags cmemp_pmem_validate_flags(cmem_mem_flags flags)
{
    return flags | CMEM_FLAG_SAME_VA;
}

cmem_mem_flags cmemp_pmem_growable_validate_flags(cmem_mem_flags flags)
{
    return flags | CMEM_FLAG_SAME_VA | kGrowOnFault | kCpuRead;
}

cmem_mem_flags cmemp_tmem_growable_validate_flags(cmem_mem_flags flags)
{
    // CMEM_FLAG_SAME_VA is left out, unlike in the pmem variants: CPU access goes through a
    // mapping made by cmem_tmem_growable_range_map.
    return flags | kGrowOnFault | kCpuRead;
}

/* ---- slab ---- */

int cmem_pmem_slab_init(cmem_pmem_slab *slab, cctx_context *ctx, uint32_t object_size, cmem_mem_flags flags)
{
    // Completed before retain, because the bindings and the algorithm must be given the same
    // flags.
    flags = cmemp_pmem_validate_flags(flags);
    cmem_subhoard_binding *metadata, *backing;
    // The size is tested first, so a zero object size fails before any binding is retained.
    if (object_size == 0 || retain(ctx, CMEM_BACKING_GPU_SAME_VA, flags, slab, &metadata, &backing) != 0)
        return DRV_STATUS_FAILED;
    cmemp_slab_init(&slab->slab, metadata, backing, flags, object_size, 0);
    cmemp_lock_init(&slab->lock);
    slab->ctx = ctx;
    return DRV_STATUS_OK;
}

void cmem_pmem_slab_term(cmem_pmem_slab *slab)
{
    cmemp_note_activity(slab->ctx);
    // The slab structure holds the only copies of these pointers here, so they are read before the
    // algorithm is terminated and released after it.
    cmem_subhoard_binding *metadata = slab->slab.metadata_binding, *backing = slab->slab.backing_binding;
    cmemp_slab_term(&slab->slab);
    release(metadata, backing);
}

int cmem_pmem_slab_alloc(cmem_pmem_slab *slab, cmem_pmem_slab_handle *handle)
{
    cmemp_note_activity(slab->ctx);
    uint64_t address = 0;
    cmemp_lock_take(&slab->lock);
    // The inline path serves the first page while it has at least two free slots. With A then B
    // free, this call returns A and leaves B as the head; the next finds nothing behind B and goes
    // to cmemp_slab_alloc. A slot's address is the page base plus its index shifted by slot_exp:
    // index 3 with slot_exp 6 gives base + 192.
    cmemp_slab_slot *slot = cmemp_slab_alloc_inline(&slab->slab, &address);
    cmemp_lock_give(&slab->lock);
    // A failed allocation leaves an empty handle, which the free and sync functions accept and
    // ignore.
    handle->address = slot ? address : 0;
    handle->slot = slot;
    return slot ? DRV_STATUS_OK : DRV_STATUS_OUT_OF_GPU_MEMORY;
}

void cmem_pmem_slab_free(cmem_pmem_slab_handle *handle)
{
    if (!handle || !handle->slot)
        return;
    cmemp_slab *algorithm = cmemp_slab_get_allocator(handle->slot);
    cmem_pmem_slab *slab = slab_front_end(algorithm);
    cmemp_note_activity(slab->ctx);
    cmemp_lock_take(&slab->lock);
    // If the slot's page is first in the list and has more than one slot in use, the slot just
    // becomes the head of the free list and is the next one handed out. A page about to become
    // empty, or one further down the list, takes the full path.
    cmemp_slab_free_inline(algorithm, handle->slot);
    cmemp_lock_give(&slab->lock);
    // Makes a second free through this handle harmless. The address field keeps its old value.
    handle->slot = NULL;
}

void cmem_pmem_slab_reset(cmem_pmem_slab *slab)
{
    cmemp_note_activity(slab->ctx);
    cmemp_lock_take(&slab->lock);
    cmemp_slab_reset(&slab->slab);
    cmemp_lock_give(&slab->lock);
}

void cmem_pmem_slab_sync_range_to_mem(const cmem_pmem_slab_handle *handle, void *cpu, uint64_t length)
{
    slab_sync(handle, cpu, length, true);
}

void cmem_pmem_slab_sync_range_to_cpu(const cmem_pmem_slab_handle *handle, void *cpu, uint64_t length)
{
    slab_sync(handle, cpu, length, false);
}

/* ---- linear ---- */

int cmem_pmem_linear_init(cmem_pmem_linear *linear, cctx_context *ctx, uint32_t chunk_exp, cmem_mem_flags flags)
{
    flags = cmemp_pmem_validate_flags(flags);
    cmem_subhoard_binding *metadata, *backing;
    if (retain(ctx, CMEM_BACKING_GPU_SAME_VA, flags, linear, &metadata, &backing) != 0)
        return DRV_STATUS_FAILED;
    // This call cannot report failure, so no path has to give the bindings back, unlike in the
    // chain's init.
    cmemp_linear_init(&linear->linear, metadata, backing, flags, chunk_exp);
    cmemp_lock_init(&linear->lock);
    linear->ctx = ctx;
    return DRV_STATUS_OK;
}

void cmem_pmem_linear_term(cmem_pmem_linear *linear)
{
    cmemp_note_activity(linear->ctx);
    // As for the slab, both pointers are fetched before the algorithm that holds them is
    // terminated.
    cmem_subhoard_binding *metadata = cmemp_linear_get_metadata_binding(&linear->linear);
    cmem_subhoard_binding *backing = linear->linear.backing_binding;
    cmemp_linear_term(&linear->linear);
    release(metadata, backing);
}

int cmem_pmem_linear_alloc(cmem_pmem_linear *linear, cmem_pmem_linear_handle *handle, uint32_t size,
                           uint32_t align_exp)
{
    cmemp_note_activity(linear->ctx);
    cmemp_lock_take(&linear->lock);
    // A zero size skips the algorithm and is reported as out of GPU memory. Otherwise the address,
    // not the offset, is aligned: with a chunk at 0x10000, 0x14 bytes used and align_exp 4, a
    // request for 0x20 bytes gets 0x10020 and moves used to 0x40. A pending pin, a missing chunk
    // or too little room leads to cmemp_linear_alloc.
    uint64_t address = size ? cmemp_linear_alloc_inline(&linear->linear, size, align_exp) : 0;
    cmemp_lock_give(&linear->lock);
    handle->address = address;
    // There is no record per allocation, so the handle names the front-end itself, or NULL after a
    // failure.
    handle->linear = address ? linear : NULL;
    return address ? DRV_STATUS_OK : DRV_STATUS_OUT_OF_GPU_MEMORY;
}

void cmem_pmem_linear_reset(cmem_pmem_linear *linear)
{
    cmemp_note_activity(linear->ctx);
    cmemp_lock_take(&linear->lock);
    cmemp_linear_reset(&linear->linear);
    cmemp_lock_give(&linear->lock);
}

cmem_pmem_linear_pin *cmem_pmem_linear_pin_new(cmem_pmem_linear *linear)
{
    cmemp_note_activity(linear->ctx);
    // Allocation reads the pending-pin state under this same lock, so a pin cannot be created
    // halfway through a bump.
    cmemp_lock_take(&linear->lock);
    cmemp_linear_pin *pin = cmemp_linear_pin_new(&linear->linear);
    cmemp_lock_give(&linear->lock);
    return pin;
}

void cmem_pmem_linear_pin_delete(cmem_pmem_linear_pin *pin)
{
    if (!pin)
        return;
    // The front-end must be found while the pin still exists; its lock is then used for the
    // deletion.
    cmemp_linear *algorithm = cmemp_linear_get_allocator(pin);
    cmem_pmem_linear *linear = linear_front_end(algorithm);
    cmemp_note_activity(linear->ctx);
    cmemp_lock_take(&linear->lock);
    cmemp_linear_pin_delete(algorithm, pin);
    cmemp_lock_give(&linear->lock);
}

void cmem_pmem_linear_sync_to_mem(cmem_pmem_linear_pin *start, cmem_pmem_linear_pin *end)
{
    linear_sync(start, end, true);
}

void cmem_pmem_linear_sync_to_cpu(cmem_pmem_linear_pin *start, cmem_pmem_linear_pin *end)
{
    linear_sync(start, end, false);
}

/* ---- chain ---- */

int cmem_pmem_chain_init(cmem_pmem_chain *chain, cctx_context *ctx, uint32_t segment_exp, cmem_mem_flags flags,
                         cmem_pmem_chain_record **first_chain)
{
    flags = cmemp_pmem_validate_flags(flags);
    cmem_subhoard_binding *metadata, *backing;
    if (retain(ctx, CMEM_BACKING_GPU_SAME_VA, flags, chain, &metadata, &backing) != 0)
        return DRV_STATUS_FAILED;
    // The only algorithm init here that can fail. The caller will not terminate a chain whose init
    // failed, so the bindings already retained are given back on the spot.
    if (cmemp_chain_init(&chain->chain, metadata, backing, segment_exp, flags, first_chain) != 0) {
        release(metadata, backing);
        return DRV_STATUS_FAILED;
    }
    // No lock is set up, because the chain algorithm has its own list and record mutexes. The
    // chain functions below therefore call it directly.
    chain->ctx = ctx;
    return DRV_STATUS_OK;
}

void cmem_pmem_chain_term(cmem_pmem_chain *chain)
{
    cmemp_note_activity(chain->ctx);
    // The metadata binding belongs to the chain's record allocator, not to the chain structure
    // itself, and must be read before both are terminated.
    cmem_subhoard_binding *metadata = chain->chain.records.metadata_binding;
    cmem_subhoard_binding *backing = chain->chain.backing_binding;
    cmemp_chain_term(&chain->chain);
    release(metadata, backing);
}

int cmem_pmem_chain_alloc(cmem_pmem_chain *chain, cmem_pmem_chain_handle *handle, uint32_t size,
                          uint32_t align_exp)
{
    cmemp_note_activity(chain->ctx);
    // Allocates from the current chain. A zero size yields address 0 and so the same status as
    // exhausted memory.
    uint64_t address = size ? cmemp_chain_alloc(&chain->chain, size, align_exp) : 0;
    handle->address = address;
    handle->chain = address ? chain : NULL;
    return address ? DRV_STATUS_OK : DRV_STATUS_OUT_OF_GPU_MEMORY;
}

cmem_pmem_chain_record *cmem_pmem_chain_new(cmem_pmem_chain *chain)
{
    cmemp_note_activity(chain->ctx);
    return cmemp_chain_new(&chain->chain);
}

void cmem_pmem_chain_delete(cmem_pmem_chain_record *record)
{
    if (!record)
        return;
    // The record leads to the context, so activity is noted before the record is deleted.
    cmemp_note_activity(chain_front_end(record->allocator)->ctx);
    cmemp_chain_delete(record);
}

cmem_pmem_chain_record *cmem_pmem_chain_reset(cmem_pmem_chain *chain, cmem_pmem_chain_record **new_chain)
{
    cmemp_note_activity(chain->ctx);
    return cmemp_chain_reset(&chain->chain, new_chain);
}

// The record must not be null: unlike the delete and sync functions, this one reads it without a
// test.
uint32_t cmem_pmem_chain_used_bytes(cmem_pmem_chain_record *record)
{
    cmemp_note_activity(chain_front_end(record->allocator)->ctx);
    return cmemp_chain_used_bytes(record);
}

void cmem_pmem_chain_sync_range_to_mem(cmem_pmem_chain_record *record, void *cpu, uint64_t length)
{
    chain_range_sync(record, cpu, length, true);
}

void cmem_pmem_chain_sync_range_to_cpu(cmem_pmem_chain_record *record, void *cpu, uint64_t length)
{
    chain_range_sync(record, cpu, length, false);
}

// Covers every range of the record, where chain_range_sync handles one range given by the caller.
void cmem_pmem_chain_sync_to_mem(cmem_pmem_chain_record *record)
{
    if (!record)
        return;
    cmem_pmem_chain *chain = chain_front_end(record->allocator);
    cmemp_note_activity(chain->ctx);
    cmem_mem_flags flags = cmemp_chain_get_flags(&chain->chain);
    if (!(flags & CMEM_FLAG_CPU_CACHED))
        return;
    cmemp_range_info info;
    cmemp_chain_segment *segment = NULL;
    // Same walk as in linear_sync: the call that returns NULL has delivered the last range, which
    // is synced before the loop ends.
    do {
        segment = cmemp_chain_get_info(record, &info, segment);
        sync_block(chain->ctx, flags, info.backing, (void *)(uintptr_t)info.address, info.length, true);
    } while (segment);
}

/* ---- growable ---- */

int cmem_pmem_growable_init(cmem_pmem_growable *growable, cctx_context *ctx, cmem_mem_flags flags)
{
    return growable_init(growable, ctx, CMEM_BACKING_GPU_SAME_VA, cmemp_pmem_growable_validate_flags(flags));
}

void cmem_pmem_growable_term(cmem_pmem_growable *growable)
{
    growable_term(growable);
}

int cmem_pmem_growable_alloc(cmem_pmem_growable *growable, cmem_pmem_growable_handle *handle, uint64_t reserved,
                             uint64_t initial_commit)
{
    // The helper writes the record while its result fills the address, so after a failure the
    // handle holds 0 and NULL.
    handle->address = growable_alloc(growable, &handle->record, reserved, initial_commit);
    return handle->record ? DRV_STATUS_OK : DRV_STATUS_OUT_OF_GPU_MEMORY;
}

void cmem_pmem_growable_free(cmem_pmem_growable_handle *handle)
{
    if (handle)
        growable_free(&handle->record);
}

void cmem_pmem_growable_reset(cmem_pmem_growable *growable)
{
    cmemp_note_activity(growable->ctx);
    cmemp_lock_take(&growable->lock);
    cmemp_growable_reset(&growable->growable);
    cmemp_lock_give(&growable->lock);
}

int cmem_pmem_growable_set_size(const cmem_pmem_growable_handle *handle, uint64_t size)
{
    // A null handle is passed on as a null record, so the shared helper turns both cases into
    // DRV_STATUS_FAILED.
    return growable_set_size(handle ? handle->record : NULL, size);
}

int cmem_pmem_growable_query_size(const cmem_pmem_growable_handle *handle, uint64_t *size)
{
    return growable_query_size(handle ? handle->record : NULL, size);
}

void cmem_pmem_growable_sync_range_to_mem(const cmem_pmem_growable_handle *handle, void *cpu, uint64_t length)
{
    growable_sync(handle, cpu, length, true);
}

void cmem_pmem_growable_sync_range_to_cpu(const cmem_pmem_growable_handle *handle, void *cpu, uint64_t length)
{
    growable_sync(handle, cpu, length, false);
}

int cmem_tmem_growable_init(cmem_tmem_growable *growable, cctx_context *ctx, cmem_mem_flags flags)
{
    // Backing kind and flags are all that set this apart from the pmem init; from here on both
    // share the growable helpers.
    return growable_init(growable, ctx, CMEM_BACKING_GPU_MAPPED, cmemp_tmem_growable_validate_flags(flags));
}

void cmem_tmem_growable_term(cmem_tmem_growable *growable)
{
    growable_term(growable);
}

int cmem_tmem_growable_alloc(cmem_tmem_growable *growable, cmem_tmem_growable_handle *handle, uint64_t reserved,
                             uint64_t initial_commit)
{
    handle->gpu_va = growable_alloc(growable, &handle->record, reserved, initial_commit);
    return handle->record ? DRV_STATUS_OK : DRV_STATUS_OUT_OF_GPU_MEMORY;
}

void cmem_tmem_growable_free(cmem_tmem_growable_handle *handle)
{
    if (handle)
        growable_free(&handle->record);
}

int cmem_tmem_growable_set_size(const cmem_tmem_growable_handle *handle, uint64_t size)
{
    return growable_set_size(handle ? handle->record : NULL, size);
}

int cmem_tmem_growable_query_size(const cmem_tmem_growable_handle *handle, uint64_t *size)
{
    return growable_query_size(handle ? handle->record : NULL, size);
}

// Gives the CPU access to part of an allocation. Each failure, a range outside the allocation
// included, is reported as DRV_STATUS_OUT_OF_HOST_MEMORY.
int cmem_tmem_growable_range_map(const cmem_tmem_growable_handle *handle, cmem_map *map, uint64_t offset,
                                 uint64_t size)
{
    // Cleared before the first test, so every failure leaves an empty map behind.
    memset(map, 0, sizeof *map);
    if (!handle || !handle->record)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cmemp_growable_allocation *record = handle->record;
    cmem_pmem_growable *growable = growable_front_end(record->growable);
    cmemp_note_activity(growable->ctx);
    cmemp_growable_chunk_info info;
    cmemp_growable_chunk_get_info(record, &info);
    // The limit is the reserved size without the slack, not the committed size. Subtracting avoids
    // the overflow that offset + size could have: with a size of 0x4000 and offset 0x3000, 0x1000
    // bytes remain and a request for 0x2000 is refused. The first test keeps the subtraction from
    // wrapping.
    if (offset > info.size || size > info.size - offset)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cmem_mapping *mapping = cmemp_growable_map(record, offset, size);
    if (!mapping)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cmemp_map_fill(map, mapping, growable->backing_binding, offset, size, info.address + offset);
    return DRV_STATUS_OK;
}

} // extern "C"
