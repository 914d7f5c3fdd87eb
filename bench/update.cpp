// The updater's costs on one core: the archive's digest, the manifest's signature, the strict
// check of a whole bundle before it replaces the running one, and unpacking the archive.
#include <benchmark/benchmark.h>

#include <archive.h>
#include <archive_entry.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/Update/UpdateInstaller.h"
#include "core/Update/UpdateManifest.h"
#include "platform/archive/ZipArchive.h"
#include "platform/security/CodeSignature.h"
#include "platform/security/Crypto.h"
#include "support/TempDir.h"

namespace bench_update {

namespace {

namespace fs = std::filesystem;

// Each byte is the low eight bits of one generator call. The C++ standard fixes the sequence of
// mt19937, so a seed gives the same bytes on every run, and runs can be compared.
std::string noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// The parent folders come first because an ofstream doesn't create them. The stream is a
// temporary, so the file is flushed and closed when the statement ends.
void writeFile(const fs::path& file, const std::string& contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}

void BM_ArchiveDigest300MiB(benchmark::State& state) {
    testsupport::TempDir dir;
    const fs::path file = dir / "archive.zip";
    {
        // One 1 MiB block is written 300 times, so the setup never holds the whole archive in
        // memory. The braces close the stream, which puts its last buffered bytes in the file
        // before it is hashed.
        std::ofstream out(file, std::ios::binary);
        const std::string block = noise(1 << 20, 1);
        for (int i = 0; i < 300; ++i) out << block;
    }
    // ru_maxrss is a high-water mark that never falls, so the difference between the two readings
    // is only what hashing adds above the highest point the process had reached before. Linux
    // gives it in KiB.
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) benchmark::DoNotOptimize(tolvin::UpdateInstaller::sha256(file));
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // Peak resident size grows by the 1 MiB read buffer at most, however large the file.
    state.counters["peakGrowthKiB"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss);
    // 300 << 20 is 314,572,800 bytes a pass, the size of the file written above, and lets the
    // report show a throughput.
    state.SetBytesProcessed(state.iterations() * (std::int64_t{300} << 20));
}
BENCHMARK(BM_ArchiveDigest300MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VerifyManifest(benchmark::State& state) {
    const auto key = platform::security::SigningKey::generate();
    const tolvin::UpdateRelease release{"app.vantor.mac", "2.1.0", "210", "2.31",
                                        *platform::URL::parse("https://vantor.app/updates/Vantor-2.1.0.zip"),
                                        std::string(64, 'a'), 73400320, std::string(4000, 'n'), "2026-12-01"};
    // Key generation and signing stay outside the loop, which times verify alone. The public key
    // goes in as base64 text.
    const auto manifest = tolvin::UpdateManifest::sign(release, key);
    const std::string publicKey = platform::base64Encode(platform::Data(key.publicKey().begin(), key.publicKey().end()));
    for (auto _ : state) benchmark::DoNotOptimize(tolvin::UpdateManifest::verify(manifest, publicKey));
}
BENCHMARK(BM_VerifyManifest)->Unit(benchmark::kMicrosecond);

// 2,000 files, 100 MiB in all, signed: the whole-bundle check the installer runs twice.
void BM_StrictCheckOfABundle(benchmark::State& state) {
    testsupport::TempDir dir;
    const fs::path app = dir / "Vantor.app";
    writeFile(app / "Contents/Info.plist", "<plist><dict><key>CFBundleExecutable</key><string>Vantor</string></dict></plist>");
    writeFile(app / "Contents/MacOS/Vantor", noise(4 << 20, 2));
    // The division rounds down to 50,356 bytes a file, 1,652 bytes short of 96 MiB over all 1,999.
    // The 4 MiB executable brings the total to about 100 MiB.
    const std::string chunk = noise((96 << 20) / 1999, 3);
    // The remainder spreads the files over 40 folders of 49 or 50 each: file 83 becomes
    // Resources/3/83.bin.
    for (int i = 0; i < 1999; ++i) writeFile(app / "Contents/Resources" / std::to_string(i % 40) / (std::to_string(i) + ".bin"), chunk);
    const auto key = platform::security::SigningKey::generate();
    // Signing comes after the last write, so that the signature is made over the finished bundle.
    platform::codesign::sign(app, &key, {{"Contents/MacOS/Vantor", "app.vantor.mac"}});
    for (auto _ : state) {
        const auto v = platform::codesign::verifyBundle(app, "Contents/MacOS/Vantor");
        // A bundle turned down early would give a flattering time, so any other status marks the
        // run as an error.
        if (v.status != platform::codesign::status::ok) state.SkipWithError("not valid");
    }
}
BENCHMARK(BM_StrictCheckOfABundle)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 50 MiB zip of 500 files, stored as they are (an application's contents barely compress).
void BM_Unzip50MiB(benchmark::State& state) {
    testsupport::TempDir dir;
    const fs::path zip = dir / "archive.zip";
    {
        struct archive* a = archive_write_new();
        archive_write_set_format_zip(a);
        archive_write_set_options(a, "zip:compression=store");
        archive_write_open_filename(a, zip.c_str());
        // 512 files of 102,400 bytes are 52,428,800 bytes, exactly the 50 MiB a pass reported
        // below.
        const std::string chunk = noise(100 << 10, 4);
        for (int i = 0; i < 512; ++i) {
            struct archive_entry* e = archive_entry_new();
            archive_entry_set_pathname(e, ("Vantor.app/Contents/Resources/" + std::to_string(i)).c_str());
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            // The header is written before the data, so the entry must already carry its size.
            archive_entry_set_size(e, static_cast<la_int64_t>(chunk.size()));
            archive_write_header(a, e);
            archive_write_data(a, chunk.data(), chunk.size());
            archive_entry_free(e);
        }
        // Closing writes the zip's central directory, the index at its end, so it must happen
        // before the first extraction.
        archive_write_close(a);
        archive_write_free(a);
    }
    int n = 0;
    for (auto _ : state) {
        // A new folder for each pass means the extraction never meets files from the pass before.
        // Deleting it is left out of the time and keeps only one unpacked copy on disk.
        const fs::path target = dir / ("unpacked" + std::to_string(n++));
        fs::create_directories(target);
        platform::archive::extractZip(zip, target);
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (std::int64_t{50} << 20));
}
BENCHMARK(BM_Unzip50MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

}  // namespace bench_update
