#pragma once
#include <memory>

#include "core/Features/FeatureFlagStore.h"
#include "platform/foundation/UserDefaults.h"

namespace tolvin {

// Feature switches in user defaults. Registered defaults answer too, so a
// default registered by the preferences also answers for the shared switches.
class DefaultsFlagStore final : public FeatureFlagStore {
public:
    explicit DefaultsFlagStore(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {}

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

    // A value of another kind (a number, a string) reads as nothing stored.
    std::optional<bool> boolForKey(const std::string& key) const override {
        auto value = defaults_->object(key);
        return value ? value->asBool() : std::nullopt;
    }
    void set(bool value, const std::string& key) override { defaults_->set(key, value); }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

}  // namespace tolvin
