// Pipes: the functions clang calls for the pipe built-ins, over the storage
// clCreatePipe makes: the 44-byte control block (__pipe_t), one 12-byte
// reservation entry per packet, then the packets.
//
// The packets form a ring, in order from read_start: windows reserved for
// reading (up to read_end), packets ready to read (count of them, up to
// write_start), windows reserved for writing (up to write_end), then free
// space. reservation_count counts the packets of both kinds of windows.
// A reservation id is the address of the entry of its window's first
// packet; a committed window frees its packets (reads) or makes them
// readable (writes) once every earlier window of its kind is committed. The
// control block changes under the pipe's mutex; each work-item takes it in
// the same loop iteration that releases it, so lanes that run in step
// never wait on each other.

#include "bifl.h"

// Control block words.
#define PIPE_MAX_PACKETS 0
#define PIPE_PACKET_SIZE 1
#define PIPE_COUNT 2
#define PIPE_RESERVATIONS 3
#define PIPE_READ_START 4
#define PIPE_READ_END 5
#define PIPE_WRITE_START 6
#define PIPE_WRITE_END 7
#define PIPE_MUTEX 8
#define PIPE_READ_COUNT 9
#define PIPE_WRITE_COUNT 10
#define PIPE_CONTROL_SIZE 44u

// A reservation entry as __reserve_id_t lays it out, with the window's kind
// in the byte after is_committed.
typedef struct {
  uchar is_committed;
  uchar kind;
  uint index;
  short count;
} bifl_reserve_entry;

#define BIFL_READ_WINDOW 1
#define BIFL_WRITE_WINDOW 2

BIFL_HELPER volatile global uint *bifl_pipe_words(uint pp) { return (volatile global uint *)pp; }
BIFL_HELPER global bifl_reserve_entry *bifl_pipe_entry(uint pp, uint i) {
  return (global bifl_reserve_entry *)(pp + PIPE_CONTROL_SIZE + 12u * i);
}
BIFL_HELPER global uchar *bifl_pipe_packet(uint pp, uint i) {
  volatile global uint *w = bifl_pipe_words(pp);
  return (global uchar *)(pp + PIPE_CONTROL_SIZE + 12u * w[PIPE_MAX_PACKETS] + i * w[PIPE_PACKET_SIZE]);
}

BIFL_HELPER bool bifl_pipe_try_lock(uint pp) {
  volatile global atomic_uint *mutex = (volatile global atomic_uint *)(pp + 4u * PIPE_MUTEX);
  uint expected = 0;
  return atomic_compare_exchange_strong_explicit(mutex, &expected, 1u, memory_order_acquire, memory_order_relaxed);
}
BIFL_HELPER void bifl_pipe_unlock(uint pp) {
  volatile global atomic_uint *mutex = (volatile global atomic_uint *)(pp + 4u * PIPE_MUTEX);
  atomic_store_explicit(mutex, 0u, memory_order_release);
}

// Under the mutex: a window of n packets of the kind, its entry's address,
// or 0 when the pp has not that many free (writes) or ready (reads).
BIFL_HELPER uint bifl_pipe_reserve_locked(uint pp, uint n, uchar kind) {
  volatile global uint *w = bifl_pipe_words(pp);
  const uint max = w[PIPE_MAX_PACKETS];
  const uint used = w[PIPE_COUNT] + w[PIPE_RESERVATIONS];
  const uint available = kind == BIFL_WRITE_WINDOW ? (used < max ? max - used : 0) : w[PIPE_COUNT];
  if (n == 0 || n > available || n > 0x7fffu)
    return 0;
  const uint end = kind == BIFL_WRITE_WINDOW ? PIPE_WRITE_END : PIPE_READ_END;
  const uint first = w[end];
  global bifl_reserve_entry *e = bifl_pipe_entry(pp, first);
  e->is_committed = 0;
  e->kind = kind;
  e->index = first;
  e->count = (short)n;
  w[end] = (first + n) % max;
  w[PIPE_RESERVATIONS] += n;
  if (kind == BIFL_READ_WINDOW)
    w[PIPE_COUNT] -= n;
  return (uint)e;
}

// Under the mutex: commits the window and retires the committed windows at
// the start of its kind's region.
BIFL_HELPER void bifl_pipe_commit_locked(uint pp, global bifl_reserve_entry *window) {
  volatile global uint *w = bifl_pipe_words(pp);
  const uchar kind = window->kind;
  window->is_committed = 1;
  const uint start = kind == BIFL_WRITE_WINDOW ? PIPE_WRITE_START : PIPE_READ_START;
  const uint max = w[PIPE_MAX_PACKETS];
  for (;;) {
    global bifl_reserve_entry *e = bifl_pipe_entry(pp, w[start]);
    if (e->count <= 0 || !e->is_committed || e->kind != kind)
      break;
    const uint n = (uint)e->count;
    e->count = 0;
    e->is_committed = 0;
    e->kind = 0;
    w[start] = (w[start] + n) % max;
    w[PIPE_RESERVATIONS] -= n;
    if (kind == BIFL_WRITE_WINDOW) {
      w[PIPE_COUNT] += n;
      w[PIPE_WRITE_COUNT] += n;
    } else {
      w[PIPE_READ_COUNT] += n;
    }
  }
}

BIFL_HELPER uint bifl_pipe_reserve(uint pp, uint n, uchar kind) {
  uint id = 0;
  for (bool done = false; !done;) {
    if (bifl_pipe_try_lock(pp)) {
      id = bifl_pipe_reserve_locked(pp, n, kind);
      bifl_pipe_unlock(pp);
      done = true;
    }
  }
  return id;
}

// The window of a reservation id of this pp, or null for an id that
// names no open window of the kind.
BIFL_HELPER global bifl_reserve_entry *bifl_pipe_window(uint pp, uint id, uchar kind) {
  const uint base = pp + PIPE_CONTROL_SIZE;
  const uint max = bifl_pipe_words(pp)[PIPE_MAX_PACKETS];
  if (id < base || (id - base) % 12u != 0 || (id - base) / 12u >= max)
    return 0;
  global bifl_reserve_entry *e = (global bifl_reserve_entry *)id;
  if (e->count <= 0 || e->is_committed || e->kind != kind || e->index != (id - base) / 12u)
    return 0;
  return e;
}

BIFL_HELPER void bifl_pipe_commit(uint pp, uint id, uchar kind) {
  global bifl_reserve_entry *e = bifl_pipe_window(pp, id, kind);
  if (!e)
    return;
  for (bool done = false; !done;) {
    if (bifl_pipe_try_lock(pp)) {
      // Checked again under the mutex: another work-item may have
      // committed the same id meanwhile.
      if (bifl_pipe_window(pp, id, kind))
        bifl_pipe_commit_locked(pp, e);
      bifl_pipe_unlock(pp);
      done = true;
    }
  }
}

// Copies packet i of a window; the packet size the call names must be the
// pp's.
BIFL_HELPER int bifl_pipe_access(uint pp, uint id, uint i, generic uchar *data, uint size, uchar kind) {
  global bifl_reserve_entry *e = bifl_pipe_window(pp, id, kind);
  volatile global uint *w = bifl_pipe_words(pp);
  if (!e || i >= (uint)e->count || size != w[PIPE_PACKET_SIZE] || !data)
    return -1;
  global uchar *packet = bifl_pipe_packet(pp, (e->index + i) % w[PIPE_MAX_PACKETS]);
  for (uint b = 0; b < size; ++b) {
    if (kind == BIFL_WRITE_WINDOW)
      packet[b] = data[b];
    else
      data[b] = packet[b];
  }
  return 0;
}

// One packet through a window of its own, committed at once.
BIFL_HELPER int bifl_pipe_transfer(uint pp, generic uchar *data, uint size, uchar kind) {
  if (size != bifl_pipe_words(pp)[PIPE_PACKET_SIZE] || !data)
    return -1;
  const uint id = bifl_pipe_reserve(pp, 1, kind);
  if (!id)
    return -1;
  bifl_pipe_access(pp, id, 0, data, size, kind);
  bifl_pipe_commit(pp, id, kind);
  return 0;
}

BIFL_HELPER bool bifl_first_work_item(void) {
  return get_local_id(0) == 0 && get_local_id(1) == 0 && get_local_id(2) == 0;
}

// The address of a pp and of a reservation.
#define BIFL_PIPE(p) __builtin_astype(p, uint)
#define BIFL_ID(r) __builtin_astype(r, uint)
#define BIFL_RESERVE_ID(a) __builtin_astype(a, reserve_id_t)

int __read_pipe_2(read_only pipe char p, generic void *data, uint size, uint align) {
  return bifl_pipe_transfer(BIFL_PIPE(p), (generic uchar *)data, size, BIFL_READ_WINDOW);
}
int __write_pipe_2(write_only pipe char p, generic void *data, uint size, uint align) {
  return bifl_pipe_transfer(BIFL_PIPE(p), (generic uchar *)data, size, BIFL_WRITE_WINDOW);
}
int __read_pipe_4(read_only pipe char p, reserve_id_t r, uint index, generic void *data, uint size, uint align) {
  return bifl_pipe_access(BIFL_PIPE(p), BIFL_ID(r), index, (generic uchar *)data, size, BIFL_READ_WINDOW);
}
int __write_pipe_4(write_only pipe char p, reserve_id_t r, uint index, generic void *data, uint size, uint align) {
  return bifl_pipe_access(BIFL_PIPE(p), BIFL_ID(r), index, (generic uchar *)data, size, BIFL_WRITE_WINDOW);
}

// A reservation when the call's packet size is the pipe's.
BIFL_HELPER uint bifl_pipe_reserve_sized(uint pp, uint n, uint size, uchar kind) {
  return size == bifl_pipe_words(pp)[PIPE_PACKET_SIZE] ? bifl_pipe_reserve(pp, n, kind) : 0u;
}

// The work-group forms: the group's first work-item reserves and commits
// (after every work-item has reached the commit), the others receive its
// id.
#define BIFL_PIPE_RESERVATIONS(ACCESS, OP, KIND)                                                         \
  reserve_id_t __reserve_##OP##_pipe(ACCESS pipe char p, uint n, uint size, uint align) {                \
    return BIFL_RESERVE_ID(bifl_pipe_reserve_sized(BIFL_PIPE(p), n, size, KIND));                       \
  }                                                                                                      \
  void __commit_##OP##_pipe(ACCESS pipe char p, reserve_id_t r, uint size, uint align) {                 \
    bifl_pipe_commit(BIFL_PIPE(p), BIFL_ID(r), KIND);                                                    \
  }                                                                                                      \
  reserve_id_t __work_group_reserve_##OP##_pipe(ACCESS pipe char p, uint n, uint size, uint align) {     \
    const uint id = bifl_first_work_item() ? bifl_pipe_reserve_sized(BIFL_PIPE(p), n, size, KIND) : 0u;  \
    return BIFL_RESERVE_ID(work_group_broadcast(id, (size_t)0, (size_t)0, (size_t)0));                  \
  }                                                                                                      \
  void __work_group_commit_##OP##_pipe(ACCESS pipe char p, reserve_id_t r, uint size, uint align) {      \
    work_group_barrier(CLK_GLOBAL_MEM_FENCE);                                                            \
    if (bifl_first_work_item())                                                                          \
      bifl_pipe_commit(BIFL_PIPE(p), BIFL_ID(r), KIND);                                                  \
  }

BIFL_PIPE_RESERVATIONS(read_only, read, BIFL_READ_WINDOW)
BIFL_PIPE_RESERVATIONS(write_only, write, BIFL_WRITE_WINDOW)

// The packets ready to read, and the capacity.
#define BIFL_PIPE_QUERIES(ACCESS, SUFFIX)                                                                \
  uint __get_pipe_num_packets_##SUFFIX(ACCESS pipe char p, uint size, uint align) {                      \
    return bifl_pipe_words(BIFL_PIPE(p))[PIPE_COUNT];                                                    \
  }                                                                                                      \
  uint __get_pipe_max_packets_##SUFFIX(ACCESS pipe char p, uint size, uint align) {                      \
    return bifl_pipe_words(BIFL_PIPE(p))[PIPE_MAX_PACKETS];                                              \
  }

BIFL_PIPE_QUERIES(read_only, ro)
BIFL_PIPE_QUERIES(write_only, wo)

BIFL_OVERLOAD bool is_valid_reserve_id(reserve_id_t r) { return BIFL_ID(r) != 0; }
