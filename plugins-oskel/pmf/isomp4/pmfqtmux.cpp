// The ISO base media muxer family over libavformat.
#include "plugins-oskel/pmf/isomp4/pmfqtmux.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <glib/gstdio.h>

#include <cstdio>
#include <string>

#include "plugins-oskel/pmf/isomp4/moovrecovery.h"

namespace {

// Builds the muxer types of the ISO family on a shared libavformat base class, one GObject type
// per table row, with the row passed in as class data. During a run the base class calls the hooks
// filled in by class_init: configure turns properties into libavformat options, header_written
// opens the recovery record, packet_written adds to it, and trailer_written closes and deletes it.
// A run that stops earlier goes through change_state or finalize, which close the record but leave
// it on disk. Properties are shared with the application under the object lock, while the open
// record passes between the hooks without it.
enum { PROP_0, PROP_FASTSTART, PROP_FRAGMENT_DURATION, PROP_MOOV_RECOVERY_FILE };

constexpr gboolean kDefaultFaststart = FALSE;
constexpr guint32 kDefaultFragmentDuration = 0;

// One variable serves every type of the family, because each is registered directly under
// PMF_TYPE_AV_MUX and class_init so stores the same parent each time.
gpointer parent_class = nullptr;

// libavformat's muxer for a format of the family.
const char *av_format_of(PmfQTMuxFormat format) {
  // A format without a case of its own is written by the plain mp4 muxer, so a new row that needs
  // another libavformat muxer needs a case here.
  switch (format) {
    case PMF_QT_MUX_FORMAT_QT:
      return "mov";
    case PMF_QT_MUX_FORMAT_3GP:
      return "3gp";
    case PMF_QT_MUX_FORMAT_ISML:
      return "ismv";
    default:
      return "mp4";
  }
}

PmfQTMux *qt_mux_of(gpointer object) {
  return reinterpret_cast<PmfQTMux *>(object);
}

// Streaming thread, before the header.
gboolean configure(PmfAVMux *mux, AVDictionary **options, gboolean seekable) noexcept {
  PmfQTMux *qtmux = qt_mux_of(mux);
  // The properties are read together under one lock, so the choices below rest on one consistent
  // set.
  pmf::object_lock(qtmux)->lock();
  const gboolean faststart = qtmux->faststart;
  const guint32 fragment_duration = qtmux->fragment_duration;
  const bool recording = qtmux->moov_recovery_file != nullptr;
  pmf::object_lock(qtmux)->unlock();
  // The record of the packets is of use only with their bytes in the file as each is written.
  if (recording)
    av_dict_set(options, "flush_packets", "1", 0);
  // Fragmenting is tested first and so wins over faststart when both are set. The property is in
  // milliseconds and libavformat's frag_duration in microseconds: 500 becomes 500000. The cast to
  // 64 bits comes before the multiplication, as a 32-bit product would overflow above 4294967 ms.
  if (fragment_duration > 0) {
    av_dict_set(options, "movflags", "+empty_moov+default_base_moof", 0);
    av_dict_set_int(options, "frag_duration", gint64(fragment_duration) * 1000, 0);
    return FALSE;
  }
  // This is the one path that returns TRUE, the mode that goes through a temporary file first. It
  // is taken whether or not downstream can seek.
  if (faststart) {
    av_dict_set(options, "movflags", "+faststart", 0);
    return TRUE;
  }
  // An ordinary file has its header patched or its index placed by seeking back, which such an
  // output cannot do. An empty index up front and a new fragment at each video keyframe let the
  // file be written strictly forwards.
  if (!seekable)
    av_dict_set(options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
  return FALSE;
}

// The record for "qtmoovrecover": opened with the streams, a line per packet, flushed at each so
// that a crash leaves what was written; removed once the file is finished.
void header_written(PmfAVMux *mux, const AVFormatContext *format) noexcept {
  PmfQTMux *qtmux = qt_mux_of(mux);
  pmf::object_lock(qtmux)->lock();
  // A private copy lets the file be opened without holding the lock. g_strdup of NULL is NULL, so
  // an unset property leaves here and no record is kept.
  gchar *path = g_strdup(qtmux->moov_recovery_file);
  pmf::object_lock(qtmux)->unlock();
  if (path == nullptr)
    return;
  // Opening with "wb" empties a record left at this path by an earlier run.
  FILE *file = g_fopen(path, "wb");
  // A failure here is a warning and not an error: recovery stays NULL, packet_written then does
  // nothing, and the muxing goes on without a record.
  if (file == nullptr) {
    PMF_ELEMENT_WARNING(mux, RESOURCE, OPEN_WRITE, (NULL),
                        ("cannot open the moov recovery file %s: %s", path, g_strerror(errno)));
    g_free(path);
    return;
  }
  g_free(path);
  const std::string header = pmf::isomp4::recovery_header(format);
  fwrite(header.data(), 1, header.size(), file);
  fflush(file);
  // Stored last, once the header is in the file, so that packet lines can only follow it. From
  // here on close_recovery has to close it.
  qtmux->recovery = file;
}

void packet_written(PmfAVMux *mux, const AVFormatContext *format, const AVPacket *packet) noexcept {
  auto *file = static_cast<FILE *>(qt_mux_of(mux)->recovery);
  // NULL means that no record was asked for or that it could not be opened.
  if (file == nullptr)
    return;
  const std::string line = pmf::isomp4::recovery_packet_line(format, packet);
  fwrite(line.data(), 1, line.size(), file);
  fflush(file);
}

// Closes the record if one is open, and deletes the file when remove is set. Clearing the field
// lets the ending paths follow one another: after trailer_written has run, the calls from
// change_state and finalize find NULL and return at once.
void close_recovery(PmfQTMux *qtmux, bool remove) {
  auto *file = static_cast<FILE *>(qtmux->recovery);
  if (file == nullptr)
    return;
  // Closed before the file is unlinked, since some platforms refuse to delete an open file.
  fclose(file);
  qtmux->recovery = nullptr;
  pmf::object_lock(qtmux)->lock();
  gchar *path = g_strdup(qtmux->moov_recovery_file);
  pmf::object_lock(qtmux)->unlock();
  if (remove && path)
    g_unlink(path);
  g_free(path);
}

void trailer_written(PmfAVMux *mux) noexcept {
  close_recovery(qt_mux_of(mux), true);
}

// Stopped before the end: the record stays for a recovery.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent class handles the step first, and the record is closed after it, because
  // packet_written uses the same FILE while data flows.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    close_recovery(qt_mux_of(element), false);
  return ret;
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfQTMux *mux = qt_mux_of(object);
  // Covers an element released with its record still open. It must come before the path is freed,
  // as close_recovery copies that path.
  close_recovery(mux, false);
  g_free(mux->moov_recovery_file);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfQTMux *mux = qt_mux_of(object);
  pmf::object_lock(mux)->lock();
  switch (prop_id) {
    case PROP_FASTSTART:
      mux->faststart = g_value_get_boolean(value);
      break;
    case PROP_FRAGMENT_DURATION:
      mux->fragment_duration = g_value_get_uint(value);
      break;
    case PROP_MOOV_RECOVERY_FILE:
      // Freed and replaced under the lock, because header_written and close_recovery copy this
      // string from other calls.
      g_free(mux->moov_recovery_file);
      mux->moov_recovery_file = g_value_dup_string(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(mux)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfQTMux *mux = qt_mux_of(object);
  pmf::object_lock(mux)->lock();
  switch (prop_id) {
    case PROP_FASTSTART:
      g_value_set_boolean(value, mux->faststart);
      break;
    case PROP_FRAGMENT_DURATION:
      g_value_set_uint(value, mux->fragment_duration);
      break;
    case PROP_MOOV_RECOVERY_FILE:
      g_value_set_string(value, mux->moov_recovery_file);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(mux)->unlock();
}

void class_init(gpointer g_class, gpointer class_data) noexcept {
  parent_class = g_type_class_peek_parent(g_class);
  // The row given at registration sets all that differs between the types: pads, names and format.
  // The class code reads it through this pointer, so a row must live as long as its type.
  const auto *row = static_cast<const PmfQTMuxFormatProp *>(class_data);
  GObjectClass *gobject_class = G_OBJECT_CLASS(g_class);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_FASTSTART,
      g_param_spec_boolean("faststart", "Format file to faststart",
                           "If the file should be formatted for faststart (headers first)",
                           kDefaultFaststart,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_FRAGMENT_DURATION,
      g_param_spec_uint("fragment-duration", "Fragment duration",
                        "Fragment durations in ms (produce a fragmented file if > 0)", 0,
                        G_MAXUINT32, kDefaultFragmentDuration,
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_MOOV_RECOVERY_FILE,
      g_param_spec_string("moov-recovery-file",
                          "File to store data for posterior moov atom recovery",
                          "File to be used to store data for moov atom making movie file "
                          "recovery possible in case of a crash during muxing. Null for disabled.",
                          nullptr, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  element_class->change_state = change_state;
  // The capture gives the lambda element_class. The const_cast is needed because the rows are
  // const while pmf_static_caps_get takes a plain pointer.
  auto add_template = [&](const char *name, PmfPadDirection direction, PmfPadPresence presence,
                          const PmfStaticCaps *caps) {
    pmf_element_class_add_pad_template(
        element_class,
        pmf_pad_template_new(name, direction, presence,
                             pmf_static_caps_get(const_cast<PmfStaticCaps *>(caps))));
  };
  add_template("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, &row->src_caps);
  // The sink pads exist on request, one per stream, with the number filled into the name; the
  // source pad is there from the start.
  add_template("video_%d", PMF_PAD_SINK, PMF_PAD_REQUEST, &row->video_sink_caps);
  add_template("audio_%d", PMF_PAD_SINK, PMF_PAD_REQUEST, &row->audio_sink_caps);
  gchar *longname = g_strdup_printf("%s Muxer", row->long_name);
  gchar *description = g_strdup_printf("Multiplex audio and video into a %s file", row->long_name);
  pmf_element_class_set_details_simple(element_class, longname, "Codec/Muxer", description,
                                       "Plumora developers");
  g_free(longname);
  g_free(description);

  auto *mux_class = static_cast<PmfAVMuxClass *>(g_class);
  // With the row's format translated here once per class, instances need no format of their own.
  mux_class->format_name = av_format_of(row->format);
  mux_class->configure = configure;
  mux_class->interleaves_by_decode_time = TRUE;
  mux_class->header_written = header_written;
  mux_class->packet_written = packet_written;
  mux_class->trailer_written = trailer_written;
  reinterpret_cast<PmfQTMuxClass *>(g_class)->format = row->format;
}

// Runs before any other thread can know the instance, so the guarded fields are set without the
// lock. The defaults are the constants also given to the property specs, which keeps the
// advertised and the real defaults equal.
void instance_init(GTypeInstance *instance, gpointer) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfQTMux *mux = qt_mux_of(instance);
  mux->faststart = kDefaultFaststart;
  mux->fragment_duration = kDefaultFragmentDuration;
  mux->moov_recovery_file = nullptr;
  mux->recovery = nullptr;
}

}  // namespace

GType pmf_qt_mux_get_type_for_row(const PmfQTMuxFormatProp *row) {
  static pmf::StaticMutex lock;  // the registration of the row's type
  // Lookup and registration form one step under the lock. Otherwise two threads could both find
  // the name free, and GObject refuses a second registration of the same name.
  pmf::MutexGuard guard(&lock);
  GType type = g_type_from_name(row->type_name);
  if (type != 0)
    return type;
  // GObject copies this struct, so it may live on the stack, but it keeps the row pointer as it is
  // for class_init.
  const GTypeInfo info = {sizeof(PmfQTMuxClass), nullptr, nullptr,       class_init, nullptr, row,
                          sizeof(PmfQTMux),      0,       instance_init, nullptr};
  return g_type_register_static(PMF_TYPE_AV_MUX, row->type_name, &info, GTypeFlags(0));
}

gboolean pmf_qt_mux_register(PmfPlugin *plugin) {
  // The table ends with a row whose name is NULL. When one row fails the loop stops, and the rows
  // before it stay registered.
  for (const PmfQTMuxFormatProp *row = pmf_qt_mux_format_list; row->name != nullptr; row++) {
    if (!pmf_element_register(plugin, row->name, row->rank, pmf_qt_mux_get_type_for_row(row)))
      return FALSE;
  }
  return TRUE;
}
