// The file index: a memory index that reads its directory's index file when given a location
// and writes it on commit.

#include "plugins/indexers/pmffileindex.h"

#include "plugins/indexers/file_index_format.h"
#include "plugins/indexers/pmfmemindex_private.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <glib/gstdio.h>

#include <new>
#include <string>

// Adds a directory to the memory index, from which entries are loaded and to which they are saved.
// Setting the location stores it and then loads that directory's file through the index's own
// adding calls. A commit copies the location, serializes the whole store and replaces the file.
// The object lock covers only the location, and file work runs outside it. Failures end in
// warnings, as neither path returns a result.
struct _PmfFileIndexPrivate {
  // The directory; under the object lock.
  pmf::ObjectLocked<std::string> location;
};

// Deriving from the memory index brings its store, adding and look-ups along, so only saving,
// loading and writer names are handled here.
G_DEFINE_TYPE_WITH_PRIVATE(PmfFileIndex, pmf_file_index, PMF_TYPE_MEM_INDEX)
PMF_DEFINE_CXX_PRIVATE(PmfFileIndex, pmf_file_index, PmfFileIndexPrivate)

namespace {

using pmf::indexers::mem_index_store;

enum {
  // GObject property ids start at 1, so the zero entry is only a placeholder.
  PROP_0,
  PROP_LOCATION,
};

pmf::GCharPtr index_file_path(const std::string &directory) {
  return pmf::GCharPtr(g_build_filename(directory.c_str(), pmf::indexers::kIndexFileName, nullptr));
}

// Adds the writers and associations of the index file in |directory|, if there is one.
void load(PmfFileIndex *file_index, const std::string &directory) {
  pmf::GCharPtr path = index_file_path(directory);
  gchar *contents = nullptr;
  gsize length = 0;
  GError *error = nullptr;
  if (!g_file_get_contents(path.get(), &contents, &length, &error)) {
    // Takes over the error, so it is freed on return; the raw pointer stays usable until then.
    pmf::GErrorPtr failure(error);
    // A directory without an index file is normal, for instance before the first commit, and
    // passes silently.
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      g_warning("Cannot read the index file: %s", error->message);
    return;
  }
  // Takes over the contents, which are freed with the last reference to the bytes.
  GBytes *bytes = g_bytes_new_take(contents, length);
  // The error is still null here, because a failed read has already returned.
  auto writers = pmf::indexers::parse_index(bytes, &error);
  g_bytes_unref(bytes);
  // Parsing finishes before anything is added, so a refused file leaves no partial entries behind.
  if (!writers) {
    pmf::GErrorPtr failure(error);
    g_warning("Refusing the index file %s: %s", path.get(), error->message);
    return;
  }

  // Entries go in through the index and not straight into the store, which only points to entries
  // that the index owns.
  PmfIndex *index = PMF_INDEX(file_index);
  for (const auto &writer : *writers) {
    if (writer.name)
      pmf_index_add_id(index, writer.id, writer.name->c_str());
    for (const auto &association : writer.associations)
      pmf_index_add_associationv(index, writer.id, association.flags,
                                 static_cast<gint>(association.values.size()),
                                 association.values.data());
  }
}

// Writes every writer's entries to the index file of |directory|.
void save(PmfFileIndex *file_index, const std::string &directory) {
  // Succeeds as well when the directory already exists.
  if (g_mkdir_with_parents(directory.c_str(), 0755) != 0) {
    g_warning("Cannot create the index directory %s: %s", directory.c_str(), g_strerror(errno));
    return;
  }
  pmf::GCharPtr path = index_file_path(directory);
  // The store's lock is held only while the bytes are built, not during the slower write to disk.
  GBytes *bytes = pmf::indexers::serialize_index(mem_index_store(PMF_MEM_INDEX(file_index)));
  gsize size = 0;
  const auto *data = static_cast<const gchar *>(g_bytes_get_data(bytes, &size));
  GError *error = nullptr;
  // GLib writes a temporary file and renames it over the old one, so a failed write leaves the
  // previous index in place.
  if (!g_file_set_contents(path.get(), data, static_cast<gssize>(size), &error)) {
    pmf::GErrorPtr failure(error);
    g_warning("Cannot save the index file: %s", error->message);
  }
  // Released only now, because the data written above points into these bytes.
  g_bytes_unref(bytes);
}

// The writer id is ignored: a commit for any writer saves all of them.
void commit(PmfIndex *index, gint) noexcept {
  PmfFileIndex *file_index = PMF_FILE_INDEX(index);
  std::string location;
  {
    // The location is copied so that the lock is not held during file work and a concurrent change
    // of the property cannot affect this save.
    pmf::MutexGuard guard(pmf::object_lock(index));
    location = file_index->priv->location.get(index);
  }
  if (location.empty()) {
    pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT(index)));
    g_warning("The index %s has no location to be saved in", name.get());
    return;
  }
  save(file_index, location);
}

// Lets a writer loaded from the file get its old id back by name. For an unknown name the output
// is left untouched.
gboolean get_writer_id(PmfIndex *index, gint *writer_id, const gchar *writer_string) noexcept {
  auto id = mem_index_store(PMF_MEM_INDEX(index)).writer_id(writer_string);
  if (!id)
    return FALSE;
  *writer_id = *id;
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfFileIndex *file_index = PMF_FILE_INDEX(object);
  switch (prop_id) {
    case PROP_LOCATION: {
      const gchar *location = g_value_get_string(value);
      {
        pmf::MutexGuard guard(pmf::object_lock(object));
        file_index->priv->location.get(object) = location ? location : "";
      }
      // Runs after the lock is released. Nothing is cleared first, so a second location adds its
      // entries to those already present, and a null one loads nothing.
      if (location)
        load(file_index, location);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfFileIndex *file_index = PMF_FILE_INDEX(object);
  switch (prop_id) {
    case PROP_LOCATION: {
      pmf::MutexGuard guard(pmf::object_lock(object));
      const std::string &location = file_index->priv->location.get(object);
      // No location reads back as null, which is also the property's default. The value takes a
      // copy, so the reference is not used beyond the lock.
      g_value_set_string(value, location.empty() ? nullptr : location.c_str());
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Our private part goes first, since the parent's finalize ends with the instance itself being
  // torn down.
  pmf_file_index_private_delete(PMF_FILE_INDEX(object));
  G_OBJECT_CLASS(pmf_file_index_parent_class)->finalize(object);
}

}  // namespace

static void pmf_file_index_class_init(PmfFileIndexClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  PmfIndexClass *index_class = PMF_INDEX_CLASS(klass);
  // Adding and look-ups are not set here and stay those of the memory index.
  index_class->commit = commit;
  index_class->get_writer_id = get_writer_id;

  g_object_class_install_property(
      object_class, PROP_LOCATION,
      g_param_spec_string("location", "File Location", "Location of the index directory", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

static void pmf_file_index_init(PmfFileIndex *index) {
  // Pairs with the delete in finalize.
  index->priv = pmf_file_index_private_new(index);
}

gboolean pmf_file_index_plugin_init(PmfPlugin *plugin) {
  return pmf_index_register(plugin, "fileindex", "An index that keeps its entries in a file",
                            PMF_RANK_NONE, PMF_TYPE_FILE_INDEX);
}
