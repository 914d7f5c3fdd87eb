#pragma once
// The equalizer route's own sink on the sound server: a float32 stereo null sink named
// dev.tolvin.eq.<uuid>, "Vantor Equalizer", at the routed device's rate. Every change it makes to
// the server is written to the restore record first, so a later start can undo what a crash left.
//
// Before the sink is loaded its module index is not known yet: that record carries 0, and undoing
// always goes by the sink's name (only the module that made a sink of that name is unloaded).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Audio/EQRestoreStore.h"
#include "platform/audio/AudioRouting.h"

namespace tolvin {

class EQRouteSink {
public:
    static constexpr const char* description = "Vantor Equalizer";

    // Writes the record, then loads the sink. Throws ProcessTapError::failed("create device",
    // libpulse's number), or ("write record", -1) when the record cannot be written (then nothing
    // was changed); on failure no sink remains and the record is cleared. The sink names
    // `standsFor`, the device it routes to, so that every client of the server shows that device
    // as the default while ours is (a name that could not be sent plainly is left out).
    EQRouteSink(std::shared_ptr<platform::AudioRouting> routing, EQRestoreStore store, std::uint32_t rate,
                std::optional<std::string> savedDefault, std::string standsFor = {});
    // Unloads the sink if destroy() did not.
    ~EQRouteSink();
    EQRouteSink(const EQRouteSink&) = delete;
    EQRouteSink& operator=(const EQRouteSink&) = delete;

    const std::string& name() const { return record_.sinkName; }
    std::uint32_t module() const { return record_.module; }
    std::uint32_t rate() const { return rate_; }
    const EQRestoreRecord& record() const { return record_; }

    // Keeps a new saved default in the record (written before the caller changes the default).
    // Throws ProcessTapError::failed("write record", -1) when it cannot be written.
    void saveDefault(std::optional<std::string> savedDefault);

    // Unloads the sink and clears the record once the server confirmed; false when it did not
    // (the record stays for a later start). Harmless twice.
    bool destroy();

private:
    void writeRecord();

    std::shared_ptr<platform::AudioRouting> routing_;
    EQRestoreStore store_;
    EQRestoreRecord record_;
    std::uint32_t rate_;
    bool loaded_ = false;
};

}  // namespace tolvin
