/*
 * Turns playback snapshots into at most one play per listen. observe and credit share the open
 * listen: credit adds the time since the last moment seen, moves that moment on, and hands out a
 * play when the threshold is first reached. observe credits under the old state before it stores
 * the new one.
 */
#include "core/Diary/PlayCounter.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

std::optional<double> PlayCounter::threshold(double duration) {
    // NaN compares false everywhere and so reads as an unknown length.
    if (!(duration > 0)) return longTrackThreshold;
    if (duration < minimumLength) return std::nullopt;
    // 200 s needs 100 s heard; 600 s needs 240, not 300.
    return std::min(duration / 2, longTrackThreshold);
}

std::optional<std::string> PlayCounter::currentTrackID() const {
    if (!listen) return std::nullopt;
    return listen->track.id;
}

std::optional<PlayCounter::Play> PlayCounter::credit(std::optional<platform::Date> until) {
    if (!listen || !until) return std::nullopt;
    Listen& l = *listen;
    if (l.playing) {
        double elapsed = *until - l.at;
        if (!(elapsed > 0)) elapsed = 0;
        double gain = elapsed;
        if (l.track.duration > 0) {
            // No more is credited than the track has left: at 170 of 180 s, a gap of 60 s adds 10.
            const double remaining = l.track.duration - l.position;
            gain = remaining >= 0 ? std::min(remaining, elapsed) : 0;
        }
        l.heard += gain;
        l.position += gain;
    }
    // Moves on while paused too, or the pause would be credited after playback resumes.
    l.at = *until;
    if (l.counted) return std::nullopt;
    const auto needed = threshold(l.track.duration);
    if (!needed || !(l.heard >= *needed)) return std::nullopt;
    l.counted = true;
    return Play{l.track, l.startedAt, *until, l.heard};
}

std::optional<PlayCounter::Play> PlayCounter::observe(const std::optional<PlaybackSnapshot>& snapshot) {
    if (!snapshot) {
        listen.reset();
        return std::nullopt;
    }
    const PlaybackSnapshot& s = *snapshot;
    if (!s.track || s.state == PlaybackState::stopped) {
        auto play = credit(s.capturedAt);
        listen.reset();
        return play;
    }
    const bool playing = s.state == PlaybackState::playing;
    if (listen && listen->track.id == s.track->id) {
        double expected = listen->position;
        if (listen->playing) expected += std::max(0.0, s.capturedAt - listen->at);
        // From an expected 120 s, a jump to 2 s starts a new listen; from 8 s it is only a seek.
        const bool restarts = s.position <= restartWindow && expected - s.position >= restartJump;
        if (!restarts) {
            auto play = credit(s.capturedAt);
            listen->playing = playing;
            listen->position = s.position;
            listen->at = s.capturedAt;
            listen->track = *s.track;
            return play;
        }
    }
    // The old listen may still reach its threshold here, so it is credited before being replaced.
    auto play = credit(s.capturedAt);
    listen = Listen{*s.track, s.capturedAt, 0, false, playing, s.position, s.capturedAt};
    return play;
}

}  // namespace tolvin
