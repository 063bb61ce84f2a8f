// A client of the instrumentation endpoint as a remote tool would be: it connects to the server's abstract name
// and reads packets (u32 stream word, u32 length, payload), and decodes payloads. Shared by the tests in the
// driver's process and the one that watches a separate process.
#pragma once

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace cinstr_test {

/* The endpoint's names carry a suffix of this process: test programs that run beside each other on one machine
 * (several checkouts, both build presets) never meet. A program whose driver runs in another process hands that
 * process the suffix; one whose driver runs inside gives it to cinstrp_endpoint_set_name_suffix first. */
inline const std::string &name_suffix()
{
    static const std::string suffix = "." + std::to_string(getpid());
    return suffix;
}
inline std::string server_name()
{
    return "vesk_thirdparty_server" + name_suffix();
}
inline std::string announcement_name()
{
    return "vesk_thirdparty_client" + name_suffix();
}

/* Whether the server of this process listens: its name in the system's list of sockets, where the zero padding of
 * the abstract address shows as '@', with the flag of a listening socket (a socket bound and not yet listening
 * refuses connections). */
inline bool server_listed()
{
    const std::string name = "@" + server_name();
    const unsigned long kListening = 0x10000;
    FILE *file = fopen("/proc/net/unix", "r");
    char line[512];
    bool found = false;
    while (file && fgets(line, sizeof line, file)) {
        const char *at = strstr(line, name.c_str());
        unsigned long flags = 0;
        if (at && (at[name.size()] == '@' || at[name.size()] == '\n' || at[name.size()] == '\0') &&
            sscanf(line, "%*s %*s %*s %lx", &flags) == 1)
            found = found || (flags & kListening) != 0;
    }
    if (file)
        fclose(file);
    return found;
}

/* Polls until the condition holds: waits end on conditions, never on a clock. */
template <typename Condition> void wait_until(Condition condition)
{
    while (!condition())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

/* The abstract address of a name: family, a zero byte, the name, zero padding over the whole field. */
inline struct sockaddr_un abstract_address(const char *name)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path + 1, name, sizeof address.sun_path - 2);
    return address;
}

struct Client {
    int fd = -1;

    /* Connects to this process's server, retrying while it starts. */
    Client()
    {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address = abstract_address(server_name().c_str());
        wait_until([&] { return connect(fd, (const struct sockaddr *)&address, sizeof address) == 0; });
    }
    ~Client()
    {
        if (fd >= 0)
            close(fd);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    /* Reads n bytes; false when the stream ends first, or when nothing arrives within `quiet` (only a test that
     * expects silence gives one: the others wait as long as the stream lasts). */
    bool read_exactly(void *buffer, size_t n, std::chrono::milliseconds quiet = std::chrono::milliseconds(-1))
    {
        size_t got = 0;
        while (got < n) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, quiet.count() < 0 ? -1 : (int)quiet.count()) <= 0)
                return false;
            ssize_t r = read(fd, (char *)buffer + got, n - got);
            if (r <= 0)
                return false;
            got += (size_t)r;
        }
        return true;
    }

    /* The next packet; false when the stream ends, or stays silent for `quiet` when one is given. */
    bool packet(uint32_t *word, std::string *payload, std::chrono::milliseconds quiet = std::chrono::milliseconds(-1))
    {
        uint8_t header[8];
        if (!read_exactly(header, 8, quiet))
            return false;
        memcpy(word, header, 4);
        uint32_t length;
        memcpy(&length, header + 4, 4);
        payload->assign(length, '\0');
        return length == 0 || read_exactly(&(*payload)[0], length);
    }

    /* The next packet of stream word `word`, skipping the others. */
    bool next(uint32_t word, std::string *payload)
    {
        uint32_t seen;
        while (packet(&seen, payload))
            if (seen == word)
                return true;
        return false;
    }

    bool send_all(const std::string &bytes) { return send(fd, bytes.data(), bytes.size(), 0) == (ssize_t)bytes.size(); }
};

/* Reads little-endian numbers and length-prefixed strings from a payload; `ok` turns false past its end. */
struct Reader {
    const std::string &bytes;
    size_t at = 0;
    bool ok = true;
    uint64_t number(size_t size)
    {
        if (at + size > bytes.size()) {
            ok = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i)
            value |= (uint64_t)(uint8_t)bytes[at + i] << (8 * i);
        at += size;
        return value;
    }
    std::string string()
    {
        uint32_t length = (uint32_t)number(4);
        if (!ok || length == 0 || at + length > bytes.size() || bytes[at + length - 1] != '\0') {
            ok = false;
            return "";
        }
        std::string text = bytes.substr(at, length - 1);
        at += length;
        return text;
    }
};

inline std::string text_at(const std::string &payload, size_t offset, size_t size)
{
    return std::string(payload.c_str() + offset, strnlen(payload.c_str() + offset, size));
}

/* A timeline record, decoded with the catalogue's formats ("@t" then p, I, L, s). */
struct Record {
    uint32_t id;
    uint64_t timestamp;
    uint32_t thread;
    std::vector<uint64_t> numbers;
    std::vector<std::string> strings;
};

/* The records of a timeline payload; stops at an id without a format. `complete` tells whether all decoded. */
inline std::vector<Record> decode(const std::string &payload, const std::map<uint32_t, std::string> &formats,
                                  bool *complete = nullptr)
{
    std::vector<Record> records;
    Reader r{payload};
    bool whole = true;
    while (r.ok && r.at < payload.size()) {
        Record record;
        record.id = (uint32_t)r.number(4);
        record.timestamp = r.number(8);
        record.thread = (uint32_t)r.number(4);
        auto format = formats.find(record.id);
        if (format == formats.end() || format->second.size() < 2) {
            whole = false;
            break;
        }
        for (char c : format->second.substr(2)) {
            if (c == 's')
                record.strings.push_back(r.string());
            else
                record.numbers.push_back(r.number(c == 'L' ? 8 : 4));
        }
        if (r.ok)
            records.push_back(record);
    }
    if (complete)
        *complete = whole && r.ok;
    return records;
}

/* The record formats a timeline catalogue payload lists, by record id. */
inline std::map<uint32_t, std::string> formats_of_catalogue(const std::string &payload)
{
    std::map<uint32_t, std::string> formats;
    Reader r{payload};
    r.at = 2;
    for (uint32_t i = 0, n = (uint32_t)r.number(4); i < n && r.ok; ++i) {
        uint32_t id = (uint32_t)r.number(4);
        r.string();
        r.string();
        formats[id] = r.string();
        r.string();
    }
    return formats;
}

/* A counter sample's entries {u16 id, u32 value} after its 8-byte timestamp. */
struct Entry {
    uint16_t id;
    uint32_t value;
    bool operator==(const Entry &o) const { return id == o.id && value == o.value; }
};

inline std::vector<Entry> entries_of(const std::string &payload)
{
    std::vector<Entry> entries;
    for (size_t at = 8; at + 6 <= payload.size(); at += 6) {
        Entry e;
        memcpy(&e.id, payload.data() + at, 2);
        memcpy(&e.value, payload.data() + at + 2, 4);
        entries.push_back(e);
    }
    return entries;
}

} // namespace cinstr_test
