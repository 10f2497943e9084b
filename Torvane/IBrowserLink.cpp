/*
 * Gives the process-wide link: one static KernelLink forwarding every message to QKernelManager's
 * instance.
 */
#include "IBrowserLink.h"

#include "QKernelManager.h"

namespace {

class KernelLink final : public IBrowserLink
{
public:
    void sendMessage(const QString& message) override { QKernelManager::instance()->sendMessage(message); }
};

} // namespace

IBrowserLink* IBrowserLink::kernel()
{
    static KernelLink link;
    return &link;
}
