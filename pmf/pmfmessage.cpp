// The message type: creation, copy and finalize, type names, sequence numbers, the log form
// and the reply hand-shake of asynchronous posts.

#include <pmf/pmfmessage.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/pmfmessage_private.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmfdebugprint_private.h>
#include <pmf/pmfutils.h>

#include <algorithm>
#include <array>

namespace {

// type_entry relies on this order: UNKNOWN first, then the 25 single types, then ANY and the
// terminator. A new type goes before ANY, and the array size grows with it. The third column is
// the name that pmf_message_type_get_name returns.
constexpr std::array<GFlagsValue, 28> kMessageTypeValues{{
    {PMF_MESSAGE_UNKNOWN, "PMF_MESSAGE_UNKNOWN", "unknown"},
    {PMF_MESSAGE_EOS, "PMF_MESSAGE_EOS", "eos"},
    {PMF_MESSAGE_ERROR, "PMF_MESSAGE_ERROR", "error"},
    {PMF_MESSAGE_WARNING, "PMF_MESSAGE_WARNING", "warning"},
    {PMF_MESSAGE_INFO, "PMF_MESSAGE_INFO", "info"},
    {PMF_MESSAGE_TAG, "PMF_MESSAGE_TAG", "tag"},
    {PMF_MESSAGE_BUFFERING, "PMF_MESSAGE_BUFFERING", "buffering"},
    {PMF_MESSAGE_STATE_CHANGED, "PMF_MESSAGE_STATE_CHANGED", "state-changed"},
    {PMF_MESSAGE_STATE_DIRTY, "PMF_MESSAGE_STATE_DIRTY", "state-dirty"},
    {PMF_MESSAGE_STEP_DONE, "PMF_MESSAGE_STEP_DONE", "step-done"},
    {PMF_MESSAGE_CLOCK_PROVIDE, "PMF_MESSAGE_CLOCK_PROVIDE", "clock-provide"},
    {PMF_MESSAGE_CLOCK_LOST, "PMF_MESSAGE_CLOCK_LOST", "clock-lost"},
    {PMF_MESSAGE_NEW_CLOCK, "PMF_MESSAGE_NEW_CLOCK", "new-clock"},
    {PMF_MESSAGE_STRUCTURE_CHANGE, "PMF_MESSAGE_STRUCTURE_CHANGE", "structure-change"},
    {PMF_MESSAGE_STREAM_STATUS, "PMF_MESSAGE_STREAM_STATUS", "stream-status"},
    {PMF_MESSAGE_APPLICATION, "PMF_MESSAGE_APPLICATION", "application"},
    {PMF_MESSAGE_ELEMENT, "PMF_MESSAGE_ELEMENT", "element"},
    {PMF_MESSAGE_SEGMENT_START, "PMF_MESSAGE_SEGMENT_START", "segment-start"},
    {PMF_MESSAGE_SEGMENT_DONE, "PMF_MESSAGE_SEGMENT_DONE", "segment-done"},
    {PMF_MESSAGE_DURATION, "PMF_MESSAGE_DURATION", "duration"},
    {PMF_MESSAGE_LATENCY, "PMF_MESSAGE_LATENCY", "latency"},
    {PMF_MESSAGE_ASYNC_START, "PMF_MESSAGE_ASYNC_START", "async-start"},
    {PMF_MESSAGE_ASYNC_DONE, "PMF_MESSAGE_ASYNC_DONE", "async-done"},
    {PMF_MESSAGE_REQUEST_STATE, "PMF_MESSAGE_REQUEST_STATE", "request-state"},
    {PMF_MESSAGE_STEP_START, "PMF_MESSAGE_STEP_START", "step-start"},
    {PMF_MESSAGE_QOS, "PMF_MESSAGE_QOS", "qos"},
    {static_cast<guint>(PMF_MESSAGE_ANY), "PMF_MESSAGE_ANY", "any"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GEnumValue, 5> kBufferingModeValues{{
    {PMF_BUFFERING_STREAM, "PMF_BUFFERING_STREAM", "stream"},
    {PMF_BUFFERING_DOWNLOAD, "PMF_BUFFERING_DOWNLOAD", "download"},
    {PMF_BUFFERING_TIMESHIFT, "PMF_BUFFERING_TIMESHIFT", "timeshift"},
    {PMF_BUFFERING_LIVE, "PMF_BUFFERING_LIVE", "live"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GEnumValue, 3> kStructureChangeTypeValues{{
    {PMF_STRUCTURE_CHANGE_TYPE_PAD_LINK, "PMF_STRUCTURE_CHANGE_TYPE_PAD_LINK", "link"},
    {PMF_STRUCTURE_CHANGE_TYPE_PAD_UNLINK, "PMF_STRUCTURE_CHANGE_TYPE_PAD_UNLINK", "unlink"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GEnumValue, 8> kStreamStatusTypeValues{{
    {PMF_STREAM_STATUS_TYPE_CREATE, "PMF_STREAM_STATUS_TYPE_CREATE", "create"},
    {PMF_STREAM_STATUS_TYPE_ENTER, "PMF_STREAM_STATUS_TYPE_ENTER", "enter"},
    {PMF_STREAM_STATUS_TYPE_LEAVE, "PMF_STREAM_STATUS_TYPE_LEAVE", "leave"},
    {PMF_STREAM_STATUS_TYPE_DESTROY, "PMF_STREAM_STATUS_TYPE_DESTROY", "destroy"},
    {PMF_STREAM_STATUS_TYPE_START, "PMF_STREAM_STATUS_TYPE_START", "start"},
    {PMF_STREAM_STATUS_TYPE_PAUSE, "PMF_STREAM_STATUS_TYPE_PAUSE", "pause"},
    {PMF_STREAM_STATUS_TYPE_STOP, "PMF_STREAM_STATUS_TYPE_STOP", "stop"},
    {0, nullptr, nullptr},
}};

// The table entry of a single message type, or nullptr (UNKNOWN, ANY and masks have none).
const GFlagsValue *type_entry(PmfMessageType type) {
  const auto first = kMessageTypeValues.begin() + 1;  // after UNKNOWN
  const auto last = kMessageTypeValues.end() - 2;     // before ANY and the terminator
  // The comparison is for equality, not for a shared bit: EOS | ERROR is 3, which equals no entry,
  // so a mask finds nothing.
  auto entry = std::find_if(
      first, last, [type](const GFlagsValue &v) { return v.value == static_cast<guint>(type); });
  return entry == last ? nullptr : &*entry;
}

// Hands |structure| to the message and ties it to the message's reference count, so that it can be
// changed only while the message is not shared. The structure then holds an address inside the
// message, which message_finalize must clear before the message goes away.
void set_structure(PmfMessage *message, PmfStructure *structure) {
  message->structure = structure;
  if (structure)
    pmf_structure_set_parent_refcount(structure, &message->mini_object.refcount);
}

}  // namespace

G_DEFINE_TYPE(PmfMessage, pmf_message, PMF_TYPE_MINI_OBJECT)

namespace {

// Builds the copy through pmf_message_new_custom, which takes a new reference to the source. The
// structure is duplicated because it can have only one owner. _pmf_reply is not carried over: a
// poster waiting on the original is woken by the end of the original, not of a copy.
PmfMiniObject *message_copy(const PmfMiniObject *mini_object) noexcept {
  const auto *message = reinterpret_cast<const PmfMessage *>(mini_object);
  PmfMessage *copy =
      pmf_message_new_custom(message->type, message->src,
                             message->structure ? pmf_structure_copy(message->structure) : nullptr);
  // pmf_message_init gave the copy no time stamp and a fresh sequence number; both are replaced so
  // that the copy still answers the same event or message.
  copy->timestamp = message->timestamp;
  copy->seqnum = message->seqnum;
  return PMF_MINI_OBJECT_CAST(copy);
}

// Runs when the last reference is gone. Each field is released and cleared before the parent class
// finishes the object, so the call to the parent must stay at the end.
void message_finalize(PmfMiniObject *mini_object) noexcept {
  auto *message = reinterpret_cast<PmfMessage *>(mini_object);
  if (message->structure) {
    // Undoes set_structure: the structure must not point at the reference count of a message that
    // is being destroyed.
    pmf_structure_set_parent_refcount(message->structure, nullptr);
    pmf_structure_free(message->structure);
    message->structure = nullptr;
  }
  if (message->src) {
    pmf_object_unref(message->src);
    message->src = nullptr;
  }
  // Last: the poster may go on as soon as it is woken.
  if (auto *reply = static_cast<pmf::detail::MessageReply *>(message->_pmf_reply)) {
    message->_pmf_reply = nullptr;
    // The message drops its share only after complete has returned. The woken poster may release
    // its own share at once, and the reply must outlive the unlocking at the end of complete.
    reply->complete();
    reply->release();
  }
  PMF_MINI_OBJECT_CLASS(pmf_message_parent_class)->finalize(mini_object);
}

// How "%P" prints a message in log lines.
gchar *print_message(gconstpointer ptr) {
  // Answers nullptr for a pointer that is not a message, so message_to_string gets only real ones.
  if (!pmf::detail::ptr_is_instance_of(ptr, PMF_TYPE_MESSAGE))
    return nullptr;
  return pmf::detail::message_to_string(static_cast<const PmfMessage *>(ptr));
}

}  // namespace

static void pmf_message_class_init(PmfMessageClass *klass) {
  auto *mini_object_class = PMF_MINI_OBJECT_CLASS(klass);
  mini_object_class->copy = message_copy;
  mini_object_class->finalize = message_finalize;
}

static void pmf_message_init(PmfMessage *message) {
  // Defaults for every new message, set before the constructor fills in type, source and
  // structure.
  message->timestamp = PMF_CLOCK_TIME_NONE;
  message->seqnum = pmf_util_seqnum_next();
}

namespace pmf::detail {

// Creates the classes ahead of their first use. The references are not given back here, so the
// classes stay in place.
void init_message() {
  g_type_class_ref(PMF_TYPE_MESSAGE);
  g_type_class_ref(PMF_TYPE_MESSAGE_TYPE);
  g_type_class_ref(PMF_TYPE_BUFFERING_MODE);
  g_type_class_ref(PMF_TYPE_STRUCTURE_CHANGE_TYPE);
  g_type_class_ref(PMF_TYPE_STREAM_STATUS_TYPE);
  g_type_class_ref(PMF_TYPE_STATE);
  g_type_class_ref(PMF_TYPE_STATE_CHANGE);
  g_type_class_ref(PMF_TYPE_STATE_CHANGE_RETURN);
  register_ptr_printer(print_message);
}

// Returns a new string that the caller frees with g_free. A missing source or structure is
// replaced by a placeholder, as in "eos message from (NULL) (seqnum 7): (no fields)".
gchar *message_to_string(const PmfMessage *message) {
  GCharPtr source(message->src ? pmf_object_get_path_string(message->src) : g_strdup("(NULL)"));
  GCharPtr fields(message->structure ? pmf_structure_to_string(message->structure)
                                     : g_strdup("(no fields)"));
  return g_strdup_printf("%s message from %s (seqnum %u): %s",
                         pmf_message_type_get_name(message->type), source.get(), message->seqnum,
                         fields.get());
}

MessageReply::MessageReply() {
  g_cond_init(&cond_);
}

MessageReply::~MessageReply() {
  g_cond_clear(&cond_);
}

// Call it before the message is posted, since message_finalize looks for the reply when the
// message ends. The message keeps one pointer and the caller gets the same one; each side calls
// release once when finished. A message that already has a reply is refused with a critical and
// nullptr.
MessageReply *MessageReply::attach(PmfMessage *message) {
  g_return_val_if_fail(message->_pmf_reply == nullptr, nullptr);
  auto *reply = new MessageReply();
  message->_pmf_reply = reply;
  return reply;
}

// Blocks until message_finalize calls complete, that is until the last reference to the message is
// dropped. A caller that still holds a reference of its own would wait forever.
void MessageReply::wait() {
  MutexGuard guard(&lock_);
  // Testing done_ in a loop covers spurious wake-ups, and a completion that came before the wait
  // returns at once.
  while (!done_)
    g_cond_wait(&cond_, lock_.native());
}

void MessageReply::complete() {
  MutexGuard guard(&lock_);
  // Set under the lock, so the change cannot fall between the waiter's test of done_ and its
  // sleep, where the signal would be lost.
  done_ = true;
  g_cond_signal(&cond_);
}

void MessageReply::release() {
  // The poster and the message may finish in either order, on different threads; whichever drops
  // the last share deletes the reply.
  if (g_atomic_int_dec_and_test(&shares_))
    delete this;
}

}  // namespace pmf::detail

GType pmf_message_type_get_type(void) {
  static gsize type = 0;
  // The static variable keeps the registered type between calls, so later calls return the same
  // GType. The three functions below work the same way.
  return pmf::register_flags_once(&type, "PmfMessageType", kMessageTypeValues);
}

GType pmf_buffering_mode_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfBufferingMode", kBufferingModeValues);
}

GType pmf_structure_change_type_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfStructureChangeType", kStructureChangeTypeValues);
}

GType pmf_stream_status_type_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfStreamStatusType", kStreamStatusTypeValues);
}

const gchar *pmf_message_type_get_name(PmfMessageType type) {
  const GFlagsValue *entry = type_entry(type);
  // PMF_MESSAGE_STATE_CHANGED gives "state-changed"; PMF_MESSAGE_ANY gives "unknown", because
  // type_entry leaves its table row out.
  return entry ? entry->value_nick : "unknown";
}

GQuark pmf_message_type_to_quark(PmfMessageType type) {
  const GFlagsValue *entry = type_entry(type);
  // GLib keeps the pointer instead of copying the text, which suits the string literals of the
  // table.
  return entry ? g_quark_from_static_string(entry->value_nick) : 0;
}

guint32 pmf_message_get_seqnum(PmfMessage *message) {
  g_return_val_if_fail(PMF_IS_MESSAGE(message), 0);
  return message->seqnum;
}

void pmf_message_set_seqnum(PmfMessage *message, guint32 seqnum) {
  g_return_if_fail(PMF_IS_MESSAGE(message));
  message->seqnum = seqnum;
}

const PmfStructure *pmf_message_get_structure(PmfMessage *message) {
  g_return_val_if_fail(PMF_IS_MESSAGE(message), nullptr);
  return message->structure;
}

// The other constructors here and message_copy go through this one. When a check fails it returns
// nullptr without taking |structure|, which then still belongs to the caller.
PmfMessage *pmf_message_new_custom(PmfMessageType type, PmfObject *src, PmfStructure *structure) {
  g_return_val_if_fail(src == nullptr || PMF_IS_OBJECT(src), nullptr);
  // A structure belongs to one owner: one held by caps, an event or another message would
  // be freed twice.
  g_return_val_if_fail(structure == nullptr || structure->parent_refcount == nullptr, nullptr);

  auto *message = reinterpret_cast<PmfMessage *>(pmf_mini_object_new(PMF_TYPE_MESSAGE));
  message->type = type;
  // The message's own reference, given back in message_finalize; the caller keeps its own.
  if (src)
    message->src = static_cast<PmfObject *>(pmf_object_ref(src));
  set_structure(message, structure);
  return message;
}

PmfMessage *pmf_message_new_application(PmfObject *src, PmfStructure *structure) {
  // Checked here because pmf_message_new_custom accepts a message without a structure.
  g_return_val_if_fail(structure != nullptr, nullptr);
  return pmf_message_new_custom(PMF_MESSAGE_APPLICATION, src, structure);
}

PmfMessage *pmf_message_new_element(PmfObject *src, PmfStructure *structure) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  return pmf_message_new_custom(PMF_MESSAGE_ELEMENT, src, structure);
}
