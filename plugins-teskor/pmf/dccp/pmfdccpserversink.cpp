// "dccpserversink": every buffer to every client of a DCCP port, each client fed by its own
// sending thread in render order.

#include "plugins-teskor/pmf/dccp/pmfdccpserversink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "plugins-teskor/pmf/dccp/dccp_common.h"

// Delivers each rendered buffer to a changing set of clients. start opens the listening socket,
// obtains the first client and, if asked, starts a thread that accepts more. render only queues
// references, and each client's own thread sends them, so a slow peer holds up neither render nor
// the other clients. The list lock is taken before a client's mutex, and clients leave the list
// under that lock but are finished without it, since joining a thread may wait for a send.
PMF_DEBUG_CATEGORY_STATIC(dccpserversink_debug);
#define PMF_CAT_DEFAULT dccpserversink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_PORT, PROP_SOCK_FD, PROP_CCID, PROP_CLOSED, PROP_WAIT_CONNECTIONS };

guint connected_signal = 0;

// One connected client and its sending thread.
struct Client {
  Client(PmfDCCPServerSink *owner, int fd, int packet_size)
      : server(owner), socket(fd), pksize(packet_size) {
    g_cond_init(&cond);
  }
  // The sender must be joined by now: it waits on this condition, and destroying a joinable
  // std::thread ends the process.
  ~Client() { g_cond_clear(&cond); }

  PmfDCCPServerSink *server;  // the owner, for posting errors; outlives the client
  const int socket;
  const int pksize;  // -1 when the query failed
  // Guards the fields below; signalled when a buffer is queued or the thread is to end.
  pmf::Mutex mutex;
  GCond cond;
  // Each entry holds a reference, which keeps the buffer alive until this client has sent or
  // dropped it.
  std::deque<pmf::MiniObjectRef<PmfBuffer>> queue PMF_GUARDED_BY(mutex);
  // Set to ERROR by the sending thread; render sees it at the next buffer and removes the client.
  PmfFlowReturn flow_status PMF_GUARDED_BY(mutex) = PMF_FLOW_OK;
  bool stopping PMF_GUARDED_BY(mutex) = false;
  std::thread sender;  // started once, joined by whoever takes the client out of the list
};

// Made with new in the instance init and deleted in finalize, so that its C++ members are properly
// constructed and destroyed.
struct ServerSinkPrivate {
  // Guards |clients|.
  pmf::Mutex lock;
  std::vector<std::unique_ptr<Client>> clients PMF_GUARDED_BY(lock);
  std::thread accepter;    // runs between start and stop with "wait-connections"
  int wake[2] = {-1, -1};  // a byte in wake[1] ends the accepting thread
};

ServerSinkPrivate *priv_of(PmfDCCPServerSink *sink) {
  return static_cast<ServerSinkPrivate *>(sink->priv);
}

}  // namespace

G_DEFINE_TYPE(PmfDCCPServerSink, pmf_dccp_server_sink, PMF_TYPE_BASE_SINK)

namespace {

// Body of a client's sending thread: its queued buffers, in order, until it is stopped or a
// send fails.
void send_loop(Client *client) {
  for (;;) {
    pmf::MiniObjectRef<PmfBuffer> buffer;
    {
      pmf::MutexLock lock(&client->mutex);
      // The wait releases the mutex and may wake without cause, so both conditions are tested
      // again.
      while (client->queue.empty() && !client->stopping)
        g_cond_wait(&client->cond, lock.native());
      // Tested before the queue is used: a stopping client drops its waiting buffers instead of
      // sending them.
      if (client->stopping)
        return;
      // Takes the reference out so that the send below runs without the mutex, and render can go
      // on queuing meanwhile.
      buffer = std::move(client->queue.front());
      client->queue.pop_front();
    }
    const PmfFlowReturn ret = pmf_dccp_send_buffer(PMF_ELEMENT(client->server), buffer.get(),
                                                   client->socket, client->pksize);
    if (ret == PMF_FLOW_ERROR) {
      pmf::MutexGuard guard(&client->mutex);
      // The thread cannot remove its own client, as someone else must join it, so it leaves a mark
      // for render and ends.
      client->flow_status = PMF_FLOW_ERROR;
      client->queue.clear();
      return;
    }
  }
}

// A record for the accepted |fd|, its sending thread started; emits "connected".
std::unique_ptr<Client> create_client(PmfDCCPServerSink *sink, int fd) {
  const int pksize = pmf_dccp_get_max_packet_size(PMF_ELEMENT(sink), fd);
  PMF_DEBUG_OBJECT(sink, "Creating a new client with fd %d and MTU %d.", fd, pksize);
  auto client = std::make_unique<Client>(sink, fd, pksize);
  // Started once the other fields are set. The raw pointer stays valid when the unique_ptr moves
  // into the list, since the record itself does not move.
  client->sender = std::thread(send_loop, client.get());
  // Emitted with no lock held and before the client is in the list. For later clients the handlers
  // run in the accepting thread.
  g_signal_emit(sink, connected_signal, 0, fd);
  return client;
}

// Ends |client|'s thread and frees it. With |close_socket| a send blocked in the system is
// cut short and the socket closed. No lock held.
void finish_client(PmfDCCPServerSink *sink, std::unique_ptr<Client> client, bool close_socket) {
  {
    // The flag is changed under the mutex, so the sender cannot miss the signal between testing
    // the flag and starting to wait.
    pmf::MutexGuard guard(&client->mutex);
    client->stopping = true;
    client->queue.clear();
    g_cond_signal(&client->cond);
  }
  // Has to precede the join, which could otherwise wait for a peer that no longer reads. Without
  // |close_socket| the join waits for the current send to end by itself.
  if (close_socket)
    pmf_dccp_socket_ops()->shutdown(client->socket, SHUT_RDWR);
  if (client->sender.joinable())
    client->sender.join();
  // Closed only after the join: the system could give the number to another file while the thread
  // was still sending on it.
  if (close_socket) {
    int fd = client->socket;
    pmf_dccp_socket_close(PMF_ELEMENT(sink), &fd);
  }
}

// Body of the accepting thread: further clients until stop wakes it.
void accept_loop(PmfDCCPServerSink *sink) {
  ServerSinkPrivate *priv = priv_of(sink);
  for (;;) {
    struct pollfd fds[2] = {{sink->sock_fd, POLLIN, 0}, {priv->wake[0], POLLIN, 0}};
    const int n = pmf_dccp_socket_ops()->poll(fds, 2, -1);
    if (n < 0 && errno == EINTR)
      continue;
    // The wake pipe is checked first, so a stop wins over a client that arrives at the same
    // moment.
    if (n < 0 || fds[1].revents)
      return;
    if (!(fds[0].revents & POLLIN))
      return;  // the listening socket went away
    const int fd = pmf_dccp_server_wait_connections(PMF_ELEMENT(sink), sink->sock_fd);
    // One failed accept does not end the loop; the error has been posted already.
    if (fd == -1)
      continue;
    std::unique_ptr<Client> client = create_client(sink, fd);
    // The lock covers only the insertion, so render is not held up while a client is set up.
    pmf::MutexGuard guard(&priv->lock);
    priv->clients.push_back(std::move(client));
  }
}

gboolean stop(PmfBaseSink *bsink) noexcept {
  PmfDCCPServerSink *sink = PMF_DCCP_SERVER_SINK(bsink);
  ServerSinkPrivate *priv = priv_of(sink);
  // The accepting thread goes first: once it is joined, no client can be added and nobody polls
  // the listening socket or the pipe.
  if (priv->accepter.joinable()) {
    const char byte = 1;
    if (write(priv->wake[1], &byte, 1) < 0)
      PMF_WARNING_OBJECT(sink, "could not wake the accepting thread");
    priv->accepter.join();
  }
  for (int &fd : priv->wake) {
    if (fd >= 0)
      close(fd);
    // Resets the entry itself through the reference, so a repeated stop closes nothing twice.
    fd = -1;
  }
  pmf_dccp_socket_close(PMF_ELEMENT(sink), &sink->sock_fd);
  std::vector<std::unique_ptr<Client>> clients;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Empties the shared list in one step; the clients are then finished with the lock free.
    clients.swap(priv->clients);
  }
  for (auto &client : clients) {
    // Worked out before the move, because finish_client frees the record.
    const bool first = client->socket == sink->client_sock_fd;
    finish_client(sink, std::move(client), sink->closed);
    // With |closed| off the descriptor is kept, and the next start uses it for its first client
    // instead of waiting for one.
    if (first && sink->closed)
      sink->client_sock_fd = -1;
  }
  return TRUE;
}

gboolean start(PmfBaseSink *bsink) noexcept {
  PmfDCCPServerSink *sink = PMF_DCCP_SERVER_SINK(bsink);
  PmfElement *element = PMF_ELEMENT(sink);
  ServerSinkPrivate *priv = priv_of(sink);
  if (!pmf::dccp::open_server(element, sink->port, sink->ccid, &sink->server_sin, &sink->sock_fd))
    return FALSE;
  // Without a given descriptor, start blocks here until the first client connects.
  if (sink->client_sock_fd == -1) {
    sink->client_sock_fd = pmf_dccp_server_wait_connections(element, sink->sock_fd);
    if (sink->client_sock_fd == -1) {
      pmf_dccp_socket_close(element, &sink->sock_fd);
      return FALSE;
    }
  }
  std::unique_ptr<Client> first = create_client(sink, sink->client_sock_fd);
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->clients.push_back(std::move(first));
  }
  if (sink->wait_connections) {
    if (pipe2(priv->wake, O_CLOEXEC) < 0) {
      PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_READ, (NULL), ("pipe failed: %s", g_strerror(errno)));
      // Undoes the steps above: there is no accepting thread yet, so stop closes the listening
      // socket and ends the first client.
      stop(bsink);
      return FALSE;
    }
    // The pipe must exist by now, as the thread polls its reading end from the first round.
    priv->accepter = std::thread(accept_loop, sink);
  }
  return TRUE;
}

// Streaming thread: queues |buf| for every live client; takes out the dead ones.
PmfFlowReturn render(PmfBaseSink *bsink, PmfBuffer *buf) noexcept {
  PmfDCCPServerSink *sink = PMF_DCCP_SERVER_SINK(bsink);
  ServerSinkPrivate *priv = priv_of(sink);
  // Collects removed clients so that their threads are joined after the list lock is released.
  std::vector<std::unique_ptr<Client>> dead;
  {
    pmf::MutexGuard guard(&priv->lock);
    auto &clients = priv->clients;
    for (auto it = clients.begin(); it != clients.end();) {
      Client *client = it->get();
      bool alive;
      {
        pmf::MutexGuard client_guard(&client->mutex);
        alive = client->flow_status == PMF_FLOW_OK;
        // A queue already at the limit takes no further buffer: the client is dropped rather than
        // making render wait or letting memory grow.
        if (alive && client->queue.size() >= PMF_DCCP_SERVER_SINK_QUEUE_LIMIT) {
          PMF_WARNING_OBJECT(sink, "client with fd %d does not keep up, removing it",
                             client->socket);
          alive = false;
        }
        if (alive) {
          client->queue.emplace_back(pmf::kNewRef, buf);
          g_cond_signal(&client->cond);
        }
      }
      if (alive) {
        ++it;
      } else {
        dead.push_back(std::move(*it));
        // erase returns the next element, so the iterator is advanced by hand only for clients
        // that stay.
        it = clients.erase(it);
      }
    }
  }
  for (auto &client : dead) {
    // Forgets the descriptor about to be closed, so a later start waits for a new client instead
    // of using a stale number.
    if (client->socket == sink->client_sock_fd)
      sink->client_sock_fd = -1;
    // Closes whatever |closed| says; the shutdown also frees a sender stuck on a slow peer, so the
    // join can finish.
    finish_client(sink, std::move(client), true);
  }
  // Losing clients is no error for the pipeline, even when none is left.
  return PMF_FLOW_OK;
}

// The fields behind the properties every DCCP element has.
pmf::dccp::SharedFields shared_fields(PmfDCCPServerSink *sink) {
  // The shared descriptor is the first client's, not the listening one; the null in second place
  // is where the client sink passes its host.
  return {&sink->port, nullptr, &sink->client_sock_fd, &sink->closed, &sink->ccid, nullptr};
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDCCPServerSink *sink = PMF_DCCP_SERVER_SINK(object);
  if (prop_id == PROP_WAIT_CONNECTIONS) {
    sink->wait_connections = g_value_get_boolean(value);
    return;
  }
  if (!pmf::dccp::set_shared_property(PMF_ELEMENT(sink), shared_fields(sink), pspec, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDCCPServerSink *sink = PMF_DCCP_SERVER_SINK(object);
  if (prop_id == PROP_WAIT_CONNECTIONS) {
    g_value_set_boolean(value, sink->wait_connections);
    return;
  }
  if (!pmf::dccp::get_shared_property(shared_fields(sink), pspec, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void finalize(GObject *object) noexcept {
  PmfDCCPServerSink *sink = PMF_DCCP_SERVER_SINK(object);
  // Relies on stop having joined the threads and emptied the list.
  delete priv_of(sink);
  G_OBJECT_CLASS(pmf_dccp_server_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_dccp_server_sink_class_init(PmfDCCPServerSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, PROP_PORT,
                                  pmf::dccp::port_param("The port to listen to"));
  g_object_class_install_property(gobject_class, PROP_SOCK_FD,
                                  pmf::dccp::sockfd_param("The client socket file descriptor"));
  g_object_class_install_property(gobject_class, PROP_CCID, pmf::dccp::ccid_param());
  g_object_class_install_property(
      gobject_class, PROP_CLOSED,
      pmf::dccp::close_socket_param("Close", "Close the client sockets at end of stream"));
  g_object_class_install_property(
      gobject_class, PROP_WAIT_CONNECTIONS,
      g_param_spec_boolean("wait-connections", "Wait connections",
                           "Wait for many client connections", FALSE, rw));

  connected_signal = pmf::dccp::install_connected_signal(
      G_TYPE_FROM_CLASS(klass), G_STRUCT_OFFSET(PmfDCCPServerSinkClass, connected));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "DCCP server sink", "Sink/Network",
                                       "Send data as a server over the network via DCCP",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseSinkClass *basesink_class = PMF_BASE_SINK_CLASS(klass);
  basesink_class->start = start;
  basesink_class->stop = stop;
  basesink_class->render = render;
  PMF_DEBUG_CATEGORY_INIT(dccpserversink_debug, "dccpserversink", 0, "DCCP Server Sink");
}

static void pmf_dccp_server_sink_init(PmfDCCPServerSink *sink) {
  sink->port = 5001;
  sink->sock_fd = -1;
  // Tells start to accept the first client itself unless the application sets a descriptor.
  sink->client_sock_fd = -1;
  sink->ccid = 2;
  sink->wait_connections = FALSE;
  sink->closed = TRUE;
  sink->priv = new ServerSinkPrivate();
}
