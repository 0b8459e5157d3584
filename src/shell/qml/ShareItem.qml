import QtQuick
import Kavrel.Shell

// One item of a share row: type 0..9 picks a share icon, 100 shows `customWidget`.
// tap() runs before the sheet closes.
QtObject {
    property int type: 0
    property string title
    property Component customWidget: null
    signal tap()
}
