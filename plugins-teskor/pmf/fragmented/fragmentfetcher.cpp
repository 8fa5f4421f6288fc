// Fetching over libsoup and GIO, and AES-128-CBC.

#include "plugins-teskor/pmf/fragmented/fragmentfetcher.h"

#include <libsoup/soup.h>
#include <openssl/evp.h>

#include <memory>

namespace pmf::fragmented {

namespace {

// Reads |stream| to its end into |body|, at most |limit| bytes.
bool read_all(GInputStream *stream, GCancellable *cancellable, std::size_t limit, std::string *body,
              std::string *error) {
  // The 16 KiB buffer only sets the size of one read; the loop gathers a body of any length up to
  // the limit.
  char chunk[16384];
  for (;;) {
    GError *gerror = nullptr;
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, cancellable, &gerror);
    // A negative count covers I/O errors and cancellation alike, and gerror is set in both cases.
    if (n < 0) {
      *error = gerror->message;
      g_error_free(gerror);
      return false;
    }
    if (n == 0)
      return true;
    // Checked before the append, so the body never grows past the limit. A body of exactly limit
    // bytes still passes, because the read after it returns 0.
    if (body->size() + std::size_t(n) > limit) {
      *error = "more than " + std::to_string(limit) + " bytes";
      return false;
    }
    body->append(chunk, std::size_t(n));
  }
}

}  // namespace

// The session's timeout is in seconds, so a server that goes silent cannot block the calling
// thread for good.
Fetcher::Fetcher()
    : session_(soup_session_new_with_options("timeout", 15, NULL)),
      cancellable_(g_cancellable_new()) {}

Fetcher::~Fetcher() {
  g_object_unref(cancellable_);
  g_object_unref(session_);
}

void Fetcher::cancel() {
  g_cancellable_cancel(cancellable_);
}

void Fetcher::reset() {
  g_cancellable_reset(cancellable_);
}

bool Fetcher::fetch(const std::string &uri, std::size_t limit, std::string *body,
                    std::string *error) {
  // After this the body holds bytes of this fetch only. A read that fails midway leaves what had
  // arrived in it, so callers must go by the return value.
  body->clear();
  const gint64 start = g_get_monotonic_time();
  GError *gerror = nullptr;
  GInputStream *stream = nullptr;
  std::string what;
  if (g_str_has_prefix(uri.c_str(), "http://") || g_str_has_prefix(uri.c_str(), "https://")) {
    SoupMessage *msg = soup_message_new("GET", uri.c_str());
    if (msg == nullptr) {
      *error = "\"" + uri + "\" is not a valid address";
      return false;
    }
    // Returns once the response headers are in, so the status can be judged before any of the body
    // is read.
    stream = soup_session_send(session_, msg, cancellable_, &gerror);
    const guint status = soup_message_get_status(msg);
    // An HTTP error such as 404 still yields a stream and no gerror, so it has to be turned into a
    // failure here.
    if (stream != nullptr && !SOUP_STATUS_IS_SUCCESSFUL(status)) {
      *error = "Could not fetch \"" + uri + "\": HTTP " + std::to_string(status) + " " +
               (soup_message_get_reason_phrase(msg) ? soup_message_get_reason_phrase(msg) : "");
      g_object_unref(stream);
      g_object_unref(msg);
      return false;
    }
    g_object_unref(msg);
  } else if (g_str_has_prefix(uri.c_str(), "file:")) {
    GFile *file = g_file_new_for_uri(uri.c_str());
    // The cast lets a null through, so a file that does not open reaches the same check as a
    // failed request, with gerror set.
    stream = G_INPUT_STREAM(g_file_read(file, cancellable_, &gerror));
    g_object_unref(file);
  } else {
    *error = "Could not fetch \"" + uri + "\": only http, https and file are supported";
    return false;
  }
  if (stream == nullptr) {
    *error = "Could not fetch \"" + uri + "\": " + gerror->message;
    g_error_free(gerror);
    return false;
  }
  std::string read_error;
  const bool ok = read_all(stream, cancellable_, limit, body, &read_error);
  // Closed without the cancellable, so that a cancelled fetch still closes its stream.
  g_input_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (!ok) {
    *error = "Could not fetch \"" + uri + "\": " + read_error;
    return false;
  }
  // At least one microsecond, which keeps the division below defined. The time includes connecting
  // and waiting for the headers: 1,000,000 bytes in 2,000,000 microseconds give 4,000,000 bits per
  // second.
  const gint64 elapsed = std::max<gint64>(g_get_monotonic_time() - start, 1);
  last_rate_ = double(body->size()) * 8.0 * G_USEC_PER_SEC / double(elapsed);
  return true;
}

bool aes128_cbc_decrypt(const std::string &key, const std::array<std::uint8_t, 16> &iv,
                        std::string *data, std::string *error) {
  if (key.size() != 16) {
    *error = "The key is not 16 bytes";
    return false;
  }
  // PKCS#7 always adds between 1 and 16 bytes, so valid ciphertext has at least one block.
  if (data->empty() || data->size() % 16 != 0) {
    *error = "The encrypted fragment is not a whole number of blocks";
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  auto *bytes = reinterpret_cast<unsigned char *>(data->data());
  int out = 0, last = 0;
  // The update holds back the last block until the final call has checked its padding, which is
  // why the rest is written at bytes + out. For 32 bytes with 5 of padding, out is 16 and last is
  // 11, leaving 27. A failure can leave the data partly overwritten.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                         reinterpret_cast<const unsigned char *>(key.data()), iv.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes, &out, bytes, int(data->size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes + out, &last) != 1) {
    *error = "The fragment does not decrypt with its key";
    return false;
  }
  data->resize(std::size_t(out + last));
  return true;
}

}  // namespace pmf::fragmented
