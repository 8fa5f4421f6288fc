// The RTSP server's media mapping and its default parameter handlers.
#include <pmf/rtsp-server/rtsp-media-mapping.h>
#include <pmf/rtsp-server/rtsp-params.h>

#include <gtest/gtest.h>

#include "tests/support/pmf_test_log.h"

namespace pmf::rtspserver::test {
namespace {

// The caller owns the result and frees it with pmf_rtsp_url_free.
PmfRTSPUrl *url(const char *text) {
  PmfRTSPUrl *u = nullptr;
  EXPECT_EQ(pmf_rtsp_url_parse(text, &u), PMF_RTSP_OK);
  return u;
}

TEST(RtspMediaMappingTest, PathsFindTheirFactoryExactly) {
  PmfRTSPMediaMapping *mapping = pmf_rtsp_media_mapping_new();
  PmfRTSPMediaFactory *factory = pmf_rtsp_media_factory_new();
  // GObject sets the variable to null when the factory is finalized, which is how the test later
  // sees that the mapping dropped it.
  g_object_add_weak_pointer(G_OBJECT(factory), reinterpret_cast<gpointer *>(&factory));
  // The mapping takes over the caller's reference, so the test does not unref the factory itself.
  pmf_rtsp_media_mapping_add_factory(mapping, "/test", factory);

  PmfRTSPUrl *test = url("rtsp://127.0.0.1:8554/test");
  PmfRTSPMediaFactory *found = pmf_rtsp_media_mapping_find_factory(mapping, test);
  EXPECT_EQ(found, factory);
  // Without this unref the factory would outlive its replacement below, and the check for null
  // would fail.
  g_object_unref(found);  // the caller's own reference
  // A trailing slash, other letter case and the bare root all miss: paths are compared as they
  // stand.
  for (const char *other :
       {"rtsp://127.0.0.1:8554/test/", "rtsp://127.0.0.1:8554/TEST", "rtsp://127.0.0.1:8554/"}) {
    PmfRTSPUrl *u = url(other);
    EXPECT_EQ(pmf_rtsp_media_mapping_find_factory(mapping, u), nullptr) << other;
    pmf_rtsp_url_free(u);
  }

  // A second factory at the path replaces the first, whose reference goes.
  PmfRTSPMediaFactory *second = pmf_rtsp_media_factory_new();
  pmf_rtsp_media_mapping_add_factory(mapping, "/test", second);
  EXPECT_EQ(factory, nullptr);
  found = pmf_rtsp_media_mapping_find_factory(mapping, test);
  EXPECT_EQ(found, second);
  g_object_unref(found);

  // Removing a path that was never added raises no complaint, unlike the null path further down.
  pmf_rtsp_media_mapping_remove_factory(mapping, "/unmapped");
  pmf_rtsp_media_mapping_remove_factory(mapping, "/test");
  EXPECT_EQ(pmf_rtsp_media_mapping_find_factory(mapping, test), nullptr);

  // Refused: the caller keeps its reference.
  PmfRTSPMediaFactory *refused = pmf_rtsp_media_factory_new();
  PMF_EXPECT_CRITICAL(pmf_rtsp_media_mapping_add_factory(mapping, nullptr, refused));
  g_object_unref(refused);
  PMF_EXPECT_CRITICAL(pmf_rtsp_media_mapping_remove_factory(mapping, nullptr));
  pmf_rtsp_url_free(test);
  g_object_unref(mapping);
}

// A mapping that serves every path with one factory.
struct CatchAll {
  // The parent structure must come first, since GObject treats a pointer to the instance as a
  // pointer to its parent type.
  PmfRTSPMediaMapping parent;
};
struct CatchAllClass {
  PmfRTSPMediaMappingClass parent_class;
};
PmfRTSPMediaFactory *the_factory = nullptr;
PmfRTSPMediaFactory *find_any(PmfRTSPMediaMapping *, const PmfRTSPUrl *) {
  // Callers unref what they find, so a new reference is returned. Without it the test's unref of
  // the result would use up the reference that the_factory stands for.
  return PMF_RTSP_MEDIA_FACTORY(g_object_ref(the_factory));
}

TEST(RtspMediaMappingTest, ASubclassFindsMediaItsOwnWay) {
  static GType type = 0;
  // GObject takes a type name once per process, so the static keeps the type for a repeated run of
  // this test.
  if (!type) {
    type = g_type_register_static_simple(
        PMF_TYPE_RTSP_MEDIA_MAPPING, "TestCatchAllMapping", sizeof(CatchAllClass),
        [](gpointer klass, gpointer) {
          static_cast<PmfRTSPMediaMappingClass *>(klass)->find_media = find_any;
        },
        sizeof(CatchAll), nullptr, GTypeFlags(0));
  }
  the_factory = pmf_rtsp_media_factory_new();
  auto *mapping = PMF_RTSP_MEDIA_MAPPING(g_object_new(type, NULL));
  // Nothing was added to this mapping, so only the overridden find_media can supply a factory.
  PmfRTSPUrl *u = url("rtsp://host/anything");
  PmfRTSPMediaFactory *found = pmf_rtsp_media_mapping_find_factory(mapping, u);
  EXPECT_EQ(found, the_factory);
  g_object_unref(found);
  pmf_rtsp_url_free(u);
  g_object_unref(mapping);
  g_object_unref(the_factory);
}

TEST(RtspParamsTest, EveryParameterIsNotUnderstood) {
  // Both handlers get the same SET_PARAMETER request and must answer it alike.
  for (auto handler : {pmf_rtsp_params_set, pmf_rtsp_params_get}) {
    PmfRTSPMessage request = {}, response = {};
    pmf_rtsp_message_init_request(&request, PMF_RTSP_SET_PARAMETER, "rtsp://host/test");
    pmf_rtsp_message_add_header(&request, "CSeq", "4");
    const guint8 body[] = "volume: 1\n";
    // The size leaves out the literal's closing NUL: the array has 11 bytes, the body 10.
    pmf_rtsp_message_set_body(&request, body, sizeof body - 1);
    PmfRTSPClientState state = {};
    state.request = &request;
    state.response = &response;
    // PMF_RTSP_OK only says that the handler did its work; the refusal itself is in the response,
    // which the handler fills from zeroed memory. No client is needed for that.
    EXPECT_EQ(handler(nullptr, &state), PMF_RTSP_OK);
    EXPECT_EQ(response.type, PMF_RTSP_MESSAGE_RESPONSE);
    EXPECT_EQ(response.type_data.response.code, PMF_RTSP_STS_PARAMETER_NOT_UNDERSTOOD);
    EXPECT_STREQ(response.type_data.response.reason, "Parameter Not Understood");
    const gchar *cseq = nullptr;
    // The response must repeat the request's CSeq, by which an RTSP client matches the two. The
    // string is compared before the response is unset.
    EXPECT_EQ(pmf_rtsp_message_get_header(&response, "CSeq", &cseq, 0), PMF_RTSP_OK);
    EXPECT_STREQ(cseq, "4");
    pmf_rtsp_message_unset(&request);
    pmf_rtsp_message_unset(&response);
  }
}

}  // namespace
}  // namespace pmf::rtspserver::test
