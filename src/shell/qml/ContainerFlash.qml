import QtQuick
import Kavrel.Shell

// Pulses its child's opacity (0 to 1 to 0, each leg one `duration`) while `flash`;
// the pulse keeps running underneath while it is off, so it resumes where it stands.
Item {
    id: root

    default property alias content: box.data
    property int duration: 1000
    property bool flash: false
    property real _value: 0

    implicitWidth: box.childrenRect.width
    implicitHeight: box.childrenRect.height

    Item {
        id: box
        anchors.fill: parent
        opacity: root.flash ? root._value : 1
    }

    SequentialAnimation {
        loops: Animation.Infinite
        running: true
        NumberAnimation { target: root; property: "_value"; from: 0; to: 1; duration: root.duration }
        NumberAnimation { target: root; property: "_value"; from: 1; to: 0; duration: root.duration }
    }
}
