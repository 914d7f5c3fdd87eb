#pragma once
// What the lyrics hold of the lock stage's controller: the monitor it follows and the
// notification it posts. The controller builds its stage from the lyrics scene, so it stands
// above them and they see it through this. Main thread only.
#include <memory>

#include "app/Lock/LockMonitor.h"

namespace tolvin {

class LockStageHandle {
public:
    // Posted on the default centre, with the controller as object, after every evaluated lock or
    // unlock and after every rebuild on wake or display change.
    static constexpr const char* lockStateDidChange = "dev.tolvin.lockStateDidChange";

    virtual ~LockStageHandle() = default;
    virtual const std::shared_ptr<LockMonitor>& monitor() const = 0;
    bool isLocked() const { return monitor()->isLocked(); }
};

}  // namespace tolvin
