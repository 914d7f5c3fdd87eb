#include "platform/security/Crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

namespace platform::security {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

void Sha256::update(const void* bytes, std::size_t size) {
    if (size) EVP_DigestUpdate(state_->ctx, bytes, size);
}

Digest Sha256::finish() {
    Digest d{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(state_->ctx, d.data(), &n);
    EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
    return d;
}

Digest sha256(const void* bytes, std::size_t size) {
    Digest d{};
    unsigned int n = 0;
    EVP_Digest(bytes, size, d.data(), &n, EVP_sha256(), nullptr);
    return d;
}

std::optional<Digest> sha256(int fd, std::uint64_t* bytesRead) {
    Sha256 h;
    std::array<std::uint8_t, 1 << 16> buffer;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        h.update(buffer.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
    }
    if (bytesRead) *bytesRead = total;
    return h.finish();
}

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string base32(const std::uint8_t* bytes, std::size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = (buffer << 8) | bytes[i];
        bits += 8;
        while (bits >= 5) {
            out.push_back(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0) out.push_back(alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

Data randomBytes(std::size_t count) {
    Data out(count);
    if (count && RAND_bytes(out.data(), static_cast<int>(count)) != 1) throw std::runtime_error("no random bytes");
    return out;
}

namespace {
EVP_PKEY* pkey(void* p) { return static_cast<EVP_PKEY*>(p); }

bool readPublic(EVP_PKEY* key, std::array<std::uint8_t, 32>& out) {
    std::size_t n = out.size();
    return EVP_PKEY_get_raw_public_key(key, out.data(), &n) == 1 && n == out.size();
}
}  // namespace

SigningKey SigningKey::generate() {
    SigningKey k;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    const bool ok = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok || !readPublic(key, k.public_)) {
        EVP_PKEY_free(key);
        throw std::runtime_error("cannot make an Ed25519 key");
    }
    k.key_ = key;
    return k;
}

std::optional<SigningKey> SigningKey::load(const std::filesystem::path& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return std::nullopt;
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!key) return std::nullopt;
    SigningKey k;
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519 || !readPublic(key, k.public_)) {
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    k.key_ = key;
    return k;
}

bool SigningKey::save(const std::filesystem::path& file) const {
    const auto temporary = file.string() + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    const bool written = PEM_write_PrivateKey(f, pkey(key_), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

SigningKey::~SigningKey() { EVP_PKEY_free(pkey(key_)); }
SigningKey::SigningKey(SigningKey&& o) noexcept : key_(o.key_), public_(o.public_) { o.key_ = nullptr; }
SigningKey& SigningKey::operator=(SigningKey&& o) noexcept {
    if (this != &o) {
        EVP_PKEY_free(pkey(key_));
        key_ = o.key_;
        public_ = o.public_;
        o.key_ = nullptr;
    }
    return *this;
}

std::array<std::uint8_t, 64> SigningKey::sign(const void* message, std::size_t size) const {
    std::array<std::uint8_t, 64> sig{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t n = sig.size();
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey(key_)) == 1 &&
                    EVP_DigestSign(ctx, sig.data(), &n, static_cast<const unsigned char*>(message), size) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("signing failed");
    return sig;
}

bool verifyEd25519(const std::array<std::uint8_t, 32>& publicKey, const void* message, std::size_t size,
                   const std::uint8_t* signature, std::size_t signatureSize) {
    if (signatureSize != 64) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size());
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, signature, signatureSize, static_cast<const unsigned char*>(message), size) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace platform::security
