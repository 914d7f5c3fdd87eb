#pragma once
// Runs player scripts away from the main thread, one at a time, on the serial
// queue "dev.tolvin.applescript", keeping the compiled form of the texts that
// repeat. Every outcome is a value: the parsed reply or a ScriptFailure.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>

#include "app/Media/ReplyDescriptor.h"
#include "app/Media/ScriptFailure.h"
#include "core/Media/Descriptor.h"
#include "core/Media/PlayerScripts.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Task.h"
#include "platform/scripting/ScriptEngine.h"

namespace tolvin {

template <class T>
using ScriptOutcome = std::variant<T, ScriptFailure>;

namespace detail {
// What a parse function gives; one that returns nothing gives std::monostate.
template <class F>
using ParsedType = std::conditional_t<std::is_void_v<std::invoke_result_t<F&, const Descriptor&>>, std::monostate,
                                      std::invoke_result_t<F&, const Descriptor&>>;
}  // namespace detail

class AppleScriptRunner {
public:
    static constexpr const char* queueLabel = "dev.tolvin.applescript";

    explicit AppleScriptRunner(std::shared_ptr<platform::ScriptEngine> engine = platform::defaultScriptEngine());

    // Runs `script` on the queue and resumes the awaiting task on the main loop with the
    // outcome. `parse` receives the reply on the queue, so it must not touch main-thread
    // state. With `cache` a newly compiled script is kept for the next run of the same text.
    template <class F, class T = detail::ParsedType<F>>
    platform::Task<ScriptOutcome<T>> run(PlayerScript script, bool cache, F parse) {
        return awaitJob(queue_, makeJob(scriptSource(script), cache, std::move(parse)));
    }
    // A plain source text with no stated meaning (scripts other than the players').
    template <class F, class T = detail::ParsedType<F>>
    platform::Task<ScriptOutcome<T>> run(std::string source, bool cache, F parse) {
        PlayerScript script;
        script.text = std::move(source);
        return run(std::move(script), cache, std::move(parse));
    }

    // Callback form: `completion` receives the outcome on the main queue.
    template <class F, class C>
    void run(const PlayerScript& script, bool cache, F parse, C completion) {
        queue_->async([job = makeJob(scriptSource(script), cache, std::move(parse)),
                       completion = std::move(completion)]() mutable {
            platform::mainQueue().async([completion = std::move(completion), out = job()]() mutable {
                completion(std::move(out));
            });
        });
    }

    const std::shared_ptr<platform::ScriptEngine>& engine() const { return state_->engine; }

private:
    using RawOutcome = std::variant<Descriptor, ScriptFailure>;
    struct State {
        std::shared_ptr<platform::ScriptEngine> engine;
        // Source text -> compiled script. Touched only on the queue; only grows.
        std::unordered_map<std::string, std::shared_ptr<platform::CompiledScript>> compiled;
    };

    // The work done on the queue; it holds the state, so runs already submitted finish even
    // when the runner goes away first.
    template <class F, class T = detail::ParsedType<F>>
    auto makeJob(platform::ScriptSource source, bool cache, F parse) const {
        return [state = state_, source = std::move(source), cache, parse = std::move(parse)]() mutable
               -> ScriptOutcome<T> {
            RawOutcome raw = execute(*state, source, cache);
            if (auto* failure = std::get_if<ScriptFailure>(&raw))
                return ScriptOutcome<T>(std::in_place_index<1>, std::move(*failure));
            if constexpr (std::is_void_v<std::invoke_result_t<F&, const Descriptor&>>) {
                parse(std::get<Descriptor>(raw));
                return ScriptOutcome<T>(std::in_place_index<0>);
            } else {
                return ScriptOutcome<T>(std::in_place_index<0>, parse(std::get<Descriptor>(raw)));
            }
        };
    }
    // The queue travels with the task, so a task that starts after the runner is gone still runs.
    template <class Job>
    static auto awaitJob(std::shared_ptr<platform::SerialQueue> queue, Job job)
        -> platform::Task<std::invoke_result_t<Job&>> {
        co_return co_await platform::onQueue(*queue, std::move(job));
    }
    static RawOutcome execute(State& state, const platform::ScriptSource& source, bool cache);

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SerialQueue> queue_;
};

}  // namespace tolvin
