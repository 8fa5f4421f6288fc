// "pmfrtpbin": RTP sessions with RTCP, built from the module's session, SSRC demuxer, jitter
// buffer and payload type demuxer.
//
// Threads: the application thread requests and releases pads; the SSRC demuxers' and payload
// demuxers' streaming threads add a source's elements and its pads. BinState::lock guards the
// session table and the latency; no lock is held while elements are added or signals emitted.
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpbin.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <cstdio>
#include <map>
#include <vector>

#include "plugins-oskel/pmf/pmfrtpmanager/pad_activation.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpjitterbuffer.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpptdemux.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpsession.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpssrcdemux.h"

// Builds the element graph of RTP sessions on demand and shows its ends as ghost pads. Requesting
// a recv_rtp_sink pad makes the session if needed and puts an SSRC demuxer behind it; from there
// signals drive the growth, with a jitter buffer and a payload demuxer for each new source and a
// ghost src pad for each new payload type. Children carry their session id as object data, so
// callbacks know their session without searching the table. The session's own signals go out again
// from the bin with that id in front.
PMF_DEBUG_CATEGORY(pmf_rtp_bin_debug);
#define PMF_CAT_DEFAULT pmf_rtp_bin_debug

namespace {

PmfStaticPadTemplate recv_rtp_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "recv_rtp_sink_%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate recv_rtcp_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "recv_rtcp_sink_%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("application/x-rtcp"));
PmfStaticPadTemplate send_rtp_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "send_rtp_sink_%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate recv_rtp_src_template = PMF_STATIC_PAD_TEMPLATE(
    "recv_rtp_src_%s", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate send_rtcp_src_template = PMF_STATIC_PAD_TEMPLATE(
    "send_rtcp_src_%d", PMF_PAD_SRC, PMF_PAD_REQUEST, PMF_STATIC_CAPS("application/x-rtcp"));
PmfStaticPadTemplate send_rtp_src_template = PMF_STATIC_PAD_TEMPLATE(
    "send_rtp_src_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("application/x-rtp"));

enum { PROP_0, PROP_LATENCY };

constexpr guint kDefaultLatency = 200;  // ms

enum {
  SIGNAL_REQUEST_PT_MAP,
  SIGNAL_GET_INTERNAL_SESSION,
  SIGNAL_ON_NEW_SSRC,
  SIGNAL_ON_SSRC_COLLISION,
  SIGNAL_ON_SSRC_ACTIVE,
  SIGNAL_ON_BYE_SSRC,
  SIGNAL_ON_TIMEOUT,
  LAST_SIGNAL
};
guint signals[LAST_SIGNAL];

// The session signals the bin passes on with the session id.
constexpr struct {
  const char *name;
  int bin_signal;
} kForwarded[] = {
    {"on-new-ssrc", SIGNAL_ON_NEW_SSRC},       {"on-ssrc-collision", SIGNAL_ON_SSRC_COLLISION},
    {"on-ssrc-active", SIGNAL_ON_SSRC_ACTIVE}, {"on-bye-ssrc", SIGNAL_ON_BYE_SSRC},
    {"on-timeout", SIGNAL_ON_TIMEOUT},
};

// One session: its elements (children of the bin, which holds them) and the bin's pads.
struct Session {
  PmfElement *session = nullptr;
  // NULL until a recv_rtp_sink pad is requested; a session that only sends has no demuxer.
  PmfElement *demux = nullptr;
  // One per source, kept so that a change of the latency reaches the buffers that already exist.
  std::vector<PmfElement *> jitterbuffers;
};

struct BinState {
  pmf::Mutex lock;
  std::map<guint, Session> sessions PMF_GUARDED_BY(lock);
  guint latency_ms PMF_GUARDED_BY(lock) = kDefaultLatency;
};

GQuark session_id_quark() {
  static const GQuark quark = g_quark_from_static_string("pmfrtpbin-session-id");
  return quark;
}
GQuark ssrc_quark() {
  static const GQuark quark = g_quark_from_static_string("pmfrtpbin-ssrc");
  return quark;
}

}  // namespace

using PmfRtpBinPrivate = BinState;

G_DEFINE_TYPE_WITH_PRIVATE(PmfRtpBin, pmf_rtp_bin, PMF_TYPE_BIN)
PMF_DEFINE_CXX_PRIVATE(PmfRtpBin, pmf_rtp_bin, BinState)

namespace {

BinState &state_of(PmfRtpBin *bin) {
  return *static_cast<BinState *>(pmf_rtp_bin_get_instance_private(bin));
}

guint session_id_of(gpointer element) {
  // Undoes the + 1 of tag_session_id(). An element without a tag reads as 0 and so gives
  // G_MAXUINT, not session 0.
  return GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(element), session_id_quark())) - 1;
}

void tag_session_id(gpointer element, guint id) {
  // Stored as id + 1 because missing data reads as NULL: session 0 is kept as 1 and stays distinct
  // from no tag.
  g_object_set_qdata(G_OBJECT(element), session_id_quark(), GUINT_TO_POINTER(id + 1));
}

// A child made from the module's type |type|, added to |bin| (transfer none).
PmfElement *add_child(PmfRtpBin *bin, GType type, guint id) {
  auto *element = PMF_ELEMENT(g_object_new(type, NULL));
  tag_session_id(element, id);
  // The bin takes over the new element's floating reference, so the pointer returned is borrowed
  // and lasts as long as the bin keeps the child.
  pmf_bin_add(PMF_BIN(bin), element);
  return element;
}

// Streaming threads: signals of the children passed on with the session id.
PmfCaps *request_pt_map(PmfElement *child, guint pt, gpointer data) noexcept {
  // Stays NULL when nobody answers the signal, and the child then gets NULL as its answer.
  PmfCaps *caps = nullptr;
  g_signal_emit(PMF_RTP_BIN(data), signals[SIGNAL_REQUEST_PT_MAP], 0, session_id_of(child), pt,
                &caps);
  return caps;
}

template <int Signal>
void pass_on(PmfElement *session, guint ssrc, gpointer data) noexcept {
  // The signal is a template argument because the one data pointer of the callback is taken by the
  // bin. The id is looked up at each call, after class_init has filled the array.
  g_signal_emit(PMF_RTP_BIN(data), signals[Signal], 0, session_id_of(session), ssrc);
}

// Names the signals of kForwarded once more, since each needs its own instance of pass_on. A row
// added to that table also needs a line here, or the bin has the signal but never emits it.
void connect_session_signals(PmfRtpBin *bin, PmfElement *session) {
  g_signal_connect(session, "request-pt-map", G_CALLBACK(request_pt_map), bin);
  g_signal_connect(session, "on-new-ssrc", G_CALLBACK(pass_on<SIGNAL_ON_NEW_SSRC>), bin);
  g_signal_connect(session, "on-ssrc-collision", G_CALLBACK(pass_on<SIGNAL_ON_SSRC_COLLISION>),
                   bin);
  g_signal_connect(session, "on-ssrc-active", G_CALLBACK(pass_on<SIGNAL_ON_SSRC_ACTIVE>), bin);
  g_signal_connect(session, "on-bye-ssrc", G_CALLBACK(pass_on<SIGNAL_ON_BYE_SSRC>), bin);
  g_signal_connect(session, "on-timeout", G_CALLBACK(pass_on<SIGNAL_ON_TIMEOUT>), bin);
}

// The session |id|, made when new (application thread).
PmfElement *ensure_session(PmfRtpBin *bin, guint id) {
  BinState &s = state_of(bin);
  {
    // The lock covers the lookup alone and is taken again to store the result, because adding the
    // child and changing its state run code that may come back into the bin.
    pmf::MutexGuard guard(&s.lock);
    auto it = s.sessions.find(id);
    if (it != s.sessions.end())
      return it->second.session;
  }
  pmf::GCharPtr name(g_strdup_printf("rtpsession%u", id));
  auto *session = PMF_ELEMENT(g_object_new(PMF_TYPE_RTP_SESSION, "name", name.get(), NULL));
  tag_session_id(session, id);
  // Connected before the session is added and started, so that no early signal is lost.
  connect_session_signals(bin, session);
  pmf_bin_add(PMF_BIN(bin), session);
  // A child added to a bin that is already running does not take over its state by itself.
  pmf_element_sync_state_with_parent(session);
  pmf::MutexGuard guard(&s.lock);
  // Stored last, so that another thread looking up the id, as get_internal_session() does, finds
  // only a session that is set up.
  s.sessions[id].session = session;
  return session;
}

// A payload demuxer's streaming thread: a received stream's pad on the bin.
void new_payload_type(PmfElement *ptdemux, guint pt, PmfPad *pad, gpointer data) noexcept {
  auto *bin = PMF_RTP_BIN(data);
  const guint id = session_id_of(ptdemux);
  const guint ssrc = GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(ptdemux), ssrc_quark()));
  // Session 0, SSRC 1234 and payload type 96 give "recv_rtp_src_0_1234_96".
  pmf::GCharPtr name(g_strdup_printf("recv_rtp_src_%u_%u_%u", id, ssrc, pt));
  // The lookup needs the template's own name, in which a single %s stands for all three numbers.
  PmfPadTemplate *templ =
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(bin), "recv_rtp_src_%s");
  PmfPad *ghost = pmf_ghost_pad_new_from_template(name.get(), pad, templ);
  // Activated without a look at the bin's state, unlike in add_ghost(): this runs in a streaming
  // thread, so data is already flowing.
  pmf_pad_set_active(ghost, TRUE);
  PMF_DEBUG_OBJECT(bin, "new stream pad %s", name.get());
  pmf_element_add_pad(PMF_ELEMENT(bin), ghost);
}

// An SSRC demuxer's streaming thread: a new source gets a jitter buffer and a payload
// demuxer.
void new_ssrc_pad(PmfElement *demux, guint ssrc, PmfPad *pad, gpointer data) noexcept {
  auto *bin = PMF_RTP_BIN(data);
  BinState &s = state_of(bin);
  const guint id = session_id_of(demux);
  guint latency;
  {
    pmf::MutexGuard guard(&s.lock);
    latency = s.latency_ms;
  }
  PmfElement *jb = add_child(bin, PMF_TYPE_RTP_JITTER_BUFFER, id);
  g_object_set(jb, "latency", latency, NULL);
  g_signal_connect(jb, "request-pt-map", G_CALLBACK(request_pt_map), bin);
  PmfElement *ptdemux = add_child(bin, PMF_TYPE_RTP_PT_DEMUX, id);
  // Set before new_payload_type() is connected, since that callback reads it to name the pad. It
  // is stored without the + 1 of the session id, so an SSRC of 0 reads back as 0.
  g_object_set_qdata(G_OBJECT(ptdemux), ssrc_quark(), GUINT_TO_POINTER(ssrc));
  g_signal_connect(ptdemux, "request-pt-map", G_CALLBACK(request_pt_map), bin);
  g_signal_connect(ptdemux, "new-payload-type", G_CALLBACK(new_payload_type), bin);
  {
    pmf::MutexGuard guard(&s.lock);
    // From here on set_property() reaches this buffer too.
    s.sessions[id].jitterbuffers.push_back(jb);
  }
  // kAdopt takes over the reference the getter returns, and the holder drops it at the end of the
  // scope.
  pmf::ObjectRef<PmfPad> jb_sink(pmf::kAdopt, pmf_element_get_static_pad(jb, "sink"));
  pmf_pad_link(pad, jb_sink.get());
  pmf_element_link(jb, ptdemux);
  // The downstream element is started first, so that whatever the jitter buffer pushes meets a
  // payload demuxer that is already up.
  pmf_element_sync_state_with_parent(ptdemux);
  pmf_element_sync_state_with_parent(jb);
}

// The session's SSRC demuxer behind its "recv_rtp_src" (application thread).
void ensure_demux(PmfRtpBin *bin, guint id, PmfElement *session) {
  BinState &s = state_of(bin);
  {
    pmf::MutexGuard guard(&s.lock);
    // release_pad() leaves the demuxer in the bin, so a recv_rtp_sink pad requested again finds it
    // here.
    if (s.sessions[id].demux)
      return;
  }
  PmfElement *demux = add_child(bin, PMF_TYPE_RTP_SSRC_DEMUX, id);
  // Connected before the link is made, so that the first source cannot be missed.
  g_signal_connect(demux, "new-ssrc-pad", G_CALLBACK(new_ssrc_pad), bin);
  pmf::ObjectRef<PmfPad> src(pmf::kAdopt, pmf_element_get_static_pad(session, "recv_rtp_src"));
  pmf::ObjectRef<PmfPad> sink(pmf::kAdopt, pmf_element_get_static_pad(demux, "sink"));
  pmf_pad_link(src.get(), sink.get());
  pmf_element_sync_state_with_parent(demux);
  pmf::MutexGuard guard(&s.lock);
  s.sessions[id].demux = demux;
}

// A ghost pad of the bin named |name| from its template |templ| for the child's |target|.
PmfPad *add_ghost(PmfRtpBin *bin, const char *name, PmfPad *target, PmfStaticPadTemplate *tmpl) {
  PmfPadTemplate *templ =
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(bin), tmpl->name_template);
  PmfPad *ghost = pmf_ghost_pad_new_from_template(name, target, templ);
  // In a bin that is not running the pad stays inactive here; the bin's later state change
  // activates it along with the others.
  if (pmf::pmfrtpmanager::new_pads_start_active(PMF_ELEMENT(bin)))
    pmf_pad_set_active(ghost, TRUE);
  pmf_element_add_pad(PMF_ELEMENT(bin), ghost);
  return ghost;
}

// Application thread.
PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) noexcept {
  auto *bin = PMF_RTP_BIN(element);
  const char *tmpl_name = PMF_PAD_TEMPLATE_NAME_TEMPLATE(templ);
  struct Kind {
    PmfStaticPadTemplate *tmpl;
    const char *session_pad;
  };
  // Pairs each template that can be requested with the session's pad for the same role. The two
  // recv_rtp_src and send_rtp_src templates are absent, as the bin adds those pads itself, so a
  // request for them ends in NULL.
  const Kind kinds[] = {{&recv_rtp_sink_template, "recv_rtp_sink"},
                        {&recv_rtcp_sink_template, "recv_rtcp_sink"},
                        {&send_rtp_sink_template, "send_rtp_sink"},
                        {&send_rtcp_src_template, "send_rtcp_src"}};
  const Kind *kind = nullptr;
  for (const Kind &k : kinds)
    if (g_str_equal(tmpl_name, k.tmpl->name_template))
      kind = &k;
  if (!kind)
    return nullptr;
  // Used when the caller gives no name: the request is then for session 0.
  guint id = 0;
  if (name) {
    // Built from the session's pad name, so "recv_rtp_sink_3" is read with "recv_rtp_sink_%u" and
    // gives 3. A name of another kind or without a number does not yield the one value expected.
    const std::string format = std::string(kind->session_pad) + "_%u";
    if (std::sscanf(name, format.c_str(), &id) != 1) {
      PMF_WARNING_OBJECT(bin, "pad name %s is not of the form %s", name, tmpl_name);
      return nullptr;
    }
  }
  // Made from the id rather than taken from |name|, which may be NULL; an unnamed request gives
  // "recv_rtp_sink_0".
  pmf::GCharPtr pad_name(g_strdup_printf("%s_%u", kind->session_pad, id));
  // Checked before anything is made, so that a repeated request leaves no trace in the session or
  // the table.
  if (pmf::ObjectRef<PmfPad> existing(pmf::kAdopt,
                                      pmf_element_get_static_pad(element, pad_name.get()));
      existing) {
    PMF_WARNING_OBJECT(bin, "pad %s was already requested", pad_name.get());
    return nullptr;
  }
  PmfElement *session = ensure_session(bin, id);
  pmf::ObjectRef<PmfPad> target(pmf::kAdopt,
                                pmf_element_get_request_pad(session, kind->session_pad));
  if (!target)
    return nullptr;
  PmfPad *ghost = add_ghost(bin, pad_name.get(), target.get(), kind->tmpl);
  // The session's src pads are looked up only now, after its sink pad was requested, because
  // pmf_element_get_static_pad() finds just the pads that exist.
  if (kind->tmpl == &recv_rtp_sink_template) {
    ensure_demux(bin, id, session);
  } else if (kind->tmpl == &send_rtp_sink_template) {
    pmf::ObjectRef<PmfPad> src(pmf::kAdopt, pmf_element_get_static_pad(session, "send_rtp_src"));
    pmf::GCharPtr src_name(g_strdup_printf("send_rtp_src_%u", id));
    // Nobody requests this second pad: it comes with the sending sink, and release_pad() removes
    // it together with that sink.
    add_ghost(bin, src_name.get(), src.get(), &send_rtp_src_template);
  }
  return ghost;
}

// Application thread: the ghost pad goes, and the session's pad behind it.
void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  auto *bin = PMF_RTP_BIN(element);
  pmf::ObjectRef<PmfPad> target(pmf::kAdopt, pmf_ghost_pad_get_target(PMF_GHOST_PAD(pad)));
  PmfElement *session = nullptr;
  if (target) {
    pmf::ObjectRef<PmfElement> parent(pmf::kAdopt, pmf_pad_get_parent_element(target.get()));
    // Still valid once |parent| drops its reference, because the bin holds the session as its
    // child.
    session = parent.get();
    // The ghost lets go before the session's pad is released; |target| keeps that pad alive until
    // the end of the block.
    pmf_ghost_pad_set_target(PMF_GHOST_PAD(pad), nullptr);
    if (session && PMF_IS_RTP_SESSION(session)) {
      // Removes the send_rtp_src ghost that request_new_pad() added along with this sink, under a
      // name rebuilt from the session's id.
      if (g_str_equal(PMF_PAD_NAME(target.get()), "send_rtp_sink")) {
        pmf::GCharPtr src_name(g_strdup_printf("send_rtp_src_%u", session_id_of(session)));
        pmf::ObjectRef<PmfPad> src(pmf::kAdopt,
                                   pmf_element_get_static_pad(element, src_name.get()));
        if (src) {
          pmf_pad_set_active(src.get(), FALSE);
          pmf_element_remove_pad(element, src.get());
        }
      }
      pmf_element_release_request_pad(session, target.get());
    }
  }
  pmf_pad_set_active(pad, FALSE);
  pmf_element_remove_pad(element, pad);
  PMF_DEBUG_OBJECT(bin, "released a pad");
}

// Application thread: the action "get-internal-session" (transfer full, may be NULL).
GObject *get_internal_session(PmfRtpBin *bin, guint id) noexcept {
  BinState &s = state_of(bin);
  pmf::MutexGuard guard(&s.lock);
  auto it = s.sessions.find(id);
  if (it == s.sessions.end() || !it->second.session)
    return nullptr;
  // The object handed out is the session element itself. Its reference is taken while the lock
  // still protects the table entry.
  return G_OBJECT(g_object_ref(it->second.session));
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  BinState &s = state_of(PMF_RTP_BIN(object));
  switch (prop_id) {
    case PROP_LATENCY: {
      // References are collected under the lock and the properties set after it, since
      // g_object_set() runs the child's code and its notify handlers. The references keep the
      // buffers alive in between.
      std::vector<pmf::ObjectRef<PmfElement>> jitterbuffers;
      const guint latency = g_value_get_uint(value);
      {
        pmf::MutexGuard guard(&s.lock);
        // Serves the sources still to come, as new_ssrc_pad() reads it for each new buffer; the
        // loops below update the present ones.
        s.latency_ms = latency;
        for (auto &[id, session] : s.sessions)
          for (PmfElement *jb : session.jitterbuffers)
            jitterbuffers.emplace_back(pmf::kNewRef, jb);
      }
      for (auto &jb : jitterbuffers)
        g_object_set(jb.get(), "latency", latency, NULL);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  BinState &s = state_of(PMF_RTP_BIN(object));
  switch (prop_id) {
    case PROP_LATENCY: {
      pmf::MutexGuard guard(&s.lock);
      g_value_set_uint(value, s.latency_ms);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The session table holds plain pointers, so deleting it releases no element; the children
  // belong to the parent class.
  pmf_rtp_bin_private_delete(PMF_RTP_BIN(object));
  G_OBJECT_CLASS(pmf_rtp_bin_parent_class)->finalize(object);
}

guint new_session_signal(GObjectClass *klass, const char *name) {
  // The two arguments are the session id and the SSRC, in the order pass_on emits them.
  return g_signal_new(name, G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                      nullptr, G_TYPE_NONE, 2, G_TYPE_UINT, G_TYPE_UINT);
}

}  // namespace

static void pmf_rtp_bin_class_init(PmfRtpBinClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LATENCY,
      g_param_spec_uint("latency", "Buffer latency in ms",
                        "Default amount of ms to buffer in the jitterbuffers", 0, G_MAXUINT,
                        kDefaultLatency, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  signals[SIGNAL_REQUEST_PT_MAP] =
      g_signal_new("request-pt-map", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                   nullptr, nullptr, PMF_TYPE_CAPS, 2, G_TYPE_UINT, G_TYPE_UINT);
  // An action signal: the application emits it as a call, and the class handler supplies the
  // answer.
  signals[SIGNAL_GET_INTERNAL_SESSION] = g_signal_new_class_handler(
      "get-internal-session", G_TYPE_FROM_CLASS(klass),
      GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), G_CALLBACK(get_internal_session), nullptr,
      nullptr, nullptr, G_TYPE_OBJECT, 1, G_TYPE_UINT);
  for (const auto &f : kForwarded)
    signals[f.bin_signal] = new_session_signal(gobject_class, f.name);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  for (PmfStaticPadTemplate *tmpl :
       {&recv_rtp_sink_template, &recv_rtcp_sink_template, &send_rtp_sink_template,
        &recv_rtp_src_template, &send_rtcp_src_template, &send_rtp_src_template})
    pmf_element_class_add_static_pad_template(element_class, tmpl);
  pmf_element_class_set_details_simple(element_class, "RTP Bin", "Filter/Network/RTP",
                                       "Real-Time Transport Protocol bin",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_rtp_bin_init(PmfRtpBin *bin) {
  // Runs the constructors of the mutex and the map before anything can use the state; finalize()
  // holds the matching delete.
  pmf_rtp_bin_private_new(bin);
}
