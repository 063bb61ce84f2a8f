/*
 * The queue manager: a fixed pool of transport buffers, the send queue, and the service thread that owns the
 * endpoint and is the only sender and receiver on it.
 */
#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "cdbg_print.h"
#include "cinstr_transport.h"
#include "cinstrp_buffer.h"
#include "osu_sync.h"
#include "osu_thread.h"

namespace {

enum : int { STATE_STOPPING = 0, STATE_WAITING = 1, STATE_CONNECTED = 2 };

constexpr size_t kReceiveSize = 1024;
constexpr int kPartsPerSend = 64;
/* How long the service thread keeps looking for more buffers after sending, before it sleeps again: long enough
 * for a steady producer's next buffer, short enough not to take CPU time from the producers on a busy machine. */
constexpr uint64_t kStayAwakeNs = 2000;
/* How long a producer that found the pool empty looks for a returned buffer before it sleeps: the service thread
 * returns buffers within microseconds while it sends, and a producer asleep would be woken by every return. Longer
 * looks cost more than they save once the machine has more runnable threads than cores. */
constexpr uint64_t kPoolSpinNs = 10000;

struct qmanager {
    osup_mutex queue_mutex;
    osup_mutex pool_mutex;
    osup_sem free_count;
    uint8_t *data;
    cinstr_buffer *records;
    cinstr_buffer *free_list;
    osup_sync_object state_changed;
    int wake[2];
    std::atomic<cinstr_buffer *> queue_head; /* changed under queue_mutex; the service thread peeks without it */
    cinstr_buffer *queue_tail;
    cinstr_input_handler handler;
    std::atomic<int> state;
    std::atomic<int> wake_pending; /* a wake-up byte is on its way to the service thread */
    osup_thread thread;
    uint32_t count;
    uint32_t size;
};

qmanager g_qm;

void fatal(const char *format)
{
    cdbg_print_to_error_channel(format, (void *)&g_qm);
    cdbgp_quit();
}

void set_state(int state)
{
    g_qm.state.store(state);
    osup_sync_object_set_and_broadcast(&g_qm.state_changed);
}

void return_to_pool(cinstr_buffer *buffer)
{
    if (buffer->large_owner) {
        cinstrp_buffer_manager_large_done(buffer);
        return;
    }
    buffer->fill = 0;
    osup_mutex_lock(&g_qm.pool_mutex);
    buffer->next = g_qm.free_list;
    g_qm.free_list = buffer;
    osup_mutex_unlock(&g_qm.pool_mutex);
    osup_sem_post(&g_qm.free_count);
}

void wake_thread(void)
{
    const char byte = 1;
    (void)!write(g_qm.wake[1], &byte, 1);
}

/* Sends the whole queue in order, many buffers to a send; after the first short or failed send the rest is only
 * returned. 3 after a failed send. */
int send_queued(cinstr_endpoint *endpoint)
{
    osup_mutex_lock(&g_qm.queue_mutex);
    cinstr_buffer *buffer = g_qm.queue_head.load(std::memory_order_relaxed);
    g_qm.queue_head.store(NULL, std::memory_order_relaxed);
    g_qm.queue_tail = NULL;
    osup_mutex_unlock(&g_qm.queue_mutex);
    int status = 0;
    while (buffer) {
        struct iovec parts[kPartsPerSend];
        cinstr_buffer *first = buffer;
        int count = 0;
        size_t total = 0;
        for (; buffer && count < kPartsPerSend; buffer = buffer->next, ++count) {
            parts[count] = {buffer->data, buffer->fill};
            total += buffer->fill;
        }
        if (status == 0 && cinstr_endpoint_send_parts(endpoint, parts, count) != (long)total)
            status = 3;
        while (first != buffer) {
            cinstr_buffer *next = first->next;
            return_to_pool(first);
            first = next;
        }
    }
    return status;
}

void cpu_relax(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

/* A look at the queue without its lock; what it finds is taken under the lock. */
bool queue_empty(void)
{
    return g_qm.queue_head.load(std::memory_order_relaxed) == NULL;
}

uint64_t now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

/* Sends the queue, and what producers queue while it stays busy: while the thread looks (wake_pending is 1)
 * producers write no wake-up byte, so a steady stream costs them no system call per buffer. 3 after a failed
 * send. */
int send_while_busy(cinstr_endpoint *endpoint)
{
    for (;;) {
        uint64_t until = now_ns() + kStayAwakeNs;
        for (uint32_t spin = 0;; ++spin) {
            if (g_qm.state.load() != STATE_CONNECTED)
                break;
            if (!queue_empty()) {
                if (send_queued(endpoint) != 0)
                    return 3;
                until = now_ns() + kStayAwakeNs;
                continue;
            }
            if ((spin & 63) == 0 && now_ns() > until)
                break;
            cpu_relax();
        }
        /* Going to sleep: a producer that queues after this look writes a wake-up byte again. */
        g_qm.wake_pending.store(0);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (queue_empty() || g_qm.state.load() != STATE_CONNECTED)
            return 0;
        g_qm.wake_pending.store(1);
    }
}

void *service_thread(void *)
{
    osup_thread_setname("vesk-cinstr-qmanager");
    cinstr_endpoint endpoint;
    uint8_t *receive = NULL;
    if (cinstr_endpoint_init(&endpoint) != 0) {
        cdbg_print_to_error_channel("QIPE endpoint init failed\n");
        set_state(STATE_STOPPING);
    }
    while (g_qm.state.load() != STATE_STOPPING) {
        struct pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {g_qm.wake[0], POLLIN, 0};
        bool watch_client = g_qm.handler && endpoint.client_fd >= 0;
        if (watch_client)
            fds[count++] = {endpoint.client_fd, POLLIN, 0};
        fds[count++] = {endpoint.listen_fd, POLLIN, 0};
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            fatal(" [QUEUE_MANAGER] %p poll failed\n");
        }
        struct pollfd *listen = &fds[count - 1];
        if (g_qm.state.load() == STATE_WAITING && (listen->revents & POLLIN)) {
            if (cinstr_endpoint_connect(&endpoint)) {
                if (g_qm.handler && !receive) {
                    receive = (uint8_t *)malloc(kReceiveSize);
                    if (!receive)
                        fatal(" [QUEUE_MANAGER] %p input buffer allocation failed\n");
                }
                set_state(STATE_CONNECTED);
                if (send_queued(&endpoint) != 0)
                    set_state(STATE_STOPPING);
            }
        } else if (g_qm.state.load() == STATE_CONNECTED && (listen->revents & POLLIN)) {
            cinstr_endpoint_reject(&endpoint);
        }
        if (watch_client && g_qm.state.load() == STATE_CONNECTED && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            long got = cinstr_endpoint_receive(&endpoint, receive, kReceiveSize);
            if (got > 0)
                g_qm.handler(receive, (size_t)got);
            else if (got < 0)
                set_state(STATE_STOPPING); /* a lost client ends the session, as a failed send does */
        }
        if (fds[0].revents & POLLIN) {
            char drain[128];
            while (read(g_qm.wake[0], drain, sizeof drain) > 0) {
            }
            if (g_qm.state.load() != STATE_CONNECTED)
                g_qm.wake_pending.store(0);
            else if (send_while_busy(&endpoint) != 0)
                set_state(STATE_STOPPING);
        }
    }
    send_queued(&endpoint);
    cinstr_endpoint_term(&endpoint);
    free(receive);
    return NULL;
}

/* Takes a pool buffer's count for a blocking producer: a while of looking while buffers are being sent, then a
 * wait. False when the wait fails. */
bool take_buffer_soon(void)
{
    if (g_qm.state.load() == STATE_CONNECTED) {
        uint64_t until = now_ns() + kPoolSpinNs;
        for (uint32_t spin = 1;; ++spin) {
            cpu_relax();
            if (osup_sem_trywait(&g_qm.free_count) == 0)
                return true;
            if ((spin & 63) == 0 && (now_ns() > until || g_qm.state.load() != STATE_CONNECTED))
                break;
        }
    }
    return osup_sem_wait(&g_qm.free_count) == 0;
}

} // namespace

extern "C" {

int cinstr_qmanager_init(uint32_t count, uint32_t size, cinstr_input_handler handler)
{
    if (count == 0 || size == 0 || count > 0x7fff || size > 0x7fff)
        return 3;
    int status = 3;
    int step = 0;
    /* Steps in order; a failure undoes the finished ones in reverse. */
    if (osup_d_mutex_init(&g_qm.queue_mutex) != 0)
        goto undo;
    step = 1;
    if (osup_d_mutex_init(&g_qm.pool_mutex) != 0)
        goto undo;
    step = 2;
    if (osup_sem_init(&g_qm.free_count, count) != 0)
        goto undo;
    step = 3;
    g_qm.data = (uint8_t *)malloc((size_t)count * size);
    if (!g_qm.data) {
        status = 2;
        goto undo;
    }
    step = 4;
    g_qm.records = (cinstr_buffer *)calloc(count, sizeof(cinstr_buffer));
    if (!g_qm.records) {
        status = 2;
        goto undo;
    }
    step = 5;
    g_qm.free_list = NULL;
    for (uint32_t i = count; i-- > 0;) {
        cinstr_buffer *buffer = &g_qm.records[i];
        buffer->data = g_qm.data + (size_t)i * size;
        buffer->size = size;
        buffer->fill = 0;
        buffer->large_owner = NULL;
        buffer->next = g_qm.free_list;
        g_qm.free_list = buffer;
    }
    g_qm.count = count;
    g_qm.size = size;
    if (osup_sync_object_init(&g_qm.state_changed) != 0)
        goto undo;
    step = 6;
    if (pipe2(g_qm.wake, O_CLOEXEC) != 0)
        goto undo;
    if (fcntl(g_qm.wake[0], F_SETFL, O_NONBLOCK) != 0 || fcntl(g_qm.wake[1], F_SETFL, O_NONBLOCK) != 0)
        fatal(" [QUEUE_MANAGER] %p failed to set non-blocking mode on pipe descriptors\n");
    step = 7;
    g_qm.queue_head.store(NULL);
    g_qm.queue_tail = NULL;
    g_qm.handler = handler;
    g_qm.wake_pending.store(0);
    g_qm.state.store(STATE_WAITING);
    if (osup_thread_create(&g_qm.thread, service_thread, NULL) != 0)
        goto undo;
    return 0;

undo:
    switch (step) {
    case 7:
        close(g_qm.wake[0]);
        close(g_qm.wake[1]);
        [[fallthrough]];
    case 6:
        osup_sync_object_term(&g_qm.state_changed);
        [[fallthrough]];
    case 5:
        free(g_qm.records);
        [[fallthrough]];
    case 4:
        free(g_qm.data);
        [[fallthrough]];
    case 3:
        osup_sem_term(&g_qm.free_count);
        [[fallthrough]];
    case 2:
        osup_d_mutex_term(&g_qm.pool_mutex);
        [[fallthrough]];
    case 1:
        osup_d_mutex_term(&g_qm.queue_mutex);
        [[fallthrough]];
    default:
        break;
    }
    g_qm.state.store(STATE_STOPPING);
    return status;
}

void cinstr_qmanager_term(void)
{
    g_qm.state.store(STATE_STOPPING);
    osup_sync_object_set_and_broadcast(&g_qm.state_changed);
    wake_thread();
    pthread_join(g_qm.thread, NULL);
    close(g_qm.wake[0]);
    close(g_qm.wake[1]);
    osup_sync_object_term(&g_qm.state_changed);
    free(g_qm.records);
    free(g_qm.data);
    osup_sem_term(&g_qm.free_count);
    osup_d_mutex_term(&g_qm.pool_mutex);
    osup_d_mutex_term(&g_qm.queue_mutex);
    g_qm.size = 0;
}

cinstr_buffer *cinstr_qmanager_get_buffer(int block)
{
    if (g_qm.state.load() == STATE_STOPPING)
        return NULL;
    if (osup_sem_trywait(&g_qm.free_count) != 0 && (!block || !take_buffer_soon()))
        return NULL;
    osup_mutex_lock(&g_qm.pool_mutex);
    cinstr_buffer *buffer = g_qm.free_list;
    g_qm.free_list = buffer->next;
    osup_mutex_unlock(&g_qm.pool_mutex);
    buffer->next = NULL;
    buffer->fill = 0;
    return buffer;
}

void cinstr_qmanager_put_buffer(cinstr_buffer *buffer)
{
    if (buffer->fill == 0 || g_qm.state.load() == STATE_STOPPING) {
        return_to_pool(buffer);
        return;
    }
    buffer->next = NULL;
    osup_mutex_lock(&g_qm.queue_mutex);
    if (g_qm.queue_tail)
        g_qm.queue_tail->next = buffer;
    else
        g_qm.queue_head.store(buffer, std::memory_order_relaxed);
    g_qm.queue_tail = buffer;
    osup_mutex_unlock(&g_qm.queue_mutex);
    /* One wake-up byte at a time: while the thread has one to read, it will find this buffer too. */
    if (!g_qm.wake_pending.exchange(1))
        wake_thread();
}

uint32_t cinstrp_qmanager_buffer_size(void)
{
    return g_qm.size;
}

int cinstr_qmanager_check_connection(void)
{
    return g_qm.state.load() == STATE_CONNECTED;
}

int cinstr_qmanager_wait_for_connection(uint64_t timeout_ms)
{
    int woken = timeout_ms == 0 ? osup_sync_object_wait(&g_qm.state_changed) == 0
                                : osup_sync_object_timedwait(&g_qm.state_changed, timeout_ms * 1000000u) == 0;
    osup_sync_object_clear(&g_qm.state_changed);
    return woken && g_qm.state.load() != STATE_STOPPING;
}

} // extern "C"
