// Configuration files of any content: every typed read returns a value without reading outside its buffers.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cinstrp_config.h"

// Runs the input as a configuration file through the full reader and then two typed reads on the
// same stream, and traps when a clamp or the test name's termination does not hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Mode "r" keeps the stream from writing to the input, which the cast would otherwise allow.
    FILE *file = fmemopen((void *)data, size, "r");
    if (!file)
        return 0;
    cinstr_config config;
    cinstrp_config_read(file, &config);
    if (config.timeline_buffer_size < CINSTR_BUFFER_SIZE_MIN || config.timeline_buffer_size > CINSTR_POOL_LIMIT ||
        config.timeline_buffer_count < CINSTR_BUFFER_COUNT_MIN || config.timeline_buffer_count > CINSTR_POOL_LIMIT ||
        strlen(config.test_name) >= sizeof config.test_name)
        __builtin_trap();
    char value[8];
    (void)cinstrp_config_get_hex(file, "timeline", "enabled", 0);
    (void)cinstrp_config_get_string(file, "general", "", NULL, value, sizeof value);
    fclose(file);
    return 0;
}
