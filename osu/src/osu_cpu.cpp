// CPU properties: sysconf, /proc/cpuinfo and the cpufreq files.
#include "osu_cpu.h"
#include "osu_cpu_internal.h"

#include "cutils_cstr.h"
#include "stdlib_number.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Fills one properties structure from three sources. osu_cpu_props_get is the entry point: it puts
// default values in every record, asks sysconf for the sizes, lets osup_cpuinfo_process parse
// /proc/cpuinfo, then reads the frequencies. The order matters, because the parser recognises a
// missing value by the default still standing there, and the frequency paths use the processor
// numbers the parser stored. The valid flag is set only after all sources have succeeded, so a
// failure part way leaves it 0 beside partly filled fields.
const char defaultModelName[] = "Zov default device";
const char defaultFeatures[] = "default features";
const char defaultArchitecture[] = "0";

// Processor opens a new CPU record and the next four kinds are kept outside the records; the kinds
// from ModelName on belong to the record opened last.
enum class CpuinfoKey {
    Processor,
    ProcessorName,
    Hardware,
    Revision,
    Serial,
    ModelName,
    Features,
    Implementer,
    Architecture,
    Variant,
    Part,
    CpuRevision,
};

// Matching is case-sensitive, which is what keeps "Revision" apart from "CPU revision" and
// "Processor" apart from "processor".
struct CpuinfoKeyRow {
    const char *key;
    CpuinfoKey kind;
};

// Tried in this order; the first key found in a line's key part wins.
const CpuinfoKeyRow cpuinfoKeys[] = {
    {"processor", CpuinfoKey::Processor},
    {"Processor", CpuinfoKey::ProcessorName},
    {"Hardware", CpuinfoKey::Hardware},
    {"Revision", CpuinfoKey::Revision},
    {"Serial", CpuinfoKey::Serial},
    {"model name", CpuinfoKey::ModelName},
    {"Features", CpuinfoKey::Features},
    {"CPU implementer", CpuinfoKey::Implementer},
    {"CPU architecture", CpuinfoKey::Architecture},
    {"CPU variant", CpuinfoKey::Variant},
    {"CPU part", CpuinfoKey::Part},
    {"CPU revision", CpuinfoKey::CpuRevision},
};

// Copies `value` into a field of `capacity` bytes; false when it does not fit with its NUL.
bool storeText(char *field, size_t capacity, const char *value)
{
    size_t length = strlen(value);
    // The NUL needs a byte too: a field of 49 bytes takes 48 characters and refuses 49. A refused
    // value leaves the field as it was.
    if (length >= capacity)
        return false;
    memcpy(field, value, length + 1);
    return true;
}

// Takes the capacity from the array type, so the limit follows the field's declared size.
template <size_t N> bool storeText(char (&field)[N], const char *value)
{
    return storeText(field, N, value);
}

// Text that cannot be parsed gives 0, the same value that marks a number as missing in a record.
unsigned long parseNumber(const char *text, int base)
{
    unsigned long value = 0;
    if (stdlib_strtoul(&value, text, nullptr, base) != 0)
        return 0;
    return value;
}

// These texts and the zeros double as "not reported" marks for fillFromLastCpu, so they must be in
// place before parsing starts.
void setRecordDefaults(osu_cpu_record *cpu)
{
    memset(cpu, 0, sizeof(*cpu));
    storeText(cpu->model_name, defaultModelName);
    storeText(cpu->features, defaultFeatures);
    storeText(cpu->architecture, defaultArchitecture);
}

// CPUs without values of their own (fewer sections than CPUs, or sections without the key) take
// those of the last parsed CPU.
void fillFromLastCpu(osu_cpu_props *props, uint32_t cpuCount, const osu_cpu_record *last)
{
    for (uint32_t i = 0; i < cpuCount; ++i) {
        osu_cpu_record *cpu = &props->cpus[i];
        // The source needs nothing from itself, and copying a field onto itself would be an
        // overlapping memcpy.
        if (cpu == last)
            continue;
        if (strcmp(cpu->model_name, defaultModelName) == 0)
            storeText(cpu->model_name, last->model_name);
        if (strcmp(cpu->features, defaultFeatures) == 0)
            storeText(cpu->features, last->features);
        if (strcmp(cpu->architecture, defaultArchitecture) == 0)
            storeText(cpu->architecture, last->architecture);
        if (cpu->implementer == 0)
            cpu->implementer = last->implementer;
        if (cpu->variant == 0)
            cpu->variant = last->variant;
        if (cpu->part == 0)
            cpu->part = last->part;
        if (cpu->revision == 0)
            cpu->revision = last->revision;
    }
}

// Rounds down: 4096 gives 12, 64 gives 6, and 1 or less gives 0.
uint32_t log2Of(long value)
{
    uint32_t log2 = 0;
    while (value > 1) {
        value >>= 1;
        ++log2;
    }
    return log2;
}

} // namespace

// Expects records that already hold their defaults. Each "processor" line opens the next record
// and later per-CPU lines fill it; gaps are filled once the whole file is read. The file stays
// open for the caller to close, and values stored before a failure remain.
extern "C" int osup_cpuinfo_process(osu_cpu_props *props, FILE *file, uint32_t cpu_count)
{
    if (cpu_count > OSU_CPU_MAX_COUNT)
        return 1;
    char processorName[OSU_CPU_MODEL_NAME_LEN + 1] = "";
    bool haveProcessorName = false;
    osu_cpu_record *cpu = nullptr;
    uint32_t sections = 0;
    int status = 0;

    char *line = nullptr;
    size_t lineCapacity = 0;
    ssize_t lineLength;
    // getline reuses and grows one buffer, so it is freed once after the loop, on failure as well.
    while (status == 0 && (lineLength = getline(&line, &lineCapacity, file)) >= 0) {
        if (lineLength > 0 && line[lineLength - 1] == '\n')
            line[--lineLength] = '\0';
        // The first colon ends the key, so a value may contain colons itself.
        char *colon = static_cast<char *>(memchr(line, ':', static_cast<size_t>(lineLength)));
        if (colon == nullptr)
            continue;
        // The value starts two characters after the colon ("key\t: value"); a line that ends at the
        // colon ("power management:") has an empty value.
        const char *value = colon[1] == '\0' ? colon + 1 : colon + 2;
        // Keys are looked for in the key part only, so that a value such as a model name that
        // mentions "processor" does not start a new CPU.
        size_t keyLength = static_cast<size_t>(colon - line);
        const CpuinfoKeyRow *row = nullptr;
        for (const CpuinfoKeyRow &candidate : cpuinfoKeys) {
            // The key part is not NUL-terminated and may carry padding such as a tab, hence a
            // length-bounded substring search.
            if (memmem(line, keyLength, candidate.key, strlen(candidate.key)) != nullptr) {
                row = &candidate;
                break;
            }
        }
        if (row == nullptr)
            continue;

        bool fits = true;
        switch (row->kind) {
        case CpuinfoKey::Processor:
            // More sections than configured CPUs is an error: with a cpu_count of 2, a third
            // "processor" line fails the parse.
            if (sections >= cpu_count) {
                fits = false;
                break;
            }
            // Records follow the order of the sections, not the processor numbers, which are
            // stored separately.
            cpu = &props->cpus[sections++];
            cpu->processor = static_cast<uint32_t>(parseNumber(value, 10));
            break;
        case CpuinfoKey::ProcessorName:
            fits = storeText(processorName, value);
            haveProcessorName = true;
            break;
        case CpuinfoKey::Hardware:
            fits = storeText(props->hardware, value);
            break;
        case CpuinfoKey::Revision:
            fits = storeText(props->revision, value);
            break;
        case CpuinfoKey::Serial:
            fits = storeText(props->serial, value);
            break;
        default:
            // A per-CPU line before the first "processor" line has no record to go to and is
            // ignored.
            if (cpu == nullptr)
                break;
            switch (row->kind) {
            case CpuinfoKey::ModelName:
                fits = storeText(cpu->model_name, value);
                break;
            case CpuinfoKey::Features:
                fits = storeText(cpu->features, value);
                break;
            case CpuinfoKey::Implementer:
                cpu->implementer = static_cast<uint8_t>(parseNumber(value, 0));
                break;
            case CpuinfoKey::Architecture:
                fits = storeText(cpu->architecture, value);
                break;
            case CpuinfoKey::Variant:
                cpu->variant = static_cast<uint8_t>(parseNumber(value, 0));
                break;
            case CpuinfoKey::Part:
                cpu->part = static_cast<uint16_t>(parseNumber(value, 0));
                break;
            case CpuinfoKey::CpuRevision:
                cpu->revision = static_cast<uint8_t>(parseNumber(value, 10));
                break;
            default:
                break;
            }
        }
        // The breaks above only leave the switch; this carries the failure to the loop condition,
        // so the line buffer is still freed.
        if (!fits)
            status = 1;
    }
    free(line);
    if (status != 0)
        return status;

    if (cpu != nullptr)
        fillFromLastCpu(props, cpu_count, cpu);
    // Runs after the records have filled each other's gaps, so the general name is used only where
    // no model name was found. Its buffer is as large as the field, so it fits.
    if (haveProcessorName) {
        for (uint32_t i = 0; i < cpu_count; ++i) {
            if (strcmp(props->cpus[i].model_name, defaultModelName) == 0)
                storeText(props->cpus[i].model_name, processorName);
        }
    }
    return 0;
}

// Builds each path from the record's processor number, so the records must be parsed first. The
// overall maximum is written only when every CPU succeeded.
int osup_max_cpu_freq_get_at(osu_cpu_props *props, uint32_t cpu_count, const char *sys_root)
{
    uint32_t highest = 0;
    for (uint32_t i = 0; i < cpu_count && i < OSU_CPU_MAX_COUNT; ++i) {
        osu_cpu_record *cpu = &props->cpus[i];
        char path[512];
        int length = cutils_cstr_snprintf(path, sizeof(path), "%s/devices/system/cpu/cpu%u/cpufreq/cpuinfo_max_freq", sys_root,
                              cpu->processor);
        // A truncated path could name a different file, so it counts as a failure.
        if (length < 0 || static_cast<size_t>(length) >= sizeof(path))
            return 1;
        FILE *file = fopen(path, "r");
        if (file == nullptr) {
            // A CPU without a cpufreq file gets 0 and the scan goes on; any other open error, such
            // as a denied permission, fails the call.
            if (errno != ENOENT)
                return 1;
            cpu->max_freq_mhz = 0;
            continue;
        }
        char text[64];
        bool read = fgets(text, sizeof(text), file) != nullptr;
        fclose(file);
        if (!read)
            return 1;
        // The file gives kHz and the division drops the remainder: 1804800 becomes 1804.
        cpu->max_freq_mhz = static_cast<uint32_t>(parseNumber(text, 10) / 1000);
        if (cpu->max_freq_mhz > highest)
            highest = cpu->max_freq_mhz;
    }
    props->max_freq_mhz = highest;
    return 0;
}

extern "C" int osup_max_cpu_freq_get(osu_cpu_props *props, uint32_t cpu_count)
{
    return osup_max_cpu_freq_get_at(props, cpu_count, "/sys");
}

extern "C" int osu_cpu_props_get(osu_cpu_props *props)
{
    long configured = sysconf(_SC_NPROCESSORS_CONF);
    // The records are a fixed array of 32, so 33 processors fail here, before props is touched.
    if (configured < 1 || configured > OSU_CPU_MAX_COUNT)
        return 1;
    uint32_t cpuCount = static_cast<uint32_t>(configured);

    memset(props, 0, sizeof(*props));
    for (osu_cpu_record &cpu : props->cpus)
        setRecordDefaults(&cpu);
    storeText(props->hardware, "HARDWARE default");
    storeText(props->revision, "REVISION default");
    storeText(props->serial, "SERIAL default");

    long pageSize = sysconf(_SC_PAGESIZE);
    long physPages = sysconf(_SC_PHYS_PAGES);
    long l1dSize = sysconf(_SC_LEVEL1_DCACHE_SIZE);
    long l1dLine = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    // Only -1 is a failure; a cache size or line size of 0 is accepted and replaced below.
    if (pageSize == -1 || physPages == -1 || l1dSize == -1 || l1dLine == -1)
        return 1;

    FILE *cpuinfo = fopen("/proc/cpuinfo", "r");
    if (cpuinfo == nullptr)
        return 1;
    int status = osup_cpuinfo_process(props, cpuinfo, cpuCount);
    fclose(cpuinfo);
    if (status != 0 || osup_max_cpu_freq_get(props, cpuCount) != 0)
        return 1;

    props->cpu_count = cpuCount;
    props->log2_page_size = log2Of(pageSize);
    props->log2_l1d_line_size = l1dLine == 0 ? 6 : log2Of(l1dLine);
    props->l1d_size = l1dSize == 0 ? 0x8000 : static_cast<uint32_t>(l1dSize);
    props->valid = 1;
    // Both factors are widened first, so the product does not overflow where long has 32 bits.
    props->phys_mem_size = static_cast<uint64_t>(pageSize) * static_cast<uint64_t>(physPages);

    osu_cpu_record *first = &props->cpus[0];
    uint32_t architecture = static_cast<uint32_t>(parseNumber(first->architecture, 10)) & 0xff;
    // Implementer 0x41, variant 1, architecture 8, part 0xd05 and revision 0 give 0x4118d050. The
    // casts keep an implementer of 0x80 or more out of the sign bit of an int.
    first->id = (static_cast<uint32_t>(first->implementer) << 24) | (static_cast<uint32_t>(first->variant) << 20) |
                (architecture << 16) | (static_cast<uint32_t>(first->part) << 4) | first->revision;
    return 0;
}
