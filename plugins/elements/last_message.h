// The "last-message" property of the fake elements and identity: a text saying what the element
// last did with a buffer or an event, kept under the element's object lock and announced
// through a notify.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

namespace pmf::elements {

// "<action>   ******* (<element>:<pad>) (<size> bytes, timestamp: <time>, duration: <time>,
// offset: <n>, offset_end: <n>, flags: <n> <flag names>) <address>" (g_free it).
gchar *describe_buffer(const gchar *action, PmfPad *pad, PmfBuffer *buffer);
// "<action>   ******* (<element>:<pad>) E (type: <name> (<n>), <structure>) <address>"
// (g_free it).
gchar *describe_event(const gchar *action, PmfPad *pad, PmfEvent *event);

class LastMessage {
 public:
  // Replaces the text with |text| (transfer full) under |element|'s object lock, then
  // notifies |pspec| without it. Any thread; the caller must not hold the object lock.
  void set(PmfElement *element, GParamSpec *pspec, gchar *text) noexcept;
  // A copy of the text (g_free it), or NULL before the first one. Takes the object lock.
  gchar *dup(PmfElement *element) const noexcept;

 private:
  GCharPtr text_;  // guarded by the element's object lock
};

}  // namespace pmf::elements
