/* The multiplexer's parameters as properties of "mplex": the mplex library's job, and the
 * format enumeration. Properties are set and read in the application thread; the job is read
 * by the multiplexing task while it runs. */
#pragma once

#include <glib-object.h>
#include <interact.hpp>

G_BEGIN_DECLS

GType pmf_mplex_format_get_type(void);

G_END_DECLS

class PmfMplexJob : public MultiplexJob {
 public:
  PmfMplexJob();
  ~PmfMplexJob() override;

  // Installs the properties on |klass|.
  static void initProperties(GObjectClass *klass);
  // Unknown identifiers do nothing.
  void setProperty(guint prop_id, const GValue *value);
  void getProperty(guint prop_id, GValue *value);

  // Target decoder video buffer size in kB, 0 for the format's default.
  gint bufsize;
};
