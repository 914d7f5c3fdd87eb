#pragma once
// Face unlock's choices in the user defaults, and two facts about the vault that need no key:
// the enrolled faces by name and date, and whether a password was saved. No secret lives here.
// Every assignment is written at once; observers hear only of a real change. A missing key, or a
// value that does not convert, reads as the default. Main thread.
#include <memory>
#include <vector>

#include "core/FaceUnlock/FaceEmbedding.h"
#include "core/FaceUnlock/FaceLiveness.h"
#include "core/FaceUnlock/FaceUnlockGate.h"
#include "core/FaceUnlock/FaceVaultBox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class FaceUnlockSettings {
public:
    explicit FaceUnlockSettings(std::shared_ptr<platform::UserDefaults> defaults);
    FaceUnlockSettings(const FaceUnlockSettings&) = delete;
    FaceUnlockSettings& operator=(const FaceUnlockSettings&) = delete;

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

    FaceMatchStrictness matchStrictness() const { return matchStrictness_.get(); }
    LivenessStrictness livenessStrictness() const { return livenessStrictness_.get(); }
    FaceUnlockSessionLength sessionLength() const { return sessionLength_.get(); }
    bool showBadge() const { return showBadge_.get(); }
    bool scanOnLock() const { return scanOnLock_.get(); }
    bool riskAccepted() const { return riskAccepted_.get(); }
    const std::vector<FaceListEntry>& faces() const { return faces_.get(); }
    bool passwordSaved() const { return passwordSaved_.get(); }

    void setMatchStrictness(FaceMatchStrictness value);
    void setLivenessStrictness(LivenessStrictness value);
    void setSessionLength(FaceUnlockSessionLength value);
    void setShowBadge(bool value);
    void setScanOnLock(bool value);
    void setRiskAccepted(bool value);
    void setFaces(std::vector<FaceListEntry> value);
    void setPasswordSaved(bool value);

    // Every setting back to its default, then none of the keys left in the store.
    void reset();

    // The stored face list: a compact JSON array, dates as seconds since 2001.
    static platform::Data encodeFaces(const std::vector<FaceListEntry>& faces);
    // Absent when the bytes are not such an array.
    static std::optional<std::vector<FaceListEntry>> decodeFaces(const platform::Data& bytes);

    // The observable cores, for tests that watch a setting.
    platform::Observable<FaceMatchStrictness>& matchStrictnessObservable() { return matchStrictness_; }
    platform::Observable<std::vector<FaceListEntry>>& facesObservable() { return faces_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<FaceMatchStrictness> matchStrictness_;
    platform::Observable<LivenessStrictness> livenessStrictness_;
    platform::Observable<FaceUnlockSessionLength> sessionLength_;
    platform::Observable<bool> showBadge_;
    platform::Observable<bool> scanOnLock_;
    platform::Observable<bool> riskAccepted_;
    platform::Observable<std::vector<FaceListEntry>> faces_;
    platform::Observable<bool> passwordSaved_;
};

}  // namespace tolvin
