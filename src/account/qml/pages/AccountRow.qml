import QtQuick
import Kavrel.Core
import Kavrel.Shell

// A settings-style row of the account pages: a ListCell with room to breathe.
ListCell {
    padding: ({ left: Units.u(30), top: Units.u(24), right: Units.u(30), bottom: Units.u(24) })
}
