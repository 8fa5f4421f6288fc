// The scanner program's side of out-of-process scanning: loads the modules the registry asks
// for and reports what they registered.

#include <pmf/cxx/ref.h>
#include <pmf/pmfconfig.h>
#include <pmf/pmfloaderprotocol_private.h>
#include <pmf/pmfpluginrecord_private.h>
#include <pmf/pmfregistry.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using pmf::detail::RecordReader;
using pmf::detail::RecordWriter;
using pmf::detail::loader::Packet;
using pmf::detail::loader::PacketType;

// The two ends of the exchange, moved off the standard streams.
struct Channel {
  int in = -1;
  int out = -1;
};

// Moves the exchange off the standard streams, so that whatever a module prints goes to the
// standard error and cannot break a packet, and nothing a module reads takes a request.
bool take_over_standard_streams(Channel &channel) {
  channel.in = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  channel.out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  bool ok = channel.in >= 0 && channel.out >= 0 && null_fd >= 0 &&
            dup2(STDERR_FILENO, STDOUT_FILENO) >= 0 && dup2(null_fd, STDIN_FILENO) >= 0;
  if (null_fd >= 0)
    close(null_fd);
  return ok;
}

void close_channel(Channel &channel) {
  if (channel.in >= 0)
    close(channel.in);
  if (channel.out >= 0)
    close(channel.out);
}

bool answer_load(int channel_out, const Packet &request) {
  RecordReader in(request.payload.data(), request.payload.size());
  pmf::GCharPtr filename = in.get_string();
  if (!in.finished())
    return false;
  GError *error = nullptr;
  PmfPlugin *plugin = pmf_plugin_load_file(filename.get(), &error);
  RecordWriter out;
  if (!plugin) {
    out.put_string(error->message);
    g_error_free(error);
    return pmf::detail::loader::write_packet(channel_out, PacketType::kFailed, request.tag,
                                             out.bytes());
  }
  pmf::detail::write_plugin_record(out, pmf_registry_get_default(), plugin);
  pmf_object_unref(plugin);
  return pmf::detail::loader::write_packet(channel_out, PacketType::kPlugin, request.tag,
                                           out.bytes());
}

}  // namespace

gboolean _pmf_plugin_loader_client_run(void) {
  Channel channel;
  if (!take_over_standard_streams(channel)) {
    close_channel(channel);
    return FALSE;
  }
  RecordWriter hello;
  hello.put_u32(pmf::detail::loader::kProtocolVersion);
  hello.put_string(PMF_PACKAGE_VERSION);
  bool ok = pmf::detail::loader::write_packet(channel.out, PacketType::kHello, 0, hello.bytes());
  bool done = false;
  while (ok && !done) {
    Packet request;
    if (pmf::detail::loader::read_packet(channel.in, -1, request) !=
        pmf::detail::loader::ReadResult::kOk) {
      ok = false;
      break;
    }
    switch (request.type) {
      case PacketType::kLoad:
        ok = answer_load(channel.out, request);
        break;
      case PacketType::kExit:
        done = true;
        break;
      default:
        ok = false;
        break;
    }
  }
  close_channel(channel);
  return ok && done;
}
