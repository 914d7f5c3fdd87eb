// vantor-sign: signs a bundle with an Ed25519 key, or checks one.
//
//   vantor-sign [--key FILE | --development-key FILE | --adhoc] [--identifier PATH=ID]... BUNDLE
//   vantor-sign --verify BUNDLE
//   vantor-sign --make-key FILE
//
// The key is, in order: --key, the file named by VANTOR_SIGNING_KEY, the development key (made
// 0600 when missing). Nothing is ever signed with a key built into this program.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "platform/security/CodeSignature.h"

namespace {

namespace cs = platform::codesign;
namespace sec = platform::security;

// Status 2 marks a wrong command line; failures of the work itself return 1.
int usage() {
    std::cerr << "usage: vantor-sign [--key FILE | --development-key FILE | --adhoc] [--identifier PATH=ID]... BUNDLE\n"
                 "       vantor-sign --verify BUNDLE\n"
                 "       vantor-sign --make-key FILE\n";
    return 2;
}

// Loads the key, or creates and saves one when the file does not exist.
std::optional<sec::SigningKey> developmentKey(const std::filesystem::path& file) {
    if (auto key = sec::SigningKey::load(file)) return key;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return std::nullopt;  // there, but not a key: never overwrite it
    std::filesystem::create_directories(file.parent_path(), ec);
    auto key = sec::SigningKey::generate();
    // A new key is used only once it is on disk, so later runs can sign with the same one.
    if (!key.save(file)) return std::nullopt;
    return key;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> keyFile, devKeyFile, verify, makeKey, bundle;
    bool adhoc = false;
    std::map<std::string, std::string> identifiers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves i past it, so the loop does not read the value as
        // an option or a bundle.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--key") keyFile = value();
        else if (a == "--development-key") devKeyFile = value();
        else if (a == "--verify") verify = value();
        else if (a == "--make-key") makeKey = value();
        else if (a == "--adhoc") adhoc = true;
        else if (a == "--identifier") {
            const auto v = value();
            // Splits at the first equals sign: a/b=c=d maps the path a/b to c=d. A missing value
            // is treated like a missing sign, and a path given twice keeps its last identifier.
            const auto eq = v ? v->find('=') : std::string::npos;
            if (eq == std::string::npos) return usage();
            identifiers[v->substr(0, eq)] = v->substr(eq + 1);
        } else if (!a.empty() && a[0] != '-' && !bundle) bundle = a;
        else return usage();
    }

    // Making a key comes before verifying and signing, and any bundle given with it is ignored. An
    // existing file is never replaced, since that would lose the key in it.
    if (makeKey) {
        std::error_code ec;
        if (std::filesystem::exists(*makeKey, ec)) {
            std::cerr << "vantor-sign: " << *makeKey << " exists\n";
            return 1;
        }
        return sec::SigningKey::generate().save(*makeKey) ? 0 : 1;
    }
    if (verify) {
        const auto info = cs::staticInfo(*verify);
        if (!info) {
            std::cerr << "vantor-sign: " << *verify << " is not validly signed\n";
            return 1;
        }
        std::cout << "identifier " << info->identifier.value_or("-") << "\nteam " << info->teamID.value_or("(ad hoc)")
                  << "\ncdhash " << info->cdhash.value_or("-") << "\n";
        return 0;
    }
    if (!bundle) return usage();

    std::optional<sec::SigningKey> key;
    // With --adhoc no key is looked up, not even the one named in the environment, and cs::sign
    // gets a null key.
    if (!adhoc) {
        // The environment is consulted only without --key, and an empty variable counts as unset.
        if (!keyFile)
            if (const char* env = std::getenv("VANTOR_SIGNING_KEY"); env && *env) keyFile = env;
        // A named key file that fails to load is an error; the development key is not tried in its
        // place, so a bundle is not signed with another key unnoticed.
        if (keyFile) key = sec::SigningKey::load(*keyFile);
        else if (devKeyFile) key = developmentKey(*devKeyFile);
        if (!key) {
            std::cerr << "vantor-sign: no usable signing key"
                      << (keyFile ? " in " + *keyFile : devKeyFile ? " at " + *devKeyFile : std::string()) << "\n";
            return 1;
        }
    }
    try {
        // Exceptions from signing become a message and status 1.
        cs::sign(*bundle, key ? &*key : nullptr, identifiers);
    } catch (const std::exception& e) {
        std::cerr << "vantor-sign: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
