// SPDX-License-Identifier: GPL-3.0-or-later
// A name look-up that never answers must not outlast the caller's time-out. The test binary
// puts its own getaddrinfo in front of the C library's: one host name blocks until the test lets
// it go, every other name is looked up as usual. No packet leaves the machine.
#include "app/manual_scheduler.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "support/run_task.h"

#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace {

constexpr const char* kBlackHoledHost = "black-holed-dns.invalid";

std::mutex g_dnsMutex;
std::condition_variable g_dnsRelease;
bool g_dnsReleased = false;
int g_dnsBlocked = 0;

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    if (node && std::strcmp(node, kBlackHoledHost) == 0) {
        std::unique_lock lock(g_dnsMutex);
        ++g_dnsBlocked;
        g_dnsRelease.wait(lock, [] { return g_dnsReleased; });
        return EAI_AGAIN;
    }
    using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, res);
}

namespace corvel {
namespace {

TEST(HttpTimeout, BoundsANameLookupThatNeverAnswers) {
    test::TempDir dir;
    test::ScriptedPrompter prompter;
    DebugLog log(dir.path());
    CurlHttpClient client;
    ManualScheduler scheduler;
    WorkerPool workers(1);
    CloudTransport transport(client, workers, prompter, log, nullptr);

    // If the time-out did not cover the look-up this call would wait for ever (the look-up is
    // only released below), and the test would be stopped by its own time limit.
    const std::string reply = test::runTask(
        scheduler, transport.HttpRequest(
                       std::string("http://") + kBlackHoledHost + "/parkinglot/login?from=pc", "{}", 300));
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(prompter.messages().empty());
    {
        std::lock_guard lock(g_dnsMutex);
        EXPECT_EQ(g_dnsBlocked, 1) << "the request went through our look-up";
        g_dnsReleased = true;
    }
    g_dnsRelease.notify_all();
}

} // namespace
} // namespace corvel
