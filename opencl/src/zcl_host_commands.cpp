// Host commands: reads, writes, copies, maps, unmaps, migrations and the SVM commands run on the command
// runtime's utility workers or on the thread that dispatches them (see where_to_run), ordered with the queue's
// other commands through their events. Each command carries
// an operation record that the enqueue copies from the caller and the work function reads.
#include <string.h>

#include "cctx_context.h"
#include "cinstr_timeline.h"
#include "zcl_cmar_adapter.h"
#include "zcl_mem.h"
#include "zcl_opencl_context.h"

namespace
{

// Passed with the record's size to the linear allocator. HostOp holds pointers and 64-bit sizes,
// so a smaller value than their alignment needs would misplace them.
constexpr uint32_t kRecordAlignExp = 3;
// Room for the largest OpenCL vector type, sixteen 8-byte elements: 16 * 8 = 128 bytes. The
// pattern array in HostOp has this fixed size, so a record can be copied with a plain memcpy.
constexpr size_t kMaxPattern = 128;
// Host work that moves at most this many bytes runs where the command is dispatched: a hand-off to a utility
// worker and back costs more than the copy.
constexpr uint64_t kInlineBytes = 64 * 1024;
// The largest pixel, for a bound on the bytes of image regions counted in pixels.
constexpr uint64_t kMaxPixelBytes = 16;

// The operation record of a host command.
struct HostOp {
    // Filled in by enqueue_host, so the functions that build a record leave it null. The SVM work
    // functions need it for lookups, frees and notifications.
    zcl_context *context;
    zcl_mem *mems[2]; // the object read or written, or the copy's source and destination
    void *memory;     // application memory
    // For buffers, x origins and row_bytes count bytes. For the image side of a transfer they
    // count pixels, and that side's pitches stay zero until the command runs.
    zcl_region region;
    // Direction of host_rw_work: nonzero moves application memory into the object, zero moves the
    // object into application memory. It also decides which side of the region describes the
    // object.
    uint32_t write;
    // Nonzero sends host_rw_work through zcl_copy_between instead of the backing's own read and
    // write. Just the image reads and writes set it; image copies use host_copy_work, which
    // doesn't look at it.
    uint32_t image;
    zcl_map_copy copy; // map and unmap of separate host storage
    // SVM commands.
    void *svm_dst;
    const void *svm_src;
    size_t svm_size;
    size_t pattern_size;
    // Held by value, so the fill doesn't depend on the application's pattern after the enqueue
    // returns.
    unsigned char pattern[kMaxPattern];
    // Its record stays null when the SVM address isn't in a registered coarse-grained allocation,
    // and svm_range_work then does nothing.
    zcl_svm_range range;
    cl_command_queue queue;
    cl_uint pointer_count;
    // Heap copy of the caller's pointer array. Once the command is submitted, svm_free_work owns
    // it and frees it after the last use.
    void **pointers;
    void(CL_CALLBACK *free_function)(cl_command_queue, cl_uint, void *[], void *);
    void *user_data;
};

// Valid for commands made by enqueue_host, which stores a HostOp in job and pairs it with a work
// function from this group. The work functions return 0 for success and 1 for failure.
HostOp *op_of(zcl_command *command)
{
    return static_cast<HostOp *>(command->job);
}

zcl_cmar_adapter *adapter()
{
    return zcl_cmar_adapter_get();
}

// ---- Work functions -------------------------------------------------------------------------------------------

zcl_backing *backing_of(zcl_mem *mem, const zcl_backing_ops **ops)
{
    // The kind reported through this argument isn't used: the operations table is picked by the
    // backing's own kind. On a null return *ops is left untouched, so callers must test the
    // backing before using the table.
    uint32_t kind = 0;
    zcl_backing *backing = zcl_mem_get_backing(mem, zcl_device_at(0), &kind);
    if (backing)
        *ops = zcl_backing_table(backing->kind);
    return backing;
}

int host_rw_work(zcl_command *command)
{
    HostOp *op = op_of(command);
    const zcl_region &r = op->region;
    // An empty region succeeds without touching storage. The test must also come before the extent
    // below, where rows - 1 and slices - 1 would wrap round at zero.
    if (!r.rows || !r.slices || !r.row_bytes)
        return 0;
    const zcl_backing_ops *ops = nullptr;
    zcl_backing *backing = backing_of(op->mems[0], &ops);
    if (!backing)
        return 1;
    if (op->image) {
        // The application's memory as a plain backing of the host table, copied to or from the image.
        zcl_backing memory = {};
        // This backing lives on the stack and wraps application memory for the length of one call.
        // Passing it as source or destination lets zcl_copy_between handle both directions, with
        // the region's two sides already laid out to match.
        memory.kind = ZCL_BACKING_HOST;
        memory.cpu = op->memory;
        zcl_status status = op->write ? zcl_copy_between(&memory, backing, &r) : zcl_copy_between(backing, &memory, &r);
        return status == ZCL_STATUS_OK ? 0 : 1;
    }
    // The extent of the buffer-side rows, for the synchronisation of the range the command touches.
    const size_t *origin = op->write ? r.dst_origin : r.src_origin;
    size_t row_pitch = op->write ? r.dst_row_pitch : r.src_row_pitch;
    size_t slice_pitch = op->write ? r.dst_slice_pitch : r.src_slice_pitch;
    uint64_t first = origin[0] + origin[1] * row_pitch + origin[2] * slice_pitch;
    // The span runs from the first byte to the end of the last row, without padding after it. With
    // 2 slices, 3 rows, a slice pitch of 400, a row pitch of 100 and 10-byte rows it is 400 + 200
    // + 10 = 610 bytes. Gaps between rows are inside the span.
    uint64_t extent = (r.slices - 1) * slice_pitch + (r.rows - 1) * row_pitch + r.row_bytes;
    // The order differs by direction. A write must put its bytes in place before they are made
    // visible to the GPU; a read must first make the GPU's results visible to the CPU, or it could
    // copy stale data.
    if (op->write) {
        ops->write(backing, op->memory, &r);
        ops->sync_to_gpu(backing, first, extent);
    } else {
        ops->sync_to_cpu(backing, first, extent);
        ops->read(backing, op->memory, &r);
    }
    return 0;
}

int host_copy_work(zcl_command *command)
{
    HostOp *op = op_of(command);
    const zcl_region &r = op->region;
    const zcl_backing_ops *src_ops = nullptr, *dst_ops = nullptr;
    zcl_backing *src = backing_of(op->mems[0], &src_ops);
    zcl_backing *dst = backing_of(op->mems[1], &dst_ops);
    // Both storages must exist and be mappable even when the region turns out to be empty, since
    // the empty test comes after this one.
    if (!src || !dst || !src_ops->map(src) || !dst_ops->map(dst))
        return 1;
    if (!r.rows || !r.slices || !r.row_bytes)
        return 0;
    return zcl_copy_between(src, dst, &r) == ZCL_STATUS_OK ? 0 : 1;
}

// The copy of a map or unmap between separate storage and the application's memory.
int host_map_work(zcl_command *command)
{
    HostOp *op = op_of(command);
    // A null mem marks a record without a copy. The command succeeds whatever happens in the copy,
    // as no result is taken from zcl_mem_map_copy.
    if (op->copy.mem)
        zcl_mem_map_copy(&op->copy);
    return 0;
}

int host_noop_work(zcl_command *)
{
    return 0;
}

// The registered coarse-grained allocation a range starts in must hold all of it.
bool svm_range_fits(zcl_context *context, const void *address, size_t size)
{
    zcl_alloc_record *record = nullptr;
    uint64_t offset = 0;
    // Addresses outside the registered allocations and fine-grained ones pass unchecked, because
    // SVM copies may also name ordinary host memory whose size isn't known here.
    if (!zcl_svm_lookup(context, address, &record, &offset) || (record->flags & CL_MEM_SVM_FINE_GRAIN_BUFFER))
        return true;
    // Written as a subtraction so that offset + size can't wrap round. For an allocation of 4096
    // bytes and an offset of 4000, 96 bytes remain: a size of 96 fits and a size of 100 doesn't.
    return offset <= record->size && size <= record->size - offset;
}

int svm_memcpy_work(zcl_command *command)
{
    HostOp *op = op_of(command);
    // The bounds are checked when the command runs, not when it is enqueued. A range that doesn't
    // fit is therefore reported through the context's notification and the command's failure, not
    // through the enqueue's return value.
    if (!svm_range_fits(op->context, op->svm_src, op->svm_size) ||
        !svm_range_fits(op->context, op->svm_dst, op->svm_size)) {
        zcl_context_notify(op->context, ZCL_MESSAGE_ERROR,
                           "The requested SVM copy operation exceeds the bounds of the SVM allocation.");
        return 1;
    }
    memcpy(op->svm_dst, op->svm_src, op->svm_size);
    return 0;
}

int svm_fill_work(zcl_command *command)
{
    HostOp *op = op_of(command);
    if (!svm_range_fits(op->context, op->svm_dst, op->svm_size)) {
        zcl_context_notify(op->context, ZCL_MESSAGE_ERROR,
                           "The requested SVM fill operation exceeds the bounds of the SVM allocation. ");
        return 1;
    }
    char *out = static_cast<char *>(op->svm_dst);
    // Each round writes a whole pattern, so svm_size must be a multiple of pattern_size and
    // pattern_size must not be zero. A 48-byte fill with a 16-byte pattern copies at offsets 0, 16
    // and 32.
    for (size_t done = 0; done < op->svm_size; done += op->pattern_size)
        memcpy(out + done, op->pattern, op->pattern_size);
    return 0;
}

int svm_free_work(zcl_command *command)
{
    HostOp *op = op_of(command);
    // With an application callback the freeing is left to it, and the runtime frees none of the
    // pointers itself. The callback receives the record's copy of the array, which is why that
    // copy is released after the call returns.
    if (op->free_function)
        op->free_function(op->queue, op->pointer_count, op->pointers, op->user_data);
    else
        for (cl_uint i = 0; i < op->pointer_count; ++i)
            zcl_svm_free(op->context, op->pointers[i]);
    cmem_hmem_heap_free(op->pointers);
    return 0;
}

int svm_range_work(zcl_command *command)
{
    HostOp *op = op_of(command);
    if (op->range.record)
        zcl_svm_range_sync(&op->range);
    return 0;
}

// ---- Enqueue --------------------------------------------------------------------------------------------------

struct Use {
    // Names one memory object a command touches. Offset and size are relative to the object
    // itself, not to the storage it may share with a parent, and kind tells plain access from the
    // map and unmap forms.
    zcl_mem *mem;
    uint64_t offset;
    uint64_t size;
    uint32_t kind;
};

// The timeline's name of the call that blocks on a host command. The SVM calls have no name of their own.
uint32_t blocking_api_name(uint32_t command_kind)
{
    static const struct {
        uint32_t command_kind;
        uint32_t api_name;
    } kNames[] = {
        {ZCL_COMMAND_READ_BUFFER, CINSTR_TL_API_READBUFFER},
        {ZCL_COMMAND_WRITE_BUFFER, CINSTR_TL_API_WRITEBUFFER},
        {ZCL_COMMAND_READ_IMAGE, CINSTR_TL_API_READIMAGE},
        {ZCL_COMMAND_WRITE_IMAGE, CINSTR_TL_API_WRITEIMAGE},
        {ZCL_COMMAND_MAP_BUFFER, CINSTR_TL_API_MAPBUFFER},
        {ZCL_COMMAND_MAP_IMAGE, CINSTR_TL_API_MAPIMAGE},
        {ZCL_COMMAND_READ_BUFFER_RECT, CINSTR_TL_API_READBUFFERRECT},
        {ZCL_COMMAND_WRITE_BUFFER_RECT, CINSTR_TL_API_WRITEBUFFERRECT},
    };
    // A linear search over a handful of entries. Kinds without an entry, such as buffer copies and
    // the SVM commands, get the invalid name.
    for (const auto &entry : kNames)
        if (entry.command_kind == command_kind)
            return entry.api_name;
    return CINSTR_TL_API_INVALID;
}

// Where a command's work runs. No-ops, range synchronisations and copies of few bytes are short; other copies
// are bounded and run on a client that waits for them. Frees with an application callback run on a worker, as the
// callback may take any time and call back into the runtime.
uint32_t where_to_run(int (*work)(zcl_command *), const HostOp &op)
{
    // The work function identifies the kind of command, so a new work function that needs its own
    // placement must be added here. Otherwise it is judged by the byte counts further down.
    if (work == host_noop_work || work == svm_range_work)
        return ZCL_RUN_INLINE;
    if (work == svm_free_work)
        return op.free_function ? ZCL_RUN_ON_WORKER : ZCL_RUN_INLINE_WHEN_WAITING;
    const zcl_region &r = op.region;
    // Regions that involve an image count pixels in row_bytes, on either side of a copy. The check
    // of the objects' kinds catches image copies, which don't set op.image.
    const bool pixels = op.image || (op.mems[0] && op.mems[0]->kind != ZCL_MEM_BUFFER) ||
                        (op.mems[1] && op.mems[1]->kind != ZCL_MEM_BUFFER);
    uint64_t bytes = 0;
    // A product that overflows is certainly over the limit, so it takes the same answer as a large
    // copy instead of being compared after wrapping round.
    if (__builtin_mul_overflow(uint64_t(r.row_bytes), uint64_t(r.rows), &bytes) ||
        __builtin_mul_overflow(bytes, uint64_t(r.slices), &bytes) ||
        __builtin_mul_overflow(bytes, pixels ? kMaxPixelBytes : 1, &bytes))
        return ZCL_RUN_INLINE_WHEN_WAITING;
    // A 64 by 64 pixel region is taken as 4096 * 16 = 65536 bytes, which just meets the limit and
    // runs inline; 65 by 64 gives 66560 and doesn't. The map copy and SVM sizes are tested too, as
    // those records leave the region empty.
    return bytes <= kInlineBytes && op.copy.size <= kInlineBytes && op.svm_size <= kInlineBytes
               ? ZCL_RUN_INLINE
               : ZCL_RUN_INLINE_WHEN_WAITING;
}

// Prepares, submits and (when blocking) waits for a host command; hands the event back when asked for.
zcl_status enqueue_host(const zcl_enqueue_args *args, int (*work)(zcl_command *), const HostOp &op, const Use *uses,
                        uint32_t use_count, uint32_t command_kind)
{
    zcl_command_queue *queue = args->queue;
    zcl_context *context = queue->header.owner;
    // Cleared first, so a failure before submission leaves the caller with a null event and not an
    // old value.
    if (args->event)
        *args->event = nullptr;
    zcl_command *command = nullptr;
    if (zcl_command_alloc(context, nullptr, use_count, &command) != ZCL_STATUS_OK)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    for (uint32_t i = 0; i < use_count; ++i) {
        zcl_mem_use use = {uses[i].mem, nullptr, 3, 0, 0, uint32_t(uses[i].offset), uint32_t(uses[i].size),
                           uses[i].kind};
        zcl_command_add_use(command, &use);
    }
    // Taking the references comes before anything that needs the objects to stay alive. From here
    // on a discard gives these references back, which is why the failure path has to empty the
    // list first.
    if (!zcl_command_acquire_uses(command)) {
        // Nothing was kept, so the discard has no reference to drop.
        command->uses->front_count = 0;
        zcl_command_discard(command);
        return ZCL_STATUS_INVALID_MEM_OBJECT;
    }
    // Storage is obtained now, for the queue's device, so that running out of memory is returned
    // by the enqueue call. The work function would otherwise be the first to find out, when only
    // the event could carry the error.
    for (uint32_t i = 0; i < use_count; ++i) {
        if (!zcl_mem_get_backing(uses[i].mem, queue->device, nullptr)) {
            zcl_command_discard(command);
            return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        }
    }
    // A simulated failure takes the same path as a real allocation failure, with the command
    // discarded and its references dropped.
    auto *record = zcl_simulated_failure()
                       ? nullptr
                       : static_cast<HostOp *>(cmem_hmem_linear_alloc(&context->linear, sizeof(HostOp), kRecordAlignExp));
    if (!record) {
        zcl_command_discard(command);
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    // The caller's record is on its stack and gone once the enqueue returns, while the command may
    // run later on another thread. The context is set after the copy, as the copy would overwrite
    // it.
    memcpy(record, &op, sizeof op);
    record->context = context;
    command->job = record;
    command->work = work;
    command->run_inline = where_to_run(work, op);
    // A free must run even when something it waited for failed. Otherwise the pointers and the
    // heap copy of their array would never be released.
    command->runs_after_failure = work == svm_free_work;
    command->queue = queue;

    // A blocking call needs an event to wait on even if the application didn't ask for one. Such a
    // private event is dropped at the end of this function.
    bool keep_event = args->event || args->blocking;
    cl_event event = nullptr;
    zcl_status status = zcl_queue_submit_command(queue, nullptr, command, args->num_events, args->wait_list,
                                                 keep_event ? &event : nullptr, nullptr, command_kind);
    // The command still belongs to this function when submission fails, so it is discarded here.
    // After a successful submission it must not be discarded any more.
    if (status != ZCL_STATUS_OK) {
        zcl_command_discard(command);
        return status;
    }
    zcl_command_queue_count_enqueue(queue, 0);
    auto *zevent = reinterpret_cast<zcl_event *>(event);
    if (zevent)
        zevent->command_type = command_kind;
    if (args->blocking) {
        // The thread blocks on the queue from the flush to the command's end: records 4 and 5, then 7.
        const void *traced = nullptr;
        // Sampled once, so the begin and end records stay paired even if tracing is switched on or
        // off during the wait. The traced pointer is kept for the same reason: both records must
        // name the same thing.
        bool tracing = cinstrp_timeline_enabled();
        if (tracing) {
            traced = zcl_command_queue_current(queue);
            cinstrp_timeline_trace_api_wait_begin(blocking_api_name(command_kind), traced);
        }
        zcl_host_wait_begin(queue);
        // The flush must come before the wait, or the thread could wait for a command that was
        // never sent on its way. If it fails, the wait is skipped and the flush's status is
        // returned.
        status = zcl_flush(queue);
        zcl_host_wait_end(queue);
        if (status == ZCL_STATUS_OK) {
            cmar_event *waited = zevent->second_event ? zevent->second_event : zevent->event;
            // A negative result turns into the execution status error. The status of the call can
            // thus report a failed command although its submission succeeded.
            if (adapter()->ops->events_wait(1, &waited) < 0)
                status = ZCL_STATUS_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST;
        }
        if (tracing)
            cinstrp_timeline_trace_wait_end(traced);
    }
    // The reference from submission goes either to the caller or away. After a failed blocking
    // wait the caller still receives the event along with the error, because the command had been
    // submitted.
    if (zevent) {
        if (args->event)
            *args->event = event;
        else
            zcl_object_drop(&zevent->header);
    }
    return status;
}

// The synced form: a map or unmap of an object over separate storage first enqueues the copy between the storage
// and the application's memory as a command of its own (a migration in the timeline), which waits for the wait
// list; the map or unmap then waits for the copy alone.
zcl_status enqueue_host_synced(const zcl_enqueue_args *args, int (*work)(zcl_command *), const HostOp &op,
                               const Use &use, uint32_t command_kind)
{
    // Objects without separate storage, and unmaps with nothing to write back, need no copy and
    // take a single command.
    if (use.kind != ZCL_USE_MAP_HOST_COPY && use.kind != ZCL_USE_UNMAP_HOST_COPY)
        return enqueue_host(args, work, op, &use, 1, command_kind);
    cl_event copied = nullptr;
    // The copy takes over the caller's wait list and never blocks. Its event is requested here
    // because it is the sole dependency of the command that follows.
    const zcl_enqueue_args first = {args->queue, args->num_events, args->wait_list, &copied, 0};
    HostOp copy = {};
    copy.copy = op.copy;
    zcl_status status = enqueue_host(&first, host_map_work, copy, &use, 1, ZCL_COMMAND_MIGRATE);
    if (status != ZCL_STATUS_OK)
        return status;
    // The caller's event and blocking flag go to the second command, so waiting for it covers the
    // copy as well. The original wait list is already satisfied by then, as the copy waited for
    // it.
    const zcl_enqueue_args then = {args->queue, 1, &copied, args->event, args->blocking};
    HostOp rest = op;
    // The copy was handed to the first command. Clearing it here keeps the second record from
    // describing it again.
    rest.copy = {};
    status = enqueue_host(&then, work, rest, &use, 1, command_kind);
    // This drops the reference held for chaining the two commands, and does so whether or not the
    // second enqueue worked. The copy itself stays submitted either way.
    zcl_object_drop(&reinterpret_cast<zcl_event *>(copied)->header);
    return status;
}

// A buffer-side region: its x origin moves by the buffer's origin in its storage.
zcl_region buffer_region(const zcl_mem *mem, const size_t origin[3], const size_t region[3], size_t row_pitch,
                         size_t slice_pitch, bool buffer_is_source)
{
    zcl_region r = {};
    size_t *side = buffer_is_source ? r.src_origin : r.dst_origin;
    // For a sub-buffer that starts at byte 4096 of its storage, an x origin of 16 becomes 4112.
    // Rows and slices need no change, since the pitches carry them from that shifted start. The
    // other side of the region is left zero for the caller to fill.
    side[0] = origin[0] + mem->origin;
    side[1] = origin[1];
    side[2] = origin[2];
    if (buffer_is_source) {
        r.src_row_pitch = row_pitch;
        r.src_slice_pitch = slice_pitch;
    } else {
        r.dst_row_pitch = row_pitch;
        r.dst_slice_pitch = slice_pitch;
    }
    r.row_bytes = region[0];
    r.rows = region[1];
    r.slices = region[2];
    return r;
}

zcl_status enqueue_rw_buffer(const zcl_enqueue_args *args, zcl_mem *mem, uint64_t offset, uint64_t size,
                             void *memory, bool write)
{
    // The offset is tested first so that the subtraction can't go below zero, and no sum is formed
    // that could wrap round. A size of zero at the very end of the object passes.
    if (offset > mem->size || size > mem->size - offset)
        return ZCL_STATUS_INVALID_VALUE;
    HostOp op = {};
    op.mems[0] = mem;
    op.memory = memory;
    op.write = write;
    const size_t origin[3] = {size_t(offset), 0, 0};
    const size_t region[3] = {size_t(size), 1, 1};
    // A linear transfer is a single row whose pitches equal its size. Because the buffer is the
    // source of a read and the destination of a write, the flag is the inverse of write.
    op.region = buffer_region(mem, origin, region, size_t(size), size_t(size), !write);
    if (write) {
        op.region.src_row_pitch = op.region.src_slice_pitch = size_t(size);
    } else {
        op.region.dst_row_pitch = op.region.dst_slice_pitch = size_t(size);
    }
    Use use = {mem, offset, size, ZCL_USE_PLAIN};
    return enqueue_host(args, host_rw_work, op, &use, 1, write ? ZCL_COMMAND_WRITE_BUFFER : ZCL_COMMAND_READ_BUFFER);
}

// The last byte a rectangle reaches, plus one, from its origin; false when that overflows 64 bits.
bool rect_end(const size_t origin[3], const size_t region[3], size_t row_pitch, size_t slice_pitch, uint64_t *end)
{
    // Needs every region dimension to be at least 1, as the last row and slice are found by
    // subtracting 1. With origin {4, 2, 0}, region {8, 3, 1} and a row pitch of 100, the end is 4
    // + 200 + 200 + 8 = 412. *end is written on success alone.
    uint64_t a, b, c, d, e, sum;
    if (__builtin_mul_overflow(uint64_t(origin[1]), row_pitch, &a) ||
        __builtin_mul_overflow(uint64_t(origin[2]), slice_pitch, &b) ||
        __builtin_mul_overflow(uint64_t(region[1] - 1), row_pitch, &c) ||
        __builtin_mul_overflow(uint64_t(region[2] - 1), slice_pitch, &d) ||
        __builtin_add_overflow(uint64_t(origin[0]), a, &sum) || __builtin_add_overflow(sum, b, &sum) ||
        __builtin_add_overflow(sum, c, &sum) || __builtin_add_overflow(sum, d, &sum) ||
        __builtin_add_overflow(sum, uint64_t(region[0]), &e))
        return false;
    *end = e;
    return true;
}

zcl_status enqueue_rw_rect(const zcl_enqueue_args *args, zcl_mem *mem, const size_t buffer_origin[3],
                           const size_t host_origin[3], const size_t region[3], size_t buffer_row_pitch,
                           size_t buffer_slice_pitch, size_t host_row_pitch, size_t host_slice_pitch, void *memory,
                           bool write)
{
    uint64_t end = 0;
    // The buffer's rectangle must end within the object. The application's memory has no known
    // size, so its rectangle is only tested for overflow, and the value left in end isn't used.
    if (!rect_end(buffer_origin, region, buffer_row_pitch, buffer_slice_pitch, &end) || end > mem->size ||
        !rect_end(host_origin, region, host_row_pitch, host_slice_pitch, &end))
        return ZCL_STATUS_INVALID_VALUE;
    HostOp op = {};
    op.mems[0] = mem;
    op.memory = memory;
    op.write = write;
    op.region = buffer_region(mem, buffer_origin, region, buffer_row_pitch, buffer_slice_pitch, !write);
    // buffer_region filled the buffer's side; this fills the opposite one. The host origin isn't
    // shifted by the object's origin, since it counts from the application's pointer.
    size_t *host = write ? op.region.src_origin : op.region.dst_origin;
    memcpy(host, host_origin, 3 * sizeof(size_t));
    if (write) {
        op.region.src_row_pitch = host_row_pitch;
        op.region.src_slice_pitch = host_slice_pitch;
    } else {
        op.region.dst_row_pitch = host_row_pitch;
        op.region.dst_slice_pitch = host_slice_pitch;
    }
    // Declares the whole object as used, not the rectangle's span, so the command's use covers
    // more than the bytes it moves.
    Use use = {mem, 0, mem->size, ZCL_USE_PLAIN};
    return enqueue_host(args, host_rw_work, op, &use, 1,
                        write ? ZCL_COMMAND_WRITE_BUFFER_RECT : ZCL_COMMAND_READ_BUFFER_RECT);
}

// Half-open ranges, so ranges that merely touch don't overlap: starts 0 and 16 with sizes of 16
// give 16 < 16, which is false. Two empty ranges at the same start don't overlap either.
bool ranges_overlap(uint64_t a, uint64_t b, uint64_t size_a, uint64_t size_b)
{
    return a < b + size_b && b < a + size_a;
}

// The write-mapped ranges of the underlying buffer: a new write map may not overlap one.
zcl_status add_write_range(zcl_mem *root, uint64_t offset, uint64_t size)
{
    zcl_status status = ZCL_STATUS_OK;
    // The lock and the ranges belong to the root, because sub-buffers of one buffer have separate
    // map locks but share bytes. Callers already hold the object's map_lock, so the order is
    // map_lock first, then write_map_lock.
    osup_mutex_lock(&root->write_map_lock);
    cutils_ptr_map_iter iter;
    cutils_ptr_map_iter_init(&iter, &root->write_ranges);
    const void *key;
    void *value;
    while (status == ZCL_STATUS_OK && cutils_ptr_map_iter_next(&iter, &key, &value) == 0)
        if (ranges_overlap(reinterpret_cast<uintptr_t>(key), offset, reinterpret_cast<uintptr_t>(value), size))
            status = ZCL_STATUS_INVALID_OPERATION;
    // The map goes from start offset to size, both stored as pointer-sized integers. Search and
    // insertion happen under one hold of the lock; otherwise two threads could both find the range
    // free and both add it.
    if (status == ZCL_STATUS_OK &&
        cutils_ptr_map_insert(&root->write_ranges, reinterpret_cast<void *>(uintptr_t(offset)),
                              reinterpret_cast<void *>(uintptr_t(size))) != 0)
        status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
    osup_mutex_unlock(&root->write_map_lock);
    return status;
}

// The offset must be the same root-relative one that was given to add_write_range, as it is the
// key. Callers hold the object's map_lock here too.
void remove_write_range(zcl_mem *root, uint64_t offset)
{
    osup_mutex_lock(&root->write_map_lock);
    cutils_ptr_map_remove(&root->write_ranges, reinterpret_cast<void *>(uintptr_t(offset)), nullptr);
    osup_mutex_unlock(&root->write_map_lock);
}

// The host pointer of byte 0 of an object's maps: the application's memory for objects over separate storage,
// else the storage's mapping.
void *map_base(zcl_mem *mem, const zcl_device *device, zcl_status *status)
{
    if (mem->separate_host_storage) {
        zcl_mem *root = zcl_mem_root(mem);
        // Moves the root's application pointer by the sub-buffer's distance from it. With the root
        // at origin 0 and a sub-buffer at 4096, the result is host_ptr + 4096. No storage is
        // needed for this case.
        return static_cast<char *>(root->host_ptr) + (mem->origin - root->origin);
    }
    uint32_t kind = 0;
    zcl_backing *backing = zcl_mem_get_backing(mem, device, &kind);
    if (!backing) {
        *status = ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        return nullptr;
    }
    char *cpu = static_cast<char *>(zcl_backing_table(backing->kind)->map(backing));
    if (!cpu) {
        *status = ZCL_STATUS_MAP_FAILURE;
        return nullptr;
    }
    // A buffer may start inside its storage and needs its origin added. Images are returned at the
    // start of the mapping. *status is written on failure alone, so the caller has to set it
    // beforehand.
    return mem->kind == ZCL_MEM_BUFFER ? cpu + mem->origin : cpu;
}

// The map bookkeeping of one mapped range; the command follows. Undone whole when the enqueue fails.
void *map_range(const zcl_enqueue_args *args, zcl_mem *mem, cl_map_flags flags, uint64_t offset, uint64_t size,
                uint64_t pointer_offset, const size_t *box, uint32_t command_kind, zcl_status *status)
{
    *status = ZCL_STATUS_OK;
    bool write = (flags & (CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION)) != 0;
    zcl_mem *root = zcl_mem_root(mem);
    opencl_context *state = zcl_opencl_state(mem->header.owner->cctx);
    osup_mutex_lock(&mem->map_lock);
    // The base pointer is kept while the object has maps and cleared when map_count reaches zero,
    // so the maps that exist at one time share one base.
    if (!mem->mapping)
        mem->mapping = map_base(mem, args->queue->device, status);
    char *pointer = mem->mapping ? static_cast<char *>(mem->mapping) + pointer_offset : nullptr;
    // Overlap tracking covers non-empty write maps of buffers. Image maps and empty ranges are
    // left out, and read maps may overlap anything.
    bool write_range = write && size && mem->kind == ZCL_MEM_BUFFER;
    bool range_added = false;
    if (pointer && write_range) {
        *status = add_write_range(root, mem->origin - root->origin + offset, size);
        range_added = *status == ZCL_STATUS_OK;
    }
    zcl_map_entry *entry = nullptr;
    bool new_entry = false;
    if (pointer && *status == ZCL_STATUS_OK) {
        // Entries are keyed by the pointer handed to the application, which is all that an unmap
        // passes back. Mapping the same address again finds the old entry and raises its count
        // instead of adding a second one.
        void *value = nullptr;
        cutils_ptr_map_get(&mem->maps, pointer, &value);
        entry = static_cast<zcl_map_entry *>(value);
        if (!entry) {
            entry = zcl_simulated_failure()
                        ? nullptr
                        : static_cast<zcl_map_entry *>(cmem_hmem_heap_alloc(&state->heap, sizeof(zcl_map_entry)));
            if (entry) {
                *entry = {0, 0, offset, size, {}, {}};
                if (box) {
                    // The box holds the origin in its first three values and the region in the
                    // last three. It is kept so that the unmap of an image can copy back the same
                    // region.
                    memcpy(entry->origin, box, sizeof entry->origin);
                    memcpy(entry->region, box + 3, sizeof entry->region);
                }
                if (cutils_ptr_map_insert(&mem->maps, pointer, entry) != 0) {
                    cmem_hmem_heap_free(entry);
                    entry = nullptr;
                }
            }
            new_entry = entry != nullptr;
            if (!entry)
                *status = ZCL_STATUS_OUT_OF_GPU_MEMORY;
        }
    }
    uint32_t old_write = 0;
    if (entry) {
        // Saved because the shared entry may turn from read to write with this map, and a failed
        // enqueue has to restore the earlier state.
        old_write = entry->write;
        ++entry->count;
        entry->write |= write ? 1u : 0u;
        if (size > entry->size)
            entry->size = size;
        // Each map holds a reference to its object, so releasing the object while it is mapped
        // can't destroy it. The matching unmap, or the failure path below, drops it.
        zcl_object_retain(&mem->header, ZCL_STATUS_INVALID_MEM_OBJECT);
        __atomic_add_fetch(&mem->map_count, 1u, __ATOMIC_ACQ_REL);
    } else if (range_added) {
        // The write range was recorded before the entry could be created. Without this removal,
        // later write maps of these bytes would be refused although nothing is mapped.
        remove_write_range(root, mem->origin - root->origin + offset);
    }
    // The lock is released before the enqueue, which may block until the command completes.
    osup_mutex_unlock(&mem->map_lock);
    if (!entry) {
        if (*status == ZCL_STATUS_OK)
            *status = ZCL_STATUS_MAP_FAILURE;
        return nullptr;
    }
    HostOp op = {};
    op.mems[0] = mem;
    uint32_t use_kind = ZCL_USE_MAP;
    // The storage and the application's memory are two places here, so the data has to be brought
    // across before the pointer shows it. The use kind set here makes enqueue_host_synced add the
    // copy command.
    if (mem->separate_host_storage) {
        use_kind = ZCL_USE_MAP_HOST_COPY;
        op.copy = {mem, offset, size, ZCL_USE_MAP_HOST_COPY, {}, {}};
        if (box) {
            memcpy(op.copy.origin, box, sizeof op.copy.origin);
            memcpy(op.copy.region, box + 3, sizeof op.copy.region);
        }
    }
    Use use = {mem, offset, size, use_kind};
    *status = enqueue_host_synced(args, host_noop_work, op, use, command_kind);
    if (*status == ZCL_STATUS_OK)
        return pointer;
    // Undo the bookkeeping of this map.
    osup_mutex_lock(&mem->map_lock);
    --entry->count;
    entry->write = old_write;
    if (new_entry) {
        cutils_ptr_map_remove(&mem->maps, pointer, nullptr);
        cmem_hmem_heap_free(entry);
    }
    if (write_range)
        remove_write_range(root, mem->origin - root->origin + offset);
    if (__atomic_sub_fetch(&mem->map_count, 1u, __ATOMIC_ACQ_REL) == 0)
        mem->mapping = nullptr;
    osup_mutex_unlock(&mem->map_lock);
    zcl_object_drop(&mem->header);
    return nullptr;
}

} // namespace

extern "C" {

int zcl_copy_regions_overlap(const size_t src_origin[3], const size_t dst_origin[3], const size_t region[3],
                             size_t row_pitch, size_t slice_pitch)
{
    // Returns 1 when two boxes with the same pitches in one storage may share bytes. A slice
    // reaches from its first byte to the end of its last row, so every region dimension must be at
    // least 1. The first test compares the full spans; if those are apart, nothing else matters.
    const size_t slice_size = (region[1] - 1) * row_pitch + region[0];
    const size_t block_size = (region[2] - 1) * slice_pitch + slice_size;
    const size_t src_start = src_origin[2] * slice_pitch + src_origin[1] * row_pitch + src_origin[0];
    const size_t src_end = src_start + block_size;
    const size_t dst_start = dst_origin[2] * slice_pitch + dst_origin[1] * row_pitch + dst_origin[0];
    const size_t dst_end = dst_start + block_size;
    if (dst_end <= src_start || src_end <= dst_start)
        return 0;
    // Rows that fit side by side in the gap between region[0] and the row pitch do not meet.
    if (row_pitch) {
        // With region {10, 4, 1}, a row pitch of 100 and x origins 0 and 50, the spans 0 to 310
        // and 50 to 360 intersect. The columns don't: 50 >= 10 and 50 + 10 <= 100, so the boxes
        // are reported as separate.
        const size_t src_dx = src_origin[0] % row_pitch;
        const size_t dst_dx = dst_origin[0] % row_pitch;
        if ((dst_dx >= src_dx + region[0] && dst_dx + region[0] <= src_dx + row_pitch) ||
            (src_dx >= dst_dx + region[0] && src_dx + region[0] <= dst_dx + row_pitch))
            return 0;
    }
    // Likewise slices in the gap between a slice's rows and the slice pitch.
    if (slice_pitch) {
        // The same idea one level up. With region {10, 2, 2}, a row pitch of 10 and a slice pitch
        // of 100, a slice's rows take 20 bytes. Rows starting at 0 and at 5 lie at offsets 0 and
        // 50 in each slice, and 50 >= 20 with 70 <= 100 keeps them apart.
        const size_t src_dy = (src_origin[1] * row_pitch + src_origin[0]) % slice_pitch;
        const size_t dst_dy = (dst_origin[1] * row_pitch + dst_origin[0]) % slice_pitch;
        if ((dst_dy >= src_dy + slice_size && dst_dy + slice_size <= src_dy + slice_pitch) ||
            (src_dy >= dst_dy + slice_size && src_dy + slice_size <= dst_dy + slice_pitch))
            return 0;
    }
    return 1;
}

zcl_status zcl_enqueue_read_buffer(const zcl_enqueue_args *args, zcl_mem *mem, uint64_t offset, uint64_t size,
                                   void *ptr)
{
    return enqueue_rw_buffer(args, mem, offset, size, ptr, false);
}

zcl_status zcl_enqueue_write_buffer(const zcl_enqueue_args *args, zcl_mem *mem, uint64_t offset, uint64_t size,
                                    const void *ptr)
{
    return enqueue_rw_buffer(args, mem, offset, size, const_cast<void *>(ptr), true);
}

zcl_status zcl_enqueue_read_buffer_rect(const zcl_enqueue_args *args, zcl_mem *mem, const size_t buffer_origin[3],
                                        const size_t host_origin[3], const size_t region[3], size_t buffer_row_pitch,
                                        size_t buffer_slice_pitch, size_t host_row_pitch, size_t host_slice_pitch,
                                        void *ptr)
{
    return enqueue_rw_rect(args, mem, buffer_origin, host_origin, region, buffer_row_pitch, buffer_slice_pitch,
                           host_row_pitch, host_slice_pitch, ptr, false);
}

zcl_status zcl_enqueue_write_buffer_rect(const zcl_enqueue_args *args, zcl_mem *mem, const size_t buffer_origin[3],
                                         const size_t host_origin[3], const size_t region[3], size_t buffer_row_pitch,
                                         size_t buffer_slice_pitch, size_t host_row_pitch, size_t host_slice_pitch,
                                         const void *ptr)
{
    return enqueue_rw_rect(args, mem, buffer_origin, host_origin, region, buffer_row_pitch, buffer_slice_pitch,
                           host_row_pitch, host_slice_pitch, const_cast<void *>(ptr), true);
}

zcl_status zcl_enqueue_copy_buffer(const zcl_enqueue_args *args, zcl_mem *src, zcl_mem *dst, uint64_t src_offset,
                                   uint64_t dst_offset, uint64_t size)
{
    if (src_offset > src->size || size > src->size - src_offset || dst_offset > dst->size ||
        size > dst->size - dst_offset)
        return ZCL_STATUS_INVALID_VALUE;
    // Two different objects can share bytes when they have the same root, so the test uses
    // positions in the storage. Copying 64 bytes from offset 32 of a sub-buffer at 0 to offset 0
    // of one at 64 compares starts 32 and 64 and is refused.
    if (zcl_mem_root(src) == zcl_mem_root(dst) &&
        ranges_overlap(src->origin + src_offset, dst->origin + dst_offset, size, size))
        return ZCL_STATUS_MEM_COPY_OVERLAP;
    HostOp op = {};
    op.mems[0] = src;
    op.mems[1] = dst;
    // The copy works on the storage, so each object's origin is added here. The uses further down
    // keep the offsets relative to the objects.
    op.region.src_origin[0] = size_t(src->origin + src_offset);
    op.region.dst_origin[0] = size_t(dst->origin + dst_offset);
    op.region.row_bytes = size_t(size);
    op.region.rows = op.region.slices = 1;
    op.region.src_row_pitch = op.region.src_slice_pitch = op.region.dst_row_pitch = op.region.dst_slice_pitch =
        size_t(size);
    Use uses[2] = {{src, src_offset, size, ZCL_USE_PLAIN}, {dst, dst_offset, size, ZCL_USE_PLAIN}};
    return enqueue_host(args, host_copy_work, op, uses, 2, ZCL_COMMAND_COPY_BUFFER);
}

zcl_status zcl_enqueue_copy_buffer_rect(const zcl_enqueue_args *args, zcl_mem *src, zcl_mem *dst,
                                        const size_t src_origin[3], const size_t dst_origin[3], const size_t region[3],
                                        size_t src_row_pitch, size_t src_slice_pitch, size_t dst_row_pitch,
                                        size_t dst_slice_pitch)
{
    uint64_t end = 0;
    if (!rect_end(src_origin, region, src_row_pitch, src_slice_pitch, &end) || end > src->size ||
        !rect_end(dst_origin, region, dst_row_pitch, dst_slice_pitch, &end) || end > dst->size)
        return ZCL_STATUS_INVALID_VALUE;
    if (zcl_mem_root(src) == zcl_mem_root(dst)) {
        // Both sides as byte origins in the one storage, with the common pitches the checks required.
        size_t s[3] = {size_t(src_origin[0] + src->origin), src_origin[1], src_origin[2]};
        size_t d[3] = {size_t(dst_origin[0] + dst->origin), dst_origin[1], dst_origin[2]};
        // The box test takes one pair of pitches, so it can't judge sides whose pitches differ.
        // Those are refused as overlapping whenever both objects share a storage, even if their
        // bytes are apart.
        if (src_row_pitch == dst_row_pitch && src_slice_pitch == dst_slice_pitch
                ? zcl_copy_regions_overlap(s, d, region, src_row_pitch, src_slice_pitch)
                : true)
            return ZCL_STATUS_MEM_COPY_OVERLAP;
    }
    HostOp op = {};
    op.mems[0] = src;
    op.mems[1] = dst;
    op.region = buffer_region(src, src_origin, region, src_row_pitch, src_slice_pitch, true);
    // buffer_region describes one side per call, so the destination is filled in by hand and needs
    // the same shift by its object's origin.
    op.region.dst_origin[0] = dst_origin[0] + dst->origin;
    op.region.dst_origin[1] = dst_origin[1];
    op.region.dst_origin[2] = dst_origin[2];
    op.region.dst_row_pitch = dst_row_pitch;
    op.region.dst_slice_pitch = dst_slice_pitch;
    Use uses[2] = {{src, 0, src->size, ZCL_USE_PLAIN}, {dst, 0, dst->size, ZCL_USE_PLAIN}};
    return enqueue_host(args, host_copy_work, op, uses, 2, ZCL_COMMAND_COPY_BUFFER_RECT);
}

void *zcl_enqueue_map_buffer(const zcl_enqueue_args *args, zcl_mem *mem, cl_map_flags flags, uint64_t offset,
                             uint64_t size, zcl_status *status)
{
    if (offset > mem->size || size > mem->size - offset) {
        *status = ZCL_STATUS_INVALID_VALUE;
        return nullptr;
    }
    // The range's offset also serves as the pointer's distance from the base. A buffer range is
    // linear, so there is no box.
    return map_range(args, mem, flags, offset, size, offset, nullptr, ZCL_COMMAND_MAP_BUFFER, status);
}

zcl_status zcl_enqueue_unmap(const zcl_enqueue_args *args, zcl_mem *mem, void *mapped)
{
    osup_mutex_lock(&mem->map_lock);
    void *value = nullptr;
    cutils_ptr_map_get(&mem->maps, mapped, &value);
    auto *entry = static_cast<zcl_map_entry *>(value);
    // A pointer that no map of this object returned, or one already unmapped as often as it was
    // mapped, is rejected before any count changes.
    if (!entry) {
        osup_mutex_unlock(&mem->map_lock);
        return ZCL_STATUS_INVALID_VALUE;
    }
    // A copy is taken because the entry is freed below when its count reaches zero, while its
    // range and box are still needed for the command.
    zcl_map_entry done = *entry;
    if (--entry->count == 0) {
        cutils_ptr_map_remove(&mem->maps, mapped, nullptr);
        // The recorded write range goes with the last unmap of the address, under the same
        // conditions that led to its being added. Until then new write maps over these bytes are
        // refused.
        if (done.write && done.size && mem->kind == ZCL_MEM_BUFFER) {
            zcl_mem *root = zcl_mem_root(mem);
            remove_write_range(root, mem->origin - root->origin + done.offset);
        }
        cmem_hmem_heap_free(entry);
    }
    if (__atomic_sub_fetch(&mem->map_count, 1u, __ATOMIC_ACQ_REL) == 0)
        mem->mapping = nullptr;
    osup_mutex_unlock(&mem->map_lock);

    HostOp op = {};
    op.mems[0] = mem;
    // The flag gathers all maps made through this pointer: one write map among them makes each
    // unmap of it count as a write.
    uint32_t use_kind = done.write ? ZCL_USE_UNMAP_WRITE : ZCL_USE_UNMAP_READ;
    // Changes made in the application's memory must go back to the storage. A map that was read
    // only has nothing to return, so it takes no copy command.
    if (done.write && mem->separate_host_storage) {
        use_kind = ZCL_USE_UNMAP_HOST_COPY;
        op.copy = {mem, done.offset, done.size, ZCL_USE_UNMAP_HOST_COPY, {}, {}};
        memcpy(op.copy.origin, done.origin, sizeof op.copy.origin);
        memcpy(op.copy.region, done.region, sizeof op.copy.region);
    }
    Use use = {mem, done.offset, done.size, use_kind};
    zcl_status status = enqueue_host_synced(args, host_noop_work, op, use, ZCL_COMMAND_UNMAP);
    // Drops the reference taken when the range was mapped. It comes last because the lock and the
    // enqueue above still use the object, and this reference may be the one that keeps it alive.
    zcl_object_drop(&mem->header);
    return status;
}

zcl_status zcl_enqueue_migrate(const zcl_enqueue_args *args)
{
    HostOp op = {};
    // The no-op still goes through the queue, so the wait list, the returned event and the
    // ordering work as for other commands. The warning follows whether or not the enqueue
    // succeeded.
    zcl_status status = enqueue_host(args, host_noop_work, op, nullptr, 0, ZCL_COMMAND_MIGRATE);
    zcl_context_notify(args->queue->header.owner, ZCL_MESSAGE_WARNING,
                       "Calls to clEnqueueMigrateMemObjects don't do anything on this platform.");
    return status;
}

// ---- Images ----------------------------------------------------------------------------------------------------

// Image reads and writes: the image side in pixels with the image's pitches, the application's side in bytes.
static zcl_status enqueue_rw_image(const zcl_enqueue_args *args, zcl_mem *image, const size_t origin[3],
                                   const size_t region[3], size_t row_pitch, size_t slice_pitch, void *memory,
                                   bool write)
{
    HostOp op = {};
    op.mems[0] = image;
    op.memory = memory;
    op.write = write;
    op.image = 1;
    zcl_region &r = op.region;
    // The image is the destination of a write and the source of a read. The application's side
    // keeps a zero origin, so its pointer addresses the first pixel of the region.
    memcpy(write ? r.dst_origin : r.src_origin, origin, 3 * sizeof(size_t));
    r.row_bytes = region[0];
    r.rows = region[1];
    r.slices = region[2];
    // The image side takes its storage's pitches when the command runs.
    *(write ? &r.src_row_pitch : &r.dst_row_pitch) = row_pitch;
    *(write ? &r.src_slice_pitch : &r.dst_slice_pitch) = slice_pitch;
    Use use = {image, 0, image->size, ZCL_USE_PLAIN};
    return enqueue_host(args, host_rw_work, op, &use, 1, write ? ZCL_COMMAND_WRITE_IMAGE : ZCL_COMMAND_READ_IMAGE);
}

zcl_status zcl_enqueue_read_image(const zcl_enqueue_args *args, zcl_mem *image, const size_t origin[3],
                                  const size_t region[3], size_t row_pitch, size_t slice_pitch, void *ptr)
{
    return enqueue_rw_image(args, image, origin, region, row_pitch, slice_pitch, ptr, false);
}

zcl_status zcl_enqueue_write_image(const zcl_enqueue_args *args, zcl_mem *image, const size_t origin[3],
                                   const size_t region[3], size_t row_pitch, size_t slice_pitch, const void *ptr)
{
    return enqueue_rw_image(args, image, origin, region, row_pitch, slice_pitch, const_cast<void *>(ptr), true);
}

// The image side of a copy: origin in pixels; the storage's pitches apply when the copy runs.
static void image_side(const size_t origin[3], size_t out[3])
{
    memcpy(out, origin, 3 * sizeof(size_t));
}

zcl_status zcl_enqueue_copy_image(const zcl_enqueue_args *args, zcl_mem *src, zcl_mem *dst, const size_t src_origin[3],
                                  const size_t dst_origin[3], const size_t region[3])
{
    HostOp op = {};
    op.mems[0] = src;
    op.mems[1] = dst;
    zcl_region &r = op.region;
    image_side(src_origin, r.src_origin);
    image_side(dst_origin, r.dst_origin);
    r.row_bytes = region[0];
    r.rows = region[1];
    r.slices = region[2];
    Use uses[2] = {{src, 0, src->size, ZCL_USE_PLAIN}, {dst, 0, dst->size, ZCL_USE_PLAIN}};
    return enqueue_host(args, host_copy_work, op, uses, 2, ZCL_COMMAND_COPY_IMAGE);
}

// Bytes of an image region packed tightly, in 64 bits; false on overflow.
static bool region_bytes(const size_t region[3], uint32_t element_size, uint64_t *bytes)
{
    // The products are formed in steps so that each can be tested. *bytes may hold a partial
    // product when the result is false, so it must not be read then.
    uint64_t rows = 0;
    return !__builtin_mul_overflow(uint64_t(region[0]), uint64_t(element_size), bytes) &&
           !__builtin_mul_overflow(uint64_t(region[1]), uint64_t(region[2]), &rows) &&
           !__builtin_mul_overflow(*bytes, rows, bytes);
}

// A copy between an image and a buffer: the image side with its pitches, the buffer side packed tightly.
static zcl_status copy_image_buffer(const zcl_enqueue_args *args, zcl_mem *image, zcl_mem *buffer,
                                    const size_t origin[3], const size_t region[3], uint64_t offset, bool to_buffer)
{
    uint64_t bytes = 0;
    // The order matters: bytes is valid once region_bytes succeeds, and the subtraction is sound
    // once the offset is known to be within the buffer.
    if (!region_bytes(region, image->element_size, &bytes) || offset > buffer->size || bytes > buffer->size - offset)
        return ZCL_STATUS_INVALID_VALUE;
    HostOp op = {};
    op.mems[0] = to_buffer ? image : buffer;
    op.mems[1] = to_buffer ? buffer : image;
    zcl_region &r = op.region;
    size_t *image_origin = to_buffer ? r.src_origin : r.dst_origin;
    size_t *buffer_origin = to_buffer ? r.dst_origin : r.src_origin;
    image_side(origin, image_origin);
    // The buffer's x origin is in bytes and includes its place in the storage, while the image's
    // origin is in pixels. For a 32 by 16 region of 4-byte elements, the buffer side gets a row
    // pitch of 128 and a slice pitch of 2048.
    buffer_origin[0] = size_t(buffer->origin + offset);
    r.row_bytes = region[0];
    r.rows = region[1];
    r.slices = region[2];
    *(to_buffer ? &r.dst_row_pitch : &r.src_row_pitch) = region[0] * image->element_size;
    *(to_buffer ? &r.dst_slice_pitch : &r.src_slice_pitch) = region[0] * image->element_size * r.rows;
    Use image_use = {image, 0, image->size, ZCL_USE_PLAIN}, buffer_use = {buffer, offset, bytes, ZCL_USE_PLAIN};
    Use uses[2] = {to_buffer ? image_use : buffer_use, to_buffer ? buffer_use : image_use};
    return enqueue_host(args, host_copy_work, op, uses, 2,
                        to_buffer ? ZCL_COMMAND_COPY_IMAGE_TO_BUFFER : ZCL_COMMAND_COPY_BUFFER_TO_IMAGE);
}

zcl_status zcl_enqueue_copy_image_to_buffer(const zcl_enqueue_args *args, zcl_mem *src, zcl_mem *dst,
                                            const size_t src_origin[3], const size_t region[3], uint64_t dst_offset)
{
    return copy_image_buffer(args, src, dst, src_origin, region, dst_offset, true);
}

zcl_status zcl_enqueue_copy_buffer_to_image(const zcl_enqueue_args *args, zcl_mem *src, zcl_mem *dst,
                                            uint64_t src_offset, const size_t dst_origin[3], const size_t region[3])
{
    return copy_image_buffer(args, dst, src, dst_origin, region, src_offset, false);
}

void *zcl_enqueue_map_image(const zcl_enqueue_args *args, zcl_mem *image, cl_map_flags flags, const size_t origin[3],
                            const size_t region[3], size_t *row_pitch, size_t *slice_pitch, zcl_status *status)
{
    // Maps of images over separate storage show the application's memory with its pitches, others the storage.
    size_t rows = image->desc.row_pitch, slices = image->desc.slice_pitch;
    if (!image->separate_host_storage)
        zcl_image_storage_pitches(image, &rows, &slices);
    // Position of the region's first byte. With 4-byte elements, a row pitch of 256 and origin {8,
    // 2, 0} it is 32 + 512 = 544. The same value moves the pointer from the base of the map.
    uint64_t offset = origin[0] * image->element_size + origin[1] * rows + origin[2] * slices;
    // Ends with the last row's own bytes, not a full pitch. A 16 by 4 region with the same element
    // size and pitch gives 3 * 256 + 64 = 832. Region dimensions must be at least 1.
    uint64_t size = (region[2] - 1) * slices + (region[1] - 1) * rows + region[0] * image->element_size;
    const size_t box[6] = {origin[0], origin[1], origin[2], region[0], region[1], region[2]};
    void *pointer = map_range(args, image, flags, offset, size, offset, box, ZCL_COMMAND_MAP_IMAGE, status);
    if (pointer) {
        *row_pitch = rows;
        if (slice_pitch) {
            // Images with a single slice report a slice pitch of 0. In a 1D array each slice is
            // one row, so its row pitch is reported as the slice pitch. The pitches are written
            // when the map succeeded, and slice_pitch may be null.
            bool one_slice = image->kind == ZCL_MEM_IMAGE1D || image->kind == ZCL_MEM_IMAGE2D ||
                             image->kind == ZCL_MEM_IMAGE1D_BUFFER;
            *slice_pitch = one_slice ? 0 : image->kind == ZCL_MEM_IMAGE1D_ARRAY ? rows : slices;
        }
    }
    return pointer;
}

// ---- SVM commands ----------------------------------------------------------------------------------------------

zcl_status zcl_enqueue_svm_free(const zcl_enqueue_args *args, cl_uint count, void *pointers[],
                                void(CL_CALLBACK *function)(cl_command_queue, cl_uint, void *[], void *),
                                void *user_data)
{
    zcl_context *context = args->queue->header.owner;
    opencl_context *state = zcl_opencl_state(context->cctx);
    // Computed in 64 bits, because the allocator's size argument is 32 bits wide. With 8-byte
    // pointers a count of 536870912 gives 2^32, which would be cut to 0 without the limit check.
    uint64_t bytes = uint64_t(count) * sizeof(void *);
    auto **copy = bytes > UINT32_MAX || zcl_simulated_failure()
                      ? nullptr
                      : static_cast<void **>(cmem_hmem_heap_alloc(&state->heap, uint32_t(bytes)));
    if (!copy)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // The application may change or release its array as soon as the call returns, while the frees
    // happen later.
    memcpy(copy, pointers, size_t(bytes));
    HostOp op = {};
    op.queue = reinterpret_cast<cl_command_queue>(args->queue);
    op.pointer_count = count;
    op.pointers = copy;
    op.free_function = function;
    op.user_data = user_data;
    zcl_status status = enqueue_host(args, svm_free_work, op, nullptr, 0, ZCL_COMMAND_SVM_FREE);
    // A command that couldn't be submitted never reaches svm_free_work, so the copy of the array
    // is released here.
    if (status != ZCL_STATUS_OK)
        cmem_hmem_heap_free(copy);
    return status;
}

zcl_status zcl_enqueue_svm_memcpy(const zcl_enqueue_args *args, void *dst, const void *src, size_t size)
{
    HostOp op = {};
    op.svm_dst = dst;
    op.svm_src = src;
    op.svm_size = size;
    // SVM commands pass no uses, as the memory they touch isn't a memory object that could be
    // named in the list.
    return enqueue_host(args, svm_memcpy_work, op, nullptr, 0, ZCL_COMMAND_SVM_MEMCPY);
}

zcl_status zcl_enqueue_svm_fill(const zcl_enqueue_args *args, void *pointer, const void *pattern,
                                size_t pattern_size, size_t size)
{
    // The record keeps its own copy: the application may reuse its pattern once the call returns.
    HostOp op = {};
    op.svm_dst = pointer;
    op.svm_size = size;
    op.pattern_size = pattern_size;
    // pattern_size must not exceed kMaxPattern and must divide size; the fill loop relies on both.
    memcpy(op.pattern, pattern, pattern_size);
    return enqueue_host(args, svm_fill_work, op, nullptr, 0, ZCL_COMMAND_SVM_FILL);
}

zcl_status zcl_enqueue_svm_map(const zcl_enqueue_args *args, cl_map_flags, void *pointer, size_t size)
{
    zcl_context *context = args->queue->header.owner;
    HostOp op = {};
    zcl_alloc_record *record = nullptr;
    uint64_t offset = 0;
    // Fine-grained allocations and addresses outside the registered ones need no range
    // synchronisation. For them the command is enqueued with an empty range and serves for
    // ordering and events.
    if (zcl_svm_lookup(context, pointer, &record, &offset) && !(record->flags & CL_MEM_SVM_FINE_GRAIN_BUFFER)) {
        if (offset > record->size || size > record->size - offset)
            return ZCL_STATUS_INVALID_VALUE;
        osup_mutex_lock(&record->lock);
        // Recorded under the start address, so that the unmap can find the size again: it is given
        // the pointer alone.
        drv_status inserted = cutils_ptr_map_insert(&record->ranges, pointer, reinterpret_cast<void *>(uintptr_t(size)));
        osup_mutex_unlock(&record->lock);
        if (inserted != 0)
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        // The last value tells the synchronisation which end of the map it serves: 1 here, 2 in
        // the unmap.
        op.range = {record, offset, size, 1};
    }
    return enqueue_host(args, svm_range_work, op, nullptr, 0, ZCL_COMMAND_SVM_MAP);
}

zcl_status zcl_enqueue_svm_unmap(const zcl_enqueue_args *args, void *pointer)
{
    zcl_context *context = args->queue->header.owner;
    HostOp op = {};
    zcl_alloc_record *record = nullptr;
    uint64_t offset = 0;
    if (zcl_svm_lookup(context, pointer, &record, &offset) && !(record->flags & CL_MEM_SVM_FINE_GRAIN_BUFFER)) {
        void *size = nullptr;
        osup_mutex_lock(&record->lock);
        // Removing the entry also returns its size, in a single step under the lock, so two unmaps
        // of one address can't both succeed on the same entry. An address that isn't mapped is
        // reported as an invalid value.
        drv_status found = cutils_ptr_map_remove(&record->ranges, pointer, &size);
        osup_mutex_unlock(&record->lock);
        if (found != 0)
            return ZCL_STATUS_INVALID_VALUE;
        op.range = {record, offset, reinterpret_cast<uintptr_t>(size), 2};
    }
    return enqueue_host(args, svm_range_work, op, nullptr, 0, ZCL_COMMAND_SVM_UNMAP);
}

} // extern "C"
