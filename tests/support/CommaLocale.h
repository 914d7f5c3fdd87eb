#pragma once
// Switches the process's numbers to a locale that writes "1,50" for "%.2f", for one test: proof
// that a text meant for logs or files never follows the user's locale. The locale is compiled
// once, numbers only, into a folder of the test's own (a few milliseconds: no charmap or other
// category of a real locale is compiled).
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace testsupport {

class CommaNumbers {
public:
    CommaNumbers() {
        std::setlocale(LC_NUMERIC, "comma");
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
            dir.write("comma.def", "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
            const std::string command = "localedef -c -i '" + (dir / "comma.def").string() + "' -f ISO-8859-1 '" +
                                        (dir / "comma").string() + "' >/dev/null 2>&1";
            return std::system(command.c_str()) >= 0;
        }();
        (void)made;
        return dir;
    }
    ScopedEnv path_{"LOCPATH", folder().path().string()};
};

}  // namespace testsupport
