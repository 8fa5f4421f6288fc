// RTSP messages: fields, writing and parsing.

#include <pmf/rtsp/pmfrtspmessage.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

// The most a message's start line and header fields, and its body, may take.
constexpr gsize kMaxHeaderBytes = 64 * 1024;
// 16777216 bytes fits a guint, which the casts of the body length in pmf_rtsp_message_parse rely
// on. The limit is applied to a received Content-Length, not to bodies given to
// pmf_rtsp_message_set_body.
constexpr gsize kMaxBodyBytes = 16 * 1024 * 1024;

// All zero is the empty message: the type is PMF_RTSP_MESSAGE_INVALID and every pointer is null.
// Nothing is freed here, so owned memory must be released first.
void clear(PmfRTSPMessage *msg) {
  std::memset(msg, 0, sizeof *msg);
}

// The array frees its entries with g_free, so only strings from the GLib allocator may be added. A
// data message starts without an array, which is why the readers test for null.
void ensure_fields(PmfRTSPMessage *msg) {
  if (!msg->hdr_fields)
    msg->hdr_fields = g_ptr_array_new_with_free_func(g_free);
}

// Narrows the view without copying. Lines are cut at '\n', so the '\r' of a CRLF line end is still
// at the back and is removed there; text of blanks alone becomes empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A view has no terminating NUL, but strtol, strtoull and the message functions need C strings,
// hence the copy.
std::string dup(std::string_view s) {
  return std::string(s);
}

// Parses the start line |line| into |msg|.
bool parse_start_line(PmfRTSPMessage *msg, std::string_view line) {
  // The first word decides the kind: "RTSP/1.0" opens a response, anything else is taken as a
  // method. On false, msg has not been touched.
  const std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos)
    return false;
  const std::string_view first = line.substr(0, sp1);
  std::string_view rest = line.substr(sp1 + 1);
  if (first == "RTSP/1.0") {
    const std::size_t sp2 = rest.find(' ');
    const std::string code_text = dup(rest.substr(0, sp2));
    char *end = nullptr;
    const long code = std::strtol(code_text.c_str(), &end, 10);
    // Three characters, fully read as a number of at least 100, leave 100 to 999: "200" passes,
    // "20" fails on size, "2x0" on the unread rest and "099" on the range.
    if (code_text.size() != 3 || *end != '\0' || code < 100)
      return false;
    // Without a second space the reason is empty, not NULL, so the response keeps an empty reason
    // instead of receiving the standard text for its code.
    const std::string reason = sp2 == std::string_view::npos ? "" : dup(trim(rest.substr(sp2 + 1)));
    pmf_rtsp_message_init_response(msg, PmfRTSPStatusCode(code), reason.c_str(), nullptr);
    return true;
  }
  // Searching from the right lets the URI contain spaces: "PLAY a b RTSP/1.0" gives the method
  // PLAY and the URI "a b".
  const std::size_t sp2 = rest.rfind(' ');
  if (sp2 == std::string_view::npos || trim(rest.substr(sp2 + 1)) != "RTSP/1.0")
    return false;
  const std::string method = dup(first);
  const std::string uri = dup(trim(rest.substr(0, sp2)));
  if (uri.empty())
    return false;
  pmf_rtsp_message_init_request(msg, pmf_rtsp_find_method(method.c_str()), uri.c_str());
  return true;
}

}  // namespace

// The record is zeroed because the init functions and the parser unset it first, which must find
// null pointers. Release it with pmf_rtsp_message_free.
PmfRTSPResult pmf_rtsp_message_new(PmfRTSPMessage **msg) {
  g_return_val_if_fail(msg != NULL, PMF_RTSP_EINVAL);
  *msg = g_new0(PmfRTSPMessage, 1);
  return PMF_RTSP_OK;
}

// Frees what the message owns and leaves it empty, so it can be filled again and a second call
// finds nothing to free. The record must be zeroed or already initialised, since stray pointers in
// it would be freed.
PmfRTSPResult pmf_rtsp_message_unset(PmfRTSPMessage *msg) {
  g_return_val_if_fail(msg != NULL, PMF_RTSP_EINVAL);
  // The type tells which member of the union is in use, so it must still be the old one here; a
  // data message owns no string in the union.
  if (msg->type == PMF_RTSP_MESSAGE_REQUEST)
    g_free(msg->type_data.request.uri);
  else if (msg->type == PMF_RTSP_MESSAGE_RESPONSE)
    g_free(msg->type_data.response.reason);
  if (msg->hdr_fields)
    g_ptr_array_unref(msg->hdr_fields);
  g_free(msg->body);
  clear(msg);
  return PMF_RTSP_OK;
}

// For records from pmf_rtsp_message_new only, as the record itself is freed; a record on the stack
// or inside another structure takes pmf_rtsp_message_unset.
PmfRTSPResult pmf_rtsp_message_free(PmfRTSPMessage *msg) {
  g_return_val_if_fail(msg != NULL, PMF_RTSP_EINVAL);
  pmf_rtsp_message_unset(msg);
  g_free(msg);
  return PMF_RTSP_OK;
}

PmfRTSPResult pmf_rtsp_message_init_request(PmfRTSPMessage *msg, PmfRTSPMethod method,
                                            const gchar *uri) {
  g_return_val_if_fail(msg != NULL && uri != NULL, PMF_RTSP_EINVAL);
  // The old content goes before uri is copied, so uri must not point into this same message.
  pmf_rtsp_message_unset(msg);
  msg->type = PMF_RTSP_MESSAGE_REQUEST;
  msg->type_data.request.method = method;
  msg->type_data.request.uri = g_strdup(uri);
  msg->type_data.request.version = PMF_RTSP_VERSION_1_0;
  ensure_fields(msg);
  return PMF_RTSP_OK;
}

PmfRTSPResult pmf_rtsp_message_init_response(PmfRTSPMessage *msg, PmfRTSPStatusCode code,
                                             const gchar *reason, const PmfRTSPMessage *request) {
  g_return_val_if_fail(msg != NULL, PMF_RTSP_EINVAL);
  // Emptying comes first, so neither reason nor request may belong to msg.
  pmf_rtsp_message_unset(msg);
  if (!reason)
    reason = pmf_rtsp_status_as_text(code);
  msg->type = PMF_RTSP_MESSAGE_RESPONSE;
  msg->type_data.response.code = code;
  msg->type_data.response.reason = g_strdup(reason ? reason : "");
  msg->type_data.response.version = PMF_RTSP_VERSION_1_0;
  ensure_fields(msg);
  if (request) {
    // CSeq lets the client match the response to its request. Only the first value of each name is
    // copied, and a field the request lacks is left out.
    for (const char *name : {"CSeq", "Session"}) {
      const gchar *value = nullptr;
      if (pmf_rtsp_message_get_header(request, name, &value, 0) == PMF_RTSP_OK)
        pmf_rtsp_message_add_header(msg, name, value);
    }
  }
  return PMF_RTSP_OK;
}

PmfRTSPResult pmf_rtsp_message_init_data(PmfRTSPMessage *msg, guint8 channel) {
  g_return_val_if_fail(msg != NULL, PMF_RTSP_EINVAL);
  pmf_rtsp_message_unset(msg);
  msg->type = PMF_RTSP_MESSAGE_DATA;
  msg->type_data.data.channel = channel;
  return PMF_RTSP_OK;
}

// Name and value are copied and appended as a pair, so names sit at even indexes and values at odd
// ones; the other header functions step by two and depend on this. An existing field of the same
// name is kept, not replaced.
PmfRTSPResult pmf_rtsp_message_add_header(PmfRTSPMessage *msg, const gchar *name,
                                          const gchar *value) {
  g_return_val_if_fail(msg != NULL && name != NULL && value != NULL, PMF_RTSP_EINVAL);
  ensure_fields(msg);
  g_ptr_array_add(msg->hdr_fields, g_strdup(name));
  g_ptr_array_add(msg->hdr_fields, g_strdup(value));
  return PMF_RTSP_OK;
}

// Removes every field of that name, and answers PMF_RTSP_ENOTIMPL when there was none.
PmfRTSPResult pmf_rtsp_message_remove_header(PmfRTSPMessage *msg, const gchar *name) {
  g_return_val_if_fail(msg != NULL && name != NULL, PMF_RTSP_EINVAL);
  if (!msg->hdr_fields)
    return PMF_RTSP_ENOTIMPL;
  bool found = false;
  for (guint i = 0; i + 1 < msg->hdr_fields->len;) {
    if (g_ascii_strcasecmp(static_cast<gchar *>(g_ptr_array_index(msg->hdr_fields, i)), name) ==
        0) {
      // The array frees both strings and moves later pairs down, so i stays: after removing the
      // pair at 2, the next one is at 2 and would be missed by a step.
      g_ptr_array_remove_range(msg->hdr_fields, i, 2);
      found = true;
    } else {
      i += 2;
    }
  }
  return found ? PMF_RTSP_OK : PMF_RTSP_ENOTIMPL;
}

PmfRTSPResult pmf_rtsp_message_get_header(const PmfRTSPMessage *msg, const gchar *name,
                                          const gchar **value, gint indx) {
  g_return_val_if_fail(msg != NULL && name != NULL, PMF_RTSP_EINVAL);
  if (!msg->hdr_fields)
    return PMF_RTSP_ENOTIMPL;
  gint seen = 0;
  for (guint i = 0; i + 1 < msg->hdr_fields->len; i += 2) {
    if (g_ascii_strcasecmp(static_cast<gchar *>(g_ptr_array_index(msg->hdr_fields, i)), name) != 0)
      continue;
    // seen counts matching names only, from zero: with two Session fields, indx 1 gives the
    // second. A caller may pass a null value to test for presence; a returned string lasts until
    // its field is removed or the message is unset.
    if (seen++ == indx) {
      if (value)
        *value = static_cast<const gchar *>(g_ptr_array_index(msg->hdr_fields, i + 1));
      return PMF_RTSP_OK;
    }
  }
  return PMF_RTSP_ENOTIMPL;
}

PmfRTSPResult pmf_rtsp_message_set_body(PmfRTSPMessage *msg, const guint8 *data, guint size) {
  g_return_val_if_fail(msg != NULL && (data != NULL || size == 0), PMF_RTSP_EINVAL);
  // The old body is freed before the new bytes are copied, so data must not point into it.
  g_free(msg->body);
  msg->body = size ? static_cast<guint8 *>(g_memdup2(data, size)) : nullptr;
  msg->body_size = size;
  return PMF_RTSP_OK;
}

PmfRTSPResult pmf_rtsp_message_get_body(const PmfRTSPMessage *msg, guint8 **data, guint *size) {
  g_return_val_if_fail(msg != NULL && data != NULL && size != NULL, PMF_RTSP_EINVAL);
  *data = msg->body;
  *size = msg->body_size;
  return PMF_RTSP_OK;
}

// Builds the whole message in a string and returns a copy of its bytes. The copy has no
// terminating NUL, so callers must use *size. A message without a valid type gives NULL and leaves
// *size alone.
guint8 *pmf_rtsp_message_to_bytes(const PmfRTSPMessage *msg, gsize *size) {
  g_return_val_if_fail(msg != NULL && size != NULL, nullptr);
  std::string out;
  if (msg->type == PMF_RTSP_MESSAGE_DATA) {
    out.push_back('$');
    out.push_back(char(msg->type_data.data.channel));
    // The length goes high byte first: a body of 300 bytes is written as 1 and 44, since 1 * 256 +
    // 44 = 300.
    out.push_back(char((msg->body_size >> 8) & 0xFF));
    out.push_back(char(msg->body_size & 0xFF));
    out.append(reinterpret_cast<const char *>(msg->body), std::min<gsize>(msg->body_size, 0xFFFF));
  } else {
    if (msg->type == PMF_RTSP_MESSAGE_REQUEST) {
      const gchar *method = pmf_rtsp_method_as_text(msg->type_data.request.method);
      out += std::string(method ? method : "INVALID") + " " + msg->type_data.request.uri +
             " RTSP/1.0\r\n";
    } else if (msg->type == PMF_RTSP_MESSAGE_RESPONSE) {
      out += "RTSP/1.0 " + std::to_string(int(msg->type_data.response.code)) + " " +
             msg->type_data.response.reason + "\r\n";
    } else {
      return nullptr;
    }
    if (msg->hdr_fields) {
      for (guint i = 0; i + 1 < msg->hdr_fields->len; i += 2) {
        const auto *name = static_cast<const gchar *>(g_ptr_array_index(msg->hdr_fields, i));
        // A stored Content-Length, for example one kept by the parser, is passed over because the
        // line is written below from the real body size; otherwise it could appear twice or
        // disagree with the body.
        if (g_ascii_strcasecmp(name, "Content-Length") == 0)
          continue;
        out += std::string(name) + ": " +
               static_cast<const gchar *>(g_ptr_array_index(msg->hdr_fields, i + 1)) + "\r\n";
      }
    }
    if (msg->body_size)
      out += "Content-Length: " + std::to_string(msg->body_size) + "\r\n";
    out += "\r\n";
    out.append(reinterpret_cast<const char *>(msg->body), msg->body_size);
  }
  *size = out.size();
  return static_cast<guint8 *>(g_memdup2(out.data(), out.size() ? out.size() : 1));
}

// Works on a buffer that may hold a partial message or several. After PMF_RTSP_EEOF msg is empty
// and *consumed untouched, so the caller keeps its bytes, appends more and parses again from the
// same start; after PMF_RTSP_OK it drops *consumed bytes and goes on.
PmfRTSPResult pmf_rtsp_message_parse(PmfRTSPMessage *msg, const guint8 *data, gsize size,
                                     gsize *consumed) {
  g_return_val_if_fail(msg != NULL && (data != NULL || size == 0), PMF_RTSP_EINVAL);
  pmf_rtsp_message_unset(msg);
  if (size == 0)
    return PMF_RTSP_EEOF;
  if (data[0] == '$') {
    if (size < 4)
      return PMF_RTSP_EEOF;
    const gsize len = (gsize(data[2]) << 8) | data[3];
    // size is at least 4 here, so the subtraction cannot wrap. Length bytes 1 and 44 mean 300, and
    // the message is complete at 304 bytes.
    if (size - 4 < len)
      return PMF_RTSP_EEOF;
    pmf_rtsp_message_init_data(msg, data[1]);
    pmf_rtsp_message_set_body(msg, data + 4, guint(len));
    if (consumed)
      *consumed = 4 + len;
    return PMF_RTSP_OK;
  }
  const std::string_view text(reinterpret_cast<const char *>(data),
                              std::min(size, kMaxHeaderBytes));
  std::size_t header_end = text.find("\r\n\r\n");
  std::size_t separator = 4;
  const std::size_t bare = text.find("\n\n");
  // Bare line feeds are accepted as line ends too. The earlier blank line wins, so that "\n\n"
  // inside a body does not end the header and a later "\r\n\r\n" does not extend it.
  if (bare != std::string_view::npos &&
      (header_end == std::string_view::npos || bare < header_end)) {
    header_end = bare;
    separator = 2;
  }
  // With fewer than 65536 bytes the blank line may still arrive; beyond that, waiting would let
  // the header grow without end, so it is an error.
  if (header_end == std::string_view::npos)
    return size >= kMaxHeaderBytes ? PMF_RTSP_EPARSE : PMF_RTSP_EEOF;

  std::string_view head = text.substr(0, header_end);
  // The start line and fields are kept as C strings, which a NUL byte would cut short.
  if (head.find('\0') != std::string_view::npos)
    return PMF_RTSP_EPARSE;
  std::size_t eol = head.find('\n');
  if (!parse_start_line(msg, trim(head.substr(0, eol)))) {
    pmf_rtsp_message_unset(msg);
    return PMF_RTSP_EPARSE;
  }
  gsize body_len = 0;
  // eol is the end of the line just handled. It becomes npos on the last line, which is still
  // processed before the loop ends.
  while (eol != std::string_view::npos) {
    head.remove_prefix(eol + 1);
    eol = head.find('\n');
    const std::string_view line = trim(head.substr(0, eol));
    if (line.empty())
      continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      pmf_rtsp_message_unset(msg);
      return PMF_RTSP_EPARSE;
    }
    const std::string name = dup(trim(line.substr(0, colon)));
    const std::string value = dup(trim(line.substr(colon + 1)));
    // The value must be a whole decimal number up to kMaxBodyBytes; "12a" and an empty value are
    // refused. The field is also stored like any other, so callers can read it.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) {
      char *end = nullptr;
      const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n > kMaxBodyBytes) {
        pmf_rtsp_message_unset(msg);
        return PMF_RTSP_EPARSE;
      }
      body_len = gsize(n);
    }
    pmf_rtsp_message_add_header(msg, name.c_str(), value.c_str());
  }
  const gsize body_start = header_end + separator;
  // body_start lies within size, so this is the count of bytes after the blank line. With no
  // Content-Length, body_len is 0 and those bytes belong to the next message.
  if (size - body_start < body_len) {
    pmf_rtsp_message_unset(msg);
    return PMF_RTSP_EEOF;
  }
  pmf_rtsp_message_set_body(msg, data + body_start, guint(body_len));
  if (consumed)
    *consumed = body_start + body_len;
  return PMF_RTSP_OK;
}
