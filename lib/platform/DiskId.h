#pragma once

#include <QString>

// A stable identifier of this machine for the account's device code.
namespace plat {

// The machine identifier from <root>/etc/machine-id, else the first name in
// <root>/dev/disk/by-id (in name order) that names a whole disk rather than a
// partition. Empty when neither gives one. The root argument lets tests point
// at fixture folders; the product passes "/".
QString diskIdentifier(const QString& root = QStringLiteral("/"));

} // namespace plat
