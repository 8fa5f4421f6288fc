// Simulated DVB hardware: the module side of an EN 50221 common-interface module.
#include "tests/support/pmf_dvb_sim.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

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
  std::vector<guint8> bytes;
  for (std::size_t v = length; v > 0; v >>= 8) bytes.insert(bytes.begin(), guint8(v));
  out.push_back(guint8(0x80 | bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads a length field of at most |size| bytes; false when it does not fit.
bool get_length(const guint8 *data, std::size_t size, std::size_t *length, std::size_t *used) {
  if (size == 0) return false;
  if (data[0] < 0x80) {
    *length = data[0];
    *used = 1;
    return true;
  }
  const std::size_t n = data[0] & 0x7F;
  if (n > 4 || n + 1 > size) return false;
  std::size_t value = 0;
  for (std::size_t i = 0; i < n; i++) value = (value << 8) | data[1 + i];
  *length = value;
  *used = n + 1;
  return true;
}

void put_be(std::vector<guint8> &out, guint32 value, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) out.push_back(guint8(value >> (8 * i)));
}

guint32 get_be(const guint8 *data, int bytes) {
  guint32 value = 0;
  for (int i = 0; i < bytes; i++) value = (value << 8) | data[i];
  return value;
}

std::vector<guint8> open_session_request(guint32 resource) {
  std::vector<guint8> spdu = {kSpduOpenRequest, 0x04};
  put_be(spdu, resource, 4);
  return spdu;
}

}  // namespace

SimCaModule::SimCaModule(int fd, std::vector<guint16> ca_ids, std::string menu)
    : fd_(fd), ca_ids_(std::move(ca_ids)), menu_(std::move(menu)) {
  if (pipe(stop_pipe_) != 0) g_error("pipe: %s", g_strerror(errno));
  thread_ = std::thread([this] { run(); });
}

SimCaModule::~SimCaModule() {
  const char stop = 's';
  if (write(stop_pipe_[1], &stop, 1) != 1) g_error("stop pipe write failed");
  thread_.join();
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
  close(fd_);
}

void SimCaModule::set_behaviour(Behaviour behaviour) { behaviour_ = behaviour; }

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
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                           [&] { return ca_pmts_.size() >= count; });
}

void SimCaModule::run() {
  guint8 frame[4096];
  for (;;) {
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const ssize_t size = read(fd_, frame, sizeof frame);
    if (size <= 0) return;
    frames_++;
    handle_frame(frame, std::size_t(size));
  }
}

void SimCaModule::reply(guint8 slot, guint8 id, guint8 tag, const std::vector<guint8> &body,
                        bool with_body) {
  const Behaviour behaviour = behaviour_;
  if (behaviour == Behaviour::kSilent) return;
  std::vector<guint8> out = {slot, id};
  if (behaviour == Behaviour::kGarbage) {
    out = {0x13, 0x37, 0xC0, 0xFF, 0xEE};
  } else {
    if (with_body) {
      out.push_back(tag);
      put_length(out, body.size() + 1 + (behaviour == Behaviour::kOverlongLength ? 64 : 0));
      out.push_back(id);
      out.insert(out.end(), body.begin(), body.end());
    }
    const bool data_available = !connections_[id].outgoing.empty();
    out.insert(out.end(), {kTpduStatus, 0x02, id, guint8(data_available ? 0x80 : 0x00)});
  }
  if (write(fd_, out.data(), out.size()) < 0) g_warning("module write: %s", g_strerror(errno));
}

void SimCaModule::handle_frame(const guint8 *frame, std::size_t size) {
  if (size < 5) return;
  const guint8 slot = frame[0], id = frame[1], tag = frame[2];
  std::size_t length = 0, used = 0;
  if (!get_length(frame + 3, size - 3, &length, &used) || length < 1 ||
      3 + used + length > size) {
    return;
  }
  const guint8 *body = frame + 3 + used + 1;
  const std::size_t body_size = length - 1;
  switch (tag) {
    case kTpduCreate: {
      Connection &connection = connections_[id];
      connection.slot = slot;
      // The module opens a session to the resource manager first.
      connection.outgoing.push_back(open_session_request(kResourceManager));
      reply(slot, id, kTpduCreateReply, {}, true);
      break;
    }
    case kTpduDelete:
      reply(slot, id, kTpduDeleteReply, {}, true);
      connections_.erase(id);
      break;
    case kTpduReceive: {
      Connection &connection = connections_[id];
      if (connection.outgoing.empty()) {
        reply(slot, id, kTpduStatus, {}, false);
      } else {
        std::vector<guint8> spdu = std::move(connection.outgoing.front());
        connection.outgoing.pop_front();
        reply(slot, id, kTpduDataLast, spdu, true);
      }
      break;
    }
    case kTpduDataLast: {
      Connection &connection = connections_[id];
      if (body_size > 0) handle_spdu(connection, body, body_size);
      reply(slot, id, kTpduStatus, {}, false);
      break;
    }
    default:
      reply(slot, id, kTpduStatus, {}, false);
      break;
  }
}

void SimCaModule::handle_spdu(Connection &connection, const guint8 *spdu, std::size_t size) {
  if (size < 2) return;
  if (spdu[0] == kSpduOpenResponse && size == 9) {
    if (spdu[2] == 0x00) {
      std::lock_guard guard(lock_);
      sessions_[get_be(spdu + 3, 4)] = guint16(get_be(spdu + 7, 2));
    }
  } else if (spdu[0] == kSpduSessionNumber && size >= 4) {
    handle_apdu(connection, guint16(get_be(spdu + 2, 2)), spdu + 4, size - 4);
  }
}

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
  if (size < 4) return;
  std::size_t length = 0, used = 0;
  if (!get_length(apdu + 3, size - 3, &length, &used) || 3 + used + length > size) return;
  const guint8 *body = apdu + 3 + used;
  switch (get_be(apdu, 3)) {
    case kApduProfileEnquiry: {
      std::vector<guint8> profile;
      for (guint32 resource : {kResourceManager, kApplicationInfo, kConditionalAccess})
        put_be(profile, resource, 4);
      queue_apdu(connection, session, kApduProfileReply, profile);
      break;
    }
    case kApduProfileReply: {
      {
        std::lock_guard guard(lock_);
        host_resources_.clear();
        for (std::size_t i = 0; i + 4 <= length; i += 4)
          host_resources_.push_back(get_be(body + i, 4));
      }
      connection.outgoing.push_back(open_session_request(kApplicationInfo));
      connection.outgoing.push_back(open_session_request(kConditionalAccess));
      break;
    }
    case kApduProfileChange:
      queue_apdu(connection, session, kApduProfileEnquiry, {});
      break;
    case kApduApplicationInfoEnquiry: {
      std::vector<guint8> info = {0x01, 0x12, 0x34, 0x56, 0x78, guint8(menu_.size())};
      info.insert(info.end(), menu_.begin(), menu_.end());
      queue_apdu(connection, session, kApduApplicationInfo, info);
      break;
    }
    case kApduCaInfoEnquiry: {
      std::vector<guint8> ids;
      for (guint16 ca_id : ca_ids_) put_be(ids, ca_id, 2);
      queue_apdu(connection, session, kApduCaInfo, ids);
      break;
    }
    case kApduCaPmt: {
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
