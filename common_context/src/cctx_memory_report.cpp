/*
 * Memory-channel histograms of a context and the process-wide memory-report thread "vesk-hist-dump".
 *
 * The memory modules add every allocation's size to the histogram of its channel and subtract it again when
 * they free it. When a context's memory changes, the context is queued for the report thread, which formats
 * the named channels' histograms as text and hands the text to the kernel driver.
 */
#include <stdarg.h>
#include <stdlib.h>

#include "base_context.h"
#include "cctx_context.h"
#include "cctxp_internal.h"
#include "cutils_cstr.h"
#include "cutils_dlist.h"
#include "cutils_map.h"
#include "osu_sync.h"
#include "osu_thread.h"

// Turns per-channel size histograms into text on a background thread, so a caller that announces a
// memory change only queues the context. cctx_memory_state_changed adds the context with a
// reference of its own and wakes the thread, which takes the whole waiting list under static mutex
// 12 and formats it with the mutex released. The items are then marked processed under the mutex,
// and their references are dropped outside it. Requests are refused until
// cctx_histogram_dump_start has succeeded, and cctx_histogram_dump_stop joins the thread before it
// frees what the thread uses.
extern "C" const char *__progname;

namespace {

struct channel_row {
    const char *name;
    bool named;
};

// Indexed by channel number, so the order of the rows matters. Rows with `named` false still get a
// histogram, but the report and its grand total leave them out.
const channel_row channel_rows[CCTX_MEMORY_CHANNEL_COUNT] = {
    {"Channel: Unnamed", true},
    {"Channel: Default Heap", true},
    {"Channel: Framepool", true},
    {"Channel: Frame Internal", true},
    {"Channel: GPU Program", true},
    {"Channel: EGL Color Plane", true},
    {"Channel: GLES VAO", true},
    {"Channel: Image Descriptor", true},
    {"Channel: Texture", true},
    {"Channel: Buffer", true},
    {"Channel: CRC Buffer", true},
    {"Channel: Unnamed (11)", false},
    {"Channel: Unnamed (12)", false},
    {"Channel: Unnamed (13)", false},
    {"Channel: Unnamed (14)", false},
};

/* Report room per named channel, and for the header and total lines. */
constexpr size_t kReportBytesPerChannel = 3664;
constexpr size_t kReportBytesFixed = 120;
/* Requests beyond this many waiting contexts are dropped. */
constexpr uint32_t kMaxQueuedContexts = 11;

// One waiting request. It owns one reference to `ctx`, so whoever unlinks it must release the
// context and free the item.
struct queue_item {
    cutils_dlist_item link;
    cctx_context *ctx;
};

/* Report-thread state, guarded by static mutex 12. */
struct report_state {
    bool started;
    // Once set, new requests are refused; the thread still processes the batch it takes on seeing
    // this, then ends.
    bool quit;
    // True from a post of `sem` until the thread takes the list, so many requests share one
    // wake-up.
    bool wake_pending;
    osup_sem sem;
    // The thread writes here without the mutex, so the buffer may be freed only after the thread
    // is joined.
    char *buffer;
    size_t size;
    cctxp_report_queue queue;
    osup_thread thread;
} report;

// The mutex is static and needs no set-up here: cctx_memory_state_changed locks it even when the
// thread was never started.
osup_mutex *report_lock()
{
    return osup_mutex_static_get(OSUP_STATIC_MUTEX_HIST_DUMP);
}

void *map_alloc(void *, size_t size)
{
    return malloc(size);
}

void map_release(void *block)
{
    free(block);
}

/* Appends formatted text at *position; false when it does not fit in the room left. */
bool append(char *buffer, size_t size, size_t *position, const char *format, ...)
{
    size_t room = size - *position;
    va_list args;
    va_start(args, format);
    int32_t n = cutils_cstr_vsnprintf(buffer + *position, room, format, args);
    va_end(args);
    // A result equal to the room also fails, because the terminator needs a byte: with 10 bytes
    // left, 9 characters fit and 10 do not. *position then stays where it was.
    if (n < 0 || (size_t)n >= room)
        return false;
    *position += (size_t)n;
    return true;
}

bool append_channel(cctx_context *ctx, uint32_t channel, char *buffer, size_t size, size_t *position,
                    uint64_t *total)
{
    cutils_histogram *histogram = ctx->memory_channels[channel];
    cutils_histogram_bin *bins = cutils_histogram_bins(histogram);
    uint32_t used[CCTX_MEMORY_HISTOGRAM_BINS];
    uint32_t used_count = 0;
    uint64_t channel_total = 0;
    // The channel's total is printed above its bins, so a first pass sums the weights and
    // remembers the bins in use. Other threads may change the bins meanwhile; the loads are atomic
    // one by one, not a snapshot of the whole histogram.
    for (uint32_t bin = 0; bin < histogram->bin_count; ++bin) {
        if (__atomic_load_n(&bins[bin].count, __ATOMIC_RELAXED) != 0) {
            used[used_count++] = bin;
            channel_total += __atomic_load_n(&bins[bin].weight, __ATOMIC_RELAXED);
        }
    }
    *total += channel_total;
    if (!append(buffer, size, position, "%s (Total memory: %llu)\n", channel_rows[channel].name,
                (unsigned long long)channel_total))
        return false;
    if (used_count == 0 && !append(buffer, size, position, " (empty)\n"))
        return false;
    for (uint32_t i = 0; i < used_count; ++i) {
        cutils_histogram_bin *bin = &bins[used[i]];
        // Bin number, allocation count, bytes. Sizes 4096 and 5000 both fall in bin 13 and give a
        // count of 2 and 9096 bytes.
        if (!append(buffer, size, position, " %2u: %20llu / %llu\n", used[i],
                    (unsigned long long)__atomic_load_n(&bin->count, __ATOMIC_RELAXED),
                    (unsigned long long)__atomic_load_n(&bin->weight, __ATOMIC_RELAXED)))
            return false;
    }
    return append(buffer, size, position, "\n");
}

void *report_thread_main(void *)
{
    osup_thread_setname("vesk-hist-dump");
    for (;;) {
        osup_sem_wait(&report.sem);
        osup_mutex_lock(report_lock());
        bool quit = report.quit;
        cutils_dlist taken = cctxp_report_queue_take(&report.queue);
        // Cleared under the same lock as the take: a request added later finds it false and posts
        // again, so it cannot be left without a wake-up.
        report.wake_pending = false;
        osup_mutex_unlock(report_lock());
        // Must run unlocked, since the function takes the same mutex itself.
        cctxp_report_queue_process(&report.queue, &taken, report.buffer, report.size);
        if (quit)
            return NULL;
    }
}

/* Takes a reference unless the count has already reached 0 (the context is being destroyed). */
bool try_retain(cctx_context *ctx)
{
    return cutils_refcount_try_retain(&ctx->refcount) != 0;
}

} // namespace

extern "C" {

const char *cctx_memory_channel_name(uint32_t channel)
{
    return channel < CCTX_MEMORY_CHANNEL_COUNT ? channel_rows[channel].name : NULL;
}

int cctxp_memory_channel_is_named(uint32_t channel)
{
    return channel < CCTX_MEMORY_CHANNEL_COUNT && channel_rows[channel].named;
}

size_t cctxp_memory_report_buffer_size(void)
{
    size_t named = 0;
    for (const channel_row &row : channel_rows)
        named += row.named;
    // 11 named channels give 11 * 3664 + 120 = 40424 bytes. A bin line takes at most 49
    // characters, so 64 full bins need 3136 and leave room for the channel's heading.
    return named * kReportBytesPerChannel + kReportBytesFixed;
}

int cctx_context_init(cctx_context *ctx)
{
    for (uint32_t channel = 0; channel < CCTX_MEMORY_CHANNEL_COUNT; ++channel) {
        cutils_histogram *histogram = &ctx->channel_histograms[channel].header;
        // The pointers lead into the context itself, so a bytewise copy of a context would still
        // point at the histograms of the first one.
        ctx->memory_channels[channel] = histogram;
        cutils_histogram_init(histogram, (void *)channel_rows[channel].name, CCTX_MEMORY_HISTOGRAM_BINS,
                              cutils_histogram_map_log2);
    }
    return 1;
}

// The returned length leaves out the terminator, which still needs its byte in `size`. On -1 the
// buffer may hold the start of a report, so its text must not be used.
int32_t cctxp_build_memory_report(cctx_context *ctx, char *buffer, size_t size)
{
    size_t position = 0;
    uint64_t total = 0;
    if (!append(buffer, size, &position, "") || !append(buffer, size, &position, "%s:\n", __progname))
        return -1;
    for (uint32_t channel = 0; channel < CCTX_MEMORY_CHANNEL_COUNT; ++channel)
        if (channel_rows[channel].named && !append_channel(ctx, channel, buffer, size, &position, &total))
            return -1;
    if (!append(buffer, size, &position, "Total allocated memory: %llu\n", (unsigned long long)total))
        return -1;
    return (int32_t)position;
}

void cctxp_report_queue_init(cctxp_report_queue *queue)
{
    cutils_ptr_map_init(&queue->queued_contexts, NULL, map_alloc, map_release);
    queue->items.head = queue->items.tail = NULL;
    queue->queued = queue->processed = queue->given_back = 0;
}

// Frees only the map. Items still listed would keep their references, so take the list first.
void cctxp_report_queue_term(cctxp_report_queue *queue)
{
    cutils_ptr_map_term(&queue->queued_contexts);
    queue->queued = queue->processed = queue->given_back = 0;
}

int cctxp_report_queue_add(cctxp_report_queue *queue, cctx_context *ctx)
{
    // Contexts already taken but not yet processed count as waiting too. With 11 queued and 0
    // processed the next request is refused; once those 11 are processed, the difference is 0
    // again.
    if (queue->queued - queue->processed >= kMaxQueuedContexts ||
        cutils_ptr_map_contains(&queue->queued_contexts, ctx))
        return 0;
    if (cutils_ptr_map_insert(&queue->queued_contexts, ctx, ctx) != DRV_STATUS_OK)
        return 0;
    queue_item *item = (queue_item *)calloc(1, sizeof *item);
    // The reference is taken last, so no failure path has one to give back; only the item and the
    // map entry are undone.
    if (!item || !try_retain(ctx)) {
        free(item);
        cutils_ptr_map_remove(&queue->queued_contexts, ctx, NULL);
        return 0;
    }
    item->ctx = ctx;
    cutilsp_dlist_push_back(&queue->items, &item->link);
    queue->queued++;
    return 1;
}

// The map and the counters stay as they are, so a taken context is still refused as a duplicate
// until cctxp_report_queue_process removes it.
cutils_dlist cctxp_report_queue_take(cctxp_report_queue *queue)
{
    cutils_dlist taken = queue->items;
    queue->items.head = queue->items.tail = NULL;
    return taken;
}

void cctxp_report_queue_process(cctxp_report_queue *queue, cutils_dlist *taken, char *buffer, size_t size)
{
    for (cutils_dlist_item *it = taken->head; it; it = it->next) {
        cctx_context *ctx = CUTILS_DLIST_CONTAINER(it, queue_item, link)->ctx;
        /* Someone besides the queue still holds the context: it is worth a report. */
        if (cutils_refcount_get(&ctx->refcount) > 1) {
            int32_t length = cctxp_build_memory_report(ctx, buffer, size);
            if (length >= 0)
                base_mem_profile_add(&ctx->base, buffer, (uint32_t)length);
        }
    }
    osup_mutex_lock(report_lock());
    // The map entry must go while the reference is still held. After the release the block may be
    // freed, and a new context at the same address would be refused as a duplicate.
    for (cutils_dlist_item *it = taken->head; it; it = it->next) {
        cutils_ptr_map_remove(&queue->queued_contexts, CUTILS_DLIST_CONTAINER(it, queue_item, link)->ctx, NULL);
        queue->processed++;
    }
    osup_mutex_unlock(report_lock());
    /* The queue's references go last: the release may destroy the context on this thread. */
    uint32_t released = 0;
    while (cutils_dlist_item *it = cutilsp_dlist_pop_front(taken)) {
        queue_item *item = CUTILS_DLIST_CONTAINER(it, queue_item, link);
        cctx_release(item->ctx);
        free(item);
        ++released;
    }
    osup_mutex_lock(report_lock());
    // Counted only after the releases, so cctx_memory_report_references may briefly include a
    // reference already dropped but does not miss one still held.
    queue->given_back += released;
    osup_mutex_unlock(report_lock());
}

void cctx_memory_state_changed(cctx_context *ctx)
{
    osup_mutex_lock(report_lock());
    if (!report.started || report.quit || !cctxp_report_queue_add(&report.queue, ctx)) {
        osup_mutex_unlock(report_lock());
        return;
    }
    osup_mutex_unlock(report_lock());

    osup_mutex_lock(report_lock());
    // The mutex was free for a moment, so the thread may have been stopped since; the semaphore is
    // posted only while `started` holds.
    if (report.started && !report.wake_pending) {
        osup_sem_post(&report.sem);
        report.wake_pending = true;
    }
    osup_mutex_unlock(report_lock());
}

uint32_t cctx_memory_report_references(uint32_t *asked)
{
    osup_mutex_lock(report_lock());
    // With 5 queued and 3 given back, the queue holds 2 references. A caller can subtract these
    // from a context count to leave out the borrowed ones.
    uint32_t held = report.queue.queued - report.queue.given_back;
    *asked = report.queue.queued;
    osup_mutex_unlock(report_lock());
    return held;
}

int cctx_histogram_dump_start(void)
{
    osup_mutex_lock(report_lock());
    if (report.started) {
        osup_mutex_unlock(report_lock());
        return 0;
    }
    int status = 1;
    cctxp_report_queue_init(&report.queue);
    if (osup_sem_init(&report.sem, 0) == 0) {
        report.size = cctxp_memory_report_buffer_size();
        report.buffer = (char *)malloc(report.size);
        // The buffer and semaphore must exist before the thread does, as it uses both without
        // further checks.
        if (report.buffer && osup_thread_create(&report.thread, report_thread_main, NULL) == 0) {
            report.started = true;
            status = 0;
        } else {
            free(report.buffer);
            report.buffer = NULL;
            osup_sem_term(&report.sem);
        }
    }
    if (status != 0)
        cctxp_report_queue_term(&report.queue);
    osup_mutex_unlock(report_lock());
    return status;
}

void cctx_histogram_dump_stop(void)
{
    osup_mutex_lock(report_lock());
    if (!report.started) {
        osup_mutex_unlock(report_lock());
        return;
    }
    report.quit = true;
    // A wake-up already pending is enough, because the thread reads `quit` only after waking and
    // locking.
    if (!report.wake_pending) {
        osup_sem_post(&report.sem);
        report.wake_pending = true;
    }
    osup_mutex_unlock(report_lock());
    // Joined with the mutex free, because the thread needs it to take and finish its last batch;
    // holding it here would deadlock.
    pthread_join(report.thread, NULL);

    osup_mutex_lock(report_lock());
    /* Requests queued after the thread took its last batch hold references too. */
    cutils_dlist left = cctxp_report_queue_take(&report.queue);
    free(report.buffer);
    report.buffer = NULL;
    osup_sem_term(&report.sem);
    cctxp_report_queue_term(&report.queue);
    report.started = report.quit = report.wake_pending = false;
    osup_mutex_unlock(report_lock());
    while (cutils_dlist_item *it = cutilsp_dlist_pop_front(&left)) {
        queue_item *item = CUTILS_DLIST_CONTAINER(it, queue_item, link);
        cctx_release(item->ctx);
        free(item);
    }
}

} // extern "C"
