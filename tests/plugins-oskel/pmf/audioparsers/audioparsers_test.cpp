// The audioparsers module: its record, its six factories with their ranks; the MPEG audio
// parser among them ranks above mp3parse.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

namespace pmf::audioparsers::test {
namespace {

TEST(AudioParsersModule, RegistersItsFactories) {
  pmf::test::expect_module({"audioparsers", "Parsers for various audio formats", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
  const struct {
    const char *name;
    guint rank;
  } rows[] = {{"aacparse", 257}, {"amrparse", 257},  {"ac3parse", 257},
              {"dcaparse", 257}, {"flacparse", 257}, {"mpegaudioparse", 258}};
  for (const auto &row : rows)
    pmf::test::expect_factory(row.name, row.rank, "audioparsers");
  pmf::test::expect_factory("mp3parse", 257, "mpegaudioparse");
}

}  // namespace
}  // namespace pmf::audioparsers::test
