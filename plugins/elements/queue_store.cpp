#include "plugins/elements/queue_store.h"

#include <glib/gstdio.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace pmf::elements {

namespace {

class MemoryRing final : public ByteStore {
 public:
  // Takes over |bytes|, a block of |size| bytes.
  MemoryRing(guint8 *bytes, guint64 size) : ByteStore(size), bytes_(bytes) {}
  ~MemoryRing() override { g_free(bytes_); }

 protected:
  bool write_at(guint64 offset, const guint8 *data, gsize size, GError **) override {
    std::copy_n(data, size, bytes_ + offset);
    return true;
  }
  bool read_at(guint64 offset, guint8 *data, gsize size, GError **) override {
    std::copy_n(bytes_ + offset, size, data);
    return true;
  }

 private:
  guint8 *bytes_;
};

void set_system_error(GError **error, int err, const gchar *what, const gchar *path) {
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err), "%s \"%s\": %s", what, path,
              g_strerror(err));
}

// Moves all |size| bytes at |offset| through |io| (pread or pwrite, as a callable taking the
// data, a count and an offset), resuming after short transfers and interruptions. A transfer
// of nothing fails with |stalled| (no space, or a file cut short).
template <typename Io, typename Data>
bool transfer_all(Io io, Data *data, gsize size, guint64 offset, int stalled, const gchar *what,
                  const gchar *path, GError **error) {
  while (size > 0) {
    const ssize_t done = io(data, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0) {
      set_system_error(error, done < 0 ? errno : stalled, what, path);
      return false;
    }
    data += done;
    size -= static_cast<gsize>(done);
    offset += static_cast<guint64>(done);
  }
  return true;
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
    auto io = [this](const guint8 *from, gsize count, off_t at) {
      return pwrite(fd_, from, count, at);
    };
    return transfer_all(io, data, size, offset, ENOSPC, "Could not write to", path_, error);
  }
  bool read_at(guint64 offset, guint8 *data, gsize size, GError **error) override {
    // A file that ends before what was written to it was cut short by someone else.
    auto io = [this](guint8 *into, gsize count, off_t at) { return pread(fd_, into, count, at); };
    return transfer_all(io, data, size, offset, EIO, "Could not read from", path_, error);
  }

 private:
  gchar *path_;
  int fd_;
  bool remove_ = true;
};

}  // namespace

std::unique_ptr<ByteStore> ByteStore::memory_ring(guint64 size, GError **error) {
  // The size comes from a property: a ring the memory cannot hold is an error, not a crash.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  const bool fits = pages > 0 && page_size > 0 &&
                    size <= static_cast<guint64>(pages) * static_cast<guint64>(page_size);
  auto *bytes = fits ? static_cast<guint8 *>(g_try_malloc(size)) : nullptr;
  if (!bytes) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM,
                "Could not allocate a ring buffer of %" G_GUINT64_FORMAT " bytes", size);
    return nullptr;
  }
  return std::make_unique<MemoryRing>(bytes, size);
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

// Splits |size| bytes from store position |position| into the pieces that lie one after the
// other on the medium (a ring wraps at its end) and hands each to |piece| (medium offset,
// bytes done before it, piece size); stops at the first that fails.
template <typename Piece>
bool ByteStore::for_each_piece(guint64 position, gsize size, Piece piece) const {
  for (gsize done = 0; done < size;) {
    const guint64 offset = capacity_ ? position % capacity_ : position;
    const gsize count = capacity_
                            ? static_cast<gsize>(std::min<guint64>(size - done, capacity_ - offset))
                            : size - done;
    if (!piece(offset, done, count))
      return false;
    done += count;
    position += count;
  }
  return true;
}

bool ByteStore::write(const guint8 *data, gsize size, GError **error) {
  const bool written = for_each_piece(end_, size, [&](guint64 offset, gsize done, gsize count) {
    return write_at(offset, data + done, count, error);
  });
  if (written)
    end_ += size;
  return written;
}

bool ByteStore::read(guint64 position, guint8 *data, gsize size, GError **error) {
  return for_each_piece(position, size, [&](guint64 offset, gsize done, gsize count) {
    return read_at(offset, data + done, count, error);
  });
}

}  // namespace pmf::elements
