// A temporary directory for a test, with what the test puts in it; removed with everything
// below it when the test is done.
#pragma once

#include <glib.h>

#include <string>

namespace pmf::test {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  ~TempDir();

  // Empty when the directory could not be made (the test has failed then).
  const std::string &path() const { return path_; }
  // |relative| below the directory.
  std::string path(const std::string &relative) const;

  // Makes the directory |relative| and its parents; returns its path.
  std::string make_dir(const std::string &relative) const;
  // Writes |content| to the file |relative| (its directory made first) and gives it |mode|;
  // returns its path.
  std::string write_file(const std::string &relative, const std::string &content,
                         int mode = 0644) const;

 private:
  std::string path_;
};

}  // namespace pmf::test
