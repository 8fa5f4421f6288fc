// Running pmf-plugin-scanner and asking it to load modules.

#include <pmf/pmfpluginloader_private.h>

#include <pmf/pmfconfig.h>
#include <pmf/pmfinfo.h>
#include <pmf/pmfloaderprotocol_private.h>
#include <pmf/pmfregistry_private.h>

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Runs a child process that loads modules for this one and talks to it over one end of a socket
// pair. start() hands out a loader only after the child's greeting has been checked; load() then
// sends one tagged request and waits for the reply with that tag. A failed exchange ends in
// kill_child(), which leaves broken_ set, so later load() calls return at once and the destructor
// sends no exit packet. A module the child merely reports as failed leaves the loader usable.
#define PMF_CAT_DEFAULT pmf::detail::plugin_loading_debug

namespace pmf::detail {

namespace {

using loader::Packet;
using loader::PacketType;
using loader::ReadResult;

constexpr const gchar *kScannerName = "pmf-plugin-scanner";
// How long the scanner may take to start, and to load one module.
constexpr int kHelloTimeoutMs = 30000;
constexpr int kLoadTimeoutMs = 60000;

std::string scanner_path() {
  // The override is returned unchecked: if it is not executable, start() gives up instead of
  // trying the two places below.
  if (const gchar *path = g_getenv("PMF_PLUGIN_SCANNER"))
    return path;
  GCharPtr built(g_build_filename(PMF_BUILD_BIN_DIR, kScannerName, nullptr));
  if (g_file_test(built.get(), G_FILE_TEST_IS_EXECUTABLE))
    return built.get();
  GCharPtr installed(g_build_filename(PMF_INSTALL_SCANNER_DIR, kScannerName, nullptr));
  return installed.get();
}

// Whether |packet| is the greeting of a scanner of this very library.
bool is_valid_hello(const Packet &packet) {
  if (packet.type != PacketType::kHello)
    return false;
  RecordReader in(packet.payload.data(), packet.payload.size());
  guint32 version = in.get_u32();
  GCharPtr library = in.get_string();
  // finished() comes first, so the values count only if the payload held exactly these two fields.
  return in.finished() && version == loader::kProtocolVersion &&
         g_strcmp0(library.get(), PMF_PACKAGE_VERSION) == 0;
}

}  // namespace

std::unique_ptr<PluginLoader> PluginLoader::start() {
  std::string path = scanner_path();
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
    PMF_INFO("no scanner program at %s: modules are scanned in this process", path.c_str());
    return nullptr;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    PMF_WARNING("cannot make a socket pair for the scanner: %s", g_strerror(errno));
    return nullptr;
  }
  const gchar *argv[] = {path.c_str(), "-l", nullptr};
  GPid pid = 0;
  GError *error = nullptr;
  // The scanner's end of the socket becomes its standard input and output.
  gboolean spawned = g_spawn_async_with_pipes_and_fds(
      nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, fds[1], fds[1], -1,
      nullptr, nullptr, 0, &pid, nullptr, nullptr, nullptr, &error);
  // The child has its own copies. With this one left open, the child's death would not show as end
  // of file on fds[0].
  close(fds[1]);
  if (!spawned) {
    PMF_WARNING("cannot start the scanner %s: %s", path.c_str(), error->message);
    g_error_free(error);
    close(fds[0]);
    return nullptr;
  }
  // From here the loader owns the process and fds[0], so the failure path below need not close or
  // reap them itself.
  std::unique_ptr<PluginLoader> started(new PluginLoader(pid, fds[0]));
  Packet hello;
  if (loader::read_packet(fds[0], kHelloTimeoutMs, hello) != ReadResult::kOk ||
      !is_valid_hello(hello)) {
    PMF_WARNING("the scanner %s did not greet as this library's scanner", path.c_str());
    started->kill_child();
    return nullptr;
  }
  PMF_DEBUG("started the scanner %s (pid %d)", path.c_str(), static_cast<int>(pid));
  return started;
}

// Polls 100 times at 10 ms, about one second in all. Once waitpid() has reaped the child its pid
// may be reused, so that path returns without reaching kill_child(), which would signal it.
PluginLoader::~PluginLoader() {
  if (!broken_ && loader::write_packet(fd_, PacketType::kExit, 0, {})) {
    // Give the scanner a moment to leave on its own.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        close(fd_);
        g_spawn_close_pid(pid_);
        return;
      }
      g_usleep(10000);
    }
  }
  kill_child();
}

// Can run twice: fd_ and pid_ are reset, so the destructor's call after a failed load() does
// nothing more.
void PluginLoader::kill_child() {
  broken_ = true;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // A signal can interrupt the wait, and stopping there would leave a zombie.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }
}

PluginLoader::Outcome PluginLoader::load(const gchar *filename,
                                         std::optional<PluginRecord> &record) {
  record.reset();
  if (broken_)
    return Outcome::kBroken;
  guint32 tag = next_tag_++;
  RecordWriter request;
  request.put_string(filename);
  if (!loader::write_packet(fd_, PacketType::kLoad, tag, request.bytes())) {
    PMF_WARNING("the scanner is gone before loading %s", filename);
    kill_child();
    return Outcome::kBroken;
  }
  Packet reply;
  ReadResult result = loader::read_packet(fd_, kLoadTimeoutMs, reply);
  // After a timeout a late answer could still arrive and put later exchanges out of step, so the
  // child is not used again.
  if (result != ReadResult::kOk || reply.tag != tag) {
    PMF_WARNING("the scanner died, hung or answered out of turn while loading %s", filename);
    kill_child();
    return Outcome::kBroken;
  }
  RecordReader in(reply.payload.data(), reply.payload.size());
  if (reply.type == PacketType::kFailed) {
    GCharPtr reason = in.get_string();
    PMF_INFO("the scanner could not load %s: %s", filename,
             in.finished() ? reason.get() : "(no reason given)");
    return Outcome::kFailed;
  }
  if (reply.type == PacketType::kPlugin) {
    record = read_plugin_record(in);
    if (record)
      return Outcome::kLoaded;
  }
  PMF_WARNING("the scanner sent a malformed answer for %s", filename);
  kill_child();
  return Outcome::kBroken;
}

}  // namespace pmf::detail
