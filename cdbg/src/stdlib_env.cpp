// Walking the process environment.
#include "stdlib_env.h"

#include <string.h>

// Walks the environ array one entry at a time, splitting each "NAME=value" string at its first '='
// into buffers owned by the caller. The iterator holds just a position in the live array, so the
// environment must not change during a walk.
extern char **environ;

namespace {

// Copies as much of `length` characters as fits in `size` bytes, NUL-terminated.
void copyBounded(char *buffer, size_t size, const char *text, size_t length)
{
    if (size == 0)
        return;
    // Size 4 and length 5 copy 3 characters plus the NUL.
    size_t copied = length < size - 1 ? length : size - 1;
    memcpy(buffer, text, copied);
    buffer[copied] = '\0';
}

} // namespace

extern "C" int stdlib_env_iter_init(stdlib_env_iter *iter)
{
    iter->position = environ;
    return iter->position == nullptr ? 3 : 0;
}

extern "C" int stdlib_env_iter_next(stdlib_env_iter *iter, char *name, size_t *name_size, char *value,
                                    size_t *value_size)
{
    if (iter->position == nullptr || *iter->position == nullptr)
        return 0;
    const char *entry = *iter->position++;
    const char *equals = strchr(entry, '=');
    size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - entry) : strlen(entry);
    // An entry without '=' is returned as a name with an empty value.
    const char *valueText = equals != nullptr ? equals + 1 : "";
    size_t valueLength = strlen(valueText);
    copyBounded(name, *name_size, entry, nameLength);
    copyBounded(value, *value_size, valueText, valueLength);
    *name_size = nameLength;
    *value_size = valueLength;
    return 1;
}
