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

#ifdef __cplusplus
}
#endif

#endif /* CINSTRP_ENDPOINT_H */
