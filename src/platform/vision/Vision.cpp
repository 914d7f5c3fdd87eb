#include "platform/vision/Vision.h"

namespace platform::vision {
namespace {

class UnavailableMasker final : public ForegroundMasker {
public:
    bool available() const override { return false; }
    MaskResult foregroundMask(const Image&) override {
        return {MaskResult::Status::unavailable, std::nullopt, "no foreground-segmentation model on this computer"};
    }
};

}  // namespace

std::shared_ptr<ForegroundMasker> systemForegroundMasker() {
    static const auto masker = std::make_shared<UnavailableMasker>();
    return masker;
}

}  // namespace platform::vision
