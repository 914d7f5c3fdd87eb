#pragma once
// A test against a private PulseAudio server with one sink, "speaker", as the default, recorded
// from its monitor. The sink does not rewind, so a recording holds a new stream from its first
// sample. Skipped where pulseaudio or parecord is missing.
#include <gtest/gtest.h>

#include <memory>

#include "support/PulseAudioServer.h"
#include "support/SinkRecorder.h"

namespace testsupport {

class RecordedSink : public ::testing::Test {
protected:
    // Callers return when IsSkipped() or HasFatalFailure() after it.
    void startSink();

    std::unique_ptr<PulseAudioServer> server_;
    std::unique_ptr<SinkRecorder> recorder_;
};

}  // namespace testsupport
