#include "state/certificate.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <memory>

#include "../state/state_doubles.hpp"
#include "platform/linux/session/credential_store_linux.hpp"
#include "temp_dir.hpp"

namespace vorlane {
namespace {

std::unique_ptr<X509, decltype(&X509_free)> parsed(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                BIO_free);
  return {PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free};
}

TEST(Certificate, SelfSignedP256WhoseFingerprintIsTheDigestOfItsDer) {
  auto made = makeCertificate();
  auto certificate = parsed(made.certificatePem);
  ASSERT_TRUE(certificate);
  EVP_PKEY* key = X509_get0_pubkey(certificate.get());
  ASSERT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_EC);
  char group[64] = {};
  EVP_PKEY_get_group_name(key, group, sizeof group, nullptr);
  EXPECT_STREQ(group, "prime256v1");
  EXPECT_EQ(X509_verify(certificate.get(), key), 1);  // signed by its own key
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate.get()),
                          X509_get_issuer_name(certificate.get())),
            0);

  // The digest of the DER, computed here from the bytes themselves.
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate.get(), &der);
  ASSERT_GT(length, 0);
  unsigned char digest[32];
  unsigned int digestLength = 0;
  EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  char hex[65] = {};
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  EXPECT_EQ(made.fingerprint, hex);
  EXPECT_EQ(certificateFingerprint(made.certificatePem), hex);

  EXPECT_NE(makeCertificate().fingerprint, made.fingerprint);
}

TEST(Certificate, StoredOneIsKeptAndABadOneReplaced) {
  test::MemoryCredentials store;
  auto first = loadOrMakeCertificate(store);
  ASSERT_TRUE(first.kept);
  EXPECT_EQ(loadOrMakeCertificate(store).certificate, first.certificate);
  EXPECT_EQ(store.writes, 1);

  auto other = makeCertificate();
  struct Case {
    const char* name;
    std::string stored;
  };
  const std::vector<Case> bad = {
      {"empty", ""},
      {"the certificate without its key", first.certificate.certificatePem},
      {"another certificate's key", other.privateKeyPem + first.certificate.certificatePem},
      {"cut short", toStored(first.certificate).substr(0, 300)},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    store.values[std::string(certificateKey)] = c.stored;
    auto loaded = loadOrMakeCertificate(store);
    EXPECT_NE(loaded.certificate.fingerprint, first.certificate.fingerprint);
    EXPECT_EQ(store.values.at(std::string(certificateKey)), toStored(loaded.certificate));
  }

  store.failWrites = true;
  store.values.clear();
  auto unsaved = loadOrMakeCertificate(store);
  EXPECT_FALSE(unsaved.kept);
  EXPECT_EQ(unsaved.certificate.fingerprint.size(), 64u);
}

TEST(Certificate, SurvivesARestartInAPrivateFile) {
  test::TempDir dir;
  auto made = loadOrMakeCertificate(*platform::makeFileCredentialStore(dir.path()));
  ASSERT_TRUE(made.kept);
  struct stat info {};
  ASSERT_EQ(stat((dir.path() / std::string(certificateKey)).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // A new store on the same folder, as the next start makes.
  EXPECT_EQ(loadOrMakeCertificate(*platform::makeFileCredentialStore(dir.path())).certificate,
            made.certificate);
}

}  // namespace
}  // namespace vorlane
