// CPU property readers with their file-system root as a parameter, so that tests can point them at
// fixture trees.
#ifndef OSU_CPU_INTERNAL_H
#define OSU_CPU_INTERNAL_H

#include "osu_cpu.h"

// Reads "<sys_root>/devices/system/cpu/cpu%d/cpufreq/cpuinfo_max_freq" for each CPU's processor number.
int osup_max_cpu_freq_get_at(osu_cpu_props *props, uint32_t cpu_count, const char *sys_root);

#endif // OSU_CPU_INTERNAL_H
