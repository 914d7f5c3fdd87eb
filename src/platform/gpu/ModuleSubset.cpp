#include "platform/gpu/ModuleSubset.h"

#include <cstring>

namespace platform::gpu::detail {

namespace {

enum SpvOp : std::uint32_t {
    spvName = 5,
    spvMemberName = 6,
    spvString = 7,
    spvLine = 8,
    spvExtInstImport = 11,
    spvMemoryModel = 14,
    spvEntryPoint = 15,
    spvExecutionMode = 16,
    spvCapability = 17,
    spvFunction = 54,
    spvFunctionEnd = 56,
    spvFunctionCall = 57,
    spvDecorate = 71,
    spvMemberDecorate = 72,
    spvDecorationGroup = 73,
    spvGroupDecorate = 74,
    spvGroupMemberDecorate = 75,
    spvSelectionMerge = 247,
    spvExecutionModeId = 331,
    spvDecorateId = 332,
    spvDecorateString = 5632,
    spvMemberDecorateString = 5633,
};

// Instructions whose first operand names what they describe, rather than defining anything.
bool spvDescribes(std::uint32_t op) {
    switch (op) {
        case spvName:
        case spvMemberName:
        case spvDecorate:
        case spvMemberDecorate:
        case spvDecorateId:
        case spvDecorateString:
        case spvMemberDecorateString: return true;
        default: return false;
    }
}

// The operands among the first two that may be the result an instruction defines: [first, last].
// Types define their first operand and may have a number as their second (a width, a storage
// class); other declarations name their type first and define the second. In a function body a
// result is the first or second operand, except where those are numbers or refer to something
// else only.
std::pair<std::uint32_t, std::uint32_t> spvResultOperands(std::uint32_t op, bool inFunction) {
    if (inFunction) {
        if (op == spvLine || op == spvSelectionMerge) return {1, 1};
        return {1, 2};
    }
    const bool type = (op >= 19 && op <= 39) || op == 322 || op == 327 || op == 4472 || op == 5341;
    if (type || op == spvString || op == spvExtInstImport) return {1, 1};
    if (op < 12 || op == spvMemoryModel || op == spvEntryPoint || op == spvExecutionMode || op == spvCapability ||
        op == spvExecutionModeId || op == 330)
        return {1, 0};  // none: capabilities, extensions, the memory model, source texts
    return {1, 2};
}

std::string_view spvText(const std::vector<std::uint32_t>& words, std::size_t from, std::size_t end) {
    if (from >= end) return {};
    const char* text = reinterpret_cast<const char*>(&words[from]);
    const std::size_t maxBytes = (end - from) * 4;
    return {text, strnlen(text, maxBytes)};
}

}  // namespace

ModuleIndex::ModuleIndex(std::vector<std::uint32_t> words) : words_(std::move(words)) {
    if (words_.size() < 5 || words_.size() > 0xFFFFFFFFu) return;
    for (std::size_t i = 5; i < words_.size();) {
        const std::uint32_t count = words_[i] >> 16, op = words_[i] & 0xFFFFu;
        if (count == 0 || count > words_.size() - i) return;
        list_.push_back({std::uint32_t(i), std::uint16_t(count), std::uint16_t(op)});
        i += count;
    }
    for (std::size_t k = 0; k < list_.size(); ++k) {
        const Instruction& in = list_[k];
        switch (in.op) {
            case spvDecorationGroup:
            case spvGroupDecorate:
            case spvGroupMemberDecorate: return;
            case spvExtInstImport:
                // Non-semantic instructions refer to ids anywhere in the module: left whole.
                if (spvText(words_, in.at + 2, in.at + in.count).starts_with("NonSemantic.")) return;
                break;
            case spvEntryPoint:
                if (in.count >= 4) entries_.emplace_back(spvText(words_, in.at + 3, in.at + in.count), words_[in.at + 2]);
                break;
            case spvFunction:
                if (in.count < 5 || (!functions_.empty() && functions_.back().last == 0)) return;
                functionAt_[words_[in.at + 2]] = functions_.size();
                functions_.push_back({words_[in.at + 2], k, 0, {}});
                break;
            case spvFunctionEnd:
                if (functions_.empty() || functions_.back().last != 0) return;
                functions_.back().last = k;
                break;
            case spvFunctionCall:
                if (functions_.empty() || functions_.back().last != 0 || in.count < 4) return;
                functions_.back().calls.push_back(words_[in.at + 3]);
                break;
            default: break;
        }
    }
    if (!functions_.empty() && functions_.back().last == 0) return;
    usable_ = true;
}

std::optional<std::vector<std::uint32_t>> ModuleIndex::subset(std::string_view entryPoint) const {
    if (!usable_) return std::nullopt;
    const auto& words = words_;
    const auto& list = list_;
    const auto& functions = functions_;
    const std::uint32_t bound = words[3];
    std::optional<std::uint32_t> entry;
    for (const auto& [name, id] : entries_)
        if (name == entryPoint) entry = id;
    if (!entry || !functionAt_.contains(*entry)) return std::nullopt;

    // The entry point's function and every function it reaches.
    std::vector<bool> reached(functions.size(), false);
    std::vector<std::uint32_t> pending{*entry};
    while (!pending.empty()) {
        const auto at = functionAt_.find(pending.back());
        pending.pop_back();
        if (at == functionAt_.end() || reached[at->second]) continue;
        reached[at->second] = true;
        const auto& calls = functions[at->second].calls;
        pending.insert(pending.end(), calls.begin(), calls.end());
    }

    // Which instructions stay. A name or decoration goes with what it describes: an id defined only
    // in the functions left out (an operand noted by mistake only keeps one that could go).
    std::vector<bool> keep(list.size(), true);
    for (std::size_t f = 0; f < functions.size(); ++f)
        if (!reached[f])
            for (std::size_t k = functions[f].first; k <= functions[f].last; ++k) keep[k] = false;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Instruction& in = list[k];
        if (in.op == spvEntryPoint && in.count >= 3 && words[in.at + 2] != *entry) keep[k] = false;
        if ((in.op == spvExecutionMode || in.op == spvExecutionModeId) && in.count >= 2 && words[in.at + 1] != *entry)
            keep[k] = false;
    }
    const std::size_t firstFunction = functions.empty() ? list.size() : functions.front().first;

    // Types, constants and variables only the functions left out use go too. Every operand of what
    // stays counts as a use (a number taken for an id only keeps something more); declarations
    // come before their uses, so one pass from the end finds what the kept ones need in turn.
    std::vector<bool> used(bound, false);
    const auto useOperands = [&](const Instruction& in, std::uint32_t from) {
        for (std::uint32_t operand = from; operand < in.count; ++operand)
            if (words[in.at + operand] < bound) used[words[in.at + operand]] = true;
    };
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Instruction& in = list[k];
        if (!keep[k]) continue;
        if (k >= firstFunction) useOperands(in, 1);
        else if (in.op == spvEntryPoint) useOperands(in, 2);
        else if (in.op == spvExecutionModeId) useOperands(in, 1);
    }
    for (std::size_t k = firstFunction; k-- > 0;) {
        const Instruction& in = list[k];
        if (spvDescribes(in.op)) continue;
        const std::uint32_t last = spvResultOperands(in.op, false).second;
        // Only declarations with a result: a type (its first operand) or a value (its second).
        if (last == 0 || in.op == spvString || in.op == spvExtInstImport || in.count <= last) continue;
        const std::uint32_t result = words[in.at + last];
        if (result >= bound || used[result]) {
            useOperands(in, 1);
        } else {
            keep[k] = false;
        }
    }

    std::vector<std::uint8_t> defined(bound, 0);  // bit 1: in what stays, bit 2: in what goes
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Instruction& in = list[k];
        if (spvDescribes(in.op)) continue;
        const auto [first, last] = spvResultOperands(in.op, k >= firstFunction);
        for (std::uint32_t operand = first; operand <= last && operand < in.count; ++operand) {
            const std::uint32_t id = words[in.at + operand];
            if (id < bound) defined[id] |= keep[k] ? 1 : 2;
        }
    }
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Instruction& in = list[k];
        if (!keep[k] || !spvDescribes(in.op) || in.count < 2) continue;
        const std::uint32_t target = words[in.at + 1];
        if (target < bound && defined[target] == 2) keep[k] = false;
    }

    std::vector<std::uint32_t> out(words.begin(), words.begin() + 5);
    out.reserve(words.size());
    for (std::size_t k = 0; k < list.size(); ++k)
        if (keep[k])
            out.insert(out.end(), words.begin() + std::ptrdiff_t(list[k].at),
                       words.begin() + std::ptrdiff_t(list[k].at + list[k].count));
    return out;
}

std::optional<std::vector<std::uint32_t>> entryPointSubset(const std::vector<std::uint32_t>& words,
                                                           std::string_view entryPoint) {
    return ModuleIndex(words).subset(entryPoint);
}

}  // namespace platform::gpu::detail
