#pragma once
// Hashes, Ed25519 signatures and their key files, over OpenSSL's libcrypto.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"

namespace platform::security {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* bytes, std::size_t size);
    Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Digest sha256(const void* bytes, std::size_t size);
inline Digest sha256(std::string_view text) { return sha256(text.data(), text.size()); }
inline Digest sha256(const Data& data) { return sha256(data.data(), data.size()); }
// Hashes a descriptor from its current offset to the end; absent on a read error.
std::optional<Digest> sha256(int fd, std::uint64_t* bytesRead = nullptr);

std::string hex(const std::uint8_t* bytes, std::size_t size);
inline std::string hex(const Digest& d) { return hex(d.data(), d.size()); }
// RFC 4648 base32, upper case, without padding.
std::string base32(const std::uint8_t* bytes, std::size_t size);

// Cryptographically random bytes; throws std::runtime_error when the generator fails.
Data randomBytes(std::size_t count);

// An Ed25519 key pair; the private part never leaves this object except into a key file.
class SigningKey {
public:
    static SigningKey generate();
    // A PKCS#8 PEM file (what `openssl genpkey -algorithm ed25519` writes). Absent when unreadable
    // or not an Ed25519 key.
    static std::optional<SigningKey> load(const std::filesystem::path& file);
    // Written 0600 through a temporary file and a rename; false on failure.
    bool save(const std::filesystem::path& file) const;

    ~SigningKey();
    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;

    const std::array<std::uint8_t, 32>& publicKey() const { return public_; }
    std::array<std::uint8_t, 64> sign(const void* message, std::size_t size) const;

private:
    SigningKey() = default;
    void* key_ = nullptr;  // EVP_PKEY
    std::array<std::uint8_t, 32> public_{};
};

bool verifyEd25519(const std::array<std::uint8_t, 32>& publicKey, const void* message, std::size_t size,
                   const std::uint8_t* signature, std::size_t signatureSize);

}  // namespace platform::security
