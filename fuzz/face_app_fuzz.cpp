// libFuzzer target for what face unlock's application half reads from outside: the stored face
// list and settings values of any bytes (read as the defaults or dropped, never thrown; a list that
// decodes encodes back to the same entries), and camera frames of any size with eye points of any
// values (NaN, huge, far off the frame) made into the 150×150 chip, never read out of bounds.
// fuzz-libs: tolvin_core_FaceUnlock platform_faces platform_runtime
// fuzz-sources: src/app/FaceUnlock/FaceAnalyzer.cpp src/app/FaceUnlock/FaceUnlockSettings.cpp
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "app/FaceUnlock/FaceAnalyzer.h"
#include "app/FaceUnlock/FaceUnlockSettings.h"

namespace face_app_fuzz {

using fuzzinput::check;
using namespace tolvin;

VANTOR_FUZZ_TARGET(face_app_fuzz) {
    const platform::Data bytes(data, data + size);
    if (auto faces = FaceUnlockSettings::decodeFaces(bytes)) {
        auto again = FaceUnlockSettings::decodeFaces(FaceUnlockSettings::encodeFaces(*faces));
        check(again.has_value() && again->size() == faces->size());
        for (std::size_t i = 0; again && i < faces->size(); ++i) check((*again)[i].id == (*faces)[i].id);
    }

    fuzzinput::Reader in(data, size);
    auto defaults = platform::UserDefaults::ephemeral("app.vantor.fuzz");
    defaults->set(std::string(FaceUnlockKeys::faceList), bytes);
    defaults->set(std::string(FaceUnlockKeys::matchStrictness), in.text());
    defaults->set(std::string(FaceUnlockKeys::sessionHours), in.value<std::int64_t>());
    FaceUnlockSettings settings(defaults);
    check(FaceUnlockSessionLengths::seconds(settings.sessionLength()) > 0);

    // A frame of up to 64×64 pixels (or none), points anywhere.
    const int w = in.byte() % 65, h = in.byte() % 65;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 77);
    FaceAnalyzer::FacePoints points;
    points.leftEye = {in.value<double>(), in.value<double>()};
    points.rightEye = {in.value<double>(), in.value<double>()};
    points.mouth = {in.value<double>(), in.value<double>()};
    FaceAnalyzer analyzer(nullptr, nullptr);
    if (auto chip = analyzer.chip(FaceImage{w, h, w * 4, pixels.empty() ? nullptr : pixels.data()}, points)) {
        check(chip->width == FaceAnalyzer::chipSize && chip->height == FaceAnalyzer::chipSize);
        for (int i = 0; i < chip->width * chip->height * 4; ++i) check(chip->pixels[i] == 0 || chip->pixels[i] == 77);
    }
    const double eye[] = {in.value<double>(), in.value<double>(), in.value<double>(), in.value<double>()};
    const std::vector<platform::Point> region{{eye[0], eye[1]}, {eye[2], eye[3]}, {eye[1], eye[0]}, {eye[3], eye[2]}};
    const double o = FaceAnalyzer::openness(region);
    check(std::isfinite(o) && o >= 0);
    return 0;
}

}  // namespace face_app_fuzz
