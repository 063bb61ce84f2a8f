/*
 * The hardware-counter stream: samples the GPU's counters periodically through the kernel's counter reader and
 * sends each sample as a list of (counter id, value) pairs on stream 3, after a catalogue of counter names on
 * stream 2. Which counters and how often is set by the environment at start-up and by the client's
 * "VESK_GPUPERF_PERIOD" command at any time.
 *
 * The sampler keeps a kernel connection of its own: it reconfigures (a new counter reader) whenever asked, for as
 * long as the instrumentation core runs, which can be longer than the context that started it.
 */
#include <atomic>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base_context.h"
#include "base_hwcnt_reader.h"
#include "cdbg_env.h"
#include "cdbg_print.h"
#include "cinstr_context.h"
#include "cinstr_rpc.h"
#include "cinstr_transport.h"
#include "cinstrp_hwc.h"
#include "osu_thread.h"

namespace {

/* Counter names per block (job manager, tiler, memory system, shader cores); reserved indices are NULL. */
const char *const kCounterNames[4][64] = {
    /* JM */ {
        nullptr, nullptr, nullptr, nullptr,
        "MESSAGES_SENT", "MESSAGES_RECEIVED", "GPU_ACTIVE", "IRQ_ACTIVE",
        "JS0_JOBS", "JS0_TASKS", "JS0_ACTIVE", nullptr,
        "JS0_WAIT_READ", "JS0_WAIT_ISSUE", "JS0_WAIT_DEPEND", "JS0_WAIT_FINISH",
        "JS1_JOBS", "JS1_TASKS", "JS1_ACTIVE", nullptr,
        "JS1_WAIT_READ", "JS1_WAIT_ISSUE", "JS1_WAIT_DEPEND", "JS1_WAIT_FINISH",
        "JS2_JOBS", "JS2_TASKS", "JS2_ACTIVE", nullptr,
        "JS2_WAIT_READ", "JS2_WAIT_ISSUE", "JS2_WAIT_DEPEND", "JS2_WAIT_FINISH",
        nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
    },
    /* TILER */ {
        nullptr, nullptr, nullptr, nullptr,
        "TILER_ACTIVE", "JOBS_PROCESSED", "TRIANGLES", "LINES",
        "POINTS", "FRONT_FACING", "BACK_FACING", "PRIM_VISIBLE",
        "PRIM_CULLED", "PRIM_CLIPPED", "PRIM_SAT_CULLED", nullptr,
        nullptr, "BUS_READ", nullptr, "BUS_WRITE",
        "LOADING_DESC", "IDVS_POS_SHAD_REQ", "IDVS_POS_SHAD_WAIT", "IDVS_POS_SHAD_STALL",
        "IDVS_POS_FIFO_FULL", "PREFETCH_STALL", "VCACHE_HIT", "VCACHE_MISS",
        "VCACHE_LINE_WAIT", "VFETCH_POS_READ_WAIT", "VFETCH_VERTEX_WAIT", "VFETCH_STALL",
        "PRIMASSY_STALL", "BBOX_GEN_STALL", "IDVS_VBU_HIT", "IDVS_VBU_MISS",
        "IDVS_VBU_LINE_DEALLOCATE", "IDVS_VAR_SHAD_REQ", "IDVS_VAR_SHAD_STALL", "BINNER_STALL",
        "ITER_STALL", "COMPRESS_MISS", "COMPRESS_STALL", "PCACHE_HIT",
        "PCACHE_MISS", "PCACHE_MISS_STALL", "PCACHE_EVICT_STALL", "PMGR_PTR_WR_STALL",
        "PMGR_PTR_RD_STALL", "PMGR_CMD_WR_STALL", "WRBUF_ACTIVE", "WRBUF_HIT",
        "WRBUF_MISS", "WRBUF_NO_FREE_LINE_STALL", "WRBUF_NO_AXI_ID_STALL", "WRBUF_AXI_STALL",
        nullptr, nullptr, nullptr, "UTLB_TRANS",
        "UTLB_TRANS_HIT", "UTLB_TRANS_STALL", "UTLB_TRANS_MISS_DELAY", "UTLB_MMU_REQ",
    },
    /* MMU_L2C */ {
        nullptr, nullptr, nullptr, nullptr,
        "MMU_REQUESTS", nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
        "L2_RD_MSG_IN", "L2_RD_MSG_IN_STALL", "L2_WR_MSG_IN", "L2_WR_MSG_IN_STALL",
        "L2_SNP_MSG_IN", "L2_SNP_MSG_IN_STALL", "L2_RD_MSG_OUT", "L2_RD_MSG_OUT_STALL",
        "L2_WR_MSG_OUT", "L2_ANY_LOOKUP", "L2_READ_LOOKUP", "L2_WRITE_LOOKUP",
        "L2_EXT_SNOOP_LOOKUP", "L2_EXT_READ", "L2_EXT_READ_NOSNP", "L2_EXT_READ_UNIQUE",
        "L2_EXT_READ_BEATS", "L2_EXT_AR_STALL", "L2_EXT_AR_CNT_Q1", "L2_EXT_AR_CNT_Q2",
        "L2_EXT_AR_CNT_Q3", "L2_EXT_RRESP_0_127", "L2_EXT_RRESP_128_191", "L2_EXT_RRESP_192_255",
        "L2_EXT_RRESP_256_319", "L2_EXT_RRESP_320_383", "L2_EXT_WRITE", "L2_EXT_WRITE_NOSNP_FULL",
        "L2_EXT_WRITE_NOSNP_PTL", "L2_EXT_WRITE_SNP_FULL", "L2_EXT_WRITE_SNP_PTL", "L2_EXT_WRITE_BEATS",
        "L2_EXT_W_STALL", "L2_EXT_AW_CNT_Q1", "L2_EXT_AW_CNT_Q2", "L2_EXT_AW_CNT_Q3",
        "L2_EXT_SNOOP", "L2_EXT_SNOOP_STALL", "L2_EXT_SNOOP_RESP_CLEAN", "L2_EXT_SNOOP_RESP_DATA",
        "L2_EXT_SNOOP_INTERNAL", nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
    },
    /* SC */ {
        nullptr, nullptr, nullptr, nullptr,
        "FRAG_ACTIVE", "FRAG_PRIMITIVES", "FRAG_PRIM_RAST", "FRAG_FPK_ACTIVE",
        "FRAG_STARVING", "FRAG_WARPS", "FRAG_PARTIAL_WARPS", "FRAG_QUADS_RAST",
        "FRAG_QUADS_EZS_TEST", "FRAG_QUADS_EZS_UPDATE", "FRAG_QUADS_EZS_KILL", "FRAG_LZS_TEST",
        "FRAG_LZS_KILL", nullptr, "FRAG_PTILES", "FRAG_TRANS_ELIM",
        "QUAD_FPK_KILLER", nullptr, "COMPUTE_ACTIVE", "COMPUTE_TASKS",
        "COMPUTE_WARPS", "COMPUTE_STARVING", "EXEC_CORE_ACTIVE", "EXEC_ACTIVE",
        "EXEC_INSTR_COUNT", "EXEC_INSTR_DIVERGED", "EXEC_INSTR_STARVING", "ARITH_INSTR_SINGLE_FMA",
        "ARITH_INSTR_DOUBLE", "ARITH_INSTR_MSG", "ARITH_INSTR_MSG_ONLY", "TEX_MSGI_NUM_QUADS",
        "TEX_DFCH_NUM_PASSES", "TEX_DFCH_NUM_PASSES_MISS", "TEX_DFCH_NUM_PASSES_MIP_MAP", "TEX_TIDX_NUM_SPLIT_MIP_MAP",
        "TEX_TFCH_NUM_LINES_FETCHED", "TEX_TFCH_NUM_LINES_FETCHED_BLOCK_COMPRESSED", "TEX_TFCH_NUM_OPERATIONS", "TEX_FILT_NUM_OPERATIONS",
        "LS_MEM_READ_FULL", "LS_MEM_READ_SHORT", "LS_MEM_WRITE_FULL", "LS_MEM_WRITE_SHORT",
        "LS_MEM_ATOMIC", "VARY_INSTR", "VARY_SLOT_32", "VARY_SLOT_16",
        "ATTR_INSTR", "ARITH_INSTR_FP_MUL", "BEATS_RD_FTC", "BEATS_RD_FTC_EXT",
        "BEATS_RD_LSC", "BEATS_RD_LSC_EXT", "BEATS_RD_TEX", "BEATS_RD_TEX_EXT",
        "BEATS_RD_OTHER", "BEATS_WR_LSC", "BEATS_WR_TIB", nullptr,
    },
};

// Sampling starts or changes by storing STATE_RECONFIGURE; the sampler itself moves on to
// STATE_SAMPLING. A failure, an interval of zero or less, or the end of the core leads to
// STATE_STOPPED, which ends the thread's loop. STATE_IDLE means that no sampler was started since
// the last initialisation, or that its thread could not be created.
enum : int { STATE_RECONFIGURE = 0, STATE_SAMPLING = 1, STATE_STOPPED = 2, STATE_IDLE = 3 };

// A counter's id on the wire is its block's base plus its index in the block, so shader core
// counter 4, FRAG_ACTIVE, is 192 + 4 = 196. The same four numbers are the start_index values the
// client's command accepts.
constexpr uint32_t kBlockBase[4] = {0, 64, 128, 192};
// The largest number of microseconds whose count in nanoseconds still fits 32 bits: 4294967 * 1000
// = 4294967000, while one more would pass 4294967295 and wrap to a tiny period.
constexpr uint32_t kIntervalCapUs = 4294967;
constexpr uint32_t kReaderBuffers = 16;
// One job manager, one tiler, up to 64 cache slices and one entry for each bit of a 64-bit core
// mask.
constexpr size_t kLayoutMax = 2 + 64 + 64;

// State shared by the sampler thread, the command handler and the start and stop of the core. The
// atomics carry requests to the sampler; the layout, the samples manager and the base context are
// set up before the thread starts and released after it is joined.
struct hwc_stream {
    bool enabled;
    uint8_t layout[kLayoutMax];
    size_t layout_length;
    cinstr_buffer_manager *samples;
    std::atomic<int> state;
    // Microseconds as the environment or the client gave them, not yet capped. Zero or less asks a
    // running sampler to stop.
    std::atomic<int32_t> interval_us;
    // One bit per counter, indexed by block in the order of kCounterNames.
    std::atomic<uint64_t> masks[4];
    pthread_t thread;
    // True while the thread handle still has to be joined, even if the sampler has already left
    // its loop by itself.
    bool thread_started;
    pthread_mutex_t lock; /* guards the current reader between the sampler and a stopping core */
    base_hwcnt_reader *reader;
    base_context base;
};

hwc_stream g_hwc = {false, {0}, 0, NULL, {3}, {0}, {{0}, {0}, {0}, {0}}, 0, false, PTHREAD_MUTEX_INITIALIZER, NULL, {}};

// The put functions store the low byte first whatever the host's byte order, and byte by byte,
// because entries of 6 bytes leave most values unaligned. 0x1234 becomes 34 12.
void put_u16(uint8_t *at, uint16_t value)
{
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

void put_u32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (uint8_t)(value >> (8 * i));
}

void put_u64(uint8_t *at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = (uint8_t)(value >> (8 * i));
}

// The layout holds one byte per block of the dump, so a byte search tells whether a type occurs at
// all.
bool has_block(const uint8_t *layout, size_t length, uint8_t type)
{
    return memchr(layout, type, length) != NULL;
}

uint32_t selected(uint64_t mask)
{
    return (uint32_t)__builtin_popcountll(mask);
}

/* The reader's 16-bit enable mask of a block: bit k when any of counters 4k to 4k+3 is selected. */
uint32_t enable_mask(uint64_t mask)
{
    uint32_t enables = 0;
    for (unsigned k = 0; k < 16; ++k)
        if ((mask >> (4 * k)) & 0xf)
            enables |= 1u << k;
    return enables;
}

// Sends all counter names as one message, in two passes: the first adds up the exact size, the
// second writes the entries. Both must use the same entry format, or the writes no longer match
// the buffer acquired for them.
int send_catalogue(void)
{
    uint32_t size = 0;
    // An entry is a 2-byte id, a 4-byte length, the 5-byte prefix, the name and its zero byte. The
    // length counts only what follows it: for LINES that is 5 + 5 + 1 = 11, and the whole entry
    // takes 17 bytes under id 64 + 7 = 71.
    for (uint32_t block = 0; block < 4; ++block)
        for (uint32_t index = 0; index < 64; ++index)
            if (const char *name = kCounterNames[block][index])
                size += 2 + 4 + 5 + (uint32_t)strlen(name) + 1;
    cinstr_buffer_manager *manager;
    if (int status = cinstr_buffer_manager_init(&manager, CINSTR_STREAM_HWC_CATALOGUE,
                                                CINSTR_BUFFER_MANAGER_LARGE_MESSAGES))
        return status;
    if (uint8_t *at = (uint8_t *)cinstr_buffer_manager_acquire_msg_buffer(manager, size)) {
        for (uint32_t block = 0; block < 4; ++block)
            for (uint32_t index = 0; index < 64; ++index) {
                const char *name = kCounterNames[block][index];
                if (!name)
                    continue;
                uint32_t length = 5 + (uint32_t)strlen(name) + 1;
                put_u16(at, (uint16_t)(kBlockBase[block] + index));
                put_u32(at + 2, length);
                memcpy(at + 6, "TWOx_", 5);
                // length - 5 is the name together with its terminating zero.
                memcpy(at + 11, name, length - 5);
                at += 6 + length;
            }
        cinstr_buffer_manager_release_msg_buffer(manager);
    }
    cinstr_buffer_manager_term(manager);
    return 0;
}

/* Emits one sample; 3 when no buffer could be had. */
int emit_sample(const base_hwcnt_reader_buffer &buffer, const uint64_t masks[4], uint32_t sample_size)
{
    // With no counter selected there is nothing to send, which is no failure: the sampler goes on
    // and takes up masks set later.
    if (!(masks[0] | masks[1] | masks[2] | masks[3]))
        return 0;
    // The 8 bytes are the timestamp. With all 256 counters selected a sample takes 8 + 256 * 6 =
    // 1544 bytes.
    uint8_t *at = (uint8_t *)cinstr_buffer_manager_acquire_msg_buffer(g_hwc.samples, 8 + sample_size);
    if (!at)
        return 3;
    cinstrp_hwc_format_sample(g_hwc.layout, g_hwc.layout_length, masks, (const uint32_t *)buffer.address,
                              buffer.timestamp, at);
    cinstr_buffer_manager_release_msg_buffer(g_hwc.samples);
    cinstr_buffer_manager_flush(g_hwc.samples);
    return 0;
}

// Swaps the pointer under the lock but ends the old reader after unlocking. By then a stopping
// core can no longer find the old reader, so it cannot call stop on one that is being torn down.
// NULL just drops the current reader.
void replace_reader(base_hwcnt_reader *reader)
{
    pthread_mutex_lock(&g_hwc.lock);
    base_hwcnt_reader *old = g_hwc.reader;
    g_hwc.reader = reader;
    pthread_mutex_unlock(&g_hwc.lock);
    if (old)
        base_hwcnt_reader_term(old);
}

// Runs until the state is STATE_STOPPED. Each turn either rebuilds the reader from the requested
// interval and masks or passes one sample on. The first turn is a reconfiguration, since
// start_sampling sets that state before it creates the thread.
void *sampler_thread(void *)
{
    osup_thread_setname("vesk-cinstr-hwcf");
    /* The sampler writes from the masks it sized its messages with at the last reconfiguration, never from the
     * live ones a remote command may change meanwhile. */
    uint64_t masks[4] = {0, 0, 0, 0};
    uint32_t sample_size = 0;
    int timeout_ms = 0;
    while (g_hwc.state.load() != STATE_STOPPED) {
        if (g_hwc.state.load() == STATE_RECONFIGURE) {
            // One command sets the mask of a single block, so a client selecting several blocks
            // sends several commands. Those arriving during these 200 ms find the state already at
            // STATE_RECONFIGURE and are covered by one new reader. A signal merely shortens the
            // wait.
            if (usleep(200000) != 0 && errno != EINTR) {
                g_hwc.state.store(STATE_STOPPED);
                break;
            }
            int expected = STATE_RECONFIGURE;
            // The state changes before the interval and masks are read. A command that comes after
            // this point sets STATE_RECONFIGURE again and gets another turn; with the reads first,
            // its values could be missed. The exchange fails when the core has stopped the sampler
            // meanwhile, and the loop then ends.
            if (!g_hwc.state.compare_exchange_strong(expected, STATE_SAMPLING))
                continue;
            int32_t interval = g_hwc.interval_us.load();
            if (interval <= 0) {
                g_hwc.state.store(STATE_STOPPED);
                break;
            }
            uint32_t interval_us = (uint32_t)interval > kIntervalCapUs ? kIntervalCapUs : (uint32_t)interval;
            // Waits for a sample for up to sixteen periods, in milliseconds: a period of 1000
            // microseconds gives 16 ms.
            timeout_ms = (int)((uint64_t)interval_us * 16 / 1000);
            // The old reader goes before the new one is created, so the sampler never holds two.
            replace_reader(NULL);
            for (int block = 0; block < 4; ++block)
                masks[block] = g_hwc.masks[block].load();
            // The reader takes the shader cores second, unlike the tables here, where they come
            // last.
            const uint32_t enables[4] = {enable_mask(masks[CINSTR_HWC_BLOCK_JM]), enable_mask(masks[CINSTR_HWC_BLOCK_SC]),
                                         enable_mask(masks[CINSTR_HWC_BLOCK_TILER]),
                                         enable_mask(masks[CINSTR_HWC_BLOCK_MMU_L2C])};
            base_hwcnt_reader *reader;
            if (base_hwcnt_reader_init(&reader, &g_hwc.base, kReaderBuffers, enables) != 0) {
                g_hwc.state.store(STATE_STOPPED);
                break;
            }
            // Published before sampling starts, so that a stopping core can already reach this
            // reader.
            replace_reader(reader);
            if (base_hwcnt_reader_sample_periodic(reader, interval_us * 1000u) != 0) {
                g_hwc.state.store(STATE_STOPPED);
                break;
            }
            sample_size = cinstrp_hwc_sample_size(g_hwc.layout, g_hwc.layout_length, masks);
            continue;
        }
        base_hwcnt_reader_buffer buffer;
        // Once the thread runs, only the sampler changes the reader pointer, so it reads it here
        // without the lock.
        if (base_hwcnt_reader_get_buffer(g_hwc.reader, &buffer, timeout_ms) != 0) {
            g_hwc.state.store(STATE_STOPPED);
            break;
        }
        // Success without an address means there is no sample to send or give back. The loop then
        // looks at the state again, which is also how a request is noticed while no samples
        // arrive.
        if (!buffer.address)
            continue;
        int emitted = emit_sample(buffer, masks, sample_size);
        // The buffer goes back even when the sample could not be sent, and only after formatting,
        // which reads the counters straight from it.
        int returned = base_hwcnt_reader_put_buffer(g_hwc.reader);
        if (emitted != 0 || returned != 0)
            g_hwc.state.store(STATE_STOPPED);
    }
    replace_reader(NULL);
    return NULL;
}

/* Starts or reconfigures the sampler for the stored interval; 3 when the thread cannot start. */
int start_sampling(void)
{
    int expected = STATE_SAMPLING;
    if (g_hwc.state.compare_exchange_strong(expected, STATE_RECONFIGURE))
        return 0; /* a running sampler reconfigures */
    // The failed exchange has left the actual state in expected. If it is STATE_RECONFIGURE,
    // nothing is left to do: the pending turn will read the new values.
    if ((expected == STATE_STOPPED || expected == STATE_IDLE) && g_hwc.interval_us.load() > 0) {
        if (expected == STATE_STOPPED && g_hwc.thread_started) {
            // A sampler that stopped by itself has not been joined yet; this must happen before
            // its handle is overwritten.
            pthread_join(g_hwc.thread, NULL);
            g_hwc.thread_started = false;
        }
        g_hwc.state.store(STATE_RECONFIGURE);
        if (osup_thread_create(&g_hwc.thread, sampler_thread, NULL) != 0) {
            // Back to idle, so a later command can try again and the core's end finds no sampler
            // to stop.
            g_hwc.state.store(STATE_IDLE);
            return 3;
        }
        g_hwc.thread_started = true;
    }
    return 0;
}

// Leaves the flag alone when the variable is missing, so one flag can gather the answer over
// several calls. Base 0 accepts 0x1f, 31 and 037 as the same mask.
uint64_t env_mask(const char *name, bool *set)
{
    char text[CDBG_ENV_MAX_LEN + 1];
    if (cdbg_env_get(name, text, sizeof text) < 0)
        return 0;
    *set = true;
    return strtoull(text, NULL, 0);
}

void start_from_environment(void)
{
    char text[CDBG_ENV_MAX_LEN + 1];
    if (cdbg_env_get("VESK_HWC_DUMP_SAMPLING_INTERVAL", text, sizeof text) < 0)
        return;
    long interval = strtol(text, NULL, 10);
    if (interval != 0) {
        static const char *const names[4] = {"VESK_HWC_DUMP_JM_MAP", "VESK_HWC_DUMP_TILER_MAP",
                                              "VESK_HWC_DUMP_MMU_L2C_MAP", "VESK_HWC_DUMP_SC_MAP"};
        bool any = false;
        for (int block = 0; block < 4; ++block)
            g_hwc.masks[block].store(env_mask(names[block], &any));
        // Only a warning: sampling is still requested below, and the client's command can supply a
        // mask later.
        if (!any)
            cdbg_print_to_error_channel("HWC stream enabling was attempted, however no counter mask was set.\n");
    }
    // Clamped rather than cut to 32 bits: 4294967297 would otherwise turn into a period of 1
    // microsecond.
    g_hwc.interval_us.store(interval < INT32_MIN ? INT32_MIN : interval > INT32_MAX ? INT32_MAX : (int32_t)interval);
    (void)start_sampling();
}

} // namespace

extern "C" {

// NULL stands both for a reserved index and for one out of range.
const char *cinstrp_hwc_counter_name(uint32_t block, uint32_t index)
{
    return block < 4 && index < 64 ? kCounterNames[block][index] : NULL;
}

uint32_t cinstrp_hwc_catalogue_count(void)
{
    uint32_t count = 0;
    for (uint32_t block = 0; block < 4; ++block)
        for (uint32_t index = 0; index < 64; ++index)
            count += kCounterNames[block][index] != NULL;
    return count;
}

// Describes the dump's blocks in order and returns the full count even when the capacity is
// smaller; entries beyond it are counted but not written. Two slices and core mask 0xb give job
// manager, tiler, memory, memory, core, core, absent, core: length 8.
size_t cinstrp_initialise_hwc_memory_layout(uint32_t l2_slices, uint64_t core_mask, uint8_t *layout, size_t capacity)
{
    size_t length = 0;
    auto add = [&](uint8_t type) {
        if (length < capacity)
            layout[length] = type;
        ++length;
    };
    add(CINSTR_HWC_JM);
    add(CINSTR_HWC_TILER);
    for (uint32_t slice = 0; slice < l2_slices; ++slice)
        add(CINSTR_HWC_MEMORY);
    // Ends after the highest core present. Gaps below it keep an entry because the dump position
    // is computed from the entry's index. Testing bit < 64 first avoids a shift by 64, which is
    // undefined.
    for (unsigned bit = 0; bit < 64 && (core_mask >> bit) != 0; ++bit)
        add((core_mask >> bit) & 1 ? CINSTR_HWC_CORE : CINSTR_HWC_ABSENT);
    return length;
}

// Counts the entry bytes cinstrp_hwc_format_sample will write, without the timestamp, so the two
// must change together. Slices are merged into one set of entries, and so are cores: 3 job manager
// and 2 shader core counters on four cores take 6 * 3 + 6 * 2 = 30 bytes.
uint32_t cinstrp_hwc_sample_size(const uint8_t *layout, size_t length, const uint64_t masks[4])
{
    uint32_t size = 0;
    for (size_t i = 0; i < length; ++i) {
        if (layout[i] == CINSTR_HWC_JM)
            size += 6 * selected(masks[CINSTR_HWC_BLOCK_JM]);
        else if (layout[i] == CINSTR_HWC_TILER)
            size += 6 * selected(masks[CINSTR_HWC_BLOCK_TILER]);
    }
    if (has_block(layout, length, CINSTR_HWC_MEMORY))
        size += 6 * selected(masks[CINSTR_HWC_BLOCK_MMU_L2C]);
    if (has_block(layout, length, CINSTR_HWC_CORE))
        size += 6 * selected(masks[CINSTR_HWC_BLOCK_SC]);
    return size;
}

// Writes the timestamp, then 6 bytes per selected counter, and returns the bytes written; with all
// masks empty it writes nothing, not even the timestamp. Job manager and tiler values are copied,
// memory slices are summed and cores are averaged.
size_t cinstrp_hwc_format_sample(const uint8_t *layout, size_t length, const uint64_t masks[4], const uint32_t *dump,
                                 uint64_t timestamp, uint8_t *out)
{
    if (!(masks[0] | masks[1] | masks[2] | masks[3]))
        return 0;
    uint8_t *at = out;
    put_u64(at, timestamp);
    at += 8;
    auto entry = [&](uint32_t id, uint32_t value) {
        put_u16(at, (uint16_t)id);
        put_u32(at + 2, value);
        at += 6;
    };
    // Summed in 64 bits, so adding up many 32-bit counters cannot overflow before the cores are
    // averaged.
    uint64_t memory[64] = {0}, cores[64] = {0};
    uint32_t core_count = 0;
    for (size_t i = 0; i < length; ++i) {
        // Every layout entry, absent cores included, takes up 64 counters in the dump.
        const uint32_t *block = dump + i * 64;
        switch (layout[i]) {
        case CINSTR_HWC_JM:
        case CINSTR_HWC_TILER: {
            uint32_t which = layout[i] == CINSTR_HWC_JM ? CINSTR_HWC_BLOCK_JM : CINSTR_HWC_BLOCK_TILER;
            for (uint32_t index = 0; index < 64; ++index)
                if ((masks[which] >> index) & 1)
                    entry(kBlockBase[which] + index, block[index]);
            break;
        }
        case CINSTR_HWC_MEMORY:
            for (uint32_t index = 0; index < 64; ++index)
                memory[index] += block[index];
            break;
        case CINSTR_HWC_CORE:
            ++core_count;
            for (uint32_t index = 0; index < 64; ++index)
                cores[index] += block[index];
            break;
        default:
            break;
        }
    }
    if (has_block(layout, length, CINSTR_HWC_MEMORY))
        for (uint32_t index = 0; index < 64; ++index)
            if ((masks[CINSTR_HWC_BLOCK_MMU_L2C] >> index) & 1)
                entry(128 + index, (uint32_t)memory[index]);
    if (core_count > 0)
        for (uint32_t index = 0; index < 64; ++index)
            if ((masks[CINSTR_HWC_BLOCK_SC] >> index) & 1)
                entry(192 + index, (uint32_t)(cores[index] / core_count));
    return (size_t)(at - out);
}

int cinstrp_hwc_stream_state(void)
{
    return g_hwc.state.load();
}

// Handles the client's command with 16 bytes of arguments: a signed period, the block's first
// counter id and a 64-bit mask. A period of 1000 with start 192 and mask 0x30 selects shader core
// counters 4 and 5, ids 196 and 197. The other blocks keep their masks.
int cinstrp_hwc_stream_gpuperf_period(uint32_t, const uint8_t *arguments, uint32_t size)
{
    if (size < 16)
        return 3;
    int32_t interval;
    uint32_t start_index;
    uint64_t enable_map;
    // Copied out because the argument bytes need not be aligned for these types.
    memcpy(&interval, arguments, 4);
    memcpy(&start_index, arguments + 4, 4);
    memcpy(&enable_map, arguments + 8, 8);
    g_hwc.interval_us.store(interval);
    // A request to stop needs no block, so its start index and mask are ignored.
    if (interval > 0) {
        int block = -1;
        for (int i = 0; i < 4; ++i)
            if (start_index == kBlockBase[i])
                block = i;
        if (block < 0)
            return 3;
        g_hwc.masks[block].store(enable_map);
    }
    return start_sampling();
}

// Sets up the context, the layout, the catalogue and the samples manager before the command is
// registered, since a command may start the sampler, which uses them. The command is registered
// even when the stream is disabled, but without a handler.
int cinstrp_hwc_stream_init(void)
{
    g_hwc.enabled = cinstr_config_get()->hwc_stream_enabled != 0;
    g_hwc.thread_started = false;
    g_hwc.reader = NULL;
    g_hwc.samples = NULL;
    g_hwc.state.store(STATE_IDLE);
    g_hwc.interval_us.store(0);
    for (std::atomic<uint64_t> &mask : g_hwc.masks)
        mask.store(0);
    if (g_hwc.enabled) {
        if (!base_context_init(&g_hwc.base, 1))
            return 3;
        const base_gpu_props *props = _vesk_base_get_gpu_props(&g_hwc.base);
        // Without GPU properties one slice and one core are assumed.
        g_hwc.layout_length =
            cinstrp_initialise_hwc_memory_layout(props ? props->l2_num_slices : 1, props ? props->group[0].core_mask : 1,
                                                 g_hwc.layout, kLayoutMax);
        // The returned length may count entries that did not fit; later code walks the layout by
        // this length and must stay inside the array.
        if (g_hwc.layout_length > kLayoutMax)
            g_hwc.layout_length = kLayoutMax;
        int status = send_catalogue();
        if (status == 0)
            status = cinstr_buffer_manager_init(&g_hwc.samples, CINSTR_STREAM_HWC_SAMPLES,
                                                CINSTR_BUFFER_MANAGER_LARGE_MESSAGES);
        if (status != 0) {
            base_context_term(&g_hwc.base);
            return status;
        }
    }
    uint32_t id;
    int status = cinstr_qipe_rpc_register_command("VESK_GPUPERF_PERIOD", "iIL", "microseconds, start_index, enable_map",
                                                  g_hwc.enabled ? cinstrp_hwc_stream_gpuperf_period : NULL, &id);
    if (status != 0) {
        if (g_hwc.enabled) {
            cinstr_buffer_manager_term(g_hwc.samples);
            base_context_term(&g_hwc.base);
        }
        return status;
    }
    // Comes last, because it may start the sampler at once.
    if (g_hwc.enabled)
        start_from_environment();
    return 0;
}

void cinstrp_hwc_stream_term(void)
{
    // Also makes a second call harmless, as the flag is cleared at the end.
    if (!g_hwc.enabled)
        return;
    if (g_hwc.state.load() != STATE_IDLE) {
        // Set before the reader is stopped, so that the woken sampler finds STATE_STOPPED and
        // leaves its loop instead of waiting again.
        g_hwc.state.store(STATE_STOPPED);
        /* A sampler waiting for a sample is woken rather than left to its time-out. */
        pthread_mutex_lock(&g_hwc.lock);
        if (g_hwc.reader)
            base_hwcnt_reader_stop(g_hwc.reader);
        pthread_mutex_unlock(&g_hwc.lock);
        if (g_hwc.thread_started)
            pthread_join(g_hwc.thread, NULL);
        g_hwc.thread_started = false;
    }
    // Only after the join: until then the sampler may still write to this manager and use a reader
    // built on the context.
    cinstr_buffer_manager_term(g_hwc.samples);
    g_hwc.samples = NULL;
    base_context_term(&g_hwc.base);
    g_hwc.enabled = false;
}

} // extern "C"
