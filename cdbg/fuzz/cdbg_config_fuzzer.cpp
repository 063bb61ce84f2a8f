// Feeds arbitrary bytes to the configuration-file reader as the file of a process named "fuzzproc".
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cdbg_env.h"
#include "cdbg_env_internal.h"
#include "cdbg_init.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = [] {
        // The reader reports bad lines through stderr; keep the fuzzer's own output readable.
        // Sanitizer reports write to the descriptor directly and still appear.
        FILE *quiet = fopen("/dev/null", "w");
        if (quiet != nullptr)
            stderr = quiet;
        return cdbgp_ensure_init() == 0;
    }();
    if (!started)
        return 0;

    FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (file == nullptr)
        return 0;
    cdbgp_env_read_file(file, "fuzzproc");
    fclose(file);

    // A stored value reads back whole and terminated, and never longer than the store allows.
    char value[CDBG_ENV_MAX_LEN + 1];
    int length = cdbgp_env_get("A", value, sizeof(value));
    if (length > CDBG_ENV_MAX_LEN || (length >= 0 && strlen(value) != static_cast<size_t>(length)))
        __builtin_trap();
    cdbgp_env_clear();
    return 0;
}
