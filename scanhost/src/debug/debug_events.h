// What the debugging tools have to tell while they run. They print nothing
// and end nothing themselves: the program that runs them decides where the
// lines go and how a kill from the debugger ends it.
#pragma once

#include <functional>
#include <string>

namespace scanhost {

// A line for the user, without the program's name or a newline; handed over
// the moment it happens (before the stub blocks on the debugger).
using DebugMessages = std::function<void(const std::string &line)>;

struct DebugEvents {
    DebugMessages message;
    // The debugger killed the scan; its connection is already closed. The
    // program is meant to end here: if this returns, the scan runs on
    // without the debugger.
    std::function<void()> killed;

    void tell(const std::string &line) const {
        if (message) message(line);
    }
};

}  // namespace scanhost
