// A directory of its own for each file element test, and files of known bytes in it.
#pragma once

#include <pmf/cxx/ref.h>

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

namespace pmf::test {

class TempDirTest : public testing::Test {
 protected:
  TempDirTest() : dir_(g_dir_make_tmp("pmf-elements-XXXXXX", nullptr)) {}
  ~TempDirTest() override {
    if (GDir *dir = g_dir_open(dir_.get(), 0, nullptr)) {
      while (const gchar *name = g_dir_read_name(dir))
        g_remove(path(name).c_str());
      g_dir_close(dir);
    }
    g_rmdir(dir_.get());
  }

  std::string path(const std::string &name) const { return std::string(dir_.get()) + "/" + name; }

  // Writes |bytes| into the file |name|; its path.
  std::string write_file(const std::string &name, const std::string &bytes) const {
    std::string file = path(name);
    EXPECT_TRUE(g_file_set_contents(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                    nullptr));
    return file;
  }

  // The contents of the file at |file| ("<missing>" when it cannot be read).
  static std::string read_file(const std::string &file) {
    gchar *contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr))
      return "<missing>";
    std::string bytes(contents, length);
    g_free(contents);
    return bytes;
  }

  // |size| bytes that a lost, repeated or moved block would change.
  static std::string some_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    guint32 state = 12345;
    for (char &byte : bytes) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<char>(state >> 16);
    }
    return bytes;
  }

 private:
  GCharPtr dir_;
};

}  // namespace pmf::test
