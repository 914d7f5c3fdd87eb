/*
 * Pins the parts around the apertium command that need no installed copy: reading mode file names,
 * finding modes and the program on disk, and building the input and arguments. Texts travel as one
 * batch parted by blank lines, and the answer is cut at blank lines again, so both sides must
 * agree on the count. File checks run in a temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/translation/Apertium.h"
#include "support/TempDir.h"

namespace apertium_test {

using namespace platform::translation;

TEST(Apertium, ModeNames) {
    // The accepted names are two short lowercase codes joined by one hyphen and ending in ".mode".
    // Variants, script names, missing halves and path pieces all give nullopt.
    struct Case {
        const char* file;
        std::optional<ApertiumMode> mode;
    } cases[] = {
        {"spa-eng.mode", ApertiumMode{"spa", "eng"}},
        {"br-fr.mode", ApertiumMode{"br", "fr"}},
        {"spa-eng_US.mode", std::nullopt},
        {"eo-en-bytecode.mode", std::nullopt},
        {"Cyrl-Latn.mode", std::nullopt},
        {"oc_aran-ca.mode", std::nullopt},
        {"spa-eng", std::nullopt},
        {".mode", std::nullopt},
        {"-eng.mode", std::nullopt},
        {"spa-.mode", std::nullopt},
        {"../etc-pas.mode", std::nullopt},
        {"spa-eng.mode.bak", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Apertium::readModeName(c.file), c.mode);
    }
}

TEST(Apertium, InstalledModesAndProgram) {
    testsupport::TempDir dir;
    dir.write("modes/spa-eng.mode", "x");
    dir.write("modes/eng-spa.mode", "x");
    dir.write("modes/spa-eng_US.mode", "x");
    dir.write("modes/README", "x");
    std::filesystem::create_directories(dir / "modes/cat-spa.mode");  // a folder is no mode
    // Order matters in this comparison: eng-spa comes first although it was written second. The
    // variant and the README are passed over.
    EXPECT_EQ(Apertium::installedModes(dir / "modes"), (std::vector<ApertiumMode>{{"eng", "spa"}, {"spa", "eng"}}));
    EXPECT_TRUE(Apertium::installedModes(dir / "missing").empty());
    EXPECT_EQ((ApertiumSetup{"/usr/bin/apertium", dir.path()}.modesDirectory()), dir / "modes");

    dir.write("bin1/apertium", "not executable");
    auto tool = dir.write("bin2/apertium", "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
    std::filesystem::create_directories(dir / "bin3/apertium");
    // The search has to pass a relative entry, a file without the execute bit, an empty entry and
    // a directory named apertium before it reaches bin2.
    const std::string path = "relative:" + (dir / "bin1").string() + "::" + (dir / "bin3").string() + ":" + (dir / "bin2").string();
    EXPECT_EQ(Apertium::findProgram(path), tool);
    EXPECT_EQ(Apertium::findProgram((dir / "bin1").string()), std::nullopt);
    EXPECT_EQ(Apertium::findProgram(""), std::nullopt);
}

TEST(Apertium, BatchInputAndAnswer) {
    // The line break inside the second text becomes a space; left in, it could be mistaken for
    // part of the separator.
    EXPECT_EQ(Apertium::batchInput({"el coche", "rojo\nes mío"}), "el coche\n\nrojo es mío\n");
    EXPECT_EQ(Apertium::readAnswer("The car\n\nRed is mine\n", 2), (std::vector<std::string>{"The car", "Red is mine"}));
    // Lines holding only spaces count as blank, and several in a row make one break.
    EXPECT_EQ(Apertium::readAnswer("The car\n \n\n\nRed is mine", 2), (std::vector<std::string>{"The car", "Red is mine"}));
    EXPECT_EQ(Apertium::readAnswer("The red\ncar is mine\n", 1), (std::vector<std::string>{"The red car is mine"}));
    // Two paragraphs for three texts cannot be paired up, so the whole answer is refused.
    EXPECT_EQ(Apertium::readAnswer("The car\n\nRed is mine\n", 3), std::nullopt);
    // Nothing asked and nothing answered is a success with an empty list, not a failure.
    EXPECT_EQ(Apertium::readAnswer("", 0), std::vector<std::string>{});
    EXPECT_EQ(Apertium::readAnswer("\n\n", 1), std::nullopt);

    // The -u option keeps apertium from marking unknown words with an asterisk.
    EXPECT_EQ(Apertium::arguments({"/usr/bin/apertium", std::nullopt}, {"spa", "eng"}),
              (std::vector<std::string>{"-u", "spa-eng"}));
    EXPECT_EQ(Apertium::arguments({"/usr/bin/apertium", "/data"}, {"spa", "eng"}),
              (std::vector<std::string>{"-d", "/data", "-u", "spa-eng"}));
    // Leading blank lines are skipped and the escape character turns into a space, so terminal
    // codes cannot act when the message is shown.
    EXPECT_EQ(Apertium::firstLine("\n  Error: no mode\x1b[0m\nusage\n"), "Error: no mode [0m");
    EXPECT_EQ(Apertium::firstLine(""), "");
}

}  // namespace apertium_test
