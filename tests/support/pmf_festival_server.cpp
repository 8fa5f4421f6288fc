// The fake and the real Festival speech server of the festival element's tests.
#include "tests/support/pmf_festival_server.h"
#include "tests/support/pmf_test_bound.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace pmf::test {

namespace {

// Limits the wait for a client and, separately, the whole conversation with it.
constexpr int kTimeoutMs = 10000;

// Splits received bytes into commands: a command ends with a newline outside strings and
// parentheses.
class CommandSplitter {
 public:
  // Adds |c|; TRUE when it ended a command, which is then in |command|.
  bool add(char c, std::string &command) {
    // The character is stored before it is examined, so a finished command includes its newline.
    current_ += c;
    // Inside a string, parentheses and newlines don't count, and an escaped quote doesn't end it.
    // The command (SayText "a)\"b") thus ends only at the newline after its last parenthesis.
    if (in_string_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        in_string_ = false;
      return false;
    }
    if (c == '"')
      in_string_ = true;
    else if (c == '(')
      ++depth_;
    else if (c == ')')
      --depth_;
    else if (c == '\n' && depth_ <= 0) {
      // Surplus closing parentheses take the depth below zero; the command still ends here, and
      // the reset keeps them from affecting the next one. An empty line counts as a command too.
      command = std::move(current_);
      current_.clear();
      depth_ = 0;
      return true;
    }
    return false;
  }

 private:
  // This state outlives a single read, so a command may arrive in several pieces.
  std::string current_;
  bool in_string_ = false;
  bool escaped_ = false;
  int depth_ = 0;
};

bool send_all(int fd, const std::string &data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the client into an error instead of a SIGPIPE that would end the test program.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += std::size_t(n);
  }
  return true;
}

}  // namespace

FestivalPortLock::FestivalPortLock() {
  gchar *path = g_build_filename(g_get_tmp_dir(), "pmf-festival-port.lock", nullptr);
  fd_ = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  g_free(path);
  // Blocks until any other holder lets go, so that tests in separate processes take turns on the
  // one fixed port. If the lock file can't be opened, the test goes on without the lock.
  if (fd_ >= 0)
    flock(fd_, LOCK_EX);
}

FestivalPortLock::~FestivalPortLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

FakeFestivalServer::FakeFestivalServer(std::vector<Step> script) : script_(std::move(script)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  // Lets the port be bound again while connections of an earlier server still linger in TIME_WAIT.
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kFestivalPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 1) != 0) {
    // With the port unavailable no thread is started, and finish() returns an empty list.
    close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  // The socket is already listening, so a client can connect as soon as the constructor returns,
  // even before the thread reaches accept4().
  thread_ = std::thread([this] { serve(); });
}

FakeFestivalServer::~FakeFestivalServer() {
  finish();
}

void FakeFestivalServer::serve() {
  pollfd waiting{listen_fd_, POLLIN, 0};
  if (poll(&waiting, 1, bound_ms(kTimeoutMs)) != 1)
    return;
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0)
    return;
  // One deadline covers all reads; a client sending a little at a time doesn't extend it.
  const gint64 end = g_get_monotonic_time() + bound_us(gint64(kTimeoutMs) * 1000);
  CommandSplitter splitter;
  std::size_t step = 0;
  bool open = true;
  while (open) {
    pollfd readable{fd, POLLIN, 0};
    const gint64 left_ms = (end - g_get_monotonic_time()) / 1000;
    if (left_ms <= 0 || poll(&readable, 1, int(left_ms)) != 1)
      break;
    char chunk[4096];
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0)
      break;
    // One read may hold several commands or only part of one. Once the connection is to close, the
    // rest of the chunk is dropped.
    for (ssize_t i = 0; i < got && open; ++i) {
      std::string command;
      if (!splitter.add(chunk[i], command))
        continue;
      {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
      }
      // Commands beyond the script are recorded but get no answer, and the connection stays open.
      if (step >= script_.size())
        continue;
      const Step &reply = script_[step++];
      if (!send_all(fd, reply.reply) || reply.close_after)
        open = false;
    }
  }
  close(fd);
}

std::vector<std::string> FakeFestivalServer::finish() {
  // The thread must end before the socket it uses is closed. This waits until the client
  // disconnects, the script closes the connection or a time limit passes. Calling it again returns
  // the same list.
  if (thread_.joinable())
    thread_.join();
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    listen_fd_ = -1;
  }
  std::lock_guard lock(mutex_);
  return commands_;
}

std::string FakeFestivalServer::stuffed(const std::string &data) {
  constexpr std::string_view kMarker = "ft_StUfF_key";
  std::string out;
  std::size_t at = 0;
  // The search goes on behind each marker found, in the input rather than the output, so inserted
  // text is never scanned again.
  for (std::size_t found; (found = data.find(kMarker, at)) != std::string::npos;
       at = found + kMarker.size()) {
    out.append(data, at, found - at);
    // The reader drops an "X" after the marker's first eleven bytes and keeps the rest.
    out.append(kMarker.substr(0, kMarker.size() - 1));
    // A marker in the data becomes ft_StUfF_keXy, which can't be mistaken for the unaltered marker
    // appended at the end to close the data.
    out += 'X';
    out += kMarker.back();
  }
  out.append(data, at);
  out.append(kMarker);
  return out;
}

RealFestivalServer::RealFestivalServer() {
  gchar *festival = g_find_program_in_path("festival");
  // Without the program installed nothing is started and program_ stays empty.
  if (!festival)
    return;
  program_ = std::make_unique<RunningProgram>(std::vector<std::string>{festival, "--server"},
                                              EnvChanges{});
  // The argument list holds its own copy of the path, so this one can go.
  g_free(festival);
  // The process exists before it accepts connections, so its start message is awaited, with a
  // limit of 20 seconds.
  started_ = program_->wait_for_output("Festival server started on port", 20 * G_USEC_PER_SEC);
}

}  // namespace pmf::test
