#include "platform/linux/session/credential_store_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/linux/session/config_files_linux.hpp"

namespace vorlane::platform {
namespace {

// ---- file store

class FileCredentialStore final : public CredentialStore {
 public:
  FileCredentialStore(std::filesystem::path dir, std::function<void(std::string_view)> log)
      : dir_(std::move(dir)), log_(std::move(log)) {}

  std::optional<std::string> read(std::string_view key) override {
    auto path = dir_ / std::string(key);
    removeStaleTemporaries(path);
    // No secret of ours is longer.
    auto file = readPrivateFile(path, 65536 + 4096);
    switch (file.kind) {
      case PrivateFile::Kind::read:
        return std::move(file.content);
      case PrivateFile::Kind::missing:
        break;
      case PrivateFile::Kind::link:
        // A link could point anywhere, so it is never read; the token written next replaces it.
        if (log_)
          log_("Vorlane: ignoring " + path.string() + ": a symbolic link; a new token replaces it");
        break;
      case PrivateFile::Kind::notPrivate:
        if (log_) log_("Vorlane: ignoring " + path.string() + ": not private to this user");
        break;
      case PrivateFile::Kind::failed:
        if (log_) log_("Vorlane: cannot read " + describeFailure(path, file.error));
        break;
    }
    return std::nullopt;
  }

  StoreResult write(std::string_view key, std::string_view value) override {
    if (auto error = ensureDirectory(dir_, 0700))
      return StoreResult::failed(describeFailure(dir_, error));
    auto path = dir_ / std::string(key);
    if (auto error = writeFileAtomically(path, value, 0600))
      return StoreResult::failed(describeFailure(path, error));
    return StoreResult::stored();
  }

  void remove(std::string_view key) override { unlink((dir_ / std::string(key)).c_str()); }

 private:
  std::filesystem::path dir_;
  std::function<void(std::string_view)> log_;
};

// ---- fallback

class FallbackCredentialStore final : public CredentialStore {
 public:
  FallbackCredentialStore(std::shared_ptr<CredentialStore> primary,
                          std::shared_ptr<CredentialStore> fallback)
      : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

  // The fallback's copy comes first: it is there only because the primary failed at the last
  // write, so it is newer than anything the primary holds.
  std::optional<std::string> read(std::string_view key) override {
    auto value = fallback_->read(key);
    if (!value) return primary_->read(key);
    // Moved where it is protected, tried once a run: a primary that refused it once would
    // refuse it again, and each try may cost its whole timeout.
    if (!moveTried_) {
      moveTried_ = true;
      if (primary_->write(key, *value)) fallback_->remove(key);
    }
    return value;
  }

  StoreResult write(std::string_view key, std::string_view value) override {
    auto primary = primary_->write(key, value);
    if (primary) {
      fallback_->remove(key);  // no copy left in a plain file
      return primary;
    }
    auto fallback = fallback_->write(key, value);
    if (fallback) return fallback;
    return StoreResult::failed(*primary.failure + "; " + *fallback.failure);
  }

  void remove(std::string_view key) override {
    primary_->remove(key);
    fallback_->remove(key);
  }

 private:
  std::shared_ptr<CredentialStore> primary_;
  std::shared_ptr<CredentialStore> fallback_;
  bool moveTried_ = false;
};

}  // namespace

std::shared_ptr<CredentialStore> makeFileCredentialStore(
    std::filesystem::path dir, std::function<void(std::string_view)> log) {
  return std::make_shared<FileCredentialStore>(std::move(dir), std::move(log));
}

std::shared_ptr<CredentialStore> makeFallbackCredentialStore(
    std::shared_ptr<CredentialStore> primary, std::shared_ptr<CredentialStore> fallback) {
  return std::make_shared<FallbackCredentialStore>(std::move(primary), std::move(fallback));
}

std::shared_ptr<CredentialStore> makeCredentialStore(std::function<void(std::string_view)> log) {
  auto file = makeFileCredentialStore(agentConfigDirectory(), log);
  if (!secretServiceAvailable()) return file;
  return makeFallbackCredentialStore(makeSecretServiceCredentialStore(), file);
}

}  // namespace vorlane::platform
