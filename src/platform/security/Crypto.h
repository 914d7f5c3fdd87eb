#pragma once
// Hashes, Ed25519 signatures and their key files, AES-256-GCM sealing and bytes that wipe
// themselves, over OpenSSL's libcrypto.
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

// Bytes of a secret (a password, a key, a decrypted file): never copied, cleared with
// explicit_bzero when they are released, so the compiler cannot drop the clearing.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    SecretBytes(const std::uint8_t* bytes, std::size_t size);
    ~SecretBytes() { wipe(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }
    // Zeroes every byte and leaves an empty buffer.
    void wipe();

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// A 256-bit key for AES-256-GCM; its bytes are wiped when it goes.
class SymmetricKey {
public:
    static constexpr std::size_t size = 32;
    // From the system's secure random source; throws std::runtime_error when that fails.
    static SymmetricKey random();
    // Absent unless exactly 32 bytes.
    static std::optional<SymmetricKey> fromBytes(const std::uint8_t* bytes, std::size_t count);

    SymmetricKey(const SymmetricKey& other);
    SymmetricKey& operator=(const SymmetricKey& other);
    ~SymmetricKey();
    const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
    friend bool operator==(const SymmetricKey& a, const SymmetricKey& b);

private:
    SymmetricKey() = default;
    std::array<std::uint8_t, 32> bytes_{};
};

// AES-256-GCM in its combined form: a 12-byte nonce, the ciphertext (as long as the plaintext)
// and the 16-byte tag; the associated data is authenticated and not stored.
inline constexpr std::size_t aesGcmNonceSize = 12;
inline constexpr std::size_t aesGcmTagSize = 16;
// Seals under a fresh random nonce. Throws std::runtime_error when the cipher fails.
Data aesGcmSeal(const SymmetricKey& key, const std::uint8_t* plaintext, std::size_t size,
                std::string_view associatedData);
// Absent when the input is shorter than nonce and tag, or the tag does not check; the buffer that
// held the decryption is wiped then too.
std::optional<SecretBytes> aesGcmOpen(const SymmetricKey& key, const std::uint8_t* sealed, std::size_t size,
                                      std::string_view associatedData);

bool verifyEd25519(const std::array<std::uint8_t, 32>& publicKey, const void* message, std::size_t size,
                   const std::uint8_t* signature, std::size_t signatureSize);

}  // namespace platform::security
