#include "elements/queue_store.h"

#include <glib/gstdio.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace pmf::elements {

namespace {

class MemoryRing final : public ByteStore {
 public:
  explicit MemoryRing(guint64 size) : ByteStore(size), bytes_(size) {}

 protected:
  bool write_at(guint64 offset, const guint8 *data, gsize size, GError **) override {
    std::copy_n(data, size, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  }
  bool read_at(guint64 offset, guint8 *data, gsize size, GError **) override {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), size, data);
    return true;
  }

 private:
  std::vector<guint8> bytes_;
};

void set_system_error(GError **error, int err, const gchar *what, const gchar *path) {
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err), "%s \"%s\": %s", what, path,
              g_strerror(err));
}

class TempFile final : public ByteStore {
 public:
  TempFile(gchar *path, int fd, guint64 ring_size) : ByteStore(ring_size), path_(path), fd_(fd) {}
  ~TempFile() override {
    close(fd_);
    if (remove_)
      g_unlink(path_);
    g_free(path_);
  }

  const gchar *path() const override { return path_; }
  void set_remove(bool remove) override { remove_ = remove; }

 protected:
  bool write_at(guint64 offset, const guint8 *data, gsize size, GError **error) override {
    while (size > 0) {
      const ssize_t done = pwrite(fd_, data, size, static_cast<off_t>(offset));
      if (done < 0 && errno == EINTR)
        continue;
      if (done <= 0) {
        set_system_error(error, done < 0 ? errno : ENOSPC, "Could not write to", path_);
        return false;
      }
      data += done;
      size -= static_cast<gsize>(done);
      offset += static_cast<guint64>(done);
    }
    return true;
  }
  bool read_at(guint64 offset, guint8 *data, gsize size, GError **error) override {
    while (size > 0) {
      const ssize_t done = pread(fd_, data, size, static_cast<off_t>(offset));
      if (done < 0 && errno == EINTR)
        continue;
      if (done <= 0) {
        // A file that ends before what was written to it was cut short by someone else.
        set_system_error(error, done < 0 ? errno : EIO, "Could not read from", path_);
        return false;
      }
      data += done;
      size -= static_cast<gsize>(done);
      offset += static_cast<guint64>(done);
    }
    return true;
  }

 private:
  gchar *path_;
  int fd_;
  bool remove_ = true;
};

}  // namespace

std::unique_ptr<ByteStore> ByteStore::memory_ring(guint64 size) {
  return std::make_unique<MemoryRing>(size);
}

std::unique_ptr<ByteStore> ByteStore::temp_file(const gchar *name_template, guint64 ring_size,
                                                GError **error) {
  gchar *path = g_strdup(name_template);
  // O_EXCL comes with g_mkstemp_full: an existing file, or a link planted under the name,
  // is never opened.
  const int fd = g_mkstemp_full(path, O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    set_system_error(error, errno, "Could not create a temporary file from", name_template);
    g_free(path);
    return nullptr;
  }
  return std::make_unique<TempFile>(path, fd, ring_size);
}

bool ByteStore::write(const guint8 *data, gsize size, GError **error) {
  while (size > 0) {
    const guint64 offset = capacity_ ? end_ % capacity_ : end_;
    const gsize piece = capacity_ ? static_cast<gsize>(std::min<guint64>(size, capacity_ - offset))
                                  : size;
    if (!write_at(offset, data, piece, error))
      return false;
    data += piece;
    size -= piece;
    end_ += piece;
  }
  return true;
}

bool ByteStore::read(guint64 position, guint8 *data, gsize size, GError **error) {
  while (size > 0) {
    const guint64 offset = capacity_ ? position % capacity_ : position;
    const gsize piece = capacity_ ? static_cast<gsize>(std::min<guint64>(size, capacity_ - offset))
                                  : size;
    if (!read_at(offset, data, piece, error))
      return false;
    data += piece;
    size -= piece;
    position += piece;
  }
  return true;
}

}  // namespace pmf::elements
