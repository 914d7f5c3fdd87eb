#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <variant>

#include "app/Network/HTTPClient.h"
#include "app/Network/PolicedTransport.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/VirtualTime.h"
#include "support/HttpsTestServer.h"
#include "support/HTTPTestSessions.h"

namespace nettest {

using testsupport::HttpsTestServer;
using testsupport::TestResponse;

// A local HTTPS server whose certificate names the allowed hosts and one refused host; the
// clients' sessions trust its CA and reach every one of those names at 127.0.0.1. The loop
// runs on a virtual clock, which also drives the sessions' time-outs.
class NetworkTest : public ::testing::Test {
protected:
    static inline const std::vector<std::string> kAllowed{"api.allowed.test", "img.allowed.test"};
    static inline const std::string kRefused = "refused.test";

    // Started here, not in SetUp, so members of a derived fixture can be routed to it.
    NetworkTest() { server.start(); }
    void TearDown() override { server.stop(); }

    tolvin::HostPolicy policy() const { return tolvin::HostPolicy({kAllowed.begin(), kAllowed.end()}, 10.0); }

    tolvin::net::SessionFactory routed() {
        return [this](platform::HTTPSessionConfiguration config) {
            auto hosts = kAllowed;
            hosts.push_back(kRefused);
            return platform::HTTPTestSessions::make(std::move(config),
                                                          {server.caCertificatePEM(), hosts, "127.0.0.1", server.port()});
        };
    }

    static platform::URL url(const std::string& s) {
        auto u = platform::URL::parse(s);
        EXPECT_TRUE(u) << s;
        return *u;
    }

    // Runs the task on the main loop until it ends (bounded in real time) and returns its
    // value or what it threw.
    template <class T>
    std::variant<T, std::exception_ptr> run(platform::Task<T> task) {
        std::optional<std::variant<T, std::exception_ptr>> result;
        platform::spawn([&result, t = std::move(task)]() mutable -> platform::Task<void> {
            try {
                result.emplace(co_await std::move(t));
            } catch (...) {
                result.emplace(std::current_exception());
            }
        });
        platform::RunLoop::main().runUntil([&] { return result.has_value(); }, 20.0);
        EXPECT_TRUE(result.has_value()) << "the task did not end";
        if (!result) return std::exception_ptr{};
        return std::move(*result);
    }

    std::variant<std::monostate, std::exception_ptr> run(platform::Task<void> task) {
        return run([](platform::Task<void> t) -> platform::Task<std::monostate> {
            co_await std::move(t);
            co_return std::monostate{};
        }(std::move(task)));
    }

    template <class E, class V>
    static std::optional<E> errorOf(const V& result) {
        if (!std::holds_alternative<std::exception_ptr>(result)) return std::nullopt;
        auto e = std::get<std::exception_ptr>(result);
        if (!e) return std::nullopt;
        try {
            std::rethrow_exception(e);
        } catch (const E& err) {
            return err;
        } catch (...) {
            return std::nullopt;
        }
    }

    static std::string describe(const std::exception_ptr& e) {
        if (!e) return "no error";
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& err) {
            return err.what();
        } catch (...) {
            return "unknown";
        }
    }

    // Waits in real time for the server to park a connection in a stall.
    void waitForStall(int count = 1) {
        for (int i = 0; i < 4000 && server.stalledConnections() < count; ++i) {
            platform::RunLoop::main().runUntil([] { return false; }, 0.005);
        }
        ASSERT_GE(server.stalledConnections(), count);
    }
    void waitForNoStall() {
        for (int i = 0; i < 4000 && server.stalledConnections() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    static std::string pattern(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(TestResponse::patternByte(i));
        return s;
    }
    static std::string text(const platform::Data& d) { return std::string(d.begin(), d.end()); }

    platform::VirtualTime time;
    HttpsTestServer server{{"api.allowed.test", "img.allowed.test", "refused.test"}};
};

}  // namespace nettest
