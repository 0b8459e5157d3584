#pragma once

// The QML modules a chat view imports, registered for a program's own engine. Only a
// target that links those modules includes this, so the support library needs none of them.

#include <QCoroQml>

void qml_register_types_Kavrel_Core();
void qml_register_types_Kavrel_Shell();
void qml_register_types_Kavrel_Messaging();
void qml_register_types_Kavrel_Contacts();
void qml_register_types_Kavrel_Conversations();

namespace viewtest {

inline void registerChatViewTypes()
{
    qml_register_types_Kavrel_Core();
    qml_register_types_Kavrel_Shell();
    qml_register_types_Kavrel_Messaging();
    qml_register_types_Kavrel_Contacts();
    qml_register_types_Kavrel_Conversations();
    QCoro::Qml::registerTypes();
}

} // namespace viewtest
