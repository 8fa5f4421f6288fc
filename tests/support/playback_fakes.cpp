// The "playbackfakes" test module (see playback_fakes.h).

#include "tests/support/playback_fakes.h"

#include <pmf/base/pmfbasesrc.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace {

// The path of |uri| after its scheme and host ("http://host/a/b?x" gives "/a/b"), and its
// query.
void split_uri(const gchar *uri, std::string *path, std::string *query) {
  // Works on a copy that is cut down step by step. Both output pointers must be valid, since both
  // are written in each case.
  std::string rest = uri;
  size_t scheme = rest.find("://");
  rest = scheme == std::string::npos ? rest : rest.substr(scheme + 3);
  size_t slash = rest.find('/');
  rest = slash == std::string::npos ? "" : rest.substr(slash);
  // When there is no question mark, mark is npos, and substr(0, npos) below takes the whole rest
  // as the path.
  size_t mark = rest.find('?');
  *query = mark == std::string::npos ? "" : rest.substr(mark + 1);
  *path = rest.substr(0, mark);
}

// --- fakehttpsrc -------------------------------------------------------------------------------

struct FakeHttpSrc {
  // GObject hands out zeroed raw memory and casts between a type and its parent, so the parent
  // must be the first member, and the strings are held by pointer because no C++ constructor runs
  // on the struct.
  PmfBaseSrc parent;
  std::string *uri;
  std::string *path;
  // FALSE makes http_get_size refuse to answer, as for a stream sent without a length.
  bool size_known;
  // Open between http_start and http_stop, and -1 otherwise.
  int fd;
  // This and speed are stored and given back as properties; they change nothing about the data
  // served.
  gboolean iradio;
  guint speed;
};
struct FakeHttpSrcClass {
  PmfBaseSrcClass parent_class;
};

// Declared ahead because the type macro below refers to it.
void fake_http_uri_init(gpointer g_iface, gpointer) noexcept;

G_DEFINE_TYPE_WITH_CODE(FakeHttpSrc, fake_http_src, PMF_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, fake_http_uri_init))

FakeHttpSrc *http_src(gpointer object) {
  return reinterpret_cast<FakeHttpSrc *>(object);
}

// GObject keeps property id 0 for itself, so the real ids start at 1.
enum { HTTP_PROP_0, HTTP_PROP_IRADIO_MODE, HTTP_PROP_CONNECTION_SPEED };

void fake_http_uri_init(gpointer g_iface, gpointer) noexcept {
  // The lambdas below capture nothing, which is what lets them convert to the plain function
  // pointers of the interface.
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = []() noexcept { return PMF_URI_SRC; };
  iface->get_protocols = []() noexcept {
    // Static, because the caller gets a pointer to the array and reads it after the call has
    // returned.
    static const gchar *protocols[] = {"http", "https", nullptr};
    return const_cast<gchar **>(protocols);
  };
  // The pointer leads into the element's own string, so it holds until the next set_uri or the end
  // of the element.
  iface->get_uri = [](PmfURIHandler *handler) noexcept -> const gchar * {
    return http_src(handler)->uri->c_str();
  };
  iface->set_uri = [](PmfURIHandler *handler, const gchar *uri) noexcept -> gboolean {
    FakeHttpSrc *src = http_src(handler);
    std::string query;
    *src->uri = uri;
    split_uri(uri, src->path, &query);
    src->size_known = query != "size=unknown";
    return TRUE;
  };
}

gboolean http_start(PmfBaseSrc *base) noexcept {
  FakeHttpSrc *src = http_src(base);
  src->fd = open(src->path->c_str(), O_RDONLY | O_CLOEXEC);
  if (src->fd < 0) {
    PMF_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, (nullptr), ("cannot open %s", src->path->c_str()));
    return FALSE;
  }
  return TRUE;
}

gboolean http_stop(PmfBaseSrc *base) noexcept {
  FakeHttpSrc *src = http_src(base);
  if (src->fd >= 0)
    close(src->fd);
  // Back to -1, so that a second stop does not close a number that may by then belong to another
  // file.
  src->fd = -1;
  return TRUE;
}

gboolean http_get_size(PmfBaseSrc *base, guint64 *size) noexcept {
  FakeHttpSrc *src = http_src(base);
  struct stat st;
  // FALSE stands for an unknown length. The file is asked anew on each call, so the answer follows
  // a file whose size changes.
  if (!src->size_known || src->fd < 0 || fstat(src->fd, &st) != 0)
    return FALSE;
  *size = static_cast<guint64>(st.st_size);
  return TRUE;
}

// Serves as the answer to both is_seekable and check_get_range, so the source neither seeks nor
// lets itself be pulled from and the data has to be pushed, as with a network stream.
gboolean http_no(PmfBaseSrc *) noexcept {
  return FALSE;
}

PmfFlowReturn http_create(PmfBaseSrc *base, guint64 offset, guint size, PmfBuffer **out) noexcept {
  FakeHttpSrc *src = http_src(base);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  // pread takes its position from offset and not from the descriptor, so no file position has to
  // be kept in step with the base class.
  ssize_t got = pread(src->fd, PMF_BUFFER_DATA(buffer), size, static_cast<off_t>(offset));
  // At the end of the file pread gives 0, and PMF_FLOW_UNEXPECTED ends the stream. The buffer has
  // not been handed out yet, so it is released here.
  if (got <= 0) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_UNEXPECTED;
  }
  // The last piece is usually short. A file of 10000 bytes read in pieces of 4096 gives 4096, 4096
  // and then 1808 bytes, and the size has to shrink to that or stale bytes would follow the data.
  PMF_BUFFER_SIZE(buffer) = static_cast<guint>(got);
  PMF_BUFFER_OFFSET(buffer) = offset;
  *out = buffer;
  return PMF_FLOW_OK;
}

void http_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) noexcept {
  FakeHttpSrc *src = http_src(object);
  if (id == HTTP_PROP_IRADIO_MODE)
    src->iradio = g_value_get_boolean(value);
  else if (id == HTTP_PROP_CONNECTION_SPEED)
    src->speed = g_value_get_uint(value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void http_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) noexcept {
  FakeHttpSrc *src = http_src(object);
  if (id == HTTP_PROP_IRADIO_MODE)
    g_value_set_boolean(value, src->iradio);
  else if (id == HTTP_PROP_CONNECTION_SPEED)
    g_value_set_uint(value, src->speed);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void http_finalize(GObject *object) noexcept {
  FakeHttpSrc *src = http_src(object);
  delete src->uri;
  delete src->path;
  // Chaining up comes last because the parent's finalize ends with the instance's memory being
  // freed.
  G_OBJECT_CLASS(fake_http_src_parent_class)->finalize(object);
}

PmfStaticPadTemplate any_src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

void fake_http_src_class_init(FakeHttpSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  gobject_class->set_property = http_set_property;
  gobject_class->get_property = http_get_property;
  gobject_class->finalize = http_finalize;
  g_object_class_install_property(
      gobject_class, HTTP_PROP_IRADIO_MODE,
      g_param_spec_boolean("iradio-mode", "iradio-mode", "internet radio mode", FALSE,
                           G_PARAM_READWRITE));
  g_object_class_install_property(gobject_class, HTTP_PROP_CONNECTION_SPEED,
                                  g_param_spec_uint("connection-speed", "connection-speed", "kbps",
                                                    0, G_MAXUINT, 0, G_PARAM_READWRITE));
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &any_src_template);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Fake HTTP source",
                                       "Source/Network", "Serves a file as a network stream",
                                       "Plumora developers");
  base_class->start = http_start;
  base_class->stop = http_stop;
  base_class->get_size = http_get_size;
  base_class->is_seekable = http_no;
  base_class->check_get_range = http_no;
  base_class->create = http_create;
}

// Runs before a URI can be set, so that get_uri and set_uri find their strings in place.
void fake_http_src_init(FakeHttpSrc *src) {
  src->uri = new std::string();
  src->path = new std::string();
  src->size_known = true;
  // The zeroed memory would leave 0 here, a valid descriptor, which http_stop would then close.
  src->fd = -1;
}

// --- fakerawsrc -------------------------------------------------------------------------------

// Raw audio in time: 100 ms buffers of kFakeDecodedCaps, timestamped from the segment, for
// "pmfraw://localhost/?ms=N" (default 1000) milliseconds; seekable at any rate.
constexpr PmfClockTime kRawBufferDuration = 100 * PMF_MSECOND;

struct FakeRawSrc {
  PmfBaseSrc parent;
  std::string *uri;
  PmfClockTime length;  // object lock
  // Moved on by raw_create and put back on the grid by raw_do_seek; raw_start sets it to 0.
  PmfClockTime next;    // streaming thread: timestamp of the next buffer
};
struct FakeRawSrcClass {
  PmfBaseSrcClass parent_class;
};

void fake_raw_uri_init(gpointer g_iface, gpointer) noexcept;

G_DEFINE_TYPE_WITH_CODE(FakeRawSrc, fake_raw_src, PMF_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, fake_raw_uri_init))

FakeRawSrc *raw_src(gpointer object) {
  return reinterpret_cast<FakeRawSrc *>(object);
}

void fake_raw_uri_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = []() noexcept { return PMF_URI_SRC; };
  iface->get_protocols = []() noexcept {
    static const gchar *protocols[] = {"pmfraw", nullptr};
    return const_cast<gchar **>(protocols);
  };
  iface->get_uri = [](PmfURIHandler *handler) noexcept -> const gchar * {
    return raw_src(handler)->uri->c_str();
  };
  iface->set_uri = [](PmfURIHandler *handler, const gchar *uri) noexcept -> gboolean {
    FakeRawSrc *src = raw_src(handler);
    std::string path, query;
    *src->uri = uri;
    split_uri(uri, &path, &query);
    // Kept when the query does not begin with "ms=". "?ms=250" gives 250; "?ms=" has no digits, so
    // g_ascii_strtoull returns 0 and the stream ends before its first buffer.
    guint64 ms = 1000;
    if (query.rfind("ms=", 0) == 0)
      ms = g_ascii_strtoull(query.c_str() + 3, nullptr, 10);
    // The lock is needed because raw_create reads the length from the streaming thread, possibly
    // while a new URI is being set.
    PMF_OBJECT_LOCK(src);
    src->length = ms * PMF_MSECOND;
    PMF_OBJECT_UNLOCK(src);
    return TRUE;
  };
}

PmfStaticPadTemplate raw_src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, "
                    "width=(int)16, depth=(int)16, rate=(int)8000, channels=(int)1"));

// Rewinds to the start and copies the length into the base class's segment. A URI set after this
// point moves the end that raw_create sees, but the segment keeps the old duration until the next
// start.
gboolean raw_start(PmfBaseSrc *base) noexcept {
  FakeRawSrc *src = raw_src(base);
  src->next = 0;
  PMF_OBJECT_LOCK(src);
  pmf_segment_set_duration(&base->segment, PMF_FORMAT_TIME, static_cast<gint64>(src->length));
  PMF_OBJECT_UNLOCK(src);
  return TRUE;
}

gboolean raw_yes(PmfBaseSrc *) noexcept {
  return TRUE;
}

gboolean raw_do_seek(PmfBaseSrc *base, PmfSegment *segment) noexcept {
  FakeRawSrc *src = raw_src(base);
  // Buffers start on the 100 ms grid.
  const gint64 start = MAX(segment->last_stop, segment->start);
  // Integer division rounds down to a buffer boundary: a seek to 250 ms gives 250 / 100 = 2 and so
  // 200 ms, the start of the buffer that holds the wanted position.
  src->next = static_cast<PmfClockTime>(start) / kRawBufferDuration * kRawBufferDuration;
  // The segment has to agree with the timestamp of the buffer that raw_create makes next, which
  // may lie before the position asked for.
  segment->last_stop = static_cast<gint64>(src->next);
  segment->time = segment->start;
  return TRUE;
}

// The offset and size asked for are ignored: each call gives the next 100 ms, and next is the sole
// record of where the stream stands.
PmfFlowReturn raw_create(PmfBaseSrc *base, guint64, guint, PmfBuffer **buf) noexcept {
  FakeRawSrc *src = raw_src(base);
  // The length is copied under the lock and the lock is dropped at once, so it is not held while a
  // buffer is allocated.
  PMF_OBJECT_LOCK(src);
  const PmfClockTime length = src->length;
  PMF_OBJECT_UNLOCK(src);
  // The test is on the start of a buffer, so a length off the grid is rounded up: 250 ms gives
  // buffers at 0, 100 and 200 ms, 300 ms of audio in all.
  if (src->next >= length)
    return PMF_FLOW_UNEXPECTED;
  // 100 ms at 8000 samples a second, with one channel of 2 bytes, is 800 * 2 = 1600 bytes. It must
  // change together with kRawBufferDuration or the template's caps.
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(1600);
  memset(PMF_BUFFER_DATA(buffer), 0, 1600);
  PMF_BUFFER_TIMESTAMP(buffer) = src->next;
  PMF_BUFFER_DURATION(buffer) = kRawBufferDuration;
  src->next += kRawBufferDuration;
  *buf = buffer;
  return PMF_FLOW_OK;
}

void raw_finalize(GObject *object) noexcept {
  delete raw_src(object)->uri;
  G_OBJECT_CLASS(fake_raw_src_parent_class)->finalize(object);
}

void fake_raw_src_class_init(FakeRawSrcClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = raw_finalize;
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &raw_src_template);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Fake raw source", "Source/Audio",
                                       "Serves silence in time, seekable", "Plumora developers");
  base_class->start = raw_start;
  base_class->is_seekable = raw_yes;
  base_class->do_seek = raw_do_seek;
  base_class->create = raw_create;
}

void fake_raw_src_init(FakeRawSrc *src) {
  src->uri = new std::string();
  // The same second that set_uri takes when the URI names no length.
  src->length = PMF_SECOND;
  // Makes the base class keep its segment in time, which raw_start and raw_do_seek count on when
  // they write nanoseconds into it.
  pmf_base_src_set_format(PMF_BASE_SRC(src), PMF_FORMAT_TIME);
}

// --- fakecddasrc ------------------------------------------------------------------------------

struct FakeCddaSrc {
  PmfBin parent;
  std::string *uri;
};
struct FakeCddaSrcClass {
  PmfBinClass parent_class;
};

void fake_cdda_uri_init(gpointer g_iface, gpointer) noexcept;

G_DEFINE_TYPE_WITH_CODE(FakeCddaSrc, fake_cdda_src, PMF_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, fake_cdda_uri_init))

// Made as soon as the URI is known, before any state change.
PmfStaticPadTemplate cdda_src_template = PMF_STATIC_PAD_TEMPLATE(
    "src%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("audio/x-raw-int"));

void fake_cdda_uri_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = []() noexcept { return PMF_URI_SRC; };
  iface->get_protocols = []() noexcept {
    static const gchar *protocols[] = {"cdda", nullptr};
    return const_cast<gchar **>(protocols);
  };
  iface->get_uri = [](PmfURIHandler *handler) noexcept -> const gchar * {
    return reinterpret_cast<FakeCddaSrc *>(handler)->uri->c_str();
  };
  iface->set_uri = [](PmfURIHandler *handler, const gchar *uri) noexcept -> gboolean {
    auto *src = reinterpret_cast<FakeCddaSrc *>(handler);
    // The pads are made by the first URI and stay, so a second one is refused before the stored
    // URI is touched.
    if (PMF_ELEMENT(src)->numsrcpads > 0)
      return FALSE;
    *src->uri = uri;
    int count = atoi(uri + strlen("cdda://"));
    if (count <= 0)
      count = 1;
    PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(src), "src%d");
    for (int i = 0; i < count; ++i) {
      PmfElement *tone = pmf_element_factory_make("audiotestsrc", nullptr);
      if (!tone)
        return FALSE;
      // Live, as a drive that plays: nothing flows before the pipeline plays.
      g_object_set(tone, "num-buffers", 5, "is-live", TRUE, NULL);
      // The bin takes over the new element, which is why it is not released here.
      pmf_bin_add(PMF_BIN(src), tone);
      // Adopts the reference that pmf_element_get_static_pad returns and drops it at the end of
      // the round, once the ghost pad has been made from the target.
      pmf::ObjectRef<PmfPad> target(pmf::kAdopt, pmf_element_get_static_pad(tone, "src"));
      gchar *name = g_strdup_printf("src%d", i);
      PmfPad *ghost = pmf_ghost_pad_new_from_template(name, target.get(), templ);
      g_free(name);
      pmf_element_add_pad(PMF_ELEMENT(src), ghost);
    }
    return TRUE;
  };
}

void cdda_finalize(GObject *object) noexcept {
  delete reinterpret_cast<FakeCddaSrc *>(object)->uri;
  G_OBJECT_CLASS(fake_cdda_src_parent_class)->finalize(object);
}

void fake_cdda_src_class_init(FakeCddaSrcClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = cdda_finalize;
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &cdda_src_template);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Fake CD audio source",
                                       "Source/File", "Tones in place of CD tracks",
                                       "Plumora developers");
}

void fake_cdda_src_init(FakeCddaSrc *src) {
  src->uri = new std::string();
  // The base type is a plain bin, so the flag has to say that this one is a source.
  PMF_OBJECT_FLAG_SET(src, PMF_ELEMENT_IS_SOURCE);
}

// --- fakedynsrc -------------------------------------------------------------------------------

struct FakeDynSrc {
  PmfBin parent;
  std::string *uri;
  // Kept from set_uri until the element starts, when dyn_change_state builds the inner sources
  // from it.
  std::string *path;
};
struct FakeDynSrcClass {
  PmfBinClass parent_class;
};

void fake_dyn_uri_init(gpointer g_iface, gpointer) noexcept;

G_DEFINE_TYPE_WITH_CODE(FakeDynSrc, fake_dyn_src, PMF_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, fake_dyn_uri_init))

PmfStaticPadTemplate dyn_src_template =
    PMF_STATIC_PAD_TEMPLATE("src%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

void fake_dyn_uri_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = []() noexcept { return PMF_URI_SRC; };
  iface->get_protocols = []() noexcept {
    static const gchar *protocols[] = {"pmfdyn", nullptr};
    return const_cast<gchar **>(protocols);
  };
  iface->get_uri = [](PmfURIHandler *handler) noexcept -> const gchar * {
    return reinterpret_cast<FakeDynSrc *>(handler)->uri->c_str();
  };
  iface->set_uri = [](PmfURIHandler *handler, const gchar *uri) noexcept -> gboolean {
    auto *src = reinterpret_cast<FakeDynSrc *>(handler);
    std::string query;
    *src->uri = uri;
    // The query is split off and dropped, so "size=unknown" does not reach the inner sources. The
    // file is not looked at until the element starts.
    split_uri(uri, src->path, &query);
    return TRUE;
  };
}

PmfStateChangeReturn dyn_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *src = reinterpret_cast<FakeDynSrc *>(element);
  // The sources are made before the call to the parent class, so that the parent's state change
  // takes these new children up along with the bin.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(src), "src%d");
    for (int i = 0; i < 2; ++i) {
      // Push-only sources, started with the bin once its pads are linked.
      PmfElement *file = PMF_ELEMENT(g_object_new(fake_http_src_get_type(), nullptr));
      // Both rounds use the same path, so src0 and src1 carry the same bytes through two separate
      // descriptors.
      const std::string uri = "http://localhost" + *src->path;
      pmf_uri_handler_set_uri(PMF_URI_HANDLER(file), uri.c_str());
      pmf_bin_add(PMF_BIN(src), file);
      pmf::ObjectRef<PmfPad> target(pmf::kAdopt, pmf_element_get_static_pad(file, "src"));
      gchar *name = g_strdup_printf("src%d", i);
      PmfPad *ghost = pmf_ghost_pad_new_from_template(name, target.get(), templ);
      g_free(name);
      // The bin is already on its way up, so the pad is made active by hand before it is
      // announced; whoever links it on that signal gets a pad that can pass data.
      pmf_pad_set_active(ghost, TRUE);
      pmf_element_add_pad(element, ghost);
    }
    // Said once both pads are out, and before the sources start to push.
    pmf_element_no_more_pads(element);
  }
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(fake_dyn_src_parent_class)->change_state(element, transition);
  // Taken down after the parent class has brought the children to READY, so no source is streaming
  // while its pad goes. With nothing left over, the next start can use the names src0 and src1
  // again.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    // Removing a pad changes the list, so the loop takes the head anew each time instead of
    // walking it. The loop over the children does likewise.
    while (element->srcpads)
      pmf_element_remove_pad(element, PMF_PAD(element->srcpads->data));
    while (PMF_BIN(src)->children) {
      auto *child = PMF_ELEMENT(PMF_BIN(src)->children->data);
      // The child goes to NULL while the bin still holds it, because removing it may drop the last
      // reference and an element should not be freed in a higher state.
      pmf_element_set_state(child, PMF_STATE_NULL);
      pmf_bin_remove(PMF_BIN(src), child);
    }
  }
  return ret;
}

void dyn_finalize(GObject *object) noexcept {
  auto *src = reinterpret_cast<FakeDynSrc *>(object);
  delete src->uri;
  delete src->path;
  G_OBJECT_CLASS(fake_dyn_src_parent_class)->finalize(object);
}

void fake_dyn_src_class_init(FakeDynSrcClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = dyn_finalize;
  PMF_ELEMENT_CLASS(klass)->change_state = dyn_change_state;
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &dyn_src_template);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Fake dynamic source",
                                       "Source/File", "Makes its pads when it starts",
                                       "Plumora developers");
}

void fake_dyn_src_init(FakeDynSrc *src) {
  src->uri = new std::string();
  src->path = new std::string();
  PMF_OBJECT_FLAG_SET(src, PMF_ELEMENT_IS_SOURCE);
}

// --- fakedemux --------------------------------------------------------------------------------

struct FakeDemux {
  PmfElement parent;
  PmfPad *sinkpad;
  // Bytes received and not yet parsed; a header or packet may be spread over several input
  // buffers.
  std::vector<std::uint8_t> *data;
  // Indexed by stream number and holding a reference of its own to each pad, besides the
  // element's.
  std::vector<PmfPad *> *pads;
  std::vector<guint> *counts;  // packets pushed per stream
  // Set once the magic and the stream count have been read, which is also when the pads come into
  // being.
  bool header_done;
  gboolean no_more_pads;
};
struct FakeDemuxClass {
  PmfElementClass parent_class;
};

G_DEFINE_TYPE(FakeDemux, fake_demux, PMF_TYPE_ELEMENT)

PmfStaticPadTemplate demux_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-pmf-fake-container"));
PmfStaticPadTemplate demux_src_template = PMF_STATIC_PAD_TEMPLATE(
    "src%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("application/x-pmf-fake-stream"));

// The container stores no times, so each packet counts as this long.
constexpr PmfClockTime kPacketDuration = 10 * PMF_MSECOND;

FakeDemux *demux_of(gpointer object) {
  return reinterpret_cast<FakeDemux *>(object);
}

void demux_add_pads(FakeDemux *demux, int count) {
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(demux), "src%d");
  for (int i = 0; i < count; ++i) {
    gchar *name = g_strdup_printf("src%d", i);
    PmfPad *pad = pmf_pad_new_from_template(templ, name);
    g_free(name);
    PmfCaps *caps = pmf_caps_new_simple("application/x-pmf-fake-stream", "id", G_TYPE_INT, i, NULL);
    // The pad's caps tell its stream by "id", which fakedec reads to tell streams apart in its
    // query answers.
    pmf_pad_use_fixed_caps(pad);
    pmf_pad_set_active(pad, TRUE);
    pmf_pad_set_caps(pad, caps);
    pmf_caps_unref(caps);
    // Takes a second reference for the vector, since pmf_element_add_pad below takes over the
    // first. demux_reset gives both back.
    demux->pads->push_back(PMF_PAD(pmf_object_ref(pad)));
    demux->counts->push_back(0);
    pmf_element_add_pad(PMF_ELEMENT(demux), pad);
  }
  // With the property FALSE the signal is withheld, although no further pad will come.
  if (demux->no_more_pads)
    pmf_element_no_more_pads(PMF_ELEMENT(demux));
  // The segment goes out after the pads have been added and announced, so that elements linked in
  // answer to those signals receive it before the first packet. It starts at 0 with an open end.
  for (PmfPad *pad : *demux->pads)
    pmf_pad_push_event(pad, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
}

// Collects input and takes apart as much as is complete. The container is the 8 bytes "PMFFAKEC",
// one byte with the number of streams, and then packets of one stream byte, a 4-byte big-endian
// length and the payload. The bytes 01 00 00 00 03 and three more are thus a 3-byte packet of
// stream 1 and take 5 + 3 = 8 bytes.
PmfFlowReturn demux_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  FakeDemux *demux = demux_of(PMF_OBJECT_PARENT(pad));
  std::vector<std::uint8_t> &data = *demux->data;
  data.insert(data.end(), PMF_BUFFER_DATA(buffer),
              PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  // The bytes have been copied, so the input can go before the parsing, which has several ways
  // out.
  pmf_buffer_unref(buffer);
  size_t pos = 0;
  if (!demux->header_done) {
    // 8 bytes of magic and the stream count; with fewer, what has come is kept and the next buffer
    // adds to it.
    if (data.size() < 9)
      return PMF_FLOW_OK;
    if (memcmp(data.data(), "PMFFAKEC", 8) != 0) {
      PMF_ELEMENT_ERROR(demux, STREAM, WRONG_TYPE, (nullptr), ("not a fake container"));
      return PMF_FLOW_ERROR;
    }
    demux->header_done = true;
    // Data[8] is the stream count. The pads must exist before the loop below, which may find the
    // first packets in this same buffer.
    demux_add_pads(demux, data[8]);
    pos = 9;
  }
  PmfFlowReturn ret = PMF_FLOW_OK;
  // pos never passes the end of data, so the unsigned difference cannot wrap. 5 is the size of a
  // packet's head.
  while (data.size() - pos >= 5) {
    const guint stream = data[pos];
    const guint32 length = (guint32(data[pos + 1]) << 24) | (guint32(data[pos + 2]) << 16) |
                           (guint32(data[pos + 3]) << 8) | data[pos + 4];
    // The payload has not fully arrived. pos still points at the packet's head, so the whole
    // packet is parsed again when more data comes.
    if (data.size() - pos - 5 < length)
      break;
    // The top bit of the stream byte marks a bitrate tag for the stream in the low 7 bits. Stream
    // byte 0x81 with the payload 00 01 F4 00 announces 0x1F400 = 128000 on stream 1. A packet that
    // fits neither this case nor the next is skipped by its length.
    if ((stream & 0x80) && (stream & 0x7f) < demux->pads->size() && length == 4) {
      const guint8 *b = data.data() + pos + 5;
      const guint bitrate = (guint(b[0]) << 24) | (guint(b[1]) << 16) | (guint(b[2]) << 8) | b[3];
      pmf_pad_push_event((*demux->pads)[stream & 0x7f],
                         pmf_event_new_tag(pmf_tag_list_new_full(PMF_TAG_BITRATE, bitrate, NULL)));
    } else if (stream < demux->pads->size()) {
      PmfPad *out = (*demux->pads)[stream];
      PmfBuffer *packet = pmf_buffer_new_and_alloc(length);
      memcpy(PMF_BUFFER_DATA(packet), data.data() + pos + 5, length);
      // The count is used and then raised: the third packet of a stream finds 2 and gets 20 ms.
      // Tag packets do not count, so they leave no gap in the times.
      PMF_BUFFER_TIMESTAMP(packet) = (*demux->counts)[stream]++ * kPacketDuration;
      PMF_BUFFER_DURATION(packet) = kPacketDuration;
      pmf_buffer_set_caps(packet, PMF_PAD_CAPS(out));
      PmfFlowReturn pushed = pmf_pad_push(out, packet);
      // A stream that nobody linked must not stop the others. Another failure is remembered for
      // the caller, but the packets already in hand are still pushed.
      if (pushed != PMF_FLOW_OK && pushed != PMF_FLOW_NOT_LINKED)
        ret = pushed;
    }
    pos += 5 + length;
  }
  // Drops what was parsed and keeps an unfinished packet at the front for the next call.
  data.erase(data.begin(), data.begin() + static_cast<long>(pos));
  return ret;
}

gboolean demux_event(PmfPad *pad, PmfEvent *event) noexcept {
  FakeDemux *demux = demux_of(PMF_OBJECT_PARENT(pad));
  // The incoming segment describes the container's input, while the pads have been given a time
  // segment by demux_add_pads, so it is not passed on.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
    pmf_event_unref(event);
    return TRUE;
  }
  // Pushing an event gives a reference away, so each pad gets one of its own, and the one that
  // came in is released after the loop. Before the header there are no pads, and the event ends
  // here.
  for (PmfPad *out : *demux->pads)
    pmf_pad_push_event(out, pmf_event_ref(event));
  pmf_event_unref(event);
  return TRUE;
}

void demux_reset(FakeDemux *demux) {
  for (PmfPad *pad : *demux->pads) {
    // Removing the pad drops the element's reference; the vector's is still held, so pad is valid
    // until the next line.
    pmf_element_remove_pad(PMF_ELEMENT(demux), pad);
    pmf_object_unref(pad);
  }
  demux->pads->clear();
  demux->counts->clear();
  demux->data->clear();
  // The next input has to begin with a header again, which makes fresh pads from src0 on.
  demux->header_done = false;
}

PmfStateChangeReturn demux_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(fake_demux_parent_class)->change_state(element, transition);
  // The reset waits for the parent class to finish, so that the pads are inactive and demux_chain
  // no longer runs when its vectors are emptied.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    demux_reset(demux_of(element));
  return ret;
}

void demux_set_property(GObject *object, guint id, const GValue *value,
                        GParamSpec *pspec) noexcept {
  if (id == 1)
    demux_of(object)->no_more_pads = g_value_get_boolean(value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void demux_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) noexcept {
  if (id == 1)
    g_value_set_boolean(value, demux_of(object)->no_more_pads);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void demux_finalize(GObject *object) noexcept {
  FakeDemux *demux = demux_of(object);
  // Pads are still listed here when the element did not pass through demux_reset; their extra
  // references would otherwise leak.
  for (PmfPad *pad : *demux->pads)
    pmf_object_unref(pad);
  delete demux->pads;
  delete demux->counts;
  delete demux->data;
  G_OBJECT_CLASS(fake_demux_parent_class)->finalize(object);
}

void fake_demux_class_init(FakeDemuxClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = demux_set_property;
  gobject_class->get_property = demux_get_property;
  gobject_class->finalize = demux_finalize;
  g_object_class_install_property(
      gobject_class, 1,
      g_param_spec_boolean("no-more-pads", "no-more-pads", "say when all pads are there", TRUE,
                           G_PARAM_READWRITE));
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &demux_sink_template);
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &demux_src_template);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Fake demuxer", "Codec/Demuxer",
                                       "Splits the fake container", "Plumora developers");
  PMF_ELEMENT_CLASS(klass)->change_state = demux_change_state;
}

void fake_demux_init(FakeDemux *demux) {
  demux->data = new std::vector<std::uint8_t>();
  demux->pads = new std::vector<PmfPad *>();
  demux->counts = new std::vector<guint>();
  // A property's declared default is not written to the field by GObject, so it is set here and
  // has to match the TRUE in the class set-up.
  demux->no_more_pads = TRUE;
  demux->sinkpad = pmf_pad_new_from_static_template(&demux_sink_template, "sink");
  // The functions are in place before the pad is added, since it may be linked as soon as it is
  // visible.
  pmf_pad_set_chain_function(demux->sinkpad, demux_chain);
  pmf_pad_set_event_function(demux->sinkpad, demux_event);
  pmf_element_add_pad(PMF_ELEMENT(demux), demux->sinkpad);
}

// --- fakedec and the MPEG audio decoder -------------------------------------------------------

// A one-in, one-out element; |convert| makes the output buffer of one input buffer.
struct FakeFilter {
  PmfElement parent;
  PmfPad *sinkpad;
  PmfPad *srcpad;
  // Rate and channels are filled in by mpa_setcaps and used by mpa_chain; the other decoders built
  // on this struct leave them at 0.
  gint rate;
  gint channels;
  gchar *encoding;  // "subtitle-encoding" of fakedec
  // FakeDvdAudioDec uses the same field for the number of its input format.
  gint id;          // fakedec: the stream's "id"
};
struct FakeFilterClass {
  PmfElementClass parent_class;
};

FakeFilter *filter_of(gpointer object) {
  return reinterpret_cast<FakeFilter *>(object);
}

// Passes each event on untouched and gives its reference away with it, so flushes, segments and
// the end of stream keep their order with the data.
gboolean filter_event(PmfPad *pad, PmfEvent *event) noexcept {
  return pmf_pad_push_event(filter_of(PMF_OBJECT_PARENT(pad))->srcpad, event);
}

// Shared by the decoders' instance set-up. The class must already have templates named "sink" and
// "src", which each class_init adds.
void filter_add_pads(FakeFilter *filter, PmfPadChainFunction chain, PmfPadSetCapsFunction setcaps) {
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(filter);
  filter->sinkpad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "sink"), "sink");
  filter->srcpad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "src"), "src");
  pmf_pad_set_chain_function(filter->sinkpad, chain);
  pmf_pad_set_event_function(filter->sinkpad, filter_event);
  pmf_pad_set_setcaps_function(filter->sinkpad, setcaps);
  pmf_pad_use_fixed_caps(filter->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(filter), filter->sinkpad);
  pmf_element_add_pad(PMF_ELEMENT(filter), filter->srcpad);
}

// G_DEFINE_TYPE forms the struct names from the type's name, so these aliases let several element
// types share one pair of structs.
typedef FakeFilter FakeDec;
typedef FakeFilterClass FakeDecClass;
G_DEFINE_TYPE(FakeDec, fake_dec, PMF_TYPE_ELEMENT)

PmfStaticPadTemplate dec_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-pmf-fake-stream"));
PmfStaticPadTemplate dec_src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("audio/x-raw-int, endianness=(int)1234, "
                                            "signed=(boolean)true, width=(int)16, depth=(int)16, "
                                            "rate=(int)8000, channels=(int)1"));

gboolean dec_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  // Keeps the stream number for dec_src_query, whose answers are worked out from it.
  pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "id",
                        &filter_of(PMF_OBJECT_PARENT(pad))->id);
  PmfCaps *out = pmf_caps_from_string(pmf::test::kFakeDecodedCaps);
  gboolean ok = pmf_pad_set_caps(filter_of(PMF_OBJECT_PARENT(pad))->srcpad, out);
  pmf_caps_unref(out);
  return ok;
}

PmfFlowReturn dec_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  FakeFilter *filter = filter_of(PMF_OBJECT_PARENT(pad));
  // The caps are stored on the buffer, which others may share, so it is made writable first. The
  // call may return a different buffer, hence the assignment. The payload, time stamp and duration
  // pass through unchanged.
  buffer = pmf_buffer_make_metadata_writable(buffer);
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(filter->srcpad));
  return pmf_pad_push(filter->srcpad, buffer);
}

// Answers that tell the streams apart (stream n): position 5 + n s, duration 10 + n s,
// seekable only stream 0, latency live for stream 1, minimum n + 1 ms, maximum none for
// stream 0 and 50 ms otherwise.
gboolean dec_src_query(PmfPad *pad, PmfQuery *query) noexcept {
  const gint id = filter_of(PMF_OBJECT_PARENT(pad))->id;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION:
      pmf_query_set_position(query, PMF_FORMAT_TIME, (5 + id) * PMF_SECOND);
      return TRUE;
    case PMF_QUERY_DURATION:
      pmf_query_set_duration(query, PMF_FORMAT_TIME, (10 + id) * PMF_SECOND);
      return TRUE;
    case PMF_QUERY_SEEKING:
      // The range is from 0 to -1, an open end, and only stream 0 reports itself seekable.
      pmf_query_set_seeking(query, PMF_FORMAT_TIME, id == 0, 0, -1);
      return TRUE;
    case PMF_QUERY_LATENCY:
      pmf_query_set_latency(query, id == 1, (id + 1) * PMF_MSECOND,
                            id == 0 ? PMF_CLOCK_TIME_NONE : 50 * PMF_MSECOND);
      return TRUE;
    default:
      return pmf_pad_query_default(pad, query);
  }
}

void dec_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) noexcept {
  if (id == 1) {
    // The old string is freed before the new one is copied. Both calls take NULL, so setting NULL
    // clears the property.
    g_free(filter_of(object)->encoding);
    filter_of(object)->encoding = g_value_dup_string(value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void dec_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) noexcept {
  if (id == 1)
    g_value_set_string(value, filter_of(object)->encoding);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void dec_finalize(GObject *object) noexcept {
  g_free(filter_of(object)->encoding);
  G_OBJECT_CLASS(fake_dec_parent_class)->finalize(object);
}

void fake_dec_class_init(FakeDecClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = dec_set_property;
  gobject_class->get_property = dec_get_property;
  gobject_class->finalize = dec_finalize;
  g_object_class_install_property(gobject_class, 1,
                                  g_param_spec_string("subtitle-encoding", "subtitle-encoding",
                                                      "recorded", nullptr, G_PARAM_READWRITE));
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &dec_sink_template);
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &dec_src_template);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Fake decoder",
                                       "Codec/Decoder/Audio", "Decodes the fake streams",
                                       "Plumora developers");
}

void fake_dec_init(FakeDec *dec) {
  filter_add_pads(dec, dec_chain, dec_setcaps);
  // The query function goes on the source pad because queries about position or latency come from
  // downstream.
  pmf_pad_set_query_function(dec->srcpad, dec_src_query);
}

// A decoder of the fake streams ranked above fakedec that cannot start: it posts an error
// and fails to reach READY.
typedef FakeFilter FakeBrokenDec;
typedef FakeFilterClass FakeBrokenDecClass;
// The parent is fakedec's type, so the templates, pads, property and finalize are inherited, and
// just the state change and the description differ.
G_DEFINE_TYPE(FakeBrokenDec, fake_broken_dec, fake_dec_get_type())

PmfStateChangeReturn broken_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // Fails before the parent class is called, so the element does not leave NULL. The error is
  // posted first, so it is on its way when the failure is returned. Other transitions go to the
  // parent as usual.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ, ("broken decoder"), (nullptr));
    return PMF_STATE_CHANGE_FAILURE;
  }
  return PMF_ELEMENT_CLASS(fake_broken_dec_parent_class)->change_state(element, transition);
}

void fake_broken_dec_class_init(FakeBrokenDecClass *klass) {
  PMF_ELEMENT_CLASS(klass)->change_state = broken_change_state;
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Broken fake decoder",
                                       "Codec/Decoder/Audio", "Fails to start",
                                       "Plumora developers");
}

// Required by the type macro, but empty: fake_dec_init has run before it and made the pads.
void fake_broken_dec_init(FakeBrokenDec *) {}

typedef FakeFilter FakeMpegAudioDec;
typedef FakeFilterClass FakeMpegAudioDecClass;
G_DEFINE_TYPE(FakeMpegAudioDec, fake_mpeg_audio_dec, PMF_TYPE_ELEMENT)

PmfStaticPadTemplate mpa_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion=(int)1, layer=(int)[ 1, 3 ], parsed=(boolean)true"));
PmfStaticPadTemplate mpa_src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)16, "
                    "depth=(int)16, rate=(int)[ 1, 96000 ], channels=(int)[ 1, 2 ]"));

gboolean mpa_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  FakeFilter *filter = filter_of(PMF_OBJECT_PARENT(pad));
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // The output caps and the sample count in mpa_chain depend on both numbers, so caps lacking
  // either are refused.
  if (!pmf_structure_get_int(s, "rate", &filter->rate) ||
      !pmf_structure_get_int(s, "channels", &filter->channels))
    return FALSE;
  PmfCaps *out = pmf_caps_new_simple("audio/x-raw-int", "endianness", G_TYPE_INT, 1234, "signed",
                                     G_TYPE_BOOLEAN, TRUE, "width", G_TYPE_INT, 16, "depth",
                                     G_TYPE_INT, 16, "rate", G_TYPE_INT, filter->rate, "channels",
                                     G_TYPE_INT, filter->channels, NULL);
  gboolean ok = pmf_pad_set_caps(filter->srcpad, out);
  pmf_caps_unref(out);
  return ok;
}

// Silence as long as the frame.
PmfFlowReturn mpa_chain(PmfPad *pad, PmfBuffer *frame) noexcept {
  FakeFilter *filter = filter_of(PMF_OBJECT_PARENT(pad));
  const PmfClockTime duration = PMF_BUFFER_DURATION(frame);
  // Rounds to the nearest sample because durations are whole nanoseconds. A frame of 1152 samples
  // at 44100 Hz lasts 26122448 ns when cut off, which scales back to 1151.99996; rounding down
  // would lose a sample. For two channels that makes 1152 * 2 * 2 = 4608 bytes. A frame without a
  // duration gives an empty buffer.
  const guint64 samples =
      PMF_CLOCK_TIME_IS_VALID(duration)
          ? pmf_util_uint64_scale_round(duration, guint64(filter->rate), PMF_SECOND)
          : 0;
  PmfBuffer *out = pmf_buffer_new_and_alloc(static_cast<guint>(samples * filter->channels * 2));
  memset(PMF_BUFFER_DATA(out), 0, PMF_BUFFER_SIZE(out));
  PMF_BUFFER_TIMESTAMP(out) = PMF_BUFFER_TIMESTAMP(frame);
  PMF_BUFFER_DURATION(out) = duration;
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(filter->srcpad));
  // Released after its time stamp has been copied, and before the push, which may take long.
  pmf_buffer_unref(frame);
  return pmf_pad_push(filter->srcpad, out);
}

void fake_mpeg_audio_dec_class_init(FakeMpegAudioDecClass *klass) {
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &mpa_sink_template);
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &mpa_src_template);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Fake MPEG audio decoder",
                                       "Codec/Decoder/Audio", "Silence for each frame",
                                       "Plumora developers");
}

void fake_mpeg_audio_dec_init(FakeMpegAudioDec *dec) {
  filter_add_pads(dec, mpa_chain, mpa_setcaps);
}

// --- the DVD decoders ---------------------------------------------------------------------------

// "FakeDvdVideoDec": MPEG-1/2 video to I420, one frame (of the sequence header's size, pixel
// aspect ratio 1/1) per picture start code, allocated downstream; the first picture after a
// time-stamped input buffer carries its time stamp.
struct FakeDvdVideoDec {
  PmfElement parent;
  PmfPad *sinkpad;
  PmfPad *srcpad;
  std::vector<guint8> *pending;  // bytes not scanned yet
  gint width;
  gint height;
  // The time stamp for the next picture, or PMF_CLOCK_TIME_NONE when there is none or it has been
  // used.
  PmfClockTime next_ts;
};
struct FakeDvdVideoDecClass {
  PmfElementClass parent_class;
};
G_DEFINE_TYPE(FakeDvdVideoDec, fake_dvd_video_dec, PMF_TYPE_ELEMENT)

PmfStaticPadTemplate dvdv_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion=(int)[ 1, 2 ], systemstream=(boolean)false"));
PmfStaticPadTemplate dvdv_src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv, format=(fourcc)I420, width=(int)[ 1, 4096 ], "
                    "height=(int)[ 1, 4096 ], framerate=(fraction)[ 0/1, 100/1 ]"));

PmfFlowReturn dvdv_picture(FakeDvdVideoDec *dec) {
  // No sequence header has given a size yet. The picture is dropped without an error, and next_ts
  // stays for the first one that can be shown.
  if (dec->width <= 0 || dec->height <= 0)
    return PMF_FLOW_OK;
  PmfCaps *caps = pmf_caps_new_simple(
      "video/x-raw-yuv", "format", PMF_TYPE_FOURCC, PMF_MAKE_FOURCC('I', '4', '2', '0'), "width",
      G_TYPE_INT, dec->width, "height", G_TYPE_INT, dec->height, "framerate", PMF_TYPE_FRACTION, 25,
      1, "pixel-aspect-ratio", PMF_TYPE_FRACTION, 1, 1, NULL);
  // I420 has a full plane of luma and two of a quarter size: 720 x 576 gives 414720 * 3 / 2 =
  // 622080 bytes.
  const guint size = guint(dec->width * dec->height * 3 / 2);
  PmfBuffer *frame = nullptr;
  PmfFlowReturn ret =
      pmf_pad_alloc_buffer(dec->srcpad, PMF_BUFFER_OFFSET_NONE, gint(size), caps, &frame);
  // Downstream may agree without supplying a buffer; then one is made here, and it needs the caps
  // set by hand.
  if (ret == PMF_FLOW_OK && frame == nullptr) {
    frame = pmf_buffer_new_and_alloc(size);
    pmf_buffer_set_caps(frame, caps);
  }
  pmf_caps_unref(caps);
  // The failure goes back to dvdv_chain, which stops scanning on it.
  if (ret != PMF_FLOW_OK)
    return ret;
  PMF_BUFFER_TIMESTAMP(frame) = dec->next_ts;
  // One frame at the 25 frames a second that the caps state.
  PMF_BUFFER_DURATION(frame) = 40 * PMF_MSECOND;
  // Used up, so further pictures from the same input carry no time stamp until a new one arrives.
  dec->next_ts = PMF_CLOCK_TIME_NONE;
  return pmf_pad_push(dec->srcpad, frame);
}

PmfFlowReturn dvdv_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *dec = reinterpret_cast<FakeDvdVideoDec *>(PMF_OBJECT_PARENT(pad));
  // A stamp that no picture has used yet is not overwritten. If buffers stamped 0 and 40 ms arrive
  // and the first picture starts in the second, it gets 0.
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer) && !PMF_CLOCK_TIME_IS_VALID(dec->next_ts))
    dec->next_ts = PMF_BUFFER_TIMESTAMP(buffer);
  std::vector<guint8> &d = *dec->pending;
  d.insert(d.end(), PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);
  PmfFlowReturn ret = PMF_FLOW_OK;
  size_t i = 0;
  // A start code and the 4 bytes after it must be in hand.
  for (; i + 8 <= d.size() && ret == PMF_FLOW_OK; i++) {
    // A start code is the three bytes 00 00 01, followed by a byte that tells its kind.
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
      continue;
    // The sequence header packs width and height as 12 bits each into three bytes: 2D 02 40 gives
    // (0x2D << 4) | 0 = 720 and (2 << 8) | 0x40 = 576.
    if (d[i + 3] == 0xB3) {
      dec->width = (d[i + 4] << 4) | (d[i + 5] >> 4);
      dec->height = ((d[i + 5] & 0x0F) << 8) | d[i + 6];
    } else if (d[i + 3] == 0x00) {
      // A picture start code. The frame is made from the last size seen, so the sequence header
      // must come first.
      ret = dvdv_picture(dec);
    }
  }
  // Drops the positions already tried. After a full scan of 8 bytes or more, 7 stay, so a start
  // code split between two buffers is found once the rest arrives. After a failed push i has moved
  // past the picture's start code, so that picture is not tried again.
  d.erase(d.begin(), d.begin() + std::ptrdiff_t(i));
  return ret;
}

gboolean dvdv_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *dec = reinterpret_cast<FakeDvdVideoDec *>(PMF_OBJECT_PARENT(pad));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
    // Bytes from before the flush must not be joined to those after it, nor may an old time stamp
    // reach a new picture. The width and height are kept, so pictures can follow without a new
    // sequence header.
    dec->pending->clear();
    dec->next_ts = PMF_CLOCK_TIME_NONE;
  }
  return pmf_pad_push_event(dec->srcpad, event);
}

void dvdv_finalize(GObject *object) noexcept {
  delete reinterpret_cast<FakeDvdVideoDec *>(object)->pending;
  G_OBJECT_CLASS(fake_dvd_video_dec_parent_class)->finalize(object);
}

void fake_dvd_video_dec_class_init(FakeDvdVideoDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = dvdv_finalize;
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &dvdv_sink_template);
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &dvdv_src_template);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Fake DVD video decoder",
                                       "Codec/Decoder/Video", "A raw frame for each picture",
                                       "Plumora developers");
}

void fake_dvd_video_dec_init(FakeDvdVideoDec *dec) {
  dec->pending = new std::vector<guint8>();
  // Zero would be a valid time stamp, so the empty value has to be set. The size needs no such
  // line: its zeroed memory already means unknown.
  dec->next_ts = PMF_CLOCK_TIME_NONE;
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(dec);
  dec->sinkpad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "sink"), "sink");
  dec->srcpad = pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "src"), "src");
  pmf_pad_set_chain_function(dec->sinkpad, dvdv_chain);
  pmf_pad_set_event_function(dec->sinkpad, dvdv_event);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);
}

// "FakeDvdAudioDec": the DVD audio formats to 16-bit stereo at 48 kHz: for each input buffer
// one buffer of silence as long as the frames that start in it (AC-3 1536, MPEG audio 1152,
// DTS 512 samples a frame; LPCM its own samples).
typedef FakeFilter FakeDvdAudioDec;
typedef FakeFilterClass FakeDvdAudioDecClass;
G_DEFINE_TYPE(FakeDvdAudioDec, fake_dvd_audio_dec, PMF_TYPE_ELEMENT)

PmfStaticPadTemplate dvda_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-private1-ac3; audio/ac3; audio/x-private1-lpcm; "
                    "audio/x-private1-dts; audio/mpeg, mpegversion=(int)1"));
PmfStaticPadTemplate dvda_src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)16, "
                    "depth=(int)16, rate=(int)48000, channels=(int)2"));

gboolean dvda_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  FakeFilter *filter = filter_of(PMF_OBJECT_PARENT(pad));
  // The suffix catches "audio/ac3" and "audio/x-private1-ac3" alike. Given the sink template, what
  // is left for the last case is LPCM.
  const gchar *name = pmf_structure_get_name(pmf_caps_get_structure(caps, 0));
  // 0 AC-3, 1 MPEG audio, 2 DTS, 3 LPCM.
  filter->id = g_str_has_suffix(name, "ac3")          ? 0
               : g_str_has_prefix(name, "audio/mpeg") ? 1
               : g_str_has_suffix(name, "dts")        ? 2
                                                      : 3;
  // The source template allows a single format, so its string can serve as the output caps too.
  PmfCaps *out = pmf_caps_from_string(dvda_src_template.static_caps.string);
  const gboolean ok = pmf_pad_set_caps(filter->srcpad, out);
  pmf_caps_unref(out);
  return ok;
}

PmfFlowReturn dvda_chain(PmfPad *pad, PmfBuffer *in) noexcept {
  FakeFilter *filter = filter_of(PMF_OBJECT_PARENT(pad));
  const guint8 *d = PMF_BUFFER_DATA(in);
  const guint n = PMF_BUFFER_SIZE(in);
  guint64 samples = 0;
  if (filter->id == 3) {
    // A stereo sample takes 4 bytes. A buffer of 1925 bytes has 1920 / 4 = 480 samples, which is
    // 10 ms; with 5 bytes or fewer there is no audio, and the test keeps the unsigned difference
    // from wrapping.
    samples = n > 5 ? (n - 5) / 4 : 0;  // the kept private header, then 16-bit stereo
  } else {
    // Looks at each position for the sync word of the format in id. The bound keeps d[i + 3]
    // inside the buffer, and written as i + 4 <= n it also holds for buffers under 4 bytes. Two
    // AC-3 sync words give 3072 samples, so 64 ms.
    for (guint i = 0; i + 4 <= n; i++) {
      if (filter->id == 0 && d[i] == 0x0B && d[i + 1] == 0x77)
        samples += 1536;
      else if (filter->id == 1 && d[i] == 0xFF && (d[i + 1] & 0xF6) == 0xF4)
        samples += 1152;
      else if (filter->id == 2 && d[i] == 0x7F && d[i + 1] == 0xFE && d[i + 2] == 0x80 &&
               d[i + 3] == 0x01)
        samples += 512;
    }
  }
  // Two channels of 2 bytes make 4 bytes a sample. Without a frame start the buffer is empty, but
  // it is still pushed with the input's time stamp and a duration of 0.
  PmfBuffer *out = pmf_buffer_new_and_alloc(guint(samples * 4));
  if (samples > 0)
    memset(PMF_BUFFER_DATA(out), 0, PMF_BUFFER_SIZE(out));
  PMF_BUFFER_TIMESTAMP(out) = PMF_BUFFER_TIMESTAMP(in);
  PMF_BUFFER_DURATION(out) = pmf_util_uint64_scale(samples, PMF_SECOND, 48000);
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(filter->srcpad));
  pmf_buffer_unref(in);
  return pmf_pad_push(filter->srcpad, out);
}

void fake_dvd_audio_dec_class_init(FakeDvdAudioDecClass *klass) {
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &dvda_sink_template);
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &dvda_src_template);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Fake DVD audio decoder",
                                       "Codec/Decoder/Audio", "Silence for each frame",
                                       "Plumora developers");
}

void fake_dvd_audio_dec_init(FakeDvdAudioDec *dec) {
  filter_add_pads(dec, dvda_chain, dvda_setcaps);
}

// --- the module -------------------------------------------------------------------------------

void fake_container_type_find(PmfTypeFind *find, gpointer) noexcept {
  // The peek gives null when 8 bytes are not to be had, so it is tested before the comparison. The
  // magic is the one demux_chain checks and has to stay the same in both places.
  const guint8 *data = pmf_type_find_peek(find, 0, 8);
  if (data && memcmp(data, "PMFFAKEC", 8) == 0)
    pmf_type_find_suggest_simple(find, PMF_TYPE_FIND_MAXIMUM, "application/x-pmf-fake-container",
                                 NULL);
}

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Known by name to the tests that register it themselves.
  g_type_ensure(fake_mpeg_audio_dec_get_type());
  // These types get no element factory from this module, so they are not found by factory name
  // until a test registers them.
  g_type_ensure(fake_dvd_video_dec_get_type());
  g_type_ensure(fake_dvd_audio_dec_get_type());
  // The chain stops at the first registration that fails, and the module then reports failure as a
  // whole. fakebrokendec ranks one above fakedec, so a search by rank tries it first and has to
  // fall back when it fails to start.
  return pmf_element_register(plugin, "fakehttpsrc", PMF_RANK_PRIMARY, fake_http_src_get_type()) &&
         pmf_element_register(plugin, "fakecddasrc", PMF_RANK_PRIMARY, fake_cdda_src_get_type()) &&
         pmf_element_register(plugin, "fakedynsrc", PMF_RANK_PRIMARY, fake_dyn_src_get_type()) &&
         pmf_element_register(plugin, "fakerawsrc", PMF_RANK_PRIMARY, fake_raw_src_get_type()) &&
         pmf_element_register(plugin, "fakedemux", PMF_RANK_PRIMARY, fake_demux_get_type()) &&
         pmf_element_register(plugin, "fakedec", PMF_RANK_PRIMARY, fake_dec_get_type()) &&
         pmf_element_register(plugin, "fakebrokendec", PMF_RANK_PRIMARY + 1,
                              fake_broken_dec_get_type()) &&
         pmf_type_find_register(plugin, "fakecontainer", PMF_RANK_PRIMARY, fake_container_type_find,
                                nullptr, nullptr, nullptr, nullptr) &&
         pmf::test::register_subtitle_fakes(plugin);
}

}  // namespace

// Stands outside the unnamed namespace because the plug-in description must be visible to the
// loader; it can still name plugin_init, which is in the same source.
PMF_PLUGIN_DEFINE(0, 10, "playbackfakes", "fake sources, demuxers and decoders for tests",
                  plugin_init, "0.10.35.1", "LGPL", "pmf-tests", "Plumora tests",
                  "http://example.org/", "2012-01-13T19:02Z");
