#pragma once
// Switches the process's numbers to a locale that writes "1,50" for "%.2f", for one test: proof
// that a text meant for logs or files never follows the user's locale. The locale is compiled
// once, numbers only (de_DE's), into a folder of the test's own.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace testsupport {

class CommaNumbers {
public:
    CommaNumbers() {
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 1.5);
        active = std::string(text) == "1,50";
    }
    ~CommaNumbers() { std::setlocale(LC_NUMERIC, "C"); }
    CommaNumbers(const CommaNumbers&) = delete;
    CommaNumbers& operator=(const CommaNumbers&) = delete;

    bool active = false;

private:
    static const TempDir& folder() {
        static TempDir dir;
        static const bool made = [] {
            dir.write("comma.def", "LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n");
            const std::string command = "localedef -c -i '" + (dir / "comma.def").string() + "' -f UTF-8 '" +
                                        (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            return std::system(command.c_str()) >= 0;
        }();
        (void)made;
        return dir;
    }
    ScopedEnv path_{"LOCPATH", folder().path().string()};
};

}  // namespace testsupport
