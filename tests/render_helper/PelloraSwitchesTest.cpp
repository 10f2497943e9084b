// What Pellora makes of the command line the engine starts a child with.

#include "PelloraApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

const char kProgram[] = "/opt/torvane/bin/Pellora";
const Arguments kAdded{"--ppapi-flash-version=34.0.0.242", "--ppapi-flash-path=plugins/libpepflashplayer.so",
                       "--force-device-scale-factor=1.0"};

Arguments withAdded(Arguments before, const Arguments& after = {})
{
    before.insert(before.end(), kAdded.begin(), kAdded.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

// Catches a switch lost, renamed, given another value or moved, and a
// switch that the engine does not know (the CEF-only "plugin-policy", the
// obsolete media, speech and outdated-plug-in switches) slipping back in.
TEST(PelloraSwitches, FixedListInOrder)
{
    std::vector<std::pair<std::string, std::string>> list;
    for (const PelloraApp::Switch& item : PelloraApp::switchList()) {
        list.emplace_back(item.name, item.value);
    }
    const std::vector<std::pair<std::string, std::string>> expected{
        {"ppapi-flash-version", "34.0.0.242"},
        {"ppapi-flash-path", "plugins/libpepflashplayer.so"},
        {"force-device-scale-factor", "1.0"},
    };
    EXPECT_EQ(list, expected);
}

struct ChildCase
{
    const char* name;
    Arguments arguments;
    std::string type;
    Arguments child;
};

// Catches a process type that loses its own arguments or their order, the
// switches added for one type but not another, switches put after "--" (the
// engine would read them as plain arguments), and a type read from the
// program name or from after "--".
TEST(PelloraSwitches, EveryProcessTypeKeepsItsArgumentsAndGainsTheSwitches)
{
    const ChildCase cases[] = {
        {"zygote",
         {kProgram, "--type=zygote", "--lang=zh-CN"},
         "zygote",
         withAdded({kProgram, "--type=zygote", "--lang=zh-CN"})},
        {"renderer",
         {kProgram, "--type=renderer", "--enable-features=A,B", "--renderer-client-id=7", "--lang=zh-CN"},
         "renderer",
         withAdded({kProgram, "--type=renderer", "--enable-features=A,B", "--renderer-client-id=7",
                    "--lang=zh-CN"})},
        {"gpu",
         {kProgram, "--type=gpu-process", "--use-gl=egl"},
         "gpu-process",
         withAdded({kProgram, "--type=gpu-process", "--use-gl=egl"})},
        {"utility",
         {kProgram, "--type=utility", "--utility-sub-type=audio.mojom.AudioService"},
         "utility",
         withAdded({kProgram, "--type=utility", "--utility-sub-type=audio.mojom.AudioService"})},
        {"plug-in",
         {kProgram, "--type=ppapi", "--ppapi-flash-args=x"},
         "ppapi",
         withAdded({kProgram, "--type=ppapi", "--ppapi-flash-args=x"})},
        {"type not first",
         {kProgram, "--lang=zh-CN", "--type=renderer"},
         "renderer",
         withAdded({kProgram, "--lang=zh-CN", "--type=renderer"})},
        {"terminator",
         {kProgram, "--type=renderer", "--", "plain"},
         "renderer",
         withAdded({kProgram, "--type=renderer"}, {"--", "plain"})},
        {"single dash", {kProgram, "-type=utility"}, "utility", withAdded({kProgram, "-type=utility"})},
        {"value with '='", {kProgram, "--type=a=b"}, "a=b", withAdded({kProgram, "--type=a=b"})},
        {"last type counts",
         {kProgram, "--type=zygote", "--type=renderer"},
         "renderer",
         withAdded({kProgram, "--type=zygote", "--type=renderer"})},
    };
    for (const ChildCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PelloraApp::processType(c.arguments), c.type);
        EXPECT_EQ(PelloraApp::childArguments(c.arguments), c.child);
    }
}

struct NoTypeCase
{
    const char* name;
    Arguments arguments;
};

// Catches a start that the engine would run as a whole browser process (no
// type, an empty type, a type cancelled by a later empty one) taken for a
// child's, and a type read where the engine reads none.
TEST(PelloraSwitches, NoProcessType)
{
    const NoTypeCase cases[] = {
        {"program only", {kProgram}},
        {"no arguments at all", {}},
        {"other switches", {kProgram, "--lang=zh-CN", "file:///t/a.swf"}},
        {"empty type", {kProgram, "--type="}},
        {"type without value", {kProgram, "--type"}},
        {"later empty type", {kProgram, "--type=renderer", "--type="}},
        {"type after terminator", {kProgram, "--", "--type=renderer"}},
        {"type as the program name", {"--type=renderer"}},
        {"longer name", {kProgram, "--typed=renderer"}},
        {"not a switch", {kProgram, "type=renderer"}},
    };
    for (const NoTypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PelloraApp::processType(c.arguments), std::string());
    }
}

} // namespace
