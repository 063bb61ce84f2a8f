/*
 * The instrumentation configuration: per-process ".instr_config" files in the current directory, overrides from
 * the driver's configuration store, and the clamps that keep the transport pool usable.
 */
#include "cinstrp_config.h"

#include <atomic>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cdbg_env.h"
#include "cutils_cstr.h"

namespace {

constexpr size_t kLineMax = 512;  /* lines of at most 511 characters */
constexpr size_t kValueMax = 512; /* longest value returned */

cinstr_config g_config;
std::atomic<int> g_config_users{0};

bool is_blank(char c)
{
    return (unsigned char)c < '!';
}

const char *skip_blanks(const char *text)
{
    while (*text && is_blank(*text))
        ++text;
    return text;
}

/* At most size - 1 characters of the text and a NUL. */
void copy_text(char *buffer, size_t size, const char *text)
{
    size_t length = strnlen(text, size - 1);
    memcpy(buffer, text, length);
    buffer[length] = '\0';
}

/* Reads one line into `line` (at most kLineMax - 1 characters); the rest of a longer line is read as the next
 * lines, as a fixed-size line reader does. */
bool read_line(FILE *file, char *line)
{
    if (!fgets(line, kLineMax, file))
        return false;
    line[strcspn(line, "\r\n")] = '\0';
    return true;
}

/* 1 when the line opens the section `section`: "[" after leading blanks, the name, "]". */
bool opens_section(const char *line, const char *section)
{
    line = skip_blanks(line);
    if (*line != '[')
        return false;
    size_t length = strlen(section);
    return strncmp(line + 1, section, length) == 0 && line[1 + length] == ']';
}

bool starts_section(const char *line)
{
    return *skip_blanks(line) == '[';
}

/* The value of a `key = value` line, ended at the first "#" outside double quotes (a backslash before a quote
 * keeps it from toggling) and without trailing blanks. */
void copy_value(const char *text, char *value, size_t size)
{
    text = skip_blanks(text);
    size_t end = 0;
    bool quoted = false;
    for (size_t i = 0; text[i]; ++i) {
        char c = text[i];
        if (c == '"' && !(i > 0 && text[i - 1] == '\\'))
            quoted = !quoted;
        else if (c == '#' && !quoted)
            break;
        end = i + 1;
    }
    while (end > 0 && is_blank(text[end - 1]))
        --end;
    size_t limit = size < kValueMax + 1 ? size : kValueMax + 1;
    if (limit == 0)
        return;
    if (end > limit - 1)
        end = limit - 1;
    memcpy(value, text, end);
    value[end] = '\0';
}

/* A complete decimal number of at most 10 characters; false for anything else. */
bool parse_override_decimal(const char *text, uint64_t *value)
{
    size_t length = strlen(text);
    if (length == 0 || length > 10)
        return false;
    uint64_t result = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        result = result * 10 + (uint64_t)(text[i] - '0');
    }
    *value = result;
    return true;
}

/* Override of a numeric value from the configuration store. */
void override_decimal(const char *name, uint32_t *value)
{
    char text[16];
    int length = cdbg_env_get(name, text, sizeof text);
    uint64_t parsed;
    if (length >= 0 && (size_t)length < sizeof text && parse_override_decimal(text, &parsed) && parsed <= UINT32_MAX)
        *value = (uint32_t)parsed;
}

/* Override of an on/off value: exactly one character, "0" off and anything else on. */
void override_flag(const char *name, int *value)
{
    char text[4];
    if (cdbg_env_get(name, text, sizeof text) == 1)
        *value = text[0] != '0';
}

/* Override of a text value: replaces it when it fits, else the default takes its place. */
void override_string(const char *name, char *value, size_t size, const char *default_value)
{
    char *text = (char *)malloc(CDBG_ENV_MAX_LEN + 1);
    if (!text)
        return;
    int length = cdbg_env_get(name, text, CDBG_ENV_MAX_LEN + 1);
    if (length >= 0)
        copy_text(value, size, (size_t)length < size ? text : default_value);
    free(text);
}

uint32_t clamp(uint32_t value, uint32_t low, uint32_t high)
{
    return value < low ? low : value > high ? high : value;
}

/* A number in `base` with at least one digit and in range, else the default; in base 10 a 0 followed by "x" (a
 * hexadecimal value in a decimal key) gives the default too. */
uint64_t read_number(FILE *file, const char *section, const char *key, uint64_t default_value, int base)
{
    char value[kValueMax + 1];
    if (!cinstrp_config_find_value(file, section, key, value, sizeof value))
        return default_value;
    char *end = NULL;
    errno = 0;
    unsigned long long parsed = strtoull(value, &end, base);
    if (end == value || errno == ERANGE)
        return default_value;
    if (base == 10 && parsed == 0 && (*end == 'x' || *end == 'X'))
        return default_value;
    return parsed;
}

} // namespace

extern "C" {

void cinstrp_get_process_name(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    char path[64];
    if (cutils_cstr_snprintf(path, sizeof path, "/proc/%d/cmdline", (int)getpid()) < 0)
        return;
    FILE *file = fopen(path, "re");
    if (!file)
        return;
    char argument[4096];
    size_t got = fread(argument, 1, sizeof argument - 1, file);
    fclose(file);
    argument[got] = '\0'; /* the first argument ends at its NUL */
    const char *slash = strrchr(argument, '/');
    copy_text(buffer, size, slash ? slash + 1 : argument);
}

FILE *cinstrp_config_open_file(void)
{
    char process[256];
    cinstrp_get_process_name(process, sizeof process);
    const char *names[] = {"override", process, "default"};
    for (const char *name : names) {
        if (name[0] == '\0')
            continue;
        char path[512];
        int length = cutils_cstr_snprintf(path, sizeof path, "./%s.instr_config", name);
        if (length < 0 || (size_t)length >= sizeof path)
            continue;
        if (FILE *file = fopen(path, "re"))
            return file;
    }
    return NULL;
}

int cinstrp_config_find_value(FILE *file, const char *section, const char *key, char *value, size_t size)
{
    if (!file || !section || !key)
        return 0;
    rewind(file);
    char line[kLineMax];
    bool in_section = false;
    while (read_line(file, line)) {
        if (!in_section) {
            in_section = opens_section(line, section);
            continue;
        }
        if (starts_section(line))
            return 0; /* only the first section of the name is searched */
        const char *start = skip_blanks(line);
        const char *equals = strchr(start, '=');
        if (!equals || *start == '#')
            continue;
        size_t key_length = (size_t)(equals - start);
        while (key_length > 0 && is_blank(start[key_length - 1]))
            --key_length;
        if (key_length != strlen(key) || strncmp(start, key, key_length) != 0)
            continue;
        copy_value(equals + 1, value, size);
        return 1;
    }
    return 0;
}

int cinstrp_config_get_bool(FILE *file, const char *section, const char *key, int default_value)
{
    char value[kValueMax + 1];
    if (!cinstrp_config_find_value(file, section, key, value, sizeof value))
        return default_value;
    if (strcmp(value, "0") == 0)
        return 0;
    if (strcmp(value, "1") == 0)
        return 1;
    return default_value;
}

uint64_t cinstrp_config_get_decimal(FILE *file, const char *section, const char *key, uint64_t default_value)
{
    return read_number(file, section, key, default_value, 10);
}

uint64_t cinstrp_config_get_hex(FILE *file, const char *section, const char *key, uint64_t default_value)
{
    return read_number(file, section, key, default_value, 16);
}

size_t cinstrp_config_get_string(FILE *file, const char *section, const char *key, const char *default_value,
                                 char *buffer, size_t size)
{
    char value[kValueMax + 1];
    const char *source = cinstrp_config_find_value(file, section, key, value, sizeof value)
                             ? value
                             : (default_value ? default_value : "");
    if (buffer && size > 0)
        copy_text(buffer, size, source);
    return strlen(source) + 1;
}

void cinstrp_config_read(FILE *file, cinstr_config *config)
{
    memset(config, 0, sizeof *config);
    cinstrp_config_get_string(file, "general", "name", "Untitled", config->test_name, sizeof config->test_name);
    cinstrp_config_get_string(file, "general", "outdir", ".", config->output_dir, sizeof config->output_dir);
    config->timeline_buffer_size = (uint32_t)cinstrp_config_get_decimal(file, "timeline", "timeline_buffer_sz", 8192);
    config->timeline_buffer_count = (uint32_t)cinstrp_config_get_decimal(file, "timeline", "timeline_buffer_cnt", 10);
    config->lossless_mode = cinstrp_config_get_bool(file, "timeline", "uds_lossless_mode", 0);
    config->autoflush_time_ms = (uint32_t)cinstrp_config_get_decimal(file, "timeline", "autoflush_time", 2000);
    cinstrp_config_get_string(file, "timeline", "outfile_prefix", "timeline_u", config->outfile_prefix,
                              sizeof config->outfile_prefix);
    config->timeline_enabled = cinstrp_config_get_bool(file, "timeline", "enabled", 0);
    config->hwc_stream_enabled = cinstrp_config_get_bool(file, "hwc_stream", "enabled", 0);

    override_string("TEST_NAME", config->test_name, sizeof config->test_name, "Untitled");
    override_string("INSTR_OUTPUT_DIR", config->output_dir, sizeof config->output_dir, ".");
    override_string("VESK_TIMELINE_OUTFILE_PREFIX", config->outfile_prefix, sizeof config->outfile_prefix,
                    "timeline_u");
    override_decimal("VESK_TIMELINE_BUFFER_SZ", &config->timeline_buffer_size);
    override_decimal("VESK_TIMELINE_BUFFER_CNT", &config->timeline_buffer_count);
    override_decimal("VESK_TIMELINE_AUTOFLUSH_TIME", &config->autoflush_time_ms);
    override_flag("VESK_TIMELINE_UDS_LOSSLESS_MODE", &config->lossless_mode);
    override_flag("VESK_TIMELINE_ENABLE", &config->timeline_enabled);
    if (cdbg_env_check("VESK_HWC_DUMP_SAMPLING_INTERVAL"))
        config->hwc_stream_enabled = 1;

    /* The pool refuses more than 0x7fff buffers or bytes per buffer: larger settings are clamped to what it
     * takes instead of turning instrumentation off. */
    config->timeline_buffer_count = clamp(config->timeline_buffer_count, CINSTR_BUFFER_COUNT_MIN, CINSTR_POOL_LIMIT);
    config->timeline_buffer_size = clamp(config->timeline_buffer_size, CINSTR_BUFFER_SIZE_MIN, CINSTR_POOL_LIMIT);
}

int cinstrp_config_init(void)
{
    if (g_config_users.fetch_add(1) == 0) {
        FILE *file = cinstrp_config_open_file();
        cinstrp_config_read(file, &g_config);
        if (file)
            fclose(file);
    }
    return 0;
}

void cinstrp_config_term(void)
{
    g_config_users.fetch_sub(1);
}

int cinstrp_feature_enable(uint32_t)
{
    return 3;
}

int cinstrp_feature_disable(uint32_t)
{
    return 3;
}

const cinstr_config *cinstr_config_get(void)
{
    return &g_config;
}

cinstr_config *cinstrp_config_mutable(void)
{
    return &g_config;
}

} // extern "C"
