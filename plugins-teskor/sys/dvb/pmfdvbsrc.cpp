// "dvbsrc": the transport stream of a Linux DVB adapter.
#include "plugins-teskor/sys/dvb/pmfdvbsrc.h"

#include <fcntl.h>
#include <libintl.h>
#include <linux/dvb/dmx.h>
#include <linux/dvb/frontend.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <pmf/cxx/ref.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Reads a DVB adapter's transport stream and pushes it downstream in fixed 8192-byte buffers.
// Setting a property mostly just stores a value in the PmfDvbSrc instance; a tune, made by
// pmf_dvbsrc_start or by writing "tune", turns the stored values into a frontend request and, once
// locked, opens one demux filter per PID. Those filters feed the DVR device, which
// pmf_dvbsrc_create polls and reads through read_device. The frontend, filter and DVR descriptors
// use -1 for closed, and start must open them in that order before create can deliver data.
// tune_mutex keeps a retune from the application apart from a read in the streaming thread.
// Progress, statistics and read failures go out as element messages.
PMF_DEBUG_CATEGORY(pmf_dvbsrc_debug);
#define PMF_CAT_DEFAULT pmf_dvbsrc_debug

namespace {

// Every translated string here is looked up in this domain, so pmf_dvbsrc_plugin_init has to bind
// the same name to a locale directory.
constexpr const char *kTextDomain = "pmf-plugins-teskor-0.10";

// GObject reserves property id 0, so PROP_0 only takes up that value and is never installed.
enum {
  PROP_0,
  PROP_ADAPTER,
  PROP_FRONTEND,
  PROP_DISEQC_SRC,
  PROP_FREQUENCY,
  PROP_POLARITY,
  PROP_PIDS,
  PROP_SYM_RATE,
  PROP_BANDWIDTH,
  PROP_CODE_RATE_HP,
  PROP_CODE_RATE_LP,
  PROP_GUARD,
  PROP_MODULATION,
  PROP_TRANS_MODE,
  PROP_HIERARCHY,
  PROP_TUNE,
  PROP_INVERSION,
  PROP_STATS_REPORTING_INTERVAL,
  PROP_TIMEOUT,
};

// Marks an unused entry of src->pids. It lies above kWholeStream, the largest value parse_pids
// accepts, so it cannot be confused with a stored PID.
constexpr guint16 kEmptySlot = 0xFFFF;
// One more than the highest 13-bit PID (8191): the Linux demuxer takes it as a request for the
// complete transport stream rather than a single PID.
constexpr guint16 kWholeStream = 8192;
// Size in bytes of each pushed buffer. It is not a multiple of the 188-byte transport packet (43
// packets make 8084, leaving 108), so a buffer may begin in the middle of a packet and the
// consumer has to find the packet boundaries itself.
constexpr gsize kBufferSize = 8192;
// Kernel-side buffer requested for the DVR device: 1 MiB, or 128 pushed buffers, of slack while
// the streaming thread is busy elsewhere.
constexpr guint kDvrBufferSize = 1024 * 1024;
// With kStatusPolls polls 100 ms apart, one attempt lasts up to about 5.1 s and a failing tune
// about 25.5 s, DiSEqC pauses not counted.
constexpr int kTuneAttempts = 5;
constexpr int kStatusPolls = 50;
// Seconds that wait_for_signal allows, as it sleeps one second before each status read.
constexpr int kSignalWaits = 15;

// L-band limits of a universal LNB, in kHz.
constexpr guint kMaxLBand = 2200000;
// The two local oscillator frequencies are subtracted from the transponder frequency to get what
// the receiver sees; kHighBandStart is where the switch from one to the other happens.
constexpr guint kLowBandLo = 9750000;
constexpr guint kHighBandLo = 10600000;
constexpr guint kHighBandStart = 11700000;

// The same caps are stamped on each buffer by read_device, by way of the pad.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpegts, mpegversion = (int) 2,systemstream = (boolean) TRUE"));

// GLib keeps a pointer to the values and does not copy them, so the table passed in must live as
// long as the process.
GType register_enum(const char *name, const GEnumValue *values) {
  return g_enum_register_static(name, values);
}

// Defines a function that registers its enum on the first call and returns the same GType
// afterwards; both statics are local so that this happens once. GLib needs the all-zero entry to
// find the end of the table.
#define PMF_DVBSRC_ENUM(function, type_name, ...)                      \
  GType function() {                                                   \
    static const GEnumValue values[] = {__VA_ARGS__, {0, NULL, NULL}}; \
    static const GType type = register_enum(type_name, values);        \
    return type;                                                       \
  }

// The numbers in these tables are those of the kernel's frontend enums, because pmf_dvbsrc_tune
// casts the stored property straight to fe_code_rate_t, fe_modulation_t and so on. Renumbering or
// reordering by value would tune with wrong parameters: hierarchy "4", for instance, has the value
// 3, not 4.
PMF_DVBSRC_ENUM(code_rate_get_type, "PmfDvbSrcCode_Rate", {0, "NONE", "none"}, {1, "1/2", "1/2"},
                {2, "2/3", "2/3"}, {3, "3/4", "3/4"}, {4, "4/5", "4/5"}, {5, "5/6", "5/6"},
                {6, "6/7", "6/7"}, {7, "7/8", "7/8"}, {8, "8/9", "8/9"}, {9, "AUTO", "auto"})
PMF_DVBSRC_ENUM(modulation_get_type, "PmfDvbSrcModulation", {0, "QPSK", "qpsk"},
                {1, "QAM 16", "qam-16"}, {2, "QAM 32", "qam-32"}, {3, "QAM 64", "qam-64"},
                {4, "QAM 128", "qam-128"}, {5, "QAM 256", "qam-256"}, {6, "AUTO", "auto"},
                {7, "8VSB", "8vsb"}, {8, "16VSB", "16vsb"})
PMF_DVBSRC_ENUM(transmission_mode_get_type, "PmfDvbSrcTransmission_Mode", {0, "2K", "2k"},
                {1, "8K", "8k"}, {2, "AUTO", "auto"})
PMF_DVBSRC_ENUM(bandwidth_get_type, "PmfDvbSrcBandwidth", {0, "8", "8"}, {1, "7", "7"},
                {2, "6", "6"}, {3, "AUTO", "AUTO"})
PMF_DVBSRC_ENUM(guard_get_type, "PmfDvbSrcGuard", {0, "32", "32"}, {1, "16", "16"}, {2, "8", "8"},
                {3, "4", "4"}, {4, "AUTO", "auto"})
PMF_DVBSRC_ENUM(hierarchy_get_type, "PmfDvbSrcHierarchy", {0, "NONE", "none"}, {1, "1", "1"},
                {2, "2", "2"}, {3, "4", "4"}, {4, "AUTO", "auto"})
PMF_DVBSRC_ENUM(inversion_get_type, "PmfDvbSrcInversion", {0, "OFF", "off"}, {1, "ON", "on"},
                {2, "AUTO", "auto"})

#undef PMF_DVBSRC_ENUM

}  // namespace

// Also defines pmf_dvbsrc_parent_class, used below for chaining up, and declares pmf_dvbsrc_init
// and pmf_dvbsrc_class_init as static functions at file scope, which is why those two stand
// outside the unnamed namespace.
G_DEFINE_TYPE(PmfDvbSrc, pmf_dvbsrc, PMF_TYPE_PUSH_SRC)

namespace {

// Builds a path that the caller must free. The frontend number also selects the demux and dvr
// nodes: adapter 0 with frontend 1 gives /dev/dvb/adapter0/demux1 and /dev/dvb/adapter0/dvr1.
gchar *node_path(PmfDvbSrc *src, const char *node) {
  return g_strdup_printf("/dev/dvb/adapter%d/%s%d", src->adapter_number, node,
                         src->frontend_number);
}

// One request on a device, retried when a signal interrupts it.
int device_ioctl(int fd, unsigned long request, void *arg) {
  int ret;
  do {
    // Without the loop, a signal arriving during the call would look like a device failure. On any
    // other error errno is left as ioctl set it, and callers read it.
    ret = ioctl(fd, request, arg);
  } while (ret == -1 && errno == EINTR);
  return ret;
}

// For requests whose argument is the number itself rather than the address of a structure, such as
// FE_SET_TONE, FE_SET_VOLTAGE and DMX_SET_BUFFER_SIZE.
int device_ioctl_value(int fd, unsigned long request, unsigned long value) {
  return device_ioctl(fd, request, reinterpret_cast<void *>(value));
}

// Resetting the descriptor to -1 makes a second call harmless and keeps a number the kernel has
// since reused from being closed by mistake. The error and stop paths depend on this when they
// close things that may never have been opened.
void close_fd(gint *fd) {
  if (*fd >= 0)
    close(*fd);
  *fd = -1;
}

// Statistics of the frontend, each left out of the message when its read fails.
void post_frontend_stats(PmfDvbSrc *src, const fe_status_t *status) {
  // A caller that has just read the status passes it in to save a second request, as
  // wait_for_signal does; pmf_dvbsrc_create passes null and the status is read here. If that read
  // fails, both "status" and "lock" are missing from the message.
  PmfStructure *structure = pmf_structure_new_empty("dvb-frontend-stats");
  fe_status_t read_status = fe_status_t(0);
  if (status == nullptr && device_ioctl(src->fd_frontend, FE_READ_STATUS, &read_status) == 0)
    status = &read_status;
  if (status != nullptr)
    pmf_structure_set(structure, "status", G_TYPE_INT, gint(*status), NULL);
  guint16 signal = 0, snr = 0;
  guint32 ber = 0, unc = 0;
  if (device_ioctl(src->fd_frontend, FE_READ_SIGNAL_STRENGTH, &signal) == 0)
    pmf_structure_set(structure, "signal", G_TYPE_INT, gint(signal), NULL);
  if (device_ioctl(src->fd_frontend, FE_READ_SNR, &snr) == 0)
    pmf_structure_set(structure, "snr", G_TYPE_INT, gint(snr), NULL);
  if (device_ioctl(src->fd_frontend, FE_READ_BER, &ber) == 0)
    pmf_structure_set(structure, "ber", G_TYPE_INT, gint(ber), NULL);
  if (device_ioctl(src->fd_frontend, FE_READ_UNCORRECTED_BLOCKS, &unc) == 0)
    pmf_structure_set(structure, "unc", G_TYPE_INT, gint(unc), NULL);
  if (status != nullptr)
    pmf_structure_set(structure, "lock", G_TYPE_BOOLEAN, (*status & FE_HAS_LOCK) != 0, NULL);
  pmf_element_post_message(PMF_ELEMENT(src), pmf_message_new_element(PMF_OBJECT(src), structure));
}

// Tells the application that no data arrived in time or that a read failed. It is a plain element
// message, not an error, and read_device goes on waiting after it.
void post_read_failure(PmfDvbSrc *src) {
  pmf_element_post_message(
      PMF_ELEMENT(src),
      pmf_message_new_element(PMF_OBJECT(src), pmf_structure_new_empty("dvb-read-failure")));
}

// A device node that cannot be opened: "does not exist" for a missing one, else |code| with
// |text| (a format taking the path) and the system's error.
void post_open_error(PmfDvbSrc *src, const gchar *path, int err, PmfResourceError code,
                     const char *text) {
  // ENOENT gets its own resource code and text, so that an application can tell an absent adapter
  // from one that is busy or forbidden.
  if (err == ENOENT) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND,
                      (g_dgettext(kTextDomain, "Device \"%s\" does not exist."), path), (NULL));
    return;
  }
  // The translated text is itself the format, so each translation must keep exactly one %s for the
  // path. Both strings are handed to the message call below and are not freed here.
  gchar *message = g_strdup_printf(g_dgettext(kTextDomain, text), path);
  gchar *debug = g_strdup_printf("system error: %s", g_strerror(err));
  PMF_WARNING_OBJECT(src, "error: %s", message);
  pmf_element_message_full(PMF_ELEMENT(src), PMF_MESSAGE_ERROR, PMF_RESOURCE_ERROR, code, message,
                           debug, __FILE__, G_STRFUNC, __LINE__);
}

// Algorithm 1: opens the frontend and posts "dvb-adapter".
gboolean pmf_dvbsrc_open_frontend(PmfDvbSrc *src) {
  // Called twice on the way to playing: change_state opens the frontend as a check and closes it
  // again, then pmf_dvbsrc_start opens it to keep. The application therefore sees "dvb-adapter"
  // each time. On failure the descriptor is back at -1.
  pmf::GCharPtr path(node_path(src, "frontend"));
  PMF_INFO_OBJECT(src, "Using frontend device: %s", path.get());
  src->fd_frontend = open(path.get(), O_RDWR);
  if (src->fd_frontend < 0) {
    post_open_error(src, path.get(), errno, PMF_RESOURCE_ERROR_OPEN_READ_WRITE,
                    "Could not open frontend device \"%s\".");
    close_fd(&src->fd_frontend);
    return FALSE;
  }
  struct dvb_frontend_info info = {};
  if (device_ioctl(src->fd_frontend, FE_GET_INFO, &info) < 0) {
    // Saved at once, because the translation and message calls that follow may change errno.
    const int err = errno;
    PMF_ELEMENT_ERROR(
        src, RESOURCE, SETTINGS,
        (g_dgettext(kTextDomain, "Could not get settings from frontend device \"%s\"."),
         path.get()),
        ("system error: %s", g_strerror(err)));
    close_fd(&src->fd_frontend);
    return FALSE;
  }
  // pmf_dvbsrc_tune switches on this value to choose the parameter set, so the frontend must have
  // been opened before a tune.
  src->adapter_type = info.type;
  // Forces a terminator, since the name is used as a C string below and comes from a fixed-size
  // array filled by the driver.
  info.name[sizeof info.name - 1] = '\0';
  PmfStructure *adapter = pmf_structure_new_empty("dvb-adapter");
  // Reduces a capability bit to exactly TRUE or FALSE. The "auto-" fields built from it tell the
  // application which settings it may leave at "auto" on this card.
  const auto can = [&info](guint flag) -> gboolean { return (info.caps & flag) != 0; };
  switch (info.type) {
    case FE_QPSK:
      pmf_structure_set(adapter, "type", G_TYPE_STRING, "DVB-S", "name", G_TYPE_STRING, info.name,
                        "auto-fec", G_TYPE_BOOLEAN, can(FE_CAN_FEC_AUTO), NULL);
      break;
    case FE_QAM:
      pmf_structure_set(adapter, "type", G_TYPE_STRING, "DVB-C", "name", G_TYPE_STRING, info.name,
                        "auto-inversion", G_TYPE_BOOLEAN, can(FE_CAN_INVERSION_AUTO), "auto-qam",
                        G_TYPE_BOOLEAN, can(FE_CAN_QAM_AUTO), "auto-fec", G_TYPE_BOOLEAN,
                        can(FE_CAN_FEC_AUTO), NULL);
      break;
    case FE_OFDM:
      pmf_structure_set(adapter, "type", G_TYPE_STRING, "DVB-T", "name", G_TYPE_STRING, info.name,
                        "auto-inversion", G_TYPE_BOOLEAN, can(FE_CAN_INVERSION_AUTO), "auto-qam",
                        G_TYPE_BOOLEAN, can(FE_CAN_QAM_AUTO), "auto-transmission-mode",
                        G_TYPE_BOOLEAN, can(FE_CAN_TRANSMISSION_MODE_AUTO), "auto-guard-interval",
                        G_TYPE_BOOLEAN, can(FE_CAN_GUARD_INTERVAL_AUTO), "auto-hierarchy",
                        G_TYPE_BOOLEAN, can(FE_CAN_HIERARCHY_AUTO), "auto-fec", G_TYPE_BOOLEAN,
                        can(FE_CAN_FEC_AUTO), NULL);
      break;
    case FE_ATSC:
      pmf_structure_set(adapter, "type", G_TYPE_STRING, "ATSC", "name", G_TYPE_STRING, info.name,
                        NULL);
      break;
    default:
      PMF_ERROR_OBJECT(src, "Unknown frontend type: %d", info.type);
      // No message is posted on this path, so nothing else will take the structure and it is freed
      // here.
      pmf_structure_free(adapter);
      close_fd(&src->fd_frontend);
      return FALSE;
  }
  PMF_INFO_OBJECT(src, "DVB card: %s ", info.name);
  pmf_element_post_message(PMF_ELEMENT(src), pmf_message_new_element(PMF_OBJECT(src), adapter));
  return TRUE;
}

// Algorithm 4.
void pmf_dvbsrc_unset_pes_filters(PmfDvbSrc *src) {
  PMF_INFO_OBJECT(src, "clearing PES filter");
  // Iterates by reference so that close_fd resets the stored entries to -1. Closing a demux
  // descriptor ends its filter, which stops that PID from reaching the DVR device.
  for (gint &fd : src->fd_filters)
    close_fd(&fd);
}

void pmf_dvbsrc_set_pes_filters(PmfDvbSrc *src) {
  PMF_INFO_OBJECT(src, "Setting PES filter");
  pmf::GCharPtr demux(node_path(src, "demux"));
  // Filters of slots that a shorter list left empty would keep their PIDs flowing.
  for (int i = 0; i < PMF_DVBSRC_MAX_FILTERS; i++)
    if (src->pids[i] == kEmptySlot)
      close_fd(&src->fd_filters[i]);
  // parse_pids fills the slots without gaps, so the first empty one ends the list. With "110:120"
  // the slots hold 0, 1, 110 and 120, and four filters are opened.
  for (int i = 0; i < PMF_DVBSRC_MAX_FILTERS && src->pids[i] != kEmptySlot; i++) {
    // Each used slot gets a fresh descriptor even if its PID is unchanged. Closing the old one
    // first avoids leaking it.
    close_fd(&src->fd_filters[i]);
    src->fd_filters[i] = open(demux.get(), O_RDWR);
    if (src->fd_filters[i] < 0) {
      const int err = errno;
      PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ_WRITE, (NULL),
                        ("Error opening demuxer: %s (%s)", g_strerror(err), demux.get()));
      // The failed open has already left -1 in this slot. The remaining PIDs are not tried, and
      // the filters set so far keep running.
      break;
    }
    struct dmx_pes_filter_params filter = {};
    filter.pid = src->pids[i];
    filter.input = DMX_IN_FRONTEND;
    // TS_TAP sends the selected packets, still as transport stream, to the adapter's DVR device,
    // which is where read_device picks them up.
    filter.output = DMX_OUT_TS_TAP;
    filter.pes_type = DMX_PES_OTHER;
    // Starts the filter as soon as it is set, so no separate DMX_START request is needed.
    filter.flags = DMX_IMMEDIATE_START;
    PMF_INFO_OBJECT(src, "Setting pes-filter, pid = %d, type = %d", filter.pid, filter.pes_type);
    if (device_ioctl(src->fd_filters[i], DMX_SET_PES_FILTER, &filter) < 0)
      PMF_WARNING_OBJECT(src, "Error setting PES filter on %s: %s", demux.get(), g_strerror(errno));
  }
}

// Algorithm 3: DiSEqC, stopping at the first failing step.
void diseqc_send_msg(int fd, fe_sec_voltage_t voltage, struct dvb_diseqc_master_cmd *cmd,
                     fe_sec_tone_mode_t tone, fe_sec_mini_cmd_t burst) {
  // DiSEqC commands are carried on the same 22 kHz tone that selects the LNB band, so the
  // continuous tone has to be off while the command and burst go out; the wanted tone is restored
  // by the last step.
  if (device_ioctl_value(fd, FE_SET_TONE, SEC_TONE_OFF) == -1) {
    PMF_ERROR("Setting tone to off failed");
    return;
  }
  if (device_ioctl_value(fd, FE_SET_VOLTAGE, voltage) == -1) {
    PMF_ERROR("Setting voltage failed");
    return;
  }
  // The pauses separate voltage change, command, burst and tone on the cable. Three of 15 ms make
  // 45 ms for each call, so the two calls in fill_dvb_s take at least 90 ms.
  g_usleep(15 * 1000);
  PMF_LOG("diseqc: 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x\n", cmd->msg[0], cmd->msg[1], cmd->msg[2],
          cmd->msg[3], cmd->msg[4], cmd->msg[5]);
  if (device_ioctl(fd, FE_DISEQC_SEND_MASTER_CMD, cmd) == -1) {
    PMF_ERROR("Sending diseqc command failed");
    return;
  }
  // The command's wait time is 0 ms.
  g_usleep(15 * 1000);
  if (device_ioctl_value(fd, FE_DISEQC_SEND_BURST, burst) == -1) {
    PMF_ERROR("Sending burst failed");
    return;
  }
  g_usleep(15 * 1000);
  if (device_ioctl_value(fd, FE_SET_TONE, tone) == -1)
    PMF_ERROR("Setting tone failed");
}

// Fills the DVB-S parameters; FALSE for a frequency that fits no LNB band.
gboolean fill_dvb_s(PmfDvbSrc *src, struct dvb_frontend_parameters *params) {
  // The frequency decides the tone, and it is kept in src because both the DiSEqC and the plain
  // path below need it. Example in kHz: 10773000 lies in the low band and gives 10773000 - 9750000
  // = 1023000 with the tone off; 11954000 gives 11954000 - 10600000 = 1354000 with the tone on.
  src->tone = SEC_TONE_OFF;
  guint lband;
  if (src->freq <= kMaxLBand) {
    // A value up to 2200000 is taken to be an L-band frequency already and is passed on unchanged,
    // with the tone off.
    lband = src->freq;
  } else if (src->freq < kHighBandStart) {
    // Below the low band's local oscillator there is no L-band frequency.
    if (src->freq < kLowBandLo) {
      PMF_ELEMENT_ERROR(src, RESOURCE, SETTINGS, (NULL),
                        ("frequency %u kHz fits no LNB band", src->freq));
      // This makes pmf_dvbsrc_tune give up at once instead of using its remaining attempts, as the
      // same frequency would fail each time.
      return FALSE;
    }
    lband = src->freq - kLowBandLo;
  } else {
    lband = src->freq - kHighBandLo;
    src->tone = SEC_TONE_ON;
  }
  params->frequency = lband;
  params->inversion = INVERSION_AUTO;
  // The property counts thousands of symbols per second and the kernel wants symbols: 27500
  // becomes 27500000.
  params->u.qpsk.symbol_rate = src->sym_rate * 1000;
  params->u.qpsk.fec_inner = fe_code_rate_t(src->code_rate_hp);
  PMF_INFO_OBJECT(src, "tuning DVB-S to L-Band:%u, Pol:%d, srate=%u, 22kHz=%s", lband, src->pol,
                  src->sym_rate, src->tone == SEC_TONE_ON ? "on" : "off");
  // The supply voltage selects the LNB's polarisation: 13 V for vertical, 18 V otherwise.
  const fe_sec_voltage_t voltage = src->pol == DVB_POL_V ? SEC_VOLTAGE_13 : SEC_VOLTAGE_18;
  if (src->diseqc_src != -1 && src->send_diseqc) {
    PMF_INFO_OBJECT(src, "Sending DISEqC");
    struct dvb_diseqc_master_cmd cmd = {{0xE0, 0x10, 0x38, 0xF0, 0x00, 0x00}, 4};
    // The low nibble of the fourth byte holds the source in bits 2 and 3, horizontal polarity in
    // bit 1 and the high band in bit 0. Source 1, horizontal, high band gives 0xF0 | 4 | 2 | 1 =
    // 0xF7.
    cmd.msg[3] =
        guint8(0xF0 | ((src->diseqc_src * 4) & 0x0F) | (src->pol == DVB_POL_H ? 0x02 : 0x00) |
               (src->tone == SEC_TONE_ON ? 0x01 : 0x00));
    // The burst addresses simple two-way switches: even sources get A and odd ones B.
    const fe_sec_mini_cmd_t burst = (src->diseqc_src % 2) ? SEC_MINI_B : SEC_MINI_A;
    for (int i = 0; i < 2; i++)
      diseqc_send_msg(src->fd_frontend, voltage, &cmd, fe_sec_tone_mode_t(src->tone), burst);
  } else {
    // Without DiSEqC the LNB is controlled by voltage and tone alone. A failure here is just
    // logged, and the tune goes on.
    if (device_ioctl_value(src->fd_frontend, FE_SET_VOLTAGE, voltage) < 0)
      g_warning("Unable to set voltage on dvb frontend device");
    if (device_ioctl_value(src->fd_frontend, FE_SET_TONE, guint(src->tone)) < 0)
      g_warning("Error setting tone: %s", g_strerror(errno));
  }
  return TRUE;
}

// Algorithm 2: TRUE when locked, with the filters programmed.
gboolean pmf_dvbsrc_tune(PmfDvbSrc *src) {
  // pmf_dvbsrc_start ignores the result of opening the frontend and relies on this check to turn a
  // failed open into a failed start.
  if (src->fd_frontend < 0) {
    PMF_INFO_OBJECT(src, "Frontend not open: tuning later");
    return FALSE;
  }
  // Filters for the previous channel are closed first, so a tune that never locks leaves none
  // running. They are opened again only after a lock.
  pmf_dvbsrc_unset_pes_filters(src);
  for (int attempt = 0; attempt < kTuneAttempts; attempt++) {
    // Rebuilt and zeroed for each attempt, since the kernel may write to the structure it is
    // given. For DVB-S this also repeats the voltage, tone and DiSEqC steps.
    struct dvb_frontend_parameters params = {};
    switch (src->adapter_type) {
      case FE_QPSK:
        if (!fill_dvb_s(src, &params))
          return FALSE;
        break;
      case FE_QAM:
        // Passed to the driver as stored, without the LNB conversion that DVB-S needs.
        params.frequency = src->freq;
        params.inversion = fe_spectral_inversion_t(src->inversion);
        params.u.qam.symbol_rate = src->sym_rate * 1000;
        params.u.qam.fec_inner = fe_code_rate_t(src->code_rate_hp);
        params.u.qam.modulation = fe_modulation_t(src->modulation);
        PMF_INFO_OBJECT(src, "Tuning DVB-C to %d, srate=%d", src->freq, src->sym_rate);
        break;
      case FE_OFDM:
        params.frequency = src->freq;
        params.inversion = fe_spectral_inversion_t(src->inversion);
        params.u.ofdm.bandwidth = fe_bandwidth_t(src->bandwidth);
        params.u.ofdm.code_rate_HP = fe_code_rate_t(src->code_rate_hp);
        params.u.ofdm.code_rate_LP = fe_code_rate_t(src->code_rate_lp);
        params.u.ofdm.constellation = fe_modulation_t(src->modulation);
        params.u.ofdm.transmission_mode = fe_transmit_mode_t(src->transmission_mode);
        params.u.ofdm.guard_interval = fe_guard_interval_t(src->guard_interval);
        params.u.ofdm.hierarchy_information = fe_hierarchy_t(src->hierarchy_information);
        PMF_INFO_OBJECT(src, "tuning DVB-T to %d Hz\n", src->freq);
        break;
      case FE_ATSC:
        params.frequency = src->freq;
        // The driver picks the spectral inversion of an ATSC channel.
        params.inversion = INVERSION_AUTO;
        params.u.vsb.modulation = fe_modulation_t(src->modulation);
        PMF_INFO_OBJECT(src, "Tuning ATSC to %d", src->freq);
        break;
      default:
        PMF_ERROR_OBJECT(src, "Unknown frontend type: %d", src->adapter_type);
        return FALSE;
    }
    g_usleep(100 * 1000);
    if (device_ioctl(src->fd_frontend, FE_SET_FRONTEND, &params) < 0)
      g_warning("Error tuning channel: %s", g_strerror(errno));
    // Cleared for each attempt so that a lock is never carried over from an earlier one.
    fe_status_t status = fe_status_t(0);
    for (int i = 0; i < kStatusPolls; i++) {
      g_usleep(100 * 1000);
      if (device_ioctl(src->fd_frontend, FE_READ_STATUS, &status) == -1) {
        perror("FE_READ_STATUS");
        // Ends the polling of this attempt, not the tune: unless the lock bit is set, the outer
        // loop starts another attempt.
        break;
      }
      PMF_LOG_OBJECT(src, "status == 0x%02x", status);
      if (status & FE_HAS_LOCK)
        break;
    }
    if (status & FE_HAS_LOCK) {
      // The PIDs come from src->pids, so a list set before the tune takes effect here.
      pmf_dvbsrc_set_pes_filters(src);
      return TRUE;
    }
  }
  return FALSE;
}

// Algorithm 5.
void parse_pids(PmfDvbSrc *src, const gchar *text) {
  if (text == nullptr)
    text = "";
  // The whole-stream value on its own replaces the list: one slot is used, and PIDs 0 and 1 need
  // no filters of their own.
  if (strcmp(text, "8192") == 0) {
    src->pids[0] = kWholeStream;
    for (int i = 1; i < PMF_DVBSRC_MAX_FILTERS; i++)
      src->pids[i] = kEmptySlot;
    return;
  }
  // PIDs 0 and 1 carry the PAT and CAT, the tables a parser needs to find programmes and
  // conditional-access data, so they are filtered whatever the list says. An empty or null list
  // leaves just these two.
  src->pids[0] = 0;
  src->pids[1] = 1;
  int slot = 2;
  // At most PMF_DVBSRC_MAX_FILTERS pieces are made, and the last one holds whatever remains.
  // strtol stops at a colon, so that piece still yields its first number.
  gchar **pieces = g_strsplit(text, ":", PMF_DVBSRC_MAX_FILTERS);
  for (gchar **piece = pieces; *piece != nullptr && slot < PMF_DVBSRC_MAX_FILTERS; piece++) {
    // Base 0 accepts decimal, hexadecimal and octal: "0x100" gives 256 and "010" gives 8. Text
    // that is not a number gives 0 and is dropped by the test below.
    const long pid = strtol(*piece, nullptr, 0);
    // Also skips 0 and 1, which already have their slots, so naming them does not use up a second
    // filter.
    if (pid < 2 || pid > kWholeStream)
      continue;
    PMF_INFO_OBJECT(src, "Parsed Pid: %d\n", int(pid));
    src->pids[slot++] = guint16(pid);
  }
  g_strfreev(pieces);
  for (; slot < PMF_DVBSRC_MAX_FILTERS; slot++)
    src->pids[slot] = kEmptySlot;
}

gboolean in_paused_or_playing(PmfDvbSrc *src) {
  // The lock covers just the reading of the state. It is released before the caller acts, because
  // a tune can last many seconds.
  pmf::object_lock(src)->lock();
  const PmfState state = PMF_STATE(src);
  pmf::object_lock(src)->unlock();
  return state == PMF_STATE_PAUSED || state == PMF_STATE_PLAYING;
}

// Part of start: waits up to 15 s for the lock, posting statistics each second.
gboolean wait_for_signal(PmfDvbSrc *src) {
  PMF_INFO_OBJECT(src, "pmf_dvbsrc_frontend_status\n");
  if (src->fd_frontend < 0) {
    PMF_ERROR_OBJECT(src, "Trying to get frontend status from not opened device!");
    return FALSE;
  }
  for (int i = 0; i < kSignalWaits; i++) {
    // Sleeping first means a start takes at least a second even when pmf_dvbsrc_tune has already
    // seen the lock; in exchange the lock is confirmed again and the application gets a first set
    // of statistics.
    g_usleep(G_USEC_PER_SEC);
    PMF_INFO_OBJECT(src, ".");
    fe_status_t status = fe_status_t(0);
    if (device_ioctl(src->fd_frontend, FE_READ_STATUS, &status) == -1) {
      PMF_ERROR_OBJECT(src, "Failed reading frontend status.");
      return FALSE;
    }
    post_frontend_stats(src, &status);
    if (status & FE_HAS_LOCK)
      return TRUE;
  }
  PMF_INFO_OBJECT(src, "Not able to lock to the signal on the given frequency.\n");
  return FALSE;
}

gboolean open_dvr(PmfDvbSrc *src) {
  pmf::GCharPtr path(node_path(src, "dvr"));
  PMF_INFO_OBJECT(src, "Using dvr device: %s", path.get());
  // Non-blocking, because read_device does its waiting in the poll, where an unlock can wake it. A
  // blocking read could not be interrupted that way.
  src->fd_dvr = open(path.get(), O_RDONLY | O_NONBLOCK);
  if (src->fd_dvr < 0) {
    post_open_error(src, path.get(), errno, PMF_RESOURCE_ERROR_OPEN_READ,
                    "Could not open file \"%s\" for reading.");
    PMF_ERROR_OBJECT(src, "Not able to open dvr_device");
    close_fd(&src->fd_dvr);
    return FALSE;
  }
  PMF_INFO_OBJECT(src, "Setting buffer size");
  // A refusal counts as a failure to open: the descriptor is closed and the start fails.
  if (device_ioctl_value(src->fd_dvr, DMX_SET_BUFFER_SIZE, kDvrBufferSize) < 0) {
    PMF_INFO_OBJECT(src, "DMX_SET_BUFFER_SIZE failed");
    PMF_ERROR_OBJECT(src, "Not able to open dvr_device");
    close_fd(&src->fd_dvr);
    return FALSE;
  }
  return TRUE;
}

gboolean pmf_dvbsrc_start(PmfBaseSrc *bsrc) noexcept {
  PmfDvbSrc *src = PMF_DVBSRC(bsrc);
  pmf_dvbsrc_open_frontend(src);
  // Filters are set up only by a successful tune, so the frontend is all there is to close here.
  // Each later failure closes what has been opened up to that point.
  if (!pmf_dvbsrc_tune(src)) {
    PMF_ERROR_OBJECT(src, "Not able to lock on to the dvb channel");
    close_fd(&src->fd_frontend);
    return FALSE;
  }
  if (!wait_for_signal(src) || !open_dvr(src)) {
    pmf_dvbsrc_unset_pes_filters(src);
    close_fd(&src->fd_frontend);
    return FALSE;
  }
  // Created last, when the DVR descriptor exists. Until then src->poll is null, which unlock and
  // unlock_stop test for.
  src->poll = pmf_poll_new(TRUE);
  if (src->poll == nullptr) {
    const int err = errno;
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ_WRITE, (NULL),
                      ("could not create an fdset: %s (%d)", g_strerror(err), err));
    pmf_dvbsrc_unset_pes_filters(src);
    close_fd(&src->fd_dvr);
    close_fd(&src->fd_frontend);
    return FALSE;
  }
  pmf_poll_fd_init(&src->poll_fd_dvr);
  src->poll_fd_dvr.fd = src->fd_dvr;
  pmf_poll_add_fd(src->poll, &src->poll_fd_dvr);
  // Watching for readability is what lets pmf_poll_wait return once the DVR device has data.
  pmf_poll_fd_ctl_read(src->poll, &src->poll_fd_dvr, TRUE);
  return TRUE;
}

gboolean pmf_dvbsrc_stop(PmfBaseSrc *bsrc) noexcept {
  PmfDvbSrc *src = PMF_DVBSRC(bsrc);
  pmf_dvbsrc_unset_pes_filters(src);
  close_fd(&src->fd_dvr);
  close_fd(&src->fd_frontend);
  // Resetting the pointer after the free keeps a later unlock, or a second stop, from using the
  // old poll set.
  if (src->poll != nullptr) {
    pmf_poll_free(src->poll);
    src->poll = nullptr;
  }
  return TRUE;
}

// Makes the wait in read_device return early. It must not take tune_mutex: pmf_dvbsrc_create holds
// that mutex during the wait, so this call would block on the very thread it is meant to wake.
gboolean pmf_dvbsrc_unlock(PmfBaseSrc *bsrc) noexcept {
  PmfDvbSrc *src = PMF_DVBSRC(bsrc);
  if (src->poll != nullptr)
    pmf_poll_set_flushing(src->poll, TRUE);
  return TRUE;
}

// Undoes the flushing; otherwise each later wait would fail and no buffer would be produced.
gboolean pmf_dvbsrc_unlock_stop(PmfBaseSrc *bsrc) noexcept {
  PmfDvbSrc *src = PMF_DVBSRC(bsrc);
  if (src->poll != nullptr)
    pmf_poll_set_flushing(src->poll, FALSE);
  return TRUE;
}

// Fills one 8192-byte buffer from the DVR device. Streaming thread, with tune_mutex held.
PmfFlowReturn read_device(PmfDvbSrc *src, PmfBuffer **buffer) PMF_REQUIRES(src->tune_mutex) {
  PMF_DEBUG_OBJECT(src, "Reading from DVR device");
  PmfBuffer *out = pmf_buffer_new_and_alloc(kBufferSize);
  guint8 *data = PMF_BUFFER_DATA(out);
  gsize count = 0;
  // A timeout of 0 means none: wait for data and report no read failures.
  const PmfClockTime timeout =
      src->timeout == 0 ? PMF_CLOCK_TIME_NONE : PmfClockTime(src->timeout * 1000);
  // Collects short reads until the buffer is full: reads of 3760 and then 4432 bytes make one
  // buffer. A timeout or failed read does not discard what has been gathered, as count is kept.
  while (count < kBufferSize) {
    const gint ret = pmf_poll_wait(src->poll, timeout);
    PMF_LOG_OBJECT(src, "select returned %d", ret);
    if (ret < 0) {
      const int err = errno;
      // EBUSY is how a flushing poll set shows up, so it is treated as a requested stop and posts
      // no error. Both cases drop the partly filled buffer and leave *buffer untouched.
      if (err == EBUSY) {
        PMF_DEBUG_OBJECT(src, "stop called");
      } else {
        PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL),
                          ("select error %d: %s (%d)", ret, g_strerror(err), err));
      }
      pmf_buffer_unref(out);
      return PMF_FLOW_ERROR;
    }
    if (ret == 0) {
      // With the default timeout of 1000000 microseconds, which becomes 1000000000 ns, a dead
      // signal yields this message once a second until data returns or unlock is called.
      post_read_failure(src);
      continue;
    }
    const ssize_t got = read(src->fd_dvr, data + count, kBufferSize - count);
    if (got >= 0) {
      count += gsize(got);
    } else {
      // Kept in a variable because the logging and message calls below may overwrite errno before
      // it has been used.
      const int err = errno;
      // Data that another wake-up took is no failure of the device.
      if (err == EAGAIN || err == EINTR)
        continue;
      PMF_WARNING_OBJECT(src, "Unable to read from device: /dev/dvb/adapter%d/dvr%d (%d)",
                         src->adapter_number, src->frontend_number, err);
      post_read_failure(src);
    }
  }
  PMF_BUFFER_SIZE(out) = guint(count);
  PMF_BUFFER_TIMESTAMP(out) = PMF_CLOCK_TIME_NONE;
  // The reference obtained here is dropped again once the buffer has been given the caps.
  PmfCaps *caps = pmf_pad_get_caps(PMF_BASE_SRC_PAD(src));
  pmf_buffer_set_caps(out, caps);
  pmf_caps_unref(caps);
  *buffer = out;
  return PMF_FLOW_OK;
}

PmfFlowReturn pmf_dvbsrc_create(PmfPushSrc *element, PmfBuffer **buffer) noexcept {
  PmfDvbSrc *src = PMF_DVBSRC(element);
  PMF_LOG_OBJECT(src, "fd_dvr: %d", src->fd_dvr);
  // Held for the whole read and the statistics, so a retune waits until the current buffer is
  // finished, and the stream in turn waits while a retune runs.
  src->tune_mutex.lock();
  if (src->fd_dvr < 0) {
    src->tune_mutex.unlock();
    return PMF_FLOW_ERROR;
  }
  const PmfFlowReturn ret = read_device(src, buffer);
  // Counts calls, whatever the read returned. With the default interval of 100 a report follows
  // every 100 calls, about 819200 bytes of stream; 0 turns reports off.
  if (src->stats_interval != 0 && ++src->stats_counter == src->stats_interval) {
    post_frontend_stats(src, nullptr);
    src->stats_counter = 0;
  }
  src->tune_mutex.unlock();
  return ret;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfDvbSrc *src = PMF_DVBSRC(element);
  // The parent goes first, so the device is probed only when its own transition has succeeded.
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_dvbsrc_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && ret != PMF_STATE_CHANGE_FAILURE) {
    // The adapter is looked at once here, so that a missing one fails at once.
    const gboolean opened = pmf_dvbsrc_open_frontend(src);
    // Closed even after success, since this was only a probe; pmf_dvbsrc_start opens the frontend
    // again for real use.
    close_fd(&src->fd_frontend);
    if (!opened)
      ret = PMF_STATE_CHANGE_FAILURE;
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(PMF_IS_DVBSRC(object));
  PmfDvbSrc *src = PMF_DVBSRC(object);
  switch (prop_id) {
    case PROP_ADAPTER:
      src->adapter_number = g_value_get_int(value);
      break;
    case PROP_FRONTEND:
      src->frontend_number = g_value_get_int(value);
      break;
    case PROP_DISEQC_SRC:
      // Only a changed value raises the flag. While it is set and the source is not -1, fill_dvb_s
      // sends the command on each tuning attempt.
      if (src->diseqc_src != g_value_get_int(value)) {
        src->diseqc_src = g_value_get_int(value);
        src->send_diseqc = TRUE;
      }
      PMF_INFO_OBJECT(src, "Set Property: ARG_DISEQC_SRC");
      break;
    case PROP_FREQUENCY:
      // Like the other tuning values, this is just stored and has no effect on a running stream
      // until "tune" is written. An application can thus set several values and apply them
      // together.
      src->freq = g_value_get_uint(value);
      break;
    case PROP_POLARITY: {
      const gchar *pol = g_value_get_string(value);
      // Only the first letter counts: "h" or "H" means horizontal and other text, even an empty
      // string, means vertical. A null string keeps the present value.
      if (pol != nullptr)
        src->pol = (pol[0] == 'h' || pol[0] == 'H') ? DVB_POL_H : DVB_POL_V;
      break;
    }
    case PROP_PIDS:
      parse_pids(src, g_value_get_string(value));
      // The PID list is the exception among the stored values: it applies at once to a running
      // stream, without a new tune. In lower states the tune made by start sets the filters.
      if (in_paused_or_playing(src))
        pmf_dvbsrc_set_pes_filters(src);
      break;
    case PROP_SYM_RATE:
      src->sym_rate = g_value_get_uint(value);
      break;
    case PROP_BANDWIDTH:
      src->bandwidth = g_value_get_enum(value);
      break;
    case PROP_CODE_RATE_HP:
      src->code_rate_hp = g_value_get_enum(value);
      break;
    case PROP_CODE_RATE_LP:
      src->code_rate_lp = g_value_get_enum(value);
      break;
    case PROP_GUARD:
      src->guard_interval = g_value_get_enum(value);
      break;
    case PROP_MODULATION:
      src->modulation = g_value_get_enum(value);
      break;
    case PROP_TRANS_MODE:
      src->transmission_mode = g_value_get_enum(value);
      break;
    case PROP_HIERARCHY:
      src->hierarchy_information = g_value_get_enum(value);
      break;
    case PROP_INVERSION:
      src->inversion = g_value_get_enum(value);
      break;
    case PROP_TUNE:
      // The written pointer is ignored; the write itself is the request. Before PAUSED it does
      // nothing, as start tunes with the stored values anyway.
      if (in_paused_or_playing(src)) {
        src->tune_mutex.lock();
        pmf_dvbsrc_tune(src);
        src->tune_mutex.unlock();
      }
      break;
    case PROP_STATS_REPORTING_INTERVAL: {
      pmf::MutexGuard guard(&src->tune_mutex);
      src->stats_interval = g_value_get_uint(value);
      // pmf_dvbsrc_create tests for equality, so the counter must begin below the new interval.
      // Lowering it from 100 to 10 with the counter at 50 would otherwise step past the match.
      src->stats_counter = 0;
      break;
    }
    case PROP_TIMEOUT:
      src->timeout = g_value_get_uint64(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(PMF_IS_DVBSRC(object));
  PmfDvbSrc *src = PMF_DVBSRC(object);
  switch (prop_id) {
    case PROP_ADAPTER:
      g_value_set_int(value, src->adapter_number);
      break;
    case PROP_FRONTEND:
      g_value_set_int(value, src->frontend_number);
      break;
    case PROP_FREQUENCY:
      g_value_set_uint(value, src->freq);
      break;
    case PROP_POLARITY:
      // Gives back a normalised letter, not the text that was set: after "vertical" it reads "V".
      g_value_set_string(value, src->pol == DVB_POL_V ? "V" : "H");
      break;
    case PROP_SYM_RATE:
      g_value_set_uint(value, src->sym_rate);
      break;
    case PROP_DISEQC_SRC:
      g_value_set_int(value, src->diseqc_src);
      break;
    case PROP_BANDWIDTH:
      g_value_set_enum(value, src->bandwidth);
      break;
    case PROP_CODE_RATE_HP:
      g_value_set_enum(value, src->code_rate_hp);
      break;
    case PROP_CODE_RATE_LP:
      g_value_set_enum(value, src->code_rate_lp);
      break;
    case PROP_GUARD:
      g_value_set_enum(value, src->guard_interval);
      break;
    case PROP_MODULATION:
      g_value_set_enum(value, src->modulation);
      break;
    case PROP_TRANS_MODE:
      g_value_set_enum(value, src->transmission_mode);
      break;
    case PROP_HIERARCHY:
      g_value_set_enum(value, src->hierarchy_information);
      break;
    case PROP_INVERSION:
      g_value_set_enum(value, src->inversion);
      break;
    case PROP_STATS_REPORTING_INTERVAL: {
      // The streaming thread reads the interval under this mutex, so while a buffer is being
      // filled this getter waits for it to finish.
      pmf::MutexGuard guard(&src->tune_mutex);
      g_value_set_uint(value, src->stats_interval);
    } break;
    case PROP_TIMEOUT:
      g_value_set_uint64(value, src->timeout);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_return_if_fail(PMF_IS_DVBSRC(object));
  PmfDvbSrc *src = PMF_DVBSRC(object);
  // The mutex was built by placement new in pmf_dvbsrc_init, so its destructor has to be called by
  // hand, and before chaining up, because the parent's finalize leads to the release of the
  // instance memory.
  src->tune_mutex.~Mutex();
  G_OBJECT_CLASS(pmf_dvbsrc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_dvbsrc_class_init(PmfDvbSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "DVB Source", "Source/Video",
                                       "Digital Video Broadcast Source",
                                       "P2P-VCR, C-Lab, University of Paderborn, "
                                       "Zaheer Abbas Merali <zaheerabbas at merali dot org>");

  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->start = pmf_dvbsrc_start;
  base_class->stop = pmf_dvbsrc_stop;
  base_class->unlock = pmf_dvbsrc_unlock;
  base_class->unlock_stop = pmf_dvbsrc_unlock_stop;
  // A broadcast can be neither rewound nor measured, so seeking and size are both refused.
  base_class->is_seekable = [](PmfBaseSrc *) noexcept -> gboolean { return FALSE; };
  base_class->get_size = [](PmfBaseSrc *, guint64 *) noexcept -> gboolean { return FALSE; };
  PMF_PUSH_SRC_CLASS(klass)->create = pmf_dvbsrc_create;

  // The static-strings flag stops GLib from copying the names and descriptions, which is valid
  // because they are literals.
  const auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto wo = GParamFlags(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_ADAPTER,
      g_param_spec_int("adapter", "The adapter device number",
                       "The adapter device number (eg. 0 for adapter0)", 0, 16, 0, rw));
  g_object_class_install_property(
      gobject_class, PROP_FRONTEND,
      g_param_spec_int("frontend", "The frontend device number",
                       "The frontend device number (eg. 0 for frontend0)", 0, 16, 0, rw));
  g_object_class_install_property(
      gobject_class, PROP_FREQUENCY,
      g_param_spec_uint("frequency", "frequency", "Frequency", 0, G_MAXUINT, 0, rw));
  // The construct flag makes GObject set "H" while the object is being built, which is why
  // pmf_dvbsrc_init does not touch src->pol.
  g_object_class_install_property(
      gobject_class, PROP_POLARITY,
      g_param_spec_string("polarity", "polarity", "Polarity [vhHV] (DVB-S)", "H",
                          GParamFlags(rw | G_PARAM_CONSTRUCT)));
  // Write-only, like "tune", so get_property has no case for either.
  g_object_class_install_property(
      gobject_class, PROP_PIDS,
      g_param_spec_string("pids", "pids", "Colon seperated list of pids (eg. 110:120)", "8192",
                          wo));
  g_object_class_install_property(
      gobject_class, PROP_SYM_RATE,
      g_param_spec_uint("symbol-rate", "symbol rate", "Symbol Rate (DVB-S, DVB-C)", 0, G_MAXUINT, 0,
                        rw));
  g_object_class_install_property(
      gobject_class, PROP_TUNE,
      g_param_spec_pointer("tune", "tune", "Atomically tune to channel. (For Apps)", wo));
  g_object_class_install_property(
      gobject_class, PROP_DISEQC_SRC,
      g_param_spec_int("diseqc-source", "diseqc source",
                       "DISEqC selected source (-1 disabled) (DVB-S)", -1, 7, -1, rw));
  // The defaults of these enum properties are values, not positions to look up by name: 1 here is
  // "7", and 9 for code-rate-hp is "auto".
  g_object_class_install_property(gobject_class, PROP_BANDWIDTH,
                                  g_param_spec_enum("bandwidth", "bandwidth", "Bandwidth (DVB-T)",
                                                    bandwidth_get_type(), 1, rw));
  g_object_class_install_property(
      gobject_class, PROP_CODE_RATE_HP,
      g_param_spec_enum("code-rate-hp", "code-rate-hp",
                        "High Priority Code Rate (DVB-T, DVB-S and DVB-C)", code_rate_get_type(), 9,
                        rw));
  g_object_class_install_property(
      gobject_class, PROP_CODE_RATE_LP,
      g_param_spec_enum("code-rate-lp", "code-rate-lp", "Low Priority Code Rate (DVB-T)",
                        code_rate_get_type(), 1, rw));
  g_object_class_install_property(
      gobject_class, PROP_GUARD,
      g_param_spec_enum("guard", "guard", "Guard Interval (DVB-T)", guard_get_type(), 1, rw));
  g_object_class_install_property(
      gobject_class, PROP_MODULATION,
      g_param_spec_enum("modulation", "modulation", "Modulation (DVB-T and DVB-C)",
                        modulation_get_type(), 1, rw));
  g_object_class_install_property(
      gobject_class, PROP_TRANS_MODE,
      g_param_spec_enum("trans-mode", "trans-mode", "Transmission Mode (DVB-T)",
                        transmission_mode_get_type(), 1, rw));
  g_object_class_install_property(
      gobject_class, PROP_HIERARCHY,
      g_param_spec_enum("hierarchy", "hierarchy", "Hierarchy Information (DVB-T)",
                        hierarchy_get_type(), 1, rw));
  g_object_class_install_property(
      gobject_class, PROP_INVERSION,
      g_param_spec_enum("inversion", "inversion", "Inversion Information (DVB-T and DVB-C)",
                        inversion_get_type(), 1, rw));
  g_object_class_install_property(
      gobject_class, PROP_STATS_REPORTING_INTERVAL,
      g_param_spec_uint("stats-reporting-interval", "stats-reporting-interval",
                        "The number of reads before reporting frontend stats", 0, G_MAXUINT, 100,
                        rw));
  g_object_class_install_property(
      gobject_class, PROP_TIMEOUT,
      g_param_spec_uint64("timeout", "Timeout",
                          "Post a message after timeout microseconds (0 = disabled)", 0,
                          G_MAXUINT64, 1000000, rw));
}

static void pmf_dvbsrc_init(PmfDvbSrc *src) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject hands out raw zeroed memory and runs no C++ constructors, so the mutex is constructed
  // in place.
  new (&src->tune_mutex) pmf::Mutex();
  // The zeroed memory would mean descriptor 0, which is a valid one that close_fd would close, so
  // each descriptor is set to -1 before anything can fail.
  src->fd_frontend = -1;
  src->fd_dvr = -1;
  for (int i = 0; i < PMF_DVBSRC_MAX_FILTERS; i++) {
    src->pids[i] = kEmptySlot;
    src->fd_filters[i] = -1;
  }
  // The same state that parse_pids produces for "8192": whole stream in the first slot, the rest
  // empty.
  src->pids[0] = kWholeStream;
  // GObject does not apply the defaults given in pmf_dvbsrc_class_init to properties without the
  // construct flag, so they are repeated here. Change both places together, or the documented
  // default and the real one will differ.
  src->adapter_number = 0;
  src->frontend_number = 0;
  src->diseqc_src = -1;
  src->send_diseqc = FALSE;
  src->sym_rate = 0;
  src->tone = SEC_TONE_OFF;
  src->bandwidth = 1;
  src->code_rate_hp = 9;
  src->code_rate_lp = 1;
  src->guard_interval = 1;
  src->modulation = 1;
  src->transmission_mode = 1;
  src->hierarchy_information = 1;
  src->inversion = 1;
  src->stats_interval = 100;
  src->stats_counter = 0;
  src->timeout = 1000000;
  src->freq = 0;
  src->poll = nullptr;
  pmf_poll_fd_init(&src->poll_fd_dvr);
  pmf_base_src_set_live(PMF_BASE_SRC(src), TRUE);
}

gboolean pmf_dvbsrc_plugin_init(PmfPlugin *plugin) {
  // The category has to exist before the PMF_INFO below, as PMF_CAT_DEFAULT sends this file's
  // logging to it. The test avoids a second initialisation if the function runs again.
  if (pmf_dvbsrc_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_dvbsrc_debug, "dvbsrc", 0, "DVB Source Element");
  PMF_INFO("binding text domain %s to locale dir %s", kTextDomain, "/usr/share/locale");
  bindtextdomain(kTextDomain, "/usr/share/locale");
  // Makes gettext return UTF-8 whatever the locale's own charset is, so translated error texts
  // have one known encoding.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  return pmf_element_register(plugin, "dvbsrc", PMF_RANK_NONE, PMF_TYPE_DVBSRC);
}
