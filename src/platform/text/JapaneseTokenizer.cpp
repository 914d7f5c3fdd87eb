/*
 * Splits Japanese text into tokens by running MeCab over a repaired copy of it. The dictionary
 * model is created once and shared, while each thread makes its own tagger and lattice from it and
 * uses them again on later calls. After a parse, the node list is walked in text order and copied
 * out, with the reading cut from each node's feature string.
 */
#include "platform/text/JapaneseTokenizer.h"

#include <mecab.h>

#include <memory>
#include <mutex>

#include "platform/foundation/Logger.h"
#include "platform/text/Unicode.h"

namespace platform::text {

namespace {

MeCab::Model* sharedModel() {
    static std::once_flag once;
    static std::unique_ptr<MeCab::Model> model;
    // A failed load is final: call_once does not run again, so later calls get null without
    // another attempt or log line.
    std::call_once(once, [] {
        // Our own arguments only: no user rc file can change which dictionary is read.
        model.reset(MeCab::createModel("-r /dev/null -d /var/lib/mecab/dic/ipadic-utf8"));
        if (!model) model.reset(MeCab::createModel("-r /dev/null -d /var/lib/mecab/dic/debian"));
        if (!model) model.reset(MeCab::createModel("-r /dev/null"));
        if (!model)
            platform::Logger("text").error("Japanese word segmentation is unavailable: " +
                                                          std::string(MeCab::getLastError()));
    });
    return model.get();
}

// The eighth comma-separated feature of an IPADIC entry: the reading ("*" when none).
std::optional<std::string> readingOf(std::string_view feature) {
    std::size_t start = 0;
    // Each round steps over one comma, so after seven of them `start` is at the eighth field; an
    // entry with fewer fields has no reading.
    for (int field = 0; field < 7; ++field) {
        const auto comma = feature.find(',', start);
        if (comma == std::string_view::npos) return std::nullopt;
        start = comma + 1;
    }
    const auto end = feature.find(',', start);
    std::string_view reading = feature.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (reading.empty() || reading == "*") return std::nullopt;
    return std::string(reading);
}

}  // namespace

std::optional<std::vector<JapaneseToken>> tokenizeJapanese(std::string_view text) {
    MeCab::Model* model = sharedModel();
    if (!model) return std::nullopt;
    struct PerThread {
        std::unique_ptr<MeCab::Tagger> tagger;
        std::unique_ptr<MeCab::Lattice> lattice;
    };
    thread_local PerThread mine;
    if (!mine.tagger) {
        mine.tagger.reset(model->createTagger());
        mine.lattice.reset(model->createLattice());
        if (!mine.tagger || !mine.lattice) return std::nullopt;
    }
    // Must outlive the walk below, since node surfaces point into the sentence and not into the
    // tokens.
    const std::string sentence = unicode::repairUTF8(text);
    mine.lattice->set_sentence(sentence.c_str(), sentence.size());
    if (!mine.tagger->parse(mine.lattice.get())) return std::nullopt;
    std::vector<JapaneseToken> tokens;
    for (const MeCab::Node* node = mine.lattice->bos_node(); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE || node->length == 0) continue;
        // `surface` is not null-terminated, so its length is needed. `rlength` also counts the
        // white space before the token: one space before a 6-byte token gives 7 against 6, hence
        // true.
        JapaneseToken token{std::string(node->surface, node->length), std::nullopt, node->rlength > node->length};
        if (node->feature) token.reading = readingOf(node->feature);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

}  // namespace platform::text
