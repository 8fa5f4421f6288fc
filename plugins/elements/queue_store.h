// Where queue2 keeps the bytes of the data it holds when they are not to stay in memory: a
// temporary file that grows with the download, or a ring of fixed size, in a temporary file or
// in memory.
//
// Bytes are addressed by their store position: the count of bytes written before them. The
// store holds the last capacity() bytes written (all of them when the capacity is 0); what
// lies further back has been written over. Not thread-safe: its owner guards it.
#pragma once

#include <glib.h>

#include <memory>

namespace pmf::elements {

class ByteStore {
 public:
  // A ring of |size| bytes in memory (|size| > 0). NULL, with |error| set, when the memory
  // cannot be had.
  static std::unique_ptr<ByteStore> memory_ring(guint64 size, GError **error);
  // A new temporary file named after |name_template| (a path ending in "XXXXXX", which is
  // replaced to give a name no file has yet). The file is created exclusively, readable and
  // writable by its owner only. |ring_size| 0 lets it grow with what is written; otherwise it
  // is a ring of that many bytes. NULL, with |error| set, when the file cannot be created.
  static std::unique_ptr<ByteStore> temp_file(const gchar *name_template, guint64 ring_size,
                                              GError **error);

  virtual ~ByteStore() = default;
  ByteStore(const ByteStore &) = delete;
  ByteStore &operator=(const ByteStore &) = delete;

  // The ring's size, or 0 for a file that grows.
  guint64 capacity() const { return capacity_; }
  // The store position where the next write goes.
  guint64 end() const { return end_; }
  // The first store position still held.
  guint64 start() const { return capacity_ && end_ > capacity_ ? end_ - capacity_ : 0; }

  // Appends |size| bytes; a ring writes over its oldest bytes. FALSE, with |error| set, when
  // the bytes could not be written.
  bool write(const guint8 *data, gsize size, GError **error);
  // Copies |size| bytes from store position |position|, which the caller checked are held.
  // FALSE, with |error| set, when they could not be read.
  bool read(guint64 position, guint8 *data, gsize size, GError **error);

  // The file's name, or NULL for a store in memory.
  virtual const gchar *path() const { return nullptr; }
  // Whether the file is removed when the store is dropped (files only).
  virtual void set_remove(bool) {}

 protected:
  explicit ByteStore(guint64 capacity) : capacity_(capacity) {}

  // Writes or reads |size| bytes at the medium's |offset|, all of them or none.
  virtual bool write_at(guint64 offset, const guint8 *data, gsize size, GError **error) = 0;
  virtual bool read_at(guint64 offset, guint8 *data, gsize size, GError **error) = 0;

 private:
  template <typename Piece>
  bool for_each_piece(guint64 position, gsize size, Piece piece) const;

  guint64 capacity_;
  guint64 end_ = 0;
};

}  // namespace pmf::elements
