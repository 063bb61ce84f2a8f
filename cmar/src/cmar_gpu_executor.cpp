/*
 * The GPU executor: ready commands become job atoms whose pre-dependencies stand for the commands' waits on
 * other GPU work, up to 50 atoms go to the kernel in one call, and the kernel's job events become command
 * completions with their profiling times. Profiled chains get a timestamp job at each end.
 */
#include <algorithm>
#include <string.h>

#include "base_context.h"
#include "base_mem.h"
#include "cdbg_print.h"
#include "cinstr_timeline.h"
#include "cmar_gpu_executor.h"
#include "cmarp_atoms.h"
#include "cmarp_backend.h"
#include "cmarp_gpu_time.h"
#include "cmarp_internal.h"
#include "cmem_pmem.h"

namespace {

constexpr uint32_t kLinearChunkExp = 16;
constexpr cmem_mem_flags kLinearFlags = 0xf; /* CPU and GPU read and write */
constexpr uint32_t kTimeAreaAlignExp = 6;
// Room for two 8-byte stamps: the leading timestamp job targets offset 0 and the trailing one
// offset 8, which set_times reads back as stamps[0] and stamps[1].
constexpr uint32_t kTimestampAreaSize = 16;
constexpr uint32_t kTimestampAreaAlignExp = 3;
constexpr uint32_t kTimestampJobAlignExp = 6;
// Bounds the walk over a chain, so that one that loops back on itself ends too. The walk keeps one
// pointer per job on the stack: 4096 pointers of 8 bytes take 32 KiB.
constexpr uint32_t kMaxChainJobs = 4096;

constexpr uint32_t kReqCoalesce = BASE_JD_REQ_EVENT_COALESCE;
constexpr uint32_t kReqTimeAtom = 0x221;
constexpr uint32_t kReqFenceTrigger = 0x222;
constexpr uint32_t kReqFenceWait = 0x223;
constexpr uint32_t kReqJitAlloc = 0x229;
constexpr uint32_t kReqJitFree = 0x22a;
constexpr uint32_t kReqTimestamped = 0x80;
// Makes a kernel event code a negative status, the form setup_waits takes for a failure: code 0x40
// becomes 0x80000040, which is -2147483584 as an int32_t.
constexpr uint32_t kFailureBit = 0x80000000u;
constexpr int32_t kOutOfGpuMemory = -2;

/* Offsets in a job header that the chain preparation reads and changes, and the bytes they span. */
constexpr uint32_t kHeaderType = 16, kHeaderIndex = 18, kHeaderDependencies = 20, kHeaderNext = 24;
// The next pointer is the last field in use. It starts at byte 24 and is at most 8 bytes wide, so
// a header spans 24 + 8 = 32 bytes.
constexpr uint64_t kHeaderBytes = 32;
constexpr uint64_t kPageSize = 4096;

struct gpu_state {
    cctx_context *ctx;
    cmar_executor *executor;
    // Goes into udata[0] of the atoms this executor builds, and leads a kernel event back to the
    // executor through the handle table.
    uint32_t handle;
    cmem_pmem_linear linear;
    // Guarded by the context's atom mutex: cmar_gpu_executor_set_hook writes a slot under it, and
    // run_hooks copies a phase's hooks under it before calling them.
    cmar_gpu_memory_hook hooks[CMAR_GPU_HOOK_SLOTS][CMAR_GPU_HOOK_PHASES];
    uint32_t timestamp_counter;
    base_jd_atom atoms[CMAR_BATCH_ATOMS];
    uint32_t atom_count;
    cmar_command *commands[CMAR_BATCH_ATOMS];
    cmar_event *events[CMAR_BATCH_ATOMS];
    const cmar_gpu_job *jobs[CMAR_BATCH_ATOMS];
    // Index i names the same command in jobs and events. A command adds at least one atom, so this
    // count cannot pass atom_count and arrays sized for the atoms are large enough.
    uint32_t command_count;
    cmar_wait_order *sorted;      /* the waits of sorted_for, the newest atom first */
    uint32_t sorted_count;
    cmar_command *sorted_for;
    cmar_wait_order inline_order[CMAR_INLINE_WAIT_RECORDS];
    /* The atoms that the command being set up already depends on, directly or through others. */
    cmar_atom_set working;
};

// SETUP_BATCH_FULL asks the caller to submit and try the same command again at once.
// SETUP_NO_NUMBERS asks it to submit and stop, because numbers come back only as atoms complete.
// SETUP_DONE also covers a command that failed for want of memory, which setup_command reports
// through its failed argument.
enum setup_result { SETUP_DONE, SETUP_BATCH_FULL, SETUP_NO_NUMBERS };

// Two slots of an atom number followed by a dependency type; number 0 marks an empty slot.
typedef uint8_t pre_dependencies[2][2];

// The type for one dependency that replaces both slots: data if either was data, so that the
// stronger kind is not lost. An order and a data dependency join to data; two empty slots give
// order.
uint8_t joined_type(const pre_dependencies pre)
{
    return (pre[0][1] == BASE_JD_DEP_TYPE_DATA || pre[1][1] == BASE_JD_DEP_TYPE_DATA) ? BASE_JD_DEP_TYPE_DATA
                                                                                      : BASE_JD_DEP_TYPE_ORDER;
}

// One bit per atom number in 64-bit words: atom 70 is bit 6 of word 1, as 70 >> 6 is 1 and 70 & 63
// is 6.
void set_bit(cmar_atom_set *set, uint8_t atom)
{
    set->bits[atom >> 6] |= 1ull << (atom & 63);
}

cmar_atom_state *atom_state(gpu_state *state)
{
    return &cmarp_ctx(state->ctx)->atoms;
}

/* What timeline records call an atom: the context's slot of its number, the same from submission to its event. */
const void *atom_trace_id(cmar_atom_state *atoms, uint8_t number)
{
    return &atoms->udata[number];
}

/* Atoms that run on the GPU have a job kind; the others only order, stamp or run on the host. */
uint32_t atom_trace_type(uint32_t core_req)
{
    return (core_req & BASE_JD_REQ_SOFT_JOB) || !(core_req & BASE_JD_REQ_JOB_KINDS) ? CINSTR_TL_ATOM_TYPE_SOFT
                                                                                   : CINSTR_TL_ATOM_TYPE_GPU;
}

/* Appends an atom to the batch; the caller holds the atom mutex. */
base_jd_atom *add_atom(gpu_state *state, uint8_t number, uint64_t jc, uint32_t core_req, uint32_t command_handle,
                       const pre_dependencies pre, uint8_t priority)
{
    cmar_atom_state *atoms = atom_state(state);
    base_jd_atom *atom = &state->atoms[state->atom_count++];
    memset(atom, 0, sizeof *atom);
    atom->jc = jc;
    atom->udata[0] = state->handle;
    // Zero for an atom that only joins two others. Its event then names no command, so its
    // completion gives the number back and counts towards no command.
    atom->udata[1] = command_handle;
    atom->atom_number = number;
    atom->priority = priority;
    atom->core_req = core_req;
    uint8_t deps[2] = {pre[0][0], pre[1][0]};
    // A slot without an atom is sent with type 0, whatever type the array still holds for it.
    for (int i = 0; i < 2; ++i)
        atom->pre_dep[i] = {pre[i][0], pre[i][0] ? pre[i][1] : (uint8_t)0};
    cmarp_add_atom_dependencies(atoms, number, deps, 2);
    // A second copy of the user data stays in the context, and cmarp_gpu_executor_kernel_event
    // accepts an event only if it carries the same pair.
    atoms->udata[number][0] = state->handle;
    atoms->udata[number][1] = command_handle;
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_atom_new(atom_trace_id(atoms, number), number, atom_trace_type(core_req), core_req,
                                        state->ctx);
    return atom;
}

/* Gathers the command's wait records, newest atom first, in room that needs no allocation: a heap block of
 * waits brought room for all of its command's waits, and the inline block's fit the executor's own. */
void collect_waits(gpu_state *state, cmar_command *command)
{
    cmar_wait_order *order = state->inline_order;
    for (cutils_dlist_item *item = command->wait_blocks.head; item; item = item->next)
        if (cmar_wait_order *room = ((cmar_wait_block *)item)->order)
            order = room;
    uint32_t count = 0;
    // Records that setup_waits has already dealt with hold no event and are skipped, so collecting
    // again for a half-finished command picks up just the waits that are left.
    cmarp_each_wait_record(command, [&](cmar_wait_record *record) {
        cmar_event *event = __atomic_load_n(&record->event, __ATOMIC_ACQUIRE);
        if (!event)
            return;
        osup_mutex_lock(&event->lock);
        uint32_t age = event->atom_age;
        osup_mutex_unlock(&event->lock);
        order[count++] = {record, age};
    });
    // Newest first lets one dependency cover others. If atom B of age 9 depends on atom A of age
    // 7, handling B first puts A into the working set, and the wait on A then needs no slot. Equal
    // ages keep the order of their records.
    std::stable_sort(order, order + count,
                     [](const cmar_wait_order &a, const cmar_wait_order &b) { return a.age > b.age; });
    state->sorted = order;
    state->sorted_count = count;
    state->sorted_for = command;
    state->working = cmar_atom_set{};
    // The resume index counts into the order just built, so one left from an earlier order would
    // skip waits.
    command->gpu.resume = 0;
}

// Heap blocks leave the list and are freed. A block that is not from the heap stays on the list
// with its count reset, ready for reuse.
void free_wait_blocks(cmar_command *command)
{
    for (cutils_dlist_item *item = command->wait_blocks.head; item;) {
        cmar_wait_block *block = (cmar_wait_block *)item;
        if (block->heap) {
            item = cutilsp_dlist_remove_and_return_next(&command->wait_blocks, item);
            cmarp_heap_free(block);
        } else {
            block->count = 0;
            item = item->next;
        }
    }
}

/* Turns the waits of a command into at most two pre-dependencies, adding atoms that only join two. */
setup_result setup_waits(gpu_state *state, cmar_command *command)
{
    cmar_atom_state *atoms = atom_state(state);
    // After a full batch the same command comes back with its sorted order, working set and resume
    // index intact. Another command's set-up in between replaces them, and the waits are then
    // collected anew.
    if (state->sorted_for != command)
        collect_waits(state, command);
    uint8_t priority = command->batch->queue->priority;
    pre_dependencies &pre = command->pre_dep;
    const cmar_wait_order *entries = state->sorted;
    uint32_t count = state->sorted_count;
    for (uint32_t i = command->gpu.resume; i < count; ++i) {
        cmar_wait_record *record = entries[i].record;
        cmar_event *event = __atomic_load_n(&record->event, __ATOMIC_ACQUIRE);
        osup_mutex_lock(&event->lock);
        // A final status, once set, takes precedence over the running one.
        int32_t status = event->final_status != CMAR_EVENT_FINAL_UNSET ? event->final_status : event->status;
        uint8_t atom = event->atom_number;
        uint32_t age = event->atom_age;
        osup_mutex_unlock(&event->lock);
        uint8_t type = cmarp_wait_type(record) == CMAR_DEPENDENCY_DATA ? BASE_JD_DEP_TYPE_DATA : BASE_JD_DEP_TYPE_ORDER;
        // A failed event matters only to a data wait, which marks the command. A positive status
        // with an atom still needs ordering on the GPU. A status of zero, or a failure behind an
        // order wait, takes neither branch and the wait is simply dropped.
        if (status < 0 && type == BASE_JD_DEP_TYPE_DATA) {
            __atomic_store_n(&command->failed_dependency, 1, __ATOMIC_RELEASE);
        } else if (status > 0 && atom != 0) {
            osup_mutex_lock(&atoms->lock);
            /* A number no longer of that age has completed: the command's event was final before it came back. */
            if (atoms->ages[atom] == age && !cmarp_atom_set_has(&state->working, atom)) {
                // The first two atoms fill the slots directly. Each further one costs a joiner:
                // waits on A, B and C give slots {A, B}, then joiner J depending on A and B, and
                // the command ends with {J, C}.
                if (pre[1][0] == 0) {
                    int slot = pre[0][0] == 0 ? 0 : 1;
                    pre[slot][0] = atom;
                    pre[slot][1] = type;
                } else {
                    uint8_t joiner;
                    if (state->atom_count == CMAR_BATCH_ATOMS || cmarp_atom_numbers_alloc(atoms, 1, &joiner) != 0) {
                        // Taken before anything changes, so the caller learns which of the two
                        // shortages occurred. The wait at index i is untouched and is handled
                        // again on the next call.
                        int full = state->atom_count == CMAR_BATCH_ATOMS;
                        osup_mutex_unlock(&atoms->lock);
                        command->gpu.resume = i;
                        return full ? SETUP_BATCH_FULL : SETUP_NO_NUMBERS;
                    }
                    add_atom(state, joiner, 0, kReqCoalesce, 0, pre, priority);
                    set_bit(&state->working, joiner);
                    pre[0][0] = joiner;
                    // Reads the types of both old slots, so it has to come before slot 1 is
                    // overwritten with the new atom.
                    pre[0][1] = joined_type(pre);
                    pre[1][0] = atom;
                    pre[1][1] = type;
                }
                set_bit(&state->working, atom);
                // Atoms that this one already depends on need no dependency of their own, so later
                // entries found in its set are passed over.
                cmarp_atom_set_merge(&state->working, &atoms->sets[atom]);
            }
            osup_mutex_unlock(&atoms->lock);
        }
        // Emptying the record before dropping its reference marks the wait as handled, so a later
        // collection cannot use or release the event again.
        __atomic_store_n(&record->event, (cmar_event *)NULL, __ATOMIC_RELAXED);
        cmar_event_release(event);
    }
    // The sorted order may lie inside one of the heap blocks freed here, so no entry can be read
    // after this, and the pointers to it are cleared at once.
    free_wait_blocks(command);
    state->sorted_for = NULL;
    state->sorted = NULL;
    state->sorted_count = 0;
    state->working = cmar_atom_set{};
    command->gpu.resume = 0;
    // Keeps a retry of setup_command from going through the waits again; by then their result is
    // in the command's pre_dep.
    command->gpu.waits_done = 1;
    return SETUP_DONE;
}

// Drops the pins that hold the command's time areas and its job's timestamp memory. Cleared
// pointers make a second call harmless to the job's pin, and the times must have been read before.
void delete_pins(cmar_command *command, cmar_gpu_job *job)
{
    for (void *&pin : command->gpu.time_pins) {
        cmem_pmem_linear_pin_delete((cmem_pmem_linear_pin *)pin);
        pin = NULL;
    }
    if (job && job->timestamp_pin) {
        cmem_pmem_linear_pin_delete((cmem_pmem_linear_pin *)job->timestamp_pin);
        job->timestamp_pin = NULL;
    }
}

/* Two 64-byte time areas for a profiled job, each behind a pin of its own. */
int take_time_areas(gpu_state *state, cmar_command *command)
{
    for (int k = 0; k < 2; ++k) {
        // Set-up may be repeated after a full batch or a shortage of numbers, and areas taken the
        // first time are kept. If only the second area fails, the first stays pinned until
        // fail_command deletes the pins.
        if (command->gpu.time_pins[k])
            continue;
        cmem_pmem_linear_pin *pin = cmem_pmem_linear_pin_new(&state->linear);
        cmem_pmem_linear_handle area;
        if (!pin)
            return 0;
        if (cmem_pmem_linear_alloc(&state->linear, &area, sizeof(cmar_time_area), kTimeAreaAlignExp) != 0) {
            cmem_pmem_linear_pin_delete(pin);
            return 0;
        }
        memset((void *)(uintptr_t)area.address, 0, sizeof(cmar_time_area));
        command->gpu.time_pins[k] = pin;
        command->gpu.time_areas[k] = area.address;
    }
    return 1;
}

// Gives NULL for a command that has no hardware job. Callers take that as nothing to time, no
// memory records for hooks and no chain to prepare.
cmar_gpu_job *job_of(cmar_command *command)
{
    if (command->no_hardware_job)
        return NULL;
    return (cmar_gpu_job *)cmar_command_get_job(command);
}

/* The command's own atom: what it runs, by its metadata (the first slot set) or its job. */
void describe_atom(cmar_command *command, cmar_gpu_job *job, uint64_t *jc, uint32_t *core_req, uint32_t *own_req,
                   uint8_t *device_nr)
{
    // own_req holds the requirements as the record or job gave them. Several branches add
    // kReqCoalesce to core_req, which could then no longer tell setup_command whether coalescing
    // had been asked for. With neither metadata nor job, the atom has no job address and serves
    // for ordering alone.
    void *const *slots = command->metadata;
    *device_nr = 0;
    if (const cmar_fence_record *fence = (const cmar_fence_record *)slots[CMAR_METADATA_FENCE]) {
        *jc = 0;
        *own_req = *core_req = fence->kind == 2 ? kReqFenceWait : kReqFenceTrigger;
    } else if (const cmar_soft_event_record *soft = (const cmar_soft_event_record *)slots[CMAR_METADATA_SOFT_EVENT]) {
        *jc = soft->event_gpu_address;
        *own_req = soft->core_requirement;
        *core_req = soft->core_requirement | kReqCoalesce;
    } else if (const cmar_external_resource_record *ext =
                   (const cmar_external_resource_record *)slots[CMAR_METADATA_EXTERNAL_RESOURCE_COMMAND]) {
        *jc = (uintptr_t)ext->resources;
        *own_req = ext->core_requirement;
        *core_req = ext->core_requirement | kReqCoalesce;
    } else if (slots[CMAR_METADATA_JIT_ALLOC]) {
        *jc = (uintptr_t)slots[CMAR_METADATA_JIT_ALLOC];
        *own_req = *core_req = kReqJitAlloc;
    } else if (slots[CMAR_METADATA_JIT_FREE]) {
        *jc = (uintptr_t)slots[CMAR_METADATA_JIT_FREE];
        *own_req = *core_req = kReqJitFree;
    } else {
        *jc = job ? job->first_job : 0;
        *own_req = job ? job->core_requirements : 0;
        *core_req = *own_req | kReqCoalesce;
        *device_nr = job ? job->core_group : 0;
    }
}

/* Gives the command's event its atom, and lets the commands of this executor that wait for the event go: the atom
 * dependency orders them. */
void set_atom_and_release_same_executor_waiters(gpu_state *state, cmar_event *event, uint8_t number, uint32_t age)
{
    // The records move to a private list under the event's lock and are handled after it is
    // released, so cmarp_command_run is not called with that lock held. Waiters of other executors
    // stay on the event's list, since this release is only for those ordered by atom dependencies.
    cutils_dlist released = {NULL, NULL};
    osup_mutex_lock(&event->lock);
    // Number and age are stored together under the lock because setup_waits reads them as a pair:
    // the age tells whether the number still means this atom.
    event->atom_number = number;
    event->atom_age = age;
    for (cutils_dlist_item *item = event->waiters.head; item;) {
        cmar_wait_record *record = (cmar_wait_record *)item;
        if (cmarp_wait_command(record)->executor == state->executor) {
            item = cutilsp_dlist_remove_and_return_next(&event->waiters, item);
            cmarp_wait_set_on_list(record, 0);
            cutilsp_dlist_push_back(&released, &record->link);
        } else {
            item = item->next;
        }
    }
    osup_mutex_unlock(&event->lock);
    /* The records keep their event reference: the waiter's set-up turns them into pre-dependencies. A waiter
     * with nothing else to wait for joins the ready list at once, so that it can share this batch. */
    while (cutils_dlist_item *item = cutilsp_dlist_pop_front(&released)) {
        cmar_command *waiter = cmarp_wait_command((cmar_wait_record *)item);
        if (cinstrp_timeline_enabled())
            cinstrp_timeline_trace_event_command_ndep(event, waiter);
        if (__atomic_sub_fetch(&waiter->pending, 1u, __ATOMIC_ACQ_REL) == 0)
            cmarp_command_run(state->ctx, waiter);
    }
}

// Adds a command's atoms to the batch, all of them or none. It can be called again after
// SETUP_BATCH_FULL or SETUP_NO_NUMBERS: finished waits, pre-dependencies and time areas stay in
// the command, and only joiners may already be in the batch. A failed flag of 1 comes with
// SETUP_DONE and means that no atom of the command's own was added.
setup_result setup_command(gpu_state *state, cmar_command *command, int *failed)
{
    *failed = 0;
    if (!command->gpu.waits_done) {
        setup_result result = setup_waits(state, command);
        if (result != SETUP_DONE)
            return result;
    }
    cmar_queue *queue = command->batch->queue;
    cmar_gpu_job *job = job_of(command);
    int timed = (queue->properties & CMAR_QUEUE_PROFILING) && job && job->core_requirements != 0;
    if (timed && !take_time_areas(state, command)) {
        *failed = 1;
        return SETUP_DONE;
    }
    // A timed command is a chain of three: a time atom, the command's own atom and a second time
    // atom.
    uint32_t need = timed ? 3 : 1;
    // Tested before a handle or number is taken. With 48 of the 50 places used, a timed command
    // needs 51 and has to wait for the next batch, while an untimed one still fits.
    if (state->atom_count + need > CMAR_BATCH_ATOMS)
        return SETUP_BATCH_FULL;

    cmar_atom_state *atoms = atom_state(state);
    uint8_t numbers[3];
    // Held from the allocation until the atoms are in the batch, as add_atom requires, so the
    // dependency sets and the ages read below stay consistent.
    osup_mutex_lock(&atoms->lock);
    uint32_t handle = cmarp_handle_new(&atoms->handles, command, CMAR_HANDLE_COMMAND);
    if (handle == 0 || cmarp_atom_numbers_alloc(atoms, need, numbers) != 0) {
        cmarp_handle_free(&atoms->handles, handle);
        osup_mutex_unlock(&atoms->lock);
        return SETUP_NO_NUMBERS;
    }
    uint8_t priority = queue->priority;
    pre_dependencies &pre = command->pre_dep;
    uint32_t n = 0;
    // The leading time atom takes over the command's waits, and the command's own atom then
    // depends on it alone. The joined type carries a data dependency through to that atom.
    if (timed) {
        add_atom(state, numbers[n], command->gpu.time_areas[0], kReqTimeAtom, handle, pre, priority);
        pre[0][0] = numbers[n++];
        pre[0][1] = joined_type(pre);
        pre[1][0] = pre[1][1] = 0;
    }
    uint64_t jc;
    uint32_t core_req, own_req;
    uint8_t device_nr;
    describe_atom(command, job, &jc, &core_req, &own_req, &device_nr);
    // This is the number the event receives below, so later commands depend on the command's own
    // atom and not on the trailing time atom.
    uint8_t number = numbers[n++];
    base_jd_atom *atom = add_atom(state, number, jc, core_req, handle, pre, priority);
    atom->device_nr = device_nr;
    if (const uint32_t *ranges = (const uint32_t *)command->metadata[CMAR_METADATA_EXTERNAL_RESOURCES]) {
        /* Word 0 counts the ranges; their 8-byte entries start at byte 16. */
        atom->nr_ext_res = (uint16_t)ranges[0];
        atom->ext_res_list = (uintptr_t)ranges + 16;
        atom->core_req = (atom->core_req & ~kReqCoalesce) | BASE_JD_REQ_EXTERNAL_RESOURCES;
    }
    // Prepares the dependency of the trailing time atom, which must follow the command's own atom
    // and nothing else.
    pre[0][0] = number;
    pre[0][1] = joined_type(pre);
    pre[1][0] = pre[1][1] = 0;
    if (timed) {
        atom = add_atom(state, numbers[n], command->gpu.time_areas[1], kReqTimeAtom, handle, pre, priority);
        pre[0][0] = pre[0][1] = 0;
    }
    /* The last atom reports its completion unless the job asked for coalescing and numbers are plentiful. */
    if (!(atoms->free_count > 2 && (own_req & kReqCoalesce)))
        atom->core_req &= ~kReqCoalesce;
    // Read while the lock is still held, so that it is the age given out with this number.
    uint32_t age = atoms->ages[number];
    osup_mutex_unlock(&atoms->lock);
    if (cinstrp_timeline_enabled())
        for (uint32_t i = 0; i < need; ++i)
            cinstrp_timeline_trace_closure_atom(command->job_data, atom_trace_id(atoms, numbers[i]));

    command->gpu.handle = handle;
    // Set before submission, because completions start counting it down as soon as the kernel
    // reports atoms. Joiners carry command handle 0 and are not part of the count: it is 3 for a
    // timed command and 1 otherwise.
    command->gpu.atoms_left = need;
    command->gpu.failure = 0;
    cmar_event *event = command->event;
    // The batch needs a reference of its own: after submission the command may complete on another
    // thread before submit has marked the event as running.
    cmar_event_retain(event);
    state->commands[state->command_count] = command;
    state->jobs[state->command_count] = job;
    state->events[state->command_count++] = event;
    set_atom_and_release_same_executor_waiters(state, event, number, age);
    return SETUP_DONE;
}

void run_hooks(gpu_state *state, const cmar_gpu_job *job, uint32_t phase)
{
    if (!job || !job->memory_records)
        return;
    cmar_atom_state *atoms = atom_state(state);
    cmar_gpu_memory_hook hooks[CMAR_GPU_HOOK_SLOTS];
    osup_mutex_lock(&atoms->lock);
    // Copying the hooks first means they are called without the atom mutex, and that one call of
    // run_hooks uses the same set for all of the job's records.
    for (uint32_t slot = 0; slot < CMAR_GPU_HOOK_SLOTS; ++slot)
        hooks[slot] = state->hooks[slot][phase];
    osup_mutex_unlock(&atoms->lock);
    // A record holds one value per hook slot; a slot without a hook or with a zero value is
    // skipped.
    for (uint32_t r = 0; r < job->memory_record_count; ++r)
        for (uint32_t slot = 0; slot < CMAR_GPU_HOOK_SLOTS; ++slot)
            if (hooks[slot] && job->memory_records[r].values[slot])
                hooks[slot](job->memory_records[r].values[slot]);
}

// Sends the batch and starts an empty one. An empty batch returns early, so callers need not check
// for it.
void submit(gpu_state *state)
{
    if (state->atom_count == 0)
        return;
    for (uint32_t i = 0; i < state->command_count; ++i)
        run_hooks(state, state->jobs[i], CMAR_GPU_HOOK_BEFORE_SUBMIT);
    base_jd_submit_nofail(&state->ctx->base, state->atoms, state->atom_count);
    for (uint32_t i = 0; i < state->command_count; ++i)
        cmarp_event_set_status(state->events[i], CMAR_EVENT_RUNNING, 1);
    for (uint32_t i = 0; i < state->command_count; ++i)
        run_hooks(state, state->jobs[i], CMAR_GPU_HOOK_AFTER_SUBMIT);
    // Gives back the references setup_command took, after the last use of the events in this
    // batch.
    for (uint32_t i = 0; i < state->command_count; ++i)
        cmar_event_release(state->events[i]);
    state->atom_count = 0;
    state->command_count = 0;
}

/* The times of a profiled command from its time areas and the timestamps stamped around its chain. */
void set_times(cmar_command *command, const cmar_gpu_job *job)
{
    const cmar_time_area *before = (const cmar_time_area *)(uintptr_t)command->gpu.time_areas[0];
    const cmar_time_area *after = (const cmar_time_area *)(uintptr_t)command->gpu.time_areas[1];
    uint64_t gpu_start = before->gpu_time, gpu_end = after->gpu_time;
    // Stamps written right around the chain replace the times of the surrounding time atoms when
    // prepare_chain has set them up. The time areas are still passed on along with the stamps.
    if (job->timestamp_area) {
        const uint64_t *stamps = (const uint64_t *)(uintptr_t)job->timestamp_area;
        gpu_start = stamps[0];
        gpu_end = stamps[1];
    }
    cmar_event *event = command->event;
    osup_mutex_lock(&event->lock);
    cmar_command_times times = cmarp_command_times(before, after, gpu_start, gpu_end, event->times.submitted);
    event->times.started = times.started;
    event->times.ended = times.ended;
    osup_mutex_unlock(&event->lock);
}

void finish_command(gpu_state *state, cmar_command *command)
{
    cmar_gpu_job *job = job_of(command);
    run_hooks(state, job, CMAR_GPU_HOOK_AT_COMPLETION);
    // Pins exist only for a command that set-up treated as timed, so others leave their event's
    // times alone.
    if (command->gpu.time_pins[0] && job) {
        set_times(command, job);
        if (cinstrp_timeline_enabled()) {
            cmar_profiling_info times = cmar_event_get_profiling_info(command->event);
            cinstrp_timeline_trace_job_times(command->job_data, times.started, times.ended);
        }
    }
    // The order matters: the times are read while the pins still hold their memory, and completion
    // comes last, so that whoever waits for the event finds its times in place.
    delete_pins(command, job);
    cmar_command_complete(command->event, command->gpu.failure);
}

// Ends a command whose set-up failed before it had atoms of its own; no kernel event will come for
// it, so its event is completed here.
void fail_command(cmar_command *command, int32_t status)
{
    delete_pins(command, job_of(command));
    cmar_command_complete(command->event, status);
}

// Answers 0 for whatever batch and command it is given. cmar_gpu_executor_new installs it when
// CMAR_GPU_EXECUTOR_NO_BATCH_HOOK is set and passes NULL otherwise.
int keep_no_event(cmar_executor *, cmar_batch *, cmar_command *)
{
    return 0;
}

/* Reads the job header's next pointer, as wide as its type byte says. */
uint64_t header_next(const uint8_t *header)
{
    if (header[kHeaderType] & 1) {
        uint64_t next;
        memcpy(&next, header + kHeaderNext, sizeof next);
        return next;
    }
    uint32_t next;
    memcpy(&next, header + kHeaderNext, sizeof next);
    return next;
}

// Must use the same width as header_next: eight bytes written into a header with a narrow pointer
// would also overwrite bytes 28 to 31.
void set_header_next(uint8_t *header, uint64_t next)
{
    if (header[kHeaderType] & 1) {
        memcpy(header + kHeaderNext, &next, sizeof next);
    } else {
        uint32_t narrow = (uint32_t)next;
        memcpy(header + kHeaderNext, &narrow, sizeof narrow);
    }
}

uint16_t read_u16(const uint8_t *p)
{
    // Copying the bytes avoids assumptions about the alignment or type of the memory behind the
    // pointer.
    uint16_t value;
    memcpy(&value, p, sizeof value);
    return value;
}

void write_u16(uint8_t *p, uint16_t value)
{
    memcpy(p, &value, sizeof value);
}

/* The job headers of a chain as the CPU reaches them. A chain comes from the client and may name any address: a
 * header is read only where this process holds a mapping of GPU memory at the header's own address, which the
 * kernel confirms once per page of the chain. */
struct chain_reader {
    cctx_context *ctx;
    // No page address has this value, as page addresses end in twelve zero bits, so the first
    // header is sure to be checked.
    uint64_t mapped_page = UINT64_MAX;

    uint8_t *header(uint64_t address)
    {
        // Keeps the end of the header, computed below, from wrapping round to a low address.
        if (address > UINT64_MAX - kHeaderBytes)
            return NULL;
        uint64_t page = address & ~(kPageSize - 1);
        // A header may run into the next page, which the remembered page says nothing about: one
        // at 0x10fe8 ends at 0x11007. Such a header is checked in full each time.
        int one_page = ((address + kHeaderBytes - 1) & ~(kPageSize - 1)) == page;
        if (page != mapped_page || !one_page) {
            uint64_t offset = 0;
            // Besides a mapping of the whole header, the offset must equal the header's distance
            // from the start of its page. Only then is the CPU address the same as the GPU
            // address, and the header can be reached through it.
            if (base_mem_find_cpu_offset(&ctx->base, page, (const void *)(uintptr_t)address, kHeaderBytes, &offset) !=
                    0 ||
                offset != address - page)
                return NULL;
            mapped_page = page;
        }
        return (uint8_t *)(uintptr_t)address;
    }
};

uint16_t next_timestamp_index(gpu_state *state)
{
    // The low 15 bits of the counter are used, so indices repeat after 32768 stamps: counters
    // 0x0001 and 0x8001 give the same one. The atomic step gives concurrent callers different
    // counter values.
    uint32_t counter = __atomic_add_fetch(&state->timestamp_counter, 1u, __ATOMIC_RELAXED);
    return (uint16_t)((counter & 0x7fffu) | CMAR_TIMESTAMP_INDEX_BIT);
}

} // namespace

extern "C" {

cmar_executor *cmar_gpu_executor_new(cctx_context *ctx, cmar_executor_execute_fn execute, uint32_t flags,
                                     void *user_data)
{
    // The caller chooses only how ready commands are executed; attaching, detaching, completion
    // and chain preparation are wired to the functions defined below.
    return cmar_executor_new(ctx, cmarp_gpu_executor_attach, cmarp_gpu_executor_detach, execute,
                             cmarp_gpu_executor_complete,
                             (flags & CMAR_GPU_EXECUTOR_NO_BATCH_HOOK) ? keep_no_event : NULL,
                             cmarp_gpu_executor_prepare_chain, NULL, user_data);
}

int cmar_executor_is_gpu(const cmar_executor *executor)
{
    return executor && executor->gpu;
}

// Returns 0 on success and 1 on failure, with whatever was built so far taken down again. The
// handle comes last because it makes the executor findable from kernel events.
int cmarp_gpu_executor_attach(cctx_context *ctx, void **out_state, cmar_executor *executor, void *user_data)
{
    (void)user_data;
    gpu_state *state = (gpu_state *)cmarp_heap_alloc(ctx, sizeof(gpu_state));
    if (!state)
        return 1;
    // Zeroed state means no hooks, an empty batch and no sorted waits, which the set-up code
    // relies on.
    memset(state, 0, sizeof *state);
    state->ctx = ctx;
    state->executor = executor;
    if (cmem_pmem_linear_init(&state->linear, ctx, kLinearChunkExp, kLinearFlags) != 0) {
        cmarp_heap_free(state);
        return 1;
    }
    cmar_atom_state *atoms = &cmarp_ctx(ctx)->atoms;
    osup_mutex_lock(&atoms->lock);
    state->handle = cmarp_handle_new(&atoms->handles, executor, CMAR_HANDLE_EXECUTOR);
    osup_mutex_unlock(&atoms->lock);
    if (state->handle == 0) {
        cmem_pmem_linear_term(&state->linear);
        cmarp_heap_free(state);
        return 1;
    }
    // Set only after a successful attach, since code that finds this flag treats the executor's
    // state as a gpu_state.
    executor->gpu = 1;
    *out_state = state;
    return 0;
}

void cmarp_gpu_executor_detach(void *opaque, cmar_executor *executor)
{
    (void)executor;
    gpu_state *state = (gpu_state *)opaque;
    if (!state)
        return;
    cmar_atom_state *atoms = atom_state(state);
    osup_mutex_lock(&atoms->lock);
    // The handle goes before the memory, so that user data naming this executor no longer leads to
    // a state about to be freed.
    cmarp_handle_free(&atoms->handles, state->handle);
    osup_mutex_unlock(&atoms->lock);
    cmem_pmem_linear_term(&state->linear);
    cmarp_heap_free(state);
}

void cmar_gpu_executor_set_hook(cmar_executor *executor, uint32_t slot, uint32_t phase, cmar_gpu_memory_hook hook)
{
    // The executor test must come before the cast of its state. A slot or phase out of range is
    // ignored, and a NULL hook turns its slot off.
    if (!cmar_executor_is_gpu(executor) || slot >= CMAR_GPU_HOOK_SLOTS || phase >= CMAR_GPU_HOOK_PHASES)
        return;
    gpu_state *state = (gpu_state *)executor->state;
    cmar_atom_state *atoms = atom_state(state);
    osup_mutex_lock(&atoms->lock);
    state->hooks[slot][phase] = hook;
    osup_mutex_unlock(&atoms->lock);
}

// Turns ready commands into atoms and submits them in batches. Returns 0 once the list is empty,
// or 1 if atom numbers or handles ran out, with the command that could not be set up back at the
// head of the list.
int cmar_gl_executor(cmar_executor *executor, cutils_dlist *ready)
{
    gpu_state *state = (gpu_state *)executor->state;
    while (cutils_dlist_item *item = cutilsp_dlist_pop_front(ready)) {
        cmar_command *command = cmar_command_from_ready_item(item);
        int failed = 0;
        switch (setup_command(state, command, &failed)) {
        case SETUP_DONE:
            // Joiners already added for a failed command stay in the batch and go out with the
            // next submission, which lets their numbers come back.
            if (failed)
                fail_command(command, kOutOfGpuMemory);
            break;
        case SETUP_BATCH_FULL:
            // A full batch is cured by submitting it. If it holds no atoms, the same command would
            // fail in the same way for ever.
            if (state->atom_count == 0) {
                CDBGP_PRINT_ERROR(CDBG_MODULE_CMAR, "ERROR: This will not progress, setup_atoms() failed without "
                                                    "creating any atom, retrying won't help.");
                cdbgp_quit();
            }
            cutilsp_dlist_push_front(ready, item);
            submit(state);
            break;
        case SETUP_NO_NUMBERS:
            cutilsp_dlist_push_front(ready, item);
            // The atoms gathered so far must go out before stopping, because their completion is
            // what brings numbers back.
            submit(state);
            return 1;
        }
    }
    submit(state);
    return 0;
}

void cmarp_gpu_executor_complete(cmar_executor *executor, void *opaque)
{
    const cmar_gpu_completion *completion = (const cmar_gpu_completion *)opaque;
    // Events with special bits set are not taken as completions: no number is freed and no atom is
    // counted.
    if (completion->event_code & BASE_JD_EVENT_SPECIAL_BITS)
        return;
    gpu_state *state = (gpu_state *)executor->state;
    uint32_t finished_handle = 0;
    if (cmar_command *command = completion->command) {
        // Keeps the first failure among the command's atoms; later ones do not replace it.
        if (completion->event_code != BASE_JD_EVENT_DONE && command->gpu.failure == 0)
            command->gpu.failure = (int32_t)(completion->event_code | kFailureBit);
        if (--command->gpu.atoms_left == 0) {
            // Read before finish_command, since the command may be gone once its event is
            // complete.
            finished_handle = command->gpu.handle;
            finish_command(state, command);
        }
    }
    /* The number, and the handle of a finished command, come back only now: a command's event is final before
     * its atom can be reused. Handles are looked up under the backend mutex, held here, so the freed command
     * cannot be found meanwhile. */
    cmar_atom_state *atoms = atom_state(state);
    osup_mutex_lock(&atoms->lock);
    if (finished_handle)
        cmarp_handle_free(&atoms->handles, finished_handle);
    cmarp_atom_number_free(atoms, completion->atom_number);
    atoms->udata[completion->atom_number][0] = atoms->udata[completion->atom_number][1] = 0;
    osup_mutex_unlock(&atoms->lock);
}

// Checks a job event against the context's record of the atom, finds the executor and command by
// their handles and passes them to the executor's completion function. An event that fails a check
// is logged and dropped without touching the atom's number.
void cmarp_gpu_executor_kernel_event(cctx_context *ctx, const base_jd_event *event)
{
    cmar_context *cmar = cmarp_ctx(ctx);
    cmar_atom_state *atoms = &cmar->atoms;
    uint8_t number = event->atom_number;
    // Taken before the atom mutex and held through the completion call, so the objects found by
    // handle stay valid for that call.
    osup_mutex_lock(&cmar->backend_lock);
    osup_mutex_lock(&atoms->lock);
    cmar_executor *executor = NULL;
    cmar_command *command = NULL;
    const char *problem = NULL;
    // Number 0 stands for no atom, and age 0 for a number that is not in use.
    if (number == 0 || atoms->ages[number] == 0) {
        problem = "that is not in flight";
    } else if (atoms->udata[number][0] != event->udata[0] || atoms->udata[number][1] != event->udata[1]) {
        problem = "with user data it was not submitted with";
    } else {
        executor = (cmar_executor *)cmarp_handle_lookup(&atoms->handles, event->udata[0], CMAR_HANDLE_EXECUTOR);
        if (event->udata[1])
            command = (cmar_command *)cmarp_handle_lookup(&atoms->handles, event->udata[1], CMAR_HANDLE_COMMAND);
        // A command handle of 0 is valid and belongs to a joiner. A handle that is set but finds
        // nothing is a mismatch.
        if (!executor || (event->udata[1] && !command))
            problem = "whose user data names no live object";
    }
    osup_mutex_unlock(&atoms->lock);
    if (problem) {
        osup_mutex_unlock(&cmar->backend_lock);
        CDBGP_PRINT_ERROR(CDBG_MODULE_CMAR, "Job event 0x%x for atom %u %s: ignored", event->event_code,
                          (unsigned)number, problem);
        return;
    }
    // Traced before the completion call, which may free the command and lets the atom number be
    // used again.
    if (cinstrp_timeline_enabled()) {
        if (command)
            cinstrp_timeline_trace_closure_atom_nret(command->job_data, atom_trace_id(atoms, number));
        cinstrp_timeline_trace_atom_delete(atom_trace_id(atoms, number), ctx);
    }
    cmar_gpu_completion completion = {event->event_code, number, executor, command, event->udata_high};
    if (executor->complete)
        executor->complete(executor, &completion);
    osup_mutex_unlock(&cmar->backend_lock);
}

// Puts a timestamp job at each end of a command's job chain. Returns 1 when the command can go on,
// with or without stamps, and 0 when the chain has more than 4096 jobs or memory for the stamps
// runs out.
int cmarp_gpu_executor_prepare_chain(cmar_executor *executor, cmar_command *command)
{
    cmar_gpu_job *job = job_of(command);
    if (!job || job->first_job == 0)
        return 1;
    gpu_state *state = (gpu_state *)executor->state;
    /* Walk the chain to its last job. A header the CPU cannot reach leaves the chain as it is, without timestamps:
     * the GPU faults on it too, and the command completes with that job failure. */
    uint8_t *headers[kMaxChainJobs];
    uint32_t count = 0;
    chain_reader reader = {state->ctx};
    // The step reads the header that the body has just stored, so the count must have gone up by
    // then. The first address is known not to be 0, which leaves at least one header after the
    // loop.
    for (uint64_t address = job->first_job; address != 0; address = header_next(headers[count - 1])) {
        if (count == kMaxChainJobs)
            return 0;
        if (!(headers[count] = reader.header(address)))
            return 1;
        ++count;
    }
    // One pin covers the stamp area and both jobs. It passes to the job at the end, and
    // delete_pins drops it when the command finishes.
    cmem_pmem_linear_pin *pin = cmem_pmem_linear_pin_new(&state->linear);
    if (!pin)
        return 0;
    cmem_pmem_linear_handle area, first, last;
    // All memory is obtained before the first write to the chain, so a failure here leaves the
    // client's headers unchanged.
    if (cmem_pmem_linear_alloc(&state->linear, &area, kTimestampAreaSize, kTimestampAreaAlignExp) != 0 ||
        cmem_pmem_linear_alloc(&state->linear, &first, sizeof(cmar_timestamp_job), kTimestampJobAlignExp) != 0 ||
        cmem_pmem_linear_alloc(&state->linear, &last, sizeof(cmar_timestamp_job), kTimestampJobAlignExp) != 0) {
        cmem_pmem_linear_pin_delete(pin);
        return 0;
    }
    memset((void *)(uintptr_t)area.address, 0, kTimestampAreaSize);
    cmar_timestamp_job stamp_first = {}, stamp_last = {};
    stamp_first.type = CMAR_TIMESTAMP_JOB_TYPE;
    stamp_first.index = next_timestamp_index(state);
    stamp_first.next = job->first_job;
    stamp_first.target = area.address;
    stamp_first.value_kind = CMAR_TIMESTAMP_VALUE_KIND;

    // Makes the chain's first job depend on the leading stamp, so that the start time is taken
    // before it runs.
    write_u16(headers[0] + kHeaderDependencies, stamp_first.index);
    for (uint32_t i = 1; i < count; ++i)
        for (uint32_t d = 0; d < 2; ++d) {
            uint8_t *field = headers[i] + kHeaderDependencies + 2 * d;
            if (uint16_t index = read_u16(field))
                write_u16(field, (uint16_t)(index + 1));
        }
    uint8_t *tail = headers[count - 1];
    // Hooks the trailing stamp onto the end of the chain. Its own next pointer stays zero from the
    // initialiser and ends the list.
    set_header_next(tail, last.address);

    stamp_last.type = CMAR_TIMESTAMP_JOB_TYPE;
    stamp_last.index = next_timestamp_index(state);
    // The trailing stamp depends on the job that was last in the chain, named by the index in its
    // header.
    stamp_last.dependency_index = read_u16(tail + kHeaderIndex);
    stamp_last.target = area.address + 8;
    stamp_last.value_kind = CMAR_TIMESTAMP_VALUE_KIND;
    memcpy((void *)(uintptr_t)first.address, &stamp_first, sizeof stamp_first);
    memcpy((void *)(uintptr_t)last.address, &stamp_last, sizeof stamp_last);

    job->first_job = (uint32_t)first.address;
    job->last_job = (uint32_t)last.address;
    job->core_requirements |= kReqTimestamped;
    job->timestamp_area = (uint32_t)area.address;
    job->timestamp_pin = pin;
    return 1;
}

// Lets a command stop waiting on the host for events whose atoms this same executor has already
// submitted. The record keeps its event, and setup_waits later turns it into an atom dependency.
void cmarp_optimize_gpu_dependencies(cmar_command *command)
{
    cmar_executor *executor = command->executor;
    if (!executor || !executor->gpu)
        return;
    cmarp_each_wait_record(command, [&](cmar_wait_record *record) {
        /* Taking the event keeps it alive against a completion that takes the record off its list now.
         * The event goes back into the record whatever happened meanwhile: a completion that found the
         * record empty released nothing, and the command's set-up releases it. */
        cmar_event *event = __atomic_exchange_n(&record->event, (cmar_event *)NULL, __ATOMIC_ACQ_REL);
        if (!event)
            return;
        int dropped = 0;
        osup_mutex_lock(&event->lock);
        // A running event of this executor already has its atom, since set-up stores the number
        // before submit changes the status. User events and events that are already final are left
        // alone. Being on the list shows that no completion has taken this wait yet.
        if (cmarp_wait_on_list(record) && event->status == CMAR_EVENT_RUNNING && !event->user_event &&
            event->final_status == CMAR_EVENT_FINAL_UNSET && event->command && event->command->executor == executor) {
            cutilsp_dlist_remove_item(&event->waiters, &record->link);
            cmarp_wait_set_on_list(record, 0);
            dropped = 1;
        }
        osup_mutex_unlock(&event->lock);
        __atomic_store_n(&record->event, event, __ATOMIC_RELEASE);
        if (dropped && cinstrp_timeline_enabled())
            cinstrp_timeline_trace_event_command_ndep(event, command);
        // Comes after the event is back in its record, because counting off the last wait can send
        // the command to set-up, which reads the record. The event's lock is no longer held
        // either.
        if (dropped)
            cmarp_command_wait_done(command);
    });
}

} // extern "C"
