// The "last-message" property of the fake elements and identity: a text saying what the element
// last did with a buffer or an event, kept under the element's object lock and announced
// through a notify.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <optional>

namespace pmf::elements {

// "<action>   ******* (<element>:<pad>) E (type: <name> (<n>)[, <structure>]) <address>"
// (g_free it).
gchar *describe_event(const gchar *action, PmfPad *pad, PmfEvent *event);

class LastMessage {
 public:
  // Replaces the text with |text| (transfer full) under |element|'s object lock, then
  // notifies |pspec| without it. Any thread; the caller must not hold the object lock.
  void set(PmfElement *element, GParamSpec *pspec, gchar *text) noexcept;
  // Replaces the text with the one saying that |action| (a string constant) was done to
  // |buffer| on |pad|, one of |element|'s always pads: "<action>   ******* (<element>:<pad>)
  // (<size> bytes, timestamp: <time>, duration: <time>, offset: <n>, offset_end: <n>, flags:
  // <n> <flag names>) <address>". Keeps the buffer's fields and writes the text only when it
  // is read, so that a stream nobody watches pays no formatting. Then notifies as set does.
  void set_buffer(PmfElement *element, GParamSpec *pspec, const gchar *action, PmfPad *pad,
                  PmfBuffer *buffer) noexcept;
  // A copy of the text (g_free it), or NULL before the first one. Takes the object lock.
  gchar *dup(PmfElement *element) const noexcept;

  // What the text of a buffer is made from.
  struct BufferFacts {
    const gchar *action;
    PmfPad *pad;
    guint size;
    PmfClockTime timestamp;
    PmfClockTime duration;
    guint64 offset;
    guint64 offset_end;
    guint flags;
    const void *address;
  };

 private:
  void replace(PmfElement *element, GParamSpec *pspec, gchar *text,
               const std::optional<BufferFacts> &buffer) noexcept;

  // Guarded by the element's object lock; at most one of the two is set.
  GCharPtr text_;
  std::optional<BufferFacts> buffer_;
};

}  // namespace pmf::elements
