/*
 * Defines the peer's constructor and destructor and the backend's destructor out of line.
 */
#include "QWebViewPeer.h"

#include "CWebViewBackend.h"

QWebViewPeer::QWebViewPeer(QObject* parent) : QObject(parent) {}

QWebViewPeer::~QWebViewPeer() = default;

CWebViewBackend::~CWebViewBackend() = default;
