/* Endpoint details shared with the module's tests. */
#ifndef CINSTRP_ENDPOINT_H
#define CINSTRP_ENDPOINT_H

#include <sys/types.h>
#include <sys/un.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The abstract address of a name: family, a zero byte, the name, zero padding to the full 110 bytes. */
void cinstrp_endpoint_address(const char *name, struct sockaddr_un *address);
/* 1 when a client running as `peer` may stay connected to a process running as `self`. */
int cinstrp_endpoint_peer_allowed(uid_t peer, uid_t self);
/* The endpoint listens on "vesk_thirdparty_server" and announces itself to "vesk_thirdparty_client", names shared
 * by the whole machine. A test program gives both a suffix of its own before any endpoint starts, so that programs
 * running beside each other never meet; NULL or "" restores the names. */
void cinstrp_endpoint_set_name_suffix(const char *suffix);

#ifdef __cplusplus
}
#endif

#endif /* CINSTRP_ENDPOINT_H */
