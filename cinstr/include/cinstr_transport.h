/*
 * Instrumentation transport: packets over one local stream socket to one outside client.
 *
 * A packet is a little-endian u32 stream word, a u32 payload length and the payload. Producers write framed
 * messages through buffer managers into a fixed pool of transport buffers; the queue manager's service thread
 * sends full buffers to the client. A timer core runs the managers' autoflush timers, and the stream reader
 * forwards the kernel driver's timeline stream unchanged.
 */
#ifndef CINSTR_TRANSPORT_H
#define CINSTR_TRANSPORT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stream numbers of the packets. */
enum {
    CINSTR_STREAM_CONTROL = 0,
    CINSTR_STREAM_COMMAND_LIST = 1,
    CINSTR_STREAM_HWC_CATALOGUE = 2,
    CINSTR_STREAM_HWC_SAMPLES = 3,
    CINSTR_STREAM_TIMELINE_CATALOGUE = 6,
    CINSTR_STREAM_TIMELINE = 7,
    CINSTR_STREAM_COUNT = 8,
};

/* The packet header's stream word of a stream number (0 for numbers beyond the table). */
uint32_t cinstr_stream_word(uint32_t stream);

/* The endpoint: the listening socket on the abstract name "vesk_thirdparty_server" and at most one client. */
typedef struct cinstr_endpoint {
    int listen_fd;
    int client_fd; /* -1 when no client is connected */
} cinstr_endpoint;

/* Binds and listens (non-blocking, backlog 1), then announces the server on "vesk_thirdparty_client". 0, or 3
 * when the socket cannot be created, bound or listened on (nothing is left open then). */
int cinstr_endpoint_init(cinstr_endpoint *endpoint);
void cinstr_endpoint_term(cinstr_endpoint *endpoint);
/* Accepts a pending client when none is connected: 1 when one was accepted. A client of another user (not root)
 * is closed at once and not counted. */
int cinstr_endpoint_connect(cinstr_endpoint *endpoint);
/* Accepts a further pending client and closes it at once. */
void cinstr_endpoint_reject(cinstr_endpoint *endpoint);
/* Send (no SIGPIPE) and non-blocking receive; the byte count, or -1 after which the connection is closed. A
 * client that closed its side (receive of 0 bytes) is a lost client too. */
long cinstr_endpoint_send(cinstr_endpoint *endpoint, const void *bytes, size_t size);
/* Several buffers in one send, in order; as cinstr_endpoint_send. */
long cinstr_endpoint_send_parts(cinstr_endpoint *endpoint, const struct iovec *parts, int count);
long cinstr_endpoint_receive(cinstr_endpoint *endpoint, void *bytes, size_t size);

/* A transport buffer: its data, the fill length and where it returns to. */
typedef struct cinstr_buffer cinstr_buffer;
struct cinstr_buffer {
    uint8_t *data;
    uint32_t size;
    uint32_t fill;
    struct cinstr_buffer_manager *large_owner; /* non-NULL for a manager's large buffer */
    cinstr_buffer *next;
};

/* Client bytes as they arrive (up to 1024 at a time). */
typedef void (*cinstr_input_handler)(const uint8_t *bytes, size_t count);

/* The process's queue manager. init: count and size each at most 0x7fff (else 3); 2 for memory; 3 for other
 * set-up failures; starts the thread "vesk-cinstr-qmanager", which opens the endpoint. */
int cinstr_qmanager_init(uint32_t count, uint32_t size, cinstr_input_handler handler);
void cinstr_qmanager_term(void);
/* A free pool buffer (fill 0), or NULL when stopping or (non-blocking) none is free. */
cinstr_buffer *cinstr_qmanager_get_buffer(int block);
/* Queues a buffer for sending; an empty buffer, or any while stopping, goes straight back. */
void cinstr_qmanager_put_buffer(cinstr_buffer *buffer);
/* 1 while a client is connected. */
int cinstr_qmanager_check_connection(void);
/* Waits for a change of the connection state (without limit for a timeout of 0); 1 when woken and not stopping. */
int cinstr_qmanager_wait_for_connection(uint64_t timeout_ms);

/* A producer's framed messages on one stream. */
typedef struct cinstr_buffer_manager cinstr_buffer_manager;
enum { CINSTR_BUFFER_MANAGER_LARGE_MESSAGES = 1 };

/* 0; 3 on failure (the timer core and queue manager must be running). */
int cinstr_buffer_manager_init(cinstr_buffer_manager **out, uint32_t stream, uint32_t flags);
void cinstr_buffer_manager_term(cinstr_buffer_manager *manager);
/* size bytes inside the current buffer, with the manager locked until release; NULL when the message is dropped. */
void *cinstr_buffer_manager_acquire_msg_buffer(cinstr_buffer_manager *manager, uint32_t size);
void cinstr_buffer_manager_release_msg_buffer(cinstr_buffer_manager *manager);
/* Finishes and queues the current buffer. */
void cinstr_buffer_manager_flush(cinstr_buffer_manager *manager);

/* The timer core: 32 slots run by the thread "vesk-cinstr-timer-core". */
typedef void (*cinstr_timer_callback)(void *argument);
int cinstr_timer_core_init(void);
void cinstr_timer_core_term(void);
/* Waits for a free slot; 0 with the slot's index. */
int cinstr_timer_obtain(uint32_t *index, uint32_t period_ms, int periodic, cinstr_timer_callback callback,
                        void *argument);
/* Returns once the timer thread has taken the slot out of its list. Not from a timer callback. */
void cinstr_timer_release(uint32_t index);
void cinstr_timer_enable(uint32_t index);
void cinstr_timer_disable(uint32_t index);

/* The stream reader: forwards what the descriptor delivers, in transport buffers of the given size, on the thread
 * "vesk-cinstr-bsr". 0, 2 or 3. */
int cinstr_bsr_init(int descriptor, uint32_t size);
void cinstr_bsr_term(void);

/* Milliseconds of CLOCK_MONOTONIC_RAW. */
uint64_t cinstr_time_ms(void);

#ifdef __cplusplus
}
#endif

#endif /* CINSTR_TRANSPORT_H */
