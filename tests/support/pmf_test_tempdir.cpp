// Temporary directories of tests.

#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

namespace pmf::test {

namespace {

// Removes |path| and, for a directory, everything below it first; symbolic links are removed,
// never followed.
void remove_tree(const std::string &path) {
  // The directory test follows symbolic links, so the second test is what keeps a link to a
  // directory from being emptied.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) &&
      !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) {
    // A directory the test made unreadable is made readable again to empty it.
    g_chmod(path.c_str(), 0755);
    if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
      // g_dir_read_name() leaves out "." and "..", so the recursion cannot climb out of |path|.
      while (const gchar *name = g_dir_read_name(dir))
        remove_tree(path + G_DIR_SEPARATOR_S + name);
      g_dir_close(dir);
    }
  }
  // Removes files, links and emptied directories alike.
  g_remove(path.c_str());
}

}  // namespace

// A failure marks the running test as failed and leaves path_ empty, which tells the destructor
// that there is nothing to remove.
TempDir::TempDir() {
  GError *error = nullptr;
  gchar *dir = g_dir_make_tmp("pmf-test-XXXXXX", &error);
  if (!dir) {
    ADD_FAILURE() << "cannot make a temporary directory: " << error->message;
    g_error_free(error);
    return;
  }
  path_ = dir;
  g_free(dir);
}

TempDir::~TempDir() {
  if (!path_.empty())
    remove_tree(path_);
}

std::string TempDir::path(const std::string &relative) const {
  return path_ + G_DIR_SEPARATOR_S + relative;
}

// Makes missing parents too, and a directory that already exists counts as success. The path is
// returned even after a recorded failure.
std::string TempDir::make_dir(const std::string &relative) const {
  std::string dir = path(relative);
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0)
    ADD_FAILURE() << "cannot make " << dir << ": " << g_strerror(errno);
  return dir;
}

std::string TempDir::write_file(const std::string &relative, const std::string &content,
                                int mode) const {
  std::string file = path(relative);
  gchar *dir = g_path_get_dirname(file.c_str());
  // The result needs no check: without the directory the write below fails and reports it.
  g_mkdir_with_parents(dir, 0755);
  g_free(dir);
  GError *error = nullptr;
  // The explicit size lets |content| hold zero bytes. The mode is set only once the contents are
  // in place, so even a read-only file can be written.
  if (!g_file_set_contents(file.c_str(), content.data(), static_cast<gssize>(content.size()),
                           &error)) {
    ADD_FAILURE() << "cannot write " << file << ": " << error->message;
    g_error_free(error);
  } else if (g_chmod(file.c_str(), mode) != 0) {
    ADD_FAILURE() << "cannot change the mode of " << file << ": " << g_strerror(errno);
  }
  return file;
}

}  // namespace pmf::test
