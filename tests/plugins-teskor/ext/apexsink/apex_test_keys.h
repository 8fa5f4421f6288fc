// The RSA key pair of the apexsink tests, made once per program by `openssl genpkey`; the
// client is pointed at its public half through PMF_APEX_RSA_PUBLIC_KEY_FILE.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plugins-teskor/ext/apexsink/pmfapexraop.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::apex::test {

class TestKeys {
 public:
  TestKeys() {
    private_key_ = dir_.path("receiver.pem");
    public_key_ = dir_.path("receiver.pub.pem");
    pmf::test::ProgramRun run =
        pmf::test::run_program({PMF_TEST_OPENSSL, "genpkey", "-algorithm", "RSA", "-pkeyopt",
                                "rsa_keygen_bits:2048", "-out", private_key_},
                               {});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    run = pmf::test::run_program(
        {PMF_TEST_OPENSSL, "pkey", "-in", private_key_, "-pubout", "-out", public_key_}, {});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    g_setenv(PMF_APEX_RSA_PUBLIC_KEY_FILE_ENV, public_key_.c_str(), TRUE);
  }
  const std::string &private_key() const { return private_key_; }

 private:
  pmf::test::TempDir dir_;
  std::string private_key_;
  std::string public_key_;
};

// Made at the first use and removed, with its directory, as the program ends.
inline const TestKeys &test_keys() {
  static const TestKeys keys;
  return keys;
}

}  // namespace pmf::apex::test
