/*
 * The instrumentation's control channel: the control packet that describes the driver to the client, and the
 * remote commands the client may send back over the same socket.
 */
#ifndef CINSTR_RPC_H
#define CINSTR_RPC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cctx_context cctx_context;

enum { CINSTR_CONTROL_PACKET_SIZE = 2039 };

/* Sends the control packet on stream 0. The kernel-driver version query's status; a failed buffer manager's
 * status; 0 when the message is dropped. */
int cinstr_qipe_control_stream_send(cctx_context *ctx);

/* A command's handler: its id, its argument bytes (unaligned) and their count; non-zero for a failure. */
typedef int (*cinstr_rpc_handler)(uint32_t id, const uint8_t *arguments, uint32_t size);

/* Registers a command before the channel starts. 0 with its id (the registration index); 3 once started or for a
 * string of 64 characters or more; 2 without memory. The argument size is the sum over the format: "@", "L" and
 * "l" 8 bytes, "I", "i" and "t" 4 bytes, anything else nothing. */
int cinstr_qipe_rpc_register_command(const char *name, const char *format, const char *description,
                                     cinstr_rpc_handler handler, uint32_t *id);
/* Starts the channel and sends the command list on stream 1. */
int cinstr_qipe_rpc_init(void);
/* Stops the channel and forgets every command. */
void cinstr_qipe_rpc_term(void);
/* The queue manager's input handler: reassembles commands across receives and calls their handlers. */
void cinstr_qipe_rpc_msg_receive(const uint8_t *bytes, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* CINSTR_RPC_H */
