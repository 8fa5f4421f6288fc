// RTSP status texts and method names.

#include <pmf/rtsp/pmfrtspdefs.h>

#include <cstring>

namespace {

// One row of the status table. Rows are found by comparing the code, so their order does not
// matter as long as no code appears twice; the texts are literals that callers must not free.
struct StatusText {
  PmfRTSPStatusCode code;
  const char *text;
};

// The reason phrases of RFC 2326, section 7.1.1.
constexpr StatusText kStatuses[] = {
    {PMF_RTSP_STS_CONTINUE, "Continue"},
    {PMF_RTSP_STS_OK, "OK"},
    {PMF_RTSP_STS_CREATED, "Created"},
    {PMF_RTSP_STS_LOW_ON_STORAGE, "Low on Storage Space"},
    {PMF_RTSP_STS_MULTIPLE_CHOICES, "Multiple Choices"},
    {PMF_RTSP_STS_MOVED_PERMANENTLY, "Moved Permanently"},
    {PMF_RTSP_STS_MOVE_TEMPORARILY, "Move Temporarily"},
    {PMF_RTSP_STS_SEE_OTHER, "See Other"},
    {PMF_RTSP_STS_NOT_MODIFIED, "Not Modified"},
    {PMF_RTSP_STS_USE_PROXY, "Use Proxy"},
    {PMF_RTSP_STS_BAD_REQUEST, "Bad Request"},
    {PMF_RTSP_STS_UNAUTHORIZED, "Unauthorized"},
    {PMF_RTSP_STS_PAYMENT_REQUIRED, "Payment Required"},
    {PMF_RTSP_STS_FORBIDDEN, "Forbidden"},
    {PMF_RTSP_STS_NOT_FOUND, "Not Found"},
    {PMF_RTSP_STS_METHOD_NOT_ALLOWED, "Method Not Allowed"},
    {PMF_RTSP_STS_NOT_ACCEPTABLE, "Not Acceptable"},
    {PMF_RTSP_STS_PROXY_AUTH_REQUIRED, "Proxy Authentication Required"},
    {PMF_RTSP_STS_REQUEST_TIMEOUT, "Request Time-out"},
    {PMF_RTSP_STS_GONE, "Gone"},
    {PMF_RTSP_STS_LENGTH_REQUIRED, "Length Required"},
    {PMF_RTSP_STS_PRECONDITION_FAILED, "Precondition Failed"},
    {PMF_RTSP_STS_REQUEST_ENTITY_TOO_LARGE, "Request Entity Too Large"},
    {PMF_RTSP_STS_REQUEST_URI_TOO_LARGE, "Request-URI Too Large"},
    {PMF_RTSP_STS_UNSUPPORTED_MEDIA_TYPE, "Unsupported Media Type"},
    {PMF_RTSP_STS_PARAMETER_NOT_UNDERSTOOD, "Parameter Not Understood"},
    {PMF_RTSP_STS_CONFERENCE_NOT_FOUND, "Conference Not Found"},
    {PMF_RTSP_STS_NOT_ENOUGH_BANDWIDTH, "Not Enough Bandwidth"},
    {PMF_RTSP_STS_SESSION_NOT_FOUND, "Session Not Found"},
    {PMF_RTSP_STS_METHOD_NOT_VALID_IN_THIS_STATE, "Method Not Valid in This State"},
    {PMF_RTSP_STS_HEADER_FIELD_NOT_VALID_FOR_RESOURCE, "Header Field Not Valid for Resource"},
    {PMF_RTSP_STS_INVALID_RANGE, "Invalid Range"},
    {PMF_RTSP_STS_PARAMETER_IS_READONLY, "Parameter Is Read-Only"},
    {PMF_RTSP_STS_AGGREGATE_OPERATION_NOT_ALLOWED, "Aggregate operation not allowed"},
    {PMF_RTSP_STS_ONLY_AGGREGATE_OPERATION_ALLOWED, "Only aggregate operation allowed"},
    {PMF_RTSP_STS_UNSUPPORTED_TRANSPORT, "Unsupported transport"},
    {PMF_RTSP_STS_DESTINATION_UNREACHABLE, "Destination unreachable"},
    {PMF_RTSP_STS_INTERNAL_SERVER_ERROR, "Internal Server Error"},
    {PMF_RTSP_STS_NOT_IMPLEMENTED, "Not Implemented"},
    {PMF_RTSP_STS_BAD_GATEWAY, "Bad Gateway"},
    {PMF_RTSP_STS_SERVICE_UNAVAILABLE, "Service Unavailable"},
    {PMF_RTSP_STS_GATEWAY_TIMEOUT, "Gateway Time-out"},
    {PMF_RTSP_STS_RTSP_VERSION_NOT_SUPPORTED, "RTSP Version not supported"},
    {PMF_RTSP_STS_OPTION_NOT_SUPPORTED, "Option not supported"},
};

// In bit order: DESCRIBE is bit 0.
constexpr const char *kMethods[] = {
    "DESCRIBE", "ANNOUNCE", "GET_PARAMETER", "OPTIONS",       "PAUSE",    "PLAY",
    "RECORD",   "REDIRECT", "SETUP",         "SET_PARAMETER", "TEARDOWN",
};

}  // namespace

// Searches the table row by row. pmf_rtsp_message_init_response calls this when it is given no
// reason.
const gchar *pmf_rtsp_status_as_text(PmfRTSPStatusCode code) {
  for (const StatusText &s : kStatuses)
    if (s.code == code)
      return s.text;
  // A code without a row has no text; pmf_rtsp_message_init_response turns this NULL into an empty
  // reason.
  return nullptr;
}

// Expects exactly one method bit. The position in kMethods is the bit number, so PLAY at index 5
// is found for the value 32 and TEARDOWN at index 10 for 1024.
const gchar *pmf_rtsp_method_as_text(PmfRTSPMethod method) {
  for (guint bit = 0; bit < G_N_ELEMENTS(kMethods); ++bit)
    if (guint(method) == (1u << bit))
      return kMethods[bit];
  // Zero, an unknown bit and a combination all end here: PAUSE and PLAY together are 16 + 32 = 48,
  // which equals no single bit.
  return nullptr;
}

// The reverse of pmf_rtsp_method_as_text, through the same table: "SETUP" at index 8 gives 1 << 8
// = 256. Reordering kMethods would change both directions, so it has to stay in step with the
// values of PmfRTSPMethod.
PmfRTSPMethod pmf_rtsp_find_method(const gchar *method) {
  g_return_val_if_fail(method != NULL, PMF_RTSP_INVALID);
  // The comparison is exact, as RTSP method names are case-sensitive: "play" is not PLAY.
  for (guint bit = 0; bit < G_N_ELEMENTS(kMethods); ++bit)
    if (std::strcmp(method, kMethods[bit]) == 0)
      return PmfRTSPMethod(1u << bit);
  // The message parser stores this value for an unknown method and still accepts the request.
  return PMF_RTSP_INVALID;
}
