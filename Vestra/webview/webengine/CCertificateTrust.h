#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Whether a server that the engine does not trust is one that the account
// client's HTTPS requests trust all the same: its chain leads to a CA of the
// CA file that the service settings name ("service/ca_file", a private CA in
// development), and its certificate names the host. Only the CA file decides,
// never the system's store.
namespace certtrust {

// `chain`: the server's certificates in DER, its own first, then the ones
// it sent to lead to a CA. `host`: the host name or IP address that was
// asked for. False for an empty CA file name or chain, a CA file that cannot
// be read, a chain that does not verify against it (dates and purpose
// included), and a certificate that does not name the host; `reason` then
// says which.
bool chainLeadsToCaFile(const QList<QByteArray>& chain, const QString& host, const QString& caFile,
                        QString* reason);

} // namespace certtrust
