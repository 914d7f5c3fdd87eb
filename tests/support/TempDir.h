#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system temp dir, removed with everything in it. Its name carries the
// creating process's id, so the folders of a program that was killed can be told apart.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }
    // Writes a file (creating parent folders) and returns its path.
    std::filesystem::path write(const std::string& rel, const std::string& contents) const;
    static std::string read(const std::filesystem::path& p);
    // Removes the folders under `tmp` that a program now gone left behind (one ended by SIGKILL,
    // say, whose destructors never ran). The first TempDir of a process sweeps the temp dir.
    static void sweepLeftovers(const std::filesystem::path& tmp);

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Points HOME and XDG_{DATA,CACHE,CONFIG,RUNTIME}_HOME at folders inside one TempDir.
class TempXDG {
public:
    TempXDG();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path data() const { return dir_.path() / "data"; }
    std::filesystem::path cache() const { return dir_.path() / "cache"; }
    std::filesystem::path config() const { return dir_.path() / "config"; }
    std::filesystem::path runtime() const { return dir_.path() / "runtime"; }

private:
    TempDir dir_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace testsupport
