/*
 * Follows a face from raw numbers to a decision: 128 values become an embedding, embeddings belong
 * to an enrolled face, a matcher finds the nearest one, and a tally turns a run of frames into a
 * verdict. Most vectors are zero but for their first component, so distances can be read off as
 * plain differences. The strictness supplies both the largest distance that counts as a match and
 * the number of matching frames needed. Invalid numbers are stopped when an embedding is made or
 * decoded, so the later steps work on finite values.
 */
#include "core/FaceUnlock/FaceEmbedding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvin::face_embedding_test {
namespace {

using platform::UUID;
using Verdict = FaceMatchTally::Verdict;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

const UUID ada = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const UUID bob = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// All zeros but the first component: its distance to the zero vector is exactly |x|.
FaceEmbedding at(float x) {
    std::vector<float> v(128, 0.f);
    v[0] = x;
    return *FaceEmbedding::make(v);
}

// A frame with one face whose nearest enrolled face is already known. The distance may lie beyond
// the threshold, in which case the tally counts a miss although an ID is given.
FaceFrame hit(UUID id, float distance) { return FaceFrame::face(FaceMatch{id, distance}); }

TEST(FaceEmbedding, OnlyExactly128FiniteValuesMakeOne) {
    struct Case {
        const char* name;
        std::vector<float> values;
        bool ok;
    } cases[] = {
        {"128", std::vector<float>(128, 0.5f), true},
        {"127", std::vector<float>(127, 0.5f), false},
        {"129", std::vector<float>(129, 0.5f), false},
        {"empty", {}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FaceEmbedding::make(c.values).has_value(), c.ok);
    }
    // The bad value sits well inside the vector, so a check of the first or last component would
    // not find it.
    for (float bad : {inf, -inf, nan}) {
        std::vector<float> v(128, 0.5f);
        v[77] = bad;
        EXPECT_FALSE(FaceEmbedding::make(v));
    }
}

TEST(FaceEmbedding, DecodingRefusesWhatMakeRefusesWithItsMessage) {
    using J = platform::json::OrderedJson;
    // Each input breaks the rule in another way: 127 values, a number that is finite as a double
    // but not as a float, a string among the numbers, and two values that are not arrays. All must
    // end in the same message.
    J tooShort = J::array();
    for (int i = 0; i < 127; ++i) tooShort.push_back(0.1);
    J tooLarge = at(0.f).toJSON();
    tooLarge[3] = 1e39;  // beyond a float
    J text = at(0.f).toJSON();
    text[0] = "0.1";
    for (const J& bad : {tooShort, tooLarge, text, J::object(), J(1.0)}) {
        try {
            FaceEmbedding::fromJSON(bad);
            ADD_FAILURE() << bad.dump();
        } catch (const FaceDecodingError& e) {
            EXPECT_STREQ(e.what(), "A face embedding needs 128 finite values");
        }
    }
    // -0.3 has no exact binary form, yet a float widened to a double and narrowed again comes back
    // unchanged, so exact equality is right here.
    const FaceEmbedding e = at(-0.3f);
    EXPECT_EQ(FaceEmbedding::fromJSON(e.toJSON()), e);
    EXPECT_TRUE(e.toJSON().is_array());
}

TEST(FaceEmbedding, DistanceNormAndMean) {
    const FaceEmbedding a = at(3.f);
    EXPECT_EQ(a.distance(a), 0.f);
    EXPECT_EQ(a.norm(), 3.f);
    EXPECT_EQ(a.distance(at(-1.f)), 4.f);
    EXPECT_EQ(FaceEmbedding::mean(std::vector<FaceEmbedding>{a}), a);
    // The mean is taken per component: (1 + 2) / 2 = 1.5 in the first, 0 in the rest. An empty
    // list has no mean, and one embedding is its own mean.
    EXPECT_EQ(FaceEmbedding::mean(std::vector<FaceEmbedding>{at(1.f), at(2.f)}), at(1.5f));
    EXPECT_FALSE(FaceEmbedding::mean({}));
    // Sums that overflow a float give no mean rather than an infinity.
    const float big = std::numeric_limits<float>::max();
    EXPECT_FALSE(FaceEmbedding::mean(std::vector<FaceEmbedding>{at(big), at(big)}));
}

TEST(EnrolledFace, CodedFormRoundTripsAndNeedsEveryKey) {
    const EnrolledFace face{ada, "Ada", platform::Date{1700000000.5}, {at(0.25f), at(-0.5f)}};
    const auto json = face.toJSON();
    // Keys are collected in iteration order, so the order in which they are written is checked
    // along with their names.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "created", "embeddings"}));
    EXPECT_EQ(json["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(EnrolledFace::fromJSON(json), face);
    // Each round removes one key from a fresh copy, so a failure points to that key alone. No key
    // has a default.
    for (const char* key : {"id", "name", "created", "embeddings"}) {
        SCOPED_TRACE(key);
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(EnrolledFace::fromJSON(missing), FaceDecodingError);
    }
    auto badEmbedding = json;
    // Erasing one number leaves the second embedding with 127 values; a single bad embedding makes
    // the whole face fail to decode.
    badEmbedding["embeddings"][1].erase(0);
    EXPECT_THROW(EnrolledFace::fromJSON(badEmbedding), FaceDecodingError);
    auto badID = json;
    badID["id"] = "not-a-uuid";
    EXPECT_THROW(EnrolledFace::fromJSON(badID), FaceDecodingError);
}

// A stricter setting lowers the threshold and raises the number of frames: 0.55 with 2, 0.50 with
// 3, 0.42 with 4.
TEST(FaceMatchStrictness, TableAndRawValues) {
    struct Case {
        FaceMatchStrictness s;
        const char* raw;
        const char* title;
        float threshold;
        int frames;
    } cases[] = {
        {FaceMatchStrictness::relaxed, "relaxed", "Relaxed", 0.55f, 2},
        {FaceMatchStrictness::standard, "standard", "Standard", 0.50f, 3},
        {FaceMatchStrictness::strict, "strict", "Strict", 0.42f, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.s), c.raw);
        EXPECT_EQ(faceMatchStrictnessFromRawValue(c.raw), c.s);
        EXPECT_EQ(FaceMatchStrictnesses::title(c.s), c.title);
        EXPECT_EQ(FaceMatchStrictnesses::threshold(c.s), c.threshold);
        EXPECT_EQ(FaceMatchStrictnesses::framesNeeded(c.s), c.frames);
    }
    // Raw values are matched with their case, so the title "Standard" is not accepted for
    // "standard".
    EXPECT_FALSE(faceMatchStrictnessFromRawValue("Standard"));
    EXPECT_EQ(FaceMatchStrictnesses::fallback, FaceMatchStrictness::standard);
}

TEST(FaceMatcher, NearestWalksInOrderAndMatchKeepsTheThreshold) {
    // From the zero vector Ada's embeddings lie 0.7 and 0.5 away and Bob's 0.5. A face counts by
    // its nearest embedding, and a tie does not replace the one found earlier.
    const std::vector<EnrolledFace> faces{
        {ada, "Ada", {}, {at(0.7f), at(0.5f)}},
        {bob, "Bob", {}, {at(-0.5f)}},  // as near as Ada's second: the earlier face wins
    };
    const auto n = FaceMatcher::nearest(at(0.f), faces);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->faceID, ada);
    EXPECT_EQ(n->distance, 0.5f);
    EXPECT_FALSE(FaceMatcher::nearest(at(0.f), {}));
    // An enrolled face without embeddings offers nothing to measure and is passed over, the same
    // as an empty list.
    EXPECT_FALSE(FaceMatcher::nearest(at(0.f), std::vector<EnrolledFace>{{ada, "Ada", {}, {}}}));

    // The threshold itself still matches. Every row goes through both match() and the tally, which
    // have to agree on that edge; otherwise one frame could be a match in one place and a miss in
    // the other.
    struct Case {
        float distance;
        FaceMatchStrictness s;
        bool matches;
    } cases[] = {
        {0.50f, FaceMatchStrictness::standard, true},   {0.5001f, FaceMatchStrictness::standard, false},
        {0.55f, FaceMatchStrictness::relaxed, true},    {0.5501f, FaceMatchStrictness::relaxed, false},
        {0.42f, FaceMatchStrictness::strict, true},     {0.4201f, FaceMatchStrictness::strict, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        const std::vector<EnrolledFace> one{{ada, "Ada", {}, {at(c.distance)}}};
        EXPECT_EQ(FaceMatcher::match(at(0.f), one, c.s).has_value(), c.matches);
        FaceMatchTally tally(c.s, 8);
        tally.add(hit(ada, c.distance));
        EXPECT_EQ(tally.matches.size(), c.matches ? 1u : 0u);
        EXPECT_EQ(tally.misses, c.matches ? 0 : 1);
    }
}

TEST(FaceMatchTally, FramesNeededPerStrictnessAndFacesNeverAdded) {
    for (auto s : FaceMatchStrictnesses::allCases) {
        SCOPED_TRACE(std::string(rawValue(s)));
        FaceMatchTally tally(s, 8);
        // Stops one frame short of the number needed: for strict, three frames leave the verdict
        // open and the fourth decides. A distance of 0.3 is within all three thresholds.
        for (int i = 1; i < FaceMatchStrictnesses::framesNeeded(s); ++i) tally.add(hit(ada, 0.3f));
        EXPECT_EQ(tally.verdict(), Verdict::undecided());
        tally.add(hit(ada, 0.3f));
        EXPECT_EQ(tally.verdict(), Verdict::recognised(ada));
    }
    // Four matching frames, but two per person where standard needs three from the same one, so
    // neither is recognised.
    FaceMatchTally two(FaceMatchStrictness::standard, 8);
    for (const UUID& id : {ada, bob, ada, bob}) two.add(hit(id, 0.3f));
    EXPECT_EQ(two.verdict(), Verdict::undecided());
}

TEST(FaceMatchTally, MissesMakeAStrangerUnlessAFaceWasRecognised) {
    // The 8 is the number of misses that makes a stranger. Seven frames of an unknown face leave
    // it open; the eighth miss is Ada at 0.9, too far for the threshold of 0.50.
    FaceMatchTally tally(FaceMatchStrictness::standard, 8);
    for (int i = 0; i < 7; ++i) tally.add(FaceFrame::face(std::nullopt));  // a face nobody enrolled
    EXPECT_EQ(tally.misses, 7);
    EXPECT_EQ(tally.verdict(), Verdict::undecided());
    tally.add(hit(ada, 0.9f));
    EXPECT_EQ(tally.verdict(), Verdict::stranger());
    // Recognition is stronger than the stranger verdict: three matches turn it round, though the
    // eight misses stay counted.
    for (int i = 0; i < 3; ++i) tally.add(hit(ada, 0.2f));
    EXPECT_EQ(tally.verdict(), Verdict::recognised(ada));
    EXPECT_EQ(tally.misses, 8);
}

TEST(FaceMatchTally, FramesWithoutOneFaceChangeNothingAndBestDistanceFollowsEveryMatch) {
    FaceMatchTally tally(FaceMatchStrictness::standard, 8);
    const FaceMatchTally fresh = tally;
    // With no face or several there is nobody to judge, so such frames count neither as a match
    // nor as a miss.
    tally.add(FaceFrame::noFace());
    tally.add(FaceFrame::severalFaces());
    EXPECT_EQ(tally, fresh);
    EXPECT_FALSE(tally.bestDistance);
    tally.add(hit(ada, 0.8f));  // a miss still counts for the best distance
    EXPECT_EQ(tally.bestDistance, 0.8f);
    // 0.45 is within 0.50 and becomes the best; 0.6 is a second miss and does not replace it.
    tally.add(hit(ada, 0.45f));
    tally.add(hit(ada, 0.6f));
    EXPECT_EQ(tally.bestDistance, 0.45f);
    EXPECT_EQ(tally.misses, 2);
}

}  // namespace
}  // namespace tolvin::face_embedding_test
