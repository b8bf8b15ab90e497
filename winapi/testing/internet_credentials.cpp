/*
 * Installs a credentials prompt that records each status it is asked with and answers with the
 * values fixed at construction; the record is shared state that the prompt also owns.
 */
#include "winapi/testing/internet_credentials.h"

#include <memory>
#include <mutex>

#include "winapi/src/credentials_prompt.h"

namespace winapi::testing {

struct ScopedCredentialsAnswer::State {
    std::mutex mutex;
    std::vector<int> asked;
};

ScopedCredentialsAnswer::ScopedCredentialsAnswer(std::optional<std::pair<std::string, std::string>> answer)
    : state_(std::make_shared<State>())
{
    // The lambda keeps its own reference to the state, so a prompt still running after the scope
    // ends finds it alive; the mutex guards the record from prompts on other threads.
    winapi::detail::setCredentialsPrompt(
        [state = state_, answer](int status) -> std::optional<winapi::detail::Credentials> {
            std::lock_guard lock(state->mutex);
            state->asked.push_back(status);
            if (!answer) {
                return std::nullopt;
            }
            return winapi::detail::Credentials{answer->first, answer->second};
        });
}

ScopedCredentialsAnswer::~ScopedCredentialsAnswer()
{
    winapi::detail::setCredentialsPrompt(nullptr);
}

std::vector<int> ScopedCredentialsAnswer::askedFor() const
{
    std::lock_guard lock(state_->mutex);
    return state_->asked;
}

} // namespace winapi::testing
