/*
 * Starts the server, then a recorder on its sink, and returns once the first sound data has been
 * read.
 */
#include "support/RecordedSink.h"

#include "support/ChildProcess.h"

namespace testsupport {

void RecordedSink::startSink() {
    if (!onPath("pulseaudio") || !onPath("parecord")) GTEST_SKIP() << "pulseaudio or parecord is not installed";
    // The false turns rewinds off, which loads the sink with norewinds=1.
    server_ = std::make_unique<PulseAudioServer>(std::vector<PulseAudioServer::Sink>{{"speaker", "Speaker", {}, false}});
    ASSERT_TRUE(server_->ok());
    ASSERT_EQ(server_->pactl({"set-default-sink", "speaker"}), 0);
    recorder_ = std::make_unique<SinkRecorder>(server_->server(), "speaker");
    ASSERT_TRUE(recorder_->ok());
    ASSERT_TRUE(recorder_->read(0.05));  // the recorder is running
}

}  // namespace testsupport
