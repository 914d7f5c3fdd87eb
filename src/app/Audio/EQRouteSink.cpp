/*
 * Owns one null sink on the sound server together with the record that lets a later run remove it.
 * The constructor writes the record, loads the sink and writes the record again with the module's
 * index; destroy() goes the other way, unloading first and clearing the record after.
 */
#include "app/Audio/EQRouteSink.h"

#include "app/Audio/ProcessTap.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/UUID.h"

namespace tolvin {

namespace {

platform::Logger& sinkLog() {
    static platform::Logger logger("equalizer");
    return logger;
}

}  // namespace

EQRouteSink::EQRouteSink(std::shared_ptr<platform::AudioRouting> routing, EQRestoreStore store, std::uint32_t rate,
                         std::optional<std::string> savedDefault, std::string standsFor)
    : routing_(std::move(routing)), store_(std::move(store)), rate_(rate) {
    record_.sinkName = std::string(EQRestoreRecord::sinkPrefix) + platform::UUID::random().uuidString();
    record_.savedDefault = std::move(savedDefault);
    writeRecord();
    platform::AudioRoutingFailure failure;
    if (!platform::AudioRouting::isPlainName(standsFor)) standsFor.clear();
    const auto module = routing_->loadNullSink({record_.sinkName, description, rate_, standsFor}, failure);
    if (!module) {
        // A load that timed out may still land: take away whatever carries our name.
        platform::AudioRoutingFailure ignored;
        // The record goes only once the unload succeeded; otherwise it stays, so a later start can
        // still find the sink.
        if (routing_->unloadSink(record_.sinkName, ignored)) store_.clear();
        throw ProcessTapError::failed("create device", failure.code);
    }
    // Must be set before the second write, since destroy() does nothing while it is false.
    loaded_ = true;
    record_.module = *module;
    try {
        writeRecord();
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the loaded sink has to be
        // unloaded here.
        destroy();
        throw;
    }
}

EQRouteSink::~EQRouteSink() { destroy(); }

void EQRouteSink::writeRecord() {
    try {
        store_.write(record_);
    } catch (const std::exception& e) {
        sinkLog().error("the equalizer's restore record could not be written: ", e.what());
        throw ProcessTapError::failed("write record", -1);
    }
}

void EQRouteSink::saveDefault(std::optional<std::string> savedDefault) {
    record_.savedDefault = std::move(savedDefault);
    writeRecord();
}

bool EQRouteSink::destroy() {
    if (!loaded_) return true;
    platform::AudioRoutingFailure failure;
    // On failure loaded_ stays true, so a later call, the destructor's included, tries again.
    if (!routing_->unloadSink(record_.sinkName, failure)) {
        sinkLog().info("the equalizer's sink could not be removed (", failure.step, ", ", failure.code,
                   "); kept in the restore record");
        return false;
    }
    loaded_ = false;
    store_.clear();
    return true;
}

}  // namespace tolvin
