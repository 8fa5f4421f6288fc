// "shout2send": an encoded stream sent to a streaming server through libshout.

#include "plugins-oskel/ext/shout2send/pmfshout2send.h"

#include <glib/gi18n-lib.h>
#include <pmf/pmftagsetter.h>
#include <shout/shout.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

// Feeds encoded audio buffers to a streaming server at the pace libshout asks for. start builds an
// unopened connection from the properties, set_caps records the format, and the first render opens
// the connection through connect, because the format is not known earlier. Tag events build a song
// text that is sent at once when connected and otherwise kept for connect to send. The connection
// and the connected flag are shared by these steps until stop frees the one and clears the other;
// finalize runs stop again before it frees the strings.
PMF_DEBUG_CATEGORY(shout2_debug);
#define PMF_CAT_DEFAULT shout2_debug

namespace {

// The template admits the same two media types that set_caps can map to a libshout format, so a
// type added here needs a branch there as well.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/ogg; audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ]"));

// GObject reserves property id 0, so PROP_0 only fills that place and the real ids start at 1.
enum {
  PROP_0,
  PROP_IP,
  PROP_PORT,
  PROP_PASSWORD,
  PROP_USERNAME,
  PROP_PUBLIC,
  PROP_STREAMNAME,
  PROP_DESCRIPTION,
  PROP_GENRE,
  PROP_PROTOCOL,
  PROP_MOUNT,
  PROP_URL
};

enum { SIGNAL_CONNECTION_PROBLEM, LAST_SIGNAL };
// Filled in class_init and indexed by the enum above; LAST_SIGNAL gives the array its size and
// must stay last.
guint signals[LAST_SIGNAL];

constexpr char kDefaultIp[] = "127.0.0.1";
constexpr int kDefaultPort = 8000;
// The source password a server installs with; only ever the property's default.
constexpr char kDefaultPassword[] = "vorpel";
constexpr char kDefaultUsername[] = "source";

// Typed guint16 to match the audio_format field they are stored in and compared with.
constexpr guint16 kFormatOgg = SHOUT_FORMAT_OGG;
constexpr guint16 kFormatMp3 = SHOUT_FORMAT_MP3;

// Empty because the tag setter interface gets no overrides here; implementing it is what gives
// event a merge mode to ask for.
void tag_setter_init(gpointer, gpointer) {}

// libshout's protocol for ours.
unsigned shout_protocol_of(PmfShout2SendProtocol protocol) {
  switch (protocol) {
    case SHOUT2SEND_PROTOCOL_XAUDIOCAST:
      return SHOUT_PROTOCOL_XAUDIOCAST;
    case SHOUT2SEND_PROTOCOL_ICY:
      return SHOUT_PROTOCOL_ICY;
    case SHOUT2SEND_PROTOCOL_HTTP:
    // A value outside the enum ends up as HTTP too, which is also the property's default.
    default:
      return SHOUT_PROTOCOL_HTTP;
  }
}

// Only for the debug line in connect; an Ogg stream is named "vorbis" there whatever codec it
// carries.
const char *format_name(guint16 format) {
  return format == kFormatOgg ? "vorbis" : format == kFormatMp3 ? "mp3" : "unknown";
}

// Streaming thread: sends |text| as the stream's "song"; libshout's result.
int send_song(PmfShout2send *sink, const char *text) {
  shout_metadata_t *metadata = shout_metadata_new();
  if (metadata == nullptr)
    return SHOUTERR_MALLOC;
  // The add and the send share one result, so the send is skipped when the add fails, and the
  // metadata is freed on either path.
  int ret = shout_metadata_add(metadata, "song", text);
  if (ret == SHOUTERR_SUCCESS)
    ret = shout_set_metadata_utf8(sink->conn, metadata);
  shout_metadata_free(metadata);
  return ret;
}

// Reads the error number from the connection, so it must run before any further libshout call on
// it and before it is freed. Handlers run synchronously in the calling thread, which is the
// streaming thread for both connect and render.
void emit_connection_problem(PmfShout2send *sink) {
  const int shout_errno = shout_get_errno(sink->conn);
  g_signal_emit(sink, signals[SIGNAL_CONNECTION_PROBLEM], 0, shout_errno);
}

}  // namespace

// Also defines pmf_shout2send_parent_class, through which event and finalize reach the base class.
G_DEFINE_TYPE_WITH_CODE(PmfShout2send, pmf_shout2send, PMF_TYPE_BASE_SINK,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, tag_setter_init))

GType pmf_shout2send_protocol_get_type(void) {
  // Zero means not registered yet. The g_once pair lets one thread register while others wait, and
  // the value table is static because GObject keeps using it after registration.
  static gsize type = 0;
  static const GEnumValue values[] = {
      {SHOUT2SEND_PROTOCOL_XAUDIOCAST, "Xaudiocast Protocol (icecast 1.3.x)", "xaudiocast"},
      {SHOUT2SEND_PROTOCOL_ICY, "Icy Protocol (ShoutCast)", "icy"},
      {SHOUT2SEND_PROTOCOL_HTTP, "Http Protocol (icecast 2.x)", "http"},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("PmfShout2SendProtocol", values));
  return type;
}

namespace {

// Rebuilds the "song" text from the artist and title seen so far, taking |tag| of |list|.
void set_shout_metadata(const PmfTagList *list, const gchar *tag, gpointer data) {
  PmfShout2send *sink = PMF_SHOUT2SEND(data);
  PMF_DEBUG_OBJECT(sink, "tag: %s being added", tag);
  const bool artist = strcmp(tag, PMF_TAG_ARTIST) == 0;
  const bool title = strcmp(tag, PMF_TAG_TITLE) == 0;
  // The type check comes before the string read, so an artist or title tag registered with another
  // type is passed over and the text is rebuilt from what is already held.
  if ((artist || title) && pmf_tag_get_type(tag) == G_TYPE_STRING) {
    gchar *value = nullptr;
    if (!pmf_tag_list_get_string(list, tag, &value)) {
      PMF_DEBUG_OBJECT(sink, "Error reading \"%s\" tag value", tag);
      // Leaves the earlier artist, title and song text as they were.
      return;
    }
    gchar **field = artist ? &sink->songartist : &sink->songtitle;
    // The field takes over the new string, so the old one is freed first; the last one held is
    // freed in finalize.
    g_free(*field);
    *field = value;
  }
  g_free(sink->songmetadata);
  // A part not seen yet reads "Unknown": an artist "A" alone gives "A - Unknown", and a later
  // title "B" gives "A - B". Because the parts are kept in the sink, they may arrive in separate
  // tag events.
  sink->songmetadata = g_strdup_printf("%s - %s", sink->songartist ? sink->songartist : "Unknown",
                                       sink->songtitle ? sink->songtitle : "Unknown");
  PMF_DEBUG_OBJECT(sink, "shout metadata is now: %s", sink->songmetadata);
}

// Streaming thread.
gboolean set_caps(PmfBaseSink *basesink, PmfCaps *caps) noexcept {
  PmfShout2send *sink = PMF_SHOUT2SEND(basesink);
  // Only the first structure is looked at, and its name alone decides the format; the name belongs
  // to the caps and is not freed.
  const gchar *mimetype = pmf_structure_get_name(pmf_caps_get_structure(caps, 0));
  PMF_DEBUG_OBJECT(sink, "mimetype of caps given is: %s", mimetype);
  if (strcmp(mimetype, "audio/mpeg") == 0)
    sink->audio_format = kFormatMp3;
  else if (strcmp(mimetype, "application/ogg") == 0)
    sink->audio_format = kFormatOgg;
  else
    return FALSE;
  return TRUE;
}

// Streaming thread.
gboolean event(PmfBaseSink *basesink, PmfEvent *ev) noexcept {
  PmfShout2send *sink = PMF_SHOUT2SEND(basesink);
  if (PMF_EVENT_TYPE(ev) == PMF_EVENT_TAG) {
    // Tags of an Ogg stream are ignored here. The format field starts at zero, which is Ogg, so
    // tags that arrive before MP3 caps are ignored as well.
    if (sink->audio_format == kFormatMp3) {
      PmfTagList *list = nullptr;
      pmf_event_parse_tag(ev, &list);
      pmf_tag_list_insert(sink->tags, list,
                          pmf_tag_setter_get_tag_merge_mode(PMF_TAG_SETTER(sink)));
      // Runs once per tag in the event, so the text is complete only after the loop; sending it
      // afterwards gives the server one update per event instead of one per tag.
      pmf_tag_list_foreach(list, set_shout_metadata, sink);
      // Before the connection opens the text just stays in the sink, and connect sends it.
      if (sink->songmetadata && sink->connected) {
        PMF_DEBUG_OBJECT(sink, "metadata now: %s", sink->songmetadata);
        if (send_song(sink, sink->songmetadata) != SHOUTERR_SUCCESS)
          PMF_WARNING_OBJECT(sink, "could not send the song text: %s", shout_get_error(sink->conn));
      }
    }
    // Tag events end here for both formats and are not handed to the parent class.
    return TRUE;
  }
  PmfBaseSinkClass *parent = PMF_BASE_SINK_CLASS(pmf_shout2send_parent_class);
  return parent->event ? parent->event(basesink, ev) : TRUE;
}

// State-change thread: a fresh connection configured from the properties, not opened yet.
gboolean start(PmfBaseSink *basesink) noexcept {
  PmfShout2send *sink = PMF_SHOUT2SEND(basesink);
  // libshout's global setup runs once per process however many sinks start; the nonzero value
  // stored afterwards marks it done and releases waiting threads.
  static gsize shout_ready = 0;
  if (g_once_init_enter(&shout_ready)) {
    shout_init();
    g_once_init_leave(&shout_ready, 1);
  }
  PMF_DEBUG_OBJECT(sink, "starting");
  sink->conn = shout_new();
  if (sink->conn == nullptr) {
    // There is no connection to ask for an error text yet, so the message is made from ENOMEM.
    PMF_ELEMENT_ERROR(sink, LIBRARY, SETTINGS, (NULL),
                      ("Error setting %s: %s", "connection", g_strerror(ENOMEM)));
    return FALSE;
  }
  shout_t *conn = sink->conn;
  // Names the setting being applied when a step jumps to the shared failure path, where it becomes
  // part of the error message.
  const char *setting = nullptr;

  PMF_DEBUG_OBJECT(sink, "setting protocol: %d", sink->protocol);
  if (shout_set_protocol(conn, shout_protocol_of(sink->protocol)) != SHOUTERR_SUCCESS) {
    setting = "protocol";
    goto failed;
  }
  PMF_DEBUG_OBJECT(sink, "setting ip: %s", sink->ip);
  if (shout_set_host(conn, sink->ip) != SHOUTERR_SUCCESS) {
    setting = "ip";
    goto failed;
  }
  PMF_DEBUG_OBJECT(sink, "setting port: %u", guint16(sink->port));
  // The property's range of 1 to 65535 fits guint16, so the cast loses nothing.
  if (shout_set_port(conn, guint16(sink->port)) != SHOUTERR_SUCCESS) {
    setting = "port";
    goto failed;
  }
  PMF_DEBUG_OBJECT(sink, "setting password");
  if (shout_set_password(conn, sink->password) != SHOUTERR_SUCCESS) {
    setting = "password";
    goto failed;
  }
  PMF_DEBUG_OBJECT(sink, "setting public: %d", sink->ispublic ? 1 : 0);
  if (shout_set_public(conn, sink->ispublic ? 1 : 0) != SHOUTERR_SUCCESS) {
    setting = "public";
    goto failed;
  }
  PMF_DEBUG_OBJECT(sink, "setting streamname: %s", sink->streamname);
  if (shout_set_meta(conn, SHOUT_META_NAME, sink->streamname) != SHOUTERR_SUCCESS) {
    setting = "streamname";
    goto failed;
  }
  PMF_DEBUG_OBJECT(sink, "setting description: %s", sink->description);
  if (shout_set_meta(conn, SHOUT_META_DESCRIPTION, sink->description) != SHOUTERR_SUCCESS) {
    setting = "description";
    goto failed;
  }
  PMF_DEBUG_OBJECT(sink, "setting genre: %s", sink->genre);
  if (shout_set_meta(conn, SHOUT_META_GENRE, sink->genre) != SHOUTERR_SUCCESS) {
    setting = "genre";
    goto failed;
  }
  PMF_DEBUG_OBJECT(sink, "setting mount: %s", sink->mount);
  if (shout_set_mount(conn, sink->mount) != SHOUTERR_SUCCESS) {
    setting = "mount";
    goto failed;
  }
  PMF_DEBUG_OBJECT(sink, "setting username: %s", sink->username);
  if (shout_set_user(conn, sink->username) != SHOUTERR_SUCCESS) {
    setting = "username";
    goto failed;
  }
  {
    gchar *version = pmf_version_string();
    PMF_DEBUG_OBJECT(sink, "setting agent: %s", version);
    const int ret = shout_set_agent(conn, version);
    // Freed before the result is checked, so the failure jump does not leak it.
    g_free(version);
    if (ret != SHOUTERR_SUCCESS) {
      setting = "agent";
      goto failed;
    }
  }
  return TRUE;

failed:
  // The error text belongs to the connection, so the message is posted before the connection is
  // freed.
  PMF_ELEMENT_ERROR(sink, LIBRARY, SETTINGS, (NULL),
                    ("Error setting %s: %s", setting, shout_get_error(conn)));
  // The base class does not stop what failed to start.
  shout_free(conn);
  sink->conn = nullptr;
  return FALSE;
}

// State-change thread.
gboolean stop(PmfBaseSink *basesink) noexcept {
  PmfShout2send *sink = PMF_SHOUT2SEND(basesink);
  // The check lets stop run again without harm, as it does when finalize follows a normal stop, or
  // after a start that failed and cleared the pointer.
  if (sink->conn) {
    // Closing is harmless on a connection that never opened.
    shout_close(sink->conn);
    shout_free(sink->conn);
    sink->conn = nullptr;
  }
  g_free(sink->songmetadata);
  // Cleared along with the connected flag, so the next start opens a new connection and does not
  // resend this text.
  sink->songmetadata = nullptr;
  sink->connected = FALSE;
  return TRUE;
}

// Streaming thread: opens the connection; FALSE after posting the error.
bool connect(PmfShout2send *sink) {
  PMF_DEBUG_OBJECT(sink, "Connection format is: %s", format_name(sink->audio_format));
  // Must come before shout_open. A failure here posts an error but emits no signal, since the
  // server has not been contacted.
  if (shout_set_content_format(sink->conn, sink->audio_format, SHOUT_USAGE_AUDIO, nullptr) !=
      SHOUTERR_SUCCESS) {
    PMF_ELEMENT_ERROR(sink, LIBRARY, SETTINGS, (NULL),
                      ("Error setting connection format: %s", shout_get_error(sink->conn)));
    return false;
  }
  if (shout_open(sink->conn) != SHOUTERR_SUCCESS) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, (_("Could not connect to server")),
                      ("shout_open() failed: err=%s", shout_get_error(sink->conn)));
    emit_connection_problem(sink);
    return false;
  }
  PMF_DEBUG_OBJECT(sink, "connected to server");
  // Set only after a successful open, so a failed attempt leaves it FALSE.
  sink->connected = TRUE;
  if (sink->songmetadata) {
    PMF_DEBUG_OBJECT(sink, "shout metadata now: %s", sink->songmetadata);
    // A song text that cannot be sent is only logged; the audio goes on without it.
    if (send_song(sink, sink->songmetadata) != SHOUTERR_SUCCESS)
      PMF_WARNING_OBJECT(sink, "could not send the song text: %s", shout_get_error(sink->conn));
  }
  return true;
}

// Streaming thread.
PmfFlowReturn render(PmfBaseSink *basesink, PmfBuffer *buf) noexcept {
  PmfShout2send *sink = PMF_SHOUT2SEND(basesink);
  if (!sink->connected && !connect(sink))
    return PMF_FLOW_ERROR;

  // Milliseconds until the server should get more data; zero or less means it is due now. A delay
  // of 20 becomes 20 * PMF_MSECOND for the timer.
  const int delay = shout_delay(sink->conn);
  if (delay > 0) {
    PMF_LOG_OBJECT(sink, "waiting %d msec", delay);
    // A wait that runs its full time falls through to the send. A result of -1 means unlock
    // interrupted it, and the buffer is then held in the preroll wait: on PMF_FLOW_OK it is sent
    // without waiting out the rest of the delay, otherwise it is dropped and that result returned.
    if (pmf_poll_wait(sink->timer, PMF_MSECOND * PmfClockTime(delay)) == -1) {
      PMF_LOG_OBJECT(sink, "unlocked");
      const PmfFlowReturn fret = pmf_base_sink_wait_preroll(basesink);
      if (fret != PMF_FLOW_OK)
        return fret;
    }
  } else {
    PMF_LOG_OBJECT(sink, "we're %d msec late", -delay);
  }

  PMF_LOG_OBJECT(sink, "sending %u bytes of data", PMF_BUFFER_SIZE(buf));
  if (shout_send(sink->conn, PMF_BUFFER_DATA(buf), PMF_BUFFER_SIZE(buf)) != SHOUTERR_SUCCESS) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE, (NULL),
                      ("shout_send() failed: %s", shout_get_error(sink->conn)));
    // The error is posted first and the signal follows, in the same order as in connect.
    emit_connection_problem(sink);
    return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_OK;
}

// Application thread: wakes a pacing wait.
gboolean unlock(PmfBaseSink *basesink) noexcept {
  PmfShout2send *sink = PMF_SHOUT2SEND(basesink);
  PMF_DEBUG_OBJECT(sink, "unlock");
  // Flushing stays set, so later waits are cut short as well until unlock_stop clears it.
  pmf_poll_set_flushing(sink->timer, TRUE);
  return TRUE;
}

// The counterpart of unlock: the timer can wait again, so render goes back to pacing.
gboolean unlock_stop(PmfBaseSink *basesink) noexcept {
  PmfShout2send *sink = PMF_SHOUT2SEND(basesink);
  PMF_DEBUG_OBJECT(sink, "unlock_stop");
  pmf_poll_set_flushing(sink->timer, FALSE);
  return TRUE;
}

// The field owns its copy. A NULL value is stored as NULL, since g_value_dup_string returns NULL
// for it and g_free accepts it next time.
void replace_string(gchar **field, const GValue *value) {
  g_free(*field);
  *field = g_value_dup_string(value);
}

// Only stores the values. A change made while the connection exists takes effect at the next
// start, which configures a new one.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfShout2send *sink = PMF_SHOUT2SEND(object);
  switch (prop_id) {
    case PROP_IP:
      replace_string(&sink->ip, value);
      break;
    case PROP_PORT:
      sink->port = g_value_get_int(value);
      break;
    case PROP_PASSWORD:
      replace_string(&sink->password, value);
      break;
    case PROP_USERNAME:
      replace_string(&sink->username, value);
      break;
    case PROP_PUBLIC:
      sink->ispublic = g_value_get_boolean(value);
      break;
    case PROP_STREAMNAME:
      replace_string(&sink->streamname, value);
      break;
    case PROP_DESCRIPTION:
      replace_string(&sink->description, value);
      break;
    case PROP_GENRE:
      replace_string(&sink->genre, value);
      break;
    case PROP_PROTOCOL:
      sink->protocol = PmfShout2SendProtocol(g_value_get_enum(value));
      break;
    case PROP_MOUNT:
      replace_string(&sink->mount, value);
      break;
    case PROP_URL:
      replace_string(&sink->url, value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The string setters copy, so a caller's value stays valid after the property changes.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfShout2send *sink = PMF_SHOUT2SEND(object);
  switch (prop_id) {
    case PROP_IP:
      g_value_set_string(value, sink->ip);
      break;
    case PROP_PORT:
      g_value_set_int(value, sink->port);
      break;
    case PROP_PASSWORD:
      g_value_set_string(value, sink->password);
      break;
    case PROP_USERNAME:
      g_value_set_string(value, sink->username);
      break;
    case PROP_PUBLIC:
      g_value_set_boolean(value, sink->ispublic);
      break;
    case PROP_STREAMNAME:
      g_value_set_string(value, sink->streamname);
      break;
    case PROP_DESCRIPTION:
      g_value_set_string(value, sink->description);
      break;
    case PROP_GENRE:
      g_value_set_string(value, sink->genre);
      break;
    case PROP_PROTOCOL:
      g_value_set_enum(value, sink->protocol);
      break;
    case PROP_MOUNT:
      g_value_set_string(value, sink->mount);
      break;
    case PROP_URL:
      g_value_set_string(value, sink->url);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// stop goes first because it releases the connection and the song text, which is why songmetadata
// is not in the list below. The parent's finalize goes last, when nothing here needs the instance
// any more.
void finalize(GObject *object) noexcept {
  PmfShout2send *sink = PMF_SHOUT2SEND(object);
  stop(PMF_BASE_SINK(sink));
  for (gchar **field :
       {&sink->ip, &sink->password, &sink->username, &sink->streamname, &sink->description,
        &sink->genre, &sink->mount, &sink->url, &sink->songartist, &sink->songtitle})
    g_free(*field);
  pmf_tag_list_free(sink->tags);
  pmf_poll_free(sink->timer);
  G_OBJECT_CLASS(pmf_shout2send_parent_class)->finalize(object);
}

// The name doubles as the nickname. G_PARAM_STATIC_STRINGS makes GObject keep the pointers without
// copying, so callers must pass strings that live as long as the class, such as literals.
GParamSpec *string_property(const char *name, const char *blurb, const char *default_value) {
  return g_param_spec_string(name, name, blurb, default_value,
                             GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}

}  // namespace

static void pmf_shout2send_class_init(PmfShout2sendClass *klass) {
  // Skips the setup when the category already exists.
  if (!shout2_debug)
    PMF_DEBUG_CATEGORY_INIT(shout2_debug, "shout2", 0, "shout2send element");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, PROP_IP, string_property("ip", "ip", kDefaultIp));
  g_object_class_install_property(
      gobject_class, PROP_PORT,
      g_param_spec_int("port", "port", "port", 1, 65535, kDefaultPort, rw));
  g_object_class_install_property(gobject_class, PROP_PASSWORD,
                                  string_property("password", "password", kDefaultPassword));
  g_object_class_install_property(gobject_class, PROP_USERNAME,
                                  string_property("username", "username", kDefaultUsername));
  g_object_class_install_property(
      gobject_class, PROP_PUBLIC,
      g_param_spec_boolean("public", "public",
                           "If the stream should be listed on the server's stream directory", FALSE,
                           rw));
  g_object_class_install_property(gobject_class, PROP_STREAMNAME,
                                  string_property("streamname", "name of the stream", ""));
  g_object_class_install_property(gobject_class, PROP_DESCRIPTION,
                                  string_property("description", "description", ""));
  g_object_class_install_property(gobject_class, PROP_GENRE, string_property("genre", "genre", ""));
  g_object_class_install_property(
      gobject_class, PROP_PROTOCOL,
      g_param_spec_enum("protocol", "protocol", "Connection Protocol to use",
                        PMF_TYPE_SHOUT2SEND_PROTOCOL, SHOUT2SEND_PROTOCOL_HTTP, rw));
  g_object_class_install_property(gobject_class, PROP_MOUNT, string_property("mount", "mount", ""));
  g_object_class_install_property(gobject_class, PROP_URL, string_property("url", "url", ""));

  // The handler gets one int, libshout's error number. G_SIGNAL_RUN_LAST runs the class's
  // connection_problem after the handlers connected normally.
  signals[SIGNAL_CONNECTION_PROBLEM] =
      g_signal_new("connection-problem", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfShout2sendClass, connection_problem), nullptr, nullptr,
                   g_cclosure_marshal_VOID__INT, G_TYPE_NONE, 1, G_TYPE_INT);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Icecast network sink", "Sink/Network",
                                       "Sends data to an icecast server",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *basesink_class = PMF_BASE_SINK_CLASS(klass);
  basesink_class->start = start;
  basesink_class->stop = stop;
  basesink_class->render = render;
  basesink_class->event = event;
  basesink_class->set_caps = set_caps;
  basesink_class->unlock = unlock;
  basesink_class->unlock_stop = unlock_stop;
}

// Property defaults given to class_init are not applied to a new instance, so they are repeated
// here and the two must agree. Fields left out start at zero: no connection, not connected, Ogg
// format, no song text.
static void pmf_shout2send_init(PmfShout2send *sink) {
  // Render is paced by libshout's delay, so the base class's own synchronisation is turned off.
  pmf_base_sink_set_sync(PMF_BASE_SINK(sink), FALSE);
  sink->timer = pmf_poll_new_timer();
  sink->ip = g_strdup(kDefaultIp);
  sink->port = kDefaultPort;
  sink->password = g_strdup(kDefaultPassword);
  sink->username = g_strdup(kDefaultUsername);
  sink->streamname = g_strdup("");
  sink->description = g_strdup("");
  sink->genre = g_strdup("");
  sink->mount = g_strdup("");
  sink->url = g_strdup("");
  sink->protocol = SHOUT2SEND_PROTOCOL_HTTP;
  sink->tags = pmf_tag_list_new();
}
