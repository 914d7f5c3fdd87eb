/*
 * Each fake records the calls made to it, so a test can assert on what was asked as well as on the
 * outcome. In the keyring a forced status is tested after the counter has gone up and before the
 * map is consulted, so it wins over whatever is stored; resetting it brings the map's own answer
 * back. The presence check answers as soon as it is awaited.
 */
#pragma once
// A keyring held in memory with statuses a test can force, and a presence check that answers as
// told: the vault's and the controller's tests share them.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FaceUnlock/FaceVault.h"

namespace facetest {

class MemoryKeyring final : public platform::Keyring {
public:
    std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items;
    std::optional<std::int32_t> findStatus, readStatus, addStatus;  // forced answers
    bool locked = false;
    int finds = 0, reads = 0, adds = 0, removes = 0;

    std::int32_t find(const std::string& s, const std::string& a) override {
        ++finds;
        if (findStatus) return *findStatus;
        if (!items.count({s, a})) return platform::KeyringStatus::itemNotFound;
        // Being locked changes what find answers and nothing else: read still hands out the value.
        return locked ? platform::KeyringStatus::interactionNotAllowed : platform::KeyringStatus::success;
    }
    Item read(const std::string& s, const std::string& a) override {
        ++reads;
        Item item;
        if (readStatus) {
            item.status = *readStatus;
            return item;
        }
        auto it = items.find({s, a});
        if (it == items.end()) return item;
        item.status = 0;
        item.value = platform::security::SecretBytes(it->second.data(), it->second.size());
        return item;
    }
    // Refuses a pair that is already stored instead of overwriting it, so a caller that replaces a
    // key has to remove the old item first.
    std::int32_t add(const std::string& s, const std::string& a, const std::string&, const std::uint8_t* b,
                     std::size_t n) override {
        ++adds;
        if (addStatus) return *addStatus;
        if (items.count({s, a})) return platform::KeyringStatus::duplicateItem;
        items[{s, a}] = std::vector<std::uint8_t>(b, b + n);
        return 0;
    }
    std::int32_t remove(const std::string& s, const std::string& a) override {
        ++removes;
        return items.erase({s, a}) ? 0 : platform::KeyringStatus::itemNotFound;
    }
};

class ScriptedPresence final : public tolvin::UserPresence {
public:
    Answer answer = Answer::passed;
    std::vector<std::string> reasons;
    platform::Task<Answer> ask(std::string reason) override {
        reasons.push_back(std::move(reason));
        co_return answer;
    }
};

}  // namespace facetest
