// "dvbbasebin": DVB reception, programme selection and conditional access in one bin.
#include "plugins-teskor/sys/dvb/pmfdvbbasebin.h"

#include <pmf/cxx/ref.h>
#include <pmf/pbutils/missing-plugins.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plugins-teskor/sys/dvb/camdevice.h"
#include "plugins-teskor/sys/dvb/parsechannels.h"
#include "plugins-teskor/sys/dvb/pmfdvbsrc.h"

// Runs dvbsrc, a queue and mpegtsparse as one bin, narrows reception to the PIDs that selected
// programmes need, and serves a CAM if the adapter has one. The parser's PAT and PMT messages and
// its pads coming and going change the use counts in the streams table; rebuild_filter then gives
// dvbsrc the PIDs in use. Tables, counts and the PMT list are changed under the object lock, which
// has to be released before rebuild_filter, as that takes it again. The CAM gets its PMTs from a
// buffer probe on a parser pad of its own.
PMF_DEBUG_CATEGORY(dvb_base_bin_debug);
#define PMF_CAT_DEFAULT dvb_base_bin_debug

namespace {

using namespace pmf::dvb;

enum {
  // GObject property ids start at 1, so 0 is only a placeholder.
  PROP_0,
  PROP_ADAPTER,
  PROP_FRONTEND,
  PROP_DISEQC_SRC,
  PROP_FREQUENCY,
  PROP_POLARITY,
  PROP_SYMBOL_RATE,
  PROP_BANDWIDTH,
  PROP_CODE_RATE_HP,
  PROP_CODE_RATE_LP,
  PROP_GUARD,
  PROP_MODULATION,
  PROP_TRANS_MODE,
  PROP_HIERARCHY,
  PROP_INVERSION,
  PROP_PROGRAM_NUMBERS,
  PROP_STATS_REPORTING_INTERVAL,
};

// The dvbsrc properties the bin mirrors, by id.
constexpr struct {
  guint id;
  // Has to be dvbsrc's exact property name: class init looks the specification up by it, and the
  // bin's property gets the same name, under which values are forwarded.
  const char *name;
} kMirrored[] = {
    {PROP_ADAPTER, "adapter"},
    {PROP_FRONTEND, "frontend"},
    {PROP_DISEQC_SRC, "diseqc-source"},
    {PROP_FREQUENCY, "frequency"},
    {PROP_POLARITY, "polarity"},
    {PROP_SYMBOL_RATE, "symbol-rate"},
    {PROP_BANDWIDTH, "bandwidth"},
    {PROP_CODE_RATE_HP, "code-rate-hp"},
    {PROP_CODE_RATE_LP, "code-rate-lp"},
    {PROP_GUARD, "guard"},
    {PROP_MODULATION, "modulation"},
    {PROP_TRANS_MODE, "trans-mode"},
    {PROP_HIERARCHY, "hierarchy"},
    {PROP_INVERSION, "inversion"},
    {PROP_STATS_REPORTING_INTERVAL, "stats-reporting-interval"},
};

// Transport stream PIDs have 13 bits, at most 0x1FFF, so this value cannot be a real one.
constexpr guint16 kUnknownPid = 0xFFFF;
// Counted once each at construction, so they are in the filter before any programme is selected.
// PID 0 carries the PAT, without which no PMT PID would be learned.
constexpr guint16 kInitialPids[] = {0x00, 0x01, 0x10, 0x11, 0x12, 0x14};

// An entry stays in the table when its count falls to 0; build_filter just leaves it out.
struct DvbBaseBinStream {
  guint16 pid;
  // One count per use, not per programme. A video PID that also carries the PCR counts 2 for that
  // programme, and a PID shared by two programmes stays in the filter until both let go.
  gint usecount;
};

// Created by whichever comes first: PAT entry, PMT or parser pad. It then stays until the bin is
// finalized, so that a programme selected again still has its PMT PID and last PMT.
struct DvbBaseBinProgram {
  gint program_number;
  guint16 pmt_pid = kUnknownPid;
  guint16 pcr_pid = kUnknownPid;  // counted while known
  // An own copy. The bin's pmtlist may hold the same pointer without owning it, so it has to leave
  // the list before it is freed.
  PmfStructure *pmt = nullptr;
  // Set only while handle_pmt swaps tables, so that activate_program can take back what the
  // previous PMT counted.
  PmfStructure *old_pmt = nullptr;
  // TRUE while the parser has a pad for this programme.
  gboolean selected = FALSE;
  gboolean pmt_active = FALSE;  // the PMT PID is counted
  gboolean active = FALSE;      // the PMT's streams are counted
  // Borrowed: pad_added_cb adds it to the bin, and pad_removed_cb uses this pointer to take it off
  // again.
  PmfPad *ghost = nullptr;
};

PmfStaticPadTemplate program_template =
    PMF_STATIC_PAD_TEMPLATE("program_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
                            PMF_STATIC_CAPS("video/mpegts, systemstream = (boolean) true "));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src%d", PMF_PAD_SRC, PMF_PAD_REQUEST,
                            PMF_STATIC_CAPS("video/mpegts, systemstream = (boolean) true "));

void uri_handler_init(gpointer g_iface, gpointer) noexcept;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(DvbBaseBin, dvb_base_bin, PMF_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, uri_handler_init))

namespace {

// The programs table calls this when it drops an entry; it does not touch pmtlist.
void program_free(gpointer data) {
  auto *program = static_cast<DvbBaseBinProgram *>(data);
  if (program->pmt != nullptr)
    pmf_structure_free(program->pmt);
  if (program->old_pmt != nullptr)
    pmf_structure_free(program->old_pmt);
  delete program;
}

void stream_free(gpointer data) {
  delete static_cast<DvbBaseBinStream *>(data);
}

// The tables, with the object lock held.
DvbBaseBinStream *get_stream(DvbBaseBin *bin, guint16 pid) PMF_REQUIRES(pmf::object_lock(bin)) {
  return static_cast<DvbBaseBinStream *>(
      g_hash_table_lookup(bin->streams, GINT_TO_POINTER(gint(pid))));
}

DvbBaseBinStream *add_stream(DvbBaseBin *bin, guint16 pid) PMF_REQUIRES(pmf::object_lock(bin)) {
  // Starts at 0 and belongs to the table; count_pid adds the first use.
  auto *stream = new DvbBaseBinStream{pid, 0};
  g_hash_table_insert(bin->streams, GINT_TO_POINTER(gint(pid)), stream);
  return stream;
}

void count_pid(DvbBaseBin *bin, guint16 pid) PMF_REQUIRES(pmf::object_lock(bin)) {
  DvbBaseBinStream *stream = get_stream(bin, pid);
  if (stream == nullptr)
    stream = add_stream(bin, pid);
  stream->usecount++;
}

void uncount_pid(DvbBaseBin *bin, guint16 pid) PMF_REQUIRES(pmf::object_lock(bin)) {
  // An unknown PID is ignored rather than entered with a negative count.
  if (DvbBaseBinStream *stream = get_stream(bin, pid))
    stream->usecount--;
}

DvbBaseBinProgram *get_program(DvbBaseBin *bin, gint number) PMF_REQUIRES(pmf::object_lock(bin)) {
  return static_cast<DvbBaseBinProgram *>(
      g_hash_table_lookup(bin->programs, GINT_TO_POINTER(number)));
}

DvbBaseBinProgram *add_program(DvbBaseBin *bin, gint number) PMF_REQUIRES(pmf::object_lock(bin)) {
  auto *program = new DvbBaseBinProgram;
  program->program_number = number;
  // Inserting over an existing number would free the old entry while its PIDs are still counted,
  // so callers look the number up first.
  g_hash_table_insert(bin->programs, GINT_TO_POINTER(number), program);
  return program;
}

DvbBaseBinProgram *get_or_add_program(DvbBaseBin *bin, gint number)
    PMF_REQUIRES(pmf::object_lock(bin)) {
  DvbBaseBinProgram *program = get_program(bin, number);
  return program != nullptr ? program : add_program(bin, number);
}

// Algorithm 2, first half: the filter string, with the object lock held.
std::string build_filter(DvbBaseBin *bin) PMF_REQUIRES(pmf::object_lock(bin)) {
  std::string filter;
  GHashTableIter iter;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, bin->streams);
  while (g_hash_table_iter_next(&iter, nullptr, &value)) {
    const auto *stream = static_cast<DvbBaseBinStream *>(value);
    if (stream->usecount == 0)
      continue;
    PMF_DEBUG_OBJECT(bin, "stream %d usecount %d", stream->pid, stream->usecount);
    // Puts each PID in front of the earlier ones: 0, then 16, then 17 gives "17:16:0". The order
    // follows the hash table and carries no meaning.
    filter = std::to_string(stream->pid) + (filter.empty() ? "" : ":" + filter);
  }
  return filter;
}

// Rebuilds the PID filter and hands it to dvbsrc. Any thread; takes the object lock.
void rebuild_filter(DvbBaseBin *bin) {
  // Held until dvbsrc has the string. Otherwise two threads could build filters in one order and
  // deliver them in the other, leaving the older one in force.
  pmf::MutexGuard rebuild(&bin->filter_lock);
  std::string filter;
  {
    // Covers only the counts and the stored copy; it is released before dvbsrc's property setter
    // runs.
    pmf::MutexGuard guard(pmf::object_lock(bin));
    filter = build_filter(bin);
    g_free(bin->filter);
    bin->filter = g_strdup(filter.c_str());
  }
  PMF_INFO_OBJECT(bin, "rebuilt filter %s", filter.c_str());
  if (bin->dvbsrc != nullptr)
    g_object_set(bin->dvbsrc, "pids", filter.c_str(), nullptr);
}

// Algorithm 7, with the object lock held.
void remove_pmt_streams(DvbBaseBin *bin, const PmfStructure *pmt)
    PMF_REQUIRES(pmf::object_lock(bin)) {
  // The counterpart of the stream loop in activate_program. Both walk the list the same way, so a
  // PID listed twice is added twice and taken back twice; a change to one loop needs the same
  // change in the other.
  const GValue *streams = pmf_structure_get_value(pmt, "streams");
  for (guint i = 0; streams != nullptr && i < pmf_value_list_get_size(streams); i++) {
    const PmfStructure *entry = pmf_value_get_structure(pmf_value_list_get_value(streams, i));
    guint pid = 0, stream_type = 0;
    if (entry == nullptr)
      continue;
    pmf_structure_get_uint(entry, "pid", &pid);
    pmf_structure_get_uint(entry, "stream-type", &stream_type);
    DvbBaseBinStream *stream = get_stream(bin, guint16(pid));
    if (stream == nullptr) {
      PMF_WARNING_OBJECT(bin, "removing unknown stream %d ??", pid);
      continue;
    }
    stream->usecount--;
  }
}

// Algorithm 6, with the object lock held; the caller rebuilds the filter.
void activate_program(DvbBaseBin *bin, DvbBaseBinProgram *program)
    PMF_REQUIRES(pmf::object_lock(bin)) {
  // The old streams go before the new ones are counted. A PID in both tables may touch 0 in
  // between, but the lock is held throughout, so no filter is built from that state.
  if (program->old_pmt != nullptr) {
    remove_pmt_streams(bin, program->old_pmt);
    bin->pmtlist = g_list_remove(bin->pmtlist, program->old_pmt);
  }
  // pmt_active makes sure that the PMT PID is counted once, however often this runs.
  if (!program->pmt_active && program->pmt_pid != kUnknownPid) {
    count_pid(bin, program->pmt_pid);
    program->pmt_active = TRUE;
  }
  // The pad can appear before the PMT. Then only the PMT PID is requested, and active stays FALSE
  // so that handle_pmt finishes the job when the table arrives.
  if (program->pmt == nullptr)
    return;
  guint pcr_pid = kUnknownPid;
  pmf_structure_get_uint(program->pmt, "pcr-pid", &pcr_pid);
  // The PCR PID is counted once while known; a new PMT moves the count when it changed.
  if (program->pcr_pid != guint16(pcr_pid)) {
    if (program->pcr_pid != kUnknownPid)
      uncount_pid(bin, program->pcr_pid);
    program->pcr_pid = guint16(pcr_pid);
    count_pid(bin, program->pcr_pid);
  }
  const GValue *streams = pmf_structure_get_value(program->pmt, "streams");
  for (guint i = 0; streams != nullptr && i < pmf_value_list_get_size(streams); i++) {
    const PmfStructure *entry = pmf_value_get_structure(pmf_value_list_get_value(streams, i));
    guint pid = 0, stream_type = 0;
    if (entry == nullptr)
      continue;
    pmf_structure_get_uint(entry, "pid", &pid);
    pmf_structure_get_uint(entry, "stream-type", &stream_type);
    PMF_DEBUG_OBJECT(bin, "filtering stream %d stream_type %d", pid, stream_type);
    count_pid(bin, guint16(pid));
  }
  // The list shares the programme's pointer; ownership stays with the programme.
  bin->pmtlist = g_list_append(bin->pmtlist, program->pmt);
  // Tells cam_probe, on the streaming thread, to send the list to the module again.
  bin->pmtlist_changed = TRUE;
  program->active = TRUE;
}

// The programme number of a parser pad named "program_N", or -1.
gint program_number_of(const gchar *name) {
  // Other parser pads, such as the requested "src%d" ones, give -1 and are ignored by both pad
  // callbacks. "program_28106" gives 28106.
  if (name == nullptr || !g_str_has_prefix(name, "program_"))
    return -1;
  return gint(strtol(strchr(name, '_') + 1, nullptr, 10));
}

// Algorithm 3. The parser's streaming thread.
void pad_added_cb(PmfElement *, PmfPad *pad, DvbBaseBin *bin) noexcept {
  pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT(pad)));
  const gint number = program_number_of(name.get());
  if (number < 0)
    return;
  // Made and activated before it is published, so that it can take data as soon as it is added to
  // the bin.
  PmfPad *ghost = pmf_ghost_pad_new(name.get(), pad);
  pmf_pad_set_active(ghost, TRUE);
  pmf::object_lock(bin)->lock();
  DvbBaseBinProgram *program = get_or_add_program(bin, number);
  program->selected = TRUE;
  program->ghost = ghost;
  // If the PAT has not named the PMT PID yet, nothing is counted here; handle_pat does that once
  // it sees the selected programme.
  if (!program->active && program->pmt_pid != kUnknownPid)
    activate_program(bin, program);
  // Released first because rebuild_filter locks again, and adding the pad can run code outside
  // this bin.
  pmf::object_lock(bin)->unlock();
  pmf_element_add_pad(PMF_ELEMENT(bin), ghost);
  rebuild_filter(bin);
}

// Algorithm 4. The parser's streaming thread.
void pad_removed_cb(PmfElement *, PmfPad *pad, DvbBaseBin *bin) noexcept {
  pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT(pad)));
  const gint number = program_number_of(name.get());
  if (number < 0)
    return;
  pmf::object_lock(bin)->lock();
  DvbBaseBinProgram *program = get_program(bin, number);
  if (program == nullptr) {
    pmf::object_lock(bin)->unlock();
    return;
  }
  program->selected = FALSE;
  // Only what this programme counted is taken back.
  if (program->pmt_active)
    uncount_pid(bin, program->pmt_pid);
  if (program->pcr_pid != kUnknownPid)
    uncount_pid(bin, program->pcr_pid);
  // Forgetting the PCR PID makes activate_program count it afresh when the programme is selected
  // again. The PMT PID and the PMT itself are kept.
  program->pcr_pid = kUnknownPid;
  // A PMT that came in while the programme was not active has counted no streams, so there is
  // nothing to take back for it.
  if (program->pmt != nullptr && program->active) {
    remove_pmt_streams(bin, program->pmt);
    bin->pmtlist = g_list_remove(bin->pmtlist, program->pmt);
    bin->pmtlist_changed = TRUE;
  }
  program->active = FALSE;
  program->pmt_active = FALSE;
  // Taken out under the lock, so the field no longer names a pad that is about to go; the removal
  // itself happens after the lock is released.
  PmfPad *ghost = std::exchange(program->ghost, nullptr);
  pmf::object_lock(bin)->unlock();
  rebuild_filter(bin);
  if (ghost != nullptr)
    pmf_element_remove_pad(PMF_ELEMENT(bin), ghost);
}

// Algorithm 5 for "pat", with the object lock held; whether the filter changed.
bool handle_pat(DvbBaseBin *bin, const PmfStructure *pat) PMF_REQUIRES(pmf::object_lock(bin)) {
  bool changed = false;
  const GValue *programs = pmf_structure_get_value(pat, "programs");
  for (guint i = 0; programs != nullptr && i < pmf_value_list_get_size(programs); i++) {
    const PmfStructure *entry = pmf_value_get_structure(pmf_value_list_get_value(programs, i));
    guint number = 0, pid = 0;
    if (entry == nullptr)
      continue;
    pmf_structure_get_uint(entry, "program-number", &number);
    pmf_structure_get_uint(entry, "pid", &pid);
    // Programmes that are not selected are recorded too, so that pad_added_cb finds their PMT PID
    // ready later.
    DvbBaseBinProgram *program = get_or_add_program(bin, gint(number));
    const guint16 old_pid = program->pmt_pid;
    program->pmt_pid = guint16(pid);
    // A repeated PAT counts nothing: only a new or changed PMT PID moves the count.
    if (!program->selected || old_pid == program->pmt_pid)
      continue;
    // When a selected programme's PMT moves from PID 100 to 200, 100 loses one use and 200 gains
    // one. When the PID was unknown before, only the second step happens.
    if (program->pmt_active && old_pid != kUnknownPid)
      uncount_pid(bin, old_pid);
    count_pid(bin, program->pmt_pid);
    program->pmt_active = TRUE;
    changed = true;
  }
  return changed;
}

// Algorithm 5 for "pmt", with the object lock held; whether the filter changed.
bool handle_pmt(DvbBaseBin *bin, const PmfStructure *pmt) PMF_REQUIRES(pmf::object_lock(bin)) {
  guint number = 0;
  pmf_structure_get_uint(pmt, "program-number", &number);
  DvbBaseBinProgram *program = get_program(bin, gint(number));
  if (program == nullptr) {
    PMF_WARNING_OBJECT(bin, "got PMT for program %d but program not in PAT", number);
    program = add_program(bin, gint(number));
  }
  // The previous table is parked rather than freed, since activate_program needs its stream list
  // to undo the counts.
  program->old_pmt = program->pmt;
  // The structure belongs to the message, which is passed on and may be gone afterwards.
  program->pmt = pmf_structure_copy(pmt);
  bool changed = false;
  // For an active programme, a new PMT replaces the old one's counts: going from streams 256 and
  // 257 to 256 and 258 leaves 256 as it was, drops one use of 257 and adds one of 258.
  if (program->selected && (!program->active || program->old_pmt != nullptr)) {
    activate_program(bin, program);
    changed = true;
  }
  if (program->old_pmt != nullptr) {
    // The list holds the new PMT only; the old one may still be in it when inactive.
    bin->pmtlist = g_list_remove(bin->pmtlist, program->old_pmt);
    // Only now is the pointer out of the list that cam_probe copies from under the same lock.
    pmf_structure_free(program->old_pmt);
    program->old_pmt = nullptr;
  }
  return changed;
}

void handle_message(PmfBin *pbin, PmfMessage *message) noexcept {
  DvbBaseBin *bin = DVB_BASE_BIN(pbin);
  // Only element messages from the bin's own parser are read here; others take the parent class's
  // path.
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT && bin->mpegtsparse != nullptr &&
      PMF_MESSAGE_SRC(message) == PMF_OBJECT(bin->mpegtsparse)) {
    const PmfStructure *structure = pmf_message_get_structure(message);
    const gchar *name = pmf_structure_get_name(structure);
    bool changed = false;
    pmf::object_lock(bin)->lock();
    if (strcmp(name, "pat") == 0)
      changed = handle_pat(bin, structure);
    else if (strcmp(name, "pmt") == 0)
      changed = handle_pmt(bin, structure);
    pmf::object_lock(bin)->unlock();
    // Done before posting, because the name and structure above are borrowed from the message and
    // posting gives the message away.
    if (changed)
      rebuild_filter(bin);
    // Forwarded whatever its name, so the application sees the parser's tables as well.
    pmf_element_post_message(PMF_ELEMENT(bin), message);
    return;
  }
  PMF_BIN_CLASS(dvb_base_bin_parent_class)->handle_message(pbin, message);
}

// Algorithm 8: the parser's streaming thread, on every buffer of ts_pad.
gboolean cam_probe(PmfPad *, PmfBuffer *, DvbBaseBin *bin) noexcept {
  auto *cam = static_cast<CamDevice *>(bin->hwcam);
  // TRUE lets the buffer through. The probe returns it on each path, as it only uses the buffer
  // flow as a clock.
  if (cam == nullptr)
    return TRUE;
  // Polled on each buffer, whether or not the PMT list has changed.
  cam_device_poll(cam);
  pmf::object_lock(bin)->lock();
  const gboolean changed = bin->pmtlist_changed;
  pmf::object_lock(bin)->unlock();
  if (!changed)
    return TRUE;
  // The flag stays set, so the list is tried again on a later buffer once the module is ready.
  if (!cam_device_ready(cam)) {
    PMF_DEBUG_OBJECT(bin, "pmt list changed but CAM not ready");
    return TRUE;
  }
  PMF_INFO_OBJECT(bin, "pmt list changed");
  // The list is copied under the lock and sent without it: the module may take seconds.
  std::vector<pmf::StructurePtr> pmts;
  pmf::object_lock(bin)->lock();
  for (GList *l = bin->pmtlist; l != nullptr; l = l->next)
    pmts.emplace_back(pmf_structure_copy(static_cast<PmfStructure *>(l->data)));
  // Cleared in the same locked section as the copy. A PMT that changes while the module is being
  // served sets it again and goes out on a later buffer.
  bin->pmtlist_changed = FALSE;
  pmf::object_lock(bin)->unlock();
  for (std::size_t i = 0; i < pmts.size(); i++) {
    // One PMT is sent as ONLY, two as FIRST and LAST, three as FIRST, MORE and LAST. With an empty
    // list nothing is sent.
    guint8 flag = CAM_CONDITIONAL_ACCESS_PMT_FLAG_MORE;
    if (pmts.size() == 1)
      flag = CAM_CONDITIONAL_ACCESS_PMT_FLAG_ONLY;
    else if (i == 0)
      flag = CAM_CONDITIONAL_ACCESS_PMT_FLAG_FIRST;
    else if (i + 1 == pmts.size())
      flag = CAM_CONDITIONAL_ACCESS_PMT_FLAG_LAST;
    cam_device_set_pmt(cam, pmts[i].get(), flag);
  }
  return TRUE;
}

// The peer of ts_pad: takes and drops what the parser pushes there, so that an otherwise
// unlinked pad does not stop the parser with not-linked before a programme pad is linked.
PmfFlowReturn drop_chain(PmfPad *, PmfBuffer *buffer) noexcept {
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

gboolean drop_event(PmfPad *, PmfEvent *event) noexcept {
  pmf_event_unref(event);
  return TRUE;
}

PmfPad *cam_sink_pad(DvbBaseBin *bin) {
  // Borrowed: the object data set in open_cam holds the reference.
  return static_cast<PmfPad *>(g_object_get_data(G_OBJECT(bin), "dvb-cam-sink-pad"));
}

// Undoes open_cam, however far that got. Each part checks its pointer and clears it, so the second
// call, from dispose after a state change, finds nothing left to do.
void reset(DvbBaseBin *bin) {
  if (bin->hwcam != nullptr) {
    auto *cam = static_cast<CamDevice *>(bin->hwcam);
    cam_device_close(cam);
    cam_device_free(cam);
    bin->hwcam = nullptr;
  }
  if (bin->ts_pad != nullptr) {
    if (PmfPad *sink = cam_sink_pad(bin)) {
      pmf_pad_unlink(bin->ts_pad, sink);
      pmf_pad_set_active(sink, FALSE);
      // Clearing the data runs its destroy function and drops the pad's reference, so sink must
      // not be used after this.
      g_object_set_data(G_OBJECT(bin), "dvb-cam-sink-pad", nullptr);
    }
    // The pad goes back to the parser while the reference from open_cam still keeps it alive; that
    // reference is dropped next.
    pmf_element_release_request_pad(bin->mpegtsparse, bin->ts_pad);
    pmf_object_unref(bin->ts_pad);
    bin->ts_pad = nullptr;
  }
}

void open_cam(DvbBaseBin *bin) {
  gint adapter = 0;
  // Read from dvbsrc at this moment, so the device follows the adapter that is set when the bin
  // goes to PAUSED.
  g_object_get(bin->dvbsrc, "adapter", &adapter, nullptr);
  pmf::GCharPtr path(g_strdup_printf("/dev/dvb/adapter%d/ca0", adapter));
  struct stat st;
  // No device node means no CAM: hwcam stays null and the bin works without conditional access.
  if (stat(path.get(), &st) != 0)
    return;
  CamDevice *cam = cam_device_new();
  if (!cam_device_open(cam, path.get())) {
    PMF_ERROR_OBJECT(bin, "could not open %s", path.get());
    cam_device_free(cam);
    return;
  }
  bin->hwcam = cam;
  bin->ts_pad = pmf_element_get_request_pad(bin->mpegtsparse, "src%d");
  // hwcam is already stored, so reset still closes the device even when the parser gives no pad.
  if (bin->ts_pad == nullptr)
    return;
  pmf_pad_add_buffer_probe(bin->ts_pad, G_CALLBACK(cam_probe), bin);
  // This pad belongs to no element, so the bin takes a reference of its own and parks it in the
  // object data below.
  PmfPad *sink = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("cam_sink", PMF_PAD_SINK)));
  pmf_pad_set_chain_function(sink, drop_chain);
  pmf_pad_set_event_function(sink, drop_event);
  pmf_pad_set_active(sink, TRUE);
  pmf_pad_link(bin->ts_pad, sink);
  g_object_set_data_full(G_OBJECT(bin), "dvb-cam-sink-pad", sink, pmf_object_unref);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  DvbBaseBin *bin = DVB_BASE_BIN(element);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    // A child whose factory is missing makes the bin unusable.
    const std::pair<PmfElement *, const char *> children[] = {
        {bin->dvbsrc, "dvbsrc"}, {bin->buffer_queue, "queue"}, {bin->mpegtsparse, "mpegtsparse"}};
    for (const auto &[child, factory] : children) {
      if (child != nullptr)
        continue;
      // The first message lets an application offer to install the missing element; the error
      // after it explains why the state change fails.
      pmf_element_post_message(element, pmf_missing_element_message_new(element, factory));
      PMF_ELEMENT_ERROR(bin, CORE, MISSING_PLUGIN, (NULL), ("no element \"%s\"", factory));
      return PMF_STATE_CHANGE_FAILURE;
    }
  }
  // The children change state before the CAM is touched. On the way down, reset therefore frees
  // the device that cam_probe uses only after the parent class has taken the parser to READY.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(dvb_base_bin_parent_class)->change_state(element, transition);
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      open_cam(bin);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      reset(bin);
      break;
    default:
      break;
  }
  return ret;
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) noexcept {
  DvbBaseBin *bin = DVB_BASE_BIN(element);
  if (bin->mpegtsparse == nullptr)
    return nullptr;
  // The bare template name leaves it to the parser to choose the number.
  if (name == nullptr)
    name = PMF_PAD_TEMPLATE_NAME_TEMPLATE(templ);
  PmfPad *pad = pmf_element_get_request_pad(bin->mpegtsparse, name);
  if (pad == nullptr)
    return nullptr;
  pmf::GCharPtr pad_name(pmf_object_get_name(PMF_OBJECT(pad)));
  // Takes the parser pad's name, so the bin's pad carries the number that the parser picked.
  PmfPad *ghost = pmf_ghost_pad_new(pad_name.get(), pad);
  pmf_object_unref(pad);
  pmf_pad_set_active(ghost, TRUE);
  pmf_element_add_pad(element, ghost);
  return ghost;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  g_return_if_fail(PMF_IS_DVB_BASE_BIN(element));
  DvbBaseBin *bin = DVB_BASE_BIN(element);
  // Fetched before the ghost pad is removed, as it is the only link from the bin's pad to the
  // parser pad that has to be released.
  PmfPad *target = pmf_ghost_pad_get_target(PMF_GHOST_PAD(pad));
  if (target != nullptr) {
    pmf_element_release_request_pad(bin->mpegtsparse, target);
    pmf_object_unref(target);
  }
  pmf_element_remove_pad(element, pad);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  DvbBaseBin *bin = DVB_BASE_BIN(object);
  if (prop_id == PROP_PROGRAM_NUMBERS) {
    // The bin keeps no property values itself: this one lives in the parser and the mirrored ones
    // in dvbsrc. If the child could not be created, the value is dropped.
    if (bin->mpegtsparse != nullptr)
      g_object_set_property(G_OBJECT(bin->mpegtsparse), "program-numbers", value);
    return;
  }
  for (const auto &mirrored : kMirrored) {
    if (mirrored.id != prop_id)
      continue;
    if (bin->dvbsrc != nullptr)
      g_object_set_property(G_OBJECT(bin->dvbsrc), pspec->name, value);
    return;
  }
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  DvbBaseBin *bin = DVB_BASE_BIN(object);
  if (prop_id == PROP_PROGRAM_NUMBERS) {
    if (bin->mpegtsparse != nullptr)
      g_object_get_property(G_OBJECT(bin->mpegtsparse), "program-numbers", value);
    return;
  }
  for (const auto &mirrored : kMirrored) {
    if (mirrored.id != prop_id)
      continue;
    if (bin->dvbsrc != nullptr)
      g_object_get_property(G_OBJECT(bin->dvbsrc), pspec->name, value);
    return;
  }
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void dispose(GObject *object) noexcept {
  DvbBaseBin *bin = DVB_BASE_BIN(object);
  // GObject may run dispose more than once.
  if (!bin->disposed) {
    bin->disposed = TRUE;
    // Comes before the children are removed, because releasing the CAM's pad needs the parser.
    reset(bin);
    for (PmfElement **child : {&bin->mpegtsparse, &bin->dvbsrc, &bin->buffer_queue}) {
      if (*child != nullptr)
        pmf_bin_remove(PMF_BIN(bin), *child);
      *child = nullptr;
    }
  }
  G_OBJECT_CLASS(dvb_base_bin_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  DvbBaseBin *bin = DVB_BASE_BIN(object);
  g_hash_table_destroy(bin->streams);
  g_hash_table_destroy(bin->programs);
  // Frees the list nodes only; the PMTs in it belonged to the programmes destroyed above.
  g_list_free(bin->pmtlist);
  g_free(bin->filter);
  // Matches the placement new in dvb_base_bin_init. The parent's finalize releases the instance
  // memory, so this has to run before it.
  bin->filter_lock.~Mutex();
  G_OBJECT_CLASS(dvb_base_bin_parent_class)->finalize(object);
}

// A copy of dvbsrc's property |name| under the bin's id, or NULL for a kind not mirrored.
GParamSpec *mirror(GObjectClass *src_class, const char *name) {
  // Limits, default, texts and flags are copied from dvbsrc, so they need no second definition
  // here. A null result makes class init skip the property.
  GParamSpec *spec = g_object_class_find_property(src_class, name);
  if (spec == nullptr) {
    g_warning("dvbsrc has no property named %s", name);
    return nullptr;
  }
  const gchar *nick = g_param_spec_get_nick(spec);
  const gchar *blurb = g_param_spec_get_blurb(spec);
  const GParamFlags flags = spec->flags;
  if (G_IS_PARAM_SPEC_INT(spec)) {
    auto *s = G_PARAM_SPEC_INT(spec);
    return g_param_spec_int(name, nick, blurb, s->minimum, s->maximum, s->default_value, flags);
  }
  if (G_IS_PARAM_SPEC_UINT(spec)) {
    auto *s = G_PARAM_SPEC_UINT(spec);
    return g_param_spec_uint(name, nick, blurb, s->minimum, s->maximum, s->default_value, flags);
  }
  if (G_IS_PARAM_SPEC_STRING(spec)) {
    return g_param_spec_string(name, nick, blurb, G_PARAM_SPEC_STRING(spec)->default_value, flags);
  }
  if (G_IS_PARAM_SPEC_ENUM(spec)) {
    auto *s = G_PARAM_SPEC_ENUM(spec);
    return g_param_spec_enum(name, nick, blurb, spec->value_type, s->default_value, flags);
  }
  PMF_ERROR("Unsupported property type %s for property %s", G_PARAM_SPEC_TYPE_NAME(spec), name);
  return nullptr;
}

PmfURIType uri_get_type(void) noexcept {
  return PMF_URI_SRC;
}

gchar **uri_get_protocols(void) noexcept {
  // Static because the caller gets a pointer to the array itself; null ends it.
  static const gchar *protocols[] = {"dvb", nullptr};
  return const_cast<gchar **>(protocols);
}

const gchar *uri_get_uri(PmfURIHandler *) noexcept {
  return "dvb://";
}

gboolean uri_set_uri(PmfURIHandler *handler, const gchar *uri) noexcept {
  pmf::GCharPtr protocol(pmf_uri_get_protocol(uri));
  if (!protocol || strcmp(protocol.get(), "dvb") != 0)
    return FALSE;
  // The location part of the URI is used as the channel name and has to match a name in the
  // channels file exactly.
  pmf::GCharPtr location(pmf_uri_get_location(uri));
  if (!location)
    return FALSE;
  return set_properties_for_channel(G_OBJECT(handler), location.get());
}

void uri_handler_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = uri_get_type;
  iface->get_protocols = uri_get_protocols;
  iface->get_uri = uri_get_uri;
  iface->set_uri = uri_set_uri;
}

}  // namespace

static void dvb_base_bin_class_init(DvbBaseBinClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  pmf_element_class_add_static_pad_template(element_class, &program_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "DVB bin", "Source/Bin/Video",
                                       "Access descramble and split DVB streams",
                                       "Alessandro Decina <alessandro@nnva.org>");
  PMF_BIN_CLASS(klass)->handle_message = handle_message;

  // Taking a reference makes sure that dvbsrc's class is initialised and its properties exist,
  // even if no dvbsrc was created yet.
  auto *src_class = static_cast<GObjectClass *>(g_type_class_ref(PMF_TYPE_DVBSRC));
  for (const auto &mirrored : kMirrored) {
    if (GParamSpec *spec = mirror(src_class, mirrored.name))
      g_object_class_install_property(gobject_class, mirrored.id, spec);
  }
  g_type_class_unref(src_class);
  g_object_class_install_property(
      gobject_class, PROP_PROGRAM_NUMBERS,
      g_param_spec_string("program-numbers", "Program Numbers", "Colon separated list of programs",
                          "", G_PARAM_READWRITE));
}

static void dvb_base_bin_init(DvbBaseBin *bin) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject hands out plain memory and runs no C++ constructors, so the mutex is constructed in
  // place.
  new (&bin->filter_lock) pmf::Mutex();
  bin->dvbsrc = pmf_element_factory_make("dvbsrc", nullptr);
  bin->buffer_queue = pmf_element_factory_make("queue", nullptr);
  bin->mpegtsparse = pmf_element_factory_make("mpegtsparse", nullptr);
  if (bin->mpegtsparse != nullptr) {
    g_signal_connect(bin->mpegtsparse, "pad-added", G_CALLBACK(pad_added_cb), bin);
    g_signal_connect(bin->mpegtsparse, "pad-removed", G_CALLBACK(pad_removed_cb), bin);
  }
  // A child that could not be created is skipped here without an error; change_state reports it
  // when the bin leaves NULL.
  for (PmfElement *child : {bin->dvbsrc, bin->buffer_queue, bin->mpegtsparse})
    if (child != nullptr)
      pmf_bin_add(PMF_BIN(bin), child);
  if (bin->dvbsrc != nullptr && bin->buffer_queue != nullptr && bin->mpegtsparse != nullptr)
    pmf_element_link_many(bin->dvbsrc, bin->buffer_queue, bin->mpegtsparse, nullptr);
  // PIDs and programme numbers are stored directly in the key pointers, so keys need no freeing,
  // while the values are deleted by the tables.
  bin->streams = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, stream_free);
  bin->programs = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, program_free);
  bin->pmtlist = nullptr;
  bin->pmtlist_changed = FALSE;
  bin->disposed = FALSE;
  // No lock is taken, since no other thread knows the object yet. The streams table has to exist
  // by now.
  for (guint16 pid : kInitialPids)
    count_pid(bin, pid);
  // Gives dvbsrc its first filter, made of the initial PIDs alone.
  rebuild_filter(bin);
}

gboolean pmf_dvb_base_bin_plugin_init(PmfPlugin *plugin) {
  if (dvb_base_bin_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(dvb_base_bin_debug, "dvbbasebin", 0, "DVB bin");
  // The CAM code logs to its own category, which has to exist before a bin can use it.
  cam_init();
  return pmf_element_register(plugin, "dvbbasebin", PMF_RANK_NONE, DVB_TYPE_BASE_BIN);
}
