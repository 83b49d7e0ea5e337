#include "history/history_texts.hpp"

#include <ctime>

namespace vorlane {

std::string startedText(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string durationText(const ConnectionRecord& record) {
  if (record.interrupted) return "unknown";
  if (!record.duration) return "connected";
  const auto s = record.duration->count();
  if (s < 60) return std::to_string(s) + " s";
  const auto minutes = s / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  const auto rest = minutes % 60;
  return std::to_string(minutes / 60) + " h " + (rest < 10 ? "0" : "") + std::to_string(rest) +
         " min";
}

std::string transportText(const ConnectionRecord& record) {
  return record.encrypted ? "encrypted" : "plain";
}

}  // namespace vorlane
