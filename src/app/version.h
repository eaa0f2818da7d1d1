// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace corvel {

/// The program's version, from the VERSION file at the top of the tree (e.g. "0.7.0").
const char* programVersion();

} // namespace corvel
