#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tolvin {

// Whether one bundle may replace another; throws UpdateError otherwise.
class BundleVerifier {
public:
    virtual ~BundleVerifier() = default;
    virtual void verify(const std::filesystem::path& candidate, const std::filesystem::path& replacing) const = 0;
};

// The candidate must pass the strict whole-bundle check against the designated requirement of
// the copy it replaces, and both must be signed by the maker's team. Every refusal is
// UpdateError::signature with the reason.
class CodeSignVerifier final : public BundleVerifier {
public:
    explicit CodeSignVerifier(std::string teamID) : teamID_(std::move(teamID)) {}
    const std::string& teamID() const { return teamID_; }
    void verify(const std::filesystem::path& candidate, const std::filesystem::path& replacing) const override;

private:
    std::string teamID_;
};

}  // namespace tolvin
