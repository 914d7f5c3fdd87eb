// libFuzzer target for face unlock's coded records: any bytes read as the plaintext of the faces
// file (and as one enrolled face, and as one liveness sample) either decode or are refused
// cleanly. What decodes holds only 128 finite values an embedding, writes back and reads again
// unchanged, and a liveness judgement of it is defined under every strictness.
// fuzz-libs: tolvin_core_FaceUnlock
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/FaceUnlock/FaceLiveness.h"
#include "core/FaceUnlock/FaceVaultBox.h"

namespace face_records_fuzz {

using fuzzinput::check;
using platform::json::OrderedJson;
using namespace tolvin;

namespace {
void checkFace(const EnrolledFace& face) {
    for (const auto& e : face.embeddings)
        for (float v : e.values()) check(std::isfinite(v));
    check(EnrolledFace::fromJSON(face.toJSON()) == face);
}

void checkSample(const LivenessSample& s) {
    std::vector<LivenessSample> samples(7, s);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i].time += static_cast<double>(i) * 0.2;
    for (auto strictness : LivenessStrictnesses::allCases) {
        const auto r = LivenessJudge::judge(samples, strictness);
        check(r.blinks >= 0 && r.blinks <= 7);
    }
}
}  // namespace

VANTOR_FUZZ_TARGET(face_records_fuzz) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto json = platform::json::parse(text);

    // The faces file: sealed as written, then opened as the vault opens it.
    static const auto key = FaceVaultBox::makeKey();
    try {
        const auto sealed = FaceVaultBox::seal({data, size}, FaceVaultBox::Kind::faces, key);
        for (const auto& face : FaceVaultBox::openFaces(sealed, key)) checkFace(face);
    } catch (const FaceVaultBox::Failure& f) {
        check(f.which == FaceVaultBox::Failure::Case::unreadable);
    }
    if (!json) return 0;

    try {
        checkFace(EnrolledFace::fromJSON(*json));
    } catch (const FaceDecodingError&) {
    }
    try {
        const auto e = FaceEmbedding::fromJSON(*json);
        check(FaceEmbedding::fromJSON(e.toJSON()) == e);
    } catch (const FaceDecodingError&) {
    }
    try {
        const auto s = LivenessSample::fromJSON(*json);
        checkSample(s);
        try {
            check(LivenessSample::fromJSON(s.toJSON()) == s);
        } catch (const platform::json::JSONError&) {
            // a value beyond a double (read as infinity) has no JSON form to write back
        }
    } catch (const FaceDecodingError&) {
    }
    return 0;
}

}  // namespace face_records_fuzz
