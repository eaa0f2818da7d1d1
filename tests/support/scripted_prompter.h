// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvel::test {

/// A Prompter that records what the operator would have seen and answers questions from a
/// script, at once. An unscripted question is answered with "closed" (buttons.size()).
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
    void ask(const Question& question, Answer answer) override {
        std::size_t choice = question.buttons.size();
        {
            std::lock_guard lock(m_mutex);
            m_questions.push_back(question.text);
            if (m_holding) {
                m_held.push_back({question.buttons.size(), std::move(answer)});
                return;
            }
            if (!m_answers.empty()) {
                choice = m_answers.front();
                m_answers.pop_front();
            }
        }
        answer(choice);
    }

    /// From now on questions stay open until answerHeld(): the operator has walked away.
    void holdQuestions() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    /// Answers the oldest open question; false when none is open.
    bool answerHeld(std::size_t buttonIndex) {
        Answer answer;
        {
            std::lock_guard lock(m_mutex);
            if (m_held.empty()) {
                return false;
            }
            answer = std::move(m_held.front().second);
            m_held.pop_front();
        }
        answer(buttonIndex);
        return true;
    }
    std::size_t heldCount() const {
        std::lock_guard lock(m_mutex);
        return m_held.size();
    }

    void answerNext(std::size_t buttonIndex) {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(buttonIndex);
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    /// Forgets the messages shown so far (what set-up showed is not the test's business).
    void clearMessages() {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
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
    bool m_holding = false;
    std::deque<std::pair<std::size_t, Answer>> m_held;
};

} // namespace corvel::test
