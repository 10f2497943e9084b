#pragma once

#include <QString>

// What the pages hand the browser: "url:" messages. The running tool sends
// them over the browser link (QKernelManager); tests put a recorder in its
// place.
class IBrowserLink
{
public:
    virtual ~IBrowserLink() = default;

    virtual void sendMessage(const QString& message) = 0;

    // The link of the running tool: forwards to QKernelManager::instance(),
    // which is created on first use. Lives as long as the process.
    static IBrowserLink* kernel();
};
