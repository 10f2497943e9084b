/*
 * Defines only the base worker's constructor and destructor; subclasses supply every task.
 */
#include "QInstallWorker.h"

QInstallWorker::QInstallWorker(QObject* parent) : QObject(parent) {}

QInstallWorker::~QInstallWorker() = default;
