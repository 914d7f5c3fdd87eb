#pragma once
// Power assertions that only record what was asked.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/power/PowerAssertion.h"

namespace platform {

// Records what was asked; refuses when told to.
class FakePowerAssertions : public PowerAssertions {
public:
    bool refuse = false;
    std::map<std::uint32_t, std::string> held;  // id -> reason
    int created = 0, released = 0;

    std::optional<std::uint32_t> preventDisplaySleep(const std::string& reason) override {
        if (refuse) return std::nullopt;
        ++created;
        held[next_] = reason;
        return next_++;
    }
    void release(std::uint32_t id) override {
        if (held.erase(id)) ++released;
    }
    std::string backendName() const override { return "fake"; }

private:
    std::uint32_t next_ = 1;
};

}  // namespace platform
