/* The option set of "mpeg2enc": the MPEG-2 encoder library's option record, its 34 element
 * properties and the seven enumerations they use. The element's property functions hand every
 * identifier to setProperty and getProperty; the option set takes no lock of its own (the
 * element's property functions run in the application thread, the library reads the record
 * in the encoding task once the encoder is built). */
#pragma once

#include <glib-object.h>
#include <mpeg2encoptions.hh>

G_BEGIN_DECLS

GType pmf_mpeg2enc_format_get_type(void);
GType pmf_mpeg2enc_framerate_get_type(void);
GType pmf_mpeg2enc_aspect_get_type(void);
GType pmf_mpeg2enc_interlace_mode_get_type(void);
GType pmf_mpeg2enc_quantisation_matrix_get_type(void);
GType pmf_mpeg2enc_video_norm_get_type(void);
GType pmf_mpeg2enc_playback_field_order_get_type(void);

G_END_DECLS

class PmfMpeg2EncOptions : public MPEG2EncOptions {
 public:
  PmfMpeg2EncOptions();

  // Installs the properties on |klass| (identifiers 1 to 34).
  static void initProperties(GObjectClass *klass);
  // Unknown identifiers do nothing.
  void setProperty(guint prop_id, const GValue *value);
  void getProperty(guint prop_id, GValue *value);
};

namespace pmf::mpeg2enc {

// The encoding parallelism for |online| processors as the system reports them (negative when
// the query failed).
int cpus_for(long online);

}  // namespace pmf::mpeg2enc
