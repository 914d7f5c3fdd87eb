#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/security/Crypto.h"
#include "support/TempDir.h"

namespace crypto_test {

using namespace platform::security;

TEST(Crypto, KnownDigestsAndEncodings) {
    EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 streamed;
    streamed.update("a", 1);
    streamed.update("bc", 2);
    EXPECT_EQ(streamed.finish(), sha256("abc"));
    // RFC 4648's vectors, without padding.
    struct Case { const char* in; const char* out; };
    for (const Case& c : {Case{"", ""}, Case{"f", "MY"}, Case{"fo", "MZXQ"}, Case{"foo", "MZXW6"}, Case{"foob", "MZXW6YQ"},
                          Case{"fooba", "MZXW6YTB"}, Case{"foobar", "MZXW6YTBOI"}})
        EXPECT_EQ(base32(reinterpret_cast<const std::uint8_t*>(c.in), std::strlen(c.in)), c.out) << c.in;
}

TEST(Crypto, SignVerifyAndKeyFiles) {
    testsupport::TempDir dir;
    const auto key = SigningKey::generate();
    const std::string message = "manifest";
    auto sig = key.sign(message.data(), message.size());
    EXPECT_TRUE(verifyEd25519(key.publicKey(), message.data(), message.size(), sig.data(), sig.size()));
    EXPECT_FALSE(verifyEd25519(key.publicKey(), "manifesT", 8, sig.data(), sig.size()));
    EXPECT_FALSE(verifyEd25519(key.publicKey(), message.data(), message.size(), sig.data(), 63));
    sig[10] ^= 1;
    EXPECT_FALSE(verifyEd25519(key.publicKey(), message.data(), message.size(), sig.data(), sig.size()));

    const auto file = dir / "key.pem";
    ASSERT_TRUE(key.save(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto loaded = SigningKey::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->publicKey(), key.publicKey());
    EXPECT_FALSE(SigningKey::load(dir.write("junk.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")));
    EXPECT_FALSE(SigningKey::load(dir / "missing.pem"));
}

}  // namespace crypto_test
