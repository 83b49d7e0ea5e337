#include "state/certificate.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "state/local_texts.hpp"
#include "vorlane/fingerprint.hpp"

namespace vorlane {
namespace {

template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION_free>>;

// Ten years: clients pin the certificate itself, so its dates protect nothing, and a certificate
// that lapsed would send every paired client to pair again.
constexpr long validSeconds = 10L * 366 * 24 * 3600;

[[noreturn]] void cannotMake() {
  // No key means no safe transport: like a token, never go on with a weak one.
  std::abort();
}

std::string pemOf(const std::function<int(BIO*)>& write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) cannotMake();
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

Bio readOnly(std::string_view text) {
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string fingerprintOf(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  return fingerprintText(ByteView(digest, length));
}

void addExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) cannotMake();
}

}  // namespace

Certificate makeCertificate(std::string_view commonName) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) cannotMake();
  X509Ptr certificate(X509_new());
  if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1) cannotMake();
  // A random serial, positive: a new certificate is never mistaken for the one it replaces.
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) cannotMake();
  serial[0] &= 0x7f;
  std::unique_ptr<BIGNUM, Freer<BN_free>> number(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get())))
    cannotMake();
  // An hour back, for a clock a little behind this one.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validSeconds);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  std::string cn(commonName);
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(certificate.get(), name) != 1 ||
      X509_set_pubkey(certificate.get(), key.get()) != 1)
    cannotMake();
  addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
  addExtension(certificate.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) cannotMake();

  Certificate made;
  made.certificatePem = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
  made.privateKeyPem = pemOf([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  made.fingerprint = fingerprintOf(certificate.get());
  return made;
}

std::string toStored(const Certificate& certificate) {
  return certificate.privateKeyPem + certificate.certificatePem;
}

std::optional<Certificate> certificateFromStored(std::string_view stored) {
  auto bio = readOnly(stored);
  if (!bio) return std::nullopt;
  // No passphrase callback: a stored key is never encrypted, and no prompt may ever appear.
  auto noPassphrase = [](char*, int, int, void*) { return 0; };
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
  if (!key) return std::nullopt;
  X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr));
  if (!certificate || X509_check_private_key(certificate.get(), key.get()) != 1)
    return std::nullopt;
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return std::nullopt;
  Certificate loaded;
  loaded.privateKeyPem = pemOf([&](BIO* out) {
    return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  loaded.certificatePem =
      pemOf([&](BIO* out) { return PEM_write_bio_X509(out, certificate.get()); });
  loaded.fingerprint = fingerprintOf(certificate.get());
  return loaded;
}

std::string certificateFingerprint(std::string_view pem) {
  auto bio = readOnly(pem);
  if (!bio) return {};
  X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  return certificate ? fingerprintOf(certificate.get()) : std::string();
}

LoadedCertificate loadOrMakeCertificate(CredentialStore& credentials) {
  if (auto stored = credentials.read(certificateKey))
    if (auto certificate = certificateFromStored(*stored)) return {std::move(*certificate), {}};
  LoadedCertificate loaded{makeCertificate(), {}};
  loaded.kept = credentials.write(certificateKey, toStored(loaded.certificate));
  return loaded;
}

std::string unsavedCertificateMessage(std::string_view why) {
  std::string line(texts::certificateNotStored);
  line += why;
  line += texts::certificateNotStoredMeans;
  return line;
}

}  // namespace vorlane
