// SPDX-License-Identifier: GPL-3.0-or-later
// What one lane message costs: the paid-exit message of four lines with its spoken text, built
// for each kind of board, and the hex text parsed into the serial buffer before it is sent.
#include "laneio/fangkong_frame.h"
#include "laneio/hex_text.h"
#include "laneio/lane_frame_decoder.h"
#include "laneio/screen_frame.h"

#include <benchmark/benchmark.h>

#include <array>

namespace corvel {
namespace {

// Shared by the benchmarks below and built once at static initialization, so no timed loop pays
// for constructing these strings. The row benchmark indexes it up to 3, so it must keep at least
// four entries.
const std::vector<std::string> kLines{"京A12345,欢迎下次光临", "自助停车", "一车一杆", "减速慢行"};
const std::string kSpoken = "京A12345,欢迎下次光临";

void BM_BuildScreenFrame(benchmark::State& state) {
    const TKFCARD card;
    for (auto _ : state) {
        // DoNotOptimize forces the returned frame to be materialised, so the compiler can't
        // discard a build whose result is otherwise unused.
        benchmark::DoNotOptimize(card.BuildScreenFrame(kLines, kSpoken, 0, 30));
    }
}
BENCHMARK(BM_BuildScreenFrame);

void BM_BuildLinesFrame(benchmark::State& state) {
    const TFangkong fk;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fk.BuildLinesFrame(kLines, kSpoken, 0, 30));
    }
}
BENCHMARK(BM_BuildLinesFrame);

void BM_BuildRowFrames(benchmark::State& state) {
    const TFangkong fk;
    for (auto _ : state) {
        // One iteration builds four frames, so the reported time covers the whole set, not one
        // row. Rows count from 1 but kLines from 0: row 4 reads kLines[3].
        for (int row = 1; row <= 4; ++row) {
            benchmark::DoNotOptimize(
                fk.BuildRowFrame(kLines[static_cast<std::size_t>(row - 1)], kSpoken, 0, 30, row));
        }
    }
}
BENCHMARK(BM_BuildRowFrames);

void BM_BuildPhraseFrame(benchmark::State& state) {
    const TFangkong fk;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fk.BuildPhraseFrame(kSpoken));
    }
}
BENCHMARK(BM_BuildPhraseFrame);

void BM_ParseHexIntoSerialBuffer(benchmark::State& state) {
    const std::string hex = TKFCARD().BuildScreenFrame(kLines, kSpoken, 0, 30);
    // Declared outside the loop so that zero-filling it isn't timed; every pass reuses the same
    // storage.
    std::array<std::uint8_t, kSerialBufferSize> buffer{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseHexText(hex, buffer));
    }
}
BENCHMARK(BM_ParseHexIntoSerialBuffer);

void BM_DecodeScreenFrame(benchmark::State& state) {
    const std::string hex = TKFCARD().BuildScreenFrame(kLines, kSpoken, 0, 30);
    // Constructed once before timing starts, leaving only the decode in the measurement.
    const CodePage gbk;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeLaneFrame(std::string_view(hex), gbk));
    }
}
BENCHMARK(BM_DecodeScreenFrame);

} // namespace
} // namespace corvel
