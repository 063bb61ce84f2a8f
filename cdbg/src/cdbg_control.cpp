// Per-module permission words and the parser of "VESK_CDBG_PERMISSIONS".
#include "cdbg_control.h"
#include "cdbg_env.h"
#include "cdbg_init.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Keeps one word of feature bits per module and answers whether a module has a feature switched
// on. Start-up clears the words and fills them from an environment value, or from the default list
// when the lookup gives a negative length. The enable, disable and query calls first make sure
// that the debug start-up is complete, then change or read the words under one mutex, which the
// parser's caller holds as well.
const char permissionsKey[] = "VESK_CDBG_PERMISSIONS";
const char defaultPermissions[] = "ALL_WARN,ALL_ERROR";
constexpr size_t inlineValueSize = 32;

struct FeatureRow {
    const char *name;
    uint32_t bits;
};

const FeatureRow featureTable[] = {
    {"INFO", CDBG_FEATURE_INFO}, {"WARN", CDBG_FEATURE_WARN}, {"ERROR", CDBG_FEATURE_ERROR},
    {"FAIL", CDBG_FEATURE_FAIL}, {"ALL", CDBG_FEATURE_ALL},
};

pthread_mutex_t controlMutex;
uint32_t permissionWords[CDBG_MODULE_COUNT];

// These reports are made while the start-up is still running, so they take the emergency channel,
// which does not depend on it.
#define CDBGP_REPORT_INIT(...)                                                                                        \
    cdbgp_print_to_emergency_channel("INIT", cdbgp_module_to_str(CDBG_MODULE_CDBG), CDBG_LOCATION, __func__,        \
                                     __VA_ARGS__)

// Whether `text` (of `length` characters, at least one) is the start of `name`.
bool startsName(const char *name, const char *text, size_t length)
{
    // A prefix is enough: "W" and "WA" select "WARN", but "WARNX" does not. Length zero is refused
    // because strncmp over no characters would match any name.
    return length > 0 && strncmp(name, text, length) == 0;
}

uint32_t featureBits(const char *text, size_t length)
{
    for (const FeatureRow &row : featureTable) {
        if (startsName(row.name, text, length))
            return row.bits;
    }
    return 0;
}

// The module id, CDBG_MODULE_ALL for "ALL", or -1.
int moduleId(const char *text, size_t length)
{
    // Compared whole, before prefixes are tried. In the scan below, the lowest id wins when a
    // short text starts several names.
    if (length == 3 && memcmp(text, "ALL", 3) == 0)
        return CDBG_MODULE_ALL;
    for (int id = 0; id < CDBG_MODULE_COUNT; ++id) {
        if (startsName(cdbgp_module_to_str(static_cast<cdbg_module>(id)), text, length))
            return id;
    }
    return -1;
}

void enableLocked(int module, uint32_t bits)
{
    // CDBG_MODULE_ALL equals the array size, so it must not be used as an index. The caller holds
    // controlMutex and has checked the range.
    if (module == CDBG_MODULE_ALL) {
        for (uint32_t &word : permissionWords)
            word |= bits;
    } else {
        permissionWords[module] |= bits;
    }
}

// Applies the entries MODULE_FEATURE of a comma-separated list; the first bad entry stops the list
// and keeps what the earlier entries set.
void applyPermissions(const char *text)
{
    const char *entry = text;
    for (;;) {
        while (*entry == ' ' || *entry == '\t')
            ++entry;
        // Both searches run to the end of the list, so the underscore may belong to a later entry:
        // in "GLES,CL_WARN" the comma at 4 precedes the underscore at 7, and the list is refused.
        const char *underscore = strchr(entry, '_');
        const char *comma = strchr(entry, ',');
        if (underscore == nullptr) {
            if (*entry == '\0')
                CDBGP_REPORT_INIT("Trailing '%c' at end of permissions '%s'", ',', text);
            else
                CDBGP_REPORT_INIT("Missing '%c' in permissions '%s'", '_', text);
            return;
        }
        if (comma != nullptr && comma < underscore) {
            CDBGP_REPORT_INIT("Unexpected '%c' in permissions '%s'", ',', text);
            return;
        }
        const char *feature = underscore + 1;
        // Stopping at blanks lets "ALL_W , ALL_E" work: the feature is "W", and the comma found
        // above leads to the next entry, whose leading blank is skipped.
        size_t featureLength = strcspn(feature, ", \t");
        uint32_t bits = featureBits(feature, featureLength);
        if (bits == 0) {
            CDBGP_REPORT_INIT("Unrecognized feature name '%.*s' in permissions '%s'", static_cast<int>(featureLength),
                              feature, text);
            return;
        }
        size_t moduleLength = static_cast<size_t>(underscore - entry);
        int module = moduleId(entry, moduleLength);
        if (module < 0) {
            CDBGP_REPORT_INIT("Unrecognized module ID '%.*s' in permissions '%s'", static_cast<int>(moduleLength),
                              entry, text);
            return;
        }
        // Reached only when both names are known, so a bad entry sets no bits itself.
        enableLocked(module, bits);
        if (comma == nullptr)
            return;
        entry = comma + 1;
    }
}

} // namespace

extern "C" int cdbgp_control_init(void)
{
    if (pthread_mutex_init(&controlMutex, nullptr) != 0) {
        CDBGP_REPORT_INIT("Initialization of spin lock failed (%d)", 1);
        return 3;
    }
    memset(permissionWords, 0, sizeof(permissionWords));

    char inlineValue[inlineValueSize];
    char *value = inlineValue;
    int length = cdbgp_env_get(permissionsKey, inlineValue, sizeof(inlineValue));
    if (length < 0) {
        value = const_cast<char *>(defaultPermissions);
    } else if (static_cast<size_t>(length) >= sizeof(inlineValue)) {
        // The length leaves out the NUL: 31 still fits inline, while 32 needs 33 bytes, filled by
        // a second read.
        size_t size = static_cast<size_t>(length) + 1;
        value = static_cast<char *>(malloc(size));
        if (value == nullptr) {
            CDBGP_REPORT_INIT("Failed to allocate %zu bytes for environment variable value", size);
            pthread_mutex_destroy(&controlMutex);
            return 2;
        }
        cdbgp_env_get(permissionsKey, value, size);
    }

    pthread_mutex_lock(&controlMutex);
    // An empty value is no error: nothing is parsed and the words stay zero.
    if (value[0] != '\0')
        applyPermissions(value);
    pthread_mutex_unlock(&controlMutex);

    if (value != inlineValue && value != defaultPermissions)
        free(value);
    // A bad list has been reported by now but does not fail the start-up.
    return 0;
}

extern "C" void cdbgp_control_term(void)
{
    pthread_mutex_destroy(&controlMutex);
}

extern "C" int cdbgp_feature_is_enabled(cdbg_module module, uint32_t bits)
{
    // Inside the start-up, on its own thread, cdbgp_ensure_init gives 3, so the answer is 0.
    // CDBG_MODULE_ALL is refused here, whereas enabling and disabling accept it.
    if (cdbgp_ensure_init() != 0 || static_cast<unsigned>(module) >= static_cast<unsigned>(CDBG_MODULE_COUNT))
        return 0;
    pthread_mutex_lock(&controlMutex);
    // One of the requested bits is enough.
    int enabled = (permissionWords[module] & bits) != 0;
    pthread_mutex_unlock(&controlMutex);
    return enabled;
}

extern "C" void cdbgp_feature_enable(cdbg_module module, uint32_t bits)
{
    // As unsigned, a negative id becomes a large number and is turned away too.
    if (cdbgp_ensure_init() != 0 || static_cast<unsigned>(module) > static_cast<unsigned>(CDBG_MODULE_ALL))
        return;
    pthread_mutex_lock(&controlMutex);
    enableLocked(module, bits);
    pthread_mutex_unlock(&controlMutex);
}

extern "C" void cdbgp_feature_disable(cdbg_module module, uint32_t bits)
{
    if (cdbgp_ensure_init() != 0 || static_cast<unsigned>(module) > static_cast<unsigned>(CDBG_MODULE_ALL))
        return;
    pthread_mutex_lock(&controlMutex);
    if (module == CDBG_MODULE_ALL) {
        for (uint32_t &word : permissionWords)
            word &= ~bits;
    } else {
        permissionWords[module] &= ~bits;
    }
    pthread_mutex_unlock(&controlMutex);
}
