// Loading the cascade of a "profile" path.

#include "plugins-teskor/ext/opencv/cascade_profile.h"

#include <glib.h>

namespace pmf::opencv {

std::shared_ptr<const HaarCascade> load_profile(const char *profile, std::string *error) {
  if (!profile || !*profile) {
    *error = "no profile";
    return nullptr;
  }
  std::string path = profile;
  if (!g_file_test(profile, G_FILE_TEST_EXISTS)) {
    gchar *base = g_path_get_basename(profile);
    gchar *fallback = g_build_filename(PMF_OPENCV_CASCADE_DIR, base, nullptr);
    if (g_file_test(fallback, G_FILE_TEST_EXISTS))
      path = fallback;
    g_free(fallback);
    g_free(base);
  }
  auto cascade = load_haar_cascade(path, error);
  if (!cascade)
    return nullptr;
  return std::make_shared<const HaarCascade>(std::move(*cascade));
}

}  // namespace pmf::opencv
