// The configuration store: one string-keyed map of values read from the configuration file and the
// environment.
//
// Each value is one malloc'd block: a flags word, then the NUL-terminated text.
#include "cdbg_env.h"
#include "cdbg_env_internal.h"
#include "cdbg_init.h"
#include "cdbg_print.h"

#include "cutils_cstr.h"
#include "cutils_map.h"
#include "stdlib_env.h"
#include "stdlib_file.h"

#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Builds the string-keyed store from two sources: the configuration file is parsed line by line,
// then the environment is walked, so an environment value replaces one from the file. Start-up,
// rereading and the setters all reach the map through storeValue, while readers copy text out
// under storeMutex, so no pointer into an entry leaves the lock. The flags word records whether an
// entry came from a process-specific line, and it outlives later replacements. cdbgp_env_init must
// succeed before anything else here locks the mutex, and cdbgp_env_term ends that period.
enum : uint32_t { entryProcessSpecific = 1 };

struct EnvValue {
    uint32_t flags;
    char text[];
};

// Limits keys and values alike, counted without the NUL; buffers holding one are therefore
// maxLength + 1 bytes.
constexpr size_t maxLength = CDBG_ENV_MAX_LEN;
constexpr size_t lineBufferSize = 2048;
constexpr size_t cmdlineReadSize = 512;
const char environmentPrefix[] = "VESK";

pthread_mutex_t storeMutex;
cutils_str_map store;
// Set between init and term; checked before the mutex is touched, so that a lookup outside that
// window never locks a mutex that does not exist.
std::atomic<bool> storeReady{false};

// Goes to the emergency channel because that path never calls cdbgp_ensure_init. The channel-based
// prints do, and on the thread running the start-up they would get 3 back and print nothing.
#define CDBGP_REPORT_INIT(...)                                                                                        \
    cdbgp_print_to_emergency_channel("INIT", cdbgp_module_to_str(CDBG_MODULE_CDBG), CDBG_LOCATION, __func__,        \
                                     __VA_ARGS__)

void *storeAlloc(void *, size_t size)
{
    return malloc(size);
}

// Call with storeMutex held and drop the result before unlocking, since storeValue frees an entry
// when it is replaced. Returns null for an unknown key.
EnvValue *lookup(const char *key)
{
    void *value = nullptr;
    cutils_str_map_get(&store, key, &value);
    return static_cast<EnvValue *>(value);
}

// Stores `value` (of `length` characters) under `key` with `flags`; the replaced value is freed.
int storeValue(const char *key, const char *value, size_t length, uint32_t flags)
{
    // The flexible array adds nothing to sizeof(EnvValue), so the text and its NUL are added by
    // hand: "abc" needs 4 + 3 + 1 = 8 bytes.
    EnvValue *entry = static_cast<EnvValue *>(malloc(sizeof(EnvValue) + length + 1));
    if (entry == nullptr)
        return 2;
    entry->flags = flags;
    memcpy(entry->text, value, length);
    entry->text[length] = '\0';
    // The old pointer has to be fetched before the insert overwrites it, and freed only after the
    // insert succeeds; on failure the new block is freed instead and the old one is left alone.
    EnvValue *old = lookup(key);
    int status = static_cast<int>(cutils_str_map_insert(&store, key, entry, true));
    if (status != 0) {
        free(entry);
        return status;
    }
    free(old);
    return 0;
}

// Replaces a value but keeps the flags of an entry that is there already.
int storeKeepingFlags(const char *key, const char *value, size_t length)
{
    EnvValue *old = lookup(key);
    // Keeping the flag matters when more lines are read later. If "app:VESK_X=1" was stored and
    // the environment then sets VESK_X to 2, the entry stays process-specific, so a plain line
    // "VESK_X=3" read afterwards is still ignored.
    return storeValue(key, value, length, old != nullptr ? old->flags : 0);
}

// Leaves the map full of dangling pointers, so callers must clear or terminate it before they
// release the mutex.
void freeValues()
{
    cutils_str_map_iter iter;
    cutils_str_map_iter_init(&iter, &store);
    void *value;
    while (cutils_str_map_iter_next(&iter, &value).ptr != nullptr)
        free(value);
}

class ConfigReader {
public:
    explicit ConfigReader(const char *processName) : processName(processName) {}

    // Reads the file line by line until its end or a line that stops the reading.
    void read(FILE *file)
    {
        char line[lineBufferSize];
        size_t length = 0;
        bool skipping = false;
        for (;;) {
            int c = getc(file);
            if (c == EOF) {
                // A last line without a linefeed is reported and dropped, not processed.
                if (length > 0 || skipping)
                    CDBGP_REPORT_INIT("No linefeed found at end of default configuration file");
                return;
            }
            if (c == '\n') {
                if (!skipping) {
                    line[length] = '\0';
                    if (!processLine(line))
                        return;
                }
                skipping = false;
                length = 0;
                continue;
            }
            if (skipping)
                continue;
            // One byte stays reserved for the NUL, so a line may hold 2047 characters. The
            // linefeed is tested earlier, which lets a line of exactly 2047 through; one more
            // character discards the whole line up to its linefeed.
            if (length == lineBufferSize - 1) {
                CDBGP_REPORT_INIT("Line of default configuration file is too long to be processed");
                skipping = true;
                continue;
            }
            line[length++] = static_cast<char>(c);
        }
    }

private:
    // Returns true to go on with the next line, also when this one is ignored, and false to stop
    // reading the file. Splits the line in place by writing a NUL over the '='.
    bool processLine(char *line)
    {
        if (line[0] == '#')
            return true;
        // The first '=' splits the line, so "A=b=c" gives key "A" and value "b=c". Blanks are not
        // trimmed: "A = b" gives the key "A " with its trailing space.
        char *equals = strchr(line, '=');
        if (equals == nullptr)
            return true;
        *equals = '\0';
        const char *key = line;
        const char *value = equals + 1;
        size_t keyLength = static_cast<size_t>(equals - line);
        size_t valueLength = strlen(value);
        if (keyLength == 0 || keyLength > maxLength || valueLength > maxLength)
            return true;

        // The key already ends at the former '=', so a colon inside the value is not seen here.
        const char *colon = strchr(key, ':');
        if (colon == nullptr) {
            // A process-specific value wins over a plain one, whichever comes first.
            EnvValue *old = lookup(key);
            if (old != nullptr && (old->flags & entryProcessSpecific))
                return true;
            return store(key, key, value, valueLength, 0);
        }

        const char *feature = colon + 1;
        size_t processLength = static_cast<size_t>(colon - key);
        // Rejects ":X", "app:" and "a:b:X". Unlike the ignored lines above, a malformed key ends
        // the reading, and the lines after it are not applied.
        if (processLength == 0 || *feature == '\0' || strchr(feature, ':') != nullptr) {
            CDBGP_REPORT_INIT("Correct format for process specific variable key is {PROCESS_NAME}%c{FEATURE_NAME}",
                              ':');
            CDBGP_REPORT_INIT("Failed to set variable %s=%s from default configuration file", key, value);
            return false;
        }
        if (strncmp(processName, key, processLength) != 0)
            return true;
        // Stored under the bare feature name, so lookups need not know the process. A later
        // matching process-specific line replaces an earlier one.
        return store(key, feature, value, valueLength, entryProcessSpecific);
    }

    // lineKey is the key as written in the file and serves only the message; key is the name it is
    // stored under.
    bool store(const char *lineKey, const char *key, const char *value, size_t valueLength, uint32_t flags)
    {
        if (storeValue(key, value, valueLength, flags) == 0)
            return true;
        CDBGP_REPORT_INIT("Failed to set variable %s=%s from default configuration file", lineKey, value);
        return false;
    }

    const char *processName;
};

void readEnvironment()
{
    stdlib_env_iter iter;
    int status = stdlib_env_iter_init(&iter);
    if (status != 0) {
        CDBGP_REPORT_INIT("Initialization of a handle to the system environment failed (%d)", status);
        return;
    }
    char name[maxLength + 1];
    char value[maxLength + 1];
    for (;;) {
        // Both sizes are in-out: capacity going in, full length coming out. They must be reset for
        // each variable.
        size_t nameLength = sizeof(name);
        size_t valueLength = sizeof(value);
        if (!stdlib_env_iter_next(&iter, name, &nameLength, value, &valueLength))
            return;
        // A length above maxLength means the copy was cut short, so the variable is skipped rather
        // than stored truncated.
        if (nameLength == 0 || nameLength > maxLength || valueLength > maxLength)
            continue;
        // The NUL of the prefix is left out of the comparison, so names that merely begin with it
        // match.
        if (strncmp(name, environmentPrefix, sizeof(environmentPrefix) - 1) != 0)
            continue;
        if (storeKeepingFlags(name, value, valueLength) != 0) {
            CDBGP_REPORT_INIT("Failed to set variable %s=%s from environment", name, value);
            return;
        }
    }
}

// Reads the configuration file, then the environment. The store mutex is held.
void readInLocked()
{
    FILE *file;
    // A file that cannot be opened is no error: the environment is still read.
    if (stdlib_file_open(&file, STDLIB_FILE_DIR_CONFIG, stdlib_config_file_name(), STDLIB_FILE_MODE_READ) == 0) {
        char processName[cmdlineReadSize + 1];
        cdbgp_env_process_name(processName, sizeof(processName));
        ConfigReader(processName).read(file);
        fclose(file);
    }
    readEnvironment();
}

} // namespace

extern "C" void cdbgp_env_process_name(char *buffer, size_t size)
{
    if (size == 0)
        return;
    // Set first so that each early return leaves an empty name. An empty name matches no
    // process-specific line, because the process part of such a line has at least one character.
    buffer[0] = '\0';
    char path[64];
    cutils_cstr_snprintf(path, sizeof(path), "/proc/%d/cmdline", static_cast<int>(getpid()));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char cmdline[cmdlineReadSize + 1];
    ssize_t length = read(fd, cmdline, cmdlineReadSize);
    close(fd);
    if (length <= 0)
        return;
    // The arguments are separated by NULs, so the string functions below see only the first:
    // "/usr/bin/app", NUL, "-v" yields "app".
    cmdline[length] = '\0';
    // The first argument ends at its NUL; its last path component is the process name.
    const char *slash = strrchr(cmdline, '/');
    const char *name = slash != nullptr ? slash + 1 : cmdline;
    size_t nameLength = strnlen(name, size - 1);
    memcpy(buffer, name, nameLength);
    buffer[nameLength] = '\0';
}

extern "C" void cdbgp_env_read_in(void)
{
    pthread_mutex_lock(&storeMutex);
    readInLocked();
    pthread_mutex_unlock(&storeMutex);
}

extern "C" void cdbgp_env_read_file(FILE *file, const char *process_name)
{
    pthread_mutex_lock(&storeMutex);
    ConfigReader(process_name).read(file);
    pthread_mutex_unlock(&storeMutex);
}

extern "C" void cdbgp_env_clear(void)
{
    pthread_mutex_lock(&storeMutex);
    freeValues();
    cutils_str_map_clear(&store);
    pthread_mutex_unlock(&storeMutex);
}

extern "C" int cdbgp_env_init(void)
{
    if (pthread_mutex_init(&storeMutex, nullptr) != 0) {
        CDBGP_REPORT_INIT("Initialization of spin lock failed (%d)", 1);
        return 3;
    }
    cutils_str_map_init(&store, nullptr, storeAlloc, free);
    pthread_mutex_lock(&storeMutex);
    // Set while the mutex is held, so a lookup that sees the flag still waits until the first
    // read-in is finished.
    storeReady = true;
    readInLocked();
    pthread_mutex_unlock(&storeMutex);
    return 0;
}

// Emptying and refilling happen under one lock, so readers never see a half-filled store. Values
// set with cdbg_env_set are dropped unless the file or the environment supplies them.
extern "C" void cdbgp_env_reread(void)
{
    pthread_mutex_lock(&storeMutex);
    freeValues();
    cutils_str_map_clear(&store);
    readInLocked();
    pthread_mutex_unlock(&storeMutex);
}

extern "C" void cdbgp_env_term(void)
{
    pthread_mutex_lock(&storeMutex);
    storeReady = false;
    freeValues();
    cutils_str_map_term(&store);
    pthread_mutex_unlock(&storeMutex);
    pthread_mutex_destroy(&storeMutex);
}

// Does not run the start-up, so parts that start after the store can read their settings while it
// is still in progress. Returns the full text length, or -1 when there is no value; an empty value
// gives 0.
extern "C" int cdbgp_env_get(const char *key, char *buffer, size_t size)
{
    if (!storeReady.load(std::memory_order_acquire))
        return -1;
    pthread_mutex_lock(&storeMutex);
    int length = -1;
    EnvValue *entry = storeReady ? lookup(key) : nullptr;
    if (entry != nullptr) {
        size_t full = strlen(entry->text);
        // With size 4, "hello" is copied as "hel" and 5 is returned, so a result of size or more
        // tells the caller the text was cut. Size 0 only asks for the length.
        if (size > 0) {
            size_t copied = full < size - 1 ? full : size - 1;
            memcpy(buffer, entry->text, copied);
            buffer[copied] = '\0';
        }
        length = static_cast<int>(full);
    }
    pthread_mutex_unlock(&storeMutex);
    return length;
}

extern "C" int cdbg_env_get(const char *key, char *buffer, size_t size)
{
    if (cdbgp_ensure_init() != 0)
        return -1;
    return cdbgp_env_get(key, buffer, size);
}

extern "C" int cdbg_env_set(const char *key, const char *value)
{
    int status = cdbgp_ensure_init();
    if (status != 0)
        return status;
    pthread_mutex_lock(&storeMutex);
    if (value == nullptr) {
        // Starts as null so that the free below does nothing when no value is handed back.
        void *old = nullptr;
        status = static_cast<int>(cutils_str_map_remove(&store, key, &old));
        free(old);
    } else {
        // The bound is one above the limit so that a text that is too long can be told from one
        // exactly at it. An over-long value gives 3 and leaves the current entry as it was.
        size_t length = cutils_cstr_len(value, maxLength + 1);
        status = length > maxLength ? 3 : storeKeepingFlags(key, value, length);
    }
    pthread_mutex_unlock(&storeMutex);
    return status;
}

// Returns 0 both for a missing key and for a failed start-up.
extern "C" int cdbg_env_check(const char *key)
{
    if (cdbgp_ensure_init() != 0)
        return 0;
    pthread_mutex_lock(&storeMutex);
    int present = cutils_str_map_contains(&store, key) ? 1 : 0;
    pthread_mutex_unlock(&storeMutex);
    return present;
}
