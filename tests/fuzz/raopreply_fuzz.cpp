// Fuzz target: the RAOP reply parser of apexsink over hostile replies of up to the 1023 bytes
// one receive takes, copied to a buffer of their exact size so that any read past the reply
// is caught. Header words stay within 127 characters, ports within 16 bits, jack values within
// their enumerations.

#include "tests/fuzz/fuzz_support.h"

#include <memory>
#include <string>

#include "plugins-teskor/ext/apexsink/pmfapexraop.h"
#include "plugins-teskor/ext/apexsink/raop_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  const std::size_t length = std::min(size, pmf::apex::kReplyBufferSize - 1);
  std::unique_ptr<char[]> reply(new char[length ? length : 1]);
  std::copy(data, data + length, reply.get());
  const std::string_view text(reply.get(), length);

  pmf::apex::reply_status(text);
  for (const char *name : {"Session", "Audio-Jack-Status", "CSeq"}) {
    const std::optional<std::string> word = pmf::apex::header_word(text, name);
    PMF_FUZZ_CHECK(!word || (!word->empty() && word->size() <= pmf::apex::kHeaderWordMax));
  }
  const std::optional<unsigned> port = pmf::apex::server_port(text);
  PMF_FUZZ_CHECK(!port || *port <= 65535);
  const pmf::apex::JackState jack = pmf::apex::jack_state(
      text, {PMF_APEX_JACK_STATUS_DISCONNECTED, PMF_APEX_JACK_TYPE_UNDEFINED});
  PMF_FUZZ_CHECK(jack.status >= PMF_APEX_JACK_STATUS_UNDEFINED &&
                 jack.status <= PMF_APEX_JACK_STATUS_CONNECTED);
  PMF_FUZZ_CHECK(jack.type >= PMF_APEX_JACK_TYPE_UNDEFINED &&
                 jack.type <= PMF_APEX_JACK_TYPE_DIGITAL);
  return 0;
}
