// Codec speed: decode and encode of the most frequent control messages, and the binary frame
// encode of a screen-sized payload against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "vorlane/binary_frame.hpp"
#include "vorlane/messages.hpp"

namespace {

using namespace vorlane;

const std::string kMouseMove = R"({"dx":3.5,"dy":-1.25,"type":"mouse_move"})";
const std::string kAuth =
    R"({"client_name":"Ana's iPhone","token":"Xq7rT2mK9pLw4sVb","type":"auth"})";

void decodeText(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto message = ClientMessage::decode(text);
    benchmark::DoNotOptimize(message);
  }
}

void encodeMessage(benchmark::State& state, const ClientMessage& message) {
  for (auto _ : state) {
    auto bytes = message.encoded();
    benchmark::DoNotOptimize(bytes.data());
  }
}

void BM_DecodeMouseMove(benchmark::State& state) {
  decodeText(state, kMouseMove);
}
void BM_DecodeAuth(benchmark::State& state) {
  decodeText(state, kAuth);
}
void BM_EncodeMouseMove(benchmark::State& state) {
  encodeMessage(state, client::MouseMove{3.5, -1.25});
}
void BM_EncodeAuth(benchmark::State& state) {
  encodeMessage(state, client::Auth{"Xq7rT2mK9pLw4sVb", "Ana's iPhone"});
}

constexpr std::size_t kFrameSize = 200 * 1024;

const Bytes& payload() {
  static const Bytes bytes = [] {
    Bytes b(kFrameSize);
    std::mt19937 rng(1);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }();
  return bytes;
}

// The reference: a plain copy of the same bytes (one allocation, one pass over them).
Bytes plainCopy(const Bytes& source) {
  return Bytes(source);
}

void BM_PlainCopy200K(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = plainCopy(payload());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * kFrameSize);
}

void BM_FrameEncode200K(benchmark::State& state) {
  for (auto _ : state) {
    auto frame = BinaryFrame::encode(Channel::screenFrame, payload());
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(state.iterations() * kFrameSize);
}

// Both measured alternately in the same run, so the ratio is not skewed by the machine's
// state drifting between two separate benchmarks.
void BM_FrameEncodeVsCopyRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration encodeTime{}, copyTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {
      auto frame = BinaryFrame::encode(Channel::screenFrame, payload());
      benchmark::DoNotOptimize(frame.data());
    }
    const auto t1 = Clock::now();
    {
      auto copy = plainCopy(payload());
      benchmark::DoNotOptimize(copy.data());
    }
    const auto t2 = Clock::now();
    encodeTime += t1 - t0;
    copyTime += t2 - t1;
  }
  const double ratio = std::chrono::duration<double>(encodeTime).count() /
                       std::chrono::duration<double>(copyTime).count();
  state.counters["encode_over_copy"] = ratio;
}

BENCHMARK(BM_DecodeMouseMove);
BENCHMARK(BM_DecodeAuth);
BENCHMARK(BM_EncodeMouseMove);
BENCHMARK(BM_EncodeAuth);
BENCHMARK(BM_PlainCopy200K);
BENCHMARK(BM_FrameEncode200K);
BENCHMARK(BM_FrameEncodeVsCopyRatio)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
