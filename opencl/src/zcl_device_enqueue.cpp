// Device-side enqueue: reading the records kernels committed to the context's default on-device queue when a
// kernel command completes, launching each as a child of the command that wrote it, the process-wide cache of
// block kernels, the owner payload that names a parent, and the completion cascade from children to parents.
//
// Every record is outside input written by kernels: it is launched only when it lies whole below the committed
// index and inside the storage, its name is terminated, its queue is the storage's own, its owner is a kernel
// command of the context whose job runs and which has not finished, and its range and local sizes are ones a
// launch accepts. Anything else sends an Error message to the context and launches nothing; the parent completes
// as it would without the record.
#include <stddef.h>
#include <string.h>

#include "cutils_refcount.h"
#include "osu_sync.h"
#include "vesk_clcc_shared.h"
#include "zcl_cmar_adapter.h"
#include "zcl_device_enqueue.h"
#include "zcl_enqueue_kernel.h"
#include "zcl_job_template.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"
#include "zcl_program.h"
#include "zclp_program.h"

static_assert(sizeof(zcl_device_queue_content) == ZCL_DEVICE_QUEUE_RECORD_SIZE, "records are 328 bytes");
static_assert(offsetof(zcl_device_queue_content, name) == 4 && offsetof(zcl_device_queue_content, block_context) == 132 &&
                  offsetof(zcl_device_queue_content, ndrange) == 260 &&
                  offsetof(zcl_device_queue_content, queue) == 300 &&
                  offsetof(zcl_device_queue_content, owner_payload) == 304 &&
                  offsetof(zcl_device_queue_content, num_locals) == 308 &&
                  offsetof(zcl_device_queue_content, locals) == 312,
              "the fields the runtime reads, where kernels write them");
static_assert(offsetof(zcl_device_command_queue, commit) == 8 &&
                  offsetof(zcl_device_command_queue, buffer) == ZCL_DEVICE_QUEUE_HEADER_SIZE,
              "records follow the 16-byte header");
static_assert(offsetof(zcl_handle_header, tag) == offsetof(zcl_object_header, tag),
              "an owner record and an object handle carry their tags at one place");

namespace
{

// Why a record launched nothing, in the order of kFaultMessages.
enum RecordFault {
    kFaultOutsideCommitted,
    kFaultName,
    kFaultLocalCount,
    kFaultRange,
    kFaultQueue,
    kFaultOwner,
    kFaultBuffer,
    kFaultKernel,
    kFaultArguments,
    kFaultLaunch,
};

const char *const kFaultMessages[] = {
    "Device-side enqueue: the device queue's committed records end outside its storage; they were dropped",
    "Device-side enqueue: a record's kernel name is not terminated within 128 bytes",
    "Device-side enqueue: a record has more than 3 local sizes",
    "Device-side enqueue: a record's range is not one a kernel launch accepts",
    "Device-side enqueue: a record names no on-device queue of its context",
    "Device-side enqueue: a record names no running kernel command of its context as its parent",
    "Device-side enqueue: the block context buffer of a record could not be made",
    "Device-side enqueue: a record names a kernel its program does not have",
    "Device-side enqueue: a record's local sizes do not match its kernel's arguments",
    "Device-side enqueue: the launch of a record failed",
};

// One block kernel kept for its program: the kernel holds no program reference (the program's destructor
// forgets its slots first). `busy` while a launch sets its arguments and launches it.
struct ChildKernelSlot {
    zcl_program *program;
    zcl_kernel *kernel;
    uint32_t busy;
    char name[ZCL_CHILD_KERNEL_NAME_SIZE];
};

// The one mutex serialises the cache and the read indices of the device queues.
struct DeviceEnqueueState {
    osup_mutex lock_storage = PTHREAD_MUTEX_INITIALIZER;
    osup_mutex *lock = &lock_storage;
    ChildKernelSlot slots[ZCL_CHILD_KERNEL_CACHE_SLOTS] = {};
};
DeviceEnqueueState g_state;

void report(zcl_context *context, RecordFault fault)
{
    zcl_context_notify(context, ZCL_MESSAGE_ERROR, kFaultMessages[fault]);
}

// Lowers the command's unfinished count by one; a command whose count reaches 0 completes, and its parent's count
// is lowered in turn.
void release_one(zcl_command *command)
{
    while (command && __atomic_sub_fetch(&command->unfinished, 1u, __ATOMIC_ACQ_REL) == 0) {
        zcl_command *parent = command->parent;
        zcl_command_finish(command);
        command = parent;
    }
}

// ---- Owners ------------------------------------------------------------------------------------------------------

struct OwnerVisit {
    const zcl_context *context;
    zcl_command *command;
};

// Under the handle table's lock: the object is a command's owner record (not a queue or anything else the table
// names), of the context, whose job runs and whose count has not reached 0; its count is raised for one child.
int raise_owner(void *object, void *data)
{
    auto *visit = static_cast<OwnerVisit *>(data);
    const auto *record = static_cast<const zcl_handle_header *>(object);
    if (record->tag != ZCL_OWNER_RECORD_TAG)
        return 0;
    auto *command = reinterpret_cast<zcl_command *>(reinterpret_cast<char *>(object) - offsetof(zcl_command, owner_record));
    if (command->context != visit->context || !__atomic_load_n(&command->in_flight, __ATOMIC_ACQUIRE))
        return 0;
    uint32_t count = __atomic_load_n(&command->unfinished, __ATOMIC_ACQUIRE);
    do {
        if (count == 0)
            return 0;
    } while (!__atomic_compare_exchange_n(&command->unfinished, &count, count + 1, false, __ATOMIC_ACQ_REL,
                                          __ATOMIC_ACQUIRE));
    visit->command = command;
    return 1;
}

// ---- Records -----------------------------------------------------------------------------------------------------

enum class Taken { kNone, kRecord, kFault };

// The next committed record of the queue's storage, copied out, and the read index moved past it. A committed
// index that does not end whole records inside the storage ends the reading: the read index moves to it.
Taken take_record(zcl_command_queue *queue, zcl_device_queue_content *record)
{
    zcl_mem *storage = queue->device_storage;
    zclp_scoped_lock hold(g_state.lock);
    zcl_mem_use use = {storage, storage->record, 3, 0, 0, 0, ZCL_DEVICE_QUEUE_HEADER_SIZE, 0};
    zcl_mem_sync_use(&use, 0);
    auto *base = static_cast<uint8_t *>(zcl_mem_cpu_address(storage));
    if (!base)
        return Taken::kNone;
    auto *header = reinterpret_cast<zcl_device_command_queue *>(base);
    const uint32_t size = __atomic_load_n(&header->size, __ATOMIC_ACQUIRE);
    const uint32_t commit = __atomic_load_n(&header->commit, __ATOMIC_ACQUIRE);
    const uint32_t read = queue->device_read_index;
    if (read == commit)
        return Taken::kNone;
    // Kernels commit whole records one after the other, inside the room the header gives, which the storage's own
    // size bounds whatever the header says. Any other committed index leaves nothing to trust up to it.
    uint64_t room = storage->size - ZCL_DEVICE_QUEUE_HEADER_SIZE;
    room = size < room ? size : room;
    if (commit > room || commit < read || (commit - read) % ZCL_DEVICE_QUEUE_RECORD_SIZE != 0) {
        queue->device_read_index = commit;
        return Taken::kFault;
    }
    use.offset = ZCL_DEVICE_QUEUE_HEADER_SIZE + read;
    use.size = ZCL_DEVICE_QUEUE_RECORD_SIZE;
    zcl_mem_sync_use(&use, 0);
    memcpy(record, base + ZCL_DEVICE_QUEUE_HEADER_SIZE + read, sizeof *record);
    queue->device_read_index = read + ZCL_DEVICE_QUEUE_RECORD_SIZE;
    return Taken::kRecord;
}

// A launch accepts the range: one to three dimensions, no empty global size, and local sizes either all given
// (none above its global size) or none (the driver chooses).
bool range_is_valid(const ndrange_t &range)
{
    if (range.ndim < 1 || range.ndim > 3)
        return false;
    uint32_t given = 0;
    for (uint32_t d = 0; d < range.ndim; ++d) {
        if (range.global_work_size[d] == 0 || range.local_work_size[d] > range.global_work_size[d])
            return false;
        given += range.local_work_size[d] != 0;
    }
    return given == 0 || given == range.ndim;
}

// The kernel of a record: a cached one of the program (marked busy) or a new one, cached in the first empty slot
// when there is one. Returns the slot, or -1 for an uncached kernel; the kernel comes with a reference for the
// launch, NULL when the program cannot make it. A cached kernel another launch is setting up is not shared: a new
// one is made for this launch.
int find_kernel(zcl_program *program, const char *name, zcl_kernel **kernel_out)
{
    *kernel_out = nullptr;
    int slot = -1;
    bool taken = false;
    zcl_kernel *kernel = nullptr;
    {
        zclp_scoped_lock hold(g_state.lock);
        for (uint32_t i = 0; i < ZCL_CHILD_KERNEL_CACHE_SLOTS && !taken; ++i) {
            ChildKernelSlot &entry = g_state.slots[i];
            if (!entry.kernel || entry.program != program || strcmp(entry.name, name) != 0)
                continue;
            if (entry.busy) {
                taken = true;
                continue;
            }
            entry.busy = 1;
            zcl_kernel_retain(entry.kernel);
            *kernel_out = entry.kernel;
            return int(i);
        }
        if (zcl_kernel_create(program, name, &kernel) != ZCL_STATUS_OK)
            return -1;
        for (uint32_t i = 0; i < ZCL_CHILD_KERNEL_CACHE_SLOTS && !taken && slot < 0; ++i) {
            ChildKernelSlot &entry = g_state.slots[i];
            if (entry.kernel)
                continue;
            entry.program = program;
            entry.kernel = kernel;
            entry.busy = 1;
            strcpy(entry.name, name);
            kernel->holds_no_program = 1;
            zcl_kernel_retain(kernel);
            slot = int(i);
        }
    }
    // The cache's kernel gives up its program reference; the owner's kernel keeps the program alive meanwhile.
    if (slot >= 0)
        zcl_object_drop(&program->header);
    *kernel_out = kernel;
    return slot;
}

void let_go_of_kernel(zcl_kernel *kernel, int slot)
{
    if (slot >= 0) {
        zclp_scoped_lock hold(g_state.lock);
        g_state.slots[slot].busy = 0;
    }
    zcl_object_drop(&kernel->header);
}

// Argument 0 the block context buffer, then the local sizes, for a kernel whose arguments are exactly those.
zcl_status set_block_arguments(zcl_kernel *kernel, zcl_mem *buffer, const zcl_device_queue_content &record)
{
    if (kernel->arg_count != 1 + record.num_locals)
        return ZCL_STATUS_INVALID_ARG_INDEX;
    cl_mem handle = reinterpret_cast<cl_mem>(buffer);
    zcl_status status = zcl_kernel_set_arg(kernel, 0, sizeof handle, &handle);
    for (uint32_t i = 0; i < record.num_locals && status == ZCL_STATUS_OK; ++i)
        status = zcl_kernel_set_arg(kernel, 1 + i, record.locals[i], nullptr);
    return status;
}

// One record of the queue: checked, its owner's count raised, launched as the owner's child. A failure after the
// raise lowers the count again, which may complete the owner.
void launch_record(zcl_context *context, zcl_command_queue *queue, const zcl_device_queue_content &record)
{
    if (!memchr(record.name, 0, sizeof record.name))
        return report(context, kFaultName);
    if (record.num_locals > ZCL_MAX_LOCALS)
        return report(context, kFaultLocalCount);
    if (!range_is_valid(record.ndrange))
        return report(context, kFaultRange);
    if (record.queue != queue->device_storage_word)
        return report(context, kFaultQueue);
    // 2 (first, so that nothing is made for a record without a parent): the owner's count raised.
    OwnerVisit visit = {context, nullptr};
    if (!zcl_live_handle_visit(record.owner_payload, raise_owner, &visit))
        return report(context, kFaultOwner);
    zcl_command *owner = visit.command;
    // 1: the block context, read-only, copied from the record.
    zcl_mem *buffer = nullptr;
    if (zcl_buffer_create(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof record.block_context,
                          const_cast<char *>(record.block_context), &buffer) != ZCL_STATUS_OK) {
        report(context, kFaultBuffer);
        return release_one(owner);
    }
    // 3, 4: the kernel in the owner's program and its arguments.
    zcl_kernel *kernel = nullptr;
    zcl_status status = ZCL_STATUS_INVALID_KERNEL_NAME;
    int slot = find_kernel(owner->program, record.name, &kernel);
    RecordFault fault = kFaultKernel;
    if (kernel) {
        status = set_block_arguments(kernel, buffer, record);
        fault = kFaultArguments;
    }
    // 5: the launch with the owner as parent.
    if (kernel && status == ZCL_STATUS_OK) {
        size_t offset[3], global[3], local[3];
        bool local_given = record.ndrange.local_work_size[0] != 0;
        for (uint32_t d = 0; d < 3; ++d) {
            offset[d] = record.ndrange.global_work_offset[d];
            global[d] = record.ndrange.global_work_size[d];
            local[d] = record.ndrange.local_work_size[d];
        }
        status = zcl_enqueue_ndrange_kernel(queue, kernel, record.ndrange.ndim, offset, global,
                                            local_given ? local : nullptr, 0, nullptr, nullptr, owner);
        fault = kFaultLaunch;
    }
    // 6: the launch's references go; the child holds what it uses.
    if (kernel)
        let_go_of_kernel(kernel, slot);
    zcl_mem_release(buffer);
    if (status != ZCL_STATUS_OK) {
        report(context, fault);
        return release_one(owner);
    }
    zcl_flush(queue);
}

// Step 1: every record committed to the context's default on-device queue since the last reading.
void launch_records(zcl_command *command)
{
    zcl_context *context = command->context;
    zcl_context_device *slot = zcl_context_device_at(context, command->device->index);
    osup_mutex_lock(&slot->lock);
    zcl_command_queue *queue = slot->default_device_queue;
    const bool held = queue && cutils_refcount_try_retain(&queue->header.refcount);
    osup_mutex_unlock(&slot->lock);
    if (!held)
        return;
    if (queue->device_storage) {
        zcl_device_queue_content record;
        for (Taken taken; (taken = take_record(queue, &record)) != Taken::kNone;) {
            if (taken == Taken::kFault) {
                report(context, kFaultOutsideCommitted);
                break;
            }
            launch_record(context, queue, record);
        }
    }
    zcl_object_drop(&queue->header);
}

} // namespace

extern "C" {

void zcl_device_enqueue_process(zcl_command *command)
{
    launch_records(command);
    // 2: the completion cascade. The command's own work is done; it ends once its children have ended too.
    if (__atomic_load_n(&command->unfinished, __ATOMIC_ACQUIRE) != 0) {
        release_one(command);
        return;
    }
    zcl_command *parent = command->parent;
    zcl_command_finish(command);
    release_one(parent);
}

zcl_status zcl_device_enqueue_set_owner(zcl_command *command)
{
    if (!zcl_job_reads_owner_payload(command->job))
        return ZCL_STATUS_OK;
    command->owner_record.dispatch = nullptr;
    command->owner_record.tag = ZCL_OWNER_RECORD_TAG;
    const uint32_t handle = zcl_live_handle_register(&command->owner_record);
    if (!handle)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    command->owner_payload = handle;
    zcl_job_write_owner_payload(command->job, handle);
    return ZCL_STATUS_OK;
}

void zcl_device_enqueue_release_owner(zcl_command *command)
{
    if (!command->owner_payload)
        return;
    zcl_live_handle_release(command->owner_payload);
    command->owner_payload = 0;
}

void zcl_device_enqueue_owner_in_flight(zcl_command *command)
{
    if (command)
        __atomic_store_n(&command->in_flight, 1u, __ATOMIC_RELEASE);
}

void zcl_child_kernel_cache_forget(zcl_program *program)
{
    zcl_kernel *forgotten[ZCL_CHILD_KERNEL_CACHE_SLOTS];
    uint32_t count = 0;
    {
        zclp_scoped_lock hold(g_state.lock);
        for (ChildKernelSlot &entry : g_state.slots) {
            if (!entry.kernel || entry.program != program)
                continue;
            forgotten[count++] = entry.kernel;
            entry = ChildKernelSlot{};
        }
    }
    // Released outside the lock: a kernel's destructor unloads it from the program, which is still whole.
    for (uint32_t i = 0; i < count; ++i)
        zcl_object_drop(&forgotten[i]->header);
}

uint32_t zcl_child_kernel_cache_count(void)
{
    uint32_t count = 0;
    zclp_scoped_lock hold(g_state.lock);
    for (const ChildKernelSlot &entry : g_state.slots)
        count += entry.kernel != nullptr;
    return count;
}

} // extern "C"
