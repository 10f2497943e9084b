#pragma once

#include <string>
#include <vector>

// What the engine's helper program does to a child process's command line
// before the engine runs it.
//
// The engine execs this program for the processes it starts directly (zygote,
// GPU, utility, plug-in); each of them reads the switches below from its own
// command line. Renderers forked from the zygote get the command line the
// browser sends with the fork request instead.
class PelloraApp
{
public:
    struct Switch
    {
        const char* name;
        const char* value;
    };

    // The switches every child process gains, in this order, whatever its type.
    static const std::vector<Switch>& switchList();

    // The engine's process type in the arguments ("--type=<type>" before a
    // "--" terminator); empty when there is none or it is empty: the engine
    // would then start a whole browser, and the program was not started by it.
    static std::string processType(const std::vector<std::string>& arguments);

    // The arguments with switchList() added as "--name=value" after the
    // existing switches: before a "--" terminator, otherwise at the end.
    // Everything already there keeps its place.
    static std::vector<std::string> childArguments(const std::vector<std::string>& arguments);
};
