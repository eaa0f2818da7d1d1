// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/debug_log.h"
#include "cloud/json_reader.h"
#include "cloud/json_writer.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <unistd.h>

namespace corvel {
namespace {

namespace fs = std::filesystem;

/// A folder holding "log/debug.log" of about `bytes` bytes of CR LF ended lines.
class LogFolder {
public:
    // Writes blocks of about 1 MiB first, so that a large log needs few writes, then single lines
    // up to the size. The last line may overshoot: at 68 bytes a line, 1024 bytes asked for become
    // 16 lines, 1088 bytes.
    explicit LogFolder(std::size_t bytes) {
        m_path = fs::temp_directory_path() /
                 ("bench-cloud-" + std::to_string(::getpid()) + "-" + std::to_string(bytes));
        fs::create_directories(m_path / "log");
        // Binary mode keeps each CR LF exactly as given.
        std::ofstream out(m_path / "log" / "debug.log", std::ios::binary);
        const std::string line = "2024-05-06 07:08:09 AError: Failed to connect to 127.0.0.1 port 80\r\n";
        std::string block;
        while (block.size() < (1u << 20)) {
            block += line;
        }
        std::size_t written = 0;
        while (written + block.size() <= bytes) {
            out << block;
            written += block.size();
        }
        while (written < bytes) {
            out << line;
            written += line.size();
        }
    }
    ~LogFolder() { fs::remove_all(m_path); }
    // The destructor deletes the folder, so a copy would remove it while the other object still
    // uses it.
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Steady state: one log for the program, appending while the file is large.
void BM_DebugLogAppend(benchmark::State& state) {
    LogFolder folder(static_cast<std::size_t>(state.range(0)));
    DebugLog log(folder.path());
    // Done before the timed loop, so that the first write's extra work stays out of the figure.
    log.write("first line of this run");
    for (auto _ : state) {
        benchmark::DoNotOptimize(log.write("AError: Operation timed out after 10001 milliseconds"));
    }
    state.counters["log_bytes"] = static_cast<double>(fs::file_size(log.path()));
}
// The same append on 1 KiB and on 100 MiB: a cost that depends on the log's size shows as a
// difference between the two.
BENCHMARK(BM_DebugLogAppend)->Arg(1 << 10)->Arg(100 << 20)->Unit(benchmark::kMicrosecond);

// A program start: a fresh instance on an existing log has to find the last line first.
void BM_DebugLogFirstWrite(benchmark::State& state) {
    LogFolder folder(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Created inside the loop on purpose: construction, first write and destruction are all
        // timed, and the log grows a little with each round.
        DebugLog log(folder.path());
        benchmark::DoNotOptimize(log.write("first line of this run"));
    }
}
// The count is fixed at five, so the library does not search for a number of iterations by itself.
BENCHMARK(BM_DebugLogFirstWrite)->Arg(1 << 10)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->Iterations(5);

// The body is built once outside the loop, so only turning it into text is timed. It mixes
// strings, a non-ASCII plate and a number.
void BM_WriteReportBody(benchmark::State& state) {
    const nlohmann::json body{{"token", "5f2b8c0e9a7d4e1f8c3b2a1d0e9f8a7b"},
                              {"parkinglotId", "1024"},
                              {"sn", "a1b2c3d4-e5f60718"},
                              {"plate", "京A12345"},
                              {"isManual", "9"},
                              {"image", "/srv/corvel/Picture/20240506070809123_0_京A12345.jpg"},
                              {"clientWork", "on"},
                              {"colorType", 1}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeJsonBody(body));
    }
}
BENCHMARK(BM_WriteReportBody);

// The whole chain is timed, from an empty object to the finished text; the account contains a
// double quote, so the input is not just plain letters.
void BM_AssembleLoginBody(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(AssembledJson()
                                     .text("account", "booth\"one")
                                     .text("password", "0c9669ec677a29edba9daea8a68227df")
                                     .str());
    }
}
BENCHMARK(BM_AssembleLoginBody);

// Times parsing together with three reads by dotted path. The fee is a string in the reply but is
// read as a double. The result is dereferenced unchecked, so the sample reply has to stay
// parseable.
void BM_ParseAndReadFeeReply(benchmark::State& state) {
    const std::string reply =
        R"({"code":0,"message":"成功","data":{"fee":"12.5000","carType":"临时车","inoutId":"887766",)"
        R"("plate":"京A12345","inTime":"2024-05-06 07:08:09","outTime":"2024-05-06 09:10:11","closegate":"0"}})";
    const CodePage codePage;
    for (auto _ : state) {
        auto root = parseReply(reply, codePage);
        benchmark::DoNotOptimize(doubleAt(*root, "data.fee"));
        benchmark::DoNotOptimize(textAt(*root, "data.carType"));
        benchmark::DoNotOptimize(intAt(*root, "code"));
    }
}
BENCHMARK(BM_ParseAndReadFeeReply);

} // namespace
} // namespace corvel
