/*
 * Covers the signed update manifest, the rules for version names, the wording of errors and the
 * update settings. A manifest is an envelope holding the release as base64 text with a signature
 * over its decoded bytes. Verification takes the public key first, then the envelope, then the
 * signature and last the release inside, and the first problem found decides which error is
 * thrown. The helpers build envelopes by hand, so a test can sign content that the normal signing
 * call would not produce.
 */
#include <gtest/gtest.h>

#include "core/Update/UpdateConfig.h"
#include "core/Update/UpdateManifest.h"
#include "platform/security/Crypto.h"

namespace tolvin::update_manifest_test {

using platform::Data;
using platform::security::SigningKey;

// Builds a new value on each call, so a test may alter the JSON made from it without affecting
// another.
UpdateRelease release() {
    return {"app.vantor.mac", "2.1.0", "210", "2.31", *platform::URL::parse("https://vantor.app/updates/Vantor-2.1.0.zip"),
            std::string(64, 'a'), 1234, "Faster lyrics/n", "2026-12-01"};
}

// The key travels as base64 of its raw bytes, the form that verify and the settings take.
std::string publicKeyText(const SigningKey& key) {
    return platform::base64Encode(Data(key.publicKey().begin(), key.publicKey().end()));
}

std::string text(const Data& d) { return std::string(d.begin(), d.end()); }
// Copies byte for byte with no check of the encoding, which lets a payload with invalid UTF-8 be
// signed.
Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }

// An envelope around any payload bytes, signed by `key`.
Data envelope(const std::string& payload, const SigningKey& key, const std::string& extra = "") {
    // The signature covers the payload bytes themselves, not their base64 form. The extra text
    // goes in after the signature and is not covered by it; it has to bring its own leading comma.
    const auto sig = key.sign(payload.data(), payload.size());
    return bytes("{\"payload\":\"" + platform::base64Encode(bytes(payload)) + "\",\"signature\":\"" +
                 platform::base64Encode(Data(sig.begin(), sig.end())) + "\"" + extra + "}");
}

// Turns the outcome into a value a table can hold: no value means that verify accepted the
// manifest. An exception of another type is not caught and fails the test.
std::optional<UpdateError::Kind> failure(const Data& manifest, const std::string& key) {
    try {
        UpdateManifest::verify(manifest, key);
    } catch (const UpdateError& e) {
        return e.kind();
    }
    return std::nullopt;
}

TEST(UpdateManifest, SignedManifestVerifiesAndReturnsTheSameRelease) {
    // The key pair is new on every run, so no check may rely on particular signature bytes.
    const auto key = SigningKey::generate();
    const Data manifest = UpdateManifest::sign(release(), key);
    EXPECT_EQ(UpdateManifest::verify(manifest, publicKeyText(key)), release());
    // One compact line, payload first, slashes as they are.
    const std::string t = text(manifest);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(t.rfind("{\"payload\":\"", 0), 0u) << t;
    // Base64 contains no spaces, so a space could come only from loosely formatted JSON.
    EXPECT_EQ(t.find(' '), std::string::npos);
    EXPECT_LT(t.find("\"payload\""), t.find("\"signature\""));
    const auto payload = platform::base64Decode(nlohmann::json::parse(t)["payload"].get<std::string>());
    ASSERT_TRUE(payload);
    EXPECT_NE(text(*payload).find("https://vantor.app/updates/"), std::string::npos) << text(*payload);
    // In sorted order build comes before bundleID, so it opens the payload. A fixed order makes
    // the same release give the same bytes to sign.
    EXPECT_EQ(text(*payload).rfind("{\"build\":", 0), 0u) << "keys sorted";
}

TEST(UpdateManifest, RefusalsInTheirOrder) {
    const auto key = SigningKey::generate();
    const auto other = SigningKey::generate();
    const std::string good = publicKeyText(key);
    const std::string payload = release().toJSON().dump();
    Data changed = bytes(payload);
    // Sorted compact JSON begins with {"build":"210", so byte 10 is the 2 and flipping its lowest
    // bit makes it a 3. The payload is still valid JSON, now for build 310, and only the signature
    // can reveal the change.
    changed[10] ^= 1;
    const auto sig = key.sign(payload.data(), payload.size());
    const std::string sigText = platform::base64Encode(Data(sig.begin(), sig.end()));
    // The shortened release is signed afresh by the caller, so its signature is valid and the
    // refusal has to come from the missing field.
    auto withoutKey = [&](const char* drop) {
        auto json = release().toJSON();
        json.erase(drop);
        return json.dump();
    };
    auto sizeAsText = release().toJSON();
    sizeAsText["size"] = "1234";
    auto nullNotes = release().toJSON();
    // A null is not taken as empty notes; the field has to hold text.
    nullNotes["notes"] = nullptr;
    auto badURL = release().toJSON();
    badURL["url"] = "https://exa mple.test/a.zip";
    const Data signedChanged = bytes("{\"payload\":\"" + platform::base64Encode(changed) + "\",\"signature\":\"" + sigText + "\"}");
    // A decoder that skips white space would accept this key, so the row requires strict base64.
    // The payload with a line break below asks the same of the manifest.
    const std::string keyWithBreak = good.substr(0, 20) + "\n" + good.substr(20);
    // One byte short of the 32 that a key needs, though the base64 itself is valid.
    const std::string shortKey = platform::base64Encode(Data(31, 7));

    struct Case {
        const char* name;
        Data manifest;
        std::string key;
        std::optional<UpdateError::Kind> want;
    } cases[] = {
        {"valid", envelope(payload, key), good, std::nullopt},
        {"extra envelope keys", envelope(payload, key, ",\"comment\":\"x\""), good, std::nullopt},
        {"another key", envelope(payload, key), publicKeyText(other), UpdateError::Kind::badSignature},
        {"payload changed after signing", signedChanged, good, UpdateError::Kind::badSignature},
        {"payload not base64", bytes("{\"payload\":\"%%%\",\"signature\":\"" + sigText + "\"}"), good, UpdateError::Kind::malformedManifest},
        {"payload with a line break", bytes("{\"payload\":\"" + platform::base64Encode(bytes(payload)).insert(8, "\n") + "\",\"signature\":\"" + sigText + "\"}"), good, UpdateError::Kind::malformedManifest},
        {"signature missing", bytes("{\"payload\":\"" + platform::base64Encode(bytes(payload)) + "\"}"), good, UpdateError::Kind::malformedManifest},
        {"signature too short", bytes("{\"payload\":\"" + platform::base64Encode(bytes(payload)) + "\",\"signature\":\"AAAA\"}"), good, UpdateError::Kind::badSignature},
        {"payload without published", envelope(withoutKey("published"), key), good, UpdateError::Kind::malformedManifest},
        {"size as text", envelope(sizeAsText.dump(), key), good, UpdateError::Kind::malformedManifest},
        {"null notes", envelope(nullNotes.dump(), key), good, UpdateError::Kind::malformedManifest},
        {"address that does not parse", envelope(badURL.dump(), key), good, UpdateError::Kind::malformedManifest},
        {"payload not JSON", envelope("not json", key), good, UpdateError::Kind::malformedManifest},
        {"payload invalid UTF-8", envelope("{\"bundleID\":\"\xff\"}", key), good, UpdateError::Kind::malformedManifest},
        {"not JSON at all", bytes("<html>"), good, UpdateError::Kind::malformedManifest},
        {"an array", bytes("[1,2]"), good, UpdateError::Kind::malformedManifest},
        {"empty", Data{}, good, UpdateError::Kind::malformedManifest},
        {"key with a line break", envelope(payload, key), keyWithBreak, UpdateError::Kind::badKey},
        {"key of 31 bytes", envelope(payload, key), shortKey, UpdateError::Kind::badKey},
        {"placeholder key, lower case", envelope(payload, key), "todo", UpdateError::Kind::badKey},
        {"bad key beats bad data", bytes("<html>"), "TODO", UpdateError::Kind::badKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.manifest, c.key), c.want);
    }
}

// A version has 1 to 64 characters, may not start with a dot or a hyphen and may not contain two
// dots in a row. Slashes, quotes, spaces, control characters and non-ASCII bytes are refused, so a
// version cannot lead out of a folder when it becomes part of a path.
TEST(UpdateManifest, SafeVersions) {
    struct Case {
        std::string version;
        // The last row gives its length because a plain literal would end at the zero byte and
        // leave just "1", without the character being tested.
        bool safe;
    } cases[] = {
        {"1.4.2", true}, {"2.0b1", true}, {"1.0+build.5", true}, {"1.0-rc1", true}, {std::string(64, '9'), true},
        {"", false}, {std::string(65, '9'), false}, {"9/../../x", false}, {"1..2", false}, {"..", false},
        {".1", false}, {"-1", false}, {"1 2", false}, {"1/2", false}, {"1\\2", false}, {"1'2", false},
        {"1\n2", false}, {"é1", false}, {"1.2\xff", false}, {std::string("1\0", 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(UpdateRelease::isSafeVersion(c.version), c.safe);
    }
}

TEST(UpdateManifest, SentencesOfEveryCase) {
    const std::string checks = "The download did not pass its checks, so it was not installed. This version stays as it is.";
    const std::string install = "The update could not be installed. This version stays as it is.";
    const std::string download = "The download did not finish. Check the connection and try again.";
    using K = UpdateError::Kind;
    // A wrong size is worded as a download that did not finish, but a wrong hash as a failed
    // check. The detail given to signature or install does not appear in the sentence shown to the
    // user.
    struct Case {
        UpdateError error;
        std::string sentence;
    } cases[] = {
        {UpdateError::signature("unsigned"), checks}, {UpdateError::install("x"), install},
        {UpdateError(K::malformedManifest), checks},  {UpdateError(K::badKey), checks},
        {UpdateError(K::badSignature), checks},       {UpdateError(K::archiveOffHost), checks},
        {UpdateError(K::download), download},         {UpdateError(K::sizeMismatch), download},
        {UpdateError(K::hashMismatch), checks},       {UpdateError(K::extraction), install},
        {UpdateError(K::noApp), install},             {UpdateError(K::wrongBundle), checks},
        {UpdateError(K::notNewer), "This version is already the newest."},
        {UpdateError(K::notInApplications), "Move Vantor to ~/Applications first."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.what());
        EXPECT_EQ(c.error.sentence(), c.sentence);
        // Takes an exception pointer, so a caller can pass on whatever it caught and still get the
        // specific sentence for an update error.
        EXPECT_EQ(UpdateError::describe(std::make_exception_ptr(c.error)), c.sentence);
    }
    // Any other exception gets the general install sentence, and its own message is left out.
    EXPECT_EQ(UpdateError::describe(std::make_exception_ptr(std::runtime_error("disk full"))), install);
    EXPECT_EQ(UpdateError::signature("a"), UpdateError::signature("a"));
    // The detail text counts in comparisons, even though both errors have the same kind and
    // sentence.
    EXPECT_FALSE(UpdateError::signature("a") == UpdateError::signature("b"));
}

TEST(UpdateConfig, PlaceholderRuleAndStandardValues) {
    const auto url = *platform::URL::parse("https://vantor.app/updates/manifest.json");
    const std::string key = platform::base64Encode(Data(32, 1));
    const std::string team = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    struct Case {
        std::string key, team;
        bool configured;
    } cases[] = {
        {key, team, true}, {"TODO", team, false}, {key, "TODO", false}, {"todo", team, true}, {" TODO", team, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "/" + c.team);
        // The extra parentheses keep the preprocessor from splitting the braces at their commas
        // into several macro arguments.
        EXPECT_EQ((UpdateConfig{url, c.key, c.team, 1, 1}.isConfigured()), c.configured);
    }
    // An empty store held apart from the user's real settings, so the values loaded first are the
    // standard ones. Both intervals are 86400 s, one day.
    auto defaults = platform::UserDefaults::ephemeral();
    const auto loaded = UpdateConfig::load(*defaults);
    EXPECT_EQ(loaded.manifestURL.absoluteString(), "https://vantor.app/updates/manifest.json");
    EXPECT_EQ(loaded.checkInterval, 86400);
    EXPECT_EQ(loaded.snooze, 86400);
    // The test build is given no maker's values.
    EXPECT_EQ(loaded.publicKey, "TODO");
    EXPECT_EQ(loaded.teamID, "TODO");
    EXPECT_FALSE(loaded.isConfigured());

    // Stored texts take the place of the standard values, and once both are set the configuration
    // counts as complete.
    defaults->set(UpdateConfig::publicKeyKey, key);
    defaults->set(UpdateConfig::teamIDKey, team);
    const auto set = UpdateConfig::load(*defaults);
    EXPECT_EQ(set.publicKey, key);
    EXPECT_EQ(set.teamID, team);
    EXPECT_TRUE(set.isConfigured());
    // A stored value that is not text is passed over, so the team falls back to the placeholder
    // instead of becoming "5".
    defaults->set(UpdateConfig::teamIDKey, platform::PlistValue(std::int64_t{5}));
    EXPECT_EQ(UpdateConfig::load(*defaults).teamID, "TODO");
}

}  // namespace tolvin::update_manifest_test
