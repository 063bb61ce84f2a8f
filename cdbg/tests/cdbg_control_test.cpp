// Permissions from "VESK_CDBG_PERMISSIONS" and their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdbg_control.h"
#include "cdbg_test_support.h"

using cdbg_test::ConfigFile;
using cdbg_test::restartDebug;

namespace {

// Checks how permission text becomes a feature word for each module and how the enable and disable
// calls then change that word. A case sets VESK_CDBG_PERMISSIONS, restarts the debug layer so that
// the text is read again, and compares the printed messages and the words. The variable and the
// words belong to the whole process, so both tests end by removing the variable and restarting.
uint32_t permissionWord(cdbg_module module)
{
    uint32_t word = 0;
    // Visits the bits 1, 2, 4 and 8 in turn; the query takes a feature bit, so the word is put
    // together from single answers.
    for (uint32_t bit = 1; bit <= CDBG_FEATURE_FAIL; bit <<= 1) {
        if (cdbgp_feature_is_enabled(module, bit))
            word |= bit;
    }
    return word;
}

// The message lines of what the start-up printed (every second line; the others are headers).
std::string messageLines(const std::string &printed)
{
    std::string messages;
    size_t start = 0;
    bool header = true;
    while (start < printed.size()) {
        size_t end = printed.find('\n', start);
        // A last piece without a line feed is dropped, so "head\nmsg\nrest" gives "msg\n".
        if (end == std::string::npos)
            break;
        if (!header)
            messages += printed.substr(start, end - start + 1);
        header = !header;
        start = end + 1;
    }
    return messages;
}

struct PermissionCase {
    const char *value; // NULL: the key is absent
    uint32_t all;      // the word of every module not listed
    std::vector<std::pair<cdbg_module, uint32_t>> words;
    std::string message;
};

TEST(CdbgControl, ParsesPermissionEntries)
{
    // INFO is 1, WARN 2, ERROR 4 and FAIL 8, while ALL in the text gives 7 and leaves FAIL out. An
    // absent key yields 6, but an empty one yields 0. Entries for one module add up, as CL_INFO
    // and the later CL_W give 3. Entries before a bad one keep their effect, and in "CL,ALL_WARN"
    // the entry after it has none.
    const PermissionCase cases[] = {
        {nullptr, 6, {}, ""},
        {"", 0, {}, ""},
        {"CL_INFO", 0, {{CDBG_MODULE_CL, 1}}, ""},
        {"ALL_WARN,", 2, {}, "Trailing ',' at end of permissions 'ALL_WARN,'\n"},
        {"CL_INFO,GLES", 0, {{CDBG_MODULE_CL, 1}}, "Missing '_' in permissions 'CL_INFO,GLES'\n"},
        {"CL,ALL_WARN", 0, {}, "Unexpected ',' in permissions 'CL,ALL_WARN'\n"},
        {"CL_VERBOSE", 0, {}, "Unrecognized feature name 'VERBOSE' in permissions 'CL_VERBOSE'\n"},
        {"CL_", 0, {}, "Unrecognized feature name '' in permissions 'CL_'\n"},
        {"NOPE_WARN", 0, {}, "Unrecognized module ID 'NOPE' in permissions 'NOPE_WARN'\n"},
        {"_WARN", 0, {}, "Unrecognized module ID '' in permissions '_WARN'\n"},
        // Names match by their start, in id order: "C" is CCTX, "CMEMB" CMEMBASEALLOC; "E" is ERROR.
        {" C_E, \tCMEMB_F", 0, {{CDBG_MODULE_CCTX, 4}, {CDBG_MODULE_CMEMBASEALLOC, 8}}, ""},
        {"CL_INFO,GLES_WARN,EGL_ERROR,VK_FAIL,HAL_ALL,CL_W",
         0,
         {{CDBG_MODULE_CL, 3}, {CDBG_MODULE_GLES, 2}, {CDBG_MODULE_EGL, 4}, {CDBG_MODULE_VK, 8}, {CDBG_MODULE_HAL, 7}},
         ""},
        {"ALL_ALL,CL_FAIL,OSU_BOGUS,GPU_INFO", 7, {{CDBG_MODULE_CL, 15}},
         "Unrecognized feature name 'BOGUS' in permissions 'ALL_ALL,CL_FAIL,OSU_BOGUS,GPU_INFO'\n"},
    };
    ConfigFile file; // no file: only the environment counts
    for (const PermissionCase &c : cases) {
        const char *what = c.value != nullptr ? c.value : "<absent>";
        if (c.value != nullptr)
            setenv("VESK_CDBG_PERMISSIONS", c.value, 1);
        else
            unsetenv("VESK_CDBG_PERMISSIONS");
        std::string printed = restartDebug();
        EXPECT_EQ(messageLines(printed), c.message) << what;
        for (int id = 0; id < CDBG_MODULE_COUNT; ++id) {
            uint32_t expected = c.all;
            for (const auto &[module, word] : c.words) {
                // A listed module takes its own word in place of the common one, so a row has to
                // list the full word and not just the added bits.
                if (module == id)
                    expected = word;
            }
            EXPECT_EQ(permissionWord(static_cast<cdbg_module>(id)), expected) << what << ": module " << id;
        }
    }
    unsetenv("VESK_CDBG_PERMISSIONS");
    restartDebug();
}

TEST(CdbgControl, EnableAndDisableSetAndClearBits)
{
    ConfigFile file;
    setenv("VESK_CDBG_PERMISSIONS", "", 1);
    restartDebug();
    // INFO and FAIL give 1 + 8 = 9, and the neighbouring module must stay at 0.
    cdbgp_feature_enable(CDBG_MODULE_CMEM, CDBG_FEATURE_INFO | CDBG_FEATURE_FAIL);
    EXPECT_EQ(permissionWord(CDBG_MODULE_CMEM), 9u);
    EXPECT_EQ(permissionWord(CDBG_MODULE_CMAR), 0u);
    // Enabling through CDBG_MODULE_ALL adds to what a module already has: CMAR goes from 0 to 2
    // and CMEM from 9 to 11.
    cdbgp_feature_enable(CDBG_MODULE_ALL, CDBG_FEATURE_WARN);
    EXPECT_EQ(permissionWord(CDBG_MODULE_CMAR), 2u);
    EXPECT_EQ(permissionWord(CDBG_MODULE_CMEM), 11u);
    cdbgp_feature_disable(CDBG_MODULE_CMEM, CDBG_FEATURE_INFO);
    EXPECT_EQ(permissionWord(CDBG_MODULE_CMEM), 10u);
    // CMEM holds 10 here, which is WARN and FAIL, so the mask has to cover both bits to bring it
    // to 0.
    cdbgp_feature_disable(CDBG_MODULE_ALL, CDBG_FEATURE_ALL | CDBG_FEATURE_FAIL);
    EXPECT_EQ(permissionWord(CDBG_MODULE_CMEM), 0u);
    unsetenv("VESK_CDBG_PERMISSIONS");
    restartDebug();
}

} // namespace
