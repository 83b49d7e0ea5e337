#include "platform/linux/credential_store_linux.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/config_files_linux.hpp"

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
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      // A link could point anywhere, so it is never read; the token written next replaces it.
      if (errno == ELOOP && log_)
        log_("Vorlane: ignoring " + path.string() + ": a symbolic link; a new token replaces it");
      else if (errno != ENOENT && log_)
        log_("Vorlane: cannot read " + describeFailure(path, {errno, std::system_category()}));
      return std::nullopt;
    }
    struct stat info {};
    bool safe = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                (info.st_mode & 077) == 0;
    if (!safe) {
      close(fd);
      if (log_) log_("Vorlane: ignoring " + path.string() + ": not private to this user");
      return std::nullopt;
    }
    std::string value;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      value.append(buffer, static_cast<std::size_t>(n));
      if (value.size() > 65536) break;  // no secret of ours is this long
    }
    close(fd);
    return value;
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

// ---- Secret Service

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.vorlane.Agent",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &s;
}

// Runs `call` on a worker thread and waits at most `timeout`; past that the call is cancelled
// and counts as failed. The worker is left to finish on its own if cancelling does not end it.
template <typename Result>
std::optional<Result> withTimeout(std::chrono::milliseconds timeout,
                                  std::function<std::optional<Result>(GCancellable*)> call) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<Result> result;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>();
  std::thread worker([shared, call = std::move(call)] {
    auto result = call(shared->cancellable);
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(result);
    shared->finished = true;
    shared->done.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, timeout, [&] { return shared->finished; })) {
    g_cancellable_cancel(shared->cancellable);
    if (!shared->done.wait_for(lock, std::chrono::seconds(1), [&] { return shared->finished; })) {
      lock.unlock();
      worker.detach();
      return std::nullopt;
    }
    lock.unlock();
    worker.join();
    return std::nullopt;
  }
  auto result = std::move(shared->result);
  lock.unlock();
  worker.join();
  return result;
}

class SecretServiceCredentialStore final : public CredentialStore {
 public:
  explicit SecretServiceCredentialStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  // Absent and failed both read as none here; the fallback store tells them apart by reading
  // its own copy in either case.
  std::optional<std::string> read(std::string_view key) override {
    std::string k(key);
    auto found = withTimeout<std::optional<std::string>>(
        timeout_, [k](GCancellable* cancel) -> std::optional<std::optional<std::string>> {
          GError* error = nullptr;
          gchar* value =
              secret_password_lookup_sync(schema(), cancel, &error, "key", k.c_str(), nullptr);
          if (error) {
            g_error_free(error);
            return std::nullopt;
          }
          if (!value) return std::optional<std::string>();
          std::string copy(value);
          secret_password_free(value);
          return std::optional<std::string>(std::move(copy));
        });
    if (!found) return std::nullopt;
    return *found;
  }

  StoreResult write(std::string_view key, std::string_view value) override {
    std::string k(key), v(value);
    auto stored = withTimeout<StoreResult>(
        timeout_, [k, v](GCancellable* cancel) -> std::optional<StoreResult> {
          GError* error = nullptr;
          gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                                   "Vorlane pairing token", v.c_str(), cancel,
                                                   &error, "key", k.c_str(), nullptr);
          if (error) {
            std::string why = std::string("Secret Service: ") + error->message;
            g_error_free(error);
            return StoreResult::failed(why);
          }
          if (!ok) return StoreResult::failed("Secret Service: the value was not stored");
          return StoreResult::stored();
        });
    return stored.value_or(StoreResult::failed("Secret Service: no answer in time"));
  }

  void remove(std::string_view key) override {
    std::string k(key);
    withTimeout<bool>(timeout_, [k](GCancellable* cancel) -> std::optional<bool> {
      GError* error = nullptr;
      secret_password_clear_sync(schema(), cancel, &error, "key", k.c_str(), nullptr);
      if (error) g_error_free(error);
      return true;
    });
  }

 private:
  std::chrono::milliseconds timeout_;
};

// ---- fallback

class FallbackCredentialStore final : public CredentialStore {
 public:
  FallbackCredentialStore(std::shared_ptr<CredentialStore> primary,
                          std::shared_ptr<CredentialStore> fallback)
      : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

  std::optional<std::string> read(std::string_view key) override {
    if (auto value = primary_->read(key)) return value;
    auto value = fallback_->read(key);
    // Left from a session without a keyring: move it where it is protected.
    if (value && primary_->write(key, *value)) fallback_->remove(key);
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
};

bool sessionBusConfigured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat info {};
  return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool busHasName(sd_bus* bus, const char* method, const char* name) {
  sd_bus_message* request = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  bool found = false;
  int r = sd_bus_message_new_method_call(bus, &request, "org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus", method);
  if (r >= 0 && std::string_view(method) == "NameHasOwner")
    r = sd_bus_message_append(request, "s", name);
  if (r >= 0) r = sd_bus_call(bus, request, 1'000'000, &error, &reply);
  if (r >= 0) {
    if (std::string_view(method) == "NameHasOwner") {
      int owned = 0;
      found = sd_bus_message_read(reply, "b", &owned) >= 0 && owned;
    } else if (sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
      const char* item = nullptr;
      while (sd_bus_message_read(reply, "s", &item) > 0)
        if (std::string_view(item) == name) found = true;
      sd_bus_message_exit_container(reply);
    }
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(request);
  return found;
}

}  // namespace

std::shared_ptr<CredentialStore> makeFileCredentialStore(
    std::filesystem::path dir, std::function<void(std::string_view)> log) {
  return std::make_shared<FileCredentialStore>(std::move(dir), std::move(log));
}

std::shared_ptr<CredentialStore> makeSecretServiceCredentialStore(
    std::chrono::milliseconds timeout) {
  return std::make_shared<SecretServiceCredentialStore>(timeout);
}

std::shared_ptr<CredentialStore> makeFallbackCredentialStore(
    std::shared_ptr<CredentialStore> primary, std::shared_ptr<CredentialStore> fallback) {
  return std::make_shared<FallbackCredentialStore>(std::move(primary), std::move(fallback));
}

bool secretServiceAvailable() {
  // Without this check libsecret would try to autolaunch a bus of its own.
  if (!sessionBusConfigured()) return false;
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  bool available = busHasName(bus, "NameHasOwner", "org.freedesktop.secrets") ||
                   busHasName(bus, "ListActivatableNames", "org.freedesktop.secrets");
  sd_bus_flush_close_unref(bus);
  return available;
}

std::shared_ptr<CredentialStore> makeCredentialStore(std::function<void(std::string_view)> log) {
  auto file = makeFileCredentialStore(agentConfigDirectory(), log);
  if (!secretServiceAvailable()) return file;
  return makeFallbackCredentialStore(makeSecretServiceCredentialStore(), file);
}

}  // namespace vorlane::platform
