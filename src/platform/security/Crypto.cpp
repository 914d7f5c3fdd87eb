/*
 * Wraps OpenSSL's EVP interface for hashing, random bytes, authenticated encryption and Ed25519
 * signatures, next to two small text encoders. A SymmetricKey goes to aesGcmSeal, whose output
 * aesGcmOpen takes apart again under the same key and associated data, handing the plaintext out
 * in a SecretBytes. A SigningKey comes from generate or load, owns its OpenSSL key and caches the
 * public half, which verifyEd25519 takes as plain bytes. Random bytes, key generation, sealing and
 * signing throw when they fail, while loading, saving, opening and verifying answer with an empty
 * or false result.
 */
#include "platform/security/Crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

namespace platform::security {

// Defined here so that the header needs no OpenSSL types; the Sha256 destructor frees the context.
struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
};

// Starts the digest at once, so update can be called straight after construction.
Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

void Sha256::update(const void* bytes, std::size_t size) {
    // An empty update is skipped, so a null pointer with size 0 is accepted and leaves the digest
    // as it was.
    if (size) EVP_DigestUpdate(state_->ctx, bytes, size);
}

Digest Sha256::finish() {
    Digest d{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(state_->ctx, d.data(), &n);
    // Finalising uses the context up, so it is started again for the next message: after
    // update("a"), finish, update("b"), the second finish gives the digest of "b" alone.
    EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
    return d;
}

Digest sha256(const void* bytes, std::size_t size) {
    Digest d{};
    unsigned int n = 0;
    EVP_Digest(bytes, size, d.data(), &n, EVP_sha256(), nullptr);
    return d;
}

// Reads in 64 KiB pieces, so memory use does not grow with the file. The descriptor is neither
// rewound nor closed; after success it stands at the end.
std::optional<Digest> sha256(int fd, std::uint64_t* bytesRead) {
    Sha256 h;
    std::array<std::uint8_t, 1 << 16> buffer;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so repeating it loses
            // nothing.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        h.update(buffer.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
    }
    // Written only on success; after a read error the caller's counter keeps its old value.
    if (bytesRead) *bytesRead = total;
    return h.finish();
}

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: 0xAF gives digits[10] and digits[15], "af".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Bits queue up in `buffer`, and a character leaves whenever five are waiting. The single byte
// 0xFF first yields 31, '7'; its three remaining bits are shifted up to 28, '4', so the result is
// "74".
std::string base32(const std::uint8_t* bytes, std::size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // At most 4 bits wait here, so 12 are needed after the shift. Older bits already written
        // may run off the top of the unsigned value; the mask with 31 hides those still there.
        buffer = (buffer << 8) | bytes[i];
        bits += 8;
        while (bits >= 5) {
            out.push_back(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // Fills the last group with zero bits on the right. Five input bytes make exactly eight
    // characters and leave nothing for this step.
    if (bits > 0) out.push_back(alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

Data randomBytes(std::size_t count) {
    Data out(count);
    if (count && RAND_bytes(out.data(), static_cast<int>(count)) != 1) throw std::runtime_error("no random bytes");
    return out;
}

// The trailing parentheses zero the new array. Size 0 allocates nothing and keeps a null pointer.
SecretBytes::SecretBytes(std::size_t size) : bytes_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

// Copies the caller's bytes, which stay the caller's to clear. `bytes` may be null when size is 0.
SecretBytes::SecretBytes(const std::uint8_t* bytes, std::size_t size) : SecretBytes(size) {
    if (size) std::memcpy(bytes_.get(), bytes, size);
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) {
    // Keeps the moved-from object consistent: its pointer is null now, so its size must be 0 for
    // empty() and view() to hold.
    other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // Must come before the pointer is taken over, since the unique_ptr assignment would free
        // the old bytes without clearing them.
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

void SecretBytes::wipe() {
    // Clearing has to precede reset(), which gives the memory back. A second wipe finds a null
    // pointer and does nothing.
    if (bytes_ && size_) explicit_bzero(bytes_.get(), size_);
    bytes_.reset();
    size_ = 0;
}

SymmetricKey SymmetricKey::random() {
    SymmetricKey k;
    // Fills the key's own array directly, so no intermediate buffer is left to clear.
    if (RAND_bytes(k.bytes_.data(), static_cast<int>(k.bytes_.size())) != 1) throw std::runtime_error("no random bytes");
    return k;
}

std::optional<SymmetricKey> SymmetricKey::fromBytes(const std::uint8_t* bytes, std::size_t count) {
    if (count != size || !bytes) return std::nullopt;
    SymmetricKey k;
    std::memcpy(k.bytes_.data(), bytes, size);
    return k;
}

// Each copy clears its own bytes in its destructor. Declaring these copy operations also means
// there is no move: a "moved" key is copied, and the source keeps its bytes until it is destroyed.
SymmetricKey::SymmetricKey(const SymmetricKey& other) : bytes_(other.bytes_) {}
SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other) {
    bytes_ = other.bytes_;
    return *this;
}
SymmetricKey::~SymmetricKey() { explicit_bzero(bytes_.data(), bytes_.size()); }
bool operator==(const SymmetricKey& a, const SymmetricKey& b) { return a.bytes_ == b.bytes_; }

namespace {
// Frees the context on return and on throw alike. The allocation can fail, so users test `ctx`
// before the first call.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};
// OpenSSL counts lengths in int.
bool fitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }
}  // namespace

// Lays the result out as nonce, ciphertext, tag. Five bytes of plaintext give 12 + 5 + 16 = 33
// bytes, with the ciphertext at offset 12 and the tag at 17.
Data aesGcmSeal(const SymmetricKey& key, const std::uint8_t* plaintext, std::size_t size, std::string_view associatedData) {
    if (!fitsInt(size) || !fitsInt(associatedData.size())) throw std::runtime_error("AES-GCM input too long");
    // The nonce is drawn straight into the front of the result. Resizing keeps those 12 bytes, and
    // it must happen before pointers into `out` are handed to OpenSSL.
    Data out = randomBytes(aesGcmNonceSize);
    out.resize(aesGcmNonceSize + size + aesGcmTagSize);
    CipherContext c;
    int n = 0;
    const auto* aad = reinterpret_cast<const unsigned char*>(associatedData.data());
    // The order is fixed by the cipher: choose it, set the nonce length, then give key and nonce;
    // associated data (null output) before plaintext; the tag exists only after the final step.
    // The first failure stops the chain.
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(aesGcmNonceSize), nullptr) == 1 &&
              EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes().data(), out.data()) == 1 &&
              (associatedData.empty() || EVP_EncryptUpdate(c.ctx, nullptr, &n, aad, static_cast<int>(associatedData.size())) == 1) &&
              (size == 0 || EVP_EncryptUpdate(c.ctx, out.data() + aesGcmNonceSize, &n, plaintext, static_cast<int>(size)) == 1) &&
              EVP_EncryptFinal_ex(c.ctx, out.data() + aesGcmNonceSize + size, &n) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(aesGcmTagSize),
                                  out.data() + aesGcmNonceSize + size) == 1;
    if (!ok) throw std::runtime_error("AES-GCM sealing failed");
    return out;
}

std::optional<SecretBytes> aesGcmOpen(const SymmetricKey& key, const std::uint8_t* sealed, std::size_t size,
                                      std::string_view associatedData) {
    // The length check also guards the subtraction below from wrapping. The shortest accepted
    // input, 28 bytes, is an empty plaintext with its nonce and tag.
    if (size < aesGcmNonceSize + aesGcmTagSize || !fitsInt(size) || !fitsInt(associatedData.size())) return std::nullopt;
    const std::size_t n = size - aesGcmNonceSize - aesGcmTagSize;
    SecretBytes plain(n);
    std::uint8_t tag[aesGcmTagSize];
    // Copied because the control call takes a non-const pointer. For 33 sealed bytes n is 5 and
    // the tag starts at 17.
    std::memcpy(tag, sealed + aesGcmNonceSize + n, aesGcmTagSize);
    CipherContext c;
    int len = 0;
    std::uint8_t final[16];
    const auto* aad = reinterpret_cast<const unsigned char*>(associatedData.data());
    // Decryption fills `plain` before the tag has been compared; only EVP_DecryptFinal_ex does
    // that. Nothing may use `plain` until the whole chain has succeeded.
    const bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(aesGcmNonceSize), nullptr) == 1 &&
                    EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes().data(), sealed) == 1 &&
                    (associatedData.empty() || EVP_DecryptUpdate(c.ctx, nullptr, &len, aad, static_cast<int>(associatedData.size())) == 1) &&
                    (n == 0 || EVP_DecryptUpdate(c.ctx, plain.data(), &len, sealed + aesGcmNonceSize, static_cast<int>(n)) == 1) &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(aesGcmTagSize), tag) == 1 &&
                    EVP_DecryptFinal_ex(c.ctx, final, &len) == 1;
    if (!ok) return std::nullopt;  // `plain` wipes itself on the way out
    return plain;
}

namespace {
EVP_PKEY* pkey(void* p) { return static_cast<EVP_PKEY*>(p); }

// `n` goes in as the room available and comes back as the length written, so a key of another
// length is refused.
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
    // `key` is still null if generation failed, and EVP_PKEY_free accepts null. The SigningKey
    // takes ownership only after both steps have worked.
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
    // The type is checked as well as the length, because an X25519 key also has a 32-byte raw
    // public part.
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519 || !readPublic(key, k.public_)) {
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    k.key_ = key;
    return k;
}

// Writes beside the target, so the rename stays in one directory and readers see either the old
// file or the new one. The process id in the name keeps two processes from sharing a temporary
// file.
bool SigningKey::save(const std::filesystem::path& file) const {
    const auto temporary = file.string() + ".tmp" + std::to_string(::getpid());
    // The mode is given at creation, so a new file is private before any key bytes reach it.
    // O_NOFOLLOW refuses a symbolic link at the temporary name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // The null cipher and passphrase arguments write the key unencrypted; the file mode is what
    // restricts access.
    const bool written = PEM_write_PrivateKey(f, pkey(key_), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Closing flushes buffered data and can fail by itself, so its result counts too. It runs even
    // after a failed write, to release the stream.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

SigningKey::~SigningKey() { EVP_PKEY_free(pkey(key_)); }
// Nulling the source's key leaves one owner, so the key is freed once. The public bytes are copied
// and stay readable in the source.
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
    // No digest is named because Ed25519 does its own hashing, and the message must be passed
    // whole in one call.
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
    // Compared with 1 because a mismatch returns 0 and other errors may be negative. The answer is
    // kept in `ok` so that both objects are freed on either outcome.
    const bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, signature, signatureSize, static_cast<const unsigned char*>(message), size) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace platform::security
