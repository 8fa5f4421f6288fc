// The encoder of "mpeg2enc".
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encoder.h"

#include <ontheflyratectlpass1.hh>
#include <ontheflyratectlpass2.hh>
#include <quantize.hh>
#include <seqencoder.hh>

#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc.h"
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encoptions.h"
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encpicturereader.h"
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encstreamwriter.h"

// Builds the library's encoding pipeline for one set of caps, runs it and describes its output.
// setup() creates the objects in dependency order and must succeed before init() prepares them and
// encode() runs the sequence encoder. getFormat() only reads the options as they stand. The two
// references taken here last until the destructor.
PmfMpeg2Encoder::PmfMpeg2Encoder(PmfMpeg2EncOptions &options_, PmfElement *element_, PmfCaps *caps_)
    : MPEG2Encoder(options_),
      element(PMF_ELEMENT(pmf_object_ref(element_))),
      caps(pmf_caps_ref(caps_)),
      init_done(false) {}

// The library's encoder releases its reader, writer, quantiser, rate controls and sequence
// encoder.
PmfMpeg2Encoder::~PmfMpeg2Encoder() {
  // This body runs before the base class destructor, so the reader and writer still exist when
  // these references go.
  pmf_caps_unref(caps);
  pmf_object_unref(element);
}

bool PmfMpeg2Encoder::setup() {
  // The local pointer keeps the concrete type that StreamPictureParams needs; reader is assigned
  // at once, so the base class owns the object even on the early return below.
  auto *pmf_reader = new PmfMpeg2EncPictureReader(element, caps, &parms);
  reader = pmf_reader;
  MPEG2EncInVidParams strm;
  pmf_reader->StreamPictureParams(strm);
  if (options.SetFormatPresets(strm))
    return false;

  writer = new PmfMpeg2EncStreamWriter(PMF_MPEG2ENC(element)->srcpad, &parms);
  quantizer = new Quantizer(parms);
  pass1ratectl = new OnTheFlyPass1(parms);
  pass2ratectl = new OnTheFlyPass2(parms);
  seqencoder = new SeqEncoder(parms, *reader, *quantizer, *writer, *pass1ratectl, *pass2ratectl);
  return true;
}

void PmfMpeg2Encoder::init() {
  if (init_done)
    return;
  // Filled first, because the objects initialised next were constructed on parms.
  parms.Init(options);
  reader->Init();
  quantizer->Init();
  seqencoder->Init();
  init_done = true;
}

void PmfMpeg2Encoder::encode() {
  seqencoder->EncodeStream();
}

PmfCaps *PmfMpeg2Encoder::getFormat() {
  // Turns the frame-rate code into a fraction, for example 4 into 30000/1001.
  const y4m_ratio_t rate = mpeg_framerate(options.frame_rate);
  return pmf_caps_new_simple("video/mpeg", "systemstream", G_TYPE_BOOLEAN, FALSE, "mpegversion",
                             G_TYPE_INT, options.mpeg, "width", G_TYPE_INT, options.in_img_width,
                             "height", G_TYPE_INT, options.in_img_height, "framerate",
                             PMF_TYPE_FRACTION, rate.n, rate.d, nullptr);
}
