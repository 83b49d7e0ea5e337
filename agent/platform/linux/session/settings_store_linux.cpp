#include "platform/linux/session/settings_store_linux.hpp"

#include <boost/json.hpp>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/session/config_files_linux.hpp"

namespace vorlane::platform {
namespace {

class JsonSettingsStore final : public SettingsStore {
 public:
  JsonSettingsStore(std::filesystem::path file, std::function<void(std::string_view)> log)
      : file_(std::move(file)), log_(std::move(log)) {
    removeStaleTemporaries(file_);
    load();
  }

  std::optional<std::string> string(std::string_view key) const override {
    auto it = values_.find(key);
    if (it == values_.end() || !it->value().is_string()) return std::nullopt;
    return std::string(it->value().get_string());
  }

  std::optional<bool> boolean(std::string_view key) const override {
    auto it = values_.find(key);
    if (it == values_.end() || !it->value().is_bool()) return std::nullopt;
    return it->value().get_bool();
  }

  void setString(std::string_view key, std::string_view value) override {
    values_[key] = value;
    save();
  }

  void setBoolean(std::string_view key, bool value) override {
    values_[key] = value;
    save();
  }

  void remove(std::string_view key) override {
    if (values_.erase(key) > 0) save();
  }

 private:
  void load() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;  // first start
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code error;
    auto parsed = boost::json::parse(text.str(), error);
    if (!error && parsed.is_object()) {
      values_ = std::move(parsed.get_object());
      return;
    }
    // Keep the user's file for inspection rather than overwrite it with defaults.
    auto aside = file_;
    aside += ".bad";
    std::error_code moved;
    std::filesystem::rename(file_, aside, moved);
    if (log_)
      log_("Vorlane: " + file_.string() + " is not a settings file; kept as " + aside.string() +
           ", starting from defaults");
  }

  // The value stays in memory either way; the user learns that it will not outlive the agent.
  void save() {
    auto dir = file_.parent_path();
    std::string failure;
    if (auto error = ensureDirectory(dir, 0700)) {
      failure = describeFailure(dir, error);
    } else if (auto error =
                   writeFileAtomically(file_, boost::json::serialize(values_) + "\n", 0600)) {
      failure = describeFailure(file_, error);
    }
    if (!failure.empty() && log_) log_("Vorlane: cannot save the settings: " + failure);
  }

  std::filesystem::path file_;
  std::function<void(std::string_view)> log_;
  boost::json::object values_;
};

}  // namespace

std::shared_ptr<SettingsStore> makeJsonSettingsStore(std::filesystem::path file,
                                                     std::function<void(std::string_view)> log) {
  return std::make_shared<JsonSettingsStore>(std::move(file), std::move(log));
}

}  // namespace vorlane::platform
