// Simulated DVB hardware: the module side of an EN 50221 common-interface module.
#include "tests/support/pmf_dvb_sim.h"

#include "tests/support/pmf_test_bound.h"

#include <fcntl.h>
#include <linux/dvb/ca.h>
#include <linux/dvb/dmx.h>
#include <linux/dvb/frontend.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace pmf::test {

namespace {

// EN 50221 tags, module side.
constexpr guint8 kTpduStatus = 0x80;
constexpr guint8 kTpduReceive = 0x81;
constexpr guint8 kTpduCreate = 0x82;
constexpr guint8 kTpduCreateReply = 0x83;
constexpr guint8 kTpduDelete = 0x84;
constexpr guint8 kTpduDeleteReply = 0x85;
constexpr guint8 kTpduDataLast = 0xA0;

constexpr guint8 kSpduSessionNumber = 0x90;
constexpr guint8 kSpduOpenRequest = 0x91;
constexpr guint8 kSpduOpenResponse = 0x92;

constexpr guint32 kResourceManager = 0x00010041;
constexpr guint32 kApplicationInfo = 0x00020041;
constexpr guint32 kConditionalAccess = 0x00030041;

constexpr guint32 kApduProfileEnquiry = 0x9F8010;
constexpr guint32 kApduProfileReply = 0x9F8011;
constexpr guint32 kApduProfileChange = 0x9F8012;
constexpr guint32 kApduApplicationInfoEnquiry = 0x9F8020;
constexpr guint32 kApduApplicationInfo = 0x9F8021;
constexpr guint32 kApduCaInfoEnquiry = 0x9F8030;
constexpr guint32 kApduCaInfo = 0x9F8031;
constexpr guint32 kApduCaPmt = 0x9F8032;

// The ASN.1 length field: short form below 128, else 0x80 | n and n value bytes.
void put_length(std::vector<guint8> &out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(guint8(length));
    return;
  }
  // The bytes go in most significant first: 300 is 0x012C, so |bytes| becomes 01 2C and the field
  // 82 01 2C.
  std::vector<guint8> bytes;
  for (std::size_t v = length; v > 0; v >>= 8)
    bytes.insert(bytes.begin(), guint8(v));
  out.push_back(guint8(0x80 | bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads a length field of at most |size| bytes; false when it does not fit.
bool get_length(const guint8 *data, std::size_t size, std::size_t *length, std::size_t *used) {
  if (size == 0)
    return false;
  if (data[0] < 0x80) {
    *length = data[0];
    *used = 1;
    return true;
  }
  const std::size_t n = data[0] & 0x7F;
  // More than four value bytes are refused, as are value bytes running past |size|. The byte 0x80
  // alone passes with n = 0 and reads as length 0, one byte used.
  if (n > 4 || n + 1 > size)
    return false;
  std::size_t value = 0;
  for (std::size_t i = 0; i < n; i++)
    value = (value << 8) | data[1 + i];
  *length = value;
  *used = n + 1;
  return true;
}

// Appends the low |bytes| bytes of |value|, highest first: the resource 0x00010041 in 4 bytes is
// 00 01 00 41, the tag 0x9F8031 in 3 bytes is 9F 80 31.
void put_be(std::vector<guint8> &out, guint32 value, int bytes) {
  for (int i = bytes - 1; i >= 0; i--)
    out.push_back(guint8(value >> (8 * i)));
}

guint32 get_be(const guint8 *data, int bytes) {
  guint32 value = 0;
  for (int i = 0; i < bytes; i++)
    value = (value << 8) | data[i];
  return value;
}

// The whole SPDU is six bytes: the tag, the length 4 and the resource id. The host's answer comes
// back through handle_spdu, which records the session number.
std::vector<guint8> open_session_request(guint32 resource) {
  std::vector<guint8> spdu = {kSpduOpenRequest, 0x04};
  put_be(spdu, resource, 4);
  return spdu;
}

}  // namespace

SimCaModule::SimCaModule(int fd, std::vector<guint16> ca_ids, std::string menu)
    : fd_(fd), ca_ids_(std::move(ca_ids)), menu_(std::move(menu)) {
  // The pipe must exist before the thread starts, because run() polls its read end from the first
  // pass.
  if (pipe(stop_pipe_) != 0)
    g_error("pipe: %s", g_strerror(errno));
  thread_ = std::thread([this] { run(); });
}

// The byte in the pipe wakes run() from a poll that has no timeout. The descriptors are closed
// only after the join, so the thread never polls or reads a closed one.
SimCaModule::~SimCaModule() {
  const char stop = 's';
  if (write(stop_pipe_[1], &stop, 1) != 1)
    g_error("stop pipe write failed");
  thread_.join();
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
  close(fd_);
}

// Works from any thread, since the value is atomic. It applies from the next reply(); answers
// already written stay as they were.
void SimCaModule::set_behaviour(Behaviour behaviour) {
  behaviour_ = behaviour;
}

std::vector<std::vector<guint8>> SimCaModule::ca_pmts() const {
  std::lock_guard guard(lock_);
  return ca_pmts_;
}

std::vector<guint32> SimCaModule::host_resources() const {
  std::lock_guard guard(lock_);
  return host_resources_;
}

std::map<guint32, guint16> SimCaModule::sessions() const {
  std::lock_guard guard(lock_);
  return sessions_;
}

bool SimCaModule::wait_for_ca_pmts(std::size_t count, int timeout_ms) const {
  std::unique_lock guard(lock_);
  // The predicate is checked before waiting, so PMTs that came before the call count too. The
  // result is false if the time runs out first.
  return changed_.wait_for(guard, bound(std::chrono::milliseconds(timeout_ms)),
                           [&] { return ca_pmts_.size() >= count; });
}

// The module thread. It handles one frame at a time and ends on the stop byte, on end of file or
// on an error other than an interrupted poll.
void SimCaModule::run() {
  guint8 frame[4096];
  for (;;) {
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    // Stop is looked at before the host's descriptor, so frames still queued at destruction are
    // left unread.
    if (fds[1].revents != 0)
      return;
    const ssize_t size = read(fd_, frame, sizeof frame);
    if (size <= 0)
      return;
    // Counts each frame read, including those handle_frame() then drops as malformed.
    frames_++;
    handle_frame(frame, std::size_t(size));
  }
}

void SimCaModule::reply(guint8 slot, guint8 id, guint8 tag, const std::vector<guint8> &body,
                        bool with_body) {
  // Read once, so a change made meanwhile by the test cannot mix two behaviours in one frame.
  const Behaviour behaviour = behaviour_;
  // Only the answer is withheld. The caller has already acted on the frame, so sessions and CA
  // PMTs are still recorded, and an SPDU taken off the queue for this reply is gone.
  if (behaviour == Behaviour::kSilent)
    return;
  std::vector<guint8> out = {slot, id};
  if (behaviour == Behaviour::kGarbage) {
    out = {0x13, 0x37, 0xC0, 0xFF, 0xEE};
  } else {
    if (with_body) {
      out.push_back(tag);
      // The length counts the connection id as well as the body, so an empty body gives 1.
      // kOverlongLength adds 64 to it without adding bytes: that same empty body then claims 65.
      put_length(out, body.size() + 1 + (behaviour == Behaviour::kOverlongLength ? 64 : 0));
      out.push_back(id);
      out.insert(out.end(), body.begin(), body.end());
    }
    // Each normal answer ends with a status object whose 0x80 bit tells the host that more SPDUs
    // wait, so it should send a receive request. Callers must therefore change the queue before
    // they call reply().
    const bool data_available = !connections_[id].outgoing.empty();
    out.insert(out.end(), {kTpduStatus, 0x02, id, guint8(data_available ? 0x80 : 0x00)});
  }
  if (write(fd_, out.data(), out.size()) < 0)
    g_warning("module write: %s", g_strerror(errno));
}

void SimCaModule::handle_frame(const guint8 *frame, std::size_t size) {
  // The shortest frame has a slot, a connection id, a tag, a one-byte length and the connection id
  // again. Anything shorter is dropped with no answer.
  if (size < 5)
    return;
  const guint8 slot = frame[0], id = frame[1], tag = frame[2];
  std::size_t length = 0, used = 0;
  // A length of 0 is refused because it must cover at least the repeated connection id; it would
  // also make |body_size| below wrap around.
  if (!get_length(frame + 3, size - 3, &length, &used) || length < 1 || 3 + used + length > size) {
    return;
  }
  // Skips the repeated connection id. In 00 01 A0 07 01 90 02 ... the length is 7 and |used| is 1,
  // so the body starts at offset 5 and has 6 bytes.
  const guint8 *body = frame + 3 + used + 1;
  const std::size_t body_size = length - 1;
  switch (tag) {
    case kTpduCreate: {
      // An id not seen before gets a fresh entry. A repeated create keeps the old queue and adds
      // another open request to it.
      Connection &connection = connections_[id];
      connection.slot = slot;
      // The module opens a session to the resource manager first.
      connection.outgoing.push_back(open_session_request(kResourceManager));
      // Sent after the request is queued, so the status in this very answer already announces
      // data.
      reply(slot, id, kTpduCreateReply, {}, true);
      break;
    }
    case kTpduDelete:
      // The reply comes before the erase because reply() looks the connection up with operator[],
      // which would put a deleted entry back.
      reply(slot, id, kTpduDeleteReply, {}, true);
      connections_.erase(id);
      break;
    // Each receive request fetches at most one SPDU, oldest first; with an empty queue the host
    // gets just the status.
    case kTpduReceive: {
      Connection &connection = connections_[id];
      if (connection.outgoing.empty()) {
        reply(slot, id, kTpduStatus, {}, false);
      } else {
        std::vector<guint8> spdu = std::move(connection.outgoing.front());
        // Popped before the reply, so the status bit speaks of what is left and not of the SPDU
        // being sent.
        connection.outgoing.pop_front();
        reply(slot, id, kTpduDataLast, spdu, true);
      }
      break;
    }
    case kTpduDataLast: {
      Connection &connection = connections_[id];
      // The SPDU is handled before the answer, so anything it queues already shows in the status.
      // The answer itself carries no data: the host has to ask for it with a receive request.
      if (body_size > 0)
        handle_spdu(connection, body, body_size);
      reply(slot, id, kTpduStatus, {}, false);
      break;
    }
    default:
      reply(slot, id, kTpduStatus, {}, false);
      break;
  }
}

void SimCaModule::handle_spdu(Connection &connection, const guint8 *spdu, std::size_t size) {
  if (size < 2)
    return;
  // An open response is the tag, a length byte, a status, four bytes of resource id and two of
  // session number: 9 bytes in all. Only status 0x00 records a session; a refusal leaves no trace.
  if (spdu[0] == kSpduOpenResponse && size == 9) {
    if (spdu[2] == 0x00) {
      std::lock_guard guard(lock_);
      sessions_[get_be(spdu + 3, 4)] = guint16(get_be(spdu + 7, 2));
    }
  } else if (spdu[0] == kSpduSessionNumber && size >= 4) {
    // The header is the tag, the length 2 and a two-byte session number, so the APDU starts at
    // offset 4.
    handle_apdu(connection, guint16(get_be(spdu + 2, 2)), spdu + 4, size - 4);
  }
}

// Wraps an APDU in a session header and queues it; nothing is written here. A CA information
// answer with two ids on session 1 is 90 02 00 01 9F 80 31 04 and then the four id bytes.
void SimCaModule::queue_apdu(Connection &connection, guint16 session, guint32 tag,
                             const std::vector<guint8> &body) {
  std::vector<guint8> spdu = {kSpduSessionNumber, 0x02};
  put_be(spdu, session, 2);
  put_be(spdu, tag, 3);
  put_length(spdu, body.size());
  spdu.insert(spdu.end(), body.begin(), body.end());
  connection.outgoing.push_back(std::move(spdu));
}

void SimCaModule::handle_apdu(Connection &connection, guint16 session, const guint8 *apdu,
                              std::size_t size) {
  // Three tag bytes and at least one length byte are needed. Only the first APDU of an SPDU is
  // handled, and bytes after its body are ignored.
  if (size < 4)
    return;
  std::size_t length = 0, used = 0;
  if (!get_length(apdu + 3, size - 3, &length, &used) || 3 + used + length > size)
    return;
  const guint8 *body = apdu + 3 + used;
  switch (get_be(apdu, 3)) {
    // The answer lists the three resources of four bytes each, so 12 bytes of body.
    case kApduProfileEnquiry: {
      std::vector<guint8> profile;
      for (guint32 resource : {kResourceManager, kApplicationInfo, kConditionalAccess})
        put_be(profile, resource, 4);
      queue_apdu(connection, session, kApduProfileReply, profile);
      break;
    }
    case kApduProfileReply: {
      {
        // The lock covers only the record that tests read. Connections belong to the module thread
        // and need none. Each reply replaces the earlier list, and a trailing piece shorter than
        // four bytes is dropped.
        std::lock_guard guard(lock_);
        host_resources_.clear();
        for (std::size_t i = 0; i + 4 <= length; i += 4)
          host_resources_.push_back(get_be(body + i, 4));
      }
      // The other two sessions are requested only once the host has sent its profile, each in its
      // own SPDU, so the host needs two receive requests to fetch them.
      connection.outgoing.push_back(open_session_request(kApplicationInfo));
      connection.outgoing.push_back(open_session_request(kConditionalAccess));
      break;
    }
    // The module asks for the host's list only on this notice. The host's profile reply then leads
    // to the two session requests above.
    case kApduProfileChange:
      queue_apdu(connection, session, kApduProfileEnquiry, {});
      break;
    case kApduApplicationInfoEnquiry: {
      std::vector<guint8> info(6 + menu_.size());
      // Six fixed bytes come before the menu text, the last of them its length. The default menu
      // has 16 characters, which makes the body 22 bytes.
      const guint8 head[] = {0x01, 0x12, 0x34, 0x56, 0x78, guint8(menu_.size())};
      std::copy(std::begin(head), std::end(head), info.begin());
      std::copy(menu_.begin(), menu_.end(), info.begin() + 6);
      queue_apdu(connection, session, kApduApplicationInfo, info);
      break;
    }
    case kApduCaInfoEnquiry: {
      std::vector<guint8> ids;
      for (guint16 ca_id : ca_ids_)
        put_be(ids, ca_id, 2);
      queue_apdu(connection, session, kApduCaInfo, ids);
      break;
    }
    case kApduCaPmt: {
      // An empty body counts as a CA PMT too. The notification wakes wait_for_ca_pmts(), and no
      // APDU is queued in answer.
      std::lock_guard guard(lock_);
      ca_pmts_.emplace_back(body, body + length);
      changed_.notify_all();
      break;
    }
    default:
      break;
  }
}

}  // namespace pmf::test

// The DVB adapter.

namespace pmf::test {

namespace {
constexpr std::size_t kPacketSize = 188;
// One above 8191, the highest 13-bit PID, so it can never be mistaken for the PID of a packet.
constexpr guint16 kWholeStream = 8192;
}  // namespace

class SimDvbAdapter::Frontend : public devsim::Device {
 public:
  explicit Frontend(SimDvbAdapter *adapter) : adapter_(adapter) {}
  mode_t mode() const override { return S_IFCHR | 0660; }
  int open(int, int) override { return adapter_->open_error("frontend"); }
  int ioctl(int, unsigned long request, void *arg) override {
    return adapter_->frontend_ioctl(request, arg);
  }

 private:
  SimDvbAdapter *adapter_;
};

class SimDvbAdapter::Demux : public devsim::Device {
 public:
  explicit Demux(SimDvbAdapter *adapter) : adapter_(adapter) {}
  mode_t mode() const override { return S_IFCHR | 0660; }
  int open(int, int) override { return adapter_->open_error("demux"); }
  // The map and the order list must stay in step, as active_pids() looks up each listed descriptor
  // with at(). A descriptor that never set a filter is in neither, and erasing it does nothing.
  void close(int fd) override {
    std::lock_guard guard(adapter_->lock_);
    adapter_->filters_.erase(fd);
    std::erase(adapter_->filter_order_, fd);
  }
  int ioctl(int fd, unsigned long request, void *arg) override {
    return adapter_->demux_ioctl(fd, request, arg);
  }

 private:
  SimDvbAdapter *adapter_;
};

class SimDvbAdapter::Dvr : public devsim::Device {
 public:
  explicit Dvr(SimDvbAdapter *adapter) : adapter_(adapter) {}
  mode_t mode() const override { return S_IFCHR | 0660; }
  int open(int, int) override {
    // Done before the guard is taken, because open_error() locks the same non-recursive mutex.
    const int error = adapter_->open_error("dvr");
    if (error == 0) {
      std::lock_guard guard(adapter_->lock_);
      // Restarts the pacing, so time before the open makes no data due. The position in the stream
      // is kept: a reopened device goes on where the last read stopped.
      adapter_->dvr_start_ = g_get_monotonic_time();
      adapter_->delivered_ = 0;
    }
    return error;
  }
  // Shares the demux handler, so buffer size requests made on this node reach |dvr_buffer_size_|.
  int ioctl(int fd, unsigned long request, void *arg) override {
    return adapter_->demux_ioctl(fd, request, arg);
  }
  ssize_t read(int fd, void *buffer, std::size_t count) override {
    return adapter_->dvr_read(fd, buffer, count);
  }
  short poll(int, short events) override { return adapter_->dvr_poll(events); }

 private:
  SimDvbAdapter *adapter_;
};

SimDvbAdapter::SimDvbAdapter(int adapter, Config config) : config_(std::move(config)) {
  const std::string dir = "/dev/dvb/adapter" + std::to_string(adapter) + "/";
  if (config_.frontend)
    attachments_.push_back(
        std::make_unique<devsim::Attachment>(dir + "frontend0", std::make_shared<Frontend>(this)));
  if (config_.demux)
    attachments_.push_back(
        std::make_unique<devsim::Attachment>(dir + "demux0", std::make_shared<Demux>(this)));
  if (config_.dvr)
    attachments_.push_back(
        std::make_unique<devsim::Attachment>(dir + "dvr0", std::make_shared<Dvr>(this)));
}

// |attachments_| is the last member declared and so the first destroyed, while the lock and the
// maps that the nodes reach through their raw adapter pointer still exist.
SimDvbAdapter::~SimDvbAdapter() = default;

// Gives 0 or a negated errno, the form the device methods return. Takes the lock itself, so
// callers must not hold it.
int SimDvbAdapter::open_error(const std::string &node) {
  std::lock_guard guard(lock_);
  auto found = open_failures_.find(node);
  return found != open_failures_.end() ? -found->second : 0;
}

void SimDvbAdapter::fail_request(unsigned long request, int error, bool once) {
  std::lock_guard guard(lock_);
  // One table serves the frontend, demux and DVR nodes, keyed by the request number alone.
  failures_.set(request, error, once);
}

void SimDvbAdapter::fail_open(const std::string &node, int error) {
  std::lock_guard guard(lock_);
  open_failures_[node] = error;
}

void SimDvbAdapter::set_silent(bool silent) {
  std::lock_guard guard(lock_);
  silent_ = silent;
  // Time spent silent delivers nothing afterwards either.
  dvr_start_ = g_get_monotonic_time();
  delivered_ = 0;
}

std::vector<std::string> SimDvbAdapter::events() const {
  std::lock_guard guard(lock_);
  return events_;
}

std::vector<SimDvbAdapter::Tuning> SimDvbAdapter::tunings() const {
  std::lock_guard guard(lock_);
  return tunings_;
}

std::vector<guint16> SimDvbAdapter::active_pids() const {
  std::lock_guard guard(lock_);
  std::vector<guint16> pids;
  for (int fd : filter_order_)
    pids.push_back(filters_.at(fd));
  return pids;
}

std::size_t SimDvbAdapter::dvr_buffer_size() const {
  std::lock_guard guard(lock_);
  return dvr_buffer_size_;
}

guint SimDvbAdapter::status_reads() const {
  std::lock_guard guard(lock_);
  return status_reads_;
}

int SimDvbAdapter::frontend_ioctl(unsigned long request, void *arg) {
  std::lock_guard guard(lock_);
  // Checked before anything else, so a request made to fail records no event and changes no state.
  if (const int error = failures_.take(request))
    return -error;
  // Tone, voltage and burst requests carry their number in the argument itself, not behind a
  // pointer. The other cases use |arg| as a pointer and ignore this.
  const auto value = guint(reinterpret_cast<uintptr_t>(arg));
  switch (request) {
    case FE_GET_INFO: {
      auto *info = static_cast<struct dvb_frontend_info *>(arg);
      std::memset(info, 0, sizeof *info);
      g_strlcpy(info->name, config_.name.c_str(), sizeof info->name);
      info->type = fe_type_t(config_.type);
      info->caps = fe_caps_t(config_.caps);
      return 0;
    }
    case FE_SET_FRONTEND: {
      const auto *params = static_cast<const struct dvb_frontend_parameters *>(arg);
      Tuning tuning;
      tuning.frequency = params->frequency;
      tuning.inversion = params->inversion;
      // The parameters are a union, so the configured type decides which member is valid to read.
      // Fields of the other types stay 0 in the record.
      switch (config_.type) {
        case FE_QPSK:
          tuning.symbol_rate = params->u.qpsk.symbol_rate;
          tuning.fec_inner = params->u.qpsk.fec_inner;
          break;
        case FE_QAM:
          tuning.symbol_rate = params->u.qam.symbol_rate;
          tuning.fec_inner = params->u.qam.fec_inner;
          tuning.modulation = params->u.qam.modulation;
          break;
        case FE_OFDM:
          tuning.bandwidth = params->u.ofdm.bandwidth;
          tuning.code_rate_hp = params->u.ofdm.code_rate_HP;
          tuning.code_rate_lp = params->u.ofdm.code_rate_LP;
          tuning.constellation = params->u.ofdm.constellation;
          tuning.transmission_mode = params->u.ofdm.transmission_mode;
          tuning.guard_interval = params->u.ofdm.guard_interval;
          tuning.hierarchy = params->u.ofdm.hierarchy_information;
          break;
        default:
          tuning.modulation = params->u.vsb.modulation;
          break;
      }
      tunings_.push_back(tuning);
      events_.push_back("tune");
      tuned_ = true;
      // Each tuning starts the count again, so lock is lost until enough new status reads have
      // come.
      reads_since_tune_ = 0;
      return 0;
    }
    case FE_READ_STATUS: {
      status_reads_++;
      fe_status_t status = fe_status_t(0);
      if (tuned_) {
        reads_since_tune_++;
        status = fe_status_t(FE_HAS_SIGNAL | FE_HAS_CARRIER);
        // With |lock_after| at 3, the first two reads after tuning give signal and carrier only
        // and the third gives full lock. Before any tuning the status is 0.
        if (config_.lock_after != 0 && reads_since_tune_ >= config_.lock_after)
          status = fe_status_t(FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_VITERBI | FE_HAS_SYNC |
                               FE_HAS_LOCK);
      }
      *static_cast<fe_status_t *>(arg) = status;
      return 0;
    }
    case FE_READ_SIGNAL_STRENGTH:
      *static_cast<guint16 *>(arg) = config_.signal;
      return 0;
    case FE_READ_SNR:
      *static_cast<guint16 *>(arg) = config_.snr;
      return 0;
    case FE_READ_BER:
      *static_cast<guint32 *>(arg) = config_.ber;
      return 0;
    case FE_READ_UNCORRECTED_BLOCKS:
      *static_cast<guint32 *>(arg) = config_.unc;
      return 0;
    case FE_GET_PROPERTY: {
      // The version 5 view of the same frontend, for programs that ask it first.
      auto *props = static_cast<struct dtv_properties *>(arg);
      static const guint32 systems[] = {SYS_DVBS, SYS_DVBC_ANNEX_A, SYS_DVBT, SYS_ATSC};
      // The table follows the numbering of the version 3 types, FE_QPSK 0 to FE_ATSC 3. Any higher
      // type is reported as undefined.
      const guint32 system = config_.type < 4 ? systems[config_.type] : guint32(SYS_UNDEFINED);
      for (guint32 i = 0; i < props->num; i++) {
        struct dtv_property &prop = props->props[i];
        switch (prop.cmd) {
          case DTV_API_VERSION:
            prop.u.data = 0x050B;
            break;
          case DTV_DELIVERY_SYSTEM:
            prop.u.data = system;
            break;
          case DTV_ENUM_DELSYS:
            prop.u.buffer.len = 1;
            prop.u.buffer.data[0] = guint8(system);
            break;
          default:
            // One unknown property fails the whole request, though those before it in the array
            // are already filled in.
            return -EINVAL;
        }
      }
      return 0;
    }
    case FE_SET_PROPERTY: {
      // Version 5 tuning: the parameters gather until DTV_TUNE.
      const auto *props = static_cast<const struct dtv_properties *>(arg);
      // Properties apply in array order, so those placed after DTV_TUNE miss that tuning.
      // |pending_| lasts across calls and is not reset by tuning, only by DTV_CLEAR.
      for (guint32 i = 0; i < props->num; i++) {
        const struct dtv_property &prop = props->props[i];
        const guint32 data = prop.u.data;
        switch (prop.cmd) {
          case DTV_CLEAR:
            pending_ = Tuning{};
            break;
          case DTV_FREQUENCY:
            pending_.frequency = data;
            break;
          case DTV_INVERSION:
            pending_.inversion = data;
            break;
          case DTV_SYMBOL_RATE:
            pending_.symbol_rate = data;
            break;
          case DTV_INNER_FEC:
            pending_.fec_inner = data;
            break;
          case DTV_MODULATION:
            // Version 3 tuning keeps the DVB-T constellation apart from the modulation of the
            // other types; version 5 has one property for both, so both fields are set.
            pending_.modulation = pending_.constellation = data;
            break;
          case DTV_BANDWIDTH_HZ:
            // Recorded in hertz, while the version 3 path records the enumerated bandwidth value,
            // so the two are not directly comparable.
            pending_.bandwidth = data;
            break;
          case DTV_CODE_RATE_HP:
            pending_.code_rate_hp = data;
            break;
          case DTV_CODE_RATE_LP:
            pending_.code_rate_lp = data;
            break;
          case DTV_TRANSMISSION_MODE:
            pending_.transmission_mode = data;
            break;
          case DTV_GUARD_INTERVAL:
            pending_.guard_interval = data;
            break;
          case DTV_HIERARCHY:
            pending_.hierarchy = data;
            break;
          case DTV_TUNE:
            tunings_.push_back(pending_);
            events_.push_back("tune");
            tuned_ = true;
            reads_since_tune_ = 0;
            break;
          // Unlike in FE_GET_PROPERTY, unknown properties are skipped without an error.
          default:
            break;
        }
      }
      return 0;
    }
    case FE_SET_TONE:
      events_.push_back("tone " + std::to_string(value));
      return 0;
    case FE_SET_VOLTAGE:
      events_.push_back("voltage " + std::to_string(value));
      return 0;
    case FE_DISEQC_SEND_BURST:
      events_.push_back("burst " + std::to_string(value));
      return 0;
    case FE_DISEQC_SEND_MASTER_CMD: {
      const auto *cmd = static_cast<const struct dvb_diseqc_master_cmd *>(arg);
      std::string text = "diseqc";
      // Bounded by the array as well as by the length the caller gave. Bytes E0 10 38 F0 are
      // recorded as "diseqc E0 10 38 F0".
      for (guint i = 0; i < cmd->msg_len && i < sizeof cmd->msg; i++) {
        char hex[4];
        g_snprintf(hex, sizeof hex, " %02X", cmd->msg[i]);
        text += hex;
      }
      events_.push_back(text);
      return 0;
    }
    default:
      return -ENOTTY;
  }
}

int SimDvbAdapter::demux_ioctl(int fd, unsigned long request, void *arg) {
  std::lock_guard guard(lock_);
  if (const int error = failures_.take(request))
    return -error;
  switch (request) {
    case DMX_SET_PES_FILTER: {
      const auto *params = static_cast<const struct dmx_pes_filter_params *>(arg);
      // Only filters that send whole transport packets to the DVR device are accepted; 8192 is the
      // largest value allowed.
      if (params->output != DMX_OUT_TS_TAP || params->pid > kWholeStream)
        return -EINVAL;
      // A descriptor that sets its filter again gets the new PID but keeps its old place in the
      // order. The filter counts from this moment on.
      if (!filters_.contains(fd))
        filter_order_.push_back(fd);
      filters_[fd] = params->pid;
      return 0;
    }
    case DMX_SET_BUFFER_SIZE:
      // The size is the argument itself, not a pointer to it.
      dvr_buffer_size_ = std::size_t(reinterpret_cast<uintptr_t>(arg));
      return 0;
    default:
      return -ENOTTY;
  }
}

// With no filter set, nothing passes. One match is enough, so a packet wanted by two descriptors
// is still delivered once.
bool SimDvbAdapter::passes(guint16 pid) const {
  for (const auto &[fd, filtered] : filters_)
    if (filtered == pid || filtered == kWholeStream)
      return true;
  return false;
}

std::size_t SimDvbAdapter::dvr_available() {
  if (silent_ || config_.ts.size() < kPacketSize)
    return 0;
  const gint64 elapsed = g_get_monotonic_time() - dvr_start_;
  // At 4 MiB per second, 10 ms make 41943 bytes due; with 40000 delivered, 1943 remain. The
  // comparison below keeps the unsigned subtraction from wrapping.
  const auto due = std::size_t(double(elapsed) * double(config_.rate) / G_USEC_PER_SEC);
  return due > delivered_ ? due - delivered_ : 0;
}

short SimDvbAdapter::dvr_poll(short events) {
  std::lock_guard guard(lock_);
  if (!(events & POLLIN) || dvr_available() == 0)
    return 0;
  // Data is there only when some packet passes the filters.
  const std::size_t packets = config_.ts.size() / kPacketSize;
  for (std::size_t i = 0; i < packets; i++) {
    const guint8 *packet = config_.ts.data() + i * kPacketSize;
    // The PID is the low 5 bits of the second byte and all of the third: 47 41 00 gives 0x0100, as
    // the mask drops the top three bits.
    if (passes(guint16(((packet[1] & 0x1F) << 8) | packet[2])))
      return POLLIN;
  }
  return 0;
}

ssize_t SimDvbAdapter::dvr_read(int fd, void *buffer, std::size_t count) {
  if (count == 0)
    return 0;
  // A blocking read waits until data is due, looking again every millisecond so that
  // filters set and silence lifted meanwhile count.
  for (;;) {
    // Tried before the non-blocking check, so such a descriptor still gets what is due. dvr_take()
    // holds the lock only for its own run, which lets other threads set filters during the sleep.
    if (const std::size_t got = dvr_take(buffer, count); got > 0)
      return ssize_t(got);
    if (devsim::nonblocking(fd))
      return -EAGAIN;
    g_usleep(1000);
  }
}

std::size_t SimDvbAdapter::dvr_take(void *buffer, std::size_t count) {
  std::lock_guard guard(lock_);
  // Counts bytes, not packets, so a read may end inside one. With a budget of 200, one packet and
  // 12 bytes of the next are copied, and the next read starts with the other 176.
  std::size_t budget = std::min(count, dvr_available());
  const std::size_t packets = config_.ts.size() / kPacketSize;
  auto *out = static_cast<guint8 *>(buffer);
  std::size_t written = 0;
  std::size_t skipped = 0;  // packets looked at without one passing
  // |skipped| ends the loop after a full round without a match; otherwise it would spin forever
  // with the lock held. Skipped packets use up no budget, so the rate applies to delivered bytes
  // only.
  while (written < budget && packets > 0 && skipped <= packets) {
    const guint8 *packet = config_.ts.data() + (packet_ % packets) * kPacketSize;
    // The filters are asked only at the start of a packet. One already begun is finished even if
    // its filter has gone, which keeps the reader aligned to 188 bytes.
    if (packet_offset_ == 0 && !passes(guint16(((packet[1] & 0x1F) << 8) | packet[2]))) {
      packet_++;
      skipped++;
      continue;
    }
    skipped = 0;
    const std::size_t n = std::min(budget - written, kPacketSize - packet_offset_);
    std::memcpy(out + written, packet + packet_offset_, n);
    written += n;
    packet_offset_ += n;
    if (packet_offset_ == kPacketSize) {
      packet_offset_ = 0;
      packet_++;
    }
  }
  // Only copied bytes are counted, so data that was due while no packet passed stays due for a
  // later read.
  delivered_ += written;
  return written;
}

std::vector<guint8> SimDvbAdapter::filter(const std::vector<guint8> &ts,
                                          const std::vector<guint16> &pids) {
  std::vector<guint8> out;
  // An incomplete packet at the end is left out. Each packet is copied at most once, even if
  // |pids| holds its PID twice or also holds 8192.
  for (std::size_t i = 0; i + kPacketSize <= ts.size(); i += kPacketSize) {
    const guint16 pid = guint16(((ts[i + 1] & 0x1F) << 8) | ts[i + 2]);
    if (std::find(pids.begin(), pids.end(), pid) != pids.end() ||
        std::find(pids.begin(), pids.end(), kWholeStream) != pids.end())
      out.insert(out.end(), ts.begin() + i, ts.begin() + i + kPacketSize);
  }
  return out;
}

// The CA device.

class SimCaDevice::Node : public devsim::Device {
 public:
  Node(int host_fd, guint slots) : host_fd_(host_fd), slots_(slots) {}
  mode_t mode() const override { return S_IFCHR | 0660; }
  int ioctl(int, unsigned long request, void *arg) override {
    switch (request) {
      case CA_RESET:
        return 0;
      case CA_GET_CAP: {
        auto *caps = static_cast<ca_caps_t *>(arg);
        std::memset(caps, 0, sizeof *caps);
        caps->slot_num = slots_;
        caps->slot_type = CA_CI_LINK;
        return 0;
      }
      default:
        return -ENOTTY;
    }
  }
  ssize_t read(int, void *buffer, std::size_t count) override {
    // Never blocks, whatever the descriptor's flags: with no frame waiting it gives -EAGAIN. Each
    // call takes one whole frame, and the part of it beyond |count| is lost.
    const ssize_t got = recv(host_fd_, buffer, count, MSG_DONTWAIT);
    return got < 0 ? -errno : got;
  }
  ssize_t write(int, const void *buffer, std::size_t count) override {
    // If the module's end is closed, MSG_NOSIGNAL turns the SIGPIPE that would end the test
    // program into an error return.
    const ssize_t sent = send(host_fd_, buffer, count, MSG_NOSIGNAL);
    return sent < 0 ? -errno : sent;
  }
  short poll(int, short events) override {
    struct pollfd fds = {host_fd_, short(events & (POLLIN | POLLOUT)), 0};
    // Only looks, with a timeout of 0. Hang-up and error bits can come back even though they were
    // not asked for.
    return ::poll(&fds, 1, 0) > 0 ? fds.revents : 0;
  }

 private:
  const int host_fd_;
  const guint slots_;
};

SimCaDevice::SimCaDevice(int adapter, std::vector<guint16> ca_ids, guint slots) {
  int fds[2];
  // Sequenced packets keep frame boundaries, so one write on either side is one read on the other,
  // as run() relies on.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
    g_error("socketpair: %s", g_strerror(errno));
  host_fd_ = fds[0];
  // The module takes over fds[1] and closes it; fds[0] stays with this object, and the node merely
  // borrows it.
  module_ = std::make_unique<SimCaModule>(fds[1], std::move(ca_ids));
  attachment_ =
      std::make_unique<devsim::Attachment>("/dev/dvb/adapter" + std::to_string(adapter) + "/ca0",
                                           std::make_shared<Node>(host_fd_, slots));
}

SimCaDevice::~SimCaDevice() {
  // The node is detached first, so the path is withdrawn before the module thread stops, and the
  // host end it uses is closed last.
  attachment_.reset();
  module_.reset();
  close(host_fd_);
}

}  // namespace pmf::test
