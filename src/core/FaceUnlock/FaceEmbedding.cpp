/*
 * Measures how far apart two faces are, finds the closest enrolled one and adds up frames until a
 * scan can be decided. Embeddings enter through make() or fromJSON(), which both refuse values
 * that are not finite, and the distance code relies on that. nearest() searches every stored
 * embedding, match() applies the strictness's threshold to the result, and FaceMatchTally counts
 * such results per face until verdict() has enough of them. The rest turns faces and strictness
 * levels into their stored or displayed form and back.
 */
#include "core/FaceUnlock/FaceEmbedding.h"
#include "core/FaceUnlock/RawValues.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace tolvin {

using platform::json::OrderedJson;

std::optional<FaceEmbedding> FaceEmbedding::make(std::span<const float> values) {
    // Checked before the loop, which indexes the span up to dimension.
    if (values.size() != dimension) return std::nullopt;
    Values v;
    for (std::size_t i = 0; i < dimension; ++i) {
        // A NaN let in here would spoil the search: were the first distance NaN, no later one
        // would compare as smaller, and the first face would stay the answer.
        if (!std::isfinite(values[i])) return std::nullopt;
        v[i] = values[i];
    }
    return FaceEmbedding(v);
}

namespace {
// Sums of squares in eight lanes of two running sums (lane j of the first takes terms j, j + 16,
// …, of the second j + 8, j + 24, …), added in a fixed order at the end: the same result on
// every processor, in vector lanes (one running sum would force 128 dependent additions). The
// search runs over every stored embedding on every camera frame, so where the processor has AVX2
// its wider registers are taken (chosen once, when the program loads).
using Lanes = float __attribute__((vector_size(32)));

// Takes 16 numbers a step, so 128 make 8 steps; a dimension that is not a multiple of 16 would
// read past the arrays' end. It must stay inlined to be built with the instruction set of
// whichever clone calls it.
inline __attribute__((always_inline)) float sumOfSquares(const float* a, const float* b) {
    Lanes even = {}, odd = {};  // two chains of additions, not one: half the wait between them
    for (std::size_t i = 0; i < FaceEmbedding::dimension; i += 16) {
        Lanes x, y, u, v;
        // Copied rather than read through a Lanes pointer: an array of floats need not have the
        // 32-byte alignment such a pointer promises.
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        std::memcpy(&u, a + i + 8, sizeof u);
        std::memcpy(&v, b + i + 8, sizeof v);
        const Lanes d = x - y, e = u - v;
        even += d * d;
        odd += e * e;
    }
    const Lanes sum = even + odd;
    return ((sum[0] + sum[4]) + (sum[2] + sum[6])) + ((sum[1] + sum[5]) + (sum[3] + sum[7]));
}

__attribute__((target_clones("avx2", "default"))) float squaredDistance(const float* a, const float* b) {
    return sumOfSquares(a, b);
}

// The search's loop in one clone, the sums inlined into it: no call for each stored embedding.
struct Nearest {
    // Points into the caller's span, so it is good only while those faces live; null means that no
    // embedding was compared.
    const EnrolledFace* face = nullptr;
    float squared = 0;
};
__attribute__((target_clones("avx2", "default"))) Nearest nearestSquared(const float* query,
                                                                           std::span<const EnrolledFace> faces) {
    Nearest best;
    for (const auto& face : faces)
        for (const auto& stored : face.embeddings) {
            const float d = sumOfSquares(query, stored.values().data());
            // The first embedding is taken whatever its distance. After that the test is strictly
            // less, so a tie keeps the earlier one: with squares 0.20, 0.16, 0.16 the second
            // stays.
            if (!best.face || d < best.squared) best = {&face, d};
        }
    return best;
}
}  // namespace

float FaceEmbedding::distance(const FaceEmbedding& other) const {
    return std::sqrt(squaredDistance(values_.data(), other.values_.data()));
}

// The length is the distance from the origin, so the same summation serves for both.
float FaceEmbedding::norm() const {
    static const Values zero{};
    return std::sqrt(squaredDistance(values_.data(), zero.data()));
}

// An overflowing sum becomes infinite, stays so through the division, and is then refused by
// make(). The mean of unit vectors is usually shorter than 1: (1, 0, …) and (0, 1, …) give (0.5,
// 0.5, …), of length about 0.71.
std::optional<FaceEmbedding> FaceEmbedding::mean(std::span<const FaceEmbedding> list) {
    if (list.empty()) return std::nullopt;
    std::array<float, dimension> sums{};
    for (const auto& e : list)
        for (std::size_t i = 0; i < dimension; ++i) sums[i] += e.values_[i];
    const float count = static_cast<float>(list.size());
    for (float& s : sums) s /= count;
    return make(sums);
}

OrderedJson FaceEmbedding::toJSON() const {
    OrderedJson list = OrderedJson::array();
    // Every float is exactly a double, so the narrowing in fromJSON() gives back the same float if
    // the double was kept intact.
    for (float x : values_) list.push_back(static_cast<double>(x));
    return list;
}

FaceEmbedding FaceEmbedding::fromJSON(const OrderedJson& value) {
    static const char* const message = "A face embedding needs 128 finite values";
    if (!value.is_array() || value.size() != dimension) throw FaceDecodingError(message);
    Values v;
    std::size_t i = 0;
    for (const auto& item : value) {
        if (!item.is_number()) throw FaceDecodingError(message);
        const double d = item.get<double>();
        // Beyond a float's range the conversion itself is undefined: refuse before it.
        if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) throw FaceDecodingError(message);
        v[i++] = static_cast<float>(d);
    }
    return FaceEmbedding(v);
}

OrderedJson EnrolledFace::toJSON() const {
    OrderedJson o = OrderedJson::object();
    o["id"] = id.uuidString();
    o["name"] = name;
    o["created"] = created.secondsSince1970;
    OrderedJson list = OrderedJson::array();
    for (const auto& e : embeddings) list.push_back(e.toJSON());
    o["embeddings"] = std::move(list);
    return o;
}

// Fields are checked in order and the first fault decides the message. An empty embeddings list is
// accepted; the search finds nothing to compare in such a face.
EnrolledFace EnrolledFace::fromJSON(const OrderedJson& value) {
    namespace json = platform::json;
    const auto idText = json::string(value, "id");
    if (!idText) throw FaceDecodingError("A face needs an id");
    const auto id = platform::UUID::parse(*idText);
    if (!id) throw FaceDecodingError("A face's id is not a UUID");
    auto name = json::string(value, "name");
    if (!name) throw FaceDecodingError("A face needs a name");
    const auto created = json::number(value, "created");
    if (!created) throw FaceDecodingError("A face needs a creation date");
    const auto* list = json::member(value, "embeddings");
    if (!list || !list->is_array()) throw FaceDecodingError("A face needs its embeddings");
    EnrolledFace face{*id, std::move(*name), platform::Date{*created}, {}};
    face.embeddings.reserve(list->size());
    for (const auto& e : *list) face.embeddings.push_back(FaceEmbedding::fromJSON(e));
    return face;
}

namespace FaceMatchStrictnesses {
// Stricter means a smaller distance here and more agreeing frames in framesNeeded(); the two are
// meant to be read together.
float threshold(FaceMatchStrictness s) {
    switch (s) {
        case FaceMatchStrictness::relaxed: return 0.55f;
        case FaceMatchStrictness::standard: return 0.50f;
        case FaceMatchStrictness::strict: return 0.42f;
    }
    // Reached only by a value outside the enumerators, which is treated as standard;
    // framesNeeded() does the same with 3.
    return 0.50f;
}
int framesNeeded(FaceMatchStrictness s) {
    switch (s) {
        case FaceMatchStrictness::relaxed: return 2;
        case FaceMatchStrictness::standard: return 3;
        case FaceMatchStrictness::strict: return 4;
    }
    return 3;
}
std::string_view title(FaceMatchStrictness s) {
    switch (s) {
        case FaceMatchStrictness::relaxed: return "Relaxed";
        case FaceMatchStrictness::standard: return "Standard";
        case FaceMatchStrictness::strict: return "Strict";
    }
    return "";
}
}  // namespace FaceMatchStrictnesses

// Kept apart from title(), so the displayed wording can change without changing these spellings.
std::string_view rawValue(FaceMatchStrictness s) {
    switch (s) {
        case FaceMatchStrictness::relaxed: return "relaxed";
        case FaceMatchStrictness::standard: return "standard";
        case FaceMatchStrictness::strict: return "strict";
    }
    return "";
}

std::optional<FaceMatchStrictness> faceMatchStrictnessFromRawValue(std::string_view raw) {
    return faceunlock::caseWithRawValue(FaceMatchStrictnesses::allCases, raw);
}

namespace FaceMatcher {
std::optional<FaceMatch> nearest(const FaceEmbedding& embedding, std::span<const EnrolledFace> faces) {
    // Compared squared: one square root for the answer, not one for each stored embedding.
    const Nearest best = nearestSquared(embedding.values().data(), faces);
    if (!best.face) return std::nullopt;
    return FaceMatch{best.face->id, std::sqrt(best.squared)};
}

std::optional<FaceMatch> match(const FaceEmbedding& embedding, std::span<const EnrolledFace> faces, FaceMatchStrictness strictness) {
    auto m = nearest(embedding, faces);
    if (m && m->distance <= FaceMatchStrictnesses::threshold(strictness)) return m;
    return std::nullopt;
}
}  // namespace FaceMatcher

void FaceMatchTally::add(const FaceFrame& frame) {
    // A frame with no face or several is no evidence either way: it adds neither a match nor a
    // miss.
    if (frame.kind != FaceFrame::Kind::face) return;
    if (!frame.match) {
        ++misses;
        return;
    }
    const float d = frame.match->distance;
    // Noted before the threshold is applied, so a face that was too far away still counts towards
    // the best distance.
    if (!bestDistance || d < *bestDistance) bestDistance = d;
    // The threshold is tested again here, so the tally works with results of nearest() as well as
    // of match().
    if (d <= FaceMatchStrictnesses::threshold(strictness))
        ++matches[frame.match->faceID];
    else
        ++misses;
}

// Counts are totals over the scan, not runs: a miss between two matches resets nothing. Under
// standard, three frames of one face are needed; two each of two faces decide nothing. Recognition
// is tested first, so enough matches win however many misses there are. Should two faces both have
// enough, the lower id in the map's order is taken.
FaceMatchTally::Verdict FaceMatchTally::verdict() const {
    const int needed = FaceMatchStrictnesses::framesNeeded(strictness);
    for (const auto& [id, count] : matches)
        if (count >= needed) return Verdict::recognised(id);
    return misses < strangerFrames ? Verdict::undecided() : Verdict::stranger();
}

}  // namespace tolvin
