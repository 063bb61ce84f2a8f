/* CPU properties read from sysconf, /proc/cpuinfo and the cpufreq files. */
#ifndef OSU_CPU_H
#define OSU_CPU_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    OSU_CPU_MAX_COUNT = 32,
    /* Longest values of the text fields; each field holds one more byte for the NUL. */
    OSU_CPU_HARDWARE_LEN = 96,
    OSU_CPU_REVISION_LEN = 18,
    OSU_CPU_SERIAL_LEN = 40,
    OSU_CPU_ARCHITECTURE_LEN = 8,
    OSU_CPU_MODEL_NAME_LEN = 48,
    OSU_CPU_FEATURES_LEN = 96,
};

typedef struct osu_cpu_record {
    /* (implementer << 24) | (variant << 20) | (architecture << 16) | (part << 4) | revision; first CPU only */
    uint32_t id;
    uint16_t part;
    uint8_t implementer;
    uint8_t variant;
    char architecture[OSU_CPU_ARCHITECTURE_LEN + 1];
    uint8_t revision;
    uint32_t max_freq_mhz;
    char model_name[OSU_CPU_MODEL_NAME_LEN + 1];
    char features[OSU_CPU_FEATURES_LEN + 1];
    uint32_t processor;
} osu_cpu_record;

typedef struct osu_cpu_props {
    uint32_t cpu_count;          /* configured processors, 1 to 32 */
    uint32_t log2_page_size;
    uint32_t log2_l1d_line_size; /* 6 when the system reports 0 */
    uint32_t l1d_size;           /* 0x8000 when the system reports 0 */
    uint32_t valid;              /* 1 once filled */
    uint32_t max_freq_mhz;       /* highest maximum frequency of all CPUs */
    uint64_t phys_mem_size;
    char hardware[OSU_CPU_HARDWARE_LEN + 1];
    char revision[OSU_CPU_REVISION_LEN + 1];
    char serial[OSU_CPU_SERIAL_LEN + 1];
    osu_cpu_record cpus[OSU_CPU_MAX_COUNT];
} osu_cpu_props;

/* Fills `props` from the running system; 0, or 1 when any source fails. */
int osu_cpu_props_get(osu_cpu_props *props);
/* Parses an open cpuinfo file into the first `cpu_count` records; 0, or 1 on a bad file. */
int osup_cpuinfo_process(osu_cpu_props *props, FILE *file, uint32_t cpu_count);
/* Reads each CPU's maximum frequency from the cpufreq files; 0, or 1 when a file cannot be read. */
int osup_max_cpu_freq_get(osu_cpu_props *props, uint32_t cpu_count);

#ifdef __cplusplus
}
#endif

#endif /* OSU_CPU_H */
