/*
 * Turns the power supply folders into a snapshot and tells observers when a later snapshot
 * differs. read() builds the snapshot from scratch and touches no member state, so it can be
 * called without observing. The first observe() stores a baseline in last_ and starts a repeating
 * timer; poll() compares against that baseline, and dropping the last token stops the timer. The
 * observer list and timer have no lock and belong to the main loop.
 */
#include "platform/power/PowerSources.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

#include "platform/runtime/RunLoop.h"

namespace platform {

namespace {
// Absent when the file cannot be opened, but an empty file gives an empty string; callers that
// need a value must check both.
std::optional<std::string> readLine(const std::filesystem::path& p) {
    std::ifstream in(p);
    if (!in) return std::nullopt;
    std::string s;
    std::getline(in, s, '\n');
    if (s.size() > 256) return std::nullopt;  // sysfs attributes are short; anything else is junk
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The whole line must be a decimal integer: "57" gives 57, while "57%", "+57" and an empty line
// give nothing.
std::optional<std::int64_t> readInt(const std::filesystem::path& p) {
    auto s = readLine(p);
    if (!s || s->empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    if (ec != std::errc() || ptr != s->data() + s->size()) return std::nullopt;
    return v;
}
}  // namespace

std::optional<double> PowerSnapshot::charge() const {
    for (const auto& s : sources)
        if (s.currentCapacity && s.maxCapacity && *s.maxCapacity > 0)
            return static_cast<double>(*s.currentCapacity) / static_cast<double>(*s.maxCapacity);
    return std::nullopt;
}

std::shared_ptr<PowerSources> PowerSources::system() {
    static std::shared_ptr<PowerSources> shared = std::make_shared<SysfsPowerSources>();
    return shared;
}

SysfsPowerSources::SysfsPowerSources(std::filesystem::path supplies, std::filesystem::path platformProfile)
    : supplies_(std::move(supplies)), profile_(std::move(platformProfile)) {}

PowerSnapshot SysfsPowerSources::read() const {
    PowerSnapshot snap;
    std::vector<std::filesystem::path> dirs;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(supplies_, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        dirs.push_back(it->path());
    // Directory order is unspecified, and snapshots compare their sources in order. Without the
    // sort, the same supplies listed differently would look like a change to poll().
    std::sort(dirs.begin(), dirs.end());
    bool mainsOnline = false, anyBattery = false;
    for (const auto& d : dirs) {
        PowerSourceInfo info;
        info.name = d.filename().string();
        info.type = readLine(d / "type").value_or("");
        if (info.type.empty()) continue;
        if (auto present = readInt(d / "present")) info.isPresent = *present != 0;
        info.status = readLine(d / "status").value_or("");
        if (info.type == "Battery") {
            if (!info.isPresent) continue;
            anyBattery = true;
            if (auto cap = readInt(d / "capacity"); cap && *cap >= 0 && *cap <= 100) {
                info.currentCapacity = *cap;
                info.maxCapacity = 100;
            } else {
                auto now = readInt(d / "energy_now"), full = readInt(d / "energy_full");
                // Both values are replaced together, so an energy reading is never divided by a
                // charge reading. The cap below keeps the fraction at 1 or less: 52 now and 50
                // full is stored as 50 of 50.
                if (!now || !full) now = readInt(d / "charge_now"), full = readInt(d / "charge_full");
                if (now && full && *now >= 0 && *full > 0) info.currentCapacity = std::min(*now, *full), info.maxCapacity = *full;
            }
        } else {
            if (readInt(d / "online").value_or(0) != 0) mainsOnline = true;
        }
        snap.sources.push_back(std::move(info));
    }
    if (!snap.sources.empty()) {
        // On battery when a battery is present and no external supply is online.
        bool onBattery = !mainsOnline && anyBattery;
        snap.providingType = onBattery ? batteryPowerType : acPowerType;
    }
    snap.lowPowerMode = readLine(profile_).value_or("") == "low-power";
    return snap;
}

ObserverToken SysfsPowerSources::observe(std::function<void()> handler) {
    std::uint64_t id = next_++;
    observers_.emplace_back(id, std::move(handler));
    if (!timer_ || !timer_->isValid()) {
        // A fresh baseline when polling starts, so changes made while nobody observed are not
        // reported.
        last_ = read();
        // The timer holds a weak reference so that it does not keep this object alive. The object
        // must be owned by a shared_ptr, or the weak reference is empty and no poll happens.
        std::weak_ptr<SysfsPowerSources> weak = weak_from_this();
        timer_ = RunLoop::main().addTimer(pollInterval, true, [weak] {
            if (auto s = weak.lock()) s->poll();
        }, TimerOptions{1.0, RunLoopMode::common});
    }
    std::weak_ptr<SysfsPowerSources> weak = weak_from_this();
    return ObserverToken([weak, id] {
        auto s = weak.lock();
        if (!s) return;
        std::erase_if(s->observers_, [id](const auto& o) { return o.first == id; });
        if (s->observers_.empty() && s->timer_) {
            s->timer_->invalidate();
            s->timer_.reset();
        }
    });
}

void SysfsPowerSources::poll() {
    PowerSnapshot now = read();
    if (now == last_) return;
    last_ = now;
    // A handler may add or drop observers, which would invalidate iteration over the live list.
    auto copy = observers_;
    for (auto& [id, fn] : copy) fn();
}
}  // namespace platform
