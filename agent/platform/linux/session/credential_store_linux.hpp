#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "state/credential_store.hpp"

namespace vorlane::platform {

// One file per key in `dir` (made 0700), each 0600 and written atomically. A file that is not
// ours or that others could read is refused, so a token that may have leaked is replaced.
std::shared_ptr<CredentialStore> makeFileCredentialStore(
    std::filesystem::path dir, std::function<void(std::string_view)> log = {});

// The Secret Service (libsecret). It never asks for a dialog: a value is stored only while the
// default keyring exists and is unlocked, and read only from unlocked items (a dialog that a
// short wait closes again is one the user cannot finish). Every call runs on a worker and is
// cancelled after `timeout`; a call that times out counts as a failure.
std::shared_ptr<CredentialStore> makeSecretServiceCredentialStore(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// Whether the session bus has (or can start) a Secret Service. False without a session bus.
bool secretServiceAvailable();

// Secrets go to `primary`; when it fails they go to `fallback`. A value stored in `primary`
// removes the fallback's copy; a copy in the fallback is the newer one, is read first and moved
// into `primary` at the first read (tried once for the store's life).
std::shared_ptr<CredentialStore> makeFallbackCredentialStore(
    std::shared_ptr<CredentialStore> primary, std::shared_ptr<CredentialStore> fallback);

// The store for this session: Secret Service with the file store behind it where a session bus
// offers one, else the file store in agentConfigDirectory().
std::shared_ptr<CredentialStore> makeCredentialStore(std::function<void(std::string_view)> log);

}  // namespace vorlane::platform
