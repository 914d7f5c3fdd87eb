/*
 * Passes audio and results between a test and a command-line program by way of files. A test
 * writes its samples as raw floats or as a WAV, runs the program on them, then reads raw floats
 * back or parses the captured text into numbers. The functions share no state: the caller picks
 * the paths and keeps the order of write, run, read.
 */
#pragma once
// Sample files for the peer programs, and reading their text output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace peers {

inline void writeRawFloats(const std::filesystem::path& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

inline std::vector<float> readRawFloats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Whole floats only: integer division drops a trailing partial one, so 10 bytes give 2 floats
    // and an empty file gives none.
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// Mono 16-bit PCM WAV.
inline void writeWav(const std::filesystem::path& path, const std::vector<float>& samples, std::uint32_t rate) {
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // Counts what follows this field: 4 for "WAVE", 24 for the fmt chunk, 8 for the data header,
    // then the samples. 480 samples make 960 bytes, so 996 is written.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (float s : samples) {
        // Without the clamp 1.5 would scale to 49151 and wrap negative in 16 bits.
        const float c = std::max(-1.0f, std::min(1.0f, s));
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767))));
    }
}

// Runs a program and returns its standard output; `ok` false when it failed.
inline std::string run(const std::vector<std::string>& argv, const std::filesystem::path& outputFile, bool& ok) {
    testsupport::ChildOutput output;
    output.path = outputFile.string();
    ok = testsupport::runChild(argv, testsupport::environmentWithDisplay(""), output, std::chrono::seconds(60)) == 0;
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reading stops at the first token that isn't a number; what came before it is kept.
inline std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    double v;
    while (in >> v) out.push_back(v);
    return out;
}

}  // namespace peers
