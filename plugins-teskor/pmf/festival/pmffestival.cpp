// "festival": plain text to speech through a Festival speech server.
#include "plugins-teskor/pmf/festival/pmffestival.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "plugins-teskor/pmf/festival/festival_protocol.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_festival_debug);
#define PMF_CAT_DEFAULT pmf_festival_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("text/plain"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-wav"));

constexpr const char *kDefaultServerHost = "localhost";
constexpr gint kDefaultServerPort = 1314;
constexpr const char *kDefaultTextMode = "fundamental";

using pmf::festival::ReplyReader;

// The reader of the open connection's replies: it keeps what it read ahead.
struct PmfFestivalPrivate {
  // Empty while there is no connection: open_connection fills it and close_connection resets it.
  // Bytes read ahead belong to one connection, so a new connection needs a new reader.
  std::optional<ReplyReader> reader;
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfFestival, pmf_festival, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfFestival, pmf_festival, PmfFestivalPrivate)

namespace {

PmfFestivalPrivate *priv_of(PmfFestival *festival) {
  return static_cast<PmfFestivalPrivate *>(pmf_festival_get_instance_private(festival));
}

// The strings are heap copies even for the defaults, because free_info releases them with g_free.
FT_Info *festival_default_info() {
  auto *info = g_new0(FT_Info, 1);
  info->server_host = g_strdup(kDefaultServerHost);
  info->server_port = kDefaultServerPort;
  info->text_mode = g_strdup(kDefaultTextMode);
  // Zero, which g_new0 leaves here, is a valid descriptor, so "not connected" has to be set as -1.
  info->server_fd = -1;
  return info;
}

// Does not close the socket; finalize does that first, as the descriptor number is lost with the
// struct.
void free_info(FT_Info *info) {
  if (!info)
    return;
  g_free(info->server_host);
  g_free(info->text_mode);
  g_free(info);
}

// The IPv4 address of |host|, a dotted address or a name.
bool resolve(const char *host, in_addr &address) {
  // A dotted address is parsed directly and needs no name lookup; inet_aton returns nonzero on
  // success.
  if (inet_aton(host, &address))
    return true;
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. The first
  // address found is used, and copied out before the list is freed.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
    return false;
  address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// A socket connected to the server of |info|, or -1 with a line on the standard error stream.
int festival_socket_open(const FT_Info *info) {
  // Close-on-exec keeps programs started by the application from inheriting the connection. On
  // success the caller owns the descriptor; the failure paths below close it themselves.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fputs("festival_client: can't get socket\n", stderr);
    return -1;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  // The port goes out in network byte order: 1314 is 0x0522, stored as the bytes 05 22.
  server.sin_port = htons(guint16(info->server_port));
  if (!resolve(info->server_host, server.sin_addr)) {
    fputs("festival_client: gethostbyname failed\n", stderr);
    close(fd);
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
    fputs("festival_client: connect to server failed\n", stderr);
    close(fd);
    return -1;
  }
  return fd;
}

// Writes all of |command|; a failure shows when the replies are read.
void send_command(PmfFestival *festival, const std::string &command) {
  gsize sent = 0;
  // send may take only part of the data: if it accepts 60 of 100 bytes, the next round offers the
  // remaining 40 from offset 60. MSG_NOSIGNAL turns a connection closed by the server into an
  // error return, where SIGPIPE would by default end the process.
  while (sent < command.size()) {
    const ssize_t n =
        send(festival->info->server_fd, command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      PMF_DEBUG_OBJECT(festival, "writing to the server failed: %s", g_strerror(errno));
      return;
    }
    sent += gsize(n);
  }
}

// The connection ended or failed in the middle of a reply.
void post_cut_reply(PmfFestival *festival, ReplyReader::Status status) {
  if (status == ReplyReader::Status::kClosed)
    PMF_ELEMENT_ERROR(festival, RESOURCE, READ, ("Could not read from the speech server"),
                      ("the server closed the connection in the middle of a reply"));
  else
    PMF_ELEMENT_ERROR(festival, RESOURCE, READ, ("Could not read from the speech server"),
                      ("reading a reply failed: %s", g_strerror(errno)));
}

// Streaming thread: reads replies until "OK\n" (TRUE) or "ER\n" or a cut reply (FALSE),
// pushing every waveform.
bool read_response(PmfFestival *festival) {
  // Needs an open connection: the optional is dereferenced unchecked, and chain tests it
  // beforehand.
  ReplyReader &reader = *priv_of(festival)->reader;
  // Each round handles one reply. "WV\n" with data followed by "OK\n" pushes one buffer and then
  // returns true. A code not listed below is passed over, and the next three bytes are taken as a
  // code.
  for (;;) {
    std::array<char, 3> code;
    ReplyReader::Status status = reader.read_code(code);
    if (status != ReplyReader::Status::kOk) {
      post_cut_reply(festival, status);
      return false;
    }
    const std::string text(code.begin(), code.end());
    PMF_DEBUG_OBJECT(festival, "got response %s", text.c_str());
    if (text == "WV\n" || text == "LP\n") {
      ReplyReader::Block block;
      status = reader.receive_data(block);
      // receive_data hands over its block on failure too, with what had arrived, so it is freed
      // here and no partial waveform is pushed.
      if (status != ReplyReader::Status::kOk) {
        g_free(block.data);
        post_cut_reply(festival, status);
        return false;
      }
      if (text == "WV\n") {
        PMF_DEBUG_OBJECT(festival, "received %d bytes of waveform data", gint(block.size));
        PmfBuffer *buffer = pmf_buffer_new();
        // The buffer takes over the block without copying and frees it through this field, which
        // is why this branch has no g_free, unlike the one below.
        PMF_BUFFER_MALLOCDATA(buffer) = block.data;
        PMF_BUFFER_DATA(buffer) = block.data;
        PMF_BUFFER_SIZE(buffer) = guint(block.size);
        pmf_pad_push(festival->srcpad, buffer);
      } else {
        // The terminator fits because receive_data keeps capacity above size: with 1000 bytes
        // received, index 1000 is still inside the block.
        block.data[block.size] = 0;
        PMF_DEBUG_OBJECT(festival, "received s-expression: %s", block.data);
        g_free(block.data);
      }
    } else if (text == "ER\n") {
      PMF_ELEMENT_ERROR(festival, LIBRARY, FAILED, ("Festival speech server returned an error"),
                        ("Make sure you have voices/languages installed"));
      return false;
    } else if (text == "OK\n") {
      return true;
    }
  }
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buf) noexcept {
  auto *festival = PMF_FESTIVAL(PMF_PAD_PARENT(pad));
  // Adopts the reference passed in, so the text buffer is released on every return below, yet
  // stays valid while the command is built from it.
  pmf::MiniObjectRef<PmfBuffer> text(pmf::kAdopt, buf);
  PMF_LOG_OBJECT(festival, "Got text buffer, %u bytes", PMF_BUFFER_SIZE(buf));
  if (festival->info->server_fd < 0 || !priv_of(festival)->reader)
    return PMF_FLOW_WRONG_STATE;

  // Each command's replies are read up to their end before the next command is sent, which keeps
  // answers paired with commands. If the rate command fails, the text is not sent.
  send_command(festival, pmf::festival::kRateCommand);
  PMF_DEBUG_OBJECT(festival, "issued Parameter.set command");
  if (!read_response(festival))
    return PMF_FLOW_ERROR;

  send_command(festival, pmf::festival::tts_command(PMF_BUFFER_DATA(buf), PMF_BUFFER_SIZE(buf),
                                                    festival->info->text_mode));
  PMF_DEBUG_OBJECT(festival, "issued tts_textall command");
  return read_response(festival) ? PMF_FLOW_OK : PMF_FLOW_ERROR;
}

void close_connection(PmfFestival *festival) {
  PMF_DEBUG_OBJECT(festival, "Closing connection ");
  if (festival->info->server_fd != -1) {
    close(festival->info->server_fd);
    // Marks the descriptor as closed, so finalize does not close the same number again after the
    // system may have given it to another file.
    festival->info->server_fd = -1;
  }
  // The reader's callback holds the old descriptor number, so it must go together with the
  // connection.
  priv_of(festival)->reader.reset();
  PMF_OBJECT_FLAG_UNSET(festival, PMF_FESTIVAL_OPEN);
}

bool open_connection(PmfFestival *festival) {
  PMF_DEBUG_OBJECT(festival, "Opening connection ");
  if (!festival->info)
    festival->info = festival_default_info();
  // On failure this stays -1 and the open flag stays unset, so a later state change tries to
  // connect again.
  festival->info->server_fd = festival_socket_open(festival->info);
  if (festival->info->server_fd == -1) {
    PMF_ERROR_OBJECT(festival,
                     "Could not talk to festival server (no server running or wrong host/port?)");
    PMF_ELEMENT_ERROR(
        festival, RESOURCE, OPEN_READ_WRITE, ("Could not connect to the speech server"),
        ("no server at %s port %d", festival->info->server_host, festival->info->server_port));
    return false;
  }
  // The callback captures the number by value and does not depend on the element. recv's results
  // match what ReplyReader expects: a count, 0 for a closed connection, -1 for an error.
  const int fd = festival->info->server_fd;
  priv_of(festival)->reader.emplace(
      [fd](guint8 *dest, gsize size) { return gssize(recv(fd, dest, size, 0)); });
  // Set last, once socket and reader both exist; change_state decides by this flag whether to open
  // or close.
  PMF_OBJECT_FLAG_SET(festival, PMF_FESTIVAL_OPEN);
  return true;
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  if (!PMF_IS_FESTIVAL(element)) {
    g_return_if_fail_warning(G_LOG_DOMAIN, G_STRFUNC, "PMF_IS_FESTIVAL (element)");
    return PMF_STATE_CHANGE_FAILURE;
  }
  auto *festival = PMF_FESTIVAL(element);
  const bool open = PMF_OBJECT_FLAG_IS_SET(festival, PMF_FESTIVAL_OPEN);
  // The pending state decides, not the single transition. Going from NULL to READY connects, and
  // later steps upward find the flag set and keep the connection. Opening comes before the parent
  // class runs, so without a server the transition fails at once.
  if (PMF_STATE_PENDING(element) == PMF_STATE_NULL) {
    if (open)
      close_connection(festival);
  } else if (!open && !open_connection(festival)) {
    return PMF_STATE_CHANGE_FAILURE;
  }
  PmfElementClass *parent = PMF_ELEMENT_CLASS(pmf_festival_parent_class);
  return parent->change_state ? parent->change_state(element, transition)
                              : PMF_STATE_CHANGE_SUCCESS;
}

void finalize(GObject *object) noexcept {
  auto *festival = PMF_FESTIVAL(object);
  // Covers an element released while still connected. The descriptor is read from info, so this
  // has to come before free_info.
  if (festival->info && festival->info->server_fd != -1)
    close(festival->info->server_fd);
  free_info(festival->info);
  pmf_festival_private_delete(festival);
  G_OBJECT_CLASS(pmf_festival_parent_class)->finalize(object);
}

}  // namespace

static void pmf_festival_class_init(PmfFestivalClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Festival Text-to-Speech synthesizer",
                                       "Filter/Effect/Audio", "Synthesizes plain text into audio",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_festival_init(PmfFestival *festival) {
  // Constructs the C++ private part, which holds the reader; private_delete in finalize is its
  // counterpart.
  pmf_festival_private_new(festival);
  festival->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  // Set before the pad is added to the element, so the pad is never visible there without its
  // chain function.
  pmf_pad_set_chain_function(festival->sinkpad, chain);
  pmf_element_add_pad(PMF_ELEMENT(festival), festival->sinkpad);

  festival->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_element_add_pad(PMF_ELEMENT(festival), festival->srcpad);

  // chain and close_connection read server_fd through this pointer without a null check, so it has
  // to exist from the start; it lives until finalize.
  festival->info = festival_default_info();
}
