// "rfbsrc": frames of a VNC server's framebuffer, one per complete update.

#include "plugins-teskor/pmf/librfb/pmfrfbsrc.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "plugins-teskor/pmf/librfb/rfbclient.h"
#include "plugins-teskor/pmf/librfb/rfbsocket.h"

// Delivers a region of a VNC server's screen as raw RGB buffers and passes navigation events back
// to the server. start copies the properties, connects, fixes the region and caps and asks for a
// first full update; create then waits for an update, copies the region into a buffer and asks for
// the next, so one request is outstanding at a time. unlock breaks off a waiting create and
// unlock_stop allows waiting again. Properties live in the public struct under the object lock,
// connection state in the private struct, and stop takes the connection down.
PMF_DEBUG_CATEGORY(pmf_rfb_src_debug);
#define PMF_CAT_DEFAULT pmf_rfb_src_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-rgb, bpp = (int) { 16, 32 }, depth = (int) { 16, 24 }, "
                    "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
                    "framerate = (fraction) [ 0/1, 2147483647/1 ]"));

// GObject reserves id 0, so the properties begin at 1.
enum {
  PROP_0,
  PROP_HOST,
  PROP_PORT,
  PROP_VERSION,
  PROP_PASSWORD,
  PROP_OFFSET_X,
  PROP_OFFSET_Y,
  PROP_WIDTH,
  PROP_HEIGHT,
  PROP_INCREMENTAL,
  PROP_USE_COPYRECT,
  PROP_SHARED,
  PROP_VIEW_ONLY,
};

constexpr const char *kDefaultHost = "127.0.0.1";
constexpr int kDefaultPort = 5900;
constexpr const char *kDefaultVersion = "3.3";

// The connection, from start to stop. The streaming thread reads; navigation events write
// through the stream's own lock; unlock interrupts from the state-change thread.
struct PmfRfbSrcPrivate {
  // Declared before client, which is built on it, so that destruction, in reverse order, ends the
  // client first.
  pmf::librfb::SocketStream stream;
  std::unique_ptr<pmf::librfb::RfbClient> client;  // set by start, cleared by stop
  // The region sent, in framebuffer pixels; fixed by start.
  int x = 0, y = 0, width = 0, height = 0;
  pmf::ObjectLocked<PmfCaps *> caps{nullptr};  // of the frames, made by start
  bool incremental = true;                     // copied from the property at start
  bool view_only = false;                      // copied from the property at start
  std::atomic<int> button_mask{0};             // buttons held, from navigation events
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfRfbSrc, pmf_rfb_src, PMF_TYPE_PUSH_SRC)
PMF_DEFINE_CXX_PRIVATE(PmfRfbSrc, pmf_rfb_src, PmfRfbSrcPrivate)

namespace {

PmfRfbSrcPrivate *priv_of(PmfRfbSrc *src) {
  return static_cast<PmfRfbSrcPrivate *>(pmf_rfb_src_get_instance_private(src));
}

// The minor version asked for by the "version" property: 3, 7 or 8, or -1.
int minor_of(const char *version) {
  // Both set_property and start go through this, so the accepted versions are listed in one place;
  // a null version compares unequal and gives -1.
  if (g_strcmp0(version, "3.3") == 0)
    return 3;
  if (g_strcmp0(version, "3.7") == 0)
    return 7;
  if (g_strcmp0(version, "3.8") == 0)
    return 8;
  return -1;
}

PmfCaps *make_caps(const pmf::librfb::VideoLayout &l, int width, int height) {
  // Caps integers are signed, so a mask with the top bit set, such as 0xFF000000, goes in as the
  // negative number with the same bits. The frame rate is 0/1 because updates come when the server
  // sends them, not at a fixed pace.
  return pmf_caps_new_simple(
      "video/x-raw-rgb", "bpp", G_TYPE_INT, l.bpp, "depth", G_TYPE_INT, l.depth, "endianness",
      G_TYPE_INT, l.endianness, "red_mask", G_TYPE_INT, gint(l.red_mask), "green_mask", G_TYPE_INT,
      gint(l.green_mask), "blue_mask", G_TYPE_INT, gint(l.blue_mask), "width", G_TYPE_INT, width,
      "height", G_TYPE_INT, height, "framerate", PMF_TYPE_FRACTION, 0, 1, NULL);
}

// State-change thread.
gboolean stop(PmfBaseSrc *bsrc) noexcept {
  PmfRfbSrcPrivate *priv = priv_of(PMF_RFB_SRC(bsrc));
  // Also called by start after a failed connection step and by finalize, so the client and caps
  // may be missing; reset and the null check below allow for that.
  priv->stream.close();
  priv->client.reset();
  PmfCaps *caps;
  {
    pmf::MutexGuard guard(pmf::object_lock(bsrc));
    // Swapped out under the lock and released outside it, so a get_caps on another thread either
    // gets its own reference first or finds null.
    caps = std::exchange(priv->caps.get(bsrc), nullptr);
  }
  if (caps)
    pmf_caps_unref(caps);
  return TRUE;
}

// The frames' caps once start knew the server's format, so that the first caps negotiated are
// those; the template before. Any thread, takes the object lock.
PmfCaps *get_caps(PmfBaseSrc *bsrc) noexcept {
  PmfRfbSrcPrivate *priv = priv_of(PMF_RFB_SRC(bsrc));
  {
    pmf::MutexGuard guard(pmf::object_lock(bsrc));
    // The reference is taken while the lock is held; otherwise stop could release the caps in
    // between.
    if (PmfCaps *caps = priv->caps.get(bsrc))
      return pmf_caps_ref(caps);
  }
  return pmf_caps_copy(pmf_pad_get_pad_template_caps(PMF_BASE_SRC_PAD(bsrc)));
}

// State-change thread.
gboolean start(PmfBaseSrc *bsrc) noexcept {
  PmfRfbSrc *src = PMF_RFB_SRC(bsrc);
  PmfRfbSrcPrivate *priv = priv_of(src);
  pmf::librfb::ClientOptions options;
  std::string host;
  int port, offset_x, offset_y, width, height;
  {
    // One consistent copy of the properties, strings included, since set_property may free them
    // from another thread. The lock is let go before the network calls, which can block.
    pmf::MutexGuard guard(pmf::object_lock(src));
    options.version_minor = minor_of(src->version);
    options.password = src->password ? src->password : "";
    options.shared = src->shared;
    options.use_copyrect = src->use_copyrect;
    host = src->host ? src->host : "";
    port = src->port;
    offset_x = src->offset_x;
    offset_y = src->offset_y;
    width = src->width;
    height = src->height;
    // Later changes of these two properties take effect at the next start.
    priv->incremental = src->incremental;
    priv->view_only = src->view_only;
  }
  if (options.version_minor < 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, SETTINGS, ("Unsupported RFB version"),
                      ("\"version\" must be 3.3, 3.7 or 3.8"));
    return FALSE;
  }
  std::string error;
  if (!priv->stream.open(host, port, &error)) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("%s", error.c_str()), (NULL));
    return FALSE;
  }
  priv->client = std::make_unique<pmf::librfb::RfbClient>(priv->stream);
  if (!priv->client->connect(options, &error)) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("%s", error.c_str()), (NULL));
    // Undoes the open and drops the half-connected client before failure is reported, so nothing
    // of this attempt stays behind.
    stop(bsrc);
    return FALSE;
  }
  const int fb_width = priv->client->width(), fb_height = priv->client->height();
  // Clamped so that at least one pixel is left, and a size of 0 means up to the edge. On a
  // framebuffer 1024 pixels wide, offset 1000 with width 100 gives x 1000 and width 24; width 0
  // gives 24 as well.
  priv->x = std::min(offset_x, fb_width - 1);
  priv->y = std::min(offset_y, fb_height - 1);
  priv->width = width > 0 ? std::min(width, fb_width - priv->x) : fb_width - priv->x;
  priv->height = height > 0 ? std::min(height, fb_height - priv->y) : fb_height - priv->y;
  PMF_INFO_OBJECT(src, "connected to \"%s\" (RFB 3.%d), %dx%d, frames of %dx%d at %d,%d",
                  priv->client->name().c_str(), priv->client->version_minor(), fb_width, fb_height,
                  priv->width, priv->height, priv->x, priv->y);
  PmfCaps *caps = make_caps(priv->client->layout(), priv->width, priv->height);
  {
    pmf::MutexGuard guard(pmf::object_lock(src));
    // From here get_caps returns the real format instead of the template.
    priv->caps.get(src) = caps;
  }
  // The first request is not incremental, as the client has no picture yet to apply changes to;
  // create sends the later ones.
  if (!priv->client->request_update(false, priv->x, priv->y, priv->width, priv->height)) {
    PMF_ELEMENT_ERROR(src, RESOURCE, WRITE, ("Could not ask the server for a frame"), (NULL));
    stop(bsrc);
    return FALSE;
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn create(PmfPushSrc *psrc, PmfBuffer **buf) noexcept {
  PmfRfbSrc *src = PMF_RFB_SRC(psrc);
  PmfRfbSrcPrivate *priv = priv_of(src);
  // Null after an update broke off, until the next start makes a new connection.
  if (!priv->client)
    return PMF_FLOW_WRONG_STATE;
  // An interruption while waiting leaves the connection in step for later.
  if (!priv->stream.wait_readable() && priv->stream.interrupted())
    return PMF_FLOW_WRONG_STATE;
  std::string error;
  // A wait that failed without an interruption also arrives here, so that read_update supplies the
  // error text.
  if (!priv->client->read_update(&error)) {
    // An interruption by unlock is an ordinary stop and ends quietly; anything else is posted as
    // an error. Either way the client goes, and further calls return at the check on top.
    const bool interrupted = priv->stream.interrupted();
    // A message cut short cannot be resumed.
    priv->client.reset();
    if (interrupted)
      return PMF_FLOW_WRONG_STATE;
    PMF_ELEMENT_ERROR(src, RESOURCE, READ, ("%s", error.c_str()), (NULL));
    return PMF_FLOW_ERROR;
  }
  // Set by start, before the streaming thread runs, and dropped only after it stopped.
  PmfCaps *caps;
  {
    pmf::MutexGuard guard(pmf::object_lock(src));
    caps = priv->caps.get(src);
  }
  const int row = priv->width * priv->client->format().bytes_per_pixel();
  PmfBuffer *out = pmf_buffer_new_and_alloc(guint(row) * guint(priv->height));
  priv->client->copy_region(priv->x, priv->y, priv->width, priv->height, PMF_BUFFER_DATA(out));
  pmf_buffer_set_caps(out, caps);
  // Asking now, before the buffer is handed over, lets the server prepare the next frame while
  // this one is used downstream.
  if (!priv->client->request_update(priv->incremental, priv->x, priv->y, priv->width,
                                    priv->height)) {
    // |buf| has not been set yet, so the buffer is still this function's to release.
    pmf_buffer_unref(out);
    if (priv->stream.interrupted())
      return PMF_FLOW_WRONG_STATE;
    PMF_ELEMENT_ERROR(src, RESOURCE, WRITE, ("Could not ask the server for a frame"), (NULL));
    return PMF_FLOW_ERROR;
  }
  *buf = out;
  return PMF_FLOW_OK;
}

// Any thread.
gboolean unlock(PmfBaseSrc *bsrc) noexcept {
  // Makes a wait or read in create give up; create then sees interrupted() and returns
  // WRONG_STATE.
  priv_of(PMF_RFB_SRC(bsrc))->stream.interrupt();
  return TRUE;
}

gboolean unlock_stop(PmfBaseSrc *bsrc) noexcept {
  // Without this the stream would stay interrupted and create would go on returning WRONG_STATE.
  priv_of(PMF_RFB_SRC(bsrc))->stream.resume();
  return TRUE;
}

// Button number of a navigation event as a bit of the RFB button mask.
int button_bit(const PmfStructure *s) {
  gint button = 0;
  // The RFB mask has eight bits, so button 1 is 1, button 3 is 4 and button 8 is 128; any other
  // number gives 0 and changes nothing.
  if (!pmf_structure_get_int(s, "button", &button) || button < 1 || button > 8)
    return 0;
  return 1 << (button - 1);
}

// Navigation events, from the thread that sends them. The client exists while the element is
// started; stop runs only after the pad is deactivated, so no event overlaps it.
gboolean event(PmfBaseSrc *bsrc, PmfEvent *ev) noexcept {
  PmfRfbSrc *src = PMF_RFB_SRC(bsrc);
  PmfRfbSrcPrivate *priv = priv_of(src);
  // Events other than navigation go to the base class, which this override would otherwise cut
  // off.
  if (PMF_EVENT_TYPE(ev) != PMF_EVENT_NAVIGATION)
    return PMF_BASE_SRC_CLASS(pmf_rfb_src_parent_class)->event(bsrc, ev);
  pmf::librfb::RfbClient *client = priv->client.get();
  if (priv->view_only || client == nullptr)
    return FALSE;
  const PmfStructure *s = pmf_event_get_structure(ev);
  const char *type = pmf_structure_get_string(s, "event");
  if (type == nullptr)
    return FALSE;
  if (g_str_has_prefix(type, "key-")) {
    const std::uint32_t keysym = pmf::librfb::keysym_from_name(pmf_structure_get_string(s, "key"));
    if (keysym == 0)
      return FALSE;
    // A "key-" event other than a press is sent as a release.
    return client->send_key(g_strcmp0(type, "key-press") == 0, keysym);
  }
  if (!g_str_has_prefix(type, "mouse-"))
    return FALSE;
  gdouble px = 0, py = 0;
  pmf_structure_get_double(s, "pointer_x", &px);
  pmf_structure_get_double(s, "pointer_y", &py);
  // RFB pointer messages carry all held buttons, not changes, so the mask is kept between events.
  // With button 1 held, pressing 3 gives 5 and releasing 1 leaves 4; a move sends the mask as it
  // stands, which makes dragging work.
  int mask = priv->button_mask.load();
  if (g_strcmp0(type, "mouse-button-press") == 0)
    mask |= button_bit(s);
  else if (g_strcmp0(type, "mouse-button-release") == 0)
    mask &= ~button_bit(s);
  priv->button_mask.store(mask);
  // Events count from the corner of the sent region and the server from the framebuffer's, hence
  // the offsets: 10.7 with x 100 becomes 110.
  return client->send_pointer(mask, int(px) + priv->x, int(py) + priv->y);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRfbSrc *src = PMF_RFB_SRC(object);
  // The same lock start copies under, so it never sees a string being replaced.
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_HOST:
      g_free(src->host);
      src->host = g_value_dup_string(value);
      break;
    case PROP_PORT:
      src->port = g_value_get_int(value);
      break;
    case PROP_VERSION:
      // A refused version leaves the earlier value in place.
      if (minor_of(g_value_get_string(value)) < 0) {
        g_warning("rfbsrc: unsupported version \"%s\" (3.3, 3.7 or 3.8)",
                  g_value_get_string(value));
        break;
      }
      g_free(src->version);
      src->version = g_value_dup_string(value);
      break;
    case PROP_PASSWORD:
      g_free(src->password);
      src->password = g_value_dup_string(value);
      break;
    case PROP_OFFSET_X:
      src->offset_x = g_value_get_int(value);
      break;
    case PROP_OFFSET_Y:
      src->offset_y = g_value_get_int(value);
      break;
    case PROP_WIDTH:
      src->width = g_value_get_int(value);
      break;
    case PROP_HEIGHT:
      src->height = g_value_get_int(value);
      break;
    case PROP_INCREMENTAL:
      src->incremental = g_value_get_boolean(value);
      break;
    case PROP_USE_COPYRECT:
      src->use_copyrect = g_value_get_boolean(value);
      break;
    case PROP_SHARED:
      src->shared = g_value_get_boolean(value);
      break;
    case PROP_VIEW_ONLY:
      src->view_only = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRfbSrc *src = PMF_RFB_SRC(object);
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_HOST:
      g_value_set_string(value, src->host);
      break;
    case PROP_PORT:
      g_value_set_int(value, src->port);
      break;
    case PROP_VERSION:
      g_value_set_string(value, src->version);
      break;
    case PROP_PASSWORD:
      g_value_set_string(value, src->password);
      break;
    case PROP_OFFSET_X:
      g_value_set_int(value, src->offset_x);
      break;
    case PROP_OFFSET_Y:
      g_value_set_int(value, src->offset_y);
      break;
    case PROP_WIDTH:
      g_value_set_int(value, src->width);
      break;
    case PROP_HEIGHT:
      g_value_set_int(value, src->height);
      break;
    case PROP_INCREMENTAL:
      g_value_set_boolean(value, src->incremental);
      break;
    case PROP_USE_COPYRECT:
      g_value_set_boolean(value, src->use_copyrect);
      break;
    case PROP_SHARED:
      g_value_set_boolean(value, src->shared);
      break;
    case PROP_VIEW_ONLY:
      g_value_set_boolean(value, src->view_only);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfRfbSrc *src = PMF_RFB_SRC(object);
  // stop needs the private struct, so it comes before the delete; the parent's finalize is last
  // because the instance goes with it.
  stop(PMF_BASE_SRC(src));
  pmf_rfb_src_private_delete(src);
  g_free(src->host);
  g_free(src->version);
  g_free(src->password);
  G_OBJECT_CLASS(pmf_rfb_src_parent_class)->finalize(object);
}

// G_PARAM_STATIC_STRINGS makes GObject keep the pointers instead of copies, so names and blurbs,
// also those passed to int_param, have to be literals or live as long.
constexpr GParamFlags kReadWrite = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

GParamSpec *int_param(const char *name, const char *nick, const char *blurb, int min, int max,
                      int def) {
  return g_param_spec_int(name, nick, blurb, min, max, def, kReadWrite);
}

}  // namespace

static void pmf_rfb_src_class_init(PmfRfbSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(
      gobject_class, PROP_HOST,
      g_param_spec_string("host", "Host to connect to", "Host to connect to", kDefaultHost,
                          kReadWrite));
  g_object_class_install_property(gobject_class, PROP_PORT,
                                  int_param("port", "Port", "Port", 1, 65535, kDefaultPort));
  g_object_class_install_property(
      gobject_class, PROP_VERSION,
      g_param_spec_string("version", "RFB protocol version", "RFB protocol version",
                          kDefaultVersion, kReadWrite));
  g_object_class_install_property(
      gobject_class, PROP_PASSWORD,
      g_param_spec_string("password", "Password for authentication", "Password for authentication",
                          "", kReadWrite));
  // The upper bound is one less than the largest side, so an offset leaves at least one pixel;
  // start clamps it again to the real framebuffer.
  g_object_class_install_property(
      gobject_class, PROP_OFFSET_X,
      int_param("offset-x", "x offset for screen scrapping", "x offset for screen scrapping", 0,
                pmf::librfb::kMaxFramebufferSide - 1, 0));
  g_object_class_install_property(
      gobject_class, PROP_OFFSET_Y,
      int_param("offset-y", "y offset for screen scrapping", "y offset for screen scrapping", 0,
                pmf::librfb::kMaxFramebufferSide - 1, 0));
  g_object_class_install_property(
      gobject_class, PROP_WIDTH,
      int_param("width", "width of screen", "width of screen (0: the whole framebuffer)", 0,
                pmf::librfb::kMaxFramebufferSide, 0));
  g_object_class_install_property(
      gobject_class, PROP_HEIGHT,
      int_param("height", "height of screen", "height of screen (0: the whole framebuffer)", 0,
                pmf::librfb::kMaxFramebufferSide, 0));
  g_object_class_install_property(gobject_class, PROP_INCREMENTAL,
                                  g_param_spec_boolean("incremental", "Incremental updates",
                                                       "Incremental updates", TRUE, kReadWrite));
  g_object_class_install_property(gobject_class, PROP_USE_COPYRECT,
                                  g_param_spec_boolean("use-copyrect", "Use copyrect encoding",
                                                       "Use copyrect encoding", FALSE, kReadWrite));
  g_object_class_install_property(
      gobject_class, PROP_SHARED,
      g_param_spec_boolean("shared", "Share desktop with other clients",
                           "Share desktop with other clients", TRUE, kReadWrite));
  g_object_class_install_property(gobject_class, PROP_VIEW_ONLY,
                                  g_param_spec_boolean("view-only", "Only view the desktop",
                                                       "only view the desktop", FALSE, kReadWrite));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Rfb source", "Sources/Network",
                                       "Creates a rfb video stream",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseSrcClass *basesrc_class = PMF_BASE_SRC_CLASS(klass);
  basesrc_class->get_caps = get_caps;
  basesrc_class->start = start;
  basesrc_class->stop = stop;
  basesrc_class->unlock = unlock;
  basesrc_class->unlock_stop = unlock_stop;
  basesrc_class->event = event;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

static void pmf_rfb_src_init(PmfRfbSrc *src) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_rfb_src_private_new(src);
  // These repeat the defaults given in class_init, since GObject does not apply them to the
  // fields. Those not set here, the offsets, sizes, use_copyrect and view_only, rely on the
  // instance being zeroed.
  src->host = g_strdup(kDefaultHost);
  src->port = kDefaultPort;
  src->version = g_strdup(kDefaultVersion);
  src->password = g_strdup("");
  src->incremental = TRUE;
  src->shared = TRUE;
  PmfBaseSrc *bsrc = PMF_BASE_SRC(src);
  pmf_base_src_set_format(bsrc, PMF_FORMAT_TIME);
  // create puts no times on its buffers, so the base class stamps them; the source is live because
  // frames exist only as the server sends them.
  pmf_base_src_set_do_timestamp(bsrc, TRUE);
  pmf_base_src_set_live(bsrc, TRUE);
}
