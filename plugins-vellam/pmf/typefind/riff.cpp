// RIFF files, told apart by the form type after the "RIFF" chunk header.
#include "plugins-vellam/pmf/typefind/finders.h"

namespace pmf::typefind {

namespace {

// Suggests |caps| when the stream is a RIFF file of form |form|.
void find_riff_form(Probe &probe, std::string_view form, const gchar *caps) {
  const guint8 *h = probe.peek(0, 12);
  if (has_magic(h, "RIFF") && has_magic(h + 8, form))
    suggest_caps(probe, kMaximum, caps);
}

}  // namespace

void find_wav(Probe &probe) {
  find_riff_form(probe, "WAVE", "audio/x-wav");
}

void find_avi(Probe &probe) {
  // Whatever the codec of its streams (VMnc screen recordings included), an AVI file goes to
  // the AVI demuxer first.
  find_riff_form(probe, "AVI ", "video/x-msvideo");
}

void find_cdxa(Probe &probe) {
  find_riff_form(probe, "CDXA", "video/x-cdxa");
}

void find_riff_midi(Probe &probe) {
  find_riff_form(probe, "RMID", "audio/riff-midi");
}

}  // namespace pmf::typefind
