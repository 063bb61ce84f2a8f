// CPU properties: cpuinfo parsing, the cpufreq files and the summary of the running system.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "osu_cpu.h"
#include "osu_cpu_internal.h"
#include "osu_mem.h"

namespace {

// Checks the cpuinfo parser, the maximum frequency reader and the query of the running system
// against expected records. Parser tests first fill the records with setDefaults, then feed in a
// fixture file or, through parseText, a string, and compare status and fields. The frequency tests
// pass their own root directory, either a fixture tree or a temporary one. Fixtures are looked up
// under VESK_TEST_DATA_DIR, or under the current directory when that variable is unset.
std::string dataPath(const char *name)
{
    const char *dir = getenv("VESK_TEST_DATA_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/tests/data/" + name;
}

// Records with the defaults that osu_cpu_props_get gives them before parsing.
void setDefaults(osu_cpu_props *props)
{
    // Zeroing comes first, so every field without a default below starts at 0 or as an empty
    // string. The loop then covers all records, not just those a test uses.
    memset(props, 0, sizeof(*props));
    for (osu_cpu_record &cpu : props->cpus) {
        strcpy(cpu.model_name, "Zov default device");
        strcpy(cpu.features, "default features");
        strcpy(cpu.architecture, "0");
    }
}

// Presents the text as a read-only stream, so the parser runs on it as it would on a file. Mode
// "r" never writes to the buffer, which is why casting away const is acceptable here.
int parseText(osu_cpu_props *props, const std::string &text, uint32_t cpuCount)
{
    FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    EXPECT_NE(file, nullptr);
    int status = osup_cpuinfo_process(props, file, cpuCount);
    fclose(file);
    return status;
}

TEST(OsuCpuinfoProcess, TwoSectionFileFillsRecordsAndSharesTheLastCpusValues)
{
    osu_cpu_props props;
    setDefaults(&props);
    FILE *file = fopen(dataPath("cpuinfo_two_sections").c_str(), "r");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(osup_cpuinfo_process(&props, file, 4), 0);
    fclose(file);

    EXPECT_STREQ(props.hardware, "Board reference");
    EXPECT_STREQ(props.revision, "0010");
    EXPECT_STREQ(props.serial, "00000000deadbeef");

    const osu_cpu_record &cpu0 = props.cpus[0];
    EXPECT_EQ(cpu0.processor, 0u);
    // Implementer, variant and part are compared as numbers, while the architecture stays text.
    EXPECT_EQ(cpu0.implementer, 0x5A);
    EXPECT_EQ(cpu0.variant, 0x2);
    EXPECT_EQ(cpu0.part, 0x123);
    EXPECT_EQ(cpu0.revision, 4);
    EXPECT_STREQ(cpu0.architecture, "3");
    EXPECT_STREQ(cpu0.features, "fpx vecx evt crypt chk");
    // CPU 0 has no model name of its own: it takes the last parsed CPU's.
    EXPECT_STREQ(cpu0.model_name, "Little core");

    // CPU 1 keeps what it set and takes the rest from itself (it is the last parsed CPU).
    const osu_cpu_record &cpu1 = props.cpus[1];
    EXPECT_EQ(cpu1.processor, 1u);
    EXPECT_STREQ(cpu1.model_name, "Little core");
    // CPU 0 parsed a feature list, yet CPU 1 keeps the default: missing values come from the last
    // parsed CPU, not from the first.
    EXPECT_STREQ(cpu1.features, "default features");

    // CPUs without a section take the last parsed CPU's values.
    for (int i = 2; i < 4; ++i) {
        EXPECT_STREQ(props.cpus[i].model_name, "Little core") << i;
        EXPECT_EQ(props.cpus[i].implementer, 0x5A) << i;
        // The processor number is not shared. It keeps the 0 from setDefaults, although the last
        // parsed CPU has number 1.
        EXPECT_EQ(props.cpus[i].processor, 0u) << i;
    }
}

// "Processor" with a capital carries a name and "processor" starts a CPU section, so the keys must
// be matched with regard to case.
TEST(OsuCpuinfoProcess, ProcessorLineNamesCpusWithoutModelName)
{
    osu_cpu_props props;
    setDefaults(&props);
    ASSERT_EQ(parseText(&props, "Processor\t: Fallback name\nprocessor\t: 0\nprocessor\t: 1\n", 2), 0);
    EXPECT_STREQ(props.cpus[0].model_name, "Fallback name");
    EXPECT_STREQ(props.cpus[1].model_name, "Fallback name");
    EXPECT_EQ(props.cpus[1].processor, 1u);
}

TEST(OsuCpuinfoProcess, KeysInValuesAndEmptyValuesDoNotConfuseTheParser)
{
    // Model names mention "processor", and "power management:" ends at its colon.
    osu_cpu_props props;
    setDefaults(&props);
    FILE *file = fopen(dataPath("cpuinfo_keys_in_values").c_str(), "r");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(osup_cpuinfo_process(&props, file, 2), 0);
    fclose(file);
    // The word "processor" inside this value must not start another section, which could push the
    // count past the two CPUs allowed.
    EXPECT_STREQ(props.cpus[0].model_name, "Example processor X8");
    EXPECT_EQ(props.cpus[1].processor, 1u);
}

// Hardware and model name are tried on both sides of their limits: 96 and 48 characters pass, 97
// and 49 are refused. The other overlong values are tried on the refused side only.
TEST(OsuCpuinfoProcess, RefusesTooManySectionsAndOverlongValues)
{
    struct Case {
        const char *what;
        std::string text;
        uint32_t cpuCount;
        int status;
    };
    // The status is 1 for a refusal and 0 otherwise. The 49-character model name that stands
    // before any processor line passes because no CPU record is open to receive it.
    const Case cases[] = {
        {"more sections than CPUs", "processor : 0\nprocessor : 1\n", 1, 1},
        {"hardware of 96 characters", "Hardware : " + std::string(96, 'h') + "\n", 1, 0},
        {"hardware of 97 characters", "Hardware : " + std::string(97, 'h') + "\n", 1, 1},
        {"revision of 19 characters", "Revision : " + std::string(19, 'r') + "\n", 1, 1},
        {"serial of 41 characters", "Serial : " + std::string(41, 's') + "\n", 1, 1},
        {"model name of 48 characters", "processor : 0\nmodel name : " + std::string(48, 'm') + "\n", 1, 0},
        {"model name of 49 characters", "processor : 0\nmodel name : " + std::string(49, 'm') + "\n", 1, 1},
        {"features of 97 characters", "processor : 0\nFeatures : " + std::string(97, 'f') + "\n", 1, 1},
        {"architecture of 9 characters", "processor : 0\nCPU architecture: 123456789\n", 1, 1},
        {"model name before any processor line is ignored", "model name : " + std::string(49, 'm') + "\n", 1, 0},
        {"no colon, no final newline", "just text", 1, 0},
    };
    for (const Case &c : cases) {
        // Each case gets fresh records, so nothing a refused text left behind reaches the next
        // one.
        osu_cpu_props props;
        setDefaults(&props);
        EXPECT_EQ(parseText(&props, c.text, c.cpuCount), c.status) << c.what;
    }
}

TEST(OsuMaxCpuFreq, ReadsKilohertzAsMegahertzAndTakesTheHighest)
{
    osu_cpu_props props;
    setDefaults(&props);
    // The processor numbers select the cpufreq directories, so they must be set before the call.
    props.cpus[0].processor = 0;
    props.cpus[1].processor = 1;
    props.cpus[2].processor = 2; // no cpufreq file
    ASSERT_EQ(osup_max_cpu_freq_get_at(&props, 3, dataPath("sys").c_str()), 0);
    EXPECT_EQ(props.cpus[0].max_freq_mhz, 1800u);
    EXPECT_EQ(props.cpus[1].max_freq_mhz, 2400u);
    // A missing file is not an error: the call still returns 0 and this CPU's frequency stays 0.
    EXPECT_EQ(props.cpus[2].max_freq_mhz, 0u);
    // The overall figure is the highest of the three: 1800, 2400 and 0 give 2400.
    EXPECT_EQ(props.max_freq_mhz, 2400u);
}

// Unlike a missing file, one that opens but yields no data makes the whole call fail.
TEST(OsuMaxCpuFreq, UnreadableFileFails)
{
    // A directory where the file should be opens but cannot be read.
    char root[] = "/tmp/osu_cpufreqXXXXXX";
    // mkdtemp replaces the X characters in place, so root has to be a writable array.
    ASSERT_NE(mkdtemp(root), nullptr);
    std::string dir = std::string(root) + "/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    osu_cpu_props props;
    setDefaults(&props);
    // setDefaults left processor at 0, which leads the reader to the cpu0 directory made above.
    EXPECT_EQ(osup_max_cpu_freq_get_at(&props, 1, root), 1);
    ASSERT_EQ(system((std::string("rm -rf ") + root).c_str()), 0);
}

// Expected values come from sysconf at run time, so the test does not depend on one machine's
// figures.
TEST(OsuCpuProps, DescribesTheRunningSystem)
{
    long configured = sysconf(_SC_NPROCESSORS_CONF);
    osu_cpu_props props;
    int status = osu_cpu_props_get(&props);
    // With more configured CPUs than records the query must refuse, and the contents of props are
    // then not examined.
    if (configured > OSU_CPU_MAX_COUNT) {
        EXPECT_EQ(status, 1);
        return;
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(props.cpu_count, static_cast<uint32_t>(configured));
    // The page size is stored as its base-2 logarithm: 4096 bytes would be 12.
    EXPECT_EQ(1ul << props.log2_page_size, static_cast<unsigned long>(sysconf(_SC_PAGESIZE)));
    // A logarithm of 4 means a line of at least 16 bytes.
    EXPECT_GE(props.log2_l1d_line_size, 4u);
    EXPECT_GT(props.l1d_size, 0u);
    EXPECT_EQ(props.valid, 1u);
    // Both factors are widened before multiplying, so the product is computed in 64 bits.
    EXPECT_EQ(props.phys_mem_size,
              static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) * static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)));
    EXPECT_STREQ(props.hardware, "HARDWARE default");
    EXPECT_STRNE(props.cpus[0].model_name, "");
    const osu_cpu_record &first = props.cpus[0];
    // Packs implementer from bit 24, variant from bit 20, architecture from bit 16, part from bit
    // 4 and revision from bit 0. The architecture is text and is read as decimal first.
    // Implementer 0x5A, variant 2, architecture "3", part 0x123 and revision 4 give 0x5A231234.
    uint32_t id = (uint32_t(first.implementer) << 24) | (uint32_t(first.variant) << 20) |
                  ((uint32_t(strtoul(first.architecture, nullptr, 10)) & 0xff) << 16) | (uint32_t(first.part) << 4) |
                  first.revision;
    EXPECT_EQ(first.id, id);
}

// The -1 tells callers that they received no descriptor, so there is nothing to release.
TEST(OsuSecureMemory, IsAbsent)
{
    EXPECT_EQ(osu_mem_secure_alloc(), -1);
}

} // namespace
