// Simulated DVB hardware for the dvb module's tests.
//
// SimDvbAdapter serves "/dev/dvb/adapterN/{frontend0,demux0,dvr0}" through the device layer
// (tests/support/pmf_devsim.h) as the Linux DVB API (version 3) answers: the frontend reports
// a scripted type, name and capabilities, records tuning, tone, voltage and DiSEqC, and
// reports lock from the Nth status read after tuning; each demux descriptor holds one PES
// filter; the DVR device delivers, at a set byte rate, the packets of a transport stream
// whose PIDs have an active filter (8192: all), over and over: a read waits until data is due
// unless the descriptor is non-blocking, when it fails with EAGAIN instead. Requests can be
// made to fail.
//
// SimCaModule is the module side of an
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

#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_oss_sim.h"

namespace pmf::test {

class SimDvbAdapter {
 public:
  struct Tuning {
    guint32 frequency = 0;
    guint32 inversion = 0;
    guint32 symbol_rate = 0;
    guint32 fec_inner = 0;
    guint32 modulation = 0;  // DVB-C and ATSC
    guint32 bandwidth = 0, code_rate_hp = 0, code_rate_lp = 0, constellation = 0,
            transmission_mode = 0, guard_interval = 0, hierarchy = 0;  // DVB-T
  };
  struct Config {
    guint32 type = 0;  // FE_QPSK, FE_QAM, FE_OFDM, FE_ATSC
    std::string name = "Plumora simulated frontend";
    guint32 caps = 0x200;
    guint lock_after = 1;  // status reads after tuning until lock; 0: never
    std::vector<guint8> ts;
    std::size_t rate = 4 * 1024 * 1024;  // bytes per second
    bool frontend = true, demux = true, dvr = true;
    guint16 signal = 0xC000, snr = 0xB000;
    guint32 ber = 12, unc = 3;
  };

  SimDvbAdapter(int adapter, Config config);
  ~SimDvbAdapter();

  // Requests of the frontend or the demux and DVR devices fail with |error| (errno).
  void fail_request(unsigned long request, int error, bool once = false);
  // Opens of |node| ("frontend", "demux", "dvr") fail with |error|.
  void fail_open(const std::string &node, int error);
  // The DVR device delivers nothing while silent.
  void set_silent(bool silent);

  // What the frontend was told, in order: "tone N", "voltage N", "diseqc XX XX XX XX",
  // "burst N", "tune".
  std::vector<std::string> events() const;
  std::vector<Tuning> tunings() const;
  // The PIDs of the demux descriptors open now with a filter, in the order they were set.
  std::vector<guint16> active_pids() const;
  std::size_t dvr_buffer_size() const;
  guint status_reads() const;

  // The packets of |ts| (188 bytes each) whose PID is in |pids| (8192: all), in order.
  static std::vector<guint8> filter(const std::vector<guint8> &ts,
                                    const std::vector<guint16> &pids);

 private:
  class Frontend;
  class Demux;
  class Dvr;
  friend class Frontend;
  friend class Demux;
  friend class Dvr;

  int open_error(const std::string &node);
  int frontend_ioctl(unsigned long request, void *arg);
  int demux_ioctl(int fd, unsigned long request, void *arg);
  // Blocks unless |fd| is non-blocking; the adapter must outlive a read blocked on it.
  ssize_t dvr_read(int fd, void *buffer, std::size_t count);
  std::size_t dvr_take(void *buffer, std::size_t count);  // the data due now, at most |count|
  short dvr_poll(short events);
  std::size_t dvr_available();     // with lock_ held
  bool passes(guint16 pid) const;  // with lock_ held

  const Config config_;
  mutable std::mutex lock_;  // guards everything below
  SimRequestFailures failures_;
  std::map<std::string, int> open_failures_;
  std::vector<std::string> events_;
  std::vector<Tuning> tunings_;
  Tuning pending_;                  // version 5 parameters until DTV_TUNE
  std::map<int, guint16> filters_;  // demux descriptor → PID
  std::vector<int> filter_order_;
  std::size_t dvr_buffer_size_ = 0;
  guint reads_since_tune_ = 0;
  guint status_reads_ = 0;
  bool tuned_ = false;
  bool silent_ = false;
  gint64 dvr_start_ = 0;           // monotonic time of the DVR's open
  std::size_t delivered_ = 0;      // bytes the DVR has delivered since its open
  std::size_t packet_ = 0;         // next packet of the stream to consider
  std::size_t packet_offset_ = 0;  // bytes of the current passing packet already delivered
  std::vector<std::unique_ptr<devsim::Attachment>> attachments_;
};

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
  void handle_apdu(Connection &connection, guint16 session, const guint8 *apdu, std::size_t size);
  void queue_apdu(Connection &connection, guint16 session, guint32 tag,
                  const std::vector<guint8> &body);
  void reply(guint8 slot, guint8 id, guint8 tag, const std::vector<guint8> &body, bool with_body);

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

// "/dev/dvb/adapterN/ca0": the Linux CA device of one module slot, answering CA_RESET and
// CA_GET_CAP, whose reads and writes are the frames of a SimCaModule behind a socket pair.
class SimCaDevice {
 public:
  SimCaDevice(int adapter, std::vector<guint16> ca_ids, guint slots = 1);
  ~SimCaDevice();

  SimCaModule &module() { return *module_; }

 private:
  class Node;
  int host_fd_ = -1;
  std::unique_ptr<SimCaModule> module_;
  std::unique_ptr<devsim::Attachment> attachment_;
};

}  // namespace pmf::test
