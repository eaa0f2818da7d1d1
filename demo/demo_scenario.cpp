// SPDX-License-Identifier: GPL-3.0-or-later
#include "demo_scenario.h"

#include <iostream>

namespace corvel {

// Prints the question with its first option, then answers 1 through the callback before returning;
// the other options are ignored.
void DemoDirection::AskLaneDirection(const std::string& question, const std::string& first,
                                     const std::string&, const std::string&, Answer answer) {
    std::cout << "demo: " << question << " -> " << first << std::endl;
    answer(1);
}

} // namespace corvel
