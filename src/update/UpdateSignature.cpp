// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/UpdateSignature.h"

#include "app/RunLog.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The public half of the project's release signing key; the secret half is kept off the repository.
constexpr char kBuiltInKeyHex[] = "8629c2c8dc10b57d1382004f44b5dc53d4097ae97c72a74251d032d98d65350a";

// sodium_hex2bin is given no characters to ignore and stops at the first one that is not hex, so
// the end test rejects a 64-character word with a bad digit.
bool KeyFromHex(const std::string& hex, UpdatePublicKey* key) {
  size_t length = 0;
  const char* end = nullptr;
  return hex.size() == 2 * key->size() &&
         sodium_hex2bin(key->data(), key->size(), hex.data(), hex.size(), nullptr, &length, &end) == 0 &&
         length == key->size() && end == hex.data() + hex.size();
}

}  // namespace

UpdatePublicKey BuiltInUpdateKey() {
  UpdatePublicKey key{};
  KeyFromHex(kBuiltInKeyHex, &key);
  return key;
}

std::vector<UpdatePublicKey> ParseUpdateKeys(const std::string& text) {
  std::vector<UpdatePublicKey> keys;
  size_t at = 0;
  while (at < text.size()) {
    // A run of separators is skipped as one, so "A, B" yields the words A and B. Text that ends in
    // separators leaves nothing to find and ends the loop.
    size_t start = text.find_first_not_of(" \t,;", at);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of(" \t,;", start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    UpdatePublicKey key{};
    if (KeyFromHex(word, &key)) keys.push_back(key);
    else LogPrintf("Update key ignored: '%s' is not a 64-digit hex key\n", word.c_str());
    at = end;
  }
  return keys;
}

std::string UpdateKeyHex(const UpdatePublicKey& key) {
  // Two digits for each of the 32 bytes plus the terminating zero make 65.
  char hex[2 * 32 + 1];
  sodium_bin2hex(hex, sizeof hex, key.data(), key.size());
  return hex;
}

bool VerifyUpdateFile(const std::string& path, const std::string& signature,
                      const std::vector<UpdatePublicKey>& keys) {
  // sodium_init returns 1 when the library was started before, so only a negative result is a
  // failure.
  if (sodium_init() < 0) {
    LogPrintf("Update not verified: the signature library could not start\n");
    return false;
  }
  // crypto_sign_verify_detached takes no signature length and reads 64 bytes, so a shorter text
  // must be turned away before the call.
  if (signature.size() != crypto_sign_BYTES) {
    LogPrintf("Update not verified: the signature has %zu bytes, not %d\n", signature.size(), crypto_sign_BYTES);
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    LogPrintf("Update not verified: cannot open %s (%s)\n", path.c_str(), FormatSystemError(errno).c_str());
    return false;
  }
  struct stat st{};
  // Testing the open descriptor rather than the path means that the file examined is the one
  // mapped below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    LogPrintf("Update not verified: %s is not a file\n", path.c_str());
    close(fd);
    return false;
  }
  // The whole file is the signed message; mapped rather than read, so a large package is not copied.
  size_t size = static_cast<size_t>(st.st_size);
  const unsigned char* data = reinterpret_cast<const unsigned char*>("");
  void* map = nullptr;
  // mmap refuses a length of 0, so an empty file skips the mapping and is checked as a message of
  // zero bytes; map stays null and is not unmapped.
  if (size > 0) {
    map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      LogPrintf("Update not verified: cannot map %s (%s)\n", path.c_str(), FormatSystemError(errno).c_str());
      close(fd);
      return false;
    }
    data = static_cast<const unsigned char*>(map);
  }
  bool verified = false;
  const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
  // One matching key is enough; with an empty list nothing verifies.
  for (const UpdatePublicKey& key : keys)
    if (crypto_sign_verify_detached(sig, data, size, key.data()) == 0) {
      verified = true;
      break;
    }
  if (map) munmap(map, size);
  close(fd);
  if (!verified) LogPrintf("Update not verified: the signature of %s matches no update key\n", path.c_str());
  return verified;
}
