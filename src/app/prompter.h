// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvel {

/// A question that holds up the engine until the operator answers it.
struct Question {
    std::string caption;
    std::string text;
    std::vector<std::string> buttons; ///< e.g. {"是", "否"}; the answer is an index into it
};

/// How the engine speaks to the operator. The screen implements it with message boxes, tests
/// with a script. message() and error() never wait: the lanes go on while a box is open.
/// ask() is the one call that waits for the operator; call it only from the engine thread.
class Prompter {
public:
    virtual ~Prompter() = default;

    /// An information box with the system's own text.
    virtual void message(const std::string& text) = 0;
    /// An information box with a caption of its own.
    virtual void notice(const std::string& caption, const std::string& text) = 0;
    /// The standard error box: an error that ended an operator's action.
    virtual void error(const std::string& text) = 0;
    /// Waits for the operator's choice; returns the index of the button pressed, or
    /// question.buttons.size() when the box was closed without a choice.
    virtual std::size_t ask(const Question& question) = 0;
};

} // namespace corvel
