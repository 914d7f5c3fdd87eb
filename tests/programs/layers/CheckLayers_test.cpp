// The layer check (scripts/test runs it on this tree) on small trees: each rule broken fails with
// the file and line, a break the list names passes, a stale entry or a grown circle fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace checklayers_test {

namespace fs = std::filesystem;

const fs::path kScript = fs::path(VANTOR_SOURCE_DIR) / "scripts/check-layers";

struct Result {
    int status;
    std::string output;
};

// Each test builds its tree in a temporary folder of its own. Files written earlier stay there, so
// one test can run the script, add to the tree and run it again.
class CheckLayers : public ::testing::Test {
protected:
    testsupport::TempDir dir;

    // The stream is a temporary, closed at the end of its statement, so the text is in the file
    // before the script reads it. Writing a path again replaces the whole file.
    void file(const std::string& path, const std::string& text) {
        fs::create_directories((dir / path).parent_path());
        std::ofstream(dir / path) << text;
    }
    // The allowed list is rewritten on every call, so entries of an earlier run never carry over;
    // leaving it out means an empty list.
    Result run(const fs::path& root, const std::string& allowed = "", const std::vector<std::string>& extra = {}) {
        file("allowed.txt", allowed);
        testsupport::ChildOutput out;
        out.path = (dir / "out.txt").string();
        // Both streams land in one text, so a message is found on either and a Python traceback
        // shows in the failure output.
        out.errorsToo = true;
        std::vector<std::string> args{"python3", kScript.string(), "--root", root.string(), "--allowed",
                                      (dir / "allowed.txt").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The child gets this PATH and nothing else of our environment. A script that cannot
        // start, or is killed after the default 30 s, gives -1, which is neither the 0 nor the 1
        // the tests expect.
        const int status = testsupport::runChild(args, {"PATH=/usr/bin:/bin:/usr/local/bin"}, out);
        return {status, testsupport::TempDir::read(out.path)};
    }
    void SetUp() override {
        if (!testsupport::onPath("python3")) GTEST_SKIP() << "python3 is needed";
    }
};

TEST_F(CheckLayers, EachRuleFailsWithTheFileAndLine) {
    const fs::path tree = dir / "tree";
    file("tree/src/platform/windows/Window.h", "#pragma once\n#include \"core/Island/Model.h\"\n");
    file("tree/src/core/Island/Model.h", "#pragma once\n#include <unistd.h>\n#include \"platform/windows/Window.h\"\n");
    file("tree/src/core/Island/Model.cpp", "#include <vector>\n#include \"core/Island/Model.h\"\n#include \"app/Shell/Shell.h\"\n");
    // Two areas that include each other, each naming the other: only the circle is wrong.
    file("tree/src/app/Lyrics/deps.cmake", "set(AREA_LIBS tolvin_app_Glow)\n");
    file("tree/src/app/Lyrics/Scene.h", "#include \"app/Glow/Glow.h\"\n");
    // The remark after the bracket must not upset the reading of the list: Glow still counts as
    // naming Lyrics.
    file("tree/src/app/Glow/deps.cmake", "set(AREA_LIBS tolvin_app_Lyrics)  # the scenes' beat\n");
    file("tree/src/app/Glow/Glow.h", "#include \"app/Lyrics/Scene.h\"\n");
    // One that names nothing.
    file("tree/src/app/Shell/Shell.h", "#pragma once\n  #  include \"app/Lyrics/Scene.h\"\n");
    const auto r = run(tree);
    EXPECT_EQ(r.status, 1);
    // Four breaks between layers or to the system, one unnamed area and one circle make the six of
    // the summary. The texts may stand anywhere in the output, so that count is what catches an
    // extra report.
    for (const char* expected : {
             "src/platform/windows/Window.h:2: platform includes core/Island/Model.h",
             "src/core/Island/Model.h:2: core reaches the system through <unistd.h>",
             "src/core/Island/Model.h:3: core includes platform/windows/Window.h",
             "src/core/Island/Model.cpp:3: core includes app/Shell/Shell.h",
             "src/app/Shell/Shell.h:2: app/Shell includes app/Lyrics, which app/Shell/deps.cmake does not name (tolvin_app_Lyrics)",
             "areas include each other in a circle: app/Glow -> app/Lyrics (src/app/Glow/Glow.h:1); app/Lyrics -> app/Glow "
             "(src/app/Lyrics/Scene.h:1)",
             "layers: 6 new, 0 known"})
        EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
    EXPECT_EQ(r.output.find("<vector>"), std::string::npos) << r.output;
}

TEST_F(CheckLayers, AListedBreakPassesAndAStaleEntryFails) {
    const fs::path tree = dir / "tree";
    file("tree/src/core/Tools/Notes.cpp", "#include <fcntl.h>\n");
    file("tree/src/core/App/App.h", "#include \"core/Update/Check.h\"\n");
    file("tree/src/core/App/deps.cmake", "set(AREA_LIBS tolvin_core_Update)\n");
    file("tree/src/core/Update/Check.h", "#include \"core/App/App.h\"\n");
    // Spread over two lines, so the list has to be read up to its closing bracket.
    file("tree/src/core/Update/deps.cmake", "set(AREA_LIBS\n    tolvin_core_App)\n");
    // An include entry holds the file and the header but no line number; a cycle entry holds the
    // areas of the circle.
    const std::string known = "# known\ninclude src/core/Tools/Notes.cpp <fcntl.h>\ncycle core/App core/Update\n";
    const auto listed = run(tree, known);
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("layers: 0 new, 2 known"), std::string::npos) << listed.output;

    // Tools includes no area yet, so this entry matches nothing, and that alone fails the run
    // although both real breaks are listed.
    const auto stale = run(tree, known + "cycle core/App core/Tools\n");
    EXPECT_EQ(stale.status, 1);
    EXPECT_NE(stale.output.find("'cycle core/App core/Tools' no longer breaks a rule"), std::string::npos) << stale.output;

    // A third area joining the circle is a new break, not the listed one.
    file("tree/src/core/Tools/deps.cmake", "set(AREA_LIBS tolvin_core_App)\n");
    file("tree/src/core/Tools/Tools.h", "#include \"core/App/App.h\"\n");
    // Update stays named beside Tools; without it the include in App.h would be a break of its
    // own.
    file("tree/src/core/App/deps.cmake", "set(AREA_LIBS tolvin_core_Update tolvin_core_Tools)\n");
    file("tree/src/core/App/More.h", "#include \"core/Tools/Tools.h\"\n");
    const auto grown = run(tree, known);
    EXPECT_EQ(grown.status, 1);
    EXPECT_NE(grown.output.find("areas include each other in a circle: core/App -> core/Tools"), std::string::npos)
        << grown.output;

    // --edges names every include of each link, not only the first.
    const auto edges = run(tree, known, {"--edges"});
    for (const char* expected : {"circle core/App core/Tools core/Update\n", "  core/App -> core/Tools (1)\n",
                                 "    src/core/App/More.h:1 core/Tools/Tools.h\n", "  core/App -> core/Update (1)\n",
                                 "    src/core/App/App.h:1 core/Update/Check.h\n"})
        EXPECT_NE(edges.output.find(expected), std::string::npos) << expected << "\n" << edges.output;

    // --graph: each area and the areas of its layer it includes, and no verdict.
    const auto graph = run(tree, known, {"--graph"});
    EXPECT_EQ(graph.status, 0);
    // The whole text is compared, so a summary line or a warning on standard error would fail
    // here. The status above is 0 for the same tree and list that failed as `grown`.
    EXPECT_EQ(graph.output, "core/App -> core/Tools core/Update\ncore/Tools -> core/App\ncore/Update -> core/App\n");
}

}  // namespace checklayers_test
