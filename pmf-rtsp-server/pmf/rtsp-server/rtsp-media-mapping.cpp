// PmfRTSPMediaMapping: paths to media factories.

#include <pmf/rtsp-server/rtsp-media-mapping.h>

#include <pmf/pmf.h>

// Keeps a hash table from path strings to factories and answers lookups through a class function
// pointer. Keys are compared whole, so "/a" does not serve "/a/b". The table owns its keys and one
// reference to each factory, released on replacement, removal or finalization. Nothing here locks
// the table, so calls from several threads need ordering by the caller.
PMF_DEBUG_CATEGORY_STATIC(rtsp_media_mapping_debug);
#define PMF_CAT_DEFAULT rtsp_media_mapping_debug

G_DEFINE_TYPE(PmfRTSPMediaMapping, pmf_rtsp_media_mapping, G_TYPE_OBJECT)

namespace {

PmfRTSPMediaFactory *find_media(PmfRTSPMediaMapping *mapping, const PmfRTSPUrl *url) noexcept {
  auto *factory =
      static_cast<PmfRTSPMediaFactory *>(g_hash_table_lookup(mapping->mappings, url->abspath));
  // The caller gets a reference of its own, so the factory outlives a removal from the table.
  if (factory)
    g_object_ref(factory);
  PMF_INFO("found media %p for url abspath %s", static_cast<void *>(factory), url->abspath);
  return factory;
}

void finalize(GObject *object) noexcept {
  g_hash_table_unref(PMF_RTSP_MEDIA_MAPPING(object)->mappings);
  G_OBJECT_CLASS(pmf_rtsp_media_mapping_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtsp_media_mapping_class_init(PmfRTSPMediaMappingClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  // Subclasses inherit this pointer unless their own class init replaces it.
  klass->find_media = find_media;
  PMF_DEBUG_CATEGORY_INIT(rtsp_media_mapping_debug, "rtspmediamapping", 0, "PmfRTSPMediaMapping");
}

static void pmf_rtsp_media_mapping_init(PmfRTSPMediaMapping *mapping) {
  PMF_DEBUG_OBJECT(mapping, "created");
  mapping->mappings = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
}

PmfRTSPMediaMapping *pmf_rtsp_media_mapping_new(void) {
  return PMF_RTSP_MEDIA_MAPPING(g_object_new(PMF_TYPE_RTSP_MEDIA_MAPPING, NULL));
}

PmfRTSPMediaFactory *pmf_rtsp_media_mapping_find_factory(PmfRTSPMediaMapping *mapping,
                                                         const PmfRTSPUrl *url) {
  g_return_val_if_fail(PMF_IS_RTSP_MEDIA_MAPPING(mapping), nullptr);
  g_return_val_if_fail(url != NULL, nullptr);
  PmfRTSPMediaMappingClass *klass = PMF_RTSP_MEDIA_MAPPING_GET_CLASS(mapping);
  // A class that clears the pointer finds nothing.
  return klass->find_media ? klass->find_media(mapping, url) : nullptr;
}

void pmf_rtsp_media_mapping_add_factory(PmfRTSPMediaMapping *mapping, const gchar *path,
                                        PmfRTSPMediaFactory *factory) {
  g_return_if_fail(PMF_IS_RTSP_MEDIA_MAPPING(mapping));
  g_return_if_fail(PMF_IS_RTSP_MEDIA_FACTORY(factory));
  g_return_if_fail(path != NULL);
  // For a path already present, the table keeps its old key, frees the new copy and drops its
  // reference to the former factory. When a check above fails, the caller's reference is not
  // taken.
  g_hash_table_insert(mapping->mappings, g_strdup(path), factory);
}

void pmf_rtsp_media_mapping_remove_factory(PmfRTSPMediaMapping *mapping, const gchar *path) {
  g_return_if_fail(PMF_IS_RTSP_MEDIA_MAPPING(mapping));
  g_return_if_fail(path != NULL);
  // An unknown path changes nothing. Media already made go on, as they are built from the parsed
  // element alone and hold no factory.
  g_hash_table_remove(mapping->mappings, path);
}
