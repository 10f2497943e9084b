#pragma once

#include "QSingleApplication.h"

// The browser's application object. The browser runs only while the repair
// tool's link stands: without it the process ends at once, showing nothing.
class QMainApplication : public QSingleApplication
{
    Q_OBJECT

public:
    QMainApplication(int& argc, char** argv);
    ~QMainApplication() override;

    int onRun() override;
    void beforeRun() override;
    void afterRun() override;

    // A browser that finds another one running hands its argument over
    // before it ends, and the running one acts on it as on a link message.
    void onAlreadyRunning(QLocalSocket* socket) override;
    void receiveMessage(const QString& message) override;

    void loadLanguage();
};
