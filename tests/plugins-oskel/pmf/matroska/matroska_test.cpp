// The matroska module through the registry (its types come from the loaded module, so the test
// reads the muxer's fields by layout only): factories and ranks; the WebM muxer as a Matroska
// muxer with WebM's templates and document type.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>

#include "plugins-oskel/pmf/matroska/pmfwebmmux.h"

namespace pmf::matroska::test {
namespace {

// A missing template comes back as "(none)", so a caller's comparison fails with readable text
// instead of passing a null template on. The caps text is allocated by the call, so it is copied
// into the returned string before being freed.
std::string template_caps(PmfElementClass *klass, const char *name) {
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(klass, name);
  if (templ == nullptr)
    return "(none)";
  gchar *text = pmf_caps_to_string(PMF_PAD_TEMPLATE_CAPS(templ));
  std::string out = text;
  g_free(text);
  return out;
}

TEST(MatroskaModuleTest, FactoriesAndRanks) {
  const std::pair<const char *, guint> factories[] = {
      {"matroskademux", 256}, {"matroskaparse", 0}, {"matroskamux", 256}, {"webmmux", 256}};
  for (const auto &[name, rank] : factories) {
    PmfElementFactory *factory = pmf_element_factory_find(name);
    // This must be an ASSERT because the next line uses the factory. A missing one therefore ends
    // the test, while a wrong rank lets the remaining entries be checked.
    ASSERT_NE(factory, nullptr) << name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), rank) << name;
    pmf_object_unref(factory);
  }
}

TEST(MatroskaModuleTest, WebMMuxIsAMatroskaMuxForWebM) {
  PmfElement *webm = pmf_element_factory_make("webmmux", nullptr);
  PmfElement *matroska = pmf_element_factory_make("matroskamux", nullptr);
  ASSERT_NE(webm, nullptr);
  ASSERT_NE(matroska, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(webm), "PmfWebMMux");
  EXPECT_STREQ(g_type_name(g_type_parent(G_OBJECT_TYPE(webm))), "PmfMatroskaMux");
  // The cast checks nothing at run time: the header included here must lay the structure out as
  // the loaded module does, or this reads some other memory.
  EXPECT_STREQ(reinterpret_cast<PmfMatroskaMux *>(webm)->doctype, "webm");
  EXPECT_STREQ(reinterpret_cast<PmfMatroskaMux *>(matroska)->doctype, "matroska");

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(webm);
  EXPECT_STREQ(klass->details.longname, "WebM muxer");
  EXPECT_STREQ(klass->details.klass, "Codec/Muxer");
  EXPECT_STREQ(klass->details.description, "Muxes video and audio streams into a WebM stream");
  // The template name is the literal text "video_%d", not a format to fill in. Caps are compared
  // as serialized text, so a change of field order counts as a difference too.
  EXPECT_EQ(template_caps(klass, "video_%d"),
            "video/x-vp8, width=(int)[ 16, 4096 ], height=(int)[ 16, 4096 ], "
            "framerate=(fraction)[ 0/1, 2147483647/1 ]");
  EXPECT_EQ(template_caps(klass, "audio_%d"),
            "audio/x-vorbis, channels=(int)[ 1, 2147483647 ], rate=(int)[ 1, 2147483647 ]");
  EXPECT_EQ(template_caps(klass, "src"), "video/webm");
  // The parent class is checked as well, to show that WebM's templates replace the inherited ones
  // in the subclass alone.
  EXPECT_EQ(template_caps(PMF_ELEMENT_GET_CLASS(matroska), "src"), "video/x-matroska");
  // The source pad is made from WebM's template.
  PmfPad *src = pmf_element_get_static_pad(webm, "src");
  ASSERT_NE(src, nullptr);
  gchar *caps = pmf_caps_to_string(pmf_pad_get_pad_template_caps(src));
  EXPECT_STREQ(caps, "video/webm");
  g_free(caps);
  pmf_object_unref(src);

  // Each muxer is taken back to NULL before its reference is dropped, so that it is not destroyed
  // while still in READY.
  for (PmfElement *mux : {webm, matroska}) {
    EXPECT_EQ(pmf_element_set_state(mux, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
    pmf_element_set_state(mux, PMF_STATE_NULL);
    pmf_object_unref(mux);
  }
}

}  // namespace
}  // namespace pmf::matroska::test
