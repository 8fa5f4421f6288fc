// The RAOP client connection of AirPort Express receivers.

#include "plugins-teskor/ext/apexsink/pmfapexraop.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins-teskor/ext/apexsink/raop_reply.h"

// The modulus of the receivers' RSA public key, fixed by the receivers.
const char PMF_APEX_RAOP_RSA_PUBLIC_MOD[] =
    "59dE8qLieItsH1WgjrcFRKj6eUWqi+bGLOX1HL3U3GhC/j0Qg90u3sG/1CUtwC5vOYvfDmFI6oSFXi5ELabWJmT2d"
    "KHzBJKa3k9ok+8t9ucRqMd6DZHJ2YCCLlDRKSKv6kDqnw4UwPdpOMXziC/AMj3Z/lUVX1G7WSHCAWKf1zNS1eLvq"
    "r+boEjXuBOitnZ/bDzPHrTOZz0Dew0uowxf/+sG+NCK3eQJVxqcaJ/vEHKIVd2M+5qL71yJQ+87X6oV3eaYvt3zW"
    "ZYD6z5vYTcrtij2VZ9Zmni/UAaHqn9JdsBWLUEpVviYnhimNVvYFZeCXg/IdTQ+x4IRdiXNv5hEew==";
const char PMF_APEX_RAOP_RSA_PUBLIC_EXP[] = "AQAB";
// Each generation-one frame starts with a copy of these bytes; pmf_apexraop_write then puts the
// frame's length into bytes 2 and 3 and leaves the others as they are.
const guchar PMF_APEX_RAOP_FRAME_HEADER[PMF_APEX_RAOP_FRAME_HEADER_SIZE] = {
    0x24, 0x00, 0x00, 0x00, 0xF0, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

namespace {

// Whether the next generation-two frame of the process is its first (marker bit set).
std::atomic<bool> first_rtp_frame{true};

struct EvpPkeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;

// Memory handed out by GLib has to go back through g_free, so the default deleter of unique_ptr
// would be wrong for it.
struct GFree {
  void operator()(void *p) const { g_free(p); }
};

// Sends all |length| bytes; the total, or -1 as soon as one send fails.
gssize pmf_apexraop_send(int sd, const void *data, gsize length) {
  gsize total = 0;
  while (total < length) {
    // A stream socket may take fewer bytes than offered, so each round resumes at |total|.
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would by default end the whole process.
    const ssize_t sent =
        send(sd, static_cast<const char *>(data) + total, length - total, MSG_NOSIGNAL);
    // An interrupted send has transferred nothing, so the same range is tried again.
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent < 0)
      return -1;
    total += gsize(sent);
  }
  return gssize(total);
}

// One receive of at most kReplyBufferSize - 1 bytes; the reply, or nothing when the peer
// sent none (closed, or an error).
bool pmf_apexraop_recv(int sd, std::string *reply) {
  char buffer[pmf::apex::kReplyBufferSize] = {};
  ssize_t got;
  do {
    got = recv(sd, buffer, sizeof buffer - 1, 0);
  } while (got < 0 && errno == EINTR);
  // Zero means the peer closed the connection, a negative value an error; |reply| keeps its former
  // content in both cases.
  if (got <= 0)
    return false;
  reply->assign(buffer, gsize(got));
  return true;
}

// Removes every "=" of |string| in place; how many it removed.
int g_strdel(char *string) {
  int removed = 0;
  char *out = string;
  for (char *in = string; *in; ++in) {
    if (*in == '=')
      ++removed;
    else
      *out++ = *in;
  }
  *out = '\0';
  return removed;
}

// Appends the |count| (1 to 8) low bits of |value| to |buffer|, most significant bit first,
// at the bit position |*bit| (advanced).
void pmf_apexraop_write_bits(guchar *buffer, guint value, int count, gsize *bit) {
  // Only sets bits and never clears them, so the target area must be zeroed beforehand. Writing
  // value 1 with count 3 at bit 0 leaves 0x20 in the first byte and moves the position to 3.
  for (int i = count - 1; i >= 0; --i) {
    if ((value >> i) & 1)
      buffer[*bit / 8] |= guchar(0x80 >> (*bit % 8));
    ++*bit;
  }
}

// Sends |request| and reads its reply; the reply's status, 410 when the request could not be
// sent or no reply came, or the invalid status when the reply has no readable status.
PmfRTSPStatusCode exchange(PmfApExRAOP *con, const std::string &request, std::string *reply) {
  // A socket of -1, as in a record that was not connected, makes the send fail and so also ends in
  // 410.
  if (pmf_apexraop_send(con->ctrl_sd, request.data(), request.size()) != gssize(request.size()))
    return PMF_RTSP_STS_GONE;
  if (!pmf_apexraop_recv(con->ctrl_sd, reply))
    return PMF_RTSP_STS_GONE;
  const std::optional<int> status = pmf::apex::reply_status(*reply);
  return status ? PmfRTSPStatusCode(*status) : PMF_RTSP_STS_INVALID;
}

// The request line and the common headers of |method|, with the next CSeq.
std::string request_head(PmfApExRAOP *con, const char *method) {
  // The counter starts at 0 in the zeroed record, so the first request carries CSeq 1. The text
  // ends after the User-Agent line without a blank line: callers append their own headers and then
  // the empty line that closes the header block.
  ++con->cseq;
  std::unique_ptr<gchar, GFree> head(
      g_strdup_printf("%s rtsp://%s/%s RTSP/1.0\r\nCSeq: %d\r\nClient-Instance: %s\r\n"
                      "User-Agent: %s\r\n",
                      method, con->host, con->url_abspath, con->cseq, con->cid, con->ua));
  return head.get();
}

// Declared apart from its definition because GCC takes the format attribute only on a declaration;
// with it the compiler checks the arguments of each call against the format string.
std::string printf_string(const char *format, ...) G_GNUC_PRINTF(1, 2);
std::string printf_string(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The text is allocated at the size it needs, so no fixed buffer can cut the SDP body with its
  // long wrapped key.
  std::unique_ptr<gchar, GFree> text(g_strdup_vprintf(format, args));
  va_end(args);
  return text.get();
}

// The receivers' public key: the PEM file the environment names, else the published key.
EvpPkeyPtr receiver_public_key() {
  // A variable that is set but empty counts as unset. A named file that cannot be opened or parsed
  // yields a null key with no fallback to the built-in one, and connect then stops with an
  // internal server error.
  if (const char *file = g_getenv(PMF_APEX_RSA_PUBLIC_KEY_FILE_ENV); file && *file) {
    FILE *in = fopen(file, "r");
    if (!in)
      return nullptr;
    EvpPkeyPtr key(PEM_read_PUBKEY(in, nullptr, nullptr, nullptr));
    fclose(in);
    return key;
  }
  gsize mod_len = 0, exp_len = 0;
  std::unique_ptr<guchar, GFree> mod(g_base64_decode(PMF_APEX_RAOP_RSA_PUBLIC_MOD, &mod_len));
  std::unique_ptr<guchar, GFree> exp(g_base64_decode(PMF_APEX_RAOP_RSA_PUBLIC_EXP, &exp_len));
  BIGNUM *n = BN_bin2bn(mod.get(), int(mod_len), nullptr);
  BIGNUM *e = BN_bin2bn(exp.get(), int(exp_len), nullptr);
  // The builder keeps references to the two numbers until OSSL_PARAM_BLD_to_param has run, so |n|
  // and |e| may only be released after that.
  OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  EVP_PKEY *key = nullptr;
  if (n && e && build && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) &&
      (params = OSSL_PARAM_BLD_to_param(build)) != nullptr) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (ctx && EVP_PKEY_fromdata_init(ctx) > 0)
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
  }
  // Success and failure share this exit: these free functions accept null, so whatever was not
  // created needs no check.
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(n);
  BN_free(e);
  return EvpPkeyPtr(key);
}

// |key| wrapped with |public_key| and OAEP padding; empty on failure.
std::vector<guchar> wrap_key(EVP_PKEY *public_key, const guchar *key, gsize key_len) {
  std::vector<guchar> out;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(public_key, nullptr);
  size_t out_len = 0;
  // The first encrypt call has no output buffer and only reports the largest possible size; the
  // second writes the data and sets the real size, hence the second resize. OAEP mixes in random
  // bytes, so the same key wraps to different bytes each time.
  if (ctx && EVP_PKEY_encrypt_init(ctx) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
      EVP_PKEY_encrypt(ctx, nullptr, &out_len, key, key_len) > 0) {
    out.resize(out_len);
    if (EVP_PKEY_encrypt(ctx, out.data(), &out_len, key, key_len) > 0)
      out.resize(out_len);
    else
      out.clear();
  }
  EVP_PKEY_CTX_free(ctx);
  return out;
}

// Base64 of |data| without its "=" padding.
std::string base64_unpadded(const guchar *data, gsize length) {
  // Sixteen bytes encode to 24 characters of which the last two are "=", so 22 remain.
  std::unique_ptr<gchar, GFree> text(g_base64_encode(data, length));
  g_strdel(text.get());
  return text.get();
}

// Fills |address| with |host| (dotted IPv4, else looked up) and |port|; FALSE when the host
// cannot be resolved.
bool resolve(const char *host, guint port, sockaddr_in *address) {
  memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(guint16(port));
  // A dotted address is taken as it is, without any lookup; only other text goes to getaddrinfo.
  if (inet_pton(AF_INET, host, &address->sin_addr) == 1)
    return true;
  addrinfo hints{};
  // Limiting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. Of several
  // results the first is used.
  hints.ai_family = AF_INET;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
    return false;
  address->sin_addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

PmfApExRAOP *pmf_apexraop_new(const gchar *host, guint16 port, PmfApExGeneration generation,
                              PmfApExTransportProtocol transport_protocol) {
  // Opens nothing yet. The zeroed record already has null strings and zero counters, but the
  // sockets need an explicit -1: 0 is a valid descriptor, and pmf_apexraop_close would close it.
  // |host| is copied, so the caller keeps its own string.
  auto *con = g_new0(PmfApExRAOP, 1);
  con->host = g_strdup(host);
  con->ctrl_port = port;
  con->ua = g_strdup(PMF_APEX_RAOP_USER_AGENT);
  con->generation = generation;
  con->transport_protocol = transport_protocol;
  con->jack_type = PMF_APEX_JACK_TYPE_UNDEFINED;
  con->jack_status = PMF_APEX_JACK_STATUS_DISCONNECTED;
  con->ctrl_sd = -1;
  con->data_sd = -1;
  return con;
}

// Releases memory only. The sockets are not closed here, so pmf_apexraop_close has to run first or
// the descriptors leak.
void pmf_apexraop_free(PmfApExRAOP *con) {
  if (con == nullptr)
    return;
  g_free(con->host);
  g_free(con->session);
  g_free(con->ua);
  g_free(con);
}

// Returns at the first step that fails and leaves opened sockets in the record for
// pmf_apexraop_close. The result is the receiver's own status when it refuses a request, or one
// chosen here for a local failure.
PmfRTSPStatusCode pmf_apexraop_connect(PmfApExRAOP *con) {
  // 1. The control connection.
  con->ctrl_sd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (con->ctrl_sd < 0)
    return PMF_RTSP_STS_DESTINATION_UNREACHABLE;
  if (!resolve(con->host, con->ctrl_port, &con->ctrl_sd_in) ||
      connect(con->ctrl_sd, reinterpret_cast<sockaddr *>(&con->ctrl_sd_in),
              sizeof con->ctrl_sd_in) < 0)
    return PMF_RTSP_STS_DESTINATION_UNREACHABLE;

  // 2, 3. The session's random URL key, connection id, challenge, AES key and IV. The URL key
  // keeps 15 decimal digits, so that the path fits its field.
  guchar random[32];
  // The 32 random bytes are split three ways: 0 to 7 make the URL key, 8 to 15 the connection id
  // and 16 to 31 the challenge.
  if (RAND_bytes(random, sizeof random) != 1 || RAND_bytes(con->aes_ky, 16) != 1 ||
      RAND_bytes(con->aes_iv, 16) != 1)
    return PMF_RTSP_STS_INTERNAL_SERVER_ERROR;
  guint64 url_key, client_id;
  memcpy(&url_key, random, 8);
  memcpy(&client_id, random + 8, 8);
  g_snprintf(con->url_abspath, sizeof con->url_abspath, "%" G_GUINT64_FORMAT,
             url_key % G_GUINT64_CONSTANT(1000000000000000));
  g_snprintf(con->cid, sizeof con->cid, "%16" G_GINT64_MODIFIER "x", client_id);

  // 4. The AES key wrapped with the receivers' public key; key, IV and challenge in Base64.
  EvpPkeyPtr public_key = receiver_public_key();
  if (!public_key)
    return PMF_RTSP_STS_INTERNAL_SERVER_ERROR;
  // The plain key stays in the record, where pmf_apexraop_write encrypts with it; the receiver
  // gets it only in this wrapped form. The IV travels unwrapped.
  const std::vector<guchar> wrapped = wrap_key(public_key.get(), con->aes_ky, 16);
  if (wrapped.empty())
    return PMF_RTSP_STS_INTERNAL_SERVER_ERROR;
  const std::string key_text = base64_unpadded(wrapped.data(), wrapped.size());
  const std::string iv_text = base64_unpadded(con->aes_iv, 16);
  const std::string challenge_text = base64_unpadded(random + 16, 16);

  // 5. The local address of the control connection.
  sockaddr_in local{};
  socklen_t local_len = sizeof local;
  char local_text[INET_ADDRSTRLEN] = "0.0.0.0";
  if (getsockname(con->ctrl_sd, reinterpret_cast<sockaddr *>(&local), &local_len) == 0)
    inet_ntop(AF_INET, &local.sin_addr, local_text, sizeof local_text);

  // 6. The SDP body.
  const int frames_per_packet = con->generation == PMF_APEX_GENERATION_ONE ? 4096 : 352;
  // The fmtp line tells the receiver how many stereo frames a packet holds, and the segment sizes
  // set by prepare in the sink depend on it: 4096 x 4 bytes = 16384 and 352 x 4 = 1408. Change
  // both places together.
  const std::string sdp = printf_string(
      "v=0\r\no=iTunes %s 0 IN IP4 %s\r\ns=iTunes\r\nc=IN IP4 %s\r\nt=0 0\r\n"
      "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 AppleLossless\r\n"
      "a=fmtp:96 %d 0 %d 40 10 14 %d 255 0 0 %d\r\na=rsaaeskey:%s\r\na=aesiv:%s\r\n",
      con->url_abspath, local_text, con->host, frames_per_packet, 16, 2, 44100, key_text.c_str(),
      iv_text.c_str());

  // 7, 8. ANNOUNCE; the jack state from its reply.
  std::string reply;
  std::string request = request_head(con, "ANNOUNCE") +
                        printf_string(
                            "Content-Type: application/sdp\r\nContent-Length: %u\r\n"
                            "Apple-Challenge: %s\r\n\r\n",
                            guint(sdp.size()), challenge_text.c_str()) +
                        sdp;
  PmfRTSPStatusCode status = exchange(con, request, &reply);
  if (status != PMF_RTSP_STS_OK)
    return status;
  // Has to be read now, because the SETUP exchange below reuses |reply|.
  const pmf::apex::JackState jack =
      pmf::apex::jack_state(reply, {con->jack_status, con->jack_type});
  con->jack_status = PmfApExJackStatus(jack.status);
  con->jack_type = PmfApExJackType(jack.type);

  // 9. SETUP: the session and the data port.
  request = request_head(con, "SETUP") +
            "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;mode=record\r\n\r\n";
  status = exchange(con, request, &reply);
  if (status != PMF_RTSP_STS_OK)
    return status;
  const std::optional<std::string> session = pmf::apex::header_word(reply, "Session");
  const std::optional<unsigned> port = pmf::apex::server_port(reply);
  // An OK reply is not enough: the requests that follow name the session, and the data connection
  // needs the port.
  if (!session || !port)
    return PMF_RTSP_STS_PRECONDITION_FAILED;
  // Does nothing the first time; on a repeated connect it releases the earlier session's text.
  g_free(con->session);
  con->session = g_strdup(session->c_str());
  con->data_port = *port;

  // 10. RECORD.
  request = request_head(con, "RECORD") +
            printf_string("Session: %s\r\nRange: npt=0-\r\nRTP-Info: seq=0;rtptime=0\r\n\r\n",
                          con->session);
  // The seq and rtptime of 0 in this request match the zeroed counters of a new record, from which
  // the first generation-two frame is numbered.
  status = exchange(con, request, &reply);
  if (status != PMF_RTSP_STS_OK)
    return status;

  // 11. The data connection, to the receiver's address.
  int type;
  switch (con->transport_protocol) {
    case PMF_APEX_TCP:
      type = SOCK_STREAM;
      break;
    case PMF_APEX_UDP:
      type = SOCK_DGRAM;
      break;
    default:
      return PMF_RTSP_STS_METHOD_NOT_ALLOWED;
  }
  con->data_sd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (con->data_sd < 0)
    return PMF_RTSP_STS_DESTINATION_UNREACHABLE;
  memset(&con->data_sd_in, 0, sizeof con->data_sd_in);
  con->data_sd_in.sin_family = AF_INET;
  // Taking the address already resolved for the control connection keeps both connections on the
  // same receiver, even if a second lookup of the name would give another address.
  con->data_sd_in.sin_addr = con->ctrl_sd_in.sin_addr;
  con->data_sd_in.sin_port = htons(guint16(con->data_port));
  // On a UDP socket this exchanges no packets but fixes the peer, so pmf_apexraop_send can use a
  // plain send for both transports.
  if (connect(con->data_sd, reinterpret_cast<sockaddr *>(&con->data_sd_in),
              sizeof con->data_sd_in) < 0)
    return PMF_RTSP_STS_DESTINATION_UNREACHABLE;
  return PMF_RTSP_STS_OK;
}

void pmf_apexraop_close(PmfApExRAOP *con) {
  if (con->ctrl_sd >= 0) {
    std::string reply;
    // The status is ignored because the socket is closed whatever the receiver answers. Setting
    // both descriptors to -1 afterwards makes a second call harmless.
    exchange(con,
             request_head(con, "TEARDOWN") +
                 printf_string("Session: %s\r\n\r\n", con->session ? con->session : ""),
             &reply);
    close(con->ctrl_sd);
    con->ctrl_sd = -1;
  }
  if (con->data_sd >= 0) {
    close(con->data_sd);
    con->data_sd = -1;
  }
}

PmfRTSPStatusCode pmf_apexraop_set_volume(PmfApExRAOP *con, const guint volume) {
  // Maps 0 to 100 linearly onto -144 to 0 dB, cut towards zero: 75 gives 108 - 144 = -36, and 33
  // gives -96.48, sent as -96.
  const int db = int(double(volume) * 144.0 / 100.0 - 144.0);
  // The blank line at the end belongs to the body and is counted in Content-Length.
  const std::string body = printf_string("volume: %d.000000\r\n\r\n", db);
  const std::string request =
      request_head(con, "SET_PARAMETER") +
      printf_string("Session: %s\r\nContent-Type: text/parameters\r\nContent-Length: %u\r\n\r\n",
                    con->session ? con->session : "", guint(body.size())) +
      body;
  std::string reply;
  return exchange(con, request, &reply);
}

PmfRTSPStatusCode pmf_apexraop_flush(PmfApExRAOP *con) {
  // Names the number and timestamp the next generation-two frame will carry. Generation-one frames
  // do not advance these counters.
  const std::string request = request_head(con, "FLUSH") +
                              printf_string("Session: %s\r\nRTP-Info: seq=%u;rtptime=%u\r\n\r\n",
                                            con->session ? con->session : "",
                                            guint(con->rtp_seq_num), guint(con->rtp_timestamp));
  std::string reply;
  return exchange(con, request, &reply);
}

guint pmf_apexraop_write(PmfApExRAOP *con, gpointer rawdata, guint length) {
  const bool generation_one = con->generation == PMF_APEX_GENERATION_ONE;
  const gsize header_size =
      generation_one ? PMF_APEX_RAOP_FRAME_HEADER_SIZE : PMF_APEX_RTP_FRAME_HEADER_SIZE;
  const gsize area_size = gsize(length) + PMF_APEX_RAOP_ALAC_HEADER_SIZE;
  // The zero fill is required, since pmf_apexraop_write_bits only sets bits.
  std::vector<guchar> frame(header_size + area_size, 0);

  if (generation_one) {
    memcpy(frame.data(), PMF_APEX_RAOP_FRAME_HEADER, PMF_APEX_RAOP_FRAME_HEADER_SIZE);
    // Counts what follows the first 4 bytes: 12 more header bytes, 3 of Apple Lossless header and
    // the samples. For 16384 bytes of samples that is 16399, or 0x400F, stored as 0x40 and 0x0F.
    const guint after = length + 15;
    frame[2] = guchar(after >> 8);
    frame[3] = guchar(after);
  } else {
    frame[0] = 0x80;
    // 0x60 is payload type 96, the one announced in the SDP; 0xE0 is the same with the marker bit.
    // The atomic exchange reads and clears the flag in one step, so two threads cannot both send a
    // marked frame.
    frame[1] = first_rtp_frame.exchange(false) ? 0xE0 : 0x60;
    frame[2] = guchar(con->rtp_seq_num >> 8);
    frame[3] = guchar(con->rtp_seq_num);
    frame[4] = guchar(con->rtp_timestamp >> 24);
    frame[5] = guchar(con->rtp_timestamp >> 16);
    frame[6] = guchar(con->rtp_timestamp >> 8);
    frame[7] = guchar(con->rtp_timestamp);
    frame[8] = 0xEF;
    frame[9] = 0xBE;
    frame[10] = 0xAD;
    frame[11] = 0xDE;
    // The sequence number wraps from 65535 to 0. Both counters move on before encryption and
    // sending, so a frame that fails still uses up its number.
    con->rtp_seq_num = gushort(con->rtp_seq_num + 1);
    // One unit per stereo frame: the 1408-byte segments of generation two hold 1408 / 4 = 352.
    con->rtp_timestamp += 352;
  }

  // The Apple Lossless frame: two channels, uncompressed, then each sample high byte first.
  guchar *area = frame.data() + header_size;
  gsize bit = 0;
  // These fields take 3 + 4 + 8 + 4 + 1 + 2 + 1 = 23 bits, so the samples start at the last bit of
  // the third byte and each sample byte straddles two bytes of the area. The area is rounded up to
  // 3 whole bytes, which leaves its very last bit zero.
  pmf_apexraop_write_bits(area, 1, 3, &bit);
  pmf_apexraop_write_bits(area, 0, 4, &bit);
  pmf_apexraop_write_bits(area, 0, 8, &bit);
  pmf_apexraop_write_bits(area, 0, 4, &bit);
  pmf_apexraop_write_bits(area, 0, 1, &bit);
  pmf_apexraop_write_bits(area, 0, 2, &bit);
  pmf_apexraop_write_bits(area, 1, 1, &bit);
  const auto *samples = static_cast<const guchar *>(rawdata);
  // Swaps each little-endian pair: 0x1234 arrives as 34 12 and leaves as 12 34. With an odd
  // |length| the last byte is skipped and its place stays zero.
  for (guint i = 0; i + 1 < length; i += 2) {
    pmf_apexraop_write_bits(area, samples[i + 1], 8, &bit);
    pmf_apexraop_write_bits(area, samples[i], 8, &bit);
  }

  // Whole blocks encrypted from the IV for every frame; the tail goes out in clear.
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int out_len = 0;
  // Works in place and, with padding off and no final call, keeps the size. An area of 1408 + 3 =
  // 1411 bytes has 88 whole blocks, 1408 bytes, encrypted and its last 3 bytes untouched. Starting
  // from the IV each time lets a frame be decrypted without the one before it.
  const bool encrypted =
      ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, con->aes_ky, con->aes_iv) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_EncryptUpdate(ctx, area, &out_len, area, int(area_size)) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!encrypted)
    return 0;

  const gssize sent = pmf_apexraop_send(con->data_sd, frame.data(), frame.size());
  // The send gives either the full size or -1; taking off both headers turns the full size back
  // into |length|, which is what the caller compares with.
  if (sent > gssize(header_size + 2))
    return guint(gsize(sent) - header_size - PMF_APEX_RAOP_ALAC_HEADER_SIZE);
  return 0;
}

// Takes effect at the next connect; sockets that are already open keep their peer.
void pmf_apexraop_set_host(PmfApExRAOP *con, const gchar *host) {
  g_free(con->host);
  con->host = g_strdup(host);
}

// Returns a copy that the caller releases with g_free.
gchar *pmf_apexraop_get_host(PmfApExRAOP *con) {
  return g_strdup(con->host);
}

void pmf_apexraop_set_port(PmfApExRAOP *con, const guint16 port) {
  con->ctrl_port = port;
}

guint16 pmf_apexraop_get_port(PmfApExRAOP *con) {
  return guint16(con->ctrl_port);
}

void pmf_apexraop_set_useragent(PmfApExRAOP *con, const gchar *useragent) {
  g_free(con->ua);
  con->ua = g_strdup(useragent);
}

gchar *pmf_apexraop_get_useragent(PmfApExRAOP *con) {
  return g_strdup(con->ua);
}

PmfApExJackType pmf_apexraop_get_jacktype(PmfApExRAOP *con) {
  // Null is accepted because the sink's get_property also asks when no connection is open.
  return con ? con->jack_type : PMF_APEX_JACK_TYPE_UNDEFINED;
}

PmfApExJackStatus pmf_apexraop_get_jackstatus(PmfApExRAOP *con) {
  return con ? con->jack_status : PMF_APEX_JACK_STATUS_UNDEFINED;
}

PmfApExGeneration pmf_apexraop_get_generation(PmfApExRAOP *con) {
  return con ? con->generation : PMF_APEX_GENERATION_ONE;
}

PmfApExTransportProtocol pmf_apexraop_get_transport_protocol(PmfApExRAOP *con) {
  return con ? con->transport_protocol : PMF_APEX_TCP;
}
