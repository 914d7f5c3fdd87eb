/*
 * Checks the sealed files that hold the enrolled faces and the login password. Sealing encrypts
 * bytes under a 32-byte key with AES-GCM and binds them to a kind, so a file opens only under the
 * same key and kind. On top of this sit the typed calls for faces, stored as JSON, and for the
 * password, stored as UTF-8. Problems with the content surface as one failure, unreadable, whether
 * the box or what is inside it is bad. Stored fixtures guard the format itself, which round trips
 * alone cannot do.
 */
#include "core/FaceUnlock/FaceVaultBox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tolvin::face_vault_box_test {
namespace {

namespace Box = FaceVaultBox;
using Kind = Box::Kind;
using Case = Box::Failure::Case;
using platform::Data;
using platform::UUID;

const UUID ada = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// The bytes 0 to 31 in order. It has to stay fixed, because the stored fixtures open only under
// the key they were sealed with.
Box::Key fixtureKey() {
    Data bytes(32);
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return Box::key(bytes);
}

// A missing file gives empty data and no error here. It then shows up as an unreadable failure
// when the box is opened, so check the path first in that case.
Data fixture(const char* name) {
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/tests/core/FaceUnlock/fixtures/" + name, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), {});
}

FaceEmbedding filled(float v) { return *FaceEmbedding::make(std::vector<float>(128, v)); }

template <class F>
void expectFailure(Case expected, F&& f) {
    // ADD_FAILURE records the problem without throwing, so the handler below does not catch it. An
    // exception of another type leaves this helper and fails the test through gtest.
    try {
        f();
        ADD_FAILURE() << "no failure";
    } catch (const Box::Failure& e) {
        EXPECT_EQ(e.which, expected);
    }
}

// The span borrows the characters and copies nothing, so the text must live until the call that
// uses it returns.
std::span<const std::uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(FaceVaultBox, KindsAndTheirAssociatedData) {
    EXPECT_EQ(Box::fileName(Kind::faces), "faces.sealed");
    EXPECT_EQ(Box::fileName(Kind::password), "password.sealed");
    // The lengths differ by 3, just as the words faces and password do. The associated data is
    // authenticated but not stored in the file, so changing it would make files sealed earlier
    // impossible to open.
    EXPECT_EQ(Box::associatedData(Kind::faces).size(), 30u);
    EXPECT_EQ(Box::associatedData(Kind::password).size(), 33u);
    EXPECT_EQ(Box::kindFromRawValue("password"), Kind::password);
    EXPECT_FALSE(Box::kindFromRawValue("key"));
    expectFailure(Case::badKey, [] { Box::key(Data(31)); });
    expectFailure(Case::badKey, [] { Box::key(Data(33)); });
    EXPECT_FALSE(Box::makeKey() == Box::makeKey());
}

TEST(FaceVaultBox, SealedFilesOpenOnlyUnchangedUnderTheirKeyAndKind) {
    const auto key = Box::makeKey();
    const Data a = Box::seal(bytes("hello"), Kind::faces, key);
    const Data b = Box::seal(bytes("hello"), Kind::faces, key);
    // The extra 28 bytes are a 12-byte nonce and a 16-byte tag. For five letters the nonce takes
    // bytes 0 to 11, the text 12 to 16 and the tag 17 to 32.
    EXPECT_EQ(a.size(), 5u + 28u);
    EXPECT_NE(a, b);  // a fresh nonce each time
    EXPECT_EQ(Box::open(a, Kind::faces, key).view(), "hello");
    EXPECT_EQ(Box::open(b, Kind::faces, key).view(), "hello");

    Data flippedTag = a;
    flippedTag.back() ^= 1;
    Data flippedText = a;
    // Index 13 is the second byte of the encrypted text, just past the nonce. The tag covers the
    // text, so one changed bit is enough to refuse the file.
    flippedText[13] ^= 0x80;
    struct Bad {
        const char* name;
        Data file;
        Kind kind;
        Box::Key key;
    } cases[] = {
        {"wrong kind", a, Kind::password, key},
        {"wrong key", a, Kind::faces, Box::makeKey()},
        {"flipped tag byte", flippedTag, Kind::faces, key},
        {"flipped ciphertext byte", flippedText, Kind::faces, key},
        {"27 bytes", Data(a.begin(), a.begin() + 27), Kind::faces, key},
        {"empty", Data(), Kind::faces, key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Wrong key, wrong kind, damage and a file one byte short of the minimum of 28 give the
        // same failure. A caller cannot tell them apart from it.
        expectFailure(Case::unreadable, [&] { Box::open(c.file, c.kind, c.key); });
    }
    const Data empty = Box::seal({}, Kind::password, key);
    EXPECT_EQ(empty.size(), 28u);
    EXPECT_TRUE(Box::open(empty, Kind::password, key).empty());
    // An empty text seals and opens like any other, but a secret cannot be empty, so the password
    // call refuses what the plain call accepts.
    expectFailure(Case::unreadable, [&] { Box::openPassword(empty, key); });
}

TEST(FaceVaultBox, FacesRoundTripAndAnyVersionOpens) {
    const auto key = Box::makeKey();
    // The second face covers the edges: no embeddings, a slash and a non-ASCII letter in the name,
    // and a date of zero.
    const std::vector<EnrolledFace> faces{{ada, "Ada", platform::Date{1700000000.25}, {filled(0.1f), filled(-0.2f)}},
                                          {UUID::random(), "Bo / \u00c5se", platform::Date{0}, {}}};
    EXPECT_EQ(Box::openFaces(Box::sealFaces(faces, key), key), faces);
    EXPECT_TRUE(Box::openFaces(Box::sealFaces({}, key), key).empty());

    // The reader accepts a higher version number and skips a field it does not know. The fields it
    // does know must still be present and well formed.
    const std::string version2 = R"({"version":2,"faces":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Ada",)"
                                 R"("created":5,"embeddings":[]}],"later":true})";
    const auto opened = Box::openFaces(Box::seal(bytes(version2), Kind::faces, key), key);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].name, "Ada");

    for (std::string_view bad : {"[]", "{\"version\":1}", "{\"faces\":[{\"id\":\"x\"}]}", "not json", ""}) {
        SCOPED_TRACE(std::string(bad));
        // The bad text is sealed correctly, so decryption succeeds and the failure comes from
        // decoding. It must be turned into the box's own failure and not escape as a JSON error.
        expectFailure(Case::unreadable, [&] { Box::openFaces(Box::seal(bytes(bad), Kind::faces, key), key); });
    }
}

TEST(FaceVaultBox, PasswordRoundTripAndRefusals) {
    const auto key = Box::makeKey();
    const auto secret = UnlockSecret::make("p\u00e4ss w\u00f6rd \U0001F511");
    const auto opened = Box::openPassword(Box::sealPassword(*secret, key), key);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(std::ranges::equal(opened->bytes(), secret->bytes()));
    // Neither byte can occur in UTF-8. The box is intact and opens, and the refusal comes from
    // making the secret.
    const std::uint8_t notUTF8[] = {0xFF, 0xFE};
    expectFailure(Case::unreadable, [&] { Box::openPassword(Box::seal(notUTF8, Kind::password, key), key); });
    expectFailure(Case::unreadable, [&] { Box::openPassword(Box::sealPassword(*secret, key), Box::makeKey()); });
}

// Written once by another AES-GCM (fixtures/make_fixtures.py): they open as long as the format,
// the associated-data prefix included, stays what it is.
TEST(FaceVaultBox, FilesWrittenEarlierStillOpen) {
    const auto key = fixtureKey();
    const auto faces = Box::openFaces(fixture("faces.sealed"), key);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].id, ada);
    EXPECT_EQ(faces[0].name, "Ada");
    EXPECT_EQ(faces[0].created.secondsSince1970, 1700000000.5);
    ASSERT_EQ(faces[0].embeddings.size(), 2u);
    EXPECT_EQ(faces[0].embeddings[0].values()[0], -0.5f);
    // The stored values rise by 1/128 from -0.5, so the last one is 0.4921875. Such fractions are
    // exact in a float, which is why plain equality works.
    EXPECT_EQ(faces[0].embeddings[0].values()[127], 127.f / 128 - 0.5f);
    EXPECT_EQ(faces[0].embeddings[1], filled(0.25f));
    const auto password = Box::openPassword(fixture("password.sealed"), key);
    password->withText([](std::string_view text) { EXPECT_EQ(text, "correct horse \u2713"); });
    // The key is right and the file is intact; only the kind differs. This shows that the kind is
    // part of what the stored tag covers.
    expectFailure(Case::unreadable, [&] { Box::openPassword(fixture("faces.sealed"), key); });
}

TEST(FaceListEntry, KeepsNameAndDateWithoutEmbeddings) {
    // The JSON below holds the same 12.5, so created is written relative to the reference date and
    // not to 1970.
    const auto created = platform::Date::fromReferenceDate(12.5);
    const EnrolledFace face{ada, "Ada", created, {filled(0.3f)}};
    const FaceListEntry entry(face);
    EXPECT_EQ(entry, FaceListEntry(ada, "Ada", created));
    // The comparison covers the order of the fields as well as their values. No embedding appears,
    // so the list can be read without the face data.
    EXPECT_EQ(entry.toJSON().dump(), R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Ada","created":12.5})");
    EXPECT_EQ(FaceListEntry::fromJSON(entry.toJSON()), entry);
    auto noName = entry.toJSON();
    noName.erase("name");
    // A missing name is an error and is not replaced by an empty one.
    EXPECT_THROW(FaceListEntry::fromJSON(noName), FaceDecodingError);
}

TEST(FaceUnlockKeysAndCopy, NamesAndLinuxTexts) {
    EXPECT_EQ(FaceUnlockKeys::all.size(), 8u);
    // First and last are checked along with the count, so reordering the list can fail here even
    // when no key is added or removed.
    EXPECT_EQ(FaceUnlockKeys::all.front(), "faceUnlock.matchStrictness");
    EXPECT_EQ(FaceUnlockKeys::all.back(), "faceUnlock.scanOnLock");
    for (auto key : FaceUnlockKeys::all) EXPECT_TRUE(key.starts_with("faceUnlock."));
    EXPECT_EQ(FaceUnlockCopy::passwordBody,
              "Vantor types your login password into the lock screen when it recognises you. It is stored encrypted "
              "under a key kept in your login keyring, which Vantor uses only after you type your password. It is "
              "never stored in plain text and never sent anywhere.");
    EXPECT_EQ(FaceUnlockCopy::accessibilityBody,
              "To type your password into the lock screen, Vantor sends keystrokes through the X server's test "
              "extension. Vantor types only there, only after recognising you.");
    // Only this phrase is required, so the rest of the risk text can be reworded, unlike the two
    // texts above, which must match in full.
    EXPECT_NE(FaceUnlockCopy::riskBody.find("hold up your picture to this computer"), std::string_view::npos);
}

}  // namespace
}  // namespace tolvin::face_vault_box_test
