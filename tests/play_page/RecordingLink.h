#pragma once

#include "IBrowserLink.h"

#include <QStringList>

// Stands in for the browser link and keeps every message in order.
class RecordingLink : public IBrowserLink
{
public:
    void sendMessage(const QString& message) override { messages.append(message); }

    QStringList messages;
};
