// "vcdsrc": raw sectors of a Video CD track from a CD-ROM drive.
#include "plugins-teskor/sys/vcd/pmfvcdsrc.h"

#include <pmf/cxx/ref.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "plugins-teskor/sys/vcd/cdrom.h"

// Reads a Video CD track, one raw sector per buffer. start opens the drive, reads the table of
// contents and turns the chosen track into a first frame; create reads frame trackoffset +
// curoffset, advances curoffset and ends the stream where the next track begins. The object lock
// covers what the application can reach meanwhile, such as device, track, error limit and table,
// while the descriptor and curoffset are used without it. A failed start, stop and finalize share
// close_disc. The URI handler is a second way to set device and track.
PMF_DEBUG_CATEGORY(pmf_vcdsrc_debug);
#define PMF_CAT_DEFAULT pmf_vcdsrc_debug

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_DEVICE, PROP_TRACK, PROP_MAX_ERRORS };

constexpr const char *kDefaultDevice = "/dev/cdrom";
constexpr gint kDefaultTrack = 1;
constexpr gint kDefaultMaxErrors = 16;
constexpr guint8 kLeadOut = CDROM_LEADOUT;

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Declared ahead because the type definition below refers to it.
void pmf_vcdsrc_uri_handler_init(gpointer g_iface, gpointer) noexcept;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfVCDSrc, pmf_vcdsrc, PMF_TYPE_PUSH_SRC,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, pmf_vcdsrc_uri_handler_init))

namespace {

// A table address as an absolute frame number: 1:02.03 gives 4500 + 2 x 75 + 3 = 4653.
guint64 entry_frame(const struct cdrom_tocentry &entry) {
  return pmf::vcd::msf_to_frame(entry.cdte_addr.msf.minute, entry.cdte_addr.msf.second,
                                entry.cdte_addr.msf.frame);
}

// The first frame of the selected track. With the table read.
void pmf_vcdsrc_recalculate(PmfVCDSrc *src) PMF_REQUIRES(pmf::object_lock(src)) {
  // create works from this stored offset and not from the table's start entry, so start and the
  // "track" setter call this after they change the track.
  src->trackoffset = entry_frame(src->tracks[src->track]);
  PMF_DEBUG_OBJECT(src, "track offset is %" G_GUINT64_FORMAT, src->trackoffset);
}

// Closes the device and forgets the table.
void close_disc(PmfVCDSrc *src) {
  if (src->fd > 0)
    pmf::vcd::close_device(src->fd);
  src->fd = 0;
  src->curoffset = 0;
  pmf::MutexGuard guard(pmf::object_lock(src));
  // Taken away under the lock, so the "track" setter finds either a whole table or NULL.
  g_free(std::exchange(src->tracks, nullptr));
}

// Posts the resource error of a failed start and closes what was opened.
gboolean fail_start(PmfVCDSrc *src, int err) {
  // err is a negative errno, as the cdrom functions return it, so the sign is turned for the text.
  PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, (NULL), ("system error: %s", g_strerror(-err)));
  close_disc(src);
  return FALSE;
}

gboolean pmf_vcdsrc_start(PmfBaseSrc *base) noexcept {
  PmfVCDSrc *src = PMF_VCDSRC(base);
  pmf::GCharPtr device;
  gint track;
  {
    // Both values are copied so that the requests to the drive run without the lock.
    pmf::MutexGuard guard(pmf::object_lock(src));
    device.reset(g_strdup(src->device));
    track = src->track;
  }

  const int fd = pmf::vcd::open_device(device.get());
  if (fd < 0) {
    // Nothing is open yet, so this path reports the error itself and does not go through
    // fail_start.
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, (NULL), ("system error: %s", g_strerror(-fd)));
    return FALSE;
  }
  // From here on close_disc finds the descriptor in the source and can close it.
  src->fd = fd;
  int err = pmf::vcd::check_block_device(fd);
  if (err == -ENOTBLK)
    PMF_DEBUG_OBJECT(src, "Reading CUE files not handled yet, cannot process %s", device.get());
  if (err < 0)
    return fail_start(src, err);
  if ((err = pmf::vcd::read_toc_header(fd, &src->tochdr)) < 0)
    return fail_start(src, err);

  // First and last track both count: CD tracks 1 to 3 give 3 - 1 + 1 = 3.
  const gint numtracks = gint(src->tochdr.cdth_trk1) - gint(src->tochdr.cdth_trk0) + 1;
  if (numtracks < 1)
    return fail_start(src, -EIO);
  // The table is read before it is published to the "track" setter.
  struct cdrom_tocentry *tracks = g_new0(struct cdrom_tocentry, numtracks + 1);
  // The extra last entry is the lead-out, which gives the last track an end. With three CD tracks,
  // tracks[0] to tracks[2] hold their starts and tracks[3] the lead-out; the video tracks are then
  // 1 and 2, and track 2 runs from tracks[2] to tracks[3].
  for (gint j = 0; j <= numtracks; ++j) {
    const guint8 number = j == numtracks ? kLeadOut : guint8(j + 1);
    if ((err = pmf::vcd::read_toc_entry(fd, number, &tracks[j])) < 0) {
      // The table is still local here, so close_disc would not free it.
      g_free(tracks);
      return fail_start(src, err);
    }
    PMF_DEBUG_OBJECT(src, "track %d begins at %d:%02d.%02d", number, tracks[j].cdte_addr.msf.minute,
                     tracks[j].cdte_addr.msf.second, tracks[j].cdte_addr.msf.frame);
  }
  // A track that a URI named is checked against the disc here: video track t is CD track
  // t + 1, and its end is the start of the next one.
  if (track < 1 || track >= numtracks) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, (NULL),
                      ("video track %d is not on the disc, which has %d", track, numtracks - 1));
    g_free(tracks);
    close_disc(src);
    return FALSE;
  }
  src->curoffset = 0;
  pmf::MutexGuard guard(pmf::object_lock(src));
  // Count, table, track and offset change under one lock, so the setter cannot meet a new table
  // with an old count. The track checked above is stored again because the field may have changed
  // while the lock was free.
  src->numtracks = numtracks;
  src->tracks = tracks;
  src->track = track;
  pmf_vcdsrc_recalculate(src);
  return TRUE;
}

gboolean pmf_vcdsrc_stop(PmfBaseSrc *base) noexcept {
  close_disc(PMF_VCDSRC(base));
  return TRUE;
}

// Streaming thread.
PmfFlowReturn pmf_vcdsrc_create(PmfPushSrc *push, PmfBuffer **buffer) noexcept {
  PmfVCDSrc *src = PMF_VCDSRC(push);
  guint64 end, trackoffset;
  gint max_errors;
  {
    // Read afresh for each buffer, so a track or error limit set meanwhile counts from the next
    // one.
    pmf::MutexGuard guard(pmf::object_lock(src));
    // For the last video track the next entry is the lead-out.
    end = entry_frame(src->tracks[src->track + 1]);
    trackoffset = src->trackoffset;
    max_errors = src->max_errors;
  }
  // One buffer serves all attempts of this call; each way out either hands it on or releases it.
  PmfBuffer *out = pmf_buffer_new_and_alloc(guint(src->bytes_per_read));
  gint errors = 0;
  for (;;) {
    const guint64 frame = trackoffset + src->curoffset;
    // A sector skipped at the track's end ends the track too.
    if (frame >= end) {
      PMF_DEBUG_OBJECT(src, "got eos");
      pmf_buffer_unref(out);
      return PMF_FLOW_UNEXPECTED;
    }
    const int err = pmf::vcd::read_raw_sector(src->fd, frame, PMF_BUFFER_DATA(out));
    if (err == 0) {
      src->curoffset++;
      *buffer = out;
      return PMF_FLOW_OK;
    }
    // The count covers this buffer only. With a limit of 16, sixteen bad sectors in a row are
    // skipped and the seventeenth ends the stream with an error; with 0 the first one does.
    if (++errors > max_errors) {
      guint m, s, f;
      // curoffset has not moved yet, so the message names the sector that failed; frame 4653 reads
      // as 1:2:3.
      pmf::vcd::frame_to_msf(frame, &m, &s, &f);
      PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL),
                        ("Read from cdrom at %d:%d:%d failed: %s", m, s, f, g_strerror(-err)));
      pmf_buffer_unref(out);
      return PMF_FLOW_ERROR;
    }
    src->curoffset++;
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVCDSrc *src = PMF_VCDSRC(object);
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_DEVICE:
      g_free(src->device);
      src->device = g_value_dup_string(value);
      break;
    case PROP_TRACK: {
      // Only an existing video track of the open disc is taken.
      const gint track = g_value_get_int(value);
      // numtracks keeps its value after the disc is closed, so the table pointer has to be tested
      // as well. A value that does not fit is dropped without a message.
      if (track >= 1 && track < src->numtracks && src->tracks) {
        src->track = track;
        pmf_vcdsrc_recalculate(src);
      }
      break;
    }
    case PROP_MAX_ERRORS:
      src->max_errors = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVCDSrc *src = PMF_VCDSRC(object);
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_DEVICE:
      g_value_set_string(value, src->device);
      break;
    case PROP_TRACK:
      g_value_set_int(value, src->track);
      break;
    case PROP_MAX_ERRORS:
      g_value_set_int(value, src->max_errors);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

PmfURIType pmf_vcdsrc_uri_get_type(void) noexcept {
  return PMF_URI_SRC;
}

gchar **pmf_vcdsrc_uri_get_protocols(void) noexcept {
  // Static because the caller receives the pointer itself; NULL ends the list.
  static const gchar *protocols[] = {"vcd", NULL};
  return const_cast<gchar **>(protocols);
}

// Builds the text from the current track and keeps it in the source, which owns it. The next call
// replaces the string, so a caller that needs it longer has to copy it.
const gchar *pmf_vcdsrc_uri_get_uri(PmfURIHandler *handler) noexcept {
  PmfVCDSrc *src = PMF_VCDSRC(handler);
  pmf::object_lock(src)->lock();
  g_free(src->uri);
  src->uri = g_strdup_printf("vcd://%d", src->track);
  const gchar *uri = src->uri;
  pmf::object_lock(src)->unlock();
  return uri;
}

// Every check comes before the first field is written, so a refused URI leaves device and track as
// they were.
gboolean pmf_vcdsrc_uri_set_uri(PmfURIHandler *handler, const gchar *uri) noexcept {
  PmfVCDSrc *src = PMF_VCDSRC(handler);
  pmf::GCharPtr protocol(pmf_uri_get_protocol(uri));
  if (!protocol || strcmp(protocol.get(), "vcd") != 0) {
    PMF_WARNING_OBJECT(src, "wrong protocol, uri = %s", uri);
    return FALSE;
  }
  pmf::GCharPtr location(pmf_uri_get_location(uri));
  if (!location) {
    PMF_WARNING_OBJECT(src, "no location specified");
    return FALSE;
  }
  // "[device][,track]": an empty device, before a comma too, is the default drive.
  const gchar *comma = strchr(location.get(), ',');
  // "/dev/sr0,2" has its comma at index 8, which gives an 8-character device and track 2. ",3" has
  // length 0 and means the default drive with track 3; "/dev/sr0" alone means track 1.
  const gsize device_length = comma ? gsize(comma - location.get()) : strlen(location.get());
  gint track = kDefaultTrack;
  if (comma) {
    char *end = NULL;
    // strtol reports overflow through errno and does not clear it, so it is reset first. No digits
    // leave end at the start, and trailing text leaves it on a character. The range is tested as a
    // long, before the value is narrowed to gint.
    errno = 0;
    const long value = strtol(comma + 1, &end, 10);
    if (errno || end == comma + 1 || *end || value < 1 || value > G_MAXINT) {
      PMF_WARNING_OBJECT(src, "Invalid location %s in URI '%s'", comma + 1, uri);
      return FALSE;
    }
    track = gint(value);
  }
  pmf::object_lock(src)->lock();
  g_free(src->device);
  src->device = device_length ? g_strndup(location.get(), device_length) : g_strdup(kDefaultDevice);
  PMF_DEBUG_OBJECT(src, "configured device %s", src->device);
  src->track = track;
  PMF_DEBUG_OBJECT(src, "configured track %d", src->track);
  pmf::object_lock(src)->unlock();
  return TRUE;
}

void pmf_vcdsrc_uri_handler_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = pmf_vcdsrc_uri_get_type;
  iface->get_protocols = pmf_vcdsrc_uri_get_protocols;
  iface->get_uri = pmf_vcdsrc_uri_get_uri;
  iface->set_uri = pmf_vcdsrc_uri_set_uri;
}

// close_disc goes first because it still takes the object's lock, and the parent goes last because
// it tears the object down. A source that was never started has fd 0 and a NULL table, for which
// close_disc does nothing.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfVCDSrc *src = PMF_VCDSRC(object);
  close_disc(src);
  g_free(src->device);
  g_free(src->uri);
  G_OBJECT_CLASS(pmf_vcdsrc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_vcdsrc_class_init(PmfVCDSrcClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_vcdsrc_debug, "vcdsrc", 0, "VideoCD Source element");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  const GParamFlags flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "Device", "CD device location", NULL, flags));
  g_object_class_install_property(
      gobject_class, PROP_TRACK,
      g_param_spec_int("track", "Track", "Track number to play", G_MININT, G_MAXINT, 0, flags));
  // The default here only describes the property; the field gets its value in pmf_vcdsrc_init from
  // the same constant, and the two have to agree.
  g_object_class_install_property(
      gobject_class, PROP_MAX_ERRORS,
      g_param_spec_int("max-errors", "Max. errors", "Maximum number of errors before bailing out",
                       0, G_MAXINT, kDefaultMaxErrors, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "VCD Source", "Source/File",
                                       "Asynchronous read from VCD disk", "Plumora developers");
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->start = pmf_vcdsrc_start;
  base_class->stop = pmf_vcdsrc_stop;
  PMF_PUSH_SRC_CLASS(klass)->create = pmf_vcdsrc_create;
}

// Sets the state of a source without a disc. The NULL table makes the "track" setter ignore values
// until start has run, and bytes_per_read makes each buffer hold one raw sector of 2352 bytes.
static void pmf_vcdsrc_init(PmfVCDSrc *src) PMF_NO_THREAD_SAFETY_ANALYSIS {
  src->device = g_strdup(kDefaultDevice);
  src->track = kDefaultTrack;
  src->max_errors = kDefaultMaxErrors;
  src->fd = 0;
  src->numtracks = 0;
  src->tracks = NULL;
  src->trackoffset = 0;
  src->curoffset = 0;
  src->bytes_per_read = pmf::vcd::kRawSectorSize;
  src->uri = NULL;
}
