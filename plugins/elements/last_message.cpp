// The "last-message" texts.

#include "plugins/elements/last_message.h"

#include <pmf/cxx/lock.h>

#include <string>

namespace pmf::elements {

namespace {

// "element:pad", with "''" for a missing element and "(NULL)" for a missing name.
std::string pad_name(PmfPad *pad) {
  // The parent comes with a reference, which kAdopt takes over and releases at the end. Reading
  // the names takes object locks, so the caller must not hold the element's.
  ObjectRef<PmfObject> parent(kAdopt, pmf_object_get_parent(PMF_OBJECT_CAST(pad)));
  GCharPtr parent_name(parent ? pmf_object_get_name(parent.get()) : nullptr);
  GCharPtr name(pmf_object_get_name(PMF_OBJECT_CAST(pad)));
  std::string text = parent ? (parent_name ? parent_name.get() : "(NULL)") : "''";
  text += ':';
  text += name ? name.get() : "(NULL)";
  return text;
}

std::string time_text(PmfClockTime time) {
  if (!PMF_CLOCK_TIME_IS_VALID(time))
    return "none";
  GCharPtr text(g_strdup_printf("%" PMF_TIME_FORMAT, PMF_TIME_ARGS(time)));
  return text.get();
}

// Each name brings its own trailing space: discont and gap together give "discont gap ". Flags
// outside the table show only in the number printed before the names.
std::string flag_names(guint flags) {
  struct Flag {
    guint flag;
    const char *name;
  };
  static constexpr Flag kFlags[] = {
      {PMF_BUFFER_FLAG_READONLY, "readonly "}, {PMF_BUFFER_FLAG_PREROLL, "preroll "},
      {PMF_BUFFER_FLAG_DISCONT, "discont "},   {PMF_BUFFER_FLAG_IN_CAPS, "in_caps "},
      {PMF_BUFFER_FLAG_GAP, "gap "},           {PMF_BUFFER_FLAG_DELTA_UNIT, "delta_unit "},
  };
  std::string names;
  for (const Flag &flag : kFlags) {
    if ((flags & flag.flag) != 0)
      names += flag.name;
  }
  return names;
}

gchar *describe_buffer(const LastMessage::BufferFacts &facts) {
  // The offsets are printed as signed, so an all-ones value reads as -1. The temporary strings
  // behind the c_str() calls live until the whole call has returned.
  return g_strdup_printf(
      "%s   ******* (%s) (%u bytes, timestamp: %s, duration: %s, offset: %" G_GINT64_FORMAT
      ", offset_end: %" G_GINT64_FORMAT ", flags: %u %s) %p",
      facts.action, pad_name(facts.pad).c_str(), facts.size, time_text(facts.timestamp).c_str(),
      time_text(facts.duration).c_str(), static_cast<gint64>(facts.offset),
      static_cast<gint64>(facts.offset_end), facts.flags, flag_names(facts.flags).c_str(),
      facts.address);
}

}  // namespace

// An event without a structure leaves out both the comma and the fields.
gchar *describe_event(const gchar *action, PmfPad *pad, PmfEvent *event) {
  const PmfStructure *structure = pmf_event_get_structure(event);
  GCharPtr fields(structure ? pmf_structure_to_string(structure) : nullptr);
  return g_strdup_printf("%s   ******* (%s) E (type: %s (%d)%s%s) %p", action,
                         pad_name(pad).c_str(), PMF_EVENT_TYPE_NAME(event),
                         static_cast<gint>(PMF_EVENT_TYPE(event)), fields ? ", " : "",
                         fields ? fields.get() : "", static_cast<void *>(event));
}

void LastMessage::replace(PmfElement *element, GParamSpec *pspec, gchar *text,
                          const std::optional<BufferFacts> &buffer) noexcept {
  {
    // Setting both members under one lock keeps at most one of them filled: set passes no facts,
    // set_buffer passes a NULL text.
    MutexGuard guard(pmf::object_lock(element));
    text_.reset(text);
    buffer_ = buffer;
  }
  // Notified after the lock is released, because a handler may well read the property, and dup
  // takes the same lock.
  g_object_notify_by_pspec(G_OBJECT(element), pspec);
}

void LastMessage::set(PmfElement *element, GParamSpec *pspec, gchar *text) noexcept {
  replace(element, pspec, text, std::nullopt);
}

void LastMessage::set_buffer(PmfElement *element, GParamSpec *pspec, const gchar *action,
                             PmfPad *pad, PmfBuffer *buffer) noexcept {
  // Takes no reference to pad or buffer. The buffer's address is only printed, so the buffer may
  // be gone by then, but the pad and the action string are read in dup and must live as long as
  // these facts are kept.
  replace(element, pspec, nullptr,
          BufferFacts{action, pad, PMF_BUFFER_SIZE(buffer), PMF_BUFFER_TIMESTAMP(buffer),
                      PMF_BUFFER_DURATION(buffer), PMF_BUFFER_OFFSET(buffer),
                      PMF_BUFFER_OFFSET_END(buffer), PMF_BUFFER_FLAGS(buffer), buffer});
}

gchar *LastMessage::dup(PmfElement *element) const noexcept {
  std::optional<BufferFacts> buffer;
  {
    MutexGuard guard(pmf::object_lock(element));
    if (!buffer_)
      return g_strdup(text_.get());
    // Works on a copy, since another thread may replace buffer_ as soon as the lock is released.
    buffer = buffer_;
  }
  // Outside the lock: the pad's name is read under the element's lock.
  return describe_buffer(*buffer);
}

}  // namespace pmf::elements
