/*
 * Hands out one lazily built masker.
 */
#include "platform/vision/Vision.h"

#include "platform/vision/SubjectMasker.h"

namespace platform::vision {

std::shared_ptr<ForegroundMasker> systemForegroundMasker() {
    // Built once, even if several threads make the first call.
    static const auto masker = makeSubjectMasker();
    return masker;
}

}  // namespace platform::vision
