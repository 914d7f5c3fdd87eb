#pragma once
#include <map>
#include <optional>
#include <string>

namespace tolvin {

// Where feature switches live. The application keeps them in user defaults;
// code that runs without user defaults uses InMemoryFlagStore.
class FeatureFlagStore {
public:
    virtual ~FeatureFlagStore() = default;
    // The stored switch, or absent when nothing usable is stored under the key.
    virtual std::optional<bool> boolForKey(const std::string& key) const = 0;
    virtual void set(bool value, const std::string& key) = 0;
};

class InMemoryFlagStore final : public FeatureFlagStore {
public:
    explicit InMemoryFlagStore(std::map<std::string, bool> values = {}) : values_(std::move(values)) {}

    const std::map<std::string, bool>& values() const { return values_; }

    std::optional<bool> boolForKey(const std::string& key) const override {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void set(bool value, const std::string& key) override { values_[key] = value; }

private:
    std::map<std::string, bool> values_;
};

}  // namespace tolvin
