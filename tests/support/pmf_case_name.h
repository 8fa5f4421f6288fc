// Names the cases of a parameterised test after the |name| field of their parameter:
// INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, testing::ValuesIn(kCases), pmf::test::CaseName());
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace pmf::test {

struct CaseName {
  template <typename T>
  std::string operator()(const testing::TestParamInfo<T> &param_info) const {
    return param_info.param.name;
  }
};

}  // namespace pmf::test
