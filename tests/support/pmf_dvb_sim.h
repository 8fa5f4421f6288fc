// Simulated DVB hardware for the dvb module's tests. SimCaModule is the module side of an
// EN 50221 common-interface module behind one end of a sequenced-packet socket pair (one
// frame per read and write, as the CA device's link layer gives them): transport
// connections with status bytes, sessions to the host's resource manager, application
// information and conditional access resources, the profile exchange, its application
// information and CA information, and a record of each CA PMT it gets. It is written from
// EN 50221's module side; on demand it stays silent, answers garbage or overstates lengths.
#pragma once

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pmf::test {

class SimCaModule {
 public:
  enum class Behaviour { kNormal, kSilent, kGarbage, kOverlongLength };

  // A module answering on |fd| (which it closes when destroyed), with the CA system ids
  // |ca_ids| and the menu string |menu|.
  SimCaModule(int fd, std::vector<guint16> ca_ids, std::string menu = "Plumora test CAM");
  ~SimCaModule();
  SimCaModule(const SimCaModule &) = delete;
  SimCaModule &operator=(const SimCaModule &) = delete;

  void set_behaviour(Behaviour behaviour);

  // The CA PMT bodies received, in order.
  std::vector<std::vector<guint8>> ca_pmts() const;
  // The resource ids of the host's profile reply, once it has come.
  std::vector<guint32> host_resources() const;
  // Waits up to |timeout_ms| until |count| CA PMTs have come.
  bool wait_for_ca_pmts(std::size_t count, int timeout_ms) const;
  // Frames received from the host.
  guint frames() const { return frames_; }
  // Sessions the host accepted, resource id → session number.
  std::map<guint32, guint16> sessions() const;

 private:
  struct Connection {
    guint8 slot = 0;
    std::deque<std::vector<guint8>> outgoing;  // SPDUs waiting for a receive request
  };

  void run();
  void handle_frame(const guint8 *frame, std::size_t size);
  void handle_spdu(Connection &connection, const guint8 *spdu, std::size_t size);
  void handle_apdu(Connection &connection, guint16 session, const guint8 *apdu,
                   std::size_t size);
  void queue_apdu(Connection &connection, guint16 session, guint32 tag,
                  const std::vector<guint8> &body);
  void reply(guint8 slot, guint8 id, guint8 tag, const std::vector<guint8> &body,
             bool with_body);

  const int fd_;
  const std::vector<guint16> ca_ids_;
  const std::string menu_;
  int stop_pipe_[2] = {-1, -1};
  std::atomic<Behaviour> behaviour_{Behaviour::kNormal};
  std::atomic<guint> frames_{0};
  std::map<guint8, Connection> connections_;  // thread only
  mutable std::mutex lock_;                   // guards the records below
  mutable std::condition_variable changed_;
  std::vector<std::vector<guint8>> ca_pmts_;
  std::vector<guint32> host_resources_;
  std::map<guint32, guint16> sessions_;
  std::thread thread_;
};

}  // namespace pmf::test
