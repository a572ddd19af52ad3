// payload_digest.cpp: the digest a scanned movie is known by.
#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "cli/payload_digest.h"

#include "archive/archive_index.h"

namespace swftext {

std::string ScanDigestKey(const kxarchive::ArchiveRecord& record) {
  if (std::string key = kxarchive::DigestKey(record.payloadDigest);
      !key.empty()) {
    // The digest names the payload as sent; one computed names it decoded:
    // the two are kept apart.
    return key;
  }
  if (!record.payload) return {};
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return {};
  bool ok = EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1;
  std::vector<uint8_t> piece(size_t{64} << 10);
  const uint64_t size = record.payload->size();
  for (uint64_t at = 0; ok && at < size;) {
    const size_t take = static_cast<size_t>(
        std::min<uint64_t>(piece.size(), size - at));
    ok = record.payload->CopyOut(at, piece.data(), take) &&
         EVP_DigestUpdate(context, piece.data(), take) == 1;
    at += take;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) return {};
  std::string hex = "decoded-sha1:";
  constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace swftext
