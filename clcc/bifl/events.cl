// Device-side events: 16-byte objects of the launch's event buffer, whose
// administration (zcl_clk_event_admin, four 32-bit words: free list, first
// event, end of the events, next unused) __bifl_event_buffer addresses. An
// event is allocated from the free list, else from the unused ones; its
// last release puts it back on the list. The list's word carries a 4-bit
// change count in the address's free low bits (events are 16-byte aligned),
// so that a compare-and-exchange of a head popped and pushed again in
// between fails; its address bits are 0 when the list is empty.
//
// The event object: the next free event while on the list, the reference
// count, the execution status and the kind (BIFL_EVENT_USER for
// create_user_event's, BIFL_EVENT_COMMAND for an enqueue's).
//
// Device-side enqueue's entry is here too, since it hands out events.

#include "bifl.h"

typedef struct {
  uint next;
  atomic_uint references;
  atomic_int status;
  uint kind;
} bifl_event;

#define BIFL_EVENT_USER 1u
#define BIFL_EVENT_COMMAND 2u
#define BIFL_LIST_COUNT 15u

#define BIFL_ADMIN_FREE_LIST 0
#define BIFL_ADMIN_FIRST 1
#define BIFL_ADMIN_END 2
#define BIFL_ADMIN_NEXT_UNUSED 3

BIFL_HELPER volatile global atomic_uint *bifl_event_admin(void) {
  return (volatile global atomic_uint *)(uint)__bifl_event_buffer;
}
BIFL_HELPER global bifl_event *bifl_event_at(uint address) { return (global bifl_event *)address; }
BIFL_HELPER uint bifl_event_address(clk_event_t e) { return __builtin_astype(e, uint); }

// An event of this launch's buffer that is not free.
BIFL_HELPER bool bifl_event_live(uint address) {
  volatile global atomic_uint *admin = bifl_event_admin();
  if ((uint)__bifl_event_buffer == 0 || address == 0)
    return false;
  const uint first = atomic_load_explicit(&admin[BIFL_ADMIN_FIRST], memory_order_relaxed);
  const uint unused = atomic_load_explicit(&admin[BIFL_ADMIN_NEXT_UNUSED], memory_order_acquire);
  if (address < first || address >= unused || (address - first) % sizeof(bifl_event) != 0)
    return false;
  return atomic_load_explicit(&bifl_event_at(address)->references, memory_order_acquire) != 0;
}

// A fresh event with one reference, or 0 when the buffer has none left.
BIFL_HELPER uint bifl_event_allocate(uint kind) {
  volatile global atomic_uint *admin = bifl_event_admin();
  if ((uint)__bifl_event_buffer == 0)
    return 0;
  uint address = 0;
  uint head = atomic_load_explicit(&admin[BIFL_ADMIN_FREE_LIST], memory_order_acquire);
  while ((head & ~BIFL_LIST_COUNT) != 0) {
    const uint next = bifl_event_at(head & ~BIFL_LIST_COUNT)->next;
    const uint replacement = next | ((head + 1) & BIFL_LIST_COUNT);
    if (atomic_compare_exchange_weak_explicit(&admin[BIFL_ADMIN_FREE_LIST], &head, replacement,
                                              memory_order_acq_rel, memory_order_acquire)) {
      address = head & ~BIFL_LIST_COUNT;
      break;
    }
  }
  if (address == 0) {
    const uint end = atomic_load_explicit(&admin[BIFL_ADMIN_END], memory_order_relaxed);
    uint unused = atomic_load_explicit(&admin[BIFL_ADMIN_NEXT_UNUSED], memory_order_relaxed);
    do {
      if (unused >= end || end - unused < sizeof(bifl_event))
        return 0;
    } while (!atomic_compare_exchange_weak_explicit(&admin[BIFL_ADMIN_NEXT_UNUSED], &unused,
                                                    unused + (uint)sizeof(bifl_event), memory_order_acq_rel,
                                                    memory_order_relaxed));
    address = unused;
  }
  global bifl_event *e = bifl_event_at(address);
  e->kind = kind;
  atomic_store_explicit(&e->status, CL_SUBMITTED, memory_order_relaxed);
  atomic_store_explicit(&e->references, 1u, memory_order_release);
  return address;
}

BIFL_HELPER void bifl_event_free(uint address) {
  volatile global atomic_uint *admin = bifl_event_admin();
  global bifl_event *e = bifl_event_at(address);
  uint head = atomic_load_explicit(&admin[BIFL_ADMIN_FREE_LIST], memory_order_acquire);
  do {
    e->next = head & ~BIFL_LIST_COUNT;
  } while (!atomic_compare_exchange_weak_explicit(&admin[BIFL_ADMIN_FREE_LIST], &head,
                                                  address | ((head + 1) & BIFL_LIST_COUNT), memory_order_acq_rel,
                                                  memory_order_acquire));
}

BIFL_OVERLOAD clk_event_t create_user_event(void) {
  return __builtin_astype(bifl_event_allocate(BIFL_EVENT_USER), clk_event_t);
}

BIFL_OVERLOAD bool is_valid_event(clk_event_t event) { return bifl_event_live(bifl_event_address(event)); }

BIFL_OVERLOAD void retain_event(clk_event_t event) {
  const uint address = bifl_event_address(event);
  if (bifl_event_live(address))
    atomic_fetch_add_explicit(&bifl_event_at(address)->references, 1u, memory_order_relaxed);
}

BIFL_OVERLOAD void release_event(clk_event_t event) {
  const uint address = bifl_event_address(event);
  if (bifl_event_live(address) &&
      atomic_fetch_sub_explicit(&bifl_event_at(address)->references, 1u, memory_order_acq_rel) == 1u)
    bifl_event_free(address);
}

// A user event takes CL_COMPLETE or a negative error status.
BIFL_OVERLOAD void set_user_event_status(clk_event_t event, int status) {
  const uint address = bifl_event_address(event);
  if (bifl_event_live(address) && bifl_event_at(address)->kind == BIFL_EVENT_USER &&
      (status == CL_COMPLETE || status < 0))
    atomic_store_explicit(&bifl_event_at(address)->status, status, memory_order_release);
}

// The device keeps no timestamps: the execution and completion times read
// 0.
BIFL_OVERLOAD void capture_event_profiling_info(clk_event_t event, clk_profiling_info name, global void *value) {
  if (name == CLK_PROFILING_COMMAND_EXEC_TIME && bifl_event_live(bifl_event_address(event)) && value) {
    global ulong *times = (global ulong *)value;
    times[0] = 0;
    times[1] = 0;
  }
}

// The device has no scheduler of its own to complete a marker when its wait
// list does, and no record for one: refused, as the enqueues no kernel
// name reaches.
BIFL_OVERLOAD int enqueue_marker(queue_t queue, uint waits, private clk_event_t *wait_list, private clk_event_t *event) {
  return CLK_ENQUEUE_FAILURE;
}

// The entry code generation calls for an enqueue whose block it resolves:
// name is the block's kernel. Checked first (a refusal writes nothing, so
// it never holds back later records): a literal of at most 128 bytes, a name
// of 1 to 127 characters, at most ZCL_MAX_LOCALS local sizes, a wait list
// that matches its count, a queue, and an event when one is asked for.
// Then 328 bytes are reserved by an atomic add on the queue's alloc (a
// record ending past the queue's size fails), filled, and published by
// advancing commit past it once every earlier record is published.

#define BIFL_RECORD_SIZE 328u
// Marks the end of a record the library wrote.
#define BIFL_RECORD_MAGIC 0x45514e45u
#define BIFL_MAX_LOCALS 3u
#define BIFL_BLOCK_CONTEXT_SIZE 128u
#define BIFL_NAME_SIZE 128u

// The queue header and the record as zcl_device_command_queue and
// zcl_device_queue_content lay them out.
typedef struct {
  uint size;
  atomic_uint alloc;
  atomic_uint commit;
  uint queue;
  uchar buffer[1];
} bifl_device_queue;

typedef struct {
  uint status;
  char name[BIFL_NAME_SIZE];
  uchar block_context[BIFL_BLOCK_CONTEXT_SIZE];
  ndrange_t ndrange;
  uint queue;
  uint owner_payload;
  uint num_locals;
  uint locals[BIFL_MAX_LOCALS];
  uint magic;
} bifl_queue_record;

int __bifl_enqueue_kernel(queue_t queue, uint flags, private ndrange_t *range, uint num_events,
                          const clk_event_t *wait_list, clk_event_t *event, const void *block,
                          constant char *name, uint num_locals, private const size_t *locals) {
  const uint header = __builtin_astype(queue, uint);
  // The block literal begins with its size in bytes.
  const generic uint *literal = (const generic uint *)block;
  if (header == 0 || !literal || !range || !name)
    return CLK_ENQUEUE_FAILURE;
  const uint literal_size = literal[0];
  if (literal_size > BIFL_BLOCK_CONTEXT_SIZE || num_locals > BIFL_MAX_LOCALS || (num_locals && !locals))
    return CLK_ENQUEUE_FAILURE;
  if ((num_events != 0) != (wait_list != 0))
    return CLK_ENQUEUE_FAILURE;
  uint length = 0;
  while (length < BIFL_NAME_SIZE && name[length] != 0)
    ++length;
  if (length == 0 || length == BIFL_NAME_SIZE)
    return CLK_ENQUEUE_FAILURE;
  uint new_event = 0;
  if (event) {
    new_event = bifl_event_allocate(BIFL_EVENT_COMMAND);
    if (!new_event)
      return CLK_ENQUEUE_FAILURE;
  }

  global bifl_device_queue *q = (global bifl_device_queue *)header;
  const uint offset = atomic_fetch_add_explicit(&q->alloc, BIFL_RECORD_SIZE, memory_order_relaxed);
  if (offset > q->size || q->size - offset < BIFL_RECORD_SIZE) {
    // The event was never handed out: it has one reference to drop.
    if (new_event)
      release_event(__builtin_astype(new_event, clk_event_t));
    return CLK_ENQUEUE_FAILURE;
  }
  global bifl_queue_record *r = (global bifl_queue_record *)(q->buffer + offset);
  r->status = 0;
  for (uint i = 0; i < BIFL_NAME_SIZE; ++i)
    r->name[i] = i < length ? name[i] : 0;
  const generic uchar *bytes = (const generic uchar *)block;
  for (uint i = 0; i < BIFL_BLOCK_CONTEXT_SIZE; ++i)
    r->block_context[i] = i < literal_size ? bytes[i] : 0;
  r->ndrange = *range;
  r->queue = q->queue;
  r->owner_payload = (uint)__bifl_owner_payload;
  r->num_locals = num_locals;
  for (uint i = 0; i < BIFL_MAX_LOCALS; ++i)
    r->locals[i] = i < num_locals ? (uint)locals[i] : 0;
  r->magic = BIFL_RECORD_MAGIC;
  // Publish in record order.
  uint expected = offset;
  while (!atomic_compare_exchange_weak_explicit(&q->commit, &expected, offset + BIFL_RECORD_SIZE,
                                                memory_order_release, memory_order_relaxed))
    expected = offset;
  if (event)
    *event = __builtin_astype(new_event, clk_event_t);
  return CLK_SUCCESS;
}
