#pragma once

#include "VestraExport.h"

#include <QString>

// The maker's contact details that the about box and the customer-service
// popup show. They are settings of the group "service" of Vestra's global
// settings (app.ini and core.dll beside the programs), so a product or a
// new support desk changes them without a new build.
class VESTRA_EXPORT QServiceContact
{
public:
    // "service/support_mail", the address of the mail link.
    static QString supportMail();
    // "service/service_phone", the telephone number of the support desk.
    static QString servicePhone();
    // "service/service_hours", when the support desk answers.
    static QString serviceHours();

    // For hosts that configure Vestra themselves (and tests): sets all three.
    static void setContact(const QString& mail, const QString& phone, const QString& hours);

private:
    QServiceContact() = delete;
};
