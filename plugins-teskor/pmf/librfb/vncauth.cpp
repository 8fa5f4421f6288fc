// VNC authentication and password files.

#include "plugins-teskor/pmf/librfb/vncauth.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "plugins-teskor/pmf/librfb/d3des.h"

unsigned char fixedkey[8] = {23, 82, 107, 6, 35, 78, 88, 7};

namespace {

// The key of |passwd|: its first 8 bytes, zero-padded.
void password_key(const char *passwd, unsigned char key[8]) {
  const std::size_t len = passwd ? std::strlen(passwd) : 0;
  for (std::size_t i = 0; i < 8; ++i)
    key[i] = i < len ? (unsigned char)passwd[i] : 0;
}

// Writes all of |size| bytes at |data| to |fd|.
bool write_all(int fd, const unsigned char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

}  // namespace

void vncEncryptBytes(unsigned char *bytes, const char *passwd) {
  unsigned char key[8];
  password_key(passwd, key);
  pmf_des_lock();
  deskey(key, EN0);
  des(bytes, bytes);
  des(bytes + 8, bytes + 8);
  pmf_des_unlock();
}

int vncEncryptAndStorePasswd(const char *passwd, const char *fname) {
  // Owner-only from the open on, and never through a link planted at the name.
  const int fd = open(fname, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return 1;
  // A file that existed keeps its mode through O_CREAT: make it owner-only before writing.
  if (fchmod(fd, S_IRUSR | S_IWUSR) < 0) {
    close(fd);
    return 1;
  }
  unsigned char block[8];
  password_key(passwd, block);
  pmf_des_lock();
  deskey(fixedkey, EN0);
  des(block, block);
  pmf_des_unlock();
  const bool written = write_all(fd, block, sizeof block);
  return close(fd) == 0 && written ? 0 : 1;
}

char *vncDecryptPasswdFromFile(const char *fname) {
  const int fd = open(fname, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  auto *passwd = static_cast<unsigned char *>(std::malloc(9));
  std::size_t got = 0;
  while (passwd && got < 8) {
    const ssize_t n = read(fd, passwd + got, 8 - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += std::size_t(n);
  }
  close(fd);
  if (!passwd || got < 8) {
    std::free(passwd);
    return nullptr;
  }
  pmf_des_lock();
  deskey(fixedkey, DE1);
  des(passwd, passwd);
  pmf_des_unlock();
  passwd[8] = 0;
  return reinterpret_cast<char *>(passwd);
}

void vncRandomBytes(unsigned char *bytes) {
  std::size_t got = 0;
  while (got < CHALLENGESIZE) {
    const ssize_t n = getrandom(bytes + got, CHALLENGESIZE - got, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      // The kernel's generator is always there on the systems this runs on.
      g_error("getrandom failed: %s", g_strerror(errno));
    }
    got += std::size_t(n);
  }
}
