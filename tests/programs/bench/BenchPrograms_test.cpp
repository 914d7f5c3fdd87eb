// The benchmarks are one program linked under a name for each file: under bench_<file> it lists
// that file's benchmarks and nobody else's, and under a name no file has it says so and fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace bench_programs_test {

namespace fs = std::filesystem;

const fs::path benchDir = VANTOR_BINARY_DIR "/bench";

struct Listing {
    int status = -1;
    std::string output;
};

Listing run(const fs::path& program, const testsupport::TempDir& dir, bool errorsToo = false) {
    const fs::path out = dir / (program.filename().string() + ".txt");
    Listing listing;
    listing.status = testsupport::runChild({program.string(), "--benchmark_list_tests"},
                                           testsupport::environmentWithDisplay(""),
                                           {.path = out.string(), .errorsToo = errorsToo});
    listing.output = testsupport::TempDir::read(out);
    return listing;
}

TEST(BenchPrograms, EachNameListsOnlyTheBenchmarksOfItsOwnFile) {
    if (!fs::exists(benchDir / "vantor_bench")) GTEST_SKIP() << "the benchmarks are not built";
    testsupport::TempDir dir;
    std::map<std::string, std::string> owner;  // benchmark -> program
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(VANTOR_SOURCE_DIR) / "bench")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string text = testsupport::TempDir::read(entry.path());
        if (text.find("\nBENCHMARK") == std::string::npos) continue;  // the program's own parts
        ++files;
        const std::string name = "bench_" + entry.path().stem().string();
        const Listing listing = run(benchDir / name, dir);
        ASSERT_EQ(listing.status, 0) << name;
        std::istringstream lines(listing.output);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            if (line.empty()) continue;
            ++count;
            // A family's name is its function's, or the function's before a capture's name.
            const std::string family = line.substr(0, line.find('/'));
            EXPECT_NE(text.find(family), std::string::npos) << name << " lists " << line;
            const auto [it, fresh] = owner.emplace(line, name);
            EXPECT_TRUE(fresh) << line << " is listed by " << it->second << " and " << name;
        }
        EXPECT_GT(count, 0) << name << " lists nothing";
    }
    EXPECT_GT(files, 1);
}

TEST(BenchPrograms, UnderANameNoFileHasItListsTheNamesAndFails) {
    if (!fs::exists(benchDir / "vantor_bench")) GTEST_SKIP() << "the benchmarks are not built";
    testsupport::TempDir dir;
    const Listing listing = run(benchDir / "vantor_bench", dir, true);
    EXPECT_EQ(listing.status, 2);
    EXPECT_NE(listing.output.find("names no benchmark file"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("  bench_lyrics\n"), std::string::npos) << listing.output;
}

}  // namespace bench_programs_test
