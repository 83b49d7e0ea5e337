// The Secret Service behind the credential store, through libsecret.
#include "platform/linux/session/credential_store_linux.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vorlane::platform {
namespace {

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

// Whether the default keyring exists and is unlocked, asked without a prompt: storing into a
// missing one asks for a new keyring's password, into a locked one for its own.
bool defaultKeyringUnlocked(GCancellable* cancel) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancel, &error);
  if (error) g_clear_error(&error);
  if (!service) return false;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel, &error);
  if (error) g_clear_error(&error);
  bool unlocked = collection && !secret_collection_get_locked(collection);
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return unlocked;
}

// The value of the first unlocked item for `key`. A lookup would ask to unlock a locked one.
std::optional<std::optional<std::string>> findUnlocked(const std::string& key,
                                                       GCancellable* cancel) {
  GHashTable* attributes = secret_attributes_build(schema(), "key", key.c_str(), nullptr);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(nullptr, schema(), attributes,
                                            SECRET_SEARCH_LOAD_SECRETS, cancel, &error);
  g_hash_table_unref(attributes);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  std::optional<std::string> found;
  for (GList* item = items; item && !found; item = item->next) {
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(item->data));
    if (!value) continue;  // locked
    if (const gchar* text = secret_value_get_text(value)) found = text;
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return found;
}

class SecretServiceCredentialStore final : public CredentialStore {
 public:
  explicit SecretServiceCredentialStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  // Absent and failed both read as none here; the fallback store tells them apart by reading
  // its own copy in either case.
  std::optional<std::string> read(std::string_view key) override {
    std::string k(key);
    auto found = withTimeout<std::optional<std::string>>(
        timeout_, [k](GCancellable* cancel) { return findUnlocked(k, cancel); });
    if (!found) return std::nullopt;
    return *found;
  }

  StoreResult write(std::string_view key, std::string_view value) override {
    std::string k(key), v(value);
    auto stored = withTimeout<StoreResult>(
        timeout_, [k, v](GCancellable* cancel) -> std::optional<StoreResult> {
          if (!defaultKeyringUnlocked(cancel))
            return StoreResult::failed("Secret Service: no unlocked keyring");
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

bool sessionBusConfigured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat info {};
  return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Asks the bus itself, through the GDBus that libsecret already uses.
bool busKnowsName(GDBusConnection* bus, const char* method, const char* name) {
  bool owner = std::string_view(method) == "NameHasOwner";
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      owner ? g_variant_new("(s)", name) : nullptr, G_VARIANT_TYPE(owner ? "(b)" : "(as)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
  if (error) g_error_free(error);
  if (!reply) return false;
  bool found = false;
  if (owner) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    found = owned;
  } else {
    GVariantIter* names = nullptr;
    const gchar* item = nullptr;
    g_variant_get(reply, "(as)", &names);
    while (g_variant_iter_next(names, "&s", &item))
      if (std::string_view(item) == name) found = true;
    g_variant_iter_free(names);
  }
  g_variant_unref(reply);
  return found;
}

}  // namespace

std::shared_ptr<CredentialStore> makeSecretServiceCredentialStore(
    std::chrono::milliseconds timeout) {
  return std::make_shared<SecretServiceCredentialStore>(timeout);
}

bool secretServiceAvailable() {
  // Without this check libsecret would try to autolaunch a bus of its own.
  if (!sessionBusConfigured()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!bus) return false;
  bool available = busKnowsName(bus, "NameHasOwner", "org.freedesktop.secrets") ||
                   busKnowsName(bus, "ListActivatableNames", "org.freedesktop.secrets");
  g_object_unref(bus);
  return available;
}

}  // namespace vorlane::platform
