#pragma once

#include "QSingleApplication.h"

#include <QString>

// The repair tool's application object: one per runMain call. The constructor
// prepares the folders, the log, the settings, the crash hook and the
// single-instance name; beforeRun starts the services that the pages use,
// onRun shows the main window and runs the event loop, afterRun stops the
// services; the destructor closes what the constructor opened. Every step is
// written to the log, so the log of a start shows what ran and in which order.
class QMainApplication : public QSingleApplication
{
    Q_OBJECT

public:
    // The identity under which the tool presents itself to the account
    // services: product type, id, display name and version.
    struct ProductIdentity
    {
        int type = 0;
        QString id;
        QString name;
        QString version;
    };
    static constexpr int kProductType = 29;

    // argc stays referenced by Qt for the whole life of the object.
    QMainApplication(int& argc, char** argv);
    ~QMainApplication() override;

    int onRun() override;
    void beforeRun() override;
    void afterRun() override;
    QString alreadyRunningNotice() const override;

    void loadLanguage();

    // From the INI files loaded at construction.
    static ProductIdentity productIdentity();

private:
    void registerSkin();
    void unregisterSkin();

    QString m_skinPath;
};
