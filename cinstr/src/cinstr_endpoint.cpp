/*
 * The endpoint: a UNIX stream socket on an abstract name, with at most one client. Only a client of the same
 * user (or root) is kept: the stream shows the process name, user and object addresses and accepts commands.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "cinstr_transport.h"
#include "cinstrp_endpoint.h"

namespace {

constexpr const char *kServerName = "vesk_thirdparty_server";
constexpr const char *kClientName = "vesk_thirdparty_client";
/* The names in use: the fixed ones, with a test program's suffix. */
char server_name[sizeof(((struct sockaddr_un *)0)->sun_path) - 1] = "vesk_thirdparty_server";
char client_name[sizeof server_name] = "vesk_thirdparty_client";

bool set_non_blocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void close_client(cinstr_endpoint *endpoint)
{
    if (endpoint->client_fd >= 0) {
        close(endpoint->client_fd);
        endpoint->client_fd = -1;
    }
}

/* Accepts one pending client; -1 when none. Clients of other users are closed here. */
int accept_allowed(int listen_fd)
{
    while (true) {
        int fd = accept4(listen_fd, NULL, NULL, SOCK_CLOEXEC);
        if (fd < 0)
            return -1;
        struct ucred peer;
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
            cinstrp_endpoint_peer_allowed(peer.uid, geteuid()))
            return fd;
        close(fd);
    }
}

} // namespace

extern "C" {

void cinstrp_endpoint_address(const char *name, struct sockaddr_un *address)
{
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    /* An abstract name: a zero byte, then the name; the whole zero-padded field is the name. */
    strncpy(address->sun_path + 1, name, sizeof address->sun_path - 2);
}

int cinstrp_endpoint_peer_allowed(uid_t peer, uid_t self)
{
    return peer == self || peer == 0;
}

void cinstrp_endpoint_set_name_suffix(const char *suffix)
{
    if (!suffix)
        suffix = "";
    snprintf(server_name, sizeof server_name, "%s%s", kServerName, suffix);
    snprintf(client_name, sizeof client_name, "%s%s", kClientName, suffix);
}

int cinstr_endpoint_init(cinstr_endpoint *endpoint)
{
    endpoint->client_fd = -1;
    endpoint->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (endpoint->listen_fd < 0)
        return 3;
    struct sockaddr_un address;
    cinstrp_endpoint_address(server_name, &address);
    if (!set_non_blocking(endpoint->listen_fd) ||
        bind(endpoint->listen_fd, (const struct sockaddr *)&address, sizeof address) != 0 ||
        listen(endpoint->listen_fd, 1) != 0) {
        close(endpoint->listen_fd);
        endpoint->listen_fd = -1;
        return 3;
    }
    /* Announce the server to a waiting tool, whether or not one listens. */
    int announce = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (announce >= 0) {
        if (set_non_blocking(announce)) {
            cinstrp_endpoint_address(client_name, &address);
            (void)connect(announce, (const struct sockaddr *)&address, sizeof address);
            shutdown(announce, SHUT_RDWR);
        }
        close(announce);
    }
    return 0;
}

void cinstr_endpoint_term(cinstr_endpoint *endpoint)
{
    close_client(endpoint);
    if (endpoint->listen_fd >= 0) {
        close(endpoint->listen_fd);
        endpoint->listen_fd = -1;
    }
}

int cinstr_endpoint_connect(cinstr_endpoint *endpoint)
{
    if (endpoint->client_fd >= 0)
        return 0;
    int fd = accept_allowed(endpoint->listen_fd);
    if (fd < 0)
        return 0;
    endpoint->client_fd = fd;
    return 1;
}

void cinstr_endpoint_reject(cinstr_endpoint *endpoint)
{
    int fd = accept4(endpoint->listen_fd, NULL, NULL, SOCK_CLOEXEC);
    if (fd >= 0)
        close(fd);
}

long cinstr_endpoint_send(cinstr_endpoint *endpoint, const void *bytes, size_t size)
{
    if (endpoint->client_fd < 0)
        return -1;
    ssize_t sent;
    do
        sent = send(endpoint->client_fd, bytes, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        close_client(endpoint);
    return (long)sent;
}

long cinstr_endpoint_send_parts(cinstr_endpoint *endpoint, const struct iovec *parts, int count)
{
    if (endpoint->client_fd < 0)
        return -1;
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = (struct iovec *)parts;
    message.msg_iovlen = (size_t)count;
    ssize_t sent;
    do
        sent = sendmsg(endpoint->client_fd, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        close_client(endpoint);
    return (long)sent;
}

long cinstr_endpoint_receive(cinstr_endpoint *endpoint, void *bytes, size_t size)
{
    if (endpoint->client_fd < 0)
        return -1;
    ssize_t got;
    do
        got = recv(endpoint->client_fd, bytes, size, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    if (got <= 0) {
        /* An error, or the client closed its side: either way the client is gone. */
        close_client(endpoint);
        return -1;
    }
    return (long)got;
}

} // extern "C"
