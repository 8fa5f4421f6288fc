// Sets each element factory named on the command line, in a pipeline of its own, from NULL to
// READY and back, twice, and tells on standard output how it went, one line before and one after
// each factory, so that the caller knows which factory a crash or an exit came from:
//
//   begin <TAB> FACTORY
//   end <TAB> FACTORY <TAB> ready|failed|unmade <TAB> CRITICALS <TAB> ERROR MESSAGE <TAB> DEBUG
//
// CRITICALS counts the GLib criticals logged meanwhile; the outcome and the error are the first
// attempt's (the first error the bus carried, "" when none; of its debug text the last line).
#include <pmf/pmf.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Criticals logged since the last reset. The probe's thread only reads it; log handlers of
// other threads add to it.
gint criticals = 0;

void count_critical(const gchar *domain, GLogLevelFlags level, const gchar *message,
                    gpointer) noexcept {
  if (level & G_LOG_LEVEL_CRITICAL)
    g_atomic_int_inc(&criticals);
  g_log_default_handler(domain, level, message, nullptr);
}

// |text| on one line, for the tab-separated record.
std::string one_line(const char *text) {
  std::string line = text ? text : "";
  for (char &c : line)
    if (c == '\n' || c == '\t')
      c = ' ';
  return line;
}

const char *last_line(const char *text) {
  const char *newline = text ? strrchr(text, '\n') : nullptr;
  return newline ? newline + 1 : text;
}

void probe(const char *factory) {
  printf("begin\t%s\n", factory);
  fflush(stdout);
  g_atomic_int_set(&criticals, 0);
  const char *outcome = "unmade";
  std::string message, debug;
  if (PmfElement *element = pmf_element_factory_make(factory, nullptr)) {
    PmfElement *pipeline = pmf_pipeline_new(nullptr);
    pmf_bin_add(PMF_BIN(pipeline), element);
    PmfBus *bus = pmf_element_get_bus(pipeline);
    // Twice: a second attempt after a failed one must fail as cleanly.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const PmfStateChangeReturn result = pmf_element_set_state(pipeline, PMF_STATE_READY);
      if (attempt == 0)
        outcome = result == PMF_STATE_CHANGE_FAILURE ? "failed" : "ready";
      if (PmfMessage *error = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR)) {
        GError *gerror = nullptr;
        gchar *details = nullptr;
        pmf_message_parse_error(error, &gerror, &details);
        if (attempt == 0) {
          message = one_line(gerror->message);
          debug = one_line(last_line(details));
        }
        g_error_free(gerror);
        g_free(details);
        pmf_message_unref(error);
      }
      pmf_element_set_state(pipeline, PMF_STATE_NULL);
      pmf_bus_set_flushing(bus, TRUE);
      pmf_bus_set_flushing(bus, FALSE);
    }
    pmf_object_unref(bus);
    pmf_object_unref(pipeline);
  }
  printf("end\t%s\t%s\t%d\t%s\t%s\n", factory, outcome, g_atomic_int_get(&criticals),
         message.c_str(), debug.c_str());
  fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(nullptr, nullptr);
  g_log_set_default_handler(count_critical, nullptr);
  for (int i = 1; i < argc; ++i)
    probe(argv[i]);
  return 0;
}
