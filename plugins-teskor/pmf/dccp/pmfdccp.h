/* The dccp module's socket layer: every socket operation of its four elements, over IPv4 DCCP
 * sockets. Each function takes the calling element, to post errors on its behalf and to log
 * against it; none keeps state of its own.
 *
 * The kernel is reached through a table of socket operations, by default the system's own
 * calls; a test installs one of its own (pmf_dccp_set_socket_ops) where the kernel has no
 * DCCP. */
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Linux DCCP, as in the published headers. */
#define PMF_SOCK_DCCP 6
#define PMF_IPPROTO_DCCP 33
#define PMF_SOL_DCCP 269
#define PMF_DCCP_SOCKOPT_GET_CUR_MPS 5
#define PMF_DCCP_SOCKOPT_AVAILABLE_CCIDS 12
#define PMF_DCCP_SOCKOPT_CCID 13

/* The system calls the layer makes; each returns what the system call returns, with errno. */
typedef struct {
  int (*socket)(int domain, int type, int protocol);
  int (*setsockopt)(int fd, int level, int name, const void *value, socklen_t len);
  int (*getsockopt)(int fd, int level, int name, void *value, socklen_t *len);
  int (*bind)(int fd, const struct sockaddr *addr, socklen_t len);
  int (*listen)(int fd, int backlog);
  int (*accept)(int fd, struct sockaddr *addr, socklen_t *len);
  int (*connect)(int fd, const struct sockaddr *addr, socklen_t len);
  int (*fionread)(int fd, int *count);
  ssize_t (*recvmsg)(int fd, struct msghdr *msg, int flags);
  ssize_t (*sendmsg)(int fd, const struct msghdr *msg, int flags);
  int (*poll)(struct pollfd *fds, nfds_t n, int timeout);
  int (*shutdown)(int fd, int how);
  int (*close)(int fd);
} PmfDccpSocketOps;

/* Installs |ops| (NULL: the system's calls; the table must outlive its use) and returns the
 * table in use before. */
const PmfDccpSocketOps *pmf_dccp_set_socket_ops(const PmfDccpSocketOps *ops);
/* The table in use. */
const PmfDccpSocketOps *pmf_dccp_socket_ops(void);

gchar *pmf_dccp_host_to_ip(PmfElement *element, const gchar *host);
gint pmf_dccp_create_new_socket(PmfElement *element);
gboolean pmf_dccp_make_address_reusable(PmfElement *element, int socket);
gboolean pmf_dccp_bind_server_socket(PmfElement *element, int server_sock_fd,
                                     struct sockaddr_in server_sin);
gboolean pmf_dccp_listen_server_socket(PmfElement *element, int server_sock_fd);
gint pmf_dccp_server_wait_connections(PmfElement *element, int server_sock_fd);
gboolean pmf_dccp_connect_to_server(PmfElement *element, struct sockaddr_in server_sin,
                                    int sock_fd);
gboolean pmf_dccp_set_ccid(PmfElement *element, int sock_fd, guint8 ccid);
gint pmf_dccp_get_max_packet_size(PmfElement *element, int sock);
/* One received message into a new buffer |*buf|: OK, UNEXPECTED when the peer closed, or
 * ERROR. */
PmfFlowReturn pmf_dccp_read_buffer(PmfElement *this_, int socket, PmfBuffer **buf);
/* |buf| in messages of at most |packet_size| bytes; OK, or ERROR (posted as a write error,
 * except for a negative packet size). A send that would block waits for the socket. */
PmfFlowReturn pmf_dccp_send_buffer(PmfElement *this_, PmfBuffer *buf, int client_sock_fd,
                                   int packet_size);
void pmf_dccp_socket_close(PmfElement *element, int *socket);

/* The module's category, created by its init. */
PMF_DEBUG_CATEGORY_EXTERN(dccp_debug);

G_END_DECLS
