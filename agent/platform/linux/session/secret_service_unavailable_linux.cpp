// A build without libsecret: the Secret Service is never offered, and a store made anyway
// refuses everything, so the file store behind it holds the token.
#include "platform/linux/session/credential_store_linux.hpp"

namespace vorlane::platform {
namespace {

class UnavailableCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view) override { return std::nullopt; }
  StoreResult write(std::string_view, std::string_view) override {
    return StoreResult::failed("Secret Service: not in this build");
  }
  void remove(std::string_view) override {}
};

}  // namespace

std::shared_ptr<CredentialStore> makeSecretServiceCredentialStore(std::chrono::milliseconds) {
  return std::make_shared<UnavailableCredentialStore>();
}

bool secretServiceAvailable() {
  return false;
}

}  // namespace vorlane::platform
