#pragma once
// A face as 128 numbers, an enrolled person, the three matching levels, the nearest-face search
// and the tally that turns one scan's frames into a verdict.
#include <array>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/App/InitialValues.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UUID.h"

namespace tolvin {

// A coded face record that does not decode; the message says what was wrong.
struct FaceDecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FaceEmbedding {
public:
    static constexpr std::size_t dimension = 128;
    using Values = std::array<float, dimension>;

    // Absent unless exactly 128 values, all finite.
    static std::optional<FaceEmbedding> make(std::span<const float> values);
    static std::optional<FaceEmbedding> make(const std::vector<float>& values) { return make(std::span<const float>(values)); }

    const Values& values() const { return values_; }
    float distance(const FaceEmbedding& other) const;
    float norm() const;
    // Component-wise mean, not rescaled; absent for an empty list or a sum that overflows.
    static std::optional<FaceEmbedding> mean(std::span<const FaceEmbedding> list);

    // Coded as the bare list of its 128 numbers.
    platform::json::OrderedJson toJSON() const;
    // Throws FaceDecodingError("A face embedding needs 128 finite values").
    static FaceEmbedding fromJSON(const platform::json::OrderedJson& value);

    friend bool operator==(const FaceEmbedding&, const FaceEmbedding&) = default;

private:
    explicit FaceEmbedding(const Values& v) : values_(v) {}
    Values values_{};
};

struct EnrolledFace {
    platform::UUID id;
    std::string name;
    platform::Date created;
    std::vector<FaceEmbedding> embeddings;

    // Keys "id", "name", "created", "embeddings" in that order; the date as seconds since 1970.
    platform::json::OrderedJson toJSON() const;
    // Every key required; a bad id or embedding fails the whole face (FaceDecodingError).
    static EnrolledFace fromJSON(const platform::json::OrderedJson& value);

    friend bool operator==(const EnrolledFace&, const EnrolledFace&) = default;
};

enum class FaceMatchStrictness { relaxed, standard, strict };

namespace FaceMatchStrictnesses {
inline constexpr std::array<FaceMatchStrictness, 3> allCases{FaceMatchStrictness::relaxed, FaceMatchStrictness::standard,
                                                              FaceMatchStrictness::strict};
inline constexpr FaceMatchStrictness fallback = FaceMatchStrictness::standard;
float threshold(FaceMatchStrictness s);  // the largest distance that still matches
int framesNeeded(FaceMatchStrictness s);
std::string_view title(FaceMatchStrictness s);
}  // namespace FaceMatchStrictnesses
std::string_view rawValue(FaceMatchStrictness s);
std::optional<FaceMatchStrictness> faceMatchStrictnessFromRawValue(std::string_view raw);

struct FaceMatch {
    platform::UUID faceID;
    float distance = 0;
    friend bool operator==(const FaceMatch&, const FaceMatch&) = default;
};

namespace FaceMatcher {
// The closest stored embedding's face; on equal distances the earlier face and embedding win.
std::optional<FaceMatch> nearest(const FaceEmbedding& embedding, std::span<const EnrolledFace> faces);
// The nearest, kept only when its distance is at most the strictness's threshold.
std::optional<FaceMatch> match(const FaceEmbedding& embedding, std::span<const EnrolledFace> faces,
                               FaceMatchStrictness strictness);
}  // namespace FaceMatcher

// What one camera frame contributed to matching.
struct FaceFrame {
    enum class Kind { face, noFace, severalFaces };
    Kind kind = Kind::noFace;
    std::optional<FaceMatch> match;  // only for `face`

    static FaceFrame face(std::optional<FaceMatch> m) { return {Kind::face, m}; }
    static FaceFrame noFace() { return {Kind::noFace, std::nullopt}; }
    static FaceFrame severalFaces() { return {Kind::severalFaces, std::nullopt}; }
    friend bool operator==(const FaceFrame&, const FaceFrame&) = default;
};

struct FaceMatchTally {
    struct Verdict {
        enum class Kind { recognised, undecided, stranger };
        Kind kind = Kind::undecided;
        std::optional<platform::UUID> faceID;  // only for `recognised`

        static Verdict recognised(platform::UUID id) { return {Kind::recognised, id}; }
        static Verdict undecided() { return {Kind::undecided, std::nullopt}; }
        static Verdict stranger() { return {Kind::stranger, std::nullopt}; }
        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    FaceMatchTally(FaceMatchStrictness strictness, int strangerFrames) : strictness(strictness), strangerFrames(strangerFrames) {}

    FaceMatchStrictness strictness;
    int strangerFrames;
    std::map<platform::UUID, int> matches;
    int misses = InitialValues::FaceMatchTally::misses;
    std::optional<float> bestDistance;

    void add(const FaceFrame& frame);
    Verdict verdict() const;

    friend bool operator==(const FaceMatchTally&, const FaceMatchTally&) = default;
};

}  // namespace tolvin
