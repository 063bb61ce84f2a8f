// Memory objects: the common record and its life cycle, buffers, sub-buffers, pipes and imported memory, the
// memory-object and pipe queries, and how an object finds its storage for a device.
#include <string.h>

#include "base_mem.h"
#include "cctx_context.h"
#include "zcl_device_ops.h"
#include "zcl_mem.h"
#include "zcl_opencl_context.h"

namespace
{

// Used in two forms: shifted into a byte count for zcl_svm_alloc, and passed as the bare exponent
// to create_buffer, so a change here moves both allocation paths together.
constexpr uint32_t kBufferAlignExp = 7; // 128 bytes
constexpr uint64_t kReadChunk = 16;     // bytes the raw buffer format reads at once
constexpr uint32_t kPipeHeaderBytes = 44;
// Every packet slot takes this many bytes beyond the packet itself. A pipe of 10 packets of 4
// bytes needs 10 * (4 + 12) + 44 = 204 bytes of storage.
constexpr uint32_t kPipePacketOverhead = 12;
// CL_MEM_FLAGS queries mask the creation flags with this, so bits outside 0 to 9 and 12 stay
// stored on the object but are not reported.
constexpr cl_mem_flags kReportedFlags = 0x13FF;

// The pipe storage header that kernels' pipe built-ins read and write, as little-endian words.
struct PipeHeader {
    uint32_t max_packets;
    uint32_t packet_size;
    // Pads the two leading words (8 bytes) with 36 more to reach the 44 that the assertion below
    // demands. zcl_pipe_create leaves these words zero.
    uint32_t reserved[9];
};
static_assert(sizeof(PipeHeader) == kPipeHeaderBytes && offsetof(PipeHeader, packet_size) == 4,
              "kernels find the packet slots after 44 header bytes");

// Allocator callback for the pointer maps. The heap takes a 32-bit size, so a larger request
// returns null rather than being cut down to a smaller block by the cast.
void *alloc_from_heap(void *heap, size_t size)
{
    return size > UINT32_MAX ? nullptr : cmem_hmem_heap_alloc(static_cast<cmem_hmem_heap *>(heap), uint32_t(size));
}

// zcl_mem_alloc initialises the mutexes in this order and mem_destroy terminates the same set, so
// a mutex added to the list is covered on both sides, including the unwinding after a failure.
osup_mutex zcl_mem::*const kMutexes[] = {&zcl_mem::destructor_lock, &zcl_mem::map_lock, &zcl_mem::write_map_lock,
                                         &zcl_mem::backing_lock, &zcl_mem::host_copy_lock};
constexpr uint32_t kMutexCount = sizeof kMutexes / sizeof kMutexes[0];

void mem_destroy(zcl_refcount *record);
zcl_backing *image_backing(zcl_mem *image, const zcl_device *device, uint32_t *kind_out);

// Use entries of memory objects that use a range of them (others name kernel arguments of other kinds).
bool uses_memory(const zcl_mem_use &use)
{
    // The tag is read through the common header before anything treats the object as a zcl_mem. A
    // use of size 0 counts as no use.
    return use.object && static_cast<const zcl_object_header *>(use.object)->tag == ZCL_OBJECT_MEM && use.size;
}

bool is_image(uint32_t kind)
{
    // A range test, so the image kinds must stay contiguous in the enumeration, from
    // ZCL_MEM_IMAGE2D to ZCL_MEM_IMAGE1D_BUFFER.
    return kind >= ZCL_MEM_IMAGE2D && kind <= ZCL_MEM_IMAGE1D_BUFFER;
}

// Whether the object owns the allocation record it points at.
bool owns_record(const zcl_mem *mem)
{
    // An SVM-based buffer points at the record of the allocation it lies in, and a sub-buffer at
    // its parent's. Freeing either in mem_destroy would pull storage from under its real owner.
    if (mem->svm || mem->parent)
        return false;
    return !(is_image(mem->kind) && mem->desc.associated);
}

// Makes the allocation of a buffer or pipe for `kind`, under the root's backing mutex.
zcl_backing *make_allocation(zcl_mem *root, uint32_t kind)
{
    zcl_context *context = root->header.owner;
    // Rounds up to a whole number of 16-byte reads, so a read of the last element stays inside the
    // allocation: 20 bytes become 32, and 32 stay 32.
    uint64_t size = (root->size + kReadChunk - 1) / kReadChunk * kReadChunk;
    const zcl_backing_ops *ops = zcl_backing_table(kind);
    if (!ops->create_buffer)
        return nullptr;
    // The first call creates the record and the CPU address with it. A later call for another kind
    // takes the path below and only adds a handle, so one record gathers the handles of each kind
    // and is freed once.
    if (!root->record) {
        zcl_status status;
        zcl_alloc_record *record = nullptr;
        if (!zcl_svm_alloc(context, root->flags, size, 1u << kBufferAlignExp, &status, &record))
            return nullptr;
        root->record = record;
        root->cpu = record->cpu;
        // zcl_svm_alloc is not told the kind, so the requested handle is picked from the record's
        // slot for it.
        return record->handles[kind];
    }
    zcl_backing *handle = nullptr;
    if (ops->create_buffer(context->backing_state[kind], zcl_mem_access_bits(root->flags), size, kBufferAlignExp,
                           &handle) != ZCL_STATUS_OK)
        return nullptr;
    root->record->handles[kind] = handle;
    return handle;
}

// CL_MEM_USE_HOST_PTR without SVM: a kind-0 instance over the application's memory and storage of the context's
// kind that starts with a copy of it.
zcl_status wrap_host_ptr(zcl_mem *mem, void *host_ptr)
{
    zcl_status status = zcl_host_backing_ops.create_over_host(host_ptr, mem->size, &mem->instances[ZCL_BACKING_HOST]);
    if (status != ZCL_STATUS_OK)
        return status;
    // Must be set before the upload. Without it zcl_mem_get_backing could pick the instance just
    // made over the application's memory, and the copy would never reach separate storage.
    mem->separate_host_storage = 1;
    return zcl_mem_upload(mem, host_ptr, mem->size);
}

// An image's storage: its own instance of an allowed kind, made on first use; an image made from a buffer shows
// the buffer's storage with the image's pitches.
zcl_backing *image_backing(zcl_mem *image, const zcl_device *device, uint32_t *kind_out)
{
    zcl_backing *found = nullptr;
    uint32_t kind = 0;
    // Held through creation, so two threads cannot make two instances. The source's backing lock
    // is taken inside it further down, which fixes the order: the image first, then the object it
    // was made from.
    osup_mutex_lock(&image->backing_lock);
    // The lowest kind with an instance wins whatever `device` is; the device matters only when
    // storage has to be made. The instance over separate application memory is skipped, because it
    // is a copy target and not the image's storage.
    for (uint32_t k = 0; k < ZCL_BACKING_KINDS && !found; ++k)
        if (image->instances[k] && !(k == ZCL_BACKING_HOST && image->separate_host_storage)) {
            found = image->instances[k];
            kind = k;
        }
    if (!found) {
        zcl_context *context = image->header.owner;
        kind = zcl_backing_kind_for_device(context, device);
        const zcl_backing_ops *ops = zcl_backing_table(kind);
        // An image made from a buffer shows the buffer's storage with the image's pitches: a surface over the
        // buffer's GPU allocation, or an image over its host memory. One made from an image (a view) shows that
        // image's surface, or its storage over host memory, with the source's pitches.
        zcl_mem *source = image->desc.associated;
        zcl_backing *made = nullptr;
        if (source && source->kind == ZCL_MEM_BUFFER) {
            uint32_t buffer_kind = 0;
            zcl_backing *storage = zcl_mem_get_backing(source, device, &buffer_kind);
            // The object model reaches a surface's pixels through a CPU map of its allocation, which imported
            // user memory has none of: its CPU address is the application's.
            if (storage && storage->allocation.block && !storage->host_pointer) {
                kind = buffer_kind;
                zcl_backing_table(kind)->create_image(context->backing_state[kind], zcl_mem_access_bits(image->flags),
                                                      image, storage, &made);
            } else if (storage) {
                // Host memory, or imported user memory, reached at the application's address.
                char *bytes = static_cast<char *>(zcl_backing_table(buffer_kind)->map(storage)) + source->origin;
                // `bytes` includes the source's origin because the backing starts at the root
                // buffer while the source may be a sub-buffer: at origin 256 the image begins 256
                // bytes into the mapping. `kind` turns to host only on success, so it matches the
                // slot filled below.
                if (zcl_host_backing_ops.create_image_over_host(bytes, image->size, image->desc.row_pitch,
                                                                image->desc.slice_pitch, image->element_size,
                                                                &made) == ZCL_STATUS_OK)
                    kind = ZCL_BACKING_HOST;
            }
        } else if (source) {
            zcl_backing *over = zcl_mem_get_backing(source, device, nullptr);
            // With a surface the view must be made by the same kind that made the source's
            // surface, hence over->kind in place of the kind chosen for the device.
            if (over && over->surface) {
                kind = over->kind;
                zcl_backing_table(kind)->create_image(context->backing_state[kind],
                                                      zcl_mem_access_bits(image->flags), image, over, &made);
            } else if (over && zcl_host_backing_ops.create_image_over_host(over->cpu, over->size, over->row_pitch,
                                                                             over->slice_pitch, image->element_size,
                                                                             &made) == ZCL_STATUS_OK) {
                kind = ZCL_BACKING_HOST;
            }
        } else if (ops->create_image) {
            ops->create_image(context->backing_state[kind], zcl_mem_access_bits(image->flags), image, nullptr, &made);
        }
        // `made` is the only sign of success looked at here, since the results of create_image are
        // not read. After a failure nothing is stored, so the next call tries again.
        if (made) {
            image->instances[kind] = made;
            found = made;
        }
    }
    osup_mutex_unlock(&image->backing_lock);
    // Written even when the result is null, so a caller has to test the returned pointer before
    // relying on the kind.
    if (kind_out)
        *kind_out = kind;
    return found;
}

} // namespace

extern "C" {

zcl_status zcl_mem_alloc(zcl_context *context, uint32_t kind, uint64_t size, cl_mem_flags flags, void *host_ptr,
                         zcl_mem **mem_out)
{
    *mem_out = nullptr;
    opencl_context *state = zcl_opencl_state(context->cctx);
    auto *mem = zcl_simulated_failure() ? nullptr : static_cast<zcl_mem *>(cmem_hmem_slab_alloc(&state->mem_slab));
    if (!mem)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // Later code depends on the zeros: a null record means no allocation yet, a null parent means
    // not a sub-buffer, and origin 0 and an empty callback list are valid starting states.
    memset(mem, 0, sizeof *mem);
    // Both maps are set up before the mutex loop because its failure path terminates them.
    cutils_ptr_map_init(&mem->maps, &state->heap, alloc_from_heap, cmem_hmem_heap_free);
    cutils_ptr_map_init(&mem->write_ranges, &state->heap, alloc_from_heap, cmem_hmem_heap_free);
    for (uint32_t i = 0; i < kMutexCount; ++i) {
        if (zcl_simulated_failure() || osup_d_mutex_init(&(mem->*kMutexes[i])) != 0) {
            // Undoes only the mutexes that were initialised. If the one at index 2 fails, this
            // terminates 1 and then 0 and leaves 2 alone.
            while (i-- > 0)
                osup_d_mutex_term(&(mem->*kMutexes[i]));
            cutils_ptr_map_term(&mem->write_ranges);
            cutils_ptr_map_term(&mem->maps);
            cmem_hmem_slab_free(mem);
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    zcl_object_init(mem, ZCL_OBJECT_MEM);
    // From here the object holds a reference on its context and is disposed of by dropping its own
    // reference, which ends in mem_destroy, and no longer by freeing the slab block directly.
    zcl_object_init_owner(&mem->header, mem_destroy, context);
    mem->kind = kind;
    mem->size = size;
    mem->flags = flags;
    // Only recorded; nothing is read through it here and no storage exists yet. Storage is made by
    // the first zcl_mem_get_backing or by the caller that fills in the record.
    mem->host_ptr = host_ptr;
    *mem_out = mem;
    return ZCL_STATUS_OK;
}

zcl_status zcl_mem_create_internal(zcl_context *context, uint64_t size, zcl_mem **mem_out)
{
    zcl_status status = zcl_mem_alloc(context, ZCL_MEM_BUFFER, size, CL_MEM_READ_WRITE, nullptr, mem_out);
    if (status != ZCL_STATUS_OK)
        return status;
    zcl_mem *mem = *mem_out;
    // The context owns its internal buffers, so they hold no reference on it.
    mem->internal = 1;
    // Gives back the reference that zcl_mem_alloc took. It pairs with the internal flag, which
    // stops mem_destroy from dropping it a second time; setting one without the other would
    // unbalance the context's count.
    zcl_object_drop(&context->header);
    // With no device given, a new allocation uses the context's own kind. Making it now reports a
    // lack of memory at creation and not at first use.
    if (!zcl_mem_get_backing(mem, nullptr, nullptr)) {
        zcl_object_drop(&mem->header);
        *mem_out = nullptr;
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    return ZCL_STATUS_OK;
}

zcl_status zcl_buffer_create(zcl_context *context, cl_mem_flags flags, uint64_t size, void *host_ptr,
                             zcl_mem **mem_out)
{
    zcl_mem *mem = nullptr;
    zcl_status status = zcl_mem_alloc(context, ZCL_MEM_BUFFER, size, flags, host_ptr, &mem);
    if (status != ZCL_STATUS_OK)
        return status;
    zcl_alloc_record *svm = nullptr;
    uint64_t offset = 0;
    if ((flags & CL_MEM_USE_HOST_PTR) && zcl_svm_lookup(context, host_ptr, &svm, &offset)) {
        // A buffer inside an SVM allocation starts where its pointer does, as a sub-buffer of it would.
        if (offset + size > svm->size) {
            // The whole range must lie inside the allocation: offset 4000 with size 200 in a
            // 4096-byte allocation ends at 4200 and is refused.
            status = ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        } else {
            // Marks the record as borrowed, so mem_destroy leaves it alone. `cpu` stays the base
            // of the allocation and `origin` carries the distance to the buffer's first byte;
            // adding the offset to both would count it twice.
            mem->svm = 1;
            mem->record = svm;
            mem->cpu = svm->cpu;
            mem->origin = offset;
        }
    } else if (flags & CL_MEM_USE_HOST_PTR) {
        status = wrap_host_ptr(mem, host_ptr);
    } else if (!zcl_mem_get_backing(mem, zcl_device_at(0), nullptr)) {
        status = ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    } else if (flags & CL_MEM_COPY_HOST_PTR) {
        // The copy needs storage to land in, which the condition before this one has just made.
        // The application's pointer is not needed for the contents afterwards.
        status = zcl_mem_upload(mem, host_ptr, size);
    }
    if (status != ZCL_STATUS_OK) {
        // One drop cleans up every failure above: mem_destroy releases whatever had been attached
        // by then, be it an instance over host memory or an owned record.
        zcl_object_drop(&mem->header);
        return status;
    }
    *mem_out = mem;
    return ZCL_STATUS_OK;
}

zcl_status zcl_sub_buffer_create(zcl_mem *parent, cl_mem_flags flags, uint64_t origin, uint64_t size,
                                 zcl_mem **mem_out)
{
    zcl_mem *mem = nullptr;
    zcl_status status = zcl_mem_alloc(parent->header.owner, ZCL_MEM_BUFFER, size, flags, nullptr, &mem);
    if (status != ZCL_STATUS_OK)
        return status;
    // Keeps the parent, and with it the borrowed record, alive for as long as the sub-buffer.
    // mem_destroy drops this reference when `parent` is set, so the two lines belong together.
    zcl_object_retain(&parent->header, ZCL_STATUS_INVALID_MEM_OBJECT);
    mem->parent = parent;
    mem->svm = parent->svm;
    mem->cpu = parent->cpu;
    mem->record = parent->record;
    // An SVM-based parent starts inside its allocation already.
    mem->origin = parent->origin + origin;
    mem->separate_host_storage = parent->separate_host_storage;
    *mem_out = mem;
    return ZCL_STATUS_OK;
}

zcl_status zcl_pipe_create(zcl_context *context, cl_mem_flags flags, uint32_t packet_size, uint32_t max_packets,
                           zcl_mem **mem_out)
{
    // The storage is sized in 64 bits; the device refuses what it cannot allocate.
    uint64_t size = uint64_t(max_packets) * (uint64_t(packet_size) + kPipePacketOverhead) + kPipeHeaderBytes;
    cl_ulong max_size = 0;
    // The device expects the query name less 0x1000, so 0x1010 goes in as 0x10. A failed query is
    // treated like a pipe that is too large.
    if (zcl_device_at(0)->ops.get_info(CL_DEVICE_MAX_MEM_ALLOC_SIZE - 0x1000, sizeof max_size, &max_size, nullptr) !=
            ZCL_STATUS_OK ||
        size > max_size)
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    zcl_mem *mem = nullptr;
    zcl_status status = zcl_mem_alloc(context, ZCL_MEM_PIPE, size, flags, nullptr, &mem);
    if (status != ZCL_STATUS_OK)
        return status;
    mem->packet_size = packet_size;
    mem->max_packets = max_packets;
    uint32_t kind = 0;
    zcl_backing *backing = zcl_mem_get_backing(mem, zcl_device_at(0), &kind);
    if (!backing) {
        zcl_object_drop(&mem->header);
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    char *storage = static_cast<char *>(zcl_backing_table(kind)->map(backing));
    memset(storage, 0, size);
    PipeHeader header = {};
    header.max_packets = max_packets;
    header.packet_size = packet_size;
    memcpy(storage, &header, sizeof header);
    // Comes after both the clearing and the header copy, because those write through the CPU
    // mapping and this call hands the whole range over to the GPU side.
    zcl_backing_table(kind)->sync_to_gpu(backing, 0, size);
    *mem_out = mem;
    return ZCL_STATUS_OK;
}

zcl_status zcl_import_memory(zcl_context *context, cl_mem_flags flags, uint32_t import_type, void *memory,
                             uint64_t size, zcl_mem **mem_out)
{
    zcl_mem *mem = nullptr;
    zcl_status status = zcl_mem_alloc(context, ZCL_MEM_BUFFER, size, flags, memory, &mem);
    if (status != ZCL_STATUS_OK)
        return status;
    const zcl_backing_ops *ops = &zcl_gpu_backing_ops;
    zcl_backing *handle = nullptr;
    // Imports go through the GPU table whatever kind the context prefers, and the handle is later
    // stored in the GPU slot only.
    status = ops->import(context->backing_state[ZCL_BACKING_GPU], zcl_mem_access_bits(flags), import_type, memory,
                         size, &handle);
    opencl_context *state = zcl_opencl_state(context->cctx);
    zcl_alloc_record *record = nullptr;
    if (status == ZCL_STATUS_OK) {
        record = zcl_simulated_failure() ? nullptr
                                         : static_cast<zcl_alloc_record *>(cmem_hmem_slab_alloc(&state->allocation_slab));
        if (!record || osup_d_mutex_init(&record->lock) != 0) {
            if (record)
                cmem_hmem_slab_free(record);
            // The handle is in no record yet, so dropping the memory object would not reach it; it
            // has to be released here.
            zcl_backing_release(handle);
            status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    if (status != ZCL_STATUS_OK) {
        zcl_object_drop(&mem->header);
        return status;
    }
    memset(&record->ranges, 0, sizeof record->ranges);
    cutils_ptr_map_init(&record->ranges, &state->heap, alloc_from_heap, cmem_hmem_heap_free);
    record->context = context;
    record->flags = flags;
    record->size = size;
    record->cpu = ops->cpu_address(handle);
    // Both slots are written explicitly because the record was not cleared after the slab
    // allocation, and lookups by kind read a null slot as no storage of that kind.
    record->handles[ZCL_BACKING_HOST] = nullptr;
    record->handles[ZCL_BACKING_GPU] = handle;
    // The object has neither `svm` nor a parent, so it owns the record from here on and
    // mem_destroy frees it.
    mem->record = record;
    mem->cpu = record->cpu;
    *mem_out = mem;
    return ZCL_STATUS_OK;
}

zcl_status zcl_mem_set_destructor_callback(zcl_mem *mem, void(CL_CALLBACK *function)(cl_mem, void *),
                                           void *user_data)
{
    // The temporary reference keeps the object from being destroyed while the node is added. Both
    // exits past this point drop it again.
    if (zcl_object_retain(&mem->header, ZCL_STATUS_INVALID_MEM_OBJECT) != ZCL_STATUS_OK)
        return ZCL_STATUS_INVALID_MEM_OBJECT;
    opencl_context *state = zcl_opencl_state(mem->header.owner->cctx);
    auto *node = zcl_simulated_failure()
                     ? nullptr
                     : static_cast<zcl_destructor_node *>(cmem_hmem_heap_alloc(&state->heap, sizeof(zcl_destructor_node)));
    if (!node) {
        zcl_object_drop(&mem->header);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    node->function = function;
    node->user_data = user_data;
    osup_mutex_lock(&mem->destructor_lock);
    // Pushing at the head is what makes mem_destroy run the callbacks in reverse order of
    // registration. The list owns the node, which is freed after its function has run.
    node->next = mem->destructors;
    mem->destructors = node;
    osup_mutex_unlock(&mem->destructor_lock);
    zcl_object_drop(&mem->header);
    return ZCL_STATUS_OK;
}

uint32_t zcl_backing_kind_for_device(const zcl_context *context, const zcl_device *device)
{
    // backing_kinds holds one bit per kind: a context of kind 1 fits a device whose mask has bit 1
    // (0x2) set, and then the context's kind wins over any preference of the device.
    if (!device || (device->backing_kinds & (1u << context->backing_kind)))
        return context->backing_kind;
    // A preferred kind of 3 names no usable kind, and the context's own is used instead.
    return device->preferred_backing_kind != 3 ? device->preferred_backing_kind : context->backing_kind;
}

zcl_backing *zcl_mem_get_backing(zcl_mem *mem, const zcl_device *device, uint32_t *kind_out)
{
    if (is_image(mem->kind))
        return image_backing(mem, device, kind_out);
    // The backing found belongs to the root and starts at the root's storage, so callers working
    // on a sub-buffer or an SVM-based buffer must add mem->origin themselves.
    zcl_mem *root = zcl_mem_root(mem);
    // Without a device both kinds are acceptable, bits 0 and 1.
    uint32_t allowed = device ? device->backing_kinds : 0x3;
    zcl_backing *found = nullptr;
    uint32_t kind = 0;
    osup_mutex_lock(&root->backing_lock);
    // A kind-0 instance over separate application memory is not the object's storage.
    if ((allowed & 1) && root->instances[ZCL_BACKING_HOST] && !root->separate_host_storage) {
        found = root->instances[ZCL_BACKING_HOST];
        kind = ZCL_BACKING_HOST;
    } else if (root->record && (found = zcl_alloc_record_handle(root->record, device)) != nullptr) {
        kind = found->kind;
    } else {
        kind = zcl_backing_kind_for_device(mem->header.owner, device);
        // Reached only when neither the host instance nor the record can serve the device. The
        // lock is still held, so concurrent first uses end up sharing one allocation. The result
        // may be null, and `kind` is reported all the same.
        found = make_allocation(root, kind);
    }
    osup_mutex_unlock(&root->backing_lock);
    if (kind_out)
        *kind_out = kind;
    return found;
}

zcl_backing *zcl_mem_kind_backing(zcl_mem *mem, uint32_t kind)
{
    // Unlike zcl_mem_get_backing this only looks: it creates nothing, takes no lock, and may
    // return an instance over separate application memory. Null means no storage of that kind
    // exists yet.
    zcl_mem *root = zcl_mem_root(mem);
    if (mem->kind == ZCL_MEM_BUFFER) {
        if (root->instances[kind])
            return root->instances[kind];
        return root->record ? root->record->handles[kind] : nullptr;
    }
    return mem->record ? mem->record->handles[kind] : mem->instances[kind];
}

void *zcl_mem_cpu_address(zcl_mem *mem)
{
    uint32_t kind = 0;
    zcl_backing *backing = zcl_mem_get_backing(mem, zcl_device_at(0), &kind);
    if (!backing)
        return nullptr;
    // May create the storage as a side effect. The origin is already in the returned address, so
    // callers add only offsets relative to the object itself.
    return static_cast<char *>(zcl_backing_table(kind)->map(backing)) + mem->origin;
}

zcl_status zcl_mem_upload(zcl_mem *mem, const void *source, uint64_t size)
{
    uint32_t kind = 0;
    zcl_backing *backing = zcl_mem_get_backing(mem, zcl_device_at(0), &kind);
    if (!backing)
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    const zcl_backing_ops *ops = zcl_backing_table(kind);
    // No bounds are checked here: `source` must be readable for `size` bytes and the object at
    // least that large. The write goes through the CPU mapping, so the sync has to follow it.
    memcpy(static_cast<char *>(ops->map(backing)) + mem->origin, source, size);
    ops->sync_to_gpu(backing, mem->origin, size);
    return ZCL_STATUS_OK;
}

void zcl_mem_sync_use(const zcl_mem_use *use, int to_gpu)
{
    const auto *header = static_cast<const zcl_object_header *>(use->object);
    if (!header || header->tag != ZCL_OBJECT_MEM || !use->size)
        return;
    auto *mem = static_cast<zcl_mem *>(use->object);
    uint32_t kind = 0;
    zcl_backing *backing = zcl_mem_get_backing(mem, zcl_device_at(0), &kind);
    if (!backing)
        return;
    const zcl_backing_ops *ops = zcl_backing_table(backing->kind);
    // The backing covers the root, so a buffer's origin is added to the use's own offset: origin
    // 256 and offset 16 give 272. Other kinds count from the start of their own storage.
    uint64_t offset = (mem->kind == ZCL_MEM_BUFFER ? mem->origin : 0) + use->offset;
    if (to_gpu)
        ops->sync_to_gpu(backing, offset, use->size);
    else
        ops->sync_to_cpu(backing, offset, use->size);
}

uint32_t zcl_mem_external_ranges(const zcl_mem *mem, uint64_t *entries, uint32_t capacity)
{
    const zcl_mem *root = mem->parent ? mem->parent : mem;
    const zcl_backing *import =
        root->kind == ZCL_MEM_BUFFER && root->record ? root->record->handles[ZCL_BACKING_GPU] : nullptr;
    if (!import || !import->import_handle)
        return 0;
    // The return value does not depend on capacity, so a call with no room counts exactly what a
    // later call will write.
    if (capacity)
        entries[0] = import->import_handles[0] | 1;
    return 1;
}

zcl_status zcl_command_external_ranges(const zcl_command *command, void **record_out)
{
    *record_out = nullptr;
    const zcl_mem_use_list *list = command->uses;
    uint32_t count = 0;
    for (uint32_t i = list ? list->front_count : 0; i-- > 0;)
        if (uses_memory(list->entries[i]))
            count += zcl_mem_external_ranges(static_cast<const zcl_mem *>(list->entries[i].object), nullptr, 0);
    // A command without imported memory succeeds with a null record. Past this point `list` is
    // known to be non-null, which the second loop relies on.
    if (!count)
        return ZCL_STATUS_OK;
    // The record is a 16-byte head, whose first word is the count, followed by one 8-byte entry
    // per use: three entries take 40 bytes. An object used twice is counted and written twice.
    const uint32_t bytes = 16 + 8 * count;
    auto *record = zcl_simulated_failure()
                       ? nullptr
                       : static_cast<uint32_t *>(cmem_hmem_linear_alloc(&command->context->linear, bytes, 3));
    if (!record)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    memset(record, 0, bytes);
    record[0] = count;
    auto *entries = reinterpret_cast<uint64_t *>(reinterpret_cast<char *>(record) + 16);
    uint32_t filled = 0;
    // Applies the same filter as the counting loop. Entries are written from the last use to the
    // first, and the remaining capacity passed down keeps the writes inside the record.
    for (uint32_t i = list->front_count; i-- > 0 && filled < count;)
        if (uses_memory(list->entries[i]))
            filled += zcl_mem_external_ranges(static_cast<const zcl_mem *>(list->entries[i].object), entries + filled,
                                              count - filled);
    *record_out = record;
    return ZCL_STATUS_OK;
}

int zcl_mem_is_kind(const void *handle, uint32_t kind)
{
    // The handle may be anything an application passed, so the kind is read only after the live
    // check has succeeded.
    return zcl_object_is_live(handle, ZCL_OBJECT_MEM) && static_cast<const zcl_mem *>(handle)->kind == kind;
}

void zcl_mem_map_copy(const zcl_map_copy *copy)
{
    zcl_mem *mem = copy->mem;
    if (is_image(mem->kind)) {
        // The box between the storage and the image over the application's memory, each with its pitches.
        zcl_backing *storage = zcl_mem_get_backing(mem, zcl_device_at(0), nullptr);
        zcl_backing *host = mem->instances[ZCL_BACKING_HOST];
        if (!storage || !host)
            return;
        zcl_region r = {};
        // Both sides get the same origin because the two images cover the same pixels; only their
        // pitches differ. region[0] is used as a count of bytes, not of pixels.
        memcpy(r.src_origin, copy->origin, sizeof r.src_origin);
        memcpy(r.dst_origin, copy->origin, sizeof r.dst_origin);
        r.row_bytes = copy->region[0];
        r.rows = copy->region[1];
        r.slices = copy->region[2];
        osup_mutex_lock(&mem->host_copy_lock);
        if (copy->kind == ZCL_USE_MAP_HOST_COPY)
            zcl_copy_between(storage, host, &r);
        else
            zcl_copy_between(host, storage, &r);
        osup_mutex_unlock(&mem->host_copy_lock);
        return;
    }
    char *storage = static_cast<char *>(zcl_mem_cpu_address(mem));
    // The application's pointer is stored on the parent, as zcl_sub_buffer_create passes null for
    // its own object.
    char *host = static_cast<char *>(mem->parent ? mem->parent->host_ptr : mem->host_ptr);
    if (!storage || !host || !copy->size)
        return;
    // host_ptr already points at the parent's first byte, so only the distance from the parent
    // counts. With a parent at origin 64 and a sub-buffer at 192 this is 128, while the syncs
    // below use the full 192 because they count from the start of the allocation.
    uint64_t at = mem->parent ? mem->origin - mem->parent->origin : 0;
    uint32_t kind = 0;
    zcl_backing *backing = zcl_mem_get_backing(mem, zcl_device_at(0), &kind);
    const zcl_backing_ops *ops = zcl_backing_table(kind);
    osup_mutex_lock(&mem->host_copy_lock);
    if (copy->kind == ZCL_USE_MAP_HOST_COPY) {
        // The order mirrors the direction: data from the GPU must be brought over before the CPU
        // copies it out, and in the other branch the copy must be complete before it is handed to
        // the GPU.
        ops->sync_to_cpu(backing, mem->origin + copy->offset, copy->size);
        memcpy(host + at + copy->offset, storage + copy->offset, copy->size);
    } else {
        memcpy(storage + copy->offset, host + at + copy->offset, copy->size);
        ops->sync_to_gpu(backing, mem->origin + copy->offset, copy->size);
    }
    osup_mutex_unlock(&mem->host_copy_lock);
}

zcl_status zcl_mem_get_info(zcl_mem *mem, cl_mem_info name, size_t size, void *value, size_t *size_ret)
{
    zcl_info_answer answer = {};
    switch (name) {
    case CL_MEM_TYPE:
        // The type is a base plus the internal kind, so reordering the kinds would change what
        // applications see.
        zcl_info_answer_u32(&answer, ZCL_MEM_TYPE_BASE + mem->kind);
        break;
    case CL_MEM_FLAGS:
        zcl_info_answer_u64(&answer, mem->flags & kReportedFlags);
        break;
    case CL_MEM_SIZE:
        // A pipe reports its packets alone, without slot overhead or header: 10 packets of 4 bytes
        // give 40, although the storage takes 204.
        zcl_info_answer_size(&answer, mem->kind == ZCL_MEM_PIPE ? size_t(mem->packet_size) * mem->max_packets
                                                               : size_t(mem->size));
        break;
    case CL_MEM_HOST_PTR: {
        // Only memory the object keeps using is the application's to ask for; the pointer a creation copied from,
        // or imported through, may be gone since.
        const zcl_mem *root = mem->parent ? mem->parent : mem;
        const void *pointer = nullptr;
        if (root->host_ptr && (root->flags & CL_MEM_USE_HOST_PTR) && mem->kind != ZCL_MEM_PIPE)
            pointer = static_cast<const char *>(root->host_ptr) + (mem->parent ? mem->origin - root->origin : 0);
        zcl_info_answer_pointer(&answer, pointer);
        break;
    }
    case CL_MEM_MAP_COUNT:
        zcl_info_answer_u32(&answer, __atomic_load_n(&mem->map_count, __ATOMIC_ACQUIRE));
        break;
    case CL_MEM_REFERENCE_COUNT:
        zcl_info_answer_u32(&answer, cutils_refcount_get(&mem->header.refcount));
        break;
    case CL_MEM_CONTEXT:
        zcl_info_answer_pointer(&answer, mem->header.owner);
        break;
    case CL_MEM_ASSOCIATED_MEMOBJECT:
        zcl_info_answer_pointer(&answer, mem->parent ? mem->parent
                                         : (mem->kind == ZCL_MEM_IMAGE2D || mem->kind == ZCL_MEM_IMAGE1D_BUFFER)
                                             ? mem->desc.associated
                                             : nullptr);
        break;
    case CL_MEM_OFFSET:
        // Subtracting the parent's origin returns the offset the sub-buffer was created with, even
        // when the parent itself starts inside an SVM allocation.
        zcl_info_answer_size(&answer, mem->parent ? size_t(mem->origin - mem->parent->origin) : 0);
        break;
    case CL_MEM_USES_SVM_POINTER:
    case CL_MEM_USES_SVM_POINTER_ZOV:
        zcl_info_answer_u32(&answer, mem->svm ? CL_TRUE : CL_FALSE);
        break;
    default:
        return ZCL_STATUS_INVALID_VALUE;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

zcl_status zcl_pipe_get_info(zcl_mem *mem, cl_pipe_info name, size_t size, void *value, size_t *size_ret)
{
    zcl_info_answer answer = {};
    switch (name) {
    case CL_PIPE_PACKET_SIZE:
        // The kind is not checked here, so the caller has to pass a pipe; a buffer made above
        // would answer 0 for both queries.
        zcl_info_answer_u32(&answer, mem->packet_size);
        break;
    case CL_PIPE_MAX_PACKETS:
        zcl_info_answer_u32(&answer, mem->max_packets);
        break;
    default:
        return ZCL_STATUS_INVALID_VALUE;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

} // extern "C"

namespace
{

void mem_destroy(zcl_refcount *refcount)
{
    auto *mem = reinterpret_cast<zcl_mem *>(zcl_object_of_refcount(refcount));
    zcl_context *context = mem->header.owner;
    // 1: the destructor callbacks, the one registered last first, while the storage still exists.
    while (zcl_destructor_node *node = mem->destructors) {
        // Unlinked before the call, so the node can be freed right after it and the loop reads a
        // fresh head each time.
        mem->destructors = node->next;
        node->function(reinterpret_cast<cl_mem>(mem), node->user_data);
        cmem_hmem_heap_free(node);
    }
    // 2: the mutexes.
    for (osup_mutex zcl_mem::*mutex : kMutexes)
        osup_d_mutex_term(&(mem->*mutex));
    // 3: the storage it owns and the objects it holds.
    if (owns_record(mem))
        zcl_alloc_record_free(mem->record);
    // Instances belong to the object itself even when its record is borrowed. They go before the
    // parent and the associated object are dropped, since an image's instance may show that
    // object's storage.
    for (zcl_backing *&instance : mem->instances) {
        zcl_backing_release(instance);
        instance = nullptr;
    }
    // May be the last reference and so run mem_destroy for the parent, which is why everything
    // borrowed from it is finished with by now.
    if (mem->parent)
        zcl_object_drop(&mem->parent->header);
    if (is_image(mem->kind) && mem->desc.associated)
        zcl_object_drop(&mem->desc.associated->header);
    // 4: map bookkeeping.
    cutils_ptr_map_iter iter;
    cutils_ptr_map_iter_init(&iter, &mem->maps);
    const void *key;
    void *entry;
    while (cutils_ptr_map_iter_next(&iter, &key, &entry) == 0)
        cmem_hmem_heap_free(entry);
    cutils_ptr_map_term(&mem->maps);
    cutils_ptr_map_term(&mem->write_ranges);
    // 5: the record; internal buffers hold no context reference, so they drop none.
    bool internal = mem->internal;
    // `internal` and `context` were copied to locals because the object is gone after this. The
    // context is dropped last: that may destroy it, and the slab and heap used above are reached
    // through it.
    cmem_hmem_slab_free(mem);
    if (!internal)
        zcl_object_drop(&context->header);
}

} // namespace
