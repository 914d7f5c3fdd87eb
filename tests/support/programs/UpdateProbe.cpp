// The new copy's program in the updater's end-to-end test. Started by the relaunch script, it
// confirms the pending install as every launch of the application does, then ends. A bundle
// whose Contents/Resources/confirms reads "no" plays a copy that never gets that far: it waits
// until a signal ends it.
#include <signal.h>

#include <fstream>

#include "UpdateCopyCommon.h"
#include "platform/foundation/UserDefaults.h"

int main() {
    using namespace tolvin;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    const RunningCopy copy = update_copy::runningCopy();
    std::string confirms;
    if (copy.bundle) std::ifstream(*copy.bundle / "Contents/Resources/confirms") >> confirms;
    if (confirms == "no") {
        update_copy::note("probe", copy.version, "waiting");
        int signal = 0;
        sigwait(&stop, &signal);
        update_copy::note("probe", copy.version, "stopped");
        return 0;
    }
    auto defaults = platform::UserDefaults::standard();
    UpdateModel::Dependencies d;
    d.config = UpdateConfig::load(*defaults);
    d.config.publicKey = UpdateConfig::placeholder;  // confirming only: no check
    d.defaults = defaults;
    d.copy = copy;
    auto model = UpdateModel::make(std::move(d));
    model->start();
    const bool saved = defaults->synchronize();
    update_copy::note("probe", copy.version, saved ? "confirmed" : "unsaved");
    return 0;
}
