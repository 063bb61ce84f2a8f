/*
 * The timer core: 32 timer slots run by one thread, which keeps the running timers in a list sorted by deadline
 * and sleeps until the earliest. Requests (enable, release) reach the thread as bits of an atomic mask.
 */
#include <atomic>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "cinstr_transport.h"
#include "cutils_dlist.h"
#include "osu_sync.h"
#include "osu_thread.h"

namespace {

enum : int {
    TIMER_FREE = 0,
    TIMER_IDLE = 1,      /* obtained, not running */
    TIMER_REQUESTED = 2, /* enable requested, not yet seen by the thread */
    TIMER_RUNNING = 3,
    TIMER_RELEASING = 4, /* released, waiting for the thread to take it out of its list */
};

constexpr uint32_t kSlots = 32;

struct timer_slot {
    std::atomic<int> state;
    cutils_dlist_item link;
    bool listed; /* in the thread's list; read and written by the thread only */
    uint64_t deadline_ms;
    osup_sync_object released; /* set by the thread once a released slot is out of its list */
    int periodic;
    uint32_t period_ms;
    cinstr_timer_callback callback;
    void *argument;
    std::atomic<uint64_t> enable_time_ms;
};

struct timer_core {
    timer_slot slots[kSlots];
    std::atomic<uint32_t> requests;
    osup_sem free_slots;
    osup_sync_object wake;
    std::atomic<bool> stop;
    osup_thread thread;
    cutils_dlist running; /* by deadline; the thread's own */
};

timer_core g_core;

void insert_by_deadline(timer_slot *slot)
{
    cutils_dlist_item *item = g_core.running.head;
    while (item && CUTILS_DLIST_CONTAINER(item, timer_slot, link)->deadline_ms <= slot->deadline_ms)
        item = item->next;
    if (item)
        cutilsp_dlist_insert_before(&g_core.running, &slot->link, item);
    else
        cutilsp_dlist_push_back(&g_core.running, &slot->link);
    slot->listed = true;
}

void unlink(timer_slot *slot)
{
    if (slot->listed) {
        cutilsp_dlist_remove_item(&g_core.running, &slot->link);
        slot->listed = false;
    }
}

/* Takes the request bits one at a time, highest first. */
void handle_requests(void)
{
    uint32_t bits;
    while ((bits = g_core.requests.load()) != 0) {
        uint32_t index = 31 - (uint32_t)__builtin_clz(bits);
        g_core.requests.fetch_and(~(1u << index));
        timer_slot *slot = &g_core.slots[index];
        int expected = TIMER_REQUESTED;
        if (slot->state.compare_exchange_strong(expected, TIMER_RUNNING)) {
            /* A disabled timer stays listed until its deadline; enabled again before that, it is moved, never
             * listed twice. */
            unlink(slot);
            slot->deadline_ms = slot->enable_time_ms.load() + slot->period_ms;
            insert_by_deadline(slot);
        } else if (expected == TIMER_RELEASING) {
            unlink(slot);
            slot->state.store(TIMER_FREE);
            osup_sync_object_set_and_broadcast(&slot->released);
        }
    }
}

void run_due_timers(uint64_t now)
{
    cutils_dlist due = {NULL, NULL};
    while (cutils_dlist_item *item = g_core.running.head) {
        timer_slot *slot = CUTILS_DLIST_CONTAINER(item, timer_slot, link);
        if (slot->deadline_ms > now)
            break;
        cutilsp_dlist_pop_front(&g_core.running);
        slot->listed = false;
        cutilsp_dlist_push_back(&due, &slot->link);
    }
    while (cutils_dlist_item *item = cutilsp_dlist_pop_front(&due)) {
        timer_slot *slot = CUTILS_DLIST_CONTAINER(item, timer_slot, link);
        if (slot->state.load() != TIMER_RUNNING)
            continue; /* disabled or released since: dropped */
        if (slot->periodic) {
            slot->deadline_ms += slot->period_ms;
            insert_by_deadline(slot);
        } else {
            int expected = TIMER_RUNNING;
            slot->state.compare_exchange_strong(expected, TIMER_IDLE);
        }
        slot->callback(slot->argument);
    }
}

void *timer_thread(void *)
{
    osup_thread_setname("vesk-cinstr-timer-core");
    bool after_requests = false;
    while (!g_core.stop.load()) {
        cutils_dlist_item *first = g_core.running.head;
        uint64_t now = cinstr_time_ms();
        int woken;
        if (!first) {
            woken = osup_sync_object_wait(&g_core.wake) == 0;
        } else {
            uint64_t deadline = CUTILS_DLIST_CONTAINER(first, timer_slot, link)->deadline_ms;
            uint64_t wait_ms = deadline > now ? deadline - now : 0;
            if (after_requests && wait_ms > 1) {
                /* Requests tend to come in bursts: take a short breath before the long wait. */
                usleep(1000);
                wait_ms -= 1;
            }
            woken = wait_ms == 0 ? 0 : osup_sync_object_timedwait(&g_core.wake, wait_ms * 1000000u) == 0;
        }
        after_requests = false;
        if (woken) {
            osup_sync_object_clear(&g_core.wake);
            handle_requests();
            after_requests = true;
        } else {
            run_due_timers(cinstr_time_ms());
        }
    }
    return NULL;
}

void wake_thread(void)
{
    osup_sync_object_set_and_broadcast(&g_core.wake);
}

} // namespace

extern "C" {

uint64_t cinstr_time_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

int cinstr_timer_core_init(void)
{
    uint32_t made = 0;
    for (; made < kSlots; ++made) {
        timer_slot *slot = &g_core.slots[made];
        slot->state.store(TIMER_FREE);
        slot->link = {NULL, NULL};
        slot->listed = false;
        if (osup_sync_object_init(&slot->released) != 0)
            break;
    }
    if (made == kSlots && osup_sem_init(&g_core.free_slots, kSlots) == 0) {
        if (osup_sync_object_init(&g_core.wake) == 0) {
            g_core.requests.store(0);
            g_core.stop.store(false);
            g_core.running = {NULL, NULL};
            if (osup_thread_create(&g_core.thread, timer_thread, NULL) == 0)
                return 0;
            osup_sync_object_term(&g_core.wake);
        }
        osup_sem_term(&g_core.free_slots);
    }
    while (made-- > 0)
        osup_sync_object_term(&g_core.slots[made].released);
    return 3;
}

void cinstr_timer_core_term(void)
{
    g_core.stop.store(true);
    wake_thread();
    pthread_join(g_core.thread, NULL);
    osup_sync_object_term(&g_core.wake);
    osup_sem_term(&g_core.free_slots);
    for (timer_slot &slot : g_core.slots)
        osup_sync_object_term(&slot.released);
}

int cinstr_timer_obtain(uint32_t *index, uint32_t period_ms, int periodic, cinstr_timer_callback callback,
                        void *argument)
{
    if (osup_sem_wait(&g_core.free_slots) != 0)
        return 3;
    for (uint32_t i = 0; i < kSlots; ++i) {
        timer_slot *slot = &g_core.slots[i];
        int expected = TIMER_FREE;
        if (!slot->state.compare_exchange_strong(expected, TIMER_IDLE))
            continue;
        slot->periodic = periodic;
        slot->period_ms = period_ms;
        slot->callback = callback;
        slot->argument = argument;
        *index = i;
        return 0;
    }
    osup_sem_post(&g_core.free_slots); /* cannot happen while the semaphore counts free slots */
    return 3;
}

void cinstr_timer_enable(uint32_t index)
{
    timer_slot *slot = &g_core.slots[index];
    slot->enable_time_ms.store(cinstr_time_ms());
    int expected = TIMER_IDLE;
    if (!slot->state.compare_exchange_strong(expected, TIMER_REQUESTED))
        return;
    g_core.requests.fetch_or(1u << index);
    wake_thread();
}

void cinstr_timer_disable(uint32_t index)
{
    timer_slot *slot = &g_core.slots[index];
    int expected = TIMER_REQUESTED;
    if (slot->state.compare_exchange_strong(expected, TIMER_IDLE))
        return;
    expected = TIMER_RUNNING;
    slot->state.compare_exchange_strong(expected, TIMER_IDLE);
}

void cinstr_timer_release(uint32_t index)
{
    timer_slot *slot = &g_core.slots[index];
    osup_sync_object_clear(&slot->released);
    /* The slot is free only once the thread has acknowledged: until then obtain cannot take it. */
    slot->state.store(TIMER_RELEASING);
    g_core.requests.fetch_or(1u << index);
    wake_thread();
    osup_sync_object_wait(&slot->released);
    osup_sem_post(&g_core.free_slots);
}

} // extern "C"
