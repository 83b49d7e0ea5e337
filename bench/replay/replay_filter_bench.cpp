#include <benchmark/benchmark.h>

#include <string>

#include "terminal/output_ring_buffer.hpp"
#include "terminal/replay_filter.hpp"
#include "terminal/terminal_session.hpp"

namespace {

// A full-screen program's redraws: a coloured cell every few bytes, a query now and then.
std::string redraws(std::size_t size) {
  std::string text;
  for (int row = 0; text.size() < size; row = (row + 1) % 50) {
    text += "\x1b[" + std::to_string(row + 1) + ";1H";
    for (int cell = 0; cell < 20; ++cell) text += "\x1b[38;5;" + std::to_string(cell) + "m42.0% ";
    if (row == 0) text += "\x1b[6n\x1b]11;?\x07";
  }
  text.resize(size);
  return text;
}

// What an attach costs on top of sending the buffer: filtering it whole.
void filterAFullBuffer(benchmark::State& state) {
  const std::string buffer = redraws(vorlane::TerminalSession::bufferCapacity * 3 / 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorlane::withoutTerminalQueries(vorlane::asBytes(buffer)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(filterAFullBuffer);

// What every byte of output costs: appends in the pty's read size, with the cuts that find the
// parser's state.
void appendWithCuts(benchmark::State& state) {
  const std::string chunk = redraws(4096);
  vorlane::OutputRingBuffer buffer(vorlane::TerminalSession::bufferCapacity);
  for (auto _ : state) buffer.append(vorlane::asBytes(chunk));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(appendWithCuts);

}  // namespace

BENCHMARK_MAIN();
