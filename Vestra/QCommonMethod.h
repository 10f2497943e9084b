#pragma once

#include "VestraExport.h"

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QVariant>

class QWidget;

// Links and small helpers shared by the account and service windows.
namespace QCommonMethod {

// The maker's web pages go through the account server's link redirect
// ("t.php"), tagged with the product and the user; the default browser
// opens them. Query values are percent-encoded, in this order:
// act, name (the product id), source, device_code, [type], version, user_id.
VESTRA_EXPORT void openUrl(const QString& act, const QString& type);
// For the product `name` (the current product when empty): act, name,
// [type], version (the current product's, or empty for another product),
// user_id.
VESTRA_EXPORT void openLink(const QString& name, const QString& act, const QString& type);

// The picture cut to the avatar shape, 34 × 34: transparent where the mask
// picture is opaque.
VESTRA_EXPORT QPixmap createRoundPixmap(const QPixmap& source);

// The longest side of a picture from the account server that is decoded at all.
constexpr int kMaxServerPictureSide = 2048;
// Decodes a picture that came from the account server (the avatar, a login
// QR code). A small file can describe an image that takes gigabytes once
// decoded, so the size the file states is checked before decoding: pictures
// wider or higher than kMaxServerPictureSide, or that state no size, are
// refused. False (and `picture` untouched) when refused or not decodable.
VESTRA_EXPORT bool loadServerPicture(const QByteArray& bytes, QPixmap& picture);
// "border-image:url(<image>)" for the product image: the host's about image,
// else the built-in one of the product type; empty when there is none.
VESTRA_EXPORT QString getTitleImageStyle();

} // namespace QCommonMethod

namespace Vestra {

// Shows the folder in the desktop's file manager; with `select`, the item at
// path inside its folder where the file manager can do that.
VESTRA_EXPORT void openFolder(const QString& path, bool select);
// Sets a dynamic property and re-applies the style sheet so that selectors
// on it take effect at once. A null widget is ignored.
VESTRA_EXPORT void setCtrlProperty(QWidget* widget, const char* name, const QVariant& value);

} // namespace Vestra
