// DES with the VNC key-bit order against libcrypto's DES, VNC challenge answers, password
// files against vncpasswd's, and the RFB buffer record.
#define OPENSSL_API_COMPAT 0x10100000L
#include <openssl/des.h>

#include "plugins-teskor/pmf/librfb/vncauth.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "plugins-teskor/pmf/librfb/d3des.h"
#include "plugins-teskor/pmf/librfb/rfbbuffer.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::librfb::test {
namespace {

using Block = std::array<unsigned char, 8>;

// Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x06 becomes 0x60.
unsigned char reversed(unsigned char b) {
  unsigned char r = 0;
  for (int i = 0; i < 8; ++i)
    r = (unsigned char)(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

// libcrypto's DES-ECB of |in| with |key|'s bytes bit-reversed.
Block oracle(const Block &key, const Block &in, bool encrypt) {
  DES_cblock k;
  for (int i = 0; i < 8; ++i)
    k[i] = reversed(key[i]);
  DES_key_schedule schedule;
  // The unchecked call takes a key of whatever parity. The random keys here seldom have the odd
  // parity that the checking variant insists on.
  DES_set_key_unchecked(&k, &schedule);
  DES_cblock from, to;
  std::memcpy(from, in.data(), 8);
  DES_ecb_encrypt(&from, &to, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  Block out;
  std::memcpy(out.data(), to, 8);
  return out;
}

// deskey() and des() share the key schedule without passing it between them, so the lock has to
// span both calls. Another thread's deskey() in between would change the key this block is
// processed with.
Block ours(const Block &key, const Block &in, bool encrypt) {
  Block out;
  pmf_des_lock();
  deskey(key.data(), encrypt ? EN0 : DE1);
  des(in.data(), out.data());
  pmf_des_unlock();
  return out;
}

TEST(VncDesTest, EqualsLibcryptoWithBitReversedKeyBytes) {
  // The fixed seed repeats the same keys and blocks on each run, so the n printed with a failure
  // can be reproduced.
  std::mt19937 rng(1234);
  for (int n = 0; n < 500; ++n) {
    Block key, in;
    for (auto &b : key)
      b = (unsigned char)rng();
    for (auto &b : in)
      b = (unsigned char)rng();
    const Block cipher = ours(key, in, true);
    ASSERT_EQ(cipher, oracle(key, in, true)) << n;
    ASSERT_EQ(ours(key, cipher, false), in) << n;
    // Bit 7 of a key byte is the ignored parity position in this order.
    Block flipped = key;
    // n % 8 moves the flipped bit through all eight key bytes. Reversed, 0x80 is 0x01, the bit DES
    // leaves out of its key schedule.
    flipped[std::size_t(n % 8)] ^= 0x80;
    ASSERT_EQ(ours(flipped, in, true), cipher) << n;
  }
  // The subkeys copied out and loaded back give the same block.
  const Block key = {1, 2, 3, 4, 5, 6, 7, 8}, in = {9, 9, 9, 9, 9, 9, 9, 9};
  // DES has 16 rounds, and the schedule takes two words for each.
  unsigned long saved[32];
  pmf_des_lock();
  deskey(key.data(), EN0);
  cpkey(saved);
  // A different key in the other direction overwrites the schedule, so the right result below can
  // only come from what usekey() restores.
  deskey(in.data(), DE1);
  usekey(saved);
  Block out;
  des(in.data(), out.data());
  pmf_des_unlock();
  EXPECT_EQ(out, oracle(key, in, true));
}

TEST(VncAuthTest, ChallengeAnswers) {
  unsigned char challenge[16] = {};
  vncEncryptBytes(challenge, "");
  const Block zero = {};
  const Block expected = oracle(zero, zero, true);
  EXPECT_EQ(std::memcmp(challenge, expected.data(), 8), 0);
  // Both halves of the challenge start out equal and both must match the same single block.
  // Chaining the second half to the first would make them differ.
  EXPECT_EQ(std::memcmp(challenge + 8, expected.data(), 8), 0);

  unsigned char a[16], b[16];
  // The bytes run 0, 17, 34 up to 15 * 17 = 255, so the two halves of the challenge differ.
  for (int i = 0; i < 16; ++i)
    a[i] = b[i] = (unsigned char)(i * 17);
  vncEncryptBytes(a, "password1");
  vncEncryptBytes(b, "password2");  // differs only after the eighth character
  EXPECT_EQ(std::memcmp(a, b, 16), 0);
}

TEST(VncAuthTest, ConcurrentAnswersDoNotMix) {
  auto answer = [](const char *passwd) {
    unsigned char c[16] = {};
    vncEncryptBytes(c, passwd);
    // The length is given because an encrypted answer may contain zero bytes.
    return std::string(reinterpret_cast<char *>(c), 16);
  };
  // The reference answers are computed before the second thread starts, so nothing can disturb
  // them.
  const std::string first = answer("alpha"), second = answer("bravo");
  bool ok = true;
  std::thread other([&] {
    // While the thread runs, only it touches ok, and the test reads it after join(). After a first
    // mismatch the && makes no further calls.
    for (int i = 0; i < 2000; ++i)
      ok = ok && answer("bravo") == second;
  });
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(answer("alpha"), first);
  }
  other.join();
  EXPECT_TRUE(ok);
}

// Reads the bytes unformatted, whitespace included. A file that can't be opened gives an empty
// string.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(VncPasswdFileTest, EqualsVncpasswdAndIsOwnerOnly) {
  pmf::test::TempDir dir;
  for (const char *passwd : {"secret", "12345678", "longer than eight", "a"}) {
    // The first character names the file, so each password in the list needs its own first
    // character to get a fresh file.
    const std::string file = dir.path(std::string("pw-") + passwd[0]);
    ASSERT_EQ(vncEncryptAndStorePasswd(passwd, file.c_str()), 0) << passwd;
    const std::string ours = read_file(file);
    ASSERT_EQ(ours.size(), 8u);
    // printf '%s' sends no newline, which would otherwise reach vncpasswd with the password. The
    // single quotes keep the spaces together, so a password in this list must not contain one.
    const pmf::test::ProgramRun run = pmf::test::run_program(
        {"/bin/sh", "-c", std::string("printf '%s' '") + passwd + "' | " PMF_TEST_VNCPASSWD " -f"},
        {});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(ours, run.out) << passwd;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    char *back = vncDecryptPasswdFromFile(file.c_str());
    ASSERT_NE(back, nullptr);
    // Only eight characters survive the round trip: "longer than eight" comes back as "longer t".
    EXPECT_EQ(std::string(back), std::string(passwd).substr(0, 8));
    // An eight-character password fills back[0] to back[7], so the terminator needs a ninth byte.
    EXPECT_EQ(back[8], 0);
    // The caller owns the decrypted string and releases it with free().
    free(back);
  }
  // A file that was readable by others becomes owner-only.
  const std::string open_file = dir.write_file("open", "xxxxxxxx", 0644);
  ASSERT_EQ(vncEncryptAndStorePasswd("pw", open_file.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(open_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(VncPasswdFileTest, LinksShortFilesAndMissingFiles) {
  pmf::test::TempDir dir;
  const std::string target = dir.write_file("target", "untouched", 0644);
  const std::string link = dir.path("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(vncEncryptAndStorePasswd("pw", link.c_str()), 1);
  // The return value alone would not show that the link's target was neither truncated nor
  // overwritten.
  EXPECT_EQ(read_file(target), "untouched");
  // Seven bytes, one short of a stored password.
  const std::string short_file = dir.write_file("short", "1234567");
  EXPECT_EQ(vncDecryptPasswdFromFile(short_file.c_str()), nullptr);
  EXPECT_EQ(vncDecryptPasswdFromFile(dir.path("missing").c_str()), nullptr);
  EXPECT_EQ(vncEncryptAndStorePasswd("pw", dir.path("no/such/dir").c_str()), 1);
}

TEST(VncRandomTest, ChallengesDiffer) {
  unsigned char a[16], b[16];
  vncRandomBytes(a);
  vncRandomBytes(b);
  // Two independent draws of 16 random bytes practically never coincide.
  EXPECT_NE(std::memcmp(a, b, 16), 0);
}

// Counts the calls of count_free(). Its address also serves as the private pointer the callback
// expects to be handed.
int freed = 0;
void count_free(guint8 *data, gpointer priv) {
  EXPECT_EQ(priv, &freed);
  g_free(data);
  ++freed;
}

TEST(RfbBufferTest, FreeUsesTheBuffersOwnFunction) {
  RfbBuffer *plain = rfb_buffer_new();
  EXPECT_EQ(plain->data, nullptr);
  EXPECT_EQ(plain->length, 0);
  rfb_buffer_free(plain);  // nothing to release but the record

  RfbBuffer *allocated = rfb_buffer_new_and_alloc(100);
  ASSERT_NE(allocated->data, nullptr);
  // The length stays 0 after allocation: it does not report the 100 bytes of room.
  EXPECT_EQ(allocated->length, 0);
  std::memset(allocated->data, 1, 100);
  rfb_buffer_free(allocated);

  RfbBuffer *custom = rfb_buffer_new();
  custom->data = static_cast<guint8 *>(g_malloc(4));
  // A free function set on the record takes over releasing the data and receives buffer_private as
  // its second argument. The data comes from g_malloc() to match the g_free() in count_free().
  custom->free_data = count_free;
  custom->buffer_private = &freed;
  rfb_buffer_free(custom);
  EXPECT_EQ(freed, 1);
}

}  // namespace
}  // namespace pmf::librfb::test
