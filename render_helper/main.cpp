// Pellora: the program that the browser's web engine runs for each of its
// child processes (QTWEBENGINEPROCESS_PATH names it).

#include "PelloraApp.h"

#include <QCoreApplication>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The engine's child-process entry. libQt5WebEngineCore exports it, but no
// installed header declares it.
namespace QtWebEngineCore {
int processMain(int argc, const char** argv);
}

namespace {

// An argv array of its own for QCoreApplication. The engine rewrites the
// memory of the argv it is given to set the process title, and
// QCoreApplication keeps reading the array it was given for its whole life.
class ArgumentCopy
{
public:
    explicit ArgumentCopy(const std::vector<std::string>& arguments) : m_count(int(arguments.size()))
    {
        for (const std::string& argument : arguments) {
            m_storage.emplace_back(new char[argument.size() + 1]);
            std::memcpy(m_storage.back().get(), argument.c_str(), argument.size() + 1);
            m_pointers.push_back(m_storage.back().get());
        }
        m_pointers.push_back(nullptr);
    }

    int& count() { return m_count; }
    char** vector() { return m_pointers.data(); }

private:
    int m_count;
    std::vector<std::unique_ptr<char[]>> m_storage;
    std::vector<char*> m_pointers;
};

} // namespace

int main(int argc, const char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    // Started by hand, not by the engine: there is nothing to run.
    if (PelloraApp::processType(arguments).empty()) {
        return 0;
    }

    // To set the process title, the engine takes over the memory of its argv
    // only when that argv is the one the kernel laid out before the
    // environment; this copy on the heap is not, so the engine leaves it alone
    // and every child keeps the command line it was started with in ps.
    const std::vector<std::string> childArguments = PelloraApp::childArguments(arguments);
    std::vector<const char*> childArgv;
    for (const std::string& argument : childArguments) {
        childArgv.push_back(argument.c_str());
    }
    childArgv.push_back(nullptr);

    ArgumentCopy qtArguments(childArguments);
    QCoreApplication application(qtArguments.count(), qtArguments.vector());

    const int result = QtWebEngineCore::processMain(int(childArguments.size()), childArgv.data());
    // Below 0 the engine ran no child; the program then ends as it does when
    // started by hand.
    return result < 0 ? 0 : result;
}
