// "splitfilesrc": the parts of a split file read as one stream of bytes.
#include "plugins-oskel/pmf/multifile/pmfsplitfilesrc.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <pmf/cxx/private.h>

// Serves the files that match one pattern as a single seekable range of bytes. start() turns the
// location into a sorted list of paths, opens each one and records the running total as its place
// in the stream, so the parts lie in order of their start with no gaps between them. create()
// depends on that order: it finds the part for an offset by binary search and reads on across the
// parts that follow. The descriptors stay open until stop() or finalize(), which both go through
// close_parts().
PMF_DEBUG_CATEGORY(pmf_split_file_src_debug);
#define PMF_CAT_DEFAULT pmf_split_file_src_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_LOCATION };

// One part: its descriptor and where it starts in the stream.
struct Part {
  std::string path;
  int fd = -1;
  guint64 start = 0;
  guint64 size = 0;
};

}  // namespace

struct _PmfSplitFileSrcPrivate {
  gchar *location = nullptr;  // the pattern, under the object lock
  // From start to stop, used by the streaming thread only.
  std::vector<Part> parts;
  guint64 total = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfSplitFileSrc, pmf_split_file_src, PMF_TYPE_BASE_SRC)
PMF_DEFINE_CXX_PRIVATE(PmfSplitFileSrc, pmf_split_file_src, PmfSplitFileSrcPrivate)

namespace {

PmfSplitFileSrcPrivate *priv_of(gpointer src) {
  return static_cast<PmfSplitFileSrcPrivate *>(
      pmf_split_file_src_get_instance_private(PMF_SPLIT_FILE_SRC(src)));
}

// Returns to the empty state from any stage, also from a list that start() filled only halfway.
// With no parts it does nothing, so finalize() can call it after stop() has already run.
void close_parts(PmfSplitFileSrcPrivate *priv) {
  for (Part &part : priv->parts) {
    if (part.fd >= 0)
      close(part.fd);
  }
  priv->parts.clear();
  priv->total = 0;
}

// The files matching |location|, sorted by name.
std::vector<std::string> find_parts(const std::string &location) {
  // "/rec/film.0*" becomes the directory "/rec" and the pattern "film.0*". The directory is opened
  // under exactly that name, so a wildcard in it is not expanded.
  gchar *dirname = g_path_get_dirname(location.c_str());
  gchar *basename = g_path_get_basename(location.c_str());
  std::vector<std::string> found;
  // A directory that cannot be opened gives an empty list, which start() reports in the same way
  // as a pattern without a match.
  if (GDir *dir = g_dir_open(dirname, 0, nullptr)) {
    GPatternSpec *spec = g_pattern_spec_new(basename);
    while (const gchar *name = g_dir_read_name(dir)) {
      if (g_pattern_spec_match_string(spec, name)) {
        gchar *path = g_build_filename(dirname, name, nullptr);
        // Directories and pipes that happen to match are left out, as the sizes and the positioned
        // reads need regular files.
        if (g_file_test(path, G_FILE_TEST_IS_REGULAR))
          found.emplace_back(path);
        g_free(path);
      }
    }
    g_pattern_spec_free(spec);
    g_dir_close(dir);
  }
  g_free(dirname);
  g_free(basename);
  // The directory is read in no defined order, and this order decides where the bytes go. Names
  // compare as text, so "part10" comes before "part2"; numbers need leading zeros ("part02") to
  // sort as numbers.
  std::sort(found.begin(), found.end());
  return found;
}

// Application thread.
gboolean start(PmfBaseSrc *base) noexcept {
  PmfSplitFileSrcPrivate *priv = priv_of(base);
  // The pattern is copied so that the lock is not held during the directory scan and the opening
  // of files, while set_property() may replace the string.
  PMF_OBJECT_LOCK(base);
  const std::string location = priv->location ? priv->location : "";
  PMF_OBJECT_UNLOCK(base);
  const std::vector<std::string> paths =
      location.empty() ? std::vector<std::string>{} : find_parts(location);
  if (paths.empty()) {
    PMF_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, (_("No file name specified for reading.")),
                      ("no file matches \"%s\"", location.c_str()));
    return FALSE;
  }
  for (const std::string &path : paths) {
    Part part;
    part.path = path;
    part.fd = g_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    struct stat st;
    if (part.fd < 0 || fstat(part.fd, &st) != 0) {
      // Saved at once, because the close() calls below may overwrite errno before the message is
      // made.
      const int error = errno;
      // This part is not in the list yet, so close_parts() would miss its descriptor.
      if (part.fd >= 0)
        close(part.fd);
      close_parts(priv);
      PMF_ELEMENT_ERROR(base, RESOURCE, OPEN_READ,
                        (_("Could not open file \"%s\" for reading."), path.c_str()),
                        ("%s", g_strerror(error)));
      return FALSE;
    }
    // Parts of 100, 50 and 70 bytes start at 0, 100 and 150 and leave a total of 220.
    part.start = priv->total;
    // The size is fixed here for the whole run: bytes appended later are not served, and a file
    // that shrinks makes create() fail.
    part.size = guint64(st.st_size);
    priv->total += part.size;
    PMF_DEBUG_OBJECT(base, "part %s: %" G_GUINT64_FORMAT " bytes at %" G_GUINT64_FORMAT,
                     path.c_str(), part.size, part.start);
    // Part has no destructor, so the local copy going away leaves the descriptor open; from here
    // on the list entry is what gets it closed.
    priv->parts.push_back(part);
  }
  return TRUE;
}

// Application thread.
gboolean stop(PmfBaseSrc *base) noexcept {
  close_parts(priv_of(base));
  return TRUE;
}

gboolean get_size(PmfBaseSrc *base, guint64 *size) noexcept {
  *size = priv_of(base)->total;
  return TRUE;
}

// pread can reach any position of a regular file, so there is no case in which seeking has to be
// refused.
gboolean is_seekable(PmfBaseSrc *) noexcept {
  return TRUE;
}

gboolean check_get_range(PmfBaseSrc *) noexcept {
  return TRUE;
}

// |length| bytes from |offset| of the stream, across parts. Streaming thread.
PmfFlowReturn create(PmfBaseSrc *base, guint64 offset, guint length, PmfBuffer **buf) noexcept {
  PmfSplitFileSrcPrivate *priv = priv_of(base);
  // An empty stream ends here too, so below this check the list holds at least one part.
  if (offset >= priv->total)
    return PMF_FLOW_UNEXPECTED;
  // The last block is cut short: with a total of 220, asking for 4096 bytes at 200 gives 20. The
  // result is at most |length|, so it fits a guint.
  const guint size = guint(std::min<guint64>(length, priv->total - offset));
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  guint done = 0;
  // The first part holding |offset|: the last one starting at or before it.
  auto part = std::upper_bound(priv->parts.begin(), priv->parts.end(), offset,
                               [](guint64 at, const Part &p) { return at < p.start; });
  // The search gives the first part that starts after |offset|. The first part starts at 0 and so
  // is never the result, which makes the step back valid. With starts 0, 100 and 150, offset 120
  // finds the third part and steps back to the second.
  --part;
  while (done < size && part != priv->parts.end()) {
    const guint64 at = offset + done - part->start;
    // True when this part is used up, and for an empty part; the next part then begins at its own
    // byte 0.
    if (at >= part->size) {
      ++part;
      continue;
    }
    const size_t want = size_t(std::min<guint64>(size - done, part->size - at));
    // The position is passed in rather than kept in the descriptor, so a seek needs no
    // preparation. A short read is fine: the loop asks again for what is left.
    const ssize_t got = pread(part->fd, PMF_BUFFER_DATA(buffer) + done, want, off_t(at));
    if (got <= 0) {
      // Read before the unref and the error report, which may change errno.
      const int error = errno;
      pmf_buffer_unref(buffer);
      PMF_ELEMENT_ERROR(base, RESOURCE, READ, (nullptr),
                        ("reading %s: %s", part->path.c_str(),
                         got == 0 ? "the part is shorter than it was" : g_strerror(error)));
      return PMF_FLOW_ERROR;
    }
    done += guint(got);
  }
  // The end is exclusive: 20 bytes read at 200 are marked 200 to 220.
  PMF_BUFFER_OFFSET(buffer) = offset;
  PMF_BUFFER_OFFSET_END(buffer) = offset + size;
  *buf = buffer;
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfSplitFileSrcPrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_LOCATION:
      PMF_OBJECT_LOCK(object);
      g_free(priv->location);
      // A new pattern has no effect on parts already open; start() reads it the next time it runs.
      priv->location = g_value_dup_string(value);
      PMF_OBJECT_UNLOCK(object);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfSplitFileSrcPrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_LOCATION:
      PMF_OBJECT_LOCK(object);
      g_value_set_string(value, priv->location);
      PMF_OBJECT_UNLOCK(object);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  auto *self = PMF_SPLIT_FILE_SRC(object);
  PmfSplitFileSrcPrivate *priv = priv_of(self);
  // The descriptors and the string are released while the private struct still exists; the
  // parent's finalize comes last because it frees the instance.
  close_parts(priv);
  g_free(priv->location);
  pmf_split_file_src_private_delete(self);
  G_OBJECT_CLASS(pmf_split_file_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_split_file_src_class_init(PmfSplitFileSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "File Location",
                          "Wildcard pattern to match file names of the input files. If the "
                          "location is an absolute path or contains directory components, only "
                          "the base file name part will be considered for pattern matching. The "
                          "results will be sorted.",
                          nullptr, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Split-File Source", "Source/File",
                                       "Read a sequentially named set of files as if it was "
                                       "one large file",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->start = start;
  base_class->stop = stop;
  base_class->get_size = get_size;
  base_class->is_seekable = is_seekable;
  base_class->check_get_range = check_get_range;
  base_class->create = create;
}

static void pmf_split_file_src_init(PmfSplitFileSrc *self) {
  // GObject memory is zeroed but no C++ constructor has run on it, so the struct with its vector
  // must be set up before anything uses it. finalize() holds the matching delete.
  pmf_split_file_src_private_new(self);
  // Makes the offsets and lengths that reach create() count bytes.
  pmf_base_src_set_format(PMF_BASE_SRC(self), PMF_FORMAT_BYTES);
}
