// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace corvel::test {

/// A Prompter that records what the operator would have seen and answers questions from a
/// script. An unscripted question is answered with "closed" (buttons.size()).
class ScriptedPrompter : public Prompter {
public:
    void message(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(text);
    }
    void notice(const std::string& caption, const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(caption + "|" + text);
    }
    void error(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(text);
    }
    std::size_t ask(const Question& question) override {
        std::lock_guard lock(m_mutex);
        m_questions.push_back(question.text);
        if (m_answers.empty()) {
            return question.buttons.size();
        }
        std::size_t answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    void answerNext(std::size_t buttonIndex) {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(buttonIndex);
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    std::vector<std::string> questions() const {
        std::lock_guard lock(m_mutex);
        return m_questions;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_questions;
    std::deque<std::size_t> m_answers;
};

} // namespace corvel::test
