#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The enumerations every menu shares. QML reads them as VymMenuPosition.Top and so on.

namespace VymMenuPosition {
Q_NAMESPACE
QML_ELEMENT
// The side of the anchor on which the card opens. Top/Bottom and Left/Right are pairs.
enum Value { Top, Bottom, Left, Right };
Q_ENUM_NS(Value)
} // namespace VymMenuPosition

namespace VymMenuType {
Q_NAMESPACE
QML_ELEMENT
// Vertical: a column of rows, picture before text. Horizontal: tiles wrapped into rows.
enum Value { Vertical, Horizontal };
Q_ENUM_NS(Value)
} // namespace VymMenuType

namespace PressType {
Q_NAMESPACE
QML_ELEMENT
// What opens a menu control.
enum Value { SingleClick, Secondary, LongPress, None };
Q_ENUM_NS(Value)
} // namespace PressType
