/*
 * Runs one script to a result on the serial queue, turning compile and run errors into
 * ScriptFailure values. The header's `run` forms queue a job that calls `execute` and passes a
 * good reply to the caller's parse function.
 */
#include "app/Media/AppleScriptRunner.h"

#include <cstdio>
#include <cstdlib>

namespace tolvin {

AppleScriptRunner::AppleScriptRunner(std::shared_ptr<platform::ScriptEngine> engine)
    : state_(std::make_shared<State>()), queue_(std::make_shared<platform::SerialQueue>(queueLabel)) {
    state_->engine = engine ? std::move(engine) : platform::defaultScriptEngine();
}

AppleScriptRunner::RawOutcome AppleScriptRunner::execute(State& state, const platform::ScriptSource& source,
                                                         bool cache) {
    if (platform::currentQueueLabel() != queueLabel) {
        // The cache has no lock: it is safe only on the queue.
        std::fprintf(stderr, "AppleScriptRunner: script executed off its queue\n");
        std::abort();
    }
    std::shared_ptr<platform::CompiledScript> script;
    if (auto it = state.compiled.find(source.text); it != state.compiled.end()) {
        // A kept script is used even when this run did not ask for caching.
        script = it->second;
    } else {
        auto outcome = state.engine->compile(source);
        if (!outcome.created) return ScriptFailure::failed(0, "Could not create script");
        if (!outcome.script) {
            if (outcome.error) return ScriptFailure::fromErrorInfo(*outcome.error);
            return ScriptFailure::failed(0, "Compile failed");
        }
        script = std::move(outcome.script);
        // Reached only after a successful compile, so a text that failed is compiled again next
        // time.
        if (cache) state.compiled.emplace(source.text, script);
    }
    auto result = state.engine->execute(*script);
    if (result.error) return ScriptFailure::fromErrorInfo(*result.error);
    // A run with neither error nor reply counts as success with an empty descriptor.
    return descriptorFromReply(result.reply.value_or(platform::ScriptDescriptor{}));
}

}  // namespace tolvin
