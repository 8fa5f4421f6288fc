// PmfRTSPServer: RTSP requests over TCP, answered from a main context.

#include <pmf/rtsp-server/rtsp-server.h>

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pmf/pmf.h>
#include <pmf/rtsp-server/rtsp-params.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

PMF_DEBUG_CATEGORY_STATIC(rtsp_server_debug);
#define PMF_CAT_DEFAULT rtsp_server_debug

G_DEFINE_TYPE(PmfRTSPServer, pmf_rtsp_server, G_TYPE_OBJECT)

namespace {

// The most a client may send before its request is complete.
constexpr std::size_t kMaxPending = 1 << 20;

struct Client;

// Main-context state only: every field is used from the context the server is attached to,
// and from the application thread before that.
struct ServerPrivate {
  std::string address = "0.0.0.0";
  std::string service = "8554";
  PmfRTSPMediaMapping *mapping = nullptr;
  int listen_fd = -1;
  int bound_port = 0;
  GSource *listen_source = nullptr;
  std::vector<std::unique_ptr<Client>> clients;
};

struct Client {
  PmfRTSPServer *server;
  int fd;
  GSource *source = nullptr;
  std::string pending;
};

ServerPrivate *priv_of(PmfRTSPServer *server) {
  return static_cast<ServerPrivate *>(server->priv);
}

bool send_all(int fd, const guint8 *data, gsize size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= gsize(n);
  }
  return true;
}

// Answers |request| into |response|.
void handle_request(PmfRTSPServer *server, PmfRTSPMessage *request, PmfRTSPMessage *response) {
  ServerPrivate *priv = priv_of(server);
  PmfRTSPClientState state = {};
  state.request = request;
  state.response = response;
  state.method = request->type_data.request.method;
  switch (state.method) {
    case PMF_RTSP_OPTIONS:
      pmf_rtsp_message_init_response(response, PMF_RTSP_STS_OK, nullptr, request);
      pmf_rtsp_message_add_header(
          response, "Public",
          "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, SET_PARAMETER, GET_PARAMETER");
      return;
    case PMF_RTSP_SET_PARAMETER:
      pmf_rtsp_params_set(nullptr, &state);
      return;
    case PMF_RTSP_GET_PARAMETER:
      pmf_rtsp_params_get(nullptr, &state);
      return;
    case PMF_RTSP_TEARDOWN:
      pmf_rtsp_message_init_response(response, PMF_RTSP_STS_OK, nullptr, request);
      return;
    case PMF_RTSP_DESCRIBE:
    case PMF_RTSP_SETUP:
    case PMF_RTSP_PLAY: {
      PmfRTSPUrl *url = nullptr;
      if (pmf_rtsp_url_parse(request->type_data.request.uri, &url) != PMF_RTSP_OK) {
        pmf_rtsp_message_init_response(response, PMF_RTSP_STS_BAD_REQUEST, nullptr, request);
        return;
      }
      PmfRTSPMediaFactory *factory = pmf_rtsp_media_mapping_find_factory(priv->mapping, url);
      pmf_rtsp_url_free(url);
      if (!factory) {
        pmf_rtsp_message_init_response(response, PMF_RTSP_STS_NOT_FOUND, nullptr, request);
        return;
      }
      g_object_unref(factory);
      // The media is found, but making and streaming it is not built.
      pmf_rtsp_message_init_response(response, PMF_RTSP_STS_SERVICE_UNAVAILABLE, nullptr, request);
      return;
    }
    default:
      pmf_rtsp_message_init_response(response, PMF_RTSP_STS_NOT_IMPLEMENTED, nullptr, request);
      return;
  }
}

void drop_client(PmfRTSPServer *server, Client *client) {
  ServerPrivate *priv = priv_of(server);
  for (auto it = priv->clients.begin(); it != priv->clients.end(); ++it) {
    if (it->get() != client)
      continue;
    g_source_destroy(client->source);
    g_source_unref(client->source);
    close(client->fd);
    priv->clients.erase(it);
    return;
  }
}

// Main context: data from a client.
gboolean client_readable(gint fd, GIOCondition, gpointer data) noexcept {
  auto *client = static_cast<Client *>(data);
  PmfRTSPServer *server = client->server;
  char buf[4096];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n <= 0 || client->pending.size() + std::size_t(n) > kMaxPending) {
    drop_client(server, client);
    return G_SOURCE_REMOVE;
  }
  client->pending.append(buf, std::size_t(n));
  for (;;) {
    PmfRTSPMessage request = {};
    gsize consumed = 0;
    const PmfRTSPResult res =
        pmf_rtsp_message_parse(&request, reinterpret_cast<const guint8 *>(client->pending.data()),
                               client->pending.size(), &consumed);
    if (res == PMF_RTSP_EEOF)
      break;
    PmfRTSPMessage response = {};
    if (res != PMF_RTSP_OK) {
      pmf_rtsp_message_init_response(&response, PMF_RTSP_STS_BAD_REQUEST, nullptr, nullptr);
      consumed = client->pending.size();
    } else if (request.type == PMF_RTSP_MESSAGE_REQUEST) {
      handle_request(server, &request, &response);
    }
    client->pending.erase(0, consumed);
    if (response.type == PMF_RTSP_MESSAGE_RESPONSE) {
      gsize size = 0;
      guint8 *bytes = pmf_rtsp_message_to_bytes(&response, &size);
      const bool sent = send_all(fd, bytes, size);
      g_free(bytes);
      if (!sent) {
        pmf_rtsp_message_unset(&request);
        pmf_rtsp_message_unset(&response);
        drop_client(server, client);
        return G_SOURCE_REMOVE;
      }
    }
    pmf_rtsp_message_unset(&request);
    pmf_rtsp_message_unset(&response);
  }
  return G_SOURCE_CONTINUE;
}

// Main context: a client connects.
gboolean listener_readable(gint fd, GIOCondition, gpointer data) noexcept {
  auto *server = PMF_RTSP_SERVER(data);
  const int client_fd = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client_fd < 0)
    return G_SOURCE_CONTINUE;
  auto client = std::make_unique<Client>();
  client->server = server;
  client->fd = client_fd;
  client->source = g_unix_fd_source_new(client_fd, G_IO_IN);
  g_source_set_callback(client->source, G_SOURCE_FUNC(client_readable), client.get(), nullptr);
  g_source_attach(client->source, g_source_get_context(priv_of(server)->listen_source));
  PMF_DEBUG_OBJECT(server, "client connected on fd %d", client_fd);
  priv_of(server)->clients.push_back(std::move(client));
  return G_SOURCE_CONTINUE;
}

void finalize(GObject *object) noexcept {
  PmfRTSPServer *server = PMF_RTSP_SERVER(object);
  ServerPrivate *priv = priv_of(server);
  while (!priv->clients.empty())
    drop_client(server, priv->clients.back().get());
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
