#pragma once
// The shader library of the build: bench programs are in <build>/bench, the bundle in <build>.
#include <filesystem>

inline std::filesystem::path shaderLibraryPath() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().parent_path() / "Vantor.app" / "Contents" / "Resources" / "default.metallib";
}
