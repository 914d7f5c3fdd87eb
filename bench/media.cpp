// Parsing the players' replies: runs on every poll of every running player.
#include <benchmark/benchmark.h>

#include "core/Media/PlayerScripts.h"
#include "core/Media/SeekBar.h"

namespace bench_media {

using namespace tolvin;

namespace {

// Eight values whose order and types matter, since parseStatus gets them as a bare list with no
// keys. The length is an integer, 215373, while the position is fractional, 87.412.
Descriptor spotifyStatusReply() {
    return Descriptor::list({Descriptor::string("playing"), Descriptor::string("spotify:track:6rqhFgbbKwnb9MLmUQDhG6"),
                             Descriptor::string("A Fairly Long Song Title (Remastered 2011)"),
                             Descriptor::string("Some Artist feat. Another Artist"),
                             Descriptor::string("The Album Name (Deluxe Edition)"), Descriptor::int64(215373),
                             Descriptor::number(87.412), Descriptor::string("https://i.scdn.co/image/ab67616d0000b273abcdef")});
}

void BM_ParseSpotifyStatus(benchmark::State& state) {
    // Built once before the loop, so the cost of making the strings and the list stays out of the
    // timing.
    const auto reply = spotifyStatusReply();
    // A fixed date rather than the clock, so each pass parses identical input.
    const platform::Date at{1'700'000'000};
    for (auto _ : state) benchmark::DoNotOptimize(PlayerScripts::parseStatus(reply, PlayerApp::spotify, at));
}
BENCHMARK(BM_ParseSpotifyStatus);

void BM_ParseMusicStatus(benchmark::State& state) {
    // Same eight slots as the Spotify reply, but here the length is fractional like the position,
    // the id is bare hex digits and the last string is empty.
    const auto reply = Descriptor::list({Descriptor::string("paused"), Descriptor::string("3F2A9C0B1D4E5F60"),
                                         Descriptor::string("Title"), Descriptor::string("Artist"), Descriptor::string("Album"),
                                         Descriptor::number(241.5), Descriptor::number(12.25), Descriptor::string("")});
    const platform::Date at{1'700'000'000};
    for (auto _ : state) benchmark::DoNotOptimize(PlayerScripts::parseStatus(reply, PlayerApp::music, at));
}
BENCHMARK(BM_ParseMusicStatus);

void BM_ParseExtras(benchmark::State& state) {
    const auto reply = Descriptor::list({Descriptor::boolValue(true), Descriptor::string("all"), Descriptor::boolValue(false)});
    for (auto _ : state) benchmark::DoNotOptimize(PlayerScripts::parseExtras(reply));
}
BENCHMARK(BM_ParseExtras);

void BM_StatusScriptText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PlayerScripts::statusScript(PlayerApp::music));
}
BENCHMARK(BM_StatusScriptText);

void BM_SeekBarLabels(benchmark::State& state) {
    const SeekBar bar(215.373, true);
    double p = 0;
    // One pass makes both labels, so the reported time is for the pair.
    for (auto _ : state) {
        benchmark::DoNotOptimize(bar.elapsedText(p));
        benchmark::DoNotOptimize(bar.remainingText(p));
        // Steps through 0, 1, ... 215, 216 and then back to 0. The test sees 215 as not yet past
        // the limit, so each round of 217 positions includes one, 216, beyond the bar's 215.373
        // length.
        p = p > 215 ? 0 : p + 1;
    }
}
BENCHMARK(BM_SeekBarLabels);

}  // namespace

}  // namespace bench_media
