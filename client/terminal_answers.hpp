#pragma once

// Answers the local terminal sends while the agent's replay is being written: the replay may
// still hold questions (an older agent keeps them), and a terminal answers them as input, which
// the remote shell would take as typed. When the first output asked anything, what has the shape
// of an answer is dropped from the keystrokes until a moment after it was written; everything
// else passes, and a live program's questions later get their answers.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::cli {

class TerminalAnswerFilter {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after the replay was written its answers may still arrive: a terminal answers as
  // it parses, but one behind a multiplexer or a slow link takes longer.
  static constexpr auto answerTime = std::chrono::seconds(1);

  // Output has gone to the terminal; the first (the replay, when a shell was running) decides.
  void outputWritten(std::string_view output, Clock::time_point now = Clock::now());
  // The keystrokes of one read, without the answers while they are being dropped. A sequence
  // cut by the end of a read is passed on: an answer comes in one piece, and a lone Esc must
  // not wait for the next key.
  std::string pass(std::string_view input, Clock::time_point now = Clock::now());

 private:
  std::optional<Clock::time_point> until_;
};

// Whether `sequence`, one whole escape sequence, is something a terminal says only when asked
// (reports of position, attributes, modes, colours, settings, sizes), never a key.
bool isTerminalAnswer(std::string_view sequence);

}  // namespace vorlane::cli
