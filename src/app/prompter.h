// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/task.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace corvel {

/// A question for the operator.
struct Question {
    std::string caption;
    std::string text;
    std::vector<std::string> buttons; ///< e.g. {"是", "否"}; the answer is an index into it
};

/// How the engine speaks to the operator. The screen implements it with message boxes shown one
/// at a time in the order raised, on top of the window the Prompter belongs to; tests script it.
/// Nothing here waits: the lanes go on while a box is open. Any thread.
class Prompter {
public:
    using Answer = std::function<void(std::size_t)>;

    virtual ~Prompter() = default;

    /// An information box with the system's own text.
    virtual void message(const std::string& text) = 0;
    /// An information box with a caption of its own.
    virtual void notice(const std::string& caption, const std::string& text) = 0;
    /// The standard error box: an error that ended an operator's action.
    virtual void error(const std::string& text) = 0;
    /// Shows the question; answer is called once, from any thread, with the index of the button
    /// pressed, or question.buttons.size() when the box was closed without a choice (also when the
    /// screen goes away first).
    virtual void ask(const Question& question, Answer answer) = 0;
};

/// Awaits the operator's answer to a question: the asking task resumes with it, the engine goes
/// on meanwhile.
inline CallbackAwaiter<std::size_t> askOperator(Prompter& prompter, Question question) {
    return CallbackAwaiter<std::size_t>([&prompter, question = std::move(question)](Prompter::Answer answer) {
        prompter.ask(question, answer);
    });
}

} // namespace corvel
