// The configuration file name and guarded opening of files in known directories.
#include "stdlib_file.h"

#include "cutils_cstr.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// Supplies the configuration file name and opens files for callers that pick a directory and a
// mode by index. An open runs the name through the checks its directory row asks for, builds a
// bounded path, opens it and turns down directories. A return of 0 comes with a stream the caller
// must close, and a return of 1 leaves a null stream. The configuration name is looked up in the
// environment on each call, so the name check follows later changes.
const char defaultConfigFileName[] = "./.vesk_config";
constexpr size_t pathSize = 512;

struct DirectoryRow {
    const char *path; // "" for a name used as given
    bool checkName;   // refuse names that could leave the directory or are not plain file names
    bool configOnly;  // the name must start with the configuration file name
};

const DirectoryRow directoryTable[] = {
    {".", true, false},
    {".", true, false},
    {"", false, true},
    {"", false, false},
};

const char *const modeTable[] = {"rb", "wb"};

bool isSafeName(const char *name)
{
    // Parts are matched anywhere in the name, so "a./b" is refused as well as "../b", while a
    // single inner slash as in "logs/a" passes.
    static const char *const forbiddenParts[] = {"\\", "./", "..", "//"};
    for (const char *part : forbiddenParts) {
        if (strstr(name, part) != nullptr)
            return false;
    }
    if (strpbrk(name, ":*?\"<>|") != nullptr)
        return false;
    size_t length = strlen(name);
    if (length > 0 && (name[length - 1] == '/' || name[length - 1] == '.'))
        return false;
    return true;
}

} // namespace

extern "C" const char *stdlib_config_file_name(void)
{
    const char *name = getenv("VESK_CONFIG");
    if (name == nullptr || name[0] == '\0')
        return defaultConfigFileName;
    return name;
}

extern "C" int stdlib_is_config_file_name(const char *name)
{
    const char *configName = stdlib_config_file_name();
    return strncmp(name, configName, strlen(configName)) == 0;
}

extern "C" int stdlib_file_open(FILE **file, int dir, const char *name, int mode)
{
    *file = nullptr;
    // The casts turn a negative index into a huge one, so one comparison per index covers both
    // ends before either table is read.
    if (static_cast<unsigned>(dir) >= sizeof(directoryTable) / sizeof(directoryTable[0]) ||
        static_cast<unsigned>(mode) >= sizeof(modeTable) / sizeof(modeTable[0]))
        return 1;
    const DirectoryRow &row = directoryTable[dir];
    if (row.checkName && !isSafeName(name))
        return 1;
    if (row.configOnly && !stdlib_is_config_file_name(name))
        return 1;

    char path[pathSize];
    int length = row.path[0] != '\0' ? cutils_cstr_snprintf(path, sizeof(path), "%s/%s", row.path, name)
                                     : cutils_cstr_snprintf(path, sizeof(path), "%s", name);
    // A cut path would name another file.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(path))
        return 1;

    errno = 0;
    FILE *opened = fopen(path, modeTable[mode]);
    if (opened == nullptr)
        return 1;
    struct stat info;
    // On Linux, fopen with "rb" succeeds on a directory and only the later reads fail, so a
    // directory is turned into a failed open here.
    if (fstat(fileno(opened), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(opened);
        return 1;
    }
    *file = opened;
    return 0;
}

extern "C" long stdlib_file_bytes_left(FILE *file)
{
    long position = ftell(file);
    if (position < 0 || fseek(file, 0, SEEK_END) != 0)
        return 0;
    long size = ftell(file);
    // The old position is restored before the size is used, so a successful call leaves the reader
    // where it was: at position 10 of 25 bytes the answer is 15.
    if (fseek(file, position, SEEK_SET) != 0 || size < position)
        return 0;
    return size - position;
}
