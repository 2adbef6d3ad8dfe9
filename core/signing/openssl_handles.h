#pragma once

// Owning handles for the OpenSSL objects the signing code uses, and the bridge from DER bytes.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvex::signing {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* pointer) const {
    Free(pointer);
  }
};

using BioHandle = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using X509Handle = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using KeyHandle = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using CmsHandle = std::unique_ptr<CMS_ContentInfo, OpenSslFree<CMS_ContentInfo_free>>;
using DigestContextHandle = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>>;
using Pkcs12Handle = std::unique_ptr<PKCS12, OpenSslFree<PKCS12_free>>;

inline void freeCertificateStack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
using CertificateStackHandle = std::unique_ptr<STACK_OF(X509), OpenSslFree<freeCertificateStack>>;

// A read-only memory BIO over the bytes (which must outlive it).
inline BioHandle memoryReader(std::span<const uint8_t> bytes) {
  return BioHandle(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// The certificate the DER bytes hold, or null.
inline X509Handle parseCertificate(std::span<const uint8_t> der) {
  const unsigned char* cursor = der.data();
  X509Handle certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (certificate && cursor != der.data() + der.size()) certificate.reset();
  return certificate;
}

// The DER encoding by an i2d function.
template <typename T, typename Encode>
std::vector<uint8_t> encodeDer(T* object, Encode encode) {
  const int length = encode(object, nullptr);
  if (length <= 0) return {};
  std::vector<uint8_t> out(static_cast<size_t>(length));
  unsigned char* cursor = out.data();
  encode(object, &cursor);
  return out;
}

// The reason of the most recent OpenSSL error on this thread (the queue is emptied).
inline std::string lastOpenSslReason() {
  unsigned long code = 0, last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return {};
  const char* reason = ERR_reason_error_string(last);
  return reason ? reason : std::string();
}

}  // namespace corvex::signing
