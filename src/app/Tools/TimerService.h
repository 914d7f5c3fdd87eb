#pragma once
// The island's one countdown timer. Every user action and every deadline becomes an event for
// the timer machine, stamped with the current date; the service carries out what the machine
// answers (the alarm, lowering the playing music while it rings, the missed-countdown note),
// keeps the timer in the user defaults ("timer.state", "timer.ducking") and arms one one-shot
// deadline timer, never a ticking one. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/Tools/PlayerVolumeControl.h"
#include "app/Tools/ToolSounds.h"
#include "core/Tools/TimerMachine.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin {

class TimerService : public std::enable_shared_from_this<TimerService> {
public:
    static constexpr const char* stateKey = "timer.state";
    static constexpr const char* duckingKey = "timer.ducking";
    // The deadline fires this late, so the machine's "at or after" comparisons hold.
    static constexpr double deadlineSlack = 0.02;
    static constexpr double deadlineTolerance = 0.05;

    // Every send is a change of the machine, equal or not.
    struct EverySend {
        bool operator()(const TimerMachine&, const TimerMachine&) const { return false; }
    };

    static std::shared_ptr<TimerService> make(std::shared_ptr<platform::UserDefaults> defaults);
    ~TimerService();

    platform::Observable<TimerMachine, EverySend> machine{TimerMachine()};
    // The end of a countdown that ended unheard; cleared by the user's next action.
    platform::Observable<std::optional<platform::Date>> missedAt;
    platform::Observable<bool> musicLowered{false};

    // Called each time the alarm starts.
    std::function<void()> onRing;
    // The players whose volume may be lowered while the alarm rings.
    std::function<std::vector<PlayerApp>()> playingApps = [] { return std::vector<PlayerApp>{}; };
    std::shared_ptr<ToolSoundOutput> sounds = std::make_shared<SynthToolSounds>();
    std::shared_ptr<PlayerVolumeControl> volume = std::make_shared<ScriptPlayerVolume>();
    std::function<platform::Date()> now;  // the current clock's date when empty
    bool persistsDucking = true;

    // Restores the stored timer and arms it; once.
    void start();
    // Ignored before start().
    void send(const TimerEvent& event);
    // While idle and only for new wheels: sets them and plays the tick.
    void setWheels(const TimerDuration& wheels);
    // At quit: silences, gives the players their levels back before returning, disarms.
    void stop();

    bool isStarted() const { return started_; }
    // The armed deadline's fire date on the loop's timeline; absent when none is armed.
    std::optional<double> armedFireDate() const;

private:
    explicit TimerService(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {}
    platform::Date currentDate() const;
    void persist();
    void persistDucking();
    void apply(const std::vector<TimerEffect>& effects);
    void schedule();
    void restoreVolumes();
    void duck(std::int64_t generation);

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::Timer> deadline_;
    AlarmDucking ducking_;
    std::int64_t ringGeneration_ = 0;
    bool started_ = false;
};

}  // namespace tolvin
