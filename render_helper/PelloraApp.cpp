#include "PelloraApp.h"

#include <algorithm>

namespace {

const char kTypeName[] = "type";
const char kTerminator[] = "--";

// The first argument that ends the switches (the engine reads everything
// after it as plain arguments); the program name is never one.
std::vector<std::string>::const_iterator switchesEnd(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        return arguments.end();
    }
    return std::find(arguments.begin() + 1, arguments.end(), kTerminator);
}

} // namespace

const std::vector<PelloraApp::Switch>& PelloraApp::switchList()
{
    // The Flash plug-in is named relative to the working folder, which every
    // child inherits from the browser: the product's programs run in their bin
    // folder, where the plugins folder lies.
    static const std::vector<Switch> list{
        {"ppapi-flash-version", "34.0.0.242"},
        {"ppapi-flash-path", "plugins/libpepflashplayer.so"},
        {"force-device-scale-factor", "1.0"},
    };
    return list;
}

std::string PelloraApp::processType(const std::vector<std::string>& arguments)
{
    // Read the way the engine reads its command line: "--" or "-" starts a
    // switch, and a switch given twice counts with its last value. Anything
    // else could let a command line that the engine takes for the browser
    // process (no type) pass here as a child's.
    std::string type;
    const auto end = switchesEnd(arguments);
    for (auto it = arguments.begin() + (arguments.empty() ? 0 : 1); it != end; ++it) {
        const std::string& argument = *it;
        std::size_t start = 0;
        if (argument.compare(0, 2, "--") == 0) {
            start = 2;
        } else if (argument.compare(0, 1, "-") == 0) {
            start = 1;
        } else {
            continue;
        }
        const std::size_t equals = argument.find('=', start);
        if (argument.substr(start, equals == std::string::npos ? std::string::npos : equals - start) ==
            kTypeName) {
            type = equals == std::string::npos ? std::string() : argument.substr(equals + 1);
        }
    }
    return type;
}

std::vector<std::string> PelloraApp::childArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> added;
    for (const Switch& item : switchList()) {
        added.push_back(std::string("--") + item.name + '=' + item.value);
    }
    std::vector<std::string> result(arguments.begin(), switchesEnd(arguments));
    result.insert(result.end(), added.begin(), added.end());
    result.insert(result.end(), switchesEnd(arguments), arguments.end());
    return result;
}
