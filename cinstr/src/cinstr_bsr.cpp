/*
 * The stream reader: forwards the kernel driver's timeline stream to the client unchanged, one read per
 * transport buffer.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "cinstr_transport.h"
#include "osu_thread.h"

namespace {

struct stream_reader {
    int descriptor;
    uint32_t size;
    // The thread polls the read end, and cinstr_bsr_term writes one byte to the other, which wakes
    // a poll that has no timeout.
    int stop[2];
    osup_thread thread;
};

stream_reader g_bsr;

void *reader_thread(void *)
{
    osup_thread_setname("vesk-cinstr-bsr");
    while (true) {
        struct pollfd fds[2] = {{g_bsr.stop[0], POLLIN, 0}, {g_bsr.descriptor, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return NULL;
        }
        // Checked before the descriptor, so a stop wins over stream data that is ready at the same
        // time.
        if (fds[0].revents)
            return NULL;
        if (!fds[1].revents)
            continue;
        cinstr_buffer *buffer = cinstr_qmanager_get_buffer(1);
        if (!buffer)
            return NULL;
        // The smaller size wins: with 8192 set here and a 4096-byte buffer, one read takes at most
        // 4096.
        uint32_t room = buffer->size < g_bsr.size ? buffer->size : g_bsr.size;
        ssize_t got;
        do
            got = read(g_bsr.descriptor, buffer->data, room);
        while (got < 0 && errno == EINTR);
        // A fill of 0 makes the queue manager take the buffer straight back instead of sending it.
        buffer->fill = got > 0 ? (uint32_t)got : 0;
        cinstr_qmanager_put_buffer(buffer);
        if (got <= 0)
            return NULL; /* a read error or the end of the stream */
    }
}

} // namespace

extern "C" {

int cinstr_bsr_init(int descriptor, uint32_t size)
{
    // Set before the thread starts, because it reads these fields without a lock.
    g_bsr.descriptor = descriptor;
    g_bsr.size = size;
    if (pipe2(g_bsr.stop, O_CLOEXEC) != 0)
        return 3;
    if (osup_thread_create(&g_bsr.thread, reader_thread, NULL) != 0) {
        close(g_bsr.stop[0]);
        close(g_bsr.stop[1]);
        return 3;
    }
    return 0;
}

void cinstr_bsr_term(void)
{
    const char byte = 1;
    (void)!write(g_bsr.stop[1], &byte, 1);
    // The pipe may be closed only after the join, since the thread still polls it until then.
    pthread_join(g_bsr.thread, NULL);
    close(g_bsr.stop[0]);
    close(g_bsr.stop[1]);
}

} // extern "C"
