// mpegtsparse: follows the programme association and map tables, posts every table as an
// element message and passes packets on to request pads and per-programme pads.
#include "plugins-teskor/pmf/mpegdemux/pmfmpegtsparse.h"

#include <pmf/cxx/ref.h>

#include <array>
#include <bitset>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "plugins-teskor/pmf/mpegdemux/mpegdemux-mpegdesc.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstables.h"

PMF_DEBUG_CATEGORY_STATIC(mpegts_parse_debug);
#define PMF_CAT_DEFAULT mpegts_parse_debug

namespace {

constexpr guint16 kUnknownPid = 0xFFFF;
constexpr PmfClockTime kAddedLatency = 700 * PMF_MSECOND;
constexpr gsize kPidFlagBytes = MPEGTS_NUM_PIDS / 8;

// The flag of |pid| in a table of one bit per PID.
bool pid_flag(const guint8 *flags, guint pid) {
  return (flags[pid / 8] >> (pid % 8)) & 1;
}

void set_pid_flag(guint8 *flags, guint pid, bool on) {
  const auto bit = static_cast<guint8>(1u << (pid % 8));
  flags[pid / 8] = static_cast<guint8>(on ? flags[pid / 8] | bit : flags[pid / 8] & ~bit);
}

enum { PROP_0, PROP_PROGRAM_NUMBERS };

struct MpegTSParsePad;

struct MpegTSParseProgram {
  gint program_number;
  guint16 pmt_pid;
  guint16 pcr_pid;
  PmfStructure *pmt_info;
  std::bitset<MPEGTS_NUM_PIDS> pids; /* the PIDs of its PMT: streams and PCR */
  gint patcount;
  gint selected;
  gboolean active;
  MpegTSParsePad *tspad;
};

struct MpegTSParsePad {
  PmfPad *pad;
  gint program_number;
  MpegTSParseProgram *program;
  gboolean pushed;
  PmfFlowReturn flow_return;
  PmfTagList *tags;
  guint event_id;
};

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/mpegts, systemstream = (boolean) true"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src%d", PMF_PAD_SRC, PMF_PAD_REQUEST,
                            PMF_STATIC_CAPS("video/mpegts, systemstream = (boolean) true"));
PmfStaticPadTemplate program_template =
    PMF_STATIC_PAD_TEMPLATE("program_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
                            PMF_STATIC_CAPS("video/mpegts, systemstream = (boolean) true"));

PmfElementClass *parent_class = nullptr;

void program_free(gpointer data) {
  auto *program = static_cast<MpegTSParseProgram *>(data);
  if (program->pmt_info != nullptr)
    pmf_structure_free(program->pmt_info);
  delete program;
}

MpegTSParseProgram *add_program(MpegTSParse *parse, gint number, guint16 pmt_pid) {
  auto *program = new MpegTSParseProgram{};
  program->program_number = number;
  program->pmt_pid = pmt_pid;
  program->pcr_pid = kUnknownPid;
  g_hash_table_insert(parse->programs, GINT_TO_POINTER(number), program);
  return program;
}

MpegTSParseProgram *get_program(MpegTSParse *parse, gint number) {
  return static_cast<MpegTSParseProgram *>(
      g_hash_table_lookup(parse->programs, GINT_TO_POINTER(number)));
}

// What the pads take changed: every PID is looked at again.
void forget_pid_routes(MpegTSParse *parse) {
  memset(parse->idle_pids, 0, MPEGTS_NUM_PIDS);
  memset(parse->pid_outlets, 0, MPEGTS_NUM_PIDS);
}

void add_stream(MpegTSParse *parse, MpegTSParseProgram *program, guint pid) {
  program->pids[pid] = true;
  set_pid_flag(parse->pes_pids, pid, true);
}

void remove_stream(MpegTSParse *parse, MpegTSParseProgram *program, guint pid) {
  program->pids[pid] = false;
  set_pid_flag(parse->pes_pids, pid, false);
}

gboolean src_pad_query(PmfPad *pad, PmfQuery *query);

MpegTSParsePad *tspad_new(PmfPadTemplate *templ, const gchar *name, gint program_number) {
  auto *tspad = g_new0(MpegTSParsePad, 1);
  tspad->pad = pmf_pad_new_from_template(templ, name);
  tspad->program_number = program_number;
  tspad->flow_return = PMF_FLOW_NOT_LINKED;
  pmf_pad_set_element_private(tspad->pad, tspad);
  pmf_pad_set_query_function(tspad->pad, src_pad_query);
  return tspad;
}

void tspad_free(MpegTSParsePad *tspad) {
  if (tspad->tags != nullptr)
    pmf_tag_list_free(tspad->tags);
  g_free(tspad);
}

// Makes the programme's pad and queues it to be activated and added (sync_program_pads).
// Called with the object lock.
void activate_program(MpegTSParse *parse, MpegTSParseProgram *program) {
  gchar *name = g_strdup_printf("program_%d", program->program_number);
  PmfPadTemplate *templ =
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(parse), "program_%d");
  MpegTSParsePad *tspad = tspad_new(templ, name, program->program_number);
  g_free(name);
  tspad->program = program;
  program->tspad = tspad;
  program->active = TRUE;
  parse->pads_to_add = g_list_append(parse->pads_to_add, tspad->pad);
  g_atomic_int_set(&parse->need_sync_program_pads, TRUE);
}

// Queues the programme's pad to be deactivated and removed; a pad still waiting to be added
// is dropped instead. Called with the object lock.
void deactivate_program(MpegTSParse *parse, MpegTSParseProgram *program) {
  MpegTSParsePad *tspad = program->tspad;
  program->active = FALSE;
  program->tspad = nullptr;
  if (GList *pending = g_list_find(parse->pads_to_add, tspad->pad)) {
    parse->pads_to_add = g_list_delete_link(parse->pads_to_add, pending);
    PmfPad *pad = PMF_PAD_CAST(pmf_object_ref_sink(tspad->pad));
    pmf_pad_set_element_private(pad, nullptr);
    tspad_free(tspad);
    pmf_object_unref(pad);
    return;
  }
  parse->pads_to_remove = g_list_append(parse->pads_to_remove, tspad->pad);
  g_atomic_int_set(&parse->need_sync_program_pads, TRUE);
}

// Deactivates and removes, then activates and adds, the programme pads that the PAT or the
// property queued. Any thread, without the object lock: the queues are taken out under it,
// and the pads, whose activation takes their stream locks, are handled after.
void sync_program_pads(MpegTSParse *parse) {
  PMF_OBJECT_LOCK(parse);
  GList *to_remove = std::exchange(parse->pads_to_remove, nullptr);
  GList *to_add = std::exchange(parse->pads_to_add, nullptr);
  g_atomic_int_set(&parse->need_sync_program_pads, FALSE);
  PMF_OBJECT_UNLOCK(parse);
  PMF_INFO_OBJECT(parse, "begin sync pads");
  for (GList *l = to_remove; l != nullptr; l = l->next) {
    pmf_pad_set_active(PMF_PAD_CAST(l->data), FALSE);
    pmf_element_remove_pad(PMF_ELEMENT_CAST(parse), PMF_PAD_CAST(l->data));
  }
  for (GList *l = to_add; l != nullptr; l = l->next) {
    pmf_pad_set_active(PMF_PAD_CAST(l->data), TRUE);
    pmf_element_add_pad(PMF_ELEMENT_CAST(parse), PMF_PAD_CAST(l->data));
  }
  g_list_free(to_remove);
  g_list_free(to_add);
  PMF_INFO_OBJECT(parse, "end sync pads");
}

void reset(MpegTSParse *parse) {
  mpegts_packetizer_clear(parse->packetizer);
  memset(parse->psi_pids, 0, kPidFlagBytes);
  set_pid_flag(parse->psi_pids, 0, true);
}

// Applies the activation rule to one programme after "program-numbers" changed.
void update_selection(gpointer, gpointer value, gpointer data) {
  auto *program = static_cast<MpegTSParseProgram *>(value);
  auto *parse = static_cast<MpegTSParse *>(data);
  switch (--program->selected) {
    case 1:
      if (!program->active && program->pmt_pid != kUnknownPid)
        activate_program(parse, program);
      break;
    case 0:
      if (program->active)
        deactivate_program(parse, program);
      break;
    case -1:
      program->selected = 0;
      break;
    default:
      g_return_if_reached();
  }
}

void set_program_numbers(MpegTSParse *parse, const gchar *numbers) {
  PMF_OBJECT_LOCK(parse);
  g_free(parse->program_numbers);
  parse->program_numbers = g_strdup(numbers != nullptr ? numbers : "");
  if (parse->program_numbers[0] != '\0') {
    gchar **pieces = g_strsplit(parse->program_numbers, ":", -1);
    for (gchar **piece = pieces; *piece != nullptr; piece++) {
      const gint number = static_cast<gint>(g_ascii_strtoll(*piece, nullptr, 0));
      MpegTSParseProgram *program = get_program(parse, number);
      if (program == nullptr)
        program = add_program(parse, number, kUnknownPid);
      program->selected = 2;
    }
    g_strfreev(pieces);
  }
  g_hash_table_foreach(parse->programs, update_selection, parse);
  PMF_OBJECT_UNLOCK(parse);
}

void forget_pmt(MpegTSParse *parse, MpegTSParseProgram *program) {
  if (program->pmt_info == nullptr)
    return;
  const GValue *streams = pmf_structure_get_value(program->pmt_info, "streams");
  for (guint i = 0; streams != nullptr && i < pmf_value_list_get_size(streams); i++) {
    auto *stream =
        static_cast<const PmfStructure *>(g_value_get_boxed(pmf_value_list_get_value(streams, i)));
    guint pid = 0;
    pmf_structure_get_uint(stream, "pid", &pid);
    remove_stream(parse, program, pid);
  }
  if (program->pcr_pid != kUnknownPid)
    remove_stream(parse, program, program->pcr_pid);
}

const GValue *program_entry(const PmfStructure *pat, guint i, guint *number, guint *pid) {
  const GValue *programs = pmf_structure_get_value(pat, "programs");
  if (programs == nullptr || i >= pmf_value_list_get_size(programs))
    return nullptr;
  const GValue *entry = pmf_value_list_get_value(programs, i);
  auto *program = static_cast<const PmfStructure *>(g_value_get_boxed(entry));
  pmf_structure_get_uint(program, "program-number", number);
  pmf_structure_get_uint(program, "pid", pid);
  return entry;
}

void apply_pat(MpegTSParse *parse, PmfStructure *pat) {
  PMF_OBJECT_LOCK(parse);
  PmfStructure *old_pat = parse->pat;
  parse->pat = pmf_structure_copy(pat);
  guint number = 0, pid = 0;
  for (guint i = 0; program_entry(pat, i, &number, &pid) != nullptr; i++) {
    MpegTSParseProgram *program = get_program(parse, gint(number));
    if (program != nullptr) {
      if (program->pmt_pid != pid) {
        if (program->pmt_pid != kUnknownPid)
          set_pid_flag(parse->psi_pids, program->pmt_pid, false);
        program->pmt_pid = static_cast<guint16>(pid);
        set_pid_flag(parse->psi_pids, pid, true);
      }
    } else {
      set_pid_flag(parse->psi_pids, pid, true);
      program = add_program(parse, gint(number), static_cast<guint16>(pid));
    }
    program->patcount++;
    if (program->selected && !program->active)
      activate_program(parse, program);
  }
  for (guint i = 0; old_pat != nullptr && program_entry(old_pat, i, &number, &pid) != nullptr;
       i++) {
    MpegTSParseProgram *program = get_program(parse, gint(number));
    if (program == nullptr) {
      PMF_INFO_OBJECT(parse, "broken PAT, duplicated entry for program %d", number);
      continue;
    }
    if (--program->patcount > 0)
      continue;
    PMF_INFO_OBJECT(parse, "PAT removing program %d", number);
    if (program->active)
      deactivate_program(parse, program);
    forget_pmt(parse, program);
    const guint16 pmt_pid = program->pmt_pid;
    g_hash_table_remove(parse->programs, GINT_TO_POINTER(number));
    if (pmt_pid != kUnknownPid) {
      set_pid_flag(parse->psi_pids, pmt_pid, false);
      mpegts_packetizer_remove_stream(parse->packetizer, static_cast<gint16>(pmt_pid));
    }
  }
  if (old_pat != nullptr)
    pmf_structure_free(old_pat);
  PMF_OBJECT_UNLOCK(parse);
  forget_pid_routes(parse);
  sync_program_pads(parse);
}

void apply_pmt(MpegTSParse *parse, guint16 pmt_pid, PmfStructure *pmt) {
  guint number = 0, pcr_pid = 0;
  pmf_structure_get_uint(pmt, "program-number", &number);
  pmf_structure_get_uint(pmt, "pcr-pid", &pcr_pid);
  PMF_OBJECT_LOCK(parse);
  MpegTSParseProgram *program = get_program(parse, gint(number));
  if (program != nullptr) {
    forget_pmt(parse, program);
    if (program->pmt_info != nullptr)
      pmf_structure_free(program->pmt_info);
  } else {
    set_pid_flag(parse->psi_pids, pmt_pid, true);
    program = add_program(parse, gint(number), pmt_pid);
  }
  program->pmt_info = pmf_structure_copy(pmt);
  program->pmt_pid = pmt_pid;
  program->pcr_pid = static_cast<guint16>(pcr_pid);
  add_stream(parse, program, pcr_pid);
  const GValue *streams = pmf_structure_get_value(pmt, "streams");
  for (guint i = 0; streams != nullptr && i < pmf_value_list_get_size(streams); i++) {
    auto *stream =
        static_cast<const PmfStructure *>(g_value_get_boxed(pmf_value_list_get_value(streams, i)));
    guint pid = 0;
    pmf_structure_get_uint(stream, "pid", &pid);
    add_stream(parse, program, pid);
  }
  PMF_OBJECT_UNLOCK(parse);
  forget_pid_routes(parse);
}

MpegTSParsePad *program_tspad(MpegTSParse *parse, gint number) {
  MpegTSParseProgram *program = get_program(parse, number);
  return program != nullptr ? program->tspad : nullptr;
}

const PmfStructure *list_item(const PmfStructure *s, const gchar *field, guint i) {
  const GValue *list = pmf_structure_get_value(s, field);
  if (list == nullptr || i >= pmf_value_list_get_size(list))
    return nullptr;
  return static_cast<const PmfStructure *>(g_value_get_boxed(pmf_value_list_get_value(list, i)));
}

void tag_services(MpegTSParse *parse, const PmfStructure *sdt) {
  PMF_OBJECT_LOCK(parse);
  for (guint i = 0; const PmfStructure *service = list_item(sdt, "services", i); i++) {
    const gchar *dash = strchr(pmf_structure_get_name(service), '-');
    const gchar *name = pmf_structure_get_string(service, "name");
    if (dash == nullptr || name == nullptr)
      continue;
    MpegTSParsePad *tspad = program_tspad(parse, gint(g_ascii_strtoll(dash + 1, nullptr, 10)));
    if (tspad != nullptr && tspad->tags == nullptr)
      tspad->tags = pmf_tag_list_new_full(PMF_TAG_ARTIST, name, NULL);
  }
  PMF_OBJECT_UNLOCK(parse);
  // A pad with tags to send looks at the next data packet.
  forget_pid_routes(parse);
}

void tag_events(MpegTSParse *parse, const PmfStructure *eit) {
  gboolean present_following = FALSE;
  guint service_id = 0;
  pmf_structure_get_boolean(eit, "present-following", &present_following);
  pmf_structure_get_uint(eit, "service-id", &service_id);
  if (!present_following)
    return;
  PMF_OBJECT_LOCK(parse);
  MpegTSParsePad *tspad = program_tspad(parse, gint(service_id));
  for (guint i = 0; tspad != nullptr; i++) {
    const PmfStructure *event = list_item(eit, "events", i);
    if (event == nullptr)
      break;
    const gchar *title = pmf_structure_get_string(event, "name");
    guint event_id = 0, running = 0, duration = 0;
    pmf_structure_get_uint(event, "event-id", &event_id);
    pmf_structure_get_uint(event, "running-status", &running);
    pmf_structure_get_uint(event, "duration", &duration);
    if (title == nullptr || event_id == tspad->event_id || running != 4)
      continue;
    tspad->event_id = event_id;
    if (tspad->tags != nullptr)
      pmf_tag_list_free(tspad->tags);
    tspad->tags = pmf_tag_list_new_full(PMF_TAG_TITLE, title, PMF_TAG_DURATION,
                                        guint64(duration) * PMF_SECOND, NULL);
  }
  PMF_OBJECT_UNLOCK(parse);
  forget_pid_routes(parse);
}

void post_table(MpegTSParse *parse, const PmfStructure *table) {
  pmf_element_post_message(
      PMF_ELEMENT_CAST(parse),
      pmf_message_new_element(PMF_OBJECT_CAST(parse), pmf_structure_copy(table)));
}

// What the element does with a decoded table, after its reader built it.
void act_pat(MpegTSParse *parse, MpegTSPacketizerSection *, PmfStructure *table) {
  post_table(parse, table);
  apply_pat(parse, table);
}

void act_pmt(MpegTSParse *parse, MpegTSPacketizerSection *section, PmfStructure *table) {
  apply_pmt(parse, static_cast<guint16>(section->pid), table);
  post_table(parse, table);
}

void act_sdt(MpegTSParse *parse, MpegTSPacketizerSection *, PmfStructure *table) {
  tag_services(parse, table);
  post_table(parse, table);
}

void act_eit(MpegTSParse *parse, MpegTSPacketizerSection *, PmfStructure *table) {
  tag_events(parse, table);
  post_table(parse, table);
}

void act_tdt(MpegTSParse *parse, MpegTSPacketizerSection *, PmfStructure *table) {
  post_table(parse, table);
  // Through the class's function, without the state lock that pmf_element_send_event takes: a
  // state change holds it while it waits for this thread's stream lock.
  PMF_ELEMENT_GET_CLASS(parse)->send_event(
      PMF_ELEMENT_CAST(parse),
      pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, pmf_structure_copy(table)));
}

void act_post(MpegTSParse *parse, MpegTSPacketizerSection *, PmfStructure *table) {
  post_table(parse, table);
}

// The table ids the element knows: each range with the reader that decodes its sections
// (none: the sections pass undecoded), what is done with the table, and whether packets
// starting such a section count as service information.
struct TableKind {
  guint8 first;
  guint8 last;
  PmfStructure *(*reader)(MpegTSPacketizer *, MpegTSPacketizerSection *);
  void (*action)(MpegTSParse *, MpegTSPacketizerSection *, PmfStructure *);
  bool si;
};

constexpr TableKind kTableKinds[] = {
    {0x00, 0x00, mpegts_packetizer_parse_pat, act_pat, true},   // program association
    {0x01, 0x01, nullptr, nullptr, true},                       // conditional access
    {0x02, 0x02, mpegts_packetizer_parse_pmt, act_pmt, true},   // program map
    {0x03, 0x03, nullptr, nullptr, true},                       // stream description
    {0x40, 0x41, mpegts_packetizer_parse_nit, act_post, true},  // network information
    {0x42, 0x42, mpegts_packetizer_parse_sdt, act_sdt, true},   // service description
    {0x46, 0x46, mpegts_packetizer_parse_sdt, act_sdt, true},
    {0x4A, 0x4A, nullptr, nullptr, true},                      // bouquet association
    {0x4E, 0x6F, mpegts_packetizer_parse_eit, act_eit, true},  // event information
    {0x70, 0x70, mpegts_packetizer_parse_tdt, act_tdt, true},  // time and date
    {0x71, 0x73, nullptr, nullptr, true},  // running status, stuffing, time offset
    {0x7E, 0x7F, nullptr, nullptr, true},  // discontinuity information, selection information
};

// Row of kTableKinds by table id, -1 for none; built once, at compile time.
constexpr std::array<gint8, 256> make_table_index() {
  std::array<gint8, 256> index{};
  index.fill(-1);
  for (std::size_t row = 0; row < std::size(kTableKinds); ++row)
    for (guint id = kTableKinds[row].first; id <= kTableKinds[row].last; ++id)
      index[id] = static_cast<gint8>(row);
  return index;
}

constexpr std::array<gint8, 256> kTableIndex = make_table_index();

constexpr bool table_ranges_are_ordered() {
  for (std::size_t row = 0; row < std::size(kTableKinds); ++row) {
    if (kTableKinds[row].first > kTableKinds[row].last)
      return false;
    if (row > 0 && kTableKinds[row].first <= kTableKinds[row - 1].last)
      return false;
  }
  return true;
}
static_assert(table_ranges_are_ordered(), "table id ranges overlap or are out of order");

const TableKind *find_table_kind(guint table_id) {
  if (table_id > 0xFF || kTableIndex[table_id] < 0)
    return nullptr;
  return &kTableKinds[kTableIndex[table_id]];
}

bool is_si_table_id(guint table_id) {
  const TableKind *kind = find_table_kind(table_id);
  return kind != nullptr && kind->si;
}

// Decodes and acts on one complete, valid section. False when the section is malformed.
bool handle_section(MpegTSParse *parse, MpegTSPacketizerSection *section) {
  const TableKind *kind = find_table_kind(section->table_id);
  if (kind == nullptr || kind->reader == nullptr)
    return true;
  PmfStructure *table = kind->reader(parse->packetizer, section);
  if (table == nullptr)
    return false;
  kind->action(parse, section, table);
  pmf_structure_free(table);
  return true;
}

// Whether |tspad| takes the packet carrying |section| (NULL for a data packet).
bool pad_takes(MpegTSParse *parse, MpegTSParsePad *tspad, const MpegTSPacketizerPacket *packet,
               const MpegTSPacketizerSection *section) {
  if (tspad->program_number == -1)
    return true;
  MpegTSParseProgram *program = tspad->program;
  if (program == nullptr)
    return false;
  if (section != nullptr) {
    PMF_LOG_OBJECT(parse, "pushing section: %d program number: %d table_id: %d", section->pid,
                   tspad->program_number, section->table_id);
    return section->table_id != 0x02 || section->subtable_extension == tspad->program_number;
  }
  if (tspad->tags != nullptr) {
    pmf_element_found_tags_for_pad(PMF_ELEMENT_CAST(parse), tspad->pad, tspad->tags);
    tspad->tags = nullptr;
  }
  return program->pids[packet->pid];
}

// The source pads that one chain call hands its packets to, each held with a reference so
// that walking them for every packet takes no lock; taken again when a source pad comes or goes.
class Outlets {
 public:
  explicit Outlets(MpegTSParse *parse) : parse_(parse) { take(); }
  Outlets(const Outlets &) = delete;
  Outlets &operator=(const Outlets &) = delete;
  ~Outlets() { drop(); }

  // Whether a source pad came or went since the pads were taken.
  bool changed() const { return g_atomic_int_get(&parse_->srcpads_generation) != generation_; }

  // Takes the pads again when they changed since they were taken; true when they did.
  bool refresh() {
    if (!changed())
      return false;
    drop();
    take();
    return true;
  }

  const std::vector<PmfPad *> &pads() const { return pads_; }

 private:
  void take() {
    generation_ = g_atomic_int_get(&parse_->srcpads_generation);
    if (parse_->routes_generation != generation_) {
      forget_pid_routes(parse_);
      parse_->routes_generation = generation_;
    }
    PMF_OBJECT_LOCK(parse_);
    for (GList *l = PMF_ELEMENT_CAST(parse_)->srcpads; l != nullptr; l = l->next)
      pads_.push_back(PMF_PAD_CAST(pmf_object_ref(l->data)));
    PMF_OBJECT_UNLOCK(parse_);
  }

  void drop() {
    for (PmfPad *pad : pads_)
      pmf_object_unref(pad);
    pads_.clear();
  }

  MpegTSParse *parse_;
  gint generation_ = 0;
  std::vector<PmfPad *> pads_;
};

// The element's data of an outlet; none once the pad was removed.
MpegTSParsePad *outlet_tspad(PmfPad *pad) {
  return static_cast<MpegTSParsePad *>(PMF_PAD_ELEMENT_PRIVATE(pad));
}

// The buffer of one packet for the pads that take it, with the caps: made when a pad first
// takes the packet, so that a packet no pad takes costs no more than reading its header. The
// last pad of the walk gets it handed over rather than shared when the packet's bytes lie in
// the input buffer that the chain call holds: should the walk start again and a new pad take
// the packet, another buffer is made of them.
class PacketBuffer {
 public:
  PacketBuffer(MpegTSParse *parse, MpegTSPacketizerPacket *packet, PmfBuffer *input)
      : parse_(parse), packet_(packet), input_(input) {}
  PacketBuffer(const PacketBuffer &) = delete;
  PacketBuffer &operator=(const PacketBuffer &) = delete;
  ~PacketBuffer() {
    if (buffer_ != nullptr)
      pmf_buffer_unref(buffer_);
  }

  // A reference for a pad, the last of the walk when |last|. NULL when the bytes are gone: a
  // flush cleared the packetizer during a push.
  PmfBuffer *for_pad(bool last) {
    if (buffer_ == nullptr && !make())
      return nullptr;
    if (last && in_input()) {
      handed_over_ = true;
      return std::exchange(buffer_, nullptr);
    }
    return pmf_buffer_ref(buffer_);
  }

 private:
  bool in_input() const {
    const guint8 *start = PMF_BUFFER_DATA(input_);
    return std::less_equal<const guint8 *>()(start, packet_->data_start) &&
           std::less_equal<const guint8 *>()(packet_->data_end, start + PMF_BUFFER_SIZE(input_));
  }

  bool make() {
    if (handed_over_) {
      buffer_ = pmf_buffer_create_sub(
          input_, static_cast<guint>(packet_->data_start - PMF_BUFFER_DATA(input_)),
          static_cast<guint>(packet_->data_end - packet_->data_start));
    } else {
      if (!mpegts_packetizer_take_packet_buffer(parse_->packetizer, packet_))
        return false;
      // A packet's own sub-buffer is its alone: only a whole input buffer taken as one packet
      // is shared.
      buffer_ = std::exchange(packet_->buffer, nullptr);
      if (PMF_MINI_OBJECT_REFCOUNT_VALUE(buffer_) != 1)
        buffer_ = pmf_buffer_make_metadata_writable(buffer_);
    }
    pmf_buffer_set_caps(buffer_, parse_->packetizer->caps);
    return true;
  }

  MpegTSParse *parse_;
  MpegTSPacketizerPacket *packet_;
  PmfBuffer *input_;
  PmfBuffer *buffer_ = nullptr;
  bool handed_over_ = false;
};

// The result of |pad| for a packet it does not take: OK when it is linked or is a programme
// pad without a programme, NOT_LINKED otherwise.
PmfFlowReturn not_taking_result(PmfPad *pad, const MpegTSParsePad *tspad) {
  const bool programme_less = tspad->program_number != -1 && tspad->program == nullptr;
  return programme_less || pmf_pad_is_linked(pad) ? PMF_FLOW_OK : PMF_FLOW_NOT_LINKED;
}

// Walks the source pads with the packet in |buffer|, pushing it to every pad that takes it. A
// pad that comes or goes on the way starts the walk again over the new pads, skipping those
// already served: |served|, when not NULL, has had the packet with |served_result| already.
PmfFlowReturn walk_pads(MpegTSParse *parse, Outlets *outlets, MpegTSPacketizerPacket *packet,
                        const MpegTSPacketizerSection *section, PacketBuffer *buffer,
                        PmfPad *served, PmfFlowReturn served_result) {
  for (PmfPad *pad : outlets->pads()) {
    if (MpegTSParsePad *tspad = outlet_tspad(pad)) {
      tspad->pushed = pad == served;
      tspad->flow_return = pad == served ? served_result : PMF_FLOW_NOT_LINKED;
    }
  }
  PmfFlowReturn combined = served != nullptr ? served_result : PMF_FLOW_NOT_LINKED;
  for (gsize i = 0; i < outlets->pads().size();) {
    PmfPad *pad = outlets->pads()[i];
    MpegTSParsePad *tspad = outlet_tspad(pad);
    if (tspad != nullptr && !tspad->pushed) {
      if (pad_takes(parse, tspad, packet, section)) {
        PmfBuffer *own = buffer->for_pad(i + 1 == outlets->pads().size());
        // Nothing left to pass.
        if (own == nullptr)
          return PMF_FLOW_OK;
        tspad->flow_return = pmf_pad_push(pad, own);
      } else {
        tspad->flow_return = not_taking_result(pad, tspad);
      }
      tspad->pushed = TRUE;
      if (tspad->flow_return != PMF_FLOW_OK && tspad->flow_return != PMF_FLOW_NOT_LINKED)
        return tspad->flow_return;
      if (combined == PMF_FLOW_NOT_LINKED)
        combined = tspad->flow_return;
    }
    if (outlets->refresh()) {
      PMF_DEBUG_OBJECT(parse, "resync");
      i = 0;
    } else {
      i++;
    }
  }
  return outlets->pads().empty() ? PMF_FLOW_OK : combined;
}

// Hands the packet, which lies in |input| or was taken out of it, to every source pad that
// takes it.
PmfFlowReturn push_packet(MpegTSParse *parse, Outlets *outlets, MpegTSPacketizerPacket *packet,
                          const MpegTSPacketizerSection *section, PmfBuffer *input) {
  PacketBuffer buffer(parse, packet, input);
  outlets->refresh();
  return walk_pads(parse, outlets, packet, section, &buffer, nullptr, PMF_FLOW_NOT_LINKED);
}

// Hands a data packet to |pad|, the one source pad that takes it, and gives the others the
// result of a pad not taking it; the walk takes over when the pads change meanwhile.
PmfFlowReturn push_to_taker(MpegTSParse *parse, Outlets *outlets, MpegTSPacketizerPacket *packet,
                            PmfBuffer *input, PmfPad *pad, MpegTSParsePad *tspad) {
  PacketBuffer buffer(parse, packet, input);
  PmfBuffer *own = buffer.for_pad(true);
  // Nothing left to pass.
  if (own == nullptr)
    return PMF_FLOW_OK;
  const PmfFlowReturn pushed = pmf_pad_push(pad, own);
  if (outlets->changed()) {
    // The pad may have gone with its record: held, so that the walk can tell it from a new one.
    const pmf::ObjectRef<PmfPad> held(pmf::kAdopt, PMF_PAD_CAST(pmf_object_ref(pad)));
    outlets->refresh();
    return walk_pads(parse, outlets, packet, nullptr, &buffer, pad, pushed);
  }
  tspad->flow_return = pushed;
  tspad->pushed = TRUE;
  if (pushed != PMF_FLOW_OK && pushed != PMF_FLOW_NOT_LINKED)
    return pushed;
  PmfFlowReturn combined = pushed;
  for (PmfPad *other : outlets->pads()) {
    MpegTSParsePad *other_tspad = outlet_tspad(other);
    if (other_tspad == nullptr || other_tspad == tspad)
      continue;
    other_tspad->flow_return = not_taking_result(other, other_tspad);
    if (combined == PMF_FLOW_NOT_LINKED)
      combined = other_tspad->flow_return;
  }
  return combined;
}

// The result of a data packet that no pad takes, each pad's result stored.
PmfFlowReturn idle_result(const Outlets &outlets) {
  PmfFlowReturn combined = PMF_FLOW_NOT_LINKED;
  for (PmfPad *pad : outlets.pads()) {
    MpegTSParsePad *tspad = outlet_tspad(pad);
    if (tspad == nullptr)
      continue;
    tspad->flow_return = not_taking_result(pad, tspad);
    if (combined == PMF_FLOW_NOT_LINKED)
      combined = tspad->flow_return;
  }
  return outlets.pads().empty() ? PMF_FLOW_OK : combined;
}

// Whether a data packet that no pad takes gets OK, as idle_result works it out, without
// storing the pads' results.
bool idle_packets_pass(const Outlets &outlets) {
  for (PmfPad *pad : outlets.pads()) {
    const MpegTSParsePad *tspad = outlet_tspad(pad);
    if (tspad != nullptr && not_taking_result(pad, tspad) == PMF_FLOW_OK)
      return true;
  }
  return outlets.pads().empty();
}

// Hands a data packet (no section) to the source pads. Most packets of a stream are those of
// programmes that no pad follows: when no pad takes the packet, each pad's result is the one
// of a pad not taking it, worked out without a buffer, and a PID that carries programme data
// is remembered as idle. A packet that one pad takes goes to it without the walk, and the
// pad is remembered for its PID; the walk is left for several pads taking the packet and for
// tags waiting to be sent.
PmfFlowReturn push_data_packet(MpegTSParse *parse, Outlets *outlets, MpegTSPacketizerPacket *packet,
                               PmfBuffer *input) {
  outlets->refresh();
  if (const guint outlet = parse->pid_outlets[packet->pid];
      outlet != 0 && outlet <= outlets->pads().size()) {
    PmfPad *pad = outlets->pads()[outlet - 1];
    if (MpegTSParsePad *tspad = outlet_tspad(pad))
      return push_to_taker(parse, outlets, packet, input, pad, tspad);
  }
  gsize taker = G_MAXSIZE;
  for (gsize i = 0; i < outlets->pads().size(); i++) {
    const MpegTSParsePad *tspad = outlet_tspad(outlets->pads()[i]);
    if (tspad == nullptr)
      continue;
    const MpegTSParseProgram *program = tspad->program;
    const bool takes =
        tspad->program_number == -1 || (program != nullptr && program->pids[packet->pid]);
    if (tspad->tags != nullptr || (takes && taker != G_MAXSIZE))
      return push_packet(parse, outlets, packet, nullptr, input);
    if (takes)
      taker = i;
  }
  if (taker != G_MAXSIZE) {
    if (taker < G_MAXUINT8)
      parse->pid_outlets[packet->pid] = static_cast<guint8>(taker + 1);
    PmfPad *pad = outlets->pads()[taker];
    return push_to_taker(parse, outlets, packet, input, pad, outlet_tspad(pad));
  }
  if (pid_flag(parse->pes_pids, packet->pid))
    parse->idle_pids[packet->pid] = 1;
  return idle_result(*outlets);
}

// Whether |packet| carries PSI, reading nothing outside the packet.
bool packet_is_psi(MpegTSParse *parse, const MpegTSPacketizerPacket *packet) {
  bool is_psi = false;
  if (pid_flag(parse->psi_pids, packet->pid)) {
    is_psi = true;
  } else if (packet->payload_unit_start_indicator) {
    const guint8 *table = packet->payload < packet->data_end
                              ? packet->payload + 1 + packet->payload[0]
                              : packet->data_end;
    if (table < packet->data_end) {
      PMF_LOG_OBJECT(parse, "Packet has table id 0x%x", *table);
      is_psi = is_si_table_id(*table);
    }
  } else if (MpegTSPacketizerStream *stream =
                 mpegts_packetizer_get_stream(parse->packetizer, packet->pid)) {
    PMF_LOG_OBJECT(parse, "section table id: 0x%x", stream->section_table_id);
    is_psi = is_si_table_id(stream->section_table_id);
  }
  PMF_LOG_OBJECT(parse, "Packet of pid 0x%x is psi: %d", packet->pid, is_psi);
  return is_psi;
}

// Runs every section of a PSI packet through assembly and the table handling. False when
// the packet is to be dropped.
bool handle_psi_packet(MpegTSParse *parse, MpegTSPacketizerPacket *packet,
                       MpegTSPacketizerSection *section) {
  bool accepted = false;
  bool keep = true;
  while (packet->data < packet->data_end &&
         mpegts_packetizer_push_section(parse->packetizer, packet, section)) {
    accepted = true;
    if (!section->complete)
      continue;
    if (!mpegts_packetizer_section_crc_is_valid(section->buffer)) {
      PMF_WARNING_OBJECT_RATELIMITED(parse, "bad crc in psi pid 0x%x", packet->pid);
      keep = false;
    } else if (!handle_section(parse, section)) {
      keep = false;
    }
    pmf_buffer_unref(section->buffer);
    section->buffer = nullptr;
  }
  return accepted && keep;
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) {
  auto *parse = PMF_MPEGTS_PARSE(PMF_PAD_PARENT(pad));
  // Held to the end, so that the bytes of its packets stay readable whatever their buffers do.
  const pmf::MiniObjectRef<PmfBuffer> input(pmf::kAdopt, pmf_buffer_ref(buffer));
  mpegts_packetizer_push(parse->packetizer, buffer);

  PmfFlowReturn ret = PMF_FLOW_OK;
  Outlets outlets(parse);
  MpegTSPacketizerSection section{};
  MpegTSPacketizerPacket packet{};
  while (ret == PMF_FLOW_OK) {
    // The packets of idle PIDs in a row cost a look at their PIDs while passing them over
    // gives each pad the same result, OK.
    outlets.refresh();
    if (idle_packets_pass(outlets))
      mpegts_packetizer_skip_packets(parse->packetizer, parse->idle_pids);
    const MpegTSPacketizerPacketReturn got =
        mpegts_packetizer_peek_packet(parse->packetizer, &packet);
    if (got == PACKET_NEED_MORE)
      break;
    if (got == PACKET_OK) {
      if (packet.payload == nullptr || pid_flag(parse->pes_pids, packet.pid) ||
          !packet_is_psi(parse, &packet)) {
        ret = push_data_packet(parse, &outlets, &packet, input.get());
      } else if (mpegts_packetizer_take_packet_buffer(parse->packetizer, &packet) &&
                 handle_psi_packet(parse, &packet, &section)) {
        ret = push_packet(parse, &outlets, &packet, &section, input.get());
      }
    }
    // A packet without a buffer of its own is dropped by the next peek.
    if (packet.buffer != nullptr)
      mpegts_packetizer_clear_packet(parse->packetizer, &packet);
  }
  mpegts_packetizer_clear_packet(parse->packetizer, &packet);

  if (g_atomic_int_get(&parse->need_sync_program_pads))
    sync_program_pads(parse);
  return ret;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
    mpegts_packetizer_clear(PMF_MPEGTS_PARSE(PMF_PAD_PARENT(pad))->packetizer);
  }
  return pmf_pad_event_default(pad, event);
}

gboolean src_pad_query(PmfPad *pad, PmfQuery *query) {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return pmf_pad_query_default(pad, query);
  PmfObject *parent = pmf_object_get_parent(PMF_OBJECT_CAST(pad));
  if (parent == nullptr)
    return FALSE;
  auto *parse = PMF_MPEGTS_PARSE(parent);
  gboolean res = pmf_pad_peer_query(parse->sinkpad, query);
  if (res) {
    gboolean live = FALSE;
    PmfClockTime min = 0, max = 0;
    pmf_query_parse_latency(query, &live, &min, &max);
    if (live) {
      min += kAddedLatency;
      if (PMF_CLOCK_TIME_IS_VALID(max))
        max += kAddedLatency;
      pmf_query_set_latency(query, live, min, max);
    }
  }
  pmf_object_unref(parse);
  return res;
}

}  // namespace

G_DEFINE_TYPE(MpegTSParse, mpegts_parse, PMF_TYPE_ELEMENT)

static PmfPad *mpegts_parse_request_new_pad(PmfElement *element, PmfPadTemplate *templ,
                                            const gchar *) {
  g_return_val_if_fail(templ != nullptr, nullptr);
  auto *parse = PMF_MPEGTS_PARSE(element);
  PMF_OBJECT_LOCK(parse);
  gchar *name = g_strdup_printf("src%d", parse->req_pads++);
  PMF_OBJECT_UNLOCK(parse);
  // From the requested template, so that the pad can be released as a request pad.
  MpegTSParsePad *tspad = tspad_new(templ, name, -1);
  g_free(name);
  pmf_pad_set_active(tspad->pad, TRUE);
  pmf_element_add_pad(element, tspad->pad);
  return tspad->pad;
}

static void mpegts_parse_release_pad(PmfElement *element, PmfPad *pad) {
  pmf_pad_set_active(pad, FALSE);
  pmf_element_remove_pad(element, pad);
}

static void mpegts_parse_pad_added(PmfElement *element, PmfPad *pad) {
  if (PMF_PAD_IS_SRC(pad))
    g_atomic_int_inc(&PMF_MPEGTS_PARSE(element)->srcpads_generation);
  if (parent_class->pad_added != nullptr)
    parent_class->pad_added(element, pad);
}

static void mpegts_parse_pad_removed(PmfElement *element, PmfPad *pad) {
  if (PMF_PAD_IS_SRC(pad)) {
    g_atomic_int_inc(&PMF_MPEGTS_PARSE(element)->srcpads_generation);
    auto *tspad = static_cast<MpegTSParsePad *>(pmf_pad_get_element_private(pad));
    if (tspad != nullptr)
      tspad_free(tspad);
    pmf_pad_set_element_private(pad, nullptr);
  }
  if (parent_class->pad_removed != nullptr)
    parent_class->pad_removed(element, pad);
}

static PmfStateChangeReturn mpegts_parse_change_state(PmfElement *element,
                                                      PmfStateChange transition) {
  PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(PMF_MPEGTS_PARSE(element));
  return ret;
}

static void mpegts_parse_set_property(GObject *object, guint prop_id, const GValue *value,
                                      GParamSpec *pspec) {
  if (prop_id != PROP_PROGRAM_NUMBERS) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  set_program_numbers(PMF_MPEGTS_PARSE(object), g_value_get_string(value));
}

static void mpegts_parse_get_property(GObject *object, guint prop_id, GValue *value,
                                      GParamSpec *pspec) {
  if (prop_id != PROP_PROGRAM_NUMBERS) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  auto *parse = PMF_MPEGTS_PARSE(object);
  PMF_OBJECT_LOCK(parse);
  g_value_set_string(value, parse->program_numbers);
  PMF_OBJECT_UNLOCK(parse);
}

static void mpegts_parse_dispose(GObject *object) {
  auto *parse = PMF_MPEGTS_PARSE(object);
  if (!parse->disposed) {
    g_object_unref(parse->packetizer);
    parse->packetizer = nullptr;
    parse->disposed = TRUE;
  }
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

static void mpegts_parse_finalize(GObject *object) {
  auto *parse = PMF_MPEGTS_PARSE(object);
  g_free(parse->program_numbers);
  if (parse->pat != nullptr)
    pmf_structure_free(parse->pat);
  g_hash_table_destroy(parse->programs);
  g_free(parse->psi_pids);
  g_free(parse->pes_pids);
  g_free(parse->idle_pids);
  g_free(parse->pid_outlets);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void mpegts_parse_class_init(MpegTSParseClass *klass) {
  parent_class = PMF_ELEMENT_CLASS(mpegts_parse_parent_class);
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->pad_added = mpegts_parse_pad_added;
  element_class->pad_removed = mpegts_parse_pad_removed;
  element_class->request_new_pad = mpegts_parse_request_new_pad;
  element_class->release_pad = mpegts_parse_release_pad;
  element_class->change_state = mpegts_parse_change_state;
  gobject_class->set_property = mpegts_parse_set_property;
  gobject_class->get_property = mpegts_parse_get_property;
  gobject_class->dispose = mpegts_parse_dispose;
  gobject_class->finalize = mpegts_parse_finalize;
  g_object_class_install_property(
      gobject_class, PROP_PROGRAM_NUMBERS,
      g_param_spec_string("program-numbers", "Program Numbers", "Colon separated list of programs",
                          "",
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  for (PmfStaticPadTemplate *templ : {&sink_template, &src_template, &program_template})
    pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(templ));
  pmf_element_class_set_details_simple(element_class, "MPEG transport stream parser",
                                       "Codec/Parser", "Parses MPEG2 transport streams",
                                       "Plumora developers");
}

static void mpegts_parse_init(MpegTSParse *parse) {
  parse->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(parse->sinkpad, chain);
  pmf_pad_set_event_function(parse->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT_CAST(parse), parse->sinkpad);
  parse->packetizer = mpegts_packetizer_new();
  parse->program_numbers = g_strdup("");
  parse->programs = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, program_free);
  parse->psi_pids = g_new0(guint8, kPidFlagBytes);
  parse->pes_pids = g_new0(guint8, kPidFlagBytes);
  parse->idle_pids = g_new0(guint8, MPEGTS_NUM_PIDS);
  parse->pid_outlets = g_new0(guint8, MPEGTS_NUM_PIDS);
  reset(parse);
}

void pmf_mpegtsparse_init_debug(void) {
  PMF_DEBUG_CATEGORY_INIT(mpegts_parse_debug, "mpegtsparse", 0, "MPEG transport stream parser");
  pmf_mpegtsdesc_init_debug();
}
