/*
 * Buffer managers: one producer's framed messages on one stream. A message is written in place inside the
 * current transport buffer while the manager's lock is held, so the records of one message stay contiguous. An
 * autoflush timer sends a buffer that stays idle for a whole period.
 */
#include <atomic>
#include <new>
#include <stdlib.h>
#include <string.h>

#include "cinstr_context.h"
#include "cinstr_transport.h"
#include "cinstrp_buffer.h"
#include "osu_sync.h"

struct cinstr_buffer_manager {
    osup_mutex mutex; /* held from acquiring a message until releasing it */
    cinstr_buffer *current;
    std::atomic<int> flush_counter; /* -1 while idle */
    uint32_t stream;
    uint32_t flags;
    uint32_t timer;
    osup_sem large_permit; /* one large buffer at a time */
};

namespace {

constexpr uint32_t kHeaderSize = 8;
/* How far ahead of the fill position a producer asks for buffer lines. The pool's buffers were last read by the
 * service thread's send on another core, so each line a message writes must first be taken back from that core;
 * asked for ahead, those transfers overlap instead of stalling every message's unlock in turn. */
constexpr uint32_t kPrefetchAhead = 1024;
constexpr uint32_t kLineSize = 64;

const uint32_t kStreamWords[CINSTR_STREAM_COUNT] = {
    0x00000000, 0x00010000, 0x00020000, 0x0C000000, 0x08000000, 0xFC000000, 0x04000000, 0x04010000,
};

void put_u32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (uint8_t)(value >> (8 * i));
}

/* Writes the packet header and queues the current buffer. */
void finish_current(cinstr_buffer_manager *manager)
{
    cinstr_buffer *buffer = manager->current;
    if (!buffer)
        return;
    manager->current = NULL;
    put_u32(buffer->data, cinstr_stream_word(manager->stream));
    put_u32(buffer->data + 4, buffer->fill - kHeaderSize);
    cinstr_qmanager_put_buffer(buffer);
}

cinstr_buffer *new_large_buffer(cinstr_buffer_manager *manager, uint32_t payload, bool block)
{
    if (block ? osup_sem_wait(&manager->large_permit) != 0 : osup_sem_trywait(&manager->large_permit) != 0)
        return NULL;
    size_t size = (size_t)payload + kHeaderSize;
    cinstr_buffer *buffer = (cinstr_buffer *)malloc(sizeof(cinstr_buffer) + size);
    if (!buffer) {
        osup_sem_post(&manager->large_permit);
        return NULL;
    }
    buffer->data = (uint8_t *)(buffer + 1);
    buffer->size = (uint32_t)size;
    buffer->fill = 0;
    buffer->large_owner = manager;
    buffer->next = NULL;
    return buffer;
}

/* Asks for the cache line at `at` in a writable state. */
inline void prefetch_for_write(const uint8_t *at)
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetchw %0" : : "m"(*at));
#else
    __builtin_prefetch(at, 1, 3);
#endif
}

/* Prefetches the lines of [from, to) of the buffer's data, clamped to the buffer. */
void prefetch_range(const cinstr_buffer *buffer, uint32_t from, uint32_t to)
{
    if (to > buffer->size)
        to = buffer->size;
    for (uint32_t offset = from & ~(kLineSize - 1); offset < to; offset += kLineSize)
        prefetch_for_write(buffer->data + offset);
}

void autoflush(void *argument)
{
    cinstr_buffer_manager *manager = (cinstr_buffer_manager *)argument;
    /* Each release sets the counter back to 0: it reaches 2 only after a whole period without a message. A tick
     * that races a flush leaves the idle mark (-1) alone, so that the next message enables the timer again. */
    int counter = manager->flush_counter.load();
    while (counter >= 0 && !manager->flush_counter.compare_exchange_weak(counter, counter + 1)) {
    }
    if (counter == 1)
        cinstr_buffer_manager_flush(manager);
}

} // namespace

extern "C" {

uint32_t cinstr_stream_word(uint32_t stream)
{
    return stream < CINSTR_STREAM_COUNT ? kStreamWords[stream] : 0;
}

void cinstrp_buffer_manager_large_done(cinstr_buffer *buffer)
{
    cinstr_buffer_manager *manager = buffer->large_owner;
    free(buffer);
    osup_sem_post(&manager->large_permit);
}

int cinstr_buffer_manager_init(cinstr_buffer_manager **out, uint32_t stream, uint32_t flags)
{
    cinstr_buffer_manager *manager = (cinstr_buffer_manager *)calloc(1, sizeof *manager);
    if (!manager)
        return 3;
    new (&manager->flush_counter) std::atomic<int>(-1);
    manager->stream = stream;
    manager->flags = flags;
    if (osup_d_mutex_init(&manager->mutex) == 0) {
        if (cinstr_timer_obtain(&manager->timer, cinstr_config_get()->autoflush_time_ms, 1, autoflush, manager) == 0) {
            if (osup_sem_init(&manager->large_permit, 1) == 0) {
                *out = manager;
                return 0;
            }
            cinstr_timer_release(manager->timer);
        }
        osup_d_mutex_term(&manager->mutex);
    }
    free(manager);
    return 3;
}

void cinstr_buffer_manager_term(cinstr_buffer_manager *manager)
{
    cinstr_buffer_manager_flush(manager);
    /* A large buffer still queued returns the permit once sent or dropped. */
    osup_sem_wait(&manager->large_permit);
    osup_sem_term(&manager->large_permit);
    cinstr_timer_release(manager->timer);
    osup_d_mutex_term(&manager->mutex);
    free(manager);
}

void *cinstr_buffer_manager_acquire_msg_buffer(cinstr_buffer_manager *manager, uint32_t size)
{
    osup_mutex_lock(&manager->mutex);
    cinstr_buffer *buffer = manager->current;
    if (!buffer || (uint64_t)buffer->fill + size > buffer->size) {
        finish_current(manager);
        bool block = cinstr_config_get()->lossless_mode || cinstr_qmanager_check_connection();
        uint64_t framed = (uint64_t)size + kHeaderSize;
        uint32_t pool_size = cinstrp_qmanager_buffer_size();
        if (framed > pool_size)
            buffer = (manager->flags & CINSTR_BUFFER_MANAGER_LARGE_MESSAGES) ? new_large_buffer(manager, size, block)
                                                                            : NULL;
        else
            buffer = cinstr_qmanager_get_buffer(block);
        if (!buffer) {
            osup_mutex_unlock(&manager->mutex);
            return NULL;
        }
        buffer->fill = kHeaderSize;
        manager->current = buffer;
        prefetch_range(buffer, 0, kPrefetchAhead);
    }
    void *message = buffer->data + buffer->fill;
    buffer->fill += size;
    prefetch_range(buffer, buffer->fill - size + kPrefetchAhead, buffer->fill + kPrefetchAhead);
    return message;
}

void cinstr_buffer_manager_release_msg_buffer(cinstr_buffer_manager *manager)
{
    /* Most messages find the counter at 0 already and leave its cache line alone. A tick the load misses only
     * makes the next autoflush come one period early. */
    int counter = manager->flush_counter.load(std::memory_order_relaxed);
    if (counter != 0) {
        if (counter == -1)
            cinstr_timer_enable(manager->timer);
        manager->flush_counter.store(0, std::memory_order_relaxed);
    }
    osup_mutex_unlock(&manager->mutex);
}

void cinstr_buffer_manager_flush(cinstr_buffer_manager *manager)
{
    osup_mutex_lock(&manager->mutex);
    manager->flush_counter.store(-1);
    cinstr_timer_disable(manager->timer);
    finish_current(manager);
    osup_mutex_unlock(&manager->mutex);
}

} // extern "C"
