// PmfRTSPServer: RTSP requests over TCP, answered from a main context.

#include <pmf/rtsp-server/rtsp-server.h>

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pmf/pmf.h>
#include <pmf/rtsp-server/rtsp-client-serve.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// Opens a listening TCP socket and turns accepted connections into client objects that run in the
// same main context. Address and service are read only by attach, which resolves them, binds,
// listens and adds a source for the socket, so they must be set before it. From then on the source
// calls listener_readable, which accepts one connection per dispatch and puts a client in the
// list. A client leaves the list through the callback it was given, or when the server is
// finalized. The list has no lock and relies on that single context.
PMF_DEBUG_CATEGORY_STATIC(rtsp_server_debug);
#define PMF_CAT_DEFAULT rtsp_server_debug

G_DEFINE_TYPE(PmfRTSPServer, pmf_rtsp_server, G_TYPE_OBJECT)

namespace {

// The most connections served at a time; further ones are closed at once.
constexpr std::size_t kMaxClients = 64;

// Main-context state only: every field is used from the context the server is attached to,
// and from the application thread before that.
struct ServerPrivate {
  std::string address = "0.0.0.0";
  std::string service = "8554";
  PmfRTSPMediaMapping *mapping = nullptr;
  // -1 means not attached, since 0 is a valid descriptor; attach sets this only after listen has
  // succeeded.
  int listen_fd = -1;
  int bound_port = 0;
  GSource *listen_source = nullptr;
  std::vector<PmfRTSPClient *> clients;
};

ServerPrivate *priv_of(PmfRTSPServer *server) {
  return static_cast<ServerPrivate *>(server->priv);
}

void drop_client(ServerPrivate *priv, PmfRTSPClient *client) {
  std::erase(priv->clients, client);
  pmf::rtspserver::client_free(client);
}

// Main context: a client connects.
gboolean listener_readable(gint fd, GIOCondition, gpointer data) noexcept {
  auto *server = PMF_RTSP_SERVER(data);
  ServerPrivate *priv = priv_of(server);
  const int client_fd = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  // Returning G_SOURCE_CONTINUE keeps the source installed, so one failed accept does not end
  // listening.
  if (client_fd < 0)
    return G_SOURCE_CONTINUE;
  // The check follows accept4 because a connection left in the backlog would keep the descriptor
  // readable and the source firing. With 64 clients in the list, the 65th connection is accepted
  // and closed.
  if (priv->clients.size() >= kMaxClients) {
    PMF_WARNING_OBJECT(server, "refusing a connection beyond %zu", kMaxClients);
    close(client_fd);
    return G_SOURCE_CONTINUE;
  }
  PMF_DEBUG_OBJECT(server, "client connected on fd %d", client_fd);
  // The client gets the listening source's own context, so its callback touches the list from the
  // thread that fills it. The lambda holds a bare priv, which stays valid because finalize frees
  // the clients before deleting it.
  priv->clients.push_back(pmf::rtspserver::client_new(
      priv->mapping, client_fd, g_source_get_context(priv->listen_source),
      [priv](PmfRTSPClient *client) { drop_client(priv, client); }));
  return G_SOURCE_CONTINUE;
}

void finalize(GObject *object) noexcept {
  PmfRTSPServer *server = PMF_RTSP_SERVER(object);
  ServerPrivate *priv = priv_of(server);
  // Each drop erases the last entry, so the loop shrinks the list to its end; the pointer is
  // passed by value and survives its own removal.
  while (!priv->clients.empty())
    drop_client(priv, priv->clients.back());
  // The callback's data is the server without a reference, so the source must be destroyed before
  // priv goes. The unref gives back the reference kept since attach, apart from the context's own.
  if (priv->listen_source) {
    g_source_destroy(priv->listen_source);
    g_source_unref(priv->listen_source);
  }
  if (priv->listen_fd >= 0)
    close(priv->listen_fd);
  g_object_unref(priv->mapping);
  delete priv;
  G_OBJECT_CLASS(pmf_rtsp_server_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtsp_server_class_init(PmfRTSPServerClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PMF_DEBUG_CATEGORY_INIT(rtsp_server_debug, "rtspserver", 0, "RTSP Server");
}

static void pmf_rtsp_server_init(PmfRTSPServer *server) {
  auto *priv = new ServerPrivate();
  priv->mapping = pmf_rtsp_media_mapping_new();
  server->priv = priv;
}

PmfRTSPServer *pmf_rtsp_server_new(void) {
  return PMF_RTSP_SERVER(g_object_new(PMF_TYPE_RTSP_SERVER, NULL));
}

void pmf_rtsp_server_set_address(PmfRTSPServer *server, const gchar *address) {
  g_return_if_fail(PMF_IS_RTSP_SERVER(server) && address != NULL);
  priv_of(server)->address = address;
}

void pmf_rtsp_server_set_service(PmfRTSPServer *server, const gchar *service) {
  g_return_if_fail(PMF_IS_RTSP_SERVER(server) && service != NULL);
  priv_of(server)->service = service;
}

PmfRTSPMediaMapping *pmf_rtsp_server_get_media_mapping(PmfRTSPServer *server) {
  g_return_val_if_fail(PMF_IS_RTSP_SERVER(server), nullptr);
  return PMF_RTSP_MEDIA_MAPPING(g_object_ref(priv_of(server)->mapping));
}

gint pmf_rtsp_server_get_bound_port(PmfRTSPServer *server) {
  g_return_val_if_fail(PMF_IS_RTSP_SERVER(server), 0);
  return priv_of(server)->bound_port;
}

guint pmf_rtsp_server_attach(PmfRTSPServer *server, GMainContext *context) {
  g_return_val_if_fail(PMF_IS_RTSP_SERVER(server), 0);
  ServerPrivate *priv = priv_of(server);
  // A server attaches once. A failed attempt leaves listen_fd at -1, so the call may be repeated
  // with another address or service.
  g_return_val_if_fail(priv->listen_fd < 0, 0);
  struct addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(priv->address.c_str(), priv->service.c_str(), &hints, &res) != 0 || !res) {
    PMF_WARNING_OBJECT(server, "cannot resolve %s:%s", priv->address.c_str(),
                       priv->service.c_str());
    return 0;
  }
  int fd = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
  if (fd >= 0)
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (fd < 0 || bind(fd, res->ai_addr, res->ai_addrlen) < 0 || listen(fd, 16) < 0) {
    PMF_WARNING_OBJECT(server, "cannot listen on %s:%s: %s", priv->address.c_str(),
                       priv->service.c_str(), g_strerror(errno));
    if (fd >= 0)
      close(fd);
    freeaddrinfo(res);
    return 0;
  }
  freeaddrinfo(res);
  // The port is read back from the socket because service "0" lets the kernel choose it; with
  // "8554" the result is 8554.
  struct sockaddr_storage bound;
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<struct sockaddr *>(&bound), &len);
  priv->bound_port = bound.ss_family == AF_INET6
                         ? ntohs(reinterpret_cast<struct sockaddr_in6 *>(&bound)->sin6_port)
                         : ntohs(reinterpret_cast<struct sockaddr_in *>(&bound)->sin_port);
  priv->listen_fd = fd;
  priv->listen_source = g_unix_fd_source_new(fd, G_IO_IN);
  g_source_set_callback(priv->listen_source, G_SOURCE_FUNC(listener_readable), server, nullptr);
  return g_source_attach(priv->listen_source, context);
}
